#pragma once
// The blocking HTTP layer under the program's HTTP client, over Qt Network, and the
// computer's client addresses.
//
// Get() may be called from any thread and blocks it: each thread has one network
// access manager of its own (so connections are kept alive per thread and host), and
// each request runs a local event loop until it ends. Certificates are always
// checked; nothing is cached; redirects never go from https to http.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>

namespace qv {

struct THttpGetRequest
{
    QUrl Url;
    QString UserAgent;
    QList<QPair<QByteArray, QByteArray>> Headers;
    // Until the answer's status line and headers arrive.
    int AnswerTimeoutMs = 30000;
    // Between two pieces of the body.
    int IdleTimeoutMs = 60000;
    // With credentials a redirect must stay on the same scheme, host and port.
    bool SameOriginRedirectsOnly = false;
    // Polled while the request runs; true aborts it (the outcome is then NoAnswer).
    std::function<bool()> Cancelled;
    // Called on the calling thread once the request went out (after connecting), again
    // for each request of a redirect.
    std::function<void()> Sent;
};

struct THttpGetResult
{
    enum class TOutcome : std::uint8_t {
        NoAnswer,    // no status came back (refused, TLS, time-out, redirect refused)
        Answered,    // a status came back; with 200 the whole body went to the sink
        BodyFailed   // status 200, but the body broke off or the sink raised
    };
    TOutcome Outcome = TOutcome::NoAnswer;
    int Status = 0;
    QString ErrorText;
    // What the sink raised, rethrown by the caller.
    std::exception_ptr SinkException;
};

class TZuWinInet
{
public:
    // The most bytes of one answer kept in memory (a listing, a header, a REST answer):
    // the option "InMemoryDownloadLimitMB" of the test options file, 256 MB when absent.
    static qint64 InMemoryBodyLimit();
    // Appends piece to body when the body stays within limit; false, leaving body as it
    // was, when it would not.
    static bool AppendWithin(QByteArray& body, QByteArrayView piece, qint64 limit);

    // The body of a 200 answer goes to sink piece by piece; other bodies are dropped.
    static THttpGetResult Get(const THttpGetRequest& request, const std::function<void(QByteArrayView)>& sink);

    // Drops the calling thread's kept-alive connections.
    static void CloseThreadConnections();

    // The computer's IPv4 addresses, loopback left out, in dotted form; at most 10.
    static QStringList GetClientIPAddresses();
};

} // namespace qv
