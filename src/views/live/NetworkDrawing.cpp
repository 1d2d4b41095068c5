/*
 * Converts between the schematic's design coordinates and window pixels, keeps the live values of
 * its nodes, and paints one region of the network through a canvas interface. PaintNetwork fills
 * the background, lets a short-lived TPaint object draw the region, and puts the disclaimer on
 * last. TPaint takes positions from the view, colours from the theme helpers and outage state from
 * the network. It reaches the screen through INetworkCanvas, which TPainterCanvas implements over
 * a QPainter. The canvas is stateful, so pen, brush and font have to be set before the shape or
 * text that uses them.
 */
#include "NetworkDrawing.h"

#include "GlobalFunctions.h"
#include "QuorvaneThemes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <deque>

namespace qv {

namespace {

int RoundInt(double value) { return static_cast<int>(Round(value)); }

} // namespace

// ---- The view ----

int TNetworkView::ToScreenX(double x) const { return RoundInt(x * ScaleX() + W / 2.0 - PX * ScaleX()); }
// The vertical mapping carries a fixed 10 pixel shift downwards that does not scale; ToDesignY
// subtracts the same 10, so the two must change together.
int TNetworkView::ToScreenY(double y) const { return RoundInt(y * ScaleY() + H / 2.0 - PY * ScaleY() + 10); }
// The inverse of ToScreenX. The result is rounded to a whole design unit, so a trip from pixel to
// design and back can land a few pixels off when the scale is large.
int TNetworkView::ToDesignX(int px) const { return RoundInt((px - W / 2.0 + PX * ScaleX()) / ScaleX()); }
int TNetworkView::ToDesignY(int py) const { return RoundInt((py - 10 - H / 2.0 + PY * ScaleY()) / ScaleY()); }
// A length scales without the centre or the pan, so it keeps its pixel size wherever the view is
// moved.
int TNetworkView::LengthX(double d) const { return RoundInt(d * ScaleX()); }
int TNetworkView::LengthY(double d) const { return RoundInt(d * ScaleY()); }

// Moves the picture by a pixel distance. The centre goes the opposite way: dx = 10 at a scale of 2
// lowers PX by 5, and what was drawn shifts 10 pixels to the right. False means nothing moved,
// either for a zero distance or because the window has no size yet.
bool TNetworkView::PanBy(int dx, int dy)
{
    if ((dx == 0 && dy == 0) || W <= 0 || H <= 0)
        return false;
    PX = static_cast<float>(PX - dx / ScaleX());
    PY = static_cast<float>(PY - dy / ScaleY());
    return true;
}

// Pulls the drawing back when an edge has come inside the window. One edge per axis is corrected
// in a call, and left and top are tested first. With left at 30 pixels and a scale of 2, PX grows
// by 15, which brings the left edge to 0.
void TNetworkView::ClampPan()
{
    if (W <= 0 || H <= 0)
        return;
    const int left = ToScreenX(0);
    const int right = ToScreenX(NetworkDesignWidth);
    if (left > 0)
        PX = static_cast<float>(PX + left / ScaleX());
    else if (right < W)
        PX = static_cast<float>(PX - (W - right) / ScaleX());
    const int top = ToScreenY(0);
    const int bottom = ToScreenY(NetworkDesignHeight);
    if (top > 0)
        PY = static_cast<float>(PY + top / ScaleY());
    else if (bottom < H)
        PY = static_cast<float>(PY - (H - bottom) / ScaleY());
}

// Sets the zoom and, when a point is given, zooms about it instead of the window's centre. A
// coordinate of -1 in either direction means no point. The value is taken as it comes; ZoomIn and
// ZoomOut are what hold it within the limits.
bool TNetworkView::ZoomTo(double zoom, QPoint at)
{
    const bool point = at.x() != -1 && at.y() != -1;
    // Brings the point to the middle, where a change of scale leaves it in place, and afterwards
    // takes it back. With W 800 and at.x 600 the pans are -200 and +200 pixels. The first has to
    // run at the old scale and the second at the new one, so the assignment to Zoom must stay
    // between them.
    if (point)
        PanBy(RoundInt(W / 2.0 - at.x()), RoundInt(H / 2.0 - at.y()));
    Zoom = zoom;
    if (point)
        PanBy(RoundInt(at.x() - W / 2.0), RoundInt(at.y() - H / 2.0));
    // Comes last because zooming out or panning back can bring an edge of the drawing into the
    // window; near the border this may shift the chosen point.
    ClampPan();
    return true;
}

// False at the limit tells the caller that nothing changed. The last step is cut short by
// std::min, so a zoom just under the maximum ends exactly on it.
bool TNetworkView::ZoomIn(QPoint at)
{
    if (Zoom >= NetworkMaxZoom)
        return false;
    return ZoomTo(std::min(Zoom + NetworkZoomStep, NetworkMaxZoom), at);
}

bool TNetworkView::ZoomOut(QPoint at)
{
    if (Zoom <= NetworkMinZoom)
        return false;
    return ZoomTo(std::max(Zoom - NetworkZoomStep, NetworkMinZoom), at);
}

// ---- The window's values ----

const TNetworkNodeLive& TNetworkLiveValues::Node(int regionIndex, std::int32_t nodeID) const
{
    // One shared default record answers for nodes without live values, so the painting code need
    // not test for a missing entry. A reference to a found entry holds only until FNodes is
    // changed.
    static const TNetworkNodeLive none;
    const auto found = FNodes.constFind(NodeKey(regionIndex, nodeID));
    return found == FNodes.constEnd() ? none : *found;
}

// Resets the constraint fields in place and keeps the entries, so generation and interconnector
// flows survive a refresh of the constraints.
void TNetworkLiveValues::ClearConstrained()
{
    for (TNetworkNodeLive& node : FNodes) {
        node.Constrained = false;
        node.ConstraintValue = 0;
        node.ConstraintIDs.clear();
    }
}

// The counterpart for flows and limits; generation and the constraint fields stay as they are.
void TNetworkLiveValues::ClearInterconnectors()
{
    for (TNetworkNodeLive& node : FNodes) {
        node.MWFlow = 0;
        node.ExportLimit = 0;
        node.ImportLimit = 0;
    }
}

// ---- The painter's canvas ----

TPainterCanvas::TPainterCanvas(QPainter& painter, QSize size) : FPainter(painter), FSize(size)
{
    FPainter.setRenderHint(QPainter::Antialiasing, false);
}

void TPainterCanvas::Fill(const QColor& colour) { FPainter.fillRect(QRect(QPoint(0, 0), FSize), colour); }

// With clear set, colour and width are ignored and shapes get no outline. Otherwise round caps and
// joins let thick lines that share an end point meet without a notch.
void TPainterCanvas::SetPen(const QColor& colour, int width, bool clear)
{
    if (clear) {
        FPainter.setPen(Qt::NoPen);
        return;
    }
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    FPainter.setPen(pen);
}

void TPainterCanvas::SetBrush(const QColor& colour, bool clear)
{
    FPainter.setBrush(clear ? QBrush(Qt::NoBrush) : QBrush(colour));
}

void TPainterCanvas::SetFont(const QString& family, int pointSize, bool bold, const QColor& colour)
{
    QFont font(family);
    // Converts points to pixels at a fixed 96 per inch, so text keeps its proportion to the
    // drawing whatever resolution the device reports. Integer division cuts 8 points to 10 pixels.
    // The floor of 1 is there because Qt refuses a pixel size of zero or less.
    font.setPixelSize(std::max(1, pointSize * 96 / 72));
    font.setBold(bold);
    FPainter.setFont(font);
    // QPainter draws text with the pen, which here belongs to the shapes, so the text colour is
    // kept apart and swapped in by Text and TextInBox.
    FTextColour = colour;
}

void TPainterCanvas::Line(QPoint from, QPoint to) { FPainter.drawLine(from, to); }

void TPainterCanvas::Rectangle(int left, int top, int right, int bottom)
{
    // Treats right and bottom as exclusive. QPainter's outline reaches one pixel past the
    // rectangle's width, so left 10 and right 20 give a width of 9 and a one-pixel outline over
    // columns 10 to 19. A box turned inside out collapses to zero size.
    FPainter.drawRect(QRect(left, top, std::max(0, right - left - 1), std::max(0, bottom - top - 1)));
}

void TPainterCanvas::Ellipse(int left, int top, int right, int bottom)
{
    FPainter.drawEllipse(QRect(left, top, std::max(0, right - left - 1), std::max(0, bottom - top - 1)));
}

void TPainterCanvas::Polygon(const QList<QPoint>& corners) { FPainter.drawPolygon(corners.data(), corners.size()); }

// Measures with the font set last, so SetFont has to come before any centring or right alignment.
int TPainterCanvas::TextWidth(const QString& text) { return FPainter.fontMetrics().horizontalAdvance(text); }

void TPainterCanvas::Text(int x, int y, const QString& text)
{
    const QPen pen = FPainter.pen();
    FPainter.setPen(FTextColour);
    // The large rectangle only serves to make x and y the top left corner of the text; the
    // overload of drawText that takes a point would put the baseline there.
    FPainter.drawText(QRect(x, y, 4000, 2000), Qt::AlignLeft | Qt::AlignTop, text);
    FPainter.setPen(pen);
}

void TPainterCanvas::TextInBox(const QRect& box, const QString& text)
{
    const QPen pen = FPainter.pen();
    FPainter.setPen(FTextColour);
    FPainter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    FPainter.setPen(pen);
}

void TPainterCanvas::Icon(int x, int y, int index) { FPainter.drawImage(x, y, OutageIcon(index)); }

// Index 0 is the red disc with a white bar for a current outage; any other index gives the orange
// warning triangle for a future one. Both are drawn once, on first use, and then shared by every
// canvas.
const QImage& TPainterCanvas::OutageIcon(int index)
{
    static const QImage icons[2] = {
        [] {
            QImage image(NetworkDrawing::OutageIconSize, NetworkDrawing::OutageIconSize, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(120, 0, 0), 1.5));
            p.setBrush(QColor(220, 20, 20));
            p.drawEllipse(QRectF(2, 2, 20, 20));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(6, 10, 12, 4));
            return image;
        }(),
        [] {
            QImage image(NetworkDrawing::OutageIconSize, NetworkDrawing::OutageIconSize, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(140, 80, 0), 1.5));
            p.setBrush(QColor(255, 165, 0));
            const QPointF corners[] = {{12, 2}, {22, 21}, {2, 21}};
            p.drawPolygon(corners, 3);
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(QPointF(12, 8), QPointF(12, 15));
            p.drawPoint(QPointF(12, 18));
            return image;
        }(),
    };
    return icons[index == 0 ? 0 : 1];
}

