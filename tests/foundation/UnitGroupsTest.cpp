/*
 * Checks named groups of units and the drop-down lists that follow them. Changes to TUnitGroups go
 * out as event numbers to attached observers: one test class records the numbers, while the other
 * attaches TComboUpdater objects that refill a plain in-memory list. The file tests load and save
 * the groups section and compare bytes, since the rest of the file must survive. Order matters in
 * two places: Save needs a file loaded or saved earlier, and attaching itself sends a first event,
 * which fills a list.
 */
#include "UnitGroups.h"

#include "LogCapture.h"
#include "ZuExceptions.h"

#include "FileTestSupport.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <vector>

using namespace qv;
using qv::test::ReadBytes;
using qv::test::WriteBytes;

namespace {

// Keeps the event numbers in order of arrival and ignores the sender, so a test can compare the
// whole sequence at once.
class TRecordingObserver final : public TObserver
{
public:
    std::vector<int> Events;
    void Update(IObservable&, int event) override { Events.push_back(event); }
};

TUnitList Units(const QStringList& items) { return std::make_shared<QStringList>(items); }

class UnitGroupsTest : public qv::test::TempFolderTest
{
protected:
    // The members below are created before this body runs, so both objects exist. Attaching sends
    // event 1, which is why the recorded sequences begin with it.
    UnitGroupsTest() { FGroups->Attach(FObserver); }

