#pragma once
// The UI map: for each live series a user can pick, the live group it belongs to and
// the file column it reads; the lookup of a series name (also as earlier versions
// saved it) within a group; and the preset series that the overview diagram and the
// map open with one click.

#include "QuorvaneConstants.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>

namespace qv {

enum class TUIMapMarket : std::uint8_t { mRegion, mInterc, mConstraint };

struct TUIMap
{
    QString FriendlyName;
    QString SourceName;
    QString ColumnName;
    bool Quick = false;
    TUIMapMarket Market = TUIMapMarket::mRegion;
    TAxis Axis = TAxis::axNone;
};

namespace LiveMarketConstants {

// The 229 rows, in the order the live chart lists them.
std::span<const TUIMap> UIMap();

// The row for Series within Group, after rewriting names saved by earlier versions;
// both compared ignoring case, the series with the row's column or friendly name.
bool FindUIMap(const QString& Series, const QString& Group, TUIMap& Map);

// The definition texts the overview diagram and the map open for an element of Kind
// in Region (its abbreviation, as passed); empty for an unknown kind.
QStringList LiveSeriesPresets(int Kind, const QString& Region);

} // namespace LiveMarketConstants

} // namespace qv
