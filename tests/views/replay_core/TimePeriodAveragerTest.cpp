// The averager as the time machine's drawing uses it: five-minute datums grouped into
// the intervals of a granularity, the kinds it reads and skips, laziness, and the
// expansion of a sparse result onto every interval of a range.

#include "TimePeriodAverager.h"

#include "ExceptionMessage.h"
#include "ZuRtti.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::test {
namespace {

// Drives the averager, the interval enumeration and the expansion with small hand-made series and
// compares the results with worked values. Helper functions build datums at five-minute periods; a
// source list goes through GetAverager, and the resulting enumeration is flattened into timestamp
// and value pairs for comparison. Where laziness matters, a probe wraps the source and counts
// reads, so a test can tell when the averager pulls data and how much. The last tests lay sparse
// datums or daily sums over a full run of intervals, with null datums filling the gaps. Each test
// builds its own sources, so they can run in any order.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr TIntDate Day1 = 45292; // 1 January 2024

// Periods count from 1 and the last argument is their length in minutes, so a day holds 1440 / 5 =
// 288 of them and period 288 is its last.
TDatePeriod At(TIntDate date, std::int32_t period) { return TDatePeriod{date, period, 5}; }

ITimeSeriesDatumPtr Float(double value, TDatePeriod at) { return MakeDatum<TFloatTimeSeriesDatum>(value, at); }

ITimeSeriesDatumPtr RestPrice(float rrp, TDatePeriod at)
{
    // Only the price is set. Tests that read another column depend on the rest of the record
    // staying as constructed.
    TRestElecDispatchPrice record;
    record.RRP = rrp;
    return MakeDatum<TTimeSeriesRestGeneric<TRestElecDispatchPrice>>(at, record);
}

// A list that counts the datums its enumerations have read.
struct TProbe
{
    // Held by shared pointer because the mapping lambda keeps its own copy; probe and lambda then
    // count in the same integer.
    std::shared_ptr<int> Reads = std::make_shared<int>(0);
    IEnumerablePtr<ITimeSeriesDatumPtr> Source;

    explicit TProbe(QList<ITimeSeriesDatumPtr> items)
    {
        auto list = TListEnumerable<ITimeSeriesDatumPtr>::Create(std::move(items));
        // Counting sits in the mapping step, so a read is counted as a datum is handed on, and
        // reaching the end adds nothing. The count is not reset between enumerations: two full
        // passes over two datums give 4.
        Source = TMappedEnumerable<ITimeSeriesDatumPtr, ITimeSeriesDatumPtr>::Create(
            list, [reads = Reads](const ITimeSeriesDatumPtr& d) {
                ++*reads;
                return d;
            });
    }
};

IIntervalHelperPtr Helper(TInterval interval) { return Interval::CreateIntervalHelper(interval); }

struct TItem
{
    TDatePeriod At;
    double Value;
};

// Runs the enumeration to its end, so whatever laziness the source has is used up here. A result
// of another kind than float is reported but does not stop the loop.
std::vector<TItem> Items(const IEnumerablePtr<ITimeSeriesDatumPtr>& values)
{
    std::vector<TItem> out;
    for (const ITimeSeriesDatumPtr& d : *values) {
        EXPECT_EQ(d->GetType(), TTimeSeriesDatumType::typeFloat);
        out.push_back({d->GetTimestamp(), d->AsFloat()});
    }
    return out;
}

// NaN equals NaN here.
void ExpectItems(const std::vector<TItem>& actual, const std::vector<TItem>& expected)
{
    // An ASSERT leaves only this helper, not the calling test. It must come first, as the loop
    // indexes both vectors by the size of one.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].At, expected[i].At);
        // NaN compares unequal to itself, so the ordinary comparison below would fail even when
        // both sides are NaN.
        if (std::isnan(expected[i].Value)) {
            EXPECT_TRUE(std::isnan(actual[i].Value)) << actual[i].Value;
        } else {
            EXPECT_DOUBLE_EQ(actual[i].Value, expected[i].Value);
        }
    }
}

// Exact spellings accepted by GetAverager. A mode added to the averager needs an entry here to be
// covered by the empty-source test.
const QStringList AllModes = {"None", "Avg", "Max", "Min", "Sum"};

} // namespace

