// The chart display base: series colours and titles, the theme, the hint, the legend,
// value formats, the capacity scale, keys and the copies of the chart.
#include "ChartTestSupport.h"

#include "Format.h"
#include <QDir>
#include <QPointer>
#include "PriceBarIntf.h"
#include "TimeseriesData.h"

#include <QAbstractSeries>
#include <QChart>
#include <QCheckBox>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QMenu>
#include <QPdfWriter>
#include <QPushButton>
#include <QTableView>
#include <QXYSeries>

#include <cmath>
#include <limits>

using namespace qv;
using namespace qv::test;

namespace {

// NaN is unequal to itself, so the tests look for it with std::isnan or IsNull and not with
// EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using BaseDisplayTest = ChartWindowTest;

TEST_F(BaseDisplayTest, SeriesColourKeysCountLinesAndBarsApart)
{
    TGridChart window(FSettings);
    QStringList keys;
    for (int i = 0; i < 16; ++i) {
        // The key depends on the series already in the chart, so it is asked for before the line
        // is added: with none it is Line1, with fifteen Line16.
        keys << window.ColourFor(TSeriesType::stLine);
        window.AddLineSeries(QStringLiteral("L%1").arg(i));
    }
    EXPECT_EQ(keys.first(), "Line1");
    EXPECT_EQ(keys.last(), "Line16");
    // Sixteen lines are in the chart now, and the keys start over.
    EXPECT_EQ(window.ColourFor(TSeriesType::stLine), "Line1") << "the seventeenth line";
    EXPECT_EQ(window.ColourFor(TSeriesType::stBar), "Bar1") << "bars count apart from lines";
    // Stacked bars share the count of the plain bars, and a Gantt series below takes its key from
    // the lines.
    EXPECT_EQ(window.ColourFor(TSeriesType::stStackedBar), "Bar1");
    window.AddBarSeries("B1", false, 0);
    EXPECT_EQ(window.ColourFor(TSeriesType::stBar), "Bar2");
    EXPECT_EQ(window.ColourFor(TSeriesType::stGantt), "Line1") << "a bar does not move the lines on";
    window.AddPointExSeries("P");
    EXPECT_EQ(window.ColourFor(TSeriesType::stPoint), "Line2") << "a point series counts as a line";

    // A stored colour is taken as the settings keep it: red in the low byte.
    FSettings->SetAsInteger("Line2", 0x0080FF);
    const TChartSeries& s = window.AddLineSeries("Seventeenth + 2");
    EXPECT_EQ(window.BaseColour(s), QColor(255, 128, 0));
    EXPECT_EQ(s.Colour, QColor(255, 128, 0)) << "Classic leaves it as it is";
}

TEST_F(BaseDisplayTest, MissingColourKeysGiveBlackLinesAndRandomBrightBars)
{
    TGridChart window(FSettings);
    // No colour keys are stored in this test, so both series kinds take their fallback.
    const TChartSeries& line = window.AddLineSeries("Line");
    EXPECT_EQ(window.BaseColour(line), QColor(Qt::black));
    QSet<int> bars;
    for (int i = 0; i < 6; ++i) {
        const TChartSeries& bar = window.AddBarSeries(QStringLiteral("B%1").arg(i), false, 0);
        const int stored = TBaseDisplayForm::ToStoredColour(window.BaseColour(bar));
        // The range is that of the stored number, not of a brightness: 8000000 up to 15999999,
        // which stays below white at 16777215.
        EXPECT_GE(stored, 8000000);
        EXPECT_LT(stored, 16000000);
        EXPECT_EQ(bar.OutlineColour, bar.Colour);
        bars << stored;
    }
    // The colours are random, so the test asks just for more than one among six. Six equal draws
    // out of eight million values are not a practical concern.
    EXPECT_GT(bars.size(), 1) << "each bar series draws its own colour";
}

TEST_F(BaseDisplayTest, AnEmptyTitleIsOneBlankAndOutOfTheLegend)
{
    TGridChart window(FSettings);
    TChartSeries& blank = window.AddLineSeries("");
    // The reference to the first series is used after the second has been added, here and in many
    // tests below. The chart must therefore keep its series at a fixed address while it grows.
    TChartSeries& named = window.AddLineSeries("Price");
    blank.AddXY(1, 1);
    named.AddXY(1, 2);
    window.Display();
    EXPECT_EQ(blank.Title(), " ");
    EXPECT_FALSE(blank.ShowInLegend);
    EXPECT_TRUE(named.ShowInLegend);
    QStringList labels;
    // The legend's list of markers includes hidden ones, so the blank title still turns up here
    // although it does not show in the legend.
    for (QLegendMarker* marker : window.Chart->chart()->legend()->markers())
        labels << marker->label();
    EXPECT_EQ(labels, (QStringList{" ", "Price"}));
}

TEST_F(BaseDisplayTest, ADarkThemeAdaptsSeriesColoursAndALightOneRestoresThemExactly)
{
    const QColor navy(0, 0, 96);
    // ToStoredColour puts red in the low byte, so navy (0, 0, 96) is stored as 0x600000. The line
    // and the bar get the same colour, and one expected value serves both.
    FSettings->SetAsInteger("Line1", TBaseDisplayForm::ToStoredColour(navy));
    FSettings->SetAsInteger("Bar1", TBaseDisplayForm::ToStoredColour(navy));
    TGridChart window(FSettings);
    TChartSeries& line = window.AddLineSeries("Line");
    TChartSeries& bar = window.AddBarSeries("Bar", false, 0);
    line.AddXY(1, 1);
    bar.AddXY(1, 1);
    window.Display();
    // The order matters: dark to dark, to light, to dark again and back to Classic. A series that
    // adapted its current colour instead of its base colour would drift with every step and not
    // end at navy.
    for (const char* theme : {"Modern Dark", "Very Dark", "Modern Light", "Modern Dark", "Classic"}) {
        TQuorvaneThemes::SetTheme(theme);
        const QColor expected =
            TQuorvaneThemes::AdaptColour(navy, TQuorvaneThemes::StyleColor(TStyleColor::scPanel), true);
        EXPECT_EQ(line.Colour, expected) << theme;
        EXPECT_EQ(bar.Colour, expected) << theme;
        EXPECT_EQ(bar.OutlineColour, expected) << theme;
        if (TQuorvaneThemes::IsDarkMode()) {
            EXPECT_NE(line.Colour, navy) << theme << ": navy on a dark panel is lightened";
        } else {
            EXPECT_EQ(line.Colour, navy) << theme << ": exactly the settings colour again";
        }
        // The drawn series are fetched anew in each round, so no pointer from before the theme
        // switch is used.
        const auto drawn = window.Chart->DrawnSeriesOf(0);
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_EQ(static_cast<QXYSeries*>(drawn.first())->color(), expected) << theme << ": the drawing follows";
    }
}

TEST_F(BaseDisplayTest, SuppressedNullValuesLeaveAGapAndOthersGoInWhole)
{
    TDataSeries data(3);
    data.Name = "Data";
    data.SetData(0, 1);
    data.SetData(1, NaN);
    data.SetData(2, 3);
    data.SuppressNullValues = true;
    data.RightAxis = true;
    TGridChart window(FSettings);
    window.resize(600, 400);
    // The same data object is changed and added a second time below. The first series must keep
    // its gap and its type, so it cannot depend on the object after this call.
    const TChartSeries& gapped = window.AddDataSeries(data);
    data.SuppressNullValues = false;
    data.SeriesType = TSeriesType::stBar;
    const TChartSeries& whole = window.AddDataSeries(data);
    window.Display();

    ASSERT_EQ(gapped.Count(), 3);
    // The data has no times of its own here, so the points stand at 0, 1 and 2.
    EXPECT_EQ(gapped.XValues(), (std::vector<double>{0, 1, 2}));
    EXPECT_FALSE(gapped.IsNull(0));
    EXPECT_TRUE(gapped.IsNull(1));
    EXPECT_FALSE(gapped.XDateTime) << "x values are positions";
    EXPECT_TRUE(gapped.RightAxis);
    EXPECT_EQ(window.Chart->DrawnSeriesOf(0).size(), 2) << "the line is drawn in two pieces around the gap";
    // The values 1 and 3 stand alone on either side of the gap: two pieces of one point each, two
    // points in all.
    EXPECT_EQ(window.Chart->DrawnPointCount(0), 2);
    EXPECT_FALSE(whole.IsNull(1));
    EXPECT_TRUE(std::isnan(whole.YValue(1))) << "without suppression the NaN goes in as it is";
    EXPECT_TRUE(whole.IsBar());
    // Both series are on the right axis, so the right value is reported and the left one is not.
    EXPECT_TRUE(window.ShowRightValue());
    EXPECT_FALSE(window.ShowLeftValue());
}

TEST_F(BaseDisplayTest, TitlesNeedAChartTitleForAnyLineAndKeepAxisTitlesForEmptyArguments)
{
    TGridChart window(FSettings);
    // No title line appears without a chart title, but the table title and the axis titles of this
    // call are stored all the same. The second call relies on that when it passes empty axis
    // titles.
    window.Titles("", "Table", "Only a subtitle", "MW", "Time", "$/MWh");
    EXPECT_TRUE(window.Chart->TitleLines().isEmpty());
    EXPECT_EQ(window.TableTitle(), "Table");
    window.Titles("Prices", "", "Sub", "", "", "");
    EXPECT_EQ(window.Chart->TitleLines(), (QStringList{"Prices", "Sub"}));
    EXPECT_EQ(window.TableTitle(), "Prices") << "the chart title stands in";
    EXPECT_EQ(window.Chart->Axis(TChartAxisId::Left).Title, "MW") << "an empty argument keeps the axis title";
    EXPECT_EQ(window.Chart->Axis(TChartAxisId::Bottom).Title, "Time");
    EXPECT_EQ(window.Chart->Axis(TChartAxisId::Right).Title, "$/MWh");
}

// A window shown at a fixed size with a labelled left series and a right series, both
// axes fixed, so the hint reads known values at known pixels.
struct THintWindow
{
    explicit THintWindow(const ISettingsPtr& settings) : Window(settings)
    {
        Window.resize(700, 420);
        TChartSeries& left = Window.AddLineSeries("Demand");
        TChartSeries& right = Window.AddLineSeries("Price");
        right.RightAxis = true;
        // Both series have points at the same places, 0 to 4, but just the left one carries
        // labels.
        for (int i = 0; i < 5; ++i) {
            left.AddXY(i, 1000 + i, QStringLiteral("L%1").arg(i));
            right.AddXY(i, 50);
        }
        Window.Titles("Hint", "", "", "MW", "", "$/MWh");
        // The plot's middle reads the middle of each axis.
        Window.Chart->Axis(TChartAxisId::Left).MaximumOffset = 0;
        Window.Display();
        Window.show();
        // The ASSERT macros return from the function and cannot be used in a constructor, hence
        // EXPECT. The wait is needed because the pixel positions are taken from the laid-out plot.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
        SetLeft(1234.5);
        SetRight(0, 200);
    }
    ~THintWindow() { Window.hide(); }
    void SetLeft(double centre)
    {
        TChartAxisState& a = Window.Chart->Axis(TChartAxisId::Left);
        a.AutomaticMinimum = a.AutomaticMaximum = false;
        // The range reaches 1000 to either side, so the middle of the plot reads the centre:
        // 1234.5 gives an axis from 234.5 to 2234.5.
        a.Minimum = centre - 1000;
        a.Maximum = centre + 1000;
        // Rebuilding at once makes the pixels that At asks for belong to the new range.
        Window.Chart->RebuildNow();
    }
    void SetRight(double min, double max)
    {
        TChartAxisState& a = Window.Chart->Axis(TChartAxisId::Right);
        a.AutomaticMinimum = a.AutomaticMaximum = false;
        a.Minimum = min;
        a.Maximum = max;
        Window.Chart->RebuildNow();
    }
    // The x pixel comes from the bottom axis, the y pixel is half way down the plot. There the
    // left axis reads its centre and the right axis the mean of its bounds.
    QPointF At(double x) const
    {
        const QRectF plot = Window.Chart->PlotArea();
        return {Window.Chart->PixelOf(TChartAxisId::Bottom, x), plot.top() + plot.height() / 2};
    }
    TGridChart Window;
};

TEST_F(BaseDisplayTest, HintShowsTheLabelAndTheAxisValuesUnderTheMouse)
{
    THintWindow w(FSettings);
    QLabel* hint = w.Window.lblHint;
    w.Window.ChartMouseMove(w.At(2));
    EXPECT_TRUE(hint->isVisible());
    // The left middle of 1234.5 is shown without decimals and with a thousands separator, the
    // right middle of 0 to 200 as 100.0.
    EXPECT_EQ(hint->text(), "L2  1,235 MW, 100.0 $/MWh");

    // Smaller values get one decimal: 12.34 is shown as 12.3. The mouse at 1.4 is nearer to point
    // 1 than to point 2, so the label is L1.
    w.SetLeft(12.34);
    w.SetRight(-1000, 1000);
    w.Window.ChartMouseMove(w.At(1.4));
    EXPECT_EQ(hint->text(), "L1  12.3 MW, 0.0 $/MWh");

    // Below the plot: no value, no hint.
    w.Window.ChartMouseMove(QPointF(w.At(1).x(), w.Window.Chart->PlotArea().bottom() + 5));
    EXPECT_FALSE(hint->isVisible());

    // Placed 24 below and 10 left of the mouse, but never past the chart's right edge.
    w.Window.ChartMouseMove(w.At(1));
    // The mouse position is relative to the chart, while the hint is placed in the panel around
    // it; the chart's offset in the panel has to be added.
    const QPoint chartAt = w.Window.Chart->mapTo(w.Window.PnlForChart, QPoint());
    EXPECT_EQ(hint->x(), static_cast<int>(w.At(1).x()) + chartAt.x() - 10);
    EXPECT_EQ(hint->y(), static_cast<int>(w.At(1).y()) + chartAt.y() + 24);
    w.Window.ChartMouseMove(w.At(4));
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width, hence
    // the 1.
    EXPECT_EQ(hint->geometry().right() + 1, chartAt.x() + w.Window.Chart->width()) << "flush with the right edge";

    // Only while the tool tip is on; leaving the chart hides it.
    w.Window.ShowTooltip(false);
    w.Window.ChartMouseMove(w.At(1));
    EXPECT_FALSE(hint->isVisible());
    w.Window.ShowTooltip(true);
    w.Window.ChartMouseMove(w.At(1));
    EXPECT_TRUE(hint->isVisible());
    emit w.Window.Chart->MouseLeft();
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(BaseDisplayTest, DateTimeHintWithoutLabelsShowsTheBottomAxisTime)
{
    TGridChart window(FSettings);
    window.resize(700, 420);
    TChartSeries& s = window.AddLineSeries("Price");
    // A TDateTime counts days, so 1/288 is five minutes. The thirteen points run from 10:00 to
    // 11:00 and point 6 is at 10:30, which is the time the hint must show.
    const TDateTime start = EncodeDateTime(2026, 3, 9, 10, 0, 0, 0);
    for (int i = 0; i <= 12; ++i)
        s.AddXY(start + i / 288.0, 100);
    window.Titles("Hint", "", "", "$/MWh", "", "");
    window.Display();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRectF plot = window.Chart->PlotArea();
    const double x = window.Chart->PixelOf(TChartAxisId::Bottom, start + 6 / 288.0);
    window.ChartMouseMove(QPointF(x, plot.top() + 3));
    // Just the start is compared, because the value after it depends on the pixel below the plot's
    // top edge.
    EXPECT_TRUE(window.lblHint->text().startsWith("09-Mar 10:30  ")) << window.lblHint->text().toStdString();
}

TEST_F(BaseDisplayTest, ALegendClickHidesTheSeriesFromChartAndTableAndSurvivesARebuild)
{
    TGridChart window(FSettings);
    auto build = [&] {
        // BeforeSeriesRebuild comes before the series are cleared. ApplyHiddenSeries comes after
        // the new ones are added, since it finds them by title and can switch off nothing that is
        // not there yet.
        window.BeforeSeriesRebuild();
        window.ClearSeries();
        for (const char* title : {"NSW1", "VIC1"}) {
            TChartSeries& s = window.AddLineSeries(title);
            for (int i = 0; i < 3; ++i)
                s.AddXY(i, i);
        }
        window.Titles("Prices", "", "", "", "", "");
        window.Display();
        window.ApplyHiddenSeries();
        window.Chart->RebuildNow();
    };
    build();
    QLegendMarker* vic = nullptr;
    for (QLegendMarker* marker : window.Chart->chart()->legend()->markers())
        if (marker->label() == "VIC1")
            vic = marker;
    ASSERT_NE(vic, nullptr);
    // Emitting the marker's signal stands in for a mouse click on the legend.
    emit vic->clicked();
    EXPECT_EQ(window.HiddenSeries(), QStringList{"VIC1"});
    EXPECT_FALSE(window.Chart->SeriesAt(1).Active);
    // The click changes the series' Active flag; the rebuild makes sure that the drawn point count
    // is taken after it.
    window.Chart->RebuildNow();
    EXPECT_EQ(window.Chart->DrawnPointCount(1), 0) << "not drawn";

    // A second kind of window shows that the table drops a hidden series: NSW1 is clicked away and
    // just the time and VIC1 columns remain.
    TListChart list(FSettings);
    for (const char* title : {"NSW1", "VIC1"}) {
        TChartSeries& s = list.AddLineSeries(title);
        s.AddXY(1, 1);
    }
    list.Display();
    list.UpdateTable();
    list.Chart->RebuildNow();
    for (QLegendMarker* marker : list.Chart->chart()->legend()->markers())
        if (marker->label() == "NSW1")
            emit marker->clicked();
    EXPECT_EQ(list.TableModel().Headings(), (QStringList{"Time-ending", "VIC1"})) << "the table follows the click";

    build();
    EXPECT_FALSE(window.Chart->SeriesAt(1).Active) << "switched off again after the rebuild";
    EXPECT_TRUE(window.Chart->SeriesAt(0).Active);
    window.SetHiddenSeries({"nsw1"});
    // The new list replaces the old one and works both ways: NSW1 is switched off, and VIC1,
    // hidden until now, comes back.
    window.ApplyHiddenSeries();
    EXPECT_FALSE(window.Chart->SeriesAt(0).Active) << "titles compared ignoring case";
    EXPECT_TRUE(window.Chart->SeriesAt(1).Active);
}

TEST_F(BaseDisplayTest, AValueFormatBeginningWithCapitalALeavesTheGeneralFormat)
{
    TGridChart window(FSettings);
    EXPECT_EQ(window.ValueFormat(), "0.00");
    EXPECT_EQ(window.AddLineSeries("Before").ValueFormat, "0.00");
    EXPECT_EQ(window.FormatValue(1.5), "1.50");
    // Format is what is passed in, Stored what the window keeps. "Auto" and "A" both become empty,
    // which stands for the general format; "auto" with a small letter is kept as a format text.
    const struct
    {
        const char* Format;
        const char* Stored;
        const char* Shown;
    } cases[] = {{"Auto", "", "1.23456789"}, {"A", "", "1.23456789"}, {"0.0", "0.0", "1.2"}, {"auto", "auto", "auto"}};
    for (const auto& c : cases) {
        window.SetValueFormat(c.Format);
        EXPECT_EQ(window.ValueFormat(), c.Stored) << c.Format;
        if (QString(c.Stored).isEmpty()) {
            EXPECT_EQ(window.FormatValue(1.23456789), c.Shown);
            EXPECT_TRUE(window.AddLineSeries("After").ValueFormat.isEmpty()) << "a series gets no format of its own";
        }
    }
}

TEST_F(BaseDisplayTest, CapacityScaleFixesTheLeftAxisAndAnInvertedRangeReturnsItToAutomatic)
{
    TMessageCapture messages;
    TGridChart window(FSettings);
    TChartSeries& s = window.AddLineSeries("Output");
    s.AddXY(1, 150);
    s.AddXY(2, 250);
    window.Display();
    // This refers to the chart's own axis state, so the checks below see each change without
    // fetching it again.
    const TChartAxisState& left = window.Chart->Axis(TChartAxisId::Left);

    window.SetCapacityScale(500, 0, true);
    EXPECT_TRUE(left.AutomaticMaximum) << "nothing while scale-to-capacity is off";

    window.SetScaleToCapacityOption(true);
    window.SetScaleToCapacity(true);
    // The maximum is the first argument and the minimum the second: the axis runs from 100 to 500.
    window.SetCapacityScale(500, 100, true);
    EXPECT_FALSE(left.AutomaticMinimum);
    EXPECT_DOUBLE_EQ(window.Chart->AxisMinimum(TChartAxisId::Left), 100);
    EXPECT_DOUBLE_EQ(window.Chart->AxisMaximum(TChartAxisId::Left), 500);
    // A false last argument withdraws the range, although scale-to-capacity itself stays on.
    window.SetCapacityScale(0, 0, false);
    EXPECT_TRUE(left.AutomaticMinimum && left.AutomaticMaximum);

    // The axis dialog with "Scale to capacity" ticked over a maximum below the minimum.
    window.SetCapacityScale(50, 400, true);
    // ScaleYAxis blocks in its modal dialog, so the answer is given from a callback that runs
    // meanwhile.
    ASSERT_TRUE(AnswerModal([&] { window.ScaleYAxis(); },
                            [](QWidget& modal) {
                                // The cast to a reference throws when some other window has come
                                // up, so the test cannot go on with the wrong one.
                                auto& dialog = dynamic_cast<TAxisScalingForm&>(modal);
                                EXPECT_TRUE(dialog.ChkLeftScaleCapacity->isChecked());
                                dialog.BtnOK->click();
                            }));
    EXPECT_TRUE(window.ScaleToCapacity());
    EXPECT_TRUE(left.AutomaticMinimum && left.AutomaticMaximum) << "an inverted range is no range";
    // On automatic the axis starts at the smallest value, 150, and not at either of the refused
    // bounds.
    EXPECT_DOUBLE_EQ(window.Chart->AxisMinimum(TChartAxisId::Left), 150);
    EXPECT_TRUE(window.AxisSettings().LeftScaleCapacity);
    EXPECT_TRUE(window.AxisSettings().LeftMinEnabled);

    // Fixed bounds from the dialog, kept for its next run.
    ASSERT_TRUE(AnswerModal([&] { window.ScaleYAxis(); },
                            [](QWidget& modal) {
                                auto& dialog = dynamic_cast<TAxisScalingForm&>(modal);
                                // The capacity box is cleared first, because while it is ticked
                                // the bound boxes are locked. Setting the values does not tick the
                                // boxes, so both are ticked as well before OK.
                                dialog.ChkLeftScaleCapacity->setChecked(false);
                                dialog.SetLeftMinimum(-10);
                                dialog.SetLeftMaximum(900);
                                dialog.ChkLeftMin->setChecked(true);
                                dialog.ChkLeftMax->setChecked(true);
                                dialog.BtnOK->click();
                            }));
    EXPECT_FALSE(window.ScaleToCapacity());
    EXPECT_DOUBLE_EQ(window.Chart->AxisMinimum(TChartAxisId::Left), -10);
    EXPECT_DOUBLE_EQ(window.Chart->AxisMaximum(TChartAxisId::Left), 900);
    EXPECT_TRUE(window.AxisSettings().LeftMin && window.AxisSettings().LeftMax);
    EXPECT_TRUE(messages.Boxes.isEmpty());
}

TEST_F(BaseDisplayTest, YAxisMinimumOnlyBelowEveryValue)
{
    TGridChart window(FSettings);
    // With no series the smallest value is still at its starting point of 1e100, so -5 counts as
    // below it and the minimum becomes fixed.
    window.YAxisMinimum(-5);
    EXPECT_FALSE(window.Chart->Axis(TChartAxisId::Left).AutomaticMinimum) << "no series: below 1e100";
    // Reset by hand; otherwise the flag left from the call above would still be false at the next
    // check.
    window.Chart->Axis(TChartAxisId::Left).AutomaticMinimum = true;
    TChartSeries& s = window.AddLineSeries("S");
    s.AddXY(0, 10);
    // The one value is 10: a minimum of 20 would cut it off and is ignored, 5 lies below it and is
    // taken.
    window.YAxisMinimum(20);
    EXPECT_TRUE(window.Chart->Axis(TChartAxisId::Left).AutomaticMinimum);
    window.YAxisMinimum(5);
    EXPECT_DOUBLE_EQ(window.Chart->AxisMinimum(TChartAxisId::Left), 5);
}

TEST_F(BaseDisplayTest, TimeseriesPointsAreLabelledOnlyForTheFirstSeriesAndStopAtItsEnd)
{
    TTimeseries prices("Price");
    const TDateTime start = EncodeDateTime(2026, 1, 5, 0, 5, 0, 0);
    // Four points, 00:05 to 00:20, with the values 0, 10, 20 and 30.
    for (int i = 0; i < 4; ++i)
        prices.Values().Add(start + i / 288.0, 10.0 * i, false);
    TGridChart window(FSettings);
    // The range is given by first and last index, both included. Of 1 to 10 just 1, 2 and 3 exist,
    // so the first label is 00:10 and the last value 30.
    const TChartSeries& first = window.AddTimeseries(TSeriesType::stLine, prices, "First", 1, 10, "hh:nn");
    const TChartSeries& second = window.AddTimeseries(TSeriesType::stBar, prices, "Second", 0, 1, "hh:nn");
    // A first index after the last gives an empty series, not an error.
    const TChartSeries& none = window.AddTimeseries(TSeriesType::stPoint, prices, "None", 3, 2, "hh:nn");
    EXPECT_EQ(first.Count(), 3) << "indices past the series' end are not read";
    EXPECT_EQ(first.Label(0), "00:10");
    EXPECT_DOUBLE_EQ(first.YValue(2), 30);
    EXPECT_EQ(second.Count(), 2);
    EXPECT_EQ(second.LabelCount(), 0);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_THROW(window.AddTimeseries(TSeriesType::stPointEx, prices, "X", 0, 1, "hh:nn"), EArgumentException);
    // The title is matched ignoring case, and the answer is the very series in the chart, not a
    // copy.
    EXPECT_EQ(window.FindSeries("SECOND"), &second);
    EXPECT_EQ(window.FindSeries("Third"), nullptr);
}

TEST_F(BaseDisplayTest, LineWidthReachesLinesOnlyAndTheMenuReadsItsCaption)
{
    TGridChart window(FSettings);
    TChartSeries& line = window.AddLineSeries("Line");
    TChartSeries& fast = window.AddFastSeries("Fast", false);
    TChartSeries& gantt = window.AddGanttSeries("Gantt");
    EXPECT_EQ(line.PenWidth, 2);
    QAction* three = window.LineWidth1->findChild<QAction*>("MnuLineWidth3");
    ASSERT_NE(three, nullptr);
    // Triggering the menu action changes the lines that are already there; the series added at the
    // end shows that later ones start with the new width.
    three->trigger();
    EXPECT_EQ(window.LineWidth(), 3);
    EXPECT_EQ(line.PenWidth, 3);
    EXPECT_EQ(fast.PenWidth, 3);
    EXPECT_EQ(gantt.PenWidth, 2) << "a Gantt keeps its pen";
    EXPECT_EQ(window.AddLineSeries("New").PenWidth, 3);
}

// Stands in for the main window and counts how often a chart passes F5 on to it.
class TRefreshCounter final : public IPriceBarForm
{
public:
    void LiveDataRefresh() override { ++Refreshes; }
    int Refreshes = 0;
};

TEST_F(BaseDisplayTest, KeysCopyAndSwitchTheViewAndF5RefreshesTheLiveData)
{
    TClipboardCapture clipboard;
    TGridChart window(FSettings);
    TChartSeries& s = window.AddLineSeries("Price");
    s.AddXY(1, 2);
    window.Titles("Prices", "", "", "", "", "");
    window.Display();
    window.resize(400, 300);

    // The key goes to the chart widget and not to the window, so the test covers the way from the
    // child that has the keyboard.
    QTest::keyClick(window.Chart, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(clipboard.Image.isNull()) << "the chart is copied while it shows";
    QTest::keyClick(window.Chart, Qt::Key_T, Qt::ControlModifier);
    // The window is not shown in this test, so isVisible would be false for both widgets; isHidden
    // tells which of them was switched off. The menu actions have a visibility of their own.
    EXPECT_TRUE(window.Chart->isHidden());
    EXPECT_FALSE(window.Grid->isHidden());
    EXPECT_TRUE(window.PopChart->isVisible());
    EXPECT_FALSE(window.PopTable->isVisible());
    EXPECT_FALSE(window.PopPrint->isVisible());
    QTest::keyClick(window.Grid, Qt::Key_C, Qt::ControlModifier);
    // The chart title heads the first column because no table title was given. Cells are parted by
    // tabs and rows by CR LF, and the values use the default format of two decimals.
    EXPECT_EQ(clipboard.Text, "Prices\tPrice\r\n1.00\t2.00") << "the table, ahead of the grid's own copy";
    QTest::keyClick(window.Grid, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(window.Chart->isHidden());

    TRefreshCounter mainWindow;
    struct TWithMainWindow : TGridChart
    {
        // The pointer to the main window is set from a derived class. The counter is declared
        // before the chart and so outlives it.
        explicit TWithMainWindow(IPriceBarForm* bar) { PriceBar = bar; }
    } withBar(&mainWindow);
    QTest::keyClick(withBar.Chart, Qt::Key_F5);
    EXPECT_EQ(mainWindow.Refreshes, 1);
}

TEST_F(BaseDisplayTest, CopyChartAddsAStripOfTheChartBackgroundWithOnlyTheLogo)
{
    TClipboardCapture clipboard;
    for (const char* theme : {"Classic", "Very Dark"}) {
        TQuorvaneThemes::SetTheme(theme);
        TGridChart window(FSettings);
        window.resize(500, 320);
        TChartSeries& s = window.AddLineSeries("Price");
        s.AddXY(1, 2);
        s.AddXY(2, 3);
        window.Display();
        window.CopyChart();
        // Both pictures are brought to the same opaque format, so their pixels can be compared as
        // plain numbers.
        const QImage picture = clipboard.Image.convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(picture.isNull()) << theme;
        const QImage chart = window.Chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(picture.size(), QSize(chart.width(), chart.height() + 24)) << theme;
        const QRgb background = window.Chart->chart()->backgroundBrush().color().rgb();
        // The logo is 144 by 24 and keeps 2 pixels from the right and bottom edges. The added
        // strip is 24 high too, so the logo reaches 2 pixels up into the chart: for a chart 320
        // high the picture is 344 high and the logo starts at 318.
        const QRect logo(picture.width() - 144 - 2, picture.height() - 24 - 2, 144, 24);
        int marked = 0;
        for (int y = chart.height(); y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixel(x, y) == background)
                    continue;
                EXPECT_TRUE(logo.contains(x, y)) << theme << ": only the logo marks the strip, " << x << "," << y;
                ++marked;
            }
        // Without this the loop would also pass on a strip that is background throughout.
        EXPECT_GT(marked, 50) << theme << ": the logo shows";
        // ANDed in: white leaves the chart as it was, so the picture is never lighter.
        for (int y = picture.height() - 26; y < chart.height(); ++y)
            for (int x = logo.left(); x < picture.width(); ++x)
                EXPECT_LE(qGray(picture.pixel(x, y)), qGray(chart.pixel(x, y)));
        clipboard.Refuse = true;
        window.CopyChart(); // a clipboard held elsewhere: nothing, no message
        // Released again, or the copy in the next theme's round would be refused as well.
        clipboard.Refuse = false;
    }
}

TEST_F(BaseDisplayTest, TheBaseTableCopyIsNotImplemented)
{
    // An empty subclass adds no table, so the calls reach the base's own code: the copy throws,
    // while showing the table still switches the menu items.
    struct TBare : TBaseDisplayForm
    {
    } bare;
    EXPECT_THROW(bare.CopyGridToClipboard(), Exception);
    bare.ShowTable();
    EXPECT_TRUE(bare.PopChart->isVisible());
    EXPECT_FALSE(bare.PopTable->isVisible());
}

TEST_F(BaseDisplayTest, LongSeriesAreDecimatedToThePlotWidthKeepingTheirExtremes)
{
    TGridChart window(FSettings);
    window.resize(1200, 600);
    window.show();
    // The window has to be laid out first, since the number of points drawn depends on the plot's
    // width.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TChartSeries& s = window.AddFastSeries("Year", true);
    const TDateTime start = EncodeDateTime(2025, 1, 1, 0, 5, 0, 0);
    // A year of five-minute points, 365 times 288. The sine stays within 100, and the spike at
    // point 70000 comes to about 5098 (5000 plus 100 times the sine of 140), so a highest value
    // above 5000 can come from that one point alone.
    for (int i = 0; i < 105120; ++i)
        s.AddXY(start + i / 288.0, std::sin(i / 500.0) * 100 + (i == 70000 ? 5000 : 0));
    window.Display();
    const int drawn = window.Chart->DrawnPointCount(0);
    // Two points a pixel column, of the plot as it was laid out before this drawing.
    EXPECT_LE(drawn, 2 * (static_cast<int>(window.Chart->PlotArea().width()) + 24));
    // The lower limit guards against thinning the line out too far.
    EXPECT_GT(drawn, 500);
    double highest = -1e9;
    for (QAbstractSeries* piece : window.Chart->DrawnSeriesOf(0))
        for (const QPointF& p : static_cast<QXYSeries*>(piece)->points())
            highest = std::max(highest, p.y());
    EXPECT_GT(highest, 5000) << "the spike survives";
    window.hide();
}

TEST_F(BaseDisplayTest, ARubberBandToTheRightZoomsAndUnzoomRestoresTheRanges)
{
    TGridChart window(FSettings);
    window.resize(600, 400);
    TChartSeries& s = window.AddLineSeries("Price");
    for (int i = 0; i <= 100; ++i)
        s.AddXY(i, i);
    window.Display();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRectF plot = window.Chart->PlotArea();
    // A chart view receives its mouse events through its viewport, so the drag is sent there.
    QWidget* viewport = window.Chart->viewport();
    auto drag = [&](QPointF from, QPointF to) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, from.toPoint());
        QTest::mouseMove(viewport, to.toPoint());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to.toPoint());
    };
    // The drag runs from a quarter to half of the plot's width. On an axis from 0 to 100 that is
    // 25 to 50; the tolerance of 1 allows for rounding to whole pixels.
    const QPointF a(plot.left() + plot.width() * 0.25, plot.top() + plot.height() * 0.25);
    const QPointF b(plot.left() + plot.width() * 0.5, plot.top() + plot.height() * 0.75);
    drag(a, b);
    ASSERT_TRUE(window.Chart->IsZoomed());
    EXPECT_NEAR(window.Chart->AxisMinimum(TChartAxisId::Bottom), 25, 1);
    EXPECT_NEAR(window.Chart->AxisMaximum(TChartAxisId::Bottom), 50, 1);
    window.Unzoom->trigger();
    EXPECT_FALSE(window.Chart->IsZoomed());
    EXPECT_DOUBLE_EQ(window.Chart->AxisMaximum(TChartAxisId::Bottom), 100);
    // Zoomed in once more, so that the leftward drag has a zoom to undo.
    drag(a, b);
    drag(b, a); // leftwards: back to the whole range
    EXPECT_FALSE(window.Chart->IsZoomed());
    window.hide();
}

