/*
 * Checks the profile of one day's interval values, in which NaN marks a missing value, from
 * creation and copying through arithmetic, rounding, day types, peak periods and schedules to
 * value-hours and smoothing. The usual path is to build a profile from a vector with ProfileOf,
 * run an operation that changes it in place, and compare it with ExpectValues. Larger tests run a
 * table of cases through one loop. Results that depend on the market's change of interval need a
 * TScopedMarketDates alive first, and those that depend on working days need the day type set
 * before the peak or schedule is asked for.
 */
#include "ZuProfileSeries.h"

#include "ProfilesTestSupport.h"
#include "ZuHolidays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace qv {
namespace {

using qv::test::DayNumber;

// NaN is unequal even to itself, so an expected NaN can't be checked with an equality macro.
// ExpectValues branches on std::isnan for this reason.
constexpr double ProfileTestNaN = std::numeric_limits<double>::quiet_NaN();

// The weekday matters as well as the date: the day-type test adds 7 to these two to get another
// Tuesday and another Saturday.
const TIntDate ProfileTuesday = DayNumber(2024, 1, 2);
const TIntDate ProfileSaturday = DayNumber(2024, 1, 6);

// The vector's size becomes the period count, and that decides the interval: 48 values make half
// hours and 288 make five-minute periods. The day type is left unset, so tests that need a working
// day set it themselves.
TProfile ProfileOf(const std::vector<double>& values, TDateTime date = ProfileTuesday)
{
    TProfile p = TProfile::CreateForPeriodCount(static_cast<std::int32_t>(values.size()), date, ProfileTestNaN);
    for (std::size_t i = 0; i < values.size(); ++i)
        p.SetValueX(static_cast<std::int32_t>(i), values[i]);
    return p;
}

// NaN equals NaN here: a missing value is what some cases expect.
void ExpectValues(const TProfile& p, const std::vector<double>& expected, const std::string& what)
{
    // A fatal assertion in a helper leaves the helper but not the calling test. Here it keeps the
    // loop below from reading past the end of expected when the counts differ.
    ASSERT_EQ(p.Count(), static_cast<std::int32_t>(expected.size())) << what;
    for (std::int32_t i = 0; i < p.Count(); ++i) {
        const double e = expected[static_cast<std::size_t>(i)];
        if (std::isnan(e))
            EXPECT_TRUE(std::isnan(p.ValueX(i))) << what << " [" << i << "] = " << p.ValueX(i);
        else
            EXPECT_DOUBLE_EQ(p.ValueX(i), e) << what << " [" << i << "]";
    }
}

TEST(ProfileConstructionTest, ByCountAndByDate)
{
    // The interval follows from the count: 1440 minutes / 48 periods = 30 minutes, which gives 60
    // / 30 = 2 periods an hour. Day type and peak definition are the defaults of a new profile.
    const TProfile five = TProfile::CreateForPeriodCount(48, ProfileTuesday, 5);
    ExpectValues(five, std::vector<double>(48, 5), "48 of 5");
    EXPECT_EQ(five.Interval(), 30);
    EXPECT_EQ(five.PeriodsPerHour(), 2);
    EXPECT_EQ(five.DayType(), TDayType::dtUnknown);
    EXPECT_EQ(five.PeakDefinition(), TPeakDefinition::pdPeak0722);

    EXPECT_EQ(TProfile::CreateForPeriodCount(0, 0, 5).Count(), 0);

    // While this object lives, days before the transition date have 48 periods and days from it on
    // have 288. CreateForDate takes its count from that.
    qv::test::TScopedMarketDates dates(qv::test::TestTransitionDate);
    const TIntDate before = qv::test::TestTransitionDate - 1;
    // A count of -1 gives an empty profile here and isn't replaced by the date's own count. The
    // market's count for the day, 48, can still be read through MarketPeriods.
    const TProfile none = TProfile::CreateForPeriodCount(-1, before, 5);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.MarketPeriods().PeriodCount, 48);
    EXPECT_EQ(TProfile::CreateForPeriodCount(0, before, 5).Count(), 0);

    const TProfile halfHours = TProfile::CreateForDate(before, 1);
    EXPECT_EQ(halfHours.Count(), 48);
    const TProfile fiveMinutes = TProfile::CreateForDate(qv::test::TestTransitionDate, 1);
    EXPECT_EQ(fiveMinutes.Count(), 288);
    EXPECT_EQ(fiveMinutes.Interval(), 5);
    EXPECT_DOUBLE_EQ(fiveMinutes.TotalOfValidValues(), 288);

