// The data-file check window over a folder of built day files: a line per day that
// needs attention, units that came and went since the last good day, damaged files
// reported on their own lines, delete, export and the saved log.

#include "QuorvaneFileCheck.h"

#include "QV2TestSupport.h"
#include "FixedNow.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// TIntDate counts whole days, so CheckDay1 + 2 is 3 March 2024 and its file is N20240303.qv2.
const TIntDate CheckDay1 = DayNumber(2024, 3, 1);

// A saved day of units U000.. (the first `skip` left out) with one region.
void SaveCheckDay(const QString& folder, const IMarketDataPtr& market, TIntDate date, int units, int skip = 0)
{
    // Numbering does not shift when units are skipped: units 5 with skip 1 saves U001 to U004,
    // four units and not five. A caller can therefore make a unit vanish and others appear between
    // two days.
    auto day = TQuorvaneFile::Create(date, market);
    BuildDay(*day, units, 0, 1, 1, 2, {QStringLiteral("QLD1")});
    if (skip > 0) {
        auto trimmed = TQuorvaneFile::Create(date, market);
        for (int i = skip; i < units; ++i)
            BuildUnit(*trimmed, QStringLiteral("U%1").arg(i, 3, 10, QLatin1Char('0')), false, i);
        // The loop above has already added the units, so this call asks for none and supplies just
        // the region, interconnector and constraints. Its other arguments match the call for a
        // full day, which keeps the rest of the summary line equal to what Counts expects.
        BuildDay(*trimmed, 0, 0, 1, 1, 2, {QStringLiteral("QLD1")});
        day = std::move(trimmed);
    }
    // SaveToFile answers with a text, and success is recognised by how that text starts. The
    // assertion leaves this helper alone; the calling test carries on.
    const QString report = day->SaveToFile(TQuorvaneFile::FileName(folder, date));
    ASSERT_TRUE(report.startsWith(QStringLiteral("Data saved to "))) << report.toStdString();
}

// Puts raw bytes in place of a day file without going through TQuorvaneFile, which is how damaged
// content gets on disk. WriteOnly truncates, so a file saved earlier is replaced whole, and the
// QFile destructor flushes and closes it before the check reads it.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString Line(const char* name, const char* finding)
{
    return QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(finding);
}

