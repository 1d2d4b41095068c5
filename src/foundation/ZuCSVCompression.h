#pragma once
// The row-compressed CSV dialect. A cell that repeats the cell above it (D), or the cell
// a fixed number of rows above it (C), is replaced by a token that covers a whole run of
// rows; a line "B<n>" stands for n rows made only of continued cells. Numbers in tokens
// are two base-62 digits, so runs, copy offsets and compressed columns stay below 3844.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TCSVFileParserAbs;
class TCSVFileWriter;

enum class TCSVCompressionStatus : std::uint8_t {
    ccsCheckingCompression,
    ccsNoCompression,
    ccsCompressDuplicate,
    ccsCompressCopy,
    ccsWritten
};

struct TCSVCompressedColumnState
{
    TCSVCompressionStatus Status = TCSVCompressionStatus::ccsNoCompression;
    std::int32_t RowCount = 0;  // rows still covered, this one included
    std::int32_t RowOffset = 0; // the copy distance; 0 for duplicates
};

// One cell with its compression state. The writer's side keeps texts, the reader's side
// the UTF-8 bytes of the file.
template <class TValue>
struct TCSVCompressedColumnOf
{
    TValue Value;
    TCSVCompressedColumnState State;
};
template <class TValue>
using TCSVCompressedRowOf = std::vector<TCSVCompressedColumnOf<TValue>>;

using TCSVCompressedColumn = TCSVCompressedColumnOf<QString>;
using TCSVCompressedRow = TCSVCompressedRowOf<QString>;
using TCSVCompressedRows = std::deque<TCSVCompressedRow>;

namespace ZuCSVCompression {
// The largest number two base-62 digits hold: the longest run, the farthest copy and
// the highest compressed column.
constexpr int MaxTokenNumber = 3843;
// Finished rows both sides keep behind the newest one (enough for the farthest copy).
constexpr int CachedRowWindow = 3844;

// At least two digits, most significant first.
std::string ToBase62(int Value);
} // namespace ZuCSVCompression

// The compressor's tracker of one column: its open duplicate and copy runs.
struct TCSVCompressedColumnReference
{
    int ColumnIndex = -1;
    bool Duplicating = false;
    int DuplicateCount = 0;
    int DuplicateFromRowIndex = -1;
    bool Copying = false;
    int CopyCount = 0;
    int CopyRowOffset = 0;
    int CopyFromRowIndex = -1;
};

// Expands the lines of a row-compressed file. A malformed line raises EDataFailure
// "CSV decompression error on line <n>: ..." naming the fault; nothing is read outside
// the rows held, and a line never expands to more than 3843 rows.
class TCSVDecompressor
{
public:
    explicit TCSVDecompressor(TCSVFileParserAbs* CSVFileParser);

    // Expands one line, given as its fields.
    void DecompressRow(std::span<const std::string_view> CompressedRowValues);
    void DecompressRow(const QStringList& CompressedRowValues);
    // Hands out the oldest expanded row not yet read. The views stay valid until the
    // next call of either operation.
    bool ReadUncompressedRow(std::vector<std::string_view>& CSVRowValues);
    bool ReadUncompressedRow(QStringList& CSVRowValues);
    // Forgets every row held: copies in the next line reach no row before it.
    void Reset();

private:
    using TRow = TCSVCompressedRowOf<QByteArray>;

    void ExpandRow(std::span<const std::string_view> Fields);
    void AppendToken(TRow& Row, std::vector<int>& Placeholders, char Letter, int RowCount, int RowOffset,
                     int FirstColumn, int ColumnCount);
    void ContinueRuns(TRow& Row, std::vector<int>& Placeholders);
    const TRow& RowBack(int Offset) const;
    QString RowsForMessage() const;

    TCSVFileParserAbs* FCSVFileParser;
    std::deque<TRow> FCachedRows;
    int FCompressedRowNumber = 0;
    int FOldestUnreadRowIndex = 0;
    int FReadCount = 0;
};

// Writes rows in the row-compressed dialect through its writer (with compression off
// there). A row is written once every cell of it is decided.
class TCSVCompressor
{
public:
    explicit TCSVCompressor(TCSVFileWriter* CSVFileWriter);

    void WriteRow(const QStringList& ColumnValues);
    void WriteRow(std::span<const QString> ColumnValues);
    // Closes every open run and writes every remaining row; the next row starts afresh.
    void Flush();

    const QList<int>& CopyPeriodicity() const { return FCopyPeriodicity; }
    // Raises EArgumentException "Invalid CopyPeriodicity = <n>" for an offset outside 1..3843.
    void SetCopyPeriodicity(const QList<int>& Value);

private:
    void CloseAndDecide(TCSVCompressedColumnReference& Ref);
    void Decide(TCSVCompressedColumnReference& Ref);
    void ApplyRun(int Column, TCSVCompressionStatus Letter, int FromRow, int Count, int Offset);
    void DropRun(int Column, int FromRow, int OtherFromRow);
    void TrimAfter(int Column, bool& Open, int& Count, int& FromRow, int OtherFromRow, int WinnerLastRow);
    void WriteFinishedRows();
    void WriteLine(const QStringList& Fields);
    void DropWrittenRows();

    TCSVFileWriter* FCSVFileWriter;
    TCSVCompressedRows FCachedRows;
    QList<int> FCopyPeriodicity{2};
    int FOldestUnwrittenRowIndex = 0;
    std::vector<TCSVCompressedColumnReference> FColumnReferences;
    std::int64_t FUncompressedRowIndex = -1;
    int FBlankRowCount = 0;
};

} // namespace qv
