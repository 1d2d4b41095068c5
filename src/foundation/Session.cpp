#include "Session.h"

#include "Logger.h"

#include <shared_mutex>

namespace qv::Session {

namespace {

struct TSessionState
{
    std::shared_mutex Lock; // guards ClockOffset and ClockOffsetTime
    std::function<TDateTime()> Clock = [] { return Now(); };
    TDateTime StartTime = Now();
    double ClockOffset = 0;
    TDateTime ClockOffsetTime = 0;
    TCachedService<ISettings> Settings;
    std::mutex ResolverLock; // guards MarketDataResolver
    std::function<IMarketDataPtr()> MarketDataResolver;
    TCachedService<IMarketData> MarketData;
};

TSessionState& State()
{
    static TSessionState* state = new TSessionState; // lives to the end of the process; no static destructor
    return *state;
}

} // namespace

void Initialize(std::function<TDateTime()> clock)
{
    TSessionState& s = State();
    std::unique_lock lock(s.Lock);
    s.Clock = clock ? std::move(clock) : [] { return Now(); };
    s.StartTime = s.Clock();
    s.ClockOffset = 0;
    s.ClockOffsetTime = 0;
    lock.unlock();
    // A service fetched after an earlier run's Finalize (while its container shut down)
    // belongs to that run: its settings' folder, its protected values' key.
    s.Settings.Reset();
    s.MarketData.Reset();
}

void Finalize()
{
    TSessionState& s = State();
    if (const ISettingsPtr settings = s.Settings.Fetched()) {
        try {
            settings->Save();
        } catch (const std::exception& e) {
            Logger::GetLogger(QStringLiteral("Session"))->Error(QStringLiteral("Failed to save settings"), e);
        }
    }
    s.Settings.Reset();
    s.MarketData.Reset();
}

TDateTime StartTime()
{
    TSessionState& s = State();
    std::shared_lock lock(s.Lock);
    return s.StartTime;
}

double ClockOffset()
{
    TSessionState& s = State();
    std::shared_lock lock(s.Lock);
    return s.ClockOffset;
}

TDateTime ClockOffsetTime()
{
    TSessionState& s = State();
    std::shared_lock lock(s.Lock);
    return s.ClockOffsetTime;
}

void SetClockOffset(double Offset)
{
    TSessionState& s = State();
    std::unique_lock lock(s.Lock);
    // A stored NaN never equals anything, so it is always replaced.
    if (Offset == s.ClockOffset)
        return;
    s.ClockOffset = Offset;
    s.ClockOffsetTime = s.Clock();
}

ISettingsPtr GetSettings() { return State().Settings.Get(); }

void SetMarketDataResolver(std::function<IMarketDataPtr()> resolver)
{
    TSessionState& s = State();
    std::lock_guard lock(s.ResolverLock);
    s.MarketDataResolver = std::move(resolver);
}

IMarketDataPtr GetMarketData()
{
    TSessionState& s = State();
    return s.MarketData.Get([&s] {
        std::function<IMarketDataPtr()> resolve;
        {
            std::lock_guard lock(s.ResolverLock);
            resolve = s.MarketDataResolver;
        }
        if (!resolve)
            throw EContainerException(QStringLiteral("No market data is registered"));
        return resolve();
    });
}

} // namespace qv::Session
