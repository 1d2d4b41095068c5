// Trading-period, daily and quarter-to-date prices on synthetic days with hand-computed
// expectations.
#include "DataManagerPricesTestSupport.h"

#include "DateTimeCore.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "QuorvaneExceptions.h"
#include "ZuMarketDateTime.h"

#include <QRegularExpression>

#include <cmath>
#include <functional>

using namespace qv;
using namespace qv::test;

namespace prices_test {

using A = TDataManagerPricesTestAccess;

// Values every five minutes ending after from up to to, by a function of the time.
void FillEvery5(TTimeseries& s, TDateTime from, TDateTime to, const std::function<double(TDateTime)>& value,
                int stepMinutes = 5)
{
    // Each time is computed from k, not by adding up steps, so rounding does not build up over a
    // day. The first value lies one step after from: 00:00 to 12:00 gives 00:05 to 12:00, 144
    // values, and equal ends give none.
    for (int k = 1;; ++k) {
        const TDateTime t = from + k * stepMinutes / 1440.0;
        // The slack of 0.0001 days, about 8.6 seconds, keeps the value at the end time itself
        // despite rounding.
        if (t > to + 0.0001)
            break;
        const double v = value(t);
        // A NaN from the function leaves the time out of the series, which makes a gap rather than
        // a stored NaN.
        if (!std::isnan(v))
            s.Values().Add(t, v, true);
    }
}

// "countPK=N countOP=M" of the last matching line.
std::pair<int, int> CountsOf(const std::vector<TLogMessage>& lines, const QString& part)
{
    // -1 tells "no such line" from a line that counts zero, so an expectation fails when nothing
    // was logged.
    std::pair<int, int> out{-1, -1};
    static const QRegularExpression re(QStringLiteral("countPK=(\\d+) countOP=(\\d+)"));
    for (const TLogMessage& line : lines) {
        if (!line.FMsg.contains(part))
            continue;
        const auto m = re.match(line.FMsg);
        if (m.hasMatch())
            out = {m.captured(1).toInt(), m.captured(2).toInt()};
    }
    return out;
}

} // namespace prices_test

using namespace prices_test;

// Works on a single day, mostly through NSW1. DispatchTime divides the day into dispatched prices
// and forecasts, and PreDisp5minEndTime divides the forecasts into five-minute and thirty-minute
// ones; a test sets what it needs of them and calls the calculations directly.
class DataManagerPricesTest : public DataManagerPricesFixture
{
protected:
    void SetUp() override
    {
        DataManagerPricesFixture::SetUp();
        Day = EncodeDate(2024, 3, 5); // a Tuesday, five-minute periods
        // The fixture's day lies after this transition, so it has 288 periods; a date before it
        // has 48.
        SetTransitionDate(EncodeDate(2021, 10, 1));
        SetToday(At(Day, 12, 7));
    }
    TRegionData& Nsw() { return *DM->Current().Regions().ObjectOf(QStringLiteral("NSW1")); }
    TTimeseries& NswPrices() { return *Nsw().PriceSeries; }
    void SetDispatch(TDateTime t) { DM->Current().DispatchTime = t; }

    TDateTime Day = 0;
};

// The trading period is the half hour that holds the interval after the dispatch time, named by
// its end: after 12:25 comes 12:30, still in "12:30", but after 12:30 comes 12:35, in "13:00". The
// day's last one ends at "00:00".
TEST_F(DataManagerPricesTest, TradingPeriodOfTheDispatchTime)
{
    struct TCase
    {
        int H, M;
        const char* Expected;
    };
    for (const TCase c : {TCase{0, 0, "00:30"}, TCase{12, 5, "12:30"}, TCase{12, 25, "12:30"},
                          TCase{12, 30, "13:00"}, TCase{23, 55, "00:00"}}) {
        SCOPED_TRACE(c.Expected);
        // Seconds of the dispatch time play no part.
        SetDispatch(At(Day, c.H, c.M) + 20.0 / 86400);
        // Cleared before each calculation, so that each one has to set the period itself.
        DM->Current().TradingPeriod.clear();
        A::TradingPeriodPrices(*DM);
        EXPECT_EQ(DM->Current().TradingPeriod, QLatin1String(c.Expected));
        DM->Current().TradingPeriod.clear();
        A::FlatPeakOffPeak(*DM);
        EXPECT_EQ(DM->Current().TradingPeriod, QLatin1String(c.Expected));
    }
}

// PreDispatchPrice is the price at the period's end, 12:30; ForecastPrice is the mean of the
// prices the half hour has. With 12:05, 12:15 and 12:25 missing that is (20 + 40 + 60) / 3 = 40.
// Without the 12:30 price both are NaN, although five others are there.
TEST_F(DataManagerPricesTest, ForecastPriceIsTheMeanOfThePeriodsPrices)
{
    // The trading period ending 12:30: intervals 12:05 ... 12:30 (prices 10, 20, ... 60).
    struct TCase
    {
        const char* Name;
        std::vector<int> Missing; // minutes after 12:00
        double PreDispatch, Forecast;
    };
    const TCase cases[] = {
        {"all six", {}, 60, (10 + 20 + 30 + 40 + 50 + 60) / 6.0},
        {"three missing", {5, 15, 25}, 60, (20 + 40 + 60) / 3.0},
        {"none at the period end", {30}, NaN, NaN},
    };
    SetDispatch(At(Day, 12, 10));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        NswPrices().ClearValues();
        for (int m = 5; m <= 30; m += 5)
            if (std::find(c.Missing.begin(), c.Missing.end(), m) == c.Missing.end())
                NswPrices().Values().Add(At(Day, 12, m), m * 2, true);
        A::TradingPeriodPrices(*DM);
        if (std::isnan(c.PreDispatch)) {
            EXPECT_TRUE(std::isnan(Nsw().PreDispatchPrice));
            EXPECT_TRUE(std::isnan(Nsw().ForecastPrice));
        } else {
            EXPECT_DOUBLE_EQ(Nsw().PreDispatchPrice, c.PreDispatch);
            EXPECT_DOUBLE_EQ(Nsw().ForecastPrice, c.Forecast);
        }
    }
}

