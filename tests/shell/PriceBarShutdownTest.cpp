// Ending the program: the tear-down order, the question about an unsaved layout, log-off,
// the end of the session's signals, and the last-resort end of a shut-down that hangs.
#include "PriceBarTestSupport.h"

#include "AtomicFile.h"
#include "TerminationSignals.h"
#include "ZuThreads.h"
#include "TestProgram.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace qv::test {
namespace {

// What the tear-down did, in order, from any thread.
class TRecorder
{
public:
    // Runs on the monitor threads as well as on the test's own thread. The list order is the order
    // in which callers got the lock.
    void Add(const QString& what)
    {
        std::lock_guard lock(FLock);
        FEvents << what;
    }
    void Clear()
    {
        std::lock_guard lock(FLock);
        FEvents.clear();
    }
    // Returns a copy made under the lock, so a test can walk the result while a thread still adds
    // to FEvents.
    QStringList Events() const
    {
        std::lock_guard lock(FLock);
        return FEvents;
    }

private:
    // Mutable so that the const Events can take the lock too.
    mutable std::mutex FLock;
    QStringList FEvents;
};

// A monitor thread that waits until told to end, and says so as it ends.
class TMonitorThread final : public TWakeUpThread
{
public:
    // The base is initialised before the members, so name is still whole when the base gets it and
    // is moved from only afterwards.
    TMonitorThread(TRecorder& recorder, QString name)
        : TWakeUpThread(name), FRecorder(recorder), FName(std::move(name))
    {
    }
    // The thread is stopped here and not left to the base: Execute uses FRecorder and FName, and
    // FName is destroyed as soon as this body ends.
    ~TMonitorThread() override
    {
        WakeUpAndTerminate();
        WaitFor();
    }

protected:
    void Execute() override
    {
        // The flag is tested again after each wake-up, so one that comes without a request to
        // terminate only leads to another wait.
        while (!Terminated())
            WaitForWakeUp(-1);
        // Added on the monitor thread before Execute returns. Whoever has waited for the thread
        // therefore finds its event in the list, which lets the tests compare the exact order.
        FRecorder.Add(FName + QStringLiteral(" ended"));
    }

private:
    TRecorder& FRecorder;
    QString FName;
};

// Sees the main window's close event as it comes.
class TCloseWatch final : public QObject
{
public:
    TCloseWatch(TPriceBarForm& form, TRecorder& recorder) : FForm(form), FRecorder(recorder)
    {
        form.installEventFilter(this);
    }
    // A filter sees the event before the form's own close handling does, so the text records
    // whether the queue still existed at the moment the close arrived.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            FRecorder.Add(FForm.InboundQueue() ? QStringLiteral("window closed, queue alive")
                                               : QStringLiteral("window closed"));
        // False lets the event go on to the form; true would swallow it and the form would never
        // handle its close.
        return false;
    }

private:
    TPriceBarForm& FForm;
    TRecorder& FRecorder;
};

QV_SUITE_LABELS(PriceBarShutdownTest, "fork");

// Puts what the threads, the client callbacks, the last resort and the close event do into one
// Recorder, so a test can compare the whole tear-down with a single list.
class PriceBarShutdownTest : public PriceBarFixture
{
protected:
    // Made with a running feed as Connect leaves it: both clients, their monitor
    // threads, the reception monitor's thread and the queue.
    TPriceBarForm& MakeRunning(bool clients = true)
    {
        TPriceBarServices s = Services();
        // Replaces the fixture's counting stub with one that also records, so the place of the
        // last resort in the order can be checked. It ends nothing.
        s.StartLastResort = [this] {
            ++LastResorts;
            Recorder.Add(QStringLiteral("last resort started"));
        };
        TPriceBarForm& form = Make(std::move(s));
        form.show();
        form.BuildTickerLabels();
        form.ConnectFinished();
        FirstDataPass(form);
        if (clients) {
            form.SetFeedThreads(TWakeUpThread::Create<TMonitorThread>(false, Recorder, QStringLiteral("client monitor 1")),
                                TWakeUpThread::Create<TMonitorThread>(false, Recorder, QStringLiteral("client monitor 2")),
                                TWakeUpThread::Create<TMonitorThread>(false, Recorder, QStringLiteral("reception monitor")));
            form.SetFeedClients([this](bool on) { Recorder.Add(QStringLiteral("client 1 %1").arg(on ? "on" : "off")); },
                                [this](bool on) { Recorder.Add(QStringLiteral("client 2 %1").arg(on ? "on" : "off")); });
        }
        // The form takes ownership of the queue whose handler refers back to that form, so the
        // reference stays valid for as long as the form holds the queue.
        form.SetInboundQueue(std::make_unique<TInboundQueue>(TPriceBarForm::InboundQueueCapacity,
                                                             [&form](const TFeedMessage& m) { form.HandleFeedMessage(m); },
                                                             &form));
        Watch = std::make_unique<TCloseWatch>(form, Recorder);
        return form;
    }

