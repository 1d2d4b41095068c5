// How fast the market operator's timestamps are read: every row of every market file
// goes through this reader.
#include "ZuDateUtils.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A day of five-minute timestamps as the dispatch files write them.
std::vector<std::string> DayOfTimestamps()
{
    std::vector<std::string> stamps;
    char buffer[32];
    for (int i = 0; i < 288; ++i) {
        // Trading-day order: i = 0 gives 245 minutes, 04:05 on the 16th; i = 239 gives 1440, so
        // the day rolls to the 17th at 00:00; i = 287 gives 1680, which is 04:00 on the 17th. The
        // stamps therefore cross midnight once.
        const int minutes = 4 * 60 + 5 + i * 5;
        const int day = 16 + minutes / 1440;
        std::snprintf(buffer, sizeof buffer, "2019/05/%02d %02d:%02d:00", day, minutes % 1440 / 60, minutes % 60);
        stamps.emplace_back(buffer);
    }
    return stamps;
}

void BM_ParseMarketTimestampBytes(benchmark::State& state)
{
    // Built ahead of the timed loop, so formatting the stamps is not part of the measurement.
    const std::vector<std::string> stamps = DayOfTimestamps();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::ZuDateUtils::ParseMarketTimestamp(std::string_view(stamps[i]), true));
        // Steps through the day and wraps to 0 after the last stamp, so successive parses see
        // different text without a division in the loop.
        i = i + 1 == stamps.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseMarketTimestampBytes);

void BM_ParseMarketTimestampText(benchmark::State& state)
{
    // The conversion to QString happens here, so the loop times the QStringView overload alone.
    std::vector<QString> stamps;
    for (const std::string& s : DayOfTimestamps())
        stamps.push_back(QString::fromStdString(s));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::ZuDateUtils::ParseMarketTimestamp(QStringView(stamps[i]), false));
        i = i + 1 == stamps.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseMarketTimestampText);

} // namespace
