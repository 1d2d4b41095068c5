// The version check against the application-server peers, the outdated-version notice
// and the usage-data prompt.
#include "VersionCheck.h"

#include "DateTimeCore.h"
#include "LogCapture.h"
#include "Octopus.h"
#include "QuorvaneUpdates.h"
#include "ShellTestSupport.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "ZuQuorvaneAuthState.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

TEST(VersionCheckTest, CompareVersions)
{
    const struct
    {
        const char* Latest;
        const char* Current;
        int Result;
    } cases[] = {
        {"4.2.18", "4.2.17", 1},  {"4.10.0", "4.9.9", 1}, {"4.2.17", "4.2.17", 0}, {"4.2.16", "4.2.17", -1},
        {"4.x.1", "4.2.0", 1},    {"5", "4.2.0", 0},      {"", "4.2.0", 0},        {"4.2.18", "", 0},
        {"4.2.17.9", "4.2.17.1", 0}, {"4.3", "4.2.17", 1}, {"4.2.18\r\nnotes", "4.2.17", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVersionCheck::CompareVersions(QString::fromLatin1(c.Latest), QString::fromLatin1(c.Current)),
                  c.Result)
            << c.Latest << " against " << c.Current;
}

TEST(VersionCheckTest, TheOutdatedNoticeComesAfterAYear)
{
    // A TDateTime counts days, so subtracting 364 or 366 from it moves the build date to either
    // side of a year.
    const TDateTime now = EncodeDateTime(2026, 12, 19, 10, 0, 0, 0);
    EXPECT_EQ(TVersionCheck::OutdatedNotice(now - 364, now, "4.2.17"), "");
    // A build date of 0 means that none is known. Taken as a real date it would be more than a
    // century old and raise the notice.
    EXPECT_EQ(TVersionCheck::OutdatedNotice(0, now, "4.2.17"), "") << "a build without a date";
    const QString notice = TVersionCheck::OutdatedNotice(now - 366, now, "4.2.17");
    EXPECT_TRUE(notice.startsWith("Version 4.2.17 of Quorvane is no longer supported.\r\n\r\n"
                                  "Please download and install the latest version from:\r\nhttps://"))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("/updates/Quorvane")));
    EXPECT_TRUE(notice.endsWith(".msi\r\n\r\nOr contact your IT department for assistance."));

    TMessageCapture messages;
    auto check = std::make_shared<TVersionCheck>(MakeShellSettings("notice"), nullptr);
    check->Now = [now] { return now; };
    check->CurrentVersion = [] { return QStringLiteral("4.2.17"); };
    // Both ages run through the same object, and a single box is expected in total: 364 days stays
    // silent and 366 shows the text returned above.
    for (const double age : {364.0, 366.0}) {
        check->BuildDate = [now, age] { return now - age; };
        check->ShowVersionNotice(nullptr);
    }
    ASSERT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(messages.Boxes[0].Text, notice);
    EXPECT_EQ(messages.Boxes[0].Title, QString::fromUtf8("Quorvane\u00AE"));
    EXPECT_EQ(messages.Boxes[0].Icon, QMessageBox::Information);
}

