/*
 * Checks the conversion between clock times and numbered market periods, and the calendar it
 * depends on. The market, the transition date and the daylight-saving dates sit in one shared
 * object reached through MarketDates(), so the fixtures set them first, and a change there alters
 * what TMarketPeriods answers. Australian days have 48 half-hour periods before the transition
 * date and 288 five-minute ones from it on; New Zealand days keep half hours but have 46 or 50 on
 * change days. Periods are numbered from 1 and identified by their end, so midnight closes the
 * previous day.
 */
#include "DateTestSupport.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "Zu.Types.Date.h"
#include "ZuDateUtils.h"
#include "ZuMarketDateTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <sstream>
#include <gtest/gtest.h>
#include <thread>

using qv::EConvertError;
using qv::EncodeDate;
using qv::EncodeTime;
using qv::EZeroIntervalError;
using qv::TDatePeriod;
using qv::TDatePeriodRange;
using qv::TDatePeriodRanges;
using qv::TDSTTimeAdjustment;
using qv::TEnergyMarket;
using qv::TIntDate;
using qv::TMarketDates;
using qv::TMarketDateType;
using qv::TMarketPeriods;
using qv::TPeakDefinition;
using qv::TPeakTimeType;
using qv::test::DayNumber;
using qv::test::DP;
using qv::test::MessageOf;
using qv::test::TScopedMarketDates;
using qv::test::TestTransitionDate;
namespace ZuMarketDateTime = qv::ZuMarketDateTime;

namespace {

constexpr TIntDate T = TestTransitionDate;

// Gives a time as a fraction of a day, so adding it to a day number makes a full date and time.
double At(int h, int n, int s = 0, int z = 0) { return EncodeTime(h, n, s, z); }

// With emAuto the market comes from the shared calendar, so the same call yields other periods
// under another fixture.
TMarketPeriods ForDate(double date, bool adjust = true, TEnergyMarket market = TEnergyMarket::emAuto)
{
    return TMarketPeriods().InitForDate(date, adjust, market);
}

// Every test starts from the Australian market with the transition on 1 October 2021.
class MarketDatesTest : public ::testing::Test
{
protected:
    TScopedMarketDates FDates{T};
};

} // namespace

TEST(MarketDatesDefaults, TransitionIsFirstOctober2021AndAbsentUntilSet)
{
    EXPECT_EQ(TMarketDates::DefaultTransitionDate, DayNumber(2021, 10, 1));
    // A new object holds 0 as its transition date, not the default of 1 October 2021. Day 0 lies
    // before 2010, so a date in that year already counts as past the transition and gets 288
    // periods.
    const TMarketDates fresh;
    EXPECT_EQ(fresh.EnergyMarket(), TEnergyMarket::emAU);
    EXPECT_EQ(fresh.TransitionDate(), 0);

    // Until a transition date is set every date has five-minute periods.
    TScopedMarketDates none(0);
    EXPECT_EQ(TMarketPeriods::PeriodCountForDate(DayNumber(2010, 1, 1), true, TEnergyMarket::emAuto), 288);
}

