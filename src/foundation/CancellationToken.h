#pragma once
// The cancellation token of background work: shared by the one who may cancel and the
// workers, signalled from any thread, polled by the workers between steps. Work that
// sees it signalled raises ECancelledException and ends quietly.

#include <atomic>
#include <memory>

namespace qv {

class TCancellationToken
{
public:
    void Signal() noexcept { FSignalled.store(true, std::memory_order_release); }
    void Clear() noexcept { FSignalled.store(false, std::memory_order_release); }
    bool IsSignalled() const noexcept { return FSignalled.load(std::memory_order_acquire); }

    // Raises ECancelledException when signalled.
    void ThrowIfSignalled() const;

private:
    std::atomic<bool> FSignalled{false};
};

using TCancellationTokenPtr = std::shared_ptr<TCancellationToken>;

inline TCancellationTokenPtr CreateCancellationToken() { return std::make_shared<TCancellationToken>(); }

} // namespace qv
