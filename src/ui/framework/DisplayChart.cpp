/*
 * Draws a list of data series on a Qt chart view, with zooming by mouse and a legend that switches
 * series on and off. Refresh() collects changes into one later RebuildNow(), which drops the Qt
 * series and axes, works out the axis ranges, adds thinned Qt series and lays the chart out. Bars,
 * Gantt rows, vertical point titles and turned axis titles are painted by two graphics items of
 * the chart. Conversions between value and pixel go through Range() and DrawnRange(), so zoom and
 * axis states act on painted items and mouse alike.
 */
#include "DisplayChart.h"

#include "Format.h"
#include "QuorvaneThemes.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr double ChartNaN = std::numeric_limits<double>::quiet_NaN();

// Anything but Right counts as the left axis here, so callers deal with Bottom before they ask.
bool OnAxis(const TChartSeries& s, TChartAxisId id)
{
    return id == TChartAxisId::Right ? s.RightAxis : !s.RightAxis;
}

// A step of 1, 2 or 5 times a power of ten near Span / Count.
double NiceStep(double Span, int Count)
{
    // Written as a negation so that a NaN span also ends here; log10 below needs a positive
    // number.
    if (!(Span > 0) || Count < 1)
        return 1;
    const double raw = Span / Count;
    // The power of ten at or below the raw step. A span of 100 for 8 ticks gives 12.5, so the
    // power is 10 and the first multiple that reaches 12.5 is 20.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power)
            return m * power;
    // Reached only when rounding in log10 leaves the raw step a little above ten times the power.
    return 10 * power;
}

// Steps of a date-time axis, in days.
constexpr double DateSteps[] = {1.0 / 288, 1.0 / 144, 1.0 / 96, 1.0 / 48, 1.0 / 24, 2.0 / 24, 3.0 / 24, 6.0 / 24,
                                12.0 / 24, 1, 2, 7, 14, 28, 91, 182, 364};

} // namespace

// Bars and Gantt rows, painted over the plot on the chart's own axes.
class TChartItems : public QGraphicsItem
{
public:
    explicit TChartItems(TDisplayChart& Chart, QGraphicsItem* parent) : QGraphicsItem(parent), FChart(Chart)
    {
        setZValue(3);
    }
    // The plot's rectangle as of the last move: the scene's index must be told before
    // the bounds change, never find them changed under it.
    QRectF boundingRect() const override { return FBounds; }
    // Called after each layout and whenever the plot area changes. It repaints even with the same
    // rectangle, because the series or ranges may have changed.
    void Moved()
    {
        const QRectF plot = FChart.PlotArea();
        if (plot != FBounds) {
            prepareGeometryChange();
            FBounds = plot;
        }
        update();
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    void PaintTitleMarks(QPainter& Painter, const TChartSeries& Series, const TDisplayChart::TPixelMap& XPixel,
                         const TDisplayChart::TPixelMap& YPixel);
    TDisplayChart& FChart;
    QRectF FBounds;
};

void TChartItems::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF plot = FChart.PlotArea();
    painter->save();
    // Bars and rows may reach past the visible range, above all when zoomed; the clip cuts them at
    // the plot's edge.
    painter->setClipRect(plot);
    // Stacked bars of different stack groups stand side by side in their slot, in the
    // order the groups first appear; bars of one group pile up on each other,
    // positives upwards and negatives downwards, by slot.
    QList<int> groups;
    for (const TChartSeriesPtr& s : FChart.Series())
        if (s->Active && s->IsBar() && s->Stacked && !groups.contains(s->StackGroup))
            groups << s->StackGroup;
    // The piles outlive the loop over the series, since each stacked series goes on where the ones
    // before it in the list ended.
    QHash<qint64, double> up, down;
    // Made once per paint: building a map may scan the values of all series for the automatic
    // range, which would be costly for each point.
    const TDisplayChart::TPixelMap xPixel = FChart.PixelMap(TChartAxisId::Bottom);
    const TDisplayChart::TPixelMap leftPixel = FChart.PixelMap(TChartAxisId::Left);
    const TDisplayChart::TPixelMap rightPixel = FChart.PixelMap(TChartAxisId::Right);
    for (const TChartSeriesPtr& s : FChart.Series()) {
        if (!s->Active || s->Count() == 0)
            continue;
        const TDisplayChart::TPixelMap& yPixel = s->RightAxis ? rightPixel : leftPixel;
        // Only the titles are painted here; the points themselves are a Qt scatter series made by
        // AddDrawnSeries().
        if (s->Kind() == TChartSeriesKind::Point && s->MarksVisible && s->MarksTitleVertical) {
            PaintTitleMarks(*painter, *s, xPixel, yPixel);
            continue;
        }
        if (s->Kind() == TChartSeriesKind::Gantt) {
            // A row is a bar of the series' colour outlined with its pen, 0.6 of the
            // distance between rows high.
            const double h = std::max(6.0, std::abs(yPixel(0.3) - yPixel(0)) * 2);
            QPen pen(s->Colour, std::max(1, s->PenWidth));
            pen.setJoinStyle(Qt::MiterJoin);
            painter->setPen(pen);
            painter->setBrush(s->Colour);
            for (int i = 0; i < s->Count(); ++i) {
                if (std::isnan(s->YValue(i)))
                    continue;
                const double x1 = xPixel(s->XValue(i));
                const double x2 = xPixel(s->EndValue(i));
                const double y = yPixel(s->YValue(i));
                // Sorting the two ends keeps the rectangle upright when a row's end lies before
                // its start or the axis maps them the other way round.
                painter->drawRect(QRectF(QPointF(std::min(x1, x2), y - h / 2), QPointF(std::max(x1, x2), y + h / 2)));
            }
            continue;
        }
        if (!s->IsBar())
            continue;
        // The slot: the closest spacing of the series' x values.
        double slot = 0;
        // Equal or falling x values are passed over. For x values of 1, 2 and 4 the slot is 1.
        for (int i = 1; i < s->Count(); ++i) {
            const double d = s->XValue(i) - s->XValue(i - 1);
            if (d > 0 && (slot == 0 || d < slot))
                slot = d;
        }
        // A single bar has no spacing to go by, so it gets a twentieth of the visible bottom
        // range; the lower limit keeps the division by slot below from dividing by zero.
        if (slot == 0)
            slot = std::max(1e-9, (FChart.AxisMaximum(TChartAxisId::Bottom) - FChart.AxisMinimum(TChartAxisId::Bottom)) / 20);
        double width = slot * s->BarWidthPercent / 100.0;
        double shift = 0;
        // The groups share the width one bar would have. With a slot of 1, 80 percent and two
        // groups, the whole is 0.8, each bar is 0.4 wide and the centres lie at -0.2 and +0.2 from
        // x.
        if (s->Stacked && groups.size() > 1) {
            const double whole = width;
            width = whole / static_cast<double>(groups.size());
            shift = -whole / 2 + (groups.indexOf(s->StackGroup) + 0.5) * width;
        }
        painter->setPen(QPen(s->OutlineColour.isValid() ? s->OutlineColour : s->Colour, 1));
        painter->setBrush(s->Colour);
        for (int i = 0; i < s->Count(); ++i) {
            const double y = s->YValue(i);
            if (std::isnan(y))
                continue;
            const double x = s->XValue(i);
            double base = 0;
            if (s->Stacked) {
                // The slot number sits above the low eight bits, which take the stack group, so
                // groups 0 to 255 of one slot get keys of their own. Slot 10 and group 2 give 2560
                // ^ 2 = 2562.
                const qint64 key = (static_cast<qint64>(std::llround(x / slot)) << 8) ^ s->StackGroup;
                // A new key starts at 0. With values 3 and then 2 in one slot and group, the first
                // bar runs from 0 to 3 and the second from 3 to 5.
                double& pile = y >= 0 ? up[key] : down[key];
                base = pile;
                pile += y;
            }
            const double px1 = xPixel(x + shift - width / 2);
            const double px2 = xPixel(x + shift + width / 2);
            // On a logarithmic axis a base of 0 maps one plot height below the plot, so the clip
            // makes the bar stand on the lower edge.
            const double py1 = yPixel(base);
            const double py2 = yPixel(base + y);
            // A bar is at least one pixel wide, so it stays visible when many share the plot.
            painter->drawRect(QRectF(QPointF(px1, std::min(py1, py2)), QPointF(std::max(px2, px1 + 1), std::max(py1, py2))));
        }
    }
    painter->restore();
}

