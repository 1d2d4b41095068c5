// The NEM overview over the fake live model: the shared price, shade, direction and
// arrow rules, the panels drawn from the snapshot (and kept when their element is
// missing), the moving and still arrows, the quarter and pre-dispatch lists, one
// window at a time, its position and animation settings.

#include "Overview.h"

#include "LiveMarketConstants.h"
#include "LiveTestSupport.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using LiveRules::TArrowDirection;

// The market time the fixture data hangs on. The caption test expects 10:35, and the first
// pre-dispatch row comes five minutes later, at 10:40.
const TDateTime Dispatch = EncodeDateTime(2024, 3, 5, 10, 35, 0, 0);
// TDateTime counts in days, so one minute is the fraction 1/MinsPerDay and 5 * k * Minute is k
// five-minute intervals.
constexpr double Minute = 1.0 / MinsPerDay;

// Fills the snapshot with values that each reach a different rule. With the trigger at 300, QLD at
// 352.1 is above it, VIC at -12.5 is below zero, and NSW and SA lie between, so the price test
// sees both colours. V-SA runs at -420 to give a reversed arrow with a known step, and T-V-MNSP1
// carries 0.2 to give no arrow. The tests quote these numbers, so a change here has to be carried
// through to them.
void FillMarket(TLiveContext& live)
{
    live.Model.Notify.Service->SetTrigger(TNotifyType::tntSpotPrice, 300);
    live.Snapshot()
        .Updated(Dispatch + 20.0 / SecsPerDay, Dispatch)
        .Periods(QStringLiteral("11:00"), QStringLiteral("Q1"))
        .RegionValues("QLD1", {352.1, 120, 6543, 6400, 6600, 9800})
        .RegionValues("NSW1", {88.75, 95, 8123, 8000, 7200, 12000, QStringLiteral("non-firm")})
        .RegionValues("VIC1", {-12.5, 40, 4890, 4800, 5300, 8100})
        .RegionValues("SA1", {120.4, 130, 1450, 1400, 1100, 2600})
        .RegionValues("TAS1", {45.2, 50, 1100, 1080, 1500, 2300})
        .Flow("N-Q-MNSP1", -40, -210, 107)
        .Flow("NSW1-QLD1", 650, -1000, 1078)
        .Flow("VIC1-NSW1", -345, -1200, 1350)
        .Flow("V-S-MNSP1", 118, -220, 121)
        .Flow("V-SA", -420, -550, 600)
        .Flow("T-V-MNSP1", 0.2, -478, 594)
        .Averages("QLD1", {71.5, 90.25, 55, 12.5, 3.75, 0}, {})
        .Averages("NSW1", {88, 101, 70, 14, 4, 0}, {})
        .Averages("VIC1", {60, 70, 50, 5, 1, 12}, {})
        .Averages("SA1", {90, 110, 70, 30, 9, 0}, {})
        .Averages("TAS1", {45, 50, 40, 0, 0, 0}, {});
    // The order of the regions sets their prices: 40 for each place in the list plus k. QLD at k =
    // 1 is 40 + 1 = 41, TAS at k = 10 is 200 + 10 = 210, and the list test expects exactly those
    // two cells.
    const char* regions[] = {"QLD1", "NSW1", "VIC1", "SA1", "TAS1"};
    for (int r = 0; r < 5; ++r)
        for (int k = 1; k <= 10; ++k)
            live.Snapshot().PriceSeries(regions[r], {{Dispatch + 5 * k * Minute, 40.0 * (r + 1) + k}});
}

// Builds the window for the gallery on the gallery's own context. The market is filled before the
// form opens, because the form draws from the snapshot as it opens.
std::unique_ptr<QWidget> OverviewWindow()
{
    TLiveContext& live = GalleryContext();
    FillMarket(live);
    auto* form = live.Open<TOverviewForm>(std::make_unique<TOverviewFormData>(nullptr));
    // The returned pointer owns the form. If closing also deleted it, the form would be freed
    // twice.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    return std::unique_ptr<QWidget>(form);
}
QV_GALLERY_WINDOW("Overview", OverviewWindow);

