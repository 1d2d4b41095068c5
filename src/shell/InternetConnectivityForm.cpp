/*
 * Tests two servers on a worker and, when neither answers, a third site, then turns the result
 * into an error level, a message and, for good results, an automatic close. Showing the window
 * starts a short timer that leads to RunChecks. The bound task fills a shared outcome, and its
 * termination callback passes that to ShowOutcome. The user, the continue timer and ShowOutcome
 * all close the window through the same Continue button, after which Execute reads the error
 * level.
 */
#include "InternetConnectivityForm.h"

#include "ConnectivityTests.h"
#include "Logger.h"
#include "QuorvaneThemes.h"
#include "ZuQuorvaneServer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <memory>

namespace qv {

namespace {

// One place to test: the address fetched, the host pinged when the fetch fails, and
// the name the log gives it.
struct TTarget
{
    QString Url;
    QString Host;
    QString Comment;
};

// The path goes into the address and the log name only; the ping gets the bare host.
TTarget Target(const QString& host, const QString& path)
{
    return {ZuQuorvaneServer::HostWithScheme(ZuQuorvaneServer::Scheme(true), host) + path, host, host + path};
}

} // namespace

TInternetConnectivityForm::TInternetConnectivityForm(QWidget* owner, std::chrono::milliseconds continueDelay)
    : TCancellableForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("InternetConnectivityForm"));
    setWindowTitle(QStringLiteral("Internet Connectivity Check"));

    mmComments = new QPlainTextEdit(this);
    mmComments->setObjectName(QStringLiteral("mmComments"));
    mmComments->setReadOnly(true);
    mmComments->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    btnTest = new QPushButton(QStringLiteral("Repeat Check"), this);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnContinue = new QPushButton(QStringLiteral("Continue"), this);
    btnContinue->setObjectName(QStringLiteral("btnContinue"));
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);

    TimerStartTest = new QTimer(this);
    TimerStartTest->setObjectName(QStringLiteral("TimerStartTest"));
    TimerStartTest->setInterval(cStartDelay);
    TimerStartTest->setSingleShot(true);
    TimerClickContinue = new QTimer(this);
    TimerClickContinue->setObjectName(QStringLiteral("TimerClickContinue"));
    TimerClickContinue->setInterval(continueDelay);
    TimerClickContinue->setSingleShot(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnTest);
    buttons->addStretch();
    buttons->addWidget(btnContinue);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    body->addWidget(mmComments, 1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar);
    setFixedSize(385, 248);

    connect(TimerStartTest, &QTimer::timeout, this, [this] {
        TimerStartTest->stop();
        RunChecks();
    });
    // Going through click() gives the timer the same ending as the user: modal result first, then
    // close.
    connect(TimerClickContinue, &QTimer::timeout, this, [this] { btnContinue->click(); });
    connect(btnTest, &QPushButton::clicked, this, [this] { RunChecks(); });
    connect(btnContinue, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        close();
    });
    // Comes after the memo is created, because ApplyCommentColours writes to mmComments. Called
    // from a constructor, it runs this class's version even for a derived object.
    ThemeChanged();
}

TInternetConnectivityForm::~TInternetConnectivityForm() = default;

bool TInternetConnectivityForm::Execute(QWidget* owner, std::chrono::milliseconds continueDelay)
{
    TInternetConnectivityForm form(owner, continueDelay);
    form.CentreOn(nullptr);
    form.ShowModal();
    // The level starts at 2, so a window closed before its first outcome gives false. The modal
    // result plays no part, and a cancelled repeat leaves the level of the check before it.
    return form.FErrorLevel != 2;
}

void TInternetConnectivityForm::showEvent(QShowEvent* event)
{
    TCancellableForm::showEvent(event);
    if (!FChecked)
        TimerStartTest->start();
}

void TInternetConnectivityForm::AddComment(const QString& line) { mmComments->appendPlainText(line); }

void TInternetConnectivityForm::ClearComments() { mmComments->clear(); }

bool TInternetConnectivityForm::TestServer(const QString& url, const QString& host, const QString& comment)
{
    // The ping runs only after a failed fetch. The method is static and touches no widget, just
    // its arguments and the logger, which is what lets the worker call it.
    TICUrlTest page(url, comment);
    page.Execute();
    if (page.isPass())
        return true;
    TICWMIPingTest ping(host, comment);
    ping.Execute();
    if (!ping.isPass())
        return false;
    // Counted as reachable all the same; the log keeps the difference.
    Logger::GetLogger(QStringLiteral("TInternetConnectivityForm"))->Warn(comment + QStringLiteral(" reachable by ping only"));
    return true;
}

