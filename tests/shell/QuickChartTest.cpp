// The ticker's quick chart: actual and forecast prices split at the dispatch time,
// and the summary lines.
#include "DisplayChart.h"
#include "QuickChart.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "TimeseriesData.h"
#include "WindowTestKit.h"

#include <limits>

using namespace qv;
using namespace qv::test;

namespace {

// Stands for a price that is not known; Display has to print it as a question mark, not as a
// number.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// 14:00 on 17 December 2026.
const TDateTime Dispatch = EncodeDateTime(2026, 12, 17, 14, 0, 0, 0);

// Region keeps a pointer to the sibling member Prices, so a copied fixture would point into the
// one it was copied from. The tests therefore build it in place and pass Region on from there.
struct TRegionFixture
{
    TRegionFixture() : Region("New South Wales", "NSW1", "NSW", TLiveNetwork::lnNSW), Prices("NSW1 price")
    {
        Region.PriceSeries = &Prices;
        Region.ForecastPrice = 95.5;
        Region.FlatPrice = 80.25;
        Region.PeakPrice = 1234.6;
        Region.OffPeakPrice = -120;
    }
    void Add(TDateTime t, double price) { Prices.Values().Add(t, price, false); }
    TRegionData Region;
    TTimeseries Prices;
};

std::vector<double> Xs(const TChartSeries& s)
{
    return s.XValues();
}

// Each case puts a single point into a fresh region and counts it in both series, so a wrong
// boundary shows up as 0 or 1 in the named case.
TEST(QuickChartTest, PointsSplitAtTheDispatchTimeAndTheDaysEnd)
{
    // TDateTime counts in days, so 60 * second is one minute, 1/1440 of a day.
    const TDateTime second = 1.0 / 86400;
    const TDateTime midnight = EncodeDateTime(2026, 12, 18, 0, 0, 0, 0);
    const struct
    {
        const char* What;
        TDateTime At;
        // Both flags can be true: the series overlap just after the dispatch time. A point 60 s
        // later is drawn in both, one 90 s later only in the forecast.
        bool Actual, Forecast;
    } cases[] = {
        {"at the dispatch time", Dispatch, true, false},
        {"60 s later", Dispatch + 60 * second, true, true},
        {"90 s later", Dispatch + 90 * second, false, true},
        {"earlier today", Dispatch - 3600 * second, true, false},
        {"yesterday", EncodeDateTime(2026, 12, 16, 23, 55, 0, 0), false, false},
        {"at midnight", midnight, false, true},
        {"after midnight", midnight + 300 * second, false, false},
    };
    // One form serves all the cases, so points left over from an earlier Display would spoil the
    // counts.
    TQuickChartForm form;
    for (const auto& c : cases) {
        TRegionFixture f;
        f.Add(c.At, 50);
        form.Display(f.Region, Dispatch, "14:30");
        ASSERT_EQ(form.Chart->SeriesCount(), 2) << c.What << ": a second call replaces the series";
        const TChartSeries& forecast = form.Chart->SeriesAt(0);
        const TChartSeries& actual = form.Chart->SeriesAt(1);
        EXPECT_EQ(actual.Count(), c.Actual ? 1 : 0) << c.What;
        EXPECT_EQ(forecast.Count(), c.Forecast ? 1 : 0) << c.What;
        EXPECT_EQ(forecast.Colour, QColor(0, 0, 255));
        EXPECT_EQ(actual.Colour, QColor(0, 255, 0));
    }
    // Four points at -300, 0, +300 and +600 s: the first two are actual, the last two forecast,
    // and none falls in the overlap.
    TRegionFixture f;
    for (int i = 0; i < 4; ++i)
        f.Add(Dispatch + (i - 1) * 300 * second, 10.0 * i);
    form.Display(f.Region, Dispatch, "14:30");
    // The exact comparison of doubles holds because both sides come from the same arithmetic and
    // the chart keeps the times unrounded.
    EXPECT_EQ(Xs(form.Chart->SeriesAt(1)), (std::vector<double>{Dispatch - 300 * second, Dispatch}));
    EXPECT_EQ(form.Chart->SeriesAt(0).Count(), 2);
}

// The fixture's prices cover the formats: 95.5 gains a second decimal, 1234.6 is rounded to $1,235
// with a separator, and -120 keeps its sign behind the dollar sign.
TEST(QuickChartTest, TitleLinesFormatThePricesAndAddWeatherOnlyWhenKnown)
{
    TRegionFixture f;
    TQuickChartForm form;
    form.Display(f.Region, Dispatch, "14:30");
    EXPECT_EQ(form.Chart->TitleLines(), (QStringList{"New South Wales Price", "Estimated Forecast for 14:30 $95.50",
                                                     "Estimated Flat $80.25 ~ Peak $1,235 ~ Off-Peak $-120"}));

    f.Region.ForecastPrice = NaN;
    f.Region.Temperature = "31.5";
    f.Region.TempLocation = "Sydney";
    f.Region.TempTime = "13:30";
    f.Region.ForecastMax = "34";
    // The markup characters must come out of TitleLines as they went in, unescaped.
    f.Region.Forecast = "Hot & sunny <b>";
    form.Display(f.Region, Dispatch, "14:30");
    const QStringList lines = form.Chart->TitleLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], "Estimated Forecast for 14:30 ?");
    EXPECT_EQ(lines[3], "31.5 in Sydney at 13:30 EST");
    EXPECT_EQ(lines[4], "Forecast max: 34 Hot & sunny <b>");

    // The two weather lines are independent: without a temperature its line goes and the forecast
    // line stays, so five lines become four.
    f.Region.Temperature.clear();
    form.Display(f.Region, Dispatch, "14:30");
    EXPECT_EQ(form.Chart->TitleLines().size(), 4) << "forecast without temperature";
}

