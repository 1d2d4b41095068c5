#pragma once
// The live feed: a monitor per Socket.IO client parses its frames, answers heartbeats,
// subscribes to the services and posts what it learns to the inbound queue; a monitor
// thread per client reconnects an idle client and resets one silent for ten minutes.
//
// Times of traffic and resets are on a monotonic clock, so a change of the computer's
// clock neither resets every client nor keeps a silent one.

#include "InboundQueue.h"
#include "Logging.BaseClasses.h"
#include "ZuUtils.h"
#include "Settings.h"
#include "ZuThreads.h"

#include <QJsonValue>
#include <QMetaObject>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace qv {

class TSocketIOClient;

// A Socket.IO 0.9 frame "type:id:endpoint[:data]"; false when the text is no frame.
bool ParseSocketIOFrame(const QString& Frame, int& Type, QString& Id, QString& Endpoint, QString& Data);
// The same by the regular expression itself (the reference the fast form is held to).
bool MatchSocketIOFrameByPattern(const QString& Frame, int& Type, QString& Id, QString& Endpoint, QString& Data);
// The frame with its data read as JSON (empty data reads as an empty text): Name is
// the member "name" of an object, Args the last element of its "args" (undefined when
// absent). False when the text is no frame or its data is not JSON.
bool ParseSocketIOEvent(const QString& Frame, int& Type, QString& Name, QJsonValue& Args);
// "5:::{"name":"subscribe","args":[{"name":<Name>}]}"
QString SubscribeFrame(const QString& Name);
void SubscribeService(const QString& Name, TSocketIOClient& Connection);
void SendHeartbeatReply(TSocketIOClient& Connection);

// Where feed client 1 or 2 connects: the test option Hosts/Feed1 or Feed2
// ("host:port"), else "data." + the application server's host on port 443.
struct TFeedEndpoint
{
    QString Host;
    quint16 Port = 443;
};
TFeedEndpoint FeedEndpoint(int Server);

// What the reception monitor needs of a feed monitor.
class IFeedMonitor
{
public:
    virtual ~IFeedMonitor() = default;
    virtual bool WasWorkingRecently(int MinutesAgo) = 0;
    virtual bool ClientActive() = 0;
    virtual void Reset(bool WaitForNetwork) = 0;
    virtual bool Ready() = 0;
    virtual void SetReady(bool Value) = 0;
};

class TWSClientMonitor final : public TLoggingObject, public IFeedMonitor
{
public:
    using TTimePoint = std::chrono::steady_clock::time_point;

    // A failure that comes back at every reconnection (a server away, a certificate
    // refused) is logged once in full and then as a count at most this often.
    static constexpr std::chrono::minutes RepeatedErrorInterval{5};
    // A logged frame is cut to this many characters, with its full length stated.
    static constexpr int MaxLoggedFrameLength = 1000;

    // The client and the queue outlive the monitor. The client's events are handled on
    // the client's thread.
    TWSClientMonitor(TSocketIOClient* WSClient, ISettingsPtr Settings, TInboundQueue* OutQueue,
                     TMonotonicClock Clock = {});
    ~TWSClientMonitor() override;
    TWSClientMonitor(const TWSClientMonitor&) = delete;
    TWSClientMonitor& operator=(const TWSClientMonitor&) = delete;

    // One supervision step. Any thread.
    void Inspect();
    void Reset(bool WaitForNetwork) override;
    bool WasWorkingRecently(int MinutesAgo) override;

    bool ClientActive() override;
    void SetClientActive(bool Value);
    // On the monitor's clock; empty when nothing came since creation or reset.
    std::optional<TTimePoint> LastComms();
    void SetLastComms(std::optional<TTimePoint> Value);
    TTimePoint LastReset();
    bool Ready() override;
    void SetReady(bool Value) override;

    // Steps 2 to 5 of handling one frame: reply writes the heartbeat answer and the
    // subscriptions. False when the frame was dropped.
    bool HandleFrame(const QString& Frame, const QString& Peer, const std::function<void(const QString&)>& Reply);

private:
    void OnSocketMessage(const QString& Frame);
    void OnSocketError(const QString& Text);
    void OnSocketConnect();
    void OnSocketClosed(int CloseCode, const QString& Reason);
    // Logs the repeats of the last error not yet logged: when force, or once the
    // interval has passed since the last line about it. Under FErrorLock.
    void LogRepeatedError(bool Force);

    ISettingsPtr FSettings;
    TSocketIOClient* FWSClient;
    TInboundQueue* FOutQueue;
    TMonotonicClock FClock;
    std::optional<TTimePoint> FLastComms;
    TTimePoint FLastReset;
    bool FReady = true;
    // Lock order: FClientLock before FStateLock.
    std::shared_mutex FClientLock;
    std::shared_mutex FStateLock;
    QList<QMetaObject::Connection> FConnections;
    // The last error, its repeats since it was last logged and when that was; taken on
    // the client's thread and by Inspect, never with the locks above.
    std::mutex FErrorLock;
    QString FLastError;
    QString FLastErrorSource;
    int FErrorRepeats = 0;
    TTimePoint FErrorLoggedAt;
};

class TWebClientMonitorThread final : public TLoggingThread
{
public:
    // The monitor outlives the thread.
    explicit TWebClientMonitorThread(TWSClientMonitor* Monitor);
    ~TWebClientMonitorThread() override;

    // The pauses before the first round and between rounds (milliseconds).
    static constexpr int FirstWaitMs = 9000;
    static constexpr int RoundWaitMs = 5000;

protected:
    void Execute() override;

private:
    TWSClientMonitor* FMonitor;
};

} // namespace qv
