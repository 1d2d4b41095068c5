/*
 * Tests the gas network schematic, from the flow formula of a single object up to the file that
 * stores the whole network. A region owns its nodes and lines, and a line finds its end nodes by
 * ID in the region's node list, so most region tests build a few objects by hand and then click,
 * select or delete. The file tests rest on one network held twice, as objects in Golden() and as
 * bytes in GoldenFile. The last tests use TGasNetworkHolder, which puts a new network in place on
 * reload and keeps the current one when loading fails.
 */
#include "GasNetworkDatabase.h"

#include "Exception.h"
#include "MarketTestSupport.h"
#include "ZuExceptions.h"

#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qv;
using qv::test::MarketFolderTest;
using qv::test::TRecordedLog;

namespace {

using NT = TGasNetNodeType;

// The region takes ownership and the returned pointer is only borrowed. x and y are the centre of
// the node, as the hit tests show. Label indents, facility ID and location ID are zero and the
// formula is empty.
TGasNetNode* AddNodeAt(TGasNetRegion& region, int id, int x, int y, int width, int height,
                       NT type = NT::gntJunction, const QString& name = {})
{
    return region.Nodes().Add(
        std::make_unique<TGasNetNode>(id, type, x, y, width, height, 0, 0, name, 0, 0, QStringView()));
}

// The line gets the region's node list and two IDs, not node pointers, so it can be built for a
// node that does not exist; the hit test relies on that with node 99.
TGasNetLine* AddLineBetween(TGasNetRegion& region, int id, int from, int to, const QString& name = {})
{
    return region.Lines().Add(std::make_unique<TGasNetLine>(&region.Nodes(), id, from, to, TGasNetLineType::gltPipeline,
                                                            name, 0, 0, 0, 0, QStringView()));
}

double Flow(QStringView formula, double s, double d, double i, double o)
{
    TGasBBFlowFormula f;
    f.Parse(formula);
    return f.Calculate(s, d, i, o);
}

// What the writer gives for the network Golden() builds.
const QByteArray GoldenFile =
    "E,Effective Date,15/03/2024\r\n"
    "I,Type,PlantType,ID,X,Y,Width,Height,LabelXIndent,LabelYIndent,Name,FacilityID,LocationID,FlowFormula\r\n"
    "D,P,PROD,1,100,200,40,20,5,-6,\"Moomba, SA\",520001,530001,S-D\r\n"
    "D,P,CITY,2,300,200,30,30,0,0,Adelaide,,,D\r\n"
    "D,P,,3,500,200,10,10,0,0,\"The \"\"Hub\"\"\",,,\r\n"
    "I,Type,PipelineType,ID,StartPointID,EndPointID,Name,FacilityID,LocationID,LabelXIndent,LabelYIndent,FlowFormula\r\n"
    "D,L,PIPE,1,1,2,MAPS,540001,,3,4,-O+I\r\n"
    "D,L,IC,2,2,3,,,,0,0,\r\n";

// Must stay in step with GoldenFile, which is compared byte for byte. The values cover the special
// cases of the writer: a comma and quotation marks in names, a negative indent, and facility or
// location IDs of 0, which are written as empty fields.
std::shared_ptr<TGasNetwork> Golden()
{
    auto network = std::make_shared<TGasNetwork>();
    network->SetLastEditedDate(EncodeDate(2024, 3, 15));
    TGasNetRegion& r = *network->Regions(0);
    r.Nodes().Add(std::make_unique<TGasNetNode>(1, NT::gntPlant, 100, 200, 40, 20, 5, -6, "Moomba, SA", 520001, 530001,
                                                u"S-D"));
    r.Nodes().Add(std::make_unique<TGasNetNode>(2, NT::gntCity, 300, 200, 30, 30, 0, 0, "Adelaide", 0, 0, u"D"));
    // A pipeline node has no code of its own and comes back unknown.
    r.Nodes().Add(std::make_unique<TGasNetNode>(3, NT::gntPipeline, 500, 200, 10, 10, 0, 0, "The \"Hub\"", 0, 0, u""));
    // The label indents 3 and 4 come after the two IDs here and in the file, whereas a node has
    // them before its name.
    r.Lines().Add(std::make_unique<TGasNetLine>(&r.Nodes(), 1, 1, 2, TGasNetLineType::gltPipeline, "MAPS", 540001, 0, 3,
                                                4, u"-O+I"));
    r.Lines().Add(std::make_unique<TGasNetLine>(&r.Nodes(), 2, 2, 3, TGasNetLineType::gltInterchange, "", 0, 0, 0, 0,
                                                u""));
    return network;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Flow formulas

TEST(GasBBFlowFormula, CalculatesTermByTerm)
{
    // A sign stays in force until the next sign: "S-DO" is 100 - 30 - 2 = 68, while "-O+I" is -2 +
    // 7 = 5. A formula starts with plus, so "SDIO" adds up to 139. Other characters are skipped,
    // which makes "S x D" 130, and a small "s" is no term, which gives 0.
    struct Case { const char16_t* formula; double expected; };
    // Supply 100, demand 30, transfer in 7, transfer out 2.
    const Case cases[] = {
        {u"S-D", 70},  {u"-S", -100}, {u"", 0},     {u"I+O", 9},   {u"S-DO", 68},
        {u"-O+I", 5},  {u"SDIO", 139}, {u"+S-D+I", 77}, {u"s", 0},  {u"S x D", 130},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Flow(c.formula, 100, 30, 7, 2), c.expected) << QString::fromUtf16(c.formula).toStdString();
}

TEST(GasBBFlowFormula, WritesOneSignPerTerm)
{
    // The text is built from the terms, not kept from the input. A leading plus is dropped, a
    // carried minus is written out, so "S-DO" becomes "S-D-O", and a sign without a letter leaves
    // no term.
    struct Case { const char16_t* formula; const char* text; };
    const Case cases[] = {{u"S-D", "S-D"}, {u"-O+I", "-O+I"}, {u"S-DO", "S-D-O"}, {u"+S+D", "S+D"}, {u"", ""},
                          {u"-", ""},       {u"SxD", "S+D"}};
    for (const Case& c : cases) {
        TGasBBFlowFormula f;
        f.Parse(c.formula);
        EXPECT_EQ(f.ToText(), c.text) << QString::fromUtf16(c.formula).toStdString();
    }
}

TEST(GasBBFlowFormula, ParseReplacesTheTerms)
{
    TGasBBFlowFormula f;
    f.Parse(u"SDIO");
    f.Parse(u"-D");
    // The four terms of the first formula must be gone, and so must its plus sign. ASSERT guards
    // the index 0 below.
    ASSERT_EQ(f.Count(), 1);
    EXPECT_EQ(f.Terms()[0], (TGasBBFlowCalculation{TGasBBFlowType::gbftDemand, TGasBBFlowOperation::gbfoSubtract}));
    static_assert(sizeof(TGasBBFlowCalculation) == 2);
}

// ---------------------------------------------------------------------------------------
// Hit test and selection

TEST(GasNetRegion, NodeHitIncludesTheBottomEdgeButNotTheRightEdge)
{
    TGasNetRegion r("GAS");
    // The node covers x from 90 up to but not including 110, and y from 95 to 105 with both ends
    // included. Each edge therefore has one case just inside and one just outside.
    TGasNetNode* node = AddNodeAt(r, 1, 100, 100, 21, 11); // half sizes 10 and 5
    struct Case { int x, y; bool hit; };
    const Case cases[] = {
        {90, 95, true},   {109, 105, true}, {100, 100, true}, {110, 100, false},
        {89, 100, false}, {100, 94, false}, {100, 106, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.ObjectAt(c.x, c.y) == node, c.hit) << c.x << "," << c.y;
}

TEST(GasNetRegion, TheFirstNodeInListOrderWins)
{
    TGasNetRegion r("GAS");
    TGasNetNode* first = AddNodeAt(r, 1, 0, 0, 20, 20);
    AddNodeAt(r, 2, 5, 5, 20, 20);
    // The first node covers -10 to 9 and the second starts at -5, so the point lies in both. List
    // order decides, not the distance to a centre.
    EXPECT_EQ(r.ObjectAt(5, 5), first);
}

TEST(GasNetRegion, AClickHitsOnlyTheNearerLineAndNoneFromTenOn)
{
    TGasNetRegion r("GAS");
    // Two parallel lines, y = 0 and y = 16, between small nodes far from the clicks.
    AddNodeAt(r, 1, 0, 0, 2, 2);
    AddNodeAt(r, 2, 100, 0, 2, 2);
    AddNodeAt(r, 3, 0, 16, 2, 2);
    AddNodeAt(r, 4, 100, 16, 2, 2);
    TGasNetLine* upper = AddLineBetween(r, 1, 1, 2);
    TGasNetLine* lower = AddLineBetween(r, 2, 3, 4);
    // A line to a node that does not exist, through every click point.
    AddLineBetween(r, 3, 1, 99);

    // The nearest line wins if it is less than 10 away. At (50, 9) the distances are 9 and 7, so
    // the lower line is hit; at (50, -10) the upper one is exactly 10 away and is missed. (115, 0)
    // is 15 from the end point (100, 0), while (109, 0) is 9 from it.
    struct Case { int x, y; TGasNetObject* expected; };
    const Case cases[] = {
        {50, 7, upper},   {50, 9, lower},  {50, 8, upper}, // a tie keeps the earlier line
        {50, -9, upper},  {50, -10, nullptr}, {50, 26, nullptr}, {50, 25, lower},
        {115, 0, nullptr}, {109, 0, upper},  // beyond the end the distance is to the end point
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.ObjectAt(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(GasNetRegion, DistanceToASegment)
{
    struct Case { QPoint p, p1, p2; double expected; };
    // Past an end the distance is to that end: (13, 4) is 3 and 4 from (10, 0), which gives 5. A
    // segment of no length counts as a point. For the diagonal the foot is (5, 5), so the distance
    // is the root of 50.
    const Case cases[] = {
        {{5, 3}, {0, 0}, {10, 0}, 3},   {{-3, 4}, {0, 0}, {10, 0}, 5}, {{13, 4}, {0, 0}, {10, 0}, 5},
        {{3, 4}, {0, 0}, {0, 0}, 5},    {{0, 0}, {0, 0}, {10, 10}, 0}, {{10, 0}, {0, 0}, {10, 10}, std::sqrt(50.0)},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TGasNetRegion::DistanceFromPointToLine(c.p, c.p1, c.p2), c.expected);
}

TEST(GasNetRegion, RectangleSelection)
{
    TGasNetRegion r("GAS");
    TGasNetNode* a = AddNodeAt(r, 1, 10, 10, 10, 10); // 5..15
    TGasNetNode* b = AddNodeAt(r, 2, 50, 10, 10, 10); // 45..55
    TGasNetNode* c = AddNodeAt(r, 3, 200, 200, 10, 10);
    TGasNetLine* ab = AddLineBetween(r, 1, 1, 2);
    TGasNetLine* bc = AddLineBetween(r, 2, 2, 3);
    // Both are selected beforehand to show the difference: a plain rectangle selection clears the
    // node it misses but keeps the line it misses.
    bc->SetIsSelected(true);
    c->SetIsSelected(true);

    // From (0, 0) to (30, 12): meets a only; the point (30, 12) lies 2 from line ab.
    r.SelectObjectsIn(0, 0, 30, 12, false);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(b->IsSelected());
    EXPECT_FALSE(c->IsSelected());
    EXPECT_TRUE(ab->IsSelected());
    EXPECT_TRUE(bc->IsSelected()) << "no line is deselected";

    // Toggle flips what the rectangle meets and keeps the rest; a rectangle that starts
    // on a node's right edge does not meet it.
    r.SelectObjectsIn(0, 0, 60, 12, true);
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());
    // a reaches from 5 to 15 and is off now; if the rectangle met it, the toggle would switch it
    // on.
    r.SelectObjectsIn(15, 0, 30, 30, true);
    EXPECT_FALSE(a->IsSelected());
}

TEST(GasNetRegion, SelectingOneObjectAndReadingTheSelection)
{
    TGasNetRegion r("GAS");
    TGasNetNode* a = AddNodeAt(r, 1, 0, 0, 10, 10);
    TGasNetNode* b = AddNodeAt(r, 2, 100, 0, 10, 10);
    TGasNetNode* c = AddNodeAt(r, 3, 200, 0, 10, 10);
    TGasNetLine* ab = AddLineBetween(r, 1, 1, 2);

    // With true the object is toggled and the rest of the selection stays; with false the
    // selection is replaced. That is why selecting a a second time below leaves c as the selected
    // node.
    r.SelectObject(a, true);
    r.SelectObject(c, true);
    EXPECT_EQ(r.SelectedNodeCount(), 2);
    EXPECT_EQ(r.SelectedNodes(0), a);
    EXPECT_EQ(r.SelectedNodes(1), c);
    // An index outside the selection gives null, unlike the node and line lists, which throw.
    EXPECT_EQ(r.SelectedNodes(2), nullptr);
    EXPECT_EQ(r.SelectedNodes(-1), nullptr);
    EXPECT_EQ(r.SelectedObject(), a);
    EXPECT_FALSE(r.IsLineSelected());

    r.SelectObject(ab, true);
    EXPECT_EQ(r.SelectedObject(), ab) << "a selected line comes first";
    r.SelectObject(a, true);
    EXPECT_EQ(r.SelectedNode(), c);

    r.SelectObject(b, false);
    EXPECT_EQ(r.SelectedNodeCount(), 1);
    EXPECT_EQ(r.SelectedLineCount(), 0);
    EXPECT_EQ(r.SelectedObject(), b);

    r.SelectObject(ab, true);
    r.UnselectAllNodes();
    EXPECT_FALSE(r.IsNodeSelected());
    EXPECT_EQ(r.SelectedLines(0), ab);
    // Null with false clears the whole selection, including the line that UnselectAllNodes left
    // alone.
    r.SelectObject(nullptr, false);
    EXPECT_EQ(r.SelectedObject(), nullptr);
}

TEST(GasNetRegion, DeletingTakesTheSelectedNodeWithItsLinesBeforeASelectedLine)
{
    TGasNetRegion r("GAS");
    TGasNetNode* a = AddNodeAt(r, 1, 0, 0, 10, 10);
    AddNodeAt(r, 2, 100, 0, 10, 10);
    AddNodeAt(r, 3, 200, 0, 10, 10);
    AddLineBetween(r, 1, 1, 2);
    TGasNetLine* bc = AddLineBetween(r, 2, 2, 3);
    AddLineBetween(r, 3, 3, 1);
    a->SetIsSelected(true);
    bc->SetIsSelected(true);

    r.DeleteObject(bc);
    ASSERT_EQ(r.Nodes().Count(), 2);
    EXPECT_EQ(r.Nodes().FindNodeByID(1), nullptr);
    ASSERT_EQ(r.Lines().Count(), 1);
    EXPECT_EQ(r.Lines().GetItem(0), bc);

    r.DeleteObject(bc);
    EXPECT_EQ(r.Lines().Count(), 0);
    EXPECT_EQ(r.Nodes().Count(), 2);
    r.DeleteObject(nullptr); // nothing selected: nothing happens
    EXPECT_EQ(r.Nodes().Count(), 2);
}

TEST(GasNetRegion, AddedObjectsTakeTheNextIdentifiers)
{
    TGasNetRegion r("GAS");
    EXPECT_EQ(r.MaxID(), 0);
    TGasNetNode* n1 = AddNodeAt(r, 7, 10, 20, 30, 40, NT::gntStorage);
    n1->SetFacilityID(5);
    n1->SetLabelXIndent(3);
    // The new node takes type and size from n1 and is shifted by 20 in both directions, from (10,
    // 20) to (30, 40). Facility ID and label indent are not copied.
    TGasNetNode* n2 = r.AddNode(*n1, "copy");
    EXPECT_EQ(n2->ID(), 8);
    EXPECT_EQ(n2->NodeType(), NT::gntStorage);
    EXPECT_EQ(QPoint(n2->X(), n2->Y()), QPoint(30, 40));
    EXPECT_EQ(QPoint(n2->Width(), n2->Height()), QPoint(30, 40));
    EXPECT_EQ(n2->FacilityID(), 0);
    EXPECT_EQ(n2->LabelXIndent(), 0);
    EXPECT_EQ(n2->Name(), "copy");

    // Lines have their own numbering: the first one gets 1 although the node IDs have reached 8.
    TGasNetLine* l1 = r.AddLine(*n1, *n2, "first");
    EXPECT_EQ(l1->ID(), 1);
    AddLineBetween(r, 9, 7, 8);
    r.Lines().Delete(1);
    TGasNetLine* l2 = r.AddLine(*n2, *n1, "second");
    EXPECT_EQ(l2->ID(), 10) << "a deleted line's identifier is not given again";
    EXPECT_EQ(l2->LineType(), TGasNetLineType::gltPipeline);
    EXPECT_EQ(l2->StartNode(), n2);
    EXPECT_EQ(l2->EndNode(), n1);
    l2->FlipNodes();
    EXPECT_EQ(l2->StartNodeID(), 7);

    EXPECT_EQ(r.FindByID(1), l1);
    EXPECT_EQ(r.FindByID(7), n1);
    // Gives the line the same ID as node n2. The two searches settle such a clash in opposite
    // ways: by ID the node wins, by facility ID the line does.
    l1->SetID(8);
    EXPECT_EQ(r.FindByID(8), n2) << "a node comes before a line";
    l2->SetFacilityID(5);
    EXPECT_EQ(r.FindByFacilityID(5), l2) << "a line comes before a node";
    EXPECT_EQ(r.FindByFacilityID(6), nullptr);

    r.Lines().Clear();
    EXPECT_EQ(r.Lines().GetNextID(), 1);
}

TEST(GasNetRegion, ListIndexesAreChecked)
{
    TGasNetRegion r("GAS");
    AddNodeAt(r, 1, 0, 0, 1, 1);
    AddLineBetween(r, 1, 1, 1);
    EXPECT_THROW(r.Lines().GetItem(1), EArgumentException);
    EXPECT_THROW(r.Lines().GetItem(-1), EArgumentException);
    EXPECT_THROW(r.Lines().SetItem(1, nullptr), EArgumentException);
    // The index is valid here and the null object is refused. Add treats null differently: it
    // returns null and leaves the list as it was.
    EXPECT_THROW(r.Lines().SetItem(0, nullptr), EArgumentException);
    EXPECT_THROW(r.Nodes().Items(1), EArgumentException);
    EXPECT_EQ(r.Lines().Add(nullptr), nullptr);
    EXPECT_EQ(r.Lines().Count(), 1);
    r.Lines().SetItem(0, std::make_unique<TGasNetLine>(&r.Nodes(), 4, 1, 1, TGasNetLineType::gltUnKnown, "", 0, 0, 0,
                                                       0, QStringView()));
    EXPECT_EQ(r.Lines().GetItem(0)->ID(), 4);
}

TEST(GasNetNode, MovingSizingAndRotating)
{
    TGasNetNode n(1, NT::gntCity, 10, 20, 30, 40, 1, 2, "n", 0, 0, u"");
    n.MoveXY(5, -5);
    n.SizeXY(2, 4);
    // Width and height change places after the resize: 30 + 2 by 40 + 4 is 32 by 44, which turns
    // into 44 by 32. The centre stays at (15, 15).
    n.Rotate();
    n.MoveLabelX(3);
    n.MoveLabelY(-2);
    EXPECT_EQ(QPoint(n.X(), n.Y()), QPoint(15, 15));
    EXPECT_EQ(QPoint(n.Width(), n.Height()), QPoint(44, 32));
    EXPECT_EQ(QPoint(n.LabelXIndent(), n.LabelYIndent()), QPoint(4, 0));

    // A line may be built without a node list; its end nodes are then null. Moving it changes
    // nothing.
    TGasNetLine l(nullptr, 1, 1, 2, TGasNetLineType::gltPipeline, "l", 0, 0, 0, 0, u"");
    l.MoveXY(5, 5);
    EXPECT_EQ(QPoint(l.X(), l.Y()), QPoint(0, 0));
    EXPECT_EQ(l.NodeType(), NT::gntPipeline);
    EXPECT_EQ(l.StartNode(), nullptr);
}

// ---------------------------------------------------------------------------------------
// The network and its file

TEST(GasNetwork, StartsAndClearsToOneEmptyRegion)
{
    TGasNetwork network;
    AddNodeAt(*network.Regions(0), 1, 0, 0, 1, 1);
    network.SetLastEditedDate(EncodeDate(2024, 1, 1));
    // Clear drops the nodes and also resets the edit date to 1 January 2000. Region names are
    // matched with their case, so "gas" finds nothing.
    network.Clear();
    ASSERT_EQ(network.RegionCount(), 1);
    EXPECT_EQ(network.Regions(0)->Name(), "GAS");
    EXPECT_EQ(network.Regions(0)->Nodes().Count(), 0);
    EXPECT_EQ(network.LastEditedDate(), EncodeDate(2000, 1, 1));
    EXPECT_EQ(network.FindRegionByName(u"GAS"), network.Regions(0));
    EXPECT_EQ(network.FindRegionByName(u"gas"), nullptr);
    EXPECT_THROW(network.Regions(1), EArgumentException);
}

TEST(GasNetwork, TheLockIsReentrantAndExcludesOtherThreads)
{
    TGasNetwork network;
    std::atomic<bool> entered = false;
    network.Lock();
    {
        // The same thread locks a second time and must not block. Leaving the block releases only
        // this second hold, so the network stays locked for the other thread.
        std::lock_guard again(network);
    }
    std::thread other([&] {
        std::lock_guard lock(network);
        entered = true;
    });
    // Gives the other thread time to reach the lock. If it starts late, entered is still false, so
    // a slow machine does not fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    // Must come before join, which would otherwise wait forever for a thread that is waiting for
    // this lock.
    network.Unlock();
    other.join();
    EXPECT_TRUE(entered);
}

// Gives the file tests a suite name of their own on top of the folder helpers of MarketFolderTest.
class GasNetworkFileTest : public MarketFolderTest
{
};

TEST_F(GasNetworkFileTest, WritesTheFileRecordByRecordQuotingWhatNeedsIt)
{
    const QString file = Path("gas.network.2.dat");
    Golden()->SaveToCSV(file);
    EXPECT_EQ(Read("gas.network.2.dat").toStdString(), GoldenFile.toStdString());
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"gas.network.2.dat"})
        << "the save leaves no temporary file behind";
}

TEST_F(GasNetworkFileTest, SaveThenLoadGivesTheSameNetwork)
{
    const QString file = Path("gas.network.2.dat");
    const auto saved = Golden();
    saved->SaveToCSV(file);
    const auto loaded = TGasNetwork::FromFile(file);

    // Equal text does not mean equal objects: node 3 goes out as a pipeline node with an empty
    // type, comes back unknown, and is written empty again.
    EXPECT_EQ(loaded->ToCSVText(), saved->ToCSVText());
    EXPECT_EQ(loaded->LastEditedDate(), EncodeDate(2024, 3, 15));
    const TGasNetRegion& r = *loaded->Regions(0);
    ASSERT_EQ(r.Nodes().Count(), 3);
    ASSERT_EQ(r.Lines().Count(), 2);
    const TGasNetNode& moomba = *r.Nodes().Items(0);
    EXPECT_EQ(moomba.Name(), "Moomba, SA");
    EXPECT_EQ(moomba.NodeType(), NT::gntPlant);
    EXPECT_EQ(QPoint(moomba.LabelXIndent(), moomba.LabelYIndent()), QPoint(5, -6));
    EXPECT_EQ(moomba.FacilityID(), 520001);
    EXPECT_EQ(moomba.LocationID(), 530001);
    EXPECT_EQ(moomba.GasBBFlowFormula().Calculate(100, 30, 0, 0), 70);
    EXPECT_EQ(r.Nodes().Items(1)->FacilityID(), 0);
    EXPECT_EQ(r.Nodes().Items(2)->Name(), "The \"Hub\"");
    EXPECT_EQ(r.Nodes().Items(2)->NodeType(), NT::gntUnKnown);
    const TGasNetLine& maps = *r.Lines().GetItem(0);
    EXPECT_EQ(maps.LineType(), TGasNetLineType::gltPipeline);
    EXPECT_EQ(maps.StartNode(), r.Nodes().Items(0));
    EXPECT_EQ(maps.EndNode(), r.Nodes().Items(1));
    EXPECT_EQ(maps.GasBBFlowFormula().ToText(), "-O+I");
    EXPECT_EQ(r.Lines().GetItem(1)->LineType(), TGasNetLineType::gltInterchange);
    EXPECT_EQ(r.Lines().GetNextID(), 3);
}

TEST_F(GasNetworkFileTest, ReadsWhatOthersMayHaveWritten)
{
    // The byte order mark is a literal of its own because the hexadecimal escape would otherwise
    // take in the E that follows. The rest mixes line ends, unknown record kinds and bad optional
    // values, which must not stop the load.
    Write("in.dat", "\xEF\xBB\xBF"
                    "E,Effective Date,not a date\r\n"
                    "X,anything at all\r\n"
                    "I,Type,PlantType\n"
                    "D,P,STOR,4,1,2,3,4,5,6,Iona,abc,,S\r\n"
                    "D,P,JUNC,5,1,2,3,4,5,6,J,0x10,$20,\r\n"
                    "D,P,LOC,6,1,2,3,4,5,6,L,,,\r\n"
                    "D,P,COMP,7,1,2,3,4,5,6,C,,,\r\n"
                    "D,P,comp,8,1,2,3,4,5,6,c,,,\r\n"
                    "D,Q,ignored\r\n"
                    "D,L,PIPE,1,4,5,SWP,x,y,a,b,\r\n"
                    "D,L,pipe,2,5,6,,,,,,\r\n");
    TGasNetwork network;
    network.SetLastEditedDate(EncodeDate(2024, 1, 1));
    network.LoadFromCSV(Path("in.dat"));
    // A date that cannot be read gives the default, not the 2024 date set before the load.
    EXPECT_EQ(network.LastEditedDate(), EncodeDate(2000, 1, 1));
    const TGasNetRegion& r = *network.Regions(0);
    ASSERT_EQ(r.Nodes().Count(), 5);
    const NT expected[] = {NT::gntStorage, NT::gntJunction, NT::gntLocation, NT::gntCompression, NT::gntUnKnown};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.Nodes().Items(i)->NodeType(), expected[i]) << i;
    EXPECT_EQ(r.Nodes().Items(0)->FacilityID(), 0);
    // Optional IDs are decimal or nothing: never hexadecimal.
    EXPECT_EQ(QPoint(r.Nodes().Items(1)->FacilityID(), r.Nodes().Items(1)->LocationID()), QPoint(0, 0));
    ASSERT_EQ(r.Lines().Count(), 2);
    const TGasNetLine& swp = *r.Lines().GetItem(0);
    EXPECT_EQ(swp.Name(), "SWP");
    EXPECT_EQ(QPoint(swp.FacilityID(), swp.LocationID()), QPoint(0, 0));
    // Bad label indents of a line count as 0, whereas a bad indent of a node makes the whole load
    // fail, as the damaged file test shows.
    EXPECT_EQ(QPoint(swp.LabelXIndent(), swp.LabelYIndent()), QPoint(0, 0));
    EXPECT_EQ(r.Lines().GetItem(1)->LineType(), TGasNetLineType::gltUnKnown);
}

TEST_F(GasNetworkFileTest, ALineToAMissingNodeIsSkippedAndLogged)
{
    TRecordedLog log;
    Write("in.dat", "D,P,CITY,1,0,0,10,10,0,0,A,,,\r\n"
                    "D,P,CITY,2,50,0,10,10,0,0,B,,,\r\n"
                    "D,L,PIPE,1,1,2,Good,,,0,0,\r\n"
                    "D,L,PIPE,2,1,77,Ghost,,,0,0,\r\n"
                    "D,L,PIPE,3,78,2,Shadow,,,0,0,\r\n");
    const auto network = TGasNetwork::FromFile(Path("in.dat"));
    const TGasNetRegion& r = *network->Regions(0);
    ASSERT_EQ(r.Lines().Count(), 1);
    EXPECT_EQ(r.Lines().GetItem(0)->Name(), "Good");
    // The skipped lines had IDs 2 and 3, and they do not move the counter on.
    EXPECT_EQ(r.Lines().GetNextID(), 2);
    EXPECT_EQ(r.ObjectAt(25, 0), r.Lines().GetItem(0));

    const auto warnings = log.Lines(TLogLevel::Warn);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].contains("\"Ghost\"") && warnings[0].contains("node 77") && warnings[0].contains("line 4 of"))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains("node 78")) << warnings[1].toStdString();
}