// What the composition root does before any worker starts.
TEST(MarketTimeStartUp, SetsTheClockOffsetAndTheTransitionDate)
{
    // The settings file must be written, closed and opened before InitialiseMarketTime runs,
    // because the clock offset is taken from it.
    QTemporaryDir options(qv::test::TestHome() + "/options-XXXXXX");
    QFile file(QDir(options.path()).filePath("TestSettings.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Options]\r\nTimeOffsetHours=12\r\n");
    file.close();
    qv::TTestSettings::Open(options.path());
    // Starting from 0 lets the check further down show that start-up itself sets the transition
    // date.
    TScopedMarketDates restore(0);
    const double offset = qv::ZuDateUtils::TimeOffset();

    qv::ZuMarketDateTime::InitialiseMarketTime();
    // The setting is in hours and the clock offset in days: 12 / 24 = 0.5.
    EXPECT_DOUBLE_EQ(qv::ZuDateUtils::TimeOffset(), 0.5);
    EXPECT_EQ(qv::ZuMarketDateTime::MarketDates().TransitionDate(), TMarketDates::DefaultTransitionDate);

    // The offset is global to the process; left at half a day, it would still be in force for the
    // tests that follow.
    qv::ZuDateUtils::SetTimeOffset(offset);
    qv::TTestSettings::Close();
}

TEST_F(MarketDatesTest, PeriodCountsEitherSideOfTheTransition)
{
    struct Case { TIntDate date; int count, interval, perHour; };
    // Both layouts fill the same day, 48 * 30 = 288 * 5 = 1440 minutes, so MarketHours stays 24
    // while count and interval change. The transition date itself is the first five-minute day.
    const Case cases[] = {
        {T - 400, 48, 30, 2}, {T - 2, 48, 30, 2}, {T - 1, 48, 30, 2}, {T, 288, 5, 12}, {T + 1, 288, 5, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TMarketPeriods::PeriodCountForDate(c.date, true, TEnergyMarket::emAuto), c.count) << c.date - T;
        const TMarketPeriods m = ForDate(c.date);
        EXPECT_EQ(m.PeriodCount, c.count) << c.date - T;
        EXPECT_EQ(m.StandardPeriodCount, c.count);
        EXPECT_EQ(m.Interval, c.interval);
        EXPECT_EQ(m.PeriodsPerHour, c.perHour);
        EXPECT_EQ(m.MarketHours, 24);
        EXPECT_EQ(m.MarketDateType, TMarketDateType::mdtNormal);
        EXPECT_EQ(m.FEnergyMarket, TEnergyMarket::emAU);
        EXPECT_TRUE(m.IsInitialised());
        EXPECT_DOUBLE_EQ(m.HoursPerPeriod(), c.interval / 60.0);
        EXPECT_EQ(m.StandardPeriodsPerYear(), c.count * 365);
        EXPECT_EQ(TMarketPeriods::IntervalForDate(c.date, true, TEnergyMarket::emAuto), c.interval);
    }
    EXPECT_EQ(TMarketPeriods::LastDatePeriodBeforeTransitionDate(), DP(T - 1, 48, 30));
    EXPECT_EQ(TMarketPeriods::FirstDatePeriodAfterTransitionDate(), DP(T, 1, 5));
    // Both end dates count and a time of day on them is ignored, so T - 2 to T + 1.7 covers four
    // days and 672 periods. A reversed range gives 0.
    EXPECT_EQ(TMarketPeriods::PeriodsInDateRange(T - 2, T + 1.7, TEnergyMarket::emAuto), 48 + 48 + 288 + 288);
    EXPECT_EQ(TMarketPeriods::PeriodsInDateRange(T + 1, T, TEnergyMarket::emAuto), 0);
    EXPECT_EQ(TMarketPeriods::HoursInDateRange(T - 2, T + 1, TEnergyMarket::emAuto), 96);
    // Reaching T is enough to bring in the finer layout: a single five-minute day in the range
    // raises the largest count to 288 and lowers the smallest interval to 5.
    EXPECT_EQ(TMarketPeriods::MaxStandardPeriodCountInDateRange(T - 5, T - 1, TEnergyMarket::emAuto), 48);
    EXPECT_EQ(TMarketPeriods::MaxStandardPeriodCountInDateRange(T - 5, T, TEnergyMarket::emAuto), 288);
    EXPECT_EQ(TMarketPeriods::MinIntervalInDateRange(T - 5, T - 1, TEnergyMarket::emAuto), 30);
    EXPECT_EQ(TMarketPeriods::MinIntervalInDateRange(T - 5, T + 5, TEnergyMarket::emAuto), 5);
    // This is the market's upper bound, not the day's own count: T - 5 has 48 periods, yet the
    // answer is 288.
    EXPECT_EQ(TMarketPeriods::MaxPeriodCountForMarket(T - 5, true, TEnergyMarket::emAuto), 288);
    // A range spans the transition when it starts before T and ends on T or later. For New Zealand
    // the answer is false even across T.
    EXPECT_TRUE(ZuMarketDateTime::MarketDates().SpansTransitionDate(T - 1, T));
    EXPECT_FALSE(ZuMarketDateTime::MarketDates().SpansTransitionDate(T, T + 3));
    EXPECT_FALSE(ZuMarketDateTime::MarketDates().SpansTransitionDate(T - 3, T - 1));
    EXPECT_FALSE(ZuMarketDateTime::MarketDates().SpansTransitionDate(T - 1, T, TEnergyMarket::emNZ));
    EXPECT_EQ(ZuMarketDateTime::MarketDates().DateTimeName(), "Time-ending");
}

TEST_F(MarketDatesTest, TheUpdatesFileCanMoveTheTransition)
{
    // Once the date has moved, T is an ordinary half-hour day and the last half-hour period shifts
    // to T + 9.
    ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, T + 10);
    EXPECT_EQ(TMarketPeriods::PeriodCountForDate(T, true, TEnergyMarket::emAuto), 48);
    EXPECT_EQ(TMarketPeriods::PeriodCountForDate(T + 10, true, TEnergyMarket::emAuto), 288);
    EXPECT_EQ(TMarketPeriods::LastDatePeriodBeforeTransitionDate(), DP(T + 9, 48, 30));
}

