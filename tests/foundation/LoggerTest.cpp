/*
 * These tests follow a log line from the logger, which builds the text, through the sink that the
 * factory hands it, to a file or to a list in memory. They fix the exact line format, the
 * threshold read from the test settings, the naming and appending of files, and what happens when
 * a write fails or several threads log at once. Tests that use TFileLogSink run in the LoggerTest
 * fixture, which opens the settings in a temporary folder first. The last test obtains its factory
 * from the global container instead.
 */
#include "Container.h"
#include "Logger.h"
#include "Logging.BaseClasses.h"
#include "TestSettings.h"
#include "ZuExceptions.h"
#include "ZuVersionInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qv;

namespace {

// Collects lines instead of writing a file.
class TRecordingSink final : public ILogSink
{
public:
    // With this default, Debug lines are dropped before they reach Lines.
    TLogLevel Level = TLogLevel::Info;
    std::vector<TLogMessage> Lines;
    std::mutex Lock;
    TLogLevel LogLevel() override { return Level; }
    void Log(const TLogMessage& m) override
    {
        // Log may be called from several threads. The tests read Lines without this lock, so they
        // must do it after the logging has ended.
        std::lock_guard l(Lock);
        Lines.push_back(m);
    }
};

// Returns void because the ASSERT macros need that. A failure here ends this function but not the
// test that called it.
void WriteOptions(const QString& folder, const QByteArray& text)
{
    QFile f(QDir(folder).filePath("TestSettings.ini"));
    // Truncate matters because the threshold test rewrites the same file with texts of different
    // lengths.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing log shows up in the checks on its
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FOptions.isValid());
        // The folder is new for each test, so the settings start without a file.
        TTestSettings::Open(FOptions.path());
    }
    void TearDown() override { TTestSettings::Close(); }
    QTemporaryDir FOptions;
};

} // namespace

