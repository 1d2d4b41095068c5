// The program's entry: the folder checks before any window, the exception handler, the
// splash, the single-instance lock, and the program's own start-up run in-process.
#include "PriceBarTestSupport.h"

#include "LogoForm.h"
#include "ProgramEntry.h"
#include "TestProgram.h"

#include <QAbstractItemView>
#include <QDirIterator>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace qv::test {
namespace {

// Makes the missing parent folders, replaces what the file held and returns the path, so that a
// caller can build on it. The file is closed on return, so the content is on disk before the
// caller goes on. A failed open is recorded as a test failure but does not stop the test.
QString WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    return path;
}

// Every file and folder under root with the size of each file.
QStringList Listing(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A folder gets -1, as its own size depends on the file system. A report of eight bytes
        // gives "Test/report.csv 8" and its folder "Test -1". A change that keeps a file's size
        // does not show here, so content that matters has to be compared separately.
        entries << QDir(root).relativeFilePath(path) + u' ' + QString::number(it.fileInfo().isDir() ? -1 : it.fileInfo().size());
    }
    // The iterator promises no order, and two listings are compared as whole lists.
    entries.sort();
    return entries;
}

// Runs the folder check on locations inside a temporary folder. Each test gets a new fixture
// object, and with it an empty root and its own log capture.
class FolderCheckTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        ASSERT_TRUE(Root.isValid());
        // The successful steps are logged at debug level, and the tests count those lines.
        Log.SetLevel(TLogLevel::Debug);
    }

    // Gives locations that pass the check; none of the folders is made here. The order of the
    // named folders matters: a case below clears the entry at index 3, which is "Public
    // Documents".
    TPriceBarForm::TFolderLocations Writable()
    {
        TPriceBarForm::TFolderLocations f;
        for (const char* name : {"Local AppData", "Roaming AppData", "My Documents", "Public Documents"})
            f.Named.emplace_back(QLatin1String(name), Root.filePath(QLatin1String(name)));
        f.AppLocal = Root.filePath(QStringLiteral("local/Fennick/Quorvane"));
        f.SharedData = Root.filePath(QStringLiteral("docs/Quorvane"));
        return f;
    }
    // A regular file where a folder belongs: no one, root included, can make the folder.
    QString Blocked(const char* name) { return WriteFile(Root.filePath(QLatin1String(name)), "x") + QStringLiteral("/Quorvane"); }

    QTemporaryDir Root;
    TLogCapture Log;
};

