#pragma once
// A check tree whose nodes are addressed by path (the node texts from the top down,
// joined with "/"), with rules about which boxes may be checked together.
//
// TTreeManager keeps the path of every node, the parent-child relation, the nodes in
// order and the checked state of each; it applies the check constraints whenever the
// user ticks or clears a box (never when the program checks one), hides the boxes of
// nodes that may not be checked, and rebuilds what it knows from the control after
// the owner reports the control's nodes re-created (WindowRecreated).
// TTreeNodeHelper and TTreeViewHelper add path, leaf and expand/collapse operations.

#include "ZuGUICommon.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>

QT_BEGIN_NAMESPACE
class QAbstractItemDelegate;
class QTreeWidget;
class QTreeWidgetItem;
QT_END_NAMESPACE

namespace qv {

using TTreeNode = QTreeWidgetItem;

enum class TTreeCheckConstraint : std::uint8_t {
    Exclusive,          // checking a node clears every other node
    SiblingExclusive,   // ... every other node of the same parent (top-level nodes are siblings)
    LevelExclusive,     // ... every other node on the same level
    BranchExclusive,    // ... every other node of the same top-level branch, its top node included
    ParentalConsistent, // parents follow their children and children their parent
    LeafOnly,           // no effect of its own
    Custom              // the check constrainer is asked for further changes
};

class TTreeCheckConstraints
{
public:
    constexpr TTreeCheckConstraints() = default;
    constexpr TTreeCheckConstraints(std::initializer_list<TTreeCheckConstraint> members)
    {
        for (TTreeCheckConstraint m : members)
            FBits = static_cast<std::uint8_t>(FBits | Bit(m));
    }
    constexpr bool Contains(TTreeCheckConstraint m) const { return (FBits & Bit(m)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    friend constexpr bool operator==(TTreeCheckConstraints, TTreeCheckConstraints) = default;

private:
    static constexpr std::uint8_t Bit(TTreeCheckConstraint m) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m)); }
    std::uint8_t FBits = 0;
};

// The states one user toggle leads to, in the order they were first set; a later
// Set of a node replaces its state in place.
class TTreeChangeSet
{
public:
    void Set(TTreeNode* node, bool checked);
    bool Contains(TTreeNode* node) const { return FIndex.contains(node); }
    // The state set for the node; false when it has none.
    bool Value(TTreeNode* node) const;
    int Count() const { return static_cast<int>(FEntries.size()); }
    const QList<QPair<TTreeNode*, bool>>& Entries() const { return FEntries; }

private:
    QList<QPair<TTreeNode*, bool>> FEntries;
    QHash<TTreeNode*, int> FIndex;
};

using TTreeNodeProc = std::function<void(TTreeNode* node)>;
using TTreeNodePredicate = std::function<bool(TTreeNode* node)>;
using TTreeNodeChecked = std::function<void(TTreeNode* node, bool checked)>;
using TTreeCheckConstrainer = std::function<void(TTreeNode* node, bool checked, TTreeChangeSet& changes)>;
// Path to node: the inner nodes AddNode passes on the way to its last text.
using TTreeNodeMap = QHash<QString, TTreeNode*>;

class TTreeManager
{
public:
    // Only leaves show a box.
    static constexpr int LeavesOnly = std::numeric_limits<int>::max();

    // Takes over the tree's toggle event and the drawing of its boxes.
    explicit TTreeManager(TAdvCheckTreeView& treeView);
    ~TTreeManager();
    TTreeManager(const TTreeManager&) = delete;
    TTreeManager& operator=(const TTreeManager&) = delete;

    // Splits at "/" (empty parts kept); an empty path adds one top-level node "<empty>".
    TTreeNode* AddNode(const QString& path);
    // Walks the texts from the top, reusing the node already held under each path and
    // adding the rest; the inner nodes it adds go into ancestors when given. The node
    // of the last text; none for no texts.
    TTreeNode* AddNode(const QStringList& texts, TTreeNodeMap* ancestors = nullptr);
    // Forgets every node and empties the tree (MaxLevel stays).
    void Clear();

    // These set boxes without any constraint and without OnNodeChecked.
    void CheckNode(TTreeNode* node, bool checked, bool makeVisible);
    // Unknown paths are skipped.
    void CheckNodes(const QStringList& paths, bool checked, bool makeVisible);
    // Checks every leaf whose text is one of leaves, appending it to leavesChecked.
    void CheckLeaves(const QStringList& leaves, QList<TTreeNode*>* leavesChecked, bool makeVisible);
    void CheckChildren(TTreeNode* parent, bool checked, bool makeVisible);
    void CheckAll(bool checked);
    // Checks, deepest first, every inner node whose children are all checked, appending
    // each to nodesAreChecked (which it skips).
    void EnforceParentalConsisitency(QList<TTreeNode*>& nodesAreChecked);
    // The ParentalConsistent rule for one toggle: checking completes the ancestors whose
    // children are then all checked (at once) and checks the subtree; clearing clears
    // the checked ancestors and the subtree (in changes).
    void EnforceParentalConsisitency(TTreeNode* node, bool checked, TTreeChangeSet& changes);

