/*
 * These tests check the list of dashboards against the files in the settings folder: loading,
 * naming, renaming, deleting, saving and the questions asked on closing. Most of them write files,
 * load the list and then compare names or folder contents with exact expected lists. Renames run
 * through a replaceable move function, which lets a test record each step and make a chosen one
 * fail. The closing part uses real windows and captured message boxes, since the answer decides
 * whether the dashboard is saved and whether it closes.
 */
#include "DashboardTestSupport.h"

#include <QDir>

using namespace qv;
using namespace qv::test;

namespace {

class DashboardListTest : public DashboardTest
{
protected:
    // Keeps the list's own order, so a comparison also checks the sorting and the place of the
    // floating dashboard at the front.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < FSettings->GetDashboards().Count(); ++i)
            names.append(FSettings->GetDashboards()[i].Name());
        return names;
    }
    // QDir::Name sorts by letter case, capitals first, so Trading.qvd comes before
    // trading.ForwardPrices.dat. Expected lists have to follow that order.
    QStringList Files() const { return QDir(FFolder.path()).entryList(QDir::Files, QDir::Name); }
};

// Every move of a rename, and a move that fails at a chosen step.
class TMoveRecorder
{
public:
    // The step to fail is counted from zero; the default -1 matches no step, so every move is
    // carried out.
    explicit TMoveRecorder(QString folder, int failAt = -1) : FFolder(std::move(folder)), FFailAt(failAt)
    {
        // The move is noted before it is decided, so the failing one is on record too; it returns
        // false without touching the disk. The function holds a pointer to this recorder, which
        // must stay in place until the destructor puts the earlier function back.
        FPrevious = DashboardFileCalls::ReplaceMove([this](const QString& from, const QString& to) {
            Moves.append(QDir(FFolder).relativeFilePath(from) + " > " + QDir(FFolder).relativeFilePath(to));
            if (Moves.size() - 1 == FFailAt)
                return false;
            return QFile::rename(from, to);
        });
    }
    ~TMoveRecorder() { DashboardFileCalls::ReplaceMove(std::move(FPrevious)); }
    QStringList Moves;

private:
    QString FFolder;
    int FFailAt;
    DashboardFileCalls::TMove FPrevious;
};

// Load(false) merges the folder into the list and leaves open dashboards alone, while Load(true)
// builds the list anew from the files.
TEST_F(DashboardListTest, LoadingTheSettingsFolder)
{
    List().Load(true);
    EXPECT_EQ(Names(), QStringList{"[FLOATING]"}) << "an empty folder";
    EXPECT_FALSE(List().FloatingDashboardFileExists());
    EXPECT_TRUE(ui::TDashboard::Of(List().FloatingDashboard())) << "the framework's dashboard";

    // Listed in small letters and without a file. When Morning.qvd appears, the merge must see the
    // same dashboard in it and keep both the listed spelling and the open window.
    ui::TDashboard& morning = Named("morning");
    morning.Show(true);
    OpenIn(morning, TFormType::ftAlarms, "Alarms");
    WriteFile("sales.q1.qvd", "");
    WriteFile("Morning.qvd", "");
    WriteFile("Zu Gas.qvd", "");
    WriteFile("notes.txt", "");
    List().Load(false);
    EXPECT_EQ(Names(), (QStringList{"[FLOATING]", "morning", "sales.q1", "Zu Gas"}))
        << "new files join, a listed name is kept, sorted ignoring letter case";
    EXPECT_EQ(List().FindByName(u"MORNING"), &morning) << "the open dashboard stays";
    EXPECT_TRUE(morning.Visible());
    EXPECT_EQ(morning.DockedForms().Count(), 1);
    EXPECT_TRUE(List().FindByName(u"Zu Gas")->IsZuDefaultDashboard());
    EXPECT_EQ(List().VisibleNames(), "morning");

    // Only the final .qvd is the extension; a dot inside the name belongs to the name, both for a
    // file that was found and for a new dashboard.
    qv::TDashboard& dotted = *List().FindByName(u"sales.q1");
    EXPECT_EQ(dotted.FileName(), PathOf("sales.q1.qvd"));
    EXPECT_EQ(List().CreateNewDashboard("sales.q2").FileName(), PathOf("sales.q2.qvd"));

    // Now the spelling comes from the file, Morning instead of morning. The references taken above
    // belong to the list as it was before and are not used after this.
    List().Load(true);
    EXPECT_EQ(Names(), (QStringList{"[FLOATING]", "Morning", "sales.q1", "Zu Gas"})) << "a full reload starts over";
}

