#include "ZuCSVFileUtils.h"

#include "Exception.h"

#include <QIODevice>
#include <QStringDecoder>

#include <cstring>

namespace qv {

namespace ZuCSVFileUtils {

void SplitCSVLine(std::string_view Line, std::vector<std::string_view>& Cells, std::string& Scratch)
{
    Cells.clear();
    Scratch.clear();
    if (Line.empty())
        return;
    const char* p = Line.data();
    const char* const end = p + Line.size();
    for (;;) {
        if (p == end || *p != '"') {
            const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
            if (!comma) {
                Cells.emplace_back(p, static_cast<std::size_t>(end - p));
                return;
            }
            Cells.emplace_back(p, static_cast<std::size_t>(comma - p));
            p = comma + 1;
            continue;
        }
        const char* q = p + 1;
        const char* close = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
        if (!close) {
            // Quotes left open: the rest of the line is the cell.
            Cells.emplace_back(q, static_cast<std::size_t>(end - q));
            return;
        }
        if (close + 1 == end) {
            Cells.emplace_back(q, static_cast<std::size_t>(close - q));
            return;
        }
        if (close[1] == ',') {
            Cells.emplace_back(q, static_cast<std::size_t>(close - q));
            p = close + 2;
            continue;
        }
        // Doubled quotes, or text after the closing quote: the cell is rebuilt in
        // Scratch. The first use reserves the whole line, so Scratch never moves and the
        // views already taken stay valid (a cell never grows beyond its source).
        if (Scratch.empty())
            Scratch.reserve(Line.size());
        const std::size_t start = Scratch.size();
        for (;;) {
            Scratch.append(q, static_cast<std::size_t>(close - q));
            if (close + 1 < end && close[1] == '"') {
                Scratch.push_back('"');
                q = close + 2;
                close = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
                if (!close) {
                    Scratch.append(q, static_cast<std::size_t>(end - q));
                    Cells.emplace_back(Scratch.data() + start, Scratch.size() - start);
                    return;
                }
                continue;
            }
            break;
        }
        p = close + 1;
        const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        const char* stop = comma ? comma : end;
        Scratch.append(p, static_cast<std::size_t>(stop - p));
        Cells.emplace_back(Scratch.data() + start, Scratch.size() - start);
        if (!comma)
            return;
        p = comma + 1;
    }
}

QStringList SplitCSVLine(const QString& Line)
{
    const QByteArray utf8 = Line.toUtf8();
    std::vector<std::string_view> cells;
    std::string scratch;
    SplitCSVLine(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), cells, scratch);
    QStringList result;
    result.reserve(static_cast<qsizetype>(cells.size()));
    for (std::string_view cell : cells)
        result.append(QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size())));
    return result;
}

QString WithoutLineBreaks(const QString& Text)
{
    if (!Text.contains(u'\r') && !Text.contains(u'\n'))
        return Text;
    QString result = Text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    return result;
}

QString ValuesToCSVLine(std::span<const QString> Values)
{
    QString line;
    bool first = true;
    for (const QString& raw : Values) {
        if (!first)
            line += u',';
        first = false;
        const QString value = WithoutLineBreaks(raw);
        const bool quote = value.contains(u' ') || value.contains(u',') || value.contains(u'"');
        if (!quote) {
            line += value;
            continue;
        }
        line += u'"';
        for (QChar ch : value) {
            if (ch == u'"')
                line += u'"';
            line += ch;
        }
        line += u'"';
    }
    return line;
}

QString ValuesToCSVLine(const QStringList& Values)
{
    return ValuesToCSVLine(std::span<const QString>(Values.constData(), static_cast<std::size_t>(Values.size())));
}

} // namespace ZuCSVFileUtils

