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
    static std::size_t Count(std::uint64_t x);
    static void Emit(const char* Begin, const std::uint64_t* Bounds, int Blocks, std::size_t, std::string_view* Out);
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

[[gnu::always_inline]] inline std::size_t TBaselineBits::Count(std::uint64_t x)
{
    return BitCount(x);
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

// Rows up to 2 kB; longer ones are rare and take the general splitter.
constexpr int MaxBlocks = 32;

// The rows' cells, their quotes left on, from the bit masks of their ends (a bit a
// byte, a mask a 64-byte block from Begin on).
[[gnu::always_inline]] inline void EmitCells(const char* Begin, const std::uint64_t* Bounds, int Blocks,
                                             std::string_view* Out)
{
    const char* cell = Begin;
    for (int b = 0; b < Blocks; ++b) {
        const char* base = Begin + 64 * b;
        for (std::uint64_t bits = Bounds[b]; bits != 0; bits &= bits - 1) {
            const char* cellEnd = base + __builtin_ctzll(bits);
            *Out++ = std::string_view(cell, static_cast<std::size_t>(cellEnd - cell));
            cell = cellEnd + 1;
        }
    }
}

[[gnu::always_inline]] inline void TBaselineBits::Emit(const char* Begin, const std::uint64_t* Bounds, int Blocks,
                                                       std::size_t, std::string_view* Out)
{
    EmitCells(Begin, Bounds, Blocks, Out);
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
    [[gnu::target("popcnt")]] static std::size_t Count(std::uint64_t x)
    {
        return static_cast<std::size_t>(__builtin_popcountll(x));
    }
    [[gnu::target("pclmul")]] static std::uint64_t PrefixXor(std::uint64_t x)
    {
        // x times all ones without carries: bit i is the parity of bits 0 to i.
        const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
    }
    static void Emit(const char* Begin, const std::uint64_t* Bounds, int Blocks, std::size_t, std::string_view* Out)
    {
        EmitCells(Begin, Bounds, Blocks, Out);
    }
};

// GCC 12's own AVX-512 headers trip its uninitialised-use warning (their "undefined" vectors).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// 64-byte compares into mask registers, and the cells built eight at a time: each
// block's cell ends are compressed into a list of offsets, from which the cells' starts
// and sizes come by vector arithmetic. Used where std::string_view is a size and then
// a pointer, as the stores assume.
struct TAvx512Bits
{
    [[gnu::target("avx512f,avx512bw")]] static TRowMasks Masks(const char* p)
    {
        const __m512i bytes = _mm512_loadu_si512(p);
        TRowMasks m;
        m.Commas = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(','));
        m.Quotes = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"'));
        m.LineEnds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r')) | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
        return m;
    }
    static std::size_t Count(std::uint64_t x) { return TWideBits::Count(x); }
    static std::uint64_t PrefixXor(std::uint64_t x) { return TWideBits::PrefixXor(x); }

    [[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")]] static void Emit(const char* Begin,
                                                                                     const std::uint64_t* Bounds,
                                                                                     int Blocks, std::size_t Count,
                                                                                     std::string_view* Out)
    {
        // Ends[k + 1] is the offset of cell k's end from Begin (under 2 kB, so 16 bits);
        // Ends[0] is the end before the first cell, -1. Each block stores 64 offsets of
        // which only its own count are kept, and eight zeros follow the last, so every
        // load below reads written entries.
        alignas(64) std::uint16_t ends[1 + MaxBlocks * 64 + 64];
        ends[0] = 0xFFFF;
        std::size_t n = 1;
        const __m512i iota = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                             44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                                             25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                             5, 4, 3, 2, 1, 0);
        for (int b = 0; b < Blocks; ++b) {
            const __m512i at = _mm512_maskz_compress_epi8(Bounds[b], iota);
            const __m512i base = _mm512_set1_epi16(static_cast<short>(64 * b));
            _mm512_storeu_si512(ends + n, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(at)), base));
            _mm512_storeu_si512(ends + n + 32, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(at, 1)), base));
            n += static_cast<std::size_t>(__builtin_popcountll(Bounds[b]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ends + n), _mm_setzero_si128());
        // Pairs of size and pointer, in the order the cells come.
        const __m512i first = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), second = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
        const __m512i begin = _mm512_set1_epi64(reinterpret_cast<long long>(Begin));
        const __m128i one = _mm_set1_epi16(1);
        for (std::size_t i = 0; i < Count; i += 8) {
            const __m128i endAt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends + 1 + i));
            // A cell starts after the one before ends: -1 + 1 wraps to 0 in 16 bits.
            const __m128i startAt = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ends + i)), one);
            const __m512i start = _mm512_cvtepu16_epi64(startAt);
            const __m512i size = _mm512_sub_epi64(_mm512_cvtepu16_epi64(endAt), start);
            const __m512i pointer = _mm512_add_epi64(start, begin);
            const __m512i low = _mm512_permutex2var_epi64(size, first, pointer);
            const __m512i high = _mm512_permutex2var_epi64(size, second, pointer);
            long long* out = reinterpret_cast<long long*>(Out + i);
            const std::size_t left = Count - i;
            if (left >= 8) {
                _mm512_storeu_si512(out, low);
                _mm512_storeu_si512(out + 8, high);
            } else {
                // Two words a cell; nothing past the row's last cell is written.
                const auto words = static_cast<unsigned>(2 * left);
                _mm512_mask_storeu_epi64(out, static_cast<__mmask8>(words >= 8 ? 0xFF : (1u << words) - 1), low);
                _mm512_mask_storeu_epi64(out + 8, static_cast<__mmask8>(words > 8 ? (1u << (words - 8)) - 1 : 0), high);
            }
        }
    }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif


