#include "ZuCSVFileUtils.h"

#include "Exception.h"

#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv {

namespace ZuCSVFileUtils {

namespace {

#if defined(__SSE2__)
template <bool LineEnds>
inline std::uint64_t Hits16(const char* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
    if constexpr (LineEnds)
        hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}

template <bool LineEnds>
inline std::uint64_t Hits64(const char* p)
{
    return Hits16<LineEnds>(p) | Hits16<LineEnds>(p + 16) << 16 | Hits16<LineEnds>(p + 32) << 32
           | Hits16<LineEnds>(p + 48) << 48;
}
#endif

bool IsDelimiter(char c, bool lineEnds)
{
    return c == ',' || c == '"' || (lineEnds && (c == '\r' || c == '\n'));
}

} // namespace

void TCSVScanner::Reset(const char* From, const char* End, bool LineEnds)
{
    FEnd = End;
    FLineEnds = LineEnds;
    Load(From);
}

void TCSVScanner::Load(const char* From)
{
    FBlock = From;
    FMask = 0;
    if (From >= FEnd)
        return;
    const std::ptrdiff_t n = std::min<std::ptrdiff_t>(FEnd - From, 64);
    std::ptrdiff_t i = 0;
#if defined(__SSE2__)
    if (n == 64) {
        FMask = FLineEnds ? Hits64<true>(From) : Hits64<false>(From);
        return;
    }
    for (; i + 16 <= n; i += 16)
        FMask |= (FLineEnds ? Hits16<true>(From + i) : Hits16<false>(From + i)) << i;
#endif
    for (; i < n; ++i)
        if (IsDelimiter(From[i], FLineEnds))
            FMask |= std::uint64_t(1) << i;
}

const char* FindLineEnd(const char* Begin, const char* End)
{
    const char* p = Begin;
    const char* const end = End;
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        if (hits != 0)
            return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    for (; p < end; ++p)
        if (*p == '\r' || *p == '\n')
            return p;
    return end;
}

namespace {

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

const char* LineEndFrom(const char* s, const char* end, bool lineEnds)
{
    return lineEnds ? ZuCSVFileUtils::FindLineEnd(s, end) : end;
}

// A quoted cell that needs rebuilding (doubled quotes, or text after the closing
// quote), from its opening quote at p to the line's end; gives the position after the
// cell's comma, or null when the cell ends the line.
const char* SplitQuotedCell(const char* p, const char* end, std::size_t lineSize, std::vector<std::string_view>& cells,
                            std::string& scratch)
{
    // The first use reserves the whole line, so Scratch never moves and the views
    // already taken stay valid (a cell never grows beyond its source).
    if (scratch.empty())
        scratch.reserve(lineSize);
    const std::size_t start = scratch.size();
    const char* q = p + 1;
    for (;;) {
        const char* close = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
        if (!close) {
            scratch.append(q, static_cast<std::size_t>(end - q));
            cells.emplace_back(scratch.data() + start, scratch.size() - start);
            return nullptr;
        }
        scratch.append(q, static_cast<std::size_t>(close - q));
        if (close + 1 < end && close[1] == '"') {
            scratch.push_back('"');
            q = close + 2;
            continue;
        }
        q = close + 1;
        break;
    }
    // After the closing quote every character up to the comma joins the cell.
    const char* comma = static_cast<const char*>(std::memchr(q, ',', static_cast<std::size_t>(end - q)));
    const char* stop = comma ? comma : end;
    scratch.append(q, static_cast<std::size_t>(stop - q));
    cells.emplace_back(scratch.data() + start, scratch.size() - start);
    return comma ? comma + 1 : nullptr;
}

} // namespace

namespace {

const char* SplitRow(TCSVScanner& Scanner, const char* Begin, const char* End, std::vector<std::string_view>& Cells,
                     std::string& Scratch)
{
    const bool lineEnds = Scanner.LineEnds();
    // An empty line has no cells.
    if (Begin == End || (lineEnds && IsLineEnd(*Begin)))
        return Begin;
    const char* cell = Begin;
    // Found once per row, where a cell first needs rebuilding: searching for it per cell
    // would make a long row of such cells cost the square of its length.
    const char* lineEnd = nullptr;
    for (;;) {
        if (cell < End && *cell == '"') {
            Scanner.Next(); // the opening quote
            const char* close = Scanner.Next();
            while (close && *close == ',')
                close = Scanner.Next();
            if (!close || *close != '"') {
                // Quotes left open: the rest of the line is the cell.
                const char* stop = close ? close : End;
                Cells.emplace_back(cell + 1, static_cast<std::size_t>(stop - cell - 1));
                return stop;
            }
            const char* after = close + 1;
            if (after == End || *after == ',' || (lineEnds && IsLineEnd(*after))) {
                Cells.emplace_back(cell + 1, static_cast<std::size_t>(close - cell - 1));
                if (after == End || *after != ',')
                    return after;
                Scanner.Next();
                cell = after + 1;
                continue;
            }
            // Doubled quotes or text after the closing quote: rebuilt in Scratch.
            if (!lineEnd)
                lineEnd = LineEndFrom(after, End, lineEnds);
            const char* next = SplitQuotedCell(cell, lineEnd, static_cast<std::size_t>(lineEnd - Begin), Cells, Scratch);
            if (!next)
                return lineEnd;
            cell = next;
            Scanner.Load(cell);
            continue;
        }
        // An unquoted cell runs to the next comma; a double quote in it is a character.
        const char* stop = Scanner.Next();
        while (stop && *stop == '"')
            stop = Scanner.Next();
        if (!stop) {
            Cells.emplace_back(cell, static_cast<std::size_t>(End - cell));
            return End;
        }
        Cells.emplace_back(cell, static_cast<std::size_t>(stop - cell));
        if (*stop != ',')
            return stop;
        cell = stop + 1;
    }
}

} // namespace

namespace {

// Commas, double quotes and line ends of 64 bytes, one bit each.
struct TRowMasks
{
    std::uint64_t Commas = 0, Quotes = 0, LineEnds = 0;
};

// The masks and the quote parity with the baseline's instructions.
struct TBaselineBits
{
    static TRowMasks Masks(const char* p);
    static std::uint64_t PrefixXor(std::uint64_t x);
};

[[gnu::always_inline]] inline TRowMasks TBaselineBits::Masks(const char* p)
{
    TRowMasks m;
#if defined(__SSE2__)
    for (int i = 0; i < 64; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto bits = [&bytes](char c) {
            return std::uint64_t(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)))));
        };
        m.Commas |= bits(',') << i;
        m.Quotes |= bits('"') << i;
        m.LineEnds |= (bits('\r') | bits('\n')) << i;
    }
