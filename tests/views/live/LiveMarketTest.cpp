// The live chart over the fake live model (its series made from the definitions, as
// the data manager makes them): the "Current Time" line by the series' sources, the
// axes, the table's rows, states and colours, quick mode, the option lines, the saved
// section and its round trip, saving over a name, a name made unique in a dashboard,
// bad definitions and the progress panel by run mode.

#include "LiveMarket.h"

#include "LiveTestSupport.h"
#include "LoadingPanel.h"
#include "LogCapture.h"
#include "QuorvaneThemes.h"
#include "SettingsDataFile.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QFile>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The fixed dispatch time, 10:35, from which the tests count their minutes. Nothing here depends
// on the real clock.
const TDateTime Dispatch = EncodeDateTime(2024, 3, 5, 10, 35, 0, 0);
// A TDateTime counts in days, so a minute is a fraction of one.
constexpr double Minute = 1.0 / MinsPerDay;

// Opens charts over a fake model whose series start empty. A test adds a definition with
// AddSeries, fills its series through Values, then calls RefreshDisplay or ShowTable to bring the
// values into the window.
class LiveMarketTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        // Saved charts outlive a test on disk; a section left by an earlier one would change what
        // the save tests read and whether they are asked to replace it.
        QFile::remove(TSettings::GetSettingsDir() + QStringLiteral("LiveCharts.dat"));
        Live.Model.SeriesFromDefinitions = true;
        // Dispatch stands at 10:35 and the five-minute pre-dispatch ends 60 minutes later, at
        // 11:35. The table's row states are split at these two times.
        Live.Snapshot().Updated(Dispatch, Dispatch).Periods(QStringLiteral("11:00"), QStringLiteral("Q1"),
                                                           Dispatch + 60 * Minute);
    }
    TLiveMarketForm* Open(const QString& name = QStringLiteral("Prices"))
    {
        // The mode is held only while the window opens and is put back on return. A test that
        // needs a mode for longer holds its own TScopedRunMode.
        const TScopedRunMode running(TRunMode::Running);
        return Live.Open<TLiveMarketForm>(std::make_unique<TLiveMarketFormData>(name));
    }
    // The series of a definition, given values at these minutes from the dispatch time.
    TTimeseries* Values(TLiveMarketForm& form, const QString& definition, std::initializer_list<int> minutes,
                        double base = 100)
    {
        // The definition must have been added to the form already. If it was not, the test is
        // marked as failed and null comes back; EXPECT is used because an ASSERT cannot return
        // from a function with a result.
        const TSeriesDefinition* d = form.Definitions().Find(definition);
        EXPECT_NE(d, nullptr) << definition.toStdString();
        if (!d)
            return nullptr;
        // The value tells its own minute: with the base of 100, minute -5 gets 95 and minute 5
        // gets 105, so a cell in the wrong row shows up.
        for (int m : minutes)
            d->TimeSeries()->Values().Add(Dispatch + m * Minute, base + m, true);
        return d->TimeSeries();
    }
    QStringList Titles(const TLiveMarketForm& form) const
    {
        // Read from the chart and not from the definitions, so that lines the form adds by itself,
        // such as "Current Time", are included.
        QStringList titles;
        for (const auto& s : form.Chart->Series())
            titles << s->Title();
        return titles;
    }

    TLiveContext Live;
};

// The line marks where history passes into forecast, so it is drawn only when the charted sources
// bring both: a dispatch series has the two in one, "Live DS" needs a pre-dispatch beside it, and
// "Live P30" alone has no history.
TEST_F(LiveMarketTest, TheCurrentTimeLineNeedsHistoryAndForecast)
{
    struct Case
    {
        QStringList Definitions;
        bool Line;
    };
    for (const Case& c : {Case{{"Live DS,Price (RRP),QLD"}, false},
                          Case{{"Live DS,Price (RRP),QLD", "Live P30,Price (RRP),QLD"}, true},
                          Case{{"Live Dispatch,Price (RRP),NSW"}, true}, Case{{"Live P30,Price (RRP),SA"}, false}}) {
        SCOPED_TRACE(c.Definitions.join(u'|').toStdString());
        TLiveMarketForm* form = Open();
        // Each definition gets the same minutes on both sides of the dispatch. "Live DS" therefore
        // has values after it too and still draws no line, which shows that the source decides and
        // not the values.
        for (const QString& d : c.Definitions) {
            form->AddSeries(d, {});
            Values(*form, d, {-10, -5, 0, 5, 10});
        }
        // The values were put straight into the series after AddSeries, so the chart has to be
        // refreshed before it is looked at.
        form->RefreshDisplay();
        EXPECT_EQ(Titles(*form).contains(QStringLiteral("Current Time")), c.Line) << Titles(*form).join(u',').toStdString();
        if (c.Line) {
            const TChartSeries* now = form->FindSeries(QStringLiteral("Current Time"));
            EXPECT_TRUE(now->PenDashed);
            // Two points at the same time with different heights make the line vertical.
            EXPECT_EQ(now->XValue(0), Dispatch);
            EXPECT_EQ(now->XValue(1), Dispatch);
            EXPECT_LT(now->YValue(0), now->YValue(1));
        }
        delete form->DockPanel();
    }
}