// The series' title above each point with a value, turned to read upwards.
void TChartItems::PaintTitleMarks(QPainter& Painter, const TChartSeries& Series, const TDisplayChart::TPixelMap& XPixel,
                                  const TDisplayChart::TPixelMap& YPixel)
{
    const QFontMetricsF metrics(Painter.font());
    const double gap = Series.PointerSize + 4;
    // After the turn the text's baseline runs upwards, and this offset to the right centres the
    // letters on the point. With an ascent of 12 and a descent of 4 the baseline is 4 to the right
    // and the text spans 8 to either side.
    const double across = (metrics.ascent() - metrics.descent()) / 2;
    // The text colour of the theme, as the legend's labels have it.
    Painter.setPen(FChart.chart()->legend()->labelColor());
    for (int i = 0; i < Series.Count(); ++i) {
        const double y = Series.YValue(i);
        if (std::isnan(y) || Series.IsNull(i))
            continue;
        // Saved per point, because translate and rotate add to the transform already set.
        Painter.save();
        Painter.translate(XPixel(Series.XValue(i)), YPixel(y) - gap);
        Painter.rotate(-90);
        Painter.drawText(QPointF(0, across), Series.Title());
        Painter.restore();
    }
}

// Axis titles turned otherwise than Qt Charts turns them: Qt's title keeps its place
// in the layout, unseen, and its text is painted about the same centre at the angle
// asked for.
class TAxisTitles : public QGraphicsItem
{
public:
    TAxisTitles(TDisplayChart& Chart, QGraphicsItem* parent) : QGraphicsItem(parent), FChart(Chart) { setZValue(4); }
    QRectF boundingRect() const override { return FBounds; }
    // After a layout: the titles of the new axes, and which of them to paint.
    void Find(QAbstractAxis* Left, QAbstractAxis* Right)
    {
        // Entries from the last rebuild belong to axes that are gone, so the list is built anew.
        FTurned.clear();
        const QRectF plot = FChart.PlotArea();
        for (const auto& [axis, id] : {std::pair{Left, TChartAxisId::Left}, std::pair{Right, TChartAxisId::Right}}) {
            const QString title = axis->titleText();
            if (title.isEmpty() || !axis->isVisible())
                continue;
            QGraphicsTextItem* item = TitleItem(FChart.chart(), title, id == TChartAxisId::Left, plot);
            if (!item)
                continue;
            // TitleAngle counts against the clock and Qt's rotation with it: 90 becomes 270, and
            // 270 becomes 90. The outer fmod turns the 360 that an angle of 0 yields back into 0.
            const double rotation = std::fmod(360.0 - FChart.Axis(id).TitleAngle % 360, 360.0);
            // Qt already has this title at the angle asked for, so it stays Qt's to draw.
            if (std::abs(item->rotation() - rotation) < 0.5)
                continue;
            // Made transparent and not removed, as the layout goes on reserving its room and
            // paint() reads its text, font, colour and place.
            item->setOpacity(0);
            FTurned.push_back({item, rotation});
        }
        // The whole chart, since the titles lie outside the plot.
        const QRectF bounds = FChart.chart()->rect();
        if (bounds != FBounds) {
            prepareGeometryChange();
            FBounds = bounds;
        }
        update();
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        for (const TTurned& t : FTurned) {
            // The title went away with its axis and Find() has not run since.
            if (!t.Item)
                continue;
            const QPointF centre = mapFromItem(t.Item, t.Item->boundingRect().center());
            const QString text = t.Item->toPlainText();
            painter->save();
            painter->setFont(t.Item->font());
            painter->setPen(t.Item->defaultTextColor());
            // With the origin at the title's centre, the rotation turns the text about its own
            // middle and the rectangle below can be laid around 0, 0.
            painter->translate(centre);
            painter->rotate(t.Rotation);
            const QSizeF size = QFontMetricsF(t.Item->font()).size(0, text);
            painter->drawText(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), Qt::AlignCenter, text);
            painter->restore();
        }
    }