// Numbers begin at 2 and comparison ignores letter case: with "dashboard" and "DASHBOARD 2" listed
// the result is "Dashboard 3". If only "Dashboard 2" is listed, the plain name is still free and
// comes first.
TEST_F(DashboardListTest, UniqueNamesCountPastTheListedOnes)
{
    const struct
    {
        QStringList Listed;
        const char* Unique;
    } cases[] = {
        {{}, "Dashboard"},
        {{"Dashboard"}, "Dashboard 2"},
        {{"dashboard", "DASHBOARD 2"}, "Dashboard 3"},
        {{"Dashboard 2"}, "Dashboard"},
    };
    for (const auto& c : cases) {
        // Starts the list over, so names from the previous case do not push the number up.
        List().Load(true);
        for (const QString& name : c.Listed)
            List().CreateNewDashboard(name);
        EXPECT_EQ(List().GenerateUniqueName(), c.Unique) << c.Listed.join(',').toStdString();
    }
}

TEST_F(DashboardListTest, UserDefinedNames)
{
    // The longest name whose every file ("<name>.MTPASADUIDAvailability.dat" the longest)
    // still saves through its temporary name: 255 - 18 - 27 bytes.
    const QString longest(210, u'n');
    // Offending characters are reported in the order they occur, repeats included: a/b:c/d? gives
    // /:/? with two slashes. At the length limit, 105 two-byte letters make exactly 210 bytes and
    // pass, while 106 make 212 and fail.
    const struct
    {
        QString Name;
        bool Valid;
        const char* Message;
    } cases[] = {
        {"", false, "Please enter a dashboard name"},
        {"[FLOATING]", false, "This dashboard name is for internal use only"},
        {"Morning prices", true, ""},
        {"sales.q1", true, ""},
        {"a/b:c/d?", false, "The dashboard name cannot contain the following characters: /:/?"},
        {"<*>|\"\\", false, "The dashboard name cannot contain the following characters: <*>|\"\\"},
        // Characters that would hide or turn round the name are shown written out.
        {"tab\there", false, "The dashboard name cannot contain the following characters: <U+0009>"},
        {"del\x7f", false, "The dashboard name cannot contain the following characters: <U+007F>"},
        {QString::fromUtf8("Prices\u202Etxt.exe"), false,
         "The dashboard name cannot contain the following characters: <U+202E>"},
        {QString(QChar(0x85)) + QString::fromUtf8("next\u200B"), false,
         "The dashboard name cannot contain the following characters: <U+0085><U+200B>"},
        {"..", false, "The dashboard name cannot begin with a dot"},
        {".hidden", false, "The dashboard name cannot begin with a dot"},
        {"trailing.", true, ""},
        {longest, true, ""},
        {longest + u'n', false, "The dashboard name is too long"},
        // Bytes as the file system counts them: two for each of these letters.
        {QString(105, QChar(0xDC)), true, ""},
        {QString(106, QChar(0xDC)), false, "The dashboard name is too long"},
    };
    for (const auto& c : cases) {
        // The filler text shows that a valid name also sets the message, to empty, and does not
        // leave the caller's old text standing.
        QString message = "unset";
        EXPECT_EQ(TDashboardList::ValidUserDefinedName(c.Name, message), c.Valid) << c.Name.toStdString();
        EXPECT_EQ(message, c.Message) << c.Name.toStdString();
    }
}

// Where letter case is ignored, the old and new names can mean the same file, so each file first
// moves to a .tmp name and then to its final one. Three files give six moves, numbered 0 to 5.
TEST_F(DashboardListTest, RenameInLetterCaseGoesThroughTmpNamesWithBothCompanions)
{
    WriteFile("trading.qvd", "layout");
    WriteFile("trading.TimeMachines.dat", "tm");
    WriteFile("trading.LiveCharts.dat", "live");
    WriteFile("trading.ForwardPrices.dat", "fp");
    List().Load(false);
    qv::TDashboard& trading = *List().FindByName(u"trading");
    // Installed after the files are loaded and right before the rename, so the record holds the
    // steps of the rename alone.
    TMoveRecorder moves(FFolder.path());
    trading.Rename("Trading");
    EXPECT_EQ(moves.Moves, (QStringList{
                               "trading.qvd > Trading.qvd.tmp",
                               "Trading.qvd.tmp > Trading.qvd",
                               "trading.TimeMachines.dat > Trading.TimeMachines.dat.tmp",
                               "Trading.TimeMachines.dat.tmp > Trading.TimeMachines.dat",
                               "trading.LiveCharts.dat > Trading.LiveCharts.dat.tmp",
                               "Trading.LiveCharts.dat.tmp > Trading.LiveCharts.dat",
                           }));
    EXPECT_EQ(trading.FileName(), PathOf("Trading.qvd"));
    EXPECT_EQ(Files(), (QStringList{"Trading.LiveCharts.dat", "Trading.TimeMachines.dat", "Trading.qvd",
                                    "trading.ForwardPrices.dat"}))
        << "other companions stay where they are";
    EXPECT_EQ(ReadFile("Trading.LiveCharts.dat"), "live");
}

