#include "ZuCrc32.h"

#include <libdeflate.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::ZuCrc32 {

namespace {

std::uint32_t Library(std::uint32_t Crc, const void* Data, std::size_t Size)
{
    return static_cast<std::uint32_t>(libdeflate_crc32(Crc, Data, Size));
}

#if defined(__x86_64__)
// GCC 12's own AVX-512 headers trip its uninitialised-use warnings (their "undefined" vectors).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// A folded 128 bits on the next 128.
[[gnu::target("pclmul"), gnu::always_inline]] inline __m128i Fold128(__m128i a, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), next);
}

// 64 bytes folded on by the distance whose constants K holds, onto Next.
[[gnu::target("avx512f,vpclmulqdq"), gnu::always_inline]] inline __m512i Fold512(__m512i x, __m512i k, __m512i next)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                     0x96);
}

// Carry-less multiplication folding 256 bytes a step in four 512-bit registers (each
// four 128-bit lanes), then the registers into one, its lanes into one and the
// standard reduction of 128 bits to 64 and (Barrett) 32. The library folds 16 bytes a
// lane with 128-bit multiplies; a streamed day of bids spent a tenth of its time
// there. Takes the inverted CRC, and at least 256 bytes, a multiple of 16.
[[gnu::target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")]] std::uint32_t Fold(const unsigned char* p, std::size_t n,
                                                                                std::uint32_t crc)
{
    // x^(D+32) and x^(D-32) mod P for a fold of D bits (2048, 512, 128), x^64 mod P,
    // and P with its Barrett constant, all bit-reflected.
    const __m512i k2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x01322d1430, 0x011542778a));
    const __m512i k512 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x01c6e41596, 0x0154442bd4));
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128), x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    for (; n >= 256; p += 256, n -= 256) {
        x0 = Fold512(x0, k2048, _mm512_loadu_si512(p));
        x1 = Fold512(x1, k2048, _mm512_loadu_si512(p + 64));
        x2 = Fold512(x2, k2048, _mm512_loadu_si512(p + 128));
        x3 = Fold512(x3, k2048, _mm512_loadu_si512(p + 192));
    }
    __m512i x = Fold512(Fold512(Fold512(x0, k512, x1), k512, x2), k512, x3);
    for (; n >= 64; p += 64, n -= 64)
        x = Fold512(x, k512, _mm512_loadu_si512(p));
    // The four lanes into one.
    __m128i a = Fold128(_mm512_castsi512_si128(x), k3k4, _mm512_extracti32x4_epi32(x, 1));
    a = Fold128(a, k3k4, _mm512_extracti32x4_epi32(x, 2));
    a = Fold128(a, k3k4, _mm512_extracti32x4_epi32(x, 3));
    for (; n >= 16; p += 16, n -= 16)
        a = Fold128(a, k3k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    // 128 bits to 64.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i b = _mm_xor_si128(_mm_srli_si128(a, 8), _mm_clmulepi64_si128(a, k3k4, 0x10));
    b = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(b, low32), k5k0, 0x00), _mm_srli_si128(b, 4));
    // Barrett's reduction to 32.
    __m128i c = _mm_clmulepi64_si128(_mm_and_si128(b, low32), poly, 0x10);
    c = _mm_clmulepi64_si128(_mm_and_si128(c, low32), poly, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(b, c), 1));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::uint32_t Wide(std::uint32_t Crc, const void* Data, std::size_t Size)
{
    const auto* p = static_cast<const unsigned char*>(Data);
    if (Size < 256)
        return Library(Crc, p, Size);
    const std::size_t whole = Size & ~std::size_t(15);
    const std::uint32_t crc = ~Fold(p, whole, ~Crc);
    return Library(crc, p + whole, Size - whole);
}

bool HasWide()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
           && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul")
           && __builtin_cpu_supports("sse4.1");
}
#endif

using TUpdate = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

TUpdate Widest()
{
#if defined(__x86_64__)
    if (HasWide())
        return Wide;
#endif
    return Library;
}

// Constant-initialised, so a CRC taken before the choice is made still works.
constinit TUpdate gUpdate = Library;
const bool gChosen = (gUpdate = Widest(), true);

} // namespace

std::uint32_t Update(std::uint32_t Crc, const void* Data, std::size_t Size)
{
    return gUpdate(Crc, Data, Size);
}

int FormCount()
{
#if defined(__x86_64__)
    return HasWide() ? 2 : 1;
#else
    return 1;
#endif
}

TForm Form(int Index)
{
#if defined(__x86_64__)
    if (Index == 1)
        return {"avx512", Wide};
#endif
    (void)Index;
    return {"library", Library};
}

const char* FormInUse()
{
    // Asked before this file's initialisation ran, the choice is made now.
    static const bool chosen = (gUpdate = Widest(), true);
    (void)chosen;
    for (int i = 0; i < FormCount(); ++i)
        if (Form(i).Update == gUpdate)
            return Form(i).Name;
    return "library";
}

} // namespace qv::ZuCrc32