    TProfile p = ProfileOf({1, 2, 3});
    // The upper limit is one period a minute, so 1441 is the first count refused. The refusal
    // comes before anything is changed, which is why three values remain; 0 is within the range
    // and empties the profile.
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.InitPeriods(1441, 0); }),
              "TProfile: Number of periods must be between 0 and 1440");
    EXPECT_EQ(p.Count(), 3);
    p.InitPeriods(0, 0);
    EXPECT_EQ(p.Count(), 0);
}

TEST(ProfileConstructionTest, TimesEndingAndClone)
{
    TProfile p = ProfileOf(std::vector<double>(48, 2));
    // Times are fractions of a day and name the end of a period: index 0 ends at 00:30, which is
    // 0.5 / 24. The comparison has a tolerance because such fractions are not exact in binary.
    EXPECT_NEAR(p.TimeEnding(0), 0.5 / 24, 1e-9);
    EXPECT_NEAR(p.DateTimeEnding(0), ProfileTuesday + 0.5 / 24, 1e-9);
    EXPECT_NEAR(p.DateTimeEnding(47), ProfileTuesday + 1.0, 1e-9); // the last period ends at midnight after

    // Each property gets a value different from the one a new profile starts with, so a property
    // that Clone failed to copy would show up below.
    p.SetCode(u'X');
    p.SetDayTypeValue(TDayType::dtWorking);
    p.SetPeakDefinition(TPeakDefinition::pdPeak0721);
    p.SetValueX(3, ProfileTestNaN);
    TProfile copy = TProfile::CreateEmpty(0);
    copy.Clone(p);
    EXPECT_EQ(copy.Date(), p.Date());
    EXPECT_EQ(copy.Code(), u'X');
    EXPECT_EQ(copy.DayType(), TDayType::dtWorking);
    EXPECT_EQ(copy.PeakDefinition(), TPeakDefinition::pdPeak0721);
    // One of the 48 values was set to missing, which leaves 47 valid ones and a total of 47 * 2 =
    // 94.
    EXPECT_EQ(copy.CountValid(), 47);
    EXPECT_DOUBLE_EQ(copy.TotalOfValidValues(), 94);

    // Clear keeps the number of periods and makes the values missing. It doesn't empty the profile
    // as InitPeriods(0, 0) does.
    copy.Clear();
    EXPECT_EQ(copy.Count(), 48);
    EXPECT_EQ(copy.CountValid(), 0);
}

TEST(ProfileIndexTest, OutOfBoundsRaisesAndChangesNothing)
{
    TProfile p = ProfileOf({1, 2, 3});
    p.SetCode(u'A');
    p.SetDayTypeValue(TDayType::dtWorking);
    // The message quotes the zero-based index, while the exception's Period is one-based: index -1
    // gives period 0 and index 3 gives period 4.
    struct Case { std::int32_t index; std::int32_t period; const char* message; };
    const Case cases[] = {
        {-1, 0, "TProfile.CheckIndex: 02/01/2024 index -1 out of bounds (0-2); code: 'A', day-type: WOR"},
        {3, 4, "TProfile.CheckIndex: 02/01/2024 index 3 out of bounds (0-2); code: 'A', day-type: WOR"},
    };
    // Readers and writers share one bounds check, so the same exception is expected from all five.
    // The values are compared once at the end to show that the refused writes left no trace.
    const std::vector<std::function<void(TProfile&, std::int32_t)>> accesses = {
        [](TProfile& q, std::int32_t i) { (void)q.ValueX(i); },
        [](TProfile& q, std::int32_t i) { q.SetValueX(i, 9); },
        [](TProfile& q, std::int32_t i) { (void)q.IsValid(i); },
        [](TProfile& q, std::int32_t i) { q.Add(i, 9.0); },
        [](TProfile& q, std::int32_t i) { (void)q.TimeEnding(i); },
    };
    for (const Case& c : cases)
        for (std::size_t a = 0; a < accesses.size(); ++a) {
            try {
                accesses[a](p, c.index);
                ADD_FAILURE() << "nothing raised for " << c.index << " access " << a;
            } catch (const EProfilePeriodException& e) {
                EXPECT_EQ(e.Message(), c.message);
                EXPECT_EQ(e.Period(), c.period);
                EXPECT_EQ(e.Date(), ProfileTuesday);
            }
        }
    ExpectValues(p, {1, 2, 3}, "after the refusals");

    // A code that was never set shows as nothing.
    const TProfile plain = ProfileOf({1});
    EXPECT_EQ(qv::test::RaisedMessage([&] { (void)plain.ValueX(1); }),
              "TProfile.CheckIndex: 02/01/2024 index 1 out of bounds (0-0); code: '', day-type: ???");
}

