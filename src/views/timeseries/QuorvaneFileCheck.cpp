/*
 * Shows a window that checks a folder's daily data files over a range of dates and lists what it
 * finds, one line per day with something to report. The two date inputs hold the range and FFolder
 * the folder; BtnCheckFilesClick reads them and rebuilds the list from disk. Each line starts with
 * the file name and a colon, and PathOf relies on this to lead delete and export back from a line
 * to its file. Save names are asked through FAskSaveName, where an empty answer ends the action.
 */
#include "QuorvaneFileCheck.h"

#include "AtomicFile.h"
#include "ZuDatePicker.h"
#include "ZuDateUtils.h"
#include "ZuDiffRanges.h"
#include "ZuFileStreamEx.h"
#include "ZuQuorvaneFile.h"
#include "ZuWaitCursor.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Over a year only the days with missing values are worth a line.
constexpr int cMissingValuesOnlyDays = 364;

// Returns an empty string when the dialog is cancelled, which the callers take as a request to
// stop.
QString AskSaveNameWithDialog(QWidget* owner, const QString& title, const QString& proposed, const QString& filter)
{
    QFileDialog dialog(owner, title, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added only to a name without a suffix, so a proposed name ending in .csv keeps its own.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                 : QString();
}

QPushButton* NewPushButton(QWidget* owner, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, owner);
    button->setObjectName(QLatin1String(name));
    return button;
}

QDateEdit* NewDateInput(QWidget* owner, const char* name)
{
    auto* picker = new QDateEdit(owner);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("d/MM/yyyy"));
    return picker;
}

} // namespace

TQuorvaneFileCheckForm::TQuorvaneFileCheckForm(QWidget* owner, IMarketDataPtr marketData)
    : TQuorvaneForm(owner, Qt::Window), FMarketData(std::move(marketData)), FAskSaveName(AskSaveNameWithDialog)
{
    setObjectName(QStringLiteral("QuorvaneFileCheckForm"));
    setWindowTitle(QStringLiteral("Timeseries Files"));
    // The form frees itself when closed, so it must be created with new and not be used after
    // closing.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* label1 = new QLabel(QStringLiteral("Start date"), panel);
    CmbStart = NewDateInput(panel, "CmbStart");
    auto* label2 = new QLabel(QStringLiteral("End date"), panel);
    CmbEnd = NewDateInput(panel, "CmbEnd");
    BtnCheckFiles = NewPushButton(panel, "BtnCheckFiles", QStringLiteral("Check Files"));
    BtnSave = NewPushButton(panel, "BtnSave", QStringLiteral("Save Log"));
    BtnDelete = NewPushButton(panel, "BtnDelete", QStringLiteral("Delete"));
    BtnExport = NewPushButton(panel, "BtnExport", QStringLiteral("Export"));
    auto* label3 = new QLabel(QStringLiteral("selected files"), panel);
    label1->setBuddy(CmbStart);
    label2->setBuddy(CmbEnd);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{label1, CmbStart, label2, CmbEnd, BtnCheckFiles, BtnSave})
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(BtnDelete);
    row->addWidget(BtnExport);
    row->addWidget(label3);

    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    // Several lines can be selected at once: delete acts on all of them, export on the current one
    // only.
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(List, 1);
    resize(900, 420);

    connect(BtnCheckFiles, &QPushButton::clicked, this, &TQuorvaneFileCheckForm::BtnCheckFilesClick);
    connect(BtnDelete, &QPushButton::clicked, this, &TQuorvaneFileCheckForm::BtnDeleteClick);
    connect(BtnExport, &QPushButton::clicked, this, &TQuorvaneFileCheckForm::BtnExportClick);
    connect(BtnSave, &QPushButton::clicked, this, &TQuorvaneFileCheckForm::BtnSaveClick);
}

TQuorvaneFileCheckForm::~TQuorvaneFileCheckForm() = default;

// No pointer to the form is kept; from here on it lives until its window is closed.
void TQuorvaneFileCheckForm::Open(QWidget* owner, const QString& folder)
{
    (new TQuorvaneFileCheckForm(owner))->Execute(folder);
}

void TQuorvaneFileCheckForm::Execute(const QString& folder)
{
    // The floor drops the time of day. The range is the seven full days before today: for day
    // 46000 it runs from 45993 to 45999. The check comes before show, so the window appears with
    // its list filled.
    const auto today = static_cast<TIntDate>(std::floor(ZuDateUtils::WallClockNow()));
    CheckRange(folder, today - 7, today - 1);
    CentreOn(nullptr);
    show();
}

// The range goes into the date inputs because the check reads it from there; a later click then
// checks whatever dates the user has set since.
void TQuorvaneFileCheckForm::CheckRange(const QString& folder, TIntDate startDate, TIntDate endDate)
{
    FFolder = folder;
    setWindowTitle(QStringLiteral("Timeseries files: ") + folder);
    CmbStart->setDate(DayToDate(startDate));
    CmbEnd->setDate(DayToDate(endDate));
    BtnCheckFilesClick();
}

QStringList TQuorvaneFileCheckForm::Lines() const
{
    QStringList lines;
    for (int i = 0; i < List->count(); ++i)
        lines << List->item(i)->text();
    return lines;
}

