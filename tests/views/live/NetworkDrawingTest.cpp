// The live network's drawing: the view's transforms, pan and zoom, and one paint
// through the recording canvas (the colour precedence of nodes and lines, outage icons,
// interconnector arrows, labels in the narrow face, the disclaimer's place).

#include "NetworkDrawing.h"

#include "GlobalFunctions.h"
#include "NetworkFixture.h"
#include "QuorvaneThemes.h"
#include "RecordingCanvas.h"
#include "WindowTestKit.h"

#include <gtest/gtest.h>

namespace qv::test::network_drawing_test {
namespace {

using NetworkDrawing::PaintNetwork;

// The pan centre keeps its default, which at zoom 1 shows the whole design. The default size
// equals the design's own, so there one design unit is one pixel.
TNetworkView View(int w = 1650, int h = 890, double zoom = 1.0)
{
    TNetworkView v;
    v.W = w;
    v.H = h;
    v.Zoom = zoom;
    return v;
}

// A screen position is the distance from the pan centre times the scale, plus half the box, with
// 10 pixels more for y. In the last case x gives (0 - 825) x 2 + 825 = -825 and y gives (0 - 455)
// x 2 + 445 + 10 = -455.
TEST(NetworkViewTest, TransformsMapTheDesignSpaceOntoThePaintBox)
{
    // w and h are the paint box, px and py the design point at its centre, x and y a design point,
    // and sx and sy the pixel it must land on.
    struct Case
    {
        int w, h;
        double zoom;
        float px, py;
        double x, y;
        int sx, sy;
    } cases[] = {
        {1650, 890, 1.0, 825, 455, 0, 0, 0, 0},            // the picture sits 10 pixels lower, 445 - 455 + 10
        {1650, 890, 1.0, 825, 455, 1650, 890, 1650, 890},
        {1650, 890, 2.0, 825, 455, 825, 455, 825, 455},    // the centre stays
        {1650, 890, 2.0, 825, 455, 0, 0, -825, -455},
    };
    for (const Case& c : cases) {
        TNetworkView v = View(c.w, c.h, c.zoom);
        v.PX = c.px;
        v.PY = c.py;
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " zoom " << c.zoom << " at " << c.x << "," << c.y);
        EXPECT_EQ(v.ToScreenX(c.x), c.sx);
        EXPECT_EQ(v.ToScreenY(c.y), c.sy);
        // The way back must return the starting point, since finding what lies under the pointer
        // depends on it.
        EXPECT_EQ(v.ToDesignX(c.sx), static_cast<int>(c.x));
        EXPECT_EQ(v.ToDesignY(c.sy), static_cast<int>(c.y));
    }
    // Halves round to even: 412.5 -> 412 and 222.5 + 10 -> 232.
    const TNetworkView half = View(825, 445);
    EXPECT_EQ(half.ToScreenX(825), 412);
    // The scale here is a half, yet the shift of 10 pixels stays 10: it is added after scaling.
    EXPECT_EQ(half.ToScreenY(455), 232);
    const TNetworkView twice = View(1650, 890, 2.0);
    // Lengths take the scale alone, without pan or shift, and round to even as positions do.
    EXPECT_EQ(twice.LengthX(10), 20);
    EXPECT_EQ(twice.LengthY(2.25), 4); // 4.5 -> 4
    EXPECT_EQ(View(1650, 890, 1.0).LengthY(2.5), 2);
}

TEST(NetworkViewTest, AtZoomOneTheDesignWidthFillsTheBoxAndNoDragRevealsAMargin)
{
    // The boxes differ in proportion from the design, so width and height are scaled independently
    // and both must still be covered.
    for (const auto& [w, h] : {std::pair{1650, 890}, std::pair{900, 700}, std::pair{1203, 411}}) {
        TNetworkView v = View(w, h);
        EXPECT_EQ(v.ToScreenX(0), 0);
        EXPECT_EQ(v.ToScreenX(NetworkDesignWidth), w);
        // Goes through 1.0, 1.8, 2.6 and so on up to about 5. The view isn't rebuilt, so each zoom
        // starts from the pan the previous one left.
        for (double zoom = 1.0; zoom <= 5.0; zoom += 0.8) {
            v.Zoom = zoom;
            // The large drags go well past the width or height of each box, to press against the
            // edges; the small one tests an ordinary move. They add up, each starting where the
            // last clamp stopped.
            for (const QPoint drag : {QPoint(4000, 0), QPoint(-4000, 0), QPoint(0, 3000), QPoint(0, -3000),
                                      QPoint(37, -11), QPoint(-999, 999)}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " zoom " << zoom << " drag " << drag.x() << ","
                                                << drag.y());
                // PanBy reports that a move was asked for, even where the clamp then takes all of
                // it back, as at zoom 1.
                EXPECT_TRUE(v.PanBy(drag.x(), drag.y()));
                v.ClampPan();
                // The design's left edge may lie at or left of the box and its right edge at or
                // beyond it, so no empty strip shows. The same holds for top and bottom.
                EXPECT_LE(v.ToScreenX(0), 0);
                EXPECT_GE(v.ToScreenX(NetworkDesignWidth), w);
                EXPECT_LE(v.ToScreenY(0), 0);
                EXPECT_GE(v.ToScreenY(NetworkDesignHeight), h);
            }
        }
    }
    TNetworkView still = View();
    // A drag of nothing returns false, so a caller can tell that the view is unchanged.
    EXPECT_FALSE(still.PanBy(0, 0));
}

