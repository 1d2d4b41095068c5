#pragma once
// A window whose heavier work runs on the thread pool as bound tasks: while one runs
// the window shows the busy cursor and the controls bound to it are disabled; when the
// window is destroyed every token it registered is signalled, so running work sees
// that its window is gone and drops its results.

#include "CancellationToken.h"
#include "QuorvaneForm.h"

#include <QList>
#include <QPointer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QThread;
class QThreadPool;
QT_END_NAMESPACE

namespace qv {

class TCancellableForm;

// A task bound to a window. Made by TCancellableForm::BindTask (which disables the
// controls); the caller sets the termination handler and starts it.
class TBindableTask : public std::enable_shared_from_this<TBindableTask>
{
public:
    // Runs on a pool thread; must not touch the window, only values captured before.
    using TWorker = std::function<void(TBindableTask& task)>;
    // Runs on the UI thread after the window was restored, while the window lives;
    // error is the worker's exception, if it raised.
    using TTerminated = std::function<void(TBindableTask& task, std::exception_ptr error)>;

    static QString Name() { return QStringLiteral("BoundTask"); }
    // The token a cancel button signals; the worker polls it.
    const TCancellationTokenPtr& CancellationToken() const { return FToken; }
    // Signalled when the task or its window is cancelled.
    bool IsCancelled() const { return FToken->IsSignalled() || FFormToken->IsSignalled(); }

    TBindableTask& OnTerminated(TTerminated handler);
    // Starts the worker on pool (the program's task pool when none). Once only.
    void Start(QThreadPool* pool = nullptr);
    // True once the completion has run on the UI thread.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // The worker's exception, kept with the task.
    std::exception_ptr FatalException() const { return FError; }
    // The thread that bound the task.
    QThread* Thread() const { return FThread; }
    // The controls the task disabled.
    QList<QWidget*> BoundControls() const;

private:
    friend class TCancellableForm;
    struct TKey
    {
    };

public:
    TBindableTask(TKey, TCancellableForm& form, TWorker worker, const QList<QWidget*>& controls);

private:
    void Run();
    void Complete(); // UI thread

    QPointer<TCancellableForm> FForm;
    TCancellationTokenPtr FFormToken;
    TCancellationTokenPtr FToken = CreateCancellationToken();
    TWorker FWorker;
    TTerminated FTerminated;
    QThread* FThread = nullptr;
    std::vector<QPointer<QWidget>> FControls;
    std::exception_ptr FError;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
};

using TBindableTaskPtr = std::shared_ptr<TBindableTask>;

class TCancellableForm : public TLoggingForm
{
    Q_OBJECT
public:
    explicit TCancellableForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~TCancellableForm() override;

    // A task over the given controls: those enabled now are disabled until it ends.
    TBindableTaskPtr BindTask(TBindableTask::TWorker worker, const QList<QWidget*>& controls);
    // A task over the window's direct child controls but cancelButton (may be none); a
    // button inside containers keeps them enabled and binds their other children instead.
    TBindableTaskPtr BindTask(TBindableTask::TWorker worker, QAbstractButton* cancelButton);

    // Whether the window's destruction has begun.
    bool IsCancelled() const { return !DefaultToken || DefaultToken->IsSignalled(); }

protected:
    TCancellationTokenPtr DefaultToken;
    std::vector<TCancellationTokenPtr> CancellationTokens;

private:
    friend class TBindableTask;
};

} // namespace qv
