/*
 * Checks how interval data is merged into a profile of another resolution: five-minute values
 * summed or averaged into half hours, half hours spread over five minutes, and days of unequal
 * length mapped onto each other. A test builds a source (raw values, a profile, a series or a
 * season), populates a target whose prior content is known, usually NaN, and reads the target back
 * by index. NaN stands for a missing value throughout, so an entry still NaN afterwards shows that
 * nothing was stored there. Periods count from 1 and profile indices from 0, so period p is found
 * at index p - 1 when both sides have the same interval. The data type decides the arithmetic:
 * prices are averaged, while energies and payments are summed.
 */
#include "ZuProfileSeries.h"
#include "ZuSeasons.h"

#include "ProfilesTestSupport.h"
#include "TestSupport.h"
#include "ZuDateUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>

#include <cmath>
#include <limits>
#include <vector>

namespace qv {
namespace {

using qv::test::DayNumber;

// Doubles as the missing-value marker in profiles and as RawValues' default argument, where it
// asks for period numbers instead.
constexpr double PopulateNaN = std::numeric_limits<double>::quiet_NaN();
const TIntDate PopulateDay = DayNumber(2024, 3, 5);

// Values for periods first .. first + count - 1, each its period number unless a value
// is given.
TIntervalValuesForDate RawValues(std::int32_t interval, std::int32_t first, std::int32_t count,
                                 double value = PopulateNaN, std::int32_t skip = -1)
{
    // Because NaN selects the period number as value, this helper cannot store a NaN entry; a gap
    // is made with skip, which leaves the period out altogether. The default skip of -1 matches no
    // period used here.
    TIntervalValuesForDate values(PopulateDay, interval);
    for (std::int32_t p = first; p < first + count; ++p)
        if (p != skip)
            values.Add(p, std::isnan(value) ? p : value);
    return values;
}

// Compares only the first head.size() entries, so a list that ends in NaN also proves that storing
// stopped at that point. Later entries are not looked at; tests that care about them check
// CountValid or a late index themselves.
void ExpectPopulated(const TProfile& p, const std::vector<double>& head, const char* what)
{
    for (std::size_t i = 0; i < head.size(); ++i) {
        const double got = p.ValueX(static_cast<std::int32_t>(i));
        // NaN compares unequal even to itself, so an expected gap needs its own check rather than
        // EXPECT_DOUBLE_EQ.
        if (std::isnan(head[i]))
            EXPECT_TRUE(std::isnan(got)) << what << " [" << i << "] = " << got;
        else
            EXPECT_DOUBLE_EQ(got, head[i]) << what << " [" << i << "]";
    }
}

// Each raw value equals its period number, which makes the results easy to derive: periods 1 to 6
// sum to 21 and average 3.5, periods 7 to 12 sum to 57 and average 9.5. With five values the
// divisor is five, not six: 15 / 5 = 3.
TEST(ProfilePopulateTest, FiveMinuteValuesIntoHalfHours)
{
    const double n = PopulateNaN;
    struct Case { const char* what; std::int32_t count; TProfileDataType type; std::vector<double> head; };
    const Case cases[] = {
        {"6 as price", 6, TProfileDataType::pdPrice, {3.5, n}},
        {"6 as energy", 6, TProfileDataType::pdEnergy, {21, n}},
        {"12 as price", 12, TProfileDataType::pdPrice, {3.5, 9.5, n}},
        {"12 as payment", 12, TProfileDataType::pdPayment, {21, 57, n}},
        {"5 of a half hour as price: their mean", 5, TProfileDataType::pdPrice, {3, n}},
        {"5 of a half hour as energy: their sum", 5, TProfileDataType::pdEnergy, {15, n}},
    };
    for (const Case& c : cases) {
        // Starting from NaN lets the trailing NaN in each expected list show that the next half
        // hour was not touched.
        TProfile p = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
        p.PopulateValues(RawValues(5, 1, c.count), c.type, false);
        ExpectPopulated(p, c.head, c.what);
    }

    // A profile without values takes the source's own periods.
    TProfile empty = TProfile::CreateEmpty(PopulateDay);
    // Only six values are given, yet the profile gets a full day of five-minute periods: 24 * 60 /
    // 5 = 288. Period 6 lands unmerged at index 5.
    empty.PopulateValues(RawValues(5, 1, 6), TProfileDataType::pdPrice, false);
    EXPECT_EQ(empty.Count(), 288);
    EXPECT_DOUBLE_EQ(empty.ValueX(5), 6);
}

TEST(ProfilePopulateTest, HalfHourIntoFiveMinutes)
{
    struct Case { TProfileDataType type; double each; };
    // Power is a rate, so each of the six parts keeps the full 60; energy and time-weighted
    // quantity are amounts, so they are divided: 60 / 6 = 10.
    const Case cases[] = {{TProfileDataType::pdPower, 60}, {TProfileDataType::pdEnergy, 10},
                          {TProfileDataType::pdTimeWeightedQuantity, 10}};
    for (const Case& c : cases) {
        TProfile p = TProfile::CreateForPeriodCount(288, PopulateDay, PopulateNaN);
        p.PopulateValues(RawValues(30, 1, 1, 60), c.type, false);
        // Half hour 1 covers indices 0 to 5, so index 6 must still be missing; the count below
        // extends that to the rest of the day.
        ExpectPopulated(p, {c.each, c.each, c.each, c.each, c.each, c.each, PopulateNaN}, "one half hour");
        EXPECT_EQ(p.CountValid(), 6);
    }
}

TEST(ProfilePopulateTest, DayInProgressAndSkippedPeriods)
{
    TProfile partial = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    // With 287 values the last half hour has only five of its six, and it must still be stored, as
    // their mean.
    partial.PopulateValues(RawValues(5, 1, 287, 1), TProfileDataType::pdPrice, false);
    EXPECT_EQ(partial.CountValid(), 48);
    EXPECT_DOUBLE_EQ(partial.ValueX(47), 1);

    TProfile whole = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    whole.PopulateValues(RawValues(5, 1, 288, 1), TProfileDataType::pdPrice, false);
    EXPECT_TRUE(whole.AllValid());
    // Each half hour is the mean of six ones, so the 48 of them total 48; summing instead of
    // averaging would give 288.
    EXPECT_DOUBLE_EQ(whole.Total(), 48);

    // Period 3 missing: the first half hour is stored from the five values it has.
    TProfile skipped = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    // Periods 1 to 13 without 3, each worth 1 and summed as energy: five values in the first half
    // hour, six in the second, and period 13 alone in the third.
    skipped.PopulateValues(RawValues(5, 1, 13, 1, 3), TProfileDataType::pdEnergy, false);
    EXPECT_DOUBLE_EQ(skipped.ValueX(0), 5);
    EXPECT_DOUBLE_EQ(skipped.ValueX(1), 6);
    EXPECT_DOUBLE_EQ(skipped.ValueX(2), 1);
}

// Pins the exact texts of the refusals as well as the fact of them, and what the target holds
// after a failure.
TEST(ProfilePopulateTest, RefusedIntervalsAndPeriods)
{
    TProfile p = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    // An interval shorter than the target's counts as aggregation and must divide it evenly; 30 is
    // not a multiple of 7. The 45-minute source below is longer than the target's interval, so it
    // is refused as an expansion instead.
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.PopulateValues(RawValues(7, 1, 4), TProfileDataType::pdPrice, false); }),
              "Cannot aggregate data from interval 7 to interval 30");
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.PopulateValues(RawValues(45, 1, 4), TProfileDataType::pdPrice, false); }),
              "Cannot expand data from interval 45 to interval 30");
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.PopulateValues(RawValues(5, 0, 4), TProfileDataType::pdPrice, false); }),
              "Invalid period 0 when populating data for " + ZuDateUtils::DateToStrOrBlank(PopulateDay));
    EXPECT_EQ(qv::test::RaisedMessage([&] { p.PopulateValues(nullptr, TProfileDataType::pdPrice, false); }),
              "TProfile.PopulateValues: Source must be assigned");
    // None of the four refused calls may leave a value behind, which holds for the period 0 case
    // too, although its later periods 1 to 3 are valid.
    EXPECT_EQ(p.CountValid(), 0);

    // A whole day of half hours whose last entry names period 49: the target index
    // is refused, what came before stays stored.
    TIntervalValuesForDate beyond = RawValues(30, 1, 47);
    // Brings the number of entries to 48, the count of a full day, while period 49 would need
    // index 48, one past the end. A check on the number of entries alone would not notice it.
    beyond.Add(49, 1);
    EXPECT_THROW(p.PopulateValues(beyond, TProfileDataType::pdPrice, false), EProfilePeriodException);
    EXPECT_DOUBLE_EQ(p.ValueX(0), 1);
}

