/*
 * Turns a path and a list of "name=value" lines into one URL, downloads it and gives back the body
 * as text. The host and authorization fields are read afresh on each request, so they must be set
 * before it. Values of secret parameters are gathered while the query is built, so that the
 * failure branch can strip them from the error text before logging it.
 */
#include "SMSAlerts.h"

#include "Logger.h"
#include "ZuQuorvaneServer.h"

#include <mutex>
#include <set>

namespace qv {

namespace {

// The values of these parameters never reach a log line, whatever the client's message.
bool IsSecretParam(const QString& name)
{
    return name == QLatin1String("password") || name == QLatin1String("token")
           || name == QLatin1String("jsonwebtoken") || name == QLatin1String("key");
}

// The key digest travels in the clear over http: say so once per host.
void WarnInsecureOnce(const QString& host)
{
    static std::mutex lock;
    static std::set<QString> warned;
    {
        std::lock_guard guard(lock);
        // The whole host string is the key, scheme included; the lock is released before the
        // logger is called.
        if (!warned.insert(host).second)
            return;
    }
    Logger::GetLogger(QStringLiteral("TAlertServer"))
        ->Warn(QStringLiteral("Account server %1 is not https: sign-in secrets are sent unencrypted").arg(host));
}

} // namespace

// FHttp is declared before FLogProc and so is initialised first, while LogProc is still intact;
// swapping the members would pass it on after the move.
TAlertServer::TAlertServer(TLogProc LogProc)
    : FHttp(std::make_unique<TSimpleHTTP>(QStringLiteral("Quorvane\u00AE"), LogProc)), FLogProc(std::move(LogProc))
{
    FHttp->SetTimeOut(30000);
}

TAlertServer::~TAlertServer() = default;

QString TAlertServer::Request(const QString& Path, const QStringList& Lines)
{
    QString host = FHost.isEmpty() ? ZuQuorvaneServer::HostName(THost::hRegistration) : FHost;
    bool secure = true;
    if (host.contains(QLatin1String("://"))) {
        secure = host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
        if (!secure)
            WarnInsecureOnce(host);
    } else {
        host = ZuQuorvaneServer::HostWithScheme(QStringLiteral("https"), host);
    }

    QString query;
    QStringList secrets;
    for (const QString& line : Lines) {
        const QString name = line.section(QLatin1Char('='), 0, 0);
        // The first line of a name gives the value of every line of that name.
        QString value;
        for (const QString& other : Lines)
            if (other.section(QLatin1Char('='), 0, 0) == name) {
                // Only the first "=" splits a line, so a value may hold more of them. Lines "a=1"
                // and "a=2" give "?a=1&a=1".
                value = other.mid(name.size() + 1);
                break;
            }
        query += (query.isEmpty() ? QLatin1Char('?') : QLatin1Char('&')) + name + QLatin1Char('=') + value;
        if (IsSecretParam(name) && !value.isEmpty())
            secrets << value;
    }

    try {
        return FHttp->DownloadToString(host + Path + query, FAuthorization, FAuthorizationHeaderValue);
    } catch (const Exception& e) {
        if (FLogProc) {
            // The logged address leaves out the query, but the exception's message may quote it.
            QString reason = RedactSecrets(e.Message(), FAuthorizationHeaderValue);
            for (const QString& secret : secrets)
                reason = RedactSecrets(reason, secret);
            FLogProc((secure ? QStringLiteral("SECURE ") : QString()) + QStringLiteral("HTTP Request failed: ") + host
                     + Path + QStringLiteral(" - ") + reason);
        }
        // Callers cannot tell a failure from an empty body.
        return {};
    }
}

} // namespace qv
