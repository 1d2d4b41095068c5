/*
 * Builds message boxes from sets of button kinds, switches whole containers of controls on and
 * off, keeps windows on the visible screen and copies list contents as tab-separated text. One
 * table of button kinds drives the boxes: each button carries its modal result as a property,
 * which is read back when the box closes or a button is looked up. Read-only views likewise keep
 * their state in properties on the view, and the check tree refuses clicks by asking for it.
 * Window placement shares two pieces of static state, a replaceable monitor reader and a reserved
 * window whose strip of screen is left free. Nodes and entries of the check lists get their boxes
 * through the model's insertion signal.
 */
#include "ZuGUICommon.h"

#include "ZuDialogs.h"
#include "ZuVcl.Clipboard.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

namespace qv::ZuGUICommon {

namespace {

// Names of dynamic properties set on buttons and views. The code that writes a property and the
// code that reads it must use the same constant, because a misspelt name reads as an invalid value
// without any error.
const char* const cModalResult = "ModalResult";
const char* const cReadOnly = "ReadOnly";
const char* const cEditTriggers = "EditTriggersBeforeReadOnly";

// --- Message boxes ---

struct TButtonKind
{
    TMsgDlgBtn Kind;
    QMessageBox::StandardButton Standard; // NoButton: a button of our own
    // FindDialogButton tells the buttons apart by this value alone, so two kinds in one box must
    // not share a result.
    int Result;
};

// In the declared order of the kinds.
constexpr TButtonKind cButtonKinds[] = {
    {TMsgDlgBtn::mbYes, QMessageBox::Yes, mrYes},
    {TMsgDlgBtn::mbNo, QMessageBox::No, mrNo},
    {TMsgDlgBtn::mbOK, QMessageBox::Ok, mrOk},
    {TMsgDlgBtn::mbCancel, QMessageBox::Cancel, mrCancel},
    {TMsgDlgBtn::mbAbort, QMessageBox::Abort, mrAbort},
    {TMsgDlgBtn::mbRetry, QMessageBox::Retry, mrRetry},
    {TMsgDlgBtn::mbIgnore, QMessageBox::Ignore, mrIgnore},
    {TMsgDlgBtn::mbAll, QMessageBox::NoButton, mrAll},
    {TMsgDlgBtn::mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {TMsgDlgBtn::mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    // Help closes nothing: it has no modal result.
    {TMsgDlgBtn::mbHelp, QMessageBox::Help, mrNone},
    {TMsgDlgBtn::mbClose, QMessageBox::Close, mrClose},
};

// The kind's numeric value is the index into the table, with no search and no range check. A row
// that is moved, or a kind inserted without its row, makes the following kinds pick up another
// button's data.
const TButtonKind& KindInfo(TMsgDlgBtn kind) { return cButtonKinds[static_cast<size_t>(kind)]; }

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// QMessageBox has no standard button for "All", so that kind gets a button made here; the others
// take Qt's caption and role. The result is stored on the button itself, so Run needs no second
// mapping from the pressed button back to its kind.
void AddButton(QMessageBox& box, TMsgDlgBtn kind)
{
    const TButtonKind& info = KindInfo(kind);
    QPushButton* button = info.Standard == QMessageBox::NoButton
                              ? box.addButton(QMessageBox::tr("&All"), QMessageBox::AcceptRole)
                              : box.addButton(info.Standard);
    button->setProperty(cModalResult, info.Result);
}

// The caller owns the box. In a call such as Run(*NewBox(...)) the temporary lives until the whole
// expression ends, so the box outlasts its modal run and is freed right after.
std::unique_ptr<QMessageBox> NewBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                    const QList<TMsgDlgBtn>& buttons, QWidget* owner)
{
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton);
    ZuDialogs::PlaceOver(*box, owner);
    for (TMsgDlgBtn b : buttons)
        AddButton(*box, b);
    return box;
}

// The box closed without a button (its window closed) answers Cancel.
TModalResult Run(QMessageBox& box)
{
    const QAbstractButton* pressed = ZuDialogs::RunMessageBox(box);
    return pressed ? static_cast<TModalResult>(pressed->property(cModalResult).toInt()) : mrCancel;
}

// The button group of a message box. Sets that mix the groups (Cancel with Abort)
// take the OK and Cancel group.
QList<TMsgDlgBtn> ButtonGroup(TMsgDlgButtons b)
{
    using B = TMsgDlgBtn;
    // One of the two is enough to get the pair: a set of only mbYes shows Yes and No, and mbYes
    // with mbCancel shows all three. The tests run from Yes/No through Cancel to Abort/Retry, and
    // the first match decides; an empty set ends at a lone OK.
    const bool yesNo = b.Contains(B::mbYes) || b.Contains(B::mbNo);
    if (yesNo && !b.Contains(B::mbCancel))
        return {B::mbYes, B::mbNo};
    if (yesNo)
        return {B::mbYes, B::mbNo, B::mbCancel};
    if (b.Contains(B::mbCancel))
        return {B::mbOK, B::mbCancel};
    if (b.Contains(B::mbAbort) || b.Contains(B::mbRetry))
        return {B::mbAbort, B::mbRetry, B::mbIgnore};
    return {B::mbOK};
}

// --- Controls ---

QList<QAction*> PopupActions(const QWidget& control)
{
    // A control has popup items here only when its context menu is made of its own actions. Under
    // another policy its actions may serve as shortcuts or toolbar entries, and the result stays
    // empty so that they are left alone.
    return control.contextMenuPolicy() == Qt::ActionsContextMenu ? control.actions() : QList<QAction*>();
}

// Qt's own controls, whose child widgets are parts of them rather than controls.
bool IsControl(const QWidget& w)
{
    // A QScrollArea is left out although it is a QAbstractScrollArea, because it holds controls of
    // its own that must be reached one by one. Text editors and similar scrolling widgets count as
    // a single control.
    return qobject_cast<const QAbstractButton*>(&w) || qobject_cast<const QAbstractSlider*>(&w) ||
           qobject_cast<const QAbstractSpinBox*>(&w) || qobject_cast<const QComboBox*>(&w) ||
           qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QLabel*>(&w) ||
           qobject_cast<const QProgressBar*>(&w) || qobject_cast<const QTabBar*>(&w) ||
           qobject_cast<const QMenuBar*>(&w) || qobject_cast<const QCalendarWidget*>(&w) ||
           (qobject_cast<const QAbstractScrollArea*>(&w) && !qobject_cast<const QScrollArea*>(&w));
}

// The controls a container holds directly: a scroll box's are those of its content,
// a page control's its pages.
QList<QWidget*> ChildControls(QWidget& container)
{
    if (auto* area = qobject_cast<QScrollArea*>(&container))
        return area->widget() ? ChildControls(*area->widget()) : QList<QWidget*>();
    QList<QWidget*> controls;
    if (auto* pages = qobject_cast<QTabWidget*>(&container)) {
        for (int i = 0; i < pages->count(); ++i)
            controls.append(pages->widget(i));
        return controls;
    }
    // Only direct children are taken. Dialogs and other windows parented to the container are not
    // part of its surface, and a splitter's handles must stay usable even when its panes are
    // switched off.
    for (QObject* child : container.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !qobject_cast<QSplitterHandle*>(w))
            controls.append(w);
    }
    return controls;
}

// Changes the entries rather than the box, so a disabled list can still be scrolled and read.
void EnableItems(QListWidget& box, bool enable)
{
    for (int i = 0; i < box.count(); ++i) {
        QListWidgetItem* item = box.item(i);
        item->setFlags(enable ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    }
}

// --- Screens ---

ZuGUICommon::TMonitorReader& MonitorReader()
{
    // Empty until SetMonitorReader fills it; while it is empty, EnsureFormOnScreen asks Qt for the
    // real screens.
    static ZuGUICommon::TMonitorReader reader;
    return reader;
}

ZuGUICommon::TMonitorLayout ApplicationMonitors()
{
    // Takes the full geometry of each screen, including space used by taskbars, unlike
    // FreeScreenArea, which works with the available part.
    ZuGUICommon::TMonitorLayout layout;
    for (const QScreen* screen : QGuiApplication::screens())
        layout.Monitors.append(screen->geometry());
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        layout.Primary = primary->geometry();
    return layout;
}

// Widening to 64 bits before multiplying keeps large rectangles from overflowing. Rectangles that
// do not meet intersect to an empty one, which counts as 0.
qint64 Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

bool IsSizeable(const QWidget& form)
{
    // Equal minimum and maximum sizes are how a fixed size is set in Qt; the window flag is the
    // other way to ask for one.
    return form.minimumSize() != form.maximumSize() && !form.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

// --- Copies ---

QString Cell(const QAbstractItemModel& model, int row, int column, const QModelIndex& parent)
{
    return model.data(model.index(row, column, parent), Qt::DisplayRole).toString();
}

// A row's cells joined by tabs; with quote, the cells after the first stand in quotes.
QString RowText(const QAbstractItemView& view, int row, bool quote = false)
{
    // Needs a view with a model. Callers loop up to RowCount, which is 0 without a model, so they
    // never get here in that case.
    const QAbstractItemModel& model = *view.model();
    const QModelIndex parent = view.rootIndex();
    QString text = Cell(model, row, 0, parent);
    for (int c = 1; c < model.columnCount(parent); ++c) {
        text += u'\t';
        // With quote, the cells a, b and c give a, then a tab and "b", then a tab and "c".
        text += quote ? u'"' + Cell(model, row, c, parent) + u'"' : Cell(model, row, c, parent);
    }
    return text;
}

QString HeaderText(const QAbstractItemModel& model, int columns, bool quote = false)
{
    QString text;
    for (int c = 0; c < columns; ++c) {
        const QString caption = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (c > 0)
            text += u'\t';
        text += quote && c > 0 ? u'"' + caption + u'"' : caption;
    }
    return text;
}

int RowCount(const QAbstractItemView& view) { return view.model() ? view.model()->rowCount(view.rootIndex()) : 0; }
int ColumnCount(const QAbstractItemView& view)
{
    return view.model() ? view.model()->columnCount(view.rootIndex()) : 0;
}

void Copy(const QString& text) { ZuVcl::Clipboard::CopyText(text, false); }

// Editors and terminals here take a carriage return alone for no line break at all, so
// a pasted list would be one line.
constexpr char16_t RowEnd = u'\n';

// A node added with its children brings them in one step.
void GiveBoxes(QTreeWidgetItem& node)
{
    // Only nodes without a check state get a box, since GiveBox would reset a state set before the
    // node was added. The insertion signal names just the top of an added branch, hence the walk
    // down through its children.
    if (node.data(0, Qt::CheckStateRole).isNull())
        TAdvCheckTreeView::GiveBox(node);
    for (int i = 0; i < node.childCount(); ++i)
        GiveBoxes(*node.child(i));
}

} // namespace

} // namespace qv::ZuGUICommon

namespace qv {

// --- TCheckListBox ---

TCheckListBox::TCheckListBox(QWidget* parent)
    : QListWidget(parent)
{
    // Entries can be added in many ways, and the signal catches them all in one place. An entry
    // that already has a check state when it arrives keeps it.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int i = first; i <= last; ++i)
            if (QListWidgetItem* entry = item(i); entry && entry->data(Qt::CheckStateRole).isNull()) {
                entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
                entry->setCheckState(Qt::Unchecked);
            }
    });
}

