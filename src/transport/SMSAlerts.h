#pragma once
// The account-server client over the program's HTTP client, also used for the other
// JSON services of the product's servers (alert rules, forward prices). One object per
// sign-in or service call; it keeps no shared state.

#include "ZuQuorvaneAuth.h"
#include "ZuSimpleHTTP.h"

#include <memory>

namespace qv {

class TAlertServer : public TQuorvaneAuthServer
{
public:
    explicit TAlertServer(TLogProc LogProc = {});
    ~TAlertServer() override;

    // Empty: the account server of the Hosts. A host with "://" keeps its scheme.
    const QString& Host() const { return FHost; }
    void SetHost(const QString& value) { FHost = value; }
    THTTPAuthorization Authorization() const { return FAuthorization; }
    void SetAuthorization(THTTPAuthorization value) { FAuthorization = value; }
    const QString& AuthorizationHeaderValue() const { return FAuthorizationHeaderValue; }
    void SetAuthorizationHeaderValue(const QString& value) { FAuthorizationHeaderValue = value; }

protected:
    // A failed download logs "[SECURE ]HTTP Request failed: <host><path> - <reason>"
    // to the log procedure and gives an empty reply.
    QString Request(const QString& Path, const QStringList& Lines) override;

private:
    std::unique_ptr<TSimpleHTTP> FHttp;
    TLogProc FLogProc;
    QString FHost;
    THTTPAuthorization FAuthorization = THTTPAuthorization::haNone;
    QString FAuthorizationHeaderValue;
};

} // namespace qv
