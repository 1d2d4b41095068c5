#pragma once
// The program's own version texts: the file version written into every log line and
// sent at sign-in, and the product texts of the main window and the support page.
// Linux has no version resource: the texts are the build's.

#include "DateTimeCore.h"

#include <QString>

#include <cstdint>

namespace qv {

enum class TZuAppInfo : std::uint8_t { FileDescription, FileVersion, CompanyName, ProductName, LegalCopyright, Architecture };

class TZuVersionInfo
{
public:
    TZuVersionInfo() = delete;

    // Empty for a value the build does not define (FileVersion of a build without a
    // version). Never raises.
    static QString GetApplicationInformation(TZuAppInfo AppInfo);
    // When the program was built, as a date-time (seconds since 1970 / 86400 + 25569,
    // UTC); 0 for a build that recorded no time.
    static TDateTime BuildDate();
};

} // namespace qv
