/*
 * Runs scripted HTTPS servers on the loopback address for tests and points the program's host
 * settings at them. A test registers handlers with a TPeer; the peer's thread turns an incoming
 * request into a TPeerRequest, has Answer log it and pick the handler, and writes the returned
 * TPeerReply to the socket. The test's thread and the peer's thread share the routes, the log and
 * the handshake delays, so each access takes FLock. TPeerKit starts its peers before it writes the
 * settings file, which needs their ports, and renders the report site as ordinary routes on one of
 * them.
 */
#include "TestPeers.h"

#include "Settings.h"
#include "TestSettings.h"

#include <QAbstractHttpServer>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <future>
#include <stdexcept>

namespace qv::test {

QByteArray TPeerRequest::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool TPeerRequest::HasHeader(const QByteArray& name) const
{
    for (const auto& header : Headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TPeerRequest::QueryValue(const QString& name) const
{
    // The raw query is split before it is decoded, so an encoded separator stays inside its value:
    // a=x%26y gives "x&y" for a.
    return QUrlQuery(Query).queryItemValue(name, QUrl::FullyDecoded);
}

TPeerReply TPeerReply::Ok(QByteArray body)
{
    TPeerReply r;
    r.Body = std::move(body);
    return r;
}

TPeerReply TPeerReply::WithStatus(int status, QByteArray body)
{
    TPeerReply r;
    r.Status = status;
    r.Body = std::move(body);
    return r;
}

TPeerReply TPeerReply::Redirect(const QString& location, int status)
{
    TPeerReply r;
    r.Status = status;
    r.Headers.emplaceBack("Location", location.toUtf8());
    return r;
}

TPeerReply TPeerReply::Json(const QJsonDocument& document, int status)
{
    TPeerReply r;
    r.Status = status;
    r.Body = document.toJson(QJsonDocument::Compact);
    r.Headers.emplaceBack("Content-Type", "application/json");
    return r;
}

TPeerReply TPeerReply::Held()
{
    TPeerReply r;
    r.Mode = TMode::Hold;
    return r;
}

// The body is not cut here: handleRequest needs the whole of it to announce the full length, and
// takes the part to send from it.
TPeerReply TPeerReply::Short(QByteArray body, qsizetype sentLength)
{
    TPeerReply r;
    r.Body = std::move(body);
    r.Mode = TMode::ShortBody;
    r.ShortLength = sentLength;
    return r;
}

TPeerReply TPeerReply::Stalled(QByteArray body, qsizetype sentLength)
{
    TPeerReply r = Short(std::move(body), sentLength);
    r.Mode = TMode::StalledBody;
    return r;
}

TPeerReply TPeerReply::Dropped()
{
    TPeerReply r;
    r.Mode = TMode::Drop;
    return r;
}

namespace {

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Keeps the status line well formed for a code without an entry; clients go by the number.
    default: return "Status";
    }
}

// The answers are written on the socket by hand, so that a peer can also misbehave
// (hold an answer, cut a body short, drop the connection).
class TPeerServer final : public QAbstractHttpServer
{
public:
    explicit TPeerServer(TPeer& peer) : FPeer(peer) {}

protected:
    // Returns true in each mode, even when nothing is written, because false would tell Qt that
    // the request is still unhandled and lead to missingHandler. It runs on the peer's only
    // thread, so a handler that blocks also delays the peer's other connections.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        TPeerRequest logged;
        logged.Time = std::chrono::steady_clock::now();
        logged.Path = request.url().path();
        logged.Query = request.url().query(QUrl::FullyEncoded);
        logged.Headers = request.headers();
        const TPeerReply reply = FPeer.Answer(logged);
        switch (reply.Mode) {
        case TPeerReply::TMode::Hold:
            // The socket stays open with nothing written, so the client sees a server that
            // accepted the request and went silent.
            return true;
        case TPeerReply::TMode::Drop:
            socket->disconnectFromHost();
            return true;
        case TPeerReply::TMode::Normal:
        case TPeerReply::TMode::ShortBody:
        case TPeerReply::TMode::StalledBody:
            break;
        }
        // WithStatus(404, "Not Found") goes out as "HTTP/1.1 404 Not Found", "Content-Length: 9",
        // an empty line and the nine bytes of the body.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.Status) + ' ' + ReasonPhrase(reply.Status) + "\r\n";
        // Counts the whole body in the cut modes too, which is what makes the answer incomplete:
        // Short("abcdef", 2) announces 6 bytes and sends "ab". A handler should not add a
        // Content-Length of its own, since it would go out as a second one.
        out += "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n";
        for (const auto& [key, value] : reply.Headers)
            out += key + ": " + value + "\r\n";
        const bool cut = reply.Mode == TPeerReply::TMode::ShortBody;
        // Both cut modes send only part of the body; they differ in that ShortBody then closes the
        // connection while StalledBody leaves the client waiting for the rest.
        const bool part = cut || reply.Mode == TPeerReply::TMode::StalledBody;
        out += cut ? "Connection: close\r\n\r\n" : "\r\n";
        out += part ? reply.Body.left(reply.ShortLength) : reply.Body;
        socket->write(out);
        // disconnectFromHost closes only after the pending bytes are written, so the client still
        // gets the headers and the partial body.
        if (cut)
            socket->disconnectFromHost();
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    TPeer& FPeer;
};

} // namespace

class TPeerServerThread final : public QThread
{
public:
    TPeerServerThread(TPeer& peer, const TTlsIdentity& identity, quint16 port)
        : FPeer(peer), FIdentity(identity), FWanted(port)
    {
    }

