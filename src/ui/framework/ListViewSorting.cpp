#include "ListViewSorting.h"

#include "Format.h"

#include <QCollator>
#include <QTreeView>

#include <cmath>

namespace qv {

// --- TListSortProxy ---

TListSortProxy::TListSortProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void TListSortProxy::SetCompare(TRowCompare compare) { FCompare = std::move(compare); }

void TListSortProxy::Resort()
{
    // A fresh mapping starts from the source order, so equal rows keep the order they
    // were added in rather than that of the previous sort.
    if (sortColumn() < 0)
        sort(0, Qt::AscendingOrder);
    else
        invalidate();
}

bool TListSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!FCompare)
        return left.row() < right.row();
    return FCompare(left.row(), right.row()) < 0;
}

// --- ListViewSorting ---

namespace ListViewSorting {

namespace {
bool GSortIsAscending = true;
}

bool SortIsAscending() { return GSortIsAscending; }
void SetSortIsAscending(bool ascending) { GSortIsAscending = ascending; }

} // namespace ListViewSorting

namespace {

int SortSign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A row's cell: the caption for column 0, else the sub-item; empty where the row has none.
QString CellText(const QAbstractItemModel& model, int row, int column)
{
    if (column < 0 || column >= model.columnCount())
        return {};
    return model.index(row, column).data(Qt::DisplayRole).toString();
}

using TReader = bool (*)(QStringView, double&, const TFormatSettings&);

bool ReadNumber(QStringView text, double& value, const TFormatSettings& settings)
{
    return TryStrToFloat(text, value, settings) && !std::isnan(value);
}

bool ReadDateTime(QStringView text, double& value, const TFormatSettings& settings)
{
    return TryStrToDateTime(text, value, settings);
}

// Rows whose cells read order by value in the sort's direction; a cell that does not
// read goes after every one that does, in either direction, and such cells compare
// equal among themselves so they keep their order. (Counting an unreadable cell as
// equal to every row would be no ordering at all.)
TListSortProxy::TRowCompare ValueCompare(const QAbstractItemModel* model, int column, bool ascending, TReader read)
{
    return [model, column, ascending, read, settings = TFormatSettings::User()](int row1, int row2) {
        double a = 0;
        double b = 0;
        const bool readA = read(CellText(*model, row1, column), a, settings);
        const bool readB = read(CellText(*model, row2, column), b, settings);
        if (readA && readB)
            return ascending ? SortSign(a, b) : -SortSign(a, b);
        if (readA != readB)
            return readA ? -1 : 1;
        return 0;
    };
}

TListSortProxy::TRowCompare TextCompare(const QAbstractItemModel* model, int column, bool ascending)
{
    auto collator = std::make_shared<QCollator>();
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    return [model, column, ascending, collator](int row1, int row2) {
        const int c = collator->compare(CellText(*model, row1, column), CellText(*model, row2, column));
        const int sign = c < 0 ? -1 : (c > 0 ? 1 : 0);
        return ascending ? sign : -sign;
    };
}

} // namespace

// --- TListViewSorter ---

TListViewSorter::TListViewSorter(QTreeView& listView)
{
    FProxy = qobject_cast<TListSortProxy*>(listView.model());
    if (!FProxy) {
        FProxy = new TListSortProxy(&listView);
        FProxy->setSourceModel(listView.model());
        listView.setModel(FProxy);
    }
}

void TListViewSorter::Sort(int byColumn, const TSortProc& sortProc)
{
    if (FProxy->rowCount() <= 1)
        return;
    if (byColumn == FLastColumn)
        FAscending = !FAscending;
    else
        FLastColumn = byColumn;
    DoSort(byColumn, FAscending, sortProc);
}

void TListViewSorter::SortAscending(int byColumn, const TSortProc& sortProc)
{
    FLastColumn = byColumn;
    DoSort(byColumn, true, sortProc);
}

void TListViewSorter::SortDescending(int byColumn, const TSortProc& sortProc)
{
    FLastColumn = byColumn;
    DoSort(byColumn, false, sortProc);
}

void TListViewSorter::DoSort(int column, bool ascending, const TSortProc& sortProc)
{
    const QAbstractItemModel* model = FProxy->sourceModel();
    if (!model)
        return;
    ListViewSorting::SetSortIsAscending(ascending);
    TListSortProxy::TRowCompare compare;
    if (sortProc) {
        compare = [model, column, ascending, sortProc](int row1, int row2) {
            // The proxy may compare again later (rows added); the routine reads the
            // direction of this sort each time.
            ListViewSorting::SetSortIsAscending(ascending);
            return sortProc(model->index(row1, 0), model->index(row2, 0), column);
        };
    } else {
        const TFormatSettings settings = TFormatSettings::User();
        const QString sample = FProxy->rowCount() > 0 && column >= 0 && column < FProxy->columnCount()
                                   ? FProxy->index(0, column).data(Qt::DisplayRole).toString()
                                   : QString();
        double value = 0;
        if (ReadNumber(sample, value, settings))
            compare = ValueCompare(model, column, ascending, &ReadNumber);
        else if (ReadDateTime(sample, value, settings))
            compare = ValueCompare(model, column, ascending, &ReadDateTime);
        else
            compare = TextCompare(model, column, ascending);
    }
    FProxy->SetCompare(std::move(compare));
    FProxy->Resort();
}

} // namespace qv
