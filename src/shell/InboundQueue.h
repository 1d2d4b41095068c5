#pragma once
// The main window's inbound message queue: the feed clients and the reception monitor
// post numbered messages from any thread; one handler drains them on the UI thread.
// The queue holds its capacity. When it is full the waiting heartbeats and reception
// levels are coalesced (one heartbeat, the newest level) to make room: a heartbeat or a
// level is never lost that way, and a finished dispatch run or a data-delta event is
// never dropped at all, because the data manager would miss a file it has no other
// word of until its next poll. Only another message posted to a full queue is dropped,
// counted, and the count logged at most once a minute.

#include "Logging.BaseClasses.h"
#include "ZuUtils.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <chrono>
#include <mutex>

namespace qv {

// The ids of the inbound messages.
namespace TInboundMessage {
constexpr int ReceptionLevel = 1001;
constexpr int Heartbeat = 2001;
constexpr int DispatchIS = 2002;
constexpr int DataDelta = 2003;
} // namespace TInboundMessage

struct TFeedMessage
{
    int MsgID = 0;
    QJsonValue Value; // the level (integer), or the data-delta argument object
};

using TFeedMessageHandler = std::function<void(const TFeedMessage&)>;

class TInboundQueue final : public TLoggingObject
{
public:
    // handler runs on the thread of receiver (the UI thread's object in the program);
    // without a receiver, messages wait for Drain. The queue is destroyed on that thread.
    explicit TInboundQueue(int capacity = 1000, TFeedMessageHandler handler = {}, QObject* receiver = nullptr,
                           TMonotonicClock clock = {});
    ~TInboundQueue() override;
    TInboundQueue(const TInboundQueue&) = delete;
    TInboundQueue& operator=(const TInboundQueue&) = delete;

    // Any thread. False when the queue was full and the message dropped (never for the
    // four ids above).
    bool Post(int msgID, const QJsonValue& value = {});
    // Runs the handler on every waiting message in order; gives how many. Thread of
    // the receiver.
    int Drain();
    // Takes the waiting messages without running the handler.
    std::deque<TFeedMessage> TakeAll();

    int Count() const;
    int Capacity() const { return FCapacity; }
    // Messages dropped since creation.
    std::uint64_t DroppedCount() const;

private:
    void ScheduleDrain();
    // Under FLock: keeps the newest heartbeat and the newest level of those waiting.
    void CoalesceLocked();

    const int FCapacity;
    TFeedMessageHandler FHandler;
    QPointer<QObject> FReceiver;
    TMonotonicClock FClock;
    mutable std::mutex FLock;
    std::deque<TFeedMessage> FMessages;
    bool FDrainScheduled = false;
    std::uint64_t FDropped = 0;
    std::uint64_t FDroppedSinceLog = 0;
    std::optional<std::chrono::steady_clock::time_point> FLastDropLog;
    // Lets a drain queued to the receiver see that the queue is gone.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

} // namespace qv
