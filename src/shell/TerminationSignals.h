#pragma once
// SIGTERM (the desktop session's end) and SIGINT (Ctrl+C in a terminal) close the main
// window through its close event and end the message loop, as Exit's last step does. The
// handler only writes one byte to a pipe; the UI thread reads it and does the rest.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <csignal>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
QT_END_NAMESPACE

namespace qv {

class TTerminationSignals final : public QObject
{
public:
    // One at a time; the previous handlers come back when it goes.
    explicit TTerminationSignals(QWidget& window);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

private:
    void Received();

    QPointer<QWidget> FWindow;
    QSocketNotifier* FNotifier = nullptr;
    struct sigaction FPreviousTerm {};
    struct sigaction FPreviousInt {};
};

} // namespace qv
