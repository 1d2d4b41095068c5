#pragma once
// Sorting report lists by a column. A report list is a tree view whose top-level rows
// are the items (column 0 the caption, the further columns the sub-items); it sorts
// through a proxy whose order is one three-way comparison of two rows.
//
// The proxy always sorts ascending by its comparison: a descending sort negates the
// comparison instead, so rows that compare equal keep the order they were added in,
// whichever the direction.

#include <QSortFilterProxyModel>

#include <functional>

QT_BEGIN_NAMESPACE
class QTreeView;
QT_END_NAMESPACE

namespace qv {

class TListSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    // Negative, 0 or positive for two rows of the source model.
    using TRowCompare = std::function<int(int sourceRow1, int sourceRow2)>;

    explicit TListSortProxy(QObject* parent = nullptr);

    void SetCompare(TRowCompare compare);
    // Orders every row again by the comparison, from the order the rows were added in.
    void Resort();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    TRowCompare FCompare;
};

namespace ListViewSorting {

// The direction of the sort in progress: the built-in comparisons read it, and so do
// the windows' own comparisons passed as a sort routine. Sorting happens on the UI
// thread only, so one value serves every sorter.
bool SortIsAscending();
void SetSortIsAscending(bool ascending);

} // namespace ListViewSorting

// Sorts any report list by a column, choosing a numeric, date-time or text comparison
// from the first row's cell in that column. Made once per list; the list's model moves
// behind the sorter's proxy (a list that already sorts through a TListSortProxy keeps it).
class TListViewSorter
{
public:
    // A window's own comparison of two rows (indexes of the list's model, column 0) by
    // a column; it reads the direction from ListViewSorting::SortIsAscending.
    using TSortProc = std::function<int(const QModelIndex& item1, const QModelIndex& item2, int column)>;

    explicit TListViewSorter(QTreeView& listView);

    // The same column again flips the direction; a new column keeps it. A new sorter
    // therefore sorts column 0 ascending first and any other column descending.
    void Sort(int byColumn, const TSortProc& sortProc = {});
    // Sort by the column in that direction; the column becomes the last one, the
    // direction Sort flips stays as it was.
    void SortAscending(int byColumn, const TSortProc& sortProc = {});
    void SortDescending(int byColumn, const TSortProc& sortProc = {});

    int LastColumn() const { return FLastColumn; }
    bool Ascending() const { return FAscending; }

private:
    void DoSort(int column, bool ascending, const TSortProc& sortProc);

    TListSortProxy* FProxy;
    int FLastColumn = 0;
    bool FAscending = false;
};

} // namespace qv
