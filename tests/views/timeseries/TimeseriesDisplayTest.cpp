// The time-series analysis window offscreen over built day files: the series tree, one
// bid-stack node ticked at a time, prices on the right axis, moving through the days,
// a day that cannot be read, the tree's popup menu and the window's opening.

#include "TimeseriesDisplay.h"

#include "QV2TestSupport.h"
#include "TimeseriesTestSettings.h"
#include "Container.h"
#include "FakeQV2Downloader.h"
#include "Settings.h"
#include "FixedNow.h"
#include "Octopus.h"
#include "PriceBarIntf.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"
#include "ZuGUICommon.h"

#include <QAction>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// The middle of the dates used here: the fixture saves 2 to 5 March 2026, so WindowDay - 1 and
// WindowDay + 2 are the outermost days with a file.
const TIntDate WindowDay = DayNumber(2026, 3, 3);

// Adds the unit to the market first and then fetches it to fill in the rest. Region, participant
// and fuel type are the same for each unit made here; a test that needs others sets them
// afterwards. The texts are read as Latin-1, so a name with other characters must also be set
// afterwards.
void AddStationUnit(IMarketData& market, const char* duid, const char* station, int capacity)
{
    AddMarketUnit(market, QString::fromLatin1(duid), TDispatchableUnitType::Generator);
    const TMarketUnitPtr unit = market.GetUnit(QString::fromLatin1(duid));
    unit->SetRegionName(QStringLiteral("QLD1"));
    unit->SetParticipant(QStringLiteral("Energy Co"));
    unit->SetStation(QString::fromLatin1(station));
    unit->SetCapacity(capacity);
    unit->SetFuelType(QStringLiteral("Coal"));
}

// Days of regions QLD1 and VIC1, units U000 and U001 of station "Alpha" and U002 of
// "Beta", and constraints "Q>>N" and "V^^S".
void SaveWindowDays(const QString& folder, const IMarketDataPtr& market, TIntDate first, int count,
                    const std::function<void(TQuorvaneFile&)>& edit = {})
{
    for (TIntDate d = first; d < first + count; ++d) {
        auto day = TQuorvaneFile::Create(d, market);
        // Three units, U000 to U002, in two regions. The constraints are added by name below, so
        // none are asked for here.
        BuildDay(*day, 3, 0, 2, 1, 0, {QStringLiteral("QLD1"), QStringLiteral("VIC1")});
        day->AddConstraint(QStringLiteral("Q>>N"), 7, 12, 300);
        day->AddConstraint(QStringLiteral("V^^S"), 9, 2, 100);
        // This constraint has no place in the tree: the tree test expects that no "Other" group is
        // made for it.
        day->AddConstraint(QStringLiteral("F_MAIN"), 9, 2, 100);
        // An empty std::function is false, so callers that need no change pass nothing. The edit
        // runs before the save and so ends up in the file.
        if (edit)
            edit(*day);
        ASSERT_TRUE(day->SaveToFile(TQuorvaneFile::FileName(folder, d)).startsWith(u"Data saved"));
    }
}

// The capacities are chosen to tell the sums apart: Alpha has 100 + 200 = 300 MW, Beta 50 MW, and
// the region 350 MW.
IMarketDataPtr WindowMarket()
{
    auto market = std::make_shared<TMarketData>();
    AddStationUnit(*market, "U000", "Alpha", 100);
    AddStationUnit(*market, "U001", "Alpha", 200);
    AddStationUnit(*market, "U002", "Beta", 50);
    return market;
}

std::unique_ptr<TTimeseriesDisplayForm> OpenWindow(const QString& folder, const IMarketDataPtr& market,
                                                   TIntDate start, TIntDate end,
                                                   std::shared_ptr<ISettings> settings = {})
{
    // The order of the calls matters. Folder and dates decide which files are loaded, the
    // constraint nodes are named after what the loaded days contain, and the chart draws what the
    // tree has ticked. The fuel list is not built here, so a test that groups by fuel type calls
    // BuildFuelList itself.
    auto form = std::make_unique<TTimeseriesDisplayForm>(market, std::move(settings));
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
    void SetUp() override
    {
        FMarket = WindowMarket();
        // Four days from 2 March, so there is a day before WindowDay and two after it. 1 and 6
        // March stay without files, which the moving test relies on.
        SaveWindowDays(Folder(), FMarket, WindowDay - 1, 4);
    }
    // As the user does it: the node made current, its box toggled with the space bar.
    static void Tick(TTimeseriesDisplayForm& form, const QStringList& path, bool on = true)
    {
        QTreeWidgetItem* node = form.FindNode(path);
        ASSERT_TRUE(node) << path.join(u'/').toStdString();
        // The space bar toggles, so pressing it on a node already in the wanted state would undo
        // it.
        if (form.Tree->GetChecked(node) == on)
            return;
        // The key acts on the current item, whichever node that is, so the node must be made
        // current first.
        form.Tree->setCurrentItem(node);
        QTest::keyClick(form.Tree, Qt::Key_Space);
        ASSERT_EQ(form.Tree->GetChecked(node), on) << path.join(u'/').toStdString();
    }
    // Titles in the order the chart holds its series, so a comparison of whole lists checks the
    // order too.
    static QStringList SeriesNames(const TTimeseriesDisplayForm& form)
    {
        QStringList names;
        for (int i = 0; i < form.Chart->SeriesCount(); ++i)
            names << form.Chart->SeriesAt(i).Title();
        return names;
    }
};

