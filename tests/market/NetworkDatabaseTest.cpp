/*
 * Exercises the network schematic: the layout and selection of nodes and lines, the CSV file that
 * holds them, the outage report laid over them, and the market units that feed their generators.
 * The first group builds small regions by hand and checks coordinates and identifiers worked out
 * from the literals. The file tests load a shared fixture or write tiny files into a test folder,
 * then compare the loaded objects, the saved bytes and the recorded log. The last group registers
 * market data globally, fills it with units, and only then loads a network and lets its generators
 * pick up their details.
 */
#include "NetworkDatabase.h"

#include "DateTimeCore.h"
#include "GenConCompiler.h"
#include "MarketTestSupport.h"
#include "Session.h"
#include "TestSupport.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"
#include "ZuNemMarket.h"

#include <QDir>
#include <QFileInfo>

using namespace qv;
using qv::test::MarketFolderTest;
using qv::test::TRecordedLog;

namespace {

QString NetworkFixture(const QString& name)
{
    return qv::test::FixturesDir() + QStringLiteral("/network/") + name;
}

// Puts a node into the region's list under the ID the test chooses, unlike TNetRegion::AddNode,
// which picks the ID itself. The size is stored as given, so a test that wants the schematic's own
// sizes must call AdjustNodes. The list takes ownership through the unique_ptr, and the returned
// pointer is only a view of the node.
TNetNode* AddRawNode(TNetRegion& region, std::int32_t id, TNetNodeType type, std::int32_t x, std::int32_t y,
                     std::int32_t w, std::int32_t h, const QString& name = {})
{
    return region.Nodes().Add(
        std::make_unique<TNetNode>(id, type, x, y, w, h, name, 0, QStringLiteral("275"), QString(), QString()));
}

// The line receives the region's node list and refers to its ends by node ID, so both nodes should
// be in the region before the line is laid out. The order of from and to need not be left to
// right. pos is the height at which a line between two non-junction nodes runs.
TNetLine* AddRawLine(TNetRegion& region, std::int32_t id, std::int32_t from, std::int32_t to, std::int32_t pos = 0)
{
    return region.Lines().Add(
        std::make_unique<TNetLine>(&region.Nodes(), id, from, to, QStringLiteral("275"), pos, u"L1"));
}

bool HasLineContaining(const std::vector<QString>& lines, const QString& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
}

} // namespace

// ---------------------------------------------------------------------------------------
// Layout and editing

TEST(NetworkDatabase, LinesRunBetweenNodeCentresOrAlongJunctions)
{
    // The sizes are chosen so that centres and corners differ. After adjustment the generator is
    // 30 wide with its centre at (115, 65), the busbar keeps 8 by 60 with its centre at (204, 70),
    // and the junctions are 5 wide but still connect at their plain X and Y.
    TNetRegion region(QStringLiteral("QLD"));
    AddRawNode(region, 1, TNetNodeType::nntGenerator, 100, 50, 10, 10);
    AddRawNode(region, 2, TNetNodeType::nntBusBar, 200, 40, 8, 60);
    AddRawNode(region, 3, TNetNodeType::nntJunction, 300, 40, 1, 1);
    AddRawNode(region, 4, TNetNodeType::nntJunction, 310, 80, 1, 1);
    AddRawNode(region, 5, TNetNodeType::nntJunction, 400, 90, 1, 1);
    TNetLine* genToBus = AddRawLine(region, 1, 2, 1, 70); // far end first: the near node is still the left one
    TNetLine* busToJunction = AddRawLine(region, 2, 2, 3, 70);
    TNetLine* vertical = AddRawLine(region, 3, 3, 4);
    TNetLine* horizontal = AddRawLine(region, 4, 5, 4);
    // Sizes have to be settled before lines are placed, because a line starts at a node's centre.
    // With the raw width of 10 the generator's centre would lie at 105 instead of 115, and the
    // line to the busbar would be 99 long instead of 89.
    region.AdjustNodes();
    region.BuildLinePositions();

    EXPECT_EQ(region.Nodes().Items(0)->Width(), 30);
    EXPECT_EQ(region.Nodes().Items(1)->Width(), 8);
    EXPECT_EQ(region.Nodes().Items(1)->Height(), 60);
    EXPECT_EQ(region.Nodes().Items(2)->Width(), 5);

    struct TCase { const char* what; const TNetLine* line; int x, y, w, h; };
    // Generator to busbar spans 204 - 115 = 89 at Pos 70. The junction's Y of 40 overrides the Pos
    // of 70 on the second line, which spans 300 - 204 = 96. Two junctions give a straight line
    // along the larger distance, placed at the mean of the other coordinate: X (300 + 310) / 2 =
    // 305 for the vertical one, Y (90 + 80) / 2 = 85 for the horizontal one.
    const TCase cases[] = {
        {"generator to busbar at Pos", genToBus, 115, 70, 89, 0},
        {"busbar to junction at the junction's Y", busToJunction, 204, 40, 96, 0},
        {"junctions 10 apart in X, 40 in Y", vertical, 305, 40, 0, 40},
        {"junctions 90 apart in X, 10 in Y", horizontal, 310, 85, 90, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.line->X(), c.x);
        EXPECT_EQ(c.line->Y(), c.y);
        EXPECT_EQ(c.line->Width(), c.w);
        EXPECT_EQ(c.line->Height(), c.h);
    }

    // Only a line between two non-junction nodes moves, and only up and down.
    genToBus->MoveXY(13, 2.5);
    // The 13 across is dropped, and 70 + 2.5 comes to 72 because a half goes to the even number.
    EXPECT_EQ(genToBus->Pos(), 72);
    busToJunction->MoveXY(0, 10);
    EXPECT_EQ(busToJunction->Pos(), 70);
    busToJunction->SetDefaultPosition();
    EXPECT_EQ(busToJunction->Pos(), 70);
    // The sum is 135, and its half is cut to 67 by integer division. Here halves are not rounded
    // to even, which would give 68.
    genToBus->SetDefaultPosition(); // (50 + 15 + 40 + 30) / 2
    EXPECT_EQ(genToBus->Pos(), 67);
}

