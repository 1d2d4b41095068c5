/*
 * Tests how a window lends its controls to a background task and gets them back. BindTask disables
 * the controls at once on the main thread, Start hands the worker to a thread pool, and the
 * completion, which re-enables the controls and calls the OnTerminated handler, runs later from
 * the main thread's event loop. The tests therefore bind, register handlers, start, and then
 * process events until the task reports Finished. TGate holds a worker in mid-run so that the
 * state during the task can be checked without a race. Flags the worker sets are atomic; those set
 * by handlers are plain, because handlers run on the test's own thread.
 */
#include "CancellableForm.h"

#include "TaskbarForm.h"
#include "TestSupport.h"
#include "WindowTestKit.h"
#include "TestProgram.h"

#include <QCheckBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace qv;

namespace {

// A latch the worker waits on, so the test decides when it ends.
class TGate
{
public:
    // The gate never closes again, so a Wait that comes after Open returns at once and it doesn't
    // matter which thread gets there first.
    void Open()
    {
        std::lock_guard lock(FLock);
        FOpen = true;
        // Notifying with the lock still held keeps a waiter from leaving Wait before this call has
        // been made.
        FChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(FLock);
        // The predicate covers both a gate opened before the wait began and a spurious wakeup.
        FChanged.wait(lock, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// Holds one child for each way binding can treat a control: enabled, already disabled, the cancel
// button, and one nested in another control. The tests compare BoundControls as ordered lists, so
// the order in which the children are created here matters.
class TBusyForm : public TCancellableForm
{
public:
    TBusyForm()
    {
        Edit = new QLineEdit(this);
        Check = new QCheckBox(this);
        Off = new QPushButton("Off", this);
        Off->setEnabled(false);
        Cancel = new QPushButton("Cancel", this);
        Inner = new QPushButton("Inner", Check); // not a direct child
    }
    using TCancellableForm::CancellationTokens;
    using TCancellableForm::DefaultToken;

    QLineEdit* Edit;
    QCheckBox* Check;
    QPushButton* Off;
    QPushButton* Cancel;
    QPushButton* Inner;
};

// Reads the widget's own flag, leaving out its ancestors. Inner shows the difference: while Check
// is disabled, Inner's isEnabled() is false, yet this returns true.
bool Enabled(QWidget* w) { return w->isEnabledTo(w->parentWidget()); }

QV_SUITE_LABELS(CancellableFormTest, "bound-tasks");

TEST(CancellableFormTest, BindingDisablesExactlyTheEnabledDirectChildrenButCancelAndRestoresThem)
{
    TBusyForm form;
    TGate gate;
    std::atomic<bool> ran{false};
    TBindableTaskPtr task = form.BindTask([&](TBindableTask&) { gate.Wait(); ran = true; }, form.Cancel);
    EXPECT_EQ(task->Name(), "BoundTask");
    // Off is missing because it was disabled already, Inner because its parent is Check, and
    // Cancel because it was passed as the cancel button.
    EXPECT_EQ(task->BoundControls(), QList<QWidget*>({form.Edit, form.Check}));
    // The task hasn't been started yet, so these checks show that binding alone disables the
    // controls.
    EXPECT_FALSE(Enabled(form.Edit));
    EXPECT_FALSE(Enabled(form.Check));
    EXPECT_TRUE(Enabled(form.Cancel));
    EXPECT_TRUE(Enabled(form.Inner));
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(form.CancellationTokens.size(), 2u);
    EXPECT_EQ(form.CancellationTokens.front(), form.DefaultToken);

    bool terminated = false;
    task->OnTerminated([&](TBindableTask&, std::exception_ptr error) {
        terminated = true;
        // A null exception pointer means that the worker returned without throwing.
        EXPECT_FALSE(error);
    });
    task->Start();
    // The gate is still shut, so the worker can't have ended, however the threads are scheduled.
    EXPECT_FALSE(Enabled(form.Edit)) << "still running";
    gate.Open();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(Enabled(form.Edit));
    EXPECT_TRUE(Enabled(form.Check));
    EXPECT_FALSE(Enabled(form.Off)) << "disabled before the task, disabled after";
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

TEST(CancellableFormTest, WithoutCancelButtonEveryEnabledChildIsBoundAndAFailingWorkerStillRestores)
{
    TBusyForm form;
    // The cast gives the null pointer a button type, since BindTask also accepts a list of widgets
    // as its second argument.
    TBindableTaskPtr task = form.BindTask([](TBindableTask&) { throw std::runtime_error("worker failed"); },
                                          static_cast<QAbstractButton*>(nullptr));
    // With no cancel button named, Cancel is bound like the other enabled children.
    EXPECT_EQ(task->BoundControls(), QList<QWidget*>({form.Edit, form.Check, form.Cancel}));
    std::exception_ptr seen;
    task->OnTerminated([&](TBindableTask&, std::exception_ptr error) { seen = error; });
    task->Start();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    ASSERT_TRUE(seen);
    // Exception pointers compare equal when they refer to the same exception object, so the
    // handler and the task must share one.
    EXPECT_EQ(task->FatalException(), seen);
    EXPECT_TRUE(Enabled(form.Edit));
    EXPECT_TRUE(Enabled(form.Cancel));
}

TEST(CancellableFormTest, ControlsListedTwiceAreBoundOnce)
{
    TBusyForm form;
    // Naming a control doesn't override the enabled check: Off is disabled beforehand, so it is
    // left out along with the second Edit.
    TBindableTaskPtr task = form.BindTask([](TBindableTask&) {}, QList<QWidget*>{form.Edit, form.Edit, form.Off});
    EXPECT_EQ(task->BoundControls(), QList<QWidget*>({form.Edit}));
    task->Start();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    EXPECT_TRUE(Enabled(form.Edit));
}

TEST(CancellableFormTest, ACancelledTaskLeavesTheControlsToItsCaller)
{
    TBusyForm form;
    TGate gate;
    std::atomic<bool> sawCancel{false};
    TBindableTaskPtr task = form.BindTask(
        [&](TBindableTask& running) {
            // The worker reads the flag only after the gate opens, by which time the click below
            // has signalled the token.
            gate.Wait();
            sawCancel = running.IsCancelled();
        },
        form.Cancel);
    QObject::connect(form.Cancel, &QPushButton::clicked, [&] { task->CancellationToken()->Signal(); });
    bool terminated = false;
    task->OnTerminated([&](TBindableTask&, std::exception_ptr) { terminated = true; });
    task->Start();
    // click() runs the connected lambda before it returns, so the order of signal first, gate
    // second is certain.
    form.Cancel->click();
    gate.Open();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(terminated) << "the caller's handler still runs while the window lives";
    // Cancelling skips the restore: the controls stay disabled and the wait cursor stays until the
    // caller resets them.
    EXPECT_FALSE(Enabled(form.Edit));
    EXPECT_FALSE(Enabled(form.Check));
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    // The click signals the token of this one task; the window itself doesn't count as cancelled.
    EXPECT_FALSE(form.IsCancelled());
}

// The window is destroyed while its worker runs; the worker ends afterwards. Its
// completion must not touch the window or its controls (checked under ASan).
TEST(CancellableFormTest, DestroyingTheWindowMidTaskSignalsItsTokensAndTheCompletionLeavesItAlone)
{
    auto form = std::make_unique<TBusyForm>();
    QPointer<QLineEdit> edit = form->Edit;
    TGate started, gate;
    std::atomic<bool> stoppedEarly{false};
    bool terminated = false;
    TBindableTaskPtr task = form->BindTask(
        [&](TBindableTask& running) {
            started.Open();
            gate.Wait();
            stoppedEarly = running.CancellationToken()->IsSignalled();
        },
        form->Cancel);
    // Both tokens are kept here because they are read after the window has been destroyed.
    const TCancellationTokenPtr windowToken = form->DefaultToken;
    const TCancellationTokenPtr taskToken = task->CancellationToken();
    task->OnTerminated([&](TBindableTask&, std::exception_ptr) { terminated = true; });
    task->Start();
    // Makes sure the worker is really running before the window goes; otherwise the window might
    // be destroyed before the task began.
    started.Wait();
    EXPECT_FALSE(form->IsCancelled());
    // The worker is still blocked on the gate here, so the destructor must return without waiting
    // for it, or the test would hang.
    form.reset();
    EXPECT_TRUE(windowToken->IsSignalled());
    EXPECT_TRUE(taskToken->IsSignalled());
    EXPECT_TRUE(edit.isNull());
    gate.Open();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    EXPECT_TRUE(stoppedEarly);
    EXPECT_FALSE(terminated) << "no handler of a window that is gone";
    EXPECT_TRUE(task->BoundControls().isEmpty());
}

// A bound control freed while the window lives is skipped by the completion.
TEST(CancellableFormTest, AControlFreedDuringTheTaskIsSkipped)
{
    TBusyForm form;
    TGate gate;
    TBindableTaskPtr task = form.BindTask([&](TBindableTask&) { gate.Wait(); }, form.Cancel);
    task->Start();
    // Deleting Check also deletes its child Inner, so neither pointer may be used from here on.
    delete form.Check;
    gate.Open();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    EXPECT_TRUE(Enabled(form.Edit));
}

// The main thread serves nothing while the pool runs: a finished worker that waited
// for the main thread would keep the pool's only thread, and the second task would
// never start. Qt paints with the global pool and waits for it on the main thread, so
// such a wait freezes the program. The completions come afterwards from the event
// loop, and a task nobody else holds lives until its completion ran.
TEST(CancellableFormTest, AFinishedWorkerFreesItsPoolThreadAndItsCompletionFollowsFromTheEventLoop)
{
    TBusyForm form;
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::atomic<int> workersDone{0};
    int completions = 0;
    // Keeps the first task so that its state can be read; nothing in the test holds the second one
    // once its loop pass ends.
    TBindableTaskPtr held;
    for (int i = 0; i < 2; ++i) {
        // The second pass finds Edit already disabled by the first, as no completion has run yet.
        // Edit must still be enabled once both are through.
        TBindableTaskPtr task = form.BindTask([&](TBindableTask&) { ++workersDone; }, QList<QWidget*>{form.Edit});
        task->OnTerminated([&](TBindableTask&, std::exception_ptr) { ++completions; });
        task->Start(&pool);
        if (i == 0)
            held = task;
    }
    // Blocks the main thread without serving events. The ten-second limit turns a stuck pool into
    // a failed check instead of a hang.
    EXPECT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(workersDone.load(), 2);
    EXPECT_EQ(completions, 0);
    // Finished turns true with the completion, not when the worker function returns.
    EXPECT_FALSE(held->Finished());
    EXPECT_FALSE(Enabled(form.Edit));
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return completions == 2; }));
    EXPECT_TRUE(held->Finished());
    EXPECT_TRUE(Enabled(form.Edit));
}

// Where the cancel button sits in the window. The containers on its way up stay
// enabled with it; every other control is disabled while the task runs, and afterwards
// exactly what was enabled before is enabled again.
struct TCancelPlacement
{
    const char* Case;
    // Builds the rest of the window around form's Edit and returns the cancel button.
    std::function<QPushButton*(TCancellableForm& form)> Build;
    QStringList Bound; // the object names the task disables, in order
};

QPushButton* Button(const char* name, QWidget* parent, bool enabled = true)
{
    auto* button = new QPushButton(name, parent);
    button->setObjectName(name);
    button->setEnabled(enabled);
    return button;
}

QWidget* Panel(const char* name, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

// Every descendant's own enabled flag, by object name.
QHash<QString, bool> OwnFlags(QWidget& form)
{
    // Keyed by object name, so widgets within one case need distinct names or they would overwrite
    // each other's entry.
    QHash<QString, bool> flags;
    for (QWidget* w : form.findChildren<QWidget*>())
        flags.insert(w->objectName(), w->isEnabledTo(w->parentWidget()));
    return flags;
}

TEST(CancellableFormTest, TheCancelButtonAndItsContainersStayUsableWhereverItSits)
{
    // Bound lists the window's own children first, then goes down level by level towards the
    // button. In the third case the window gives Edit and Help, Panel gives Filter and Spacer, and
    // Bar gives OK.
    const TCancelPlacement cases[] = {
        {"on the window", [](TCancellableForm& form) { return Button("Cancel", &form); }, {"Edit", "Help"}},
        {"in a button bar",
         [](TCancellableForm& form) {
             QWidget* bar = Panel("Bar", &form);
             Button("OK", bar);
             // Disabled from the start, so it is absent from Bound and must still be disabled
             // afterwards.
             Button("Apply", bar, false);
             return Button("Cancel", bar);
         },
         {"Edit", "Help", "OK"}},
        {"in a bar inside a panel",
         [](TCancellableForm& form) {
             QWidget* panel = Panel("Panel", &form);
             auto* list = new QLineEdit(panel);
             list->setObjectName("Filter");
             QWidget* bar = Panel("Bar", panel);
             Button("OK", bar);
             QPushButton* cancel = Button("Cancel", bar);
             Panel("Spacer", panel);
             return cancel;
         },
         {"Edit", "Help", "Filter", "Spacer", "OK"}},
        {"in another window",
         [](TCancellableForm& form) {
             // The window flag makes this a top-level window although form is its parent, so it is
             // not among the controls expected to be bound.
             auto* other = new QWidget(&form, Qt::Window);
             other->setObjectName("Other");
             return Button("Cancel", other);
         },
         {"Edit", "Help"}},
    };
    for (const TCancelPlacement& placement : cases) {
        SCOPED_TRACE(placement.Case);
        TCancellableForm form;
        auto* edit = new QLineEdit(&form);
        edit->setObjectName("Edit");
        Button("Help", &form);
        Button("Off", &form, false);
        QPushButton* cancel = placement.Build(form);
        const QHash<QString, bool> before = OwnFlags(form);

        TGate gate;
        TBindableTaskPtr task = form.BindTask([&](TBindableTask&) { gate.Wait(); }, cancel);
        // Captures the variable, not the task it holds now, so this one connection also serves the
        // second task below.
        QObject::connect(cancel, &QPushButton::clicked, [&task] { task->CancellationToken()->Signal(); });
        QStringList bound;
        for (QWidget* w : task->BoundControls())
            bound.append(w->objectName());
        EXPECT_EQ(bound, placement.Bound);
        for (QWidget* w : form.findChildren<QWidget*>()) {
            // Skips the button, its containers, anything inside it, and separate windows with
            // their contents.
            if (w != cancel && !w->isWindow() && w->window() == &form && !cancel->isAncestorOf(w) &&
                !w->isAncestorOf(cancel)) {
                // Here isEnabled() is the right question, because a control inside a disabled
                // container is unusable whatever its own flag says.
                EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString() << " is usable while the task runs";
            }
        }
        EXPECT_TRUE(qv::test::Usable(cancel));
        task->Start();
        gate.Open();
        ASSERT_TRUE(qv::test::WaitForTask(task));
        EXPECT_EQ(OwnFlags(form), before) << "not what was enabled before";

        // The same window, cancelled through its button while the task runs.
        TGate second;
        TBindableTaskPtr again = form.BindTask([&](TBindableTask&) { second.Wait(); }, cancel);
        // Must come before the click, or the button would signal the first task, which has already
        // finished.
        task = again;
        again->Start();
        EXPECT_TRUE(qv::test::Click(cancel));
        EXPECT_TRUE(again->CancellationToken()->IsSignalled());
        second.Open();
        // The worker refers to a gate local to this loop pass, so the task has to end before the
        // pass does.
        ASSERT_TRUE(qv::test::WaitForTask(again));
    }
}

} // namespace
