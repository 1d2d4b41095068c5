#pragma once
// The schematic of the electricity transmission network: per region the drawn nodes
// (busbars, generators, junctions, transformers, interconnectors, regional reference
// nodes) and the lines between them, each line standing for one or more system lines;
// beside the regions the market's generators and interconnectors, the binding
// constraints of the interval on show, and the network outages by line.
//
// Coordinates are integer drawing units, X to the right and Y downwards; a node
// occupies the box from (X, Y) to (X + Width, Y + Height). The model holds no painting:
// the network view draws it from these objects.

#include "DateTimeCore.h"
#include "Logging.BaseClasses.h"
#include "NetworkLists.h"
#include "StringList.h"
#include "ZuReloadHolder.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class TGenericConstraint;

enum class TNetNodeType : std::uint8_t {
    nntUnKnown, nntJunction, nntBusBar, nntRegRefNode, nntGenerator, nntTransformer, nntInterconnector
};

class TNetNode;
class TNetLine;
class TNetNodes;

class TNetObject
{
public:
    TNetObject(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, QString voltage)
        : FX(x), FY(y), FWidth(width), FHeight(height), FVoltage(std::move(voltage))
    {
    }
    virtual ~TNetObject() = default;

    TNetObject(const TNetObject&) = delete;
    TNetObject& operator=(const TNetObject&) = delete;

    std::int32_t X() const noexcept { return FX; }
    void SetX(std::int32_t value) noexcept { FX = value; }
    std::int32_t Y() const noexcept { return FY; }
    void SetY(std::int32_t value) noexcept { FY = value; }
    std::int32_t Width() const noexcept { return FWidth; }
    void SetWidth(std::int32_t value) noexcept { FWidth = value; }
    std::int32_t Height() const noexcept { return FHeight; }
    void SetHeight(std::int32_t value) noexcept { FHeight = value; }
    bool IsSelected() const noexcept { return FIsSelected; }
    void SetIsSelected(bool value) noexcept { FIsSelected = value; }
    const QString& Voltage() const noexcept { return FVoltage; }
    void SetVoltage(const QString& value) { FVoltage = value; }

    // The box holds the point, edges included.
    virtual bool IsAt(std::int32_t x, std::int32_t y) const;
    // The box overlaps the rectangle from (x1, y1) at the top left to (x2, y2) at the
    // bottom right, edges included.
    virtual bool IsInBounds(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const;

    virtual TNetNode* AsNode() noexcept { return nullptr; }
    virtual TNetLine* AsLine() noexcept { return nullptr; }

protected:
    // The box grown by margin on every side overlaps or holds.
    bool BoxIsAt(std::int32_t x, std::int32_t y, std::int32_t margin) const;
    bool BoxIsInBounds(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t margin) const;

    std::int32_t FX;
    std::int32_t FY;
    std::int32_t FWidth;
    std::int32_t FHeight;
    bool FIsSelected = false;
    QString FVoltage;
};

// One generating unit, or (Save false) the entry made from an interconnector so that
// constraint terms on interconnectors find their node.
class TNetGenerator : public TLoggingObject
{
public:
    TNetGenerator(QString duid, QString station);

    const QString& DUID() const noexcept { return FDUID; }
    const QString& Station() const noexcept { return FStation; }
    std::int32_t Capacity() const noexcept { return FCapacity; }
    double LiveGen() const noexcept { return FLiveGen; }
    void SetLiveGen(double value) noexcept { FLiveGen = value; }
    const QString& FuelType() const noexcept { return FFuelType; }
    bool Save() const noexcept { return FSave; }
    void SetSave(bool value) noexcept { FSave = value; }

    // The unit's, from the market data; true for a DUID the market data does not know.
    bool InCommissionOn(TDateTime aDate) const;
    // 1 for an empty DUID, else the market data's factor with LiveGen as the net flow.
    double LossFactor(TDateTime aDate) const;
    // The same with the given net flow, for a view that keeps live values of its own.
    double LossFactor(TDateTime aDate, double netFlow) const;

private:
    QString FDUID;
    QString FStation;
    std::int32_t FCapacity = 0;
    double FLiveGen = 0;
    QString FFuelType;
    bool FSave = true;
};

class TNetNode final : public TNetObject
{
public:
    TNetNode(std::int32_t id, TNetNodeType nodeType, std::int32_t x, std::int32_t y, std::int32_t width,
             std::int32_t height, QString name, std::int32_t labelDedent, QString voltage, QString substationID,
             QString description);

