// The time-series analysis window offscreen over built day files: the series tree, one
// bid-stack node ticked at a time, prices on the right axis, moving through the days
// and a day that cannot be read.

#include "TimeseriesDisplay.h"

#include "../../transport/QV2TestSupport.h"
#include "Container.h"
#include "FakeQV2Downloader.h"
#include "Settings.h"
#include "FixedNow.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The fixture saves 2 to 5 March, one day before this one to two days after it, so 1 and 6 March
// are the nearest days without a file. Tests that need a failed load move the range onto those
// two.
const TIntDate WindowDay = DayNumber(2026, 3, 3);

// Region, participant and station become the levels under "Bid Stacks" where the tests look the
// unit up, for example Queensland, Energy Co, Alpha, so a changed text here breaks those paths.
void AddStationUnit(IMarketData& market, const char* duid, const char* station, int capacity)
{
    AddMarketUnit(market, QString::fromLatin1(duid), TDispatchableUnitType::Generator);
    // The unit has to be in the market before it is fetched, because the pointer is used below
    // without a check.
    const TMarketUnitPtr unit = market.GetUnit(QString::fromLatin1(duid));
    unit->SetRegionName(QStringLiteral("QLD1"));
    unit->SetParticipant(QStringLiteral("Energy Co"));
    unit->SetStation(QString::fromLatin1(station));
    unit->SetCapacity(capacity);
    unit->SetFuelType(QStringLiteral("Coal"));
}

// Days of regions QLD1 and VIC1, units U000 and U001 of station "Alpha" and U002 of
// "Beta", and constraints "Q>>N" and "V^^S".
void SaveWindowDays(const QString& folder, const IMarketDataPtr& market, TIntDate first, int count)
{
    // The end is exclusive: first = 2 March with count = 4 writes 2, 3, 4 and 5 March.
    for (TIntDate d = first; d < first + count; ++d) {
        auto day = TQuorvaneFile::Create(d, market);
        BuildDay(*day, 3, 0, 2, 1, 0, {QStringLiteral("QLD1"), QStringLiteral("VIC1")});
        // The tree test expects this constraint under "QLD" and the next one under "VIC", so the
        // leading letter of these names matters.
        day->AddConstraint(QStringLiteral("Q>>N"), 7, 12, 300);
        day->AddConstraint(QStringLiteral("V^^S"), 9, 2, 100);
        // Gives the tree a constraint it has to leave out; the tree test checks that no "Other"
        // group appears for it.
        day->AddConstraint(QStringLiteral("F_MAIN"), 9, 2, 100);
        // Success is read from the start of the returned message. A failed ASSERT returns from
        // this helper alone: the remaining days are not written, but the calling test runs on.
        ASSERT_TRUE(day->SaveToFile(TQuorvaneFile::FileName(folder, d)).startsWith(u"Data saved"));
    }
}

// The capacities are chosen so that sums tell the levels apart: Alpha is 100 + 200 = 300, Beta is
// 50, and Queensland as a whole is 350.
IMarketDataPtr WindowMarket()
{
    auto market = std::make_shared<TMarketData>();
    AddStationUnit(*market, "U000", "Alpha", 100);
    AddStationUnit(*market, "U001", "Alpha", 200);
    AddStationUnit(*market, "U002", "Beta", 50);
    return market;
}

// Takes the window through its steps in the order they depend on: folder and dates before loading,
// loading before the tree, and the tree before the chart. A test that needs another setting in
// force during loading, such as TrimToMidnight, has to do these steps itself.
std::unique_ptr<TTimeseriesDisplayForm> OpenWindow(const QString& folder, const IMarketDataPtr& market,
                                                   TIntDate start, TIntDate end)
{
    auto form = std::make_unique<TTimeseriesDisplayForm>(market);
    form->resize(1000, 600);
    form->SetDataFolder(folder);
    form->SetStartDate(start);
    form->EndDate = end;
    form->LoadDataFiles();
    form->BuildSeriesTree();
    form->BuildChart();
    return form;
}

