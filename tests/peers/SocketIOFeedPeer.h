#pragma once
// A local Socket.IO 0.9 feed over TLS: "GET /socket.io/1/?t=..." answers
// "sid:hb:close:websocket", then "/socket.io/1/websocket/<sid>" upgrades to a web
// socket that sends "1::" and the scripted greeting frames, and records every frame
// it receives. Runs on a thread of its own on 127.0.0.1 with an ephemeral port.

#include "TestCertificates.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace qv::test {

class TFeedPeerThread;

class TSocketIOFeedPeer
{
public:
    // port: the one to listen on, when free; 0 or taken: any.
    explicit TSocketIOFeedPeer(const TTlsIdentity& identity = TestPki().Server, quint16 port = 0);
    ~TSocketIOFeedPeer();
    TSocketIOFeedPeer(const TSocketIOFeedPeer&) = delete;
    TSocketIOFeedPeer& operator=(const TSocketIOFeedPeer&) = delete;

    quint16 Port() const { return FPort; }
    QString HostPort() const;

    // Frames sent after "1::" on each new connection.
    void SetGreeting(const QStringList& frames);
    // Sent to every open connection.
    void Send(const QString& frame);
    // Closes every open connection from the server's side, with that close code and
    // reason (1000 is a normal close).
    void CloseConnections(int code = 1000, const QString& reason = {});

    QStringList Received() const;
    void ClearReceived();
    int HandshakeCount() const;
    // The query texts of the handshakes, as sent.
    QStringList HandshakeQueries() const;
    int ConnectionCount() const;
    int OpenConnections() const;

    // Called on the peer's thread.
    struct TState
    {
        mutable std::mutex Lock;
        QStringList Greeting;
        QStringList Received;
        QStringList Queries;
        int Connections = 0;
        int Open = 0;
        int NextSid = 1;
    };
    TState& State() { return FState; }

private:
    TState FState;
    std::unique_ptr<TFeedPeerThread> FThread;
    quint16 FPort = 0;
};

} // namespace qv::test
