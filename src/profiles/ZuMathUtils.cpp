/*
 * Formats and compares doubles with NaN treated as a value of its own.
 */
#include "ZuMathUtils.h"

#include "Format.h"

#include <algorithm>
#include <cmath>

namespace qv::ZuMathUtils {

QString FloatToStrNaN(const QString& format, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (format.isEmpty())
        return FloatToStr(value, FormatSettings());
    return FormatFloat(format, value, FormatSettings());
}

int CompareValueNaN(double a, double b)
{
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    // Has to come first: comparisons with NaN are false, so the code below would return 1
    // whichever side is NaN.
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? -1 : 1);
    const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1E-12, 1E-12);
    if (std::fabs(a - b) <= tolerance)
        return 0;
    return a < b ? -1 : 1;
}

} // namespace qv::ZuMathUtils
