/*
 * Keeps the ticks of a check tree consistent with a set of rules. Nodes are found by their texts
 * joined with '/', and side tables hold each node's path, children and tick; the manager decides
 * from these tables, so its own changes go through CheckNode, which updates the tree and the table
 * together. A user's click enters at NodeToggled, which gathers the consequences in a change set,
 * applies them and then tells the listener. The delegate asks the manager which nodes show a box.
 * The helper functions at the end work on a plain tree without a manager.
 */
#include "ZuVcl.TreeView.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace qv {

namespace {

// Holds the control's repaints off while many boxes change at once.
class TTreeUpdate
{
public:
    // Remembers whether updates were on, so that holds can nest: an inner one finds them off
    // already and leaves it to the outermost to turn them on again. A null tree is allowed and
    // does nothing.
    explicit TTreeUpdate(QTreeWidget* tree) : FTree(tree), FWasEnabled(tree && tree->updatesEnabled())
    {
        if (FWasEnabled)
            FTree->setUpdatesEnabled(false);
    }
    ~TTreeUpdate()
    {
        if (FWasEnabled && FTree)
            FTree->setUpdatesEnabled(true);
    }
    TTreeUpdate(const TTreeUpdate&) = delete;
    TTreeUpdate& operator=(const TTreeUpdate&) = delete;

private:
    // Guarded, because the tree may be destroyed while the hold is in place.
    QPointer<QTreeWidget> FTree;
    bool FWasEnabled;
};

// Draws no box, and lets no click or key toggle one, where the manager says the node
// shows none.
class TCheckBoxDelegate final : public QStyledItemDelegate
{
public:
    TCheckBoxDelegate(const TTreeManager& manager, QTreeWidget& tree)
        : QStyledItemDelegate(&tree), Manager(&manager), FTree(tree)
    {
    }

    // None once the manager has gone: then every box shows as the tree has it.
    const TTreeManager* Manager;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!ShowsBox(index))
            option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Returning false leaves the event unhandled; the base class would toggle the tick even
        // though no box is drawn.
        if (!ShowsBox(index))
            return false;
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    bool ShowsBox(const QModelIndex& index) const
    {
        // The manager judges nodes, not cells, so an index of any column is first taken to column
        // 0 of its row.
        return !Manager || Manager->NodeShowsCheckBox(FTree.itemFromIndex(index.sibling(index.row(), 0)));
    }

    QTreeWidget& FTree;
};

// Gives null for a first sibling and for a parentless node outside any tree. Top-level nodes have
// no parent item, so their position comes from the tree.
TTreeNode* PreviousSibling(const TTreeNode* node)
{
    if (TTreeNode* parent = node->parent()) {
        const int i = parent->indexOfChild(const_cast<TTreeNode*>(node));
        return i > 0 ? parent->child(i - 1) : nullptr;
    }
    QTreeWidget* tree = node->treeWidget();
    if (!tree)
        return nullptr;
    const int i = tree->indexOfTopLevelItem(const_cast<TTreeNode*>(node));
    return i > 0 ? tree->topLevelItem(i - 1) : nullptr;
}

// Leaves the node itself alone and changes only the descendants that have children of their own.
void SetExpandedBelow(TTreeNode* node, bool expanded)
{
    for (int i = 0; i < node->childCount(); ++i) {
        TTreeNode* child = node->child(i);
        if (child->childCount() > 0) {
            child->setExpanded(expanded);
            SetExpandedBelow(child, expanded);
        }
    }
}

} // namespace

// --- TTreeChangeSet ---

void TTreeChangeSet::Set(TTreeNode* node, bool checked)
{
    // A node keeps the place of its first entry and the last state set wins: a on, b off, a off
    // leaves the entries a off, b off. Rules that run later can therefore overrule earlier ones.
    const auto it = FIndex.constFind(node);
    if (it != FIndex.constEnd()) {
        FEntries[*it].second = checked;
        return;
    }
    FIndex.insert(node, static_cast<int>(FEntries.size()));
    FEntries.append({node, checked});
}

