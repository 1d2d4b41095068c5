// The Mobile/Email Alerts page and the version check in the running program, against
// the local peers' account server and application servers.
#include "ProgramHarness.h"

#include "Container.h"
#include "QuorvaneUpdates.h"
#include "Welcome.h"
#include "ZuQuorvaneAuthState.h"
#include "ZuVersionInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace qv::test {
namespace {

class MobileAlertsTest : public ProgramHarness
{
protected:
    // The configuration window on the page, opened as the bar's menu opens it.
    static QWidget* OpenPage(TPriceBarForm& bar, const QString& name, TWelcomeForm*& window)
    {
        bar.ShowConfigurationGroup(TConfigurationGroup::cgDefault);
        window = bar.ShowConfiguration(false, false, TConfigurationGroup::cgDefault);
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        auto* tabs = Find<QTabWidget>(*window, QStringLiteral("Tabs"));
        QWidget* page = Find<QWidget>(*window, name);
        if (tabs && page)
            tabs->setCurrentWidget(page);
        return page;
    }
    static ::testing::AssertionResult Press(TWelcomeForm& window, const char* button)
    {
        if (auto clicked = Click(Find<QPushButton>(window, QString::fromLatin1(button))); !clicked)
            return clicked;
        if (!WaitUntil([&] { return !window.AlertsRequestRunning(); }))
            return ::testing::AssertionFailure() << "the request never came back";
        return ::testing::AssertionSuccess();
    }
    static QString RowOf(TWelcomeForm& window, const QString& type)
    {
        auto* list = Find<QTreeWidget>(window, QStringLiteral("lvAlerts"));
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == type) {
                QStringList cells;
                for (int c = 0; c < list->columnCount(); ++c)
                    cells << list->topLevelItem(i)->text(c);
                return cells.join(u'|');
            }
        return {};
    }
};

// Load, change one rule, save, load again: the server kept what the page sent.
TEST_F(MobileAlertsTest, ARuleChangedAndSavedComesBackOnTheNextLoad)
{
    QString before;
    QString after;
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([] { return !TAuthState::Instance().Auth()->UserID.isEmpty(); }, 60000));
        TWelcomeForm* window = nullptr;
        QWidget* page = OpenPage(bar, QStringLiteral("tsAlerts"), window);
        ASSERT_TRUE(page && window);
        TMessageCapture messages;
        ASSERT_TRUE(Press(*window, "BtnLoadAlerts"));
        before = RowOf(*window, QStringLiteral("High Spot Price"));
        ASSERT_TRUE(Choose(Find<QTreeWidget>(*page, QStringLiteral("lvAlerts")), QStringLiteral("High Spot Price")));
        ASSERT_TRUE(Type(Find<QLineEdit>(*page, QStringLiteral("TbxAlertValue")), QStringLiteral("450")));
        ASSERT_TRUE(Click(Find<QPushButton>(*page, QStringLiteral("BtnAlertAdd"))));
        ASSERT_TRUE(Press(*window, "BtnSaveAlerts"));
        ASSERT_TRUE(Press(*window, "BtnLoadAlerts"));
        after = RowOf(*window, QStringLiteral("High Spot Price"));
        EXPECT_TRUE(messages.Boxes.isEmpty()) << messages.Boxes.value(0).Text.toStdString();
        Grab(*window, QStringLiteral("program-mobile-alerts"));
        window->close();
    });
    EXPECT_EQ(before, QStringLiteral("High Spot Price|NSW1|300|SE|7 days|0:00|24:00|Y"));
    EXPECT_EQ(after, QStringLiteral("High Spot Price|NSW1|450|SE|7 days|0:00|24:00|Y"));
    EXPECT_EQ(Setting(QStringLiteral("User.MobileCountry")), QStringLiteral("61"));
    EXPECT_EQ(Setting(QStringLiteral("User.MobileNumber")), QStringLiteral("412345678"));
    EXPECT_EQ(Setting(QStringLiteral("User.EmailAlert")), QStringLiteral("alerts@example.com"));
}

// A newer version on the application servers opens the update window when the user
// asks for the check, and the Options page shows the version found. A suite of its own,
// so a process of its own: a second run in one process finds the stored key unreadable
// (see ConfigurationDashboardsTest).
using AppUpdateCheckTest = MobileAlertsTest;

TEST_F(AppUpdateCheckTest, ANewerVersionOnTheServersOpensTheUpdateWindow)
{
    QString comment;
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        const ISettingsPtr settings = TContainer::Global().Resolve<ISettings>();
        // The check at Connect found the program current.
        ASSERT_TRUE(WaitUntil([&] { return !settings->GetAsString(QStringLiteral("LatestVersion")).isEmpty(); }, 60000));
        EXPECT_EQ(settings->GetAsString(QStringLiteral("LatestVersion")),
                  TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion));
        for (TPeer* server : {&Peers().Server1(), &Peers().Server2()})
            server->ServeBody(QStringLiteral("/Data/QuorvaneVersion.dat"), "99.0.0\r\nA much newer Quorvane\r\n");
        TWelcomeForm* window = nullptr;
        QWidget* page = OpenPage(bar, QStringLiteral("tsOptions"), window);
        ASSERT_TRUE(page && window);
        // The window opens once the file has come, while the step waits for its answer.
        EXPECT_TRUE(AnswerModal(
            [&] {
                ASSERT_TRUE(Click(Find<QPushButton>(*page, QStringLiteral("BtnCheckForProgramUpdates"))));
                EXPECT_TRUE(WaitUntil([&] { return !comment.isEmpty(); }));
            },
                                [&](QWidget& modal) {
                                    auto* form = qobject_cast<TQuorvaneUpdatesForm*>(&modal);
                                    ASSERT_TRUE(form);
                                    comment = form->mmComments->toPlainText();
                                    form->BtnCancel->click();
                                }));
        EXPECT_TRUE(WaitUntil([&] {
            return Find<QLabel>(*page, QStringLiteral("LblCheckForProgramUpdate"))->text().contains(QStringLiteral("99.0.0"));
        }));
        window->close();
    });
    EXPECT_TRUE(comment.contains(QStringLiteral("A much newer Quorvane"))) << comment.toStdString();
    EXPECT_EQ(Setting(QStringLiteral("LatestVersion")), QStringLiteral("99.0.0A much newer Quorvane"));
}

} // namespace
} // namespace qv::test
