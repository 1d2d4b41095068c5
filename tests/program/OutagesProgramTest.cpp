// The unit outages window in the running program: chosen from the "Live
// Reports" menu, it fetches yesterday's day file from the peers with the
// program's own qv2 downloader and lists the model's units that offered nothing
// at the day's end (its forced outages, its solar farms since sunset); sorted
// by duration and closed, the fetched day stays in the qv2 folder for the next
// start.
#include "ProgramHarness.h"

#include "QV2Downloader.h"
#include "Session.h"
#include "Settings.h"
#include "ZuDateUtils.h"
#include "ZuQuorvaneFile.h"
#include "views/live/Outages.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QTreeWidget>

#include <cmath>

namespace qv::test {
namespace {

using OutagesProgramTest = ProgramHarness;

// The hours of a "Duration" cell ("10.25 hours").
double OutageHours(const QTreeWidgetItem& row) { return row.text(1).section(u' ', 0, 0).toDouble(); }

TEST_F(OutagesProgramTest, YesterdaysDayIsFetchedFromThePeersListedSortedAndKept)
{
    TProgramStart start;
    start.TimeoutMs = 150000;
    // The market units from the peers' "Market.zip", the model's fleet whose day
    // is served.
    start.EssentialFiles = false;
    // Yesterday's day is out at 05:15 market time: before then the market clock
    // is set back to 23:00 of the day before, where the day before yesterday is
    // out.
    const double previousOffset = ZuDateUtils::TimeOffset();
    const TDateTime market = ZuDateUtils::AESTNow();
    if (!TQV2Downloader::IsDayComplete(TOutagesForm::FinalBidDate()))
        start.Options[QStringLiteral("TimeOffsetHours")] =
            QString::number((market - std::floor(market)) * 24 + 1, 'f', 4);
    TIntDate day = 0;
    QString folder;
    int listed = 0;
    Run(start, [&](TPriceBarForm& bar) {
        // After the start-up's downloads, so that none outlives the exit.
        ASSERT_TRUE(WaitUntil([&] { return bar.Restored(); }, 60000)) << "no first data pass";
        ASSERT_FALSE(Session::GetMarketData()->IsEmpty()) << "the units file";
        day = TOutagesForm::FinalBidDate();
        ASSERT_TRUE(TQV2Downloader::IsDayComplete(day));
        folder = Session::GetSettings()->GetDataFolderPath(TDataFolder::fdTimeseries);
        auto* form = ChooseFromBarMenu<TOutagesForm>(bar, QStringLiteral("actReports"), QStringLiteral("Unit Outages"));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Outages"));
        ASSERT_TRUE(WaitForTask(form->Task(), 60000));
        QTreeWidget* list = form->List();
        listed = list->topLevelItemCount();
        ASSERT_GT(listed, 0) << "solar farms offer nothing at 04:00";
        EXPECT_LT(listed, Session::GetMarketData()->MarketUnits()->Count()) << "units that offered are not listed";
        // The user sorts by duration, the longest first.
        emit list->header()->sectionClicked(1);
        emit list->header()->sectionClicked(1);
        for (int r = 0; r < listed; ++r) {
            const QTreeWidgetItem& row = *list->topLevelItem(r);
            EXPECT_GT(OutageHours(row), 0) << row.text(0).toStdString();
            EXPECT_LE(OutageHours(row), 24) << row.text(0).toStdString();
            EXPECT_TRUE(row.text(2).endsWith(u" MW")) << row.text(2).toStdString();
            if (r > 0)
                EXPECT_GE(OutageHours(*list->topLevelItem(r - 1)), OutageHours(row));
        }
        EXPECT_FALSE(Grab(*form, QStringLiteral("program-outages")).isNull());
        delete form->DockPanel();
    });
    ZuDateUtils::SetTimeOffset(previousOffset);
    ASSERT_TRUE(Driven());
    EXPECT_EQ(LogLinesWith(QStringLiteral("Failed to download")), QStringList());
    EXPECT_FALSE(LogLinesWith(QStringLiteral("Downloading qv2 file ") +
                              QFileInfo(TQuorvaneFile::FileName(folder, day)).fileName())
                     .isEmpty());
    // The day stays for the next start, whole.
    const auto kept = TQuorvaneFile::CreateFromFile(folder, day, std::make_shared<TMarketData>());
    ASSERT_TRUE(kept);
    EXPECT_GE(kept->GetUnitIndexes().size(), listed);
}

} // namespace
} // namespace qv::test
