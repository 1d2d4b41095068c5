/*
 * Draws the elements of the live map's modes onto a canvas: region boxes, gas markets, rooftop PV
 * panels, interconnector arrows and weather stations. A drawer's constructor turns percentages of
 * the picture's rectangle into pixels; Draw then sets the palette, paints the background and calls
 * the derived class's DrawContent, so content code can rely on colours that are not set before
 * Draw. Figures come from the snapshot in the shared context, except that rooftop PV and FCAS
 * values fetched by the window take precedence, region by region. Text is placed by integer steps
 * derived from the box height, and right-aligned text is measured in the canvas's current font, so
 * the font must be chosen before the text. The MapRules functions hold the choices several drawers
 * share, such as which gas schedule counts for a day.
 */
#include "MapDrawers.h"

#include "Format.h"
#include "GlobalFunctions.h"
#include "LiveRules.h"
#include "QuorvaneThemes.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

const QColor DrawerBlue(0, 0, 255);
const QColor DrawerNavy(0, 0, 128);
const QColor DrawerGreen(0, 128, 0);
const QColor DrawerRed(255, 0, 0);
const QColor DrawerBlack(0, 0, 0);
const QColor DrawerLightBlue(173, 216, 230);
const QString DrawerArial = QStringLiteral("Arial");
const QString DrawerMW = QStringLiteral("MW");

// Gigajoules in, terajoules out: 2500 is formatted as 2.5. The unit is empty by default because
// the gas table names it once, in its total row.
QString DrawerTJ(double gj, const QString& unit = {}) { return GlobalFunctions::FormatQuantity(gj / 1000, unit); }

} // namespace

// ---- The painter canvas ----

TMapPainterCanvas::TMapPainterCanvas(QPainter& painter, QSize size) : FPainter(painter), FBase(painter, size) {}

// The fill is measured with the painter's current font, so the font has to be set before the text
// is written, and the fill must come first or it would cover the letters.
void TMapPainterCanvas::Text(int x, int y, const QString& text)
{
    if (!FTextBackgroundClear)
        FPainter.fillRect(QRect(x, y, TextWidth(text), TextHeight(text)), FTextBackground);
    FBase.Text(x, y, text);
}

// The box is built in an image of its own and then laid over the map in one go, which leaves what
// is already painted visible through it.
void TMapPainterCanvas::TranslucentBox(int x, int y, int w, int h)
{
    // A small window can shrink a box to nothing, and a QImage without an area cannot be painted
    // on.
    if (w <= 0 || h <= 0)
        return;
    QImage box(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Zero is fully transparent here, which is also what the
    // corners outside the rounded path keep.
    box.fill(0);
    {
        // The inner block ends this painter before the image is drawn, since an image should not
        // be read while a painter is still active on it.
        QPainter p(&box);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The path starts at the left edge and runs clockwise, a quarter turn of -90 degrees at a
        // corner; arcTo adds the straight edges between them. The 6 pixel ellipses give a corner
        // radius of 3.
        path.arcMoveTo(QRectF(0, 0, 6, 6), 180);
        path.arcTo(QRectF(0, 0, 6, 6), 180, -90);
        path.arcTo(QRectF(w - 6, 0, 6, 6), 90, -90);
        path.arcTo(QRectF(w - 6, h - 6, 6, 6), 0, -90);
        path.arcTo(QRectF(0, h - 6, 6, 6), 270, -90);
        path.closeSubpath();
        // White at an alpha of 90 out of 255, about 35%. Draw tints its text background by the
        // same share, so change the two together.
        p.fillPath(path, QColor(255, 255, 255, 90));
    }
    FPainter.drawImage(x, y, box);
}

void TMapPainterCanvas::RoundRect(int left, int top, int right, int bottom, int ew, int eh)
{
    // The hint is switched on before save, so restore brings back the pen and brush but leaves
    // smoothing on; the last line puts the caller's setting back.
    const bool smooth = FPainter.testRenderHint(QPainter::Antialiasing);
    FPainter.setRenderHint(QPainter::Antialiasing);
    FPainter.save();
    FPainter.setBrush(Qt::NoBrush);
    // Right and bottom are exclusive, and the half pixel puts a one pixel pen on pixel centres:
    // left 10 and right 50 give a line from 10.5 to 49.5, through pixels 10 to 49. The ellipse
    // sizes are diameters, hence the halving to radii.
    FPainter.drawRoundedRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1), ew / 2.0, eh / 2.0);
    FPainter.restore();
    FPainter.setRenderHint(QPainter::Antialiasing, smooth);
}

// The setting stays in force for later texts, so a drawer that sets an opaque background has to
// clear it again, as the weather drawer does.
void TMapPainterCanvas::SetTextBackground(const QColor& colour, bool clear)
{
    FTextBackground = colour;
    FTextBackgroundClear = clear;
}

// One line of the current font whatever the text, so an empty string has a height too.
int TMapPainterCanvas::TextHeight(const QString& /*text*/) { return FPainter.fontMetrics().height(); }

// ---- Shared values ----

const TRooftopPV& TMapDrawContext::RooftopPVOf(const TRegionData& region) const
{
    // A fetched value wins over the snapshot's. The lookup is per region, so a region missing from
    // the fetched map still shows its snapshot value. The result is a reference into the map or
    // the snapshot and must not outlive them.
    if (RooftopPV)
        if (const auto found = RooftopPV->find(region.Code()); found != RooftopPV->end())
            return found->second;
    return region.RooftopPV();
}

