/*
 * Checks row compression of CSV data in both directions: rows written through a compressing writer
 * must give the expected lines, and lines read back must give the rows. Hand-written and damaged
 * lines go to the reader alone. In a compressed line the tokens come first, then N and the plain
 * values. D continues the cell above, C copies from a fixed number of rows back, and B stands for
 * rows made of continued cells only. Token numbers are two base-62 digits (0-9, A-Z, a-z): the row
 * count, for C the row offset, the first column, and optionally the number of columns.
 */
#include "CsvTestSupport.h"
#include "ZuCSVCompression.h"
#include "ZuExceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace qv;
using qv::test::JoinLines;
using qv::test::Lines;
using qv::test::ReadRows;
using qv::test::TRows;
using qv::test::WriteRows;

namespace {

// The periodicity lists the row offsets at which copy runs are looked for. With 2, a cell is
// compared with the one two rows up, which suits values that alternate from row to row.
QStringList Compress(const TRows& rows, const QList<int>& periodicity = {2})
{
    return Lines(WriteRows(rows, true, periodicity));
}

// Takes hand-written lines as well as the output of Compress, so a test can reach token forms that
// the compressor may not choose itself. Damaged lines raise EDataFailure.
TRows Expand(const QStringList& lines)
{
    return ReadRows(JoinLines(lines), true);
}

TRows RowsOf(int count, const std::function<QStringList(int)>& row)
{
    TRows rows;
    for (int i = 0; i < count; ++i)
        rows.append(row(i));
    return rows;
}

} // namespace

// 3843 is 61 x 62 + 61, the largest value two digits hold, and 3844 is 62 x 62. ToBase62 goes on
// to a third digit there, but token fields have two, so 3843 is the limit that the run,
// periodicity and blank-row tests below rely on.
TEST(ZuCSVCompression, Base62IsPaddedToTwoDigits)
{
    EXPECT_EQ(ZuCSVCompression::ToBase62(0), "00");
    EXPECT_EQ(ZuCSVCompression::ToBase62(3), "03");
    EXPECT_EQ(ZuCSVCompression::ToBase62(61), "0z");
    EXPECT_EQ(ZuCSVCompression::ToBase62(62), "10");
    EXPECT_EQ(ZuCSVCompression::ToBase62(3843), "zz");
    EXPECT_EQ(ZuCSVCompression::ToBase62(3844), "100");
}

TEST(ZuCSVCompression, WorkedExampleCompressesToItsLinesAndBack)
{
    const TRows rows{{"SETTLEMENT1", "100"}, {"SETTLEMENT1", "200"}, {"SETTLEMENT1", "300"}, {"SETTLEMENT1", "400"}};
    const QStringList lines = Compress(rows);
    // D0300 is a run of 03 rows in column 00. It is written once, on the first row it covers, and
    // the next two rows hold only their own second cell after N.
    EXPECT_EQ(lines, (QStringList{"N,SETTLEMENT1,100", "D0300,N,200", "N,300", "N,400"}));
    EXPECT_EQ(Expand(lines), rows);
}

TEST(ZuCSVCompression, SavingDecidesWhetherARepeatIsCompressed)
{
    // (7 + 1) x 1 - 8 = 0 saves nothing; (8 + 1) x 1 - 8 does.
    EXPECT_EQ(Compress({{"ABCDEFG", "1"}, {"ABCDEFG", "2"}}), (QStringList{"N,ABCDEFG,1", "N,ABCDEFG,2"}));
    // The factor 1 counts repeats, not rows: two equal cells are one repeat, hence the run count
    // 01.
    EXPECT_EQ(Compress({{"ABCDEFGH", "1"}, {"ABCDEFGH", "2"}}), (QStringList{"N,ABCDEFGH,1", "D0100,N,2"}));
}

TEST(ZuCSVCompression, EqualSavingPicksTheCopyRun)
{
    // With offset 1 a copy run and a duplicate run cover the same rows.
    const TRows same{{"SAMEVALUE", "1"}, {"SAMEVALUE", "2"}, {"SAMEVALUE", "3"}};
    const QStringList sameLines = Compress(same, {1});
    // C020100 reads as 02 rows, offset 01, column 00. The duplicate token for the same rows would
    // be D0200, so this line pins down which of the two wins a tie.
    EXPECT_EQ(sameLines, (QStringList{"N,SAMEVALUE,1", "C020100,N,2", "N,3"}));
    EXPECT_EQ(Expand(sameLines), same);
}

