#pragma once
// The settings service over "Settings.ini", one flat Name=Value list in the
// application-local folder, read once at creation and written back on request; and
// the program's folders, which need no settings instance, so the log sink, the test
// options and the holidays can find their files before the service exists.
//
// Values are stored in the machine formats whatever the user's locale: "True"/"False",
// decimal integers, floats with "." and 15 significant digits, dates "dd/mm/yyyy".
// The service is safe from any thread: an internal reader/writer lock guards the list
// and the price bins (background tasks ask for the data folders).

#include "Dashboards.h"
#include "DataProtection.h"
#include "FormTypes.h"
#include "Logging.BaseClasses.h"
#include "StringList.h"
#include "UnitGroups.h"
#include "Zu.Types.Date.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace qv {

class TContainer;

// The kinds of data folder; each has a settings key that holds its path.
enum class TDataFolder : std::uint8_t {
    fdAppLocal,
    fdLive,
    fdArchive,
    fdCache,
    fdYestbid,
    fdTimeseries,
    fdMTPASA,
    fdGasBids,
};

struct TDataFolderHelper
{
    // The enumerator without its "fd" prefix ("Live").
    static QString Name(TDataFolder folder);
    static QString ToString(TDataFolder folder) { return Name(folder); }
    // "LocalFolder" for fdLive, otherwise Name + "Folder".
    static QString SettingsKey(TDataFolder folder);
    // "Managed live data" for fdLive, otherwise Name.
    static QString Caption(TDataFolder folder);
    // Every kind but fdAppLocal.
    static bool IsConfigurable(TDataFolder folder);
};

// The page group the configuration window opens on.
enum class TConfigurationGroup : std::uint8_t { cgDefault, cgPriceBins, cgDashboards };

inline constexpr int ElectricityPriceBinCount = 12;
inline constexpr int GasPriceBinCount = 16;

class ISettings
{
public:
    virtual ~ISettings() = default;

    // Unreadable values never raise: each getter gives its zero value or the default.
    virtual bool GetAsBoolean(const QString& Name) = 0;
    virtual Zu::Types::Date::TDate GetAsDate(const QString& Name) = 0;
    virtual int GetAsInteger(const QString& Name) = 0;
    virtual double GetAsFloat(const QString& Name) = 0;
    virtual QString GetAsString(const QString& Name) = 0;
    virtual void SetAsBoolean(const QString& Name, bool Value) = 0;
    virtual void SetAsDate(const QString& Name, Zu::Types::Date::TDate Value) = 0;
    virtual void SetAsInteger(const QString& Name, int Value) = 0;
    virtual void SetAsFloat(const QString& Name, double Value) = 0;
    // An empty value removes the name. A line break in the value is stored as a blank;
    // a name holding "=" or a line break raises EArgumentException.
    virtual void SetAsString(const QString& Name, const QString& Value) = 0;
    virtual int GetIntegerDefault(const QString& Name, int Default) = 0;
    virtual double GetFloatDefault(const QString& Name, double Default) = 0;
    virtual bool GetBooleanDefault(const QString& Name, bool Default) = 0;
    // Bins count from 1; a bin outside the range raises EOutOfRangeException
    // "Invalid Bin". The setters change memory only until Save.
    virtual int GetElectricityPriceBin(int Bin) = 0;
    virtual void SetElectricityPriceBin(int Bin, int Value) = 0;
    virtual double GetGasPriceBin(int Bin) = 0;
    virtual void SetGasPriceBin(int Bin, double Value) = 0;
    virtual bool GetExtendedLive() = 0;
    // The folder kind's setting, with the test option SharedDataFolder applied; empty
    // when the setting is empty.
    virtual QString GetDataFolderPath(TDataFolder DataFolder) = 0;
    // Raises EInOutError naming the file when the settings file could not be read at
    // start-up (it is left as it is, so nothing of this run is kept) or cannot be
    // written.
    virtual void Save() = 0;
    // Raises EUserFriendlyException with the permission message when the settings
    // file cannot be written, and EInOutError naming the file when it could not be read
    // at start-up.
    virtual void ValidateWritable() = 0;
    // Takes up a settings file from elsewhere (an imported archive's): the current
    // file is first copied to its ".bak", then Contents replace it atomically and the
    // values and price bins are read again from it, so the next Save keeps what was
    // taken up; changes not saved before are dropped. Raises EInOutError naming the
    // file when the backup or the write fails (the file and the values stay as they
    // were) or when the file could not be read at start-up (it is never replaced then).
    virtual void ReplaceAndReload(const QByteArray& Contents) = 0;
    virtual QString GetSource() = 0;
    // The owned list; the caller does not free it.
    virtual TDashboardList& GetDashboards() = 0;
    virtual IUnitGroupsPtr GetUnitGroups() = 0;
    virtual void Delete(const QString& Name) = 0;
    virtual TFormType FormKeyToFormType(const QString& Key) = 0;
};
using ISettingsPtr = std::shared_ptr<ISettings>;

class TSettings final : public TLoggingInterfacedObject, public ISettings
{
public:
    // Where a service finds its files; empty members take the program's folders.
    struct TOptions
    {
        QString SettingsFolder;   // GetAppLocal()
        QString ApplicationDir;   // GetApplicationDir(): the first run imports from here
        QString InstalledDataDir; // GetInstalledDataDir()
        IDataProtectionPtr Protection; // the user's secret store, key file in SettingsFolder
    };