TEST(NetworkViewTest, ZoomStepsByAFifthBetweenOneAndFiveAndKeepsThePointUnderThePointer)
{
    TNetworkView v = View(1000, 600);
    // Zoom 1 is the lower limit, and a refused step returns false.
    EXPECT_FALSE(v.ZoomOut());
    int steps = 0;
    // The loop ends on the refused step, so it counts the real ones: (5 - 1) / 0.2 = 20.
    while (v.ZoomIn())
        ++steps;
    EXPECT_EQ(steps, 20);
    // The limits must be met almost to the last bit, so the error of twenty additions of 0.2 may
    // not build up.
    EXPECT_DOUBLE_EQ(v.Zoom, 5.0);
    EXPECT_FALSE(v.ZoomIn());
    while (v.ZoomOut())
        ;
    EXPECT_DOUBLE_EQ(v.Zoom, 1.0);

    // Zoomed in about the centre first, so that the pointer's point is away from every
    // edge: the design point under the pointer stays within a pixel's rounding.
    v.ZoomIn();
    // Two steps reach zoom 1.4, which leaves room for the pan to follow the pointer without being
    // clamped.
    v.ZoomIn();
    const QPoint pointer(620, 340);
    // Read before zooming, because the design point under the pointer at this moment is the one
    // that has to stay.
    const int dx = v.ToDesignX(pointer.x());
    const int dy = v.ToDesignY(pointer.y());
    ASSERT_TRUE(v.ZoomIn(pointer));
    // Design coordinates are whole numbers and one unit is about a pixel here, 1000 / 1650 x 1.6 =
    // 0.97 across, so rounding both ways can shift the point by a pixel or so.
    EXPECT_NEAR(v.ToScreenX(dx), pointer.x(), 2);
    EXPECT_NEAR(v.ToScreenY(dy), pointer.y(), 2);
    ASSERT_TRUE(v.ZoomOut(pointer));
    EXPECT_NEAR(v.ToScreenX(dx), pointer.x(), 2);
    // At an edge the clamp wins: zooming out at the corner keeps the area over the box.
    while (v.ZoomOut({0, 0}))
        ;
    EXPECT_EQ(v.ToScreenX(0), 0);
}

