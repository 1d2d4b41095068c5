// The unit details window in the running program over the local peers' market units:
// opened from the bar's menu, a grouping changed and a unit chosen, closed, and the
// grouping and the selection read back from the settings.
#include "ProgramHarness.h"

#include "views/live/DUIDDisplayForm.h"
#include "Session.h"

#include <QAction>
#include <QComboBox>
#include <QTableWidget>

namespace qv::test {
namespace {

using DUIDDetailsProgramTest = ProgramHarness;

TEST_F(DUIDDetailsProgramTest, OpensFromTheMenuOverTheMarketUnitsAndKeepsItsGroupingAndSelection)
{
    TProgramStart start;
    start.TimeoutMs = 180000;
    QString chosen;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Action(QStringLiteral("actDUIDForm"))->isEnabled(); }, 90000));
        ASSERT_TRUE(WaitUntil([] { return !Session::GetMarketData()->IsEmpty(); }, 30000));
        bar.Action(QStringLiteral("actDUIDForm"))->trigger();
        TDUIDForm* form = nullptr;
        for (const QPointer<TDUIDForm>& open : TFeatureForm::SearchForForms<TDUIDForm>())
            form = open.data();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->OptionPanelsShown());
        EXPECT_GT(form->UnitCount(), 0);
        ASSERT_TRUE(Choose(Find<QComboBox>(*form, QStringLiteral("cbGroupBy1")), QStringLiteral("Fuel Type")));
        const IEnumerablePtr<TMarketUnitPtr> units = Session::GetMarketData()->MarketUnits();
        for (const TMarketUnitPtr& unit : *units)
            if (unit->IsGenerator() && !unit->Ignored() && (chosen.isEmpty() || unit->DUID() < chosen))
                chosen = unit->DUID();
        ASSERT_FALSE(chosen.isEmpty());
        form->SelectDUIDs({chosen});
        auto* grid = Find<QTableWidget>(*form, QStringLiteral("grdDUIDs"));
        ASSERT_GE(grid->rowCount(), 1);
        EXPECT_EQ(grid->item(0, 0)->text(), chosen);
        EXPECT_FALSE(Grab(*form, QStringLiteral("program-duiddetails")).isNull());
        delete form->DockPanel();
    });
    ASSERT_TRUE(Driven());
    EXPECT_EQ(Setting(QStringLiteral("DUIDGroupByFirst")), QStringLiteral("Fuel Type"));
    EXPECT_EQ(Setting(QStringLiteral("DUIDSelection")), chosen);
}

} // namespace
} // namespace qv::test
