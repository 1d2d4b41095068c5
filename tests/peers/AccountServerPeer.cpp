/*
 * Answers the account server's pages under /be/ in two ways: Script gives a page one fixed reply
 * after checking chosen parameters, while Keep holds users in memory that later requests read and
 * change. Fail queues replies that go out ahead of the kept answers. Query and Params read back
 * what was sent, and Kept copies out a user's present state. The kept state is shared with the
 * route handlers and guarded by one mutex.
 */
#include "AccountServerPeer.h"

#include <QUrl>

namespace qv::test {

namespace {

// Splits before decoding, so an encoded separator stays inside its value: "a=x%26y&b" gives
// "a=x&y" and "b=". Names are not decoded, and a plus sign stays a plus sign.
QStringList DecodedParams(const QString& query)
{
    QStringList params;
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        params << name + QLatin1Char('=') + QUrl::fromPercentEncoding(value.toLatin1());
    }
    return params;
}

} // namespace

void TAccountServerPeer::Script(const QString& page, QByteArray reply, std::map<QString, QString> expected)
{
    FPeer.Route(QStringLiteral("/be/") + page, [reply, expected](const TPeerRequest& request) {
        const QStringList params = DecodedParams(request.Query);
        for (const auto& [name, value] : expected) {
            // Stays kAbsent when the query lacks the name, so expecting kAbsent checks that a
            // parameter was not sent.
            QString sent = QLatin1String(kAbsent);
            for (const QString& p : params)
                if (p.startsWith(name + QLatin1Char('='))) {
                    sent = p.mid(name.size() + 1);
                    break;
                }
            // The first mismatch, in the map's name order, replaces the scripted reply with an
            // error that names the parameter.
            if (sent != value)
                return TPeerReply::Ok("{\"err\":\"unexpected " + name.toUtf8() + "\"}");
        }
        return TPeerReply::Ok(reply);
    });
}

QString TAccountServerPeer::Query(const QString& page) const
{
    QString query;
    for (const TPeerRequest& request : FPeer.Requests())
        if (request.Path == QStringLiteral("/be/") + page)
            query = request.Query;
    return query;
}

QStringList TAccountServerPeer::Params(const QString& page) const { return DecodedParams(Query(page)); }

} // namespace qv::test

namespace qv::test {

namespace {

// A missing parameter and an empty one both come back empty; HasParam tells them apart. The '=' in
// the prefix keeps "count" from matching "counter=1".
QString ParamOf(const QStringList& params, const QString& name)
{
    for (const QString& p : params)
        if (p.startsWith(name + QLatin1Char('=')))
            return p.mid(name.size() + 1);
    return {};
}

bool HasParam(const QStringList& params, const QString& name)
{
    for (const QString& p : params)
        if (p.startsWith(name + QLatin1Char('=')))
            return true;
    return false;
}

TPeerReply JsonReply(const QJsonObject& object) { return TPeerReply::Json(QJsonDocument(object)); }

TPeerReply Refused(const char* why) { return JsonReply({{QStringLiteral("err"), QString::fromLatin1(why)}}); }

} // namespace

struct TAccountServerPeer::TKept
{
    // Guards Users and Failures. It is not recursive, so ByToken and Failure expect it held and
    // must not take it again.
    mutable std::mutex Lock;
    std::vector<TKeptUser> Users;
    std::map<QString, std::vector<QByteArray>> Failures;