const TFCAS& TMapDrawContext::FCASOf(const TRegionData& region) const
{
    // Same precedence as for rooftop PV: the fetched entry first, then the region's own.
    if (FCAS)
        if (const auto found = FCAS->find(region.Code()); found != FCAS->end())
            return found->second;
    return const_cast<TRegionData&>(region).FCAS();
}

QString TMapDrawContext::PrevRooftopPVIntervalText() const
{
    // The first region's interval stands for all regions, so there must be at least one before
    // index 0 is read.
    if (!Current || Current->Regions().Count() == 0)
        return {};
    const TRooftopPVInterval& i = RooftopPVOf(*Current->Regions()[0]).PrevInterval();
    // A NaN power marks an interval without data, and its time is left blank rather than shown.
    return std::isnan(i.Power()) ? QString() : i.IntervalDateTimeAsString();
}

QString TMapDrawContext::CurrRooftopPVIntervalText() const
{
    if (!Current || Current->Regions().Count() == 0)
        return {};
    const TRooftopPVInterval& i = RooftopPVOf(*Current->Regions()[0]).CurrInterval();
    return std::isnan(i.Power()) ? QString() : i.IntervalDateTimeAsString();
}

QString TMapDrawContext::CurrRooftopPVForecastText() const
{
    if (!Current || Current->Regions().Count() == 0)
        return {};
    const TRooftopPVInterval& i = RooftopPVOf(*Current->Regions()[0]).CurrInterval();
    // Here the test is on the forecast time itself, with 0 meaning none, so a forecast time can
    // show even when the power is NaN.
    return i.ForecastDateTime() == 0 ? QString() : i.ForecastDateTimeAsString();
}

namespace MapRules {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4,
// unlike std::round.
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// Finds the key of the schedule for the gas day that contains the time, or an empty string when
// there is none. Callers test for empty before they pass the key to at(), which would throw on an
// unknown one.
QString GasScheduleKey(const TGasMarket& market, TDateTime time)
{
    // The whole part of a TDateTime is the day, so a schedule matches at any time of its date.
    const TDateTime day = std::trunc(static_cast<double>(time));
    const bool victoria = market.Code() == QLatin1String("VIC1");
    QString key;
    double latest = 0;
    for (const auto& [k, schedule] : market.GasSchedules()) {
        if (!schedule || !(schedule->GasDate == day))
            continue;
        // Outside VIC1 the first schedule of the day is taken. VIC1 goes on to compare hours, as
        // it can have several on one date.
        if (!victoria)
            return k;
        const double hour = schedule->GasHour;
        if (hour <= -1)
            continue;
        // The latest hour wins: hours 6, 14 and 10 give the one at 14. The empty key lets the
        // first candidate in even at hour 0, which is not greater than the starting value. On
        // equal hours the first found stays.
        if (key.isEmpty() || hour > latest) {
            key = k;
            latest = hour;
        }
    }
    return key;
}

// These markets are priced from the previous day's schedule and shown as a single quantity,
// without the injection and withdrawal columns; the gas drawer makes both choices from this
// answer.
bool IsGasHub(const QString& code)
{
    for (const char* hub : {"RBP1", "SWQP1", "QGP1", "WAL1", "SEQ1"})
        if (code == QLatin1String(hub))
            return true;
    return false;
}

// The replacements are case-sensitive and change every occurrence: "Mount Gambier Airport" becomes
// "Mt Gambier Ap". The leading spaces in the patterns go with them, so no gap is left at the end
// of the name.
QString ShortStationName(const QString& name)
{
    QString shortName = name;
    const std::pair<const char*, const char*> replacements[] = {
        {"Mount ", "Mt "}, {" AWS", ""}, {" Airport", " Ap"}, {" - Observatory Hill", " OH"},
        {" (Olympic Park)", " OP"}, {" Olympic Park", " OP"}, {" Promontory", " Prom"}};
    for (const auto& [from, to] : replacements)
        shortName.replace(QLatin1String(from), QLatin1String(to));
    return shortName;
}

QColor TemperatureColour(const QString& temp)
{
    bool ok = false;
    double t = temp.trimmed().toDouble(&ok);
    // Text that is not a number counts as 0 and gets the coldest colour.
    if (!ok)
        t = 0;
    // The bands include their lower bound: 30 is orange, 29.9 green. The three warm colours are
    // adapted against the adapted white, the same background the weather drawer puts behind the
    // temperature.
    if (t >= 40)
        return TQuorvaneThemes::AdaptColour(DrawerRed, TQuorvaneThemes::AdaptColour(Qt::white));
    if (t >= 30)
        return TQuorvaneThemes::AdaptColour(QColor(255, 69, 0), TQuorvaneThemes::AdaptColour(Qt::white));
    if (t >= 20)
        return TQuorvaneThemes::AdaptColour(DrawerGreen, TQuorvaneThemes::AdaptColour(Qt::white));
    if (t >= 10)
        return TQuorvaneThemes::LightOrDark(DrawerBlue, DrawerLightBlue);
    return TQuorvaneThemes::LightOrDark(DrawerNavy, DrawerBlue);
}

QString WholeMagnitude(double value)
{
    const double magnitude = std::abs(value);
    // The sign is dropped because the arrow beside the number shows the direction. Halves round
    // away from zero, so -412.5 gives "413". Above 10000 the number is left blank; 10000 itself
    // still shows.
    return magnitude > 10000 ? QString() : QString::number(std::llround(magnitude));
}

} // namespace MapRules

