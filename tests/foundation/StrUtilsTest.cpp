/*
 * Checks text helpers: comparing without regard to ASCII case, cutting at separators, changing
 * capitals, regex replacement, comma-separated lists and the wording of a diff result. The tests
 * share no state, so their order does not matter. Larger sets of inputs sit in tables, where a
 * loop compares the result for a row with the expected value beside it. Bad input is covered too,
 * by checks on the exception it raises.
 */
#include "ZuGenerics.h"
#include "ZuExceptions.h"
#include "ZuStrUtils.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace qv;

TEST(StrUtils, CompareTextSignIgnoresAsciiCaseOnly)
{
    EXPECT_EQ(ZuStrUtils::CompareTextSign(u"qld1", u"QLD1"), 0);
    EXPECT_EQ(ZuStrUtils::CompareTextSign(u"abc", u"ABD"), -1);
    EXPECT_EQ(ZuStrUtils::CompareTextSign(u"b", u"A"), 1);
    EXPECT_EQ(ZuStrUtils::CompareTextSign(u"ab", u"abc"), -1);
    EXPECT_EQ(ZuStrUtils::CompareTextSign(u"", u""), 0);
    // Letters are compared upper-cased, so "_" (0x5F) sorts after every letter.
    EXPECT_EQ(ZuStrUtils::CompareTextSign(u"a", u"_"), -1);
    // Outside A-Z case counts: E-acute and its capital differ.
    EXPECT_NE(ZuStrUtils::CompareTextSign(u"\u00e9", u"\u00c9"), 0);
}

// The flag picks what comes back when no usable separator is found: true returns the source
// itself, false an empty string. A separator at index 0 counts as not found, so "-QLD1" with true
// comes back whole, dash included.
TEST(StrUtils, LeftOfTreatsASeparatorAtTheStartAsMissing)
{
    EXPECT_EQ(TStrUtils::LeftOf("QLD1-NSW1", u"-", false), "QLD1");
    EXPECT_EQ(TStrUtils::LeftOf("-QLD1", u"-", true), "-QLD1");
    EXPECT_EQ(TStrUtils::LeftOf("-QLD1", u"-", false), "");
    EXPECT_EQ(TStrUtils::LeftOf("QLD1", u"-", true), "QLD1");
    EXPECT_EQ(TStrUtils::LeftOf("QLD1", u"-", false), "");
    EXPECT_EQ(TStrUtils::LeftOf("a::b::c", u"::", false), "a");
    EXPECT_EQ(TStrUtils::LeftOf("abc", u"", false), "");
}

TEST(StrUtils, RightOfCutsAtTheFirstSeparator)
{
    EXPECT_EQ(TStrUtils::RightOf("a=b=c", u"=", false), "b=c");
    EXPECT_EQ(TStrUtils::RightOf("abc", u"=", true), "abc");
    EXPECT_EQ(TStrUtils::RightOf("abc", u"=", false), "");
    EXPECT_EQ(TStrUtils::RightOf("=abc", u"=", false), "abc");
    // The separator is found, at index 3, so the flag plays no part and the empty text after it is
    // the answer. Unlike LeftOf, RightOf also accepts a separator at index 0.
    EXPECT_EQ(TStrUtils::RightOf("abc=", u"=", true), "");
    EXPECT_EQ(TStrUtils::RightOf("a::b", u"::", false), "b");
}

TEST(StrUtils, Extract)
{
    // The left separator fixes the start; mostLeft then chooses between the first and the last
    // right separator. In "(a)(b)" the text starts at index 1, so true stops at index 2 and gives
    // "a", while false stops at index 5 and gives "a)(b".
    struct Case { const char* source; const char16_t* left; const char16_t* right; bool mostLeft; const char* expected; };
    const Case cases[] = {
        {"x,y,z", u",", u"", true, "y,z"},
        {"(a)(b)", u"(", u")", true, "a"},
        {"(a)(b)", u"(", u")", false, "a)(b"},
        {"abc", u"(", u")", true, ""},        // no left separator
        {"(abc", u"(", u")", true, "abc"},    // no right separator: to the end
        {"x)(a", u"(", u")", false, ""},      // the last ")" lies before the start
        {"x)(a", u"(", u")", true, "a"},      // the first ")" after the start: none
        {"()", u"(", u")", true, ""},
        {"<<a>>", u"<<", u">>", true, "<a"},  // starts one character into the separator
    };
    for (const Case& c : cases)
        EXPECT_EQ(TStrUtils::Extract(c.source, c.left, c.right, c.mostLeft), c.expected)
            << c.source << " mostLeft=" << c.mostLeft;
}

TEST(StrUtils, CapitaliseKeepsWhatComesBeforeTheFirstLetter)
{
    EXPECT_EQ(TStrUtils::Capitalise("  hELLO"), "  Hello");
    EXPECT_EQ(TStrUtils::Capitalise("12 - 34"), "12 - 34");
    EXPECT_EQ(TStrUtils::Capitalise(""), "");
    // The digit is passed over, so "s" is the first letter and is raised; the letters after it are
    // lowered, even at the start of the next word.
    EXPECT_EQ(TStrUtils::Capitalise("1st PLACE"), "1St place");
    EXPECT_EQ(TStrUtils::Capitalise(QStringView(u"\u00e9T\u00c9").toString()), QStringView(u"\u00c9t\u00e9").toString());
}

