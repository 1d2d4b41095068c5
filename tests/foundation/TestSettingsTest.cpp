/*
 * Checks how options are read from TestSettings.ini: which spellings count as which value, when a
 * default applies, how edits to the file show up and whether reading is sound while the file
 * changes. The fixture gives each test its own temporary folder and writes the file there, and the
 * tests read it back through static calls on TTestSettings. Open must come before the reads, and
 * Close after each test ends the use of that folder.
 */
#include "TestSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace qv;

namespace {

class TestSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    // The settings are reached through static calls and so are not tied to the fixture object;
    // closing them keeps one test's folder from carrying over into the next.
    void TearDown() override { TTestSettings::Close(); }

    // Replaces the file in one step, as an editor that saves atomically does.
    void Write(const QByteArray& text)
    {
        // The temporary file lies in the same folder as the target, so the rename stays within one
        // file system and can replace the old file in one step.
        const QString tmp = FDir.filePath("TestSettings.tmp");
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        // Closing writes out the buffered bytes; renaming earlier could put an incomplete file in
        // place.
        f.close();
        ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(FDir.filePath("TestSettings.ini")).constData()), 0);
    }
    void WriteAndOpen(const QByteArray& text)
    {
        // The file has to exist before Open: one created afterwards is not picked up, as the test
        // without a file shows.
        Write(text);
        TTestSettings::Open(FDir.path());
    }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(TestSettingsTest, ValueFormsFollowTheProfileFileRules)
{
    // Section and key names match in any letter case, and blanks around keys and values are
    // dropped. The rows mix good numbers, unreadable ones and keys left out, because the last two
    // give different results.
    WriteAndOpen("; a comment\r\n"
                 "[options]\r\n"
                 "MONITORRECEPTION=0\r\n"
                 "NeverUpdateConfiguration=True\r\n"
                 "AllowMultipleInstances=1\r\n"
                 "AllowNemwebDataFiles=false\r\n"
                 "NewDayDownloadHour=abc\r\n"
                 "Hex1=0x1F\r\n"
                 "Hex2=$10\r\n"
                 "TimeOffsetHours=  1.5  \r\n"
                 "BadFloat=one\r\n"
                 "SharedDataFolder=\"/data/q\"\r\n"
                 "[Hosts]\r\n"
                 "Server1=\r\n"
                 "apiserver = https://api.test:8443 \r\n");
    const QString O = "Options";
    EXPECT_FALSE(TTestSettings::MonitorReception());
    EXPECT_FALSE(TTestSettings::NeverUpdateConfiguration()); // "True" is no integer
    EXPECT_TRUE(TTestSettings::AllowMultipleInstances());
    EXPECT_FALSE(TTestSettings::AllowNemwebDataFiles());
    EXPECT_TRUE(TTestSettings::AllowMarketDataFromInfoServer()); // missing: default
    // The key is present, so the default 6 is not used: text that is no integer reads as 0. The
    // default is for a missing key, as on the next line.
    EXPECT_EQ(TTestSettings::GetValue(O, "NewDayDownloadHour", 6), 0);
    EXPECT_EQ(TTestSettings::GetValue(O, "Missing", 6), 6);
    // Both hexadecimal prefixes are understood: 0x1F is 16 + 15 = 31, and $10 is 16.
    EXPECT_EQ(TTestSettings::GetValue(O, "hex1", 0), 31);
    EXPECT_EQ(TTestSettings::GetValue(O, "Hex2", 0), 16);
    EXPECT_DOUBLE_EQ(TTestSettings::GetValue(O, "TimeOffsetHours", 0.0), 1.5);
    EXPECT_DOUBLE_EQ(TTestSettings::GetValue(O, "BadFloat", 7.0), 0.0);
    EXPECT_EQ(TTestSettings::SharedDataFolder(), "/data/q");
    // An empty value is still present and overrides the built-in host.
    EXPECT_EQ(TTestSettings::GetValue<QString>("Hosts", "Server1", "app1.example"), "");
    EXPECT_EQ(GetTestOption("HOSTS", "APIServer", "https://default"), "https://api.test:8443");
    EXPECT_EQ(GetTestOption("Hosts", "Server2", "app2.example"), "app2.example");
}

TEST_F(TestSettingsTest, WithoutAFileEveryOptionHasItsDefault)
{
    TTestSettings::Open(FDir.path());
    EXPECT_TRUE(TTestSettings::MonitorReception());
    EXPECT_TRUE(TTestSettings::AllowNemwebDataFiles());
    EXPECT_FALSE(TTestSettings::SkipInternetCheckOnStartup());
    EXPECT_EQ(GetTestOption("Options", "LogLevel", "Info"), "Info");
    // A file created after the options were opened waits for the next start.
    Write("[Options]\r\nMonitorReception=0\r\n");
    EXPECT_TRUE(TTestSettings::MonitorReception());
}

TEST_F(TestSettingsTest, EditsTakeEffectAtOnce)
{
    WriteAndOpen("[Options]\r\nNewDayDownloadHour=7\r\n");
    EXPECT_EQ(TTestSettings::GetValue<int>("Options", "NewDayDownloadHour", 6), 7);
    Write("[Options]\r\nNewDayDownloadHour=8\r\nSkipInternetCheckOnStartUp=1\r\n");
    EXPECT_EQ(TTestSettings::GetValue<int>("Options", "NewDayDownloadHour", 6), 8);
    EXPECT_TRUE(TTestSettings::SkipInternetCheckOnStartup());
    // Deleting the file counts as an edit too: the 8 read before must not linger, and the default
    // returns.
    QFile::remove(FDir.filePath("TestSettings.ini"));
    EXPECT_EQ(TTestSettings::GetValue<int>("Options", "NewDayDownloadHour", 6), 6);
}

TEST_F(TestSettingsTest, DataFolderPathMovesTheLastElement)
{
    // The last element of the folder is appended to the shared folder with a single slash between
    // them, so "/data" and "/data/" act alike. A folder ending in a slash has an empty last
    // element, which leaves just "/data".
    struct Case { QByteArray shared; QString folder; QString expected; };
    const Case cases[] = {
        {"", "/home/u/Documents/Quorvane/Live", "/home/u/Documents/Quorvane/Live"},
        {"/data", "/home/u/Documents/Quorvane/Live", "/data/Live"},
        {"/data/", "/home/u/Documents/Quorvane/Archive", "/data/Archive"},
        {"/data", "/home/u/Documents/Quorvane/", "/data"},
        {"/data", "", ""},
    };
    for (const Case& c : cases) {
        WriteAndOpen("[Options]\r\nSharedDataFolder=" + c.shared + "\r\n");
        EXPECT_EQ(TTestSettings::DataFolderPath(c.folder), c.expected) << c.folder.toStdString();
    }
}

TEST_F(TestSettingsTest, ReadersOnManyThreadsSeeWholeVersionsWhileTheFileChanges)
{
    WriteAndOpen("[Options]\r\nA=1\r\nB=1\r\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                // The writer stores only 1 to 50, so the default -1 shows that a reader met a
                // state in which A was missing.
                const int a = TTestSettings::GetValue<int>("Options", "A", -1);
                if (a < 0 || a > 50)
                    ++bad;
            }
        });
    for (int v = 2; v <= 50; ++v)
        Write(QStringLiteral("[Options]\r\nA=%1\r\nB=%1\r\n").arg(v).toUtf8());
    // The readers loop until this is set, so it must come before the joins or they would never
    // return.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(TTestSettings::GetValue<int>("Options", "B", 0), 50);
}