// Prices belong to the right axis and megawatts to the left. The grid is drawn for the right axis
// only while the left one is hidden; once demand is added, the right grid goes off.
TEST_F(LiveMarketTest, PricesAloneShowTheRightAxisWithItsGridAndHideTheLeft)
{
    TLiveMarketForm* form = Open();
    form->AddSeries(QStringLiteral("Live Dispatch,Price (RRP),QLD"), {});
    Values(*form, QStringLiteral("Live Dispatch,Price (RRP),QLD"), {0, 5});
    form->RefreshDisplay();
    EXPECT_FALSE(form->Chart->Axis(TChartAxisId::Left).Visible);
    EXPECT_TRUE(form->Chart->Axis(TChartAxisId::Right).Visible);
    EXPECT_TRUE(form->Chart->Axis(TChartAxisId::Right).GridVisible);
    form->AddSeries(QStringLiteral("Live Dispatch,Scheduled Demand,QLD"), {});
    Values(*form, QStringLiteral("Live Dispatch,Scheduled Demand,QLD"), {0, 5}, 6000);
    // Visibility and grids are settled anew by the refresh, from the series then in the chart.
    form->RefreshDisplay();
    EXPECT_TRUE(form->Chart->Axis(TChartAxisId::Left).Visible);
    EXPECT_FALSE(form->Chart->Axis(TChartAxisId::Right).GridVisible);
    EXPECT_EQ(form->Chart->Axis(TChartAxisId::Left).Title, QStringLiteral("MW"));
    EXPECT_EQ(form->Chart->Axis(TChartAxisId::Right).Title, QStringLiteral("$/MWh"));
    delete form->DockPanel();
}

TEST_F(LiveMarketTest, TableRowsHaveEmptyCellsStatesAndColoursInBothThemes)
{
    TLiveMarketForm* form = Open();
    const QString price = QStringLiteral("Live Dispatch,Price (RRP),QLD");
    const QString demand = QStringLiteral("Live P30,Scheduled Demand,QLD");
    form->AddSeries(price, {});
    form->AddSeries(demand, {});
    // The rows are the union of both series' times. Price has 10:30, 10:35 and 10:40, demand
    // 10:35, 11:05 and 12:05; they share 10:35, which leaves five rows, with an empty cell where a
    // series has no value.
    Values(*form, price, {-5, 0, 5});
    Values(*form, demand, {0, 30, 90}, 6000);
    form->ShowTable();
    const TDisplayTableModel& table = form->TableModel();
    ASSERT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.Headings().value(0), QStringLiteral("Time-ending"));
    ASSERT_EQ(table.rowCount(), 5);
    const QStringList expected[] = {{"5/03/2024 10:30", "95.00", ""},
                                    {"5/03/2024 10:35", "100.00", "6,000.00"},
                                    {"5/03/2024 10:40", "105.00", ""},
                                    {"5/03/2024 11:05", "", "6,030.00"},
                                    {"5/03/2024 12:05", "", "6,090.00"}};
    // The state depends on the row's time, not on which series filled it. 10:35 is the dispatch
    // itself and still history, 11:05 lies before the 11:35 end although only the half-hour series
    // has it, and 12:05 is past that end.
    const TLiveMarketForm::TRowState states[] = {TLiveMarketForm::rsHistory, TLiveMarketForm::rsHistory,
                                                 TLiveMarketForm::rsPreDispatch5, TLiveMarketForm::rsPreDispatch5,
                                                 TLiveMarketForm::rsBeyond};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(table.Cell(r, c), expected[r][c]);
        EXPECT_EQ(form->RowStateOf(r), states[r]);
    }
    struct Theme
    {
        const char* Name;
        QColor History, PreDispatch5, Beyond;
    };
    // "Classic" uses the plain colours, "Very Dark" the softened ones, so the expected values go
    // through SoftenColour as well.
    for (const Theme& t : {Theme{"Classic", QColor(0, 0, 0), QColor(0, 0, 255), QColor(0, 128, 0)},
                           Theme{"Very Dark", TQuorvaneThemes::SoftenColour(QColor(211, 211, 211)),
                                 TQuorvaneThemes::SoftenColour(QColor(94, 121, 178)),
                                 TQuorvaneThemes::SoftenColour(QColor(0, 255, 0))}}) {
        // The theme changes while the table is open and nothing is refreshed afterwards: the model
        // has to give the new colours the next time it is asked.
        TQuorvaneThemes::SetTheme(QLatin1String(t.Name));
        SCOPED_TRACE(t.Name);
        // Rows 0, 2 and 4 give one row of each state. Row 4 has no price, so its cell in column 1
        // is empty and has its state's colour even so.
        const auto colour = [&](int row) { return table.data(table.index(row, 1), Qt::ForegroundRole).value<QColor>(); };
        if (QLatin1String(t.Name) == QLatin1String("Very Dark")) {
            EXPECT_EQ(colour(0), TQuorvaneThemes::SoftenColour(QColor(211, 211, 211)));
            EXPECT_EQ(colour(2), TQuorvaneThemes::SoftenColour(QColor(94, 121, 178)));
            EXPECT_EQ(colour(4), TQuorvaneThemes::SoftenColour(QColor(0, 255, 0)));
        } else {
            EXPECT_EQ(colour(0), t.History);
            EXPECT_EQ(colour(2), t.PreDispatch5);
            EXPECT_EQ(colour(4), t.Beyond);
        }
    }
    delete form->DockPanel();
}