    std::shared_ptr<TUnitGroups> FGroups = std::make_shared<TUnitGroups>();
    std::shared_ptr<TRecordingObserver> FObserver = std::make_shared<TRecordingObserver>();
    qv::test::TLogCapture FLog;
};

TEST_F(UnitGroupsTest, EveryChangeNotifiesItsKindAndTheGroupsSortedPosition)
{
    // An event is a kind plus 10000 times the group's position in sorted order. C goes in behind A
    // and B at position 2, giving 20102, and its update gives 20103. Removal carries no position:
    // B stood at 1 and still sends 104, as does an unknown name. Renaming A to D leaves C, D, so D
    // at position 1 gives 10107.
    FGroups->AddGroup("B", Units({"B1"}));
    FGroups->AddGroup("A", Units({}));
    FGroups->AddGroup("C", Units({"C1"}));
    FGroups->UpdateGroup("C", {"C2", "C3"});
    FGroups->UpdateGroup("Unknown", {"X"}); // nothing, not even a notification
    FGroups->RemoveGroup("B");
    FGroups->RemoveGroup("Unknown");
    FGroups->RenameGroup("A", "D");
    EXPECT_EQ(FObserver->Events, (std::vector<int>{1, 102, 102, 20102, 20103, 104, 104, 10107}));
    EXPECT_EQ(FGroups->GetList(), QStringList({"C", "D"}));
    EXPECT_EQ(*FGroups->GetGroup("C"), QStringList({"C2", "C3"}));
}

TEST_F(UnitGroupsTest, GroupsAreTheStoredListsThemselvesAndNamesAreCaseSensitive)
{
    TUnitList list = Units({"X"});
    FGroups->AddGroup("A", list);
    FGroups->AddGroup("a", Units({"Y"}));
    // The group holds this very list, not a copy, so an append through the test's own pointer
    // shows up in it without any call on the groups.
    list->append("X2");
    EXPECT_EQ(*FGroups->GetGroup("A"), QStringList({"X", "X2"}));
    EXPECT_EQ(FGroups->GetList(), QStringList({"A", "a"}));

    // An unknown name gives an empty list and not a null pointer, so callers can use the result at
    // once. It is detached from the groups: appending to it creates nothing.
    TUnitList unknown = FGroups->GetGroup("Z");
    EXPECT_TRUE(unknown->isEmpty());
    unknown->append("stored nowhere");
    EXPECT_FALSE(FGroups->HasGroup("Z"));

    // Updating a group from its own list keeps the items.
    FGroups->UpdateGroup("A", *FGroups->GetGroup("A"));
    // The argument above refers to the stored list itself, so an update that cleared the list
    // before copying would have lost the items.
    EXPECT_EQ(*FGroups->GetGroup("A"), QStringList({"X", "X2"}));
}

TEST_F(UnitGroupsTest, RefusedChangesRaiseAndLeaveTheGroupsAsTheyWere)
{
    FGroups->AddGroup("A", Units({"X"}));
    FGroups->AddGroup("B", Units({"Y"}));
    // Taken before the refused calls and compared at the end, since a refusal must not notify
    // observers either.
    const std::vector<int> before = FObserver->Events;

    EXPECT_THROW(FGroups->AddGroup("A", Units({"Z"})), EUserFriendlyException);
    EXPECT_THROW(FGroups->RenameGroup("Missing", "C"), EUserFriendlyException);
    EXPECT_THROW(FGroups->RenameGroup("A", "B"), EUserFriendlyException);
    // Names the file could not give back as they were.
    for (const char* name : {"", "x=y", ";comment", "[section]", " lead", "trail ", "two\nlines", "cr\rname"}) {
        // Loading would change such names or lose them: it trims outer blanks, skips lines
        // starting with ";" and takes the name from before the "=". Adding and renaming must both
        // refuse them, or a group could disappear after a save.
        EXPECT_THROW(FGroups->AddGroup(name, Units({})), EUserFriendlyException) << name;
        EXPECT_THROW(FGroups->RenameGroup("A", name), EUserFriendlyException) << name;
    }
    EXPECT_EQ(FGroups->GetList(), QStringList({"A", "B"}));
    EXPECT_EQ(*FGroups->GetGroup("A"), QStringList({"X"}));
    EXPECT_EQ(FObserver->Events, before);

    // Inner blanks, ";" and "[" after the first letter are fine.
    for (const char* name : {"Big units", "a;b", "a[1]"})
        EXPECT_NO_THROW(FGroups->AddGroup(name, Units({}))) << name;
}

TEST_F(UnitGroupsTest, LoadingReadsTheGroupsSectionItemByItemWithoutNotifying)
{
    // The section name matches in any letter case, while "A" and "a" stay separate groups. The
    // same key under [Other] must not leak in.
    WriteBytes(Path("UnitGroups.dat"), "; a remark\r\n[Other]\r\nA=not a group\r\n\r\n[groups]\r\n"
                                       "A=X, Y\r\n  Padded  =P\r\nEmpty=\r\nB=,Z,\r\n; skipped=1\r\n"
                                       "a=lower\r\nA=second A\r\n=no name\r\n");
    FGroups->LoadFromFile(Path("UnitGroups.dat"));
    EXPECT_EQ(FObserver->Events, std::vector<int>{1});
    EXPECT_EQ(FGroups->GetList(), QStringList({"A", "B", "Empty", "Padded", "a"}));
    // Items are split at commas and not trimmed, so the blank before Y stays. Empty items count as
    // well: ",Z," gives three, but an empty value gives none.
    EXPECT_EQ(*FGroups->GetGroup("A"), QStringList({"X", " Y"}));
    EXPECT_EQ(*FGroups->GetGroup("B"), QStringList({"", "Z", ""}));
    EXPECT_TRUE(FGroups->GetGroup("Empty")->isEmpty());
    EXPECT_EQ(*FGroups->GetGroup("a"), QStringList({"lower"}));
    // The second "A" and the nameless line are logged and skipped.
    EXPECT_EQ(FLog.Count(TLogLevel::Warn, "second A"), 1);
    EXPECT_EQ(FLog.Count(TLogLevel::Warn, "Unit group line ignored"), 1);

    // Changes after loading notify again.
    FGroups->AddGroup("C", Units({}));
    EXPECT_EQ(FObserver->Events.back(), 102 + 2 * 10000); // A, B, C, Empty, Padded, a

    // A missing file changes nothing, not even the file Save writes to.
    FGroups->LoadFromFile(Path("missing.dat"));
    FGroups->AddGroup("D", Units({"D1"}));
    // Save takes no path and writes to the file used last, so this also shows that the failed load
    // did not replace that path.
    FGroups->Save();
    EXPECT_TRUE(ReadBytes(Path("UnitGroups.dat")).contains("D=D1\r\n"));
}

TEST_F(UnitGroupsTest, SavingWritesTheSortedGroupsAndKeepsTheRestOfTheFile)
{
    // The file starts as UTF-16 with a byte order mark, and saving has to keep that encoding,
    // because the other sections are still in it.
    const QByteArray bom = "\xFF\xFE";
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    WriteBytes(Path("UnitGroups.dat"),
               bom + QByteArray(utf16(u"; remark\r\n[Groups]\r\nOld=1\r\n\r\n[Other]\r\nk=v\r\n")));

    FGroups->AddGroup("b", Units({"B1", "B2"}));
    FGroups->AddGroup("A", Units({"A1"}));
    FGroups->AddGroup("Empty", Units({}));
    FGroups->SaveToFile(Path("UnitGroups.dat"));

    const QByteArray bytes = ReadBytes(Path("UnitGroups.dat"));
    ASSERT_TRUE(bytes.startsWith(bom));
    QStringDecoder decode(QStringDecoder::Utf16LE);
    // The old groups section is taken out whole and the new one goes to the end, with the remark
    // and [Other] untouched. Names sort by character code, capitals first, hence b after Empty.
    EXPECT_EQ(QString(decode(bytes.mid(2))),
              "; remark\r\n[Other]\r\nk=v\r\n[Groups]\r\nA=A1\r\nEmpty=\r\nb=B1,B2\r\n\r\n");

    auto loaded = std::make_shared<TUnitGroups>();
    loaded->LoadFromFile(Path("UnitGroups.dat"));
    EXPECT_EQ(loaded->GetList(), QStringList({"A", "Empty", "b"}));
    EXPECT_EQ(*loaded->GetGroup("b"), QStringList({"B1", "B2"}));
    EXPECT_TRUE(loaded->GetGroup("Empty")->isEmpty());

    // Saving again changes nothing.
    loaded->Save();
    // Identical bytes show that the section is replaced and not added a second time, and that the
    // blank line at the end does not grow with each save.
    EXPECT_EQ(ReadBytes(Path("UnitGroups.dat")), bytes);
}

TEST_F(UnitGroupsTest, SaveWithoutAFileReadOrWrittenDoesNothing)
{
    FGroups->AddGroup("A", Units({}));
    FGroups->Save();
    EXPECT_TRUE(qv::test::Entries(Folder()).isEmpty());
}

// ------------------------------------------------------------------------ drop-down lists

class TPlainDropDown final : public IDropDownList
{
public:
    // Items and Index are the whole state, and tests set them directly to imitate a list already
    // on screen. An index of -1 means nothing is selected.
    QStringList Items;
    int Index = -1;
    int Count() const override { return static_cast<int>(Items.size()); }
    QString Item(int index) const override { return Items.at(index); }
    void Clear() override
    {
        // Clearing also drops the selection, so an updater that refills the list has to select the
        // shown group again.
        Items.clear();
        Index = -1;
    }
    void Add(const QString& item) override { Items.append(item); }
    int ItemIndex() const override { return Index; }
    void SetItemIndex(int index) override { Index = index; }
};

class ComboUpdaterTest : public ::testing::Test
{
protected:
    // The groups are added out of order and before any updater exists, so a list can learn of them
    // only through the event sent on attaching.
    ComboUpdaterTest()
    {
        FGroups->AddGroup("Beta", Units({"B1"}));
        FGroups->AddGroup("Alpha", Units({"A1"}));
        FGroups->AddGroup("Gamma", Units({"G1"}));
    }
    // A drop-down list that showed text before its updater was attached.
    std::shared_ptr<TComboUpdater> Attach(TPlainDropDown& combo, const QString& shown)
    {
        // The old text must be in place before the updater is attached, because attaching refills
        // the list and tries to find that text again. The callback counts how often the owner is
        // told of a change.
        combo.Items = {shown};
        combo.Index = 0;
        auto updater = std::make_shared<TComboUpdater>(combo, [this] { ++FChanges; });
        FGroups->Attach(updater);
        return updater;
    }

