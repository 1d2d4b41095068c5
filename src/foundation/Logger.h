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
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>

class QFile;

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
    // The file being written, for a sink that writes one; empty otherwise.
    virtual QString OpenFileName() const { return {}; }
};

class ILogFactory
{
public:
    virtual ~ILogFactory() = default;
    virtual ILoggerPtr CreateLog(const QString& name) = 0;
    // The sink's open file, empty when it writes none.
    virtual QString OpenLogFileName() const { return {}; }
};

// The unqualified class name of a run-time type ("TDataManager" for qv::TDataManager).
QString ClassNameOf(const std::type_info& type);

// The one sink of the process: the file named by the local date of its first line
// (yyyymmdd.log) in the application-local folder, UTF-8 with a byte-order mark when
// new, appended, one flushed line per call. A failed write loses that line; the next
// call opens the file again. It deletes nothing.
class TFileLogSink final : public ILogSink
{
public:
    // folder: where the files go (the application-local folder when empty);
    // now: the local clock that names the file.
    explicit TFileLogSink(QString folder = {}, std::function<TDateTime()> now = {});
    ~TFileLogSink() override;

    // Debug when the test option LogLevel is "DEBUG" in any letter case, else Info.
    TLogLevel LogLevel() override;
    void Log(const TLogMessage& message) override;
    // The file being written, empty while none is open; housekeeping must spare it.
    QString CurrentFileName() const;
    QString OpenFileName() const override { return CurrentFileName(); }

private:
    bool OpenWriter();

    const QString FFolder;
    const std::function<TDateTime()> FNow;
    mutable std::mutex FLock;
    std::unique_ptr<QFile> FWriter;
};

class TLogFactory final : public ILogFactory
{
public:
    // With no sink given, the factory makes the file sink.
    explicit TLogFactory(std::shared_ptr<ILogSink> sink = {});
    ILoggerPtr CreateLog(const QString& name) override;
    QString OpenLogFileName() const override { return FLogSink ? FLogSink->OpenFileName() : QString(); }
    template <class T> ILoggerPtr CreateLog() { return CreateLog(ClassNameOf(typeid(T))); }

private:
    std::shared_ptr<ILogSink> FLogSink;
    QString FVersion;
};

class TContainer;
// Registers TLogFactory as the singleton ILogFactory.
void RegisterLogging(TContainer& container);

// The message text of e followed by ". " and each inner exception's message in turn.
QString AppendExceptionMessages(const QString& msg, const std::exception& e);

namespace Logger {
// Resolves ILogFactory from the service locator at every call and creates a logger;
// without a registered factory the logger drops its lines.
ILoggerPtr GetLogger(const QString& name);
// The file the registered factory's sink has open; empty without one.
QString OpenLogFileName();
} // namespace Logger

} // namespace qv
