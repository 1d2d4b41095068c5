/*
 * Checks the unpacking of archives into a folder, and above all what is left on disk when it does
 * not succeed. The tests build an archive in memory, save it to one temporary folder, unpack it
 * into another and compare the resulting tree. Three outcomes are kept apart: false for something
 * that is no readable archive, EZipRefused for an archive whose contents are not accepted, and
 * EInOutError when the disk fails. Tests that lower the ceilings write an options file first and
 * must remove it again, since those options are shared by the whole process.
 */
#include "ZuCompression.h"

#include "TestSupport.h"
#include "TransportTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

// Hands back the full path so that a call can stand directly as the argument of UnzipFile.
QString Save(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return path;
}

// Lists paths relative to folder, each folder just before its contents and names sorted within a
// level, so a result can be compared with a literal list. Hidden files are not listed; Everything
// covers those.
QStringList Tree(const QString& folder)
{
    QStringList out;
    QDir root(folder);
    for (const QString& f : root.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        out << f;
        // The recursive call returns names relative to the inner folder, so this level puts its
        // own name in front: "two.csv" in "sub" becomes "sub/two.csv".
        if (QFileInfo(root.filePath(f)).isDir())
            for (const QString& inner : Tree(root.filePath(f)))
                out << f + "/" + inner;
    }
    return out;
}

