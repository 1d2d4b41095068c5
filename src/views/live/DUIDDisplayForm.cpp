/*
 * Presents the market's units as a checkable tree beside a sortable grid: whatever leaves are
 * checked in the tree become the grid's rows. UpdateGrid is the common end of nearly every path.
 * It reads the checked leaves back into FSelectedNodeList, looks each one up in the market data
 * and refills the grid, so the tree is the source and the grid its copy. Unit groups are named
 * selections that are loaded into the tree and saved from the grid. The form must be constructed,
 * then initialised, before the tree manager, the group observer and the saved settings take part.
 */
#include "DUIDDisplayForm.h"

#include "ComboBoxList.h"
#include "Format.h"
#include "GlobalFunctions.h"
#include "Logger.h"
#include "PriceBarIntf.h"
#include "PriceBarWindows.h"
#include "QuorvaneConstants.h"
#include "QuorvaneThemes.h"
#include "Session.h"
#include "Settings.h"
#include "UnitGroups.h"
#include "ViewFormData.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"
#include "ZuGUI.Utils.h"
#include "ZuStrUtils.h"
#include "ZuVcl.Clipboard.h"
#include "ZuVcl.TreeView.h"
#include "ZuWaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The position in this list is the column number throughout: the cells built in UpdateGrid,
// TColumn and cRightAligned follow the same order, so inserting a heading means changing all of
// them.
const QStringList& ColumnHeaders()
{
    static const QStringList headers = {
        "DUID", "Type", "Subtype", "Station", "Participant", "Region", "Capacity", "Loss Factor", "Secondary LF",
        "Fuel Type", "Emission Factor", "Schedule Type", "ConnectionPtId", "Thermal Efficiency", "Auxiliaries",
        "Emission Intensity Sent-Out", "Commission Date", "Decommission Date"};
    return headers;
}
enum TColumn { cDUID = 0, cLossFactor = 7, cSecondaryLF = 8 };
// Columns holding numbers, counted from 0: Capacity is 6, the two loss factors 7 and 8, Emission
// Factor 10, and 13 to 15 run from Thermal Efficiency to the sent-out intensity.
constexpr int cRightAligned[] = {6, 7, 8, 10, 13, 14, 15};
constexpr int cTreePanelWidth = 240;
const QColor cSearchedColour(166, 202, 240);

