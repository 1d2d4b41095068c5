#pragma once
// The CSV rules shared by the parser, the writer and the row-compressed dialect:
// splitting a line into cells (bytes in, views out), joining cells into a line, and a
// line reader over a byte buffer or a device that honours the byte-order mark.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace qv {

namespace ZuCSVFileUtils {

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

} // namespace ZuCSVFileUtils

// Hands out the lines of a text, split at CR, LF or CR LF, as UTF-8 byte views that stay
// valid until the next call. The text is UTF-8 unless it begins with a UTF-16 byte-order
// mark; a UTF-8 byte-order mark is skipped. A device is read in blocks, so a large file
// never sits in memory whole.
class TCSVLineReader
{
public:
    explicit TCSVLineReader(QByteArrayView Data);
    explicit TCSVLineReader(QIODevice& Device);

    TCSVLineReader(const TCSVLineReader&) = delete;
    TCSVLineReader& operator=(const TCSVLineReader&) = delete;

    bool ReadLine(std::string_view& Line);

private:
    void TakeWhole(QByteArray Data);
    bool Fill();

    QIODevice* FDevice = nullptr;
    QByteArray FOwned;
    const char* FData = nullptr;
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
    bool FAtEnd = true;
};

} // namespace qv