// Each test gets fresh servers, settings and an empty local folder. Broadcasts counts completed
// checks and Shown collects the texts meant for the update window, so no real window opens unless
// a test replaces UpdatesWindow.
class VersionFileTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        Kit = std::make_unique<TPeerKit>();
        Kit->WriteTestSettings();
        Settings = MakeShellSettings("version-file");
        Hub = std::make_shared<TOctopus>();
        // The returned reference is kept in Checked for the length of the test and released in
        // TearDown, after the check that sends the broadcasts.
        Checked = Hub->RegisterNotify({TNotificationType::ntAppVersionChecked},
                                      [this](TNotificationType, const IBroadcastDataPtr&) { ++Broadcasts; },
                                      QStringLiteral("VersionFileTest"), 0, false);
        Check = std::make_shared<TVersionCheck>(Settings, Hub);
        Check->CurrentVersion = [] { return QStringLiteral("4.2.17"); };
        // The folder is given with its closing slash. The temporary directory keeps the downloaded
        // file away from the user's own data.
        Check->LocalFolder = Local.path() + u'/';
        Check->UpdatesWindow = [this](QWidget*, IPriceBarForm*, const QString& text) { Shown << text; };
    }
    void TearDown() override
    {
        // The check goes before the servers it downloads from, and the test settings are closed
        // after both.
        Check.reset();
        Checked.reset();
        Kit.reset();
        TTestSettings::Close();
        ThemeTest::TearDown();
    }
    // Both application servers serve the file (none: neither has it).
    void Serve(const char* content)
    {
        // Both servers answer alike, so the result does not depend on which one is asked. Clearing
        // the routes first removes the file of the previous case.
        for (TPeer* server : {&Kit->Server1(), &Kit->Server2()}) {
            server->ClearRoutes();
            if (content)
                server->ServeBody(QStringLiteral("/Data/QuorvaneVersion.dat"), content);
        }
    }
    // Runs the check until its completion broadcast (or logged its failure).
    ::testing::AssertionResult RunCheck(const std::function<bool()>& done)
    {
        // The check only starts here and finishes through the event loop, so the caller passes the
        // condition that marks its end.
        Check->CheckForAppUpdate(nullptr, nullptr);
        if (!WaitUntil(done))
            return ::testing::AssertionFailure() << "the check never ended";
        // Lets events that are already queued run, so that a second broadcast or message would be
        // seen by the caller's counts.
        QCoreApplication::processEvents();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<TPeerKit> Kit;
    QTemporaryDir Local;
    std::shared_ptr<TSettings> Settings;
    std::shared_ptr<TOctopus> Hub;
    TNotifierReference Checked;
    int Broadcasts = 0;
    std::shared_ptr<TVersionCheck> Check;
    QStringList Shown;
};