TEST_F(BaseDisplayTest, ABusyWindowRefusesToCloseAndAClosedOneDropsItsSeries)
{
    // The window deletes itself when closed, so it is on the heap and a QPointer, which turns null
    // with it, watches it.
    QPointer<TGridChart> window = new TGridChart(FSettings);
    window->AddLineSeries("Price").AddXY(1, 1);
    window->SetCanClose(false);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(window->Chart->SeriesCount(), 1);
    window->SetCanClose(true);
    EXPECT_TRUE(window->close());
    // The deletion is posted as an event and no event loop is running here, so it has to be
    // delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "freed on close";
}

TEST_F(BaseDisplayTest, PrintingDrawsTheChartOnALandscapePage)
{
    TGridChart window(FSettings);
    window.resize(500, 300);
    TChartSeries& s = window.AddLineSeries("Price");
    s.AddXY(1, 2);
    s.AddXY(2, 4);
    window.Display();
    const QString file = FFolder.filePath("chart.pdf");
    {
        // The writer completes the file in its destructor. The inner block ends its life before
        // the file size is read.
        QPdfWriter pdf(file);
        window.RenderChart(pdf);
        EXPECT_EQ(pdf.pageLayout().orientation(), QPageLayout::Landscape);
    }
    EXPECT_GT(QFileInfo(file).size(), 1000);
}

