#pragma once
// The alert service as the market model sees it: the alert types, the alert regions
// and the operations the live snapshot and its alarm evaluation call. The application
// shell implements it and registers it as "QuorvaneNotify"; everything here runs on
// the UI thread.

#include "DateTimeCore.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <memory>

namespace qv {

// Ordinals are stored with the user's alert settings: keep the order.
enum class TNotifyType : std::uint8_t {
    tntGeneral,
    tntOsAlerts,
    tntSpotPrice,
    tntNegativeSpotPrice,
    tntNonFirmPrice,
    tntPriceRevision,
    tntOverConstrainedDispatch,
    tntMaxPredispatchPrice,
    tntGenerationOutage,
    tntLoadOutage,
    tntGenerationStart,
    tntLoadStart,
    tntAvailabilityDrop,
    tntInterconnectorConstrained,
    tntInterconnectorRelaxed,
    tntNewBindingConstraint,
    tntNewMarketNotice,
    tntNewShortTermPASA,
    tntNewMediumTermPASAWeekly,
    tntNewMediumTermPASA3Hourly,
    tntNewPreDispatch,
    tntNewPreDispatch1230,
    tntNewPriceRevision,
    tntVicGasPrice,
    tntVicGasNegativePrice,
    tntVicGasInjectionAbove,
    tntVicGasInjectionBelow,
    tntVicGasWithdrawalAbove,
    tntVicGasWithdrawalBelow,
    tntSttmQuantityAbove,
    tntSttmExAnteAbove,
    tntSttmExAnteBelow,
    tntSttmExPostAboveExAnte,
    tntGshPrice,
    tntGshNegativePrice,
    tntGshQuantityAbove,
    tntVicGasPriceFile,
    tntVicGasInjectionFile,
    tntSttmExAnteFile,
    tntSttmExPostFile,
    tntSttmQuantityFile,
    tntGshSummaryFile,
    tntAudioValue,
};

inline constexpr int NotifyTypeCount = static_cast<int>(TNotifyType::tntAudioValue) + 1;

enum class TAlertRegionCode : std::uint8_t {
    tarcQLD, tarcVIC, tarcNSW, tarcSA, tarcTAS, tarcRBP, tarcSWQP, tarcQGP, tarcWAL, tarcSEQ
};

namespace QuorvaneNotify {

// "tntGeneral" ... "tntAudioValue"; empty for a value outside the enumeration.
QString NotifyTypeName(TNotifyType type);

// What GetTriggerValue answers when a type's trigger cannot be read.
inline constexpr std::int32_t NoTriggerValue = std::numeric_limits<std::int32_t>::max();

} // namespace QuorvaneNotify

class IQuorvaneNotify
{
public:
    virtual ~IQuorvaneNotify() = default;

    // The user's threshold for the type, else its default. A type whose trigger cannot
    // be read gives QuorvaneNotify::NoTriggerValue, which callers must treat as "no
    // threshold" rather than compare with.
    virtual std::int32_t GetTriggerValue(TNotifyType type) = 0;

    // Identical alerts are kept once, so callers may raise the same alert at every
    // evaluation. Trigger value and value are NaN where the alert has none.
    virtual void AddNotification(TNotifyType type, TDateTime alertTime, const QString& regionCode,
                                 double triggerValue, double value, TDateTime sourceGenTime) = 0;
    virtual void AddNotification(TNotifyType type, TDateTime alertTime, const QString& regionCode,
                                 double triggerValue, double value, const QString& additionalText,
                                 TDateTime sourceGenTime) = 0;
    virtual void AddNotification(TNotifyType type, TDateTime alertTime, const QString& additionalText,
                                 TDateTime sourceGenTime) = 0;

    // "QLD1" ... "SEQ1"; empty when the region has no code.
    virtual QString GetRegionCode(TAlertRegionCode region) = 0;
};
using IQuorvaneNotifyPtr = std::shared_ptr<IQuorvaneNotify>;

// The name the service is registered under.
inline const QString QuorvaneNotifyServiceName = QStringLiteral("QuorvaneNotify");

} // namespace qv
