#pragma once
// The account server's "/be/" pages on a peer: each page answers a scripted text (JSON
// or not) and can insist on parameters, refusing a request that lacks one or carries
// another value with {"err":"unexpected <name>"}, as the real server refuses.
//
// Keep() makes the peer a server that keeps what it is given instead: "login.htm" signs
// in any address (a known one as its user, any other as the first user), "userdata.htm",
// "getalerts.htm", "setalerts.htm" and "setuserdata.htm" read and write the user whose
// token came, and Fail() scripts the next answers of a page.

#include "TestPeers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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

    // A user the keeping server knows.
    struct TKeptUser
    {
        QString Email;
        QString UserID;
        QString Token;
        QString WebToken;
        // The members of "userdata.htm"'s "user" ("name" among them).
        QJsonObject User;
        QJsonArray Alerts;
    };
    // Routes the kept pages; the first user answers every address no user has.
    void Keep(std::vector<TKeptUser> users);
    // The next times answers of the kept page, in turn after those scripted before; an
    // empty reply lets one request through to the kept state.
    void Fail(const QString& page, QByteArray reply, int times = 1);
    // The user as the server keeps it now; none for an unknown ID.
    std::optional<TKeptUser> Kept(const QString& userID) const;

private:
    struct TKept;
    TPeer& FPeer;
    std::shared_ptr<TKept> FKept;
};

} // namespace qv::test