bool TTreeChangeSet::Value(TTreeNode* node) const
{
    const auto it = FIndex.constFind(node);
    // A node that is not in the set answers false, just like one set to unticked.
    return it != FIndex.constEnd() && FEntries[*it].second;
}

// --- TTreeManager ---

TTreeManager::TTreeManager(TAdvCheckTreeView& treeView)
    : FTree(&treeView)
    , FPreviousDelegate(treeView.itemDelegate())
{
    // The manager's handlers replace any the tree had.
    QObject::disconnect(&treeView, &TAdvCheckTreeView::NodeChecked, nullptr, nullptr);
    // The handler captures the manager, but the connection lives as long as the tree. The
    // destructor must cut it, or a click would call into a destroyed manager.
    QObject::connect(&treeView, &TAdvCheckTreeView::NodeChecked, &treeView,
                     [this](QTreeWidgetItem* node, bool checked) { NodeToggled(node, checked); });
    FDelegate = new TCheckBoxDelegate(*this, treeView);
    treeView.setItemDelegate(FDelegate);
}

TTreeManager::~TTreeManager()
{
    if (!FTree)
        return;
    QObject::disconnect(FTree, &TAdvCheckTreeView::NodeChecked, nullptr, nullptr);
    auto* delegate = static_cast<TCheckBoxDelegate*>(FDelegate);
    // Must come before the cases below: in the last one, with no previous delegate to restore,
    // this delegate stays on the tree, its parent, and outlives the manager.
    delegate->Manager = nullptr;
    // Someone has set another delegate since, so that one stays and only the manager's own is
    // deleted.
    if (FTree->itemDelegate() != FDelegate) {
        delete delegate;
    } else if (FPreviousDelegate) {
        FTree->setItemDelegate(FPreviousDelegate);
        delete delegate;
    }
}

TTreeNode* TTreeManager::AddNode(const QString& path)
{
    if (path.isEmpty())
        return AddNode(QStringList{QStringLiteral("<empty>")});
    // Empty parts are kept and become nodes with an empty text: "A//B" makes three levels.
    return AddNode(path.split(u'/', Qt::KeepEmptyParts));
}

// Walks down the path, reusing the nodes it finds and creating the rest. With A present, the texts
// A, B, C create "A/B" and "A/B/C" and return the latter. Only newly created nodes above the last
// text go into ancestors, here "A/B". When the whole path exists, the existing node is returned.
TTreeNode* TTreeManager::AddNode(const QStringList& texts, TTreeNodeMap* ancestors)
{
    if (texts.isEmpty() || !FTree)
        return nullptr;
    TTreeNode* node = nullptr;
    QString key;
    for (int i = 0; i < texts.size(); ++i) {
        key = i == 0 ? texts[0] : key + u'/' + texts[i];
        if (TTreeNode* existing = FNodeMap.value(key)) {
            node = existing;
            continue;
        }
        TTreeNode* parent = node;
        // Boxed before it joins the tree: the insertion is then the tree's one notice.
        node = new QTreeWidgetItem(QStringList{texts[i]});
        TAdvCheckTreeView::GiveBox(*node);
        if (parent)
            parent->addChild(node);
        else
            FTree->addTopLevelItem(node);
        Record(node, key);
        if (parent)
            FNodeParentage[parent].append(node);
        if (ancestors && i < texts.size() - 1)
            ancestors->insert(key, node);
    }
    // Levels count from 0, so three texts reach level 2.
    FMaxLevel = std::max(FMaxLevel, static_cast<int>(texts.size()) - 1);
    return node;
}

void TTreeManager::Record(TTreeNode* node, const QString& path)
{
    FNodeMap.insert(path, node);
    FPathMap.insert(node, path);
    FNodesInOrder.append(node);
    // False matches the unticked box the node has just been given.
    FNodesChecked.insert(node, false);
}

