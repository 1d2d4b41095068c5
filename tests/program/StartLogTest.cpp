// What a clean start over the local peers writes to the log: no error; each known gap
// said once, at the level it deserves.
#include "ProgramHarness.h"

#include "Logger.h"

#include <QFile>

namespace qv::test {
namespace {

using StartLogTest = ProgramHarness;

// The log as written so far.
QString LogSoFar()
{
    QFile file(Logger::OpenLogFileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The peers serve yesterday and today: the start-up's sweep back to the day before
// yesterday finds that day's intervals missing, and says so in one line.
TEST_F(StartLogTest, ACleanStartLogsNoErrorAndTheFilesNotServedInOneLine)
{
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Connected(); }, 60000));
        EXPECT_TRUE(WaitUntil([] { return LogSoFar().contains(QStringLiteral("are not served by")); }, 30000));
        EXPECT_TRUE(WaitUntil([] { return LogSoFar().contains(QStringLiteral("Successfully checked time")); }, 10000));
    });
    EXPECT_EQ(LogLinesWith(QStringLiteral("[ERROR]")), QStringList());
    const QStringList missing = LogLinesWith(QStringLiteral("are not served by"));
    ASSERT_EQ(missing.size(), 1) << missing.join(u'\n').toStdString();
    EXPECT_TRUE(missing.first().contains(QStringLiteral("[INFO ]"))) << missing.first().toStdString();
    EXPECT_TRUE(missing.first().contains(QStringLiteral(": 288 files of PUBLIC_DISPATCHIS_"))) << missing.first().toStdString();
    // Speech may be missing on the machine: one warning then.
    EXPECT_LE(LogLinesWith(QStringLiteral("Text to Speech")).size(), 1);
}

} // namespace
} // namespace qv::test
