/*
 * Checks that a zip entry read as a stream gives exactly what reading it whole gives, and that
 * damage to it is reported instead of passing as data. Archives are written with libzip, changed
 * byte by byte where a case needs it, and then go through TZipEntryDevice into the CSV parser, in
 * sequence and in parallel, and through ReadWhole. The results are compared with a parse of the
 * plain bytes. Further tests hold the CRC routines to one another and check that the size ceilings
 * apply to single entries.
 */
#include "ZuZipEntry.h"

#include "Exception.h"
#include "ExceptionMessage.h"
#include "TestSupport.h"
#include "TransportTestSupport.h"
#include "ZuCompression.h"
#include "ZuCrc32.h"
#include "ZuCSVFileParser.h"
#include "ZuDateUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// An archive of the given entries written by libzip, deflated unless Stored.
QByteArray WriteZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries, bool stored = false)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("made.zip");
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE);
        EXPECT_GE(index, 0);
        // Has to be set before zip_close, which does the actual compressing.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
    }
    // The file appears on disk only with this call; reading it any earlier would find nothing.
    EXPECT_EQ(zip_close(archive), 0);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QString SaveZip(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// A report of some megabytes, so the stream crosses many blocks.
QByteArray Report(int rows)
{
    // The fixed seed gives the same report on every run, so sizes and byte positions chosen by the
    // tests stay valid.
    std::mt19937 random(11);
    QByteArray data = "C,TEST\r\nI,R,S,1,ID,PRICE,WHEN\r\n";
    // The minutes run from 10 to 59 and so keep two digits; row 0 gets 04:10 and row 49 gets
    // 04:59, then it starts again.
    for (int i = 0; i < rows; ++i)
        data += "D,R,S,1," + QByteArray::number(i) + ',' + QByteArray::number(static_cast<int>(random() % 100000) / 100.0)
                + ",\"2019/05/16 04:" + QByteArray::number(10 + i % 50) + ":00\"\r\n";
    return data + "C,\"END OF REPORT\",3\r\n";
}

// Turns each row into text with its line number, so both content and order are compared. The
// handler keeps a reference to the local list, so a parser is used for one call only.
QStringList Rows(TCSVFileParserMulti& parser, const std::function<void()>& parse)
{
    QStringList rows;
    parser.AddHandler("R", "S", [&](TCSVFileParserAbs& p) {
        // Columns 4, 5 and 6 are ID, PRICE and WHEN, counted from the row mark. 17 significant
        // digits tell any two different doubles apart.
        rows += QString::number(p.CurrentLineNumber()) + u':' + p.AsString(4) + u':'
                + QString::number(p.AsFloat(5), 'g', 17) + u':' + QString::number(p.AsDateTime(6), 'g', 17);
    });
    parse();
    return rows;
}

} // namespace

TEST(ZuZipEntry, AnEntryStreamsIntoTheParserAsItsBytesWould)
{
    const QByteArray report = Report(120000);
    // Guards the purpose of the test: a shorter report could pass without crossing many blocks.
    ASSERT_GT(report.size(), 4 << 20);
    TCSVFileParserMulti plain;
    const QStringList expected = Rows(plain, [&] { plain.ParseData(report); });
    ASSERT_EQ(expected.size(), 120000);
    QTemporaryDir dir;
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        // A folder and another file stand before the wanted entry, so the lookup by name cannot
        // succeed by taking the first one.
        const QString zip = SaveZip(dir, "r.zip", WriteZip({{"folder/", ""}, {"other.txt", "x"}, {"R.CSV", report}}, stored));
        TCSVFileParserMulti parser;
        TZipEntryDevice device(zip, "R.CSV");
        EXPECT_EQ(device.EntrySize(), report.size());
        EXPECT_EQ(device.SourceName(), zip + ":R.CSV");
        EXPECT_EQ(Rows(parser, [&] { parser.Parse(device, device.SourceName()); }), expected);
        EXPECT_TRUE(parser.EndOfReportRead());
        TCSVFileParserMulti parallel;
        // A second device is needed because the first has been read to its end.
        TZipEntryDevice again(zip, "R.CSV");
        EXPECT_EQ(Rows(parallel, [&] { parallel.ParseParallel(again, again.SourceName(), 3); }), expected);
        EXPECT_TRUE(parallel.EndOfReportRead());
        EXPECT_EQ(ZuZipEntry::ReadWhole(zip, "R.CSV"), report);
        // Without a name: the first entry that is a file.
        EXPECT_EQ(TZipEntryDevice(zip).EntryName(), "other.txt");
    }
    const QByteArray bytes = WriteZip({{"R.CSV", report}});
    // The device is given only a view, so bytes has to outlive it.
    TZipEntryDevice inMemory{QByteArrayView(bytes)};
    EXPECT_EQ(inMemory.readAll(), report);
}