#else
    for (int i = 0; i < 64; ++i) {
        m.Commas |= std::uint64_t(p[i] == ',') << i;
        m.Quotes |= std::uint64_t(p[i] == '"') << i;
        m.LineEnds |= std::uint64_t(p[i] == '\r' || p[i] == '\n') << i;
    }
#endif
    return m;
}

inline std::size_t BitCount(std::uint64_t x)
{
    x -= x >> 1 & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + (x >> 2 & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((x * 0x0101010101010101ULL) >> 56);
}

// Bit i becomes the parity of bits 0 to i: set from an opening quote up to the byte
// before its closing one.
[[gnu::always_inline]] inline std::uint64_t TBaselineBits::PrefixXor(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

#if defined(__x86_64__)
// The same with 32-byte compares and a carry-less multiply, on processors that have them.
struct TWideBits
{
    [[gnu::target("avx2")]] static std::uint64_t Bits(__m256i bytes, char c)
    {
        return std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)))));
    }
    [[gnu::target("avx2")]] static TRowMasks Masks(const char* p)
    {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        TRowMasks m;
        m.Commas = Bits(low, ',') | Bits(high, ',') << 32;
        m.Quotes = Bits(low, '"') | Bits(high, '"') << 32;
        m.LineEnds = Bits(low, '\r') | Bits(low, '\n') | (Bits(high, '\r') | Bits(high, '\n')) << 32;
        return m;
    }
    [[gnu::target("pclmul")]] static std::uint64_t PrefixXor(std::uint64_t x)
    {
        // x times all ones without carries: bit i is the parity of bits 0 to i.
        const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
    }
};
#endif

