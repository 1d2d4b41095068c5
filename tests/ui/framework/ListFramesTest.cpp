// The list frames driven offscreen as a user drives them: header clicks, the floating
// search button, the search bar's dates and keys, the popup menu; and the column
// sorter of plain report lists.
#include "ListViewSorting.h"
#include "SearchInDateRangeFrame.h"
#include "SearchableListFrame.h"
#include "WindowTestKit.h"
#include "ZuVcl.Clipboard.h"

#include "DateTimeCore.h"
#include "Octopus.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

using namespace qv;
using qv::test::Click;
using qv::test::Find;

namespace {

// The payload each list item carries in its Data. CompareItems casts it back to TFruit, so a test
// that adds an item to a TFruitList by hand must pass a TFruit too; std::any_cast throws on
// another type.
struct TFruit
{
    QString Name;
    int Count;
};

// A list of fruit that sorts by name or count in the frame's direction and shows the
// fruit whose name holds the search word. It starts sorted by count, descending.
class TFruitList : public TFraSearchableList
{
public:
    // The frame is built without a parent, which leaves its set-up for later: it takes place when
    // the frame first gets one. What is set here is therefore in place before set-up reads it.
    explicit TFruitList(QList<TFruit> fruit, IRefreshNotifierPtr hub = nullptr)
        : TFraSearchableList(nullptr, std::move(hub)), FFruit(std::move(fruit))
    {
        SetColumns({{"Name", 120}, {"Count", 60, Qt::AlignRight | Qt::AlignVCenter}});
        // Column and direction together become the frame's sort default. A header click that
        // returns to column 1 starts descending again because of these two lines.
        SetSortColumn(1);
        SetSortDescending(true);
        SetDefaultFrom(EncodeDate(2024, 7, 3));
        SetDefaultTo(EncodeDate(2024, 7, 5));
    }

    // Compares the payloads, not the cell texts, so counts sort as numbers. For 9 against 10 the
    // count branch gives 0 - 1 = -1; descending turns that into 1, which puts 10 first. Equal
    // values give 0 in both directions.
    int CompareItems(const TListItem& a, const TListItem& b) const override
    {
        const auto& x = std::any_cast<const TFruit&>(a.Data);
        const auto& y = std::any_cast<const TFruit&>(b.Data);
        const int c = SortColumn() == 0 ? QString::compare(x.Name, y.Name) : (x.Count > y.Count) - (x.Count < y.Count);
        return SortDescending() ? -c : c;
    }

    // Refills the items from FFruit, keeping those that match the search word. The clearing and
    // adding stand between BeginUpdate and EndUpdate, and the base's RefreshList runs last, once
    // the new items are in.
    void RefreshList() override
    {
        ++Refreshes;
        Items().BeginUpdate();
        Items().Clear();
        // The bar hands out its word with A to Z lowered, so the name is lowered before the
        // comparison. An empty word is contained in every name and lets the whole list through.
        for (const TFruit& f : std::as_const(FFruit))
            if (f.Name.toLower().contains(SearchWord()))
                Items().Add({{f.Name, QString::number(f.Count)}, f});
        Items().EndUpdate();
        TFraSearchableList::RefreshList();
    }

    // Reads captions in the order of display. Items() counts differently: its index follows the
    // order in which items were added.
    QStringList Shown() const
    {
        QStringList names;
        for (int r = 0; r < ItemCount(); ++r)
            names << ShownItem(r).Caption();
        return names;
    }
    // The captions as they stand in the header, so the sorted column's text includes two blanks
    // and the direction mark.
    QStringList Captions() const
    {
        QStringList captions;
        for (const TListColumn& c : Items().Columns())
            captions << c.Caption;
        return captions;
    }
    bool Ready() const { return IsReady(); }
    // Registers a callback that does nothing and hands the registration to the frame to hold. That
    // ties the subscription to the frame's lifetime, which is what the test deleting the frame
    // checks.
    void Subscribe(const IRefreshNotifierPtr& hub)
    {
        SetNotifierRef(hub->RegisterNotify({TNotificationType::ntPeriodic}, [](TNotificationType, const IBroadcastDataPtr&) {},
                                           QStringLiteral("fruit"), 100, false));
    }

