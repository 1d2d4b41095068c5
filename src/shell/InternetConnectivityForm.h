#pragma once
// "Internet Connectivity Check": before sign-in, whether the program reaches its two
// application servers and, failing both, the market operator's report site, told in
// plain words. It closes by itself when both servers answer, five seconds after the
// result when one does, and waits for the user otherwise. The checks run on a worker;
// the window takes their outcome on the UI thread.

#include "CancellableForm.h"

#include <chrono>

QT_BEGIN_NAMESPACE
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
QT_END_NAMESPACE

namespace qv {

class TInternetConnectivityForm : public TCancellableForm
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds cStartDelay{50};
    static constexpr std::chrono::milliseconds cContinueDelay{5000};
    static constexpr const char* cNoProblems = "No problems";
    static constexpr const char* cOneServer =
        "Quorvane is only able to connect to one of the two Quorvane servers. This is not a problem, but if it "
        "happens regularly, please contact your IT department. For more information run the Internet Connectivity "
        "Test in Configuration/Tests.";
    static constexpr const char* cOperatorOnly =
        "Quorvane is unable to connect to the Quorvane servers. Quorvane will continue to function, but with reduced "
        "performance. Please contact your IT department. For more information run the Internet Connectivity Test in "
        "Configuration/Tests.";
    static constexpr const char* cNothing =
        "Quorvane is unable to connect to the Quorvane servers or to AEMO. Quorvane cannot function without any of "
        "these data feeds. Please check your Internet connection or contact your IT department. For more information "
        "run the Internet Connectivity Test in Configuration/Tests.";

    // continueDelay: how long a one-server result stays before it continues by itself.
    explicit TInternetConnectivityForm(QWidget* owner = nullptr,
                                       std::chrono::milliseconds continueDelay = cContinueDelay);
    ~TInternetConnectivityForm() override;

    // Shows the check modally over owner; true when at least one application server
    // was reachable at the last check before the window closed.
    static bool Execute(QWidget* owner = nullptr, std::chrono::milliseconds continueDelay = cContinueDelay);

    // 0 both servers reachable, 1 one, 2 none (also until a check has finished).
    int ErrorLevel() const { return FErrorLevel; }
    // Empties the memo and starts a check on a worker; ignored while one runs.
    void RunChecks();
    bool Checking() const { return FChecking; }
    void AddComment(const QString& line);
    void ClearComments();
    // What the end of a check shows: reachable application servers (0 to 2) and, when
    // none was, whether the market operator's site was. Two continue at once, one
    // after the continue delay.
    void ShowOutcome(int reachable, bool operatorReachable);

    // The URL test of url, or when it fails the ping of host; whether the test taken
    // passed. Blocks the calling thread for the round trips; any thread.
    static bool TestServer(const QString& url, const QString& host, const QString& comment);

    void ThemeChanged() override;

    QPlainTextEdit* mmComments = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnContinue = nullptr;
    QStatusBar* StatusBar = nullptr;
    QTimer* TimerStartTest = nullptr;
    QTimer* TimerClickContinue = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyCommentColours();

    int FErrorLevel = 2;
    bool FChecking = false;
    bool FChecked = false; // a check began or its outcome shows: showing again starts none
    bool FAlarm = false; // the memo's text shows red
};

} // namespace qv
