// Hot paths of the foundation helpers: the series-key hash of the time-series cache
// and the splitting of a REST reply into gap-free runs.
#include "Murmur2.h"
#include "ZuVirtualEnumerable.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

using namespace qv;

static void BM_Murmur2SeriesKey(benchmark::State& state)
{
    const QByteArray key = QByteArray("DISPATCHPRICE|RRP|NSW1|5|fsDispatchIS|hAPI|").repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TMurmur2::Murmur2(key, 0x9747B28Cu));
    state.SetBytesProcessed(state.iterations() * key.size());
}
BENCHMARK(BM_Murmur2SeriesKey)->Arg(1)->Arg(32);

namespace {
struct Datum
{
    int key = 0;
    double value = 0;
};
} // namespace

// A week of five-minute intervals with one missing interval every `gap` keys.
static void BM_ExpandedSplitterToList(benchmark::State& state)
{
    const int keys = 2016;
    const int gap = int(state.range(0));
    QList<int> periods;
    QList<Datum> data;
    for (int k = 0; k < keys; ++k) {
        periods << k;
        if (k % gap != gap - 1)
            data << Datum{k, k * 1.5};
    }
    auto x = TListEnumerable<int>::Create(periods);
    auto y = TListEnumerable<Datum>::Create(data);
    for (auto _ : state) {
        auto splitter = TExpandedSplitter<Datum, int>::Create(x, y, [](const int& p, const Datum& d) {
            return d.key > p ? -1 : (d.key == p ? 0 : 1);
        });
        benchmark::DoNotOptimize(splitter->ToList());
    }
    state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_ExpandedSplitterToList)->Arg(2016)->Arg(288)->Arg(12);