// The colours the main window seeds at start-up, for the first few series.
ISettingsPtr GalleryChartSettings()
{
    const QString folder = TestHome() + "/gallery-chart";
    QDir().mkpath(folder);
    auto settings = std::make_shared<TSettings>(TSettings::TOptions{folder, folder + "/bin", folder + "/share", nullptr});
    // Red is in the low byte here as well: the bars are light blue, the first line red and the
    // second green. A missing bar key would give a random colour, and the gallery pictures would
    // differ from run to run.
    settings->SetAsInteger("Bar1", 0xE0A040);
    settings->SetAsInteger("Line1", 0x0000D0);
    settings->SetAsInteger("Line2", 0x008000);
    return settings;
}

// The gallery: a chart with lines, bars and a legend, and its grid table.
std::unique_ptr<TGridChart> SampleChart()
{
    auto window = std::make_unique<TGridChart>(GalleryChartSettings());
    window->resize(720, 420);
    TChartSeries& demand = window->AddBarSeries("Demand", false, 0);
    TChartSeries& price = window->AddLineSeries("NSW1 Price");
    TChartSeries& forecast = window->AddLineSeries("Forecast");
    forecast.RightAxis = price.RightAxis = true;
    // Forty-eight half hours, each marked by its end: the first is 00:30 and the last midnight of
    // the next day.
    const TDateTime start = EncodeDateTime(2026, 6, 15, 0, 30, 0, 0);
    for (int i = 0; i < 48; ++i) {
        const TDateTime t = start + i / 48.0;
        demand.AddXY(t, 6500 + 1800 * std::sin((i - 14) / 7.6));
        // The one-off 240 at point 36 puts a price spike at 18:30 on top of the smooth curve.
        price.AddXY(t, 80 + 60 * std::sin((i - 20) / 5.0) + (i == 36 ? 240 : 0));
        forecast.AddXY(t, 90 + 40 * std::sin((i - 18) / 5.5));
    }
    window->Titles("NSW1 Demand and Price", "Time-ending", "Monday 15 June", "Demand (MW)", "", "Price ($/MWh)");
    // Turned to read upwards, as the analysis windows have their price axis.
    window->Chart->Axis(TChartAxisId::Right).TitleAngle = 90;
    window->Display();
    return window;
}