TEST(ZuZipEntry, AMissingOrDamagedEntryIsReportedByName)
{
    QTemporaryDir dir;
    const QByteArray report = Report(20000);
    const QByteArray good = WriteZip({{"R.CSV", report}});
    const QString goodZip = SaveZip(dir, "good.zip", good);
    // The constructor itself raises, before anything is read.
    EXPECT_EQ(MessageOf<EInOutError>([&] { TZipEntryDevice device(goodZip, "NONE.CSV"); }),
              QStringLiteral("Cannot read zip archive \"%1\": it holds no entry \"NONE.CSV\"").arg(goodZip));
    EXPECT_EQ(MessageOf<EInOutError>([&] { TZipEntryDevice device(dir.filePath("missing.zip")); }),
              QStringLiteral("Cannot read zip archive \"%1\": not a readable zip archive").arg(dir.filePath("missing.zip")));

    // The central directory's CRC, the compressed data, stored data: each a damaged entry.
    QByteArray badCrc = good;
    // The archive has a single entry, so the last directory signature is that entry's record. The
    // offsets used below count from it: 10 is the method, 16 the CRC and 20 the compressed size.
    const qsizetype central = badCrc.lastIndexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    badCrc[central + 16] = static_cast<char>(badCrc[central + 16] ^ 0x55);
    QByteArray badData = good;
    // Changes eight bytes from 200 to 879, 97 apart, which lie well inside the compressed data of
    // the report.
    for (int i = 0; i < 8; ++i)
        badData[200 + i * 97] = static_cast<char>(badData[200 + i * 97] ^ 0xA5);
    QByteArray badStored = WriteZip({{"R.CSV", report}}, true);
    // Stored data has no structure that could break, so only the CRC can reveal this change.
    badStored[5000] = static_cast<char>(badStored[5000] ^ 0x20);
    // UTF-16 text is read whole before it is converted: a damaged one fails all the same.
    const QString text16 = QString::fromLatin1(report);
    QByteArray utf16("\xFF\xFE");
    // The size counts 16-bit units, hence the factor of two. The units are copied in the machine's
    // order, which matches the FF FE mark on a little-endian machine.
    utf16.append(reinterpret_cast<const char*>(text16.utf16()), text16.size() * 2);
    QByteArray badUtf16 = WriteZip({{"R.CSV", utf16}}, true);
    badUtf16[7000] = static_cast<char>(badUtf16[7000] ^ 0x20);
    // A directory that claims more compressed bytes than the archive holds, though the
    // deflate data itself ends well.
    QByteArray overlong = good;
    std::uint32_t packed = 0;
    // Copied with memcpy because the field may lie at any address and a direct access could be
    // misaligned.
    std::memcpy(&packed, overlong.constData() + central + 20, 4);
    packed += 0x80000;
    std::memcpy(overlong.data() + central + 20, &packed, 4);
    // An entry of a method libzip passes through, whose data the directory says is empty:
    // what comes out is not the size the directory gives.
    QByteArray otherMethod = good;
    otherMethod[central + 10] = 10;
    std::memset(otherMethod.data() + central + 20, 0, 4);
    QByteArray cut = good;
    // The end record keeps its old directory position, which is now 2000 bytes too far.
    cut.remove(300, 2000); // the directory now points past the data
    for (const auto& [name, bytes] : std::vector<std::pair<QString, QByteArray>>{
             {"crc.zip", badCrc}, {"data.zip", badData}, {"stored.zip", badStored}, {"utf16.zip", badUtf16},
             {"overlong.zip", overlong}, {"method.zip", otherMethod}}) {
        SCOPED_TRACE(name.toStdString());
        const QString zip = SaveZip(dir, name, bytes);
        const QString damaged = QStringLiteral("The zip entry \"R.CSV\" of \"%1\" is damaged: ").arg(zip);
        TCSVFileParserMulti parser;
        // Opening must still succeed in all these cases. The device is built outside MessageOf, so
        // an error raised here would fail the test.
        TZipEntryDevice device(zip, "R.CSV");
        const QString streamed = MessageOf<EInOutError>([&] { parser.Parse(device, device.SourceName()); });
        // The parser puts its own words before the device's message; ReadWhole below involves no
        // parser and gives the message alone.
        EXPECT_TRUE(streamed.startsWith("Could not read the data: " + damaged)) << streamed.toStdString();
        TCSVFileParserMulti parallel;
        TZipEntryDevice again(zip, "R.CSV");
        const QString shared = MessageOf<EInOutError>([&] { parallel.ParseParallel(again, again.SourceName(), 3); });
        EXPECT_TRUE(shared.startsWith("Could not read the data: " + damaged)) << shared.toStdString();
        const QString whole = MessageOf<EInOutError>([&] { ZuZipEntry::ReadWhole(zip, "R.CSV"); });
        EXPECT_TRUE(whole.startsWith(damaged)) << whole.toStdString();
    }
    const QString cutZip = SaveZip(dir, "cut.zip", cut);
    // Whether the opening or the parse raises is left open, so both stand inside the block.
    EXPECT_THROW(
        {
            TZipEntryDevice device(cutZip, "R.CSV");
            TCSVFileParserMulti parser;
            parser.Parse(device, device.SourceName());
        },
        EInOutError);
}