    // Blocks until run() has reported its port, so the caller can hand out the address at once.
    // Call it once per object: the promise gives out its future and takes its value a single time.
    quint16 StartAndListen()
    {
        std::future<quint16> port = FPort.get_future();
        start();
        return port.get();
    }

protected:
    // The server is a local of run() so that it belongs to this thread, is served by the event
    // loop of exec(), and is destroyed on the same thread when that loop ends.
    void run() override
    {
        TPeerServer server(FPeer);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(FIdentity.Certificate);
        config.setPrivateKey(FIdentity.Key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
        // Must come before listen(), which makes a TLS listener only if the configuration is
        // already set.
        server.sslSetup(config);
        // The wanted port is tried first; if it is 0 or listen() reports failure with 0, the
        // system picks a free one.
        quint16 port = FWanted != 0 ? server.listen(QHostAddress::LocalHost, FWanted) : 0;
        if (port == 0)
            port = server.listen(QHostAddress::LocalHost, 0);
        // The listener lives on this thread, so the slot runs directly inside the signal and
        // msleep stops the handshake before it goes on. Each connection uses up one delay, also
        // when that delay is 0.
        for (QTcpServer* listener : server.servers())
            if (auto* tls = qobject_cast<QSslServer*>(listener))
                QObject::connect(tls, &QSslServer::startedEncryptionHandshake, tls, [this] {
                    if (const int ms = FPeer.NextHandshakeHold(); ms > 0)
                        QThread::msleep(static_cast<unsigned long>(ms));
                });
        // Set only when the listener is up and the handshake hook is connected, since this
        // releases the thread waiting in StartAndListen.
        FPort.set_value(port);
        exec();
    }

private:
    TPeer& FPeer;
    // A copy, so the caller's identity may go once the constructor returns; FPeer is a reference,
    // and the peer's destructor waits for this thread for that reason.
    const TTlsIdentity FIdentity;
    const quint16 FWanted;
    std::promise<quint16> FPort;
};

TPeer::TPeer(QString role, const TTlsIdentity& identity, quint16 port)
    : FRole(std::move(role)), FThread(std::make_unique<TPeerServerThread>(*this, identity, port))
{
    // Set before the start, because Qt names the system thread after the object name at that
    // moment.
    FThread->setObjectName(FRole);
    FPort = FThread->StartAndListen();
    if (FPort == 0)
        throw std::runtime_error("test peer could not listen");
}

TPeer::~TPeer()
{
    // Both calls come before any member is destroyed, so a handler still running finds the lock,
    // routes and log intact. wait() also lasts through a handler or handshake delay in progress.
    FThread->quit();
    FThread->wait();
}

QString TPeer::HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }

QString TPeer::Url(const QString& path) const { return QStringLiteral("https://") + HostPort() + path; }

// Replaces an earlier handler of the same path, also while the peer runs. An empty handler still
// counts as an exact route: it yields 404 and hides a prefix route that covers the path.
void TPeer::Route(const QString& path, TPeerHandler handler)
{
    std::lock_guard lock(FLock);
    FRoutes[path] = std::move(handler);
}

void TPeer::RoutePrefix(const QString& prefix, TPeerHandler handler)
{
    std::lock_guard lock(FLock);
    FPrefixRoutes[prefix] = std::move(handler);
}

void TPeer::ServeBody(const QString& path, const QByteArray& body)
{
    Route(path, [body](const TPeerRequest&) { return TPeerReply::Ok(body); });
}

void TPeer::ServeSequence(const QString& path, std::vector<TPeerReply> replies)
{
    // Shared rather than captured by value, because Answer copies the handler for each request and
    // a counter inside the copy would start at 0 again.
    auto state = std::make_shared<std::pair<std::vector<TPeerReply>, std::size_t>>(std::move(replies), 0);
    Route(path, [state](const TPeerRequest&) {
        auto& [list, next] = *state;
        if (list.empty())
            return TPeerReply::WithStatus(404);
        // With the replies 503 and 200, next runs 0, 1, 2 and the index 0, 1, 1: one 503, then 200
        // from there on. The empty list is handled above because size() - 1 would wrap around.
        const TPeerReply reply = list[std::min(next, list.size() - 1)];
        ++next;
        return reply;
    });
}

void TPeer::ServeFolder(const QString& prefix, const QString& folder)
{
    // The file is read anew at each request, so a test can change the folder between requests. The
    // ".." test looks at the text alone, so a name such as "a..b" gets 404 too.
    RoutePrefix(prefix, [prefix, folder](const TPeerRequest& request) {
        const QString relative = request.Path.mid(prefix.size());
        if (relative.isEmpty() || relative.contains(QLatin1String("..")))
            return TPeerReply::WithStatus(404);
        QFile f(QDir(folder).filePath(relative));
        if (!f.open(QIODevice::ReadOnly))
            return TPeerReply::WithStatus(404);
        return TPeerReply::Ok(f.readAll());
    });
}

void TPeer::ClearRoutes()
{
    // A request whose handler Answer has already copied still gets its answer; the log and the
    // handshake delays stay.
    std::lock_guard lock(FLock);
    FRoutes.clear();
    FPrefixRoutes.clear();
}

std::vector<TPeerRequest> TPeer::Requests() const
{
    std::lock_guard lock(FLock);
    return FLog;
}

int TPeer::RequestCount(const QString& path) const
{
    // Counts what Answer logged, so requests that were held, dropped or met with 404 are included.
    // The path is compared without the query.
    std::lock_guard lock(FLock);
    int count = 0;
    for (const TPeerRequest& r : FLog)
        count += r.Path == path ? 1 : 0;
    return count;
}

void TPeer::ClearLog()
{
    std::lock_guard lock(FLock);
    FLog.clear();
}

void TPeer::HoldHandshakes(std::vector<int> delaysMs)
{
    std::lock_guard lock(FLock);
    // Replaces the delays not yet used instead of adding to them.
    FHandshakeHolds = std::move(delaysMs);
}

int TPeer::NextHandshakeHold()
{
    std::lock_guard lock(FLock);
    if (FHandshakeHolds.empty())
        return 0;
    const int ms = FHandshakeHolds.front();
    FHandshakeHolds.erase(FHandshakeHolds.begin());
    return ms;
}

TPeerReply TPeer::Answer(const TPeerRequest& request)
{
    TPeerHandler handler;
    {
        std::lock_guard lock(FLock);
        // Logged before the handler runs, so a handler that calls Requests() finds its own request
        // there.
        FLog.push_back(request);
        auto exact = FRoutes.find(request.Path);
        if (exact != FRoutes.end()) {
            handler = exact->second;
        } else {
            // Starts below 0 so that an empty prefix, of length 0, can match as a catch-all. For
            // "/Data/New/x" the prefix "/Data/New/" (10) beats "/Data/" (6).
            qsizetype best = -1;
            for (const auto& [path, h] : FPrefixRoutes)
                if (request.Path.startsWith(path) && path.size() > best) {
                    best = path.size();
                    handler = h;
                }
        }
    }
    // The handler is a copy, called after the lock is released: FLock is not recursive, so a
    // handler that calls Route or Requests on this peer would otherwise deadlock.
    return handler ? handler(request) : TPeerReply::WithStatus(404, "Not Found");
}

TPeerKit::TPeerKit(const std::vector<quint16>& ports)
{
    TestPki();
    // The order must match TPeerRole, because Peer() uses the role's number as the index into
    // FPeers.
    for (const char* role : {"AppServer1", "AppServer2", "Registration", "Api", "MarketOperator"}) {
        const std::size_t i = FPeers.size();
        // A shorter port list is fine: with two entries, the third peer onwards gets 0 and so any
        // free port.
        FPeers.push_back(std::make_unique<TPeer>(QString::fromLatin1(role), TestPki().Server, i < ports.size() ? ports[i] : 0));
    }
    WriteTestSettings();
}

std::vector<quint16> TPeerKit::Ports() const
{
    std::vector<quint16> ports;
    for (const auto& peer : FPeers)
        ports.push_back(peer->Port());
    return ports;
}

TPeerKit::~TPeerKit()
{
    // The peers are still answering here, as FPeers is destroyed only after this body.
    QFile::remove(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("TestSettings.ini")));
    TTestSettings::Close();
}