class TimeseriesDisplayTest : public QV2Test
{
protected:
    // Four files from 2 March. The day before WindowDay is needed by the midnight trimming, which
    // takes the first hours of a calendar day from the file of the day before.
    void SetUp() override
    {
        FMarket = WindowMarket();
        SaveWindowDays(Folder(), FMarket, WindowDay - 1, 4);
    }
    // Changes the check state on the item itself, as a click on the box would, and leaves the
    // reaction to the window. The tests read the chart straight afterwards without calling
    // BuildChart, so they also prove that a tick redraws it.
    void Tick(TTimeseriesDisplayForm& form, const QStringList& path, bool on = true)
    {
        QTreeWidgetItem* node = form.FindNode(path);
        // Stops a null node from being used and prints the path that was not found. It leaves Tick
        // only, not the test that called it.
        ASSERT_TRUE(node) << path.join(u'/').toStdString();
        node->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    // Titles in the chart's own order, which need not be the order of ticking. The list is a copy,
    // so it has to be taken again after another tick.
    static QStringList SeriesNames(const TTimeseriesDisplayForm& form)
    {
        QStringList names;
        for (int i = 0; i < form.Chart->SeriesCount(); ++i)
            names << form.Chart->SeriesAt(i).Title();
        return names;
    }
};

// Checks the groups and the capacities stored on the nodes for a range of a single day, where
// start and end are the same date.
TEST_F(TimeseriesDisplayTest, TheTreeAndItsGroups)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    EXPECT_EQ(form->Tree->topLevelItemCount(), 10);
    EXPECT_TRUE(form->FindNode({QStringLiteral("Metered Flow"), QStringLiteral("Basslink")}));
    EXPECT_TRUE(form->FindNode({QStringLiteral("Constraints"), QStringLiteral("QLD"), QStringLiteral("Q>>N")}));
    EXPECT_TRUE(form->FindNode({QStringLiteral("Constraints"), QStringLiteral("VIC"), QStringLiteral("V^^S")}));
    EXPECT_FALSE(form->FindNode({QStringLiteral("Constraints"), QStringLiteral("Other")})); // FCAS left out
    // A station node carries the summed capacity of its units in the user role of column 0: 100 +
    // 200 = 300 for Alpha. The region adds Beta's 50 and gets 350.
    QTreeWidgetItem* alpha = form->FindNode(
        {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"), QStringLiteral("Alpha")});
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->data(0, Qt::UserRole).toInt(), 300);
    EXPECT_EQ(form->FindNode({QStringLiteral("Bid Stacks"), QStringLiteral("Queensland")})->data(0, Qt::UserRole).toInt(),
              350);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Analysis from 3 Mar 2026 to 3 Mar 2026"));
}

// Follows the chart through a growing selection. Prices and constraints add up, while bid-stack
// nodes replace one another.
TEST_F(TimeseriesDisplayTest, PricesOnTheRightAxisAndOneBidStackAtATime)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    Tick(*form, {QStringLiteral("Price"), QStringLiteral("Queensland")});
    Tick(*form, {QStringLiteral("Price"), QStringLiteral("Victoria")});
    EXPECT_EQ(SeriesNames(*form), QStringList({QStringLiteral("Price QLD1"), QStringLiteral("Price VIC1")}));
    EXPECT_TRUE(form->Chart->SeriesAt(0).RightAxis);
    // With nothing but prices ticked, no series uses the left axis.
    EXPECT_FALSE(form->Chart->AxisInUse(TChartAxisId::Left));
    // A day holds 48 half-hour points. The first is 04:30, and point 47 lies 23.5 hours later, at
    // 04:00 the next morning.
    EXPECT_EQ(form->Chart->SeriesAt(0).Label(0), QStringLiteral("04:30"));
    EXPECT_EQ(form->Chart->SeriesAt(0).Label(47), QStringLiteral("04:00"));

