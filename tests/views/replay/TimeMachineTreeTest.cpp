// The time machine's series tree over a small registry: its roots and leaves with their
// data, which boxes may be checked together, the groupings and unit groups, the DUID
// shortcut and the saved paths of older layouts, short names, hints and "DUID Details".

#include "TimeMachineTestSupport.h"

#include "UnitGroups.h"

#include <QComboBox>
#include <QToolButton>

namespace qv::test {
namespace {

// Drives the series tree of a real time machine window over a small registry and reads it back by
// path, where a path is the node texts joined by slashes. The tests look at the data behind the
// nodes, tick boxes, change the groupings and the unit group, reopen the form for a DUID and load
// saved paths. Checked paths come back in tree order, whatever the order of the ticks, and the
// expected lists rely on that. Regrouping or narrowing the units rebuilds paths, so nodes are
// looked up afresh by path and not kept.
class TimeMachineTree : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        FillTimeMachineRegistry();
        Form = Context.Open();
    }
    void TearDown() override
    {
        // A test that clicks "DUID Details" leaves a real window open. It is closed before the
        // time machine and the context whose settings it was given, and so that a later search
        // does not find it.
        for (const QPointer<TDUIDForm>& details : TFeatureForm::SearchForForms<TDUIDForm>())
            delete details->DockPanel();
        TTimeMachineContext::Close(Form);
        ThemeTest::TearDown();
    }
    // Null when the path leads nowhere, which the tests also use to show that a node is absent.
    TTreeNode* Node(const QString& path) const { return Form->TreeManager().NodeByPath(path); }
    // A null node gives an empty list, so a missing branch shows up as a failed comparison and not
    // as a crash.
    static QStringList Children(const TTreeNode* node)
    {
        QStringList texts;
        for (int i = 0; node && i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    }

    // The same moment as in the requests' tests, set before Context is built because members are
    // built in the order they are declared.
    TFixedNow Clock{EncodeDateTime(2024, 3, 15, 2, 0, 0, 0)};
    TTimeMachineContext Context;
    // The shortcut test closes this form and opens another, so TearDown closes whichever one is
    // held at the end.
    TMarketTimeMachineForm* Form = nullptr;
};

TEST_F(TimeMachineTree, FiveRootsRegionsThenInterconnectorsAndTheDataOfTheirLeaves)
{
    QTreeWidget* tree = Form->TvSeries;
    QStringList roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        roots << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(roots, QStringList({"Weather", "Gas", "Electricity", "FCAS", "Dispatchable Units"}));
    // Item 2 is Electricity in the order of roots just checked.
    EXPECT_TRUE(tree->topLevelItem(2)->isExpanded());
    EXPECT_FALSE(Node("Electricity/Queensland")->isExpanded()) << "one level only";
    // The five regions come first and the six interconnectors after them, under the same root.
    EXPECT_EQ(Children(Node("Electricity")),
              QStringList({"Queensland", "New South Wales", "Victoria", "South Australia", "Tasmania", "Terranora",
                           "QNI", "VIC to NSW", "Murraylink", "Heywood", "Basslink"}));
    EXPECT_EQ(Children(Node("Electricity/Tasmania")).size(), 11);
    EXPECT_EQ(Children(Node("FCAS/Queensland")),
              QStringList({"Raise 1 sec Price", "Raise 6 sec Price", "Raise 60 sec Price", "Raise 5 min Price",
                           "Raise Reg Price", "Lower 1 sec Price", "Lower 6 sec Price", "Lower 60 sec Price",
                           "Lower 5 min Price", "Lower Reg Price"}));
    EXPECT_EQ(Children(Node("Gas")).size(), 8);
    EXPECT_EQ(Children(Node("Weather/Perth")), QStringList({"Max Temp", "Min Temp"}));
    EXPECT_GT(Form->GenOffset(), 0);
    // GenOffset is an index into the flat node list: the position of the units' root, so nodes
    // before it belong to the other four roots.
    EXPECT_EQ(Form->TreeManager().Nodes().indexOf(Node("Dispatchable Units")), Form->GenOffset());

    // Capacity is only set on unit leaves that produce: BW01 has its 660, while PUMP1 is a load
    // and has 0 although it is registered with 40, and group nodes have 0 too. Rooftop PV keeps
    // its own variable on the unit and on the groups above it, where other units have Initial and
    // their groups Gen. Rest tells which leaves are asked for by a REST variable.
    const struct
    {
        const char* Path;
        TKind Kind;
        TVariable Variable;
        TGroup Group;
        int Capacity;
        TRestVariable Rest;
    } cases[] = {
        {"Electricity/Queensland/Dispatch RRP", TKind::kLeaf, TVariable::DispatchRRP, TGroup::gElectricity, 0,
         TRestVariable::trvUndefined},
        {"Electricity/Victoria/Trading ROP", TKind::kLeaf, TVariable::TradingROP, TGroup::gElectricity, 0,
         TRestVariable::trvTradingROP},
        {"Electricity/Basslink/Import Limit", TKind::kLeaf, TVariable::ImportLimit, TGroup::gInterconnectors, 0,
         TRestVariable::trvUndefined},
        {"FCAS/Tasmania/Lower 5 min Price", TKind::kLeaf, TVariable::ElecDispatchPrice, TGroup::gFCAS, 0,
         TRestVariable::trvLower5MinRRP},
        {"Gas/GSH - WAL/Quantity", TKind::kLeaf, TVariable::GasDemand, TGroup::gGas, 0, TRestVariable::trvUndefined},
        {"Weather/Hobart/Min Temp", TKind::kLeaf, TVariable::MinTemp, TGroup::gWeather, 0, TRestVariable::trvUndefined},
        {"Dispatchable Units/New South Wales/AGL/Bayswater/BW01", TKind::kGenerator, TVariable::Initial,
         TGroup::gGenerators, 660, TRestVariable::trvUndefined},
        {"Dispatchable Units/South Australia/Gusty/Pump Load/PUMP1", TKind::kGenerator, TVariable::Initial,
         TGroup::gGenerators, 0, TRestVariable::trvUndefined},
        {"Dispatchable Units/Victoria/Rooftop PV/Rooftop PV/ROOF_VIC", TKind::kGenerator, TVariable::RooftopPV,
         TGroup::gGenerators, 3000, TRestVariable::trvUndefined},
        {"Dispatchable Units/Victoria/Rooftop PV", TKind::kGroup, TVariable::RooftopPV, TGroup::gGenerators, 0,
         TRestVariable::trvUndefined},
        {"Dispatchable Units/New South Wales/AGL", TKind::kGroup, TVariable::Gen, TGroup::gGenerators, 0,
         TRestVariable::trvUndefined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const TTreeNodeData* data = Form->NodeData(c.Path);
        // An assertion and not an expectation, because the lines below read through the pointer.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->FKind, c.Kind);
        EXPECT_EQ(data->FVariable, c.Variable);
        EXPECT_EQ(data->FGroup, c.Group);
        EXPECT_EQ(data->FCapacity, c.Capacity);
        EXPECT_EQ(TMarketTimeMachineForm::NodeRestVariable(Node(c.Path)), c.Rest);
    }
    EXPECT_EQ(Form->NodeData("Electricity/Queensland"), nullptr) << "a region node carries no data";
    // The root of the units can be checked as a whole, the root of the electricity series cannot.
    EXPECT_FALSE(Form->TreeManager().NodeShowsCheckBox(Node("Electricity")));
    EXPECT_TRUE(Form->TreeManager().NodeShowsCheckBox(Node("Dispatchable Units")));
    // The length of the restriction depends on the series: 12 months for estimated demand and
    // trading prices, 3 months for FCAS, and an empty hint where there is none.
    EXPECT_EQ(Form->NodeHint(Node("Electricity/Victoria/Estimated Demand")), "NOTE: This data is restricted to 12 months");
    EXPECT_EQ(Form->NodeHint(Node("FCAS/Victoria/Raise Reg Price")), "NOTE: This data is restricted to 3 months");
    EXPECT_EQ(Form->NodeHint(Node("Electricity/Victoria/Dispatch RRP")), "");
    // The tooltip carries the same text as the hint, so it has to be empty for unrestricted series
    // as well.
    EXPECT_EQ(Node("Electricity/Victoria/Trading RRP")->toolTip(0), "NOTE: This data is restricted to 12 months");
    EXPECT_EQ(Node("FCAS/Tasmania/Lower Reg Price")->toolTip(0), "NOTE: This data is restricted to 3 months");
    EXPECT_EQ(Node("Electricity/Victoria/Generation")->toolTip(0), "");
}

TEST_F(TimeMachineTree, InterconnectorUnitsGroupByParticipantWhateverTheBoxesAndEqualBoxesMoveTheSecond)
{
    // The form starts with the units grouped by region and then participant. Interconnector units
    // have a branch of their own by participant, and the path stays the same after the boxes
    // change below.
    EXPECT_NE(Node("Dispatchable Units/Interconnectors (Bids only)/AEMO/Heywood/V-SA"), nullptr);
    // Participant was the second grouping, so choosing it in the first box would give two equal
    // levels; the second box moves on to Fuel Type.
    ASSERT_TRUE(Choose(Form->CbGroupBy1, "Participant"));
    EXPECT_EQ(Form->CbGroupBy2->currentText(), "Fuel Type");
    EXPECT_NE(Node("Dispatchable Units/AGL/Black Coal/Bayswater/BW01"), nullptr);
    EXPECT_NE(Node("Dispatchable Units/Interconnectors (Bids only)/AEMO/Heywood/V-SA"), nullptr);
    // The clash from the other side: the second box gives way again, and the first keeps
    // Participant.
    ASSERT_TRUE(Choose(Form->CbGroupBy2, "Participant"));
    EXPECT_EQ(Form->CbGroupBy2->currentText(), "Fuel Type");
}

TEST_F(TimeMachineTree, CheckingFollowsTheBranchRules)
{
    // A region's FCAS node checks its ten prices.
    ASSERT_TRUE(Tick(*Form, "FCAS/Queensland"));
    // Eleven, because the region node counts as checked along with its ten prices.
    EXPECT_EQ(CheckedPaths(*Form).size(), 11);
    // Toggling the region node off takes its ten prices with it.
    ASSERT_TRUE(Tick(*Form, "FCAS/Queensland"));
    EXPECT_TRUE(CheckedPaths(*Form).isEmpty());

    // One unit node at a time...
    const QString bayswater = "Dispatchable Units/New South Wales/AGL/Bayswater";
    const QString eraring = "Dispatchable Units/New South Wales/Origin/Eraring";
    ASSERT_TRUE(Tick(*Form, "Electricity/Queensland/Dispatch RRP"));
    ASSERT_TRUE(Tick(*Form, bayswater));
    ASSERT_TRUE(Tick(*Form, eraring));
    // Ticking Eraring clears Bayswater, but the rule holds only among the unit nodes, so the price
    // is untouched.
    EXPECT_EQ(CheckedPaths(*Form), QStringList({"Electricity/Queensland/Dispatch RRP", eraring}))
        << "the other unit node is cleared, the price stays; a station leaves its units as they are";
    EXPECT_TRUE(Form->BtnDUIDDetails->isEnabled());
    // ... or, with multiple selection, several on one level; another level clears them.
    ASSERT_TRUE(Click(Form->BtnMultiSelect));
    ASSERT_TRUE(Tick(*Form, bayswater));
    // Both stations are on the same level, so they stay together; Bayswater is listed first though
    // it was ticked last.
    EXPECT_EQ(CheckedPaths(*Form), QStringList({"Electricity/Queensland/Dispatch RRP", bayswater, eraring}));
    // The region lies above the stations, so ticking it clears both of them, even with multiple
    // selection on.
    ASSERT_TRUE(Tick(*Form, "Dispatchable Units/New South Wales"));
    EXPECT_EQ(CheckedPaths(*Form),
              QStringList({"Electricity/Queensland/Dispatch RRP", "Dispatchable Units/New South Wales"}));

    // "Clear all selections".
    ASSERT_TRUE(Click(Form->BtnClearAll));
    EXPECT_TRUE(CheckedPaths(*Form).isEmpty());
}

TEST_F(TimeMachineTree, TheDUIDShortcutAndSavedPathsOfOlderLayouts)
{
    // SetUp opened a form without a DUID, and the shortcut is given when a form is opened, so a
    // new one takes its place.
    TTimeMachineContext::Close(Form);
    Form = Context.Open(QStringLiteral("For a unit"), QStringLiteral("bw02"));
    // The DUID is matched regardless of case, and it is the station of the unit that gets checked,
    // not the unit itself. That is why the list of DUIDs below also holds BW01.
    EXPECT_EQ(CheckedPaths(*Form), QStringList({"Dispatchable Units/New South Wales/AGL/Bayswater"}));
    EXPECT_TRUE(Form->BtnDUIDDetails->isEnabled());
    EXPECT_EQ(Form->CheckedGeneratorDUIDs(), QStringList({"BW01", "BW02"}));

    Form->TreeManager().CheckAll(false);
    // Older names are translated: Generators to Dispatchable Units, Price to Dispatch RRP, ROP to
    // Dispatch ROP. A path that matches nothing is dropped quietly, as with Atlantis, and so is
    // fcas/Tasmania, because case matters here. FCAS/Victoria brings its ten prices with it.
    Form->LoadTreePaths({"Generators/South Australia/Gusty", "Electricity/Victoria/Price", "Electricity/Victoria/ROP",
                         "Electricity/Atlantis/Dispatch RRP", "fcas/Tasmania", "FCAS/Victoria"});
    EXPECT_EQ(CheckedPaths(*Form),
              QStringList({"Electricity/Victoria/Dispatch RRP", "Electricity/Victoria/Dispatch ROP", "FCAS/Victoria",
                           "FCAS/Victoria/Raise 1 sec Price", "FCAS/Victoria/Raise 6 sec Price",
                           "FCAS/Victoria/Raise 60 sec Price", "FCAS/Victoria/Raise 5 min Price",
                           "FCAS/Victoria/Raise Reg Price", "FCAS/Victoria/Lower 1 sec Price",
                           "FCAS/Victoria/Lower 6 sec Price", "FCAS/Victoria/Lower 60 sec Price",
                           "FCAS/Victoria/Lower 5 min Price", "FCAS/Victoria/Lower Reg Price",
                           "Dispatchable Units/South Australia/Gusty"}));
    EXPECT_TRUE(Form->HasCheckedUnder("Dispatchable Units"));
    // Only nodes below the path count. Gusty is checked itself but nothing beneath it is, so the
    // answer is false here and true for the root above.
    EXPECT_FALSE(Form->HasCheckedUnder("Dispatchable Units/South Australia/Gusty"));
    EXPECT_TRUE(Form->HasCheckedVariable(TVariable::DispatchROP));
    EXPECT_FALSE(Form->HasCheckedVariable(TVariable::TradingRRP));

    QList<TGeneratorRecord> units;
    double capacity = 0;
    // Gathers the units at any depth below the node, here from two stations, and adds up their
    // capacities: 150 for BATT1 and nothing for PUMP1.
    Form->CollectGenerators(Node("Dispatchable Units/South Australia/Gusty"), units, capacity);
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[0].DUID, "BATT1");
    EXPECT_EQ(units[1].DUID, "PUMP1");
    EXPECT_EQ(capacity, 150) << "a load adds no capacity";
}

TEST_F(TimeMachineTree, ShortNamesAsATable)
{
    // Regions, interconnectors, gas hubs and weather cities give a market code, so Adelaide shares
    // SA1 with its region. Nodes among the units give the text of their parent instead: BW01 gives
    // Bayswater, and AGL gives New South Wales.
    const struct
    {
        const char* Path;
        const char* Short;
    } cases[] = {
        {"Electricity/Queensland/Dispatch RRP", "QLD1"},
        {"Electricity/South Australia/Rooftop PV", "SA1"},
        {"FCAS/Tasmania/Raise Reg Price", "TAS1"},
        {"Electricity/Terranora/Metered Flow", "N-Q-MNSP1"},
        {"Electricity/Heywood/Export Limit", "V-SA"},
        {"Gas/STTM - Brisbane/Price", "BRI"},
        {"Gas/VicGas/Quantity", "VIC"},
        {"Gas/GSH - SEQ/Price", "SEQ"},
        {"Weather/Adelaide/Max Temp", "SA1"},
        {"Weather/Darwin/Min Temp", "NT1"},
        {"Dispatchable Units/New South Wales/AGL/Bayswater/BW01", "Bayswater"},
        {"Dispatchable Units/New South Wales/AGL", "New South Wales"},
        // A rooftop PV chain of single children ends in its unit.
        {"Dispatchable Units/Victoria/Rooftop PV", "ROOF_VIC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        ASSERT_NE(Node(c.Path), nullptr);
        EXPECT_EQ(Form->NodeShortName(Node(c.Path)), c.Short);
    }
    // A region node carries no data to take a name from, and that is an exception, not an empty
    // name.
    EXPECT_THROW(Form->NodeShortName(Node("Electricity/Queensland")), Exception);
}

TEST_F(TimeMachineTree, UnitGroupsNarrowTheUnitsAndDUIDDetailsOpensOnTheChecked)
{
    const std::shared_ptr<IUnitGroups> groups = Context.Settings->GetUnitGroups();
    // The group is added before the choice below, which needs it in the box.
    groups->AddGroup(QStringLiteral("Coal"), std::make_shared<QStringList>(QStringList{"BW01", "ER01"}));
    ASSERT_TRUE(Choose(Form->CbUnitGroup, "Coal"));
    EXPECT_EQ(Form->UnitGroup(), "Coal");
    EXPECT_NE(Node("Dispatchable Units/New South Wales/AGL/Bayswater/BW01"), nullptr);
    EXPECT_EQ(Node("Dispatchable Units/New South Wales/AGL/Bayswater/BW02"), nullptr);
    // A region left without units in the group disappears altogether, instead of staying as an
    // empty branch.
    EXPECT_EQ(Node("Dispatchable Units/South Australia"), nullptr);
    EXPECT_NE(Node("Electricity/Queensland/Dispatch RRP"), nullptr) << "the other branches stay";
    ASSERT_TRUE(Tick(*Form, "Dispatchable Units/New South Wales"));
    // The group changing elsewhere rebuilds the tree and keeps what is checked.
    groups->UpdateGroup(QStringLiteral("Coal"), {"BW01", "BW02", "ER01"});
    EXPECT_NE(Node("Dispatchable Units/New South Wales/AGL/Bayswater/BW02"), nullptr);
    EXPECT_EQ(CheckedPaths(*Form), QStringList({"Dispatchable Units/New South Wales"}));

    ASSERT_TRUE(Click(Form->BtnDUIDDetails));
    const QList<QPointer<TDUIDForm>> details = TFeatureForm::SearchForForms<TDUIDForm>();
    ASSERT_EQ(details.size(), 1);
    // The window gets each unit below the checked region, including BW02, which joined after the
    // tick.
    EXPECT_EQ(details.first()->SelectedDUIDs(), QStringList({"BW01", "BW02", "ER01"}));
    // The window is opened with an empty DUID and an empty group, so the units checked above do
    // not travel in these arguments.
    EXPECT_TRUE(Context.Bar.Calls.contains("OpenDUIDForm(,,false)"));
}

} // namespace
} // namespace qv::test