    std::int32_t ID() const noexcept { return FID; }
    void SetID(std::int32_t value) noexcept { FID = value; }
    TNetNodeType NodeType() const noexcept { return FType; }
    void SetNodeType(TNetNodeType value) noexcept { FType = value; }
    const QString& Name() const noexcept { return FName; }
    void SetName(const QString& value) { FName = value; }
    std::int32_t LabelDedent() const noexcept { return FLabelDedent; }
    void SetLabelDedent(std::int32_t value) noexcept { FLabelDedent = value; }
    double ConstraintValue() const noexcept { return FConstraintValue; }
    void SetConstraintValue(double value) noexcept { FConstraintValue = value; }
    double MWFlow() const noexcept { return FMWFlow; }
    void SetMWFlow(double value) noexcept { FMWFlow = value; }
    double ExportLimit() const noexcept { return FExportLimit; }
    void SetExportLimit(double value) noexcept { FExportLimit = value; }
    double ImportLimit() const noexcept { return FImportLimit; }
    void SetImportLimit(double value) noexcept { FImportLimit = value; }
    const QString& LiveGenText() const noexcept { return FLiveGenText; }
    void SetLiveGenText(const QString& value) { FLiveGenText = value; }
    double LiveGen() const noexcept { return FLiveGen; }
    void SetLiveGen(double value) noexcept { FLiveGen = value; }
    const QString& FuelType() const noexcept { return FFuelType; }
    void SetFuelType(const QString& value) { FFuelType = value; }
    const QString& SubstationID() const noexcept { return FSubstationID; }
    void SetSubstationID(const QString& value) { FSubstationID = value; }
    const QString& Description() const noexcept { return FDescription; }
    void SetDescription(const QString& value) { FDescription = value; }
    bool IsConstrained() const noexcept { return FIsConstrained; }
    void SetIsConstrained(bool value) noexcept { FIsConstrained = value; }
    // The station's generators, owned by the network.
    const std::vector<TNetGenerator*>& Generators() const noexcept { return FGenerators; }
    void AddGenerator(TNetGenerator* generator) { FGenerators.push_back(generator); }
    const QStringList& ConstraintIDs() const noexcept { return FConstraintIDs; }
    void SetConstraintIDs(const QStringList& value) { FConstraintIDs = value; }
    bool InterconnectorNormalDirection() const noexcept { return FInterconnectorNormalDirection; }
    void SetInterconnectorNormalDirection(bool value) noexcept { FInterconnectorNormalDirection = value; }
    const QString& FirstDUID() const noexcept { return FFirstDUID; }
    void SetFirstDUID(const QString& value) { FFirstDUID = value; }

    // Rounded to the nearest integer, halves to even.
    void MoveXY(double x, double y);
    void SizeXY(double x, double y);
    void Rotate() noexcept { std::swap(FWidth, FHeight); }
    void MoveLabel(double deltaX);
    // Some attached generator's DUID holds the text, ignoring case.
    bool SearchForDUID(QStringView searchText) const;
    // A generator node with generators, none of them in commission on the day.
    bool AllGeneratorsNotInCommissionOn(TDateTime aDate) const;
    // 1 without a first DUID, else the market data's factor for it on the day of aDate
    // with LiveGen as the net flow.
    double LossFactor(TDateTime aDate) const;
    // The same with the given net flow, for a view that keeps live values of its own.
    double LossFactor(TDateTime aDate, double netFlow) const;

    TNetNode* AsNode() noexcept override { return this; }

private:
    std::int32_t FID;
    TNetNodeType FType;
    QString FName;
    std::int32_t FLabelDedent;
    double FConstraintValue = 0;
    double FMWFlow = 0;
    double FExportLimit = 0;
    double FImportLimit = 0;
    QString FLiveGenText;
    double FLiveGen = 0;
    QString FFuelType;
    QString FSubstationID;
    QString FDescription;
    bool FIsConstrained = false;
    std::vector<TNetGenerator*> FGenerators;
    QStringList FConstraintIDs;
    bool FInterconnectorNormalDirection = true;
    QString FFirstDUID;
};

class TNetNodes : public TNetworkList<TNetNode>
{
public:
    TNetNode* FindNodeByID(std::int32_t id) const { return FindByID(id); }
};

class TNetLine final : public TNetObject
{
public:
    // regionNodes: the node list of the line's region (not owned).
    TNetLine(const TNetNodes* regionNodes, std::int32_t id, std::int32_t startNodeID, std::int32_t endNodeID,
             QString voltage, std::int32_t pos, QStringView systemLinesCommaText);

