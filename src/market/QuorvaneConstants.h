#pragma once
// The product's enumerations of the market model: the regions of the live network
// schematics, the gas regions of the gas overview, where live series come from, the
// data manager's run modes, the live map's modes and the chart axes.

#include "ZuQuorvaneConstants.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>

namespace qv {

// The region a live network schematic shows; one per TRegion, in the same order.
enum class TLiveNetwork : std::uint8_t { lnQLD, lnNSW, lnVIC, lnSA, lnTAS };

// The Victorian market, the Brisbane, Sydney and Adelaide short-term trading markets,
// the Roma Brisbane, South West Queensland and Queensland Gas pipelines, the
// Wallumbilla hub and the South East Queensland pipeline.
enum class TGasRegion : std::uint8_t { grVIC, grQLD, grNSW, grSA, grRBP, grSWQP, grQGP, grWAL, grSEQ };

// Where a live series' values come from. fsDispatchAndPD continues dispatch values by
// predispatch; fsMTPASAdiff compares medium-term PASA releases.
enum class TFileSource : std::uint8_t {
    fsUndefined, fsDispatchAndPD, fsDispatch, fsP5, fsP30, fsP5PriceSensitivities, fsP30PriceSensitivities,
    fsSTPASA, fsNetwork, fsMTPASA, fsMTPASAregAvail, fsMTPASAdiff, fsTradingPrice, fsOperationalDemand
};

// The data manager passes through its run modes in this order.
enum class TRunMode : std::uint8_t { StartUp, TodayDownloads, LastTwoDaysDownloads, Running };

// The process's run mode: written by the data manager (and set back to StartUp by the
// configuration window), read anywhere.
inline std::atomic<TRunMode> RunMode{TRunMode::StartUp};
// The dispatch time of the newest dispatch file loaded; 0 before the first.
inline std::atomic<double> LatestDispatchTime{0};

enum class TMapMode : std::uint8_t { mmOverview, mmElec, mmGas, mmWeather, mmRooftopPV, mmFCAS };

enum class TAxis : std::uint8_t { axNone, axLeft, axRight };

namespace QuorvaneConstants {

// "StartUp", "TodayDownloads", "LastTwoDaysDownloads", "Running".
QString RunModeName(TRunMode mode);
// "QLD" ... "TAS"; empty for a value outside the enumeration.
QString LiveNetworkName(TLiveNetwork network);
// The name followed by "1".
QString LiveNetworkRegionID(TLiveNetwork network);
// Compared ignoring case; raises Exception "Invalid live network ID = <s>".
TLiveNetwork LiveNetworkFromName(QStringView s);
// Raises Exception "Invalid live network region = <region ID>" for a region no live
// network shows.
TLiveNetwork LiveNetworkOfRegion(TRegion region);

} // namespace QuorvaneConstants

} // namespace qv
