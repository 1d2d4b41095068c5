// The time machine drawing its answers: comparison series shifted onto the range,
// MWh, aggregation by axis, gaps in bar series, single values as points, the tidy-up
// after the last answer and the "Current Time" line.

#include "TimeMachineTestSupport.h"

#include "RestApiDefs.h"
#include "TimeSeriesDatum.h"
#include "ZuVirtualEnumerable.h"

#include <QComboBox>
#include <QToolButton>

#include <cmath>

namespace qv::test {
namespace {

// A whole day number, which serves both as the day of a TDatePeriod and, compared with an x value,
// as midnight at the start of that day.
std::int32_t Date(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

// Float datums of consecutive periods from First, NaN for a gap.
TDatumEnumerable Floats(TDatePeriod First, const std::vector<double>& Values)
{
    QList<ITimeSeriesDatumPtr> items;
    TDatePeriod p = First;
    for (const double v : Values) {
        items.append(MakeDatum<TFloatTimeSeriesDatum>(v, p));
        // The period advances for a NaN too, so a gap keeps its slot and later values stay at
        // their own times. The step also crosses midnight, which the comparison test relies on.
        p = p + 1;
    }
    return TListEnumerable<ITimeSeriesDatumPtr>::Create(items);
}

// Opens a time machine form on a fake cache and a fixed clock. A test sets the controls, which
// makes the form issue requests, then answers these by index in whatever order it likes and reads
// the drawn series back by title.
class TimeMachineChart : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        FillTimeMachineRegistry();
        Form = Context.Open(QStringLiteral("Chart"));
    }
    void TearDown() override
    {
        TTimeMachineContext::Close(Form);
        ThemeTest::TearDown();
    }
    // The index in the fake cache of the current refresh's request i.
    qsizetype Asked(qsizetype i) const { return Context.Cache->RequestCount() - Form->AvalancheCalls().Count() + i; }
    void Answer(qsizetype i, TDatumEnumerable Data)
    {
        Context.Cache->Answer(Asked(i), std::move(Data));
        // Lets work queued by the answer run, so that the assertions that follow see the drawn
        // chart.
        QCoreApplication::processEvents();
    }
    // Null when no series has that title. Titles carry the unit, so switching from MW to MWh
    // changes the name to look up.
    TChartSeries* Series(const QString& Title) const { return Form->FindSeries(Title); }

    // Declared before Context, so time is already fixed while Context is constructed and stays
    // fixed until it is destroyed.
    TFixedNow Clock{EncodeDateTime(2024, 3, 15, 2, 0, 0, 0)}; // 12:00 in the market
    TTimeMachineContext Context;
    TMarketTimeMachineForm* Form = nullptr;
};

TEST_F(TimeMachineChart, ACompareToSeriesIsShiftedOntoTheRangeAndMWhDividesByTheNativeInterval)
{
    ASSERT_TRUE(Choose(Form->CbInterval, "5 minute"));
    ASSERT_TRUE(Tick(*Form, "Electricity/Queensland/Generation"));
    ASSERT_TRUE(Choose(Form->CbCompareTo, "-7 days"));
    ASSERT_EQ(Form->AvalancheCalls().Count(), 2);
    // Last week's answer, one value before the range's first day once shifted.
    Answer(1, Floats(TDatePeriod::Create(Date(2024, 3, 3), 287, 5), {100, 200, 300}));
    TChartSeries* shifted = Series("QLD1 Generation -7 days MW");
    ASSERT_NE(shifted, nullptr);
    ASSERT_EQ(shifted->Count(), 2) << "the value before the range is dropped";
    EXPECT_DOUBLE_EQ(shifted->XValue(0), Date(2024, 3, 11));
    EXPECT_DOUBLE_EQ(shifted->YValue(0), 200);
    // Now the range's own data, as drawn: at 5 minutes with MW nothing is aggregated.
    const TDatePeriod first = TDatePeriod::Create(Date(2024, 3, 11), 1, 5);
    Answer(0, Floats(first, {120, 60, std::nan("")}));
    TChartSeries* own = Series("QLD1 Generation MW");
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->Count(), 3);
    EXPECT_DOUBLE_EQ(own->YValue(1), 60);
    EXPECT_TRUE(own->IsNull(2));
    EXPECT_FALSE(Form->ProgressShown());

