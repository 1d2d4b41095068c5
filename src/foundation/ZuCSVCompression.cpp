/*
 * Packs CSV rows by writing vertical runs of equal cells as short tokens, and unpacks them again.
 * A packed line holds tokens in ascending column order, then N and the cells no run covers; D
 * repeats the row above, C a row further back, and B counts rows without fields. TCSVCompressor
 * caches rows in WriteRow until Decide has settled the runs they wait on, and Flush settles the
 * rest. TCSVDecompressor expands a line into its cache with DecompressRow, and ReadUncompressedRow
 * hands the rows out. Both keep finished rows for a while, because copies refer back to them.
 */
#include "ZuCSVCompression.h"

#include "ZuCSVFileParser.h"
#include "ZuCSVFileUtils.h"
#include "ZuCSVFileWriter.h"
#include "ZuExceptions.h"

#include <algorithm>

namespace qv {

namespace {

using ZuCSVCompression::CachedRowWindow;
using ZuCSVCompression::MaxTokenNumber;

// The position of a character is its value: 0 to 9, then A = 10 and a = 36. Base62Digit works out
// the same mapping from character ranges, so the two must change together.
constexpr char Base62Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int Base62Digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    return -1;
}

// False for a character outside the alphabet or a number above Max.
bool ReadBase62(std::string_view digits, int max, int& value)
{
    // An empty text passes as 0, so a bare B means no rows.
    value = 0;
    for (char c : digits) {
        const int d = Base62Digit(c);
        if (d < 0)
            return false;
        value = value * 62 + d;
        // Checked after each digit, so a long string of digits is refused early instead of letting
        // the value grow with its length.
        if (value > max)
            return false;
    }
    return true;
}

// Messages quote at most this much of a token or of the rows: a damaged line may be
// long, and a message the length of the line helps no one.
constexpr qsizetype MaxQuoted = 200;

QString Excerpt(QString text)
{
    if (text.size() > MaxQuoted) {
        text.truncate(MaxQuoted);
        text += QStringLiteral("...");
    }
    return text;
}

QString FieldText(std::string_view field)
{
    // The one byte beyond the limit lets Excerpt see that a long field of single-byte characters
    // was cut.
    return Excerpt(ZuCSVFileUtils::CellText(field.substr(0, static_cast<std::size_t>(MaxQuoted) + 1)));
}

[[noreturn]] void Fault(const QString& message)
{
    throw EDataFailure(message);
}

[[noreturn]] void Fault(const char* format, int a)
{
    Fault(QString::fromLatin1(format).arg(a));
}

[[noreturn]] void Fault(const char* format, int a, int b)
{
    Fault(QString::fromLatin1(format).arg(a).arg(b));
}

// These two statuses mark cells that carry a row count still to be written or continued; a plain,
// undecided or already written cell gives false.
bool IsRunStatus(TCSVCompressionStatus status)
{
    return status == TCSVCompressionStatus::ccsCompressDuplicate || status == TCSVCompressionStatus::ccsCompressCopy;
}

QChar StatusLetter(TCSVCompressionStatus status)
{
    switch (status) {
    case TCSVCompressionStatus::ccsNoCompression:
        return u'N';
    case TCSVCompressionStatus::ccsCompressDuplicate:
        return u'D';
    case TCSVCompressionStatus::ccsCompressCopy:
        return u'C';
    default:
        return {};
    }
}

} // namespace

// Pads to two digits, the width by which the reader cuts a token: 5 gives 05, 61 gives 0z and 62
// gives 10. From 3844 on three digits come out, which no two-digit token field can hold. Value
// must not be negative, as the remainder indexes the alphabet.
std::string ZuCSVCompression::ToBase62(int Value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), Base62Digits[Value % 62]);
        Value /= 62;
    } while (Value > 0);
    if (digits.size() < 2)
        digits.insert(digits.begin(), '0');
    return digits;
}

// ---------------------------------------------------------------------------------
// TCSVDecompressor

TCSVDecompressor::TCSVDecompressor(TCSVFileParserAbs* CSVFileParser) : FCSVFileParser(CSVFileParser)
{
    if (!FCSVFileParser)
        throw EArgumentException(QStringLiteral("Invalid CSVFileParser"));
}

void TCSVDecompressor::Reset()
{
    // Runs live in the states of the cached rows, so clearing these also ends the runs still
    // going.
    FCachedRows.clear();
    FCompressedRowNumber = 0;
    FOldestUnreadRowIndex = 0;
    FReadCount = 0;
}

