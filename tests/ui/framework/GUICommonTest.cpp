// The shared GUI helpers: message boxes, combo boxes, enabling groups of controls,
// window placement and the small conveniences.
#include "AxisScaling.h"
#include "ExceptionMessage.h"
#include "WindowTestKit.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

using namespace qv;
using B = qv::TMsgDlgBtn;

namespace {

// Each test runs with a known application display name, which the boxes use as their title when
// they are given no caption. It is cleared afterwards so that later tests do not inherit it.
class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { QApplication::setApplicationDisplayName("Quorvane Test"); }
    void TearDown() override { QApplication::setApplicationDisplayName({}); }
    // Records each box that is shown and answers it, so a modal call returns without a user. A
    // test can set the answer beforehand.
    qv::test::TMessageCapture FBoxes;
};

TEST_F(MessageBoxTest, EachDialogTypeHasItsIcon)
{
    const struct
    {
        TMsgDlgType Type;
        QMessageBox::Icon Icon;
    } cases[] = {{TMsgDlgType::mtWarning, QMessageBox::Warning},
                 {TMsgDlgType::mtError, QMessageBox::Critical},
                 {TMsgDlgType::mtInformation, QMessageBox::Information},
                 {TMsgDlgType::mtConfirmation, QMessageBox::Question},
                 {TMsgDlgType::mtCustom, QMessageBox::NoIcon}};
    for (const auto& c : cases) {
        // The capture collects boxes over the whole test. Clearing it makes entry 0 the box of
        // this case.
        FBoxes.Boxes.clear();
        EXPECT_EQ(ZuGUICommon::MessageBoxDlg("Text", c.Type, {B::mbOK}), mrOk);
        ASSERT_EQ(FBoxes.Boxes.size(), 1);
        EXPECT_EQ(FBoxes.Boxes[0].Icon, c.Icon) << int(c.Type);
        EXPECT_EQ(FBoxes.Boxes[0].Title, "Quorvane Test");
        EXPECT_EQ(FBoxes.Boxes[0].Text, "Text");
    }
}

