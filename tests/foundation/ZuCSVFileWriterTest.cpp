/*
 * Checks the CSV writer by comparing the exact bytes it produces, either in memory through a
 * QBuffer or on disk in a temporary folder. Rows go in whole through WriteRow, or cell by cell
 * through the typed calls with EndRow to finish them; the memory tests close the writer before
 * they compare. Some tests pass the bytes back through ReadRows, which holds writer and parser to
 * one dialect. The file tests pin down when bytes reach the disk, where writing starts in an
 * existing file and where a failed write surfaces.
 */
#include "CsvTestSupport.h"
#include "ZuCSVFileUtils.h"
#include "ZuCSVFileWriter.h"
#include "Exception.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace qv;
using qv::test::ReadRows;
using qv::test::TRows;
using qv::test::WriteRows;

namespace {

// An unreadable file gives a marker instead of an empty array, so a comparison with "" succeeds
// only if the file exists and could be opened.
QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(ZuCSVFileWriter, QuotesCellsHoldingBlanksCommasOrQuotes)
{
    EXPECT_EQ(WriteRows({{"a", "b c", "d,e", "f\"g"}}, false), "a,\"b c\",\"d,e\",\"f\"\"g\"\r\n");
    // A row without cells and a row of one empty cell both come out as a bare line break, so the
    // output cannot tell them apart.
    EXPECT_EQ(WriteRows({{"a", "", "b"}, {}, {""}}, false), "a,,b\r\n\r\n\r\n");
    EXPECT_EQ(ZuCSVFileUtils::ValuesToCSVLine(QStringList{"x", "y z"}), "x,\"y z\"");
}

TEST(ZuCSVFileWriter, ALineBreakInACellIsWrittenAsABlank)
{
    // CR LF counts as one break and gives one blank, not two. That blank then causes the cell to
    // be quoted, while "six" stays bare.
    const QByteArray bytes = WriteRows({{"one\r\ntwo", "three\nfour\rfive", "six"}}, false);
    EXPECT_EQ(bytes, "\"one two\",\"three four five\",six\r\n");
    EXPECT_EQ(ReadRows(bytes, false), (TRows{{"one two", "three four five", "six"}}));

    QByteArray ready;
    QBuffer buffer(&ready);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    // A single string is taken as a ready-made line: its comma stays a separator and the blank
    // that replaces the break brings no quotes.
    writer.WriteRow(QStringLiteral("a,b\nc"));
    writer.Close();
    EXPECT_EQ(ready, "a,b c\r\n");
}

TEST(ZuCSVFileWriter, WritesUtf8AsTheParserReadsIt)
{
    const TRows rows{{QStringLiteral("\u00D6lkraftwerk"), QStringLiteral("\u20AC 12"), QStringLiteral("\u65E5\u672C")}};
    const QByteArray bytes = WriteRows(rows, false);
    // C3 96 is U+00D6 in UTF-8. Finding it at the very start also shows that no byte order mark
    // comes first.
    EXPECT_TRUE(bytes.startsWith("\xC3\x96lkraftwerk"));
    EXPECT_EQ(ReadRows(bytes, false), rows);
    EXPECT_EQ(ReadRows(WriteRows(rows, true), true), rows);
}

TEST(ZuCSVFileWriter, TypedCellsWithoutFormatting)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    writer.WriteInteger(-42);
    // This value does not fit in 32 bits, so it would come out changed if the writer narrowed it.
    writer.WriteInteger(9999999999LL);
    writer.WriteBoolean(true);
    writer.WriteBoolean(false);
    // With true the clock fields are written unchanged and marked Z; the 7 milliseconds are padded
    // to .007.
    writer.WriteISODateTime(EncodeDateTime(2024, 1, 31, 13, 5, 30, 7), true);
    // Each list entry becomes a cell of the row already under way, which stays open until EndRow.
    writer.WriteStrings(QStringList{"p", "q"});
    writer.EndRow();
    writer.Close();
    EXPECT_EQ(bytes, "-42,9999999999,True,False,2024-01-31T13:05:30.007Z,p,q\r\n");
}

