// The live chart over a data manager whose fake live-download threads pass over a
// generated market morning: what the chart and its table show is what the data manager
// holds after a pass, against the generated prices, and a later pass moves it on.

#include "LiveMarket.h"

#include "DataManagerTestSupport.h"
#include "GeneratedMarketDay.h"
#include "LiveTestSupport.h"
#include "LogCapture.h"
#include "RecordingMainWindow.h"
#include "ThreadDispatch.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace qv::test {
namespace {

using replay::GeneratedDay;
using replay::GeneratedDispatchPrice;

const TDateTime Day = EncodeDate(2024, 3, 5);
// The morning the threads have passed over: the files of the intervals to 02:00.
const TDateTime FirstDispatch = Day + 2.0 / 24;
constexpr int QLD = 1; // the generated day's regions in the operator's order

class LiveMarketOverDataTest : public DataManagerFixture
{
protected:
    void SetUp() override
    {
        DataManagerFixture::SetUp();
        PrepareWindowSettings(*Settings);
        Deliver(FirstDispatch);
        SetMarketNow(FirstDispatch + 2 * Minute);
        Dm = MakeConnected();
        // The first tick of the day starts the run-mode walk: a thread per mode, each
        // passing once over the folder.
        Dm->RefreshMarketData();
        ASSERT_TRUE(ProcessEventsUntil([&] { return Threads.Count() == 4 && Threads.Made[3].Thread->PassesDone >= 1; }))
            << "the run-mode walk did not reach Running";
        ASSERT_EQ(RunMode.load(), TRunMode::Running);
        ASSERT_NEAR(Dm->Current().DispatchTime, FirstDispatch, TTimeValueList::MatchTolerance);
    }
    void TearDown() override
    {
        Dm.reset();
        DataManagerFixture::TearDown();
    }

    // The generated day's files that have arrived by the interval ending at `to` (and
    // after `from`), written into the live folder as the download would leave them.
    void Deliver(TDateTime to, TDateTime from = 0)
    {
        for (const auto& [at, files] : GeneratedDay(Day)) {
            if (at <= from + Minute || at > to + Minute)
                continue;
            for (const replay::TArrival& f : files)
                WriteTestFile(LiveFolder, f.Name, f.Bytes);
        }
    }

    // One more pass of the running thread (as the price bar's refresh asks for one).
    void Pass()
    {
        TFakeLiveDownloadThread& thread = *Threads.Made.back().Thread;
        const int before = thread.PassesDone;
        Dm->Refresh();
        ASSERT_TRUE(ProcessEventsUntil([&] { return thread.PassesDone > before; })) << "no pass ran";
    }

    TLiveMarketForm* Open(const QStringList& definitions)
    {
        auto* form = TFeatureForm::Execute<TLiveMarketForm>(Settings, &MainWindow, nullptr,
                                                            TDashboardCreateMode::dcmNew, Hub, Dm.get(),
                                                            std::make_unique<TLiveMarketFormData>(QStringLiteral("Prices")));
        // As the window's own lists add them: the data manager fills a new series and
        // then runs the update.
        for (const QString& d : definitions) {
            const int before = Updates;
            form->AddSeries(d, [this] { ++Updates; });
            EXPECT_EQ(Updates, before + 1) << d.toStdString();
        }
        form->RefreshDisplay();
        return form;
    }

    // Each charted series holds exactly the data manager's values of its definition.
    static void ExpectChartedAsHeld(const TLiveMarketForm& form)
    {
        for (const TSeriesDefinition* d : form.GetOrderedSeries()) {
            const TTimeseries& held = *d->TimeSeries();
            SCOPED_TRACE(held.Name().toStdString());
            const TChartSeries* charted = form.FindSeries(held.Name());
            ASSERT_NE(charted, nullptr);
            std::lock_guard lock(held);
            ASSERT_EQ(charted->Count(), held.Values().Count());
            ASSERT_GT(charted->Count(), 0) << "the data manager loaded nothing";
            int i = 0;
            for (const auto& value : held.Values()) {
                EXPECT_EQ(charted->XValue(i), value->TimeEnding()) << i;
                EXPECT_EQ(charted->YValue(i), value->Value()) << i;
                ++i;
            }
        }
    }

