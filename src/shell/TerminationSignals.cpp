/*
 * Turns SIGTERM and SIGINT into ordinary event-loop work. OnSignal writes a byte into a socket
 * pair, QSocketNotifier reports the other end readable, and Received empties it, closes the window
 * and quits. GPipe is global because a signal handler is given no object, so two instances cannot
 * exist side by side.
 */
#include "TerminationSignals.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {

// The pipe's ends: [0] written by the handler, [1] read on the UI thread.
int GPipe[2] = {-1, -1};

void OnSignal(int)
{
    // The handler can interrupt code that has yet to read errno.
    const int saved = errno;
    const char byte = 1;
    // Nothing but an async-signal-safe write; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(GPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

TTerminationSignals::TTerminationSignals(QWidget& window) : FWindow(&window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, GPipe) != 0)
        throw EOSError(QStringLiteral("Cannot watch for the end of the session: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
    FNotifier = new QSocketNotifier(GPipe[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Received(); });
    // The handlers go in last, when both ends of the pair exist.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &FPreviousTerm);
    ::sigaction(SIGINT, &action, &FPreviousInt);
}

TTerminationSignals::~TTerminationSignals()
{
    ::sigaction(SIGTERM, &FPreviousTerm, nullptr);
    ::sigaction(SIGINT, &FPreviousInt, nullptr);
    delete FNotifier;
    ::close(GPipe[0]);
    ::close(GPipe[1]);
    GPipe[0] = GPipe[1] = -1;
}

void TTerminationSignals::Received()
{
    char bytes[16];
    // Several signals may have queued bytes; the non-blocking read ends the loop once none is
    // left.
    while (::read(GPipe[1], bytes, sizeof bytes) > 0) {
    }
    if (FWindow)
        FWindow->close();
    QCoreApplication::quit();
}

} // namespace qv
