/*
 * Checks the conversion of UTC instants to local wall time. TLocalOffsetCache asks a lookup
 * function for the offset and the instant until which it holds, and reuses the answer inside that
 * window; SystemZoneOffset is the lookup for the real time zone. The tests feed the cache a
 * made-up lookup to count the calls, then the system one under a fixed zone rule, and take Qt's
 * own conversion as the reference.
 */
#include "DateTimeCore.h"
#include "LocalTimeCache.h"
#include "ScopedTimeZone.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qv;

namespace localtimecache_test {

std::int64_t UtcMSecs(int y, int m, int d, int h, int n = 0, int s = 0, int z = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, n, s, z), Qt::UTC).toMSecsSinceEpoch();
}

// What Qt's own local time shows for an instant, as milliseconds of wall time.
std::int64_t QtLocalWallMSecs(std::int64_t utcMSecs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::LocalTime);
    // Labelling the local fields as UTC makes the result differ from utcMSecs by just the offset:
    // 16:00 UTC on 5 October 2024 shows as 03:00 in Sydney, 11 hours more.
    return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
}

// In a POSIX rule the sign counts westward, so -10 is ten hours ahead of UTC. M10.1.0 is the first
// Sunday of October, at 02:00 by default, and /3 puts the April change at 03:00.
constexpr const char* SydneyRule = "AEST-10AEDT,M10.1.0,M4.1.0/3";
// 02:00 AEST on 6 October 2024 and 03:00 AEDT on 7 April 2024.
const std::int64_t SpringForward = UtcMSecs(2024, 10, 5, 16);
const std::int64_t FallBack = UtcMSecs(2024, 4, 6, 16);

} // namespace localtimecache_test

using namespace localtimecache_test;

TEST(LocalOffsetCache, AsksAgainOnlyWhenTheInstantLeavesItsWindow)
{
    // +10 h until T, +11 h from T; each answer holds for at most a second.
    const std::int64_t t = 1'000'000'000;
    int lookups = 0;
    TLocalOffsetCache cache([&](std::int64_t utc) {
        ++lookups;
        const std::int64_t until = utc < t ? std::min(utc + 1000, t) : utc + 1000;
        return TZoneOffset{utc < t ? 36000 : 39600, until};
    });
    struct Step { std::int64_t utc; int offsetSecs; int lookups; };
    // A window includes its start and excludes its end. The first answer, at t - 2000, holds until
    // t - 1000, so t - 1001 reuses it and t - 1000 asks again. After t + 1000 the step back to t -
    // 1 lies before the window, which must also cause a lookup.
    const Step steps[] = {
        {t - 2000, 36000, 1}, {t - 1500, 36000, 1}, {t - 1001, 36000, 1},
        {t - 1000, 36000, 2}, {t - 1, 36000, 2},  // the window ends at the transition
        {t, 39600, 3}, {t + 999, 39600, 3}, {t + 1000, 39600, 4},
        {t - 1, 36000, 5},                        // the clock stepped back over it
        {t - 1, 36000, 5}, {t, 39600, 6},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(cache.ToLocalMSecs(s.utc), s.utc + s.offsetSecs * 1000LL) << "at T" << s.utc - t;
        EXPECT_EQ(lookups, s.lookups) << "at T" << s.utc - t;
    }
}

