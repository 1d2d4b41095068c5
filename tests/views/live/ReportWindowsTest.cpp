// The live report windows over the fake live model: the loading panels by run mode,
// the alarm window's caption, the averages and the pre-dispatch rows with their
// colours and "Copy All" texts, the rows of the hour across midnight, F5.

#include "ReportWindows.h"

#include "AlarmsFrame.h"
#include "FixedNow.h"
#include "LiveTestSupport.h"
#include "LoadingPanel.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"
#include "ZuDateUtils.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

const TDateTime Dispatch = EncodeDateTime(2024, 3, 5, 10, 35, 0, 0);
constexpr double Minute = 1.0 / MinsPerDay;

// Triggers a copy action, found by its object name, and returns what it put on the clipboard.
// Clearing first means that an action that copies nothing gives an empty text, not the result of
// an earlier copy. A missing action is reported and also gives an empty text.
QString ClipboardAfter(QWidget& form, const char* action)
{
    QGuiApplication::clipboard()->clear();
    QAction* copy = form.findChild<QAction*>(QLatin1String(action));
    EXPECT_NE(copy, nullptr) << action;
    if (copy)
        copy->trigger();
    return QGuiApplication::clipboard()->text();
}

// Each region has two sets of averages, the quarter first and then the month, and the last number
// of a set is its count of missing periods. VIC misses 12 in the quarter and NSW misses 3 in the
// month, so each half of the list has one red row.
void FillAverages(TLiveContext& live)
{
    live.Snapshot()
        .Updated(Dispatch, Dispatch)
        .Averages("QLD1", {71.5, 90.25, 55, 12.5, 3.75, 0}, {80, 100, 60, 10, 2, 0})
        .Averages("NSW1", {1234.5, 2000, 800.125, 40, 20, 0}, {-12.5, -5, -20, 0, 0, 3})
        .Averages("VIC1", {60, 70, 50, 5, 1, 12}, {65, 75, 55, 6, 1.5, 0})
        .Averages("SA1", {90, 110, 70, 30, 9, 0}, {95, 115, 75, 31, 9.5, 0})
        .Averages("TAS1", {45, 50, 40, 0, 0, 0}, {46, 51, 41, 0, 0, 0});
}

std::unique_ptr<QWidget> QTDAveragesWindow()
{
    // The mode must be Running before the form opens, since in StartUp the loading panel would be
    // showing.
    const TScopedRunMode running(TRunMode::Running);
    TLiveContext& live = GalleryContext();
    FillAverages(live);
    return AsGalleryWindow(live.Open<TQTDAveragesForm>());
}
QV_GALLERY_WINDOW("QTDAverages", QTDAveragesWindow);

void FillPreDispatch(TLiveContext& live, TDateTime dispatch)
{
    live.Snapshot().Updated(dispatch, dispatch);
    const char* regions[] = {"QLD1", "NSW1", "VIC1", "SA1", "TAS1"};
    for (int r = 0; r < 5; ++r)
        for (int k = 1; k <= 10; ++k)
            // TAS has no value at the hour's last interval.
            if (r != 4 || k != 10)
                live.Snapshot().PriceSeries(regions[r], {{dispatch + 5 * k * Minute, 50.0 * (r + 1) + k * 1.5}});
}

std::unique_ptr<QWidget> PredispatchPricesWindow()
{
    const TScopedRunMode running(TRunMode::Running);
    TLiveContext& live = GalleryContext();
    FillPreDispatch(live, Dispatch);
    return AsGalleryWindow(live.Open<TPredispatchPricesForm>());
}
QV_GALLERY_WINDOW("PredispatchPrices", PredispatchPricesWindow);

std::unique_ptr<QWidget> AlarmsWindow() { return AsGalleryWindow(GalleryContext().Open<TAlarmsForm>()); }
QV_GALLERY_WINDOW("Alarms", AlarmsWindow);

class ReportWindowsTest : public ThemeTest
{
protected:
    TLiveContext Live;
};

TEST_F(ReportWindowsTest, TheLoadingPanelsFollowTheRunMode)
{
    TScopedRunMode mode(TRunMode::StartUp);
    auto* qtd = Live.Open<TQTDAveragesForm>();
    auto* pd = Live.Open<TPredispatchPricesForm>();
    // isVisibleTo asks whether the panel would show if the form did, so the answer does not depend
    // on the form being on screen.
    const auto shown = [](TReportListForm* form) { return form->LoadingPanel()->isVisibleTo(form); };
    EXPECT_TRUE(shown(qtd));
    EXPECT_TRUE(shown(pd));
    EXPECT_EQ(qtd->LoadingPanel()->Caption(), QStringLiteral("Loading data, please wait..."));
    struct Case
    {
        TRunMode Mode;
        bool Quarter, PreDispatch;
    };
    // The two windows finish loading at different stages: in TodayDownloads the quarter still
    // waits while pre-dispatch is ready. Going back to StartUp at the end checks that a hidden
    // panel comes back.
    for (const Case& c : {Case{TRunMode::TodayDownloads, true, false}, Case{TRunMode::LastTwoDaysDownloads, false, false},
                          Case{TRunMode::Running, false, false}, Case{TRunMode::StartUp, true, true}}) {
        SCOPED_TRACE(QuorvaneConstants::RunModeName(c.Mode).toStdString());
        // Sets the global mode directly; the refreshes that follow are what bring the panels into
        // line with it.
        RunMode = c.Mode;
        qtd->RefreshDisplay();
        pd->RefreshDisplay();
        EXPECT_EQ(shown(qtd), c.Quarter);
        EXPECT_EQ(shown(pd), c.PreDispatch);
    }
    EXPECT_TRUE(qtd->ShowsLiveReport() && pd->ShowsLiveReport());
}

