#pragma once
// Small readers over Qt's JSON values for the replies of the product's servers.

#include "ZuExceptions.h"
#include "ZuRtti.h"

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
// A whole number in the 32-bit range (or a string holding one); nullopt otherwise.
std::optional<std::int32_t> Integer(const QJsonValue& value);

// Fills the record's tagged fields from the object's members: a member goes into the
// field whose column (or else name) equals its name ignoring letter case, converted
// by the field's type (whole numbers, numbers, texts, Booleans, ISO dates and times).
// Null members, members without a field and members that do not convert are left
// out; the rest of the record is still read. Returns the number of fields filled.
// DateReader, when given, reads the date and time fields in place of the ISO forms
// above (nullopt: the member does not convert).
using TDateReader = std::optional<double> (*)(const QJsonValue& value);
int ReadInto(const QJsonObject& object, TRttiObject& record, TDateReader DateReader = nullptr);

} // namespace ZuJSON

} // namespace qv
