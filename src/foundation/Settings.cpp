/*
 * Keeps the settings as name=value lines in memory, reads them at construction and writes them
 * back in Save. Construction loads the settings file, or else its backup or an installed copy,
 * seals the user key, then fills the price-bin arrays, dashboards and unit groups. The typed
 * getters and setters go through GetAsString and SetAsString, which open and seal the protected
 * value. FLock guards the values and bins; FSaveLock serialises the operations that write the file
 * and is taken before FLock. A settings or unit-groups file that could not be read is flagged and
 * not written in that run.
 */
#include "Settings.h"

#include "AtomicFile.h"
#include "Container.h"
#include "Exception.h"
#include "Format.h"
#include "Paths.h"
#include "TestSettings.h"
#include "Zu.Utils.DateParser.h"
#include "ZuCSVFileUtils.h"
#include "ZuExceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace qv {

namespace {

const QString cSettingsFile = QStringLiteral("Settings.ini");
const QString cUnitGroupsFile = QStringLiteral("UnitGroups.dat");
const QString cBackupExt = QStringLiteral(".bak");
const QString cPriceBins = QStringLiteral("PriceBins");
const QString cGasPriceBins = QStringLiteral("GasPriceBins");
const QString cUserKey = QStringLiteral("User.Key");
// How the program's own date texts are written; the date parser reads them day-first.
const QString cDateFormat = QStringLiteral("dd/mm/yyyy");

// The text is stored when the setting is empty, while the array below replaces single unreadable
// items, so the two must list the same values in the same order. An unreadable third item, for
// instance, becomes 15.
const QString cDefaultPriceBins = QStringLiteral("-500,0,15,25,35,50,100,300,500,1000,5000,99999");
constexpr std::array<int, ElectricityPriceBinCount> cDefaultElectricityBins = {-500, 0,   15,   25,   35,   50,
                                                                               100,  300, 500, 1000, 5000, 99999};
const QString cDefaultGasPriceBins = QStringLiteral("0, 1, 2, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 8, 10, 50, 100, 1000");
constexpr std::array<double, GasPriceBinCount> cDefaultGasBins = {0,   1, 2,   3, 3.5, 4,  4.5, 5,
                                                                  5.5, 6, 6.5, 8, 10,  50, 100, 1000};

// Names the first run forgets, so that holidays, the generic-constraint database,
// the market configuration and the videos count as never updated.
const QStringList cFirstRunForgotten = {QStringLiteral("HolidaysUpdate"), QStringLiteral("GenConUpdate"),
                                        QStringLiteral("MarketUpdate"), QStringLiteral("MarketUpdateFileDate"),
                                        QStringLiteral("VideosUpdate")};

// Copied to ".bak" before each save, in this order.
const QStringList cBackedUpFiles = {cSettingsFile, QStringLiteral("LiveCharts.dat"), QStringLiteral("TimeMachines.dat"),
                                    cUnitGroupsFile};

const QString cNotWritableMessage =
    QStringLiteral("Can't write Quorvane configuration to settings.ini file.\r\n"
                   "Please contact your company's IT department and check your permissions.");

// Copies a file so that the target is never half written and is readable by the user
// alone. Raises EInOutError.
void CopyFileAtomically(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    const QByteArray bytes = in.readAll();
    // readAll returns the bytes it got even when reading fails part way, so the error is checked
    // before anything is written. Otherwise a truncated copy could replace a good target.
    if (in.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    SaveFileAtomically(target, bytes, TFileAccess::faUserOnly);
}

// The bin counted from 1; a bin outside the array raises.
template <class T, std::size_t N>
T& BinSlot(std::array<T, N>& bins, int bin)
{
    // The check comes before the cast, since a bin of 0 or less would turn into a huge index. With
    // the 12 electricity bins, bin 1 is index 0 and bin 12 is index 11, while 0 and 13 raise.
    if (bin < 1 || bin > static_cast<int>(N))
        throw EOutOfRangeException(QStringLiteral("Invalid Bin"));
    return bins[static_cast<std::size_t>(bin - 1)];
}

// Reads the items of a comma list into the bins: an item that is no number gives that
// bin's default, and bins without an item keep their value.
template <class T, std::size_t N, class TRead>
void ReadBins(const QString& text, std::array<T, N>& bins, const std::array<T, N>& defaults, TRead read)
{
    TStringList items;
    items.SetCommaText(text);
    // The shorter of list and array ends the loop, so surplus items are ignored. Reading "10,x"
    // into the electricity bins sets bin 1 to 10 and bin 2 to its default 0, and leaves bins 3 to
    // 12 as they were.
    for (std::size_t i = 0; i < std::min<std::size_t>(static_cast<std::size_t>(items.Count()), N); ++i) {
        T value{};
        bins[i] = read(items[static_cast<int>(i)], value) ? value : defaults[i];
    }
}

// Accepts True and False in any letter case, or a number, where anything but 0 is true: "0" gives
// false and "2" gives true. For other text it returns false and leaves value untouched, so the
// caller can apply its own default.
bool TryReadBoolean(const QString& text, bool& value)
{
    if (text.compare(u"True", Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text.compare(u"False", Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    double number = 0;
    if (!TryStrToFloat(text, number, TFormatSettings::Machine()))
        return false;
    value = number != 0;
    return true;
}

// Uses the same format settings as WritePriceBins and SetAsFloat, so that a number written by this
// class can be read back. Changing one side alone would break stored values.
bool TryReadFloat(const QString& text, double& value)
{
    return TryStrToFloat(text, value, TFormatSettings::Machine());
}

} // namespace

// ----------------------------------------------------------------------- TDataFolderHelper

QString TDataFolderHelper::Name(TDataFolder folder)
{
    switch (folder) {
    case TDataFolder::fdAppLocal: return QStringLiteral("AppLocal");
    case TDataFolder::fdLive: return QStringLiteral("Live");
    case TDataFolder::fdArchive: return QStringLiteral("Archive");
    case TDataFolder::fdCache: return QStringLiteral("Cache");
    case TDataFolder::fdYestbid: return QStringLiteral("Yestbid");
    case TDataFolder::fdTimeseries: return QStringLiteral("Timeseries");
    case TDataFolder::fdMTPASA: return QStringLiteral("MTPASA");
    case TDataFolder::fdGasBids: return QStringLiteral("GasBids");
    }
    return {};
}

QString TDataFolderHelper::SettingsKey(TDataFolder folder)
{
    // The live folder is the exception to the naming rule: fdCache gives "CacheFolder", but fdLive
    // gives "LocalFolder". These keys are what existing settings files hold, so changing one loses
    // the stored path.
    return folder == TDataFolder::fdLive ? QStringLiteral("LocalFolder") : Name(folder) + QStringLiteral("Folder");
}

QString TDataFolderHelper::Caption(TDataFolder folder)
{
    return folder == TDataFolder::fdLive ? QStringLiteral("Managed live data") : Name(folder);
}

bool TDataFolderHelper::IsConfigurable(TDataFolder folder) { return folder != TDataFolder::fdAppLocal; }

// ------------------------------------------------------------------------------- TSettings

const std::array<QString, FormTypeCount>& TSettings::FormKeys()
{
    // Built once, at the first call, and indexed by the enumerator's ordinal. A form type without
    // an entry here keeps an empty key, which FormKeyToFormType has to skip.
    static const std::array<QString, FormTypeCount> keys = [] {
        std::array<QString, FormTypeCount> k;
        const auto set = [&k](TFormType type, const char* key) { k[static_cast<std::size_t>(type)] = QString::fromUtf8(key); };
        set(TFormType::ftAlarms, "Alarms");
        set(TFormType::ftPreDispatch, "Pre-dispatch Prices");
        set(TFormType::ftQTDAvg, "QTD Averages");
        set(TFormType::ftMarketNotices, "Market Notices");
        set(TFormType::ftOutages, "Outages");
        set(TFormType::ftDamLevels, "Dam Levels");
        set(TFormType::ftGasOverviewSTTMBrisbane, "Gas.Overview.STTM - Brisbane");
        set(TFormType::ftGasOverviewSTTMSydney, "Gas.Overview.STTM - Sydney");
        set(TFormType::ftGasOverviewSTTMAdelaide, "Gas.Overview.STTM - Adelaide");
        set(TFormType::ftGasOverviewVicGas, "Gas.Overview.VicGas");
        set(TFormType::ftGasOverviewGSH_RBP, "Gas.Overview.GSH - RBP");
        set(TFormType::ftGasOverviewGSH_SWQP, "Gas.Overview.GSH - SWQP");
        set(TFormType::ftGasOverviewGSH_QGP, "Gas.Overview.GSH - QGP");
        set(TFormType::ftGasOverviewGSH_WAL, "Gas.Overview.GSH - WAL");
        set(TFormType::ftGasOverviewGSH_SEQ, "Gas.Overview.GSH - SEQ");
        set(TFormType::ftCurrentGen, "CurrentGen");
        set(TFormType::ftBindCon, "Constraints");
        set(TFormType::ftConstraintTimeline, "ConstraintTimeline");
        set(TFormType::ftMapOverview, "Map.Overview");
        set(TFormType::ftMapElectricity, "Map.Electricity");
        set(TFormType::ftMapGas, "Map.Gas");
        set(TFormType::ftMapWeather, "Map.Temperature");
        set(TFormType::ftMapRooftopPV, "Map.RooftopPV");
        set(TFormType::ftMapFCAS, "Map.FCAS");
        set(TFormType::ftGasNetwork, "Gas.Network");
        set(TFormType::ftLiveNetworkQLD, "Network.QLD");
        set(TFormType::ftLiveNetworkNSW, "Network.NSW");
        set(TFormType::ftLiveNetworkVIC, "Network.VIC");
        set(TFormType::ftLiveNetworkSA, "Network.SA");
        set(TFormType::ftLiveNetworkTAS, "Network.TAS");
        set(TFormType::ftDUIDForm, "DUID.Form");
        return k;
    }();
    return keys;
}

TSettings::TSettings() : TSettings(TOptions{}) {}

// Empty options fall back to the standard folders. The order of the steps matters: the folder is
// made before the protection is created for it, the protection exists before any key is sealed,
// and the values are loaded before the price bins are read from them.
TSettings::TSettings(TOptions options)
    : FSettingsFolder(options.SettingsFolder.isEmpty() ? GetAppLocal() : ExcludeTrailingPathDelimiter(options.SettingsFolder)),
      FApplicationDir(options.ApplicationDir.isEmpty() ? GetApplicationDir() : options.ApplicationDir),
      FInstalledDataDir(options.InstalledDataDir.isEmpty() ? GetInstalledDataDir() : options.InstalledDataDir),
      FProtection(std::move(options.Protection))
{
    try {
        ForceDirectories(FSettingsFolder, TFileAccess::faUserOnly);
    } catch (const EInOutError& e) {
        // Callers see a folder that cannot be created as EOSError, with the text of the original
        // error.
        RaiseOuter<EOSError>(e.Message());
    }
    if (!FProtection)
        FProtection = TUserDataProtection::CreateDefault(FSettingsFolder);

    const QString settingsFile = FilePath(cSettingsFile);
    if (QFileInfo::exists(settingsFile)) {
        if (!LoadValues(settingsFile)) {
            // Whatever made it unreadable, the file may still hold the user's settings:
            // keep it, and work from the last good copy when there is one.
            FLoadFailed = true;
            // FLoadFailed stays set even when the backup loads, because Save would otherwise
            // replace the unreadable original with the older values.
            const QString backup = settingsFile + cBackupExt;
            if (QFileInfo(backup).isFile() && LoadValues(backup))
                GetLog()->Warn(QStringLiteral("Settings read from the backup copy %1; %2 is left as it is and "
                                              "will not be written in this run")
                                   .arg(backup, settingsFile));
            else
                GetLog()->Warn(QStringLiteral("%1 is left as it is and will not be written in this run").arg(settingsFile));
        }
    } else {
        // A failed import is logged and does not stop the start: the next step can still read the
        // application folder's copy directly.
        try {
            ImportFromExistingDir(cSettingsFile, false, FApplicationDir, FInstalledDataDir, FSettingsFolder);
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("Failed to import settings"), e);
        }
        // The imported copy is read when there is one, else the file in the application folder.
        // FLoadFailed is not set whatever the result, so a first run that finds no settings at all
        // can still create the file on Save.
        LoadValues(QFileInfo::exists(settingsFile) ? settingsFile : TPath::Combine(FApplicationDir, cSettingsFile));
        for (const QString& name : cFirstRunForgotten)
            FValues.SetValues(name, QString());
    }
    // Seals the key in memory only. A key that stood in the clear stays so in the file until the
    // values are next written.
    SealClearValues(FValues);
    ReadPriceBins();

    FDashboards = std::make_unique<TDashboardList>(IncludeTrailingPathDelimiter(FSettingsFolder));
    // The setting is read at each call, so a change of SaveWindows takes effect without rebuilding
    // the list. Only the exact text "Auto", in this letter case, turns automatic saving on.
    FDashboards->OnGetAutoSave = [this](TDashboard&, bool& autoSave) {
        autoSave = GetAsString(QStringLiteral("SaveWindows")) == u"Auto";
    };

    FUnitGroups = std::make_shared<TUnitGroups>();
    LoadUnitGroups();
}

// Does not call Save: settings changed since the last write are lost unless the owner saves first,
// as Session::Finalize does.
TSettings::~TSettings() = default;

QString TSettings::FilePath(const QString& fileName) const { return TPath::Combine(FSettingsFolder, fileName); }

// Reports a failure through its result after logging it, so the constructor can go on to the
// backup copy instead of being aborted by an exception.
bool TSettings::LoadValues(const QString& fileName)
{
    try {
        FValues.LoadFromFile(fileName);
        return true;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to load settings"), e);
        return false;
    }
}

void TSettings::LoadUnitGroups()
{
    const QString fileName = FilePath(cUnitGroupsFile);
    // A missing file is a normal first run: the groups stay empty and no failure is flagged, so
    // Save will create the file.
    if (!QFileInfo::exists(fileName))
        return;
    try {
        FUnitGroups->LoadFromFile(fileName);
    } catch (const std::exception& e) {
        // The flag stops Save from overwriting the unreadable file and MakeBackups from replacing
        // its last good copy.
        FUnitGroupsLoadFailed = true;
        GetLog()->Error(QStringLiteral("Failed to load unit groups; %1 is left as it is and will not be written in this run")
                            .arg(fileName),
                        e);
    }
}

// Takes FLock itself, and the lock is not recursive, so a caller must not hold it;
// ReplaceAndReload releases it first. An empty list is replaced by the default text before
// parsing, so a new settings file ends up with both lists written out.
void TSettings::ReadPriceBins()
{
    std::unique_lock lock(FLock);
    if (RawValue(cPriceBins).isEmpty())
        SetRawValue(cPriceBins, cDefaultPriceBins);
    if (RawValue(cGasPriceBins).isEmpty())
        SetRawValue(cGasPriceBins, cDefaultGasPriceBins);

    ReadBins(RawValue(cPriceBins), FElectricityPriceBins, cDefaultElectricityBins,
             [](const QString& item, int& value) { return TryStrToInt(item, value); });
    ReadBins(RawValue(cGasPriceBins), FGasPriceBins, cDefaultGasBins, TryReadFloat);
}

// The caller holds FLock exclusively, as Save does. Between loads the arrays are what counts: this
// rewrites both texts from them, so a bin changed through its setter shows in the text only from
// here on, and text stored directly under these two names is replaced.
void TSettings::WritePriceBins()
{
    QStringList electricity;
    for (int bin : FElectricityPriceBins)
        electricity.append(IntToStr(bin));
    SetRawValue(cPriceBins, electricity.join(u','));

    TStringList gas;
    for (double bin : FGasPriceBins)
        gas.Add(FloatToStr(bin, TFormatSettings::Machine()));
    SetRawValue(cGasPriceBins, gas.CommaText());
}

// RawValue and SetRawValue neither lock nor open or seal anything. Callers hold FLock, shared for
// reading and exclusive for writing, and get a protected value in its sealed form.
QString TSettings::RawValue(const QString& Name) const { return FValues.Values(Name); }

void TSettings::SetRawValue(const QString& Name, const QString& Value) { FValues.SetValues(Name, Value); }

// Letter case is ignored, so a key stored under "user.key" is sealed as well.
bool TSettings::IsProtectedName(const QString& Name) { return Name.compare(cUserKey, Qt::CaseInsensitive) == 0; }

bool TSettings::IsSealedText(const QString& value) const
{
    // Strict decoding makes text with a character foreign to Base64 fail instead of skipping that
    // character. A clear key may still happen to be valid Base64, so the decoded bytes must also
    // be recognised by the protection.
    const auto blob = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return blob && !blob.decoded.isEmpty() && FProtection->IsProtected(*blob);
}

// Replaces each clear protected value in place, so the lines keep their order. The result is true
// when at least one line changed; BackUpSettingsFile and ReplaceAndReload use it to choose between
// writing the list and keeping the original bytes.
bool TSettings::SealClearValues(TStringList& values)
{
    bool sealed = false;
    for (int i = 0; i < values.Count(); ++i) {
        const QString name = values.Names(i);
        const QString value = values.ValueFromIndex(i);
        // Text that is already sealed must be left alone: sealing it again at each start would
        // wrap it once more, and GetAsString opens one layer only.
        if (value.isEmpty() || !IsProtectedName(name) || IsSealedText(value))
            continue;
        try {
            values.SetStrings(i, name + values.NameValueSeparator() +
                                     QString::fromLatin1(FProtection->Protect(value.toUtf8()).toBase64()));
            sealed = true;
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("%1 could not be protected and stays in the clear").arg(name), e);
        }
    }
    return sealed;
}

// ------------------------------------------------------------------------- values by kind

QString TSettings::GetAsString(const QString& Name)
{
    QString value;
    {
        // The lock covers only the copying of the text, so opening a protected value does not hold
        // up other threads.
        std::shared_lock lock(FLock);
        value = RawValue(Name);
    }
    if (value.isEmpty() || !IsProtectedName(Name))
        return value;
    const auto blob = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding alone does not prove that the value was sealed. When Unprotect gives nothing and
    // IsProtected does not recognise the bytes either, the text is a clear key that happens to be
    // valid Base64, and it is returned unchanged at the end.
    if (blob && !blob.decoded.isEmpty()) {
        if (const auto plain = FProtection->Unprotect(*blob))
            return QString::fromUtf8(*plain);
        // The sealed text is no key: the user signs in again.
        if (FProtection->IsProtected(*blob)) {
            GetLog()->Warn(QStringLiteral("%1 could not be opened: it was protected for another user or computer, "
                                          "or its key is lost or not available now")
                               .arg(Name));
            return {};
        }
    }
    // Left in the clear only when it could not be protected as it was read.
    return value;
}

QString TSettings::NotSavedMessage() const
{
    return QStringLiteral("Settings not saved: %1 could not be read at start-up and is left as it is")
        .arg(FilePath(cSettingsFile));
}

void TSettings::SetAsString(const QString& Name, const QString& Value)
{
    // One setting is one line of the file: a name must not end it or hold its
    // separator, and a value's line breaks are kept as blanks, so that no value can
    // become a second setting once saved and read again.
    if (Name.contains(u'=') || Name.contains(u'\r') || Name.contains(u'\n'))
        throw EArgumentException(QStringLiteral("Invalid setting name \"%1\": it holds \"=\" or a line break")
                                     .arg(ZuCSVFileUtils::WithoutLineBreaks(Name)));
    const QString value = ZuCSVFileUtils::WithoutLineBreaks(Value);
    // Sealing happens before the lock is taken and before anything is stored, so if Protect
    // raises, the old value remains. An empty value is stored as it is, which is how a key is
    // cleared.
    const QString stored =
        IsProtectedName(Name) && !value.isEmpty() ? QString::fromLatin1(FProtection->Protect(value.toUtf8()).toBase64()) : value;
    std::unique_lock lock(FLock);
    SetRawValue(Name, stored);
}

bool TSettings::GetAsBoolean(const QString& Name) { return GetBooleanDefault(Name, false); }

// Default covers a missing name as well as text that cannot be read as a boolean: with Default
// true, "maybe" gives true, but a stored "0" still gives false. The integer and float versions
// follow the same pattern, so a caller cannot tell an unreadable value from one equal to Default.
bool TSettings::GetBooleanDefault(const QString& Name, bool Default)
{
    bool value = false;
    return TryReadBoolean(GetAsString(Name), value) ? value : Default;
}

int TSettings::GetAsInteger(const QString& Name) { return GetIntegerDefault(Name, 0); }

int TSettings::GetIntegerDefault(const QString& Name, int Default)
{
    int value = 0;
    return TryStrToInt(GetAsString(Name), value) ? value : Default;
}

double TSettings::GetAsFloat(const QString& Name) { return GetFloatDefault(Name, 0); }

double TSettings::GetFloatDefault(const QString& Name, double Default)
{
    double value = 0;
    return TryReadFloat(GetAsString(Name), value) ? value : Default;
}

Zu::Types::Date::TDate TSettings::GetAsDate(const QString& Name)
{
    Zu::Types::Date::TDateTime value;
    const QString text = GetAsString(Name);
    // Missing and unreadable text both give the null date, so callers test for that rather than
    // catch an exception. A time part in the text is dropped.
    if (text.isEmpty() || !TDateParser::TryParse(text, value))
        return Zu::Types::Date::TDate::Null();
    return value.GetAsDate();
}

void TSettings::SetAsBoolean(const QString& Name, bool Value)
{
    SetAsString(Name, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

void TSettings::SetAsDate(const QString& Name, Zu::Types::Date::TDate Value)
{
    SetAsString(Name, FormatDateTime(cDateFormat, Value.ToSystemDateTime(), TFormatSettings::Machine()));
}

void TSettings::SetAsInteger(const QString& Name, int Value) { SetAsString(Name, IntToStr(Value)); }

void TSettings::SetAsFloat(const QString& Name, double Value)
{
    SetAsString(Name, FloatToStr(Value, TFormatSettings::Machine()));
}

void TSettings::Delete(const QString& Name)
{
    // Finding and removing the line happen under one exclusive lock, since a change by another
    // thread in between could shift the lines and remove the wrong one. A name that is not there
    // is ignored.
    std::unique_lock lock(FLock);
    const int index = FValues.IndexOfName(Name);
    if (index >= 0)
        FValues.Delete(index);
}

// ------------------------------------------------------------------------------ price bins

int TSettings::GetElectricityPriceBin(int Bin)
{
    std::shared_lock lock(FLock);
    return BinSlot(FElectricityPriceBins, Bin);
}

// Changes only the array; the PriceBins text and the file follow at the next Save.
void TSettings::SetElectricityPriceBin(int Bin, int Value)
{
    std::unique_lock lock(FLock);
    BinSlot(FElectricityPriceBins, Bin) = Value;
}

double TSettings::GetGasPriceBin(int Bin)
{
    std::shared_lock lock(FLock);
    return BinSlot(FGasPriceBins, Bin);
}

void TSettings::SetGasPriceBin(int Bin, double Value)
{
    std::unique_lock lock(FLock);
    BinSlot(FGasPriceBins, Bin) = Value;
}

// ------------------------------------------------------------------------- other services

bool TSettings::GetExtendedLive() { return GetAsBoolean(QStringLiteral("ExtendLiveDispatch2")); }

QString TSettings::GetDataFolderPath(TDataFolder DataFolder)
{
    return TTestSettings::DataFolderPath(GetAsString(TDataFolderHelper::SettingsKey(DataFolder)));
}

QString TSettings::GetSource() { return FilePath(cSettingsFile); }

TFormType TSettings::FormKeyToFormType(const QString& Key)
{
    const auto& keys = FormKeys();
    // Matches by prefix, so a key with something appended, such as "DUID.Form3", still finds its
    // type. No key in the table is the start of another, so the order does not matter now; with a
    // new key that extends an existing one, the type with the lower ordinal would win.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Without the test for an empty key, the first type lacking one would match everything,
        // because any text starts with the empty string.
        if (!keys[i].isEmpty() && Key.startsWith(keys[i], Qt::CaseSensitive))
            return static_cast<TFormType>(i);
    }
    return TFormType::ftUnknown;
}

bool TSettings::HaveMigratedToDashboards() const { return FDashboards->FloatingDashboardFileExists(); }

// ------------------------------------------------------------------------------- saving

void TSettings::MakeBackups(bool settingsFileReadable)
{
    // A copy that fails raises and skips the files after it in the list. Save logs that and
    // carries on with the saving itself.
    for (const QString& name : cBackedUpFiles) {
        // An unreadable settings file must not replace the last good copy.
        if (name == cSettingsFile && !settingsFileReadable)
            continue;
        // As with the settings file, a unit-groups file that could not be read must not replace
        // its last good copy.
        if (name == cUnitGroupsFile && FUnitGroupsLoadFailed)
            continue;
        const QString fileName = FilePath(name);
        if (!QFileInfo::exists(fileName))
            continue;
        if (name == cSettingsFile)
            BackUpSettingsFile();
        else
            CopyFileAtomically(fileName, fileName + cBackupExt);
    }
}

void TSettings::BackUpSettingsFile()
{
    // The file may still hold a key in the clear (it was read so and not saved since):
    // the copy takes the key sealed, the rest as it stands.
    const QString fileName = FilePath(cSettingsFile);
    TStringList onDisk;
    onDisk.LoadFromFile(fileName);
    // The list is written only when a line was sealed; otherwise the file is copied byte for byte.
    if (SealClearValues(onDisk))
        onDisk.SaveToFile(fileName + cBackupExt, TFileAccess::faUserOnly);
    else
        CopyFileAtomically(fileName, fileName + cBackupExt);
}

void TSettings::Save()
{
    // Held to the end, so that two saves cannot mix their backups and writes. FLock is held only
    // while the snapshot is taken, so other threads can read and change settings during the slow
    // file work.
    std::lock_guard saving(FSaveLock);
    TStringList snapshot;
    bool loadFailed = false;
    {
        // Exclusive although this looks like a read: WritePriceBins stores the two bin lists in
        // the values before they are copied.
        std::unique_lock lock(FLock);
        WritePriceBins();
        snapshot = FValues;
        loadFailed = FLoadFailed;
    }

    // The copies are taken before anything is rewritten, so each ".bak" holds the
    // file as it was before this save.
    try {
        MakeBackups(!loadFailed);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to save settings"), e);
    }
    // Unit groups are saved independently of the settings file, and a failure here is only logged,
    // so it cannot keep the settings from being written.
    if (FUnitGroupsLoadFailed) {
        GetLog()->Warn(QStringLiteral("Unit groups not saved: %1 could not be read at start-up").arg(FilePath(cUnitGroupsFile)));
    } else {
        try {
            FUnitGroups->SaveToFile(FilePath(cUnitGroupsFile));
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("Failed to save settings"), e);
        }
    }

    // Raised only now, after the backups and the unit groups have been dealt with, so an
    // unreadable settings file does not cost the user those. The caller has to handle the
    // exception; Session::Finalize logs it.
    if (loadFailed) {
        const QString message = NotSavedMessage();
        GetLog()->Error(message);
        throw EInOutError(message);
    }
    snapshot.SaveToFile(FilePath(cSettingsFile), TFileAccess::faUserOnly);
    std::unique_lock lock(FLock);
    // Only the file format is taken back from the saved copy. Taking its values too would undo any
    // setting changed by another thread while the file was being written.
    FValues.SetFileFormat(snapshot.FileFormat());
}

void TSettings::ValidateWritable()
{
    std::lock_guard saving(FSaveLock);
    // The unreadable file stays, so no change of this run can be kept: say so rather
    // than report a file that takes nothing as writable.
    if (FLoadFailed)
        throw EInOutError(NotSavedMessage());
    try {
        TStringList snapshot;
        {
            std::shared_lock lock(FLock);
            snapshot = FValues;
        }
        // The test is a real save: it replaces the file with the current values, including changes
        // not saved before. Unlike Save, it makes no backup and does not first turn the price-bin
        // arrays into text.
        snapshot.SaveToFile(FilePath(cSettingsFile), TFileAccess::faUserOnly);
        std::unique_lock lock(FLock);
        FValues.SetFileFormat(snapshot.FileFormat());
    } catch (const std::exception&) {
        RaiseOuter<EUserFriendlyException>(cNotWritableMessage);
    }
}

void TSettings::ReplaceAndReload(const QByteArray& Contents)
{
    std::lock_guard saving(FSaveLock);
    if (FLoadFailed)
        throw EInOutError(NotSavedMessage());
    const QString settingsFile = FilePath(cSettingsFile);
    // If the backup fails, the exception ends the call here, with both the file and the values in
    // memory untouched. Without an existing file there is nothing to back up.
    if (QFileInfo::exists(settingsFile))
        BackUpSettingsFile();

    // A key carried in the clear is sealed before the file is written, so it never
    // reaches the disk as it came.
    TTextFormat format;
    TStringList values(TextFile::SplitLines(TextFile::Decode(Contents, format)));
    // The list takes over the format found while decoding, so that when it has to be written in
    // place of the original bytes, the file keeps the form in which it came.
    values.SetFileFormat(format);
    if (SealClearValues(values))
        values.SaveToFile(settingsFile, TFileAccess::faUserOnly);
    else
        SaveFileAtomically(settingsFile, Contents, TFileAccess::faUserOnly);
    {
        // Memory changes only after the file is written, so a failed write leaves the running
        // program on its old settings.
        std::unique_lock lock(FLock);
        FValues = std::move(values);
        // As a fresh start would read them.
        FElectricityPriceBins = {};
        // ReadBins leaves bins without an item alone, so values from the old settings would
        // survive a shorter list. Cleared first, new contents with "PriceBins=10,20" give 10 and
        // 20 in bins 1 and 2, and 0 in the others.
        FGasPriceBins = {};
    }
    ReadPriceBins();
}

// -------------------------------------------------------------------- class-level services

QString TSettings::GetAppLocal()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw EOSError(QStringLiteral("Failed to find Windows application local folder!"));
    return TPath::Combine(ExcludeTrailingPathDelimiter(base), QStringLiteral("Fennick/Quorvane"));
}

QString TSettings::GetApplicationDir()
{
    return IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
}

QString TSettings::GetSettingsDir() { return IncludeTrailingPathDelimiter(GetAppLocal()); }

QString TSettings::GetSharedDataFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    docs = ExcludeTrailingPathDelimiter(docs);
    // Only the documents folder itself is created; the subfolder in the returned path may not
    // exist yet.
    if (!docs.isEmpty())
        QDir().mkpath(docs);
    return TPath::Combine(docs, QStringLiteral("Quorvane"));
}

