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

// The market model's unit registry (src/market, ZuNemMarket.h). This layer knows it by
// name only: the market layer tells the session how to find it.
class IMarketData;
using IMarketDataPtr = std::shared_ptr<IMarketData>;

// A service resolved from the service locator at its first use and kept until Reset;
// two threads asking at once still resolve it once.
template <class I>
class TCachedService
{
public:
    std::shared_ptr<I> Get()
    {
        return Get([] { return ServiceLocator::GetService<I>(); });
    }
    // Resolves through resolve instead of the locator's default registration.
    template <class F>
    std::shared_ptr<I> Get(F&& resolve)
    {
        std::lock_guard lock(FLock);
        if (!FService)
            FService = resolve();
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
// offset and its time of change are 0; no service is cached (one an earlier run left is
// dropped unsaved). The clock also stamps offset changes.
void Initialize(std::function<TDateTime()> clock = {});
// Unit finalisation: saves the settings when GetSettings was ever called (a failure is
// logged) and drops the cached services in any case (the resolver stays).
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

// How GetMarketData finds the registry; RegisterMarketData (src/market) sets it.
void SetMarketDataResolver(std::function<IMarketDataPtr()> resolver);
// Resolved at the first call and kept. Without a resolver it raises EContainerException.
IMarketDataPtr GetMarketData();

} // namespace Session

} // namespace qv
