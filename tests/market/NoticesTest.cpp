/*
 * Tests two kinds of market text: single notices, read from one file apiece, and the report of
 * constraint sets now invoked. A notice takes its number from its file name and its reference,
 * date and content from the text, with the file name standing in for a missing date. The
 * invocation tests write a small constraint database and a report, hand both to a
 * TInvokedConstraints store and call Update, which reads the report into a new table. They check
 * which rows add, change, revoke or are skipped, and that a report that fails leaves the previous
 * table in place.
 */
#include "TimeseriesData.Notices.h"

#include "DateTimeCore.h"
#include "Exception.h"
#include "MarketTestSupport.h"
#include "TestSupport.h"
#include "ZuDateUtils.h"

#include <QDir>

#include <cmath>

using namespace qv;
using qv::test::MarketFolderTest;
using qv::test::RaisedMessage;

namespace {

// A date is a number of days with the time as a fraction. Dividing by 86400.0 rather than 86400
// keeps the fraction: 20:10:38 is 72638 seconds, about 0.84 of a day, which integer division would
// turn into 0.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + (h * 3600 + n * 60 + s) / 86400.0;
}

// ---- Market notices ---------------------------------------------------------------

class MarketNoticeTest : public MarketFolderTest
{
protected:
    // The name matters as much as the text, since the number and the fallback date are read from
    // it. The file is written first because the constructor reads it at once.
    TMarketNotice Notice(const QString& name, const QByteArray& text)
    {
        Write(name, text);
        return TMarketNotice(Path(name));
    }
};

TEST_F(MarketNoticeTest, ReadsReferenceDateAndNumberFromAnOperatorNotice)
{
    // The reference contains a colon itself, so the value must run from the first colon to the end
    // of the line, less the blanks around it. The later External Reference line must not replace
    // the first. The date is day first: 07/09/2026 is 7 September.
    const QByteArray text = "-------\r\n"
                            "Creation Date :     07/09/2026     20:10:38\r\n"
                            "Notice ID               :         145079\r\n"
                            "External Reference      :   Reserve: LOR1 in VIC cancelled  \r\n"
                            "Reason :\r\n"
                            "External Reference : a later one\r\n";
    const TMarketNotice n = Notice("NEMITWEB1_MKTNOTICE_20260907.R145079", text);
    EXPECT_EQ(n.ID(), 145079);
    EXPECT_EQ(n.Description(), "Reserve: LOR1 in VIC cancelled");
    EXPECT_DOUBLE_EQ(n.NoticeDate(), At(2026, 9, 7, 20, 10, 38));
    EXPECT_EQ(n.Content(), QString::fromLatin1(text));
    EXPECT_EQ(n.FileName(), Path("NEMITWEB1_MKTNOTICE_20260907.R145079"));

    const std::shared_ptr<TMarketNotice> copy = n.Clone();
    EXPECT_EQ(copy->ID(), n.ID());
    EXPECT_EQ(copy->Description(), n.Description());
    EXPECT_EQ(copy->Content(), n.Content());
}

TEST_F(MarketNoticeTest, AnEmptyReferenceTakesTheNextLineAndLetterCaseDoesNotMatter)
{
    // The reference line has nothing after its colon, so the following line supplies the text. The
    // creation date is 1 February although the file name says 7 September, which shows that a
    // readable date in the text wins.
    const TMarketNotice n = Notice("NEMITWEB1_MKTNOTICE_20260907.R1",
                                   "external reference:\r\n   Next line text  \r\nCREATION DATE: 01/02/2026 03:04:05\r\n");
    EXPECT_EQ(n.Description(), "Next line text");
    EXPECT_DOUBLE_EQ(n.NoticeDate(), At(2026, 2, 1, 3, 4, 5));
}