// Values up to the five-minute run's end count for one interval, later half-hourly ones for six:
// 144 + 12 + 22 x 6 = 288. The sums give 142 for the peak, 83.33 off-peak and 120 for the day.
TEST_F(DataManagerPricesTest, CompleteDayCounts288WithoutALogLine)
{
    // Dispatch 50 to 12:00, five-minute forecast 80 to 13:00, thirty-minute 200 to midnight.
    SetDispatch(At(Day, 12, 0));
    DM->Current().PreDisp5minEndTime = At(Day, 13, 0);
    FillEvery5(NswPrices(), Day, At(Day, 12, 0), [](TDateTime) { return 50; });
    FillEvery5(NswPrices(), At(Day, 12, 0), At(Day, 13, 0), [](TDateTime) { return 80; });
    // With a step of 30 the first value is at 13:30 and the last at midnight, 22 in all; 18 of
    // them end by 22:00 and so are peak.
    FillEvery5(NswPrices(), At(Day, 13, 0), Day + 1, [](TDateTime) { return 200; }, 30);

    MarkLog();
    A::FlatPeakOffPeak(*DM);
    EXPECT_EQ(Logged(TLogLevel::Info, QStringLiteral("NSW1")), 0);
    // Peak: 60 dispatch, 12 five-minute, 18 half hours x 6; off-peak: 84 dispatch, 4 x 6.
    EXPECT_DOUBLE_EQ(Nsw().PeakPrice, (60 * 50 + 12 * 80 + 108 * 200) / 180.0);
    EXPECT_DOUBLE_EQ(Nsw().OffPeakPrice, (84 * 50 + 24 * 200) / 108.0);
    EXPECT_DOUBLE_EQ(Nsw().FlatPrice, (60 * 50 + 12 * 80 + 108 * 200 + 84 * 50 + 24 * 200) / 288.0);
    EXPECT_EQ(Nsw().MissingValues(), 0);
    // A region without prices has none.
    EXPECT_TRUE(std::isnan(DM->Current().Regions().ObjectOf(QStringLiteral("VIC1"))->FlatPrice));
}

// A forecast after the five-minute run's end stands for the intervals since the value before it,
// at most six: 13:05 counts once, 13:30 six times, and 13:35 still six, not seven.
TEST_F(DataManagerPricesTest, WeightsOfForecastValuesAroundTheFiveMinuteRunsEnd)
{
    // Dispatch to 12:00 and the five-minute run to 13:00: 180 counted (peak 72, off-peak 84).
    struct TCase
    {
        const char* Name;
        double P5End;       // 0: no five-minute run loaded
        int ExtraMinutes;   // one more value this long after 13:00 (0: none)
        int PeakCount, OffPeakCount;
    };
    const TCase cases[] = {
        {"5 minutes after", At(Day, 13, 0), 5, 72 + 1, 84},
        {"30 minutes after", At(Day, 13, 0), 30, 72 + 6, 84},
        {"35 minutes after", At(Day, 13, 0), 35, 72 + 6, 84},
    };
    SetDispatch(At(Day, 12, 0));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        NswPrices().ClearValues();
        DM->Current().PreDisp5minEndTime = c.P5End;
        FillEvery5(NswPrices(), Day, At(Day, 13, 0), [](TDateTime) { return 100; });
        if (c.ExtraMinutes > 0)
            NswPrices().Values().Add(At(Day, 13, c.ExtraMinutes), 100, true);
        MarkLog();
        A::FlatPeakOffPeak(*DM);
        // The day is incomplete on purpose: the weights are read from the counts in the line
        // logged about missing values.
        EXPECT_EQ(CountsOf(LoggedLines(), QStringLiteral("Region NSW1 is missing dispatch and/or predispatch values")),
                  std::make_pair(c.PeakCount, c.OffPeakCount));
    }
}