    Tick(*form, {QStringLiteral("Constraints"), QStringLiteral("QLD"), QStringLiteral("Q>>N")});
    Tick(*form, {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                 QStringLiteral("Alpha")});
    // The title takes the ticked node's text and its summed capacity, the same 300 that the tree
    // test reads from the node.
    EXPECT_EQ(form->Chart->TitleLines().value(0), QStringLiteral("Alpha: 300 MW"));
    QStringList names = SeriesNames(*form);
    // The sum is 18 and includes the two prices ticked earlier, so ticking a constraint and a
    // stack must not drop them.
    EXPECT_EQ(names.size(), 1 + 12 + 1 + 2 + 2);
    // The stack was ticked last, yet its series come first in the chart, ahead of the prices.
    EXPECT_EQ(names.first(), QStringLiteral("Fixed Load"));
    EXPECT_TRUE(names.contains(QStringLiteral("Dispatch Target")));

    // A second bid-stack node unticks the first; prices and constraints stay.
    Tick(*form, {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                 QStringLiteral("Beta"), QStringLiteral("U002")});
    // The test never clears Alpha itself; the window has to do so when Beta's unit is ticked. The
    // node is looked up again by its path.
    EXPECT_EQ(form->FindNode({QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                              QStringLiteral("Alpha")})
                  ->checkState(0),
              Qt::Unchecked);
    EXPECT_EQ(form->Chart->TitleLines().value(0), QStringLiteral("U002: 50 MW"));
    // Read again, because the earlier list still describes the chart with Alpha's stack.
    names = SeriesNames(*form);
    EXPECT_TRUE(names.contains(QStringLiteral("Price QLD1")));
    EXPECT_TRUE(names.contains(QStringLiteral("RHS QLD Q>>N")));

    // Has to empty both the chart and the stored picks; picks left behind would outlive the
    // cleared chart.
    form->ClearSelections(false);
    EXPECT_EQ(form->Chart->SeriesCount(), 0);
    EXPECT_TRUE(form->Picks().empty());
}

// Beside the three coal units of WindowMarket: a wind farm in Victoria, a load whose
// fuel type has no generator, an ignored unit and an interconnector (both kept out of
// the fuel list).
void AddFuelUnits(IMarketData& market)
{
    // Does the same as AddStationUnit with region, participant and fuel left open, and returns the
    // unit so that a caller can set one more property, as is done for G1.
    const auto add = [&](const char* duid, TDispatchableUnitType type, const char* region, const char* participant,
                         const char* station, const char* fuel, int capacity) {
        AddMarketUnit(market, QString::fromLatin1(duid), type);
        const TMarketUnitPtr unit = market.GetUnit(QString::fromLatin1(duid));
        unit->SetRegionName(QString::fromLatin1(region));
        unit->SetParticipant(QString::fromLatin1(participant));
        unit->SetStation(QString::fromLatin1(station));
        unit->SetFuelType(QString::fromLatin1(fuel));
        unit->SetCapacity(capacity);
        return unit;
    };
    add("W1", TDispatchableUnitType::Generator, "VIC1", "Breeze Pty", "Windy", "Wind", 80);
    // The fuel type enters the fuel list through this load, but the unit itself is shown under
    // "Loads". That leaves a "Battery Storage" group with nothing in it, which the tree has to
    // drop.
    add("L1", TDispatchableUnitType::Load, "QLD1", "Energy Co", "Pumps", "Battery Storage", 40);
    // "Gas" occurs on no other unit, so finding it in the fuel list, or "Old" in the tree, would
    // mean that the ignored flag was not respected.
    add("G1", TDispatchableUnitType::Generator, "QLD1", "Energy Co", "Old", "Gas", 10)->SetIgnored(true);
    // "Hydro" is likewise unique to this unit. It must not show up as a fuel, while the 500 must
    // still be counted under "Interconnectors".
    add("N-Q", TDispatchableUnitType::Interconnector, "NSW1", "Grid Co", "Link", "Hydro", 500);
}