// Covers the four combinations of a valid or missing source value with a valid or missing target
// value.
TEST(ProfilePopulateTest, AccumulationAddsOntoValidValues)
{
    TProfile source = TProfile::CreateForPeriodCount(48, PopulateDay, 2);
    source.SetValueX(1, PopulateNaN);
    // Populating twice tells the modes apart: accumulating gives 2 on the empty target and then 2
    // + 2 = 4, while replacing leaves 2. Index 1 is missing in the source and stays missing either
    // way.
    for (const bool accumulate : {true, false}) {
        TProfile p = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
        p.PopulateValues(&source, TProfileDataType::pdPower, accumulate);
        p.PopulateValues(&source, TProfileDataType::pdPower, accumulate);
        EXPECT_DOUBLE_EQ(p.ValueX(0), accumulate ? 4 : 2);
        EXPECT_TRUE(std::isnan(p.ValueX(1)));
    }
    // Five-minute raw values accumulated into a half hour twice.
    TProfile halfHours = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    // The half hour's sum, 1 + 2 + ... + 6 = 21, is added as a whole on each call, giving 42; the
    // first call finds NaN and simply takes the value.
    halfHours.PopulateValues(RawValues(5, 1, 6), TProfileDataType::pdEnergy, true);
    halfHours.PopulateValues(RawValues(5, 1, 6), TProfileDataType::pdEnergy, true);
    EXPECT_DOUBLE_EQ(halfHours.ValueX(0), 42);
    // Storing NaN onto a valid value with accumulation makes it missing.
    TProfile missing = TProfile::CreateForPeriodCount(1, 0, PopulateNaN);
    TProfile target = TProfile::CreateForPeriodCount(1, 0, 3);
    // The rule is not symmetric: a valid value onto a missing one takes that value, but a missing
    // value onto the 3 makes it missing.
    target.PopulateValues(&missing, TProfileDataType::pdPower, true);
    EXPECT_TRUE(std::isnan(target.ValueX(0)));
}