// Sorts numbers as numbers, the rest as text.
class TGridItem final : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;
    // QTableWidget sorts through this operator. Plain text order would put "10" before "9"; read
    // as numbers, 9 comes first.
    bool operator<(const QTableWidgetItem& other) const override
    {
        // Both texts must parse before numbers are compared. A blank cell, such as an absent
        // secondary loss factor, does not parse, so it is compared with its neighbours as text.
        bool a = false;
        bool b = false;
        const double x = text().toDouble(&a);
        const double y = other.text().toDouble(&b);
        if (a && b)
            return x < y;
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

// The searched node's text rectangle, widened by 2 pixels, is filled sky blue.
class TSearchedNodeDelegate final : public QStyledItemDelegate
{
public:
    // The searched node is asked for through a callback at each paint instead of being stored, so
    // the delegate follows the form's FSearchedNode without being told of changes.
    TSearchedNodeDelegate(QTreeWidget& tree, std::function<TTreeNode*()> searched)
        : QStyledItemDelegate(&tree), FTree(tree), FSearched(std::move(searched))
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        TTreeNode* searched = FSearched();
        if (searched && FTree.itemFromIndex(index) == searched) {
            // A text 50 pixels wide gives a rectangle of 58, or the cell's width if that is less,
            // and the adjustment then adds 2 on either side. The fill comes before the base paint
            // so that the text is drawn over it.
            const int width = option.fontMetrics.horizontalAdvance(index.data().toString());
            QRect rect = option.rect;
            rect.setWidth(std::min(rect.width(), width + 8));
            painter->fillRect(rect.adjusted(-2, 0, 2, 0), TQuorvaneThemes::AdaptColour(cSearchedColour));
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    QTreeWidget& FTree;
    std::function<TTreeNode*()> FSearched;
};

QString FloatText(double value) { return FloatToStr(value); }

} // namespace

// Held in a replaceable function so that the key state BuildTree sees can be supplied from
// elsewhere. By default it asks for the state of the keys at this moment, not the state at the
// last event handled.
std::function<Qt::KeyboardModifiers()> TDUIDForm::KeyboardModifiers = [] {
    return QGuiApplication::queryKeyboardModifiers();
};

// Builds the widgets and their connections only. Settings and market data are first used in
// Initialise, which is why the combo boxes and the tree are still empty here.
TDUIDForm::TDUIDForm()
{
    setObjectName(QStringLiteral("DUIDForm"));
    setWindowTitle(QStringLiteral("DUID Details"));
    resize(980, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    // Top panel: clear, the two groupings, the unit group.
    FTopPanel = new QWidget(this);
    FTopPanel->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(FTopPanel);
    top->setContentsMargins(4, 4, 4, 0);
    auto* clear = new QToolButton(FTopPanel);
    clear->setObjectName(QStringLiteral("btnClearAll"));
    clear->setText(QStringLiteral("Clear"));
    clear->setToolTip(QStringLiteral("Clear all selections"));
    top->addWidget(clear);
    auto* groupBy = new QGroupBox(QStringLiteral("Group by"), FTopPanel);
    auto* groupByLayout = new QHBoxLayout(groupBy);
    FGroupBy1 = new QComboBox(groupBy);
    FGroupBy1->setObjectName(QStringLiteral("cbGroupBy1"));
    FGroupBy2 = new QComboBox(groupBy);
    FGroupBy2->setObjectName(QStringLiteral("cbGroupBy2"));
    FGroupBy1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FGroupBy2->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    groupByLayout->addWidget(FGroupBy1);
    groupByLayout->addWidget(FGroupBy2);
    top->addWidget(groupBy);
    auto* unitGroup = new QGroupBox(QStringLiteral("Unit Group"), FTopPanel);
    auto* unitGroupLayout = new QHBoxLayout(unitGroup);
    FUnitGroup = new QComboBox(unitGroup);
    FUnitGroup->setObjectName(QStringLiteral("cbUnitGroup"));
    FUnitGroup->setMinimumContentsLength(16);
    FUnitGroup->setContextMenuPolicy(Qt::CustomContextMenu);
    unitGroupLayout->addWidget(FUnitGroup);
    const auto button = [&](const char* name, const char* text, const char* hint) {
        auto* b = new QPushButton(QLatin1String(text), unitGroup);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(QLatin1String(hint));
        unitGroupLayout->addWidget(b);
        return b;
    };
    FNewGroup = button("btnNewGroup", "New", "Save selected DUIDs to a new Unit Group");
    FSaveGroup = button("btnSaveGroup", "Save", "Save selected DUIDs to current Unit Group");
    FDeleteGroup = button("btnDeleteGroup", "Delete", "Delete current Unit Group");
    FRenameGroup = button("btnRenameGroup", "Rename", "Rename the selected Unit Group");
    top->addWidget(unitGroup);
    top->addStretch(1);
    layout->addWidget(FTopPanel);

    // Left: search, the tree, the count; right: the grid.
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    FLeftPanel = new QWidget(FSplitter);
    FLeftPanel->setObjectName(QStringLiteral("pnlLeft"));
    auto* left = new QVBoxLayout(FLeftPanel);
    left->setContentsMargins(4, 0, 0, 4);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("Search"), FLeftPanel));
    FSearch = new QLineEdit(FLeftPanel);
    FSearch->setObjectName(QStringLiteral("edtSearch"));
    searchRow->addWidget(FSearch);
    left->addLayout(searchRow);
    FTree = new TAdvCheckTreeView(FLeftPanel);
    FTree->setObjectName(QStringLiteral("tvDUIDs"));
    FTree->setHeaderHidden(true);
    // The delegate is a child of the tree, so it is deleted along with it, and the captured form
    // outlives both.
    FTree->setItemDelegate(new TSearchedNodeDelegate(*FTree, [this] { return FSearchedNode; }));
    left->addWidget(FTree, 1);
    FCount = new QLabel(FLeftPanel);
    FCount->setObjectName(QStringLiteral("lblCount"));
    left->addWidget(FCount);
    FGrid = new QTableWidget(0, static_cast<int>(ColumnHeaders().size()), FSplitter);
    FGrid->setObjectName(QStringLiteral("grdDUIDs"));
    FGrid->setHorizontalHeaderLabels(ColumnHeaders());
    FGrid->verticalHeader()->hide();
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSortingEnabled(true);
    FGrid->horizontalHeader()->setSortIndicatorShown(true);
    FGrid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FGrid->setMouseTracking(true);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The left panel must be the splitter's first widget and the grid its second: the stretch
    // factor, the size lists and handle(1) in SetOptionPanels all count on this order.
    FSplitter->addWidget(FLeftPanel);
    FSplitter->addWidget(FGrid);
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setSizes({cTreePanelWidth, 740});
    layout->addWidget(FSplitter, 1);

    // The grid's menu.
    FGridMenu = new QMenu(this);
    // Each action is added to the form as well as to the menu, so it belongs to the form's own
    // actions and not just to the popup.
    const auto action = [&](const char* name, const char* text, auto slot) {
        QAction* a = FGridMenu->addAction(QLatin1String(text), this, slot);
        a->setObjectName(QLatin1String(name));
        addAction(a);
        return a;
    };
    FNetworkMap = action("actNetworkMap", "Network Map", &TDUIDForm::OpenNetworkMap);
    FTimeMachine = action("actTimeMachine", "Time Machine", &TDUIDForm::OpenTimeMachine);
    FMTPASA = action("actMTPASA", "MTPASA DUID Availability", &TDUIDForm::OpenMTPASA);
    FGridMenu->addSeparator();
    FOptionPanels = action("actOptionPanels", "Option Panels", [this] { SetOptionPanels(!OptionPanelsShown()); });
    FOptionPanels->setCheckable(true);
    FGridMenu->addSeparator();
    FCopyTable = action("actCopyTable", "Copy Table", [this] { ZuVcl::Clipboard::CopyText(TableText(), false); });

    auto* groupMenu = new QMenu(this);
    groupMenu->addAction(QStringLiteral("New"), this, &TDUIDForm::NewGroup);
    groupMenu->addAction(QStringLiteral("Save"), this, &TDUIDForm::SaveGroup);
    groupMenu->addAction(QStringLiteral("Delete"), this, &TDUIDForm::DeleteGroup);

    connect(clear, &QToolButton::clicked, this, &TDUIDForm::ClearAllSelections);
    connect(FNewGroup, &QPushButton::clicked, this, &TDUIDForm::NewGroup);
    connect(FSaveGroup, &QPushButton::clicked, this, &TDUIDForm::SaveGroup);
    connect(FDeleteGroup, &QPushButton::clicked, this, &TDUIDForm::DeleteGroup);
    connect(FRenameGroup, &QPushButton::clicked, this, &TDUIDForm::RenameGroup);
    connect(FUnitGroup, &QWidget::customContextMenuRequested, this,
            [this, groupMenu](QPoint at) { groupMenu->popup(FUnitGroup->mapToGlobal(at)); });
    // The activated signal is sent only when the user picks an entry, so setCurrentIndex calls in
    // the code do not reload a group or rebuild the tree. The two grouping boxes below rely on the
    // same thing.
    connect(FUnitGroup, &QComboBox::activated, this, [this](int) { LoadUnitGroup(FUnitGroup->currentText()); });
    connect(FGroupBy1, &QComboBox::activated, this, [this](int) { GroupingChanged(false); });
    connect(FGroupBy2, &QComboBox::activated, this, [this](int) { GroupingChanged(true); });
    connect(FSearch, &QLineEdit::textChanged, this, &TDUIDForm::SearchChanged);
    // The highlight lasts only until another node becomes current. SearchChanged sets
    // FSearchedNode before it shows the node, so making that same node current does not clear the
    // mark.
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (FSearchedNode && current != FSearchedNode) {
            FSearchedNode->setSelected(false);
            FSearchedNode = nullptr;
            FTree->viewport()->update();
        }
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        const QModelIndex index = FGrid->indexAt(at);
        // FRightClickRow counts from 1, leaving 0 for no row. A click below the last row leaves
        // the earlier value in place, and the menu then still refers to that row.
        if (index.isValid()) {
            FRightClickRow = index.row() + 1;
            FGrid->setCurrentCell(index.row(), index.column());
        }
        UpdateActions();
        FGridMenu->popup(FGrid->viewport()->mapToGlobal(at));
    });
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, &TDUIDForm::CellDoubleClicked);
    // FBuilt keeps the restoring of the saved sort in Initialise from marking the form as
    // modified; only later changes of the sort count.
    connect(FGrid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        if (FBuilt)
            SetModified(true);
    });
    // Dragging the splitter until the left panel is at most 1 pixel wide hides the top panel too,
    // the same threshold that OptionPanelsShown uses.
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { FTopPanel->setVisible(FLeftPanel->width() > 1); });
}