TEST_F(MarketNoticeTest, MissingReferenceAndDateFallBackToDotAndTheFileName)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        TDateTime date;
    };
    // With no readable creation date the day in the file name is used, at midnight. If that has no
    // valid digits either, or the name is too short, the date is -1. In the last case the
    // reference is the end of the file, so there is no next line to take and the description
    // becomes a dot.
    const Case cases[] = {
        {"NEMITWEB1_MKTNOTICE_20260930.R145432", "No headers here\r\n", At(2026, 9, 30)},
        {"NEMITWEB1_MKTNOTICE_20260930.R2", "Creation Date : not a date\r\n", At(2026, 9, 30)},
        {"NEMITWEB1_MKTNOTICE_2026xx30.R3", "Creation Date :\r\n", -1},
        {"short.R4", "", -1},
        {"External Reference last.R5", "External Reference:", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TMarketNotice n = Notice(c.name, c.text);
        EXPECT_EQ(n.Description(), ".");
        EXPECT_DOUBLE_EQ(n.NoticeDate(), c.date);
    }
}

TEST_F(MarketNoticeTest, AMissingFileRaisesFileNotFound)
{
    const QString name = Path("NEMITWEB1_MKTNOTICE_20260930.R9");
    EXPECT_EQ(RaisedMessage([&] { TMarketNotice n(name); }), "File not found: " + name);
}

TEST(MarketNotice, FileNameToIDReadsTheNumberAfterTheExtensionsLetter)
{
    // The dot in the folder b.c must not be taken for the start of the extension, as the
    // NoExtension case also shows. After the one letter only digits are accepted, so X12, a sign
    // or a blank gives 0. A number too large for 32 bits, such as 99999999999, gives 0 as well
    // instead of a wrapped value.
    EXPECT_EQ(TMarketNotice::FileNameToID("/a/b.c/NEMITWEB1_MKTNOTICE_20260930.R112233"), 112233);
    EXPECT_EQ(TMarketNotice::FileNameToID("NEMITWEB1_MKTNOTICE_20260930.RX12"), 0);
    EXPECT_EQ(TMarketNotice::FileNameToID("NEMITWEB1_MKTNOTICE_20260930.R-12"), 0);
    EXPECT_EQ(TMarketNotice::FileNameToID("NEMITWEB1_MKTNOTICE_20260930.R 12"), 0);
    EXPECT_EQ(TMarketNotice::FileNameToID("NEMITWEB1_MKTNOTICE_20260930.R"), 0);
    EXPECT_EQ(TMarketNotice::FileNameToID("/a/b.c/NoExtension"), 0);
    EXPECT_EQ(TMarketNotice::FileNameToID("x.R99999999999"), 0);
}

TEST_F(MarketNoticeTest, ContainsWordIgnoresCase)
{
    const TMarketNotice n = Notice("N.R1", "LACK OF RESERVE LEVEL 1\r\n");
    // Despite the method's name the argument may be a phrase with blanks in it.
    EXPECT_TRUE(n.ContainsWord("lack of reserve"));
    EXPECT_TRUE(n.ContainsWord("Level 1"));
    EXPECT_FALSE(n.ContainsWord("level 2"));
}

TEST(MarketNoticeRealSamples, EveryOperatorNoticeReadsItsNumberReferenceAndCreationDate)
{
    const QString root = qv::test::RealSamplesDir();
    const QDir dir(root + QStringLiteral("/market_notices"));
    if (root.isEmpty() || !dir.exists())
        GTEST_SKIP() << "no real samples";
    const QStringList names = dir.entryList({QStringLiteral("NEMITWEB1_MKTNOTICE_*")}, QDir::Files);
    // A samples folder that exists but holds no notices fails here; otherwise the loop would run
    // zero times and the test would pass without checking anything.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const TMarketNotice n(dir.filePath(name));
        EXPECT_GT(n.ID(), 0);
        // The number came from the file name, so finding it in the text as well confirms that the
        // right part of the name was read.
        EXPECT_TRUE(n.Content().contains(QString::number(n.ID())));
        EXPECT_NE(n.Description(), ".");
        // The creation time lies on the day the file name gives, not at its midnight.
        const TDateTime day = n.NoticeDate();
        // The prefix NEMITWEB1_MKTNOTICE_ is 20 characters long, so the eight from position 20 are
        // the day. A date taken from the file name would lie exactly at midnight, so the check for
        // a fraction above 0 proves that the creation line itself was read.
        EXPECT_DOUBLE_EQ(std::floor(day), ZuDateUtils::CompactToDateTime(QStringView(name).mid(20, 8)));
        EXPECT_GT(day - std::floor(day), 0);
    }
}

