/*
 * Checks a list of text lines in three roles: as delimited text with quoting, as name=value lines,
 * and as a plain indexed list. Delimited text is tested both ways, writing and reading, first by
 * tables and then by random lists that must come back unchanged. Two settings steer much of this:
 * the strict delimiter flag decides whether blanks separate items, and case sensitivity decides
 * how names and lines are matched.
 */
#include "StringList.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <random>

using namespace qv;

namespace {

TStringList ListOf(const QStringList& items, bool strict = false)
{
    TStringList list(items);
    list.SetStrictDelimiter(strict);
    return list;
}

QStringList FromCommaText(const QString& text, bool strict = false)
{
    TStringList list;
    // Set before the text, because the text is split as it is assigned and the flag decides where.
    list.SetStrictDelimiter(strict);
    list.SetCommaText(text);
    return list.Lines();
}

} // namespace

TEST(StringList, CommaTextQuotesWhatWouldNotReadBack)
{
    struct Case {
        QStringList items;
        bool strict;
        QString text;
    };
    // Quotes appear just where reading back would go wrong. A lone empty item is written as two
    // quotes, since empty text already means an empty list, whereas two empty items need only the
    // comma between them.
    const Case cases[] = {
        {{}, false, ""},
        {{""}, false, "\"\""},
        {{""}, true, "\"\""},
        {{"a"}, false, "a"},
        {{"QLD1", "NSW1"}, false, "QLD1,NSW1"},
        {{"a b"}, false, "\"a b\""},
        {{"a,b"}, false, "\"a,b\""},
        {{"a\"b"}, false, "\"a\"\"b\""},
        {{"a\tb"}, false, "\"a\tb\""},
        {{" a"}, false, "\" a\""},
        {{"", "a"}, false, ",a"},
        {{"a", ""}, false, "a,"},
        {{"", ""}, false, ","},
        {{"a;b", "x=y"}, false, "a;b,x=y"},
        // Strict: blanks are ordinary characters; the delimiter and the quote are not.
        {{"a b", " c "}, true, "a b, c "},
        {{"a,b"}, true, "\"a,b\""},
        {{"a\"b"}, true, "\"a\"\"b\""},
        {{"\"x\""}, true, "\"\"\"x\"\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.join('|').toStdString());
        EXPECT_EQ(ListOf(c.items, c.strict).CommaText(), c.text);
    }
}

TEST(StringList, CommaTextSplitsAsTheOriginalDoes)
{
    struct Case {
        QString text;
        bool strict;
        QStringList items;
    };
    // Without strict mode a run of blanks separates like a comma, and blanks before a comma add
    // nothing. A closing quote ends its item, so "a"b gives a and b. Inside quotes a doubled quote
    // stands for one and a comma is plain text; a quote in the middle of an unquoted item has no
    // effect.
    const Case cases[] = {
        {"", false, {}},
        {"   ", false, {}},
        {"a,b", false, {"a", "b"}},
        {"QLD1, NSW1", false, {"QLD1", "NSW1"}},
        {"QLD1 NSW1", false, {"QLD1", "NSW1"}},
        {"  a  ,  b  ", false, {"a", "b"}},
        {"a\tb\r\nc", false, {"a", "b", "c"}},
        {"a,,b", false, {"a", "", "b"}},
        {",a", false, {"", "a"}},
        {"a,", false, {"a", ""}},
        // A delimiter followed only by blanks adds no empty item.
        {"a, ", false, {"a"}},
        {",", false, {"", ""}},
        {"\"a,b\",c", false, {"a,b", "c"}},
        {"\"a b\" c", false, {"a b", "c"}},
        {"\"a\"\"b\"", false, {"a\"b"}},
        {"\"\"", false, {""}},
        {"\"\",\"\"", false, {"", ""}},
        {"a\"b", false, {"a\"b"}},
        {"\"a\"b,c", false, {"a", "b", "c"}},
        {"\"open, to the end", false, {"open, to the end"}},
        {"\"ends in a doubled quote\"\"", false, {"ends in a doubled quote\""}},
        // Strict: only the delimiter separates; quotes still group.
        {"", true, {}},
        {" ", true, {" "}},
        {"a b,c", true, {"a b", "c"}},
        {" a , b ", true, {" a ", " b "}},
        {"a,", true, {"a", ""}},
        {"a,,", true, {"a", "", ""}},
        {"\"x,y\",z", true, {"x,y", "z"}},
        {"\"x\" ,z", true, {"x", " ", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text + (c.strict ? " (strict)" : "")).toStdString());
        EXPECT_EQ(FromCommaText(c.text, c.strict), c.items);
    }
}

TEST(StringList, CommaTextReadsBackEveryList)
{
    const QString alphabet = u"a ,\"\té="_qs;
    // The fixed seed makes the same lists on each run, so a failure can be repeated. The alphabet
    // is small so that the blank, delimiter and quote rules are hit often, and lengths from 0 to 3
    // bring in empty items.
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; ++round) {
        QStringList items;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            QString item;
            const int length = static_cast<int>(random() % 4);
            for (int k = 0; k < length; ++k)
                item.append(alphabet[static_cast<qsizetype>(random() % alphabet.size())]);
            items.append(item);
        }
        for (bool strict : {false, true}) {
            const QString text = ListOf(items, strict).CommaText();
            ASSERT_EQ(FromCommaText(text, strict), items)
                << "text: " << text.toStdString() << (strict ? " (strict)" : "");
        }
    }
}