// Whether the image holds a pixel of exactly that colour inside the rectangle.
bool HasColour(const QImage& image, const QRect& area, const QColor& colour)
{
    // QRect's bottom and right are the last pixels inside it, hence the <= in both loops. The
    // comparison uses rgb(), which leaves alpha out. The area must lie within the image, since
    // pixelColor has no valid colour to give outside it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

// Both bounds are strict: 300 against a trigger of 300 stays plain, and so does a price of 0.
TEST(LiveRulesTest, APriceIsHighlightedAboveTheTriggerOrBelowZero)
{
    struct Case
    {
        double Price;
        std::int32_t Trigger;
        bool Highlighted;
    };
    // Without a trigger no high price is highlighted, not even 15000, but a negative one still is.
    const std::int32_t none = QuorvaneNotify::NoTriggerValue;
    // The last case is a missing price. Comparisons with NaN are false, so it counts as neither
    // high nor negative.
    for (const Case& c : {Case{301, 300, true}, Case{300, 300, false}, Case{-0.01, 300, true}, Case{0, 300, false},
                          Case{15000, none, false}, Case{-5, none, true}, Case{std::nan(""), 300, false}}) {
        SCOPED_TRACE(c.Price);
        EXPECT_EQ(LiveRules::PriceHighlighted(c.Price, c.Trigger), c.Highlighted) << c.Trigger;
    }
}

// The shade falls evenly from 220 at mid-range towards 70, then drops to 0 close to a limit. For
// limits of -1000 and 1000, a target of 500 is halfway: 220 - 150 / 2 = 145.
TEST(LiveRulesTest, TheShadeIsPureRedNearALimitAndPaleAtMidRange)
{
    struct Case
    {
        double Target, Import, Export;
        int Shade;
    };
    // The drop lies between 996, which still gives 70, and -997, three short of its limit, which
    // gives 0. The last two cases have equal limits and limits the wrong way round. Neither leaves
    // a range to measure against, and both come out as 0.
    for (const Case& c : {Case{0, -1000, 1000, 220}, Case{998, -1000, 1000, 0}, Case{-997, -1000, 1000, 0},
                          Case{996, -1000, 1000, 70}, Case{500, -1000, 1000, 145}, Case{-500, -1000, 1000, 145},
                          Case{10, 100, 100, 0}, Case{0, 200, -200, 0}}) {
        SCOPED_TRACE(c.Target);
        EXPECT_EQ(LiveRules::FlowShade(c.Target, c.Import, c.Export), c.Shade) << c.Import << ".." << c.Export;
    }
    // Shade 0 leaves red at 220 with no green or blue, which is the pure red of the test's name.
    EXPECT_EQ(LiveRules::ArrowColour(0), QColor(220, 0, 0));
}

// A positive target normally points right, or up on a vertical link. V-SA and V-S-MNSP1 are
// reversed: 100 points left and -100 points right.
TEST(LiveRulesTest, WestwardLinksPointTheOtherWay)
{
    struct Case
    {
        const char* Code;
        double Target;
        bool Vertical;
        TArrowDirection Direction;
    };
    // The lower-case code shows that the match ignores case. The last case fixes the tie: a zero
    // target on V-SA points right, the same way as a negative one.
    for (const Case& c : {Case{"V-SA", 100, false, TArrowDirection::adLeft},
                          Case{"v-s-mnsp1", -100, false, TArrowDirection::adRight},
                          Case{"VIC1-NSW1", 100, false, TArrowDirection::adRight},
                          Case{"VIC1-NSW1", -100, false, TArrowDirection::adLeft},
                          Case{"NSW1-QLD1", 100, true, TArrowDirection::adUp},
                          Case{"T-V-MNSP1", -100, true, TArrowDirection::adDown},
                          Case{"V-SA", 0, false, TArrowDirection::adRight}}) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(LiveRules::FlowDirection(QLatin1String(c.Code), c.Target, c.Vertical), c.Direction) << c.Target;
    }
}

