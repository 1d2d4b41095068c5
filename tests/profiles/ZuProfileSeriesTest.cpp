// The profile series: shape, filling, whole-series changes and queries.
#include "ZuProfileSeries.h"

#include "ProfilesTestSupport.h"
#include "ZuHolidays.h"
#include "ZuTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv {
namespace series_test {

using qv::test::DayNumber;
using qv::test::RaisedMessage;
using qv::test::TScopedMarketDates;

// Passed to Setup it creates days full of missing values; comparisons with it need std::isnan.
constexpr double SNaN = std::numeric_limits<double>::quiet_NaN();
// A Monday.
const TIntDate SeriesDay = DayNumber(2020, 2, 3);

// Half-hour days from SeriesDay, each value its day offset * 100 + period.
void FillHalfHours(TProfileSeries& s, int days)
{
    // The end date is included, hence the - 1: three days run from SeriesDay to SeriesDay + 2. Day
    // offset 2, index 1 gets 202, so a value tells where it came from.
    s.Setup(SeriesDay, SeriesDay + days - 1, 0, true, 48);
    for (int d = 0; d < days; ++d)
        for (int i = 0; i < 48; ++i)
            s.Items(d).SetValueX(i, d * 100 + i + 1);
}

// Joins the values of all days in date order, which lets two series be compared as one row of
// numbers. A day without values adds nothing.
std::vector<double> AllValues(const TProfileSeries& s)
{
    std::vector<double> all;
    for (const TProfile& p : s.Profiles())
        all.insert(all.end(), p.DataDirect().begin(), p.DataDirect().end());
    return all;
}

// The last two arguments of Setup decide the length of each day: a positive count is used as it
// is, 0 gives days without values, and -1 gives one value a day, or with multiple periods the
// day's own count.
TEST(ProfileSeriesTest, SetupForms)
{
    const TScopedMarketDates dates(qv::test::TestTransitionDate);
    struct Case { const char* what; double init; bool multiple; std::int32_t periods; std::vector<int> counts; };
    const Case cases[] = {
        {"48 of 5", 5, true, 48, {48, 48, 48}},
        {"one value a day", 5, false, -1, {1, 1, 1}},
        {"no values", SNaN, true, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TProfileSeries s;
        // The fraction of the end date is dropped, so SeriesDay + 2.75 still ends the series on
        // the third day.
        s.Setup(SeriesDay, SeriesDay + 2.75, c.init, c.multiple, c.periods);
        ASSERT_EQ(s.Count(), 3) << c.what;
        EXPECT_EQ(s.StartDate(), SeriesDay) << c.what;
        EXPECT_EQ(s.EndDate(), SeriesDay + 2) << c.what;
        EXPECT_EQ(s.MultiplePeriods(), c.multiple) << c.what;
        for (int d = 0; d < 3; ++d) {
            EXPECT_EQ(s[d].Count(), c.counts[static_cast<std::size_t>(d)]) << c.what;
            EXPECT_EQ(s[d].Date(), SeriesDay + d) << c.what;
            // The case with a NaN start value has no values at all, so this loop never compares
            // NaN with NaN.
            for (double v : s[d].DataDirect())
                EXPECT_EQ(v, c.init) << c.what;
        }
    }

    // Each day's own count across the five-minute transition.
    TProfileSeries own;
    own.Setup(qv::test::TestTransitionDate - 1, qv::test::TestTransitionDate, SNaN, true, -1);
    EXPECT_EQ(own[0].Count(), 48);
    EXPECT_EQ(own[1].Count(), 288);
    // 48 + 288 values. The smallest interval then comes from the longer day: 1440 minutes / 288 =
    // 5.
    EXPECT_EQ(own.NumberOfPeriods(), 336);
    EXPECT_EQ(own.MinInterval(), 5);
    EXPECT_EQ(own.MaxStandardPeriodCountInDateRange(own.StartDate(), own.StartDate()), 48);
    EXPECT_EQ(own.MaxStandardPeriodCountInDateRange(own.StartDate(), own.EndDate()), 288);
    // A reversed range counts as empty and gives 0, while a range reaching past the last day
    // raises, as the last check shows.
    EXPECT_EQ(own.MaxStandardPeriodCountInDateRange(own.EndDate(), own.StartDate()), 0);
    // The two days lie on either side of a change of month and quarter, so each month or quarter
    // sees only one of them. One without a day in the series gives 0.
    EXPECT_EQ(own.MaxStandardPeriodCountInMonthNumber(9), 48);
    EXPECT_EQ(own.MaxStandardPeriodCountInMonthNumber(10), 288);
    EXPECT_EQ(own.MaxStandardPeriodCountInMonthNumber(1), 0);
    EXPECT_EQ(own.MaxStandardPeriodCountInQuarterNumber(3), 48);
    EXPECT_EQ(own.MaxStandardPeriodCountInQuarterNumber(4), 288);
    EXPECT_THROW(own.MaxStandardPeriodCountInDateRange(own.StartDate(), own.EndDate() + 1), EOutOfRangeException);
}

// An empty range removes the days but keeps the start date of the last filled setup, and the end
// date becomes the day before it. Every query must then give a neutral answer instead of raising.
TEST(ProfileSeriesTest, EmptySetupsKeepTheStart)
{
    TProfileSeries s;
    EXPECT_EQ(s.StartDate(), 0);
    // The end is start + count - 1, which is -1 for a new series with start 0.
    EXPECT_EQ(s.EndDate(), -1);
    s.Setup(SeriesDay, SeriesDay + 1, 1, true, 48);
    // A zero start, a zero end and a reversed range each count as empty. In the last pair both
    // dates lie on different days once the fraction is dropped, with the end first.
    for (const auto& [from, to] : {std::pair<double, double>{0, SeriesDay + 9}, {SeriesDay + 9, 0},
                                   {SeriesDay + 9, SeriesDay + 8.5}}) {
        s.Setup(from, to, 1, true, 48);
        EXPECT_EQ(s.Count(), 0);
        EXPECT_EQ(s.StartDate(), SeriesDay);
        EXPECT_EQ(s.EndDate(), SeriesDay - 1);
        // Without days the total is 0, whereas days that hold nothing but missing values total
        // NaN.
        EXPECT_EQ(s.Total(), 0);
        EXPECT_EQ(s.Quality(), 0);
        EXPECT_EQ(s.MinInterval(), 0);
        EXPECT_EQ(s.DescribeMissingValues(), "");
        EXPECT_EQ(s.FirstMissingValue(), -1);
    }
}

// Clear makes every value missing and drops the associated profiles, but the days and their period
// counts stay: 3 * 48 = 144 values.
TEST(ProfileSeriesTest, ClearKeepsTheDays)
{
    TProfileSeries s;
    FillHalfHours(s, 3);
    TProfile season = TProfile::CreateForPeriodCount(48, 0, 1);
    // Hands over the address of a local profile, so the pointer is valid only while season exists.
    s.Items(1).SetAssociated(&season);
    s.Clear();
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(s.ValuesCount(), 144);
    EXPECT_EQ(s.MissingValues(), s.ValuesCount());
    EXPECT_EQ(s.ValidValuesCount(), 0);
    EXPECT_EQ(s[1].Associated(), nullptr);
    // The first and last missing values are reported as days, not as periods.
    EXPECT_EQ(s.FirstMissingValue(), SeriesDay);
    EXPECT_EQ(s.LastMissingValue(), SeriesDay + 2);
}

TEST(ProfileSeriesTest, AccessByPositionDateAndPeriod)
{
    TProfileSeries s;
    s.SetName(QStringLiteral("RRP"));
    FillHalfHours(s, 2);
    // Period 3 counts from 1 and so is index 2; on the second day that holds 100 + 3.
    EXPECT_EQ(s.Value(TDatePeriod{SeriesDay + 1, 3, 30}), 103);
    // The interval of 5 does not match this half-hour day, yet the value lands at index 47: the
    // period number is taken in the day's own periods.
    s.SetValue(TDatePeriod{SeriesDay, 48, 5}, -1);
    // The time part of the date is ignored when looking for the day.
    EXPECT_EQ(s.Profile(SeriesDay + 0.9).ValueX(47), -1);
    // A replaced day may have another number of values: 48 + 2 = 50 in all.
    s.SetProfile(1, TProfile::CreateForPeriodCount(2, SeriesDay + 1, 7));
    EXPECT_EQ(s.NumberOfPeriods(), 50);

    // Outside the series: the day or position is named and nothing changes.
    const QString past = RaisedMessage([&] { (void)s.Profile(SeriesDay + 2); });
    EXPECT_TRUE(past.contains(ZuDateUtils::DateToStrDMY(SeriesDay + 2))) << past.toStdString();
    EXPECT_THROW((void)s.Items(2), EOutOfRangeException);
    EXPECT_THROW((void)s.Items(-1), EOutOfRangeException);
    EXPECT_THROW(s.SetProfile(2, TProfile::CreateEmpty(0)), EOutOfRangeException);
    EXPECT_THROW(s.SetValue(TDatePeriod{SeriesDay, 49, 30}, 1), EProfilePeriodException);
    // Trimming to a date beyond the series raises, whereas a date before the start, as used
    // further down, changes nothing.
    EXPECT_THROW(s.TrimLeft(SeriesDay + 3), EOutOfRangeException);
    EXPECT_EQ(s.Count(), 2);

    s.TrimLeft(SeriesDay - 4);
    EXPECT_EQ(s.StartDate(), SeriesDay);
    // Drops the days before the given date. The day left is the one with two values set above, so
    // its index 1 holds 7.
    s.TrimLeft(SeriesDay + 1);
    EXPECT_EQ(s.StartDate(), SeriesDay + 1);
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(s[0].ValueX(1), 7);
}

// Three ways to carry values from one series to another: Clone copies days and values but not the
// name, AssignAverages reshapes its target to the source's days, and PopulateValues keeps the
// target's days and fills those both series hold.
TEST(ProfileSeriesTest, CloneAssignAveragesAndPopulateFromSeries)
{
    TProfileSeries source;
    source.SetName(QStringLiteral("source"));
    FillHalfHours(source, 3);
    source.Items(2).SetValueX(0, SNaN);

    TProfileSeries copy;
    copy.Clone(source);
    EXPECT_EQ(copy.Name(), "");
    EXPECT_TRUE(copy.MultiplePeriods());
    EXPECT_EQ(copy.StartDate(), SeriesDay);
    ASSERT_EQ(copy.Count(), 3);
    const std::vector<double> a = AllValues(source), b = AllValues(copy);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))) << i;

    TProfileSeries averages;
    // Set up with eleven days and an earlier start, to show that AssignAverages replaces the shape
    // and does not merely fill it.
    averages.Setup(SeriesDay - 10, SeriesDay, 0, true, 48);
    source.AssignAverages(averages);
    ASSERT_EQ(averages.Count(), 3);
    EXPECT_EQ(averages.StartDate(), SeriesDay);
    // The mean of 1 to 48 is 49 / 2 = 24.5.
    EXPECT_DOUBLE_EQ(averages[0].ValueX(0), 24.5);
    // The missing first value is left out of both the sum and the count: 202 to 248 are 47 values
    // with mean 225.
    EXPECT_DOUBLE_EQ(averages[2].ValueX(0), (200.0 * 47 + (2 + 48) * 47 / 2.0) / 47);

    // Only the overlap is filled.
    TProfileSeries target;
    target.Setup(SeriesDay + 2, SeriesDay + 4, -5, true, 48);
    target.PopulateValues(source, TProfileDataType::pdPrice, false);
    // A missing source value overwrites the -5, so inside the overlap the target takes over gaps
    // too.
    EXPECT_TRUE(std::isnan(target[0].ValueX(0)));
    EXPECT_EQ(target[0].ValueX(1), 202);
    EXPECT_EQ(target[1].ValueX(0), -5);
    EXPECT_EQ(target[2].ValueX(47), -5);
}

