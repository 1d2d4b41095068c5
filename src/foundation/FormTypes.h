#pragma once
// The kinds of window that can be docked into a dashboard and saved with it. The
// ordinals index the settings' form-key table and the names are stored in dashboard
// files: keep the order and the names.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace qv {

enum class TFormType : std::uint8_t {
    ftAlarms,
    ftPreDispatch,
    ftQTDAvg,
    ftMarketNotices,
    ftOutages,
    ftDamLevels,
    ftGasOverviewSTTMBrisbane,
    ftGasOverviewSTTMSydney,
    ftGasOverviewSTTMAdelaide,
    ftGasOverviewVicGas,
    ftGasOverviewGSH_RBP,
    ftGasOverviewGSH_SWQP,
    ftGasOverviewGSH_QGP,
    ftGasOverviewGSH_WAL,
    ftGasOverviewGSH_SEQ,
    ftCurrentGen,
    ftBindCon,
    ftConstraintTimeline,
    ftMapOverview,
    ftMapElectricity,
    ftMapGas,
    ftMapWeather,
    ftMapRooftopPV,
    ftMapFCAS,
    ftTimeMachine,
    ftGasNetwork,
    ftLiveMarket,
    ftLiveNetworkQLD,
    ftLiveNetworkNSW,
    ftLiveNetworkVIC,
    ftLiveNetworkSA,
    ftLiveNetworkTAS,
    ftSeriesBuilder,
    ftTimeSeries,
    ftUnknown,
    ftDUIDForm,
    ftMTPASADUIDAvailability,
    ftForwardPrices,
};

inline constexpr int FormTypeCount = static_cast<int>(TFormType::ftForwardPrices) + 1;

// The enumerator's name ("ftAlarms"); empty for a value outside the enumeration.
QString FormTypeName(TFormType formType);
// The type whose enumerator name equals name, ignoring letter case.
std::optional<TFormType> FormTypeFromName(QStringView name);

// The name a dashboard file stores for the type: the enumerator without "ft", but
// "ContraintTimeline" for ftConstraintTimeline, as existing files spell it.
QString FormTypeToString(TFormType formType);
// The type whose stored name equals text, ignoring letter case; raises
// EApplicationException "Invalid FormType = " + text when none does.
TFormType StringToFormType(QStringView text);

} // namespace qv
