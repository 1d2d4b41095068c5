// The program-update window offscreen: the check box from the setting, the comment's
// line breaks, the installer's name, the download against a local server, and Install
// Now, which opens the installer only after the main window's exit went through.
#include "QuorvaneUpdates.h"

#include "Container.h"
#include "DataManager.h"
#include "PriceBarIntf.h"
#include "ShellTestSupport.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "ZuUtils.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace qv::test {
namespace {


// A main window whose Exit is answered as the test says, recording when it was asked.
class TExitingMainWindow final : public IPriceBarForm
{
public:
    // The answer is given inside the call itself, so a caller sees its exit callback run before
    // ExitProgram returns.
    void ExitProgram(TExitAnswer Answer) override
    {
        ++Asked;
        // The count is taken before Answer runs. Taken afterwards, it would include an installer
        // opened by the callback and could not show the order of the two.
        OpenedBeforeAnswer = Shell ? Shell->Opened.size() : 0;
        Answer(Exiting);
    }
    bool Exiting = false;
    int Asked = 0;
    qsizetype OpenedBeforeAnswer = 0;
    // Not owned. While it is null, OpenedBeforeAnswer is recorded as 0.
    TRecordingShell* Shell = nullptr;
};

const char* const cSetting = TQuorvaneUpdatesForm::cCheckForAppUpdate;

class QuorvaneUpdatesTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        Settings = MakeShellSettings(QStringLiteral("updates"));
    }
    std::shared_ptr<TSettings> Settings;
};

TEST_F(QuorvaneUpdatesTest, TheCheckBoxShowsTheSettingNegatedWithAMissingSettingMeaningLookForUpdates)
{
    struct TCase
    {
        const char* What;
        std::function<void(ISettings&)> Set;
        bool Checked;
    };
    // Stored false means the user does not want to be told, so the box is checked. Stored true and
    // no value at all both leave it clear, which makes true the effective default.
    const TCase cases[] = {
        {"missing", [](ISettings&) {}, false},
        {"false", [](ISettings& s) { s.SetAsBoolean(cSetting, false); }, true},
        {"true", [](ISettings& s) { s.SetAsBoolean(cSetting, true); }, false},
    };
    for (const TCase& c : cases) {
        auto settings = MakeShellSettings(QStringLiteral("updates-check"));
        c.Set(*settings);
        TQuorvaneUpdatesForm form;
        form.Prepare(settings, QStringLiteral("5.2"));
        EXPECT_EQ(form.ChkDoNotShowAgain->isChecked(), c.Checked) << c.What;
    }
}

TEST_F(QuorvaneUpdatesTest, IgnoreStoresTheCheckBoxNegated)
{
    // Both rounds write to the same Settings: the first has to store true, and the second has to
    // overwrite that with false.
    for (const bool doNotShow : {false, true}) {
        TQuorvaneUpdatesForm form;
        form.Prepare(Settings, QStringLiteral("5.2"));
        form.ChkDoNotShowAgain->setChecked(doNotShow);
        form.show();
        EXPECT_TRUE(Click(form.BtnCancel));
        EXPECT_FALSE(form.isVisible());
        // The default passed is the opposite of the expected value. With doNotShow true the
        // setting must read false, and a setting that was not written would read true and fail
        // here.
        EXPECT_EQ(Settings->GetBooleanDefault(cSetting, doNotShow), !doNotShow);
    }
}

TEST_F(QuorvaneUpdatesTest, EachBarOfTheCommentIsALineBreak)
{
    // Bars are not merged or trimmed: two in a row leave an empty line between the texts, and one
    // at the end leaves an empty last line.
    const std::pair<const char*, QStringList> cases[] = {
        {"5.2.1||Faster charts.", {"5.2.1", "", "Faster charts."}},
        {"5.2.1|Faster charts.|", {"5.2.1", "Faster charts.", ""}},
        {"plain", {"plain"}},
    };
    for (const auto& [comment, lines] : cases) {
        TQuorvaneUpdatesForm form;
        form.Prepare(Settings, QString::fromLatin1(comment));
        EXPECT_EQ(form.mmComments->toPlainText().split(QLatin1Char('\n')), lines) << comment;
    }
}

TEST_F(QuorvaneUpdatesTest, TheInstallerIsNamedByTheProcessor)
{
    // Only x86_64 gets the name without 32. Every other value listed, arm64 and an empty name
    // included, falls to Quorvane32.msi.
    const std::pair<const char*, const char*> cases[] = {
        {"x86_64", "Quorvane.msi"}, {"i386", "Quorvane32.msi"}, {"arm64", "Quorvane32.msi"}, {"", "Quorvane32.msi"}};
    for (const auto& [cpu, name] : cases)
        EXPECT_EQ(TQuorvaneUpdatesForm::InstallerName(QString::fromLatin1(cpu)), name) << cpu;
}

