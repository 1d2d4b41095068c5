/*
 * Answers questions about the machine, the kernel and the process's user as short display texts.
 * The public getters collect raw facts from Qt, uname and the user database, and hand the
 * administrator, architecture and version decisions to the functions in the ZuOperatingSystem
 * namespace, which make no system calls. Getters that can fail run inside NoRaise, so an exception
 * becomes a fallback text. Group lookups report failure as an empty optional, which keeps "could
 * not tell" apart from "is in no such group".
 */
#include "ZuOperatingSystem.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qv {

namespace {

QString Yes() { return QStringLiteral("Yes"); }
QString No() { return QStringLiteral("No"); }
QString Unknown() { return QStringLiteral("Unknown"); }

// The groups whose members may act as administrator on the common distributions.
constexpr const char* cAdministratorGroupNames[] = {"sudo", "wheel", "admin"};

// Being noexcept, this must catch whatever f throws, or the process would terminate. The default
// fallback is an empty text.
template <class F>
QString NoRaise(F&& f, const QString& fallback = {}) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// Calls a reentrant user-database lookup, growing the buffer while the call asks for
// more. The entry points into the buffer, which the caller keeps while it reads it.
// Returns the call's error (0 with result == nullptr: no such entry).
template <class Entry, class Lookup>
int LookUp(int sizeHintName, std::vector<char>& buffer, Entry& entry, Entry*& result, Lookup lookup)
{
    const long hint = sysconf(sizeHintName);
    // sysconf gives -1 when the system names no size, hence the fixed start. From 16384 bytes, six
    // doublings reach the 1 MiB limit; an ERANGE at that size is returned to the caller, so the
    // loop ends.
    buffer.resize(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    for (;;) {
        int error = lookup(&entry, buffer.data(), buffer.size(), &result);
        if (error != ERANGE || buffer.size() >= (1u << 20))
            return error;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::vector<gid_t>> ProcessGroups()
{
    // With size 0, getgroups stores nothing and returns how many ids there are, which sizes the
    // vector for the second call.
    int count = getgroups(0, nullptr);
    if (count < 0)
        return std::nullopt;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    count = getgroups(count, groups.data());
    if (count < 0)
        return std::nullopt;
    groups.resize(static_cast<std::size_t>(count));
    groups.push_back(getegid()); // the supplementary list need not hold it
    return groups;
}

std::optional<std::vector<gid_t>> AdministratorGroups()
{
    std::vector<gid_t> ids;
    for (const char* name : cAdministratorGroupNames) {
        std::vector<char> buffer;
        group entry{};
        group* result = nullptr;
        int error = LookUp(_SC_GETGR_R_SIZE_MAX, buffer, entry, result,
                           [name](group* e, char* buf, std::size_t size, group** res) {
                               return getgrnam_r(name, e, buf, size, res);
                           });
        // No such group is an answer; a failed lookup is not. Errors that mean "not
        // found" on some systems are taken as such.
        if (error != 0 && error != ENOENT && error != ESRCH && error != EBADF && error != EPERM)
            return std::nullopt;
        // A null result here means the group does not exist on this machine. If none of the names
        // exist, the list comes back present but empty, which AdministratorState answers with "No"
        // rather than "Unknown".
        if (result)
            ids.push_back(result->gr_gid);
    }
    return ids;
}

} // namespace

namespace ZuOperatingSystem {

QString AdministratorState(bool effectiveRoot, const std::optional<std::vector<gid_t>>& groups,
                           const std::optional<std::vector<gid_t>>& administratorGroups)
{
    // Root is decided before the groups are looked at, so it gives "Yes" even when either list is
    // missing.
    if (effectiveRoot)
        return Yes();
    if (!groups || !administratorGroups)
        return Unknown();
    // One shared id is enough: process groups {1000, 27} and administrator groups {27} give "Yes".
    for (gid_t id : *administratorGroups)
        if (std::find(groups->begin(), groups->end(), id) != groups->end())
            return Yes();
    return No();
}

QString OSArchitectureOf(QStringView cpuArchitecture)
{
    return cpuArchitecture == u"x86_64" || cpuArchitecture == u"arm64" ? QStringLiteral("64 bit")
                                                                       : QStringLiteral("32 bit");
}

QString VersionTriple(QStringView release)
{
    int parts[3] = {0, 0, 0};
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        qsizetype start = pos;
        // At most nine digits are taken, so the largest part, 999999999, still fits an int.
        while (pos < release.size() && release[pos].isDigit() && pos - start < 9)
            ++pos;
        if (pos == start) {
            if (i == 0)
                return {};
            break;
        }
        parts[i] = release.mid(start, pos - start).toInt();
        // Anything but a dot ends the parse. "6.1.0-18-amd64" stops at the dash with 6, 1, 0;
        // "5.15" runs out after two parts and gives "5.15.0"; "6.x" finds no digit for the second
        // part and gives "6.0.0".
        if (pos >= release.size() || release[pos] != u'.')
            break;
        ++pos;
    }
    return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

} // namespace ZuOperatingSystem

QString TZuOperatingSystem::GetComputerName()
{
    return NoRaise([] { return QSysInfo::machineHostName().left(256); });
}

QString TZuOperatingSystem::GetUserName()
{
    return NoRaise([] {
        std::vector<char> buffer;
        passwd entry{};
        passwd* result = nullptr;
        const uid_t uid = geteuid();
        // The returned error is not needed: a failed lookup and an unknown uid both leave result
        // null, which selects $USER below. The entry's texts lie in buffer, so the name is
        // converted while buffer is still in scope.
        LookUp(_SC_GETPW_R_SIZE_MAX, buffer, entry, result, [uid](passwd* e, char* buf, std::size_t size, passwd** res) {
            return getpwuid_r(uid, e, buf, size, res);
        });
        QString name = result && result->pw_name ? QString::fromLocal8Bit(result->pw_name)
                                                 : qEnvironmentVariable("USER");
        return name.left(255);
    });
}

QString TZuOperatingSystem::IsAdministrator()
{
    // Both group lists are fetched before AdministratorState runs, even for root. An exception on
    // the way yields "Unknown" instead of an empty text.
    return NoRaise(
        [] { return ZuOperatingSystem::AdministratorState(geteuid() == 0, ProcessGroups(), AdministratorGroups()); },
        Unknown());
}

QString TZuOperatingSystem::GetOSArchitecture()
{
    // currentCpuArchitecture describes the running machine, not the build, so this can differ from
    // GetApplicationArchitecture.
    return NoRaise([] { return ZuOperatingSystem::OSArchitectureOf(QSysInfo::currentCpuArchitecture()); });
}

QString TZuOperatingSystem::GetApplicationArchitecture()
{
    // A pointer of 8 bytes gives "64 bit".
    return NoRaise([] { return QStringLiteral("%1 bit").arg(sizeof(void*) * 8); });
}

QString TZuOperatingSystem::GetOSPlatformName()
{
    return QStringLiteral("Linux");
}

QString TZuOperatingSystem::GetOSVersion()
{
    return NoRaise([] {
        utsname name{};
        if (uname(&name) != 0)
            return QString();
        return ZuOperatingSystem::VersionTriple(QString::fromLocal8Bit(name.release));
    });
}

QString TZuOperatingSystem::GetOSVersionAlternate()
{
    return NoRaise([] { return ZuOperatingSystem::VersionTriple(QSysInfo::kernelVersion()); });
}

QString TZuOperatingSystem::GetOSName()
{
    return NoRaise([] { return QSysInfo::prettyProductName(); });
}

} // namespace qv
