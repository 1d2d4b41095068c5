// The diagnostics page offscreen: the support buttons by the keys held, the log tail,
// the system report with its sections, its files and the account details masked, the
// download addresses, and the reset of the feed connections.
#include "DiagnosticsFrame.h"
#include "FakePing.h"
#include "ShellTestSupport.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "ZuSystemInfo.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qv::test {
namespace {

// Keeps what the page broadcasts and drops the callbacks it is given, so nothing is notified in
// these tests.
class TRecordingHub final : public IRefreshNotifier
{
public:
    TNotifierReference RegisterNotify(const TNotificationTypes&, TOctopusCallbackProc, const QString&, int,
                                      bool) override
    {
        return {};
    }
    void UnregisterNotify(const TAbstractNotifierReference&) override {}
    void Broadcast(TNotificationType kind, const IBroadcastDataPtr& data, bool async) override
    {
        // The data is not kept, just whether there was none; the reset test needs no more than
        // that.
        Sent.push_back({kind, data == nullptr, async});
    }
    QString CallbackIDs(TNotificationType) override { return QStringLiteral("<none>"); }
    bool HasNotifyRegistration(TNotificationType) override { return false; }

    struct TSent
    {
        TNotificationType Kind;
        bool NoData;
        bool Async;
    };
    std::vector<TSent> Sent;
};

QString Numbered(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    return text;
}

// Both ends are included, and a start above the end gives an empty list: the one-line case of the
// log tail asks for 1 to 0.
QStringList NumberedLines(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

// Returns void because the fatal assertions need it. They leave just this helper, so the calling
// test goes on after a failed write.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class DiagnosticsFrameTest : public ScreenshotTest
{
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that could not be made.
        ASSERT_TRUE(Folder.isValid());
        Settings = MakeShellSettings(QStringLiteral("diagnostics"));
        Hub = std::make_shared<TRecordingHub>();
    }

    std::unique_ptr<TframeTests> MakeFrame(Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        auto frame = std::make_unique<TframeTests>(Settings, Hub);
        // The hooks read the fixture's members at the time of the call, so a test can change Keys
        // or CrashReport after the frame is made. They hold this, so the frame must not be used
        // after the fixture is gone.
        frame->Modifiers = [this] { return Keys; };
        frame->LatestLogFile = [this] { return Folder.filePath(QStringLiteral("Quorvane.log")); };
        frame->ErrorReportFile = [this] { return CrashReport; };
        // Set before Initialise, because that is where the frame decides which support buttons to
        // show.
        Keys = keys;
        frame->Initialise();
        return frame;
    }

    QTemporaryDir Folder;
    std::shared_ptr<TSettings> Settings;
    std::shared_ptr<TRecordingHub> Hub;
    Qt::KeyboardModifiers Keys = Qt::NoModifier;
    // Empty means that there is no error report; the system report then has no section for it.
    QString CrashReport;
};

TEST_F(DiagnosticsFrameTest, TheSupportButtonsShowOnlyWithCtrlAndShiftHeld)
{
    // One key alone is not enough, and a further key such as Alt does not take the buttons away
    // again.
    const std::pair<Qt::KeyboardModifiers, bool> cases[] = {
        {Qt::NoModifier, false},
        {Qt::ControlModifier, false},
        {Qt::ShiftModifier, false},
        {Qt::ControlModifier | Qt::ShiftModifier, true},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, true},
    };
    auto frame = MakeFrame();
    // A child widget counts as visible just when its window is shown, so without this the
    // isVisible checks would fail for the buttons expected to show.
    frame->show();
    for (const auto& [keys, support] : cases) {
        Keys = keys;
        // The same frame is set up again with new keys, so buttons shown for one case must be
        // hidden again for another.
        frame->Initialise();
        for (QPushButton* b : {frame->btnErrorReport, frame->btnOpenLog, frame->btnOpenSettings,
                               frame->btnOpenTestSettings, frame->btnBrowseSettings, frame->btnOpenMadExcept,
                               frame->btnBrowseExe})
            EXPECT_EQ(b->isVisible(), support) << b->objectName().toStdString() << " keys " << keys.toInt();
        for (QPushButton* b : {frame->btnReload, frame->btnTest, frame->btnCopy, frame->BtnResetConnections})
            EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
    }
}