// ---- The base ----

TBaseDrawer::TBaseDrawer(const TMapDrawContext& context, double x, double y, double w, double h)
    : FContext(context), FCanvas(*context.Canvas)
{
    // The position and size arrive as percentages of the map's rectangle, so boxes keep their
    // place on the picture when the window is resized.
    const QRect& r = context.MapRect;
    const int L = r.left(), T = r.top(), RW = r.width(), RH = r.height();
    FX = L + MapRules::RoundEven(x * RW) / 100;
    FY = T + MapRules::RoundEven(y * RH) / 100;
    // The size is the far edge less the near one, not a rounded width, so neighbouring boxes meet
    // without a gap. On a map 755 wide, x 12 and w 12 give edges at 90 and 181 and a width of 91;
    // a box at x 24 starts at 181 too. Rounding the width alone would give 90.
    FW = (L + MapRules::RoundEven((x + w) * RW) / 100) - FX;
    FH = (T + MapRules::RoundEven((y + h) * RH) / 100) - FY;
    // A default that several derived constructors and DrawContent methods replace with a size
    // suited to their number of rows.
    FFontSize = FH / 8;
}

void TBaseDrawer::Draw()
{
    const QColor window = TQuorvaneThemes::StyleColor(TStyleColor::scWindow);
    // The border is adapted against the plain window colour, so this value must be in place before
    // the background is painted.
    BackgroundColor = window;
    BorderColor = TQuorvaneThemes::AdaptColour(QColor(10, 10, 10), BackgroundColor, true);
    DrawBackground();
    // From here BackgroundColor is the colour text is adapted against: the window tinted by 90 /
    // 255 as a percentage, the alpha of the translucent box. Moving this above DrawBackground
    // would change the colour that step sees.
    BackgroundColor = TQuorvaneThemes::TintColour(window, 35.294117647058826);
    PrimaryTextColor = TQuorvaneThemes::LightOrDark(DrawerBlue, DrawerNavy);
    SecondaryTextColor = TQuorvaneThemes::LightOrDark(QColor(96, 96, 96), QColor(48, 48, 48));
    HighlightTextColor = TQuorvaneThemes::SoftenColour(QColor(224, 0, 0));
    DrawContent();
}

void TBaseDrawer::DrawBox()
{
    HasTransparentBackground = false;
    FCanvas.TranslucentBox(FX, FY, FW, FH);
    HasTransparentBackground = true;
    FCanvas.SetBrush(QColor(), true);
    FCanvas.SetPen(BorderColor, 1, false);
    // The outline reaches one pixel above and below the fill. It goes on after the fill, so the
    // translucent white does not pale it.
    FCanvas.RoundRect(FX, FY - 1, FX + FW, FY + FH + 1, 12, 12);
}

void TBaseDrawer::Font(int size, bool bold, const QColor& colour) { FCanvas.SetFont(DrawerArial, size, bold, colour); }

void TBaseDrawer::TextAt(int x, int y, const QString& text) { FCanvas.Text(x, y, text); }

// The width is taken in the font now in force, so call Font first; changing the font afterwards
// would misalign the next text, not this one.
void TBaseDrawer::TextRightAt(int right, int y, const QString& text)
{
    FCanvas.Text(right - FCanvas.TextWidth(text), y, text);
}

QColor TBaseDrawer::PriceColour(double price) const
{
    // Both colours are assigned in Draw, so this gives a meaningful result only from DrawContent
    // onwards.
    return LiveRules::PriceHighlighted(price, FContext.Trigger) ? HighlightTextColor : PrimaryTextColor;
}

// ---- Energy ----

void TOverviewDrawer::DrawContent()
{
    // Without a dispatch price the box stays empty, temperature and code included.
    if (!FRegion || std::isnan(FRegion->DispatchPrice))
        return;
    const int F6 = FFontSize * 6 / 5;
    QString temperature = FRegion->Temperature;
    // Cuts the four characters of the " EST" suffix; other text is shown as it comes.
    if (temperature.endsWith(QLatin1String(" EST")))
        temperature.chop(4);
    Font(F6, true, PrimaryTextColor);
    TextAt(FX + 4, FY + 4, temperature);
    Font(F6, true, SecondaryTextColor);
    TextRightAt(FX + FW - 4, FY + 4, LiveRules::ShortRegionCode(FRegion->Code()));
    // TAS1 has no gas column: its heading is left out here and the method returns before the gas
    // figures.
    const bool tasmania = FRegion->Code() == QLatin1String("TAS1");
    const int y2 = FY + 4 + 2 * F6;
    const int gasX = FW * 2 / 3 + FX - 2;
    Font(F6, false, SecondaryTextColor);
    TextAt(FX + 4, y2, QStringLiteral("Electricity"));
    if (!tasmania)
        TextAt(gasX, y2, QStringLiteral("Gas"));
    // Rows are spaced by one and a half font sizes. A box 120 high has a font of 15, so F6 is 18
    // and d is 27; the headings sit at FY + 40, the prices at FY + 67 and the quantities at FY +
    // 94.
    const int d = F6 * 3 / 2;
    Font(F6, true, PriceColour(FRegion->DispatchPrice));
    TextAt(FX + 4, y2 + d, GlobalFunctions::FormatPrice(FRegion->DispatchPrice, true));
    TextAt(FX + 4, y2 + 2 * d, GlobalFunctions::FormatQuantity(FRegion->DemandNative, DrawerMW));
    if (tasmania || !FGasMarket)
        return;
    const QString key = MapRules::GasScheduleKey(*FGasMarket, FContext.Now);
    if (key.isEmpty())
        return;
    const TGasSchedule& schedule = *FGasMarket->GasSchedules().at(key);
    Font(F6, true, schedule.Price < 0 ? HighlightTextColor : PrimaryTextColor);
    TextAt(gasX, y2 + d, GlobalFunctions::FormatPrice(schedule.Price, true));
    // Gas demand is the uncontrolled withdrawals plus the withdrawals of the listed locations,
    // converted to TJ.
    TextAt(gasX, y2 + 2 * d, DrawerTJ(schedule.UncontrolledWdls + schedule.GasLocations().Sum(QStringLiteral("W")),
                                QStringLiteral("TJ")));
}