TDUIDForm::~TDUIDForm()
{
    // The observer's callback captures this form, so it has to be detached before the form goes.
    // It is null if Initialise was never run, and Settings may already be gone at shutdown.
    if (FUnitGroupsObserver && Settings)
        UnitGroups().Detach(FUnitGroupsObserver);
    // Without FBuilt, a form closed before its selection was restored would overwrite the saved
    // selection with an empty one.
    if (Settings && FBuilt) {
        Settings->SetAsString(QStringLiteral("DUIDSelection"), TSimpleCSV::ListToCSV(FSelectedNodeList));
        const QHeaderView* header = FGrid->horizontalHeader();
        // Saved as column and direction, which Initialise splits at the comma: "7,1" means the
        // Loss Factor column, descending.
        Settings->SetAsString(QStringLiteral("DUIDSortBy"),
                              QStringLiteral("%1,%2").arg(header->sortIndicatorSection()).arg(
                                  header->sortIndicatorOrder() == Qt::AscendingOrder ? 0 : 1));
    }
    // The manager works on FTree, a child widget that the base class destroys later, so it is
    // released while the tree still exists.
    FTreeManager.reset();
}

// Returns the first living window of this type after passing the request to it, or null if there
// is none. The cast yields null for other form data, and the window then keeps its present
// selection.
TFeatureForm* TDUIDForm::FindExistingForm(TFormData* FormData)
{
    // The open window shows what it is asked for now.
    for (const QPointer<TDUIDForm>& form : SearchForForms<TDUIDForm>())
        if (form) {
            form->ShowRequested(dynamic_cast<const TDUIDFormData*>(FormData));
            return form.data();
        }
    return nullptr;
}

// A DUID takes precedence over a unit group when both are given. The result says whether anything
// was asked for; Initialise falls back to the saved selection on false.
bool TDUIDForm::ShowRequested(const TDUIDFormData* Data)
{
    if (Data && !Data->DUID.isEmpty()) {
        ShowDUID(Data->DUID);
        return true;
    }
    if (Data && !Data->UnitGroup.isEmpty()) {
        // Setting the index only makes the box show the name, since it does not send activated;
        // the explicit LoadUnitGroup does the selecting. A name absent from the box is still
        // passed on.
        const int index = FUnitGroup->findText(Data->UnitGroup);
        if (index >= 0)
            FUnitGroup->setCurrentIndex(index);
        LoadUnitGroup(Data->UnitGroup);
        return true;
    }
    return false;
}

// Dereferences Settings without a check, so code that can run while Settings is null, such as the
// destructor and UpdateActions, tests it first.
IUnitGroups& TDUIDForm::UnitGroups() const { return *Settings->GetUnitGroups(); }

TMarketUnitSource TDUIDForm::Source() const { return {Session::GetMarketData(), Settings->GetUnitGroups()}; }

// The order matters: the groupings must be known before BuildTree, the tree must exist before
// anything is selected in it, and FBuilt is set only after the selection is in place.
void TDUIDForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    const auto* data = dynamic_cast<const TDUIDFormData*>(FormData());
    SetOptionPanels(data && data->ShowOptionPanels);
    FGroupBy1->addItems(UnitTreeGroupingNames());
    FGroupBy2->addItems(UnitTreeGroupingNames());

    FUnitGroupList = std::make_unique<TComboBoxList>(*FUnitGroup);
    // The callback loads the group named in the box again, which replaces the present checks with
    // that group's members.
    FUnitGroupsObserver = std::make_shared<TComboUpdater>(*FUnitGroupList,
                                                          [this] { LoadUnitGroup(FUnitGroup->currentText()); });
    UnitGroups().Attach(FUnitGroupsObserver);

    FTreeManager = std::make_unique<TTreeManager>(*FTree);
    FTreeManager->SetMinCheckableLevel(0);
    FTreeManager->SetCheckConstraints({TTreeCheckConstraint::ParentalConsistent});
    // A check in the tree refreshes the grid and marks two separate things as changed: the form,
    // and the unit group, which is what lets Save be enabled.
    FTreeManager->SetOnNodeChecked([this](TTreeNode*, bool) {
        UpdateGrid();
        SetModified(true);
        FUnitGroupModified = true;
        UpdateActions();
    });

    // The groupings and the sort, as saved; equal groupings are told apart.
    const int count = static_cast<int>(UnitTreeGroupingNames().size());
    // An unknown name gives -1 from indexOf, which max turns into 0, the first grouping.
    const auto indexOf = [](const QString& text) {
        return std::max(0, static_cast<int>(UnitTreeGroupingNames().indexOf(text)));
    };
    const QString first = Settings->GetAsString(QStringLiteral("DUIDGroupByFirst"));
    const QString second = Settings->GetAsString(QStringLiteral("DUIDGroupBySecond"));
    FGroupBy1->setCurrentIndex(first.isEmpty() ? 0 : indexOf(first));
    FGroupBy2->setCurrentIndex(second.isEmpty() ? 1 : indexOf(second));
    // Two equal levels would group twice by the same value, so the second moves on by one and
    // wraps at the end: with five names, 2 and 2 become 2 and 3, while 4 and 4 become 4 and 0.
    if (FGroupBy1->currentIndex() == FGroupBy2->currentIndex()) {
        FGroupBy2->setCurrentIndex((FGroupBy1->currentIndex() + 1) % count);
        SetModified(true);
    }
    FUnitGrouping1 = UnitTreeGroupingFromName(FGroupBy1->currentText());
    FUnitGrouping2 = UnitTreeGroupingFromName(FGroupBy2->currentText());
    const QStringList sortBy = Settings->GetAsString(QStringLiteral("DUIDSortBy")).split(u',');
    // Anything but two parts, a column that is not a number or one outside the grid is ignored,
    // and the sort stays on the first column as set in the constructor.
    if (sortBy.size() == 2) {
        bool ok = false;
        const int column = sortBy[0].toInt(&ok);
        if (ok && column >= 0 && column < FGrid->columnCount())
            FGrid->horizontalHeader()->setSortIndicator(column, sortBy[1] == u"1" ? Qt::DescendingOrder
                                                                                   : Qt::AscendingOrder);
    }

    DisplayDockWindow(TFormType::ftDUIDForm, Dashboard, Settings->GetAsString(QStringLiteral("Form.DUID")),
                      QStringLiteral("DUIDForm_"));
    BuildTree();
    if (!ShowRequested(data))
        RestoreSelection();
    // From here on sort changes mark the form as modified, ThemeChanged may refill the grid, and
    // the destructor saves.
    FBuilt = true;
    ThemeChanged();
    UpdateActions();
    show();
}