TEST(ProfileArithmeticTest, ScalarAndProfileOperations)
{
    // The start values hold a missing value and a negative one. The operands below are missing in
    // other places, so each pairing occurs: both valid, left side missing, right side missing.
    const std::vector<double> start = {1, ProfileTestNaN, 3, -2};
    const TProfile other = ProfileOf({2, 2, ProfileTestNaN, 2});
    const TProfile divisor = ProfileOf({0, 1, 3, ProfileTestNaN});
    const TProfile shorter = ProfileOf({2, 2});
    struct Case { const char* what; std::function<void(TProfile&)> op; std::vector<double> expected; };
    const double n = ProfileTestNaN;
    // A missing value stays missing under whole-profile operations, but Add at one index treats it
    // as 0, so NaN plus 4 is 4. Divide puts its second argument where there is no result: a zero
    // divisor, a missing divisor or a missing value. A NaN scalar or a profile of another length
    // changes nothing. ExcessBelow 1 turns -2 into 1 - (-2) = 3.
    const std::vector<Case> cases = {
        {"Add 2", [](TProfile& p) { p.Add(2.0); }, {3, n, 5, 0}},
        {"Add NaN", [&](TProfile& p) { p.Add(n); }, start},
        {"Add at a missing value", [](TProfile& p) { p.Add(1, 4.0); }, {1, 4, 3, -2}},
        {"Add at a valid value", [](TProfile& p) { p.Add(2, 4.0); }, {1, n, 7, -2}},
        {"Multiply 2", [](TProfile& p) { p.Multiply(2.0); }, {2, n, 6, -4}},
        {"Multiply NaN", [&](TProfile& p) { p.Multiply(n); }, start},
        {"Multiply profile", [&](TProfile& p) { p.Multiply(&other); }, {2, n, n, -4}},
        {"Multiply other count", [&](TProfile& p) { p.Multiply(&shorter); }, start},
        {"Multiply null", [](TProfile& p) { p.Multiply(static_cast<const TProfile*>(nullptr)); }, start},
        {"Divide by 0", [](TProfile& p) { p.Divide(0.0, 99); }, {99, 99, 99, 99}},
        {"Divide by 2", [](TProfile& p) { p.Divide(2.0, 99); }, {0.5, 99, 1.5, -1}},
        {"Divide by NaN", [&](TProfile& p) { p.Divide(n, 99); }, start},
        {"Divide by profile", [&](TProfile& p) { p.Divide(&divisor, 99); }, {99, 99, 1, 99}},
        {"Divide by other count", [&](TProfile& p) { p.Divide(&shorter, 99); }, start},
        {"ClipAbove 2", [](TProfile& p) { p.ClipAbove(2); }, {1, n, 2, -2}},
        {"ClipBelow 0", [](TProfile& p) { p.ClipBelow(0); }, {1, n, 3, 0}},
        {"ExcessAbove 1", [](TProfile& p) { p.ExcessAbove(1); }, {0, n, 2, 0}},
        {"ExcessBelow 1", [](TProfile& p) { p.ExcessBelow(1); }, {0, n, 0, 3}},
        {"ExcessAbove NaN", [&](TProfile& p) { p.ExcessAbove(n); }, start},
    };
    for (const Case& c : cases) {
        // Operations work in place, so every case starts from a fresh copy of the start values.
        TProfile p = ProfileOf(start);
        c.op(p);
        ExpectValues(p, c.expected, c.what);
    }
}

