// The market-file pass. Running: three days of live files (about 1,700 names, all
// but the newest dispatch and SCADA file already loaded) against the loaders alone on
// those two files in the same run, so that listing and bookkeeping show as the
// difference. TodayDownloads: one pass over 288 dispatch and 288 SCADA files, timing
// each file through the pass's probe; the counters give the mean cost of the first
// and of the last fifty files of each family.
#include "../tools/LiveFolderHarness.h"
#include "../tools/MarketFileSamples.h"

#include "HeapTuning.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace {

using namespace qv;
using harness::TLiveFolderHarness;

constexpr TDateTime Min5 = 5.0 / 1440;

void FpEnsureApp()
{
    static int argc = 1;
    static char name[] = "qv_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // The process as the program sets it up.
        TuneHeapForRepeatedLoads();
        static QCoreApplication app(argc, argv);
    }
}

struct TFpRunningFolder
{
    QTemporaryDir Dir;
    std::unique_ptr<TLiveFolderHarness> H;
    QString NewDispatch, NewScada;

    TFpRunningFolder()
    {
        FpEnsureApp();
        H = std::make_unique<TLiveFolderHarness>(Dir.path());
        const TDateTime now = EncodeDateTime(2024, 3, 5, 10, 0, 30, 0);
        TLiveFolderHarness::SetMarketNow(now);
        H->Settings->SetAsBoolean(QStringLiteral("ExtendLiveDispatch2"), true);
        RunMode = TRunMode::Running;
        const TDateTime newest = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
        int seq = 0;
        // Every five minutes of two days and today so far: dispatch, SCADA, P5MIN.
        for (TDateTime t = EncodeDate(2024, 3, 3) + Min5; t <= newest + 1e-6; t += Min5) {
            const bool last = t > newest - 1e-6;
            const QString d = samples::StampedName("PUBLIC_DISPATCHIS_", t, ++seq);
            const QString s = samples::StampedName("PUBLIC_DISPATCHSCADA_", t, ++seq);
            H->WriteLive(d, last ? samples::DispatchFile(t) : QByteArray("x"));
            H->WriteLive(s, last ? samples::ScadaFile(t) : QByteArray("x"));
            if (t > EncodeDate(2024, 3, 5))
                H->WriteLive(samples::StampedName("PUBLIC_P5MIN_", t, ++seq), "x");
            if (last) {
                NewDispatch = d;
                NewScada = s;
            }
        }
        for (TDateTime t = EncodeDate(2024, 3, 3); t < newest; t += 1.0 / 48)
            H->WriteLive(samples::StampedName("PUBLIC_PREDISPATCHIS_", t, ++seq), "x");
        for (int n = 0; n < 60; ++n)
            H->WriteLive(QStringLiteral("NEMITWEB1_MKTNOTICE_20240305.R") + QString::number(140000 + n), "x");
        // What the earlier passes loaded: everything but the two newest files.
        TFilePassTestAccess::SetProbe(*H->Dm, [](const char*, const QString&) { return false; });
        H->Pass();
        TFilePassTestAccess::SetProbe(*H->Dm, {});
        for (const QString& n : {NewDispatch, NewScada})
            TFilePassTestAccess::ForgetFile(*H->Dm, n);
        for (int n = 0; n < 60; ++n)
            H->Dm->Current().Notices()[140000 + n] = nullptr;
    }
};

TFpRunningFolder& FpRunning()
{
    static TFpRunningFolder folder;
    return folder;
}

void BM_FilePassRunningTwoNewFiles(benchmark::State& state)
{
    TFpRunningFolder& f = FpRunning();
    TLiveFolderHarness::SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 0, 30, 0));
    RunMode = TRunMode::Running;
    for (auto _ : state) {
        f.H->Pass();
        state.PauseTiming();
        TFilePassTestAccess::ForgetFile(*f.H->Dm, f.NewDispatch);
        TFilePassTestAccess::ForgetFile(*f.H->Dm, f.NewScada);
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(QDir(f.H->Live).entryList(QDir::Files).size());
}

void BM_FilePassLoadersAloneOnTheTwoFiles(benchmark::State& state)
{
    TFpRunningFolder& f = FpRunning();
    TLiveFolderHarness::SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 0, 30, 0));
    RunMode = TRunMode::Running;
    const QString d = f.H->Live + u'/' + f.NewDispatch, s = f.H->Live + u'/' + f.NewScada;
    for (auto _ : state) {
        TDataManagerLoaderAccess::UpdateDispatch(*f.H->Dm, d);
        TDataManagerLoaderAccess::LoadDispatchConstraints(*f.H->Dm, d);
        TDataManagerLoaderAccess::UpdateLatestDispatch(*f.H->Dm, d);
        TFilePassTestAccess::UpdateDispatchScada(*f.H->Dm, s, true);
    }
}