void TDUIDForm::ThemeChanged()
{
    TFeatureForm::ThemeChanged();
    TQuorvaneThemes::ApplyToGrid(*FGrid);
    // The grey of decommissioned units is copied from the palette into each cell when it is made,
    // so a new theme reaches those cells only by filling the grid again.
    if (FBuilt && isVisible())
        UpdateGrid();
    // The theme can change before Initialise has created the manager.
    if (FTreeManager)
        FTreeManager->SetWindowRecreated(true);
}

// isHidden reports whether the panel itself was hidden, not whether it is on screen, so the answer
// is also right before the form is first shown. The width test covers a panel dragged shut.
bool TDUIDForm::OptionPanelsShown() const { return FLeftPanel->width() > 1 && !FLeftPanel->isHidden(); }

// Hiding leaves the panel a nominal width of 1: a splitter 980 wide is divided into 240 and 740
// when shown, and into 1 and 979 when hidden. The menu's check mark is set here so that it agrees
// however the change was made.
void TDUIDForm::SetOptionPanels(bool shown)
{
    // Before layout the splitter may report a tiny width. The minimum of 340 keeps the grid's
    // share at 100 or more.
    const int total = std::max(FSplitter->width(), cTreePanelWidth + 100);
    FLeftPanel->setVisible(shown);
    FSplitter->handle(1)->setVisible(shown);
    FSplitter->setSizes({shown ? cTreePanelWidth : 1, total - (shown ? cTreePanelWidth : 1)});
    FTopPanel->setVisible(shown);
    FOptionPanels->setChecked(shown);
}

// Replaces all nodes, and with them every check, so callers must select again and call UpdateGrid
// afterwards. FUnitCount becomes the total shown after "of" in the count label.
void TDUIDForm::BuildTree()
{
    const TScopedWaitCursor wait;
    FTree->setUpdatesEnabled(false);
    // Must precede Clear: the pointer refers to a node about to be deleted, and both the delegate
    // and the currentItemChanged handler would otherwise still use it.
    FSearchedNode = nullptr;
    FTreeManager->Clear();
    const Qt::KeyboardModifiers modifiers = KeyboardModifiers ? KeyboardModifiers() : Qt::NoModifier;
    // Holding Ctrl and Shift together while the tree is built passes includeIgnored as true for
    // the dispatchable units; the interconnectors are built with false in any case.
    const bool includeIgnored = modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::ShiftModifier);
    TTreeNodeMap ancestors;
    const TUnitTreeGrouping groupings[] = {FUnitGrouping1, FUnitGrouping2};
    const TMarketUnitSource source = Source();
    FUnitCount = AddMarketUnitNodes(*FTreeManager, QStringLiteral("Dispatchable Units"),
                                    {TDispatchableUnitType::Generator, TDispatchableUnitType::Load,
                                     TDispatchableUnitType::Bidirectional},
                                    groupings, &ancestors, {}, {}, false, includeIgnored, source);
    // The same ancestors map goes to both calls. Interconnectors get no grouping levels, and their
    // number is added to the first count.
    FUnitCount += AddMarketUnitNodes(*FTreeManager, QStringLiteral("Interconnectors"),
                                     {TDispatchableUnitType::Interconnector}, {}, &ancestors, {}, {}, false, false,
                                     source);
    TTreeViewHelper::Expand(*FTree, 1, false);
    if (FTree->topLevelItemCount() > 0)
        FTree->scrollToItem(FTree->topLevelItem(0));
    FTree->setUpdatesEnabled(true);
}

// Checks the given leaves in addition to what is already checked and does not touch the grid.
// Callers clear first if they want to replace the selection, and call UpdateGrid afterwards.
void TDUIDForm::SetTreeSelection(const QStringList& DUIDs)
{
    GetLog()->Debug(QStringLiteral("SetDUIDTreeSelection: %1 DUIDs to be selected").arg(DUIDs.size()));
    FTree->setUpdatesEnabled(false);
    QList<TTreeNode*> checked;
    FTreeManager->CheckLeaves(DUIDs, &checked, false);
    GetLog()->Debug(QStringLiteral("EnforceParentalConsisitency"));
    // The leaves are checked first, and their parents are then brought into line in one pass over
    // the nodes that were checked.
    FTreeManager->EnforceParentalConsisitency(checked);
    GetLog()->Debug(QStringLiteral("EnforceParentalConsisitency done"));
    if (!checked.isEmpty()) {
        // Limits how many branches are opened, since there can be more checked nodes than names.
        // With 3 names and 50 nodes the first 20 are opened; with 30 names and 50 nodes, the first
        // 30.
        const int shown = std::min(static_cast<int>(checked.size()), std::max(static_cast<int>(DUIDs.size()), 20));
        for (int i = 0; i < shown; ++i)
            for (TTreeNode* parent = checked[i]->parent(); parent; parent = parent->parent())
                parent->setExpanded(true);
        FTree->scrollToItem(checked.first());
    }
    FTree->setUpdatesEnabled(true);
    GetLog()->Debug(QStringLiteral("SetDUIDTreeSelection: %1 DUIDs are selected").arg(checked.size()));
}

