#pragma once
// The market-unit branch of every unit-picking tree: the registry's units, filtered by
// type, unit group, fuel and the Ignored flag, ordered and hung under a path of grouping
// levels (region, participant, fuel type, schedule type) above station and DUID. Also
// the text of a string grid for the clipboard.

#include "ZuNemMarket.h"
#include "ZuVcl.TreeView.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>

QT_BEGIN_NAMESPACE
class QTableView;
QT_END_NAMESPACE

namespace qv {

class IUnitGroups;

enum class TUnitTreeGrouping : std::uint8_t { Region, Participant, FuelType, ScheduleType };

// "Region", "Participant", "Fuel Type", "Schedule Type", in the enumeration's order.
const QStringList& UnitTreeGroupingNames();
// The grouping whose display name equals name ignoring case; any other text (the empty
// one too) raises Exception "Invalid unit tree grouping name = <name>".
TUnitTreeGrouping UnitTreeGroupingFromName(const QString& name);
// The text of the unit at one level. Region: an interconnector's region text as the
// registry holds it, the full name of any other unit's region ID; a region ID that is
// none of the five also gives the stored text.
QString UnitTreeGroupingValue(TUnitTreeGrouping grouping, const TMarketUnit& unit);

class TDispatchableUnitTypes
{
public:
    constexpr TDispatchableUnitTypes() = default;
    constexpr TDispatchableUnitTypes(std::initializer_list<TDispatchableUnitType> members)
    {
        for (TDispatchableUnitType m : members)
            FBits = static_cast<std::uint8_t>(FBits | Bit(m));
    }
    constexpr bool Contains(TDispatchableUnitType m) const { return (FBits & Bit(m)) != 0; }

private:
    static constexpr std::uint8_t Bit(TDispatchableUnitType m)
    {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m));
    }
    std::uint8_t FBits = 0;
};

using TMarketUnitNodeProc = std::function<void(const TMarketUnitPtr& unit, TTreeNode* leaf)>;

// Where the units and the user's unit groups come from; empty members stand for the
// session's registry and its settings' unit groups.
struct TMarketUnitSource
{
    IMarketDataPtr MarketData;
    std::shared_ptr<IUnitGroups> UnitGroups;
};

// Adds one leaf per selected unit under base path (cut at "/"; empty: no levels), one
// level per grouping, station, DUID, in the order: groupings (regions north to south,
// other texts ignoring case), station, DUID, both ignoring case. The node callback is
// called per unit in tree order; the leaves of an existing unit group are made visible.
// A unit with a region ID outside the five sorts after the five regions under its stored
// text and is logged once per call. The number of units selected.
int AddMarketUnitNodes(TTreeManager& treeManager, const QString& basePath, TDispatchableUnitTypes unitTypes,
                       std::span<const TUnitTreeGrouping> groupings, TTreeNodeMap* ancestors,
                       const QString& unitGroupName, const TMarketUnitNodeProc& nodeCallback,
                       bool excludeSolarAndWind, bool includeIgnored, const TMarketUnitSource& source = {});

// Every row (a shown column header as the first) and every column of the grid: cells
// joined by columnSeparator, each row followed by rowSeparator. With quote each cell
// stands in double quotes and its own quote characters are doubled.
QString GridToText(const QTableView& grid, const QString& columnSeparator, const QString& rowSeparator, bool quote);

} // namespace qv