    TSettings();
    explicit TSettings(TOptions options);
    ~TSettings() override;
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    bool GetAsBoolean(const QString& Name) override;
    Zu::Types::Date::TDate GetAsDate(const QString& Name) override;
    int GetAsInteger(const QString& Name) override;
    double GetAsFloat(const QString& Name) override;
    QString GetAsString(const QString& Name) override;
    void SetAsBoolean(const QString& Name, bool Value) override;
    void SetAsDate(const QString& Name, Zu::Types::Date::TDate Value) override;
    void SetAsInteger(const QString& Name, int Value) override;
    void SetAsFloat(const QString& Name, double Value) override;
    void SetAsString(const QString& Name, const QString& Value) override;
    int GetIntegerDefault(const QString& Name, int Default) override;
    double GetFloatDefault(const QString& Name, double Default) override;
    bool GetBooleanDefault(const QString& Name, bool Default) override;
    int GetElectricityPriceBin(int Bin) override;
    void SetElectricityPriceBin(int Bin, int Value) override;
    double GetGasPriceBin(int Bin) override;
    void SetGasPriceBin(int Bin, double Value) override;
    bool GetExtendedLive() override;
    QString GetDataFolderPath(TDataFolder DataFolder) override;
    void Save() override;
    void ValidateWritable() override;
    void ReplaceAndReload(const QByteArray& Contents) override;
    QString GetSource() override;
    TDashboardList& GetDashboards() override { return *FDashboards; }
    IUnitGroupsPtr GetUnitGroups() override { return FUnitGroups; }
    void Delete(const QString& Name) override;
    TFormType FormKeyToFormType(const QString& Key) override;

    TDashboardList& Dashboards() { return *FDashboards; }
    IUnitGroupsPtr UnitGroups() { return FUnitGroups; }
    // The dashboard list holds its floating dashboard and that dashboard's file exists.
    bool HaveMigratedToDashboards() const;

    // The user's local data folder (XDG data home) + "/Fennick/Quorvane"; no trailing
    // delimiter. Raises EOSError when the data folder cannot be found.
    static QString GetAppLocal();
    // The running executable's folder, with a trailing delimiter.
    static QString GetApplicationDir();
    // GetAppLocal with a trailing delimiter.
    static QString GetSettingsDir();
    // The user's documents folder + "/Quorvane"; the documents folder is created when missing.
    static QString GetSharedDataFolder();
    // The installed program's data: "../share/quorvane" beside the executable's folder.
    static QString GetInstalledDataDir();

    // The newest "yyyymmdd.log" of the application-local folder (or of folder), empty
    // when there is none.
    static QString GetLatestLogFileName();
    static QString GetLatestLogFileName(const QString& folder);

    // Copies Filename from the executable's folder into the application-local folder,
    // preferring the installed data folder's copy, when ForceOverwrite is set or the
    // target is missing. A missing source does nothing; a failed copy raises EInOutError.
    static void ImportFromExistingDir(const QString& Filename, bool ForceOverwrite);
    static void ImportFromExistingDir(const QString& Filename, bool ForceOverwrite, const QString& applicationDir,
                                      const QString& installedDataDir, const QString& targetDir);

    // The window kinds' form keys, indexed by TFormType; empty for kinds without one.
    static const std::array<QString, FormTypeCount>& FormKeys();

private:
    QString FilePath(const QString& fileName) const;
    QString NotSavedMessage() const;
    // Replaces the list by the file's lines; false (logged) when the file cannot be read.
    bool LoadValues(const QString& fileName);
    void LoadUnitGroups();
    void ReadPriceBins();
    void WritePriceBins();
    void MakeBackups(bool settingsFileReadable);
    // Callers hold FLock.
    QString RawValue(const QString& Name) const;
    void SetRawValue(const QString& Name, const QString& Value);
    static bool IsProtectedName(const QString& Name);
    // The value has the form of a sealed one, whoever sealed it.
    bool IsSealedText(const QString& value) const;
    // Seals each protected value of values that is in the clear (an older version's
    // file, a seeded or an imported one); true when one was sealed.
    bool SealClearValues(TStringList& values);
    // Copies "Settings.ini" to its ".bak" with any clear protected value sealed.
    void BackUpSettingsFile();

    QString FSettingsFolder;
    QString FApplicationDir;
    QString FInstalledDataDir;
    TStringList FValues;
    std::array<int, ElectricityPriceBinCount> FElectricityPriceBins{};
    std::array<double, GasPriceBinCount> FGasPriceBins{};
    std::unique_ptr<TDashboardList> FDashboards;
    IUnitGroupsPtr FUnitGroups;
    IDataProtectionPtr FProtection;
    // "Settings.ini" existed but could not be read: it is never replaced in this run.
    bool FLoadFailed = false;
    // "UnitGroups.dat" existed but could not be read: the same for it.
    bool FUnitGroupsLoadFailed = false;

    mutable std::shared_mutex FLock;
    std::mutex FSaveLock; // one Save or ValidateWritable at a time
};

// Registers TSettings as the singleton ISettings.
void RegisterSettings(TContainer& container);

} // namespace qv