// Replaces the selection. Clearing comes first because SetTreeSelection only adds, and UpdateGrid
// comes last because it reads the result from the tree. Names that match no leaf simply produce no
// row.
void TDUIDForm::SelectDUIDs(const QStringList& DUIDs)
{
    FTree->setUpdatesEnabled(false);
    ClearAllSelections();
    TTreeViewHelper::Collapse(*FTree, 1, true);
    SetTreeSelection(DUIDs);
    FTree->setUpdatesEnabled(true);
    UpdateGrid();
    SetOptionPanels(true);
}

// Selects the whole station around the unit, so the grid lists its sister units too. An unknown
// DUID leaves everything unchecked and the grid empty, because the old checks are removed before
// the lookup.
void TDUIDForm::ShowDUID(const QString& DUID)
{
    FTree->setUpdatesEnabled(false);
    FTreeManager->CheckAll(false);
    TTreeNode* leaf = nullptr;
    if (FTreeManager->GetLeave(DUID, leaf) && leaf) {
        TTreeViewHelper::Collapse(*FTree, 1, true);
        FSearchedNode = nullptr;
        if (TTreeNode* station = leaf->parent()) {
            FTreeManager->CheckNode(station, true, true);
            FTreeManager->CheckChildren(station, true, false);
        }
        // The tree was just collapsed, so each ancestor is opened again before scrolling to the
        // leaf.
        for (TTreeNode* parent = leaf->parent(); parent; parent = parent->parent())
            parent->setExpanded(true);
        FTree->scrollToItem(leaf);
    }
    FTree->setUpdatesEnabled(true);
    UpdateGrid();
    SetOptionPanels(true);
}

// An unknown or empty group name is treated as an empty group, so it clears the selection.
void TDUIDForm::LoadUnitGroup(const QString& Name)
{
    FTree->setUpdatesEnabled(false);
    TTreeViewHelper::Collapse(*FTree, 0, true);
    if (FTree->topLevelItemCount() > 0)
        FTree->topLevelItem(0)->setExpanded(true);
    const TUnitList list = UnitGroups().HasGroup(Name) ? UnitGroups().GetGroup(Name) : TUnitList();
    SelectDUIDs(list ? *list : QStringList());
    FTree->setUpdatesEnabled(true);
    // Has to follow SelectDUIDs, whose ClearAllSelections sets the flag to true. A group just
    // loaded equals its saved state, so Save is disabled until something is checked or unchecked.
    FUnitGroupModified = false;
    UpdateActions();
}

// UpdateGrid runs even when nothing was saved, so that the count label shows the total.
void TDUIDForm::RestoreSelection()
{
    TTreeViewHelper::Collapse(*FTree, 1, true);
    const QStringList saved = TSimpleCSV::CSVToList(Settings->GetAsString(QStringLiteral("DUIDSelection")));
    if (!saved.isEmpty())
        SetTreeSelection(saved);
    UpdateGrid();
}

// Empties tree, list, grid and label directly instead of going through UpdateGrid. It counts as a
// change to the current unit group; LoadUnitGroup, which comes through here, takes that back
// afterwards.
void TDUIDForm::ClearAllSelections()
{
    FTreeManager->CheckAll(false);
    FSelectedNodeList.clear();
    FGrid->setRowCount(0);
    FCount->setText(QStringLiteral("%1 of %2 DUIDs selected").arg(0).arg(FUnitCount));
    FUnitGroupModified = true;
    UpdateActions();
}

