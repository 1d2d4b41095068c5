/*
 * Builds the page where the user sees, moves, opens, counts and empties the data folders. The
 * constructor creates the controls row by row under names made from the folder, then finds them
 * again by name to fill one controller per folder. LoadSettings must run before the other actions,
 * because opening, counting and deleting take the path from the editor and not from the settings.
 * Deleting goes from a question through FindFilesToDelete to DeleteFiles, which ends by starting
 * Analyse; that counts the files in a task and hands the figures to ShowStatistics.
 */
#include "FoldersFrame.h"

#include "Container.h"
#include "Exception.h"
#include "Format.h"
#include "NEMMCODownloads.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"
#include "ZuQuorvaneFile.h"
#include "ZuUtils.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// Every folder here gets a controller, so looking one up with at() does not throw. fdCache has no
// row on the page: its controller keeps null controls, which is why the loops test Editor and the
// other pointers first.
constexpr TDataFolder cAllFolders[] = {TDataFolder::fdAppLocal, TDataFolder::fdLive,      TDataFolder::fdArchive,
                                       TDataFolder::fdCache,    TDataFolder::fdYestbid,   TDataFolder::fdTimeseries,
                                       TDataFolder::fdMTPASA,   TDataFolder::fdGasBids};

const QString cRetentionKey = QStringLiteral("ArchiveRetention");

// Used both to name a control and to find it, so a pattern must be spelled alike in both places.
// For a folder named X, "Tbx%1Folder" gives "TbxXFolder".
QString ControlName(const char* pattern, TDataFolder folder)
{
    return QString::fromLatin1(pattern).arg(TDataFolderHelper::Name(folder));
}

// The plain files directly in folder; raises when the folder cannot be listed.
QFileInfoList ListFiles(const QString& folder)
{
    const QDir dir(folder);
    // QDir takes an empty path as the working directory. Without the first test an empty editor
    // would have the program's working directory listed, and its files offered for deletion.
    if (folder.isEmpty() || !dir.exists())
        throw EInOutError(QStringLiteral("The specified path was not found: ") + folder);
    // Subfolders are neither listed nor entered, so counts and deletions stay at the top level.
    // Hidden files are included in both.
    return dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
}

QString DatePart(TDateTime date) { return FormatDateTime(u"yyyymmdd", date); }

} // namespace

// Covers only the controls that change the path; the open and delete buttons keep their state.
// Each pointer may be null, as a folder that is not configurable has no BtnSet.
void TFolderController::Enable(bool enabled)
{
    if (Editor)
        Editor->setEnabled(enabled);
    if (LblEdit)
        LblEdit->setEnabled(enabled);
    if (BtnSet)
        BtnSet->setEnabled(enabled);
}

// One line of the page. Group is read only where DeleteCaption is set, so both are null together.
struct TFrameFolders::TRow
{
    TDataFolder Folder;
    const char* Caption;
    bool Stats;
    const char* DeleteCaption; // nullptr: no delete button
    const char* Group;
};

