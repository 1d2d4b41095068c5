/*
 * Carries a log call from a named logger to a sink: the logger checks the level, builds the text,
 * stamps it with time, thread and version, and hands it over as one message. Loggers from one
 * factory share its sink and hold no changing state of their own, so the lock sits in the file
 * sink, which opens its file at the first line and again after a failure. The free functions at
 * the end find the factory through the global container and fall back to a logger that drops its
 * lines.
 */
#include "Logger.h"

#include "Container.h"
#include "Exception.h"
#include "AtomicFile.h"
#include "Paths.h"
#include "Settings.h"
#include "TestSettings.h"
#include "ZuVersionInfo.h"

#include <QFile>
#include <QFileInfo>
#include <typeindex>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <sys/syscall.h>

namespace qv {

// A value outside the enumeration matches no case and gives a null string.
QString LogLevelName(TLogLevel level)
{
    switch (level) {
    case TLogLevel::Debug: return QStringLiteral("DEBUG");
    case TLogLevel::Info: return QStringLiteral("INFO");
    case TLogLevel::Warn: return QStringLiteral("WARN");
    case TLogLevel::Error: return QStringLiteral("ERROR");
    case TLogLevel::Fatal: return QStringLiteral("FATAL");
    }
    return {};
}

TLogMessage TLogMessage::Create(TLogLevel level, const QString& name, TDateTime dateTime, std::int32_t threadId,
                                const QString& appVersion, const QString& msg)
{
    return TLogMessage{level, name, dateTime, threadId, appVersion, msg};
}

QString TLogMessage::ToString() const
{
    return Format(u"%s [%-5s] [%5d] [%s] %s: %s",
                  {FormatDateTime(u"yyyy-mm-dd hh:mm:ss:zzz", FDateTime), LogLevelName(FLogLevel), FThreadId, FAppVersion,
                   FName, FMsg});
}

QString AppendExceptionMessages(const QString& msg, const std::exception& e)
{
    QString text = msg;
    text += QStringLiteral(". ");
    // Only the program's own Exception carries an inner chain. With msg "Load failed", an
    // exception "Bad row" and an inner "Bad digit", the text becomes "Load failed. Bad row. Bad
    // digit".
    if (const auto* ours = dynamic_cast<const Exception*>(&e)) {
        text += ours->Message();
        for (std::exception_ptr p = ours->InnerException(); p; p = InnerOf(p)) {
            text += QStringLiteral(". ");
            text += ExceptionMessage(p);
        }
    } else {
        text += QString::fromUtf8(e.what());
    }
    return text;
}

QString ClassNameOf(const std::type_info& type)
{
    const QString name = QualifiedTypeName(std::type_index(type));
    // Drop the namespaces and any template arguments' scope before the class's own name.
    const qsizetype templ = name.indexOf(u'<');
    // The search runs backwards from the first '<', or from the end when there is none. For
    // "qv::TFoo<qv::TBar>" it starts at 8, finds the "::" at 2 and leaves "TFoo<qv::TBar>";
    // started from the end it would find the argument's scope and leave "TBar>".
    const qsizetype scope = name.lastIndexOf(QStringLiteral("::"), templ < 0 ? -1 : templ);
    return scope < 0 ? name : name.mid(scope + 2);
}

namespace {

// Its level Fatal lets a logger discard the four lower levels before any text is formatted; fatal
// lines do arrive and end in the empty Log.
class TNullLogSink final : public ILogSink
{
public:
    TLogLevel LogLevel() override { return TLogLevel::Fatal; }
    void Log(const TLogMessage&) override {}
};

// Asked once per thread: the system call was a fifth of a log line's cost.
std::int32_t CurrentThreadId()
{
    thread_local const std::int32_t id = static_cast<std::int32_t>(::syscall(SYS_gettid));
    return id;
}

// A logger: immutable after creation, usable from any thread.
class TLog final : public ILogger
{
public:
    TLog(QString name, QString appVersion, std::shared_ptr<ILogSink> sink)
        : FName(std::move(name)), FAppVersion(std::move(appVersion)), FLogSink(std::move(sink))
    {
    }

    // The flag has no effect: Write stamps the message with the time in either case.
    void WriteToLog(const QString& text, bool /*writeTime*/) override { Write(TLogLevel::Info, text); }

// The overloads that must build their text ask Enabled first, so a dropped line costs no
// formatting. The plain one goes straight to Write, which checks the level itself.
#define QV_LOG_LEVEL_IMPL(Name, Level)                                                                     \
    void Name(const QString& msg) override { Write(Level, msg); }                                          \
    void Name(const QString& msg, const std::exception& e) override                                        \
    {                                                                                                      \
        if (Enabled(Level))                                                                                \
            Write(Level, AppendExceptionMessages(msg, e));                                                 \
    }                                                                                                      \
    void Name(QStringView fmt, TFormatArgs args) override                                                  \
    {                                                                                                      \
        if (Enabled(Level))                                                                                \
            Write(Level, SafeFormat(fmt, args));                                                           \
    }                                                                                                      \
    void Name(QStringView fmt, TFormatArgs args, const std::exception& e) override                         \
    {                                                                                                      \
        if (Enabled(Level))                                                                                \
            Write(Level, AppendExceptionMessages(SafeFormat(fmt, args), e));                               \
    }
    QV_LOG_LEVEL_IMPL(Debug, TLogLevel::Debug)
    QV_LOG_LEVEL_IMPL(Info, TLogLevel::Info)
    QV_LOG_LEVEL_IMPL(Warn, TLogLevel::Warn)
    QV_LOG_LEVEL_IMPL(Error, TLogLevel::Error)
    QV_LOG_LEVEL_IMPL(Fatal, TLogLevel::Fatal)
#undef QV_LOG_LEVEL_IMPL

private:
    // When the sink fails to tell its level, Info and above still pass and Debug is dropped.
    bool Enabled(TLogLevel level) const
    {
        try {
            return level >= FLogSink->LogLevel();
        } catch (...) {
            return level >= TLogLevel::Info;
        }
    }

