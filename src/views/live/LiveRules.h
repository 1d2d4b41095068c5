#pragma once
// The rules the live windows share, written once: the highlight of a region's dispatch
// price, the interconnector arrows (shade, direction, geometry and animation step), the
// pre-dispatch rows of the coming hour and the period-average cells. Plain functions
// over the snapshot; the overview, the report windows and the map draw with them.

#include "DateTimeCore.h"

#include <QColor>
#include <QPoint>
#include <QPolygon>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace qv {

class TCurrentPeriod;
struct TPeriodAverages;

namespace LiveRules {

// ---- Prices ----
// The spot-price alert threshold of the alert service; QuorvaneNotify::NoTriggerValue
// when there is no service or no threshold.
std::int32_t SpotPriceTrigger();
// Above the threshold (none: never) or below zero.
bool PriceHighlighted(double price, std::int32_t trigger);
// "QLD1" gives "QLD".
QString ShortRegionCode(const QString& code);

// ---- Interconnector arrows ----
enum class TArrowDirection : std::uint8_t { adLeft, adRight, adUp, adDown };
// "V-S-MNSP1" and "V-SA", ignoring case: their flows are named from the west.
bool IsWestwardLink(const QString& code);
// The green and blue of the arrow colour RGB(220, g, g): 0 (pure red) within 3 MW of
// a limit, rising to 220 half-way between the limits.
int FlowShade(double targetFlow, double importLimit, double exportLimit);
inline QColor ArrowColour(int shade) { return QColor(220, shade, shade); }
// Up (vertical) or right (horizontal) for positive flows, reversed for westward links.
TArrowDirection FlowDirection(const QString& code, double targetFlow, bool vertical);
// A filled triangle of size s pointing in the direction, from its location (x, y).
QPolygon ArrowPolygon(TArrowDirection direction, QPoint at, int size);
// Where the big arrow of a picture stands: still, or moved by the animation offset.
QPoint ArrowLocation(TArrowDirection direction, bool animated, int offset);
// The offset after one animation tick: 2 to 5 pixels further, faster for larger flows,
// wrapping after 100 (horizontal) or 45 (vertical) pixels.
int NextArrowOffset(TArrowDirection direction, int offset, double flow);
// No arrow at or below this flow (MW); its text is still written.
inline constexpr double ArrowlessFlow = 0.2;

// ---- Pre-dispatch rows ----
// The ten interval endings 5 to 50 minutes after the dispatch time (its seconds cut
// off). Stepping from the dispatch date-time itself keeps the rows on the right day
// when the dispatch interval ends at midnight or is still yesterday's just after it.
std::vector<TDateTime> PreDispatchTimes(TDateTime dispatchTime);
struct TPreDispatchTable
{
    QStringList Regions;           // the column captions after "Time", in snapshot order
    std::vector<QStringList> Rows; // "hh:mm", then one price per region ("" for none)
};
TPreDispatchTable PreDispatchTable(const TCurrentPeriod& current);

// ---- Period averages ----
// Flat, peak, off-peak, cap estimate and cap over the whole period as "#,##0.00".
QStringList AverageCells(const TPeriodAverages& averages);
// "OK", or the count of missing periods and " missing values".
QString AverageStatus(const TPeriodAverages& averages);
inline bool StatusOK(const QString& status) { return status == QLatin1String("OK"); }

} // namespace LiveRules
} // namespace qv
