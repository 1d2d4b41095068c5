// The live map's drawers on the recording canvas: placement, the price colour at the
// alert threshold, the gas schedule of a gas date, the interconnector arrows and
// limits, the rooftop PV change arrow and capacity, the weather stations' places,
// hover areas and colours.

#include "MapDrawers.h"

#include "GlobalFunctions.h"
#include "LiveRules.h"
#include "LiveTestSupport.h"
#include "MapRecordingCanvas.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Each test fills the shared snapshot, points the context at it, draws one drawer on the recording
// canvas and compares the recorded calls with pixels and colours worked out by hand.
class MapDrawersTest : public ThemeTest
{
protected:
    MapDrawersTest() : Canvas(1000, 1000)
    {
        // The context holds plain pointers to the canvas and the snapshot. Both belong to the
        // fixture, so they outlive the drawers, which are locals of the tests.
        Context.Canvas = &Canvas;
        // With a map of 1000 by 1000 pixels one per cent is exactly 10 pixels, so an expected
        // position can be read straight off the per cent values.
        Context.MapRect = QRect(0, 0, 1000, 1000);
        Context.Current = Model.Snapshot.get();
        Context.Trigger = 300;
        Context.Now = EncodeDateTime(2024, 3, 5, 10, 30, 0, 0);
        TSnapshotBuilder(*Model.Snapshot).Market();
    }
    TSnapshotBuilder Snapshot() { return TSnapshotBuilder(*Model.Snapshot, &Model.Series); }
    TRegionData* Region(const char* code) { return Model.Snapshot->Regions().ObjectOf(QLatin1String(code)); }
    // Finds a recorded text by its exact wording. The tests take a call whose Text is empty as
    // "nothing like this was written".
    TCanvasCall TextCall(const QString& text) const { return Canvas.Base.TextCall(text); }

    // Context is declared last because it points into the two members above it, and members are
    // destroyed in reverse order.
    TFakeLiveModel Model;
    TMapRecordingCanvas Canvas;
    TMapDrawContext Context;
};

TEST_F(MapDrawersTest, AnElementIsPlacedInPerCentOfTheMapRectangleRoundingHalvesToEven)
{
    // Worked example, first row: y is 201 x 49.5 = 9949.5, rounded to the even 9950, then divided
    // by 100 and cut to 99, so the top is 7 + 99 = 106. The bottom edge is 201 x 82.5 = 16582.5,
    // rounded to 16582 and cut to 165, which leaves a height of 165 - 99 = 66.
    struct Case
    {
        QRect Rect;
        double x, y, w, h;
        QRect Box;
    };
    // The last row tells the two ways of getting a width apart: the edges give 173 - 30 = 143,
    // while 33 per cent of 433 taken by itself would give 142.
    const Case cases[] = {
        // 0.5 % of 199 is 99.5: rounded, not cut, before the division; the width is
        // the difference of the two rounded edges.
        {QRect(3, 7, 199, 201), 0.5, 49.5, 0.5, 33, QRect(4, 106, 0, 66)},
        {QRect(0, 0, 1000, 1000), 55, 5, 38, 19, QRect(550, 50, 380, 190)},
        {QRect(10, 20, 433, 389), 7, 55, 33, 18, QRect(40, 233, 143, 70)},
    };
    for (const Case& c : cases) {
        Context.MapRect = c.Rect;
        TGSHDrawer drawer(Context, c.x, c.y, c.w, c.h);
        // The box is already there after construction, before any Draw, so the map rectangle has
        // to be set in the context first.
        EXPECT_EQ(drawer.Box(), c.Box) << c.x << "," << c.y;
        // The division is a whole-number one: heights of 66, 190 and 70 give font sizes 8, 23 and
        // 8.
        EXPECT_EQ(drawer.FFontSize, c.Box.height() / 8);
    }
}

