// What a series key costs the time-series cache: hashing one key, and finding
// one among 100,000 (every unit's and region's series of a busy session, and more).
#include "SeriesSpec.h"

#include <QHash>
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

using namespace qv;

namespace {

class TBenchSubject final : public TSeriesSubject
{
public:
    // QStringLiteral lays the text out at compile time, so a call returns it without a heap
    // allocation.
    QString ToString() const override { return QStringLiteral("source=ASX&producttype=Base&expiry=Q3&expiryyear=2026"); }
};

// 100,000 distinct keys: 2,000 units by 50 variable and source pairs.
std::vector<TSeriesSpec> ManySpecs()
{
    std::vector<TSeriesSpec> specs;
    specs.reserve(100000);
    for (int unit = 0; unit < 2000; ++unit) {
        // Padding to four digits makes every name eight characters long, UNIT0000 to UNIT1999, so
        // the length of a name never tells two keys apart.
        const QString name = QStringLiteral("UNIT%1").arg(unit, 4, 10, QLatin1Char('0'));
        for (int v = 0; v < 25; ++v)
            for (const TSeriesFileSource source : {TSeriesFileSource::Dispatch, TSeriesFileSource::RESTElec})
                specs.push_back(TSeriesSpec::Create(TNodeType::GenUnit, name, static_cast<TVariable>(v), source));
    }
    return specs;
}

} // namespace

static void BM_SeriesSpecHash(benchmark::State& state)
{
    const TSeriesSpec spec = TSeriesSpec::Create(TNodeType::Region, QStringLiteral("NSW1"), TVariable::DispatchRRP,
                                                 TSeriesFileSource::Dispatch);
    for (auto _ : state)
        benchmark::DoNotOptimize(TSeriesSpec::GetHash(spec));
}
BENCHMARK(BM_SeriesSpecHash);

static void BM_SeriesSpecHashWithSubject(benchmark::State& state)
{
    TSeriesSpec spec = TSeriesSpec::Create(TNodeType::Region, QStringLiteral("NSW1"), TVariable::ForwardPrice,
                                           TSeriesFileSource::RESTForwardPrices);
    // The subject and data set are filled in once, ahead of the timed loop, so the figure covers
    // GetHash and not the allocation of the subject.
    spec.Subject = std::make_shared<TBenchSubject>();
    spec.DataSet = 45352.5;
    for (auto _ : state)
        benchmark::DoNotOptimize(TSeriesSpec::GetHash(spec));
}
BENCHMARK(BM_SeriesSpecHashWithSubject);

// Finds keys in an order that jumps about the table, as a cache's requests do.
template <class TMap, class TFind>
void LookUp(benchmark::State& state, TMap& map, TFind find)
{
    const std::vector<TSeriesSpec> specs = ManySpecs();
    // The table is filled before timing starts. As the keys are distinct, no entry overwrites
    // another.
    for (std::size_t i = 0; i < specs.size(); ++i)
        map[specs[i]] = static_cast<int>(i);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(find(map, specs[i]));
        // The step 7919 shares no factor with 100,000, so the walk visits every key once before it
        // repeats: 0, 7919, 15838 and so on to 95028, then 102947 wraps to 2947. A changed key
        // count must stay free of that factor, or part of the table is never asked for.
        i = (i + 7919) % specs.size();
    }
}

static void BM_SeriesSpecLookupStdMap(benchmark::State& state)
{
    std::unordered_map<TSeriesSpec, int> map;
    LookUp(state, map, [](const auto& m, const TSeriesSpec& key) { return m.find(key); });
}
BENCHMARK(BM_SeriesSpecLookupStdMap);

static void BM_SeriesSpecLookupQHash(benchmark::State& state)
{
    QHash<TSeriesSpec, int> map;
    // constFind cannot detach the implicitly shared table, so no copy of it can enter the timing.
    LookUp(state, map, [](const auto& m, const TSeriesSpec& key) { return m.constFind(key); });
}
BENCHMARK(BM_SeriesSpecLookupQHash);