TEST(TimePeriodAveragerTest, AnEmptySourceYieldsNothingInEveryMode)
{
    for (const QString& mode : AllModes) {
        SCOPED_TRACE(mode.toStdString());
        auto empty = TListEnumerable<ITimeSeriesDatumPtr>::Create({});
        // Without a datum no group is ever opened, so even Sum must not yield a closing item of 0
        // or NaN.
        EXPECT_EQ(TTimePeriodAverager::GetAverager(empty, Helper(TInterval::Daily), mode)->Count(), 0);
    }
}

TEST(TimePeriodAveragerTest, NoneYieldsOneItemPerReadDatumAtItsOwnPeriod)
{
    struct TCase
    {
        const char* Name;
        QList<ITimeSeriesDatumPtr> Source;
        // An empty function means values pass through unchanged, as the second case shows with 1
        // and 3.
        TAveragerValueFunc ValueFunc;
        std::vector<TItem> Expected;
    };
    const auto doubled = [](double x) { return 2 * x; };
    const IEnumerablePtr<TBidStackBid> noBids = TListEnumerable<TBidStackBid>::Create({});
    const std::vector<TCase> cases = {
        {"the value function leaves NaN alone",
         {Float(1, At(Day1, 1)), Float(NaN, At(Day1, 2)), Float(3, At(Day1, 3))},
         doubled,
         {{At(Day1, 1), 2}, {At(Day1, 2), NaN}, {At(Day1, 3), 6}}},
        {"a null datum between two floats is skipped",
         {Float(1, At(Day1, 1)), MakeDatum<TNullTimeSeriesDatum>(At(Day1, 2)), Float(3, At(Day1, 3))},
         {},
         {{At(Day1, 1), 1}, {At(Day1, 3), 3}}},
        {"bid stacks and missing datums are skipped, rooftop PV is read",
         {MakeDatum<TBidStackTimeSeriesDatum>(noBids, At(Day1, 1)), ITimeSeriesDatumPtr(),
          MakeDatum<TRooftopPVTimeSeriesDatum>(At(Day1, 6), 40.0, 0.0)},
         doubled,
         {{At(Day1, 6), 80}}},
    };
    // Skipped datums leave no placeholder, so the result can be shorter than the source: the third
    // case puts in three entries and gets one back, 40 doubled to 80 at period 6.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto source = TListEnumerable<ITimeSeriesDatumPtr>::Create(c.Source);
        ExpectItems(Items(TTimePeriodAverager::GetAverager(source, Helper(TInterval::Daily), "None", c.ValueFunc)),
                    c.Expected);
    }
}

TEST(TimePeriodAveragerTest, AggregatesIgnoreNaNAndAnAllNaNGroupIsNaN)
{
    struct TCase
    {
        QString Mode;
        QList<double> Values;
        TAveragerValueFunc ValueFunc;
        double Expected;
    };
    // Turns five minutes of power into energy. The product is evaluated from the left in double,
    // so 5 / 60 is never an integer division; 12 and 24 become 1 and 2, which add up to 3.
    const auto toMWh = [](double x) { return x * 5 / 60; };
    // NaN must drop out of the divisor as well as the total: 10, NaN, 20 averages to 30 / 2 = 15,
    // not 30 / 3 = 10. The all-negative Max and all-positive Min catch an accumulator that starts
    // at 0, which would wrongly win in both.
    const std::vector<TCase> cases = {
        {"Avg", {10, NaN, 20}, {}, 15},        {"Max", {10, NaN, 20}, {}, 20},
        {"Min", {10, NaN, 20}, {}, 10},        {"Sum", {10, NaN, 20}, {}, 30},
        {"Max", {-3, -1, -2}, {}, -1},         {"Min", {3, 1, 2}, {}, 1},
        {"Sum", {12, NaN, 24}, toMWh, 3},      {"Avg", {NaN, NaN}, {}, NaN},
        {"Max", {NaN, NaN}, {}, NaN},          {"Min", {NaN, NaN}, {}, NaN},
        {"Sum", {NaN, NaN}, {}, NaN},          {"Sum", {NaN}, toMWh, NaN},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode.toStdString() + " of " + std::to_string(c.Values.size()) + " values");
        QList<ITimeSeriesDatumPtr> source;
        for (qsizetype i = 0; i < c.Values.size(); ++i)
            source.append(Float(c.Values[i], At(Day1, static_cast<std::int32_t>(i + 1))));
        const auto averaged = TTimePeriodAverager::GetAverager(TListEnumerable<ITimeSeriesDatumPtr>::Create(source),
                                                              Helper(TInterval::Daily), c.Mode, c.ValueFunc);
        // The stamp comes from the interval and not from the last datum read: two or three values
        // at the start of the day still yield period 288.
        ExpectItems(Items(averaged), {{At(Day1, 288), c.Expected}});
    }
}

