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

// The peers serve as many days of dispatch files as the operator keeps: the start-up's
// sweep back to the day before yesterday finds them all, and nothing is said missing.
// (A file the server no longer keeps is a missing file told in one INFO line: the live
// download's own tests hold that.)
TEST_F(StartLogTest, ACleanStartLogsNoErrorAndFindsEveryFileItSweepsFor)
{
    // The sweep asks for each interval of three days: generous bounds for a sanitizer
    // build on a busy machine.
    TProgramStart start;
    start.TimeoutMs = 300000;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Connected(); }, 60000));
        EXPECT_TRUE(WaitUntil([] { return LogSoFar().contains(QStringLiteral(" Dispatch_IS files downloaded from ")); },
                              180000));
        EXPECT_TRUE(WaitUntil([] { return LogSoFar().contains(QStringLiteral("Successfully checked time")); }, 30000));
    });
    EXPECT_EQ(LogLinesWith(QStringLiteral("[ERROR]")), QStringList());
    EXPECT_EQ(LogLinesWith(QStringLiteral("are not served by")), QStringList());
    // Speech may be missing on the machine: one warning then.
    EXPECT_LE(LogLinesWith(QStringLiteral("Text to Speech")).size(), 1);
}

} // namespace
} // namespace qv::test