// Paints a small test network on a canvas that records its calls, then finds the calls again by
// position. Tests change Options and Live between paints, and those changes last until the test
// sets them back or ends.
class NetworkPaintTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        // The base class sets up first, as the expected colours depend on the theme.
        ThemeTest::SetUp();
        Network = MakeTestNetwork();
        // Pins the drawing's clock to a fixed moment, so that outages count as current or future
        // whatever the real time is.
        Options.CurrentTime = Time;
        Region = Network->Regions(0);
    }

    // Paints the region at position 0 at the design's own size. An empty set means that no search
    // is active, which differs from a search that misses an object.
    TRecordingCanvas Paint(const QSet<const TNetObject*>& search = {})
    {
        TRecordingCanvas canvas(1650, 890);
        PaintNetwork(canvas, *Network, 0, View(), Options, Live, search);
        return canvas;
    }
    // The id must exist in region 0, as the result is dereferenced directly.
    const TNetNode& Node(int id) const { return *Region->Nodes().FindNodeByID(id); }
    // Throws for an unknown id, because a reference can't stand for "not found"; the exception
    // fails the test that asked.
    const TNetLine& Line(int id) const
    {
        for (const auto& line : Region->Lines())
            if (line->ID() == id)
                return *line;
        throw std::logic_error("no line");
    }
    // The fill of the disc drawn for a generator node.
    QColor DiscOf(const TRecordingCanvas& canvas, int nodeID) const
    {
        // The canvas doesn't know which node a call belongs to, so the disc is matched by place:
        // within 2 pixels in height and 20 across of the node's position. The first match wins.
        const TNetworkView v = View();
        const TNetNode& n = Node(nodeID);
        for (const TCanvasCall& c : canvas.Of(TCanvasOp::Ellipse))
            if (std::abs(c.Points[0].y() - (v.ToScreenY(n.Y()))) <= 2 && std::abs(c.Points[0].x() - v.ToScreenX(n.X())) <= 20)
                return c.Brush;
        // Marks the test as failed but lets it run on; the invalid colour returned then fails the
        // comparison as well.
        ADD_FAILURE() << "no disc for node " << nodeID;
        return {};
    }
    // The pen of the segment drawn for a line.
    TCanvasCall SegmentOf(const TRecordingCanvas& canvas, int lineID) const
    {
        // A segment starts one design unit left of the line's X. The match is exact, so a shifted
        // start counts as no segment.
        const TNetworkView v = View();
        const TNetLine& l = Line(lineID);
        const QPoint from(v.ToScreenX(l.X() - 1), v.ToScreenY(l.Y()));
        for (const TCanvasCall& c : canvas.Of(TCanvasOp::Line))
            if (c.Points[0] == from)
                return c;
        ADD_FAILURE() << "no segment for line " << lineID;
        return {};
    }

    // Outage times are offsets from this in days, so Time - 1 to Time + 1 spans the present.
    const TDateTime Time = EncodeDateTime(2024, 3, 5, 10, 5, 0, 0);
    std::shared_ptr<TNetwork> Network;
    // Points into Network and doesn't own it, so it is valid as long as Network holds the same
    // object.
    TNetRegion* Region = nullptr;
    TNetworkDrawOptions Options;
    TNetworkLiveValues Live;
};