void TTreeManager::Clear()
{
    // The tables are emptied before the tree deletes its items, so they never point at deleted
    // nodes.
    FNodeMap.clear();
    FPathMap.clear();
    FNodeParentage.clear();
    FNodesInOrder.clear();
    FNodesChecked.clear();
    if (FTree)
        FTree->clear();
}

void TTreeManager::CheckNode(TTreeNode* node, bool checked, bool makeVisible)
{
    EnsureCollections();
    if (!node || !FTree)
        return;
    // Nodes the tables don't know, or whose recorded tick is already right, are not touched.
    // SetChecked raises no NodeChecked, so a tick made here does not start the rules again.
    const auto it = FNodesChecked.find(node);
    if (it != FNodesChecked.end() && *it != checked) {
        FTree->SetChecked(node, checked);
        *it = checked;
    }
    // Runs even when the tick did not change, so a node that was already ticked is still scrolled
    // into view.
    if (checked && makeVisible)
        TTreeViewHelper::ShowNode(*FTree, node, 0);
}

void TTreeManager::CheckNodes(const QStringList& paths, bool checked, bool makeVisible)
{
    EnsureCollections();
    const TTreeUpdate update(FTree);
    // Paths without a node are skipped silently.
    for (const QString& path : paths)
        if (TTreeNode* node = FNodeMap.value(path))
            CheckNode(node, checked, makeVisible);
}

void TTreeManager::CheckLeaves(const QStringList& leaves, QList<TTreeNode*>* leavesChecked, bool makeVisible)
{
    EnsureCollections();
    const TTreeUpdate update(FTree);
    // Every leaf with a matching text is ticked, in whatever branch it stands, and listed in
    // leavesChecked even if it was ticked before. The comparison respects letter case.
    for (TTreeNode* node : std::as_const(FNodesInOrder))
        if (IsLeaf(node) && leaves.contains(node->text(0))) {
            CheckNode(node, true, makeVisible);
            if (leavesChecked)
                leavesChecked->append(node);
        }
}

void TTreeManager::CheckChildren(TTreeNode* parent, bool checked, bool makeVisible)
{
    EnsureCollections();
    // Direct children only; deeper descendants keep their ticks.
    for (TTreeNode* child : FNodeParentage.value(parent))
        CheckNode(child, checked, makeVisible);
}

void TTreeManager::CheckAll(bool checked)
{
    EnsureCollections();
    const TTreeUpdate update(FTree);
    // Goes straight to each node, so neither the check constraints nor the OnNodeChecked listener
    // take part.
    for (TTreeNode* node : std::as_const(FNodesInOrder))
        CheckNode(node, checked, false);
}

void TTreeManager::EnforceParentalConsisitency(QList<TTreeNode*>& nodesAreChecked)
{
    EnsureCollections();
    const TTreeUpdate update(FTree);
    // Works from the deepest possible parents up to the roots, so that a parent ticked on one
    // level counts when its own parent is examined. With a deepest level of 2 it visits level 1,
    // then level 0. Nodes are only ticked here, never cleared, and those newly ticked are added to
    // the caller's list.
    for (int level = FMaxLevel - 1; level >= 0; --level)
        for (TTreeNode* node : std::as_const(FNodesInOrder))
            if (TTreeNodeHelper::Level(node) == level && !IsLeaf(node) && !FNodesChecked.value(node) &&
                !nodesAreChecked.contains(node) && AllChildrenChecked(node)) {
                CheckNode(node, true, false);
                nodesAreChecked.append(node);
            }
}

