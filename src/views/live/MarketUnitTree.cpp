/*
 * Turns the market units into a tree of chosen grouping levels, then station, then DUID, and
 * separately writes a table view out as delimited text. A tree is built in four steps: read the
 * optional unit group, select the units and work out their level texts and sort keys, sort them,
 * then add one path per unit in that order. The levels and the sort keys both follow the order of
 * the groupings passed in. Market data and unit groups come from the given source, or from the
 * session where the source has none.
 */
#include "MarketUnitTree.h"

#include "Exception.h"
#include "GlobalFunctions.h"
#include "Logger.h"
#include "Session.h"
#include "Settings.h"
#include "UnitGroups.h"
#include "ZuQuorvaneConstants.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// Also the rank given to a region ID outside the five, which places it after ranks 0 to 4.
constexpr int cRegionCount = 5;

// The index of one of the five region IDs, else -1.
int RegionIndexOfID(const QString& id)
{
    // The position serves both as sort rank and as index into RegionNames, so both depend on the
    // order of RegionIDs().
    return static_cast<int>(ZuQuorvaneConstants::RegionIDs().indexOf(id, Qt::CaseInsensitive));
}

bool IsInterconnector(const TMarketUnit& unit)
{
    return unit.DispatchableUnitType() == TDispatchableUnitType::Interconnector;
}

// The five regions' names, in the regions' order.
const QStringList& RegionNames()
{
    // Built on the first call and kept for the life of the process.
    static const QStringList names = [] {
        QStringList result;
        for (const QString& id : ZuQuorvaneConstants::RegionIDs())
            result.append(GlobalFunctions::RegionIDToName(id));
        return result;
    }();
    return names;
}

QString RegionText(const TMarketUnit& unit)
{
    // An interconnector skips the lookup and shows its region text as it stands, as does a unit
    // whose region ID is not one of the five.
    const int index = IsInterconnector(unit) ? -1 : RegionIndexOfID(unit.RegionName());
    return index < 0 ? unit.RegionName() : RegionNames()[index];
}

bool IsSolarOrWindGenerator(const TMarketUnit& unit)
{
    // A unit with one of these fuels that is not a generator does not count.
    return unit.IsGenerator() && (unit.FuelType().compare(u"Solar", Qt::CaseInsensitive) == 0 ||
                                  unit.FuelType().compare(u"Wind", Qt::CaseInsensitive) == 0);
}

// What the order and the path of one unit are made of, worked out once per unit.
// The texts are compared ignoring case through their case-folded forms, made once.
struct TUnitEntry
{
    TMarketUnitPtr Unit;
    QStringList Levels;       // one text per grouping
    // With two groupings, positions 0 and 1 are the levels, 2 the station and 3 the DUID;
    // EntryBefore reads them by position.
    QStringList FoldedKeys;   // the levels, the station and the DUID, case-folded
    int RegionRank = -1;      // 0..4 for the five regions, 5 for another region ID; -1 without a region
};

// The first key that differs decides: the levels in turn, then the station, then the DUID. Units
// equal in all of them give false, as std::sort requires.
bool EntryBefore(const TUnitEntry& a, const TUnitEntry& b, std::span<const TUnitTreeGrouping> groupings)
{
    for (std::size_t i = 0; i < groupings.size(); ++i) {
        // Ranks 1 and 3 sort that way whatever the regions' names. Equal ranks fall through to the
        // text, which is what parts two unknown regions, both of rank 5. The text also decides
        // when either unit has no region.
        if (groupings[i] == TUnitTreeGrouping::Region && a.RegionRank >= 0 && b.RegionRank >= 0 &&
            a.RegionRank != b.RegionRank)
            return a.RegionRank < b.RegionRank;
        const int c = a.FoldedKeys[static_cast<int>(i)].compare(b.FoldedKeys[static_cast<int>(i)]);
        if (c != 0)
            return c < 0;
    }
    for (int i = static_cast<int>(groupings.size()); i < a.FoldedKeys.size(); ++i)
        if (const int c = a.FoldedKeys[i].compare(b.FoldedKeys[i]); c != 0)
            return c < 0;
    return false;
}

} // namespace

