/*
 * Checks what a TDashboard derives from its file name alone, and how TDashboardList adds, finds
 * and removes dashboards. The name tests need no files, while the fixture tests use a temporary
 * folder so that existence checks meet real ones. Add returns a reference to the listed dashboard,
 * and lookups are compared with it by address.
 */
#include "Dashboards.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qv::test {
namespace {

TEST(Dashboards, NameIsTheFileNameWithoutFolderAndLastExtension)
{
    // The folder is cut first, then the text from the last dot on, so sales.q1.qvd keeps its inner
    // dot. A path ending in a slash has no file name and gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/.local/share/Quorvane/Trading.qvd", "Trading"},
        {"/settings/sales.q1.qvd", "sales.q1"},
        {"/settings/Zu Gas.qvd", "Zu Gas"},
        {"/settings.d/NoExtension", "NoExtension"}, // a dot in the folder is no extension
        {"Relative.qvd", "Relative"},
        {"/settings/", ""},
        {"", ""},
    };
    for (const auto& [fileName, name] : cases)
        EXPECT_EQ(TDashboard(QString::fromUtf8(fileName)).Name(), QString::fromUtf8(name)) << fileName;
}

TEST(Dashboards, OnlyTheFloatingNameMakesTheFloatingDashboard)
{
    EXPECT_TRUE(TDashboard("/settings/[FLOATING].qvd").IsFloatingDashboard());
    EXPECT_TRUE(TDashboard("/settings/[FLOATING]").IsFloatingDashboard());
    EXPECT_TRUE(TDashboard("/settings/[floating].qvd").IsFloatingDashboard()) << "letter case as the list finds it";
    EXPECT_FALSE(TDashboard("/settings/[FLOATING] 2.qvd").IsFloatingDashboard());
    EXPECT_FALSE(TDashboard("/[FLOATING]/Trading.qvd").IsFloatingDashboard());
}

TEST(Dashboards, CompanionFilesSitBesideTheDashboardUnderItsName)
{
    const TDashboard trading("/no/such/folder/Trading.qvd");
    EXPECT_EQ(trading.MakeSettingsPathAndFileName("LiveCharts.dat"), "/no/such/folder/Trading.LiveCharts.dat");
    EXPECT_EQ(trading.MakeSettingsPathAndFileName("/elsewhere/TimeMachines.dat"),
              "/no/such/folder/Trading.TimeMachines.dat")
        << "only the file-name part of the saved-chart file counts";
    EXPECT_EQ(TDashboard("/s/sales.q1.qvd").MakeSettingsPathAndFileName("LiveCharts.dat"), "/s/sales.q1.LiveCharts.dat");
    EXPECT_EQ(TDashboard::MakeSettingsFileName("Dashboard", "TimeMachines.dat"), "Dashboard.TimeMachines.dat");
    EXPECT_FALSE(QDir("/no/such/folder").exists()) << "no file is touched";
}

// GoogleTest builds a new fixture object for each test, so none sees another's list or folder.
class DashboardListTest : public ::testing::Test
{
protected:
    QString PathOf(const QString& fileName) const { return FFolder.filePath(fileName); }
    // Leaves a file of zero bytes. A failed ASSERT_TRUE returns from this helper only, so the
    // calling test would carry on without the file.
    void CreateFile(const QString& fileName) const
    {
        QFile file(PathOf(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir FFolder{TestHome() + "/dashboards-XXXXXX"};
    TDashboardList FList;
};

TEST_F(DashboardListTest, FloatingDashboardIsFoundByName)
{
    EXPECT_EQ(FList.FloatingDashboard(), nullptr);
    EXPECT_FALSE(FList.FloatingDashboardFileExists()) << "no floating dashboard listed";

    FList.Add(PathOf("Trading.qvd"));
    TDashboard& floating = FList.Add(PathOf("[FLOATING].qvd"));
    EXPECT_EQ(FList.Count(), 2);
    EXPECT_EQ(FList.FloatingDashboard(), &floating);
    EXPECT_EQ(FList.FindByName(u"trading"), &FList[0]) << "names are found ignoring letter case";
    EXPECT_EQ(FList.FindByName(u"Trading 2"), nullptr);

    // The answer changes from false to true without another Add, so existence has to be looked up
    // on disk at the call, not remembered from when the dashboard was listed.
    EXPECT_FALSE(FList.FloatingDashboardFileExists()) << "listed, but its file does not exist yet";
    CreateFile("[FLOATING].qvd");
    EXPECT_TRUE(FList.FloatingDashboardFileExists()) << "an empty file is a dashboard without layout";

    floating.SetFileName({});
    EXPECT_FALSE(floating.FileExists()) << "a dashboard whose files were deleted";
}

// The list and the dashboard agree on which one floats, whatever the letter case.
TEST_F(DashboardListTest, TheFloatingDashboardIsTheOneThatSaysItFloats)
{
    FList.Add(PathOf("Trading.qvd"));
    TDashboard& floating = FList.Add(PathOf("[Floating].qvd"));
    ASSERT_EQ(FList.FloatingDashboard(), &floating);
    EXPECT_TRUE(FList.FloatingDashboard()->IsFloatingDashboard());
    EXPECT_FALSE(FList[0].IsFloatingDashboard());
}

TEST_F(DashboardListTest, AFolderOfTheDashboardsNameIsNoDashboardFile)
{
    // A folder occupies the path, so a check for mere existence would answer true; only a regular
    // file may count.
    ASSERT_TRUE(QDir(FFolder.path()).mkdir("[FLOATING].qvd"));
    FList.Add(PathOf("[FLOATING].qvd"));
    EXPECT_FALSE(FList.FloatingDashboardFileExists());
}

TEST_F(DashboardListTest, AutoSaveIsAskedThroughTheListsHandler)
{
    TDashboard& before = FList.Add(PathOf("Before.qvd"));
    EXPECT_TRUE(before.GetAutoSave()) << "without a handler windows are saved without asking";

    QStringList asked;
    // The answer travels back through the autoSave reference. The lambda refers to the local list
    // of names, and FList outlives the test body, so the handler must not be called after the body
    // ends.
    FList.OnGetAutoSave = [&asked](TDashboard& dashboard, bool& autoSave) {
        asked << dashboard.Name();
        autoSave = false;
    };
    TDashboard& after = FList.Add(PathOf("After.qvd"));
    EXPECT_FALSE(after.GetAutoSave());
    EXPECT_EQ(asked, QStringList{"After"});
}

} // namespace
} // namespace qv::test

TEST(Dashboards, RemoveTakesOnlyThatDashboardFromTheListAndIgnoresOneNotListed)
{
    using qv::TDashboard;
    using qv::TDashboardList;
    TDashboardList list;
    // This reference is held across two more calls of Add and then passed to Remove, so growing
    // the list must not move the dashboards already in it.
    TDashboard& a = list.Add("/s/A.qvd");
    list.Add("/s/B.qvd");
    list.Add("/s/C.qvd");
    // Has the path of the listed B but is another object. Remove goes by identity, not by name, so
    // the count stays 3.
    const TDashboard stranger("/s/B.qvd");
    list.Remove(stranger);
    EXPECT_EQ(list.Count(), 3);
    list.Remove(a);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].Name(), "B");
    EXPECT_EQ(list[1].Name(), "C");
    EXPECT_FALSE(list.FindByName(u"A"));
}
