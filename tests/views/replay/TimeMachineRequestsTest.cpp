// The time machine's requests and chart series for checked nodes, as tables: titles,
// axes, request kinds and ranges, merged REST requests, compare-to series, bid-stack
// bins, the unit suffix, the chart title and the capacity scale.

#include "TimeMachineTestSupport.h"

#include "Settings.h"

#include <QComboBox>
#include <QToolButton>

namespace qv::test {
namespace {

// Checks tree nodes in a real time machine window and compares what comes out: the chart's titles
// and axes, the calls sent to the fake cache and the capacity lists. The clock stands still at
// noon on a Friday, so the expected dates can be written as constants. Ticks and button clicks set
// up the state, RefreshUI turns it into calls and series, and the checks follow. One form serves a
// whole test and a tick toggles its box, so earlier ticks have to be cleared or undone before the
// next step counts on them.
std::int32_t Day(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

class TimeMachineRequests : public ThemeTest
{
protected:
    // The registry is filled before the form opens, so that the units are there when the tree is
    // first built.
    void SetUp() override
    {
        ThemeTest::SetUp();
        FillTimeMachineRegistry();
        Form = Context.Open(QStringLiteral("Requests"));
    }
    // The form goes first, while Context, which holds its settings, hub and live model, still
    // exists; Context itself is only destroyed with the fixture.
    void TearDown() override
    {
        TTimeMachineContext::Close(Form);
        ThemeTest::TearDown();
    }
    QStringList Titles() const
    {
        QStringList titles;
        for (const TChartSeriesPtr& s : Form->Chart->Series())
            titles << s->Title();
        return titles;
    }
    // Looks a unit up by its DUID wherever the groupings have put it. Only nodes without children
    // count, so a group that happens to have the same text is passed over; null when there is
    // none.
    TTreeNode* Unit(const QString& DUID) const
    {
        for (TTreeNode* node : Form->TreeManager().Nodes())
            if (node->text(0) == DUID && node->childCount() == 0)
                return node;
        return nullptr;
    }
    ::testing::AssertionResult TickUnit(const QString& DUID)
    {
        // Goes through the path, so the tick arrives as a key press and the tree's own constraints
        // apply. It toggles: a second call for the same DUID takes the tick away again.
        TTreeNode* node = Unit(DUID);
        if (!node)
            return ::testing::AssertionFailure() << "no unit " << DUID.toStdString();
        return Tick(*Form, Form->TreeManager().PathOfNode(node));
    }

    // Declared before Context and therefore set before anything in it is built, and released after
    // it is gone.
    TFixedNow Clock{EncodeDateTime(2024, 3, 15, 2, 0, 0, 0)}; // 12:00 in the market
    TTimeMachineContext Context;
    TMarketTimeMachineForm* Form = nullptr;
};

TEST_F(TimeMachineRequests, CheckedLeavesGiveTheirCatalogueSeriesAsATable)
{
    // 11 March 2024 is the Monday of the clock's week, and period 1 is the first 5-minute period
    // of that day.
    const TDatePeriod first = TDatePeriod::Create(Day(2024, 3, 11), 1, 5);
    const TDatePeriod now5 = TDatePeriod::CreateFromDateTime(ZuDateUtils::AESTNow(), 5);
    // Setup runs after the ticks and before the refresh; an empty one is skipped. Titles are in
    // chart order, which need not be the order of Paths: the MWh case ticks Generation first, yet
    // the price's three titles lead. Its count is 3 for the price plus 1 for Generation, and the
    // price titles carry no unit to change.
    const struct
    {
        const char* Name;
        QStringList Paths;
        std::function<void(TMarketTimeMachineForm&)> Setup;
        QStringList Titles;
        int Requests;
        int SeriesCount;
    } cases[] = {
        {"a price: dispatch over the range, P5 and P30 from now",
         {"Electricity/Queensland/Dispatch RRP"},
         {},
         {"QLD1 Dispatch RRP", "QLD1 P5 Dispatch RRP", "QLD1 P30 Dispatch RRP"},
         3,
         3},
        {"a REST demand leaf keeps the catalogue labels",
         {"Electricity/Queensland/Estimated Demand"},
         {},
         {"QLD1 Estimated Demand MW", "QLD1 P5 Est.Demand MW", "QLD1 P30 Est.Demand MW",
          "QLD1 STPASA 50 POE Est.Demand MW"},
         4,
         4},
        {"a plain demand leaf",
         {"Electricity/Queensland/Scheduled Demand"},
         {},
         {"QLD1 Scheduled Demand MW", "QLD1 P5 Sched.Demand MW", "QLD1 P30 Sched.Demand MW",
          "QLD1 STPASA 50 POE Sched.Demand MW"},
         4,
         4},
        {"MWh changes every power title",
         {"Electricity/Queensland/Generation", "Electricity/Queensland/Dispatch RRP"},
         [](auto& f) { ASSERT_TRUE(Click(f.BtnMWh)); },
         {"QLD1 Dispatch RRP", "QLD1 P5 Dispatch RRP", "QLD1 P30 Dispatch RRP", "QLD1 Generation MWh"},
         4,
         4},
        {"gas: VicGas and a hub",
         {"Gas/VicGas/Price", "Gas/STTM - Sydney/Price"},
         {},
         {"VICGas Price", "VICGas Prov Price", "SYD Price", "SYD Prov Price"},
         4,
         4},
        {"compare-to: two more per past entry",
         {"Electricity/Queensland/Dispatch RRP"},
         [](auto& f) {
             // Both entries stay chosen together. Each one repeats only the dispatch series, not
             // the P5 and P30 forecasts, so the count is 3 + 2 = 5.
             ASSERT_TRUE(Choose(f.CbCompareTo, "-7 days"));
             ASSERT_TRUE(Choose(f.CbCompareTo, "-1 day"));
         },
         {"QLD1 Dispatch RRP", "QLD1 Dispatch RRP -7 days", "QLD1 Dispatch RRP -1 day", "QLD1 P5 Dispatch RRP",
          "QLD1 P30 Dispatch RRP"},
         5,
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The form is shared by the cases, and ticking a box left checked by the previous case
        // would clear it.
        Form->TreeManager().CheckAll(false);
        for (const QString& path : c.Paths)
            ASSERT_TRUE(Tick(*Form, path));
        if (c.Setup)
            c.Setup(*Form);
        Form->RefreshUI();
        EXPECT_EQ(Titles(), c.Titles);
        // Here each series has a request of its own, so both counts agree; the FCAS test below
        // shows them differ once requests are merged.
        EXPECT_EQ(Form->AvalancheCalls().Count(), c.Requests);
        EXPECT_EQ(Form->SeriesCount(), c.SeriesCount);
        // Tidy for the next case.
        if (c.Setup) {
            // Both settings are put back whichever of them the case changed, as the next case
            // expects MW titles and no comparison.
            ASSERT_TRUE(Click(Form->BtnMW));
            ASSERT_TRUE(Choose(Form->CbCompareTo, "Clear"));
        }
    }

    // The ranges and axes of a price with a comparison.
    Form->TreeManager().CheckAll(false);
    ASSERT_TRUE(Tick(*Form, "Electricity/Queensland/Dispatch RRP"));
    ASSERT_TRUE(Choose(Form->CbCompareTo, "-7 days"));
    Form->RefreshUI();
    // In order: this week's dispatch prices, the same a week earlier, P5 and P30.
    ASSERT_EQ(Form->AvalancheCalls().Count(), 4);
    const auto& calls = Form->AvalancheCalls();
    EXPECT_EQ(calls[0].FromDatePeriod(), first);
    // The end is the first period of the day after the range, so the week of 11 to 17 March ends
    // at period 1 of the 18th, while the title below names the 17th.
    EXPECT_EQ(calls[0].ToDatePeriod(), TDatePeriod::Create(Day(2024, 3, 18), 1, 5));
    EXPECT_EQ(calls[1].FromDatePeriod(), TDatePeriod::Create(Day(2024, 3, 4), 1, 5)) << "last week";
    // The offset is in days: data from 4 March is moved by 7 to lie over 11 March.
    EXPECT_EQ(calls[1].Offset(), 7) << "drawn a week on";
    EXPECT_EQ(calls[2].FromDatePeriod(), now5) << "a forecast from the current period";
    EXPECT_EQ(calls[3].FromDatePeriod(), now5);
    for (const TChartSeriesPtr& s : Form->Chart->Series())
        EXPECT_TRUE(s->RightAxis) << s->Title().toStdString();
    // A cast to a reference throws when the call is of another kind, so the test fails here
    // instead of reading a wrong object.
    const auto& spec = dynamic_cast<TSingleAvalancheCall&>(calls[2]).Spec();
    EXPECT_EQ(spec.NodeName, "QLD1");
    EXPECT_EQ(spec.FileSource, TSeriesFileSource::P5);
    EXPECT_EQ(Form->Chart->TitleLines(), QStringList({"Queensland Dispatch RRP " + PeriodCaption(Day(2024, 3, 11), Day(2024, 3, 17))}));
}

TEST_F(TimeMachineRequests, TenFcasLeavesOfARegionShareThreeRestRequests)
{
    // The slash at the end of the prefix picks the ten price leaves and leaves out the region node
    // itself.
    for (TTreeNode* node : Form->TreeManager().Nodes())
        if (Form->TreeManager().PathOfNode(node).startsWith("FCAS/Queensland/"))
            Form->TreeManager().CheckNode(node, true, false);
    Form->RefreshUI();
    ASSERT_EQ(Form->AvalancheCalls().Count(), 3);
    // Ten leaves times three sources make 30 series, although only three requests carry them: the
    // leaves of one source are merged into one call with ten chart configurations.
    EXPECT_EQ(Form->SeriesCount(), 30);
    EXPECT_EQ(Form->Chart->SeriesCount(), 30);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_TRUE(Form->AvalancheCalls()[i].IsRestCall());
        EXPECT_EQ(Form->AvalancheCalls()[i].RestChartConfigArray().size(), 10);
    }
    const QStringList titles = [&] {
        QStringList t;
        for (const TChartSeriesPtr& s : Form->Chart->Series())
            t << s->Title();
        return t;
    }();
    EXPECT_TRUE(titles.contains("P5 QLD1 " + TRestBase::GetVariableName(TRestVariable::trvRaise6SecRRP)))
        << titles.join(", ").toStdString();
    // The last request the cache received is the P30 one; its first variable is enough to tell the
    // source.
    EXPECT_EQ(Context.Cache->Request(Context.Cache->RequestCount() - 1).Variables.first().FileSource,
              TSeriesFileSource::RESTElecP30);
}

TEST_F(TimeMachineRequests, BidStacksAndUnitsWithTheirCapacities)
{
    // Bid-stack mode with nothing checked: still one request of thirteen bins.
    Context.Settings->SetElectricityPriceBin(1, -1000);
    // Only the first two limits are set here, as only their titles are checked below.
    Context.Settings->SetElectricityPriceBin(2, 300);
    ASSERT_TRUE(Click(Form->BtnBids));
    Form->TreeManager().CheckAll(false);
    Form->RefreshUI();
    ASSERT_EQ(Form->AvalancheCalls().Count(), 1);
    EXPECT_NE(dynamic_cast<TQV2BidStackAvalancheCall*>(&Form->AvalancheCalls()[0]), nullptr);
    const QStringList bins = Titles();
    // Thirteen is the fixed load plus one bin for each of the twelve price limits; title n shows
    // limit n, and title 0 the fixed load.
    ASSERT_EQ(bins.size(), 13);
    EXPECT_EQ(bins[0], "Fixed load MW");
    EXPECT_EQ(bins[1].toStdString(), "≤ -$1000");
    EXPECT_EQ(bins[2].toStdString(), "≤ $300");
    EXPECT_EQ(Form->SeriesCount(), 1) << "the other twelve are counted when the answer comes";

    // Generation: one unit titles the chart with its capacity; bars, capacity scale.
    ASSERT_TRUE(Click(Form->BtnGen));
    // The box is still clear, as CheckAll above emptied the tree, so this tick sets it.
    ASSERT_TRUE(TickUnit("BW01"));
    Form->RefreshUI();
    ASSERT_EQ(Form->AvalancheCalls().Count(), 1);
    EXPECT_EQ(Titles(), QStringList({"BW01 MW"}));
    EXPECT_TRUE(Form->Chart->SeriesAt(0).IsBar());
    TTreeNode* bw01 = Unit("BW01");
    EXPECT_EQ(Form->Chart->TitleLines(),
              QStringList({bw01->parent()->text(0) + " BW01 Total Capacity: 660MW"}));
    // The capacity lists are keyed by DUID. A plain generator only appears in the upper one.
    EXPECT_EQ(Form->MaxCapList().value("BW01"), 660);
    EXPECT_TRUE(Form->MinCapList().isEmpty()) << QStringList(Form->MinCapList().keys()).join(",").toStdString();
    EXPECT_TRUE(Form->LeftAxisAllGenerators());

    // A load counts no capacity: the title shows the period.
    ASSERT_TRUE(TickUnit("BW01"));
    ASSERT_TRUE(TickUnit("PUMP1"));
    Form->RefreshUI();
    EXPECT_FALSE(Form->Chart->TitleLines().first().contains("Total Capacity")) << Form->Chart->TitleLines().first().toStdString();
    // A battery is on both sides; with a price beside it the left axis is not units only.
    ASSERT_TRUE(TickUnit("PUMP1"));
    // Without multiple selection the tick on ER01 would clear BATT1, and only one capacity would
    // be left to add up.
    ASSERT_TRUE(Click(Form->BtnMultiSelect));
    ASSERT_TRUE(TickUnit("BATT1"));
    ASSERT_TRUE(TickUnit("ER01"));
    Form->RefreshUI();
    EXPECT_EQ(Form->MinCapList().value("BATT1"), 150) << CheckedPaths(*Form).join(",").toStdString() << " / " << QStringList(Form->MaxCapList().keys()).join(",").toStdString();
    // Both units are in the upper list, 150 for BATT1 and 720 for ER01, which gives the 870MW of
    // the title. With two units no name stands before the total.
    EXPECT_EQ(Form->MaxCapList().size(), 2);
    EXPECT_TRUE(Form->Chart->TitleLines().first().startsWith("Total Capacity: 870MW"));
    // A region's Generation leaf is not a unit, so this one leaf beside the two units is enough to
    // turn the answer to false.
    ASSERT_TRUE(Tick(*Form, "Electricity/Queensland/Generation"));
    Form->RefreshUI();
    EXPECT_FALSE(Form->LeftAxisAllGenerators());
}

} // namespace
} // namespace qv::test