TEST(NetworkDatabase, NodeMovesRoundHalvesToEven)
{
    // X goes from 10 to 12.5 and becomes 12, where rounding halves away from zero would give 13. Y
    // goes to 9.5 and becomes 10, the width 9.5 becomes 10, and the height 40.4 becomes 40. Rotate
    // then swaps the two sizes, so the width reads 40 and the height 10. The label moves from 0 to
    // 3.5 and ends at 4.
    TNetNode node(1, TNetNodeType::nntBusBar, 10, 10, 8, 40, QString(), 0, QString(), QString(), QString());
    node.MoveXY(2.5, -0.5);
    node.SizeXY(1.5, 0.4);
    node.MoveLabel(3.5);
    node.Rotate();
    EXPECT_EQ(node.X(), 12);
    EXPECT_EQ(node.Y(), 10);
    EXPECT_EQ(node.Width(), 40);
    EXPECT_EQ(node.Height(), 10);
    EXPECT_EQ(node.LabelDedent(), 4);
}

TEST(NetworkDatabase, AddedNodesAndLinesTakeFreshIdentifiers)
{
    TNetRegion region(QStringLiteral("NSW"));
    // The higher ID comes first, so a rule that took the last node's ID plus one would yield 4
    // rather than 58.
    TNetNode* a = AddRawNode(region, 57, TNetNodeType::nntBusBar, 10, 20, 8, 40);
    TNetNode* b = AddRawNode(region, 3, TNetNodeType::nntBusBar, 100, 20, 8, 40);
    AddRawLine(region, 5, 57, 3);
    TNetLine* highest = AddRawLine(region, 9, 3, 57);
    // The new node is modelled on the one passed in: it takes that node's height and voltage and
    // is set 20 to the right and 20 down, from (10, 20) to (30, 40), so that it does not cover the
    // original.
    TNetNode* c = region.AddNode(*a, QStringLiteral("New"));
    EXPECT_EQ(c->ID(), 58);
    EXPECT_EQ(c->X(), 30);
    EXPECT_EQ(c->Y(), 40);
    EXPECT_EQ(c->Height(), 40);
    EXPECT_EQ(c->Voltage(), QStringLiteral("275"));
    region.DeleteObject(c);
    // A node's ID is one more than the highest the region holds at that moment, so deleting 58
    // frees the number for the next node. The pointer c must not be used after DeleteObject.
    EXPECT_EQ(region.AddNode(*a, QStringLiteral("Again"))->ID(), 58);

    region.DeleteObject(highest);
    // The text is split at its comma into two system lines. Both busbars have their centre at Y 20
    // + 40 / 2 = 40, so the default position is 40 as well.
    TNetLine* added = region.AddLine(*a, *b, u"X_1,X_2");
    EXPECT_EQ(added->ID(), 10);
    EXPECT_EQ(added->SystemLines().Count(), 2);
    EXPECT_EQ(added->Pos(), 40); // half way between the busbars' centres
}

TEST(NetworkDatabase, DeletingANodeTakesItsLinesOutOfTheSelectionToo)
{
    TNetRegion region(QStringLiteral("VIC"));
    TNetNode* a = AddRawNode(region, 1, TNetNodeType::nntBusBar, 0, 0, 8, 40);
    TNetNode* b = AddRawNode(region, 2, TNetNodeType::nntBusBar, 100, 0, 8, 40);
    AddRawNode(region, 3, TNetNodeType::nntBusBar, 200, 0, 8, 40);
    TNetLine* ab = AddRawLine(region, 1, 1, 2);
    AddRawLine(region, 2, 2, 1);
    AddRawLine(region, 3, 2, 3);
    region.Select(*a);
    region.Select(*b);
    region.Select(*ab);
    // The node's lines go with it, since they could not be laid out with one end missing. The
    // selection holds plain pointers, so the removed node and lines must leave it in the same step
    // or it would point at deleted objects. After this call a and ab are dead, and b is the one
    // object still selected.
    region.DeleteObject(a);

    EXPECT_EQ(region.Nodes().Count(), 2);
    ASSERT_EQ(region.Lines().Count(), 1);
    EXPECT_EQ(region.Lines().Items(0)->ID(), 3);
    EXPECT_EQ(region.SelectedNodes(), std::vector<TNetNode*>{b});
    EXPECT_TRUE(region.SelectedLines().empty());
    EXPECT_EQ(region.SelectedObject(), b);

    // An object of another region changes nothing.
    TNetRegion other(QStringLiteral("SA"));
    // This node shares ID 2, position and size with b, so the unchanged count shows that
    // DeleteObject goes by the object itself and not by its ID. A null pointer is accepted and
    // does nothing.
    TNetNode* foreign = AddRawNode(other, 2, TNetNodeType::nntBusBar, 100, 0, 8, 40);
    region.DeleteObject(foreign);
    region.DeleteObject(nullptr);
    EXPECT_EQ(region.Nodes().Count(), 2);
}

