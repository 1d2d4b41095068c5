#pragma once
// The rules by which the account server sends alerts by SMS, e-mail and push
// notification, as the configuration window's Mobile/Email Alerts page keeps them: the
// fixed table of rule types, one rule's texts, and the rule array that "getalerts.htm"
// answers and "setalerts.htm" takes.

#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// What the ID of a rule type names.
enum class TAlertRuleIDKind : std::uint8_t { ikNone, ikRegion, ikUnit, ikInterconnector, ikConstraint, ikGasHub };

struct TAlertRuleType
{
    const char* Name;
    bool Value;             // the rule carries a threshold
    TAlertRuleIDKind IDKind;
    bool Region;            // the region box applies (never for ikNone)
    bool ID;                // the ID controls apply (never for ikNone)
    bool SMS;               // the SMS action is allowed
};

// In the editor's order.
extern const std::array<TAlertRuleType, 36> AlertRuleTypes;

// The row of that display name; none for a name the table does not hold.
const TAlertRuleType* FindAlertRuleType(const QString& name);

// One rule, every field a text as the list shows it; Value in the machine format
// (a point, no grouping), empty for types without a value.
struct TAlertRule
{
    QString Type;
    QString Item;
    QString Value;
    QString Action;
    QString Day;
    QString From;
    QString To;
    QString Active;

    bool operator==(const TAlertRule&) const = default;
};

namespace AlertRules {

// The sender's array: one object per rule in order, members "type", "item", "value",
// "action", "day", "from", "to", "active" in this order, written compactly with
// strings escaped as JSON requires. "value" is a bare number, left out when empty; an
// "item" holding a comma gets one more comma before and after it.
QString RuleArrayText(const std::vector<TAlertRule>& rules);

// One element of the server's array: "type" and "item" are required (EJSONValueNotFound),
// an "item" both starting and ending with "," loses those two commas, the rest are
// empty when absent. Raises EJSONValueNotFound for an element that is no object.
TAlertRule RuleFromJson(const QJsonValue& element);

// Ordinal order of the type names; rules of one type keep their order.
void SortRules(std::vector<TAlertRule>& rules);

// What "userdata.htm" answers for the page.
struct TAlertUserData
{
    QString Mobile;
    // "emailAlert", or "email" when that is empty.
    QString EmailAlert;
    bool SMSEnabled = false;
    bool EmailEnabled = false;
    // The server has push notifications: the reply holds "pushNotificationEnabled".
    bool PushSupported = false;
    bool PushEnabled = false;
};
// None without "user.mobile"; EJSONValueNotFound without "user.emailAlert",
// "user.smsEnabled" or "user.emailEnabled".
std::optional<TAlertUserData> ReadAlertUserData(const QJsonObject& reply);

// The rules of a "getalerts.htm" reply without "err", in the server's order; Complete
// is false when another number came than "count" says. EJSONValueNotFound without a
// whole "count" or for a rule without "type" or "item".
struct TAlertList
{
    std::vector<TAlertRule> Rules;
    bool Complete = true;
};
TAlertList ReadAlertList(const QJsonObject& reply);

// An "@" and none of ";", ",", " ", "'" and "/".
bool IsValidAlertEmail(const QString& email);

// The threshold typed in the user's number format, in the machine format's shortest
// form; false for an empty or unreadable text.
bool ValueFromUserText(const QString& text, QString& machineValue);
// A machine-format value as the user reads numbers; a text that is no number as it is.
QString ValueToUserText(const QString& machineValue);

} // namespace AlertRules

} // namespace qv
