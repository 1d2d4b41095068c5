/*
 * Turns the members of a JSON reply into C++ values. Required and RequiredString raise when a
 * member cannot be had, while Text, Number and Integer answer nullopt and leave the decision to
 * the caller. ReadInto walks an object, looks up the tagged field for each member and sends the
 * value through Converted, which picks a reader by the field's type and gives an invalid QVariant
 * when nothing fits.
 */
#include "ZuJSON.h"

#include "Format.h"
#include "ZuDateUtils.h"

#include <cmath>

namespace qv {

EJSONValueNotFound::EJSONValueNotFound(const QString& name)
    : EApplicationException(QStringLiteral("Value '%1' not found").arg(name))
{
}

namespace ZuJSON {

QJsonValue Required(const QJsonObject& object, const QString& name)
{
    // Qt gives Undefined for an absent name. False, 0 and an empty string are values and pass.
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        throw EJSONValueNotFound(name);
    return value;
}

std::optional<QString> Text(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return FloatToStr(value.toDouble(), TFormatSettings::Machine());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

QString RequiredString(const QJsonObject& object, const QString& name)
{
    if (std::optional<QString> text = Text(Required(object, name)))
        return *text;
    throw EJSONValueNotFound(name);
}

std::optional<double> Number(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        double number = 0;
        if (TryStrToFloat(value.toString(), number, TFormatSettings::Machine()))
            return number;
    }
    return std::nullopt;
}

std::optional<std::int32_t> Integer(const QJsonValue& value)
{
    // A string must be written as an integer: "12" reads as 12 but "12.0" does not, although the
    // JSON number 12.0 passes the test below.
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok);
        return ok ? std::optional<std::int32_t>(number) : std::nullopt;
    }
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, because casting a double outside the int range is
    // undefined. 2.5 fails the floor test, 2147483648 the range.
    if (number != std::floor(number) || number < -2147483648.0 || number > 2147483647.0)
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}

namespace {

// "yyyy-mm-dd", "yyyy-mm-ddThh:nn:ss" or with milliseconds, by position.
std::optional<double> DateTimeOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString();
    try {
        if (text.size() == 10)
            return ZuDateUtils::ISODateToIntDate(text);
        // Without milliseconds the first 19 characters are kept and ".000" is added, so
        // ISOToDateTime gets the long form.
        if (text.size() == 19 || text.size() == 20)
            text = text.left(19) + QStringLiteral(".000");
        return ZuDateUtils::ISOToDateTime(text);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

QVariant Converted(const TRttiType* type, const QJsonValue& value, TDateReader dateReader)
{
    using namespace RttiTypes;
    // An empty optional becomes an invalid QVariant, which ReadInto takes as not converted.
    auto wrap = [](const auto& optional) { return optional ? QVariant::fromValue(*optional) : QVariant(); };
    if (type == Integer::Info())
        return wrap(ZuJSON::Integer(value));
    if (type == Int64::Info()) {
        const std::optional<double> number = Number(value);
        // A double holds every whole number exactly up to 2^53, about 9.007e15; the bound lies
        // just below, so the cast loses nothing.
        if (!number || *number != std::floor(*number) || std::fabs(*number) > 9.0e15)
            return {};
        return QVariant::fromValue(static_cast<std::int64_t>(*number));
    }
    if (type == Single::Info()) {
        const std::optional<double> number = Number(value);
        return number ? QVariant::fromValue(static_cast<float>(*number)) : QVariant();
    }
    if (type == Double::Info())
        return wrap(Number(value));
    if (type == DateTime::Info() || type == Date::Info() || type == Time::Info())
        return wrap(dateReader ? dateReader(value) : DateTimeOf(value));
    if (type == String::Info())
        return wrap(Text(value));
    if (type == Boolean::Info())
        return value.isBool() ? QVariant::fromValue(value.toBool()) : QVariant();
    return {};
}

} // namespace

int ReadInto(const QJsonObject& object, TRttiObject& record, TDateReader DateReader)
{
    const TRttiClass& info = record.ClassInfo();
    int filled = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A null leaves the field with the value it had before the call.
        if (it.value().isNull() || it.value().isUndefined())
            continue;
        const TRttiMember* member = info.FindColumn(it.key());
        if (!member || !member->Writer)
            continue;
        const QVariant value = Converted(member->Type, it.value(), DateReader);
        if (value.isValid() && member->Writer(record, value))
            ++filled;
    }
    return filled;
}

} // namespace ZuJSON

} // namespace qv
