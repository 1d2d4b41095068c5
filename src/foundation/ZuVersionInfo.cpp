/*
 * Answers come from literals and macros fixed at compile time, except the architecture, which is
 * asked of TZuOperatingSystem on each call.
 */
#include "ZuVersionInfo.h"

#include "ZuOperatingSystem.h"

namespace qv {

QString TZuVersionInfo::GetApplicationInformation(TZuAppInfo AppInfo)
{
    try {
        switch (AppInfo) {
        case TZuAppInfo::FileDescription:
            return QStringLiteral("Quorvane");
        case TZuAppInfo::FileVersion:
#ifdef QV_FILE_VERSION
            // The macro must expand to a quoted string literal.
            return QStringLiteral(QV_FILE_VERSION);
#else
            return {};
#endif
        case TZuAppInfo::CompanyName:
            return QStringLiteral("Fennick");
        case TZuAppInfo::ProductName:
            return QStringLiteral("Quorvane");
        case TZuAppInfo::LegalCopyright:
            return QStringLiteral("Copyright \u00A9 Fennick. All rights reserved.");
        case TZuAppInfo::Architecture:
            return TZuOperatingSystem::GetApplicationArchitecture();
        }
    } catch (...) {
    }
    // Reached after a swallowed exception or for a value outside the enum.
    return {};
}

TDateTime TZuVersionInfo::BuildDate()
{
#ifdef QV_BUILD_TIME
    // Dividing as double keeps the time of day: 129600 gives 1.5 + 25569 = 25570.5, noon on 2
    // January 1970.
    return static_cast<double>(static_cast<long long>(QV_BUILD_TIME)) / 86400.0 + 25569.0;
#else
    return 0;
#endif
}

} // namespace qv
