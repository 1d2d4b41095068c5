#pragma once
// The electricity markets a unit bids into: energy and the ten frequency-control
// ancillary services. The ordinals index the regional ancillary-service prices of the
// live snapshot: 1 to 5 are the lower services, 6 to 10 the raise services.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace qv {

enum class TElectricityMarket : std::uint8_t {
    Energy, Lower1s, Lower6s, Lower60s, Lower5m, LowerReg, Raise1s, Raise6s, Raise60s, Raise5m, RaiseReg
};

namespace ZuEnergyMarketConstants {

// "Energy", "Lower 1 second" ...; empty for a value outside the enumeration.
QString ElectricityMarketName(TElectricityMarket market);
// The bid type of the market operator's bid files: "ENERGY", "LOWER1SEC" ...; empty for a
// value outside the enumeration.
QString ElectricityMarketCode(TElectricityMarket market);
// The first market whose display name equals name ignoring case; raises Exception
// "Invalid electricity network name = <name>" for none.
TElectricityMarket ElectricityMarketFromName(QStringView name);
bool IsFCASMarket(TElectricityMarket market);

// The display names and the codes in the order the product lists show them: energy,
// the raise services, then the lower services, each group from 1 second to
// regulation. A position here is a position in a product list, not an ordinal.
const QStringList& ElectricityMarketNames();
const QStringList& ElectricityMarketCodes();

} // namespace ZuEnergyMarketConstants

} // namespace qv
