#pragma once
// The program's start-up, in the shell library so that tests run it in-process: the
// single-instance lock first, the services, the exception handler, the folder checks,
// the splash, the main window and the message loop. main() only calls RunProgram.

#include "Logging.BaseClasses.h"
#include "PriceBar.h"

#include <QApplication>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

// Whether a debugger traces the process (a non-zero TracerPid).
bool DebuggerAttached();

// Whether escaping exceptions reach HandleUnhandledException (the entry installs it
// unless a debugger is attached); also logs what ends the process through terminate.
void InstallExceptionHandler(bool install);

// The text the exception handler logs: class - message, and the receiver's class when
// known.
QString UnhandledExceptionText(const QString& className, const QString& message, const QString& raisedFrom);
// Logs an exception a handler let escape at ERROR, appends the report to
// "QuorvaneErrorReport.txt" in the settings folder and, when a box is wanted, shows the
// message. Never raises.
void HandleUnhandledException(const std::exception_ptr& error, const QObject* receiver, bool showBox);

// The application object: what event handlers throw ends in HandleUnhandledException
// (unless a debugger is attached), and the loop goes on.
class TQuorvaneApplication final : public QApplication
{
public:
    TQuorvaneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // What notify does around the delivery: an exception that escapes it is handled
    // (unless no handler is installed) and the delivery answers false.
    static bool Deliver(QObject* receiver, const std::function<bool()>& deliver);
};

// The lock that keeps one instance per login session ("FennickQuorvane" in the runtime
// folder). Acquire is false when another live instance holds it.
class TSingleInstance
{
public:
    TSingleInstance();
    bool Acquire();

private:
    std::unique_ptr<QLockFile> FLock;
};

// When SSL_CERT_FILE names a readable file, its certificates join the system's
// authorities in the default TLS configuration, which every client of the program
// starts from (Qt's OpenSSL backend does not read the variable itself). Verification
// stays as it is. Gives how many certificates were added.
int TrustCertificateFileOfEnvironment(const ILoggerPtr& log);

struct TProgramOptions
{
    // What the main window is made with; the entry fills what is left empty.
    TPriceBarServices Services;
    // Told the main window once it shows (tests close it from here).
    std::function<void(TPriceBarForm&)> Started;
    // The splash's life, 5 s in the program.
    int SplashMs = 5000;
    // The program registers the services and finalises the session and the container;
    // a test that set its own services up keeps them.
    bool OwnServices = true;
};

// The whole start-up on the running application object; returns the exit code.
int RunProgram(TProgramOptions options = {});

} // namespace qv