// The rows go down the order of precedence, and most of them also set conditions of lower rank.
// "Search over constrained", for example, is constrained with a value of 1 and still has to come
// out grey.
TEST_F(NetworkPaintTest, AGeneratorNodesFillFollowsTheFirstRuleThatHolds)
{
    // Expected colours pass through the same theme functions as the drawing, so the test doesn't
    // depend on the palette behind them.
    const auto adapt = [](QColor c) { return TQuorvaneThemes::AdaptColour(c); };
    const auto soften = [](QColor c) { return TQuorvaneThemes::SoftenColour(c); };
    // A constraint value of 0 counts with the positive ones, and -0.5 takes the other colour.
    // Output below zero means importing and exactly zero means idle. Edit mode and the unticked
    // option both switch the constraint colour off, which lets the out of commission grey through.
    struct Case
    {
        const char* name;
        bool search, inSearch, constrained;
        double constraintValue;
        bool constrainedUnits, editing, outOfCommission;
        double gen;
        bool colourFuel;
        QColor expected;
    } cases[] = {
        {"search, in the set", true, true, true, 1, true, false, false, 50, true, adapt({0, 255, 0})},
        {"search over constrained", true, false, true, 1, true, false, false, 50, true, adapt({128, 128, 128})},
        {"constrained, value >= 0", false, false, true, 0, true, false, false, 50, true, soften({224, 0, 0})},
        {"constrained, negative", false, false, true, -0.5, true, false, false, 50, true, adapt({0, 128, 0})},
        {"constrained over out of commission", false, false, true, 1, true, false, true, 50, true, soften({224, 0, 0})},
        {"constrained units unticked", false, false, true, 1, false, false, true, 50, true, adapt({160, 160, 164})},
        {"in edit mode", false, false, true, 1, true, true, true, 50, true, adapt({160, 160, 164})},
        {"importing", false, false, false, 0, true, false, false, -1, true, adapt({128, 0, 128})},
        {"idle", false, false, false, 0, true, false, false, 0, true, adapt({128, 128, 128})},
        {"by fuel", false, false, false, 0, true, false, false, 50, true, NetworkDrawing::FuelColour("Black Coal")},
        {"sky blue", false, false, false, 0, true, false, false, 50, false, soften({135, 206, 235})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Node 3 "QLD Coal" (in commission), node 8 "QLD Old" (decommissioned).
        const int id = c.outOfCommission ? 8 : 3;
        // Clears the values of the previous case, which may have been set on the other node.
        Live = {};
        TNetworkNodeLive& live = Live.EditNode(0, id);
        live.Constrained = c.constrained;
        live.ConstraintValue = c.constraintValue;
        live.LiveGen = c.gen;
        Options.ConstrainedUnits = c.constrainedUnits;
        Options.Editing = c.editing;
        Options.ColourVoltageFuel = c.colourFuel;
        QSet<const TNetObject*> search;
        // For a search that misses the node, node 2 goes into the set: the search must be active,
        // and an empty set would turn it off.
        if (c.search)
            search.insert(c.inSearch ? static_cast<const TNetObject*>(&Node(id)) : &Node(2));
        EXPECT_EQ(DiscOf(Paint(search), id), c.expected);
    }
}

TEST_F(NetworkPaintTest, LinesTakeSelectionThenSearchThenOutageThenVoltageColours)
{
    // Line 1 ("QLD_L1", 275kV) with a current and a future outage; line 2 ("QLD_L2")
    // with a future one only.
    TNetOutageMap outages;
    outages.insert(QStringLiteral("QLD_L1"), {{1, QStringLiteral("S"), QStringLiteral("C"), Time - 1, Time + 1, {}},
                                              {2, QStringLiteral("S"), QStringLiteral("C"), Time + 2, Time + 3, {}}});
    outages.insert(QStringLiteral("QLD_L2"), {{3, QStringLiteral("S"), QStringLiteral("C"), Time + 2, Time + 3, {}}});
    Network->SetOutages(outages);
    const auto adapt = [](QColor c) { return TQuorvaneThemes::AdaptColour(c); };

    TRecordingCanvas plain = Paint();
    EXPECT_EQ(SegmentOf(plain, 1).Pen, adapt({255, 0, 0}));
    EXPECT_EQ(SegmentOf(plain, 1).PenWidth, 3);
    EXPECT_EQ(SegmentOf(plain, 2).Pen, adapt({255, 165, 0}));
    EXPECT_EQ(SegmentOf(plain, 3).Pen, NetworkDrawing::VoltageColour("275kV"));
    // The 0kV line is left out outside edit mode.
    EXPECT_EQ(plain.Of(TCanvasOp::Line).size(), 3);
    // One icon a line, the current one winning, drawn last.
    const QList<TCanvasCall> icons = plain.Of(TCanvasOp::Icon);
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons[0].Index, 0);
    EXPECT_EQ(icons[1].Index, 1);
    const TNetworkView v = View();
    // The icon's corner lies 12 pixels left of and above the middle of the line's box, a fixed
    // distance that isn't scaled.
    EXPECT_EQ(icons[0].Points[0], QPoint(v.ToScreenX(Line(1).X() - 1) + v.LengthX(Line(1).Width() / 2.0) - 12,
                                         v.ToScreenY(Line(1).Y() - 1) + v.LengthY(Line(1).Height() / 2.0) - 12));
    // The icons come after every line and node, before the disclaimer.
    EXPECT_EQ(plain.Calls[plain.Calls.size() - 2].Op, TCanvasOp::Icon);
    // A future outage beyond the days ahead is none.
    Options.DaysOfOutages = 1;
    EXPECT_EQ(SegmentOf(Paint(), 2).Pen, NetworkDrawing::VoltageColour("132kV"));
    // Brings the outage back into range, so that the search below competes with it.
    Options.DaysOfOutages = 7;

    Options.ColourVoltageFuel = false;
    // With voltage colours off, a line without an outage takes one plain colour whatever its
    // voltage.
    EXPECT_EQ(SegmentOf(Paint(), 3).Pen, adapt({143, 188, 143}));

    // Search: grey over outages, green in the set; a selected line keeps its colour.
    const_cast<TNetLine&>(Line(2)).SetIsSelected(true);
    TRecordingCanvas searched = Paint({&Line(3)});
    EXPECT_EQ(SegmentOf(searched, 1).Pen, adapt({128, 128, 128}));
    EXPECT_EQ(SegmentOf(searched, 2).Pen, adapt(NetworkDrawing::SelectionColour()));
    EXPECT_EQ(SegmentOf(searched, 3).Pen, adapt({0, 255, 0}));
}