void TGSHDrawer::DrawContent()
{
    const int S = FFontSize * 5 / 4;
    Font(S, true, SecondaryTextColor);
    TextAt(FX + 4, FY + 4, QStringLiteral("GSH"));
    QColor colour = PrimaryTextColor;
    Font(S, true, colour);
    int y = FY + 4;
    for (const char* hub : {"WAL", "SEQ"}) {
        // The row is advanced before the lookups, so a hub without a market or schedule keeps its
        // label and line, and the next one does not move up.
        y += S * 5 / 3;
        TextAt(FX + 4, y, QLatin1String(hub));
        // The market's code is the label with a 1 added: WAL is looked up as WAL1.
        const TGasMarket* market = Current().GasMarkets().Find(QLatin1String(hub) + u'1');
        if (!market)
            continue;
        // One day back: TDateTime counts in days, so this finds yesterday's schedule.
        const QString key = MapRules::GasScheduleKey(*market, FContext.Now - 1);
        if (key.isEmpty())
            continue;
        const TGasSchedule& schedule = *market->GasSchedules().at(key);
        if (schedule.Price < 0)
            colour = HighlightTextColor;
        Font(S, true, colour);
        TextAt(FX + 4 + FW / 2, y, GlobalFunctions::FormatPrice(schedule.Price, true));
    }
    y += S * 5 / 3;
    Font(FFontSize * 3 / 4, false, PrimaryTextColor);
    TextAt(FX + 4, y, QStringLiteral("As at ") + FormatDateTime(u"dd mmm", Current().GshGasDate));
}

// ---- Gas ----

void TGasDrawer::DrawContent()
{
    if (!FGasMarket)
        return;
    const QString& code = FGasMarket->Code();
    const bool hub = MapRules::IsGasHub(code);
    const bool victoria = code == QLatin1String("VIC1");
    // Halved before the sizes below are derived from it, to fit the extra rows. A box 160 high
    // goes from 20 to 10, with S1 at 8, S2 at 7 and a row step of 9. The change stays in the
    // object, so a second Draw would halve it again.
    if (victoria)
        FFontSize /= 2;
    const int S1 = FFontSize * 5 / 6;
    Font(S1, true, SecondaryTextColor);
    TextRightAt(FX + FW - 4, FY + 4, LiveRules::ShortRegionCode(code));
    // Hubs use the schedule of the day before, the other markets today's.
    const QString key = MapRules::GasScheduleKey(*FGasMarket, hub ? FContext.Now - 1 : FContext.Now);
    if (key.isEmpty())
        return;
    const TGasSchedule& schedule = *FGasMarket->GasSchedules().at(key);
    Font(FFontSize * 5 / 4, true, schedule.Price < 0 ? HighlightTextColor : PrimaryTextColor);
    TextAt(FX + 4, FY + 4, GlobalFunctions::FormatPrice(schedule.Price, true));
    const int S2 = FFontSize * 3 / 4;
    const int injX = FW * 3 / 4 + FX - 2;
    const int right = FX + FW - 4;
    int y = S1 * 4 / 3 + FY + 4;
    Font(S2, false, TQuorvaneThemes::AdaptColour(QColor(72, 61, 139)));
    if (!hub) {
        TextRightAt(injX, y, QStringLiteral("Inj"));
        TextRightAt(right, y, QStringLiteral("Wdl"));
    }
    Font(S2, true, PrimaryTextColor);
    const int e = S2 * 4 / 3;
    if (victoria) {
        y += e;
        TextAt(FX + 4, y, QStringLiteral("Uncontrolled"));
        TextRightAt(right, y, DrawerTJ(schedule.UncontrolledWdls));
    }
    const TGasLocations& locations = schedule.GasLocations();
    if (!hub) {
        QString previous;
        for (int i = 0; i < locations.Count(); ++i) {
            const TGasLocation& location = locations[i];
            // Consecutive entries of one location share a line, so its injection and withdrawal
            // can come from two entries. This relies on them being adjacent in the list; the name
            // is written again if another comes between. The test for the first entry covers a
            // location with an empty name.
            if (i == 0 || location.Location != previous) {
                y += e;
                TextAt(FX + 4, y, location.Location);
            }
            previous = location.Location;
            // NaN means no figure, and leaves the cell blank instead of showing a zero.
            if (!std::isnan(location.Inj))
                TextRightAt(injX, y, DrawerTJ(location.Inj));
            if (!std::isnan(location.Wdl))
                TextRightAt(right, y, DrawerTJ(location.Wdl));
        }
    }
    y += e;
    TextAt(FX + 4, y, hub ? QStringLiteral("Quantity TJ") : QStringLiteral("TOTAL TJ"));
    if (!hub)
        TextRightAt(injX, y, DrawerTJ(locations.Sum(QStringLiteral("I"))));
    // For a hub this is the only quantity shown; for the others it stands in the Wdl column,
    // uncontrolled withdrawals included.
    TextRightAt(right, y, DrawerTJ(schedule.UncontrolledWdls + locations.Sum(QStringLiteral("W"))));
}

