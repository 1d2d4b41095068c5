/*
 * Packs dashboards, or a migration's global files, into one archive, unpacks such an archive into
 * the settings folder, and asks for dashboard names. Export gathers the files' bytes in a list of
 * entries and writes the archive last. Import reads the entries first, settles name conflicts by a
 * question or the name prompt, saves the files and reloads the dashboard list at the end. Both
 * directions name a companion entry with MakeSettingsFileName, which is how a dashboard and its
 * saved charts find each other again.
 */
#include "DashboardUtils.h"

#include "DashboardUnit.h"
#include "Exception.h"
#include "TextFile.h"
#include "ZuCompression.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

const QString cDashboardExt = QStringLiteral(".qvd");
const QString cSettingsFile = QStringLiteral("Settings.ini");
const QString cUserKey = QStringLiteral("User.Key");

// Raises EInOutError naming the file.
QByteArray ReadWhole(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll has no failure result of its own: after a read error it returns what it got so far,
    // so the error state is checked before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    return bytes;
}

// The settings file as it goes into an archive: in its own encoding, without the
// sign-in key, which belongs to this installation's user and secret store.
QByteArray SettingsWithoutKey(const QByteArray& bytes)
{
    // Decode fills in the format and Encode takes it back, which keeps the file's own encoding
    // through the edit.
    TTextFormat format;
    const QString text = TextFile::Decode(bytes, format);
    QStringList lines = TextFile::SplitLines(text);
    lines.removeIf([](const QString& line) {
        // The key is the text before the first "=", so "user.key=abc" is dropped by its first 8
        // characters. A line without "=" gives -1 and is kept.
        const qsizetype separator = line.indexOf(u'=');
        return separator >= 0 && QStringView(line).left(separator).compare(cUserKey, Qt::CaseInsensitive) == 0;
    });
    return TextFile::Encode(TextFile::JoinLines(lines), format);
}

// Adds the file under its plain name when it exists.
void AddWhenPresent(std::vector<ZuCompression::TZipEntry>& entries, const QString& fileName)
{
    if (QFileInfo(fileName).isFile())
        entries.push_back({QFileInfo(fileName).fileName(), ReadWhole(fileName)});
}

} // namespace

QString TDashboardUtils::FileFilter() { return QStringLiteral("Dashboard export files (*.qvdx)"); }

const QStringList& TDashboardUtils::CompanionFiles()
{
    static const QStringList files = {QStringLiteral("LiveCharts.dat"), QStringLiteral("TimeMachines.dat"),
                                      QStringLiteral("MTPASADUIDAvailability.dat")};
    return files;
}

const QStringList& TDashboardUtils::GlobalFiles()
{
    // Built on the first call and then shared, so the returned reference stays valid for callers
    // that keep it.
    static const QStringList files = CompanionFiles() + QStringList{cSettingsFile};
    return files;
}

QString TDashboardUtils::DashboardFolder(ISettings& Settings) { return QFileInfo(Settings.GetSource()).absolutePath(); }

std::unique_ptr<QInputDialog> TDashboardUtils::NewNameDialog(const QString& Title, const QString& Text)
{
    auto dialog = std::make_unique<QInputDialog>();
    ZuDialogs::PlaceOver(*dialog, nullptr);
    dialog->setObjectName(QStringLiteral("DashboardNamePrompt"));
    dialog->setWindowTitle(Title);
    dialog->setLabelText(QStringLiteral("Dashboard name:"));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextValue(Text);
    return dialog;
}

bool TDashboardUtils::PromptUserForDashboardName(const TDashboardList& Dashboards, TDashboardNameEditMode EditMode,
                                                 bool ForceRename, QString& DashboardName)
{
    const bool editing = EditMode == TDashboardNameEditMode::dnemEdit;
    // In edit mode DashboardName is both the input and the result; in new mode its old content is
    // ignored and a generated name is offered. It is written only on success, so a cancelled
    // prompt leaves the caller's name as it was.
    QString text = editing ? DashboardName : Dashboards.GenerateUniqueName();
    const QString title = editing ? QStringLiteral("Rename Dashboard") : QStringLiteral("New Dashboard");
    for (;;) {
        const std::unique_ptr<QInputDialog> dialog = NewNameDialog(title, text);
        if (dialog->exec() != QDialog::Accepted)
            return false;
        text = dialog->textValue().trimmed();

        // Without this shortcut the lookup below would find the dashboard being renamed and call
        // its own name taken. Changing "Gold" to "gold" is therefore accepted at once, while
        // ForceRename sends even the same name through the full check.
        if (editing && !ForceRename && text.compare(DashboardName, Qt::CaseInsensitive) == 0) {
            DashboardName = text;
            return true;
        }
        QString message;
        // An invalid name brings its own message from the validation, and the list is searched
        // only for a valid one. An empty message afterwards means the name is accepted.
        if (TDashboardList::ValidUserDefinedName(text, message) && Dashboards.FindByName(text))
            message = QStringLiteral("A dashboard with this name already exists");
        if (message.isEmpty()) {
            DashboardName = text;
            return true;
        }
        // The loop goes round with the rejected text, so the next dialog shows it again for
        // correction.
        ZuGUICommon::ShowInformation(message, QStringLiteral("Dashboard Name"));
    }
}

