/*
 * Two kinds of checks share these tests. The decision helpers in the ZuOperatingSystem namespace
 * get fixed inputs and exact expected answers, while the TZuOperatingSystem queries run against
 * the machine executing the tests. Those live results vary by host, so several are held just to a
 * permitted set, a shape or a length.
 */
#include "ZuOperatingSystem.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSysInfo>

#include <unistd.h>

namespace qv::test {
namespace {

using ZuOperatingSystem::AdministratorState;
using TGroups = std::optional<std::vector<gid_t>>;

TGroups Ids(std::initializer_list<gid_t> ids) { return std::vector<gid_t>(ids); }

TEST(ZuOperatingSystem, AdministratorStateFromUserAndGroups)
{
    struct TCase
    {
        bool Root;
        // An absent list means the groups could not be determined, which differs from an empty
        // one: without root, absent gives "Unknown", but an empty admin list gives "No".
        TGroups Groups;
        TGroups AdminGroups;
        const char* Expected;
    };
    const TCase cases[] = {
        {true, std::nullopt, std::nullopt, "Yes"},          // root needs no group
        {false, Ids({100, 27}), Ids({27}), "Yes"},  // member of sudo, elevated or not
        {false, Ids({100}), Ids({27, 10}), "No"},
        {false, Ids({100}), Ids({}), "No"}, // no administering group exists
        {false, std::nullopt, Ids({27}), "Unknown"},
        {false, Ids({27}), std::nullopt, "Unknown"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AdministratorState(c.Root, c.Groups, c.AdminGroups), QString::fromLatin1(c.Expected));

    const QString actual = TZuOperatingSystem::IsAdministrator();
    EXPECT_TRUE(actual == "Yes" || actual == "No" || actual == "Unknown") << actual.toStdString();
    // Root is the one account whose answer is known beforehand; any other may or may not belong to
    // an administering group.
    if (geteuid() == 0) {
        EXPECT_EQ(actual, "Yes");
    }
}

TEST(ZuOperatingSystem, Architectures)
{
    EXPECT_EQ(TZuOperatingSystem::GetApplicationArchitecture(), "64 bit");
    for (const char* arch : {"x86_64", "arm64"})
        EXPECT_EQ(ZuOperatingSystem::OSArchitectureOf(QString::fromLatin1(arch)), "64 bit") << arch;
    // An empty architecture name falls into the 32 bit answer instead of raising an error.
    for (const char* arch : {"i386", "arm", ""})
        EXPECT_EQ(ZuOperatingSystem::OSArchitectureOf(QString::fromLatin1(arch)), "32 bit") << arch;
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_EQ(TZuOperatingSystem::GetOSArchitecture(), "64 bit");
#endif
}

TEST(ZuOperatingSystem, VersionTripleOfKernelReleases)
{
    const std::pair<const char*, const char*> cases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
        {"6.8", "6.8.0"},            {"4.19.0+", "4.19.0"},
        {"6.9.0-rc1", "6.9.0"},      {"", ""},
        {"linux", ""},
    };
    for (const auto& [release, expected] : cases)
        EXPECT_EQ(ZuOperatingSystem::VersionTriple(QString::fromLatin1(release)), QString::fromLatin1(expected))
            << release;
}

TEST(ZuOperatingSystem, DescribesTheRunningSystem)
{
    // Both anchors matter: they reject an empty version and one still carrying a suffix, such as
    // 6.1.0-18.
    const QRegularExpression triple(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    EXPECT_TRUE(triple.match(TZuOperatingSystem::GetOSVersion()).hasMatch()) << TZuOperatingSystem::GetOSVersion().toStdString();
    EXPECT_EQ(TZuOperatingSystem::GetOSVersionAlternate(), TZuOperatingSystem::GetOSVersion())
        << "both sources report the running kernel";
    EXPECT_EQ(TZuOperatingSystem::GetOSPlatformName(), "Linux");
    EXPECT_FALSE(TZuOperatingSystem::GetOSName().isEmpty());
    EXPECT_LE(TZuOperatingSystem::GetComputerName().size(), 256);
    EXPECT_LE(TZuOperatingSystem::GetUserName().size(), 255);
}

} // namespace
} // namespace qv::test
