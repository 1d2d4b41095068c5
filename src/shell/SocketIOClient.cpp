/*
 * Connects in two steps, an HTTPS handshake that yields a session id and then a web socket opened
 * with that id, and passes text frames on through signals. SetActive starts or ends an attempt,
 * Open and HandshakeFinished carry it out, and Fail and the socket's disconnected signal end it. A
 * generation number given to each callback ties it to its attempt, so late answers fall away
 * without locks. The socket belongs to the client's thread; other threads touch only the atomics
 * and queue the rest.
 */
#include "SocketIOClient.h"

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCipher>
#include <QSslError>
#include <QThread>
#include <QWebSocket>

namespace qv {

namespace {
constexpr int HandshakeTimeoutMs = 30000;

QString SslErrorsText(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    return texts.join(QStringLiteral("; "));
}
} // namespace

QString ConnectionPeerText(const QString& address, quint16 port)
{
    return port == 80 ? address : address + u':' + QString::number(port);
}

QSslConfiguration TSocketIOClient::TlsConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return config;
}

TSocketIOClient::TSocketIOClient(QString host, quint16 port, QObject* parent)
    : QObject(parent), FHost(std::move(host)), FPort(port)
{
}

TSocketIOClient::~TSocketIOClient()
{
    FActive.store(false, std::memory_order_release);
    if (FSocket) {
        // Disconnected before the abort, so the socket's closing signals do not reach an object
        // that is being destroyed.
        FSocket->disconnect(this);
        FSocket->abort();
    }
}

void TSocketIOClient::SetActive(bool value)
{
    const bool was = FActive.exchange(value, std::memory_order_acq_rel);
    if (was == value)
        return;
    // Deactivation counts up too, which makes a running attempt stale at once, before Close gets
    // its turn on the client's thread. Calls of true, false, true from the start give generations
    // 1, 2 and 3, and a handshake answer for 1 is then dropped.
    const quint64 generation = ++FGeneration;
    auto change = [this, value, generation] {
        if (value)
            Open(generation);
        else
            Close();
    };
    if (QThread::currentThread() == thread())
        change();
    else
        QMetaObject::invokeMethod(this, change, Qt::QueuedConnection);
}

bool TSocketIOClient::Connected() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState;
}

QString TSocketIOClient::PeerText() const
{
    if (!FSocket)
        return ConnectionPeerText(FHost, FPort);
    const QString address = FSocket->peerAddress().isNull() ? FHost : FSocket->peerAddress().toString();
    return ConnectionPeerText(address, FSocket->peerPort() ? FSocket->peerPort() : FPort);
}

QString TSocketIOClient::CipherDescription() const
{
    if (!FSocket)
        return {};
    const QSslCipher cipher = FSocket->sslConfiguration().sessionCipher();
    if (cipher.isNull())
        return {};
    return cipher.name() + u' ' + cipher.protocolString();
}

bool TSocketIOClient::SendText(const QString& frame)
{
    if (!Connected())
        return false;
    // sendTextMessage returns bytes, so the frame is measured in UTF-8: a lone "é" is one
    // character but two bytes.
    return FSocket->sendTextMessage(frame) == static_cast<qint64>(frame.toUtf8().size());
}

void TSocketIOClient::Close()
{
    if (FSocket) {
        // Cutting the signals first means a close from this side emits neither Closed nor Error.
        // The socket is deleted later because Fail can get here from inside one of its signals.
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket->deleteLater();
        FSocket = nullptr;
    }
}

void TSocketIOClient::Fail(const QString& text, quint64 generation)
{
    if (generation != FGeneration.load())
        return;
    emit Error(text);
    // Only this attempt ends: a later activation has its own generation.
    quint64 expected = generation;
    // When attempt 3 fails, the counter goes from 3 to 4 and the client turns inactive. If a slot
    // of Error has already called SetActive(false), the counter is 4, the exchange fails and
    // FActive is left alone.
    if (FGeneration.compare_exchange_strong(expected, generation + 1))
        FActive.store(false, std::memory_order_release);
    Close();
}