void TCSVDecompressor::DecompressRow(std::span<const std::string_view> CompressedRowValues)
{
    ++FCompressedRowNumber;
    try {
        // One B field adds several rows at once, and each of them still continues the runs from
        // above: after the line that starts a three-row run, B02 yields the other two rows.
        if (CompressedRowValues.size() == 1 && !CompressedRowValues[0].empty() && CompressedRowValues[0][0] == 'B') {
            const std::string_view field = CompressedRowValues[0];
            int count = 0;
            if (!ReadBase62(field.substr(1), MaxTokenNumber, count))
                Fault(QStringLiteral("Invalid blank row count format = ") + FieldText(field));
            for (int i = 0; i < count; ++i)
                ExpandRow({});
        } else {
            ExpandRow(CompressedRowValues);
        }
    } catch (const Exception& e) {
        // The parser's count of the file's lines where there is one.
        const int line = FCSVFileParser->CurrentLineNumber() > 0 ? FCSVFileParser->CurrentLineNumber()
                                                                 : FCompressedRowNumber;
        const QString& file = FCSVFileParser->SourceName();
        // The quoted rows include the half-built one, since ExpandRow puts it in the cache before
        // filling it.
        RaiseOuter<EDataFailure>(QStringLiteral("CSV decompression error on line %1%2: %3%4")
                                     .arg(line)
                                     .arg(file.isEmpty() ? QString() : QStringLiteral(" of ") + file)
                                     .arg(e.Message(), RowsForMessage()));
    }
}

void TCSVDecompressor::DecompressRow(const QStringList& CompressedRowValues)
{
    // Owns the bytes that the views in fields point to, so it is filled first and lives until the
    // call returns.
    std::vector<QByteArray> utf8;
    std::vector<std::string_view> fields;
    utf8.reserve(static_cast<std::size_t>(CompressedRowValues.size()));
    for (const QString& value : CompressedRowValues)
        utf8.push_back(value.toUtf8());
    for (const QByteArray& value : utf8)
        fields.emplace_back(value.constData(), static_cast<std::size_t>(value.size()));
    DecompressRow(fields);
}

const TCSVDecompressor::TRow& TCSVDecompressor::RowBack(int Offset) const
{
    // Offset rows before the newest row (the one being built).
    const auto newest = static_cast<int>(FCachedRows.size()) - 1;
    // Offset 1 is the row just above. Offset 0 would name the row being built and is refused, as
    // is an offset beyond the oldest row still cached.
    if (Offset < 1 || Offset > newest)
        Fault("Copy row offset %1 is prior to cached rows", Offset);
    return FCachedRows[static_cast<std::size_t>(newest - Offset)];
}