// ---- Rooftop PV ----

TRooftopPVDrawer::TRooftopPVDrawer(const TMapDrawContext& context, double x, double y, double w, double h,
                                   const TRegionData* region)
    : TRgnDrawer(context, x, y, w, h, region)
{
    // A smaller font than the base's FH / 8, to make room for the panel's rows: a box 190 high
    // gets 20.
    FFontSize = static_cast<int>(std::trunc(FH / 9.5));
}

void TRooftopPVDrawer::DrawContent()
{
    const double P = GetCurrentTimePower();
    // The current power decides whether there is anything to show; for the whole-market panel it
    // is the sum over the regions.
    if (std::isnan(P))
        return;
    const double C = GetCapacity();
    const int x0 = FX + 4;
    int y = FY + 1;
    const int LH = FFontSize * 4 / 3;
    Font(FFontSize * 6 / 5, true, SecondaryTextColor);
    TextRightAt(FX + FW - 4, y, GetName());
    // This helper and the two below move y down themselves, so the order of the calls is the order
    // of the rows.
    const auto small = [&](double power, const QString& time) {
        Font(FFontSize * 3 / 4, true, PrimaryTextColor);
        TextAt(x0, y, QStringLiteral("%1 (%2)").arg(GlobalFunctions::FormatQuantity(power, DrawerMW), time));
        y += LH * 11 / 10;
    };
    small(GetPrevIntervalPower(), GetPrevIntervalTime());
    Font(FFontSize * 3 / 2, true, PrimaryTextColor);
    TextAt(x0, y - LH / 10, GlobalFunctions::FormatQuantity(P, DrawerMW));

    const double delta = GetCurrIntervalPower() - GetPrevIntervalPower();
    // The arrow needs a real change and a known capacity, since the capacity scales its colour.
    if (!std::isnan(delta) && delta != 0 && C > 0) {
        // Full strength is reached at a change of 10% of capacity. With a capacity of 4000 MW and
        // a rise of 200 MW the ratio is 0.5, r is 128 and v is 127, a mid green; a small change is
        // close to pale grey.
        const int r = MapRules::RoundEven(std::min(std::abs(delta) / (0.1 * C), 1.0) * 255);
        const int v = 255 - r;
        const int w = FW / 12, hA = LH * 4 / 5;
        const int xa = FW * 3 / 5 + x0, ya = LH / 4 + y;
        const QColor colour = TQuorvaneThemes::AdaptColour(delta > 0 ? QColor(v, 220, v) : QColor(220, v, v));
        FCanvas.SetPen(colour, 1, false);
        FCanvas.SetBrush(colour, false);
        // The tip is on top for a rise and at the bottom for a fall, within the same w by hA area.
        if (delta > 0)
            FCanvas.Polygon({QPoint(xa, ya + hA), QPoint(xa + w / 2, ya), QPoint(xa + w, ya + hA)});
        else
            FCanvas.Polygon({QPoint(xa, ya), QPoint(xa + w / 2, ya + hA), QPoint(xa + w, ya)});
        FCanvas.SetBrush(QColor(), true);
        FCanvas.SetPen(TQuorvaneThemes::AdaptColour(DrawerBlack), 1, false);
    }
    // Makes room for the large figure whether or not an arrow was drawn, and takes back the LH /
    // 10 it was raised by.
    y += LH * 3 / 2 + LH / 10;
    small(GetCurrIntervalPower(), GetCurrIntervalTime());
    const auto separator = [&] {
        FCanvas.SetPen(BorderColor, 1, false);
        FCanvas.Line(QPoint(x0 + 2, y), QPoint(x0 + FW - 12, y));
        y += LH / 5;
    };
    separator();
    const auto row = [&](const QString& label, const QString& value) {
        Font(FFontSize * 3 / 4, true, SecondaryTextColor);
        TextAt(x0, y, label);
        Font(FFontSize * 3 / 4, true, PrimaryTextColor);
        TextAt(x0 + FW * 2 / 5, y, value);
        y += LH * 11 / 10;
    };
    // The percentage is the current power over capacity. A capacity of 0 means unknown, and
    // testing it also avoids dividing by zero.
    row(QStringLiteral("Capacity"), C > 0 ? QString::asprintf("%s (%.2f%%)",
                                                              qUtf8Printable(GlobalFunctions::FormatQuantity(C, DrawerMW)),
                                                              P / C * 100)
                                          : QStringLiteral("(unknown)"));
    separator();
    const double D = GetDemandNative();
    row(QStringLiteral("Demand"), GlobalFunctions::FormatQuantity(D, DrawerMW));
    // Rooftop output is added to the demand, and the percentage is its share of the sum: 6000 MW
    // of demand and 2000 MW of rooftop PV give 8000 MW and 25.00%.
    row(QStringLiteral("Total"), QString::asprintf("%s (%.2f%%)",
                                                   qUtf8Printable(GlobalFunctions::FormatQuantity(D + P, DrawerMW)),
                                                   P / (D + P) * 100));
}