TEST(LiveRulesTest, AnimatedOffsetsStepByFlowAndWrap)
{
    struct Case
    {
        TArrowDirection Direction;
        int Offset;
        double Flow;
        int Next;
    };
    // Offsets wrap at 100 across and at 45 up or down. The step grows with the flow and levels
    // off: 2 at a flow of 10, 3 at 149, 5 at 350 and still 5 at 1000. So 97 + 5 = 102 wraps to 2,
    // 44 + 2 = 46 wraps to 1, and 40 + 5 = 45 wraps to 0.
    for (const Case& c : {Case{TArrowDirection::adRight, 0, 10, 2}, Case{TArrowDirection::adRight, 0, 149, 3},
                          Case{TArrowDirection::adLeft, 97, 1000, 2}, Case{TArrowDirection::adUp, 44, 0.5, 1},
                          Case{TArrowDirection::adDown, 40, 350, 0}}) {
        SCOPED_TRACE(c.Offset);
        EXPECT_EQ(LiveRules::NextArrowOffset(c.Direction, c.Offset, c.Flow), c.Next) << c.Flow;
    }
    // The triangles, and where they stand still and moving.
    EXPECT_EQ(LiveRules::ArrowPolygon(TArrowDirection::adLeft, {10, 20}, 30),
              QPolygon({QPoint(40, 20), QPoint(10, 50), QPoint(40, 80)}));
    // The given point is the top left of the box around the triangle, not its tip. The size is the
    // depth from base to tip, and the base is twice that: size 30 at (45, 69) spans 60 across and
    // 30 down.
    EXPECT_EQ(LiveRules::ArrowPolygon(TArrowDirection::adDown, {45, 69}, 30),
              QPolygon({QPoint(45, 69), QPoint(75, 99), QPoint(105, 69)}));
    // A still arrow ignores the offset of 40 and stands at x = 100. A moving one at the same
    // offset is at x = 50, since its run starts at 10.
    EXPECT_EQ(LiveRules::ArrowLocation(TArrowDirection::adRight, false, 40), QPoint(100, 27));
    EXPECT_EQ(LiveRules::ArrowLocation(TArrowDirection::adRight, true, 40), QPoint(50, 27));
    EXPECT_EQ(LiveRules::ArrowLocation(TArrowDirection::adUp, true, 4), QPoint(45, 60));
}

// Gives each test its own filled market. A test that does not close its form deletes it at the
// end, while Live still exists.
class OverviewTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        // Has to come before OpenOverview, as the tests check what the form shows straight after
        // opening, without a refresh.
        FillMarket(Live);
    }
    TOverviewForm* OpenOverview() { return Live.Open<TOverviewForm>(std::make_unique<TOverviewFormData>(nullptr)); }

    TLiveContext Live;
};

TEST_F(OverviewTest, PanelPricesInTheHighlightColourAboveTheThresholdOrBelowZero)
{
    TOverviewForm* form = OpenOverview();
    EXPECT_EQ(form->LblCurrent()->text(), QStringLiteral("NEM Overview for 10:35 (AEST)"));
    EXPECT_TRUE(form->LblPollTime()->text().startsWith(u"Refreshed ")) << form->LblPollTime()->text().toStdString();
    // The panel paints the softened theme colour, not plain (208, 0, 0), and HasColour needs an
    // exact match.
    const QColor high = TQuorvaneThemes::SoftenColour(QColor(208, 0, 0));
    // The part of the panel searched for the price, so that red elsewhere in the picture cannot
    // make the check pass.
    const QRect price(8, 28, 150, 30);
    struct Case
    {
        const char* Picture;
        bool High;
    };
    for (const Case& c : {Case{"QLD", true}, Case{"NSW", false}, Case{"VIC", true}, Case{"SA", false}}) {
        SCOPED_TRACE(c.Picture);
        EXPECT_EQ(HasColour(form->Picture(QLatin1String(c.Picture))->Image(), price, high), c.High);
    }
    // The estimated demand is the third region value, 6543, shown with a thousands separator.
    EXPECT_TRUE(form->Picture(QStringLiteral("QLD"))->toolTip().startsWith(u"Estimated Demand: 6,543 MW\nDemand: "));
    delete form;
}