    void ForEachNode(const TTreeNodeProc& action);
    TTreeNode* FindNode(const TTreeNodePredicate& predicate);
    bool AllChildrenChecked(TTreeNode* parent);
    QList<TTreeNode*> CheckedNodes();
    QList<TTreeNode*> CheckedLeaves();
    QStringList CheckedLeaveTexts();
    // The first leaf (in order) whose text equals text ignoring case.
    bool GetLeave(const QString& text, TTreeNode*& node) const;
    QList<TTreeNode*> GetDescendants(TTreeNode* ancestor);
    bool IsAncestor(TTreeNode* ancestor, TTreeNode* descendant);
    bool IsLeaf(TTreeNode* node);
    bool NodeChecked(TTreeNode* node);
    TTreeNode* NodeByPath(const QString& path);
    // The node of the first path that ends with suffix, ignoring case.
    TTreeNode* NodePathEndsWith(const QString& suffix);
    // Empty for a node the manager does not know.
    QString PathOfNode(TTreeNode* node);
    const QList<TTreeNode*>& Nodes();

    // Whether the node shows a box the user can click, as the tree draws it now.
    bool NodeShowsCheckBox(const TTreeNode* node) const;

    int MaxLevel() const { return FMaxLevel; }
    int MinCheckableLevel() const { return FMinCheckableLevel; }
    void SetMinCheckableLevel(int level);
    TTreeCheckConstraints CheckConstraints() const { return FCheckConstraints; }
    void SetCheckConstraints(TTreeCheckConstraints constraints) { FCheckConstraints = constraints; }
    const TTreeCheckConstrainer& CheckConstrainer() const { return FCheckConstrainer; }
    void SetCheckConstrainer(TTreeCheckConstrainer constrainer) { FCheckConstrainer = std::move(constrainer); }
    const TTreeNodePredicate& OnNodeCheckable() const { return FOnNodeCheckable; }
    void SetOnNodeCheckable(TTreeNodePredicate predicate);
    const TTreeNodeChecked& OnNodeChecked() const { return FOnNodeChecked; }
    void SetOnNodeChecked(TTreeNodeChecked handler) { FOnNodeChecked = std::move(handler); }
    bool WindowRecreated() const { return FWindowRecreated; }
    void SetWindowRecreated(bool value) { FWindowRecreated = value; }

private:
    void NodeToggled(TTreeNode* node, bool checked);
    bool Conflicts(TTreeNode* other, TTreeNode* node) const;
    void Record(TTreeNode* node, const QString& path);
    void EnsureCollections();
    void Rebuild();
    void Repaint();

    QPointer<TAdvCheckTreeView> FTree;
    QPointer<QAbstractItemDelegate> FPreviousDelegate;
    QAbstractItemDelegate* FDelegate = nullptr;
    int FMinCheckableLevel = 0;
    TTreeCheckConstraints FCheckConstraints;
    TTreeNodePredicate FOnNodeCheckable;
    TTreeNodeChecked FOnNodeChecked;
    QHash<QString, TTreeNode*> FNodeMap;
    QHash<TTreeNode*, QString> FPathMap;
    QHash<TTreeNode*, QList<TTreeNode*>> FNodeParentage;
    QList<TTreeNode*> FNodesInOrder;
    QHash<TTreeNode*, bool> FNodesChecked;
    TTreeCheckConstrainer FCheckConstrainer;
    int FMaxLevel = 0;
    bool FWindowRecreated = false;
};

namespace TTreeNodeHelper {

// The depth of the node: 0 at the top.
int Level(const TTreeNode* node);
// The first direct child whose text equals text ignoring case.
TTreeNode* FindChild(const TTreeNode* node, const QString& text);
TTreeNode* FirstLeaf(TTreeNode* node);
TTreeNode* LastLeaf(TTreeNode* node);
// The last leaf of the previous sibling, or of the previous sibling of the nearest
// ancestor that has one; none at the very start.
TTreeNode* PreviousLeaf(const TTreeNode* node);
// Appends the texts of the leaves below the node, depth first (its own without children).
void GetLeafTexts(const TTreeNode* node, QStringList& texts);
QString Path(const TTreeNode* node);
TTreeNode* RootNode(TTreeNode* node);
QString RootText(const TTreeNode* node);

} // namespace TTreeNodeHelper

namespace TTreeViewHelper {

// Every node in index order (depth first, as the control lists them), in one update.
void ForEachTreeNode(QTreeWidget& tree, const TTreeNodeProc& action);
// The first node from startIndex on, in index order, for which the predicate holds.
TTreeNode* FindTreeNode(QTreeWidget& tree, const TTreeNodePredicate& predicate, int startIndex = 0);
// The first node whose path equals path ignoring case.
TTreeNode* FindNodeByPath(QTreeWidget& tree, const QString& path);
// Expands every collapsed node with children on a level below toLevel (every level
// when toLevel is negative), with all its descendants when recurse.
void Expand(QTreeWidget& tree, int toLevel, bool recurse);
// Collapses every expanded node with children on a level below fromLevel, with all
// its descendants when recurse.
void Collapse(QTreeWidget& tree, int fromLevel, bool recurse);
// Makes the node visible in the top row (0), the row just above the middle (1) or the
// last row (2).
void ShowNode(QTreeWidget& tree, TTreeNode* node, int position);

} // namespace TTreeViewHelper

} // namespace qv