    // Counts each call of RefreshList, including the one in SetUp, so tests compare it with a
    // value taken beforehand.
    int Refreshes = 0;

private:
    QList<TFruit> FFruit;
};

// The counts tell a numeric sort from a text sort: descending by number gives 30, 10, 9, 2, while
// descending by text would give 9, 30, 2, 10.
const QList<TFruit> Fruit{{"pear", 9}, {"apple", 10}, {"fig", 2}, {"kiwi", 30}};

// A sortable list with its search bar open and a word typed.
std::unique_ptr<QWidget> SearchableList()
{
    auto host = std::make_unique<QWidget>();
    host->setWindowTitle("Fruit");
    host->resize(520, 180);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new TFruitList(Fruit);
    // Adding the frame to the layout makes the host its parent. That sets the frame up and passes
    // its ownership to the host.
    layout->addWidget(frame);
    frame->RefreshList();
    frame->ListColumnClick(0);
    frame->ToggleSearchBar(true);
    frame->FraSearch->EdtSearch->setText("ap");
    return host;
}
QV_GALLERY_WINDOW("SearchableList", SearchableList);

// Shows a TFruitList in a real window and offers helpers that send it mouse and key events. FHost
// owns the frame through the layout, so FFrame is a plain pointer that needs no delete.
class ListFramesTest : public qv::test::ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        FHost.resize(500, 220);
        auto* layout = new QVBoxLayout(&FHost);
        layout->setContentsMargins(0, 0, 0, 0);
        FFrame = new TFruitList(Fruit);
        layout->addWidget(FFrame);
        FHost.show();
        // The tests measure positions and check visibility, so the window must be on screen before
        // they go on. A failed ASSERT here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FHost));
        FFrame->RefreshList();
    }

    // Clicks the middle of a column's header section. The event goes to the header's viewport, the
    // widget that receives the mouse in a scroll area. A first column 120 wide at position 0 is
    // clicked at x = 60.
    void ClickHeader(int column)
    {
        QHeaderView* header = FFrame->List->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Sends the enter event straight to the frame, so the result doesn't depend on where the real
    // pointer is. Leave does the same for the opposite event.
    void Enter()
    {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), FFrame->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(FFrame, &event);
    }
    void Leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(FFrame, &event);
    }
    void Key(int key)
    {
        QTest::keyClick(FFrame->FraSearch->EdtSearch, static_cast<Qt::Key>(key));
    }

    QWidget FHost;
    TFruitList* FFrame = nullptr;
};

TEST_F(ListFramesTest, HeaderClicksSortAndMarkTheColumn)
{
    EXPECT_EQ(FFrame->Shown(), QStringList({"kiwi", "apple", "pear", "fig"}));
    EXPECT_EQ(FFrame->Captions(), QStringList({"Name", "Count  \u02C5"}));
    // Each click after the one before: the column, then what the frame shows.
    const struct
    {
        int Column;
        bool Descending;
        QStringList Shown;
        QStringList Captions;
    } clicks[] = {
        {0, false, {"apple", "fig", "kiwi", "pear"}, {"Name  \u02C4", "Count"}},  // another column: ascending
        {0, true, {"pear", "kiwi", "fig", "apple"}, {"Name  \u02C5", "Count"}},   // the same column flips
        {1, true, {"kiwi", "apple", "pear", "fig"}, {"Name", "Count  \u02C5"}},   // the default column: descending again
        {1, false, {"fig", "pear", "apple", "kiwi"}, {"Name", "Count  \u02C4"}},
        {0, false, {"apple", "fig", "kiwi", "pear"}, {"Name  \u02C4", "Count"}},
    };
    for (const auto& c : clicks) {
        // The clicks build on each other, so the trace names the step that failed by the order it
        // expected.
        SCOPED_TRACE(c.Shown.join(",").toStdString());
        ClickHeader(c.Column);
        EXPECT_EQ(FFrame->SortColumn(), c.Column);
        EXPECT_EQ(FFrame->SortDescending(), c.Descending);
        EXPECT_EQ(FFrame->Shown(), c.Shown);
        EXPECT_EQ(FFrame->Captions(), c.Captions);
    }
}

