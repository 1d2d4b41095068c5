/*
 * Tests a line list with bracketed sections that is kept as a file, either beside a dashboard's
 * own file or in the settings folder. Sections are edited in memory and written with Save, while
 * UpdateSection changes one section directly in the stored file and leaves the others alone. File
 * tests work in a temporary folder, except where the settings folder itself is under test.
 */
#include "SettingsDataFile.h"

#include "Dashboards.h"
#include "Settings.h"

#include "FileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qv;
using qv::test::ReadBytes;
using qv::test::WriteBytes;

namespace {

TEST(SettingsDataFile, ASectionHeaderIsALineThatBeginsWithABracket)
{
    struct Case { const char* line; bool header; const char* name; };
    // The header test looks only at the first character, and the name drops the first and last
    // ones whatever they are: "[abc" gives "ab".
    for (const Case& c : {Case{"[Chart 1]", true, "Chart 1"}, Case{"[abc", true, "ab"}, Case{"[", true, ""},
                          Case{"[]", true, ""}, Case{"abc]", false, ""}, Case{" [x]", false, ""}, Case{"", false, ""}}) {
        // The preset value shows that the name is cleared even when the line is no header.
        QString name = "stale";
        EXPECT_EQ(TSettingsDataFile::GetSectionName(c.line, name), c.header) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
    }
}

TEST(SettingsDataFile, SectionsAreFoundAndRemovedByTheirExactName)
{
    TSettingsDataFile file("LiveCharts.dat");
    file.AddStrings({"before any section", "[Chart]", "a=1", "[chart]", "b=2", "[Chart]", "c=3", "[Char", "d=4"});
    EXPECT_TRUE(file.SectionExists("Chart"));
    EXPECT_TRUE(file.SectionExists("chart"));
    EXPECT_TRUE(file.SectionExists("Cha")); // "[Char" loses its last character
    EXPECT_FALSE(file.SectionExists("CHART"));

    // Removes both sections of that name with their lines; the differently cased one and the text
    // ahead of the first section stay.
    file.RemoveSection("Chart");
    EXPECT_EQ(file.Lines(), QStringList({"before any section", "[chart]", "b=2", "[Char", "d=4"}));
    file.RemoveSection("Missing");
    EXPECT_EQ(file.Count(), 5);
    file.AddSection("New");
    EXPECT_EQ(file.Lines().back(), "[New]");
}

class SettingsDataFileTest : public qv::test::TempFolderTest
{
protected:
    // This file lies in the settings folder, which the temporary folder's clean-up does not cover.
    void TearDown() override { QFile::remove(TSettings::GetSettingsDir() + "SectionTest.dat"); }
};

TEST_F(SettingsDataFileTest, EachDashboardKeepsItsOwnFileBesideItsDashboardFile)
{
    TSettingsDataFile file("LiveCharts.dat");
    const TDashboard trading(Path("Trading.qvd"));
    const TDashboard floating(Path("[FLOATING].qvd"));
    EXPECT_EQ(file.FileName(), "LiveCharts.dat");
    EXPECT_EQ(file.GetPathAndFileName(nullptr), TSettings::GetSettingsDir() + "LiveCharts.dat");
    // A dashboard file named [FLOATING] is treated like no dashboard at all and shares the file in
    // the settings folder.
    EXPECT_EQ(file.GetPathAndFileName(&floating), TSettings::GetSettingsDir() + "LiveCharts.dat");
    EXPECT_EQ(file.GetPathAndFileName(&trading), Path("Trading.LiveCharts.dat"));
}

TEST_F(SettingsDataFileTest, UpdatingASectionOfAMissingFileWritesJustThatSection)
{
    const TDashboard trading(Path("Trading.qvd"));
    TSettingsDataFile file("TimeMachines.dat");
    file.UpdateSection(&trading, "Morning", {"x=1", "y=2"});
    EXPECT_EQ(ReadBytes(Path("Trading.TimeMachines.dat")), "[Morning]\r\nx=1\r\ny=2\r\n");

    // Another window's update keeps the other sections and replaces its own.
    TSettingsDataFile again("TimeMachines.dat");
    again.UpdateSection(&trading, "Evening", {"z=3"});
    again.UpdateSection(&trading, "Morning", {"x=9"});
    // A replaced section is removed and appended again, so "Morning" moves behind "Evening".
    EXPECT_EQ(ReadBytes(Path("Trading.TimeMachines.dat")), "[Evening]\r\nz=3\r\n[Morning]\r\nx=9\r\n");
}

TEST_F(SettingsDataFileTest, LoadingKeepsTheListWhenThereIsNoFileAndSavingKeepsTheEncoding)
{
    const TDashboard trading(Path("Trading.qvd"));
    TSettingsDataFile file("LiveCharts.dat");
    file.Add("[Unsaved]");
    file.Load(&trading);
    EXPECT_EQ(file.Lines(), QStringList({"[Unsaved]"}));

    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // and "e" is one.
    WriteBytes(Path("Trading.LiveCharts.dat"), "\xEF\xBB\xBF[Gr\xC3\xBC\xC3\x9F" "e]\r\nk=v\r\n");
    file.Load(&trading);
    EXPECT_EQ(file.Lines(), QStringList({QString::fromUtf8("[Grüße]"), "k=v"}));
    file.Add("m=n");
    file.Save(&trading);
    // The byte order mark read by Load is written back by Save, though it never shows up in the
    // lines.
    EXPECT_EQ(ReadBytes(Path("Trading.LiveCharts.dat")), "\xEF\xBB\xBF[Gr\xC3\xBC\xC3\x9F" "e]\r\nk=v\r\nm=n\r\n");
}

TEST_F(SettingsDataFileTest, FileHasSectionLooksInTheSettingsFolder)
{
    EXPECT_FALSE(TSettingsDataFile::FileHasSection("SectionTest.dat", "Chart"));
    TSettingsDataFile file("SectionTest.dat");
    file.AddSection("Chart");
    file.Save(nullptr);
    EXPECT_TRUE(TSettingsDataFile::FileHasSection("SectionTest.dat", "Chart"));
    EXPECT_FALSE(TSettingsDataFile::FileHasSection("SectionTest.dat", "chart"));
}

TEST_F(SettingsDataFileTest, WriteErrorsReachTheCaller)
{
    WriteBytes(Path("not-a-folder"), "x");
    // The parent of this path is a plain file, so the data file beside it cannot be created.
    const TDashboard inside(Path("not-a-folder/Trading.qvd"));
    TSettingsDataFile file("LiveCharts.dat");
    file.AddSection("Chart");
    EXPECT_THROW(file.Save(&inside), EInOutError);
}

} // namespace
