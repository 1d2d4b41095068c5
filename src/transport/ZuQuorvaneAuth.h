#pragma once
// The client of the product's account server: sign-in, account status, key reset and
// sign-up, each a GET of a page under "/be/" with query parameters and a JSON object
// as the reply. The transport is left to a subclass (TAlertServer, SMSAlerts.h).
//
// The key digest, the server token and the JSON web token are secrets: no message of
// this unit holds them.

#include "DateTimeCore.h"
#include "ZuExceptions.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace qv {

// The signed-in user as the account server answered.
class TAuth
{
public:
    QString Token;
    // Empty when the server gave none.
    QString JSONWebToken;
    QString UserID;
    QString Email;
    QString UserName;
    // The company the user's licence belongs to; empty when none is known.
    QString Licensee;
    // Lower-case hexadecimal MD5 of the personal key, as sent at sign-in.
    QString MD5Key;
    bool SendUsageData = false;
    // Market time of the sign-in's answer.
    TDateTime AuthenticationTime = 0;

    void Assign(const TAuth& FromAuth) { *this = FromAuth; }
    void Reset()
    {
        SendUsageData = false;
        AuthenticationTime = 0;
    }
    void SetSendUsageData(bool Value) { SendUsageData = Value; }
};

// Ordinals follow the server's status + 2.
enum class TAccountStatus : std::uint8_t { asNotFound, asDisabled, asPending, asEnabled };
enum class TQuorvaneClientApplication : std::uint8_t { ncaQuorvaneDesktop, ncaQuorvaneMobile };

// The reply was no JSON object (every failed transport included).
class EInvalidAuthResponse : public Exception
{
public:
    EInvalidAuthResponse();
};

// The server refused, or answered without what the request needs.
class EBadAuthResponse : public EApplicationException
{
public:
    explicit EBadAuthResponse(const QString& Msg);
};

class TQuorvaneAuthServer
{
public:
    virtual ~TQuorvaneAuthServer() = default;

    // Each line of Params is name=value; values are percent-encoded here. The reply as
    // a JSON object, or EInvalidAuthResponse. SuppressError is not used.
    QJsonObject MakeRequest(const QString& Page, const QStringList& Params, bool SuppressError = false,
                            const QString& BasePage = QStringLiteral("/be/"));

    // Fills Auth from "login.htm" and "userdata.htm"; a failure after the first reply
    // leaves Auth partly filled. Empty QVServerToken, JWTToken and ClientID are not sent;
    // an empty ApplicationVersion sends the program's file version.
    void LoginToServer(const QString& EmailAddress, const QString& MD5Password, const QString& QVServerToken,
                       const QString& JWTToken, TAuth& Auth, TDateTime& LastSuccessfulLoginTime,
                       const QString& ClientID, TQuorvaneClientApplication ClientApplication,
                       const QString& ApplicationVersion);
    TAccountStatus GetUserAccountStatus(const QString& Email);
    bool NewKey(const QString& Email);
    bool Signup(const QString& Email, const QString& Name, const QString& Mobile);

    // Lower-case hexadecimal MD5 of the text's UTF-8 bytes.
    static QString MD5(const QString& text);

    // The account server's reading of discover.htm: asNotFound for "found" 0 or less,
    // else "status" -1, 0 or 1 (asEnabled without one). EBadAuthResponse "Invalid
    // response" without "found" or for any other status.
    static TAccountStatus AccountStatusFromReply(const QJsonObject& reply);
    // The reply text as a JSON object; EInvalidAuthResponse when it is none.
    static QJsonObject ParseReply(const QString& text);
    // Raises EBadAuthResponse with the text of "err" when the reply holds one.
    static void CheckRefusal(const QJsonObject& reply);

    // "os" and "osVersion" carry this encoding before MakeRequest encodes them again;
    // the account server has always received them so.
    static QString ParamsEncode(const QString& text);

protected:
    // GETs Path with the lines as its query; the reply's text, empty when it failed.
    virtual QString Request(const QString& Path, const QStringList& Lines) = 0;
};

} // namespace qv
