#include "Exception.h"
#include "Paths.h"

#include <gtest/gtest.h>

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
    EXPECT_THROW(TPath::Combine("/data", QString("a") + QChar(0)), EArgumentException);
}

TEST(Paths, FileNameParts)
{
    EXPECT_EQ(ExtractFileName("/a/b/Gas.log"), "Gas.log");
    EXPECT_EQ(ExtractFileName("/a/b/"), "");
    EXPECT_EQ(ExtractFilePath("/a/b/Gas.log"), "/a/b/");
    EXPECT_EQ(ExtractFileDir("/a/b/Gas.log"), "/a/b");
    EXPECT_EQ(ExtractFileDir("/Gas.log"), "/");
    EXPECT_EQ(ExtractFileExt("/a/b.c/Gas.tar.gz"), ".gz");
    EXPECT_EQ(ExtractFileExt("/a/b.c/Gas"), "");
    EXPECT_EQ(ChangeFileExt("/opt/q/Quorvane", ".log"), "/opt/q/Quorvane.log");
    EXPECT_EQ(ChangeFileExt("/opt/q.d/Gas.exe", ".log"), "/opt/q.d/Gas.log");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}
