#pragma once
// The base of every analysis window that shows its data as a chart the user can switch
// to a table: how series look (colours from the settings, adapted to the theme), the
// chart's menu, the value hint under the mouse, the series switched off in the legend,
// the axis scaling and the capacity scale, the keys, and the copies of the chart and
// its table. The derived window decides what to draw; the table variants
// (BaseDisplayWithGrid.h, BaseDisplayWithListView.h) fill the table view.

#include "AxisScaling.h"
#include "ChartSeries.h"
#include "DashboardForm.h"
#include "DisplayChart.h"
#include "FeatureForm.h"

#include <QHash>
#include <QImage>
#include <QStringList>

#include <functional>

QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
class QMenu;
class QPagedPaintDevice;
QT_END_NAMESPACE

namespace qv {

class TTimeseries;

class TBaseDisplayForm : public TFeatureForm, public IChartDisplay
{
    Q_OBJECT
public:
    TBaseDisplayForm();
    ~TBaseDisplayForm() override;

    // ---- Operations the windows override ----
    // Puts the table view on the clipboard as text; the base raises "Not implemented".
    virtual void CopyGridToClipboard();
    // Rebuilds the table view from the chart's series.
    virtual void UpdateTable() {}
    // A heading line the table copies put first.
    virtual QString CopyHeading() { return {}; }
    virtual void ShowChart();
    virtual void ShowTable();
    // "Axes.Font.Size" above 0 sets the labels' font size of the three axes.
    virtual void ApplyAxesFontSize();
    // Removes every series, last first, and forgets their base colours.
    virtual void ClearSeries();
    virtual void Titles(const QString& ChartTitle, const QString& TableTitle, const QString& SubTitle,
                        const QString& LeftAxis, const QString& BottomAxis, const QString& RightAxis);
    // Records which axes carry series and draws.
    virtual void Display();
    void ShowLegend(bool Show) override;
    void ShowTooltip(bool Show) override;
    void SetLineWidth(int Width) override;

    void Initialise(ui::TDashboard* Dashboard) override;
    void ThemeChanged() override;

    // ---- Adding series ----
    TChartSeries& AddFastSeries(const QString& Title, bool DateTime);
    TChartSeries& AddLineSeries(const QString& Title);
    TChartSeries& AddPointSeries(const QString& Title);
    TChartSeries& AddPointExSeries(const QString& Title);
    TChartSeries& AddBarSeries(const QString& Title, bool Stacked, int StackGroup);
    TChartSeries& AddGanttSeries(const QString& Title);
    TChartSeries& AddDataSeries(const TDataSeries& Data);
    // Points FromIndex .. ToIndex of the series (x the time-ending); labelled with
    // LabelFormat while the new series is the chart's only one. Not for stPointEx.
    TChartSeries& AddTimeseries(TSeriesType SeriesType, const TTimeseries& Timeseries, const QString& Title,
                                int FromIndex, int ToIndex, const QString& LabelFormat);
    // The settings key of the next series' colour: "Bar" or "Line" and 1 to 16.
    QString ColourFor(TSeriesType SeriesType) const;
    // The last series of that title (ASCII letters ignoring case), or none.
    TChartSeries* FindSeries(const QString& SeriesName) const;
    // Fixes the left axis' minimum at Minimum when that is below every series' lowest value.
    void YAxisMinimum(double Minimum);
    void ApplyHiddenSeries();
    void BeforeSeriesRebuild() {}
    // Only while ScaleToCapacity: with Valid stores the bounds and fixes the left axis
    // to them, without returns it to automatic.
    void SetCapacityScale(double MaxCapacity, double MinCapacity, bool Valid);
    // Prints in landscape after the print dialog.
    void PrintChart();
    // The chart drawn on a page as the print does it.
    void RenderChart(QPagedPaintDevice& Device);

    // ---- The menu's commands ----
    void CopyChart();
    void CopyTable();
    void CopyTransposed();
    // The axis dialog; runs modally.
    void ScaleYAxis();
    // The picture Copy Chart puts on the clipboard.
    QImage ChartImage();
    // The value hint for the mouse at Position (chart pixels).
    void ChartMouseMove(QPointF Position);
    // F5, Ctrl+C, Ctrl+T; true when the key is consumed.
    bool HandleKey(QKeyEvent& Key);

