// The market-unit branch of the unit-picking trees over a small registry of every kind
// of unit, and the grid's clipboard text.

#include "MarketUnitTree.h"

#include "Exception.h"
#include "LogCapture.h"
#include "UnitGroups.h"
#include "UnitLines.h"
#include "ZuGUICommon.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv {
namespace {

using G = TUnitTreeGrouping;
using U = TDispatchableUnitType;

using test::TUnitLine;

// Each call builds a new registry from the same table, so a test may add units to its own copy
// without touching the others. The rows hold the awkward cases on purpose: two stations whose
// names differ in case alone, a fuel type in odd case, a region ID outside the usual five, an
// ignored unit, and a load with the fuel type Solar.
std::shared_ptr<TMarketData> Registry()
{
    // The columns run DUID, station, participant, region, unit type, fuel type, and last an
    // optional ignored flag, which OLD1 alone sets. Interconnectors carry their own name in the
    // region column and leave participant and fuel type empty.
    static const TUnitLine lines[] = {
        {"ERARING1", "Eraring", "Origin", "NSW1", U::Generator, "Black Coal"},
        {"BW01", "Bayswater", "AGL", "NSW1", U::Generator, "Black Coal"},
        {"CALL_B_1", "Callide", "CS Energy", "QLD1", U::Generator, "Black Coal"},
        {"CALL_A_1", "callide", "CS Energy", "QLD1", U::Generator, "Black Coal"},
        {"SUNFARM1", "Sun Farm", "Sunny", "QLD1", U::Generator, "sOLAR"},
        {"WINDY1", "Windy Hill", "Gusty", "SA1", U::Generator, "WIND"},
        {"GORDON1", "Gordon", "Hydro Tas", "TAS1", U::Generator, "Hydro"},
        {"LOYYB1", "Loy Yang B", "Alinta", "VIC1", U::Generator, "Brown Coal"},
        {"SOLLOAD1", "Solar Load", "Sunny", "VIC1", U::Load, "Solar"},
        {"BATT1", "Big Battery", "Gusty", "SA1", U::Bidirectional, "Battery"},
        {"ODD1", "Odd Station", "Odd Co", "XX1", U::Generator, "Gas"},
        {"OLD1", "Old Station", "AGL", "NSW1", U::Generator, "Gas", true},
        {"V-SA", "Heywood", "", "Heywood", U::Interconnector, ""},
        {"N-Q-MNSP1", "Terranora", "", "Terranora", U::Interconnector, ""},
    };
    auto registry = std::make_shared<TMarketData>();
    test::AddUnits(*registry, lines);
    return registry;
}

// The tree as indented lines, two blanks per level.
QStringList Dump(const QTreeWidget& tree)
{
    QStringList lines;
    // The lambda is a std::function because it calls itself through the captured name. It writes a
    // node before its children, so the lines come out in the order a fully opened tree shows them.
    const std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        lines.append(QString(depth * 2, QLatin1Char(' ')) + item->text(0));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i), 0);
    return lines;
}

// One build of the branch: the arguments for AddMarketUnitNodes, then the expected count and tree.
struct TTreeCase
{
    const char* Name;
    // A slash parts the levels, so one string can give two nested nodes. An empty path puts the
    // groupings at the top of the tree.
    QString BasePath;
    TDispatchableUnitTypes Types;
    std::vector<G> Groupings;
    // Empty, or a name the groups don't hold, means that no unit is filtered out.
    QString Group;
    bool ExcludeSolarAndWind;
    bool IncludeIgnored;
    // Counts units, not nodes: the first case expects 8 although its tree has 17 lines, one base
    // node with 8 stations and 8 DUIDs beneath it.
    int Count;
    // In the format of Dump, so the leading blanks are part of the comparison and a node at the
    // wrong depth fails the case.
    QStringList Tree;
};

const TDispatchableUnitTypes cGenerators{U::Generator};

