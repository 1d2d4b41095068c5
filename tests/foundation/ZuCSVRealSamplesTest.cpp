// Optional checks over the market operator's real report files; they skip when the
// samples folder is absent.
#include "CsvTestSupport.h"
#include "TestSupport.h"
#include "ZuCSVFileParser.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qv;

namespace {

struct TSample
{
    QString Name;
    QByteArray Bytes;
};

// Searches the folder and its subfolders for names that start with one of the families. Files that
// cannot be opened or turn out empty are left out without an error, and an empty list makes the
// tests skip.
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
            bytes = qv::test::FirstZipEntry(bytes);
        if (!bytes.isEmpty())
            samples.append({name, bytes});
    }
    return samples;
}

// Removes only the one empty piece after the final line break: "a\r\nb\r\n" gives two lines. Blank
// lines elsewhere stay, so the size can be compared with the parser's row count.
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
        // Rows are counted under the second and third fields joined by a dash. Splitting at bare
        // commas works as long as those leading fields hold no comma themselves.
        for (const QString& line : lines)
            if (line.startsWith("D,"))
                ++expected[line.section(',', 1, 1) + '-' + line.section(',', 2, 2)];

        TCSVFileParserMulti parser;
        QHash<QString, int> seen;
        int numbers = 0, dates = 0;
        // Handlers added while the parse runs, one per section as its header comes.
        parser.SetSectionProc([&](TCSVFileParserAbs& p, bool&) {
            const QString key = p.AsString(1) + '-' + p.AsString(2);
            // The handler runs after this callback has returned, so it keeps its own copy of key.
            // The counters are taken by reference and outlive the parse.
            static_cast<TCSVFileParserMulti&>(p).AddHandler(p.AsString(1), p.AsString(2), [&, key](TCSVFileParserAbs& row) {
                ++seen[key];
                // Sections have different columns, so HasColumn is asked before a value is read.
                for (const char* column : {"RRP", "SCADAVALUE", "TOTALDEMAND", "MWFLOW"})
                    if (row.HasColumn(column) && std::isfinite(row.AsFloat(column)))
                        ++numbers;
                for (const char* column : {"SETTLEMENTDATE", "INTERVAL_DATETIME", "RUN_DATETIME"})
                    if (row.HasColumn(column) && row.AsDateTime(column) > 40000)
                        ++dates;
            });
        });
        parser.ParseData(sample.Bytes);
        // Both tables gain an entry only with a section's first data row, so a section with a
        // header and no rows is absent from both. A lost row or one sent to the wrong handler
        // makes them differ.
        EXPECT_EQ(seen, expected);
        EXPECT_GT(numbers, 0);
        EXPECT_GT(dates, 0);
        // The parser's row number covers all lines, not just the D rows.
        EXPECT_EQ(parser.CurrentRow(), lines.size());
        // The footer counts every line of an untrimmed file.
        if (lines.last().startsWith("C,\"END OF REPORT\"") && lines.size() > 100) {
            // The count stands in the third field and includes the footer line itself.
            EXPECT_EQ(lines.last().section(',', 2).toInt(), lines.size());
        }
    }
}

TEST(ZuCSVRealSamples, RowsSurviveTheRowCompressedDialect)
{
    const QList<TSample> samples = ReportSamples();
    if (samples.isEmpty())
        GTEST_SKIP() << "no real samples";
    // Takes at most six samples; mid accepts a shorter list.
    for (const TSample& sample : samples.mid(0, 6)) {
        SCOPED_TRACE(sample.Name.toStdString());
        const qv::test::TRows rows = qv::test::ReadRows(sample.Bytes, false);
        const QByteArray compressed = qv::test::WriteRows(rows, true);
        // Parsed cells are compared, not bytes, so a difference in quoting does not matter. The
        // size check then shows that the dialect really shortened the text.
        EXPECT_EQ(qv::test::ReadRows(compressed, true), rows);
        EXPECT_LT(compressed.size(), sample.Bytes.size());
    }
}