namespace {

// A digest of what a parse of the bid file read: per section, the rows and the bits of
// every number and timestamp, summed so the runs may come in any order.
struct TBidDigest
{
    // For each section, the number of rows and the sum of their value bits.
    std::map<QString, std::pair<std::uint64_t, std::uint64_t>> Sections;
    bool Ended = false;
    bool operator==(const TBidDigest&) const = default;
};

// The caller passes in the way of parsing, so each way feeds the same handlers and the digests can
// be compared directly.
TBidDigest DigestBids(const std::function<void(TCSVFileParserMulti&)>& parse)
{
    TBidDigest digest;
    std::mutex mutex;
    TCSVFileParserMulti parser;
    for (const char* section : {"BIDDAYOFFER", "BIDPEROFFER"}) {
        // The outer function receives the header row and returns the handler for the rows that
        // follow, so the columns are sorted into kinds once and not for every row.
        parser.AddChunkHandler("YESTBID", section, [&, section](TCSVFileParserAbs& header, int) -> TSectionProcessRowProc {
            std::vector<int> stamps, numbers;
            for (int i = 4; i < header.ColumnCount(); ++i)
                (header.AsString(i).endsWith("DATE") || header.AsString(i) == "LASTCHANGED" ? stamps : numbers).push_back(i);
            auto sums = std::make_shared<std::pair<std::uint64_t, std::uint64_t>>();
            // Sections may be started from several threads at once, and looking up a missing key
            // inserts it into the map.
            std::lock_guard lock(mutex);
            // The reference stays valid while other sections are added, because inserting into a
            // std::map does not move its elements.
            auto& total = digest.Sections[QString::fromLatin1(section)];
            return [&total, &mutex, stamps, numbers, sums](TCSVFileParserAbs& p) {
                std::uint64_t bits = 0;
                // The factor i ties a value to its column, so two values that changed places would
                // alter the sum. Fields that are not numbers add nothing.
                for (const int i : numbers) {
                    double value = 0;
                    if (p.TryAsFloat(i, value))
                        bits += std::bit_cast<std::uint64_t>(value) * static_cast<std::uint64_t>(i);
                }
                for (const int i : stamps)
                    if (!p.AsUtf8(i).empty())
                        bits += std::bit_cast<std::uint64_t>(ZuDateUtils::ParseMarketTimestamp(p.AsUtf8(i), true));
                // The row's sum is worked out before locking, so the threads wait for each other
                // only during the two additions. Unsigned addition wraps and does not depend on
                // order, which makes the total the same for any split of the work.
                std::lock_guard lock(mutex);
                total.first += 1;
                total.second += bits;
            };
        });
    }
    parse(parser);
    digest.Ended = parser.EndOfReportRead();
    return digest;
}

} // namespace

TEST(ZuZipEntry, TheRealBidDayReadsAlikeStreamedWholeAndInParallel)
{
    const QString dir = RealSamplesDir();
    const QStringList zips = dir.isEmpty() ? QStringList() : QDir(dir).entryList({"PUBLIC_YESTBID_*.zip"}, QDir::Files);
    if (zips.isEmpty())
        GTEST_SKIP() << "no real bid day";
    for (const QString& name : zips) {
        SCOPED_TRACE(name.toStdString());
        const QString zip = QDir(dir).filePath(name);
        const QByteArray whole = ZuZipEntry::ReadWhole(zip);
        const TBidDigest sequential = DigestBids([&](TCSVFileParserMulti& p) { p.ParseData(whole); });
        // A missing section makes at() throw, and the minimum count keeps the comparisons below
        // from passing on two empty digests.
        EXPECT_GT(sequential.Sections.at("BIDPEROFFER").first, 100000u);
        EXPECT_TRUE(sequential.Ended);
        EXPECT_EQ(DigestBids([&](TCSVFileParserMulti& p) { p.ParseDataParallel(whole, 4); }), sequential);
        EXPECT_EQ(DigestBids([&](TCSVFileParserMulti& p) {
                      TZipEntryDevice device(zip);
                      p.ParseParallel(device, device.SourceName(), 4);
                  }),
                  sequential);
        // The stream gives the same bytes as the whole read.
        TZipEntryDevice device(zip);
        QByteArray streamed;
        char block[1 << 16];
        // The loop ends at the end of the entry and on an error alike; an error would show as
        // missing bytes in the comparison.
        for (qint64 n; (n = device.read(block, sizeof block)) > 0;)
            streamed.append(block, n);
        EXPECT_EQ(streamed, whole);
    }
}

