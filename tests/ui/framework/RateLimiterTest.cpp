// The limiter that throttles progress captions, on a clock the test moves.
#include "ExceptionMessage.h"
#include "ZuRateLimiter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Gives each limiter a clock that stands still until the test changes FNow, so time limits can be
// checked to the nanosecond without waiting.
class RateLimiterTest : public ::testing::Test
{
protected:
    TMonotonicClock Clock()
    {
        // FNow is read at each call, so a change counts from the next Pulse on, for each limiter
        // made from this fixture.
        return [this] { return std::chrono::steady_clock::time_point(FNow); };
    }
    std::chrono::steady_clock::duration FNow{0};
};

TEST_F(RateLimiterTest, TheFirstPulsePassesWhicheverWayItWasMade)
{
    // The clock stands at zero throughout. The first pulse must pass even so, which rules out a
    // zero time as the mark of the last pulse; the second comes at the same instant and is
    // refused.
    for (const IRateLimiterPtr& limiter : {TRateLimiter::Create(200ms, Clock()), TRateLimiter::CreateSecond(Clock()),
                                           TRateLimiter::CreateFrequency(5, Clock())}) {
        EXPECT_TRUE(limiter->Pulse());
        EXPECT_FALSE(limiter->Pulse());
    }
}

TEST_F(RateLimiterTest, APulseMustComeMoreThanTheTimeOutAfterTheLastOneThatPassed)
{
    const IRateLimiterPtr limiter = TRateLimiter::CreateFrequency(5, Clock());
    FNow = 1000ms;
    EXPECT_TRUE(limiter->Pulse());
    // A refused pulse does not push the next allowed time back.
    FNow = 1150ms;
    EXPECT_FALSE(limiter->Pulse());
    // Five a second means 200ms. Exactly 200ms after the pulse at 1000ms is still too early; one
    // nanosecond more is enough.
    FNow = 1200ms;
    EXPECT_FALSE(limiter->Pulse());
    FNow = 1200ms + 1ns;
    EXPECT_TRUE(limiter->Pulse());
    FNow = 1300ms;
    EXPECT_FALSE(limiter->Pulse());
}

TEST_F(RateLimiterTest, PulsesEveryFiftyMillisecondsPassEveryFifth)
{
    const IRateLimiterPtr limiter = TRateLimiter::CreateFrequency(5, Clock());
    std::vector<int> passed;
    // Pulse i comes at i * 50ms. After the one at 0, i = 4 falls on exactly 200ms and is refused,
    // so i = 5 at 250ms is next: four a second pass, not five.
    for (int i = 0; i < 41; ++i, FNow += 50ms)
        if (limiter->Pulse())
            passed.push_back(i);
    EXPECT_EQ(passed, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40}));
}

TEST_F(RateLimiterTest, FrequenciesRoundToWholeMillisecondsHalfToEven)
{
    const struct
    {
        int Frequency;
        std::chrono::milliseconds TimeOut;
    } cases[] = {{2, 500ms}, {3, 333ms}, {5, 200ms}, {8, 125ms}, {16, 62ms}, {400, 2ms}, {2000, 0ms}, {3000, 0ms}};
    for (const auto& c : cases) {
        EXPECT_EQ(TRateLimiter::FrequencyTimeOut(c.Frequency), c.TimeOut) << c.Frequency;
        const auto limiter = std::static_pointer_cast<TRateLimiter>(TRateLimiter::CreateFrequency(c.Frequency, Clock()));
        EXPECT_EQ(limiter->TimeOut(), c.TimeOut) << c.Frequency;
    }
}

TEST_F(RateLimiterTest, AZeroTimeOutPassesOncePerClockTick)
{
    const IRateLimiterPtr limiter = TRateLimiter::CreateFrequency(2000, Clock());
    EXPECT_TRUE(limiter->Pulse());
    EXPECT_FALSE(limiter->Pulse());
    // With a time-out of zero the gap must still be more than zero, so the smallest step of the
    // clock is enough.
    FNow += 1ns;
    EXPECT_TRUE(limiter->Pulse());
}

TEST_F(RateLimiterTest, AFrequencyOfOneOrLessIsRefused)
{
    // One a second would be 1000ms, and the message shows it refused as the milliseconds part of a
    // time; zero and negative values get a message of their own.
    EXPECT_EQ(test::MessageOf<EConvertError>([] { TRateLimiter::CreateFrequency(1); }),
              "Invalid argument to time encode: 0:0:0.1000");
    EXPECT_EQ(test::MessageOf<EConvertError>([] { TRateLimiter::CreateFrequency(0); }), "Invalid pulse frequency: 0");
    EXPECT_EQ(test::MessageOf<EConvertError>([] { TRateLimiter::CreateFrequency(-5); }), "Invalid pulse frequency: -5");
}

TEST(RateLimiterClockTest, WithoutAClockItMeasuresOnTheSteadyClock)
{
    // The wall clock plays no part: setting it back cannot hold pulses up.
    const IRateLimiterPtr limiter = TRateLimiter::Create(1h);
    // An hour is long enough that the second pulse is refused however slowly the test runs.
    EXPECT_TRUE(limiter->Pulse());
    EXPECT_FALSE(limiter->Pulse());
    const IRateLimiterPtr none = TRateLimiter::Create(0ns);
    EXPECT_TRUE(none->Pulse());
    // Sleeps at least this long, so the steady clock has surely moved on since the last pulse.
    std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(none->Pulse());
}

} // namespace