TEST(TimePeriodAveragerTest, DailySumYieldsEachDayAtItsLastPeriodTheLastOnlyAtTheSourcesEnd)
{
    QList<ITimeSeriesDatumPtr> source;
    // Day one holds 288 ones and day two 288 twos, so the sums, 288 and 576, tell the days apart.
    for (TIntDate day : {Day1, Day1 + 1})
        for (std::int32_t p = 1; p <= 288; ++p)
            source.append(Float(day == Day1 ? 1 : 2, At(day, p)));
    TProbe probe(source);
    auto e = TTimePeriodAverager::GetAverager(probe.Source, Helper(TInterval::Daily), "Sum")->GetEnumerator();
    EXPECT_EQ(*probe.Reads, 0) << "nothing is read before the first step";

    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->GetCurrent()->GetTimestamp(), At(Day1, 288));
    // The enumerator has already fetched the first datum of day two at this point; a sum of 288
    // rather than 290 shows that it was held back for the next group.
    EXPECT_DOUBLE_EQ(e->GetCurrent()->AsFloat(), 288);
    // The first datum of the second day closed the first.
    EXPECT_EQ(*probe.Reads, 289);

    ASSERT_TRUE(e->MoveNext());
    // No later datum exists to close day two, so the averager has to run to the end of the source:
    // 2 * 288 = 576 reads.
    EXPECT_EQ(*probe.Reads, 576);
    EXPECT_EQ(e->GetCurrent()->GetTimestamp(), At(Day1 + 1, 288));
    EXPECT_DOUBLE_EQ(e->GetCurrent()->AsFloat(), 576);
    EXPECT_FALSE(e->MoveNext());
    // Asking again after the end must keep answering false and not yield the last group a second
    // time.
    EXPECT_FALSE(e->MoveNext());
}

TEST(TimePeriodAveragerTest, GroupsAreRunsSoASourceReturningToAnEarlierDayYieldsItTwice)
{
    auto source = TListEnumerable<ITimeSeriesDatumPtr>::Create(
        {Float(1, At(Day1, 10)), Float(3, At(Day1, 20)), Float(5, At(Day1 + 1, 1)), Float(7, At(Day1, 30))});
    // Only neighbouring datums are joined: 1 and 3 average to 2, then 5 stands alone, and the late
    // 7 opens a new group with the same stamp as the first. Callers wanting one item per interval
    // must supply a source ordered by time.
    ExpectItems(Items(TTimePeriodAverager::GetAverager(source, Helper(TInterval::Daily), "Avg")),
                {{At(Day1, 288), 2}, {At(Day1 + 1, 288), 5}, {At(Day1, 288), 7}});
}

TEST(TimePeriodAveragerTest, HalfHoursAreStampedWithTheirLastFiveMinutePeriod)
{
    QList<ITimeSeriesDatumPtr> source;
    for (std::int32_t p = 1; p <= 12; ++p)
        source.append(Float(p, At(Day1, p)));
    // Periods 1 to 6 make the first half hour and 7 to 12 the second. Values equal their period
    // numbers, so Max also shows which period ended each group.
    ExpectItems(Items(TTimePeriodAverager::GetAverager(TListEnumerable<ITimeSeriesDatumPtr>::Create(source),
                                                       Helper(TInterval::HalfHourlyEndOfPeriodDIP), "Max")),
                {{At(Day1, 6), 6}, {At(Day1, 12), 12}});
}

TEST(TimePeriodAveragerTest, EveryEnumerationReadsTheSourceAgain)
{
    TProbe probe({Float(1, At(Day1, 1)), Float(2, At(Day1 + 1, 1))});
    auto averaged = TTimePeriodAverager::GetAverager(probe.Source, Helper(TInterval::Daily), "Sum");
    // Count walks the whole enumeration, and no result is cached between calls, so two counts over
    // two datums cost four reads.
    EXPECT_EQ(averaged->Count(), 2);
    EXPECT_EQ(averaged->Count(), 2);
    EXPECT_EQ(*probe.Reads, 4);
}