    std::int32_t ID() const noexcept { return FID; }
    void SetID(std::int32_t value) noexcept { FID = value; }
    std::int32_t StartNodeID() const noexcept { return FStartNodeID; }
    void SetStartNodeID(std::int32_t value) noexcept { FStartNodeID = value; }
    std::int32_t EndNodeID() const noexcept { return FEndNodeID; }
    void SetEndNodeID(std::int32_t value) noexcept { FEndNodeID = value; }
    std::int32_t Pos() const noexcept { return FPos; }
    void SetPos(std::int32_t value) noexcept { FPos = value; }
    const TStringList& SystemLines() const noexcept { return FSystemLines; }
    QString SystemLinesCommaText() const { return FSystemLines.CommaText(); }
    void SetSystemLinesCommaText(QStringView value) { FSystemLines.SetCommaText(value); }
    const TNetNodes* RegionNodes() const noexcept { return FRegionNodes; }

    // Null when the region holds no node of that ID.
    TNetNode* StartNode() const;
    TNetNode* EndNode() const;
    // Both end nodes exist and neither is a junction.
    bool IsMoveable() const;

    void FlipNodes() noexcept { std::swap(FStartNodeID, FEndNodeID); }
    // A moveable line moves up and down only.
    void MoveXY(double x, double y);
    // A moveable line runs half way between its end nodes' vertical centres.
    void SetDefaultPosition();
    // The drawn extent from the end nodes (see TNetRegion::BuildLinePositions); left as
    // it is when an end node is missing.
    void BuildPosition();

    // The box grown by 6 on every side holds the point.
    bool IsAt(std::int32_t x, std::int32_t y) const override;
    // The box grown by 2 on every side overlaps the rectangle.
    bool IsInBounds(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const override;

    TNetLine* AsLine() noexcept override { return this; }

private:
    std::int32_t FStartNodeID;
    std::int32_t FEndNodeID;
    TStringList FSystemLines;
    std::int32_t FID;
    std::int32_t FPos;
    const TNetNodes* FRegionNodes;
};

class TNetLines : public TNetworkLineList<TNetLine>
{
};

class TNetGenerators : public TNetworkList<TNetGenerator>
{
public:
    // Ignoring case; null when none.
    TNetGenerator* FindByDUID(QStringView duid) const;
    TNetGenerator* FindByStation(QStringView stationName) const;
};

struct TNetInterconnector
{
    TNetInterconnector(QString name, QString id) : FID(std::move(id)), FName(std::move(name)) {}

    const QString& ID() const noexcept { return FID; }
    const QString& Name() const noexcept { return FName; }
    const QString& NormalDirection() const noexcept { return FNormalDirection; }

    QString FID;
    QString FName;
    QString FNormalDirection;
};

class TNetInterconnectors : public TNetworkList<TNetInterconnector>
{
public:
    // Ignoring case; null when none.
    TNetInterconnector* FindByID(QStringView id) const;
};

struct TNetConstraint
{
    TNetConstraint(QString id, double rhs, double marginalValue)
        : FID(std::move(id)), FRhs(rhs), FMarginalValue(marginalValue)
    {
    }

    QString FID;
    double FRhs;
    double FMarginalValue;
};

struct TNetOutage
{
    std::int32_t OutageID = 0;
    QString SubStationID;
    QString Code;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    QString Reason;

    bool operator==(const TNetOutage&) const = default;
};
using TNetOutageList = QList<TNetOutage>;
using TNetOutageMap = QHash<QString, TNetOutageList>;

// The summed factors of the terms of a set of constraints, and which constraints
// name each term.
class TEquation
{
public:
    void Clear();
    // The constraint's unit terms, then its interconnector terms, in list order.
    void AddConstraint(const TGenericConstraint& constraint);
    // Raises EArgumentException when the equation has no such term.
    double FactorFor(const QString& duid) const;

