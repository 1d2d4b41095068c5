/*
 * Checks a set of free functions: number formatting, dates taken from file names, quarter
 * captions, interpolation, the client identifier, and starting and ending processes. The
 * formatting functions read the process-wide FormatSettings(), so their tests run in a fixture
 * that sets known values and restores the old ones. The process tests start real system programs
 * and handle events while waiting, since a child's start and end happen outside the test's own
 * flow. KillProcess ends children begun with StartProcess, leaves other processes running, and
 * exits the program when given its own ID.
 */
#include "GlobalFunctions.h"

#include "Exception.h"
#include "Format.h"
#include "MarketTestSupport.h"
#include "TestSupport.h"
#include "TestProgram.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

using namespace qv;
using namespace qv::GlobalFunctions;
using qv::test::MarketFolderTest;
using qv::test::RaisedMessage;
using qv::test::TRecordedLog;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Sets the process's format settings for one test.
class FormatSettingsTest : public ::testing::Test
{
protected:
    // FSaved is initialised when the fixture object is constructed, which comes before SetUp, so
    // it holds the settings from before this assignment. TearDown also runs after a failed
    // assertion, so later tests do not inherit changed separators.
    void SetUp() override { FormatSettings() = TFormatSettings::Machine(); }
    void TearDown() override { FormatSettings() = FSaved; }

private:
    TFormatSettings FSaved = FormatSettings();
};

} // namespace

// ---------------------------------------------------------------------------------------
// Number formats