void TTreeManager::EnforceParentalConsisitency(TTreeNode* node, bool checked, TTreeChangeSet& changes)
{
    EnsureCollections();
    if (checked) {
        for (TTreeNode* ancestor = node->parent(); ancestor; ancestor = ancestor->parent()) {
            // The climb stops at the first ancestor with an unticked child: that ancestor stays
            // unticked, so those above it cannot be complete through it either.
            if (!AllChildrenChecked(ancestor))
                break;
            // Ticked at once and not just recorded, because the next round's AllChildrenChecked
            // reads the table.
            CheckNode(ancestor, true, true);
            changes.Set(ancestor, true);
        }
    } else {
        // One cleared node makes each ancestor incomplete. They are only recorded here;
        // NodeToggled applies them.
        for (TTreeNode* ancestor = node->parent(); ancestor; ancestor = ancestor->parent())
            if (FNodesChecked.value(ancestor))
                changes.Set(ancestor, false);
    }
    // The descendants follow the node in both directions.
    for (TTreeNode* descendant : GetDescendants(node))
        changes.Set(descendant, checked);
}

void TTreeManager::NodeToggled(TTreeNode* node, bool checked)
{
    EnsureCollections();
    if (!FNodesChecked.contains(node))
        return;
    TTreeChangeSet changes;
    changes.Set(node, checked);
    // The table must hold the new tick before the parental rule runs, since that rule asks whether
    // all children of the parent are ticked.
    CheckNode(node, checked, true);
    // Only a tick can conflict with others; clearing a box clears no rivals.
    if (checked)
        for (TTreeNode* other : std::as_const(FNodesInOrder))
            if (other != node && Conflicts(other, node))
                changes.Set(other, false);
    // Runs after the exclusive rules, so its entries replace theirs: ticking a branch under
    // Exclusive first marks its descendants to be cleared, then marks them to be ticked.
    if (FCheckConstraints.Contains(TTreeCheckConstraint::ParentalConsistent))
        EnforceParentalConsisitency(node, checked, changes);
    // The custom rule comes last, sees all the changes so far and can overrule any of them, even
    // the toggled node's own.
    if (FCheckConstraints.Contains(TTreeCheckConstraint::Custom) && FCheckConstrainer)
        FCheckConstrainer(node, checked, changes);
    {
        const TTreeUpdate update(FTree);
        for (const auto& [changed, state] : changes.Entries())
            CheckNode(changed, state, false);
    }
    // Called once, after all changes are in place, with the node the user toggled; the nodes
    // changed along with it are not reported.
    if (FOnNodeChecked)
        FOnNodeChecked(node, checked);
}

// The constraints add up: one that is set and matches is enough. The caller has already excluded
// the node itself.
bool TTreeManager::Conflicts(TTreeNode* other, TTreeNode* node) const
{
    using C = TTreeCheckConstraint;
    if (FCheckConstraints.Contains(C::Exclusive))
        return true;
    // Top-level nodes all have a null parent and so count as siblings of one another.
    if (FCheckConstraints.Contains(C::SiblingExclusive) && other->parent() == node->parent())
        return true;
    if (FCheckConstraints.Contains(C::LevelExclusive) && TTreeNodeHelper::Level(other) == TTreeNodeHelper::Level(node))
        return true;
    // Branches are told apart by the text of their root.
    return FCheckConstraints.Contains(C::BranchExclusive) && TTreeNodeHelper::RootText(other) == TTreeNodeHelper::RootText(node);
}

void TTreeManager::ForEachNode(const TTreeNodeProc& action)
{
    EnsureCollections();
    // Loops over a copy, so the action may add nodes, which are then not visited in this pass. It
    // must not delete nodes still to come.
    for (TTreeNode* node : QList<TTreeNode*>(FNodesInOrder))
        action(node);
}

TTreeNode* TTreeManager::FindNode(const TTreeNodePredicate& predicate)
{
    EnsureCollections();
    for (TTreeNode* node : std::as_const(FNodesInOrder))
        if (predicate(node))
            return node;
    return nullptr;
}

bool TTreeManager::AllChildrenChecked(TTreeNode* parent)
{
    EnsureCollections();
    const QList<TTreeNode*> children = FNodeParentage.value(parent);
    // Without this test a leaf would count as complete, as all_of is true for an empty list.
    if (children.isEmpty())
        return false;
    return std::all_of(children.begin(), children.end(), [this](TTreeNode* child) { return FNodesChecked.value(child); });
}