TEST(ZuCSVCompression, CopyRunsRepeatAPeriod)
{
    TRows rows;
    for (int i = 0; i < 12; ++i)
        rows.append({i % 2 ? "NSW1-QLD1" : "VIC1-NSW1", QString::number(i)});
    const QStringList lines = Compress(rows);
    // The first two rows have no row two above them to copy from, so they are written in full.
    EXPECT_EQ(lines.value(0), "N,VIC1-NSW1,0");
    EXPECT_EQ(lines.value(1), "N,NSW1-QLD1,1");
    // Rows 2 to 11 are ten rows, and ten is the base-62 digit A: 0A rows, offset 02, column 00.
    EXPECT_EQ(lines.value(2), "C0A0200,N,2");
    EXPECT_EQ(Expand(lines), rows);
}

TEST(ZuCSVCompression, LongRunsSplitAtTheLongestToken)
{
    // Row 0 is plain and 3844 repeats follow, one more than a two-digit count can hold.
    const TRows rows = RowsOf(3845, [](int i) { return QStringList{"REPEATED1", QString::number(i)}; });
    const QStringList lines = Compress(rows);
    EXPECT_EQ(lines.value(0), "N,REPEATED1,0");
    EXPECT_EQ(lines.value(1), "Dzz00,N,1");
    // Row 3843 is the last one covered by zz = 3843 rows that start at row 1.
    EXPECT_EQ(lines.value(3843), "N,3843");
    // The last row starts a run of its own.
    EXPECT_FALSE(lines.value(3844).startsWith("N"));
    EXPECT_EQ(Expand(lines), rows);
}

TEST(ZuCSVCompression, GroupsNeighbouringColumnsIntoOneToken)
{
    const TRows rows{{"AAAAAAAAA", "BBBBBBBBB", "1"}, {"AAAAAAAAA", "BBBBBBBBB", "2"}, {"AAAAAAAAA", "BBBBBBBBB", "3"}};
    const QStringList lines = Compress(rows);
    // The final 02 in D020002 is a number of columns, not a last column: two rows, from column 0,
    // two columns wide. Both columns must repeat over the same rows to share a token.
    EXPECT_EQ(lines, (QStringList{"N,AAAAAAAAA,BBBBBBBBB,1", "D020002,N,2", "N,3"}));
    EXPECT_EQ(Expand(lines), rows);
}

TEST(ZuCSVCompression, RowsMadeOfContinuedCellsBecomeBlankRowLines)
{
    const TRows rows = RowsOf(5, [](int) { return QStringList{"CONSTANT1", "CONSTANT2"}; });
    const QStringList lines = Compress(rows);
    // Of the four repeated rows the first carries the token, and the other three have neither a
    // token nor a value of their own, so they fold into B03.
    EXPECT_EQ(lines, (QStringList{"N,CONSTANT1,CONSTANT2", "D040002", "B03"}));
    EXPECT_EQ(Expand(lines), rows);
}

TEST(ZuCSVCompression, AShorterRowClosesTheRunsOfItsMissingColumns)
{
    const TRows rows{{"x", "LONGVALUE1"}, {"y", "LONGVALUE1"}, {"z", "LONGVALUE1"}, {"w"}, {"v", "LONGVALUE1"}};
    const QStringList lines = Compress(rows);
    // The run in column 1 counts 02 rows, y and z, and must stop there. A longer count would give
    // row w a second cell that it never had.
    EXPECT_EQ(lines.value(1), "D0201,N,y");
    EXPECT_EQ(lines.value(3), "N,w");
    EXPECT_EQ(Expand(lines), rows);
}

TEST(ZuCSVCompression, QuotedAndEmptyValuesSurvive)
{
    // A row of no cells and a row of one empty cell must stay distinct after the round trip, and
    // so must the leading empty cells before x.
    const TRows rows{{"a b", "", "c,d", "e\"f"}, {"a b", "", "c,d", "e\"f"}, {}, {""}, {"", "", "x"}};
    EXPECT_EQ(Expand(Compress(rows)), rows);
}

