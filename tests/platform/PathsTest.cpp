/*
 * Fixes the results of the path helpers for typical and edge inputs, with a slash as the
 * delimiter: joining, splitting and changing file names, and writing the hidden characters of a
 * name in a readable form.
 */
#include "Exception.h"
#include "Paths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv;

TEST(Paths, CombineJoinsWithOneDelimiterAndARootedPartWins)
{
    struct Case { QString a, b, expected; };
    const Case cases[] = {
        {"/data", "Live", "/data/Live"},
        {"/data/", "Live", "/data/Live"},
        {"/data", "/abs/Live", "/abs/Live"},
        {"", "Live", "Live"},
        {"/data", "", "/data"},
        {"rel", "x/y", "rel/x/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPath::Combine(c.a, c.b), c.expected) << c.a.toStdString() << " + " << c.b.toStdString();
    // The zero character is appended separately because a C string literal would end at it.
    EXPECT_THROW(TPath::Combine("/data", QString("a") + QChar(0)), EArgumentException);
}

TEST(Paths, FileNameParts)
{
    EXPECT_EQ(ExtractFileName("/a/b/Gas.log"), "Gas.log");
    EXPECT_EQ(ExtractFileName("/a/b/"), "");
    EXPECT_EQ(ExtractFilePath("/a/b/Gas.log"), "/a/b/");
    EXPECT_EQ(ExtractFileDir("/a/b/Gas.log"), "/a/b");
    EXPECT_EQ(ExtractFileDir("/Gas.log"), "/");
    // Only the last dot of the last part counts, so the dot in the folder b.c is ignored.
    EXPECT_EQ(ExtractFileExt("/a/b.c/Gas.tar.gz"), ".gz");
    EXPECT_EQ(ExtractFileExt("/a/b.c/Gas"), "");
    EXPECT_EQ(ChangeFileExt("/opt/q/Quorvane", ".log"), "/opt/q/Quorvane.log");
    EXPECT_EQ(ChangeFileExt("/opt/q.d/Gas.exe", ".log"), "/opt/q.d/Gas.log");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    // Both trailing delimiters go, yet the root below keeps its only one.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(Paths, HiddenCharactersOfANameAreWrittenOutForMessages)
{
    const struct
    {
        QString Name;
        const char* Shown;
    } cases[] = {
        {"plain name.qvd", "plain name.qvd"},
        {QString::fromUtf8("Über.qvd"), "Über.qvd"},
        {"line\nbreak", "line<U+000A>break"},
        {"del\x7f", "del<U+007F>"},
        {QString(QChar(0x85)) + "next", "<U+0085>next"},
        {QString::fromUtf8("evil\u202Etxt.exe"), "evil<U+202E>txt.exe"},
        {QString::fromUtf8("a\u200Bb\u2066c"), "a<U+200B>b<U+2066>c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableName(c.Name), QString::fromUtf8(c.Shown)) << c.Shown;
        // The predicate and the rewriting must agree: a name has a hidden character just when its
        // printed form differs. Über passes unchanged, since being outside ASCII does not make a
        // letter hidden.
        EXPECT_EQ(std::any_of(c.Name.begin(), c.Name.end(), IsHiddenNameCharacter), c.Name != QString::fromUtf8(c.Shown))
            << c.Shown;
    }
}