// --- TBalloonHint ---

void TBalloonHint::ShowHint(const QRect& screenRect, QWidget* control) const
{
    QToolTip::showText(QPoint(screenRect.center().x(), screenRect.bottom()), Description, control, QRect(), HideAfter);
}

// --- TAdvCheckTreeView ---

TAdvCheckTreeView::TAdvCheckTreeView(QWidget* parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    // Every node gets its box as it is added.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parentIndex, int first, int last) {
        // Top-level nodes are reported with an invalid parent index, which has no item; their
        // parent is the tree's invisible root.
        QTreeWidgetItem* parentItem = parentIndex.isValid() ? itemFromIndex(parentIndex) : invisibleRootItem();
        for (int i = first; i <= last; ++i)
            if (QTreeWidgetItem* node = parentItem->child(i))
                ZuGUICommon::GiveBoxes(*node);
    });
}

void TAdvCheckTreeView::GiveBox(QTreeWidgetItem& node)
{
    node.setFlags(node.flags() | Qt::ItemIsUserCheckable);
    node.setCheckState(0, Qt::Unchecked);
}

// A partly checked node reads as unchecked, and so does a null node.
bool TAdvCheckTreeView::GetChecked(const QTreeWidgetItem* node) const
{
    return node && node->checkState(0) == Qt::Checked;
}