TEST(ZuCSVCompression, BlankRowAndEmptyLinesExpand)
{
    // B03 gives three rows of continued cells only; "B" alone none; an empty line one.
    EXPECT_EQ(Expand({"N,ABCDEFGHIJ,1", "D0400", "B03"}),
              (TRows{{"ABCDEFGHIJ", "1"}, {"ABCDEFGHIJ"}, {"ABCDEFGHIJ"}, {"ABCDEFGHIJ"}, {"ABCDEFGHIJ"}}));
    EXPECT_EQ(Expand({"N,a", "B"}), (TRows{{"a"}}));
    EXPECT_EQ(Expand({"N,a", "", "N,b"}), (TRows{{"a"}, {}, {"b"}}));
    // Blank rows need no row before them: with no run open they expand to rows of no cells.
    EXPECT_EQ(Expand({"B02"}), (TRows{{}, {}}));
}

TEST(ZuCSVCompression, PlainValuesFillTheFreeColumnsInOrder)
{
    // A copy of column 2 and a continued column 0 leave columns 1 and 3.. to the values.
    EXPECT_EQ(Expand({"N,a,b,c", "D0200,N,x,y", "C010202,N,z"}),
              (TRows{{"a", "b", "c"}, {"a", "x", "y"}, {"a", "z", "c"}}));
    // Column 1 is taken by the run, so c goes to column 0 while d and e go to columns 2 and 3. A
    // row may thus grow past the length of the row above.
    EXPECT_EQ(Expand({"N,a,b", "D0101,N,c,d,e"}), (TRows{{"a", "b"}, {"c", "b", "d", "e"}}));
}

TEST(ZuCSVCompression, RandomRowsRoundTrip)
{
    // The fixed seed makes the generator give the same numbers on every run, so a failure can be
    // repeated.
    std::mt19937 random(20240131);
    const QStringList pool{"", "1", "NSW1", "QLD1", "BAYSW1", "2019/04/29 16:30:00", "-0.05", "a b", "x,y", "q\"q",
                           "LONGER TEXT VALUE", "ENERGY", "FCAS_RAISE_6SEC", "0"};
    // Covers the offset that coincides with duplicates (1), several offsets in no sorted order,
    // and no offsets at all.
    for (const QList<int>& periodicity : {QList<int>{2}, QList<int>{1}, QList<int>{3, 2, 7}, QList<int>{}}) {
        TRows rows;
        QStringList current;
        for (int r = 0; r < 6000; ++r) {
            // About one row in fifty gets a width from 0 to 11 instead of 8, so runs are cut by
            // short rows and also meet rows with no cells.
            const int width = random() % 50 == 0 ? static_cast<int>(random() % 12) : 8;
            QStringList row;
            for (int c = 0; c < width; ++c) {
                const bool keep = c < current.size() && random() % 10 < 7;
                // The row being built is not yet in rows, so size() - 3 is the row three above it,
                // which matches the offset 3 in one of the lists. The bounds check is needed
                // because that row may be shorter.
                const bool back = rows.size() >= 3 && c < rows[rows.size() - 3].size() && random() % 10 < 3;
                row.append(keep ? current[c] : back ? rows[rows.size() - 3][c] : pool[random() % pool.size()]);
            }
            rows.append(row);
            current = row;
        }
        const QByteArray compressed = WriteRows(rows, true, periodicity);
        EXPECT_EQ(ReadRows(compressed, true), rows) << "periodicity " << periodicity.size();
        EXPECT_LT(compressed.size(), WriteRows(rows, false).size());
    }
}

TEST(ZuCSVCompression, CompressorStartsAfreshAfterFlush)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    writer.SetCompressed(true);
    writer.WriteRow(QStringList{"REPEATED1", "1"});
    writer.WriteRow(QStringList{"REPEATED1", "2"});
    // The flush ends the compressor's memory of earlier rows. The third row therefore repeats
    // REPEATED1 in full, although the cell above it is equal.
    writer.FlushCompression();
    writer.WriteRow(QStringList{"REPEATED1", "3"});
    writer.Close();
    EXPECT_EQ(Lines(bytes), (QStringList{"N,REPEATED1,1", "D0100,N,2", "N,REPEATED1,3"}));
}

TEST(ZuCSVCompression, InvalidOwnersAndPeriodicitiesAreRefused)
{
    EXPECT_THROW(TCSVDecompressor(nullptr), EArgumentException);
    EXPECT_THROW(TCSVCompressor(nullptr), EArgumentException);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    // An offset must be from 1 to 3843 to fit its two digits. Each bad value comes second, after a
    // valid one, so every entry of the list has to be checked.
    for (int bad : {0, -1, 3844}) {
        try {
            writer.SetCompressionPeriodicity({2, bad});
            ADD_FAILURE() << bad;
        } catch (const EArgumentException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid CopyPeriodicity = %1").arg(bad));
        }
    }
    // No call has succeeded, so this is the list the writer started with.
    EXPECT_EQ(writer.CompressionPeriodicity(), QList<int>{2});
}