TEST(StringList, DelimitedTextUsesTheListsDelimiterAndQuote)
{
    // A query string: "&" alone separates, so blanks stay in the items.
    TStringList query;
    query.SetDelimiter(u'&');
    query.SetStrictDelimiter(true);
    query.Add("select=a");
    query.Add("where=x y");
    query.Add("q=1&2");
    query.Add("n=\"q\"");
    // Only the third and fourth items are quoted: one contains the delimiter, the other the quote
    // character, which is doubled.
    EXPECT_EQ(query.DelimitedText(), "select=a&where=x y&\"q=1&2\"&\"n=\"\"q\"\"\"");
    // Comma text is independent of the list's own delimiter and quote.
    EXPECT_EQ(query.CommaText(), "select=a,where=x y,q=1&2,\"n=\"\"q\"\"\"");

    TStringList hidden;
    hidden.SetDelimiter(u'|');
    hidden.SetStrictDelimiter(true);
    hidden.SetDelimitedText(u"Price, NSW|Demand||'quoted'"_qs);
    EXPECT_EQ(hidden.Lines(), QStringList({"Price, NSW", "Demand", "", "'quoted'"}));

    TStringList single;
    single.SetQuoteChar(u'\'');
    single.SetDelimitedText(u"'a b','it''s' \"x\""_qs);
    EXPECT_EQ(single.Lines(), QStringList({"a b", "it's", "\"x\""}));
    // The apostrophe is the quote now, so it's has to be quoted and its apostrophe doubled, while
    // "x" goes out as plain text.
    EXPECT_EQ(single.DelimitedText(), "'a b','it''s',\"x\"");

    // Without a quote character nothing is grouped or quoted.
    TStringList raw;
    raw.SetQuoteChar(QChar(0));
    raw.SetDelimitedText(u"\"a,b\""_qs);
    EXPECT_EQ(raw.Lines(), QStringList({"\"a", "b\""}));
    EXPECT_EQ(raw.DelimitedText(), "\"a,b\"");
}

TEST(StringList, NameValueLines)
{
    TStringList list({"AutoStart=True", "no separator", "=nameless", "Path=C:\\a=b", "autostart=second", "Empty="});

    EXPECT_EQ(list.IndexOfName(u"AUTOSTART"), 0);
    EXPECT_EQ(list.Values(u"autostart"), "True"); // the first line of a name wins
    EXPECT_EQ(list.Values(u"Path"), "C:\\a=b");   // only the first "=" separates
    EXPECT_EQ(list.Names(3), "Path");
    EXPECT_EQ(list.ValueFromIndex(3), "C:\\a=b");
    EXPECT_EQ(list.IndexOfName(u"no separator"), -1);
    EXPECT_EQ(list.Names(1), "");
    EXPECT_EQ(list.ValueFromIndex(1), "");
    // A line that starts with the separator has an empty name and can be found by it. A line
    // without a separator has no name to find, though Names gives an empty string for it too.
    EXPECT_EQ(list.IndexOfName(u""), 2);
    EXPECT_EQ(list.Values(u"missing"), "");
    // Values gives an empty string both for a missing name and for an empty value; IndexOfName
    // tells them apart.
    EXPECT_EQ(list.IndexOfName(u"Empty"), 5);
    EXPECT_EQ(list.Values(u"Empty"), "");

    // A write keeps the line's place and spells the name as the caller does.
    list.SetValues("AUTOSTART", "False");
    EXPECT_EQ(list[0], "AUTOSTART=False");
    list.SetValues("New", "1");
    EXPECT_EQ(list[list.Count() - 1], "New=1");
    // An empty value deletes the first line of the name; the next one then shows.
    list.SetValues("autoStart", "");
    EXPECT_EQ(list[0], "no separator");
    EXPECT_EQ(list.Values(u"AutoStart"), "second");
    const int count = list.Count();
    list.SetValues("missing", "");
    EXPECT_EQ(list.Count(), count);

    TStringList colon({"a:1"});
    colon.SetNameValueSeparator(u':');
    EXPECT_EQ(colon.Values(u"A"), "1");
}

TEST(StringList, CaseSensitivity)
{
    TStringList list({"Alpha", "beta=1", "ÉTÉ=2"});
    EXPECT_EQ(list.IndexOf(u"ALPHA"), 0);
    EXPECT_EQ(list.IndexOf(u"alph"), -1);
    EXPECT_EQ(list.Values(u"BETA"), "1");
    // Matching without case goes beyond the ASCII letters.
    EXPECT_EQ(list.Values(u"été"), "2");

    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf(u"ALPHA"), -1);
    EXPECT_EQ(list.IndexOf(u"Alpha"), 0);
    EXPECT_EQ(list.Values(u"BETA"), "");
    EXPECT_EQ(list.Values(u"beta"), "1");
}

TEST(StringList, EditingAndText)
{
    TStringList list;
    EXPECT_EQ(list.Text(), "");
    EXPECT_EQ(list.Add("b"), 0);
    list.Insert(0, "a");
    // An index equal to the count is allowed and appends.
    list.Insert(2, "c");
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\n");
    list.Delete(1);
    list.SetStrings(1, "z");
    EXPECT_EQ(list.Lines(), QStringList({"a", "z"}));
    list.SetText(u"x\ny\r\n"_qs);
    EXPECT_EQ(list.Lines(), QStringList({"x", "y"}));

    EXPECT_THROW(list.Strings(2), EArgumentException);
    EXPECT_THROW(list.Delete(-1), EArgumentException);
    // The list has two lines here, so 2 is the highest index that Insert takes.
    EXPECT_THROW(list.Insert(3, "late"), EArgumentException);
    try {
        list.SetStrings(7, "x");
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (7)");
    }
    // The failed calls must leave the list as it was.
    EXPECT_EQ(list.Lines(), QStringList({"x", "y"}));
}
