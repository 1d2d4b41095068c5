#pragma once
// The system log: named loggers over one file sink per process. Every object, window
// and thread gets a logger named after its class on first use; the program's own
// start-up lines go through the logger named "Quorvane".
//
// Logging never raises to its caller.

#include "DateTimeCore.h"
#include "Format.h"

#include <QString>
#include <exception>
#include <memory>

namespace qv {

enum class TLogLevel : std::uint8_t { Debug, Info, Warn, Error, Fatal };

QString LogLevelName(TLogLevel level);

// One line to be written.
struct TLogMessage
{
    TLogLevel FLogLevel = TLogLevel::Info;
    QString FName;
    TDateTime FDateTime = 0;
    std::int32_t FThreadId = 0;
    QString FAppVersion;
    QString FMsg;

    static TLogMessage Create(TLogLevel level, const QString& name, TDateTime dateTime, std::int32_t threadId,
                              const QString& appVersion, const QString& msg);
    // "%s [%-5s] [%5d] [%s] %s: %s": time as yyyy-mm-dd hh:mm:ss:zzz, level, thread id,
    // version, logger name, text.
    QString ToString() const;
};

class ILogger
{
public:
    virtual ~ILogger() = default;

    virtual void WriteToLog(const QString& text, bool writeTime) = 0;

#define QV_LOGGER_LEVEL(Name)                                                                    \
    virtual void Name(const QString& msg) = 0;                                                   \
    virtual void Name(const QString& msg, const std::exception& e) = 0;                          \
    virtual void Name(QStringView fmt, TFormatArgs args) = 0;                                    \
    virtual void Name(QStringView fmt, TFormatArgs args, const std::exception& e) = 0;
    QV_LOGGER_LEVEL(Debug)
    QV_LOGGER_LEVEL(Info)
    QV_LOGGER_LEVEL(Warn)
    QV_LOGGER_LEVEL(Error)
    QV_LOGGER_LEVEL(Fatal)
#undef QV_LOGGER_LEVEL
};
using ILoggerPtr = std::shared_ptr<ILogger>;

class ILogSink
{
public:
    virtual ~ILogSink() = default;
    virtual TLogLevel LogLevel() = 0;
    virtual void Log(const TLogMessage& message) = 0;
};

class ILogFactory
{
public:
    virtual ~ILogFactory() = default;
    virtual ILoggerPtr CreateLog(const QString& name) = 0;
};

// The message text of e followed by ". " and each inner exception's message in turn.
QString AppendExceptionMessages(const QString& msg, const std::exception& e);

// The unqualified class name of a run-time type ("TDataManager" for qv::TDataManager).
QString ClassNameOf(const std::type_info& type);

namespace Logger {
// Resolves ILogFactory from the service locator at every call and creates a logger.
ILoggerPtr GetLogger(const QString& name);
} // namespace Logger

} // namespace qv