// The window a box shows over may go while the box is open (the splash closes itself
// at start): the box stays, whole, until the user answers it.
TEST(MessageBoxOwnerTest, ABoxOutlivesTheWindowItShowsOver)
{
    // Two of the calls are handed their owner. The other two have no owner parameter and must pick
    // the active window by themselves.
    const struct
    {
        const char* Name;
        std::function<void(QWidget* owner)> Show;
    } cases[] = {
        {"information", [](QWidget* owner) { EXPECT_EQ(ZuGUICommon::ShowInformation("Text", "Caption", owner), mrOk); }},
        {"message box of the active window",
         [](QWidget*) { EXPECT_EQ(ZuGUICommon::MessageBoxDlg("Text", TMsgDlgType::mtError, {B::mbOK}), mrOk); }},
        {"captioned buttons",
         [](QWidget*) { EXPECT_EQ(ZuGUICommon::MessageDlgCaptions("C", "Text", TMsgDlgType::mtError, {B::mbOK}, {"Fine"}), mrOk); }},
        {"plain message", [](QWidget* owner) { ZuDialogs::ShowMessage("Text", owner); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* owner = new QWidget;
        // With this attribute close() also deletes the window, which would take a box that was its
        // child along with it.
        owner->setAttribute(Qt::WA_DeleteOnClose);
        owner->show();
        // The calls without an owner parameter depend on this window being the active one, so the
        // test waits until it really is.
        QApplication::setActiveWindow(owner);
        ASSERT_TRUE(QTest::qWaitForWindowActive(owner));
        bool survived = false;
        // The first function opens the box and blocks. The second runs while the box is open and
        // gets it as its argument.
        EXPECT_TRUE(test::AnswerModal([&] { c.Show(owner); },
                                      [&](QWidget& modal) {
                                          // The guarded pointer turns null if the box is
                                          // destroyed, so the checks below never touch a freed
                                          // widget.
                                          const QPointer<QWidget> box(&modal);
                                          // The link to the owner is checked before the owner is
                                          // closed, since it could not be compared afterwards.
                                          EXPECT_EQ(ZuDialogs::DialogOwner(modal), owner);
                                          owner->close();
                                          // The owner's deletion is deferred. Running events for a
                                          // moment lets it happen while the box is still open,
                                          // which is the situation under test.
                                          QTest::qWait(50);
                                          survived = box && box->isVisible();
                                          // A failed assertion leaves only this inner function, so
                                          // the outer one still checks that the box survived.
                                          ASSERT_TRUE(box);
                                          auto* message = qobject_cast<QMessageBox*>(box.data());
                                          ASSERT_TRUE(message);
                                          // Pressing the button ends the modal call. Without an
                                          // answer the call that opened the box would not return.
                                          EXPECT_TRUE(test::Click(qobject_cast<QPushButton*>(message->buttons().first())));
                                      }));
        EXPECT_TRUE(survived);
    }
}

TEST_F(MessageBoxTest, TheButtonsChooseOneStandardGroup)
{
    using S = QMessageBox;
    // The requested buttons only choose a group, tested in this order: Yes or No gives Yes and No,
    // with Cancel added if it was asked for; otherwise Cancel gives OK and Cancel; otherwise Abort
    // or Retry gives Abort, Retry and Ignore; anything else gives OK alone. So Cancel with Abort
    // becomes OK and Cancel, and Ignore on its own chooses nothing.
    const struct
    {
        TMsgDlgButtons Buttons;
        QMessageBox::StandardButtons Group;
        const char* Why;
    } cases[] = {
        {{B::mbYes}, S::Yes | S::No, "Yes"},
        {{B::mbNo}, S::Yes | S::No, "No"},
        {{B::mbYes, B::mbAbort}, S::Yes | S::No, "Yes before Abort"},
        {{B::mbYes, B::mbNo, B::mbCancel}, S::Yes | S::No | S::Cancel, "Yes, No, Cancel"},
        {{B::mbNo, B::mbCancel}, S::Yes | S::No | S::Cancel, "No, Cancel"},
        {{B::mbCancel}, S::Ok | S::Cancel, "Cancel"},
        {{B::mbOK, B::mbCancel}, S::Ok | S::Cancel, "OK, Cancel"},
        {{B::mbCancel, B::mbAbort}, S::Ok | S::Cancel, "mixed: Cancel with Abort"},
        {{B::mbCancel, B::mbRetry, B::mbIgnore}, S::Ok | S::Cancel, "mixed: Cancel with Retry"},
        {{B::mbAbort}, S::Abort | S::Retry | S::Ignore, "Abort"},
        {{B::mbRetry}, S::Abort | S::Retry | S::Ignore, "Retry"},
        {{}, S::Ok, "none"},
        {{B::mbClose}, S::Ok, "Close (the program's error box)"},
        {{B::mbOK, B::mbIgnore, B::mbAll, B::mbNoToAll, B::mbYesToAll, B::mbHelp}, S::Ok, "the neutral ones"},
    };
    for (const auto& c : cases) {
        FBoxes.Boxes.clear();
        ZuGUICommon::MessageBoxDlg("Text", TMsgDlgType::mtError, c.Buttons);
        ASSERT_EQ(FBoxes.Boxes.size(), 1);
        EXPECT_EQ(FBoxes.Boxes[0].Standard(), c.Group) << c.Why;
        // Each standard button is one bit, so the number of set bits is the number of buttons
        // expected: Yes and No make 2. A button added beyond the standard ones would show up here.
        EXPECT_EQ(FBoxes.Boxes[0].Buttons.size(), qPopulationCount(quint32(c.Group.toInt()))) << c.Why;
    }
}

TEST_F(MessageBoxTest, ThePressedButtonIsTheAnswer)
{
    // The box can offer buttons that were not requested, and pressing one of those is still
    // answered by its own result: asking for Abort alone also offers Retry, which returns mrRetry.
    const struct
    {
        TMsgDlgButtons Buttons;
        QMessageBox::StandardButton Press;
        TModalResult Result;
    } cases[] = {{{B::mbYes, B::mbNo}, QMessageBox::No, mrNo},
                 {{B::mbYes, B::mbCancel}, QMessageBox::Cancel, mrCancel},
                 {{B::mbYes, B::mbCancel}, QMessageBox::Yes, mrYes},
                 {{B::mbAbort}, QMessageBox::Retry, mrRetry},
                 {{B::mbAbort}, QMessageBox::Ignore, mrIgnore},
                 {{B::mbCancel}, QMessageBox::Ok, mrOk}};
    for (const auto& c : cases) {
        FBoxes.AnswerWith(c.Press);
        EXPECT_EQ(ZuGUICommon::MessageBoxDlg("Text", TMsgDlgType::mtConfirmation, c.Buttons), c.Result) << int(c.Press);
    }
    // A box closed without a button.
    FBoxes.Answer = [](QMessageBox&) -> QAbstractButton* { return nullptr; };
    EXPECT_EQ(ZuGUICommon::MessageBoxDlg("Text", TMsgDlgType::mtConfirmation, {B::mbYes}), mrCancel);
}

TEST_F(MessageBoxTest, InformationIsTitledWithTheCaptionOrTheApplicationTitleOverTheOwner)
{
    QWidget owner;
    // A caption that is passed in wins over the application's display name. The second call gives
    // none and falls back on it.
    EXPECT_EQ(ZuGUICommon::ShowInformation("Cannot start without file: Market.12.dat.", "Quorvane®", &owner), mrOk);
    EXPECT_EQ(ZuGUICommon::ShowInformation("From Date must be before To Date"), mrOk);
    ASSERT_EQ(FBoxes.Boxes.size(), 2);
    EXPECT_EQ(FBoxes.Boxes[0].Title, "Quorvane®");
    EXPECT_EQ(FBoxes.Boxes[0].Icon, QMessageBox::Information);
    EXPECT_EQ(FBoxes.Boxes[0].Standard(), QMessageBox::Ok);
    EXPECT_EQ(FBoxes.Boxes[0].Owner, &owner);
    EXPECT_EQ(FBoxes.Boxes[1].Title, "Quorvane Test");
    EXPECT_EQ(FBoxes.Boxes[1].Text, "From Date must be before To Date");
    // No owner and no active window: a box of its own.
    EXPECT_EQ(FBoxes.Boxes[1].Owner, nullptr);
}

TEST_F(MessageBoxTest, CustomCaptionsGoToTheButtonsInTheirDeclaredOrder)
{
    // This box is created and never shown. It supplies the default texts of Yes and Ignore, which
    // the cases with too few captions are compared with.
    const std::unique_ptr<QMessageBox> plain =
        ZuGUICommon::CreateMessageDialog("m", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbRetry, B::mbIgnore, B::mbHelp});
    const QString ignore = ZuGUICommon::FindDialogButton(*plain, B::mbIgnore)->text();
    const QString yes = ZuGUICommon::FindDialogButton(*plain, B::mbYes)->text();
    // Help was asked for and No was not, yet both lookups give null: callers must test the result
    // before using it, even for a button they requested.
    EXPECT_EQ(ZuGUICommon::FindDialogButton(*plain, B::mbHelp), nullptr);
    EXPECT_EQ(ZuGUICommon::FindDialogButton(*plain, B::mbNo), nullptr);

    const struct
    {
        TMsgDlgButtons Buttons;
        QStringList Captions;
        QString Yes, Retry, Ignore;
    } cases[] = {
        {{B::mbIgnore, B::mbRetry, B::mbYes}, {"Replace", "Merge", "Skip"}, "Replace", "Merge", "Skip"},
        {{B::mbYes, B::mbRetry, B::mbIgnore}, {"Replace", "Merge"}, "Replace", "Merge", ignore},
        {{B::mbYes, B::mbRetry, B::mbIgnore}, {}, yes, "Retry", ignore},
    };
    for (const auto& c : cases) {
        FBoxes.Boxes.clear();
        FBoxes.AnswerWith(QMessageBox::Retry);
        const TModalResult result =
            ZuGUICommon::MessageDlgCaptions("Import dashboard", "The dashboard exists.", TMsgDlgType::mtConfirmation,
                                            c.Buttons, c.Captions);
        ASSERT_EQ(FBoxes.Boxes.size(), 1);
        const qv::test::TCapturedBox& box = FBoxes.Boxes[0];
        EXPECT_EQ(box.Title, "Import dashboard");
        EXPECT_EQ(box.Text, "The dashboard exists.");
        EXPECT_EQ(box.Icon, QMessageBox::Question);
        EXPECT_EQ(box.TextOf(QMessageBox::Yes), c.Yes) << c.Captions.join(',').toStdString();
        EXPECT_EQ(box.TextOf(QMessageBox::Ignore), c.Ignore) << c.Captions.join(',').toStdString();
        if (c.Buttons.Contains(B::mbRetry)) {
            EXPECT_EQ(box.TextOf(QMessageBox::Retry), c.Retry);
            EXPECT_EQ(result, mrRetry);
        }
    }
    // Help has no button to take its caption, but uses it up.
    FBoxes.Boxes.clear();
    // In declared order these are Yes, Help, Close, whatever the braces say. Yes takes "Replace",
    // Help uses up "Lost", and Close gets "Done".
    ZuGUICommon::MessageDlgCaptions("c", "m", TMsgDlgType::mtCustom, {B::mbClose, B::mbHelp, B::mbYes},
                                    {"Replace", "Lost", "Done"});
    ASSERT_EQ(FBoxes.Boxes.size(), 1);
    EXPECT_EQ(FBoxes.Boxes[0].TextOf(QMessageBox::Yes), "Replace");
    EXPECT_NE(FBoxes.Boxes[0].TextOf(QMessageBox::Help), "Lost");
    EXPECT_EQ(FBoxes.Boxes[0].TextOf(QMessageBox::Close), "Done");
    // Buttons of the program's own answer with their modal result too.
    FBoxes.AnswerWith("&All");
    EXPECT_EQ(ZuGUICommon::MessageDlgCaptions("c", "m", TMsgDlgType::mtCustom, {B::mbAll, B::mbNoToAll}, {}), mrAll);
}

TEST(ComboBoxTest, FillingSelectsOnlyAnIndexInRange)
{
    // An index outside the list leaves nothing selected: 3 in a list of three, -1, and 0 in an
    // empty list all end at -1.
    const struct
    {
        QStringList Items;
        int SelectIndex;
        int Current;
    } cases[] = {{{"NSW1", "QLD1", "SA1"}, 1, 1}, {{"NSW1", "QLD1", "SA1"}, 0, 0}, {{"NSW1", "QLD1", "SA1"}, 3, -1},
                 {{"NSW1", "QLD1", "SA1"}, -1, -1}, {{}, 0, -1}};
    for (const auto& c : cases) {
        QComboBox combo;
        // Old items with a selection show that filling replaces the content and does not add to
        // it, and that the old index 1 does not carry over.
        combo.addItems({"old", "items"});
        combo.setCurrentIndex(1);
        ZuGUICommon::FillComboBox(combo, c.Items, c.SelectIndex);
        EXPECT_EQ(combo.count(), c.Items.size());
        EXPECT_EQ(combo.currentIndex(), c.Current) << c.SelectIndex;
        // The drop-down is made as long as the list, so every item shows without scrolling.
        EXPECT_EQ(combo.maxVisibleItems(), c.Items.size());
        for (int i = 0; i < combo.count(); ++i) {
            EXPECT_EQ(combo.itemText(i), c.Items[i]);
            // Each item carries its own position as data.
            EXPECT_EQ(combo.itemData(i), QVariant(i));
        }
    }
}

TEST(ComboBoxTest, SelectingATextIgnoresCaseAndFallsBackToTheFirstItem)
{
    QComboBox combo;
    combo.addItems({"NSW1", "QLD1", "SA1"});
    const struct
    {
        const char* Text;
        int Current;
    } cases[] = {{"SA1", 2}, {"qld1", 1}, {"VIC1", 0}, {"", 0}};
    for (const auto& c : cases) {
        // Each case starts on item 1, so a fall back to item 0 is a visible change. For "qld1" the
        // start is also the answer, and a comparison that minded case would move it to 0.
        combo.setCurrentIndex(1);
        ZuGUICommon::SelectComboText(combo, c.Text);
        EXPECT_EQ(combo.currentIndex(), c.Current) << c.Text;
    }
    QComboBox empty;
    // An empty box has no first item to fall back on, so its index stays -1.
    ZuGUICommon::SelectComboText(empty, "NSW1");
    EXPECT_EQ(empty.currentIndex(), -1);
}

// A panel holding a button, a list view, a list box, a check list, a label, an empty
// frame, a combo box, and a group box with an edit and a grid holding a cell button.
struct TEnablePanel
{
    // Panel comes first because the members below take it as their parent while they are
    // initialised. For the same reason Group stands before Edit and Grid. The children belong to
    // their parents and are freed with them.
    QWidget Panel;
    QPushButton* Button = new QPushButton("Go", &Panel);
    QTreeWidget* ListView = new QTreeWidget(&Panel);
    QListWidget* ListBox = new QListWidget(&Panel);
    TCheckListBox* CheckList = new TCheckListBox(&Panel);
    QLabel* Label = new QLabel("Region", &Panel);
    QFrame* EmptyFrame = new QFrame(&Panel);
    QComboBox* Combo = new QComboBox(&Panel);
    QGroupBox* Group = new QGroupBox("Alert", &Panel);
    QLineEdit* Edit = new QLineEdit(Group);
    QTableWidget* Grid = new QTableWidget(2, 2, Group);
    // It has no parent at first. The constructor hands it to the grid with setCellWidget, and the
    // grid then owns it.
    QPushButton* CellButton = new QPushButton("cell");
    QAction* ListViewItem = new QAction("Copy Row", ListView);
    QAction* CheckListItem = new QAction("Check All", CheckList);
    QPointer<QWidget> Popup;

    TEnablePanel()
    {
        ListView->setColumnCount(2);
        new QTreeWidgetItem(ListView, QStringList{"BW01", "NSW1"});
        // Set to one known value, so that a test can tell whether the triggers are restored after
        // the read-only state.
        ListView->setEditTriggers(QAbstractItemView::DoubleClicked);
        ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
        ListView->addAction(ListViewItem);
        ListBox->addItems({"a", "b"});
        CheckList->addItems({"NSW1", "QLD1"});
        CheckList->setContextMenuPolicy(Qt::ActionsContextMenu);
        CheckList->addAction(CheckListItem);
        // An editable combo box holds a line edit as a child, which lets a test check that the
        // box's inner parts are not visited.
        Combo->setEditable(true);
        Grid->setCellWidget(0, 0, CellButton);
    }

    bool CheckItemsEnabled(bool enabled) const
    {
        // The state is read from each item's flags, since the check list widget itself stays
        // enabled. One item that differs makes the result false.
        for (int i = 0; i < CheckList->count(); ++i)
            if (CheckList->item(i)->flags().testFlag(Qt::ItemIsEnabled) != enabled)
                return false;
        return true;
    }
};

TEST(EnableControlsTest, DisablesControlsDescendsIntoPanelsAndLeavesGridsWhole)
{
    TEnablePanel p;
    EXPECT_TRUE(p.CheckList->item(0)->flags().testFlag(Qt::ItemIsUserCheckable));
    // The first flag is the new state. The second asks for lists to be made read-only where they
    // would otherwise be disabled, and it is off here.
    ZuGUICommon::EnableControls(p.Panel, false, false);
    EXPECT_TRUE(p.Panel.isEnabled());
    EXPECT_TRUE(p.Group->isEnabled()); // descended into, not changed
    // The frame has no children, so it is disabled like a plain control. A container with
    // children, such as the group box, is descended into.
    for (QWidget* w : std::initializer_list<QWidget*>{p.Button, p.ListView, p.ListBox, p.Label, p.EmptyFrame, p.Combo,
                                                      p.Edit, p.Grid})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    // The list view is disabled outright in this mode, which does not count as read-only.
    EXPECT_FALSE(ZuGUICommon::ViewReadOnly(*p.ListView));
    // The check list keeps its own state; its items and popup items follow.
    EXPECT_TRUE(p.CheckList->isEnabled());
    EXPECT_TRUE(p.CheckItemsEnabled(false));
    EXPECT_FALSE(p.CheckListItem->isEnabled());
    EXPECT_FALSE(p.ListViewItem->isEnabled());
    // The grid's children are not visited: the cell button is off only with the grid.
    EXPECT_TRUE(p.CellButton->isEnabledTo(p.Grid));
    // Nor are a combo box's parts.
    EXPECT_TRUE(p.Combo->lineEdit()->isEnabledTo(p.Combo));

    // Enabling with the same second flag must undo the state. The cell button is listed too now,
    // as it is enabled again once its grid is.
    ZuGUICommon::EnableControls(p.Panel, true, false);
    for (QWidget* w : std::initializer_list<QWidget*>{p.Button, p.ListView, p.ListBox, p.Label, p.EmptyFrame, p.Combo,
                                                      p.Edit, p.Grid, p.CellButton})
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_TRUE(p.CheckItemsEnabled(true));
    EXPECT_TRUE(p.ListViewItem->isEnabled());
}

TEST(EnableControlsTest, WithReadOnlyListsListsStayEnabledAndReadable)
{
    TEnablePanel p;
    ZuGUICommon::EnableControls(p.Panel, false, true);
    // The list view is read-only and still enabled; the button is disabled.
    EXPECT_TRUE(p.ListView->isEnabled());
    EXPECT_TRUE(ZuGUICommon::ViewReadOnly(*p.ListView));
    // Taking away the edit triggers is what makes the still enabled list view read-only, so it can
    // be scrolled and read but not edited. Its menu items are disabled with it.
    EXPECT_EQ(p.ListView->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(p.ListViewItem->isEnabled());
    EXPECT_FALSE(p.Button->isEnabled());
    // A list box is left as it is.
    EXPECT_TRUE(p.ListBox->isEnabled());
    // The check list is treated as in the other mode: its items go off with the flag. The grid and
    // the edit below are no lists in this sense and are disabled.
    EXPECT_TRUE(p.CheckItemsEnabled(false));
    EXPECT_FALSE(p.Grid->isEnabled());
    EXPECT_FALSE(p.Edit->isEnabled());

    ZuGUICommon::EnableControls(p.Panel, true, true);
    EXPECT_FALSE(ZuGUICommon::ViewReadOnly(*p.ListView));
    // The original triggers come back and not some default, so the helper has to remember them
    // while the view is read-only.
    EXPECT_EQ(p.ListView->editTriggers(), QAbstractItemView::DoubleClicked);
    EXPECT_TRUE(p.ListViewItem->isEnabled());
    EXPECT_TRUE(p.Button->isEnabled());
}

TEST(EnableControlsTest, PopupMenusFollowAndNoMenuIsNothing)
{
    QMenu menu;
    QMenu* sub = menu.addMenu("Export");
    QAction* inner = sub->addAction("CSV");
    QAction* top = menu.addAction("Copy");
    ZuGUICommon::EnablePopupItems(&menu, false);
    EXPECT_FALSE(top->isEnabled());
    // A submenu is reached through its action in the parent menu. Turning that off closes the way
    // to "CSV", though the state of "CSV" itself is not touched.
    EXPECT_FALSE(sub->menuAction()->isEnabled());
    EXPECT_TRUE(inner->isEnabled()); // top-level items only
    // A control may have no menu, so null is accepted and the call returns without effect.
    ZuGUICommon::EnablePopupItems(nullptr, false);
}

// Screens of the test's own: a primary monitor at (1000, 50) to the right of another.
class PlacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Replaces the real screens with two monitors side by side, so the expected positions do
        // not depend on the machine. The second one is the primary, starts at y = 50 and reaches
        // to x = 2000 and y = 850.
        ZuGUICommon::SetMonitorReader([] {
            return ZuGUICommon::TMonitorLayout{{QRect(0, 0, 1000, 800), QRect(1000, 50, 1000, 800)},
                                               QRect(1000, 50, 1000, 800)};
        });
    }
    // Takes the test's screens out again, since the reader is shared by everything that places
    // windows.
    void TearDown() override { ZuGUICommon::SetMonitorReader({}); }
};