    // ---- Properties ----
    const QStringList& HiddenSeries() const { return FHiddenSeries; }
    void SetHiddenSeries(const QStringList& Value) { FHiddenSeries = Value; }
    // The base colour a series was given before the theme adapted it.
    QColor BaseColour(const TChartSeries& Series) const { return FBaseColors.value(&Series); }
    bool CanClose() const { return FCanClose; }
    void SetCanClose(bool Value) { FCanClose = Value; }
    int LineWidth() const { return FLineWidth; }
    int BarWidth() const { return FBarWidth; }
    void SetBarWidth(int Value) { FBarWidth = Value; }
    int StartDate() const { return FStartDate; }
    void SetStartDate(int Value) { FStartDate = Value; }
    const QString& ValueFormat() const { return FValueFormat; }
    // A text beginning with the capital letter A clears the format (the general format).
    void SetValueFormat(const QString& Value);
    QString FormatValue(double Value) const;
    const QString& XFormat() const { return FXFormat; }
    void SetXFormat(const QString& Value) { FXFormat = Value; }
    const QString& DepthFormat() const { return FDepthFormat; }
    void SetDepthFormat(const QString& Value) { FDepthFormat = Value; }
    bool ShowXinGrid() const { return FShowXinGrid; }
    void SetShowXinGrid(bool Value) { FShowXinGrid = Value; }
    bool ShowLeftValue() const { return FShowLeftValue; }
    bool ShowRightValue() const { return FShowRightValue; }
    bool ScaleToCapacity() const { return FScaleToCapacity; }
    void SetScaleToCapacity(bool Value) { FScaleToCapacity = Value; }
    double ScaleMaxCapacity() const { return FScaleMaxCapacity; }
    double ScaleMinCapacity() const { return FScaleMinCapacity; }
    bool ScaleToCapacityOption() const { return FScaleToCapacityOption; }
    void SetScaleToCapacityOption(bool Value) { FScaleToCapacityOption = Value; }
    const TChartAxisSettings& AxisSettings() const { return FAxisSettings; }
    // The table copies start with it.
    const QString& TableTitle() const { return FTableTitle; }
    bool ChartVisible() const;

    // ---- Components ----
    QWidget* PnlForChart;
    TDisplayChart* Chart;
    QLabel* lblHint;
    QMenu* ChartMenu;
    QAction *PopChart, *PopTable, *MnuLegend, *MnuTooltip, *MnuScaleYAxis, *PopCopyChart, *PopCopyTable,
        *PopCopyTransposed, *Unzoom, *PopPrint, *N4, *PopClose;
    QMenu* LineWidth1;
    // The product mark Copy Chart puts under the chart, 144 x 24.
    QImage ImgCompanyLogo;

    // Series colours as the settings store them: red in the low byte.
    static QColor FromStoredColour(int Stored);
    static int ToStoredColour(const QColor& Colour);

protected:
    // Offers the keys of a control inside the window to HandleKey first.
    void PreviewKeysOf(QWidget& Control);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // After a legend click: HiddenSeries from the series that are off.
    void StoreHiddenSeries();
    void ApplyCapacityScale(bool Fix);
    // The series' x label at Index, else its x formatted with Format (ValueFormat when
    // Format is empty and AsValue).
    QString XText(const TChartSeries& Series, int Index, bool AsValue) const;

    QString FTableTitle;
    bool FCanClose = true;
    int FLineWidth = 2;
    int FBarWidth = 100;
    int FStartDate = 0;
    QString FValueFormat = QStringLiteral("0.00");
    QString FXFormat;
    QString FDepthFormat;
    bool FShowXinGrid = false;
    bool FShowLeftValue = false;
    bool FShowRightValue = false;
    bool FScaleToCapacity = false;
    double FScaleMaxCapacity = 0;
    double FScaleMinCapacity = 0;
    bool FScaleToCapacityOption = false;
    TChartAxisSettings FAxisSettings;

private:
    TChartSeries& NewSeries(TChartSeriesKind Kind, const QString& Title, bool Bar);
    TChartSeries& AddOfType(TSeriesType SeriesType, const QString& Title);
    void AttachSeries(const TChartSeriesPtr& Series, const QColor& BaseColour);
    QColor AdaptedColour(const QColor& Base) const;
    void LegendToggled(int Index);

    QStringList FHiddenSeries;
    QHash<const TChartSeries*, QColor> FBaseColors;
    const QEvent* FPreviewedKey = nullptr;
};

} // namespace qv