void TAdvCheckTreeView::SetChecked(QTreeWidgetItem* node, bool checked)
{
    if (node)
        node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// The user's clicks and keys reach the boxes only through here.
bool TAdvCheckTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Taking away the edit triggers does not stop a click from toggling a box, because Qt offers
    // the event to the item's delegate before it looks at the triggers. The click therefore has to
    // be refused here.
    if (ZuGUICommon::ViewReadOnly(*this))
        return false;
    QTreeWidgetItem* node = itemFromIndex(index);
    // The base class may toggle the box while it handles the event, so comparing the state before
    // and after is how a user's change is noticed. SetChecked does not pass through here and so
    // does not emit NodeChecked.
    const bool before = GetChecked(node);
    const bool taken = QTreeWidget::edit(index, trigger, event);
    if (node && GetChecked(node) != before)
        emit NodeChecked(node, !before);
    return taken;
}

// --- TGUIUtils ---

void TGUIUtils::ShowButtonPopup(QObject* Sender)
{
    // The sender is either the button itself or an action that carries its button in a property.
    // With neither, or with a button that has no menu, nothing happens.
    auto* button = qobject_cast<QPushButton*>(Sender);
    if (auto* action = qobject_cast<QAction*>(Sender))
        button = qobject_cast<QPushButton*>(action->property(cActionComponent).value<QObject*>());
    if (button && button->menu())
        button->menu()->popup(button->mapToGlobal(button->rect().bottomLeft()));
}

