#pragma once
// Base classes that give any object a logger named after its run-time class on first use.

#include "Logger.h"
#include "ZuThreads.h"

#include <atomic>
#include <typeinfo>

namespace qv {

// The lazily created logger field; a window base class of the GUI layer holds one too.
// Two threads asking at once still leave the object with exactly one logger.
class TLazyLogger
{
public:
    ILoggerPtr Get(const std::type_info& owner) const;

private:
    mutable std::atomic<std::shared_ptr<ILogger>> FLog;
};

class TLoggingObject
{
public:
    virtual ~TLoggingObject() = default;

protected:
    ILoggerPtr GetLog() const { return FLog.Get(typeid(*this)); }

private:
    TLazyLogger FLog;
};

// Reference counting is the holder's std::shared_ptr; the class differs only by name.
class TLoggingInterfacedObject : public TLoggingObject
{
};

class TLoggingThread : public TWakeUpThread
{
public:
    using TWakeUpThread::TWakeUpThread;

protected:
    ILoggerPtr GetLog() const { return FLog.Get(typeid(*this)); }

private:
    TLazyLogger FLog;
};

} // namespace qv