TEST_F(MarketDatesTest, WorkersReadTheTransitionWhileTheUIThreadSetsIt)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread worker([&] {
        while (!stop.load()) {
            // The other thread switches the transition between T, which gives this day 288
            // periods, and T + 1, which gives it 48. The worker may see either, but a third count
            // would mean that it read a half-made change.
            const int n = TMarketPeriods::PeriodCountForDate(T, true, TEnergyMarket::emAuto);
            if (n != 48 && n != 288)
                ++bad;
        }
    });
    for (int i = 0; i < 2000; ++i)
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, i % 2 == 0 ? T : T + 1);
    stop = true;
    // The worker uses stop and bad by reference, so it has to be joined before the final count is
    // read and before they go out of scope.
    worker.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(MarketDatesTest, TimeToPeriodTakesAPeriodEndAsItsOwn)
{
    const TMarketPeriods half = ForDate(T - 1);
    const TMarketPeriods five = ForDate(T);
    struct Case { const TMarketPeriods* day; double time; int period; };
    // A time on a boundary belongs to the period it ends: 00:30 is period 1, and 07:00 is 420 / 30
    // = 14. Half a second past the end is forgiven, so 00:05:00.500 is still period 1, but a whole
    // second is not. Midnight is taken as the end of the day and gives the last period.
    const Case cases[] = {
        {&half, At(0, 30), 1},
        {&half, At(0, 30, 2), 2},
        {&half, At(0, 0), 48},
        {&half, At(23, 59, 59, 500), 48},
        {&half, At(7, 0), 14},
        {&five, At(0, 5), 1},
        {&five, At(0, 5, 0, 500), 1},
        {&five, At(0, 5, 1), 2},
        {&five, At(0, 0), 288},
        {&five, T + At(12, 0), 144}, // the date part is not looked at
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.day->TimeToPeriod(c.time, true, false), c.period) << qv::test::Show(c.time) << " / " << c.day->Interval;

    EXPECT_EQ(half.PeriodToTime(1, false), At(0, 30));
    // A bare time cannot say that midnight belongs to the next day, so period 48 comes back as 0;
    // PeriodToDateTime carries the day over and returns T.
    EXPECT_EQ(half.PeriodToTime(48, false), 0.0);
    EXPECT_DOUBLE_EQ(half.PeriodToDateTime(48, false), T);
    EXPECT_DOUBLE_EQ(half.PeriodToDateTime(0, false), T); // a midnight is the end of the day
    EXPECT_DOUBLE_EQ(half.PeriodToDateTime(47, true), T - 1 + At(23, 30));
    EXPECT_DOUBLE_EQ(five.PeriodToDateTime(1, true), T + At(0, 5));
    EXPECT_EQ(half.TimeToDatePeriod(At(23, 30)), DP(T - 1, 47, 30));
    // A midnight passed as a bare time means the end of the object's own date, so it gives period
    // 288 of T and not the last period of T - 1.
    EXPECT_EQ(five.TimeToDatePeriod(At(0, 0)), DP(T, 288, 5));
}

TEST_F(MarketDatesTest, DatePeriodsOfPeriodEndsEitherSideOfTheTransition)
{
    // Less than a second after midnight still counts as the end of the day, two seconds do not.
    // The date of such a moment is therefore the day before: T gives T - 1.
    EXPECT_TRUE(TMarketPeriods::IsLastPeriodOfTheDay(T));
    EXPECT_TRUE(TMarketPeriods::IsLastPeriodOfTheDay(T + At(0, 0, 0, 999)));
    EXPECT_FALSE(TMarketPeriods::IsLastPeriodOfTheDay(T + At(0, 0, 2)));
    EXPECT_EQ(TMarketPeriods::DateFromDateTimeEnding(T), T - 1);
    EXPECT_EQ(TMarketPeriods::DateFromDateTimeEnding(T + At(0, 0, 0, 500)), T - 1);
    EXPECT_EQ(TMarketPeriods::DateFromDateTimeEnding(T + At(0, 5)), T);

    struct Case { double end; TDatePeriod expected; };
    // At T it is the day before that ends, so the result is half hour 48 of T - 1, although T
    // itself has five-minute periods. Five minutes later the date and the interval both change.
    const Case cases[] = {
        {T - 1 + At(23, 30), DP(T - 1, 47, 30)},
        {T, DP(T - 1, 48, 30)},
        {T + At(0, 5), DP(T, 1, 5)},
        {T + 1, DP(T, 288, 5)},
        {T - 1 + At(0, 30), DP(T - 1, 1, 30)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TMarketPeriods::DateTimeToDatePeriod(c.end, TEnergyMarket::emAuto), c.expected) << qv::test::Show(c.end);
        EXPECT_EQ(TMarketPeriods::DateTimeToDatePeriod(qv::Zu::Types::Date::TDateTime(c.end), TEnergyMarket::emAuto), c.expected);
    }
    // A period count of the caller's, whatever the date's own.
    EXPECT_EQ(TMarketPeriods::DateTimeToDatePeriod(T - 1 + At(0, 5), 288, TEnergyMarket::emAuto), DP(T - 1, 1, 5));

    const double old = EncodeDate(1989, 12, 31) + At(12, 0);
    EXPECT_EQ(MessageOf<qv::Exception>([&] { TMarketPeriods::DateTimeToDatePeriod(old, TEnergyMarket::emAuto); }),
              QStringLiteral("Cannot convert date time %1 into a date and period").arg(qv::ZuDateUtils::DateTimeToStrDMY(old)));
    // With a count of 0 there is no period length to work with, hence the zero-interval error.
    EXPECT_THROW(TMarketPeriods::DateTimeToDatePeriod(T + 0.5, 0, TEnergyMarket::emAuto), EZeroIntervalError);
}