namespace {

constexpr std::size_t BlockSize = 256 * 1024;

// The first CR or LF in [s, s + n), or null.
const char* FindLineEnd(const char* s, std::size_t n)
{
    const char* lf = static_cast<const char*>(std::memchr(s, '\n', n));
    const std::size_t limit = lf ? static_cast<std::size_t>(lf - s) : n;
    const char* cr = static_cast<const char*>(std::memchr(s, '\r', limit));
    return cr ? cr : lf;
}

bool StartsWith(const char* data, std::size_t size, std::string_view prefix)
{
    return size >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

// The UTF-8 form of a UTF-16 text that begins with its byte-order mark.
QByteArray Utf16ToUtf8(QByteArrayView data)
{
    const bool littleEndian = static_cast<unsigned char>(data[0]) == 0xFF;
    QStringDecoder decoder(littleEndian ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                           QStringDecoder::Flag::Stateless);
    const QString text = decoder(data.sliced(2));
    return text.toUtf8();
}

bool IsUtf16Bom(const char* data, std::size_t size)
{
    return StartsWith(data, size, "\xFF\xFE") || StartsWith(data, size, "\xFE\xFF");
}

} // namespace

TCSVLineReader::TCSVLineReader(QByteArrayView Data)
{
    const char* data = Data.data();
    const auto size = static_cast<std::size_t>(Data.size());
    if (IsUtf16Bom(data, size)) {
        TakeWhole(Utf16ToUtf8(Data));
        return;
    }
    FData = data;
    FEnd = size;
    if (StartsWith(data, size, "\xEF\xBB\xBF"))
        FPos = 3;
}

TCSVLineReader::TCSVLineReader(QIODevice& Device) : FDevice(&Device), FAtEnd(false)
{
    FOwned.resize(static_cast<qsizetype>(BlockSize));
    FData = FOwned.constData();
    // The byte-order mark needs the first three bytes, however the device delivers them.
    while (!FAtEnd && FEnd < 3)
        Fill();
    if (IsUtf16Bom(FData, FEnd)) {
        QByteArray whole(FData, static_cast<qsizetype>(FEnd));
        whole += Device.readAll();
        FDevice = nullptr;
        TakeWhole(Utf16ToUtf8(whole));
        return;
    }
    if (StartsWith(FData, FEnd, "\xEF\xBB\xBF"))
        FPos = 3;
}

void TCSVLineReader::TakeWhole(QByteArray Data)
{
    FOwned = std::move(Data);
    FData = FOwned.constData();
    FPos = 0;
    FEnd = static_cast<std::size_t>(FOwned.size());
    FAtEnd = true;
}

bool TCSVLineReader::Fill()
{
    if (FPos > 0) {
        char* buffer = FOwned.data();
        std::memmove(buffer, buffer + FPos, FEnd - FPos);
        FEnd -= FPos;
        FPos = 0;
    }
    if (FEnd == static_cast<std::size_t>(FOwned.size()))
        FOwned.resize(FOwned.size() * 2);
    char* buffer = FOwned.data();
    const qint64 n = FDevice->read(buffer + FEnd, static_cast<qint64>(static_cast<std::size_t>(FOwned.size()) - FEnd));
    FData = FOwned.constData();
    if (n < 0)
        throw EInOutError(QStringLiteral("Could not read the data: ") + FDevice->errorString());
    if (n == 0) {
        FAtEnd = true;
        return false;
    }
    FEnd += static_cast<std::size_t>(n);
    return true;
}

bool TCSVLineReader::ReadLine(std::string_view& Line)
{
    std::size_t searched = FPos;
    for (;;) {
        const char* eol = FindLineEnd(FData + searched, FEnd - searched);
        if (eol) {
            std::size_t at = static_cast<std::size_t>(eol - FData);
            // A CR at the end of the block may be the first half of a CR LF.
            if (*eol == '\r' && at + 1 == FEnd && !FAtEnd) {
                const std::size_t lineStart = FPos;
                Fill();
                searched = at - lineStart;
                continue;
            }
            Line = std::string_view(FData + FPos, at - FPos);
            std::size_t next = at + 1;
            if (*eol == '\r' && next < FEnd && FData[next] == '\n')
                ++next;
            FPos = next;
            return true;
        }
        if (!FAtEnd) {
            const std::size_t scanned = FEnd - FPos;
            Fill();
            searched = scanned;
            continue;
        }
        if (FPos == FEnd)
            return false;
        Line = std::string_view(FData + FPos, FEnd - FPos);
        FPos = FEnd;
        return true;
    }
}

} // namespace qv