// Runs the check once for each way a folder can fail and compares the result, the one message box
// and the logged steps.
TEST_F(FolderCheckTest, FailuresAreListedInOneBoxAndEveryFolderIsStillTested)
{
    // Break spoils the writable locations of a case, and Listed then reads the spoiled locations
    // to tell which entries the box has to name. An unresolved folder has no path, so it is listed
    // by its name instead.
    const struct
    {
        const char* Name;
        std::function<void(TPriceBarForm::TFolderLocations&)> Break;
        bool Passes;
        std::function<QStringList(const TPriceBarForm::TFolderLocations&)> Listed;
    } cases[] = {
        {"every folder writable", [](auto&) {}, true, [](const auto&) { return QStringList(); }},
        {"the shared folder cannot be written", [this](auto& f) { f.SharedData = Blocked("docs-file"); }, false,
         [](const auto& f) { return QStringList{f.SharedData}; }},
        {"the application folder cannot be written", [this](auto& f) { f.AppLocal = Blocked("local-file"); }, false,
         [](const auto& f) { return QStringList{f.AppLocal}; }},
        {"a folder that cannot be resolved", [](auto& f) { f.Named[3].second.clear(); }, false,
         [](const auto&) { return QStringList{QStringLiteral("Public Documents")}; }},
        {"both written folders fail", [this](auto& f) {
             f.AppLocal = Blocked("a-file");
             f.SharedData = Blocked("b-file");
         }, false, [](const auto& f) { return QStringList{f.AppLocal, f.SharedData}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMessageCapture boxes;
        TPriceBarForm::TFolderLocations folders = Writable();
        c.Break(folders);
        // The log gathers lines over all the cases, so each case counts from where the one before
        // it stopped.
        const int okBefore = Log.Count(TLogLevel::Debug, QStringLiteral("OK permissions to create folder: "));
        EXPECT_EQ(TPriceBarForm::CheckAppPermissions(Logger::GetLogger(QStringLiteral("Quorvane")), folders), c.Passes);
        const QStringList listed = c.Listed(folders);
        if (c.Passes) {
            EXPECT_TRUE(boxes.Boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(boxes.Boxes.size(), 1);
        const QString text = boxes.Boxes[0].Text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Quorvane requires read/write permission to these folders:\r\n")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("Please discuss with your IT team or check your anti-virus software.")));
        // The line break in front ties the match to the start of a line, and a count of one rules
        // out an entry listed twice.
        for (const QString& item : listed)
            EXPECT_EQ(text.count(QStringLiteral("\r\n") + item), 1) << item.toStdString();
        // A folder that can be written was still tested, whatever failed before it.
        const int written = (folders.AppLocal.contains(QStringLiteral("-file")) ? 0 : 1) +
                            (folders.SharedData.contains(QStringLiteral("-file")) ? 0 : 1);
        // Each writable folder logs two lines, one for itself and one for its sub-folder. With the
        // shared folder blocked, one folder is left and two lines are expected; with both blocked,
        // none; with just an unresolved name, four.
        EXPECT_EQ(Log.Count(TLogLevel::Debug, QStringLiteral("OK permissions to create folder: ")) - okBefore,
                  written * 2);
    }
    // The other three were still resolved and logged.
    EXPECT_GE(Log.Count(TLogLevel::Debug, QStringLiteral("Folder: Local AppData = ")), 5);
    // The count covers the whole run: one case of the five clears this folder, so one error is
    // expected.
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Failed to determine folder: Public Documents")), 1);
}

// Places a user's files under the names Test and Test.txt in both written folders, then requires
// the check to pass and leave the tree as it was.
TEST_F(FolderCheckTest, AUsersTestFolderAndFileAreNeverTouched)
{
    TMessageCapture boxes;
    const TPriceBarForm::TFolderLocations folders = Writable();
    for (const QString& folder : {folders.AppLocal, folders.SharedData}) {
        WriteFile(QDir(folder).filePath(QStringLiteral("Test.txt")), "the user's notes");
        WriteFile(QDir(folder).filePath(QStringLiteral("Test/report.csv")), "a,b\n1,2\n");
    }
    // Taken after the user's files are in place, so whatever the check leaves behind or removes
    // shows as a difference.
    const QStringList before = Listing(Root.path());
    EXPECT_TRUE(TPriceBarForm::CheckAppPermissions(Logger::GetLogger(QStringLiteral("Quorvane")), folders));
    EXPECT_EQ(Listing(Root.path()), before);
    for (const QString& folder : {folders.AppLocal, folders.SharedData}) {
        QFile notes(QDir(folder).filePath(QStringLiteral("Test.txt")));
        ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
        // The listing compares sizes alone, so the content is read back as well.
        EXPECT_EQ(notes.readAll(), "the user's notes");
    }
    // Every step was taken and logged against a folder (the tested one or its sub-folder).
    const struct
    {
        const char* Text;
        // The counts cover two folders. Each logs two folder creations and two file creations, for
        // itself and its sub-folder, but one file deletion and one folder deletion.
        int Count;
    } steps[] = {{"OK permissions to create folder: ", 4},
                 {"OK permissions to create a file in folder: ", 4},
                 {"OK permissions to delete a file in folder: ", 2},
                 {"OK permissions to delete folder: ", 2}};
    for (const auto& step : steps)
        EXPECT_EQ(Log.Count(TLogLevel::Debug, QLatin1String(step.Text)), step.Count) << step.Text;
    for (const TLogMessage& line : Log.Lines())
        EXPECT_FALSE(line.FMsg.endsWith(QStringLiteral(".txt"))) << line.FMsg.toStdString();
}

// Passes exceptions to the handler and checks the three places they can show up: the log, the
// message box and the report file. The receiver, where there is one, adds its class name to the
// text.
TEST(UnhandledExceptionTest, TextLogBoxAndReport)
{
    TLogCapture log;
    const QString report = QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("QuorvaneErrorReport.txt"));
    // The report grows by a line for each exception, so the line counts below need it to start out
    // missing.
    QFile::remove(report);
    QLabel label;
    QListView list;
    const struct
    {
        const char* Name;
        std::function<void()> Raise;
        const QObject* Receiver;
        const char* Text;
        // An arithmetic fault raised from a list view is logged and reported without a box; the
        // same fault from a label does show one.
        bool Box;
    } cases[] = {
        {"our exception from a label", [] { throw EConvertError(QStringLiteral("'x' is not a number")); }, &label,
         "EConvertError - 'x' is not a number Raised from an instance of QLabel", true},
        {"a standard exception without receiver", [] { throw std::runtime_error("gone"); }, nullptr,
         "std::runtime_error - gone", true},
        {"an arithmetic fault of a list view", [] { throw std::domain_error("sqrt"); }, &list,
         "std::domain_error - sqrt Raised from an instance of QListView", false},
        {"an arithmetic fault elsewhere", [] { throw std::domain_error("sqrt"); }, &label,
         "std::domain_error - sqrt Raised from an instance of QLabel", true},
    };
    int lines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMessageCapture boxes;
        std::exception_ptr error;
        try {
            c.Raise();
        } catch (...) {
            // Keeps the exception alive beyond the catch block, so the handler can be called with
            // it outside.
            error = std::current_exception();
        }
        HandleUnhandledException(error, c.Receiver, true);
        // The four texts differ from each other, so a count of one holds even though the log is
        // shared by the cases.
        EXPECT_EQ(log.Count(TLogLevel::Error, QLatin1String(c.Text)), 1);
        EXPECT_EQ(boxes.Boxes.size(), c.Box ? 1 : 0);
        if (c.Box && !boxes.Boxes.isEmpty()) {
            // The box leaves out the "class - message" form that the log and the report use.
            EXPECT_FALSE(boxes.Boxes[0].Text.contains(QStringLiteral(" - ")));
        }
        ++lines;
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Trimming drops the final line break, which would otherwise add an empty entry: two lines
        // would split into three.
        const QList<QByteArray> written = file.readAll().trimmed().split('\n');
        ASSERT_EQ(written.size(), lines);
        // Just the end is compared, as the line may carry more in front of the text.
        EXPECT_TRUE(written.last().endsWith(QByteArray(c.Text)));
    }
}

// Delivers calls through the application object as the event loop would, first with the handler
// installed and then without it.
TEST(UnhandledExceptionTest, WhatAHandlerThrowsIsHandledAndTheLoopGoesOn)
{
    TLogCapture log;
    TMessageCapture boxes;
    QLabel label;
    InstallExceptionHandler(true);
    // A delivery that throws returns false instead of letting the exception out. The lambda needs
    // its stated return type, since a body that just throws would be deduced as void.
    EXPECT_FALSE(TQuorvaneApplication::Deliver(&label, []() -> bool { throw EConvertError(QStringLiteral("bad")); }));
    // The next delivery still works and passes on the receiver's own result.
    EXPECT_TRUE(TQuorvaneApplication::Deliver(&label, [] { return true; }));
    EXPECT_EQ(log.Count(TLogLevel::Error, QStringLiteral("EConvertError - bad Raised from an instance of QLabel")), 1);
    EXPECT_EQ(boxes.Boxes.size(), 1);
    // Under a debugger nothing is installed: the exception goes on to where it was raised.
    InstallExceptionHandler(false);
    EXPECT_THROW(TQuorvaneApplication::Deliver(&label, []() -> bool { throw EConvertError(QStringLiteral("bad")); }),
                 EConvertError);
    // The terminate handler belongs to the whole process and would otherwise last into the tests
    // that follow.
    std::set_terminate(nullptr);
}

// The splash is created without an owner and has to delete itself. The guarded pointer does not
// own it; it turns null when the window is destroyed, which is what the wait looks for. The wait
// of 5000 leaves ample room over the splash's 30.
TEST(SplashTest, ClosesItselfAfterItsTimeAndFreesItself)
{
    QPointer<TfrmLogo> splash = new TfrmLogo(30);
    splash->show();
    EXPECT_EQ(splash->windowTitle(), QStringLiteral("Quorvane® by"));
    EXPECT_EQ(splash->size(), QSize(400, 186));
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(WaitUntil([&] { return splash.isNull(); }, 5000));
}

// The long time keeps the splash from closing itself while the gallery has it open.
QV_GALLERY_WINDOW("Splash", [] { return std::make_unique<TfrmLogo>(60000); });

QV_SUITE_LABELS(ProgramStartTest, "fork");

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ProgramStartTest : public PriceBarFixture
{
};

// Runs the whole program inside the test process, on the fixture's services, and closes the bar
// from within the running loop.
TEST_F(ProgramStartTest, TheProgramShowsTheBarAndEndsOnCloseWithTerminate)
{
    bool shown = false;
    TProgramOptions options;
    options.OwnServices = false;
    options.SplashMs = 20;
    options.Services = Services();
    // Called with the bar once the program has started. The close is put on a timer so that it
    // happens in the message loop; with the form as its context, the timer is dropped if the form
    // goes first.
    options.Started = [&](TPriceBarForm& form) {
        shown = form.isVisible() && PriceBarForm() == &form;
        QTimer::singleShot(200, &form, [&form] { form.close(); });
    };
    // Should closing the bar not end the loop, the test fails rather than hangs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "closing the bar did not end the program";
        // Ends the loop with a result other than the expected 0, so the check on the return value
        // fails too.
        QCoreApplication::exit(1);
    });
    // Has to start before the run, which does not return until the loop has ended.
    guard.start(30000);
    EXPECT_EQ(RunProgram(std::move(options)), 0);
    guard.stop();
    EXPECT_TRUE(shown);
    // The bar is gone by the time the program returns, not just hidden.
    EXPECT_EQ(PriceBarForm(), nullptr);
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Startup. CmdLine: ")), 1);
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Terminate")), 1);
    EXPECT_TRUE(Steps.contains(QStringLiteral("Configuration")));
}

