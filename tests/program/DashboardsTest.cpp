// The layout in the running program: what the user leaves open at the exit, the next
// start opens again.
#include "ProgramHarness.h"

#include "DashboardForm.h"
#include "DashboardHelper.h"
#include "DashboardUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QInputDialog>

namespace qv::test {
namespace {

using ProgramDashboardsTest = ProgramHarness;

// Two runs in one home. The first: the user makes a dashboard from the bar's menu,
// unticks the hint's "Show next time" and exits. The next start reopens the dashboard
// at its first data pass.
TEST_F(ProgramDashboardsTest, TheDashboardOpenAtExitReopensAtTheNextStart)
{
    TProgramStart start;
    start.Settings << QStringLiteral("SaveWindows=Auto");
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Restored(); }, 60000)) << "no first data pass";
        QAction* entry = bar.Action(QStringLiteral("actNewDashboard"));
        ASSERT_TRUE(entry && entry->isEnabled());
        EXPECT_TRUE(AnswerModals([&] { entry->trigger(); },
                                 {[](QWidget& modal) {
                                      auto* prompt = qobject_cast<QInputDialog*>(&modal);
                                      ASSERT_TRUE(prompt) << modal.metaObject()->className();
                                      prompt->setTextValue(QStringLiteral("Morning"));
                                      prompt->accept();
                                  },
                                  [&](QWidget& modal) {
                                      auto* hint = qobject_cast<TfrmDashboardHelper*>(&modal);
                                      ASSERT_TRUE(hint) << modal.metaObject()->className();
                                      Grab(*hint, QStringLiteral("program-dashboard-hint"));
                                      EXPECT_TRUE(Click(hint->chkShowNextTime));
                                      hint->close();
                                  }}));
        const ui::TDashboard* morning =
            ui::TDashboard::Of(bar.AppSettings().GetDashboards().FindByName(QStringLiteral("Morning")));
        ASSERT_TRUE(morning);
        EXPECT_TRUE(morning->Visible());
    });
    EXPECT_EQ(Setting(QStringLiteral("AutoOpenDashboards")), QStringLiteral("Morning"));
    EXPECT_EQ(Setting(QStringLiteral("ShowDashboardHelper")), QStringLiteral("False"));
    EXPECT_EQ(Setting(QStringLiteral("DashboardMigration")), QStringLiteral("True"));

    TProgramStart again;
    again.SameHome = true;
    bool reopened = false;
    Run(again, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Restored(); }, 60000)) << "no first data pass";
        const ui::TDashboard* morning =
            ui::TDashboard::Of(bar.AppSettings().GetDashboards().FindByName(QStringLiteral("Morning")));
        ASSERT_TRUE(morning);
        reopened = morning->Visible() && morning->DashboardForm() && morning->DashboardForm()->isVisible();
    });
    EXPECT_TRUE(reopened);
    EXPECT_EQ(Setting(QStringLiteral("AutoOpenDashboards")), QStringLiteral("Morning"));
}

} // namespace
} // namespace qv::test