void TSocketIOClient::Open(quint64 generation)
{
    Close();
    if (!FNetwork)
        FNetwork = new QNetworkAccessManager(this);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(FHost);
    url.setPort(FPort);
    url.setPath(QStringLiteral("/socket.io/1/"));
    url.setQuery(QStringLiteral("t=") + QString::number(QDateTime::currentMSecsSinceEpoch()));
    QNetworkRequest request(url);
    request.setSslConfiguration(TlsConfiguration());
    request.setTransferTimeout(HandshakeTimeoutMs);
    // A redirect is not followed; it comes back as an ordinary answer and fails the check for
    // status 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = FNetwork->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { HandshakeFinished(reply, generation); });
}

QString HandshakeSessionId(const QByteArray& Answer, QString& Error)
{
    // "sid:heartbeat:close:transports"
    const QString body = QString::fromUtf8(Answer).trimmed();
    const QStringList parts = body.split(u':');
    // "abc1:60:60:websocket,xhr-polling" passes and gives "abc1". The count is tested first, so
    // parts[3] exists when it is read; the two middle fields are not checked.
    if (parts.size() < 4 || parts[0].isEmpty() || !parts[3].split(u',').contains(QStringLiteral("websocket"))) {
        Error = QStringLiteral("Handshake failed: unexpected answer \"%1\"").arg(body.left(100));
        return {};
    }
    const QString& sid = parts[0];
    // The id becomes part of the web socket's path, where a character such as "/" or "?" would
    // change the URL.
    for (QChar c : sid) {
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'_')) {
            Error = QStringLiteral("Handshake failed: unexpected session id \"%1\"").arg(sid.left(100));
            return {};
        }
    }
    Error.clear();
    return sid;
}

void TSocketIOClient::HandshakeFinished(QNetworkReply* reply, quint64 generation)
{
    // Scheduled first so that each return below frees the reply; it stays readable until control
    // is back in the event loop.
    reply->deleteLater();
    if (generation != FGeneration.load())
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        Fail(QStringLiteral("Handshake failed: ") + reply->errorString(), generation);
        return;
    }
    // Reached by answers Qt does not report as errors, such as a 302 or a 204.
    if (status != 200) {
        Fail(QStringLiteral("Handshake failed: HTTP status %1").arg(status), generation);
        return;
    }
    QString error;
    const QString sid = HandshakeSessionId(reply->readAll(), error);
    if (sid.isEmpty()) {
        Fail(error, generation);
        return;
    }

    FSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    FSocket->setSslConfiguration(TlsConfiguration());
    // The signals are connected before open is called, so no event of the new socket is missed.
    connect(FSocket, &QWebSocket::connected, this, [this, generation] {
        if (generation == FGeneration.load())
            emit SocketConnected();
    });
    connect(FSocket, &QWebSocket::textMessageReceived, this, [this, generation](const QString& frame) {
        if (generation == FGeneration.load())
            emit Message(frame);
    });
    connect(FSocket, &QWebSocket::sslErrors, this,
            [this, generation](const QList<QSslError>& errors) { Fail(SslErrorsText(errors), generation); });
    connect(FSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, generation](QAbstractSocket::SocketError) {
        if (FSocket)
            Fail(FSocket->errorString(), generation);
    });
    connect(FSocket, &QWebSocket::disconnected, this, [this, generation] {
        // Closed goes out before the flag drops, so a slot called directly still sees Active() as
        // true. The closed socket stays in FSocket until the next Close or the destructor.
        if (FSocket && generation == FGeneration.load())
            emit Closed(static_cast<int>(FSocket->closeCode()), FSocket->closeReason());
        quint64 expected = generation;
        if (FGeneration.compare_exchange_strong(expected, generation + 1))
            FActive.store(false, std::memory_order_release);
    });
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(FHost);
    url.setPort(FPort);
    url.setPath(QStringLiteral("/socket.io/1/websocket/") + sid);
    FSocket->open(url);
}

} // namespace qv