TEST_F(OverviewTest, AnElementMissingFromTheSnapshotOrWithoutValuesKeepsItsPanel)
{
    TOverviewForm* form = OpenOverview();
    const QImage tas = form->Picture(QStringLiteral("TAS"))->Image();
    const QImage heywood = form->Picture(QStringLiteral("V2SA1"))->Image();
    // The region is still there but has no values, and the link has a target of 100 but no export
    // limit. One missing limit is enough for the link to count as without values, so the 100 must
    // not replace the 420 kept from opening.
    Live.Snapshot().RegionValues("TAS1", {}).Flow("V-SA", 100, -550, std::nan(""));
    form->RefreshDisplay();
    EXPECT_EQ(form->Picture(QStringLiteral("TAS"))->Image(), tas);
    // Flow holds the size without the sign: the target was -420, and the direction is kept apart
    // in the same entry.
    EXPECT_EQ(form->IcDisplay(1).Flow, 420) << "the entry keeps the last flow";
    // A snapshot without the regions and links at all.
    Live.Model.Snapshot = std::make_unique<TCurrentPeriod>();
    form->RefreshDisplay();
    EXPECT_EQ(form->Picture(QStringLiteral("TAS"))->Image(), tas);
    // The list behaves differently from the panels: it is rebuilt from the snapshot, so with no
    // regions it becomes empty rather than keeping old rows.
    EXPECT_EQ(form->lvPrices()->topLevelItemCount(), 0);
    delete form;
}

TEST_F(OverviewTest, ArrowsMoveWhileAnimatedAndStandStillWhenNot)
{
    TOverviewForm* form = OpenOverview();
    EXPECT_FALSE(form->TimArrows()->isActive());
    // V-SA (tag 1) flows 420 MW from South Australia: a right arrow on the westward link.
    EXPECT_EQ(form->IcDisplay(1).Direction, TArrowDirection::adRight);
    const int opened = form->IcDisplay(1).Offset;
    EXPECT_GT(opened, 0) << "still arrows step their offsets too";
    form->RefreshDisplay();
    // A flow of 420 steps by 5, and each redraw makes one step, wrapping at 100.
    EXPECT_EQ(form->IcDisplay(1).Offset, (opened + 5) % 100);
    ASSERT_TRUE(Click(form->chkAnimated()));
    EXPECT_TRUE(form->AnimatedArrows());
    EXPECT_TRUE(form->TimArrows()->isActive());
    EXPECT_TRUE(Live.Settings->GetAsBoolean(QStringLiteral("AnimatedArrows")));
    // Read after the click, so the sum below does not depend on how many steps switching on has
    // made.
    const int before = form->IcDisplay(1).Offset;
    // The handler is called directly instead of waiting for the timer. Thirty ticks of 5 make 150,
    // more than one full run of 100, so the wrap is tested too: the arrow ends 50 further on.
    for (int tick = 0; tick < 30; ++tick)
        form->TimArrowsTimer();
    EXPECT_EQ(form->IcDisplay(1).Offset, (before + 30 * 5) % 100);
    // Off: still arrows at once, the timer stopped, the offsets kept.
    const int kept = form->IcDisplay(1).Offset;
    ASSERT_TRUE(Click(form->chkAnimated()));
    EXPECT_FALSE(form->TimArrows()->isActive());
    EXPECT_FALSE(Live.Settings->GetAsBoolean(QStringLiteral("AnimatedArrows")));
    // Switching off redraws once, which adds one step of 5 to the kept offset. A reset to 0 or a
    // second redraw would fail here.
    EXPECT_EQ(form->IcDisplay(1).Offset, (kept + 5) % 100);
    // The expected colour takes the same two steps as the painting: the window colour is adapted
    // first, then the arrow colour is adapted against that fill.
    const QColor fill = TQuorvaneThemes::AdaptColour(TQuorvaneThemes::StyleColor(TStyleColor::scWindow),
                                                     TQuorvaneThemes::StyleColor(TStyleColor::scWindow), true);
    const QColor arrow = TQuorvaneThemes::AdaptColour(form->IcDisplay(1).Colour, fill, true);
    // The still right arrow stands at (100, 27).
    EXPECT_TRUE(HasColour(form->Picture(QStringLiteral("V2SA1"))->Image(), QRect(102, 50, 10, 10), arrow));
    delete form;
}