// Inlined whole into each caller (flatten), so TBits' instructions are those of the caller's target.
template <class TBits>
inline const char* SplitPlainRowWith(const char* Begin, const char* End, std::vector<std::string_view>& Cells)
{
    // Rows up to 2 kB; longer ones are rare and take the general splitter.
    constexpr int MaxBlocks = 32;
    std::uint64_t bounds[MaxBlocks], closed[MaxBlocks];
    int blocks = 0;
    std::size_t count = 0;
    const char* stop = nullptr;
    // Carried from block to block: inside quotes (all ones), a comma (or the row's
    // start) in the last byte, a closing quote in the last byte.
    std::uint64_t inside = 0, commaBefore = 1, closerBefore = 0, bad = 0;
    for (const char* p = Begin; blocks < MaxBlocks; p += 64) {
        TRowMasks m;
        const std::ptrdiff_t left = End - p;
        if (left >= 64) {
            m = TBits::Masks(p);
        } else {
            // The text's last bytes: nothing past End is read, and End ends the row.
            char tail[64] = {};
            // An empty text may have no buffer at all.
            if (left > 0)
                std::memcpy(tail, p, static_cast<std::size_t>(left));
            m = TBits::Masks(tail);
            m.LineEnds = (m.LineEnds & ((std::uint64_t(1) << left) - 1)) | std::uint64_t(1) << left;
            m.Commas &= (std::uint64_t(1) << left) - 1;
            m.Quotes &= (std::uint64_t(1) << left) - 1;
        }
        const std::uint64_t lineBit = m.LineEnds & (0 - m.LineEnds);
        if (lineBit) {
            m.Commas &= lineBit - 1;
            m.Quotes &= lineBit - 1;
        }
        const std::uint64_t px = TBits::PrefixXor(m.Quotes) ^ inside;
        const std::uint64_t open = m.Quotes & px, close = m.Quotes & ~px;
        // Every opening quote starts a cell, every closing one ends it; anything else
        // (a quote inside a cell, doubled quotes, quotes left open) is for the general splitter.
        bad |= open & ~(m.Commas << 1 | commaBefore);
        // Bit i: byte i - 1 is a closing quote.
        const std::uint64_t afterClose = close << 1 | closerBefore;
        bad |= afterClose & ~(m.Commas | lineBit);
        bad |= px & lineBit;
        bounds[blocks] = (m.Commas & ~px) | lineBit;
        closed[blocks] = afterClose;
        count += BitCount(bounds[blocks]);
        ++blocks;
        if (lineBit) {
            stop = p + __builtin_ctzll(lineBit);
            break;
        }
        inside = 0 - (px >> 63);
        commaBefore = m.Commas >> 63;
        closerBefore = close >> 63;
    }
    if (!stop || bad)
        return nullptr;
    // An empty line has no cells. Rows of one file mostly have the same number of
    // cells, so resizing rarely has anything to fill.
    Cells.resize(stop == Begin ? 0 : count);
    if (stop == Begin)
        return stop;
    std::string_view* out = Cells.data();
    const char* cell = Begin;
    for (int b = 0; b < blocks; ++b) {
        const char* base = Begin + 64 * b;
        const std::uint64_t afterClose = closed[b];
        for (std::uint64_t bits = bounds[b]; bits != 0; bits &= bits - 1) {
            const int bit = __builtin_ctzll(bits);
            const char* cellEnd = base + bit;
            // A cell that ends with a closing quote began with the opening one.
            const std::size_t quoted = afterClose >> bit & 1;
            *out++ = std::string_view(cell + quoted, static_cast<std::size_t>(cellEnd - cell) - 2 * quoted);
            cell = cellEnd + 1;
        }
    }
    return stop;
}

using TSplitPlainRow = const char* (*)(const char*, const char*, std::vector<std::string_view>&);

#if defined(__x86_64__)
[[gnu::target("avx2,pclmul"), gnu::flatten]] const char* SplitPlainRowWide(const char* Begin, const char* End,
                                                                           std::vector<std::string_view>& Cells)
{
    return SplitPlainRowWith<TWideBits>(Begin, End, Cells);
}
#endif

