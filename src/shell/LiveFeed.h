#pragma once
// What Connect starts and the main window owns: the inbound queue, the feed clients
// with their monitors and monitor threads, and the reception monitor thread. Either
// client (and so its monitor and thread) may be absent, and so may the reception
// monitor. Freed in the order that keeps every user of a part ended before the part:
// the threads first, then the monitors, the clients and the queue last.

#include "InboundQueue.h"
#include "ReceptionMonitor.h"
#include "SocketIOClient.h"
#include "WSClientMonitor.h"

#include <memory>

namespace qv {

struct TLiveFeed
{
    std::unique_ptr<TInboundQueue> InQueue;
    std::unique_ptr<TSocketIOClient> WSClient1;
    std::unique_ptr<TSocketIOClient> WSClient2;
    std::unique_ptr<TWSClientMonitor> WSMonitor1;
    std::unique_ptr<TWSClientMonitor> WSMonitor2;
    // Plain threads, so that tests can stand in their own.
    std::unique_ptr<TWakeUpThread> ThreadCM1;
    std::unique_ptr<TWakeUpThread> ThreadCM2;
    std::unique_ptr<TWakeUpThread> ThreadRM;

    TLiveFeed() = default;
    TLiveFeed(const TLiveFeed&) = delete;
    TLiveFeed& operator=(const TLiveFeed&) = delete;
    // The threads first; the members then go in reverse order: monitors, clients, queue.
    ~TLiveFeed() { StopThreads(); }

    // Ends and frees the threads; the monitors, the clients and the queue stay.
    void StopThreads()
    {
        for (TWakeUpThread* thread : {static_cast<TWakeUpThread*>(ThreadRM.get()),
                                      static_cast<TWakeUpThread*>(ThreadCM1.get()),
                                      static_cast<TWakeUpThread*>(ThreadCM2.get())})
            if (thread)
                thread->WakeUpAndTerminate();
        for (TWakeUpThread* thread : {static_cast<TWakeUpThread*>(ThreadRM.get()),
                                      static_cast<TWakeUpThread*>(ThreadCM1.get()),
                                      static_cast<TWakeUpThread*>(ThreadCM2.get())})
            if (thread)
                thread->WaitFor();
        ThreadRM.reset();
        ThreadCM1.reset();
        ThreadCM2.reset();
    }
};

} // namespace qv
