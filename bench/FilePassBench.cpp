// The market-file pass. Running: three days of live files (about 1,700 names, all
// but the newest dispatch and SCADA file already loaded, today's through their loaders)
// against the loaders alone on those two files in the same run, so that listing and
// bookkeeping show as the difference. Each iteration starts from the same state: the
// two files arrive anew (so the pass lists the folder, as it must when files came) and
// what loading them added is taken away again while the clock is stopped. TodayDownloads: one pass over 288 dispatch and 288 SCADA files, timing
// each file through the pass's probe; the counters give the mean cost of the first
// and of the last fifty files of each family.
#include "../tools/LiveFolderHarness.h"
#include "../tests/peers/MarketFileSamples.h"

#include "BenchApplication.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace {

using namespace qv;
using harness::TLiveFolderHarness;

constexpr TDateTime Min5 = 5.0 / 1440;

void FpEnsureApp() { bench::EnsureApplication(); }

struct TFpRunningFolder
{
    QTemporaryDir Dir;
    std::unique_ptr<TLiveFolderHarness> H;
    QString NewDispatch, NewScada, Aside;
    const TDateTime Newest = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);

    TFpRunningFolder()
    {
        FpEnsureApp();
        H = std::make_unique<TLiveFolderHarness>(Dir.path());
        const TDateTime now = EncodeDateTime(2024, 3, 5, 10, 0, 30, 0);
        TLiveFolderHarness::SetMarketNow(now);
        H->Settings->SetAsBoolean(QStringLiteral("ExtendLiveDispatch2"), true);
        RunMode = TRunMode::Running;
        Aside = Dir.path() + QStringLiteral("/aside");
        QDir().mkpath(Aside);
        int seq = 0;
        // Today's files so far, as the earlier passes loaded them one by one.
        std::vector<std::pair<QString, QString>> today;
        // Every five minutes of two days and today so far: dispatch, SCADA, P5MIN.
        for (TDateTime t = EncodeDate(2024, 3, 3) + Min5; t <= Newest + 1e-6; t += Min5) {
            const bool real = t > EncodeDate(2024, 3, 5);
            const QString d = samples::StampedName("PUBLIC_DISPATCHIS_", t, ++seq);
            const QString s = samples::StampedName("PUBLIC_DISPATCHSCADA_", t, ++seq);
            const int step = static_cast<int>(std::lround((t - EncodeDate(2024, 3, 5)) / Min5));
            H->WriteLive(d, real ? samples::DispatchFile(t, 50 + step) : QByteArray("x"));
            H->WriteLive(s, real ? samples::ScadaFile(t) : QByteArray("x"));
            if (real)
                H->WriteLive(samples::StampedName("PUBLIC_P5MIN_", t, ++seq), "x");
            if (t > Newest - 1e-6) {
                NewDispatch = d;
                NewScada = s;
            } else if (real) {
                today.emplace_back(d, s);
            }
        }
        for (TDateTime t = EncodeDate(2024, 3, 3); t < Newest; t += 1.0 / 48)
            H->WriteLive(samples::StampedName("PUBLIC_PREDISPATCHIS_", t, ++seq), "x");
        for (int n = 0; n < 60; ++n)
            H->WriteLive(QStringLiteral("NEMITWEB1_MKTNOTICE_20240305.R") + QString::number(140000 + n), "x");
        // What the earlier passes loaded: everything but the two newest files, with
        // today's dispatch and SCADA files through their loaders in order, so the
        // snapshot holds the day's series and constraint entries.
        TFilePassTestAccess::SetProbe(*H->Dm, [](const char*, const QString&) { return false; });
        H->Pass();
        TFilePassTestAccess::SetProbe(*H->Dm, {});
        for (const auto& [d, s] : today)
            LoadDispatchAndScada(H->Live + u'/' + d, H->Live + u'/' + s);
        for (const QString& n : {NewDispatch, NewScada})
            TFilePassTestAccess::ForgetFile(*H->Dm, n);
        for (int n = 0; n < 60; ++n)
            H->Dm->Current().Notices()[140000 + n] = nullptr;
    }

    // The loaders the pass runs on a new dispatch and SCADA file.
    void LoadDispatchAndScada(const QString& d, const QString& s)
    {
        TDataManagerLoaderAccess::UpdateDispatch(*H->Dm, d);
        TDataManagerLoaderAccess::LoadDispatchConstraints(*H->Dm, d);
        TDataManagerLoaderAccess::UpdateLatestDispatch(*H->Dm, d);
        TFilePassTestAccess::UpdateDispatchScada(*H->Dm, s, true);
    }

    // Back to the state before the newest files loaded: their constraint entries go
    // (the loader appends them; the series and the snapshot take the same values
    // again) and the alerts recorded are dropped.
    void Unload()
    {
        for (const auto& ic : H->Dm->Current().Interconnectors())
            ic->ImportConstraint = ic->ExportConstraint = nullptr;
        H->Dm->Current().Constraints().RemoveIf(
            [this](const TConstraint& c) { return c.DispatchInterval == Newest && c.FileType() == u"DS"; });
        H->Notify->Alerts.clear();
    }

    // The two newest files arrive again, as the live download puts them into the
    // folder: out and back in, which moves the folder's change time.
    void Arrive()
    {
        for (const QString& n : {NewDispatch, NewScada}) {
            TFilePassTestAccess::ForgetFile(*H->Dm, n);
            if (!QFile::rename(H->Live + u'/' + n, Aside + u'/' + n) || !QFile::rename(Aside + u'/' + n, H->Live + u'/' + n))
                throw EInOutError(QStringLiteral("Cannot move ") + n);
        }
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
    const int before = f.H->Dm->Current().Constraints().Count();
    f.Arrive();
    for (auto _ : state) {
        f.H->Pass();
        state.PauseTiming();
        f.Unload();
        f.Arrive();
        state.ResumeTiming();
    }
    if (f.H->Dm->Current().Constraints().Count() != before)
        state.SkipWithError("an iteration left constraint entries behind");
    state.counters["files"] = static_cast<double>(QDir(f.H->Live).entryList(QDir::Files).size());
    state.counters["constraints"] = before;
}

void BM_FilePassLoadersAloneOnTheTwoFiles(benchmark::State& state)
{
    TFpRunningFolder& f = FpRunning();
    TLiveFolderHarness::SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 0, 30, 0));
    RunMode = TRunMode::Running;
    const QString d = f.H->Live + u'/' + f.NewDispatch, s = f.H->Live + u'/' + f.NewScada;
    for (auto _ : state) {
        f.LoadDispatchAndScada(d, s);
        state.PauseTiming();
        f.Unload();
        state.ResumeTiming();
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