private:
    struct TTurned
    {
        // Becomes null by itself when Qt deletes the title with its axis, so a paint between two
        // rebuilds never follows a dead pointer.
        QPointer<QGraphicsTextItem> Item;
        double Rotation;
    };
    // The axis title is the text item of the title's text (or its shortened form)
    // beside the plot on the axis' side; the last one in the item tree, since the
    // replaced axes' items stay there until the event loop deletes them.
    static QGraphicsTextItem* TitleItem(QGraphicsItem* Root, const QString& Title, bool LeftSide, const QRectF& Plot)
    {
        QGraphicsTextItem* found = nullptr;
        for (QGraphicsItem* child : Root->childItems()) {
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(child)) {
                const QString shown = text->toPlainText();
                // A title cut for lack of room still matches: "Tempe..." loses its three dots and
                // is compared with the start of "Temperature".
                const bool same = shown == Title || (shown.endsWith(QStringLiteral("...")) && Title.startsWith(shown.chopped(3)));
                // The side decides which title is meant when both axes carry the same text.
                const double x = text->mapToScene(text->boundingRect().center()).x();
                if (same && !shown.isEmpty() && (LeftSide ? x < Plot.left() : x > Plot.right()))
                    found = text;
            }
            if (QGraphicsTextItem* inner = TitleItem(child, Title, LeftSide, Plot))
                found = inner;
        }
        return found;
    }
    TDisplayChart& FChart;
    QRectF FBounds;
    std::vector<TTurned> FTurned;
};

// Made with its chart: a chart view made without one makes a default chart that a
// later setChart releases without freeing.
TDisplayChart::TDisplayChart(QWidget* parent) : QChartView(new QChart, parent), FChart(chart())
{
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing, false);
    // Without tracking, move events come only with a button down, and MouseMovedAt would be silent
    // while the mouse just hovers.
    viewport()->setMouseTracking(true);
    FChart->legend()->setAlignment(Qt::AlignBottom);
    FChart->legend()->setShowToolTips(true);
    FChart->setMargins(QMargins(2, 2, 2, 2));
    FChart->setBackgroundRoundness(0);
    FChart->setDropShadowEnabled(false);
    // Both items are children of the chart, which owns and deletes them; the chart view only keeps
    // the pointers.
    FItems = new TChartItems(*this, FChart);
    FTitles = new TAxisTitles(*this, FChart);
    FAxes[static_cast<int>(TChartAxisId::Bottom)].GridVisible = false;
    FAxes[static_cast<int>(TChartAxisId::Left)].TitleAngle = 90;
    FAxes[static_cast<int>(TChartAxisId::Right)].TitleAngle = 270;
    // A child of the viewport, so that the positions of mouse events can be used for it as they
    // are.
    FBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    // The plot can also move without a rebuild, for instance when the window is resized, and the
    // painted items have to follow at once.
    connect(FChart, &QChart::plotAreaChanged, this, [this] {
        FItems->Moved();
        FTitles->update();
    });
}

TDisplayChart::~TDisplayChart() = default;

// Compares addresses, not contents; -1 means the series is not in this chart.
int TDisplayChart::IndexOf(const TChartSeries& Series) const
{
    for (int i = 0; i < SeriesCount(); ++i)
        if (FSeries[static_cast<std::size_t>(i)].get() == &Series)
            return i;
    return -1;
}

void TDisplayChart::AddSeries(TChartSeriesPtr Series)
{
    FSeries.push_back(std::move(Series));
    // The rebuild is only queued, so adding many series in a row costs one rebuild.
    Refresh();
}

void TDisplayChart::RemoveAllSeries()
{
    while (!FSeries.empty())
        FSeries.pop_back();
    Refresh();
}

// Index has to be from 0 to SeriesCount() - 1. The series after it move down by one, and the
// queued rebuild renumbers what is drawn.
void TDisplayChart::RemoveSeries(int Index)
{
    FSeries.erase(FSeries.begin() + Index);
    Refresh();
}

void TDisplayChart::SetTitleLines(const QStringList& Lines)
{
    FTitleLines = Lines;
    ApplyTitle();
}

// The chart takes its title as rich text, so line breaks are markup and the lines themselves are
// escaped: "a < b" is sent as "a &lt; b" and shown as typed.
void TDisplayChart::ApplyTitle()
{
    QStringList escaped;
    for (const QString& line : FTitleLines)
        escaped << line.toHtmlEscaped();
    FChart->setTitle(escaped.join(QStringLiteral("<br>")));
}

void TDisplayChart::SetLegendVisible(bool Value)
{
    // Kept as well as applied, because RebuildNow() sets the legend's visibility again from this
    // field.
    FLegendVisible = Value;
    FChart->legend()->setVisible(Value);
}

// The reference may be written to, but this method starts no rebuild. Pixel maps made afterwards
// use the new state at once, while the Qt axes take it at the next rebuild.
TChartAxisState& TDisplayChart::Axis(TChartAxisId Id)
{
    return FAxes[static_cast<int>(Id)];
}

const TChartAxisState& TDisplayChart::Axis(TChartAxisId Id) const
{
    return FAxes[static_cast<int>(Id)];
}

bool TDisplayChart::AxisInUse(TChartAxisId Id) const
{
    // The bottom axis counts as used even when all series are switched off; a vertical axis needs
    // an active series of its own.
    if (Id == TChartAxisId::Bottom)
        return !FSeries.empty();
    return std::any_of(FSeries.begin(), FSeries.end(), [Id](const TChartSeriesPtr& s) { return s->Active && OnAxis(*s, Id); });
}

bool TDisplayChart::BottomIsDateTime() const
{
    // The first series speaks for the whole chart, switched on or not.
    return !FSeries.empty() && FSeries.front()->XDateTime;
}

