// The configuration window in the running program, opened from the bar as the user
// opens it: what its pages show and save, where it opens, how it closes.
#include "ProgramHarness.h"

#include "HelpLinks.h"
#include "Welcome.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

namespace qv::test {
namespace {

class ConfigurationWindowTest : public ProgramHarness
{
protected:
    // The window on the page, as the bar's menu opens it.
    static TWelcomeForm* Open(TPriceBarForm& bar, TConfigurationGroup group = TConfigurationGroup::cgDefault)
    {
        bar.ShowConfigurationGroup(group);
        TWelcomeForm* window = bar.ShowConfiguration(false, false, group);
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        return window;
    }
    // Chooses the page as a click on its tab does.
    static QWidget* Page(TWelcomeForm& window, const QString& name)
    {
        auto* tabs = Find<QTabWidget>(window, QStringLiteral("Tabs"));
        QWidget* page = Find<QWidget>(window, name);
        if (tabs && page)
            tabs->setCurrentWidget(page);
        return page;
    }
};

// What the Desktop Alerts page saves is what it shows at the next start.
TEST_F(ConfigurationWindowTest, TheDesktopAlertsPageSavesWhatTheNextStartShows)
{
    bool ticked = false;
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        TWelcomeForm* window = Open(bar);
        ASSERT_TRUE(window);
        QWidget* page = Page(*window, QStringLiteral("tsAlarms"));
        ASSERT_TRUE(page);
        auto* level = Find<QLineEdit>(*page, QStringLiteral("TbxSpotPrice"));
        auto* audio = Find<QCheckBox>(*page, QStringLiteral("ChkAudioPrice"));
        ASSERT_TRUE(level && audio);
        EXPECT_TRUE(Type(level, QStringLiteral("321")));
        EXPECT_TRUE(Click(audio));
        ticked = audio->isChecked();
        EXPECT_TRUE(Click(Find<QPushButton>(*page, QStringLiteral("BtnSaveAudioAlerts"))));
        window->close();
    });

    TProgramStart again;
    again.SameHome = true;
    Run(again, [&](TPriceBarForm& bar) {
        TWelcomeForm* window = Open(bar);
        ASSERT_TRUE(window);
        QWidget* page = Page(*window, QStringLiteral("tsAlarms"));
        ASSERT_TRUE(page);
        const auto* level = Find<QLineEdit>(*page, QStringLiteral("TbxSpotPrice"));
        const auto* audio = Find<QCheckBox>(*page, QStringLiteral("ChkAudioPrice"));
        ASSERT_TRUE(level && audio);
        EXPECT_EQ(level->text(), QStringLiteral("321"));
        EXPECT_EQ(audio->isChecked(), ticked);
        window->close();
    });
}

// The window opened at start, before the connection: once the bar connects, "New",
// "Import" and (with a dashboard chosen) "Display" can be used; "New" makes a
// dashboard the list shows, and "Refresh" reads the list again.
// A suite of its own (a process of its own). A run after this one in the same process
// once found the stored key unreadable: the session kept the settings this run's
// shut-down fetched again; the session's start now drops them (ProgramDashboardsTest runs
// after it in one process).
using ConfigurationDashboardsTest = ConfigurationWindowTest;

TEST_F(ConfigurationDashboardsTest, TheDashboardButtonsFollowTheConnection)
{
    TProgramStart start;
    start.Settings << QStringLiteral("AutoOpenWelcome=True");
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Connected(); }, 60000));
        TWelcomeForm* window = Open(bar, TConfigurationGroup::cgDashboards);
        ASSERT_TRUE(window);
        QWidget* page = Page(*window, QStringLiteral("tsDashboards"));
        ASSERT_TRUE(page);
        EXPECT_TRUE(Usable(Find<QPushButton>(*page, QStringLiteral("btnImportDashboards"))));
        EXPECT_TRUE(Usable(Find<QPushButton>(*page, QStringLiteral("btnRefreshDashboards"))));
        // The name, then the hint that follows a new dashboard.
        EXPECT_TRUE(AnswerModals([&] { EXPECT_TRUE(Click(Find<QPushButton>(*page, QStringLiteral("btnNewDashboard")))); },
                                 {[](QWidget& modal) {
                                      auto* prompt = qobject_cast<QInputDialog*>(&modal);
                                      ASSERT_TRUE(prompt);
                                      prompt->setTextValue(QStringLiteral("Morning"));
                                      prompt->accept();
                                  },
                                  [](QWidget& modal) {
                                      EXPECT_EQ(modal.windowTitle(), QStringLiteral("Dashboard Help"));
                                      modal.close();
                                  }}));
        auto* list = Find<QListWidget>(*page, QStringLiteral("lbDashboards"));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->findItems(QStringLiteral("Morning"), Qt::MatchExactly).size(), 1);
        EXPECT_TRUE(Click(Find<QPushButton>(*page, QStringLiteral("btnRefreshDashboards"))));
        EXPECT_EQ(list->findItems(QStringLiteral("Morning"), Qt::MatchExactly).size(), 1);
        EXPECT_GE(list->currentRow(), 0);
        EXPECT_TRUE(Usable(Find<QPushButton>(*page, QStringLiteral("btnDisplayDashboard"))));
        window->close();
    });
}

