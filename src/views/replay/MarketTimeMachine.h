#pragma once
// The market time machine: the market over any period the user picks, past or into
// the forecasts. The user checks series in a tree (regional electricity, interconnectors,
// FCAS prices, gas markets, weather, generating units by any grouping), picks the
// period with the period buttons or the date pickers and the interval, aggregation and
// compare-to boxes; every refresh rebuilds the window's requests and hands them to the
// time-series cache, and the hub's notifications refresh it while its range can still
// change. Several windows may be open at once; each is saved under its name.

#include "BaseDisplayWithListView.h"
#include "MarketUnitTree.h"
#include "Octopus.h"
#include "PriceBarWindows.h"
#include "ReplayPeriod.h"
#include "SeriesSpec.h"
#include "TimeMachineCatalogue.h"
#include "TimeMachineData.h"
#include "ViewFormData.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QToolButton;

namespace qv {

class TAdvCheckTreeView;
class TComboUpdater;
class TTreeManager;

// What a tree node stands for.
enum class TGroup : std::uint8_t { gElectricity, gInterconnectors, gGas, gWeather, gGenerators, gFCAS };
enum class TKind : std::uint8_t {
    kGroup,    // an inner node of the unit branches
    kLeaf,     // a series leaf outside the unit branches
    kGenerator // a unit leaf
};

// The data of a node that can be charted, keyed by its path.
class TTreeNodeData
{
public:
    TTreeNodeData(TKind Kind, TVariable Variable, TGroup Group, std::int32_t Capacity)
        : FKind(Kind), FVariable(Variable), FGroup(Group), FCapacity(Capacity)
    {
    }
    TKind FKind;
    TVariable FVariable;
    TGroup FGroup;
    std::int32_t FCapacity; // MW; 0 for a load
};

// A unit leaf at or below a node: what its request reads.
struct TGeneratorRecord
{
    QString DUID;
    TVariable Variable = TVariable::Initial;
};

class TMarketTimeMachineForm : public TfrmBaseDisplayWithListView,
                               public ISettingsForm,
                               public IPriceBinsWindow,
                               private IAvalancheCallResults
{
    Q_OBJECT
public:
    TMarketTimeMachineForm();
    ~TMarketTimeMachineForm() override;

    void Initialise(ui::TDashboard* Dashboard) override;
    void RefreshDisplay() override;
    void DashboardChanged(ui::TDashboard* OldDashboard, ui::TDashboard* NewDashboard) override;
    void ThemeChanged() override;

    // ---- ISettingsForm ----
    void LoadSettings(const QStringList& Settings) override;
    TSettingsFormData* FormData() override;
    QString SettingsFileName() override { return QStringLiteral("TimeMachines.dat"); }
    void ShowPanels() override;
    // A saved relative period "Period,<first>,<last>" in days from today: the range
    // follows the market days from then on.
    void LoadPeriod(const QString& Line);
    void HidePanels();
    bool PanelsShown() const;

    // ---- The period ----
    // Recomputes the interval box and the data limits, shows the range in the pickers,
    // rebuilds the requests and fetches them.
    void RefreshUI();
    void SyncPeriodButtons();
    void MoveForward(bool Extend);
    void MoveBack(bool Extend);
    void ReadDatePickers();
    void UpdateGranularityList();
    void UpdateLiveCheckBox();
    void UpdateNotifications();
    void UpdateOptionButtons();
    const TReplayPeriod& Period() const { return FRange; }
    TInterval TimeGranularity() const { return FTimeGranularity; }
    TNotificationTypes Notifications() const { return FNotifications; }
    const QList<double>& SelectedCompareToDates() const { return FSelectedCompareToDates; }
    bool AutoCreated() const { return FAutoCreated; }
    TDateTime LastRefreshTime() const { return FLastRefreshTime; }
    // Direction of the bid stacks shown: load when "Load" is checked.
    TPowerFlowDirection BDUDirection() const;
    bool GenerationMode() const;

    // ---- The requests ----
    // The requests of the current refresh, in dispatch order: built by every refresh,
    // freed (and so cancelled) by the next.
    TAvalancheCallList& AvalancheCalls() { return FAvalancheCalls; }
    // Frees the series and requests of the last refresh and builds this one's from the
    // checked nodes.
    void CreateAvalancheCalls();
    // Adds one series to the REST request of that range, offset and data set.
    void AddRestCall(TDatePeriod From, TDatePeriod To, std::int32_t Offset, const TSeriesSpec& Spec,
                     TChartSeries& Series, TRestVariable RestVariable);
    // The series of the units at or below Node, their capacities added to Capacity.
    void CollectUnitSpecs(TTreeNode* Node, QList<TSeriesSpec>& Specs, TVariable Variable, double& Capacity);
    void AddUnitCapacity(const QString& DUID);
    void AddGroupCapacity(TTreeNode* Node, const QString& DUID);
    // The left axis spans the capacities of the units shown (summed for stacked bars).
    void ApplyCapacityScale(bool Apply);
    // Whether every series on the left axis shows units.
    bool LeftAxisAllGenerators() const;
    // The chart series a request fills; null once it is gone from the chart.
    TChartSeries* SeriesOf(TChartSeriesHandle Handle) const;
    TChartSeriesHandle HandleOf(const TChartSeries& Series) const;
    const QMap<QString, double>& MaxCapList() const { return FMaxCapList; }
    const QMap<QString, double>& MinCapList() const { return FMinCapList; }
    int SeriesCount() const { return FSeriesCount; }
    int SeriesLoaded() const { return FSeriesLoaded; }
    // One more series drawn: the progress moves and the last one finishes the chart.
    void SeriesDrawn();
    bool ProgressShown() const;
    // ---- The charting ----
    // Fills Series from Data: aggregated to the interval box's interval, as MWh when
    // asked, shifted by Offset days, bar series gap-filled over the range.
    void ChartData(TChartSeries& Series, const TDatumEnumerable& Data, std::int32_t Offset, TVariable Variable,
                   TRestVariable RestVariable);
    void PlotSeries(TChartSeriesHandle Series, const TDatumEnumerable& Data, std::int32_t Offset, TVariable Variable);
    void PlotSingleResult(TChartSeriesHandle Series, const TDatumEnumerable& Data, std::int32_t Offset,
                          TVariable Variable, const QList<TRestChartConfig>& Configs);
    // Tidies the chart once the last series is drawn.
    void AllDataReceived();
    // The "Current Time" line at the dispatch time, while the range holds the clock.
    void DrawCurrentTime(bool Redraw = true);
    void ClearSeries() override;

    // ---- The series tree ----
    void BuildTree();
    void CreateTreeManager();
    void RebuildTree();
    void SelectUnitGroup(const QString& Name, bool Force);
    void SelectDUID(const QString& DUID);
    void LoadTreePaths(const QStringList& Paths);
    QString NodeShortName(TTreeNode* Node) const;
    bool HasCheckedUnder(const QString& Prefix);
    bool HasCheckedVariable(TVariable Variable);
    void UpdateDUIDButton();
    QStringList CheckedGeneratorDUIDs();
    void ShowDUIDDetails();
    void CollectGenerators(TTreeNode* Node, QList<TGeneratorRecord>& Generators, double& Capacity);
    // The hint of a node: the data limits of its series, else empty.
    QString NodeHint(TTreeNode* Node) const;
    // The REST column an electricity or FCAS leaf shows; trvUndefined for none.
    static TRestVariable NodeRestVariable(const TTreeNode* Node);
    const TTreeNodeData* NodeData(const QString& Path) const;
    TTreeManager& TreeManager() const { return *FTreeManager; }
    int GenOffset() const { return FGenOffset; }
    const QString& UnitGroup() const { return FUnitGroup; }

    // ---- Controls ----
    QWidget* PnlTop;
    QWidget* PnlLeft;
    QSplitter* Splitter;
    QToolButton* BtnToday;
    QButtonGroup* PeriodButtons;
    QToolButton *BtnBack, *BtnForward, *BtnExtendBack, *BtnExtendForward;
    QDateEdit* DtpFrom;
    QDateEdit* DtpTo;
    QPushButton* BtnApply;
    QPushButton* BtnClearAll;
    QCheckBox* ChkAutoRefresh;
    QComboBox* CbAggregation;
    QComboBox* CbInterval;
    QComboBox* CbCompareTo;
    QPushButton* BtnSave;
    QToolButton *BtnGen, *BtnBids, *BtnMultiSelect, *BtnMLF, *BtnPriceBins, *BtnTarget, *BtnInitial;
    QComboBox* CbGroupBy1;
    QComboBox* CbGroupBy2;
    QToolButton *BtnDivide, *BtnBar, *BtnLine, *BtnDUIDDetails, *BtnMW, *BtnMWh;
    QGroupBox* GrpBDUDirection;
    QRadioButton* RbGen;
    QRadioButton* RbLoad;
    QComboBox* CbUnitGroup;
    QToolButton* BtnSetupUnitGroups;
    TAdvCheckTreeView* TvSeries;
    QWidget* PnlProgress;
    QLabel* LblProgress;
    QProgressBar* PbProgress;
    QLabel* LblCancelHint;
    QAction* MnuOptionPanels;
    QAction* MnuLastRefreshed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- IAvalancheCallResults: the charting of each kind of result ----
    void SingleResult(TSingleAvalancheCall& Call, TDatumEnumerable Data) override;
    void AggregatedResult(TAggregatedAvalancheCall& Call, TDatumEnumerable Data) override;
    void BidStackResult(TBidStackAvalancheCall& Call, TDatumEnumerables Data) override;
    void QV2BidStackResult(TQV2BidStackAvalancheCall& Call, IEnumerablePtr<IQV2CacheEntryPtr> Data) override;
    void RequestFailed(TAvalancheCall& Call, std::exception_ptr Error, const TCancellationTokenPtr& Token) override;

    void BuildControls();
    void Notified(TNotificationType Kind, const IBroadcastDataPtr& Data);
    void PeriodButtonClicked(const QString& Code);
    void TodayClicked();
    void CompareToChanged();
    void GroupingChanged();
    void ClearAllSelections();
    void SaveClicked();
    void SetupUnitGroups();
    void SelectDay(TDateTime Date);
    void PressPeriodButton(const QString& Code);
    void LayoutProgressPanel();
    void ShowProgress(bool Show);
    TChartSeries& AddRequestSeries(const QString& Title, bool Bar, TTreeNode* Node);
    void RecordSeries(const TChartSeries& Series, TTreeNode* Node);
    TChartSeriesHandle NewHandle(TChartSeries& Series);
    TDateTime CurrentDispatchTime() const;
    void Rename(const QString& Name);
    QString Name() const;
    bool IsUnitNode(TTreeNode* Node) const;
    void CheckConstrainer(TTreeNode* Node, bool Checked, TTreeChangeSet& Changes);
    // Every checked node that carries node data, with its path.
    QList<QPair<TTreeNode*, const TTreeNodeData*>> CheckedData();
    void AddLeaf(const QStringList& Texts, TKind Kind, TVariable Variable, TGroup Group, TRestVariable Rest);

    TInterval FTimeGranularity = TInterval::HalfHourlyStartOfPeriodDIP;
    TNotifierReference FNotifierReference;
    TAvalancheCallList FAvalancheCalls;
    TReplayPeriod FRange;
    int FLeftCount = 0, FRightCount = 0;
    int FSeriesLoaded = 0, FSeriesCount = 0;
    int FGenOffset = 0;
    bool FAutoCreated = false;
    bool FDrawingCurrentTime = false;
    TNotificationTypes FNotifications;
    TDateTime FLastRefreshTime = 0;
    std::map<QString, std::unique_ptr<TTreeNodeData>> FTreeNodeDataMap;
    QMap<QString, double> FMaxCapList, FMinCapList;
    // Which tree node (by path) each chart series came from.
    QHash<const QObject*, QString> FSeriesNodeDict;
    // The handles the requests know their chart series by, and the series they stand for.
    std::vector<std::unique_ptr<QObject>> FSeriesHandles;
    QHash<const QObject*, TChartSeries*> FHandleSeries;
    TRestAvalancheCallList FRestAvalancheCallList;
    QList<double> FSelectedCompareToDates;
    std::shared_ptr<TComboUpdater> FUnitGroupsObserver;
    std::unique_ptr<class TComboBoxList> FUnitGroupList;
    QString FUnitGroup;
    std::unique_ptr<TTreeManager> FTreeManager;
};

} // namespace qv
