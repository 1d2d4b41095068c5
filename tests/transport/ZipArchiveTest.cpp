// Writing flat deflated archives and reading them back whole.
#include "ZuCompression.h"

#include "AtomicFile.h"
#include "Exception.h"
#include "TransportTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

#include <cerrno>

using namespace qv;
using namespace qv::ZuCompression;

namespace {

QByteArray ReadBytes(const QString& path)
{
    // A file that cannot be opened reads as an empty array, so a caller cannot tell a missing file
    // from an empty one here.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The compression method libzip reports for each entry, in archive order.
std::vector<std::pair<QString, int>> Methods(const QString& path)
{
    std::vector<std::pair<QString, int>> out;
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the directory with the local headers on opening. An
    // archive that fails this gives an empty list, which the caller's size assertion catches.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        out.emplace_back(QString::fromUtf8(st.name), st.comp_method);
    }
    // Closes the archive without writing anything back, which suits a read-only look.
    zip_discard(z);
    return out;
}

// The order matters: the first entry is the long one, which compresses well, and both the method
// check and the damage test rely on it being first. The others cover a name outside ASCII, a tiny
// entry and an empty one.
const std::vector<TZipEntry> Sample = {
    {"Zu Trading.qvd", QByteArray("<Dashboard>") + QByteArray(5000, 'x') + "</Dashboard>"},
    {"Zu Trading.LiveCharts.dat", "charts"},
    {QString::fromUtf8("Über.qvd"), "u"},
    {"empty.dat", ""},
};

} // namespace

TEST(ZipArchiveTest, EntriesComeBackInOrderDeflatedUnderTheirPlainNames)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("out.qvdx");
    ZipFiles(zip, Sample);

    const auto read = ReadZipEntries(zip);
    ASSERT_EQ(read.size(), Sample.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].Name, Sample[i].Name);
        EXPECT_EQ(read[i].Data, Sample[i].Data) << read[i].Name.toStdString();
    }
    const auto methods = Methods(zip);
    ASSERT_EQ(methods.size(), Sample.size());
    // Only the long first entry is held to deflate; the method of the short and empty ones is left
    // open.
    EXPECT_EQ(methods[0].second, ZIP_CM_DEFLATE);
    EXPECT_LT(QFile(zip).size(), 5000); // the long entry really is compressed

    // The other reader takes the same archive.
    QTemporaryDir out;
    ASSERT_TRUE(UnzipFile(zip, out.path()));
    EXPECT_EQ(ReadBytes(out.filePath("Zu Trading.LiveCharts.dat")), "charts");
}

TEST(ZipArchiveTest, NoEntriesGiveAnEmptyArchiveThatReadsAsSuch)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("empty.qvdx");
    // The file already holds text that is no zip, so the read below can succeed only if writing
    // zero entries really replaced it.
    WriteBytes(zip, "old contents");
    ZipFiles(zip, {});
    EXPECT_TRUE(ReadZipEntries(zip).empty());
    QTemporaryDir out;
    EXPECT_TRUE(UnzipFile(zip, out.path()));
}

TEST(ZipArchiveTest, ANameWithAFolderPartIsRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("a.qvdx");
    for (const char* name : {"", "sub/a.qvd", "..\\a.qvd", "/a.qvd"}) {
        // The refused name comes after a good one. That no file exists afterwards shows that the
        // names are checked before the first entry reaches the disk.
        EXPECT_THROW(ZipFiles(zip, {{"fine.qvd", "x"}, {name, "y"}}), EArgumentException) << name;
        EXPECT_FALSE(QFile::exists(zip)) << name;
    }
}

TEST(ZipArchiveTest, AFailedWriteLeavesTheOldArchiveWhole)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("a.qvdx");
    ZipFiles(zip, Sample);
    const QByteArray before = ReadBytes(zip);

    // Only the sync step is made to fail. It sets errno as the system call would on a full disk,
    // so the write gets as far as its last steps before it breaks off.
    AtomicFileCalls::TCalls failing;
    failing.Sync = [](int) {
        errno = ENOSPC;
        return -1;
    };
    // Replace hands back the calls it displaced, and they must be put back or later tests in this
    // process would fail to save. EXPECT_THROW rather than ASSERT_THROW keeps the test going to
    // that line even when the expectation fails.
    const AtomicFileCalls::TCalls previous = AtomicFileCalls::Replace(failing);
    EXPECT_THROW(ZipFiles(zip, {{"other.qvd", "z"}}), EInOutError);
    AtomicFileCalls::Replace(previous);
    EXPECT_EQ(ReadBytes(zip), before);
}

