// The program's own container, as RunProgram fills it: every interface that a window or
// service of the tree asks it for, by the name it asks with, is there.
#include "ProgramHarness.h"

#include "Avalanche.h"
#include "AvalancheDataSetFactory.h"
#include "Container.h"
#include "HistoricalDataSource.h"
#include "IQuorvaneNotify.h"
#include "IQuorvaneNotifyService.h"
#include "LiveTrickle.h"
#include "Logger.h"
#include "MultiserverDownload.h"
#include "Octopus.h"
#include "QV2Downloader.h"
#include "Settings.h"
#include "ZuNemMarket.h"
#include "ZuUtils.h"

namespace qv::test {
namespace {

using ServicesTest = ProgramHarness;

// Gives back a check to call later, not an answer: the table of checks is built before Run starts
// the program, and the lookup has to happen while the program is up.
template <class I>
std::function<bool()> Resolves(const QString& name = {})
{
    // The name is captured by copy because the parameter may refer to a temporary that is gone by
    // the time the check runs.
    return [name] { return TContainer::Global().TryResolve<I>(name) != nullptr; };
}

TEST_F(ServicesTest, EveryInterfaceTheTreeAsksForResolves)
{
    // Each row hides its interface type behind the same bool() signature, so one loop can go
    // through unrelated types. One interface under several names takes a row per name, as
    // IHistoricalDataSource does with three.
    const struct
    {
        const char* Asker;
        // Text for the failure message only: nothing compares it with the type and name given to
        // Resolves, so change both together.
        const char* Interface;
        std::function<bool()> Resolved;
    } asked[] = {
        {"the windows, the data manager, the alarms", "IRefreshNotifier", Resolves<IRefreshNotifier>()},
        {"the time-series windows, the caches", "ISettings", Resolves<ISettings>()},
        {"the configuration window, the alarms", "IQuorvaneNotifyService \"QuorvaneNotify\"",
         Resolves<IQuorvaneNotifyService>(QuorvaneNotifyServiceName)},
        {"the data manager, the current period", "IQuorvaneNotify \"QuorvaneNotify\"",
         Resolves<IQuorvaneNotify>(QuorvaneNotifyServiceName)},
        {"the bar, the server files", "IMarketDataLoader \"MarketDataLoader\"",
         Resolves<IMarketDataLoader>(QStringLiteral("MarketDataLoader"))},
        {"the server files, the market", "IMarketData \"MarketData\"", Resolves<IMarketData>(QStringLiteral("MarketData"))},
        {"the data manager, the searcher, the gas APIs", "IAvalanche", Resolves<IAvalanche>()},
        {"the program's data manager", "ILiveTrickle", Resolves<ILiveTrickle>()},
        {"the utilities", "IShell", Resolves<IShell>()},
        {"the time-series selection", "IQV2Downloader", Resolves<IQV2Downloader>()},
        {"the downloads", "IQVServerDownloader", Resolves<IQVServerDownloader>()},
        {"the data sets", "IAvalancheDataSetFactory", Resolves<IAvalancheDataSetFactory>()},
        {"the data sets", "IHistoricalDataSource \"QV2DataSource\"",
         Resolves<IHistoricalDataSource>(QStringLiteral("QV2DataSource"))},
        {"the data sets", "IHistoricalDataSource \"RESTDataSource\"",
         Resolves<IHistoricalDataSource>(QStringLiteral("RESTDataSource"))},
        {"the data sets", "IHistoricalDataSource \"NullDataSource\"",
         Resolves<IHistoricalDataSource>(QStringLiteral("NullDataSource"))},
        {"the loggers", "ILogFactory", Resolves<ILogFactory>()},
    };
    TProgramStart start;
    // The servers are closed local ports here; the essential files and stored identity, on by
    // default, still let the start reach the bar.
    start.Peers = false;
    Run(start, [&](TPriceBarForm&) {
        // EXPECT, not ASSERT, so that one run names every interface that is missing.
        for (const auto& a : asked)
            EXPECT_TRUE(a.Resolved()) << a.Interface << ", asked for by " << a.Asker;
    });
}

} // namespace
} // namespace qv::test