TEST(MarketPeriods, ConvertsPeriodsAndCountsBetweenIntervals)
{
    struct Case { int period, from, to, expected; };
    // Towards a longer interval the result is the period that contains the given one: five-minute
    // period 13 ends at minute 65, in the third half hour. Towards a shorter interval it is the
    // first period inside: half hour 2 gives (2 - 1) * 6 + 1 = 7, and 48 gives 47 * 6 + 1 = 283.
    // Period 0 comes out as 1.
    const Case periods[] = {
        {7, 5, 30, 2}, {12, 5, 30, 2}, {13, 5, 30, 3}, {2, 30, 5, 7}, {1, 30, 5, 1}, {48, 30, 5, 283},
        {9, 30, 30, 9}, {288, 5, 1440, 1}, {0, 5, 30, 1},
    };
    for (const Case& c : periods)
        EXPECT_EQ(TMarketPeriods::ConvertPeriodBetweenIntervals(c.period, c.from, c.to), c.expected)
            << c.period << " " << c.from << "->" << c.to;
    // Counts scale by the minutes they cover: 48 * 30 / 5 = 288, and back again.
    EXPECT_EQ(TMarketPeriods::ConvertPeriodCountBetweenIntervals(48, 30, 5), 288);
    EXPECT_EQ(TMarketPeriods::ConvertPeriodCountBetweenIntervals(288, 5, 30), 48);
    EXPECT_EQ(TMarketPeriods::ConvertPeriodCountBetweenIntervals(7, 30, 30), 7);

    // One interval has to divide the other. 5 and 7 do not, so the conversion is refused in both
    // directions.
    EXPECT_EQ(MessageOf<qv::Exception>([] { TMarketPeriods::ConvertPeriodBetweenIntervals(3, 5, 7); }),
              "Cannot convert period from interval 5 to 7");
    EXPECT_EQ(MessageOf<qv::Exception>([] { TMarketPeriods::ConvertPeriodBetweenIntervals(3, 7, 5); }),
              "Cannot convert period from interval 7 to 5");
    EXPECT_EQ(MessageOf<qv::Exception>([] { TMarketPeriods::ConvertPeriodCountBetweenIntervals(3, 7, 5); }),
              "Cannot convert period count from interval 7 to 5");
    // No length at all: the zero-interval error, with the conversion's text.
    EXPECT_EQ(MessageOf<EZeroIntervalError>([] { TMarketPeriods::ConvertPeriodBetweenIntervals(3, 30, 0); }),
              "Cannot convert period from interval 30 to 0");
    EXPECT_THROW(TMarketPeriods::ConvertPeriodCountBetweenIntervals(3, 0, 5), EZeroIntervalError);
}

TEST_F(MarketDatesTest, InitialisesFromCountsAndIntervals)
{
    TMarketPeriods m;
    // A count of 0 is accepted and leaves the object uninitialised, with its fields at 0; it is
    // the later conversion that raises.
    m.InitForPeriodCount(0, T, TEnergyMarket::emAuto);
    EXPECT_FALSE(m.IsInitialised());
    EXPECT_EQ(m.Interval, 0);
    EXPECT_EQ(m.PeriodsPerHour, 0);
    EXPECT_EQ(m.StandardPeriodCount, 0);
    EXPECT_EQ(m.MarketHours, 0);
    EXPECT_THROW(m.TimeToPeriod(At(1, 0), true, false), EZeroIntervalError);

    m.InitForPeriodCount(288, 0, TEnergyMarket::emAuto);
    EXPECT_EQ(m.Interval, 5);
    EXPECT_EQ(m.StandardPeriodCount, 288);
    EXPECT_EQ(m.MarketHours, 24);
    // The interval is the day's 1440 minutes divided by the count in whole numbers. One period
    // lasts 1440 minutes, and 60 / 1440 leaves 0 periods per hour. With 2000 periods the length
    // would be 0, which raises.
    m.InitForPeriodCount(1, 0, TEnergyMarket::emAU);
    EXPECT_EQ(m.Interval, 1440);
    EXPECT_EQ(m.PeriodsPerHour, 0);
    EXPECT_THROW(m.InitForPeriodCount(2000, 0, TEnergyMarket::emAU), EZeroIntervalError);

    // The caller's interval wins over the layout of the date: T gets 48 half hours, and T - 1 gets
    // 288 five-minute periods.
    m.InitForInterval(30, T, true, TEnergyMarket::emAuto);
    EXPECT_EQ(m.PeriodCount, 48);
    EXPECT_EQ(m.PeriodsPerHour, 2);
    m.InitForInterval(5, T - 1, true, TEnergyMarket::emAuto);
    EXPECT_EQ(m.PeriodCount, 288);
    EXPECT_THROW(m.InitForInterval(0, T, true, TEnergyMarket::emAuto), EZeroIntervalError);

    EXPECT_EQ(TMarketPeriods::IntervalForPeriodCount(48, TEnergyMarket::emAuto), 30);
    EXPECT_EQ(TMarketPeriods::IntervalForPeriodCount(24, TEnergyMarket::emNZ), 60);
    EXPECT_EQ(TMarketPeriods::OldPeriodCountPreTransition(), 48);
    EXPECT_TRUE(TMarketPeriods::IsValidInterval(5, TEnergyMarket::emAU));
    EXPECT_TRUE(TMarketPeriods::IsValidInterval(30, TEnergyMarket::emAU));
    EXPECT_FALSE(TMarketPeriods::IsValidInterval(15, TEnergyMarket::emAU));
    EXPECT_FALSE(TMarketPeriods::IsValidInterval(5, TEnergyMarket::emNZ));
    // 288 is valid for T - 5 although that day has 48 periods: the check goes by the counts the
    // market knows, not by the layout of the date.
    EXPECT_TRUE(TMarketPeriods::IsValidPeriodCount(288, T - 5, TEnergyMarket::emAU));
    EXPECT_FALSE(TMarketPeriods::IsValidPeriodCount(46, T - 5, TEnergyMarket::emAU));
    const auto au = TMarketPeriods::ValidPeriodCounts(true, TEnergyMarket::emAU);
    EXPECT_EQ(std::vector<int>(au.begin(), au.end()), (std::vector<int>{48, 288}));
    const auto nz = TMarketPeriods::ValidPeriodCounts(true, TEnergyMarket::emNZ);
    EXPECT_EQ(std::vector<int>(nz.begin(), nz.end()), (std::vector<int>{48, 46, 50}));
    // The change-day count 46 is valid for New Zealand, as the list above shows, but it is not a
    // standard one.
    EXPECT_FALSE(TMarketPeriods::IsValidStandardPeriodCount(46, TEnergyMarket::emNZ));
}