// Works in three steps: tokens place their cells, ContinueRuns adds the cells of runs begun higher
// up, and plain values fill what is left. With a,b,c above, the fields D0101, N, x, z hold column
// 0 open, take b for column 1, put x into the gap and append z, giving x,b,z.
void TCSVDecompressor::ExpandRow(std::span<const std::string_view> Fields)
{
    FCachedRows.emplace_back();
    TRow& row = FCachedRows.back();
    // Rows of a file mostly have the row before's width: one allocation, not one per
    // doubling of a row grown cell by cell.
    row.reserve(std::max(Fields.size(), FCachedRows.size() >= 2 ? FCachedRows[FCachedRows.size() - 2].size() : 0));
    // Columns held open for a plain value, in ascending order because they are added only as the
    // row grows.
    std::vector<int> placeholders;

    std::size_t i = 0;
    bool plain = false;
    for (; i < Fields.size(); ++i) {
        const std::string_view field = Fields[i];
        if (field.empty())
            Fault(QStringLiteral("Missing compression type"));
        int rowCount = 0, rowOffset = 0, column = 0, columnCount = 1;
        switch (field[0]) {
        case 'N':
            if (field.size() != 1)
                Fault(QStringLiteral("Invalid not-compressed type in format = ") + FieldText(field));
            plain = true;
            break;
        // D, then two digits each for the row count, the first column and, optionally, the column
        // count: D050203 covers columns 2 to 4 for 5 rows.
        case 'D':
            if ((field.size() != 5 && field.size() != 7) || !ReadBase62(field.substr(1, 2), MaxTokenNumber, rowCount)
                || !ReadBase62(field.substr(3, 2), MaxTokenNumber, column)
                || (field.size() == 7 && !ReadBase62(field.substr(5, 2), MaxTokenNumber, columnCount)))
                Fault(QStringLiteral("Invalid duplicate compression format = ") + FieldText(field));
            break;
        // C has the row offset after the row count: C05020103 takes columns 1 to 3 from two rows
        // back, for 5 rows.
        case 'C':
            if ((field.size() != 7 && field.size() != 9) || !ReadBase62(field.substr(1, 2), MaxTokenNumber, rowCount)
                || !ReadBase62(field.substr(3, 2), MaxTokenNumber, rowOffset)
                || !ReadBase62(field.substr(5, 2), MaxTokenNumber, column)
                || (field.size() == 9 && !ReadBase62(field.substr(7, 2), MaxTokenNumber, columnCount)))
                Fault(QStringLiteral("Invalid copy compression format = ") + FieldText(field));
            break;
        default:
            Fault(QStringLiteral("Invalid compression type in format = ") + FieldText(field));
        }
        if (plain) {
            // Past the N everything is data, even a cell that looks like a token.
            ++i;
            break;
        }
        // A written column count of 0 is read as 1.
        if (columnCount == 0)
            columnCount = 1;
        // The limit holds for the last column of the group, not just the first, which keeps
        // AppendToken from widening a row beyond it.
        if (column + columnCount - 1 > MaxTokenNumber)
            Fault(QStringLiteral("Column index %1 is out of range in format = %2")
                      .arg(column + columnCount - 1)
                      .arg(FieldText(field)));
        AppendToken(row, placeholders, field[0], rowCount, rowOffset, column, columnCount);
    }

    // Must come after the last token: AppendToken treats a row that already reaches past its
    // column as a clash, and continued cells may lie anywhere.
    ContinueRuns(row, placeholders);

    if (plain) {
        std::size_t next = 0;
        for (; i < Fields.size(); ++i) {
            // Copies the bytes, because the cached row outlives the caller's fields.
            const QByteArray value(Fields[i].data(), static_cast<qsizetype>(Fields[i].size()));
            // ContinueRuns may have filled some of the open columns in the meantime, so these are
            // passed over.
            while (next < placeholders.size()
                   && row[static_cast<std::size_t>(placeholders[next])].State.Status
                          != TCSVCompressionStatus::ccsNoCompression)
                ++next;
            // Once the gaps are used up, further values extend the row. A gap for which no value
            // arrives stays in the row as an empty cell.
            if (next < placeholders.size())
                row[static_cast<std::size_t>(placeholders[next++])].Value = value;
            else
                row.push_back({value, {}});
        }
    }
}

void TCSVDecompressor::AppendToken(TRow& Row, std::vector<int>& Placeholders, char Letter, int RowCount,
                                   int RowOffset, int FirstColumn, int ColumnCount)
{
    const bool duplicate = Letter == 'D';
    // Each cell gets the full state, because ContinueRuns will read it from here when it builds
    // the next row.
    const TCSVCompressedColumnState state{duplicate ? TCSVCompressionStatus::ccsCompressDuplicate
                                                    : TCSVCompressionStatus::ccsCompressCopy,
                                          RowCount, RowOffset};
    for (int c = FirstColumn; c < FirstColumn + ColumnCount; ++c) {
        // Tokens come in ascending column order and never overlap.
        if (static_cast<int>(Row.size()) > c)
            Fault("Column %1 is double compressed", c + 1);
        // Columns the token skips are held open for a continued run or a plain value.
        while (static_cast<int>(Row.size()) < c) {
            Placeholders.push_back(static_cast<int>(Row.size()));
            Row.emplace_back();
        }
        QByteArray value;
        if (duplicate) {
            // The row being built is the last in the cache, so size - 2 is the row above. On the
            // first row the length is 0 and any duplicate token fails the check below.
            const int length = FCachedRows.size() < 2 ? 0 : static_cast<int>(FCachedRows[FCachedRows.size() - 2].size());
            if (c >= length)
                Fault("Duplicate column index %1 is outside prev row length %2", c, length);
            value = FCachedRows[FCachedRows.size() - 2][static_cast<std::size_t>(c)].Value;
        } else {
            const TRow& source = RowBack(RowOffset);
            if (c >= static_cast<int>(source.size()))
                Fault("Copy column index %1 is outside offset row length %2", c, static_cast<int>(source.size()));
            value = source[static_cast<std::size_t>(c)].Value;
        }
        Row.push_back({std::move(value), state});
    }
}