TEST(NetworkDatabase, ClicksToggleAndRectanglesReplaceTheSelection)
{
    TNetRegion region(QStringLiteral("QLD"));
    TNetNode* left = AddRawNode(region, 1, TNetNodeType::nntBusBar, 0, 0, 8, 40);
    TNetNode* right = AddRawNode(region, 2, TNetNodeType::nntBusBar, 100, 0, 8, 40);
    TNetLine* line = AddRawLine(region, 1, 1, 2, 20);
    region.BuildLinePositions();

    // A click is a rectangle without extent, passed with true so that it toggles. The point lies
    // inside the left busbar, which covers 0 to 8 by 0 to 40. The line runs at Y 20 and is hit
    // from 14 to 26, so a click at Y 10 misses it and only the node changes.
    region.SelectObjectsIn(4, 10, 4, 10, true);
    EXPECT_TRUE(left->IsSelected());
    region.SelectObjectsIn(4, 10, 4, 10, true);
    EXPECT_FALSE(left->IsSelected());
    EXPECT_EQ(region.SelectedObjectCount(), 0);

    // With false the rectangle replaces what was selected. Touching an object is enough: the line
    // runs from X 4 to 104 and is taken although the rectangle ends at 50.
    region.SelectObjectsIn(-5, -5, 50, 50, false);
    EXPECT_EQ(region.SelectedNodes(), std::vector<TNetNode*>{left});
    EXPECT_EQ(region.SelectedLines(), std::vector<TNetLine*>{line});
    // This strip reaches down to Y 5 only, so it meets the right busbar but not the line at Y 20.
    // The two objects selected before are dropped without being clicked.
    region.SelectObjectsIn(90, 0, 120, 5, false);
    EXPECT_EQ(region.SelectedNodes(), std::vector<TNetNode*>{right});
    EXPECT_FALSE(line->IsSelected());
    EXPECT_FALSE(left->IsSelected());

    // Hits: a node's box, a line's box grown by 6.
    EXPECT_EQ(region.ObjectAt(50, 26), line);
    EXPECT_EQ(region.ObjectAt(50, 27), nullptr);
    EXPECT_EQ(region.ObjectAt(108, 40), right);
    // The left busbar does lie under this point, but it is not selected, so the search among
    // selected objects finds nothing.
    EXPECT_EQ(region.SelectedObjectAt(4, 4), nullptr);
    EXPECT_EQ(region.SelectedObjectAt(104, 4), right);
}

TEST(NetworkDatabase, ConstraintTermsMarkTheirStationsNodes)
{
    TNetwork network;
    TNetRegion& qld = *network.FindRegionByName(u"QLD");
    TNetRegion& vic = *network.FindRegionByName(u"VIC");
    // Generator and busbar share the name Alpha on purpose: a unit's term must mark the generator
    // node and leave the busbar alone. The link lies in another region, so the search has to cover
    // the whole network.
    TNetNode* station = AddRawNode(qld, 1, TNetNodeType::nntGenerator, 0, 0, 30, 30, QStringLiteral("Alpha"));
    TNetNode* busbar = AddRawNode(qld, 2, TNetNodeType::nntBusBar, 0, 0, 30, 30, QStringLiteral("Alpha"));
    TNetNode* link = AddRawNode(vic, 1, TNetNodeType::nntInterconnector, 0, 0, 30, 8, QStringLiteral("V-SA"));
    network.Generators().Add(std::make_unique<TNetGenerator>(QStringLiteral("ALPHA1"), QStringLiteral("Alpha")));
    network.Generators().Add(std::make_unique<TNetGenerator>(QStringLiteral("V-SA"), QStringLiteral("V-SA")));

    TGenericConstraint c1(QStringLiteral("C1"));
    c1.DUIDTerms().push_back({QStringLiteral("alpha1"), 0.5});
    c1.ConnectorTerms().push_back({QStringLiteral("V-SA"), -1});
    TGenericConstraint c2(QStringLiteral("C2"));
    c2.DUIDTerms().push_back({QStringLiteral("alpha1"), 0.25});
    TEquation equation;
    equation.AddConstraint(c1);
    equation.AddConstraint(c2);
    // Factors of one unit add up over the constraints, 0.5 + 0.25 = 0.75. The lookup here is case
    // sensitive and raises for a name it does not hold, whereas the match from a term to a
    // generator ignores case: the term says alpha1 and the generator is ALPHA1.
    EXPECT_DOUBLE_EQ(equation.FactorFor(QStringLiteral("alpha1")), 0.75);
    EXPECT_THROW(equation.FactorFor(QStringLiteral("ALPHA1")), EArgumentException);

    // The marks alone leave the nodes as they are (a window keeps them itself).
    const auto marks = network.ConstrainedNodesReferencedIn(equation);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_FALSE(station->IsConstrained());
    // The mark is looked up by node because the test relies on no particular order of the marks.
    // Within a mark the constraint IDs do follow the order in which the constraints were added.
    const auto stationMark = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.Node == station; });
    ASSERT_NE(stationMark, marks.end());
    EXPECT_DOUBLE_EQ(stationMark->Factor, 0.75);
    EXPECT_EQ(stationMark->ConstraintIDs, (QStringList{"C1", "C2"}));

    // This call writes the same marks into the nodes. It returns whether anything was marked,
    // which is why it gives false further down once the equation has been cleared.
    EXPECT_TRUE(network.SelectConstrainedNodesReferencedIn(equation));
    EXPECT_TRUE(station->IsConstrained());
    EXPECT_DOUBLE_EQ(station->ConstraintValue(), 0.75);
    EXPECT_EQ(station->ConstraintIDs(), (QStringList{"C1", "C2"}));
    EXPECT_FALSE(busbar->IsConstrained());
    EXPECT_TRUE(link->IsConstrained());
    EXPECT_EQ(link->ConstraintIDs(), QStringList{"C1"});

    qld.ClearConstrainedNodes();
    EXPECT_FALSE(station->IsConstrained());
    equation.Clear();
    EXPECT_FALSE(network.SelectConstrainedNodesReferencedIn(equation));
}

