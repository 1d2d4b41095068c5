// The live network window's hints, search, station marks, follow-up windows, keys and
// clipboard summary, over the synthetic network with the QLD interval answered.

#include "NetworkForm.h"

#include "Format.h"
#include "NetworkTestContext.h"
#include "WindowTestKit.h"
#include "ZuVcl.Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace qv::test::network_hints_test {
namespace {

class NetworkHintsTest : public TNetworkWindowFixture
{
protected:
    QString Hint(int x, int y) { return Form->HintAt(NetworkPixel(*Form, x, y)); }
};

TEST_F(NetworkHintsTest, EachKindOfObjectHasItsHint)
{
    const QString coalUnits = QStringLiteral("\nQLDC1:     612 MW\nQLDC2:     598 MW\nTotal Gen:  1,210 MW\nCapacity:   1,400 MW");
    struct TCase
    {
        const char* What;
        int X, Y;
        QString Hint;
    };
    const TCase cases[] = {
        {"regional reference node", 404, 320, QStringLiteral("QLD Ref $88.42\nQLDREF")},
        {"bus bar", 804, 320, QStringLiteral("QLD Bus $88.42\nQLDBUS")},
        // The price with the unit's loss factor (0.95), the units' live text, and the
        // binding constraint that names both units.
        {"generator", 1015, 265,
         QStringLiteral("QLD Coal \nBlack Coal\nPrice:       $84.00") + coalUnits +
             QStringLiteral("\nConstrained OFF 1\nQ_COAL")},
        // " WF" dropped from the head.
        {"wind farm", 215, 265,
         QStringLiteral("QLD Wind \nWind\nPrice:       $90.19\nQLDW1:     144 MW\nTotal Gen:  144 MW\nCapacity:   300 MW")},
        {"transformer", 604, 504, QStringLiteral("Transformer")},
        {"interconnector", 1240, 104,
         QStringLiteral("NSW-QLD \nInitial Metered Flow: 421 MW\nExport limit: 1,078 MW\nImport limit: 1,000 MW")},
        {"line", 600, 300, QStringLiteral("275kV\nQLD_L1")},
        {"nothing", 1500, 800, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Hint(c.X, c.Y).toStdString(), c.Hint.toStdString());
    }

    // The pointer over the schematic: the paint box's hint and the hand cursor.
    QWidget* box = Find<QWidget>(*Form, "pbNetwork");
    MovePointer(*box, NetworkPixel(*Form, 804, 320));
    EXPECT_EQ(box->toolTip(), QStringLiteral("QLD Bus $88.42\nQLDBUS"));
    EXPECT_EQ(box->cursor().shape(), Qt::PointingHandCursor);
    MovePointer(*box, NetworkPixel(*Form, 1500, 800));
    EXPECT_EQ(box->toolTip(), QString());
    EXPECT_EQ(box->cursor().shape(), Qt::ArrowCursor);

    // Edit mode adds the node ID, and the line's ID and end nodes; no constrained text.
    Form->SetEditing(true);
    EXPECT_EQ(Hint(804, 320), QStringLiteral("QLD Bus $88.42\nQLDBUS (2)"));
    EXPECT_EQ(Hint(600, 300), QStringLiteral("275kV\nLine ID: 1\n1 - 2\nQLD_L1"));
    EXPECT_FALSE(Hint(1015, 265).contains(u"Constrained"));
    // The panel shows the design point under the pointer.
    const QPoint at = NetworkPixel(*Form, 804, 320);
    MovePointer(*box, at);
    EXPECT_EQ(Find<QLabel>(*Form, "lblDesignPos")->text(),
              QStringLiteral("Design pos: %1, %2").arg(Form->View().ToDesignX(at.x())).arg(Form->View().ToDesignY(at.y())));
    EXPECT_EQ(box->toolTip(), QStringLiteral("QLD Bus $88.42\nQLDBUS (2)"));
}

TEST_F(NetworkHintsTest, OutagesAreListedUnderEachSystemLineNameCurrentThenFutureByOneRule)
{
    Line(1).SetSystemLinesCommaText(u"QLD_L1,QLD_LX");
    const auto outage = [](int id, TDateTime start, TDateTime end, const char* reason) {
        return TNetOutage{id, QStringLiteral("QLDREF"), QStringLiteral("PTP"), start, end, QLatin1String(reason)};
    };
    TNetOutageMap outages;
    outages.insert(QStringLiteral("QLD_L1"), {outage(1, Dispatch - 1, Dispatch + 1, "Current one"),
                                              outage(2, Dispatch - 3, Dispatch - 2, "Over"),
                                              outage(3, Dispatch + 8, Dispatch + 9, "Beyond the days")});
    // One starting exactly at the shown time is a future one, as the drawing counts it.
    outages.insert(QStringLiteral("QLD_LX"), {outage(4, Dispatch, Dispatch + 1, "At the time"),
                                              outage(5, Dispatch + 2, Dispatch + 3, "Later")});
    Live.Model.Networks.Network()->SetOutages(outages);
    const auto listed = [&](int id, const char* kind, TDateTime start, TDateTime end, const char* reason) {
        return QStringLiteral("\n%1: %2 QLDREF [%3] %4 - %5 (PTP)")
            .arg(QLatin1String(kind))
            .arg(id)
            .arg(QLatin1String(reason), DateTimeToStr(start), DateTimeToStr(end));
    };
    EXPECT_EQ(Hint(600, 300), QStringLiteral("275kV\nQLD_L1\nQLD_LX\n== OUTAGES ==") +
                                  listed(1, "Current", Dispatch - 1, Dispatch + 1, "Current one") +
                                  QStringLiteral("\n== OUTAGES ==") +
                                  listed(4, "Future", Dispatch, Dispatch + 1, "At the time") +
                                  listed(5, "Future", Dispatch + 2, Dispatch + 3, "Later"));
    // The same rule draws the line: a current outage's red pen and icon.
    EXPECT_TRUE(NetworkDrawing::LineOutageState(*Live.Model.Networks.Network(), Line(1), Dispatch, 7).Current);
    const NetworkDrawing::TLineOutageState atTime =
        NetworkDrawing::LineOutageState(*Live.Model.Networks.Network(), Line(1), Dispatch - 1, 7);
    EXPECT_TRUE(atTime.Future); // outage 1 starts at that time

    // A days box that holds no number counts no days ahead: only the current one.
    ASSERT_TRUE(Type(Find<QLineEdit>(*Form, "edtDaysOutages"), QString()));
    EXPECT_EQ(Hint(600, 300), QStringLiteral("275kV\nQLD_L1\nQLD_LX\n== OUTAGES ==") +
                                  listed(1, "Current", Dispatch - 1, Dispatch + 1, "Current one"));
}

TEST_F(NetworkHintsTest, TheSearchIgnoresCaseTheCancelButtonFollowsTheTextAndEscEmptiesTheBox)
{
    auto* search = Find<QLineEdit>(*Form, "edtSearch");
    QWidget* cancel = Find<QWidget>(*Form, "btnCancelSearch");
    struct TCase
    {
        const char* Text;
        QList<const TNetObject*> Found;
    };
    const TCase cases[] = {
        {"qld coal", {&Node(3)}},       // a name
        {"qldbus", {&Node(2)}},         // a substation ID
        {"qldc2", {&Node(3)}},          // a DUID
        {"qld_l3", {&Line(3)}},         // a system line name
        {"QLD_L", {&Line(1), &Line(2), &Line(3), &Line(4)}},
        {"zzz", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        ASSERT_TRUE(Type(search, QLatin1String(c.Text)));
        EXPECT_EQ(Form->SearchSet(), QSet<const TNetObject*>(c.Found.begin(), c.Found.end()));
        EXPECT_TRUE(cancel->isVisibleTo(Form));
    }
    ASSERT_TRUE(Click(cancel));
    EXPECT_EQ(search->text(), QString());
    EXPECT_FALSE(cancel->isVisibleTo(Form));

    // Esc in the box empties it and goes no further.
    ASSERT_TRUE(Type(search, QStringLiteral("coal")));
    int escapesSeen = 0;
    struct TEscapeCounter : QObject
    {
        int* Seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                ++*Seen;
            return false;
        }
    } counter;
    counter.Seen = &escapesSeen;
    Form->installEventFilter(&counter);
    QTest::keyClick(search, Qt::Key_Escape);
    Form->removeEventFilter(&counter);
    EXPECT_EQ(search->text(), QString());
    EXPECT_TRUE(Form->SearchSet().isEmpty());
    EXPECT_FALSE(cancel->isVisibleTo(Form));
    EXPECT_EQ(escapesSeen, 0);

    // Other windows mark stations by their units; the box stays as it is.
    ASSERT_TRUE(Type(search, QStringLiteral("QLD_L2")));
    Form->LocateStation({QStringLiteral("QLDW1"), QStringLiteral("QLDC2"), QStringLiteral("QLDC1"),
                         QStringLiteral("NSWC1")});
    EXPECT_EQ(Form->SearchSet(), (QSet<const TNetObject*>{&Node(3), &Node(4)}));
    EXPECT_EQ(search->text(), QStringLiteral("QLD_L2"));
}

TEST_F(NetworkHintsTest, AGeneratorNodeOpensATimeMachineAndUnitDetailsAStationWithoutUnitsNothing)
{
    QWidget* box = Find<QWidget>(*Form, "pbNetwork");
    QStringList& calls = Live.MainWindow.Calls;
    calls.clear();
    QTest::mouseDClick(box, Qt::LeftButton, {}, NetworkPixel(*Form, 1015, 265));
    QTest::mouseDClick(box, Qt::LeftButton, {}, NetworkPixel(*Form, 804, 320)); // a bus bar
    EXPECT_EQ(calls, QStringList{QStringLiteral("NewTimeMachine(QLDC1,%1,true,New Market Time Machine)")
                                     .arg(EncodeDate(2024, 3, 5))});

    // The pop-up menu: "DUID Details" only over a generator node.
    const auto popup = [&](int x, int y) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, NetworkPixel(*Form, x, y), box->mapToGlobal(QPoint()));
        QApplication::sendEvent(box, &event);
        QMenu* menu = Form->PopupMenu();
        QAction* details = Find<QAction>(*menu, "mnuDUIDDetails");
        const bool shown = details->isVisible();
        if (shown)
            details->trigger();
        menu->hide();
        return shown;
    };
    calls.clear();
    EXPECT_FALSE(popup(804, 320));
    EXPECT_TRUE(popup(1015, 265));
    EXPECT_EQ(calls, QStringList{QStringLiteral("OpenDUIDForm(QLDC1,,false)")});
    // A station the network has no generator of opens nothing either way.
    Node(3).SetName(QStringLiteral("QLD Nowhere"));
    calls.clear();
    EXPECT_TRUE(popup(1015, 265));
    QTest::mouseDClick(box, Qt::LeftButton, {}, NetworkPixel(*Form, 1015, 265));
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u'|').toStdString();

    // The button opens the default unit details; "Left Panel" follows the panel.
    ASSERT_TRUE(Click(Find<QWidget>(*Form, "btnDUIDDetails")));
    EXPECT_EQ(calls, QStringList{QStringLiteral("OpenDefaultDUIDForm")});
    QAction* leftPanel = Find<QAction>(*Form->PopupMenu(), "mnuLeftPanel");
    popup(1500, 800);
    EXPECT_TRUE(leftPanel->isChecked());
    leftPanel->trigger();
    EXPECT_TRUE(Form->HideLeftPanel());
    popup(1500, 800);
    EXPECT_FALSE(leftPanel->isChecked());
}

