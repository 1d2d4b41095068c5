/*
 * Runs one GET to its end on the calling thread by spinning a local event loop around Qt's
 * asynchronous reply. Signals of the reply and three timers call lambdas that share one result:
 * the headers swap the answer timer for the idle timer, and body pieces go to the sink as they
 * arrive. A time-out, a cancel and a throwing sink end the wait the same way, by aborting the
 * reply, which makes it finish and quits the loop. The outcome is sorted out after the loop from
 * what the lambdas recorded.
 */
#include "ZuWinInet.h"

#include "TestSettings.h"
#include "ThreadDispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

QPointer<QNetworkAccessManager>& MainThreadManager()
{
    // The pointer clears itself when the manager is deleted, be it by the post routine or by its
    // parent, the application, so it is not deleted twice and a later application object gets a
    // new one.
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

// While the application object still stands: its TLS connections need it to close.
void DeleteMainThreadManager() { delete MainThreadManager().data(); }

// The main thread's manager goes with the application object; a worker's with its
// thread.
QNetworkAccessManager& ThreadNetworkManager()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QPointer<QNetworkAccessManager>& main = MainThreadManager();
        if (!main) {
            main = new QNetworkAccessManager(app);
            qAddPostRoutine(DeleteMainThreadManager);
        }
        return *main;
    }
    static QThreadStorage<QNetworkAccessManager*> perThread;
    if (!perThread.hasLocalData())
        perThread.setLocalData(new QNetworkAccessManager);
    return *perThread.localData();
}

} // namespace

qint64 TZuWinInet::InMemoryBodyLimit()
{
    const qint64 mb = TTestSettings::GetValue<qint64>(QStringLiteral("Options"), QStringLiteral("InMemoryDownloadLimitMB"), 256);
    // Zero or a negative option falls back to 256, and the cap of 1048576 MB keeps the shift to
    // bytes far from overflow: 256 gives 268435456 bytes, the cap gives 2^40.
    return (mb > 0 ? std::min<qint64>(mb, qint64(1) << 20) : 256) << 20;
}

bool TZuWinInet::AppendWithin(QByteArray& body, QByteArrayView piece, qint64 limit)
{
    // Subtracting, rather than adding the two sizes, keeps the test free of overflow. With limit
    // 10 and 8 bytes held, a piece of 2 is taken and a piece of 3 refused.
    if (piece.size() > limit - body.size())
        return false;
    body.append(piece);
    return true;
}

THttpGetResult TZuWinInet::Get(const THttpGetRequest& request, const std::function<void(QByteArrayView)>& sink)
{
    if (ThreadDispatch::ApplicationClosing()) {
        THttpGetResult closing;
        closing.ErrorText = QStringLiteral("Cancelled");
        return closing;
    }
    QNetworkRequest req(request.Url);
    req.setHeader(QNetworkRequest::UserAgentHeader, request.UserAgent);
    req.setRawHeader("Cache-Control", "no-cache");
    req.setRawHeader("Pragma", "no-cache");
    for (const auto& [name, value] : request.Headers)
        req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     request.SameOriginRedirectsOnly ? QNetworkRequest::SameOriginRedirectPolicy
                                                     : QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(10);

    THttpGetResult result;
    QEventLoop loop;
    std::unique_ptr<QNetworkReply> reply(ThreadNetworkManager().get(req));
    QTimer answerTimer;
    QTimer idleTimer;
    answerTimer.setSingleShot(true);
    idleTimer.setSingleShot(true);
    answerTimer.setTimerType(Qt::PreciseTimer);
    idleTimer.setTimerType(Qt::PreciseTimer);
    bool headersSeen = false;
    QString timeoutText;

    auto status = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    auto headers = [&] {
        if (headersSeen || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        // A redirect's own headers are not the answer yet.
        const int code = status();
        // While a redirect is being followed the answer timer keeps running, so it covers the
        // whole chain. A 3xx without a target, such as 304, counts as the answer.
        if (code >= 300 && code < 400 && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()
            && !reply->isFinished())
            return;
        headersSeen = true;
        answerTimer.stop();
        idleTimer.start(request.IdleTimeoutMs);
    };
    auto drain = [&] {
        headers();
        if (!headersSeen)
            return;
        idleTimer.start(request.IdleTimeoutMs);
        // Read before the tests, so that the body of a 404, say, is emptied from the reply's
        // buffer and dropped.
        const QByteArray piece = reply->readAll();
        if (piece.isEmpty() || status() != 200 || result.SinkException)
            return;
        try {
            sink(piece);
        } catch (...) {
            // The exception must not unwind through Qt's signal delivery and event loop, so it is
            // kept here until the loop has ended.
            result.SinkException = std::current_exception();
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, headers);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (request.Sent)
        QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, [&] { request.Sent(); });
    QObject::connect(&answerTimer, &QTimer::timeout, &loop, [&] {
        timeoutText = QStringLiteral("No answer within %1 ms").arg(request.AnswerTimeoutMs);
        reply->abort();
    });
    QObject::connect(&idleTimer, &QTimer::timeout, &loop, [&] {
        timeoutText = QStringLiteral("No data for %1 ms").arg(request.IdleTimeoutMs);
        reply->abort();
    });
    // Every request polls, so that the application's closing ends it too: the task pool
    // is joined as the application goes, and a silent server would hold the exit.
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (ThreadDispatch::ApplicationClosing() || (request.Cancelled && request.Cancelled())) {
            timeoutText = QStringLiteral("Cancelled");
            reply->abort();
        }
    });
    cancelPoll.start(50);
    answerTimer.start(request.AnswerTimeoutMs);
    // A reply that finished before its signal was connected would never quit the loop. Leaving out
    // user input keeps clicks and keys from re-entering the caller while a GUI thread waits here.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Bytes may still be unread when finished arrives, and a reply that skipped the loop has
    // delivered none yet.
    if (!result.SinkException)
        drain();

    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = !timeoutText.isEmpty() ? timeoutText : reply->errorString();
    // A redirect refused this way counts as no answer, even when headers() has already noted a
    // status.
    const bool refusedRedirect = error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError;
    if (result.SinkException) {
        result.Outcome = THttpGetResult::TOutcome::BodyFailed;
        result.Status = 200;
    } else if (!headersSeen || refusedRedirect) {
        result.Outcome = THttpGetResult::TOutcome::NoAnswer;
        result.ErrorText = refusedRedirect ? QStringLiteral("Redirect refused: ") + errorText : errorText;
    } else {
        result.Status = status();
        // Error statuses set an error too; only a broken 200 body is a failure here.
        const bool bodyBroken = result.Status == 200 && error != QNetworkReply::NoError;
        result.Outcome = bodyBroken ? THttpGetResult::TOutcome::BodyFailed : THttpGetResult::TOutcome::Answered;
        if (bodyBroken)
            result.ErrorText = errorText;
    }
    // The timers and timeoutText are declared after the reply and so destroyed before it. Once
    // disconnected, the reply cannot call a lambda that still refers to them.
    reply->disconnect();
    return result;
}

void TZuWinInet::CloseThreadConnections() { ThreadNetworkManager().clearConnectionCache(); }

QStringList TZuWinInet::GetClientIPAddresses()
{
    QStringList result;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
            continue;
        result.append(address.toString());
        if (result.size() == 10)
            break;
    }
    return result;
}

} // namespace qv