// Values of a shorter interval are averaged into the periods of the series, and periods without
// any source value stay missing.
TEST(ProfileSeriesTest, PopulateFromIntervalValues)
{
    TProfileSeries s;
    s.Setup(SeriesDay, SeriesDay + 1, SNaN, true, 48);
    TIntervalValues values;
    // The day is both the map key and the first constructor argument. The reference points into
    // the map, so the values added through it belong to the entry.
    TIntervalValuesForDate& first = values.try_emplace(SeriesDay, SeriesDay, 5).first->second;
    for (int p = 1; p <= 12; ++p)
        first.Add(p, p);
    s.PopulateValues(values, TProfileDataType::pdPrice, false);
    // Six five-minute values make one half hour: 1 to 6 average 3.5 and 7 to 12 average 9.5.
    EXPECT_DOUBLE_EQ(s[0].ValueX(0), 3.5);
    EXPECT_DOUBLE_EQ(s[0].ValueX(1), 9.5);
    EXPECT_EQ(s.ValidValuesCount(), 2);

    // A day outside the series is named; the days before it stay filled.
    values.try_emplace(SeriesDay + 5, SeriesDay + 5, 30).first->second.Add(1, 1);
    // Adding period 1 again replaces its value, so the first half hour becomes 120 / 6 = 20. This
    // is how the last check can tell that the earlier day was filled before the error.
    values.begin()->second.Add(1, 100);
    EXPECT_EQ(RaisedMessage([&] { s.PopulateValues(values, TProfileDataType::pdPrice, false); }),
              "Invalid date " + ZuDateUtils::DateToStrOrBlank(SeriesDay + 5) + " when populating data");
    EXPECT_DOUBLE_EQ(s[0].ValueX(0), (100 + 2 + 3 + 4 + 5 + 6) / 6.0);
}

