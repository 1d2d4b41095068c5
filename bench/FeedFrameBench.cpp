// What the live feed pays per frame: parsing, the JSON of the data, the message post
// and the log line (into a sink that keeps nothing), over a recorded mix of
// heartbeats, "dispatch_is" events and "zudelta" events with a 20-file list. The
// baseline reads the same data parts with QJsonDocument::fromJson alone; the aim is
// within twice the baseline.
#include "Container.h"
#include "InboundQueue.h"
#include "Logger.h"
#include "WSClientMonitor.h"

#include <QJsonDocument>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

class TNullSink final : public qv::ILogSink
{
public:
    explicit TNullSink(qv::TLogLevel level) : FLevel(level) {}
    // At Debug every line reaches the sink, which drops it: the line's time stamp and
    // thread id are paid for. At Fatal the logger drops the lines itself.
    qv::TLogLevel LogLevel() override { return FLevel; }
    void Log(const qv::TLogMessage&) override {}

private:
    qv::TLogLevel FLevel;
};

QString DeltaFrame(int n)
{
    QStringList names;
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("REPORT_%1_%2").arg(n).arg(i);
        names << u'"' + name + u'"';
        files << QStringLiteral("\"%1\":{\"file\":\"PUBLIC_%1_20240105103%2_0000000412345678.zip\",\"OnServer2\":%3}")
                     .arg(name)
                     .arg(i % 10)
                     .arg(i % 2 ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return QStringLiteral("5:::{\"name\":\"zudelta\",\"args\":[{\"list\":[%1],%2}]}")
        .arg(names.join(u','), files.join(u','));
}

// 100 frames: 60 heartbeats, 20 dispatch runs, 20 data deltas, interleaved.
const QStringList& RecordedMix()
{
    static const QStringList frames = [] {
        QStringList list;
        for (int i = 0; i < 100; ++i) {
            if (i % 5 == 1)
                list << QStringLiteral("5:::{\"name\":\"dispatch_is\",\"args\":[]}");
            else if (i % 5 == 3)
                list << DeltaFrame(i);
            else
                list << QStringLiteral("2::");
        }
        return list;
    }();
    return frames;
}

void FeedFrameHandling(benchmark::State& state, qv::TLogLevel sinkLevel)
{
    qv::TContainer::Global().RegisterInstance<qv::ILogFactory>(
        std::make_shared<qv::TLogFactory>(std::make_shared<TNullSink>(sinkLevel)));
    qv::TInboundQueue queue(1000);
    qv::TWSClientMonitor monitor(nullptr, nullptr, &queue);
    const QString peer = QStringLiteral("203.0.113.7:443");
    const auto reply = [](const QString& text) { benchmark::DoNotOptimize(text.size()); };
    for (auto _ : state) {
        for (const QString& frame : RecordedMix())
            monitor.HandleFrame(frame, peer, reply);
        benchmark::DoNotOptimize(queue.TakeAll());
    }
    state.SetItemsProcessed(state.iterations() * RecordedMix().size());
    qv::TContainer::Global().Unregister<qv::ILogFactory>();
}

void BM_FeedFrameHandling(benchmark::State& state) { FeedFrameHandling(state, qv::TLogLevel::Debug); }
BENCHMARK(BM_FeedFrameHandling);

// The same with the log lines dropped before they are stamped.
void BM_FeedFrameHandlingLogOff(benchmark::State& state) { FeedFrameHandling(state, qv::TLogLevel::Fatal); }
BENCHMARK(BM_FeedFrameHandlingLogOff);

void BM_FeedFrameJsonBaseline(benchmark::State& state)
{
    QList<QByteArray> parts;
    for (const QString& frame : RecordedMix()) {
        const QString data = frame.section(u':', 3);
        if (!data.isEmpty())
            parts << data.toUtf8();
    }
    for (auto _ : state) {
        for (const QByteArray& part : parts)
            benchmark::DoNotOptimize(QJsonDocument::fromJson(part));
    }
    state.SetItemsProcessed(state.iterations() * RecordedMix().size());
}
BENCHMARK(BM_FeedFrameJsonBaseline);

} // namespace