class FileCheckTest : public QV2Test
{
protected:
    // Runs a check over start to end, both included, and hands the window to the caller. The
    // folder is passed with a trailing slash here, while other calls pass it without one.
    std::unique_ptr<TQuorvaneFileCheckForm> Check(TIntDate start, TIntDate end)
    {
        auto form = std::make_unique<TQuorvaneFileCheckForm>(nullptr, FMarket);
        // The unique_ptr owns the window. If closing it also deleted it, the pointer would delete
        // it a second time.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->CheckRange(Folder() + u'/', start, end);
        return form;
    }
    QByteArray SavedBytes(TIntDate date)
    {
        QFile file(TQuorvaneFile::FileName(Folder(), date));
        // An ASSERT needs a function returning void, so a failed open is recorded with EXPECT and
        // an empty array comes back.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // The text for a complete day made by SaveCheckDay. Just the unit count varies, and "1
    // Regions" stays plural for a single one.
    static QString Counts(int units)
    {
        return QStringLiteral("1 Regions, 1 Interconnectors, %1 Units, 2 Binding Constraints, No missing values").arg(units);
    }
};

TEST_F(FileCheckTest, MissingDaysAndUnitChangesSinceThePreviousFile)
{
    SaveCheckDay(Folder(), FMarket, CheckDay1, 3);
    SaveCheckDay(Folder(), FMarket, CheckDay1 + 2, 5, 1); // U001..U004: U000 gone, U003, U004 new

    const auto form = Check(CheckDay1, CheckDay1 + 2);
    // 2 March has no file, so 3 March is compared with 1 March: U000 to U002 against U001 to U004
    // gives U003 and U004 added and U000 removed.
    EXPECT_EQ(form->Lines(), QStringList({QStringLiteral("N20240301.qv2: ") + Counts(3),
                                          Line("N20240302.qv2", "File is missing"),
                                          QStringLiteral("N20240303.qv2: ") + Counts(4)
                                              + QStringLiteral(" Added: U003,U004 Removed: U000")}));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Timeseries files: ") + Folder() + u'/');

    // An end before the start checks nothing.
    form->CheckRange(Folder(), CheckDay1 + 2, CheckDay1);
    // The three lines of the first check must be gone as well.
    EXPECT_TRUE(form->Lines().isEmpty());
}

TEST_F(FileCheckTest, DamagedFilesAreReportedAndTheCheckGoesOn)
{
    SaveCheckDay(Folder(), FMarket, CheckDay1, 3);
    SaveCheckDay(Folder(), FMarket, CheckDay1 + 1, 4);
    // The good bytes are read before the same file is overwritten with all but its last 100 bytes.
    const QByteArray whole = SavedBytes(CheckDay1 + 1);
    WriteBytes(TQuorvaneFile::FileName(Folder(), CheckDay1 + 1), whole.left(whole.size() - 100));
    // A day without units: the region count follows the header; one too large for the
    // file is damage, not a short read.
    auto empty = NewDay(CheckDay1 + 2);
    BuildDay(*empty, 0, 0, 1, 0, 0);
    QByteArray corrupt = Bytes(*empty);
    // 0x7FFFFFFF is 2147483647, the largest signed 32-bit value. The edit is made on the
    // serialised copy, since the day object itself holds one region.
    LittleEndian::Put<std::int32_t>(corrupt.data() + 4, 0x7FFFFFFF);
    WriteBytes(TQuorvaneFile::FileName(Folder(), CheckDay1 + 2), corrupt);
    // An empty file still exists, so the expected finding is "Incomplete" and not "File is
    // missing".
    WriteBytes(TQuorvaneFile::FileName(Folder(), CheckDay1 + 3), QByteArray());
    SaveCheckDay(Folder(), FMarket, CheckDay1 + 4, 4);

    // Day five has U000 to U003 and day one U000 to U002, hence "Added: U003". Had the cut second
    // day counted as the previous one, its four units would have matched and nothing would be
    // listed as added.
    const auto form = Check(CheckDay1, CheckDay1 + 4);
    // The last good file is compared with the last good one before it.
    EXPECT_EQ(form->Lines(), QStringList({QStringLiteral("N20240301.qv2: ") + Counts(3),
                                          Line("N20240302.qv2", "Incomplete"), Line("N20240303.qv2", "Corrupt"),
                                          Line("N20240304.qv2", "Incomplete"),
                                          QStringLiteral("N20240305.qv2: ") + Counts(4) + QStringLiteral(" Added: U003")}));
}

TEST_F(FileCheckTest, OverAYearOnlyMissingValuesAndUnitChangesAreListed)
{
    struct Case
    {
        // Offset from the first day, so the range holds LastDay + 1 days.
        int LastDay;
        int Lines;
    };
    SaveCheckDay(Folder(), FMarket, CheckDay1, 3);
    SaveCheckDay(Folder(), FMarket, CheckDay1 + 1, 3);
    // 364 gives 365 days, all listed: 2 summaries and 363 missing files. 365 gives 366 days, where
    // the 2 unchanged files drop out and 364 missing lines remain.
    for (const Case& c : {Case{364, 365}, Case{365, 364}}) {
        // Every other day is missing; the two files say nothing in a check over a year.
        const auto form = Check(CheckDay1, CheckDay1 + c.LastDay);
        const QStringList lines = form->Lines();
        EXPECT_EQ(lines.size(), c.Lines) << c.LastDay;
        EXPECT_EQ(lines.first().startsWith(QStringLiteral("N20240301.qv2: 1 Regions")), c.LastDay == 364);
    }
}

TEST_F(FileCheckTest, DeleteRemovesTheSelectedFilesAndChecksAgain)
{
    SaveCheckDay(Folder(), FMarket, CheckDay1, 3);
    // The length is given because the literal contains a zero byte, at which a plain C string
    // would end.
    WriteBytes(TQuorvaneFile::FileName(Folder(), CheckDay1 + 1), QByteArray("\x01\x00", 2));
    const auto form = Check(CheckDay1, CheckDay1 + 1);
    auto* list = Find<QListWidget>(*form, QStringLiteral("List"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    list->item(1)->setSelected(true);

    form->BtnDeleteClick();
    EXPECT_FALSE(QFileInfo::exists(TQuorvaneFile::FileName(Folder(), CheckDay1 + 1)));
    EXPECT_TRUE(QFileInfo::exists(TQuorvaneFile::FileName(Folder(), CheckDay1)));
    // The range is checked again after the delete, so the day keeps its row but with a new
    // finding.
    EXPECT_EQ(form->Lines().last(), Line("N20240302.qv2", "File is missing"));

    // Deleting what is already gone does nothing.
    list->item(1)->setSelected(true);
    form->BtnDeleteClick();
    EXPECT_EQ(form->Lines().size(), 2);
}

TEST_F(FileCheckTest, ExportAndSaveLog)
{
    SaveCheckDay(Folder(), FMarket, CheckDay1, 2);
    const auto form = Check(CheckDay1, CheckDay1 + 1);
    // The lambda below captures both variables by reference: asked collects the questions, and a
    // later change to answer changes what the next question returns.
    QStringList asked;
    QString answer = Path(QStringLiteral("day.csv"));
    form->SetAskSaveName([&](QWidget*, const QString& title, const QString& proposed, const QString&) {
        asked << title + u'|' + proposed;
        return answer;
    });
    auto* list = Find<QListWidget>(*form, QStringLiteral("List"));
    ASSERT_TRUE(list);

    form->BtnExportClick(); // nothing selected
    list->setCurrentRow(1);  // a missing file
    form->BtnExportClick();
    // Neither click got as far as asking for a file name.
    EXPECT_TRUE(asked.isEmpty());

    list->setCurrentRow(0);
    form->BtnExportClick();
    // The proposed name is the day file's name with csv as its extension. A single entry also
    // confirms that the two earlier clicks asked nothing.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Export QV2 as CSV file|N20240301.csv")});
    QFile csv(answer);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Just the first line is compared, trimmed so that the kind of line ending does not matter.
    // The expected text comes from reading the day file again.
    EXPECT_EQ(QString::fromUtf8(csv.readAll()).split(QStringLiteral("\n")).first().trimmed(),
              TQuorvaneFile::CreateFromFileName(TQuorvaneFile::FileName(Folder(), CheckDay1), 0, FMarket)
                  ->ExportToCSVLines()
                  .first());

    answer = Path(QStringLiteral("log.txt"));
    form->BtnSaveClick();
    QFile log(answer);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Each line ends in a newline, the last one included.
    EXPECT_EQ(QString::fromUtf8(log.readAll()), form->Lines().join(u'\n') + u'\n');

    answer.clear(); // cancelled: nothing written
    // The log of the first save has to go, or the check below would find it and say nothing about
    // the cancelled save.
    QFile::remove(Path(QStringLiteral("log.txt")));
    form->BtnSaveClick();
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("log.txt"))));
}

