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

// Values replaced while walks are open: each walk yields the span as it was when the
// walk began, however far the writer has gone on. The writer rewrites the span in
// ascending order, one generation after another, so a walk taken while generation g+1
// was being written reads g+1 up to some point and g after it, and nothing newer than
// what had begun when it was taken. Growth at both ends of the chunk (new blocks in
// front, blocks copied as they fill) goes on meanwhile.
TEST(AvalancheDataSetStressTest, WalksSeeOneStateWhileValuesAreReplaced)
{
    constexpr std::int32_t Span = 1300; // across several blocks, the first one grown
    auto source = std::make_shared<TRecordingSource>();
    const auto set = StressSet(source);
    set->EnsureAllDataAvailable(AvAt(0), AvAt(Span), nullptr, {});
    for (std::int32_t at = 0; at < Span; ++at)
        set->SetDatum(AvAt(at), 0.0f);
    ASSERT_EQ(AvMap(*set), (QList<std::pair<std::int32_t, std::int32_t>>{{0, Span}}));

    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> begun{0}; // the generation being written, or last written
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (std::int32_t g = 1; !stop; ++g) {
            begun = g;
            for (std::int32_t at = 0; at < Span; ++at)
                set->SetDatum(AvAt(at), static_cast<float>(g));
        }
    });
    threads.emplace_back([&] {
        for (std::int32_t k = 1; !stop && k <= 3000; ++k) {
            set->SetDatum(AvAt(-k), -1.0f);
            set->SetDatum(AvAt(Span - 1 + k), -1.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    struct TWalk
    {
        IEnumeratorPtr<ITimeSeriesDatumPtr> Enumerator;
        std::int32_t Before = 0; // generations begun before and after the walk was taken
        std::int32_t After = 0;
    };
    const auto view = TAvalancheDataCollection::Create(set, AvAt(0), AvAt(Span), set->Interval());
    std::atomic<int> walks{0};
    std::atomic<int> unsound{0};
    const auto check = [&](TWalk& walk, int pause) {
        std::int32_t count = 0;
        float first = 0, previous = 0;
        bool sound = true;
        while (walk.Enumerator->MoveNext()) {
            const ITimeSeriesDatumPtr& datum = walk.Enumerator->GetCurrent();
            const float value = datum->AsFloat();
            sound = sound && datum->GetTimestamp() == AvAt(count);
            if (count == 0)
                first = value;
            // One state: never newer further on, at most one generation apart, and
            // nothing the writer began after the walk was taken.
            sound = sound && (count == 0 || value <= previous) && first - value <= 1 && value >= walk.Before - 1
                    && value <= walk.After;
            previous = value;
            if (++count % pause == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        sound = sound && count == Span;
        if (!sound)
            ++unsound;
        ++walks;
    };
    const auto take = [&] {
        TWalk walk;
        walk.Before = begun;
        walk.Enumerator = view->GetEnumerator();
        walk.After = begun;
        return walk;
    };
    for (int seed : {1, 2}) {
        threads.emplace_back([&, seed] {
            while (!stop) {
                // One walk read slowly, and a few held open together and read later.
                TWalk slow = take();
                check(slow, 64 * seed);
                std::vector<TWalk> held;
                for (int i = 0; i < 3; ++i) {
                    held.push_back(take());
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                for (TWalk& walk : held)
                    check(walk, Span);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_GT(walks.load(), 8);
    EXPECT_GT(begun.load(), 3);
    EXPECT_EQ(unsound.load(), 0);
    // The set itself: still one chunk, grown at both ends.
    const auto map = AvMap(*set);
    ASSERT_EQ(map.size(), 1);
    EXPECT_LT(map[0].first, 0);
    EXPECT_GT(map[0].first + map[0].second, Span);
}