// The flat price comes to 120 in the normal case, 125 where no five-minute forecast is left to
// use, and about 123.96 with the dispatch time at 12:10. If the first half-hour value counted for
// six there, intervals already dispatched would count twice.
TEST_F(DataManagerPricesTest, DayEstimateCountsEachPriceOnce)
{
    // Dispatch 50 every five minutes to the dispatch time; a five-minute run's 80 after it
    // when one is loaded; the thirty-minute run's 200 every half hour to midnight after
    // what the five-minute run covers.
    struct TCase
    {
        const char* Name;
        int DispatchH, DispatchM;
        double P5End; // 0: no five-minute run loaded
        double Flat;
    };
    const TCase cases[] = {
        {"normal", 12, 0, At(Day, 13, 0), (144 * 50 + 12 * 80 + 132 * 200) / 288.0},
        // The run ended before the dispatch time: nothing of it is left to count.
        {"stale five-minute run", 12, 0, At(Day, 11, 0), (144 * 50 + 144 * 200) / 288.0},
        {"no five-minute run", 12, 0, 0, (144 * 50 + 144 * 200) / 288.0},
        // The first half hour after the dispatch time stands for the four intervals left of it.
        {"stale, dispatch inside a half hour", 12, 10, At(Day, 11, 0), (146 * 50 + 142 * 200) / 288.0},
        {"five-minute run from yesterday", 12, 0, At(Day - 1, 23, 55), (144 * 50 + 144 * 200) / 288.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDateTime dispatch = At(Day, c.DispatchH, c.DispatchM);
        SetDispatch(dispatch);
        DM->Current().PreDisp5minEndTime = c.P5End;
        NswPrices().ClearValues();
        FillEvery5(NswPrices(), Day, dispatch, [](TDateTime) { return 50; });
        // A run that ended before the dispatch time, or none, gives p5To = dispatch; the next fill
        // then adds nothing and the 200s start right after the dispatch time.
        const TDateTime p5To = std::max(c.P5End, dispatch);
        FillEvery5(NswPrices(), dispatch, p5To, [](TDateTime) { return 80; });
        // The 200s keep to the half-hour grid whatever the dispatch time. At 12:10 the first is
        // 12:30, for 12:15 to 12:30, so 4 + 23 x 6 = 142 intervals are at 200.
        for (TDateTime t = At(Day, 0, 30); t < Day + 1 + 1e-6; t += 1.0 / 48) {
            // The time p5To itself already has a price, so a half hour ending there is left out;
            // the slack keeps rounding from letting it in.
            if (t > p5To + 1e-6)
                NswPrices().Values().Add(t, 200, true);
        }
        MarkLog();
        A::FlatPeakOffPeak(*DM);
        EXPECT_DOUBLE_EQ(Nsw().FlatPrice, c.Flat);
        EXPECT_EQ(Nsw().MissingValues(), 0);
        // The day's 288 intervals counted once each: no line about missing values.
        EXPECT_EQ(Logged(TLogLevel::Info, QStringLiteral("Region NSW1 is missing dispatch and/or predispatch")), 0);
    }
}

// The cap excess is what a period's price has above 300, so 350 adds 50 and 300 adds nothing. The
// hour's twelve prices make two periods on a half-hourly day (excess 50) and twelve on a
// five-minute day (excess 300); divided by today's periods both give 25.
TEST_F(DataManagerPricesTest, TradingPeriodPricesAgainstTheCap)
{
    // Half hour ending 00:30 at 350, the next at 300; the bases cover 100 periods.
    struct TCase
    {
        const char* Name;
        TDateTime Date;
        double EntirePeriod; // cap excess / 100
        double CapAverage;   // cap excess / periods of today
    };
    const TCase cases[] = {
        // Half-hour periods: each trading period's mean is one period.
        {"half-hourly day", EncodeDate(2021, 3, 2), 50 / 100.0, 50 / 2.0},
        // Five-minute periods: each price is its own period.
        {"five-minute day", EncodeDate(2024, 3, 5), 6 * 50 / 100.0, 6 * 50 / 12.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetToday(At(c.Date, 1, 2));
        SetDispatch(At(c.Date, 1, 0));
        NswPrices().ClearValues();
        FillEvery5(NswPrices(), c.Date, At(c.Date, 1, 0), [&](TDateTime t) { return t <= At(c.Date, 0, 30) + 1e-6 ? 350 : 300; });
        TPeriodAverages& q = Nsw().QuarterAverages();
        // A fresh aggregate has no history in it, so the averages rest on today's hour alone; the
        // 100 periods are the divisor of the entire-period average.
        q = TPeriodAverages{};
        q.TotalPeriodCount = 100;
        A::TradingPeriodPrices(*DM);
        EXPECT_DOUBLE_EQ(q.CapPriceAverageEntirePeriod, c.EntirePeriod);
        EXPECT_DOUBLE_EQ(q.CapPriceAverage, c.CapAverage);
        // Six prices of 350 and six of 300 average 325, whichever way the day is cut into periods.
        EXPECT_DOUBLE_EQ(q.FlatPriceAverage, 325);
        // Off-peak only: the peak average has no divisor.
        EXPECT_DOUBLE_EQ(q.OffPeakPriceAverage, 325);
        EXPECT_DOUBLE_EQ(q.PeakPriceAverage, 0);
        EXPECT_EQ(Nsw().MissingValues(), 0);
    }
}

// Only the split moves: the history's 10 + 10 intervals stay where they are, and today's 60 peak
// intervals join the off-peak ones on a non-working day. Off-peak then has 10 + 60 + 84 = 154
// intervals averaging about 64.03, and peak keeps its 2000 / 10 = 200. The flat average is 11860 /
// 164 in both cases.
TEST_F(DataManagerPricesTest, NonWorkingDayMovesTodaysPeakIntoOffPeak)
{
    // Today to 12:00: peak intervals (07:05 on) at 100, off-peak at 40.
    SetDispatch(At(Day, 12, 0));
    DM->Current().PreDisp5minEndTime = At(Day, 12, 0);
    FillEvery5(NswPrices(), Day, At(Day, 12, 0), [&](TDateTime t) { return t > At(Day, 7, 0) + 1e-6 ? 100 : 40; });
    struct TCase
    {
        bool Working;
        double Peak, OffPeak;
    };
    const TCase cases[] = {
        {true, (2000 + 60 * 100) / 70.0, (500 + 84 * 40) / 94.0},
        {false, 2000 / 10.0, (500 + 60 * 100 + 84 * 40) / 154.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Working);
        // Puts the same made-up history into both aggregates for each case: ten peak intervals
        // averaging 200 and ten off-peak averaging 50.
        for (TPeriodAverages* a : {&Nsw().MonthAverages(), &Nsw().QuarterAverages()}) {
            *a = TPeriodAverages{};
            a->PeakPriceSum = 2000;
            a->PeakPeriodCount = 10;
            a->OffPeakPriceSum = 500;
            a->OffPeakPeriodCount = 10;
        }
        Nsw().TodayIsWorking = c.Working;
        A::TradingPeriodPrices(*DM);
        A::FlatPeakOffPeak(*DM);
        for (TPeriodAverages* a : {&Nsw().MonthAverages(), &Nsw().QuarterAverages()}) {
            EXPECT_DOUBLE_EQ(a->PeakPriceAverage, c.Peak);
            EXPECT_DOUBLE_EQ(a->OffPeakPriceAverage, c.OffPeak);
            EXPECT_DOUBLE_EQ(a->FlatPriceAverage, (2500 + 60 * 100 + 84 * 40) / 164.0);
        }
        // The day's own estimate keeps the 07:00 to 22:00 window.
        EXPECT_DOUBLE_EQ(Nsw().PeakPrice, 100);
        EXPECT_DOUBLE_EQ(Nsw().OffPeakPrice, 40);
    }
}

// The four prices are chosen so that a misplaced one shows: peak is (20 + 40) / 2 and off-peak (10
// + 80) / 2. Were 07:00 taken as peak, the averages would be 23.33 and 80.
TEST_F(DataManagerPricesTest, PeakWindowEdges)
{
    // 07:00 is off-peak, 07:05 and 22:00 peak, 22:05 off-peak.
    SetDispatch(At(Day, 23, 0));
    DM->Current().PreDisp5minEndTime = At(Day, 23, 0);
    NswPrices().Values().Add(At(Day, 7, 0), 10, true);
    NswPrices().Values().Add(At(Day, 7, 5), 20, true);
    NswPrices().Values().Add(At(Day, 22, 0), 40, true);
    NswPrices().Values().Add(At(Day, 22, 5), 80, true);
    A::FlatPeakOffPeak(*DM);
    EXPECT_DOUBLE_EQ(Nsw().PeakPrice, 30);
    EXPECT_DOUBLE_EQ(Nsw().OffPeakPrice, 45);
}

// TradingPeriodPrices leaves its results untouched once the clock's day has passed the market
// date; FlatPeakOffPeak still works on the old day.
TEST_F(DataManagerPricesTest, AfterMidnightBeforeTheTick)
{
    // The clock has passed midnight; the market date is still the old day.
    SetDispatch(At(Day, 23, 55));
    DM->Current().PreDisp5minEndTime = At(Day, 23, 55);
    // This makes 287 values. Midnight, the 288th interval, is not yet dispatched, so it does not
    // count as a missing value.
    FillEvery5(NswPrices(), Day, At(Day, 23, 55), [](TDateTime) { return 70; });
    SetMarketNow(At(Day + 1, 0, 3));
    // Marks that the calculation would not produce, so that an untouched field can be told from a
    // recalculated one.
    DM->Current().TradingPeriod = QStringLiteral("unchanged");
    Nsw().ForecastPrice = -1;
    Nsw().QuarterAverages().FlatPriceAverage = -1;

    A::TradingPeriodPrices(*DM);
    EXPECT_EQ(DM->Current().TradingPeriod, QStringLiteral("unchanged"));
    EXPECT_EQ(Nsw().ForecastPrice, -1);
    EXPECT_EQ(Nsw().QuarterAverages().FlatPriceAverage, -1);

    A::FlatPeakOffPeak(*DM);
    EXPECT_EQ(DM->Current().TradingPeriod, QStringLiteral("00:00"));
    EXPECT_DOUBLE_EQ(Nsw().FlatPrice, 70);
    EXPECT_EQ(Nsw().MissingValues(), 0);
}

// MissingValues is the history's count, taken from the quarter calculation, plus today's gap,
// worked out afresh at every run. Adding to the former total instead would make it grow with the
// runs.
TEST_F(DataManagerPricesTest, MissingValuesCountTodaysGapOnce)
{
    // The history lacks 5 intervals; today to 12:00 lacks 3.
    SetDispatch(At(Day, 12, 0));
    DM->Current().PreDisp5minEndTime = At(Day, 12, 0);
    FillEvery5(NswPrices(), Day, At(Day, 12, 0), [&](TDateTime t) {
        // Open at 09:00 and closed at 09:15: 09:05, 09:10 and 09:15 are missing.
        const bool gap = t > At(Day, 9, 0) + 1e-6 && t < At(Day, 9, 15) + 1e-6;
        return gap ? NaN : 60.0;
    });
    Nsw().SetMissingValues(5); // as the quarter-to-date calculation leaves it ...
    MarkLog();
    for (int run = 0; run < 3; ++run) {
        A::TradingPeriodPrices(*DM);
        A::FlatPeakOffPeak(*DM);
    }
    // ... but only what the calculation itself recorded counts as history.
    EXPECT_EQ(Nsw().MissingValues(), 3);
    // Both calculations log it, at every run.
    EXPECT_EQ(Logged(TLogLevel::Info, QStringLiteral(" Region NSW1 is missing 3 dispatch values")), 6);

    // With a history count recorded by the quarter calculation, the sum, at every run.
    Nsw().TradingSummary().clear();
    A::QuarterToDate(*DM, true); // no summaries: every interval of the history is missing
    const std::int32_t history = Nsw().QuarterAverages().MissingPeriodCount;
    // 1 January to 4 March 2024 is 31 + 29 + 4 = 64 days, so 64 x 288 = 18432 intervals, and the
    // region's total stays 18435 at each run below.
    EXPECT_EQ(history, (Day - EncodeDate(2024, 1, 1)) * 288);
    for (int run = 0; run < 3; ++run) {
        A::TradingPeriodPrices(*DM);
        EXPECT_EQ(Nsw().MissingValues(), history + 3);
        A::FlatPeakOffPeak(*DM);
        EXPECT_EQ(Nsw().MissingValues(), history + 3);
    }
}

TEST_F(DataManagerPricesTest, ANaNPriceIsMissingNotAveraged)
{
    SetDispatch(At(Day, 0, 25));
    DM->Current().PreDisp5minEndTime = At(Day, 0, 30);
    FillEvery5(NswPrices(), Day, At(Day, 0, 30), [](TDateTime) { return 90; });
    // Unlike FillEvery5, which leaves a NaN out, this puts one into the series in place of the 90
    // at 00:15. The averages have to skip it, since a single NaN in a sum makes the whole result
    // NaN, and it counts as one missing value.
    NswPrices().Values().Add(At(Day, 0, 15), NaN, true);
    A::TradingPeriodPrices(*DM);
    A::FlatPeakOffPeak(*DM);
    EXPECT_DOUBLE_EQ(Nsw().FlatPrice, 90);
    EXPECT_DOUBLE_EQ(Nsw().QuarterAverages().FlatPriceAverage, 90);
    EXPECT_DOUBLE_EQ(Nsw().ForecastPrice, 90);
    EXPECT_EQ(Nsw().MissingValues(), 1);
}

// ---- Quarter-to-date --------------------------------------------------------------------

class DataManagerQuarterToDateTest : public DataManagerPricesFixture
{
protected:
    void SetUp() override
    {
        DataManagerPricesFixture::SetUp();
        SetTransitionDate(EncodeDate(2021, 10, 1));
        RunMode = TRunMode::Running;
    }

    // Summaries of every period of the days from..to (both included) for one region.
    static QList<ITimeSeriesDatumPtr> Summaries(const QString& region, TDateTime from, TDateTime to,
                                                const std::function<double(TIntDate, int)>& price)
    {
        QList<ITimeSeriesDatumPtr> out;
        // The cast cuts off a time of day. Days before the transition get 48 half-hour periods and
        // later ones 288, numbered from 1.
        for (auto day = static_cast<TIntDate>(from); day <= to; ++day) {
            const int interval = day < ZuMarketDateTime::MarketDates().TransitionDate() ? 30 : 5;
            for (int p = 1; p <= 1440 / interval; ++p) {
                const double v = price(day, p);
                // A NaN price yields no datum at all, which is how a test makes an interval go
                // missing.
                if (!std::isnan(v))
                    out.append(TradingSummaryDatum(region, TDatePeriod::Create(day, p, interval), static_cast<float>(v)));
            }
        }
        return out;
    }
    // Answers every region's request with a flat history at price, but for the region
    // and function given.
    void AnswerAll(TDateTime from, TDateTime to, double price, const QString& special = {},
                   const std::function<double(TIntDate, int)>& specialPrice = {})
    {
        // Once the last region has its answer the calculation runs, so callers find the results
        // ready when this returns.
        for (std::size_t i : Cache->Of(TSeriesFileSource::RESTTrading)) {
            const QString code = Cache->Requests[i].Spec.NodeName;
            if (code == special && specialPrice)
                Cache->Answer(i, Summaries(code, from, to, specialPrice));
            else
                Cache->Answer(i, Summaries(code, from, to, [&](TIntDate, int) { return price; }));
        }
    }
    // The reference belongs to the current data manager; one kept over DM.reset() would dangle.
    TRegionData& Region(const char* code) { return *DM->Current().Regions().ObjectOf(QLatin1String(code)); }
};

// TodayIsWorking has to be right without waiting for the history. Today's 84 off-peak and 60 peak
// intervals then stand alone: a working day averages 100 and 40, a non-working one 0 for the peak
// and 9360 / 144 = 65 off-peak.
TEST_F(DataManagerQuarterToDateTest, TheWorkingDayIsKnownBeforeTheHistoryArrives)
{
    // Today to 12:00: peak intervals (07:05 on) at 100, off-peak at 40; the history of
    // the month and quarter never arrives.
    struct TCase
    {
        const char* Name;
        TDateTime Date;
        TDateTime StartedOn; // the day of the first tick, when it came before today
        QStringList Holidays;
        bool NswWorking, VicWorking;
    };
    const TCase cases[] = {
        {"a working Monday", EncodeDate(2024, 3, 4), 0, {}, true, true},
        {"a working Monday after the roll-over", EncodeDate(2024, 3, 4), EncodeDate(2024, 3, 3), {}, true, true},
        {"a holiday of one region", EncodeDate(2024, 3, 11), 0, {"VIC1,11/03/2024"}, true, false},
        {"a Saturday", EncodeDate(2024, 3, 9), 0, {}, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteHolidays(c.Holidays);
        // A new data manager per case starts without the averages and the working-day flag of the
        // case before.
        DM.reset();
        DM = Make();
        // Not available before the first calculation, like the peak and off-peak prices.
        EXPECT_TRUE(std::isnan(Region("NSW1").FlatPrice));
        EXPECT_TRUE(std::isnan(Region("NSW1").PeakPrice));
        if (c.StartedOn > 0) {
            // The first tick falls at 23:59 on a Sunday, a non-working day; the next one, on
            // Monday, has to replace the flag, not keep it.
            SetToday(At(c.StartedOn, 23, 59));
            DM->RefreshMarketData();
        }
        SetToday(At(c.Date, 12, 7));
        DM->RefreshMarketData();
        DM->Current().DispatchTime = At(c.Date, 12, 0);
        for (const char* code : {"NSW1", "VIC1"})
            FillEvery5(*Region(code).PriceSeries, c.Date, At(c.Date, 12, 0),
                       [&](TDateTime t) { return t > At(c.Date, 7, 0) + 1e-6 ? 100 : 40; });
        A::TradingPeriodPrices(*DM);
        for (const auto& [code, working] : {std::pair{"NSW1", c.NswWorking}, std::pair{"VIC1", c.VicWorking}}) {
            SCOPED_TRACE(code);
            EXPECT_EQ(Region(code).TodayIsWorking, working);
            for (TPeriodAverages* a : {&Region(code).MonthAverages(), &Region(code).QuarterAverages()}) {
                EXPECT_DOUBLE_EQ(a->PeakPriceAverage, working ? 100 : 0);
                EXPECT_DOUBLE_EQ(a->OffPeakPriceAverage, working ? 40 : (60 * 100 + 84 * 40) / 144.0);
            }
        }
    }
}

// On 1 July the quarter has no finished day, so there is nothing to fetch. The bases must still be
// set to zero, or older sums, here the 9s, would run on into the new quarter.
TEST_F(DataManagerQuarterToDateTest, QuarterFirstDayMakesNoFetchAndZeroBases)
{
    SetToday(EncodeDate(2024, 7, 1) + 0.5);
    for (TPeriodAverages* a : {&Region("QLD1").MonthAverages(), &Region("QLD1").QuarterAverages()}) {
        a->PeakPriceSum = a->CapPriceSum = 9;
        a->PeakPeriodCount = a->TotalPeriodCount = 9;
    }
    // Set by hand to show that the call clears it even though it makes no request.
    A::RecalculateQuarter(*DM) = true;
    A::LoadQuarterToDate(*DM);
    EXPECT_TRUE(Cache->Requests.empty());
    EXPECT_FALSE(A::RecalculateQuarter(*DM));
    EXPECT_EQ(DM->Current().Quarter, QStringLiteral("Q3"));
    for (TPeriodAverages* a : {&Region("QLD1").MonthAverages(), &Region("QLD1").QuarterAverages()}) {
        EXPECT_EQ(a->PeakPriceSum, 0);
        EXPECT_EQ(a->CapPriceSum, 0);
        EXPECT_EQ(a->PeakPeriodCount, 0);
        EXPECT_EQ(a->TotalPeriodCount, 0);
    }
}

// The requested history ends yesterday: for 4 July it covers 1 to 3 July. TotalPeriodCount spans
// the whole quarter, future days included: 92 x 48 = 4416 periods before the transition and 92 x
// 288 = 26496 after it.
TEST_F(DataManagerQuarterToDateTest, RequestsPerRegionAndTotalPeriodCounts)
{
    struct TCase
    {
        const char* Name;
        TDateTime Today;
        int PeriodsPerDay;
    };
    const TCase cases[] = {
        {"wholly before the transition", EncodeDate(2021, 7, 4), 48},
        {"wholly after the transition", EncodeDate(2024, 7, 4), 288},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The data manager stays the same for both cases; emptying the list makes index 1 NSW1's
        // request again.
        Cache->Requests.clear();
        SetToday(c.Today + 10.0 / 24);
        A::LoadQuarterToDate(*DM);
        ASSERT_EQ(Cache->Requests.size(), 5u);
        const TCacheRequest& r = Cache->Requests[1];
        EXPECT_EQ(r.Spec.NodeName, QStringLiteral("NSW1"));
        EXPECT_EQ(r.Spec.Variable, TVariable::TradingSummary);
        EXPECT_EQ(r.Spec.NodeType, TNodeType::Region);
        EXPECT_EQ(r.Serial, A::TradingSerial(*DM));
        EXPECT_TRUE(r.HadContext);
        EXPECT_EQ(r.Ranges, ZuMarketDateTime::MarketDates().SplitDateRange(EncodeDate(YearOf(c.Today), 7, 1), c.Today - 1));

        MarkLog();
        AnswerAll(EncodeDate(YearOf(c.Today), 7, 1), c.Today - 1, 100);
        EXPECT_EQ(Logged(TLogLevel::Info, QStringLiteral("Current quarter spot prices calculated")), 2);
        const TPeriodAverages& q = Region("NSW1").QuarterAverages();
        EXPECT_EQ(q.TotalPeriodCount, 92 * c.PeriodsPerDay);
        EXPECT_EQ(Region("NSW1").MonthAverages().TotalPeriodCount, 31 * c.PeriodsPerDay);
        EXPECT_EQ(q.MissingPeriodCount, 0);
        // Three days of history in the days' own periods.
        EXPECT_EQ(q.PeakPeriodCount + q.OffPeakPeriodCount, 3 * c.PeriodsPerDay);
        EXPECT_FALSE(A::RecalculateQuarter(*DM));
        EXPECT_EQ(DM->Current().Quarter, QStringLiteral("Q3"));
    }
}

// On the first day of a month the month's bases are empty while the quarter's already hold July:
// 31 x 288 = 8928 intervals, 4140 of them peak and 4788 off-peak.
TEST_F(DataManagerQuarterToDateTest, MonthsFirstDayInsideAQuarter)
{
    const TDateTime today = EncodeDate(2024, 8, 1); // Thursday
    SetToday(today + 0.4);
    A::LoadQuarterToDate(*DM);
    AnswerAll(EncodeDate(2024, 7, 1), today - 1, 100);
    const TPeriodAverages& m = Region("VIC1").MonthAverages();
    EXPECT_EQ(m.TotalPeriodCount, 0);
    EXPECT_EQ(m.PeakPeriodCount + m.OffPeakPeriodCount, 0);
    EXPECT_EQ(m.PeakPriceSum + m.OffPeakPriceSum, 0);
    const TPeriodAverages& q = Region("VIC1").QuarterAverages();
    EXPECT_EQ(q.TotalPeriodCount, 92 * 288);
    // July 2024: 23 working days of 180 peak intervals.
    EXPECT_EQ(q.PeakPeriodCount, 23 * 180);
    EXPECT_EQ(q.PeakPeriodCount + q.OffPeakPeriodCount, 31 * 288);
    EXPECT_DOUBLE_EQ(q.PeakPriceSum, 23 * 180 * 100.0);
    EXPECT_TRUE(Region("VIC1").TodayIsWorking);
    // The completion ran today's calculation: the averages rest on the history.
    EXPECT_DOUBLE_EQ(q.FlatPriceAverage, 100);
}

// NSW1's holiday lies in the history and VIC1's is today, so two uses of the calendar are tested
// apart: sorting past intervals into peak and off-peak, and setting TodayIsWorking. For the cap
// only 420 lies above 300 and adds 120; 250 must not take 50 away.
TEST_F(DataManagerQuarterToDateTest, CapExcessesAndHolidays)
{
    // One day of history (Monday 1 July); NSW's prices 250, 300 and 420 in periods 1-3.
    const TDateTime today = EncodeDate(2024, 7, 2);
    WriteHolidays({QStringLiteral("NSW1,01/07/2024"), QStringLiteral("VIC1,02/07/2024")});
    SetToday(today + 0.4);
    A::LoadQuarterToDate(*DM);
    AnswerAll(today - 1, today - 1, 100, QStringLiteral("NSW1"), [](TIntDate, int p) {
        return p == 1 ? 250.0 : p == 2 ? 300.0 : p == 3 ? 420.0 : 100.0;
    });
    const TPeriodAverages& nsw = Region("NSW1").QuarterAverages();
    EXPECT_DOUBLE_EQ(nsw.CapPriceSum, 120);
    // A holiday: every interval off-peak.
    EXPECT_EQ(nsw.PeakPeriodCount, 0);
    EXPECT_EQ(nsw.OffPeakPeriodCount, 288);
    EXPECT_DOUBLE_EQ(nsw.OffPeakPriceSum, 250 + 300 + 420 + 285 * 100.0);
    EXPECT_TRUE(Region("NSW1").TodayIsWorking);
    // Queensland worked that day; Victoria's holiday is today.
    EXPECT_EQ(Region("QLD1").QuarterAverages().PeakPeriodCount, 180);
    EXPECT_EQ(Region("QLD1").QuarterAverages().CapPriceSum, 0);
    EXPECT_FALSE(Region("VIC1").TodayIsWorking);
}

// Periods 100 to 102 of 2 July are left out for SA1. The calculation still runs with what it has,
// and sets the flag so that a later step can fetch the history again.
TEST_F(DataManagerQuarterToDateTest, MissingIntervalsAreLoggedAndFlagged)
{
    const TDateTime today = EncodeDate(2024, 7, 3);
    SetToday(today + 0.4);
    A::LoadQuarterToDate(*DM);
    MarkLog();
    AnswerAll(today - 2, today - 1, 100, QStringLiteral("SA1"), [&](TIntDate day, int p) {
        return day == today - 1 && p >= 100 && p < 103 ? NaN : 100.0;
    });
    EXPECT_EQ(Logged(TLogLevel::Info, QStringLiteral("3 missing values in South Australia quarter to date price calculation")), 2);
    // The same count with no region named: the other regions log nothing of the kind.
    EXPECT_EQ(Logged(TLogLevel::Info, QStringLiteral("missing values in")), 2);
    EXPECT_TRUE(A::RecalculateQuarter(*DM));
    EXPECT_EQ(Region("SA1").QuarterAverages().MissingPeriodCount, 3 + 0);
    EXPECT_EQ(Region("SA1").MonthAverages().MissingPeriodCount, 3);
}

// An empty answer differs from one with gaps: the summaries stay incomplete, so even a region with
// a full answer gets no bases, and no recalculation is asked for.
TEST_F(DataManagerQuarterToDateTest, ARegionReturningNothingHoldsTheCalculation)
{
    const TDateTime today = EncodeDate(2024, 7, 3);
    SetToday(today + 0.4);
    A::LoadQuarterToDate(*DM);
    MarkLog();
    const auto requests = Cache->Of(TSeriesFileSource::RESTTrading);
    for (std::size_t i : requests) {
        const QString code = Cache->Requests[i].Spec.NodeName;
        Cache->Answer(i, code == QLatin1String("TAS1")
                             ? QList<ITimeSeriesDatumPtr>{}
                             : Summaries(code, today - 2, today - 1, [](TIntDate, int) { return 50.0; }));
    }
    EXPECT_FALSE(DM->Current().Regions().TradingSummaryComplete());
    EXPECT_EQ(Logged(TLogLevel::Info, QStringLiteral("Current quarter spot prices calculated")), 0);
    EXPECT_EQ(Region("NSW1").QuarterAverages().TotalPeriodCount, 0);
    EXPECT_FALSE(A::RecalculateQuarter(*DM));
}

// Follows one retry through: a failure sets the flag, an update step more than five minutes after
// the last fetch asks for the history anew and clears the flag, and the new answers complete it.
TEST_F(DataManagerQuarterToDateTest, AFailedFetchIsRetriedAtALaterUpdateStep)
{
    const TDateTime today = EncodeDate(2024, 7, 3);
    SetToday(today + 0.4);
    A::LoadQuarterToDate(*DM);
    ASSERT_EQ(Cache->Requests.size(), 5u);
    MarkLog();
    Cache->Fail(0, std::make_exception_ptr(Exception(QStringLiteral("no route"))));
    EXPECT_EQ(Logged(TLogLevel::Error, QStringLiteral("Error retrieving market data for QTD prices: no route")), 1);
    EXPECT_TRUE(A::RecalculateQuarter(*DM));

    // A cancelled fetch is silent and sets nothing.
    A::RecalculateQuarter(*DM) = false;
    Cache->Fail(1, std::make_exception_ptr(ECancelledException()), true);
    EXPECT_EQ(Logged(TLogLevel::Error, QStringLiteral("QTD")), 1);
    EXPECT_FALSE(A::RecalculateQuarter(*DM));
    // Puts back the flag that the failure had set, as the update steps below act on it.
    A::RecalculateQuarter(*DM) = true;

    // The next update steps within five minutes fetch nothing; a later one does.
    TDataManagerTestAccess::AdvanceRunMode(*DM);
    // Four and then six minutes after the fetch at today + 0.4 lie on either side of the
    // five-minute wait.
    SetMarketNow(today + 0.4 + 4.0 / 1440);
    TDataManagerTestAccess::AdvanceRunMode(*DM);
    EXPECT_EQ(Cache->Requests.size(), 5u);
    EXPECT_TRUE(A::RecalculateQuarter(*DM));
    SetMarketNow(today + 0.4 + 6.0 / 1440);
    TDataManagerTestAccess::AdvanceRunMode(*DM);
    // All five regions are asked again, not the failed one alone.
    EXPECT_EQ(Cache->Requests.size(), 10u);
    EXPECT_FALSE(A::RecalculateQuarter(*DM));

    // The retry completes the history.
    for (std::size_t i = 5; i < 10; ++i)
        Cache->Answer(i, Summaries(Cache->Requests[i].Spec.NodeName, today - 2, today - 1,
                                   [](TIntDate, int) { return 40.0; }));
    EXPECT_EQ(Region("QLD1").QuarterAverages().PeakPeriodCount + Region("QLD1").QuarterAverages().OffPeakPeriodCount,
              2 * 288);
}

// At 00:01 the clock is a day ahead of the market date. Until the tick brings them together the
// calculation has to leave the 7 and the empty quarter name as they are.
TEST_F(DataManagerQuarterToDateTest, NothingAfterMidnightBeforeTheTick)
{
    const TDateTime today = EncodeDate(2024, 7, 3);
    SetToday(today + 0.4);
    Region("NSW1").QuarterAverages().TotalPeriodCount = 7;
    SetMarketNow(today + 1 + 1.0 / 1440);
    A::QuarterToDate(*DM, true);
    EXPECT_EQ(Region("NSW1").QuarterAverages().TotalPeriodCount, 7);
    EXPECT_TRUE(DM->Current().Quarter.isEmpty());
}

// Answer and Fail return false when the receiver has gone and the callback is not run; otherwise
// the summaries would reach a data manager already destroyed.
TEST_F(DataManagerQuarterToDateTest, AnswersAfterTheDataManagerIsGoneDoNothing)
{
    const TDateTime today = EncodeDate(2024, 7, 3);
    SetToday(today + 0.4);
    A::LoadQuarterToDate(*DM);
    ASSERT_EQ(Cache->Requests.size(), 5u);
    DM.reset();
    EXPECT_FALSE(Cache->Answer(0, Summaries(QStringLiteral("QLD1"), today - 2, today - 1,
                                            [](TIntDate, int) { return 40.0; })));
    EXPECT_FALSE(Cache->Fail(1, std::make_exception_ptr(Exception(QStringLiteral("late")))));
}