TDisplayChart::TRange TDisplayChart::AutoRange(TChartAxisId Id) const
{
    bool any = false;
    TRange r;
    auto take = [&](double lo, double hi) {
        // A logarithmic axis cannot show 0 or less. A range wholly below that is dropped, and a
        // lower end that is not positive gives way to the upper one: -5 to 100 counts as 100 to
        // 100.
        if (Axis(Id).Logarithmic && Id != TChartAxisId::Bottom) {
            if (hi <= 0)
                return;
            lo = lo > 0 ? lo : hi;
        }
        r.Min = any ? std::min(r.Min, lo) : lo;
        r.Max = any ? std::max(r.Max, hi) : hi;
        any = true;
    };
    if (Id == TChartAxisId::Bottom) {
        for (const TChartSeriesPtr& s : FSeries) {
            double lo = 0, hi = 0;
            if (s->Active && s->XRange(lo, hi)) {
                if (s->IsBar() && s->Count() > 1) {
                    // Room for the outer bars' halves.
                    const double half = (hi - lo) / (s->Count() - 1) / 2;
                    // Five bars from x 1 to 5 lie 1 apart, so the range grows by 0.5 on each side
                    // to 0.5 to 5.5.
                    lo -= half;
                    hi += half;
                }
                take(lo, hi);
            }
        }
    } else {
        // Shared by all series of the axis, as a pile's height is the sum over the series of a
        // group at one x.
        QHash<qint64, std::pair<double, double>> piles;
        for (const TChartSeriesPtr& s : FSeries) {
            if (!s->Active || !OnAxis(*s, Id))
                continue;
            double lo = 0, hi = 0;
            if (!s->YRange(lo, hi))
                continue;
            if (s->Kind() == TChartSeriesKind::Gantt) {
                // Rows are centred on whole numbers, so half a row on either side keeps the first
                // and last from being cut.
                lo -= 0.5;
                hi += 0.5;
            } else if (s->IsBar()) {
                // Bars start at 0, which must therefore be in the range even if all values are far
                // from it.
                lo = std::min(lo, 0.0);
                hi = std::max(hi, 0.0);
                if (s->Stacked)
                    for (int i = 0; i < s->Count(); ++i) {
                        const double y = s->YValue(i);
                        if (std::isnan(y))
                            continue;
                        // The first number adds up the positives and the second the negatives. Two
                        // series with 3 and 4 at the same x and in the same group lift the upper
                        // end to 7, though neither value is above 4.
                        auto& pile = piles[(static_cast<qint64>(std::llround(s->XValue(i) * 86400)) << 8) ^ s->StackGroup];
                        (y >= 0 ? pile.first : pile.second) += y;
                        hi = std::max(hi, pile.first);
                        lo = std::min(lo, pile.second);
                    }
            }
            take(lo, hi);
        }
    }
    // Without any value the axis still needs a range that is not empty.
    if (!any)
        return {0, 1};
    // Values that are all the same are padded so the span is not 0. A constant 100 becomes 90 to
    // 110, or 50 to 110 on a logarithmic axis, where subtracting could lead to 0 or below.
    if (r.Max - r.Min < 1e-12) {
        const double pad = std::max(1.0, std::abs(r.Min) * 0.1);
        r.Min = Axis(Id).Logarithmic && Id != TChartAxisId::Bottom ? r.Min / 2 : r.Min - pad;
        r.Max += pad;
    }
    return r;
}

TDisplayChart::TRange TDisplayChart::Range(TChartAxisId Id) const
{
    // A zoom overrides the axis state, fixed limits included. The rectangle's left and right hold
    // the bottom axis; its top holds the lower and its bottom the upper value of the left axis.
    if (FZoom) {
        if (Id == TChartAxisId::Bottom)
            return {FZoom->left(), FZoom->right()};
        if (Id == TChartAxisId::Left)
            return {FZoom->top(), FZoom->bottom()};
        if (FZoomRight)
            return {FZoomRight->first, FZoomRight->second};
    }
    const TChartAxisState& a = Axis(Id);
    // The series are scanned only if at least one end is automatic; fixed ends then replace the
    // found ones. Values of 0 to 80 with a fixed maximum of 50 give 0 to 50.
    TRange r = (a.AutomaticMinimum || a.AutomaticMaximum) ? AutoRange(Id) : TRange{a.Minimum, a.Maximum};
    if (!a.AutomaticMinimum)
        r.Min = a.Minimum;
    if (!a.AutomaticMaximum)
        r.Max = a.Maximum;
    // Equal or reversed limits would make the pixel maps divide by 0 or run backwards, so the
    // upper end is moved to one above the lower.
    if (!(r.Max > r.Min))
        r.Max = r.Min + 1;
    // The lower end must be positive for log10: a maximum of 5 gives 0.5 and a maximum of 1000
    // gives 1.
    if (a.Logarithmic && Id != TChartAxisId::Bottom && r.Min <= 0)
        r.Min = std::min(1.0, r.Max / 10);
    return r;
}

// Stretches the range upwards so that its maximum lies MaximumOffset pixels below the plot's top.
// With a height of 200, an offset of 20 and a range of 0 to 90 the stretch is 200/180, the drawn
// maximum is 100 and 90 lands 180 pixels up. The bottom axis, and a plot no higher than the
// offset, keep the plain range.
TDisplayChart::TRange TDisplayChart::DrawnRange(TChartAxisId Id) const
{
    TRange r = Range(Id);
    const double offset = Axis(Id).MaximumOffset;
    const double height = PlotArea().height();
    if (Id == TChartAxisId::Bottom || offset <= 0 || height <= offset)
        return r;
    const double stretch = height / (height - offset);
    // The stretch is applied to the exponents, since these are what a logarithmic axis spreads
    // evenly over the pixels.
    if (Axis(Id).Logarithmic)
        r.Max = std::pow(10.0, std::log10(r.Min) + (std::log10(r.Max) - std::log10(r.Min)) * stretch);
    else
        r.Max = r.Min + (r.Max - r.Min) * stretch;
    return r;
}

double TDisplayChart::AxisMinimum(TChartAxisId Id) const
{
    // Without the offset's stretch, so callers get the limits of the data or the axis state and
    // not the extra room above.
    return Range(Id).Min;
}

