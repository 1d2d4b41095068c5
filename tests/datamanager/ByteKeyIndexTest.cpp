#include "ByteKeyIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace qv::test {
namespace bytekeyindex {

using namespace std::string_literals;

// Every key on one slot with one tag: only the byte comparison tells keys apart.
struct TOneSlotHash
{
    std::uint64_t operator()(std::string_view) const { return 7; }
};

// One slot, but the tag (the upper half) differs by length.
struct TTagOnlyHash
{
    std::uint64_t operator()(std::string_view key) const { return (std::uint64_t{key.size()} << 32) | 3; }
};

// Ids as the reports spell them, with the neighbours a byte comparison must not mix
// up: case, a longer or shorter id, a byte inside the words that the hash and the
// comparison read as overlapping halves, an embedded NUL.
std::vector<std::string> AwkwardKeys()
{
    std::vector<std::string> keys = {"",
                                     "a",
                                     "A",
                                     "U1",
                                     "u1",
                                     "U1 ",
                                     "U10",
                                     "U1\0"s,
                                     "\0U1"s,
                                     "?",
                                     "30000001PC",
                                     "30000001pc",
                                     "30000001P",
                                     "30000001PC1",
                                     "30 Jun 2019T1",
                                     "30 Jun 2019T10",
                                     "30 Jun 2019T1\0"s};
    // Every length to 40, and at each a copy differing in one middle byte only.
    for (std::size_t n = 1; n <= 40; ++n) {
        std::string key(n, 'x');
        keys.push_back(key);
        key[n / 2] = 'y';
        keys.push_back(key);
    }
    return keys;
}

template <class THash>
void ExpectNumbersInOrder(const std::vector<std::string>& keys)
{
    TByteKeyIndex<THash> index;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        bool added = false;
        ASSERT_EQ(index.Insert(keys[k], added), k) << k;
        EXPECT_TRUE(added) << k;
    }
    ASSERT_EQ(index.Count(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        bool added = true;
        EXPECT_EQ(index.Insert(keys[k], added), k) << k;
        EXPECT_FALSE(added) << k;
        EXPECT_EQ(index.Find(keys[k]), k) << k;
        EXPECT_EQ(index.Key(static_cast<std::uint32_t>(k)), keys[k]) << k;
    }
    for (const std::string& absent : {"b"s, "U2"s, "u10"s, "30000001PD"s, std::string(41, 'x'), "x\0"s})
        EXPECT_EQ(index.Find(absent), index.None) << absent;
    EXPECT_EQ(index.Count(), keys.size());
}

TEST(ByteKeyIndex, KeysDifferingInCaseLengthOrOneByteEachTakeTheirOwnNumber)
{
    const std::vector<std::string> keys = AwkwardKeys();
    ExpectNumbersInOrder<TShortBytesHash>(keys);
    // The same through a table where every key collides.
    ExpectNumbersInOrder<TOneSlotHash>(keys);
    ExpectNumbersInOrder<TTagOnlyHash>(keys);
}

TEST(ByteKeyIndex, AnEmptyIndexFindsNothing)
{
    const TByteKeyIndex<> index;
    EXPECT_EQ(index.Count(), 0u);
    EXPECT_EQ(index.Find(""), index.None);
    EXPECT_EQ(index.Find("U1"), index.None);
}

template <class THash>
void ExpectAsAMap(unsigned seed)
{
    // Short keys over a small alphabet, so that many are met again and many are near
    // misses; the table grows several times on the way.
    std::mt19937 random(seed);
    TByteKeyIndex<THash> index;
    std::map<std::string, std::uint32_t> expected;
    for (int i = 0; i < 3000; ++i) {
        std::string key(random() % 20, '\0');
        for (char& c : key)
            c = "aAb0\0"[random() % 5];
        const bool look = random() % 3 == 0;
        const auto held = expected.find(key);
        if (look) {
            EXPECT_EQ(index.Find(key), held == expected.end() ? index.None : held->second);
            continue;
        }
        bool added = false;
        const std::uint32_t number = index.Insert(key, added);
        EXPECT_EQ(added, held == expected.end());
        if (held == expected.end())
            expected.emplace(key, static_cast<std::uint32_t>(expected.size()));
        EXPECT_EQ(number, expected.at(key));
    }
    EXPECT_EQ(index.Count(), expected.size());
    for (const auto& [key, number] : expected)
        EXPECT_EQ(index.Key(number), key);
}

TEST(ByteKeyIndex, GivesTheNumbersAMapOfFirstInsertionsWould)
{
    ExpectAsAMap<TShortBytesHash>(32);
    ExpectAsAMap<TTagOnlyHash>(33);
}

TEST(ByteKeyIndex, SameBytesAgreesWithTheLibrary)
{
    // Each length to 40, against the same bytes and against one byte changed at each
    // place; the texts sit inside a longer buffer as cells do.
    const std::string line(64, 'k');
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string_view a(line.data() + 3, n);
        std::string other(line.substr(3, n));
        EXPECT_TRUE(SameBytes(a, other)) << n;
        for (std::size_t at = 0; at < n; ++at) {
            std::string changed = other;
            changed[at] = 'j';
            EXPECT_FALSE(SameBytes(a, changed)) << n << " at " << at;
        }
        if (n > 0) {
            EXPECT_FALSE(SameBytes(a, std::string_view(line.data() + 3, n - 1))) << n;
        }
    }
}

} // namespace bytekeyindex
} // namespace qv::test
