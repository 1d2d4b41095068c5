// The dam levels window over the peers' "/Data/DamLevels.dat": the example line's cells,
// groups with their totals, the energy column hidden by a first row of "0", the lines
// skipped, a failed download, and a download that ends after the window closed.

#include "DamLevels.h"

#include "DamLevelsFile.h"
#include "LiveTestSupport.h"
#include "LogCapture.h"
#include "NEMMCODownloads.h"
#include "PeerFixture.h"
#include "WindowTestKit.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSaveFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using C = TDamLevelsForm;

// Saves through QSaveFile, which puts the content in place only at commit, so a reader finds the
// old file or the whole new one. A failed ASSERT here ends this helper alone; the calling test
// runs on.
void WriteLocal(const QByteArray& content)
{
    // QSaveFile creates no folders, so open would fail on a first run without this.
    QDir().mkpath(TSettings::GetAppLocal());
    QSaveFile file(C::LocalFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    ASSERT_TRUE(file.commit());
}

// Until the one-job download threads have ended and run their completion.
bool DownloadsEnded()
{
    // Completions run in the event loop, so a test has to wait here before it checks what a
    // download changed or logged.
    return ProcessEventsUntil([] { return OneJobThreads::Count() == 0; });
}

// The text kept behind a cell rather than the one shown: an energy cell that reads "13 MW" keeps
// "12.5" here.
QString Stored(const QTreeWidgetItem* item, int column) { return item->data(column, Qt::UserRole + 1).toString(); }

// Each test starts and ends without a local copy. The window shows that file as soon as it opens,
// so a leftover would put another test's rows in the list.
class DamLevelsTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        QFile::remove(C::LocalFile());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the file goes while the base fixture is still up.
        QFile::remove(C::LocalFile());
        PeerTest::TearDown();
    }
    // Both servers get the same body, so the result does not depend on which of them the download
    // asks.
    void Serve(const QByteArray& body)
    {
        Peers().Server1().ServeBody(QStringLiteral("/Data/DamLevels.dat"), body);
        Peers().Server2().ServeBody(QStringLiteral("/Data/DamLevels.dat"), body);
    }
    TLiveContext Live;
};

TEST_F(DamLevelsTest, TheExampleLineShowsItsUnitsDateBarAndTrendImageFromTheLocalCopyAtOnce)
{
    // The group's 60.0 % is worked out from 600 / 1000, while the row's own fill comes from the
    // file's 60.4 and is stored as "60".
    WriteLocal("Lake A,X,TAS1,1000,600,12.5,60.4,55,01-12-2025,1\r\n");
    TLogCapture log;
    C* form = Live.Open<C>();
    ASSERT_EQ(form->List()->topLevelItemCount(), 1);
    const QTreeWidgetItem* group = form->List()->topLevelItem(0);
    // The file's figures are megalitres: 600 ML in the row, 1 GL (0.6) in the caption.
    EXPECT_EQ(group->text(0), "X  ( volume 1 GL, 60.0 % )");
    ASSERT_EQ(group->childCount(), 1);
    const QTreeWidgetItem* item = group->child(0);
    EXPECT_EQ(item->text(C::colName), "Lake A");
    // Number and unit are right-aligned by padding the number to ten characters: six spaces before
    // 1000, seven before 600, eight before 13.
    EXPECT_EQ(item->text(C::colCapacity), "      1000 ML");
    EXPECT_EQ(item->text(C::colVolume), "       600 ML");
    // 12.5 is shown as 13, a half going up, unlike the stored fill percentage, where a half goes
    // to the even neighbour.
    EXPECT_EQ(item->text(C::colEnergy), "        13 MW");
    EXPECT_EQ(Stored(item, C::colEnergy), "12.5");
    EXPECT_EQ(item->text(C::colYearAgo), "55 %");
    EXPECT_EQ(item->text(C::colLastUpd), "01-Dec");
    EXPECT_EQ(Stored(item, C::colFull), "60");
    EXPECT_EQ(item->text(C::colTrend), "24");
    EXPECT_TRUE(form->List()->isColumnHidden(C::colCompany));
    EXPECT_TRUE(form->List()->isColumnHidden(C::colTrend));
    EXPECT_FALSE(form->List()->isColumnHidden(C::colEnergy));
    EXPECT_EQ(form->List()->header()->height(), 25);
    // The peers have no file: the local copy stays, one error told.
    ASSERT_TRUE(DownloadsEnded());
    EXPECT_EQ(form->List()->topLevelItemCount(), 1);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to download DamLevels.dat"), 1);
    delete form->DockPanel();
}

