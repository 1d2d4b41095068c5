#pragma once
// Two small tests that tell whether the computer reaches a server: a ping of a host and
// a download of a page that must hold a known marker. Each runs once on the calling
// thread (any thread), keeps a pass or fail result and returns one line for the user;
// neither raises to its caller.

#include "Logging.BaseClasses.h"

#include <QString>

#include <functional>

namespace qv {

// What one echo request brought back.
struct TPingReply
{
    bool Replied = false; // the host answered (status 0)
    double TimeMs = 0;    // the round trip as measured
};

// Sends one echo request of 32 bytes to host. May raise when no echo can be sent at all.
using TPingSender = std::function<TPingReply(const QString& host)>;

// The system's ping program: one echo of 32 bytes, the host after "--" so a host that
// begins with "-" is never read as an option. Raises when the program cannot start.
TPingReply SystemPing(const QString& host);

// Replaces the process's ping for every later test (an empty sender restores the
// system ping); returns the previous one. Tests of windows that ping put a fake here.
TPingSender SetPingSender(TPingSender sender);

class TICTestCase : public TLoggingObject
{
public:
    static constexpr const char* cPass = "OK.";
    static constexpr const char* cFail = "Failed!";

    // Runs the test; the line shown for it.
    virtual QString Execute() = 0;
    // The result is exactly "OK."; a test never run has failed.
    bool isPass() const { return FTestResult == QLatin1String(cPass); }
    bool isFail() const { return !isPass(); }
    const QString& Result() const { return FTestResult; }
    void ClearResult() { FTestResult.clear(); }

protected:
    QString FTestResult;
};

class TICWMIPingTest : public TICTestCase
{
public:
    TICWMIPingTest(QString aHost, QString aComment) : FHost(std::move(aHost)), FComment(std::move(aComment)) {}

    // Passes on a reply with a round trip above 0 ms. When no echo could be sent the
    // line names the host and the error, and the result stays as it was.
    QString Execute() override;

private:
    QString FHost;
    QString FComment;
};

class TICUrlTest : public TICTestCase
{
public:
    // The folder name the market operator's report index lists.
    static constexpr const char* cMarker = "DispatchIS_Reports";

    TICUrlTest(QString aUrl, QString aComment) : FUrl(std::move(aUrl)), FComment(std::move(aComment)) {}

    // Passes when the page fetched holds the marker; any failure of the fetch fails.
    QString Execute() override;

private:
    QString FUrl;
    QString FComment;
};

} // namespace qv
