#pragma once
// The chart of the display windows: our own series (ChartSeries.h) drawn through Qt
// Charts. Lines and points are decimated to the plot's pixel width (lowest and highest
// value per pixel column) before they reach Qt Charts; bars and Gantt rows are drawn
// by an item of our own over the plot, on the same axes. The axes' ranges are ours
// (automatic from the switched-on series, or fixed), so zoom, tables and hints all
// read one mapping. Legend markers switch their series off and on; a rubber band
// dragged to the right zooms, one dragged to the left unzooms.

#include "ChartSeries.h"

#include <QChartView>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <optional>

QT_BEGIN_NAMESPACE
class QAbstractAxis;
class QAbstractSeries;
class QChart;
class QRubberBand;
QT_END_NAMESPACE

namespace qv {

class TChartItems;
class TAxisTitles;

enum class TChartAxisId : std::uint8_t { Left, Right, Bottom };

struct TChartAxisState
{
    bool Visible = true;
    bool AutomaticMinimum = true;
    bool AutomaticMaximum = true;
    double Minimum = 0;
    double Maximum = 0;
    bool Logarithmic = false;
    bool GridVisible = true;
    QString Title;
    // Degrees counter-clockwise from horizontal: the left axis' title reads upwards
    // (90), the right axis' downwards (270) until a window turns it.
    int TitleAngle = 0;
    // Pixels left free between the plot's top and the axis' maximum.
    int MaximumOffset = 0;
    int LabelFontSize = 0;
    // Date-time labels of the bottom axis in this format; empty: chosen by the span.
    QString DateTimeFormat;
    // Bottom-axis labels broken at their spaces, one part a line (a date above its time).
    bool MultiLineLabels = false;
};

class TDisplayChart : public QChartView
{
    Q_OBJECT
public:
    explicit TDisplayChart(QWidget* parent = nullptr);
    ~TDisplayChart() override;

    // ---- Series ----
    const TChartSeriesList& Series() const { return FSeries; }
    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    TChartSeries& SeriesAt(int Index) const { return *FSeries.at(static_cast<std::size_t>(Index)); }
    const TChartSeriesPtr& SeriesPtr(int Index) const { return FSeries.at(static_cast<std::size_t>(Index)); }
    int IndexOf(const TChartSeries& Series) const;
    void AddSeries(TChartSeriesPtr Series);
    // Removes every series, last first.
    void RemoveAllSeries();
    void RemoveSeries(int Index);

    // ---- Titles, legend, axes ----
    QStringList TitleLines() const { return FTitleLines; }
    void SetTitleLines(const QStringList& Lines);
    bool LegendVisible() const { return FLegendVisible; }
    void SetLegendVisible(bool Value);
    TChartAxisState& Axis(TChartAxisId Id);
    const TChartAxisState& Axis(TChartAxisId Id) const;
    // Whether a switched-on series is drawn against the axis (the bottom axis: any
    // series at all).
    bool AxisInUse(TChartAxisId Id) const;
    // Visible and in use: the axis is drawn.
    bool AxisShown(TChartAxisId Id) const { return Axis(Id).Visible && AxisInUse(Id); }
    // The range drawn now: fixed bounds, else the series' extent, narrowed by a zoom.
    double AxisMinimum(TChartAxisId Id) const;
    double AxisMaximum(TChartAxisId Id) const;
    // The bottom axis holds market date-times (its first series' x values are).
    bool BottomIsDateTime() const;

    // ---- Mapping, in the view's pixels ----
    QRectF PlotArea() const;
    // The axis value at a pixel (x for the bottom axis, y for the others).
    double ValueAt(TChartAxisId Id, double Pixel) const;
    double PixelOf(TChartAxisId Id, double Value) const;
    // Whether the pixel lies within the axis' span on screen.
    bool WithinAxis(TChartAxisId Id, double Pixel) const;

    // ---- Drawing ----
    // Redraws from the series at the next turn of the event loop (many changes, one
    // redraw).
    void Refresh();
    // Redraws now.
    void RebuildNow();
    bool IsZoomed() const { return FZoom.has_value(); }
    void ZoomTo(const QRectF& PixelRect);
    void Unzoom();
    // Qt Charts' series that draw one of ours (several where gaps split a line).
    QList<QAbstractSeries*> DrawnSeriesOf(int Index) const;
    // The points handed to Qt Charts for the series, summed over its pieces.
    int DrawnPointCount(int Index) const;
    // The series is coloured by the theme of the window (the quick chart keeps its own).
    bool Themed = true;

signals:
    // The user switched the series at Index off or on in the legend.
    void LegendToggled(int Index);
    void MouseMovedAt(QPointF Position);
    void MouseLeft();
    void Rebuilt();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TChartItems;
    friend class TAxisTitles;
    struct TRange
    {
        double Min = 0, Max = 1;
    };
    TRange AutoRange(TChartAxisId Id) const;
    TRange Range(TChartAxisId Id) const;
    // The range drawn over the plot's height: the range with the maximum offset added.
    TRange DrawnRange(TChartAxisId Id) const;
    // An axis' values to pixels as the chart stands: worked out once and kept while
    // painting many points, as the drawn range comes from every series' extent.
    struct TPixelMap
    {
        QRectF Plot;
        TRange Drawn;
        bool Bottom = false;
        bool Log = false;
        double operator()(double Value) const;
    };
    TPixelMap PixelMap(TChartAxisId Id) const;
    QAbstractAxis* MakeValueAxis(TChartAxisId Id, TRange Range);
    QAbstractAxis* MakeBottomAxis(TRange Range);
    void AddDrawnSeries(int Index, QAbstractAxis* Bottom, QAbstractAxis* Left, QAbstractAxis* Right, TRange XRange);
    void ConnectMarkers();
    void ApplyTitle();

    QChart* FChart;
    TChartSeriesList FSeries;
    QStringList FTitleLines;
    bool FLegendVisible = true;
    TChartAxisState FAxes[3];
    std::optional<QRectF> FZoom; // x range as left/right, y of the left axis as top/bottom
    std::optional<std::pair<double, double>> FZoomRight;
    bool FRefreshPending = false;
    QHash<QAbstractSeries*, int> FDrawnIndex;
    QList<QAbstractSeries*> FDrawn;
    TChartItems* FItems = nullptr;
    TAxisTitles* FTitles = nullptr;
    QRubberBand* FBand = nullptr;
    QPoint FBandOrigin;
    bool FBandActive = false;
};

} // namespace qv
