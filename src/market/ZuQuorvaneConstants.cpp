/*
 * Turns regions into their abbreviations and IDs and back, with the ordinal of TRegion as the
 * index into both lists: rVIC, ordinal 2, pairs with "VIC" and "VIC1". A change to the enumeration
 * needs the same change in each list.
 */
#include "ZuQuorvaneConstants.h"

#include "Exception.h"
#include "ZuDiscrete.h"

namespace qv::ZuQuorvaneConstants {

namespace {

// The prefix lets both lookups share this routine and still report which kind of name failed.
TRegion RegionOf(const QStringList& texts, QStringView s, QStringView messagePrefix)
{
    TRegion region{};
    if (!TEnumeration::TryFromName(texts, s, region))
        throw Exception(messagePrefix.toString() + s.toString());
    return region;
}

} // namespace

const QStringList& RegionAbbrevs()
{
    static const QStringList abbrevs = {"QLD", "NSW", "VIC", "SA", "TAS"};
    return abbrevs;
}

const QStringList& RegionIDs()
{
    static const QStringList ids = {"QLD1", "NSW1", "VIC1", "SA1", "TAS1"};
    return ids;
}

QString RegionAbbrev(TRegion region) { return TEnumeration::NameOf(RegionAbbrevs(), region); }

QString RegionID(TRegion region) { return TEnumeration::NameOf(RegionIDs(), region); }

TRegion RegionFromAbbrev(QStringView s) { return RegionOf(RegionAbbrevs(), s, u"Invalid region abbrev name = "); }

TRegion RegionFromID(QStringView s) { return RegionOf(RegionIDs(), s, u"Invalid region ID = "); }

} // namespace qv::ZuQuorvaneConstants
