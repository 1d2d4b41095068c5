/*
 * Checks the folder paths that the static getters of TSettings build on the home folder supplied
 * by the test support.
 */
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace qv;

TEST(SettingsFolders, TheProgramsFoldersFollowTheUsersDataAndDocumentsFolders)
{
    const QString home = qv::test::TestHome();
    EXPECT_EQ(TSettings::GetAppLocal(), home + "/.local/share/Fennick/Quorvane");
    EXPECT_EQ(TSettings::GetAppLocal(), TSettings::GetAppLocal());
    // The settings folder is the same place with a closing slash, so a file name can be appended
    // to it directly.
    EXPECT_EQ(TSettings::GetSettingsDir(), TSettings::GetAppLocal() + "/");
    EXPECT_FALSE(TSettings::GetAppLocal().endsWith('/'));
    EXPECT_TRUE(TSettings::GetApplicationDir().endsWith('/'));
    EXPECT_FALSE(TSettings::GetApplicationDir().endsWith("//"));
    EXPECT_EQ(TSettings::GetSharedDataFolder(), home + "/Documents/Quorvane");
    EXPECT_TRUE(QFileInfo(home + "/Documents").isDir());
}
