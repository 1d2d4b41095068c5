/*
 * Holds the fixed table of alert rule types and carries alert rules between the account server's
 * JSON and the texts the program keeps. Incoming replies pass through ReadAlertList, which hands
 * each element to RuleFromJson; outgoing rules are put together as text by RuleArrayText, which
 * undoes RuleFromJson's handling of comma lists. Two more functions move a threshold between the
 * user's number format and the machine format that TAlertRule stores. The functions share no state
 * beyond the constant table, so they need no order of calls.
 */
#include "AlertRules.h"

#include "Format.h"
#include "ZuJSON.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Each row gives the name, threshold flag, ID kind, region flag, ID flag and SMS flag, in the
// order of TAlertRuleType's fields. "Generator Start", for example, has no threshold, names a
// unit, uses both the region and the ID controls and may go by SMS. The 36 must match the header:
// a surplus row fails to compile, but a missing one compiles and leaves a last row with a null
// Name.
std::array<TAlertRuleType, 36> MakeAlertRuleTypes()
{
    using enum TAlertRuleIDKind;
    return {{
    {"High Spot Price", true, ikRegion, true, false, true},
    {"Low Spot Price", true, ikRegion, true, false, true},
    {"P30 Pre-dispatch Price", true, ikRegion, true, false, true},
    {"P5 Pre-dispatch Price", true, ikRegion, true, false, true},
    {"Availability Drop", true, ikRegion, true, false, true},
    {"Generation Drop", true, ikUnit, true, false, true},
    {"Generation Increase", true, ikUnit, true, false, true},
    {"Generator Start", false, ikUnit, true, true, true},
    {"Generator Stop", false, ikUnit, true, true, true},
    {"Interconnector", false, ikInterconnector, false, true, true},
    {"Constraint Binding", false, ikConstraint, false, true, true},
    {"Constraint Marginal Value", true, ikConstraint, false, true, true},
    {"MT PASA", true, ikRegion, true, false, true},
    {"High Gas Price", true, ikGasHub, false, true, true},
    {"Low Gas Price", true, ikGasHub, false, true, true},
    {"Market Notice", false, ikNone, false, false, true},
    {"High Raise1Sec FCAS Price", true, ikRegion, true, false, false},
    {"Low Raise1Sec FCAS Price", true, ikRegion, true, false, false},
    {"High Raise6Sec FCAS Price", true, ikRegion, true, false, false},
    {"Low Raise6Sec FCAS Price", true, ikRegion, true, false, false},
    {"High Raise60Sec FCAS Price", true, ikRegion, true, false, false},
    {"Low Raise60Sec FCAS Price", true, ikRegion, true, false, false},
    {"High Raise5Min FCAS Price", true, ikRegion, true, false, false},
    {"Low Raise5Min FCAS Price", true, ikRegion, true, false, false},
    {"High RaiseReg FCAS Price", true, ikRegion, true, false, false},
    {"Low RaiseReg FCAS Price", true, ikRegion, true, false, false},
    {"High Lower1Sec FCAS Price", true, ikRegion, true, false, false},
    {"Low Lower1Sec FCAS Price", true, ikRegion, true, false, false},
    {"High Lower6Sec FCAS Price", true, ikRegion, true, false, false},
    {"Low Lower6Sec FCAS Price", true, ikRegion, true, false, false},
    {"High Lower60Sec FCAS Price", true, ikRegion, true, false, false},
    {"Low Lower60Sec FCAS Price", true, ikRegion, true, false, false},
    {"High Lower5Min FCAS Price", true, ikRegion, true, false, false},
    {"Low Lower5Min FCAS Price", true, ikRegion, true, false, false},
    {"High LowerReg FCAS Price", true, ikRegion, true, false, false},
    {"Low LowerReg FCAS Price", true, ikRegion, true, false, false},
    }};
}

} // namespace

// The table may be filled only during program start, so static initialisers in other source files
// must not rely on it.
const std::array<TAlertRuleType, 36> AlertRuleTypes = MakeAlertRuleTypes();

