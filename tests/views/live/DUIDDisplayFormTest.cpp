// The unit details window over a small registry in the session: the groupings, the
// tree and its selections, search, unit groups, the grid and its actions, the
// loss-factor history and what it keeps in the settings.

#include "DUIDDisplayForm.h"

#include "FixedNow.h"
#include "LiveTestSupport.h"
#include "PriceBarWindows.h"
#include "QuorvaneConstants.h"
#include "Session.h"
#include "UnitGroups.h"
#include "UnitLines.h"
#include "ViewFormData.h"
#include "WindowTestKit.h"
#include "ZuDateUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using U = TDispatchableUnitType;

// The fixture pins the clock to noon of this day, and the registry's dates are offsets from it, so
// past and future units stay so whenever the tests run.
const TDateTime Today = EncodeDate(2026, 3, 10);

// Fills the session's registry rather than a local one, because the windows read their units from
// there. The gallery functions at the end run without the fixture and call this themselves.
void FillRegistry()
{
    // Ten units, of which only OLD1 has the ignored flag set, so a plain tree counts nine. The
    // last value is the end date: ER01's is past, CALL_B_1's lies ahead, and 0 shows as a blank
    // cell.
    const TUnitLine lines[] = {
        {"BW01", "Bayswater", "AGL", "NSW1", U::Generator, "Black Coal", false, 660, 0},
        {"BW02", "Bayswater", "AGL", "NSW1", U::Generator, "Black Coal", false, 660, 0},
        {"ER01", "Eraring", "Origin", "NSW1", U::Generator, "Black Coal", false, 720, Today - 1},
        {"CALL_B_1", "Callide", "CS Energy", "QLD1", U::Generator, "Black Coal", false, 350, Today + 200},
        {"SUNF1", "Sun Farm", "Sunny", "QLD1", U::Generator, "solar", false, 100, 0},
        {"BATT1", "Big Battery", "Gusty", "SA1", U::Bidirectional, "Battery", false, 150, 0},
        {"PUMP1", "Pump Load", "Gusty", "SA1", U::Load, "Hydro", false, 40, 0},
        {"OLD1", "Old Station", "AGL", "VIC1", U::Generator, "Gas", true, 100, 0},
        {"GORDON1", "Gordon", "Hydro Tas", "TAS1", U::Generator, "Hydro", false, 430, 0},
        {"V-SA", "Heywood", "", "Heywood", U::Interconnector, "", false, 0, 0},
    };
    RefillMarketData(SessionUnitRegistry(), [&](IMarketData& fresh) {
        AddUnits(fresh, lines);
        // The interconnector gets a factor too. Four decimals go in and the grid shows five,
        // "0.98760".
        for (const TUnitLine& line : lines)
            fresh.GetUnit(line.DUID)->SetPrimaryLossFactor(0.9876);
        const TMarketUnitPtr bw01 = fresh.GetUnit("BW01");
        // Two periods of 365 days that meet at Today - 35, the second one covering today. Only
        // BW01 has a history; BW02 stays without one for the empty list.
        bw01->AddLossFactor(static_cast<int>(Today) - 400, static_cast<int>(Today) - 35, 0.98, 0, 1.01);
        bw01->AddLossFactor(static_cast<int>(Today) - 35, static_cast<int>(Today) + 330, 0.97, 0, 1.02);
    });
}