// ---- Constraint invocations -------------------------------------------------------

TEST(ConstraintInvocation, UpdateSpellsOutTheRegionAndCapitalisesTheType)
{
    struct Case
    {
        const char* setID;
        const char* region;
    };
    // The region is whatever stands before the first hyphen, so N-X-Y gives N. Known letters are
    // spelled out, and others such as VS or X are kept as they are. With no hyphen, or nothing
    // before it, the region is Unknown.
    const Case cases[] = {
        {"V-LINE", "VIC"},      {"N-X-Y", "NSW"},     {"Q-A", "QLD"},  {"S-A", "SA"},
        {"T-A", "TAS"},         {"F-A", "FCAS"},      {"I-A", "Interconnector"},
        {"NOHYPHEN", "Unknown"}, {"-LEADING", "Unknown"}, {"VS-A", "VS"}, {"X-A", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setID);
        TConstraintInvocation inv("ID1");
        // Update returns how many times the invocation has been updated, so a new one gives 1.
        EXPECT_EQ(inv.Update(c.setID, "oUTAGE", "2026/09/30 10:05:00", "2026/10/01 00:00:00", "2026/09/30 09:00:00"), 1);
        EXPECT_EQ(inv.Region(), c.region);
        EXPECT_EQ(inv.SetID(), c.setID);
    }

    TConstraintInvocation inv("ID2");
    inv.Update("V-A", "sYSTEM NORMAL", "2026/09/30 10:05:00", "2026/10/01 00:00:00", "2026/09/30 09:00:00");
    EXPECT_EQ(inv.ConstraintType(), "System normal");
    EXPECT_DOUBLE_EQ(inv.StartTime(), At(2026, 9, 30, 10, 5));
    EXPECT_DOUBLE_EQ(inv.EndTime(), At(2026, 10, 1));
    EXPECT_DOUBLE_EQ(inv.LastUpdated(), At(2026, 9, 30, 9));
}

TEST(ConstraintInvocation, ABadTimeRaisesAndLeavesTheInvocationAsItWas)
{
    TConstraintInvocation inv("ID1");
    inv.Update("V-A", "outage", "2026/09/30 10:05:00", "2026/10/01 00:00:00", "2026/09/30 09:00:00");
    // The end time is the second of three, so the start has already been read when this fails. The
    // set, region, count and end all stay as they were, which requires that the times are
    // converted before any field is changed.
    EXPECT_THROW(inv.Update("N-B", "other", "2026/09/30 10:05:00", "tomorrow", "2026/09/30 09:00:00"), EConvertError);
    EXPECT_EQ(inv.SetID(), "V-A");
    EXPECT_EQ(inv.Region(), "VIC");
    EXPECT_EQ(inv.Updates(), 1);
    EXPECT_DOUBLE_EQ(inv.EndTime(), At(2026, 10, 1));
}

// The first row is a constraint that belongs to two sets, separated by a bar. The other two rows
// give the sets' descriptions, and the quotes around the first one are kept when it is read.
const QByteArray GenConDB = "C1,V-LINE|Q-A,Line,,,,01/01/2024,<=,,,,,,,,,,\r\n"
                            "V-LINE,\"Line out, Vic\"\r\n"
                            "Q-A,Queensland A\r\n";