TEST_F(MapDrawersTest, APriceIsPrimaryAtTheThresholdAndHighlightedACentAboveItOrBelowZero)
{
    struct Case
    {
        double Price;
        bool Highlighted;
    };
    // The trigger of 300 is exclusive and so is zero: 300 and 0 stay primary, 300.01 and -0.01 are
    // highlighted.
    const Case cases[] = {{300, false}, {300.01, true}, {299.99, false}, {0, false}, {-0.01, true}, {-50, true}};
    for (const Case& c : cases) {
        Snapshot().RegionValues("NSW1", {c.Price, 0, 8000, 7900, 7000, 11000});
        // Earlier cases leave their texts on the canvas, so the calls are emptied to keep the
        // lookup below from finding an old price.
        Canvas.Base.Calls.clear();
        TElecRegionDrawer drawer(Context, 55, 30, 33, 18, Region("NSW1"));
        drawer.Draw();
        // The price is looked up in the wording of FormatPrice itself, so this test depends on the
        // colour and not on how a price is written.
        const TCanvasCall price = TextCall(GlobalFunctions::FormatPrice(c.Price, true));
        // Without this stop a missing text would go on to the colour check as an empty call and
        // fail there with a misleading message.
        ASSERT_FALSE(price.Text.isEmpty()) << c.Price;
        EXPECT_EQ(price.FontColour, c.Highlighted ? drawer.HighlightTextColor : drawer.PrimaryTextColor) << c.Price;
    }
}

TEST_F(MapDrawersTest, ARegionWithoutAPriceOrAMissingCodeGetsAnEmptyBox)
{
    // An empty set of values leaves the region in the snapshot but without a price; the second
    // drawer below gets no region at all. Both must still draw their box and write nothing.
    Snapshot().RegionValues("QLD1", {});
    TOverviewDrawer energy(Context, 55, 5, 38, 19, Region("QLD1"), nullptr);
    energy.Draw();
    TElecRegionDrawer electricity(Context, 55, 5, 33, 18, nullptr);
    electricity.Draw();
    EXPECT_EQ(Canvas.Boxes.size(), 2);
    EXPECT_EQ(Canvas.RoundRects.size(), 2);
    EXPECT_TRUE(Canvas.Texts().isEmpty());
    // The box's outline stands a pixel above and below it.
    EXPECT_EQ(Canvas.RoundRects[0], std::make_pair(QPoint(550, 49), QPoint(930, 241)));
}

// The date is compared without its time of day: the key is asked for at day + 0.6 and still
// matches schedules stored at day. For VIC1 the highest hour of that date wins, the first one met
// stays on a tie, and negative hours are not taken. An empty key means that no schedule fits.
TEST_F(MapDrawersTest, TheScheduleOfAGasDateIsTheFirstMetButVictoriasLatestHour)
{
    const TDateTime day = EncodeDate(2024, 3, 5);
    struct TEntry
    {
        const char* Key;
        TDateTime Date;
        double Hour;
    };
    struct Case
    {
        const char* Code;
        std::vector<TEntry> Schedules;
        const char* Expected;
    };
    // Row three shows that the date goes before the hour: "d" has hour 22 but belongs to the next
    // day, so "b" with hour 10 wins. The last two rows set the lower bound: hour -1 is refused,
    // hour 0 is accepted.
    const Case cases[] = {
        {"NSW1", {{"a", day - 1, 0}, {"b", day, 0}, {"c", day, 0}}, "b"},
        {"NSW1", {{"a", day - 1, 0}}, ""},
        {"VIC1", {{"a", day, 6}, {"b", day, 10}, {"c", day, 8}, {"d", day + 1, 22}}, "b"},
        {"VIC1", {{"a", day, 10}, {"b", day, 10}}, "a"},
        {"VIC1", {{"a", day, -1}, {"b", day, -2}}, ""},
        {"VIC1", {{"a", day, -1}, {"b", day, 0}}, "b"},
    };
    for (const Case& c : cases) {
        TGasMarket market(QStringLiteral("Market"), QLatin1String(c.Code));
        for (const TEntry& e : c.Schedules) {
            auto schedule = std::make_unique<TGasSchedule>();
            schedule->GasDate = e.Date;
            schedule->GasHour = e.Hour;
            // The market takes over the schedule, so its fields are filled in before the move.
            market.GasSchedules()[QLatin1String(e.Key)] = std::move(schedule);
        }
        EXPECT_EQ(MapRules::GasScheduleKey(market, day + 0.6), QLatin1String(c.Expected)) << c.Code;
    }
}