// ---------------------------------------------------------------------------------------
// The file

class NetworkFileTest : public MarketFolderTest
{
protected:
    // GoogleTest builds a new fixture object for each test, so the recorder starts empty each time
    // and its warning and error counts belong to one test alone.
    TRecordedLog FLog;
};

TEST_F(NetworkFileTest, FixtureLoadsWithLayoutGeneratorsAndDirections)
{
    const TNetworkPtr network = TNetwork::FromFile(NetworkFixture("network.13.dat"));
    EXPECT_EQ(network->LastEditedDate(), EncodeDate(2019, 3, 15));
    const TNetRegion& qld = *network->Regions(0);
    ASSERT_EQ(qld.Nodes().Count(), 5);
    const TNetNode& station = *qld.Nodes().Items(0);
    EXPECT_EQ(station.Name(), QStringLiteral("Stanwell, Unit A"));
    EXPECT_EQ(station.Description(), QStringLiteral("Coal, black"));
    EXPECT_EQ(station.Width(), 30);
    ASSERT_EQ(station.Generators().size(), 2U);
    EXPECT_EQ(station.Generators()[1]->DUID(), QStringLiteral("STAN-2"));
    // A node whose type is not known is kept rather than dropped. The save test shows it written
    // back with an empty type field.
    EXPECT_EQ(qld.Nodes().Items(4)->NodeType(), TNetNodeType::nntUnKnown);
    ASSERT_EQ(qld.Lines().Count(), 3);
    EXPECT_EQ(qld.Lines().Items(0)->SystemLines().Lines(), (QStringList{"QLD_855", "QLD_856"}));
    // These are the numbers of the hand-built layout test, reached without calling AdjustNodes or
    // BuildLinePositions. FromFile must therefore finish the layout itself.
    EXPECT_EQ(qld.Lines().Items(0)->X(), 115);
    EXPECT_EQ(qld.Lines().Items(0)->Width(), 89);
    EXPECT_EQ(qld.Lines().Items(2)->SystemLines().Count(), 0);

    const TNetRegion& vic = *network->FindRegionByName(u"VIC");
    EXPECT_TRUE(vic.Nodes().Items(0)->InterconnectorNormalDirection());
    EXPECT_FALSE(vic.Nodes().Items(1)->InterconnectorNormalDirection());
    EXPECT_FALSE(network->FindRegionByName(u"SA")->Nodes().Items(0)->InterconnectorNormalDirection());
    EXPECT_EQ(network->FindInterconnectorByName(u"V-SA", 1), network->FindRegionByName(u"SA")->Nodes().Items(0));
    // With the same second argument V-SA leads to SA's node and VIC-NSW to none, so a caller has
    // to be ready for nullptr.
    EXPECT_EQ(network->FindInterconnectorByName(u"VIC-NSW", 1), nullptr);

    // Interconnectors also stand as generators, which are not written back.
    ASSERT_EQ(network->Generators().Count(), 4);
    // The DUID is found whatever its letter case. It can also differ from the node's name: the
    // interconnector VIC-NSW stands under the DUID VIC1-NSW1, while V-SA uses one name for both.
    EXPECT_EQ(network->Generators().FindByDUID(u"vic1-nsw1")->Station(), QStringLiteral("VIC-NSW"));
    EXPECT_FALSE(network->Generators().FindByDUID(u"V-SA")->Save());
    EXPECT_EQ(network->GetSubstationRegion(QStringLiteral("CALV")), QStringLiteral("QLD"));
    EXPECT_EQ(network->GetSubstationRegion(QStringLiteral("NOPE")), QString());

    // This fixture registers no market data of its own. The call still has to leave the generators
    // usable and log no warning.
    network->AddMarketUnitDetails();
    EXPECT_EQ(station.FirstDUID(), QStringLiteral("STAN-1"));
    EXPECT_TRUE(FLog.Lines(TLogLevel::Warn).empty());
}