const QByteArray InvokeHeader =
    "C,NEMP.WORLD,GENCONSETINVOKE,AEMO,PUBLIC,2026/09/30,10:05:00,0000000500000001,GENCONSETINVOKE,0000000500000000\r\n"
    "I,GENERIC_CONSTRAINT,GENCONSETINVOKE,2,INVOCATION_ID,GENCONSETID,STARTAUTHORISEDBY,ASCONSTRAINTTYPE,"
    "STARTINTERVALDATETIME,ENDINTERVALDATETIME,LASTCHANGED\r\n";

// A report without this last line counts as cut off. The number in it is not compared with the
// rows: these short reports carry 12 and are accepted.
const QByteArray Footer = "C,\"END OF REPORT\",12\r\n";

// An empty by revokes the invocation instead of starting one. Start and last change are fixed,
// since the tests vary only the type and the end.
QByteArray Row(const char* id, const char* set, const char* by, const char* type = "OUTAGE",
               const char* end = "2026/10/01 00:00:00")
{
    return QByteArray("D,GENERIC_CONSTRAINT,GENCONSETINVOKE,2,") + id + "," + set + "," + by + "," + type +
           ",\"2026/09/30 10:05:00\",\"" + end + "\",\"2026/09/30 09:00:00\"\r\n";
}

class InvokedConstraintsTest : public MarketFolderTest
{
protected:
    TGenConReaderPtr Database()
    {
        Write("GenConDB.csv", GenConDB);
        return TGenConReader::FromFile(Path("GenConDB.csv"));
    }
    // The IDs come out in the table's own order, and the tests compare that order too, not only
    // which IDs are present.
    std::vector<QString> IDs(const TInvocationDictionary& table)
    {
        std::vector<QString> ids;
        for (const auto& inv : table)
            ids.push_back(inv->ID());
        return ids;
    }
};

TEST_F(InvokedConstraintsTest, RowsInvokeUpdateAndRevokeSets)
{
    // Invocation 100 appears twice and is updated, 200 is started and then revoked by its empty
    // authoriser, and 300 names a set the database does not have. Row 400 has a set that begins
    // with #, row 500 has no set, and the OTHER section is a different table, so these three add
    // nothing. That leaves 100 and 300.
    Write("GCLatest.txt", InvokeHeader + Row("100", "V-LINE", "AEMO") + Row("200", "Q-A", "AEMO") +
                              Row("300", "N-UNKNOWN", "AEMO") + Row("100", "V-LINE", "AEMO2", "SYSTEM NORMAL") +
                              Row("200", "Q-A", "") + Row("400", "#V-COMMENT", "AEMO") + Row("500", "", "AEMO") +
                              "I,OTHER,SECTION,1,X\r\nD,OTHER,SECTION,1,Y\r\n" + Footer);
    TInvokedConstraints store(Database(), Path("GCLatest.txt"));
    EXPECT_EQ(store.LastUpdate(), 0);
    EXPECT_EQ(store.Update(), 2);
    EXPECT_GT(store.LastUpdate(), 0);

    const TInvocationDictionaryPtr table = store.Invocations();
    EXPECT_EQ(IDs(*table), (std::vector<QString>{"100", "300"}));
    const TConstraintInvocation& inv = *table->Find("100");
    EXPECT_EQ(inv.Updates(), 2);
    EXPECT_EQ(inv.Region(), "VIC");
    EXPECT_EQ(inv.ConstraintType(), "System normal");
    EXPECT_EQ(inv.Description(), "\"Line out, Vic\"");
    // A set missing from the database still gets its region, because that comes from the letter in
    // its name and not from the database.
    EXPECT_EQ(table->Find("300")->Description(), "Not found");
    EXPECT_EQ(table->Find("300")->Region(), "NSW");
}