TEST(ZuCSVFileWriter, IsoDateTimeCarriesTheLocalOffsetAtThatMoment)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    {
        // In a POSIX zone string the sign is reversed: -10 means ten hours ahead of UTC. Daylight
        // time runs from the first Sunday of October to the first Sunday of April, so January gets
        // +11:00 and June +10:00.
        qv::test::TScopedTimeZone zone("AEST-10AEDT,M10.1.0,M4.1.0/3");
        writer.WriteISODateTime(EncodeDateTime(2024, 1, 31, 13, 5, 30, 0), false);
        writer.WriteISODateTime(EncodeDateTime(2024, 6, 30, 13, 5, 30, 0), false);
    }
    {
        // The zone changes while the writer stays open, so the offset has to be found for each
        // cell. A zero offset is written as Z, not +00:00.
        qv::test::TScopedTimeZone zone("UTC0");
        writer.WriteISODateTime(EncodeDateTime(2024, 6, 30, 0, 0, 0, 0), false);
    }
    writer.EndRow();
    writer.Close();
    EXPECT_EQ(bytes, "2024-01-31T13:05:30.000+11:00,2024-06-30T13:05:30.000+10:00,2024-06-30T00:00:00.000Z\r\n");
}

TEST(ZuCSVFileWriter, BufferedWritesOnFlushUnbufferedAtOnce)
{
    QTemporaryDir dir;
    const QString buffered = dir.filePath("buffered.csv");
    const QString direct = dir.filePath("direct.csv");
    // The second argument chooses appending, the third buffering.
    TCSVFileWriter a(buffered, false, true);
    TCSVFileWriter b(direct, false, false);
    a.WriteRow(QStringList{"1"});
    b.WriteRow(QStringList{"1"});
    EXPECT_EQ(ReadAll(buffered), "");
    EXPECT_EQ(ReadAll(direct), "1\r\n");
    // The position leaves out bytes still held in the buffer: 0 here, then 3 after Flush for "1",
    // CR and LF.
    EXPECT_EQ(a.FilePosition(), 0);
    a.Flush();
    EXPECT_EQ(ReadAll(buffered), "1\r\n");
    EXPECT_EQ(a.FilePosition(), 3);
    EXPECT_EQ(a.FileName(), buffered);
}

TEST(ZuCSVFileWriter, AppendAddsAfterTheContentsAndCreateReplacesThem)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("file.csv");
    {
        // Append mode also has to work when the file does not exist yet.
        TCSVFileWriter writer(name, true, true);
        writer.WriteRow(QStringList{"first"});
        writer.Close();
    }
    {
        TCSVFileWriter writer(name, true, true);
        // "first" with CR LF is 7 bytes, so an appending writer stands at the end before it has
        // written anything.
        EXPECT_EQ(writer.FilePosition(), 7);
        writer.WriteRow(QStringList{"second"});
        writer.Close();
    }
    EXPECT_EQ(ReadAll(name), "first\r\nsecond\r\n");
    {
        TCSVFileWriter writer(name, false, true);
        writer.WriteRow(QStringList{"new"});
        writer.Close();
    }
    EXPECT_EQ(ReadAll(name), "new\r\n");
    {
        // A caller may still overwrite at a position of its choice.
        TCSVFileWriter writer(name, true, true);
        writer.SetFilePosition(0);
        // The new row is as long as the old one, 5 bytes, so nothing of the old contents is left
        // behind it.
        writer.WriteRow(QStringList{"NEW"});
        writer.Close();
    }
    EXPECT_EQ(ReadAll(name), "NEW\r\n");
}

