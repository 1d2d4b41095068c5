#pragma once
// A report list of records that sorts by the clicked column through one overridable
// comparison, marks the sort column with an arrow, stretches one column to the free
// width, and copies a row or the whole list. Alarms, market notices, constraints and
// outages are shown in frames built on it.
//
// The rows live in a TListItems model in the order they were added; the list shows
// them through a sort proxy whose order is CompareItems, so a derived frame fills the
// model and never orders rows itself.

#include "BaseFrame.h"
#include "ListViewSorting.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QStringList>

#include <any>
#include <functional>

QT_BEGIN_NAMESPACE
class QAction;
class QMenu;
class QTreeView;
QT_END_NAMESPACE

namespace qv {

struct TListColumn
{
    QString Caption;
    int Width = 50;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// One row: the caption (column 0) and the sub-items, and what the row stands for.
struct TListItem
{
    QStringList Cells;
    std::any Data;

    QString Caption() const { return Cells.value(0); }
    // Sub-item i is column i + 1; empty where the row has none.
    QString SubItem(int i) const { return Cells.value(i + 1); }
};

// The colours a frame gives a row as it is drawn; an invalid colour keeps the list's own.
struct TListItemColours
{
    QColor Text;
    QColor Background;
};

class TListItems : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TListItems(QObject* parent = nullptr);

    void SetColumns(QList<TListColumn> columns);
    const QList<TListColumn>& Columns() const { return FColumns; }
    // The caption the header shows (a column outside the list is ignored).
    void SetColumnCaption(int column, const QString& caption);

    int Count() const { return static_cast<int>(FItems.size()); }
    const TListItem& Item(int row) const { return FItems.at(row); }
    // The row the item went in at: rows keep the order they were added in.
    int Add(TListItem item);
    void Remove(int row);
    void Clear();
    // Rows added and removed between these reach the views as one change. Nested
    // pairs count; the outermost EndUpdate tells the views.
    void BeginUpdate();
    void EndUpdate();

    using TCustomDraw = std::function<void(const TListItem& item, TListItemColours& colours)>;
    void SetCustomDraw(TCustomDraw customDraw) { FCustomDraw = std::move(customDraw); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<TListColumn> FColumns;
    QList<TListItem> FItems;
    TCustomDraw FCustomDraw;
    int FUpdateCount = 0;
};

class TFraSortableList : public TBaseFrame
{
    Q_OBJECT
public:
    explicit TFraSortableList(QWidget* owner = nullptr, IRefreshNotifierPtr hub = nullptr);
    ~TFraSortableList() override;

    // The row order. The base compares the captions ignoring the case of A to Z and
    // ignores the sort column and direction; derived frames compare by SortColumn and
    // honour SortDescending.
    virtual int CompareItems(const TListItem& Item1, const TListItem& Item2) const;
    // Derived frames fill the items first and call this last: it selects the first row
    // (when asked to), stretches the auto-size column and tells OnUpdate.
    virtual void RefreshList();

    int ItemCount() const;
    // A click on a column's header: the same column flips the direction; another one
    // sorts ascending, except the default column of a frame that started descending.
    void ListColumnClick(int column);
    // Orders the rows again by CompareItems.
    void SortItems();

    void SetColumns(const QList<TListColumn>& columns);
    TListItems& Items() { return *FItems; }
    const TListItems& Items() const { return *FItems; }
    // The item of the list's current row, or none.
    const TListItem* SelectedItem() const;
    // The item shown in a row of the list (its sorted order).
    const TListItem& ShownItem(int row) const;
    // Makes the row of the items (the order they were added in) the list's current one.
    void FocusItem(int row);

    int SortColumn() const { return FSortColumn; }
    void SetSortColumn(int column) { FSortColumn = column; }
    bool SortDescending() const { return FSortDescending; }
    void SetSortDescending(bool descending) { FSortDescending = descending; }
    int AutoSizeColumn() const { return FAutoSizeColumn; }
    void SetAutoSizeColumn(int column) { FAutoSizeColumn = column; }
    bool SelectFirstAfterRefresh() const { return FSelectFirstAfterRefresh; }
    void SetSelectFirstAfterRefresh(bool value) { FSelectFirstAfterRefresh = value; }
    // Called after each refresh.
    std::function<void()> OnUpdate;

    QTreeView* List;
    // The list's popup menu.
    QMenu* Popup;
    QAction* MnuCopyRow;
    QAction* MnuCopyList;

protected:
    void Setup() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void CaptureColumnCaptions();
    void UpdateColumnCaptions();
    void ListUpdated();

private:
    void StretchAutoSizeColumn();

    TListItems* FItems;
    TListSortProxy* FProxy;
    int FSortColumn = 0;
    bool FSortDescending = false;
    int FDefaultSortColumn = 0;
    bool FDefaultSortDescending = false;
    QStringList FColumnCaptions;
    int FAutoSizeColumn = -1;
    bool FSelectFirstAfterRefresh = true;
};

} // namespace qv