namespace NetworkDrawing {

namespace {

const QColor Grey(128, 128, 128);
const QColor SearchGreen(0, 255, 0);
const QColor ConstrainedRed(224, 0, 0);
const QColor ConstrainedGreen(0, 128, 0);
const QColor OutOfCommission(160, 160, 164);
const QColor Purple(128, 0, 128);
const QColor SkyBlue(135, 206, 235);
const QColor Navy(0, 0, 128);
const QColor InterconnectorBlue(50, 100, 205);
const QColor BusBarPurple(147, 112, 219);
const QColor OutageRed(255, 0, 0);
const QColor OutageOrange(255, 165, 0);
const QColor PlainLine(143, 188, 143);
const QColor Maroon(128, 0, 0);

const QString Disclaimer = QStringLiteral(
    "Disclaimer: Schematic details have been simplified and are not necessarily accurate or up to date.  "
    "Not all outages may be identified.");

QColor Adapt(const QColor& c) { return TQuorvaneThemes::AdaptColour(c); }
QColor Soften(const QColor& c) { return TQuorvaneThemes::SoftenColour(c); }

// One paint: the canvas, the view, the switches derived at its start.
class TPaint
{
public:
    TPaint(INetworkCanvas& canvas, const TNetwork& network, int regionIndex, const TNetworkView& view,
           const TNetworkDrawOptions& options, const TNetworkLiveValues& live, const QSet<const TNetObject*>& search)
        : C(canvas), Network(network), RegionIndex(regionIndex), V(view), O(options), Live(live), Search(search),
          SearchActive(!search.isEmpty()), Captions(!options.Editing || options.NodeCaptions),
          Values(!options.Editing || options.NodeValues), DUIDs(options.Editing && Values && options.DUIDs),
          LineIDs(options.Editing && options.LineIDs), Text(TextColour()), Background(BackgroundColour())
    {
    }