// Makes the folder check fail for the real shared folder and expects the program to stop before
// any creation step, with its message box and closing log line.
TEST_F(ProgramStartTest, AFailedFolderCheckShowsNoWindowAndStillLogsTerminate)
{
    // The shared data folder lives in the documents folder: a file in its place.
    const QString shared = TSettings::GetSharedDataFolder();
    QDir(shared).removeRecursively();
    WriteFile(shared, "not a folder");
    TMessageCapture boxes;
    bool shown = false;
    TProgramOptions options;
    options.OwnServices = false;
    options.Services = Services();
    options.Started = [&](TPriceBarForm&) { shown = true; };
    // A failed check still ends with 0, so the return value does not tell it from a normal end;
    // the checks below do.
    EXPECT_EQ(RunProgram(std::move(options)), 0);
    // Removed before the assertions, so a failing one cannot leave the file where the folder
    // belongs.
    QFile::remove(shared);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(Steps.isEmpty());
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_TRUE(boxes.Boxes[0].Text.contains(QStringLiteral("\r\n") + shared));
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Terminate")), 1);
    // Other tests may leave windows that still exist, so the check is on visible bars and
    // splashes.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && (qobject_cast<TPriceBarForm*>(w) || qobject_cast<TfrmLogo*>(w)));
}