// Carries each run of the row above one row further while its count exceeds 1: a run of 3 leaves
// 3, 2 and 1 in successive rows and then stops. A count of 0 acts like 1. It goes by the states
// alone, so a continued run needs no field in the packed line.
void TCSVDecompressor::ContinueRuns(TRow& Row, std::vector<int>& Placeholders)
{
    if (FCachedRows.size() < 2)
        return;
    const TRow& last = FCachedRows[FCachedRows.size() - 2];
    for (std::size_t i = 0; i < last.size(); ++i) {
        const TCSVCompressedColumnState& above = last[i].State;
        if (!IsRunStatus(above.Status) || above.RowCount <= 1)
            continue;
        QByteArray value;
        if (above.Status == TCSVCompressionStatus::ccsCompressDuplicate) {
            value = last[i].Value;
        } else {
            // The offset counts from the row being built, so the source moves down together with
            // the run.
            const TRow& source = RowBack(above.RowOffset);
            if (i >= source.size())
                Fault("Copy column index %1 is outside offset row length %2", static_cast<int>(i),
                      static_cast<int>(source.size()));
            value = source[i].Value;
        }
        const TCSVCompressedColumnState state{above.Status, above.RowCount - 1, above.RowOffset};
        if (i < Row.size()) {
            // Only a free column can take a continued cell.
            if (Row[i].State.Status != TCSVCompressionStatus::ccsNoCompression)
                Fault("Column %1 is double compressed", static_cast<int>(i) + 1);
            Row[i] = {std::move(value), state};
        } else {
            // The row ends short of this column, so the columns between are held open for plain
            // values, as in AppendToken.
            while (Row.size() < i) {
                Placeholders.push_back(static_cast<int>(Row.size()));
                Row.emplace_back();
            }
            Row.push_back({std::move(value), state});
        }
    }
}

// Quotes the row above and the newest row, each cell followed by its state: ab{D3} is a duplicate
// whose run covers three rows, this one included.
QString TCSVDecompressor::RowsForMessage() const
{
    QString text;
    const std::size_t first = FCachedRows.size() > 2 ? FCachedRows.size() - 2 : 0;
    for (std::size_t r = first; r < FCachedRows.size(); ++r) {
        if (r > first)
            text += QStringLiteral("\r\n");
        bool firstCell = true;
        for (const auto& cell : FCachedRows[r]) {
            // Stops converting cells once the text is over the limit, since Excerpt would cut them
            // off anyway.
            if (text.size() > MaxQuoted)
                break;
            if (!firstCell)
                text += u',';
            firstCell = false;
            text += FieldText(std::string_view(cell.Value.constData(), static_cast<std::size_t>(cell.Value.size()))) + u'{';
            const QChar letter = StatusLetter(cell.State.Status);
            if (!letter.isNull())
                text += letter;
            text += QString::number(cell.State.RowCount) + u'}';
        }
    }
    return Excerpt(text);
}

bool TCSVDecompressor::ReadUncompressedRow(std::vector<std::string_view>& CSVRowValues)
{
    // Callers repeat the call until it gives false, since one packed line may have added several
    // rows, or none for a count of 0.
    if (FOldestUnreadRowIndex >= static_cast<int>(FCachedRows.size()))
        return false;
    const TRow& row = FCachedRows[static_cast<std::size_t>(FOldestUnreadRowIndex)];
    // The views point into the cached row and are good no longer than that row stays in the cache.
    CSVRowValues.clear();
    for (const auto& cell : row)
        CSVRowValues.emplace_back(cell.Value.constData(), static_cast<std::size_t>(cell.Value.size()));
    // Keep the rows that copies may still reach: the window behind the next unread row.
    if (FReadCount < CachedRowWindow) {
        ++FReadCount;
        ++FOldestUnreadRowIndex;
    } else {
        // The index stays as it is: with the front row gone, it already names the next unread row.
        FCachedRows.pop_front();
    }
    return true;
}

bool TCSVDecompressor::ReadUncompressedRow(QStringList& CSVRowValues)
{
    std::vector<std::string_view> values;
    if (!ReadUncompressedRow(values))
        return false;
    CSVRowValues.clear();
    for (std::string_view value : values)
        CSVRowValues.append(FieldText(value));
    return true;
}

// ---------------------------------------------------------------------------------
// TCSVCompressor

TCSVCompressor::TCSVCompressor(TCSVFileWriter* CSVFileWriter) : FCSVFileWriter(CSVFileWriter)
{
    if (!FCSVFileWriter)
        throw EArgumentException(QStringLiteral("Invalid CSVFileWriter"));
}

