/*
 * Keeps rows in a flat table model and shows them in a tree view through a sort proxy, so the
 * model's order and the shown order differ. The proxy asks the virtual CompareItems for the order;
 * a header click changes the sort state, sorts again and redraws the arrow in the captions.
 * Columns and the starting sort belong before Setup, which remembers both as the defaults. After
 * filling the model, RefreshList selects the first row if wanted, stretches one column and calls
 * OnUpdate.
 */
#include "SortableListFrame.h"

#include "ZuGUICommon.h"
#include "ZuStrUtils.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

namespace qv {

// --- TListItems ---

TListItems::TListItems(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TListItems::SetColumns(QList<TListColumn> columns)
{
    beginResetModel();
    FColumns = std::move(columns);
    endResetModel();
}

void TListItems::SetColumnCaption(int column, const QString& caption)
{
    // An unchanged caption sends no signal; UpdateColumnCaptions passes all columns each time,
    // though usually few differ.
    if (column < 0 || column >= FColumns.size() || FColumns[column].Caption == caption)
        return;
    FColumns[column].Caption = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int TListItems::Add(TListItem item)
{
    const int row = Count();
    // Within BeginUpdate and EndUpdate the model is already in a reset, which covers the new row;
    // row signals must not be sent inside it.
    if (FUpdateCount == 0)
        beginInsertRows({}, row, row);
    FItems.append(std::move(item));
    if (FUpdateCount == 0)
        endInsertRows();
    return row;
}

void TListItems::Remove(int row)
{
    if (row < 0 || row >= Count())
        return;
    if (FUpdateCount == 0)
        beginRemoveRows({}, row, row);
    FItems.removeAt(row);
    if (FUpdateCount == 0)
        endRemoveRows();
}

void TListItems::Clear()
{
    if (FUpdateCount == 0)
        beginResetModel();
    FItems.clear();
    if (FUpdateCount == 0)
        endResetModel();
}

void TListItems::BeginUpdate()
{
    // Two nested pairs take the count through 1, 2, 1, 0: the reset begins at the first call and
    // ends at the last.
    if (FUpdateCount++ == 0)
        beginResetModel();
}

void TListItems::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, so the count cannot go below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        endResetModel();
}

int TListItems::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int TListItems::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TListItems::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count() || index.column() >= FColumns.size())
        return {};
    const TListItem& item = FItems.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A row with fewer cells than there are columns gives an empty text here.
        return item.Cells.value(index.column());
    case Qt::TextAlignmentRole:
        return FColumns.at(index.column()).Alignment.toInt();
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        if (!FCustomDraw)
            return {};
        TListItemColours colours;
        // Called separately for the text and the background, so the callback runs often and has to
        // give the same colours for the same item.
        FCustomDraw(item, colours);
        const QColor& colour = role == Qt::ForegroundRole ? colours.Text : colours.Background;
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    default:
        return {};
    }
}

QVariant TListItems::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FColumns.size())
        return {};
    if (role == Qt::DisplayRole)
        return FColumns.at(section).Caption;
    if (role == Qt::TextAlignmentRole)
        return FColumns.at(section).Alignment.toInt();
    return {};
}

Qt::ItemFlags TListItems::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// --- TFraSortableList ---

TFraSortableList::TFraSortableList(QWidget* owner, IRefreshNotifierPtr hub)
    : TBaseFrame(owner, std::move(hub))
    , List(new QTreeView(this))
    , Popup(new QMenu(this))
    , FItems(new TListItems(this))
    , FProxy(new TListSortProxy(this))
{
    resize(521, 181);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(List);

    List->setObjectName(QStringLiteral("List"));
    List->setRootIsDecorated(false);
    List->setItemsExpandable(false);
    List->setUniformRowHeights(true);
    List->setAllColumnsShowFocus(true);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->header()->setSectionsClickable(true);
    List->header()->setSectionsMovable(false);
    List->header()->setStretchLastSection(false);
    List->header()->setSortIndicatorShown(false);

    FProxy->setSourceModel(FItems);
    // The numbers passed in are rows of the model, not of the list. The call is virtual, so a
    // derived frame only has to override CompareItems.
    FProxy->SetCompare([this](int row1, int row2) { return CompareItems(FItems->Item(row1), FItems->Item(row2)); });
    List->setModel(FProxy);
    // The free width is known once the list's client area has its size.
    List->viewport()->installEventFilter(this);
    connect(List->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListColumnClick(column); });

    Popup->setObjectName(QStringLiteral("Popup"));
    MnuCopyRow = Popup->addAction(QStringLiteral("Copy Row"));
    MnuCopyRow->setObjectName(QStringLiteral("MnuCopyRow"));
    MnuCopyList = Popup->addAction(QStringLiteral("Copy All"));
    MnuCopyList->setObjectName(QStringLiteral("MnuCopyList"));
    connect(MnuCopyRow, &QAction::triggered, this, [this] { ZuGUICommon::CopySelectedListItem(*List); });
    connect(MnuCopyList, &QAction::triggered, this, [this] { ZuGUICommon::CopyListItemsToClipboard(*List); });
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view reports the point in its viewport's coordinates, so the viewport, not the list,
    // must map it.
    connect(List, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Popup->popup(List->viewport()->mapToGlobal(at)); });
}