// Rebuilds the grid from the checked leaves. Checked names that the market data does not know get
// no row, yet they remain in FSelectedNodeList and in the count, so the label can show more than
// the grid has rows.
void TDUIDForm::UpdateGrid()
{
    const TScopedWaitCursor wait;
    FGrid->setUpdatesEnabled(false);
    // With sorting on, the table would move a row as soon as its sort cell is set, and the
    // remaining cells of that unit would land in other rows.
    FGrid->setSortingEnabled(false);
    FGrid->setRowCount(0);
    FSelectedNodeList = FTreeManager->CheckedLeaveTexts();
    // AESTNow cut down to midnight, so that decommission dates are compared by day.
    const TDateTime today = std::trunc(ZuDateUtils::AESTNow());
    const IMarketDataPtr marketData = Session::GetMarketData();
    const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    for (const QString& DUID : FSelectedNodeList) {
        const TMarketUnitPtr unit = marketData->GetUnit(DUID);
        if (!unit)
            continue;
        // Generators, loads and bidirectional units take the same region text that the tree groups
        // by; others, such as interconnectors, use the unit's own region name.
        const bool regionByID = unit->IsGenerator() || unit->IsLoad() || unit->IsBDU();
        const QString region = regionByID ? UnitTreeGroupingValue(TUnitTreeGrouping::Region, *unit)
                                          : unit->RegionName();
        // Follows the order of ColumnHeaders. Values that stand for nothing are left blank: a
        // secondary loss factor of 0, a commission date of 0 and a decommission date at MaxDate.
        const QStringList cells = {
            unit->DUID(),
            ZuNemMarket::UnitTypeShortName(unit->DispatchableUnitType()),
            ZuNemMarket::UnitSubtypeName(unit->DispatchableUnitSubtype()),
            unit->Station(),
            unit->Participant(),
            region,
            QString::number(unit->Capacity()),
            FormatFloat(u"0.00000", unit->PrimaryLossFactor()),
            unit->SecondaryLossFactor() == 0 ? QString() : FormatFloat(u"0.00000", unit->SecondaryLossFactor()),
            unit->FuelType(),
            FloatText(unit->EmissionFactor()),
            ZuNemMarket::ScheduleTypeName(unit->ScheduleType()),
            unit->ConnectionPtId(),
            FloatText(unit->ThermalEfficiency()),
            FloatText(unit->Auxiliaries()),
            FloatText(unit->EmissionSentOut()),
            unit->CommissionDate() > 0 ? ZuDateUtils::DateToStrOrBlank(unit->CommissionDate()) : QString(),
            unit->DecommissionDate() < ZuDateUtils::MaxDate() ? ZuDateUtils::DateToStrOrBlank(unit->DecommissionDate())
                                                              : QString(),
        };
        // A date of 0 does not count as decommissioned, and neither does today's: only units whose
        // last date lies before today are greyed.
        const bool decommissioned = unit->DecommissionDate() > 0 && unit->DecommissionDate() < today;
        const int row = FGrid->rowCount();
        FGrid->insertRow(row);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new TGridItem(cells[c]);
            const bool right = std::find(std::begin(cRightAligned), std::end(cRightAligned), c) != std::end(cRightAligned);
            item->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            if (decommissioned)
                item->setForeground(disabled);
            FGrid->setItem(row, c, item);
        }
    }
    FGrid->resizeColumnsToContents();
    for (int c = 0; c < FGrid->columnCount(); ++c)
        FGrid->setColumnWidth(c, FGrid->columnWidth(c) + 4);
    // Station and Participant, columns 3 and 4, get a fixed ratio to the DUID column instead of
    // the width of their texts: a DUID column of 84 pixels gives 210 for each. This must come
    // after the automatic sizing, which it overrides.
    const int station = static_cast<int>(std::lround(2.5 * FGrid->columnWidth(cDUID)));
    FGrid->setColumnWidth(3, station);
    FGrid->setColumnWidth(4, station);
    FCount->setText(QStringLiteral("%1 of %2 DUIDs selected").arg(FSelectedNodeList.size()).arg(FUnitCount));
    FGrid->setSortingEnabled(true);
    // Sorts by the column and direction the header already shows, so refilling the grid keeps the
    // user's order.
    FGrid->sortItems(FGrid->horizontalHeader()->sortIndicatorSection(), FGrid->horizontalHeader()->sortIndicatorOrder());
    FGrid->setUpdatesEnabled(true);
    UpdateActions();
}

// The argument tells which box the user changed, and that decides which one gives way when both
// show the same grouping.
void TDUIDForm::GroupingChanged(bool second)
{
    const int count = static_cast<int>(UnitTreeGroupingNames().size());
    // If the second box caused the clash it goes back to its previous value; this uses the enum
    // value as an index, so the names must be listed in enum order. If the first box caused it,
    // the second moves on: with 0 and 1, choosing 1 first gives 1 and 2.
    if (FGroupBy1->currentIndex() == FGroupBy2->currentIndex()) {
        if (second)
            FGroupBy2->setCurrentIndex(static_cast<int>(FUnitGrouping2));
        else
            FGroupBy2->setCurrentIndex((FGroupBy1->currentIndex() + 1) % count);
    }
    const TUnitTreeGrouping first = UnitTreeGroupingFromName(FGroupBy1->currentText());
    const TUnitTreeGrouping next = UnitTreeGroupingFromName(FGroupBy2->currentText());
    // Choosing the same entry again, or a choice just undone above, ends here and spares the
    // rebuild.
    if (first == FUnitGrouping1 && next == FUnitGrouping2)
        return;
    FUnitGrouping1 = first;
    FUnitGrouping2 = next;
    Settings->SetAsString(QStringLiteral("DUIDGroupByFirst"), FGroupBy1->currentText());
    Settings->SetAsString(QStringLiteral("DUIDGroupBySecond"), FGroupBy2->currentText());
    // Kept as text because the checks vanish with the old nodes; the DUIDs can be found again in
    // the regrouped tree.
    const QStringList selected = FSelectedNodeList;
    BuildTree();
    SetTreeSelection(selected);
    UpdateGrid();
    SetModified(true);
}

void TDUIDForm::SearchChanged(const QString& text)
{
    const QString search = text.trimmed().toUpper();
    // A search starts at three characters, trimmed and in capitals. Shorter text leaves the last
    // found node highlighted.
    if (search.size() <= 2)
        return;
    // Only leaves and nodes at level 3 are compared, and the text may occur anywhere in the
    // caption. Without a match the pointer becomes null, and the repaint below removes the old
    // highlight.
    FSearchedNode = FTreeManager->FindNode([this, &search](TTreeNode* node) {
        return (FTreeManager->IsLeaf(node) || TTreeNodeHelper::Level(node) == 3) &&
               node->text(0).toUpper().contains(search);
    });
    if (FSearchedNode)
        TTreeViewHelper::ShowNode(*FTree, FSearchedNode, 1);
    FTree->viewport()->update();
    // Showing the node can take the focus to the tree, so it is returned for the user to go on
    // typing.
    FSearch->setFocus();
}

// Reads the DUID from the cell at the remembered position, so it follows the sorting. A row
// outside the present grid, for example after it was cleared, gives an empty string, which the
// callers take as nothing chosen.
QString TDUIDForm::ClickedDUID() const
{
    if (FRightClickRow < 1 || FRightClickRow > FGrid->rowCount())
        return {};
    const QTableWidgetItem* item = FGrid->item(FRightClickRow - 1, cDUID);
    return item ? item->text() : QString();
}

TMarketUnitPtr TDUIDForm::ClickedUnit() const
{
    const QString DUID = ClickedDUID();
    return DUID.isEmpty() ? TMarketUnitPtr() : Session::GetMarketData()->GetUnit(DUID);
}