TEST_F(ListFramesTest, AFrameThatStartedAscendingStartsEveryColumnAscending)
{
    auto frame = std::make_unique<TFruitList>(Fruit);
    // The direction has to change before setParent, since the first parent fixes the defaults.
    // Clicking column 0 and then 1 now ends ascending, where the fixture's own frame would end
    // descending.
    frame->SetSortDescending(false);
    // Both the unique_ptr and FHost could delete this frame. The unique_ptr goes first, at the end
    // of the test, and a destroyed QWidget takes itself off its parent's list.
    frame->setParent(&FHost);
    frame->RefreshList();
    frame->ListColumnClick(0);
    frame->ListColumnClick(1);
    EXPECT_FALSE(frame->SortDescending());
    EXPECT_EQ(frame->Shown(), QStringList({"fig", "pear", "apple", "kiwi"}));
}

TEST_F(ListFramesTest, RowsAddedLaterTakeTheirPlaceAndTheFirstRowIsSelected)
{
    ASSERT_NE(FFrame->SelectedItem(), nullptr);
    EXPECT_EQ(FFrame->SelectedItem()->Caption(), "kiwi");
    // No refresh is called: the item is sorted in as it is added. Its 12 belongs between kiwi's 30
    // and apple's 10.
    FFrame->Items().Add({{"plum", "12"}, TFruit{"plum", 12}});
    EXPECT_EQ(FFrame->Shown(), QStringList({"kiwi", "plum", "apple", "pear", "fig"}));
    // The selection follows its row, not its place.
    EXPECT_EQ(FFrame->SelectedItem()->Caption(), "kiwi");
    // Index 0 is the first item added, pear, and not the first row shown, kiwi.
    FFrame->Items().Remove(0);
    EXPECT_EQ(FFrame->Shown(), QStringList({"kiwi", "plum", "apple", "fig"}));
}

TEST_F(ListFramesTest, TheLastColumnTakesTheFreeWidthAndOnUpdateIsTold)
{
    int updates = 0;
    FFrame->OnUpdate = [&] { ++updates; };
    FFrame->RefreshList();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(FFrame->AutoSizeColumn(), 1);
    QHeaderView* header = FFrame->List->header();
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1), FFrame->List->viewport()->width());
    FHost.resize(640, 220);
    // Lets the pending resize and layout events run, so the widths below are the new ones.
    QTest::qWait(0);
    // The first column keeps the 120 it was given, so the 140 pixels the window gained go to the
    // last column.
    EXPECT_EQ(header->sectionSize(0), 120);
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1), FFrame->List->viewport()->width());
}

TEST_F(ListFramesTest, TheCopiesAreOfTheRowsAsShown)
{
    std::optional<QString> copied;
    // Copies go to this writer, which only records the text. The optional starts empty, so a copy
    // that never arrives can't pass for one that did.
    ZuVcl::Clipboard::SetClipboardWriter([&](std::unique_ptr<QMimeData> data) { copied = data->text(); });
    // Model row 1 is the second row shown, apple, as the list is sorted descending by count.
    FFrame->List->setCurrentIndex(FFrame->List->model()->index(1, 0));
    FFrame->MnuCopyRow->trigger();
    EXPECT_EQ(copied, QString("apple\t10"));
    FFrame->MnuCopyList->trigger();
    // Cells are joined by tabs and rows by line feeds, with none after the last row.
    EXPECT_EQ(copied, QString("kiwi\t30\napple\t10\npear\t9\nfig\t2"));
    // The writer refers to the local variable copied, so it has to be withdrawn before the test
    // returns.
    ZuVcl::Clipboard::SetClipboardWriter({});
}

