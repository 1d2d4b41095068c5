#pragma once
// The table views of the chart windows: a model that asks its window for each cell
// when the view paints it, so a year of five-minute values costs only the rows on
// screen.

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <functional>

namespace qv {

class TDisplayTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using TCell = std::function<QString(int Row, int Column)>;

    explicit TDisplayTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // New headings, rows and cells in one reset.
    void Reset(const QStringList& Headings, int Rows, TCell Cell);
    void Clear() { Reset({}, 0, {}); }
    void SetHeading(int Column, const QString& Text);
    // The text colour of a row; none: the view's.
    using TRowColour = std::function<QColor(int Row)>;
    void SetRowColour(TRowColour RowColour) { FRowColour = std::move(RowColour); }
    const QStringList& Headings() const { return FHeadings; }
    QString Cell(int Row, int Column) const;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(FHeadings.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList FHeadings;
    int FRows = 0;
    TCell FCell;
    TRowColour FRowColour;
};

} // namespace qv