    // The watch goes first, which takes its filter off the form before the base destroys it. The
    // base must destroy the form here: Form is a base member and would otherwise outlive Recorder,
    // which the monitor threads and client callbacks refer to.
    void TearDown() override
    {
        Watch.reset();
        PriceBarFixture::TearDown();
    }

    // A shown dashboard with unsaved changes.
    void ModifyADashboard()
    {
        // The dashboard belongs to Settings and not to the form, so it stays there after the form
        // is gone.
        TDashboard& dashboard = Settings->GetDashboards().CreateNewDashboard(QStringLiteral("Work"));
        dashboard.SetModified(true);
    }

    TRecorder Recorder;
    std::unique_ptr<TCloseWatch> Watch;
};

TEST_F(PriceBarShutdownTest, ExitStopsTheFeedInOrderThenClosesAndASecondExitDoesNothing)
{
    Settings->SetAsString(QStringLiteral("SaveWindows"), QStringLiteral("Auto"));
    TPriceBarForm& form = MakeRunning();
    TMessageCapture boxes;
    form.actExitExecute();
    EXPECT_TRUE(boxes.Boxes.isEmpty()) << "saved at every close: nothing to ask";
    // The last resort starts first, so it covers a hang in any later step. The monitor threads end
    // before the clients are switched off. The plain "window closed", without "queue alive", shows
    // that the queue was already gone when the close event came.
    EXPECT_EQ(Recorder.Events(),
              QStringList({"last resort started", "client monitor 1 ended", "client monitor 2 ended",
                           "reception monitor ended", "client 1 off", "client 2 off", "window closed"}))
        << Recorder.Events().join(u'|').toStdString();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.InboundQueue(), nullptr);
    EXPECT_FALSE(form.ExitEnabled());
    EXPECT_TRUE(Settings->GetBooleanDefault(QStringLiteral("DashboardMigration"), false));
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Exit")), 1);

    // A second Exit, or a log-off, while the first one ends: nothing.
    form.actExitExecute();
    form.actLogOffExecute();
    // Starts as true so that the false below proves the callback was called and did not merely
    // stay silent.
    bool answered = true;
    form.ExitProgram([&](bool exiting) { answered = exiting; });
    EXPECT_FALSE(answered);
    // Still the seven events of the first exit: one last resort, three threads, two clients and
    // one close.
    EXPECT_EQ(Recorder.Events().size(), 7);
    EXPECT_EQ(LastResorts, 1);
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Exit")), 1);
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Log off")), 0);
}

