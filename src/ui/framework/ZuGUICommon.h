#pragma once
// The small routines windows all over the program share: message boxes titled with the
// application title, combo and control helpers, window placement, list-view
// conveniences, clipboard copies of lists and grids, and the check tree.
//
// Lists and grids are item views read through their models: a list view is a tree view
// whose top-level rows are the items (column 0 the caption, the further columns the
// sub-items), a grid any other item view. A control's popup menu is the actions it shows
// as its context menu (Qt::ActionsContextMenu).

#include "QuorvaneForm.h"

#include <QList>
#include <QListWidget>
#include <QModelIndex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>

QT_BEGIN_NAMESPACE
class QAbstractItemView;
class QComboBox;
class QMenu;
class QMessageBox;
class QPushButton;
class QTreeView;
QT_END_NAMESPACE

namespace qv {

enum class TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// In the declared order, which the custom captions follow.
enum class TMsgDlgBtn : std::uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

class TMsgDlgButtons
{
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            FBits |= Bit(b);
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return (FBits & Bit(b)) != 0; }

private:
    static constexpr std::uint16_t Bit(TMsgDlgBtn b) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(b)); }
    std::uint16_t FBits = 0;
};

// A check list: every item has a check box, and each item is enabled on its own.
class TCheckListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TCheckListBox(QWidget* parent = nullptr);
};

// The balloon hint: a tool tip pointing at a rectangle of the screen.
class TBalloonHint
{
public:
    QString Description;
    // Milliseconds it stays; -1 lets the tool tip choose by the length of the text.
    int HideAfter = -1;

    void ShowHint(const QRect& screenRect, QWidget* control = nullptr) const;
};

// A tree with one check box per node. Its nodes live in its model, so a change of
// style or theme never re-creates them: checks, expansion, top node and selection stay.
class TAdvCheckTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TAdvCheckTreeView(QWidget* parent = nullptr);

    // Gives a node its unticked box, as the tree does for every node added to it; a node
    // given its box before it joins the tree costs the tree no change notices.
    static void GiveBox(QTreeWidgetItem& node);
    bool GetChecked(const QTreeWidgetItem* node) const;
    // Sets the box without raising NodeChecked.
    void SetChecked(QTreeWidgetItem* node, bool checked);

signals:
    // The user ticked or cleared a box (mouse or keyboard).
    void NodeChecked(QTreeWidgetItem* node, bool checked);

protected:
    using QTreeWidget::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

class TGUIUtils
{
public:
    // The dynamic property of an action that names the control it was run from.
    static constexpr const char* cActionComponent = "ActionComponent";

    // Drops the menu of the push button that is Sender, or that ran the action that is
    // Sender, below the button's bottom-left corner. Usable as a click handler.
    static void ShowButtonPopup(QObject* Sender);
};

namespace ZuGUICommon {

// An information box with an OK button, titled Caption or the application title, over
// Owner or the active window.
TModalResult ShowInformation(const QString& Text, const QString& Caption = {}, QWidget* Owner = nullptr);

// A message box over the active window titled with the application title; the buttons
// choose one standard group. Answers the pressed button.
TModalResult MessageBoxDlg(const QString& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons);

// The standard message dialog with the buttons given; ButtonCaptions go, in order, to
// the buttons present in their declared order, as far as they reach.
TModalResult MessageDlgCaptions(const QString& Caption, const QString& Msg, TMsgDlgType DlgType,
                                TMsgDlgButtons Buttons, const QStringList& ButtonCaptions);

// The message dialog of Msg, DlgType and Buttons, not yet shown.
std::unique_ptr<QMessageBox> CreateMessageDialog(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);

// The dialog's first push button whose modal result is that of the kind; none for Help.
QPushButton* FindDialogButton(const QMessageBox& Dialog, TMsgDlgBtn Kind);

// Fills the box with Items, each with its position as data, and selects SelectIndex when
// it is in range (no selection otherwise).
void FillComboBox(QComboBox& Combo, const QStringList& Items, int SelectIndex);
// Selects the item of Text (ignoring letter case), else the first one.
void SelectComboText(QComboBox& Combo, const QString& Text);

// Enables or disables the controls of Container, descending into panels and group
// boxes; with ReadOnlyLists, list and tree views are made read-only instead and list
// boxes are left alone.
void EnableControls(QWidget& Container, bool Enable, bool ReadOnlyLists);
// Every top-level item of the menu; nothing for none.
void EnablePopupItems(QMenu* Menu, bool Enable);
void EnablePopupItems(QWidget& Control, bool Enable);

// A read-only view shows and scrolls but does not edit; a check tree's boxes stay too.
void SetViewReadOnly(QAbstractItemView& View, bool ReadOnly);
bool ViewReadOnly(const QAbstractItemView& View);

// A form's bounds as left, top, width and height: the position of its frame and the
// size of its client area (as pos() and size() give them).
void RestoreFormBounds(QWidget& Form, const QString& Text);
// The size only for a form whose size is not fixed; then EnsureFormOnScreen(0.5).
void SetFormBounds(QWidget& Form, const QRect& Rect);
void EnsureFormOnScreen(QWidget& Form, float MinVisibleFraction);

// The monitors' bounds and the primary one's; tests replace the reader. Returns the
// previous reader; an empty one restores the screens of the application.
struct TMonitorLayout
{
    QList<QRect> Monitors;
    QRect Primary;
};
using TMonitorReader = std::function<TMonitorLayout()>;
TMonitorReader SetMonitorReader(TMonitorReader reader);

// The window that keeps its strip of the screen to itself (the price bar, always on
// top); none by default. New windows open clear of it.
void SetScreenReserve(QWidget* Window);
// The work area of the window's screen less the strip of the reserve: the larger part
// above or below it.
QRect FreeScreenArea(const QWidget& Window);
// A new window in the middle of the free area and inside it, shrunk to it when larger
// and sizeable; a window too large for it keeps to its top-left corner.
void PlaceInFreeArea(QWidget& Window);

// Whether the window the pointer tracks is still one of the application's windows.
bool IsApplicationForm(const QWidget* form);
template <class T>
bool FormExists(const QPointer<T>& Form)
{
    return !Form.isNull() && IsApplicationForm(Form.data());
}

bool CtrlShiftPressed();

void ShowBalloonHint(TBalloonHint& Hint, QWidget& Control, const QString& Description);

// Nothing to release: Qt's styles hook no controls.
inline void FreeStyleHooks() {}

// The first item (row 0, column 0), invalid for an empty list.
QModelIndex FirstListItem(const QAbstractItemView& List);
// Selects the first item, or clears the selection of an empty list; the selected item.
QModelIndex SelectFirstListItem(QAbstractItemView& List);
// Column Index takes the client width left by the other columns, at least 0.
int StretchListColumn(QTreeView& List, int Index);

// Tab-separated texts, rows separated (grid: ended) by a line feed; a clipboard held
// elsewhere is not reported.
void CopyListViewToClipboard(const QAbstractItemView& List);
void CopyListItemsToClipboard(const QAbstractItemView& List);
void CopySelectedListItem(const QAbstractItemView& List);
// Every row, a shown column header first; with Quote the cells after the first of a row
// stand in double quotes.
void CopyGridToClipboard(const QAbstractItemView& Grid, bool Quote);

} // namespace ZuGUICommon

} // namespace qv