TEST_F(OverviewTest, AFlowOfTwoTenthsOfAMegawattDrawsNoArrowButItsText)
{
    TOverviewForm* form = OpenOverview();
    // Basslink (tag 3) carries 0.2 MW.
    EXPECT_EQ(form->IcDisplay(3).Flow, 0.2);
    // The step rule alone would move even so small a flow, as it does for 0.5, so an offset still
    // at 0 shows that the form left the step out.
    EXPECT_EQ(form->IcDisplay(3).Offset, 0);
    const QImage image = form->Picture(QStringLiteral("T2V"))->Image();
    // The fill is read from a point of the picture itself, and the arrow and ink colours are then
    // adapted against it.
    const QColor fill = image.pixelColor(30, 30);
    const QColor arrow = TQuorvaneThemes::AdaptColour(form->IcDisplay(3).Colour, fill, true);
    // Covers the whole band an arrow could stand in, since the test must rule out a moved arrow as
    // well as one in the usual place.
    EXPECT_FALSE(HasColour(image, QRect(1, 20, 143, 75), arrow));
    const QColor ink = TQuorvaneThemes::AdaptColour(QColor(0, 0, 0), fill, true);
    EXPECT_TRUE(HasColour(image, QRect(40, 48, 60, 20), ink)) << "the flow's text";
    delete form;
}

TEST_F(OverviewTest, TheListsShowTheQuarterWithMissingPeriodsInRedAndTheComingHour)
{
    TOverviewForm* form = OpenOverview();
    EXPECT_EQ(form->LblQTDPrices()->text(), QStringLiteral("  Q1 Spot Price Averages ($/MWh) up to 10:35, 5 March"));
    QTreeWidget& prices = *form->lvPrices();
    ASSERT_EQ(prices.topLevelItemCount(), 5);
    // Row 2 is VIC, whose sixth average is 12. That count gives both the status text and the red,
    // while a count of 0 gives OK.
    EXPECT_EQ(prices.topLevelItem(2)->text(6), QStringLiteral("12 missing values"));
    EXPECT_EQ(prices.topLevelItem(2)->foreground(0).color(), TQuorvaneThemes::AdaptColour(QColor(255, 0, 0)));
    EXPECT_EQ(prices.topLevelItem(0)->text(6), QStringLiteral("OK"));
    QTreeWidget& coming = *form->lvPredispatch();
    ASSERT_EQ(coming.topLevelItemCount(), 10);
    EXPECT_EQ(coming.topLevelItem(0)->text(0), QStringLiteral("10:40"));
    EXPECT_EQ(coming.topLevelItem(0)->text(1), QStringLiteral("41.00"));
    // Column 0 is the time, so the regions start at column 1 and TAS is column 5. Row 9 is k = 10,
    // hence 210.00.
    EXPECT_EQ(coming.topLevelItem(9)->text(5), QStringLiteral("210.00"));
    EXPECT_EQ(coming.headerItem()->text(4), QStringLiteral("SA"));
    delete form;
}

