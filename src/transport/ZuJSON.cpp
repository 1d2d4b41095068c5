#include "ZuJSON.h"

#include "Format.h"

namespace qv {

EJSONValueNotFound::EJSONValueNotFound(const QString& name)
    : EApplicationException(QStringLiteral("Value '%1' not found").arg(name))
{
}

namespace ZuJSON {

QJsonValue Required(const QJsonObject& object, const QString& name)
{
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

} // namespace ZuJSON

} // namespace qv
