/*
 * Collects the alerts the program raises, keeps them sorted and free of duplicates, and presents
 * them on the desktop and by audio. AddNotification copies the current settings into an alert,
 * gives it a hash as ID and stores it; ProcessNotifications later announces the alerts not yet
 * handled, drops expired ones and rebuilds the ID index. Each channel prefers the system's own
 * facility (notification centre, speech) and falls back to pop-ups and sound files. A static
 * table, read by the position of the alert type, supplies setting keys, units, sounds and default
 * triggers. The list and its index share one lock.
 */
#include "QuorvaneNotify.h"

#include "Format.h"
#include "TestSettings.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr double SecondsPerDay = 86400.0;
// Alerts older than this at processing time are kept for the alarm list but not presented.
constexpr double PresentWindowDays = 600.0 / SecondsPerDay;
// Must stay longer than the greatest age AddNotification accepts, which is two days. Otherwise an
// alert could be dropped here, raised again by the next evaluation and presented a second time.
constexpr double KeepDays = 3.0;

const QString CurrencyFormat = QStringLiteral("$#,##0.00");
const QString NumberFormat = QStringLiteral("#,##0.00");
// The optional decimals keep a whole number short: 3 is spoken as "3", not as "3.00".
const QString SpokenNumberFormat = QStringLiteral("0.##");
const QString TimeFormat = QStringLiteral("ddd hh:mm");
const QString CrLf = QStringLiteral("\r\n");

// The constant form of TNotifyInfo. It holds plain character pointers so that the table can be
// built at compile time; the constructor of the service turns each row into strings.
struct TInfoRow
{
    TAlertClass AlertClass;
    const char* Desc;
    // Settings keys may be shared between rows: "Generator Stopped" and "Load Stopped" both use
    // AudioOutages, so switching one switches the other.
    const char* AudioSetting;
    const char* DesktopSetting;
    // Empty for a type without a trigger; TriggerKey throws for such a type.
    const char* TriggerSetting;
    const char* AudioFile;
    const char* Unit;
    // Used while the trigger setting has no stored value, and written back by ResetAlertClass.
    std::int32_t TriggerDefault;
    // Whether the shown texts set the value against the trigger, as in "$300.00 exceeds $50.00".
    bool Compare;
    bool IsCurrency;
    // Applies to the sound files only: the region's recording is played before the alert's.
    // SpeechText names the region whatever this says.
    bool SayRegion;
};

constexpr TAlertClass G = TAlertClass::tacGeneral;
constexpr TAlertClass N = TAlertClass::tacNem;
constexpr TAlertClass S = TAlertClass::tacGas;