TEST_F(FileCheckTest, ExecuteChecksTheLastSevenDays)
{
    // Noon on 9 March. The seven days end yesterday, so they run from 2 to 8 March and today is
    // left out.
    const TFixedNow now(EncodeDate(2024, 3, 9) + 0.5);
    SaveCheckDay(Folder(), FMarket, DayNumber(2024, 3, 2), 2);
    TQuorvaneFileCheckForm form(nullptr, FMarket);
    // This window lives on the stack, so closing it must not delete it.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.Execute(Folder());
    const QStringList lines = form.Lines();
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("N20240302.qv2: 1 Regions")));
    EXPECT_EQ(lines.last(), Line("N20240308.qv2", "File is missing"));
    form.hide();
}

// The real day files of the samples folder, when it is there, read without a failure
// line other than the ones of a cut download.
TEST_F(FileCheckTest, RealSampleFilesWhenPresent)
{
    const QDir samples(QStringLiteral("/work/shared/real-samples"));
    // The eight question marks stand for the eight characters of the date in the name.
    const QStringList files = samples.entryList({QStringLiteral("N????????.qv2")}, QDir::Files);
    if (!samples.exists() || files.isEmpty())
        GTEST_SKIP() << "no real qv2 day files";
    for (const QString& name : files) {
        // The cast below drops any time of day, so start and end are the same day and one line is
        // expected.
        const TDateTime base = TQuorvaneFile::FileNameBaseTime(name);
        const auto form = std::make_unique<TQuorvaneFileCheckForm>(nullptr, FMarket);
        form->CheckRange(samples.path(), static_cast<TIntDate>(base), static_cast<TIntDate>(base));
        ASSERT_EQ(form->Lines().size(), 1) << name.toStdString();
        // "Incomplete" is accepted, as a download may have been cut short.
        EXPECT_FALSE(form->Lines().first().endsWith(QStringLiteral(": Corrupt"))) << name.toStdString();
    }
}

using FileCheckScreenshot = ScreenshotTest;

// Builds a window with one row of each kind over five days: a good file, a missing one, one with
// unit changes, a two-byte file and another missing one.
std::unique_ptr<QWidget> CheckWindowWithReport()
{
    // The folder and the market are static so that they outlive this call, as the window is
    // returned to the caller. Later calls write the same files again.
    static QTemporaryDir folder;
    static const IMarketDataPtr market = std::make_shared<TMarketData>();
    const TScopedMarketDates dates{TestTransitionDate};
    SaveCheckDay(folder.path(), market, CheckDay1, 3);
    SaveCheckDay(folder.path(), market, CheckDay1 + 2, 5, 1);
    WriteBytes(TQuorvaneFile::FileName(folder.path(), CheckDay1 + 3), QByteArray("\x02\x00", 2));
    auto form = std::make_unique<TQuorvaneFileCheckForm>(nullptr, market);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->CheckRange(folder.path(), CheckDay1, CheckDay1 + 4);
    return form;
}

QV_GALLERY_WINDOW("QuorvaneFileCheck", CheckWindowWithReport);

TEST_F(FileCheckScreenshot, ReportInBothThemes)
{
    for (const char* theme : {"Classic", "Very Dark"}) {
        // The theme is set before the window is built, and a new window is made for each theme.
        TQuorvaneThemes::SetTheme(theme);
        auto form = CheckWindowWithReport();
        const QImage image = Grab(*form, QStringLiteral("QuorvaneFileCheck"));
        ExpectBackground(image, QPoint(form->width() / 2, form->height() - 20));
    }
}

} // namespace
} // namespace qv::test
