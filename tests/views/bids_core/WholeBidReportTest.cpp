// Bid files framed by "C" lines are read only when whole: a file cut at a row, cut
// inside a row or missing rows between its header and its end-of-report line is
// refused by name and leaves no units behind, from memory or from a file.
#include "BidFileFixture.h"
#include "TestSupport.h"
#include "ZuExceptions.h"
#include "ZuYestbidProcessor.h"
#include "ZuZipEntry.h"

#include "DateTimeCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

// The trading day of the period rows in PreviousDay and of the real sample.
const TIntDate PreviousDayDate = TIntDate(EncodeDate(2019, 5, 16));

// The file's lines with their line ends, as written.
QList<QByteArray> BidFileLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        // A last line without a line end runs to the end of the bytes, so no byte is lost and
        // JoinedLines gives back exactly what was split. Empty input gives no lines.
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        lines << bytes.mid(start, next - start);
        start = next;
    }
    return lines;
}

// Adds no separators, because the lines still carry their own ends.
QByteArray JoinedLines(const QList<QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line;
    return bytes;
}

// One way to damage a report. Make gets the whole file and returns the changed bytes, and Refusal
// is a part of the message expected for it.
struct TCut
{
    const char* Name;
    std::function<QByteArray(const QByteArray&)> Make;
    const char* Refusal; // empty: the file loads
};

const TCut BidFileCuts[] = {
    {"whole", [](const QByteArray& b) { return b; }, ""},
    {"cut at a row",
     [](const QByteArray& b) {
         QList<QByteArray> lines = BidFileLines(b);
         // Removes the end-of-report line and the last two rows. What remains ends cleanly after a
         // row, so the rows themselves give no sign of the cut.
         lines.resize(lines.size() - 3);
         return JoinedLines(lines);
     },
     "it has no end-of-report line"},
    {"cut inside a row's last number",
     [](const QByteArray& b) {
         QList<QByteArray> lines = BidFileLines(b);
         // Takes the end-of-report line and the last row, then shortens the row before them. The
         // shortened cell is still a readable number, so without the framing check a wrong
         // quantity would be loaded.
         lines.resize(lines.size() - 2);
         lines.last().chop(3); // "50\r\n" becomes "5"
         return JoinedLines(lines);
     },
     "it has no end-of-report line"},
    {"a row lost before the end",
     [](const QByteArray& b) {
         QList<QByteArray> lines = BidFileLines(b);
         // The last line is the end-of-report line, so this takes the row just before it. The
         // count in the end line stays as it was and no longer agrees with the lines present.
         lines.removeAt(lines.size() - 2);
         return JoinedLines(lines);
     },
     "its end-of-report line counts"},
    {"an end-of-report line without a count",
     [](const QByteArray& b) {
         QList<QByteArray> lines = BidFileLines(b);
         // The line is there but gives no number to compare with, and the file is accepted.
         lines.last() = "C,\"END OF REPORT\"\r\n";
         return JoinedLines(lines);
     },
     ""},
};

// A day of two units, U2's period rows last.
QByteArray PreviousDay()
{
    TYestbidFixture f(TYestLayout::Long);
    for (const char* duid : {"U1", "U2"}) {
        // The day offer comes before the periods that refer to it by the same offer date.
        f.Day({duid, "2019/05/15 12:00:00", "initial", {10, 20}});
        for (const char* ending : {"2019/05/16 04:30:00", "2019/05/16 05:00:00", "2019/05/16 05:30:00"})
            f.Period({duid, "2019/05/15 12:00:00", ending, 100, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}});
    }
    // Without row compression, since the framing lines that the cuts work on are absent from
    // compressed files.
    return f.Plain(false);
}

// The same two units and three half hours in the next-day layout. Both sections are in the "OFFER"
// report because the readers below open it for 1 January 2021, before the change to "BIDS" in
// April.
QByteArray NextDay()
{
    TNextDayFixture f;
    QStringList day{"I", "OFFER", "BIDDAYOFFER", "1", "DUID", "BIDTYPE", "OFFERDATE", "REBIDEXPLANATION"};
    QStringList period{"I", "OFFER", "BIDPEROFFER", "1", "DUID", "BIDTYPE", "OFFERDATE", "PERIODID", "MAXAVAIL",
                       "FIXEDLOAD", "PASAAVAILABILITY"};
    for (int i = 1; i <= 10; ++i) {
        day << QStringLiteral("PRICEBAND%1").arg(i);
        period << QStringLiteral("BANDAVAIL%1").arg(i);
    }
    TRows days, periods;
    for (const char* duid : {"U1", "U2"}) {
        days << (QStringList{"D", "OFFER", "BIDDAYOFFER", "1", duid, "ENERGY", "2020/12/31 12:00:00", "why"} +
                 QStringList(10, "5"));
        // The last cell needs at least two digits: the cut inside a row takes the line end and one
        // digit, and "50" must leave "5" and not an empty cell.
        for (int p = 1; p <= 3; ++p)
            periods << (QStringList{"D", "OFFER", "BIDPEROFFER", "1", duid, "ENERGY", "2020/12/31 12:00:00",
                                    QString::number(p), "100", "0", "90"} +
                        QStringList(10, "50"));
    }
    f.Section(day, days);
    f.Section(period, periods);
    return f.Bytes();
}

