// The price bar in the running program: where the user puts it stays put; its menu
// opens the windows.
#include "ProgramHarness.h"

#include "Welcome.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace qv::test {
namespace {

using PriceBarTest = ProgramHarness;

// Dragging the bar by its grip keeps the place it was dragged to, not the one it left:
// the next start puts the bar there.
TEST_F(PriceBarTest, TheBarKeepsThePlaceItWasDraggedTo)
{
    const QPoint by(-120, 200);
    QPoint placed;
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        const QPoint from = bar.pos();
        const QPoint grip(5, bar.height() / 2);
        QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
        QTest::mouseMove(&bar, grip + by);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, grip + by);
        placed = bar.pos();
        EXPECT_EQ(placed, from + by);
    });
    EXPECT_EQ(Setting(QStringLiteral("Left")), QString::number(placed.x()));
    EXPECT_EQ(Setting(QStringLiteral("Top")), QString::number(placed.y()));

    TProgramStart again;
    again.SameHome = true;
    QPoint shown;
    Run(again, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        shown = bar.pos();
    });
    EXPECT_EQ(shown, placed);
}

// The user drops the bar's menu and chooses Configuration: the configuration window
// opens; closed, it keeps its place for the next start.
TEST_F(PriceBarTest, ConfigurationChosenFromTheMenuOpensTheConfigurationWindow)
{
    QRect closedAt;
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        ASSERT_EQ(bar.ShowConfiguration(false, false, TConfigurationGroup::cgDefault), nullptr);
        ASSERT_TRUE(Click(Find<QToolButton>(bar, QStringLiteral("BtnMenu"))));
        QMenu& menu = bar.Popup();
        ASSERT_TRUE(WaitUntil([&] { return menu.isVisible(); }, 5000));
        QAction* entry = bar.Action(QStringLiteral("actConfigure"));
        ASSERT_TRUE(entry && entry->isEnabled());
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(entry).center());
        TWelcomeForm* window = bar.ShowConfiguration(false, false, TConfigurationGroup::cgDefault);
        ASSERT_TRUE(window && WaitUntil([&] { return window->isVisible(); }, 5000));
        EXPECT_FALSE(menu.isVisible());
        const QPointer<TWelcomeForm> open(window);
        window->close();
        EXPECT_TRUE(WaitUntil([&] { return !open || !open->isVisible(); }, 5000));
        if (open)
            closedAt = QRect(open->pos(), open->size());
    });
    EXPECT_EQ(Setting(QStringLiteral("Form.Welcome")), StoredFormPlace(closedAt));
}

} // namespace
} // namespace qv::test