QString TSettings::GetInstalledDataDir()
{
    // cleanPath resolves the "..", so a program in "/opt/app/bin/" looks for its data under
    // "/opt/app/share".
    return QDir::cleanPath(GetApplicationDir() + QStringLiteral("../share/quorvane"));
}

QString TSettings::GetLatestLogFileName() { return GetLatestLogFileName(GetAppLocal()); }

QString TSettings::GetLatestLogFileName(const QString& folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("20*.log")}, QDir::Files);
    // The latest log is the one with the greatest name, not the newest file time. The list is
    // sorted upwards and searched from its end.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        // Twelve characters leave exactly six between "20" and ".log", so longer names that also
        // fit the pattern are passed over.
        if (it->size() == 12)
            return TPath::Combine(ExcludeTrailingPathDelimiter(folder), *it);
    }
    return {};
}

void TSettings::ImportFromExistingDir(const QString& Filename, bool ForceOverwrite)
{
    ImportFromExistingDir(Filename, ForceOverwrite, GetApplicationDir(), GetInstalledDataDir(), GetAppLocal());
}

void TSettings::ImportFromExistingDir(const QString& Filename, bool ForceOverwrite, const QString& applicationDir,
                                      const QString& installedDataDir, const QString& targetDir)
{
    QString source = TPath::Combine(applicationDir, Filename);
    const QString target = TPath::Combine(targetDir, Filename);
    // An existing target wins unless ForceOverwrite is set, so an import cannot wipe out the
    // user's own file by default.
    if (!ForceOverwrite && QFileInfo::exists(target))
        return;
    // The installed program's copy is preferred when it has one.
    if (!installedDataDir.isEmpty() && QFileInfo(installedDataDir).isDir()) {
        const QString installed = TPath::Combine(installedDataDir, Filename);
        if (QFileInfo::exists(installed))
            source = installed;
    }
    // With no copy in either folder nothing happens and no error is raised, so a caller that needs
    // the file checks for it afterwards, as the constructor does. A copy that fails does raise.
    if (QFileInfo::exists(source))
        CopyFileAtomically(source, target);
}

void RegisterSettings(TContainer& container)
{
    // The instance is made with default options, so the registered service works on the standard
    // folders.
    container.RegisterSingleton<ISettings>([] { return std::make_shared<TSettings>(); });
}

} // namespace qv
