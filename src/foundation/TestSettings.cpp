#include "TestSettings.h"

#include "Format.h"
#include "IniFile.h"
#include "Paths.h"
#include "Settings.h"

#include <QFileInfo>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>

namespace qv {

namespace {

// What identifies one version of the file on disk.
struct TFileStamp
{
    bool Exists = false;
    std::int64_t Size = 0;
    std::int64_t MTimeNs = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return {};
    return {true, static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(st.st_ino)};
}

struct TOptionsState
{
    std::shared_mutex Lock;
    bool Opened = false;
    bool ExistedAtOpen = false;
    QString FileName;
    QByteArray NativeName;
    TFileStamp Stamp;
    std::shared_ptr<const TMemIniFile> Ini;
};

TOptionsState& State()
{
    static TOptionsState* state = new TOptionsState; // lives to the end of the process; no static destructor
    return *state;
}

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
    s.NativeName = QFile::encodeName(s.FileName);
    s.Stamp = s.FileName.isEmpty() ? TFileStamp{} : StampOf(s.NativeName);
    s.ExistedAtOpen = s.Stamp.Exists;
    s.Ini.reset();
    if (s.ExistedAtOpen)
        s.Ini = std::make_shared<const TMemIniFile>(s.FileName);
}

// The current reader, re-read when the file changed since it was last read.
std::shared_ptr<const TMemIniFile> CurrentIni()
{
    TOptionsState& s = State();
    {
        std::shared_lock lock(s.Lock);
        if (s.Opened) {
            if (!s.ExistedAtOpen)
                return nullptr;
            if (StampOf(s.NativeName) == s.Stamp)
                return s.Ini;
        }
    }
    std::unique_lock lock(s.Lock);
    if (!s.Opened)
        OpenLocked(s, {});
    if (!s.ExistedAtOpen)
        return nullptr;
    const TFileStamp now = StampOf(s.NativeName);
    if (!(now == s.Stamp)) {
        s.Stamp = now;
        s.Ini = now.Exists ? std::make_shared<const TMemIniFile>(s.FileName) : nullptr;
    }
    return s.Ini;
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
    s.Opened = false;
    s.ExistedAtOpen = false;
    s.Ini.reset();
}

QString TTestSettings::FileName()
{
    CurrentIni();
    TOptionsState& s = State();
    std::shared_lock lock(s.Lock);
    return s.FileName;
}

bool TTestSettings::ReadRaw(const QString& section, const QString& key, QString& value)
{
    try {
        const auto ini = CurrentIni();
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
    return TPath::Combine(shared, ExtractFileName(defaultFolderPath));
}

} // namespace qv