const QStringList& UnitTreeGroupingNames()
{
    // The order must match the enum's values, since UnitTreeGroupingFromName casts a position in
    // this list to the enum.
    static const QStringList names = {QStringLiteral("Region"), QStringLiteral("Participant"),
                                      QStringLiteral("Fuel Type"), QStringLiteral("Schedule Type")};
    return names;
}

TUnitTreeGrouping UnitTreeGroupingFromName(const QString& name)
{
    const QStringList& names = UnitTreeGroupingNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<TUnitTreeGrouping>(i);
    // An unknown or empty name is an error; there is no default grouping.
    throw Exception(QStringLiteral("Invalid unit tree grouping name = ") + name);
}

QString UnitTreeGroupingValue(TUnitTreeGrouping grouping, const TMarketUnit& unit)
{
    switch (grouping) {
    case TUnitTreeGrouping::Region:
        return RegionText(unit);
    case TUnitTreeGrouping::Participant:
        return unit.Participant();
    case TUnitTreeGrouping::FuelType:
        return unit.FuelType();
    case TUnitTreeGrouping::ScheduleType:
        return ZuNemMarket::ScheduleTypeName(unit.ScheduleType());
    }
    // Reached only by a value outside the four cases, such as one cast from a wrong number.
    throw Exception(QStringLiteral("Unexpected grouping: %1").arg(static_cast<int>(grouping)));
}

// Adds a path for each selected unit and returns the number of those units, not of the tree nodes
// made.
int AddMarketUnitNodes(TTreeManager& treeManager, const QString& basePath, TDispatchableUnitTypes unitTypes,
                       std::span<const TUnitTreeGrouping> groupings, TTreeNodeMap* ancestors,
                       const QString& unitGroupName, const TMarketUnitNodeProc& nodeCallback,
                       bool excludeSolarAndWind, bool includeIgnored, const TMarketUnitSource& source)
{
    // 1. The unit group, when it exists.
    bool groupActive = false;
    QSet<QString> groupDUIDs;
    if (!unitGroupName.isEmpty()) {
        std::shared_ptr<IUnitGroups> groups = source.UnitGroups;
        if (!groups)
            groups = Session::GetSettings()->GetUnitGroups();
        // A name that no group bears leaves the filter off, as if no name had been given. A group
        // that exists but has no units keeps the filter on and so selects nothing.
        if (groups && groups->HasGroup(unitGroupName)) {
            groupActive = true;
            if (const TUnitList list = groups->GetGroup(unitGroupName))
                groupDUIDs = QSet<QString>(list->cbegin(), list->cend());
        }
    }

    // 2. The selection, with what its order and paths need.
    const IMarketDataPtr marketData = source.MarketData ? source.MarketData : Session::GetMarketData();
    // Unknown region IDs are reported only when the tree has a region level to show them in.
    const bool byRegion = std::find(groupings.begin(), groupings.end(), TUnitTreeGrouping::Region) != groupings.end();
    std::vector<TUnitEntry> entries;
    QStringList unknownRegions;
    // Levels and stations repeat from unit to unit: each text is folded once.
    QHash<QString, QString> folded;
    // Returns the text by value, so a later insert that rehashes the table cannot invalidate it.
    const auto fold = [&folded](const QString& text) {
        auto it = folded.constFind(text);
        if (it == folded.constEnd())
            it = folded.insert(text, text.toCaseFolded());
        return *it;
    };
    const IEnumerablePtr<TMarketUnitPtr> units = marketData->MarketUnits();
    for (const TMarketUnitPtr& unit : *units) {
        // A unit must pass all the tests below before its texts and keys are worked out, so
        // rejected units cost little and cause no warning.
        if (!unitTypes.Contains(unit->DispatchableUnitType()))
            continue;
        // The DUID must match in letter case too, unlike in the sort and the region lookup.
        if (groupActive && !groupDUIDs.contains(unit->DUID()))
            continue;
        if (excludeSolarAndWind && IsSolarOrWindGenerator(*unit))
            continue;
        if (unit->Ignored() && !includeIgnored)
            continue;
        TUnitEntry entry;
        entry.Unit = unit;
        entry.Levels.reserve(static_cast<int>(groupings.size()));
        entry.FoldedKeys.reserve(static_cast<int>(groupings.size()) + 2);
        for (TUnitTreeGrouping grouping : groupings) {
            entry.Levels.append(UnitTreeGroupingValue(grouping, *unit));
            entry.FoldedKeys.append(fold(entry.Levels.constLast()));
        }
        entry.FoldedKeys.append(fold(unit->Station()));
        // A DUID stands for a single unit, so caching its folded form would gain nothing.
        entry.FoldedKeys.append(unit->DUID().toCaseFolded());
        if (unit->HasRegion()) {
            const int index = RegionIndexOfID(unit->RegionName());
            // Positions 0 to 4 become the rank and -1 becomes 5. A unit without a region never
            // gets here and keeps rank -1.
            entry.RegionRank = index >= 0 ? index : cRegionCount;
            if (index < 0 && byRegion)
                unknownRegions.append(unit->DUID() + QStringLiteral(" (") + unit->RegionName() + QLatin1Char(')'));
        }
        entries.push_back(std::move(entry));
    }
    if (!unknownRegions.isEmpty()) {
        // One sorted message covers the whole build instead of one for each unit.
        unknownRegions.sort();
        Logger::GetLogger(QStringLiteral("MarketUnitTree"))
            ->Warn(QStringLiteral("Units with an unknown region ID, shown under their region text: ") +
                   unknownRegions.join(QStringLiteral(", ")));
    }

    // 3. The order (of pointers: the entries stay where they are).
    std::vector<const TUnitEntry*> order;
    // From here on entries must not grow, as a reallocation would leave these pointers dangling.
    // Sorting pointers also avoids moving the string lists about.
    order.reserve(entries.size());
    for (const TUnitEntry& entry : entries)
        order.push_back(&entry);
    std::sort(order.begin(), order.end(),
              [groupings](const TUnitEntry* a, const TUnitEntry* b) { return EntryBefore(*a, *b, groupings); });

    // 4. The nodes.
    const QStringList base = basePath.isEmpty() ? QStringList() : basePath.split(QLatin1Char('/'));
    QStringList path;
    for (const TUnitEntry* ordered : order) {
        const TUnitEntry& entry = *ordered;
        path = base;
        path += entry.Levels;
        path.append(entry.Unit->Station());
        path.append(entry.Unit->DUID());
        TTreeNode* leaf = treeManager.AddNode(path, ancestors);
        // The callback gets whatever AddNode returned and must cope with null, which the expansion
        // below allows for too.
        if (nodeCallback)
            nodeCallback(entry.Unit, leaf);
        // With a group active, every ancestor up to the top is opened, so that its units show
        // without a click; the leaf itself is left alone.
        if (groupActive)
            for (TTreeNode* parent = leaf ? leaf->parent() : nullptr; parent; parent = parent->parent())
                parent->setExpanded(true);
    }
    return static_cast<int>(entries.size());
}