    const QMap<QString, double>& EqnTerms() const noexcept { return FEqnTerms; }
    // Term identifier -> the constraint identifiers, in the order they were added.
    const QMap<QString, QStringList>& Constraints() const noexcept { return FConstraints; }

private:
    void AddTerm(const QString& termID, double factor, const QString& constraintID);

    QMap<QString, double> FEqnTerms;
    QMap<QString, QStringList> FConstraints;
};

class TNetRegion
{
public:
    explicit TNetRegion(QString name) : FName(std::move(name)) {}

    TNetRegion(const TNetRegion&) = delete;
    TNetRegion& operator=(const TNetRegion&) = delete;

    const QString& Name() const noexcept { return FName; }
    TNetNodes& Nodes() noexcept { return FNodes; }
    const TNetNodes& Nodes() const noexcept { return FNodes; }
    TNetLines& Lines() noexcept { return FLines; }
    const TNetLines& Lines() const noexcept { return FLines; }
    // Exactly the objects whose IsSelected is true, in the order they were selected.
    const std::vector<TNetNode*>& SelectedNodes() const noexcept { return FSelectedNodes; }
    const std::vector<TNetLine*>& SelectedLines() const noexcept { return FSelectedLines; }

    // A copy of n's kind, size and voltage with the next node ID, 20 units right of and
    // below n, with the name and nothing else.
    TNetNode* AddNode(const TNetNode& n, const QString& name);
    // A line from n1 to n2 with the lines' next ID and n1's voltage, at its default
    // position.
    TNetLine* AddLine(const TNetNode& n1, const TNetNode& n2, QStringView systemLinesCommaText);
    // A node goes with every line attached to it; an object of no list of the region
    // changes nothing.
    void DeleteObject(const TNetObject* o);
    void DeleteLinesAttachedToNode(const TNetNode& node);
    // The largest node ID; 0 without nodes.
    std::int32_t MaxID() const;

    // The first node at the point, else the first line; null for neither.
    TNetObject* ObjectAt(std::int32_t x, std::int32_t y) const;
    TNetObject* SelectedObjectAt(std::int32_t x, std::int32_t y) const;
    // A click (addToExistingSelection with x1 = x2 and y1 = y2) toggles what it hits;
    // a rectangle selects what it meets and, unless adding, deselects the rest.
    void SelectObjectsIn(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                         bool addToExistingSelection);
    // Selecting a selected object or deselecting an unselected one changes nothing.
    void Select(TNetObject& o);
    void Deselect(TNetObject& o);

    // The first selected line if any, else the first selected node.
    TNetObject* SelectedObject() const;
    TNetNode* SelectedNode() const { return FSelectedNodes.empty() ? nullptr : FSelectedNodes.front(); }
    TNetLine* SelectedLine() const { return FSelectedLines.empty() ? nullptr : FSelectedLines.front(); }
    int SelectedNodeCount() const noexcept { return static_cast<int>(FSelectedNodes.size()); }
    int SelectedLineCount() const noexcept { return static_cast<int>(FSelectedLines.size()); }
    int SelectedObjectCount() const noexcept { return SelectedNodeCount() + SelectedLineCount(); }
    bool IsNodeSelected() const noexcept { return !FSelectedNodes.empty(); }
    bool IsLineSelected() const noexcept { return !FSelectedLines.empty(); }

    void ClearConstrainedNodes();
    // Generators 30 x 30, junctions 5 x 5, any other node 8 across its shorter side.
    void AdjustNodes();
    // Every line's drawn extent from its end nodes.
    void BuildLinePositions();

private:
    QString FName;
    TNetNodes FNodes;
    TNetLines FLines;
    std::vector<TNetNode*> FSelectedNodes;
    std::vector<TNetLine*> FSelectedLines;
};

// The electricity network of the process; used on the UI thread only.
class TNetwork : public TLoggingObject
{
public:
    TNetwork();

    // Reads a file into a new network; raises as LoadFromCSV does.
    static std::shared_ptr<TNetwork> FromFile(const QString& fileName);

