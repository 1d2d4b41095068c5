// The dashboard's "Options" menu reaching the chart windows it holds.
#include "ChartTestSupport.h"
#include "DashboardTestSupport.h"

#include <QChart>
#include <QLegend>
#include <QMenu>

using namespace qv;
using namespace qv::test;

namespace {

// A chart window that docks as the analysis windows do.
class TDockingChart : public TfrmBaseDisplayWithGrid
{
public:
    // The base class is initialised before the window docks. The two-point series then gives the
    // test a pen width to read back.
    void Initialise(ui::TDashboard* Dashboard) override
    {
        TfrmBaseDisplayWithGrid::Initialise(Dashboard);
        DisplayDockWindow(TFormType::ftTimeMachine, Dashboard, QString(), QStringLiteral("Chart"));
        TChartSeries& s = AddLineSeries(QStringLiteral("Price"));
        s.AddXY(46000.5, 80);
        s.AddXY(46000.6, 90);
        Display();
    }
};

using ChartDashboardTest = DashboardTest;

// Searches one level of submenus. The submenu's text must match exactly, while an item's mnemonic
// marks are dropped first, so "Hide &all" is found as "Hide all". A miss records a failure without
// stopping the test and returns null.
QAction* MenuItem(QMenu& menu, const QString& sub, const QString& item)
{
    for (QAction* action : menu.actions())
        if (action->menu() && action->text() == sub)
            for (QAction* inner : action->menu()->actions())
                if (inner->text().remove(u'&') == item)
                    return inner;
    ADD_FAILURE() << "no item " << sub.toStdString() << " > " << item.toStdString();
    return nullptr;
}

TEST_F(ChartDashboardTest, OptionsReachEveryChartWindowAndMarkTheDashboardModified)
{
    ui::TDashboard& charts = Named("Charts");
    charts.Show(true);
    QList<TDockingChart*> windows;
    // Two windows, so that an option reaching just one of them is noticed.
    for (int i = 0; i < 2; ++i) {
        auto* window = TFeatureForm::Execute<TDockingChart>(FSettings, &FMainWindow, nullptr, TDashboardCreateMode::dcmNew,
                                                            nullptr, nullptr, std::make_unique<TFormData>());
        window->MoveToDashboard(charts);
        windows << window;
    }
    // A form without a chart shares the dashboard, so the options are applied to a mixed set of
    // windows.
    TDummyForm* other = OpenIn(charts, TFormType::ftGasNetwork, "Not a chart");
    ASSERT_NE(other, nullptr);
    // As after a save: nothing modified.
    for (TFeatureForm* window : {static_cast<TFeatureForm*>(windows[0]), static_cast<TFeatureForm*>(windows[1]),
                                 static_cast<TFeatureForm*>(other)}) {
        window->SetHasBeenSaved(true);
        window->SetModified(false);
    }
    // Cleared after the windows' own flags, so a later Modified() can be put down to the menu
    // action.
    charts.SetModified(false);
    ASSERT_FALSE(charts.Modified());
    QMenu& options = *charts.DashboardForm()->OptionsMenu();

    QAction* hide = MenuItem(options, "Legends", "Hide all");
    ASSERT_NE(hide, nullptr);
    // trigger() runs the connected handlers before it returns, so the results can be checked
    // without processing events.
    hide->trigger();
    for (TDockingChart* window : windows) {
        EXPECT_FALSE(window->Chart->chart()->legend()->isVisible());
        EXPECT_FALSE(window->MnuLegend->isChecked());
    }
    EXPECT_TRUE(charts.Modified());

    // Reset again, otherwise the mark left by the legend option would hide a line width option
    // that sets none.
    charts.SetModified(false);
    ASSERT_FALSE(charts.Modified());
    QAction* three = MenuItem(options, "Line Width", "3");
    ASSERT_NE(three, nullptr);
    three->trigger();
    for (TDockingChart* window : windows) {
        // Checks both the window's setting and the pen of the series that already existed when the
        // option was chosen.
        EXPECT_EQ(window->LineWidth(), 3);
        EXPECT_EQ(window->Chart->SeriesAt(0).PenWidth, 3);
    }
    EXPECT_TRUE(charts.Modified());

    MenuItem(options, "Tooltips", "Hide all")->trigger();
    for (TDockingChart* window : windows)
        EXPECT_FALSE(window->MnuTooltip->isChecked());
}

} // namespace