    // MWh: a five-minute power divided by 12, rooftop PV by 2.
    ASSERT_TRUE(Click(Form->BtnMWh));
    // Without the comparison, the two requests are the two ticked variables, in the order they
    // were ticked.
    ASSERT_TRUE(Choose(Form->CbCompareTo, "Clear"));
    ASSERT_TRUE(Tick(*Form, "Electricity/Queensland/Rooftop PV"));
    ASSERT_EQ(Form->AvalancheCalls().Count(), 2);
    Answer(0, Floats(first, {120}));
    // Half-hourly data on a five-minute chart: 120 MW over 30 minutes is 60 MWh, while 120 MW over
    // 5 minutes is 10 MWh. Dividing by the chosen interval would give 10 for both.
    Answer(1, Floats(TDatePeriod::Create(Date(2024, 3, 11), 1, 30), {120}));
    ASSERT_NE(Series("QLD1 Generation MWh"), nullptr);
    EXPECT_DOUBLE_EQ(Series("QLD1 Generation MWh")->YValue(0), 10);
    ASSERT_NE(Series("QLD1 Rooftop PV MWh"), nullptr);
    EXPECT_DOUBLE_EQ(Series("QLD1 Rooftop PV MWh")->YValue(0), 60);
}

TEST_F(TimeMachineChart, ARestAnswerFillsEachSeriesOfItsRequestWithItsColumn)
{
    ASSERT_TRUE(Choose(Form->CbInterval, "5 minute"));
    ASSERT_TRUE(Click(Form->BtnMultiSelect));
    const TRestVariable columns[] = {TRestVariable::trvRaise6SecRRP, TRestVariable::trvLower6SecRRP,
                                     TRestVariable::trvRaiseRegRRP};
    for (const TRestVariable column : columns)
        ASSERT_TRUE(Tick(*Form, "FCAS/Queensland/" + TRestBase::GetVariableName(column)));
    ASSERT_EQ(Form->AvalancheCalls().Count(), 3);
    // The three columns share the first request, which is why answering it alone is enough below.
    ASSERT_EQ(Form->AvalancheCalls()[0].RestChartConfigArray().size(), 3);
    const TDatePeriod first = TDatePeriod::Create(Date(2024, 3, 11), 1, 5);
    QList<ITimeSeriesDatumPtr> items;
    for (int i = 0; i < 2; ++i) {
        TRestElecDispatchPrice record;
        // Gives 1.5 and then 2.5, both exact as floats, so the comparison with a double holds
        // after widening.
        record.RAISE6SECRRP = 1.5f + i;
        record.LOWER6SECRRP = 2.5f;
        record.RAISEREGRRP = std::nanf("");
        items.append(MakeDatum<TTimeSeriesRestGeneric<TRestElecDispatchPrice>>(first + i, record));
    }
    Answer(0, TListEnumerable<ITimeSeriesDatumPtr>::Create(items));
    EXPECT_EQ(Form->SeriesLoaded(), 3) << "one answer, three series";
    const auto series = [&](TRestVariable column) { return Series("QLD1 " + TRestBase::GetVariableName(column)); };
    ASSERT_NE(series(columns[0]), nullptr);
    ASSERT_EQ(series(columns[0])->Count(), 2);
    EXPECT_DOUBLE_EQ(series(columns[0])->YValue(1), 2.5);
    EXPECT_DOUBLE_EQ(series(columns[1])->YValue(0), 2.5);
    EXPECT_TRUE(series(columns[2])->IsNull(0)) << "no value: a null point";
}

// Both variables get the same two values within one day, so the single daily point tells the rules
// apart: (10 + 20) / 2 = 15 for the price, 10 + 20 = 30 for the demand.
TEST_F(TimeMachineChart, DailySumAveragesAPriceAndSumsADemand)
{
    ASSERT_TRUE(Choose(Form->CbInterval, "Daily"));
    ASSERT_TRUE(Choose(Form->CbAggregation, "Sum"));
    ASSERT_TRUE(Tick(*Form, "Electricity/Queensland/Dispatch RRP"));
    ASSERT_TRUE(Tick(*Form, "Electricity/Queensland/Generation"));
    ASSERT_EQ(Form->AvalancheCalls().Count(), 4);
    const TDatePeriod first = TDatePeriod::Create(Date(2024, 3, 12), 1, 5);
    Answer(0, Floats(first, {10, 20}));
    // Generation is request 3 because the price, ticked first, takes the three before it. Requests
    // 1 and 2 stay unanswered: a series is drawn as its own answer arrives.
    Answer(3, Floats(first, {10, 20}));
    ASSERT_NE(Series("QLD1 Dispatch RRP"), nullptr);
    ASSERT_EQ(Series("QLD1 Dispatch RRP")->Count(), 1);
    EXPECT_DOUBLE_EQ(Series("QLD1 Dispatch RRP")->YValue(0), 15) << "right axis: averaged";
    EXPECT_DOUBLE_EQ(Series("QLD1 Generation MW")->YValue(0), 30) << "left axis: summed";
    EXPECT_TRUE(Form->Chart->Axis(TChartAxisId::Left).Visible);
    EXPECT_TRUE(Form->Chart->Axis(TChartAxisId::Right).Visible);
    EXPECT_FALSE(Form->Chart->Axis(TChartAxisId::Right).GridVisible);
}

