/*
 * Keeps a gas network as regions of nodes and lines, with loading from and saving to CSV, hit
 * testing, selection and editing. A line holds the IDs of its two nodes and a pointer to its
 * region's node list, and looks the nodes up at each use, so moving a node moves its lines too.
 * Loading builds new lists aside, drops lines whose nodes are not there, and then replaces the
 * contents of the regions. Selection is a flag on each object; the selection queries and
 * DeleteObject work by scanning for that flag in list order.
 */
#include "GasNetworkDatabase.h"

#include "Format.h"
#include "NetworkFileRecords.h"
#include "StringList.h"
#include "TextFile.h"
#include "ZuExceptions.h"

#include <QLineF>

#include <array>

namespace qv {

namespace {

// Measured in the same units as node coordinates. A line must be strictly nearer than this to be
// hit.
constexpr double HitDistance = 10.0;

// The file's type codes, indexed by the enumerations; an empty code is never read.
constexpr std::array<const char16_t*, 8> NodeTypeCodes = {u"", u"JUNC", u"PROD", u"STOR", u"CITY", u"LOC", u"COMP", u""};
constexpr std::array<const char16_t*, 3> LineTypeCodes = {u"", u"PIPE", u"IC"};

// The match is exact, letter case included. An unknown or empty code gives the enumeration's zero
// value instead of an error, so an odd type field does not stop a load.
template <class E, std::size_t N>
E TypeOfCode(const std::array<const char16_t*, N>& codes, QStringView code)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (codes[i][0] != u'\0' && code == QStringView(codes[i]))
            return static_cast<E>(i);
    }
    return E{};
}

// A value past the end of the table is written as an empty field.
template <class E, std::size_t N>
QString CodeOfType(const std::array<const char16_t*, N>& codes, E type)
{
    const auto i = static_cast<std::size_t>(type);
    return i < N ? QString::fromUtf16(codes[i]) : QString();
}

// Zero stands for "no ID" and is written as an empty field, the counterpart of the IntegerOrZero
// reads in LoadFromText.
QString IdText(std::int32_t id) { return id == 0 ? QString() : QString::number(id); }

using NetworkFileRecords::DefaultLastEditedDate;

// The column order of both headers must agree with the field indexes in LoadFromText and the field
// lists in ToCSVText. The loader passes over these rows because they begin with "I", not "D" or
// "E".
const QString NodeHeader = QStringLiteral("I,Type,PlantType,ID,X,Y,Width,Height,LabelXIndent,LabelYIndent,Name,FacilityID,LocationID,FlowFormula");
const QString LineHeader = QStringLiteral("I,Type,PipelineType,ID,StartPointID,EndPointID,Name,FacilityID,LocationID,LabelXIndent,LabelYIndent,FlowFormula");

// Both counts equal the number of columns in the headers above; the highest index read is one
// less, 13 for a node and 11 for a line.
constexpr int NodeFieldCount = 14;
constexpr int LineFieldCount = 12;

using NetworkFileRecords::RecordText;