TEST_F(PlacementTest, RestoringBoundsSizesOnlyASizeableWindow)
{
    QWidget sizeable(nullptr, Qt::Window);
    sizeable.resize(400, 250);
    // The third part is no number, so the width takes its default of 150 while the other three
    // parts are used.
    ZuGUICommon::RestoreFormBounds(sizeable, "10,20,x,300");
    EXPECT_EQ(sizeable.pos(), QPoint(10, 20));
    EXPECT_EQ(sizeable.size(), QSize(150, 300));

    TAxisScalingForm dialog;
    // The same text moves the dialog but leaves it at its own 292 by 278, because it is not
    // sizeable.
    ZuGUICommon::RestoreFormBounds(dialog, "10,20,x,300");
    EXPECT_EQ(dialog.pos(), QPoint(10, 20));
    EXPECT_EQ(dialog.size(), QSize(292, 278));

    // Each part falls back alone: y takes its default of 50 and the others keep their values.
    ZuGUICommon::RestoreFormBounds(sizeable, "30,y,500,400");
    EXPECT_EQ(sizeable.geometry(), QRect(30, 50, 500, 400));
    // Fewer than four parts: nothing.
    for (const char* text : {"", "1,2,3", "1,2"}) {
        ZuGUICommon::RestoreFormBounds(sizeable, text);
        EXPECT_EQ(sizeable.geometry(), QRect(30, 50, 500, 400)) << text;
    }
}

