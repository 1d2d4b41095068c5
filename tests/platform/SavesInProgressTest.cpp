/*
 * Checks the shared count of file saves under way and how the end of a program waits for them. A
 * TAtomicFile counts from its construction until it is destroyed, not just until Commit.
 * RunWhenIdle waits a limited time for the count to reach zero, then runs its callback while new
 * saves are held back.
 */
#include "SavesInProgress.h"

#include "AtomicFile.h"
#include "Exception.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace qv;
using namespace std::chrono_literals;
using qv::test::ReadBytes;

namespace {

class SavesInProgressTest : public qv::test::TempFolderTest
{
};

TEST_F(SavesInProgressTest, AnAtomicSaveCountsFromOpeningToItsEndWhetherItSucceedsOrFails)
{
    ASSERT_EQ(SavesInProgress::Count(), 0);
    {
        TAtomicFile file(Path("Settings.ini"));
        EXPECT_EQ(SavesInProgress::Count(), 1);
        file.Write("a=1\n");
        file.Commit();
        EXPECT_EQ(SavesInProgress::Count(), 1) << "until the temporary file is gone";
    }
    EXPECT_EQ(SavesInProgress::Count(), 0);
    { TAtomicFile abandoned(Path("Dashboard.qvd")); }
    EXPECT_EQ(SavesInProgress::Count(), 0);
    // When a constructor throws, the destructor of that object does not run, so a failed opening
    // has to give its count back itself.
    EXPECT_THROW(TAtomicFile{QString()}, EInOutError);
    EXPECT_THROW(TAtomicFile{Path("missing/folder/file.txt")}, EInOutError);
    EXPECT_EQ(SavesInProgress::Count(), 0) << "a save that cannot open counts no longer";
}

TEST_F(SavesInProgressTest, TheEndWaitsForASaveUnderWayAndHoldsNewOnesBack)
{
    const QString path = Path("Settings.ini");
    std::atomic<bool> opened{false};
    std::thread saver([&] {
        TAtomicFile file(path);
        opened = true;
        std::this_thread::sleep_for(300ms);
        file.Write("complete\n");
        file.Commit();
    });
    // Without this wait RunWhenIdle could find no save under way, and the test would prove
    // nothing.
    while (!opened)
        std::this_thread::sleep_for(1ms);

    std::atomic<bool> laterSaveDone{false};
    std::optional<std::thread> later;
    QByteArray seenByEnd;
    int countAtEnd = -1;
    const auto started = std::chrono::steady_clock::now();
    const bool idle = SavesInProgress::RunWhenIdle(5s, [&] {
        seenByEnd = ReadBytes(path);
        countAtEnd = SavesInProgress::Count();
        // A save that begins now waits until the end is over.
        later.emplace([&] {
            SaveFileAtomically(Path("Later.ini"), "later\n");
            laterSaveDone = true;
        });
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(laterSaveDone);
        EXPECT_FALSE(QFileInfo::exists(Path("Later.ini")));
    });
    EXPECT_TRUE(idle);
    // The save sleeps for 300 ms; the 50 ms less allow for the time between opened being set and
    // the start of the clock.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    EXPECT_EQ(seenByEnd, "complete\n") << "the end came after the save, not during it";
    EXPECT_EQ(countAtEnd, 0);
    saver.join();
    // Joined out here, because inside the callback it would wait for a save that is itself waiting
    // for the callback to end.
    later->join();
    EXPECT_TRUE(laterSaveDone) << "saves go on should the end return";
}

TEST_F(SavesInProgressTest, ASaveThatOutlastsTheGraceDoesNotDelayTheEndForEver)
{
    std::optional<TAtomicFile> stuck(std::in_place, Path("Settings.ini"));
    bool ended = false;
    const auto started = std::chrono::steady_clock::now();
    // The open file belongs to this very thread, so it cannot finish meanwhile. False reports the
    // expired grace, yet the callback has run.
    EXPECT_FALSE(SavesInProgress::RunWhenIdle(100ms, [&] { ended = true; }));
    EXPECT_TRUE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    stuck.reset();
    EXPECT_EQ(SavesInProgress::Count(), 0);
}

} // namespace
