#pragma once
// Numbers for short byte strings (report cells such as ids and schedule keys), looked up
// straight from a cell's bytes: each new key takes the next number, from 0. Keys are
// compared byte for byte (case and length count). A small open-addressing table with a
// cheap hash, for loaders that look a key up on every row.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// A few multiplies over eight bytes at a time: enough spread for ids and keys of a
// report, far cheaper per row than a general-purpose string hash.
struct TShortBytesHash
{
    std::uint64_t operator()(std::string_view bytes) const noexcept
    {
        const char* p = bytes.data();
        const std::size_t n = bytes.size();
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xC2B2AE3D27D4EB4Full);
        if (n >= 8) {
            // Whole words but the last, then the last eight bytes (they may overlap).
            for (std::size_t i = 0; i + 8 < n; i += 8)
                h = Rotl((h ^ Load<std::uint64_t>(p + i)) * 0x9FB21C651E98DF25ull, 29);
            h ^= Load<std::uint64_t>(p + n - 8);
        } else if (n >= 4) {
            h ^= (std::uint64_t{Load<std::uint32_t>(p)} << 32) | Load<std::uint32_t>(p + n - 4);
        } else if (n > 0) {
            h ^= (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
                 (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) | static_cast<unsigned char>(p[n - 1]);
        }
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }

private:
    template <class T>
    static T Load(const char* p) noexcept
    {
        T value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    static std::uint64_t Rotl(std::uint64_t x, int r) noexcept { return (x << r) | (x >> (64 - r)); }
};

// Byte-for-byte equality, inline for the short texts of report cells (a library call
// costs more than the comparison).
inline bool SameBytes(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    const auto load64 = [](const char* at) {
        std::uint64_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    };
    const auto load32 = [](const char* at) {
        std::uint32_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    };
    if (n >= 8 && n <= 16)
        return load64(p) == load64(q) && load64(p + n - 8) == load64(q + n - 8);
    if (n >= 4 && n < 8)
        return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != q[i])
                return false;
        return true;
    }
    return std::memcmp(p, q, n) == 0;
}

template <class THash = TShortBytesHash>
class TByteKeyIndex
{
public:
    static constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    explicit TByteKeyIndex(THash hash = {}) : FHash(std::move(hash)) {}

    std::uint32_t Count() const { return static_cast<std::uint32_t>(FEnds.size()); }
    std::string_view Key(std::uint32_t number) const
    {
        const std::size_t begin = number == 0 ? 0 : FEnds[number - 1];
        return std::string_view(FBytes).substr(begin, FEnds[number] - begin);
    }

    // The key's number, None when it has none.
    std::uint32_t Find(std::string_view key) const
    {
        if (FSlots.empty())
            return None;
        const std::uint64_t hash = FHash(key);
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const TSlot& slot = FSlots[i];
            if (slot.Number == None)
                return None;
            if (slot.Tag == TagOf(hash) && SameBytes(Key(slot.Number), key))
                return slot.Number;
        }
    }

    // The key's number; a key not held yet takes the next one, and Added says so.
    std::uint32_t Insert(std::string_view key, bool& Added)
    {
        // At most half full, so probes stay short and one always ends on an empty slot.
        if ((std::size_t{Count()} + 1) * 2 > FSlots.size())
            Grow();
        const std::uint64_t hash = FHash(key);
        const std::size_t mask = FSlots.size() - 1;
        std::size_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            const TSlot& slot = FSlots[i];
            if (slot.Number == None)
                break;
            if (slot.Tag == TagOf(hash) && SameBytes(Key(slot.Number), key)) {
                Added = false;
                return slot.Number;
            }
        }
        const std::uint32_t number = Count();
        FBytes.append(key);
        FEnds.push_back(FBytes.size());
        FSlots[i] = TSlot{TagOf(hash), number};
        Added = true;
        return number;
    }

private:
    struct TSlot
    {
        std::uint32_t Tag = 0;
        std::uint32_t Number = None;
    };

    static std::uint32_t TagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    void Grow()
    {
        std::vector<TSlot> table(FSlots.empty() ? 16 : FSlots.size() * 2);
        const std::size_t mask = table.size() - 1;
        for (std::uint32_t n = 0; n < Count(); ++n) {
            const std::uint64_t hash = FHash(Key(n));
            std::size_t i = hash & mask;
            while (table[i].Number != None)
                i = (i + 1) & mask;
            table[i] = TSlot{TagOf(hash), n};
        }
        FSlots = std::move(table);
    }

    THash FHash;
    std::vector<TSlot> FSlots;
    // The keys' bytes one after another, and where each ends.
    std::string FBytes;
    std::vector<std::size_t> FEnds;
};

} // namespace qv
