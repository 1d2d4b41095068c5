#pragma once
// A chart window whose table is a grid: one row per point of the first series, one
// column per series (the "Current Time" marker some windows add never gets one), and
// copies of the selection or the whole table. A hidden panel below the chart is there
// for windows that need a bottom area.

#include "BaseDisplay.h"
#include "DisplayTableModel.h"

QT_BEGIN_NAMESPACE
class QSplitter;
class QTableView;
QT_END_NAMESPACE

namespace qv {

class TfrmBaseDisplayWithGrid : public TBaseDisplayForm
{
    Q_OBJECT
public:
    TfrmBaseDisplayWithGrid();
    ~TfrmBaseDisplayWithGrid() override;

    void ShowChart() override;
    void ShowTable() override;
    void ClearSeries() override;
    void Titles(const QString& ChartTitle, const QString& TableTitle, const QString& SubTitle,
                const QString& LeftAxis, const QString& BottomAxis, const QString& RightAxis) override;
    void Display() override;
    void UpdateTable() override;
    void CopyGridToClipboard() override;

    // Entry c is the series shown in grid column c + 1; built on first use after each
    // rebuild of the series.
    const QList<int>& GridColumnSeriesOrder() const { return FGridColumnSeriesOrder; }
    void BuildColumnOrder();
    // The grid's text, the header row being row 0 (as the copies count rows).
    QString GridCell(int Column, int Row) const;
    int GridColumnCount() const;
    int GridRowCount() const;

    QTableView* Grid;
    QWidget* PnlBottom;
    QSplitter* SplitterPnlBottom;

protected:
    int FSavedBottomPanelHeight = 0;

private:
    QString YText(int SeriesIndex, int Row) const;

    TDisplayTableModel* FModel;
    QList<int> FGridColumnSeriesOrder;
};

} // namespace qv
