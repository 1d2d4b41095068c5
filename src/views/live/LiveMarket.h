#pragma once
// The live chart: any number of the data manager's live series against time, picked
// from three lists (source, variable, market ID) or in quick mode from the dispatch's
// variables and regions; shown as a chart or as a table of time-endings, saved under a
// name as a section of "LiveCharts.dat" (or of a named dashboard's copy of it).

#include "BaseDisplayWithListView.h"
#include "Octopus.h"
#include "PriceBarWindows.h"
#include "ViewFormData.h"
#include "TimeseriesData.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;
class QSplitter;
class QToolButton;

namespace qv {

class TLoadingPanel;

class TLiveMarketForm : public TfrmBaseDisplayWithListView, public ISettingsForm, public ILiveChartWindow
{
    Q_OBJECT
public:
    TLiveMarketForm();
    ~TLiveMarketForm() override;

    // ---- The chart's series ----
    // Adds the live series of a definition ("source,variable,market ID"); Update runs
    // when the data manager has its data. A definition naming no live series adds
    // nothing and is logged.
    void AddSeries(const QString& Definition, std::function<void()> Update) override;
    // One option line of a saved chart: "Option,Legend|Tooltip|LineWidth,value".
    void SetOption(const QString& Line) override;
    // While off (the main window fills a new chart) the progress panel shows.
    void SetCanClose(bool CanClose) override;
    void ClearSeriesList();
    // The definitions in the order they were first made in this run.
    std::vector<const TSeriesDefinition*> GetOrderedSeries() const;
    const TSeriesDefinitions& Definitions() const { return FDefinitions; }

    // ---- The window ----
    void ShowPanel(bool Show) override;
    void Initialise(ui::TDashboard* Dashboard) override;
    void RefreshDisplay() override;
    bool ShowsLiveReport() const override { return true; }
    void ShowTable() override;
    void SaveSettings() override;
    void DashboardChanged(ui::TDashboard* OldDashboard, ui::TDashboard* NewDashboard) override;
    void ThemeChanged() override;
    void UpdateProgressPanel();
    void PopulateTable();
    void LoadTableFont();
    // The chart's section lines: the definitions, then the three option lines.
    QStringList SectionLines() const;
    QString ChartName() const;
    void SetChartName(const QString& Name);

    // ---- ISettingsForm ----
    void LoadSettings(const QStringList& Settings) override;
    TSettingsFormData* FormData() override;
    QString SettingsFileName() override { return QStringLiteral("LiveCharts.dat"); }
    void ShowPanels() override { ShowPanel(true); }

    // ---- The left panel's handlers ----
    void ChkQuickClick();
    void LbxSourceClick();
    void FillVariables();
    void LbxVariableClick();
    void LbxMarketIDClick();
    void AddNow();
    void BtnAddSeriesClick();
    void BtnClearClick();
    void BtnAddConstraintClick();
    void BtnSaveClick();

    // The row states of the table: to the dispatch, to the end of the five-minute
    // pre-dispatch, beyond.
    enum TRowState : std::uint8_t { rsHistory = 0, rsPreDispatch5 = 1, rsBeyond = 2 };
    static QColor RowColour(TRowState State);
    TRowState RowStateOf(int Row) const { return FRows.at(static_cast<std::size_t>(Row)).State; }

    QWidget* PnlLeft;
    QSplitter* Splitter;
    QCheckBox* ChkQuick;
    QListWidget* LbxSource;
    QListWidget* LbxVariable;
    QListWidget* LbxMarketID;
    QPushButton* BtnAddConstraint;
    QPushButton* BtnAdd;
    QPushButton* BtnClear;
    QPushButton* BtnSave;
    QToolButton* BtnHide;
    QAction* MnuLeftPanel;
    QAction* MnuFont;
    TLoadingPanel* PnlProgress;

protected:
    void AfterPanelDock() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TTableRow
    {
        TDateTime Time = 0;
        QString Caption;
        QStringList Cells;
        TRowState State = rsHistory;
    };
    void Broadcast(TNotificationType Kind, const QString& Text = {});
    void ShowProgress(bool Show);
    void Subscribe();
    void RenameChart(const QString& Name);
    std::function<void()> Refresher();
    void FontClick();
    static QStringList Selected(const QListWidget& List);
    static void Select(QListWidget& List, const QString& Text);

    TSeriesDefinitions FDefinitions;
    QString FChartName = QStringLiteral("New Live Chart");
    QString FSelectedVariable, FSelectedMarketID;
    QStringList FRegions, FInterconnectors, FConstraints;
    QHash<QString, int> FRowMap;
    std::vector<TTableRow> FRows;
    TNotifierReference FSubscription;
    QFont FTableFont;
};

} // namespace qv
