// The dispatch countdown on an injected clock: elapsed counts at the edges, the
// roll-over, the time checks, the hint, and the bar painted offscreen.
#include "CountdownBar.h"
#include "DateTimeCore.h"
#include "LogCapture.h"
#include "Session.h"
#include "ShellTestSupport.h"
#include "WindowTestKit.h"
#include "ZuNTPService.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Time and the time check are both in the test's hands. The bar and the session read FNow, which
// moves only when a test sets it, and a requested check waits in FPendingCheck until the test
// answers it.
class CountdownBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session stamps offset changes on the same clock as the bar's.
        Session::Initialize([this] { return FNow; });
        FBar.SetClock([this] { return FNow; });
        // Counts each request and keeps the latest callback without answering. A test delivers the
        // reply by calling FPendingCheck with a time and a message.
        FBar.SetTimeCheck([this](std::function<void(TDateTime, const QString&)> callback) {
            ++FChecks;
            FPendingCheck = std::move(callback);
        });
        FBar.SetLength(300);
        // Five blocks of 60 pixels and six gaps of 4 make 324. Block n, counted from 0, starts at
        // 4 + 64n, so second 90 falls in block 1 at 68 + 30 = 98.
        FBar.resize(324, 16); // blocks of 60 pixels: one pixel a second
    }
    // The clock given to the session captures this fixture, so the session must not keep it after
    // the test has ended.
    void TearDown() override { Session::Initialize(); }

    void At(int h, int m, int s, int ms) { FNow = EncodeDateTime(2024, 3, 5, h, m, s, ms); }
    void StartAt(int h, int m, int s, int ms)
    {
        // The clock must be set before Setup and Start, which work from it: started at 10:03:59,
        // the bar counts from the 10:00 mark and not from the moment of the call.
        At(h, m, s, ms);
        FBar.Setup(*FSettings);
        FBar.Start();
    }
    QImage Paint(const QColor& frame = QColor(240, 240, 240))
    {
        // BarPaint takes the frame colour from the palette, and with it the choice of background
        // for elapsed time, so the colour has to be set there as well as filled into the image.
        QPalette palette = FBar.palette();
        palette.setColor(FBar.backgroundRole(), frame);
        FBar.setPalette(palette);
        QImage image(FBar.size(), QImage::Format_RGB32);
        image.fill(frame);
        QPainter painter(&image);
        FBar.BarPaint(painter);
        return image;
    }
    // Row 8 is the middle of the 16-pixel height, clear of the frame above and below.
    static QColor At(const QImage& image, int x) { return image.pixelColor(x, 8); }

    std::shared_ptr<TSettings> FSettings = MakeShellSettings(QStringLiteral("countdown"));
    TCountdownBar FBar;
    TDateTime FNow = 0;
    int FChecks = 0;
    std::function<void(TDateTime, const QString&)> FPendingCheck;
};

TEST_F(CountdownBarTest, TheLastMinutesTurnOrangeThenRed)
{
    StartAt(10, 3, 59, 450);
    EXPECT_EQ(FBar.StartTime(), EncodeDateTime(2024, 3, 5, 10, 0, 0, 0));
    // 239.45 seconds round down to 239, which leaves 61: still orange, since red starts at 60
    // left.
    EXPECT_EQ(FBar.Elapsed(), 239);
    QImage image = Paint();
    // The first and last pixels of the three full blocks, then the same for the elapsed part of
    // the fourth: 196 + 58 = 254 is its 59th second.
    for (int x : {4, 63, 68, 127, 132, 191, 196, 254})
        EXPECT_EQ(At(image, x), TCountdownBar::Yellow) << x;
    EXPECT_EQ(At(image, 255), TCountdownBar::Orange) << "the fourth block has 59 of its 60 seconds elapsed";
    EXPECT_EQ(At(image, 260), TCountdownBar::Orange);
    EXPECT_EQ(At(image, 319), TCountdownBar::Orange);
    // The widget paints the same through its own paint event.
    const QImage grabbed = FBar.grab().toImage();
    EXPECT_EQ(grabbed.pixelColor(100, 8), TCountdownBar::Yellow);
    EXPECT_EQ(grabbed.pixelColor(300, 8), TCountdownBar::Orange);

    At(10, 3, 59, 500);
    FBar.UpdateElapsed();
    // Half a second rounds up, so 239.5 gives 240. With 60 seconds left the remaining block turns
    // from orange to red, and pixel 255 now counts as elapsed.
    EXPECT_EQ(FBar.Elapsed(), 240);
    EXPECT_TRUE(FBar.RoundedUp());
    image = Paint();
    EXPECT_EQ(At(image, 255), TCountdownBar::Yellow);
    EXPECT_EQ(At(image, 260), TCountdownBar::Red);
}