TEST_F(ListFramesTest, TheSearchButtonShowsWithTheMouseAndNeverOverTheOpenBar)
{
    QWidget* button = FFrame->PnlSearch;
    // Starts from a known state, wherever the pointer was when the window opened.
    Leave();
    EXPECT_FALSE(button->isVisible());
    Enter();
    EXPECT_TRUE(button->isVisible());
    // At the list's top right corner.
    const QRect list = FFrame->List->geometry();
    EXPECT_EQ(button->y(), list.top() + 2);
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. For a list at x = 0
    // and 500 wide, right() is 499, the edge 500, and the button ends at 476.
    EXPECT_EQ(button->x() + button->width(), list.right() + 1 - 24);
    Leave();
    EXPECT_FALSE(button->isVisible());

    FFrame->SetAlwaysShowSearchButton(true);
    EXPECT_TRUE(button->isVisible());
    ASSERT_TRUE(Click(FFrame->BtnSearch));
    EXPECT_TRUE(FFrame->FraSearch->isVisible());
    // Neither the mouse, the always-show option nor a refresh shows it over the bar.
    for (const auto& step : {std::function<void()>([&] { Enter(); }), std::function<void()>([&] { Leave(); }),
                             std::function<void()>([&] { FFrame->RefreshList(); })}) {
        step();
        EXPECT_FALSE(button->isVisible());
    }
    ASSERT_TRUE(Click(FFrame->FraSearch->BtnClose));
    EXPECT_FALSE(FFrame->FraSearch->isVisible());
    // The always-show option is still on, so closing the bar brings the button back without the
    // mouse.
    EXPECT_TRUE(button->isVisible());
    Leave();
    FFrame->SetAlwaysShowSearchButton(false);
    EXPECT_FALSE(button->isVisible());
}

TEST_F(ListFramesTest, ThePopupMenuOpensAndClosesTheBarAndShowsItsState)
{
    // The signal is emitted by hand: the menu brings its check mark up to date on it, and no popup
    // has to open.
    emit FFrame->Popup->aboutToShow();
    EXPECT_FALSE(FFrame->MnuFilter->isChecked());
    FFrame->MnuFilter->trigger();
    EXPECT_TRUE(FFrame->FraSearch->isVisible());
    // Sets the check mark wrong on purpose while the bar is open. The next aboutToShow must take
    // it from the bar's real state again.
    FFrame->MnuFilter->setChecked(false);
    emit FFrame->Popup->aboutToShow();
    EXPECT_TRUE(FFrame->MnuFilter->isChecked());
    FFrame->MnuFilter->trigger();
    EXPECT_FALSE(FFrame->FraSearch->isVisible());
    // The empty text is the separator between the copy actions and the filter.
    const QStringList items{"Copy Row", "Copy All", "", "Filter/Search"};
    QStringList texts;
    for (const QAction* a : FFrame->Popup->actions())
        texts << a->text();
    EXPECT_EQ(texts, items);
}

TEST_F(ListFramesTest, AStartAfterTheEndMovesTheEndAndBecomesItsEarliestDate)
{
    TFraSearchInDateRange& bar = *FFrame->FraSearch;
    FFrame->ToggleSearchBar(true);
    EXPECT_EQ(FFrame->DateFrom(), EncodeDate(2024, 7, 3));
    EXPECT_EQ(FFrame->DateTo(), EncodeDate(2024, 7, 5));
    EXPECT_FALSE(FFrame->RangeChanged());
    const int before = FFrame->Refreshes;
    // The new start, 8 July, lies after the end, 5 July, and pulls the end along. Both dates
    // change, yet the count below shows a single refresh.
    bar.DtpFrom->setDate(QDate(2024, 7, 8));
    EXPECT_EQ(FFrame->DateTo(), EncodeDate(2024, 7, 8));
    EXPECT_EQ(bar.DtpTo->minimumDate(), QDate(2024, 7, 8));
    // 6 July is before the earliest date allowed, so the editor holds the end at 8 July. Nothing
    // changes and no refresh follows.
    bar.DtpTo->setDate(QDate(2024, 7, 6));
    EXPECT_EQ(bar.DtpTo->date(), QDate(2024, 7, 8));
    EXPECT_EQ(FFrame->Refreshes, before + 1);
    bar.DtpTo->setDate(QDate(2024, 7, 9));
    EXPECT_EQ(FFrame->Refreshes, before + 2);
    EXPECT_TRUE(FFrame->RangeChanged());

    // Closing goes back to the default range, which the earlier start no longer limits.
    bar.Close();
    EXPECT_EQ(FFrame->DateFrom(), EncodeDate(2024, 7, 3));
    // The end can return to 5 July only if its minimum of 8 July is lifted first; otherwise the
    // editor would hold it at 8 July.
    EXPECT_EQ(FFrame->DateTo(), EncodeDate(2024, 7, 5));
    EXPECT_FALSE(FFrame->RangeChanged());
    EXPECT_EQ(FFrame->Refreshes, before + 3);
}