TEST(ZuZipEntry, EveryFormOfTheCrcGivesTheLibrarysValue)
{
    // Lengths about the wide form's steps (16 and 64 bytes, its 256-byte floor), any
    // start, any CRC to continue from, and a run taken in pieces.
    std::mt19937 random(5);
    std::vector<unsigned char> bytes(70000);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    // Form 0 serves as the reference for all the others, and the loop compares it with itself as
    // well.
    const ZuCrc32::TForm library = ZuCrc32::Form(0);
    for (int f = 0; f < ZuCrc32::FormCount(); ++f) {
        const ZuCrc32::TForm form = ZuCrc32::Form(f);
        std::vector<std::size_t> sizes;
        for (std::size_t n = 0; n <= 600; ++n)
            sizes.push_back(n);
        for (const std::size_t n : {1023, 1024, 1025, 4096 + 15, 65536, 69999})
            sizes.push_back(n);
        for (const std::size_t n : sizes)
            for (const std::size_t at : {0, 1, 13})
                for (const std::uint32_t from : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                    // Skips the pairs that would run past the buffer: 69999 bytes fit from 0 and 1
                    // but not from 13.
                    if (at + n > bytes.size())
                        continue;
                    ASSERT_EQ(form.Update(from, bytes.data() + at, n), library.Update(from, bytes.data() + at, n))
                        << form.Name << ": " << n << " bytes at " << at << " from " << from;
                }
        std::uint32_t pieces = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            // A piece may have length 0, which must leave the CRC as it is; the loop then simply
            // tries again with the next random length.
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, random() % 3000);
            pieces = form.Update(pieces, bytes.data() + at, n);
            at += n;
        }
        EXPECT_EQ(pieces, library.Update(0, bytes.data(), bytes.size())) << form.Name;
    }
    // Comparing the forms with each other cannot reveal an error they share, so the result is also
    // held to a fixed value.
    EXPECT_EQ(ZuCrc32::Update(0, "123456789", 9), 0xCBF43926u); // the standard check value
}

TEST(ZuZipEntry, AnEntryAboveTheCeilingOrBeyondItsDirectoryIsStoppedBeforeItIsInflated)
{
    // Removes the options on every way out, so the lowered ceiling does not reach later tests.
    struct TReset
    {
        ~TReset() { RemoveTestOptions(); }
    } reset;
    QTemporaryDir dir;
    // A directory that says 1000 bytes for an entry of 64 MB.
    QByteArray lying = MakeDeflatedZip({{"R.CSV", {64 << 20, 'x'}}});
    SetUnpackedSize(lying, 0, 1000);
    const QString lyingZip = SaveZip(dir, "lying.zip", lying);
    TZipEntryDevice device(lyingZip);
    // The block is far larger than the 1000 bytes the directory gives, so the limit has to come
    // from the device and not from the size of the read.
    QByteArray block(1 << 20, Qt::Uninitialized);
    qint64 delivered = 0;
    qint64 n = 0;
    while ((n = device.read(block.data(), block.size())) > 0)
        delivered += n;
    // A result of 0 would pass for a normal end of the entry; -1 tells the reader that it failed.
    EXPECT_EQ(n, -1);
    EXPECT_LE(delivered, 1000);
    EXPECT_EQ(device.errorString(),
              QStringLiteral("The zip entry \"R.CSV\" of \"%1\" is damaged: more bytes than the directory says").arg(lyingZip));

    // Written only now, so the first half runs under the default ceiling, where the entry's stated
    // size of 1000 bytes raises no objection.
    WriteTestOptions("[Options]\r\nUnzipEntryLimitMB=1\r\n");
    // One byte above the ceiling: 1048577 against 1048576.
    const QString big = SaveZip(dir, "big.zip", MakeDeflatedZip({{"BIG.CSV", {(1 << 20) + 1, 'y'}}}));
    const QString refused = QStringLiteral("Refused the zip archive \"%1\": its entry \"BIG.CSV\" unpacks to %2 bytes, "
                                           "more than the %3 allowed for one entry")
                                .arg(big)
                                .arg((1 << 20) + 1)
                                .arg(1 << 20);
    // The constructor already refuses, from the size in the directory and before any read is asked
    // for. ReadWhole must give the same words.
    EXPECT_EQ(MessageOf<ZuCompression::EZipRefused>([&] { TZipEntryDevice entry(big); }), refused);
    EXPECT_EQ(MessageOf<ZuCompression::EZipRefused>([&] { ZuZipEntry::ReadWhole(big); }), refused);
}
