// The dashboard name prompt answered as a user would, and the archives written over a
// settings service in a private folder.
#include "DashboardUtils.h"

#include "DashboardUnit.h"

#include "ShellTestSupport.h"
#include "WindowTestKit.h"
#include "Exception.h"
#include "ZuCompression.h"
#include "ZipFixtures.h"
#include "ExceptionMessage.h"
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>

#include <gtest/gtest.h>

#include <zip.h>

using namespace qv;
using namespace qv::test;

namespace {

// The answer that types text into the name prompt and presses OK (or cancels).
std::function<void(QWidget&)> Answer(const QString& text, bool ok = true)
{
    // The text and choice are captured by value because the answer runs later, inside the modal
    // loop. The cast to a reference throws if some other window has opened, so a wrong dialog
    // cannot pass unnoticed.
    return [text, ok](QWidget& modal) {
        auto& dialog = dynamic_cast<QInputDialog&>(modal);
        EXPECT_EQ(dialog.labelText(), "Dashboard name:");
        dialog.setTextValue(text);
        if (ok)
            dialog.accept();
        else
            dialog.reject();
    };
}

class DashboardUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder carries the running test's name, so tests do not meet each other's dashboards
        // and settings.
        FSettings = MakeShellSettings(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    QString Folder() const { return TDashboardUtils::DashboardFolder(*FSettings); }
    QString Path(const QString& name) const { return Folder() + "/" + name; }
    // GoogleTest allows ASSERT_TRUE only in functions that return void; the helpers below that
    // return a path use EXPECT_TRUE instead.
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The layout file is written before the dashboard is listed, so the list never names a file
    // that is not there. The reference returned belongs to the list of the current FSettings and
    // ends with it.
    TDashboard& AddDashboard(const QString& name, const QByteArray& content = "<layout/>")
    {
        Write(name + ".qvd", content);
        return FSettings->GetDashboards().Add(Path(name + ".qvd"));
    }
    // Keeps the entries in the order they are read, so comparing with an expected vector checks
    // the order as well as names and bytes.
    std::vector<std::pair<QString, QByteArray>> Entries(const QString& file) const
    {
        std::vector<std::pair<QString, QByteArray>> out;
        for (auto& entry : ZuCompression::ReadZipEntries(file))
            out.emplace_back(entry.Name, entry.Data);
        return out;
    }

    QByteArray Read(const QString& name) const
    {
        QFile f(Path(name));
        // An absent file reads as "<missing>", which keeps it apart from a file that exists but is
        // empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Every file of the settings folder with its bytes, to see that nothing changed.
    QMap<QString, QByteArray> Snapshot() const
    {
        // Keyed by name, so two snapshots compare equal whatever order the folder is listed in.
        // Subfolders are left out, which keeps the archives under "in" from counting as a change.
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(Folder()).entryList(QDir::Files))
            files[name] = Read(name);
        return files;
    }
    // An archive whose entries take the names as given, folder parts included.
    QString Archive(const QString& name, const std::vector<std::pair<QByteArray, QByteArray>>& entries) const
    {
        const QString path = Folder() + "/in/" + name;
        QDir().mkpath(Folder() + "/in");
        QFile::remove(path);
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_TRUE(z);
        for (const auto& [entryName, data] : entries) {
            // The last argument 0 leaves the buffer with the caller. libzip reads it no sooner
            // than zip_close, so the entries must stay alive until then; they do, as the caller
            // owns the vector.
            zip_source_t* source = zip_source_buffer(z, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
            // The flag marks the name as UTF-8, and the name is stored with its folder parts and
            // backslashes as given. Once added, the source belongs to the archive.
            EXPECT_GE(zip_file_add(z, entryName.constData(), source, ZIP_FL_ENC_UTF_8), 0) << entryName.constData();
        }
        // Nothing is on disk before this call: zip_close writes the archive and is where a write
        // error would show.
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }
    bool Import(const QString& file, bool& hasDashboards)
    {
        return TDashboardUtils::ImportDashboards(FSettings->GetDashboards(), file, *FSettings, hasDashboards);
    }
    // The import refuses the archive for the reason, asks nothing and changes no file.
    void ExpectRefused(const QString& file, const QString& reason)
    {
        // Taken after the archive has been saved and before the import, so any difference is the
        // import's doing.
        const auto before = Snapshot();
        TMessageCapture messages;
        bool has = false;
        EXPECT_EQ(MessageOf<ZuCompression::EZipRefused>([&] { Import(file, has); }),
                  "Refused the zip archive \"" + file + "\": " + reason);
        EXPECT_EQ(Snapshot(), before);
        // No box at all means that the refusal came before the first question, and the user is
        // never asked about an archive that cannot be taken.
        EXPECT_TRUE(messages.Boxes.isEmpty());
    }
    QString Save(const QString& name, const QByteArray& bytes) const
    {
        // Takes bytes made in memory, for archives that need names or sizes that Archive does not
        // produce.
        QDir().mkpath(Folder() + "/in");
        const QString path = Folder() + "/in/" + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return path;
    }

    std::shared_ptr<TSettings> FSettings;
};

// ------------------------------------------------------------------------- the prompt

struct TPromptCase
{
    // A refused text opens the prompt again, so Typed holds one answer more than Informations
    // holds refusals. Case only labels a failure.
    const char* Case;
    TDashboardNameEditMode Mode;
    bool ForceRename;
    QString Given;
    QStringList Typed;        // one answer per opening of the prompt
    QStringList Informations; // the refusals shown between them
    bool Result;
    QString Name;
};

} // namespace

TEST_F(DashboardUtilsTest, ThePromptAcceptsOnlyNamesThatAreValidAndFree)
{
    // The floating dashboard is listed as well, yet typing its name must bring the message about
    // internal use and not the one about a taken name.
    AddDashboard("[FLOATING]");
    AddDashboard("Morning");
    AddDashboard("Evening");
    const QString exists = "A dashboard with this name already exists";
    const TPromptCase cases[] = {
        {"edit: unchanged", TDashboardNameEditMode::dnemEdit, false, "Morning", {"Morning"}, {}, true, "Morning"},
        {"edit: letter case only", TDashboardNameEditMode::dnemEdit, false, "Morning", {" MORNING "}, {}, true, "MORNING"},
        {"edit: forced, the same name is taken", TDashboardNameEditMode::dnemEdit, true, "Morning", {"Morning", "Noon"},
         {exists}, true, "Noon"},
        {"edit: another listed name", TDashboardNameEditMode::dnemEdit, false, "Morning", {"evening", "Late"},
         {exists}, true, "Late"},
        {"new: blanks only", TDashboardNameEditMode::dnemNew, false, "", {"   ", "Fresh"},
         {"Please enter a dashboard name"}, true, "Fresh"},
        {"new: the floating name", TDashboardNameEditMode::dnemNew, false, "", {"[FLOATING]", "Fresh"},
         {"This dashboard name is for internal use only"}, true, "Fresh"},
        {"new: characters no file name holds", TDashboardNameEditMode::dnemNew, false, "", {"a/b:c*d/", "abcd"},
         {"The dashboard name cannot contain the following characters: /:*/"}, true, "abcd"},
    };
    for (const TPromptCase& c : cases) {
        TMessageCapture messages;
        std::vector<std::function<void(QWidget&)>> answers;
        for (const QString& typed : c.Typed)
            answers.push_back(Answer(typed));
        // The name goes in as the given one and comes back as the accepted one through the same
        // variable.
        QString name = c.Given;
        bool result = false;
        EXPECT_TRUE(AnswerModals(
            [&] { result = TDashboardUtils::PromptUserForDashboardName(FSettings->GetDashboards(), c.Mode, c.ForceRename, name); },
            answers))
            << c.Case;
        EXPECT_EQ(result, c.Result) << c.Case;
        EXPECT_EQ(name, c.Name) << c.Case;
        QStringList shown;
        // The boxes are gathered in order, so the comparison checks both which refusals came and
        // their sequence.
        for (const TCapturedBox& box : messages.Boxes) {
            shown << box.Text;
            EXPECT_EQ(box.Title, "Dashboard Name") << c.Case;
        }
        EXPECT_EQ(shown, c.Informations) << c.Case;
    }
}

TEST_F(DashboardUtilsTest, ThePromptStartsFromAFreeNameOrTheGivenOneAndCancelGivesFalse)
{
    // A new name starts at the first free one: "Dashboard" is taken, "Dashboard 2" is taken in
    // capitals, so 3 is offered. An edit starts from the given name although it is listed.
    AddDashboard("Dashboard");
    AddDashboard("DASHBOARD 2");
    const struct
    {
        TDashboardNameEditMode Mode;
        const char* Title;
        const char* Start;
    } cases[] = {{TDashboardNameEditMode::dnemNew, "New Dashboard", "Dashboard 3"},
                 {TDashboardNameEditMode::dnemEdit, "Rename Dashboard", "Dashboard"}};
    for (const auto& c : cases) {
        QString name = "Dashboard";
        // Starts as true, so the false expected below has to come from the cancelled prompt.
        bool result = true;
        EXPECT_TRUE(AnswerModal(
            [&] { result = TDashboardUtils::PromptUserForDashboardName(FSettings->GetDashboards(), c.Mode, false, name); },
            [&](QWidget& modal) {
                auto& dialog = dynamic_cast<QInputDialog&>(modal);
                EXPECT_EQ(dialog.windowTitle(), c.Title);
                EXPECT_EQ(dialog.textValue(), c.Start);
                dialog.reject();
            }));
        EXPECT_FALSE(result) << c.Title;
        // A cancel leaves the caller's name as it was, even for a new dashboard where the prompt
        // showed "Dashboard 3".
        EXPECT_EQ(name, "Dashboard") << c.Title;
    }
}

// ------------------------------------------------------------------------------ export

TEST_F(DashboardUtilsTest, TheStandardExportCarriesEveryDashboardButTheFloatingOneWithItsCompanions)
{
    // The floating dashboard gets a companion too, so that leaving out its layout but carrying its
    // charts would show.
    AddDashboard("[FLOATING]", "<floating/>");
    Write("[FLOATING].LiveCharts.dat", "floating charts");
    AddDashboard("Zu Trading", "<zu/>");
    Write("Zu Trading.MTPASADUIDAvailability.dat", "mtpasa");
    Write("Zu Trading.LiveCharts.dat", "live");
    AddDashboard("Mine", "<mine/>");
    Write("Mine.TimeMachines.dat", "machines");
    const QString file = Path("out.qvdx");
    TDashboardUtils::ExportDashboards(FSettings->GetDashboards(), file, TDashboardExportFormat::defStandard, *FSettings);
    // The comparison includes order: each layout is followed by its own companions, and "Zu
    // Trading" comes before "Mine" as it was added. Its charts come first although they were
    // written last above.
    const std::vector<std::pair<QString, QByteArray>> expected = {
        {"Zu Trading.qvd", "<zu/>"},
        {"Zu Trading.LiveCharts.dat", "live"},
        {"Zu Trading.MTPASADUIDAvailability.dat", "mtpasa"},
        {"Mine.qvd", "<mine/>"},
        {"Mine.TimeMachines.dat", "machines"},
    };
    EXPECT_EQ(Entries(file), expected);

    // The second export goes to the same path and must replace the first archive, not add to it.
    // Three entries remain: the one built-in layout and its two companions.
    TDashboardUtils::ExportDashboards(FSettings->GetDashboards(), file, TDashboardExportFormat::defZuDefaultDashboards,
                                      *FSettings);
    ASSERT_EQ(Entries(file).size(), 3u);
    EXPECT_EQ(Entries(file)[0].first, "Zu Trading.qvd");
}

TEST_F(DashboardUtilsTest, TheBuiltInSetWithoutBuiltInDashboardsIsAnEmptyArchive)
{
    AddDashboard("[FLOATING]");
    AddDashboard("Zulu"); // "Zu" without the blank is the user's own
    const QString file = Path("zu.qvdx");
    TDashboardUtils::ExportDashboards(FSettings->GetDashboards(), file, TDashboardExportFormat::defZuDefaultDashboards,
                                      *FSettings);
    // With nothing to export there must still be a file that reads as an archive of no entries.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(Entries(file).empty());
}

TEST_F(DashboardUtilsTest, TheMigrationArchiveCarriesTheGlobalFilesButNoSignInKey)
{
    AddDashboard("Mine");
    // Files without a dashboard's name in front are the global ones. The migration takes these,
    // while "Mine", though listed, stays out.
    Write("LiveCharts.dat", "global charts");
    Write("MTPASADUIDAvailability.dat", "global mtpasa");
    FSettings->SetAsString("User.Name", "Ada");
    FSettings->SetAsString("User.Key", "secret-key");
    // The key has to be in the saved file first, else its absence from the archive would prove
    // nothing.
    FSettings->Save();
    ASSERT_TRUE(QFile(FSettings->GetSource()).open(QIODevice::ReadOnly));

    const QString file = Path("migration.qvdx");
    TDashboardUtils::ExportDashboards(FSettings->GetDashboards(), file, TDashboardExportFormat::defTestMigration, *FSettings);
    const auto entries = Entries(file);
    // Two global files and the settings make three, so no dashboard has come along.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(QString("LiveCharts.dat"), QByteArray("global charts")));
    EXPECT_EQ(entries[1], std::make_pair(QString("MTPASADUIDAvailability.dat"), QByteArray("global mtpasa")));
    EXPECT_EQ(entries[2].first, "Settings.ini");
    const QByteArray settings = entries[2].second;
    EXPECT_TRUE(settings.contains("User.Name=Ada\r\n")) << settings.toStdString();
    // Lowering the case first catches the key however its name might be written.
    EXPECT_FALSE(settings.toLower().contains("user.key")) << settings.toStdString();
    // The rest of the file is as it was written.
    QFile source(FSettings->GetSource());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Builds the expected text from the saved file by dropping the key's line. Each piece keeps
    // its carriage return, so adding "\n" restores the line ends, and the empty piece after the
    // last line end is dropped so that no extra line appears.
    QByteArray withoutKey;
    for (const QByteArray& line : source.readAll().split('\n'))
        if (!line.startsWith("User.Key=") && !line.isEmpty())
            withoutKey += line + "\n";
    EXPECT_EQ(settings, withoutKey);
}

// ------------------------------------------------------------------------------ import

TEST_F(DashboardUtilsTest, AListedNameIsOverwrittenRenamedOrSkippedAsTheUserAnswers)
{
    // "Morning" collides with the listed "morning" while "Fresh" is new. The archive carries
    // charts for Morning but no time machines, so replaced and removed companions can both be
    // seen.
    const std::vector<std::pair<QByteArray, QByteArray>> archive = {
        {"Morning.qvd", "<imported/>"}, {"Morning.LiveCharts.dat", "imported charts"}, {"Fresh.qvd", "<fresh/>"}};
    const struct
    {
        const char* Answer;
        const char* RenameTo; // the name typed into the prompt
        const char* Written;  // the dashboard file the imported layout went to
        bool MorningKept;
    } cases[] = {
        {"&Overwrite", nullptr, "morning", false},
        {"&Rename", "Morning copy", "Morning copy", true},
        {"&Skip", nullptr, nullptr, true},
    };
    for (const auto& c : cases) {
        // Each answer starts from a folder of its own, named after the button without its "&", so
        // no case sees what the one before has written.
        FSettings = MakeShellSettings(QString("import-answer-") + QString(c.Answer).mid(1));
        AddDashboard("morning", "<own/>"); // listed in other letter case
        Write("morning.TimeMachines.dat", "own machines");
        Write("morning.LiveCharts.dat", "own charts");
        const QString file = Archive("a.qvdx", archive);

        TMessageCapture messages;
        messages.AnswerWith(QString(c.Answer));
        bool has = false;
        bool result = false;
        // Only the rename opens the name prompt, so only that case needs an answer ready for a
        // modal window.
        if (c.RenameTo)
            EXPECT_TRUE(AnswerModal([&] { result = Import(file, has); }, Answer(c.RenameTo))) << c.Answer;
        else
            result = Import(file, has);
        EXPECT_TRUE(result) << c.Answer;
        EXPECT_TRUE(has) << c.Answer;
        // One question for two dashboards: "Fresh" is not listed and comes in without asking.
        ASSERT_EQ(messages.Boxes.size(), 1) << c.Answer;
        EXPECT_EQ(messages.Boxes[0].Title, "Dashboard");
        EXPECT_EQ(messages.Boxes[0].Text, "A dashboard named \"Morning\" already exists. Would you like to overwrite, "
                                          "rename, or skip this dashboard?");

        if (c.Written) {
            const QString written = c.Written;
            EXPECT_EQ(Read(written + ".qvd"), "<imported/>") << c.Answer;
            // Companions come from the entries under the archive's name; an absent one
            // deletes the target's.
            EXPECT_EQ(Read(written + ".LiveCharts.dat"), "imported charts") << c.Answer;
            EXPECT_FALSE(QFile::exists(Path(written + ".TimeMachines.dat"))) << c.Answer;
        }
        // An overwrite goes to the listed file, "morning.qvd". Using the archive's spelling would
        // leave two files whose names differ only in letter case.
        EXPECT_FALSE(QFile::exists(Path("Morning.qvd"))) << c.Answer << ": written beside the listed file";
        if (c.MorningKept) {
            // With a rename or a skip the listed dashboard keeps both its layout and the companion
            // the archive lacks.
            EXPECT_EQ(Read("morning.qvd"), "<own/>") << c.Answer;
            EXPECT_EQ(Read("morning.TimeMachines.dat"), "own machines") << c.Answer;
        }
        // The answer concerns one dashboard, so the others are imported even after a skip.
        EXPECT_EQ(Read("Fresh.qvd"), "<fresh/>") << c.Answer;
        EXPECT_TRUE(FSettings->GetDashboards().FindByName(QStringLiteral("Fresh"))) << c.Answer;
        if (c.RenameTo) {
            EXPECT_TRUE(FSettings->GetDashboards().FindByName(QString(c.RenameTo))) << c.Answer;
        }
    }
}

TEST_F(DashboardUtilsTest, ClosingTheQuestionOrCancellingTheRenameStopsTheImportWithTrue)
{
    AddDashboard("Alpha", "<own/>");
    // Beta follows Alpha in the archive, so its absence at the end shows that the whole import
    // stopped and Alpha was not merely skipped.
    const QString file = Archive("a.qvdx", {{"Alpha.qvd", "<in/>"}, {"Beta.qvd", "<beta/>"}});
    {
        TMessageCapture messages;
        // No button stands for a question closed without a choice.
        messages.Answer = [](QMessageBox&) -> QAbstractButton* { return nullptr; };
        bool has = false;
        EXPECT_TRUE(Import(file, has));
    }
    {
        TMessageCapture messages;
        messages.AnswerWith(QString("&Rename"));
        bool has = false;
        bool result = false;
        // The rename was chosen but its prompt is cancelled. The import gives up here too and
        // still returns true, so the result alone does not tell the caller that something was
        // brought in.
        EXPECT_TRUE(AnswerModal([&] { result = Import(file, has); }, Answer("ignored", false)));
        EXPECT_TRUE(result);
    }
    EXPECT_EQ(Read("Alpha.qvd"), "<own/>");
    EXPECT_FALSE(QFile::exists(Path("Beta.qvd")));
}

TEST_F(DashboardUtilsTest, EntriesAreTakenByTheirLastNameAndNamesNoUserMayGiveAreSkipped)
{
    // Both kinds of slash end a folder part, so "../../Escaped.qvd" and "win\\path\\Gamma.qvd"
    // land in the settings folder by their last names. Alpha's charts lie in another folder than
    // its layout and are matched all the same. The reserved name and the one with "|" are left
    // out.
    const QString file = Archive("a.qvdx", {{"sub/dir/Alpha.qvd", "<alpha/>"},
                                            {"../../Escaped.qvd", "<escaped/>"},
                                            {"win\\path\\Gamma.qvd", "<gamma/>"},
                                            {"[FLOATING].qvd", "<floating/>"},
                                            {"x/a|b.qvd", "<bad/>"},
                                            {"sub/Alpha.LiveCharts.dat", "alpha charts"}});
    TMessageCapture messages;
    bool has = false;
    ASSERT_TRUE(Import(file, has));
    EXPECT_TRUE(has);
    EXPECT_EQ(Read("Alpha.qvd"), "<alpha/>");
    EXPECT_EQ(Read("Alpha.LiveCharts.dat"), "alpha charts");
    EXPECT_EQ(Read("Escaped.qvd"), "<escaped/>");
    EXPECT_EQ(Read("Gamma.qvd"), "<gamma/>");
    // Checks one and two folders up, where the entry's own path would have led.
    EXPECT_FALSE(QFile::exists(Folder() + "/../Escaped.qvd"));
    EXPECT_FALSE(QFile::exists(Folder() + "/../../Escaped.qvd"));
    EXPECT_FALSE(QFile::exists(Path("[FLOATING].qvd")));
    // One warning for each of the two skipped names, and none for the folder parts that were
    // dropped.
    EXPECT_EQ(messages.Warnings.size(), 2) << messages.Warnings.join("\n").toStdString();
    for (const QString& warning : messages.Warnings)
        EXPECT_TRUE(warning.contains("a.qvdx")) << warning.toStdString();
    EXPECT_TRUE(messages.Warnings.join("\n").contains("[FLOATING]"));
    EXPECT_TRUE(messages.Warnings.join("\n").contains("a|b"));
}

TEST_F(DashboardUtilsTest, AnArchiveWithoutDashboardsRestoresTheGlobalFilesAndTheSettingsOnlyWhenConfirmed)
{
    FSettings->SetAsString("Mine", "kept");
    FSettings->Save();
    // Serves twice: to show that a No leaves the settings alone, and that a Yes keeps the old file
    // as the backup.
    const QByteArray before = Read("Settings.ini");
    // ".QVD" in capitals names no dashboard.
    const QString file = Archive("m.qvdx", {{"Upper.QVD", "<upper/>"},
                                            {"LiveCharts.dat", "global charts"},
                                            {"TimeMachines.dat", "global machines"},
                                            {"Settings.ini", "Imported=yes\r\nPriceBins=-7\r\n"}});
    {
        TMessageCapture messages;
        messages.AnswerWith(QMessageBox::No);
        // Starts as true, so the import itself must report that it found no dashboards.
        bool has = true;
        ASSERT_TRUE(Import(file, has));
        EXPECT_FALSE(has);
        ASSERT_EQ(messages.Boxes.size(), 1);
        EXPECT_EQ(messages.Boxes[0].Standard(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(Read("Settings.ini"), before);
        EXPECT_EQ(FSettings->GetAsString("Mine"), "kept");
    }
    // The No concerned the settings alone; the global files have been restored regardless.
    EXPECT_EQ(Read("LiveCharts.dat"), "global charts");
    EXPECT_EQ(Read("TimeMachines.dat"), "global machines");
    EXPECT_FALSE(QFile::exists(Path("Upper.QVD")));
    EXPECT_FALSE(QFile::exists(Path("Upper.qvd")));

    TMessageCapture messages;
    messages.AnswerWith(QMessageBox::Yes);
    bool has = true;
    ASSERT_TRUE(Import(file, has));
    EXPECT_EQ(Read("Settings.ini"), "Imported=yes\r\nPriceBins=-7\r\n");
    // The file before the import is kept under the backup name, byte for byte.
    EXPECT_EQ(Read("Settings.ini.bak"), before);
    // The running service took it up: its next save keeps the imported values.
    EXPECT_EQ(FSettings->GetAsString("Imported"), "yes");
    // The imported file replaces the settings as a whole and is not merged, so a value it does not
    // hold is gone.
    EXPECT_EQ(FSettings->GetAsString("Mine"), "");
    EXPECT_EQ(FSettings->GetElectricityPriceBin(1), -7);
    // Had the running service kept its old values, this save would write them over the imported
    // file.
    FSettings->Save();
    EXPECT_TRUE(Read("Settings.ini").contains("Imported=yes"));
}

TEST_F(DashboardUtilsTest, ADamagedArchiveIsReportedByNameAndChangesNothing)
{
    AddDashboard("Alpha", "<own/>");
    Write("Alpha.TimeMachines.dat", "own machines");
    Write("LiveCharts.dat", "global");
    // Alpha would collide, Beta would be added and the charts would replace the global file, so
    // any part that was imported by mistake shows up in the snapshot or the list.
    const QString good = Archive("good.qvdx", {{"Alpha.qvd", QByteArray(4000, 'a')},
                                               {"Beta.qvd", QByteArray(4000, 'b')},
                                               {"LiveCharts.dat", "other"}});
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    const QString truncated = Folder() + "/in/truncated.qvdx";
    {
        QFile out(truncated);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // A zip ends with its directory and a 22-byte end record. Cutting 40 bytes takes that
        // record and the tail of the directory, while the packed entries before them stay whole.
        out.write(bytes.left(bytes.size() - 40));
    }
    const auto before = Snapshot();
    TMessageCapture messages;
    // An answer stands ready, so a question asked too early would be recorded in Boxes and caught
    // below.
    messages.AnswerWith(QString("&Overwrite"));
    bool has = false;
    try {
        Import(truncated, has);
        ADD_FAILURE() << "imported a truncated archive";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(truncated)) << e.Message().toStdString();
    }
    EXPECT_TRUE(messages.Boxes.isEmpty());
    EXPECT_EQ(Snapshot(), before);
    // The list in memory has to stay as it was too, which the snapshot of the files cannot show.
    EXPECT_FALSE(FSettings->GetDashboards().FindByName(QStringLiteral("Beta")));

    bool missing = true;
    // A file that does not exist gives false and no exception, unlike one that cannot be read.
    EXPECT_FALSE(Import(Folder() + "/in/none.qvdx", missing));
    EXPECT_FALSE(missing);
}

TEST_F(DashboardUtilsTest, AnArchiveAboveTheDashboardCeilingsIsRefusedByEntryAndChangesNothing)
{
    AddDashboard("Alpha", "<own/>");
    const qint64 MB = qint64(1) << 20;
    // A directory that says 1000 bytes for an entry of 64 MB.
    QByteArray lying = MakeDeflatedZip({{"Fine.qvd", {10, 'f'}}, {"Lie.qvd", {64 * MB, '\0'}}});
    // Index 1 is "Lie.qvd". Its stated 1000 bytes pass both ceilings, so only counting while
    // unpacking can find that the entry holds more.
    SetUnpackedSize(lying, 1, 1000);
    // Each at the entry ceiling, together above the archive's.
    std::vector<std::pair<QByteArray, TByteRun>> many;
    // 17 entries of 4 MB make 68 MB, above the 64 MB (67108864 bytes) for an archive. None of them
    // breaks the limit for one entry, which 4 MB just meets, and 16 would still fit.
    for (int i = 0; i < 17; ++i)
        many.push_back({"D" + QByteArray::number(i) + ".qvd", {4 * MB, '\0'}});
    const struct
    {
        const char* Case;
        QByteArray Zip;
        const char* Refusal; // after the archive's name
    } cases[] = {
        // What this is for: a megabyte's archive that unpacks to a gigabyte.
        {"a bomb", MakeDeflatedZip({{"Small.qvd", {100, 's'}}, {"Bomb.qvd", {1024 * MB, '\0'}}}),
         "its entry \"Bomb.qvd\" unpacks to 1073741824 bytes, more than the 4194304 allowed for one entry"},
        {"an entry a byte above the ceiling", MakeDeflatedZip({{"Big.LiveCharts.dat", {4 * MB + 1, 'c'}}}),
         "its entry \"Big.LiveCharts.dat\" unpacks to 4194305 bytes, more than the 4194304 allowed for one entry"},
        {"entries above the archive's ceiling together", MakeDeflatedZip(many),
         "its entries unpack to more than the 67108864 bytes allowed for one archive"},
        {"a directory that says less than the entry holds", lying,
         "its entry \"Lie.qvd\" unpacks to more than the 1000 bytes its directory gives"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // The message must match in full, numbers included, so a case cannot pass by being refused
        // for another reason.
        ExpectRefused(Save("bomb.qvdx", c.Zip), c.Refusal);
    }
}

TEST_F(DashboardUtilsTest, EveryNameIsCheckedBeforeTheFirstWriteAndOneTheImportCannotWriteRefusesTheArchive)
{
    AddDashboard("Alpha", "<own/>");
    // With its ending this is 238 bytes, one more than the 237 that are still taken at the end of
    // this test.
    const QByteArray tooLong = QByteArray(234, 'n') + ".qvd"; // fits alone, not with a save's temporary name
    // The layout's own name is 219 bytes and fits. The longest companion ending,
    // ".MTPASADUIDAvailability.dat", adds 27 to the 215 and makes 242, above 237.
    const QByteArray longDashboard = QByteArray(215, 'm');    // its own file fits, its companions do not
    const struct
    {
        const char* Case;
        std::vector<std::pair<QByteArray, QByteArray>> Entries;
        bool Utf8; // names flagged as UTF-8, else stored as bare bytes a reader guesses
        QString Refusal;
    } cases[] = {
        {"too long for its temporary name", {{"First.qvd", "<first/>"}, {tooLong, "<long/>"}}, false,
         "its entry \"" + QString(tooLong) + "\" has a name too long to be saved"},
        {"too long for the files named after it", {{"First.qvd", "<first/>"}, {longDashboard + ".qvd", "<long/>"}}, false,
         "its entry \"" + QString(longDashboard) + ".qvd\" has a name too long for the files named after it"},
        {"names differing in letter case only", {{"First.qvd", "<first/>"}, {"Morning.qvd", "a"}, {"MORNING.qvd", "b"}},
         true, "its entries \"Morning.qvd\" and \"MORNING.qvd\" name the same file"},
        {"one last name in two folders", {{"a/Same.qvd", "a"}, {"b\\Same.qvd", "b"}}, true,
         "its entries \"a/Same.qvd\" and \"b\\Same.qvd\" name the same file"},
        {"an escape byte without the UTF-8 flag", {{"First.qvd", "<first/>"}, {"Esc\x1b[2J.qvd", "x"}}, false,
         "its entry \"Esc<U+001B>[2J.qvd\" has a control character in its name"},
        {"DEL", {{"First.qvd", "<first/>"}, {"Del\x7f.qvd", "x"}}, false,
         "its entry \"Del<U+007F>.qvd\" has a control character in its name"},
        {"a direction override", {{"First.qvd", "<first/>"}, {"Prices\xE2\x80\xAE" "dvq.exe.qvd", "x"}}, true,
         "its entry \"Prices<U+202E>dvq.exe.qvd\" has a control or format character in its name"},
        {"a hidden file", {{"First.qvd", "<first/>"}, {"...qvd", "x"}}, true,
         "its entry \"...qvd\" would be a hidden file"},
        {"a hidden companion", {{"First.qvd", "<first/>"}, {".LiveCharts.dat", "x"}}, true,
         "its entry \".LiveCharts.dat\" would be a hidden file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Names that need the UTF-8 flag go through libzip; the rest are stored bare, so the
        // importer has to judge bytes that carry no promise about their encoding.
        ExpectRefused(c.Utf8 ? Archive("names.qvdx", c.Entries) : Save("names.qvdx", MakeStoredZip(c.Entries)), c.Refusal);
        // Where "First.qvd" leads the archive it is a good entry ahead of the bad one. An import
        // that checked names as it wrote would have listed it by now.
        EXPECT_FALSE(FSettings->GetDashboards().FindByName(QStringLiteral("First")));
    }
    // The longest names that can be written are taken.
    const QByteArray longest = QByteArray(237 - 4, 'k') + ".qvd";
    // 210 and the 27 of the longest companion ending make exactly 237, the last length that
    // passes.
    const QByteArray longestDashboard = QByteArray(210, 'd');
    TMessageCapture messages;
    bool has = false;
    ASSERT_TRUE(Import(Archive("fits.qvdx", {{longest.right(20) + ".LiveCharts.dat", "c"},
                                             {longestDashboard + ".qvd", "<d/>"},
                                             {longestDashboard + ".MTPASADUIDAvailability.dat", "m"}}),
                       has));
    EXPECT_EQ(Read(QString(longestDashboard) + ".MTPASADUIDAvailability.dat"), "m");
    EXPECT_TRUE(FSettings->GetDashboards().FindByName(QString(longestDashboard)));
    // The charts in the first entry belong to no dashboard of this archive, and that brings no
    // warning either.
    EXPECT_TRUE(messages.Warnings.isEmpty()) << messages.Warnings.join("\n").toStdString();
    // A file of that longest name alone still saves.
    SaveFileAtomically(Path(QString(longest)), "x");
}

TEST_F(DashboardUtilsTest, AnOverwriteClosesTheShownDashboardWithoutSavingOverTheImport)
{
    // The factory is shared by all lists, so the one in place is kept and put back at the end. The
    // real windows are needed here because only a shown dashboard has something to close and save.
    TDashboardList::TFactory previous = TDashboardList::SetFactory({});
    ui::TDashboard::InstallFactory();
    // Made anew after the factory is installed, so that this list's dashboards are the kind that
    // ui::TDashboard::Of can return.
    FSettings = MakeShellSettings("import-overwrite-shown");
    FSettings->SetAsString("SaveWindows", "Auto"); // a close that saves would write its layout
    auto& shown = *ui::TDashboard::Of(&FSettings->GetDashboards().CreateNewDashboard("Alpha"));
    shown.Show(false);
    ASSERT_TRUE(shown.Visible());
    // Modified and set to save by itself, the dashboard would write its own layout on an ordinary
    // close. The import has to close it without that, else the old layout could land on the
    // imported file.
    shown.SetModified(true);
    const QString file = Archive("a.qvdx", {{"Alpha.qvd", "<imported/>"}});

    TMessageCapture messages;
    messages.AnswerWith(QString("&Overwrite"));
    bool has = false;
    EXPECT_TRUE(Import(file, has));
    EXPECT_FALSE(shown.Visible());
    EXPECT_EQ(Read("Alpha.qvd"), "<imported/>");
    // The same object is still listed, so pointers to the dashboard stay valid over an overwrite.
    EXPECT_EQ(FSettings->GetDashboards().FindByName(u"Alpha"), &shown) << "keeps its place in the list";
    TDashboardList::SetFactory(std::move(previous));
}

TEST(DashboardNames, ARenameRewritesEveryExactPartAndDropsLeadingEmptyParts)
{
    // Parts are split at ":" and must match in full and in letter case, so "a" and "AA" stay while
    // both parts of "A:A" change. Empty parts go only at the front: "::A" becomes "B", but "X::A"
    // keeps its gap as "X::B".
    const struct
    {
        const char* Names;
        const char* After;
    } cases[] = {
        {"X:A:Y", "X:B:Y"}, {"", ""}, {"::A", "B"}, {"A", "B"}, {"a:A:AA", "a:B:AA"}, {"X::A", "X::B"}, {"A:A", "B:B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenameInDashboardNames(c.Names, "A", "B"), c.After) << c.Names;
}

QV_GALLERY_WINDOW("DashboardNamePrompt", [] {
    // The dialog comes from the same NewNameDialog call with fixed texts, so the picture needs no
    // settings and no running prompt. The unique_ptr takes over the dialog it returns.
    return std::unique_ptr<QWidget>(TDashboardUtils::NewNameDialog("Rename Dashboard", "Morning review"));
});
