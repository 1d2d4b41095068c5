// The profile series' text file: what SaveToCSV writes and what LoadFromCSV accepts.
#include "ZuProfileSeries.h"

#include "AtomicFile.h"
#include "ProfilesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace qv {
namespace series_file_test {

using qv::test::DayNumber;
using qv::test::RaisedMessage;
using qv::test::TScopedUserLocale;

// Marks a value as missing. Filling a series with it before a load shows which values the file
// reached, but it never compares equal to itself, so the checks need std::isnan instead of
// EXPECT_EQ.
constexpr double FNaN = std::numeric_limits<double>::quiet_NaN();
// Day and month are both below ten and differ, so the written text 03/02/2020 shows a lost leading
// zero as well as swapped day and month.
const TIntDate FileDay = DayNumber(2020, 2, 3);

// GoogleTest builds a new fixture for each test, so each one works in its own temporary directory
// and may reuse file names. The static helpers build the series and the rows; Write and Read
// handle raw bytes, so line ends, byte order marks and quoting are checked exactly as stored.
class ProfileSeriesFileTest : public ::testing::Test
{
protected:
    QString PathOf(const QString& name) const { return FDir.filePath(name); }

    // Without the Text flag the bytes land on disk as given. Truncate lets a test reuse one name
    // for several contents, and the QFile closes on return, so the file is complete when the
    // returned path goes to LoadFromCSV.
    QString Write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = PathOf(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    // A file that cannot be opened gives an empty array, so the comparison in the calling test
    // fails rather than this helper.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Two half-hour days named RRP, each value a decimal with a missing one.
    static void TwoDays(TProfileSeries& s, double init = 0)
    {
        s.SetName(QStringLiteral("RRP"));
        s.Setup(FileDay, FileDay + 1, init, true, 48);
        // False only for NaN, which leaves the days blank as the target of a load. Otherwise the
        // values step by 1.25 from -7.5, which doubles hold exactly: period 48 of the first day is
        // 47 * 1.25 - 7.5 = 51.25.
        if (init == init)
            for (int d = 0; d < 2; ++d)
                for (int i = 0; i < 48; ++i)
                    s.Items(d).SetValueX(i, d * 1000 + i * 1.25 - 7.5);
    }

    // Lines of a date-form file for a day, its periods from..to with the value period x 10.
    static QByteArray DayRows(TIntDate day, int from, int to)
    {
        QByteArray rows;
        // Both ends count, and the period is not checked against the day, so a test can ask for
        // period 49 to get a row no half-hour day has. Period 7 gives "03/02/2020,7,70".
        for (int p = from; p <= to; ++p)
            rows += ZuDateUtils::DateToStrDMY(day).toUtf8() + ',' + QByteArray::number(p) + ','
                    + QByteArray::number(p * 10) + "\r\n";
        return rows;
    }

    // Time-ending stamps of a half-hour day: 00:30 to 00:00 of the next day.
    static QByteArray StampRows(TIntDate day, int from = 1, int to = 48)
    {
        QByteArray rows;
        for (int p = from; p <= to; ++p) {
            // The divisor must be a double, as whole-number division would give 0 for every period
            // before 48. Period 25 becomes 12:30 of the same day; period 48 adds a full day and so
            // carries the next day's date at 00:00.
            const TDateTime end = day + p / 48.0;
            // The machine settings keep the stamp the same under any user locale. In this format
            // "nn" stands for the minutes, since "mm" is the month. The filler column x puts the
            // value in the third field.
            rows += FormatDateTime(u"dd/mm/yyyy hh:nn", end, TFormatSettings::Machine()).toUtf8() + ",x,"
                    + QByteArray::number(p) + "\r\n";
        }
        return rows;
    }

    // Deletes the directory and the files in it when the fixture is destroyed.
    QTemporaryDir FDir;
};

// Saves a series, checks chosen lines byte by byte, loads the file into a blank series, then
// repeats both steps under a German locale and expects the same bytes.
TEST_F(ProfileSeriesFileTest, SavesAMachineFileThatReadsBack)
{
    TProfileSeries s;
    TwoDays(s);
    s.Items(1).SetValueX(5, FNaN);
    s.Items(1).SetValueX(6, 1e20);
    const QString path = PathOf(QStringLiteral("rrp.csv"));
    s.SaveToCSV(path);
    const QByteArray bytes = Read(path);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // Splitting at the line feed leaves the carriage return on each line, which is why the
    // expected texts below end in \r.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 98); // 97 lines and the empty rest after the last line end
    EXPECT_EQ(lines[0], "Date,Period,RRP\r");
    EXPECT_EQ(lines[1], "03/02/2020,1,-7.5\r");
    EXPECT_EQ(lines[48], "03/02/2020,48,51.25\r");
    EXPECT_EQ(lines[54], "04/02/2020,6,NAN\r");
    EXPECT_EQ(lines[55], "04/02/2020,7,1E20\r");

    TProfileSeries back;
    // Starting from NaN makes a value that the load skipped differ from the number saved for it.
    TwoDays(back, FNaN);
    back.LoadFromCSV(path, TProfileDataType::pdPrice);
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 48; ++i) {
            const double want = s[d].ValueX(i), got = back[d].ValueX(i);
            // Exact equality is intended: the text has to carry enough digits to give back the
            // same double. The NaN pair needs its own test because want == got is false for it.
            EXPECT_TRUE(want == got || (std::isnan(want) && std::isnan(got))) << d << " " << i;
        }