// Each value becomes the logarithm of its ratio to the value before it, and the return value
// counts the results that are missing. The first value has no predecessor and is always among
// them.
TEST(ProfileSeriesTest, TakeLogDeltas)
{
    struct Case { std::vector<double> values; std::vector<double> deltas; int invalid; };
    // A value that is zero, negative or missing spoils two results, its own and the next one. In
    // the third case 5 has no usable predecessor, but 10 after 5 gives log 2 again, so two results
    // are missing.
    const Case cases[] = {
        {{1, 2, 4}, {SNaN, std::log(2.0), std::log(2.0)}, 1},
        {{2, -1, 3}, {SNaN, SNaN, SNaN}, 3},
        {{SNaN, 5, 10}, {SNaN, SNaN, std::log(2.0)}, 2},
        {{3, 0, 3}, {SNaN, SNaN, SNaN}, 3},
    };
    for (const Case& c : cases) {
        // One value a day: the deltas run across the days.
        TProfileSeries s;
        s.Setup(SeriesDay, SeriesDay + 2, 0, false, -1);
        for (int d = 0; d < 3; ++d)
            s.Items(d).SetValueX(0, c.values[static_cast<std::size_t>(d)]);
        EXPECT_EQ(s.TakeLogDeltas(), c.invalid);
        for (int d = 0; d < 3; ++d) {
            const double want = c.deltas[static_cast<std::size_t>(d)], got = s[d].ValueX(0);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << d;
            else
                EXPECT_DOUBLE_EQ(got, want) << d;
        }
    }
}