// The bytes from P on one at a time: the last ones, which the wider loads would pass.
inline int ScanLineStartsTail(const char* Begin, const char* P, const char* End, std::vector<std::size_t>& Starts)
{
    int lines = 0;
    for (const char* p = P; p < End; ++p) {
        if (*p != '\n' && (*p != '\r' || (p + 1 < End && p[1] == '\n')))
            continue;
        ++lines;
        if (p + 1 < End && MayStartHeaderRow(p[1]))
            Starts.push_back(static_cast<std::size_t>(p + 1 - Begin));
    }
    return lines;
}

using TScanLineStarts = int (*)(const char*, const char*, std::vector<std::size_t>&);

#if defined(__x86_64__)
[[gnu::target("avx2")]] inline unsigned Mask(__m256i bytes, char c)
{
    return static_cast<unsigned>(TWideBits::Bits(bytes, c));
}

// Thirty-two bytes at a time, as the baseline does sixteen.
[[gnu::target("avx2,popcnt")]] int ScanLineStartsWide(const char* Begin, const char* End, std::vector<std::size_t>& Starts)
{
    int lines = 0;
    const char* p = Begin;
    for (; End - p > 32; p += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const unsigned lf = Mask(bytes, '\n'), cr = Mask(bytes, '\r');
        if ((lf | cr) == 0)
            continue;
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const unsigned ends = lf | (cr & ~Mask(next, '\n'));
        lines += __builtin_popcount(ends);
        const unsigned starts = ends & (Mask(next, 'I') | Mask(next, '"') | Mask(next, '\xEF'));
        for (unsigned hits = starts; hits != 0; hits &= hits - 1)
            Starts.push_back(static_cast<std::size_t>(p - Begin) + static_cast<unsigned>(__builtin_ctz(hits)) + 1);
    }
    return lines + ScanLineStartsTail(Begin, p, End, Starts);
}
#endif

// Constant-initialised, so a row split or a text scanned before the choice is made
// still works.
constinit TSplitPlainRow gSplitPlainRow = SplitPlainRowBaseline;
constinit TScanLineStarts gScanLineStarts = ScanLineStartsBaseline;

bool ChooseWidest()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul"))
        gSplitPlainRow = SplitPlainRowWide;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        gScanLineStarts = ScanLineStartsWide;
#endif
    return true;
}
const bool gWidestChosen = ChooseWidest();

} // namespace

int ScanLineStartsBaseline(const char* Begin, const char* End, std::vector<std::size_t>& Starts)
{
    int lines = 0;
    const char* p = Begin;
#if defined(__SSE2__)
    // Sixteen bytes at a time, with the byte after each to tell a lone CR from a CR LF.
    for (; End - p > 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
        if ((lf | cr) == 0)
            continue;
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const unsigned lfNext = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_set1_epi8('\n'))));
        const unsigned ends = lf | (cr & ~lfNext);
        const __m128i may = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('I')), _mm_cmpeq_epi8(next, _mm_set1_epi8('"'))),
            _mm_cmpeq_epi8(next, _mm_set1_epi8('\xEF')));
        const unsigned starts = static_cast<unsigned>(_mm_movemask_epi8(may));
        // A line end or two per block: a loop beats a popcount without the instruction.
        for (unsigned hits = ends; hits != 0; hits &= hits - 1) {
            ++lines;
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(hits));
            if (starts >> bit & 1)
                Starts.push_back(static_cast<std::size_t>(p - Begin) + bit + 1);
        }
    }
#endif
    return lines + ScanLineStartsTail(Begin, p, End, Starts);
}

int ScanLineStarts(const char* Begin, const char* End, std::vector<std::size_t>& Starts)
{
    return gScanLineStarts(Begin, End, Starts);
}

[[gnu::flatten]] const char* SplitPlainRowBaseline(const char* Begin, const char* End, std::vector<std::string_view>& Cells)
{
    return SplitPlainRowWith<TBaselineBits>(Begin, End, Cells);
}

const char* SplitPlainRow(const char* Begin, const char* End, std::vector<std::string_view>& Cells)
{
    return gSplitPlainRow(Begin, End, Cells);
}