TEST_F(InvokedConstraintsTest, EachUpdateRebuildsTheTableAndHoldersKeepTheirs)
{
    Write("GCLatest.txt", InvokeHeader + Row("100", "V-LINE", "AEMO") + Footer);
    TInvokedConstraints store(Database(), Path("GCLatest.txt"));
    store.Update();
    // Holding this pointer keeps the first table alive. Update must replace the table rather than
    // edit it, or a reader part way through would see rows appear and vanish.
    const TInvocationDictionaryPtr before = store.Invocations();

    Write("GCLatest.txt", InvokeHeader + Row("200", "Q-A", "AEMO") + Footer);
    EXPECT_EQ(store.Update(), 1);
    EXPECT_EQ(IDs(*store.Invocations()), std::vector<QString>{"200"});
    EXPECT_EQ(IDs(*before), std::vector<QString>{"100"});
    EXPECT_EQ(before->Find("100")->Updates(), 1);
}

TEST_F(InvokedConstraintsTest, ARowThatDoesNotReadIsSkippedAndLoggedWithItsLine)
{
    // A second header in the middle of a report replaces the column names for the rows after it.
    // This one stops before ASCONSTRAINTTYPE, so the row below it fails at that name.
    const QByteArray noLastChanged =
        "I,GENERIC_CONSTRAINT,GENCONSETINVOKE,2,INVOCATION_ID,GENCONSETID,STARTAUTHORISEDBY\r\n"
        "D,GENERIC_CONSTRAINT,GENCONSETINVOKE,2,1,V-A,AEMO\r\n";
    const struct
    {
        const char* what;
        QByteArray text;
        std::vector<QString> ids;
        const char* message; // of the one skipped row, on line 4
    } cases[] = {
        {"bad time", InvokeHeader + Row("200", "Q-A", "AEMO") + Row("300", "Q-A", "AEMO", "OUTAGE", "soon") +
                         Row("200", "Q-A", "AEMO", "OUTAGE", "soon") + Footer,
         {"200"}, "line 4"},
        {"missing column", InvokeHeader + Row("200", "Q-A", "AEMO") + noLastChanged + Footer, {"200"},
         "Invalid column name: ASCONSTRAINTTYPE"},
        {"short row", InvokeHeader + Row("200", "Q-A", "AEMO") + "D,GENERIC_CONSTRAINT,GENCONSETINVOKE,2,1,V-A\r\n" + Footer,
         {"200"}, "Invalid column index: 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that lines logged by one case do not appear in the next.
        qv::test::TRecordedLog log;
        Write("GCLatest.txt", c.text);
        TInvokedConstraints store(Database(), Path("GCLatest.txt"));
        EXPECT_EQ(store.Update(), static_cast<int>(c.ids.size()));
        EXPECT_EQ(IDs(*store.Invocations()), c.ids);
        EXPECT_DOUBLE_EQ(store.Invocations()->Find("200")->EndTime(), At(2026, 10, 1));
        const std::vector<QString> lines = log.Lines();
        ASSERT_GE(lines.size(), 1U);
        EXPECT_TRUE(lines[0].contains("skipped") && lines[0].contains(Path("GCLatest.txt"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.message))) << lines[0].toStdString();
    }
}

TEST_F(InvokedConstraintsTest, EmptyTimesReadAsOpenEndedOrUnknown)
{
    Write("GCLatest.txt",
          InvokeHeader + "D,GENERIC_CONSTRAINT,GENCONSETINVOKE,2,100,V-LINE,AEMO,OUTAGE,,,\r\n" + Footer);
    TInvokedConstraints store(Database(), Path("GCLatest.txt"));
    ASSERT_EQ(store.Update(), 1);
    const TConstraintInvocation& inv = *store.Invocations()->Find("100");
    EXPECT_DOUBLE_EQ(inv.EndTime(), TConstraintInvocation::OpenEnd());
    EXPECT_GE(YearOf(inv.EndTime()), 9000);
    EXPECT_EQ(inv.StartTime(), 0);
    EXPECT_EQ(inv.LastUpdated(), 0);
}

TEST_F(InvokedConstraintsTest, AFileThatFailsKeepsThePreviousInvocationsAndCountsAsHandled)
{
    Write("GCLatest.txt", InvokeHeader + Row("100", "V-LINE", "AEMO") + Footer);
    TInvokedConstraints store(Database(), Path("GCLatest.txt"));
    store.Update();

    const struct
    {
        const char* what;
        QByteArray text;
        const char* message;
    } cases[] = {
        {"cut off", InvokeHeader + Row("200", "Q-A", "AEMO"), "cut off"},
        {"footer before more rows", InvokeHeader + Footer + Row("200", "Q-A", "AEMO"), "cut off"},
        {"empty", "", "cut off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("GCLatest.txt", c.text);
        const TDateTime before = store.LastUpdate();
        const QString message = RaisedMessage([&] { store.Update(); });
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.message))) << message.toStdString();
        EXPECT_EQ(IDs(*store.Invocations()), std::vector<QString>{"100"});
        // A failed report still moves the update time on, so the same file is not taken for new
        // again. The check allows equal times because two updates can fall within one tick of the
        // clock.
        EXPECT_GE(store.LastUpdate(), before);
        EXPECT_GT(store.LastUpdate(), 0);
    }

    QFile::remove(Path("GCLatest.txt"));
    EXPECT_THROW(store.Update(), EInOutError);
    EXPECT_EQ(IDs(*store.Invocations()), std::vector<QString>{"100"});
}

