#pragma once
// The schematic of the east-coast gas network: nodes (plants, storages, cities,
// junctions, locations, compressor stations) and the pipelines and interchanges drawn
// between them, each optionally tied to a bulletin-board facility and location and
// carrying the formula that says which of the facility's flows make up its flow.
//
// Coordinates are integer drawing units, X to the right and Y downwards. A node is
// centred on (X, Y); lines run between the centres of their end nodes. The model holds
// no painting: the gas network view draws it from these objects.

#include "DateTimeCore.h"
#include "Logging.BaseClasses.h"
#include "NetworkLists.h"
#include "TextFile.h"
#include "ZuReloadHolder.h"

#include <QPoint>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

enum class TGasNetNodeType : std::uint8_t {
    gntUnKnown, gntJunction, gntPlant, gntStorage, gntCity, gntLocation, gntCompression, gntPipeline
};
enum class TGasNetLineType : std::uint8_t { gltUnKnown, gltPipeline, gltInterchange };
enum class TGasBBFlowType : std::uint8_t { gbftSupply, gbftDemand, gbftTransferIn, gbftTransferOut };
enum class TGasBBFlowOperation : std::uint8_t { gbfoAdd, gbfoSubtract };

struct TGasBBFlowCalculation
{
    TGasBBFlowType FlowType = TGasBBFlowType::gbftSupply;
    TGasBBFlowOperation Operation = TGasBBFlowOperation::gbfoAdd;

    bool operator==(const TGasBBFlowCalculation&) const = default;
};

// Which bulletin-board flows, added or subtracted, make up an object's flow. The text
// is a run of flow codes "S" "D" "I" "O"; a "+" or "-" applies to every code after it
// until the next sign ("S-DO" subtracts demand and transfer out).
class TGasBBFlowFormula
{
public:
    // Characters other than the four codes and the two signs are ignored.
    void Parse(QStringView formula);
    // 0 for the empty formula.
    double Calculate(double supply, double demand, double transferIn, double transferOut) const;
    // The text the file holds: each code, "-" before a subtracted term, "+" before an
    // added term that is not the first.
    QString ToText() const;

    const std::vector<TGasBBFlowCalculation>& Terms() const noexcept { return FTerms; }
    int Count() const noexcept { return static_cast<int>(FTerms.size()); }
    bool IsEmpty() const noexcept { return FTerms.empty(); }

private:
    std::vector<TGasBBFlowCalculation> FTerms;
};

class TGasNetNode;
class TGasNetLine;

class TGasNetObject
{
public:
    TGasNetObject(std::int32_t id, TGasNetNodeType nodeType, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height, std::int32_t labelXIndent, std::int32_t labelYIndent, QString name,
                  std::int32_t facilityID, std::int32_t locationID, QStringView flowFormula);
    virtual ~TGasNetObject() = default;

    TGasNetObject(const TGasNetObject&) = delete;
    TGasNetObject& operator=(const TGasNetObject&) = delete;

    TGasNetNodeType NodeType() const noexcept { return FType; }
    void SetNodeType(TGasNetNodeType value) noexcept { FType = value; }
    std::int32_t ID() const noexcept { return FID; }
    void SetID(std::int32_t value) noexcept { FID = value; }
    const QString& Name() const noexcept { return FName; }
    void SetName(const QString& value) { FName = value; }
    std::int32_t X() const noexcept { return FX; }
    void SetX(std::int32_t value) noexcept { FX = value; }
    std::int32_t Y() const noexcept { return FY; }
    void SetY(std::int32_t value) noexcept { FY = value; }
    std::int32_t FacilityID() const noexcept { return FFacilityID; }
    void SetFacilityID(std::int32_t value) noexcept { FFacilityID = value; }
    std::int32_t LocationID() const noexcept { return FLocationID; }
    void SetLocationID(std::int32_t value) noexcept { FLocationID = value; }
    std::int32_t Width() const noexcept { return FWidth; }
    void SetWidth(std::int32_t value) noexcept { FWidth = value; }
    std::int32_t Height() const noexcept { return FHeight; }
    void SetHeight(std::int32_t value) noexcept { FHeight = value; }
    bool IsSelected() const noexcept { return FSelected; }
    void SetIsSelected(bool value) noexcept { FSelected = value; }
    std::int32_t LabelXIndent() const noexcept { return FLabelXIndent; }
    void SetLabelXIndent(std::int32_t value) noexcept { FLabelXIndent = value; }
    std::int32_t LabelYIndent() const noexcept { return FLabelYIndent; }
    void SetLabelYIndent(std::int32_t value) noexcept { FLabelYIndent = value; }
    const TGasBBFlowFormula& GasBBFlowFormula() const noexcept { return FGasBBFlowFormula; }
    TGasBBFlowFormula& GasBBFlowFormula() noexcept { return FGasBBFlowFormula; }

    void MoveLabelX(std::int32_t delta) noexcept { FLabelXIndent += delta; }
    void MoveLabelY(std::int32_t delta) noexcept { FLabelYIndent += delta; }
    virtual void MoveXY(std::int32_t x, std::int32_t y) = 0;
    virtual void SetDefaultPosition() {}