void TCSVCompressor::SetCopyPeriodicity(const QList<int>& Value)
{
    // The whole list is checked before it is stored, so a bad offset leaves the old list in place.
    // The order matters, because WriteRow takes the first offset that matches.
    for (int offset : Value)
        if (offset < 1 || offset > MaxTokenNumber)
            throw EArgumentException(QStringLiteral("Invalid CopyPeriodicity = %1").arg(offset));
    FCopyPeriodicity = Value;
}

void TCSVCompressor::WriteRow(const QStringList& ColumnValues)
{
    WriteRow(std::span<const QString>(ColumnValues.constData(), static_cast<std::size_t>(ColumnValues.size())));
}

// Adds the row to the cache, brings the runs of each column up to date and writes the rows that no
// longer wait on a run. A column may have a duplicate and a copy run open at once; Decide chooses
// between them when one ends.
void TCSVCompressor::WriteRow(std::span<const QString> ColumnValues)
{
    ++FUncompressedRowIndex;
    TCSVCompressedRow& row = FCachedRows.emplace_back();
    row.reserve(ColumnValues.size());
    for (const QString& value : ColumnValues)
        row.push_back({value, {}});
    const int n = static_cast<int>(FCachedRows.size()) - 1;
    bool decided = false;

    if (n >= 1) {
        const TCSVCompressedRow& prev = FCachedRows[static_cast<std::size_t>(n - 1)];
        // Columns the new row lacks have runs that end on the row above. They must be settled
        // here, because the resize below throws their references away.
        for (std::size_t c = row.size(); c < prev.size() && c < FColumnReferences.size(); ++c) {
            TCSVCompressedColumnReference& ref = FColumnReferences[c];
            if (ref.Duplicating || ref.Copying) {
                CloseAndDecide(ref);
                decided = true;
            }
        }
    }

    const std::size_t oldCount = FColumnReferences.size();
    FColumnReferences.resize(row.size());
    for (std::size_t c = oldCount; c < FColumnReferences.size(); ++c)
        FColumnReferences[c].ColumnIndex = static_cast<int>(c);

    if (n >= 1) {
        const TCSVCompressedRow& prev = FCachedRows[static_cast<std::size_t>(n - 1)];
        // Columns beyond the highest a token can name are always written plain.
        const std::size_t tracked = std::min<std::size_t>(row.size(), MaxTokenNumber + 1);
        for (std::size_t c = 0; c < tracked; ++c) {
            TCSVCompressedColumnReference& ref = FColumnReferences[c];
            TCSVCompressedColumn& cell = row[c];
            bool ended = false;
            if (c < prev.size()) {
                if (cell.Value != prev[c].Value) {
                    // The value changed, so the run ended on the row above; its count does not
                    // include this row.
                    if (ref.Duplicating) {
                        ref.Duplicating = false;
                        ended = true;
                    }
                } else if (!ref.Duplicating) {
                    ref.Duplicating = true;
                    ref.DuplicateCount = 1;
                    // The run begins with this row and not with the one it equals, which stays as
                    // the source of the value.
                    ref.DuplicateFromRowIndex = n;
                    // Only the first row of a run is marked. That is enough to stop
                    // WriteFinishedRows there and so hold back the rows below it too.
                    cell.State.Status = TCSVCompressionStatus::ccsCheckingCompression;
                } else if (++ref.DuplicateCount >= MaxTokenNumber) {
                    // The run has reached the largest count a token may carry. It ends with this
                    // row included, and a further equal row starts a new one.
                    ref.Duplicating = false;
                    ended = true;
                }
            }
            if (ref.Copying) {
                // A running copy keeps the offset it started with, so its source advances by one
                // row each time.
                const TCSVCompressedRow& source = FCachedRows[static_cast<std::size_t>(n - ref.CopyRowOffset)];
                if (c >= source.size() || source[c].Value != cell.Value) {
                    ref.Copying = false;
                    ended = true;
                } else if (++ref.CopyCount >= MaxTokenNumber) {
                    ref.Copying = false;
                    ended = true;
                }
            } else {
                // The first offset that matches is taken, even where a later one would give a
                // longer run.
                for (int offset : FCopyPeriodicity) {
                    // Fewer rows than that stand before this one in the cache.
                    if (offset > n)
                        continue;
                    const TCSVCompressedRow& source = FCachedRows[static_cast<std::size_t>(n - offset)];
                    if (c < source.size() && source[c].Value == cell.Value) {
                        ref.Copying = true;
                        ref.CopyCount = 1;
                        ref.CopyFromRowIndex = n;
                        ref.CopyRowOffset = offset;
                        cell.State.Status = TCSVCompressionStatus::ccsCheckingCompression;
                        break;
                    }
                }
            }
            // Decided only now, when both runs have been brought up to this row, because Decide
            // and TrimAfter work out row numbers from the counts.
            if (ended) {
                Decide(ref);
                decided = true;
            }
        }
    }

    const bool anyOpen = std::any_of(FColumnReferences.begin(), FColumnReferences.end(),
                                     [](const TCSVCompressedColumnReference& r) { return r.Duplicating || r.Copying; });
    // With runs open and none settled, the oldest waiting row still waits, so a scan would stop at
    // once.
    if (decided || !anyOpen)
        WriteFinishedRows();
    DropWrittenRows();
}