struct TDamagedCase
{
    // Only the last line is damaged. The test relies on this when it expects one handled row for
    // each line before it.
    QStringList Lines;
    QString Message; // the whole message, or its start when it ends with "..."
};

TEST(ZuCSVCompression, DamagedInputRaisesAnErrorNamingTheLine)
{
    // Columns in "double compressed" messages count from 1, while the index messages count from 0.
    // The literal with \xC3\xA9 is split so that the escape does not swallow the zeros after it;
    // that token has the seven bytes of a valid copy token, but one of its characters is no
    // base-62 digit. B100 is refused although it is a well-formed base-62 number, because a
    // blank-row count has at most two digits.
    const QList<TDamagedCase> cases{
        {{"N1"}, "CSV decompression error on line 1: Invalid not-compressed type in format = N1"},
        {{"N,a", ",N,b"}, "CSV decompression error on line 2: Missing compression type..."},
        {{"N,a", "X0100"}, "CSV decompression error on line 2: Invalid compression type in format = X0100..."},
        {{"N,a", "D010"}, "CSV decompression error on line 2: Invalid duplicate compression format = D010..."},
        {{"N,a", "D01000"}, "CSV decompression error on line 2: Invalid duplicate compression format = D01000..."},
        {{"N,a", "D01!0"}, "CSV decompression error on line 2: Invalid duplicate compression format = D01!0..."},
        {{"N,a", "D0100-1"}, "CSV decompression error on line 2: Invalid duplicate compression format = D0100-1..."},
        {{"N,a", "N,b", "C0101"}, "CSV decompression error on line 3: Invalid copy compression format = C0101..."},
        {{"N,a", "N,b", "C01020"}, "CSV decompression error on line 3: Invalid copy compression format = C01020..."},
        {{"N,a", "N,b", "C01\xC3\xA9" "00"}, "CSV decompression error on line 3: Invalid copy compression format = C01\u00E900..."},
        {{"D0100,N,a"}, "CSV decompression error on line 1: Duplicate column index 0 is outside prev row length 0"},
        {{"N,a", "D0101"}, "CSV decompression error on line 2: Duplicate column index 1 is outside prev row length 1..."},
        {{"N,a", "C010200"}, "CSV decompression error on line 2: Copy row offset 2 is prior to cached rows..."},
        {{"N,a", "C010000"}, "CSV decompression error on line 2: Copy row offset 0 is prior to cached rows..."},
        {{"N,a", "N,b,c", "C010102"}, "CSV decompression error on line 3: Copy column index 2 is outside offset row length 2..."},
        {{"N,a,b", "D0101,D0100"}, "CSV decompression error on line 2: Column 1 is double compressed..."},
        {{"N,a,b", "D0501,N,c", "D0101"}, "CSV decompression error on line 3: Column 2 is double compressed..."},
        {{"N,a", "D01zz02"}, "CSV decompression error on line 2: Column index 3844 is out of range in format = D01zz02..."},
        {{"N,a", "B!0"}, "CSV decompression error on line 2: Invalid blank row count format = B!0..."},
        {{"N,a", "B100"}, "CSV decompression error on line 2: Invalid blank row count format = B100..."},
        {{"N,a", "Bzzzzzzzzzzzz"}, "CSV decompression error on line 2: Invalid blank row count format = Bzzzzzzzzzzzz..."},
    };
    for (const TDamagedCase& c : cases) {
        TCSVFileParserSingle parser;
        parser.SetHasHeaderRow(false);
        parser.SetCompressed(true);
        int rows = 0;
        parser.SetHandler([&rows](TCSVFileParserAbs&) { ++rows; });
        try {
            parser.ParseData(JoinLines(c.Lines));
            ADD_FAILURE() << "no error for " << c.Lines.join(" / ").toStdString();
        } catch (const EDataFailure& e) {
            // These messages go on with the last rows and their states, so only the start is
            // compared, without the three dots.
            if (c.Message.endsWith("..."))
                EXPECT_TRUE(e.Message().startsWith(c.Message.chopped(3))) << e.Message().toStdString();
            else
                EXPECT_EQ(e.Message(), c.Message);
        }
        // Decompression errors are not wrapped as parse errors.
        EXPECT_TRUE(parser.ErrorMessage().isEmpty());
        // Rows before the damaged line have already reached the handler when the error is raised;
        // the damaged line itself delivers none.
        EXPECT_EQ(rows, c.Lines.size() - 1) << c.Lines.join(" / ").toStdString();
    }
}