TEST_F(PlacementTest, AWindowMostlyOffEveryScreenMovesToThePrimaryOne)
{
    // The part visible on all monitors together counts. At x = 1880 a window 200 wide ends at
    // 2080, 80 past the edge, so 60 % is visible and it stays. At 1920 it is 120 past the edge,
    // only 40 % is visible, and it moves to 100 right of the primary monitor's corner, (1100, 50).
    // The window at x = 900 lies half on each monitor and is wholly visible. The last one shows 50
    // by 50 of its 200 by 100.
    const struct
    {
        QRect Bounds;
        QPoint After;
        const char* Why;
    } cases[] = {
        {QRect(1880, 100, 200, 100), QPoint(1880, 100), "40 % outside on the right"},
        {QRect(1920, 100, 200, 100), QPoint(1100, 50), "60 % outside on the right"},
        {QRect(900, 100, 200, 100), QPoint(900, 100), "across both monitors"},
        {QRect(100, 740, 200, 100), QPoint(100, 740), "40 % below the left monitor"},
        {QRect(100, 760, 200, 100), QPoint(1100, 50), "60 % below the left monitor"},
        {QRect(-150, -50, 200, 100), QPoint(1100, 50), "above and left of everything"},
    };
    for (const auto& c : cases) {
        QWidget form(nullptr, Qt::Window);
        form.setGeometry(c.Bounds);
        ZuGUICommon::EnsureFormOnScreen(form, 0.5f);
        EXPECT_EQ(form.pos(), c.After) << c.Why;
        // The rescue moves the window and never changes its size.
        EXPECT_EQ(form.size(), c.Bounds.size()) << c.Why;
    }
    // The dashboards' stricter fraction moves the 40 % case too.
    QWidget form(nullptr, Qt::Window);
    form.setGeometry(1880, 100, 200, 100);
    // The fraction is the share that must be visible: 60 % passed at 0.5 and fails at 0.95.
    ZuGUICommon::EnsureFormOnScreen(form, 0.95f);
    EXPECT_EQ(form.pos(), QPoint(1100, 50));
}