    std::shared_ptr<TUnitGroups> FGroups = std::make_shared<TUnitGroups>();
    int FChanges = 0;
};

TEST_F(ComboUpdaterTest, AttachingFillsTheListAndKeepsTheShownGroupWithoutAChange)
{
    TPlainDropDown combo;
    auto updater = Attach(combo, "beta");
    // The entry for no group stands first, so a group's index in the list is its sorted position
    // plus one.
    EXPECT_EQ(combo.Items, QStringList({"<none>", "Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(combo.Text(), "Beta"); // letter case ignored
    TPlainDropDown other;
    auto otherUpdater = Attach(other, "No such group");
    EXPECT_EQ(other.Text(), "<none>");
    EXPECT_EQ(FChanges, 0);
}

TEST_F(ComboUpdaterTest, ARenameSelectsTheRenamedGroupInEveryListWithoutAChange)
{
    TPlainDropDown showsAlpha, showsGamma;
    auto a = Attach(showsAlpha, "Alpha");
    auto g = Attach(showsGamma, "Gamma");
    FGroups->RenameGroup("Alpha", "Delta"); // Beta, Delta, Gamma
    // Delta sorts at position 1, so it stands at index 2 behind the entry for no group. The list
    // that showed Gamma moves to Delta too, and neither move counts as a change for the owner.
    for (const TPlainDropDown* combo : {&showsAlpha, &showsGamma}) {
        EXPECT_EQ(combo->Items, QStringList({"<none>", "Beta", "Delta", "Gamma"}));
        EXPECT_EQ(combo->Text(), "Delta");
    }
    EXPECT_EQ(FChanges, 0);
}

TEST_F(ComboUpdaterTest, RemovingTheShownGroupFallsBackToNoneAndTellsTheOwner)
{
    TPlainDropDown combo;
    auto updater = Attach(combo, "Beta");
    FGroups->RemoveGroup("Gamma");
    EXPECT_EQ(combo.Text(), "Beta");
    EXPECT_EQ(FChanges, 0);
    // This removal sends the same number as the one of Gamma, without a position. What differs is
    // that the shown text is now gone from the refilled list, so the owner hears of it once.
    FGroups->RemoveGroup("Beta");
    EXPECT_EQ(combo.Text(), "<none>");
    EXPECT_EQ(FChanges, 1);
}

TEST_F(ComboUpdaterTest, OnlyAnUpdateOfTheShownGroupTellsTheOwner)
{
    TPlainDropDown combo;
    auto updater = Attach(combo, "Beta");
    // Gamma is at position 2 and Alpha at 0, while the shown Beta is at 1; the position in the
    // event tells the updates apart.
    FGroups->UpdateGroup("Gamma", {"G2"});
    FGroups->UpdateGroup("Alpha", {"A2"});
    EXPECT_EQ(FChanges, 0);
    FGroups->UpdateGroup("Beta", {"B2"});
    EXPECT_EQ(FChanges, 1);
    EXPECT_EQ(combo.Text(), "Beta");

    // Adding a group that sorts before the shown one moves it but changes nothing.
    FGroups->AddGroup("Aardvark", Units({}));
    EXPECT_EQ(combo.Text(), "Beta");
    EXPECT_EQ(FChanges, 1);
    // Beta now stands at position 2, where Gamma was before. The updater has to compare with the
    // current position, or this update would go unnoticed.
    FGroups->UpdateGroup("Beta", {"B3"});
    EXPECT_EQ(FChanges, 2);
}

TEST_F(ComboUpdaterTest, AnUpdaterWithoutOwnerAndASenderOfOtherTextsAreHandled)
{
    TPlainDropDown combo;
    // With no callback to call, a change must still refill the list and must not try to tell an
    // owner.
    auto updater = std::make_shared<TComboUpdater>(combo, nullptr);
    FGroups->Attach(updater);
    FGroups->RemoveGroup("Alpha");
    EXPECT_EQ(combo.Items, QStringList({"<none>", "Beta", "Gamma"}));

    // An observable that holds no texts leaves the list alone.
    TObservable plain;
    TPlainDropDown untouched;
    untouched.Items = {"kept"};
    auto other = std::make_shared<TComboUpdater>(untouched, [this] { ++FChanges; });
    plain.Attach(other);
    // 104 is the number a removal sends, so the updater would refill the list if the sender held
    // groups.
    plain.Notify(104);
    EXPECT_EQ(untouched.Items, QStringList({"kept"}));
    EXPECT_EQ(FChanges, 0);
}

} // namespace