    // The order is the stacking order: nodes cover the ends of the lines, and IDs go over both.
    // Outage icons are queued while lines are drawn and come out last, otherwise a later line or
    // node could paint over them.
    void Run(const TNetRegion& region)
    {
        for (const auto& line : region.Lines())
            DrawLine(*line);
        for (const auto& node : region.Nodes())
            DrawNode(*node);
        if (LineIDs)
            DrawLineIDs(region);
        while (!Icons.empty()) {
            const TDrawInstruction i = Icons.front();
            Icons.pop_front();
            C.Icon(i.x, i.y, i.index);
        }
    }

    void DrawDisclaimer()
    {
        C.SetBrush(Background, false);
        // The font must be set before the next line measures the text to align it 10 pixels from
        // the right edge.
        C.SetFont(LabelFamily(), 8, false, Adapt(Maroon));
        C.Text(C.Width() - C.TextWidth(Disclaimer) - 10, C.Height() - 18, Disclaimer);
    }

private:
    // Text grows with the square root of the vertical scale, so labels stay readable when zoomed
    // out and do not swamp the shapes when zoomed in: at factor 1 a scale of 4 gives 17 points,
    // and a scale of 16 gives 34. Results below 2 become 1, so a size of zero is never asked for.
    int FontSize(double factor) const
    {
        const int size = static_cast<int>(Round(factor * 8.5 * std::sqrt(V.ScaleY())));
        return size < 2 ? 1 : size;
    }
    void DrawLabel(const QString& text, int x, int y, double factor, bool bold = false)
    {
        C.SetFont(LabelFamily(), FontSize(factor), bold, FontColour);
        C.Text(x, y, text);
    }
    void DrawLabelCentred(const QString& text, int x, int y, int width, double factor, bool bold = false)
    {
        C.SetFont(LabelFamily(), FontSize(factor), bold, FontColour);
        // Text wider than the given width gets a negative offset and overhangs both sides equally.
        // A width of 0 therefore centres the text on x itself, which DrawLineIDs relies on.
        C.Text(x + (width - C.TextWidth(text)) / 2, y, text);
    }
    void DrawLabelInBox(const QString& text, int x, int y, int width, int height, double factor)
    {
        C.SetFont(LabelFamily(), FontSize(factor), false, FontColour);
        C.TextInBox(QRect(x, y, width, height), text);
    }
    // Removes pen and brush and puts the label colour back to the theme's text colour, so that a
    // label does not inherit the colours of the shape drawn before it.
    void ClearTools()
    {
        C.SetPen(Text, 1, true);
        C.SetBrush(Text, true);
        FontColour = Text;
    }