// A five-minute profile into half hours gives what its values give as raw values: a
// missing value leaves its half hour to the others, as does the end of a day in progress.
TEST(ProfilePopulateTest, FromAProfileAsFromRawValues)
{
    // 288 is a full day, and 287 a day in progress whose last half hour is one value short.
    for (const std::int32_t count : {288, 287}) {
        for (const TProfileDataType type : {TProfileDataType::pdPrice, TProfileDataType::pdEnergy}) {
            TProfile five = TProfile::CreateForPeriodCount(count, PopulateDay, PopulateNaN);
            TIntervalValuesForDate raw(PopulateDay, 5);
            for (std::int32_t i = 0; i < count; ++i) {
                // The formula scatters the values, for example index 1 gives 37 / 7 and index 3
                // gives 10 / 7, so a value put into the wrong group changes a result. Index 40 is
                // the gap.
                const double v = i == 40 ? PopulateNaN : (i * 37 % 101) / 7.0;
                five.SetValueX(i, v);
                // The gap is added as a NaN entry here, not left out as in the helpers further
                // down, so this also covers raw data that holds NaN explicitly.
                raw.Add(i + 1, v);
            }
            // Both targets start at 1 and accumulate, so each half hour should end as 1 plus its
            // merged value. A group wrongly treated as missing would turn the 1 into NaN.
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
            // 40 / 6 = 6, so half hour 6 spans indices 36 to 41 and has five values left. Half
            // hour 47 spans 282 to 287 and lacks the last one when count is 287. Without these two
            // checks, both sides being NaN would pass as agreement.
            EXPECT_TRUE(fromProfile.IsValid(6)) << count; // holds index 40
            EXPECT_TRUE(fromProfile.IsValid(47)) << count;
        }
    }
}