TEST_F(MapDrawersTest, AGasMarketShowsItsLocationsInTerajoulesAndHubsOnlyTheirQuantity)
{
    TGasMarket* sydney = Model.Snapshot->GasMarkets().Add(QStringLiteral("Sydney"), QStringLiteral("NSW1"));
    auto schedule = std::make_unique<TGasSchedule>();
    schedule->GasDate = EncodeDate(2024, 3, 5);
    schedule->Price = -1.5;
    // Quantities are stored a thousand times larger than they are written: 120000 appears as 120.
    // "I" puts the location in the Inj column and "W" in the Wdl column.
    schedule->GasLocations().AddOrUpdate(QStringLiteral("Moomba"), QStringLiteral("I"), 120000);
    schedule->GasLocations().AddOrUpdate(QStringLiteral("Sydney"), QStringLiteral("W"), 95000);
    sydney->GasSchedules()[QStringLiteral("k")] = std::move(schedule);
    TGasDrawer drawer(Context, 55, 23, 35, 21, sydney);
    drawer.Draw();
    // The list is in drawing order: code and price, the column heads, the locations, then the two
    // totals. A change in the order of the calls fails here even if the picture looks the same.
    EXPECT_EQ(Canvas.TextList(), (QStringList{"NSW", "$-1.50", "Inj", "Wdl", "Moomba", "120", "Sydney", "95", "TOTAL TJ",
                                              "120", "95"}));
    EXPECT_EQ(TextCall(QStringLiteral("$-1.50")).FontColour, drawer.HighlightTextColor);

    // Without a schedule of the date a market shows only its code.
    Canvas.Base.Calls.clear();
    // Nothing is added to this market's schedules, so the lookup by gas date finds none.
    TGasMarket* brisbane = Model.Snapshot->GasMarkets().Add(QStringLiteral("Brisbane"), QStringLiteral("QLD1"));
    TGasDrawer empty(Context, 55, 1, 35, 21, brisbane);
    empty.Draw();
    EXPECT_EQ(Canvas.TextList(), QStringList{"QLD"});
}

TEST_F(MapDrawersTest, AnInterconnectorsArrowShowsItsShadeDirectionAndLimits)
{
    // The import limit is a negative number, and the texts drop the sign of both the flow and the
    // limit: -548 is written "548" and -550 is written "550".
    struct Case
    {
        const char* Code;
        bool NS;
        double Target, Import, Export;
        int Shade;             // -1: no arrow
        QList<QPoint> Arrow;   // the flow arrow's corners
        QStringList Texts;     // flow, export limit, import limit
        QList<QPoint> Limits;  // the two small arrows' first corners
    };
    // Boxes of 8 x 6 per cent of 1000 pixels at (450, 555) and (670, 505): FW 80, FH 60,
    // the arrow 36 pixels (80 / 2.2), the limit arrows 12 (80 / 6.5).
    const Case cases[] = {
        // Westward: a positive flow points left; half-way between the limits is pale.
        {"V-SA", false, 25, -550, 600, 220,
         {{480, 555}, {444, 591}, {480, 627}}, {"25", "600", "550"}, {{422, 615}, {530, 615}}},
        // Within 3 MW of the export limit: pure red.
        {"V-SA", false, -548, -550, 600, 0,
         {{444, 555}, {480, 591}, {444, 627}}, {"548", "600", "550"}, {{422, 615}, {530, 615}}},
        // North-south, negative flow points down; limits over 10000 are not written.
        {"VIC1-NSW1", true, -345, -20000, 1350, 93,
         {{673, 497}, {709, 533}, {745, 497}}, {"345", "1350", ""}, {{702, 497}, {702, 535}}},
        // A flow of 0: no arrow, its "0" still written.
        {"VIC1-NSW1", true, 0, -1200, 1350, -1, {}, {"0", "1350", "1200"}, {{702, 497}, {702, 535}}},
    };
    for (const Case& c : cases) {
        Snapshot().Flow(c.Code, c.Target, c.Import, c.Export);
        Canvas.Base.Calls.clear();
        // The last field selects a vertical or a horizontal arrow, and the same flag picks the
        // position on the map here.
        TInterconnectorDefn defn{"Link", c.Code, c.NS ? 67.0f : 45.0f, c.NS ? 50.5f : 55.5f, c.NS};
        TIcDrawer drawer(Context, defn.x, defn.y, 8, 6, defn, true);
        drawer.Draw();
        const QList<TCanvasCall> polygons = Canvas.Base.Of(TCanvasOp::Polygon);
        // Two polygons are the limit arrows, and a third comes first when there is a flow to show.
        // The count is asserted because the lines below index into the list.
        ASSERT_EQ(polygons.size(), c.Shade < 0 ? 2 : 3) << c.Code << " " << c.Target;
        if (c.Shade >= 0) {
            // The shade is compared with the table as well as used for the brush, so a wrong rule
            // and a wrong use of it fail in different lines.
            const int g = LiveRules::FlowShade(c.Target, c.Import, c.Export);
            EXPECT_EQ(g, c.Shade);
            EXPECT_EQ(polygons[0].Brush, TQuorvaneThemes::AdaptColour(QColor(220, g, g)));
            EXPECT_EQ(polygons[0].Points, c.Arrow) << c.Code << " " << c.Target;
        }
        EXPECT_EQ(Canvas.TextList(), c.Texts);
        // Counting from the end finds the limit arrows whether or not a flow arrow was drawn
        // before them.
        EXPECT_EQ(polygons[polygons.size() - 2].Points.first(), c.Limits[0]) << c.Code;
        EXPECT_EQ(polygons.last().Points.first(), c.Limits[1]) << c.Code;
    }

    // The energy mode draws no limits; a magnitude above 10000 writes no flow.
    Snapshot().Flow("V-SA", 12000, -20000, 20000);
    Canvas.Base.Calls.clear();
    TInterconnectorDefn heywood{"Heywood", "V-SA", 45, 65.5f, false};
    TIcDrawer drawer(Context, heywood.x, heywood.y, 8, 6, heywood, false);
    drawer.Draw();
    EXPECT_EQ(Canvas.Base.Of(TCanvasOp::Polygon).size(), 1);
    // The flow's text call is still made, only with an empty string, so the list holds one empty
    // entry and is not itself empty.
    EXPECT_EQ(Canvas.TextList(), QStringList{QString()});
}