TEST_F(OverviewTest, RegionDoubleClicksAndThePresetMenusReachTheMainWindow)
{
    TOverviewForm* form = OpenOverview();
    // Drops whatever opening the form has recorded, so that the comparison below sees just the two
    // double clicks.
    Live.MainWindow.Calls.clear();
    QTest::mouseDClick(form->Picture(QStringLiteral("VIC")), Qt::LeftButton);
    QTest::mouseDClick(form->Picture(QStringLiteral("TAS")), Qt::LeftButton);
    // The first argument is the region's place in the order QLD, NSW, VIC, SA, TAS, counted from
    // 0: VIC is 2 and TAS is 4.
    EXPECT_EQ(Live.MainWindow.Calls, QStringList({"OpenNetwork(2,false,0)", "OpenNetwork(4,false,0)"}));

    // Finds a menu item by its exact caption and triggers it without showing the menu. The calls
    // are cleared first, so each check sees the result of one choice alone.
    const auto choose = [&](const char* picture, const QString& caption) {
        Live.MainWindow.Calls.clear();
        QMenu* menu = form->Picture(QLatin1String(picture))->findChild<QMenu*>();
        EXPECT_NE(menu, nullptr) << picture;
        // EXPECT_NE reports a failure but carries on, so the null menu has to be caught here
        // before it is used.
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == caption) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no item " << caption.toStdString();
    };
    QStringList captions;
    for (QAction* action : form->Picture(QStringLiteral("QLD"))->findChild<QMenu*>()->actions())
        captions << action->text();
    EXPECT_EQ(captions, QStringList({"QLD Price, Demand, Gen, Int and Avail", "QLD Sensitivity",
                                     "QLD Demand and STPASA"}));
    // The second caption goes with preset number 2. The expected call is the caption followed by
    // that preset's series, all joined with bars.
    choose("QLD", QStringLiteral("QLD Sensitivity"));
    EXPECT_EQ(Live.MainWindow.Calls,
              QStringList{QStringLiteral("NewLiveChart(QLD Sensitivity|") +
                          LiveMarketConstants::LiveSeriesPresets(2, QStringLiteral("QLD")).join(u'|') + u')'});
    choose("V2SA1", QStringLiteral("V-SA"));
    EXPECT_EQ(Live.MainWindow.Calls,
              QStringList({"NewLiveChart(V-SA|Live Dispatch,Target Flow,V-SA|Live Dispatch,Initial Metered Flow,V-SA|"
                           "Live Dispatch,Import Limit,V-SA|Live Dispatch,Export Limit,V-SA)"}));
    choose("V2SA1", QStringLiteral("30 min pre-dispatch constraints for V-SA"));
    EXPECT_EQ(Live.MainWindow.Calls, QStringList({"NewConstraintsList(V-SA)"}));
    delete form;
}

TEST_F(OverviewTest, OneOverviewAtATimeItsPositionSavedOnClose)
{
    TOverviewForm* form = OpenOverview();
    // The second call must give back the form already open and not build another.
    EXPECT_EQ(OpenOverview(), form);
    EXPECT_EQ(form->size(), QSize(999, 705));
    Live.Settings->SetAsString(QStringLiteral("SaveWindows"), QStringLiteral("Auto"));
    form->move(40, 30);
    // A QPointer turns null when its object is destroyed, which lets the test ask about the form
    // without touching freed memory.
    const QPointer<TOverviewForm> alive(form);
    form->close();
    // Deletion on close is only posted, and no event loop runs here to carry it out, so the
    // deferred deletes are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "freed on close";
    const QStringList position = Live.Settings->GetAsString(QStringLiteral("Form.Overview")).split(u',');
    ASSERT_EQ(position.size(), 5);
    // The first two of the five fields are left out of the check; the width and height must be
    // those the form opened with.
    EXPECT_EQ(position.mid(2), QStringList({"999", "705", "0"}));
}

} // namespace
} // namespace qv::test
