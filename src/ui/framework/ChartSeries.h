#pragma once
// The chart windows' own series: points (x, y, an optional label, null points for
// gaps), how the series is drawn, and whether it is switched on. The chart widget
// draws them through Qt Charts; tables and copies read them directly. Also the walks
// over a series as (x, y) pairs, plain or aligned to a given ascending run of x values.

#include "DataSeries.h"
#include "Enumerable.h"

#include <QColor>
#include <QString>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace qv {

enum class TChartSeriesKind : std::uint8_t {
    FastLine, // a line drawn in bulk
    Line,     // a line, or points alone when its pen is hidden and its pointer shown
    Point,    // markers only
    Bar,      // vertical bars over date-time slots
    Gantt     // horizontal bars from a start to an end value
};

enum class TPointerStyle : std::uint8_t { Rectangle, Diamond };

class TChartSeries
{
public:
    TChartSeries(TChartSeriesKind Kind, QString Title);

    TChartSeriesKind Kind() const { return FKind; }
    bool IsBar() const { return FKind == TChartSeriesKind::Bar; }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& Value) { FTitle = Value; }

    // How it is drawn.
    QColor Colour;
    QColor OutlineColour;
    int PenWidth = 1;
    bool PenDashed = false; // a line series drawn dashed
    bool PenVisible = true;
    bool PointerVisible = false;
    TPointerStyle PointerStyle = TPointerStyle::Rectangle;
    int PointerSize = 2;
    bool ShowInLegend = true;
    bool Active = true;
    bool RightAxis = false;
    // X values are market date-times rather than plain numbers.
    bool XDateTime = false;
    QString ValueFormat;
    bool Stacked = false;
    int StackGroup = 0;
    int BarWidthPercent = 100;
    // A mark by each point with a value; a point series' marks may show its title
    // turned upright instead of the value.
    bool MarksVisible = false;
    bool MarksTitleVertical = false;

    // Points.
    int Count() const { return static_cast<int>(FX.size()); }
    double XValue(int Index) const { return FX.at(static_cast<std::size_t>(Index)); }
    // NaN for a null point.
    double YValue(int Index) const { return FY.at(static_cast<std::size_t>(Index)); }
    // A Gantt bar's end; the x value for other kinds.
    double EndValue(int Index) const { return FEnd.empty() ? XValue(Index) : FEnd.at(static_cast<std::size_t>(Index)); }
    bool IsNull(int Index) const { return !FNull.empty() && FNull.at(static_cast<std::size_t>(Index)); }
    // The labels given so far: none until a point gets a label.
    int LabelCount() const { return static_cast<int>(FLabels.size()); }
    QString Label(int Index) const
    {
        return Index >= 0 && Index < LabelCount() ? FLabels[static_cast<std::size_t>(Index)] : QString();
    }
    const std::vector<double>& XValues() const { return FX; }
    const std::vector<double>& YValues() const { return FY; }

    int AddXY(double X, double Y, const QString& Label = {});
    // A point without a value: a gap in the line.
    int AddNullXY(double X);
    int AddGantt(double Start, double End, double Y, const QString& Label = {});
    // Values at x 0, 1, 2, ... after the points already there, in one step.
    void AddArray(const std::vector<double>& Values);
    void SetLabel(int Index, const QString& Label);
    void Clear();
    // The smallest and largest y of the points with a value (a Gantt bar: its x span
    // counts as x); false when there is none.
    bool YRange(double& Min, double& Max) const;
    bool XRange(double& Min, double& Max) const;

private:
    TChartSeriesKind FKind;
    QString FTitle;
    std::vector<double> FX, FY, FEnd;
    std::vector<bool> FNull;
    std::vector<QString> FLabels;
};

using TChartSeriesPtr = std::shared_ptr<TChartSeries>;
using TChartSeriesList = std::vector<TChartSeriesPtr>;

namespace TChartSeriesHelper {

// Two x values closer than this are the same point.
inline constexpr double AlignTolerance = 0.001;

// The points in index order; Y is NaN for a null point.
IEnumeratorPtr<TChartValuePair> GetEnumerator(TChartSeriesPtr Series);
// One pair per x of XValues, in its order: the series' y at the point within the
// tolerance of x, else NaN. Both runs ascend; each point is taken at most once.
IEnumeratorPtr<TChartValuePair> GetEnumerator(TChartSeriesPtr Series, const IEnumerablePtr<double>& XValues);

} // namespace TChartSeriesHelper

namespace TChartSeriesListHelper {

// One aligned walk per series, in order, leaving out switched-off ones when ActiveOnly.
std::vector<IEnumeratorPtr<TChartValuePair>> GetEnumerators(const TChartSeriesList& Series,
                                                            const IEnumerablePtr<double>& XValues, bool ActiveOnly);

} // namespace TChartSeriesListHelper

} // namespace qv