// Each test starts from a freshly filled registry and no held keys, opens windows through Live and
// closes them itself. What a window saved can be read back from Live.Settings within the same
// test.
class DUIDDisplayForm : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        FillRegistry();
        // The hook is static and outlives a test. Without this reset the Ctrl+Shift set by the
        // grid test would carry over and bring ignored units into later trees.
        TDUIDForm::KeyboardModifiers = [] { return Qt::KeyboardModifiers(); };
    }

    // With a window already open this returns that same window, now showing what was asked for.
    // Empty DUID and group ask for nothing in particular.
    TDUIDForm* Open(const QString& DUID = {}, const QString& group = {}, bool panels = true)
    {
        return Live.Open<TDUIDForm>(std::make_unique<TDUIDFormData>(DUID, group, panels));
    }
    // Deleting the dock panel takes the form with it, so the pointer must not be used afterwards.
    static void Close(TDUIDForm* form) { delete form->DockPanel(); }
    // Reads the cells from the top row down, so a comparison checks the sort order as well as the
    // content. Every row needs an item in the column, since item() gives null for an unset cell.
    static QStringList Column(TDUIDForm& form, int column)
    {
        auto* grid = Find<QTableWidget>(form, "grdDUIDs");
        QStringList texts;
        for (int r = 0; r < grid->rowCount(); ++r)
            texts.append(grid->item(r, column)->text());
        return texts;
    }

    // Declared before Live so that the clock is fixed before the context is built and is still
    // fixed while it is torn down.
    TFixedNow Now{Today + 12.0 / 24};
    TLiveContext Live;
};

TEST_F(DUIDDisplayForm, GroupingsDefaultToRegionAndParticipantAndSavedEqualOnesAreSeparated)
{
    TDUIDForm* form = Open();
    EXPECT_EQ(Find<QComboBox>(*form, "cbGroupBy1")->currentText(), "Region");
    EXPECT_EQ(Find<QComboBox>(*form, "cbGroupBy2")->currentText(), "Participant");
    // Dispatchable units (ignored ones left out) and the interconnector.
    EXPECT_EQ(form->UnitCount(), 9);
    // The levels are unit kind, first grouping, second grouping, station and DUID. The region
    // appears by its long name, not as NSW1.
    EXPECT_NE(form->TreeManager().NodeByPath("Dispatchable Units/New South Wales/AGL/Bayswater/BW02"), nullptr);
    // Interconnectors have a single level between their root and the DUID, not the three of the
    // dispatchable units.
    EXPECT_NE(form->TreeManager().NodeByPath("Interconnectors/Heywood/V-SA"), nullptr);
    Close(form);

    // The settings have to be written before the window opens, as it takes its groupings from them
    // then.
    Live.Settings->SetAsString("DUIDGroupByFirst", "Fuel Type");
    Live.Settings->SetAsString("DUIDGroupBySecond", "Fuel Type");
    form = Open();
    EXPECT_EQ(Find<QComboBox>(*form, "cbGroupBy2")->currentText(), "Schedule Type");
    // Moving the second grouping off the saved value already counts as a change, though nobody has
    // touched the window.
    EXPECT_TRUE(form->Modified());
    EXPECT_NE(form->TreeManager().NodeByPath("Dispatchable Units/Black Coal/Scheduled/Bayswater/BW01"), nullptr);
    // Choosing the second's grouping in the first moves the second on; the pair is kept.
    ASSERT_TRUE(Choose(Find<QComboBox>(*form, "cbGroupBy1"), "Schedule Type"));
    EXPECT_EQ(Find<QComboBox>(*form, "cbGroupBy2")->currentText(), "Region");
    // The pair is in the settings while the window is still open; closing is not needed for it.
    EXPECT_EQ(Live.Settings->GetAsString("DUIDGroupByFirst"), "Schedule Type");
    EXPECT_EQ(Live.Settings->GetAsString("DUIDGroupBySecond"), "Region");
    // The second cannot take the first's.
    ASSERT_TRUE(Choose(Find<QComboBox>(*form, "cbGroupBy2"), "Schedule Type"));
    // The choice itself goes through, then the form puts the box back to its previous grouping.
    EXPECT_EQ(Find<QComboBox>(*form, "cbGroupBy2")->currentText(), "Region");
    Close(form);
}