TEST_F(CountdownBarTest, TheIntervalRestartsAtTheFiveMinuteMark)
{
    StartAt(10, 4, 30, 0);
    // Received is set so that the roll-over has something to clear.
    FBar.SetReceived(true);
    At(10, 5, 0, 0);
    FBar.UpdateElapsed();
    EXPECT_EQ(FBar.Elapsed(), 0);
    EXPECT_FALSE(FBar.Received());
    EXPECT_EQ(FBar.StartTime(), EncodeDateTime(2024, 3, 5, 10, 5, 0, 0));
    // The elapsed part is yellow again until the data arrives.
    At(10, 5, 30, 0);
    FBar.UpdateElapsed();
    EXPECT_EQ(At(Paint(), 20), TCountdownBar::Yellow);

    // Just before the mark the count rounds up to the length: a blank bar.
    At(10, 9, 59, 600);
    FBar.UpdateElapsed();
    // 299.6 rounds to the full 300 and is reported as 0. RoundedUp is what tells this from a true
    // start, where the whole interval still lies ahead and would be painted as remaining.
    EXPECT_EQ(FBar.Elapsed(), 0);
    EXPECT_TRUE(FBar.RoundedUp());
    const QImage blank = Paint();
    for (int x : {4, 100, 200, 300})
        EXPECT_EQ(At(blank, x), QColor(Qt::black)) << x;
}

TEST_F(CountdownBarTest, BlockColoursForEachState)
{
    StartAt(10, 1, 30, 0); // 90 s elapsed, 210 s left
    FBar.SetReceived(true);
    FBar.SetActive(true);
    QImage image = Paint();
    EXPECT_EQ(At(image, 10), QColor(Qt::black)) << "elapsed and received: the background";
    // 90 seconds fill the first block and 30 pixels of the second, 68 to 97, so 98 is the first
    // remaining pixel.
    EXPECT_EQ(At(image, 97), QColor(Qt::black));
    EXPECT_EQ(At(image, 98), TCountdownBar::Green);
    EXPECT_EQ(At(image, 300), TCountdownBar::Green);
    EXPECT_EQ(At(image, 2), QColor(240, 240, 240)) << "the frame between blocks";
    EXPECT_EQ(At(image, 65), QColor(240, 240, 240));

    FBar.SetActive(false);
    EXPECT_EQ(At(Paint(), 300), TCountdownBar::Grey);
    // A black price bar gets a dark grey background.
    const QImage dark = Paint(Qt::black);
    // On a black frame a black background would merge with the gaps, so dark grey takes its place.
    EXPECT_EQ(At(dark, 10), TCountdownBar::DarkGrey);
    EXPECT_EQ(At(dark, 300), TCountdownBar::Grey);

    // Saved for a look: yellow elapsed, then orange, on a light frame.
    At(10, 3, 40, 0);
    FBar.SetReceived(false);
    FBar.UpdateElapsed();
    SaveScreenshot(Paint(QColor(200, 200, 200)).scaled(324 * 3, 16 * 3), QStringLiteral("countdown-bar-220s"));
    FBar.SetReceived(true);
    FBar.SetActive(true);
    At(10, 1, 10, 0);
    FBar.UpdateElapsed();
    SaveScreenshot(Paint(Qt::black).scaled(324 * 3, 16 * 3), QStringLiteral("countdown-bar-70s-received-black"));
}

