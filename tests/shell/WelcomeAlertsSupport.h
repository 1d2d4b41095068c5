/*
 * Builds the two accounts that the alert page tests start from, and signs one of them in. AnnUser
 * and BobUser return the records that the account peer is told to keep, with their rules made by
 * AlertRuleObject. SignInAs copies the matching fields of a record into the shared TAuthState. A
 * test should pass the same record to the peer and to SignInAs, because the page's requests carry
 * the token and user id held there.
 */
#pragma once
// The users of the Mobile/Email Alerts page's tests on the keeping account peer, and
// the signed-in identity they start from.

#include "AccountServerPeer.h"
#include "ZuQuorvaneAuth.h"
#include "ZuQuorvaneAuthState.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace qv::test {

// The defaults describe a rule that applies all day on 7 days a week. Pass QJsonValue::Undefined
// as value for a rule type without one; the member is then left out instead of being sent as null.
inline QJsonObject AlertRuleObject(const char* type, const char* item, const QJsonValue& value, const char* action,
                                   const char* day = "7 days", const char* from = "0:00", const char* to = "24:00")
{
    QJsonObject rule{{"type", type}, {"item", item}, {"action", action}, {"day", day},
                     {"from", from}, {"to", to},     {"active", "Y"}};
    if (!value.isUndefined())
        rule.insert(QStringLiteral("value"), value);
    return rule;
}

// Ann: push notifications, rules in no particular order, one of two units.
inline TAccountServerPeer::TKeptUser AnnUser()
{
    TAccountServerPeer::TKeptUser user;
    user.Email = QStringLiteral("ann@example.com");
    user.UserID = QStringLiteral("U-ANN");
    user.Token = QStringLiteral("TK-ANN-SECRET");
    user.WebToken = QStringLiteral("JWT-ANN-SECRET");
    // The mobile number starts with its country code: 44 followed by 412345678.
    user.User = QJsonObject{{"name", "Ann Example"},      {"email", "ann@example.com"},
                            {"emailAlert", "ann.alerts@example.com"}, {"mobile", "44412345678"},
                            {"smsEnabled", 1},            {"emailEnabled", 0},
                            {"pushNotificationEnabled", 1}};
    // The units of one rule are a single string with a comma at both ends. The rules are out of
    // alphabetical order, so the page's sorting can be seen.
    user.Alerts = QJsonArray{AlertRuleObject("Low Spot Price", "SA1", -50, "E", "Mon-Fri", "7:00", "22:00"),
                             AlertRuleObject("Generator Start", ",BW01,BW02,", QJsonValue::Undefined, "SEP"),
                             AlertRuleObject("High Spot Price", "NSW1", 300, "SE")};
    return user;
}

inline TAccountServerPeer::TKeptUser BobUser()
{
    TAccountServerPeer::TKeptUser user;
    user.Email = QStringLiteral("bob@example.com");
    user.UserID = QStringLiteral("U-BOB");
    user.Token = QStringLiteral("TK-BOB-SECRET");
    // Bob's alert address is empty and he has no pushNotificationEnabled member or web token, so
    // he covers the page's fallbacks.
    user.User = QJsonObject{{"name", "Bob Example"}, {"email", "bob@example.com"}, {"emailAlert", ""},
                            {"mobile", "61400111222"}, {"smsEnabled", 0},     {"emailEnabled", 1}};
    user.Alerts = QJsonArray{AlertRuleObject("Market Notice", "*", QJsonValue::Undefined, "E")};
    return user;
}

// The key whose digest the signed-in identity holds.
inline const char* AnnKey() { return "ANN-PERSONAL-KEY"; }

// The identity the program holds after signing in as user.
inline void SignInAs(const TAccountServerPeer::TKeptUser& user, const QString& key)
{
    auto auth = std::make_unique<TAuth>();
    auth->Email = user.Email;
    auth->UserID = user.UserID;
    auth->Token = user.Token;
    auth->JSONWebToken = user.WebToken;
    auth->UserName = user.User.value(QStringLiteral("name")).toString();
    // The identity holds the digest and not the key, so a test that looks for leaked secrets must
    // search for the digest.
    auth->MD5Key = TQuorvaneAuthServer::MD5(key);
    TAuthState::Instance().SetAuth(auth);
}

} // namespace qv::test