namespace ZuGUICommon {

// --- Message boxes ---

TModalResult ShowInformation(const QString& Text, const QString& Caption, QWidget* Owner)
{
    const QString title = Caption.isEmpty() ? ZuDialogs::ApplicationTitle() : Caption;
    return Run(*NewBox(QMessageBox::Information, title, Text, {TMsgDlgBtn::mbOK}, Owner));
}

TModalResult MessageBoxDlg(const QString& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons)
{
    // The requested set is first reduced to one of the fixed groups, whereas CreateMessageDialog
    // shows exactly the kinds it is given.
    return Run(*NewBox(IconOf(DlgType), ZuDialogs::ApplicationTitle(), Text, ButtonGroup(Buttons), nullptr));
}

std::unique_ptr<QMessageBox> CreateMessageDialog(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)
{
    QList<TMsgDlgBtn> buttons;
    // Walking the table instead of the set fixes the order in which buttons are added, and
    // MessageDlgCaptions relies on the same order to hand out its captions.
    for (const TButtonKind& info : cButtonKinds)
        if (Buttons.Contains(info.Kind))
            buttons.append(info.Kind);
    return NewBox(IconOf(DlgType), ZuDialogs::ApplicationTitle(), Msg, buttons, nullptr);
}

TModalResult MessageDlgCaptions(const QString& Caption, const QString& Msg, TMsgDlgType DlgType,
                                TMsgDlgButtons Buttons, const QStringList& ButtonCaptions)
{
    const std::unique_ptr<QMessageBox> dialog = CreateMessageDialog(Msg, DlgType, Buttons);
    dialog->setWindowTitle(Caption);
    // Captions go to the requested kinds in table order. For OK, Help and Close with three
    // captions, OK takes the first, the second is spent on Help, which cannot be found by its
    // result, and Close takes the third. Missing captions leave the remaining buttons with their
    // own text.
    int next = 0;
    for (const TButtonKind& info : cButtonKinds) {
        if (next >= ButtonCaptions.size())
            break;
        if (!Buttons.Contains(info.Kind))
            continue;
        // A kind without its button still uses up its caption.
        if (QPushButton* button = FindDialogButton(*dialog, info.Kind))
            button->setText(ButtonCaptions[next]);
        ++next;
    }
    return Run(*dialog);
}

QPushButton* FindDialogButton(const QMessageBox& Dialog, TMsgDlgBtn Kind)
{
    const int result = KindInfo(Kind).Result;
    if (result == mrNone)
        return nullptr;
    for (QPushButton* button : Dialog.findChildren<QPushButton*>()) {
        // Push buttons that did not come through AddButton lack the property. Without the validity
        // test they would read as result 0.
        const QVariant value = button->property(cModalResult);
        if (value.isValid() && value.toInt() == result)
            return button;
    }
    return nullptr;
}

// --- Controls ---

void FillComboBox(QComboBox& Combo, const QStringList& Items, int SelectIndex)
{
    // Each entry stores its position in Items as its data. An index outside the list selects
    // nothing: with three items, 3 and -1 both give -1. The drop-down is made long enough to show
    // every entry without scrolling.
    Combo.clear();
    for (int i = 0; i < Items.size(); ++i)
        Combo.addItem(Items[i], i);
    Combo.setCurrentIndex(SelectIndex >= 0 && SelectIndex < Items.size() ? SelectIndex : -1);
    Combo.setMaxVisibleItems(static_cast<int>(Items.size()));
}

void SelectComboText(QComboBox& Combo, const QString& Text)
{
    // The match covers the whole text and ignores case. An unknown text falls back to the first
    // entry, so only an empty box ends up without a selection.
    const int index = Combo.findText(Text, Qt::MatchFixedString);
    Combo.setCurrentIndex(index >= 0 ? index : (Combo.count() > 0 ? 0 : -1));
}

// Goes down the container and switches the innermost controls, not the container itself. With
// ReadOnlyLists, plain list views are left as they are and trees become read-only, so both can
// still be scrolled and read.
void EnableControls(QWidget& Container, bool Enable, bool ReadOnlyLists)
{
    for (QWidget* child : ChildControls(Container)) {
        // The check list must be tested first: it is also a QListView and would otherwise be
        // caught by the next branch.
        if (auto* checkList = qobject_cast<TCheckListBox*>(child)) {
            EnableItems(*checkList, Enable);
            EnablePopupItems(*checkList, Enable);
        } else if (qobject_cast<QListView*>(child)) {
            if (!ReadOnlyLists)
                child->setEnabled(Enable);
        } else if (auto* tree = qobject_cast<QTreeView*>(child)) {
            if (ReadOnlyLists)
                SetViewReadOnly(*tree, !Enable);
            else
                tree->setEnabled(Enable);
            EnablePopupItems(*tree, Enable);
        } else if (qobject_cast<QAbstractItemView*>(child) || IsControl(*child) || ChildControls(*child).isEmpty()) {
            // A grid as a whole, a control, an empty container.
            child->setEnabled(Enable);
        } else {
            // Tab widgets with pages come here too, so their tabs stay usable while the controls
            // on the pages are switched.
            EnableControls(*child, Enable, ReadOnlyLists);
        }
    }
}

void EnablePopupItems(QMenu* Menu, bool Enable)
{
    if (!Menu)
        return;
    for (QAction* item : Menu->actions())
        item->setEnabled(Enable);
}

void EnablePopupItems(QWidget& Control, bool Enable)
{
    for (QAction* item : PopupActions(Control))
        item->setEnabled(Enable);
}

void SetViewReadOnly(QAbstractItemView& View, bool ReadOnly)
{
    // A repeated call must change nothing. Locking twice would save the already emptied triggers
    // over the real ones, and unlocking a view that was never locked would read a missing property
    // as 0 and leave it without any triggers.
    if (ReadOnly == ViewReadOnly(View))
        return;
    View.setProperty(cReadOnly, ReadOnly);
    if (ReadOnly) {
        View.setProperty(cEditTriggers, static_cast<int>(View.editTriggers()));
        View.setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        View.setEditTriggers(QAbstractItemView::EditTriggers(View.property(cEditTriggers).toInt()));
    }
}

bool ViewReadOnly(const QAbstractItemView& View) { return View.property(cReadOnly).toBool(); }

// --- Windows ---

void RestoreFormBounds(QWidget& Form, const QString& Text)
{
    // Expects left, top, width and height. Fewer than four parts leave the window alone, and a
    // part that is no number takes its own default: "10,x,300,200" gives left 10, top 50, width
    // 300 and height 200.
    const QStringList parts = Text.split(u',');
    if (parts.size() < 4)
        return;
    const auto part = [&](int i, int fallback) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        return ok ? value : fallback;
    };
    const int left = part(0, 50);
    const int top = part(1, 50);
    const int width = part(2, 150);
    const int height = part(3, 100);
    SetFormBounds(Form, QRect(left, top, width, height));
}

