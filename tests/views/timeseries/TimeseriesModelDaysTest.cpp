// The analysis window over the day files the local peers serve (the market model's,
// tests/peers/ModelHistory.h) and the units file they serve: the model's whole fleet
// in the tree, and the five regions' prices over the days drawn, each region its own
// line. QV_MODEL_DAYS=30 draws a month (the screenshot to look at); three days by
// default, a model day being the costly part.
#include "TimeseriesDisplay.h"

#include "MarketData.h"
#include "MarketModel.h"
#include "ModelHistory.h"
#include "QuorvaneThemes.h"
#include "QV2TestSupport.h"
#include "TimeseriesTestSettings.h"
#include "WindowTestKit.h"
#include "ZuGUICommon.h"
#include "ZuQuorvaneFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace qv::test {
namespace {

using TimeseriesModelDaysTest = ScreenshotTest;

TEST_F(TimeseriesModelDaysTest, TheFiveRegionsPricesOverTheServedDays)
{
    const int asked = qEnvironmentVariableIntValue("QV_MODEL_DAYS");
    const int days = asked > 0 ? asked : 3;
    const TDateTime first = EncodeDate(2024, 2, 5);
    QTemporaryDir folder;
    {
        QFile units(folder.filePath(QStringLiteral("Market.12.dat")));
        ASSERT_TRUE(units.open(QIODevice::WriteOnly));
        units.write(replay::MarketUnitsFile());
    }
    const auto market = std::make_shared<TMarketData>();
    TMarketDataLoader().LoadFromFile(*market, folder.filePath(QStringLiteral("Market.12.dat")));
    ASSERT_TRUE(market->GetUnit(replay::Fleet().back().DUID)) << "the units file read";
    for (int d = 0; d < days; ++d) {
        QFile day(TQuorvaneFile::FileName(folder.path(), static_cast<TIntDate>(first + d)));
        ASSERT_TRUE(day.open(QIODevice::WriteOnly));
        day.write(replay::QV2DayFile(first + d));
    }

    for (const char* theme : {"Classic", "Very Dark"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(QString::fromLatin1(theme));
        TTimeseriesDisplayForm form(market, ColouredSettings());
        form.resize(1200, 700);
        form.SetDataFolder(folder.path());
        form.SetStartDate(static_cast<TIntDate>(first));
        form.EndDate = static_cast<TIntDate>(first + days - 1);
        form.LoadDataFiles();
        form.BuildSeriesTree();
        for (const char* region : {"Queensland", "New South Wales", "Victoria", "South Australia", "Tasmania"}) {
            QTreeWidgetItem* node = form.FindNode({QStringLiteral("Price"), QString::fromLatin1(region)});
            ASSERT_TRUE(node) << region;
            form.Tree->SetChecked(node, true);
        }
        form.BuildChart();
        ASSERT_EQ(form.Chart->SeriesCount(), 5);
        // Every half hour of every day, and the regions apart in most of them.
        int apart = 0;
        const int points = form.Chart->SeriesAt(0).Count();
        EXPECT_EQ(points, days * 48);
        for (int i = 0; i < points; ++i) {
            std::set<long> prices;
            for (int s = 0; s < 5; ++s)
                prices.insert(std::lround(form.Chart->SeriesAt(s).YValue(i) * 100));
            apart += prices.size() > 1;
        }
        EXPECT_GT(apart, points * 9 / 10);
        const QImage shot = Grab(form, QStringLiteral("TimeseriesDisplay-ModelDays"));
        EXPECT_FALSE(shot.isNull());
    }
}

} // namespace
} // namespace qv::test