// The arrow points right when "flow above zero" equals the normal direction. Zero counts as not
// above, so an idle interconnector points left in region 0 and right in region 3.
TEST_F(NetworkPaintTest, InterconnectorArrowsFollowTheFlowAgainstTheNormalDirection)
{
    // QLD's "NSW-QLD" node has the normal direction true; SA's "V-SA" false.
    struct Case
    {
        int region;
        double flow;
        bool right;
    } cases[] = {{0, 100, true}, {0, 0, false}, {0, -50, false}, {3, 0, true}, {3, 80, false}, {3, -80, true}};
    const TNetworkView v = View();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.region << " flow " << c.flow);
        Live = {};
        // The interconnector has node ID 7 in both regions, so the region's position picks the
        // right one.
        Live.EditNode(c.region, 7).MWFlow = c.flow;
        TRecordingCanvas canvas(1650, 890);
        PaintNetwork(canvas, *Network, c.region, v, Options, Live, {});
        const TNetNode& node = *Network->Regions(c.region)->Nodes().FindNodeByID(7);
        const QList<TCanvasCall> arrows = canvas.Of(TCanvasOp::Polygon);
        // Stops here on any other number, as the checks below read the first arrow.
        ASSERT_EQ(arrows.size(), 1);
        const int s = v.LengthY(20);
        // Both arrows sit 16 units above the node's Y. The right one starts 18 units before the
        // node's right end, the left one 10 units before its left end.
        const QPoint at = c.right ? QPoint(v.ToScreenX(node.X()) + v.LengthX(node.Width() - 18), v.ToScreenY(node.Y()) - v.LengthY(16))
                                  : QPoint(v.ToScreenX(node.X()) - v.LengthX(10), v.ToScreenY(node.Y()) - v.LengthY(16));
        // With s = 20 the triangle is 20 wide and 40 high. Its tip is the middle point at height
        // s, on the right side or the left. The order of the points counts, as the lists are
        // compared one by one.
        const QList<QPoint> expected = c.right ? QList<QPoint>{at, at + QPoint(s, s), at + QPoint(0, 2 * s)}
                                               : QList<QPoint>{at + QPoint(s, 0), at + QPoint(0, s), at + QPoint(s, 2 * s)};
        EXPECT_EQ(arrows[0].Points, expected);
        EXPECT_EQ(arrows[0].PenWidth, 1);
        EXPECT_EQ(canvas.TextCall(GlobalFunctions::FormatMagnitude(c.flow, QStringLiteral("MW"))).Bold, true);
    }
}