// In the grid's present order, and limited to units that have a row. NewGroup and SaveGroup store
// this list, not FSelectedNodeList.
QStringList TDUIDForm::GridDUIDs() const
{
    QStringList DUIDs;
    for (int r = 0; r < FGrid->rowCount(); ++r)
        if (const QTableWidgetItem* item = FGrid->item(r, cDUID))
            DUIDs.append(item->text());
    return DUIDs;
}

// Has to run after every change of the clicked row, the selection, the group name or
// FUnitGroupModified. OpenTimeMachine and OpenMTPASA read the enabled state set here as their own
// check of the unit type.
void TDUIDForm::UpdateActions()
{
    const TMarketUnitPtr unit = ClickedUnit();
    const TDispatchableUnitType type = unit ? unit->DispatchableUnitType() : TDispatchableUnitType::Unknown;
    const bool dispatchable = unit && (unit->IsGenerator() || unit->IsLoad() || unit->IsBDU());
    // The network map takes generators, loads and bidirectional units; the time machine takes
    // interconnectors as well; MTPASA leaves out loads.
    FNetworkMap->setEnabled(dispatchable);
    FTimeMachine->setEnabled(dispatchable || type == TDispatchableUnitType::Interconnector);
    FMTPASA->setEnabled(unit && (unit->IsGenerator() || unit->IsBDU()));
    FOptionPanels->setChecked(OptionPanelsShown());
    const bool hasGroup = Settings && UnitGroups().HasGroup(FUnitGroup->currentText());
    FNewGroup->setEnabled(!FSelectedNodeList.isEmpty());
    FDeleteGroup->setEnabled(hasGroup);
    FRenameGroup->setEnabled(hasGroup);
    FSaveGroup->setEnabled(hasGroup && FUnitGroupModified);
}

QString TDUIDForm::TableText() const { return GridToText(*FGrid, QStringLiteral("\t"), QStringLiteral("\r\n"), false); }

// An empty result covers every refusal: cancelled, a comma in the name, a name already taken, or
// nothing typed. The callers then stop without a further message.
QString TDUIDForm::AskGroupName(const QString& Title, const QString& Default)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(Title);
    dialog.setLabelText(QStringLiteral("Group Name:"));
    dialog.setTextValue(Default);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QString name = dialog.textValue();
    if (name.contains(u',')) {
        ZuDialogs::ShowMessage(
            QStringLiteral("The name inputted contains invalid character(\",\"), please input a different one"), this);
        return {};
    }
    // When renaming, the old name is the default text and still exists, so accepting it unchanged
    // ends here too.
    if (UnitGroups().HasGroup(name)) {
        ZuDialogs::ShowMessage(
            QStringLiteral("Unit Group \"%1\" already exists, please input a different one").arg(name), this);
        return {};
    }
    return name;
}

void TDUIDForm::NewGroup()
{
    if (FSelectedNodeList.isEmpty())
        return;
    const QString name =
        AskGroupName(QStringLiteral("Save Current Selection As A New Unit Group - Please Name It"),
                     QStringLiteral("New Unit Group"));
    if (name.isEmpty())
        return;
    // If adding or saving throws, the message is shown and the box and the modified flag stay as
    // they were.
    try {
        UnitGroups().AddGroup(name, std::make_shared<QStringList>(GridDUIDs()));
        UnitGroups().Save();
    } catch (const Exception& e) {
        ZuDialogs::ShowMessage(e.Message(), this);
        return;
    }
    // Looks the name up in the box's own entries, so they must include the new group by now;
    // findText returns -1 for a missing one, which leaves the box without a choice.
    FUnitGroup->setCurrentIndex(FUnitGroup->findText(name));
    FUnitGroupModified = false;
    UpdateActions();
}

void TDUIDForm::SaveGroup()
{
    const QString name = FUnitGroup->currentText();
    // Repeats the test behind the Save button, because the box's context menu calls this method
    // directly and its entries are not disabled.
    if (!UnitGroups().HasGroup(name) || !FUnitGroupModified)
        return;
    UnitGroups().UpdateGroup(name, GridDUIDs());
    UnitGroups().Save();
    FUnitGroupModified = false;
    UpdateActions();
}