QList<TTreeNode*> TTreeManager::CheckedNodes()
{
    EnsureCollections();
    QList<TTreeNode*> result;
    for (TTreeNode* node : std::as_const(FNodesInOrder))
        if (FNodesChecked.value(node))
            result.append(node);
    return result;
}

QList<TTreeNode*> TTreeManager::CheckedLeaves()
{
    EnsureCollections();
    QList<TTreeNode*> result;
    for (TTreeNode* node : std::as_const(FNodesInOrder))
        if (FNodesChecked.value(node) && IsLeaf(node))
            result.append(node);
    return result;
}

QStringList TTreeManager::CheckedLeaveTexts()
{
    QStringList texts;
    for (TTreeNode* node : CheckedLeaves())
        texts.append(node->text(0));
    return texts;
}

// Finds the first leaf with this text, ignoring letter case; on failure it also sets node to null.
bool TTreeManager::GetLeave(const QString& text, TTreeNode*& node) const
{
    for (TTreeNode* candidate : FNodesInOrder)
        if (FNodeParentage.value(candidate).isEmpty() && candidate->text(0).compare(text, Qt::CaseInsensitive) == 0) {
            node = candidate;
            return true;
        }
    node = nullptr;
    return false;
}

QList<TTreeNode*> TTreeManager::GetDescendants(TTreeNode* ancestor)
{
    EnsureCollections();
    QList<TTreeNode*> result;
    const auto it = FPathMap.constFind(ancestor);
    if (it == FPathMap.constEnd())
        return result;
    // The trailing slash keeps "A/B" from matching "A/BC" and leaves the node itself out of the
    // result.
    const QString prefix = *it + u'/';
    for (TTreeNode* node : std::as_const(FNodesInOrder))
        if (FPathMap.value(node).startsWith(prefix))
            result.append(node);
    return result;
}

bool TTreeManager::IsAncestor(TTreeNode* ancestor, TTreeNode* descendant)
{
    EnsureCollections();
    const auto a = FPathMap.constFind(ancestor);
    const auto d = FPathMap.constFind(descendant);
    return a != FPathMap.constEnd() && d != FPathMap.constEnd() && d->startsWith(*a + u'/');
}

bool TTreeManager::IsLeaf(TTreeNode* node)
{
    EnsureCollections();
    // A node without recorded children is a leaf, and that includes null and nodes the tables
    // don't know.
    return FNodeParentage.value(node).isEmpty();
}

bool TTreeManager::NodeChecked(TTreeNode* node)
{
    EnsureCollections();
    return FNodesChecked.value(node);
}

TTreeNode* TTreeManager::NodeByPath(const QString& path)
{
    EnsureCollections();
    return FNodeMap.value(path);
}

TTreeNode* TTreeManager::NodePathEndsWith(const QString& suffix)
{
    EnsureCollections();
    for (TTreeNode* node : std::as_const(FNodesInOrder))
        if (FPathMap.value(node).endsWith(suffix, Qt::CaseInsensitive))
            return node;
    return nullptr;
}

QString TTreeManager::PathOfNode(TTreeNode* node)
{
    EnsureCollections();
    return FPathMap.value(node);
}

const QList<TTreeNode*>& TTreeManager::Nodes()
{
    EnsureCollections();
    return FNodesInOrder;
}

// The delegate calls this while painting and for input events, so it looks at the tree's own items
// and does not rebuild the tables. The level test comes first and the predicate can only hide
// further boxes: with a minimum level of 1 the roots show none, whatever the predicate says.
bool TTreeManager::NodeShowsCheckBox(const TTreeNode* node) const
{
    if (!node)
        return false;
    if (FMinCheckableLevel == LeavesOnly) {
        if (node->childCount() > 0)
            return false;
    } else if (TTreeNodeHelper::Level(node) < FMinCheckableLevel) {
        return false;
    }
    return !FOnNodeCheckable || FOnNodeCheckable(const_cast<TTreeNode*>(node));
}