void TCSVCompressor::CloseAndDecide(TCSVCompressedColumnReference& Ref)
{
    // With both flags down, both runs count as ended, so Decide leaves neither behind.
    Ref.Duplicating = false;
    Ref.Copying = false;
    Decide(Ref);
}

// Settles the ended runs of one column. A run that pays is stamped into the cells by ApplyRun; one
// that does not goes back to plain cells. A run still going is left open, but loses the rows that
// a winner covers.
void TCSVCompressor::Decide(TCSVCompressedColumnReference& Ref)
{
    const int column = Ref.ColumnIndex;
    auto resetDuplicate = [&Ref] {
        Ref.Duplicating = false;
        Ref.DuplicateCount = 0;
        Ref.DuplicateFromRowIndex = -1;
    };
    auto resetCopy = [&Ref] {
        Ref.Copying = false;
        Ref.CopyCount = 0;
        Ref.CopyRowOffset = 0;
        Ref.CopyFromRowIndex = -1;
    };
    // Each pass settles at least one ended run, so this ends after two passes at most.
    for (;;) {
        const bool dupExists = Ref.DuplicateFromRowIndex >= 0;
        const bool copyExists = Ref.CopyFromRowIndex >= 0;
        // A run that exists but is no longer flagged as running has ended and waits for its
        // decision.
        const bool dupEnded = dupExists && !Ref.Duplicating;
        const bool copyEnded = copyExists && !Ref.Copying;
        if (!dupEnded && !copyEnded)
            return;
        // An ended run inside a still running one is left to the running one.
        if (Ref.Duplicating && copyEnded && Ref.CopyFromRowIndex >= Ref.DuplicateFromRowIndex) {
            DropRun(column, Ref.CopyFromRowIndex, Ref.DuplicateFromRowIndex);
            resetCopy();
            continue;
        }
        if (Ref.Copying && dupEnded && Ref.DuplicateFromRowIndex >= Ref.CopyFromRowIndex) {
            DropRun(column, Ref.DuplicateFromRowIndex, Ref.CopyFromRowIndex);
            resetDuplicate();
            continue;
        }
        const int first = dupExists ? Ref.DuplicateFromRowIndex : Ref.CopyFromRowIndex;
        const std::int64_t length =
            FCachedRows[static_cast<std::size_t>(first)][static_cast<std::size_t>(column)].Value.size();
        // Each row saves the value and its comma, and the total must exceed 8. A 3-character value
        // over 3 rows gives 4 * 3 - 8 = 4 and pays; over 2 rows it gives 0 and stays plain. One
        // cell's length is used for the whole run, so this is an estimate where copied values
        // differ in length.
        const std::int64_t dupSaving = dupEnded ? (length + 1) * Ref.DuplicateCount - 8 : 0;
        const std::int64_t copySaving = copyEnded ? (length + 1) * Ref.CopyCount - 8 : 0;
        // On equal positive savings the copy wins, through the last branch.
        if (dupSaving > 0 && copySaving < dupSaving) {
            const int last = Ref.DuplicateFromRowIndex + Ref.DuplicateCount - 1;
            ApplyRun(column, TCSVCompressionStatus::ccsCompressDuplicate, Ref.DuplicateFromRowIndex,
                     Ref.DuplicateCount, 0);
            resetDuplicate();
            TrimAfter(column, Ref.Copying, Ref.CopyCount, Ref.CopyFromRowIndex, -1, last);
            // TrimAfter clears only the flag, the count and the start row; the reset clears the
            // offset as well.
            if (Ref.CopyFromRowIndex < 0)
                resetCopy();
        } else if (copySaving < 1) {
            // Neither run pays. The duplicate is reset before the copy is dropped, which matters
            // when both begin on the same row: the first DropRun leaves the shared cell alone, and
            // the second, now given -1 as the other start, makes it plain.
            if (dupEnded) {
                DropRun(column, Ref.DuplicateFromRowIndex, Ref.CopyFromRowIndex);
                resetDuplicate();
            }
            if (copyEnded) {
                DropRun(column, Ref.CopyFromRowIndex, Ref.DuplicateFromRowIndex);
                resetCopy();
            }
        } else {
            // Taken before resetCopy clears the start row and the count it is worked out from.
            const int last = Ref.CopyFromRowIndex + Ref.CopyCount - 1;
            ApplyRun(column, TCSVCompressionStatus::ccsCompressCopy, Ref.CopyFromRowIndex, Ref.CopyCount,
                     Ref.CopyRowOffset);
            resetCopy();
            TrimAfter(column, Ref.Duplicating, Ref.DuplicateCount, Ref.DuplicateFromRowIndex, -1, last);
            if (Ref.DuplicateFromRowIndex < 0)
                resetDuplicate();
        }
    }
}

