// The tickers over a snapshot of the live model, the reception glyph and the hover
// summary's place.
#include "PriceBarTestSupport.h"

#include "Exception.h"

#include <QPixmap>

namespace qv::test {
namespace {

using PriceBarTickersTest = PriceBarFixture;

// 10:02 on 5 March 2024, the fixture's market time; data of 10:00 are today's.
const TDateTime Today = EncodeDateTime(2024, 3, 5, 0, 0, 0, 0);
const TDateTime DataTime = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
// Five minutes after the data time; this is the time the bar shows, as 10:05.
const TDateTime NextDispatch = EncodeDateTime(2024, 3, 5, 10, 5, 0, 0);

// Each ticker label carries its region as object name, which is how it is found here.
QLabel* Ticker(TPriceBarForm& form, const char* region) { return Find<QLabel>(form, QLatin1String(region)); }

QColor TextColour(const QLabel& label) { return label.palette().color(QPalette::WindowText); }

TEST_F(PriceBarTickersTest, FiveLabelsAt96DotsPerInch)
{
    TPriceBarForm& form = MakeConnected();
    // The labels start 75 pixels apart and are 70 wide, which leaves gaps of 5. The last one ends
    // at 374 + 70 = 444, inside the bar's width of 510.
    const std::pair<const char*, int> at[] = {{"QLD1", 74}, {"NSW1", 149}, {"VIC1", 224}, {"SA1", 299}, {"TAS1", 374}};
    // The loop below indexes the labels, so a wrong count has to end the test here.
    ASSERT_EQ(form.TickerLabels().size(), 5u);
    for (std::size_t i = 0; i < std::size(at); ++i) {
        SCOPED_TRACE(at[i].first);
        const QLabel* label = form.TickerLabels()[i];
        EXPECT_EQ(label->objectName(), QLatin1String(at[i].first));
        EXPECT_EQ(label->x(), at[i].second);
        EXPECT_EQ(label->width(), 70);
    }
    EXPECT_EQ(form.width(), 510);
    EXPECT_FALSE(form.ConnectVisible());
}

TEST_F(PriceBarTickersTest, PriceTexts)
{
    TPriceBarForm& form = MakeConnected();
    // Two decimals are shown for 999.99 and -99.5, none for 1000 and above or for -100, and
    // thousands get a comma. A price that is not a number gives "~" alone, without the region's
    // letter.
    const struct
    {
        double Price;
        const char* Text;
    } cases[] = {{999.99, "Q 999.99"}, {1000, "Q 1,000"}, {-100, "Q -100"}, {-99.5, "Q -99.50"},
                 {85.23, "Q 85.23"},   {std::nan(""), "~"}, {15000, "Q 15,000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Every case writes over the same region in the same live model, so the text must follow
        // the latest price and keep nothing of the case before.
        TSnapshotBuilder(*form.LiveData()).Updated(DataTime, NextDispatch).Price("QLD1", c.Price);
        form.UpdatePriceBar();
        EXPECT_EQ(Ticker(form, "QLD1")->text(), QLatin1String(c.Text));
    }
}

TEST_F(PriceBarTickersTest, ColoursSignalTheAlertThresholdsAndRedWins)
{
    // Has to come before the form is made, because Services hands over the alert service that
    // exists at that moment.
    UseTriggers(300, -100, 500);
    TPriceBarForm& form = MakeConnected();
    const QColor lime(0, 255, 0), red(255, 0, 0), yellow(255, 255, 0);
    // A trigger is passed only by going beyond it: 300 stays lime and 300.01 turns red, -100 stays
    // lime and -100.5 turns red, 500 stays lime and 500.5 turns yellow. A maximum that is not a
    // number never turns the ticker yellow. With 400 and 9000 both triggers are passed, and red is
    // shown.
    const struct
    {
        const char* Name;
        double Price;
        double MaxPD;
        QColor Expected;
    } cases[] = {
        {"at the trigger", 300, std::nan(""), lime},
        {"above the trigger", 300.01, std::nan(""), red},
        {"at the negative trigger", -100, std::nan(""), lime},
        {"below the negative trigger", -100.5, std::nan(""), red},
        {"a high pre-dispatch maximum", 50, 500.5, yellow},
        {"a pre-dispatch maximum at its trigger", 50, 500, lime},
        {"high price and high pre-dispatch maximum", 400, 9000, red},
        {"low price and high pre-dispatch maximum", -200, 9000, red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSnapshotBuilder(*form.LiveData()).Updated(DataTime, NextDispatch).Price("NSW1", c.Price, c.MaxPD);
        form.UpdatePriceBar();
        EXPECT_EQ(TextColour(*Ticker(form, "NSW1")), c.Expected);
    }
}

TEST_F(PriceBarTickersTest, AThresholdTheAlertServiceCannotReadIsNone)
{
    // No alert service: no trigger at all, so neither a negative nor a huge price is red.
    TPriceBarForm& form = MakeConnected();
    for (double price : {-1000.0, 20000.0}) {
        // The pre-dispatch maximum of 20000 is just as extreme, so the lime below also shows that
        // yellow needs a trigger.
        TSnapshotBuilder(*form.LiveData()).Updated(DataTime, NextDispatch).Price("VIC1", price, 20000);
        form.UpdatePriceBar();
        EXPECT_EQ(TextColour(*Ticker(form, "VIC1")), QColor(0, 255, 0)) << price;
    }
}

TEST_F(PriceBarTickersTest, BeforeTodaysDataTheBarSaysLoading)
{
    TPriceBarForm& form = MakeConnected();
    TSnapshotBuilder(*form.LiveData()).Updated(DataTime, NextDispatch).Price("QLD1", 50);
    form.UpdatePriceBar();
    QLabel* time = Find<QLabel>(form, QStringLiteral("LblTime"));
    // The time of the next dispatch is shown, not the 10:00 of the data.
    EXPECT_EQ(time->text(), QStringLiteral("10:05"));
    EXPECT_TRUE(Ticker(form, "QLD1")->isVisible());

    // A new market day whose data have not come.
    TSnapshotBuilder(*form.LiveData()).Updated(Today - 5.0 / 1440, Today);
    // One day has 1440 minutes, so the snapshot's data are from 23:55 on 4 March, before the
    // fixture's market day.
    form.UpdatePriceBar();
    EXPECT_EQ(time->text(), QStringLiteral("Loading data..."));
    EXPECT_TRUE(time->isVisible());
    // All five tickers are hidden, not just the one that was given a price.
    for (const QLabel* label : form.TickerLabels())
        EXPECT_FALSE(label->isVisible()) << label->objectName().toStdString();
}

TEST_F(PriceBarTickersTest, BeforeConnectTheGuiUpdateShowsNoLoadingText)
{
    TPriceBarForm& form = Make();
    form.show();
    // The same stale snapshot that brings up the loading text in the test above; the difference is
    // that ConnectFinished has not been called.
    TSnapshotBuilder(*form.LiveData()).Updated(Today - 5.0 / 1440, Today);
    form.UpdatePriceBar();
    EXPECT_FALSE(Find<QLabel>(form, QStringLiteral("LblTime"))->isVisible());
}

TEST_F(PriceBarTickersTest, HoverSummaryPlaceIsClampedToTheMonitor)
{
    const QRect monitor(0, 0, 1920, 1080);
    const QSize summary(420, 260);
    // The summary is centred on TickerRight, half its width being 210, and sits 24 + 8 = 32 below
    // the bar's top. At the right edge 1900 - 210 + 420 = 2110 passes 1920, so x becomes 1920 -
    // 420 = 1500. At the left edge 144 - 210 = -66 becomes 0. For the bar at 900, 932 + 260 = 1192
    // passes 1080, so the summary goes above it, at 900 - 260 = 640.
    const struct
    {
        const char* Name;
        QRect Bar;
        int TickerRight;
        QPoint Expected;
    } cases[] = {
        {"below a bar at the top", {700, 0, 510, 40}, 700 + 144, {700 + 144 - 210, 0 + 24 + 8}},
        {"above a bar near the bottom", {700, 900, 510, 40}, 900, {900 - 210, 900 - 260}},
        {"at the right edge", {1400, 0, 510, 40}, 1900, {1920 - 420, 32}},
        {"at the left edge", {0, 0, 510, 40}, 144, {0, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TPriceBarForm::QuickChartPlace(monitor, c.Bar, 24, c.TickerRight, summary), c.Expected);
    }
    // A second monitor to the right: clamped to its own edges.
    EXPECT_EQ(TPriceBarForm::QuickChartPlace(QRect(1920, 0, 1280, 1024), QRect(1930, 0, 510, 40), 24, 1950, summary),
              QPoint(1920, 32));
}

TEST_F(PriceBarTickersTest, HoveringATickerBeforeConnectShowsNothing)
{
    QStringList shown;
    TPriceBarServices services = Services();
    // Records the region of each call, so an unwanted call shows up as an extra entry.
    services.ShowQuickChart = [&](const QString& region, TDateTime, const QString&, QPoint) { shown << region; };
    TPriceBarForm& form = Make(services);
    form.show();
    form.BuildTickerLabels();
    // Connect has not finished: the button would still show.
    Find<QWidget>(form, QStringLiteral("PnlStart"))->show();
    QEvent enter(QEvent::Enter);
    // sendEvent delivers at once, so the list can be checked without running the event loop.
    QCoreApplication::sendEvent(Ticker(form, "SA1"), &enter);
    EXPECT_TRUE(shown.isEmpty());
    form.ConnectFinished();
    QCoreApplication::sendEvent(Ticker(form, "SA1"), &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Ticker(form, "SA1"), &leave);
    // Only the second enter counts. The leave arrives through the same callback with an empty
    // region.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("SA1"), QString()}));
}

TEST_F(PriceBarTickersTest, ReceptionGlyphForEachLevel)
{
    TPriceBarForm& form = MakeConnected();
    QLabel* glyph = Find<QLabel>(form, QStringLiteral("ImgReception"));
    const QColor unlit(0x55, 0x55, 0x55);
    // Levels 3 and 4 share one green and differ only in the number of lit bars. At level 0 no bar
    // is lit, so its colour is not compared.
    const struct
    {
        int Level;
        QColor Lit;
        const char* Hint;
    } cases[] = {{0, Qt::white, "0/4 - No internet connection"},
                 {1, QColor(0xFF, 0xAA, 0x00), "1/4 - AEMO Data Feed (Very Slow, Some Features Unavailable)"},
                 {2, QColor(0xFF, 0xFF, 0x00), "2/4 - Brannock Data Feed"},
                 {3, QColor(0x00, 0xFF, 0x00), "3/4 - Brannock Data Feed (Fast!)"},
                 {4, QColor(0x00, 0xFF, 0x00), "4/4 - Brannock Data Feed (Turbo!)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        form.ShowReceptionLevel(c.Level);
        EXPECT_EQ(static_cast<int>(form.ReceptionLevel()), c.Level);
        EXPECT_EQ(glyph->toolTip(), QLatin1String(c.Hint));
        const QImage image = glyph->pixmap().toImage();
        // The pixel reads below need an image of exactly this size.
        ASSERT_EQ(image.size(), QSize(12, 12));
        // Bar i spans x 3(i-1) .. 3i-1 and rises from 3(4-i) to the bottom row.
        for (int i = 1; i <= 4; ++i) {
            const QColor expected = i <= c.Level ? c.Lit : unlit;
            // Column 3(i-1)+1 is the middle of the bar, and row 11 is the bottom of the image. Bar
            // 2 is read at x = 4, in row 11 and in its top row 6.
            EXPECT_EQ(image.pixelColor(3 * (i - 1) + 1, 11), expected) << "bar " << i;
            EXPECT_EQ(image.pixelColor(3 * (i - 1) + 1, 3 * (4 - i)), expected) << "bar " << i;
            // Bar 4 starts in row 0, so the row above it would be -1, outside the image. For bar 2
            // the row above is 5, which has to show the background.
            if (i < 4) {
                EXPECT_EQ(image.pixelColor(3 * (i - 1) + 1, 3 * (4 - i) - 1), form.BackgroundColour()) << "above bar " << i;
            }
        }
    }
    for (int bad : {5, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(form.ShowReceptionLevel(bad), EArgumentException);
        // A refused level changes nothing: the 4 of the last good case is still there.
        EXPECT_EQ(static_cast<int>(form.ReceptionLevel()), 4);
    }
}

} // namespace
} // namespace qv::test