// The series are made variable by variable, with the regions inside each: the three prices come
// first, then the three demands.
TEST_F(LiveMarketTest, QuickModeWithTwoVariablesAndThreeRegionsMakesSixDefinitionsInOrder)
{
    TLiveMarketForm* form = Open();
    form->ShowPanel(true);
    ASSERT_TRUE(Click(form->ChkQuick));
    // In quick mode the source is not the user's to choose and a click in the lists makes the
    // series, so the source list is disabled and the add button hidden.
    EXPECT_FALSE(form->LbxSource->isEnabled());
    EXPECT_FALSE(form->BtnAdd->isVisible());
    for (const char* variable : {"Price (RRP)", "Scheduled Demand"})
        form->LbxVariable->findItems(QLatin1String(variable), Qt::MatchExactly).value(0)->setSelected(true);
    // A name missing from the list would give a null item here and crash the test instead of
    // failing it.
    for (const char* region : {"QLD", "NSW", "VIC"})
        form->LbxMarketID->findItems(QLatin1String(region), Qt::MatchExactly).value(0)->setSelected(true);
    // Selecting items from code sends no click, so the handler is called directly once the whole
    // selection stands.
    form->LbxMarketIDClick();
    QStringList made;
    for (const TSeriesDefinition* d : form->GetOrderedSeries())
        made << d->TimeSeries()->MarketID() + u' ' + d->TimeSeries()->ColumnName();
    EXPECT_EQ(made, QStringList({"QLD1 RRP", "NSW1 RRP", "VIC1 RRP", "QLD1 TOTALDEMAND", "NSW1 TOTALDEMAND",
                                 "VIC1 TOTALDEMAND"}));
    // Picked again: the series the model holds already are taken as they are, without
    // a definition text, so a save writes no line for them.
    form->LbxMarketIDClick();
    EXPECT_EQ(form->GetOrderedSeries().size(), 6u);
    // These are also the settings of a fresh chart: legend on, tooltip off, line width 2.
    EXPECT_EQ(form->SectionLines(),
              QStringList({"Option,Legend,True", "Option,Tooltip,False", "Option,LineWidth,2"}));
    delete form->DockPanel();
}