double TDisplayChart::AxisMaximum(TChartAxisId Id) const
{
    return Range(Id).Max;
}

QRectF TDisplayChart::PlotArea() const
{
    return FChart->plotArea();
}

// The reverse of TPixelMap. Pixels count downwards, so vertical axes are measured from the plot's
// bottom; a plot without size yields the axis minimum.
double TDisplayChart::ValueAt(TChartAxisId Id, double Pixel) const
{
    const QRectF plot = PlotArea();
    const TRange r = DrawnRange(Id);
    const bool log = Axis(Id).Logarithmic && Id != TChartAxisId::Bottom;
    double f = 0;
    if (Id == TChartAxisId::Bottom)
        f = plot.width() > 0 ? (Pixel - plot.left()) / plot.width() : 0;
    else
        f = plot.height() > 0 ? (plot.bottom() - Pixel) / plot.height() : 0;
    if (log)
        return std::pow(10.0, std::log10(r.Min) + f * (std::log10(r.Max) - std::log10(r.Min)));
    return r.Min + f * (r.Max - r.Min);
}

// A snapshot of plot and range: it is outdated once the layout, the zoom, the axis state or the
// data change, so make it for one pass and drop it.
TDisplayChart::TPixelMap TDisplayChart::PixelMap(TChartAxisId Id) const
{
    return {PlotArea(), DrawnRange(Id), Id == TChartAxisId::Bottom, Axis(Id).Logarithmic && Id != TChartAxisId::Bottom};
}

double TDisplayChart::TPixelMap::operator()(double Value) const
{
    // The share of the axis, 0 at the minimum and 1 at the maximum, not limited to that, so values
    // out of range land outside the plot. On a logarithmic axis from 1 to 1000 the value 10 gives
    // 1/3; values without a logarithm are put one plot height below.
    double f = 0;
    if (Log)
        f = Value > 0 ? (std::log10(Value) - std::log10(Drawn.Min)) / (std::log10(Drawn.Max) - std::log10(Drawn.Min))
                      : -1;
    else
        f = (Value - Drawn.Min) / (Drawn.Max - Drawn.Min);
    return Bottom ? Plot.left() + f * Plot.width() : Plot.bottom() - f * Plot.height();
}

double TDisplayChart::PixelOf(TChartAxisId Id, double Value) const
{
    // Builds a new map for each call; a loop over points should hold one from PixelMap() instead.
    return PixelMap(Id)(Value);
}

bool TDisplayChart::WithinAxis(TChartAxisId Id, double Pixel) const
{
    const QRectF plot = PlotArea();
    return Id == TChartAxisId::Bottom ? Pixel >= plot.left() && Pixel <= plot.right()
                                      : Pixel >= plot.top() && Pixel <= plot.bottom();
}

void TDisplayChart::Refresh()
{
    // Further calls before the event loop runs are covered by the rebuild already queued.
    if (FRefreshPending)
        return;
    FRefreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct RebuildNow(), as zooming does, clears the flag in the meantime, and the queued
        // one then has nothing left to do.
        if (FRefreshPending)
            RebuildNow();
    });
}

QAbstractAxis* TDisplayChart::MakeValueAxis(TChartAxisId Id, TRange R)
{
    const TChartAxisState& a = Axis(Id);
    const bool right = Id == TChartAxisId::Right;
    // Qt Charts sets a right axis' labels against its tick marks, so 300 would read
    // "-300": a blank (the labels are rich text) keeps them apart.
    const QString gap = right ? QStringLiteral("&nbsp;") : QString();
    QAbstractAxis* axis = nullptr;
    if (a.Logarithmic) {
        auto* log = new QLogValueAxis;
        log->setRange(R.Min, R.Max);
        log->setLabelFormat(gap + QStringLiteral("%g"));
        axis = log;
    } else {
        auto* value = new QValueAxis;
        value->setRange(R.Min, R.Max);
        // About one tick per 40 pixels, 10 for a height of 400. The height is that of the last
        // layout, as the new axes have not been laid out yet.
        const int count = std::max(2, static_cast<int>(PlotArea().height() / 40));
        const double step = NiceStep(R.Max - R.Min, count);
        value->setTickType(QValueAxis::TicksDynamic);
        // Dynamic ticks count from the anchor, so it is put on a multiple of the step: a minimum
        // of 13 with a step of 5 anchors at 10, and the ticks read 15, 20 and so on.
        value->setTickAnchor(std::floor(R.Min / step) * step);
        value->setTickInterval(step);
        // Just enough decimals to tell the steps apart: 0.2 needs 1 and 0.05 needs 2, with 6 as
        // the limit.
        const int decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
        value->setLabelFormat(gap + QStringLiteral("%.") + QString::number(decimals) + u'f');
        axis = value;
    }
    QPen grid = axis->gridLinePen();
    grid.setStyle(Qt::DotLine);
    axis->setGridLinePen(grid);
    // One grid: the two axes' steps fall at different heights, so the right axis draws
    // its lines only when the left one is not drawn.
    axis->setGridLineVisible(a.GridVisible && !(right && AxisShown(TChartAxisId::Left)));
    return axis;
}

