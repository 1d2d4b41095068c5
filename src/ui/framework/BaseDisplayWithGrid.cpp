/*
 * Fills a grid with the points of the chart's series and copies it as tab-separated text, the
 * chart and the grid taking turns in one place. Display draws through the base and then refills
 * the grid. UpdateTable and the copy both work from a list of series indices that is built when
 * first needed and emptied by ClearSeries. Row i stands for point i of series 0, and the other
 * series are read at the same index, not matched by their x values.
 */
#include "BaseDisplayWithGrid.h"

#include "QuorvaneThemes.h"
#include "ZuVcl.Clipboard.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace qv {

namespace {
const QString CurrentTimeSeries = QStringLiteral("Current Time");
}

TfrmBaseDisplayWithGrid::TfrmBaseDisplayWithGrid()
{
    // The chart and the grid share the top of the chart panel; the bottom panel sits
    // under them behind a splitter.
    auto* top = new QWidget(PnlForChart);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    // The chart moves out of the panel's own layout because the splitter added further down takes
    // its place there. Changing the parent hides a widget, so the ShowChart call at the end is
    // also what makes the chart visible again.
    PnlForChart->layout()->removeWidget(Chart);
    Chart->setParent(top);
    topLayout->addWidget(Chart);

    FModel = new TDisplayTableModel(this);
    Grid = new QTableView(top);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(FModel);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->verticalHeader()->setDefaultSectionSize(18);
    Grid->horizontalHeader()->setDefaultSectionSize(75);
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid->horizontalHeader()->setHighlightSections(false);
    Grid->setShowGrid(true);
    // Contiguous selection keeps the selected cells one rectangle, so the copy can describe them
    // by their outer rows and columns.
    Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(false);
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the menu position in viewport coordinates, hence the mapping through
    // the viewport and not the grid itself.
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ChartMenu->popup(Grid->viewport()->mapToGlobal(at)); });
    topLayout->addWidget(Grid);
    Grid->hide();
    TQuorvaneThemes::ApplyToGrid(*Grid);
    // Without this the view would handle Ctrl+C itself and copy just the current cell.
    PreviewKeysOf(*Grid);

    PnlBottom = new QWidget(PnlForChart);
    PnlBottom->setObjectName(QStringLiteral("PnlBottom"));
    PnlBottom->resize(PnlBottom->width(), 171);
    PnlBottom->hide();
    SplitterPnlBottom = new QSplitter(Qt::Vertical, PnlForChart);
    SplitterPnlBottom->setObjectName(QStringLiteral("SplitterPnlBottom"));
    SplitterPnlBottom->setHandleWidth(4);
    SplitterPnlBottom->setChildrenCollapsible(false);
    SplitterPnlBottom->addWidget(top);
    SplitterPnlBottom->addWidget(PnlBottom);
    // Extra height goes to the chart and grid, while the bottom panel keeps its own.
    SplitterPnlBottom->setStretchFactor(0, 1);
    PnlForChart->layout()->addWidget(SplitterPnlBottom);

    // Two blank headings and one row stand in until there are series. Heading 0 therefore exists
    // before Titles first sets it.
    FModel->Reset({QString(), QString()}, 1, {});
    Grid->setColumnWidth(0, 100);
    TfrmBaseDisplayWithGrid::ShowChart();
}

TfrmBaseDisplayWithGrid::~TfrmBaseDisplayWithGrid() = default;

void TfrmBaseDisplayWithGrid::ShowChart()
{
    TBaseDisplayForm::ShowChart();
    Chart->show();
    Grid->hide();
    PopPrint->setVisible(true);
}

void TfrmBaseDisplayWithGrid::ShowTable()
{
    TBaseDisplayForm::ShowTable();
    Chart->hide();
    Grid->show();
    // Printing draws the chart, so the command is offered only while the chart shows.
    PopPrint->setVisible(false);
}

void TfrmBaseDisplayWithGrid::ClearSeries()
{
    TBaseDisplayForm::ClearSeries();
    // The entries are indices into the chart's series and mean nothing once those are gone.
    // Emptying the list is also what makes BuildColumnOrder build it anew.
    FGridColumnSeriesOrder.clear();
}

void TfrmBaseDisplayWithGrid::Titles(const QString& ChartTitle, const QString& TableTitle, const QString& SubTitle,
                                     const QString& LeftAxis, const QString& BottomAxis, const QString& RightAxis)
{
    TBaseDisplayForm::Titles(ChartTitle, TableTitle, SubTitle, LeftAxis, BottomAxis, RightAxis);
    FModel->SetHeading(0, TableTitle);
}

void TfrmBaseDisplayWithGrid::Display()
{
    TBaseDisplayForm::Display();
    UpdateTable();
}

void TfrmBaseDisplayWithGrid::BuildColumnOrder()
{
    // A list that is already filled is kept, so a series added later gets no column until
    // ClearSeries has run.
    if (!FGridColumnSeriesOrder.isEmpty())
        return;
    // With the titles "A", "current time" and "B" the list becomes 0, 2: grid column 1 shows
    // series 0 and column 2 shows series 2.
    for (int i = 0; i < Chart->SeriesCount(); ++i)
        if (Chart->SeriesAt(i).Title().compare(CurrentTimeSeries, Qt::CaseInsensitive) != 0)
            FGridColumnSeriesOrder << i;
}

