/*
 * Creates an object's logger on first use and publishes it by atomic exchange; a losing thread
 * discards its own.
 */
#include "Logging.BaseClasses.h"

namespace qv {

ILoggerPtr TLazyLogger::Get(const std::type_info& owner) const
{
    ILoggerPtr log = FLog.load(std::memory_order_acquire);
    if (log)
        return log;
    ILoggerPtr created = Logger::GetLogger(ClassNameOf(owner));
    if (FLog.compare_exchange_strong(log, created, std::memory_order_acq_rel))
        return created;
    // The failed exchange has loaded the winner's logger into log.
    return log;
}

} // namespace qv
