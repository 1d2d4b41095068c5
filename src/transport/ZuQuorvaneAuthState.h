#pragma once
// The one holder of the current sign-in for the whole process. The record in place is
// never changed: a sign-in puts a new one in its place in one step, and every reader
// holds its own reference, so a background task never sees a record freed under it.

#include "ZuQuorvaneAuth.h"

#include <memory>
#include <mutex>

namespace qv {

class TAuthState
{
public:
    using TAuthPtr = std::shared_ptr<const TAuth>;

    // The process's instance, made on first use; it starts with an empty TAuth.
    static TAuthState& Instance();

    TAuthState();
    TAuthState(const TAuthState&) = delete;
    TAuthState& operator=(const TAuthState&) = delete;

    // The current record; safe from any thread, never null.
    TAuthPtr Auth() const;
    // Takes NewAuth (left null) in place of the current record, which goes when its
    // last reader lets it go. A null NewAuth puts an empty record in place.
    void SetAuth(std::unique_ptr<TAuth>& NewAuth);

private:
    mutable std::mutex FLock;
    TAuthPtr FAuth;
};

} // namespace qv