TEST_F(NetworkFileTest, SaveThenLoadGivesTheSameNetwork)
{
    const TNetworkPtr original = TNetwork::FromFile(NetworkFixture("network.13.dat"));
    TNetRegion& qld = *original->Regions(0);
    // A name with both quotes and a comma needs the CSV field quoted and its inner quotes doubled.
    // The system line below goes through two layers of quoting, once as an entry of the comma text
    // and once as a field of the file, and must come back as the single entry QLD "87".
    qld.Nodes().Items(1)->SetName(QStringLiteral("Cal \"vale\", North"));
    qld.Lines().Items(1)->SetSystemLinesCommaText(u"\"QLD \"\"87\"\"\"");
    original->SaveToCSV(Path("network.13.dat"));
    const QByteArray bytes = Read("network.13.dat");
    EXPECT_TRUE(bytes.contains("\r\nD,Lines,QLD,7,1,2,275,70,\"QLD_855,QLD_856\"\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nD,Nodes,QLD,,5,400,40,50,8,Odd,0,,,\r\n"));
    // The generators that stand for interconnectors are left out of the file, yet the counts
    // compared below are equal, because loading builds them again from the interconnector nodes.
    EXPECT_FALSE(bytes.contains("D,Generators,V-SA"));
    EXPECT_TRUE(bytes.startsWith("E,Effective Date,15/03/2019\r\nI,Nodes,Region,Type,ID,"));

    const TNetworkPtr copy = TNetwork::FromFile(Path("network.13.dat"));
    // Comparing the text of both networks covers all that a save writes in a single check. The
    // separate checks after it make sure the difficult values are right and not merely wrong in
    // the same way twice.
    EXPECT_EQ(copy->ToCSVText(), original->ToCSVText());
    EXPECT_EQ(copy->Regions(0)->Nodes().Items(1)->Name(), QStringLiteral("Cal \"vale\", North"));
    EXPECT_EQ(copy->Regions(0)->Lines().Items(1)->SystemLines().Lines(), QStringList{"QLD \"87\""});
    EXPECT_EQ(copy->Generators().Count(), original->Generators().Count());
    EXPECT_EQ(copy->Interconnectors().Count(), 2);
}

TEST_F(NetworkFileTest, RecordsOfUnknownRegionsOrMissingNodesAreSkippedAndLogged)
{
    Write("network.13.dat", "I,Nodes\r\n"
                            "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\n"
                            "D,Nodes,NZ,Busbar,2,0,0,8,40,B,0,,,\r\n"
                            "D,Lines,NZ,1,1,2,,0,\r\n"
                            "D,Lines,QLD,2,1,99,,0,\r\n"
                            "D,Lines,QLD,3,1,1,,0,\r\n"
                            "D,Other,QLD\r\n");
    const TNetworkPtr network = TNetwork::FromFile(Path("network.13.dat"));
    // The file has no Effective Date record, so the date stays at its default of 1 January 2000.
    EXPECT_EQ(network->LastEditedDate(), EncodeDate(2000, 1, 1));
    EXPECT_EQ(network->Regions(0)->Nodes().Count(), 1);
    ASSERT_EQ(network->Regions(0)->Lines().Count(), 1);
    EXPECT_EQ(network->Regions(0)->Lines().Items(0)->ID(), 3);
    const auto warnings = FLog.Lines(TLogLevel::Warn);
    EXPECT_EQ(warnings.size(), 3U);
    EXPECT_TRUE(HasLineContaining(warnings, "no region is named \"NZ\""));
    EXPECT_TRUE(HasLineContaining(warnings, "holds no node 99"));
}

