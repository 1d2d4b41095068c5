/*
 * Holds the network diagram of five regions with its nodes, lines, generators and interconnectors,
 * and reads, writes, lays out, searches and selects them. LoadFromText builds a separate network,
 * adds nodes at once but lines after the last record, attaches the generators and then moves the
 * result into place. Lines know their end nodes by ID and look them up in their region, so line
 * boxes must be rebuilt once nodes move or change size. Capacity, fuel and loss factors come from
 * the market unit registry, which should be filled before a network is loaded. LoadOutages depends
 * on the substation mapping that a network load fills.
 */
#include "NetworkDatabase.h"

#include "Format.h"
#include "GenConCompiler.h"
#include "NetworkFileRecords.h"
#include "TextFile.h"
#include "ZuCSVFileParser.h"
#include "ZuDateUtils.h"
#include "Session.h"
#include "ZuExceptions.h"
#include "ZuNemMarket.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

using NetworkFileRecords::RecordText;

// Fixes the file kind to "network", so LoadFromText passes just the line, its number and the file
// name.
class TRecordReader : public NetworkFileRecords::TRecordReader
{
public:
    TRecordReader(QStringView line, int lineNumber, const QString& fileName)
        : NetworkFileRecords::TRecordReader(line, lineNumber, fileName, u"network")
    {
    }
};

// This order is also the order in which regions are searched, marked and saved. A node or line
// record for a region not listed here is skipped on load.
constexpr std::array<const char16_t*, 5> RegionNames = {u"QLD", u"NSW", u"VIC", u"SA", u"TAS"};

// The file's type names, indexed by the enumeration; the unknown type is written empty.
constexpr std::array<const char16_t*, 7> NodeTypeNames = {u"",          u"Junction",    u"Busbar",        u"RegRefNode",
                                                          u"Generator", u"Transformer", u"Interconnector"};