// A window's frame lies in the screen's work area and clear of the bar's strip.
::testing::AssertionResult ClearOfTheBar(const QWidget& window, const QWidget& bar)
{
    const QRect frame = window.frameGeometry();
    const QRect area = window.screen()->availableGeometry();
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    // A window larger than the screen keeps to its top-left corner.
    const bool fits = frame.width() <= area.width() && frame.height() <= area.height() - bar.frameGeometry().height();
    if (fits ? !area.contains(frame) : !area.contains(frame.topLeft()))
        return ::testing::AssertionFailure() << window.objectName().toStdString() << " at " << text(frame)
                                             << " leaves the screen's work area " << text(area);
    if (frame.intersects(bar.frameGeometry()))
        return ::testing::AssertionFailure() << window.objectName().toStdString() << " at " << text(frame)
                                             << " lies under the bar at " << text(bar.frameGeometry());
    return ::testing::AssertionSuccess();
}

// A new window opens clear of the bar and inside the screen, the help viewer too; each
// title is the window's own caption, the brand at most once; Escape closes the window,
// which keeps its place.
TEST_F(ConfigurationWindowTest, OpensClearOfTheBarTitledOnceAndClosesOnEscape)
{
    QRect closedAt;
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        TWelcomeForm* window = Open(bar);
        ASSERT_TRUE(window);
        EXPECT_TRUE(ClearOfTheBar(*window, bar));
        QTest::keyClick(window, Qt::Key_F1);
        QWidget* help = HelpLinks::HelpViewer();
        ASSERT_TRUE(help && WaitUntil([&] { return help->isVisible(); }, 5000));
        EXPECT_TRUE(ClearOfTheBar(*help, bar));

        // The platform appends the display name, when there is one, to every title.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                EXPECT_LE(w->windowTitle().count(QStringLiteral("Quorvane")), 1) << w->windowTitle().toStdString();
            }
        }
        HelpLinks::CloseHelpViewer();

        const QPointer<TWelcomeForm> open(window);
        // The key goes where a key goes: to the window's focused control.
        window->activateWindow();
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Escape);
        EXPECT_TRUE(WaitUntil([&] { return !open || !open->isVisible(); }, 5000));
        if (open)
            closedAt = QRect(open->pos(), open->size());
    });
    EXPECT_EQ(Setting(QStringLiteral("Form.Welcome")), StoredFormPlace(closedAt));
}

// The Tests page pings the hosts of the servers as they are: the local peers are an
// address and a port, with no "data." twin of an address.
TEST_F(ConfigurationWindowTest, TheTestsPagePingsAddressesAsTheyAre)
{
    QString report;
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        TWelcomeForm* window = Open(bar);
        ASSERT_TRUE(window);
        QWidget* page = Page(*window, QStringLiteral("tsTests"));
        ASSERT_TRUE(page);
        auto* test = Find<QPushButton>(*page, QStringLiteral("btnTest"));
        ASSERT_TRUE(Click(test));
        EXPECT_TRUE(WaitUntil([&] { return test->isEnabled(); }, 60000));
        report = Find<QPlainTextEdit>(*page, QStringLiteral("mmoInfo"))->toPlainText();
        window->close();
    });
    EXPECT_FALSE(report.contains(QStringLiteral("data.127.0.0.1"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\n127.0.0.1 : "))) << report.toStdString();
}

} // namespace
} // namespace qv::test