TEST(ProfileArithmeticTest, RoundingHalvesToEvenAndRefusesBadPlaces)
{
    // The halves are exactly representable, so they are true ties and go to the even neighbour:
    // 0.5 to 0, 1.5 to 2, -2.5 to -2. The value 1E300 has to come through unchanged, and a missing
    // value stays missing.
    TProfile p = ProfileOf({0.5, 1.5, -2.5, 2.25, 15, 25, ProfileTestNaN, 1E300});
    TProfile tenths = p, tens = p;
    p.Round(0);
    ExpectValues(p, {0, 2, -2, 2, 15, 25, ProfileTestNaN, 1E300}, "Round 0");
    tenths.Round(1);
    EXPECT_DOUBLE_EQ(tenths.ValueX(3), 2.2);
    // A negative number of places rounds to the left of the point. With tens, 15 and 25 are both
    // ties and both go to 20, the even multiple.
    tens.Round(-1);
    EXPECT_DOUBLE_EQ(tens.ValueX(4), 20);
    EXPECT_DOUBLE_EQ(tens.ValueX(5), 20);

    TProfile kept = ProfileOf({1.25});
    // Places of 21 and -21 are refused with an exception that names the argument and its value,
    // and the profile keeps 1.25.
    for (const int dp : {21, -21}) {
        try {
            kept.Round(dp);
            ADD_FAILURE() << "Round " << dp << " raised nothing";
        } catch (const EArgumentException& e) {
            EXPECT_TRUE(e.Message().contains(QString::number(dp))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("dp")) << e.Message().toStdString();
        }
    }
    EXPECT_DOUBLE_EQ(kept.ValueX(0), 1.25);
}

TEST(ProfileArithmeticTest, FillsRunHoursAndUnits)
{
    TProfile p = ProfileOf({ProfileTestNaN, ProfileTestNaN, 3, ProfileTestNaN, 5});
    // The argument works both ways. It fills gaps before the first valid value, here with 7, and
    // returns the last valid value, 5, which can then be handed on to a following profile.
    double last = 7;
    p.FixMissingValues(last);
    ExpectValues(p, {7, 7, 3, 3, 5}, "FixMissingValues");
    EXPECT_DOUBLE_EQ(last, 5);

    TProfile run = ProfileOf(std::vector<double>(48, 0));
    run.SetValueX(1, ProfileTestNaN);
    run.SetValueX(2, -4);
    // A non-zero value, negative ones included, becomes the period's length in hours, 0.5 for a
    // half hour. Zero stays 0 and a missing value stays missing.
    run.SetRunHours();
    EXPECT_DOUBLE_EQ(run.ValueX(0), 0);
    EXPECT_TRUE(std::isnan(run.ValueX(1)));
    EXPECT_DOUBLE_EQ(run.ValueX(2), 0.5);

    TProfile energy = ProfileOf(std::vector<double>(48, 50));
    // Power is energy divided by the period's hours, so 50 MWh in half an hour is 100 MW. The way
    // back multiplies by the same 0.5.
    energy.ConvertFromMWhToMW();
    EXPECT_DOUBLE_EQ(energy.ValueX(0), 100);
    energy.ConvertFromMWtoMWh();
    EXPECT_DOUBLE_EQ(energy.ValueX(0), 50);
}

TEST(ProfileQueryTest, EmptyAndMissingValues)
{
    const TProfile empty = TProfile::CreateEmpty(ProfileTuesday);
    EXPECT_DOUBLE_EQ(empty.Total(), 0);
    EXPECT_DOUBLE_EQ(empty.TotalOfValidValues(), 0);
    EXPECT_TRUE(std::isnan(empty.Average()));
    // With nothing to compare, Maximum returns the lowest finite double and not NaN. A profile
    // whose values are all missing gives the same result, so a caller can't detect missing data by
    // testing Maximum for NaN.
    EXPECT_EQ(empty.Maximum(), -1.7976931348623157E308);
    EXPECT_TRUE(empty.AllValid());
    EXPECT_TRUE(empty.IsAllSameValues());

    const TProfile p = ProfileOf({1, ProfileTestNaN, 5});
    // One missing value makes Total missing, while TotalOfValidValues and Average skip it: 1 + 5 =
    // 6, and 6 / 2 = 3 because only valid values are counted.
    EXPECT_TRUE(std::isnan(p.Total()));
    EXPECT_DOUBLE_EQ(p.TotalOfValidValues(), 6);
    EXPECT_DOUBLE_EQ(p.Average(), 3);
    EXPECT_DOUBLE_EQ(p.Maximum(), 5);
    EXPECT_FALSE(p.AllValid());
    EXPECT_EQ(p.CountValid(), 2);
    EXPECT_EQ(ProfileOf({ProfileTestNaN}).Maximum(), std::numeric_limits<double>::lowest());
    EXPECT_TRUE(ProfileOf({ProfileTestNaN, ProfileTestNaN}).IsAllSameValues());
    EXPECT_FALSE(ProfileOf({ProfileTestNaN, 1}).IsAllSameValues());
}

