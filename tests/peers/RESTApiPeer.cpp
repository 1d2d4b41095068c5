/*
 * Installs one shared handler on three path prefixes of the API peer and on two routes of each
 * application server, so one table of bodies and one token serve them all.
 */
#include "RESTApiPeer.h"

namespace qv::test {

void ServeCannedREST(TPeerKit& kit, const QString& token, const std::map<QString, QByteArray>& bodies,
                     std::optional<QByteArray> otherwise)
{
    const QByteArray bearer = "Bearer " + token.toUtf8();
    // The handler holds copies, so it can outlive this call. The token is compared before the path
    // is looked up: an unknown path without it gets 401, not 404.
    const auto handler = [bearer, bodies, otherwise](const TPeerRequest& request) {
        if (request.Header("Authorization") != bearer)
            return TPeerReply::WithStatus(401, R"({"err":"unauthorised"})");
        const auto found = bodies.find(request.Path);
        if (found != bodies.end())
            return TPeerReply::Ok(found->second);
        return otherwise ? TPeerReply::Ok(*otherwise) : TPeerReply::WithStatus(404);
    };
    for (const char* prefix : {"/api/mms/v1/", "/api/data/v1/", "/api/gasbb/v1/"})
        kit.Api().RoutePrefix(QString::fromLatin1(prefix), handler);
    for (TPeer* server : {&kit.Server1(), &kit.Server2()}) {
        server->Route(QStringLiteral("/api/v2/get/data"), handler);
        server->RoutePrefix(QStringLiteral("/api/forwardprices/"), handler);
    }
}

} // namespace qv::test