TEST_F(TimeseriesDisplayTest, TheTreeAndItsGroups)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    EXPECT_EQ(form->Tree->topLevelItemCount(), 10);
    EXPECT_TRUE(form->FindNode({QStringLiteral("Metered Flow"), QStringLiteral("Basslink")}));
    EXPECT_TRUE(form->FindNode({QStringLiteral("Constraints"), QStringLiteral("QLD"), QStringLiteral("Q>>N")}));
    EXPECT_TRUE(form->FindNode({QStringLiteral("Constraints"), QStringLiteral("VIC"), QStringLiteral("V^^S")}));
    // A missing path gives a null node, which is what this expects.
    EXPECT_FALSE(form->FindNode({QStringLiteral("Constraints"), QStringLiteral("Other")})); // FCAS left out
    QTreeWidgetItem* alpha = form->FindNode(
        {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"), QStringLiteral("Alpha")});
    ASSERT_TRUE(alpha);
    // Each bid-stack node keeps the summed capacity of its units under UserRole: 100 + 200 for
    // Alpha, and 50 more from Beta for the region.
    EXPECT_EQ(alpha->data(0, Qt::UserRole).toInt(), 300);
    EXPECT_EQ(form->FindNode({QStringLiteral("Bid Stacks"), QStringLiteral("Queensland")})->data(0, Qt::UserRole).toInt(),
              350);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Analysis from 3 Mar 2026 to 3 Mar 2026"));
}

TEST_F(TimeseriesDisplayTest, PricesOnTheRightAxisAndOneBidStackAtATime)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    Tick(*form, {QStringLiteral("Price"), QStringLiteral("Queensland")});
    Tick(*form, {QStringLiteral("Price"), QStringLiteral("Victoria")});
    EXPECT_EQ(SeriesNames(*form), QStringList({QStringLiteral("Price QLD1"), QStringLiteral("Price VIC1")}));
    EXPECT_TRUE(form->Chart->SeriesAt(0).RightAxis);
    // Prices belong to the right axis, so with no volumes ticked the left one has nothing to
    // scale.
    EXPECT_FALSE(form->Chart->AxisInUse(TChartAxisId::Left));
    // Prices alone: the right axis draws the grid, its title turned to read upwards.
    EXPECT_TRUE(form->Chart->Axis(TChartAxisId::Right).GridVisible);
    EXPECT_EQ(form->Chart->Axis(TChartAxisId::Right).TitleAngle, 90);
    // A day file holds 48 half hours. The first ends at 04:30, and 47 steps of 30 minutes are 23.5
    // hours, so the last label is 04:00 on the following calendar day.
    EXPECT_EQ(form->Chart->SeriesAt(0).Label(0), QStringLiteral("04:30"));
    EXPECT_EQ(form->Chart->SeriesAt(0).Label(47), QStringLiteral("04:00"));

    Tick(*form, {QStringLiteral("Constraints"), QStringLiteral("QLD"), QStringLiteral("Q>>N")});
    Tick(*form, {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                 QStringLiteral("Alpha")});
    EXPECT_EQ(form->Chart->TitleLines().value(0), QStringLiteral("Alpha: 300 MW"));
    QStringList names = SeriesNames(*form);
    // Eighteen series: Fixed Load, twelve price bins, Dispatch Target, the right-hand side and
    // marginal value of the constraint, and the two prices ticked first.
    EXPECT_EQ(names.size(), 1 + 12 + 1 + 2 + 2);
    EXPECT_EQ(names.first(), QStringLiteral("Fixed Load"));
    EXPECT_TRUE(names.contains(QStringLiteral("Dispatch Target")));
    // Volumes on the left: the grid is the left axis' alone.
    EXPECT_FALSE(form->Chart->Axis(TChartAxisId::Right).GridVisible);
    EXPECT_TRUE(form->Chart->AxisShown(TChartAxisId::Left));

    // A second bid-stack node unticks the first; prices and constraints stay.
    Tick(*form, {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                 QStringLiteral("Beta"), QStringLiteral("U002")});
    EXPECT_EQ(form->FindNode({QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                              QStringLiteral("Alpha")})
                  ->checkState(0),
              Qt::Unchecked);
    // The title follows the newly ticked node, here a single unit and not its station.
    EXPECT_EQ(form->Chart->TitleLines().value(0), QStringLiteral("U002: 50 MW"));
    names = SeriesNames(*form);
    EXPECT_TRUE(names.contains(QStringLiteral("Price QLD1")));
    EXPECT_TRUE(names.contains(QStringLiteral("RHS QLD Q>>N")));

    // Prices and constraints go as well, unlike the replacement of one bid stack by another above.
    form->ClearSelections(false);
    EXPECT_EQ(form->Chart->SeriesCount(), 0);
    EXPECT_TRUE(form->Picks().empty());
}

// Beside the three coal units of WindowMarket: a wind farm in Victoria, a load whose
// fuel type has no generator, an ignored unit and an interconnector (both kept out of
// the fuel list).
void AddFuelUnits(IMarketData& market)
{
    // Registers a unit and fills it in like AddStationUnit, but with each property free. It
    // returns the unit so that a caller can go on changing it, as is done for the ignored one.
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
    add("L1", TDispatchableUnitType::Load, "QLD1", "Energy Co", "Pumps", "Battery Storage", 40);
    // "Gas" here and "Hydro" on the next line belong to no other unit, so if either turned up in
    // the fuel list it could have come from nowhere else.
    add("G1", TDispatchableUnitType::Generator, "QLD1", "Energy Co", "Old", "Gas", 10)->SetIgnored(true);
    add("N-Q", TDispatchableUnitType::Interconnector, "NSW1", "Grid Co", "Link", "Hydro", 500);
}

