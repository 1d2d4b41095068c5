// The time machine's series tree: what each node stands for, which nodes may be
// checked together, and the helpers the window uses around it.
#include "MarketTimeMachine.h"

#include "GlobalFunctions.h"
#include "Logger.h"
#include "PriceBarIntf.h"
#include "Session.h"
#include "Settings.h"
#include "UnitGroups.h"
#include "ZuGUICommon.h"
#include "ZuVcl.TreeView.h"
#include "ZuWaitCursor.h"
#include "views/live/DUIDDisplayForm.h"

#include <QComboBox>
#include <QScopeGuard>
#include <QToolButton>
#include <QTreeWidget>

namespace qv {

namespace {

// This text is more than a caption: it is the root of the unit paths, IsUnitNode compares against
// it, and LoadTreePaths translates older paths to it. Changing it changes the paths of all unit
// nodes.
const QString cUnits = QStringLiteral("Dispatchable Units");
const QString cInterconnectorUnits = QStringLiteral("Interconnectors (Bids only)");
// The node's REST column, as the request building reads it.
constexpr int cRestVariableRole = Qt::UserRole + 1;

// The names become tree nodes, and NodeShortName later passes them to RegionNameToID, so they must
// stay spelled as that function knows them.
const QStringList& Regions()
{
    static const QStringList regions = {"Queensland", "New South Wales", "Victoria", "South Australia", "Tasmania"};
    return regions;
}

// One row describes a leaf that is repeated under each region. A Rest of trvUndefined marks a
// series that is not asked for as a REST call.
struct TLeafDef
{
    const char* Text;
    TVariable Variable;
    TRestVariable Rest;
};

} // namespace

void TMarketTimeMachineForm::AddLeaf(const QStringList& Texts, TKind Kind, TVariable Variable, TGroup Group,
                                     TRestVariable Rest)
{
    // If no node comes back, no data is stored either, so the map gains no entry without a node.
    TTreeNode* node = FTreeManager->AddNode(Texts);
    if (!node)
        return;
    if (Rest != TRestVariable::trvUndefined)
        node->setData(0, cRestVariableRole, static_cast<int>(Rest));
    // The key is the texts joined with slashes, the same form in which NodeData is asked. It must
    // be stored before NodeHint runs, because the hint is worked out from this entry.
    FTreeNodeDataMap[Texts.join(u'/')] = std::make_unique<TTreeNodeData>(Kind, Variable, Group, 0);
    // The series' data limit; other nodes keep the tree's own hint.
    if (const QString hint = NodeHint(node); !hint.isEmpty())
        node->setToolTip(0, hint);
}

TRestVariable TMarketTimeMachineForm::NodeRestVariable(const TTreeNode* Node)
{
    // A node without the role gives an invalid QVariant, which reads as 0. Plain leaves therefore
    // count as having no REST variable only while trvUndefined is the enum's zero.
    return Node ? static_cast<TRestVariable>(Node->data(0, cRestVariableRole).toInt()) : TRestVariable::trvUndefined;
}

void TMarketTimeMachineForm::BuildTree()
{
    const TScopedWaitCursor wait;
    // Repainting is off while the tree is filled. The scope guard turns it on again even if an
    // exception leaves the method early.
    TvSeries->setUpdatesEnabled(false);
    const auto restore = qScopeGuard([this] { TvSeries->setUpdatesEnabled(true); });
    // The data objects are destroyed here, so pointers taken from NodeData or CheckedData before a
    // rebuild must not be used after it.
    FTreeNodeDataMap.clear();
    FTreeManager->Clear();

    using V = TVariable;
    using R = TRestVariable;
    for (const char* city : {"Brisbane", "Sydney", "Melbourne", "Adelaide", "Hobart", "Perth", "Darwin"})
        for (const auto& [text, variable] : {std::pair{"Max Temp", V::MaxTemp}, std::pair{"Min Temp", V::MinTemp}})
            AddLeaf({QStringLiteral("Weather"), QLatin1String(city), QLatin1String(text)}, TKind::kLeaf, variable,
                    TGroup::gWeather, R::trvUndefined);
    for (const char* market : {"VicGas", "STTM - Adelaide", "STTM - Brisbane", "STTM - Sydney", "GSH - RBP",
                               "GSH - SWQP", "GSH - WAL", "GSH - SEQ"})
        for (const auto& [text, variable] : {std::pair{"Price", V::GasPrice}, std::pair{"Quantity", V::GasDemand}})
            AddLeaf({QStringLiteral("Gas"), QLatin1String(market), QLatin1String(text)}, TKind::kLeaf, variable,
                    TGroup::gGas, R::trvUndefined);
    const TLeafDef regionLeaves[] = {
        {"Dispatch RRP", V::DispatchRRP, R::trvUndefined},
        {"Dispatch ROP", V::DispatchROP, R::trvDispatchROP},
        {"Trading RRP", V::TradingRRP, R::trvTradingRRP},
        {"Trading ROP", V::TradingROP, R::trvTradingROP},
        {"Estimated Demand", V::EstimatedDemand, R::trvEstimatedDemand},
        {"Scheduled Demand", V::ScheduledDemand, R::trvUndefined},
        {"Operational Demand", V::OperationalDemand, R::trvOperationalDemand},
        {"Non-scheduled", V::NonSchedGen, R::trvUndefined},
        {"Generation", V::Gen, R::trvUndefined},
        {"Availability", V::Avail, R::trvUndefined},
        {"Rooftop PV", V::RooftopPV, R::trvUndefined},
    };
    for (const QString& region : Regions())
        for (const TLeafDef& leaf : regionLeaves)
            AddLeaf({QStringLiteral("Electricity"), region, QLatin1String(leaf.Text)}, TKind::kLeaf, leaf.Variable,
                    TGroup::gElectricity, leaf.Rest);
    for (const char* link : {"Terranora", "QNI", "VIC to NSW", "Murraylink", "Heywood", "Basslink"})
        for (const auto& [text, variable] : {std::pair{"Metered Flow", V::Flow}, std::pair{"Import Limit", V::ImportLimit},
                                             std::pair{"Export Limit", V::ExportLimit}})
            AddLeaf({QStringLiteral("Electricity"), QLatin1String(link), QLatin1String(text)}, TKind::kLeaf, variable,
                    TGroup::gInterconnectors, R::trvUndefined);
    const R fcas[] = {R::trvRaise1SecRRP, R::trvRaise6SecRRP, R::trvRaise60SecRRP, R::trvRaise5MinRRP,
                      R::trvRaiseRegRRP,  R::trvLower1SecRRP, R::trvLower6SecRRP, R::trvLower60SecRRP,
                      R::trvLower5MinRRP, R::trvLowerRegRRP};
    // The FCAS leaves share one variable and one group. What tells them apart when the requests
    // are built is the REST variable on the node.
    for (const QString& region : Regions())
        for (const R rest : fcas)
            AddLeaf({QStringLiteral("FCAS"), region, TRestBase::GetVariableName(rest)}, TKind::kLeaf,
                    V::ElecDispatchPrice, TGroup::gFCAS, rest);

    // Must be read after the last fixed leaf and before the first unit node. CreateAvalancheCalls
    // uses it to tell the two parts of the tree apart, so new fixed leaves belong above this line.
    FGenOffset = static_cast<int>(FTreeManager->Nodes().size());
    TTreeNodeMap ancestors;
    const TUnitTreeGrouping groupings[] = {UnitTreeGroupingFromName(CbGroupBy1->currentText()),
                                           UnitTreeGroupingFromName(CbGroupBy2->currentText())};
    // The mode's variable is written into each unit node, so a change of mode reaches the nodes
    // only through a rebuild.
    const TVariable mode = GenerationMode() ? V::Initial : V::BidStack;
    const TMarketUnitSource source{Session::GetMarketData(), Settings ? Settings->GetUnitGroups() : nullptr};
    const auto addUnit = [&](const TMarketUnitPtr& unit, TTreeNode* leaf) {
        const TDispatchableUnitType type = unit->DispatchableUnitType();
        const TVariable variable = type == TDispatchableUnitType::RooftopPV ? V::RooftopPV : mode;
        // Loads get a capacity of 0, which keeps them out of the total in the chart title. Their
        // real capacity still reaches the axis scale through AddGroupCapacity and AddUnitCapacity.
        const std::int32_t capacity = type == TDispatchableUnitType::Load ? 0 : unit->Capacity();
        FTreeNodeDataMap[TTreeNodeHelper::Path(leaf)] =
            std::make_unique<TTreeNodeData>(TKind::kGenerator, variable, TGroup::gGenerators, capacity);
    };
    using U = TDispatchableUnitType;
    AddMarketUnitNodes(*FTreeManager, cUnits, {U::Generator, U::Load, U::Bidirectional, U::RooftopPV}, groupings,
                       &ancestors, FUnitGroup, addUnit, false, false, source);
    const TUnitTreeGrouping byParticipant[] = {TUnitTreeGrouping::Participant};
    // These units hang below the same root, so the rules for unit nodes apply to them too. Both
    // calls fill the same ancestor map, which the next loop works through.
    AddMarketUnitNodes(*FTreeManager, cUnits + u'/' + cInterconnectorUnits, {U::Interconnector}, byParticipant,
                       &ancestors, FUnitGroup, addUnit, false, false, source);
    for (auto it = ancestors.cbegin(); it != ancestors.cend(); ++it) {
        const QString& path = it.key();
        // A path that already has data, such as that of a unit, keeps it. The remaining ancestors
        // become groups.
        if (FTreeNodeDataMap.count(path) != 0)
            continue;
        // A group counts as rooftop if it is the "Rooftop PV" node itself or lies below one. This
        // decides its titles and how NodeShortName names it.
        const bool rooftop = it.value()->text(0).compare(QLatin1String("Rooftop PV"), Qt::CaseInsensitive) == 0 ||
                             path.contains(QLatin1String("/Rooftop PV/"));
        FTreeNodeDataMap[path] = std::make_unique<TTreeNodeData>(TKind::kGroup, rooftop ? V::RooftopPV : V::Gen,
                                                                  TGroup::gGenerators, 0);
    }

    for (int i = 0; i < TvSeries->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* root = TvSeries->topLevelItem(i); root->childCount() > 0)
            root->setExpanded(true);
    if (TvSeries->topLevelItemCount() > 0)
        TvSeries->scrollToItem(TvSeries->topLevelItem(0));
}

void TMarketTimeMachineForm::CreateTreeManager()
{
    FTreeManager = std::make_unique<TTreeManager>(*TvSeries);
    FTreeManager->SetCheckConstraints({TTreeCheckConstraint::Custom});
    FTreeManager->SetCheckConstrainer(
        [this](TTreeNode* node, bool checked, TTreeChangeSet& changes) { CheckConstrainer(node, checked, changes); });
    // Root nodes cannot be checked, apart from the one for the units.
    FTreeManager->SetOnNodeCheckable(
        [](TTreeNode* node) { return node->parent() != nullptr || node->text(0) == cUnits; });
    FTreeManager->SetOnNodeChecked([this](TTreeNode*, bool) {
        UpdateDUIDButton();
        UpdateNotifications();
        RefreshUI();
    });
}

// Looks at the root of the node, so it holds for groups, single units and the root itself alike.
bool TMarketTimeMachineForm::IsUnitNode(TTreeNode* Node) const
{
    return Node && TTreeNodeHelper::RootText(Node) == cUnits;
}

void TMarketTimeMachineForm::CheckConstrainer(TTreeNode* Node, bool Checked, TTreeChangeSet& Changes)
{
    if (IsUnitNode(Node)) {
        // Unchecking a unit node has no effect on the others.
        if (!Checked)
            return;
        const bool multiple = BtnMultiSelect->isChecked();
        const int level = TTreeNodeHelper::Level(Node);
        // Checking a unit node clears the other checked ones, unless multiple selection is on and
        // they lie at the same level. A group and a unit inside it thus never stay checked
        // together, which would count the unit twice.
        for (TTreeNode* other : FTreeManager->CheckedNodes())
            if (other != Node && IsUnitNode(other) && !(multiple && TTreeNodeHelper::Level(other) == level))
                Changes.Set(other, false);
        return;
    }
    // Outside the units a node passes its new state on to all its descendants.
    for (TTreeNode* descendant : FTreeManager->GetDescendants(Node))
        Changes.Set(descendant, Checked);
}

void TMarketTimeMachineForm::RebuildTree()
{
    // The paths are saved as text because BuildTree replaces the nodes, and pointers to the old
    // ones would be useless afterwards.
    QStringList paths;
    for (TTreeNode* node : FTreeManager->CheckedNodes())
        paths << FTreeManager->PathOfNode(node);
    BuildTree();
    FTreeManager->CheckNodes(paths, true, true);
    RefreshUI();
}

void TMarketTimeMachineForm::GroupingChanged()
{
    // The two levels must not group by the same thing, so the second moves on to the next of the
    // four choices. If both are at index 3, it goes to (3 + 1) % 4 = 0.
    if (CbGroupBy1->currentIndex() == CbGroupBy2->currentIndex())
        CbGroupBy2->setCurrentIndex((CbGroupBy1->currentIndex() + 1) % 4);
    RebuildTree();
}

void TMarketTimeMachineForm::SelectUnitGroup(const QString& Name, bool Force)
{
    // The entry for no group is stored as an empty name. Force rebuilds the tree even if the name
    // is the same, for use when the contents of the group may differ.
    const QString group = Name == TComboUpdater::NoneItem() ? QString() : Name;
    if (group == FUnitGroup && !Force)
        return;
    FUnitGroup = group;
    const int index = CbUnitGroup->findText(Name);
    // A name that is not in the list gives -1 and falls back to the first entry.
    CbUnitGroup->setCurrentIndex(index < 0 ? 0 : index);
    RebuildTree();
}

void TMarketTimeMachineForm::SelectDUID(const QString& DUID)
{
    if (DUID.isEmpty())
        return;
    TTreeNode* leaf = nullptr;
    if (!FTreeManager->GetLeave(DUID, leaf) || !leaf || !IsUnitNode(leaf))
        return;
    // The parent of the unit is checked and not the unit itself, so its sibling units are charted
    // along with it.
    if (TTreeNode* station = leaf->parent())
        FTreeManager->CheckNode(station, true, true);
    TvSeries->scrollToItem(leaf);
}

void TMarketTimeMachineForm::LoadTreePaths(const QStringList& Paths)
{
    QStringList translated;
    // Works on a copy, which is rewritten from an older form of path. "Generators/X" becomes
    // "Dispatchable Units/X", and "Electricity/Victoria/Price" loses the 6 characters of "/Price"
    // and gains "/Dispatch RRP".
    for (QString path : Paths) {
        if (path == u"Generators")
            path = cUnits;
        else if (path.startsWith(QLatin1String("Generators/")))
            path = cUnits + path.mid(static_cast<qsizetype>(QLatin1String("Generators").size()));
        else if (path.startsWith(QLatin1String("Electricity/")) && path.endsWith(QLatin1String("/Price")))
            path = path.chopped(6) + QStringLiteral("/Dispatch RRP");
        else if (path.startsWith(QLatin1String("Electricity/")) && path.endsWith(QLatin1String("/ROP")))
            path = path.chopped(4) + QStringLiteral("/Dispatch ROP");
        translated << path;
    }
    for (const QString& path : translated) {
        TTreeNode* node = FTreeManager->NodeByPath(path);
        // A path that no longer leads to a node is passed over, and the remaining ones are still
        // checked.
        if (!node)
            continue;
        FTreeManager->CheckNode(node, true, true);
        if (path.startsWith(QLatin1String("FCAS/"), Qt::CaseInsensitive))
            FTreeManager->CheckChildren(node, true, true);
        TvSeries->scrollToItem(node);
    }
}

QString TMarketTimeMachineForm::NodeShortName(TTreeNode* Node) const
{
    const TTreeNodeData* data = Node ? NodeData(TTreeNodeHelper::Path(Node)) : nullptr;
    // A node without data is an error here, unlike in NodeHint, because a request could not be
    // built without a name.
    if (!data)
        throw Exception((Node ? Node->text(0) : QString()) + QStringLiteral(" does not have a valid group code"));
    // Leaves are named after the quantity they show, so the place or market has to come from the
    // parent.
    const QString parent = Node->parent() ? Node->parent()->text(0) : QString();
    const auto mapped = [&](std::initializer_list<std::pair<const char*, const char*>> names) {
        for (const auto& [from, to] : names)
            if (parent == QLatin1String(from))
                return QString::fromLatin1(to);
        // A name that is not in the table is returned as it stands.
        return parent;
    };
    switch (data->FGroup) {
    case TGroup::gElectricity:
    case TGroup::gFCAS: return GlobalFunctions::RegionNameToID(parent, false);
    case TGroup::gInterconnectors: return GlobalFunctions::InterconnectorNameToID(parent);
    case TGroup::gGas:
        return mapped({{"STTM - Brisbane", "BRI"}, {"STTM - Sydney", "SYD"}, {"STTM - Adelaide", "ADL"},
                       {"VicGas", "VIC"}, {"GSH - QGP", "QGP"}, {"GSH - RBP", "RBP"}, {"GSH - SWQP", "SWQP"},
                       {"GSH - WAL", "WAL"}, {"GSH - SEQ", "SEQ"}});
    case TGroup::gWeather:
        return mapped({{"Brisbane", "QLD1"}, {"Sydney", "NSW1"}, {"Melbourne", "VIC1"}, {"Adelaide", "SA1"},
                       {"Hobart", "TAS1"}, {"Perth", "WA1"}, {"Darwin", "NT1"}});
    case TGroup::gGenerators:
        if (data->FVariable == TVariable::RooftopPV) {
            // Follows the branch down while there is one child. If it ends in a single leaf, that
            // leaf gives the name. If it forks, the name is empty, since no single unit stands for
            // the group.
            const TTreeNode* down = Node;
            while (down->childCount() == 1)
                down = down->child(0);
            return down->childCount() > 0 ? QString() : down->text(0);
        }
        return parent;
    }
    throw Exception(Node->text(0) + QStringLiteral(" does not have a valid group code"));
}

bool TMarketTimeMachineForm::HasCheckedUnder(const QString& Prefix)
{
    // The slash keeps a longer name with the same beginning from matching. It also means that the
    // prefix node itself does not count, just the nodes below it.
    const QString start = Prefix + u'/';
    for (TTreeNode* node : FTreeManager->CheckedNodes())
        if (FTreeManager->PathOfNode(node).startsWith(start))
            return true;
    return false;
}

bool TMarketTimeMachineForm::HasCheckedVariable(TVariable Variable)
{
    for (const auto& [node, data] : CheckedData())
        if (data->FVariable == Variable)
            return true;
    return false;
}

QList<QPair<TTreeNode*, const TTreeNodeData*>> TMarketTimeMachineForm::CheckedData()
{
    QList<QPair<TTreeNode*, const TTreeNodeData*>> checked;
    if (!FTreeManager)
        return checked;
    // Checked nodes without data are left out, so callers can use the pointers without testing
    // them.
    for (TTreeNode* node : FTreeManager->CheckedNodes())
        if (const TTreeNodeData* data = NodeData(FTreeManager->PathOfNode(node)))
            checked.append({node, data});
    return checked;
}

const TTreeNodeData* TMarketTimeMachineForm::NodeData(const QString& Path) const
{
    // Uses find because the index operator would add an empty entry for an unknown path, and
    // BuildTree takes an existing entry as a sign that the node has its data.
    const auto it = FTreeNodeDataMap.find(Path);
    return it == FTreeNodeDataMap.end() ? nullptr : it->second.get();
}

void TMarketTimeMachineForm::UpdateDUIDButton() { BtnDUIDDetails->setEnabled(HasCheckedUnder(cUnits)); }

QStringList TMarketTimeMachineForm::CheckedGeneratorDUIDs()
{
    QStringList duids;
    for (TTreeNode* node : FTreeManager->CheckedNodes())
        if (IsUnitNode(node))
            TTreeNodeHelper::GetLeafTexts(node, duids);
    return duids;
}

void TMarketTimeMachineForm::ShowDUIDDetails()
{
    const QStringList duids = CheckedGeneratorDUIDs();
    // With no unit checked or no price bar there is nothing to open. The cast also guards against
    // a form of another type.
    if (duids.isEmpty() || !PriceBar)
        return;
    if (auto* details = dynamic_cast<TDUIDForm*>(PriceBar->OpenDUIDForm(QString(), QString(), false)))
        details->SelectDUIDs(duids);
}

void TMarketTimeMachineForm::CollectGenerators(TTreeNode* Node, QList<TGeneratorRecord>& Generators, double& Capacity)
{
    const QString path = TTreeNodeHelper::Path(Node);
    const TTreeNodeData* data = NodeData(path);
    // The branch is logged and left out, but the caller goes on with its siblings, so the list may
    // come back shorter than the tree.
    if (!data) {
        GetLog()->Error(QStringLiteral("Node not found in map: ") + path);
        return;
    }
    // Only nodes without children count as units, each with its own variable. Capacity and list
    // grow through the whole recursion, and the caller sets their starting values.
    if (Node->childCount() == 0) {
        Capacity += data->FCapacity;
        Generators.append({Node->text(0), data->FVariable});
    }
    for (int i = 0; i < Node->childCount(); ++i)
        CollectGenerators(Node->child(i), Generators, Capacity);
}

QString TMarketTimeMachineForm::NodeHint(TTreeNode* Node) const
{
    const TTreeNodeData* data = Node ? NodeData(TTreeNodeHelper::Path(Node)) : nullptr;
    if (!data)
        return {};
    const QString text = QStringLiteral("NOTE: This data is restricted to %1 months");
    // Three of the regional series are limited to 12 months and the FCAS ones to 3. An empty text
    // tells AddLeaf to leave the tooltip as it is.
    if (data->FVariable == TVariable::TradingRRP || data->FVariable == TVariable::TradingROP ||
        data->FVariable == TVariable::EstimatedDemand)
        return text.arg(12);
    if (data->FGroup == TGroup::gFCAS)
        return text.arg(3);
    return {};
}

} // namespace qv