// The refusal's message, or "" when the unpack went through or gave false.
QString Refusal(const QString& zip, const QString& folder,
                const std::function<bool(const QString&)>& accept = [](const QString&) { return true; })
{
    // Only a refusal is turned into text. Any other exception passes through and fails the test
    // that called.
    try {
        ZuCompression::UnzipFile(zip, folder, accept);
    } catch (const ZuCompression::EZipRefused& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(ZuCompressionTest, ExtractsEveryEntryAndReplacesFilesOfTheSameName)
{
    QTemporaryDir src, out;
    // The slash at the end makes "empty/" a folder entry. "sub" has no entry of its own and has to
    // be created for the file inside it.
    const QString zip = Save(src, "a.zip", MakeStoredZip({{"one.csv", "1,2\r\n"}, {"sub/two.csv", "3"}, {"empty/", ""}}));
    // A longer or shorter old file must not shine through, so the content is read back below as
    // well as the name.
    Save(out, "one.csv", "old");
    ASSERT_TRUE(ZuCompression::UnzipFile(zip, out.path()));
    EXPECT_EQ(Tree(out.path()), (QStringList{"empty", "one.csv", "sub", "sub/two.csv"}));
    QFile one(out.filePath("one.csv"));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    EXPECT_EQ(one.readAll(), "1,2\r\n");
}

TEST(ZuCompressionTest, AnUnsafeEntryRefusesTheWholeArchive)
{
    // Covers absolute paths, steps to the parent folder, backslashes, drive letters and control
    // characters. Shown differs from Name only for the control characters, which the message
    // spells as code points: a line feed becomes <U+000A>.
    const struct
    {
        const char* Name;
        const char* Shown; // as the refusal names it
    } unsafe[] = {{"/etc/evil", "/etc/evil"},
                  {"../evil", "../evil"},
                  {"sub/../../evil", "sub/../../evil"},
                  {"sub\\evil", "sub\\evil"},
                  {"C:evil", "C:evil"},
                  {"c:/evil", "c:/evil"},
                  {"..", ".."},
                  {"line\nbreak.csv", "line<U+000A>break.csv"},
                  {"carriage\rreturn.csv", "carriage<U+000D>return.csv"},
                  {"sub/tab\there.csv", "sub/tab<U+0009>here.csv"},
                  {"escape\x1b[2J.csv", "escape<U+001B>[2J.csv"},
                  {"delete\x7f.csv", "delete<U+007F>.csv"}};
    for (const auto& c : unsafe) {
        QTemporaryDir src, out;
        // The harmless entry comes first, so an unpacker that checked names only as it reached
        // them would already have written fine.csv.
        const QString zip = Save(src, "bad.zip", MakeStoredZip({{"fine.csv", "ok"}, {c.Name, "payload"}}));
        const QString refusal = Refusal(zip, out.path());
        // Only the start is compared, up to the closing quote and space after the name, because
        // the reason that follows depends on the kind of name.
        EXPECT_TRUE(refusal.startsWith("Refused the zip archive \"" + zip + "\": its entry \"" + c.Shown + "\" "))
            << c.Shown << ": " << refusal.toStdString();
        EXPECT_TRUE(Tree(out.path()).isEmpty()) << c.Shown;
        EXPECT_TRUE(Tree(src.path()) == QStringList{"bad.zip"}) << c.Shown;
    }
    // Two dots count only as a whole path part, not inside a name such as "a..b", and a slash at
    // the end marks a folder and is accepted.
    EXPECT_TRUE(ZuCompression::IsSafeEntryName("a..b/c.csv"));
    EXPECT_TRUE(ZuCompression::IsSafeEntryName("dir/"));
}

TEST(ZuCompressionTest, AFilterExtractsOnlyTheEntriesItTakes)
{
    QTemporaryDir src, out;
    // The filter sees the full entry name. It rejects "sub/", yet "sub" appears in the result
    // because "sub/two.csv" needs it.
    const auto csvOnly = [](const QString& name) { return name.endsWith(".csv"); };
    const QString zip = Save(src, "a.zip", MakeStoredZip({{"one.csv", "1"}, {"notes.txt", "x"}, {"sub/", ""}, {"sub/two.csv", "2"}}));
    ASSERT_TRUE(ZuCompression::UnzipFile(zip, out.path(), csvOnly));
    EXPECT_EQ(Tree(out.path()), (QStringList{"one.csv", "sub", "sub/two.csv"}));
    // A name the filter would pass over still refuses the archive when it is unsafe.
    QTemporaryDir out2;
    const QString bad = Save(src, "bad.zip", MakeStoredZip({{"one.csv", "1"}, {"../evil.txt", "x"}}));
    // The names are checked without regard to the filter, so an entry that would not be extracted
    // anyway still stops the archive.
    EXPECT_TRUE(Refusal(bad, out2.path(), csvOnly).contains("\"../evil.txt\" would leave the folder"));
    EXPECT_TRUE(Tree(out2.path()).isEmpty());
}

TEST(ZuCompressionTest, NoArchiveGivesFalse)
{
    QTemporaryDir src, out;
    EXPECT_FALSE(ZuCompression::UnzipFile(Save(src, "text.zip", "not a zip at all"), out.path()));
    EXPECT_FALSE(ZuCompression::UnzipFile(src.filePath("missing.zip"), out.path()));
    QByteArray cut = MakeStoredZip({{"x.csv", QByteArray(500, 'x')}});
    // The local header takes 30 bytes and the name 5, so bytes 40 to 139 lie within the data. The
    // directory now starts at 435 while the end record still says 535.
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
        // Either sample may be absent on its own; the loop then goes on with the other.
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

namespace {

// Every file and folder under folder, the temporary files of a save included.
QStringList Everything(const QString& folder)
{
    QStringList out;
    // Hidden and System are needed to see leftovers that Tree would pass over, such as dot files
    // and broken links.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted before it is compared.
    out.sort();
    return out;
}

// Puts the options back in its destructor, which also runs when a failed ASSERT leaves the test
// early.
struct TOptionsReset
{
    ~TOptionsReset() { RemoveTestOptions(); }
};

} // namespace

TEST(ZuCompressionTest, AnArchiveAboveTheCeilingsIsRefusedByNameAndLeavesNothing)
{
    TOptionsReset reset;
    // The ceilings in the options are given in units of 1048576 bytes, and this constant matches
    // them.
    const qint64 MB = qint64(1) << 20;
    struct TCase
    {
        const char* Name;
        QByteArray Options;
        QByteArray Zip;
        // Null when the total is over the ceiling, as no single entry is to blame then.
        const char* Named; // the entry the message names, when one is to blame
    };
    const QByteArray gigabyte = MakeDeflatedZip({{"first.csv", {100, 'a'}}, {"sub/huge.csv", {1024 * MB, '\0'}}});
    // What the ceiling is for: an archive a thousand times smaller than it unpacks.
    ASSERT_LT(gigabyte.size(), 2 * MB);
    // The entry case is over by a single byte. In the last case each file has 614400 bytes, which
    // is below 1048576, but both together come to 1228800.
    const TCase cases[] = {
        {"a megabyte's archive of a gigabyte's entry", "", gigabyte, "sub/huge.csv"},
        {"an entry above a lowered entry ceiling", "UnzipEntryLimitMB=1\r\n",
         MakeStoredZip({{"small.csv", "x"}, {"big.csv", QByteArray(MB + 1, 'b')}}), "big.csv"},
        {"entries above the archive ceiling together", "UnzipArchiveLimitMB=1\r\n",
         MakeStoredZip({{"one.csv", QByteArray(600 * 1024, '1')}, {"two.csv", QByteArray(600 * 1024, '2')}}), nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The file is written anew for each case, so a ceiling from the previous case does not
        // carry over. An empty Options leaves the defaults in force.
        WriteTestOptions("[Options]\r\n" + c.Options);
        QTemporaryDir src, out;
        const QString zip = Save(src, "bomb.zip", c.Zip);
        try {
            // The target folder does not exist yet, so a refused archive must not leave even that
            // folder behind in out.
            ZuCompression::UnzipFile(zip, out.filePath("target"));
            ADD_FAILURE() << "no refusal";
        } catch (const ZuCompression::EZipRefused& e) {
            EXPECT_TRUE(e.Message().contains(zip)) << e.Message().toStdString();
            if (c.Named) {
                EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.Named))) << e.Message().toStdString();
            }
        }
        EXPECT_TRUE(Everything(out.path()).isEmpty()) << Everything(out.path()).join(' ').toStdString();
    }
    // At the ceiling itself the archive unpacks.
    WriteTestOptions("[Options]\r\nUnzipEntryLimitMB=1\r\nUnzipArchiveLimitMB=2\r\n");
    QTemporaryDir src, out;
    ASSERT_TRUE(ZuCompression::UnzipFile(
        Save(src, "fits.zip", MakeStoredZip({{"one.csv", QByteArray(MB, '1')}, {"two.csv", QByteArray(MB, '2')}})),
        out.path()));
    EXPECT_EQ(QFileInfo(out.filePath("two.csv")).size(), MB);
}

TEST(ZuCompressionTest, ARefusalNamesTheEntryAndTheReasonAndLeavesNoFolderItMade)
{
    // The entry to be damaged is the last one, so by the time it is read the folders and files
    // before it may already have been made and have to be undone.
    QByteArray damaged = MakeStoredZip({{"sub/deeper/one.csv", "one"}, {"keep/two.csv", "two"}, {"three.csv", "three"}});
    // The stored bytes of the last entry no longer match its CRC.
    const qsizetype at = damaged.indexOf("three.csvthree");
    // Name and data stand side by side only in the local entry; the directory repeats the name
    // alone, so the search cannot land there.
    ASSERT_GE(at, 0);
    // "three.csv" has 9 characters, so this is the first data byte, which turns "three" into
    // "Three".
    damaged[at + 9] = 'T';
    // A directory that says an entry of 4 MB unpacks to 1000 bytes.
    QByteArray lying = MakeDeflatedZip({{"sub/lie.csv", {4 << 20, 'x'}}});
    SetUnpackedSize(lying, 0, 1000);
    struct TCase
    {
        const char* Name;
        QByteArray Zip;
        const char* Refusal; // what the message says after the archive's name
    };
    const TCase cases[] = {
        {"a directory that says less than the entry holds", lying,
         "its entry \"sub/lie.csv\" unpacks to more than the 1000 bytes its directory gives"},
        // A link (or any file) and then an entry below it.
        {"a file and then an entry below it", MakeStoredZip({{"link", "target/elsewhere"}, {"link/inside.csv", "x"}}),
         "its entry \"link/inside.csv\" lies below the file entry \"link\""},
        {"a folder entry named like a file", MakeStoredZip({{"data", "x"}, {"data/", ""}}),
         "its entry \"data/\" lies below the file entry \"data\""},
        {"a damaged entry after folders were made", damaged, "its entry \"three.csv\" is damaged: CRC error"},
        {"a name used twice", MakeStoredZip({{"sub/one.csv", "1"}, {"two.csv", "2"}, {"sub/one.csv", "3"}}),
         "its entry \"sub/one.csv\" appears twice"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir src, out;
        // A folder that was there before stays, empty or not.
        ASSERT_TRUE(QDir(out.path()).mkdir("keep"));
        const QString zip = Save(src, "bad.zip", c.Zip);
        // The helper returns an empty text when nothing was refused, so a missing refusal fails
        // this comparison too.
        EXPECT_EQ(Refusal(zip, out.path()), "Refused the zip archive \"" + zip + "\": " + c.Refusal);
        // The folder must survive although the damaged archive has an entry inside it, while that
        // entry's file must be gone. Only folders the unpack made itself are removed.
        EXPECT_EQ(Everything(out.path()), QStringList{"keep"});
    }
}

TEST(ZuCompressionTest, AFullDiskRaisesTheSystemsReasonAndLeavesNothing)
{
    // The first argument is this test's own suite and name. The cases run only where InChild is
    // set, on a file system of 256 KB.
    const TTmpfsRun run = RunOnTmpfs("ZuCompressionTest.AFullDiskRaisesTheSystemsReasonAndLeavesNothing",
                                     "size=256k,mode=0700");
    if (!run.SkipReason.isEmpty())
        GTEST_SKIP() << run.SkipReason.toStdString();
    if (!run.InChild)
        return;
    struct TCase
    {
        const char* Name;
        QByteArray Zip;
    };
    // The first entry unpacks to 1 MB and cannot fit in 256 KB. In the second case 150 KB fit but
    // 300 KB do not, so a file already finished has to be removed again.
    const TCase cases[] = {
        {"one entry larger than the disk", MakeDeflatedZip({{"sub/big.csv", {1 << 20, 'x'}}})},
        {"the second entry no longer fits", MakeDeflatedZip({{"a.csv", {150 * 1024, 'a'}}, {"b.csv", {150 * 1024, 'b'}}})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir src;
        const QString zip = Save(src, "fine.zip", c.Zip);
        // The folder does not exist before the unpack, and the empty mount point expected below
        // means that it must go as well.
        const QString out = run.MountPoint + "/live";
        try {
            ZuCompression::UnzipFile(zip, out);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().contains(zip)) << e.Message().toStdString();
            // The system's own text for ENOSPC is looked up rather than written out, since it
            // depends on platform and locale.
            EXPECT_TRUE(e.Message().contains(qt_error_string(ENOSPC))) << e.Message().toStdString();
        }
        EXPECT_TRUE(Everything(run.MountPoint).isEmpty()) << Everything(run.MountPoint).join(' ').toStdString();
    }
}