TEST(LogMessage, LineFormatByteForByte)
{
    struct Case { TLogLevel level; int thread; QString expected; };
    const TDateTime t = EncodeDateTime(2024, 1, 5, 14, 30, 15, 7);
    // The level and the thread number are padded to five characters, the level on the right and
    // the number on the left. A longer number such as 123456 is not cut but widens its field. The
    // milliseconds have three digits, so 7 becomes 007.
    const Case cases[] = {
        {TLogLevel::Warn, 7, "2024-01-05 14:30:15:007 [WARN ] [    7] [1.2.3.4] TDataManager: hello"},
        {TLogLevel::Debug, 123456, "2024-01-05 14:30:15:007 [DEBUG] [123456] [1.2.3.4] TDataManager: hello"},
        {TLogLevel::Info, 0, "2024-01-05 14:30:15:007 [INFO ] [    0] [1.2.3.4] TDataManager: hello"},
        {TLogLevel::Error, 42, "2024-01-05 14:30:15:007 [ERROR] [   42] [1.2.3.4] TDataManager: hello"},
        {TLogLevel::Fatal, 99999, "2024-01-05 14:30:15:007 [FATAL] [99999] [1.2.3.4] TDataManager: hello"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLogMessage::Create(c.level, "TDataManager", t, c.thread, "1.2.3.4", "hello").ToString(), c.expected);
}

TEST_F(LoggerTest, TheThresholdComesFromTheTestOptions)
{
    struct Case { QByteArray options; bool debugWritten; };
    const Case cases[] = {
        {"", false},
        {"[Options]\r\nLogLevel=Info\r\n", false},
        {"[Options]\r\nLogLevel=Warn\r\n", false},
        {"[Options]\r\nLogLevel=Error\r\n", false},
        {"[Options]\r\nLogLevel=\r\n", false},
        {"[Options]\r\nLogLevel=debug\r\n", true},
        {"[options]\r\nloglevel = DEBUG \r\n", true},
    };
    for (const Case& c : cases) {
        WriteOptions(FOptions.path(), c.options);
        // The file has just been rewritten, so the settings are opened again before the sink asks
        // for its level.
        TTestSettings::Open(FOptions.path());
        // Only "debug" lets Debug lines through, in any letter case and with spaces around it. An
        // empty or absent value does not.
        EXPECT_EQ(TFileLogSink(FOptions.path()).LogLevel() == TLogLevel::Debug, c.debugWritten) << c.options.constData();
    }
}

TEST(Logger, OverloadsBuildTheirTexts)
{
    auto sink = std::make_shared<TRecordingSink>();
    TLogFactory factory(sink);
    ILoggerPtr log = factory.CreateLog("TTest");

    EDataFailure inner("inner");
    EFailureException e("outer", std::make_exception_ptr(inner));
    log->Error("Load failed", e);
    // The separator is written even after an empty text, so the line begins with ". ", whereas
    // FullMessage skips an empty outermost message.
    log->Error("", e);
    log->Info(u"%s has %d rows", {QStringLiteral("file"), 3});
    log->Warn(u"%s failed", {QStringLiteral("x")}, std::runtime_error("std"));
    log->WriteToLog("plain", false);
    log->Debug("dropped at Info");
    log->Info(u"%d", {QStringLiteral("not a number")}); // a bad format must not raise

    // Seven calls give six lines because the Debug call is below the threshold. This is an ASSERT
    // since the checks below index into Lines.
    ASSERT_EQ(sink->Lines.size(), 6u);
    EXPECT_EQ(sink->Lines[0].FMsg, "Load failed. outer. inner");
    EXPECT_EQ(sink->Lines[0].FLogLevel, TLogLevel::Error);
    EXPECT_EQ(sink->Lines[1].FMsg, ". outer. inner");
    EXPECT_EQ(sink->Lines[2].FMsg, "file has 3 rows");
    EXPECT_EQ(sink->Lines[3].FMsg, "x failed. std");
    EXPECT_EQ(sink->Lines[4].FMsg, "plain");
    EXPECT_EQ(sink->Lines[4].FLogLevel, TLogLevel::Info);
    EXPECT_TRUE(sink->Lines[5].FMsg.startsWith("%d"));
    EXPECT_EQ(sink->Lines[2].FName, "TTest");
    EXPECT_EQ(sink->Lines[2].FAppVersion, TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion));
    EXPECT_FALSE(sink->Lines[2].FAppVersion.isEmpty());
}

