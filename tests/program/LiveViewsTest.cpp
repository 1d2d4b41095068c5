// The live windows in the running program over the local peers' market day: opened as
// the user opens them, filled from the live snapshot by the data passes, one thing
// changed, closed, and what they keep read back from the settings.
#include "ProgramHarness.h"

#include "views/live/LiveMarket.h"
#include "views/live/Overview.h"
#include "views/live/ReportWindows.h"
#include "DataManager.h"
#include "QuorvaneThemes.h"
#include "SettingsDataFile.h"
#include "TimeseriesData.CurrentPeriod.h"

#include <QCheckBox>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>

namespace qv::test {
namespace {

using LiveViewsTest = ProgramHarness;

// The newest interval's prices have reached the snapshot.
bool PricesIn(TPriceBarForm& bar)
{
    const TDataManager* data = bar.LiveData();
    if (!data || data->Current().Regions().Count() == 0)
        return false;
    for (const auto& region : data->Current().Regions())
        if (std::isnan(region->DispatchPrice))
            return false;
    return true;
}

// A figure as the lists show one ("#,##0.00"), not the "0.00" of an average never
// worked out.
bool AFigure(QString text)
{
    bool ok = false;
    text.remove(u',').toDouble(&ok);
    return ok && text != u"0.00";
}

// One start of the program (each costs half a minute under the sanitizers): the
// overview opens from the bar with the day's regions drawn, its animation switched on
// and kept, and with windows saved automatically its place too; the three report
// windows open through the window factory filled from the snapshot and stay so over a
// refresh; a live chart of a region's price, opened as the overview's menu opens it,
// charts the day and is saved under a name for the next start.
TEST_F(LiveViewsTest, TheOverviewReportsAndALiveChartOverTheDayKeepWhatTheUserChanged)
{
    TProgramStart start;
    start.Settings << QStringLiteral("SaveWindows=Auto");
    start.TimeoutMs = 180000;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return PricesIn(bar); }, 90000));
        auto* overview = dynamic_cast<TOverviewForm*>(bar.OpenOverview());
        ASSERT_NE(overview, nullptr);
        EXPECT_EQ(bar.OpenOverview(), overview) << "one overview at a time";
        EXPECT_TRUE(overview->LblCurrent()->text().startsWith(u"NEM Overview for "));
        EXPECT_FALSE(overview->Picture(QStringLiteral("NSW"))->pixmap().isNull());
        EXPECT_EQ(overview->lvPredispatch()->topLevelItemCount(), 10);
        // Opened at the first prices, it is refreshed by the GUI update after the later
        // passes: the trading period's forecast and the quarter's averages reach it.
        const TCurrentPeriod& current = bar.LiveData()->Current();
        EXPECT_TRUE(WaitUntil([&] {
            return !current.Quarter.isEmpty() && !current.TradingPeriod.isEmpty() &&
                   overview->LblQTDPrices()->text().startsWith(QStringLiteral("  ") + current.Quarter + QStringLiteral(" Spot Price Averages"));
        }, 90000)) << overview->LblQTDPrices()->text().toStdString();
        for (const auto& region : current.Regions())
            EXPECT_FALSE(std::isnan(region->ForecastPrice)) << region->Code().toStdString();
        ASSERT_EQ(overview->lvPrices()->topLevelItemCount(), 5);
        for (int r = 0; r < 5; ++r) {
            const QTreeWidgetItem& row = *overview->lvPrices()->topLevelItem(r);
            EXPECT_TRUE(AFigure(row.text(1))) << row.text(0).toStdString() << " flat " << row.text(1).toStdString();
        }
        for (const char* theme : {"Very Dark", "Classic"}) {
            TQuorvaneThemes::SetTheme(QLatin1String(theme));
            EXPECT_FALSE(Grab(*overview, QStringLiteral("program-overview")).isNull());
        }
        ASSERT_TRUE(Click(overview->chkAnimated()));
        EXPECT_TRUE(overview->TimArrows()->isActive());
        overview->move(60, 70);
        const QPointer<TOverviewForm> alive(overview);
        overview->close();
        EXPECT_TRUE(WaitUntil([&] { return alive.isNull(); }, 5000));

        auto* alarms = dynamic_cast<TAlarmsForm*>(bar.CreateWindow(TFormType::ftAlarms, nullptr));
        auto* qtd = dynamic_cast<TQTDAveragesForm*>(bar.CreateWindow(TFormType::ftQTDAvg, nullptr));
        auto* pd = dynamic_cast<TPredispatchPricesForm*>(bar.CreateWindow(TFormType::ftPreDispatch, nullptr));
        ASSERT_TRUE(alarms && qtd && pd);
        EXPECT_TRUE(alarms->windowTitle().startsWith(u"Alarms ("));
        EXPECT_EQ(qtd->List()->topLevelItemCount(), 11) << "five regions, the month's caption, five regions";
        EXPECT_EQ(qtd->windowTitle(), QStringLiteral("Current Quarter Averages"));
        // The quarter's and the month's flat averages, from the peers' summaries.
        for (const int r : {0, 4, 6, 10})
            EXPECT_TRUE(AFigure(qtd->List()->topLevelItem(r)->text(1))) << r;
        ASSERT_EQ(pd->List()->topLevelItemCount(), 10);
        EXPECT_EQ(pd->List()->headerItem()->text(1), QStringLiteral("QLD"));
        bar.LiveDataRefresh();
        EXPECT_EQ(pd->List()->topLevelItemCount(), 10);
        for (int c = 1; c <= 5; ++c)
            EXPECT_TRUE(AFigure(pd->List()->topLevelItem(0)->text(c))) << "the next interval's forecast, column " << c;
        for (const char* theme : {"Very Dark", "Classic"}) {
            TQuorvaneThemes::SetTheme(QLatin1String(theme));
            EXPECT_FALSE(Grab(*qtd, QStringLiteral("program-qtd")).isNull());
            EXPECT_FALSE(Grab(*pd, QStringLiteral("program-predispatch")).isNull());
        }
        for (TFeatureForm* window : std::initializer_list<TFeatureForm*>{alarms, qtd, pd})
            delete window->DockPanel();

        auto* chart = dynamic_cast<TLiveMarketForm*>(
            bar.NewLiveChart(QStringLiteral("QLD"), {QStringLiteral("Live Dispatch,Price (RRP),QLD")}));
        ASSERT_NE(chart, nullptr);
        ASSERT_EQ(chart->Definitions().Count(), 1);
        EXPECT_TRUE(WaitUntil([&] { return chart->Chart->SeriesCount() > 0 && chart->Chart->SeriesAt(0).Count() > 0; },
                              30000))
            << "the day's prices charted";
        EXPECT_FALSE(Grab(*chart, QStringLiteral("program-livechart")).isNull());
        chart->SetOption(QStringLiteral("Option,LineWidth,3"));
        chart->SetChartName(QStringLiteral("QLD prices"));
        chart->SaveSettings();
        delete chart->DockPanel();
    });
    ASSERT_TRUE(Driven());
    EXPECT_EQ(Setting(QStringLiteral("AnimatedArrows")), QStringLiteral("True"));
    const QStringList place = Setting(QStringLiteral("Form.Overview")).value_or(QString()).split(u',');
    ASSERT_EQ(place.size(), 5);
    EXPECT_EQ(place.mid(2), QStringList({"999", "705", "0"}));
    QFile file(TSettings::GetSettingsDir() + QStringLiteral("LiveCharts.dat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(u"[QLD prices]")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Live Dispatch,Price (RRP),QLD")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Option,LineWidth,3")) << text.toStdString();
}

} // namespace
} // namespace qv::test
