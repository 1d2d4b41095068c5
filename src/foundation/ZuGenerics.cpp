/*
 * Turns the place where a compared element was found into text, either as the enumerator's own
 * name or as wording that holds a list's name. The wording falls back on the enumerator name for
 * its error text.
 */
#include "ZuGenerics.h"

#include "ZuExceptions.h"

namespace qv {

QString DiffElementResultName(TDiffElementResult value)
{
    switch (value) {
    case TDiffElementResult::derInBoth: return QStringLiteral("derInBoth");
    case TDiffElementResult::derInFirst: return QStringLiteral("derInFirst");
    case TDiffElementResult::derInSecond: return QStringLiteral("derInSecond");
    }
    // Reached only by a value cast from outside the enumeration: 7 gives "7".
    return QString::number(static_cast<int>(value));
}

QString ZuGenerics::DiffElementResultToStr(TDiffElementResult result, const QString& firstName,
                                           const QString& secondName)
{
    switch (result) {
    case TDiffElementResult::derInBoth: return QStringLiteral("in both");
    case TDiffElementResult::derInFirst: return QStringLiteral("in %1 only").arg(firstName);
    case TDiffElementResult::derInSecond: return QStringLiteral("in %1 only").arg(secondName);
    }
    throw EUnexpectedException(QStringLiteral("Unhandled diff element result: ") + DiffElementResultName(result));
}

} // namespace qv
