#pragma once
// 32-bit MurmurHash2 over bytes: the hash behind series keys in the time-series cache.

#include <QByteArrayView>
#include <cstdint>

namespace qv {

class TMurmur2
{
public:
    TMurmur2() = delete;

    // The same value on every machine: blocks are read little-endian whatever the
    // host's byte order.
    static std::uint32_t Murmur2(QByteArrayView s, std::uint32_t seed);
};

} // namespace qv
