#include "ZuQuorvaneAuthState.h"

namespace qv {

TAuthState& TAuthState::Instance()
{
    static TAuthState instance;
    return instance;
}

TAuthState::TAuthState() : FAuth(std::make_shared<const TAuth>()) {}

TAuthState::TAuthPtr TAuthState::Auth() const
{
    std::lock_guard guard(FLock);
    return FAuth;
}

void TAuthState::SetAuth(std::unique_ptr<TAuth>& NewAuth)
{
    TAuthPtr next = NewAuth ? TAuthPtr(std::move(NewAuth)) : std::make_shared<const TAuth>();
    NewAuth.reset();
    {
        std::lock_guard guard(FLock);
        FAuth.swap(next);
    }
    // next, the previous record, is released here, outside the lock.
}

} // namespace qv