TEST_F(FormatSettingsTest, PricesAndQuantities)
{
    // The strings are built as the table is filled, inside the test body and therefore under the
    // fixture's settings. In the price rows 999.994 keeps two decimals while 1000 and -100 have
    // none, so the change to whole numbers comes at a smaller magnitude below zero. FormatQuantity
    // picks the decimals before rounding: 9.96 still gets one and becomes 10.0. The magnitude and
    // signed forms return an empty string at 100000 in size, and for NaN they leave out the unit
    // that FormatQuantity keeps.
    struct Case { QString actual; const char* expected; };
    const Case cases[] = {
        {FormatPrice(999.994, false), "999.99"},
        {FormatPrice(1000, false), "1,000"},
        {FormatPrice(123456.7, true), "$123,457"},
        {FormatPrice(-100, false), "-100"},
        {FormatPrice(-99.5, false), "-99.50"},
        {FormatPrice(45.2, true), "$45.20"},
        {FormatPrice(-45.2, true), "$-45.20"},
        {FormatPrice(NaN, true), "?"},
        {FormatPrice(NaN, false), "?"},
        {FormatPriceCompact(150.6, false), "151"},
        {FormatPriceCompact(12345.4, true), "$12345"},
        {FormatPriceCompact(99.994, true), "$99.99"},
        {FormatPriceCompact(-100.4, false), "-100"},
        {FormatPriceCompact(NaN, true), "?"},
        {FormatQuantity(0, "MW"), "0 MW"},
        {FormatQuantity(9.96, "MW"), "10.0 MW"},
        {FormatQuantity(-0.25, "MW"), "-0.3 MW"},
        {FormatQuantity(NaN, "MW"), "? MW"},
        {FormatQuantity(NaN, ""), "?"},
        {FormatQuantity(12.4, ""), "12"},
        {FormatQuantity(12345.6, "TJ"), "12,346 TJ"},
        {FormatMagnitude(-250, "MW"), "250 MW"},
        {FormatMagnitude(99999, ""), "99,999 "},
        {FormatMagnitude(100000, "MW"), ""},
        {FormatMagnitude(NaN, "MW"), "?"},
        {FormatSignedQuantity(-7.2, "MW"), "-7.2 MW"},
        {FormatSignedQuantity(-12, "MW"), "-12 MW"},
        {FormatSignedQuantity(9, "MW"), "9.0 MW"},
        {FormatSignedQuantity(-100000, "MW"), ""},
        {FormatSignedQuantity(NaN, "MW"), "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST_F(FormatSettingsTest, TheFormatsFollowTheProcessSettings)
{
    // Swaps the two separators to show that they are looked up at each call and not fixed in the
    // functions.
    FormatSettings().DecimalSeparator = u',';
    FormatSettings().ThousandSeparator = u'.';
    EXPECT_EQ(FormatPrice(45.2, true), "$45,20");
    EXPECT_EQ(FormatPrice(1234, false), "1.234");
    EXPECT_EQ(FormatQuantity(9.96, "MW"), "10,0 MW");
}

// ---------------------------------------------------------------------------------------
// Dates in file names, the quarter caption, interpolation

TEST(GlobalFunctions, DatesInFileNames)
{
    struct Case { QString name; TDateTime date; TDateTime dateTime; };
    // Digits are taken after "_20". Seconds may be absent, which gives 0, or cut to one digit, so
    // the name ending in 12054 reads as 12:05:04.
    const Case cases[] = {
        {"PUBLIC_DISPATCHIS_202401311205_0000000412345678.zip", EncodeDate(2024, 1, 31),
         EncodeDateTime(2024, 1, 31, 12, 5, 0, 0)},
        {"PUBLIC_P5MIN_20240131120530.CSV", EncodeDate(2024, 1, 31), EncodeDateTime(2024, 1, 31, 12, 5, 30, 0)},
        {"PUBLIC_P5MIN_2024013112054", EncodeDate(2024, 1, 31), EncodeDateTime(2024, 1, 31, 12, 5, 4, 0)},
        // Only the name part counts: the folder's "_2023/" would not read as a date.
        {"/data/run_2023/PUBLIC_20240229000000.zip", EncodeDate(2024, 2, 29), EncodeDateTime(2024, 2, 29, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateFromFileName(c.name), c.date) << c.name.toStdString();
        EXPECT_EQ(DateTimeFromFileName(c.name), c.dateTime) << c.name.toStdString();
    }
}

TEST(GlobalFunctions, FileNamesWithoutADate)
{
    // The message quotes the full path as passed in, although only the name part is searched. In
    // the second call the folder contains "_2024", yet the name has no date, so it still raises.
    EXPECT_EQ(RaisedMessage([] { DateFromFileName("/data/PUBLIC-DISPATCH.zip"); }),
              "Cannot extract date from filename /data/PUBLIC-DISPATCH.zip");
    EXPECT_EQ(RaisedMessage([] { DateTimeFromFileName("/data_2024/NODATE.zip"); }),
              "Cannot extract datetime from filename /data_2024/NODATE.zip");
    // The hour is missing, or the digits do not make a date.
    EXPECT_THROW(DateTimeFromFileName("PUBLIC_20240131.zip"), EConvertError);
    // Having enough digits is not sufficient: month 13 with day 32, and hour 25 in the next call,
    // are refused instead of being carried over into a later date.
    EXPECT_THROW(DateFromFileName("PUBLIC_20241332.zip"), EConvertError);
    EXPECT_THROW(DateTimeFromFileName("PUBLIC_202401312505.zip"), EConvertError);
    EXPECT_THROW(DateFromFileName("X_20"), EConvertError);
    // Decimal digits only: "x1" and "$1" are no hexadecimal months or days here.
    EXPECT_THROW(DateFromFileName("PUBLIC_2024x101.zip"), EConvertError);
    EXPECT_THROW(DateFromFileName("PUBLIC_202401$1.zip"), EConvertError);
    EXPECT_THROW(DateTimeFromFileName("PUBLIC_20240101x1x1.zip"), EConvertError);
    // The first "_20" decides, even when a date follows later.
    EXPECT_THROW(DateFromFileName("INT_2099_PUBLIC_20240229.zip"), EConvertError);
}

TEST(GlobalFunctions, QuarterCaption)
{
    struct Case { TDateTime date; const char* expected; };
    // The quarter is that of the calendar month: August is month 8, the second month of the third
    // quarter. The last minute of 1999 still belongs to Q4, and the year shows its last two
    // digits.
    const Case cases[] = {{EncodeDate(2024, 8, 15), "Q3-24"},
                          {EncodeDate(2024, 1, 1), "Q1-24"},
                          {EncodeDateTime(1999, 12, 31, 23, 59, 0, 0), "Q4-99"},
                          {EncodeDate(2030, 4, 1), "Q2-30"}};
    for (const Case& c : cases)
        EXPECT_EQ(QuarterCaption(c.date), c.expected);
}

TEST(GlobalFunctions, InterpolateLinear)
{
    struct Case { double t1, v1, t2, v2, t, expected; };
    // For t = 12 the result is 100 + (12 - 10) / (20 - 10) * 100 = 120. Times outside the two
    // points are held at the nearer value, so 5 gives 100 and 25 gives 200 with no extrapolation.
    const Case cases[] = {
        {10, 100, 20, 200, 15, 150}, // halfway: the mean
        {10, 100, 20, 200, 12, 120}, {10, 100, 20, 200, 5, 100}, {10, 100, 20, 200, 25, 200},
        {10, 100, 20, 200, 10, 100}, {10, 100, 20, 200, 20, 200},
        {10, 100, 10, 200, 10, 200}, // both points at one time: the later value
        {10, 100, 10, 200, 9, 100},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(InterpolateLinear(c.t1, c.v1, c.t2, c.v2, c.t), c.expected) << c.t;
    // The points must be in time order. Equal times are allowed, as in the table, but a second
    // point earlier than the first raises.
    EXPECT_EQ(RaisedMessage([] { InterpolateLinear(2, 0, 1, 0, 1.5); }), "Invalid date time for interpolation");
    // A missing value passes through as NaN without raising, so callers can still tell that there
    // is no result.
    EXPECT_TRUE(std::isnan(InterpolateLinear(1, NaN, 2, 5, 1.5)));
}

// ---------------------------------------------------------------------------------------
// Client identifier

TEST(GlobalFunctions, TheClientIdentifierTakesTheFirstPhysicalAdapterThatIsUp)
{
    using A = TNetworkAdapter;
    // The order is chosen so that position in the list and order by name disagree: eth1 stands
    // before eth0, yet eth0 is expected. bond0 and dummy also sort before eth0 and are up, so they
    // show that an adapter without a real address is passed over.
    const std::vector<A> adapters = {
        {"wlan0", "AA:BB:CC:DD:EE:09", false, false, false}, // down
        {"lo", "00:00:00:00:00:00", true, true, false},
        {"docker0", "02:42:AC:11:00:02", true, false, true},
        {"eth1", "AA:BB:CC:DD:EE:02", true, false, false},
        {"bond0", "", true, false, false},                   // no address
        {"eth0", "AA:BB:CC:DD:EE:01", true, false, false},
        {"dummy", "00:00:00:00:00:00", true, false, false},
    };
    EXPECT_EQ(ClientAdapterAddress(adapters), "AA:BB:CC:DD:EE:01");
    // The first five entries leave out eth0, so eth1 is the only one that qualifies. The first
    // three hold none that does, and the result is empty rather than an error.
    EXPECT_EQ(ClientAdapterAddress(std::span(adapters).first(5)), "AA:BB:CC:DD:EE:02");
    EXPECT_EQ(ClientAdapterAddress(std::span(adapters).first(3)), "");
    EXPECT_EQ(ClientAdapterAddress({}), "");

    // MD5 of "AA:BB:CC:DD:EE:01,3" and of ",0".
    EXPECT_EQ(ClientID(adapters, "3"), "01680b5f428b4ca9632f3253fe47fa17");
    EXPECT_EQ(ClientID({}, "0"), "744bd4255ce0ced8a63780d23ba8ec51");

    // The real adapters and session differ between machines, so only the 32 hexadecimal digits of
    // an MD5 and a repeatable result can be expected.
    const QString id = GetClientID();
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, GetClientID());
}

TEST(GlobalFunctions, SessionIDText)
{
    // qgetenv returns an empty array both for an unset variable and for an empty one, so wasSet is
    // kept as well to restore the right state at the end.
    const QByteArray saved = qgetenv("XDG_SESSION_ID");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_SESSION_ID");
    struct Case { const char* value; const char* expected; };
    // Only plain decimal digits count as a session number, and they are written back as a number,
    // so "0012" becomes "12". Letters and signs give "0", even "+3", which an ordinary integer
    // conversion would accept.
    const Case cases[] = {{"7", "7"}, {"0012", "12"}, {"c2", "0"}, {"", "0"}, {"-3", "0"}, {"+3", "0"}};
    for (const Case& c : cases) {
        qputenv("XDG_SESSION_ID", c.value);
        EXPECT_EQ(SessionIDText(), c.expected) << c.value;
    }
    qunsetenv("XDG_SESSION_ID");
    EXPECT_EQ(SessionIDText(), "0");
    if (wasSet)
        qputenv("XDG_SESSION_ID", saved);
}

// ---------------------------------------------------------------------------------------
// Processes

QV_SUITE_LABELS(ProcessTest, "fork");

class ProcessTest : public MarketFolderTest
{
};

TEST_F(ProcessTest, ArgumentsReachTheProgramAsTheyAreInTheStartupFolder)
{
    // The name holds spaces, both kinds of quotes, a command substitution, a semicolon and a
    // wildcard. A shell or a split at spaces would change it, and a file called "a" would then
    // appear.
    const QString name = R"(a b "c" 'd' $(echo e); f*)";
    StartProcess("/usr/bin/touch", {name, "second file"}, Folder());
    // touch creates its files in the order of its arguments, so once the second exists the first
    // can be checked without further waiting. The names are relative, so finding them in Folder()
    // also proves the startup folder.
    EXPECT_TRUE(qv::test::ProcessEventsUntil([&] { return QFileInfo::exists(Path("second file")); }));
    EXPECT_TRUE(QFileInfo::exists(Path(name)));
    EXPECT_FALSE(QFileInfo::exists(Path("a")));
}

TEST_F(ProcessTest, AStartedProcessRunsUntilItIsEnded)
{
    // Sleeping for 300 seconds keeps the child alive well beyond the checks, so its end can only
    // come from KillProcess.
    const TProcessID pid = StartProcess("/usr/bin/sleep", {"300"}, QString());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessExists(pid));
    EXPECT_EQ(ProcessExeName(pid), "sleep");
    QList<TProcessID> ids;
    ProcessIDs(ids);
    EXPECT_TRUE(ids.contains(pid));
    EXPECT_TRUE(ids.contains(static_cast<TProcessID>(::getpid())));

    KillProcess(pid);
    // The end is not immediate after the call, so the test handles events until the process is no
    // longer reported.
    EXPECT_TRUE(qv::test::ProcessEventsUntil([&] { return !ProcessExists(pid); }));
    EXPECT_EQ(ProcessExeName(pid), "");
    KillProcess(pid); // once ended, nothing is left to end
}

TEST_F(ProcessTest, OtherProcessesAreLeftAlone)
{
    TRecordedLog log;
    QProcess other;
    // Started through QProcess directly and not through StartProcess, so KillProcess does not know
    // it as its own child.
    other.start("/usr/bin/sleep", {"300"});
    ASSERT_TRUE(other.waitForStarted());
    const auto pid = static_cast<TProcessID>(other.processId());

    KillProcess(pid);
    // A false result means the child was still running after 200 milliseconds, time enough for a
    // kill to have shown its effect.
    EXPECT_FALSE(other.waitForFinished(200));
    EXPECT_TRUE(ProcessExists(pid));
    const auto warnings = log.Lines(TLogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], QStringLiteral("Process %1 was not started by this program and is left running").arg(pid));
    // KillProcess refuses this child, so the test ends it through its QProcess and waits, leaving
    // nothing running when the object is destroyed.
    other.kill();
    other.waitForFinished();
}

TEST_F(ProcessTest, AProgramThatCannotStartRaisesWithTheCommand)
{
    const QString message = RaisedMessage([&] { StartProcess("/nonexistent/program", {"a b", "c"}, Folder()); });
    // The command is shown with quotes around arguments that contain a space, so "a b" stays
    // recognisable as one argument while c is left bare.
    const QString tail = "\n\n[Start Up] " + Folder() + "\n\n[Command] /nonexistent/program \"a b\" c";
    EXPECT_TRUE(message.endsWith(tail)) << message.toStdString();
    EXPECT_GT(message.size(), tail.size()) << "the system's text comes first";
    // An existing program fails as well when its startup folder is missing.
    EXPECT_THROW(StartProcess("/usr/bin/true", {}, Path("missing folder")), EOSError);
}

TEST(GlobalFunctions, ProcessQueriesWithoutAProcess)
{
    EXPECT_FALSE(ProcessExists(0));
    EXPECT_EQ(ProcessExeName(0), "");
    EXPECT_EQ(ProcessExeName(static_cast<TProcessID>(::getpid())),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // To the system's kill call, 0 means the caller's own process group and -1 every process it
    // may signal. Passing these on would end the test run itself, so reaching the end of this test
    // is the check.
    KillProcess(0);
    KillProcess(-1);
}

TEST(GlobalFunctionsDeathTest, EndingTheProgramsOwnProcessExitsWithCodeZero)
{
    // The threadsafe style runs the test program again for the child instead of only forking,
    // which matters when other threads may exist. KillProcess ends that child, and the parent
    // checks for exit code 0 as opposed to death by a signal.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(KillProcess(static_cast<TProcessID>(::getpid())), ::testing::ExitedWithCode(0), "");
}