void TRooftopPVRegionDrawer::DrawContent()
{
    // The guard has to be here, as GetName and GetCapacity read the region without a check.
    if (FRegion)
        TRooftopPVDrawer::DrawContent();
}

QString TRooftopPVRegionDrawer::GetName() const { return LiveRules::ShortRegionCode(FRegion->Code()); }

double TRooftopPVRegionDrawer::GetCapacity() const
{
    // Without a capacity function the answer is 0, which the panel shows as unknown and without an
    // arrow.
    return FContext.Capacity ? FContext.Capacity(FRegion->Code()) : 0;
}

double TRooftopPVNEMDrawer::Sum(const std::function<double(const TRegionData&)>& value) const
{
    return Current().Regions().SumRegionValue(value);
}

double TRooftopPVNEMDrawer::GetCapacity() const
{
    return Sum([this](const TRegionData& r) { return FContext.Capacity ? FContext.Capacity(r.Code()) : 0.0; });
}
double TRooftopPVNEMDrawer::GetDemandNative() const
{
    return Sum([](const TRegionData& r) { return r.DemandNative; });
}
double TRooftopPVNEMDrawer::GetCurrentTimePower() const
{
    // Goes through RooftopPVOf, as the two interval sums do, so the total uses the same fetched or
    // snapshot values as the region panels.
    return Sum([this](const TRegionData& r) { return FContext.RooftopPVOf(r).CurrentTimePower(); });
}
double TRooftopPVNEMDrawer::GetPrevIntervalPower() const
{
    return Sum([this](const TRegionData& r) { return FContext.RooftopPVOf(r).PrevInterval().Power(); });
}
double TRooftopPVNEMDrawer::GetCurrIntervalPower() const
{
    return Sum([this](const TRegionData& r) { return FContext.RooftopPVOf(r).CurrInterval().Power(); });
}

// ---- Electricity and FCAS ----

TRgnDrawerEx::TRgnDrawerEx(const TMapDrawContext& context, double x, double y, double w, double h,
                           const TRegionData* region)
    : TRgnDrawer(context, x, y, w, h, region)
{
    FFontSize = FH / 8;
    // FTextX and FTextY are a text cursor that the row methods move down. The electricity drawers
    // continue from this starting point without resetting it, so an object is meant for a single
    // Draw.
    FTextY = FY + 1;
    FTextX = FX + 4;
    FTextDY = (FH / 8) * 5 / 4;
    Font(FFontSize, true, PrimaryTextColor);
}

QString TRgnDrawerEx::GetName() const { return FRegion ? LiveRules::ShortRegionCode(FRegion->Code()) : QString(); }

void TRgnDrawerEx::DrawContent()
{
    Font(FFontSize * 6 / 5, true, SecondaryTextColor);
    TextRightAt(FX + FW - 4, FTextY, GetName());
}

void TRgnDrawerEx::PriceLine(double price, double factor)
{
    // The factor scales the font only; the step to the next row stays the same.
    Font(static_cast<int>(std::trunc(FFontSize * factor)), true, PriceColour(price));
    TextAt(FTextX, FTextY, GlobalFunctions::FormatPrice(price, true));
    FTextY += FTextDY * 11 / 10;
}

void TRgnDrawerEx::ValueRow(const QString& label, const QString& value, int k)
{
    Font(FFontSize * 3 / 4, true, SecondaryTextColor);
    TextAt(FTextX, FTextY, label);
    Font(FFontSize * 3 / 4, true, TQuorvaneThemes::AdaptColour(DrawerNavy, BackgroundColor, true));
    // Values end at a fixed distance from the label, so a column lines up on the right. The
    // reference text reserves the room: a short price when prices stand in several columns,
    // otherwise a large quantity. It is measured after Font, in the value's own font.
    const QString reference = value.contains(u'$') && k > 1 ? QStringLiteral("$99.99") : QStringLiteral("99999.99MW");
    // k is the number of columns. In a box 200 wide the reference starts 100 pixels from the label
    // for one column and 50 for two.
    const int end = FW / 2 / k + FTextX + FCanvas.TextWidth(reference);
    TextRightAt(end, FTextY, value);
    FTextY += FTextDY * 11 / 10;
}

void TElecDrawer::DrawContent()
{
    if (!HasContent())
        return;
    TRgnDrawerEx::DrawContent();
    FTextY += (FFontSize * 6 / 5) * 3 / 2;
    Font(FFontSize * 3 / 2, true, PrimaryTextColor);
    TextAt(FTextX, FTextY, GlobalFunctions::FormatQuantity(GetDemandNative(), DrawerMW));
    FTextY += FTextDY * 7 / 4 + 3;
    ValueRow(QStringLiteral("Generation"), GlobalFunctions::FormatQuantity(GetGeneration(), DrawerMW), 1);
    ValueRow(QStringLiteral("Availability"), GlobalFunctions::FormatQuantity(GetAvailability(), DrawerMW), 1);
}

