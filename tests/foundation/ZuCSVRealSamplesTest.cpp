// Optional checks over the market operator's real report files; they skip when the
// samples folder is absent.
#include "CsvTestSupport.h"
#include "TestSupport.h"
#include "ZuCSVFileParser.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

using namespace qv;

namespace {

std::uint32_t Le(const QByteArray& b, qsizetype at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The first file of a zip archive (stored or deflated), found through the central
// directory; empty when the archive does not read.
QByteArray FirstZipEntry(const QByteArray& zip)
{
    const qsizetype eocd = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > zip.size())
        return {};
    const qsizetype central = Le(zip, eocd + 16, 4);
    if (central + 46 > zip.size() || Le(zip, central, 4) != 0x02014b50)
        return {};
    const std::uint32_t method = Le(zip, central + 10, 2);
    const std::uint32_t packed = Le(zip, central + 20, 4);
    const std::uint32_t size = Le(zip, central + 24, 4);
    const qsizetype local = Le(zip, central + 42, 4);
    const qsizetype data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    if (data + packed > zip.size())
        return {};
    if (method == 0)
        return zip.mid(data, packed);
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    z_stream z{};
    if (method != 8 || inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.constData() + data));
    z.avail_in = packed;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = size;
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

struct TSample
{
    QString Name;
    QByteArray Bytes;
};

QList<TSample> ReportSamples()
{
    QList<TSample> samples;
    const QString dir = qv::test::RealSamplesDir();
    if (dir.isEmpty())
        return samples;
    const QStringList families{"PUBLIC_DISPATCHIS_", "PUBLIC_DISPATCHSCADA_", "PUBLIC_TRADINGIS_", "PUBLIC_P5MIN_"};
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (!std::any_of(families.begin(), families.end(), [&](const QString& f) { return name.startsWith(f); }))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        if (name.endsWith(".zip", Qt::CaseInsensitive))
            bytes = FirstZipEntry(bytes);
        if (!bytes.isEmpty())
            samples.append({name, bytes});
    }
    return samples;
}

QStringList RawLines(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

} // namespace

TEST(ZuCSVRealSamples, EveryDataRowReachesItsSectionsHandler)
{
    const QList<TSample> samples = ReportSamples();
    if (samples.isEmpty())
        GTEST_SKIP() << "no real samples";
    // Zipped files are read too.
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](const TSample& s) { return s.Name.endsWith(".zip"); }));
    for (const TSample& sample : samples) {
        SCOPED_TRACE(sample.Name.toStdString());
        // What a naive reading of the file says: D rows per report and sub-report.
        QHash<QString, int> expected;
        const QStringList lines = RawLines(sample.Bytes);
        for (const QString& line : lines)
            if (line.startsWith("D,"))
                ++expected[line.section(',', 1, 1) + '-' + line.section(',', 2, 2)];

        TCSVFileParserMulti parser;
        QHash<QString, int> seen;
        int numbers = 0, dates = 0;
        // Handlers added while the parse runs, one per section as its header comes.
        parser.SetSectionProc([&](TCSVFileParserAbs& p, bool&) {
            const QString key = p.AsString(1) + '-' + p.AsString(2);
            static_cast<TCSVFileParserMulti&>(p).AddHandler(p.AsString(1), p.AsString(2), [&, key](TCSVFileParserAbs& row) {
                ++seen[key];
                for (const char* column : {"RRP", "SCADAVALUE", "TOTALDEMAND", "MWFLOW"})
                    if (row.HasColumn(column) && std::isfinite(row.AsFloat(column)))
                        ++numbers;
                for (const char* column : {"SETTLEMENTDATE", "INTERVAL_DATETIME", "RUN_DATETIME"})
                    if (row.HasColumn(column) && row.AsDateTime(column) > 40000)
                        ++dates;
            });
        });
        parser.ParseData(sample.Bytes);
        EXPECT_EQ(seen, expected);
        EXPECT_GT(numbers, 0);
        EXPECT_GT(dates, 0);
        EXPECT_EQ(parser.CurrentRow(), lines.size());
        // The footer counts every line of an untrimmed file.
        if (lines.last().startsWith("C,\"END OF REPORT\"") && lines.size() > 100) {
            EXPECT_EQ(lines.last().section(',', 2).toInt(), lines.size());
        }
    }
}

TEST(ZuCSVRealSamples, RowsSurviveTheRowCompressedDialect)
{
    const QList<TSample> samples = ReportSamples();
    if (samples.isEmpty())
        GTEST_SKIP() << "no real samples";
    for (const TSample& sample : samples.mid(0, 6)) {
        SCOPED_TRACE(sample.Name.toStdString());
        const qv::test::TRows rows = qv::test::ReadRows(sample.Bytes, false);
        const QByteArray compressed = qv::test::WriteRows(rows, true);
        EXPECT_EQ(qv::test::ReadRows(compressed, true), rows);
        EXPECT_LT(compressed.size(), sample.Bytes.size());
    }
}
