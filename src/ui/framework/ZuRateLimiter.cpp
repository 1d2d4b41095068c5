#include "ZuRateLimiter.h"

#include "DateTimeCore.h"
#include "Exception.h"

#include <cmath>

namespace qv {

TRateLimiter::TRateLimiter(TDuration timeOut, TMonotonicClock clock)
    : FTimeOut(timeOut)
    , FClock(std::move(clock))
{
}

IRateLimiterPtr TRateLimiter::Create(TDuration timeOut, TMonotonicClock clock)
{
    return std::make_shared<TRateLimiter>(timeOut, std::move(clock));
}

IRateLimiterPtr TRateLimiter::CreateSecond(TMonotonicClock clock)
{
    return Create(std::chrono::seconds(1), std::move(clock));
}

std::chrono::milliseconds TRateLimiter::FrequencyTimeOut(int frequency)
{
    if (frequency < 1)
        throw EConvertError(QStringLiteral("Invalid pulse frequency: %1").arg(frequency));
    // Round to nearest, halves to even: 16 a second gives 62 ms, 2000 gives 0.
    const int ms = static_cast<int>(std::nearbyint(1000.0 / frequency));
    // As a time of day the milliseconds part must stay below 1000: 1 a second is refused.
    EncodeTime(0, 0, 0, ms);
    return std::chrono::milliseconds(ms);
}

IRateLimiterPtr TRateLimiter::CreateFrequency(int frequency, TMonotonicClock clock)
{
    return Create(FrequencyTimeOut(frequency), std::move(clock));
}

std::chrono::steady_clock::time_point TRateLimiter::Now() const
{
    return FClock ? FClock() : std::chrono::steady_clock::now();
}

bool TRateLimiter::Pulse()
{
    if (FLastCall && Now() - *FLastCall <= FTimeOut)
        return false;
    FLastCall = Now();
    return true;
}

} // namespace qv