// Neighbouring gaps are joined into one range even across midnight. Periods are written as index +
// 1 with two digits, so index 47 reads P48 and index 1 reads P02.
TEST(ProfileSeriesTest, DescribeMissingValuesAcrossDays)
{
    TProfileSeries s;
    FillHalfHours(s, 3);
    EXPECT_EQ(s.DescribeMissingValues(), "");
    for (const auto& [day, index] : {std::pair{1, 47}, {2, 0}, {2, 1}})
        s.Items(day).SetValueX(index, SNaN);
    EXPECT_EQ(s.DescribeMissingValues(), "from 04-02-2020 P48 to 05-02-2020 P02");

    for (int i = 4; i <= 6; ++i)
        s.Items(0).SetValueX(i, SNaN);
    // A single missing value is written as a range whose two ends are the same.
    s.Items(2).SetValueX(47, SNaN);
    EXPECT_EQ(s.DescribeMissingValues(), "from 03-02-2020 P05 to 03-02-2020 P07, from 04-02-2020 P48 to 05-02-2020 P02, "
                                         "from 05-02-2020 P48 to 05-02-2020 P48");
    EXPECT_EQ(s.FirstMissingValue(), SeriesDay);
    EXPECT_EQ(s.LastMissingValue(), SeriesDay + 2);
}

