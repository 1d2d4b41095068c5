#pragma once
// The five regions of the electricity market.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <initializer_list>

namespace qv {

enum class TRegion : std::uint8_t { rQLD, rNSW, rVIC, rSA, rTAS };

// A set of regions.
class TRegions
{
public:
    constexpr TRegions() noexcept = default;
    constexpr TRegions(std::initializer_list<TRegion> regions) noexcept
    {
        for (TRegion r : regions)
            Include(r);
    }

    constexpr bool Contains(TRegion r) const noexcept { return (FBits & Bit(r)) != 0; }
    constexpr void Include(TRegion r) noexcept { FBits = static_cast<std::uint8_t>(FBits | Bit(r)); }
    constexpr void Exclude(TRegion r) noexcept { FBits = static_cast<std::uint8_t>(FBits & ~Bit(r)); }
    constexpr bool IsEmpty() const noexcept { return FBits == 0; }

    constexpr bool operator==(const TRegions&) const noexcept = default;

private:
    static constexpr std::uint8_t Bit(TRegion r) noexcept
    {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(r));
    }

    std::uint8_t FBits = 0;
};

namespace ZuQuorvaneConstants {

// "QLD" ... "TAS" and "QLD1" ... "TAS1", in ordinal order.
const QStringList& RegionAbbrevs();
const QStringList& RegionIDs();

// Empty for a value outside the enumeration.
QString RegionAbbrev(TRegion region);
QString RegionID(TRegion region);
// Compared ignoring case. Raise Exception "Invalid region abbrev name = <s>" and
// "Invalid region ID = <s>".
TRegion RegionFromAbbrev(QStringView s);
TRegion RegionFromID(QStringView s);

} // namespace ZuQuorvaneConstants

} // namespace qv
