/*
 * Fetches a path by walking the candidate servers of a host kind over https until one attempt
 * succeeds. Both download calls go through TryServers and differ in the attempt they pass in: one
 * writes a file, the other fills a string. A server's failure is logged and the next one is asked,
 * while a cancellation ends the walk.
 */
#include "MultiserverDownload.h"

#include "Container.h"
#include "QuorvaneExceptions.h"

namespace qv {

TMultiserverDownloader::TMultiserverDownloader()
    : FHTTP(std::make_unique<TSimpleHTTP>(QStringLiteral("Quorvane Multiserver Downloader"),
                                          [this](const QString& text) { GetLog()->Debug(text); }))
{
}

TMultiserverDownloader::TMultiserverDownloader(std::unique_ptr<TSimpleHTTP> http) : FHTTP(std::move(http)) {}

void TMultiserverDownloader::TryServers(const QString& remotePath, const TCancellationTokenPtr& cancellationToken,
                                        THost host, const std::function<bool(const QString&)>& attempt)
{
    for (const QString& server : ZuQuorvaneServer::HostCandidates(host)) {
        if (cancellationToken)
            cancellationToken->ThrowIfSignalled();
        const QString url = ZuQuorvaneServer::HostWithScheme(QStringLiteral("https"), server + remotePath);
        try {
            // A false result moves on to the next server without a log line here.
            if (attempt(url))
                return;
        } catch (const ECancelledException&) {
            // Caught ahead of Exception, so a cancellation inside an attempt reaches the caller
            // instead of counting as one server's failure.
            throw;
        } catch (const Exception& e) {
            GetLog()->Error(QStringLiteral("Failed to download file: ") + e.Message());
        }
    }
    // Also reached when the host kind has no candidates at all.
    throw EFileDownloadException(QStringLiteral("Failed to download file from all servers."));
}

void TMultiserverDownloader::DownloadFile(const QString& remotePath, const QString& localPath,
                                          const TCancellationTokenPtr& cancellationToken, THost host,
                                          THTTPAuthorization authorization, const QString& authorizationHeaderValue)
{
    TryServers(remotePath, cancellationToken, host, [&](const QString& url) {
        return FHTTP->DownloadFile(url, localPath, 2000, authorization, authorizationHeaderValue);
    });
}

QString TMultiserverDownloader::DownloadToString(const QString& remotePath, const TCancellationTokenPtr& cancellationToken,
                                                 THost host, THTTPAuthorization authorization,
                                                 const QString& authorizationHeaderValue)
{
    QString text;
    TryServers(remotePath, cancellationToken, host, [&](const QString& url) {
        text = FHTTP->DownloadToString(url, authorization, authorizationHeaderValue);
        // Only an exception counts as a failure here, so an empty body is returned as the answer.
        return true;
    });
    return text;
}

void RegisterMultiserverDownload(TContainer& container)
{
    container.RegisterTransient<IQVServerDownloader>([] { return std::make_shared<TMultiserverDownloader>(); });
}

} // namespace qv
