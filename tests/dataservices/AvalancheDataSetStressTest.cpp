#include "AvalancheTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

TAvalancheDataSetHolder StressSet(const std::shared_ptr<TRecordingSource>& source)
{
    return TAvalancheDataSet::Create(AvSpec(), source, Interval::CreateIntervalHelper(TInterval::DispatchInt));
}

// Chunks in order and apart, every value at its own period.
void ExpectSoundChunks(const TAvalancheDataSetHolder& set)
{
    const auto map = AvMap(*set);
    for (qsizetype i = 1; i < map.size(); ++i)
        EXPECT_LE(map[i - 1].first + map[i - 1].second, map[i].first);
    std::int32_t last = std::numeric_limits<std::int32_t>::min();
    const auto view = TAvalancheDataCollection::Create(set, AvAt(-1000), AvAt(5000), set->Interval());
    for (const auto& d : *view) {
        const std::int32_t at = d->GetTimestamp() - AvalancheBase;
        EXPECT_LT(last, at);
        EXPECT_EQ(d->AsFloat(), at);
        last = at;
    }
}

} // namespace

TEST(AvalancheDataSetStressTest, InsertsDoNotWaitForAFetchAndAClearDuringItWins)
{
    auto source = std::make_shared<TRecordingSource>();
    const auto set = StressSet(source);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    source->BeforeAnswer = [&] {
        entered.set_value();
        released.wait();
    };
    std::thread fetcher([&] { set->EnsureAllDataAvailable(AvAt(0), AvAt(100), nullptr, {}); });
    entered.get_future().wait();

    auto live = std::async(std::launch::async, [&] {
        set->SetDatum(AvAt(500), 500.0f);
        return set->GetDatum(AvAt(500)) && !AvWalk(set, 0, 1000).isEmpty();
    });
    const bool insertedWhileFetching = live.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(insertedWhileFetching);
    set->Clear();
    release.set_value();
    fetcher.join();
    if (insertedWhileFetching) {
        EXPECT_TRUE(live.get());
    }
    EXPECT_TRUE(set->GetChunkMap().isEmpty());
    EXPECT_TRUE(AvWalk(set, 0, 100).isEmpty());
}

TEST(AvalancheDataSetStressTest, FetchesInsertsClearsAndWalksTogether)
{
    auto source = std::make_shared<TRecordingSource>();
    source->BeforeAnswer = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    const auto set = StressSet(source);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (unsigned seed : {1u, 2u}) {
        threads.emplace_back([&, seed] {
            std::mt19937 random(seed);
            while (!stop) {
                const int from = static_cast<int>(random() % 3000);
                set->EnsureAllDataAvailable(AvAt(from), AvAt(from + 1 + static_cast<int>(random() % 400)), nullptr, {});
            }
        });
    }
    threads.emplace_back([&] {
        std::mt19937 random(3);
        while (!stop) {
            const int at = static_cast<int>(random() % 3500);
            set->SetDatum(AvAt(at), static_cast<float>(at));
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            set->Clear();
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until)
        ExpectSoundChunks(set);
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_GT(source->Requests().size(), 2);
    ExpectSoundChunks(set);
}
