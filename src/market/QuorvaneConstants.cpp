/*
 * Turns live networks into names and region IDs, and back, through tables whose positions are the
 * enumerators' values. Both the name table and the region table therefore have to keep the order
 * of TLiveNetwork. Lookups from a name or a region raise an exception when nothing matches.
 */
#include "QuorvaneConstants.h"

#include "Exception.h"
#include "ZuDiscrete.h"

#include <array>

namespace qv::QuorvaneConstants {

namespace {

const QStringList& LiveNetworkNames()
{
    static const QStringList names = {"QLD", "NSW", "VIC", "SA", "TAS"};
    return names;
}

// The position found here is cast to TLiveNetwork: rVIC stands at 2, which is lnVIC.
constexpr std::array<TRegion, 5> LiveNetworkRegions = {TRegion::rQLD, TRegion::rNSW, TRegion::rVIC, TRegion::rSA,
                                                       TRegion::rTAS};

const QStringList& RunModeNames()
{
    static const QStringList names = {"StartUp", "TodayDownloads", "LastTwoDaysDownloads", "Running"};
    return names;
}

} // namespace

QString RunModeName(TRunMode mode) { return TEnumeration::NameOf(RunModeNames(), mode); }

QString LiveNetworkName(TLiveNetwork network) { return TEnumeration::NameOf(LiveNetworkNames(), network); }

QString LiveNetworkRegionID(TLiveNetwork network)
{
    const QString name = LiveNetworkName(network);
    // An empty name stays empty, so a value outside the enumeration does not become a bare "1";
    // lnQLD gives "QLD1".
    return name.isEmpty() ? name : name + u'1';
}

TLiveNetwork LiveNetworkFromName(QStringView s)
{
    TLiveNetwork network{};
    if (!TEnumeration::TryFromName(LiveNetworkNames(), s, network))
        throw Exception(QStringLiteral("Invalid live network ID = ") + s.toString());
    return network;
}

TLiveNetwork LiveNetworkOfRegion(TRegion region)
{
    for (std::size_t i = 0; i < LiveNetworkRegions.size(); ++i) {
        if (LiveNetworkRegions[i] == region)
            return static_cast<TLiveNetwork>(i);
    }
    throw Exception(QStringLiteral("Invalid live network region = ") + ZuQuorvaneConstants::RegionID(region));
}

} // namespace qv::QuorvaneConstants
