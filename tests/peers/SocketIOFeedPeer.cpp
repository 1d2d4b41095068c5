/*
 * Plays a Socket.IO feed on one thread that owns the TLS server, the web socket server and every
 * socket. A connection first reaches Route, which answers a handshake itself or passes an upgrade
 * to the web socket server, whose new connection then goes to Accept for the greeting and
 * recording. The public methods run on the caller's thread: those that touch sockets are carried
 * over by Call, the others read or change the shared state under its lock.
 */
#include "SocketIOFeedPeer.h"

#include "HappensBefore.h"
#include "ThreadDispatch.h"

#include <QMetaObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <future>
#include <stdexcept>

namespace qv::test {

// FSockets is touched only on this thread, so it has no lock; SendAll and CloseAll must therefore
// be run through Call. FState is shared with the callers and is used under its Lock.
class TFeedPeerThread final : public QThread
{
public:
    TFeedPeerThread(TSocketIOFeedPeer::TState& state, const TTlsIdentity& identity, quint16 port)
        : FState(state), FIdentity(identity), FWanted(port)
    {
    }

    // Blocks until run has tried to listen. FContext is set before the port is delivered, so Call
    // has its target once this returns.
    quint16 StartAndListen()
    {
        std::future<quint16> port = FPort.get_future();
        start();
        return port.get();
    }

    // Runs call on the peer's thread and waits for it.
    void Call(const std::function<void()>& call)
    {
        // Blocking means the work is done when Call returns, and also that a call from the peer's
        // own thread would deadlock. It needs the event loop in run to be turning.
        QMetaObject::invokeMethod(FContext, call, Qt::BlockingQueuedConnection);
    }

    void SendAll(const QString& frame)
    {
        // The pointers are QPointers, so a socket already deleted reads as null and is passed
        // over.
        for (const QPointer<QWebSocket>& socket : FSockets)
            if (socket)
                socket->sendTextMessage(frame);
    }

    void CloseAll(int code, const QString& reason)
    {
        for (const QPointer<QWebSocket>& socket : FSockets)
            if (socket)
                socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    }

protected:
    void run() override
    {
        // Made on this thread's stack, so this object and the servers below belong to this thread
        // and their handlers run here.
        QObject context;
        FContext = &context;
        QSslServer server;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(FIdentity.Certificate);
        config.setPrivateKey(FIdentity.Key);
        // The peer asks no certificate of its clients; they still check the server's.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(config);
        // NonSecureMode because TLS is already done by the QSslServer. This server never listens;
        // it gets its sockets from Route through handleConnection.
        QWebSocketServer ws(QStringLiteral("feed"), QWebSocketServer::NonSecureMode);
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &context, [&] {
            // One signal may stand for several waiting connections, so the queue is drained each
            // time.
            while (QTcpSocket* socket = server.nextPendingConnection())
                Route(socket, ws);
        });
        QObject::connect(&ws, &QWebSocketServer::newConnection, &context, [&] {
            while (QWebSocket* socket = ws.nextPendingConnection())
                Accept(socket);
        });
        // Tries the wanted port first and falls back to any free one; a wanted port of 0 goes
        // straight to the fallback.
        const bool listening = (FWanted != 0 && server.listen(QHostAddress::LocalHost, FWanted))
                               || server.listen(QHostAddress::LocalHost, 0);
        // Port 0 tells the waiting constructor that neither try succeeded.
        FPort.set_value(listening ? server.serverPort() : 0);
        exec();
        for (const QPointer<QWebSocket>& socket : FSockets)
            delete socket.data();
        FContext = nullptr;
        // The end of the thread is Qt's, unseen by the thread sanitizer: the join
        // acquires this (ThreadDispatch::WaitForThread).
        HappensBefore::Release(static_cast<QThread*>(this));
    }

private:
    // Reads the request line: a handshake is answered here, an upgrade goes to ws.
    void Route(QTcpSocket* socket, QWebSocketServer& ws)
    {
        auto routed = std::make_shared<bool>(false);
        // Held by a shared pointer because examine needs the connections, which are only made
        // after the lambda that uses them.
        auto links = std::make_shared<QList<QMetaObject::Connection>>();
        auto examine = [this, socket, &ws, routed, links] {
            // More data can raise readyRead again after the request was dealt with; it must not be
            // answered twice.
            if (*routed)
                return;
            // Peeks rather than reads, so the web socket server still finds the whole upgrade
            // request in the socket. Until the blank line that ends the head is within these 8192
            // bytes, the function returns and waits for more data.
            const QByteArray head = socket->peek(8192);
            if (!head.contains("\r\n\r\n"))
                return;
            *routed = true;
            const QByteArray line = head.left(head.indexOf("\r\n"));
            const QList<QByteArray> parts = line.split(' ');
            const QByteArray target = parts.size() > 1 ? parts[1] : QByteArray();
            // Only the prefix is tested; the sid after it is not compared with those given out.
            if (target.startsWith("/socket.io/1/websocket/")) {
                // The web socket server takes the socket over, so both handlers here must let go
                // first, or they would go on reacting to its data and its end.
                for (const QMetaObject::Connection& link : *links)
                    QObject::disconnect(link);
                ws.handleConnection(socket);
                return;
            }
            socket->readAll();
            QByteArray body;
            int status = 404;
            // For "/socket.io/1/?t=5" the query kept is "t=5", and the first body is
            // "sid1:60:60:websocket,xhr-polling". Any other path that is not an upgrade stays at
            // 404.
            if (target.startsWith("/socket.io/1/?")) {
                std::lock_guard lock(FState.Lock);
                FState.Queries << QString::fromUtf8(target.mid(target.indexOf('?') + 1));
                body = "sid" + QByteArray::number(FState.NextSid++) + ":60:60:websocket,xhr-polling";
                status = 200;
            }
            socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
                          + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        };
        *links << QObject::connect(socket, &QIODevice::readyRead, socket, examine);
        *links << QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, routed] {
            // A client that leaves before its request was complete is cleaned up here; a routed
            // socket is cleaned up by whoever took it.
            if (!*routed)
                socket->deleteLater();
        });
        // The request may have arrived before readyRead was connected, and no further signal would
        // announce it, so it is looked at once directly.
        examine();
    }

    void Accept(QWebSocket* socket)
    {
        QStringList greeting;
        {
            std::lock_guard lock(FState.Lock);
            ++FState.Connections;
            ++FState.Open;
            // Copied under the lock so that sending happens without it. A later SetGreeting
            // affects new connections only. The counts rise before "1::" is sent, so a client that
            // has seen that frame is already counted.
            greeting = FState.Greeting;
        }
        FSockets << socket;
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString& frame) {
            std::lock_guard lock(FState.Lock);
            FState.Received << frame;
        });
        // Only Open falls again; Connections keeps the total since the start.
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
            {
                std::lock_guard lock(FState.Lock);
                --FState.Open;
            }
            FSockets.removeAll(socket);
            socket->deleteLater();
        });
        // "1::" is the protocol's connect frame and must come before the greeting.
        socket->sendTextMessage(QStringLiteral("1::"));
        for (const QString& frame : greeting)
            socket->sendTextMessage(frame);
    }

    TSocketIOFeedPeer::TState& FState;
    const TTlsIdentity FIdentity;
    const quint16 FWanted;
    std::promise<quint16> FPort;
    QObject* FContext = nullptr;
    QList<QPointer<QWebSocket>> FSockets;
};

