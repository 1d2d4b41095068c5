/*
 * Maps live network regions, map modes and gas regions to window types and back, and builds the
 * data a window of a given type is opened with when only its type and the shared sources are
 * known. The three tables serve both directions: an enumeration value is the index into its table,
 * and the reverse lookup turns the index it finds back into that value. StandardCreationData tries
 * the reverse lookups first and leaves the remaining types to a switch.
 */
#include "ViewFormData.h"

#include "FormClasses.h"

#include <array>

namespace qv {

namespace {

constexpr std::array LiveNetworkTypes{TFormType::ftLiveNetworkQLD, TFormType::ftLiveNetworkNSW,
                                      TFormType::ftLiveNetworkVIC, TFormType::ftLiveNetworkSA,
                                      TFormType::ftLiveNetworkTAS};
constexpr std::array MapModeTypes{TFormType::ftMapOverview, TFormType::ftMapElectricity, TFormType::ftMapGas,
                                  TFormType::ftMapWeather,  TFormType::ftMapRooftopPV,   TFormType::ftMapFCAS};
// The order must follow TGasRegion, not GasOverviewMenu, which lists Adelaide second where this
// table has it fourth. An entry put in the wrong place shifts those after it, in both directions.
constexpr std::array GasRegionTypes{TFormType::ftGasOverviewVicGas,       TFormType::ftGasOverviewSTTMBrisbane,
                                    TFormType::ftGasOverviewSTTMSydney,   TFormType::ftGasOverviewSTTMAdelaide,
                                    TFormType::ftGasOverviewGSH_RBP,      TFormType::ftGasOverviewGSH_SWQP,
                                    TFormType::ftGasOverviewGSH_QGP,      TFormType::ftGasOverviewGSH_WAL,
                                    TFormType::ftGasOverviewGSH_SEQ};

template <class E, std::size_t N>
TFormType TypeOf(const std::array<TFormType, N>& table, E value)
{
    // An enumerator without a table entry makes at throw std::out_of_range instead of reading past
    // the end.
    return table.at(static_cast<std::size_t>(value));
}

// E cannot be deduced from the arguments, so callers name it. ftMapGas, at index 2 of
// MapModeTypes, comes back as the TMapMode with value 2.
template <class E, std::size_t N>
std::optional<E> ValueOf(const std::array<TFormType, N>& table, TFormType type)
{
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == type)
            return static_cast<E>(i);
    return std::nullopt;
}

} // namespace

TFormType LiveNetworkFormType(TLiveNetwork region) { return TypeOf(LiveNetworkTypes, region); }
TFormType MapModeFormType(TMapMode mode) { return TypeOf(MapModeTypes, mode); }
TFormType GasRegionFormType(TGasRegion region) { return TypeOf(GasRegionTypes, region); }

std::optional<TLiveNetwork> FormTypeLiveNetwork(TFormType type)
{
    return ValueOf<TLiveNetwork>(LiveNetworkTypes, type);
}
std::optional<TMapMode> FormTypeMapMode(TFormType type) { return ValueOf<TMapMode>(MapModeTypes, type); }
std::optional<TGasRegion> FormTypeGasRegion(TFormType type) { return ValueOf<TGasRegion>(GasRegionTypes, type); }

std::unique_ptr<TFormData> StandardCreationData(const TFormDataSources& sources)
{
    const TFormType type = sources.Type;
    if (const auto gas = FormTypeGasRegion(type))
        return std::make_unique<TGasOverviewFormData>(*gas);
    if (const auto mode = FormTypeMapMode(type))
        return std::make_unique<TMapFormData>(*mode);
    // The window starts with its left panel hidden, at the latest interval (0) and marked as
    // restored. The constraints pointer is handed on without ownership, so the reader must outlive
    // the data.
    if (const auto region = FormTypeLiveNetwork(type))
        return std::make_unique<TNetworkFormData>(sources.Constraints, *region, true, 0, false);
    switch (type) {
    case TFormType::ftOutages:
        return std::make_unique<TOutagesFormData>(sources.QV2Downloader);
    case TFormType::ftBindCon:
        return std::make_unique<TBindingConstraintsFormData>(sources.Constraints, sources.QV2Downloader, QString());
    case TFormType::ftConstraintTimeline:
        return std::make_unique<TSettingsFormData>(QString());
    case TFormType::ftTimeMachine:
        return std::make_unique<TMarketTimeMachineFormData>(QString(), QString(), QString(), 0);
    case TFormType::ftGasNetwork:
        return std::make_unique<TGasNetworkFormData>(sources.SettingName);
    case TFormType::ftLiveMarket:
        return std::make_unique<TLiveMarketFormData>(QString());
    case TFormType::ftDUIDForm:
        return std::make_unique<TDUIDFormData>(QString(), QString(), false);
    case TFormType::ftMTPASADUIDAvailability:
        return std::make_unique<TMTPASADUIDAvailabilityFormData>(QString(), QString(), QString(), 0);
    case TFormType::ftForwardPrices:
        return std::make_unique<TForwardPricesFormData>(QString());
    default:
        return nullptr;
    }
}

} // namespace qv