void TPeerKit::WriteTestSettings(const std::map<QString, QString>& hostOverrides,
                                 const std::map<QString, QString>& options)
{
    // The API entry is a full address with its scheme, the others only host and port.
    std::map<QString, QString> hosts = {
        {"Server1", Server1().HostPort()},
        {"Server2", Server2().HostPort()},
        {"RegistrationServer", Registration().HostPort()},
        {"APIServer", Api().Url(QString())},
        {"MarketOperatorServer", MarketOperator().HostPort()},
    };
    for (const auto& [key, value] : hostOverrides)
        hosts[key] = value;
    // The text is built from nothing on each call, so options and overrides of an earlier call are
    // gone unless passed again.
    QByteArray text = "[Options]\r\n";
    for (const auto& [key, value] : options)
        text += key.toUtf8() + '=' + value.toUtf8() + "\r\n";
    text += "[Hosts]\r\n";
    for (const auto& [key, value] : hosts)
        text += key.toUtf8() + '=' + value.toUtf8() + "\r\n";
    const QString folder = TSettings::GetAppLocal();
    QDir().mkpath(folder);
    // Whole or not at all: a peer killed while writing leaves the old options.
    QSaveFile f(QDir(folder).filePath(QStringLiteral("TestSettings.ini")));
    // A short write counts as a failure, and until commit() succeeds the old file stays in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        throw std::runtime_error("cannot write the test options");
    TTestSettings::Open(folder);
}