TEST_F(NetworkHintsTest, TheKeysRefreshCopyAndZoomAndLeaveTheSearchBoxItsText)
{
    QWidget* box = Find<QWidget>(*Form, "pbNetwork");
    auto* search = Find<QLineEdit>(*Form, "edtSearch");
    QStringList& calls = Live.MainWindow.Calls;
    calls.clear();
    QApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_F5);
    EXPECT_EQ(calls, QStringList{QStringLiteral("LiveDataRefresh")});
    QTest::keyClick(box, Qt::Key_F11);
    EXPECT_EQ(QApplication::clipboard()->text(), Form->SummaryText());
    QApplication::clipboard()->clear();
    QTest::keyClick(Find<QWidget>(*Form, "lbTime"), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), Form->SummaryText());
    QTest::keyClick(box, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(Form->View().Zoom, 1.2);
    QTest::keyClick(box, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(Form->View().Zoom, 1.4);
    QTest::keyClick(box, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(Form->View().Zoom, 1.2);
    // In the search box "+" and "-" are text.
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("N-Q+"));
    EXPECT_EQ(search->text(), QStringLiteral("N-Q+"));
    EXPECT_DOUBLE_EQ(Form->View().Zoom, 1.2);
}

TEST_F(NetworkHintsTest, TheSummaryListsTheStationsAndInterconnectorsByteForByte)
{
    const QString head = QStringLiteral("QLD\t05/03/2024 10:35\r\n");
    Form->CopySummaryToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(),
              head + QStringLiteral("QLD Coal\tQLDC1:     612 MW\tQLDC2:     598 MW\tTotal Gen:  1,210 MW\tCapacity:   1,400 MW\r\n"
                                    "QLD Wind WF\tQLDW1:     144 MW\tTotal Gen:  144 MW\tCapacity:   300 MW\r\n"
                                    "QLD Old\tQLDO1:     [not in commission]\tTotal Gen:  0 MW\tCapacity:   0 MW\r\n"
                                    "NSW-QLD\tFlow: 421 MW\tExport Limit: 1,078 MW\tImport Limit: 1,000 MW\r\n"));
    // "Price" ticked unticks "Generation": the local prices, no interconnectors.
    ASSERT_TRUE(Click(Find<QWidget>(*Form, "chkPrice")));
    Form->CopySummaryToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(),
              head + QStringLiteral("QLD Coal\t$84.00\r\nQLD Wind WF\t$90.19\r\nQLD Old\t$88.42\r\n"));

    // Another program holding the clipboard: nothing copied and nothing shown.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    const auto previous = ZuVcl::Clipboard::SetClipboardWriter(
        [](std::unique_ptr<QMimeData>) { throw EClipboardException(ZuVcl::Clipboard::cClipboardInUse); });
    Form->CopySummaryToClipboard();
    ZuVcl::Clipboard::SetClipboardWriter(previous);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(Messages.Messages.isEmpty());
    EXPECT_TRUE(Messages.Boxes.isEmpty());
}

} // namespace
} // namespace qv::test::network_hints_test
