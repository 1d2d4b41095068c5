#pragma once
// The "Live Generation" window: every market unit's output at one dispatch interval,
// in five region lists (QLD to TAS), grouped by fuel, participant or schedule type and
// totalled per group and region. The interval is the latest by default; the user can
// step back to any interval of any day. Outputs come from the time-series cache, the
// units from the registry.

#include "Avalanche.h"
#include "FeatureForm.h"
#include "SeriesSpec.h"
#include "ZuNemMarket.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class TComboUpdater;
class TComboBoxList;
class TAbstractNotifierReference;

// Stored as its ordinal in "CurrentGenerationGrouping".
enum class TSummaryGrouping : std::uint8_t { fuelType, participant, schedule, none };

// One shown unit's output at the shown interval and the one before it.
struct TUnitGenerationData
{
    static constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();

    QString Name;
    bool IsRooftopPV = false;
    // Negated for a scheduled or semi-scheduled standard load.
    std::int32_t Capacity = 0;
    double InitialMW = NoValue;
    double PrevInitialMW = NoValue;

    static TUnitGenerationData Create(const TMarketUnit& Unit);
    // The registry's unit of Name; null once it left the registry.
    TMarketUnitPtr MarketUnit() const;
    bool IsEmpty() const { return std::isnan(InitialMW) && std::isnan(PrevInitialMW); }
    // Running (0.5 MW) at either interval.
    bool IsActive() const;
    // Halves away from zero; 0 without a value.
    double InitialMWRounded() const;
    double Move() const;
    double Percent() const;
    bool Started() const;
    bool Stopped() const;
    // "-" stopped, "+" started, else a blank.
    QString ActivityFlag() const;
};

// The key a group's expanded state is remembered under.
struct TGroupDefn
{
    int Region = 0; // 0 QLD .. 4 TAS
    QString Element;

    static TGroupDefn Create(int Region, const QString& Element) { return {Region, Element}; }
    friend bool operator==(const TGroupDefn&, const TGroupDefn&) = default;
};
inline size_t qHash(const TGroupDefn& key, size_t seed = 0) { return qHash(key.Element, seed) >> key.Region; }

class TCurrentGenerationForm : public TFeatureForm
{
    Q_OBJECT
public:
    static constexpr int RegionCount = 5;
    // The region lists' columns; the hidden group column first.
    enum TColumn : int { colGroup, colFuel, colUnit, colCap, colMove, colMW, colPercent, ColumnCount };

    TCurrentGenerationForm();
    ~TCurrentGenerationForm() override;

    void Initialise(ui::TDashboard* Dashboard) override;
    void RefreshDisplay() override;
    void ThemeChanged() override;

    // Shows the interval ending at Time: the period list, the caption, the picker, then
    // a fetch.
    void SetTime(TDateTime Time);
    TDateTime ShownTime() const { return FShownTime; }
    // The registry's units this window lists, by DUID.
    QList<TMarketUnitPtr> DisplayedUnits() const;
    // The text "Copy All" puts on the clipboard.
    QString CopyAllText() const;
    QTreeWidget* RegionList(int Region) const { return FLists[Region]; }
    QLabel* RegionLabel(int Region) const { return FLabels[Region]; }
    const QHash<QString, TUnitGenerationData>& UnitData() const { return FUnitData; }
    QString SelectedDUID() const { return FSelectedDUID; }
    // The hint of a unit row.
    static QString UnitHint(const TMarketUnit& Unit, const QString& Move, const QString& MW);
    // Upper case for every a-z that starts the text or follows a blank or a tab.
    static QString CapitaliseWords(const QString& Text);

private:
    void UpdateData();
    void UnitsAnswered(TDateTime Time, const QList<TSeriesSpec>& Specs, const QList<TDatumEnumerable>& Series,
                       bool RooftopPV);
    void Redisplay();
    void UpdateColumns();
    void RememberExpandedStates();
    void ApplyExpandedStates();
    void LayoutColumns();
    void FillPeriodList(TDateTime Date);
    void PeriodChosen(int Index);
    void DateChosen();
    void SetExpandAll(bool All);
    void ApplyUnitGroup(const QString& Name);
    void SetColumnShown(int Column, bool Shown);
    void SortChanged(int List, int Column, Qt::SortOrder Order);
    void SelectUnitRow(QTreeWidgetItem* Item);
    void OpenDUIDDetails(bool FromMenu);
    void CopyAll();
    void UpdateActions();
    TSummaryGrouping ButtonGrouping() const;
    TDateTime LatestScadaTime() const;
    QString Caption() const;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

    std::array<QTreeWidget*, RegionCount> FLists{};
    std::array<QLabel*, RegionCount> FLabels{};
    std::array<QWidget*, RegionCount> FRegionColumns{};
    std::array<QToolButton*, RegionCount> FRegionButtons{};
    std::array<bool, RegionCount> FRegionShown{true, true, true, true, true};
    QHash<TGroupDefn, bool> FExpandedStates;
    bool FExpandAll = false;
    bool FGeneratingOnly = false;
    TSummaryGrouping FBuiltGrouping = TSummaryGrouping::fuelType;
    TDateTime FShownTime = 0;
    bool FInitialising = false;
    bool FSyncingLists = false;
    QString FSelectedDUID;
    QHash<QString, TUnitGenerationData> FUnitData;
    std::shared_ptr<TComboUpdater> FUnitGroupsObserver;
    std::unique_ptr<TComboBoxList> FUnitGroupList;
    QString FUnitGroupName;
    std::unique_ptr<TAbstractNotifierReference> FNotifier;

    QWidget* FTopPanel;
    std::array<QToolButton*, 4> FGroupingButtons{};
    QToolButton* FExpandAllButton;
    QCheckBox* FRooftopPV;
    QCheckBox* FLoads;
    QToolButton* FGeneratingOnlyButton;
    QToolButton* FColumnsButton;
    QToolButton* FRegionGen;
    QToolButton* FGroupCap;
    QDateEdit* FDate;
    QComboBox* FPeriods;
    QAction* FPrevious;
    QAction* FNext;
    QComboBox* FUnitGroup;
    QPushButton* FSetupGroups;
    QPushButton* FDUIDDetails;
    QMenu* FColumnsMenu;
    std::array<QAction*, 5> FColumnActions{};
    QAction* FCopyAll;
    QAction* FMenuDUIDDetails;
};

} // namespace qv
