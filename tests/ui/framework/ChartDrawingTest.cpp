// What the chart paints for its series and axes, read back from its pictures: marks
// of point series, the room above the left axis' maximum, turned axis titles, bars
// of stack groups and of plain series, and Gantt rows.
#include "ChartTestSupport.h"

#include <QCategoryAxis>
#include <QChart>
#include <QXYSeries>

#include <cmath>
#include <map>

using namespace qv;
using namespace qv::test;

namespace {

using ChartDrawingTest = ChartWindowTest;

// A 600 x 400 window with a demand line on the left axis and a price line on the right;
// the demand series.
TChartSeries& AddDemandAndPrice(TGridChart& window)
{
    window.resize(600, 400);
    TChartSeries& demand = window.AddLineSeries("Demand");
    TChartSeries& price = window.AddLineSeries("Price");
    price.RightAxis = true;
    for (int i = 0; i <= 4; ++i) {
        demand.AddXY(46000 + i / 48.0, 100 + 25 * i);
        price.AddXY(46000 + i / 48.0, 10 * i);
    }
    return demand;
}

QImage Picture(TGridChart& Window)
{
    if (!Window.isVisible()) {
        Window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
        // The axes' ticks follow the plot laid out at the shown size.
        Window.Chart->RebuildNow();
    }
    Window.Chart->RebuildNow();
    // The replaced axes' items go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return Window.Chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel that differs between the two pictures.
QRect Difference(const QImage& A, const QImage& B)
{
    QRect box;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (A.pixel(x, y) != B.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

bool Dark(QRgb Pixel)
{
    return qGray(Pixel) < 140;
}

// The mean height of the dark pixels within Box.
double DarkCentreY(const QImage& Picture, const QRect& Box)
{
    double sum = 0;
    int count = 0;
    for (int y = Box.top(); y <= Box.bottom(); ++y)
        for (int x = Box.left(); x <= Box.right(); ++x)
            if (Dark(Picture.pixel(x, y))) {
                sum += y;
                ++count;
            }
    return count ? sum / count : -1;
}

// The first and last column of row Y, between From and To, whose pixel is Colour;
// (-1, -1) when there is none.
std::pair<int, int> ColumnsOf(const QImage& Picture, int Y, int From, int To, const QColor& Colour)
{
    std::pair<int, int> run{-1, -1};
    for (int x = std::max(0, From); x <= std::min(Picture.width() - 1, To); ++x)
        if (Picture.pixel(x, Y) == Colour.rgb()) {
            if (run.first < 0)
                run.first = x;
            run.second = x;
        }
    return run;
}

// The first and last row of column X whose pixel is Colour.
std::pair<int, int> RowsOf(const QImage& Picture, int X, const QColor& Colour)
{
    std::pair<int, int> run{-1, -1};
    for (int y = 0; y < Picture.height(); ++y)
        if (Picture.pixel(X, y) == Colour.rgb()) {
            if (run.first < 0)
                run.first = y;
            run.second = y;
        }
    return run;
}

TEST_F(ChartDrawingTest, PointExMarksShowTheSeriesTitleTurnedToReadUpwardsAbovePoints)
{
    TGridChart window(FSettings);
    window.resize(600, 420);
    // A heavy start and a light end show which way the title reads.
    TChartSeries& s = window.AddPointExSeries("WWWW.........");
    s.AddXY(1, 10);
    s.AddXY(2, 10);
    s.AddNullXY(2.5);
    s.AddXY(3, 10);
    TChartAxisState& left = window.Chart->Axis(TChartAxisId::Left);
    left.AutomaticMinimum = left.AutomaticMaximum = false;
    left.Minimum = 0;
    left.Maximum = 100;
    window.Display();
    EXPECT_FALSE(s.MarksVisible) << "hidden until a window shows them";
    const QImage plain = Picture(window);
    s.MarksVisible = true;
    const QImage marked = Picture(window);

    // The strip above a point, a quarter of the distance between points to each side.
    TDisplayChart& chart = *window.Chart;
    const double top = chart.PlotArea().top();
    const double y = chart.PixelOf(TChartAxisId::Left, 10);
    const int half = static_cast<int>((chart.PixelOf(TChartAxisId::Bottom, 3) - chart.PixelOf(TChartAxisId::Bottom, 2)) / 4);
    auto above = [&](double x) {
        return QRect(static_cast<int>(x) - half, static_cast<int>(top), 2 * half, static_cast<int>(y - top) - 1);
    };
    const double x = chart.PixelOf(TChartAxisId::Bottom, 2);
    const QRect strip = above(x);
    QRect box = Difference(plain.copy(strip), marked.copy(strip));
    ASSERT_FALSE(box.isEmpty()) << "the mark is drawn";
    box.translate(strip.topLeft());
    EXPECT_GT(box.height(), 3 * box.width()) << "upright, not across";
    EXPECT_GT(box.bottom(), y - 20) << "just above the point";
    EXPECT_LE(box.left(), x);
    EXPECT_GE(box.right(), x);
    EXPECT_GT(DarkCentreY(marked, box), box.center().y()) << "read upwards, the title starts at the bottom";

    // No mark where the point has no value.
    const QRect nullStrip = above(chart.PixelOf(TChartAxisId::Bottom, 2.5));
    EXPECT_TRUE(Difference(plain.copy(nullStrip), marked.copy(nullStrip)).isEmpty());
}

TEST_F(ChartDrawingTest, TheLeftAxisLeavesEightPixelsAboveItsMaximum)
{
    TGridChart window(FSettings);
    window.resize(600, 400);
    TChartSeries& demand = window.AddLineSeries("Demand");
    TChartSeries& price = window.AddLineSeries("Price");
    price.RightAxis = true;
    const TDateTime start = EncodeDateTime(2026, 3, 2, 0, 30, 0, 0);
    for (int i = 0; i <= 4; ++i) {
        demand.AddXY(start + i / 48.0, 100 + 25 * i);
        price.AddXY(start + i / 48.0, 10 * i);
    }
    window.Display();
    window.Chart->RebuildNow();
    TDisplayChart& chart = *window.Chart;
    const QRectF plot = chart.PlotArea();
    EXPECT_DOUBLE_EQ(chart.AxisMaximum(TChartAxisId::Left), 200) << "the range is still the values'";
    EXPECT_NEAR(chart.PixelOf(TChartAxisId::Left, 200), plot.top() + 8, 0.01);
    EXPECT_NEAR(chart.PixelOf(TChartAxisId::Left, 100), plot.bottom(), 0.01);
    EXPECT_NEAR(chart.ValueAt(TChartAxisId::Left, plot.top() + 8), 200, 1e-9) << "the hint reads the same mapping";
    // Qt Charts draws the line on that mapping.
    auto* drawn = static_cast<QXYSeries*>(chart.DrawnSeriesOf(0).first());
    EXPECT_NEAR(chart.chart()->mapToPosition(QPointF(start + 4 / 48.0, 200), drawn).y(), plot.top() + 8, 0.5);
    EXPECT_NEAR(chart.PixelOf(TChartAxisId::Right, 40), plot.top(), 0.01) << "the right axis reaches the top";

    // A fixed maximum keeps the room too.
    TChartAxisState& left = chart.Axis(TChartAxisId::Left);
    left.AutomaticMaximum = false;
    left.Maximum = 500;
    chart.RebuildNow();
    EXPECT_NEAR(chart.PixelOf(TChartAxisId::Left, 500), chart.PlotArea().top() + 8, 0.01);
}

// The axes' steps fall at different heights: two grids would cross the plot twice.
TEST_F(ChartDrawingTest, OnlyTheLeftAxisDrawsTheGridWhileItIsShown)
{
    TGridChart window(FSettings);
    TChartSeries& demand = AddDemandAndPrice(window);
    const auto grids = [&window] {
        std::map<Qt::Alignment::Int, bool> drawn;
        for (QAbstractAxis* axis : window.Chart->chart()->axes(Qt::Vertical))
            drawn[axis->alignment()] = axis->isVisible() && axis->isGridLineVisible();
        return std::pair{drawn[Qt::AlignLeft], drawn[Qt::AlignRight]};
    };
    const struct
    {
        bool DemandActive, LeftVisible;
        bool LeftGrid, RightGrid;
    } cases[] = {
        {true, true, true, false},  // both axes: the left one's grid alone
        {false, true, false, true}, // prices alone: the right axis draws it
        {true, false, false, true}, // the left axis hidden by the user
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.DemandActive << c.LeftVisible);
        demand.Active = c.DemandActive;
        window.Chart->Axis(TChartAxisId::Left).Visible = c.LeftVisible;
        window.Chart->RebuildNow();
        EXPECT_EQ(grids(), std::pair(c.LeftGrid, c.RightGrid));
    }
}

TEST_F(ChartDrawingTest, TheRightAxisTitleTurnsToReadUpwards)
{
    TGridChart window(FSettings);
    AddDemandAndPrice(window);
    window.Titles("", "", "", "", "", "WWWWWW............");
    window.Display();
    EXPECT_EQ(window.Chart->Axis(TChartAxisId::Right).TitleAngle, 270);
    EXPECT_EQ(window.Chart->Axis(TChartAxisId::Left).TitleAngle, 90);
    const QImage down = Picture(window);
    window.Chart->Axis(TChartAxisId::Right).TitleAngle = 90;
    const QImage up = Picture(window);
    const QRect box = Difference(down, up);
    ASSERT_FALSE(box.isEmpty()) << "the title turns";
    EXPECT_GT(box.left(), window.Chart->PlotArea().right()) << "nothing else moves";
    // The heavy start of the title: at the top reading downwards, at the bottom upwards.
    EXPECT_LT(DarkCentreY(down, box), box.center().y());
    EXPECT_GT(DarkCentreY(up, box), box.center().y());

    window.Chart->Axis(TChartAxisId::Right).TitleAngle = 270;
    EXPECT_EQ(Picture(window), down) << "and turns back";
}

TEST_F(ChartDrawingTest, MultiLineLabelsPutTheDateAboveTheTime)
{
    TGridChart window(FSettings);
    window.resize(600, 400);
    TChartSeries& demand = window.AddLineSeries("Demand");
    const TDateTime start = EncodeDateTime(2026, 3, 2, 0, 0, 0, 0);
    for (int i = 0; i <= 96; ++i)
        demand.AddXY(start + i / 48.0, 100 + i);
    window.Display();
    TDisplayChart& chart = *window.Chart;
    TChartAxisState& bottom = chart.Axis(TChartAxisId::Bottom);
    bottom.DateTimeFormat = QStringLiteral("d-mmm hh:nn");
    auto labels = [&] {
        Picture(window);
        for (QAbstractAxis* axis : chart.chart()->axes(Qt::Horizontal))
            if (auto* category = qobject_cast<QCategoryAxis*>(axis))
                return category->categoriesLabels();
        return QStringList();
    };
    const QStringList oneLine = labels();
    ASSERT_FALSE(oneLine.isEmpty());
    EXPECT_TRUE(oneLine.front().startsWith(QStringLiteral("2-Mar "))) << oneLine.front().toStdString();
    const double plotBottom = chart.PlotArea().bottom();

    bottom.MultiLineLabels = true;
    const QStringList twoLines = labels();
    ASSERT_EQ(twoLines.size(), oneLine.size());
    for (int i = 0; i < twoLines.size(); ++i)
        EXPECT_EQ(twoLines[i], QString(oneLine[i]).replace(u' ', QStringLiteral("<br>")));
    EXPECT_LT(chart.PlotArea().bottom(), plotBottom - 5) << "the axis makes room for the second line";
}

TEST_F(ChartDrawingTest, StackGroupsStandSideBySideWhilePlainBarsShareTheirSlot)
{
    // Stored colours keep red in the low byte.
    FSettings->SetAsInteger("Bar1", 0x0000FF);
    FSettings->SetAsInteger("Bar2", 0x00FF00);
    const QColor red(255, 0, 0), green(0, 255, 0);
    const TDateTime start = EncodeDateTime(2026, 3, 2, 1, 0, 0, 0);
    struct
    {
        const char* Case;
        bool Stacked;
        int FirstGroup, SecondGroup;
    } cases[] = {{"two stack groups", true, 1, 2}, {"plain bars", false, 0, 0}, {"one stack group", true, 3, 3}};
    for (const auto& c : cases) {
        TGridChart window(FSettings);
        window.resize(600, 400);
        TChartSeries& a = window.AddBarSeries("A", c.Stacked, c.FirstGroup);
        TChartSeries& b = window.AddBarSeries("B", c.Stacked, c.SecondGroup);
        for (int i = 0; i < 4; ++i) {
            a.AddXY(start + i / 24.0, 20);
            b.AddXY(start + i / 24.0, 10);
        }
        window.Display();
        const QImage picture = Picture(window);
        TDisplayChart& chart = *window.Chart;
        const double x = chart.PixelOf(TChartAxisId::Bottom, start + 1 / 24.0);
        const double slot = chart.PixelOf(TChartAxisId::Bottom, start + 2 / 24.0) - x;
        const int from = static_cast<int>(x - slot / 2) + 2, to = static_cast<int>(x + slot / 2) - 2;
        const int low = static_cast<int>(chart.PixelOf(TChartAxisId::Left, 5));
        const int high = static_cast<int>(chart.PixelOf(TChartAxisId::Left, 15));
        const auto aLow = ColumnsOf(picture, low, from, to, red), bLow = ColumnsOf(picture, low, from, to, green);
        if (c.FirstGroup != c.SecondGroup) {
            ASSERT_GE(aLow.first, 0) << c.Case;
            ASSERT_GE(bLow.first, 0) << c.Case;
            EXPECT_LT(aLow.second, bLow.first) << c.Case << ": the first group on the left";
            EXPECT_NEAR(aLow.second, x, 2) << c.Case << ": each in its half of the slot";
            EXPECT_NEAR(bLow.second - aLow.first, slot * 0.9, 3) << c.Case << ": 90 % of the slot together";
        } else if (!c.Stacked) {
            // Drawn over each other: the later series covers the lower part.
            EXPECT_EQ(aLow.first, -1) << c.Case;
            EXPECT_GT(bLow.second - bLow.first, slot * 0.9) << c.Case;
            const auto aHigh = ColumnsOf(picture, high, from, to, red);
            EXPECT_GT(aHigh.second - aHigh.first, slot * 0.9) << c.Case;
        } else {
            // One pile: the second series from 20 up to 30, over the first's 0 to 20.
            EXPECT_EQ(bLow.first, -1) << c.Case;
            const int top = static_cast<int>(chart.PixelOf(TChartAxisId::Left, 25));
            const auto bTop = ColumnsOf(picture, top, from, to, green);
            EXPECT_GT(bTop.second - bTop.first, slot * 0.8) << c.Case;
        }
    }
}

TEST_F(ChartDrawingTest, GanttRowsAreOutlinedWithTheLineWidth)
{
    FSettings->SetAsInteger("Line1", 0x0000FF);
    const QColor red(255, 0, 0);
    const TDateTime start = EncodeDateTime(2026, 3, 2, 4, 0, 0, 0);
    std::map<int, std::pair<int, int>> rows;
    for (int width : {1, 5}) {
        TGridChart window(FSettings);
        window.resize(600, 400);
        window.SetLineWidth(width);
        TChartSeries& s = window.AddGanttSeries("Outages");
        EXPECT_EQ(s.PenWidth, width);
        s.AddGantt(start, start + 0.25, 1, "Line A");
        s.AddGantt(start + 0.1, start + 0.3, 2, "Line B");
        window.Display();
        const QImage picture = Picture(window);
        const int x = static_cast<int>(window.Chart->PixelOf(TChartAxisId::Bottom, start + 0.05));
        rows[width] = RowsOf(picture, x, red);
        ASSERT_GE(rows[width].first, 0) << width;
        const double y = window.Chart->PixelOf(TChartAxisId::Left, 1);
        EXPECT_LE(rows[width].first, y);
        EXPECT_GE(rows[width].second, y);
    }
    const int thin = rows[1].second - rows[1].first, thick = rows[5].second - rows[5].first;
    EXPECT_NEAR(thick - thin, 4, 1) << "the pen's width shows around the bar";
}

} // namespace