// In TNotifyType order.
constexpr std::array<TInfoRow, NotifyTypeCount> InfoRows = {{
    {G, "Global Alert Config", "AudioEnabled", "PopupEnabled", "", "", "", 0, false, false, false},
    {G, "Operating System Alerts", "AudioAlertsOs", "DesktopAlertsOs", "", "", "", 0, false, false, false},
    {N, "Spot Price", "AudioPrice", "DesktopPrice", "SpotPriceAlarm", "SpotPriceAlarm.wav", "$", 50, true, true, true},
    {N, "Negative Spot Price", "AudioNegativePrice", "DesktopNegativePrice", "NegativeSpotPriceAlarm",
     "NegativeSpotPriceAlarm.wav", "$", -50, true, true, true},
    {N, "Non-Firm Spot Price", "AudioNonFirmPrice", "DesktopNonFirmPrice", "", "NonFirmSpotPriceAlarm.wav", "$", 0,
     false, true, false},
    {N, "Price Revision/Confirmation", "AudioPriceRevision", "DesktopPriceRevision", "", "PriceRevision.wav", "$", 0,
     false, true, true},
    {N, "Over Constrained Dispatch", "AudioOCD", "DesktopOCD", "", "OverConstrainedDispatch.wav", "", 0, true, false,
     false},
    {N, "Max Pre-Dispatch Price", "AudioPredispatch", "DesktopPredispatch", "MaxPDPriceAlarm",
     "PreDispatchPriceAlarm.wav", "$", 100, true, true, true},
    {N, "Generator Stopped", "AudioOutages", "DesktopOutages", "OutageAlarm", "GeneratorOutage.wav", "MW", 3, false,
     false, true},
    {N, "Load Stopped", "AudioOutages", "DesktopOutages", "OutageAlarm", "PumpOutage.wav", "MW", 3, false, false, true},
    {N, "Generator Started", "AudioStart", "DesktopStart", "StartAlarm", "GeneratorStarted.wav", "MW", 3, false, false,
     true},
    {N, "Load Started", "AudioStart", "DesktopStart", "StartAlarm", "PumpStarted.wav", "MW", 3, false, false, true},
    {N, "Availability Drop", "AudioAvailability", "DesktopAvailability", "AvailabilityAlarm", "AvailabilityDrop.wav",
     "MW", 250, true, false, true},
    {N, "Interconnector Constrained", "AudioInterconnectors", "DesktopInterconnectors", "",
     "InterconnectorConstrained.wav", "$", 0, false, true, false},
    {N, "Interconnector Relaxed", "AudioInterconnectors", "DesktopInterconnectors", "", "InterconnectorRelaxed.wav", "",
     0, false, false, false},
    {N, "New Binding Constraint", "AudioConstraints", "DesktopConstraints", "", "NewBindingConstraint.wav", "$", 0,
     false, true, false},
    {N, "New Market Notice", "AudioNotices", "DesktopNotices", "", "NewMarketNotice.wav", "", 0, false, false, false},
    {N, "New Short-Term PASA File", "AudioSTPasa", "DesktopSTPasa", "", "NewShortTermPASAAvailable.wav", "", 0, false,
     false, false},
    {N, "New Medium-Term PASA File (Weekly)", "AudioMTPasa", "DesktopMTPasa", "",
     "NewMediumTermPASAWeeklyAvailable.wav", "", 0, false, false, false},
    {N, "New Medium-Term PASA File (3 Hourly)", "AudioMTPasa3Hourly", "DesktopMTPasa3Hourly", "",
     "NewMediumTermPASA3HourlyAvailable.wav", "", 0, false, false, false},
    {N, "New Pre-Dispatch File", "AudioNewPredispatch", "DesktopNewPredispatch", "", "NewPreDispatchAvailable.wav", "",
     0, false, false, false},
    {N, "New Pre-Dispatch 12:30 File", "AudioNew1230PredispatchOnly", "DesktopNew1230PredispatchOnly", "",
     "NewPreDispatch1230Available.wav", "", 0, false, false, false},
    {N, "New Price Revision File", "AudioNewPriceRevision", "DesktopNewPriceRevision", "",
     "NewPriceRevisionAvailable.wav", "", 0, false, false, false},
    {S, "Price", "AudioVicGasPrice", "DesktopVicGasPrice", "VicGasPriceAlarm", "PriceAlarm.wav", "$", 10, true, true,
     true},
    {S, "Negative Price", "AudioVicGasNegativePrice", "DesktopVicGasNegativePrice", "VicGasNegativePriceAlarm",
     "NegativePriceAlarm.wav", "$", -1, true, true, true},
    {S, "Injection Above", "AudioVicGasInjectionAbove", "DesktopVicGasInjectionAbove", "VicGasInjectionAboveAlarm",
     "InjectionAbove.wav", "TJ", 1000, true, false, true},
    {S, "Injection Below", "AudioVicGasInjectionBelow", "DesktopVicGasInjectionBelow", "VicGasInjectionBelowAlarm",
     "InjectionBelow.wav", "TJ", 100, true, false, true},
    {S, "Withdrawal Above", "AudioVicGasWithdrawalAbove", "DesktopVicGasWithdrawalAbove", "VicGasWithdrawalAboveAlarm",
     "WithdrawalAbove.wav", "TJ", 1000, true, false, true},
    {S, "Withdrawal Below", "AudioVicGasWithdrawalBelow", "DesktopVicGasWithdrawalBelow", "VicGasWithdrawalBelowAlarm",
     "WithdrawalBelow.wav", "TJ", 100, true, false, true},
    {S, "Quantity Above", "AudioSttmQuantityAbove", "DesktopSttmQuantityAbove", "SttmQuantityAboveAlarm",
     "QuantityAboveAlarm.wav", "TJ", 100, true, false, true},
    {S, "Ex-Ante Above", "AudioSttmExAnteAbove", "DesktopSttmExAnteAbove", "SttmExAnteAboveAlarm",
     "ExAnteAboveAlarm.wav", "$", 10, true, true, true},
    {S, "Ex-Ante Below", "AudioSttmExAnteBelow", "DesktopSttmExAnteBelow", "SttmExAnteBelowAlarm",
     "ExAnteBelowAlarm.wav", "$", 5, true, true, true},
    {S, "Ex-Post Above Ex-Ante", "AudioSttmExPostAboveExAnte", "DesktopSttmExPostAboveExAnte",
     "SttmExPostAboveExAnteAlarm", "ExPostAboveExAnteAlarm.wav", "$", 50, true, true, true},
    {S, "Price", "AudioGshPrice", "DesktopGshPrice", "GshPriceAlarm", "PriceAlarm.wav", "$", 10, true, true, true},
    {S, "Negative Price", "AudioGshNegativePrice", "DesktopGshNegativePrice", "GshNegativePriceAlarm",
     "NegativePriceAlarm.wav", "$", -1, true, true, true},
    {S, "Quantity Above", "AudioGshQuantityAbove", "DesktopGshQuantityAbove", "GshQuantityAboveAlarm",
     "QuantityAboveAlarm.wav", "TJ", 50, true, false, true},
    {S, "VicGas Price File", "AudioVicGasPriceFile", "DesktopVicGasPriceFile", "", "NewVicGasPriceAvailable.wav", "", 0,
     false, false, false},
    {S, "VicGas Injection File", "AudioVicGasInjectionFile", "DesktopVicGasInjectionFile", "",
     "NewVicGasInjectionAvailable.wav", "", 0, false, false, false},
    {S, "STTM Ex-Ante File", "AudioSttmExAnteFile", "DesktopSttmExAnteFile", "", "NewSTTMExAnteAvailable.wav", "", 0,
     false, false, false},
    {S, "STTM Ex-Post File", "AudioSttmExPostFile", "DesktopSttmExPostFile", "", "NewSTTMExPostAvailable.wav", "", 0,
     false, false, false},
    {S, "STTM Quantity File", "AudioSttmQuantityFile", "DesktopSttmQuantityFile", "", "NewSTTMQuantityAvailable.wav",
     "", 0, false, false, false},
    {S, "GSH Summary File", "AudioGshSummaryFile", "DesktopGshSummaryFile", "", "NewGSHSummaryAvailable.wav", "", 0,
     false, false, false},
    {G, "Audio Value", "AudioValue", "DesktopValue", "", "", "", 0, false, false, false},
}};

// The position is the numeric value of TAlertRegionCode: the constructor casts the index to the
// enum and GetRegionCode goes the other way. A code added or moved here needs the same change in
// the enum.
constexpr std::array<const char*, 10> RegionCodes = {"QLD1", "VIC1", "NSW1", "SA1",  "TAS1",
                                                     "RBP1", "SWQP1", "QGP1", "WAL1", "SEQ1"};

// What a region is called depends on the alert class: QLD1 is "Queensland" for tacNem but "STTM -
// Brisbane" for tacGas, so the class is part of the key.
struct TRegionRow
{
    TAlertClass AlertClass;
    TAlertRegionCode Region;
    const char* Name;
    const char* AudioFile;
};

// A pair that is not listed, such as tacGas with TAS1, has no name and no recording; the texts
// then use the plain code and the region sound is left out.
constexpr std::array<TRegionRow, 14> RegionRows = {{
    {N, TAlertRegionCode::tarcQLD, "Queensland", "Queensland.wav"},
    {N, TAlertRegionCode::tarcVIC, "Victoria", "Victoria.wav"},
    {N, TAlertRegionCode::tarcNSW, "New South Wales", "NewSouthWales.wav"},
    {N, TAlertRegionCode::tarcSA, "South Australia", "SouthAustralia.wav"},
    {N, TAlertRegionCode::tarcTAS, "Tasmania", "Tasmania.wav"},
    {S, TAlertRegionCode::tarcVIC, "VicGas", "VicGas.wav"},
    {S, TAlertRegionCode::tarcQLD, "STTM - Brisbane", "STTMBrisbane.wav"},
    {S, TAlertRegionCode::tarcNSW, "STTM - Sydney", "STTMSydney.wav"},
    {S, TAlertRegionCode::tarcSA, "STTM - Adelaide", "STTMAdelaide.wav"},
    {S, TAlertRegionCode::tarcRBP, "GSH - RBP", "GSHRBP.wav"},
    {S, TAlertRegionCode::tarcSWQP, "GSH - SWQP", "GSHSWQP.wav"},
    {S, TAlertRegionCode::tarcQGP, "GSH - QGP", "GSHQGP.wav"},
    {S, TAlertRegionCode::tarcWAL, "GSH - WAL", "GSHWAL.wav"},
    {S, TAlertRegionCode::tarcSEQ, "GSH - SEQ", "GSHSEQ.wav"},
}};