quint16 TPeerKit::ClosedPort()
{
    // The system picks a free port, which is released again before the return. Nothing reserves it
    // afterwards, so use it soon.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void TPeerKit::SetOperatorFolder(const QString& folder, const QString& timeText, std::vector<TOperatorFile> files)
{
    // Replaces the folder's whole file list; the other folders are kept and rendered again with
    // it.
    FOperatorFolders[folder] = TFolder{timeText, std::move(files)};
    RenderOperatorSite();
}

void TPeerKit::RenderOperatorSite()
{
    TPeer& site = MarketOperator();
    const QString root = QStringLiteral("/REPORTS/CURRENT/");
    QByteArray index = "<html><head><title>/REPORTS/CURRENT/</title></head><body><pre>"
                       "<a href=\"/REPORTS/\">[To Parent Directory]</a><br><br>";
    for (const auto& [folder, content] : FOperatorFolders) {
        QString newest;
        // The newest file is the one whose name sorts last, so names need a sortable time:
        // "X_202401011000" beats "X_202401010930". A folder without files leaves the place empty.
        for (const TOperatorFile& f : content.Files)
            newest = std::max(newest, f.Name);
        // The time, then the newest file, right before the folder's name.
        index += QStringLiteral("  Monday, 1 January 2024 %1 %2 %3 <a href=\"%4%3/\">%3</a><br>")
                     .arg(content.Time, newest, folder, root)
                     .toUtf8();

        QByteArray listing = "<html><body><pre><a href=\"" + root.toUtf8() + "\">[To Parent Directory]</a><br><br>";
        for (const TOperatorFile& f : content.Files) {
            const QString path = root + folder + QLatin1Char('/') + f.Name;
            listing += QStringLiteral("  Monday, 1 January 2024 %1 %2 <a href=\"%3\">%4</a><br>")
                           .arg(content.Time)
                           .arg(f.Content.size())
                           .arg(path, f.Name)
                           .toUtf8();
            site.ServeBody(path, f.Content);
        }
        listing += "</pre><hr></body></html>";
        site.ServeBody(root + folder + QLatin1Char('/'), listing);
        // Routes match exactly, so the address without the final slash needs its own.
        site.ServeBody(root + folder, listing);
    }
    index += "</pre><hr></body></html>";
    // The index goes in last, so a client that reads a new folder's link there finds its listing
    // and files already routed.
    site.ServeBody(root, index);
}

} // namespace qv::test
