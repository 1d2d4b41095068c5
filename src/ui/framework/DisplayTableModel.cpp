/*
 * Answers a view's requests for text, alignment and colour by calling the functions handed to the
 * model, which itself holds just the headings and a row count. Reset swaps headings, rows and cell
 * function as one step, and cell text passes through Cell, whose bounds check keeps the callback
 * to existing rows and columns.
 */
#include "DisplayTableModel.h"

namespace qv {

void TDisplayTableModel::Reset(const QStringList& Headings, int Rows, TCell Cell)
{
    beginResetModel();
    FHeadings = Headings;
    FRows = Rows;
    FCell = std::move(Cell);
    endResetModel();
}

void TDisplayTableModel::SetHeading(int Column, const QString& Text)
{
    if (Column < 0 || Column >= FHeadings.size())
        return;
    FHeadings[Column] = Text;
    emit headerDataChanged(Qt::Horizontal, Column, Column);
}

QString TDisplayTableModel::Cell(int Row, int Column) const
{
    if (!FCell || Row < 0 || Row >= FRows || Column < 0 || Column >= FHeadings.size())
        return {};
    return FCell(Row, Column);
}

QVariant TDisplayTableModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole)
        return Cell(index.row(), index.column());
    // Column 0 keeps the view's own alignment.
    if (role == Qt::TextAlignmentRole && index.column() > 0)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ForegroundRole && FRowColour) {
        const QColor colour = FRowColour(index.row());
        // An invalid colour falls through to the empty QVariant.
        if (colour.isValid())
            return colour;
    }
    return {};
}

QVariant TDisplayTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FHeadings.size())
        return FHeadings[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace qv
