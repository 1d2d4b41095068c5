// The main window's checks of the feed's values (a reception level, a data-delta
// event's argument), which come from outside. Input: a JSON array; each element is
// checked as both kinds of value.
#include "Exception.h"
#include "FuzzCheck.h"
#include "PriceBar.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    QJsonArray values = doc.isArray() ? doc.array() : QJsonArray{};
    values.append(QJsonValue());
    for (const QJsonValue& value : std::as_const(values)) {
        try {
            const int level = PriceBarFeed::WholeLevel(value);
            fuzz::Check(value.isDouble() && value.toDouble() == level, "a level read is the whole number sent");
        } catch (const EConvertError&) {
            fuzz::Check(!value.isDouble() || value.toDouble() != std::floor(value.toDouble()) ||
                            std::abs(value.toDouble()) > 1e9,
                        "only a value that is no whole number is refused");
        }
        try {
            PriceBarFeed::CheckDataDeltaValue(value);
            fuzz::Check(value.isObject() || value.isNull() || value.isUndefined(), "only an object or none is taken");
        } catch (const EConvertError&) {
            fuzz::Check(!value.isObject(), "an object is never refused");
        }
    }
    return 0;
}