TEST_F(NetworkFileTest, ADamagedFileLeavesThePreviousNetworkInUse)
{
    TNetworkHolder holder;
    holder.Reload(NetworkFixture("network.13.dat"));
    const TNetworkPtr before = holder.Network();
    before->LoadOutages(NetworkFixture("outages.csv"));
    // The text is the reference for the network in use. A failed load that changed even one node
    // would show up as a difference from it.
    const QString text = before->ToCSVText();

    struct TCase { const char* what; QByteArray bytes; };
    // In these files a valid node comes before the damage, so a loader that filled the live
    // network as it read would leave that node behind. Hexadecimal is refused in both spellings,
    // $20 and 0x10. The coordinate 2147483600 fits an integer but is only 47 below the 32-bit
    // limit, so adding a size or an offset to it could overflow.
    const TCase cases[] = {
        {"an integer field that is not one", "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\nD,Nodes,QLD,Busbar,x,0,0,8,40,B,0,,,\r\n"},
        {"a record too short", "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\nD,Lines,QLD,1,1\r\n"},
        {"a blank line", "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\n\r\nD,Nodes,QLD,Busbar,2,0,0,8,40,B,0,,,\r\n"},
        {"a hexadecimal ID", "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\nD,Nodes,QLD,Busbar,$20,0,0,8,40,B,0,,,\r\n"},
        {"a hexadecimal size", "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\nD,Nodes,QLD,Busbar,2,0,0,0x10,40,B,0,,,\r\n"},
        {"a coordinate near the integer limit",
         "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\nD,Nodes,QLD,Busbar,2,2147483600,0,8,40,B,0,,,\r\n"},
        {"a size beyond the schematic", "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\nD,Nodes,QLD,Busbar,2,0,0,8,-1000001,B,0,,,\r\n"},
        {"a line position beyond the schematic", "D,Nodes,QLD,Busbar,1,0,0,8,40,A,0,,,\r\nD,Lines,QLD,1,1,1,,9999999,\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Write("damaged.dat", c.bytes);
        // The file is loaded twice, once for the message, which must name the line, and once for
        // the exception's type.
        const QString message = qv::test::RaisedMessage([&] { holder.Reload(Path("damaged.dat")); });
        EXPECT_TRUE(message.contains("line 2 of") || message.contains("line 3 of")) << message.toStdString();
        EXPECT_THROW(holder.Reload(Path("damaged.dat")), EDataFailure);
        // The holder must keep the very same object, not an equal copy. Loading straight into that
        // object has to be all or nothing as well, since others may be using it.
        EXPECT_EQ(holder.Network(), before);
        EXPECT_THROW(before->LoadFromCSV(Path("damaged.dat")), EDataFailure);
        EXPECT_EQ(before->ToCSVText(), text);
    }
    // A file that cannot be opened raises EInOutError, while one that opens but does not read
    // raises EDataFailure, so callers can tell the two apart.
    EXPECT_THROW(holder.Reload(Path("missing.dat")), EInOutError);
    EXPECT_EQ(holder.Network(), before);

    // A good reload swaps in a new network and keeps the outages.
    holder.Reload(NetworkFixture("network.13.dat"));
    // The reload builds another object instead of refilling the old one, so whoever still holds
    // the earlier pointer sees no change. The outages come from a separate report and are carried
    // over, otherwise a reload of the schematic would lose them.
    EXPECT_NE(holder.Network(), before);
    EXPECT_EQ(holder.Network()->Outages(), before->Outages());
    EXPECT_FALSE(holder.Network()->Outages().isEmpty());
}

TEST_F(NetworkFileTest, LoadingAndSavingTwiceGivesTheFileOnce)
{
    // Busbars of every shape, a generator and a junction: one save settles their sizes.
    Write("network.13.dat", "D,Nodes,QLD,Busbar,1,0,0,1,1,Square,0,,,\r\n"
                            "D,Nodes,QLD,Busbar,2,50,0,1,5,Short,0,,,\r\n"
                            "D,Nodes,QLD,Busbar,3,100,0,3,40,Tall,0,,,\r\n"
                            "D,Nodes,QLD,Busbar,4,150,0,40,3,Wide,0,,,\r\n"
                            "D,Nodes,QLD,Busbar,5,200,0,5,3,Small,0,,,\r\n"
                            "D,Nodes,QLD,Generator,6,250,0,1,1,Gen,0,,,\r\n"
                            "D,Nodes,QLD,Junction,7,300,0,1,1,J,0,,,\r\n"
                            "D,Lines,QLD,1,1,3,,20,\r\n");
    // The first save may differ from the hand-written file because loading adjusts the sizes. The
    // second must match the first byte for byte, which holds only if adjusting a size that is
    // already adjusted changes nothing.
    TNetwork::FromFile(Path("network.13.dat"))->SaveToCSV(Path("once.dat"));
    TNetwork::FromFile(Path("once.dat"))->SaveToCSV(Path("twice.dat"));
    EXPECT_EQ(Read("twice.dat"), Read("once.dat"));
    const QByteArray once = Read("once.dat");
    // The thin side of a busbar becomes 8 and the long side stays: 3 by 40 turns into 8 by 40, and
    // 40 by 3 into 40 by 8. A square of 1 by 1 ends as 8 by 8.
    EXPECT_TRUE(once.contains("D,Nodes,QLD,Busbar,1,0,0,8,8,Square,")) << once.toStdString();
    EXPECT_TRUE(once.contains("D,Nodes,QLD,Busbar,3,100,0,8,40,Tall,")) << once.toStdString();
    EXPECT_TRUE(once.contains("D,Nodes,QLD,Busbar,4,150,0,40,8,Wide,")) << once.toStdString();
}

TEST_F(NetworkFileTest, AWindows1252FileIsWrittenBackInItsEncoding)
{
    // The byte E9 followed by a comma is not valid UTF-8, so the file can only be read as a
    // single-byte encoding. The network remembers that encoding in FileFormat and uses it when
    // saving; writing UTF-8 instead would put two bytes in place of this one.
    Write("network.13.dat", "D,Nodes,QLD,Busbar,1,0,0,8,40,Caf\xE9,0,,,\r\n");
    const TNetworkPtr network = TNetwork::FromFile(Path("network.13.dat"));
    EXPECT_EQ(network->Regions(0)->Nodes().Items(0)->Name(), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(network->FileFormat().Encoding, TTextEncoding::teWindows1252);
    network->SaveToCSV(Path("network.13.dat"));
    EXPECT_TRUE(Read("network.13.dat").contains("Caf\xE9,")) << Read("network.13.dat").toStdString();
    EXPECT_EQ(TNetwork::FromFile(Path("network.13.dat"))->ToCSVText(), network->ToCSVText());
}

// ---------------------------------------------------------------------------------------
// Outages

TEST_F(NetworkFileTest, OutagesOfLinesWithPlannedStatusesSortedByStartThenID)
{
    const TNetworkPtr network = TNetwork::FromFile(NetworkFixture("network.13.dat"));
    network->LoadOutages(NetworkFixture("outages.csv"));
    // The size counts lines with outages, not outages: QLD_855 has three of them and _X1 has one.
    EXPECT_EQ(network->Outages().size(), 2);

    const TNetOutageList outages = network->GetLineOutages(QStringLiteral("QLD_855"));
    ASSERT_EQ(outages.size(), 3);
    // Start time outranks the ID, which is why 10 comes last although it is the lowest. The ID
    // only decides between equal starts.
    EXPECT_EQ(outages[0].OutageID, 20);
    EXPECT_EQ(outages[1].OutageID, 30);
    EXPECT_EQ(outages[2].OutageID, 10);
    EXPECT_EQ(outages[0].Code, QStringLiteral("PTP"));
    EXPECT_EQ(outages[0].SubStationID, QStringLiteral("STAN"));
    EXPECT_EQ(outages[0].Reason, QStringLiteral("Commissioning"));
    EXPECT_EQ(outages[0].StartTime, EncodeDate(2019, 5, 2) + EncodeTime(7, 0, 0, 0));
    EXPECT_EQ(outages[0].EndTime, EncodeDate(2019, 5, 2) + EncodeTime(17, 0, 0, 0));

    // A substation that no node names gives a key without its region.
    EXPECT_EQ(network->GetLineOutages(QStringLiteral("_X1")).size(), 1);
    EXPECT_TRUE(network->GetLineOutages(QStringLiteral("QLD_856")).isEmpty());

    // Outages stay when the network is cleared.
    network->Clear();
    EXPECT_EQ(network->GetLineOutages(QStringLiteral("QLD_855")).size(), 3);
    EXPECT_TRUE(FLog.Lines(TLogLevel::Error).empty());
}

TEST_F(NetworkFileTest, ADamagedReportIsLoggedAndKeepsWhatWasRead)
{
    TNetwork network;
    // The third row has an ID that is not a number. Reading ends with the two rows before it, and
    // the failure goes to the log instead of being raised, unlike a damaged network file.
    Write("bad.csv", "I,NETWORK,OUTAGEDETAIL,3,OUTAGEID,SUBSTATIONID,EQUIPMENTTYPE,EQUIPMENTID,STARTTIME,ENDTIME,OUTAGESTATUSCODE,REASON\r\n"
                     "D,NETWORK,OUTAGEDETAIL,3,2,S,LINE,1,2019/05/02 07:00:00,2019/05/02 17:00:00,PTP,R\r\n"
                     "D,NETWORK,OUTAGEDETAIL,3,1,S,LINE,1,2019/05/01 07:00:00,2019/05/01 17:00:00,PTP,R\r\n"
                     "D,NETWORK,OUTAGEDETAIL,3,x,S,LINE,1,2019/05/01 07:00:00,2019/05/01 17:00:00,PTP,R\r\n");
    network.LoadOutages(Path("bad.csv"));
    const TNetOutageList outages = network.GetLineOutages(QStringLiteral("_1"));
    ASSERT_EQ(outages.size(), 2);
    // Outage 2 starts a day later than outage 1 but comes first, so after a failed read the rows
    // stand in file order. Do not count on the sorting by start time here.
    EXPECT_EQ(outages[0].OutageID, 2);
    const auto errors = FLog.Lines(TLogLevel::Error);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("ERROR: Loading network outages from ") + Path("bad.csv") + ": "));

    // A missing report also only logs an error, but it leaves the outages empty: those of the
    // earlier load are not kept.
    network.LoadOutages(Path("missing.csv"));
    EXPECT_TRUE(network.Outages().isEmpty());
    EXPECT_EQ(FLog.Lines(TLogLevel::Error).size(), 2U);
}

