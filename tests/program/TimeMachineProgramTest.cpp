// The market time machine in the running program over the local peers' market units:
// opened from the bar's menu with its panels, a series ticked and the period changed,
// left open as the program closes, and read back from the settings' list of the time
// machines to reopen.
#include "ProgramHarness.h"

#include "views/replay/MarketTimeMachine.h"
#include "Session.h"
#include "ZuVcl.TreeView.h"

#include <QAction>
#include <QLabel>
#include <QButtonGroup>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace qv::test {
namespace {

using TimeMachineProgramTest = ProgramHarness;

TEST_F(TimeMachineProgramTest, OpensFromTheMenuOverTheMarketUnitsAndIsListedToReopen)
{
    TProgramStart start;
    start.Settings << QStringLiteral("SaveWindows=Auto");
    start.TimeoutMs = 180000;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Action(QStringLiteral("actTimeMachine"))->isEnabled(); }, 90000));
        ASSERT_TRUE(WaitUntil([] { return !Session::GetMarketData()->IsEmpty(); }, 30000));
        bar.Action(QStringLiteral("actTimeMachine"))->trigger();
        TMarketTimeMachineForm* form = nullptr;
        for (const QPointer<TMarketTimeMachineForm>& open : TFeatureForm::SearchForForms<TMarketTimeMachineForm>())
            form = open.data();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("New Market Time Machine"));
        EXPECT_TRUE(form->PanelsShown());
        TTreeNode* units = form->TreeManager().NodeByPath(QStringLiteral("Dispatchable Units"));
        ASSERT_NE(units, nullptr);
        EXPECT_GT(units->childCount(), 0) << "the peers' market units";
        TTreeNode* price = form->TreeManager().NodeByPath(QStringLiteral("Electricity/Queensland/Dispatch RRP"));
        ASSERT_NE(price, nullptr);
        form->TvSeries->scrollToItem(price);
        form->TvSeries->setCurrentItem(price);
        QTest::keyClick(form->TvSeries, Qt::Key_Space);
        EXPECT_TRUE(form->TreeManager().NodeChecked(price));
        ASSERT_TRUE(Click(form->BtnToday));
        EXPECT_EQ(form->PeriodButtons->checkedButton()->text(), QStringLiteral("D"));
        // Today's prices come from the peers' market days.
        const auto drawn = [&] {
            const TChartSeries* s = form->FindSeries(QStringLiteral("QLD1 Dispatch RRP"));
            return s && s->Count() > 0;
        };
        EXPECT_TRUE(WaitUntil(drawn, 60000)) << "loaded " << form->SeriesLoaded() << " of " << form->SeriesCount()
                                             << ", " << form->lblHint->text().toStdString();
        EXPECT_FALSE(Grab(*form, QStringLiteral("program-timemachine")).isNull());
    });
    ASSERT_TRUE(Driven());
    // The list's comma text quotes a caption with blanks.
    EXPECT_EQ(Setting(QStringLiteral("AutoOpenTimeMachines")), QStringLiteral("\"New Market Time Machine\""));
}

} // namespace
} // namespace qv::test