// One day of five-minute values into half hours by every path that merges them: raw
// values into a profile and into a series, a five-minute series into a half-hour one,
// and a season of five-minute profiles expanded into a half-hour series.
struct TMergedDay
{
    // Index i is five-minute period i + 1, and half hour h is made of indices h * 6 to h * 6 + 5.
    std::vector<double> Values; // 288, NaN where the feed gave nothing
};

// Passes a gap on as an absent entry, since raw values need not name every period.
std::vector<double> HalfHoursFromRaw(const TMergedDay& day, TProfileDataType type)
{
    TIntervalValuesForDate raw(PopulateDay, 5);
    for (std::size_t i = 0; i < day.Values.size(); ++i)
        if (!std::isnan(day.Values[i]))
            raw.Add(static_cast<std::int32_t>(i) + 1, day.Values[i]);
    TProfile p = TProfile::CreateForPeriodCount(48, PopulateDay, PopulateNaN);
    p.PopulateValues(raw, type, false);
    const std::span<const double> v = p.DataDirect();
    // The span only views the profile's data, so the values are copied into the returned vector
    // before the local profile is destroyed. The other helpers do the same with their local
    // series.
    return {v.begin(), v.end()};
}

// Like HalfHoursFromRaw, but the raw values reach the target through a container keyed by date and
// a series of a single day.
std::vector<double> HalfHoursFromRawSeries(const TMergedDay& day, TProfileDataType type)
{
    TIntervalValues values;
    // emplace yields an iterator and a flag; the reference is to the entry inside the container,
    // so the values added below are the ones the series reads.
    TIntervalValuesForDate& raw = values.emplace(PopulateDay, TIntervalValuesForDate(PopulateDay, 5)).first->second;
    for (std::size_t i = 0; i < day.Values.size(); ++i)
        if (!std::isnan(day.Values[i]))
            raw.Add(static_cast<std::int32_t>(i) + 1, day.Values[i]);
    TProfileSeries halves;
    halves.Setup(PopulateDay, PopulateDay, PopulateNaN, true, 48);
    halves.PopulateValues(values, type, false);
    const std::span<const double> v = halves[0].DataDirect();
    return {v.begin(), v.end()};
}

// Here a gap is stored as NaN in the source, since a series has a slot for each of its 288 periods
// and cannot leave one out.
std::vector<double> HalfHoursFromSeries(const TMergedDay& day, TProfileDataType type)
{
    TProfileSeries five, halves;
    five.Setup(PopulateDay, PopulateDay, PopulateNaN, true, 288);
    for (std::size_t i = 0; i < day.Values.size(); ++i)
        five.Items(0).SetValueX(static_cast<std::int32_t>(i), day.Values[i]);
    halves.Setup(PopulateDay, PopulateDay, PopulateNaN, true, 48);
    halves.PopulateValues(five, type, false);
    const std::span<const double> v = halves[0].DataDirect();
    return {v.begin(), v.end()};
}