TEST_F(PlacementTest, RestoredBoundsOffScreenAreRescued)
{
    QWidget form(nullptr, Qt::Window);
    // Restoring ends with the same check of the screens, so bounds saved on a monitor that is gone
    // do not leave the window out of reach. The size of 300 by 200 is kept.
    ZuGUICommon::RestoreFormBounds(form, "5000,5000,300,200");
    EXPECT_EQ(form.geometry(), QRect(1100, 50, 300, 200));
}

TEST(FormExistsTest, OnlyALiveTopLevelWindowExists)
{
    auto* form = new QWidget(nullptr, Qt::Window);
    QPointer<QWidget> pointer(form);
    // The label is alive but sits inside another widget, so it does not count as a window.
    QPointer<QWidget> child(new QLabel(form));
    EXPECT_TRUE(ZuGUICommon::FormExists(pointer));
    EXPECT_FALSE(ZuGUICommon::FormExists(child));
    EXPECT_FALSE(ZuGUICommon::FormExists(QPointer<QWidget>()));
    QPointer<TAxisScalingForm> typed(new TAxisScalingForm);
    EXPECT_TRUE(ZuGUICommon::FormExists(typed));
    // The guarded pointers turn null when their objects are deleted, so asking again afterwards is
    // allowed and gives false.
    delete typed.data();
    delete form;
    EXPECT_FALSE(ZuGUICommon::FormExists(pointer));
    EXPECT_FALSE(ZuGUICommon::FormExists(typed));
}

