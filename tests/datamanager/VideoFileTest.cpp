/*
 * Writes Videos.dat into the application-local folder, has the data manager load it with
 * ProcessVideoFile, and compares the list it then holds with the expected names and links. One
 * data manager serves all the cases, so a load has to replace what the load before it left.
 */
#include "ServerFilesTestSupport.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace videofile {

using namespace serverfilestest;

class VideoFileTest : public ServerFilesFixture
{
protected:
    // Joins name and link with a bar, so a comma kept inside a quoted name stays distinguishable
    // from the separator.
    QStringList Videos() const
    {
        QStringList out;
        for (const TVideo& v : Dm->Videos())
            out << v.Name + u'|' + v.Link;
        return out;
    }
};

TEST_F(VideoFileTest, EachLineIsANameAndALinkSeparatedByACommaOnly)
{
    Dm = Make();
    const struct
    {
        const char* Name;
        QByteArray File;
        QStringList Videos;
    } cases[] = {
        {"names with blanks, CRLF", "Getting started,https://v.invalid/a\r\nThe price chart,https://v.invalid/b\r\n",
         {"Getting started|https://v.invalid/a", "The price chart|https://v.invalid/b"}},
        {"a quoted name holding a comma", "\"Alerts, alarms\",https://v.invalid/c\n", {"Alerts, alarms|https://v.invalid/c"}},
        {"lines without a link are skipped", "A line without a link\n\nOne,https://v.invalid/d\n",
         {"One|https://v.invalid/d"}},
        {"an empty file", "", {}},
    };
    // The empty file runs last, after a case that leaves one video, so it shows that an empty file
    // clears the list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("Videos.dat"), c.File);
        Dm->ProcessVideoFile();
        EXPECT_EQ(Videos(), c.Videos);
    }
    // Without the file the list stays as it was.
    WriteTestFile(TSettings::GetAppLocal(), QStringLiteral("Videos.dat"), "Kept,https://v.invalid/e\n");
    Dm->ProcessVideoFile();
    QFile::remove(AppLocal(QStringLiteral("Videos.dat")));
    Dm->ProcessVideoFile();
    EXPECT_EQ(Videos(), QStringList{"Kept|https://v.invalid/e"});
}

} // namespace videofile
} // namespace qv::test
