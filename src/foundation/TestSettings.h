#pragma once
// The optional test options "TestSettings.ini" in the application-local folder
// (sections Options and Hosts). Support staff and testers use them to change server
// endpoints, relax checks, move the data folders and shift the market clock. The
// program never writes the file.
//
// Whether the file exists is decided once, when the options are opened; the values of
// a file that existed then are re-read whenever the file changes. Safe from any thread.

#include "ZuExceptions.h"

#include <QString>
#include <cstdint>
#include <type_traits>

namespace qv {

class TTestSettings
{
public:
    // Opens the options file of folder (the application-local folder when empty).
    // Called once at start-up; the first read opens them when nobody did.
    static void Open(const QString& folder = {});
    // Forgets the file (the end of the run, or a test that opens another).
    static void Close();
    static QString FileName();

    // The generic reader: Default when the file or key is missing. A key that is
    // present with an unreadable value gives the zero value of Default's kind, not
    // Default: booleans and integers are read as integers (decimal, or hex with "0x"
    // or "$"; 0 is false), floats with "." as decimal separator, texts as they stand.
    template <class T>
    static T GetValue(const QString& section, const QString& key, const T& defaultValue);

    static bool MonitorReception();
    static bool NeverUpdateConfiguration();
    static QString SharedDataFolder();
    static bool SkipInternetCheckOnStartup();
    static bool AllowForwardPricesShowTable();
    static bool AllowMultipleInstances();
    static bool AllowNemwebDataFiles();
    static bool AllowMarketDataFromInfoServer();

    // With SharedDataFolder set, the default folder's last element under it; otherwise
    // the default folder unchanged.
    static QString DataFolderPath(const QString& defaultFolderPath);

private:
    // The value of key in section, when the file has it.
    static bool ReadRaw(const QString& section, const QString& key, QString& value);
    static std::int64_t ToInteger(const QString& text);
    static double ToFloat(const QString& text);
};

template <class T>
T TTestSettings::GetValue(const QString& section, const QString& key, const T& defaultValue)
{
    QString raw;
    if constexpr (std::is_same_v<T, bool>) {
        return ReadRaw(section, key, raw) ? ToInteger(raw) != 0 : defaultValue;
    } else if constexpr (std::is_integral_v<T>) {
        return ReadRaw(section, key, raw) ? static_cast<T>(ToInteger(raw)) : defaultValue;
    } else if constexpr (std::is_floating_point_v<T>) {
        return ReadRaw(section, key, raw) ? static_cast<T>(ToFloat(raw)) : defaultValue;
    } else if constexpr (std::is_same_v<T, QString>) {
        return ReadRaw(section, key, raw) ? raw : defaultValue;
    } else {
        throw EApplicationException(QStringLiteral("Unhandled value type for option ") + key);
    }
}

// String literals read as texts.
inline QString GetTestOption(const QString& section, const QString& key, const char* defaultValue)
{
    return TTestSettings::GetValue<QString>(section, key, QString::fromUtf8(defaultValue));
}

} // namespace qv
