#pragma once
// Texts describing the computer, the user and the operating system, for the
// system-information text of the support page, the welcome window and the sign-in
// request. Every function holds no state, runs on any thread and never raises.

#include <QString>
#include <QStringView>

#include <optional>
#include <sys/types.h>
#include <vector>

namespace qv {

class TZuOperatingSystem
{
public:
    TZuOperatingSystem() = delete;

    // The host name (at most 256 characters); empty when it cannot be read.
    static QString GetComputerName();
    // The effective user's login name from the user database, else $USER (at most
    // 255 characters); empty when neither gives one.
    static QString GetUserName();
    // "Yes" when the process runs as root or the process's groups include one that
    // may administer the machine ("sudo", "wheel" or "admin"), whether or not the
    // user has elevated; "No" otherwise; "Unknown" when the groups cannot be read.
    static QString IsAdministrator();
    // "64 bit" on a 64-bit Intel or Arm machine, else "32 bit".
    static QString GetOSArchitecture();
    // The program's own pointer width: "64 bit".
    static QString GetApplicationArchitecture();
    static QString GetOSPlatformName();
    // "major.minor.patch" of the running kernel (uname).
    static QString GetOSVersion();
    // The same, as Qt reports the kernel version.
    static QString GetOSVersionAlternate();
    // The distribution's name and version, for example "Debian GNU/Linux 12 (bookworm)".
    static QString GetOSName();
};

// The decisions behind the functions above, apart from the system calls.
namespace ZuOperatingSystem {

// groups: the process's group ids, none when they cannot be read; administratorGroups:
// the ids of the administering groups that exist, none when they cannot be looked up.
QString AdministratorState(bool effectiveRoot, const std::optional<std::vector<gid_t>>& groups,
                           const std::optional<std::vector<gid_t>>& administratorGroups);
// For Qt's CPU architecture names ("x86_64", "arm64", "i386", ...).
QString OSArchitectureOf(QStringView cpuArchitecture);
// "6.1.0" for a kernel release such as "6.1.0-18-amd64"; missing parts count as 0;
// empty when the release does not start with a number.
QString VersionTriple(QStringView release);

} // namespace ZuOperatingSystem

} // namespace qv