TEST(StrUtils, SeparateCapitalisedWords)
{
    EXPECT_EQ(TStrUtils::SeparateCapitalisedWords("LiveDataAvailable"), "Live Data Available");
    // No capital here follows a small letter, which is where the other rows gain their space, so
    // the run of capitals stays joined to the word.
    EXPECT_EQ(TStrUtils::SeparateCapitalisedWords("DUIDList"), "DUIDList");
    EXPECT_EQ(TStrUtils::SeparateCapitalisedWords("newDay"), "new Day");
    EXPECT_EQ(TStrUtils::SeparateCapitalisedWords(""), "");
}

TEST(StrUtils, ReplaceCallsTheEvaluatorPerMatch)
{
    const auto upper = [](const QRegularExpressionMatch& m) { return m.captured(0).toUpper(); };
    EXPECT_EQ(TStrUtils::Replace("qld1 and nsw1", "[a-z]+1", upper), "QLD1 and NSW1");
    EXPECT_EQ(TStrUtils::Replace("QLD1 qld1", "qld", [](const QRegularExpressionMatch&) { return QString("x"); },
                                 QRegularExpression::CaseInsensitiveOption),
              "x1 x1");
    EXPECT_EQ(TStrUtils::Replace("abc", "z", upper), "abc");
    // The unclosed group makes the pattern invalid, which must raise and not pass for a text
    // without matches.
    EXPECT_THROW(TStrUtils::Replace("abc", "(", upper), EArgumentException);
}

// Unquoted blanks and line ends separate items just as commas do, but blanks next to a comma add
// no item: "a ,b" gives two, "a, ,b" three. A closing quote ends its item, so "ab" in quotes
// followed by cd gives two.
TEST(SimpleCSV, CSVToListFollowsTheCommaTextRules)
{
    struct Case { QString csv; QStringList expected; };
    const Case cases[] = {
        {"QLD1, NSW1", {"QLD1", "NSW1"}},
        {"QLD1 NSW1", {"QLD1", "NSW1"}},
        {"QLD1,NSW1", {"QLD1", "NSW1"}},
        {"  QLD1", {"QLD1"}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"a \"\"quoted\"\" b\"", {"a \"quoted\" b"}},
        {"\"unterminated, rest", {"unterminated, rest"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"\"\",x", {"", "x"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"a, ,b", {"a", "", "b"}},
        {"a ,b", {"a", "b"}},
        {"a\t\r\nb", {"a", "b"}},
        {"", {}},
        {"   ", {}},
        {",", {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSimpleCSV::CSVToList(c.csv), c.expected) << c.csv.toStdString();
}

// A comma goes in only once the joined text is no longer empty, so leading empty items vanish: "",
// "a", "", "b" grows as "", "a", "a,", "a,,b". Without quotes the way back is lossy: CSVToList
// would read "a b,c,d" as four items.
TEST(SimpleCSV, ListAndArrayJoinWithoutQuoting)
{
    struct Case { QStringList items; QString expected; };
    const Case cases[] = {
        {{"", "a", "", "b"}, "a,,b"},
        {{"a", ""}, "a,"},
        {{"", ""}, ""},
        {{"a b", "c,d"}, "a b,c,d"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TSimpleCSV::ListToCSV(c.items), c.expected);
        EXPECT_EQ(TSimpleCSV::ArrayToCSV(std::span<const QString>(c.items.constData(), c.items.size())),
                  c.expected);
    }
}

TEST(SimpleCSV, ValueInCSVMatchesWholeItemsExactly)
{
    EXPECT_TRUE(TSimpleCSV::ValueInCSV("QLD1,NSW1", "NSW1"));
    EXPECT_TRUE(TSimpleCSV::ValueInCSV("QLD1,NSW1", "QLD1"));
    // The blank after the comma belongs to the item here, whereas CSVToList would drop it.
    EXPECT_FALSE(TSimpleCSV::ValueInCSV("QLD1, NSW1", "NSW1"));
    EXPECT_FALSE(TSimpleCSV::ValueInCSV("QLD1,NSW1", "nsw1"));
    EXPECT_FALSE(TSimpleCSV::ValueInCSV("QLD1,NSW1", "NSW"));
    EXPECT_TRUE(TSimpleCSV::ValueInCSV("a,,b", ""));
}

TEST(Generics, DiffElementResultToStr)
{
    using ZuGenerics::DiffElementResultToStr;
    EXPECT_EQ(DiffElementResultToStr(TDiffElementResult::derInBoth, "Server", "Local"), "in both");
    EXPECT_EQ(DiffElementResultToStr(TDiffElementResult::derInFirst, "Server", "Local"), "in Server only");
    EXPECT_EQ(DiffElementResultToStr(TDiffElementResult::derInSecond, "Server", "Local"), "in Local only");
    try {
        // The cast yields a value with no named case. The try block is used because the message,
        // which must carry the number, is checked as well as the type.
        DiffElementResultToStr(static_cast<TDiffElementResult>(7), "Server", "Local");
        FAIL() << "nothing raised";
    } catch (const EUnexpectedException& e) {
        EXPECT_EQ(e.Message(), "Unhandled diff element result: 7");
    }
}