TSocketIOFeedPeer::TSocketIOFeedPeer(const TTlsIdentity& identity, quint16 port)
    : FThread(std::make_unique<TFeedPeerThread>(FState, identity, port))
{
    FThread->setObjectName(QStringLiteral("FeedPeer"));
    FPort = FThread->StartAndListen();
    if (FPort == 0)
        throw std::runtime_error("feed peer could not listen");
}

TSocketIOFeedPeer::~TSocketIOFeedPeer()
{
    // Ends exec, after which run clears up on its own thread. The wait must finish before FState
    // goes, since the thread refers to it.
    FThread->quit();
    ThreadDispatch::WaitForThread(FThread.get());
}

QString TSocketIOFeedPeer::HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }

void TSocketIOFeedPeer::SetGreeting(const QStringList& frames)
{
    std::lock_guard lock(FState.Lock);
    FState.Greeting = frames;
}

void TSocketIOFeedPeer::Send(const QString& frame)
{
    // Returns once the frame is handed to each socket, which does not mean a client has received
    // it.
    FThread->Call([this, frame] { FThread->SendAll(frame); });
}

void TSocketIOFeedPeer::CloseConnections(int code, const QString& reason)
{
    FThread->Call([this, code, reason] { FThread->CloseAll(code, reason); });
}

QStringList TSocketIOFeedPeer::Received() const
{
    std::lock_guard lock(FState.Lock);
    return FState.Received;
}

void TSocketIOFeedPeer::ClearReceived()
{
    std::lock_guard lock(FState.Lock);
    FState.Received.clear();
}

int TSocketIOFeedPeer::HandshakeCount() const
{
    std::lock_guard lock(FState.Lock);
    // Each answered handshake adds one query, even an empty one, so the list's length is the
    // count. Requests that got 404 are not in it.
    return static_cast<int>(FState.Queries.size());
}

QStringList TSocketIOFeedPeer::HandshakeQueries() const
{
    std::lock_guard lock(FState.Lock);
    return FState.Queries;
}

int TSocketIOFeedPeer::ConnectionCount() const
{
    std::lock_guard lock(FState.Lock);
    return FState.Connections;
}

int TSocketIOFeedPeer::OpenConnections() const
{
    std::lock_guard lock(FState.Lock);
    return FState.Open;
}

} // namespace qv::test