TEST_F(ListFramesTest, TheRangeKeepsTheTimeOfDay)
{
    FFrame->FraSearch->Reset(EncodeDateTime(2024, 7, 3, 4, 5, 0, 0), EncodeDateTime(2024, 7, 4, 23, 55, 0, 0));
    EXPECT_DOUBLE_EQ(FFrame->DateFrom(), EncodeDateTime(2024, 7, 3, 4, 5, 0, 0));
    EXPECT_DOUBLE_EQ(FFrame->DateTo(), EncodeDateTime(2024, 7, 4, 23, 55, 0, 0));
}

TEST_F(ListFramesTest, ReturnSearchesEscapeKeepsTheBarAndTypingAloneDoesNot)
{
    // A widget has keyboard focus only in the active window, so the hasFocus checks depend on
    // this.
    FHost.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FHost));
    FFrame->ToggleSearchBar(true);
    QLineEdit* edit = FFrame->FraSearch->EdtSearch;
    EXPECT_TRUE(edit->hasFocus());
    const int before = FFrame->Refreshes;
    QTest::keyClicks(edit, "PE");
    EXPECT_EQ(FFrame->Refreshes, before);
    // The word follows the text box at once, although the list isn't searched until Return.
    EXPECT_EQ(FFrame->SearchWord(), "pe");
    Key(Qt::Key_Escape);
    EXPECT_TRUE(FFrame->FraSearch->isVisible());
    EXPECT_EQ(edit->text(), "PE");
    EXPECT_EQ(FFrame->Refreshes, before);
    Key(Qt::Key_Return);
    EXPECT_EQ(FFrame->Refreshes, before + 1);
    // The searched text is left selected, so that typing again replaces it.
    EXPECT_EQ(edit->selectedText(), "PE");
    EXPECT_EQ(FFrame->Shown(), QStringList({"pear"}));
    // Closing empties the word and lists everything again.
    ASSERT_TRUE(Click(FFrame->FraSearch->BtnClose));
    EXPECT_EQ(FFrame->SearchWord(), "");
    EXPECT_EQ(FFrame->ItemCount(), 4);
    EXPECT_TRUE(FFrame->List->hasFocus());
}

TEST(ListFrameSearchWordTest, OnlyTheLettersAToZAreLowered)
{
    TFraSearchInDateRange bar;
    // É is outside A to Z and stays as it is, while the T between the two is lowered.
    bar.EdtSearch->setText(QString::fromUtf8("QLD ÉTÉ Ab1"));
    EXPECT_EQ(bar.SearchWord(), QString::fromUtf8("qld ÉtÉ ab1"));
}

