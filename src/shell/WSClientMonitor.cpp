/*
 * Keeps a Socket.IO feed connection working: it decodes the frames, answers heartbeats, subscribes
 * to services and reconnects when the feed goes silent. A frame goes from the client's signal
 * through OnSocketMessage to HandleFrame, which parses it and posts the result to the inbound
 * queue. On another thread TWebClientMonitorThread calls Inspect at intervals, which activates the
 * client and resets it after too long a silence. The two sides meet in FLastComms, refreshed by
 * each parsed frame and tested by Inspect. FClientLock is taken before FStateLock wherever both
 * are held.
 */
#include "WSClientMonitor.h"

#include "SocketIOClient.h"
#include "TestSettings.h"
#include "ZuQuorvaneServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace qv {

namespace {
// A connection counts as silent after ten minutes without a frame, and Inspect keeps its resets
// more than 600 seconds apart, so that a fresh connection has time to receive its first one.
constexpr std::chrono::seconds ResetAfter{600};
constexpr int SilentMinutes = 10;

const QRegularExpression& FramePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d):([^:]*):([^:]*)[:$]?(.+)?$"));
    return pattern;
}

// JSON of any kind, scalars too; empty when the text is not JSON.
std::optional<QJsonValue> ReadJson(const QString& text)
{
    // An empty text is accepted, because a heartbeat such as "2::" carries no data and must not
    // fail as bad JSON.
    if (text.isEmpty())
        return QJsonValue(QString());
    const QByteArray bytes = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (doc.isObject())
            return QJsonValue(doc.object());
        return QJsonValue(doc.array());
    }
    // A bare number, text or literal: read as the one element of an array.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']', &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().at(0);
    return std::nullopt;
}
} // namespace

// On a mismatch the outputs are left untouched, as in ParseSocketIOFrame. A change to the pattern
// needs the same change there.
bool MatchSocketIOFrameByPattern(const QString& Frame, int& Type, QString& Id, QString& Endpoint, QString& Data)
{
    const QRegularExpressionMatch match = FramePattern().match(Frame);
    if (!match.hasMatch())
        return false;
    Type = match.capturedView(1).toInt();
    Id = match.captured(2);
    Endpoint = match.captured(3);
    Data = match.captured(4);
    return true;
}

// The frame pattern matched by hand, for speed: the same groups as
// "^(\d):([^:]*):([^:]*)[:$]?(.+)?$", where "." stops at a line feed and "$" also
// matches before a final one. The greedy endpoint always ends at the third colon or
// the end; the data must then reach the end without a line feed but a final one.
bool ParseSocketIOFrame(const QString& Frame, int& Type, QString& Id, QString& Endpoint, QString& Data)
{
    const QStringView f(Frame);
    if (f.size() < 3 || f[0] < u'0' || f[0] > u'9' || f[1] != u':')
        return false;
    // In "5:::{...}" the id ends at index 2, the endpoint at 3, and the data starts at 4. Later
    // colons, as in JSON, belong to the data.
    const qsizetype idEnd = f.indexOf(u':', 2);
    if (idEnd < 0)
        return false;
    const qsizetype endpointEnd = f.indexOf(u':', idEnd + 1);
    QStringView data;
    if (endpointEnd >= 0) {
        data = f.mid(endpointEnd + 1);
        if (data.endsWith(u'\n'))
            data.chop(1);
        if (data.contains(u'\n'))
            return false;
    }
    Type = f[0].unicode() - u'0';
    Id = f.mid(2, idEnd - 2).toString();
    // Without a third colon the rest is the endpoint: "1::/feed" gives "/feed" and empty data.
    Endpoint = (endpointEnd >= 0 ? f.mid(idEnd + 1, endpointEnd - idEnd - 1) : f.mid(idEnd + 1)).toString();
    Data = data.toString();
    return true;
}

bool ParseSocketIOEvent(const QString& Frame, int& Type, QString& Name, QJsonValue& Args)
{
    QString id;
    QString endpoint;
    QString data;
    Name.clear();
    Args = QJsonValue(QJsonValue::Undefined);
    if (!ParseSocketIOFrame(Frame, Type, id, endpoint, data))
        return false;
    const std::optional<QJsonValue> value = ReadJson(data);
    if (!value)
        return false;
    // Data that is JSON but no object leaves Name empty and Args undefined, yet still succeeds; a
    // heartbeat takes this way.
    if (value->isObject()) {
        const QJsonObject object = value->toObject();
        Name = object.value(QLatin1String("name")).toString();
        const QJsonValue args = object.value(QLatin1String("args"));
        if (args.isArray() && !args.toArray().isEmpty())
            Args = args.toArray().last();
    }
    return true;
}