TEST_F(LoggerTest, FileIsNamedByTheFirstLinesDateAndAppended)
{
    QTemporaryDir logs;
    TDateTime now = EncodeDateTime(2024, 3, 9, 23, 59, 59, 0);
    const QString path = QDir(logs.path()).filePath("20240309.log");
    {
        // The clock captures now by reference, so changing the variable moves the time for the
        // sink.
        auto sink = std::make_shared<TFileLogSink>(logs.path(), [&] { return now; });
        TLogFactory factory(sink);
        ILoggerPtr log = factory.CreateLog("TRun1");
        log->Info("first");
        now = EncodeDateTime(2024, 3, 10, 0, 0, 5, 0); // past midnight: same file
        log->Info("second");
        // The file was chosen with the first line and is kept after midnight, so no file for 10
        // March appears.
        EXPECT_EQ(sink->CurrentFileName(), path);
    }
    {
        // A second sink for the same date must append to the existing file and must not write
        // another byte order mark.
        auto sink = std::make_shared<TFileLogSink>(logs.path(), [&] { return EncodeDate(2024, 3, 9); });
        TLogFactory(sink).CreateLog("TRun2")->Info("third");
    }
    EXPECT_FALSE(QFile::exists(QDir(logs.path()).filePath("20240310.log")));
    const QByteArray text = ReadAll(path);
    ASSERT_TRUE(text.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(text.count("\xEF\xBB\xBF"), 1);
    // Skips the three bytes of the mark. Splitting at LF leaves the CR at the end of each line,
    // which the checks below expect.
    const QList<QByteArray> lines = text.mid(3).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last CR LF
    EXPECT_TRUE(lines[0].endsWith("TRun1: first\r"));
    EXPECT_TRUE(lines[1].endsWith("TRun1: second\r"));
    EXPECT_TRUE(lines[2].endsWith("TRun2: third\r"));
    // Neither the group nor other users may read the log file.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(LoggerTest, AFailedWriteLosesOnlyThatLine)
{
    QTemporaryDir root;
    const QString folder = QDir(root.path()).filePath("logs");
    // A file where the folder should be: the sink cannot open its log.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto sink = std::make_shared<TFileLogSink>(folder, [] { return EncodeDate(2024, 1, 2); });
    // The factory is a temporary and is gone after this statement; the logger goes on working
    // without it.
    ILoggerPtr log = TLogFactory(sink).CreateLog("T");
    log->Info("lost");
    // No name is reported while no file could be opened, and the failure does not reach the caller
    // of Info.
    EXPECT_TRUE(sink->CurrentFileName().isEmpty());

    ASSERT_TRUE(QFile::remove(folder));
    // The sink tries to open its file again with the next line and creates the folder itself. The
    // lost line is not written later.
    log->Info("kept");
    const QByteArray text = ReadAll(QDir(folder).filePath("20240102.log"));
    EXPECT_FALSE(text.contains("lost"));
    EXPECT_TRUE(text.contains("T: kept\r\n"));
}

TEST_F(LoggerTest, ConcurrentLinesNeverInterleave)
{
    QTemporaryDir logs;
    auto sink = std::make_shared<TFileLogSink>(logs.path(), [] { return EncodeDate(2024, 1, 2); });
    TLogFactory factory(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&factory, t] {
            // Each thread has its own logger, but they all write through one sink, which has to
            // keep the lines whole.
            ILoggerPtr log = factory.CreateLog(QStringLiteral("T%1").arg(t));
            for (int i = 0; i < 200; ++i)
                log->Info(QString(50, QChar(u'a' + t)));
        });
    for (auto& th : threads)
        th.join();
    const QList<QByteArray> lines = ReadAll(QDir(logs.path()).filePath("20240102.log")).mid(3).split('\n');
    // Four threads with 200 lines each make 800, plus the empty rest after the last line end.
    ASSERT_EQ(lines.size(), 801);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& l = lines[i];
        ASSERT_TRUE(l.endsWith('\r'));
        // The character before the CR tells which thread wrote the line. The 50 characters before
        // the CR must all equal it, so a line mixed from two threads fails.
        const char c = l.at(l.size() - 2);
        EXPECT_TRUE(l.endsWith(QByteArray(50, c) + '\r'));
    }
}

namespace qv {
// Makes the logger of the base class reachable for the test. The logger carries the class name
// without its namespace.
class TSomeWorker : public TLoggingObject
{
public:
    ILoggerPtr Log() const { return GetLog(); }
};
} // namespace qv

TEST(LoggingBaseClasses, TheLoggerIsNamedAfterTheClassAndMadeOnce)
{
    auto sink = std::make_shared<TRecordingSink>();
    // Must be registered before the worker first asks for its logger.
    TContainer::Global().RegisterInstance<ILogFactory>(std::make_shared<TLogFactory>(sink));
    TSomeWorker worker;
    // Sized in advance so that each thread writes only its own element and the vector needs no
    // lock.
    std::vector<ILoggerPtr> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = worker.Log(); });
    for (auto& t : threads)
        t.join();
    for (const auto& l : seen)
        EXPECT_EQ(l, seen[0]);
    worker.Log()->Info("x");
    ASSERT_EQ(sink->Lines.size(), 1u);
    EXPECT_EQ(sink->Lines[0].FName, "TSomeWorker");
    // The container is global, so the factory is taken out again to keep it from reaching later
    // tests.
    TContainer::Global().Unregister<ILogFactory>();
}
