// The range differ: runs of two sorted lists, joined or one per element, and their
// lines.

#include "ZuDiffRanges.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using TResult = TDiffElementResult;

// "A-B:f" style: each run as start-end and its result letter.
QString DiffRuns(const TDiffRanges<QString>& diff)
{
    QStringList out;
    for (const auto& run : diff) {
        // Whatever is neither in both lists nor in the first alone gets the letter s.
        const char* kind = run.RangeResult == TResult::derInBoth ? "b" : run.RangeResult == TResult::derInFirst ? "f" : "s";
        out << (run.IsSingle() ? run.RangeStart : run.RangeStart + u'-' + run.RangeEnd) + u':' + QLatin1String(kind);
    }
    return out.join(u' ');
}

// Splits at spaces and drops empty parts, so an empty text gives an empty list and not a list
// holding one empty string.
QStringList Words(const char* text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

TEST(DiffRanges, RunsOfTwoSortedLists)
{
    struct Case
    {
        const char* First;
        const char* Second;
        bool ListAll;
        const char* Runs;
        // The expected return value of Diff. In these cases it is true when there are no runs or
        // just one in-both run, so with ListAll the equal lists "A B" give two runs and false.
        bool Same;
    };
    // Neighbours in the merged order join while their result stays the same: "A B E F" against "C
    // D E" gives A-B, C-D, E and F, since the result changes between each of these.
    const Case cases[] = {
        {"A B C", "A C D", false, "A:b B:f C:b D:s", false},
        {"A B", "A B", false, "A-B:b", true},
        {"", "", false, "", true},
        {"", "", true, "", true},
        {"A B", "B C", true, "A:f B:b C:s", false},
        {"A B", "A B", true, "A:b B:b", false},
        {"A", "A", true, "A:b", true},
        {"A B C", "", false, "A-C:f", false},
        {"", "X Y", false, "X-Y:s", false},
        {"A B E F", "C D E", false, "A-B:f C-D:s E:b F:f", false},
        {"a", "B", false, "B:s a:f", false}, // ordinal: capitals first
    };
    for (const Case& c : cases) {
        // A new object for each case, with the listing mode set before Diff builds the runs.
        TDiffRanges<QString> diff;
        diff.SetListAllElementDifferences(c.ListAll);
        const bool same = diff.Diff(Words(c.First), Words(c.Second));
        EXPECT_EQ(DiffRuns(diff).toStdString(), c.Runs) << c.First << " / " << c.Second;
        EXPECT_EQ(same, c.Same) << c.First << " / " << c.Second;
    }
}

TEST(DiffRanges, DiffReplacesEarlierRuns)
{
    TDiffRanges<int> diff;
    // Leaves two runs, 1-2 and 3, which the next Diff has to discard.
    diff.Diff(std::vector<int>{1, 2}, std::vector<int>{3});
    EXPECT_TRUE(diff.Diff(std::vector<int>{5}, std::vector<int>{5}));
    ASSERT_EQ(diff.size(), 1u);
    EXPECT_EQ(diff[0].RangeStart, 5);
}

TEST(DiffRanges, FormattedResults)
{
    TDiffRanges<QString> diff;
    diff.Diff(Words("A B C"), Words("A C D"));
    const auto quoted = [](const QString& s) { return u'<' + s + u'>'; };

    // The limit counts runs: two of the four are written, then a line of dots stands for the rest.
    EXPECT_EQ(diff.FormattedResults(quoted, 2, QStringLiteral("Server"), QStringLiteral("Local")),
              QStringLiteral("<A>: in both\r\n<B>: in Server only\r\n..."));
    const QString all = QStringLiteral("<A>: in both\r\n<B>: in Server only\r\n<C>: in both\r\n<D>: in Local only");
    // A limit of 0 means no limit.
    EXPECT_EQ(diff.FormattedResults(quoted, 0, QStringLiteral("Server"), QStringLiteral("Local")), all);
    // A limit equal to the number of runs cuts nothing off, so no dots follow.
    EXPECT_EQ(diff.FormattedResults(quoted, 4, QStringLiteral("Server"), QStringLiteral("Local")), all);
    EXPECT_EQ(diff.FormattedResults(quoted, 9, QStringLiteral("Server"), QStringLiteral("Local")), all);

    diff.Diff(Words("A B"), Words("A B"));
    // A joined run is written with both its ends, each passed through the formatter.
    EXPECT_EQ(diff.FormattedResults(quoted, 0, QString(), QString()), QStringLiteral("<A> to <B>: in both"));
    diff.Diff(QStringList(), QStringList());
    // No runs give an empty text, without dots or a line break.
    EXPECT_EQ(diff.FormattedResults(quoted, 1, QString(), QString()), QString());
}

} // namespace
} // namespace qv::test