void TInternetConnectivityForm::RunChecks()
{
    // The button is handed to the task below, but the start timer and direct callers do not go
    // through it, so the flag is what keeps two checks from overlapping.
    if (FChecking)
        return;
    ClearComments();
    AddComment(QStringLiteral("Running..."));
    // The addresses are worked out before the task starts and captured by value, so the worker
    // needs nothing from the form.
    const std::array<TTarget, 2> servers = {Target(ZuQuorvaneServer::Server1Host(), QStringLiteral("/Data/ZuLatest.txt")),
                                            Target(ZuQuorvaneServer::Server2Host(), QStringLiteral("/Data/ZuLatest.txt"))};
    const TTarget marketOperator = Target(ZuQuorvaneServer::MarketOperatorHost(), QStringLiteral("/REPORTS/CURRENT/"));
    struct TOutcome
    {
        int Reachable = 0;
        bool OperatorReachable = false;
    };
    // RunChecks returns while the worker is still running, so both lambdas share ownership of the
    // result. The worker writes it and the callback reads it after the worker has ended, hence no
    // lock.
    auto outcome = std::make_shared<TOutcome>();
    FChecked = true;
    FChecking = true;
    const TBindableTaskPtr task = BindTask(
        [servers, marketOperator, outcome](TBindableTask& self) {
            for (const TTarget& server : servers) {
                // Cancelling is noticed between tests only; a fetch or ping under way is finished
                // first.
                if (self.IsCancelled())
                    return;
                if (TestServer(server.Url, server.Host, server.Comment))
                    ++outcome->Reachable;
            }
            // With one server reachable this test is skipped and OperatorReachable stays false,
            // which does no harm because ShowOutcome reads it only when the count is 0.
            if (outcome->Reachable == 0 && !self.IsCancelled())
                outcome->OperatorReachable =
                    TestServer(marketOperator.Url, marketOperator.Host, marketOperator.Comment);
        },
        QList<QWidget*>{btnTest});
    // Set before Start so that even a very short task finds its callback. The busy flag is cleared
    // on cancellation too, or no later check could begin; only the display is skipped then.
    task->OnTerminated([this, outcome](TBindableTask& self, const std::exception_ptr&) {
        FChecking = false;
        if (!self.IsCancelled())
            ShowOutcome(outcome->Reachable, outcome->OperatorReachable);
    });
    task->Start();
}

void TInternetConnectivityForm::ShowOutcome(int reachable, bool operatorReachable)
{
    FChecked = true;
    // Reset before the colours are applied, so a good repeat turns red text back to normal. The
    // level, too, is set before the click below, because click() runs the closing handler at once.
    FAlarm = false;
    if (reachable >= 2) {
        FErrorLevel = 0;
        ApplyCommentColours();
        AddComment(QString::fromLatin1(cNoProblems));
        btnContinue->click();
    } else if (reachable == 1) {
        FErrorLevel = 1;
        ApplyCommentColours();
        AddComment(QString::fromLatin1(cOneServer));
        // A check repeated meanwhile leaves a pending start as it is.
        if (!TimerClickContinue->isActive())
            TimerClickContinue->start();
    } else {
        FErrorLevel = 2;
        FAlarm = true;
        ApplyCommentColours();
        AddComment(QString::fromLatin1(operatorReachable ? cOperatorOnly : cNothing));
    }
}

void TInternetConnectivityForm::ThemeChanged()
{
    TCancellableForm::ThemeChanged();
    ApplyCommentColours();
}

void TInternetConnectivityForm::ApplyCommentColours()
{
    // The memo stands out as a tip does; its text is black (a dark theme's own text
    // colour), or red when nothing is reachable, kept readable on a dark tip colour.
    const QPalette application = QApplication::palette();
    // Both colours are worked out afresh from the application palette on each call, so a theme
    // change and a changed FAlarm are served alike. Starting from the memo's own palette leaves
    // its other colour roles as they were.
    const QColor background = application.color(QPalette::ToolTipBase);
    QPalette palette = mmComments->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, FAlarm ? TQuorvaneThemes::AdaptColour(QColor(Qt::red), background, true)
                                            : TQuorvaneThemes::LightOrDark(QColor(Qt::black),
                                                                           application.color(QPalette::ToolTipText)));
    mmComments->setPalette(palette);
}

} // namespace qv
