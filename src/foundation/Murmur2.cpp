/*
 * Hashes the input in four-byte blocks, folds in the remaining bytes and mixes the result so that
 * the last bytes also reach the other bits.
 */
#include "Murmur2.h"

namespace qv {

std::uint32_t TMurmur2::Murmur2(QByteArrayView s, std::uint32_t seed)
{
    constexpr std::uint32_t m = 0x5BD1E995u;
    constexpr int r = 24;

    const auto* data = reinterpret_cast<const unsigned char*>(s.data());
    qsizetype len = s.size();
    std::uint32_t h = seed ^ static_cast<std::uint32_t>(len);

    while (len >= 4) {
        std::uint32_t k = std::uint32_t(data[0]) | (std::uint32_t(data[1]) << 8) | (std::uint32_t(data[2]) << 16)
                          | (std::uint32_t(data[3]) << 24);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }

    // Seven bytes leave len 3 after one block, and all three cases run; a multiple of four leaves
    // 0 and skips them.
    switch (len) {
    case 3: h ^= std::uint32_t(data[2]) << 16; [[fallthrough]];
    case 2: h ^= std::uint32_t(data[1]) << 8; [[fallthrough]];
    case 1:
        h ^= std::uint32_t(data[0]);
        h *= m;
    }

    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

} // namespace qv