TEST_F(DiagnosticsFrameTest, TheLogTailShowsAtMostTheLast29LinesAndNeverTheFirst)
{
    const std::tuple<int, int, int> cases[] = {{10, 2, 10}, {100, 72, 100}, {30, 2, 30}, {31, 3, 31}, {1, 1, 0}};
    for (const auto& [count, from, to] : cases) {
        const QStringList expected = NumberedLines(from, to);
        // The text goes in with "\r\n" and comes back with "\n" after each line, the last one
        // included.
        EXPECT_EQ(TframeTests::LogTail(Numbered(count)), expected.isEmpty() ? QString() : expected.join(u'\n') + u'\n')
            << count << " lines";
    }
}

TEST_F(DiagnosticsFrameTest, CtrlClickOnShowLogFollowsTheLogAndAPlainClickShowsTheReport)
{
    Write(Folder.filePath(QStringLiteral("Quorvane.log")), Numbered(100).toUtf8());
    auto frame = MakeFrame();
    frame->show();
    // Ctrl alone is enough for the log; the support buttons need Shift as well.
    Keys = Qt::ControlModifier;
    EXPECT_TRUE(Click(frame->btnReload));
    EXPECT_TRUE(frame->TimLog->isActive());
    // The log may be filled in later than the click, so the test waits for the text. The report
    // after the plain click is checked at once.
    EXPECT_TRUE(WaitUntil([&] { return !frame->mmoInfo->toPlainText().isEmpty(); }, 5000));
    EXPECT_EQ(frame->mmoInfo->toPlainText(), NumberedLines(72, 100).join(u'\n') + u'\n');
    Keys = Qt::NoModifier;
    EXPECT_TRUE(Click(frame->btnReload));
    // The plain click has to stop the timer, since a further tick could put the log back over the
    // report.
    EXPECT_FALSE(frame->TimLog->isActive());
    EXPECT_TRUE(frame->mmoInfo->toPlainText().startsWith(QStringLiteral("Quorvane® Version ")));
    EXPECT_TRUE(Click(frame->btnCopy));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), frame->mmoInfo->toPlainText());
}

TEST_F(DiagnosticsFrameTest, TheReportHasItsSectionsAndFilesWithTheAccountDetailsMasked)
{
    Settings->SetAsString(QStringLiteral("User.Key"), QStringLiteral("SECRETKEY123"));
    Settings->SetAsString(QStringLiteral("User.Email"), QStringLiteral("ann@example.com"));
    Settings->SetAsString(QStringLiteral("User.EmailAlert"), QStringLiteral("alerts@example.com"));
    Settings->SetAsString(QStringLiteral("User.MobileNumber"), QStringLiteral("0412345678"));
    Settings->SetAsString(QStringLiteral("User.Name"), QStringLiteral("Ann Lee"));
    // The report has a section for Settings.ini, so the values are saved before it is made.
    Settings->Save();
    Write(Folder.filePath(QStringLiteral("Quorvane.log")), "first\nsecond\n");
    // The first round has no error report and the second has one; its heading and its text must
    // come and go with the file.
    for (const bool crashReport : {false, true}) {
        CrashReport = crashReport ? Folder.filePath(QString::fromLatin1(TframeTests::cErrorReportFile)) : QString();
        if (crashReport)
            Write(CrashReport, "exception at 0x1234\n");
        auto frame = MakeFrame();
        // LoadSystemInfo replaces what the list holds, so this line must be gone afterwards.
        // TZuSystemInfo::GetSystemInfo, tested further down, adds to the list instead.
        QStringList lines{QStringLiteral("stale")};
        frame->LoadSystemInfo(lines);
        const QString report = lines.join(u'\n');
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Quorvane® Version "))) << lines.first().toStdString();
        EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" Logging.")));
        EXPECT_FALSE(lines.contains(QStringLiteral("stale")));
        for (const char* heading : {"------ General ------", "------ Locale ------", "------ Folders ------",
                                    "------ Settings.ini ------", "------ Quorvane.log ------"})
            EXPECT_TRUE(lines.contains(QString::fromLatin1(heading))) << heading;
        for (const char* fact : {"Current time:\t", "Software Build:\tRelease", "Default Language:\t",
                                 "Positive currency format:\t", "Executable:\t"})
            EXPECT_TRUE(report.contains(QString::fromLatin1(fact))) << fact;
        EXPECT_EQ(lines.contains(QStringLiteral("------ QuorvaneErrorReport.txt ------")), crashReport);
        EXPECT_EQ(lines.contains(QStringLiteral("exception at 0x1234")), crashReport);
        EXPECT_TRUE(lines.contains(QStringLiteral("second")));
        // Looked for in the joined text rather than among the lines, so a value within a longer
        // line is found too.
        for (const char* secret : {"SECRETKEY123", "ann@example.com", "alerts@example.com", "0412345678"})
            EXPECT_FALSE(report.contains(QString::fromLatin1(secret))) << secret << " shown";
        // The key is stored protected; even so it is not for the report.
        EXPECT_TRUE(lines.contains(QStringLiteral("User.Key=********"))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Ann Lee"))) << "other settings are shown";
    }
}

