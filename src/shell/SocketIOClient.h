#pragma once
// A Socket.IO 0.9 client over TLS: the handshake GET "/socket.io/1/?t=..." gives the
// session id, then a web socket to "/socket.io/1/websocket/<sid>" carries raw text
// frames both ways. The client hands every frame on unparsed.
//
// The client lives on the thread that made it; Active and SetActive may be called from
// any thread (a change is carried out on the client's thread). TLS starts from the
// process's default configuration (so the system's and any added authorities are
// trusted), TLS 1.2 or later, with Qt's peer and host-name checks: a certificate error
// ends the attempt and is reported, never ignored.

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QWebSocket;

namespace qv {

class TSocketIOClient final : public QObject
{
    Q_OBJECT
public:
    TSocketIOClient(QString host, quint16 port, QObject* parent = nullptr);
    ~TSocketIOClient() override;

    const QString& Host() const { return FHost; }
    quint16 Port() const { return FPort; }

    // True from activation until the client is deactivated, an attempt fails or the
    // server closes the connection.
    bool Active() const { return FActive.load(std::memory_order_acquire); }
    void SetActive(bool value);

    // True while the web socket is open (the client's thread).
    bool Connected() const;
    // "<address>:<port>" of the server, without the port when it is 80 (client's thread).
    QString PeerText() const;
    // The negotiated cipher of the open socket, empty when none (client's thread).
    QString CipherDescription() const;
    // Writes one text frame; false when the socket is not open (client's thread).
    bool SendText(const QString& frame);

    static QSslConfiguration TlsConfiguration();

signals:
    void Message(const QString& frame);
    void Error(const QString& text);
    void SocketConnected();
    // The open web socket was closed by the server or the network (not by the client
    // itself), with the close code and reason of the closing handshake.
    void Closed(int closeCode, const QString& reason);

private:
    void Open(quint64 generation);
    void Close();
    void HandshakeFinished(QNetworkReply* reply, quint64 generation);
    void Fail(const QString& text, quint64 generation);

    const QString FHost;
    const quint16 FPort;
    std::atomic<bool> FActive{false};
    // Each activation is one generation; answers of an older one are ignored.
    std::atomic<quint64> FGeneration{0};
    QNetworkAccessManager* FNetwork = nullptr;
    QWebSocket* FSocket = nullptr;
};

// The session id of the handshake's answer ("sid:heartbeat:close:transports", the
// transports offering "websocket"), letters, digits, "-" and "_" only; otherwise an
// empty text with the reason in Error.
QString HandshakeSessionId(const QByteArray& Answer, QString& Error);

// The text of a connection's peer: its address, ":" and its port unless the port is 80.
QString ConnectionPeerText(const QString& address, quint16 port);

} // namespace qv
