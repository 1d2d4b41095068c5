// The dashboard name prompt answered as a user would, and the archives written over a
// settings service in a private folder.
#include "DashboardUtils.h"

#include "ShellTestSupport.h"
#include "WindowTestKit.h"
#include "ZuCompression.h"

#include <QFile>
#include <QInputDialog>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// The answer that types text into the name prompt and presses OK (or cancels).
std::function<void(QWidget&)> Answer(const QString& text, bool ok = true)
{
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
        FSettings = MakeShellSettings(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    QString Folder() const { return TDashboardUtils::DashboardFolder(*FSettings); }
    QString Path(const QString& name) const { return Folder() + "/" + name; }
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    TDashboard& AddDashboard(const QString& name, const QByteArray& content = "<layout/>")
    {
        Write(name + ".qvd", content);
        return FSettings->GetDashboards().Add(Path(name + ".qvd"));
    }
    std::vector<std::pair<QString, QByteArray>> Archive(const QString& file) const
    {
        std::vector<std::pair<QString, QByteArray>> out;
        for (auto& entry : ZuCompression::ReadZipEntries(file))
            out.emplace_back(entry.Name, entry.Data);
        return out;
    }

    std::shared_ptr<TSettings> FSettings;
};

// ------------------------------------------------------------------------- the prompt

struct TPromptCase
{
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
        QString name = c.Given;
        bool result = false;
        EXPECT_TRUE(AnswerModals(
            [&] { result = TDashboardUtils::PromptUserForDashboardName(FSettings->GetDashboards(), c.Mode, c.ForceRename, name); },
            answers))
            << c.Case;
        EXPECT_EQ(result, c.Result) << c.Case;
        EXPECT_EQ(name, c.Name) << c.Case;
        QStringList shown;
        for (const TCapturedBox& box : messages.Boxes) {
            shown << box.Text;
            EXPECT_EQ(box.Title, "Dashboard Name") << c.Case;
        }
        EXPECT_EQ(shown, c.Informations) << c.Case;
    }
}

TEST_F(DashboardUtilsTest, ThePromptStartsFromAFreeNameOrTheGivenOneAndCancelGivesFalse)
{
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
        EXPECT_EQ(name, "Dashboard") << c.Title;
    }
}

// ------------------------------------------------------------------------------ export

TEST_F(DashboardUtilsTest, TheStandardExportCarriesEveryDashboardButTheFloatingOneWithItsCompanions)
{
    AddDashboard("[FLOATING]", "<floating/>");
    Write("[FLOATING].LiveCharts.dat", "floating charts");
    AddDashboard("Zu Trading", "<zu/>");
    Write("Zu Trading.MTPASADUIDAvailability.dat", "mtpasa");
    Write("Zu Trading.LiveCharts.dat", "live");
    AddDashboard("Mine", "<mine/>");
    Write("Mine.TimeMachines.dat", "machines");
    const QString file = Path("out.qvdx");
    TDashboardUtils::ExportDashboards(FSettings->GetDashboards(), file, TDashboardExportFormat::defStandard, *FSettings);
    const std::vector<std::pair<QString, QByteArray>> expected = {
        {"Zu Trading.qvd", "<zu/>"},
        {"Zu Trading.LiveCharts.dat", "live"},
        {"Zu Trading.MTPASADUIDAvailability.dat", "mtpasa"},
        {"Mine.qvd", "<mine/>"},
        {"Mine.TimeMachines.dat", "machines"},
    };
    EXPECT_EQ(Archive(file), expected);

    TDashboardUtils::ExportDashboards(FSettings->GetDashboards(), file, TDashboardExportFormat::defZuDefaultDashboards,
                                      *FSettings);
    ASSERT_EQ(Archive(file).size(), 3u);
    EXPECT_EQ(Archive(file)[0].first, "Zu Trading.qvd");
}

TEST_F(DashboardUtilsTest, TheBuiltInSetWithoutBuiltInDashboardsIsAnEmptyArchive)
{
    AddDashboard("[FLOATING]");
    AddDashboard("Zulu"); // "Zu" without the blank is the user's own
    const QString file = Path("zu.qvdx");
    TDashboardUtils::ExportDashboards(FSettings->GetDashboards(), file, TDashboardExportFormat::defZuDefaultDashboards,
                                      *FSettings);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(Archive(file).empty());
}

TEST_F(DashboardUtilsTest, TheMigrationArchiveCarriesTheGlobalFilesButNoSignInKey)
{
    AddDashboard("Mine");
    Write("LiveCharts.dat", "global charts");
    Write("MTPASADUIDAvailability.dat", "global mtpasa");
    FSettings->SetAsString("User.Name", "Ada");
    FSettings->SetAsString("User.Key", "secret-key");
    FSettings->Save();
    ASSERT_TRUE(QFile(FSettings->GetSource()).open(QIODevice::ReadOnly));

    const QString file = Path("migration.qvdx");
    TDashboardUtils::ExportDashboards(FSettings->GetDashboards(), file, TDashboardExportFormat::defTestMigration, *FSettings);
    const auto entries = Archive(file);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(QString("LiveCharts.dat"), QByteArray("global charts")));
    EXPECT_EQ(entries[1], std::make_pair(QString("MTPASADUIDAvailability.dat"), QByteArray("global mtpasa")));
    EXPECT_EQ(entries[2].first, "Settings.ini");
    const QByteArray settings = entries[2].second;
    EXPECT_TRUE(settings.contains("User.Name=Ada\r\n")) << settings.toStdString();
    EXPECT_FALSE(settings.toLower().contains("user.key")) << settings.toStdString();
    // The rest of the file is as it was written.
    QFile source(FSettings->GetSource());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray withoutKey;
    for (const QByteArray& line : source.readAll().split('\n'))
        if (!line.startsWith("User.Key=") && !line.isEmpty())
            withoutKey += line + "\n";
    EXPECT_EQ(settings, withoutKey);
}

TEST(DashboardNames, ARenameRewritesEveryExactPartAndDropsLeadingEmptyParts)
{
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
    return std::unique_ptr<QWidget>(TDashboardUtils::NewNameDialog("Rename Dashboard", "Morning review"));
});