// The notifier is optional: when none is registered FOctopus is null, and each broadcast tests for
// that.
TFrameFolders::TFrameFolders(QWidget* parent)
    : QWidget(parent), FOctopus(TContainer::Global().TryResolve<IRefreshNotifier>())
{
    setObjectName(QStringLiteral("FrameFolders"));
    // Without a time of day, so subtracting whole days gives midnights and the file names and age
    // limits do not shift during the day.
    Today = [] { return DateOf(ZuDateUtils::WallClockNow()); };
    FolderCounter = &TFrameFolders::CountFolder;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Quorvane keeps the data it downloads in these folders. Deleted files "
                                                "are downloaded again when they are needed."),
                                 this));
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    const TRow rows[] = {
        {TDataFolder::fdAppLocal, "Application Data Files", false, nullptr, nullptr},
        {TDataFolder::fdLive, "Managed Live Data Files", true, "Delete All Live Files", "Live files "},
        {TDataFolder::fdArchive, "Historical Files", true, "Delete Historical Files", "Historical files "},
        {TDataFolder::fdYestbid, "Yestbid Files", true, "Delete Last 2 weeks", "YESTBID files "},
        {TDataFolder::fdTimeseries, "Timeseries Files", true, "Delete Last week", "TimeSeries (qv2) files "},
        {TDataFolder::fdMTPASA, "MTPASA Files", true, "Delete Last 3 weeks", "MTPASA files "},
        {TDataFolder::fdGasBids, "Gas Bid Files", true, nullptr, nullptr},
    };
    int r = 0;
    auto* deletions = new QHBoxLayout;
    for (const TRow& row : rows) {
        const TDataFolder f = row.Folder;
        auto* label = new QLabel(QString::fromLatin1(row.Caption), this);
        label->setObjectName(ControlName("Lbl%1Folder", f));
        auto* editor = new QLineEdit(this);
        editor->setObjectName(ControlName("Tbx%1Folder", f));
        editor->setMinimumWidth(320);
        grid->addWidget(label, r, 0);
        grid->addWidget(editor, r, 1);
        if (TDataFolderHelper::IsConfigurable(f)) {
            auto* set = new QPushButton(QStringLiteral("..."), this);
            set->setObjectName(ControlName("Btn%1Folder", f));
            set->setToolTip(QStringLiteral("Choose folder"));
            grid->addWidget(set, r, 2);
        } else {
            // With no button to choose a folder, the path is display only; SaveSettings also
            // passes over such a folder when it stores the paths.
            editor->setReadOnly(true);
            editor->setEnabled(false);
        }
        auto* open = new QPushButton(QStringLiteral("Open"), this);
        open->setObjectName(ControlName("BtnOpen%1Folder", f));
        open->setToolTip(QStringLiteral("Open folder"));
        grid->addWidget(open, r, 3);
        if (row.Stats) {
            auto* stats = new QLabel(this);
            stats->setObjectName(ControlName("Lbl%1Stats", f));
            grid->addWidget(stats, r, 4);
        }
        if (row.DeleteCaption) {
            auto* group = new QGroupBox(QString::fromLatin1(row.Group), this);
            auto* groupLayout = new QVBoxLayout(group);
            auto* button = new QPushButton(QString::fromLatin1(row.DeleteCaption), group);
            button->setObjectName(ControlName("BtnDelete%1", f));
            groupLayout->addWidget(button);
            // The only place that creates BtnCheckQV2Files. The connect at the end of the
            // constructor relies on it, so the time series row must keep its DeleteCaption.
            if (f == TDataFolder::fdTimeseries) {
                BtnCheckQV2Files = new QPushButton(QStringLiteral("Check Files"), group);
                BtnCheckQV2Files->setObjectName(QStringLiteral("BtnCheckQV2Files"));
                groupLayout->addWidget(BtnCheckQV2Files);
            }
            deletions->addWidget(group, 0, Qt::AlignTop);
        }
        ++r;
    }
    grid->setColumnStretch(1, 1);
    LblStats = new QLabel(this);
    LblStats->setObjectName(QStringLiteral("LblStats"));
    // After the loop r is one past the last row: seven rows use 0 to 6, so the total stands in row
    // 7 under the column of figures.
    grid->addWidget(LblStats, r, 4);

    auto* retention = new QHBoxLayout;
    retention->addWidget(new QLabel(QStringLiteral("Retain historical files for"), this));
    EdtArchiveRetention = new QSpinBox(this);
    EdtArchiveRetention->setObjectName(QStringLiteral("EdtArchiveRetention"));
    // The spin box clamps what LoadSettings puts in: a stored 5000 would show as 3650. Zero is
    // allowed and keeps only files changed since midnight.
    EdtArchiveRetention->setRange(0, 3650);
    EdtArchiveRetention->setSingleStep(30);
    retention->addWidget(EdtArchiveRetention);
    retention->addWidget(new QLabel(QStringLiteral("days"), this));
    retention->addStretch();
    BtnSave = new QPushButton(QStringLiteral("Save Folders"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    retention->addWidget(BtnSave);
    layout->addLayout(retention);

    auto* managed = new QGroupBox(QStringLiteral("Managed files "), this);
    auto* managedLayout = new QVBoxLayout(managed);
    BtnDeleteManaged = new QPushButton(QStringLiteral("Check and delete"), managed);
    BtnDeleteManaged->setObjectName(QStringLiteral("BtnDeleteManaged"));
    managedLayout->addWidget(BtnDeleteManaged);
    deletions->addWidget(managed, 0, Qt::AlignTop);
    deletions->addStretch();
    layout->addLayout(deletions);

    LblMessage = new QLabel(this);
    LblMessage->setObjectName(QStringLiteral("LblMessage"));
    LblMessage->hide();
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->hide();
    layout->addWidget(LblMessage);
    layout->addWidget(ProgressBar);
    layout->addStretch();

    // The controls of each kind are found by their names.
    for (const TDataFolder f : cAllFolders) {
        // A control the row did not create is simply not found and leaves a null pointer. The
        // search goes down into the group boxes, where the delete buttons are. The controllers
        // only point at the controls; their Qt parents own them.
        auto controller = std::make_unique<TFolderController>(f);
        controller->Editor = findChild<QLineEdit*>(ControlName("Tbx%1Folder", f));
        controller->LblEdit = findChild<QLabel*>(ControlName("Lbl%1Folder", f));
        controller->LblStats = findChild<QLabel*>(ControlName("Lbl%1Stats", f));
        controller->BtnSet = findChild<QPushButton*>(ControlName("Btn%1Folder", f));
        controller->BtnOpen = findChild<QPushButton*>(ControlName("BtnOpen%1Folder", f));
        controller->BtnDelete = findChild<QPushButton*>(ControlName("BtnDelete%1", f));
        if (controller->BtnSet)
            connect(controller->BtnSet, &QPushButton::clicked, this, [this, f] { BtnSetClick(f); });
        if (controller->BtnOpen)
            connect(controller->BtnOpen, &QPushButton::clicked, this, [this, f] { BtnOpenClick(f); });
        if (controller->BtnDelete)
            connect(controller->BtnDelete, &QPushButton::clicked, this, [this, f] { BtnDeleteClick(f); });
        FControllers.emplace(f, std::move(controller));
    }
    connect(BtnSave, &QPushButton::clicked, this, [this] { SaveSettings(); });
    connect(BtnDeleteManaged, &QPushButton::clicked, this, &TFrameFolders::BtnDeleteManagedClick);
    connect(BtnCheckQV2Files, &QPushButton::clicked, this, &TFrameFolders::BtnCheckQV2FilesClick);
}

TFrameFolders::~TFrameFolders() = default;

// Puts the stored values back into the controls, so edits not yet saved are lost. While Running is
// true the live folder cannot be changed. Without settings nothing is touched.
void TFrameFolders::LoadSettings(bool Running)
{
    if (!FSettings)
        return;
    // The folders in use: a test option can move them away from their settings.
    for (const auto& [folder, controller] : FControllers) {
        if (!controller->Editor)
            continue;
        controller->Editor->setText(folder == TDataFolder::fdAppLocal ? TSettings::GetAppLocal()
                                                                      : FSettings->GetDataFolderPath(folder));
    }
    FControllers.at(TDataFolder::fdLive)->Enable(!Running);
    EdtArchiveRetention->setValue(FSettings->GetIntegerDefault(cRetentionKey, cDefaultRetention));
}

// The path as the editor shows it, saved or not, so the user acts on the folder in view. Empty for
// a folder without an editor.
QString TFrameFolders::FolderOf(TDataFolder Folder) const
{
    const QLineEdit* editor = FControllers.at(Folder)->Editor;
    return editor ? editor->text() : QString();
}

// Returns true only once everything is stored. Missing settings, an invalid folder or a "No" to
// the question give false, and then neither settings nor files have changed.
bool TFrameFolders::SaveSettings()
{
    if (!FSettings)
        return false;
    QString invalid;
    // All bad folders are gathered first, so one message names them all. An empty editor fails
    // too, since an empty path is not a directory.
    for (const auto& [folder, controller] : FControllers)
        if (controller->Editor && !QFileInfo(controller->Editor->text()).isDir())
            invalid += QStringLiteral("\r* %1 folder").arg(TDataFolderHelper::Name(folder));
    if (!invalid.isEmpty()) {
        ZuGUICommon::MessageBoxDlg(QStringLiteral("The following folders are invalid:") + invalid, TMsgDlgType::mtWarning,
                                   {TMsgDlgBtn::mbOK});
        return false;
    }

    // A shorter retention removes history: the user sees how much before anything is
    // stored, and the files go only once the folders are stored.
    const int retention = EdtArchiveRetention->value();
    // Must be worked out before the new retention is written below; afterwards the comparison
    // would be with itself and no file would ever be deleted.
    const bool lowered = retention < FSettings->GetIntegerDefault(cRetentionKey, cDefaultRetention);
    // Dates count in days: with today at 45000 and a retention of 30 the limit is 44970, and files
    // last changed before that midnight go.
    const TDateTime olderThan = Today() - retention;
    if (lowered) {
        QStringList older;
        // Only counts for the question. DeleteFiles lists the folder again later, so the number
        // deleted can differ from the number asked about.
        FindFilesToDelete(TDataFolder::fdArchive, older, olderThan);
        if (!older.isEmpty() &&
            ZuGUICommon::MessageBoxDlg(QStringLiteral("Keeping historical files for %1 days deletes %2 files older than "
                                                      "that from %3. Delete them?")
                                           .arg(retention)
                                           .arg(older.size())
                                           .arg(FolderOf(TDataFolder::fdArchive)),
                                       TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
            return false;
    }

    FSettings->SetAsInteger(cRetentionKey, retention);
    // A folder left as shown keeps its setting, which a test option may have moved.
    for (const auto& [folder, controller] : FControllers)
        if (controller->Editor && TDataFolderHelper::IsConfigurable(folder) &&
            controller->Editor->text() != FSettings->GetDataFolderPath(folder))
            FSettings->SetAsString(TDataFolderHelper::SettingsKey(folder), controller->Editor->text());
    // Saved before the broadcast, so a receiver that reads the settings finds the new folders.
    FSettings->Save();
    if (FOctopus)
        FOctopus->Broadcast(TNotificationType::ntFoldersChanged, nullptr, false);
    if (lowered)
        DeleteFiles(TDataFolder::fdArchive, olderThan);
    return true;
}

// The default FolderCounter. It works on its arguments alone and touches no control, so the task
// of Analyse can call it. Raises when the folder cannot be listed.
void TFrameFolders::CountFolder(const QString& folder, std::int32_t& files, std::int64_t& bytes)
{
    files = 0;
    bytes = 0;
    for (const QFileInfo& info : ListFiles(folder)) {
        ++files;
        bytes += info.size();
    }
}

// Starts a recount and returns its task, or null without a host. The paths are copied from the
// editors beforehand, so the work itself reads no control and later edits do not affect a count
// under way.
TBindableTaskPtr TFrameFolders::Analyse()
{
    if (!FHost)
        return nullptr;
    struct TCount
    {
        TDataFolder Folder;
        QString Path;
        std::int32_t Files = 0;
        std::int64_t Bytes = 0;
    };
    // Shared by the work and the termination handler, so the figures live until both are done,
    // even if the frame is gone by then.
    auto counts = std::make_shared<std::vector<TCount>>();
    for (const auto& [folder, controller] : FControllers)
        if (controller->Editor)
            counts->push_back({folder, controller->Editor->text()});
    const TFolderCounter counter = FolderCounter;
    const QPointer<TFrameFolders> self(this);
    FAnalyseTask = FHost->BindTask(
        [counts, counter](TBindableTask& task) {
            for (TCount& count : *counts) {
                if (task.IsCancelled())
                    return;
                counter(count.Path, count.Files, count.Bytes);
            }
        },
        QList<QWidget*>{});
    // Attached before Start, so that even a task that ends at once is reported. One error discards
    // the whole count: the figures of the other folders stay as they were too. The QPointer is
    // null once the frame has been destroyed.
    FAnalyseTask->OnTerminated([self, counts](TBindableTask&, std::exception_ptr error) {
        // A folder that could not be listed leaves the previous figures.
        if (!self || error)
            return;
        for (const TCount& count : *counts) {
            TFolderController& controller = *self->FControllers.at(count.Folder);
            controller.FileCount = count.Files;
            controller.Volume = count.Bytes;
        }
        self->ShowStatistics();
    });
    FAnalyseTask->Start();
    return FAnalyseTask;
}

// Writes the figures held by the controllers and adds them up. The application data folder is
// counted by Analyse but left out here, both from the labels and from the total. A volume of
// 1572864 bytes is shown as 1.5 MB.
void TFrameFolders::ShowStatistics()
{
    const auto text = [](const char* pattern, std::int64_t files, std::int64_t bytes) {
        return QString::fromLatin1(pattern).arg(FormatFloat(u"#,##0", static_cast<double>(files)),
                                                FormatFloat(u"#,##0.0", static_cast<double>(bytes) / 1048576.0));
    };
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    for (const auto& [folder, controller] : FControllers) {
        if (folder == TDataFolder::fdAppLocal)
            continue;
        files += controller->FileCount;
        bytes += controller->Volume;
        if (controller->LblStats)
            controller->LblStats->setText(text("%1 files / %2 MB", controller->FileCount, controller->Volume));
    }
    LblStats->setText(text("Total: %1 files / %2 MB", files, bytes));
}

// Fills Files with the paths a deletion would take and returns their number; whatever Files held
// is dropped. OlderThan matters only for the archive, where a negative value means no age limit.
// For fdYestbid and fdTimeseries the names are computed from dates, so the files need not exist.
int TFrameFolders::FindFilesToDelete(TDataFolder Folder, QStringList& Files, TDateTime OlderThan)
{
    Files.clear();
    const QString path = FolderOf(Folder);
    const TDateTime today = Today();
    const TDateTime yesterday = today - 1;
    switch (Folder) {
    case TDataFolder::fdLive:
        // Logs and the lock file stay. The suffix is what follows the last dot, so "a.b.log" is
        // kept while "a.log.1" is listed.
        for (const QFileInfo& info : ListFiles(path))
            if (info.suffix().compare(QLatin1String("log"), Qt::CaseInsensitive) != 0 &&
                info.fileName().compare(QLatin1String(cLiveLockFile), Qt::CaseInsensitive) != 0)
                Files << info.filePath();
        break;
    case TDataFolder::fdArchive:
        for (const QFileInfo& info : ListFiles(path))
            if (OlderThan < 0 || FromQDateTime(info.lastModified()) < OlderThan)
                Files << info.filePath();
        break;
    case TDataFolder::fdYestbid:
        // Counted back from yesterday, which is itself left out: on the 20th the names run from
        // the 5th to the 18th, fourteen days.
        for (int back = 14; back >= 1; --back)
            Files << QDir(path).filePath(YestbidFileName(yesterday - back, QStringLiteral(".csv")));
        break;
    case TDataFolder::fdTimeseries:
        // Seven days in the same way: on the 20th, from the 12th to the 18th.
        for (int back = 7; back >= 1; --back)
            Files << TQuorvaneFile::FileName(path, static_cast<TIntDate>(yesterday - back));
        break;
    case TDataFolder::fdMTPASA: {
        // The latest Monday before today (a week back on a Monday) and the two before.
        const int sinceMonday = DayOfTheWeek(today) - 1;
        // On Thursday the 20th sinceMonday is 3 and latest is the 17th, so the weeks are those of
        // the 17th, 10th and 3rd. On Monday the 17th it is 0, and the 7 moves latest to the 10th.
        const TDateTime latest = today - (sinceMonday == 0 ? 7 : sinceMonday);
        const QDir dir(path);
        // The same guard as in ListFiles, repeated because this listing needs a name pattern.
        if (path.isEmpty() || !dir.exists())
            throw EInOutError(QStringLiteral("The specified path was not found: ") + path);
        for (int week = 0; week < 3; ++week) {
            const QString pattern = QStringLiteral("PUBLIC_MTPASA_") + DatePart(latest - 7 * week) + QStringLiteral("*.*");
            for (const QFileInfo& info : dir.entryInfoList({pattern}, QDir::Files, QDir::Name))
                Files << info.filePath();
        }
        break;
    }
    // No rule for these folders: the list stays empty and the result is 0.
    case TDataFolder::fdAppLocal:
    case TDataFolder::fdCache:
    case TDataFolder::fdGasBids: break;
    }
    return static_cast<int>(Files.size());
}

void TFrameFolders::SetProgress(int position, int handled, int total)
{
    ProgressBar->setValue(position);
    LblMessage->setText(QStringLiteral("Deleting files(%1/%2)...").arg(handled).arg(total));
}

// Deletes without asking, so callers must have the user's consent first. Returns how many files
// were really removed, which can be fewer than were listed.
int TFrameFolders::DeleteFiles(TDataFolder Folder, TDateTime OlderThan)
{
    int deleted = 0;
    ProgressBar->setValue(0);
    ProgressBar->show();
    ProgressBar->setValue(1);
    LblMessage->setText(QStringLiteral("Fetching files..."));
    LblMessage->show();
    // Runs after success and failure alike, so the bar never stays on screen. It reads deleted by
    // reference and thus reports the files removed before an error.
    const auto finish = [&] {
        LblMessage->setText(QString::number(deleted) + QStringLiteral(" files deleted"));
        ProgressBar->hide();
        Analyse();
    };
    try {
        QStringList files;
        const int total = FindFilesToDelete(Folder, files, OlderThan);
        SetProgress(10, 0, total);
        int handled = 0;
        for (const QString& file : files) {
            // A computed name may have no file, and a removal can fail, for instance on a file in
            // use. Such a file is not counted and the loop goes on.
            if (QFileInfo(file).isFile() && QFile::remove(file))
                ++deleted;
            ++handled;
            // Listing takes the first 10 percent, the files the other 90. With 200 files the first
            // gives 0 + 10 = 10 and changes nothing, the third gives 1 + 10 = 11, the last 100. An
            // empty list never gets here, so total is not zero.
            const int position = handled * 90 / total + 10;
            if (position != ProgressBar->value())
                SetProgress(position, handled, total);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return deleted;
}

// Cancelling the dialog returns an empty string and leaves the editor as it was. A choice changes
// only the editor; it is stored by SaveSettings.
void SelectFolderInto(QWidget* owner, const QString& kind, QLineEdit& edit)
{
    const QString chosen = QFileDialog::getExistingDirectory(
        owner, QStringLiteral("Specify location for %1 files").arg(kind), edit.text());
    if (!chosen.isEmpty())
        edit.setText(chosen);
}

void TFrameFolders::BtnSetClick(TDataFolder Folder)
{
    // Editor needs no test: the button that leads here exists only in a row that also has an
    // editor.
    TFolderController& controller = *FControllers.at(Folder);
    SelectFolderInto(this, TDataFolderHelper::Caption(Folder), *controller.Editor);
}

void TFrameFolders::BtnOpenClick(TDataFolder Folder)
{
    // Exceptions must not pass from a slot into Qt's event loop, so a failure becomes a warning.
    try {
        TUtils::OpenFile(FolderOf(Folder));
    } catch (const std::exception& e) {
        ZuDialogs::ShowWarning(QString::fromUtf8(e.what()), this);
    }
}

void TFrameFolders::BtnDeleteClick(TDataFolder Folder)
{
    try {
        // Names are listed whether or not their files exist: the question counts files.
        QStringList files;
        // The -1 switches off the age limit, so for the archive this means every file in the
        // folder and not just those past the retention.
        FindFilesToDelete(Folder, files, -1);
        const auto present = std::count_if(files.cbegin(), files.cend(), [](const QString& f) { return QFileInfo(f).isFile(); });
        // With nothing present no question is asked; DeleteFiles still runs and reports 0 files.
        // Name and path go into one arg() call, so a "%3" inside the name is not taken for a
        // placeholder.
        if (present > 0 &&
            ZuGUICommon::MessageBoxDlg(QStringLiteral("Delete %1 files from the %2 folder %3?")
                                           .arg(present)
                                           .arg(TDataFolderHelper::Name(Folder), FolderOf(Folder)),
                                       TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
            return;
        DeleteFiles(Folder, -1);
    } catch (const std::exception& e) {
        ZuDialogs::ShowWarning(QString::fromUtf8(e.what()), this);
    }
}

// Removes nothing itself: the work is left to the receivers of the broadcast.
void TFrameFolders::BtnDeleteManagedClick()
{
    if (FOctopus)
        FOctopus->Broadcast(TNotificationType::ntDeleteUpdatesFiles, nullptr, false);
    LblMessage->setText(QStringLiteral("Complete"));
    LblMessage->show();
}

void TFrameFolders::BtnCheckQV2FilesClick()
{
    if (!OpenFileCheck || !FSettings)
        return;
    // Takes the stored folder, unlike the other buttons, so a path typed but not saved has no
    // effect here.
    QString folder = FSettings->GetDataFolderPath(TDataFolder::fdTimeseries);
    // OpenFileCheck is handed a path that ends in a slash, added only where it is not there
    // already.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    OpenFileCheck(folder);
}

} // namespace qv