// A rename is all or nothing: whichever step fails, the files already moved must be back under
// their old names with their old contents, and the dashboard must keep its file name.
TEST_F(DashboardListTest, FailedRenameLeavesFilesAndFileNameAsTheyWere)
{
    const QStringList before{"Old.LiveCharts.dat", "Old.TimeMachines.dat", "Old.qvd"};
    // A plain rename takes one move per file: 0 the dashboard, 1 the time machines, 2 the live
    // charts. A change of letter case takes two each, so 5 is its very last step, when everything
    // else has already moved.
    const struct
    {
        const char* Case;
        const char* NewName;
        int FailAt;              // the move that fails, -1 for none
        const char* ExistingTarget; // a file in the way, or none
    } cases[] = {
        {"second companion's move fails", "New", 2, nullptr},
        {"first companion's move fails", "New", 1, nullptr},
        {"letter case, last step fails", "OLD", 5, nullptr},
        {"a companion's target exists", "New", -1, "New.LiveCharts.dat"},
        {"the dashboard's target exists", "New", -1, "New.qvd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Clears what the previous case left, including a file that stood in the way.
        for (const QString& file : Files())
            QFile::remove(PathOf(file));
        // Each file holds its own name as text, so contents that ended up under the wrong name are
        // noticed at the end.
        for (const QString& file : before)
            WriteFile(file, file.toUtf8());
        if (c.ExistingTarget)
            WriteFile(c.ExistingTarget, "in the way");
        List().Load(true);
        qv::TDashboard& old = *List().FindByName(u"Old");
        ASSERT_EQ(old.Name(), "Old");
        TMoveRecorder moves(FFolder.path(), c.FailAt);
        EXPECT_THROW(old.Rename(c.NewName), EInOutError);
        EXPECT_EQ(old.FileName(), PathOf("Old.qvd"));
        QStringList expected = before;
        // With a target in the way no move may have been tried at all, so nothing needs undoing
        // and the foreign file stays beside the old ones.
        if (c.ExistingTarget) {
            expected.append(c.ExistingTarget);
            expected.sort();
            EXPECT_TRUE(moves.Moves.isEmpty()) << "every target is checked first";
        }
        EXPECT_EQ(Files(), expected);
        for (const QString& file : before)
            EXPECT_EQ(ReadFile(file), file.toUtf8());
    }
}

// Rename and delete reach the dashboard file and the time machine and live chart companions; the
// forward price companion keeps its old name and survives both.
TEST_F(DashboardListTest, PlainRenameAndDelete)
{
    WriteFile("A.qvd", "layout");
    WriteFile("A.TimeMachines.dat", "tm");
    WriteFile("A.ForwardPrices.dat", "fp");
    List().Load(false);
    qv::TDashboard& a = *List().FindByName(u"A");
    a.Rename("B");
    EXPECT_EQ(Files(), (QStringList{"A.ForwardPrices.dat", "B.TimeMachines.dat", "B.qvd"}));
    EXPECT_EQ(a.Name(), "B");
    // Added after the rename, so deleting has to look for companions under the current name B.
    WriteFile("B.LiveCharts.dat", "live");
    a.DeleteFile();
    EXPECT_TRUE(a.FileName().isEmpty());
    EXPECT_EQ(Files(), QStringList{"A.ForwardPrices.dat"});
    EXPECT_EQ(List().FindByName(u"B"), nullptr) << "no name without a file";
    // The two are the floating dashboard and this one, which stays in the list with no file and
    // can no longer be found by name.
    EXPECT_EQ(List().Count(), 2) << "the dashboard stays listed";
    a.DeleteFile(); // nothing to do
    qv::TDashboard& fresh = List().CreateNewDashboard("Fresh");
    // There is no file to move here, so the rename only settles the name the file will have when
    // it is first saved.
    fresh.Rename("Renamed");
    EXPECT_EQ(fresh.FileName(), PathOf("Renamed.qvd")) << "a dashboard without file takes the name";
}

// A dashboard without a window has no layout to write, so saving empties its file; one whose
// window exists writes real contents.
TEST_F(DashboardListTest, SavingAHiddenDashboardLeavesAnEmptyFile)
{
    // Starts with some text, so that a size of zero can only come from the save.
    WriteFile("Hidden.qvd", "<old layout/>");
    List().Load(false);
    qv::TDashboard& hidden = *List().FindByName(u"Hidden");
    hidden.SetModified(true);
    hidden.SaveFile();
    EXPECT_EQ(QFileInfo(PathOf("Hidden.qvd")).size(), 0);
    EXPECT_FALSE(hidden.Modified());

    ui::TDashboard& shown = Named("Shown");
    shown.Show(true);
    List().SaveVisible();
    EXPECT_GT(QFileInfo(PathOf("Shown.qvd")).size(), 0) << "a shown dashboard writes its layout";
    EXPECT_GT(QFileInfo(PathOf("[FLOATING].qvd")).size(), 0) << "the floating one too, since its window exists";
}

// A dashboard counts as modified through its windows as well: one that was never saved is enough,
// and so is a later change in a saved one. Saving the dashboard settles both.
TEST_F(DashboardListTest, NeverSavedWindowsMakeTheDashboardModified)
{
    EXPECT_FALSE(Floating().Modified());
    TDummyForm* form = Open(TDashboardCreateMode::dcmNew);
    EXPECT_TRUE(Floating().Modified()) << "its own flag is false, but the window was never saved";
    Floating().SaveFile();
    EXPECT_FALSE(Floating().Modified());
    EXPECT_TRUE(form->HasBeenSaved());
    form->SetModified(true);
    EXPECT_TRUE(Floating().Modified());
}

// Yes saves and closes, No closes without saving, and Cancel keeps the dashboard open and writes
// nothing.
TEST_F(DashboardListTest, CloseQuestionsAnsweredByTheUser)
{
    const struct
    {
        QMessageBox::StandardButton Answer;
        bool Closed;
        bool Saved;
    } cases[] = {
        {QMessageBox::Yes, true, true},
        {QMessageBox::No, true, false},
        {QMessageBox::Cancel, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        // The Yes case leaves a file behind, which would make the later cases look saved.
        QFile::remove(PathOf("Asked.qvd"));
        ui::TDashboard& asked = Named("Asked");
        asked.Show(true);
        TDummyForm* form = OpenIn(asked, TFormType::ftAlarms, "Alarms");
        asked.SetModified(true);
        TMessageCapture messages;
        messages.AnswerWith(c.Answer);
        const bool closed = asked.DashboardForm()->close();
        // Delivers the pending deletion of the closed window, so that Visible gives the settled
        // state.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(messages.Boxes.size(), 1);
        EXPECT_EQ(messages.Boxes[0].Text, "There are unsaved changes to your dashboard. Do you wish to save them?");
        EXPECT_EQ(messages.Boxes[0].Icon, QMessageBox::Warning);
        EXPECT_EQ(messages.Boxes[0].Standard(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(closed, c.Closed);
        EXPECT_EQ(asked.Visible(), !c.Closed);
        EXPECT_EQ(QFile::exists(PathOf("Asked.qvd")), c.Saved);
        if (c.Answer == QMessageBox::No) {
            // The qualified call reads the base class's answer, the dashboard's own flag, without
            // what its windows add to it.
            EXPECT_FALSE(asked.qv::TDashboard::Modified()) << "No clears the dashboard's own flag";
        }
        if (!c.Closed) {
            EXPECT_TRUE(form->isVisible());
            // After Cancel the window is still open with unsaved changes, so it is closed here
            // before the floating windows are tried.
            asked.Close(true);
        }
    }

    // The floating windows are asked about in their own words; auto-save asks nothing.
    Open(TDashboardCreateMode::dcmNew);
    {
        TMessageCapture messages;
        messages.AnswerWith(QMessageBox::No);
        // Called directly, as the floating dashboard has no visible window of its own that a user
        // could close. The block limits the capture, so the next one starts with no boxes.
        EXPECT_TRUE(Floating().DashboardFormClosing());
        ASSERT_EQ(messages.Boxes.size(), 1);
        EXPECT_EQ(messages.Boxes[0].Text,
                  "There are unsaved changes to your floating windows. Do you wish to save them?");
    }
    // Switched on only after the cases that expect a question, because with it the closing saves
    // without showing a box.
    FSettings->SetAsString("SaveWindows", "Auto");
    List().OnGetAutoSave = FSettings->GetDashboards().OnGetAutoSave;
    Floating().OnGetAutoSave = List().OnGetAutoSave;
    TMessageCapture messages;
    EXPECT_TRUE(Floating().DashboardFormClosing());
    EXPECT_TRUE(messages.Boxes.isEmpty());
    EXPECT_FALSE(Floating().Modified()) << "saved without asking";
}

} // namespace