void SetFormBounds(QWidget& Form, const QRect& Rect)
{
    // The position and size are set before the visibility check, which measures the window as it
    // then stands. A fixed-size window is only moved.
    Form.move(Rect.topLeft());
    if (IsSizeable(Form))
        Form.resize(Rect.size());
    EnsureFormOnScreen(Form, 0.5f);
}

void EnsureFormOnScreen(QWidget& Form, float MinVisibleFraction)
{
    const TMonitorLayout layout = MonitorReader() ? MonitorReader()() : ApplicationMonitors();
    const QRect bounds = Form.frameGeometry();
    // The visible parts are added up over all monitors, so a window that straddles two of them
    // counts in full. At a fraction of 0.5, a 400 by 300 frame needs 60000 visible pixels; with
    // only a strip of 100 by 300 showing it has 30000 and is moved to the top of the primary
    // monitor, 100 pixels from its left edge.
    qint64 visible = 0;
    for (const QRect& monitor : layout.Monitors)
        visible += Area(bounds.intersected(monitor));
    if (double(bounds.width()) * bounds.height() * MinVisibleFraction > double(visible))
        Form.move(layout.Primary.left() + 100, layout.Primary.top());
}

static QPointer<QWidget>& ScreenReserve()
{
    // The guarded pointer turns null when the window is destroyed, so a reserve nobody withdrew
    // cannot dangle.
    static QPointer<QWidget> reserve;
    return reserve;
}