TEST(TimePeriodAveragerTest, AnUnknownAggregateRaisesWhenEnumerationStartsAndReadsNothing)
{
    // Mode names are matched exactly: a change of case or a leading space is enough to make them
    // unknown.
    for (const char* name : {"avg", "AVG", "Average", "", " Avg"}) {
        SCOPED_TRACE(name);
        TProbe probe({Float(1, At(Day1, 1))});
        // Building the averager with a bad name succeeds; the error waits for GetEnumerator, so a
        // caller has to expect it there.
        auto averaged = TTimePeriodAverager::GetAverager(probe.Source, Helper(TInterval::Daily), name);
        EXPECT_EQ(RaisedMessage([&] { averaged->GetEnumerator(); }), "Unknown aggregation function");
        EXPECT_EQ(*probe.Reads, 0);
    }
}

TEST(TimePeriodAveragerTest, RestRecordsAreReadByTheirColumn)
{
    auto source = TListEnumerable<ITimeSeriesDatumPtr>::Create(
        {RestPrice(80, At(Day1, 1)), RestPrice(NaN, At(Day1, 2)), RestPrice(100, At(Day1, 3))});
    const auto daily = Helper(TInterval::Daily);
    // The NaN price is ignored as it is for float datums: (80 + 100) / 2 = 90.
    ExpectItems(Items(TTimePeriodAverager::GetAverager(source, daily, "Avg", TRestVariable::trvDispatchRRP)),
                {{At(Day1, 288), 90}});
    // The column is read first and the function applied to its value, giving 81 and 101, while the
    // NaN record still yields an item because None keeps one per datum.
    ExpectItems(Items(TTimePeriodAverager::GetAverager(source, daily, "None", TRestVariable::trvDispatchRRP,
                                                       [](double x) { return x + 1; })),
                {{At(Day1, 1), 81}, {At(Day1, 2), NaN}, {At(Day1, 3), 101}});
    // A column the record does not have reads 0.
    ExpectItems(Items(TTimePeriodAverager::GetAverager(source, daily, "Sum", TRestVariable::trvOperationalDemand)),
                {{At(Day1, 288), 0}});
}

TEST(TimePeriodAveragerTest, ADatumThatCannotBeReadEndsTheEnumerationWithItsError)
{
    const auto daily = Helper(TInterval::Daily);
    // Day 1 reads; the REST record of day 2 does not: as a float, or by a text column.
    auto source = TListEnumerable<ITimeSeriesDatumPtr>::Create({Float(4, At(Day1, 1)), RestPrice(1, At(Day1 + 1, 1))});
    for (const QString& mode : {QString("None"), QString("Sum")}) {
        // The float datum of day one reads as 4 whichever column is asked for; the column only
        // affects the REST record.
        for (const TRestVariable variable : {TRestVariable::trvUndefined, TRestVariable::trvRegionId}) {
            SCOPED_TRACE(mode.toStdString() + " " + std::to_string(static_cast<int>(variable)));
            auto e = TTimePeriodAverager::GetAverager(source, daily, mode, variable)->GetEnumerator();
            // In Sum mode the day-two record has to be fetched to close day one, yet this step
            // succeeds. Its value must therefore be read only when its own group is begun, or the
            // finished sum of day one would be lost.
            ASSERT_TRUE(e->MoveNext());
            EXPECT_DOUBLE_EQ(e->GetCurrent()->AsFloat(), 4);
            if (variable == TRestVariable::trvUndefined) {
                EXPECT_THROW(e->MoveNext(), EBadTimeSeriesDatumCall);
            } else {
                EXPECT_THROW(e->MoveNext(), EVariantTypeCastError);
            }
            // The error finishes the enumerator, so a further step reports the end instead of
            // raising again or retrying the datum.
            EXPECT_FALSE(e->MoveNext());
        }
    }
}

