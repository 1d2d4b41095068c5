/*
 * Talks to the account server: an operation builds name=value lines, MakeRequest encodes the
 * values and hands them to the subclass's Request, and ParseReply reads the text that comes back.
 * The account operations pass each reply through CheckRefusal before using it. LoginToServer needs
 * two requests in order, since the second sends the token and user id from the first. The class
 * holds no state between calls; results go into the caller's TAuth or are returned.
 */
#include "ZuQuorvaneAuth.h"

#include "ZuDateUtils.h"
#include "ZuJSON.h"
#include "ZuOperatingSystem.h"
#include "ZuSimpleHTTP.h"
#include "ZuVersionInfo.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace qv {

namespace {

// Indexed by the ordinal of TQuorvaneClientApplication, so the order must follow that enum. The
// check at the start of LoginToServer keeps the index inside the array; a new application needs an
// entry in both.
const QString kVersionParam[] = {QStringLiteral("version"), QStringLiteral("mobileVersion")};

QString Line(const QString& name, const QString& value) { return name + QLatin1Char('=') + value; }

} // namespace

EInvalidAuthResponse::EInvalidAuthResponse()
    : Exception(QStringLiteral("A connection to the Authentication server could not be established"))
{
}

EBadAuthResponse::EBadAuthResponse(const QString& Msg)
    : EApplicationException(QStringLiteral("Error. Quorvane Authentication server response:\r\n") + Msg)
{
}

QString TQuorvaneAuthServer::MD5(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString TQuorvaneAuthServer::ParamsEncode(const QString& text)
{
    static const QByteArray unsafe = QByteArrayLiteral("*<>#%\"{}|\\^[]`+ ");
    QString out;
    for (const char c : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        // Works on UTF-8 bytes, so a character outside ASCII gives one escape for each byte: é is
        // C3 A9 and becomes %C3%A9. QString::arg has no escape for a percent sign, so in "%%1" the
        // first one stays and a space comes out as %20.
        if (b < 0x21 || b > 0x7E || unsafe.contains(c))
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(c);
    }
    return out;
}

QJsonObject TQuorvaneAuthServer::ParseReply(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The empty text of a failed Request is a parse error, so it raises here too, as does a valid
    // JSON array.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw EInvalidAuthResponse();
    return document.object();
}

void TQuorvaneAuthServer::CheckRefusal(const QJsonObject& reply)
{
    // The presence of "err" alone is a refusal; when it is null or an object the message has no
    // server text.
    if (reply.contains(QStringLiteral("err"))) {
        throw EBadAuthResponse(ZuJSON::Text(reply.value(QStringLiteral("err"))).value_or(QString()));
    }
}

QJsonObject TQuorvaneAuthServer::MakeRequest(const QString& Page, const QStringList& Params, bool, const QString& BasePage)
{
    QStringList lines;
    lines.reserve(Params.size());
    for (const QString& param : Params) {
        // Splits at the first equals sign, so a value may hold more of them: a=b=c gives the name
        // a and the value b=c.
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? param : param.left(eq);
        const QString value = eq < 0 ? QString() : param.mid(eq + 1);
        lines << Line(name, URLEncode(value));
    }
    return ParseReply(Request(BasePage + Page, lines));
}

void TQuorvaneAuthServer::LoginToServer(const QString& EmailAddress, const QString& MD5Password,
                                        const QString& QVServerToken, const QString& JWTToken, TAuth& Auth,
                                        TDateTime& LastSuccessfulLoginTime, const QString& ClientID,
                                        TQuorvaneClientApplication ClientApplication, const QString& ApplicationVersion)
{
    if (ClientApplication != TQuorvaneClientApplication::ncaQuorvaneDesktop
        && ClientApplication != TQuorvaneClientApplication::ncaQuorvaneMobile)
        throw EApplicationException(QStringLiteral("Unhandled client application = %1").arg(static_cast<int>(ClientApplication)));

    QStringList params{Line(QStringLiteral("email"), EmailAddress), Line(QStringLiteral("password"), MD5Password)};
    if (!QVServerToken.isEmpty())
        params << Line(QStringLiteral("token"), QVServerToken);
    if (!JWTToken.isEmpty())
        params << Line(QStringLiteral("jsonwebtoken"), JWTToken);
    if (!ClientID.isEmpty())
        params << Line(QStringLiteral("clientid"), ClientID);
    const QString version = ApplicationVersion.isEmpty()
                                ? TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion)
                                : ApplicationVersion;
    params << Line(kVersionParam[static_cast<int>(ClientApplication)], version);
    QString platform = TZuOperatingSystem::GetOSPlatformName();
    // ParamsEncode would leave both of these characters as they are.
    platform.remove(QLatin1Char('&')).remove(QLatin1Char('/'));
    params << Line(QStringLiteral("os"), ParamsEncode(platform));
    params << Line(QStringLiteral("osVersion"), ParamsEncode(TZuOperatingSystem::GetOSVersion()));

    const QJsonObject login = MakeRequest(QStringLiteral("login.htm"), params);
    // Comes before the members are read, or a refusal would surface as a missing "userid" instead
    // of the server's own text.
    CheckRefusal(login);
    Auth.UserID = ZuJSON::RequiredString(login, QStringLiteral("userid"));
    Auth.Token = ZuJSON::RequiredString(login, QStringLiteral("token"));
    // This member may be absent, so it is not read with RequiredString, which would raise.
    const QJsonValue jwt = login.value(QStringLiteral("jsonwebtoken"));
    Auth.JSONWebToken = jwt.isString() ? jwt.toString() : QString();
    Auth.MD5Key = MD5Password;
    Auth.AuthenticationTime = ZuDateUtils::AESTNow();

    const QJsonObject data = MakeRequest(QStringLiteral("userdata.htm"),
                                         {Line(QStringLiteral("token"), Auth.Token), Line(QStringLiteral("target"), Auth.UserID)});
    CheckRefusal(data);
    // A "user" that is not an object turns into an empty one in toObject, so the missing "name"
    // raises.
    const QJsonValue user = ZuJSON::Required(data, QStringLiteral("user"));
    Auth.UserName = ZuJSON::RequiredString(user.toObject(), QStringLiteral("name"));
    Auth.Email = EmailAddress;
    // Set last, so it changes only when both replies were good.
    LastSuccessfulLoginTime = ZuDateUtils::AESTNow();
}

