// What a broadcast costs the broadcaster: with nobody subscribed it should be one
// lookup; with subscribers on the broadcasting thread it is the copy, the sort and the
// inline calls.
#include "Octopus.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace qv;

static void BM_BroadcastWithoutSubscribers(benchmark::State& state)
{
    // Nothing is registered on this hub, so the loop measures the path with no one to call. The
    // data is made once, outside the loop.
    auto hub = std::make_shared<TOctopus>();
    const IBroadcastDataPtr data = TBroadcastData::Create("PUBLIC_DISPATCHIS.zip");
    for (auto _ : state)
        hub->Broadcast(TNotificationType::ntDispatchDataAvailable, data, false);
}
BENCHMARK(BM_BroadcastWithoutSubscribers);

static void BM_HasNotifyRegistration(benchmark::State& state)
{
    auto hub = std::make_shared<TOctopus>();
    // The type asked for was never registered, so this times a miss.
    for (auto _ : state)
        benchmark::DoNotOptimize(hub->HasNotifyRegistration(TNotificationType::ntGasBBDynamicDataAvailable));
}
BENCHMARK(BM_HasNotifyRegistration);

static void BM_BroadcastToInlineSubscribers(benchmark::State& state)
{
    auto hub = std::make_shared<TOctopus>();
    // Captured by reference in each callback, so it has to stay alive for as long as broadcasts
    // are made.
    std::int64_t calls = 0;
    std::vector<TNotifierReference> handles;
    // The fourth argument runs 0, 37, 74, 10, 47 and so on, distinct and out of order for the ten
    // subscribers, so that ordering them is real work.
    for (int i = 0; i < state.range(0); ++i)
        handles.push_back(hub->RegisterNotify(
            {TNotificationType::ntDispatchDataAvailable}, [&calls](TNotificationType, const IBroadcastDataPtr&) { ++calls; },
            "TView" + QString::number(i), (i * 37) % 101, false));
    const IBroadcastDataPtr data = TBroadcastData::Create("PUBLIC_DISPATCHIS.zip");
    for (auto _ : state)
        hub->Broadcast(TNotificationType::ntDispatchDataAvailable, data, false);
    benchmark::DoNotOptimize(calls);
    // Items are callback calls, not broadcasts: with ten subscribers the reported rate counts ten
    // for each pass.
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_BroadcastToInlineSubscribers)->Arg(1)->Arg(10);
