/*
 * Answers option lookups from one INI reader shared by the whole process. The typed getters go
 * through GetValue to ReadRaw, which takes the reader from CurrentReader, has it reload a changed
 * file and then looks up the key. A shared mutex guards the state but is held only while the
 * reader is fetched; the shared pointer keeps the reader alive for a lookup that overlaps Close.
 */
#include "TestSettings.h"

#include "Format.h"
#include "IniFile.h"
#include "Paths.h"
#include "Settings.h"

#include <QFileInfo>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace qv {

namespace {

struct TOptionsState
{
    std::shared_mutex Lock;
    // Separate from Reader because opened with a null Reader is a valid state: there was no file,
    // and reads give their defaults without looking again.
    bool Opened = false;
    QString FileName;
    // Only when the file existed at opening.
    std::shared_ptr<const TIniFileReader> Reader;
};

TOptionsState& State()
{
    static TOptionsState* state = new TOptionsState; // lives to the end of the process; no static destructor
    return *state;
}

// The caller must hold the lock exclusively. When no folder can be found, the name stays empty and
// the state still counts as opened, so later reads do not try again.
void OpenLocked(TOptionsState& s, const QString& folder)
{
    QString dir = folder;
    if (dir.isEmpty()) {
        try {
            dir = TSettings::GetAppLocal();
        } catch (...) {
            dir.clear();
        }
    }
    s.Opened = true;
    s.FileName = dir.isEmpty() ? QString() : TPath::Combine(dir, QStringLiteral("TestSettings.ini"));
    s.Reader.reset();
    if (!s.FileName.isEmpty() && QFileInfo::exists(s.FileName))
        s.Reader = std::make_shared<const TIniFileReader>(s.FileName);
}

std::shared_ptr<const TIniFileReader> CurrentReader()
{
    TOptionsState& s = State();
    {
        std::shared_lock lock(s.Lock);
        if (s.Opened)
            return s.Reader;
    }
    std::unique_lock lock(s.Lock);
    // Another thread may have opened the options between the release of the shared lock and this
    // one, so the flag is tested again.
    if (!s.Opened)
        OpenLocked(s, {});
    return s.Reader;
}

} // namespace

void TTestSettings::Open(const QString& folder)
{
    TOptionsState& s = State();
    std::unique_lock lock(s.Lock);
    OpenLocked(s, folder);
}

void TTestSettings::Close()
{
    TOptionsState& s = State();
    std::unique_lock lock(s.Lock);
    // The next read opens the options again, from the application-local folder even if Open had
    // named another.
    s.Opened = false;
    s.Reader.reset();
}

QString TTestSettings::FileName()
{
    // Called only to make sure the options are open. It must come before the lock below, since it
    // may lock the same mutex exclusively and a std::shared_mutex cannot be taken twice by one
    // thread.
    CurrentReader();
    TOptionsState& s = State();
    std::shared_lock lock(s.Lock);
    return s.FileName;
}

bool TTestSettings::ReadRaw(const QString& section, const QString& key, QString& value)
{
    try {
        const auto reader = CurrentReader();
        if (!reader)
            return false;
        reader->ReloadIfChanged();
        // Both the test and the read use this one object.
        const auto ini = reader->Current();
        if (!ini || !ini->ValueExists(section, key))
            return false;
        value = ini->ReadString(section, key, QString());
        return true;
    } catch (...) {
        // An unreadable file gives the defaults.
        return false;
    }
}

std::int64_t TTestSettings::ToInteger(const QString& text) { return StrToInt64Def(text, 0); }

double TTestSettings::ToFloat(const QString& text) { return StrToFloatDef(text, 0.0, TFormatSettings::Machine()); }

bool TTestSettings::MonitorReception() { return GetValue(QStringLiteral("Options"), QStringLiteral("MonitorReception"), true); }
bool TTestSettings::NeverUpdateConfiguration() { return GetValue(QStringLiteral("Options"), QStringLiteral("NeverUpdateConfiguration"), false); }
QString TTestSettings::SharedDataFolder() { return GetValue(QStringLiteral("Options"), QStringLiteral("SharedDataFolder"), QString()); }
bool TTestSettings::SkipInternetCheckOnStartup() { return GetValue(QStringLiteral("Options"), QStringLiteral("SkipInternetCheckOnStartUp"), false); }
bool TTestSettings::AllowForwardPricesShowTable() { return GetValue(QStringLiteral("Options"), QStringLiteral("AllowForwardPricesShowTable"), false); }
bool TTestSettings::AllowMultipleInstances() { return GetValue(QStringLiteral("Options"), QStringLiteral("AllowMultipleInstances"), false); }
bool TTestSettings::AllowNemwebDataFiles() { return GetValue(QStringLiteral("Options"), QStringLiteral("AllowNemwebDataFiles"), true); }
bool TTestSettings::AllowMarketDataFromInfoServer() { return GetValue(QStringLiteral("Options"), QStringLiteral("AllowMarketDataFromInfoServer"), true); }

QString TTestSettings::DataFolderPath(const QString& defaultFolderPath)
{
    if (defaultFolderPath.isEmpty())
        return {};
    const QString shared = SharedDataFolder();
    if (shared.isEmpty())
        return defaultFolderPath;
    // With "D:/Shared" set, "C:/App/Prices" becomes "D:/Shared/Prices".
    return TPath::Combine(shared, ExtractFileName(defaultFolderPath));
}

} // namespace qv