TEST(ButtonPopupTest, TheButtonsMenuDropsBelowIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton("Bid Stack", &window);
    layout->addWidget(button);
    QMenu menu;
    menu.addAction("By region");
    // setMenu does not take the menu over; it remains a local of this test.
    button->setMenu(&menu);
    window.show();
    // The expected position is in screen coordinates, which are settled only once the window is on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TGUIUtils::ShowButtonPopup(button);
    EXPECT_TRUE(menu.isVisible());
    // The menu's top left corner meets the button's bottom left corner.
    EXPECT_EQ(menu.pos(), button->mapToGlobal(button->rect().bottomLeft()));
    menu.hide();

    // An action run from the button.
    QAction action("Reports");
    // An action has no place on the screen. This property names the button it stands for, and
    // ShowButtonPopup reads it to find both the menu and the position.
    action.setProperty(TGUIUtils::cActionComponent, QVariant::fromValue<QObject*>(button));
    TGUIUtils::ShowButtonPopup(&action);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    // Neither a push button nor its action; a button without a menu.
    QAction loose("Loose");
    // The action has no button property, the window is no push button, and the plain button has no
    // menu. Each call must return quietly. The menu was hidden before them, so it would be visible
    // now if one had opened it.
    TGUIUtils::ShowButtonPopup(&loose);
    TGUIUtils::ShowButtonPopup(&window);
    QPushButton plain("Plain", &window);
    TGUIUtils::ShowButtonPopup(&plain);
    EXPECT_FALSE(menu.isVisible());
}

