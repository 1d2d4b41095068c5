#pragma once
// Local HTTPS servers that play the product's servers and the market operator's report
// site in tests. Each peer is one HTTP server on a thread of its own, listening on
// 127.0.0.1 with an ephemeral port over TLS (certificate from TestPki()). A peer answers
// from its route table and keeps a log of every request it saw.
//
// TPeerKit starts one peer per role and writes the Hosts section of "TestSettings.ini"
// in the application-local folder, so the program finds the peers through its ordinary
// host look-up.

#include "TestCertificates.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::test {

using THeaderList = QList<QPair<QByteArray, QByteArray>>;

struct TPeerRequest
{
    std::chrono::steady_clock::time_point Time;
    QString Path;
    QString Query; // as sent, percent-encoded
    THeaderList Headers;

    // The first header of that name (any letter case); empty when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
    // The decoded value of a query parameter; empty when absent.
    QString QueryValue(const QString& name) const;
};

struct TPeerReply
{
    enum class TMode : std::uint8_t {
        Normal,
        Hold,      // never answered while the peer runs
        ShortBody, // the full length announced, only the first ShortLength bytes sent, then closed
        StalledBody, // the full length announced, only the first ShortLength bytes sent, then silence
        Drop       // the connection closed without an answer
    };
    int Status = 200;
    QByteArray Body;
    THeaderList Headers;
    TMode Mode = TMode::Normal;
    qsizetype ShortLength = 0;

    static TPeerReply Ok(QByteArray body);
    static TPeerReply WithStatus(int status, QByteArray body = {});
    static TPeerReply Redirect(const QString& location, int status = 302);
    static TPeerReply Json(const QJsonDocument& document, int status = 200);
    static TPeerReply Held();
    static TPeerReply Short(QByteArray body, qsizetype sentLength);
    static TPeerReply Stalled(QByteArray body, qsizetype sentLength);
    static TPeerReply Dropped();
};

using TPeerHandler = std::function<TPeerReply(const TPeerRequest&)>;

class TPeerServerThread;

class TPeer
{
public:
    // port: the one to listen on, when free; 0 or taken: any.
    explicit TPeer(QString role, const TTlsIdentity& identity = TestPki().Server, quint16 port = 0);
    ~TPeer();
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    const QString& Role() const { return FRole; }
    quint16 Port() const { return FPort; }
    // "127.0.0.1:<port>", the form the Hosts section holds.
    QString HostPort() const;
    // "https://127.0.0.1:<port>" + path.
    QString Url(const QString& path) const;

    // An exact path; unrouted paths get 404.
    void Route(const QString& path, TPeerHandler handler);
    // Every path that starts with prefix and has no exact route (the longest prefix wins).
    void RoutePrefix(const QString& prefix, TPeerHandler handler);
    void ServeBody(const QString& path, const QByteArray& body);
    // The replies in turn, one per request; the last one repeats.
    void ServeSequence(const QString& path, std::vector<TPeerReply> replies);
    // The files of a folder below a prefix ("/Data/" serves folder/x as /Data/x).
    void ServeFolder(const QString& prefix, const QString& folder);
    void ClearRoutes();

    std::vector<TPeerRequest> Requests() const;
    int RequestCount(const QString& path) const;
    void ClearLog();

    // The next connections, in turn, have their TLS handshake held that many
    // milliseconds (0: not held), as a slow network would; the peer's thread waits
    // meanwhile.
    void HoldHandshakes(std::vector<int> delaysMs);

    // Called on the peer's thread.
    TPeerReply Answer(const TPeerRequest& request);
    int NextHandshakeHold();

private:
    const QString FRole;
    mutable std::mutex FLock;
    std::map<QString, TPeerHandler> FRoutes;
    std::map<QString, TPeerHandler> FPrefixRoutes;
    std::vector<TPeerRequest> FLog;
    std::vector<int> FHandshakeHolds;
    std::unique_ptr<TPeerServerThread> FThread;
    quint16 FPort = 0;
};

enum class TPeerRole : std::uint8_t { AppServer1, AppServer2, Registration, Api, MarketOperator };

// One file of a report folder of the operator's site.
struct TOperatorFile
{
    QString Name;
    QByteArray Content;
};

class TPeerKit
{
public:
    // ports: the peers' ports in role order as Ports() gave them, to listen on again
    // where they are free (a restart under a running program); empty: any.
    explicit TPeerKit(const std::vector<quint16>& ports = {});
    ~TPeerKit();
    std::vector<quint16> Ports() const;
    TPeerKit(const TPeerKit&) = delete;
    TPeerKit& operator=(const TPeerKit&) = delete;

    TPeer& Peer(TPeerRole role) { return *FPeers.at(static_cast<std::size_t>(role)); }
    TPeer& Server1() { return Peer(TPeerRole::AppServer1); }
    TPeer& Server2() { return Peer(TPeerRole::AppServer2); }
    TPeer& Registration() { return Peer(TPeerRole::Registration); }
    TPeer& Api() { return Peer(TPeerRole::Api); }
    TPeer& MarketOperator() { return Peer(TPeerRole::MarketOperator); }

    // Rewrites "TestSettings.ini" with the peers' Hosts (each key of overrides replacing
    // or adding one, an empty value kept as present-but-empty) and extra lines of the
    // Options section, then reopens the test options.
    void WriteTestSettings(const std::map<QString, QString>& hostOverrides = {},
                           const std::map<QString, QString>& options = {});

    // A port on 127.0.0.1 that nothing listens on.
    static quint16 ClosedPort();

    // The operator's site: "/REPORTS/CURRENT/" lists each folder (a time before its
    // name, the newest file's name after the time), "/REPORTS/CURRENT/<folder>/" lists
    // the folder's files (hrefs with the full path, link texts repeating the name),
    // and each file is served below it. timeText: the index time, such as "10:35 AM".
    void SetOperatorFolder(const QString& folder, const QString& timeText, std::vector<TOperatorFile> files);

private:
    void RenderOperatorSite();

    std::vector<std::unique_ptr<TPeer>> FPeers;
    struct TFolder
    {
        QString Time;
        std::vector<TOperatorFile> Files;
    };
    std::map<QString, TFolder> FOperatorFolders;
};

} // namespace qv::test
