/*
 * Checks the in-memory cache of day files: what it loads, shares, trims and refuses to keep. The
 * tests write day files into the fixture's folder, ask TQV2Cache for days and compare the returned
 * pointers, since the same pointer means a cached entry and a new one means a fresh load. The
 * cache is static, so its content is shared by all callers, and tests call Clear where they need a
 * day to be read again. Entries are held by shared pointers, which lets a caller go on using one
 * after the cache has dropped it.
 */
#include "QV2Cache.h"

#include "ExceptionMessage.h"
#include "QV2HistoryTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

using QV2CacheTest = QV2HistoryTest;

} // namespace

TEST_F(QV2CacheTest, ACachedDayIsTheSameEntryWithoutTheDisk)
{
    const TIntDate day = DayNumber(2024, 6, 1);
    PutDay(day);
    // Asking whether a day is there does not load it, even though its file exists.
    EXPECT_FALSE(TQV2Cache::Contains(day));
    const IQV2CacheEntryPtr first = TQV2Cache::GetEntry(day);
    ASSERT_TRUE(first);
    EXPECT_TRUE(TQV2Cache::Contains(day));
    EXPECT_EQ(first->GetEntry().FileDate(), day);
    EXPECT_EQ(first->GetEntry().RegionIndex("R1"), 1);

    // Neither the file nor the folder setting is looked at again.
    ASSERT_TRUE(QFile::remove(DayPath(day)));
    FSettings->SetAsString("TimeseriesFolder", TestHome() + "/elsewhere");
    EXPECT_EQ(TQV2Cache::GetEntry(day), first);
    EXPECT_EQ(TQV2Cache::GetEntry(day), first);

    // After Clear the day is read again, from the folder the setting names now.
    TQV2Cache::Clear();
    EXPECT_FALSE(TQV2Cache::Contains(day));
    EXPECT_EQ(first->GetEntry().FileDate(), day); // the holder's copy stays whole
    // The error shows that the new folder setting is read: it holds no file for this day.
    EXPECT_FALSE(MessageOf<EInOutError>([&] { TQV2Cache::GetEntry(day); }).isEmpty());
    FSettings->SetAsString("TimeseriesFolder", FQV2Dir);
    PutDay(day);
    const IQV2CacheEntryPtr reloaded = TQV2Cache::GetEntry(day);
    // The first entry is still held, so its address cannot be reused and a different pointer
    // proves a new load.
    EXPECT_NE(reloaded, first);
}

TEST_F(QV2CacheTest, TheMapIsTrimmedBy134DaysAbove500)
{
    const TIntDate first = DayNumber(2020, 1, 1);
    PutDay(*NewDay(first, 0, 1, 0, 0));
    // Copies of one small file are quicker to make than 502 separate days. Their bytes are
    // identical, so the date expected of an entry further down has to follow the day asked for.
    for (int i = 1; i < 502; ++i)
        ASSERT_TRUE(QFile::copy(DayPath(first), DayPath(first + i)));

    for (int i = 0; i < 500; ++i)
        TQV2Cache::GetEntry(first + i);
    EXPECT_EQ(TQV2Cache::Count(), 500);
    TQV2Cache::GetEntry(first + 500);
    // At 500 entries the limit is not yet exceeded, so this load trims nothing and the map reaches
    // 501.
    EXPECT_EQ(TQV2Cache::Count(), 501);
    TQV2Cache::GetEntry(first + 501);
    // The map stood above 500 when this day was asked for, so 134 entries went and the new one was
    // added: 501 - 134 + 1 = 368.
    EXPECT_EQ(TQV2Cache::Count(), 368);
    EXPECT_TRUE(TQV2Cache::Contains(first + 501));

    // Any 134 days went; asking for one of them loads it again.
    int gone = 0;
    TIntDate trimmed = 0;
    for (int i = 0; i < 502; ++i)
        if (!TQV2Cache::Contains(first + i)) {
            ++gone;
            trimmed = first + i;
        }
    EXPECT_EQ(gone, 134);
    const IQV2CacheEntryPtr again = TQV2Cache::GetEntry(trimmed);
    EXPECT_EQ(again->GetEntry().FileDate(), trimmed);
    // The count is back under the limit, so reloading a trimmed day just adds one to 368.
    EXPECT_EQ(TQV2Cache::Count(), 369);
}