TEST_F(VersionFileTest, ANewerVersionOpensTheUpdateWindow)
{
    const struct
    {
        const char* File;
        bool Opens;
        const char* Latest;
    } cases[] = {
        {"4.2.18\r\n", true, "4.2.18"},
        {"4.10.0", true, "4.10.0"},
        {"4.2.17\r\n", false, "4.2.17"},
        {"4.3.0\r\nFaster charts\r\n", true, "4.3.0Faster charts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        Serve(c.File);
        Shown.clear();
        // The counter runs on through the cases, so each one compares with its own starting value;
        // the test then asks for exactly one more.
        const int before = Broadcasts;
        ASSERT_TRUE(RunCheck([&] { return Broadcasts > before; }));
        EXPECT_EQ(Broadcasts, before + 1);
        // The file's text is stored with its line breaks removed, which is why "4.3.0", a break
        // and "Faster charts" become "4.3.0Faster charts". That is still newer than 4.2.17,
        // because the second number, 3 against 2, decides.
        EXPECT_EQ(Settings->GetAsString("LatestVersion"), c.Latest);
        ASSERT_EQ(Shown.size(), c.Opens ? 1 : 0);
        if (c.Opens) {
            // The window gets the file's text with its inner line breaks, unlike the stored
            // setting; only the ends are trimmed for the comparison.
            EXPECT_EQ(Shown[0].trimmed(), QString::fromLatin1(c.File).trimmed());
        }
    }
}

// The program's own update window, answered as a user does.
TEST_F(VersionFileTest, TheUpdateWindowShowsTheFilesText)
{
    Serve("5.0.1\r\nA new gas dashboard\r\n");
    // Replaces the recording function of SetUp with one that runs the real form on the text it
    // receives.
    Check->UpdatesWindow = [this](QWidget* owner, IPriceBarForm* mainWindow, const QString& text) {
        TQuorvaneUpdatesForm form(mainWindow, owner);
        form.Execute(Settings, text);
    };
    QString comment;
    // AnswerModal runs the first function and gives the window that it opens to the second, which
    // must close it so that the check can go on.
    ASSERT_TRUE(AnswerModal([&] { ASSERT_TRUE(RunCheck([&] { return Broadcasts > 0; })); },
                            [&](QWidget& modal) {
                                auto& form = dynamic_cast<TQuorvaneUpdatesForm&>(modal);
                                // Copied while the window is open, because the form is a local of
                                // the function above and is gone after Execute.
                                comment = form.mmComments->toPlainText();
                                form.BtnCancel->click();
                            }));
    EXPECT_TRUE(comment.contains("5.0.1")) << comment.toStdString();
    EXPECT_TRUE(comment.contains("A new gas dashboard")) << comment.toStdString();
}

TEST_F(VersionFileTest, ADownloadFailureIsLoggedOnly)
{
    TLogCapture log;
    Serve(nullptr);
    // A known earlier value shows that a failed download neither clears nor replaces what was
    // stored.
    Settings->SetAsString("LatestVersion", "4.2.1");
    ASSERT_TRUE(RunCheck([&] { return log.Count(TLogLevel::Error, "Failed to download QuorvaneVersion.dat") > 0; }));
    // One message for the whole check, although neither of the two servers has the file.
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to download QuorvaneVersion.dat"), 1);
    EXPECT_EQ(Broadcasts, 0);
    EXPECT_EQ(Settings->GetAsString("LatestVersion"), "4.2.1");
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_F(VersionFileTest, AnUnreadableFileIsShownOnceAndNotObtainable)
{
    TMessageCapture messages;
    // Nothing in the folder: nothing happens.
    Check->VersionFileDownloaded();
    EXPECT_EQ(Broadcasts, 0);
    // A folder with the file's name exists but cannot be opened as a file, which gives a read
    // failure without changing any permissions.
    ASSERT_TRUE(QDir(Local.path()).mkdir("QuorvaneVersion.dat"));
    Check->VersionFileDownloaded();
    ASSERT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(messages.Boxes[0].Text, "Cannot check for newer version of Quorvane at this time.");
    EXPECT_EQ(Settings->GetAsString("LatestVersion"), "Not obtainable");
    // Unlike a failed download, an unreadable file still ends in a broadcast, and the setting says
    // so instead of keeping an old version.
    EXPECT_EQ(Broadcasts, 1);
    EXPECT_TRUE(Shown.isEmpty());
}

TEST(UsageDataTest, TheChoiceIsStoredOnlyWhenConfirmed)
{
    const struct
    {
        const char* Name;
        std::function<void(TfrmUsageData&)> Answer;
        // An empty optional is different from false: "decide later" confirmed with OK stores False
        // and ends the asking, while closing the dialog stores nothing.
        std::optional<bool> Send; // none: nothing stored
    } cases[] = {
        {"collect", [](TfrmUsageData& d) { d.BtnOK->click(); }, true},
        {"decide later",
         [](TfrmUsageData& d) {
             d.rbDecideLater->click();
             d.BtnOK->click();
         },
         false},
        {"closed", [](TfrmUsageData& d) { d.close(); }, std::nullopt},
        {"escape", [](TfrmUsageData& d) { QTest::keyClick(d.focusWidget() ? d.focusWidget() : static_cast<QWidget*>(&d), Qt::Key_Escape); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto settings = MakeShellSettings("usage");
        settings->SetAsBoolean("AskAboutSendingUsageData", true);
        std::unique_ptr<TAuth> start = std::make_unique<TAuth>();
        // The signed-in identity starts with the opposite of the expected answer, so the check
        // after the dialog can only pass if the answer was written to it.
        start->SetSendUsageData(!c.Send.value_or(false));
        TAuthState::Instance().SetAuth(start);
        TVersionCheck check(settings, nullptr);
        ASSERT_TRUE(AnswerModal([&] { check.AskAboutUsageData(nullptr); },
                                [&](QWidget& modal) {
                                    auto& dialog = dynamic_cast<TfrmUsageData&>(modal);
                                    EXPECT_EQ(dialog.windowTitle(), "Welcome to Quorvane");
                                    // Collecting is preselected, so the first case needs no more
                                    // than a click on OK.
                                    EXPECT_TRUE(dialog.rbCollect->isChecked());
                                    c.Answer(dialog);
                                }));
        if (c.Send) {
            EXPECT_EQ(settings->GetAsString("SendUsageData"), *c.Send ? "True" : "False");
            // The default is the opposite of what is expected here and in the other branch, so a
            // setting that is absent cannot pass for a stored one.
            EXPECT_FALSE(settings->GetBooleanDefault("AskAboutSendingUsageData", true)) << "no second prompt";
            EXPECT_EQ(TAuthState::Instance().Auth()->SendUsageData, *c.Send);
        } else {
            EXPECT_EQ(settings->GetAsString("SendUsageData"), "");
            EXPECT_TRUE(settings->GetBooleanDefault("AskAboutSendingUsageData", false)) << "asked again next time";
        }
    }
    // An empty pointer takes the identity away again, since TAuthState is shared by the tests of
    // the process.
    std::unique_ptr<TAuth> none;
    TAuthState::Instance().SetAuth(none);
}

} // namespace
} // namespace qv::test
