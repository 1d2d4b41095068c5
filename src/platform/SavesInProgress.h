#pragma once
// The saves under way in the process. Every atomic save (TAtomicFile) counts itself for
// its whole length, so that the last-resort end of a shut-down that hangs waits for a
// settings or dashboard file being written instead of leaving its save undone. Any
// thread.

#include <chrono>
#include <functional>

namespace qv::SavesInProgress {

// A save begins and ends; every Enter is matched by one Leave. While an end runs
// (RunWhenIdle) a save that begins waits in Enter before it touches a file.
void Enter();
void Leave() noexcept;

// Counts one save while it lives.
class TScope
{
public:
    TScope() { Enter(); }
    ~TScope() { Leave(); }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;
};

int Count();

// Waits until no save is under way, at most timeout, then runs end with new saves held
// back, so that none starts only to be cut off. end is meant to end the process; should
// it return, saves may start again. True when no save was under way as end ran.
bool RunWhenIdle(std::chrono::milliseconds timeout, const std::function<void()>& end);

} // namespace qv::SavesInProgress