TEST_F(DUIDDisplayForm, OpeningForADUIDTicksItsWholeStationAndTheSelectionAndSortComeBack)
{
    // The lower-case text matches BW02, and BW01 is ticked along with it because both belong to
    // Bayswater.
    TDUIDForm* form = Open("bw02");
    EXPECT_EQ(form->SelectedDUIDs(), (QStringList{"BW01", "BW02"}));
    EXPECT_EQ(Column(*form, 0), (QStringList{"BW01", "BW02"}));
    EXPECT_EQ(Find<QLabel>(*form, "lblCount")->text(), "2 of 9 DUIDs selected");
    EXPECT_TRUE(form->OptionPanelsShown());
    Find<QTableWidget>(*form, "grdDUIDs")->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    EXPECT_TRUE(form->Modified());
    Close(form);
    // Both values are read after closing. In "0,1" the first number is the sorted column and the
    // second the order, where Qt::DescendingOrder is 1.
    EXPECT_EQ(Live.Settings->GetAsString("DUIDSelection"), "BW01,BW02");
    EXPECT_EQ(Live.Settings->GetAsString("DUIDSortBy"), "0,1");

    // No unit is asked for, so the saved selection returns, and the saved sort puts BW02 above
    // BW01.
    form = Open({}, {}, false);
    EXPECT_FALSE(form->OptionPanelsShown());
    EXPECT_EQ(Column(*form, 0), (QStringList{"BW02", "BW01"}));
    Close(form);
}

TEST_F(DUIDDisplayForm, AnOpenWindowAskedForAnotherUnitShowsItAndOneAskedForNothingKeepsItsSelection)
{
    TDUIDForm* form = Open("BW01");
    // The same pointer shows that the open window is reused. GORDON1 then replaces the Bayswater
    // units instead of joining them.
    EXPECT_EQ(Open("GORDON1"), form);
    EXPECT_EQ(form->SelectedDUIDs(), QStringList{"GORDON1"});
    EXPECT_EQ(Column(*form, 0), QStringList{"GORDON1"});
    EXPECT_EQ(Open(), form);
    EXPECT_EQ(form->SelectedDUIDs(), QStringList{"GORDON1"});
    Close(form);
}

TEST_F(DUIDDisplayForm, SearchFromThreeCharactersFindsAStationOrADUIDInAnyCase)
{
    TDUIDForm* form = Open();
    auto* search = Find<QLineEdit>(*form, "edtSearch");
    // "ba" would match Bayswater, so the null result comes from the length alone.
    ASSERT_TRUE(Type(search, "ba"));
    EXPECT_EQ(form->SearchedNode(), nullptr);
    // The leading blank is not part of the match; the three letters left are just enough to
    // search.
    ASSERT_TRUE(Type(search, " bAy"));
    ASSERT_NE(form->SearchedNode(), nullptr);
    EXPECT_EQ(form->SearchedNode()->text(0), "Bayswater");
    // The text may sit anywhere in the name: "ll_b" is inside CALL_B_1, while the station Callide
    // does not contain it.
    ASSERT_TRUE(Type(search, "ll_b"));
    ASSERT_NE(form->SearchedNode(), nullptr);
    EXPECT_EQ(form->SearchedNode()->text(0), "CALL_B_1");
    // Region and participant levels are not searched.
    ASSERT_TRUE(Type(search, "gusty"));
    // Gusty is the participant of BATT1 and PUMP1. The null also shows that a search without a hit
    // drops the previous one, CALL_B_1.
    EXPECT_EQ(form->SearchedNode(), nullptr);
    Close(form);
}