    // Colours a line by the first rule that applies: selection, search, current outage, future
    // outage, voltage, plain. A search therefore hides the outage colours, but the outage icons
    // are still queued. Lines at 0kV show up only while editing.
    void DrawLine(const TNetLine& line)
    {
        if (!O.Editing && line.Voltage() == u"0kV")
            return;
        const TLineOutageState outage = LineOutageState(Network, line, O.CurrentTime, O.DaysOfOutages);
        QColor colour;
        if (line.IsSelected())
            colour = SelectionColour();
        else if (SearchActive)
            colour = Search.contains(&line) ? SearchGreen : Grey;
        else if (outage.Current)
            colour = OutageRed;
        else if (outage.Future)
            colour = OutageOrange;
        else if (O.ColourVoltageFuel)
            colour = VoltageColour(line.Voltage());
        else
            colour = PlainLine;
        // True for every case except voltage colours. Those come from VoltageColour already
        // softened for the theme and must not be adapted a second time. A new colour rule above
        // has to be reflected here too.
        const bool themed = line.IsSelected() || SearchActive || outage.Current || outage.Future || !O.ColourVoltageFuel;
        C.SetPen(themed ? Adapt(colour) : colour, 3, false);
        const QPoint from(V.ToScreenX(line.X() - 1), V.ToScreenY(line.Y()));
        C.Line(from, from + QPoint(V.LengthX(line.Width()), V.LengthY(line.Height())));
        if (outage.Current || outage.Future) {
            // Centres the icon on the middle of the line by stepping back half its size, which is
            // in pixels and does not scale. A line with both kinds of outage gets the icon for the
            // current one.
            Icons.push_back({V.ToScreenX(line.X() - 1) + V.LengthX(line.Width() / 2.0) - OutageIconSize / 2,
                             V.ToScreenY(line.Y() - 1) + V.LengthY(line.Height() / 2.0) - OutageIconSize / 2,
                             outage.Current ? 0 : 1});
        }
    }

