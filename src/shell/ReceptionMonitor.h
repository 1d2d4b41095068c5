#pragma once
// The reception monitor: every few seconds it probes the product's application
// servers and, when they are silent, the market operator's site, combines the answer
// with the feed clients' recent traffic into a reception level, posts it (message
// 1001) and arms or disarms the feed clients.

#include "InboundQueue.h"
#include "Logging.BaseClasses.h"
#include "WSClientMonitor.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

class TSimpleHTTP;

enum class TReceptionLevel : std::uint8_t {
    rlNoConnection,
    rlNEMWeb,
    rlPolling,
    rlSocketIOPartial,
    rlSocketIOFull
};

QString ReceptionLevelName(TReceptionLevel Level);

class TReceptionMonitorThread : public TLoggingThread
{
public:
    // Either monitor may be missing; monitors and queue outlive the thread. Start()
    // starts it (Create<TReceptionMonitorThread>(false, ...) does both).
    TReceptionMonitorThread(IFeedMonitor* Monitor1, IFeedMonitor* Monitor2, TInboundQueue* OutQueue);
    ~TReceptionMonitorThread() override;

    static constexpr int PendingWaitMs = 10000;
    static constexpr int FirstPassWaitMs = 5000;
    static constexpr int FullFeedWaitMs = 10000;
    static constexpr int OtherWaitMs = 30000;

    // True when the first "PUBLIC" of the server's test file is its tenth character.
    bool TestServerFile(const QString& Host);

protected:
    void Execute() override;
    // The thread's pauses; tests step through them.
    virtual void Wait(int Milliseconds);
    // One pass; gives the level and whether both feed clients had traffic.
    TReceptionLevel Pass(bool& BothFeeds);

private:
    IFeedMonitor* FMonitor1;
    IFeedMonitor* FMonitor2;
    TInboundQueue* FOutQueue;
    std::unique_ptr<TSimpleHTTP> FHttpTester;
    QString FHttpProtocol;
};

} // namespace qv