TEST_F(TimeseriesDisplayTest, BidStacksGroupedByFuelType)
{
    // The units must be in the market before the window opens, because OpenWindow builds the tree.
    AddFuelUnits(*FMarket);
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    // The fuel-type groups are made from this list, so it has to exist before one of the fuel-type
    // actions is triggered.
    form->BuildFuelList();
    // Sorted, and Coal appears once for its three units. Battery Storage is listed although its
    // one unit is a load.
    EXPECT_EQ(form->FuelList(),
              QStringList({QStringLiteral("Battery Storage"), QStringLiteral("Coal"), QStringLiteral("Wind")}));

    const auto groupsOf = [](const QTreeWidgetItem* node) {
        QStringList texts;
        for (int i = 0; i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    };
    const QString stacks = QStringLiteral("Bid Stacks");
    // A path that is not there gives -1, which cannot be mistaken for a group with a capacity of
    // zero.
    const auto capacity = [&](const QStringList& path) {
        const QTreeWidgetItem* node = form->FindNode(path);
        return node ? node->data(0, Qt::UserRole).toInt() : -1;
    };
    struct TCase
    {
        // Object name of the menu action that chooses the grouping.
        const char* Action;
        QStringList Coal;   // the path of station Alpha
        QStringList Wind;   // the path of unit W1
    };
    // The two groupings differ in the level below the fuel type, participant in one and region in
    // the other. Stations and units hang below that level in both.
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
        // The grouping takes effect on the tree at once. The checks below look nodes up by path
        // each time and keep no pointer from before the trigger.
        action->trigger();
        // The load's fuel type is left without units, so its group goes.
        EXPECT_EQ(groupsOf(form->FindNode({stacks})),
                  QStringList({QStringLiteral("Coal"), QStringLiteral("Wind"), QStringLiteral("Interconnectors"),
                               QStringLiteral("Loads")}));
        EXPECT_EQ(capacity(c.Coal), 300);
        // All three coal units: 100 + 200 from Alpha and 50 from Beta.
        EXPECT_EQ(capacity({stacks, QStringLiteral("Coal")}), 350);
        EXPECT_EQ(capacity(c.Wind), 80);
        // Loads have a group of their own by participant and station, and its path is the same
        // under both fuel-type groupings.
        EXPECT_EQ(capacity({stacks, QStringLiteral("Loads"), QStringLiteral("Energy Co"), QStringLiteral("Pumps")}), 40);
        EXPECT_EQ(capacity({stacks, QStringLiteral("Interconnectors")}), 500);
        EXPECT_FALSE(form->FindNode({stacks, QStringLiteral("Coal"), QStringLiteral("Energy Co"), QStringLiteral("Old")}));
    }

    // Back to regions: the five region groups whatever the fuel list.
    form->findChild<QAction*>(QStringLiteral("MnuGroupbyRegion"))->trigger();
    EXPECT_EQ(capacity({stacks, QStringLiteral("Queensland"), QStringLiteral("Energy Co"), QStringLiteral("Alpha")}),
              300);
    // Just W1 is in VIC1, so the region shows its 80 MW.
    EXPECT_EQ(capacity({stacks, QStringLiteral("Victoria")}), 80);
}

TEST_F(TimeseriesDisplayTest, AFuelTypeWithoutAGroupIsAnError)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    // Set directly on the window and not through the menu action, so the tree stays as it was
    // until BuildSeriesTree is called below.
    form->Grouping = TTimeseriesDisplayForm::TGrouping::FuelTypeRegion;
    // At this point the market has coal units alone, so Coal is the one group that can be made.
    form->BuildFuelList();
    // A unit added after the fuel list was built has no group to go to.
    AddMarketUnit(*FMarket, QStringLiteral("S1"), TDispatchableUnitType::Generator);
    const TMarketUnitPtr sunny = FMarket->GetUnit(QStringLiteral("S1"));
    sunny->SetRegionName(QStringLiteral("QLD1"));
    sunny->SetStation(QStringLiteral("Sunny"));
    sunny->SetFuelType(QStringLiteral("Solar"));
    try {
        // This has to throw. If it returns, the next line fails the test instead of letting it
        // pass without an error.
        form->BuildSeriesTree();
        FAIL() << "no error for a fuel type without a group";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Fuel type Solar not found for Sunny");
    }
}

TEST_F(TimeseriesDisplayTest, DaysTrimmedToMidnightAndMovingThroughTheDays)
{
    // 0.1 of a day is 02:24 in the morning.
    const TFixedNow now(EncodeDate(2026, 3, 7) + 0.1); // yesterday is 6 March
    auto form = std::make_unique<TTimeseriesDisplayForm>(FMarket);
    form->SetDataFolder(Folder());
    form->SetStartDate(WindowDay);
    form->EndDate = WindowDay + 2;
    // Must be set before the files are loaded. A file's day runs from 04:30 to 04:00, so the hours
    // after midnight on 3 March lie in the file of 2 March, which is then needed as well.
    form->TrimToMidnight = true;
    form->LoadDataFiles();
    form->BuildSeriesTree();
    Tick(*form, {QStringLiteral("Price"), QStringLiteral("Queensland")});
    ASSERT_EQ(form->Chart->SeriesCount(), 1);
    // The reference is read before the range moves, and not again after the chart has been built
    // for other days.
    const TChartSeries& price = form->Chart->SeriesAt(0);
    // Three days of 48 half hours. Counting from 00:30 on 3 March, 143 steps of 30 minutes are
    // 71.5 hours, which gives 00:00 on 6 March for the last point.
    EXPECT_EQ(price.Count(), 144);
    EXPECT_EQ(price.Label(0), QStringLiteral("3/03/26 00:30"));
    EXPECT_EQ(price.Label(143), QStringLiteral("6/03/26 00:00"));

    // Forward from a range ending the day before yesterday: capped at yesterday.
    form->TrimToMidnight = false;
    form->SetStartDate(WindowDay + 1);
    form->EndDate = WindowDay + 2;
    // The range of 4 and 5 March would become 6 and 7 March. The end is held at yesterday, 6
    // March, which leaves a single day.
    form->MoveForward();
    EXPECT_EQ(form->StartDate(), WindowDay + 3);
    EXPECT_EQ(form->EndDate, WindowDay + 3);
    // 6 March has no file: the caption says so and nothing is loaded.
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Data Error "))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->DataFiles.Count(), 0);
    // Back: the three days before the range.
    form->SetStartDate(WindowDay + 1);
    form->EndDate = WindowDay + 3;
    // The range of 4 to 6 March is three days long, so it moves back to 1 to 3 March.
    form->MoveBack();
    EXPECT_EQ(form->StartDate(), WindowDay - 2);
    EXPECT_EQ(form->EndDate, WindowDay);
    // 1 March has no file either.
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Data Error ")));
    // The tick outlasts both failed loads, so the user's choice is still there when the days can
    // be read again.
    EXPECT_EQ(form->FindNode({QStringLiteral("Price"), QStringLiteral("Queensland")})->checkState(0), Qt::Checked);
}