TFraSortableList::~TFraSortableList()
{
    // The derived frame is gone: nothing may compare its rows any more.
    FProxy->SetCompare({});
    // The model and the proxy are child objects that live on past this body, and clearing resets
    // the model; the comparison therefore has to be gone first.
    FItems->Clear();
}

int TFraSortableList::CompareItems(const TListItem& Item1, const TListItem& Item2) const
{
    return ZuStrUtils::CompareTextSign(Item1.Caption(), Item2.Caption());
}

void TFraSortableList::RefreshList()
{
    if (FSelectFirstAfterRefresh)
        ZuGUICommon::SelectFirstListItem(*List);
    ListUpdated();
}

int TFraSortableList::ItemCount() const { return FItems->Count(); }

void TFraSortableList::ListColumnClick(int column)
{
    if (column == FSortColumn) {
        FSortDescending = !FSortDescending;
    } else {
        FSortColumn = column;
        // With column 2 descending as the default, a click on column 0 sorts it ascending, the
        // next on column 2 sorts descending again, and one more turns it ascending.
        FSortDescending = column == FDefaultSortColumn && FDefaultSortDescending;
    }
    // Comes after the new state is stored, since derived comparisons read the sort column and
    // direction.
    SortItems();
    UpdateColumnCaptions();
}

void TFraSortableList::SortItems() { FProxy->Resort(); }

void TFraSortableList::SetColumns(const QList<TListColumn>& columns)
{
    FItems->SetColumns(columns);
    // The header has these sections only once the model has its columns. Columns set after Setup
    // also need their captions captured again, or the old ones come back with the next click.
    for (int c = 0; c < columns.size(); ++c)
        List->header()->resizeSection(c, columns[c].Width);
}

// A current row that is not selected counts as none. The pointer leads into the model's own
// storage, so do not keep it across adding, removing or clearing rows.
const TListItem* TFraSortableList::SelectedItem() const
{
    const QModelIndex current = List->currentIndex();
    if (!current.isValid() || !List->selectionModel()->isRowSelected(current.row(), current.parent()))
        return nullptr;
    const QModelIndex source = FProxy->mapToSource(current);
    return source.isValid() ? &FItems->Item(source.row()) : nullptr;
}

// The row is not checked: it must lie between 0 and the number of shown rows less one.
const TListItem& TFraSortableList::ShownItem(int row) const
{
    return FItems->Item(FProxy->mapToSource(FProxy->index(row, 0)).row());
}

// Takes the number that Add returned, which is not the position on screen once the list is sorted.
void TFraSortableList::FocusItem(int row)
{
    List->setCurrentIndex(FProxy->mapFromSource(FItems->index(row, 0)));
}

void TFraSortableList::Setup()
{
    TBaseFrame::Setup();
    FDefaultSortColumn = FSortColumn;
    FDefaultSortDescending = FSortDescending;
    // Has to run before the arrow is added, or the arrow would become part of the stored caption.
    CaptureColumnCaptions();
    UpdateColumnCaptions();
    // The rows follow CompareItems from here on, also as they come and go.
    SortItems();
}

void TFraSortableList::resizeEvent(QResizeEvent* event)
{
    TBaseFrame::resizeEvent(event);
    StretchAutoSizeColumn();
}

bool TFraSortableList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == List->viewport() && event->type() == QEvent::Resize)
        StretchAutoSizeColumn();
    return TBaseFrame::eventFilter(watched, event);
}

void TFraSortableList::CaptureColumnCaptions()
{
    FColumnCaptions.clear();
    for (const TListColumn& column : FItems->Columns())
        FColumnCaptions << column.Caption;
    // With no column chosen the last one stretches: five columns give 4. Without columns it stays
    // -1 and nothing is stretched.
    if (FAutoSizeColumn < 0)
        FAutoSizeColumn = static_cast<int>(FColumnCaptions.size()) - 1;
}

void TFraSortableList::UpdateColumnCaptions()
{
    // Each caption is built from the stored plain text, so arrows do not pile up and the former
    // sort column loses its own.
    for (int c = 0; c < FColumnCaptions.size(); ++c) {
        QString caption = FColumnCaptions[c];
        if (c == FSortColumn)
            caption += FSortDescending ? QStringLiteral("  \u02C5") : QStringLiteral("  \u02C4");
        FItems->SetColumnCaption(c, caption);
    }
}

void TFraSortableList::ListUpdated()
{
    StretchAutoSizeColumn();
    if (OnUpdate)
        OnUpdate();
}

void TFraSortableList::StretchAutoSizeColumn()
{
    // The chosen column may lie beyond the header's sections, for instance before the columns are
    // set.
    if (FAutoSizeColumn >= 0 && FAutoSizeColumn < List->header()->count())
        ZuGUICommon::StretchListColumn(*List, FAutoSizeColumn);
}

} // namespace qv
