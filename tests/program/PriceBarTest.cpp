// The price bar in the running program: where the user puts it stays put.
#include "ProgramHarness.h"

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

} // namespace
} // namespace qv::test
