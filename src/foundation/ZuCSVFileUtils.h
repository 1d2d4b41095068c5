#pragma once
// The CSV rules shared by the parser, the writer and the row-compressed dialect:
// splitting a line into cells (bytes in, views out), joining cells into a line, and a
// line reader over a byte buffer or a device that honours the byte-order mark.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace qv {

namespace ZuCSVFileUtils {

// The text of a cell's UTF-8 bytes. Unlike QString::fromUtf8 it keeps a U+FEFF at the
// start, so a cell reads and writes back the same.
QString CellText(std::string_view Cell);

// Splits one line (without its line end) into cells. A comma outside quotes ends a
// cell; a double quote at the very start of a cell opens quotes, inside which two
// double quotes give one and a single one closes them; any other double quote is a
// character. An empty line has no cells. Cells are views into Line, or into Scratch
// where quotes had to be undone; both must outlive the views.
void SplitCSVLine(std::string_view Line, std::vector<std::string_view>& Cells, std::string& Scratch);
QStringList SplitCSVLine(const QString& Line);

// The cells joined by ",": a cell holding a blank, a comma or a double quote is
// enclosed in double quotes with inner double quotes doubled. A line break inside a
// cell becomes a blank, since a cell cannot span lines when read back.
QString ValuesToCSVLine(std::span<const QString> Values);
QString ValuesToCSVLine(const QStringList& Values);

// A ready-made line with each line break (CR LF, CR or LF) replaced by a blank.
QString WithoutLineBreaks(const QString& Text);

// Why a C/I/D report is not whole, from its first and its last line that hold anything
// (without line ends or byte-order mark); empty when it is whole. The first must be a
// "C" header naming Kind as its report (any report when Kind is empty), the last the
// end-of-report line. Where that line gives the report's count of lines (both "C"
// lines included) and LineCount is known (not negative), the two must agree.
QString IncompleteReportReason(QByteArrayView FirstLine, QByteArrayView LastLine, QLatin1StringView Kind,
                               qint64 LineCount = -1);

// The delimiters of a text, found 64 bytes at a time and handed out in order: commas
// and double quotes, and with LineEnds also CR and LF.
class TCSVScanner
{
public:
    void Reset(const char* From, const char* End, bool LineEnds);
    // The next delimiter, or null at the end of the text.
    const char* Next()
    {
        while (FMask == 0) {
            if (FBlock + 64 >= FEnd)
                return nullptr;
            Load(FBlock + 64);
        }
        const int bit = __builtin_ctzll(FMask);
        FMask &= FMask - 1;
        return FBlock + bit;
    }
    // Drops the delimiters before Position.
    void SkipTo(const char* Position)
    {
        if (Position < FBlock || Position >= FBlock + 64)
            Load(Position);
        else
            FMask &= ~std::uint64_t(0) << (Position - FBlock);
    }
    void Load(const char* From);
    bool LineEnds() const { return FLineEnds; }

private:
    const char* FBlock = nullptr;
    const char* FEnd = nullptr;
    std::uint64_t FMask = 0;
    bool FLineEnds = false;
};

// The first CR or LF from Begin on, or End.
const char* FindLineEnd(const char* Begin, const char* End);

// Splits the row that starts at Begin and ends at the first CR or LF (or at End), with
// the rules of SplitCSVLine; gives the row's end. Scanner holds the delimiters from
// Begin on and is left after the row's last cell.
const char* SplitCSVRow(TCSVScanner& Scanner, const char* Begin, const char* End, std::vector<std::string_view>& Cells,
                        std::string& Scratch);

// The same split in one pass over the row's bytes, for rows whose quotes only enclose
// whole cells (no doubled quotes, none inside a cell, none left open) and that end
// within 2 kB: Cells become the row's cells and the row's end is given; null (Cells
// untouched) for any other row.
// Wider instructions are used where the processor has them; the baseline form gives
// the same on every processor.
const char* SplitPlainRow(const char* Begin, const char* End, std::vector<std::string_view>& Cells);
const char* SplitPlainRowBaseline(const char* Begin, const char* End, std::vector<std::string_view>& Cells);
// Every form this processor runs, the baseline first, for tests to compare.
struct TSplitPlainRowForm
{
    const char* Name;
    const char* (*Split)(const char*, const char*, std::vector<std::string_view>&);
};
std::vector<TSplitPlainRowForm> SplitPlainRowForms();
// The form SplitPlainRow uses, the widest unless told otherwise.
const char* SplitPlainRowFormInUse();
// For benchmarks that compare the forms: SplitPlainRow uses the named one from now on;
// false, nothing changed, for a form this processor does not run. Only while no row is
// being split.
bool UseSplitPlainRowForm(const char* Name);

// A line that begins with C may be a header row: "I", a quote or a byte-order mark's
// first byte.
inline bool MayStartHeaderRow(char C)
{
    return C == 'I' || C == '"' || C == '\xEF';
}

// Counts the line ends in [Begin, End) as the line reader reads them (CR, LF or CR LF;
// a CR in the last byte ends a line) and adds to Starts the offsets from Begin of the
// lines after them, within the text, that may be header rows (MayStartHeaderRow).
// Wider instructions where the processor has them; the baseline form gives the same
// everywhere.
int ScanLineStarts(const char* Begin, const char* End, std::vector<std::size_t>& Starts);
int ScanLineStartsBaseline(const char* Begin, const char* End, std::vector<std::size_t>& Starts);

} // namespace ZuCSVFileUtils

// Hands out the lines of a text, split at CR, LF or CR LF, as UTF-8 byte views that stay
// valid until the next call. The text is UTF-8 unless it begins with a UTF-16 byte-order
// mark; a UTF-8 byte-order mark is skipped. A device is read in blocks, so a large file
// never sits in memory whole.
class TCSVLineReader
{
public:
    explicit TCSVLineReader(QByteArrayView Data);
    // Without ByteOrderMark, a piece of a UTF-8 text: no mark is looked for.
    TCSVLineReader(QByteArrayView Data, bool ByteOrderMark);
    explicit TCSVLineReader(QIODevice& Device);

    TCSVLineReader(const TCSVLineReader&) = delete;
    TCSVLineReader& operator=(const TCSVLineReader&) = delete;

    bool ReadLine(std::string_view& Line);
    // The next line split into its cells in the same pass (see SplitCSVLine); the views
    // stay valid until the next call.
    bool ReadRow(std::string_view& Line, std::vector<std::string_view>& Cells, std::string& Scratch);
    // The bytes the last row was read from, it among them; valid until the next call.
    const char* Bytes() const { return FData; }
    std::size_t BytesSize() const { return FEnd; }

private:
    void TakeWhole(QByteArray Data);
    bool Fill();

    QIODevice* FDevice = nullptr;
    QByteArray FOwned;
    const char* FData = nullptr;
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
    bool FAtEnd = true;
    ZuCSVFileUtils::TCSVScanner FScanner;
    bool FScannerValid = false;
};

} // namespace qv