    // Null when the object is of the other kind.
    virtual TGasNetNode* AsNode() noexcept { return nullptr; }
    virtual TGasNetLine* AsLine() noexcept { return nullptr; }

protected:
    TGasNetNodeType FType;
    std::int32_t FID;
    QString FName;
    std::int32_t FX;
    std::int32_t FY;
    std::int32_t FFacilityID;
    std::int32_t FLocationID;
    std::int32_t FWidth;
    std::int32_t FHeight;
    bool FSelected = false;
    std::int32_t FLabelXIndent;
    std::int32_t FLabelYIndent;
    TGasBBFlowFormula FGasBBFlowFormula;
};

class TGasNetNode final : public TGasNetObject
{
public:
    using TGasNetObject::TGasNetObject;

    // The edges the hit test and the selection use: the right and bottom ones are
    // X + Width div 2 and Y + Height div 2.
    std::int32_t Left() const noexcept { return FX - FWidth / 2; }
    std::int32_t Right() const noexcept { return FX + FWidth / 2; }
    std::int32_t Top() const noexcept { return FY - FHeight / 2; }
    std::int32_t Bottom() const noexcept { return FY + FHeight / 2; }
    QPoint Centre() const noexcept { return {FX, FY}; }

    // Adds to the position, to the size; Rotate swaps width and height.
    void MoveXY(std::int32_t x, std::int32_t y) override;
    void SizeXY(std::int32_t x, std::int32_t y);
    void Rotate();

    TGasNetNode* AsNode() noexcept override { return this; }

    // Live values the data manager and the view fill; never stored in the file.
    QString FLiveGenText;
    double FLiveGen = 0;
    QString FFuelType;
};

class TGasNetNodes : public TNetworkList<TGasNetNode>
{
public:
    TGasNetNode* FindNodeByID(std::int32_t id) const { return FindByID(id); }
};

class TGasNetLine final : public TGasNetObject
{
public:
    // regionNodes: the node list of the region the line belongs to (not owned).
    TGasNetLine(const TGasNetNodes* regionNodes, std::int32_t id, std::int32_t startNodeID, std::int32_t endNodeID,
                TGasNetLineType lineType, QString name, std::int32_t facilityID, std::int32_t locationID,
                std::int32_t labelXIndent, std::int32_t labelYIndent, QStringView flowFormula);

    TGasNetLineType LineType() const noexcept { return FLineType; }
    void SetLineType(TGasNetLineType value) noexcept { FLineType = value; }
    std::int32_t StartNodeID() const noexcept { return FStartNodeID; }
    void SetStartNodeID(std::int32_t value) noexcept { FStartNodeID = value; }
    std::int32_t EndNodeID() const noexcept { return FEndNodeID; }
    void SetEndNodeID(std::int32_t value) noexcept { FEndNodeID = value; }
    const TGasNetNodes* RegionNodes() const noexcept { return FRegionNodes; }
    void SetRegionNodes(const TGasNetNodes* value) noexcept { FRegionNodes = value; }
    bool IsMoveable() const noexcept { return true; }

    // The end nodes, null when the region holds no node of that ID.
    TGasNetNode* StartNode() const;
    TGasNetNode* EndNode() const;

    void FlipNodes() noexcept;
    // A line has no position of its own.
    void MoveXY(std::int32_t, std::int32_t) override {}

    TGasNetLine* AsLine() noexcept override { return this; }

private:
    TGasNetLineType FLineType;
    std::int32_t FStartNodeID;
    std::int32_t FEndNodeID;
    const TGasNetNodes* FRegionNodes;
};

class TGasNetLines : public TNetworkLineList<TGasNetLine>
{
public:
    TGasNetLine* GetItem(int index) const { return Items(index); }
    // Frees the line it replaces; refuses null.
    void SetItem(int index, std::unique_ptr<TGasNetLine> line);
    TGasNetLine* FindLineByID(std::int32_t id) const { return FindByID(id); }
};

class TGasNetRegion
{
public:
    explicit TGasNetRegion(QString name) : FName(std::move(name)) {}

    TGasNetRegion(const TGasNetRegion&) = delete;
    TGasNetRegion& operator=(const TGasNetRegion&) = delete;

    const QString& Name() const noexcept { return FName; }
    void SetName(const QString& value) { FName = value; }
    TGasNetNodes& Nodes() noexcept { return FNodes; }
    const TGasNetNodes& Nodes() const noexcept { return FNodes; }
    TGasNetLines& Lines() noexcept { return FLines; }
    const TGasNetLines& Lines() const noexcept { return FLines; }

    // The first node with the ID, else the first line with it.
    TGasNetObject* FindByID(std::int32_t id) const;
    // The first line with the facility, else the first node with it.
    TGasNetObject* FindByFacilityID(std::int32_t facilityID) const;

