/*
 * Fills and shows one small pop-up chart of a region's prices around the dispatch time. The
 * presenter made at the end looks the region up by code, creates the window when first needed, has
 * Display rebuild the chart and then moves and shows it. Display splits one price series into an
 * actual and a forecast line and writes the summary into the title. The colours are fixed here,
 * and the axis colours are applied again after each rebuild.
 */
#include "QuickChart.h"

#include "DisplayChart.h"
#include "GlobalFunctions.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "TimeseriesData.h"

#include <QChart>
#include <QLegend>
#include <QVBoxLayout>

#include <mutex>

namespace qv {

namespace {
const QColor QuickChartLime(0, 255, 0);
}

TQuickChartForm::TQuickChartForm()
    : TQuorvaneForm(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("QuickChartForm"));
    // The pop-up must not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(QuickChartClientSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Chart = new TDisplayChart(this);
    Chart->setObjectName(QStringLiteral("Chart"));
    // Its own colours whatever the theme: lime on black.
    Chart->Themed = false;
    layout->addWidget(Chart);
    QChart* chart = Chart->chart();
    chart->setBackgroundBrush(Qt::black);
    chart->setPlotAreaBackgroundVisible(false);
    Chart->setBackgroundBrush(Qt::black);
    chart->setTitleBrush(QuickChartLime);
    QFont title = chart->titleFont();
    title.setPointSize(10);
    chart->setTitleFont(title);
    Chart->SetLegendVisible(false);
    Chart->Axis(TChartAxisId::Bottom).DateTimeFormat = QStringLiteral("h");
    Chart->SetTitleLines({QStringLiteral("TChart")});
    // Works on whatever axes the chart holds after the rebuild, so replaced axes get the colours
    // too.
    connect(Chart, &TDisplayChart::Rebuilt, this, [chart] {
        for (QAbstractAxis* axis : chart->axes()) {
            axis->setLabelsColor(QuickChartLime);
            axis->setLinePenColor(QuickChartLime.darker(200));
            axis->setGridLineColor(QColor(60, 60, 60));
        }
    });
}

void TQuickChartForm::Display(const TRegionData& Region, TDateTime DispatchTime, const QString& TradingPeriod)
{
    Chart->RemoveAllSeries();
    auto forecast = std::make_shared<TChartSeries>(TChartSeriesKind::FastLine, QString());
    forecast->Colour = QColor(0, 0, 255);
    forecast->XDateTime = true;
    forecast->PenWidth = 2;
    auto actual = std::make_shared<TChartSeries>(TChartSeriesKind::FastLine, QString());
    actual->Colour = QColor(0, 255, 0);
    actual->XDateTime = true;
    actual->PenWidth = 2;
    const TDateTime day = DateOf(DispatchTime);
    // A price that ends at midnight carries the next day's date but belongs to this day, hence the
    // limit is inclusive.
    const TDateTime midnight = day + 1;
    if (const TTimeseries* prices = Region.PriceSeries) {
        // Held while the values are read, so another thread that takes the same lock cannot change
        // the series meanwhile.
        std::lock_guard lock(*prices);
        for (const auto& value : prices->Values()) {
            const TDateTime t = value->TimeEnding();
            // With a dispatch time of 14:00, a price ending at 14:30 goes to the forecast and one
            // ending at 14:00 to the actual line. The 0.001 day, about 86 seconds, lets a price
            // whose time lies slightly past the dispatch time still count as actual.
            if (t > DispatchTime && t <= midnight)
                forecast->AddXY(t, value->Value());
            if (t <= DispatchTime + 0.001 && DateOf(t) == day)
                actual->AddXY(t, value->Value());
        }
    }
    // Both lines are added even when the region has no price series; the chart is then empty under
    // its title.
    Chart->AddSeries(forecast);
    Chart->AddSeries(actual);

    using GlobalFunctions::FormatPrice;
    QStringList lines{Region.Name() + QStringLiteral(" Price"),
                      QStringLiteral("Estimated Forecast for ") + TradingPeriod + u' ' + FormatPrice(Region.ForecastPrice, true),
                      QStringLiteral("Estimated Flat ") + FormatPrice(Region.FlatPrice, true) + QStringLiteral(" ~ Peak ")
                          + FormatPrice(Region.PeakPrice, true) + QStringLiteral(" ~ Off-Peak ")
                          + FormatPrice(Region.OffPeakPrice, true)};
    if (!Region.Temperature.isEmpty())
        lines << Region.Temperature + QStringLiteral(" in ") + Region.TempLocation + QStringLiteral(" at ")
                     + Region.TempTime + QStringLiteral(" EST");
    if (!Region.Forecast.isEmpty())
        lines << QStringLiteral("Forecast max: ") + Region.ForecastMax + u' ' + Region.Forecast;
    Chart->SetTitleLines(lines);
    Chart->RebuildNow();
}

TQuickChartPresenter MakeQuickChartPresenter(std::function<const TRegionData*(const QString& RegionCode)> RegionOf)
{
    // The window goes with the last copy of the presenter (the main window's services).
    auto window = std::make_shared<std::unique_ptr<TQuickChartForm>>();
    return [window, RegionOf = std::move(RegionOf)](const QString& code, TDateTime dispatchTime,
                                                    const QString& tradingPeriod, QPoint at) {
        const TRegionData* region = code.isEmpty() || !RegionOf ? nullptr : RegionOf(code);
        if (!region) {
            // Hiding does not create the window; before the first region there is nothing to hide.
            if (*window)
                (*window)->hide();
            return;
        }
        if (!*window)
            *window = std::make_unique<TQuickChartForm>();
        TQuickChartForm* form = window->get();
        // The chart is filled and the window placed before it is shown, so the previous region's
        // prices do not flash up at the old place.
        form->Display(*region, dispatchTime, tradingPeriod);
        form->move(at);
        form->show();
    };
}

} // namespace qv