TEST_F(DUIDDisplayForm, TheGridShowsDecommissionedUnitsDisabledAndHoldsCtrlShiftForIgnoredUnits)
{
    TDUIDForm* form = Open();
    // The unknown DUID is dropped without a row, and the rows come sorted by DUID, not in the
    // order given here.
    form->SelectDUIDs({"ER01", "CALL_B_1", "V-SA", "NOSUCH"});
    EXPECT_EQ(Column(*form, 0), (QStringList{"CALL_B_1", "ER01", "V-SA"}));
    EXPECT_EQ(Column(*form, 5), (QStringList{"Queensland", "New South Wales", "Heywood"}));
    EXPECT_EQ(Column(*form, 7), (QStringList{"0.98760", "0.98760", "0.98760"}));
    EXPECT_EQ(Column(*form, 1), (QStringList{"Gen", "Gen", "Interconn"}));
    auto* grid = Find<QTableWidget>(*form, "grdDUIDs");
    const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    // Row 1 is ER01, whose end date was yesterday. CALL_B_1 in row 0 ends in 200 days and keeps
    // the normal colour.
    EXPECT_EQ(grid->item(1, 0)->foreground().color(), disabled);
    EXPECT_NE(grid->item(0, 0)->foreground().color(), disabled);
    EXPECT_EQ(grid->item(0, 17)->text(), ZuDateUtils::DateToStrOrBlank(Today + 200));
    EXPECT_EQ(grid->item(2, 17)->text(), "");
    // The mask strips the vertical flag that may be combined with the horizontal one. Capacity in
    // column 6 is a number and goes right, the station name in column 3 goes left.
    EXPECT_EQ(grid->item(0, 6)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(grid->item(0, 3)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

    EXPECT_EQ(form->TreeManager().NodeByPath("Dispatchable Units/Victoria/AGL/Old Station/OLD1"), nullptr);
    // The held keys count when the tree is built, so the grouping is changed next to force a new
    // tree.
    TDUIDForm::KeyboardModifiers = [] { return Qt::ControlModifier | Qt::ShiftModifier; };
    ASSERT_TRUE(Choose(Find<QComboBox>(*form, "cbGroupBy2"), "Fuel Type"));
    EXPECT_NE(form->TreeManager().NodeByPath("Dispatchable Units/Victoria/Gas/Old Station/OLD1"), nullptr);
    EXPECT_EQ(form->UnitCount(), 10);
    // The selection survives the new tree.
    EXPECT_EQ(form->SelectedDUIDs().size(), 3);
    Close(form);
}

TEST_F(DUIDDisplayForm, UnitGroupsAreMadeLoadedAndRefusedByName)
{
    TDUIDForm* form = Open("BW01");
    TMessageCapture messages;
    // The dialog blocks inside the click, so the answer is given from the second callback while it
    // is open. The preset name is checked on each call.
    const auto name = [&](const QString& text) {
        return AnswerModal([&] { ASSERT_TRUE(Click(Find<QPushButton>(*form, "btnNewGroup"))); },
                           [&](QWidget& modal) {
                               auto& dialog = static_cast<QInputDialog&>(modal);
                               EXPECT_EQ(dialog.textValue(), "New Unit Group");
                               dialog.setTextValue(text);
                               dialog.accept();
                           });
    };
    ASSERT_TRUE(name("Coal"));
    IUnitGroups& groups = *Live.Settings->GetUnitGroups();
    ASSERT_TRUE(groups.HasGroup("Coal"));
    // The group stores the whole ticked station, though the window was opened for BW01 only.
    EXPECT_EQ(*groups.GetGroup("Coal"), (QStringList{"BW01", "BW02"}));
    EXPECT_EQ(Find<QComboBox>(*form, "cbUnitGroup")->currentText(), "Coal");
    EXPECT_FALSE(Find<QPushButton>(*form, "btnSaveGroup")->isEnabled());

    // A refused name still makes the helper return true, since the dialog was answered; the
    // refusal shows only in the captured messages and the unchanged group list.
    ASSERT_TRUE(name("A,B"));
    ASSERT_TRUE(name("Coal"));
    EXPECT_EQ(messages.Messages,
              (QStringList{"The name inputted contains invalid character(\",\"), please input a different one",
                           "Unit Group \"Coal\" already exists, please input a different one"}));
    EXPECT_EQ(groups.GetList(), QStringList{"Coal"});

    // "<none>" clears the selection, the group brings its units back.
    ASSERT_TRUE(Choose(Find<QComboBox>(*form, "cbUnitGroup"), "<none>"));
    EXPECT_TRUE(form->SelectedDUIDs().isEmpty());
    EXPECT_EQ(Find<QTableWidget>(*form, "grdDUIDs")->rowCount(), 0);
    ASSERT_TRUE(Choose(Find<QComboBox>(*form, "cbUnitGroup"), "Coal"));
    EXPECT_EQ(form->SelectedDUIDs(), (QStringList{"BW01", "BW02"}));
    Close(form);

    // A group opened by name; one that no longer exists clears the selection.
    form = Open({}, "Coal");
    EXPECT_EQ(form->SelectedDUIDs(), (QStringList{"BW01", "BW02"}));
    Close(form);
    // Unlike a window asked for nothing, one asked for a missing group does not fall back to the
    // saved selection.
    form = Open({}, "Gone");
    EXPECT_TRUE(form->SelectedDUIDs().isEmpty());
    Close(form);
}

TEST_F(DUIDDisplayForm, RowActionsCopyTheTableOpenTheNetworkAndTheTimeMachine)
{
    TDUIDForm* form = Open("BW01");
    QGuiApplication::clipboard()->clear();
    Find<QAction>(*form, "actCopyTable")->trigger();
    const QStringList lines = QGuiApplication::clipboard()->text().split("\r\n");
    // A header, two units and the empty string that split() leaves after the final line break.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("DUID\tType\tSubtype\tStation\tParticipant\tRegion\tCapacity\t"));
    EXPECT_TRUE(lines[1].startsWith("BW01\tGen\t"));
    EXPECT_EQ(lines[3], "");
    // F11 and Ctrl+C copy the same.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_F11), QKeyCombination(Qt::ControlModifier, Qt::Key_C)}) {
        // Cleared on each pass, or the text from the previous copy would satisfy the check.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(form, key.key(), key.keyboardModifiers());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), form->TableText());
    }

    // No clicked row: the row actions are off.
    EXPECT_FALSE(Find<QAction>(*form, "actNetworkMap")->isEnabled());
    // Clicked rows count from 1 here, so 2 is BW02, as the time machine call below confirms.
    form->SetClickedRow(2);
    ASSERT_TRUE(Find<QAction>(*form, "actNetworkMap")->isEnabled());
    Find<QAction>(*form, "actNetworkMap")->trigger();
    Find<QAction>(*form, "actTimeMachine")->trigger();
    EXPECT_EQ(Live.MainWindow.Calls,
              (QStringList{QString("OpenNetwork(%1,false,0)")
                               .arg(static_cast<int>(QuorvaneConstants::LiveNetworkOfRegion(TRegion::rNSW))),
                           QString("NewTimeMachine(BW02,%1,true,New Market Time Machine)").arg(Today)}));

    // Heywood is not a market region with a live network, so the map is off for the interconnector
    // while the time machine stays available.
    form->SelectDUIDs({"V-SA"});
    form->SetClickedRow(1);
    EXPECT_FALSE(Find<QAction>(*form, "actNetworkMap")->isEnabled());
    EXPECT_TRUE(Find<QAction>(*form, "actTimeMachine")->isEnabled());
    EXPECT_FALSE(Find<QAction>(*form, "actMTPASA")->isEnabled());
    Close(form);
}

// A live network window as far as unit details ask it.
class TNetworkStandIn : public TFeatureForm, public ILiveNetworkWindow
{
public:
    void SetCurrentTime(TDateTime) override {}
    void SetSearchText(const QString& Text) override { Searched.append(Text); }
    QStringList Searched;
};

// Records the call like its base but hands back a network window, so the form has something to
// pass the unit's DUID to.
class TMainWindowWithNetwork : public TRecordingMainWindow
{
public:
    TFeatureForm* OpenNetwork(TLiveNetwork Region, bool HideLeftPanel, TDateTime DispatchTime) override
    {
        TRecordingMainWindow::OpenNetwork(Region, HideLeftPanel, DispatchTime);
        return &Network;
    }
    // Held by value: the main window owns it, and the form gets only a pointer, so this object has
    // to outlive the form.
    TNetworkStandIn Network;
};

TEST_F(DUIDDisplayForm, TheNetworkMapMarksTheUnitInTheNetworkOfItsRegion)
{
    TMainWindowWithNetwork mainWindow;
    TDUIDForm* form = TFeatureForm::Execute<TDUIDForm>(Live.Settings, &mainWindow, nullptr,
                                                        TDashboardCreateMode::dcmNew, nullptr, &Live.Model,
                                                        std::make_unique<TDUIDFormData>("BATT1", QString(), true));
    // BATT1 is the only unit of its station, so the grid has this one row.
    form->SetClickedRow(1);
    Find<QAction>(*form, "actNetworkMap")->trigger();
    EXPECT_EQ(mainWindow.Calls, QStringList{QString("OpenNetwork(%1,false,0)")
                                                .arg(static_cast<int>(QuorvaneConstants::LiveNetworkOfRegion(TRegion::rSA)))});
    EXPECT_EQ(mainWindow.Network.Searched, QStringList{"BATT1"});
    EXPECT_TRUE(Find<QAction>(*form, "actMTPASA")->isEnabled());
    Close(form);
}

TEST_F(DUIDDisplayForm, TheLossFactorHistoryListsTheDatedFactors)
{
    TDUIDForm* form = Open("BW01");
    // The form owns the list as well. The pointer has to let go of it before the form is closed,
    // or it would be deleted twice.
    std::unique_ptr<QWidget> list(form->NewLossFactorList("BW01"));
    EXPECT_EQ(list->windowTitle(), "Historical Loss Factors of BW01");
    auto* view = Find<QTreeWidget>(*list, "lvObjects");
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->columnWidth(0), 0);
    EXPECT_EQ(view->headerItem()->text(5), "PrimaryTotalLossFactor");
    // The periods are listed oldest first, so index 1 is the one starting 35 days ago with the
    // factor 0.97.
    EXPECT_EQ(view->topLevelItem(1)->text(1), ZuDateUtils::DateToStrOrBlank(Today - 35));
    EXPECT_EQ(view->topLevelItem(1)->text(2), "0.97");
    list.reset(form->NewLossFactorList("BW02"));
    // A unit without history still gets a list window, empty and at a fixed small size.
    EXPECT_EQ(Find<QTreeWidget>(*list, "lvObjects")->topLevelItemCount(), 0);
    EXPECT_EQ(list->size(), QSize(240, 160));
    list.reset(); // before the window that owns it
    Close(form);
}

