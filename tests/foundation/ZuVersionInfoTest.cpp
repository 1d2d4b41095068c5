/*
 * Checks the application details the program reports about itself. The version must be exactly
 * four numbers joined by dots, with nothing before or after, while the other details are compared
 * with fixed texts that must change along with the build settings.
 */
#include "ZuVersionInfo.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace qv::test {
namespace {

TEST(ZuVersionInfo, ApplicationInformationComesFromTheBuild)
{
    const QString version = TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch())
        << version.toStdString();
    EXPECT_EQ(TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileDescription), "Quorvane");
    EXPECT_EQ(TZuVersionInfo::GetApplicationInformation(TZuAppInfo::ProductName), "Quorvane");
    EXPECT_EQ(TZuVersionInfo::GetApplicationInformation(TZuAppInfo::CompanyName), "Fennick");
    EXPECT_TRUE(TZuVersionInfo::GetApplicationInformation(TZuAppInfo::LegalCopyright).contains("Fennick"));
    EXPECT_EQ(TZuVersionInfo::GetApplicationInformation(TZuAppInfo::Architecture), "64 bit");
    // A value outside the named ones gives empty text, not an error.
    EXPECT_TRUE(TZuVersionInfo::GetApplicationInformation(static_cast<TZuAppInfo>(200)).isEmpty());
}

} // namespace
} // namespace qv::test
