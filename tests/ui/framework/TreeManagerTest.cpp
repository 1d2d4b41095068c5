// The tree manager on small check trees: paths, the check rules of a user's toggle,
// checks by the program, hidden boxes, the rebuild after the control's nodes were
// re-created, and the node and tree helpers.
#include "WindowTestKit.h"
#include "ZuVcl.TreeView.h"

#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace qv;
using C = TTreeCheckConstraint;

namespace {

// Turns nodes into paths so that a failed comparison prints readable text. The order is kept,
// which makes the comparisons check the order too.
QStringList Paths(TTreeManager& manager, const QList<TTreeNode*>& nodes)
{
    QStringList paths;
    for (TTreeNode* node : nodes)
        paths << manager.PathOfNode(node);
    return paths;
}

// P/A/a1, P/A/a2, P/B/b1, Q/C/c1.
class TreeManagerTest : public ::testing::Test
{
protected:
    // The four paths create nine nodes, as inner nodes are shared: P, P/A, a1, a2, P/B, b1, Q, Q/C
    // and c1. Several expectations count on that number and on this order.
    void SetUp() override
    {
        FManager = std::make_unique<TTreeManager>(FTree);
        for (const char* path : {"P/A/a1", "P/A/a2", "P/B/b1", "Q/C/c1"})
            FManager->AddNode(QString::fromLatin1(path));
        // Logs a toggle as its path with "+" or "-", so a test can compare which events came, how
        // many and in which direction.
        FManager->SetOnNodeChecked([this](TTreeNode* node, bool checked) {
            FToggles << FManager->PathOfNode(node) + (checked ? "+" : "-");
        });
        FTree.resize(300, 400);
        FTree.show();
        // Key presses, mouse clicks and grabbed images need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FTree));
    }

    TTreeNode* Node(const QString& path) { return FManager->NodeByPath(path); }
    // The user's space bar on the node's box.
    void Toggle(const QString& path)
    {
        // The space bar acts on the current item, so the node has to be made current first.
        FTree.setCurrentItem(Node(path));
        QTest::keyClick(&FTree, Qt::Key_Space);
    }
    // The manager's own record of the checks. Shown() reads the control instead; comparing both
    // reveals a rule that updated one and not the other.
    QStringList Checked() { return Paths(*FManager, FManager->CheckedNodes()); }
    // What the control shows, in its order.
    QStringList Shown()
    {
        QStringList paths;
        // Paths are put together from the node texts and not asked of the manager, so this also
        // works for nodes it does not know.
        TTreeViewHelper::ForEachTreeNode(FTree, [&](TTreeNode* node) {
            if (FTree.GetChecked(node))
                paths << TTreeNodeHelper::Path(node);
        });
        return paths;
    }

