// The price bar's GUI update. BareLabels: five labels given the texts and colours the
// tickers show, and repainted: the floor. PriceBarUpdate: the bar's GUI update over a
// live model whose five prices changed, tickers repainted; the aim is within twice the
// floor of the same run. NewDispatchFileToTickers: a new DISPATCHIS file through its
// loaders (series and snapshot) into the live model, then the GUI update, as a new file
// reaches the tickers.
#include "../tools/LiveFolderHarness.h"
#include "../tests/peers/MarketFileSamples.h"

#include "BenchApplication.h"
#include "DateTimeCore.h"
#include "GlobalFunctions.h"
#include "PriceBar.h"

#include <QLabel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace qv;

// The tickers are indexed in this order, so ticker 0 belongs to QLD1 and its text starts with Q.
constexpr const char* PbRegions[] = {"QLD1", "NSW1", "VIC1", "SA1", "TAS1"};

// The bar made over the harness's services and shown, with its tickers built.
struct TPbBar
{
    // Declared in order of dependence: the harness works in this folder and the form uses the
    // harness's services, so the folder must be the last to go.
    QTemporaryDir Dir;
    std::unique_ptr<harness::TLiveFolderHarness> H;
    std::unique_ptr<TPriceBarForm> Form;

    TPbBar()
    {
        // Qt needs its application object before a widget is made, so this comes before the form.
        bench::EnsureApplication();
        H = std::make_unique<harness::TLiveFolderHarness>(Dir.path());
        // The harness's own data manager is dropped; the form gets the one made by MakeDataManager
        // below.
        H->Dm.reset();
        // The market clock is set to 10:02, inside the interval that ends at the 10:05 dispatch
        // time given below.
        harness::TLiveFolderHarness::SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 2, 0, 0));
        TPriceBarServices services;
        services.Settings = H->Settings;
        services.Hub = H->Hub;
        // Captures this and reads the harness's folders when called, so H must exist by then. The
        // downloader factory returns null, so no download thread is handed to the data manager.
        services.MakeDataManager = [this](QObject* handle, std::function<void()> gui, IRefreshNotifierPtr hub) {
            auto dm = std::make_unique<TDataManager>(
                handle, std::move(gui), std::move(hub), nullptr,
                [](const TLiveDownloaderParams&) -> std::unique_ptr<TLiveDownloadThread> { return nullptr; });
            TFilePassTestAccess::SetFolders(*dm, H->Live, H->MTPasa);
            return dm;
        };
        Form = std::make_unique<TPriceBarForm>(std::move(services));
        Form->show();
        // The benchmarks read TickerLabels()[0] without checking for an empty list, so the tickers
        // have to be built here.
        Form->BuildTickerLabels();
        Form->ConnectFinished();
        TCurrentPeriod& current = Form->LiveData()->Current();
        current.LastUpdate = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
        current.DispatchTime = EncodeDateTime(2024, 3, 5, 10, 5, 0, 0);
    }
    ~TPbBar()
    {
        // The form holds the harness's settings and hub, so it is destroyed while they still
        // exist.
        Form.reset();
        H.reset();
    }
};

void BM_PriceBar_BareLabels(benchmark::State& state)
{
    bench::EnsureApplication();
    QWidget row;
    row.resize(510, 24);
    std::vector<QLabel*> labels;
    for (int i = 0; i < 5; ++i) {
        // The row owns the labels; the vector only keeps pointers to them. The last one starts at
        // x = 374 and ends at 444, within the row's 510.
        auto* l = new QLabel(&row);
        l->setGeometry(75 * i + 74, 3, 70, 15);
        labels.push_back(l);
    }
    row.show();
    int step = 0;
    for (auto _ : state) {
        ++step;
        for (int i = 0; i < 5; ++i) {
            // Price and colour both flip on each pass: the first label gets 81 in green on odd
            // steps and 80 in red on even ones, so no pass repeats the one before.
            const double price = 80 + i + (step & 1);
            labels[i]->setText(QLatin1String(PbRegions[i]).left(1) + u' ' + GlobalFunctions::FormatPrice(price, false));
            QPalette p = labels[i]->palette();
            p.setColor(QPalette::WindowText, (step & 1) ? QColor(0, 255, 0) : QColor(255, 0, 0));
            labels[i]->setPalette(p);
            // Paints at once. A queued update would wait for an event loop, which does not run
            // here, and the painting would go unmeasured.
            labels[i]->repaint();
        }
    }
}
BENCHMARK(BM_PriceBar_BareLabels)->Unit(benchmark::kMicrosecond);

void BM_PriceBar_Update(benchmark::State& state)
{
    TPbBar bar;
    TCurrentPeriod& current = bar.Form->LiveData()->Current();
    int step = 0;
    for (auto _ : state) {
        ++step;
        for (int i = 0; i < 5; ++i)
            current.Regions().ObjectOf(QLatin1String(PbRegions[i]))->DispatchPrice = 80 + i + (step & 1);
        // Raised on each pass after the prices are written and before the update, so the update is
        // run against a model marked as changed.
        bar.Form->LiveData()->SetChanged(true);
        bar.Form->UpdatePriceBar();
    }
    // Checked once after the loop: if the first ticker is still empty, the run reports an error
    // instead of a timing for work that was not done.
    if (bar.Form->TickerLabels()[0]->text().isEmpty())
        state.SkipWithError("the tickers were not written");
}
BENCHMARK(BM_PriceBar_Update)->Unit(benchmark::kMicrosecond);

void BM_PriceBar_NewDispatchFileToTickers(benchmark::State& state)
{
    TPbBar bar;
    TDataManager& dm = *bar.Form->LiveData();
    const TDateTime interval = EncodeDateTime(2024, 3, 5, 10, 5, 0, 0);
    // Two files for the same interval, differing in sequence number and price, written before the
    // clock starts.
    const QString files[2] = {
        bar.H->WriteLive(samples::StampedName("PUBLIC_DISPATCHIS_", interval, 1), samples::DispatchFile(interval, 88.5)),
        bar.H->WriteLive(samples::StampedName("PUBLIC_DISPATCHIS_", interval, 2), samples::DispatchFile(interval, 91.25))};
    int step = 0;
    for (auto _ : state) {
        // The first pass takes files[1] at 91.25, the next files[0] at 88.50, and so on, so each
        // load brings a price other than the one shown.
        const QString& file = files[++step & 1];
        TDataManagerLoaderAccess::UpdateDispatch(dm, file);
        // Both loaders read the same file, and both must finish before the model is marked changed
        // and the bar updated.
        TDataManagerLoaderAccess::UpdateLatestDispatch(dm, file);
        dm.SetChanged(true);
        bar.Form->UpdatePriceBar();
    }
    const QString shown = bar.Form->TickerLabels()[0]->text();
    // The number of passes decides which file came last: odd ends on 91.25, even on 88.50. Either
    // text proves that a price went from the file through to the ticker.
    if (shown != QStringLiteral("Q 88.50") && shown != QStringLiteral("Q 91.25"))
        state.SkipWithError(("the file's price did not reach the ticker: " + shown).toStdString().c_str());
}
BENCHMARK(BM_PriceBar_NewDispatchFileToTickers)->Unit(benchmark::kMicrosecond);

} // namespace
