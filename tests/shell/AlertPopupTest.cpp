// The program's own pop-ups, shown offscreen: one at a time and in order, each for its
// display time, every text shown as text; grabbed to PNG in the test output folder.
#include "AlertPopup.h"
#include "LogCapture.h"
#include "QuorvaneNotify.h"
#include "AlertTestSupport.h"
#include "TestSupport.h"
#include "WindowTestKit.h"

#include "DateTimeCore.h"
#include "ZuDateUtils.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using namespace qv::shelltest;

namespace {

// Runs the alert service with its real pop-up queue and notes each pop-up as it appears, with its
// text and the time since the start, so that tests can check order and spacing after the pop-ups
// have gone.
class AlertPopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString folder = qv::test::TestHome() + QStringLiteral("/popups");
        QDir(folder).removeRecursively();
        FSettings = MakeTestSettings(folder);
        // The pop-ups as a whole and the three kinds of alert used here are switched on before the
        // service is built with these settings.
        FSettings->SetAsBoolean(QStringLiteral("PopupEnabled"), true);
        FSettings->SetAsBoolean(QStringLiteral("DesktopConstraints"), true);
        FSettings->SetAsBoolean(QStringLiteral("DesktopPrice"), true);
        FSettings->SetAsBoolean(QStringLiteral("DesktopNotices"), true);
        // Tuesday 10 December 2024, 16:35 market time.
        FNow = EncodeDateTime(2024, 12, 10, 16, 35, 0, 0);
        FClockNow.SetMarket(FNow);
        // No hub is given: the tests watch the pop-up queue directly and need no broadcasts.
        FService = std::make_unique<TQuorvaneNotify>(FSettings, nullptr, FAudio.MakeQueue({}, true),
                                                     qv::test::TestHome() + QStringLiteral("/"));
        // The callback uses the fixture, and the connection ends with its sender, the queue, which
        // goes with the service in TearDown.
        QObject::connect(&FService->PopupQueue(), &TPopupQueue::Shown, [this](TAlertPopup* popup) {
            FShown.push_back({popup->Html(), FClock.elapsed()});
            // Only the new one is on screen.
            int visible = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                visible += qobject_cast<TAlertPopup*>(w) && w->isVisible() ? 1 : 0;
            // Keeps the highest number of pop-ups seen together at the moment a new one is shown;
            // a predecessor that was still visible would make it 2.
            FMostVisible = std::max(FMostVisible, visible);
        });
        FClock.start();
    }

    // Ends the service before the members go, since closing it still writes to the log and may
    // touch the queue and its pop-ups.
    void TearDown() override { FService.reset(); }

    // The pop-up as it shows now (it is already on screen).
    static void Grab(QWidget& popup, const QString& name)
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&popup));
        qv::test::SaveScreenshot(popup.grab().toImage(), name);
    }

    struct TShown
    {
        QString Html;
        qint64 AtMs;
    };

    // Starts at zero and is set to the market time in SetUp, before the service is created.
    qv::test::TFixedNow FClockNow{0};
    qv::test::TLogCapture FLog;
    std::shared_ptr<TSettings> FSettings;
    // Declared before FService, which uses the queue made from it, so it is destroyed later.
    TFakeAudio FAudio;
    TDateTime FNow = 0;
    std::unique_ptr<TQuorvaneNotify> FService;
    std::vector<TShown> FShown;
    int FMostVisible = 0;
    QElapsedTimer FClock;
};