TEST_F(MarketDatesTest, PeakPeriodsAndTimes)
{
    struct Case { TPeakDefinition def; int start30, end30, start5, end5; };
    // Peak periods are numbered from 0, unlike those of TimeToPeriod. For pdPeak0722 period 14
    // starts at 14 * 30 = 420 minutes, 07:00, and period 43 ends at 44 * 30 = 1320 minutes, 22:00.
    // The five-minute pair gives the same times, 84 * 5 and 264 * 5. For pdNA, which has no peak,
    // the result is -1.
    const Case cases[] = {
        {TPeakDefinition::pdNA, -1, -1, -1, -1},
        {TPeakDefinition::pdPeak0722, 14, 43, 84, 263},
        {TPeakDefinition::pdPeak0723, 14, 45, 84, 275},
        {TPeakDefinition::pdPeak0721, 14, 41, 84, 251},
    };
    const TMarketPeriods half = ForDate(T - 1);
    const TMarketPeriods five = ForDate(T);
    for (const Case& c : cases) {
        EXPECT_EQ(half.GetPeakPeriod(c.def, TPeakTimeType::pttPeakStart), c.start30);
        EXPECT_EQ(half.GetPeakPeriod(c.def, TPeakTimeType::pttPeakEnd), c.end30);
        EXPECT_EQ(five.GetPeakPeriod(c.def, TPeakTimeType::pttPeakStart), c.start5);
        EXPECT_EQ(five.GetPeakPeriod(c.def, TPeakTimeType::pttPeakEnd), c.end5);
        EXPECT_EQ(TMarketPeriods::GetPeakPeriod(c.def, TPeakTimeType::pttPeakEnd, 48, TEnergyMarket::emAuto), c.end30);
    }
    // Both kinds of day put the peak at the same instants.
    for (const TMarketPeriods& day : {half, five}) {
        // GetPeakTimeStarting gives the near edge of the peak period and GetPeakTimeEnding the far
        // one. For pdNA the end is the end of the day. The tolerance of 1e-9 day is less than a
        // tenth of a millisecond.
        EXPECT_NEAR(day.GetPeakTimeStarting(TPeakDefinition::pdPeak0722, TPeakTimeType::pttPeakStart), day.Date + At(7, 0), 1e-9);
        EXPECT_NEAR(day.GetPeakTimeEnding(TPeakDefinition::pdPeak0722, TPeakTimeType::pttPeakEnd), day.Date + At(22, 0), 1e-9);
        EXPECT_NEAR(day.GetPeakTimeEnding(TPeakDefinition::pdNA, TPeakTimeType::pttPeakEnd), day.Date + 1, 1e-9);
    }
    EXPECT_EQ(MessageOf<qv::Exception>([&] { half.GetPeakPeriod(TPeakDefinition::pdPeak0722, static_cast<TPeakTimeType>(2)); }),
              "Invalid peak time type.");
}

