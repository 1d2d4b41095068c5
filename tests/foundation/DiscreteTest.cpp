/*
 * These tests cover finding a name in an array of strings and turning a name into an enumeration
 * value. The two are linked by position: the index of a name in the array is the ordinal of its
 * enumerator. An unknown name gives -1, false or an exception, depending on which lookup is asked.
 */
#include "ZuDiscrete.h"

#include <array>
#include <gtest/gtest.h>

using namespace qv;

namespace {
enum class TScheduleKind : std::uint8_t { Scheduled, SemiScheduled, NonScheduled };
// Keep this in the order of TScheduleKind: "Non-Scheduled" at index 2 is what makes FromName
// return the third enumerator.
const std::array<QString, 3> KindNames = {"Scheduled", "Semi-Scheduled", "Non-Scheduled"};
} // namespace

TEST(Discrete, IndexOfComparesAsciiLettersWithoutCase)
{
    const std::array<QString, 2> names = {"Scheduled", "Semi-Scheduled"};
    EXPECT_EQ(TArrayUtils::IndexOf(names, u"scheduled"), 0);
    EXPECT_EQ(TArrayUtils::IndexOf(names, u"SEMI-SCHEDULED"), 1);
    EXPECT_EQ(TArrayUtils::IndexOf(names, u"x"), -1);
    EXPECT_EQ(TArrayUtils::IndexOf({}, u"x"), -1);
    EXPECT_EQ(TArrayUtils::IndexOf(names, u""), -1);

    const std::array<QString, 4> withRepeats = {"", "a", "B", "b"};
    // "B" at index 2 and "b" at index 3 both match, and the lower index wins.
    EXPECT_EQ(TArrayUtils::IndexOf(withRepeats, u"b"), 2);
    EXPECT_EQ(TArrayUtils::IndexOf(withRepeats, u""), 0);

    const std::array<QString, 1> accented = {QStringView(u"\u00c9T\u00c9").toString()};
    // Only the middle T could fold here; U+00C9 and U+00E9 count as different characters.
    EXPECT_EQ(TArrayUtils::IndexOf(accented, u"\u00e9t\u00e9"), -1);
    EXPECT_EQ(TArrayUtils::IndexOf(accented, u"\u00c9t\u00c9"), 0);
}

TEST(Discrete, EnumerationLookupRaisesItemDoesNotExist)
{
    EXPECT_EQ(TEnumeration::FromName<TScheduleKind>(KindNames, u"non-scheduled", "Invalid schedule type: "),
              TScheduleKind::NonScheduled);
    TScheduleKind kind = TScheduleKind::Scheduled;
    EXPECT_FALSE(TEnumeration::TryFromName(KindNames, u"Bogus", kind));
    // A failed lookup leaves the caller's variable as it was.
    EXPECT_EQ(kind, TScheduleKind::Scheduled);
    try {
        TEnumeration::FromName<TScheduleKind>(KindNames, u"Bogus", "Invalid schedule type: ");
        FAIL() << "nothing raised";
    } catch (const EUnexpectedException& e) {
        EXPECT_NE(dynamic_cast<const EItemDoesNotExist*>(&e), nullptr);
        EXPECT_EQ(e.Message(), "Invalid schedule type: Bogus");
    }
}
