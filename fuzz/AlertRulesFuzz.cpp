// The readers of the account server's alert replies ("getalerts.htm" and the user data
// of "userdata.htm") and the writer of the rule array "setalerts.htm" takes. Input: a
// JSON object, read as both replies. Properties: a reader either reads or refuses with
// EJSONValueNotFound; the rules read, written again, parse as a JSON array of as many
// objects, each reading back as the rule it was written from.
#include "AlertRules.h"
#include "FuzzCheck.h"
#include "Format.h"
#include "ZuJSON.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace qv;

namespace {

bool SameValue(const QString& written, const QString& read)
{
    double a = 0;
    double b = 0;
    if (TryStrToFloat(written, a, TFormatSettings::Machine()) && TryStrToFloat(read, b, TFormatSettings::Machine()))
        // Numbers read as text keep 15 significant digits.
        return a == b || std::abs(a - b) <= 1e-13 * std::max(std::abs(a), std::abs(b));
    return written == read;
}

bool HasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonObject reply = QJsonDocument::fromJson(bytes).object();
    try {
        AlertRules::ReadAlertUserData(reply);
    } catch (const EJSONValueNotFound&) {
    }
    AlertRules::TAlertList list;
    try {
        list = AlertRules::ReadAlertList(reply);
    } catch (const EJSONValueNotFound&) {
        return 0;
    }
    for (const TAlertRule& rule : list.Rules)
        for (const QString* text : {&rule.Type, &rule.Item, &rule.Value, &rule.Action, &rule.Day, &rule.From, &rule.To,
                                    &rule.Active})
            if (HasLoneSurrogate(*text))
                return 0; // JSON's UTF-8 cannot carry it either way
    const QString written = AlertRules::RuleArrayText(list.Rules);
    QJsonParseError error{};
    const QJsonDocument back = QJsonDocument::fromJson(written.toUtf8(), &error);
    fuzz::Check(error.error == QJsonParseError::NoError && back.isArray(), "the rule array is JSON");
    const QJsonArray rules = back.array();
    fuzz::Check(rules.size() == static_cast<qsizetype>(list.Rules.size()), "one object per rule");
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const TAlertRule& sent = list.Rules[static_cast<std::size_t>(i)];
        const TAlertRule read = AlertRules::RuleFromJson(rules.at(i));
        fuzz::Check(read.Type == sent.Type && read.Item == sent.Item && read.Action == sent.Action
                        && read.Day == sent.Day && read.From == sent.From && read.To == sent.To
                        && read.Active == sent.Active,
                    "a rule reads back as written");
        fuzz::Check(SameValue(sent.Value, read.Value), "a value reads back as the same number");
        fuzz::Check(rules.at(i).toObject().contains(QStringLiteral("value")) == !sent.Value.isEmpty(),
                    "an empty value is left out");
    }
    return 0;
}
