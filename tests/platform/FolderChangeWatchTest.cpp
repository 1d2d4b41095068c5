/*
 * Runs a folder watch against real files in a temporary directory. The fixture starts a new watch
 * on one folder; a test then changes that folder and a sibling, drains the queued changes and
 * compares them as short texts. The result of draining also tells whether the watch still stands:
 * it is false once the folder has moved or gone, and for a watch that never started.
 */
#include "FolderChangeWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace qv {
namespace {

class FolderChangeWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        Folder = Root.filePath(QStringLiteral("live"));
        Aside = Root.filePath(QStringLiteral("aside"));
        ASSERT_TRUE(QDir().mkpath(Folder));
        ASSERT_TRUE(QDir().mkpath(Aside));
        // The folder has to exist by now, since a watch on a missing path is inactive from the
        // start.
        Watch = std::make_unique<TFolderChangeWatch>(QFile::encodeName(Folder));
        // A skip in SetUp also keeps the test body from running.
        if (!Watch->Active())
            GTEST_SKIP() << "no change events for the temporary folder's file system here";
    }
    // A failed ASSERT leaves just this helper, and the calling test goes on. The file is closed on
    // return.
    void Write(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // name + ('+' added, '-' gone) + ('/' for a folder).
    std::vector<std::string> Drained()
    {
        std::vector<TFolderChangeWatch::TChange> changes;
        // Expects a live watch, so this helper does not suit a test that moves or removes the
        // folder.
        EXPECT_TRUE(Watch->Drain(changes));
        std::vector<std::string> out;
        for (const auto& c : changes)
            out.push_back(c.Name.toStdString() + (c.Added ? '+' : '-') + (c.IsFolder ? "/" : ""));
        return out;
    }

    // Declared before Watch, so the watch is destroyed first and the directory is deleted after
    // it.
    QTemporaryDir Root;
    QString Folder, Aside;
    std::unique_ptr<TFolderChangeWatch> Watch;
};

TEST_F(FolderChangeWatchTest, ReportsEachChangeOfTheFolderInOrder)
{
    EXPECT_TRUE(Drained().empty());
    const QDir live(Folder);
    Write(live.filePath("a.csv.part"));
    // A rename within the folder counts as two changes, the old name gone and then the new one
    // added. A move across its border, as with b.csv and a.csv below, gives just the half that
    // concerns the folder.
    ASSERT_TRUE(QFile::rename(live.filePath("a.csv.part"), live.filePath("a.csv")));
    Write(Aside + "/b.csv");
    ASSERT_TRUE(QFile::rename(Aside + "/b.csv", live.filePath("b.csv")));
    ASSERT_TRUE(QFile::rename(live.filePath("a.csv"), Aside + "/a.csv"));
    ASSERT_TRUE(live.mkdir("c.csv"));
    ASSERT_TRUE(QFile::remove(live.filePath("b.csv")));
    ASSERT_TRUE(live.rmdir("c.csv"));
    // Changes below the folder are not its own.
    Write(Aside + "/d.csv");
    EXPECT_EQ(Drained(), (std::vector<std::string>{"a.csv.part+", "a.csv.part-", "a.csv+", "b.csv+", "a.csv-",
                                                   "c.csv+/", "b.csv-", "c.csv-/"}));
    EXPECT_TRUE(Drained().empty()) << "each change is reported once";
    EXPECT_TRUE(Watch->Active());
}

// Once the folder itself moves or goes, the changes are no longer its own: the watch
// says so and stays inactive.
TEST_F(FolderChangeWatchTest, AFolderMovedOrRemovedEndsTheWatch)
{
    // The second round needs a live watch again, so the first one ends by making the folder anew
    // and replacing the watch.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "moved");
        if (!removed)
            ASSERT_TRUE(QDir().rename(Folder, Root.filePath("moved")));
        else
            ASSERT_TRUE(QDir(Folder).removeRecursively());
        std::vector<TFolderChangeWatch::TChange> changes;
        // Drained before Active is asked, and once more afterwards to show that the end is
        // lasting.
        EXPECT_FALSE(Watch->Drain(changes));
        EXPECT_FALSE(Watch->Active());
        EXPECT_FALSE(Watch->Drain(changes));
        ASSERT_TRUE(QDir().mkpath(Folder));
        Watch = std::make_unique<TFolderChangeWatch>(QFile::encodeName(Folder));
        ASSERT_TRUE(Watch->Active());
    }
}

TEST(FolderChangeWatchStart, NoWatchForAMissingFolderOrAFile)
{
    QTemporaryDir root;
    EXPECT_FALSE(TFolderChangeWatch(QFile::encodeName(root.filePath("missing"))).Active());
    QFile f(root.filePath("file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A path that exists is not enough; it must be a folder.
    EXPECT_FALSE(TFolderChangeWatch(QFile::encodeName(root.filePath("file"))).Active());
    std::vector<TFolderChangeWatch::TChange> changes;
    EXPECT_FALSE(TFolderChangeWatch(QFile::encodeName(root.filePath("missing"))).Drain(changes));
}

} // namespace
} // namespace qv
