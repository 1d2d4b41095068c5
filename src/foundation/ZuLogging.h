#pragma once
// Small self-contained file loggers, unrelated to the system log: each writes
// time-stamped lines to a text file named after the program. On Linux the files live in
// the application-local folder, since the executable's folder is not writable.

#include "DateTimeCore.h"
#include "Format.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {
class TContainer;
}

namespace qv::ZuLogging {

class ILogger
{
public:
    virtual ~ILogger() = default;
    virtual void Write(const QString& msg) = 0;
    virtual void Write(QStringView fmt, TFormatArgs args) = 0;
};

using TLogCallback = std::function<void(const QString& msg)>;
using TLocalClock = std::function<TDateTime()>;

class TLogger : public ILogger
{
public:
    // now: the local clock (the computer's when empty).
    explicit TLogger(TLocalClock now = {});

    // Writes one line "dd/mm/yyyy hh:mm:ss - msg"; raises EInOutError when the file cannot be written.
    void Write(const QString& msg) override;
    void Write(QStringView fmt, TFormatArgs args) override;

    virtual QString GetLogFileName() const = 0;

protected:
    // Whether the next line starts a new file: the first line of a day.
    virtual bool NeedsNewFile() const;
    TDateTime CurrentTime() const { return FNow(); }
    // The program's log path without extension: the application-local folder and the
    // executable's base name.
    static QString ProgramLogBase();

    std::mutex FCS;
    bool FirstLog = true;
    TDateTime LastEntry = 0;

private:
    TLocalClock FNow;
};

// <program>.<short day name>.log: one file per weekday, emptied a week later.
class TWeekDayLogger : public TLogger
{
public:
    using TLogger::TLogger;
    QString GetLogFileName() const override;
};

// <program>.log holding the current day.
class TDailyLogger : public TLogger
{
public:
    using TLogger::TLogger;
    QString GetLogFileName() const override;
};

// <program>.log, never renamed or emptied.
class TSimpleLogger : public TDailyLogger
{
public:
    using TDailyLogger::TDailyLogger;

protected:
    bool NeedsNewFile() const override { return false; }
};

class TNullLogger : public TLogger
{
public:
    using TLogger::TLogger;
    void Write(const QString&) override {}
    using TLogger::Write;
    QString GetLogFileName() const override { return {}; }
};

class TCallbackLogger : public TNullLogger
{
public:
    explicit TCallbackLogger(TLogCallback cb) : callback(std::move(cb)) {}
    void Write(const QString& msg) override
    {
        if (callback)
            callback(msg);
    }
    using TLogger::Write;

private:
    TLogCallback callback;
};

// Registers the five loggers as singletons under "WeekDayLogger", "DailyLogger",
// "SimpleLogger", "NullLogger" and "CallbackLogger".
void RegisterZuLogging(TContainer& container);

} // namespace qv::ZuLogging