TEST(BalloonHintTest, ShowsTheDescriptionAtTheControl)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TBalloonHint hint;
    hint.HideAfter = 1000;
    // The text is stored in the hint's Description and shown through Qt's own tool tip, which is
    // why both are checked.
    ZuGUICommon::ShowBalloonHint(hint, *edit, "Unacceptable character x");
    EXPECT_EQ(hint.Description, "Unacceptable character x");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Unacceptable character x");
    // The tool tip is shared by the whole application, so it is closed here and does not stay on
    // for the next test.
    QToolTip::hideText();
}

TEST(KeyboardStateTest, CtrlShiftNeedsBothKeys)
{
    // Elsewhere the state is the real keyboard's, which test events do not press.
    if (QGuiApplication::platformName() != "offscreen")
        GTEST_SKIP() << "the keyboard state comes from " << QGuiApplication::platformName().toStdString();
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The keys go to the window handle and not to the widget, so they pass through the
    // application's window-system input and change the keyboard state that the helper reads.
    QWindow* handle = window.windowHandle();
    // The modifier is passed by hand with each event. Ctrl alone must not be enough.
    QTest::keyPress(handle, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(ZuGUICommon::CtrlShiftPressed());
    QTest::keyPress(handle, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ZuGUICommon::CtrlShiftPressed());
    // The keys are released one at a time, each event giving the modifiers still held. This also
    // leaves no key down for the tests that follow.
    QTest::keyRelease(handle, Qt::Key_Shift, Qt::ControlModifier);
    QTest::keyRelease(handle, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(ZuGUICommon::CtrlShiftPressed());
}

} // namespace