// The fields of one line of the file.
class TRecordReader : public NetworkFileRecords::TRecordReader
{
public:
    TRecordReader(QStringView line, int lineNumber, const QString& fileName)
        : NetworkFileRecords::TRecordReader(line, lineNumber, fileName, u"gas network")
    {
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// TGasBBFlowFormula

void TGasBBFlowFormula::Parse(QStringView formula)
{
    FTerms.clear();
    // A sign holds until the next one: "S-DI" adds S and subtracts both D and I. A formula without
    // a leading sign starts by adding, and characters other than the six below are ignored,
    // lower-case letters among them.
    auto operation = TGasBBFlowOperation::gbfoAdd;
    for (QChar c : formula) {
        switch (c.unicode()) {
        case u'+': operation = TGasBBFlowOperation::gbfoAdd; break;
        case u'-': operation = TGasBBFlowOperation::gbfoSubtract; break;
        case u'S': FTerms.push_back({TGasBBFlowType::gbftSupply, operation}); break;
        case u'D': FTerms.push_back({TGasBBFlowType::gbftDemand, operation}); break;
        case u'I': FTerms.push_back({TGasBBFlowType::gbftTransferIn, operation}); break;
        case u'O': FTerms.push_back({TGasBBFlowType::gbftTransferOut, operation}); break;
        default: break;
        }
    }
}

// Adds up the signed terms: "S-D" with a supply of 100 and a demand of 60 gives 40. A formula
// without terms gives 0.
double TGasBBFlowFormula::Calculate(double supply, double demand, double transferIn, double transferOut) const
{
    double result = 0;
    for (const TGasBBFlowCalculation& term : FTerms) {
        double value = 0;
        switch (term.FlowType) {
        case TGasBBFlowType::gbftSupply: value = supply; break;
        case TGasBBFlowType::gbftDemand: value = demand; break;
        case TGasBBFlowType::gbftTransferIn: value = transferIn; break;
        case TGasBBFlowType::gbftTransferOut: value = transferOut; break;
        }
        result += term.Operation == TGasBBFlowOperation::gbfoSubtract ? -value : value;
    }
    return result;
}

QString TGasBBFlowFormula::ToText() const
{
    // Indexed by the ordinal of TGasBBFlowType, so the order must follow that enumeration.
    static constexpr std::array<QChar, 4> Codes = {u'S', u'D', u'I', u'O'};
    QString text;
    for (const TGasBBFlowCalculation& term : FTerms) {
        // Each term after the first gets its own sign, so "S-DI" comes out as "S-D-I", which Parse
        // reads back to the same terms. A plus in front of the first term is left out.
        if (term.Operation == TGasBBFlowOperation::gbfoSubtract)
            text.append(u'-');
        else if (!text.isEmpty())
            text.append(u'+');
        text.append(Codes[static_cast<std::size_t>(term.FlowType)]);
    }
    return text;
}

// ---------------------------------------------------------------------------------------
// Objects

TGasNetObject::TGasNetObject(std::int32_t id, TGasNetNodeType nodeType, std::int32_t x, std::int32_t y,
                             std::int32_t width, std::int32_t height, std::int32_t labelXIndent,
                             std::int32_t labelYIndent, QString name, std::int32_t facilityID,
                             std::int32_t locationID, QStringView flowFormula)
    : FType(nodeType), FID(id), FName(std::move(name)), FX(x), FY(y), FFacilityID(facilityID),
      FLocationID(locationID), FWidth(width), FHeight(height), FLabelXIndent(labelXIndent),
      FLabelYIndent(labelYIndent)
{
    FGasBBFlowFormula.Parse(flowFormula);
}

// Both arguments are offsets added to the position, not a new position.
void TGasNetNode::MoveXY(std::int32_t x, std::int32_t y)
{
    FX += x;
    FY += y;
}

// Both arguments are changes to the size, not a new size.
void TGasNetNode::SizeXY(std::int32_t x, std::int32_t y)
{
    FWidth += x;
    FHeight += y;
}

// A quarter turn only exchanges width and height; FX and FY stay the same.
void TGasNetNode::Rotate() { std::swap(FWidth, FHeight); }

// Position and size are passed as zeros because a line is placed by its end nodes. regionNodes is
// kept as a plain pointer, so that list must outlive the line and stay at the same address.
TGasNetLine::TGasNetLine(const TGasNetNodes* regionNodes, std::int32_t id, std::int32_t startNodeID,
                         std::int32_t endNodeID, TGasNetLineType lineType, QString name, std::int32_t facilityID,
                         std::int32_t locationID, std::int32_t labelXIndent, std::int32_t labelYIndent,
                         QStringView flowFormula)
    : TGasNetObject(id, TGasNetNodeType::gntPipeline, 0, 0, 0, 0, labelXIndent, labelYIndent, std::move(name),
                    facilityID, locationID, flowFormula),
      FLineType(lineType), FStartNodeID(startNodeID), FEndNodeID(endNodeID), FRegionNodes(regionNodes)
{
}

// Null when the line has no node list or the list has no node with this ID, so callers must test
// the result.
TGasNetNode* TGasNetLine::StartNode() const
{
    return FRegionNodes ? FRegionNodes->FindNodeByID(FStartNodeID) : nullptr;
}

TGasNetNode* TGasNetLine::EndNode() const
{
    return FRegionNodes ? FRegionNodes->FindNodeByID(FEndNodeID) : nullptr;
}

void TGasNetLine::FlipNodes() noexcept { std::swap(FStartNodeID, FEndNodeID); }

// ---------------------------------------------------------------------------------------
// Lists

void TGasNetLines::SetItem(int index, std::unique_ptr<TGasNetLine> line)
{
    CheckIndex(index);
    if (!line)
        throw EArgumentException(QStringLiteral("A gas network line is needed"));
    // The line held at this index before is destroyed here, so pointers to it must not be used
    // afterwards.
    FList[static_cast<std::size_t>(index)] = std::move(line);
}

// ---------------------------------------------------------------------------------------
// TGasNetRegion

TGasNetObject* TGasNetRegion::FindByID(std::int32_t id) const
{
    // Nodes are searched first, so a number carried by both a node and a line gives the node.
    if (TGasNetNode* node = FNodes.FindNodeByID(id))
        return node;
    return FLines.FindLineByID(id);
}

// Lines are searched before nodes, the reverse of FindByID. Since 0 means "no facility", a search
// for 0 gives the first object without one.
TGasNetObject* TGasNetRegion::FindByFacilityID(std::int32_t facilityID) const
{
    for (const auto& line : FLines) {
        if (line->FacilityID() == facilityID)
            return line.get();
    }
    for (const auto& node : FNodes) {
        if (node->FacilityID() == facilityID)
            return node.get();
    }
    return nullptr;
}

// Projects the point onto the segment: t is 0 at pt1 and 1 at pt2, and beyond either end that end
// is the nearest point. For pt (13,4) and a segment from (0,0) to (10,0), t is 130 / 100 = 1.3, so
// pt2 is nearest and the distance is 5.
double TGasNetRegion::DistanceFromPointToLine(QPoint pt, QPoint pt1, QPoint pt2)
{
    const QPointF p(pt);
    const QPointF p1(pt1);
    const QPointF d = QPointF(pt2) - p1;
    const double lengthSquared = QPointF::dotProduct(d, d);
    // When both ends coincide the division would be 0 / 0; the value -1 selects pt1 instead.
    const double t = lengthSquared == 0 ? -1.0 : QPointF::dotProduct(p - p1, d) / lengthSquared;
    const QPointF nearest = t < 0 ? p1 : t > 1 ? QPointF(pt2) : p1 + t * d;
    return QLineF(p, nearest).length();
}

TGasNetLine* TGasNetRegion::NearestLine(std::int32_t x, std::int32_t y) const
{
    TGasNetLine* nearest = nullptr;
    // Starting at the limit makes one comparison do both jobs: lines at 10 or more never qualify,
    // and each hit narrows the search. Of two equally near lines the earlier one in the list is
    // kept.
    double nearestDistance = HitDistance;
    for (const auto& line : FLines) {
        const TGasNetNode* start = line->StartNode();
        const TGasNetNode* end = line->EndNode();
        // A line without both end nodes has no position to measure from.
        if (!start || !end)
            continue;
        const double distance = DistanceFromPointToLine({x, y}, start->Centre(), end->Centre());
        if (distance < nearestDistance) {
            nearest = line.get();
            nearestDistance = distance;
        }
    }
    return nearest;
}

// A node wins over a line that passes under or near it, and of overlapping nodes the first in list
// order wins. Lines are tried only when no node is hit.
TGasNetObject* TGasNetRegion::ObjectAt(std::int32_t x, std::int32_t y) const
{
    for (const auto& node : FNodes) {
        if (node->Left() <= x && x < node->Right() && node->Top() <= y && y <= node->Bottom())
            return node.get();
    }
    return NearestLine(x, y);
}

void TGasNetRegion::SelectObjectsIn(std::int32_t x1, std::int32_t y1, std::int32_t x, std::int32_t y, bool toggle)
{
    for (const auto& node : FNodes) {
        // Partial overlap is enough: a drag from (0,0) to (50,50) takes in a node that spans 40 to
        // 80 both ways. The test expects x1, y1 as the upper left corner and x, y as the lower
        // right.
        const bool inside = !(x < node->Left() || x1 >= node->Right() || y < node->Top() || y1 >= node->Bottom());
        // Without toggle, nodes outside the rectangle lose their selection; with it, they keep
        // their state and those inside flip.
        if (!toggle)
            node->SetIsSelected(inside);
        else if (inside)
            node->SetIsSelected(!node->IsSelected());
    }
    // The line is judged by the end point x, y, not by the rectangle, and is selected in toggle
    // mode too. Other lines keep their state.
    if (TGasNetLine* line = NearestLine(x, y))
        line->SetIsSelected(true);
}

void TGasNetRegion::SelectObject(TGasNetObject* selectedObject, bool toggle)
{
    // Toggling touches the given object alone, so several can be selected one after another; a
    // null object changes nothing.
    if (toggle) {
        if (selectedObject)
            selectedObject->SetIsSelected(!selectedObject->IsSelected());
        return;
    }
    // Clearing everything first leaves at most one object selected. A null selectedObject
    // therefore clears the whole selection.
    for (const auto& node : FNodes)
        node->SetIsSelected(false);
    for (const auto& line : FLines)
        line->SetIsSelected(false);
    if (selectedObject)
        selectedObject->SetIsSelected(true);
}

namespace {

// The selected item number index (list order) of a list, or null.
template <class List>
auto NthSelected(const List& list, int index) -> decltype(list.begin()->get())
{
    if (index < 0)
        return nullptr;
    for (const auto& item : list) {
        // The index counts down on selected items only, because && skips the decrement for the
        // others. With index 1 the first selected item lowers it to 0 and the second is returned.
        if (item->IsSelected() && index-- == 0)
            return item.get();
    }
    return nullptr;
}

template <class List>
int SelectedCount(const List& list)
{
    int count = 0;
    for (const auto& item : list) {
        if (item->IsSelected())
            ++count;
    }
    return count;
}

} // namespace

// With both kinds selected the line is returned, whereas DeleteObject takes the node first.
TGasNetObject* TGasNetRegion::SelectedObject() const
{
    if (TGasNetLine* line = SelectedLine())
        return line;
    return SelectedNode();
}

TGasNetNode* TGasNetRegion::SelectedNode() const { return NthSelected(FNodes, 0); }
TGasNetLine* TGasNetRegion::SelectedLine() const { return NthSelected(FLines, 0); }
int TGasNetRegion::SelectedNodeCount() const { return SelectedCount(FNodes); }
int TGasNetRegion::SelectedLineCount() const { return SelectedCount(FLines); }
TGasNetNode* TGasNetRegion::SelectedNodes(int index) const { return NthSelected(FNodes, index); }
TGasNetLine* TGasNetRegion::SelectedLines(int index) const { return NthSelected(FLines, index); }

void TGasNetRegion::UnselectAllNodes()
{
    for (const auto& node : FNodes)
        node->SetIsSelected(false);
}

// Makes a new node of the same type and size, shifted by 20 both ways so that it does not cover
// the first: (100,50) becomes (120,70). Label indents, facility, location and flow formula are not
// carried over. The ID is one above the highest node ID.
TGasNetNode* TGasNetRegion::AddNode(const TGasNetNode& n, const QString& name)
{
    return FNodes.Add(std::make_unique<TGasNetNode>(MaxID() + 1, n.NodeType(), n.X() + 20, n.Y() + 20, n.Width(),
                                                    n.Height(), 0, 0, name, 0, 0, QStringView()));
}

// The new line points at this region's own node list, so n1 and n2 must be nodes of this region
// for its ends to be found.
TGasNetLine* TGasNetRegion::AddLine(const TGasNetNode& n1, const TGasNetNode& n2, const QString& name)
{
    return FLines.Add(std::make_unique<TGasNetLine>(&FNodes, FLines.GetNextID(), n1.ID(), n2.ID(),
                                                    TGasNetLineType::gltPipeline, name, 0, 0, 0, 0, QStringView()));
}

// Works on the selection and takes no notice of its argument. One call removes one object: the
// first selected node together with its lines, or, when no node is selected, the first selected
// line.
void TGasNetRegion::DeleteObject(const TGasNetObject*)
{
    if (TGasNetNode* node = SelectedNode()) {
        // The lines must go first: the call reads the node's ID, and the node no longer exists
        // after FNodes.Delete.
        DeleteLinesAttachedToNode(*node);
        FNodes.Delete(FNodes.IndexOf(node));
    } else if (TGasNetLine* line = SelectedLine()) {
        FLines.Delete(FLines.IndexOf(line));
    }
}

void TGasNetRegion::DeleteLinesAttachedToNode(const TGasNetNode& node)
{
    const std::int32_t id = node.ID();
    // Running backwards keeps the indexes still to be visited valid when a line is deleted.
    for (int i = FLines.Count() - 1; i >= 0; --i) {
        const TGasNetLine* line = FLines.GetItem(i);
        if (line->StartNodeID() == id || line->EndNodeID() == id)
            FLines.Delete(i);
    }
}

std::int32_t TGasNetRegion::MaxID() const { return MaxIDOf(FNodes); }

// ---------------------------------------------------------------------------------------
// TGasNetwork

TGasNetwork::TGasNetwork() : FLastEditedDate(DefaultLastEditedDate())
{
    // There has to be a first region from the start, because LoadFromText puts its records into
    // region 0.
    FRegions.Add(std::make_unique<TGasNetRegion>(QString::fromUtf16(DefaultRegionName)));
}

std::shared_ptr<TGasNetwork> TGasNetwork::FromFile(const QString& fileName)
{
    auto network = std::make_shared<TGasNetwork>();
    // Declared after network, so the lock is released before the network can be destroyed if
    // loading throws.
    std::lock_guard lock(*network);
    network->LoadFromCSV(fileName);
    return network;
}

// Returns to a single empty default region. The old regions are destroyed, so pointers to them,
// their nodes or their lines become invalid.
void TGasNetwork::Clear()
{
    FLastEditedDate = DefaultLastEditedDate();
    FRegions.Clear();
    FRegions.Add(std::make_unique<TGasNetRegion>(QString::fromUtf16(DefaultRegionName)));
}

void TGasNetwork::LoadFromCSV(const QString& fileName)
{
    TTextFormat format;
    const QString text = NetworkFileRecords::ReadFile(fileName, format);
    LoadFromText(text, fileName);
    // Stored only after the text has loaded, so a failed load leaves the format that SaveToCSV
    // uses unchanged.
    FFileFormat = format;
}

void TGasNetwork::LoadFromText(QStringView text, const QString& fileName)
{
    // The records go into the first region. They are read aside and put in place only
    // once the whole file has been read.
    TGasNetRegion& target = *FRegions.Items(0);
    TGasNetNodes nodes;
    std::vector<std::unique_ptr<TGasNetLine>> lines;
    std::vector<QString> lineOrigins;
    // Starts from the present date, which therefore stays when the file has no "E" record; with
    // several, the last one counts.
    TDateTime lastEdited = FLastEditedDate;

    const QStringList fileLines = TextFile::SplitLines(text);
    for (int i = 0; i < fileLines.size(); ++i) {
        const TRecordReader r(fileLines[i], i + 1, fileName);
        r.Require(1);
        if (r[0] == u"E") {
            lastEdited = r.EffectiveDate();
            continue;
        }
        if (r[0] != u"D")
            continue;
        // The second field is read only after this check, since a "D" row may hold just one field.
        r.Require(2);
        if (r[1] == u"P") {
            r.Require(NodeFieldCount);
            const auto type = TypeOfCode<TGasNetNodeType>(NodeTypeCodes, r[2]);
            nodes.Add(std::make_unique<TGasNetNode>(r.Integer(3), type, r.Coordinate(4), r.Coordinate(5),
                                                    r.Coordinate(6), r.Coordinate(7), r.Coordinate(8),
                                                    r.Coordinate(9), r[10], r.IntegerOrZero(11), r.IntegerOrZero(12),
                                                    r[13]));
        } else if (r[1] == u"L") {
            r.Require(LineFieldCount);
            const auto type = TypeOfCode<TGasNetLineType>(LineTypeCodes, r[2]);
            // The line refers to the region's list, not to the local nodes, which is gone when
            // this function returns.
            lines.push_back(std::make_unique<TGasNetLine>(&target.Nodes(), r.Integer(3), r.Integer(4), r.Integer(5),
                                                          type, r[6], r.IntegerOrZero(7), r.IntegerOrZero(8),
                                                          r.CoordinateOrZero(9), r.CoordinateOrZero(10), r[11]));
            // Kept in step with lines, one entry for each, so that index i names the source of
            // line i in the warning below.
            lineOrigins.push_back(r.Where());
        }
    }

    // A line is only ever drawn, hit and found between nodes that exist.
    TGasNetLines keptLines;
    // Checked after the whole file is read, so a line's row may come before the rows of its nodes.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TGasNetLine& line = *lines[i];
        const bool startFound = nodes.FindNodeByID(line.StartNodeID()) != nullptr;
        const bool endFound = nodes.FindNodeByID(line.EndNodeID()) != nullptr;
        if (startFound && endFound) {
            keptLines.Add(std::move(lines[i]));
            continue;
        }
        // One missing node is named: the end node if the start was found, otherwise the start
        // node, even when both are missing.
        GetLog()->Warn(u"Gas network line %d \"%s\" at %s skipped: it names node %d, which the file does not hold",
                       {line.ID(), line.Name(), lineOrigins[i], startFound ? line.EndNodeID() : line.StartNodeID()});
    }

    // The file stands for the whole network, so the other regions are emptied too, although the
    // records go into the first.
    for (const auto& region : FRegions) {
        region->Nodes().Clear();
        region->Lines().Clear();
    }
    // Moves the contents into the existing list object, whose address stays the same, so the
    // pointers held by the new lines remain valid.
    target.Nodes() = std::move(nodes);
    target.Lines() = std::move(keptLines);
    FLastEditedDate = lastEdited;
}

// Writes the date record, then the nodes of all regions, then the lines of all regions. The region
// is not part of a record, so after a reload everything is in the first region.
QString TGasNetwork::ToCSVText() const
{
    QStringList out;
    out.append(NetworkFileRecords::EffectiveDateRecord(FLastEditedDate));
    out.append(NodeHeader);
    for (const auto& region : FRegions) {
        for (const auto& n : region->Nodes()) {
            out.append(RecordText({QStringLiteral("D"), QStringLiteral("P"), CodeOfType(NodeTypeCodes, n->NodeType()), QString::number(n->ID()),
                                   QString::number(n->X()), QString::number(n->Y()), QString::number(n->Width()),
                                   QString::number(n->Height()), QString::number(n->LabelXIndent()),
                                   QString::number(n->LabelYIndent()), n->Name(), IdText(n->FacilityID()),
                                   IdText(n->LocationID()), n->GasBBFlowFormula().ToText()}));
        }
    }
    out.append(LineHeader);
    for (const auto& region : FRegions) {
        for (const auto& l : region->Lines()) {
            out.append(RecordText({QStringLiteral("D"), QStringLiteral("L"), CodeOfType(LineTypeCodes, l->LineType()), QString::number(l->ID()),
                                   QString::number(l->StartNodeID()), QString::number(l->EndNodeID()), l->Name(),
                                   IdText(l->FacilityID()), IdText(l->LocationID()),
                                   QString::number(l->LabelXIndent()), QString::number(l->LabelYIndent()),
                                   l->GasBBFlowFormula().ToText()}));
        }
    }
    return TextFile::JoinLines(out);
}

// Writes in the format remembered from the last successful LoadFromCSV, so a loaded file keeps its
// form.
void TGasNetwork::SaveToCSV(const QString& fileName) const
{
    NetworkFileRecords::SaveFile(fileName, ToCSVText(), FFileFormat);
}

} // namespace qv