QString SubscribeFrame(const QString& Name)
{
    // Written by hand: QJsonObject would order "args" before "name".
    QByteArray quoted = QJsonDocument(QJsonArray{Name}).toJson(QJsonDocument::Compact);
    // The array exists to let QJsonDocument quote and escape the name: ["zudelta"] loses its
    // brackets and leaves "zudelta" with its quotes.
    quoted = quoted.mid(1, quoted.size() - 2);
    return QStringLiteral("5:::{\"name\":\"subscribe\",\"args\":[{\"name\":") + QString::fromUtf8(quoted)
           + QStringLiteral("}]}");
}

void SubscribeService(const QString& Name, TSocketIOClient& Connection)
{
    Connection.SendText(SubscribeFrame(Name));
}

void SendHeartbeatReply(TSocketIOClient& Connection)
{
    Connection.SendText(QStringLiteral("2::"));
}

TFeedEndpoint FeedEndpoint(int Server)
{
    const QString option = GetTestOption(QStringLiteral("Hosts"), Server == 2 ? "Feed2" : "Feed1", "").trimmed();
    if (!option.isEmpty()) {
        // "localhost:8080" gives host "localhost" and port 8080. With no colon, or no valid port
        // after the last one, the whole option is the host and the port is 443.
        const int colon = option.lastIndexOf(u':');
        bool ok = false;
        const uint port = colon > 0 ? option.mid(colon + 1).toUInt(&ok) : 0;
        if (ok && port > 0 && port <= 65535)
            return TFeedEndpoint{option.left(colon), static_cast<quint16>(port)};
        return TFeedEndpoint{option, 443};
    }
    const QString server = Server == 2 ? ZuQuorvaneServer::Server2Host() : ZuQuorvaneServer::Server1Host();
    return TFeedEndpoint{QStringLiteral("data.") + server, 443};
}

TWSClientMonitor::TWSClientMonitor(TSocketIOClient* WSClient, ISettingsPtr Settings, TInboundQueue* OutQueue,
                                   TMonotonicClock Clock)
    : FSettings(std::move(Settings)), FWSClient(WSClient), FOutQueue(OutQueue), FClock(std::move(Clock))
{
    if (!FClock)
        FClock = std::chrono::steady_clock::now;
    // Construction counts as a reset, so Inspect does not reset the first connection before
    // ResetAfter has passed.
    FLastReset = FClock();
    if (FWSClient) {
        // Direct: the handlers run on the client's thread, as the client's events do.
        FConnections << QObject::connect(FWSClient, &TSocketIOClient::Message, FWSClient,
                                         [this](const QString& frame) { OnSocketMessage(frame); }, Qt::DirectConnection);
        FConnections << QObject::connect(FWSClient, &TSocketIOClient::Error, FWSClient,
                                         [this](const QString& text) { OnSocketError(text); }, Qt::DirectConnection);
        FConnections << QObject::connect(FWSClient, &TSocketIOClient::SocketConnected, FWSClient,
                                         [this] { OnSocketConnect(); }, Qt::DirectConnection);
        FConnections << QObject::connect(
            FWSClient, &TSocketIOClient::Closed, FWSClient,
            [this](int code, const QString& reason) { OnSocketClosed(code, reason); }, Qt::DirectConnection);
    }
}

TWSClientMonitor::~TWSClientMonitor()
{
    // The handlers capture this, so none may stay connected to a client that outlives the monitor.
    for (const QMetaObject::Connection& c : FConnections)
        QObject::disconnect(c);
}

bool TWSClientMonitor::ClientActive()
{
    std::shared_lock lock(FClientLock);
    return FWSClient && FWSClient->Active();
}

void TWSClientMonitor::SetClientActive(bool Value)
{
    std::unique_lock lock(FClientLock);
    if (FWSClient)
        FWSClient->SetActive(Value);
}

