/*
 * Gives an alert type's identifier as text by using its ordinal as the index into a constant
 * table.
 */
#include "IQuorvaneNotify.h"

#include <array>

namespace qv::QuorvaneNotify {

namespace {

// The order must match TNotifyType, since nothing but the position links a name to its value. A
// surplus name fails to compile, but a missing one compiles and leaves a null pointer at the end.
constexpr std::array<const char*, NotifyTypeCount> NotifyTypeNames = {
    "tntGeneral", "tntOsAlerts", "tntSpotPrice", "tntNegativeSpotPrice", "tntNonFirmPrice", "tntPriceRevision",
    "tntOverConstrainedDispatch", "tntMaxPredispatchPrice", "tntGenerationOutage", "tntLoadOutage",
    "tntGenerationStart", "tntLoadStart", "tntAvailabilityDrop", "tntInterconnectorConstrained",
    "tntInterconnectorRelaxed", "tntNewBindingConstraint", "tntNewMarketNotice", "tntNewShortTermPASA",
    "tntNewMediumTermPASAWeekly", "tntNewMediumTermPASA3Hourly", "tntNewPreDispatch", "tntNewPreDispatch1230",
    "tntNewPriceRevision", "tntVicGasPrice", "tntVicGasNegativePrice", "tntVicGasInjectionAbove",
    "tntVicGasInjectionBelow", "tntVicGasWithdrawalAbove", "tntVicGasWithdrawalBelow", "tntSttmQuantityAbove",
    "tntSttmExAnteAbove", "tntSttmExAnteBelow", "tntSttmExPostAboveExAnte", "tntGshPrice", "tntGshNegativePrice",
    "tntGshQuantityAbove", "tntVicGasPriceFile", "tntVicGasInjectionFile", "tntSttmExAnteFile", "tntSttmExPostFile",
    "tntSttmQuantityFile", "tntGshSummaryFile", "tntAudioValue",
};

} // namespace

QString NotifyTypeName(TNotifyType type)
{
    const auto i = static_cast<std::size_t>(type);
    // The underlying type is unsigned, so the upper bound is the only check needed: the last
    // ordinal is 42, and 43 gives an empty string.
    return i < NotifyTypeNames.size() ? QString::fromLatin1(NotifyTypeNames[i]) : QString();
}

} // namespace qv::QuorvaneNotify