    void DrawNode(const TNetNode& node)
    {
        if (!O.Editing && node.Voltage() == u"0kV")
            return;
        const TNetworkNodeLive& live = Live.Node(RegionIndex, node.ID());
        switch (node.NodeType()) {
        case TNetNodeType::nntGenerator:
            DrawGenerator(node, live);
            break;
        case TNetNodeType::nntTransformer:
            // Transformers are not looked up in the search set: during a search they all turn grey
            // unless selected.
            C.SetPen(Adapt(node.IsSelected() ? SelectionColour() : SearchActive ? Grey : Navy), 3, false);
            C.SetBrush(Background, false);
            NodeRectangle(node);
            break;
        case TNetNodeType::nntInterconnector:
            DrawInterconnector(node, live);
            break;
        case TNetNodeType::nntBusBar:
        case TNetNodeType::nntRegRefNode:
            DrawBusBar(node, live);
            break;
        case TNetNodeType::nntJunction:
            DrawJunction(node);
            break;
        case TNetNodeType::nntUnKnown:
            break;
        }
    }

    // Adds scaled lengths to the rounded corner instead of converting the far corner, so the
    // rectangle does not change size by a pixel as the view is panned.
    void NodeRectangle(const TNetNode& node)
    {
        C.Rectangle(V.ToScreenX(node.X()), V.ToScreenY(node.Y()), V.ToScreenX(node.X()) + V.LengthX(node.Width()),
                    V.ToScreenY(node.Y()) + V.LengthY(node.Height()));
    }

    double LocalPriceFactor(const TNetNode& node, const TNetworkNodeLive& live) const
    {
        return NodeLossFactor(node, O.CurrentTime, live.LiveGen);
    }

    // Draws a generator as a filled circle with its fuel letters and a value or name below. The
    // chain picks the fill by priority: selection while editing, search, constraint, commissioning
    // state, output, then fuel or plain blue.
    void DrawGenerator(const TNetNode& node, const TNetworkNodeLive& live)
    {
        QColor fill;
        bool clearPen = true;
        if (node.IsSelected() && O.Editing) {
            clearPen = false;
            C.SetPen(Adapt(SelectionColour()), 3, false);
            fill = Background;
        } else if (SearchActive) {
            fill = Adapt(Search.contains(&node) ? SearchGreen : Grey);
        } else if (live.Constrained && O.ConstrainedUnits && !O.Editing) {
            // The sign of the constraint value chooses the colour: zero and above is red, below
            // zero is green.
            fill = live.ConstraintValue >= 0 ? Soften(ConstrainedRed) : Adapt(ConstrainedGreen);
        } else if (node.AllGeneratorsNotInCommissionOn(O.CurrentTime)) {
            // Output is tested from the lowest value up: -1 and below is purple, anything else up
            // to zero is grey. So -5 gives purple, and a slight -0.4 counts as idle.
            fill = Adapt(OutOfCommission);
        } else if (live.LiveGen <= -1) {
            fill = Adapt(Purple);
        } else if (live.LiveGen <= 0) {
            fill = Adapt(Grey);
        } else if (O.ColourVoltageFuel) {
            fill = FuelColour(node.FuelType());
        } else {
            fill = Soften(SkyBlue);
        }
        if (clearPen)
            C.SetPen(fill, 3, true);
        C.SetBrush(fill, false);

        // The diameter grows with the square root of the scale: a node 30 high at a scale of 4
        // measures 120 pixels, the root of 120 / 30 is 2, and the circle becomes 60 wide. The
        // height is a divisor here, so a generator node needs one above zero.
        const int d = static_cast<int>(Round(std::sqrt(double(V.LengthY(node.Height())) / node.Height()) * node.Height()));
        // The horizontal centre is half the node's height from its left edge, not half its width,
        // so the circle sits in a square at the left of the node.
        const int left = V.ToScreenX(Round(node.Height() * 0.5) + node.X()) - static_cast<int>(Round(d * 0.5));
        const int top = V.ToScreenY(node.Y()) + V.LengthY(node.Height()) / 2 - d / 2;
        C.Ellipse(left, top, left + d, top + d);

        const QString fuel = node.FuelType();
        // Several fuels start with B, so these show two letters, such as "Ba" or "Bl"; the rest
        // show one.
        const QString letter = fuel.startsWith(u'B') ? fuel.left(2) : fuel.left(1);
        C.SetBrush(fill, true);
        FontColour = TQuorvaneThemes::LightOrDark(Qt::white, Qt::black);
        DrawLabelCentred(letter, left, top + d / 8, d, 1.75);

        if (!Values)
            return;
        ClearTools();
        const int valueY = V.ToScreenY(node.Y()) + V.LengthY(29);
        if (!DUIDs) {
            // A factor of 0 means there is no price to show. The label then falls back to the
            // generation if that is switched on, and stays empty otherwise, because the name
            // appears only with prices off.
            const double factor = O.ShowPrice ? LocalPriceFactor(node, live) : 0;
            if (O.ShowPrice && factor != 0) {
                DrawLabelCentred(GlobalFunctions::FormatPriceCompact(O.DispatchPrice * factor, true),
                                 V.ToScreenX(node.X()), valueY, V.LengthX(node.Width()), 1.0, true);
            } else if (O.ShowGeneration) {
                DrawLabelCentred(GlobalFunctions::FormatQuantity(live.LiveGen, QString()), V.ToScreenX(node.X()), valueY,
                                 V.LengthX(node.Width()), 1.0, true);
            } else if (!O.ShowPrice && node.Name() != u"null") {
                QString name = node.Name();
                // Shortens a name such as "Hill WF" to "Hill" by cutting the blank and the two
                // letters.
                if (name.contains(u" WF"))
                    name.chop(3);
                DrawLabel(name, V.ToScreenX(node.X() + node.LabelDedent()), valueY, 1.0);
            }
        } else {
            QStringList duids;
            for (const TNetGenerator* g : node.Generators())
                duids << g->DUID();
            // The box is twice the node's width and starts half a width to its left, which centres
            // the list of DUIDs under the node.
            DrawLabelInBox(duids.join(u'\n'), V.ToScreenX(node.X()) - V.LengthX(node.Width()) / 2, valueY,
                           V.LengthX(2 * node.Width()), V.LengthY(2 * node.Height()), 1.0);
        }
    }