TEST_F(QV2CacheTest, ATrimmedEntryStaysReadableByItsHolder)
{
    const TIntDate first = DayNumber(2020, 1, 1);
    PutDay(*NewDay(first, 0, 1, 0, 0));
    for (int i = 1; i < 502; ++i)
        ASSERT_TRUE(QFile::copy(DayPath(first), DayPath(first + i)));
    // Holding all 502 entries keeps the trimmed ones alive, whichever days the cache chose to
    // drop.
    std::vector<IQV2CacheEntryPtr> held;
    for (int i = 0; i < 502; ++i)
        held.push_back(TQV2Cache::GetEntry(first + i));
    int trimmedChecked = 0;
    for (int i = 0; i < 502; ++i) {
        if (TQV2Cache::Contains(first + i))
            continue;
        ++trimmedChecked;
        EXPECT_EQ(held[static_cast<std::size_t>(i)]->GetEntry().FileDate(), first + i);
        EXPECT_EQ(held[static_cast<std::size_t>(i)]->GetEntry().Price(0, 1), 40.25);
        // Asked again, the cache loads a fresh copy.
        EXPECT_NE(TQV2Cache::GetEntry(first + i), held[static_cast<std::size_t>(i)]);
        // One trimmed day is enough. The count after the loop makes sure that one was found, so
        // the checks were not all skipped.
        break;
    }
    EXPECT_EQ(trimmedChecked, 1);
}

TEST_F(QV2CacheTest, OnlyADamagedFileIsDeletedAndItsErrorRaised)
{
    const TIntDate day = DayNumber(2024, 6, 1);
    // A valid file, from which the cases below are made by cutting it short or changing some of
    // its values.
    const QByteArray bytes = BytesOf(*NewDay(day, 1, 1, 0, 0));
    struct Case
    {
        const char* name;
        QByteArray content;
        QString message; // its start
        bool deleted;
    };
    for (const Case& c : {Case{"cut in the middle", bytes.left(bytes.size() / 2), "Invalid block size in ", true},
                          Case{"cut within the header", bytes.left(2), "Unexpected end of file in ", true},
                          Case{"huge primary count", WithInt16(bytes, 0, -1), "Invalid block size in ", true},
                          Case{"value counts that do not add up", CountsThatDoNotAddUp(bytes),
                               "Internal data integrity: ", true}}) {
        SCOPED_TRACE(c.name);
        {
            // The inner block closes the file, and so writes out its buffered bytes, before the
            // cache reads it.
            QFile f(DayPath(day));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        const QString message = MessageOf<Exception>([&] { TQV2Cache::GetEntry(day); });
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_EQ(QFile::exists(DayPath(day)), !c.deleted);
        // A failed load must leave no entry behind, or a later call would be given the damaged
        // day.
        EXPECT_FALSE(TQV2Cache::Contains(day));
        // Leaves the next case a clean start; it does nothing when the cache has already deleted
        // the file.
        QFile::remove(DayPath(day));
    }

    // A missing file raises the open error and leaves the disk as it was.
    PutDay(day + 1);
    const QStringList before = QDir(FQV2Dir).entryList(QDir::Files);
    const QString missing = MessageOf<EInOutError>([&] { TQV2Cache::GetEntry(day); });
    EXPECT_TRUE(missing.startsWith("Cannot open file")) << missing.toStdString();
    EXPECT_EQ(QDir(FQV2Dir).entryList(QDir::Files), before);
    EXPECT_EQ(TQV2Cache::Count(), 0);
}

TEST_F(QV2CacheTest, EightThreadsAskingForOneUncachedDayShareOneEntry)
{
    const TIntDate day = DayNumber(2024, 6, 1);
    PutDay(*NewDay(day, 60, 5, 3, 50));
    // A race may not show in one run, so it is tried five times, each after a Clear that makes the
    // day uncached again.
    for (int round = 0; round < 5; ++round) {
        TQV2Cache::Clear();
        // The latch holds the threads until all eight have arrived, so that they ask at nearly the
        // same time.
        std::latch start(8);
        std::vector<IQV2CacheEntryPtr> got(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread writes to its own slot of a vector that is already full size, so no
                // lock is needed.
                got[i] = TQV2Cache::GetEntry(day);
            });
        for (auto& t : threads)
            t.join();
        for (const auto& entry : got)
            EXPECT_EQ(entry, got[0]);
        EXPECT_EQ(TQV2Cache::GetEntry(day), got[0]);
        EXPECT_EQ(TQV2Cache::Count(), 1);
        // No other copy holds on: the map and the eight threads share the one entry.
        EXPECT_EQ(got[0].use_count(), 9);
    }
}