TEST(MarketUnitTree, BuildsTheBranchAsTheGroupingsOrderIt)
{
    // In the first case ten non-ignored generators and loads are offered. SUNFARM1 and WINDY1 fall
    // to the solar and wind exclusion, while SOLLOAD1 stays because it is a load, which leaves 8.
    // The stations "callide" and "Callide" must stay two separate nodes.
    const std::vector<TTreeCase> cases = {
        {"no groupings: station and DUID under the base",
         "Units", {U::Generator, U::Load}, {}, {}, true, false, 8,
         {"Units", "  Bayswater", "    BW01", "  callide", "    CALL_A_1", "  Callide", "    CALL_B_1",
          "  Eraring", "    ERARING1", "  Gordon", "    GORDON1", "  Loy Yang B", "    LOYYB1", "  Odd Station",
          "    ODD1", "  Solar Load", "    SOLLOAD1"}},
        {"regions north to south, another region ID last; solar and wind of generators only excluded",
         "", {U::Generator, U::Load}, {G::Region}, {}, true, false, 8,
         {"Queensland", "  callide", "    CALL_A_1", "  Callide", "    CALL_B_1", "New South Wales", "  Bayswater",
          "    BW01", "  Eraring", "    ERARING1", "Victoria", "  Loy Yang B", "    LOYYB1", "  Solar Load",
          "    SOLLOAD1", "Tasmania", "  Gordon", "    GORDON1", "XX1", "  Odd Station", "    ODD1"}},
        {"two base levels, interconnectors under their stored text in text order",
         "Dispatchable Units/Interconnectors (Bids only)", {U::Interconnector}, {G::Region}, {}, false, false, 2,
         {"Dispatchable Units", "  Interconnectors (Bids only)", "    Heywood", "      Heywood", "        V-SA",
          "    Terranora", "      Terranora", "        N-Q-MNSP1"}},
        {"participant then fuel type in a group, ignored units brought in",
         "", cGenerators, {G::Participant, G::FuelType}, "Coal and gas", false, true, 3,
         {"AGL", "  Black Coal", "    Bayswater", "      BW01", "  Gas", "    Old Station", "      OLD1", "Origin",
          "  Black Coal", "    Eraring", "      ERARING1"}},
        {"an active group keeps its members only",
         "", {U::Generator, U::Bidirectional}, {G::ScheduleType}, "Mine", false, false, 2,
         {"Scheduled", "  Big Battery", "    BATT1", "  Windy Hill", "    WINDY1"}},
        {"a group that no longer exists filters nothing",
         "Units", {U::Bidirectional}, {G::FuelType}, "Gone", false, false, 1,
         {"Units", "  Battery", "    Big Battery", "      BATT1"}},
    };
    auto groups = std::make_shared<TUnitGroups>();
    // "ERARING1x" matches no unit. It shows that membership needs the whole DUID: a match by
    // prefix would bring in ERARING1 and make the count 3 instead of 2.
    groups->AddGroup("Mine", std::make_shared<QStringList>(QStringList{"WINDY1", "BATT1", "ERARING1x"}));
    // OLD1 is ignored in the registry, so being in the group isn't enough. Its case also sets
    // IncludeIgnored, and that makes the count 3.
    groups->AddGroup("Coal and gas", std::make_shared<QStringList>(QStringList{"BW01", "OLD1", "ERARING1"}));
    // All cases share this one source, so a build must leave the registry and the groups as it
    // found them.
    const TMarketUnitSource source{Registry(), groups};
    for (const TTreeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new tree and manager for each case keep nodes of an earlier case out of the dump. The
        // manager works on the tree by reference, so the tree is declared first and destroyed
        // last.
        TAdvCheckTreeView tree;
        TTreeManager manager(tree);
        // The null map and the empty callback show that both are optional; the next test passes
        // them.
        const int count = AddMarketUnitNodes(manager, c.BasePath, c.Types, c.Groupings, nullptr, c.Group, {},
                                             c.ExcludeSolarAndWind, c.IncludeIgnored, source);
        EXPECT_EQ(Dump(tree).join('\n').toStdString(), c.Tree.join('\n').toStdString());
        EXPECT_EQ(count, c.Count);
        // The members of an active group show at once; otherwise nothing opens.
        const bool groupActive = groups->HasGroup(c.Group);
        // Leaves are skipped, as they have nothing to open. For the group "Gone" HasGroup is
        // false, so its tree must stay closed just as it does without a group.
        for (TTreeNode* node : manager.Nodes())
            if (!manager.IsLeaf(node)) {
                EXPECT_EQ(node->isExpanded(), groupActive) << node->text(0).toStdString();
            }
    }
}