TEST(LocalOffsetCache, SystemZoneHoldsItsOffsetUntilTheNextTransitionAtMost)
{
    test::TScopedTimeZone tz(SydneyRule);
    struct Case { std::int64_t utc; std::int64_t maxAge; int offsetSecs; std::int64_t until; };
    // The answer ends at the earlier of utc + maxAge and the next transition: 400 ms before the
    // transition, a maximum age of 1000 is cut to 400. The transition instant itself already has
    // the new offset.
    const Case cases[] = {
        {SpringForward - 5000, 1000, 36000, SpringForward - 4000},
        {SpringForward - 400, 1000, 36000, SpringForward},
        {SpringForward - 1, 1000, 36000, SpringForward},
        {SpringForward, 1000, 39600, SpringForward + 1000},
        {SpringForward - 10LL * 86400000, 30LL * 86400000, 36000, SpringForward},
        {FallBack - 1, 1000, 39600, FallBack},
        {FallBack, 1000, 36000, FallBack + 1000},
        {FallBack - 3600000, 7200000, 39600, FallBack},
    };
    for (const Case& c : cases) {
        const TZoneOffset zone = SystemZoneOffset(c.utc, c.maxAge);
        EXPECT_EQ(zone.OffsetSecs, c.offsetSecs) << c.utc;
        EXPECT_EQ(zone.ValidUntilMSecs, c.until) << c.utc;
    }
    test::TScopedTimeZone utc("UTC0");
    const std::int64_t noon = UtcMSecs(2024, 10, 5, 12);
    EXPECT_EQ(SystemZoneOffset(noon, 1000).OffsetSecs, 0);
    EXPECT_EQ(SystemZoneOffset(noon, 1000).ValidUntilMSecs, noon + 1000);
}

TEST(LocalOffsetCache, WallTimeMatchesQtsLocalTimeAcrossBothTransitions)
{
    test::TScopedTimeZone tz(SydneyRule);
    TLocalOffsetCache cache([](std::int64_t utc) { return SystemZoneOffset(utc, 1000); });
    for (const std::int64_t transition : {FallBack, SpringForward}) {
        // Steps of 137 ms do not divide the one-second window, so the probes fall at shifting
        // places in it. The second loop then hits the edge itself, forward and backward.
        for (std::int64_t utc = transition - 3000; utc <= transition + 3000; utc += 137)
            ASSERT_EQ(cache.ToLocalMSecs(utc), QtLocalWallMSecs(utc)) << "at T" << utc - transition;
        for (const std::int64_t utc : {transition - 1, transition, transition - 1, transition + 1})
            ASSERT_EQ(cache.ToLocalMSecs(utc), QtLocalWallMSecs(utc)) << "at T" << utc - transition;
    }
}

TEST(LocalOffsetCache, ManyThreadsSeeTheRightOffsetWhileItIsRefreshed)
{
    // The offset alternates every second, so the threads keep refreshing one another's cache.
    const auto offsetAt = [](std::int64_t utc) { return (utc / 1000) % 2 ? 3600 : 0; };
    TLocalOffsetCache cache([&](std::int64_t utc) { return TZoneOffset{offsetAt(utc), (utc / 1000 + 1) * 1000}; });
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            // The threads start 7 ms apart, so near the end of a second one may still use the old
            // window while another replaces it. An offset paired with the wrong window would give
            // a wrong sum.
            for (std::int64_t utc = i * 7; utc < 20000; utc += 3) {
                if (cache.ToLocalMSecs(utc) != utc + offsetAt(utc) * 1000LL)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(LocalOffsetCache, NowIsQtsLocalTimeToTheMillisecond)
{
    for (int i = 0; i < 50; ++i) {
        const std::int64_t before = DateTimeToMilliseconds(FromQDateTime(QDateTime::currentDateTime()));
        const std::int64_t now = DateTimeToMilliseconds(Now());
        const std::int64_t after = DateTimeToMilliseconds(FromQDateTime(QDateTime::currentDateTime()));
        ASSERT_LE(before - 2, now);
        ASSERT_LE(now, after + 2);
    }
    // The same day count and fraction as the fields Qt gives, so stamps compare and format as before.
    const TDateTime now = Now();
    // Exact equality on purpose: a remainder below a millisecond in Now() would make it differ
    // from the value rebuilt from its fields.
    EXPECT_EQ(now, EncodeDateTime(YearOf(now), MonthOf(now), DayOf(now), HourOf(now), MinuteOf(now), SecondOf(now),
                                  MilliSecondOf(now)));
}