// The download server played by a local peer.
class QuorvaneUpdatesDownloadTest : public QuorvaneUpdatesTest
{
protected:
    void SetUp() override
    {
        QuorvaneUpdatesTest::SetUp();
        Kit = std::make_unique<TPeerKit>();
        Kit->WriteTestSettings({{QStringLiteral("DownloadServer"), Kit->Server1().HostPort()}});
        // A fatal failure in SetUp keeps the test body from running, so no download is tried
        // without a folder to write to. TearDown still runs.
        ASSERT_TRUE(Folder.isValid());
    }
    void TearDown() override
    {
        Kit.reset();
        TTestSettings::Close();
        QuorvaneUpdatesTest::TearDown();
    }

    // The window after Download into the folder, once the thread reported back.
    void Download(TQuorvaneUpdatesForm& form)
    {
        form.Prepare(Settings, QStringLiteral("5.2||Faster charts."));
        // This has to follow Prepare, which picks a name itself, from the processor or the stored
        // package. The fixed name keeps the tests' server path /Quorvane.msi right on any machine.
        form.SetSetupFile(QStringLiteral("Quorvane.msi"));
        form.ChooseFolder = [this](QWidget*, const QString&) { return Folder.path(); };
        form.show();
        // A failed ASSERT leaves only this helper, not the calling test, whose own checks then
        // still run.
        ASSERT_TRUE(Click(form.BtnDownloadInstall));
        // Checked before anything waits for the download, so the click itself must have switched
        // the window into its downloading state.
        EXPECT_EQ(form.windowTitle(), TQuorvaneUpdatesForm::cDownloading);
        EXPECT_FALSE(form.BtnCancel->isEnabled());
        // Any other title ends the wait, so success and failure both return from here. The caller
        // checks which of them it was.
        EXPECT_TRUE(WaitUntil([&] { return form.windowTitle() != TQuorvaneUpdatesForm::cDownloading; }));
    }

    std::unique_ptr<TPeerKit> Kit;
    QTemporaryDir Folder;
};

TEST_F(QuorvaneUpdatesDownloadTest, ACancelledFolderChoiceChangesNothing)
{
    TQuorvaneUpdatesForm form;
    form.Prepare(Settings, QStringLiteral("5.2"));
    const QString title = form.windowTitle();
    int asked = 0;
    // An empty path is how the folder chooser reports a cancel.
    form.ChooseFolder = [&](QWidget*, const QString&) {
        ++asked;
        return QString();
    };
    form.show();
    EXPECT_TRUE(Click(form.BtnDownloadInstall));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form.windowTitle(), title);
    EXPECT_TRUE(Usable(form.BtnDownloadInstall));
    EXPECT_TRUE(Usable(form.BtnCancel));
    EXPECT_TRUE(form.mmComments->isVisible());
    EXPECT_EQ(form.SetupFolder(), "");
    // A download started by mistake would need time to reach the server. Without this pause the
    // empty request list below could pass too early.
    QTest::qWait(200);
    EXPECT_TRUE(Kit->Server1().Requests().empty());
}

TEST_F(QuorvaneUpdatesDownloadTest, ADownloadedInstallerOffersInstallNow)
{
    Kit->Server1().ServeBody(QStringLiteral("/Quorvane.msi"), QByteArray(5000, 'm'));
    TQuorvaneUpdatesForm form;
    Download(form);
    EXPECT_EQ(form.windowTitle(), "Quorvane");
    QFile installer(Folder.filePath(QStringLiteral("Quorvane.msi")));
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    EXPECT_EQ(installer.readAll(), QByteArray(5000, 'm'));
    // The list must hold the final name alone, so a working file used during the download has to
    // be renamed or removed by the time the title changes.
    EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files), QStringList{"Quorvane.msi"}) << "no temporary file left";
    EXPECT_TRUE(form.mmComments->toPlainText().startsWith("Installer downloaded.\n\nClick Install Now"));
    EXPECT_TRUE(Usable(form.BtnInstall));
    // The same button reads Ignore after a failed download. Here it has to offer putting the
    // installation off.
    EXPECT_EQ(form.BtnCancel->text(), "Install Later");
    EXPECT_TRUE(Usable(form.BtnCancel));
    EXPECT_FALSE(form.BtnDownloadInstall->isEnabled());
}