void SetScreenReserve(QWidget* Window) { ScreenReserve() = Window; }

QRect FreeScreenArea(const QWidget& Window)
{
    const QScreen* screen = Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    const QWidget* reserve = ScreenReserve();
    // The reserve counts only while it is visible, and never against itself.
    if (!reserve || reserve == &Window || !reserve->isVisible())
        return area;
    const QRect strip = reserve->frameGeometry().intersected(area);
    if (strip.isEmpty())
        return area;
    // The strip is taken out over the full width, even if the reserved window is narrower. QRect's
    // bottom is its last row inside, hence the + 1. On a 1920 by 1080 area with a 40-pixel strip
    // at the top, above has height 0 and below starts at 40 with height 1079 - 39 = 1040. Equal
    // halves go to the lower one.
    const QRect above(area.left(), area.top(), area.width(), strip.top() - area.top());
    const QRect below(area.left(), strip.bottom() + 1, area.width(), area.bottom() - strip.bottom());
    return above.height() > below.height() ? above : below;
}

void PlaceInFreeArea(QWidget& Window)
{
    if (&Window == ScreenReserve())
        return;
    const QRect free = FreeScreenArea(Window);
    if (free.isEmpty())
        return;
    // The frame's margins: the size asked for is the client area's.
    const QSize margins = Window.frameGeometry().size() - Window.size();
    if (IsSizeable(Window)) {
        // The minimum size is applied last and wins, so the window may stay larger than the free
        // area.
        const QSize fits = (free.size() - margins).boundedTo(Window.size()).expandedTo(Window.minimumSize());
        if (fits != Window.size())
            Window.resize(fits);
    }
    QRect frame(QPoint(0, 0), Window.size() + margins);
    frame.moveCenter(free.center());
    // Right and bottom are corrected before left and top, so a frame that is too large keeps its
    // top left corner in view. With free columns 0 to 999 and a frame 1200 wide, centring gives
    // left -100, the right edge pulls it to -200, and the last step sets it to 0.
    frame.moveRight(std::min(frame.right(), free.right()));
    frame.moveBottom(std::min(frame.bottom(), free.bottom()));
    frame.moveLeft(std::max(frame.left(), free.left()));
    frame.moveTop(std::max(frame.top(), free.top()));
    Window.move(frame.topLeft());
}

TMonitorReader SetMonitorReader(TMonitorReader reader)
{
    // The previous reader is handed back so that the caller can put it in place again later. An
    // empty reader returns to the real screens.
    TMonitorReader previous = std::move(MonitorReader());
    MonitorReader() = std::move(reader);
    return previous;
}

