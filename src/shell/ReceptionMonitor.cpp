/*
 * Runs a loop on its own thread that turns server probes and recent feed traffic into one
 * reception level. Execute owns the timing, the HTTP client and the posting; Pass does one round,
 * asking TestServerFile about the servers and the feed monitors about their traffic, then arms or
 * resets those monitors. Download errors are logged within the round, so a failed probe lowers the
 * level instead of ending the thread. The HTTP client exists only inside Execute, after its
 * opening pause, and both Pass and TestServerFile need it.
 */
#include "ReceptionMonitor.h"

#include "ZuQuorvaneServer.h"
#include "ZuSimpleHTTP.h"


namespace qv {

QString ReceptionLevelName(TReceptionLevel Level)
{
    switch (Level) {
    case TReceptionLevel::rlNoConnection: return QStringLiteral("No Connection");
    case TReceptionLevel::rlNEMWeb: return QStringLiteral("Poll AEMO");
    case TReceptionLevel::rlPolling: return QStringLiteral("Poll Quorvane");
    case TReceptionLevel::rlSocketIOPartial: return QStringLiteral("Partial Notification From Quorvane");
    case TReceptionLevel::rlSocketIOFull: return QStringLiteral("Full Notification From Quorvane");
    }
    return QStringLiteral("Unknown reception level %1").arg(static_cast<int>(Level));
}

TReceptionMonitorThread::TReceptionMonitorThread(IFeedMonitor* Monitor1, IFeedMonitor* Monitor2,
                                                 TInboundQueue* OutQueue)
    : TLoggingThread(QStringLiteral("Reception")), FMonitor1(Monitor1), FMonitor2(Monitor2), FOutQueue(OutQueue),
      FHttpProtocol(ZuQuorvaneServer::Scheme(true))
{
}

TReceptionMonitorThread::~TReceptionMonitorThread()
{
    // The wake-up cuts short a pause of up to 30 seconds; the wait then keeps the members alive
    // until Execute has stopped using them.
    WakeUpAndTerminate();
    WaitFor();
}

void TReceptionMonitorThread::Wait(int Milliseconds)
{
    WaitForWakeUp(Milliseconds);
}

bool TReceptionMonitorThread::TestServerFile(const QString& Host)
{
    try {
        const QString text = FHttpTester->DownloadToString(ZuQuorvaneServer::HostWithScheme(FHttpProtocol, Host)
                                                           + QStringLiteral("/Data/ZuLatest.txt"));
        // indexOf counts from 0, so nine characters must precede the word. A text without it gives
        // -1 and fails like a wrong page.
        return text.indexOf(QLatin1String("PUBLIC")) == 9;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error downloading test file from ") + Host, e);
        return false;
    }
}

TReceptionLevel TReceptionMonitorThread::Pass(bool& BothFeeds)
{
    TReceptionLevel level = TReceptionLevel::rlNoConnection;
    bool flag1 = false;
    bool flag2 = false;
    try {
        bool answered = false;
        if (ZuQuorvaneServer::AppServerCount() > 1)
            answered = TestServerFile(ZuQuorvaneServer::Server2Host());
        if (!answered)
            answered = TestServerFile(ZuQuorvaneServer::Server1Host());
        if (answered) {
            // A missing monitor leaves its flag false, so with a single feed client the level
            // stops at rlSocketIOPartial.
            flag1 = FMonitor1 && FMonitor1->WasWorkingRecently(1);
            flag2 = FMonitor2 && FMonitor2->WasWorkingRecently(1);
            level = flag1 && flag2   ? TReceptionLevel::rlSocketIOFull
                    : flag1 || flag2 ? TReceptionLevel::rlSocketIOPartial
                                     : TReceptionLevel::rlPolling;
        } else {
            // A failed probe is no answer: the clients are still disarmed below.
            try {
                const QString page = FHttpTester->DownloadToString(FHttpProtocol + QStringLiteral("://")
                                                                   + ZuQuorvaneServer::MarketOperatorHost() + u'/');
                if (page.toLower().contains(QLatin1String("<head>")))
                    level = TReceptionLevel::rlNEMWeb;
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("Error monitoring reception: ") + QString::fromUtf8(e.what()));
            }
        }
        for (IFeedMonitor* monitor : {FMonitor1, FMonitor2}) {
            if (!monitor)
                continue;
            // The comparison relies on the enum running from worst to best. Even rlNEMWeb, reached
            // when the servers gave no valid answer, arms the clients; rlNoConnection resets those
            // that are active.
            if (level > TReceptionLevel::rlNoConnection)
                monitor->SetReady(true);
            else if (monitor->ClientActive())
                monitor->Reset(true);
        }
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Error monitoring reception: ") + QString::fromUtf8(e.what()));
    }
    BothFeeds = flag1 && flag2;
    return level;
}

void TReceptionMonitorThread::Execute()
{
    GetLog()->Debug(QStringLiteral("Reception monitoring pending"));
    Wait(PendingWaitMs);
    GetLog()->Debug(QStringLiteral("Reception monitoring started"));
    // Declared before the HTTP client is made, so its destructor frees the client and logs the
    // stop whether the loop ends normally or an exception leaves Execute.
    struct TStopLog
    {
        TReceptionMonitorThread* Self;
        ~TStopLog()
        {
            Self->FHttpTester.reset();
            Self->GetLog()->Debug(QStringLiteral("Reception monitoring stopped"));
        }
    } stopLog{this};
    const ILoggerPtr log = GetLog();
    FHttpTester = std::make_unique<TSimpleHTTP>(QStringLiteral("Connectivity Test"),
                                                [log](const QString& line) { log->Debug(line); });
    TReceptionLevel previous = TReceptionLevel::rlNoConnection;
    bool firstPass = true;
    while (!Terminated()) {
        bool bothFeeds = false;
        const TReceptionLevel level = Pass(bothFeeds);
        // previous starts as rlNoConnection, so a first pass without connection logs no change.
        // The post below is made on each pass, changed or not.
        if (level != previous)
            GetLog()->Info(QStringLiteral("Reception level changed from %1 to %2")
                               .arg(ReceptionLevelName(previous), ReceptionLevelName(level)));
        try {
            FOutQueue->Post(TInboundMessage::ReceptionLevel, static_cast<int>(level));
        } catch (const std::exception& e) {
            GetLog()->Error(QStringLiteral("Error informing Price Bar the new reception level: ")
                            + QString::fromUtf8(e.what()));
        }
        previous = level;
        if (Terminated())
            break;
        // With both feeds busy the pauses run 10 s before the first pass, 5 s after it, then 10 s
        // each; with one feed or none they run 10 s, 5 s, then 30 s each.
        Wait(firstPass ? FirstPassWaitMs : bothFeeds ? FullFeedWaitMs : OtherWaitMs);
        firstPass = false;
    }
}

} // namespace qv