void TTreeManager::SetMinCheckableLevel(int level)
{
    // Only the display changes; nodes whose box disappears keep their recorded tick.
    FMinCheckableLevel = level;
    Repaint();
}

void TTreeManager::SetOnNodeCheckable(TTreeNodePredicate predicate)
{
    FOnNodeCheckable = std::move(predicate);
    Repaint();
}

void TTreeManager::Repaint()
{
    if (FTree)
        FTree->viewport()->update();
}

void TTreeManager::EnsureCollections()
{
    // The tables are rebuilt lazily, on the first use after the flag was set. Otherwise this costs
    // one test, so the methods can call it freely.
    if (!FWindowRecreated)
        return;
    FWindowRecreated = false;
    Rebuild();
}

void TTreeManager::Rebuild()
{
    FNodeMap.clear();
    FPathMap.clear();
    FNodeParentage.clear();
    FNodesInOrder.clear();
    FNodesChecked.clear();
    if (!FTree)
        return;
    // The iterator visits each parent before its children, in display order, which can differ from
    // the order of adding: nodes added as A, A/X, B, A/Y come back as A, A/X, A/Y, B.
    for (QTreeWidgetItemIterator it(FTree); *it; ++it) {
        TTreeNode* node = *it;
        // Of several nodes with the same path, the last one is the one found by path; the others
        // stay in the remaining tables.
        FNodeMap.insert(TTreeNodeHelper::Path(node), node);
        FPathMap.insert(node, TTreeNodeHelper::Path(node));
        FNodesInOrder.append(node);
        FNodesChecked.insert(node, FTree->GetChecked(node));
        if (TTreeNode* parent = node->parent())
            FNodeParentage[parent].append(node);
    }
}

// --- TTreeNodeHelper ---

namespace TTreeNodeHelper {

int Level(const TTreeNode* node)
{
    int level = 0;
    // Counts the parents: a top-level node is at level 0, and so is null.
    for (const TTreeNode* p = node ? node->parent() : nullptr; p; p = p->parent())
        ++level;
    return level;
}

TTreeNode* FindChild(const TTreeNode* node, const QString& text)
{
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return node->child(i);
    return nullptr;
}

// Descends through first children; a node without children is its own first leaf.
TTreeNode* FirstLeaf(TTreeNode* node)
{
    while (node && node->childCount() > 0)
        node = node->child(0);
    return node;
}

TTreeNode* LastLeaf(TTreeNode* node)
{
    while (node && node->childCount() > 0)
        node = node->child(node->childCount() - 1);
    return node;
}

TTreeNode* PreviousLeaf(const TTreeNode* node)
{
    // Climbs until the node or an ancestor has a previous sibling, then takes the last leaf below
    // that. With A holding a1 and a2 and B holding b1, b1 leads over B to A and so to a2. The very
    // first leaf gives null.
    for (const TTreeNode* n = node; n; n = n->parent())
        if (TTreeNode* previous = PreviousSibling(n))
            return LastLeaf(previous);
    return nullptr;
}

void GetLeafTexts(const TTreeNode* node, QStringList& texts)
{
    if (!node)
        return;
    if (node->childCount() == 0) {
        // Texts are appended, so the caller's list keeps what it already held.
        texts.append(node->text(0));
        return;
    }
    for (int i = 0; i < node->childCount(); ++i)
        GetLeafTexts(node->child(i), texts);
}

QString Path(const TTreeNode* node)
{
    if (!node)
        return {};
    QString path = node->text(0);
    for (const TTreeNode* p = node->parent(); p; p = p->parent())
        path = p->text(0) + u'/' + path;
    return path;
}

TTreeNode* RootNode(TTreeNode* node)
{
    while (node && node->parent())
        node = node->parent();
    return node;
}

QString RootText(const TTreeNode* node)
{
    const TTreeNode* root = RootNode(const_cast<TTreeNode*>(node));
    return root ? root->text(0) : QString();
}

} // namespace TTreeNodeHelper