// The callback gets the unit together with its leaf, so each recorded pair proves that the two
// belong together.
TEST(MarketUnitTree, CallsBackPerUnitInTreeOrderAndRecordsTheInnerNodes)
{
    TAdvCheckTreeView tree;
    TTreeManager manager(tree);
    TTreeNodeMap ancestors;
    QStringList calls;
    const std::vector<G> groupings = {G::Region};
    const int count = AddMarketUnitNodes(
        manager, "Bids", {U::Generator}, groupings, &ancestors, {},
        [&](const TMarketUnitPtr& unit, TTreeNode* leaf) { calls.append(unit->DUID() + "=" + leaf->text(0)); },
        true, false, {Registry(), std::make_shared<TUnitGroups>()});
    // Nine generators aren't ignored; without SUNFARM1 and WINDY1 seven remain.
    EXPECT_EQ(count, 7);
    // The order is that of the finished tree, by region and then station. The registry lists
    // ERARING1 first, yet it is called back fourth.
    EXPECT_EQ(calls, (QStringList{"CALL_A_1=CALL_A_1", "CALL_B_1=CALL_B_1", "BW01=BW01", "ERARING1=ERARING1",
                                  "LOYYB1=LOYYB1", "GORDON1=GORDON1", "ODD1=ODD1"}));
    // The keys are full paths from the base down, joined by slashes. Base, grouping and station
    // nodes are recorded, but the leaf of a unit is not.
    EXPECT_TRUE(ancestors.contains("Bids/Queensland/Callide"));
    EXPECT_TRUE(ancestors.contains("Bids"));
    EXPECT_FALSE(ancestors.contains("Bids/Queensland/Callide/CALL_B_1"));
}

TEST(MarketUnitTree, AUnitOfAnotherRegionIDIsLoggedOncePerBuildAndTheBuildGoesOn)
{
    auto registry = Registry();
    // The second unit with an unusual region ID is a load, so the warning has to gather units
    // across the requested types.
    const TMarketUnitPtr second = registry->AddUnit("ODD2");
    second->SetStation("Odd Two");
    second->SetRegionName("NT1");
    second->SetDispatchableUnitType(U::Load);
    // The capture must exist before the build, or the warning would be missed.
    test::TLogCapture log;
    TAdvCheckTreeView tree;
    TTreeManager manager(tree);
    const std::vector<G> groupings = {G::Region, G::ScheduleType};
    const int count = AddMarketUnitNodes(manager, {}, {U::Generator, U::Load}, groupings, nullptr, {}, {}, false,
                                         false, {registry, std::make_shared<TUnitGroups>()});
    // Nine generators and the two loads SOLLOAD1 and ODD2. Both units with unusual regions are
    // counted, so the warning doesn't drop them.
    EXPECT_EQ(count, 11);
    // Both units must stand in a single entry, each with its region ID in brackets. A warning per
    // unit would not contain this text.
    EXPECT_EQ(log.Count(TLogLevel::Warn, "ODD1 (XX1), ODD2 (NT1)"), 1);
    // After the five regions, by their text.
    const QStringList top = [&] {
        QStringList texts;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            texts.append(tree.topLevelItem(i)->text(0));
        return texts;
    }();
    // NT1 stands before XX1 although ODD1 was registered before ODD2, which shows that the order
    // comes from the text and not from the registry.
    EXPECT_EQ(top, (QStringList{"Queensland", "New South Wales", "Victoria", "South Australia", "Tasmania", "NT1",
                                "XX1"}));
    // Without a display name for the region, the ID itself serves as the level text.
    EXPECT_EQ(UnitTreeGroupingValue(G::Region, *registry->GetUnit("ODD1")), "XX1");
}

