#pragma once
// Where an element of a comparison of two lists was found.

#include <QString>
#include <cstdint>

namespace qv {

enum class TDiffElementResult : std::uint8_t { derInBoth, derInFirst, derInSecond };

QString DiffElementResultName(TDiffElementResult value);

namespace ZuGenerics {
// "in both", or "in <name> only" with the name of the list that holds the element.
// Raises EUnexpectedException for a value outside the enumeration.
QString DiffElementResultToStr(TDiffElementResult result, const QString& firstName, const QString& secondName);
} // namespace ZuGenerics

} // namespace qv