const char* SplitCSVRow(TCSVScanner& Scanner, const char* Begin, const char* End, std::vector<std::string_view>& Cells,
                        std::string& Scratch)
{
    // A local copy keeps the scanner in registers while the cells are stored.
    TCSVScanner scanner = Scanner;
    const char* stop = SplitRow(scanner, Begin, End, Cells, Scratch);
    Scanner = scanner;
    return stop;
}

void SplitCSVLine(std::string_view Line, std::vector<std::string_view>& Cells, std::string& Scratch)
{
    Cells.clear();
    Scratch.clear();
    TCSVScanner scanner;
    scanner.Reset(Line.data(), Line.data() + Line.size(), false);
    SplitCSVRow(scanner, Line.data(), Line.data() + Line.size(), Cells, Scratch);
}

QString CellText(std::string_view Cell)
{
    if (Cell.size() >= 3 && std::memcmp(Cell.data(), "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(Cell.data(), static_cast<qsizetype>(Cell.size())));
    }
    return QString::fromUtf8(Cell.data(), static_cast<qsizetype>(Cell.size()));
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
        result.append(CellText(cell));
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

TCSVLineReader::TCSVLineReader(QByteArrayView Data) : TCSVLineReader(Data, true) {}

TCSVLineReader::TCSVLineReader(QByteArrayView Data, bool ByteOrderMark)
{
    const char* data = Data.data();
    const auto size = static_cast<std::size_t>(Data.size());
    if (ByteOrderMark && IsUtf16Bom(data, size)) {
        TakeWhole(Utf16ToUtf8(Data));
        return;
    }
    FData = data;
    FEnd = size;
    if (ByteOrderMark && StartsWith(data, size, "\xEF\xBB\xBF"))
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
        // Read on with the checks Fill makes: a device that fails is no text that ended.
        for (;;) {
            const qint64 n = Device.read(FOwned.data(), FOwned.size());
            if (n < 0)
                throw EInOutError(QStringLiteral("Could not read the data: ") + Device.errorString());
            if (n == 0)
                break;
            whole.append(FOwned.constData(), static_cast<qsizetype>(n));
        }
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
    std::vector<std::string_view> cells;
    std::string scratch;
    return ReadRow(Line, cells, scratch);
}

bool TCSVLineReader::ReadRow(std::string_view& Line, std::vector<std::string_view>& Cells, std::string& Scratch)
{
    Scratch.clear();
    // A line is split in the same pass that finds its end. Only a line cut by the end
    // of the block is looked at again: its end is then looked for in the new bytes
    // only, and it is split once it is whole, so a long line that arrives in many
    // blocks costs its length once.
    std::size_t searched = 0; // bytes of the line known to hold no line end
    bool whole = FAtEnd;      // the line is known to end inside the buffer
    for (;;) {
        const char* begin = FData + FPos;
        const char* end = FData + FEnd;
        if (!whole && searched > 0) {
            const char* lineEnd = ZuCSVFileUtils::FindLineEnd(begin + searched, end);
            // A CR at the end of the block may be the first half of a CR LF.
            if (!FAtEnd && (lineEnd == end || (*lineEnd == '\r' && lineEnd + 1 == end))) {
                searched = static_cast<std::size_t>(lineEnd - begin);
                Fill();
                FScannerValid = false;
                continue;
            }
            whole = true;
        }
        const char* stop = ZuCSVFileUtils::SplitPlainRow(begin, end, Cells);
        if (stop) {
            FScannerValid = false;
        } else {
            Cells.clear();
            if (!FScannerValid) {
                FScanner.Reset(begin, end, true);
                FScannerValid = true;
            }
            stop = ZuCSVFileUtils::SplitCSVRow(FScanner, begin, end, Cells, Scratch);
        }
        if (!whole && !FAtEnd && (stop == end || (*stop == '\r' && stop + 1 == end))) {
            Cells.clear();
            Scratch.clear();
            searched = static_cast<std::size_t>(stop - begin);
            Fill();
            FScannerValid = false;
            continue;
        }
        if (FPos == FEnd)
            return false;
        Line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
        const char* next = stop;
        if (next < end) {
            ++next;
            if (*stop == '\r' && next < end && *next == '\n')
                ++next;
        }
        FPos = static_cast<std::size_t>(next - FData);
        if (FScannerValid)
            FScanner.SkipTo(next);
        return true;
    }
}

} // namespace qv