// Switches the grouping through the menu actions and compares the same units under each of them.
TEST_F(TimeseriesDisplayTest, BidStacksGroupedByFuelType)
{
    // The units have to be in the market before the fuel list and the tree are built from it.
    AddFuelUnits(*FMarket);
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    form->BuildFuelList();
    // "Coal" is listed once although three units burn it; "Gas" and "Hydro" are absent.
    EXPECT_EQ(form->FuelList(),
              QStringList({QStringLiteral("Battery Storage"), QStringLiteral("Coal"), QStringLiteral("Wind")}));

    // Takes the direct children only, in tree order, so the comparison also fixes the order of the
    // groups.
    const auto groupsOf = [](const QTreeWidgetItem* node) {
        QStringList texts;
        for (int i = 0; i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    };
    const QString stacks = QStringLiteral("Bid Stacks");
    // A path that is not found gives -1, which no capacity here equals. The comparison then fails
    // with a clear value instead of using a null node.
    const auto capacity = [&](const QStringList& path) {
        const QTreeWidgetItem* node = form->FindNode(path);
        return node ? node->data(0, Qt::UserRole).toInt() : -1;
    };
    struct TCase
    {
        // Object name of the menu action, by which findChild looks it up in the window.
        const char* Action;
        QStringList Coal;   // the path of station Alpha
        QStringList Wind;   // the path of unit W1
    };
    // The two groupings differ in the level below the fuel: participant in one, region in the
    // other. Station and unit follow in both.
    const TCase cases[] = {
        {"MnuGroupbyFuelTypeParticipant",
         {stacks, QStringLiteral("Coal"), QStringLiteral("Energy Co"), QStringLiteral("Alpha")},
         {stacks, QStringLiteral("Wind"), QStringLiteral("Breeze Pty"), QStringLiteral("Windy"), QStringLiteral("W1")}},
        {"MnuGroupbyFuelTypeRegion",
         {stacks, QStringLiteral("Coal"), QStringLiteral("Queensland"), QStringLiteral("Alpha")},
         {stacks, QStringLiteral("Wind"), QStringLiteral("Victoria"), QStringLiteral("Windy"), QStringLiteral("W1")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Action);
        auto* action = form->findChild<QAction*>(QLatin1String(c.Action));
        ASSERT_TRUE(action);
        // Triggering the action regroups the tree, so nodes are found by path afterwards and no
        // pointer from before is reused.
        action->trigger();
        // The load's fuel type is left without units, so its group goes.
        EXPECT_EQ(groupsOf(form->FindNode({stacks})),
                  QStringList({QStringLiteral("Coal"), QStringLiteral("Wind"), QStringLiteral("Interconnectors"),
                               QStringLiteral("Loads")}));
        EXPECT_EQ(capacity(c.Coal), 300);
        // The fuel group adds up across stations: 300 of Alpha and 50 of Beta.
        EXPECT_EQ(capacity({stacks, QStringLiteral("Coal")}), 350);
        EXPECT_EQ(capacity(c.Wind), 80);
        // Loads are listed by participant and station whichever fuel grouping is chosen, so this
        // path is the same for both cases.
        EXPECT_EQ(capacity({stacks, QStringLiteral("Loads"), QStringLiteral("Energy Co"), QStringLiteral("Pumps")}), 40);
        EXPECT_EQ(capacity({stacks, QStringLiteral("Interconnectors")}), 500);
        EXPECT_FALSE(form->FindNode({stacks, QStringLiteral("Coal"), QStringLiteral("Energy Co"), QStringLiteral("Old")}));
    }

    // Back to regions: the five region groups whatever the fuel list.
    form->findChild<QAction*>(QStringLiteral("MnuGroupbyRegion"))->trigger();
    EXPECT_EQ(capacity({stacks, QStringLiteral("Queensland"), QStringLiteral("Energy Co"), QStringLiteral("Alpha")}),
              300);
    // Victoria holds W1 alone, hence 80.
    EXPECT_EQ(capacity({stacks, QStringLiteral("Victoria")}), 80);
}

// The fuel groups come from the list, not from the units met while the tree is built. The list
// therefore has to be rebuilt when a unit brings a new fuel, or building the tree throws.
TEST_F(TimeseriesDisplayTest, AFuelTypeWithoutAGroupIsAnError)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    // The grouping is set directly and not through its menu action, so that the tree is not built
    // until the stale list is in place.
    form->Grouping = TTimeseriesDisplayForm::TGrouping::FuelTypeRegion;
    form->BuildFuelList();
    // A unit added after the fuel list was built has no group to go to.
    AddMarketUnit(*FMarket, QStringLiteral("S1"), TDispatchableUnitType::Generator);
    const TMarketUnitPtr sunny = FMarket->GetUnit(QStringLiteral("S1"));
    sunny->SetRegionName(QStringLiteral("QLD1"));
    sunny->SetStation(QStringLiteral("Sunny"));
    sunny->SetFuelType(QStringLiteral("Solar"));
    // Caught by hand because the text matters: it has to name the fuel and the station, here
    // "Sunny", not the unit S1.
    try {
        form->BuildSeriesTree();
        FAIL() << "no error for a fuel type without a group";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Fuel type Solar not found for Sunny");
    }
}

TEST_F(TimeseriesDisplayTest, DaysTrimmedToMidnightAndMovingThroughTheDays)
{
    // A tenth of a day is 02:24, earlier than the 04:30 at which a day's data start. Yesterday is
    // still the calendar day before, 6 March.
    const TFixedNow now(EncodeDate(2026, 3, 7) + 0.1); // yesterday is 6 March
    // Built step by step instead of through OpenWindow, because TrimToMidnight has to be set
    // before the files are loaded.
    auto form = std::make_unique<TTimeseriesDisplayForm>(FMarket);
    form->SetDataFolder(Folder());
    form->SetStartDate(WindowDay);
    form->EndDate = WindowDay + 2;
    form->TrimToMidnight = true;
    form->LoadDataFiles();
    form->BuildSeriesTree();
    Tick(*form, {QStringLiteral("Price"), QStringLiteral("Queensland")});
    ASSERT_EQ(form->Chart->SeriesCount(), 1);
    const TChartSeries& price = form->Chart->SeriesAt(0);
    // Three calendar days of 48 half hours. The first point, 00:30 on 3 March, comes from the file
    // of 2 March. Point 143 lies 71.5 hours later, at 00:00 on 6 March, which closes 5 March.
    EXPECT_EQ(price.Count(), 144);
    EXPECT_EQ(price.Label(0), QStringLiteral("3/03/26 00:30"));
    EXPECT_EQ(price.Label(143), QStringLiteral("6/03/26 00:00"));

    // Forward from a range ending the day before yesterday: capped at yesterday.
    form->TrimToMidnight = false;
    // The range is now 4 to 5 March, two days long. The next two days would be 6 and 7 March, and
    // the cap leaves just the 6th.
    form->SetStartDate(WindowDay + 1);
    form->EndDate = WindowDay + 2;
    form->MoveForward();
    EXPECT_EQ(form->StartDate(), WindowDay + 3);
    EXPECT_EQ(form->EndDate, WindowDay + 3);
    // 6 March has no file: the caption says so and nothing is loaded.
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Data Error "))) << form->windowTitle().toStdString();
    // The days shown before the move are dropped as well; a failed first day does not leave the
    // old files in place.
    EXPECT_EQ(form->DataFiles.Count(), 0);
    // Back: the three days before the range.
    form->SetStartDate(WindowDay + 1);
    // The range is 4 to 6 March, so going back by its length of three days gives 1 to 3 March.
    form->EndDate = WindowDay + 3;
    form->MoveBack();
    EXPECT_EQ(form->StartDate(), WindowDay - 2);
    EXPECT_EQ(form->EndDate, WindowDay);
    // 1 March has no file either.
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Data Error ")));
    // The tick has to survive both moves although neither could load its first day, so that a user
    // who moves on to a readable day keeps the selection.
    EXPECT_EQ(form->FindNode({QStringLiteral("Price"), QStringLiteral("Queensland")})->checkState(0), Qt::Checked);
}

TEST_F(TimeseriesDisplayTest, ADayThatCannotBeReadStopsLoadingAndKeepsTheDaysBefore)
{
    // Replaces the good file of 4 March, in the middle of the range that is opened below.
    QFile file(TQuorvaneFile::FileName(Folder(), WindowDay + 1));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    file.write(QByteArray("\x03\x00\x01", 3));
    // Closed before the window opens the file, so that the bytes are on disk by then.
    file.close();
    // The range is 2 to 5 March. The 2nd and 3rd load, the 4th fails, and the 5th is not loaded
    // although its file is good: two files remain.
    const auto form = OpenWindow(Folder(), FMarket, WindowDay - 1, WindowDay + 2);
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Data Error "))) << form->windowTitle().toStdString();
    ASSERT_EQ(form->DataFiles.Count(), 2);
    EXPECT_EQ(form->DataFiles[1].FileDate(), WindowDay);
}

// Runs the date dialog twice, first cancelled and then accepted, and checks what each answer does
// to the loaded days.
TEST_F(TimeseriesDisplayTest, SelectDataLoadsTheDaysTheDialogChose)
{
    const TFixedNow now(EncodeDate(2026, 3, 7) + 0.1);
    const QString dir = TestHome() + QStringLiteral("/display-settings");
    // Removes what an earlier run may have saved, so the dialog does not start from old settings.
    QDir(dir).removeRecursively();
    auto settings = std::make_shared<TSettings>(
        TSettings::TOptions{dir, dir + QStringLiteral("/bin"), dir + QStringLiteral("/share"), nullptr});
    auto downloader = std::make_shared<TFakeQV2Downloader>();
    // Marks the same four days as present that the fixture saved, 2 to 5 March.
    for (TIntDate d = WindowDay - 1; d <= WindowDay + 2; ++d)
        downloader->Present.insert(d);
    // The window is not handed the downloader; it is offered through the global container. That
    // container outlives the test, hence the Unregister further down.
    TContainer::Global().RegisterInstance<IQV2Downloader>(downloader);
    TTimeseriesDisplayForm form(FMarket, settings);
    form.SetDataFolder(Folder());
    form.SetStartDate(WindowDay);
    form.EndDate = WindowDay + 1;

    // Starts as true so that the false after Cancel must have come from SelectData.
    bool selected = true;
    // SelectData does not return while its dialog is open, so the button is pressed from the
    // second function, which is given the modal window.
    EXPECT_TRUE(AnswerModal([&] { selected = form.SelectData(); },
                            [](QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnCancel")))); }));
    EXPECT_FALSE(selected);
    EXPECT_EQ(form.DataFiles.Count(), 0);

    EXPECT_TRUE(AnswerModal([&] { selected = form.SelectData(); },
                            [](QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnOK")))); }));
    // Undone before the ASSERT below, which could leave the test early and keep the fake
    // registered for later tests.
    TContainer::Global().Unregister<IQV2Downloader>();
    EXPECT_TRUE(selected);
    // The test never sets this, so it is the accepted dialog that turned trimming on.
    EXPECT_TRUE(form.TrimToMidnight);
    ASSERT_EQ(form.DataFiles.Count(), 3); // the day before the start, to trim to midnight
    EXPECT_EQ(form.DataFiles[0].FileDate(), WindowDay - 1);
}

// Runs outside the fixture, so it makes its own folder, market dates and day file, and opens a
// single day with a price and a bid stack ticked.
std::unique_ptr<QWidget> WindowWithStack()
{
    // Static, so that the folder and its file outlast this function along with the window it
    // returns.
    static QTemporaryDir folder;
    // Needs a name: an unnamed object would be destroyed at the end of this line, before the day
    // is built and loaded.
    const TScopedMarketDates dates{TestTransitionDate};
    const IMarketDataPtr market = WindowMarket();
    SaveWindowDays(folder.path(), market, WindowDay, 1);
    auto form = OpenWindow(folder.path(), market, WindowDay, WindowDay);
    form->FindNode({QStringLiteral("Price"), QStringLiteral("Queensland")})->setCheckState(0, Qt::Checked);
    form->FindNode({QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                    QStringLiteral("Alpha")})
        ->setCheckState(0, Qt::Checked);
    // Opens the tree so that the ticked nodes, which lie several levels down, can be seen.
    form->Tree->expandAll();
    return form;
}

QV_GALLERY_WINDOW("TimeseriesDisplay", WindowWithStack);

} // namespace
} // namespace qv::test