TNetNodeType NodeTypeOfName(QStringView name)
{
    // Starts at 1 so that the empty name of the unknown type is not a candidate. A name outside
    // the table loads as unknown and is therefore saved back empty.
    for (std::size_t i = 1; i < NodeTypeNames.size(); ++i) {
        if (name.compare(QStringView(NodeTypeNames[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TNetNodeType>(i);
    }
    return TNetNodeType::nntUnKnown;
}

QString NameOfNodeType(TNetNodeType type)
{
    const auto i = static_cast<std::size_t>(type);
    return i < NodeTypeNames.size() ? QString::fromUtf16(NodeTypeNames[i]) : QString();
}

using NetworkFileRecords::DefaultLastEditedDate;

// The four headers are written for readers of the file; loading skips "I" records and takes fields
// by position, so a column moved here must also move in LoadFromText and ToCSVText.
const QString NodeHeader = QStringLiteral("I,Nodes,Region,Type,ID,X,Y,Width,Height,Name,LabelIndent,Voltage,SubstationID,Description");
const QString LineHeader = QStringLiteral("I,Lines,Region,ID,StartPointID,EndPointID,Voltage,Pos,Lines");
const QString GeneratorHeader = QStringLiteral("I,Generators,DUID,Station");
const QString InterconnectorHeader = QStringLiteral("I,Interconnectors,Name,ID");

// The counts include the two leading fields, the record letter and the table name: a node's last
// field is index 13, hence 14.
constexpr int NodeFieldCount = 14;
constexpr int LineFieldCount = 9;
constexpr int GeneratorFieldCount = 4;
constexpr int InterconnectorFieldCount = 4;

std::int32_t RoundToInt(double value) { return static_cast<std::int32_t>(Round(value)); }

// Takes the pointer out of the list and leaves the object itself alone; an item that is not in the
// list changes nothing.
template <class T>
void EraseValue(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

template <class T>
bool Holds(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The first object of the list at the point.
template <class List>
TNetObject* FirstAt(const List& list, std::int32_t x, std::int32_t y)
{
    // Where objects overlap, the earlier one in the list wins. The &* form serves both the owning
    // lists and the plain pointer lists of the selection.
    for (const auto& item : list) {
        if (item->IsAt(x, y))
            return &*item;
    }
    return nullptr;
}

// The registry of market units; null where none is registered (tools, tests), which
// leaves every DUID unknown.
IMarketDataPtr MarketData()
{
    // Only the container's own exception counts as "none registered"; anything else passes on to
    // the caller.
    try {
        return Session::GetMarketData();
    } catch (const EContainerException&) {
        return nullptr;
    }
}

// Gives the neutral factor 1 when there is no DUID or no registry to ask.
double MarketLossFactor(const QString& duid, TDateTime aDate, double liveGen)
{
    if (duid.isEmpty())
        return 1;
    const IMarketDataPtr market = MarketData();
    return market ? market->LossFactor(duid, aDate, liveGen, true) : 1;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Objects

bool TNetObject::BoxIsAt(std::int32_t x, std::int32_t y, std::int32_t margin) const
{
    // The edges belong to the box: with X 10, width 20 and margin 0, both 10 and 30 are hits.
    return FX - margin <= x && x <= FX + FWidth + margin && FY - margin <= y && y <= FY + FHeight + margin;
}

// Two boxes overlap unless one lies wholly to one side of the other, and touching edges count as
// overlap. The corners must come in order, x1 <= x2 and y1 <= y2, as nothing here swaps them.
bool TNetObject::BoxIsInBounds(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                               std::int32_t margin) const
{
    return !(x2 < FX - margin || FX + FWidth + margin < x1 || y2 < FY - margin || FY + FHeight + margin < y1);
}

bool TNetObject::IsAt(std::int32_t x, std::int32_t y) const { return BoxIsAt(x, y, 0); }

bool TNetObject::IsInBounds(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const
{
    return BoxIsInBounds(x1, y1, x2, y2, 0);
}

// Capacity and fuel are fetched once, here, so units registered or changed later do not reach this
// object. The lookup uses FDUID because the parameter has already been moved from.
TNetGenerator::TNetGenerator(QString duid, QString station) : FDUID(std::move(duid)), FStation(std::move(station))
{
    if (const IMarketDataPtr market = MarketData()) {
        if (const TMarketUnitPtr unit = market->GetUnit(FDUID)) {
            FCapacity = unit->Capacity();
            FFuelType = unit->FuelType();
        }
    }
}

// A DUID the registry does not know counts as in commission, which keeps its node from being
// reported as wholly out of service.
bool TNetGenerator::InCommissionOn(TDateTime aDate) const
{
    const IMarketDataPtr market = MarketData();
    const TMarketUnitPtr unit = market ? market->GetUnit(FDUID) : nullptr;
    return !unit || unit->InCommissionOn(aDate);
}

double TNetGenerator::LossFactor(TDateTime aDate) const { return LossFactor(aDate, FLiveGen); }
double TNetGenerator::LossFactor(TDateTime aDate, double netFlow) const { return MarketLossFactor(FDUID, aDate, netFlow); }

TNetNode::TNetNode(std::int32_t id, TNetNodeType nodeType, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height, QString name, std::int32_t labelDedent, QString voltage, QString substationID,
                   QString description)
    : TNetObject(x, y, width, height, std::move(voltage)), FID(id), FType(nodeType), FName(std::move(name)),
      FLabelDedent(labelDedent), FSubstationID(std::move(substationID)), FDescription(std::move(description))
{
}

// Each delta is rounded before it is added, so repeated steps of 0.4 leave the node where it is;
// callers with fine steps have to gather them first.
void TNetNode::MoveXY(double x, double y)
{
    FX += RoundToInt(x);
    FY += RoundToInt(y);
}

void TNetNode::SizeXY(double x, double y)
{
    FWidth += RoundToInt(x);
    FHeight += RoundToInt(y);
}

void TNetNode::MoveLabel(double deltaX) { FLabelDedent += RoundToInt(deltaX); }

// An empty search text is contained in every DUID, so it matches any node that has a generator.
bool TNetNode::SearchForDUID(QStringView searchText) const
{
    return std::any_of(FGenerators.begin(), FGenerators.end(), [&](const TNetGenerator* g) {
        return g->DUID().contains(searchText, Qt::CaseInsensitive);
    });
}

// A generator node with nothing attached gives false, not true, so the emptiness test must stay:
// none_of on an empty list would be true.
bool TNetNode::AllGeneratorsNotInCommissionOn(TDateTime aDate) const
{
    return FType == TNetNodeType::nntGenerator && !FGenerators.empty() &&
           std::none_of(FGenerators.begin(), FGenerators.end(),
                        [&](const TNetGenerator* g) { return g->InCommissionOn(aDate); });
}

double TNetNode::LossFactor(TDateTime aDate) const { return LossFactor(aDate, FLiveGen); }
double TNetNode::LossFactor(TDateTime aDate, double netFlow) const
{
    // Unlike a generator, the node asks for the date without its time. FFirstDUID is filled in by
    // AddMarketUnitDetails; while it is empty the factor is 1.
    return MarketLossFactor(FFirstDUID, DateOf(aDate), netFlow);
}

// Keeps a pointer to the region's node list, which must outlive the line. The box starts at zero
// size and means nothing until BuildPosition has run.
TNetLine::TNetLine(const TNetNodes* regionNodes, std::int32_t id, std::int32_t startNodeID, std::int32_t endNodeID,
                   QString voltage, std::int32_t pos, QStringView systemLinesCommaText)
    : TNetObject(0, 0, 0, 0, std::move(voltage)), FStartNodeID(startNodeID), FEndNodeID(endNodeID), FID(id),
      FPos(pos), FRegionNodes(regionNodes)
{
    FSystemLines.SetStrictDelimiter(true);
    FSystemLines.SetCommaText(systemLinesCommaText);
}

// Looks the node up by ID at each call, so no node pointer is kept that could go stale; null when
// the region has no such node.
TNetNode* TNetLine::StartNode() const { return FRegionNodes ? FRegionNodes->FindNodeByID(FStartNodeID) : nullptr; }
TNetNode* TNetLine::EndNode() const { return FRegionNodes ? FRegionNodes->FindNodeByID(FEndNodeID) : nullptr; }

// A line with a junction at either end takes its place from the nodes, so FPos matters, and can be
// moved, only between two other nodes.
bool TNetLine::IsMoveable() const
{
    const TNetNode* n1 = StartNode();
    const TNetNode* n2 = EndNode();
    return n1 && n2 && n1->NodeType() != TNetNodeType::nntJunction && n2->NodeType() != TNetNodeType::nntJunction;
}

// The sideways part is ignored, since the horizontal extent follows from the end nodes. The new
// FPos shows in the box after the next BuildPosition.
void TNetLine::MoveXY(double, double y)
{
    if (IsMoveable())
        FPos += RoundToInt(y);
}

void TNetLine::SetDefaultPosition()
{
    if (!IsMoveable())
        return;
    const TNetNode& n1 = *StartNode();
    const TNetNode& n2 = *EndNode();
    // Halfway between the vertical centres: Y 100 with height 8 gives 104, Y 200 with height 30
    // gives 215, and their mean 159.5 is cut to 159.
    FPos = static_cast<std::int32_t>(std::trunc((n1.Y() + n1.Height() / 2.0 + n2.Y() + n2.Height() / 2.0) / 2.0));
}

// Derives the box from the current end nodes, so it has to run again after either one moves or is
// resized. If an end node is missing, the old box stays.
void TNetLine::BuildPosition()
{
    const TNetNode* n1 = StartNode();
    const TNetNode* n2 = EndNode();
    if (!n1 || !n2)
        return;
    const bool junction1 = n1->NodeType() == TNetNodeType::nntJunction;
    const bool junction2 = n2->NodeType() == TNetNodeType::nntJunction;
    if (junction1 && junction2) {
        // Two junctions make a strictly vertical or horizontal line, whichever distance is
        // greater, placed at the mean of the other coordinate. Equal distances give a horizontal
        // one. From (10, 0) to (14, 50) the line stands at X 12 with height 50.
        if (std::abs(n2->X() - n1->X()) < std::abs(n2->Y() - n1->Y())) {
            FX = (n1->X() + n2->X()) / 2;
            FY = std::min(n1->Y(), n2->Y());
            FWidth = 0;
            FHeight = std::abs(n2->Y() - n1->Y());
        } else {
            FX = std::min(n1->X(), n2->X());
            FY = (n1->Y() + n2->Y()) / 2;
            FWidth = std::abs(n2->X() - n1->X());
            FHeight = 0;
        }
        return;
    }
    // From the near node's centre to the far node's centre; a junction end counts
    // with no width.
    const std::int32_t w1 = junction1 ? 0 : n1->Width();
    const std::int32_t w2 = junction2 ? 0 : n2->Width();
    // The node with the smaller left edge is the near one, so the line may be stored in either
    // direction.
    const bool firstIsNear = n1->X() < n2->X();
    const std::int32_t nearX = firstIsNear ? n1->X() : n2->X();
    const std::int32_t nearW = firstIsNear ? w1 : w2;
    const std::int32_t farX = firstIsNear ? n2->X() : n1->X();
    const std::int32_t farW = firstIsNear ? w2 : w1;
    FX = nearX + nearW / 2;
    // With a near node at X 100, width 30, and a far node at 200, width 8, FX is 115 and the width
    // 204 - 130 + 15 = 89, which ends at 204, the far centre.
    FWidth = (farX + farW / 2) - (nearX + nearW) + nearW / 2;
    // At most one end is a junction by now, and its Y sets the height of the line; without one,
    // FPos does.
    FY = junction2 ? n2->Y() : junction1 ? n1->Y() : FPos;
    FHeight = 0;
}

// A line's box has no thickness, so the margin is what makes it possible to hit: a horizontal line
// at Y 50 answers from 44 to 56.
bool TNetLine::IsAt(std::int32_t x, std::int32_t y) const { return BoxIsAt(x, y, 6); }

bool TNetLine::IsInBounds(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const
{
    // A narrower margin than for a click, so a selection rectangle has to come within 2 of the
    // line.
    return BoxIsInBounds(x1, y1, x2, y2, 2);
}

// ---------------------------------------------------------------------------------------
// Lists

TNetGenerator* TNetGenerators::FindByDUID(QStringView duid) const
{
    for (const auto& g : FList) {
        if (g->DUID().compare(duid, Qt::CaseInsensitive) == 0)
            return g.get();
    }
    return nullptr;
}

TNetGenerator* TNetGenerators::FindByStation(QStringView stationName) const
{
    for (const auto& g : FList) {
        if (g->Station().compare(stationName, Qt::CaseInsensitive) == 0)
            return g.get();
    }
    return nullptr;
}

TNetInterconnector* TNetInterconnectors::FindByID(QStringView id) const
{
    for (const auto& i : FList) {
        if (i->ID().compare(id, Qt::CaseInsensitive) == 0)
            return i.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// TEquation

void TEquation::Clear()
{
    FEqnTerms.clear();
    FConstraints.clear();
}

// Factors of the same ID add up across constraints: 0.5 from one and -0.2 from another give 0.3.
// The constraint IDs are appended each time, so adding a constraint twice doubles its factors and
// lists it twice.
void TEquation::AddTerm(const QString& termID, double factor, const QString& constraintID)
{
    FEqnTerms[termID] += factor;
    FConstraints[termID].append(constraintID);
}

// Units and interconnectors go into one table, which fits the interconnector entries that
// LoadFromText puts among the generators.
void TEquation::AddConstraint(const TGenericConstraint& constraint)
{
    for (const TConstraintTerm& term : constraint.DUIDTerms())
        AddTerm(term.ID(), term.Factor(), constraint.ID());
    for (const TConstraintTerm& term : constraint.ConnectorTerms())
        AddTerm(term.ID(), term.Factor(), constraint.ID());
}

// Raises for an ID without a term instead of returning 0, so that a missing term is not mistaken
// for one whose factors cancel out.
double TEquation::FactorFor(const QString& duid) const
{
    const auto it = FEqnTerms.constFind(duid);
    if (it == FEqnTerms.constEnd())
        throw EArgumentException(Format(u"Item not found: %s", {duid}));
    return it.value();
}

// ---------------------------------------------------------------------------------------
// TNetRegion

TNetNode* TNetRegion::AddNode(const TNetNode& n, const QString& name)
{
    // Copies type, size and voltage, shifted by 20 both ways so the copy does not hide the
    // original. Label offset, substation and description start blank. The ID is unique within this
    // region, which is enough because lines look for nodes in their own region.
    return FNodes.Add(std::make_unique<TNetNode>(MaxID() + 1, n.NodeType(), n.X() + 20, n.Y() + 20, n.Width(),
                                                 n.Height(), name, 0, n.Voltage(), QString(), QString()));
}

// Both nodes must belong to this region, or the line will not find them. Position -1 stands until
// SetDefaultPosition replaces it, and remains for a line that touches a junction. The box is not
// built here.
TNetLine* TNetRegion::AddLine(const TNetNode& n1, const TNetNode& n2, QStringView systemLinesCommaText)
{
    auto line = std::make_unique<TNetLine>(&FNodes, FLines.GetNextID(), n1.ID(), n2.ID(), n1.Voltage(), -1,
                                           systemLinesCommaText);
    line->SetDefaultPosition();
    return FLines.Add(std::move(line));
}

// Acts only on an object this region's lists hold; null or a foreign object changes nothing. The
// selection lists keep plain pointers, so the entry there goes before the object is removed, and a
// node's lines go before the node.
void TNetRegion::DeleteObject(const TNetObject* o)
{
    if (const auto* node = dynamic_cast<const TNetNode*>(o); node && FNodes.IndexOf(node) >= 0) {
        DeleteLinesAttachedToNode(*node);
        EraseValue(FSelectedNodes, node);
        FNodes.Remove(node);
    } else if (const auto* line = dynamic_cast<const TNetLine*>(o); line && FLines.IndexOf(line) >= 0) {
        EraseValue(FSelectedLines, line);
        FLines.Remove(line);
    }
}

void TNetRegion::DeleteLinesAttachedToNode(const TNetNode& node)
{
    const std::int32_t id = node.ID();
    // Runs backwards because Remove shifts the later items down; going forwards would step over
    // the line after a removed one.
    for (int i = FLines.Count() - 1; i >= 0; --i) {
        const TNetLine* line = FLines.Items(i);
        if (line->StartNodeID() == id || line->EndNodeID() == id) {
            EraseValue(FSelectedLines, line);
            FLines.Remove(line);
        }
    }
}

std::int32_t TNetRegion::MaxID() const { return MaxIDOf(FNodes); }

TNetObject* TNetRegion::ObjectAt(std::int32_t x, std::int32_t y) const
{
    // Nodes go first because lines run to the node centres, so a click on a node often hits its
    // lines as well.
    if (TNetObject* node = FirstAt(FNodes, x, y))
        return node;
    return FirstAt(FLines, x, y);
}

TNetObject* TNetRegion::SelectedObjectAt(std::int32_t x, std::int32_t y) const
{
    if (TNetObject* node = FirstAt(FSelectedNodes, x, y))
        return node;
    return FirstAt(FSelectedLines, x, y);
}

// Select and Deselect keep the object's flag and the region's lists in step. Setting the flag
// elsewhere would make the early return skip the list update; that return also keeps duplicates
// out.
void TNetRegion::Select(TNetObject& o)
{
    if (o.IsSelected())
        return;
    if (TNetNode* node = o.AsNode())
        FSelectedNodes.push_back(node);
    else if (TNetLine* line = o.AsLine())
        FSelectedLines.push_back(line);
    o.SetIsSelected(true);
}

void TNetRegion::Deselect(TNetObject& o)
{
    if (!o.IsSelected())
        return;
    if (const TNetNode* node = o.AsNode())
        EraseValue(FSelectedNodes, node);
    else if (const TNetLine* line = o.AsLine())
        EraseValue(FSelectedLines, line);
    o.SetIsSelected(false);
}

void TNetRegion::SelectObjectsIn(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 bool addToExistingSelection)
{
    // A point with adding switched on toggles what lies under it, while a real rectangle with
    // adding only selects more. Without adding, the selection ends up as exactly the objects the
    // area touches.
    const bool click = addToExistingSelection && x1 == x2 && y1 == y2;
    const auto apply = [&](TNetObject& o) {
        if (o.IsInBounds(x1, y1, x2, y2)) {
            if (click && o.IsSelected())
                Deselect(o);
            else
                Select(o);
        } else if (!addToExistingSelection) {
            Deselect(o);
        }
    };
    // Applies to nodes and lines alike, so a click where several overlap affects all of them, not
    // just the one ObjectAt would return.
    for (const auto& node : FNodes)
        apply(*node);
    for (const auto& line : FLines)
        apply(*line);
}

TNetObject* TNetRegion::SelectedObject() const
{
    // A selected line goes before a selected node, the reverse of the order in ObjectAt.
    if (TNetLine* line = SelectedLine())
        return line;
    return SelectedNode();
}

void TNetRegion::ClearConstrainedNodes()
{
    for (const auto& node : FNodes)
        node->SetIsConstrained(false);
}

// X and Y stay, so a new size shifts a node's centre; line boxes have to be built after this. A
// 5x60 bar becomes 8x60 and a 60x5 bar 60x8, and another pass leaves both unchanged.
void TNetRegion::AdjustNodes()
{
    for (const auto& node : FNodes) {
        switch (node->NodeType()) {
        case TNetNodeType::nntGenerator:
            node->SetWidth(30);
            node->SetHeight(30);
            break;
        case TNetNodeType::nntJunction:
            node->SetWidth(5);
            node->SetHeight(5);
            break;
        default:
            // A bar 8 wide across its length, in the size a second pass keeps: a node
            // that is no taller than 8 becomes at least 8 square, never 1x8 then 8x8.
            if (node->Height() > node->Width() && node->Height() > 8) {
                node->SetWidth(8);
            } else {
                node->SetWidth(std::max(node->Width(), 8));
                node->SetHeight(8);
            }
            break;
        }
    }
}

void TNetRegion::BuildLinePositions()
{
    for (const auto& line : FLines)
        line->BuildPosition();
}

// ---------------------------------------------------------------------------------------
// TNetwork

TNetwork::TNetwork() : FLastEditedDate(DefaultLastEditedDate()) { MakeRegions(); }

std::shared_ptr<TNetwork> TNetwork::FromFile(const QString& fileName)
{
    auto network = std::make_shared<TNetwork>();
    network->LoadFromCSV(fileName);
    return network;
}

void TNetwork::MakeRegions()
{
    FRegions.Clear();
    for (const char16_t* name : RegionNames)
        FRegions.Add(std::make_unique<TNetRegion>(QString::fromUtf16(name)));
}

// Leaves the outages, the last edited date and the file format as they are. Nodes and lines handed
// out earlier go with the old regions.
void TNetwork::Clear()
{
    FConstraints.clear();
    FGenerators.Clear();
    FInterconnectors.Clear();
    FSubstationRegionMapping.clear();
    MakeRegions();
}

TNetNode* TNetwork::FindInterconnectorByName(QStringView name, int i) const
{
    for (const auto& region : FRegions) {
        for (const auto& node : region->Nodes()) {
            // Counts down on matching names alone, since && stops before i-- otherwise: 0 gives
            // the first match in region order, 1 the second. The node type is not checked.
            if (node->Name() == name && i-- == 0)
                return node.get();
        }
    }
    return nullptr;
}

// Gives a generator node the DUID and fuel of the first generator listed for its station, which
// then stands for the whole station in LossFactor. Nodes without a match keep what they had.
void TNetwork::AddMarketUnitDetails()
{
    for (const auto& region : FRegions) {
        for (const auto& node : region->Nodes()) {
            if (node->NodeType() != TNetNodeType::nntGenerator)
                continue;
            if (const TNetGenerator* g = FGenerators.FindByStation(node->Name())) {
                node->SetFirstDUID(g->DUID());
                node->SetFuelType(g->FuelType());
            }
        }
    }
}

// Adds marks without removing earlier ones; call ClearConstrainedNodes first when the equation
// replaces another.
bool TNetwork::SelectConstrainedNodesReferencedIn(const TEquation& equation)
{
    const std::vector<TConstrainedNodeMark> marks = ConstrainedNodesReferencedIn(equation);
    for (const TConstrainedNodeMark& mark : marks) {
        auto* node = const_cast<TNetNode*>(mark.Node); // one of this network's own nodes
        node->SetIsConstrained(true);
        node->SetConstraintValue(mark.Factor);
        node->SetConstraintIDs(mark.ConstraintIDs);
    }
    return !marks.empty();
}

// Goes from term ID to generator, from its station to the nodes of that name in all regions.
// Interconnectors are found the same way through their generator entries, so nodes in two regions
// can be marked for one term. Terms without a generator are passed over.
std::vector<TNetwork::TConstrainedNodeMark> TNetwork::ConstrainedNodesReferencedIn(const TEquation& equation) const
{
    std::vector<TConstrainedNodeMark> marks;
    // Maps a node to its position in marks, not to an address, because the vector may move its
    // items as it grows. Each node thus appears once.
    QHash<const TNetNode*, std::size_t> index;
    for (auto term = equation.EqnTerms().constBegin(); term != equation.EqnTerms().constEnd(); ++term) {
        const TNetGenerator* g = FGenerators.FindByDUID(term.key());
        if (!g)
            continue;
        const QStringList constraintIDs = equation.Constraints().value(term.key());
        for (const auto& region : FRegions) {
            for (const auto& node : region->Nodes()) {
                // Stations, busbars and others may share a name; this test keeps the mark on
                // generator and interconnector nodes.
                const bool kind = node->NodeType() == TNetNodeType::nntGenerator ||
                                  node->NodeType() == TNetNodeType::nntInterconnector;
                if (!kind || node->Name() != g->Station())
                    continue;
                // A later term of the same station overwrites, as the marking does.
                const auto found = index.constFind(node.get());
                if (found == index.constEnd()) {
                    index.insert(node.get(), marks.size());
                    marks.push_back({node.get(), term.value(), constraintIDs});
                } else {
                    marks[*found] = {node.get(), term.value(), constraintIDs};
                }
            }
        }
    }
    return marks;
}

// The order matters: sizes first, then the line boxes that depend on them. The lines must already
// be in their regions.
void TNetwork::AttachGenerators()
{
    for (const auto& region : FRegions) {
        region->AdjustNodes();
        region->BuildLinePositions();
        for (const auto& node : region->Nodes()) {
            if (node->NodeType() != TNetNodeType::nntGenerator || node->Name().isEmpty())
                continue;
            for (const auto& g : FGenerators) {
                // Case counts in this comparison, unlike in FindByStation. One node can take
                // several generators.
                if (g->Station() == node->Name())
                    node->AddGenerator(g.get());
            }
        }
    }
}

void TNetwork::LoadFromCSV(const QString& fileName)
{
    TTextFormat format;
    const QString text = NetworkFileRecords::ReadFile(fileName, format);
    LoadFromText(text, fileName);
    // Stored after the text has loaded, so a failed load keeps the old format along with the old
    // network.
    FFileFormat = format;
}

void TNetwork::LoadFromText(QStringView text, const QString& fileName)
{
    // The records are read into a network aside, which takes this one's place only once
    // the whole file has been read.
    TNetwork loaded;
    // A file without an "E" record keeps the date this network already had.
    loaded.FLastEditedDate = FLastEditedDate;
    // Line records may stand ahead of their nodes, so lines wait here with their region and their
    // place in the file for the warning.
    struct TPendingLine
    {
        TNetRegion* Region;
        std::unique_ptr<TNetLine> Line;
        QString Where;
    };
    std::vector<TPendingLine> lines;

    const QStringList fileLines = TextFile::SplitLines(text);
    for (int i = 0; i < fileLines.size(); ++i) {
        const TRecordReader r(fileLines[i], i + 1, fileName);
        r.Require(1);
        if (r[0] == u"E") {
            loaded.FLastEditedDate = r.EffectiveDate();
            continue;
        }
        if (r[0] != u"D")
            continue;
        r.Require(2);
        const QString& table = r[1];
        if (table == u"Nodes" || table == u"Lines") {
            r.Require(table == u"Nodes" ? NodeFieldCount : LineFieldCount);
            TNetRegion* region = loaded.FindRegionByName(r[2]);
            if (!region) {
                // An unknown region costs the one record, not the load.
                GetLog()->Warn(u"Network record at %s skipped: no region is named \"%s\"", {r.Where(), r[2]});
                continue;
            }
            if (table == u"Nodes") {
                auto node = std::make_unique<TNetNode>(r.Integer(4), NodeTypeOfName(r[3]), r.Coordinate(5),
                                                       r.Coordinate(6), r.Coordinate(7), r.Coordinate(8), r[9],
                                                       r.Coordinate(10), r[11], r[12], r[13]);
                // Reverses the normal direction for interconnector nodes in SA and for those in
                // VIC other than "VIC-NSW"; the other regions keep the default.
                if (node->NodeType() == TNetNodeType::nntInterconnector &&
                    (region->Name() == u"SA" || (region->Name() == u"VIC" && node->Name() != u"VIC-NSW")))
                    node->SetInterconnectorNormalDirection(false);
                // Has to read the node before the next statement moves it away. If a substation
                // appears in two regions, the later record decides.
                loaded.FSubstationRegionMapping.insert(node->SubstationID(), region->Name());
                region->Nodes().Add(std::move(node));
            } else {
                lines.push_back({region,
                                 std::make_unique<TNetLine>(&region->Nodes(), r.Integer(3), r.Integer(4), r.Integer(5),
                                                            r[6], r.Coordinate(7), r[8]),
                                 r.Where()});
            }
        } else if (table == u"Generators") {
            r.Require(GeneratorFieldCount);
            loaded.FGenerators.Add(std::make_unique<TNetGenerator>(r[2], r[3]));
        } else if (table == u"Interconnectors") {
            r.Require(InterconnectorFieldCount);
            loaded.FInterconnectors.Add(std::make_unique<TNetInterconnector>(r[2], r[3]));
            // The interconnector's ID serves as DUID and its name as station, so constraint terms
            // find its nodes. Save is off because the Interconnectors record recreates this entry
            // on each load; writing it as a generator too would double it.
            auto entry = std::make_unique<TNetGenerator>(r[3], r[2]);
            entry->SetSave(false);
            loaded.FGenerators.Add(std::move(entry));
        }
    }

    // A line is only ever laid out, hit and found between nodes of its region.
    for (TPendingLine& pending : lines) {
        // This reference is used in the warning below only when the line was not moved into the
        // region, hence the continue.
        const TNetLine& line = *pending.Line;
        const bool startFound = line.StartNode() != nullptr;
        const bool endFound = line.EndNode() != nullptr;
        if (startFound && endFound) {
            pending.Region->Lines().Add(std::move(pending.Line));
            continue;
        }
        GetLog()->Warn(u"Network line %d at %s skipped: region %s holds no node %d",
                       {line.ID(), pending.Where, pending.Region->Name(),
                        startFound ? line.EndNodeID() : line.StartNodeID()});
    }
    loaded.AttachGenerators();

    // Lines point to the node list inside their region, and regions are held by pointer, so moving
    // the list keeps those pointers good. The previous nodes and lines are gone afterwards.
    // Outages are left in place.
    FRegions = std::move(loaded.FRegions);
    FConstraints.clear();
    FGenerators = std::move(loaded.FGenerators);
    FInterconnectors = std::move(loaded.FInterconnectors);
    FSubstationRegionMapping = std::move(loaded.FSubstationRegionMapping);
    FLastEditedDate = loaded.FLastEditedDate;
}

// Writes fields in the positions LoadFromText reads, such as the label offset at index 10. The
// date is the stored one; saving does not advance it.
QString TNetwork::ToCSVText() const
{
    QStringList out;
    out.append(NetworkFileRecords::EffectiveDateRecord(FLastEditedDate));
    out.append(NodeHeader);
    for (const auto& region : FRegions) {
        for (const auto& n : region->Nodes()) {
            out.append(RecordText({QStringLiteral("D"), QStringLiteral("Nodes"), region->Name(),
                                   NameOfNodeType(n->NodeType()), QString::number(n->ID()), QString::number(n->X()),
                                   QString::number(n->Y()), QString::number(n->Width()), QString::number(n->Height()),
                                   n->Name(), QString::number(n->LabelDedent()), n->Voltage(), n->SubstationID(),
                                   n->Description()}));
        }
    }
    out.append(LineHeader);
    for (const auto& region : FRegions) {
        for (const auto& l : region->Lines()) {
            // Two or more system lines make a comma text, which the record quotes.
            out.append(RecordText({QStringLiteral("D"), QStringLiteral("Lines"), region->Name(),
                                   QString::number(l->ID()), QString::number(l->StartNodeID()),
                                   QString::number(l->EndNodeID()), l->Voltage(), QString::number(l->Pos()),
                                   l->SystemLinesCommaText()}));
        }
    }
    out.append(GeneratorHeader);
    for (const auto& g : FGenerators) {
        if (g->Save())
            out.append(RecordText({QStringLiteral("D"), QStringLiteral("Generators"), g->DUID(), g->Station()}));
    }
    out.append(InterconnectorHeader);
    for (const auto& i : FInterconnectors)
        out.append(RecordText({QStringLiteral("D"), QStringLiteral("Interconnectors"), i->Name(), i->ID()}));
    return TextFile::JoinLines(out);
}

void TNetwork::SaveToCSV(const QString& fileName) const
{
    // Uses the text format noted by LoadFromCSV, so a file that was loaded is written back in the
    // same form.
    NetworkFileRecords::SaveFile(fileName, ToCSVText(), FFileFormat);
}

void TNetwork::LoadOutages(const QString& fileName)
{
    static const QStringList AcceptedCodes = {QStringLiteral("MTLTP"),  QStringLiteral("PDLTP"),
                                              QStringLiteral("PTP"),    QStringLiteral("PTR"),
                                              QStringLiteral("RESUBMIT"), QStringLiteral("STLTP"),
                                              QStringLiteral("SUBMIT")};
    // Old outages go before the parse starts, so they are gone even if the file turns out to be
    // unreadable.
    FOutages.clear();
    try {
        TCSVFileParserMulti parser;
        parser.AddHandler(QStringLiteral("NETWORK"), QStringLiteral("OUTAGEDETAIL"), [&](TCSVFileParserAbs& p) {
            if (p.AsUtf8(QStringLiteral("EQUIPMENTTYPE")) != "LINE")
                return;
            const QString code = p.AsString(QStringLiteral("OUTAGESTATUSCODE"));
            if (!AcceptedCodes.contains(code))
                return;
            TNetOutage outage;
            outage.OutageID = p.AsInteger(QStringLiteral("OUTAGEID"));
            outage.SubStationID = p.AsString(QStringLiteral("SUBSTATIONID"));
            outage.StartTime = ZuDateUtils::ParseMarketTimestamp(p.AsUtf8(QStringLiteral("STARTTIME")), true);
            outage.EndTime = ZuDateUtils::ParseMarketTimestamp(p.AsUtf8(QStringLiteral("ENDTIME")), true);
            outage.Reason = p.AsString(QStringLiteral("REASON"));
            outage.Code = code;
            // Joins region and equipment, for example "NSW_L1", so that the same equipment ID in
            // two regions stays apart. The region comes from the loaded nodes, so the network has
            // to be loaded first.
            const QString key = GetSubstationRegion(outage.SubStationID) + u'_' + p.AsString(QStringLiteral("EQUIPMENTID"));
            FOutages[key].append(std::move(outage));
        });
        parser.Parse(fileName);
    } catch (const std::exception& e) {
        // Logs the failure instead of raising it; outages read up to that point remain, in file
        // order.
        GetLog()->Error(QStringLiteral("ERROR: Loading network outages from ") + fileName + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
        return;
    }
    for (TNetOutageList& list : FOutages) {
        // The outage ID and then the substation settle equal start times, since std::sort gives no
        // fixed order for ties.
        std::sort(list.begin(), list.end(), [](const TNetOutage& a, const TNetOutage& b) {
            if (a.StartTime != b.StartTime)
                return a.StartTime < b.StartTime;
            if (a.OutageID != b.OutageID)
                return a.OutageID < b.OutageID;
            return a.SubStationID < b.SubStationID;
        });
    }
}

// ---------------------------------------------------------------------------------------
// TNetworkHolder

void TNetworkHolder::Reload(const QString& fileName)
{
    // A file that fails to load raises here, before anything is replaced, so the current network
    // stays in use. The outages are carried over because FromFile does not read them.
    TNetworkPtr network = TNetwork::FromFile(fileName);
    network->SetOutages(Current()->Outages());
    SetNetwork(std::move(network));
}

} // namespace qv
