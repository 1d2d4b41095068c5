#include "CancellableForm.h"

#include "TaskbarForm.h"
#include "TestSupport.h"

#include <QCheckBox>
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
    void Open()
    {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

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

bool Enabled(QWidget* w) { return w->isEnabledTo(w->parentWidget()); }

TEST(CancellableFormTest, BindingDisablesExactlyTheEnabledDirectChildrenButCancelAndRestoresThem)
{
    TBusyForm form;
    TGate gate;
    std::atomic<bool> ran{false};
    TBindableTaskPtr task = form.BindTask([&](TBindableTask&) { gate.Wait(); ran = true; }, form.Cancel);
    EXPECT_EQ(task->Name(), "BoundTask");
    EXPECT_EQ(task->BoundControls(), QList<QWidget*>({form.Edit, form.Check}));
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
        EXPECT_FALSE(error);
    });
    task->Start();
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
    TBindableTaskPtr task = form.BindTask([](TBindableTask&) { throw std::runtime_error("worker failed"); },
                                          static_cast<QAbstractButton*>(nullptr));
    EXPECT_EQ(task->BoundControls(), QList<QWidget*>({form.Edit, form.Check, form.Cancel}));
    std::exception_ptr seen;
    task->OnTerminated([&](TBindableTask&, std::exception_ptr error) { seen = error; });
    task->Start();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(task->FatalException(), seen);
    EXPECT_TRUE(Enabled(form.Edit));
    EXPECT_TRUE(Enabled(form.Cancel));
}

TEST(CancellableFormTest, ControlsListedTwiceAreBoundOnce)
{
    TBusyForm form;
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
            gate.Wait();
            sawCancel = running.IsCancelled();
        },
        form.Cancel);
    QObject::connect(form.Cancel, &QPushButton::clicked, [&] { task->CancellationToken()->Signal(); });
    bool terminated = false;
    task->OnTerminated([&](TBindableTask&, std::exception_ptr) { terminated = true; });
    task->Start();
    form.Cancel->click();
    gate.Open();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(terminated) << "the caller's handler still runs while the window lives";
    EXPECT_FALSE(Enabled(form.Edit));
    EXPECT_FALSE(Enabled(form.Check));
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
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
    const TCancellationTokenPtr windowToken = form->DefaultToken;
    const TCancellationTokenPtr taskToken = task->CancellationToken();
    task->OnTerminated([&](TBindableTask&, std::exception_ptr) { terminated = true; });
    task->Start();
    started.Wait();
    EXPECT_FALSE(form->IsCancelled());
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
    delete form.Check;
    gate.Open();
    ASSERT_TRUE(qv::test::ProcessEventsUntil([&] { return task->Finished(); }));
    EXPECT_TRUE(Enabled(form.Edit));
}

} // namespace