    // Declared before the manager, which holds on to it: members are destroyed in reverse order,
    // so the manager goes while the tree still exists.
    TAdvCheckTreeView FTree;
    std::unique_ptr<TTreeManager> FManager;
    QStringList FToggles;
};

// Covers how paths map to nodes, including empty texts and texts that contain the separator. It
// uses a tree of its own, so the counts do not include the fixture's nodes.
TEST_F(TreeManagerTest, PathsShareTheirInnerNodes)
{
    TAdvCheckTreeView tree;
    TTreeManager manager(tree);
    TTreeNode* c = manager.AddNode("A/B/C");
    TTreeNode* d = manager.AddNode("A/B/D");
    // The first path creates A, A/B and A/B/C; the second finds A/B and adds just its leaf, which
    // makes four.
    EXPECT_EQ(manager.Nodes().size(), 4);
    // Levels count from 0, so C and D are at level 2.
    EXPECT_EQ(manager.MaxLevel(), 2);
    TTreeNode* b = manager.NodeByPath("A/B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c->parent(), b);
    EXPECT_EQ(d->parent(), b);
    EXPECT_EQ(Paths(manager, manager.Nodes()), QStringList({"A", "A/B", "A/B/C", "A/B/D"}));
    // An item put into the tree directly is unknown to the manager and has the empty path.
    EXPECT_EQ(manager.PathOfNode(new QTreeWidgetItem(&tree)), "");

    // The empty path, and an empty text between two slashes.
    TTreeNode* empty = manager.AddNode("");
    // An empty path still makes a top-level node, with a placeholder text in place of a blank row.
    EXPECT_EQ(empty->text(0), "<empty>");
    EXPECT_EQ(empty->parent(), nullptr);
    TTreeNode* x = manager.AddNode("X//Y");
    ASSERT_NE(x->parent(), nullptr);
    EXPECT_EQ(x->parent()->text(0), "");
    // An empty text in the middle is kept as a node of its own: "X", the separator and nothing
    // after it give "X/".
    EXPECT_EQ(manager.PathOfNode(x->parent()), "X/");

    // A text holding "/" collides with the deeper node of that path: it is reused.
    const qsizetype before = manager.Nodes().size();
    // A list holds texts that are not split, but nodes are found by the joined path. The single
    // text "A/B" therefore meets the node B below A.
    EXPECT_EQ(manager.AddNode(QStringList{"A/B"}), b);
    EXPECT_EQ(manager.Nodes().size(), before);
    TTreeNode* slashed = manager.AddNode(QStringList{"M/N"});
    EXPECT_EQ(slashed->text(0), "M/N");
    // Split into M, M/N and M/N/O. M is created new, but the look-up of M/N finds the top-level
    // node with that text, so O goes below it and M stays without children.
    TTreeNode* deeper = manager.AddNode("M/N/O");
    EXPECT_EQ(deeper->parent(), slashed);
    EXPECT_EQ(manager.NodeByPath("M")->childCount(), 0);

    // Inner nodes added on the way are handed back.
    TTreeNodeMap ancestors;
    manager.AddNode(QStringList{"R", "S", "T"}, &ancestors);
    // The map receives R and R/S. The node asked for, R/S/T, is the return value and is not in it.
    EXPECT_EQ(ancestors.keys().size(), 2);
    EXPECT_EQ(ancestors.value("R/S"), manager.NodeByPath("R/S"));
    // An empty list is not the same as an empty path: it adds nothing and returns null.
    EXPECT_EQ(manager.AddNode(QStringList{}), nullptr);

    manager.Clear();
    EXPECT_TRUE(manager.Nodes().isEmpty());
    // Clear also removes the item that was put into the tree without the manager.
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    // The deepest level is not reset by Clear, so it may be greater than that of the nodes
    // present.
    EXPECT_EQ(manager.MaxLevel(), 2);
}

// Runs one user toggle per rule and compares the complete set of checked nodes afterwards.
TEST_F(TreeManagerTest, EachConstraintOnAUsersTick)
{
    // In the level case, ticking P/A/a1 clears a2, b1 and c1, which share level 2, and leaves P/A
    // at level 1. In the branch case, ticking P/B/b1 clears the rest below and including P, and
    // leaves the branch of Q alone.
    const struct
    {
        const char* Name;
        // The empty set means that a toggle changes nothing but its own node.
        TTreeCheckConstraints Constraints;
        QStringList Before;
        // The direction follows from Before: a node listed there is cleared by the toggle, another
        // one is ticked.
        const char* Toggled;
        // The complete result in tree order, since the lists are compared element by element.
        QStringList After;
    } cases[] = {
        {"none", {}, {"P/A/a2", "Q"}, "P/A/a1", {"P/A/a1", "P/A/a2", "Q"}},
        {"leaf only does nothing", {C::LeafOnly}, {"P/A/a2"}, "P/A/a1", {"P/A/a1", "P/A/a2"}},
        {"exclusive", {C::Exclusive}, {"P", "P/A", "P/A/a2", "Q/C/c1"}, "P/A/a1", {"P/A/a1"}},
        {"siblings: top level", {C::SiblingExclusive}, {"Q", "P/A/a2"}, "P", {"P", "P/A/a2"}},
        {"siblings: a child", {C::SiblingExclusive}, {"P/A/a2", "P/B", "Q"}, "P/A/a1", {"P/A/a1", "P/B", "Q"}},
        {"level", {C::LevelExclusive}, {"P/A", "P/A/a2", "P/B/b1", "Q/C/c1"}, "P/A/a1", {"P/A", "P/A/a1"}},
        {"branch", {C::BranchExclusive}, {"P", "P/A", "P/A/a2", "Q/C", "Q/C/c1"}, "P/B/b1", {"P/B/b1", "Q/C", "Q/C/c1"}},
        {"parents: the last child completes parent and grandparent", {C::ParentalConsistent},
         {"P/A/a2", "P/B", "P/B/b1"}, "P/A/a1", {"P", "P/A", "P/A/a1", "P/A/a2", "P/B", "P/B/b1"}},
        {"parents: a child short of complete", {C::ParentalConsistent}, {"P/A/a2"}, "P/A/a1",
         {"P/A", "P/A/a1", "P/A/a2"}},
        {"parents: an inner node checks its subtree", {C::ParentalConsistent}, {}, "P/A", {"P/A", "P/A/a1", "P/A/a2"}},
        {"parents: clearing a leaf clears its checked ancestors", {C::ParentalConsistent},
         {"P", "P/A", "P/A/a1", "P/A/a2", "Q"}, "P/A/a2", {"P/A/a1", "Q"}},
        {"parents: clearing an inner node clears its subtree", {C::ParentalConsistent},
         {"P/A", "P/A/a1", "P/A/a2", "P/B/b1"}, "P/A", {"P/B/b1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The rules of the previous case are still set at this point. That does no harm, because
        // checks made by the program apply none.
        FManager->CheckAll(false);
        FManager->CheckNodes(c.Before, true, false);
        FManager->SetCheckConstraints(c.Constraints);
        // Emptied after the preparation, so that what is counted below belongs to the toggle.
        FToggles.clear();
        Toggle(c.Toggled);
        EXPECT_EQ(Checked(), c.After);
        EXPECT_EQ(Shown(), c.After);
        // If the toggled node is in the result it was ticked, otherwise cleared, which gives the
        // sign of the expected event.
        const bool ticked = c.After.contains(c.Toggled);
        // Exactly one event, for the node the user touched. When ticking a1 completes P/A and P,
        // those two change without an event of their own.
        EXPECT_EQ(FToggles, QStringList{QString::fromLatin1(c.Toggled) + (ticked ? "+" : "-")});
    }
}

// The custom rule receives the change set after the built-in rules have filled it, and what it
// leaves there is what gets applied.
TEST_F(TreeManagerTest, TheCustomRuleSeesTheToggleAndChangesTheSet)
{
    FManager->SetCheckConstraints({C::Custom, C::SiblingExclusive});
    FManager->CheckNodes({"P/A/a2"}, true, false);
    QString seen;
    FManager->SetCheckConstrainer([&](TTreeNode* node, bool checked, TTreeChangeSet& changes) {
        seen = FManager->PathOfNode(node) + (checked ? "+" : "-");
        // The sibling rule ran first; the custom one may overrule it.
        EXPECT_TRUE(changes.Contains(Node("P/A/a2")));
        // Ticking a1 made the sibling rule put a2 down for clearing; setting it again keeps both
        // siblings checked.
        changes.Set(Node("P/A/a2"), true);
        // A rule may also change nodes that have nothing to do with the toggled one.
        changes.Set(Node("Q/C/c1"), true);
    });
    Toggle("P/A/a1");
    EXPECT_EQ(seen, "P/A/a1+");
    EXPECT_EQ(Checked(), QStringList({"P/A/a1", "P/A/a2", "Q/C/c1"}));
    // Without Custom in the set the rule is not asked.
    FManager->SetCheckConstraints({});
    // Emptied so that any text found after the next toggle could only come from a new call of the
    // rule.
    seen.clear();
    Toggle("P/B/b1");
    EXPECT_TRUE(seen.isEmpty());
}

// Sets checks through each program call under two strict rules, either of which would change the
// outcome if it were applied.
TEST_F(TreeManagerTest, ChecksByTheProgramApplyNoRuleAndRaiseNoEvent)
{
    FManager->SetCheckConstraints({C::Exclusive, C::ParentalConsistent});
    FManager->CheckNode(Node("P/A/a1"), true, true);
    // The unknown path is skipped without an error. Three nodes end up checked together, which
    // Exclusive would not allow after a user's tick.
    FManager->CheckNodes({"P/B/b1", "Q", "no/such/path"}, true, false);
    EXPECT_EQ(Checked(), QStringList({"P/A/a1", "P/B/b1", "Q"}));
    // Checks a1 and a2 but not P/A itself. ParentalConsistent would have added P/A, so its absence
    // shows that the rule was not applied.
    FManager->CheckChildren(Node("P/A"), true, false);
    EXPECT_EQ(Checked(), QStringList({"P/A/a1", "P/A/a2", "P/B/b1", "Q"}));
    FManager->CheckAll(true);
    EXPECT_EQ(Checked().size(), 9);
    FManager->CheckAll(false);
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_TRUE(FToggles.isEmpty());

    // Checking with MakeVisible opens the way to the node.
    EXPECT_FALSE(Node("Q/C")->isExpanded());
    // Uses the branch of Q because the first CheckNode above, also made visible, had already
    // opened the way to a1 under P.
    FManager->CheckNode(Node("Q/C/c1"), true, true);
    EXPECT_TRUE(Node("Q")->isExpanded());
    EXPECT_TRUE(Node("Q/C")->isExpanded());
}

// Calls the completion step directly, on checks that were set without any rule.
TEST_F(TreeManagerTest, CompleteSubtreesCheckTheirInnerNodesDeepestFirst)
{
    FManager->CheckNodes({"P/A/a1", "P/A/a2", "P/B/b1", "Q/C/c1"}, true, false);
    // Goes in as the nodes already dealt with and comes back with the newly checked ones appended.
    QList<TTreeNode*> added{Node("Q/C")};
    // P/A and P/B are complete and get checked, and with both of them checked P follows. Q/C is
    // skipped as given but is itself unchecked, so Q has an unchecked child and gets no check.
    FManager->EnforceParentalConsisitency(added);
    // Q/C was given as done already, so Q stays short of complete.
    EXPECT_EQ(Paths(*FManager, added), QStringList({"Q/C", "P/A", "P/B", "P"}));
    EXPECT_EQ(Checked(), QStringList({"P", "P/A", "P/A/a1", "P/A/a2", "P/B", "P/B/b1", "Q/C/c1"}));
    EXPECT_TRUE(FToggles.isEmpty());
}

// Checks who has a box in three ways: by asking the manager, by comparing drawn rows, and by
// trying to tick with keyboard and mouse.
TEST_F(TreeManagerTest, HiddenBoxesCannotBeTicked)
{
    const QStringList all{"P", "P/A", "P/A/a1", "P/A/a2", "P/B", "P/B/b1", "Q", "Q/C", "Q/C/c1"};
    const struct
    {
        const char* Name;
        // Boxes start at this level and go on downwards; LeavesOnly is a special value that
        // follows the children and not the depth.
        int MinCheckableLevel;
        // An empty predicate accepts every node. Together with a level both must agree: level 2
        // and "not a2" leave a1, b1 and c1.
        TTreeNodePredicate Checkable;
        QStringList Boxes;
    } cases[] = {
        {"every node", 0, {}, all},
        {"below the top", 1, {}, {"P/A", "P/A/a1", "P/A/a2", "P/B", "P/B/b1", "Q/C", "Q/C/c1"}},
        {"leaves only", TTreeManager::LeavesOnly, {}, {"P/A/a1", "P/A/a2", "P/B/b1", "Q/C/c1"}},
        {"a predicate", 0, [](TTreeNode* node) { return TTreeNodeHelper::RootText(node) == "Q"; }, {"Q", "Q/C", "Q/C/c1"}},
        {"level and predicate", 2, [](TTreeNode* node) { return node->text(0) != "a2"; }, {"P/A/a1", "P/B/b1", "Q/C/c1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both settings are written for every case, so nothing carries over from the case before.
        FManager->SetMinCheckableLevel(c.MinCheckableLevel);
        FManager->SetOnNodeCheckable(c.Checkable);
        QStringList boxes;
        for (const QString& path : all)
            if (FManager->NodeShowsCheckBox(Node(path)))
                boxes << path;
        EXPECT_EQ(boxes, c.Boxes);
    }
    // A hidden box is not drawn: the top row changes, the row below does not.
    FManager->SetOnNodeCheckable({});
    // The row of P/A has no rectangle to grab while P is closed.
    FTree.expandAll();
    // Repaints before grabbing, so that the image shows the current setting and not what was drawn
    // before.
    const auto row = [&](const char* path) {
        FTree.viewport()->repaint();
        return FTree.viewport()->grab(FTree.visualItemRect(Node(path))).toImage();
    };
    // The last case left the level at 2, so the images with boxes need it put back to 0.
    FManager->SetMinCheckableLevel(0);
    const QImage topWithBox = row("P");
    const QImage innerWithBox = row("P/A");
    FManager->SetMinCheckableLevel(1);
    EXPECT_NE(row("P"), topWithBox);
    // The unchanged row below shows that the difference above comes from the hidden box and not
    // from a general redraw.
    EXPECT_EQ(row("P/A"), innerWithBox);

    // A node without a box takes no tick from the keyboard or the mouse.
    Toggle("P");
    // Q is the other node without a box; P has just been tried with the keyboard.
    FTree.setCurrentItem(Node("Q"));
    QStyleOptionViewItem option;
    option.initFrom(FTree.viewport());
    option.rect = FTree.visualItemRect(Node("Q"));
    // Without this flag the style reserves no room for a check box and would give no useful place
    // to click.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QPoint box = FTree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &FTree).center();
    // Clicks where the box would be if it were shown. The point comes from visualItemRect, so it
    // is in viewport coordinates and the click has to go to the viewport.
    QTest::mouseClick(FTree.viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_TRUE(FToggles.isEmpty());
    // A node that has its box still toggles, so the silence above is due to the hidden boxes and
    // not to input that never arrived.
    Toggle("P/A");
    EXPECT_EQ(FToggles, QStringList{"P/A+"});
    // A leaf that gains a child loses its box under "leaves only".
    FManager->SetMinCheckableLevel(TTreeManager::LeavesOnly);
    // Whether a node is a leaf is judged as the tree stands now, so adding a child is enough and
    // no setting has to be written again.
    FManager->AddNode("P/B/b1/x");
    EXPECT_FALSE(FManager->NodeShowsCheckBox(Node("P/B/b1")));
}

// The manager keeps its own record and does not watch the control. Setting the flag makes it take
// over the control's nodes and states.
TEST_F(TreeManagerTest, AfterTheWindowIsRecreatedTheShownStatesAreReported)
{
    FManager->CheckNodes({"P/A/a1"}, true, false);
    // The control's nodes now show other states and one more node, behind the manager's back.
    FTree.SetChecked(Node("P/A/a1"), false);
    FTree.SetChecked(Node("Q"), true);
    // Giving the parent to the constructor puts the item into the tree at once, without the
    // manager hearing of it.
    auto* extra = new QTreeWidgetItem(Node("P/B"), QStringList{"b2"});
    FTree.SetChecked(extra, true);
    // Still the old record: a1, although the control no longer shows it as checked.
    EXPECT_EQ(Checked(), QStringList({"P/A/a1"}));
    FManager->SetWindowRecreated(true);
    // Now the control wins: a1 is gone, while Q and the new b2 are in.
    EXPECT_EQ(Checked(), QStringList({"P/B/b2", "Q"}));
    // The flag is down again once the checked nodes have been read, so the rebuild happens once
    // per setting.
    EXPECT_FALSE(FManager->WindowRecreated());
    // The existing item is adopted, not replaced by a new one with the same path.
    EXPECT_EQ(FManager->NodeByPath("P/B/b2"), extra);
    EXPECT_FALSE(FManager->IsLeaf(Node("P/B")));
    // In the control's order now.
    EXPECT_EQ(Paths(*FManager, FManager->Nodes()).mid(4, 3), QStringList({"P/B", "P/B/b1", "P/B/b2"}));
    // b2 is at level 2 like the other leaves, so the deepest level is unchanged.
    EXPECT_EQ(FManager->MaxLevel(), 2);
}

TEST_F(TreeManagerTest, LeavesDescendantsAndLookUps)
{
    EXPECT_TRUE(FManager->IsLeaf(Node("P/A/a1")));
    EXPECT_FALSE(FManager->IsLeaf(Node("P/A")));
    EXPECT_TRUE(FManager->IsAncestor(Node("P"), Node("P/A/a2")));
    EXPECT_FALSE(FManager->IsAncestor(Node("P/A/a2"), Node("P")));
    // A node does not count as its own ancestor.
    EXPECT_FALSE(FManager->IsAncestor(Node("P"), Node("P")));
    // The node itself is not among its descendants. They come in tree order, each parent ahead of
    // its children.
    EXPECT_EQ(Paths(*FManager, FManager->GetDescendants(Node("P"))),
              QStringList({"P/A", "P/A/a1", "P/A/a2", "P/B", "P/B/b1"}));
    EXPECT_TRUE(FManager->GetDescendants(Node("Q/C/c1")).isEmpty());
    // Compares the end of the path without regard to case, so the text may span several levels.
    EXPECT_EQ(FManager->NodePathEndsWith("c/C1"), Node("Q/C/c1"));
    EXPECT_EQ(FManager->NodePathEndsWith("zz"), nullptr);
    TTreeNode* leaf = nullptr;
    // Matches the text of a leaf, again ignoring case.
    EXPECT_TRUE(FManager->GetLeave("B1", leaf));
    EXPECT_EQ(leaf, Node("P/B/b1"));
    // "A" exists but has children, so it is no match. The output is set to null, and the leaf
    // found before does not linger in it.
    EXPECT_FALSE(FManager->GetLeave("A", leaf));
    EXPECT_EQ(leaf, nullptr);
    // This comparison does respect case: the inner node "A" comes earlier but does not start with
    // "a", so a1 is the first match.
    EXPECT_EQ(FManager->FindNode([](TTreeNode* n) { return n->text(0).startsWith("a"); }), Node("P/A/a1"));

    EXPECT_FALSE(FManager->AllChildrenChecked(Node("P/A")));
    // A leaf has no children, and the answer is false, not true by default. Otherwise a rule could
    // take any leaf for a complete parent.
    EXPECT_FALSE(FManager->AllChildrenChecked(Node("P/A/a1")));
    QList<TTreeNode*> checked;
    // "C" is the text of an inner node and is passed over. The list receives the leaves that were
    // checked.
    FManager->CheckLeaves({"a1", "a2", "C"}, &checked, false);
    EXPECT_EQ(Paths(*FManager, checked), QStringList({"P/A/a1", "P/A/a2"}));
    EXPECT_TRUE(FManager->AllChildrenChecked(Node("P/A")));
    // Checks an inner node as well, so that the next lines show it being left out of the checked
    // leaves.
    FManager->CheckNode(Node("P/A"), true, false);
    EXPECT_EQ(Paths(*FManager, FManager->CheckedLeaves()), QStringList({"P/A/a1", "P/A/a2"}));
    EXPECT_EQ(FManager->CheckedLeaveTexts(), QStringList({"a1", "a2"}));
    QStringList visited;
    FManager->ForEachNode([&](TTreeNode* n) { visited << n->text(0); });
    EXPECT_EQ(visited, QStringList({"P", "A", "a1", "a2", "B", "b1", "Q", "C", "c1"}));
}

// These helpers work on the nodes alone, without the manager's record.
TEST_F(TreeManagerTest, NodeHelpers)
{
    using namespace TTreeNodeHelper;
    // Finds "B" for "b", as case is ignored, and looks at direct children only: b1 lies one level
    // deeper and is not found.
    EXPECT_EQ(FindChild(Node("P"), "b"), Node("P/B"));
    EXPECT_EQ(FindChild(Node("P"), "b1"), nullptr);
    EXPECT_EQ(FirstLeaf(Node("P")), Node("P/A/a1"));
    EXPECT_EQ(LastLeaf(Node("P")), Node("P/B/b1"));
    // A leaf is its own last leaf.
    EXPECT_EQ(LastLeaf(Node("Q/C/c1")), Node("Q/C/c1"));
    // The previous leaf lies before the node in tree order and may be in another branch: Q leads
    // back to P/B/b1. An inner node's own leaves come after it and do not count, so P, with
    // nothing before it, gives null.
    const struct
    {
        const char* Node;
        const char* Previous;
    } previous[] = {{"P/A/a2", "P/A/a1"}, {"P/B/b1", "P/A/a2"}, {"P/B", "P/A/a2"}, {"Q/C/c1", "P/B/b1"},
                    {"Q", "P/B/b1"},      {"P/A/a1", nullptr},  {"P", nullptr}};
    for (const auto& p : previous)
        EXPECT_EQ(PreviousLeaf(Node(p.Node)), p.Previous ? Node(p.Previous) : nullptr) << p.Node;
    // The text put in first shows that GetLeafTexts appends and does not clear the list. Called on
    // a leaf, it adds that leaf's own text.
    QStringList texts{"kept"};
    GetLeafTexts(Node("P"), texts);
    GetLeafTexts(Node("Q/C/c1"), texts);
    EXPECT_EQ(texts, QStringList({"kept", "a1", "a2", "b1", "c1"}));
    EXPECT_EQ(Path(Node("Q/C/c1")), "Q/C/c1");
    EXPECT_EQ(RootNode(Node("Q/C/c1")), Node("Q"));
    EXPECT_EQ(RootText(Node("P")), "P");
    EXPECT_EQ(Level(Node("P/B/b1")), 2);
    EXPECT_EQ(TTreeViewHelper::FindNodeByPath(FTree, "q/c"), Node("Q/C"));
    EXPECT_EQ(TTreeViewHelper::FindTreeNode(FTree, [](TTreeNode* n) { return n->childCount() > 0; }, 3), Node("P/B"));
}

// Starts from a tree that is fully closed or fully open and checks which nodes are open after one
// step.
TEST_F(TreeManagerTest, ExpandAndCollapseByLevel)
{
    // Nodes with children; for the leaves there is nothing to open or close.
    const QStringList inner{"P", "P/A", "P/B", "Q", "Q/C"};
    const auto expanded = [&] {
        QStringList paths;
        for (const QString& path : inner)
            if (Node(path)->isExpanded())
                paths << path;
        return paths;
    };
    const auto setAll = [&](bool open) {
        for (const QString& path : inner)
            Node(path)->setExpanded(open);
    };
    // The number counts levels from the top: 1 is P and Q, 2 adds P/A, P/B and Q/C, -1 is every
    // level and 0 none. The flag carries the step on into the subtrees. Closing the top without it
    // leaves P/A, P/B and Q/C open inside their closed parents.
    const struct
    {
        const char* Name;
        // Expanding is tried on a closed tree and collapsing on an open one, so that the step has
        // something to change.
        bool StartOpen;
        std::function<void()> Step;
        QStringList Expanded;
    } cases[] = {
        {"expand every level", false, [&] { TTreeViewHelper::Expand(FTree, -1, false); }, inner},
        {"expand the top", false, [&] { TTreeViewHelper::Expand(FTree, 1, false); }, {"P", "Q"}},
        {"expand the top and below", false, [&] { TTreeViewHelper::Expand(FTree, 1, true); }, inner},
        {"expand two levels", false, [&] { TTreeViewHelper::Expand(FTree, 2, false); }, inner},
        {"collapse the top with its subtrees", true, [&] { TTreeViewHelper::Collapse(FTree, 1, true); }, {}},
        {"collapse the top only", true, [&] { TTreeViewHelper::Collapse(FTree, 1, false); }, {"P/A", "P/B", "Q/C"}},
        {"collapse two levels", true, [&] { TTreeViewHelper::Collapse(FTree, 2, false); }, {}},
        {"collapse nothing", true, [&] { TTreeViewHelper::Collapse(FTree, 0, true); }, inner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one tree, so its state is set anew before each step.
        setAll(c.StartOpen);
        c.Step();
        EXPECT_EQ(expanded(), c.Expanded);
    }
}

// The manager takes over the tree's drawing and its toggle events while it lives, and its
// destructor has to give the drawing back.
TEST(TreeManagerLifeTest, TheManagerTakesOverTheTreeUntilItGoes)
{
    TAdvCheckTreeView tree;
    int earlierHandler = 0;
    // Connected before the manager exists, to show that the tree's earlier listener is not called
    // once the manager is in charge.
    QObject::connect(&tree, &TAdvCheckTreeView::NodeChecked, [&](QTreeWidgetItem*, bool) { ++earlierHandler; });
    // Kept for comparison: the same delegate has to be back after the manager has gone.
    QAbstractItemDelegate* ownDelegate = tree.itemDelegate();
    QStringList toggles;
    {
        TTreeManager manager(tree);
        manager.SetOnNodeChecked([&](TTreeNode* node, bool) { toggles << node->text(0); });
        // Leaves A without a box while the manager lives, which makes it the node to try once the
        // manager is gone.
        manager.SetMinCheckableLevel(1);
        manager.AddNode("A/B");
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        tree.setCurrentItem(manager.NodeByPath("A/B"));
        QTest::keyClick(&tree, Qt::Key_Space);
        EXPECT_NE(tree.itemDelegate(), ownDelegate);
    }
    // Read after the block, so the manager has been destroyed by now and only the toggle of B was
    // reported.
    EXPECT_EQ(toggles, QStringList{"B"});
    EXPECT_EQ(earlierHandler, 0);
    // Gone: the tree draws and toggles every box as before, and tells nobody.
    EXPECT_EQ(tree.itemDelegate(), ownDelegate);
    // A had no box under the manager. It now takes the tick, so the level limit went with the
    // manager.
    tree.setCurrentItem(tree.topLevelItem(0));
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_TRUE(tree.GetChecked(tree.topLevelItem(0)));
    // The manager's callback is no longer reached: the count stays at the one toggle made inside
    // the block.
    EXPECT_EQ(toggles.size(), 1);
}

// Scrolls to a node in the middle of a long list and measures where its row ends up.
TEST(TreeViewHelperTest, ShowNodeScrollsItToTheTopTheMiddleOrTheBottom)
{
    TAdvCheckTreeView tree;
    TTreeManager manager(tree);
    // Numbers are padded to three digits, giving N000 to N099. N050 has plenty of rows on both
    // sides, so the end of the list does not stop it from reaching the top.
    for (int i = 0; i < 100; ++i)
        manager.AddNode(QStringLiteral("N%1").arg(i, 3, 10, QChar(u'0')));
    tree.resize(200, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    TTreeNode* node = manager.NodeByPath("N050");
    const int rowHeight = tree.visualItemRect(node).height();
    // Whole rows only; a part of a row at the lower edge is dropped by the division.
    const int rows = tree.viewport()->height() / rowHeight;
    // With very few rows the top, middle and bottom positions would fall together and prove
    // nothing.
    ASSERT_GT(rows, 3);
    // Row is the expected row counted from the top of the viewport. With 10 visible rows the
    // middle is row 10 / 2 - 1 = 4. The value -1 marks the bottom, which is checked as a range.
    const struct
    {
        int Position;
        int Row;
    } cases[] = {{0, 0}, {1, rows / 2 - 1}, {2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Position);
        // Back to the start, so that a case cannot pass because the case before it had already
        // scrolled to the node.
        tree.verticalScrollBar()->setValue(0);
        TTreeViewHelper::ShowNode(tree, node, c.Position);
        const QRect rect = tree.visualItemRect(node);
        if (c.Row >= 0) {
            EXPECT_EQ(rect.top(), c.Row * rowHeight);
        } else {
            // The viewport height need not be a multiple of the row height, so the row has to end
            // inside the last row height. With a height of 196 and rows of 20, its lower edge lies
            // between 176 and 195.
            EXPECT_LT(rect.bottom(), tree.viewport()->height());
            EXPECT_GE(rect.bottom(), tree.viewport()->height() - rowHeight);
        }
    }
}

} // namespace
