// The live chart's RefreshDisplay over five live series of a year at five minutes
// (105,120 values each), drawn offscreen at 1200 x 600, against the chart base drawing
// the same five prepared series in the same run (LiveChartYear_Base). Aim: within 1.3
// times the base: the copy of the live values into the chart must not dominate, the
// decimation to the pixel width is the base's.
#include "BenchApplication.h"
#include "BaseDisplayWithListView.h"
#include "DateTimeCore.h"
#include "YearSeries.h"
#include "ILiveModel.h"
#include "LiveMarket.h"
#include "TimeseriesData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

// Named, so that the batched build keeps its names apart from the chart benchmark's.
namespace live_chart_bench {

using namespace qv;
using bench::YearPoints;
using bench::YearX;
using bench::YearY;

constexpr int SeriesCount = 5;
const QSize ChartSize(1200, 600);

// The live model as far as the chart asks it: the year's series, by definition.
class TYearModel final : public ILiveModel
{
public:
    TYearModel()
    {
        for (int s = 0; s < SeriesCount; ++s) {
            TTimeseries* series = FSeries.Add();
            series->SetName(QStringLiteral("Series %1").arg(s + 1));
            series->SetFileSource(TFileSource::fsDispatch);
            series->SetAxis(s % 2 ? TAxis::axRight : TAxis::axLeft);
            for (int i = 0; i < YearPoints; ++i)
                series->Values().Add(YearX(i), YearY(s, i), false);
        }
    }
    TTimeseries* AddSeries(const QString& Definition, TSeriesDefinitions& ChartList, TThreadProcedure) override
    {
        TTimeseries* series = FSeries.Items(Definition.toInt());
        ChartList.Add(Definition, std::make_unique<TSeriesDefinition>(Definition, series));
        return series;
    }
    const TTimeseriesList& SeriesList() const override { return FSeries; }

    // Not asked by a chart of history only.
    [[noreturn]] static void Unused() { throw std::logic_error("not used by the benchmark"); }
    const TCurrentPeriod& Current() const override { Unused(); }
    const TNetworkHolder& Network() const override { Unused(); }
    const TGasNetworkHolder& GasNetwork() const override { Unused(); }
    const TGenConReaderHolder& GCDatabase() const override { Unused(); }
    const TGasBBAPIResults& GasBBResults() const override { Unused(); }
    TDateTime CurrentAEST() const override { return 0; }
    const QString& LiveFolder() const override { return FEmpty; }
    const QString& ArchiveFolder() const override { return FEmpty; }
    const QString& ElecDispatchAPIServerCacheSerial() const override { return FEmpty; }
    const QString& ElecTradingAPIServerCacheSerial() const override { return FEmpty; }
    const QString& OperationalDemandHistoricalAPIServerCacheSerial() const override { return FEmpty; }
    const QString& OperationalDemandForecastAPIServerCacheSerial() const override { return FEmpty; }
    TInvokedConstraints& InvokedConstraints() override { Unused(); }
    void DownloadYestbid(const QString&, TThreadProcedure, TThreadProcedure) override {}
    void DownloadQV2(const QString&, TThreadProcedure) override {}
    bool GasBBDataNeedRefresh() override { return false; }
    bool IsUpdatingGasBBData() override { return false; }
    void UpdateGasBBData() override {}
    void RefreshNetwork() override {}

    const TTimeseries& Series(int s) const { return *FSeries.Items(s); }

private:
    TTimeseriesList FSeries;
    QString FEmpty;
};

TYearModel& YearModel()
{
    static TYearModel model;
    return model;
}

// A live chart holding the five series, as a chart window opened on them would.
class TBenchLiveChart : public TLiveMarketForm
{
public:
    explicit TBenchLiveChart(ILiveModel& model)
    {
        LiveModel = &model;
        resize(ChartSize);
        for (int s = 0; s < SeriesCount; ++s)
            AddSeries(QString::number(s), {});
    }
};

void BM_LiveChartYear_Base(benchmark::State& state)
{
    bench::EnsureApplication();
    const TYearModel& model = YearModel();
    TfrmBaseDisplayWithListView window;
    window.resize(ChartSize);
    for (auto _ : state) {
        window.ClearSeries();
        for (int s = 0; s < SeriesCount; ++s) {
            const TTimeseries& prepared = model.Series(s);
            TChartSeries& series = window.AddFastSeries(prepared.Name(), true);
            series.RightAxis = prepared.Axis() == TAxis::axRight;
            for (int i = 0; i < YearPoints; ++i)
                series.AddXY(YearX(i), YearY(s, i));
        }
        window.Display();
        const QImage image = window.Chart->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LiveChartYear_Base)->Unit(benchmark::kMillisecond);

void BM_LiveChartYear_RefreshDisplay(benchmark::State& state)
{
    bench::EnsureApplication();
    TBenchLiveChart window(YearModel());
    for (auto _ : state) {
        window.RefreshDisplay();
        const QImage image = window.Chart->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LiveChartYear_RefreshDisplay)->Unit(benchmark::kMillisecond);

} // namespace live_chart_bench