// These types are accepted up to two days after their alert time, the others one day.
bool IsGshType(TNotifyType type)
{
    return type == TNotifyType::tntGshPrice || type == TNotifyType::tntGshNegativePrice ||
           type == TNotifyType::tntGshQuantityAbove;
}

// -1, 0, 1; a value that is not a number comes before every number.
int CompareReal(double a, double b)
{
    // Ordinary comparisons with NaN are all false, which would make NaN equal to every number and
    // break the order the sorted insert relies on. Alerts without a value do carry NaN, so the
    // case is a common one.
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan)
        return aNan == bNan ? 0 : (aNan ? -1 : 1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

namespace QuorvaneNotify {

bool IsGasAlertType(TNotifyType type)
{
    const int i = static_cast<int>(type);
    // Tests two stretches of the enum, so a type inserted into or moved out of either one changes
    // the answer without any edit here.
    return (i >= static_cast<int>(TNotifyType::tntVicGasPrice) && i <= static_cast<int>(TNotifyType::tntSttmExAnteBelow)) ||
           (i >= static_cast<int>(TNotifyType::tntGshPrice) && i <= static_cast<int>(TNotifyType::tntGshSummaryFile));
}

// Chooses the word between value and trigger in the shown texts: "below" for the types listed,
// "exceeds" for the rest. A new type that fires under its trigger has to be added here.
bool IsBelowType(TNotifyType type)
{
    switch (type) {
    case TNotifyType::tntNegativeSpotPrice:
    case TNotifyType::tntVicGasNegativePrice:
    case TNotifyType::tntVicGasInjectionBelow:
    case TNotifyType::tntVicGasWithdrawalBelow:
    case TNotifyType::tntSttmExAnteBelow:
    case TNotifyType::tntGshNegativePrice:
        return true;
    default:
        return false;
    }
}

} // namespace QuorvaneNotify

// ---- One alert ---------------------------------------------------------------------

QString TQuorvaneNotification::Hash() const
{
    // Two alerts are the same only if all these fields agree. The enabled flags take part, so an
    // alert raised again after its audio or desktop setting was switched gets another ID and is
    // stored as a new one. The ID is taken once, when the alert is added; later changes to
    // Notified and AudioRegionOnly leave it as it was.
    const QString text = Format(u"%g.%d.%g.%g.%d.%d.%d.%s.%s.%d.%g",
                                {TimeStamp, static_cast<int>(NotifyType), TriggerValue, Value, Notified ? 1 : 0,
                                 AudioEnabled ? 1 : 0, DesktopEnabled ? 1 : 0, RegionCode, AdditionalInfo,
                                 AudioRegionOnly ? 1 : 0, SourceGenTime});
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool TNotificationComparer::operator()(const TQuorvaneNotification& a, const TQuorvaneNotification& b) const
{
    // The first field that differs decides. Since ProcessNotifications walks the list from the
    // front, this is also the order of presentation: older source files first, then earlier alert
    // times within one file.
    if (const int c = CompareReal(a.SourceGenTime, b.SourceGenTime))
        return c < 0;
    if (const int c = CompareReal(a.TimeStamp, b.TimeStamp))
        return c < 0;
    if (a.NotifyType != b.NotifyType)
        return a.NotifyType < b.NotifyType;
    if (const int c = a.RegionCode.compare(b.RegionCode, Qt::CaseSensitive))
        return c < 0;
    if (const int c = CompareReal(a.Value, b.Value))
        return c < 0;
    return a.AdditionalInfo.compare(b.AdditionalInfo, Qt::CaseSensitive) < 0;
}

// ---- The service -------------------------------------------------------------------

TQuorvaneNotify::TQuorvaneNotify(ISettingsPtr settings, IRefreshNotifierPtr hub,
                                 std::unique_ptr<TSoundQueue> soundQueue, QString applicationDir)
    : FAppSettings(std::move(settings)), FApplicationDir(std::move(applicationDir)),
      FSoundQueue(std::move(soundQueue)), FNotificationQueue(std::make_unique<TPopupQueue>()),
      FOctopus(std::move(hub))
{
    GetLog()->Info(QStringLiteral("Initializing"));
    // The index serves as the numeric value of the alert type in both arrays, which is why
    // GetNotifyInfo can look a type up without searching.
    for (std::size_t i = 0; i < InfoRows.size(); ++i) {
        const TInfoRow& row = InfoRows[i];
        TNotifyInfo& info = FNotifyInfo[i];
        info.AlertClass = row.AlertClass;
        info.Desc = QString::fromLatin1(row.Desc);
        info.AudioSetting = QString::fromLatin1(row.AudioSetting);
        info.DesktopSetting = QString::fromLatin1(row.DesktopSetting);
        info.TriggerSetting = QString::fromLatin1(row.TriggerSetting);
        info.AudioFile = QString::fromLatin1(row.AudioFile);
        info.UnitOfMeasurement = QString::fromLatin1(row.Unit);
        info.TriggerDefault = row.TriggerDefault;
        info.Compare = row.Compare;
        info.IsCurrency = row.IsCurrency;
        info.SayRegion = row.SayRegion;
    }
    for (std::size_t i = 0; i < RegionCodes.size(); ++i)
        FAlertRegionCodes.insert(QString::fromLatin1(RegionCodes[i]), static_cast<TAlertRegionCode>(i));
    for (const TRegionRow& row : RegionRows) {
        // Keyed by class and region together, because the same region code appears once for each
        // market.
        FAllAlertRegionInfo[{row.AlertClass, row.Region}] = {QString::fromLatin1(RegionCodes[static_cast<int>(row.Region)]),
                                                             QString::fromLatin1(row.Name),
                                                             QString::fromLatin1(row.AudioFile)};
    }
    // A queue handed in by the caller is kept. RegisterQuorvaneNotify passes none, so the
    // registered service makes its own here.
    if (!FSoundQueue)
        FSoundQueue = std::make_unique<TSoundQueue>(
            TTestSettings::GetValue(QStringLiteral("Options"), QStringLiteral("ForceDisableTTSFPUExceptions"), false));
    GetLog()->Info(QStringLiteral("Initialized"));
}

TQuorvaneNotify::~TQuorvaneNotify()
{
    GetLog()->Info(QStringLiteral("Destroying"));
    // The handler captures this object, so it is taken away before anything is torn down.
    if (FNotificationCenter)
        FNotificationCenter->SetAnswerHandler({});
    {
        std::lock_guard lock(FNotificationsLock);
        // The index holds plain pointers to the alerts the list owns, so it is emptied before its
        // targets go.
        FNotificationIndex.clear();
        FNotifications.clear();
    }
    FSoundQueue.reset();
    FlushNotifyQueue();
    GetLog()->Info(QStringLiteral("Destroyed"));
}

QStringList TQuorvaneNotify::SoundFileNames()
{
    QStringList names;
    const auto add = [&names](const char* name) {
        const QString file = QString::fromLatin1(name);
        // Several rows share a recording, for example PriceAlarm.wav for two markets, and rows
        // without one have an empty name. Each file is listed once, alert sounds first and region
        // names after them.
        if (!file.isEmpty() && !names.contains(file))
            names << file;
    };
    for (const TInfoRow& row : InfoRows)
        add(row.AudioFile);
    for (const TRegionRow& row : RegionRows)
        add(row.AudioFile);
    return names;
}

const TNotifyInfo& TQuorvaneNotify::GetNotifyInfo(TNotifyType type) const
{
    const auto i = static_cast<std::size_t>(type);
    // The cast to an unsigned type turns a negative value into a huge one, so a single test covers
    // both ends of the range.
    if (i >= FNotifyInfo.size())
        throw EOutOfRangeException(QStringLiteral("Unhandled Notification Type : ") +
                                   (QuorvaneNotify::NotifyTypeName(type).isEmpty()
                                        ? QString::number(static_cast<int>(type))
                                        : QuorvaneNotify::NotifyTypeName(type)));
    return FNotifyInfo[i];
}

// Throws for a type without a trigger as well as for an unknown type. The trigger getters catch
// this and answer NoTriggerValue.
const QString& TQuorvaneNotify::TriggerKey(TNotifyType type) const
{
    const TNotifyInfo& info = GetNotifyInfo(type);
    if (info.TriggerSetting.isEmpty())
        throw EOutOfRangeException(QStringLiteral("Unhandled Notification Trigger : ") +
                                   QuorvaneNotify::NotifyTypeName(type));
    return info.TriggerSetting;
}

// Answers false for an unknown channel, an unknown type or a setting that cannot be read; the last
// two are also logged. A caller therefore cannot tell a failure from a channel that is switched
// off.
bool TQuorvaneNotify::GetEnabled(TNotifyType type, int channel)
{
    try {
        const TNotifyInfo& info = GetNotifyInfo(type);
        if (channel == NotifyChannelAudio)
            return FAppSettings->GetAsBoolean(info.AudioSetting);
        if (channel == NotifyChannelDesktop)
            return FAppSettings->GetAsBoolean(info.DesktopSetting);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred in GetEnabled : ") + QString::fromUtf8(e.what()));
    }
    return false;
}

void TQuorvaneNotify::SetEnabled(TNotifyType type, int channel, bool value)
{
    try {
        const TNotifyInfo& info = GetNotifyInfo(type);
        if (channel == NotifyChannelAudio) {
            FAppSettings->SetAsBoolean(info.AudioSetting, value);
        } else if (channel == NotifyChannelDesktop) {
            FAppSettings->SetAsBoolean(info.DesktopSetting, value);
            // An explicit choice for system notifications, on or off, ends the wait begun by
            // AutoConfigure. Without this, PresentDesktop could switch them on again after the
            // user had switched them off.
            if (type == TNotifyType::tntOsAlerts)
                FDesktopOsPending = false;
        }
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred in SetEnabled : ") + QString::fromUtf8(e.what()));
    }
}

std::int32_t TQuorvaneNotify::GetTriggerValue(TNotifyType type)
{
    try {
        // The stored setting wins and the table's default fills in when there is none, for example
        // 50 for "Spot Price".
        return FAppSettings->GetIntegerDefault(TriggerKey(type), GetNotifyInfo(type).TriggerDefault);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred in GetTriggerValue : ") + QString::fromUtf8(e.what()));
        return QuorvaneNotify::NoTriggerValue;
    }
}

void TQuorvaneNotify::SetTriggerValue(TNotifyType type, std::int32_t value)
{
    try {
        FAppSettings->SetAsInteger(TriggerKey(type), value);
        // Reached only after the setting was written. The index needs no check of its own, since
        // TriggerKey would already have thrown for a type out of range.
        FNotifyInfo[static_cast<std::size_t>(type)].TriggerValue = value;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred in SetTriggerValue : ") + QString::fromUtf8(e.what()));
    }
}

std::int32_t TQuorvaneNotify::GetTriggerDefault(TNotifyType type)
{
    try {
        // Called only for its exception: a type without a trigger must give NoTriggerValue and not
        // the 0 in its table row.
        TriggerKey(type);
        return GetNotifyInfo(type).TriggerDefault;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred in GetTriggerDefault : ") + QString::fromUtf8(e.what()));
        return QuorvaneNotify::NoTriggerValue;
    }
}

// Switches both channels of the class off and puts the triggers back to their defaults. For
// tacGeneral this includes the global audio and desktop switches. Unlike SetEnabled it catches
// nothing, so a failing settings store stops it part way and the caller gets the exception.
void TQuorvaneNotify::ResetAlertClass(TAlertClass alertClass)
{
    for (const TNotifyInfo& info : FNotifyInfo) {
        if (info.AlertClass != alertClass)
            continue;
        FAppSettings->SetAsBoolean(info.AudioSetting, false);
        FAppSettings->SetAsBoolean(info.DesktopSetting, false);
        if (!info.TriggerSetting.isEmpty())
            FAppSettings->SetAsInteger(info.TriggerSetting, info.TriggerDefault);
    }
}

QString TQuorvaneNotify::GetRegionCode(TAlertRegionCode region)
{
    const auto i = static_cast<std::size_t>(region);
    // A value outside the table gives an empty string, not an exception.
    return i < RegionCodes.size() ? QString::fromLatin1(RegionCodes[i]) : QString();
}

void TQuorvaneNotify::SetNotificationCenter(INotificationCenterPtr center)
{
    std::lock_guard lock(FNotificationsLock);
    if (FNotificationCenter)
        FNotificationCenter->SetAnswerHandler({});
    // Notifications still waiting for the old centre's answer are forgotten and do not come up as
    // pop-ups.
    FUnansweredDesktop.clear();
    FNotificationCenter = std::move(center);
    // Null is allowed: the desktop channel then counts as unsupported and pop-ups are used.
    if (FNotificationCenter)
        FNotificationCenter->SetAnswerHandler(
            [this](const QString& name, bool shown, const QString& reason) { DesktopAnswered(name, shown, reason); });
}

void TQuorvaneNotify::DesktopAnswered(const QString& name, bool shown, const QString& reason)
{
    std::lock_guard lock(FNotificationsLock);
    // Taking the entry out means only the first answer for a name counts. A second one, or one for
    // a name from a former centre, finds an empty text and does nothing.
    const QString html = FUnansweredDesktop.take(name);
    if (shown || html.isEmpty())
        return;
    // A refused or unanswered notification would be an alert never seen.
    GetLog()->Info(QStringLiteral("Notification ") + name + QStringLiteral(" shown as a pop-up, the desktop's centre ") +
                   reason);
    ShowPopup(html);
}

bool TQuorvaneNotify::IsChannelSupported(int channel)
{
    if (channel == NotifyChannelAudio)
        return FSoundQueue->TextToSpeechSupported();
    // Asked anew on each call, so a centre that becomes available later is noticed.
    if (channel == NotifyChannelDesktop)
        return FNotificationCenter && FNotificationCenter->IsAvailable();
    return false;
}

// ---- Adding ------------------------------------------------------------------------

void TQuorvaneNotify::AddNotification(TNotifyType type, TDateTime alertTime, const QString& regionCode,
                                      double triggerValue, double value, TDateTime sourceGenTime)
{
    AddNotification(type, alertTime, regionCode, triggerValue, value, QString(), sourceGenTime);
}

void TQuorvaneNotify::AddNotification(TNotifyType type, TDateTime alertTime, const QString& additionalText,
                                      TDateTime sourceGenTime)
{
    // NaN stands for "no trigger" and "no value"; ValueText turns it into an empty text and
    // SpeechText leaves the number out.
    AddNotification(type, alertTime, QString(), std::nan(""), std::nan(""), additionalText, sourceGenTime);
}

void TQuorvaneNotify::AddNotification(TNotifyType type, TDateTime alertTime, const QString& regionCode,
                                      double triggerValue, double value, const QString& additionalText,
                                      TDateTime sourceGenTime)
{
    const TNotifyInfo& info = GetNotifyInfo(type);
    const double maxAgeDays = IsGshType(type) ? 2.0 : 1.0;
    // The NaN test is needed because a comparison with NaN is false and would let the alert
    // through. The alert time must be on the same clock as AESTNow, or the age comes out wrong by
    // the time difference.
    if (std::isnan(alertTime) || alertTime < ZuDateUtils::AESTNow() - maxAgeDays)
        return;

    auto n = std::make_unique<TQuorvaneNotification>();
    try {
        // The alert keeps the channel switches as they are now, even if they change before it is
        // presented. If they cannot be read, the alert is dropped.
        n->AudioEnabled = FAppSettings->GetAsBoolean(info.AudioSetting);
        n->DesktopEnabled = FAppSettings->GetAsBoolean(info.DesktopSetting);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred in AddNotification : ") + QString::fromUtf8(e.what()));
        return;
    }
    n->TimeStamp = alertTime;
    n->NotifyType = type;
    n->TriggerValue = triggerValue;
    n->Value = value;
    n->RegionCode = regionCode;
    n->AdditionalInfo = additionalText;
    n->SourceGenTime = sourceGenTime;
    // With both channels off there is nothing to present, so the alert only enters the list and
    // ProcessNotifications passes over it.
    n->Notified = !n->AudioEnabled && !n->DesktopEnabled;
    n->AudioRegionOnly = false;
    // The hash covers the fields set above, so it has to come after them.
    n->ID = n->Hash();

    // A copy for the broadcast below, since the alert is moved into the list and may be purged by
    // another thread once the lock is released.
    const QString id = n->ID;
    {
        std::lock_guard lock(FNotificationsLock);
        // The evaluation runs on every data update and raises the same alert again.
        if (FNotificationIndex.contains(id))
            return;
        // Inserting into the list moves the owning pointers, not the alerts, so this address stays
        // valid until the alert is erased.
        TQuorvaneNotification* raw = n.get();
        // The upper bound puts an alert behind those that compare equal, so they keep the order in
        // which they arrived.
        const auto at = std::upper_bound(FNotifications.begin(), FNotifications.end(), n,
                                         [](const auto& a, const auto& b) { return TNotificationComparer()(*a, *b); });
        FNotifications.insert(at, std::move(n));
        FNotificationIndex.insert(id, raw);
    }
    // Sent after the lock is released, so a listener on another thread can fetch the alert by its
    // ID without waiting for this one. The hub is optional.
    if (FOctopus)
        FOctopus->Broadcast(TNotificationType::ntNewAlertCreated, TBroadcastData::Create(id), false);
}

std::vector<TQuorvaneNotification> TQuorvaneNotify::Notifications() const
{
    // Gives copies, so a caller can keep the result while a later purge frees the originals.
    std::lock_guard lock(FNotificationsLock);
    std::vector<TQuorvaneNotification> result;
    result.reserve(FNotifications.size());
    for (const auto& n : FNotifications)
        result.push_back(*n);
    return result;
}

bool TQuorvaneNotify::GetNotification(const QString& id, TNotifyData& data)
{
    std::lock_guard lock(FNotificationsLock);
    const auto it = FNotificationIndex.constFind(id);
    // For an unknown ID, including one whose alert has expired, the caller's data is left
    // untouched.
    if (it == FNotificationIndex.constEnd())
        return false;
    data = BuildNotifyData(**it);
    return true;
}

// ---- Presenting --------------------------------------------------------------------

void TQuorvaneNotify::ProcessNotifications()
{
    std::lock_guard lock(FNotificationsLock);
    for (const auto& n : FNotifications) {
        if (n->Notified)
            continue;
        Announce(*n);
        // Set whatever Announce did. An alert that was too old, muted or failed to show is not
        // tried again on the next run.
        n->Notified = true;
    }
    // The index points straight at the alerts PurgeExpired may free, so it is emptied first and
    // filled again from those that remain. The lock held since the start keeps other threads from
    // seeing it empty.
    FNotificationIndex.clear();
    PurgeExpired();
    RebuildIndex();
}

// Only inserts, so the index must have been cleared beforehand, or entries of purged alerts would
// stay in it.
void TQuorvaneNotify::RebuildIndex()
{
    for (const auto& n : FNotifications)
        FNotificationIndex.insert(n->ID, n.get());
}

void TQuorvaneNotify::Announce(TQuorvaneNotification& n)
{
    // Keeps a start with a backlog quiet: alerts more than ten minutes old stay in the list but
    // are neither shown nor heard.
    if (std::isnan(n.TimeStamp) || n.TimeStamp < ZuDateUtils::AESTNow() - PresentWindowDays)
        return;
    // The desktop channel shows every region's alert; the merging below concerns audio only.
    if (n.DesktopEnabled)
        PresentDesktop(n);
    if (!n.AudioEnabled)
        return;
    // Keeps audio short when one event hits several regions. Say a spot price alert for QLD1 is
    // announced in full. One for NSW1 with the same time and type then finds another region in the
    // record and gives only the region's name. A further one for NSW1 finds its own region and
    // stays silent, even if its value differs.
    bool sameRegion = false;
    bool otherRegion = false;
    for (const TAudioNotify& recent : FLastAudioNotifications) {
        if (recent.AlertTime != n.TimeStamp || recent.AlertType != n.NotifyType)
            continue;
        if (recent.AlertRegion == n.RegionCode)
            sameRegion = true;
        else
            otherRegion = true;
    }
    if (sameRegion)
        return;
    if (otherRegion)
        n.AudioRegionOnly = true;
    // Recorded before playing, so the alert counts as announced even when the global audio switch
    // mutes it.
    FLastAudioNotifications.push_back({n.TimeStamp, n.NotifyType, n.RegionCode});
    PresentAudio(n);
}

void TQuorvaneNotify::PresentDesktop(const TQuorvaneNotification& n)
{
    if (!GetEnabled(TNotifyType::tntGeneral, NotifyChannelDesktop))
        return;
    // The notification service was missing at start-up but has appeared since. SetEnabled clears
    // the pending flag, so this switch happens once.
    if (FDesktopOsPending && IsChannelSupported(NotifyChannelDesktop)) {
        GetLog()->Info(QStringLiteral("Enabling Windows Notifications"));
        SetEnabled(TNotifyType::tntOsAlerts, NotifyChannelDesktop, true);
    }
    // Both conditions matter: the user may prefer the program's own pop-ups although a centre is
    // there, and a centre in use may go away.
    if (IsChannelSupported(NotifyChannelDesktop) && GetEnabled(TNotifyType::tntOsAlerts, NotifyChannelDesktop))
        DoOsDesktopNotify(n);
    else
        DoInternalDesktopNotify(n);
}

void TQuorvaneNotify::PresentAudio(const TQuorvaneNotification& n)
{
    if (!GetEnabled(TNotifyType::tntGeneral, NotifyChannelAudio))
        return;
    try {
        // Speech needs an engine and the user's consent; otherwise the recordings are used. An
        // exception from either way is logged here, so one failing alert does not keep
        // ProcessNotifications from the rest.
        if (IsChannelSupported(NotifyChannelAudio) && GetEnabled(TNotifyType::tntOsAlerts, NotifyChannelAudio))
            FSoundQueue->Enqueue(TAudioRecType::arSpeak, SpeechText(n));
        else
            PlayAlertSounds(n);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred in PresentAudio : ") + QString::fromUtf8(e.what()));
    }
}

void TQuorvaneNotify::PlayAlertSounds(const TQuorvaneNotification& n)
{
    const TNotifyInfo& info = GetNotifyInfo(n.NotifyType);
    // The region's recording comes first and the alert's second, for example Queensland.wav and
    // then SpotPriceAlarm.wav. With AudioRegionOnly set the second is left out, so a type that
    // does not say its region then plays nothing.
    if (info.SayRegion) {
        if (const auto region = GetAlertRegionInfo(n))
            FSoundQueue->Enqueue(TAudioRecType::arPlayAudioFile, FApplicationDir + region->AudioFileName);
    }
    // The file name is appended directly, so the application folder must end with a path
    // separator.
    if (!n.AudioRegionOnly && !info.AudioFile.isEmpty())
        FSoundQueue->Enqueue(TAudioRecType::arPlayAudioFile, FApplicationDir + info.AudioFile);
}

std::optional<TAlertRegionInfo> TQuorvaneNotify::GetAlertRegionInfo(const TQuorvaneNotification& n) const
{
    // Looks up in two steps: the text code gives the enum value, and that with the alert's class
    // gives the entry. Alerts may carry other text here, such as a constraint name, so an unknown
    // code is normal and gives no value.
    const auto code = FAlertRegionCodes.constFind(n.RegionCode);
    if (code == FAlertRegionCodes.constEnd())
        return std::nullopt;
    const auto it = FAllAlertRegionInfo.find({GetNotifyInfo(n.NotifyType).AlertClass, *code});
    if (it == FAllAlertRegionInfo.end())
        return std::nullopt;
    return it->second;
}

QString TQuorvaneNotify::SpeechText(const TQuorvaneNotification& n) const
{
    const TNotifyInfo& info = GetNotifyInfo(n.NotifyType);
    QString region;
    // Prefers the region's full name and falls back to the plain code. For a new binding
    // constraint the code is left out of the speech altogether.
    if (const auto entry = GetAlertRegionInfo(n))
        region = entry->Name;
    else if (!n.RegionCode.isEmpty() && n.NotifyType != TNotifyType::tntNewBindingConstraint)
        region = n.RegionCode;
    // The kind of alert was already announced for another region with the same time, so the name
    // alone is enough.
    if (n.AudioRegionOnly)
        return region;
    QString text = info.Desc + u' ' + region + QStringLiteral(". ");
    // The audio switch of the "Audio Value" row is not an alert of its own; it decides whether
    // numbers are spoken at all. With it off the text ends here, for example "Spot Price
    // Queensland. ".
    if (!FAppSettings->GetAsBoolean(FNotifyInfo[static_cast<std::size_t>(TNotifyType::tntAudioValue)].AudioSetting))
        return text;
    // Speech engines read "$1,234.50" as a string of symbols and voice every ".00": the
    // spoken form is words and plain digits ("1234 dollars 50"); the shown texts keep
    // their formats.
    const double value = n.Value;
    if (std::isnan(value)) {
        // Nothing to say.
    } else if (info.IsCurrency) {
        if (value < 0)
            text += QStringLiteral("Negative ");
        const double amount = std::fabs(value);
        // Counting in whole cents avoids stray decimals. 1234.5 becomes 123450 cents and is spoken
        // as "1234 dollars 50"; 0.35 becomes "35 cents"; -50 becomes "Negative 50 dollars".
        const long long cents = std::llround(amount * 100);
        if (amount < 1) {
            text += QString::number(cents) + QStringLiteral(" cents");
        } else {
            const long long dollars = cents / 100;
            text += QString::number(dollars) + (dollars == 1 ? QStringLiteral(" dollar") : QStringLiteral(" dollars"));
            if (cents % 100 != 0)
                text += u' ' + QString::number(cents % 100);
        }
    } else {
        text += FormatFloat(SpokenNumberFormat, value);
    }
    if (info.UnitOfMeasurement == u"TJ")
        text += QStringLiteral(" tera joules");
    else if (info.UnitOfMeasurement == u"MW")
        text += QStringLiteral(" megawatts");
    return text;
}

// Gives the shown form of a number: "$1,234.50" for a currency type, "250.00 MW" for one with a
// unit. NaN gives an empty text, which DesktopBody uses to tell that there is no trigger.
QString TQuorvaneNotify::ValueText(const TNotifyInfo& info, double value) const
{
    if (std::isnan(value))
        return {};
    if (info.IsCurrency)
        return FormatFloat(CurrencyFormat, value);
    QString text = FormatFloat(NumberFormat, value);
    if (!info.UnitOfMeasurement.isEmpty())
        text += u' ' + info.UnitOfMeasurement;
    return text;
}

TNotifyData TQuorvaneNotify::BuildNotifyData(const TQuorvaneNotification& n) const
{
    const TNotifyInfo& info = GetNotifyInfo(n.NotifyType);
    TNotifyData data;
    data.ID = n.ID;
    data.AlertDesc = info.Desc;
    const auto region = GetAlertRegionInfo(n);
    // An unknown region code is shown as it is, so a constraint name still reaches the reader.
    data.AlertRegion = region ? region->Name : n.RegionCode;
    data.AlertTrigger = ValueText(info, n.TriggerValue);
    data.AlertValue = ValueText(info, n.Value);
    data.AlertAdditional = n.AdditionalInfo;
    data.AlertTime = n.TimeStamp;
    data.AlertCompare = info.Compare;
    data.AlertType = n.NotifyType;
    data.AlertSourceGenTime = n.SourceGenTime;
    // The unformatted number beside the text, for receivers that calculate with it; NaN when the
    // alert has no value.
    data.RealValue = n.Value;
    data.UnitOfMeasurement = info.IsCurrency ? QStringLiteral("$") : info.UnitOfMeasurement;
    return data;
}

// Builds the plain text for the system's notification: region in brackets, value, optional
// additional text and time, each on its own line. The alert's description is not in it, because
// DoOsDesktopNotify passes that as the title.
QString TQuorvaneNotify::DesktopBody(const TNotifyData& data) const
{
    QString body;
    if (!data.AlertRegion.isEmpty())
        body += Format(u"(%s)%s", {data.AlertRegion, CrLf});
    body += data.AlertValue;
    // Comparing types may still be raised without a trigger; the sentence would then break off
    // after "exceeds".
    if (!data.AlertTrigger.isEmpty() && data.AlertCompare)
        body += (QuorvaneNotify::IsBelowType(data.AlertType) ? QStringLiteral(" below ") : QStringLiteral(" exceeds ")) +
                data.AlertTrigger;
    if (!data.AlertAdditional.isEmpty())
        body += CrLf + data.AlertAdditional;
    body += CrLf + FormatDateTime(TimeFormat, data.AlertTime) + CrLf;
    return body;
}

QString TQuorvaneNotify::PopupHtml(const TNotifyData& data) const
{
    // Region codes carry constraint names and the additional text unit names: outside
    // text, shown as text.
    const auto esc = [](const QString& text) { return text.toHtmlEscaped(); };
    // Only the literal pieces are markup. Anything taken from the alert goes through esc, so a "<"
    // or "&" in a name is shown and not read as a tag; new fields must do the same.
    QString html = QStringLiteral("<p align=\"center\"><b>") + esc(data.AlertDesc) + QStringLiteral(" Alert</b><br>");
    if (!data.AlertRegion.isEmpty())
        html += esc(data.AlertRegion) + QStringLiteral("<br>");
    if (data.AlertCompare)
        html += esc(data.AlertValue) +
                (QuorvaneNotify::IsBelowType(data.AlertType) ? QStringLiteral(" below ") : QStringLiteral(" exceeds ")) +
                esc(data.AlertTrigger) + QStringLiteral("<br>");
    else
        html += esc(data.AlertValue) + QStringLiteral("<br>");
    if (!data.AlertAdditional.isEmpty())
        html += esc(data.AlertAdditional) + QStringLiteral("<br>");
    html += esc(FormatDateTime(TimeFormat, data.AlertTime)) + QStringLiteral("</p>");
    return html;
}

QString TQuorvaneNotify::NextNotificationName()
{
    // The counter only goes up, so a late answer cannot hit the entry of a newer notification.
    return QStringLiteral("QuorvaneNotify_") + QString::number(FNotifyCount++);
}

void TQuorvaneNotify::DoOsDesktopNotify(const TQuorvaneNotification& n)
{
    QString name;
    try {
        const TNotifyData data = BuildNotifyData(n);
        name = NextNotificationName();
        // The pop-up text is stored before the hand-over, so an answer finds it however soon it
        // comes. DesktopAnswered uses it when the centre refuses.
        FUnansweredDesktop.insert(name, PopupHtml(data));
        FNotificationCenter->Present(name, data.AlertDesc + QStringLiteral(" Alert"), DesktopBody(data));
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred in DoOsDesktopNotify : ") + QString::fromUtf8(e.what()));
        // Not handed over: the pop-up shows it instead.
        const QString html = FUnansweredDesktop.take(name);
        // Empty if the failure came before the text was stored, or if an answer has already taken
        // it; in the second case a pop-up here would show the alert twice.
        if (!html.isEmpty())
            ShowPopup(html);
    }
}

void TQuorvaneNotify::DoInternalDesktopNotify(const TQuorvaneNotification& n)
{
    try {
        ShowPopup(PopupHtml(BuildNotifyData(n)));
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occured in DoInternalDesktopNotify : ") + QString::fromUtf8(e.what()));
    }
}

void TQuorvaneNotify::ShowPopup(const QString& html)
{
    // The queue takes ownership of the pop-up.
    FNotificationQueue->Enqueue(std::make_unique<TAlertPopup>(html));
}

// Frees alerts, so the ID index must be empty when this is called; ProcessNotifications sees to
// that.
void TQuorvaneNotify::PurgeExpired()
{
    const TDateTime now = ZuDateUtils::AESTNow();
    // Runs from the back, so erasing an entry does not shift the ones still to be looked at.
    for (int i = static_cast<int>(FNotifications.size()) - 1; i >= 0; --i) {
        const TDateTime t = FNotifications[static_cast<std::size_t>(i)]->TimeStamp;
        if (std::isnan(t) || t < now - KeepDays) {
            FNotifications.erase(FNotifications.begin() + i);
            GetLog()->Debug(QStringLiteral("Removed expired notification at index ") + QString::number(i));
        }
    }
    for (int i = static_cast<int>(FLastAudioNotifications.size()) - 1; i >= 0; --i) {
        // These records only serve to compare with new alerts, and Announce turns away alerts
        // older than the same window, so an older record can no longer match.
        if (FLastAudioNotifications[static_cast<std::size_t>(i)].AlertTime < now - PresentWindowDays) {
            FLastAudioNotifications.erase(FLastAudioNotifications.begin() + i);
            GetLog()->Debug(QStringLiteral("Removed expired audio notification at index ") + QString::number(i));
        }
    }
}

void TQuorvaneNotify::FlushNotifyQueue()
{
    // The destructor calls this, and an exception leaving a destructor would end the program;
    // errors are therefore only logged.
    try {
        if (!FNotificationQueue)
            return;
        const int count = FNotificationQueue->Count();
        GetLog()->Info(QString::number(count) + QStringLiteral(" pending notifications to flush"));
        FNotificationQueue->Flush();
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error occurred during FlushNotifyQueue : ") + QString::fromUtf8(e.what()));
    }
}

// ---- Voices and start-up -----------------------------------------------------------

void TQuorvaneNotify::AutoConfigure()
{
    GetLog()->Info(QStringLiteral("AutoConfigure Start"));
    try {
        // Both channels start from the program's own pop-ups and sounds, so an error further down
        // leaves a working setup. This also clears a pending flag from an earlier run, so it must
        // come before the flag is set below.
        SetEnabled(TNotifyType::tntOsAlerts, NotifyChannelDesktop, false);
        SetEnabled(TNotifyType::tntOsAlerts, NotifyChannelAudio, false);
        // Speech is known once the audio thread has looked for an engine; a short wait
        // at start-up beats never choosing speech.
        FSoundQueue->WaitInitialised(2000);
        if (IsChannelSupported(NotifyChannelAudio)) {
            GetLog()->Info(QStringLiteral("Enabling Windows Text to Speech"));
            SetEnabled(TNotifyType::tntOsAlerts, NotifyChannelAudio, true);
            // Applies the stored voice to the queue again; if none is stored, SetVoice picks the
            // first installed one and saves it.
            SetVoice(GetVoice());
        }
        if (IsChannelSupported(NotifyChannelDesktop)) {
            GetLog()->Info(QStringLiteral("Enabling Windows Notifications"));
            SetEnabled(TNotifyType::tntOsAlerts, NotifyChannelDesktop, true);
        } else {
            // A desktop whose notification service starts after the program.
            FDesktopOsPending = true;
        }
    } catch (const std::exception& e) {
        GetLog()->Info(QStringLiteral("QuorvaneNotify AutoConfigure Error : ") + QString::fromUtf8(e.what()));
    }
    GetLog()->Info(QStringLiteral("AutoConfigure Complete"));
}

void TQuorvaneNotify::SetVoice(const QString& name)
{
    QString voice = name;
    // An empty name asks for the default, the first voice the engine reports. Without any voice
    // this throws before a setting is touched.
    if (voice.isEmpty()) {
        const QStringList voices = GetVoices();
        if (voices.isEmpty())
            throw EOutOfRangeException(QStringLiteral("No text-to-speech voice is installed"));
        voice = voices.first();
    }
    // The change goes through the queue like a sentence, so it takes its place among what was
    // queued before. The name is saved without waiting for the engine to accept it.
    FSoundQueue->Enqueue(TAudioRecType::arSetVoice, voice);
    FAppSettings->SetAsString(QStringLiteral("AudioVoice"), voice);
}

QStringList TQuorvaneNotify::GetVoices()
{
    return FSoundQueue->Voices();
}

QString TQuorvaneNotify::GetVoice()
{
    return FAppSettings->GetAsString(QStringLiteral("AudioVoice"));
}

void RegisterQuorvaneNotify(TContainer& container)
{
    // Both factories refer to the container itself, so it must outlive them. The hub is resolved
    // optionally, and without it the service works but broadcasts nothing.
    container.RegisterSingleton<IQuorvaneNotifyService>(
        [&container] {
            return std::make_shared<TQuorvaneNotify>(container.Resolve<ISettings>(),
                                                     container.TryResolve<IRefreshNotifier>(), nullptr,
                                                     TSettings::GetApplicationDir());
        },
        QuorvaneNotifyServiceName);
    // Resolves the registration above instead of making a second service, so both interfaces lead
    // to the same alerts and settings.
    container.RegisterSingleton<IQuorvaneNotify>(
        [&container] { return container.Resolve<IQuorvaneNotifyService>(QuorvaneNotifyServiceName); },
        QuorvaneNotifyServiceName);
}

} // namespace qv