// The season covers just the one day and keeps its 288 values in the profile for dtAll, from which
// the list fills the half-hour series.
std::vector<double> HalfHoursFromSeason(const TMergedDay& day, TProfileDataType type)
{
    TSeasonList list(TSeasonType::drCustom, 1, TPeakDefinition::pdPeak0722);
    TSeason& season = *list.AddCustomSeason(PopulateDay, PopulateDay, 288);
    for (std::size_t i = 0; i < day.Values.size(); ++i)
        season.Profile(TDayType::dtAll)->SetValueX(static_cast<std::int32_t>(i), day.Values[i]);
    TProfileSeries halves;
    halves.SetName(QStringLiteral("RRP"));
    halves.Setup(PopulateDay, PopulateDay, PopulateNaN, true, 48);
    halves.SetDayTypes(nullptr, 1);
    list.PopulateToSeries(halves, type, false);
    const std::span<const double> v = halves[0].DataDirect();
    return {v.begin(), v.end()};
}

// Puts the same day through the four helpers and expects the same half hours from each, so a
// change to the merging rule in one path alone fails here, with the path named in the message.
TEST(ProfilePopulateTest, HalfHoursShortOfFiveMinuteValuesTheSameByEveryPath)
{
    const double n = PopulateNaN;
    constexpr std::int32_t Tested = 10; // the half hour of five-minute indices 60..65
    struct Case { const char* what; TProfileDataType type; std::vector<double> group; bool inProgress; double expected; };
    // A price is divided by the number of values present: 10 + 20 + 30 + 40 + 50 = 150, and 150 /
    // 5 = 30. The energies are their plain sum, 150, not scaled up for the missing sixth. A group
    // with no values gives NaN, not 0.
    const Case cases[] = {
        {"one price", TProfileDataType::pdPrice, {n, n, 75, n, n, n}, false, 75},
        {"five prices", TProfileDataType::pdPrice, {10, 20, n, 30, 40, 50}, false, 30},
        {"six prices", TProfileDataType::pdPrice, {10, 20, 30, 40, 50, 60}, false, 35},
        {"no price", TProfileDataType::pdPrice, {n, n, n, n, n, n}, false, n},
        {"one energy", TProfileDataType::pdEnergy, {n, n, 75, n, n, n}, false, 75},
        {"five energies", TProfileDataType::pdEnergy, {10, 20, n, 30, 40, 50}, false, 150},
        {"no energy", TProfileDataType::pdEnergy, {n, n, n, n, n, n}, false, n},
        {"day in progress, one price", TProfileDataType::pdPrice, {75, n, n, n, n, n}, true, 75},
        {"day in progress, five prices", TProfileDataType::pdPrice, {10, 20, 30, 40, 50, n}, true, 30},
        {"day in progress, one energy", TProfileDataType::pdEnergy, {75, n, n, n, n, n}, true, 75},
        {"day in progress, five energies", TProfileDataType::pdEnergy, {10, 20, 30, 40, 50, n}, true, 150},
    };
    using TPath = std::vector<double> (*)(const TMergedDay&, TProfileDataType);
    // The helpers share one signature so that they fit in this table; a further path needs only a
    // function of that form and a row here.
    const std::pair<const char*, TPath> paths[] = {{"raw values", HalfHoursFromRaw},
                                                   {"raw values into a series", HalfHoursFromRawSeries},
                                                   {"five-minute series", HalfHoursFromSeries},
                                                   {"five-minute season", HalfHoursFromSeason}};
    for (const Case& c : cases) {
        TMergedDay day{std::vector<double>(288, n)};
        // A day in progress has full half hours 0 to 9, then the tested one, and nothing after it.
        // Otherwise the whole day is filled with 2 first, including the tested half hour, which
        // the next loop overwrites.
        const std::int32_t end = c.inProgress ? Tested : 48;
        for (std::int32_t h = 0; h < end; ++h)
            for (std::int32_t k = 0; k < 6; ++k)
                day.Values[static_cast<std::size_t>(h * 6 + k)] = 2;
        for (std::int32_t k = 0; k < 6; ++k)
            day.Values[static_cast<std::size_t>(Tested * 6 + k)] = c.group[static_cast<std::size_t>(k)];
        // A full half hour of twos is 2 as a mean and 6 * 2 = 12 as a sum.
        const double whole = c.type == TProfileDataType::pdPrice ? 2 : 12;
        for (const auto& [path, halfHours] : paths) {
            const std::vector<double> got = halfHours(day, c.type);
            // Stops the test before the indexing below could run past a result of the wrong
            // length.
            ASSERT_EQ(got.size(), 48U) << c.what << " by " << path;
            if (std::isnan(c.expected))
                EXPECT_TRUE(std::isnan(got[Tested])) << c.what << " by " << path << ": " << got[Tested];
            else
                EXPECT_DOUBLE_EQ(got[Tested], c.expected) << c.what << " by " << path;
            // The neighbours show that the short group neither took values from nor gave values to
            // the half hours around it.
            EXPECT_DOUBLE_EQ(got[Tested - 1], whole) << c.what << " by " << path;
            if (c.inProgress)
                EXPECT_TRUE(std::isnan(got[Tested + 1])) << c.what << " by " << path;
            else
                EXPECT_DOUBLE_EQ(got[47], whole) << c.what << " by " << path;
        }
    }
}