// --- TTreeViewHelper ---

namespace TTreeViewHelper {

void ForEachTreeNode(QTreeWidget& tree, const TTreeNodeProc& action)
{
    const TTreeUpdate update(&tree);
    // The nodes are collected first, so an action that adds or moves nodes cannot upset the
    // iterator.
    QList<TTreeNode*> nodes;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        nodes.append(*it);
    for (TTreeNode* node : nodes)
        action(node);
}

TTreeNode* FindTreeNode(QTreeWidget& tree, const TTreeNodePredicate& predicate, int startIndex)
{
    int index = 0;
    // The index counts all nodes in the order of the walk, expanded or not; those before
    // startIndex are passed over untested.
    for (QTreeWidgetItemIterator it(&tree); *it; ++it, ++index)
        if (index >= startIndex && predicate(*it))
            return *it;
    return nullptr;
}

TTreeNode* FindNodeByPath(QTreeWidget& tree, const QString& path)
{
    return FindTreeNode(tree, [&path](TTreeNode* node) {
        return TTreeNodeHelper::Path(node).compare(path, Qt::CaseInsensitive) == 0;
    });
}

void Expand(QTreeWidget& tree, int toLevel, bool recurse)
{
    const TTreeUpdate update(&tree);
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        TTreeNode* node = *it;
        if (node->childCount() == 0 || node->isExpanded())
            continue;
        // A negative toLevel sets no limit. With 1 only the top-level nodes open, which brings
        // level 1 into view.
        if (toLevel >= 0 && TTreeNodeHelper::Level(node) >= toLevel)
            continue;
        node->setExpanded(true);
        // This goes below toLevel as well, since the limit is checked only for the node that
        // starts the recursion.
        if (recurse)
            SetExpandedBelow(node, true);
    }
}

void Collapse(QTreeWidget& tree, int fromLevel, bool recurse)
{
    const TTreeUpdate update(&tree);
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        TTreeNode* node = *it;
        // Only nodes above fromLevel are folded: 1 folds the top-level nodes, 0 none.
        if (node->childCount() == 0 || !node->isExpanded() || TTreeNodeHelper::Level(node) >= fromLevel)
            continue;
        node->setExpanded(false);
        if (recurse)
            SetExpandedBelow(node, false);
    }
}

void ShowNode(QTreeWidget& tree, TTreeNode* node, int position)
{
    if (!node)
        return;
    // A row under a collapsed parent has no place in the view to scroll to.
    for (TTreeNode* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    const QModelIndex index = tree.indexFromItem(node);
    switch (position) {
    case 0:
        tree.scrollTo(index, QAbstractItemView::PositionAtTop);
        break;
    case 2:
        tree.scrollTo(index, QAbstractItemView::PositionAtBottom);
        break;
    default: {
        // The row just above the middle: the node on top, then back up by half the
        // rows that show, less one.
        tree.scrollTo(index, QAbstractItemView::PositionAtTop);
        // At least 1, because an empty rectangle would otherwise lead to a division by zero.
        const int rowHeight = std::max(1, tree.visualRect(index).height());
        const int rows = tree.viewport()->height() / rowHeight;
        // A view 200 high with rows of 20 shows 10, so it goes back 4 and the node lands on the
        // fifth row.
        const int back = std::max(0, rows / 2 - 1);
        QScrollBar* bar = tree.verticalScrollBar();
        // The scroll bar counts rows or pixels depending on the mode: 4 rows back are 4 steps or
        // 80 pixels. Near the top of the tree the bar stops at its minimum and the node stays
        // higher.
        const int step = tree.verticalScrollMode() == QAbstractItemView::ScrollPerItem ? 1 : rowHeight;
        bar->setValue(bar->value() - back * step);
        break;
    }
    }
}

} // namespace TTreeViewHelper

} // namespace qv