std::optional<TWSClientMonitor::TTimePoint> TWSClientMonitor::LastComms()
{
    std::shared_lock lock(FStateLock);
    return FLastComms;
}

void TWSClientMonitor::SetLastComms(std::optional<TTimePoint> Value)
{
    std::unique_lock lock(FStateLock);
    FLastComms = Value;
}

TWSClientMonitor::TTimePoint TWSClientMonitor::LastReset()
{
    std::shared_lock lock(FStateLock);
    return FLastReset;
}

bool TWSClientMonitor::Ready()
{
    std::shared_lock lock(FStateLock);
    return FReady;
}

void TWSClientMonitor::SetReady(bool Value)
{
    std::unique_lock lock(FStateLock);
    FReady = Value;
}

// Stops the client and forgets when it last received anything; Inspect activates it again on a
// later round. With WaitForNetwork that has to wait until SetReady(true) is called.
void TWSClientMonitor::Reset(bool WaitForNetwork)
{
    std::unique_lock clientLock(FClientLock);
    if (FWSClient)
        FWSClient->SetActive(false);
    // Taken only after the client was stopped: a frame handled meanwhile on the client's thread
    // can still store its time through SetLastComms, and the line below then wipes it.
    std::unique_lock stateLock(FStateLock);
    FLastComms.reset();
    FLastReset = FClock();
    if (WaitForNetwork)
        FReady = false;
}

bool TWSClientMonitor::WasWorkingRecently(int MinutesAgo)
{
    std::shared_lock clientLock(FClientLock);
    std::shared_lock stateLock(FStateLock);
    // The limit is exclusive: with a frame at 12:00 and MinutesAgo 10, 12:09 is recent and 12:10
    // is not. Without a frame since the last reset the result is false.
    return FWSClient && FWSClient->Active() && FLastComms && *FLastComms + std::chrono::minutes(MinutesAgo) > FClock();
}

void TWSClientMonitor::Inspect()
{
    {
        std::lock_guard lock(FErrorLock);
        LogRepeatedError(false);
    }
    if (!ClientActive() && Ready())
        SetClientActive(true);
    if (WasWorkingRecently(SilentMinutes))
        return;
    // Reset only deactivates; a later round activates the client again. With the last frame at
    // 12:00 and the last reset at 11:00, a round at 12:10 resets, and if the silence lasts the
    // next reset comes after 12:20.
    if (LastReset() + ResetAfter < FClock())
        Reset(false);
}

// Returns false for a frame that does not parse, without refreshing FLastComms, so garbage does
// not pass for a working feed. Any frame that parses counts, even one whose name is not handled.
bool TWSClientMonitor::HandleFrame(const QString& Frame, const QString& Peer,
                                   const std::function<void(const QString&)>& Reply)
{
    int type = 0;
    QString name;
    QJsonValue args;
    if (!ParseSocketIOEvent(Frame, type, name, args))
        return false;
    if (type == 2) {
        if (Reply)
            Reply(QStringLiteral("2::"));
        GetLog()->Info(QStringLiteral("heartbeat: ") + Peer);
        if (FOutQueue)
            FOutQueue->Post(TInboundMessage::Heartbeat);
    } else if (name == QLatin1String("services_list")) {
        GetLog()->Info(QStringLiteral("services_list: ") + Peer);
        // With the Poll setting on, no subscription is sent; missing settings count as not
        // polling.
        if (!(FSettings && FSettings->GetBooleanDefault(QStringLiteral("Poll"), false)) && Reply) {
            Reply(SubscribeFrame(QStringLiteral("dispatch_is")));
            Reply(SubscribeFrame(QStringLiteral("zudelta")));
        }
    } else if (name == QLatin1String("dispatch_is")) {
        GetLog()->Info(QStringLiteral("dispatch_is: ") + Peer);
        if (FOutQueue)
            FOutQueue->Post(TInboundMessage::DispatchIS);
    } else if (name == QLatin1String("zudelta")) {
        // A delta names a handful of files; a huge frame must not become a huge line.
        if (Frame.size() <= MaxLoggedFrameLength)
            GetLog()->Info(QStringLiteral("zudelta: ") + Peer + u' ' + Frame);
        else
            GetLog()->Info(QStringLiteral("zudelta: ") + Peer + u' ' + Frame.left(MaxLoggedFrameLength) +
                           QStringLiteral("... (cut, %1 characters in all)").arg(Frame.size()));
        if (FOutQueue)
            FOutQueue->Post(TInboundMessage::DataDelta, args);
    }
    SetLastComms(FClock());
    return true;
}