TEST(QuickChartTest, PresenterShowsTheRegionAndHidesOnAnEmptyCode)
{
    TRegionFixture f;
    TQuickChartPresenter present = MakeQuickChartPresenter(
        [&](const QString& code) -> const TRegionData* { return code == "NSW1" ? &f.Region : nullptr; });
    present("NSW1", Dispatch, "14:30", QPoint(40, 50));
    // The presenter does not hand out its window, so the test looks for it by object name among
    // the visible top-level widgets.
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "QuickChartForm" && w->isVisible())
            shown = w;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->size(), QSize(429, 328));
    EXPECT_TRUE(shown->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(shown->windowFlags() & Qt::WindowStaysOnTopHint);
    // The pointer is used again after this call, so the window has to be hidden here and not
    // destroyed.
    present("", 0, "", {});
    EXPECT_FALSE(shown->isVisible());
    present("XXX", Dispatch, "14:30", {});
    EXPECT_FALSE(shown->isVisible()) << "an unknown region hides it";
}

std::unique_ptr<QWidget> SampleQuickChart()
{
    // Static, so that the region outlives the returned form; the count check keeps a second call
    // from adding the points again.
    static TRegionFixture f;
    if (f.Prices.Values().Count() == 0) {
        const TDateTime day = EncodeDateTime(2026, 12, 17, 0, 0, 0, 0);
        // Five-minute points from 00:05 to midnight. Point 168 is 14:00, the dispatch time, and
        // the 300 dollar spike at points 201 to 209, 16:45 to 17:25, lies in the forecast part.
        for (int i = 1; i <= 288; ++i)
            f.Add(day + i / 288.0, 70 + 40 * std::sin(i / 30.0) + (i > 200 && i < 210 ? 300 : 0));
        f.Region.Temperature = "31.5";
        f.Region.TempLocation = "Sydney";
        f.Region.TempTime = "13:30";
        f.Region.ForecastMax = "34";
        f.Region.Forecast = "Sunny.";
    }
    auto form = std::make_unique<TQuickChartForm>();
    form->Display(f.Region, Dispatch, "14:30");
    return form;
}

QV_GALLERY_WINDOW("QuickChart", SampleQuickChart);

} // namespace