TEST(ProfileDayTypeTest, DayTypesByNumberOfTypes)
{
    THolidays holidays;
    const TIntDate holidayTuesday = ProfileTuesday + 7;
    const TIntDate holidaySaturday = ProfileSaturday + 7;
    holidays.Add(holidayTuesday);
    holidays.Add(holidaySaturday);
    const TIntDate sunday = ProfileSaturday + 1, wednesday = ProfileTuesday + 1;
    const TIntDate days[] = {holidayTuesday, holidaySaturday, ProfileSaturday, sunday, wednesday};
    using D = TDayType;
    // The expected types stand in the order of the days array. A holiday outranks Saturday where
    // the two differ, as with 3, 4 and 8 types, and an unsupported number such as 5 gives
    // dtUnknown without raising.
    struct Case { int types; D expected[5]; };
    const Case cases[] = {
        {1, {D::dtAll, D::dtAll, D::dtAll, D::dtAll, D::dtAll}},
        {2, {D::dtSatSunHoliday, D::dtSatSunHoliday, D::dtSatSunHoliday, D::dtSatSunHoliday, D::dtWorking}},
        {3, {D::dtSundayHoliday, D::dtSundayHoliday, D::dtSaturday, D::dtSundayHoliday, D::dtWorking}},
        {4, {D::dtHoliday, D::dtHoliday, D::dtSaturday, D::dtSunday, D::dtWorking}},
        {8, {D::dtHoliday, D::dtHoliday, D::dtSaturday, D::dtSunday, D::dtWednesday}},
        {5, {D::dtUnknown, D::dtUnknown, D::dtUnknown, D::dtUnknown, D::dtUnknown}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 5; ++i) {
            TProfile p = TProfile::CreateForPeriodCount(48, days[i], 0);
            p.SetDayType(&holidays, c.types);
            EXPECT_EQ(p.DayType(), c.expected[i]) << c.types << " types, day " << i;
        }
    // Without a holiday list the holiday Tuesday is a working day.
    TProfile p = TProfile::CreateForPeriodCount(48, holidayTuesday, 0);
    p.SetDayType(nullptr, 2);
    EXPECT_EQ(p.DayType(), D::dtWorking);
}

TEST(ProfilePeakTest, PeakIndicesForBothIntervals)
{
    struct Case { std::int32_t count; TPeakDefinition pd; std::int32_t start, end; };
    // The peak starts at 07:00, index 7 * 2 = 14 in half hours and 7 * 12 = 84 in five-minute
    // periods. The end index is inclusive: for 22:00 it is 22 * 2 - 1 = 43 or 22 * 12 - 1 = 263.
    const Case cases[] = {
        {48, TPeakDefinition::pdPeak0722, 14, 43},   {48, TPeakDefinition::pdPeak0723, 14, 45},
        {48, TPeakDefinition::pdPeak0721, 14, 41},   {288, TPeakDefinition::pdPeak0722, 84, 263},
        {288, TPeakDefinition::pdPeak0723, 84, 275}, {288, TPeakDefinition::pdPeak0721, 84, 251},
    };
    for (const Case& c : cases) {
        TProfile p = TProfile::CreateForPeriodCount(c.count, ProfileTuesday, 0);
        p.SetDayTypeValue(TDayType::dtWorking);
        EXPECT_EQ(p.PeakStart(), c.start) << c.count;
        EXPECT_EQ(p.PeakEnd(c.pd), c.end) << c.count << " " << static_cast<int>(c.pd);
        p.SetPeakDefinition(c.pd);
        // Passing pdNA means the profile's own definition. If that is pdNA too, as at the end of
        // this test, there is no peak and the end is -1.
        EXPECT_EQ(p.PeakEnd(TPeakDefinition::pdNA), c.end);
        EXPECT_EQ(p.PeakPeriodCount(), c.end - c.start + 1);
        EXPECT_FALSE(p.IsPeak(c.start - 1, c.pd));
        EXPECT_TRUE(p.IsPeak(c.start, c.pd));
        EXPECT_TRUE(p.IsPeak(c.end, c.pd));
        EXPECT_TRUE(p.IsOffPeak(c.end + 1, c.pd));
    }
    TProfile p = TProfile::CreateForPeriodCount(48, ProfileTuesday, 0);
    EXPECT_EQ(p.PeakPeriodCount(), 30);
    p.SetDayTypeValue(TDayType::dtWorking);
    EXPECT_TRUE(p.IsWorkingPeak(14, TPeakDefinition::pdNA));
    // IsWorkingPeak looks at the day type and the index, IsPeak at the index alone. That is why
    // they disagree about period 14 on a weekend.
    p.SetDayTypeValue(TDayType::dtSatSunHoliday);
    EXPECT_FALSE(p.IsWorkingPeak(14, TPeakDefinition::pdNA));
    EXPECT_TRUE(p.IsPeak(14, TPeakDefinition::pdNA));
    p.SetPeakDefinition(TPeakDefinition::pdNA);
    EXPECT_EQ(p.PeakEnd(TPeakDefinition::pdNA), -1);
}

TEST(ProfilePeakTest, PeakMultipliersAndSetValues)
{
    TProfile p = ProfileOf(std::vector<double>(48, 1));
    // The first argument goes to the 30 peak periods and the second to the other 18. The day type
    // is still unknown here, so SetValues doesn't need a working day.
    p.SetValues(3, 1);
    EXPECT_DOUBLE_EQ(p.TotalOfValidValues(), 30 * 3 + 18);

    TProfile weekend = ProfileOf(std::vector<double>(48, 1));
    weekend.SetDayTypeValue(TDayType::dtSatSunHoliday);
    weekend.MultiplyPeak(2, TPeakDefinition::pdPeak0722);
    EXPECT_DOUBLE_EQ(weekend.TotalOfValidValues(), 48); // only working days have a peak
    // Because a weekend has no peak for the multipliers, the off-peak one covers the whole day and
    // 48 becomes 96.
    weekend.MultiplyOffPeak(2, TPeakDefinition::pdPeak0722);
    EXPECT_DOUBLE_EQ(weekend.TotalOfValidValues(), 96);

    TProfile working = ProfileOf(std::vector<double>(48, 1));
    working.SetDayTypeValue(TDayType::dtWorking);
    working.MultiplyPeak(2, TPeakDefinition::pdPeak0721);
    // With the 07:00-21:00 definition the peak is indices 14 to 41, 28 periods, and doubling them
    // adds 28. Index 42 is therefore off-peak below, though it would be peak under pdPeak0722.
    EXPECT_DOUBLE_EQ(working.TotalOfValidValues(), 48 + 28);
    working.MultiplyOffPeak(10, TPeakDefinition::pdPeak0721);
    EXPECT_DOUBLE_EQ(working.ValueX(13), 10);
    EXPECT_DOUBLE_EQ(working.ValueX(14), 2);
    EXPECT_DOUBLE_EQ(working.ValueX(42), 10);
}

TEST(ProfileScheduleTest, SchedulesByDayType)
{
    using S = TPeakSchedule;
    using D = TDayType;
    // Ranges are inclusive index pairs, and a schedule that doesn't apply to the day type gives
    // none. Off-peak on a working day is split in two around the peak, and on a Sunday it is the
    // whole day.
    struct Case { S schedule; D dayType; bool applies; TPeriodRanges ranges; };
    const Case cases[] = {
        {S::psFlat, D::dtSaturday, true, {{0, 47}}},
        {S::psPeak, D::dtWorking, true, {{14, 43}}},
        {S::psPeak, D::dtSatSunHoliday, false, {}},
        {S::psOffPeak, D::dtWorking, true, {{0, 13}, {44, 47}}},
        {S::psOffPeak, D::dtSunday, true, {{0, 47}}},
        {S::ps7DayPeak, D::dtSatSunHoliday, true, {{14, 43}}},
        {S::psWOR, D::dtWorking, true, {{0, 47}}},
        {S::psWOR, D::dtAll, false, {}},
        {S::psNON, D::dtSatSunHoliday, true, {{0, 47}}},
        {S::psNON, D::dtWorking, false, {}},
    };
    for (const Case& c : cases) {
        const int id = static_cast<int>(c.schedule) * 100 + static_cast<int>(c.dayType);
        EXPECT_EQ(ZuProfileSeries::ScheduleAppliesToDayType(c.schedule, c.dayType), c.applies) << id;
        TPeriodRanges ranges;
        ZuProfileSeries::PeriodRangesForSchedule(c.schedule, ranges, c.dayType, 48, 14, 43);
        EXPECT_EQ(ranges, c.ranges) << id;
    }
    // A value outside the handled schedules raises from both functions, so it can't pass for a
    // schedule that simply doesn't apply.
    const auto unknown = static_cast<TPeakSchedule>(9);
    EXPECT_EQ(qv::test::RaisedMessage([&] { ZuProfileSeries::ScheduleAppliesToDayType(unknown, D::dtAll); }),
              "Unhandled PeakSchedule: 9");
    TPeriodRanges ranges;
    EXPECT_EQ(qv::test::RaisedMessage([&] { ZuProfileSeries::PeriodRangesForSchedule(unknown, ranges, D::dtAll, 48, 14, 43); }),
              "Unhandled PeakSchedule: 9");

    const char* names[] = {"None", "Monthly", "Quarterly", "Annual", "Custom"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ZuProfileSeries::SeasonTypeName(static_cast<TSeasonType>(i)), names[i]);
}

TEST(ProfileValueHoursTest, FlatDaysAndGroups)
{
    TProfile half = ProfileOf(std::vector<double>(48, 100));
    half.SetDayTypeValue(TDayType::dtWorking);
    TProfile five = ProfileOf(std::vector<double>(288, 100));
    five.SetDayTypeValue(TDayType::dtWorking);
    TProfile weekend = ProfileOf(std::vector<double>(48, 100), ProfileSaturday);
    weekend.SetDayTypeValue(TDayType::dtSatSunHoliday);
    const TPayoffFunc doubled = [](double x) { return 2 * x; };
    struct Case { const TProfile* p; TPeakSchedule schedule; const TPayoffFunc* payoff; int count; double expected; };
    // Value-hours are each value times its period's hours: 100 * 24 = 2400 for a flat day and 100
    // * 30 * 0.5 = 1500 for the peak. A count of -1 works on the profile's own periods, while 24
    // or 48 groups them first; the total must not depend on that choice.
    const Case cases[] = {
        {&half, TPeakSchedule::psFlat, nullptr, -1, 2400},
        {&half, TPeakSchedule::psFlat, nullptr, 24, 2400},
        {&half, TPeakSchedule::psFlat, nullptr, 48, 2400},
        {&half, TPeakSchedule::psPeak, nullptr, -1, 1500},
        {&half, TPeakSchedule::psOffPeak, nullptr, -1, 900},
        {&half, TPeakSchedule::psFlat, &doubled, 24, 4800},
        {&weekend, TPeakSchedule::psPeak, nullptr, -1, 0},
        {&weekend, TPeakSchedule::psNON, nullptr, -1, 2400},
        {&five, TPeakSchedule::psFlat, nullptr, -1, 2400},
        {&five, TPeakSchedule::psFlat, nullptr, 24, 2400},
        {&five, TPeakSchedule::psPeak, nullptr, 48, 1500},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.p->ValueHoursTotal(c.schedule, c.payoff ? *c.payoff : TPayoffFunc(), c.count), c.expected)
            << c.p->Count() << " periods, schedule " << static_cast<int>(c.schedule) << ", count " << c.count;

    // Missing values add nothing.
    TProfile gaps = half;
    // One missing half hour costs 100 * 0.5 = 50. The hourly grouping loses the same 50, so the
    // remaining half hour isn't stretched to fill its hour.
    gaps.SetValueX(0, ProfileTestNaN);
    EXPECT_DOUBLE_EQ(gaps.ValueHoursTotal(TPeakSchedule::psFlat, {}, -1), 2350);
    EXPECT_DOUBLE_EQ(gaps.ValueHoursTotal(TPeakSchedule::psFlat, {}, 24), 2350);
}

TEST(ProfileValueHoursTest, GroupCountsThatWouldDivideByZeroAreRefused)
{
    TProfile half = ProfileOf(std::vector<double>(48, 100));
    struct Case { int count; const char* named; };
    // The number of values in a group is an integer division: 48 / 4 = 12 and 48 / 49 = 0. Both
    // are refused, as are zero and a negative count other than -1.
    const Case cases[] = {{0, "CalculatePeriodCount 0"}, {-2, "CalculatePeriodCount -2"},
                          {4, "CalculatePeriodCount 4 groups 12"}, {49, "CalculatePeriodCount 49 groups 0"}};
    for (const Case& c : cases) {
        try {
            (void)half.ValueHoursTotal(TPeakSchedule::psFlat, {}, c.count);
            ADD_FAILURE() << c.count << " raised nothing";
        } catch (const EArgumentException& e) {
            EXPECT_TRUE(e.Message().contains(c.named)) << e.Message().toStdString();
        }
    }
}

TEST(ProfileShapeTest, SmoothWrapsRoundTheDay)
{
    TProfile p = ProfileOf({1, 2, 3, 4});
    // The window reaches one period each way and wraps round the day: index 0 averages 4, 1 and 2,
    // which is 7 / 3. Averages come from the original values; using the already smoothed first
    // value would make index 1 differ from 2.
    p.Smooth(1);
    ExpectValues(p, {7.0 / 3, 2, 3, 8.0 / 3}, "Smooth 1");

    // Missing values are left out of the average, so a gap is filled if its window holds a valid
    // value. Index 1 sees indices 0 to 2, all missing, and stays missing.
    TProfile gaps = ProfileOf({ProfileTestNaN, ProfileTestNaN, ProfileTestNaN, 4});
    gaps.Smooth(1);
    ExpectValues(gaps, {4, ProfileTestNaN, 4, 4}, "Smooth over gaps");

    TProfile wide = ProfileOf({1, 2, 3, 4});
    wide.Smooth(0);
    ExpectValues(wide, {1, 2, 3, 4}, "Smooth 0");
    // The nine values cover the four-period day twice, 2 * 10 = 20, and add the period's own value
    // once more, so index 0 gives 21 / 9. A reach equal to the count is the widest allowed; 5 is
    // refused before any value changes.
    wide.Smooth(4);
    // Nine values a window, so the day's own values come round more than once.
    ExpectValues(wide, {21.0 / 9, 22.0 / 9, 23.0 / 9, 24.0 / 9}, "Smooth over the whole day");
    TProfile tooWide = ProfileOf({1, 2, 3, 4});
    EXPECT_THROW(tooWide.Smooth(5), EProfilePeriodException);
    ExpectValues(tooWide, {1, 2, 3, 4}, "after a window wider than the day");
}

TEST(ProfileShapeTest, PeakDefinitionFromTheShape)
{
    // Builds a half-hour day that is 1 from one index to the other, both included, and 0
    // elsewhere.
    const auto shaped = [](std::int32_t from, std::int32_t to) {
        std::vector<double> v(48, 0);
        for (std::int32_t i = from; i <= to; ++i)
            v[static_cast<std::size_t>(i)] = 1;
        return ProfileOf(v);
    };
    // A flat day gives no edge to find and is reported as the longest peak, pdPeak0723. The shaped
    // days must match a definition at both ends: starting at 13 or ending at 40 gives pdNA.
    EXPECT_EQ(ProfileOf(std::vector<double>(48, 5)).AnalysePeakDefinition(), TPeakDefinition::pdPeak0723);
    EXPECT_EQ(shaped(14, 43).AnalysePeakDefinition(), TPeakDefinition::pdPeak0722);
    EXPECT_EQ(shaped(14, 45).AnalysePeakDefinition(), TPeakDefinition::pdPeak0723);
    EXPECT_EQ(shaped(14, 41).AnalysePeakDefinition(), TPeakDefinition::pdPeak0721);
    EXPECT_EQ(shaped(13, 43).AnalysePeakDefinition(), TPeakDefinition::pdNA);
    EXPECT_EQ(shaped(14, 40).AnalysePeakDefinition(), TPeakDefinition::pdNA);
    EXPECT_TRUE(shaped(14, 43).ConformsToPeakDefinition(TPeakDefinition::pdPeak0722));
    EXPECT_FALSE(shaped(14, 43).ConformsToPeakDefinition(TPeakDefinition::pdPeak0721));
}

} // namespace
} // namespace qv
