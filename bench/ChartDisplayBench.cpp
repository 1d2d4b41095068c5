// The chart windows over a year of five-minute values (105,120 points) in three series.
// ChartYear_Bare: a bare QChart with one QLineSeries::replace of the points per series,
// drawn once at 1200 x 600: the floor. ChartYear_Window: the same points added to a
// chart window and drawn the same way; the aim is at most half the floor's time.
// CopyTable/CopyTransposed against a bare loop formatting the same values with the
// value format and joining them (aim: within twice it). GridShow against a bare table
// view over a minimal on-demand model, model reset and first paint (aim: 1.5 times).
#include "BenchApplication.h"
#include "BaseDisplayWithGrid.h"
#include "DateTimeCore.h"
#include "YearSeries.h"
#include "Format.h"
#include "ZuVcl.Clipboard.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLineSeries>
#include <QMimeData>
#include <QTableView>
#include <QValueAxis>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace qv;
using bench::YearPoints;
using bench::YearX;
using bench::YearY;

constexpr int SeriesCount = 3;
const QSize ChartSize(1200, 600);

void BM_ChartYear_Bare(benchmark::State& state)
{
    bench::EnsureApplication();
    QList<QPointF> points[SeriesCount];
    for (int s = 0; s < SeriesCount; ++s) {
        points[s].reserve(YearPoints);
        for (int i = 0; i < YearPoints; ++i)
            points[s] << QPointF(YearX(i), YearY(s, i));
    }
    for (auto _ : state) {
        QChartView view;
        view.resize(ChartSize);
        for (int s = 0; s < SeriesCount; ++s) {
            auto* series = new QLineSeries;
            series->replace(points[s]);
            view.chart()->addSeries(series);
        }
        view.chart()->createDefaultAxes();
        const QImage image = view.grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartYear_Bare)->Unit(benchmark::kMillisecond);

// A chart window at the benchmark's size, filled with the year.
std::unique_ptr<TfrmBaseDisplayWithGrid> YearWindow()
{
    auto window = std::make_unique<TfrmBaseDisplayWithGrid>();
    window->resize(ChartSize);
    for (int s = 0; s < SeriesCount; ++s) {
        TChartSeries& series = window->AddFastSeries(QStringLiteral("Series %1").arg(s + 1), true);
        for (int i = 0; i < YearPoints; ++i)
            series.AddXY(YearX(i), YearY(s, i));
    }
    window->Titles(QStringLiteral("Year"), QStringLiteral("Time-ending"), {}, {}, {}, {});
    window->Display();
    return window;
}

void BM_ChartYear_Window(benchmark::State& state)
{
    bench::EnsureApplication();
    for (auto _ : state) {
        auto window = YearWindow();
        const QImage image = window->Chart->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartYear_Window)->Unit(benchmark::kMillisecond);

void BM_CopyYear_BareFormat(benchmark::State& state)
{
    std::vector<double> ys[SeriesCount];
    for (int s = 0; s < SeriesCount; ++s)
        for (int i = 0; i < YearPoints; ++i)
            ys[s].push_back(YearY(s, i));
    const QString format = QStringLiteral("0.00");
    for (auto _ : state) {
        QString text;
        for (int i = 0; i < YearPoints; ++i) {
            text += QStringLiteral("\r\n");
            text += FormatFloat(format, YearX(i));
            for (int s = 0; s < SeriesCount; ++s) {
                text += u'\t';
                text += FormatFloat(format, ys[s][static_cast<std::size_t>(i)]);
            }
        }
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(BM_CopyYear_BareFormat)->Unit(benchmark::kMillisecond);

// The clipboard kept out of the measurement: the copy's text is taken and dropped.
struct TDiscardClipboard
{
    TDiscardClipboard() { FPrevious = ZuVcl::Clipboard::SetClipboardWriter([](std::unique_ptr<QMimeData>) {}); }
    ~TDiscardClipboard() { ZuVcl::Clipboard::SetClipboardWriter(std::move(FPrevious)); }
    ZuVcl::Clipboard::TClipboardWriter FPrevious;
};

void BM_CopyYear_CopyTable(benchmark::State& state)
{
    bench::EnsureApplication();
    TDiscardClipboard clipboard;
    auto window = YearWindow();
    for (auto _ : state)
        window->CopyTable();
}
BENCHMARK(BM_CopyYear_CopyTable)->Unit(benchmark::kMillisecond);

void BM_CopyYear_CopyTransposed(benchmark::State& state)
{
    bench::EnsureApplication();
    TDiscardClipboard clipboard;
    auto window = YearWindow();
    for (auto _ : state)
        window->CopyTransposed();
}
BENCHMARK(BM_CopyYear_CopyTransposed)->Unit(benchmark::kMillisecond);

// The floor of the grid: cells made as they are painted, from plain arrays.
class TMinimalYearModel : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : YearPoints; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : SeriesCount + 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return index.column() == 0 ? FormatDateTime(u"d/mm/yyyy hh:mm", YearX(index.row()))
                                   : FormatFloat(u"0.00", YearY(index.column() - 1, index.row()));
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
};

void BM_GridShow_Bare(benchmark::State& state)
{
    bench::EnsureApplication();
    TMinimalYearModel model;
    QTableView view;
    view.resize(ChartSize);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(18);
    view.verticalHeader()->hide();
    view.setModel(&model);
    for (auto _ : state) {
        model.Reset();
        const QImage image = view.grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GridShow_Bare)->Unit(benchmark::kMillisecond);

void BM_GridShow_Window(benchmark::State& state)
{
    bench::EnsureApplication();
    auto window = YearWindow();
    window->ShowTable();
    for (auto _ : state) {
        window->UpdateTable();
        const QImage image = window->Grid->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GridShow_Window)->Unit(benchmark::kMillisecond);

} // namespace
