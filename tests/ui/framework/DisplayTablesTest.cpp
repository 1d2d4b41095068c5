// The table views of the chart windows and their copies, byte for byte.
#include "ChartTestSupport.h"

#include "Format.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTreeView>

using namespace qv;
using namespace qv::test;

namespace {

using DisplayTablesTest = ChartWindowTest;

// 12:00 and 12:30 on 9 December 2025, as the market's date-time numbers.
constexpr double Noon = 46000.5;
// One forty-eighth of a day is 30 minutes, so this is about 46000.5208, which the copies below
// show as 46000.52.
constexpr double HalfPast = 46000.5 + 1.0 / 48;

// "Price" at two times, "Short" with one value, and the present's marker.
template <class TWindow>
void FillPrices(TWindow& window, bool withMarker)
{
    TChartSeries& price = window.AddLineSeries("Price");
    price.AddXY(Noon, 81.5);
    price.AddXY(HalfPast, 102.25);
    TChartSeries& shorter = window.AddLineSeries("Short");
    shorter.AddXY(Noon, -3);
    if (withMarker) {
        TChartSeries& now = window.AddLineSeries("current time");
        now.AddXY(Noon, 0);
        now.AddXY(HalfPast, 200);
    }
    window.Titles("Prices", "Time-ending", "", "", "", "");
    window.Display();
}

TEST_F(DisplayTablesTest, GridHasAColumnPerSeriesButCurrentTimeAndEmptyCellsForShortSeries)
{
    TGridChart window(FSettings);
    FillPrices(window, true);
    // The marker was added as series 2 and is missing from the order. The three columns are
    // therefore the x column plus series 0 and 1, and the three rows are the heading plus the two
    // times of the longest series.
    EXPECT_EQ(window.GridColumnSeriesOrder(), (QList<int>{0, 1}));
    ASSERT_EQ(window.GridColumnCount(), 3);
    ASSERT_EQ(window.GridRowCount(), 3);
    const QStringList rows[] = {{"Time-ending", "Price", "Short"},
                                {"9/12/2025 12:00", "81.50", "-3.00"},
                                {"9/12/2025 12:30", "102.25", ""}};
    // GridCell takes the column first, while the expected table is indexed by row first.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(window.GridCell(c, r), rows[r][c]) << r << "," << c;
    EXPECT_GE(window.Grid->columnWidth(0), 100);
    EXPECT_EQ(window.Grid->columnWidth(1), 75);
    EXPECT_EQ(window.Grid->verticalHeader()->defaultSectionSize(), 18);

    // The order lives until the series are cleared.
    window.ClearSeries();
    // The order is emptied by ClearSeries itself, before the next Display. The size and the cells
    // are checked only after Display has redrawn the grid.
    EXPECT_TRUE(window.GridColumnSeriesOrder().isEmpty());
    window.Display();
    EXPECT_EQ(window.GridColumnCount(), 2);
    EXPECT_EQ(window.GridRowCount(), 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(window.GridCell(c, r), "") << "an empty 2 x 2 grid, its title gone too";
}

TEST_F(DisplayTablesTest, GridCopiesTheWholeTableWithoutAFinalBreakAndXAsValues)
{
    TClipboardCapture clipboard;
    TGridChart window(FSettings);
    FillPrices(window, true);
    window.CopyTable();
    // The last line ends in a tab because Short has no second value: its empty cell still holds
    // its place, so the lines keep the same number of fields. The marker has no column here
    // either.
    EXPECT_EQ(clipboard.Text, "Time-ending\tPrice\tShort\r\n"
                              "46000.50\t81.50\t-3.00\r\n"
                              "46000.52\t102.25\t");

    // One cell selected is still the whole table, with the window's heading first.
    struct THeaded : TGridChart
    {
        using TGridChart::TGridChart;
        QString CopyHeading() override { return "Region NSW1"; }
    } headed(FSettings);
    FillPrices(headed, false);
    // Model row 1 is the second data row, so this makes the 102.25 cell current. The copy must
    // still be the whole table.
    headed.Grid->setCurrentIndex(headed.Grid->model()->index(1, 1));
    headed.CopyTable();
    EXPECT_EQ(clipboard.Text, "Region NSW1\r\nTime-ending\tPrice\tShort\r\n46000.50\t81.50\t-3.00\r\n46000.52\t102.25\t");
}

TEST_F(DisplayTablesTest, GridCopiesASelectionRowByRowWithBreaksAndNoHeader)
{
    TClipboardCapture clipboard;
    TGridChart window(FSettings);
    FillPrices(window, false);
    // Model rows leave out the heading, unlike GridCell's rows: index (0, 1) is the first price,
    // 81.50, and index (1, 2) is the empty cell of Short.
    QAbstractItemModel& model = *window.Grid->model();
    const struct
    {
        int Top, Left, Bottom, Right;
        const char* Text;
    } cases[] = {
        {0, 1, 1, 2, "81.50\t-3.00\r\n102.25\t\r\n"},             // columns 2 to 3 of the grid
        {0, 0, 1, 1, "46000.50\t81.50\r\n46000.52\t102.25\r\n"}, // the x column as values
        {1, 0, 1, 2, "46000.52\t102.25\t\r\n"},
    };
    for (const auto& c : cases) {
        // ClearAndSelect drops the previous case's rectangle. Without it the selections would add
        // up and the later texts would hold extra cells.
        window.Grid->selectionModel()->select(QItemSelection(model.index(c.Top, c.Left), model.index(c.Bottom, c.Right)),
                                              QItemSelectionModel::ClearAndSelect);
        window.CopyTable();
        EXPECT_EQ(clipboard.Text, c.Text);
    }
}

TEST_F(DisplayTablesTest, GridWithoutSeriesCopiesNothingAndOnlyMarkersCopiesTheHeading)
{
    TClipboardCapture clipboard;
    TGridChart window(FSettings);
    window.CopyGridToClipboard();
    EXPECT_EQ(clipboard.Writes, 0);
    // The name differs in case from the one FillPrices uses, and the series must still be taken
    // for the marker.
    TChartSeries& marker = window.AddLineSeries("Current Time");
    marker.AddXY(Noon, 1);
    window.Display();
    window.CopyGridToClipboard();
    // The written text is empty, so only the count of writes tells this case from the one without
    // series, where the clipboard is left alone.
    EXPECT_EQ(clipboard.Writes, 1);
    EXPECT_EQ(clipboard.Text, "");
    EXPECT_EQ(window.GridColumnCount(), 2) << "no column for the marker";
}

TEST_F(DisplayTablesTest, CopyTransposedPutsSeriesInRowsAndLeavesOutShorterOnes)
{
    TClipboardCapture clipboard;
    TGridChart window(FSettings);
    window.CopyTransposed();
    EXPECT_EQ(clipboard.Writes, 0) << "nothing without series";
    FillPrices(window, true);
    // The label belongs to the second point, and the copy shows it in place of the number
    // 46000.52.
    window.Chart->SeriesAt(0).SetLabel(1, "12:30");
    window.CopyTransposed();
    // Short has one point against Price's two, so it gets no row. The marker does get one here,
    // though the grid gives it no column.
    EXPECT_EQ(clipboard.Text, "Time-ending\t46000.50\t12:30\r\n"
                              "Price\t81.50\t102.25\r\n"
                              "current time\t0.00\t200.00");
}

TEST_F(DisplayTablesTest, ListViewShowsSwitchedOnSeriesAndCopiesColumnsThatHaveWidth)
{
    TClipboardCapture clipboard;
    TListChart window(FSettings);
    window.resize(600, 300);
    window.UpdateTable();
    EXPECT_EQ(window.TableModel().columnCount(), 0) << "no columns without series";
    window.CopyGridToClipboard();
    EXPECT_EQ(clipboard.Text, "\r\n") << "only a header line";

    FillPrices(window, false);
    // The label must be set before UpdateTable, which fills the table from the series.
    window.Chart->SeriesAt(0).SetLabel(1, "12:30");
    window.UpdateTable();
    window.ShowTable();
    EXPECT_FALSE(window.lvTable->isHidden());
    EXPECT_TRUE(window.PnlForChart->isHidden());
    EXPECT_EQ(window.lvTable->columnWidth(0), 150);
    EXPECT_EQ(window.lvTable->columnWidth(1), 110);
    window.CopyTable();
    // Unlike the grid's whole-table copy, this one writes times as formatted text and ends its
    // last line with a break too.
    EXPECT_EQ(clipboard.Text, "Time-ending\tPrice\tShort\r\n"
                              "9/12/2025 12:00\t81.50\t-3.00\r\n"
                              "12:30\t102.25\t\r\n");

    // Width 0 takes the Price column out of the copy, both its heading and its cells. The columns
    // beside it close up without a spare tab.
    window.lvTable->setColumnWidth(1, 0);
    window.CopyTable();
    EXPECT_EQ(clipboard.Text, "Time-ending\tShort\r\n9/12/2025 12:00\t-3.00\r\n12:30\t\r\n");

    // Switching the series off shows in the headings after the next UpdateTable. Short goes, and
    // Price is still listed.
    window.Chart->SeriesAt(1).Active = false;
    window.UpdateTable();
    EXPECT_EQ(window.TableModel().Headings(), (QStringList{"Time-ending", "Price"}));
    window.ShowChart();
    EXPECT_TRUE(window.lvTable->isHidden());
}

} // namespace