TEST_F(GasNetworkFileTest, ADamagedFileLeavesThePreviousNetworkInUse)
{
    const QString good = Path("gas.network.2.dat");
    Golden()->SaveToCSV(good);
    TGasNetworkHolder holder;
    holder.Reload(good);
    const TGasNetworkPtr before = holder.Network();
    const QString beforeText = before->ToCSVText();

    // Each text is added behind the valid records of GoldenFile, so the error comes after objects
    // have been read. Required numbers must be decimal, which "$9" is not. 2147483647 still fits
    // an int but lies outside the permitted range, as do 1000001 and -1000001. In the sixth case
    // the empty row is itself the error.
    struct Case { const char* appended; const char* why; };
    const Case cases[] = {
        {"D,P,PROD,9,100\r\n", "fields needed"},
        {"D,P,PROD,x,1,2,3,4,0,0,N,,,\r\n", "'x' is not a valid integer"},
        {"D,P,PROD,9,1,2,3,4,0,zz,N,,,\r\n", "'zz' is not a valid integer"},
        {"D,L,PIPE,9,1,abc,N,,,0,0,\r\n", "'abc' is not a valid integer"},
        {"D,L,PIPE,9,1,2,N,,,0,0\r\n", "fields needed"},
        {"\r\nD,P,PROD,9,1,2,3,4,0,0,N,,,\r\n", "fields needed"},
        {"E,Effective Date\r\n", "fields needed"},
        {"D,P,PROD,$9,1,2,3,4,0,0,N,,,\r\n", "'$9' is not a valid integer"},
        {"D,P,PROD,9,2147483647,2,3,4,0,0,N,,,\r\n", "outside the schematic"},
        {"D,P,PROD,9,1,2,3,-1000001,0,0,N,,,\r\n", "outside the schematic"},
        {"D,L,PIPE,9,1,2,N,,,1000001,0,\r\n", "outside the schematic"},
    };
    for (const Case& c : cases) {
        Write("damaged.dat", GoldenFile + c.appended);
        try {
            holder.Reload(Path("damaged.dat"));
            ADD_FAILURE() << "no error for " << c.appended;
        } catch (const EDataFailure& e) {
            EXPECT_TRUE(e.Message().contains(c.why) && e.Message().contains("damaged.dat"))
                << e.Message().toStdString();
        }
        // Compares the shared pointers, so the holder must still have the very same network and
        // not an equal copy.
        EXPECT_EQ(holder.Network(), before) << c.appended;

        // Loading in place is all or nothing too.
        TGasNetwork inPlace;
        inPlace.LoadFromCSV(good);
        EXPECT_THROW(inPlace.LoadFromCSV(Path("damaged.dat")), EDataFailure);
        EXPECT_EQ(inPlace.ToCSVText(), beforeText) << c.appended;
    }
    // A missing file raises another exception type than a damaged one, and the holder keeps its
    // network in both cases.
    EXPECT_THROW(holder.Reload(Path("missing.dat")), EInOutError);
    EXPECT_EQ(holder.Network(), before);
    EXPECT_EQ(before->ToCSVText(), beforeText);
}

TEST_F(GasNetworkFileTest, AReloadLeavesTheNetworkAViewHoldsAlone)
{
    TGasNetworkHolder holder;
    // The view shares ownership, so its network and the node pointer below outlive the reload,
    // which puts another object in the holder instead of refilling this one.
    const TGasNetworkPtr heldByView = holder.Network();
    AddNodeAt(*heldByView->Regions(0), 1, 0, 0, 10, 10);
    TGasNetNode* viewsNode = heldByView->Regions(0)->Nodes().Items(0);

    Write("gas.network.2.dat", GoldenFile);
    holder.Reload(Path("gas.network.2.dat"));
    EXPECT_NE(holder.Network(), heldByView);
    EXPECT_EQ(holder.Network()->Regions(0)->Nodes().Count(), 3);
    ASSERT_EQ(heldByView->Regions(0)->Nodes().Count(), 1);
    EXPECT_EQ(heldByView->Regions(0)->ObjectAt(0, 0), viewsNode);

    // Null is refused, so the holder keeps a network for its readers.
    EXPECT_THROW(holder.SetNetwork(nullptr), EArgumentException);
    holder.SetNetwork(heldByView);
    EXPECT_EQ(holder.Network(), heldByView);
}