TEST(MarketUnitTree, TheViewsMarketFileBuildsByRegionWithoutIgnoredUnitsOrGeneratorsOfSunAndWind)
{
    auto registry = std::make_shared<TMarketData>();
    test::LoadViewsMarketFile(*registry);
    TAdvCheckTreeView tree;
    TTreeManager manager(tree);
    const std::vector<G> groupings = {G::Region, G::FuelType};
    const int count = AddMarketUnitNodes(manager, {}, {U::Generator, U::Load, U::Bidirectional}, groupings, nullptr,
                                         {}, {}, true, false, {registry, std::make_shared<TUnitGroups>()});
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top.append(tree.topLevelItem(i)->text(0));
    // Regions without a remaining unit get no node, so Queensland is absent here.
    EXPECT_EQ(top, (QStringList{"New South Wales", "Victoria", "South Australia", "Tasmania", "XYZ1"}));
    QStringList leaves;
    // Nodes() covers every depth, so the leaves can be gathered without walking the tree. They are
    // sorted afterwards to keep the check independent of region and fuel order.
    for (TTreeNode* node : manager.Nodes())
        if (manager.IsLeaf(node))
            leaves.append(node->text(0));
    leaves.sort();
    // "sOLAR" and "wind" generators are left out as "Solar" and "Wind" are; the loads stay.
    EXPECT_EQ(leaves, (QStringList{"BILBY1", "ISLAND1", "KOALA1", "KOALA2", "QDEM1", "QPUMP1", "WOMBAT1"}));
    // Must agree with the number of leaves above, one for each unit.
    EXPECT_EQ(count, 7);
}

TEST(MarketUnitTree, GroupingNamesAndLevelTexts)
{
    EXPECT_EQ(UnitTreeGroupingNames(), (QStringList{"Region", "Participant", "Fuel Type", "Schedule Type"}));
    // Letter case doesn't matter, but the blank in the name does: "FuelType" is among the bad
    // names below.
    const std::pair<const char*, G> names[] = {
        {"region", G::Region}, {"PARTICIPANT", G::Participant}, {"Fuel Type", G::FuelType},
        {"schedule type", G::ScheduleType}};
    for (const auto& [name, grouping] : names)
        EXPECT_EQ(UnitTreeGroupingFromName(name), grouping) << name;
    // "Station" is refused although stations form a level of every tree, because that level is
    // fixed and not a grouping to choose.
    for (const char* bad : {"", "FuelType", "Station"}) {
        try {
            UnitTreeGroupingFromName(bad);
            // Reached when nothing was thrown; without it a name wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString("Invalid unit tree grouping name = ") + bad);
        }
    }
    const auto registry = Registry();
    // The reference points into the registry, which the local pointer keeps alive to the end of
    // the test.
    const TMarketUnit& battery = *registry->GetUnit("BATT1");
    EXPECT_EQ(UnitTreeGroupingValue(G::Region, battery), "South Australia");
    EXPECT_EQ(UnitTreeGroupingValue(G::Participant, battery), "Gusty");
    EXPECT_EQ(UnitTreeGroupingValue(G::FuelType, battery), "Battery");
    EXPECT_EQ(UnitTreeGroupingValue(G::ScheduleType, battery), "Scheduled");
    // SA1 above turns into a display name, while an interconnector's text comes back as stored.
    EXPECT_EQ(UnitTreeGroupingValue(G::Region, *registry->GetUnit("V-SA")), "Heywood");
}

TEST(MarketUnitTree, GridToTextTakesTheHeaderAndEveryCellQuotedOrNot)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"DUID", "Station", "Note"});
    // The model takes ownership of the items, so nothing here deletes them.
    model.setItem(0, 0, new QStandardItem("BW01"));
    model.setItem(0, 1, new QStandardItem("Bayswater"));
    model.setItem(0, 2, new QStandardItem(R"(the "big" one)"));
    // The view doesn't own its model. Declaring the model first makes it outlive the view.
    QTableView grid;
    grid.setModel(&model);
    // Without quoting, quotes inside a cell pass through unchanged. The last row ends with the
    // line separator too.
    EXPECT_EQ(GridToText(grid, "\t", "\r\n", false), "DUID\tStation\tNote\r\nBW01\tBayswater\tthe \"big\" one\r\n");
    grid.horizontalHeader()->hide();
    // The hidden header drops out of the text. With quoting on, each cell is wrapped and its inner
    // quotes are doubled. The separate "\n" literal is needed because a raw string would keep the
    // backslash.
    EXPECT_EQ(GridToText(grid, ",", "\n", true), R"("BW01","Bayswater","the ""big"" one")" "\n");
    // Without rows the result is empty even though the header is visible again, so a header line
    // never stands alone.
    model.setRowCount(0);
    grid.horizontalHeader()->show();
    EXPECT_EQ(GridToText(grid, "\t", "\r\n", false), "");
}

} // namespace
} // namespace qv