TEST_F(InvokedConstraintsTest, TheStoreFollowsReloadsOfTheDatabase)
{
    auto holder = std::make_shared<TGenConReaderHolder>();
    holder->SetReader(Database());
    Write("GCLatest.txt", InvokeHeader + Row("100", "V-LINE", "AEMO") + Footer);
    // The store is given the holder and not a reader, so it asks for the current database at each
    // update. With a reader passed directly it would go on using that one.
    TInvokedConstraints store(holder, Path("GCLatest.txt"));
    store.Update();
    EXPECT_EQ(store.Invocations()->Find("100")->Description(), "\"Line out, Vic\"");

    Write("GenConDB2.csv", "C1,V-LINE,Line,,,,01/01/2024,<=,,,,,,,,,,\r\nV-LINE,Renamed\r\n");
    holder->Reload(Path("GenConDB2.csv"));
    // Reloading the database does not touch the invocations already in the table. Their
    // descriptions change only when the report is read again.
    store.Update();
    EXPECT_EQ(store.Invocations()->Find("100")->Description(), "Renamed");
}

TEST_F(InvokedConstraintsTest, RowsNamingNoInvocationAreSkippedAndLogged)
{
    qv::test::TRecordedLog log;
    // The first row has no invocation ID, and the second revokes 900, which was never started.
    // Each is logged and passed over, and the third row is still read.
    Write("GCLatest.txt",
          InvokeHeader + Row("", "V-LINE", "AEMO") + Row("900", "V-LINE", "") + Row("100", "V-LINE", "AEMO") + Footer);
    // A null reader is allowed. Descriptions then read "Not found", and as the count of two log
    // lines shows, that is not reported.
    TInvokedConstraints store(TGenConReaderPtr(), Path("GCLatest.txt"));
    EXPECT_EQ(store.Update(), 1);
    EXPECT_EQ(store.Invocations()->Find("100")->Description(), "Not found");

    const std::vector<QString> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].contains("no invocation ID")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("\"900\"")) << lines[1].toStdString();
}

TEST_F(InvokedConstraintsTest, LastDownloadIsWhatTheCallerNoted)
{
    // The report does not exist here, and creating the store does not try to read it. The table is
    // already there but empty, so callers can use Invocations before the first update without
    // testing for null.
    TInvokedConstraints store(TGenConReaderPtr(), Path("GCLatest.txt"));
    EXPECT_EQ(store.LastDownload(), 0);
    store.SetLastDownload(At(2026, 9, 30, 10));
    EXPECT_DOUBLE_EQ(store.LastDownload(), At(2026, 9, 30, 10));
    EXPECT_EQ(store.FileName(), Path("GCLatest.txt"));
    EXPECT_TRUE(store.Invocations()->IsEmpty());
}

} // namespace