TEST_F(DiagnosticsFrameTest, MaskingReplacesOnlyTheValuesOfTheAccountSettings)
{
    const std::pair<const char*, const char*> cases[] = {
        {"User.Key=ABC", "User.Key=********"},
        {"User.Email=ann@example.com", "User.Email=********"},
        {"User.EmailAlert = a@b.c", "User.EmailAlert =********"},
        {"User.MobileNumber=0412", "User.MobileNumber=********"},
        {"user.key=abc", "user.key=********"},
        {"User.Key=", "User.Key="},
        {"User.Name=Ann", "User.Name=Ann"},
        {"User.KeyHint=x", "User.KeyHint=x"},
        {"[User]", "[User]"},
    };
    for (const auto& [line, shown] : cases)
        EXPECT_EQ(TZuSystemInfo::MaskLine(QString::fromLatin1(line)), shown) << line;
}

TEST_F(DiagnosticsFrameTest, AFileThatCannotBeReadIsNamedWithTheReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString locked = Folder.filePath(QStringLiteral("locked.txt"));
    Write(locked, "x\n");
    // With the write permission alone the file is there but cannot be opened for reading, which is
    // a different case from the missing file below.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    QStringList lines{QStringLiteral("earlier")};
    TZuSystemInfo::GetSystemInfo(lines, {locked, Folder.filePath(QStringLiteral("missing.txt"))});
    // The earlier text stays at index 0 and the new part is set apart from it.
    EXPECT_EQ(lines[1], "") << "an empty line after the earlier text";
    const qsizetype heading = lines.indexOf(QStringLiteral("------ locked.txt ------"));
    // Fatal, because a heading not found gives -1, and heading + 1 would then quietly look at the
    // first line.
    ASSERT_GE(heading, 0);
    EXPECT_TRUE(lines.value(heading + 1).startsWith(QStringLiteral("Error loading ") + locked + QStringLiteral(" : ")));
    // A missing file gets no heading and no error line; the reason is given just for a file that
    // is there and fails to load.
    EXPECT_FALSE(lines.contains(QStringLiteral("------ missing.txt ------")));
}

TEST_F(DiagnosticsFrameTest, TheDownloadAddressesKeepAHostsOwnScheme)
{
    TPeerKit kit;
    // The API server is written with its own http scheme, and the ping address in the list must
    // keep it while the other addresses come out with https.
    kit.WriteTestSettings({{QStringLiteral("APIServer"), QStringLiteral("http://127.0.0.1:9")}});
    auto frame = MakeFrame();
    const QString one = QStringLiteral("https://") + kit.Server1().HostPort();
    // The order matters as well: the connection test numbers its results in this order, from Test
    // 1 for the first address to Test 6 for the market operator's reports.
    EXPECT_EQ(frame->UrlList(),
              QStringList({one + "/Data/ZuLatest.txt", "https://" + kit.Server2().HostPort() + "/Data/ZuLatest.txt",
                           one + "/Data/qv2/Zuqv2", one + "/Data/Market.zip", "http://127.0.0.1:9/ping",
                           "https://" + kit.MarketOperator().HostPort() + "/REPORTS/CURRENT/"}));
    TTestSettings::Close();
}

