/*
 * Checks the text helpers of the HTTP layer with tables of inputs and expected outputs: encoding a
 * value for a URL, hiding secrets in text meant for logs or messages, and reading file names out
 * of a folder listing. The helpers are called directly, with no server involved. The last test
 * runs the listing scan over saved real pages and is skipped where there are none.
 */
#include "ZuSimpleHTTP.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qv;

TEST(URLEncodeTest, Table)
{
    // Characters up to U+00FF become one byte and those above it their UTF-8 bytes, so U+00E9
    // gives %E9 and not %C3%A9. The percent sign is encoded as well, so encoding twice changes the
    // text: "100%" becomes "100%25", then "100%2525".
    const std::pair<QString, QString> cases[] = {
        {"a-b.c_d~", "a-b.c_d~"},
        {"a b/c", "a%20b%2Fc"},
        {"", ""},
        {"user@example.com", "user%40example.com"},
        {"x+y=z&w", "x%2By%3Dz%26w"},
        {QString(QChar(233)), "%E9"},
        {QString(QChar(0xFF)), "%FF"},
        {QString(QChar(0x20AC)), "%E2%82%AC"},             // euro sign: its UTF-8 bytes
        {QString::fromUcs4(U"\U0001F600"), "%F0%9F%98%80"}, // beyond the basic plane
        {"100%", "100%25"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(URLEncode(in), out) << in.toStdString();
}

TEST(RedactSecretsTest, QueryValuesAndTheAuthorizationValue)
{
    // A parameter name has to match as a whole, in any letter case: "monkey" and "keys" contain
    // "key" and keep their values. The hidden value ends at "&", "#" or a closing bracket, so the
    // text after it survives.
    const std::pair<QString, QString> cases[] = {
        {"https://h/be/login.htm?email=a&password=p4ss&x=1", "https://h/be/login.htm?email=a&password=***&x=1"},
        {"https://h/p?TOKEN=abc", "https://h/p?TOKEN=***"},
        {"https://h/p?jsonwebtoken=a.b.c#frag", "https://h/p?jsonwebtoken=***#frag"},
        {"https://h/p?key=k1&monkey=m", "https://h/p?key=***&monkey=m"},
        {"Error (https://h/p?token=t): refused", "Error (https://h/p?token=***): refused"},
        {"https://user:pw@h/p", "https://user:***@h/p"},
        {"https://h/p?keys=1", "https://h/p?keys=1"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RedactSecrets(in), out) << in.toStdString();
    // A secret passed as the second argument is replaced wherever it occurs, even under a
    // parameter name such as q that is not hidden by itself.
    EXPECT_EQ(RedactSecrets("sent Bearer s3cr3t to https://h/?q=s3cr3t", "s3cr3t"), "sent Bearer *** to https://h/?q=***");
}

TEST(ListingScanTest, Table)
{
    struct TCase
    {
        const char* Name;
        QString Page;
        QString Prefix;
        QString Search;
        bool Html;
        QStringList Expected;
    };
    const QString p = "/REPORTS/CURRENT/Dispatch_SCADA/";
    // Names differing only in letter case count as one, and the first spelling stays. A bare
    // "PUBLIC_Z_" stops the scan, so the good name after it is lost. In a plain list a name starts
    // at the search text, which drops the "xx " before PUBLIC_P_2.zip.
    const TCase cases[] = {
        {"listed twice, link texts repeating the names",
         "<a href=\"" + p + "PUBLIC_DISPATCHSCADA_1.zip\">PUBLIC_DISPATCHSCADA_1.zip</a>"
         "<a href=\"" + p + "PUBLIC_DISPATCHSCADA_2.zip\">PUBLIC_DISPATCHSCADA_2.zip</a>"
         "<a href=\"" + p + "PUBLIC_DISPATCHSCADA_1.zip\">again</a>",
         p, "PUBLIC_DISPATCHSCADA_", true, {"PUBLIC_DISPATCHSCADA_1.zip", "PUBLIC_DISPATCHSCADA_2.zip"}},
        {"two letter cases, upper-case HREF",
         "<A HREF=\"" + p + "PUBLIC_X_a.zip\">a</A><a href=\"" + p + "PUBLIC_X_A.ZIP\">A</a>", p, "PUBLIC_X_", true,
         {"PUBLIC_X_a.zip"}},
        {"other folders and prefixes left out",
         "<a href=\"/REPORTS/CURRENT/\">up</a><a href=\"" + p + "OTHER_1.zip\">o</a><a href=\"" + p + "PUBLIC_Y_1.zip\">y</a>",
         p, "PUBLIC_Y_", true, {"PUBLIC_Y_1.zip"}},
        {"a name no longer than the search ends the scan",
         "<a href=\"" + p + "PUBLIC_Z_\">bare</a><a href=\"" + p + "PUBLIC_Z_1.zip\">z</a>", p, "PUBLIC_Z_", true, {}},
        {"a missing terminator ends the scan", "<a href=\"" + p + "PUBLIC_Q_1.zip\">q</a><a href=\"" + p + "PUBLIC_Q_2.zip",
         p, "PUBLIC_Q_", true, {"PUBLIC_Q_1.zip"}},
        {"names are trimmed", "<a href=\"" + p + "PUBLIC_T_1.zip \">t</a>", p, "PUBLIC_T_", true, {"PUBLIC_T_1.zip"}},
        {"plain list", "junk\nPUBLIC_P_1.zip\nxx PUBLIC_P_2.zip\r\nPUBLIC_P_3.zip", "", "PUBLIC_P_", false,
         {"PUBLIC_P_1.zip", "PUBLIC_P_2.zip", "PUBLIC_P_3.zip"}},
        {"plain list, empty search: every line up to an empty one", "a\nb\n\nc", "", "", false, {"a", "b"}},
        {"empty page", "", p, "PUBLIC_", true, {}},
    };
    for (const TCase& c : cases) {
        // The old entry has to be gone afterwards, which shows that the scan clears the list
        // before filling it.
        QStringList names{"left over"};
        TSimpleHTTP::ParseDownloadFileNamesFromPageContent(names, c.Page, c.Prefix, c.Search, c.Html);
        EXPECT_EQ(names, c.Expected) << c.Name;
    }
}

TEST(ListingScanTest, RealListingsWhenPresent)
{
    const QString dir = qv::test::RealSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real samples";
    struct TSample
    {
        const char* File;
        const char* Prefix;
        const char* Search;
    };
    // The prefix has to be written as the links in that page have it, with or without a host.
    const TSample samples[] = {
        {"nemweb_dirlisting.html", "http://nemweb.com.au/Reports/Current/DispatchIS_Reports/", "PUBLIC_DISPATCHIS_"},
        {"nemweb_dispatch_scada_dirlisting.html", "/Reports/CURRENT/Dispatch_SCADA/",
         "PUBLIC_DISPATCHSCADA_"},
    };
    for (const TSample& s : samples) {
        QFile f(QDir(dir).filePath(s.File));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << s.File;
        const QString page = QString::fromUtf8(f.readAll());
        QStringList names;
        TSimpleHTTP::ParseDownloadFileNamesFromPageContent(names, page, s.Prefix, s.Search, true);
        // Counts the matching links independently of the scan. The two numbers agree as long as a
        // page links each file once and the scan does not stop early.
        const qsizetype links = page.count(QStringLiteral("href=\"") + s.Prefix + s.Search, Qt::CaseInsensitive);
        // Without this, a page with no matching link would pass as zero equal to zero.
        EXPECT_GT(names.size(), 100) << s.File;
        EXPECT_EQ(names.size(), links) << s.File;
        for (const QString& name : names) {
            EXPECT_TRUE(name.startsWith(s.Search)) << name.toStdString();
            EXPECT_TRUE(name.endsWith(".zip")) << name.toStdString();
        }
    }
}