void TElecRegionDrawer::DrawContent()
{
    if (!FRegion || !HasContent())
        return;
    // The shared rows come first: they leave the cursor under Availability, where the cumulative
    // price goes at the end. The lines between are placed from FY and do not move it.
    TElecDrawer::DrawContent();
    Font(FFontSize * 3 / 2, true, PriceColour(FRegion->DispatchPrice));
    TextAt(FTextX, FY + 1, GlobalFunctions::FormatPrice(FRegion->DispatchPrice, true));
    const QString& firm = FRegion->Firm;
    // Only the start of the text counts, in either case: "FIRM" is green, "Non-firm" red. The text
    // is then shown with one capital.
    const bool isFirm = firm.startsWith(QLatin1String("firm"), Qt::CaseInsensitive);
    const int yF = (FFontSize * 6 / 5) * 3 / 2 + FY + 1;
    Font(FFontSize / 2, true, TQuorvaneThemes::AdaptColour(isFirm ? DrawerGreen : DrawerRed, BackgroundColor, true));
    TextRightAt(FTextX + FW - 7, yF, firm.left(1).toUpper() + firm.mid(1).toLower());
    // The flag belongs to the snapshot, not to a region, so when it is set the mark appears in all
    // region boxes that have content.
    if (Current().OCD) {
        Font(FFontSize / 2, true, TQuorvaneThemes::AdaptColour(DrawerRed, BackgroundColor, true));
        TextAt(FW * 7 / 8 + FTextX - 2, yF + FTextDY, QStringLiteral("OCD"));
    }
    ValueRow(QStringLiteral("Cumul Price"), GlobalFunctions::FormatPrice(FRegion->CumulPrice, true), 1);
}

double TElecNEMDrawer::GetDemandNative() const
{
    return Current().Regions().SumRegionValue([](const TRegionData& r) { return r.DemandNative; });
}
double TElecNEMDrawer::GetGeneration() const
{
    return Current().Regions().SumRegionValue([](const TRegionData& r) { return r.Generation; });
}
double TElecNEMDrawer::GetAvailability() const
{
    return Current().Regions().SumRegionValue([](const TRegionData& r) { return r.Availability; });
}

TFCASRegionDrawer::TFCASRegionDrawer(const TMapDrawContext& context, double x, double y, double w, double h,
                                     const TRegionData* region)
    : TRgnDrawerEx(context, x, y, w, h, region)
{
    // Sized so that the price and five rows fill the box. At a height of 164 the font is 18, the
    // step 22 and a row 24; the rows start at 44 and end at 44 + 5 * 24 = 164.
    FFontSize = FH * 9 / 82;
    FTextDY = FFontSize * 5 / 4;
}

void TFCASRegionDrawer::DrawContent()
{
    if (!FRegion)
        return;
    TRgnDrawerEx::DrawContent();
    // Placed from the top again, so the dispatch price shares the line of the region's name.
    FTextY = FTextDY / 8 + FY;
    PriceLine(FRegion->DispatchPrice, 1.5);
    const TFCAS& fcas = FContext.FCASOf(*FRegion);
    const auto price = [&](TElectricityMarket market) {
        // The prices are indexed by the market's enum value. A missing one is shown with a dollar
        // sign too, so ValueRow picks the same reference width and the column stays aligned.
        const double value = fcas.CurrentPrice.at(static_cast<std::size_t>(market));
        return std::isnan(value) ? QStringLiteral("$-.--") : GlobalFunctions::FormatPrice(value, true);
    };
    using M = TElectricityMarket;
    const std::pair<const char*, M> raise[] = {
        {"R1s", M::Raise1s}, {"R6s", M::Raise6s}, {"R60s", M::Raise60s}, {"R5m", M::Raise5m}, {"RReg", M::RaiseReg}};
    const std::pair<const char*, M> lower[] = {
        {"L1s", M::Lower1s}, {"L6s", M::Lower6s}, {"L60s", M::Lower60s}, {"L5m", M::Lower5m}, {"LReg", M::LowerReg}};
    FTextY = FTextDY * 2 + FY;
    for (const auto& [label, market] : raise)
        ValueRow(QLatin1String(label), price(market), 2);
    // The second column starts at the middle of the box, with the cursor back at the height of the
    // first row.
    FTextX = FW / 2 + FX + 1;
    FTextY = FTextDY * 2 + FY;
    for (const auto& [label, market] : lower)
        ValueRow(QLatin1String(label), price(market), 2);
}

// ---- Interconnectors ----

TIcDrawer::TIcDrawer(const TMapDrawContext& context, double x, double y, double w, double h,
                     const TInterconnectorDefn& defn, bool drawLimits)
    : TCurrentDrawer(context, x, y, w, h), FIcDefn(defn), FDrawLimits(drawLimits)
{
    FFontSize = FH / 4;
}