// Puts the whole run into its first cell. The cells below become written ones, for which
// WriteFinishedRows puts out no field.
void TCSVCompressor::ApplyRun(int Column, TCSVCompressionStatus Letter, int FromRow, int Count, int Offset)
{
    const auto c = static_cast<std::size_t>(Column);
    FCachedRows[static_cast<std::size_t>(FromRow)][c].State = {Letter, Count, Offset};
    for (int r = FromRow + 1; r < FromRow + Count; ++r)
        FCachedRows[static_cast<std::size_t>(r)][c].State = {TCSVCompressionStatus::ccsWritten, 0, 0};
}

void TCSVCompressor::DropRun(int Column, int FromRow, int OtherFromRow)
{
    // The first cell goes back to plain unless another run claims it.
    TCSVCompressedColumn& cell = FCachedRows[static_cast<std::size_t>(FromRow)][static_cast<std::size_t>(Column)];
    // A cell that ApplyRun has already claimed is no longer in the checking state and stays as it
    // is.
    if (cell.State.Status == TCSVCompressionStatus::ccsCheckingCompression && FromRow != OtherFromRow)
        cell.State.Status = TCSVCompressionStatus::ccsNoCompression;
}

void TCSVCompressor::TrimAfter(int Column, bool& Open, int& Count, int& FromRow, int OtherFromRow, int WinnerLastRow)
{
    // The loser of a decision keeps only the rows after the winner's run.
    if (FromRow < 0 || FromRow > WinnerLastRow)
        return;
    DropRun(Column, FromRow, OtherFromRow);
    const int newest = static_cast<int>(FCachedRows.size()) - 1;
    const int start = WinnerLastRow + 1;
    // A closed loser is dropped whole, even if it reaches past the winner, and its remaining cells
    // go out plain. An open one with no row past the winner is dropped too, and the next matching
    // row starts it afresh.
    if (!Open || start > newest) {
        Open = false;
        Count = 0;
        FromRow = -1;
        return;
    }
    // A run from row 4 with count 6, against a winner that ends on row 6, goes on from row 7 with
    // count 3.
    Count -= start - FromRow;
    FromRow = start;
    // The new first row needs the mark, or WriteFinishedRows would write it as plain before the
    // run is decided.
    FCachedRows[static_cast<std::size_t>(start)][static_cast<std::size_t>(Column)].State.Status =
        TCSVCompressionStatus::ccsCheckingCompression;
}

void TCSVCompressor::WriteLine(const QStringList& Fields)
{
    FCSVFileWriter->StartRow();
    FCSVFileWriter->WriteStrings(Fields);
    FCSVFileWriter->EndRow(false);
}

