#pragma once
// Process-wide state of the run: when it started, how far the local clock is from
// network time, and the cached services that nearly every part asks for. The
// composition root calls Initialize at start-up and Finalize at the end of the run,
// before the container shuts down; Finalize saves the settings when they were ever
// fetched here.

#include "Container.h"
#include "DateTimeCore.h"
#include "Settings.h"

#include <functional>
#include <memory>
#include <mutex>

namespace qv {

// A service resolved from the service locator at its first use and kept until Reset;
// two threads asking at once still resolve it once.
template <class I>
class TCachedService
{
public:
    std::shared_ptr<I> Get()
    {
        std::lock_guard lock(FLock);
        if (!FService)
            FService = ServiceLocator::GetService<I>();
        return FService;
    }
    // The service, when it was ever fetched.
    std::shared_ptr<I> Fetched()
    {
        std::lock_guard lock(FLock);
        return FService;
    }
    void Reset()
    {
        std::shared_ptr<I> dropped;
        std::lock_guard lock(FLock);
        dropped.swap(FService);
    }

private:
    std::mutex FLock;
    std::shared_ptr<I> FService;
};

namespace Session {

// Unit initialisation: the start time is now (clock, the local clock when empty); the
// offset and its time of change are 0. The clock also stamps offset changes.
void Initialize(std::function<TDateTime()> clock = {});
// Unit finalisation: saves the settings when GetSettings was ever called (a failure is
// logged) and drops the cached services in any case.
void Finalize();

// The local time at Initialize; its date part is the start date of the run.
TDateTime StartTime();
// Network time minus the local clock, in days, as last measured; 0 at start.
double ClockOffset();
// When ClockOffset last changed (local clock); 0 at start.
TDateTime ClockOffsetTime();
// Stores offset and stamps the time of change, unless offset equals the stored one.
void SetClockOffset(double Offset);

ISettingsPtr GetSettings();

// GAP: GetMarketData (the cached IMarketData) is not here yet: that interface belongs to
// the market model, which is not built. It caches through a TCachedService as
// GetSettings does, and Finalize must drop it too.

} // namespace Session

} // namespace qv