TEST_F(TimeseriesDisplayTest, ADayThatCannotBeReadStopsLoadingAndKeepsTheDaysBefore)
{
    // Replaces the good file that SetUp saved for 4 March with three bytes.
    QFile file(TQuorvaneFile::FileName(Folder(), WindowDay + 1));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x03\x00\x01", 3));
    // Closed here so that the bytes are on disk before the window reads the file.
    file.close();
    const auto form = OpenWindow(Folder(), FMarket, WindowDay - 1, WindowDay + 2);
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Data Error "))) << form->windowTitle().toStdString();
    // 2 and 3 March are kept. 5 March has a good file, but it comes after the damaged one and is
    // not loaded.
    ASSERT_EQ(form->DataFiles.Count(), 2);
    EXPECT_EQ(form->DataFiles[1].FileDate(), WindowDay);
}

TEST_F(TimeseriesDisplayTest, SelectDataLoadsTheDaysTheDialogChose)
{
    const TFixedNow now(EncodeDate(2026, 3, 7) + 0.1);
    const std::shared_ptr<TSettings> settings = FreshSettings(QStringLiteral("display-settings"));
    auto downloader = std::make_shared<TFakeQV2Downloader>();
    // The fake is told that 2 to 5 March are present, the same days that SetUp saved to the
    // folder.
    for (TIntDate d = WindowDay - 1; d <= WindowDay + 2; ++d)
        downloader->Present.insert(d);
    // The container is global and outlives this test, so the entry must be taken out again once
    // the last dialog has closed.
    TContainer::Global().RegisterInstance<IQV2Downloader>(downloader);
    TTimeseriesDisplayForm form(FMarket, settings);
    form.SetDataFolder(Folder());
    form.SetStartDate(WindowDay);
    form.EndDate = WindowDay + 1;

    // Starts as true so that the check for false below shows that SelectData really returned it.
    bool selected = true;
    // The first function opens the dialog and blocks until it closes; the second is run on the
    // open dialog and presses a button.
    EXPECT_TRUE(AnswerModal([&] { selected = form.SelectData(); },
                            [](QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnCancel")))); }));
    EXPECT_FALSE(selected);
    EXPECT_EQ(form.DataFiles.Count(), 0);

    EXPECT_TRUE(AnswerModal([&] { selected = form.SelectData(); },
                            [](QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnOK")))); }));
    EXPECT_TRUE(selected);
    EXPECT_TRUE(form.TrimToMidnight);
    ASSERT_EQ(form.DataFiles.Count(), 3); // the day before the start, to trim to midnight
    // The range is 3 and 4 March, and the file of 2 March comes first, which makes three files.
    EXPECT_EQ(form.DataFiles[0].FileDate(), WindowDay - 1);

    // Re-load from the menu: a cancelled dialog leaves the tree as it is, an accepted one
    // builds it anew.
    auto* reload = Find<QAction>(form, QStringLiteral("MnuReloadData"));
    EXPECT_TRUE(AnswerModal([&] { reload->trigger(); },
                            [](QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnCancel")))); }));
    // No tree yet: SelectData loads the files but builds none, and the cancelled re-load has not
    // built one either.
    EXPECT_EQ(form.Tree->topLevelItemCount(), 0);
    EXPECT_TRUE(AnswerModal([&] { reload->trigger(); },
                            [](QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnOK")))); }));
    TContainer::Global().Unregister<IQV2Downloader>();
    // The accepted re-load went on from loading the files to building the tree, with no call from
    // here.
    EXPECT_EQ(form.Tree->topLevelItemCount(), 10);
    EXPECT_TRUE(form.FindNode({QStringLiteral("Constraints"), QStringLiteral("VIC"), QStringLiteral("V^^S")}));
}

// Names a plain code-point order gets wrong: an accented capital after every ASCII
// letter, lower case after upper case.
TEST_F(TimeseriesDisplayTest, NamesBelowTheGroupsSortAsTheUsersLanguageDoes)
{
    // A default-constructed QLocale is a copy of the current default, kept so that it can be put
    // back for the tests that follow.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    AddStationUnit(*FMarket, "Z1", "Zeta", 10);
    AddStationUnit(*FMarket, "E1", "Eclair", 10);
    // AddStationUnit reads its texts as Latin-1, which would split the two UTF-8 bytes of the
    // accented letter into two characters. The station is therefore set again from UTF-8.
    FMarket->GetUnit(QStringLiteral("E1"))->SetStation(QString::fromUtf8("Éclair"));
    AddStationUnit(*FMarket, "D1", "Delta", 10);
    FMarket->GetUnit(QStringLiteral("D1"))->SetParticipant(QStringLiteral("aurora Co"));
    // The names are sorted while the tree is built, so the default locale has to hold for this
    // call and can be restored right after it.
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    QLocale::setDefault(previous);

    // A path that is not found gives an empty list, so the comparison fails with a readable
    // message and no null node is used.
    const auto childTexts = [&](const QStringList& path) {
        QStringList texts;
        const QTreeWidgetItem* node = form->FindNode(path);
        for (int i = 0; node && i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    };
    const QString stacks = QStringLiteral("Bid Stacks");
    const QString queensland = QStringLiteral("Queensland");
    // By code point "Energy Co" would come first, since capital E is 0x45 and small a is 0x61. In
    // the same way the accented capital, at 0xC9, would follow the Z of Zeta in the next check.
    EXPECT_EQ(childTexts({stacks, queensland}), QStringList({QStringLiteral("aurora Co"), QStringLiteral("Energy Co")}));
    EXPECT_EQ(childTexts({stacks, queensland, QStringLiteral("Energy Co")}),
              QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta"), QString::fromUtf8("Éclair"),
                           QStringLiteral("Zeta")}));
    // Roots and their groups keep the order they were made in.
    EXPECT_EQ(childTexts({QStringLiteral("Price")}),
              QStringList({queensland, QStringLiteral("New South Wales"), QStringLiteral("Victoria"),
                           QStringLiteral("South Australia"), QStringLiteral("Tasmania")}));
    EXPECT_EQ(form->Tree->topLevelItem(0)->text(0), QStringLiteral("Price"));
    // Had the roots been sorted, "Bid Stacks" would stand before "Price" and not at the end.
    EXPECT_EQ(form->Tree->topLevelItem(9)->text(0), stacks);
}

// Headings show no box; everything a series can come from does.
TEST_F(TimeseriesDisplayTest, OnlyNodesThatMakeSeriesHaveBoxes)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    // Both conditions are needed. A QTreeWidgetItem is user-checkable by default, but a box is
    // drawn only once it has a check state, so the flag alone would also be true for headings.
    const auto hasBox = [&](const QStringList& path) {
        const QTreeWidgetItem* node = form->FindNode(path);
        return node && node->data(0, Qt::CheckStateRole).isValid()
               && node->flags().testFlag(Qt::ItemIsUserCheckable);
    };
    const QString constraints = QStringLiteral("Constraints");
    const QString stacks = QStringLiteral("Bid Stacks");
    for (const QStringList& heading : {QStringList{QStringLiteral("Price")}, QStringList{constraints},
                                       QStringList{constraints, QStringLiteral("QLD")}, QStringList{stacks}})
        EXPECT_FALSE(hasBox(heading)) << heading.join(u'/').toStdString();
    // A box is not limited to the lowest level: a participant and the whole "Loads" group can be
    // ticked too, and then stand for the units below them.
    for (const QStringList& node :
         {QStringList{QStringLiteral("Price"), QStringLiteral("Tasmania")},
          QStringList{constraints, QStringLiteral("QLD"), QStringLiteral("Q>>N")}, QStringList{stacks, QStringLiteral("Loads")},
          QStringList{stacks, QStringLiteral("Queensland"), QStringLiteral("Energy Co")}})
        EXPECT_TRUE(hasBox(node)) << node.join(u'/').toStdString();
    // The space bar on a heading changes nothing.
    form->Tree->setCurrentItem(form->FindNode({constraints, QStringLiteral("QLD")}));
    QTest::keyClick(form->Tree, Qt::Key_Space);
    EXPECT_TRUE(form->Picks().empty());
}

TEST_F(TimeseriesDisplayTest, ThePopupMenuInItsOrder)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    QStringList items;
    // The actions come back in the order they were added, which is also the order in which the
    // menu shows them.
    for (const QAction* action : form->Tree->actions()) {
        if (action->isSeparator())
            items << QStringLiteral("-");
        else
            items << action->text() + (action->isCheckable() ? (action->isChecked() ? " [x]" : " [ ]") : "");
    }
    // Separators appear as a dash, and checkable items carry their state at opening, so the list
    // fixes the order, the captions and the defaults together.
    EXPECT_EQ(items, QStringList({"Re-load Data",
                                  "Clear Selections",
                                  "Edit Price Bins",
                                  "-",
                                  "Apply Loss Factors [x]",
                                  "Bid Stack [x]",
                                  "Dispatch Target [x]",
                                  "Initial MW [ ]",
                                  "-",
                                  "RHS Limits [x]",
                                  "Marginal Values [x]",
                                  "Detail on selected Constraint",
                                  "-",
                                  "Multiple Selection [ ]",
                                  "-",
                                  "Bid Stacks by Region [x]",
                                  "Bid Stacks by Fuel Type/Participant [ ]",
                                  "Bid Stacks by Fuel Type/Region [ ]",
                                  "-",
                                  "Collape All",
                                  "Expand All"}));
    // Under this policy Qt makes the popup from the widget's own actions, which is why the list
    // above is the menu.
    EXPECT_EQ(form->Tree->contextMenuPolicy(), Qt::ActionsContextMenu);
}

// Each toggle of the menu redraws at once; the two unit lines keep their state in the
// settings for the next window.
TEST_F(TimeseriesDisplayTest, TheMenusTogglesRedrawTheChart)
{
    // The same settings object goes to both windows of this test, so what the first one stores is
    // what the second one reads.
    const std::shared_ptr<TSettings> settings = FreshSettings(QStringLiteral("toggle-settings"));
    // Just one unit of Alpha gets a loss factor. Both units feed the same bins, so a change in the
    // lowest bin comes from U000.
    FMarket->GetUnit(QStringLiteral("U000"))->SetPrimaryLossFactor(2);
    TTimeseriesDisplayForm form(FMarket, settings);
    form.SetDataFolder(Folder());
    form.SetStartDate(WindowDay);
    form.EndDate = WindowDay;
    form.LoadDataFiles();
    form.BuildSeriesTree();
    ASSERT_GE(form.DataFiles[0].QvsVersion(), 1);
    // The constraint and the station are both ticked, so each toggle in the table below has a
    // source for its series.
    Tick(form, {QStringLiteral("Constraints"), QStringLiteral("QLD"), QStringLiteral("Q>>N")});
    Tick(form, {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                QStringLiteral("Alpha")});
    const auto has = [&](const QString& name) { return SeriesNames(form).contains(name); };
    // What the lowest bin holds over the day: U000's offers, all below -$500, are
    // above it once divided by its loss factor.
    const auto lowestBin = [&] {
        // Bins run upwards from the one after "Fixed Load". The title is checked because the index
        // would point at another series if "Fixed Load" were not drawn.
        const TChartSeries& bin = form.Chart->SeriesAt(1); // after "Fixed Load"
        EXPECT_TRUE(bin.Title().startsWith(QString::fromUtf8("≤ "))) << bin.Title().toStdString();
        double sum = 0;
        for (int i = 0; i < bin.Count(); ++i)
            sum += bin.YValue(i);
        return sum;
    };
    // Taken while the menu item is still checked, as it is when the window opens. The later
    // comparisons are made against this sum.
    const double withLossFactors = lowestBin();

    struct TCase
    {
        const char* Action;
        const char* Series;  // there while the item is checked
        const char* Setting; // where the state is kept, if anywhere
    };
    const TCase cases[] = {
        {"MnuBidStack", "Fixed Load", nullptr},
        {"MnuUnitDispatch", "Dispatch Target", "TimeSeriesDispatchTarget"},
        {"MnuInitialMW", "Unit Metered", "TimeSeriesInitialMW"},
        {"MnuRHSLimits", "RHS QLD Q>>N", nullptr},
        {"MnuMarginalValues", "Marginal QLD Q>>N", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Action);
        auto* action = Find<QAction>(form, QLatin1String(c.Action));
        ASSERT_TRUE(action);
        // Two triggers test both states, whichever one the item starts in, and leave it as it was.
        // The loss-factor check below relies on that, since it needs the bid stack drawn.
        for (int pass = 0; pass < 2; ++pass) {
            action->trigger();
            EXPECT_EQ(has(QString::fromUtf8(c.Series)), action->isChecked());
            if (c.Setting) {
                // The default passed in is the opposite of the expected value, so a setting that
                // was never written fails the check.
                EXPECT_EQ(settings->GetBooleanDefault(QLatin1String(c.Setting), !action->isChecked()),
                          action->isChecked());
            }
        }
    }
    auto* lossFactors = Find<QAction>(form, QStringLiteral("MnuApplyLossFactors"));
    lossFactors->trigger();
    EXPECT_FALSE(lossFactors->isChecked());
    // As an example, an offer of -900 counts as -450 with a factor of 2 and leaves the bin up to
    // -500. Without the factor it falls back in, so the sum grows.
    EXPECT_GT(lowestBin(), withLossFactors);
    lossFactors->trigger();
    EXPECT_DOUBLE_EQ(lowestBin(), withLossFactors);

    // A new window takes the unit lines from the settings.
    Find<QAction>(form, QStringLiteral("MnuUnitDispatch"))->trigger();
    // After the loop Dispatch Target was on and Initial MW off. These two triggers reverse both,
    // so a new window that merely used its defaults would fail the checks below.
    Find<QAction>(form, QStringLiteral("MnuInitialMW"))->trigger();
    TTimeseriesDisplayForm next(FMarket, settings);
    EXPECT_FALSE(Find<QAction>(next, QStringLiteral("MnuUnitDispatch"))->isChecked());
    EXPECT_TRUE(Find<QAction>(next, QStringLiteral("MnuInitialMW"))->isChecked());
}

TEST_F(TimeseriesDisplayTest, MultipleSelectionFromTheButtonOrTheMenu)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    // Button and menu item are two actions, each with its own checked state, and the window has to
    // keep the two in step.
    auto* button = Find<QAction>(*form, QStringLiteral("BtnMultipleSelection"));
    auto* item = Find<QAction>(*form, QStringLiteral("MnuMultipleSelection"));
    ASSERT_TRUE(button && item);
    const QStringList price = {QStringLiteral("Price"), QStringLiteral("Queensland")};
    const QStringList alpha = {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                               QStringLiteral("Alpha")};
    const QStringList beta = {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"),
                              QStringLiteral("Beta")};
    // Each control turns the mode on once, and the other one turns it off, so both directions are
    // covered.
    for (QAction* on : {button, item}) {
        SCOPED_TRACE(on->objectName().toStdString());
        on->trigger();
        EXPECT_TRUE(button->isChecked());
        EXPECT_TRUE(item->isChecked());
        // In the second round the price is still ticked from the first, and Tick returns without
        // pressing a key.
        Tick(*form, price);
        Tick(*form, alpha);
        Tick(*form, beta);
        EXPECT_TRUE(form->Tree->GetChecked(form->FindNode(alpha)));
        // With several bid stacks ticked the title joins their names and adds up the capacity, 300
        // + 50.
        EXPECT_EQ(form->Chart->TitleLines().value(0), QStringLiteral("Alpha, Beta: 350 MW"));
        // Off again (by the other control): the bid stacks go, the price stays.
        (on == button ? item : button)->trigger();
        EXPECT_FALSE(button->isChecked() || item->isChecked());
        EXPECT_FALSE(form->Tree->GetChecked(form->FindNode(alpha)));
        EXPECT_FALSE(form->Tree->GetChecked(form->FindNode(beta)));
        // Leaving the mode clears both bid stacks and not just all but one, and the chart is
        // redrawn without them.
        EXPECT_EQ(SeriesNames(*form), QStringList({QStringLiteral("Price QLD1")}));
    }
}

TEST_F(TimeseriesDisplayTest, CollapseAndExpandTheWholeTree)
{
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    // The pointer stays valid for the whole test, as expanding and collapsing do not rebuild the
    // tree.
    QTreeWidgetItem* alpha = form->FindNode({QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"),
                                             QStringLiteral("Energy Co"), QStringLiteral("Alpha")});
    Find<QAction>(*form, QStringLiteral("MnuExpandAll"))->trigger();
    EXPECT_TRUE(alpha->isExpanded());
    EXPECT_TRUE(form->FindNode({QStringLiteral("Price")})->isExpanded());
    // If updates had been switched off for the expansion and left off, the tree would stop
    // repainting.
    EXPECT_TRUE(form->Tree->updatesEnabled());
    Find<QAction>(*form, QStringLiteral("MnuCollapeAll"))->trigger();
    // Checked on a nested node, since collapsing the roots alone would leave it expanded out of
    // sight.
    EXPECT_FALSE(alpha->isExpanded());
    EXPECT_FALSE(form->FindNode({QStringLiteral("Bid Stacks")})->isExpanded());
}

// A right click picks the node the details are asked for.
TEST_F(TimeseriesDisplayTest, DetailOnTheConstraintRightClicked)
{
    // The hub carries the request for details out of the window. The test registers its own and
    // subscribes to that one notification type, noting the source of each broadcast.
    auto hub = std::make_shared<TOctopus>();
    TContainer::Global().RegisterInstance<IRefreshNotifier>(hub);
    QStringList asked;
    // The reference is held in a variable so that it lasts until the end of the test, past the
    // broadcast.
    const TNotifierReference subscription = hub->RegisterNotify(
        {TNotificationType::ntShowConstraintDetails},
        [&](TNotificationType, const IBroadcastDataPtr& data) { asked << data->GetSource(); }, QStringLiteral("test"), 0,
        false);
    const auto form = OpenWindow(Folder(), FMarket, WindowDay, WindowDay);
    // An item under a collapsed parent has no rectangle to click on, so the tree is opened and the
    // item scrolled into the visible part first.
    form->Tree->expandAll();
    QTreeWidgetItem* constraint = form->FindNode({QStringLiteral("Constraints"), QStringLiteral("VIC"), QStringLiteral("V^^S")});
    form->Tree->scrollToItem(constraint);
    // Item views take mouse input on their viewport, and visualItemRect gives its coordinates
    // there.
    QTest::mousePress(form->Tree->viewport(), Qt::RightButton, {}, form->Tree->visualItemRect(constraint).center());
    QTest::mouseRelease(form->Tree->viewport(), Qt::RightButton, {}, form->Tree->visualItemRect(constraint).center());
    // The click must make the node current, because the menu action passes no node of its own and
    // works on the current one.
    EXPECT_EQ(form->Tree->currentItem(), constraint);
    Find<QAction>(*form, QStringLiteral("MnuDisplayDetails"))->trigger();
    TContainer::Global().Unregister<IRefreshNotifier>();
    EXPECT_EQ(asked, QStringList({QStringLiteral("V^^S")}));
}

// The main window as the analysis window asks it for the configuration's pages.
class TConfigurationMainWindow final : public IPriceBarForm
{
public:
    // Opens nothing and notes the requested group, so a test can count the requests and check
    // their order.
    void ShowConfigurationGroup(TConfigurationGroup group) override { Groups << group; }
    QList<TConfigurationGroup> Groups;
};

// The window the factory makes, with the units of the test rather than the session's.
class TOpenedForm : public TTimeseriesDisplayForm
{
public:
    // The factory makes the window from its type alone, so there is no argument to carry the
    // market in. The static member does that and must be set before the factory runs.
    TOpenedForm() : TTimeseriesDisplayForm(Market) {}
    static inline IMarketDataPtr Market;
};

class TimeseriesOpeningTest : public TimeseriesDisplayTest
{
protected:
    void SetUp() override
    {
        // The base set-up makes the market and the day files that the folder setting below points
        // to.
        TimeseriesDisplayTest::SetUp();
        FSettings = FreshSettings(QStringLiteral("opening-settings"));
        // The window takes its data folder from the settings when it is opened this way, so no
        // test here calls SetDataFolder.
        FSettings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries), Folder());
    }
    // As the main window's factory opens it, over the test's units.
    std::unique_ptr<TTimeseriesDisplayForm> Open(TIntDate day)
    {
        // Set on each call, because a test may have replaced FMarket after SetUp. The unique_ptr
        // below takes ownership of the window that the factory returns.
        TOpenedForm::Market = FMarket;
        return std::unique_ptr<TTimeseriesDisplayForm>(TFeatureForm::Execute<TOpenedForm>(
            FSettings, &FMainWindow, nullptr, TDashboardCreateMode::dcmNew, nullptr, nullptr,
            std::make_unique<TTimeseriesFormData>(day)));
    }
    std::shared_ptr<TSettings> FSettings;
    // Handed to the window by address. As a fixture member it lives longer than the windows, which
    // are local to the tests.
    TConfigurationMainWindow FMainWindow;
};

TEST_F(TimeseriesOpeningTest, ADayInTheFormDataOpensOnThatDay)
{
    // Must come before Open, which builds the fuel list and the tree in one go.
    AddFuelUnits(*FMarket);
    // Dispatch Target is on by default, so finding it unchecked later shows that the stored value
    // was read.
    FSettings->SetAsBoolean(QStringLiteral("TimeSeriesDispatchTarget"), false);
    const TMessageCapture messages;
    const auto form = Open(WindowDay + 1);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Analysis from 4 Mar 2026 to 4 Mar 2026"));
    ASSERT_EQ(form->DataFiles.Count(), 1);
    EXPECT_EQ(form->DataFiles[0].FileDate(), WindowDay + 1);
    EXPECT_TRUE(messages.Warnings.isEmpty());
    EXPECT_FALSE(Find<QAction>(*form, QStringLiteral("MnuUnitDispatch"))->isChecked());
    // The fuel list came before the tree: a fuel-type grouping finds its groups.
    EXPECT_EQ(form->FuelList(),
              QStringList({QStringLiteral("Battery Storage"), QStringLiteral("Coal"), QStringLiteral("Wind")}));
    EXPECT_TRUE(form->FindNode({QStringLiteral("Constraints"), QStringLiteral("QLD"), QStringLiteral("Q>>N")}));
    Find<QAction>(*form, QStringLiteral("MnuGroupbyFuelTypeRegion"))->trigger();
    EXPECT_TRUE(form->FindNode({QStringLiteral("Bid Stacks"), QStringLiteral("Wind"), QStringLiteral("Victoria"),
                                QStringLiteral("Windy")}));
    // With no bid stack ticked there is no name or capacity to show, and the title is this general
    // one.
    EXPECT_EQ(form->Chart->TitleLines().value(0), QStringLiteral("Timeseries"));

    // Both ways to the price bins ask the main window for that page.
    Find<QAction>(*form, QStringLiteral("MnuEditPriceBins"))->trigger();
    Find<QAction>(*form, QStringLiteral("btnPriceBins"))->trigger();
    // One request from the menu item and one from the button, both for the same page.
    EXPECT_EQ(FMainWindow.Groups,
              QList<TConfigurationGroup>({TConfigurationGroup::cgPriceBins, TConfigurationGroup::cgPriceBins}));
}

TEST_F(TimeseriesOpeningTest, WithoutMarketUnitsTheWindowWarnsAndBuildsNoTree)
{
    // Replaces the market of SetUp with an empty one. The day files stay, so the missing units are
    // the only difference from a normal opening.
    FMarket = std::make_shared<TMarketData>();
    const TMessageCapture messages;
    const auto form = Open(WindowDay);
    EXPECT_EQ(messages.Warnings, QStringList({QStringLiteral("Cannot find Market.12.dat file. Please check that this "
                                                             "file exists in the application folder.")}));
    // The day is still loaded; it is the tree that is left out.
    EXPECT_EQ(form->DataFiles.Count(), 1);
    EXPECT_EQ(form->Tree->topLevelItemCount(), 0);
}

TEST_F(TimeseriesOpeningTest, WithoutADayTheDialogAsksAndCancelLeavesTheWindowEmpty)
{
    const TFixedNow now(EncodeDate(2026, 3, 7) + 0.1);
    const TMessageCapture messages;
    auto downloader = std::make_shared<TFakeQV2Downloader>();
    TContainer::Global().RegisterInstance<IQV2Downloader>(downloader);
    std::unique_ptr<TTimeseriesDisplayForm> form;
    // Day 0 stands for no day in the form data, and so the dialog appears. The window is assigned
    // inside the first function, because opening it is what blocks.
    EXPECT_TRUE(AnswerModal([&] { form = Open(0); },
                            [](QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnCancel")))); }));
    TContainer::Global().Unregister<IQV2Downloader>();
    // Cancelling still gives back a window, an empty one. This is asserted first because the lines
    // below use the pointer.
    ASSERT_TRUE(form);
    EXPECT_EQ(form->DataFiles.Count(), 0);
    EXPECT_EQ(form->Tree->topLevelItemCount(), 0);
    EXPECT_TRUE(messages.Warnings.isEmpty());
}

std::unique_ptr<QWidget> WindowWithStack()
{
    // Static, so that the folder outlives this call; a later call for another theme writes the
    // same day again.
    static QTemporaryDir folder;
    const TScopedMarketDates dates{TestTransitionDate};
    const IMarketDataPtr market = WindowMarket();
    // Offers spread over the bins, as a station's are.
    SaveWindowDays(folder.path(), market, WindowDay, 1, [](TQuorvaneFile& day) {
        // One price for each of the ten bands, in rising order. Band numbers start at 1 and the
        // array at 0, hence band - 1 below.
        const double prices[] = {-1000, -10, 20, 30, 45, 90, 250, 450, 900, 4000};
        for (const char* unit : {"U000", "U001"})
            for (int band = 1; band <= 10; ++band)
                day.AddBidPrice(QString::fromLatin1(unit), false, band, prices[band - 1]);
    });
    auto form = OpenWindow(folder.path(), market, WindowDay, WindowDay,
                           ColouredSettings());
    // Ticked from code and not with the key press that Tick uses, so BuildChart is called
    // afterwards to draw both series groups.
    form->Tree->SetChecked(form->FindNode({QStringLiteral("Price"), QStringLiteral("Queensland")}), true);
    QTreeWidgetItem* alpha = form->FindNode(
        {QStringLiteral("Bid Stacks"), QStringLiteral("Queensland"), QStringLiteral("Energy Co"), QStringLiteral("Alpha")});
    form->Tree->SetChecked(alpha, true);
    form->BuildChart();
    form->Tree->expandAll();
    // The tick of the station in sight, with the constraints above it.
    form->Tree->scrollToItem(alpha, QAbstractItemView::PositionAtBottom);
    return form;
}

QV_GALLERY_WINDOW("TimeseriesDisplay", WindowWithStack);

using TimeseriesScreenshotTest = ScreenshotTest;

// A station's sixteen series: their names stand in one column beside the chart, each
// whole, in a light and a dark theme.
TEST_F(TimeseriesScreenshotTest, ABidStackWithItsLegendReadable)
{
    for (const char* theme : {"Classic", "Very Dark"}) {
        SCOPED_TRACE(theme);
        // Set before the window is made, as the chart and the tree are built inside
        // WindowWithStack.
        TQuorvaneThemes::SetTheme(QString::fromLatin1(theme));
        const std::unique_ptr<QWidget> window = WindowWithStack();
        // WindowWithStack returns a plain QWidget, as the gallery takes it, but what it creates is
        // this form.
        auto& form = static_cast<TTimeseriesDisplayForm&>(*window);
        const QImage image = Grab(form, QStringLiteral("TimeseriesDisplay-BidStack"));
        ExpectBackground(image, QPoint(3, 3));
        // Fixed Load, twelve price bins, Dispatch Target and one price. No constraint is ticked,
        // so there is none of its series.
        ASSERT_EQ(form.Chart->SeriesCount(), 1 + 12 + 1 + 1);
        const QLegend* legend = form.Chart->chart()->legend();
        EXPECT_EQ(legend->alignment(), Qt::AlignRight);
        const QFontMetrics metrics(legend->font());
        int widest = 0;
        // Hidden markers take no room in the legend and are left out of the widest name.
        for (const QLegendMarker* marker : legend->markers())
            if (marker->isVisible())
                widest = std::max(widest, metrics.horizontalAdvance(marker->label()));
        // The width must hold the longest name in full and one font height more, which leaves room
        // for the coloured marker beside it.
        EXPECT_GT(legend->geometry().width(), widest + metrics.height()) << "legend labels cut";
        // The tree and the chart side by side, the chart taking the larger share.
        EXPECT_GT(form.Chart->width(), form.Tree->width());
    }
}

} // namespace
} // namespace qv::test