TEST_F(CountdownBarTest, DurationTexts)
{
    // Below 60 the minutes are left out; from 60 on the seconds stay even when they are 0. A count
    // of one takes the singular in either part, as 61 shows.
    const std::pair<int, const char*> cases[] = {
        {0, "0 seconds"},   {1, "1 second"},           {45, "45 seconds"},           {59, "59 seconds"},
        {60, "1 minute 0 seconds"}, {61, "1 minute 1 second"}, {75, "1 minute 15 seconds"}, {120, "2 minutes 0 seconds"},
        {299, "4 minutes 59 seconds"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TCountdownBar::DurationText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST_F(CountdownBarTest, TheHintTellsElapsedAndRemaining)
{
    StartAt(10, 1, 15, 0);
    // The hint is renewed by the tick, so the tick is called by hand here and again after
    // SetReceived. 75 seconds elapsed leave 225, which is 3 minutes 45.
    FBar.TimerTimer();
    EXPECT_EQ(FBar.toolTip(), QStringLiteral("Elapsed: 1 minute 15 seconds (waiting for dispatch data)\r\n"
                                             "Remaining: 3 minutes 45 seconds"));
    FBar.SetReceived(true);
    FBar.TimerTimer();
    EXPECT_EQ(FBar.toolTip(), QStringLiteral("Elapsed: 1 minute 15 seconds\r\nRemaining: 3 minutes 45 seconds"));
}

TEST_F(CountdownBarTest, ASuccessfulCheckSetsTheOffsetAndAFailedOneOnlyLogs)
{
    TLogCapture log;
    StartAt(10, 0, 10, 0);
    ASSERT_EQ(FChecks, 1) << "Setup checks the time";
    ASSERT_TRUE(FPendingCheck);
    // The reply says the true time is 2 seconds ahead. TDateTime counts days, hence the division
    // by 86400 here and the multiplication below.
    FPendingCheck(FNow + 2.0 / 86400, QStringLiteral("Successfully checked"));
    EXPECT_NEAR(Session::ClockOffset() * 86400, 2.0, 1e-6);
    EXPECT_EQ(log.Count(TLogLevel::Info, QStringLiteral("Successfully checked")), 1);
    FBar.UpdateElapsed();
    // The clock still stands at 10:00:10; the offset of 2 seconds makes it 12.
    EXPECT_EQ(FBar.Elapsed(), 12) << "the corrected clock";

    FBar.CheckTime();
    // A time of 0 stands for a failed check: the earlier offset must survive it, and the message
    // goes to the log as an error.
    FPendingCheck(0, QStringLiteral("Failed to checked time"));
    EXPECT_NEAR(Session::ClockOffset() * 86400, 2.0, 1e-6);
    EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("Failed to checked time")), 1);
}

TEST_F(CountdownBarTest, TimeChecksFollowTheIntervalAndTheSwitch)
{
    // "NTPInterval" 0: a check at every roll-over; 1: not again within the day.
    FSettings->SetAsInteger(QStringLiteral("NTPInterval"), 0);
    StartAt(10, 4, 0, 0);
    FPendingCheck(FNow + 1.0 / 86400, QString());
    // Later counts are compared with this one, so the check that Setup makes does not hide or fake
    // the one due at the roll-over.
    const int afterSetup = FChecks;
    At(10, 5, 0, 100);
    FBar.UpdateElapsed();
    EXPECT_EQ(FChecks, afterSetup + 1);

    FSettings->SetAsInteger(QStringLiteral("NTPInterval"), 1);
    FBar.Restart(*FSettings);
    FPendingCheck(FNow + 1.5 / 86400, QString());
    const int afterRestart = FChecks;
    At(10, 10, 0, 100);
    FBar.UpdateElapsed();
    EXPECT_EQ(FChecks, afterRestart);

    // "NTPOn" false: no automatic check at all.
    FSettings->SetAsBoolean(QStringLiteral("NTPOn"), false);
    FSettings->SetAsInteger(QStringLiteral("NTPInterval"), 0);
    // Taken before Restart, so the comparison also shows that Restart asks for no check while the
    // switch is off.
    const int before = FChecks;
    FBar.Restart(*FSettings);
    At(10, 15, 0, 100);
    FBar.UpdateElapsed();
    EXPECT_EQ(FChecks, before);
    EXPECT_FALSE(FBar.TimeCheckOn());
}

TEST_F(CountdownBarTest, SetupReadsItsSettingsAndRestartKeepsReceived)
{
    FSettings->SetAsInteger(QStringLiteral("CountdownWarningLevel"), 120);
    FSettings->SetAsInteger(QStringLiteral("CountdownFinalLevel"), 30);
    FSettings->SetAsString(QStringLiteral("NTPHost"), QStringLiteral("time.example.org"));
    FSettings->SetAsInteger(QStringLiteral("NTPPort"), 1123);
    StartAt(10, 2, 0, 0);
    EXPECT_EQ(FBar.WarningLevel(), 120);
    EXPECT_EQ(FBar.FinalLevel(), 30);
    EXPECT_EQ(TZuNTPService::Host(), QStringLiteral("time.example.org"));
    EXPECT_EQ(TZuNTPService::Port(), 1123);
    EXPECT_TRUE(FBar.Active());
    FBar.SetReceived(true);
    // Restart has to turn the bar active again from the kept Received state alone.
    FBar.SetActive(false);
    FBar.Restart(*FSettings);
    EXPECT_TRUE(FBar.Received());
    EXPECT_TRUE(FBar.Active()) << "received or active";

    // Switched off, Setup disables the bar, makes it inactive and stops its timer, so no tick goes
    // on behind a hidden count.
    FSettings->SetAsBoolean(QStringLiteral("CountdownOn"), false);
    FBar.Setup(*FSettings);
    EXPECT_FALSE(FBar.isEnabled());
    EXPECT_FALSE(FBar.Active());
    EXPECT_FALSE(FBar.Timer().isActive());
    // Host and port sit in TZuNTPService and outlive this bar. Deleting the keys and running Setup
    // again puts the default host back for the tests that follow.
    FSettings->Delete(QStringLiteral("NTPHost"));
    FSettings->Delete(QStringLiteral("NTPPort"));
    FBar.Setup(*FSettings);
    EXPECT_EQ(TZuNTPService::Host(), TZuNTPService::DefaultHost());
}

TEST_F(CountdownBarTest, AdjustTimeStartsTheTicksAtTheNextPointNineFiveWithoutWaitingHere)
{
    StartAt(10, 0, 0, 450); // 500 ms before .95
    const auto start = std::chrono::steady_clock::now();
    // AdjustTime must only schedule the start and return. The timer stays idle until the delay has
    // passed, and the caller's event loop has to run for that.
    FBar.AdjustTime();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "no busy wait";
    EXPECT_FALSE(FBar.Timer().isActive());
    ASSERT_TRUE(WaitUntil([&] { return FBar.Timer().isActive(); }));
    // The delay runs on the real clock, as FNow stands still. The limit is 450 and not 500 to
    // allow for a timer that fires slightly early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    // Ticks half a second apart from .95 fall at .95 and .45, just before a whole and just before
    // a half second. The first rounds up to the coming second and the other stays on it.
    EXPECT_EQ(FBar.Timer().interval(), 500);
}

} // namespace
} // namespace qv::test