// Writes from the oldest unwritten row down to the first row that still holds the start of an
// undecided run. Rows therefore leave in order, and a waiting row holds back those after it.
void TCSVCompressor::WriteFinishedRows()
{
    using ZuCSVCompression::ToBase62;
    // Counted blank rows must go out before the next line with fields, or the reader would put
    // them in the wrong place.
    auto flushBlankRows = [this] {
        if (FBlankRowCount > 0) {
            WriteLine({QStringLiteral("B") + QString::fromLatin1(ToBase62(FBlankRowCount))});
            FBlankRowCount = 0;
        }
    };
    while (FOldestUnwrittenRowIndex < static_cast<int>(FCachedRows.size())) {
        TCSVCompressedRow& row = FCachedRows[static_cast<std::size_t>(FOldestUnwrittenRowIndex)];
        if (std::any_of(row.begin(), row.end(), [](const TCSVCompressedColumn& cell) {
                return cell.State.Status == TCSVCompressionStatus::ccsCheckingCompression;
            }))
            break;
        QStringList fields;
        bool hasPlain = false;
        for (std::size_t c = 0; c < row.size();) {
            const TCSVCompressedColumnState state = row[c].State;
            if (state.Status == TCSVCompressionStatus::ccsNoCompression)
                hasPlain = true;
            if (!IsRunStatus(state.Status)) {
                ++c;
                continue;
            }
            std::size_t end = c + 1;
            int rowCount = state.RowCount;
            // Neighbouring columns share a token when kind and offset agree. Their row counts may
            // differ, and the token then takes the smallest.
            while (end < row.size() && static_cast<int>(end - c) < MaxTokenNumber && row[end].State.Status == state.Status
                   && row[end].State.RowOffset == state.RowOffset) {
                rowCount = std::min(rowCount, row[end].State.RowCount);
                ++end;
            }
            std::string token(1, state.Status == TCSVCompressionStatus::ccsCompressDuplicate ? 'D' : 'C');
            token += ToBase62(rowCount);
            if (state.Status == TCSVCompressionStatus::ccsCompressCopy)
                token += ToBase62(state.RowOffset);
            token += ToBase62(static_cast<int>(c));
            // The column count is left out for a single column, which the reader takes as its
            // default.
            if (end - c > 1)
                token += ToBase62(static_cast<int>(end - c));
            fields.append(QString::fromLatin1(token));
            // A longer run than the group's goes on with a token of its own further down.
            for (std::size_t j = c; j < end; ++j) {
                // Columns 2 and 3 with duplicate runs of 5 and 3 rows give D030202 here. Three
                // rows down, column 2 then starts a run of 2, written as D0202. That row is below
                // the present one, so it has not been written yet.
                const TCSVCompressedColumnState own = row[j].State;
                if (own.RowCount > rowCount)
                    FCachedRows[static_cast<std::size_t>(FOldestUnwrittenRowIndex + rowCount)][j].State = {
                        own.Status, own.RowCount - rowCount, own.RowOffset};
            }
            c = end;
        }
        if (hasPlain) {
            // Plain values carry no column numbers: the reader puts them into the columns that no
            // run covers, from left to right.
            fields.append(QStringLiteral("N"));
            for (const TCSVCompressedColumn& cell : row)
                if (cell.State.Status == TCSVCompressionStatus::ccsNoCompression)
                    fields.append(cell.Value);
        }
        // The row has no cells, or only cells covered by runs that started above, and needs no
        // line of its own.
        if (fields.isEmpty()) {
            ++FBlankRowCount;
        } else {
            flushBlankRows();
            WriteLine(fields);
        }
        ++FOldestUnwrittenRowIndex;
    }
    // Blank rows at the end of the scan go out now, so none are left pending if no further row
    // comes.
    flushBlankRows();
}

void TCSVCompressor::DropWrittenRows()
{
    int dropped = 0;
    // Keeps the newest row and the window before it that copies may reach. An unwritten row is not
    // dropped, so the cache grows beyond this size while a long run stays open.
    while (static_cast<int>(FCachedRows.size()) > CachedRowWindow + 1 && FOldestUnwrittenRowIndex > 0) {
        FCachedRows.pop_front();
        --FOldestUnwrittenRowIndex;
        ++dropped;
    }
    if (dropped == 0)
        return;
    // Start rows are cache indexes and shift with the front. They stay at 0 or above, because the
    // first row of an open run is unwritten and so was not dropped.
    for (TCSVCompressedColumnReference& ref : FColumnReferences) {
        if (ref.DuplicateFromRowIndex >= 0)
            ref.DuplicateFromRowIndex -= dropped;
        if (ref.CopyFromRowIndex >= 0)
            ref.CopyFromRowIndex -= dropped;
    }
}

void TCSVCompressor::Flush()
{
    // Ends each run where it stands. No cell is then left undecided, so the call below writes all
    // the rows still waiting.
    for (TCSVCompressedColumnReference& ref : FColumnReferences)
        CloseAndDecide(ref);
    WriteFinishedRows();
    // Begins afresh, so rows written after a flush make no reference to rows before it. The copy
    // offsets stay set.
    FCachedRows.clear();
    FColumnReferences.clear();
    FOldestUnwrittenRowIndex = 0;
    FUncompressedRowIndex = -1;
}

} // namespace qv
