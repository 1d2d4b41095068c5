#include "ZuProfileSeries.h"

#include "ProfilesTestSupport.h"
#include "ZuDateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv {
namespace {

using qv::test::DayNumber;

constexpr double PopulateNaN = std::numeric_limits<double>::quiet_NaN();
const TIntDate PopulateDay = DayNumber(2024, 3, 5);

// Values for periods first .. first + count - 1, each its period number unless a value
// is given.
TIntervalValuesForDate RawValues(std::int32_t interval, std::int32_t first, std::int32_t count,
                                 double value = PopulateNaN, std::int32_t skip = -1)
{
    TIntervalValuesForDate values(PopulateDay, interval);
    for (std::int32_t p = first; p < first + count; ++p)
        if (p != skip)
            values.Add(p, std::isnan(value) ? p : value);
    return values;
}

void ExpectPopulated(const TProfile& p, const std::vector<double>& head, const char* what)
{
    for (std::size_t i = 0; i < head.size(); ++i) {
        const double got = p.ValueX(static_cast<std::int32_t>(i));
        if (std::isnan(head[i]))
            EXPECT_TRUE(std::isnan(got)) << what << " [" << i << "] = " << got;
        else
            EXPECT_DOUBLE_EQ(got, head[i]) << what << " [" << i << "]";
    }
}

TEST(ProfilePopulateTest, FiveMinuteValuesIntoHalfHours)
{
    const double n = PopulateNaN;
    struct Case { const char* what; std::int32_t count; TProfileDataType type; std::vector<double> head; };
    const Case cases[] = {
        {"6 as price", 6, TProfileDataType::pdPrice, {3.5, n}},
        {"6 as energy", 6, TProfileDataType::pdEnergy, {21, n}},
        {"12 as price", 12, TProfileDataType::pdPrice, {3.5, 9.5, n}},
        {"12 as payment", 12, TProfileDataType::pdPayment, {21, 57, n}},
        {"5 of a half hour: incomplete, dropped", 5, TProfileDataType::pdPrice, {n}},
    };
    for (const Case& c : cases) {
        TProfile p = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
        p.PopulateValues(RawValues(5, 1, c.count), c.type, false);
        ExpectPopulated(p, c.head, c.what);
    }

    // A profile without values takes the source's own periods.
    TProfile empty = TProfile::CreateEmpty(PopulateDay);
    empty.PopulateValues(RawValues(5, 1, 6), TProfileDataType::pdPrice, false);
    EXPECT_EQ(empty.Count(), 288);
    EXPECT_DOUBLE_EQ(empty.ValueX(5), 6);
}

TEST(ProfilePopulateTest, HalfHourIntoFiveMinutes)
{
    struct Case { TProfileDataType type; double each; };
    const Case cases[] = {{TProfileDataType::pdPower, 60}, {TProfileDataType::pdEnergy, 10},
                          {TProfileDataType::pdTimeWeightedQuantity, 10}};
    for (const Case& c : cases) {
        TProfile p = TProfile::CreateForPeriodCount(288, PopulateDay, PopulateNaN);
        p.PopulateValues(RawValues(30, 1, 1, 60), c.type, false);
        ExpectPopulated(p, {c.each, c.each, c.each, c.each, c.each, c.each, PopulateNaN}, "one half hour");
        EXPECT_EQ(p.CountValid(), 6);
    }
}

TEST(ProfilePopulateTest, DayInProgressAndSkippedPeriods)
{
    TProfile partial = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    partial.PopulateValues(RawValues(5, 1, 287, 1), TProfileDataType::pdPrice, false);
    EXPECT_EQ(partial.CountValid(), 47);
    EXPECT_TRUE(std::isnan(partial.ValueX(47)));

    TProfile whole = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    whole.PopulateValues(RawValues(5, 1, 288, 1), TProfileDataType::pdPrice, false);
    EXPECT_TRUE(whole.AllValid());
    EXPECT_DOUBLE_EQ(whole.Total(), 48);

    // Period 3 missing: the first half hour is stored from the five values it has.
    TProfile skipped = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    skipped.PopulateValues(RawValues(5, 1, 13, 1, 3), TProfileDataType::pdEnergy, false);
    EXPECT_DOUBLE_EQ(skipped.ValueX(0), 5);
    EXPECT_DOUBLE_EQ(skipped.ValueX(1), 6);
}

TEST(ProfilePopulateTest, RefusedIntervalsAndPeriods)
{
    TProfile p = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.PopulateValues(RawValues(7, 1, 4), TProfileDataType::pdPrice, false); }),
              "Cannot aggregate data from interval 7 to interval 30");
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.PopulateValues(RawValues(45, 1, 4), TProfileDataType::pdPrice, false); }),
              "Cannot expand data from interval 45 to interval 30");
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.PopulateValues(RawValues(5, 0, 4), TProfileDataType::pdPrice, false); }),
              "Invalid period 0 when populating data for " + ZuDateUtils::DateToStrOrBlank(PopulateDay));
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.PopulateValues(nullptr, TProfileDataType::pdPrice, false); }),
              "TProfile.PopulateValues: Source must be assigned");
    EXPECT_EQ(p.CountValid(), 0);

    // A whole day of half hours whose last entry names period 49: the target index
    // is refused, what came before stays stored.
    TIntervalValuesForDate beyond = RawValues(30, 1, 47);
    beyond.Add(49, 1);
    EXPECT_THROW(p.PopulateValues(beyond, TProfileDataType::pdPrice, false), EProfilePeriodException);
    EXPECT_DOUBLE_EQ(p.ValueX(0), 1);
}