// Inlined whole into each caller (flatten), so TBits' instructions are those of the caller's target.
template <class TBits>
inline const char* SplitPlainRowWith(const char* Begin, const char* End, std::vector<std::string_view>& Cells)
{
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
        count += TBits::Count(bounds[blocks]);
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
    std::string_view* const first = Cells.data();
    TBits::Emit(Begin, bounds, blocks, count, first);
    // Then the quoted cells, a few a row, lose their quotes: a cell that ends with a
    // closing quote began with the opening one.
    std::size_t before = 0; // cells that end in earlier blocks
    for (int b = 0; b < blocks; ++b) {
        for (std::uint64_t bits = closed[b]; bits != 0; bits &= bits - 1) {
            const std::uint64_t below = (bits & (0 - bits)) - 1;
            std::string_view& quoted = first[before + TBits::Count(bounds[b] & below)];
            quoted = std::string_view(quoted.data() + 1, quoted.size() - 2);
        }
        before += TBits::Count(bounds[b]);
    }
    return stop;
}

using TSplitPlainRow = const char* (*)(const char*, const char*, std::vector<std::string_view>&);

#if defined(__x86_64__)
[[gnu::target("avx2,pclmul,popcnt"), gnu::flatten]] const char* SplitPlainRowWide(const char* Begin, const char* End,
                                                                                  std::vector<std::string_view>& Cells)
{
    return SplitPlainRowWith<TWideBits>(Begin, End, Cells);
}

[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,pclmul,popcnt"), gnu::flatten]] const char*
SplitPlainRowAvx512(const char* Begin, const char* End, std::vector<std::string_view>& Cells)
{
    return SplitPlainRowWith<TAvx512Bits>(Begin, End, Cells);
}

bool HasWide()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("popcnt");
}

bool HasAvx512()
{
    // The vector stores write a view as its size, then its pointer.
    const char text[] = "ab";
    const std::string_view view(text, 2);
    std::uint64_t words[2] = {};
    static_assert(sizeof view == sizeof words);
    std::memcpy(words, &view, sizeof words);
    const bool sizeThenPointer = words[0] == 2 && words[1] == reinterpret_cast<std::uintptr_t>(text);
    return HasWide() && sizeThenPointer && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
           && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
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
    if (HasWide()) {
        gSplitPlainRow = HasAvx512() ? SplitPlainRowAvx512 : SplitPlainRowWide;
        gScanLineStarts = ScanLineStartsWide;
    }
#endif
    return true;
}
const bool gWidestChosen = ChooseWidest();

// The choice made, also when asked before this file's initialisation has run.
void EnsureChosen()
{
    static const bool chosen = ChooseWidest();
    (void)chosen;
}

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

std::vector<TSplitPlainRowForm> SplitPlainRowForms()
{
    std::vector<TSplitPlainRowForm> forms{{"baseline", SplitPlainRowBaseline}};
#if defined(__x86_64__)
    if (HasWide())
        forms.push_back({"avx2", SplitPlainRowWide});
    if (HasAvx512())
        forms.push_back({"avx512", SplitPlainRowAvx512});
#endif
    return forms;
}

const char* SplitPlainRowFormInUse()
{
    EnsureChosen();
    for (const TSplitPlainRowForm& form : SplitPlainRowForms())
        if (form.Split == gSplitPlainRow)
            return form.Name;
    return "baseline";
}

bool UseSplitPlainRowForm(const char* Name)
{
    EnsureChosen();
    for (const TSplitPlainRowForm& form : SplitPlainRowForms())
        if (std::strcmp(form.Name, Name) == 0) {
            gSplitPlainRow = form.Split;
            return true;
        }
    return false;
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

namespace {

// A cell of a report's "C" line, blanks and enclosing quotes removed.
QByteArray ReportCell(QByteArrayView line, int index)
{
    const QList<QByteArray> cells = line.toByteArray().split(',');
    if (index >= cells.size())
        return {};
    QByteArray cell = cells[index].trimmed();
    if (cell.size() >= 2 && cell.startsWith('"') && cell.endsWith('"'))
        cell = cell.mid(1, cell.size() - 2);
    return cell;
}

} // namespace

QString IncompleteReportReason(QByteArrayView FirstLine, QByteArrayView LastLine, QLatin1StringView Kind,
                               qint64 LineCount)
{
    if (ReportCell(FirstLine, 0) != "C")
        return QStringLiteral("it has no \"C\" header");
    if (!Kind.isEmpty()) {
        const QByteArray named = ReportCell(FirstLine, 2);
        if (named.compare(QByteArrayView(Kind.data(), Kind.size()), Qt::CaseInsensitive) != 0)
            return QStringLiteral("its header names the report \"%1\", not %2")
                .arg(QString::fromLatin1(named.left(60)), Kind);
    }
    if (ReportCell(LastLine, 0) != "C" || ReportCell(LastLine, 1).compare("END OF REPORT", Qt::CaseInsensitive) != 0)
        return QStringLiteral("it has no end-of-report line");
    if (LineCount >= 0) {
        bool given = false;
        const qint64 counted = ReportCell(LastLine, 2).toLongLong(&given);
        if (given && counted != LineCount)
            return QStringLiteral("its end-of-report line counts %1 lines, it has %2").arg(counted).arg(LineCount);
    }
    return {};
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