    // The user's locale changes nothing: dates stay day-first with a leading zero and
    // decimals keep their point where the user writes a comma.
    const TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    // Confirms that the locale switch took effect; with a decimal point still in place the rest of
    // the test would prove nothing.
    ASSERT_EQ(FormatSettings().DecimalSeparator, u',');
    const QString again = PathOf(QStringLiteral("again.csv"));
    s.SaveToCSV(again);
    EXPECT_EQ(Read(again), bytes);
    TProfileSeries german2;
    TwoDays(german2, FNaN);
    german2.LoadFromCSV(again, TProfileDataType::pdPrice);
    EXPECT_DOUBLE_EQ(german2[0].ValueX(1), -6.25);
}

// The series name decides which header field holds the values. An unnamed series writes "Value"
// there but looks for an empty field when loading, so it refuses the file it saved itself. The
// message gives the bare file name although a full path was passed.
TEST_F(ProfileSeriesFileTest, HeaderNamesTheValueColumn)
{
    TProfileSeries unnamed;
    unnamed.Setup(FileDay, FileDay, 1, true, 48);
    const QString path = PathOf(QStringLiteral("unnamed.csv"));
    unnamed.SaveToCSV(path);
    EXPECT_TRUE(Read(path).startsWith("Date,Period,Value\r\n"));
    EXPECT_EQ(RaisedMessage([&] { unnamed.LoadFromCSV(path, TProfileDataType::pdPrice); }),
              "Unable to match column \"\" in CSV file \"unnamed.csv\"");
    // An empty header field matches an unnamed series.
    const QString blank = Write(QStringLiteral("blank.csv"), "Date,Period,\r\n" + DayRows(FileDay, 1, 48));
    unnamed.LoadFromCSV(blank, TProfileDataType::pdPrice);
    EXPECT_EQ(unnamed[0].ValueX(47), 480);

    TProfileSeries s;
    TwoDays(s);
    // The name is compared without case; as the first field it is not a value column.
    const QString lower = Write(QStringLiteral("lower.csv"), "Date,Period,rrp\r\n" + DayRows(FileDay, 1, 48));
    s.LoadFromCSV(lower, TProfileDataType::pdPrice);
    EXPECT_EQ(s[0].ValueX(0), 10);
    const QString first = Write(QStringLiteral("first.csv"), "RRP,Period,Value\r\n" + DayRows(FileDay, 1, 48));
    EXPECT_EQ(RaisedMessage([&] { s.LoadFromCSV(first, TProfileDataType::pdPrice); }),
              "Unable to match column \"RRP\" in CSV file \"first.csv\"");

    // A name holding the separator is quoted, so it reads back as one field.
    TProfileSeries comma;
    // The name holds a comma and quotes: the field is wrapped in quotes and each inner quote is
    // doubled.
    comma.SetName(QStringLiteral("Price, \"NSW\""));
    comma.Setup(FileDay, FileDay, 2, true, 48);
    const QString quoted = PathOf(QStringLiteral("quoted.csv"));
    comma.SaveToCSV(quoted);
    EXPECT_TRUE(Read(quoted).startsWith("Date,Period,\"Price, \"\"NSW\"\"\"\r\n"));
    // Clears the saved 2, so the value found below can only come from the file.
    comma.SetAllValues(0);
    comma.LoadFromCSV(quoted, TProfileDataType::pdPrice);
    EXPECT_EQ(comma[0].ValueX(47), 2);
}

// A load is all or nothing. Several cases hold a complete, valid first day before the refused
// line, and even that day must keep its old values.
TEST_F(ProfileSeriesFileTest, RefusedLinesNameTheLineAndChangeNothing)
{
    const QByteArray header = "Date,Period,RRP\r\n";
    // Built with the conversion function instead of a fixed text, so the expected messages follow
    // its date format.
    const QString day = ZuDateUtils::DateToStrOrBlank(FileDay);
    const QString day2 = ZuDateUtils::DateToStrOrBlank(FileDay + 1);
    struct Case { const char* what; QByteArray body; QString message; };
    // An empty message asks only that some error is raised. Rows 2 to 49 are 48 in number, so the
    // count is right and only period 49 is wrong. In "split day" the 12:30 stamp is new, yet it is
    // refused because another day came between the two halves. The "47 rows" message names the
    // date and quotes no line.
    const Case cases[] = {
        {"repeated period", DayRows(FileDay, 1, 48) + "03/02/2020,7,1\r\n",
         "Cannot interpret line in file: 03/02/2020,7,1\r\nRepeated Period for Date: " + day},
        {"short line", DayRows(FileDay, 1, 47) + "03/02/2020,48\r\n",
         QStringLiteral("Cannot interpret line in file: 03/02/2020,48\r\nValue Column: RRP not Found")},
        {"bad number", DayRows(FileDay, 1, 47) + "03/02/2020,48,abc\r\n",
         QStringLiteral("Cannot interpret line in file: 03/02/2020,48,abc\r\n'abc' is not a valid floating point value")},
        {"47 rows", DayRows(FileDay, 1, 48) + DayRows(FileDay + 1, 1, 47),
         "Invalid period count for date " + day2},
        {"period outside the day", DayRows(FileDay, 1, 48) + DayRows(FileDay + 1, 2, 49), QString()},
        {"repeated stamp", StampRows(FileDay, 1, 47) + "03/02/2020 23:30,x,1\r\n",
         "Cannot interpret line in file: 03/02/2020 23:30,x,1\r\nRepeated Period for Date: " + day},
        {"split day", StampRows(FileDay, 1, 24) + StampRows(FileDay + 1) + StampRows(FileDay, 25, 48),
         "Cannot interpret line in file: 03/02/2020 12:30,x,25\r\nRepeated Period for Date: " + day},
        {"no date", "x,1,1\r\n", QStringLiteral("Unable to parse date: \"x\"")},
    };
    for (const Case& c : cases) {
        TProfileSeries s;
        s.SetName(QStringLiteral("RRP"));
        // A fresh series for each case, filled with -1: two days of 48 values total -96, and a
        // single changed value would normally shift that sum.
        s.Setup(FileDay, FileDay + 1, -1, true, 48);
        const QString path = Write(QStringLiteral("bad.csv"), header + c.body);
        const QString message = RaisedMessage([&] { s.LoadFromCSV(path, TProfileDataType::pdPrice); });
        if (!c.message.isEmpty())
            EXPECT_EQ(message, c.message) << c.what;
        else
            EXPECT_FALSE(message.isEmpty()) << c.what;
        EXPECT_EQ(s.ValuesCount(), 96) << c.what;
        EXPECT_EQ(s.TotalOfValidValues(), -96) << c.what; // every day as it was
    }
}

// The period count is checked only for days the series holds: 47 rows of the day before and 3 of
// the day after pass here, while 47 rows of a held day are refused in the test above.
TEST_F(ProfileSeriesFileTest, DaysOutsideTheSeriesAreIgnored)
{
    TProfileSeries s;
    s.SetName(QStringLiteral("RRP"));
    s.Setup(FileDay, FileDay, 0, true, 48);
    // 47 rows of a day the series does not hold raise nothing; blank lines are skipped.
    const QString path = Write(QStringLiteral("outside.csv"), "Date,Period,RRP\r\n" + DayRows(FileDay - 1, 1, 47)
                                                                  + "\r\n  \r\n" + DayRows(FileDay, 1, 48)
                                                                  + DayRows(FileDay + 1, 1, 3));
    s.LoadFromCSV(path, TProfileDataType::pdPrice);
    EXPECT_EQ(s[0].ValueX(0), 10);
    EXPECT_EQ(s[0].ValueX(47), 480);
}

TEST_F(ProfileSeriesFileTest, TimeEndingStamps)
{
    // 00:30 to 00:00 of the next day is one whole day; midnight ends its last period.
    TProfileSeries s;
    s.SetName(QStringLiteral("RRP"));
    // The second day starts blank so that the midnight stamp, which carries its date, can be shown
    // not to have landed in it.
    s.Setup(FileDay, FileDay + 1, FNaN, true, 48);
    QByteArray stamps = StampRows(FileDay);
    ASSERT_TRUE(stamps.contains("04/02/2020 00:00,x,48"));
    // The replace also turns the line ends into bare line feeds, so this load covers files without
    // carriage returns.
    const QString path = Write(QStringLiteral("stamps.csv"), "Time,Code,RRP\n" + stamps.replace("\r\n", "\n"));
    s.LoadFromCSV(path, TProfileDataType::pdPrice);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(s[0].ValueX(i), i + 1) << i;
    EXPECT_TRUE(std::isnan(s[1].ValueX(0)));

    // Half-hour stamps into a five-minute series repeat each price six times.
    TProfileSeries fine;
    // The lower-case name against the header RRP covers the comparison without case from the other
    // side.
    fine.SetName(QStringLiteral("rrp"));
    fine.Setup(FileDay, FileDay, FNaN, true, 288);
    fine.LoadFromCSV(path, TProfileDataType::pdPrice);
    // Index 5 is the last five minutes of the first half hour and index 6 opens the second. Index
    // 287 belongs to half hour 287 / 6 + 1 = 48.
    EXPECT_EQ(fine[0].ValueX(5), 1);
    EXPECT_EQ(fine[0].ValueX(6), 2);
    EXPECT_EQ(fine[0].ValueX(287), 48);
}

TEST_F(ProfileSeriesFileTest, RepeatedHourOfTheDayDaylightSavingEnds)
{
    // New Zealand, 7 April 2024: 03:00 goes back to 02:00, so 02:30 and 03:00 end twice.
    const TIntDate end = DayNumber(2024, 4, 7);
    const qv::test::TScopedMarketDates nz(qv::test::TestTransitionDate, TEnergyMarket::emNZ,
                                          QStringLiteral("29/09/2024"), QStringLiteral("07/04/2024"));
    QByteArray rows = "Time,RRP\r\n";
    int row = 0;
    // The value is the running row number, so after the load each index shows which row of the
    // file filled it.
    auto add = [&](double time) {
        rows += FormatDateTime(u"dd/mm/yyyy hh:nn", end + time, TFormatSettings::Machine()).toUtf8() + ','
                + QByteArray::number(++row) + "\r\n";
    };
    for (int p = 1; p <= 6; ++p)
        add(p / 48.0);
    // Starting again at period 5 writes 02:30 and 03:00 a second time: 6 rows and then 44 make 50.
    for (int p = 5; p <= 48; ++p)
        add(p / 48.0);
    ASSERT_EQ(row, 50);
    TProfileSeries s;
    s.SetName(QStringLiteral("RRP"));
    // A period count of -1 gives the day its own length, here 48 half hours and two more for the
    // repeated hour.
    s.Setup(end, end, FNaN, true, -1);
    ASSERT_EQ(s[0].Count(), 50);
    s.LoadFromCSV(Write(QStringLiteral("dst.csv"), rows), TProfileDataType::pdPrice);
    // Equal stamps are told apart by their order in the file: the second 02:30 is row 7 and fills
    // index 6.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(s[0].ValueX(i), i + 1) << i;

    // A stamp outside the repeated hour may not come twice.
    rows.replace("08/04/2024 00:00,50", "07/04/2024 12:00,50");
    // Period 24 was already row 26, so 12:00 now comes twice. There are still 50 rows, so the
    // stamp and not the count causes the refusal.
    const QString message
        = RaisedMessage([&] { s.LoadFromCSV(Write(QStringLiteral("dst.csv"), rows), TProfileDataType::pdPrice); });
    EXPECT_TRUE(message.startsWith("Cannot interpret line in file: 07/04/2024 12:00,50\r\nInvalid recurring time: "))
        << message.toStdString();
    EXPECT_EQ(s[0].ValueX(49), 50);
}

TEST_F(ProfileSeriesFileTest, ByteOrderMarksAreHonoured)
{
    // The name holds a letter outside ASCII, so a file decoded wrongly would not match the series
    // name and the load would raise.
    const QString text = QStringLiteral("Date,Period,Preis \u00e4\r\n") + QString::fromUtf8(DayRows(FileDay, 1, 48));
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : text) {
        utf16 += static_cast<char>(c.unicode() & 0xFF);
        utf16 += static_cast<char>(c.unicode() >> 8);
    }
    // UTF-8 with a mark, UTF-16 with a mark and UTF-8 without one must all load the same values.
    for (const QByteArray& bytes : {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), utf16, text.toUtf8()}) {
        TProfileSeries s;
        s.SetName(QStringLiteral("Preis \u00e4"));
        s.Setup(FileDay, FileDay, 0, true, 48);
        s.LoadFromCSV(Write(QStringLiteral("marked.csv"), bytes), TProfileDataType::pdPrice);
        EXPECT_EQ(s[0].ValueX(0), 10);
    }
}