TEST_F(MapDrawersTest, TheRooftopPVArrowSaturatesAtATenthOfTheCapacity)
{
    // The arrow follows Curr - Prev against a tenth of the capacity, here 100 MW. A rise of 100
    // gives full green, a fall of 150 is capped at full red, and a rise of 50 is half-way, with
    // the other two channels at 127. No change, or a capacity of 0, gives no arrow.
    struct Case
    {
        double Capacity, Prev, Curr;
        QColor Arrow; // invalid: none
        QString CapacityRow;
    };
    const Case cases[] = {
        {1000, 100, 200, QColor(0, 220, 0), "1,000 MW (15.00%)"},
        {1000, 300, 150, QColor(220, 0, 0), "1,000 MW (15.00%)"},
        {1000, 100, 150, QColor(127, 220, 127), "1,000 MW (15.00%)"},
        {1000, 150, 150, QColor(), "1,000 MW (15.00%)"},
        {0, 100, 200, QColor(), "(unknown)"},
    };
    for (const Case& c : cases) {
        TRegionData& vic = *Region("VIC1");
        vic.DemandNative = 4850;
        std::map<QString, TRooftopPV> fetched;
        TRooftopPV& pv = fetched[QStringLiteral("VIC1")];
        pv.PrevInterval().SetPower(c.Prev);
        pv.CurrInterval().SetPower(c.Curr);
        // The written power comes from this value, not from the two intervals: 150 of 1,000 MW is
        // the 15.00% in the table. Added to the native demand of 4850 it makes 5,000 MW, of which
        // 150 is 3.00%.
        pv.SetCurrentTimePower(150);
        Context.RooftopPV = &fetched;
        Context.Capacity = [&c](const QString&) { return c.Capacity; };
        Canvas.Base.Calls.clear();
        TRooftopPVRegionDrawer drawer(Context, 55, 52, 38, 21, &vic);
        drawer.Draw();
        const QList<TCanvasCall> polygons = Canvas.Base.Of(TCanvasOp::Polygon);
        ASSERT_EQ(polygons.size(), c.Arrow.isValid() ? 1 : 0) << c.Prev << " " << c.Curr;
        if (c.Arrow.isValid())
            EXPECT_EQ(polygons[0].Brush, c.Arrow);
        EXPECT_FALSE(TextCall(c.CapacityRow).Text.isEmpty()) << Canvas.TextList().join(u'|').toStdString();
        EXPECT_FALSE(TextCall(QStringLiteral("5,000 MW (3.00%)")).Text.isEmpty());
        EXPECT_EQ(TextCall(QStringLiteral("VIC")).FontColour, drawer.SecondaryTextColor);
    }
    // The map it pointed to was a local of the loop body and is gone, while the context lives on
    // with the fixture.
    Context.RooftopPV = nullptr;
}

