// The time-series analysis over 31 days at five minutes with one station's bid stack:
// the fixed load, twelve price bins and the dispatch target (14 series of 8,928 points)
// built from the day files and drawn once offscreen (Timeseries_BuildChart), against
// the chart base drawing 14 prepared series of the same size (Timeseries_Prepared).
// The aim: within twice the prepared draw, so reading and placing the bids do not
// dominate.
#include "BenchApplication.h"
#include "TimeseriesDisplay.h"
#include "ZuGUICommon.h"

#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using namespace qv;

constexpr int MonthDays = 31;
constexpr TIntDate MonthFirstDay = 46054; // 1 February 2026
const QSize TimeseriesChartSize(1200, 600);

// Builds the two units that share region, participant and station, which are the levels
// BM_Timeseries_BuildChart walks down to find the station's node. Changing a name here means
// changing that path too. Their capacities add up to 2 × 350 = 700 MW, the figure in the prepared
// chart's title.
IMarketDataPtr StationMarket()
{
    auto market = std::make_shared<TMarketData>();
    for (const char* duid : {"ALPHA1", "ALPHA2"}) {
        const TMarketUnitPtr unit = market->AddUnit(QString::fromLatin1(duid));
        unit->SetDispatchableUnitType(TDispatchableUnitType::Generator);
        unit->SetRegionName(QStringLiteral("QLD1"));
        unit->SetParticipant(QStringLiteral("Energy Co"));
        unit->SetStation(QStringLiteral("Alpha"));
        unit->SetCapacity(350);
        unit->SetPrimaryLossFactor(0.95);
    }
    return market;
}

// A month of days with the station's two units (bands priced across the bins) and 200
// other units, as a real day holds many.
QString MonthFolder(const IMarketDataPtr& market)
{
    // The folder lives until the process ends and is filled by the first call; later calls return
    // its path and ignore their market argument.
    static QTemporaryDir folder;
    static bool made = false;
    if (!made) {
        for (TIntDate d = MonthFirstDay; d < MonthFirstDay + MonthDays; ++d) {
            auto day = TQuorvaneFile::Create(d, market);
            for (int u = 0; u < 202; ++u) {
                // The first two names match the units of StationMarket; the rest run from U002 to
                // U201.
                const QString name = u < 2 ? QStringLiteral("ALPHA%1").arg(u + 1) : QStringLiteral("U%1").arg(u, 3, 10, QLatin1Char('0'));
                // The price rises with the square of the band: band 1 gives -540, band 3 gives
                // -60, band 4 gives 360 and band 10 gives 5400.
                for (int band = 1; band <= 10; ++band)
                    day->AddBidPrice(name, false, band, -600 + band * band * 60.0);
                for (int k = 1; k <= 288; ++k)
                    day->AddUnitTarget(name, k, static_cast<std::int16_t>(100 + k % 50), static_cast<std::int16_t>(90 + k % 40), true);
                // The quantities stay between 10 and 39 MW and shift with both band and period:
                // band 1 in period 1 gives 18, band 5 gives 16. The fixed load is 20 at multiples
                // of 97 and otherwise 0.
                for (int p = 1; p <= day->TradingPeriodCount(); ++p) {
                    day->AddFixedLoad(name, false, p, static_cast<std::int16_t>(p % 97 == 0 ? 20 : 0));
                    for (int band = 1; band <= 10; ++band)
                        day->AddBidQuantity(name, false, band, p, static_cast<std::int16_t>(10 + (band * 7 + p) % 30));
                }
            }
            for (int k = 1; k <= 288; ++k)
                day->AddRegionPrice(QStringLiteral("QLD1"), k, 50 + k % 30);
            // SaveToFile reports its outcome as text, so success is known by how the message
            // begins.
            if (!day->SaveToFile(TQuorvaneFile::FileName(folder.path(), d)).startsWith(u"Data saved"))
                throw std::runtime_error("cannot save a benchmark day");
        }
        // Set only once all the days are saved; after a throw the next call writes them again.
        made = true;
    }
    return folder.path();
}

void BM_Timeseries_BuildChart(benchmark::State& state)
{
    // Qt needs its application object before any widget is constructed, so this comes ahead of the
    // form.
    bench::EnsureApplication();
    const IMarketDataPtr market = StationMarket();
    const QString folder = MonthFolder(market);
    TTimeseriesDisplayForm form(market);
    form.resize(TimeseriesChartSize);
    form.SetDataFolder(folder);
    form.HalfHourlyData = false;
    form.SetStartDate(MonthFirstDay);
    // The end date is inclusive: 46054 + 31 - 1 = 46084, which is 3 March 2026.
    form.EndDate = MonthFirstDay + MonthDays - 1;
    form.LoadDataFiles();
    form.BuildSeriesTree();
    QTreeWidgetItem* station = form.FindNode({QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"),
                                              QStringLiteral("Energy Co"), QStringLiteral("Alpha")});
    if (!station)
        throw std::runtime_error("no station node");
    form.Tree->SetChecked(station, true);
    // This untimed build checks the series count first, since any number but 14 would make the
    // comparison with BM_Timeseries_Prepared meaningless.
    form.BuildChart();
    if (form.Chart->SeriesCount() != 14)
        throw std::runtime_error("not 14 series");
    for (auto _ : state) {
        form.BuildChart();
        // Grabbing renders the chart into a pixmap without a visible window, so each pass pays for
        // the drawing as well as the build.
        const QImage image = form.Chart->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Timeseries_BuildChart)->Unit(benchmark::kMillisecond);

void BM_Timeseries_Prepared(benchmark::State& state)
{
    bench::EnsureApplication();
    constexpr int Points = MonthDays * 288;
    std::vector<TDataSeries> prepared;
    for (int s = 0; s < 14; ++s) {
        // The reference is good only until the next emplace_back, which may move the vector's
        // elements, so each series is filled before the next is added.
        TDataSeries& data = prepared.emplace_back(Points);
        data.Name = QStringLiteral("Series %1").arg(s);
        // Thirteen stacked bars and one line match the fixed load, twelve bins and target of the
        // other benchmark.
        data.SeriesType = s < 13 ? TSeriesType::stStackedBar : TSeriesType::stLine;
        for (int i = 0; i < Points; ++i)
            data.SetData(i, 10 + (s * 7 + i) % 30);
    }
    TTimeseriesDisplayForm form(StationMarket());
    form.resize(TimeseriesChartSize);
    for (auto _ : state) {
        // Without clearing, each pass would add 14 more series to the last and the draw would grow
        // slower with every iteration.
        form.ClearSeries();
        for (const TDataSeries& data : prepared) {
            TChartSeries& series = form.AddDataSeries(data);
            for (int i = 0; i < Points; ++i)
                series.SetLabel(i, QString());
        }
        form.Titles(QStringLiteral("Alpha: 700 MW"), QStringLiteral("Time-ending"), {}, QStringLiteral("Volume (MW)"),
                    {}, QStringLiteral("Price ($/MWh)"));
        form.Display();
        const QImage image = form.Chart->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Timeseries_Prepared)->Unit(benchmark::kMillisecond);

} // namespace