TEST(ZuCSVCompression, ErrorMessageShowsTheLastTwoRowsWithTheirStates)
{
    try {
        Expand({"N,a,bb", "D0201,N,x", "D0101"});
        FAIL();
    } catch (const EDataFailure& e) {
        // The number after D is the rows left in the run, the current one included: D0201 shows D2
        // on its first row and D1 on the next. There the new token D0101 claims column 1 while the
        // run still holds it, hence "Column 2". N0 marks a cell outside any run, still empty in
        // the damaged row.
        EXPECT_EQ(e.Message(), "CSV decompression error on line 3: Column 2 is double compressed"
                               "x{N0},bb{D2}\r\n{N0},bb{D1}");
    }
}

TEST(ZuCSVCompression, MessagesAboutLongRowsQuoteTheirStartAndNameTheFile)
{
    // A duplicate far to the right pads the row with thousands of empty cells first.
    const QByteArray data = JoinLines({"N,a", "D01zy"});
    QTemporaryDir dir;
    const QString file = dir.filePath("PUBLIC_COMPRESSED.CSV");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
    }
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetCompressed(true);
    try {
        parser.Parse(file);
        FAIL();
    } catch (const EDataFailure& e) {
        EXPECT_TRUE(e.Message().startsWith("CSV decompression error on line 2 of " + file + ": ")) << e.Message().toStdString();
        // The bound leaves out the length of the path, which varies with the temporary directory.
        // Quoting the padded row whole would exceed it by far.
        EXPECT_LT(e.Message().size(), 400 + file.size()) << e.Message().size();
    }
}

TEST(ZuCSVCompression, BlankRowLinesExpandToEveryRowTheyStandFor)
{
    // A few bytes a line, thousands of rows each: every row arrives, each with the run
    // that continues into it. (bench/CsvLongLineBench.cpp reports the memory held.)
    QStringList lines{"N,a,b,c", "D1z00"}; // 123 rows of "a"
    for (int i = 0; i < 200; ++i)
        lines << "Bzz";
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetCompressed(true);
    std::int64_t rows = 0;
    std::int64_t continued = 0;
    // Rows are counted rather than kept, since 768,602 of them arrive. The column count is tested
    // before the cell is read because rows after the end of the run have no cells, and reading
    // cell 0 there would raise.
    parser.SetHandler([&](TCSVFileParserAbs& p) {
        ++rows;
        continued += p.ColumnCount() == 1 && p.AsString(0) == "a" ? 1 : 0;
    });
    parser.ParseData(JoinLines(lines));
    EXPECT_EQ(rows, 2 + 200 * 3843);
    // 1z is 1 x 62 + 61 = 123 rows: the token's own row and the first 122 of the first Bzz. The
    // opening row also starts with "a" but has three columns, so it is not counted.
    EXPECT_EQ(continued, 62 + 61); // the run "1z"
}

TEST(ZuCSVCompression, EachParseStartsWithoutTheRowsOfTheParseBefore)
{
    // Blocks of one file parsed one after another by one parser: the second block's
    // copy token reaches before its start, which only the first block's rows could meet.
    TCSVFileParserSingle parser;
    parser.SetHasHeaderRow(false);
    parser.SetCompressed(true);
    TRows seen;
    parser.SetHandler([&seen](TCSVFileParserAbs& p) {
        QStringList row;
        for (int i = 0; i < p.ColumnCount(); ++i)
            row.append(p.AsString(i));
        seen.append(row);
    });
    parser.ParseData(JoinLines({"N,a,1", "N,b,2"}));
    EXPECT_EQ(seen, (TRows{{"a", "1"}, {"b", "2"}}));
    seen.clear();
    // Offset 02 would find "a" if the two rows of the first parse were still cached.
    EXPECT_THROW(parser.ParseData(JoinLines({"C010200"})), EDataFailure);
    EXPECT_TRUE(seen.isEmpty());
    // A block that stands alone still reads the same after another one.
    parser.ParseData(JoinLines({"N,x,1", "N,y,2", "C010200,N,3"}));
    // The parser stays usable after the failed parse, and the same token now finds x two rows up
    // within its own block.
    EXPECT_EQ(seen, (TRows{{"x", "1"}, {"y", "2"}, {"x", "3"}}));
}