// Makes one of three axes: dates when the first series has them, the first series' labels at whole
// positions, or plain numbers. The first two use a category axis, since that one takes any text at
// any value.
QAbstractAxis* TDisplayChart::MakeBottomAxis(TRange R)
{
    const TChartAxisState& a = Axis(TChartAxisId::Bottom);
    const double span = R.Max - R.Min;
    // About one tick per 90 pixels, 10 for a width of 900. The lower limit of 200 pixels serves
    // the time before the first layout.
    const int maxTicks = std::max(2, static_cast<int>(std::max(PlotArea().width(), 200.0) / 90));
    const bool dateTime = BottomIsDateTime();
    const TChartSeries* labelled = !FSeries.empty() && FSeries.front()->LabelCount() > 0 ? FSeries.front().get() : nullptr;
    QAbstractAxis* axis = nullptr;
    if (dateTime || labelled) {
        auto* cat = new QCategoryAxis;
        cat->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        cat->setRange(R.Min, R.Max);
        cat->setStartValue(R.Min);
        QSet<QString> used;
        auto append = [&](QString text, double at) {
            // The axis draws its labels as rich text, so a line break is markup.
            if (a.MultiLineLabels)
                text = text.toHtmlEscaped().replace(u' ', QStringLiteral("<br>"));
            // Repeats arise when the format leaves out what differs, such as the date in a time of
            // day. Each repeat gets one more zero-width space, which is not seen.
            while (used.contains(text))
                text += QChar(0x200B); // the axis needs a distinct text per label
            used.insert(text);
            cat->append(text, at);
        };
        if (labelled && !dateTime) {
            // Labels belong to whole positions, so the step is a whole number of at least 1. A
            // span of 50 with 10 ticks labels every fifth position, starting at a multiple of 5.
            const double step = std::max(1.0, std::ceil(span / maxTicks));
            for (double i = std::ceil(R.Min / step) * step; i <= R.Max + 1e-9; i += step) {
                const int index = static_cast<int>(std::llround(i));
                // A category has to end above the axis' start value, so a label right at the
                // minimum is left out.
                if (i > R.Min && index >= 0 && index < labelled->LabelCount())
                    append(labelled->Label(index), i);
            }
        } else {
            // The longest step stands when none fits. Otherwise the first that fits is the finest:
            // 3 days with 8 ticks would need 12 ticks at 6 hours but 6 at 12 hours, so 12 hours is
            // taken.
            double step = DateSteps[std::size(DateSteps) - 1];
            for (double s : DateSteps)
                if (span / s <= maxTicks) {
                    step = s;
                    break;
                }
            QString format = a.DateTimeFormat;
            if (format.isEmpty())
                format = step >= 1 ? QStringLiteral("d/mm/yyyy")
                         : span <= 1 ? QStringLiteral("hh:nn")
                                     : QStringLiteral("dd/mm hh:nn");
            // Ticks on whole steps of the day, computed on seconds to stay exact.
            const double first = std::ceil(R.Min / step - 1e-9) * step;
            for (int k = 0;; ++k) {
                // Multiplied from the first tick and not added up, so rounding errors do not grow
                // along the axis.
                const double at = first + k * step;
                if (at > R.Max + 1e-9)
                    break;
                // As with the labels above, nothing can be put at the start value. The small
                // amount added to the time keeps a tick that rounding left just short of the full
                // minute from showing the minute before.
                if (at > R.Min)
                    append(FormatDateTime(format, at + 1e-7), at);
            }
        }
        axis = cat;
    } else {
        auto* value = new QValueAxis;
        value->setRange(R.Min, R.Max);
        const double step = NiceStep(span, maxTicks);
        value->setTickType(QValueAxis::TicksDynamic);
        value->setTickAnchor(std::floor(R.Min / step) * step);
        value->setTickInterval(step);
        const int decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
        value->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + u'f');
        axis = value;
    }
    axis->setGridLineVisible(a.GridVisible);
    return axis;
}