TEST_F(PriceBarShutdownTest, WithoutClientsTheTearDownSkipsWhatIsMissing)
{
    Settings->SetAsBoolean(QStringLiteral("Poll"), true);
    TPriceBarForm& form = MakeRunning(false);
    form.actExitExecute();
    // The queue was made even without clients, so the plain "window closed" also shows that it is
    // taken down in this case.
    EXPECT_EQ(Recorder.Events(), QStringList({"last resort started", "window closed"}));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PriceBarShutdownTest, AnUnsavedLayoutIsAskedAboutAndCancelKeepsTheProgramRunning)
{
    const struct
    {
        const char* Name;
        const char* SaveWindows;
        bool Modified;
        std::optional<QMessageBox::StandardButton> Answer; // none: no question
        bool Ends;
        bool SavesLayout;
    } cases[] = {
        {"saved at every close", "Auto", true, std::nullopt, true, true},
        {"manual, nothing changed", "Manual", false, std::nullopt, true, false},
        {"manual, changed, Yes", "Manual", true, QMessageBox::Yes, true, true},
        {"manual, changed, No", "Manual", true, QMessageBox::No, true, false},
        {"manual, changed, Cancel", "Manual", true, QMessageBox::Cancel, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The layout saves are counted by a debug line, so the level has to let debug lines
        // through.
        Log.SetLevel(TLogLevel::Debug);
        // Log is kept over all the cases, so each case compares with the count from before it.
        const int savesBefore = Log.Count(TLogLevel::Debug, QStringLiteral("PriceBar: auto save windows"));
        Settings->SetAsString(QStringLiteral("SaveWindows"), QLatin1String(c.SaveWindows));
        TPriceBarForm& form = MakeRunning();
        if (c.Modified)
            ModifyADashboard();
        TMessageCapture boxes;
        if (c.Answer)
            boxes.AnswerWith(*c.Answer);
        // Starts as the opposite of the expected answer, so a callback that is never called fails.
        // For Cancel it starts true and has to become false.
        bool exiting = !c.Ends;
        form.ExitProgram([&](bool e) { exiting = e; });
        EXPECT_EQ(exiting, c.Ends);
        // An assertion and not an expectation, because the lines below read Boxes[0].
        ASSERT_EQ(boxes.Boxes.size(), c.Answer ? 1 : 0);
        if (c.Answer) {
            EXPECT_EQ(boxes.Boxes[0].Text,
                      QStringLiteral("There are unsaved changes to your work layout. Do you wish to save them?"));
            EXPECT_EQ(boxes.Boxes[0].Standard(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        }
        EXPECT_EQ(form.isVisible(), !c.Ends);
        EXPECT_EQ(form.ExitEnabled(), !c.Ends);
        EXPECT_EQ(Log.Count(TLogLevel::Debug, QStringLiteral("PriceBar: auto save windows")) - savesBefore,
                  c.SavesLayout ? 1 : 0);
        if (!c.Ends) {
            // The feed is untouched: nothing stopped, the queue still takes messages.
            EXPECT_TRUE(Recorder.Events().isEmpty()) << Recorder.Events().join(u'|').toStdString();
            ASSERT_NE(form.InboundQueue(), nullptr);
            EXPECT_TRUE(form.InboundQueue()->Post(TInboundMessage::ReceptionLevel, 2));
        }
        // The recorder is cleared only after the form is gone. After Cancel the monitor threads
        // are still running, and what they add while they end must not leak into the next case.
        Watch.reset();
        Form.reset();
        Recorder.Clear();
        // The modified dashboard would otherwise survive in Settings, and the case where nothing
        // changed would follow one that left unsaved changes behind.
        Settings->GetDashboards().Clear();
    }
}

TEST_F(PriceBarShutdownTest, LogOffForgetsTheKeySoTheNextStartSignsInAgain)
{
    Settings->SetAsString(QStringLiteral("User.Key"), QStringLiteral("0cc175b9c0f1b6a831c399e269772661"));
    // Puts the key into the file, so finding it empty after the reload proves that logging off
    // wrote the change to disk and not just to memory.
    Settings->Save();
    TPriceBarForm& form = MakeRunning();
    form.actLogOffExecute();
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Log off")), 1);
    EXPECT_FALSE(form.isVisible());
    Watch.reset();
    Form.reset();

    // The next start reads its settings from the file.
    Settings = MakeProgramSettings();
    EXPECT_TRUE(Settings->GetAsString(QStringLiteral("User.Key")).isEmpty());
    int signIns = 0;
    QStringList dialogs;
    TPriceBarServices s = Services();
    // Stands for the sign-in: it notes a dialog only when the key is empty, and it never calls the
    // callback, so the form stays without an answer.
    s.SignIn = [&](TPriceBarForm& bar, std::function<void(bool)>) {
        ++signIns;
        if (bar.AppSettings().GetAsString(QStringLiteral("User.Key")).isEmpty())
            dialogs << QStringLiteral("sign-in dialog");
    };
    Make(std::move(s));
    EXPECT_TRUE(WaitUntil([&] { return signIns > 0; }, 5000));
    // Exactly one entry, so a second sign-in with an empty key would fail here as well.
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("sign-in dialog")});
}

// A full disk: every write of a save fails.
ssize_t FailingWrite(int, const void*, std::size_t)
{
    // A failed write reports -1 and leaves its reason in errno, so both are set.
    errno = ENOSPC;
    return -1;
}

TEST_F(PriceBarShutdownTest, AFailedSaveOfTheEmptiedKeyIsShownAndTheShutDownGoesOn)
{
    Settings->SetAsString(QStringLiteral("User.Key"), QStringLiteral("0cc175b9c0f1b6a831c399e269772661"));
    Settings->Save();
    TPriceBarForm& form = MakeRunning();
    TMessageCapture boxes;
    // Replaced only after the key has been saved normally, so the first save to fail is one made
    // by the log-off.
    const AtomicFileCalls::TCalls previous = AtomicFileCalls::Replace({FailingWrite, nullptr, nullptr});
    form.actLogOffExecute();
    // Put back before the checks, since a failing ASSERT returns from the test at once and would
    // leave later saves failing.
    AtomicFileCalls::Replace(previous);
    // More than one save may fail on the way out, yet the next check allows just one box.
    EXPECT_GE(Log.Count(TLogLevel::Error, QStringLiteral("Failed to save settings")), 1);
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Boxes[0].Text.startsWith(QStringLiteral("Failed to save settings: ")));
    EXPECT_FALSE(boxes.Boxes[0].Text.contains(QStringLiteral("0cc175b9"))) << "no key in the box";
    // The shut-down went on to its end.
    EXPECT_EQ(Recorder.Events().last(), QStringLiteral("window closed"));
    EXPECT_FALSE(form.ExitEnabled());
}

