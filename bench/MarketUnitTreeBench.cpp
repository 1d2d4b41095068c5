// The unit details tree over a synthetic registry of 3,000 units: both unit branches
// built with AddMarketUnitNodes (dispatchable units by region and participant, then the
// interconnectors), against inserting the same sorted paths into a bare QTreeWidget, one
// hash lookup per level, in the same run (MarketUnitTree_Base). The check tree is a
// QTreeWidget, so both fill the same item store. Aim: within 1.5 times the base.
// MarketUnitTree_ManagerOnly adds the same paths through the tree manager alone, which
// tells the manager's own bookkeeping from the unit branch's selection and order.
#include "BenchApplication.h"
#include "MarketUnitTree.h"
#include "UnitGroups.h"

#include <QHash>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace market_unit_tree_bench {

using namespace qv;

constexpr int UnitCount = 3000;
const std::vector<TUnitTreeGrouping> Groupings = {TUnitTreeGrouping::Region, TUnitTreeGrouping::Participant};

const TMarketUnitSource& Source()
{
    // Made on the first call and shared by every later one, so the benchmarks here read the same
    // registry and its cost falls outside their loops.
    static const TMarketUnitSource source = [] {
        static const char* regions[] = {"QLD1", "NSW1", "VIC1", "SA1", "TAS1"};
        static const TDispatchableUnitType types[] = {TDispatchableUnitType::Generator, TDispatchableUnitType::Load,
                                                      TDispatchableUnitType::Bidirectional};
        auto registry = std::make_shared<TMarketData>();
        for (int i = 0; i < UnitCount; ++i) {
            // True for i = 0, 500, 1000, 1500, 2000 and 2500: six interconnectors, leaving 2,994
            // units for the dispatchable branch.
            const bool interconnector = i % 500 == 0;
            // 7919 shares no factor with 100000, so the 3,000 names are all different, yet they
            // come in scattered order: i = 13 gives 102947, hence UNIT02947. Sorting then has real
            // work to do.
            const TMarketUnitPtr unit = registry->AddUnit(QStringLiteral("UNIT%1").arg(i * 7919 % 100000, 5, 10, QChar('0')));
            // Three consecutive units share a station, which makes 1,000 stations. i = 100 gives
            // 33 * 31 = 1023, hence Station 23.
            unit->SetStation(QStringLiteral("Station %1").arg(i / 3 * 31 % 1000));
            unit->SetParticipant(QStringLiteral("Participant %1").arg(i % 97));
            unit->SetDispatchableUnitType(interconnector ? TDispatchableUnitType::Interconnector : types[i % 3]);
            // An interconnector gets a name of its own, such as Link 500, in place of one of the
            // five regions.
            unit->SetRegionName(interconnector ? QStringLiteral("Link %1").arg(i) : QString(regions[i % 5]));
            unit->SetFuelType(i % 4 ? QStringLiteral("Gas") : QStringLiteral("Solar"));
        }
        return TMarketUnitSource{registry, std::make_shared<TUnitGroups>()};
    }();
    return source;
}

int BuildUnitDetailsTree(TTreeManager& manager)
{
    // One ancestor map serves both calls, and it must not outlive the manager's nodes, so each
    // build starts with an empty one.
    TTreeNodeMap ancestors;
    int count = AddMarketUnitNodes(manager, QStringLiteral("Dispatchable Units"),
                                   {TDispatchableUnitType::Generator, TDispatchableUnitType::Load,
                                    TDispatchableUnitType::Bidirectional},
                                   Groupings, &ancestors, {}, {}, false, false, Source());
    // The empty grouping list puts no region or participant level above the interconnectors.
    count += AddMarketUnitNodes(manager, QStringLiteral("Interconnectors"), {TDispatchableUnitType::Interconnector}, {},
                                &ancestors, {}, {}, false, false, Source());
    return count;
}

// The paths the measured case makes, in its order.
const std::vector<QStringList>& SortedPaths()
{
    // Taken from a real build, so the base inserts the same texts in the same order as the
    // measured case. The tree is declared before the manager that refers to it, so the manager is
    // destroyed first.
    static const std::vector<QStringList> paths = [] {
        std::vector<QStringList> result;
        TAdvCheckTreeView tree;
        TTreeManager manager(tree);
        BuildUnitDetailsTree(manager);
        // Leaves are enough: the levels above them are the leading parts of their paths. None of
        // the synthetic names contains a slash, so the split yields one text per level.
        for (TTreeNode* node : manager.Nodes())
            if (manager.IsLeaf(node))
                result.push_back(manager.PathOfNode(node).split(QLatin1Char('/')));
        return result;
    }();
    return paths;
}

void BM_MarketUnitTree_Base(benchmark::State& state)
{
    bench::EnsureApplication();
    const std::vector<QStringList>& paths = SortedPaths();
    for (auto _ : state) {
        auto tree = std::make_unique<QTreeWidget>();
        QHash<QString, QTreeWidgetItem*> nodes;
        for (const QStringList& texts : paths) {
            QTreeWidgetItem* node = nullptr;
            QString key;
            for (int i = 0; i < texts.size(); ++i) {
                // The key is the whole path so far, for instance Dispatchable Units/QLD1, because
                // the same participant text can occur under several regions and must become a
                // separate node in each.
                key = i == 0 ? texts[0] : key + u'/' + texts[i];
                // An absent key yields a null pointer, so one lookup both tests for the node and
                // fetches it. A node found here becomes the parent for the next level.
                if (QTreeWidgetItem* existing = nodes.value(key)) {
                    node = existing;
                    continue;
                }
                // The first level hangs from the tree itself, later ones from the node above. The
                // parent owns the item; the hash only borrows it.
                node = node ? new QTreeWidgetItem(node, QStringList{texts[i]})
                            : new QTreeWidgetItem(tree.get(), QStringList{texts[i]});
                nodes.insert(key, node);
            }
        }
        benchmark::DoNotOptimize(nodes.size());
        // Deleting the items is kept off the clock, so the figure is for filling the tree.
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarketUnitTree_Base)->Unit(benchmark::kMillisecond);

void BM_MarketUnitTree_AddMarketUnitNodes(benchmark::State& state)
{
    bench::EnsureApplication();
    // The result is not used; the call makes the static registry and paths now, so that the first
    // timed pass does not pay for them.
    SortedPaths();
    for (auto _ : state) {
        auto tree = std::make_unique<TAdvCheckTreeView>();
        auto manager = std::make_unique<TTreeManager>(*tree);
        benchmark::DoNotOptimize(BuildUnitDetailsTree(*manager));
        state.PauseTiming();
        // The manager was built on a reference to the tree, so it goes first.
        manager.reset();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarketUnitTree_AddMarketUnitNodes)->Unit(benchmark::kMillisecond);

} // namespace market_unit_tree_bench

namespace market_unit_tree_bench {

void BM_MarketUnitTree_ManagerOnly(benchmark::State& state)
{
    bench::EnsureApplication();
    const std::vector<QStringList>& paths = SortedPaths();
    for (auto _ : state) {
        auto tree = std::make_unique<TAdvCheckTreeView>();
        auto manager = std::make_unique<TTreeManager>(*tree);
        // A fresh map for each pass, since the nodes it would remember belong to that pass's tree.
        TTreeNodeMap ancestors;
        for (const QStringList& texts : paths)
            manager->AddNode(texts, &ancestors);
        state.PauseTiming();
        manager.reset();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarketUnitTree_ManagerOnly)->Unit(benchmark::kMillisecond);

} // namespace market_unit_tree_bench