TEST_F(NetworkFileTest, RealOutageReportReadsItsLines)
{
    const QString folder = qv::test::RealSamplesDir();
    const QString file = folder + QStringLiteral("/PUBLIC_NETWORK_20190429133006_0000000307290523.CSV");
    // The sample is optional, so the test is skipped where the file is not present instead of
    // failing.
    if (folder.isEmpty() || !QFileInfo::exists(file))
        GTEST_SKIP() << "real samples are not here";
    TNetwork network;
    network.LoadOutages(file);
    EXPECT_TRUE(FLog.Lines(TLogLevel::Error).empty());
    ASSERT_FALSE(network.Outages().isEmpty());
    int count = 0;
    for (auto it = network.Outages().constBegin(); it != network.Outages().constEnd(); ++it) {
        EXPECT_TRUE(it.key().startsWith(u'_')) << it.key().toStdString(); // no node names a substation here
        for (int i = 0; i < it.value().size(); ++i) {
            const TNetOutage& o = it.value()[i];
            // The end may lie before the start in the real report, but by less than a day.
            // Requiring the end to be later would be stricter than this check.
            EXPECT_GT(o.EndTime, o.StartTime - 1);
            EXPECT_NE(o.Code, QStringLiteral("WDRAWN"));
            if (i > 0) {
                EXPECT_LE(it.value()[i - 1].StartTime, o.StartTime);
            }
            ++count;
        }
    }
    // Both counts belong to this one report: 934 outages spread over 226 keys. They change if the
    // rules for which rows are taken, or for how keys are formed, change.
    EXPECT_EQ(count, 934);
    EXPECT_EQ(network.Outages().size(), 226);
    // The equipment ID is SH_LM and contains an underscore itself. The empty part before the first
    // underscore is the region, which this network without nodes cannot supply.
    const TNetOutageList lemonThyme = network.GetLineOutages(QStringLiteral("_SH_LM"));
    const auto it = std::find_if(lemonThyme.begin(), lemonThyme.end(), [](const TNetOutage& o) { return o.OutageID == 786110; });
    ASSERT_NE(it, lemonThyme.end());
    EXPECT_EQ(it->SubStationID, QStringLiteral("LEMONTYM"));
    EXPECT_EQ(it->Code, QStringLiteral("MTLTP"));
    EXPECT_EQ(it->Reason, QStringLiteral("HV equipt maintenance"));
    EXPECT_EQ(it->StartTime, EncodeDate(2019, 10, 15) + EncodeTime(7, 0, 0, 0));
    EXPECT_EQ(it->EndTime, EncodeDate(2019, 10, 15) + EncodeTime(15, 0, 0, 0));
}

