/*
 * Counts running saves and holds new ones back while a closing action runs. Enter and Leave move
 * the count, RunWhenIdle waits for it to reach zero, and both sides share one mutex and one
 * condition variable.
 */
#include "SavesInProgress.h"

#include <condition_variable>
#include <mutex>

namespace qv::SavesInProgress {

namespace {

struct TState
{
    std::mutex Lock;
    std::condition_variable Changed;
    int Count = 0;
    bool Held = false;
};

TState& State()
{
    static TState state;
    return state;
}

} // namespace

void Enter()
{
    TState& s = State();
    std::unique_lock lock(s.Lock);
    s.Changed.wait(lock, [&s] { return !s.Held; });
    ++s.Count;
}

void Leave() noexcept
{
    TState& s = State();
    {
        std::lock_guard lock(s.Lock);
        --s.Count;
    }
    s.Changed.notify_all();
}

int Count()
{
    TState& s = State();
    std::lock_guard lock(s.Lock);
    return s.Count;
}

bool RunWhenIdle(std::chrono::milliseconds timeout, const std::function<void()>& end)
{
    TState& s = State();
    bool idle = false;
    {
        std::unique_lock lock(s.Lock);
        idle = s.Changed.wait_for(lock, timeout, [&s] { return s.Count == 0; });
        // Set under the same lock as the check of the count, so no save can enter in between. It
        // is set after a time-out too.
        s.Held = true;
    }
    // A destructor lifts the hold, so waiting saves go on even when end throws.
    struct TRelease
    {
        TState& S;
        ~TRelease()
        {
            {
                std::lock_guard lock(S.Lock);
                S.Held = false;
            }
            S.Changed.notify_all();
        }
    } release{s};
    end();
    return idle;
}

} // namespace qv::SavesInProgress
