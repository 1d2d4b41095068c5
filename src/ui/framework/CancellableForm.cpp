#include "CancellableForm.h"

#include "ThreadDispatch.h"

#include <QAbstractButton>
#include <QThread>

#include <algorithm>

namespace qv {

TBindableTask::TBindableTask(TKey, TCancellableForm& form, TWorker worker, const QList<QWidget*>& controls)
    : FForm(&form), FFormToken(form.DefaultToken), FWorker(std::move(worker)), FThread(QThread::currentThread())
{
    for (QWidget* control : controls) {
        // Only controls enabled now: one disabled before stays disabled afterwards.
        if (!control || !control->isEnabledTo(control->parentWidget()))
            continue;
        if (std::find(FControls.begin(), FControls.end(), control) != FControls.end())
            continue;
        FControls.emplace_back(control);
    }
    form.setCursor(Qt::WaitCursor);
    for (const QPointer<QWidget>& control : FControls)
        control->setEnabled(false);
}

QList<QWidget*> TBindableTask::BoundControls() const
{
    QList<QWidget*> controls;
    for (const QPointer<QWidget>& control : FControls)
        if (control)
            controls.append(control.data());
    return controls;
}

TBindableTask& TBindableTask::OnTerminated(TTerminated handler)
{
    FTerminated = std::move(handler);
    return *this;
}

void TBindableTask::Start(QThreadPool* pool)
{
    if (FStarted.exchange(true))
        return;
    // The job holds the task, so it lives until its completion ran, window or not.
    ThreadDispatch::RunPooled([self = shared_from_this()] { self->Run(); }, pool);
}

void TBindableTask::Run()
{
    try {
        FWorker(*this);
    } catch (...) {
        FError = std::current_exception();
    }
    // Queued, not synchronised: the pool thread is free at once, and a pool full of
    // finished workers waiting for a busy main thread cannot stall it.
    ThreadDispatch::Queue([self = shared_from_this()] { self->Complete(); });
}

void TBindableTask::Complete()
{
    FFinished.store(true, std::memory_order_release);
    // A window that is gone is never touched, whatever the tokens say; a cancelled
    // task leaves the window to whoever cancelled it.
    if (!FForm)
        return;
    if (!IsCancelled()) {
        FForm->unsetCursor();
        for (const QPointer<QWidget>& control : FControls)
            if (control)
                control->setEnabled(true);
    }
    if (FTerminated)
        FTerminated(*this, FError);
}

TCancellableForm::TCancellableForm(QWidget* parent, Qt::WindowFlags flags)
    : TLoggingForm(parent, flags), DefaultToken(CreateCancellationToken())
{
    CancellationTokens.push_back(DefaultToken);
}

TCancellableForm::~TCancellableForm()
{
    for (const TCancellationTokenPtr& token : CancellationTokens)
        token->Signal();
    // Tasks still running keep their own reference to the tokens.
    CancellationTokens.clear();
}

TBindableTaskPtr TCancellableForm::BindTask(TBindableTask::TWorker worker, const QList<QWidget*>& controls)
{
    QV_ASSERT_MAIN_THREAD();
    auto task = std::make_shared<TBindableTask>(TBindableTask::TKey{}, *this, std::move(worker), controls);
    CancellationTokens.push_back(task->CancellationToken());
    return task;
}

TBindableTaskPtr TCancellableForm::BindTask(TBindableTask::TWorker worker, QAbstractButton* cancelButton)
{
    // The cancel button may sit in a button bar or a panel: the containers on its way up
    // stay enabled (a disabled container disables everything in it), and their other
    // children are bound instead, level by level from the window down.
    QList<QWidget*> path;
    for (QWidget* w = cancelButton; w && w != this && !w->isWindow(); w = w->parentWidget())
        path.prepend(w);
    if (path.isEmpty() || path.first()->parentWidget() != this)
        path.clear(); // no button, or not one of this window's
    QList<QWidget*> controls;
    QWidget* level = this;
    for (int depth = 0;; ++depth) {
        QWidget* keep = depth < path.size() ? path[depth] : nullptr;
        const QList<QWidget*> children = level->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* child : children)
            if (child != keep && !child->isWindow())
                controls.append(child);
        if (!keep || keep == cancelButton)
            break;
        level = keep;
    }
    return BindTask(std::move(worker), controls);
}

} // namespace qv