TEST_F(ReportWindowsTest, QuarterAndMonthRowsInRedWhereValuesAreMissingAndCopyAllWithTheStatus)
{
    FillAverages(Live);
    auto* form = Live.Open<TQTDAveragesForm>();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Current Quarter Averages"));
    // Five quarter rows, the month's group caption, five month rows.
    ASSERT_EQ(form->List()->topLevelItemCount(), 11);
    EXPECT_EQ(form->List()->topLevelItem(5)->text(0), QStringLiteral("Current Month Averages"));
    // The status column is hidden on screen, yet the copied rows below still end with its text.
    EXPECT_TRUE(form->List()->isColumnHidden(6));
    // Looks the row up anew at each call, so it still works after the refresh below has rebuilt
    // the items.
    const auto colour = [&](int row) { return form->List()->topLevelItem(row)->foreground(1).color(); };
    EXPECT_EQ(colour(0), TQuorvaneThemes::AdaptColour(QColor(0, 0, 0)));
    EXPECT_EQ(colour(2), TQuorvaneThemes::AdaptColour(QColor(255, 0, 0))) << "VIC's quarter misses 12 periods";
    // The group caption takes row 5, so the month starts at row 6: NSW is row 7 and VIC row 8.
    EXPECT_EQ(colour(7), TQuorvaneThemes::AdaptColour(QColor(255, 0, 0))) << "NSW's month misses 3";
    EXPECT_EQ(colour(8), TQuorvaneThemes::AdaptColour(QColor(0, 0, 0)));

    // The copy has ten lines for eleven rows, because the group caption is left out, and it has no
    // header line. Numbers are rounded to two decimals: 800.125 becomes 800.13.
    EXPECT_EQ(ClipboardAfter(*form, "mnuCopyList"),
              QStringLiteral("QLD\t71.50\t90.25\t55.00\t12.50\t3.75\tOK\n"
                             "NSW\t1,234.50\t2,000.00\t800.13\t40.00\t20.00\tOK\n"
                             "VIC\t60.00\t70.00\t50.00\t5.00\t1.00\t12 missing values\n"
                             "SA\t90.00\t110.00\t70.00\t30.00\t9.00\tOK\n"
                             "TAS\t45.00\t50.00\t40.00\t0.00\t0.00\tOK\n"
                             "QLD\t80.00\t100.00\t60.00\t10.00\t2.00\tOK\n"
                             "NSW\t-12.50\t-5.00\t-20.00\t0.00\t0.00\t3 missing values\n"
                             "VIC\t65.00\t75.00\t55.00\t6.00\t1.50\tOK\n"
                             "SA\t95.00\t115.00\t75.00\t31.00\t9.50\tOK\n"
                             "TAS\t46.00\t51.00\t41.00\t0.00\t0.00\tOK"));
    // Copying a row works on the current item, so one has to be chosen first.
    form->List()->setCurrentItem(form->List()->topLevelItem(2));
    EXPECT_EQ(ClipboardAfter(*form, "mnuCopyRow"),
              QStringLiteral("VIC\t60.00\t70.00\t50.00\t5.00\t1.00\t12 missing values"));
    // A refresh rebuilds the rows from the snapshot.
    Live.Snapshot().Averages("VIC1", {61, 70, 50, 5, 1, 0}, {65, 75, 55, 6, 1.5, 0});
    form->RefreshDisplay();
    EXPECT_EQ(form->List()->topLevelItem(2)->text(1), QStringLiteral("61.00"));
    // VIC's missing count is now 0, so the red must go as well as the old number.
    EXPECT_EQ(colour(2), TQuorvaneThemes::AdaptColour(QColor(0, 0, 0)));
    // The name used for the saved position differs from the window title.
    EXPECT_EQ(form->SavePosition(), QStringLiteral("QTD Averages"));
}