    // A format that does not fit its arguments must not turn a log call into a failure:
    // the line keeps the format text and says what went wrong.
    static QString SafeFormat(QStringView fmt, TFormatArgs args)
    {
        try {
            return Format(fmt, args);
        } catch (const std::exception& e) {
            return fmt.toString() + QStringLiteral(" [format error: ") + QString::fromUtf8(e.what()) + u']';
        }
    }

    void Write(TLogLevel level, const QString& text)
    {
        try {
            // Needed for WriteToLog and the plain overloads, which arrive here unchecked.
            if (!Enabled(level))
                return;
            // Time and thread id are taken here, on the calling thread and before the sink's lock.
            // A line that waits for the lock keeps the time of its call, so neighbouring lines in
            // the file can be slightly out of time order.
            FLogSink->Log(TLogMessage::Create(level, FName, Now(), CurrentThreadId(), FAppVersion, text));
        } catch (...) {
            // Logging never raises to its caller.
        }
    }

    const QString FName;
    const QString FAppVersion;
    // Shared ownership lets a logger outlive the factory that made it.
    const std::shared_ptr<ILogSink> FLogSink;
};

} // namespace

TFileLogSink::TFileLogSink(QString folder, std::function<TDateTime()> now)
    : FFolder(std::move(folder)), FNow(now ? std::move(now) : std::function<TDateTime()>(&qv::Now))
{
}

// Defined here because the header only forward-declares QFile, and deleting the unique_ptr's file
// needs the complete type.
TFileLogSink::~TFileLogSink() = default;

TLogLevel TFileLogSink::LogLevel()
{
    // The option is asked for on every call and not kept. Values other than "DEBUG", such as
    // "Warn", give Info.
    const QString level = TTestSettings::GetValue(QStringLiteral("Options"), QStringLiteral("LogLevel"), QStringLiteral("Info"));
    return level.compare(QLatin1String("DEBUG"), Qt::CaseInsensitive) == 0 ? TLogLevel::Debug : TLogLevel::Info;
}

QString TFileLogSink::CurrentFileName() const
{
    // Log can replace or drop FWriter on another thread, so even this read takes the lock.
    std::lock_guard lock(FLock);
    return FWriter ? FWriter->fileName() : QString();
}

// The caller holds FLock. FWriter is set only as the last step, so a false return leaves it null
// and the next line tries again.
bool TFileLogSink::OpenWriter()
{
    const QString folder = FFolder.isEmpty() ? TSettings::GetAppLocal() : FFolder;
    ForceDirectories(folder, TFileAccess::faUserOnly);
    // The clock is read only on opening. A file opened on 31 December goes on taking lines on 1
    // January, until a failed write or a new process opens the next one.
    const QString fileName = TPath::Combine(folder, FormatDateTime(u"yyyymmdd", FNow()) + QStringLiteral(".log"));
    auto file = std::make_unique<QFile>(fileName);
    // Append: a second process on the same day adds its lines after the first's.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    // Only an empty file gets the mark; a file reopened after an error or shared with an earlier
    // process already has content, and a mark would land between its lines.
    if (file->size() == 0 && file->write("\xEF\xBB\xBF", 3) != 3)
        return false;
    FWriter = std::move(file);
    return true;
}

void TFileLogSink::Log(const TLogMessage& message)
{
    // Held from opening to flush, so lines of different threads cannot mix and only one of them
    // opens the file.
    std::lock_guard lock(FLock);
    try {
        if (!FWriter && !OpenWriter()) {
            FWriter.reset();
            return;
        }
        QByteArray line = message.ToString().toUtf8();
        line.append("\r\n", 2);
        // The flush hands the line to the operating system at once, so it is not lost in Qt's
        // buffer if the process dies.
        if (FWriter->write(line) != line.size() || !FWriter->flush()) {
            // The line is lost; the next one reopens the file.
            FWriter.reset();
        }
    } catch (...) {
        // A failure in the folder, the formatting or the write ends here, and the next call starts
        // with a fresh open.
        FWriter.reset();
    }
}

TLogFactory::TLogFactory(std::shared_ptr<ILogSink> sink)
    : FLogSink(sink ? std::move(sink) : std::make_shared<TFileLogSink>()),
      FVersion(TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion))
{
}

// Each call makes a new logger, even for a name used before; they share the sink and the version
// read once in the constructor.
ILoggerPtr TLogFactory::CreateLog(const QString& name) { return std::make_shared<TLog>(name, FVersion, FLogSink); }

void RegisterLogging(TContainer& container)
{
    container.RegisterSingleton<ILogFactory>([] { return std::make_shared<TLogFactory>(); });
}

namespace Logger {

QString OpenLogFileName()
{
    try {
        if (auto factory = TContainer::Global().TryResolve<ILogFactory>())
            return factory->OpenLogFileName();
    } catch (...) {
    }
    return {};
}

// Both a missing factory and a failing resolve lead to the fallback. Its sink is fixed at
// creation, so a logger fetched before RegisterLogging stays silent even after a factory is
// registered.
ILoggerPtr GetLogger(const QString& name)
{
    try {
        if (auto factory = TContainer::Global().TryResolve<ILogFactory>())
            return factory->CreateLog(name);
    } catch (...) {
    }
    return std::make_shared<TLog>(name, QString(), std::make_shared<TNullLogSink>());
}

} // namespace Logger

} // namespace qv
