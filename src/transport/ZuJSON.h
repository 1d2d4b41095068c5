#pragma once
// Small readers over Qt's JSON values for the replies of the product's servers.

#include "ZuExceptions.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace qv {

// A member a reply must hold is missing: "Value '<name>' not found".
class EJSONValueNotFound : public EApplicationException
{
public:
    explicit EJSONValueNotFound(const QString& name);
};

namespace ZuJSON {

// The member, or EJSONValueNotFound when it is absent or null.
QJsonValue Required(const QJsonObject& object, const QString& name);
// Strings as they are, numbers in the machine format, true and false as words;
// nullopt for anything else.
std::optional<QString> Text(const QJsonValue& value);
// The member as Text; EJSONValueNotFound when absent, null or without a text.
QString RequiredString(const QJsonObject& object, const QString& name);
// A number, or a string that reads as one in the machine format; nullopt for anything
// else (absent, null, other text, Booleans, arrays, objects).
std::optional<double> Number(const QJsonValue& value);

} // namespace ZuJSON

} // namespace qv