    // Empties constraints, generators, interconnectors, regions and the substation
    // mapping and makes the five empty regions again; outages and LastEditedDate stay.
    void Clear();
    // All or nothing: on success the file's records replace the model; on failure
    // (EInOutError for the file, EDataFailure for a record too short, an integer field
    // that is not decimal digits, or a position or size beyond +-1,000,000) the model is
    // left as it was. A node or line record of an
    // unknown region, and a line that names a node its region does not hold, are
    // skipped and logged.
    void LoadFromCSV(const QString& fileName);
    // Saves atomically in the encoding the file was read in; raises EInOutError,
    // leaving the file as it was.
    void SaveToCSV(const QString& fileName) const;
    // The file's text: what SaveToCSV writes.
    QString ToCSVText() const;
    // LoadFromCSV over a file's text; fileName names it in the messages.
    void LoadFromText(QStringView text, const QString& fileName);
    const TTextFormat& FileFormat() const noexcept { return FFileFormat; }

    // Replaces the outages by the lines' outages of the report; logs and keeps what it
    // read so far when the report is damaged.
    void LoadOutages(const QString& fileName);
    // The outages stored under exactly that key ("<region>_<equipment>"), or none.
    TNetOutageList GetLineOutages(const QString& lineName) const { return FOutages.value(lineName); }
    const TNetOutageMap& Outages() const noexcept { return FOutages; }
    void SetOutages(const TNetOutageMap& value) { FOutages = value; }

    int RegionCount() const noexcept { return FRegions.Count(); }
    TNetRegion* Regions(int index) const { return FRegions.Items(index); }
    const TNetworkList<TNetRegion>& RegionList() const noexcept { return FRegions; }
    TNetRegion* FindRegionByName(QStringView name) const { return FRegions.FindByName(name); }
    // The node number i (from 0) of that name over the regions in order, whatever its
    // type; null when there are fewer.
    TNetNode* FindInterconnectorByName(QStringView name, int i) const;
    // Empty for a substation that no node names.
    QString GetSubstationRegion(const QString& substation) const { return FSubstationRegionMapping.value(substation); }
    // Every generator node takes the DUID and fuel type of its station's first generator.
    void AddMarketUnitDetails();
    // Marks the generator and interconnector nodes of the stations the equation's terms
    // name; true when one was marked.
    bool SelectConstrainedNodesReferencedIn(const TEquation& equation);
    // What that marking would set, leaving the nodes as they are: for each node, the
    // summed factor and the constraint IDs of the term last matched.
    struct TConstrainedNodeMark
    {
        const TNetNode* Node = nullptr;
        double Factor = 0;
        QStringList ConstraintIDs;
    };
    std::vector<TConstrainedNodeMark> ConstrainedNodesReferencedIn(const TEquation& equation) const;

    std::vector<std::unique_ptr<TNetConstraint>>& Constraints() noexcept { return FConstraints; }
    const std::vector<std::unique_ptr<TNetConstraint>>& Constraints() const noexcept { return FConstraints; }
    TNetGenerators& Generators() noexcept { return FGenerators; }
    const TNetGenerators& Generators() const noexcept { return FGenerators; }
    TNetInterconnectors& Interconnectors() noexcept { return FInterconnectors; }
    const TNetInterconnectors& Interconnectors() const noexcept { return FInterconnectors; }
    TDateTime LastEditedDate() const noexcept { return FLastEditedDate; }

private:
    void MakeRegions();
    void AttachGenerators();

    TNetworkList<TNetRegion> FRegions;
    std::vector<std::unique_ptr<TNetConstraint>> FConstraints;
    TNetGenerators FGenerators;
    TNetInterconnectors FInterconnectors;
    QHash<QString, QString> FSubstationRegionMapping;
    TNetOutageMap FOutages;
    TDateTime FLastEditedDate;
    TTextFormat FFileFormat;
};
using TNetworkPtr = std::shared_ptr<TNetwork>;

// Where the data manager keeps the process's network (see TReloadHolder). The outages
// come from another file and stay across a reload of the network.
class TNetworkHolder : public TReloadHolder<TNetwork>
{
public:
    TNetworkPtr Network() const { return Current(); }
    void SetNetwork(TNetworkPtr network) { Replace(std::move(network), "An electricity network"); }
    // Raises as TNetwork::FromFile does, keeping the current network.
    void Reload(const QString& fileName);
};

} // namespace qv
