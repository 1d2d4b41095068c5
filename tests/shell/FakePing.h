#pragma once
// A ping that answers from a table while it lives, in place of the system's ping, and
// records the hosts asked. Safe to call from the threads the tests run pings on; its
// state outlives it in any sender copy a late worker still holds.

#include "ConnectivityTests.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <mutex>

namespace qv::test {

class TFakePing
{
public:
    // Hosts not in the table get NoReply unless a default is set.
    static constexpr TPingReply NoReply{};
    static constexpr TPingReply Reply(double ms = 1.5) { return {true, ms}; }

    TFakePing() : FState(std::make_shared<TState>())
    {
        FPrevious = SetPingSender([state = FState](const QString& host) {
            std::lock_guard lock(state->Lock);
            state->Pinged << host;
            return state->Replies.value(host, state->Default);
        });
    }
    ~TFakePing() { SetPingSender(std::move(FPrevious)); }
    TFakePing(const TFakePing&) = delete;
    TFakePing& operator=(const TFakePing&) = delete;

    void Answer(const QString& host, TPingReply reply)
    {
        std::lock_guard lock(FState->Lock);
        FState->Replies.insert(host, reply);
    }
    void AnswerEveryHost(TPingReply reply)
    {
        std::lock_guard lock(FState->Lock);
        FState->Default = reply;
    }
    QStringList Pinged() const
    {
        std::lock_guard lock(FState->Lock);
        return FState->Pinged;
    }

private:
    struct TState
    {
        std::mutex Lock;
        QHash<QString, TPingReply> Replies;
        TPingReply Default;
        QStringList Pinged;
    };
    std::shared_ptr<TState> FState;
    TPingSender FPrevious;
};

} // namespace qv::test