const TAlertRuleType* FindAlertRuleType(const QString& name)
{
    // The loop takes references so that the returned pointer leads into the table itself; it stays
    // valid for the whole run and is not the caller's to free. The comparison is exact, including
    // case.
    for (const TAlertRuleType& type : AlertRuleTypes)
        if (name == QLatin1String(type.Name))
            return &type;
    return nullptr;
}

namespace AlertRules {

namespace {

// One JSON value as the writer puts it, without the array around it.
QString RuleJsonText(const QJsonValue& value)
{
    // QJsonDocument writes only arrays and objects, so the value is wrapped in an array and the
    // two brackets are cut off again: 5 becomes [5], three bytes, of which mid(1, 1) keeps the 5.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Only a value that reads as exactly 1 is on; 0 and 2 are both off.
bool AlertsFlag(const QJsonValue& value) { return ZuJSON::Number(value) == 1.0; }

QString RuleMember(const char* name, const QJsonValue& value)
{
    // The name goes through the same writer as the value, which gives it its quotes and escapes.
    return RuleJsonText(QString::fromLatin1(name)) + QLatin1Char(':') + RuleJsonText(value);
}

} // namespace

QString RuleArrayText(const std::vector<TAlertRule>& rules)
{
    // The objects are joined by hand because QJsonObject keeps its keys sorted and would lose the
    // member order promised in the header.
    QStringList objects;
    objects.reserve(static_cast<qsizetype>(rules.size()));
    for (const TAlertRule& rule : rules) {
        QStringList members;
        members << RuleMember("type", rule.Type);
        // "A,B" goes out as ",A,B,", while a single "A" stays as it is; RuleFromJson takes the
        // outer commas off again.
        members << RuleMember("item", rule.Item.contains(QLatin1Char(',')) ? QLatin1Char(',') + rule.Item + QLatin1Char(',')
                                                                        : rule.Item);
        // A text such as "300.50" is parsed and goes out as the bare number 300.5. Infinity and
        // NaN have no JSON number form, so the finite check sends them down the text branch.
        if (!rule.Value.isEmpty()) {
            double value = 0;
            // A value that is no number (a server's own text) still leaves valid JSON.
            if (TryStrToFloat(rule.Value, value, TFormatSettings::Machine()) && std::isfinite(value))
                members << RuleMember("value", value);
            else
                members << RuleMember("value", rule.Value);
        }
        // Unlike "value", these members are written even when empty, and always as strings.
        members << RuleMember("action", rule.Action) << RuleMember("day", rule.Day) << RuleMember("from", rule.From)
                << RuleMember("to", rule.To) << RuleMember("active", rule.Active);
        objects << QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    return QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']');
}

TAlertRule RuleFromJson(const QJsonValue& element)
{
    // toObject() would turn any other kind of value into an empty object, so the kind is checked
    // first.
    if (!element.isObject())
        throw EJSONValueNotFound(QStringLiteral("type"));
    const QJsonObject object = element.toObject();
    // value() gives an undefined value for a missing key, so no separate check for the key is
    // needed.
    const auto optional = [&object](const char* name) {
        return ZuJSON::Text(object.value(QLatin1String(name))).value_or(QString());
    };
    TAlertRule rule;
    rule.Type = ZuJSON::RequiredString(object, QStringLiteral("type"));
    rule.Item = ZuJSON::RequiredString(object, QStringLiteral("item"));
    // A lone "," both starts and ends with the same comma; the size check keeps it from being cut
    // to nothing. ",A,B," becomes "A,B".
    if (rule.Item.size() >= 2 && rule.Item.startsWith(QLatin1Char(',')) && rule.Item.endsWith(QLatin1Char(',')))
        rule.Item = rule.Item.mid(1, rule.Item.size() - 2);
    rule.Value = optional("value");
    rule.Action = optional("action");
    rule.Day = optional("day");
    rule.From = optional("from");
    rule.To = optional("to");
    rule.Active = optional("active");
    return rule;
}

void SortRules(std::vector<TAlertRule>& rules)
{
    // std::sort could reorder rules of the same type, hence the stable sort. Characters are
    // compared by code, not as numbers, so "P30 Pre-dispatch Price" comes before "P5 Pre-dispatch
    // Price".
    std::stable_sort(rules.begin(), rules.end(), [](const TAlertRule& a, const TAlertRule& b) {
        return QString::compare(a.Type, b.Type, Qt::CaseSensitive) < 0;
    });
}

std::optional<TAlertUserData> ReadAlertUserData(const QJsonObject& reply)
{
    // A missing "user" gives an empty object here, which then ends at the check for "mobile" and
    // returns none.
    const QJsonObject user = reply.value(QStringLiteral("user")).toObject();
    const QJsonValue mobile = user.value(QStringLiteral("mobile"));
    if (mobile.isUndefined() || mobile.isNull())
        return std::nullopt;
    TAlertUserData data;
    data.Mobile = ZuJSON::Text(mobile).value_or(QString());
    data.EmailAlert = ZuJSON::RequiredString(user, QStringLiteral("emailAlert"));
    // "email" steps in only when "emailAlert" is present but empty; a missing "emailAlert" has
    // already raised.
    if (data.EmailAlert.isEmpty())
        data.EmailAlert = ZuJSON::Text(user.value(QStringLiteral("email"))).value_or(QString());
    data.SMSEnabled = AlertsFlag(ZuJSON::Required(user, QStringLiteral("smsEnabled")));
    data.EmailEnabled = AlertsFlag(ZuJSON::Required(user, QStringLiteral("emailEnabled")));
    const QJsonValue push = user.value(QStringLiteral("pushNotificationEnabled"));
    // Presence alone marks support, so a server that sends 0 supports push but has it switched
    // off.
    data.PushSupported = !push.isUndefined();
    data.PushEnabled = data.PushSupported && AlertsFlag(push);
    return data;
}

TAlertList ReadAlertList(const QJsonObject& reply)
{
    // Required raises when "count" is missing; the check below raises when it is there but is no
    // whole number.
    const std::optional<std::int32_t> count = ZuJSON::Integer(ZuJSON::Required(reply, QStringLiteral("count")));
    if (!count)
        throw EJSONValueNotFound(QStringLiteral("count"));
    TAlertList list;
    // A missing "alerts" counts as an empty array, which is complete only if "count" is 0. One bad
    // element raises and the whole list is lost.
    for (const QJsonValue& element : reply.value(QStringLiteral("alerts")).toArray())
        list.Rules.push_back(AlertRules::RuleFromJson(element));
    // Both sides are compared as signed numbers, so a negative count is simply unequal.
    list.Complete = static_cast<std::int64_t>(list.Rules.size()) == *count;
    return list;
}

bool IsValidAlertEmail(const QString& email)
{
    // Looks only at which characters occur, not at how the address is built up.
    if (!email.contains(QLatin1Char('@')))
        return false;
    for (const QChar c : {QChar(u';'), QChar(u','), QChar(u' '), QChar(u'\''), QChar(u'/')})
        if (email.contains(c))
            return false;
    return true;
}

bool ValueFromUserText(const QString& text, QString& machineValue)
{
    const QString trimmed = text.trimmed();
    double value = 0;
    // On failure machineValue keeps what the caller had in it. Where the user's decimal sign is a
    // comma, "12,5" is stored as "12.5".
    if (trimmed.isEmpty() || !TryStrToFloat(trimmed, value, TFormatSettings::User()) || !std::isfinite(value))
        return false;
    machineValue = FloatToStr(value, TFormatSettings::Machine());
    return true;
}

QString ValueToUserText(const QString& machineValue)
{
    double value = 0;
    // An empty value stays empty, so a rule type without a threshold shows nothing.
    if (machineValue.isEmpty() || !TryStrToFloat(machineValue, value, TFormatSettings::Machine()))
        return machineValue;
    return FloatToStr(value, TFormatSettings::User());
}

} // namespace AlertRules

} // namespace qv