// One form goes through all the cases, so each builds on the one before and their order matters:
// the tooltip turned on in the fourth case is still on in the last.
TEST_F(LiveMarketTest, OptionLinesAreReadWithLetterCase)
{
    TLiveMarketForm* form = Open();
    struct Case
    {
        const char* Line;
        bool Legend, Tooltip;
        int Width;
    };
    // Names and values are compared with their letter case. "true" is not "True" and turns the
    // legend off; "thick" is no number and puts the width back from 3 to 2; "linewidth" and
    // "Colour" are no known names and change nothing.
    for (const Case& c : {Case{"Option,Legend,False", false, false, 2}, Case{"Option,Legend,True", true, false, 2},
                          Case{"Option,Legend,true", false, false, 2}, Case{"Option,Tooltip,True", false, true, 2},
                          Case{"Option,LineWidth,3", false, true, 3}, Case{"Option,LineWidth,thick", false, true, 2},
                          Case{"Option,linewidth,4", false, true, 2}, Case{"Option,Colour,Red", false, true, 2}}) {
        SCOPED_TRACE(c.Line);
        form->SetOption(QLatin1String(c.Line));
        EXPECT_EQ(form->Chart->LegendVisible(), c.Legend);
        EXPECT_EQ(form->MnuTooltip->isChecked(), c.Tooltip);
        EXPECT_EQ(form->LineWidth(), c.Width);
    }
    delete form->DockPanel();
}

TEST_F(LiveMarketTest, ASectionRoundTripKeepsADefinitionPartWithAComma)
{
    TLiveMarketForm* form = Open(QStringLiteral("Links"));
    // The last part has a comma of its own and is kept whole by its quotes. Without them the line
    // would split into four parts.
    const QString quoted = QStringLiteral("Live Dispatch,Marginal Value,\"N>>N-NIL,B\"");
    // The empty line is passed over. The leading word "option" is accepted in small letters,
    // unlike the option names after it, and is written back as "Option".
    form->LoadSettings({QStringLiteral("Live Dispatch,Target Flow,V-SA"), QString(), quoted,
                        QStringLiteral("option,Legend,False"), QStringLiteral("Option,LineWidth,3")});
    // The model is asked with the text as it stands in the section, quotes included, and neither
    // the empty line nor an option line reaches it as a series.
    EXPECT_EQ(Live.Model.SeriesAsked, QStringList({"Live Dispatch,Target Flow,V-SA", quoted}));
    // The quotes are gone from the series' own market ID, the comma is still in it.
    EXPECT_EQ(form->GetOrderedSeries().back()->TimeSeries()->MarketID(), QStringLiteral("N>>N-NIL,B"));
    form->SaveSettings();
    // Read through a file object of its own, so the lines compared are those on disk and not what
    // the form holds in memory.
    TSettingsDataFile file(QStringLiteral("LiveCharts.dat"));
    file.Load(nullptr);
    const QStringList lines = file.Lines();
    EXPECT_EQ(lines, QStringList({"[Links]", "Live Dispatch,Target Flow,V-SA", quoted, "Option,Legend,False",
                                  "Option,Tooltip,False", "Option,LineWidth,3"}));
    // A chart made from the section reads it back the same.
    TLiveMarketForm* again = Open(QStringLiteral("Links"));
    // The first line is the section's heading, which LoadSettings is not given.
    again->LoadSettings(lines.mid(1));
    EXPECT_EQ(again->SectionLines(), lines.mid(1));
    delete form->DockPanel();
    delete again->DockPanel();
}

TEST_F(LiveMarketTest, ADefinitionTheModelDoesNotKnowAddsNothingAndIsLogged)
{
    TLogCapture log;
    TLiveMarketForm* form = Open();
    form->AddSeries(QStringLiteral("Live Dispatch,No Such Variable,QLD"), {});
    // A definition with too few parts is turned away just like an unknown variable, with the same
    // warning, so the log counts two.
    form->AddSeries(QStringLiteral("two,parts"), {});
    EXPECT_EQ(form->Definitions().Count(), 0);
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("Failed to add live chart series for definition: ")), 2);
    // A refused definition leaves nothing loading, so the panel must not stay up. isVisibleTo asks
    // about the panel's own state, whether or not the form is on screen.
    EXPECT_FALSE(form->PnlProgress->isVisibleTo(form));
    delete form->DockPanel();
}