TEST_F(QV2CacheTest, TheMemoryCapDropsTheLeastRecentlyUsedDaysFirst)
{
    // Days of 40 units hold a few hundred kilobytes each; a 1 MB cap keeps a few.
    const TIntDate first = DayNumber(2024, 6, 1);
    PutDay(*NewDay(first, 40, 2, 1, 3));
    constexpr int days = 12;
    for (int i = 1; i < days; ++i)
        ASSERT_TRUE(QFile::copy(DayPath(first), DayPath(first + i)));
    FSettings->SetAsInteger(TQV2Cache::MemoryCapSetting, 1);
    // 1 shifted left by 20 is 1,048,576 bytes, the 1 MB just set.
    ASSERT_EQ(TQV2Cache::MemoryCapBytes(), std::size_t{1} << 20);

    const std::size_t dayBytes = TQV2Cache::GetEntry(first)->GetEntry().MemoryBytes();
    ASSERT_GT(dayBytes, std::size_t{100} << 10);
    ASSERT_LT(dayBytes, std::size_t{1} << 19); // at least two fit
    // The bounds above put this between 2 and 10, so the 12 days can never all fit and some have
    // to be dropped.
    const int fit = static_cast<int>((std::size_t{1} << 20) / dayBytes);
    for (int i = 1; i < days; ++i) {
        TQV2Cache::GetEntry(first + i);
        // The first day, asked again and again, stays the most recently used.
        TQV2Cache::GetEntry(first);
        EXPECT_LE(TQV2Cache::MemoryBytes(), TQV2Cache::MemoryCapBytes()) << "after day " << i;
    }
    EXPECT_EQ(TQV2Cache::Count(), fit);
    // The days are copies of one file, so they take equal room and the total must be an exact
    // multiple.
    EXPECT_EQ(TQV2Cache::MemoryBytes(), static_cast<std::size_t>(fit) * dayBytes);
    EXPECT_TRUE(TQV2Cache::Contains(first));
    // The newest days stayed, the older ones went.
    for (int i = 1; i < days; ++i)
        EXPECT_EQ(TQV2Cache::Contains(first + i), i >= days - (fit - 1)) << "day " << i;

    // A day larger than the cap is handed out whole and not kept.
    PutDay(*NewDay(first + days, 300, 2, 1, 3));
    const IQV2CacheEntryPtr large = TQV2Cache::GetEntry(first + days);
    EXPECT_EQ(large->GetEntry().UnitCount(), 300);
    EXPECT_FALSE(TQV2Cache::Contains(first + days));
    // The oversized day must not push out the others on its way through, so the count is as
    // before.
    EXPECT_EQ(TQV2Cache::Count(), fit);

    TQV2Cache::Clear();
    EXPECT_EQ(TQV2Cache::MemoryBytes(), 0U);
}

TEST_F(QV2CacheTest, TheMemoryCapSettingFallsBackToItsDefault)
{
    // Zero and negative caps count as not set, so they give the default just as a deleted setting
    // does.
    for (const int setting : {0, -5}) {
        FSettings->SetAsInteger(TQV2Cache::MemoryCapSetting, setting);
        EXPECT_EQ(TQV2Cache::MemoryCapBytes(), std::size_t{TQV2Cache::DefaultMemoryCapMegabytes} << 20) << setting;
    }
    FSettings->Delete(TQV2Cache::MemoryCapSetting);
    EXPECT_EQ(TQV2Cache::MemoryCapBytes(), std::size_t{TQV2Cache::DefaultMemoryCapMegabytes} << 20);
}
