// libFuzzer target for the live feed's frame readers.
//
// Properties: the hand-written frame matcher gives exactly what the frame pattern
// gives (match or not, and every group); an event reads only from a frame; a monitor
// handles any text with at most one message and one log line's worth of work; a
// subscribe frame for any name reads back as a "subscribe" event naming it.
#include "FuzzCheck.h"
#include "InboundQueue.h"
#include "WSClientMonitor.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    int t1 = -1, t2 = -1;
    QString i1, e1, d1, i2, e2, d2;
    const bool fast = ParseSocketIOFrame(text, t1, i1, e1, d1);
    const bool pattern = MatchSocketIOFrameByPattern(text, t2, i2, e2, d2);
    fuzz::Check(fast == pattern, "fast matcher and pattern disagree on a match");
    if (fast)
        fuzz::Check(t1 == t2 && i1 == i2 && e1 == e2 && d1 == d2, "fast matcher and pattern disagree on a group");

    int type = 0;
    QString name;
    QJsonValue args;
    if (ParseSocketIOEvent(text, type, name, args))
        fuzz::Check(fast && type == t1, "an event read from a text that is no frame");

    static TInboundQueue queue(1000);
    static TWSClientMonitor monitor(nullptr, nullptr, &queue);
    int replies = 0;
    const bool handled = monitor.HandleFrame(text, QStringLiteral("127.0.0.1:1"), [&](const QString&) { ++replies; });
    fuzz::Check(handled == (fast && ParseSocketIOEvent(text, type, name, args)), "handled a frame the reader refused");
    fuzz::Check(queue.TakeAll().size() <= 1, "one frame posted more than one message");
    fuzz::Check(replies <= 2, "more than two replies to one frame");

    int subscribeType = 0;
    QString subscribeName;
    QJsonValue subscribeArgs;
    fuzz::Check(ParseSocketIOEvent(SubscribeFrame(text), subscribeType, subscribeName, subscribeArgs),
                "a subscribe frame does not read");
    fuzz::Check(subscribeType == 5 && subscribeName == QLatin1String("subscribe")
                    && subscribeArgs.toObject().value(QLatin1String("name")).toString() == text,
                "a subscribe frame reads back as another event");
    return 0;
}