bool IsApplicationForm(const QWidget* form)
{
    // The pointer is only compared and never followed, so asking about a window that has already
    // been deleted does no harm. Null gives false.
    const QWidgetList forms = QApplication::topLevelWidgets();
    return std::find(forms.crbegin(), forms.crend(), form) != forms.crend();
}

bool CtrlShiftPressed()
{
    // Asks for the keys held at this moment, not those recorded with the last event Qt delivered.
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    return keys.testFlag(Qt::ControlModifier) && keys.testFlag(Qt::ShiftModifier);
}

void ShowBalloonHint(TBalloonHint& Hint, QWidget& Control, const QString& Description)
{
    // The text must be stored first, since ShowHint reads it from the hint. The rectangle is
    // converted to screen coordinates.
    Hint.Description = Description;
    Hint.ShowHint(QRect(Control.mapToGlobal(QPoint(0, 0)), Control.size()), &Control);
}

// --- List views ---

QModelIndex FirstListItem(const QAbstractItemView& List)
{
    return RowCount(List) > 0 ? List.model()->index(0, 0, List.rootIndex()) : QModelIndex();
}

QModelIndex SelectFirstListItem(QAbstractItemView& List)
{
    QItemSelectionModel* selection = List.selectionModel();
    if (!selection)
        return {};
    const QModelIndex first = FirstListItem(List);
    // An empty list also drops whatever selection was left, and the invalid index tells the caller
    // there was nothing to select.
    if (!first.isValid()) {
        selection->clearSelection();
        return {};
    }
    selection->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return first;
}

int StretchListColumn(QTreeView& List, int Index)
{
    QHeaderView& header = *List.header();
    if (Index < 0 || Index >= header.count())
        throw EArgumentException(QStringLiteral("List column %1 does not exist (%2 columns)").arg(Index).arg(header.count()));
    // The column gets what the others leave of the visible width: in a viewport of 500, with
    // others of 120 and 80, it becomes 300. If the others already fill the view it is set to 0,
    // never to a negative width.
    int others = 0;
    for (int c = 0; c < header.count(); ++c)
        if (c != Index)
            others += header.sectionSize(c);
    const int width = std::max(0, List.viewport()->width() - others);
    header.resizeSection(Index, width);
    return width;
}

// --- Copies ---

void CopyListViewToClipboard(const QAbstractItemView& List)
{
    const int columns = ColumnCount(List);
    // Without a model or columns the clipboard keeps its content. Otherwise each row is preceded
    // by a line break, so the text ends without one.
    if (columns == 0)
        return;
    QString text = HeaderText(*List.model(), columns);
    for (int r = 0; r < RowCount(List); ++r)
        text += RowEnd + RowText(List, r);
    Copy(text);
}

void CopyListItemsToClipboard(const QAbstractItemView& List)
{
    QStringList rows;
    for (int r = 0; r < RowCount(List); ++r)
        rows.append(RowText(List, r));
    Copy(rows.join(RowEnd));
}

void CopySelectedListItem(const QAbstractItemView& List)
{
    const QItemSelectionModel* selection = List.selectionModel();
    if (!selection)
        return;
    // The first selected item, whichever of its cells is selected.
    int first = -1;
    // The selection lists its cells in no promised order, so the smallest row is searched for.
    // Rows nested below another node are passed over, because RowText reads only rows directly
    // under the view's root.
    for (const QModelIndex& index : selection->selectedIndexes())
        if (index.parent() == List.rootIndex() && (first < 0 || index.row() < first))
            first = index.row();
    if (first >= 0)
        Copy(RowText(List, first));
}

void CopyGridToClipboard(const QAbstractItemView& Grid, bool Quote)
{
    // Unlike the list copies, each line here ends with a break, the last one included. The header
    // line is written only for a table view whose horizontal header is not hidden.
    QString text;
    // The column header a grid shows is its fixed row.
    const auto* table = qobject_cast<const QTableView*>(&Grid);
    if (table && !table->horizontalHeader()->isHidden() && ColumnCount(Grid) > 0)
        text += HeaderText(*Grid.model(), ColumnCount(Grid), Quote) + RowEnd;
    for (int r = 0; r < RowCount(Grid); ++r)
        text += RowText(Grid, r, Quote) + RowEnd;
    Copy(text);
}

} // namespace ZuGUICommon

} // namespace qv