// The operator's dispatch prices of 16 May 2019, 04:00 to 05:55: the half hours ending
// 04:00 (one interval) and 06:00 (five) are short, the others whole. Each half hour of
// a region is the mean of the five-minute prices it has.
TEST(ProfilePopulateTest, RealDispatchPricesIntoHalfHours)
{
    const QString samples = qv::test::RealSamplesDir();
    // An empty path makes a QDir refer to the current directory, which exists, so the test below
    // has to check samples itself and not just the folder.
    const QDir folder(samples.isEmpty() ? QString() : QDir(samples).filePath(QStringLiteral("dispatchis_2019-05-16")));
    if (samples.isEmpty() || !folder.exists())
        GTEST_SKIP() << "no real samples";
    const TIntDate day = DayNumber(2019, 5, 16);
    std::map<QString, std::map<std::int32_t, double>> prices; // region -> five-minute period -> price
    for (const QString& name : folder.entryList({QStringLiteral("*.CSV")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // Reset for each file, so a data line is read with the column order of its own file's
        // header and is skipped if no header has come yet.
        QStringList columns;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromLatin1(raw.trimmed()).remove(u'"');
            const QStringList fields = line.split(u',');
            if (line.startsWith(QLatin1String("I,DISPATCH,PRICE,")))
                columns = fields;
            if (!line.startsWith(QLatin1String("D,DISPATCH,PRICE,")) || columns.isEmpty())
                continue;
            // Columns are found by name. For an absent column indexOf gives -1 and value(-1) an
            // empty string, so a line without INTERVENTION fails the next comparison and is passed
            // over.
            const auto field = [&](const char* column) { return fields.value(columns.indexOf(QLatin1String(column))); };
            if (field("INTERVENTION") != QLatin1String("0"))
                continue;
            const QString stamp = field("SETTLEMENTDATE"); // 2019/05/16 04:05:00
            ASSERT_TRUE(stamp.startsWith(QLatin1String("2019/05/16 "))) << stamp.toStdString();
            // The stamp marks the end of its interval: 04:05 is 245 minutes, and 245 / 5 is period
            // 49. The date check above keeps other days out, whose times would otherwise fall onto
            // the same periods.
            const std::int32_t minutes = stamp.mid(11, 2).toInt() * 60 + stamp.mid(14, 2).toInt();
            prices[field("REGIONID")][minutes / 5] = field("RRP").toDouble();
        }
    }
    ASSERT_EQ(prices.size(), 5U);
    for (const auto& [region, byPeriod] : prices) {
        // From 04:00 to 05:55 there are 24 stamps, periods 48 to 71.
        ASSERT_EQ(byPeriod.size(), 24U) << region.toStdString();
        TIntervalValuesForDate raw(day, 5);
        std::map<std::int32_t, std::pair<double, int>> sums; // half-hour index -> sum, count
        for (const auto& [period, price] : byPeriod) {
            raw.Add(period, price);
            // Recomputes the grouping independently of the profile. Periods start at 1, hence the
            // subtraction: period 48 gives 47 / 6 = 7, and period 49 gives 48 / 6 = 8.
            auto& [sum, count] = sums[(period - 1) / 6];
            sum += price;
            ++count;
        }
        TProfile halfHours = TProfile::CreateForPeriodCount(48, day, PopulateNaN);
        halfHours.PopulateValues(raw, TProfileDataType::pdPrice, false);
        EXPECT_EQ(halfHours.CountValid(), static_cast<std::int32_t>(sums.size())) << region.toStdString();
        // The means may be summed differently on the two sides, so a small tolerance replaces
        // exact comparison.
        for (const auto& [index, sumCount] : sums)
            EXPECT_NEAR(halfHours.ValueX(index), sumCount.first / sumCount.second, 1e-9)
                << region.toStdString() << " half hour " << index << " of " << sumCount.second << " prices";
        if (region == QLatin1String("NSW1")) { // the half hour ending 04:00 has one price, 75
            EXPECT_DOUBLE_EQ(halfHours.ValueX(7), 75);
        }
    }
}

// New Zealand: daylight saving ends on 4 April 2021, 03:00 back to 02:00, so that day
// has 50 half hours and 02:00-03:00 comes twice (periods 5-6 and 7-8).
TEST(ProfilePopulateTest, DaylightSavingEndAgainstAnOrdinaryDay)
{
    const TIntDate end = DayNumber(2021, 4, 4);
    // Must be in place before the profiles are created, because CreateForDate takes its number of
    // periods from the market's transition dates; the counts of 48 and 50 are asserted for that
    // reason.
    qv::test::TScopedMarketDates nz(qv::test::TestTransitionDate, TEnergyMarket::emNZ, "27/9/2020", "4/4/2021");
    TProfile ordinary = TProfile::CreateForDate(end + 1, PopulateNaN);
    ASSERT_EQ(ordinary.Count(), 48);
    for (std::int32_t i = 0; i < 48; ++i)
        ordinary.SetValueX(i, i + 1);

    TProfile changeDay = TProfile::CreateForDate(end, PopulateNaN);
    ASSERT_EQ(changeDay.Count(), 50);
    changeDay.PopulateValues(&ordinary, TProfileDataType::pdPower, false);
    // Both passes through the repeated hour receive the ordinary day's periods 5 and 6. From there
    // on the change day runs two periods ahead, so its last index, 49, gets the ordinary day's 48.
    ExpectPopulated(changeDay, {1, 2, 3, 4, 5, 6, 5, 6, 7, 8}, "ordinary into the change day");
    EXPECT_DOUBLE_EQ(changeDay.ValueX(49), 48);
    EXPECT_TRUE(changeDay.AllValid());

    // Back again: the second pass through the repeated hour is what the ordinary day keeps.
    for (std::int32_t i = 0; i < 50; ++i)
        changeDay.SetValueX(i, i + 1);
    TProfile back = TProfile::CreateForDate(end + 1, PopulateNaN);
    back.PopulateValues(&changeDay, TProfileDataType::pdPower, false);
    // The change day now holds 1 to 50. Its first pass, 5 and 6, is dropped in favour of 7 and 8,
    // and later periods shift back by two, so ordinary period 48 takes 50.
    ExpectPopulated(back, {1, 2, 3, 4, 7, 8, 9, 10}, "the change day into an ordinary one");
    EXPECT_DOUBLE_EQ(back.ValueX(47), 50);
}

} // namespace
} // namespace qv