    // Under the lock.
    TKeptUser* ByToken(const QString& token)
    {
        // An empty token matches nobody; otherwise a request without a token would find a user who
        // has none. The pointer goes into Users and holds only until that vector is replaced.
        for (TKeptUser& user : Users)
            if (!token.isEmpty() && user.Token == token)
                return &user;
        return nullptr;
    }
    // Takes the page's next queued reply. An empty one is used up but lets the request through, so
    // a queue of "" and "x" answers the first request normally and the second with "x".
    std::optional<TPeerReply> Failure(const QString& page)
    {
        auto found = Failures.find(page);
        if (found == Failures.end() || found->second.empty())
            return std::nullopt;
        QByteArray reply = found->second.front();
        found->second.erase(found->second.begin());
        if (reply.isEmpty())
            return std::nullopt;
        return TPeerReply::Ok(reply);
    }
    TPeerReply Answer(const QString& page, const QStringList& params)
    {
        std::lock_guard lock(Lock);
        // Comes before any page logic, so a failed setalerts.htm or setuserdata.htm leaves the
        // user unchanged.
        if (std::optional<TPeerReply> failure = Failure(page))
            return *failure;
        if (page == QLatin1String("login.htm")) {
            const QString email = ParamOf(params, QStringLiteral("email"));
            // The first user is the fallback when no email matches; with duplicate emails the last
            // match wins.
            const TKeptUser* user = Users.empty() ? nullptr : &Users.front();
            for (const TKeptUser& u : Users)
                if (u.Email.compare(email, Qt::CaseInsensitive) == 0)
                    user = &u;
            if (!user)
                return Refused("unknown user");
            QJsonObject reply{{QStringLiteral("userid"), user->UserID}, {QStringLiteral("token"), user->Token}};
            if (!user->WebToken.isEmpty())
                reply.insert(QStringLiteral("jsonwebtoken"), user->WebToken);
            return JsonReply(reply);
        }
        // Every page below needs a known token, so an unknown page with a bad token is refused and
        // does not reach the 404.
        TKeptUser* user = ByToken(ParamOf(params, QStringLiteral("token")));
        if (!user)
            return Refused("Invalid token");
        if (page == QLatin1String("userdata.htm")) {
            if (ParamOf(params, QStringLiteral("target")) != user->UserID)
                return Refused("unexpected target");
            return JsonReply({{QStringLiteral("user"), user->User}});
        }
        if (page == QLatin1String("getalerts.htm"))
            return JsonReply({{QStringLiteral("count"), static_cast<int>(user->Alerts.size())},
                              {QStringLiteral("alerts"), user->Alerts}});
        if (page == QLatin1String("setalerts.htm")) {
            QJsonParseError error{};
            const QJsonDocument alerts =
                QJsonDocument::fromJson(ParamOf(params, QStringLiteral("alerts")).toUtf8(), &error);
            // An object such as {"a":1} parses without error, so the array check is needed as
            // well.
            if (error.error != QJsonParseError::NoError || !alerts.isArray())
                return Refused("alerts is no JSON array");
            // Compared as text: two alerts need exactly "2". The stored alerts are replaced only
            // after both checks pass.
            if (ParamOf(params, QStringLiteral("count")) != QString::number(alerts.array().size()))
                return Refused("count does not match");
            user->Alerts = alerts.array();
            return JsonReply({});
        }
        if (page == QLatin1String("setuserdata.htm")) {
            if (ParamOf(params, QStringLiteral("target")) != user->UserID)
                return Refused("unexpected target");
            for (const char* flag : {"smsEnabled", "emailEnabled", "pushNotificationEnabled"}) {
                const QString name = QString::fromLatin1(flag);
                // A flag that was not sent keeps its old value, and text that is no number is
                // stored as 0. The two fields after the loop are always overwritten.
                if (HasParam(params, name))
                    user->User.insert(name, ParamOf(params, name).toInt());
            }
            user->User.insert(QStringLiteral("emailAlert"), ParamOf(params, QStringLiteral("emailAlert")));
            user->User.insert(QStringLiteral("mobile"), ParamOf(params, QStringLiteral("mobile")));
            return JsonReply({});
        }
        return TPeerReply::WithStatus(404);
    }
};

void TAccountServerPeer::Keep(std::vector<TKeptUser> users)
{
    // Created once: a second call replaces the users but leaves queued failures in place.
    if (!FKept)
        FKept = std::make_shared<TKept>();
    {
        // The inner block releases the lock before the routes are set.
        std::lock_guard lock(FKept->Lock);
        FKept->Users = std::move(users);
    }
    const std::shared_ptr<TKept> kept = FKept;
    for (const char* page : {"login.htm", "userdata.htm", "getalerts.htm", "setalerts.htm", "setuserdata.htm"})
        FPeer.Route(QStringLiteral("/be/") + QLatin1String(page),
                    [kept, name = QString::fromLatin1(page)](const TPeerRequest& request) {
                        return kept->Answer(name, DecodedParams(request.Query));
                    });
}

void TAccountServerPeer::Fail(const QString& page, QByteArray reply, int times)
{
    // Has to come before the lock below, because Keep takes the same mutex.
    if (!FKept)
        Keep({});
    std::lock_guard lock(FKept->Lock);
    // With times 2 the next two requests get this reply and the third is answered normally; 0 or
    // less queues nothing.
    for (int i = 0; i < times; ++i)
        FKept->Failures[page].push_back(reply);
}

// Returns a copy made under the lock, so later requests do not change it. The result is empty both
// before any Keep and for an unknown ID.
std::optional<TAccountServerPeer::TKeptUser> TAccountServerPeer::Kept(const QString& userID) const
{
    if (!FKept)
        return std::nullopt;
    std::lock_guard lock(FKept->Lock);
    for (const TKeptUser& user : FKept->Users)
        if (user.UserID == userID)
            return user;
    return std::nullopt;
}

} // namespace qv::test