TEST_F(NetworkPaintTest, LabelsUseTheNarrowFaceDropTheWindFarmSuffixAndTheDisclaimerSitsBottomRight)
{
    Options.ShowGeneration = false;
    Live.EditNode(0, 4).LiveGen = 120;
    TRecordingCanvas canvas = Paint();
    // Looking up a text that was never drawn gives an empty record, so this proves that the full
    // name with its suffix does not appear.
    EXPECT_EQ(canvas.TextCall(QStringLiteral("QLD Wind WF")).Text, QString());
    const TCanvasCall wind = canvas.TextCall(QStringLiteral("QLD Wind"));
    EXPECT_EQ(wind.Text, QStringLiteral("QLD Wind"));
    for (const TCanvasCall& c : canvas.Of(TCanvasOp::Text))
        EXPECT_EQ(c.FontFamily, QStringLiteral("Arial Narrow")) << c.Text.toStdString();
    // The font size: 8.5 x sqrt(scale), halves to even.
    EXPECT_EQ(wind.FontSize, 8);
    // The disclaimer is the last text drawn, so nothing written later can cover it.
    const TCanvasCall disclaimer = canvas.Of(TCanvasOp::Text).last();
    EXPECT_TRUE(disclaimer.Text.startsWith(u"Disclaimer: Schematic details have been simplified"));
    // The recording canvas takes 6 pixels for each character, so the text ends 10 pixels from the
    // right edge, and it starts 18 above the bottom.
    EXPECT_EQ(disclaimer.Points[0], QPoint(1650 - 6 * static_cast<int>(disclaimer.Text.size()) - 10, 890 - 18));
    EXPECT_EQ(disclaimer.FontSize, 8);
    EXPECT_EQ(disclaimer.FontColour, TQuorvaneThemes::AdaptColour(QColor(128, 0, 0)));

    // With generation on, the node's output in bold; with price the local price.
    Options.ShowGeneration = true;
    EXPECT_TRUE(Paint().TextCall(QStringLiteral("120")).Bold);
    // Turned off again so that the price is tested without the output beside it.
    Options.ShowGeneration = false;
    Options.ShowPrice = true;
    // The local price is the dispatch price times the loss factor, 100 x 1.02 = 102. The output of
    // 120 set at the start still applies.
    Options.DispatchPrice = 100;
    // The wind unit's loss factor is 1.02 at an export of 120 MW.
    EXPECT_EQ(Paint().TextCall(GlobalFunctions::FormatPriceCompact(102, true)).Text,
              GlobalFunctions::FormatPriceCompact(102, true));
}

TEST_F(NetworkPaintTest, NoRegionAtThePositionDrawsTheBackgroundAndTheDisclaimerOnly)
{
    TRecordingCanvas canvas(800, 600);
    // The network has no region at position 7. The paint must end early without touching a node or
    // line, yet still leave a complete background.
    PaintNetwork(canvas, *Network, 7, View(800, 600), Options, Live, {});
    // Stops the test on any other number, since the next two checks index the calls directly.
    ASSERT_EQ(canvas.Calls.size(), 2);
    EXPECT_EQ(canvas.Calls[0].Op, TCanvasOp::Fill);
    EXPECT_EQ(canvas.Calls[1].Op, TCanvasOp::Text);
}

} // namespace
} // namespace qv::test::network_drawing_test