void TDUIDForm::DeleteGroup()
{
    const QString name = FUnitGroup->currentText();
    if (!UnitGroups().HasGroup(name))
        return;
    QMessageBox box(QMessageBox::Question, ZuDialogs::ApplicationTitle(),
                    QStringLiteral("Do you want to delete Unit Goup \"%1\"?").arg(name),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Only an explicit Yes deletes; No or closing the box keeps the group.
    if (ZuDialogs::RunMessageBox(box) != box.button(QMessageBox::Yes))
        return;
    UnitGroups().RemoveGroup(name);
    UnitGroups().Save();
    UpdateActions();
}

void TDUIDForm::RenameGroup()
{
    const QString old = FUnitGroup->currentText();
    if (!UnitGroups().HasGroup(old))
        return;
    const QString name = AskGroupName(QStringLiteral("Rename the selected Unit Group"), old);
    if (name.isEmpty())
        return;
    // A failure is only reported; the buttons are brought up to date either way.
    try {
        UnitGroups().RenameGroup(old, name);
        UnitGroups().Save();
    } catch (const Exception& e) {
        ZuDialogs::ShowMessage(e.Message(), this);
    }
    UpdateActions();
}

void TDUIDForm::OpenNetworkMap()
{
    const TMarketUnitPtr unit = ClickedUnit();
    if (!unit || !(unit->IsGenerator() || unit->IsLoad() || unit->IsBDU()) || !PriceBar)
        return;
    TTreeNode* leaf = nullptr;
    // The leaf is needed for its caption, which is passed to the network window as search text in
    // place of the DUID.
    if (!FTreeManager->GetLeave(unit->DUID(), leaf) || !leaf)
        return;
    TRegion region{};
    // Asking for the region can throw. The unit then has no network to open, so this is logged as
    // a warning and the command ends quietly.
    try {
        region = unit->Region();
    } catch (const Exception& e) {
        GetLog()->Warn(QStringLiteral("No network for ") + unit->DUID() + QStringLiteral(": ") + e.Message());
        return;
    }
    TFeatureForm* network = PriceBar->OpenNetwork(QuorvaneConstants::LiveNetworkOfRegion(region), false, 0);
    // The cast gives null when no window was opened or when it is of another kind, and the search
    // is then skipped.
    if (auto* live = dynamic_cast<ILiveNetworkWindow*>(network))
        live->SetSearchText(leaf->text(0));
}

void TDUIDForm::OpenTimeMachine()
{
    const QString DUID = ClickedDUID();
    if (DUID.isEmpty() || !FTimeMachine->isEnabled() || !PriceBar)
        return;
    PriceBar->NewTimeMachine(DUID, std::trunc(ZuDateUtils::AESTNow()), true,
                             QStringLiteral("New Market Time Machine"));
}

void TDUIDForm::OpenMTPASA()
{
    const QString DUID = ClickedDUID();
    if (DUID.isEmpty() || !FMTPASA->isEnabled() || !PriceBar)
        return;
    PriceBar->CreateMTPASADUIDAvailabilityForm(QStringLiteral("New MTPASA DUID Availability"), DUID);
}

// The clicked row is set first because the methods called from here find their unit through
// FRightClickRow. The two loss factor columns open the history; a double click elsewhere opens the
// time machine for that DUID.
void TDUIDForm::CellDoubleClicked(int row, int column)
{
    FRightClickRow = row + 1;
    FGrid->selectRow(row);
    UpdateActions();
    if (column == cLossFactor || column == cSecondaryLF)
        ShowLossFactors(row + 1);
    else if (!ClickedDUID().isEmpty() && PriceBar)
        PriceBar->NewTimeMachine(ClickedDUID(), std::trunc(ZuDateUtils::AESTNow()), true,
                                 QStringLiteral("New Market Time Machine"));
}

// Takes the row counted from 1, as FRightClickRow does, so the grid's row 0 arrives here as 1.
void TDUIDForm::ShowLossFactors(int row)
{
    FRightClickRow = row;
    const TMarketUnitPtr unit = ClickedUnit();
    if (!unit)
        return;
    QWidget* list = NewLossFactorList(unit->DUID());
    list->setWindowModality(Qt::ApplicationModal);
    // Frees the window when the user closes it; otherwise each one opened would remain as a child
    // of this form until the form itself goes.
    list->setAttribute(Qt::WA_DeleteOnClose);
    list->show();
}

// Builds the window without showing it; the caller decides on modality and lifetime. An unknown
// DUID gives a list with headings and no rows.
QWidget* TDUIDForm::NewLossFactorList(const QString& DUID)
{
    const TMarketUnitPtr unit = Session::GetMarketData()->GetUnit(DUID);
    QWidget* form = TGUI::NewForm(QStringLiteral("Historical Loss Factors of ") + DUID, this);
    form->setObjectName(QStringLiteral("LossFactorList"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QTreeWidget(form);
    view->setObjectName(QStringLiteral("lvObjects"));
    view->setRootIsDecorated(false);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(view);
    // A first column without caption or width, then the members; numbers right-aligned,
    // dates centred.
    const QStringList members = {"StartDate", "PrimaryTLF", "SecondaryTLF", "DLF", "PrimaryTotalLossFactor",
                                 "SecondaryTotalLossFactor"};
    view->setHeaderLabels(QStringList{QString()} + members);
    view->header()->setStretchLastSection(false);
    QList<QStringList> rows;
    if (unit)
        for (const TLossFactor& f : unit->LossFactors())
            rows.append({QString(), ZuDateUtils::DateToStrOrBlank(f.StartDate), FloatToStr(f.PrimaryTLF),
                         FloatToStr(f.SecondaryTLF), FloatToStr(f.DLF), FloatToStr(f.PrimaryTotalLossFactor()),
                         FloatToStr(f.SecondaryTotalLossFactor())});
    const QFontMetrics metrics(font());
    int totalWidth = 0;
    // Runs to members.size() inclusive, because the blank column 0 comes before the six members;
    // column c therefore takes its caption from members[c - 1].
    for (int c = 0; c <= members.size(); ++c) {
        const Qt::Alignment alignment = c == 1 ? Qt::AlignHCenter : Qt::AlignRight;
        view->headerItem()->setTextAlignment(c, alignment | Qt::AlignVCenter);
        int width = 0;
        if (c > 0) {
            // The widest of caption and cells, plus 10: a widest text of 60 pixels gives a column
            // of 70 and adds 72 to the total from which the window's width is derived.
            width = metrics.horizontalAdvance(members[c - 1]);
            for (const QStringList& cells : rows)
                width = std::max(width, metrics.horizontalAdvance(cells[c]));
            width += 10;
        }
        view->setColumnWidth(c, width);
        totalWidth += width + 2;
    }
    for (const QStringList& cells : rows) {
        auto* item = new QTreeWidgetItem(view, cells);
        item->setTextAlignment(1, Qt::AlignHCenter | Qt::AlignVCenter);
        for (int c = 2; c < cells.size(); ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    const int lineHeight = metrics.height() + 2;
    // Without objects the list is the smallest window, whatever its captions need.
    const int width =
        rows.isEmpty() ? 240 : std::clamp(totalWidth + 3 * metrics.horizontalAdvance(u'M'), 240, 800);
    // Two extra lines leave space for the header. With a line height of 18, ten rows give 216
    // pixels, while an empty list would give 36 and is raised to 160.
    const int height = std::clamp((static_cast<int>(rows.size()) + 2) * lineHeight, 160, 600);
    form->resize(width, height);
    return form;
}

// Ctrl+C and F11 copy the whole table, not just the selected rows. Only the Ctrl flag is tested,
// so further modifiers do not prevent it; other keys go to the base class.
void TDUIDForm::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_C && event->modifiers().testFlag(Qt::ControlModifier)) ||
        event->key() == Qt::Key_F11) {
        ZuVcl::Clipboard::CopyText(TableText(), false);
        event->accept();
        return;
    }
    TFeatureForm::keyPressEvent(event);
}

} // namespace qv