namespace {
// Stands in for the system's write call and reports a full disk the way POSIX does, with errno set
// and -1 returned, so no byte is stored.
ssize_t FailingWrite(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}
} // namespace

TEST_F(ProfileSeriesFileTest, FailedSaveLeavesTheOldFile)
{
    const QString path = Write(QStringLiteral("old.csv"), "old content\r\n");
    TProfileSeries s;
    TwoDays(s);
    {
        AtomicFileCalls::TCalls calls;
        calls.Write = FailingWrite;
        // Replace hands back the table it displaced, which must be put in again before the block
        // ends or later saves would fail too. EXPECT_THROW catches a wrong exception type as well,
        // so the restoring line is still reached.
        const AtomicFileCalls::TCalls previous = AtomicFileCalls::Replace(calls);
        EXPECT_THROW(s.SaveToCSV(path), EInOutError);
        AtomicFileCalls::Replace(previous);
    }
    EXPECT_EQ(Read(path), "old content\r\n");
    // One name in the listing means the failed save left no second visible file beside the old
    // one.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.csv")});
    // Runs with the real calls back in place: a missing directory is not created but reported with
    // the same exception type.
    EXPECT_THROW(s.SaveToCSV(PathOf(QStringLiteral("missing/x.csv"))), EInOutError);
}

} // namespace series_file_test
} // namespace qv