TAccountStatus TQuorvaneAuthServer::AccountStatusFromReply(const QJsonObject& reply)
{
    CheckRefusal(reply);
    const std::optional<double> found = ZuJSON::Number(reply.value(QStringLiteral("found")));
    if (!found)
        throw EBadAuthResponse(QStringLiteral("Invalid response"));
    if (*found <= 0)
        return TAccountStatus::asNotFound;
    if (!reply.contains(QStringLiteral("status")))
        return TAccountStatus::asEnabled;
    const std::optional<double> status = ZuJSON::Number(reply.value(QStringLiteral("status")));
    // An empty optional equals no number, so a status that is null or unreadable falls through to
    // the raise at the end, as 2 does.
    if (status == -1.0)
        return TAccountStatus::asDisabled;
    if (status == 0.0)
        return TAccountStatus::asPending;
    if (status == 1.0)
        return TAccountStatus::asEnabled;
    throw EBadAuthResponse(QStringLiteral("Invalid response"));
}

TAccountStatus TQuorvaneAuthServer::GetUserAccountStatus(const QString& Email)
{
    return AccountStatusFromReply(MakeRequest(QStringLiteral("discover.htm"), {Line(QStringLiteral("email"), Email)}));
}

bool TQuorvaneAuthServer::NewKey(const QString& Email)
{
    // A refusal or an unusable reply raises, so the result is never false.
    CheckRefusal(MakeRequest(QStringLiteral("reset.htm"), {Line(QStringLiteral("email"), Email)}));
    return true;
}

bool TQuorvaneAuthServer::Signup(const QString& Email, const QString& Name, const QString& Mobile)
{
    CheckRefusal(MakeRequest(QStringLiteral("register.htm"), {Line(QStringLiteral("name"), Name),
                                                               Line(QStringLiteral("email"), Email),
                                                               Line(QStringLiteral("mobile"), Mobile)}));
    return true;
}

} // namespace qv
