#pragma once
// The src/views/timeseries library (qv_views_timeseries): the qv2 time-series windows:
// the data-file check window (QuorvaneFileCheck.h), the time-series selection dialog
// (TimeseriesSelect.h) and the time-series analysis window with its widget-free series
// builder (TimeseriesDisplay.h: its series tree is the check tree, ticks reach it only
// from the user, and names below the groups sort with QCollator in the user's locale).
//
// The data side of the time-series analysis: the series a set of ticked quantities
// makes over the loaded day files. Region and interconnector quantities, constraint
// limits and marginal values, and for a set of units their offers stacked by price bin
// with their fixed load, dispatch target and initial MW; missing values carried from
// the last one known (and counted), the days trimmed to midnight when whole weeks are
// loaded, and each position labelled with the time its period ends.

#include "DataSeries.h"
#include "FeatureForm.h"
#include "PriceBarWindows.h"
#include "QuorvaneFileExtra.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

namespace qv {

class TTimeseriesFormData : public TFormData
{
public:
    explicit TTimeseriesFormData(TIntDate selectedDate) : FSelectedDate(selectedDate) {}
    // The day to open on; 0 for none (the selection dialog asks).
    TIntDate FSelectedDate = 0;
};

// One ticked node of the series tree, in tree order.
struct TTimeseriesPick
{
    enum class TKind : std::uint8_t { Variable, Constraint, Units };
    TKind Kind = TKind::Variable;
    // Variable: the variable root's text ("Price"); Constraint: the region group's text
    // ("QLD"); Units: the node's text, added to the title.
    QString Name;
    // Variable: the region or interconnector identifier ("QLD1", as
    // GlobalFunctions::MarketIDOfName gives it); Constraint: the constraint identifier.
    QString ID;
    int VariableIndex = 0; // Variable only: -1 .. -5, -10 .. -12
    int Capacity = 0;      // Units only: the node's summed capacity in MW
    QStringList UnitIDs;   // Units only: the units below the node
};

struct TTimeseriesChartOptions
{
    bool HalfHourly = true;
    bool TrimToMidnight = false;
    bool BidStack = true;
    bool DispatchTarget = true;
    bool InitialMW = false; // shown only for files of format 1 or later
    bool RHSLimits = true;
    bool MarginalValues = true;
    bool ApplyLossFactors = true;
    // $/MWh, ascending.
    std::array<int, 12> PriceBins{};
};

struct TTimeseriesChart
{
    std::unique_ptr<TDataSeriesList> Series;
    QString Title;
    // Values that were missing and carried from the last one known.
    int EstimatedValues = 0;
};

// The series of picks over files (one per day, in date order). Unit loss factors come
// from marketData (the session's registry when empty).
TTimeseriesChart BuildTimeseriesSeries(const QuorvaneFileExtra::TQuorvaneDataFileList& files,
                                       const std::vector<TTimeseriesPick>& picks,
                                       const TTimeseriesChartOptions& options, IMarketDataPtr marketData = {});

} // namespace qv

#include "BaseDisplayWithGrid.h"

#include <utility>

QT_BEGIN_NAMESPACE
class QAction;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace qv {

class ISettings;
class TAdvCheckTreeView;

// The time-series analysis window: the series tree on the left (region and
// interconnector quantities, binding constraints, bid stacks by region or fuel type),
// the chart and its grid on the right, rebuilt after every tick and every change of
// the tree's popup menu.
class TTimeseriesDisplayForm : public TfrmBaseDisplayWithGrid, public IPriceBinsWindow
{
    Q_OBJECT
public:
    // Without them the session's registry and settings are used.
    explicit TTimeseriesDisplayForm(IMarketDataPtr marketData = {}, std::shared_ptr<ISettings> settings = {});
    ~TTimeseriesDisplayForm() override;

    // With form data of a day: that day is loaded; otherwise the selection dialog asks
    // (cancelled: the window stays empty). Then the tree and the chart, or a warning
    // when no market units are known.
    void Initialise(ui::TDashboard* Dashboard) override;

    // The qv2 folder the days are read from (the settings' Timeseries folder at first).
    void SetDataFolder(const QString& folder) { FFolder = folder; }

    // Asks for the days in the selection dialog and loads them; false when it was
    // cancelled (nothing changes then).
    bool SelectData();
    // Loads the days from StartDate to EndDate; "Data Error " and the message in the
    // caption when a day cannot be read, the days before it staying loaded.
    void LoadDataFiles();
    // The distinct fuel types of the units that are neither ignored nor
    // interconnectors, sorted: the level-1 groups of the fuel-type groupings.
    void BuildFuelList();
    const QStringList& FuelList() const { return FFuelList; }
    // Throws for a unit whose region or fuel type has no group node.
    void BuildSeriesTree();
    void BuildConstraintNodes();
    void BuildChart();
    void ClearSelections(bool keepVariableNodes);
    void MoveBack();
    void MoveForward();
    // The picks of the ticked nodes, in tree order.
    std::vector<TTimeseriesPick> Picks() const;
    QTreeWidgetItem* FindNode(const QStringList& path) const;

    TAdvCheckTreeView* Tree;
    TIntDate EndDate;
    QString IncludedDays = QStringLiteral("1111111");
    bool HalfHourlyData = true;
    bool TrimToMidnight = false;
    QuorvaneFileExtra::TQuorvaneDataFileList DataFiles;
    TTimeseriesChartOptions Options;
    bool MultipleSelection = false;
    // Off again: only the variable and constraint ticks stay.
    void SetMultipleSelection(bool on);
    // How the bid stacks are grouped below "Bid Stacks"; the tree is rebuilt to apply it.
    enum class TGrouping : std::uint8_t { Region, FuelTypeParticipant, FuelTypeRegion };
    TGrouping Grouping = TGrouping::Region;
    // Set once the series of the last BuildChart are on the chart.
    int EstimatedValues() const { return FEstimatedValues; }

private:
    // The user ticked or cleared a node.
    void NodeChecked(QTreeWidgetItem* node, bool checked);
    void ShowConstraintDetails();
    void ReadSettings();
    // The Dispatch Target and Initial MW series as the settings last asked for them.
    void ReadShownUnitSeries();
    void ReadPriceBins();
    // The popup menu's toggles show Options.
    void ShowOptions();

    IMarketDataPtr FMarketData;
    std::shared_ptr<ISettings> FSettings;
    QString FFolder;
    bool FExcludeFCAS = true;
    QTreeWidgetItem* FConstraintsNode = nullptr;
    QStringList FFuelList;
    std::vector<std::pair<QAction*, bool TTimeseriesChartOptions::*>> FOptionItems;
    QAction* FBtnMultipleSelection = nullptr;
    QAction* FMnuMultipleSelection = nullptr;
    int FEstimatedValues = 0;
};

} // namespace qv
