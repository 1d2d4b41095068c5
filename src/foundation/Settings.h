#pragma once
// The program's folders. These need no settings instance, so the log sink, the test
// options and the holidays can find their files before the settings service exists.

#include <QString>

namespace qv {

class TSettings
{
public:
    // The user's local data folder (XDG data home) + "/Fennick/Quorvane"; no trailing
    // delimiter. Raises EOSError when the data folder cannot be found.
    static QString GetAppLocal();
    // The running executable's folder, with a trailing delimiter.
    static QString GetApplicationDir();
    // GetAppLocal with a trailing delimiter.
    static QString GetSettingsDir();
    // The user's documents folder + "/Quorvane"; the documents folder is created when missing.
    static QString GetSharedDataFolder();
};

} // namespace qv
