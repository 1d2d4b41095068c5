/*
 * Appends time-stamped lines to a text file named after the running program. Write(fmt, args)
 * formats its text and hands it to Write(msg), which under one lock reads the clock, asks the
 * virtual GetLogFileName and NeedsNewFile where the line goes and whether the file starts afresh,
 * then opens the file, writes one line and lets it close. The state carried between lines is
 * LastEntry and FirstLog.
 */
#include "ZuLogging.h"

#include "Container.h"
#include "Exception.h"
#include "AtomicFile.h"
#include "Paths.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace qv::ZuLogging {

TLogger::TLogger(TLocalClock now) : FNow(now ? std::move(now) : TLocalClock(&qv::Now)) {}

// LastEntry starts at 0, so a run's first line also counts as the first of a day. A clock set back
// within the run starts no new file.
bool TLogger::NeedsNewFile() const { return Trunc(FNow()) > Trunc(LastEntry); }

QString TLogger::ProgramLogBase()
{
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (program.isEmpty())
        program = QStringLiteral("Quorvane");
    return TPath::Combine(TSettings::GetAppLocal(), program);
}

void TLogger::Write(QStringView fmt, TFormatArgs args) { Write(Format(fmt, args)); }

void TLogger::Write(const QString& msg)
{
    std::lock_guard lock(FCS);
    const TDateTime now = FNow();
    const QString fileName = GetLogFileName();
    const bool newFile = NeedsNewFile();
    bool append = !newFile;
    // Only a run's first line keeps the old file, by moving it aside; a day change during the run
    // empties the file instead.
    if (newFile && FirstLog && QFile::exists(fileName)) {
        const QString saved = fileName + u'.' + FormatDateTime(u"yyyymmdd", now) + QStringLiteral(".saved.log");
        // When an earlier start today already kept its copy, go on appending rather than
        // emptying the file and losing that start's lines.
        if (!QFile::rename(fileName, saved))
            append = true;
    }
    FirstLog = false;

    ForceDirectories(ExtractFileDir(fileName), TFileAccess::faUserOnly);
    QFile file(fileName);
    const QIODevice::OpenMode mode = (append && file.exists()) ? QIODevice::WriteOnly | QIODevice::Append
                                                               : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(mode, QFile::ReadOwner | QFile::WriteOwner))
        throw EInOutError(QStringLiteral("Cannot open log file %1: %2").arg(fileName, file.errorString()));
    // Set only once the file is open, so after a failed open the next line is still due to start
    // the new file.
    LastEntry = now;
    const QByteArray line = (FormatDateTime(u"dd/mm/yyyy hh:nn:ss - ", now) + msg + QStringLiteral("\r\n")).toUtf8();
    if (file.write(line) != line.size())
        throw EInOutError(QStringLiteral("Cannot write log file %1: %2").arg(fileName, file.errorString()));
}

QString TWeekDayLogger::GetLogFileName() const
{
    return ProgramLogBase() + u'.' + FormatDateTime(u"ddd", CurrentTime(), TFormatSettings::User()) + QStringLiteral(".log");
}

QString TDailyLogger::GetLogFileName() const { return ProgramLogBase() + QStringLiteral(".log"); }

void RegisterZuLogging(TContainer& container)
{
    container.RegisterSingleton<ILogger>([] { return std::make_shared<TWeekDayLogger>(); }, QStringLiteral("WeekDayLogger"));
    container.RegisterSingleton<ILogger>([] { return std::make_shared<TDailyLogger>(); }, QStringLiteral("DailyLogger"));
    container.RegisterSingleton<ILogger>([] { return std::make_shared<TSimpleLogger>(); }, QStringLiteral("SimpleLogger"));
    container.RegisterSingleton<ILogger>([] { return std::make_shared<TNullLogger>(); }, QStringLiteral("NullLogger"));
    container.RegisterSingleton<ILogger>([] { return std::make_shared<TCallbackLogger>(TLogCallback()); },
                                         QStringLiteral("CallbackLogger"));
}

} // namespace qv::ZuLogging