TEST_F(DamLevelsTest, TheDownloadGroupsByCompanySkipsBadLinesAndAZeroCapacityShowsNoFill)
{
    // "Short" has too few cells and "Halves" a capacity that is no whole number, so both are
    // skipped. An eleventh cell, as on the last line, does no harm. Zed Power's total comes from
    // its two good rows: 1500 + 500 of 5000 ML is 2 GL and 40.0 %.
    Serve("Dam 1,Zed Power,NSW1,4000,1500,0,37.5,40,02-11-2025,0\r\n"
          "Dam 2,Zed Power,NSW1,1000,500,10,50,45,03-11-2025,-1\r\n"
          "Short,Zed Power,NSW1,1000\r\n"
          "Halves,Zed Power,NSW1,1000.5,500,10,50,45,03-11-2025,1\r\n"
          "Empty,Dry Co,SA1,0,0,0,0,0,03-11-2025,1\r\n"
          "\"Quoted, dam\",Alpha,VIC1,200,100,1,50.5,20,31-02-2025,x,extra\r\n");
    TLogCapture log;
    C* form = Live.Open<C>();
    EXPECT_EQ(form->List()->topLevelItemCount(), 0) << "no local copy yet";
    ASSERT_TRUE(DownloadsEnded());
    QTreeWidget* list = form->List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Groups sorted by caption.
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Alpha  ( volume 0 GL, 50.0 % )");
    // With a capacity of 0 there is nothing to divide by, so the caption says "n/a" instead of a
    // percentage.
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Dry Co  ( volume 0 GL, n/a )");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "Zed Power  ( volume 2 GL, 40.0 % )");
    EXPECT_EQ(list->topLevelItem(2)->childCount(), 2);
    // The first row of the file has energy "0".
    EXPECT_TRUE(list->isColumnHidden(C::colEnergy));
    const QTreeWidgetItem* quoted = list->topLevelItem(0)->child(0);
    EXPECT_EQ(quoted->text(C::colName), "Quoted, dam");
    EXPECT_EQ(Stored(quoted, C::colFull), "50") << "a half goes to the even neighbour";
    EXPECT_EQ(quoted->text(C::colTrend), "-1");
    EXPECT_EQ(quoted->text(C::colLastUpd), "31-02-2025") << "shown as stored";
    EXPECT_EQ(log.Count(TLogLevel::Error, "DamLevels - Failed to convert value \"31-02-2025\""), 1);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "DamLevels - Skipped line \"Short,Zed Power,NSW1,1000\""), 1);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "DamLevels - Skipped line \"Halves,"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to download"), 0);
    delete form->DockPanel();
}

TEST_F(DamLevelsTest, NoLocalFileAndAFailedDownloadGiveAnEmptyListAndOneError)
{
    TLogCapture log;
    C* form = Live.Open<C>();
    ASSERT_TRUE(DownloadsEnded());
    EXPECT_EQ(form->List()->topLevelItemCount(), 0);
    EXPECT_EQ(log.Count(TLogLevel::Error, ""), 1);
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to download DamLevels.dat"), 1);
    delete form->DockPanel();
}

TEST_F(DamLevelsTest, ADownloadEndingAfterTheWindowClosedReloadsNothing)
{
    Serve(DamLevelsFile(QDate(2025, 12, 1)));
    C* form = Live.Open<C>();
    // Closed before any events are processed, so the completion runs when the form is gone. From
    // here on only static members of the class may be used.
    delete form->DockPanel();
    ASSERT_TRUE(DownloadsEnded());
    EXPECT_TRUE(QFile::exists(C::LocalFile())) << "the file still arrives";
}

// Needs no fixture: CellText and ItemTexts are static and work on text alone.
TEST(DamLevelsCells, StoredTextsShowWithTheirUnitsOrAsStored)
{
    struct TCase
    {
        int Column;
        const char* Text;
        const char* Shown;
        bool Ok;
    } cases[] = {
        {C::colCapacity, "1000", "      1000 ML", true}, {C::colVolume, "12.6", "        13 ML", true},
        {C::colEnergy, "abc", "abc", false},            {C::colYearAgo, "", "", true},
        {C::colYearAgo, "7.5", "7.5 %", true},          {C::colLastUpd, "1-2-2026", "01-Feb", true},
        {C::colLastUpd, "2026/02/01", "2026/02/01", false}, {C::colName, "Lake", "Lake", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Starts as false, so the cases that expect true pass only if CellText sets it. An empty
        // cell counts as good, an unreadable one comes back unchanged with false.
        bool ok = false;
        EXPECT_EQ(C::CellText(c.Column, QLatin1String(c.Text), &ok), QLatin1String(c.Shown));
        EXPECT_EQ(ok, c.Ok);
    }
    // 61.5 becomes 62 and 50.5 in the test above becomes 50: halves go to the even neighbour. An
    // unreadable percentage only falls back to "0", but an unreadable volume refuses the whole
    // line with an error.
    EXPECT_EQ(C::ItemTexts("a,b,c,1,2,3,61.5,4,01-01-2025,2").Texts.value(9), "62");
    EXPECT_EQ(C::ItemTexts("a,b,c,1,2,3,nope,4,01-01-2025,2").Texts.value(9), "0");
    EXPECT_FALSE(C::ItemTexts("a,b,c,1,x,3,4,4,01-01-2025,2").Error.isEmpty());
}

std::unique_ptr<QWidget> DamLevelsWindow()
{
    // Written before the window opens, so that its rows are there at once, without waiting for a
    // download.
    WriteLocal(DamLevelsFile(QDate(2025, 12, 1)));
    return AsGalleryWindow(GalleryContext().Open<C>());
}
QV_GALLERY_WINDOW("DamLevels", DamLevelsWindow);

} // namespace
} // namespace qv::test