    // The first node whose box holds the point (right edge excluded, bottom edge
    // included), else the nearest line within 10 units; null for neither.
    TGasNetObject* ObjectAt(std::int32_t x, std::int32_t y) const;
    // The rectangle from (x1, y1) to (x, y) selects the nodes it meets (Toggle flips
    // them, otherwise every node's selection becomes whether it is met); then the line
    // nearest to (x, y) within 10 units is selected. No line is deselected.
    void SelectObjectsIn(std::int32_t x1, std::int32_t y1, std::int32_t x, std::int32_t y, bool toggle);
    // Toggle flips the object's selection; otherwise the object becomes the only
    // selected one. A null object only clears (without Toggle).
    void SelectObject(TGasNetObject* selectedObject, bool toggle);
    // From pt to the segment pt1-pt2; a zero-length segment counts as its end point.
    static double DistanceFromPointToLine(QPoint pt, QPoint pt1, QPoint pt2);

    // The first selected line, else the first selected node.
    TGasNetObject* SelectedObject() const;
    TGasNetNode* SelectedNode() const;
    TGasNetLine* SelectedLine() const;
    int SelectedNodeCount() const;
    int SelectedLineCount() const;
    // The selected node or line number index (from 0, list order); null when fewer are
    // selected.
    TGasNetNode* SelectedNodes(int index) const;
    TGasNetLine* SelectedLines(int index) const;
    bool IsNodeSelected() const { return SelectedNode() != nullptr; }
    bool IsLineSelected() const { return SelectedLine() != nullptr; }
    void UnselectAllNodes();

    // A copy of n's type and size, 20 units right of and below it, with the next node
    // ID, the given name and nothing else.
    TGasNetNode* AddNode(const TGasNetNode& n, const QString& name);
    // A pipeline from n1 to n2 with the lines' next ID.
    TGasNetLine* AddLine(const TGasNetNode& n1, const TGasNetNode& n2, const QString& name);
    // Deletes the first selected node with every line attached to it or, when no node
    // is selected, the first selected line. The view passes the selected object; the
    // selection decides.
    void DeleteObject(const TGasNetObject* o);
    void DeleteLinesAttachedToNode(const TGasNetNode& node);
    // The largest node ID; 0 without nodes.
    std::int32_t MaxID() const;

private:
    // The line nearest to the point among those whose end nodes exist, when nearer
    // than the hit distance.
    TGasNetLine* NearestLine(std::int32_t x, std::int32_t y) const;

    QString FName;
    TGasNetNodes FNodes;
    TGasNetLines FLines;
};

// The gas network of the process. Whoever uses it holds its lock (Lock/Unlock, or a
// std::lock_guard over it); the model's own operations take no lock.
class TGasNetwork : public TLoggingObject
{
public:
    static constexpr const char16_t* DefaultRegionName = u"GAS";

    TGasNetwork();

    // Reads a file into a new network; raises as LoadFromCSV does.
    static std::shared_ptr<TGasNetwork> FromFile(const QString& fileName);

    void Lock() { FLockCS.lock(); }
    void Unlock() { FLockCS.unlock(); }
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    // LastEditedDate 01/01/2000 and the one empty region "GAS" again.
    void Clear();
    // All or nothing: on success every region is emptied and the file's records fill
    // the first one; on failure (EInOutError for the file, EDataFailure for a record
    // too short, an integer field that is not decimal digits, or a position or size
    // beyond +-1,000,000) the network is left as it was.
    // A line that names a node the file does not hold is skipped and logged.
    void LoadFromCSV(const QString& fileName);
    // Saves atomically in the encoding the file was read in; raises EInOutError,
    // leaving the file as it was.
    void SaveToCSV(const QString& fileName) const;
    // The file's text: what SaveToCSV writes.
    QString ToCSVText() const;
    // LoadFromCSV over a file's text; fileName names it in the messages.
    void LoadFromText(QStringView text, const QString& fileName);
    const TTextFormat& FileFormat() const noexcept { return FFileFormat; }

    // There is always at least one region.
    int RegionCount() const noexcept { return FRegions.Count(); }
    TGasNetRegion* Regions(int index) const { return FRegions.Items(index); }
    TGasNetRegion* FindRegionByName(QStringView name) const { return FRegions.FindByName(name); }
    TDateTime LastEditedDate() const noexcept { return FLastEditedDate; }
    void SetLastEditedDate(TDateTime value) noexcept { FLastEditedDate = value; }

private:
    TNetworkList<TGasNetRegion> FRegions;
    TDateTime FLastEditedDate;
    TTextFormat FFileFormat;
    std::recursive_mutex FLockCS;
};
using TGasNetworkPtr = std::shared_ptr<TGasNetwork>;

// Where the data manager keeps the process's network (see TReloadHolder).
class TGasNetworkHolder : public TReloadHolder<TGasNetwork>
{
public:
    TGasNetworkPtr Network() const { return Current(); }
    void SetNetwork(TGasNetworkPtr network) { Replace(std::move(network), "A gas network"); }
};

} // namespace qv