using TMakeReader = std::function<std::unique_ptr<TBidStackFile>(const QString& FileName)>;

// A reader with a file that it accepts when whole. Make takes the file name so that the same bytes
// can be read from memory under one name and from disk under another.
struct TReaderCase
{
    const char* Name;
    QByteArray Bytes;
    TMakeReader Make;
};

std::vector<TReaderCase> BidReaders()
{
    // The functions below hold copies of this pointer, so the market outlives this call and is
    // shared by the readers they make.
    auto market = std::make_shared<TMarketData>();
    return {
        {"previous-day", PreviousDay(),
         [market](const QString& name) {
             return std::make_unique<TYestbidFile>(PreviousDayDate, name, QStringLiteral("ENERGY"), market);
         }},
        {"next-day", NextDay(),
         [market](const QString& name) {
             return std::make_unique<TNextDayEnergyFile>(TIntDate(EncodeDate(2021, 1, 1)), name,
                                                         QStringLiteral("ENERGY"), market);
         }},
    };
}

} // namespace

// Tries the five variants on both readers, from memory and from disk, which makes twenty loads. A
// refusal must be the same from either source except for the name in it.
TEST(WholeBidReport, AFramedFileThatIsNotWholeIsRefusedByNameAndKeepsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TReaderCase& r : BidReaders()) {
        for (const TCut& cut : BidFileCuts) {
            const QByteArray bytes = cut.Make(r.Bytes);
            const QString path = dir.filePath(QStringLiteral("PUBLIC_BIDS_1.CSV"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(bytes), bytes.size());
            // The bytes must be on disk before the reader opens the path; unflushed ones would
            // look like a cut file.
            file.close();

            auto inMemory = r.Make(QStringLiteral("memory.CSV"));
            inMemory->SetData(bytes);
            auto onDisk = r.Make(path);
            for (TBidStackFile* reader : {inMemory.get(), onDisk.get()}) {
                const QString message = LoadFailure(*reader);
                const std::string what = std::string(r.Name) + ", " + cut.Name + ": " + message.toStdString();
                // LoadFailure gives an empty message when the load succeeds, so an empty Refusal
                // expects both units.
                if (QByteArray(cut.Refusal).isEmpty()) {
                    EXPECT_TRUE(message.isEmpty()) << what;
                    EXPECT_EQ(reader->BidsForUnits().Count(), 2) << what;
                } else {
                    EXPECT_TRUE(message.startsWith("Incomplete report ")) << what;
                    EXPECT_TRUE(message.contains(reader == onDisk.get() ? path : QStringLiteral("memory.CSV"))) << what;
                    EXPECT_TRUE(message.contains(cut.Refusal)) << what;
                    // Stricter than a parse error, which keeps the units read before it: an
                    // incomplete report leaves none, even though many of its rows were readable.
                    EXPECT_EQ(reader->BidsForUnits().Count(), 0) << what;
                }
            }
        }
    }
}

TEST(WholeBidReport, FilesWithoutFramingAreTakenAsTheyStand)
{
    // Row-compressed and indexed files carry no "C" lines: there is nothing to check.
    TYestbidFixture f(TYestLayout::Compact);
    f.Day({"U1", "2021/10/04 12:00:00", "initial", {10, 20}});
    f.Period({"U1", "2021/10/04 12:00:00", "2021/10/05 04:10:00", 100, {50, 50}});
    const TIntDate oct5 = TIntDate(EncodeDate(2021, 10, 5));
    // The same rows are tried as one compressed file and as an indexed one. A reader that demanded
    // an end-of-report line would refuse both.
    for (const QByteArray& bytes : {f.Plain(true), f.Indexed(true)}) {
        TYestbidFile reader(oct5, QStringLiteral("fixture.CSV"), QStringLiteral("ENERGY"), std::make_shared<TMarketData>());
        reader.SetData(bytes);
        EXPECT_EQ(LoadFailure(reader).toStdString(), "");
        EXPECT_EQ(reader.BidsForUnits().Count(), 1);
    }
}

TEST(WholeBidReport, TheRealPreviousDayFileCutAtARowIsRefused)
{
    const QString dir = RealSamplesDir();
    const QString path = dir + QStringLiteral("/PUBLIC_YESTBID_201905160000_20190517040535.zip");
    // The folder is tested too, since an empty one would give a path at the root.
    if (dir.isEmpty() || !QFileInfo::exists(path))
        GTEST_SKIP() << "no real samples";
    QByteArray bytes = ZuZipEntry::ReadWhole(path);
    // Cut at 60 %, at the end of a row.
    bytes.truncate(bytes.indexOf('\n', bytes.size() * 6 / 10) + 1);
    // The bytes are passed in under the name of the unpacked CSV, and the refusal has to carry
    // that name.
    TYestbidFile reader(PreviousDayDate, QStringLiteral("PUBLIC_YESTBID_201905160000_20190517040535.CSV"), QStringLiteral("ENERGY"),
                        std::make_shared<TMarketData>());
    reader.SetData(bytes);
    const QString message = LoadFailure(reader);
    EXPECT_TRUE(message.contains("PUBLIC_YESTBID_201905160000_20190517040535.CSV")) << message.toStdString();
    EXPECT_TRUE(message.contains("no end-of-report line")) << message.toStdString();
    EXPECT_EQ(reader.BidsForUnits().Count(), 0);
}
