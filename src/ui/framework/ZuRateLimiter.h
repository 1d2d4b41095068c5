#pragma once
// Says yes at most once per time-out: background tasks that report hundreds of steps a
// second ask it before each repaint of their progress caption.

#include "ZuUtils.h"

#include <chrono>
#include <memory>
#include <optional>

namespace qv {

class IRateLimiter
{
public:
    virtual ~IRateLimiter() = default;
    // True when more than the time-out has passed since the last true answer (always
    // the first time); a refused pulse does not move the next allowed time.
    virtual bool Pulse() = 0;
};

using IRateLimiterPtr = std::shared_ptr<IRateLimiter>;

// Measured on a monotonic clock, so setting the wall clock back refuses nothing.
class TRateLimiter final : public IRateLimiter
{
public:
    using TDuration = std::chrono::steady_clock::duration;

    // An empty clock means the steady clock.
    explicit TRateLimiter(TDuration timeOut, TMonotonicClock clock = {});

    static IRateLimiterPtr Create(TDuration timeOut, TMonotonicClock clock = {});
    static IRateLimiterPtr CreateSecond(TMonotonicClock clock = {});
    // A time-out of 1000 / frequency milliseconds, rounded half to even; from 2 upward
    // (a one-second limiter is CreateSecond), else EConvertError.
    static IRateLimiterPtr CreateFrequency(int frequency, TMonotonicClock clock = {});
    static std::chrono::milliseconds FrequencyTimeOut(int frequency);

    bool Pulse() override;
    TDuration TimeOut() const { return FTimeOut; }

private:
    std::chrono::steady_clock::time_point Now() const;

    TDuration FTimeOut;
    std::optional<std::chrono::steady_clock::time_point> FLastCall;
    TMonotonicClock FClock;
};

} // namespace qv