TEST(ProfileSeriesTest, AveragesByScheduleAndDayType)
{
    // Monday to Sunday with a holiday on the Wednesday; values 10 off-peak, 100 peak.
    TProfileSeries s;
    s.Setup(SeriesDay, SeriesDay + 6, 10, true, 48);
    // Indexes 14 to 43 are periods 15 to 44, the thirty half hours from 07:00 to 22:00.
    for (int d = 0; d < s.Count(); ++d)
        for (int i = 14; i <= 43; ++i)
            s.Items(d).SetValueX(i, 100);
    // Before day types are set no value counts as peak, so the peak average is missing; the flat
    // average does not depend on them.
    EXPECT_TRUE(std::isnan(s.Average(TPeakSchedule::psPeak, -1, -1)));
    EXPECT_DOUBLE_EQ(s.Average(TPeakSchedule::psFlat, -1, -1), (30 * 100 + 18 * 10) / 48.0);

    THolidays holidays;
    holidays.Add(SeriesDay + 2);
    s.SetDayTypes(&holidays, 2);
    EXPECT_EQ(s[2].DayType(), TDayType::dtSatSunHoliday);
    // Monday, Tuesday, Thursday and Friday give 4 * 30 = 120 peak values. The 400 adds 300 to
    // their sum, giving 12300 / 120 = 102.5, and the 900 on the holiday has no effect.
    s.Items(3).SetValueX(20, 400); // a working day's peak
    s.Items(2).SetValueX(20, 900); // the holiday: not peak
    EXPECT_DOUBLE_EQ(s.Average(TPeakSchedule::psPeak, -1, -1), (4 * 30 * 100 + 300) / 120.0);
    EXPECT_DOUBLE_EQ(s.Average(TPeakSchedule::psPeak, SeriesDay + 3, SeriesDay + 3), (29 * 100 + 400) / 30.0);
    // A range that starts before the series is cut to the days held, here Monday alone. A range
    // entirely outside gives NaN.
    EXPECT_DOUBLE_EQ(s.Average(TPeakSchedule::psPeak, SeriesDay - 9, SeriesDay), 100);
    EXPECT_TRUE(std::isnan(s.Average(TPeakSchedule::psPeak, SeriesDay + 9, SeriesDay + 10)));
    // On the weekend all 48 periods belong to this schedule, including the hours that are peak on
    // a working day.
    EXPECT_DOUBLE_EQ(s.Average(TPeakSchedule::psNON, SeriesDay + 5, SeriesDay + 6), (30 * 100 + 18 * 10) / 48.0);

    // A five-minute value weighs a sixth of a half-hour one.
    TProfileSeries mixed;
    mixed.Setup(SeriesDay, SeriesDay + 1, 0, true, 48);
    mixed.SetProfile(1, TProfile::CreateForPeriodCount(288, SeriesDay + 1, 7));
    // Weighting by time gives both days equal shares, (0 + 7) / 2. Counting values alone would
    // give 288 * 7 / 336 = 6.
    EXPECT_DOUBLE_EQ(mixed.Average(TPeakSchedule::psFlat, -1, -1), 3.5);
}