TEST_F(MarketDatesTest, SplitsWholeDatesAtTheTransition)
{
    const TMarketDates& dates = ZuMarketDateTime::MarketDates();
    struct Case { TIntDate from, to; TDatePeriodRanges expected; };
    // Both dates passed in are covered in full, but a resulting range stops short of its second
    // date-period, which is why that is period 1 of the following day. It is written in that day's
    // own length, and after a split the second range starts exactly where the first one stops.
    const Case cases[] = {
        // Ending on the day before: the range ends at the first five-minute period.
        {DayNumber(2021, 9, 28), DayNumber(2021, 9, 30), {{DP(DayNumber(2021, 9, 28), 1, 30), DP(T, 1, 5)}}},
        {DayNumber(2021, 9, 30), DayNumber(2021, 10, 2), {{DP(DayNumber(2021, 9, 30), 1, 30), DP(T, 1, 5)}, {DP(T, 1, 5), DP(T + 2, 1, 5)}}},
        {DayNumber(2021, 9, 1), DayNumber(2021, 9, 20), {{DP(DayNumber(2021, 9, 1), 1, 30), DP(DayNumber(2021, 9, 21), 1, 30)}}},
        {T, T, {{DP(T, 1, 5), DP(T + 1, 1, 5)}}},
        {T + 5, T + 9, {{DP(T + 5, 1, 5), DP(T + 10, 1, 5)}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dates.SplitDateRange(c.from, c.to), c.expected) << c.from - T << ".." << c.to - T;
}

TEST_F(MarketDatesTest, SplitsDatePeriodRangesAtTheTransition)
{
    const TMarketDates& dates = ZuMarketDateTime::MarketDates();
    struct Case { TDatePeriod from, to; TDatePeriodRanges expected; };
    // The end is taken as given here and not moved on by a day. A range that ends exactly at DP(T,
    // 1, 5) stays whole, since its second part would be empty. Changing the length keeps the end
    // time of a period: half hour 2 ends at minute 60 and becomes five-minute period 12, not the 7
    // that ConvertPeriodBetweenIntervals gives.
    const Case cases[] = {
        {DP(T - 1, 40, 30), DP(T, 10, 5), {{DP(T - 1, 40, 30), DP(T, 1, 5)}, {DP(T, 1, 5), DP(T, 10, 5)}}},
        {DP(T - 1, 10, 30), DP(T, 1, 5), {{DP(T - 1, 10, 30), DP(T, 1, 5)}}},
        {DP(T - 3, 1, 30), DP(T - 1, 7, 30), {{DP(T - 3, 1, 30), DP(T - 1, 7, 30)}}},
        {DP(T, 5, 5), DP(T + 1, 1, 5), {{DP(T, 5, 5), DP(T + 1, 1, 5)}}},
        // Periods given in the other length are expressed in the date's own.
        {DP(T - 2, 7, 5), DP(T - 1, 1, 5), {{DP(T - 2, 2, 30), DP(T - 1, 1, 30)}}},
        {DP(T, 2, 30), DP(T + 1, 1, 30), {{DP(T, 12, 5), DP(T + 1, 6, 5)}}},
        {DP(T - 1, 48, 30), DP(T + 2, 1, 30), {{DP(T - 1, 48, 30), DP(T, 1, 5)}, {DP(T, 1, 5), DP(T + 2, 6, 5)}}},
    };
    for (const Case& c : cases) {
        std::ostringstream where;
        qv::PrintTo(c.from, &where);
        EXPECT_EQ(dates.SplitDateRange(c.from, c.to), c.expected) << where.str();
    }
}

// New Zealand: daylight saving from 27 September 2020 to 4 April 2021 and from 26
// September 2021 to 3 April 2022 (02:00 to 03:00 on the start day, 03:00 back to
// 02:00 on the end day).
class NewZealandTest : public ::testing::Test
{
protected:
    const TIntDate S1 = DayNumber(2020, 9, 27), E1 = DayNumber(2021, 4, 4), S2 = DayNumber(2021, 9, 26), E2 = DayNumber(2022, 4, 3);
    // Starts and ends are comma-separated lists of day/month/year dates, with or without leading
    // zeros, and need the same number of entries. The transition date is set as well, so the tests
    // can show that it leaves New Zealand days alone.
    TScopedMarketDates FDates{T, TEnergyMarket::emNZ, "27/9/2020,26/09/2021", "4/4/2021,3/4/2022"};
};

TEST_F(NewZealandTest, DateTypesAndPeriodCounts)
{
    const TMarketDates& dates = ZuMarketDateTime::MarketDates();
    EXPECT_EQ(dates.EnergyMarket(), TEnergyMarket::emNZ);
    EXPECT_EQ(dates.DateTimeName(), "Date-Period");
    struct Case { TIntDate date; TMarketDateType type; int count; bool dst; };
    // The start day loses an hour, 23 * 2 = 46 half hours, and the end day gains one, 25 * 2 = 50.
    // IsDST is false on the start day and true on the end day, so it cannot tell whether the clock
    // changes on a date; MarketDateType does that.
    const Case cases[] = {
        {S1 - 1, TMarketDateType::mdtNormal, 48, false}, {S1, TMarketDateType::mdtStartOfDST, 46, false},
        {S1 + 1, TMarketDateType::mdtInDST, 48, true},   {E1, TMarketDateType::mdtEndOfDST, 50, true},
        {E1 + 1, TMarketDateType::mdtNormal, 48, false}, {S2, TMarketDateType::mdtStartOfDST, 46, false},
        {E2, TMarketDateType::mdtEndOfDST, 50, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dates.MarketDateType(c.date), c.type) << c.date;
        EXPECT_EQ(dates.IsDST(c.date), c.dst) << c.date;
        EXPECT_EQ(TMarketPeriods::PeriodCountForDate(c.date, true, TEnergyMarket::emAuto), c.count) << c.date;
        EXPECT_EQ(TMarketPeriods::PeriodCountForDate(c.date, false, TEnergyMarket::emAuto), 48);
        const TMarketPeriods m = ForDate(c.date);
        EXPECT_EQ(m.Interval, 30);
        EXPECT_EQ(m.MarketHours, c.count / 2);
        EXPECT_TRUE(TMarketPeriods::IsValidPeriodCount(c.count, c.date, TEnergyMarket::emAuto));
    }
    // The transition date is an Australian rule.
    EXPECT_EQ(TMarketPeriods::PeriodCountForDate(T + 30, false, TEnergyMarket::emAuto), 48);
    EXPECT_EQ(TMarketPeriods::PeriodCountForDate(T + 30, false, TEnergyMarket::emAU), 288);
    // A time of day makes the value miss the start day and fall into the span after it, so the
    // fraction has to be removed before asking about a change day.
    EXPECT_EQ(dates.MarketDateType(S1 + 0.5), TMarketDateType::mdtInDST); // only whole dates match a start
    EXPECT_EQ(dates.MarketDateType(S1, TEnergyMarket::emAU), TMarketDateType::mdtNormal);
    // Both ends of the range count: S1 is included along with S2. Stopping one day short of E2
    // leaves E1 as the lone end day.
    EXPECT_EQ(dates.NumberOfStartDays(S1, E2), 2);
    EXPECT_EQ(dates.NumberOfEndDays(S1, E2 - 1), 1);
    EXPECT_EQ(dates.NumberOfStartDays(S1, E2, TEnergyMarket::emAU), 0);
    EXPECT_EQ(TMarketPeriods::PeriodsInDateRange(S1 - 1, S1 + 1, TEnergyMarket::emAuto), 48 + 46 + 48);
    EXPECT_EQ(TMarketPeriods::HoursInDateRange(E1, E1, TEnergyMarket::emAuto), 25);
    EXPECT_EQ(TMarketPeriods::MaxPeriodCountForMarket(E1, true, TEnergyMarket::emAuto), 50);
    EXPECT_EQ(TMarketPeriods::PeriodCountForInterval(60, E1, true, TEnergyMarket::emAuto), 25);

    // The day daylight saving ends has 50 periods: its last ones stay on that day.
    EXPECT_EQ(TMarketPeriods::DateTimeToDatePeriod(E1 + At(23, 30), TEnergyMarket::emAuto), DP(E1, 49, 30));
    EXPECT_EQ(TMarketPeriods::DateTimeToDatePeriod(E1 + 1, TEnergyMarket::emAuto), DP(E1, 50, 30));
    EXPECT_EQ(TMarketPeriods::DateTimeToDatePeriod(E1 + 1 + At(0, 30), TEnergyMarket::emAuto), DP(E1 + 1, 1, 30));

    TMarketPeriods count;
    // The length follows from the day's 23 hours: 1380 / 46 = 30. Dividing the 1440 minutes of a
    // full day would give 31.
    count.InitForPeriodCount(46, S1, TEnergyMarket::emAuto);
    EXPECT_EQ(count.Interval, 30);
    EXPECT_EQ(count.MarketDateType, TMarketDateType::mdtStartOfDST);
    EXPECT_EQ(count.StandardPeriodCount, 48);
}

TEST_F(NewZealandTest, ClockTimesOnTheChangeDays)
{
    const TMarketPeriods start = ForDate(S1);
    const TMarketPeriods end = ForDate(E1);
    struct Case { const TMarketPeriods* day; double time; bool recurring; int period; };
    // On the start day the clock jumps from 02:00 to 03:00, so later times lie two periods lower:
    // 03:30 is 7 - 2 = 5. On the end day 02:30 and 03:00 occur twice; the recurring flag picks the
    // second pass, 7 and 8 instead of 5 and 6. Times after that lie two higher, so 03:30 is 7 + 2
    // = 9.
    const Case cases[] = {
        {&start, At(1, 30), false, 3}, {&start, At(2, 0), false, 4}, {&start, At(3, 30), false, 5},
        {&start, At(4, 0), false, 6},  {&start, At(0, 0), false, 46},
        {&end, At(2, 30), false, 5},   {&end, At(3, 0), false, 6},   {&end, At(2, 30), true, 7},
        {&end, At(3, 0), true, 8},     {&end, At(3, 30), false, 9},  {&end, At(0, 0), false, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.day->TimeToPeriod(c.time, true, c.recurring), c.period) << qv::test::Show(c.time) << " " << c.recurring;
    EXPECT_EQ(start.TimeToPeriod(At(3, 30), false, false), 7); // by the clock alone

    // Back from period numbers to clock times.
    EXPECT_EQ(start.AdjustPeriodForDST(5, TDSTTimeAdjustment::dtaFromDST, false), 7);
    EXPECT_EQ(end.AdjustPeriodForDST(9, TDSTTimeAdjustment::dtaFromDST, false), 7);
    EXPECT_EQ(end.AdjustPeriodForDST(9, TDSTTimeAdjustment::dtaNone, false), 9);
    EXPECT_NEAR(start.PeriodToDateTime(5, true), S1 + At(3, 30), 1e-9);
    EXPECT_NEAR(start.PeriodToDateTime(46, true), S1 + 1, 1e-9);
    EXPECT_NEAR(end.PeriodToDateTime(50, true), E1 + 1, 1e-9);
    // Under the same flag times move the opposite way to periods: on the start day dtaFromDST adds
    // two periods but takes an hour off a time. The end day reverses both directions, and 01:30,
    // which lies before the change, stays as it is.
    EXPECT_NEAR(start.AdjustTimeForDST(At(3, 30), TDSTTimeAdjustment::dtaToDST), At(4, 30), 1e-9);
    EXPECT_NEAR(start.AdjustTimeForDST(At(4, 30), TDSTTimeAdjustment::dtaFromDST), At(3, 30), 1e-9);
    EXPECT_NEAR(end.AdjustTimeForDST(At(3, 30), TDSTTimeAdjustment::dtaToDST), At(2, 30), 1e-9);
    EXPECT_NEAR(end.AdjustTimeForDST(At(2, 30), TDSTTimeAdjustment::dtaFromDST), At(3, 30), 1e-9);
    EXPECT_NEAR(end.AdjustTimeForDST(At(1, 30), TDSTTimeAdjustment::dtaFromDST), At(1, 30), 1e-9);

    // The same clock period on an ordinary day.
    EXPECT_EQ(ForDate(E1 + 1).ConvertPeriod(end, 9), 7);
    EXPECT_EQ(end.ConvertPeriod(ForDate(E1 + 1), 7), 9);

    // A repeated time exists only in the repeated hour of an end day.
    EXPECT_TRUE(MessageOf<qv::Exception>([&] { end.TimeToPeriod(At(4, 0), true, true); }).startsWith("Invalid recurring time: "));
    EXPECT_TRUE(MessageOf<qv::Exception>([&] { start.TimeToPeriod(At(2, 30), true, true); }).startsWith("Invalid recurring time: "));
    // Period 5 is the first 02:30 of the end day; the repeated hour holds periods 7 and 8, so 5
    // cannot be called recurring.
    EXPECT_THROW(end.AdjustPeriodForDST(5, TDSTTimeAdjustment::dtaFromDST, true), qv::Exception);
}

TEST(NewZealandDates, BadListsRaiseAndKeepWhatWasSet)
{
    TScopedMarketDates nz(T, TEnergyMarket::emNZ, "27/9/2020", "4/4/2021");
    TMarketDates& dates = ZuMarketDateTime::MarketDates();
    // The transition date is stored even though the call raises, so it reads T + 1 afterwards. The
    // daylight-saving dates are replaced only if both lists are good: 27 September 2020 is still a
    // start day, and 26 September 2021 has not become one.
    EXPECT_EQ(MessageOf<qv::Exception>([&] { dates.Initialise(TEnergyMarket::emNZ, "26/9/2021,1/1/2022", "3/4/2022", T + 1); }),
              "Mismatch between number of DST start and end dates");
    EXPECT_EQ(dates.TransitionDate(), T + 1);
    EXPECT_EQ(dates.MarketDateType(DayNumber(2020, 9, 27)), TMarketDateType::mdtStartOfDST);
    EXPECT_EQ(dates.MarketDateType(DayNumber(2021, 9, 26)), TMarketDateType::mdtNormal);
    // The lists match in number here, one date each, so it is the impossible 31 February that
    // raises.
    EXPECT_THROW(dates.Initialise(TEnergyMarket::emNZ, "31/2/2021", "3/4/2022", T), EConvertError);

    // Other markets leave the lists alone.
    dates.Initialise(TEnergyMarket::emAU, "rubbish", "", T);
    EXPECT_EQ(dates.MarketDateType(DayNumber(2020, 9, 27), TEnergyMarket::emNZ), TMarketDateType::mdtStartOfDST);
    EXPECT_EQ(ZuMarketDateTime::MarketDateTypeName(TMarketDateType::mdtEndOfDST), "mdtEndOfDST");
    EXPECT_EQ(TMarketDates::DSTToEnergyMarket(true), TEnergyMarket::emNZ);
    EXPECT_EQ(TMarketDates::DSTToEnergyMarket(false), TEnergyMarket::emAU);
}