TEST_F(DiagnosticsFrameTest, TheConnectionTestRunsInTheBackgroundAndReportsEachAddress)
{
    TPeerKit kit;
    // Nothing listens on this port, so the sixth address fails to connect and the page has to show
    // a reason in place of a response.
    const QString closed = QStringLiteral("127.0.0.1:") + QString::number(TPeerKit::ClosedPort());
    kit.WriteTestSettings({{QStringLiteral("APIServer"), kit.Api().Url(QString())},
                           {QStringLiteral("MarketOperatorServer"), closed}});
    // Of this body the page shows "one", "two" and "three": the blank first line is dropped, both
    // kinds of line end are taken, and "four" is left out.
    kit.Server1().ServeBody(QStringLiteral("/Data/ZuLatest.txt"), "  \r\none\r\ntwo\nthree\r\nfour\r\n");
    // A zipped body is reported as "OK" instead of its bytes. The length is given outright and
    // covers the two control bytes and the text after them.
    kit.Server2().ServeBody(QStringLiteral("/Data/ZuLatest.txt"), QByteArray("PK\x03\x04zipped", 10));
    kit.Server1().Route(QStringLiteral("/Data/qv2/Zuqv2"), [](const TPeerRequest&) { return TPeerReply::WithStatus(404); });
    // The market file is reported by its size, so these 1234 bytes appear as "Downloaded 1234
    // bytes".
    kit.Server1().ServeBody(QStringLiteral("/Data/Market.zip"), QByteArray(1234, 'z'));
    kit.Api().ServeBody(QStringLiteral("/ping"), "pong");
    // The page after a run, in a light and a dark theme.
    for (const char* theme : {"Classic", "Modern Dark"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(QString::fromLatin1(theme));
        // The first answer comes late, so the window can be seen working meanwhile.
        kit.Server1().HoldHandshakes({600});
        auto frame = MakeFrame();
        QStringList pinged;
        // Takes the place of the real ping, so the run needs no network for the name tests. The
        // list has no lock, which is why it is read after the run has ended.
        frame->PingLine = [&pinged](const QString& host) {
            pinged << host; // read after the run only
            return host + QStringLiteral(" : Ping OK.");
        };
        frame->show();
        EXPECT_TRUE(Click(frame->btnTest));
        EXPECT_FALSE(frame->btnTest->isEnabled()) << "disabled while the tests run";
        bool served = false;
        // This can fire only if the window's own thread gets back to its event loop while the
        // tests run.
        QTimer::singleShot(50, frame.get(), [&] { served = true; });
        EXPECT_TRUE(WaitUntil([&] { return served; }, 5000)) << "the window keeps serving its events";
        // Had the click done the work itself, the run would be over by now. The held first answer
        // keeps it going well past the 50 ms of the timer.
        EXPECT_TRUE(frame->TestsRunning());
        // The button coming back marks the end of the run; the text and the list of pinged hosts
        // are complete from then on.
        EXPECT_TRUE(WaitUntil([&] { return frame->btnTest->isEnabled(); }, 60000));
        const QStringList lines = frame->mmoInfo->toPlainText().split(u'\n');
        const QString one = kit.Server1().Url(QString());
        // Texts that cannot be known beforehand are taken from the output itself by index and
        // checked separately below: 0 is the heading, 17 the answer to Test 3, 29 the answer to
        // Test 6 and 32 the closing line. The indexes count the lines before them, so a test that
        // gives one line more or less shifts those after it, and they have to be adjusted
        // together.
        const QStringList expected = {
            lines.value(0), "", "Testing DNS resolution.",
            // The peers are all at 127.0.0.1: the address, once, without a "data." twin.
            "127.0.0.1 : Ping OK.", "",
            "Test 1: " + one + "/Data/ZuLatest.txt", "Response:", "one", "two", "three", "",
            "Test 2: " + kit.Server2().Url("/Data/ZuLatest.txt"), "Response:", "OK", "",
            "Test 3: " + one + "/Data/qv2/Zuqv2", "Response:", lines.value(17), "",
            "Test 4: " + one + "/Data/Market.zip", "Response:", "Downloaded 1234 bytes", "",
            "Test 5: " + kit.Api().Url("/ping"), "Response:", "pong", "",
            "Test 6: https://" + closed + "/REPORTS/CURRENT/", "Response:", lines.value(29), "",
            "", lines.value(32)};
        EXPECT_EQ(lines, expected);
        EXPECT_TRUE(lines.value(0).startsWith("Quorvane® Version ") && lines.value(0).endsWith(" HTTP Test Logging."));
        // The wording of the error is left open; it just has to name the status the peer sent.
        EXPECT_TRUE(lines.value(17).contains("404")) << lines.value(17).toStdString();
        EXPECT_FALSE(lines.value(29).isEmpty());
        EXPECT_NE(lines.value(29), "Response:");
        EXPECT_TRUE(lines.value(32).startsWith("Finished at ")) << lines.value(32).toStdString();
        EXPECT_EQ(pinged, QStringList{"127.0.0.1"});
        frame->resize(640, 420);
        const QImage shot = Grab(*frame, QStringLiteral("DiagnosticsFrame-Run"));
        // Samples the middle of the text box: a lightness below 0.5 counts as dark and has to
        // agree with the theme. A box that kept its light background under "Modern Dark" fails
        // here.
        EXPECT_EQ(Lightness(shot, frame->mmoInfo->geometry().center()) < 0.5, TQuorvaneThemes::IsDarkMode());
    }
    TTestSettings::Close();
}

// The hosts the name tests ping: a host named by a DNS name has its "data." twin, an
// address is pinged as it is; ports and schemes are no part of a host.
TEST(DiagnosticsPingHostsTest, NamesHaveTheirDataTwinsAddressesArePingedAsTheyAre)
{
    const struct
    {
        const char* One;
        const char* Two;
        const char* Registration;
        QStringList Hosts;
    } cases[] = {
        {"app1.example", "app2.example", "reg.example",
         {"app1.example", "app2.example", "data.app1.example", "data.app2.example", "reg.example"}},
        {"127.0.0.1:34147", "127.0.0.1:34148", "127.0.0.1:34149", {"127.0.0.1"}},
        {"app1.example:8443", "10.0.0.2", "https://reg.example:443", {"app1.example", "10.0.0.2", "data.app1.example", "reg.example"}},
        {"[::1]:443", "app2.example", "::1", {"::1", "app2.example", "data.app2.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.One);
        EXPECT_EQ(TframeTests::PingHosts(c.One, c.Two, c.Registration), c.Hosts);
    }
}

TEST_F(DiagnosticsFrameTest, TheNameTestsPingThroughTheConnectivityPing)
{
    // Stands in for the system's ping until the test ends. The frame's PingLine is left as the
    // frame set it, so the calls below go through the page's own code.
    TFakePing ping;
    ping.Answer(QStringLiteral("app1.example"), TFakePing::Reply());
    auto frame = MakeFrame();
    ASSERT_TRUE(frame->PingLine);
    EXPECT_EQ(frame->PingLine(QStringLiteral("app1.example")), QStringLiteral("app1.example : Ping OK."));
    // This host has no entry in the table and gets the fake's default, no reply, which the page
    // words as a failure.
    EXPECT_EQ(frame->PingLine(QStringLiteral("data.app1.example")),
              QStringLiteral("data.app1.example : Failed to Ping server!"));
    EXPECT_EQ(ping.Pinged(), (QStringList{QStringLiteral("app1.example"), QStringLiteral("data.app1.example")}));
}

TEST_F(DiagnosticsFrameTest, ResetConnectionsBroadcastsTheResetAtOnce)
{
    auto frame = MakeFrame();
    frame->show();
    EXPECT_TRUE(Click(frame->BtnResetConnections));
    // Fatal, because the checks below read the first entry. A size of exactly one also shows that
    // opening the page broadcasts nothing by itself.
    ASSERT_EQ(Hub->Sent.size(), 1u);
    EXPECT_EQ(Hub->Sent[0].Kind, TNotificationType::ntResetWSConnections);
    EXPECT_TRUE(Hub->Sent[0].NoData);
    // The broadcast must not be put off: async has to be false.
    EXPECT_FALSE(Hub->Sent[0].Async);
}

TEST_F(DiagnosticsFrameTest, ScreenshotOfTheReport)
{
    Write(Folder.filePath(QStringLiteral("Quorvane.log")), Numbered(40).toUtf8());
    auto frame = MakeFrame(Qt::ControlModifier | Qt::ShiftModifier);
    frame->resize(640, 420);
    frame->show();
    // The support buttons were shown by Ctrl and Shift when the frame was set up and are to be in
    // the picture. The keys are let go before the click, as Ctrl still held would show the log in
    // place of the report.
    Keys = Qt::NoModifier;
    EXPECT_TRUE(Click(frame->btnReload));
    Grab(*frame, QStringLiteral("DiagnosticsFrame-Report"));
}

} // namespace
} // namespace qv::test
