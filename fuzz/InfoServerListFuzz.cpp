// The info server's list reading, the same for its replies and its cache files, and
// the market-data loader's ignore file. The first byte picks the reader, the rest is
// its input. Properties: a text gives a list exactly when it is a JSON array of
// objects, one record per element; a date the reader takes is a finite time; only
// units named whole by a line of the ignore file are ignored.
#include "FileFuzzSupport.h"
#include "InfoServer.h"
#include "MarketData.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

namespace {

// One record per element of an array of objects; nullopt for anything else.
std::optional<qsizetype> Elements(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    for (const QJsonValue& element : document.array())
        if (!element.isObject())
            return std::nullopt;
    return document.array().size();
}

template <class T>
void CheckList(const QString& text)
{
    const auto list = InfoServerJSON::JSONToList<T>(text);
    const std::optional<qsizetype> expected = Elements(text);
    Check(list.has_value() == expected.has_value(), "a list exactly for an array of objects");
    if (list)
        Check(static_cast<qsizetype>(list->size()) == *expected, "one record per element");
}

void CheckIgnoreFile(const QByteArray& bytes)
{
    const QString path = WriteInput(QStringLiteral("IgnoredDUIDs.dat"), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    TMarketData data;
    const QStringList names = {QStringLiteral("A1"), QStringLiteral(" A1"), QStringLiteral("B 2"), QString()};
    for (const QString& name : names)
        data.AddUnit(name);
    TMarketDataLoader loader;
    loader.IgnoreDUIDs(data, path);
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    for (const QString& name : names)
        Check(data.GetUnit(name)->Ignored() == lines.contains(name), "ignored exactly when a line names the unit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 5) {
    case 0: CheckList<TRestDUIDDetailsRecord>(text); break;
    case 1: CheckList<TRestLossFactor>(text); break;
    case 2: CheckList<TRestLastChanged>(text); break;
    case 3: {
        const std::optional<double> value = InfoServerJSON::DateTimeOf(QJsonValue(text));
        Check(!value || std::isfinite(*value), "a date read is a finite time");
        break;
    }
    default: CheckIgnoreFile(bytes); break;
    }
    return 0;
}
