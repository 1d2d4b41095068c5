/*
 * Turns live market figures into what the live windows draw: whether a price is highlighted, an
 * arrow's shade, direction, outline and position, and the text cells of the pre-dispatch and
 * average tables. For an arrow, FlowDirection picks the direction that the polygon, location and
 * animation-step functions take as input. PreDispatchTable builds its rows on the times from
 * PreDispatchTimes. Nothing is kept between calls; only SpotPriceTrigger reaches outside its
 * arguments, to the global container.
 */
#include "LiveRules.h"

#include "Container.h"
#include "Format.h"
#include "IQuorvaneNotify.h"
#include "TimeseriesData.CurrentPeriod.h"

#include <cmath>

namespace qv::LiveRules {

std::int32_t SpotPriceTrigger()
{
    const auto notify = TContainer::Global().TryResolve<IQuorvaneNotify>(QuorvaneNotifyServiceName);
    return notify ? notify->GetTriggerValue(TNotifyType::tntSpotPrice) : QuorvaneNotify::NoTriggerValue;
}

bool PriceHighlighted(double price, std::int32_t trigger)
{
    // A price equal to the trigger is not highlighted: with a trigger of 300, 300 gives false and
    // 300.01 gives true.
    if (std::isnan(price))
        return false;
    return price < 0 || (trigger != QuorvaneNotify::NoTriggerValue && price > trigger);
}

// The last character goes, whatever it is. The empty case needs its own length because chopped
// must not be asked for more characters than there are.
QString ShortRegionCode(const QString& code) { return code.chopped(code.isEmpty() ? 0 : 1); }

bool IsWestwardLink(const QString& code)
{
    return code.compare(QLatin1String("V-S-MNSP1"), Qt::CaseInsensitive) == 0 ||
           code.compare(QLatin1String("V-SA"), Qt::CaseInsensitive) == 0;
}

int FlowShade(double targetFlow, double importLimit, double exportLimit)
{
    // With limits of -100 and 100, half is 100. A flow of 0 has headroom 100 and gives 150 + 70 =
    // 220; a flow of 90 has headroom 10 and gives 15 + 70 = 85; a flow of 98 has headroom 2 and
    // gives 0. Testing half first also keeps equal limits from dividing by zero.
    const double half = (exportLimit - importLimit) / 2;
    const double toImport = targetFlow - importLimit;
    const double toExport = exportLimit - targetFlow;
    const double headroom = toImport <= toExport ? toImport : toExport;
    if (half > 0 && headroom > 3)
        return static_cast<int>(std::trunc(headroom * 150 / half)) + 70;
    return 0;
}

TArrowDirection FlowDirection(const QString& code, double targetFlow, bool vertical)
{
    const bool westward = IsWestwardLink(code);
    // A flow of exactly 0 is not reversed for either kind of link. V-SA at 50 drawn horizontally
    // points left, while a link outside the pair at -50 drawn vertically points down.
    const bool reversed = westward ? targetFlow > 0 : targetFlow < 0;
    if (vertical)
        return reversed ? TArrowDirection::adDown : TArrowDirection::adUp;
    return reversed ? TArrowDirection::adLeft : TArrowDirection::adRight;
}

QPolygon ArrowPolygon(TArrowDirection direction, QPoint at, int s)
{
    // The point is the top left corner of the box round the triangle, which is s wide and 2s high
    // for left and right, and 2s wide and s high for up and down.
    const int x = at.x(), y = at.y();
    switch (direction) {
    case TArrowDirection::adLeft:
        return QPolygon({QPoint(x + s, y), QPoint(x, y + s), QPoint(x + s, y + 2 * s)});
    case TArrowDirection::adRight:
        return QPolygon({QPoint(x, y), QPoint(x + s, y + s), QPoint(x, y + 2 * s)});
    case TArrowDirection::adUp:
        return QPolygon({QPoint(x, y + s), QPoint(x + s, y), QPoint(x + 2 * s, y + s)});
    case TArrowDirection::adDown:
        break;
    }
    return QPolygon({QPoint(x, y), QPoint(x + s, y + s), QPoint(x + 2 * s, y)});
}

QPoint ArrowLocation(TArrowDirection direction, bool animated, int offset)
{
    // Left and up subtract the offset and the other two add it, so a growing offset moves the
    // arrow the way it points: left goes from x 100 at offset 0 to x 1 at offset 99.
    switch (direction) {
    case TArrowDirection::adLeft:
        return animated ? QPoint(100 - offset, 27) : QPoint(9, 27);
    case TArrowDirection::adRight:
        return animated ? QPoint(offset + 10, 27) : QPoint(100, 27);
    case TArrowDirection::adUp:
        return animated ? QPoint(45, 64 - offset) : QPoint(45, 15);
    case TArrowDirection::adDown:
        break;
    }
    return animated ? QPoint(45, offset + 20) : QPoint(45, 69);
}

int NextArrowOffset(TArrowDirection direction, int offset, double flow)
{
    // A flow of 120 steps 1 + 2 = 3 pixels, so a horizontal arrow at offset 98 goes to 101 and
    // wraps to 1.
    const int step = std::min(static_cast<int>(std::lround(flow / 100)) + 2, 5);
    const bool horizontal = direction == TArrowDirection::adLeft || direction == TArrowDirection::adRight;
    return (offset + step) % (horizontal ? 100 : 45);
}

std::vector<TDateTime> PreDispatchTimes(TDateTime dispatchTime)
{
    // Whole minutes, so that the rows land on the interval endings exactly.
    const double minutes = std::floor(dispatchTime * MinsPerDay + 1e-6);
    std::vector<TDateTime> times;
    for (int k = 1; k <= 10; ++k)
        times.push_back((minutes + 5.0 * k) / MinsPerDay);
    return times;
}

TPreDispatchTable PreDispatchTable(const TCurrentPeriod& current)
{
    TPreDispatchTable table;
    for (const auto& region : current.Regions())
        table.Regions << ShortRegionCode(region->Code());
    for (TDateTime t : PreDispatchTimes(current.DispatchTime)) {
        QStringList row{FormatDateTime(u"hh:mm", t)};
        // The regions are walked in the same order as for the captions, so cell k + 1 of a row
        // belongs to caption k. A missing series and a missing value both come out as NaN and
        // leave an empty cell, which keeps the columns aligned.
        for (const auto& region : current.Regions()) {
            const double value = region->PriceSeries ? region->PriceSeries->Values().Value(t) : NaN;
            row << (std::isnan(value) ? QString() : FormatFloat(u"#,##0.00", value));
        }
        table.Rows.push_back(row);
    }
    return table;
}

QStringList AverageCells(const TPeriodAverages& a)
{
    QStringList cells;
    for (double v : {a.FlatPriceAverage, a.PeakPriceAverage, a.OffPeakPriceAverage, a.CapPriceAverage,
                     a.CapPriceAverageEntirePeriod})
        cells << FormatFloat(u"#,##0.00", v);
    return cells;
}

QString AverageStatus(const TPeriodAverages& a)
{
    // StatusOK compares with this exact text, so the two must change together.
    return a.MissingPeriodCount == 0 ? QStringLiteral("OK")
                                     : QString::number(a.MissingPeriodCount) + QStringLiteral(" missing values");
}

} // namespace qv::LiveRules