TEST(ZuCSVFileWriter, DestroyingEndsAHalfBuiltRowAndFlushes)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("half.csv");
    {
        // The inner block makes the destructor run before the file is read back.
        TCSVFileWriter writer(name, false, true);
        writer.WriteRow(QStringList{"a", "b"});
        writer.StartRow();
        writer.WriteString("c");
    }
    EXPECT_EQ(ReadAll(name), "a,b\r\nc\r\n");
    {
        TCSVFileWriter writer(name, false, true);
        // Compressed rows must reach the file on destruction too. REPEATED1 is written once and
        // left out of the next two rows, so the last is just N,2.
        writer.SetCompressed(true);
        for (int i = 0; i < 3; ++i)
            writer.WriteRow(QStringList{"REPEATED1", QString::number(i)});
    }
    EXPECT_EQ(ReadAll(name), "N,REPEATED1,0\r\nD0200,N,1\r\nN,2\r\n");
}

TEST(ZuCSVFileWriter, FailuresToWriteAreRaised)
{
    QTemporaryDir dir;
    // The file is opened in the constructor, so a missing folder is reported before any row is
    // written.
    EXPECT_THROW(TCSVFileWriter(dir.filePath("no/such/folder/x.csv"), false, true), EInOutError);
    // On Linux this device can be opened, but writes to it fail as if the disk were full.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    {
        TCSVFileWriter writer("/dev/full", false, true);
        // The row only goes into the buffer here, so the error must come out of Close.
        writer.WriteRow(QStringList{"lost"});
        try {
            writer.Close();
            FAIL() << "a full disk went unreported";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().startsWith("Cannot write file \"/dev/full\".")) << e.Message().toStdString();
        }
    }
    {
        TCSVFileWriter writer("/dev/full", false, false);
        // Without a buffer the row goes straight to the device and WriteRow itself raises.
        EXPECT_THROW(writer.WriteRow(QStringList{"lost"}), EInOutError);
    }
    {
        // Destroyed without Close: the failure is logged, the destructor does not throw.
        TCSVFileWriter writer("/dev/full", false, true);
        writer.WriteRow(QStringList{"lost"});
    }
}

TEST(ZuCSVFileWriter, FormattedCells)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    const TDateTime t = EncodeDateTime(2024, 1, 31, 13, 5, 30, 0);
    writer.WriteFloat(85.5);
    writer.WriteFloat(-0.1);
    // A third is cut at 15 significant digits, while 85.5 and 15300 get no padding zeros.
    writer.WriteFloat(1.0 / 3.0);
    writer.WriteFloat(15300);
    writer.WriteString(u"%s-%d-%.2f", {"a", 7, 2.345});
    writer.WriteFormattedDate(t);
    writer.WriteFormattedTime(t);
    // A format change affects only the cells written after it: the same t gives 13:05:30 before
    // and 13:05 after. Minutes are nn, as mm stands for the month in the date format.
    writer.SetTimeFormat("hh:nn");
    writer.WriteFormattedTime(t);
    writer.SetDateFormat("yyyy-mm-dd");
    writer.WriteFormattedDate(t);
    // A value at midnight is written as the date alone, so there is no blank and no need for
    // quotes.
    writer.WriteFormattedDateTime(EncodeDate(2024, 1, 31));
    writer.EndRow();
    writer.Close();
    EXPECT_EQ(bytes, "85.5,-0.1,0.333333333333333,15300,a-7-2.35,31/01/2024,13:05:30,13:05,2024-01-31,2024-01-31\r\n");

    QByteArray withTime;
    QBuffer timeBuffer(&withTime);
    timeBuffer.open(QIODevice::WriteOnly);
    TCSVFileWriter timeWriter(timeBuffer, true);
    timeWriter.WriteFormattedDateTime(t);
    timeWriter.EndRow();
    timeWriter.Close();
    // The expected time comes from TimeToStr rather than fixed text. The blank between date and
    // time forces the quotes.
    EXPECT_EQ(withTime, ("\"31/01/2024 " + TimeToStr(t) + "\"\r\n").toUtf8());
}