TEST_F(LiveMarketTest, SavingOverASavedChartAsksFirstInTheFloatingDashboard)
{
    // The section has to be on disk before the save, since its being there is what brings up the
    // question.
    TSettingsDataFile file(QStringLiteral("LiveCharts.dat"));
    file.AddSection(QStringLiteral("Prices"));
    file.Add(QStringLiteral("Live Dispatch,Price (RRP),SA"));
    file.Save(nullptr);
    TLiveMarketForm* form = Open(QStringLiteral("Mine"));
    form->ShowPanel(true);
    TMessageCapture messages;
    // Answers the question about replacing, which is a message box; the name is asked for in an
    // input dialog, answered by saveAs.
    messages.AnswerWith(QMessageBox::No);
    // BtnSaveClick does not return while its dialog is open, so the second function does the
    // user's part from inside: it checks the title, types the name and accepts.
    const auto saveAs = [&](const QString& name) {
        return AnswerModal([&] { form->BtnSaveClick(); },
                           [&](QWidget& modal) {
                               auto& dialog = static_cast<QInputDialog&>(modal);
                               EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Chart"));
                               dialog.setTextValue(name);
                               dialog.accept();
                           });
    };
    // The answer is No, so the chart keeps its name "Mine" and the saved section stays as it was.
    ASSERT_TRUE(saveAs(QStringLiteral("Prices")));
    ASSERT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(messages.Boxes[0].Text,
              QStringLiteral("Chart Prices is in your Saved Chart list.\n\rWould you like to replace it?"));
    EXPECT_EQ(form->ChartName(), QStringLiteral("Mine"));
    // Loading again drops the lines the object held and reads the disk, so this shows that the
    // refused save wrote nothing.
    file.Load(nullptr);
    EXPECT_EQ(file.Lines(), QStringList({"[Prices]", "Live Dispatch,Price (RRP),SA"}));
    // A new name saves at once.
    ASSERT_TRUE(saveAs(QStringLiteral("Other")));
    // Still the one box from before: a name not yet in the file brings no question.
    EXPECT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Other"));
    EXPECT_TRUE(TSettingsDataFile::FileHasSection(QStringLiteral("LiveCharts.dat"), QStringLiteral("Other")));
    delete form->DockPanel();
}

TEST_F(LiveMarketTest, TheProgressPanelFollowsTheRunMode)
{
    TLiveMarketForm* form = Open();
    struct Case
    {
        TRunMode Mode;
        bool Extended, Shown;
    };
    // The panel shows during start-up and today's downloads whatever the setting. The last two
    // days' downloads show it only with the extended dispatch turned on, and in Running it is
    // hidden even then.
    for (const Case& c : {Case{TRunMode::StartUp, false, true}, Case{TRunMode::TodayDownloads, false, true},
                          Case{TRunMode::LastTwoDaysDownloads, false, false},
                          Case{TRunMode::LastTwoDaysDownloads, true, true}, Case{TRunMode::Running, true, false}}) {
        SCOPED_TRACE(QuorvaneConstants::RunModeName(c.Mode).toStdString());
        // Lives for one turn of the loop, so each case starts from the mode that stood before the
        // test.
        const TScopedRunMode mode(c.Mode);
        Live.Settings->SetAsBoolean(QStringLiteral("ExtendLiveDispatch2"), c.Extended);
        // Neither the mode nor the setting is watched here; the panel is asked to follow them by
        // this call.
        form->UpdateProgressPanel();
        EXPECT_EQ(form->PnlProgress->isVisibleTo(form), c.Shown);
    }
    delete form->DockPanel();
}

// An empty name stands for a new chart, which takes "New Live Chart". The second one keeps that
// beginning but has to differ, though the test leaves open what is added to it.
TEST_F(LiveMarketTest, ANewChartIsNamedUniquelyInTheFloatingDashboard)
{
    const TScopedRunMode running(TRunMode::Running);
    auto* first = Live.Open<TLiveMarketForm>(std::make_unique<TLiveMarketFormData>(QString()));
    auto* second = Live.Open<TLiveMarketForm>(std::make_unique<TLiveMarketFormData>(QString()));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("New Live Chart"));
    EXPECT_NE(second->windowTitle(), first->windowTitle());
    EXPECT_TRUE(second->windowTitle().startsWith(u"New Live Chart")) << second->windowTitle().toStdString();
    delete first->DockPanel();
    delete second->DockPanel();
}

