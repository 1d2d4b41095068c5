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
    // Puts requests into the emptied collection at each refresh; empty: none are built.
    std::function<void(TAvalancheCallList&)> RequestBuilder;
    int SeriesCount() const { return FSeriesCount; }
    int SeriesLoaded() const { return FSeriesLoaded; }
    // One more series drawn: the progress moves and the last one finishes the chart.
    void SeriesDrawn();
    bool ProgressShown() const;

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
    // The hook of the "Current Time" line, drawn by the charting.
    void DrawCurrentTime() {}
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
    TNotificationTypes FNotifications;
    TDateTime FLastRefreshTime = 0;
    std::map<QString, std::unique_ptr<TTreeNodeData>> FTreeNodeDataMap;
    QMap<QString, double> FMaxCapList, FMinCapList;
    // Which tree node (by path) each chart series came from.
    QHash<const QObject*, QString> FSeriesNodeDict;
    QList<double> FSelectedCompareToDates;
    std::shared_ptr<TComboUpdater> FUnitGroupsObserver;
    std::unique_ptr<class TComboBoxList> FUnitGroupList;
    QString FUnitGroup;
    std::unique_ptr<TTreeManager> FTreeManager;
};

} // namespace qv