void BM_FilePassTodayDownloads(benchmark::State& state)
{
    FpEnsureApp();
    QTemporaryDir dir;
    TLiveFolderHarness h(dir.path());
    const TDateTime day = EncodeDate(2024, 3, 5);
    for (int i = 0; i < 288; ++i) {
        const TDateTime t = day + i * Min5;
        h.WriteLive(samples::StampedName("PUBLIC_DISPATCHIS_", t, 2 * i), samples::DispatchFile(t, 50 + i));
        h.WriteLive(samples::StampedName("PUBLIC_DISPATCHSCADA_", t, 2 * i + 1), samples::ScadaFile(t));
    }
    TLiveFolderHarness::SetMarketNow(day + 0.9999);
    RunMode = TRunMode::TodayDownloads;
    // Thread CPU time: a loaded machine's preemptions stay out of the per-file costs.
    struct TClock
    {
        using time_point = std::chrono::nanoseconds;
        static time_point now()
        {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
        }
    };
    double dispatchFirst = 0, dispatchLast = 0, scadaFirst = 0, scadaLast = 0;
    for (auto _ : state) {
        state.PauseTiming();
        h.Renew();
        std::vector<TClock::time_point> dispatch, scada;
        TFilePassTestAccess::SetProbe(*h.Dm, [&](const char* loader, const QString&) {
            if (qstrcmp(loader, "UpdateDispatch") == 0)
                dispatch.push_back(TClock::now());
            else if (qstrcmp(loader, "UpdateDispatchScada") == 0)
                scada.push_back(TClock::now());
            return true;
        });
        state.ResumeTiming();
        h.Pass();
        const TClock::time_point end = TClock::now();
        state.PauseTiming();
        // Each file's cost: from its loader's start to the next file's.
        const auto mean = [&](const std::vector<TClock::time_point>& starts, std::size_t from, std::size_t to,
                              TClock::time_point after) {
            double sum = 0;
            for (std::size_t i = from; i < to; ++i) {
                const TClock::time_point next = i + 1 < starts.size() ? starts[i + 1] : after;
                sum += std::chrono::duration<double, std::micro>(next - starts[i]).count();
            }
            return sum / static_cast<double>(to - from);
        };
        if (dispatch.size() == 288 && scada.size() == 288) {
            // The last file of each family is left out: its time runs on into the
            // families after it (and for SCADA the alarm evaluation).
            dispatchFirst += mean(dispatch, 0, 50, scada.front());
            dispatchLast += mean(dispatch, 237, 287, scada.front());
            scadaFirst += mean(scada, 0, 50, end);
            scadaLast += mean(scada, 237, 287, end);
        } else {
            state.SkipWithError("the pass did not load every file");
        }
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dispatch_first50_us"] = dispatchFirst / n;
    state.counters["dispatch_last50_us"] = dispatchLast / n;
    state.counters["scada_first50_us"] = scadaFirst / n;
    state.counters["scada_last50_us"] = scadaLast / n;
    state.counters["scada_last_over_first"] = scadaFirst > 0 ? scadaLast / scadaFirst : 0;
    state.counters["dispatch_last_over_first"] = dispatchFirst > 0 ? dispatchLast / dispatchFirst : 0;
}

// The SCADA loader alone over the same 288 files, first fifty against last fifty: the
// growth that belongs to the loader and the series, not to the pass.
void BM_FilePassScadaLoaderAloneOverADay(benchmark::State& state)
{
    FpEnsureApp();
    QTemporaryDir dir;
    TLiveFolderHarness h(dir.path());
    const TDateTime day = EncodeDate(2024, 3, 5);
    QStringList files;
    for (int i = 0; i < 288; ++i)
        files << h.WriteLive(samples::StampedName("PUBLIC_DISPATCHSCADA_", day + i * Min5, i),
                             samples::ScadaFile(day + i * Min5));
    const auto cpuMicros = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
    };
    double first = 0, last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        h.Renew();
        state.ResumeTiming();
        for (int i = 0; i < 288; ++i) {
            const double t0 = cpuMicros();
            TFilePassTestAccess::UpdateDispatchScada(*h.Dm, files[i], false);
            const double us = cpuMicros() - t0;
            if (i < 50)
                first += us;
            else if (i >= 237 && i < 287)
                last += us;
        }
    }
    const double n = 50.0 * static_cast<double>(state.iterations());
    state.counters["first50_us"] = first / n;
    state.counters["last50_us"] = last / n;
    state.counters["last_over_first"] = first > 0 ? last / first : 0;
}

BENCHMARK(BM_FilePassRunningTwoNewFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilePassLoadersAloneOnTheTwoFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilePassTodayDownloads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilePassScadaLoaderAloneOverADay)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
