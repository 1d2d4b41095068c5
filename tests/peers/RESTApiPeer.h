#pragma once
// Canned REST replies: the API peer answers the paths under "/api/mms/v1",
// "/api/data/v1" and "/api/gasbb/v1", the application servers "/api/v2/get/data" and
// "/api/forwardprices", each from a table of bodies by path. Only requests that carry
// the expected bearer get a body (401 otherwise); an unknown path gets 404, or the
// otherwise body when one is given. Every request stays in the peers' own logs.

#include "TestPeers.h"

#include <map>
#include <optional>

namespace qv::test {

void ServeCannedREST(TPeerKit& kit, const QString& token, const std::map<QString, QByteArray>& bodies,
                     std::optional<QByteArray> otherwise = std::nullopt);

} // namespace qv::test