    // Draws a bar with an arrow head for the direction of flow, its name above and the flow below.
    // An interconnector is not looked up in the search set and turns grey during a search; a
    // constrained one is red whatever the sign of the constraint value.
    void DrawInterconnector(const TNetNode& node, const TNetworkNodeLive& live)
    {
        QColor colour;
        if (node.IsSelected() && O.Editing)
            colour = Adapt(SelectionColour());
        else if (SearchActive)
            colour = Adapt(Grey);
        else if (live.Constrained && O.ConstrainedUnits && !O.Editing)
            colour = Soften(ConstrainedRed);
        else
            colour = Adapt(InterconnectorBlue);
        C.SetPen(colour, 3, false);
        C.SetBrush(colour, false);
        const int s = V.LengthY(20);
        const int x = V.ToScreenX(node.X());
        const int y = V.ToScreenY(node.Y());
        // The arrow points right when a positive flow meets the normal direction or a flow that is
        // not positive meets the reverse one: +50 with true and -50 with false both point right. A
        // flow of zero counts as not positive, so with the normal direction it points left.
        if ((live.MWFlow > 0) == node.InterconnectorNormalDirection()) {
            C.Rectangle(x - V.LengthX(8), y, x + V.LengthX(node.Width() - 10), y + V.LengthY(node.Height()));
            const QPoint at(x + V.LengthX(node.Width() - 18), y - V.LengthY(16));
            C.SetPen(colour, 1, false);
            // The head is s wide and 2 * s high, both from the vertical scale, so it keeps its
            // shape if the two scales differ.
            C.Polygon({at, at + QPoint(s, s), at + QPoint(0, 2 * s)});
        } else {
            C.Rectangle(x, y, x + V.LengthX(node.Width()), y + V.LengthY(node.Height()));
            const QPoint at(x - V.LengthX(10), y - V.LengthY(16));
            C.SetPen(colour, 1, false);
            C.Polygon({at + QPoint(s, 0), at + QPoint(0, s), at + QPoint(s, 2 * s)});
        }
        if (!Captions)
            return;
        ClearTools();
        DrawLabel(node.Name(), x + V.LengthX(node.LabelDedent()), y - V.LengthY(16), 1.0);
        DrawLabel(GlobalFunctions::FormatMagnitude(live.MWFlow, QStringLiteral("MW")), x + V.LengthX(node.LabelDedent()),
                  y + V.LengthY(9), 1.0, true);
    }

