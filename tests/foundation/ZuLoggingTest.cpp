/*
 * Checks which file each kind of logger writes to, when it starts that file anew and how a line
 * looks. The fixture clears the program's own log files before each test and supplies a clock
 * driven by FNow, so a test moves time on by assigning to that field. Lines reads a log back while
 * its logger is still alive, so a written line must already be in the file.
 */
#include "Settings.h"
#include "ZuLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::ZuLogging;

namespace {

class ZuLoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(TSettings::GetAppLocal());
        // The loggers name their files after the executable, so the test works out the same base
        // name; the pattern below also catches the saved copies.
        FBase = QDir(TSettings::GetAppLocal()).filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        for (const QString& f : QDir(TSettings::GetAppLocal()).entryList({QFileInfo(FBase).fileName() + "*"}, QDir::Files))
            QFile::remove(QDir(TSettings::GetAppLocal()).filePath(f));
    }
    static QStringList Lines(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList l = QString::fromUtf8(f.readAll()).split("\r\n");
        l.removeAll(QString());
        return l;
    }
    QString FBase;
    TDateTime FNow = EncodeDateTime(2024, 5, 6, 9, 15, 0, 0);
    // The lambda reads FNow at each call, not when the logger is built, so later changes to the
    // field reach loggers that already exist.
    TLocalClock Clock() { return [this] { return FNow; }; }
};

} // namespace

TEST_F(ZuLoggingTest, DailyLoggerKeepsThePreviousRunAndAppendsWithinTheDay)
{
    const QString log = FBase + ".log";
    {
        QFile old(log);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("yesterday\r\n");
    }
    // The log left by an earlier run must end up under a name with the current date, and the live
    // file must hold just the new lines.
    TDailyLogger first(Clock());
    EXPECT_EQ(first.GetLogFileName(), log);
    first.Write("one");
    FNow = IncMinute(FNow, 1);
    first.Write(u"%s %d", {QStringLiteral("two"), 2});
    EXPECT_EQ(Lines(log), (QStringList{"06/05/2024 09:15:00 - one", "06/05/2024 09:16:00 - two 2"}));
    EXPECT_EQ(Lines(log + ".20240506.saved.log"), QStringList{"yesterday"});

    // A second start the same day cannot keep another copy: it appends instead of
    // emptying the file.
    TDailyLogger second(Clock());
    second.Write("three");
    EXPECT_EQ(Lines(log).size(), 3);
    EXPECT_EQ(Lines(log + ".20240506.saved.log"), QStringList{"yesterday"});

    // The first line after midnight starts the day's file anew.
    FNow = EncodeDateTime(2024, 5, 7, 0, 0, 1, 0);
    second.Write("four");
    // The three lines of 6 May are gone from the live file once the clock has passed midnight.
    EXPECT_EQ(Lines(log), QStringList{"07/05/2024 00:00:01 - four"});
}

TEST_F(ZuLoggingTest, SimpleLoggerOnlyAppends)
{
    // Each pass is a new logger on a new day, the two events that make the daily logger start a
    // fresh file.
    for (int run = 0; run < 3; ++run) {
        TSimpleLogger logger(Clock());
        logger.Write(QStringLiteral("run %1").arg(run));
        FNow = IncDay(FNow, 1);
    }
    EXPECT_EQ(Lines(FBase + ".log").size(), 3);
    EXPECT_TRUE(QDir(TSettings::GetAppLocal()).entryList({"*.saved.log"}).isEmpty());
}

TEST_F(ZuLoggingTest, WeekDayLoggerUsesTheDayName)
{
    TWeekDayLogger logger(Clock());
    logger.Write("x");
    const QString name = QFileInfo(logger.GetLogFileName()).fileName();
    EXPECT_TRUE(name.endsWith(".log"));
    // One dot stands before the day name and one before the extension, which holds as long as the
    // executable's base name has no dot.
    EXPECT_EQ(name.count(u'.'), 2);
    EXPECT_EQ(Lines(logger.GetLogFileName()).size(), 1);
}

TEST_F(ZuLoggingTest, NullAndCallbackLoggersWriteNoFile)
{
    TNullLogger null;
    null.Write("nothing");
    EXPECT_TRUE(null.GetLogFileName().isEmpty());
    QStringList got;
    TCallbackLogger cb([&](const QString& m) { got << m; });
    // The callback gets the bare message, without the time stamp that file lines carry.
    cb.Write("a");
    cb.Write(u"n=%d", {3});
    EXPECT_EQ(got, (QStringList{"a", "n=3"}));
    EXPECT_FALSE(QFile::exists(FBase + ".log"));
}