TEST(BaseFrameTest, SetUpOnceWhenFirstParentedAndItsSubscriptionEndsWithIt)
{
    auto hub = std::make_shared<TOctopus>();
    QWidget host;
    QWidget other;
    auto* frame = new TFruitList(Fruit, hub);
    EXPECT_FALSE(frame->Ready());
    // Without a parent the frame isn't set up, so the sorted column has no mark yet.
    EXPECT_EQ(frame->Captions(), QStringList({"Name", "Count"}));
    frame->setParent(&host);
    EXPECT_TRUE(frame->Ready());
    EXPECT_EQ(frame->Captions(), QStringList({"Name", "Count  \u02C5"}));
    // A second parent sets nothing up again: the sort defaults stay those of the first.
    frame->ListColumnClick(0);
    frame->setParent(&other);
    // The click on column 0 left the sort ascending. Had the second parent set the frame up again,
    // ascending would be the new default and this click would not end descending.
    frame->ListColumnClick(1);
    EXPECT_TRUE(frame->SortDescending());

    frame->Subscribe(hub);
    EXPECT_NE(hub->CallbackIDs(TNotificationType::ntPeriodic), "<none>");
    // The test still holds the hub, so it can be asked afterwards whether the frame's callback is
    // gone.
    delete frame;
    EXPECT_EQ(hub->CallbackIDs(TNotificationType::ntPeriodic), "<none>");
}

TEST(BaseFrameTest, AFrameMadeInsideItsWindowIsSetUpBeforeItShows)
{
    QWidget host;
    auto* frame = new TFraSortableList(&host);
    frame->SetColumns({{"Unit", 80}});
    // A parent passed to the constructor doesn't set the frame up. That waits until the window
    // shows, so columns given after construction are still included.
    EXPECT_FALSE(frame->IsReady());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_TRUE(frame->IsReady());
    EXPECT_EQ(frame->Items().Columns().at(0).Caption, "Unit  \u02C4");
    // The base order: captions ignoring the case of A to Z.
    for (const char* unit : {"bw01", "ER01", "Ap02"})
        frame->Items().Add({{unit}, {}});
    EXPECT_EQ(frame->ShownItem(0).Caption(), "Ap02");
    // By character code ER01 would come before bw01, since capitals precede small letters. ER01 in
    // last place shows that case is ignored.
    EXPECT_EQ(frame->ShownItem(2).Caption(), "ER01");
}

// --- The column sorter ---

class ListViewSorterTest : public ::testing::Test
{
protected:
    // Rows of a caption and two sub-items: a number and a date-time.
    void Fill(const QList<QStringList>& rows)
    {
        // Fill runs several times in one test, so the old rows go first. The model owns the items
        // appended to it.
        FModel.clear();
        for (const QStringList& row : rows) {
            QList<QStandardItem*> items;
            for (const QString& cell : row)
                items << new QStandardItem(cell);
            FModel.appendRow(items);
        }
        FView.setModel(&FModel);
    }
    // Reads through the view's model, so the cells come in the order the view has after sorting.
    QStringList Column(int column) const
    {
        QStringList cells;
        for (int r = 0; r < FView.model()->rowCount(); ++r)
            cells << FView.model()->index(r, column).data().toString();
        return cells;
    }

    QStandardItemModel FModel;
    QTreeView FView;
};

TEST_F(ListViewSorterTest, NumbersSortAsNumbersAndWhatIsNoNumberGoesLast)
{
    Fill({{"a", "12.5"}, {"b", "9"}, {"c", "n/a"}, {"d", "10"}, {"e", ""}, {"f", "-3"}});
    TListViewSorter sorter(FView);
    // A new column keeps the sorter's first direction (descending), the same one flips.
    sorter.Sort(1);
    EXPECT_FALSE(sorter.Ascending());
    // Cells that are no number stay at the end in both directions, in the order they were filled
    // in: c before e.
    EXPECT_EQ(Column(0), QStringList({"a", "d", "b", "f", "c", "e"}));
    sorter.Sort(1);
    EXPECT_TRUE(sorter.Ascending());
    EXPECT_EQ(Column(0), QStringList({"f", "b", "d", "a", "c", "e"}));
    EXPECT_TRUE(ListViewSorting::SortIsAscending());
}