QString GridToText(const QTableView& grid, const QString& columnSeparator, const QString& rowSeparator, bool quote)
{
    // Cells are read from the model, not from the view's layout, so columns hidden or moved in the
    // grid are still written, in the model's order.
    const QAbstractItemModel* model = grid.model();
    if (!model)
        return {};
    const int columns = model->columnCount();
    const auto cell = [quote](QString text) {
        if (!quote)
            return text;
        // Inner quotes are doubled before the outer pair goes on: a"b becomes "a""b". Without
        // quoting the text goes out unchanged, even if it contains a separator.
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    };
    QString text;
    // The column separator stands between cells, while the row separator follows each row, the
    // last included: a header and one data row end in two row separators altogether.
    const auto addRow = [&](const std::function<QString(int)>& cellText) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += columnSeparator;
            text += cell(cellText(c));
        }
        text += rowSeparator;
    };
    // The column header a grid shows is its fixed row.
    if (!grid.horizontalHeader()->isHidden() && columns > 0 && model->rowCount() > 0)
        addRow([model](int c) { return model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); });
    // A model without rows gives an empty text, because the header above is written only when
    // there are rows.
    for (int r = 0; r < model->rowCount(); ++r)
        addRow([model, r](int c) { return model->index(r, c).data(Qt::DisplayRole).toString(); });
    return text;
}

} // namespace qv