// Turns one series into Qt series: a single empty one as legend entry, or one per unbroken stretch
// of line, thinned to what the plot can show. XRange is the bottom range of this rebuild, and the
// axes must already belong to the chart.
void TDisplayChart::AddDrawnSeries(int Index, QAbstractAxis* Bottom, QAbstractAxis* Left, QAbstractAxis* Right,
                                   TRange XRange)
{
    const TChartSeries& s = SeriesAt(Index);
    QAbstractAxis* yAxis = s.RightAxis ? Right : Left;
    const bool logY = Axis(s.RightAxis ? TChartAxisId::Right : TChartAxisId::Left).Logarithmic;
    // A line series with its pen off and its pointers on is drawn as points too.
    const bool markers = s.Kind() == TChartSeriesKind::Point || (!s.PenVisible && s.PointerVisible);
    auto attach = [&](QXYSeries* drawn, bool first) {
        // The series must be in the chart before an axis can be attached to it; from here on the
        // chart owns it.
        FChart->addSeries(drawn);
        drawn->attachAxis(Bottom);
        drawn->attachAxis(yAxis);
        // Leads from a Qt series back to ours, for the legend's markers and DrawnSeriesOf().
        FDrawnIndex.insert(drawn, Index);
        FDrawn << drawn;
        // ConnectMarkers() reads this to show one legend entry for a series drawn in several
        // pieces.
        drawn->setProperty("qvFirstPiece", first);
        drawn->setName(s.Title());
    };
    auto makePiece = [&](bool first) -> QXYSeries* {
        QXYSeries* drawn = nullptr;
        if (markers || s.IsBar() || s.Kind() == TChartSeriesKind::Gantt) {
            auto* scatter = new QScatterSeries;
            const bool diamond = s.PointerStyle == TPointerStyle::Diamond;
            scatter->setMarkerShape(s.IsBar() || s.Kind() == TChartSeriesKind::Gantt || !diamond
                                        ? QScatterSeries::MarkerShapeRectangle
                                        : QScatterSeries::MarkerShapeRotatedRectangle);
            scatter->setMarkerSize(s.IsBar() || s.Kind() == TChartSeriesKind::Gantt ? 10 : std::max(2, s.PointerSize + (diamond ? 3 : 1)));
            scatter->setPen(Qt::NoPen);
            scatter->setColor(s.Colour);
            scatter->setBorderColor(s.Colour);
            drawn = scatter;
        } else {
            auto* line = new QLineSeries;
            QPen pen(s.Colour, s.PenWidth);
            if (s.PenDashed)
                pen.setStyle(Qt::DashLine);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::RoundJoin);
            line->setPen(pen);
            drawn = line;
        }
        attach(drawn, first);
        return drawn;
    };
    if (!s.Active || s.IsBar() || s.Kind() == TChartSeriesKind::Gantt || s.Count() == 0) {
        // A legend entry only: bars are drawn by our item, a switched-off series keeps
        // its entry so it can be switched on again.
        makePiece(true);
        return;
    }
    // Decimation: per pixel column of the visible range, the lowest and the highest
    // point in their order; gaps (null or NaN values) split the line into pieces.
    const double columns = std::max(PlotArea().width(), 300.0);
    const double span = XRange.Max - XRange.Min;
    const int n = s.Count();
    const std::vector<double>& xs = s.XValues();
    const std::vector<double>& ys = s.YValues();
    // The binary searches hold only for rising x values; for any other order the test below takes
    // all points instead.
    int from = static_cast<int>(std::lower_bound(xs.begin(), xs.end(), XRange.Min) - xs.begin());
    int to = static_cast<int>(std::upper_bound(xs.begin(), xs.end(), XRange.Max) - xs.begin());
    if (!std::is_sorted(xs.begin(), xs.end())) {
        from = 0;
        to = n;
    }
    // One point more on each side, so that the line runs on to the plot's edge and does not stop
    // at the last point inside.
    from = std::max(0, from - 1);
    to = std::min(n, to + 1);
    // Below four points per column thinning gains little. With 300 columns it starts above 1200
    // points.
    const bool decimate = (to - from) > 4 * columns && span > 0;
    QList<QPointF> piece;
    bool first = true;
    // The Qt series is made only once there are points for it, so gaps next to each other leave no
    // empty pieces.
    auto flush = [&] {
        if (piece.isEmpty())
            return;
        makePiece(first)->replace(piece);
        first = false;
        piece.clear();
    };
    // A number no point falls into, so the first point opens a new column.
    long column = std::numeric_limits<long>::min();
    int lo = -1, hi = -1;
    // Adds the lowest and highest point of the column by index, which keeps the line's direction
    // and its peaks. For the values 3, 9, 1 and 5 the 9 and then the 1 remain; a column with one
    // point adds it once.
    auto emitColumn = [&] {
        if (lo < 0)
            return;
        const int a = std::min(lo, hi), b = std::max(lo, hi);
        piece << QPointF(xs[static_cast<std::size_t>(a)], ys[static_cast<std::size_t>(a)]);
        if (b != a)
            piece << QPointF(xs[static_cast<std::size_t>(b)], ys[static_cast<std::size_t>(b)]);
        lo = hi = -1;
    };
    piece.reserve(decimate ? static_cast<qsizetype>(columns * 2 + 4) : to - from);
    for (int i = from; i < to; ++i) {
        const double y = ys[static_cast<std::size_t>(i)];
        if (std::isnan(y) || s.IsNull(i) || (logY && y <= 0)) {
            // The open column belongs to the stretch before the gap, so it has to be added before
            // the piece is closed.
            emitColumn();
            // Points have no line between them that a gap could break, so they stay in one piece.
            if (!markers)
                flush();
            continue;
        }
        if (!decimate) {
            piece << QPointF(xs[static_cast<std::size_t>(i)], y);
            continue;
        }
        // With a range of 0 to 10 and 300 columns, x = 2.5 falls into column 75. The extra point
        // before the range gets a negative column of its own.
        const long c = static_cast<long>(std::floor((xs[static_cast<std::size_t>(i)] - XRange.Min) / span * columns));
        if (c != column) {
            emitColumn();
            column = c;
        }
        if (lo < 0 || y < ys[static_cast<std::size_t>(lo)])
            lo = i;
        if (hi < 0 || y > ys[static_cast<std::size_t>(hi)])
            hi = i;
    }
    // The loop adds a column only when the next one begins, so the last is still open here.
    emitColumn();
    flush();
    if (first)
        makePiece(true); // every point without a value: the entry alone
}

void TDisplayChart::RebuildNow()
{
    // Cleared first, so that a Refresh() called during the rebuild queues a new one.
    FRefreshPending = false;
    FChart->removeAllSeries();
    // The chart has just deleted these Qt series, and the old pointers must not be looked up
    // again.
    FDrawnIndex.clear();
    FDrawn.clear();
    const QList<QAbstractAxis*> old = FChart->axes();
    for (QAbstractAxis* axis : old) {
        // Removing an axis hands it back to the caller, who then has to delete it.
        FChart->removeAxis(axis);
        delete axis;
    }
    const TRange x = Range(TChartAxisId::Bottom);
    QAbstractAxis* bottom = MakeBottomAxis(x);
    // These ranges rest on the plot height of the last layout and are set once more after the new
    // one.
    QAbstractAxis* left = MakeValueAxis(TChartAxisId::Left, DrawnRange(TChartAxisId::Left));
    QAbstractAxis* right = MakeValueAxis(TChartAxisId::Right, DrawnRange(TChartAxisId::Right));
    FChart->addAxis(bottom, Qt::AlignBottom);
    FChart->addAxis(left, Qt::AlignLeft);
    FChart->addAxis(right, Qt::AlignRight);
    const struct
    {
        QAbstractAxis* Axis;
        TChartAxisId Id;
    } axes[] = {{bottom, TChartAxisId::Bottom}, {left, TChartAxisId::Left}, {right, TChartAxisId::Right}};
    for (const auto& a : axes) {
        const TChartAxisState& state = Axis(a.Id);
        a.Axis->setTitleText(state.Title);
        // An empty chart still shows its left axis, so that it looks like a chart.
        a.Axis->setVisible(AxisShown(a.Id) || (a.Id == TChartAxisId::Left && FSeries.empty()));
        if (state.LabelFontSize > 0) {
            QFont f = a.Axis->labelsFont();
            f.setPointSize(state.LabelFontSize);
            a.Axis->setLabelsFont(f);
        }
    }
    for (int i = 0; i < SeriesCount(); ++i)
        AddDrawnSeries(i, bottom, left, right, x);
    FChart->legend()->setVisible(FLegendVisible);
    // Before ConnectMarkers(), which fades the label colour it finds for series that are switched
    // off.
    if (Themed)
        TQuorvaneThemes::ApplyToChart(*this);
    ConnectMarkers();
    // New axes and legend entries are placed by the chart's layout; lay out now, so a
    // paint or grab straight after shows them and the plot's pixels are known.
    QCoreApplication::sendPostedEvents(FChart, QEvent::LayoutRequest);
    // The offset at an axis' top is in pixels of the plot just laid out.
    for (const auto& [axis, id] : {std::pair{left, TChartAxisId::Left}, std::pair{right, TChartAxisId::Right}}) {
        // DrawnRange() now sees the new plot height. Without this the axis labels and the painted
        // bars would disagree whenever the layout changed it.
        const TRange r = DrawnRange(id);
        axis->setRange(r.Min, r.Max);
    }
    // Both calls need the finished layout: the first takes over the plot's rectangle, the second
    // looks for the titles where Qt has placed them.
    FItems->Moved();
    FTitles->Find(left, right);
    emit Rebuilt();
}