// ---------------------------------------------------------------------------------------
// Market units

class NetworkMarketDataTest : public ::testing::Test
{
protected:
    // The registration has to come first, because the session is then asked for the market data.
    // The tests and the network code must share this one instance for the units added here to be
    // seen.
    NetworkMarketDataTest()
    {
        RegisterMarketData(TContainer::Global());
        FMarket = Session::GetMarketData();
    }
    ~NetworkMarketDataTest() override
    {
        // The session is shut down before the registration is withdrawn, and both happen for each
        // test, so the global container carries nothing over to the next one. FMarket is destroyed
        // after this body has run.
        Session::Finalize();
        TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
    }
    // Adds a unit in the state a test needs. Do this before AddMarketUnitDetails, which hands the
    // units' values to the generators.
    TMarketUnitPtr AddUnit(const QString& duid, std::int32_t capacity, TDateTime commissioned, TDateTime decommissioned)
    {
        TMarketUnitPtr unit = FMarket->AddUnit(duid);
        unit->SetCapacity(capacity);
        unit->SetFuelType(QStringLiteral("Black coal"));
        unit->SetCommissionDate(commissioned);
        unit->SetDecommissionDate(decommissioned);
        return unit;
    }

    IMarketDataPtr FMarket;
};

TEST_F(NetworkMarketDataTest, GeneratorsTakeCapacityFuelCommissionAndLossFactorsFromTheirUnits)
{
    // The first unit runs from 2020 and the second stopped in 2015, which leaves a gap around
    // 2019. The first has a general loss factor of 0.95 and a dated one of 0.9 that covers 2019 in
    // whole days, so the casts drop no time of day.
    const TMarketUnitPtr one = AddUnit(QStringLiteral("STAN-1"), 365, EncodeDate(2020, 1, 1), EncodeDate(2100, 1, 1));
    one->SetPrimaryLossFactor(0.95);
    one->AddLossFactor(static_cast<std::int32_t>(EncodeDate(2019, 1, 1)), static_cast<std::int32_t>(EncodeDate(2019, 12, 31)),
                       0.9, 0, 1.0);
    AddUnit(QStringLiteral("STAN-2"), 360, EncodeDate(2000, 1, 1), EncodeDate(2015, 1, 1));

    const TNetworkPtr network = TNetwork::FromFile(NetworkFixture("network.13.dat"));
    network->AddMarketUnitDetails();
    TNetNode& station = *network->Regions(0)->Nodes().Items(0);
    EXPECT_EQ(station.Generators()[0]->Capacity(), 365);
    EXPECT_EQ(station.FuelType(), QStringLiteral("Black coal"));
    // No unit was added for the interconnector, so its capacity stays 0.
    EXPECT_EQ(network->Generators().FindByDUID(u"VIC1-NSW1")->Capacity(), 0);

    // Neither unit runs in 2019; the first does from 2020.
    EXPECT_TRUE(station.AllGeneratorsNotInCommissionOn(EncodeDate(2019, 6, 1)));
    EXPECT_FALSE(station.AllGeneratorsNotInCommissionOn(EncodeDate(2021, 6, 1)));
    EXPECT_FALSE(network->Regions(0)->Nodes().Items(1)->AllGeneratorsNotInCommissionOn(EncodeDate(2019, 6, 1)));
    TNetNode bare(9, TNetNodeType::nntGenerator, 0, 0, 30, 30, QStringLiteral("None"), 0, {}, {}, {});
    // A node without generators does not count as out of commission, although "all of none" would
    // be true in plain logic. Likewise the interconnector below, which has no unit, counts as in
    // commission.
    EXPECT_FALSE(bare.AllGeneratorsNotInCommissionOn(EncodeDate(2019, 6, 1)));
    EXPECT_TRUE(network->Generators().FindByDUID(u"V-SA")->InCommissionOn(EncodeDate(2019, 6, 1)));

    station.SetLiveGen(100);
    // Noon on 1 June still falls inside the dated range for 2019, so 0.9 applies. In June 2020
    // that range has ended and the general 0.95 takes over. The node gives its first generator's
    // factor here, with no share of the second's 1.
    EXPECT_DOUBLE_EQ(station.LossFactor(EncodeDate(2019, 6, 1) + 0.5), 0.9);
    EXPECT_DOUBLE_EQ(station.LossFactor(EncodeDate(2020, 6, 1)), 0.95);
    EXPECT_DOUBLE_EQ(bare.LossFactor(EncodeDate(2019, 6, 1)), 1);
    EXPECT_DOUBLE_EQ(station.Generators()[0]->LossFactor(EncodeDate(2019, 6, 1)), 0.9);
    // A unit with no loss factor set gives 1, as does the node without generators above, so
    // multiplying by the factor changes nothing.
    EXPECT_DOUBLE_EQ(network->Generators().FindByDUID(u"STAN-2")->LossFactor(EncodeDate(2019, 6, 1)), 1);
}