// Quality is the share of minutes with a valid value, so a missing half hour costs six times as
// much as a missing five minutes.
TEST(ProfileSeriesTest, QualityCountsMinutes)
{
    TProfileSeries s;
    FillHalfHours(s, 2);
    EXPECT_EQ(s.Quality(), 1);
    s.SetProfile(1, TProfile::CreateForPeriodCount(288, SeriesDay + 1, 1));
    for (int i = 0; i < 24; ++i)
        s.Items(0).SetValueX(i, SNaN);
    // 24 missing half hours are 720 of 2880 minutes, leaving 0.75. Counted by values it would be
    // 312 / 336, about 0.93.
    EXPECT_DOUBLE_EQ(s.Quality(), 0.75);
}

// Both ends of the range are included, and a period applies only to its own end day. All values
// start missing, so the number of valid ones shows how many were written.
TEST(ProfileSeriesTest, KnockOutWritesZeros)
{
    TProfileSeries s;
    s.Setup(SeriesDay, SeriesDay + 2, SNaN, true, 48);
    s.KnockOut(SeriesDay - 1, 40, SeriesDay + 1, 2); // from a day outside: the whole first day
    EXPECT_EQ(s.ValidValuesCount(), 48 + 2);
    EXPECT_EQ(s[0].ValueX(0), 0);
    EXPECT_EQ(s[1].ValueX(1), 0);
    EXPECT_TRUE(std::isnan(s[1].ValueX(2)));
    // Periods 47 and 48 of the last day add two values: 50 + 2 = 52.
    s.KnockOut(SeriesDay + 2, 47, SeriesDay + 2, 48);
    EXPECT_EQ(s.ValidValuesCount(), 52);
    s.KnockOut(SeriesDay + 2, 1, SeriesDay + 1, 48); // reversed: nothing
    EXPECT_EQ(s.ValidValuesCount(), 52);
    // The end day lies inside the series, so its period must exist; 49 in a day of 48 raises.
    EXPECT_THROW(s.KnockOut(SeriesDay + 2, 48, SeriesDay + 2, 49), EProfilePeriodException);
}

// Each day is scaled with the amount of the latest item due by then. Before the first due date the
// amount is 0, which leaves an addition unchanged, multiplies to 0 and turns a division into a
// missing value.
TEST(ProfileSeriesTest, ScaleBySchedule)
{
    TSchedule factors;
    // Each item is handed over as a unique_ptr, so the schedule owns it.
    factors.Add(std::make_unique<TScheduleItem>(SeriesDay + 1, 2));
    factors.Add(std::make_unique<TScheduleItem>(SeriesDay + 2, 4));
    struct Case { TScalingOperator op; std::vector<double> firstValues; };
    // The amounts replace one another and are not added up: on the third day 10 + 4 = 14, not 16.
    const Case cases[] = {
        {TScalingOperator::soDivide, {SNaN, 5, 2.5}},
        {TScalingOperator::soAdd, {10, 12, 14}},
        {TScalingOperator::soMultiplyFlat, {0, 20, 40}},
    };
    for (const Case& c : cases) {
        TProfileSeries s;
        s.Setup(SeriesDay, SeriesDay + 2, 10, true, 48);
        s.ScaleBySchedule(&factors, c.op, TRounding::rdNone);
        for (int d = 0; d < 3; ++d) {
            const double want = c.firstValues[static_cast<std::size_t>(d)];
            for (double v : s[d].DataDirect())
                if (std::isnan(want))
                    EXPECT_TRUE(std::isnan(v)) << d;
                else
                    EXPECT_DOUBLE_EQ(v, want) << d;
        }
    }
    // Peak-only scaling and rounding.
    TProfileSeries s;
    s.Setup(SeriesDay + 2, SeriesDay + 2, 1.2345, true, 48);
    s.SetDayTypes(nullptr, 2); // peaks are of working days
    s.ScaleBySchedule(&factors, TScalingOperator::soMultiplyPK0722, TRounding::rd2dp);
    // Index 13 lies before the peak hours: it is not multiplied but is still rounded.
    EXPECT_DOUBLE_EQ(s[0].ValueX(13), 1.23);
    // Rounding comes after the scaling: 1.2345 * 4 = 4.938 gives 4.94, while rounding first would
    // give 1.23 * 4 = 4.92.
    EXPECT_DOUBLE_EQ(s[0].ValueX(14), 4.94);
    // A null schedule leaves the values alone, even for a division.
    s.ScaleBySchedule(nullptr, TScalingOperator::soDivide, TRounding::rdNone);
    EXPECT_DOUBLE_EQ(s[0].ValueX(14), 4.94);
}