TEST(ProfilePopulateTest, AccumulationAddsOntoValidValues)
{
    TProfile source = TProfile::CreateForPeriodCount(48, PopulateDay, 2);
    source.SetValueX(1, PopulateNaN);
    for (const bool accumulate : {true, false}) {
        TProfile p = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
        p.PopulateValues(&source, TProfileDataType::pdPower, accumulate);
        p.PopulateValues(&source, TProfileDataType::pdPower, accumulate);
        EXPECT_DOUBLE_EQ(p.ValueX(0), accumulate ? 4 : 2);
        EXPECT_TRUE(std::isnan(p.ValueX(1)));
    }
    // Five-minute raw values accumulated into a half hour twice.
    TProfile halfHours = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    halfHours.PopulateValues(RawValues(5, 1, 6), TProfileDataType::pdEnergy, true);
    halfHours.PopulateValues(RawValues(5, 1, 6), TProfileDataType::pdEnergy, true);
    EXPECT_DOUBLE_EQ(halfHours.ValueX(0), 42);
    // Storing NaN onto a valid value with accumulation makes it missing.
    TProfile missing = TProfile::CreateForPeriodCount(1, 0, PopulateNaN);
    TProfile target = TProfile::CreateForPeriodCount(1, 0, 3);
    target.PopulateValues(&missing, TProfileDataType::pdPower, true);
    EXPECT_TRUE(std::isnan(target.ValueX(0)));
}

// A five-minute profile into half hours gives what its values give as raw values,
// a missing value making its half hour missing and an incomplete last half hour left out.
TEST(ProfilePopulateTest, FromAProfileAsFromRawValues)
{
    for (const std::int32_t count : {288, 287}) {
        for (const TProfileDataType type : {TProfileDataType::pdPrice, TProfileDataType::pdEnergy}) {
            TProfile five = TProfile::CreateForPeriodCount(count, PopulateDay, PopulateNaN);
            TIntervalValuesForDate raw(PopulateDay, 5);
            for (std::int32_t i = 0; i < count; ++i) {
                const double v = i == 40 ? PopulateNaN : (i * 37 % 101) / 7.0;
                five.SetValueX(i, v);
                raw.Add(i + 1, v);
            }
            TProfile fromProfile = TProfile::CreateForPeriodCount(48, PopulateDay, 1);
            TProfile fromRaw = TProfile::CreateForPeriodCount(48, PopulateDay, 1);
            fromProfile.PopulateValues(&five, type, true);
            fromRaw.PopulateValues(raw, type, true);
            for (std::int32_t h = 0; h < 48; ++h) {
                if (std::isnan(fromRaw.ValueX(h)))
                    EXPECT_TRUE(std::isnan(fromProfile.ValueX(h))) << count << " " << h;
                else
                    EXPECT_DOUBLE_EQ(fromProfile.ValueX(h), fromRaw.ValueX(h)) << count << " " << h;
            }
            EXPECT_TRUE(std::isnan(fromProfile.ValueX(6))) << count; // holds index 40
            EXPECT_DOUBLE_EQ(fromProfile.ValueX(47), count == 288 ? fromRaw.ValueX(47) : 1) << count;
        }
    }
}

// New Zealand: daylight saving ends on 4 April 2021, 03:00 back to 02:00, so that day
// has 50 half hours and 02:00-03:00 comes twice (periods 5-6 and 7-8).
TEST(ProfilePopulateTest, DaylightSavingEndAgainstAnOrdinaryDay)
{
    const TIntDate end = DayNumber(2021, 4, 4);
    qv::test::TScopedMarketDates nz(qv::test::TestTransitionDate, TEnergyMarket::emNZ, "27/9/2020", "4/4/2021");
    TProfile ordinary = TProfile::CreateForDate(end + 1, PopulateNaN);
    ASSERT_EQ(ordinary.Count(), 48);
    for (std::int32_t i = 0; i < 48; ++i)
        ordinary.SetValueX(i, i + 1);

    TProfile changeDay = TProfile::CreateForDate(end, PopulateNaN);
    ASSERT_EQ(changeDay.Count(), 50);
    changeDay.PopulateValues(&ordinary, TProfileDataType::pdPower, false);
    ExpectPopulated(changeDay, {1, 2, 3, 4, 5, 6, 5, 6, 7, 8}, "ordinary into the change day");
    EXPECT_DOUBLE_EQ(changeDay.ValueX(49), 48);
    EXPECT_TRUE(changeDay.AllValid());

    // Back again: the second pass through the repeated hour is what the ordinary day keeps.
    for (std::int32_t i = 0; i < 50; ++i)
        changeDay.SetValueX(i, i + 1);
    TProfile back = TProfile::CreateForDate(end + 1, PopulateNaN);
    back.PopulateValues(&changeDay, TProfileDataType::pdPower, false);
    ExpectPopulated(back, {1, 2, 3, 4, 7, 8, 9, 10}, "the change day into an ordinary one");
    EXPECT_DOUBLE_EQ(back.ValueX(47), 50);
}

} // namespace
} // namespace qv
