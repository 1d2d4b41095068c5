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

namespace ShortBytes {

template <class T>
[[gnu::always_inline]] inline T Load(const char* p) noexcept
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

} // namespace ShortBytes

// Two wide multiplies over the first and last eight bytes (a loop folds longer keys):
// enough spread for the ids and keys of a report, and far cheaper per row than a
// general-purpose string hash.
struct TShortBytesHash
{
    [[gnu::always_inline]] std::uint64_t operator()(std::string_view bytes) const noexcept
    {
        using ShortBytes::Load;
        const char* p = bytes.data();
        const std::size_t n = bytes.size();
        std::uint64_t seed = K0;
        std::uint64_t a = 0, b = 0;
        if (n > 16) {
            std::size_t i = 0;
            for (; i + 16 < n; i += 16)
                seed = Mix(Load<std::uint64_t>(p + i) ^ K1, Load<std::uint64_t>(p + i + 8) ^ seed);
            a = Load<std::uint64_t>(p + n - 16);
            b = Load<std::uint64_t>(p + n - 8);
        } else if (n >= 8) {
            // The two words overlap below sixteen bytes.
            a = Load<std::uint64_t>(p);
            b = Load<std::uint64_t>(p + n - 8);
        } else if (n >= 4) {
            a = Load<std::uint32_t>(p);
            b = Load<std::uint32_t>(p + n - 4);
        } else if (n > 0) {
            a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
                (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) | static_cast<unsigned char>(p[n - 1]);
        }
        return Mix(Mix(a ^ K1, b ^ seed) ^ n, K2);
    }

private:
    static constexpr std::uint64_t K0 = 0xA0761D6478BD642Full;
    static constexpr std::uint64_t K1 = 0xE7037ED1A0B428DBull;
    static constexpr std::uint64_t K2 = 0x8EBC6AF09C88C6E3ull;

    // The 128-bit product's halves folded together.
    static std::uint64_t Mix(std::uint64_t x, std::uint64_t y) noexcept
    {
        const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }
};

// Byte-for-byte equality, inline for the short texts of report cells (a library call
// costs more than the comparison).
[[gnu::always_inline]] inline bool SameBytes(std::string_view a, std::string_view b) noexcept
{
    using ShortBytes::Load;
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8 && n <= 16)
        return Load<std::uint64_t>(p) == Load<std::uint64_t>(q) &&
               Load<std::uint64_t>(p + n - 8) == Load<std::uint64_t>(q + n - 8);
    if (n > 16 && n <= 32)
        return Load<std::uint64_t>(p) == Load<std::uint64_t>(q) && Load<std::uint64_t>(p + 8) == Load<std::uint64_t>(q + 8) &&
               Load<std::uint64_t>(p + n - 16) == Load<std::uint64_t>(q + n - 16) &&
               Load<std::uint64_t>(p + n - 8) == Load<std::uint64_t>(q + n - 8);
    if (n >= 4 && n < 8)
        return Load<std::uint32_t>(p) == Load<std::uint32_t>(q) && Load<std::uint32_t>(p + n - 4) == Load<std::uint32_t>(q + n - 4);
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
        return std::string_view(FBytes.data() + begin, FEnds[number] - begin);
    }

    // The key's number, None when it has none.
    [[gnu::always_inline]] std::uint32_t Find(std::string_view key) const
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
        const std::uint32_t number = Find(key);
        Added = number == None;
        return Added ? Add(key) : number;
    }

private:
    struct TSlot
    {
        std::uint32_t Tag = 0;
        std::uint32_t Number = None;
    };

    static std::uint32_t TagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    // A key not held, which takes the next number.
    std::uint32_t Add(std::string_view key)
    {
        // At most a quarter full, so probes stay short and always end on an empty slot.
        if ((std::size_t{Count()} + 1) * 4 > FSlots.size())
            Grow();
        const std::uint32_t number = Count();
        FBytes.append(key);
        FEnds.push_back(FBytes.size());
        Place(FHash(key), number, FSlots);
        return number;
    }

    static void Place(std::uint64_t hash, std::uint32_t number, std::vector<TSlot>& table)
    {
        const std::size_t mask = table.size() - 1;
        std::size_t i = hash & mask;
        while (table[i].Number != None)
            i = (i + 1) & mask;
        table[i] = TSlot{TagOf(hash), number};
    }

    void Grow()
    {
        std::vector<TSlot> table(FSlots.empty() ? 16 : FSlots.size() * 2);
        for (std::uint32_t n = 0; n < Count(); ++n)
            Place(FHash(Key(n)), n, table);
        FSlots = std::move(table);
    }

    THash FHash;
    std::vector<TSlot> FSlots;
    // The keys' bytes one after another, and where each ends.
    std::string FBytes;
    std::vector<std::size_t> FEnds;
};

} // namespace qv