void TIcDrawer::DrawContent()
{
    using LiveRules::TArrowDirection;
    const TInterconnector* link = Current().Interconnectors().ObjectOf(QLatin1String(FIcDefn.Code));
    // A NaN metered flow stands for a link without data and hides it all, though the figures drawn
    // are the target flow and the limits.
    if (!link || std::isnan(link->MeteredFlow))
        return;
    const double TF = link->TargetFlow, IL = link->ImportLimit, EL = link->ExportLimit;
    const QColor shade = TQuorvaneThemes::AdaptColour(LiveRules::ArrowColour(LiveRules::FlowShade(TF, IL, EL)));
    const TArrowDirection direction = LiveRules::FlowDirection(link->Code(), TF, FIcDefn.NS);
    const auto arrow = [&](TArrowDirection d, int x, int y, int size) {
        const QPolygon polygon = LiveRules::ArrowPolygon(d, QPoint(x, y), size);
        FCanvas.Polygon(QList<QPoint>(polygon.begin(), polygon.end()));
    };
    // A zero flow has no direction, so there is no arrow, but the 0 is still written.
    if (TF != 0) {
        const int s = MapRules::RoundEven(FW / 2.2);
        FCanvas.SetPen(shade, 1, false);
        FCanvas.SetBrush(shade, false);
        if (FIcDefn.NS)
            arrow(direction, FX + 3, FY - FH / 6 + 2, s);
        else
            arrow(direction, FX - 6, FY, s);
    }
    FCanvas.SetBrush(QColor(), true);
    Font(FFontSize * 3 / 2, true, TQuorvaneThemes::AdaptColour(DrawerBlack));
    const QString flow = MapRules::WholeMagnitude(TF);
    if (FIcDefn.NS)
        TextAt(FX + FW + 2, FY, flow);
    else
        TextAt(FW / 2 + FX - 2, FH / 4 + FY, flow);
    if (!FDrawLimits)
        return;
    const QColor navy = TQuorvaneThemes::AdaptColour(DrawerNavy, BackgroundColor, true);
    const int size = MapRules::RoundEven(FW / 6.5);
    FCanvas.SetPen(navy, 1, false);
    FCanvas.SetBrush(navy, false);
    if (FIcDefn.NS) {
        const int x = (FW - size) / 2 + FX - 2;
        // The sign of a limit gives its arrow: positive points up, negative down, or left and
        // right on a link that is not north-south. An import limit of -400 points down; one above
        // zero, which does not allow a reverse flow, points up like the export limit.
        arrow(EL > 0 ? TArrowDirection::adUp : TArrowDirection::adDown, x, FY - FH / 3, size);
        arrow(IL < 0 ? TArrowDirection::adDown : TArrowDirection::adUp, x, FH / 2 + FY, size);
    } else {
        arrow(EL < 0 ? TArrowDirection::adRight : TArrowDirection::adLeft, FX - FW / 2, FY + FH, size);
        arrow(IL > 0 ? TArrowDirection::adLeft : TArrowDirection::adRight, FX + FW, FY + FH, size);
    }
    FCanvas.SetBrush(QColor(), true);
    Font(FFontSize, true, navy);
    if (FIcDefn.NS) {
        TextAt(FX + FW, FY - FH / 3, MapRules::WholeMagnitude(EL));
        TextAt(FX + FW, FH / 2 + FY, MapRules::WholeMagnitude(IL));
    } else {
        TextAt(FX - FW / 4, FY + FH, MapRules::WholeMagnitude(EL));
        TextRightAt(FX + FW - 2, FY + FH, MapRules::WholeMagnitude(IL));
    }
}

// ---- Weather ----

TTempDrawer::TTempDrawer(const TMapDrawContext& context, double x, double y, double w, double h)
    : TBaseDrawer(context, x, y, w, h)
{
    FFontSize = std::min(FH / 50, 8);
}

void TTempDrawer::DrawContent()
{
    // One point per 50 pixels of map height, kept between 8 and 12: a height of 500 gives 10.
    const int f = std::clamp(FH / 50, 8, 12);
    FFontSize = f;
    const QString shortName = MapRules::ShortStationName(FWeather.Name);
    // The name's own font, the one every station after the first is measured in.
    Font(f * 5 / 6, false, TQuorvaneThemes::AdaptColour(DrawerBlack));
    // Linear placing on the continent picture: its left edge is longitude 115 and its width 40.5
    // degrees, its top latitude -11 and its height 35 degrees. On a map of 810 by 700, longitude
    // 145 and latitude -38 fall 600 right and 540 down. These numbers belong to the picture and
    // change with it.
    const int x = static_cast<int>(std::trunc((FWeather.Long - 115) * FW / 40.5 + FX));
    const int y = std::max(0, static_cast<int>(std::trunc((FWeather.Lat + 11) * FH / -35 + FY)));
    const int NW = FCanvas.TextWidth(shortName), NH = FCanvas.TextHeight(shortName);
    FHintRect = QRect(QPoint(x - NW / 2, y + 3 * NH), QPoint(x + NW / 2 - 1, y + 5 * NH - 1));

    const QString degrees = FWeather.Temp + QStringLiteral("°");
    Font(f, true, MapRules::TemperatureColour(FWeather.Temp));
    // The temperature gets an opaque background to stay readable over the map. It is cleared again
    // before the name, which would otherwise be filled as well.
    FCanvas.SetTextBackground(TQuorvaneThemes::AdaptColour(Qt::white), false);
    TextAt(x - FCanvas.TextWidth(degrees) / 2, y - f / 4, FWeather.TempIsValid ? degrees : QStringLiteral("N/A"));
    FCanvas.SetTextBackground(QColor(), true);
    // A station with a forecast maximum has its name in blue, the others in the plain text colour.
    // The size is the one NW was measured in, which keeps the name centred on the station.
    Font(f * 5 / 6, false,
         FWeather.ForecastMax.isEmpty() ? TQuorvaneThemes::AdaptColour(DrawerBlack)
                                        : TQuorvaneThemes::LightOrDark(QColor(64, 64, 255), DrawerLightBlue));
    TextAt(x - NW / 2, y + f + 1, shortName);
}

} // namespace qv