TEST_F(ListViewSorterTest, TheFirstRowChoosesTheComparison)
{
    // Dates as a user whose dates are day first writes them.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    // A shared_ptr calls its deleter even for a null pointer, so the default locale is put back
    // however the test ends. The later tests in this process depend on that.
    const std::shared_ptr<void> restore(nullptr, [&](void*) { QLocale::setDefault(previous); });
    // The dates are written with the user's settings after the locale has changed. By leading day,
    // 1 December would come before 4 July; by date the order is January 2023, July, December.
    const QString d1 = DateTimeToStr(EncodeDateTime(2024, 7, 4, 9, 30, 0, 0), TFormatSettings::User());
    const QString d2 = DateTimeToStr(EncodeDateTime(2024, 12, 1, 0, 0, 0, 0), TFormatSettings::User());
    const QString d3 = DateTimeToStr(EncodeDateTime(2023, 1, 15, 18, 0, 0, 0), TFormatSettings::User());
    const struct
    {
        const char* Name;
        QList<QStringList> Rows;
        QStringList Ascending;
    } cases[] = {
        {"numbers", {{"10"}, {"9"}, {"100"}}, {"9", "10", "100"}},
        {"dates", {{d1}, {d2}, {d3}}, {d3, d1, d2}},
        {"texts ignoring case", {{"beta"}, {"Alpha"}, {"gamma"}, {"ALPHA2"}}, {"Alpha", "ALPHA2", "beta", "gamma"}},
        {"a text first sorts every row as text", {{"x"}, {"9"}, {"10"}}, {"10", "9", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fill(c.Rows);
        TListViewSorter sorter(FView);
        // A fresh sorter behaves as if column 0 had been sorted descending, so the first Sort(0)
        // flips to ascending. A first Sort(1) is a new column and stays descending.
        sorter.Sort(0);
        EXPECT_EQ(Column(0), c.Ascending);
    }
}

TEST_F(ListViewSorterTest, DirectionsColumnsAndOwnComparisons)
{
    Fill({{"b", "2"}, {"a", "3"}, {"c", "1"}});
    TListViewSorter sorter(FView);
    sorter.Sort(0);
    EXPECT_EQ(Column(0), QStringList({"a", "b", "c"}));
    sorter.Sort(1);
    EXPECT_EQ(Column(1), QStringList({"1", "2", "3"}));
    sorter.Sort(1);
    EXPECT_EQ(Column(1), QStringList({"3", "2", "1"}));
    sorter.SortAscending(1);
    EXPECT_EQ(Column(1), QStringList({"1", "2", "3"}));
    // SortAscending orders the rows without touching the direction that Sort remembers, which is
    // still descending from the call before. The column is remembered, as LastColumn shows below.
    EXPECT_FALSE(sorter.Ascending());
    sorter.SortDescending(0);
    EXPECT_EQ(Column(0), QStringList({"c", "b", "a"}));
    EXPECT_EQ(sorter.LastColumn(), 0);

    // A window's own comparison reads the direction of the sort in progress.
    std::vector<bool> directions;
    // The comparison reads the cells of the sorted column as text and turns its own result round
    // for a descending sort.
    const TListViewSorter::TSortProc byLength = [&](const QModelIndex& x, const QModelIndex& y, int column) {
        directions.push_back(ListViewSorting::SortIsAscending());
        const int c = x.siblingAtColumn(column).data().toString().compare(y.siblingAtColumn(column).data().toString());
        return ListViewSorting::SortIsAscending() ? c : -c;
    };
    sorter.SortAscending(1, byLength);
    EXPECT_EQ(Column(1), QStringList({"1", "2", "3"}));
    // std::all_of is true for an empty range, so this first makes sure the comparison was called
    // at all.
    ASSERT_FALSE(directions.empty());
    EXPECT_TRUE(std::all_of(directions.begin(), directions.end(), [](bool a) { return a; }));

    // One row or none: nothing to sort, and the direction stays.
    Fill({{"only"}});
    TListViewSorter single(FView);
    single.Sort(0);
    // With more rows this first Sort(0) would have flipped the direction to ascending.
    EXPECT_FALSE(single.Ascending());
}

} // namespace