void TDashboardUtils::ExportDashboards(const TDashboardList& Dashboards, const QString& ExportFileName,
                                       TDashboardExportFormat Format, ISettings& Settings)
{
    std::vector<ZuCompression::TZipEntry> entries;
    if (Format == TDashboardExportFormat::defTestMigration) {
        const QString folder = DashboardFolder(Settings);
        for (const QString& name : CompanionFiles())
            AddWhenPresent(entries, folder + QLatin1Char('/') + name);
        const QString settingsFile = folder + QLatin1Char('/') + cSettingsFile;
        // The settings file does not go through AddWhenPresent, because its bytes must lose the
        // sign-in key before they enter the archive.
        if (QFileInfo(settingsFile).isFile())
            entries.push_back({cSettingsFile, SettingsWithoutKey(ReadWhole(settingsFile))});
    } else {
        const bool builtInOnly = Format == TDashboardExportFormat::defZuDefaultDashboards;
        for (int i = 0; i < Dashboards.Count(); ++i) {
            const TDashboard& dashboard = Dashboards[i];
            if (dashboard.IsFloatingDashboard() || (builtInOnly && !dashboard.IsZuDefaultDashboard()))
                continue;
            // A listed dashboard without a file has nothing to pack; reading it would raise and
            // end the whole export.
            if (!dashboard.FileExists())
                continue;
            entries.push_back({dashboard.Name() + cDashboardExt, ReadWhole(dashboard.FileName())});
            for (const QString& companion : CompanionFiles()) {
                const QString fileName = dashboard.MakeSettingsPathAndFileName(companion);
                // The file is read from its place on disk but stored under a name made from the
                // dashboard's name, the same name ImportDashboards looks up.
                if (QFileInfo(fileName).isFile())
                    entries.push_back({TDashboard::MakeSettingsFileName(dashboard.Name(), companion), ReadWhole(fileName)});
            }
        }
    }
    // Comes after all the reading, so a file that cannot be read raises before the archive is
    // touched.
    ZuCompression::ZipFiles(ExportFileName, entries);
}

namespace {

// The last component of an entry's name: after its last "/" or "\\".
QString LastComponent(const QString& name)
{
    // Whichever separator stands later wins: "a/b\c.qvd" gives "c.qvd". With neither present both
    // searches return -1, and mid(0) keeps the whole name.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(slash + 1);
}

// What to do with an imported dashboard whose name is already listed. The first three concern that
// dashboard alone; eaStop ends the loop over the archive.
enum class TExistingAnswer : std::uint8_t { eaOverwrite, eaRename, eaSkip, eaStop };

TExistingAnswer AskAboutExisting(const QString& name)
{
    // The Yes, No and Ignore buttons only wear the captions Overwrite, Rename and Skip, so the
    // answers come back as mrYes, mrNo and mrIgnore. Any other result, such as closing the box,
    // stops the import.
    const TModalResult answer = ZuGUICommon::MessageDlgCaptions(
        QStringLiteral("Dashboard"),
        QStringLiteral("A dashboard named \"") + name +
            QStringLiteral("\" already exists. Would you like to overwrite, rename, or skip this dashboard?"),
        TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbIgnore},
        {QStringLiteral("&Overwrite"), QStringLiteral("&Rename"), QStringLiteral("&Skip")});
    switch (answer) {
    case mrYes: return TExistingAnswer::eaOverwrite;
    case mrNo: return TExistingAnswer::eaRename;
    case mrIgnore: return TExistingAnswer::eaSkip;
    default: return TExistingAnswer::eaStop;
    }
}

} // namespace