TEST_F(TimeMachineChart, BarsShowGapsAndTheLastAnswerTidiesTheChartAndDrawsTheCurrentTime)
{
    const TDateTime dispatch = EncodeDateTime(2024, 3, 15, 12, 0, 0, 0);
    // Noon in the market, the same moment as the fixture's clock, and the x at which the line is
    // expected below.
    Context.Snapshot().Updated(dispatch, dispatch);
    ASSERT_TRUE(Click(Form->BtnToday));
    ASSERT_TRUE(Choose(Form->CbInterval, "30 minute"));
    TTreeNode* unit = nullptr;
    for (TTreeNode* node : Form->TreeManager().Nodes())
        if (node->text(0) == "BW01")
            unit = node;
    ASSERT_NE(unit, nullptr);
    // The path comes from the node found by its text, so the test does not depend on where the
    // unit sits in the tree.
    ASSERT_TRUE(Tick(*Form, Form->TreeManager().PathOfNode(unit)));
    ASSERT_TRUE(Click(Form->BtnMultiSelect));
    ASSERT_TRUE(Tick(*Form, "Electricity/Queensland/Dispatch RRP"));
    ASSERT_EQ(Form->AvalancheCalls().Count(), 4);
    EXPECT_FALSE(Series("Current Time")) << "nothing drawn yet";

    // The unit's first hour, with its second half hour missing.
    const TDatePeriod day = TDatePeriod::Create(Date(2024, 3, 15), 1, 5);
    std::vector<double> values(12, 500.0);
    // The missing periods have no datum at all, unlike the NaN datums Floats makes for a gap.
    QList<ITimeSeriesDatumPtr> items;
    for (int i = 0; i < 12; ++i)
        if (i < 6 || i >= 12)
            items.append(MakeDatum<TFloatTimeSeriesDatum>(500.0, day + i));
    Answer(0, TListEnumerable<ITimeSeriesDatumPtr>::Create(items));
    TChartSeries* bars = Series("BW01 MW");
    ASSERT_NE(bars, nullptr);
    ASSERT_TRUE(bars->IsBar());
    ASSERT_EQ(bars->Count(), 48) << "every half hour of the day";
    EXPECT_FALSE(bars->IsNull(0));
    // Six values of 500 in the half hour give 500, not their sum of 3000.
    EXPECT_DOUBLE_EQ(bars->YValue(0), 500);
    EXPECT_TRUE(bars->IsNull(1)) << "a gap, not a joined bar";

    // A single price value, an empty forecast and a failed one: all counted.
    Answer(1, Floats(day, {55}));
    Answer(2, nullptr);
    // Fail goes straight to the cache, so events have to be processed here as Answer does. This is
    // the last outstanding request, and it must count as loaded for the tidy-up to run.
    Context.Cache->Fail(Asked(3), std::make_exception_ptr(Exception(QStringLiteral("no forecast"))));
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->SeriesLoaded(), 4);
    EXPECT_EQ(Series("QLD1 P5 Dispatch RRP"), nullptr) << "an empty series is removed";
    TChartSeries* price = Series("QLD1 Dispatch RRP");
    ASSERT_NE(price, nullptr);
    // One point has no line to draw, so it needs a visible marker.
    EXPECT_TRUE(price->PointerVisible);
    EXPECT_EQ(price->PointerStyle, TPointerStyle::Diamond);
    EXPECT_EQ(price->PointerSize, 5);
    TChartSeries* now = Series("Current Time");
    ASSERT_NE(now, nullptr) << "the range holds the clock";
    EXPECT_TRUE(now->PenDashed);
    ASSERT_EQ(now->Count(), 2);
    EXPECT_TRUE(now->RightAxis) << "the right axis is shown";
    EXPECT_DOUBLE_EQ(now->XValue(0), dispatch);
    // The same x at both points makes the line vertical.
    EXPECT_DOUBLE_EQ(now->XValue(1), dispatch);
    EXPECT_LT(now->YValue(0), now->YValue(1)) << "from the axis' minimum to its maximum";

    // A past day draws no line.
    ASSERT_TRUE(Click(Form->BtnBack));
    // Every request is answered because the line is only drawn after the last answer; with one
    // outstanding, its absence would prove nothing.
    for (qsizetype i = 0; i < Form->AvalancheCalls().Count(); ++i)
        Answer(i, Floats(TDatePeriod::Create(Date(2024, 3, 14), 1, 5), {1, 2}));
    EXPECT_EQ(Series("Current Time"), nullptr);
}

} // namespace
} // namespace qv::test