TEST_F(LiveMarketTest, AChartMovedIntoADashboardHoldingItsNameTakesAUniqueOne)
{
    // A dashboard has two sides: the entry in the settings, made first, and the window side, found
    // from it by Of.
    qv::TDashboard& list = Live.Settings->GetDashboards().CreateNewDashboard(QStringLiteral("Trading"));
    ui::TDashboard& trading = *ui::TDashboard::Of(&list);
    trading.Show(true);
    TLiveMarketForm* first = Open(QStringLiteral("Prices"));
    TLiveMarketForm* second = Open(QStringLiteral("Prices"));
    // The dashboard holds no chart yet, so the first one in keeps its name.
    first->MoveToDashboard(trading);
    EXPECT_EQ(first->ChartName(), QStringLiteral("Prices"));
    second->MoveToDashboard(trading);
    // The new name has to reach the window title and the form data's settings ID as well. If one
    // of them kept "Prices", the two charts would be mixed up in the dashboard or in its saved
    // settings.
    EXPECT_NE(second->ChartName(), QStringLiteral("Prices"));
    EXPECT_EQ(second->windowTitle(), second->ChartName());
    EXPECT_EQ(second->FormData()->FormSettingsID, second->ChartName());
    // Counted in the dashboard itself: the new name is registered there once, for the moved chart
    // alone.
    EXPECT_EQ(trading.DockedFormNameCount(second->ChartName()), 1);
    delete first->DockPanel();
    delete second->DockPanel();
}

// Docked by the user (the panel's dock move) into a named dashboard, a chart in quick
// mode warns that it will not be saved; in the floating dashboard it does not.
TEST_F(LiveMarketTest, AQuickModeChartDockedIntoADashboardWarnsItWillNotBeSaved)
{
    qv::TDashboard& list = Live.Settings->GetDashboards().CreateNewDashboard(QStringLiteral("Trading"));
    ui::TDashboard& trading = *ui::TDashboard::Of(&list);
    trading.Show(true);
    TLiveMarketForm* form = Open();
    form->ShowPanel(true);
    ASSERT_TRUE(Click(form->ChkQuick));
    TMessageCapture messages;
    // Stands for the user's drag: Qt sends this signal when a dock panel changes its area, and the
    // form hears it as it would the real move.
    emit form->DockPanel()->dockLocationChanged(Qt::LeftDockWidgetArea);
    EXPECT_TRUE(messages.Boxes.isEmpty()) << "floating: no notice";
    form->MoveToDashboard(trading);
    emit form->DockPanel()->dockLocationChanged(Qt::LeftDockWidgetArea);
    // One box after both steps: the signal brings the notice, and MoveToDashboard by itself brings
    // none.
    ASSERT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(messages.Boxes[0].Title, QStringLiteral("Notification"));
    EXPECT_EQ(messages.Boxes[0].Text, QStringLiteral("LiveChart in quick mode will not be saved."));
    delete form->DockPanel();
}

// Builds the chart for the gallery, as a chart or with its table open. It runs outside the
// fixture, so it makes the model and snapshot settings of SetUp itself, before the first series is
// added.
std::unique_ptr<QWidget> LiveChartWindow(bool table)
{
    const TScopedRunMode running(TRunMode::Running);
    TLiveContext& live = GalleryContext();
    live.Model.SeriesFromDefinitions = true;
    live.Snapshot().Updated(Dispatch, Dispatch).Periods(QStringLiteral("11:00"), QStringLiteral("Q1"),
                                                       Dispatch + 60 * Minute);
    auto* form = live.Open<TLiveMarketForm>(std::make_unique<TLiveMarketFormData>(QStringLiteral("QLD prices")));
    form->resize(900, 500);
    const QString price = QStringLiteral("Live Dispatch,Price (RRP),QLD");
    const QString demand = QStringLiteral("Live Dispatch,Scheduled Demand,QLD");
    form->AddSeries(price, {});
    form->AddSeries(demand, {});
    // From four hours before the dispatch to two hours after, in five-minute steps, 73 values in
    // each series. The last hour lies past the 11:35 end, so the table has rows of all three
    // states. Prices swing between 40 and 120, demand between 5700 and 6700.
    for (int m = -240; m <= 120; m += 5) {
        form->Definitions().Find(price)->TimeSeries()->Values().Add(Dispatch + m * Minute,
                                                                   80 + 40 * std::sin(m / 40.0), true);
        form->Definitions().Find(demand)->TimeSeries()->Values().Add(Dispatch + m * Minute,
                                                                    6200 + 500 * std::cos(m / 90.0), true);
    }
    // Comes after the values are in, since adding them to the series does not redraw the chart.
    form->RefreshDisplay();
    if (table)
        form->ShowTable();
    return AsGalleryWindow(form);
}
QV_GALLERY_WINDOW("LiveChart", [] { return LiveChartWindow(false); });
QV_GALLERY_WINDOW("LiveChartTable", [] { return LiveChartWindow(true); });

} // namespace
} // namespace qv::test