TEST_F(MapDrawersTest, WeatherStationsLandOnTheContinentWithTheirHoverAreasAndColours)
{
    // The drawer's 105 per cent of this rectangle gives the 2438 and 2262 used below: 2322 x 1.05
    // = 2438.1 and 2155 x 1.05 = 2262.75, both cut.
    Context.MapRect = QRect(0, 0, 2322, 2155);
    struct Case
    {
        const char* Name;
        double Long, Lat;
        const char* Temp;
        bool Valid;
        QPoint At;       // the station's point
        QColor Colour;
        QString Short;
    };
    // FW 2438, FH 2262: x = (long - 115) x 2438 / 40.5, y = (lat + 11) x 2262 / -35.
    const Case cases[] = {
        {"Perth Airport", 115.98, -31.93, "41.2", true, {58, 1352}, QColor(255, 0, 0), "Perth Ap"},
        {"Sydney - Observatory Hill", 151.21, -33.86, "31", true, {2179, 1477}, QColor(255, 69, 0), "Sydney OH"},
        {"Mount Gambier AWS", 140.77, -37.75, "22.5", true, {1551, 1728}, QColor(0, 128, 0), "Mt Gambier"},
        {"Darwin Airport", 130.89, -12.42, "15", true, {956, 91}, QColor(0, 0, 255), "Darwin Ap"},
        {"Hobart (Ellerslie Road)", 147.33, -42.89, "7", true, {1946, 2061}, QColor(0, 0, 128), "Hobart (Ellerslie Road)"},
        {"Wilsons Promontory", 146.42, -39.12, "abc", false, {1891, 1817}, QColor(0, 0, 128), "Wilsons Prom"},
    };
    // One drawer serves all the stations, so each Draw has to move the hover box to the new place.
    TTempDrawer drawer(Context, 0, 0, 105, 105);
    for (const Case& c : cases) {
        Canvas.Base.Calls.clear();
        // The backgrounds are kept in a list apart from the calls and must be emptied too, or
        // index 0 would still be the first station's.
        Canvas.TextBackgrounds.clear();
        drawer.FWeather = TWeather{};
        drawer.FWeather.Name = QLatin1String(c.Name);
        drawer.FWeather.Long = c.Long;
        drawer.FWeather.Lat = c.Lat;
        drawer.FWeather.Temp = QLatin1String(c.Temp);
        drawer.FWeather.TempIsValid = c.Valid;
        drawer.Draw();
        const QList<TCanvasCall> texts = Canvas.Texts();
        ASSERT_EQ(texts.size(), 2) << c.Name;
        const QString degrees = QLatin1String(c.Temp) + QStringLiteral("°");
        EXPECT_EQ(texts[0].Text, c.Valid ? degrees : QStringLiteral("N/A")) << c.Name;
        // "N/A" stands where the temperature would have been.
        EXPECT_EQ(texts[0].Points[0], QPoint(c.At.x() - 6 * static_cast<int>(degrees.size()) / 2, c.At.y() - 12 / 4))
            << c.Name;
        EXPECT_EQ(texts[0].FontColour, c.Colour) << c.Name;
        EXPECT_EQ(texts[0].FontSize, 12);
        EXPECT_TRUE(Canvas.TextBackgrounds[0].isValid());
        EXPECT_EQ(texts[1].Text, c.Short);
        const int nw = 6 * static_cast<int>(c.Short.size());
        EXPECT_EQ(texts[1].Points[0], QPoint(c.At.x() - nw / 2, c.At.y() + 12 + 1));
        // The corners are inclusive: "Perth Ap" is 48 pixels wide and covers x = 34 to 81, and the
        // area is 24 pixels high, two lines of text.
        EXPECT_EQ(drawer.Box(), QRect(QPoint(c.At.x() - nw / 2, c.At.y() + 36), QPoint(c.At.x() + nw / 2 - 1, c.At.y() + 59)))
            << c.Name;
        EXPECT_TRUE(QRect(0, 0, 2322, 2155).contains(c.At)) << c.Name;
    }
}

} // namespace
} // namespace qv::test