std::unique_ptr<QWidget> DUIDDetailsWindow()
{
    FillRegistry();
    TDUIDForm* form = GalleryContext().Open<TDUIDForm>(std::make_unique<TDUIDFormData>("BW01", QString(), true));
    // A mix for the picture: a station pair, a unit past its end date, one with a date ahead, a
    // battery and an interconnector.
    form->SelectDUIDs({"BW01", "BW02", "ER01", "CALL_B_1", "BATT1", "V-SA"});
    return AsGalleryWindow(form);
}
QV_GALLERY_WINDOW("DUIDDetails", DUIDDetailsWindow);

std::unique_ptr<QWidget> LossFactorsWindow()
{
    FillRegistry();
    TDUIDForm* form = GalleryContext().Open<TDUIDForm>(std::make_unique<TDUIDFormData>("BW01", QString(), true));
    // The list outlives its window here, so that no unit details window stays open.
    std::unique_ptr<QWidget> list(form->NewLossFactorList("BW01"));
    // Detaching has to come before the panel is deleted, which would otherwise destroy the list
    // too. The flags are passed again because setParent() resets them, and the list should remain
    // a window of its own.
    list->setParent(nullptr, list->windowFlags());
    delete form->DockPanel();
    return list;
}
QV_GALLERY_WINDOW("DUIDLossFactors", LossFactorsWindow);

} // namespace
} // namespace qv::test
