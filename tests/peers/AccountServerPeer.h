#pragma once
// The account server's "/be/" pages on a peer: each page answers a scripted text (JSON
// or not) and can insist on parameters, refusing a request that lacks one or carries
// another value with {"err":"unexpected <name>"}, as the real server refuses.

#include "TestPeers.h"

#include <QStringList>

#include <map>

namespace qv::test {

class TAccountServerPeer
{
public:
    explicit TAccountServerPeer(TPeer& peer) : FPeer(peer) {}

    // page is "login.htm" and the like; expected maps a name to its decoded value, and a
    // name mapped to "<absent>" must not be sent at all.
    void Script(const QString& page, QByteArray reply, std::map<QString, QString> expected = {});
    // The parameters of the page's last request in the order sent, "name=value" with
    // the value decoded once; empty when the page was not asked.
    QStringList Params(const QString& page) const;
    // The raw query of the page's last request.
    QString Query(const QString& page) const;
    int Count(const QString& page) const { return FPeer.RequestCount(QStringLiteral("/be/") + page); }

    static constexpr const char* kAbsent = "<absent>";

private:
    TPeer& FPeer;
};

} // namespace qv::test
