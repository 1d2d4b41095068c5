#pragma once
// The forward prices window: exchange forward prices from the product API charted by
// trade date (a forward curve), by product over a range of trade dates, or as the
// spread between two regions. The selection panel offers what the API lists; each
// added series is fetched through the time-series cache. Saved in "ForwardPrices.dat"
// (a section of series lines and options, ForwardPricesChart.h).

#include "BaseDisplayWithListView.h"
#include "CancellableForm.h"
#include "ForwardPricesChart.h"
#include "Octopus.h"
#include "PriceBarWindows.h"
#include "ViewFormData.h"

#include <QHash>

#include <memory>
#include <vector>

class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QToolButton;

namespace qv {

class TLoadingPanel;

class TForwardPricesForm : public TfrmBaseDisplayWithListView, public ISettingsForm
{
    Q_OBJECT
public:
    TForwardPricesForm();
    ~TForwardPricesForm() override;

    void Initialise(ui::TDashboard* Dashboard) override;
    void RefreshDisplay() override;
    void ShowTable() override;
    void SaveSettings() override;
    void LoadSettings(const QStringList& Settings) override;
    TSettingsFormData* FormData() override;
    QString SettingsFileName() override { return QStringLiteral("ForwardPrices.dat"); }
    void ShowPanels() override;
    void DashboardChanged(ui::TDashboard* OldDashboard, ui::TDashboard* NewDashboard) override;

    void HidePanel();
    bool PanelShown() const;
    TForwardPricesType ForwardPricesType() const;
    // Asks a random application server for the selection lists; the panel is disabled
    // until the answer is applied. The running task, for the tests to wait on.
    TBindableTaskPtr LoadSelections();
    const TBindableTaskPtr& SelectionTask() const { return FSelectionTask; }
    // Takes the lists of a selection reply and selects down from the first source.
    void ApplySelections(const ForwardPricesChart::TSelections& Selections);
    // Fetches each series (dates rolled forward to today) and adds it to the chart.
    void AddSeries(const QList<TForwardPricesParams>& Series);
    // The series and options as the saved section holds them.
    QStringList SectionLines() const;
    int SeriesCount() const { return static_cast<int>(FSeriesDefinitions.size()); }
    const TForwardPricesSeriesDefinition& Series(int Index) const { return *FSeriesDefinitions.at(Index).Definition; }
    const TTimeseries& SeriesValues(int Index) const { return *FSeriesDefinitions.at(Index).Values; }
    bool ProgressShown() const;

    QWidget* Panel;
    QSplitter* splitOptionsChart;
    QListWidget *LbxSource, *LbxProductType, *LbxExpiry, *LbxExpiryYear, *LbxRegion1, *LbxRegion2;
    QLabel *LblDateFrom, *LblDateTo, *LblExpiryYear, *LblRegion1, *LblRegion2, *LblProductCodeTitle,
        *LblProductCodeValue;
    QDateEdit *dtpDateFrom, *dtpDateTo;
    QPushButton *BtnAddSeries, *BtnClear, *BtnSave;
    QToolButton* btnClose;
    TLoadingPanel* pnlProgress;
    QAction* MnuLeftPanel;

private:
    struct TSeriesEntry
    {
        std::unique_ptr<TTimeseries> Values;
        std::unique_ptr<TForwardPricesSeriesDefinition> Definition;
    };

    void BuildControls();
    void ApplyType();
    void SourceClicked();
    void Region1Clicked();
    void UpdateProductCode();
    void AddClicked();
    void ClearClicked();
    void SaveClicked();
    void Reload();
    void ClearDefinitions();
    void SeriesAnswered(bool Failed);
    QString SelectedText(const QListWidget& List) const;
    void Rename(const QString& Name);
    QString Name() const;

    std::vector<TSeriesEntry> FSeriesDefinitions;
    QStringList FSourceList, FProductTypeList, FExpiryList, FExpiryYearList, FRegionList;
    QString FSelectedSource, FSelectedProductType, FSelectedExpiry, FSelectedExpiryYear, FSelectedRegion1,
        FSelectedRegion2;
    TNotifierReference FRefreshDataNotifierReference;
    TBindableTaskPtr FSelectionTask;
    int FTotal = 0, FCompleted = 0;
};

} // namespace qv
