// The dam levels window in the running program: opened from the window factory as the
// "Live Reports" menu opens it, it lists the peers' dams by company once its download
// lands, and the downloaded list stays for the next start.
#include "ProgramHarness.h"

#include "views/live/DamLevels.h"

#include <QFile>
#include <QTreeWidget>

namespace qv::test {
namespace {

using DamLevelsProgramTest = ProgramHarness;

TEST_F(DamLevelsProgramTest, TheDownloadedListShowsByCompanyAndIsKeptForTheNextStart)
{
    TProgramStart start;
    start.TimeoutMs = 120000;
    Run(start, [&](TPriceBarForm& bar) {
        auto* dams = dynamic_cast<TDamLevelsForm*>(bar.CreateWindow(TFormType::ftDamLevels, nullptr));
        ASSERT_NE(dams, nullptr);
        EXPECT_EQ(dams->windowTitle(), QStringLiteral("Dam Levels"));
        ASSERT_TRUE(WaitUntil([&] { return dams->List()->topLevelItemCount() > 0; }, 30000)) << "the peers' file";
        EXPECT_EQ(dams->List()->topLevelItemCount(), 4);
        EXPECT_TRUE(dams->List()->topLevelItem(2)->text(0).startsWith(u"Hydro Tasmania  ( volume "));
        EXPECT_EQ(dams->List()->topLevelItem(2)->childCount(), 3);
        // The user folds a company away; a refresh of the live data reads the file again.
        dams->List()->topLevelItem(2)->setExpanded(false);
        bar.LiveDataRefresh();
        EXPECT_EQ(dams->List()->topLevelItemCount(), 4);
        EXPECT_FALSE(Grab(*dams, QStringLiteral("program-damlevels")).isNull());
        delete dams->DockPanel();
    });
    ASSERT_TRUE(Driven());
    QFile file(TDamLevelsForm::LocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_TRUE(file.readAll().contains("Great Lake,Hydro Tasmania,TAS1,"));
}

} // namespace
} // namespace qv::test