// Both value axes at a fixed size, matched with control images: one grid (the left
// axis') and every right-hand label clear of its tick.
std::unique_ptr<QWidget> TwoAxesChart()
{
    auto window = std::make_unique<TGridChart>(GalleryChartSettings());
    // A fixed size keeps the layout from changing the picture that the control image is compared
    // with.
    window->setFixedSize(480, 300);
    TChartSeries& demand = window->AddLineSeries("Demand");
    TChartSeries& price = window->AddLineSeries("Price");
    price.RightAxis = true;
    const TDateTime start = EncodeDateTime(2026, 6, 15, 4, 0, 0, 0);
    for (int i = 0; i <= 24; ++i) {
        demand.AddXY(start + i / 48.0, 6000 + 2000 * std::sin(i / 4.0));
        price.AddXY(start + i / 48.0, 150 + 150 * std::cos(i / 5.0));
    }
    // An empty chart title leaves out the title lines, so the plot and its two axes have the
    // window to themselves.
    window->Titles("", "", "", "Demand (MW)", "", "Price ($/MWh)");
    window->Display();
    return window;
}

QV_GALLERY_WINDOW("ChartWindow", [] { return SampleChart(); });
QV_GALLERY_CONTROL_WINDOW("ChartAxes", TwoAxesChart);
QV_GALLERY_WINDOW("ChartWindowTable", [] {
    // SampleChart builds a new window on each call, so switching this one to its table leaves the
    // chart picture as it is.
    auto window = SampleChart();
    window->ShowTable();
    return window;
});

} // namespace