// On Linux the package offered is the one the updates file named; without one, the
// installer's name as before.
TEST_F(QuorvaneUpdatesDownloadTest, ThePackageFetchedIsTheOneTheUpdatesFileNamedForLinux)
{
    {
        // This window is prepared before any package is stored, so it shows the fallback to the
        // processor's name.
        TQuorvaneUpdatesForm form;
        form.Prepare(Settings, QStringLiteral("5.2"));
        EXPECT_EQ(form.SetupFile(), TQuorvaneUpdatesForm::InstallerName(QSysInfo::currentCpuArchitecture()));
    }
    const QString package = QStringLiteral("quorvane_5.2.0_amd64.deb");
    // Stored before the next Prepare, because that call settles the file name.
    Settings->SetAsString(TDataManager::cLinuxPackage, package);
    Kit->Server1().ServeBody(u'/' + package, QByteArray(3000, 'd'));
    TQuorvaneUpdatesForm form;
    // The steps of Download() are repeated here because that helper would replace the package name
    // with Quorvane.msi.
    form.Prepare(Settings, QStringLiteral("5.2||Faster charts."));
    EXPECT_EQ(form.SetupFile(), package);
    form.ChooseFolder = [this](QWidget*, const QString&) { return Folder.path(); };
    form.show();
    ASSERT_TRUE(Click(form.BtnDownloadInstall));
    EXPECT_TRUE(WaitUntil([&] { return form.windowTitle() != TQuorvaneUpdatesForm::cDownloading; }));
    EXPECT_EQ(form.windowTitle(), "Quorvane");
    EXPECT_EQ(QDir(Folder.path()).entryList(QDir::Files), QStringList{package});
    EXPECT_TRUE(Usable(form.BtnInstall));
}

TEST_F(QuorvaneUpdatesDownloadTest, AFailedDownloadLetsTheUserTryAgain)
{
    Kit->Server1().Route(QStringLiteral("/Quorvane.msi"), [](const TPeerRequest&) { return TPeerReply::WithStatus(404); });
    TQuorvaneUpdatesForm form;
    Download(form);
    EXPECT_EQ(form.windowTitle(), TQuorvaneUpdatesForm::cDownloadFailed);
    EXPECT_TRUE(Usable(form.BtnDownloadInstall));
    EXPECT_TRUE(Usable(form.BtnCancel));
    EXPECT_EQ(form.BtnCancel->text(), "Ignore");
    EXPECT_FALSE(form.BtnInstall->isVisible());
    EXPECT_TRUE(form.mmComments->isVisible());
    EXPECT_TRUE(QDir(Folder.path()).entryList(QDir::Files).isEmpty()) << "nothing left in the folder";
}

TEST_F(QuorvaneUpdatesDownloadTest, InstallNowOpensTheInstallerOnlyAfterTheExitWentThrough)
{
    Kit->Server1().ServeBody(QStringLiteral("/Quorvane.msi"), QByteArray(100, 'm'));
    auto shell = std::make_shared<TRecordingShell>();
    // The container is global and outlives the test, so the recording shell is registered before
    // the windows need it and taken out again at the end.
    TContainer::Global().RegisterInstance<IShell>(shell);
    for (const bool exiting : {false, true}) {
        // Declared before the form that holds its address, so it is destroyed after it.
        TExitingMainWindow main;
        main.Exiting = exiting;
        main.Shell = shell.get();
        shell->Opened.clear();
        TQuorvaneUpdatesForm form(&main);
        // Both rounds share one folder, so the second download writes to a name the first has
        // already used.
        Download(form);
        EXPECT_TRUE(Click(form.BtnInstall));
        EXPECT_EQ(main.Asked, 1);
        // Zero is also the field's starting value. It proves the order only together with the
        // check that ExitProgram was called once.
        EXPECT_EQ(main.OpenedBeforeAnswer, 0) << "nothing opened before the exit answered";
        if (exiting) {
            EXPECT_EQ(shell->Opened, QStringList{Folder.filePath(QStringLiteral("Quorvane.msi"))});
            EXPECT_FALSE(form.isVisible());
        } else {
            EXPECT_TRUE(shell->Opened.isEmpty()) << "a cancelled exit starts nothing";
            EXPECT_TRUE(form.isVisible()) << "and the window stays";
            EXPECT_TRUE(Usable(form.BtnInstall));
        }
    }
    TContainer::Global().Unregister<IShell>();
}

} // namespace
} // namespace qv::test
