#pragma once
// NaN-aware helpers for labels and sorting.

#include <QString>

namespace qv::ZuMathUtils {

// "NAN" for NaN; else the value under the float pattern (the general number form for
// an empty one) in the process-wide format settings.
QString FloatToStrNaN(const QString& format, double value);
// -1, 0 or 1. NaN equals NaN and sorts before every number; numbers within
// max(min(|a|, |b|) x 1E-12, 1E-12) of each other are equal.
int CompareValueNaN(double a, double b);

} // namespace qv::ZuMathUtils