void TDisplayChart::ConnectMarkers()
{
    const QList<QLegendMarker*> markers = FChart->legend()->markers();
    for (QLegendMarker* marker : markers) {
        const int index = FDrawnIndex.value(marker->series(), -1);
        if (index < 0)
            continue;
        const TChartSeries& s = SeriesAt(index);
        // Later pieces of a broken line and series kept out of the legend have a marker all the
        // same, which is hidden.
        if (!marker->series()->property("qvFirstPiece").toBool() || !s.ShowInLegend) {
            marker->setVisible(false);
            continue;
        }
        marker->setBrush(s.Colour);
        marker->setPen(QPen(s.Colour));
        if (!s.Active) {
            // A switched-off series: an empty box and a faint label.
            marker->setBrush(Qt::NoBrush);
            QColor faint = marker->labelBrush().color();
            faint.setAlphaF(0.45f);
            marker->setLabelBrush(faint);
        }
        // The index is kept and not the series, and is tested on a click, since series may have
        // been removed before the next rebuild makes new markers.
        connect(marker, &QLegendMarker::clicked, this, [this, index] {
            if (index >= SeriesCount())
                return;
            TChartSeries& s = SeriesAt(index);
            s.Active = !s.Active;
            emit LegendToggled(index);
            // Queued and not done at once: the rebuild removes the series this marker belongs to
            // while its click is still being handled.
            Refresh();
        });
    }
}

QList<QAbstractSeries*> TDisplayChart::DrawnSeriesOf(int Index) const
{
    QList<QAbstractSeries*> result;
    for (QAbstractSeries* drawn : FDrawn)
        if (FDrawnIndex.value(drawn, -1) == Index)
            result << drawn;
    return result;
}

// Counts the points after thinning. Bars and Gantt rows are painted by TChartItems without
// thinning, so they count in full when active; a switched-off line has only its empty legend entry
// and gives 0.
int TDisplayChart::DrawnPointCount(int Index) const
{
    const TChartSeries& s = SeriesAt(Index);
    if (s.IsBar() || s.Kind() == TChartSeriesKind::Gantt)
        return s.Active ? s.Count() : 0;
    int count = 0;
    for (QAbstractSeries* drawn : DrawnSeriesOf(Index))
        count += static_cast<int>(static_cast<QXYSeries*>(drawn)->count());
    return count;
}

// All six values are read before FZoom changes, because ValueAt() works on the range now shown;
// that also lets a zoom be made within a zoom. Pixels grow downwards, so the rectangle's lower
// edge gives the smaller value.
void TDisplayChart::ZoomTo(const QRectF& PixelRect)
{
    const QRectF r = PixelRect.normalized();
    const double x1 = ValueAt(TChartAxisId::Bottom, r.left()), x2 = ValueAt(TChartAxisId::Bottom, r.right());
    const double y1 = ValueAt(TChartAxisId::Left, r.bottom()), y2 = ValueAt(TChartAxisId::Left, r.top());
    const double r1 = ValueAt(TChartAxisId::Right, r.bottom()), r2 = ValueAt(TChartAxisId::Right, r.top());
    QRectF zoom;
    zoom.setLeft(x1);
    zoom.setRight(x2);
    zoom.setTop(y1);
    zoom.setBottom(y2);
    FZoom = zoom;
    FZoomRight = std::make_pair(r1, r2);
    // At once and not through Refresh(), so the plot answers the mouse directly; a queued rebuild
    // finds its flag cleared.
    RebuildNow();
}

void TDisplayChart::Unzoom()
{
    if (!FZoom)
        return;
    FZoom.reset();
    FZoomRight.reset();
    RebuildNow();
}

void TDisplayChart::mousePressEvent(QMouseEvent* event)
{
    QChartView::mousePressEvent(event);
    // A band starts only inside the plot, so clicks on the legend or the axes do not begin a zoom.
    if (event->button() == Qt::LeftButton && PlotArea().contains(event->position())) {
        FBandOrigin = event->position().toPoint();
        FBandActive = true;
        FBand->setGeometry(QRect(FBandOrigin, QSize()));
        FBand->show();
    }
}

void TDisplayChart::mouseMoveEvent(QMouseEvent* event)
{
    QChartView::mouseMoveEvent(event);
    if (FBandActive)
        FBand->setGeometry(QRect(FBandOrigin, event->position().toPoint()).normalized());
    // Sent during a drag as well, in the viewport's pixels, which ValueAt() takes.
    emit MouseMovedAt(event->position());
}

void TDisplayChart::mouseReleaseEvent(QMouseEvent* event)
{
    QChartView::mouseReleaseEvent(event);
    if (!FBandActive || event->button() != Qt::LeftButton)
        return;
    // Ended before the size is tested, so a small drag also puts the band away.
    FBandActive = false;
    FBand->hide();
    const QPoint end = event->position().toPoint();
    const QRect rect = QRect(FBandOrigin, end).normalized();
    // Less than 5 pixels in either direction counts as a click, not a drag.
    if (rect.width() < 5 || rect.height() < 5)
        return;
    // Dragging to the right zooms in and dragging to the left goes back to the full range; up or
    // down makes no difference.
    if (end.x() > FBandOrigin.x())
        ZoomTo(rect);
    else
        Unzoom();
}

void TDisplayChart::leaveEvent(QEvent* event)
{
    QChartView::leaveEvent(event);
    emit MouseLeft();
}

void TDisplayChart::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    // The decimation and the axis ticks follow the plot's width.
    Refresh();
}

} // namespace qv