    // The value a series holds for the interval ending at t.
    static double ValueAt(const TTimeseries& s, TDateTime t)
    {
        std::lock_guard lock(s);
        return s.Values().Value(t);
    }

    std::unique_ptr<TDataManager> Dm;
    TRecordingMainWindow MainWindow;
    int Updates = 0;
};

// Dispatch history alone draws no "Current Time" line; with the half-hour pre-dispatch,
// or the dispatch with its forecasts, it stands at the data manager's dispatch time.
TEST_F(LiveMarketOverDataTest, TheChartShowsWhatThePassLoadedWithTheCurrentTimeLineBySource)
{
    struct Case
    {
        QStringList Definitions;
        bool Line;
    };
    for (const Case& c : {Case{{"Live DS,Price (RRP),QLD"}, false},
                          Case{{"Live DS,Price (RRP),QLD", "Live P30,Price (RRP),QLD"}, true},
                          Case{{"Live Dispatch,Price (RRP),QLD"}, true}}) {
        SCOPED_TRACE(c.Definitions.join(u'|').toStdString());
        TLiveMarketForm* form = Open(c.Definitions);
        ASSERT_EQ(form->GetOrderedSeries().size(), static_cast<std::size_t>(c.Definitions.size()));
        ExpectChartedAsHeld(*form);
        const TTimeseries& first = *form->GetOrderedSeries().front()->TimeSeries();
        for (const TDateTime t : {Day + 5 * Minute, Day + 60 * Minute, FirstDispatch})
            EXPECT_NEAR(ValueAt(first, t), GeneratedDispatchPrice(t, QLD), 0.01) << FormatDateTime(u"hh:nn", t).toStdString();
        const TChartSeries* now = form->FindSeries(QStringLiteral("Current Time"));
        EXPECT_EQ(now != nullptr, c.Line);
        if (now) {
            EXPECT_EQ(now->XValue(0), Dm->Current().DispatchTime);
            EXPECT_EQ(now->XValue(1), Dm->Current().DispatchTime);
        }
        if (c.Definitions.size() == 2) {
            // The half-hour run's forecast reaches past the dispatch.
            const TTimeseries& p30 = *form->GetOrderedSeries().back()->TimeSeries();
            EXPECT_FALSE(std::isnan(ValueAt(p30, FirstDispatch + 60 * Minute)));
        }
        delete form->DockPanel();
    }
}

// A later pass: the chart refreshed by the GUI update shows the new interval, the line
// moves with the dispatch, and the table's rows take their states from the data
// manager's dispatch and five-minute pre-dispatch ends.
TEST_F(LiveMarketOverDataTest, ALaterPassMovesTheChartAndTheTableRowsOn)
{
    const QString price = QStringLiteral("Live Dispatch,Price (RRP),QLD");
    const QString demand = QStringLiteral("Live DS,Scheduled Demand,QLD");
    TLiveMarketForm* form = Open({price, demand});
    ExpectChartedAsHeld(*form);
    const TDateTime next = FirstDispatch + 5 * Minute;
    const TTimeseries& prices = *form->Definitions().Find(price)->TimeSeries();
    const double forecast = ValueAt(prices, next);
    EXPECT_FALSE(std::isnan(forecast)) << "the five-minute run forecasts the next interval";

    Deliver(next, FirstDispatch);
    Pass();
    ASSERT_NEAR(Dm->Current().DispatchTime, next, TTimeValueList::MatchTolerance);
    form->RefreshDisplay();
    ExpectChartedAsHeld(*form);
    EXPECT_NEAR(ValueAt(prices, next), GeneratedDispatchPrice(next, QLD), 0.01) << "the dispatch replaces the forecast";
    EXPECT_EQ(form->FindSeries(QStringLiteral("Current Time"))->XValue(0), Dm->Current().DispatchTime);

    form->ShowTable();
    const TDisplayTableModel& table = form->TableModel();
    ASSERT_EQ(table.columnCount(), 3);
    const TDateTime pd5End = Dm->Current().PreDisp5minEndTime;
    EXPECT_NEAR(pd5End, next + 60 * Minute, TTimeValueList::MatchTolerance);
    int counts[3] = {0, 0, 0};
    for (int r = 0; r < table.rowCount(); ++r) {
        const QString caption = table.Cell(r, 0);
        SCOPED_TRACE(caption.toStdString());
        const TDateTime t = Day + (caption.mid(10, 2).toInt() * 60 + caption.mid(13, 2).toInt()) * Minute +
                            (caption.startsWith(u"6/03/2024") ? 1 : 0);
        const auto state = form->RowStateOf(r);
        ++counts[state];
        EXPECT_EQ(state, t > pd5End + Minute / 2 ? TLiveMarketForm::rsBeyond
                         : t > next + Minute / 2 ? TLiveMarketForm::rsPreDispatch5
                                                 : TLiveMarketForm::rsHistory);
        // Demand is dispatch history alone: its cells after the dispatch are empty.
        EXPECT_EQ(table.Cell(r, 2).isEmpty(), state != TLiveMarketForm::rsHistory);
    }
    EXPECT_EQ(counts[TLiveMarketForm::rsHistory], 25) << "00:05 to 02:05";
    EXPECT_EQ(counts[TLiveMarketForm::rsPreDispatch5], 12);
    EXPECT_GT(counts[TLiveMarketForm::rsBeyond], 0) << "the half-hour run's periods beyond";
    delete form->DockPanel();
}

// Quick mode lists the data manager's regions; two variables and three regions make
// six of its series, in order, each holding the pass's dispatch values.
TEST_F(LiveMarketOverDataTest, QuickModeMakesTheDataManagersSeriesInOrder)
{
    TLiveMarketForm* form = Open({});
    form->ShowPanel(true);
    ASSERT_TRUE(Click(form->ChkQuick));
    for (const char* variable : {"Price (RRP)", "Scheduled Demand"}) {
        QListWidgetItem* item = form->LbxVariable->findItems(QLatin1String(variable), Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << variable;
        item->setSelected(true);
    }
    for (const char* region : {"QLD", "NSW", "VIC"}) {
        QListWidgetItem* item = form->LbxMarketID->findItems(QLatin1String(region), Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << region;
        item->setSelected(true);
    }
    form->LbxMarketIDClick();
    QStringList made;
    for (const TSeriesDefinition* d : form->GetOrderedSeries()) {
        made << d->TimeSeries()->MarketID() + u' ' + d->TimeSeries()->ColumnName();
        EXPECT_NE(Dm->SeriesList().Find(*d->TimeSeries()), nullptr) << "a series of the data manager's list";
        EXPECT_FALSE(std::isnan(ValueAt(*d->TimeSeries(), FirstDispatch))) << made.back().toStdString();
    }
    EXPECT_EQ(made, QStringList({"QLD1 RRP", "NSW1 RRP", "VIC1 RRP", "QLD1 TOTALDEMAND", "NSW1 TOTALDEMAND",
                                 "VIC1 TOTALDEMAND"}));
    EXPECT_NEAR(ValueAt(*form->GetOrderedSeries()[1]->TimeSeries(), FirstDispatch),
                GeneratedDispatchPrice(FirstDispatch, 0), 0.01)
        << "NSW's price";
    ExpectChartedAsHeld(*form);
    delete form->DockPanel();
}

// A saved section read over the data manager: the definitions it knows are charted from
// its series, a definition it does not know adds nothing and is logged.
TEST_F(LiveMarketOverDataTest, ASavedSectionIsChartedFromTheDataManagersSeries)
{
    TLogCapture log;
    TLiveMarketForm* form = Open({});
    form->LoadSettings({QStringLiteral("Live Dispatch,Price (RRP),SA"), QStringLiteral("Live Dispatch,No Such,SA"),
                        QStringLiteral("Live DS,Target Flow,V-SA"), QStringLiteral("Option,LineWidth,3")});
    ASSERT_EQ(form->GetOrderedSeries().size(), 2u);
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("Failed to add live chart series for definition: ")), 1);
    EXPECT_EQ(form->LineWidth(), 3);
    ExpectChartedAsHeld(*form);
    EXPECT_NEAR(ValueAt(*form->GetOrderedSeries()[0]->TimeSeries(), FirstDispatch),
                GeneratedDispatchPrice(FirstDispatch, 2), 0.01);
    delete form->DockPanel();
}

} // namespace
} // namespace qv::test
