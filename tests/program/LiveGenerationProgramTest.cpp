// The live generation window in the running program over the local peers: opened from
// the bar's menu, it lists the peers' units at the latest interval; the grouping is
// changed, the window closed and the grouping read back from the settings.
#include "ProgramHarness.h"

#include "views/live/CurrentGeneration.h"
#include "Session.h"

#include <QAction>
#include <QToolButton>
#include <QTreeWidget>

namespace qv::test {
namespace {

using LiveGenerationProgramTest = ProgramHarness;

TEST_F(LiveGenerationProgramTest, OpensFromTheMenuListsTheUnitsAndKeepsItsGrouping)
{
    TProgramStart start;
    start.TimeoutMs = 180000;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Action(QStringLiteral("actCurrentGeneration"))->isEnabled(); }, 90000));
        ASSERT_TRUE(WaitUntil([] { return !Session::GetMarketData()->IsEmpty(); }, 30000));
        bar.Action(QStringLiteral("actCurrentGeneration"))->trigger();
        TCurrentGenerationForm* form = nullptr;
        for (const QPointer<TCurrentGenerationForm>& open : TFeatureForm::SearchForForms<TCurrentGenerationForm>())
            form = open.data();
        ASSERT_NE(form, nullptr);
        const auto listed = [&] {
            int groups = 0;
            for (int r = 0; r < TCurrentGenerationForm::RegionCount; ++r)
                groups += form->RegionList(r)->topLevelItemCount();
            return groups;
        };
        // The newest interval's outputs reach the cache with the live data.
        ASSERT_TRUE(WaitUntil([&] { return form->ShownTime() > 0 && listed() > 0; }, 120000))
            << "no unit listed; shown time " << form->ShownTime() << ", " << form->UnitData().size() << " units read";
        EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Generation at ")));
        const auto firstGroup = [&] {
            for (int r = 0; r < TCurrentGenerationForm::RegionCount; ++r)
                if (form->RegionList(r)->topLevelItemCount() > 0)
                    return form->RegionList(r)->topLevelItem(0)->text(0);
            return QString();
        };
        const QString byFuel = firstGroup();
        ASSERT_TRUE(Click(Find<QToolButton>(*form, QStringLiteral("btnParticipant"))));
        ASSERT_TRUE(WaitUntil([&] { return listed() > 0 && firstGroup() != byFuel; }, 30000)) << "not regrouped";
        for (int r = 0; r < TCurrentGenerationForm::RegionCount; ++r)
            form->RegionList(r)->expandAll();
        EXPECT_FALSE(Grab(*form, QStringLiteral("program-livegeneration")).isNull());
        delete form->DockPanel();
    });
    ASSERT_TRUE(Driven());
    EXPECT_EQ(Setting(QStringLiteral("CurrentGenerationGrouping")), QStringLiteral("1"));
}

} // namespace
} // namespace qv::test