TEST(ZipArchiveTest, ADamagedArchiveRaisesNamingTheFile)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.qvdx");
    ZipFiles(good, Sample);
    const QByteArray bytes = ReadBytes(good);

    // The first entry's data begins after its 30-byte local header and its name.
    const int firstData = 30 + static_cast<int>(Sample[0].Name.toUtf8().size());
    QByteArray flipped = bytes;
    // The name has 14 bytes, so the data begins at 44 and byte 54 changes. XOR with a nonzero
    // value alters the byte whatever it held.
    flipped[firstData + 10] = static_cast<char>(flipped[firstData + 10] ^ 0x55);

    // Each case breaks another part. The end record of a zip takes 22 bytes or more, so cutting 10
    // off the end leaves the entries whole but the record incomplete.
    const struct
    {
        const char* Case;
        QByteArray Bytes;
    } cases[] = {
        {"not a zip", "this is plain text, not an archive"},
        {"truncated to half", bytes.left(bytes.size() / 2)},
        {"directory cut off", bytes.left(bytes.size() - 10)},
        {"compressed data changed", flipped},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.Case) + ".qvdx");
        WriteBytes(path, c.Bytes);
        try {
            ReadZipEntries(path);
            ADD_FAILURE() << c.Case << ": read without complaint";
        } catch (const EInOutError& e) {
            // The path is built from the case's name, so a message about another file would not
            // pass.
            EXPECT_TRUE(e.Message().contains(path)) << c.Case << ": " << e.Message().toStdString();
        }
    }
    const QString missing = dir.filePath("missing.qvdx");
    EXPECT_THROW(ReadZipEntries(missing), EInOutError);
}

TEST(ZipArchiveTest, EntriesAboveTheCeilingsOrTheirDirectoryAreRefusedByNameBeforeTheyAreHeld)
{
    QTemporaryDir dir;
    const qint64 MB = qint64(1) << 20;
    // A directory that says 1000 bytes for an entry of 64 MB.
    QByteArray lying = qv::test::MakeDeflatedZip({{"first.qvd", {10, 'a'}}, {"Lie.qvd", {64 * MB, 'x'}}});
    // Entries count from 0, so this rewrites the size of Lie.qvd and leaves first.qvd truthful.
    qv::test::SetUnpackedSize(lying, 1, 1000);
    const struct
    {
        const char* Case;
        QByteArray Zip;
        // The first number is the ceiling for one entry, the second for the whole archive. With
        // {1000, 1000} two entries of 600 bytes each pass singly, but their sum of 1200 does not.
        TUnzipLimits Limits;
        const char* Refusal; // after "Refused the zip archive "<file>": "
    } cases[] = {
        {"a megabyte's archive of a gigabyte's entry",
         qv::test::MakeDeflatedZip({{"Small.qvd", {100, 's'}}, {"Bomb.qvd", {1024 * MB, '\0'}}}), UnzipLimits(),
         "its entry \"Bomb.qvd\" unpacks to 1073741824 bytes, more than the 536870912 allowed for one entry"},
        {"entries above the archive's ceiling together",
         qv::test::MakeStoredZip({{"one.qvd", QByteArray(600, '1')}, {"two.qvd", QByteArray(600, '2')}}), {1000, 1000},
         "its entries unpack to more than the 1000 bytes allowed for one archive"},
        {"a directory that says less than the entry holds", lying, UnzipLimits(),
         "its entry \"Lie.qvd\" unpacks to more than the 1000 bytes its directory gives"},
        {"a name used twice", qv::test::MakeStoredZip({{"a.qvd", "1"}, {"a.qvd", "2"}}), UnzipLimits(),
         "its entry \"a.qvd\" appears twice"},
        // Without the UTF-8 flag the name is guessed as a legacy code page, where an escape
        // byte reads as an arrow.
        {"a control byte in a name without the UTF-8 flag", qv::test::MakeStoredZip({{"Esc\x1b[2J.qvd", "x"}}),
         UnzipLimits(), "its entry \"Esc<U+001B>[2J.qvd\" has a control character in its name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const QString path = dir.filePath("in.qvdx");
        // Every case reuses the same path; the write truncates, so nothing of the previous archive
        // remains.
        WriteBytes(path, c.Zip);
        try {
            ReadZipEntries(path, c.Limits);
            ADD_FAILURE() << "read without complaint";
        } catch (const EZipRefused& e) {
            // The whole message is compared, so a change of wording in the reader must be made
            // here too.
            EXPECT_EQ(e.Message(), "Refused the zip archive \"" + path + "\": " + c.Refusal);
        }
    }
    // At the ceilings the archive reads.
    WriteBytes(dir.filePath("fits.qvdx"),
               qv::test::MakeStoredZip({{"one.qvd", QByteArray(500, '1')}, {"two.qvd", QByteArray(500, '2')}}));
    // Both ceilings are inclusive: each entry has exactly 500 bytes and together they have exactly
    // 1000.
    EXPECT_EQ(ReadZipEntries(dir.filePath("fits.qvdx"), {500, 1000}).size(), 2u);
}