TEST_F(ReportWindowsTest, PreDispatchRowsOfTheHourWithEmptyCellsAndCopyAllWithTheHeader)
{
    FillPreDispatch(Live, Dispatch);
    auto* form = Live.Open<TPredispatchPricesForm>();
    QTreeWidget& list = *form->List();
    ASSERT_EQ(list.topLevelItemCount(), 10);
    EXPECT_EQ(list.topLevelItem(0)->text(0), QStringLiteral("10:40"));
    EXPECT_EQ(list.topLevelItem(9)->text(0), QStringLiteral("11:25"));
    EXPECT_EQ(list.topLevelItem(9)->text(5), QString()) << "no TAS value at 11:25";
    // Unlike the quarter list, this copy starts with the header. The last line ends with a tab, so
    // the empty TAS cell keeps its column.
    EXPECT_EQ(ClipboardAfter(*form, "mnuCopyList"),
              QStringLiteral("Time\tQLD\tNSW\tVIC\tSA\tTAS\n"
                             "10:40\t51.50\t101.50\t151.50\t201.50\t251.50\n"
                             "10:45\t53.00\t103.00\t153.00\t203.00\t253.00\n"
                             "10:50\t54.50\t104.50\t154.50\t204.50\t254.50\n"
                             "10:55\t56.00\t106.00\t156.00\t206.00\t256.00\n"
                             "11:00\t57.50\t107.50\t157.50\t207.50\t257.50\n"
                             "11:05\t59.00\t109.00\t159.00\t209.00\t259.00\n"
                             "11:10\t60.50\t110.50\t160.50\t210.50\t260.50\n"
                             "11:15\t62.00\t112.00\t162.00\t212.00\t262.00\n"
                             "11:20\t63.50\t113.50\t163.50\t213.50\t263.50\n"
                             "11:25\t65.00\t115.00\t165.00\t215.00\t"));
}

// The rows step from the dispatch date-time, not from today's date: at 23:57 the
// interval ending at midnight is in the hour; at 00:02, with yesterday's 23:55 still
// the latest dispatch, the rows are the coming ones, not a day ahead and empty.
TEST_F(ReportWindowsTest, PreDispatchRowsAcrossMidnightFollowTheDispatchDate)
{
    const TDateTime lateDispatch = EncodeDateTime(2024, 3, 5, 23, 55, 0, 0);
    TFixedNow now(0);
    struct Case
    {
        TDateTime Market;
        TDateTime Dispatch;
        const char* First;
    };
    // In the second case the market date is already 6 March. Joining that date to the 23:55
    // dispatch time would start the rows at midnight of the 7th, where there are no prices. In the
    // third case the dispatch is 23:50, so the rows start at 23:55 and cross midnight after the
    // first one.
    for (const Case& c : {Case{EncodeDateTime(2024, 3, 5, 23, 57, 0, 0), lateDispatch, "00:00"},
                          Case{EncodeDateTime(2024, 3, 6, 0, 2, 0, 0), lateDispatch, "00:00"},
                          Case{EncodeDateTime(2024, 3, 5, 23, 52, 0, 0), lateDispatch - 5 * Minute, "23:55"}}) {
        SCOPED_TRACE(c.First);
        // The clock is set before the form opens, as the rows are checked without a refresh.
        now.SetMarket(c.Market);
        // A fresh context for each case keeps the prices and the form of one case out of the next.
        TLiveContext live;
        FillPreDispatch(live, c.Dispatch);
        auto* form = live.Open<TPredispatchPricesForm>();
        QTreeWidget& list = *form->List();
        ASSERT_EQ(list.topLevelItemCount(), 10);
        EXPECT_EQ(list.topLevelItem(0)->text(0), QLatin1String(c.First));
        // Column 1 is QLD, which has a price at each step, so an empty cell means that the row's
        // date or time missed the data.
        for (int r = 0; r < 9; ++r)
            EXPECT_FALSE(list.topLevelItem(r)->text(1).isEmpty()) << "row " << r;
    }
}

TEST_F(ReportWindowsTest, TheAlarmsWindowHoldsTheFrameAndItsCaptionCountsTheList)
{
    auto* form = Live.Open<TAlarmsForm>();
    ASSERT_NE(form->FraAlarms(), nullptr);
    EXPECT_TRUE(form->FraAlarms()->AlwaysShowSearchButton());
    // The count is read from the frame, so the check holds for whatever number of alarms it lists.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Alarms (%1)").arg(form->FraAlarms()->ItemCount()));
    EXPECT_TRUE(form->ShowsLiveReport());
}

TEST_F(ReportWindowsTest, F5AsksTheMainWindowForALiveRefresh)
{
    // The list type is written out because the three forms have different classes, and a plain
    // braced list could not settle on one.
    for (TFeatureForm* form :
         std::initializer_list<TFeatureForm*>{Live.Open<TAlarmsForm>(), Live.Open<TQTDAveragesForm>(),
                                              Live.Open<TPredispatchPricesForm>()}) {
        // Cleared for each form, so that calls made while opening are not counted and each key
        // press must give exactly one refresh.
        Live.MainWindow.Calls.clear();
        QTest::keyClick(form, Qt::Key_F5);
        EXPECT_EQ(Live.MainWindow.Calls, QStringList{"LiveDataRefresh"}) << form->metaObject()->className();
    }
}

} // namespace
} // namespace qv::test