    void DrawBusBar(const TNetNode& node, const TNetworkNodeLive& live)
    {
        const bool reference = node.NodeType() == TNetNodeType::nntRegRefNode;
        QColor fill, pen;
        if (node.IsSelected() && O.Editing) {
            fill = pen = Adapt(SelectionColour());
        } else if (SearchActive) {
            fill = pen = Adapt(Search.contains(&node) ? SearchGreen : Grey);
        } else {
            fill = O.ColourVoltageFuel ? VoltageColour(node.Voltage()) : Adapt(BusBarPurple);
            pen = reference ? Text : fill;
        }
        // Only the reference node gets an outline; on a plain bus bar, selection and search show
        // through the fill alone.
        C.SetPen(pen, 3, !reference);
        C.SetBrush(fill, false);
        NodeRectangle(node);
        if (!Captions)
            return;
        ClearTools();
        const double factor = O.ShowPrice ? LocalPriceFactor(node, live) : 0;
        QString caption;
        // The price replaces the name when there is a factor to work with; the text "null" stands
        // for a node without a name and is not drawn.
        if (O.ShowPrice && factor != 0)
            caption = GlobalFunctions::FormatPrice(O.DispatchPrice * factor, true);
        else if (node.Name() != u"null")
            caption = node.Name();
        if (!caption.isEmpty())
            DrawLabel(caption, V.ToScreenX(node.X()) + V.LengthX(node.LabelDedent()), V.ToScreenY(node.Y()) - V.LengthY(15),
                      1.0);
    }

    // The box is an editing aid and is left out of the normal view, whereas the name appears in
    // both modes, subject to the caption switch.
    void DrawJunction(const TNetNode& node)
    {
        if (O.Editing) {
            C.SetPen(node.IsSelected() ? Adapt(SelectionColour()) : SearchActive ? Adapt(Grey) : Text, 3, false);
            C.SetBrush(Text, true);
            NodeRectangle(node);
        }
        if (Captions && node.Name() != u"null" && !node.Name().isEmpty()) {
            ClearTools();
            DrawLabel(node.Name(), V.ToScreenX(node.X()) + V.LengthX(node.LabelDedent() + 5),
                      V.ToScreenY(node.Y()) + V.LengthY(5), 1.0);
        }
    }

    void DrawLineIDs(const TNetRegion& region)
    {
        FontColour = TQuorvaneThemes::LightOrDark(Qt::black, Qt::white);
        C.SetBrush(Text, true);
        for (const auto& line : region.Lines()) {
            const QString text = line->SystemLinesCommaText();
            // A line without positive width counts as upright and gets its ID to the right of its
            // middle; others get it centred below, with a width of 0 passed so that x is the
            // centre.
            if (line->Width() < 1)
                DrawLabel(text, V.ToScreenX(line->X() - 1) + V.LengthX(4), V.ToScreenY(line->Y()) + V.LengthY(line->Height()) / 2,
                          0.6);
            else
                DrawLabelCentred(text, V.ToScreenX(line->X() - 1) + V.LengthX(line->Width()) / 2,
                                 V.ToScreenY(line->Y()) + V.LengthY(line->Height()) + V.LengthY(4), 0, 0.6);
        }
    }

    INetworkCanvas& C;
    const TNetwork& Network;
    int RegionIndex;
    const TNetworkView& V;
    const TNetworkDrawOptions& O;
    const TNetworkLiveValues& Live;
    const QSet<const TNetObject*>& Search;
    // Members are initialised in the order declared here, and DUIDs is computed from Values, so
    // Values must stay in front of it.
    bool SearchActive, Captions, Values, DUIDs, LineIDs;
    QColor Text, Background;
    QColor FontColour;
    // Filled by DrawLine and emptied at the end of Run, in the order the lines were drawn.
    std::deque<TDrawInstruction> Icons;
};

} // namespace

// Every label takes its family name from here, so the substitution is registered before the first
// font with that name is made.
QString LabelFamily()
{
    // The schematic's narrow face; the narrow Liberation face stands in for it where
    // the platform has no font of that name.
    static const bool substituted = [] {
        QFont::insertSubstitution(QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"));
        return true;
    }();
    (void)substituted;
    return QStringLiteral("Arial Narrow");
}

const QColor& SelectionColour()
{
    static const QColor colour(237, 28, 36);
    return colour;
}

// Matches the whole text including case, so "66kv" is not found and gives the softened grey, as
// does any voltage outside the table. The result is already fitted to the theme; callers use it as
// it is.
QColor VoltageColour(const QString& voltage)
{
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("11kV"), QColor(135, 206, 235)}, {QStringLiteral("22kV"), QColor(0, 128, 0)},
        {QStringLiteral("33kV"), QColor(3, 158, 167)},   {QStringLiteral("66kV"), QColor(184, 118, 99)},
        {QStringLiteral("110kV"), QColor(133, 42, 42)},  {QStringLiteral("132kV"), QColor(65, 90, 174)},
        {QStringLiteral("220kV"), QColor(131, 158, 85)}, {QStringLiteral("275kV"), QColor(85, 82, 90)},
        {QStringLiteral("330kV"), QColor(148, 77, 125)}, {QStringLiteral("500kV"), QColor(166, 166, 0)},
    };
    const auto found = colours.constFind(voltage);
    return found == colours.constEnd() ? Soften(Adapt(Grey)) : Soften(*found);
}

