// Clipboard copies of list views and grids byte for byte, the list-view conveniences,
// and the check tree across a theme change.
#include "ExceptionMessage.h"
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"
#include "ZuGUICommon.h"
#include "ZuVcl.Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qv;

namespace {

// Takes what would go on the clipboard; nothing when no copy was made.
class ListCopyTest : public ::testing::Test
{
protected:
    // The writer takes the place of the system clipboard, so tests see the copied text without
    // touching what other programs share. Row ER01 has an empty cell and "LD01 " ends in a space,
    // so a copy that drops empty cells or trims text is noticed.
    void SetUp() override
    {
        ZuVcl::Clipboard::SetClipboardWriter([this](std::unique_ptr<QMimeData> data) { FCopied = data->text(); });
        FList.setHeaderLabels({"Unit", "Region", "MW"});
        new QTreeWidgetItem(&FList, QStringList{"BW01", "NSW1", "660"});
        new QTreeWidgetItem(&FList, QStringList{"ER01", "", "720"});
        new QTreeWidgetItem(&FList, QStringList{"LD01 ", "NSW1", "500"});
    }
    // The writer holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { ZuVcl::Clipboard::SetClipboardWriter({}); }

    QTreeWidget FList;
    // Being optional, it tells a copy of empty text from no copy at all, which a plain string
    // could not.
    std::optional<QString> FCopied;
    qv::test::TMessageCapture FMessages;
};

TEST_F(ListCopyTest, TheListViewCopyHasAHeaderAndLineFeedRows)
{
    // A column narrowed to nothing is copied all the same.
    FList.header()->resizeSection(1, 0);
    ZuGUICommon::CopyListViewToClipboard(FList);
    EXPECT_EQ(FCopied, QString("Unit\tRegion\tMW\nBW01\tNSW1\t660\nER01\t\t720\nLD01 \tNSW1\t500"));

    // Forgets the first copy, so the next check cannot be met by text that was already there.
    FCopied.reset();
    ZuGUICommon::CopyListItemsToClipboard(FList);
    EXPECT_EQ(FCopied, QString("BW01\tNSW1\t660\nER01\t\t720\nLD01 \tNSW1\t500"));
}

TEST_F(ListCopyTest, EveryCopiedRowIsOneLineOfTabSeparatedCells)
{
    // What an editor or a terminal makes of the paste: one line per row, split at the
    // line feed only, with no carriage return left in any line.
    QTableWidget grid(3, 3);
    // Gives the grid the same cells as the list, so the three kinds of copy can be held against
    // the same rows.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            grid.setItem(r, c, new QTableWidgetItem(FList.topLevelItem(r)->text(c)));
    grid.setHorizontalHeaderLabels({"Unit", "Region", "MW"});
    const QStringList rows{"BW01\tNSW1\t660", "ER01\t\t720", "LD01 \tNSW1\t500"};
    // The list copies put line feeds between rows, while the grid copy ends each row with one.
    // Splitting the grid's text therefore gives one more, empty, line at the end: five pieces
    // against four for the list view and three for the bare items.
    const struct
    {
        const char* Name;
        std::function<void()> Copy;
        QStringList Lines;
    } cases[] = {
        {"list view", [&] { ZuGUICommon::CopyListViewToClipboard(FList); }, QStringList{"Unit\tRegion\tMW"} + rows},
        {"list items", [&] { ZuGUICommon::CopyListItemsToClipboard(FList); }, rows},
        {"grid", [&] { ZuGUICommon::CopyGridToClipboard(grid, false); },
         QStringList{"Unit\tRegion\tMW"} + rows + QStringList{""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FCopied.reset();
        c.Copy();
        ASSERT_TRUE(FCopied.has_value());
        EXPECT_FALSE(FCopied->contains(u'\r'));
        EXPECT_EQ(FCopied->split(u'\n'), c.Lines);
    }
}

TEST_F(ListCopyTest, EmptyListsAndListsWithoutColumns)
{
    // Clearing removes the items and keeps the header, so the list view copy is the header line
    // alone, with no line feed after it. The items copy is empty text but still counts as a copy.
    FList.clear();
    ZuGUICommon::CopyListViewToClipboard(FList);
    EXPECT_EQ(FCopied, QString("Unit\tRegion\tMW"));
    FCopied.reset();
    ZuGUICommon::CopyListItemsToClipboard(FList);
    EXPECT_EQ(FCopied, QString(""));

    // No column: nothing at all is copied.
    QStandardItemModel model(0, 0);
    QTreeView noColumns;
    noColumns.setModel(&model);
    FCopied.reset();
    ZuGUICommon::CopyListViewToClipboard(noColumns);
    EXPECT_FALSE(FCopied.has_value());
}

TEST_F(ListCopyTest, TheSelectedItemIsOneLine)
{
    FList.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Row 2 is selected before row 1, yet the row expected is ER01 in row 1. With several rows
    // selected only one line is copied, and it is not the one selected earliest.
    FList.topLevelItem(2)->setSelected(true);
    FList.topLevelItem(1)->setSelected(true);
    ZuGUICommon::CopySelectedListItem(FList);
    EXPECT_EQ(FCopied, QString("ER01\t\t720"));
    // One selected cell selects its item.
    FList.clearSelection();
    FList.setSelectionBehavior(QAbstractItemView::SelectItems);
    // Selects the MW cell alone, but the expected text is the whole row.
    FList.selectionModel()->select(FList.model()->index(2, 2), QItemSelectionModel::Select);
    ZuGUICommon::CopySelectedListItem(FList);
    EXPECT_EQ(FCopied, QString("LD01 \tNSW1\t500"));
}

// Uses no fixture, so no writer is installed and the text goes through QGuiApplication's own
// clipboard.
TEST(ListCopyClipboardTest, NoSelectionLeavesTheClipboardAsItWas)
{
    QTreeWidget list;
    list.setHeaderLabels({"Unit", "MW"});
    new QTreeWidgetItem(&list, QStringList{"BW01", "660"});
    // The text ends in a carriage return and line feed so that a rewrite which changed line ends
    // would show as well.
    QGuiApplication::clipboard()->setText("kept\r\n");
    ZuGUICommon::CopySelectedListItem(list);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept\r\n");
    // Through to the real clipboard when there is one.
    list.topLevelItem(0)->setSelected(true);
    ZuGUICommon::CopySelectedListItem(list);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "BW01\t660");
}

TEST_F(ListCopyTest, AHeldClipboardIsNotReported)
{
    // Stands in for a clipboard that another program holds. Both copies below have to absorb the
    // exception themselves, since one that escaped would fail the test, and they must not show a
    // message either.
    ZuVcl::Clipboard::SetClipboardWriter([](std::unique_ptr<QMimeData>) { throw EClipboardException("held"); });
    ZuGUICommon::CopyListItemsToClipboard(FList);
    QTableWidget grid(1, 1);
    ZuGUICommon::CopyGridToClipboard(grid, true);
    EXPECT_TRUE(FMessages.Messages.isEmpty());
}

TEST_F(ListCopyTest, TheGridCopyQuotesAllButTheFirstCellAndEndsEveryRow)
{
    QTableWidget grid(2, 3);
    const QStringList cells{"a", "b", "c", "d", "e\nf", ""};
    // Fills the grid row by row from the flat list: i = 4 gives row 1, column 1, the cell whose
    // text contains a line feed.
    for (int i = 0; i < cells.size(); ++i)
        grid.setItem(i / 3, i % 3, new QTableWidgetItem(cells[i]));
    grid.horizontalHeader()->hide();
    const struct
    {
        bool Quote;
        // With quoting on, each cell but the first of its row is quoted, even an empty one, so the
        // line feed inside "e\nf" stays within quotes. With quoting off, that same line feed
        // cannot be told from the end of a row.
        const char* Text;
    } cases[] = {{true, "a\t\"b\"\t\"c\"\nd\t\"e\nf\"\t\"\"\n"}, {false, "a\tb\tc\nd\te\nf\t\n"}};
    for (const auto& c : cases) {
        FCopied.reset();
        ZuGUICommon::CopyGridToClipboard(grid, c.Quote);
        EXPECT_EQ(FCopied, QString(c.Text)) << c.Quote;
    }
    // The column header a grid shows is its fixed first row.
    grid.setHorizontalHeaderLabels({"Time", "Price", "Demand"});
    grid.horizontalHeader()->show();
    ZuGUICommon::CopyGridToClipboard(grid, true);
    EXPECT_EQ(FCopied, QString("Time\t\"Price\"\t\"Demand\"\na\t\"b\"\t\"c\"\nd\t\"e\nf\"\t\"\"\n"));
    // Neither a header nor a row, so the text is empty, but the copy is still made.
    QTableWidget empty(0, 2);
    empty.horizontalHeader()->hide();
    ZuGUICommon::CopyGridToClipboard(empty, false);
    EXPECT_EQ(FCopied, QString(""));
}

TEST(ListViewTest, FirstItemSelectionAndColumnStretch)
{
    QTreeWidget list;
    list.setHeaderLabels({"Unit", "Name", "MW"});
    EXPECT_FALSE(ZuGUICommon::FirstListItem(list).isValid());
    EXPECT_FALSE(ZuGUICommon::SelectFirstListItem(list).isValid());
    new QTreeWidgetItem(&list, QStringList{"BW01"});
    new QTreeWidgetItem(&list, QStringList{"ER01"});
    // Selects the second row first, so the check below shows that SelectFirstListItem replaces the
    // selection and does not add to it.
    list.topLevelItem(1)->setSelected(true);
    const QModelIndex first = ZuGUICommon::FirstListItem(list);
    EXPECT_EQ(first.data().toString(), "BW01");
    EXPECT_EQ(ZuGUICommon::SelectFirstListItem(list), first);
    EXPECT_EQ(list.selectedItems(), QList<QTreeWidgetItem*>{list.topLevelItem(0)});
    list.clear();
    list.setHeaderLabels({"Unit", "Name", "MW"});
    new QTreeWidgetItem(&list, QStringList{"BW01"});
    // Leaves a selected item to be cleared away, so that an empty list has to give an invalid
    // index and no selection left behind.
    list.topLevelItem(0)->setSelected(true);
    list.clear();
    EXPECT_FALSE(ZuGUICommon::SelectFirstListItem(list).isValid());
    EXPECT_TRUE(list.selectionModel()->selectedIndexes().isEmpty());

    list.resize(400, 200);
    // The viewport's width is read below, so the list has to be laid out at its real size first.
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Otherwise the header would widen the last column to fill the space and the 70 set below
    // would not hold.
    list.header()->setStretchLastSection(false);
    list.header()->resizeSection(0, 60);
    list.header()->resizeSection(2, 70);
    const int client = list.viewport()->width();
    // The stretched column gets what the other two leave of the viewport: 60 + 70 = 130 is taken
    // off its width.
    EXPECT_EQ(ZuGUICommon::StretchListColumn(list, 1), client - 130);
    EXPECT_EQ(list.header()->sectionSize(1), client - 130);
    // Column 0 now fills the viewport by itself and column 2 still takes 70, so the space left
    // would be -70. The width returned is 0, not a negative number.
    list.header()->resizeSection(0, client);
    EXPECT_EQ(ZuGUICommon::StretchListColumn(list, 1), 0);
    // Columns count from 0, so 3 is the first index past the end of three columns.
    EXPECT_EQ(test::MessageOf<EArgumentException>([&] { ZuGUICommon::StretchListColumn(list, 3); }),
              "List column 3 does not exist (3 columns)");
}

// Where the style draws the node's check box, in viewport coordinates.
QPoint CheckBoxCentre(TAdvCheckTreeView& tree, QTreeWidgetItem* node)
{
    QStyleOptionViewItem option;
    option.initFrom(tree.viewport());
    // The rectangle is in viewport coordinates and is empty for a node that is not visible, so the
    // tree has to be shown and the node's parents expanded before this is called.
    option.rect = tree.visualItemRect(node);
    // Without this flag the style takes the item to have no check box and gives no useful
    // rectangle for one.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    return tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree).center();
}

TEST(CheckTreeTest, EveryNodeHasABoxAndOnlyTheUsersTogglesAreAnnounced)
{
    TAdvCheckTreeView tree;
    // Built with its child before it joins the tree, while the node below is created in the tree
    // directly. Both ways of adding, and the child inside the subtree, have to end with a check
    // box.
    auto* region = new QTreeWidgetItem(QStringList{"NSW1"});
    region->addChild(new QTreeWidgetItem(QStringList{"BW01"}));
    tree.addTopLevelItem(region);
    auto* other = new QTreeWidgetItem(&tree, QStringList{"QLD1"});
    for (QTreeWidgetItem* node : {region, region->child(0), other})
        EXPECT_TRUE(node->flags().testFlag(Qt::ItemIsUserCheckable)) << node->text(0).toStdString();

    QList<std::pair<QTreeWidgetItem*, bool>> toggles;
    QObject::connect(&tree, &TAdvCheckTreeView::NodeChecked,
                     [&](QTreeWidgetItem* node, bool checked) { toggles.append({node, checked}); });
    // A change made by code sets the state but sends no signal, which the empty list below
    // confirms. It also leaves this node checked for the click further down.
    tree.SetChecked(other, true);
    EXPECT_TRUE(tree.GetChecked(other));
    EXPECT_FALSE(tree.GetChecked(nullptr));
    EXPECT_TRUE(toggles.isEmpty());

    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // The space key acts on the current item, so the node has to be made current before the key is
    // sent.
    tree.setCurrentItem(region);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_TRUE(tree.GetChecked(region));
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_FALSE(tree.GetChecked(region));
    EXPECT_EQ(toggles, (QList<std::pair<QTreeWidgetItem*, bool>>{{region, true}, {region, false}}));

    // A click on the box.
    const QPoint box = CheckBoxCentre(tree, other);
    // The node was checked by code above, so this click unchecks it and the signal carries false.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box);
    EXPECT_FALSE(tree.GetChecked(other));
    EXPECT_EQ(toggles.last(), std::make_pair(other, false));

    // A read-only tree keeps its boxes.
    ZuGUICommon::SetViewReadOnly(tree, true);
    tree.setCurrentItem(region);
    QTest::keyClick(&tree, Qt::Key_Space);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box);
    EXPECT_FALSE(tree.GetChecked(region));
    EXPECT_FALSE(tree.GetChecked(other));
    EXPECT_EQ(toggles.size(), 3);
    ZuGUICommon::SetViewReadOnly(tree, false);
    tree.setCurrentItem(region); // the click made its node current
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_TRUE(tree.GetChecked(region));
}

class CheckTreeThemeTest : public qv::test::ThemeTest
{
};

TEST_F(CheckTreeThemeTest, ChecksExpansionTopNodeAndSelectionSurviveAThemeChange)
{
    TAdvCheckTreeView tree;
    QList<QTreeWidgetItem*> nodes;
    // Makes 30 regions of 3 units, 120 nodes in one flat list. Region r is at 4 * r and its unit u
    // at 4 * r + 1 + u, so index 40 is Region 10 and index 42 is Unit 10.1.
    for (int r = 0; r < 30; ++r) {
        auto* region = new QTreeWidgetItem(&tree, QStringList{QString("Region %1").arg(r)});
        nodes.append(region);
        for (int u = 0; u < 3; ++u)
            nodes.append(new QTreeWidgetItem(region, QStringList{QString("Unit %1.%2").arg(r).arg(u)}));
    }
    tree.resize(240, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // The indexes cover units in collapsed regions (6 is Unit 1.1), units in an expanded one (41
    // and 42) and a region itself (100 is Region 25).
    for (int i : {1, 6, 41, 42, 100})
        tree.SetChecked(nodes[i], true);
    for (int i : {0, 40, 60})
        nodes[i]->setExpanded(true);
    // Making a node current also selects it and may scroll it into view. The scroll to Region 10
    // comes after it, so that the top row is the one intended.
    tree.setCurrentItem(nodes[42]);
    tree.scrollToItem(nodes[40], QAbstractItemView::PositionAtTop);
    QTest::qWait(10);

    // Writes down all that has to survive as text, so a failure shows which node differs. An
    // expanded region reads "Region 10:e" and a checked unit "Unit 10.1:c", followed by the top
    // row and the selection.
    const auto state = [&] {
        QStringList s;
        for (QTreeWidgetItem* n : nodes)
            s.append(QString("%1:%2%3").arg(n->text(0)).arg(tree.GetChecked(n) ? "c" : "").arg(n->isExpanded() ? "e" : ""));
        s.append("top " + tree.itemAt(QPoint(1, 1))->text(0));
        for (QTreeWidgetItem* n : tree.selectedItems())
            s.append("selected " + n->text(0));
        return s;
    };
    const QStringList before = state();
    // Makes sure the scroll and the selection took effect. A tree still at its first row would
    // compare equal after each theme and prove nothing about the top node.
    ASSERT_TRUE(before.contains("top Region 10"));
    ASSERT_TRUE(before.contains("selected Unit 10.1"));

    // The themes follow one another on the same tree and are each compared with the first state,
    // so a loss in one change also shows in those after it.
    for (const char* theme : {"Very Dark", "Modern Light", "Classic"}) {
        TQuorvaneThemes::SetTheme(theme);
        QTest::qWait(10);
        EXPECT_EQ(state(), before) << theme;
        // Compares the pointer and not the text, since a rebuilt node with the same name would
        // leave callers holding a dead one.
        EXPECT_EQ(tree.topLevelItem(10), nodes[40]) << "nodes are never re-created";
    }
}

} // namespace