bool TDashboardUtils::ImportDashboards(TDashboardList& Dashboards, const QString& ImportFileName, ISettings& Settings,
                                       bool& HasDashboards)
{
    HasDashboards = false;
    if (!QFileInfo(ImportFileName).isFile())
        return false;
    // Every entry is read and its checksum checked first: a damaged archive raises here,
    // before anything is written.
    std::vector<ZuCompression::TZipEntry> entries = ZuCompression::ReadZipEntries(ImportFileName);
    // Folders are cut off before anything is looked up, because the lookups below compare plain
    // names exactly.
    for (ZuCompression::TZipEntry& entry : entries)
        entry.Name = LastComponent(entry.Name);
    // Returns the first entry of exactly this name, or null. The pointer leads into the vector, so
    // entries must not be added or removed while it is in use.
    const auto find = [&entries](const QString& name) -> const ZuCompression::TZipEntry* {
        for (const ZuCompression::TZipEntry& entry : entries)
            if (entry.Name == name)
                return &entry;
        return nullptr;
    };

    const QString folder = DashboardFolder(Settings) + QLatin1Char('/');
    for (const ZuCompression::TZipEntry& entry : entries) {
        if (!entry.Name.endsWith(cDashboardExt, Qt::CaseSensitive))
            continue;
        // Set before the name is checked: an archive whose dashboards are all skipped still counts
        // as a dashboard archive, and its global files are not taken.
        HasDashboards = true;
        const QString source = entry.Name.chopped(cDashboardExt.size());
        QString reason;
        if (!TDashboardList::ValidUserDefinedName(source, reason)) {
            ZuDialogs::ShowWarning(QStringLiteral("The dashboard \"%1\" of %2 was skipped: %3")
                                       .arg(source, QFileInfo(ImportFileName).fileName(), reason));
            continue;
        }
        QString target = source;
        if (const TDashboard* existing = Dashboards.FindByName(source)) {
            const TExistingAnswer answer = AskAboutExisting(source);
            if (answer == TExistingAnswer::eaSkip)
                continue;
            if (answer == TExistingAnswer::eaStop)
                break;
            // The prompt starts from the archive's name, and ForceRename makes it refuse that name
            // while it is listed. Cancelling it ends the import like eaStop; dashboards saved
            // earlier in the loop stay.
            if (answer == TExistingAnswer::eaRename &&
                !PromptUserForDashboardName(Dashboards, TDashboardNameEditMode::dnemEdit, true, target))
                break;
            // The file names tell letter case apart here: an overwrite goes to the
            // listed dashboard's own file, not beside it.
            if (answer == TExistingAnswer::eaOverwrite) {
                target = existing->Name();
                // A dashboard shown in a window is closed before its file is replaced. The name
                // was copied into target first, so nothing below needs the listed object any more.
                if (ui::TDashboard* shown = ui::TDashboard::Of(const_cast<TDashboard*>(existing)))
                    shown->Close(true);
            }
        }
        const QString targetFile = folder + target + cDashboardExt;
        SaveFileAtomically(targetFile, entry.Data);
        // Companions are looked up under the archive's name but saved under the target's. If
        // "Gold" is imported as "Silver", Gold's LiveCharts.dat entry lands beside Silver.qvd. One
        // the archive does not hold is deleted from disk, otherwise the new dashboard would pick
        // up charts left by the old one.
        for (const QString& companion : CompanionFiles()) {
            const QString companionFile = TDashboard::MakeSettingsPathAndFileName(targetFile, companion);
            if (const ZuCompression::TZipEntry* file = find(TDashboard::MakeSettingsFileName(source, companion)))
                SaveFileAtomically(companionFile, file->Data);
            else if (QFileInfo::exists(companionFile) && !QFile::remove(companionFile))
                throw EInOutError(QStringLiteral("Cannot delete %1").arg(companionFile));
        }
    }

    if (!HasDashboards) {
        for (const QString& name : CompanionFiles())
            if (const ZuCompression::TZipEntry* file = find(name))
                SaveFileAtomically(folder + name, file->Data);
        // The companion files above are saved without a question; only the settings wait for an
        // answer. Anything but Yes leaves them as they are.
        if (const ZuCompression::TZipEntry* file = find(cSettingsFile)) {
            const TModalResult answer = ZuGUICommon::MessageBoxDlg(
                QStringLiteral("The archive holds program settings. Replace your settings with them? "
                               "Your current settings are kept as a backup."),
                TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
            if (answer == mrYes)
                Settings.ReplaceAndReload(file->Data);
        }
    }
    // Reached after a stopped import too, so the list shows whatever was saved before the stop.
    Dashboards.Load(false);
    return true;
}

QString RenameInDashboardNames(const QString& Names, const QString& OldName, const QString& NewName)
{
    QString result;
    // With "A" renamed to "C", ":A:B" becomes "C:B": the separator is added only once the result
    // holds text, so the empty first part leaves no trace. An empty part further on survives, as
    // in "A::B", which becomes "C::B".
    for (const QString& part : Names.split(u':')) {
        if (!result.isEmpty())
            result += u':';
        // Whole parts are compared, letter case included, so renaming "Gold" leaves "Gold2" and
        // "gold" alone.
        result += part == OldName ? NewName : part;
    }
    return result;
}

} // namespace qv