void TWSClientMonitor::OnSocketMessage(const QString& Frame)
{
    // A frame that arrives after deactivation is dropped before it can send a reply or refresh
    // FLastComms.
    if (QCoreApplication::closingDown() || !FWSClient || !FWSClient->Active())
        return;
    TSocketIOClient* client = FWSClient;
    HandleFrame(Frame, client->PeerText(), [client](const QString& text) { client->SendText(text); });
}

void TWSClientMonitor::OnSocketError(const QString& Text)
{
    const QString source =
        FWSClient ? QStringLiteral("wsClient (") + FWSClient->PeerText() + u')' : QStringLiteral("wsClient");
    std::lock_guard lock(FErrorLock);
    if (Text == FLastError && source == FLastErrorSource) {
        ++FErrorRepeats;
        LogRepeatedError(false);
        return;
    }
    // The waiting count belongs to the previous error, so it is logged before the fields are
    // overwritten.
    LogRepeatedError(true);
    GetLog()->Info(source + QStringLiteral(" error: ") + Text);
    FLastError = Text;
    FLastErrorSource = source;
    FErrorRepeats = 0;
    FErrorLoggedAt = FClock();
}

// Writes one line for the repeats collected since the last one; the callers hold FErrorLock.
// Without Force it waits for RepeatedErrorInterval to pass.
void TWSClientMonitor::LogRepeatedError(bool Force)
{
    if (FErrorRepeats == 0)
        return;
    const auto since = FClock() - FErrorLoggedAt;
    if (!Force && since < RepeatedErrorInterval)
        return;
    // At least 1: repeats over 20 seconds are logged as "in 1 min", over 150 seconds as "in 2
    // min".
    const auto minutes = std::max<long long>(1, std::chrono::duration_cast<std::chrono::minutes>(since).count());
    // The numbers are filled in before the error text is appended, so a "%1" within that text
    // stays as it is.
    GetLog()->Info(FLastErrorSource + QStringLiteral(" error again %1 times in %2 min: ").arg(FErrorRepeats).arg(minutes) +
                   FLastError);
    FErrorRepeats = 0;
    FErrorLoggedAt = FClock();
}

void TWSClientMonitor::OnSocketConnect()
{
    {
        // Working again: the next failure is news and is logged in full.
        std::lock_guard lock(FErrorLock);
        LogRepeatedError(true);
        // OnSocketError builds a source that is never empty, so the cleared one matches no error.
        FLastError.clear();
        FLastErrorSource.clear();
    }
    const QString cipher = FWSClient ? FWSClient->CipherDescription() : QString();
    GetLog()->Debug(cipher.isEmpty() ? QStringLiteral("Connected") : QStringLiteral("Connected: ") + cipher);
}

void TWSClientMonitor::OnSocketClosed(int CloseCode, const QString& Reason)
{
    const QString peer = FWSClient ? FWSClient->PeerText() : QString();
    QString line = QStringLiteral("wsClient (") + peer + QStringLiteral(") closed: code ") + QString::number(CloseCode);
    if (!Reason.isEmpty())
        line += QStringLiteral(", ") + Reason.left(MaxLoggedFrameLength);
    GetLog()->Info(line);
}

TWebClientMonitorThread::TWebClientMonitorThread(TWSClientMonitor* Monitor)
    : TLoggingThread(QStringLiteral("WSMonitor")), FMonitor(Monitor)
{
}

TWebClientMonitorThread::~TWebClientMonitorThread()
{
    // The thread is joined here, since Execute reads FMonitor until it returns; the monitor itself
    // must outlive this object.
    WakeUpAndTerminate();
    WaitFor();
}

void TWebClientMonitorThread::Execute()
{
    WaitForWakeUp(FirstWaitMs);
    while (!QCoreApplication::closingDown() && !Terminated() && FMonitor) {
        try {
            FMonitor->Inspect();
        } catch (const std::exception& e) {
            GetLog()->Debug(QStringLiteral("Error Monitor.Inspect"), e);
        }
        if (!Terminated())
            WaitForWakeUp(RoundWaitMs);
    }
}

} // namespace qv
