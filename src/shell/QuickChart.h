#pragma once
// The small borderless chart that pops up over a region's price ticker: the dispatch
// prices so far today, the prices expected for the rest of the market day, and the
// summary lines (forecast for the trading period, estimated flat, peak and off-peak
// prices, temperature and forecast maximum).

#include "DateTimeCore.h"
#include "QuorvaneForm.h"

#include <QPoint>
#include <QSize>

#include <functional>

namespace qv {

class TDisplayChart;
class TRegionData;

// The window's client area.
inline constexpr QSize QuickChartClientSize(429, 328);

class TQuickChartForm : public TQuorvaneForm
{
    Q_OBJECT
public:
    TQuickChartForm();

    // Rebuilds the chart from the region's price series and summary.
    void Display(const TRegionData& Region, TDateTime DispatchTime, const QString& TradingPeriod);

    TDisplayChart* Chart;
};

// The main window's hover summary: one quick chart, made on first use, filled for the
// region of that code and shown at the given place; an empty code or one without a
// region hides it.
using TQuickChartPresenter =
    std::function<void(const QString& RegionCode, TDateTime DispatchTime, const QString& TradingPeriod, QPoint At)>;
TQuickChartPresenter MakeQuickChartPresenter(std::function<const TRegionData*(const QString& RegionCode)> RegionOf);

} // namespace qv
