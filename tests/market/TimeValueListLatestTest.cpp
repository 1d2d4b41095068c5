// Matching by time-ending stays the same when values arrive out of order, when one
// lands within the tolerance of the latest, and after clears.
#include "TimeseriesData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

TEST(TimeValueListLatest, MatchesAsBeforeWhateverTheOrder)
{
    constexpr TDateTime T = 45000.5, M5 = 5.0 / 1440, Tol = TTimeValueList::MatchTolerance;
    TTimeValueList list;
    EXPECT_EQ(list.Find(T), nullptr);
    list.Add(T + 2 * M5, 3, false);
    list.Add(T, 1, false);       // earlier than the latest
    list.Add(T + M5, 2, false);
    list.Add(T + 2 * M5 + Tol / 2, 30, true); // within the tolerance of the latest: overwrites
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Value(T + 2 * M5), 30);
    EXPECT_EQ(list.Value(T), 1);
    EXPECT_EQ(list.Value(T + M5 - Tol / 2), 2);
    EXPECT_TRUE(std::isnan(list.Value(T + 2 * M5 + 1.5 * Tol)));
    list.Add(T + 3 * M5, 4, true);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Value(T + 3 * M5), 4);

    list.ClearBeforeDate(T + 3 * M5);
    EXPECT_EQ(list.Count(), 0);
    list.Add(T, 7, true);
    EXPECT_EQ(list.Value(T), 7);
    list.Clear();
    EXPECT_EQ(list.Find(T), nullptr);
    list.Add(T - M5, 5, true);
    EXPECT_EQ(list.Value(T - M5), 5);
}

} // namespace
} // namespace qv
