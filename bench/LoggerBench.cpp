// What one log line costs the caller when it reaches a sink that keeps its time stamp
// and drops the rest, and what the local-time stamp alone costs next to Qt's own clock.
#include "DateTimeCore.h"
#include "Logger.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

namespace {

class TStampSink final : public qv::ILogSink
{
public:
    qv::TLogLevel LogLevel() override { return qv::TLogLevel::Debug; }
    void Log(const qv::TLogMessage& message) override { benchmark::DoNotOptimize(message.FDateTime); }
};

void BM_LoggerLineToStampSink(benchmark::State& state)
{
    qv::TLogFactory factory(std::make_shared<TStampSink>());
    const qv::ILoggerPtr log = factory.CreateLog(QStringLiteral("TBench"));
    const QString line = QStringLiteral("Frame handled");
    for (auto _ : state)
        log->Info(line);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLineToStampSink);

void BM_PlatformNow(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::Now());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlatformNow);

// Reference points: Qt's local clock (what the stamp cost before its offset was cached)
// and the UTC clock underneath.
void BM_QtCurrentDateTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QDateTime::currentDateTime());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QtCurrentDateTime);

void BM_QtCurrentMSecsSinceEpoch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QDateTime::currentMSecsSinceEpoch());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QtCurrentMSecsSinceEpoch);

} // namespace