// Takes away a file the data manager needs. The failure comes during creation, later than the
// folder check, and the start callback must not be reached.
TEST_F(ProgramStartTest, ACreationThatEndsTheProgramRunsNoMessageLoop)
{
    QFile::remove(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("Market.12.dat")));
    TMessageCapture boxes;
    bool shown = false;
    TProgramOptions options;
    options.OwnServices = false;
    options.SplashMs = 20;
    options.Services = Services();
    options.Started = [&](TPriceBarForm&) { shown = true; };
    EXPECT_EQ(RunProgram(std::move(options)), 0);
    EXPECT_FALSE(shown);
    // Shows that the run ended for the intended reason, not at an earlier check.
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Failed to create Data Manager: ")), 1);
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Terminate")), 1);
}

// The second instance, run by the test below in a child process over its home.
TEST(SecondInstanceChild, EndsWithItsMessageWritingNothing)
{
    const QString home = qEnvironmentVariable("QV_SECOND_INSTANCE_HOME");
    // In an ordinary run of the whole suite the variable is not set and the test is skipped; it
    // has no meaning without a first instance.
    if (home.isEmpty())
        GTEST_SKIP() << "run by ProgramStartTest.ASecondInstanceLeavesTheFirstOnesSettingsAlone";
    // Set before the program runs, so that the folders it looks up from these variables are those
    // of the first instance.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + "/run").toUtf8());
    TMessageCapture boxes;
    EXPECT_EQ(RunProgram(), 0);
    // The whole list is compared: one message and nothing else.
    EXPECT_EQ(boxes.Messages,
              QStringList{QStringLiteral("Another instance of Quorvane is currently running. Quorvane will now close")});
}

// Holds the instance lock in this process, starts a second program in a child process and compares
// the settings file and the application folder before and after.
TEST_F(ProgramStartTest, ASecondInstanceLeavesTheFirstOnesSettingsAlone)
{
    // Has to stay in scope until the child has ended, as the child is meant to find the lock
    // taken.
    TSingleInstance first;
    ASSERT_TRUE(first.Acquire());
    Settings->SetAsString(QStringLiteral("Left"), QStringLiteral("123"));
    Settings->Save();
    const QString ini = Settings->GetSource();
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed so that it can be opened again below and read from the start.
    file.close();
    const QStringList listing = Listing(TSettings::GetAppLocal());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_SECOND_INSTANCE_HOME"), TestHome());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same test program, limited by the filter to the one test that plays the
    // second instance.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SecondInstanceChild.EndsWithItsMessageWritingNothing")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: a skipped test, or a filter that matches nothing, also ends
    // with 0. This line shows that the test did run and pass.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(Listing(TSettings::GetAppLocal()), listing);
}

} // namespace
} // namespace qv::test