TEST(TimePeriodAveragerTest, ExpansionGivesOneDatumPerIntervalAndDropsEarlierOnes)
{
    const TDatePeriod first = At(Day1, 10);
    // Four intervals from period 10 cover 10 to 13. The datums lie at 9, 11 and 13, so 9 precedes
    // the range and has no interval to land on.
    auto intervals = TIntervalEnumerable::Create(Helper(TInterval::DispatchInt), first, 4);
    auto datums = TListEnumerable<ITimeSeriesDatumPtr>::Create(
        {Float(9, first - 1), Float(2, first + 1), Float(4, first + 3)});
    auto expanded = TDatumExpandedEnumerable::Create(
        intervals, datums,
        TExpandedEnumerableComparer<TDatePeriod, ITimeSeriesDatumPtr>(
            [](const TDatePeriod& x, const ITimeSeriesDatumPtr& y) { return x.CompareTo(y->GetTimestamp()); }),
        TExpandedEnumerableCreateNull<ITimeSeriesDatumPtr, TDatePeriod>(
            [](const TDatePeriod& x) { return ITimeSeriesDatumPtr(MakeDatum<TNullTimeSeriesDatum>(x)); }));
    const QList<ITimeSeriesDatumPtr> out = expanded->ToList();
    ASSERT_EQ(out.size(), 4);
    const std::vector<TTimeSeriesDatumType> kinds = {TTimeSeriesDatumType::typeNull, TTimeSeriesDatumType::typeFloat,
                                                     TTimeSeriesDatumType::typeNull, TTimeSeriesDatumType::typeFloat};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i]->GetType(), kinds[static_cast<std::size_t>(i)]);
        // Filler datums are created from the interval itself, so the output timestamps have no
        // gaps even where the source had nothing.
        EXPECT_EQ(out[i]->GetTimestamp(), first + i);
    }
    EXPECT_EQ(out[1]->AsFloat(), 2);
    EXPECT_EQ(out[3]->AsFloat(), 4);
}

// The bar series of the time machine: daily sums laid onto every day of the range, the
// comparer matching an interval by its time-ending period.
TEST(TimePeriodAveragerTest, DailyResultsExpandOntoEveryDayOfTheRange)
{
    const auto daily = Helper(TInterval::Daily);
    auto source = TListEnumerable<ITimeSeriesDatumPtr>::Create(
        {Float(1, At(Day1, 5)), Float(2, At(Day1, 6)), Float(5, At(Day1 + 2, 100))});
    auto sums = TTimePeriodAverager::GetAverager(source, daily, "Sum");
    // The end is exclusive: the range stops before the fifth day and gives four entries.
    auto days = TIntervalEnumerable::Create(daily, At(Day1, 1), At(Day1 + 4, 1));
    auto expanded = TDatumExpandedEnumerable::Create(
        days, sums,
        TExpandedEnumerableComparer<TDatePeriod, ITimeSeriesDatumPtr>(
            [daily](const TDatePeriod& x, const ITimeSeriesDatumPtr& y) {
                // Daily sums are stamped at period 288, so the interval is converted to its ending
                // period before comparing; otherwise a day represented by another of its periods
                // would never match its sum.
                return daily->GetIntervalTimeEnding(x).CompareTo(y->GetTimestamp());
            }),
        TExpandedEnumerableCreateNull<ITimeSeriesDatumPtr, TDatePeriod>(
            [](const TDatePeriod& x) { return ITimeSeriesDatumPtr(MakeDatum<TNullTimeSeriesDatum>(x)); }));
    QList<QString> shape;
    for (const ITimeSeriesDatumPtr& d : *expanded)
        shape.append(d->GetType() == TTimeSeriesDatumType::typeNull ? QString("-") : QString::number(d->AsFloat()));
    // Day one is 1 + 2 = 3, day three is 5, and days two and four have no datums and come out as
    // nulls, not as zero sums.
    EXPECT_EQ(shape, (QList<QString>{"3", "-", "5", "-"}));
}

TEST(TimePeriodAveragerTest, MappedPeriodsAreMappedAgainOnEveryEnumeration)
{
    // Shared because the callback is copied into the enumerable and has to count in the same
    // integer the test reads.
    auto calls = std::make_shared<int>(0);
    auto days = TIntervalEnumerable::Create(Helper(TInterval::Daily), At(Day1, 1), 3);
    auto captions = TPeriodMappedEnumerable<QString>::Create(days, [calls](const TDatePeriod& p) {
        ++*calls;
        return QString::number(p.Date - Day1);
    });
    EXPECT_EQ(captions->ToList(), (QList<QString>{"0", "1", "2"}));
    EXPECT_EQ(captions->ToList(), (QList<QString>{"0", "1", "2"}));
    // Three periods over two enumerations make six calls, so a mapping function should be cheap
    // and give the same answer each time.
    EXPECT_EQ(*calls, 6);
}

} // namespace qv::test
