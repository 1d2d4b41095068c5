/*
 * Carries numbered messages from the posting threads to one handler. Post appends under the lock
 * and, after releasing it, asks for a Drain on the receiver's thread unless one is already
 * pending. Drain swaps the whole batch out and calls the handler without the lock, so a handler
 * may itself post. Overflow is settled inside Post, which coalesces first and drops second.
 */
#include "InboundQueue.h"

#include <QMetaObject>

namespace qv {

namespace {
constexpr std::chrono::seconds DropLogInterval{60};

// The ids a full queue still takes: coalesced, or kept beyond the capacity.
bool IsFeedMessage(int msgID)
{
    return msgID == TInboundMessage::ReceptionLevel || msgID == TInboundMessage::Heartbeat ||
           msgID == TInboundMessage::DispatchIS || msgID == TInboundMessage::DataDelta;
}
} // namespace

TInboundQueue::TInboundQueue(int capacity, TFeedMessageHandler handler, QObject* receiver, TMonotonicClock clock)
    : FCapacity(capacity), FHandler(std::move(handler)), FReceiver(receiver), FClock(std::move(clock))
{
    if (!FClock)
        FClock = std::chrono::steady_clock::now;
}

TInboundQueue::~TInboundQueue()
{
    const std::uint64_t unlogged = FDroppedSinceLog;
    if (unlogged > 0)
        GetLog()->Warn(QStringLiteral("Inbound queue full: %1 message(s) dropped").arg(unlogged));
}

bool TInboundQueue::Post(int msgID, const QJsonValue& value)
{
    std::uint64_t toLog = 0;
    bool posted = false;
    {
        std::lock_guard lock(FLock);
        const bool full = static_cast<int>(FMessages.size()) >= FCapacity;
        if (full)
            CoalesceLocked();
        // With capacity 3 and heartbeat, level, heartbeat waiting, coalescing leaves 2 and any id
        // fits. With three DispatchIS waiting nothing is freed: a fourth is still taken, making 4,
        // while an id outside IsFeedMessage is dropped.
        if (static_cast<int>(FMessages.size()) < FCapacity || IsFeedMessage(msgID)) {
            FMessages.push_back(TFeedMessage{msgID, value});
            // The new message may repeat a kind that the first pass kept, so a second pass removes
            // the older one.
            if (full && (msgID == TInboundMessage::Heartbeat || msgID == TInboundMessage::ReceptionLevel))
                CoalesceLocked();
            posted = true;
        } else {
            ++FDropped;
            ++FDroppedSinceLog;
            const auto now = FClock();
            // The first drop is logged at once. After a log at 0 s, drops at 10 s and 20 s only
            // count, and one at 60 s logs 3; the destructor logs what remains.
            if (!FLastDropLog || now - *FLastDropLog >= DropLogInterval) {
                toLog = FDroppedSinceLog;
                FDroppedSinceLog = 0;
                FLastDropLog = now;
            }
        }
    }
    if (toLog > 0)
        GetLog()->Warn(QStringLiteral("Inbound queue full: %1 message(s) dropped").arg(toLog));
    if (posted)
        ScheduleDrain();
    return posted;
}

void TInboundQueue::CoalesceLocked()
{
    bool heartbeat = false;
    bool level = false;
    // From the newest back, so the newest of each kind stays where it was posted.
    std::deque<TFeedMessage> kept;
    for (auto it = FMessages.rbegin(); it != FMessages.rend(); ++it) {
        bool* seen = it->MsgID == TInboundMessage::Heartbeat        ? &heartbeat
                     : it->MsgID == TInboundMessage::ReceptionLevel ? &level
                                                                    : nullptr;
        if (seen) {
            if (*seen)
                continue;
            *seen = true;
        }
        kept.push_front(std::move(*it));
    }
    FMessages.swap(kept);
}

void TInboundQueue::ScheduleDrain()
{
    {
        std::lock_guard lock(FLock);
        if (FDrainScheduled || !FReceiver || !FHandler)
            return;
        FDrainScheduled = true;
    }
    QMetaObject::invokeMethod(
        FReceiver,
        [this, alive = std::weak_ptr<int>(FAlive)] {
            if (!alive.expired())
                Drain();
        },
        Qt::QueuedConnection);
}

int TInboundQueue::Drain()
{
    std::deque<TFeedMessage> messages;
    {
        std::lock_guard lock(FLock);
        // Cleared under the same lock as the swap, so a message posted afterwards schedules its
        // own drain and is not stranded.
        FDrainScheduled = false;
        messages.swap(FMessages);
    }
    if (FHandler) {
        for (const TFeedMessage& message : messages) {
            // An exception costs only its own message; the rest of the batch is still handled.
            try {
                FHandler(message);
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("Error handling inbound message %1").arg(message.MsgID), e);
            }
        }
    }
    return static_cast<int>(messages.size());
}

std::deque<TFeedMessage> TInboundQueue::TakeAll()
{
    std::lock_guard lock(FLock);
    std::deque<TFeedMessage> messages;
    messages.swap(FMessages);
    return messages;
}

int TInboundQueue::Count() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FMessages.size());
}

std::uint64_t TInboundQueue::DroppedCount() const
{
    std::lock_guard lock(FLock);
    return FDropped;
}

} // namespace qv
