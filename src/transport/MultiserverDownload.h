#pragma once
// One service for fetching a path from the product's servers: the caller names a
// server kind and a path, and each server of that kind is tried in turn until one
// delivers, so one application server being down does not stop a download.

#include "CancellationToken.h"
#include "Logging.BaseClasses.h"
#include "ZuQuorvaneServer.h"
#include "ZuSimpleHTTP.h"

#include <memory>

namespace qv {

class TContainer;

class IQVServerDownloader
{
public:
    virtual ~IQVServerDownloader() = default;
    // remotePath starts with "/". Returns when a server delivered at least 2000 bytes;
    // raises ECancelledException when the token is signalled before a server is
    // asked, EFileDownloadException when no server delivered.
    virtual void DownloadFile(const QString& remotePath, const QString& localPath,
                              const TCancellationTokenPtr& cancellationToken, THost host,
                              THTTPAuthorization authorization = THTTPAuthorization::haNone,
                              const QString& authorizationHeaderValue = {}) = 0;
    // The body of the first server that answers.
    virtual QString DownloadToString(const QString& remotePath, const TCancellationTokenPtr& cancellationToken,
                                     THost host, THTTPAuthorization authorization = THTTPAuthorization::haNone,
                                     const QString& authorizationHeaderValue = {}) = 0;
};

// One caller at a time; every resolution from the container gives a new one.
class TMultiserverDownloader : public IQVServerDownloader, public TLoggingInterfacedObject
{
public:
    TMultiserverDownloader();
    // The client whose attempts, pauses and time-outs the downloads use.
    explicit TMultiserverDownloader(std::unique_ptr<TSimpleHTTP> http);

    void DownloadFile(const QString& remotePath, const QString& localPath,
                      const TCancellationTokenPtr& cancellationToken, THost host,
                      THTTPAuthorization authorization = THTTPAuthorization::haNone,
                      const QString& authorizationHeaderValue = {}) override;
    QString DownloadToString(const QString& remotePath, const TCancellationTokenPtr& cancellationToken, THost host,
                             THTTPAuthorization authorization = THTTPAuthorization::haNone,
                             const QString& authorizationHeaderValue = {}) override;

    TSimpleHTTP& HTTP() { return *FHTTP; }

private:
    // Tries each candidate with attempt(url) until one gives true.
    void TryServers(const QString& remotePath, const TCancellationTokenPtr& cancellationToken, THost host,
                    const std::function<bool(const QString&)>& attempt);

    std::unique_ptr<TSimpleHTTP> FHTTP;
};

// Registers TMultiserverDownloader as IQVServerDownloader, a new one per resolution.
void RegisterMultiserverDownload(TContainer& container);

} // namespace qv
