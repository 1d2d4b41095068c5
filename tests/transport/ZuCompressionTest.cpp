#include "ZuCompression.h"

#include "TestSupport.h"
#include "TransportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

QString Save(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

QStringList Tree(const QString& folder)
{
    QStringList out;
    QDir root(folder);
    for (const QString& f : root.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        out << f;
        if (QFileInfo(root.filePath(f)).isDir())
            for (const QString& inner : Tree(root.filePath(f)))
                out << f + "/" + inner;
    }
    return out;
}

} // namespace

TEST(ZuCompressionTest, ExtractsEveryEntryAndReplacesFilesOfTheSameName)
{
    QTemporaryDir src, out;
    const QString zip = Save(src, "a.zip", MakeStoredZip({{"one.csv", "1,2\r\n"}, {"sub/two.csv", "3"}, {"empty/", ""}}));
    Save(out, "one.csv", "old");
    ASSERT_TRUE(ZuCompression::UnzipFile(zip, out.path()));
    EXPECT_EQ(Tree(out.path()), (QStringList{"empty", "one.csv", "sub", "sub/two.csv"}));
    QFile one(out.filePath("one.csv"));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    EXPECT_EQ(one.readAll(), "1,2\r\n");
}

TEST(ZuCompressionTest, AnUnsafeEntryRefusesTheWholeArchive)
{
    const char* unsafe[] = {"/etc/evil", "../evil", "sub/../../evil", "sub\\evil", "C:evil", "c:/evil", ".."};
    for (const char* name : unsafe) {
        QTemporaryDir src, out;
        const QString zip = Save(src, "bad.zip", MakeStoredZip({{"fine.csv", "ok"}, {name, "payload"}}));
        EXPECT_FALSE(ZuCompression::UnzipFile(zip, out.path())) << name;
        EXPECT_TRUE(Tree(out.path()).isEmpty()) << name;
        EXPECT_TRUE(Tree(src.path()) == QStringList{"bad.zip"}) << name;
    }
    EXPECT_TRUE(ZuCompression::IsSafeEntryName("a..b/c.csv"));
    EXPECT_TRUE(ZuCompression::IsSafeEntryName("dir/"));
}

TEST(ZuCompressionTest, AFilterExtractsOnlyTheEntriesItTakes)
{
    QTemporaryDir src, out;
    const auto csvOnly = [](const QString& name) { return name.endsWith(".csv"); };
    const QString zip = Save(src, "a.zip", MakeStoredZip({{"one.csv", "1"}, {"notes.txt", "x"}, {"sub/", ""}, {"sub/two.csv", "2"}}));
    ASSERT_TRUE(ZuCompression::UnzipFile(zip, out.path(), csvOnly));
    EXPECT_EQ(Tree(out.path()), (QStringList{"one.csv", "sub", "sub/two.csv"}));
    // A name the filter would pass over still refuses the archive when it is unsafe.
    QTemporaryDir out2;
    const QString bad = Save(src, "bad.zip", MakeStoredZip({{"one.csv", "1"}, {"../evil.txt", "x"}}));
    EXPECT_FALSE(ZuCompression::UnzipFile(bad, out2.path(), csvOnly));
    EXPECT_TRUE(Tree(out2.path()).isEmpty());
}

TEST(ZuCompressionTest, NoArchiveGivesFalse)
{
    QTemporaryDir src, out;
    EXPECT_FALSE(ZuCompression::UnzipFile(Save(src, "text.zip", "not a zip at all"), out.path()));
    EXPECT_FALSE(ZuCompression::UnzipFile(src.filePath("missing.zip"), out.path()));
    QByteArray cut = MakeStoredZip({{"x.csv", QByteArray(500, 'x')}});
    cut.remove(40, 100);
    EXPECT_FALSE(ZuCompression::UnzipFile(Save(src, "cut.zip", cut), out.path()));
    EXPECT_TRUE(Tree(out.path()).isEmpty());
}

TEST(ZuCompressionTest, RealArchivesWhenPresent)
{
    const QString dir = RealSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real samples";
    for (const char* name : {"PUBLIC_DISPATCHSCADA_202109021255_0000000348376188.zip", "PUBLIC_YESTBID_201905160000_20190517040535.zip"}) {
        const QString zip = QDir(dir).filePath(name);
        if (!QFile::exists(zip))
            continue;
        QTemporaryDir out;
        ASSERT_TRUE(ZuCompression::UnzipFile(zip, out.path())) << name;
        const QStringList files = Tree(out.path());
        ASSERT_EQ(files.size(), 1) << name;
        EXPECT_TRUE(files[0].endsWith(".CSV", Qt::CaseInsensitive));
        EXPECT_GT(QFileInfo(out.filePath(files[0])).size(), 100);
    }
}