// Looks at the first two letters only, and case counts. The first four colours are adapted to the
// theme, the others are fixed. An empty, shorter or unknown text ends at white.
QColor FuelColour(const QString& fuelType)
{
    const QStringView two = QStringView(fuelType).left(2);
    if (two == u"Bl")
        return Adapt(QColor(0, 0, 0));
    if (two == u"Br")
        return Adapt(QColor(139, 69, 19));
    if (two == u"Hy")
        return Adapt(QColor(0, 0, 255));
    if (two == u"Ga")
        return Adapt(QColor(255, 165, 0));
    if (two == u"Wi")
        return QColor(166, 202, 240);
    if (two == u"Li")
        return QColor(128, 0, 128);
    if (two == u"Bi")
        return QColor(128, 222, 128);
    if (two == u"So")
        return QColor(240, 240, 0);
    if (two == u"Ba")
        return QColor(0, 100, 0);
    return QColor(255, 255, 255);
}

QColor BackgroundColour() { return TQuorvaneThemes::StyleColor(TStyleColor::scWindow); }
QColor TextColour() { return TQuorvaneThemes::StyleFontColor(TStyleFont::sfButtonTextNormal); }

// Classifies an outage at the given time. Times count in days, so time + days is the end of the
// look-ahead: at 100 with 7 days, a start at 106.9 is future and one at 107 is not. An outage
// starting exactly now is still future, and one ending exactly now is neither.
TOutageKind OutageKind(const TNetOutage& outage, TDateTime time, int days)
{
    if (time > outage.StartTime && time < outage.EndTime)
        return TOutageKind::okCurrent;
    if (time <= outage.StartTime && outage.StartTime < time + days)
        return TOutageKind::okFuture;
    return TOutageKind::okNone;
}

// Merges the outages of all system lines that the drawn line stands for. Both flags can be set at
// once; DrawLine lets the current one win.
TLineOutageState LineOutageState(const TNetwork& network, const TNetLine& line, TDateTime time, int days)
{
    TLineOutageState state;
    for (const QString& name : line.SystemLines()) {
        for (const TNetOutage& o : network.GetLineOutages(name)) {
            const TOutageKind kind = OutageKind(o, time, days);
            state.Current = state.Current || kind == TOutageKind::okCurrent;
            state.Future = state.Future || kind == TOutageKind::okFuture;
        }
    }
    return state;
}

// A node without a DUID has no loss factor of its own and gets 1.0, so it shows the dispatch price
// unchanged.
double NodeLossFactor(const TNetNode& node, TDateTime time, double liveGen)
{
    return node.FirstDUID().isEmpty() ? 1.0 : node.LossFactor(time, liveGen);
}

void PaintNetwork(INetworkCanvas& canvas, const TNetwork& network, int regionIndex, const TNetworkView& view,
                  const TNetworkDrawOptions& options, const TNetworkLiveValues& live,
                  const QSet<const TNetObject*>& searchSet)
{
    canvas.Fill(BackgroundColour());
    TPaint paint(canvas, network, regionIndex, view, options, live, searchSet);
    // An index outside the network's regions, such as -1, leaves an empty background with the
    // disclaimer and is not an error.
    if (regionIndex >= 0 && regionIndex < network.RegionCount())
        paint.Run(*network.Regions(regionIndex));
    paint.DrawDisclaimer();
}

} // namespace NetworkDrawing

} // namespace qv