void TQuorvaneFileCheckForm::BtnCheckFilesClick()
{
    const TScopedWaitCursor busy;
    List->clear();
    TDiffRanges<QString> differ;
    // Only RangeStart of each run is read below, so each differing name has to come as a run of
    // its own; in a joined run the names after the first would be lost.
    differ.SetListAllElementDifferences(true);
    std::unique_ptr<TQuorvaneFile> previous;
    const int start = DateToDay(CmbStart->date());
    const int end = DateToDay(CmbEnd->date());
    // Both ends are checked, so a difference of 364 is 365 days and still gets full reports; the
    // short form starts at 366 days.
    const bool missingValuesOnly = end - start > cMissingValuesOnlyDays;
    // A start date after the end date checks nothing and leaves the list empty.
    for (int day = start; day <= end; ++day) {
        const QString name = TQuorvaneFile::FileName(QString(), day);
        // A missing day leaves previous as it is, so the next file found is compared with the last
        // one loaded before the gap.
        if (!QFileInfo::exists(QDir(FFolder).filePath(name))) {
            List->addItem(name + QStringLiteral(": File is missing"));
            continue;
        }
        // A failure is caught per day: it becomes that day's line and the loop goes on. The
        // specific handlers stand before the general one, which would otherwise take their
        // exceptions.
        try {
            auto file = TQuorvaneFile::CreateFromFile(FFolder, day, FMarketData);
            QString report = file->ValidateData(missingValuesOnly);
            if (previous) {
                QStringList before = previous->GetUnitNames();
                QStringList now = file->GetUnitNames();
                // Sorting both copies keeps a mere change of order from counting as a difference.
                // With A, B, C before and A, C, D now, the report gets "Added: D" and "Removed:
                // B".
                std::sort(before.begin(), before.end());
                std::sort(now.begin(), now.end());
                differ.Diff(before, now);
                QStringList added;
                QStringList removed;
                for (const auto& run : differ) {
                    if (run.RangeResult == TDiffElementResult::derInSecond)
                        added << run.RangeStart;
                    else if (run.RangeResult == TDiffElementResult::derInFirst)
                        removed << run.RangeStart;
                }
                if (!added.isEmpty())
                    report += QStringLiteral(" Added: ") + added.join(u',');
                if (!removed.isEmpty())
                    report += QStringLiteral(" Removed: ") + removed.join(u',');
            }
            // Reached only when the file was loaded, validated and compared without an exception,
            // so a day that failed never becomes the base of the next comparison.
            previous = std::move(file);
            // A day without findings gets no line.
            if (!report.isEmpty())
                List->addItem(name + QStringLiteral(": ") + report);
        } catch (const EPrematureEOF&) {
            List->addItem(name + QStringLiteral(": Incomplete"));
        } catch (const EInvalidBlockSize&) {
            List->addItem(name + QStringLiteral(": Corrupt"));
        } catch (const std::exception& e) {
            List->addItem(name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
}

// Takes the text before the first colon, so "NAME: Incomplete" gives NAME in the checked folder.
// New kinds of lines must keep this form, and file names must not contain a colon.
QString TQuorvaneFileCheckForm::PathOf(const QString& line) const
{
    return QDir(FFolder).filePath(line.section(u':', 0, 0));
}

void TQuorvaneFileCheckForm::BtnDeleteClick()
{
    // The rows stay in place during the loop; only files are removed. For a line that reports a
    // missing file, QFile::remove just returns false.
    for (int i = List->count() - 1; i >= 0; --i) {
        if (List->item(i)->isSelected())
            QFile::remove(PathOf(List->item(i)->text()));
    }
    // Rebuilds the list from disk, so deleted days inside the range now show as missing.
    BtnCheckFilesClick();
}

void TQuorvaneFileCheckForm::BtnExportClick()
{
    const QListWidgetItem* item = List->currentItem();
    // With extended selection the current item can be unselected, for instance after a Ctrl+click
    // on it; then nothing is exported.
    if (!item || !item->isSelected())
        return;
    const QString path = PathOf(item->text());
    // The line may report a missing file, or the file may have gone since the check.
    if (!QFileInfo::exists(path))
        return;
    const QString proposed = QFileInfo(path).completeBaseName() + QStringLiteral(".csv");
    const QString target = FAskSaveName(this, QStringLiteral("Export QV2 as CSV file"), proposed,
                                        QStringLiteral("Text files (*.txt)"));
    if (target.isEmpty())
        return;
    // The file is loaded again from its path, since the check keeps no loaded file after its run.
    TQuorvaneFile::CreateFromFileName(path, 0, FMarketData)->ExportToCSV(target);
}

void TQuorvaneFileCheckForm::BtnSaveClick()
{
    const QString target = FAskSaveName(this, QStringLiteral("Save Log"), QString(), QStringLiteral("Text files (*.txt)"));
    if (target.isEmpty())
        return;
    // One UTF-8 line per list entry, each ended by a newline; an empty list gives an empty text.
    // The whole log is gathered before it is handed over in a single call.
    QByteArray text;
    for (const QString& line : Lines())
        text += line.toUtf8() + '\n';
    SaveFileAtomically(target, text);
}

} // namespace qv