TEST_F(PriceBarShutdownTest, TheSessionsEndClosesTheWindowThroughItsCloseEvent)
{
    TPriceBarForm& form = MakeRunning();
    {
        // The inner block ends this object's life before the handlers are looked at below.
        const TTerminationSignals endOfSession(form);
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(signal);
            // The window is shown again for each signal, because the one before has closed it. The
            // feed runs only in the first round.
            form.show();
            Recorder.Clear();
            ::raise(signal);
            // The close is not expected to be complete when raise returns, so the test waits for
            // up to five seconds.
            EXPECT_TRUE(WaitUntil([&] { return !form.isVisible(); }, 5000));
            // The filter matches both texts of the watch, with the queue alive or without it.
            EXPECT_FALSE(Recorder.Events().filter(QStringLiteral("window closed")).isEmpty());
        }
        EXPECT_TRUE(Settings->GetBooleanDefault(QStringLiteral("DashboardMigration"), false));
        EXPECT_EQ(form.InboundQueue(), nullptr) << "the feed stops with the window";
    }
    // The previous handlers are back: the default one would end this program.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    // A null new action makes sigaction only read the current one, so this check changes nothing.
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// The child of the test below: a monitor thread that never ends hangs the tear-down.
class TStuckThread final : public TWakeUpThread
{
public:
    TStuckThread() : TWakeUpThread(QStringLiteral("stuck monitor")) {}

protected:
    void Execute() override
    {
        // Never looks at Terminated, so a request to end has no effect and waiting for this thread
        // never returns.
        for (;;)
            ::sleep(60);
    }
};

// A suite of its own, so that the parent test can pick exactly this test by name.
class PriceBarHungShutdownChild : public PriceBarFixture
{
};

TEST_F(PriceBarHungShutdownChild, ExitWithAHungMonitorThread)
{
    // In an ordinary run the test is skipped, because the real last resort would end the whole
    // test program along with the suites still to come.
    if (qEnvironmentVariableIsEmpty("QV_HUNG_SHUTDOWN_CHILD"))
        GTEST_SKIP() << "run by PriceBarShutdownTest.AHungTearDownEndsTheProcessTenSecondsAfterExit";
    TPriceBarServices s = Services();
    s.StartLastResort = nullptr; // the real one
    TPriceBarForm& form = Make(std::move(s));
    form.show();
    // One stuck thread is enough to hold up the tear-down, so the other two places stay empty.
    form.SetFeedThreads(TWakeUpThread::Create<TStuckThread>(false), nullptr, nullptr);
    std::printf("EXIT CHOSEN\n");
    // Output to a pipe is buffered, so without the flush the parent would not see the marker while
    // the child hangs.
    std::fflush(stdout);
    form.actExitExecute();
    // Reached only if the exit returns. The parent searches the output for this text.
    ADD_FAILURE() << "the tear-down got past the hung thread";
}

TEST_F(PriceBarShutdownTest, AHungTearDownEndsTheProcessTenSecondsAfterExit)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_HUNG_SHUTDOWN_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The test program starts itself again, narrowed by the filter to the child test; the
    // environment variable keeps that test from being skipped.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PriceBarHungShutdownChild.ExitWithAHungMonitorThread")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    QElapsedTimer sinceExit;
    // The wait is long because it covers the child's start-up, which is not part of the measured
    // time.
    while (!output.contains("EXIT CHOSEN") && child.waitForReadyRead(120000))
        output += child.readAll();
    // Starts once the marker has been read, a little after the child printed it. The measured time
    // can therefore fall short of ten seconds, which the lower bound of 9000 ms allows for; 15000
    // ms leaves room for a slow end.
    sinceExit.start();
    ASSERT_TRUE(output.contains("EXIT CHOSEN")) << output.toStdString();
    ASSERT_TRUE(child.waitForFinished(60000)) << "still running a minute after Exit";
    const qint64 elapsed = sinceExit.elapsed();
    output += child.readAll();
    EXPECT_GE(elapsed, 9000) << output.toStdString();
    EXPECT_LE(elapsed, 15000) << output.toStdString();
    // Normal means that the process exited by itself and was not killed by a signal; the exit code
    // is not checked.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(output.contains("the tear-down got past")) << output.toStdString();
    EXPECT_FALSE(output.contains("[  PASSED  ]")) << "ended by the last resort, not by the test's end";
}

} // namespace
} // namespace qv::test
