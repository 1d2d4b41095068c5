#pragma once
// A year at five minutes, as the chart benchmarks draw it: the points' count, the time
// of each from the first interval of 2025, and a price-like value with daily swings and
// a spike now and then.
#include "DateTimeCore.h"

#include <cmath>

namespace qv::bench {

inline constexpr int YearPoints = 105120;

inline double YearX(int i)
{
    static const TDateTime start = EncodeDateTime(2025, 1, 1, 0, 5, 0, 0);
    return start + i / 288.0;
}

inline double YearY(int series, int i)
{
    return 80 + 40 * std::sin(i / (300.0 + 50 * series)) + (i % 997 == 0 ? 200 : 0);
}

} // namespace qv::bench
