// Seasons and season lists: building, names, masks and lookups; aggregation of a
// series into seasons, expansion back and the peak analysis.
#include "ZuSeasons.h"

#include "ProfilesTestSupport.h"
#include "ZuHolidays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv {
namespace seasons_test {

using qv::test::DayNumber;
using qv::test::RaisedMessage;
using qv::test::TScopedMarketDates;
using qv::test::TScopedUserLocale;
using enum TDayType;

// The marker for a missing value in profiles and series.
constexpr double QNaN = std::numeric_limits<double>::quiet_NaN();

// Collects the whole mask of one day type through IsPeak, so a comparison with Range also catches
// a stray peak period outside the expected block.
std::vector<int> PeakIndices(const TSeason& s, TDayType dt)
{
    std::vector<int> peak;
    for (int i = 0; i < s.PeriodsInDay(); ++i)
        if (s.IsPeak(dt, i))
            peak.push_back(i);
    return peak;
}

// Both ends are included, as with the peak start and end indices. A from above to gives an empty
// list.
std::vector<int> Range(int from, int to)
{
    std::vector<int> r;
    for (int i = from; i <= to; ++i)
        r.push_back(i);
    return r;
}

// ---- Building -----------------------------------------------------------------------------

TEST(SeasonListTest, MonthlySeasonsWithTheUsersMonthNames)
{
    const TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    const TFormatSettings user = TFormatSettings::User();
    // Makes sure the German locale took effect, as its short name for May differs from the English
    // one. Otherwise the name checks below could pass with English names. The array is zero-based,
    // so 4 is May.
    ASSERT_NE(user.ShortMonthNames[4], "May");
    TSeasonList list(TSeasonType::drMonthly, 2, TPeakDefinition::pdPeak0722);
    list.AddFixedSeasons(48);
    ASSERT_EQ(list.Count(), 12);
    for (int n = 0; n < 12; ++n) {
        const TSeason& s = list[n];
        EXPECT_EQ(s.Name(), user.ShortMonthNames[static_cast<std::size_t>(n)]);
        // In a monthly list FromDate holds the month number, 1 to 12, and not a calendar date.
        EXPECT_EQ(s.FromDate(), n + 1);
        EXPECT_EQ(s.Flat(), 0);
        EXPECT_TRUE(s.IsFlatValid() && s.IsPeakValid() && s.IsOffPeakValid());
        for (int dt = 0; dt < DayTypeCount; ++dt) {
            const auto type = static_cast<TDayType>(dt);
            // With two day types a season holds a profile for working days and one for weekends
            // and holidays. For the others Profile returns null, so callers must check before
            // using it.
            const bool held = type == dtWorking || type == dtSatSunHoliday;
            ASSERT_EQ(s.Profile(type) != nullptr, held) << dt;
            if (held) {
                EXPECT_EQ(s.Profile(type)->Count(), 48);
                EXPECT_EQ(s.Profile(type)->CountValid(), 0);
            }
        }
        // The peak mask covers day types the season has no profile for: Monday and dtAll follow
        // the working-day peak, while the weekend, holiday and unknown types have no peak.
        EXPECT_EQ(PeakIndices(s, dtWorking), Range(14, 43));
        EXPECT_EQ(PeakIndices(s, dtMonday), Range(14, 43));
        EXPECT_EQ(PeakIndices(s, dtAll), Range(14, 43));
        for (TDayType non : {dtSatSunHoliday, dtSaturday, dtSunday, dtHoliday, dtSundayHoliday, dtUnknown})
            EXPECT_TRUE(PeakIndices(s, non).empty()) << static_cast<int>(non);
    }
    // Lookup by name ignores case, and an unknown name gives null. An index past the end, by
    // contrast, raises.
    EXPECT_EQ(list.ObjectOf(user.ShortMonthNames[2].toUpper()), &list[2]);
    EXPECT_EQ(list.ObjectOf(QStringLiteral("none")), nullptr);
    EXPECT_THROW((void)list[0].IsPeak(dtWorking, 48), EOutOfRangeException);
    EXPECT_THROW((void)list[12], EOutOfRangeException);
}

TEST(SeasonListTest, FixedSeasonKinds)
{
    TSeasonList quarters(TSeasonType::drQuarterly, 1, TPeakDefinition::pdPeak0722);
    std::vector<int> asked;
    // The function is called once for each season, in order, with the one-based season number.
    // Seasons of one list may therefore differ in their period count, as Q4 does here.
    quarters.AddFixedSeasons([&](int n) {
        asked.push_back(n);
        return n == 4 ? 288 : 48;
    });
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4}));
    ASSERT_EQ(quarters.Count(), 4);
    EXPECT_EQ(quarters[0].Name(), "Q1");
    EXPECT_EQ(quarters[3].Name(), "Q4");
    EXPECT_EQ(quarters[3].PeriodsInDay(), 288);
    EXPECT_EQ(quarters[3].Profile(dtAll)->Date(), 4); // a single day type's profile carries the season number
    // A list with one day type puts the peak mask on dtAll. In five-minute periods 07:00 to 22:00
    // is 7 * 12 = 84 to 22 * 12 - 1 = 263.
    EXPECT_EQ(PeakIndices(quarters[3], dtAll), Range(84, 263));
    // Adding a single fixed season appends it even when that quarter is already there, so the list
    // now has two named Q2.
    EXPECT_EQ(quarters.AddFixedSeason(2, 48)->Name(), "Q2");
    EXPECT_EQ(quarters.Count(), 5);

    TSeasonList year(TSeasonType::drAnnual, 3, TPeakDefinition::pdPeak0723);
    year.AddFixedSeasons(48);
    ASSERT_EQ(year.Count(), 1);
    // An annual list has one season whose FromDate is 1, and its name is that number formatted as
    // a date.
    EXPECT_EQ(year[0].Name(), DateToStr(1, TFormatSettings::User()));
    EXPECT_EQ(PeakIndices(year[0], dtWorking), Range(14, 45));
    EXPECT_NE(year[0].Profile(dtSaturday), nullptr);

    TSeasonList custom(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    // On a custom list the fixed-season calls do nothing. Even an empty function is accepted
    // there, though a monthly list raises for it.
    custom.AddFixedSeasons(48);
    custom.AddFixedSeasons(TPeriodCountForSeasonMonthFunc());
    EXPECT_EQ(custom.AddFixedSeason(1, 48), nullptr);
    EXPECT_EQ(custom.Count(), 0);

    TSeasonList none(TSeasonType::drNone, 2, TPeakDefinition::pdPeak0722);
    TSeasonList months(TSeasonType::drMonthly, 2, TPeakDefinition::pdPeak0722);
    struct Case { const char* what; std::function<void()> call; QString message; };
    // A period count of 0 or -1 is an error for fixed seasons, because they have no dates from
    // which a count could be derived. Bad season types, day-type numbers and start dates are
    // refused too, with the offending value in the message.
    const Case cases[] = {
        {"no count", [&] { months.AddFixedSeasons(0); }, "Period count must be specified when adding fixed seasons (0)"},
        {"no function", [&] { months.AddFixedSeasons(TPeriodCountForSeasonMonthFunc()); },
         "Period count must be specified when adding fixed seasons"},
        {"one without count", [&] { months.AddFixedSeason(3, -1); }, "Period count must be specified when adding a fixed season (-1)"},
        {"no season type", [&] { none.AddFixedSeasons(48); },
         "TSeasonList: Invalid season type. Must be either Monthly, Quarterly or Annual. (None)"},
        {"five day types", [&] { TSeasonList(TSeasonType::drMonthly, 5, TPeakDefinition::pdPeak0722); },
         "TSeasonList: Invalid number of day-types (5)"},
        {"season from day 0", [&] { TSeason(TSeasonType::drCustom, 0, 2, 48, TPeakDefinition::pdPeak0722, {}); },
         "TSeason: Invalid From Date (0)"},
        {"season of 5 day types", [&] { TSeason(TSeasonType::drCustom, 9, 5, 48, TPeakDefinition::pdPeak0722, {}); },
         "TSeason: Invalid number of day-types (5)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RaisedMessage(c.call), c.message) << c.what;
    EXPECT_THROW(TSeason(TSeasonType::drCustom, 9, 5, 48, TPeakDefinition::pdPeak0722, {}), EOutOfRangeException);
    // The refused calls on this list must not have left a partly built season behind.
    EXPECT_EQ(months.Count(), 0);
    for (int n : {1, 2, 3, 4, 8})
        EXPECT_NO_THROW(TSeasonList(TSeasonType::drMonthly, n, TPeakDefinition::pdPeak0722)) << n;
}

TEST(SeasonListTest, CustomSeasons)
{
    const TScopedMarketDates dates(qv::test::TestTransitionDate);
    const TIntDate t = qv::test::TestTransitionDate;
    TSeasonList list(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    // A period count of -1 asks for the days' own count. This season ends the day before the
    // transition, so it gets 48.
    TSeason* first = list.AddCustomSeason(t - 30, t - 1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->PeriodsInDay(), 48);
    EXPECT_EQ(first->Name(), FormatDateTime(u"d mmm yyyy", t - 30, TFormatSettings::User()));
    // The time of day is dropped, so this is the same start day as the first season. The existing
    // season is returned and the 288 asked for here is ignored.
    EXPECT_EQ(list.AddCustomSeason(t - 30 + 0.5, 0, 288), first);
    EXPECT_EQ(list.Count(), 1);
    // A span that touches one five-minute day takes the finer count, 288. An end date of 0, as in
    // the next lines, means that the start day alone decides.
    EXPECT_EQ(list.AddCustomSeason(t - 1, t, -1)->PeriodsInDay(), 288); // reaching the five-minute days
    EXPECT_EQ(list.AddCustomSeason(t - 2, 0, -1)->PeriodsInDay(), 48);  // one day's own count
    EXPECT_EQ(list.AddCustomSeason(t + 1, 0, -1)->PeriodsInDay(), 288);
    list.SetCustomDateFormat(QString());
    EXPECT_EQ(list.AddCustomSeason(t + 5, 0, 48)->Name(), DateToStr(t + 5, TFormatSettings::User()));
    // Find needs a season that starts on exactly this day, though it ignores the time of day.
    // FindSeasonFromDate below accepts later days as well.
    EXPECT_EQ(list.Find(t + 1.9)->FromDate(), t + 1);
    EXPECT_EQ(list.Find(t + 3), nullptr);

    // The season of a date: the latest that starts by it.
    EXPECT_EQ(list.FindSeasonFromDate(t - 31), nullptr);
    // The seasons were added with starts t - 30, t - 1, t - 2, t + 1 and t + 5, which is not date
    // order, and the lookup must still pick the latest start. It pays no regard to end dates: t +
    // 999 still belongs to the season of t + 5.
    EXPECT_EQ(list.FindSeasonFromDate(t - 29)->FromDate(), t - 30);
    EXPECT_EQ(list.FindSeasonFromDate(t - 2)->FromDate(), t - 2);
    EXPECT_EQ(list.FindSeasonFromDate(t + 4)->FromDate(), t + 1);
    EXPECT_EQ(list.FindSeasonFromDate(t + 999)->FromDate(), t + 5);

    TSeasonList months(TSeasonType::drMonthly, 2, TPeakDefinition::pdPeak0722);
    EXPECT_EQ(months.AddCustomSeason(t, 0, 48), nullptr);
    // An empty monthly list raises here, whereas an empty result is normal for a date before the
    // first custom season, and for a list of type drNone, which returns null.
    EXPECT_THROW(months.FindSeasonFromDate(t), EOutOfRangeException);
    months.AddFixedSeasons(48);
    // A date is reduced to its season number: 31 May is month 5, and in a quarterly list it falls
    // in quarter 2.
    EXPECT_EQ(months.FindSeasonFromDate(DayNumber(2024, 5, 31))->FromDate(), 5);
    TSeasonList quarters(TSeasonType::drQuarterly, 2, TPeakDefinition::pdPeak0722);
    quarters.AddFixedSeasons(48);
    EXPECT_EQ(quarters.FindSeasonFromDate(DayNumber(2024, 5, 31))->FromDate(), 2);
    EXPECT_EQ(TSeasonList(TSeasonType::drNone, 2, TPeakDefinition::pdPeak0722).FindSeasonFromDate(t), nullptr);
}

TEST(SeasonListTest, SteppedCustomSeasons)
{
    const TIntDate from = DayNumber(2024, 1, 15), to = DayNumber(2024, 12, 31);
    struct Case { int step; bool monthly; std::vector<TIntDate> starts; };
    // The first season starts on the given day, 15 January, and the later ones on the first of a
    // month.
    std::vector<TIntDate> monthly{from};
    for (int m = 2; m <= 12; ++m)
        monthly.push_back(DayNumber(2024, m, 1));
    // Monthly steps follow the calendar after the first start, so a step of 3 from 15 January goes
    // on at 1 April and not at 15 April. Steps of 0, 15 months and -1 day are out of range and
    // give no seasons, without raising.
    const Case cases[] = {
        {1, true, monthly},
        {3, true, {from, DayNumber(2024, 4, 1), DayNumber(2024, 7, 1), DayNumber(2024, 10, 1)}},
        {12, true, {from}},
        {14, false, {from, from + 14}},
        {0, true, {}},
        {15, true, {}},
        {-1, false, {}},
    };
    for (const Case& c : cases) {
        TSeasonList list(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
        std::vector<std::pair<TIntDate, TIntDate>> spans;
        // The daily cases cover just the last 21 days of the year. From 11 December a step of 14
        // gives 11 and 25 December, and the next start would lie past the end. The callback
        // records the dates it is asked about, which are the first and last day of each season.
        list.AddCustomSeasons(c.monthly ? from : to - 20, to, c.step, c.monthly, [&](TIntDate a, TIntDate b) {
            spans.emplace_back(a, b);
            return 48;
        });
        std::vector<TIntDate> starts;
        for (int i = 0; i < list.Count(); ++i)
            starts.push_back(list[i].FromDate());
        std::vector<TIntDate> want = c.starts;
        // The table gives the daily starts relative to from, so they are moved to the range that
        // was really used.
        if (!c.monthly)
            for (TIntDate& d : want)
                d += to - 20 - from;
        EXPECT_EQ(starts, want) << c.step;
        // Each season runs to the day before the next.
        for (std::size_t i = 0; i + 1 < spans.size(); ++i)
            EXPECT_EQ(spans[i].second, spans[i + 1].first - 1) << c.step;
    }

    // A monthly list numbers the seasons; the period count -1 takes the days' own.
    const TScopedMarketDates dates(DayNumber(2024, 3, 1));
    TSeasonList months(TSeasonType::drMonthly, 2, TPeakDefinition::pdPeak0722);
    // January runs from the 15th and gets 48 periods, while March begins on the transition date
    // and gets 288. Though built from dates, these seasons carry month numbers because the list is
    // monthly.
    months.AddCustomSeasons(from, DayNumber(2024, 3, 31), 1, true, -1);
    ASSERT_EQ(months.Count(), 3);
    EXPECT_EQ(months[2].FromDate(), 3);
    EXPECT_EQ(months[0].PeriodsInDay(), 48);
    EXPECT_EQ(months[2].PeriodsInDay(), 288);
    TSeasonList days(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    // With a step of one day, the two days on either side of the transition become separate
    // seasons and each takes its own count.
    days.AddCustomSeasons(DayNumber(2024, 2, 29), DayNumber(2024, 3, 1), 1, false, -1);
    ASSERT_EQ(days.Count(), 2);
    EXPECT_EQ(days[0].PeriodsInDay(), 48);
    EXPECT_EQ(days[1].PeriodsInDay(), 288);
    EXPECT_EQ(RaisedMessage([&] { days.AddCustomSeasons(from, to, 1, true, TPeriodCountForSeasonDatesFunc()); }),
              "Period count function must be specified when adding custom seasons");
}

TEST(SeasonListTest, PeakMasks)
{
    TSeasonList list(TSeasonType::drCustom, 3, TPeakDefinition::pdPeak0722);
    // These references are kept while further seasons are added, so the test relies on the list
    // not moving its seasons as it grows.
    TSeason& fine = *list.AddCustomSeason(DayNumber(2024, 1, 1), 0, 288);
    TSeason& half = *list.AddCustomSeason(DayNumber(2024, 2, 1), 0, 48);
    TSeason& hourly = *list.AddCustomSeason(DayNumber(2024, 3, 1), 0, 24);
    // The mask has a row for each day type and a column for each of the 48 half hours. It starts
    // all false, so a row that isn't filled has no peak.
    TCustomHalfHourlyPeak mask{};
    for (int h = 14; h <= 43; ++h)
        mask[static_cast<std::size_t>(dtWorking)][static_cast<std::size_t>(h)] = true;
    mask[static_cast<std::size_t>(dtSaturday)][20] = true;
    mask[static_cast<std::size_t>(dtSaturday)][23] = true;
    // The mask is applied to the seasons already in the list, converted to the period count of
    // each.
    list.SetCustomPeak(mask);
    EXPECT_EQ(PeakIndices(fine, dtWorking), Range(84, 263));
    // One half hour covers six five-minute periods: 20 becomes 120 to 125 and 23 becomes 138 to
    // 143.
    EXPECT_EQ(PeakIndices(fine, dtSaturday), (std::vector<int>{120, 121, 122, 123, 124, 125, 138, 139, 140, 141, 142, 143}));
    EXPECT_TRUE(PeakIndices(fine, dtMonday).empty()); // every day type takes its own row
    EXPECT_EQ(PeakIndices(half, dtSaturday), (std::vector<int>{20, 23}));
    // Hour 10 is half hours 20 and 21 and takes the value of 20, which is peak. Half hour 23 is
    // lost because hour 11 takes its value from 22.
    EXPECT_EQ(PeakIndices(hourly, dtSaturday), (std::vector<int>{10})); // an hour takes its first half hour

    // A definition replaces the custom mask of this one season. With pdNA no day type keeps a
    // peak; the next definition brings back the rule that Friday follows the working-day peak.
    fine.SetPeak(TPeakDefinition::pdNA);
    for (int dt = 0; dt < DayTypeCount; ++dt)
        EXPECT_TRUE(PeakIndices(fine, static_cast<TDayType>(dt)).empty()) << dt;
    fine.SetPeak(TPeakDefinition::pdPeak0721);
    EXPECT_EQ(PeakIndices(fine, dtFriday), Range(84, 251));

    // FillPeakOffPeak writes the figures by mask.
    half.SetPeak(6);
    half.SetOffPeak(1);
    half.FillPeakOffPeak();
    // This season still has the custom mask, so Saturday's half hour 20 gets the peak figure and
    // 21 the off-peak one. The Sunday and holiday row was never filled and is off-peak throughout.
    EXPECT_EQ(half.Profile(dtSaturday)->ValueX(20), 6);
    EXPECT_EQ(half.Profile(dtSaturday)->ValueX(21), 1);
    EXPECT_EQ(half.Profile(dtWorking)->ValueX(14), 6);
    EXPECT_EQ(half.Profile(dtSundayHoliday)->ValueX(20), 1);
}

// ---- Aggregation --------------------------------------------------------------------------

// Half-hour days from a Monday: value = day offset * 1000 + index, a week of them.
void WeekOfPrices(TProfileSeries& s, int periods = 48, TIntDate monday = DayNumber(2024, 3, 4))
{
    s.SetName(QStringLiteral("RRP"));
    // The end date is included, which makes seven days. Day types are not set here, so a test must
    // call SetDayTypes before it can aggregate the series.
    s.Setup(monday, monday + 6, 0, true, periods);
    for (int d = 0; d < 7; ++d)
        for (int i = 0; i < periods; ++i)
            s.Items(d).SetValueX(i, d * 1000 + i);
}

TEST(SeasonAggregationTest, UnmappedDaysAreRefusedWithTheirCount)
{
    TProfileSeries s;
    WeekOfPrices(s);
    TSeasonList list(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    list.AddCustomSeason(s.StartDate(), s.EndDate(), 48);
    // Without day types no day finds a season profile, so all seven count as unmapped. The call
    // raises before it writes any figure.
    EXPECT_EQ(RaisedMessage([&] { list.Aggregate(s, TOperator::aoCount, TProfileDataType::pdPrice, nullptr); }),
              "TSeasonList.Aggregate: 7 unmapped days");
    EXPECT_EQ(list[0].Flat(), 0); // unchanged

    s.SetDayTypes(nullptr, 2);
    TSeasonList late(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    // This season starts on Thursday, so Monday to Wednesday have no season. Its end date of 0
    // doesn't shut out the days after Thursday.
    late.AddCustomSeason(s.StartDate() + 3, 0, 48);
    EXPECT_EQ(RaisedMessage([&] { late.Aggregate(s, TOperator::aoCount, TProfileDataType::pdPrice, nullptr); }),
              "TSeasonList.Aggregate: 3 unmapped days");
    // A two-day-type series into a three-day-type season has no Saturday-free match.
    TSeasonList three(TSeasonType::drCustom, 3, TPeakDefinition::pdPeak0722);
    three.AddCustomSeason(s.StartDate(), 0, 48);
    // The five working days fit, as dtWorking exists in both schemes. Saturday and Sunday are
    // typed dtSatSunHoliday, for which a season with three day types has no profile, and that
    // leaves two unmapped.
    EXPECT_EQ(RaisedMessage([&] { three.Aggregate(s, TOperator::aoCount, TProfileDataType::pdPrice, nullptr); }),
              "TSeasonList.Aggregate: 2 unmapped days");
}

TEST(SeasonAggregationTest, TwoDayTypes)
{
    TProfileSeries s;
    WeekOfPrices(s);
    THolidays holidays;
    // The holiday moves Tuesday to the non-working side, leaving four working days and three
    // others.
    holidays.Add(s.StartDate() + 1); // Tuesday
    s.SetDayTypes(&holidays, 2);
    // Monday's half hour 20 lies in the peak, so one value is missing from the working-day peak.
    s.Items(0).SetValueX(20, QNaN);
    TSeasonList list(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    TSeason& season = *list.AddCustomSeason(s.StartDate(), s.EndDate(), 48);
    EXPECT_FALSE(list.HasPrices());

    list.Aggregate(s, TOperator::aoCount, TProfileDataType::pdPrice, nullptr);
    // Four working days have 4 * 30 = 120 peak values, less the missing one. The other 336 - 120 =
    // 216 are off-peak, including the daytime hours of the holiday and the weekend.
    EXPECT_EQ(season.Peak(), 4 * 30 - 1);
    EXPECT_EQ(season.OffPeak(), 7 * 48 - 4 * 30);
    EXPECT_EQ(season.Flat(), 7 * 48 - 1);
    EXPECT_EQ(season.Profile(dtWorking)->ValueX(20), 3);
    EXPECT_EQ(season.Profile(dtSatSunHoliday)->ValueX(20), 3);
    EXPECT_TRUE(list.HasPrices());

    list.Aggregate(s, TOperator::aoAverage, TProfileDataType::pdPrice, nullptr);
    // Working days: Monday, Wednesday, Thursday, Friday (offsets 0, 2, 3, 4).
    EXPECT_DOUBLE_EQ(season.Profile(dtWorking)->ValueX(5), (0 + 2000 + 3000 + 4000) / 4.0 + 5);
    // The missing Monday value is left out of the divisor as well as the sum: 9000 / 3 + 20 =
    // 3020. Dividing by four would treat it as a price of 0.
    EXPECT_DOUBLE_EQ(season.Profile(dtWorking)->ValueX(20), (2000 + 3000 + 4000) / 3.0 + 20);
    EXPECT_DOUBLE_EQ(season.Profile(dtSatSunHoliday)->ValueX(0), (1000 + 5000 + 6000) / 3.0);

    // One day type takes every day, whatever its type.
    TSeasonList one(TSeasonType::drCustom, 1, TPeakDefinition::pdPeak0722);
    TSeason& all = *one.AddCustomSeason(s.StartDate(), 0, 48);
    one.Aggregate(s, TOperator::aoCount, TProfileDataType::pdPrice, nullptr);
    EXPECT_EQ(all.Profile(dtAll)->ValueX(0), 7);
    EXPECT_EQ(all.Peak(), 7 * 30 - 1); // dtAll's mask covers every day
    // Aggregation also links each day of the series to the season profile it was added to. Here
    // that holds even for Tuesday, which has its own day type in the series.
    EXPECT_EQ(s[1].Associated(), all.Profile(dtAll));
}

TEST(SeasonAggregationTest, FiveMinuteDaysIntoHalfHourSeasons)
{
    TProfileSeries s;
    WeekOfPrices(s, 288);
    s.SetDayTypes(nullptr, 2);
    s.Items(0).SetValueX(7, QNaN); // the second half hour of Monday lacks one value
    TSeasonList list(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    TSeason& season = *list.AddCustomSeason(s.StartDate(), s.EndDate(), 48);
    list.Aggregate(s, TOperator::aoCount, TProfileDataType::pdPrice, nullptr);
    // The count is of season periods and not of five-minute values: six values make one half hour,
    // so seven days give 7 * 48 = 336. The half hour that lacks one value still counts once.
    EXPECT_EQ(season.Flat(), 7 * 48);
    EXPECT_EQ(season.Profile(dtWorking)->ValueX(1), 5);
    list.Aggregate(s, TOperator::aoAverage, TProfileDataType::pdPrice, nullptr);
    // Monday's first half hour averages indices 0..5, its second the five it has.
    EXPECT_DOUBLE_EQ(season.Profile(dtWorking)->ValueX(0), (2.5 + 1002.5 + 2002.5 + 3002.5 + 4002.5) / 5);
    // The average is taken in two steps, first within each day's half hour and then over the days.
    // Monday gives 44 / 5 = 8.8 from its five values and weighs as much as the complete days, so
    // the result is 2008.56.
    EXPECT_DOUBLE_EQ(season.Profile(dtWorking)->ValueX(1),
                     ((6 + 8 + 9 + 10 + 11) / 5.0 + 1008.5 + 2008.5 + 3008.5 + 4008.5) / 5);
}

TEST(SeasonAggregationTest, WeightingSeries)
{
    TProfileSeries s, w;
    WeekOfPrices(s);
    s.SetDayTypes(nullptr, 1);
    // A constant weight of 2 makes the effect easy to see: totals double, while a weighted average
    // stays the same because it is divided by the weights again.
    w.Setup(s.StartDate(), s.EndDate(), 2, true, 48);
    TSeasonList list(TSeasonType::drCustom, 1, TPeakDefinition::pdPeak0722);
    TSeason& season = *list.AddCustomSeason(s.StartDate(), 0, 48);
    list.Aggregate(s, TOperator::aoTotal, TProfileDataType::pdPrice, nullptr);
    // Kept in a local because the next Aggregate overwrites the season's figures.
    const double plain = season.Flat();
    list.Aggregate(s, TOperator::aoTotal, TProfileDataType::pdPrice, &w);
    EXPECT_DOUBLE_EQ(season.Flat(), 2 * plain);
    list.Aggregate(s, TOperator::aoWeightedAverage, TProfileDataType::pdPrice, &w);
    // The day offsets 0 to 6 average 3, so index 1 is 3 * 1000 + 1 = 3001. The refused calls below
    // are checked against this figure.
    EXPECT_DOUBLE_EQ(season.Profile(dtAll)->ValueX(1), 3001);

    // Days are weighted by position: another start is refused, naming both days.
    TProfileSeries later;
    later.Setup(s.StartDate() + 1, s.EndDate() + 1, 1, true, 48);
    const QString message = qv::test::MessageOf<EArgumentException>(
        [&] { list.Aggregate(s, TOperator::aoTotal, TProfileDataType::pdPrice, &later); });
    EXPECT_TRUE(message.contains(ZuDateUtils::DateToStrDMY(s.StartDate() + 1))) << message.toStdString();
    EXPECT_TRUE(message.contains(ZuDateUtils::DateToStrDMY(s.StartDate()))) << message.toStdString();
    // The check belongs to the season's own Aggregate too, so calling it directly doesn't bypass
    // it.
    EXPECT_THROW(season.Aggregate(s, TOperator::aoTotal, TProfileDataType::pdPrice, &later), EArgumentException);
    EXPECT_DOUBLE_EQ(season.Profile(dtAll)->ValueX(1), 3001);

    // A shorter one fails at the first day it lacks and leaves the season as it was.
    TProfileSeries shorter;
    shorter.Setup(s.StartDate(), s.EndDate() - 1, 1, true, 48);
    // The start dates agree, so this passes the first check and fails on the seventh day, after
    // six days have been matched. Partial sums must not reach the season's profile.
    EXPECT_THROW(list.Aggregate(s, TOperator::aoTotal, TProfileDataType::pdPrice, &shorter), EOutOfRangeException);
    EXPECT_DOUBLE_EQ(season.Profile(dtAll)->ValueX(1), 3001);
}

TEST(SeasonAggregationTest, PopulateToSeries)
{
    TProfileSeries s;
    WeekOfPrices(s);
    s.SetDayTypes(nullptr, 2);
    TSeasonList list(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    // An empty list has nothing to expand and is refused, with the series name in the message.
    EXPECT_EQ(RaisedMessage([&] { list.PopulateToSeries(s, TProfileDataType::pdPrice, true); }),
              "No values to expand for series \"RRP\"");
    TSeason& season = *list.AddCustomSeason(s.StartDate(), 0, 48);
    list.Aggregate(s, TOperator::aoAverage, TProfileDataType::pdPrice, nullptr);
    const double peak = season.Peak(), offPeak = season.OffPeak();
    // The peak covers working days only, offsets 0 to 4 with a mean of 2000, and indices 14 to 43
    // with a mean of 28.5, which gives 2028.5.
    EXPECT_DOUBLE_EQ(peak, 2000 + (14 + 43) / 2.0);

    // From the peak and off-peak figures into five-minute days.
    TProfileSeries fine;
    fine.Setup(s.StartDate(), s.EndDate(), QNaN, true, 288);
    fine.SetDayTypes(nullptr, 2);
    // With true as the last argument the peak and off-peak figures are written by the season's
    // mask; with false, as further down, the values come from the season's profiles.
    list.PopulateToSeries(fine, TProfileDataType::pdPrice, true);
    // Monday and Friday are working days, Saturday is not. The half-hour peak 14 to 43 becomes 14
    // * 6 = 84 to 43 * 6 + 5 = 263, so the checks sit on both sides of each edge.
    for (int d : {0, 4, 5}) {
        const bool working = d < 5;
        EXPECT_EQ(fine[d].ValueX(83), offPeak) << d;
        EXPECT_EQ(fine[d].ValueX(84), working ? peak : offPeak) << d;
        EXPECT_EQ(fine[d].ValueX(263), working ? peak : offPeak) << d;
        EXPECT_EQ(fine[d].ValueX(264), offPeak) << d;
    }

    // Days before the first season keep their values.
    TSeasonList later(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    // The season starts on Wednesday, so Tuesday has none and keeps 1003. Wednesday and Sunday
    // take -1 and -2 from the profile of their day type.
    TSeason& second = *later.AddCustomSeason(s.StartDate() + 2, 0, 48);
    second.Profile(dtWorking)->SetAllValues(-1);
    second.Profile(dtSatSunHoliday)->SetAllValues(-2);
    later.PopulateToSeries(s, TProfileDataType::pdPrice, false);
    EXPECT_EQ(s[1].ValueX(3), 1003);
    EXPECT_EQ(s[2].ValueX(3), -1);
    EXPECT_EQ(s[6].ValueX(3), -2);
}

// Seasons whose working profiles are 60 over 07:00-22:00 and 30 elsewhere.
void PeakShaped(TSeasonList& list, double nonWorking)
{
    for (int n = 0; n < list.Count(); ++n) {
        TSeason& season = list[n];
        // The list needs a day-type number that has a working-day profile, such as 2 or 3. With
        // one day type this pointer would be null.
        TProfile* working = season.Profile(dtWorking);
        working->SetAllValues(30);
        for (int i = 14; i <= 43; ++i)
            working->SetValueX(i, 60);
        // Two day types use the first of these and three use the other two, so profiles the season
        // doesn't hold are skipped.
        for (TDayType dt : {dtSatSunHoliday, dtSaturday, dtSundayHoliday})
            if (TProfile* p = season.Profile(dt))
                p->SetAllValues(nonWorking);
    }
}

TEST(SeasonAggregationTest, PeakAnalysisAndSchedules)
{
    TSeasonList months(TSeasonType::drMonthly, 2, TPeakDefinition::pdPeak0722);
    months.AddFixedSeasons(48);
    // Non-working days at 30 equal the off-peak level of working days. That equality is part of
    // conforming to a peak definition, as the later change to 40 shows.
    PeakShaped(months, 30);
    EXPECT_EQ(months.CheckPeakDefinition(), TPeakDefinition::pdPeak0722);
    std::unique_ptr<TSchedule> peak, offPeak;
    EXPECT_EQ(months.ToSchedules(peak, offPeak), TPeakDefinition::pdPeak0722);
    ASSERT_EQ(peak->Count(), 12);
    ASSERT_EQ(offPeak->Count(), 12);
    for (int n = 0; n < 12; ++n) {
        // The due date is the season's FromDate, which is the month number in a monthly list.
        EXPECT_EQ(peak->Items()[static_cast<std::size_t>(n)]->DueDate(), n + 1);
        EXPECT_EQ(peak->Items()[static_cast<std::size_t>(n)]->Amount(), 60);
        EXPECT_EQ(offPeak->Items()[static_cast<std::size_t>(n)]->Amount(), 30);
    }

    PeakShaped(months, 40);
    EXPECT_EQ(months.CheckPeakDefinition(), TPeakDefinition::pdNA);
    // When no definition fits, the schedules from the earlier call are replaced by empty ones.
    // They are not left null or holding old amounts.
    EXPECT_EQ(months.ToSchedules(peak, offPeak), TPeakDefinition::pdNA);
    EXPECT_EQ(peak->Count(), 0);
    EXPECT_EQ(offPeak->Count(), 0);

    // A longer peak is found from the first shaped season; three day types need one
    // flat non-working day that matches.
    TSeasonList custom(TSeasonType::drCustom, 3, TPeakDefinition::pdPeak0722);
    custom.AddCustomSeason(DayNumber(2024, 1, 1), 0, 48);
    custom.AddCustomSeason(DayNumber(2024, 4, 1), 0, 48);
    PeakShaped(custom, 30);
    // Indices 44 and 45 extend the second season's peak to 23:00, beyond the 22:00 definition the
    // list was created with. The result comes from the values and not from that setting.
    custom[1].Profile(dtWorking)->SetValueX(44, 60);
    custom[1].Profile(dtWorking)->SetValueX(45, 60);
    custom[0].Profile(dtWorking)->SetAllValues(30); // flat: no shape to learn from
    // Saturday at 45 doesn't match the off-peak level, but the Sunday and holiday profile still
    // does at 30, and the season passes.
    custom[0].Profile(dtSaturday)->SetAllValues(45);
    EXPECT_EQ(custom.CheckPeakDefinition(), TPeakDefinition::pdPeak0723);
    EXPECT_EQ(custom.ToSchedules(peak, offPeak), TPeakDefinition::pdPeak0723);
    EXPECT_EQ(peak->Items()[0]->DueDate(), DayNumber(2024, 1, 1));
    // The flat season has no distinct peak price, so its peak amount is the flat 30.
    EXPECT_EQ(peak->Items()[0]->Amount(), 30);
    EXPECT_EQ(peak->Items()[1]->Amount(), 60);
    // One uneven value in the Sunday and holiday profile is enough to fail the whole list,
    // although Saturday in this season is still flat at 30.
    custom[1].Profile(dtSundayHoliday)->SetValueX(3, 1);
    EXPECT_EQ(custom.CheckPeakDefinition(), TPeakDefinition::pdNA);

    // A season never aggregated starts missing: no prices, and no peak shape to fail.
    TSeasonList fresh(TSeasonType::drQuarterly, 1, TPeakDefinition::pdPeak0722);
    fresh.AddFixedSeasons(48);
    EXPECT_FALSE(fresh.HasPrices());
    // Zeros alone don't count as prices, just as missing values don't. A single non-zero value in
    // one season is enough for the list.
    fresh[2].Profile(dtAll)->SetAllValues(0);
    EXPECT_FALSE(fresh.HasPrices());
    fresh[2].Profile(dtAll)->SetValueX(9, 1);
    EXPECT_TRUE(fresh.HasPrices());

    TSeasonList four(TSeasonType::drMonthly, 4, TPeakDefinition::pdPeak0722);
    four.AddFixedSeasons(48);
    // Four day types can be aggregated but have no rule for peak analysis, so ToSchedules and the
    // season's own check both raise.
    EXPECT_EQ(RaisedMessage([&] { four.ToSchedules(peak, offPeak); }), "Unsupported number of day types. (4)");
    EXPECT_THROW((void)four[0].ConformsToPeakDefinition(TPeakDefinition::pdPeak0722), Exception);
}

TEST(SeasonAggregationTest, NormaliseAndDivide)
{
    TSeasonList months(TSeasonType::drMonthly, 2, TPeakDefinition::pdPeak0722);
    months.AddFixedSeasons(48);
    PeakShaped(months, 30);
    months[1].Profile(dtWorking)->SetValueX(0, QNaN);
    TSchedule schedule;
    // The items are real dates, while the monthly seasons carry month numbers, so an item is
    // matched to a season by its month.
    schedule.Add(std::make_unique<TScheduleItem>(DayNumber(2024, 1, 1), 10));
    schedule.Add(std::make_unique<TScheduleItem>(DayNumber(2024, 2, 1), 0));
    schedule.Add(std::make_unique<TScheduleItem>(DayNumber(2024, 3, 1), 3));
    months[0].SetFlat(7);
    // Normalise divides the profile values by the schedule's amount for the month, 60 / 10 = 6 in
    // January. The stored flat figure is not recalculated and stays 7.
    months.Normalise(schedule);
    EXPECT_EQ(months[0].Profile(dtWorking)->ValueX(14), 6);
    EXPECT_EQ(months[0].Flat(), 7);
    EXPECT_EQ(months[1].Profile(dtWorking)->ValueX(14), 0); // a divisor of 0 gives 0
    EXPECT_EQ(months[1].Profile(dtWorking)->ValueX(0), 0);  // and so does a missing value
    // December has no item of its own and uses the latest earlier one, the 3 from March: 30 / 3 =
    // 10.
    EXPECT_EQ(months[11].Profile(dtSatSunHoliday)->ValueX(0), 10);

    TSeasonList quarters(TSeasonType::drQuarterly, 2, TPeakDefinition::pdPeak0722);
    EXPECT_EQ(RaisedMessage([&] { quarters.Normalise(schedule); }),
              "TSeasonList.Normalise only implemented for Monthly seasons");
}

TEST(SeasonAggregationTest, DaylightSavingDaysFallOnStandardPeriods)
{
    // New Zealand: daylight saving ends on 7 April 2024, a day of 50 half hours.
    const TIntDate end = DayNumber(2024, 4, 7);
    const TScopedMarketDates nz(qv::test::TestTransitionDate, TEnergyMarket::emNZ, QStringLiteral("29/09/2024"),
                                QStringLiteral("07/04/2024"));
    TProfileSeries s;
    // With -1 each day takes its own count, so the three days have 48, 50 and 48 half hours.
    s.Setup(end - 1, end + 1, 1, true, -1);
    ASSERT_EQ(s[1].Count(), 50);
    s.SetDayTypes(nullptr, 1);
    TSeasonList list(TSeasonType::drCustom, 1, TPeakDefinition::pdPeak0722);
    TSeason& season = *list.AddCustomSeason(end - 1, end + 1, -1);
    // The season keeps the standard 48 periods though one of its days has 50, so the extra half
    // hours must be mapped onto existing periods.
    ASSERT_EQ(season.PeriodsInDay(), 48);
    list.Aggregate(s, TOperator::aoCount, TProfileDataType::pdPrice, nullptr);
    // All 146 values are counted and none of the long day's is dropped.
    EXPECT_EQ(season.Flat(), 48 + 50 + 48);
    // The repeated hour's two half hours each fall on one season period twice.
    std::vector<int> twice;
    // Three days give each period a count of 3, and the two extra half hours raise two periods to
    // 4: 3 * 48 + 2 = 146.
    for (int i = 0; i < 48; ++i)
        if (season.Profile(dtAll)->ValueX(i) == 4)
            twice.push_back(i);
    EXPECT_EQ(twice.size(), 2u);
}

// The data manager's quarter-to-date prices: a series from the quarter's first day to
// yesterday across the five-minute transition, two day types, one custom season.
TEST(SeasonAggregationTest, QuarterToDatePrices)
{
    const TIntDate quarterStart = DayNumber(2024, 1, 1), transition = DayNumber(2024, 1, 8);
    const TIntDate yesterday = DayNumber(2024, 1, 14);
    const TScopedMarketDates dates(transition);
    THolidays holidays;
    holidays.Add(quarterStart);

    TProfileSeries series;
    series.SetName(QStringLiteral("RRP"));
    series.Setup(quarterStart, yesterday, QNaN, true, -1);
    ASSERT_EQ(series.Count(), 14);
    // 7 January is the last half-hour day and 8 January the first five-minute one, so the series
    // changes its period count halfway.
    EXPECT_EQ(series[6].Count(), 48);
    EXPECT_EQ(series[7].Count(), 288);
    series.SetDayTypes(&holidays, 2);
    series.Clear();

    // Prices repeat every five periods, and of the five levels just 340 is above 300. That gives
    // the excess at the end something to count, 40 at a time.
    auto price = [](int period) { return 100.0 + (period % 5) * 60; }; // 100 .. 340
    // Periods are one-based. Yesterday is missing altogether, and 3 January lacks three half
    // hours.
    auto missing = [&](TIntDate day, int period) {
        return day == yesterday || (day == quarterStart + 2 && period >= 10 && period <= 12);
    };
    TIntervalValues values;
    for (TIntDate day = quarterStart; day < yesterday; ++day) {
        const int count = day < transition ? 48 : 288;
        // The first day is the map key, while the second and the interval in minutes construct the
        // record. Yesterday gets no record at all, so the series must cope with a date absent from
        // the values.
        TIntervalValuesForDate& record = values.try_emplace(day, day, day < transition ? 30 : 5).first->second;
        for (int p = 1; p <= count; ++p)
            if (!missing(day, p))
                record.Add(p, price(p));
    }
    series.PopulateValues(values, TProfileDataType::pdPrice, false);
    // Missing values are counted in each day's own periods: three half hours and one five-minute
    // day of 288.
    EXPECT_EQ(series.MissingValues(), 3 + 288);
    EXPECT_EQ(series.LastMissingValue(), yesterday);

    // What the season should count: half-hour prices fall on six five-minute periods.
    double peakTotal = 0, offPeakTotal = 0, excess = 0;
    int peakCount = 0, offPeakCount = 0;
    for (TIntDate day = quarterStart; day <= yesterday; ++day) {
        // New Year's Day is a Monday but a holiday, so its daytime prices go to off-peak.
        const bool working = THolidays::IsWeekDay(day) && !holidays.Contains(day);
        for (int k = 0; k < 288; ++k) {
            // Maps the five-minute index k to the one-based period of the day's own interval. For
            // a half-hour day k = 84 gives 84 / 6 + 1 = 15, the half hour that starts at 07:00.
            const int period = day < transition ? k / 6 + 1 : k + 1;
            if (missing(day, period))
                continue;
            const double v = price(period);
            // Added for each k, so the excess of a half-hour price counts six times, in line with
            // the totals.
            excess += std::max(v - 300, 0.0);
            if (working && k >= 84 && k <= 263) {
                peakTotal += v;
                ++peakCount;
            } else {
                offPeakTotal += v;
                ++offPeakCount;
            }
        }
    }

    TSeasonList list(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    // The span reaches five-minute days, so -1 gives the season 288 periods and the half-hour days
    // are spread over them.
    TSeason& season = *list.AddCustomSeason(series.StartDate(), series.EndDate(), -1);
    EXPECT_EQ(season.PeriodsInDay(), 288);
    list.Aggregate(series, TOperator::aoTotal, TProfileDataType::pdPrice, nullptr);
    // A half-hour price is repeated over its six periods and not divided among them, so a
    // half-hour day weighs as much in the total as a five-minute day.
    EXPECT_DOUBLE_EQ(list[0].Peak(), peakTotal);
    EXPECT_DOUBLE_EQ(list[0].OffPeak(), offPeakTotal);
    EXPECT_DOUBLE_EQ(list[0].Flat(), peakTotal + offPeakTotal);
    list.Aggregate(series, TOperator::aoCount, TProfileDataType::pdPrice, nullptr);
    EXPECT_EQ(list[0].Peak(), peakCount);
    EXPECT_EQ(list[0].OffPeak(), offPeakCount);
    // Checks the two counts without the loop above: seven half-hour days less three periods, times
    // six, plus six five-minute days, 1998 + 1728 = 3726.
    EXPECT_EQ(list[0].Peak() + list[0].OffPeak(), 6 * (7 * 48 - 3) + 6 * 288);

    // This changes the series itself, so it comes after the checks on the plain prices. Missing
    // values stay missing and still add nothing.
    series.ExcessAbove(300);
    list.Aggregate(series, TOperator::aoTotal, TProfileDataType::pdPrice, nullptr);
    EXPECT_DOUBLE_EQ(list[0].Flat(), excess);
    // Shows that the comparison before it wasn't just 0 against 0.
    EXPECT_GT(excess, 0);
}

} // namespace seasons_test
} // namespace qv