// The alerts' source times lie 0.001 of a day, about 86 seconds, apart in the order of adding, so
// both orders agree on what comes first.
TEST_F(AlertPopupTest, ThreeInARowAppearOneAtATimeInOrder)
{
    FService->AddNotification(TNotifyType::tntSpotPrice, FNow, QStringLiteral("NSW1"), 300, 14500, FNow - 0.001);
    FService->AddNotification(TNotifyType::tntNewMarketNotice, FNow, QStringLiteral("Market notice 118642"), FNow);
    FService->AddNotification(TNotifyType::tntSpotPrice, FNow, QStringLiteral("SA1"), 300, 310.25, FNow + 0.001);
    FService->ProcessNotifications();
    // The count includes the pop-up on the screen: three are queued while just one has been shown.
    ASSERT_EQ(FService->PopupQueue().Count(), 3);
    ASSERT_EQ(FShown.size(), 1u);
    TAlertPopup* first = FService->PopupQueue().Current();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    Grab(*first, QStringLiteral("alert-popup-spot-price"));

    // Waits in two steps because the third pop-up counts as shown when it appears, but leaves the
    // queue only after its own display time.
    ASSERT_TRUE(qv::test::ProcessEventsUntil([this] { return FShown.size() == 3; }));
    ASSERT_TRUE(qv::test::ProcessEventsUntil([this] { return FService->PopupQueue().Count() == 0; }));
    EXPECT_EQ(FMostVisible, 1);
    EXPECT_TRUE(FShown[0].Html.contains("New South Wales<br>$14,500.00 exceeds $300.00"));
    EXPECT_TRUE(FShown[1].Html.contains("New Market Notice Alert</b><br><br>Market notice 118642<br>Tue 16:35"));
    EXPECT_TRUE(FShown[2].Html.contains("South Australia<br>$310.25 exceeds $300.00"));
    // Each stays for its display time before the next comes.
    EXPECT_GE(FShown[1].AtMs - FShown[0].AtMs, TAlertPopup::DefaultDisplayTimeMs);
    EXPECT_GE(FShown[2].AtMs - FShown[1].AtMs, TAlertPopup::DefaultDisplayTimeMs);
}

// Alert texts may contain characters that mean markup in a rich text label. The tags given here
// must reach the screen as typed, in both the name and the additional text.
TEST_F(AlertPopupTest, MarkupInAlertTextsShowsAsText)
{
    FService->AddNotification(TNotifyType::tntNewBindingConstraint, FNow, QStringLiteral("<b>N^^V_NIL_1</b>"), std::nan(""),
                              std::nan(""), QStringLiteral("<i>Murray & Tumut</i>"), FNow);
    FService->ProcessNotifications();
    TAlertPopup* popup = FService->PopupQueue().Current();
    ASSERT_NE(popup, nullptr);
    Grab(*popup, QStringLiteral("alert-popup-markup"));
    EXPECT_TRUE(popup->Html().contains("&lt;b&gt;N^^V_NIL_1&lt;/b&gt;"));
    // Renders the pop-up's HTML and reads the plain text back: tags taken as markup would have
    // vanished, and text escaped twice would show its entities.
    QTextDocument shown;
    shown.setHtml(popup->Html());
    EXPECT_TRUE(shown.toPlainText().contains("<b>N^^V_NIL_1</b>"));
    EXPECT_TRUE(shown.toPlainText().contains("<i>Murray & Tumut</i>"));
    // The label does interpret markup, as the pop-up's own layout uses it, so the escaping of the
    // alert texts is what keeps them literal.
    EXPECT_EQ(popup->findChild<QLabel*>()->textFormat(), Qt::RichText);
}

// One pop-up is on the screen and one is waiting when the service goes; both count as pending in
// the logged message.
TEST_F(AlertPopupTest, DestroyingTheServiceFlushesTheQueue)
{
    FService->AddNotification(TNotifyType::tntNewMarketNotice, FNow, QStringLiteral("one"), FNow);
    FService->AddNotification(TNotifyType::tntNewMarketNotice, FNow, QStringLiteral("two"), FNow);
    FService->ProcessNotifications();
    // A QPointer turns null when its object is destroyed, so the check after the reset shows that
    // the visible pop-up was deleted at once and not left for the event loop.
    QPointer<TAlertPopup> shown = FService->PopupQueue().Current();
    ASSERT_TRUE(shown);
    FService.reset();
    EXPECT_FALSE(shown);
    EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral("2 pending notifications to flush")), 1);
}

} // namespace
