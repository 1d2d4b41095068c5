/*
 * Shows the chart's switched-on series as a report list and copies that list as tab-separated
 * text. The list sits beside the chart panel in the window's layout, and ShowChart and ShowTable
 * hide one and show the other. UpdateTable takes its rows from series 0, and the copy reads the
 * filled model, not the chart, so it gives the text as of the last fill.
 */
#include "BaseDisplayWithListView.h"

#include "QuorvaneThemes.h"
#include "ZuVcl.Clipboard.h"

#include <QHeaderView>
#include <QLayout>
#include <QTreeView>

namespace qv {

TfrmBaseDisplayWithListView::TfrmBaseDisplayWithListView()
{
    FModel = new TDisplayTableModel(this);
    lvTable = new QTreeView(this);
    lvTable->setObjectName(QStringLiteral("lvTable"));
    lvTable->setModel(FModel);
    lvTable->setRootIsDecorated(false);
    lvTable->setItemsExpandable(false);
    lvTable->setUniformRowHeights(true);
    lvTable->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTable->header()->setStretchLastSection(false);
    // A minimum of 0 lets the user narrow a column to nothing, which the copy takes as leaving it
    // out.
    lvTable->header()->setMinimumSectionSize(0);
    lvTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ChartMenu->popup(lvTable->viewport()->mapToGlobal(at)); });
    layout()->addWidget(lvTable);
    lvTable->hide();
    TQuorvaneThemes::ApplyToGrid(*lvTable);
    PreviewKeysOf(*lvTable);
    TfrmBaseDisplayWithListView::ShowChart();
}

TfrmBaseDisplayWithListView::~TfrmBaseDisplayWithListView() = default;

void TfrmBaseDisplayWithListView::ShowChart()
{
    TBaseDisplayForm::ShowChart();
    PnlForChart->show();
    lvTable->hide();
}

void TfrmBaseDisplayWithListView::ShowTable()
{
    TBaseDisplayForm::ShowTable();
    PnlForChart->hide();
    lvTable->show();
}

void TfrmBaseDisplayWithListView::UpdateTable()
{
    if (Chart->SeriesCount() == 0 || Chart->SeriesAt(0).Count() == 0) {
        FModel->Clear();
        return;
    }
    QStringList headings{QStringLiteral("Time-ending")};
    TChartSeriesList shown;
    // Series 0 sets the rows and the time column even when it is switched off; it then merely has
    // no value column.
    for (const TChartSeriesPtr& s : Chart->Series())
        if (s->Active) {
            shown.push_back(s);
            headings << s->Title();
        }
    const TChartSeriesPtr first = Chart->SeriesPtr(0);
    // The list of shown series is captured by value, so a later legend click cannot shift the
    // columns. Headings and list grow together, which keeps column - 1 in range.
    FModel->Reset(headings, first->Count(), [this, first, shown](int row, int column) {
        if (column == 0)
            return XText(*first, row, false);
        const TChartSeries& s = *shown.at(static_cast<std::size_t>(column - 1));
        // A series shorter than the first leaves its cells empty.
        return row < s.Count() ? FormatValue(s.YValue(row)) : QString();
    });
    // Each refill with data sets the widths again, undoing the user's changes.
    lvTable->setColumnWidth(0, 150);
    for (int c = 1; c < headings.size(); ++c)
        lvTable->setColumnWidth(c, 110);
}

void TfrmBaseDisplayWithListView::CopyGridToClipboard()
{
    QList<int> columns;
    // Widths of 150, 0 and 110 leave columns 0 and 2 to copy. The selected row plays no part: all
    // rows are copied.
    for (int c = 0; c < FModel->columnCount(); ++c)
        if (!lvTable->isColumnHidden(c) && lvTable->columnWidth(c) != 0)
            columns << c;
    QString text;
    for (int i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += u'\t';
        text += FModel->Headings().at(columns[i]);
    }
    text += QStringLiteral("\r\n");
    const int rows = FModel->rowCount();
    text.reserve(text.size() + static_cast<qsizetype>(rows) * (columns.size() + 1) * 10);
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += u'\t';
            text += FModel->Cell(r, columns[i]);
        }
        text += QStringLiteral("\r\n");
    }
    ZuVcl::Clipboard::CopyText(text, false);
}

} // namespace qv