QString TfrmBaseDisplayWithGrid::YText(int SeriesIndex, int Row) const
{
    const TChartSeries& s = Chart->SeriesAt(SeriesIndex);
    // A series shorter than the first leaves its cells empty.
    return Row < s.Count() ? FormatValue(s.YValue(Row)) : QString();
}

void TfrmBaseDisplayWithGrid::UpdateTable()
{
    BuildColumnOrder();
    if (Chart->SeriesCount() == 0 || Chart->SeriesAt(0).Count() == 0 || FGridColumnSeriesOrder.isEmpty()) {
        FModel->Reset({QString(), QString()}, 1, {});
        return;
    }
    // The first heading is read back before Reset replaces the headings, so the table title
    // survives a refill.
    QStringList headings{FModel->Headings().value(0)};
    for (int index : FGridColumnSeriesOrder)
        headings << Chart->SeriesAt(index).Title();
    const TChartSeriesPtr first = Chart->SeriesPtr(0);
    const QList<int> order = FGridColumnSeriesOrder;
    // The function holds its own copy of the order but reads the chart when called, so the index
    // is checked against the current series count. With the order 0, 2, column 2 looks up entry 1
    // and shows series 2.
    FModel->Reset(headings, first->Count(), [this, first, order](int row, int column) {
        if (column == 0)
            return XText(*first, row, false);
        const int index = order.value(column - 1, -1);
        return index >= 0 && index < Chart->SeriesCount() ? YText(index, row) : QString();
    });
    // 100 pixels, or what the user's font needs for a date and time.
    Grid->setColumnWidth(0, std::max(100, Grid->fontMetrics().horizontalAdvance(QStringLiteral("30/12/2026 23:55")) + 10));
}

int TfrmBaseDisplayWithGrid::GridColumnCount() const
{
    return FModel->columnCount();
}

int TfrmBaseDisplayWithGrid::GridRowCount() const
{
    // The header counts as a row here, so GridCell's row 1 is the model's row 0.
    return FModel->rowCount() + 1;
}

QString TfrmBaseDisplayWithGrid::GridCell(int Column, int Row) const
{
    return Row == 0 ? FModel->Headings().value(Column) : FModel->Cell(Row - 1, Column);
}

void TfrmBaseDisplayWithGrid::CopyGridToClipboard()
{
    BuildColumnOrder();
    QString text = CopyHeading();
    if (!text.isEmpty())
        text += QStringLiteral("\r\n");
    // With no series the clipboard keeps what it had.
    if (Chart->SeriesCount() == 0)
        return;
    const TChartSeries& first = Chart->SeriesAt(0);
    // -1 means no cell seen yet. The minimums must test for it, since -1 would win every
    // comparison; the maximums need no test.
    int left = -1, right = -1, top = -1, bottom = -1;
    const QModelIndexList selected = Grid->selectionModel() ? Grid->selectionModel()->selectedIndexes() : QModelIndexList();
    for (const QModelIndex& index : selected) {
        left = left < 0 ? index.column() : std::min(left, index.column());
        right = std::max(right, index.column());
        top = top < 0 ? index.row() : std::min(top, index.row());
        bottom = std::max(bottom, index.row());
    }
    auto yText = [this](int column, int i) {
        const int index = FGridColumnSeriesOrder.value(column - 1, -1);
        return index >= 0 ? YText(index, i) : QString();
    };
    // A single selected cell counts as no selection and copies the whole table. For columns 1 to 2
    // and rows 3 to 4 the result is two lines of two values, without headings.
    if (!selected.isEmpty() && (left != right || top != bottom)) {
        for (int i = top; i <= bottom; ++i) {
            for (int c = left; c <= right; ++c) {
                if (c == 0) {
                    text += XText(first, i, true);
                    continue;
                }
                // The tab goes before each column except the leftmost, so a selection that starts
                // past column 0 has no leading tab.
                if (c != left)
                    text += u'\t';
                text += yText(c, i);
            }
            text += QStringLiteral("\r\n");
        }
    } else if (!FGridColumnSeriesOrder.isEmpty()) {
        const int rows = first.Count();
        // Reserves roughly ten characters a cell to avoid repeated growth: 100 rows and 3 series
        // give 100 x 4 x 10 = 4000.
        text.reserve(text.size() + static_cast<qsizetype>(rows) * (FGridColumnSeriesOrder.size() + 1) * 10);
        text += FTableTitle;
        for (int index : FGridColumnSeriesOrder) {
            text += u'\t';
            text += Chart->SeriesAt(index).Title();
        }
        for (int i = 0; i < rows; ++i) {
            // The line break comes before each row here, so the whole table ends without one,
            // unlike a copied selection.
            text += QStringLiteral("\r\n");
            text += XText(first, i, true);
            for (int index : FGridColumnSeriesOrder) {
                text += u'\t';
                text += YText(index, i);
            }
        }
    }
    ZuVcl::Clipboard::CopyText(text, false);
}

} // namespace qv