TEST(ProfileSeriesTest, NormalisationSchedules)
{
    // Monthly periods laid from 31 January keep the day, or take a shorter month's last.
    TProfileSeries s;
    const TIntDate start = DayNumber(2021, 1, 31);
    s.Setup(start, DayNumber(2021, 4, 30), 0, false, -1);
    // The values change exactly where the second period begins, so each period is constant and its
    // average is easy to tell.
    for (int d = 0; d < s.Count(); ++d)
        s.Items(d).SetValueX(0, start + d < DayNumber(2021, 2, 28) ? 2 : 4);
    std::unique_ptr<TSchedule> schedule;
    s.CalculateNormalisationSchedule(TSeasonType::drMonthly, schedule);
    ASSERT_TRUE(schedule);
    // Each date is laid from the one before it, so once February has shortened the day to 28 it
    // stays 28 and does not return to 31 in March.
    const std::vector<TIntDate> due{start, DayNumber(2021, 2, 28), DayNumber(2021, 3, 28), DayNumber(2021, 4, 28)};
    ASSERT_EQ(schedule->Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(schedule->Items()[static_cast<std::size_t>(i)]->DueDate(), due[static_cast<std::size_t>(i)]) << i;
    // The amount is the average of the values from this due date up to the next: 2 until 27
    // February, 4 from the 28th on.
    EXPECT_DOUBLE_EQ(schedule->Items()[0]->Amount(), 2);
    EXPECT_DOUBLE_EQ(schedule->Items()[1]->Amount(), 4);
    // The pointer still holds the schedule of the first call. The method wants an empty one and
    // refuses rather than replacing it.
    EXPECT_EQ(RaisedMessage([&] { s.CalculateNormalisationSchedule(TSeasonType::drMonthly, schedule); }),
              "Out parameter NormalisationSchedule must not be assigned.");

    // Dividing each value by its period's average gives 2 / 2 and 4 / 4, so both extremes become
    // 1.
    s.Normalise(TSeasonType::drMonthly);
    EXPECT_DOUBLE_EQ(s.Minimum(), 1);
    EXPECT_DOUBLE_EQ(s.Maximum(), 1);

    std::unique_ptr<TSchedule> none;
    EXPECT_EQ(RaisedMessage([&] { s.Normalise(TSeasonType::drCustom); }), "Unsupported NormalisationSchedule Custom");
    EXPECT_EQ(RaisedMessage([&] { s.CalculateNormalisationSchedule(TSeasonType::drNone, none); }),
              "Unsupported NormalisationSchedule None");
    // A refused season type leaves the out parameter empty.
    EXPECT_FALSE(none);
    TProfileSeries empty;
    // An empty series raises nothing, even for a season type that is refused when there are days.
    empty.Normalise(TSeasonType::drCustom);
    EXPECT_EQ(empty.Count(), 0);
}

// Days without values and days of missing values must not disturb the extremes or the smallest
// interval. With nothing valid, Total gives NaN but TotalOfValidValues gives 0.
TEST(ProfileSeriesTest, ExtremesTotalsAndIntervals)
{
    TProfileSeries s;
    s.Setup(SeriesDay, SeriesDay + 2, SNaN, true, 48);
    EXPECT_TRUE(std::isnan(s.Maximum()));
    EXPECT_TRUE(std::isnan(s.Minimum()));
    EXPECT_TRUE(std::isnan(s.Total()));
    EXPECT_EQ(s.TotalOfValidValues(), 0);

    s.SetProfile(0, TProfile::CreateEmpty(SeriesDay));
    // The series now holds an empty day, a day of missing values and a five-minute day. The
    // negative value matters for Maximum: a search starting from 0 would not return -3.
    s.SetProfile(2, TProfile::CreateForPeriodCount(288, SeriesDay + 2, -3));
    EXPECT_EQ(s.MinInterval(), 5);
    EXPECT_EQ(s.Minimum(), -3);
    EXPECT_EQ(s.Maximum(), -3);
    EXPECT_DOUBLE_EQ(s.TotalOfValidValues(), -3 * 288);

    TProfileSeries firstEmpty;
    firstEmpty.Setup(SeriesDay, SeriesDay + 1, 1, true, 48);
    firstEmpty.SetProfile(0, TProfile::CreateEmpty(0));
    // The empty first day is passed over; the interval comes from the second, 1440 / 48 = 30
    // minutes.
    EXPECT_EQ(firstEmpty.MinInterval(), 30);
}

// Runs the changes one after another on the same two days, so each expected value builds on the
// step before and the order of the calls matters.
TEST(ProfileSeriesTest, WholeSeriesChanges)
{
    TProfileSeries s;
    s.Setup(SeriesDay + 4, SeriesDay + 5, 10, true, 48); // a Friday and a Saturday
    s.SetDayTypes(nullptr, 2);
    // Index 14 is peak on Friday and gets 50, but on Saturday the same index gets the off-peak 5.
    s.SetPeakOffPeak(50, 5, false);
    EXPECT_EQ(s[0].ValueX(14), 50);
    EXPECT_EQ(s[0].ValueX(13), 5);
    EXPECT_EQ(s[1].ValueX(14), 5);
    // Sets whole days: 1 on the working day and 2 on the other, replacing the peak values.
    s.SetWORNON(1, 2);
    EXPECT_EQ(s[0].ValueX(0), 1);
    EXPECT_EQ(s[1].ValueX(47), 2);

    s.Items(0).SetValueX(3, SNaN);
    s.Items(1).SetValueX(0, SNaN);
    TProfileSeries fixed;
    // The copy is repaired while s keeps its gaps, which SetAllInvalidValues needs further down.
    fixed.Clone(s);
    fixed.FixMissingValues();
    EXPECT_EQ(fixed[0].ValueX(3), 1);
    EXPECT_EQ(fixed[1].ValueX(0), 1); // carried over from the day before
    s.SetAllInvalidValues(-1);
    EXPECT_EQ(s.MissingValues(), 0);
    EXPECT_EQ(s[1].ValueX(0), -1);

    TProfileSeries factor;
    // Only Saturday is held by both series, so Multiply and Divide leave Friday as it is: Saturday
    // goes from 2 to 6 and back to 2.
    factor.Setup(SeriesDay + 5, SeriesDay + 9, 3, true, 48);
    s.Multiply(factor);
    EXPECT_EQ(s[0].ValueX(0), 1);
    EXPECT_EQ(s[1].ValueX(1), 6);
    s.Divide(factor, SNaN);
    EXPECT_EQ(s[1].ValueX(1), 2);
    // Keeps what exceeds the limit and makes the rest 0: 2 - 1.5 = 0.5 on Saturday, while Friday's
    // 1 becomes 0 rather than -0.5.
    s.ExcessAbove(1.5);
    EXPECT_EQ(s[1].ValueX(1), 0.5);
    EXPECT_EQ(s[0].ValueX(1), 0);
}

} // namespace series_test
} // namespace qv
