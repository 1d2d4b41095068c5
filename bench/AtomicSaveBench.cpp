// What a small atomic save costs in a folder of many files, as the live folder is (only
// the first save into a folder in a run looks through it for what killed saves left),
// and what that look costs.
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_AtomicSaveInAFolderOf(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    for (int i = 0; i < state.range(0); ++i) {
        QFile f(QDir(folder).filePath(QStringLiteral("PUBLIC_DISPATCHIS_%1.CSV").arg(i, 12, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot fill the folder");
    }
    const QString target = QDir(folder).filePath(QStringLiteral("PUBLIC_DISPATCHIS_NEW.CSV"));
    const QByteArray body(4096, 'x');
    for (auto _ : state)
        qv::SaveFileAtomically(target, body);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicSaveInAFolderOf)->Arg(10)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_SweepAFolderOf(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < state.range(0); ++i) {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("PUBLIC_DISPATCHIS_%1.CSV").arg(i, 12, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot fill the folder");
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::RemoveAbandonedSaves(dir.path()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SweepAFolderOf)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace
