// The CSV parser over a generated report file in the market operator's layout (C, I and
// D rows, several sections, quoted timestamps), beside a bare line scan of the same
// bytes. Run a Release build: -DCMAKE_BUILD_TYPE=Release.
#include "ZuCSVFileParser.h"
#include "ZuCSVFileWriter.h"

#include <QBuffer>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>

using namespace qv;

namespace {

// One section of the generated report. The same entry drives both sides of the benchmark:
// ReportFile writes its "I" and "D" rows from it, and ParseReport registers a handler for its
// Report and Name. A change here therefore alters the file and what is read from it together.
struct TSection
{
    const char* Report;
    const char* Name;
    int Version;
    // These become the header cells of the "I" row, and each name also picks the form of its cells
    // in Cell.
    std::vector<const char*> Columns;    // after the four leading cells
    // Each name must also appear in Columns, and must be one that Cell fills with a decimal
    // number, since ParseReport looks it up by name and reads it as a float.
    std::array<const char*, 3> Numbers;  // the three numeric columns the handler reads
    // "D" rows written for this section in each interval. The four sections give 5 + 300 + 600 + 6
    // = 911 data rows per interval.
    int RowsPerBlock;
};

const std::vector<TSection>& Sections()
{
    static const std::vector<TSection> sections{
        {"DISPATCH", "PRICE", 5,
         {"SETTLEMENTDATE", "RUNNO", "REGIONID", "DISPATCHINTERVAL", "INTERVENTION", "RRP", "EEP", "ROP", "APCFLAG",
          "MARKETSUSPENDEDFLAG", "LASTCHANGED", "RAISE6SECRRP", "RAISE60SECRRP", "LOWER6SECRRP", "PRICE_STATUS"},
         {"RRP", "ROP", "RAISE6SECRRP"},
         5},
        {"DISPATCH", "UNIT_SOLUTION", 4,
         {"SETTLEMENTDATE", "RUNNO", "DUID", "TRADETYPE", "DISPATCHINTERVAL", "INTERVENTION", "CONNECTIONPOINTID",
          "DISPATCHMODE", "AGCSTATUS", "INITIALMW", "TOTALCLEARED", "RAMPDOWNRATE", "RAMPUPRATE", "LOWER5MIN",
          "LOWER60SEC", "LOWER6SEC", "RAISE5MIN", "RAISE60SEC", "RAISE6SEC", "DOWNEPF", "UPEPF", "MARGINAL5MINVALUE",
          "MARGINAL60SECVALUE", "MARGINAL6SECVALUE", "MARGINALVALUE", "VIOLATION5MINDEGREE", "LASTCHANGED",
          "AVAILABILITY", "SEMIDISPATCHCAP"},
         {"INITIALMW", "TOTALCLEARED", "AVAILABILITY"},
         300},
        {"DISPATCH", "CONSTRAINT", 5,
         {"SETTLEMENTDATE", "RUNNO", "CONSTRAINTID", "DISPATCHINTERVAL", "INTERVENTION", "RHS", "MARGINALVALUE",
          "VIOLATIONDEGREE", "LASTCHANGED", "DUID", "GENCONID_EFFECTIVEDATE", "GENCONID_VERSIONNO", "LHS"},
         {"RHS", "MARGINALVALUE", "LHS"},
         600},
        {"DISPATCH", "INTERCONNECTORRES", 3,
         {"SETTLEMENTDATE", "RUNNO", "INTERCONNECTORID", "DISPATCHINTERVAL", "INTERVENTION", "METEREDMWFLOW", "MWFLOW",
          "MWLOSSES", "MARGINALVALUE", "VIOLATIONDEGREE", "LASTCHANGED", "EXPORTLIMIT", "IMPORTLIMIT"},
         {"MWFLOW", "MWLOSSES", "EXPORTLIMIT"},
         6},
    };
    return sections;
}

// Cells in the operator's forms: quoted timestamps, identifiers, numbers with a few decimals.
QByteArray Cell(const char* column, std::mt19937& random, int interval)
{
    // The column name alone selects the form of the cell. A name that no test below matches gets a
    // random decimal, so a new text column needs its own branch here.
    const std::string_view name(column);
    if (name == "SETTLEMENTDATE" || name == "LASTCHANGED" || name == "GENCONID_EFFECTIVEDATE") {
        // Five minutes per interval, with the day kept between 10 and 29 so that the date stays
        // valid. Interval 290 is 1450 minutes: day 10 + 1, hour 24 % 24 = 0, minute 10, which
        // gives "2024/01/11 00:10:00" with its quotes.
        const int minutes = interval * 5;
        return QByteArray("\"2024/01/") + QByteArray::number(10 + (minutes / 1440) % 20).rightJustified(2, '0') + ' '
               + QByteArray::number((minutes / 60) % 24).rightJustified(2, '0') + ':'
               + QByteArray::number(minutes % 60).rightJustified(2, '0') + ":00\"";
    }
    if (name == "REGIONID")
        return QByteArrayList{"NSW1", "QLD1", "SA1", "TAS1", "VIC1"}[random() % 5];
    if (name == "DUID" || name == "CONSTRAINTID" || name == "INTERCONNECTORID" || name == "CONNECTIONPOINTID")
        return "ID_" + QByteArray::number(static_cast<int>(random() % 900));
    if (name == "RUNNO" || name == "INTERVENTION" || name == "APCFLAG" || name == "TRADETYPE")
        return QByteArray::number(static_cast<int>(random() % 3));
    if (name == "PRICE_STATUS")
        return "FIRM";
    // Values run from -500 to 1499.999 and are printed with 0 to 4 decimals, so signs and cell
    // widths vary. A draw of 523456 becomes 23.456, which prints as 23.5 with one decimal.
    return QByteArray::number((static_cast<double>(random() % 2000000) - 500000.0) / 1000.0, 'f', random() % 5);
}

// About Megabytes of report text, written once and shared by every benchmark.
const QByteArray& ReportFile(int Megabytes)
{
    // Keyed by size in megabytes. A std::map keeps its elements in place when others are added, so
    // a reference returned for one size stays valid after another size is generated.
    static std::map<int, QByteArray> files;
    QByteArray& data = files[Megabytes];
    if (!data.isEmpty())
        return data;
    // The fixed seed makes repeated runs of one build measure the same bytes.
    std::mt19937 random(42);
    data.reserve(Megabytes * 1024LL * 1024 + 65536);
    data += "C,NEMP.WORLD,DISPATCHIS,AEMO,PUBLIC,2024/01/10,00:00:05,0000000400000001,DISPATCHIS,0000000400000000\r\n";
    // The size is tested only between intervals, so the file always ends on a complete set of
    // sections and runs somewhat past the requested size.
    for (int interval = 0; data.size() < Megabytes * 1024LL * 1024; ++interval) {
        // One interval after another, each section with its "I" row, as in a day of
        // dispatch files joined together.
        for (const TSection& section : Sections()) {
            // The cells shared by the "I" row and its "D" rows, for example "DISPATCH,PRICE,5".
            // Together with the row letter they are the four leading cells.
            const QByteArray lead = QByteArray(section.Report) + ',' + section.Name + ',' + QByteArray::number(section.Version);
            data += "I," + lead;
            for (const char* column : section.Columns)
                data += QByteArray(",") + column;
            data += "\r\n";
            for (int r = 0; r < section.RowsPerBlock; ++r) {
                data += "D," + lead;
                for (const char* column : section.Columns)
                    data += ',' + Cell(column, random, interval);
                data += "\r\n";
            }
        }
    }
    // The closing row ends in a line break like the others, so a scan for '\n' finds every row.
    data += "C,\"END OF REPORT\",0\r\n";
    return data;
}

void BareLineScan(benchmark::State& state)
{
    const QByteArray& data = ReportFile(static_cast<int>(state.range(0)));
    std::int64_t lines = 0;
    for (auto _ : state) {
        const char* p = data.constData();
        const char* end = p + data.size();
        std::int64_t count = 0;
        // After the last line p equals end, and memchr over zero bytes returns null, which ends
        // the loop.
        while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
            ++count;
            p = nl + 1;
        }
        benchmark::DoNotOptimize(count);
        // Summed over all iterations, because a kIsRate counter is divided by the elapsed time of
        // the whole run. It counts "C" and "I" lines as well, while ParseReport counts only the
        // rows its row handlers receive.
        lines += count;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * data.size());
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

// Three numeric cells per data row, by indexes resolved at each "I" row or by name.
void ParseReport(benchmark::State& state, bool ByName)
{
    const QByteArray& data = ReportFile(static_cast<int>(state.range(0)));
    std::int64_t rows = 0;
    double sum = 0;
    for (auto _ : state) {
        // The parser is built and its handlers registered anew in each iteration, so that setup is
        // part of the measured time.
        TCSVFileParserMulti parser;
        // One set of indexes serves all the sections. This works because each block of "D" rows
        // follows its own "I" row, whose callback overwrites the indexes before they are used.
        std::array<int, 3> indexes{};
        for (const TSection& section : Sections()) {
            // Converted once per section, so the by-name reads measure the lookup and not the
            // making of the strings.
            const std::array<QString, 3> names{QString::fromLatin1(section.Numbers[0]),
                                               QString::fromLatin1(section.Numbers[1]),
                                               QString::fromLatin1(section.Numbers[2])};
            auto byIndex = [&](TCSVFileParserAbs& p) {
                sum += p.AsFloat(indexes[0]) + p.AsFloat(indexes[1]) + p.AsFloat(indexes[2]);
                ++rows;
            };
            // names is captured by value because it goes out of scope at the end of this loop
            // pass, before ParseData runs the handler. The variables captured by reference are
            // declared outside the loop.
            auto byName = [&, names](TCSVFileParserAbs& p) {
                sum += p.AsFloat(names[0]) + p.AsFloat(names[1]) + p.AsFloat(names[2]);
                ++rows;
            };
            parser.AddHandler(
                section.Report, section.Name,
                [&, names](TCSVFileParserAbs& p, bool&) {
                    // Runs for ParserByName too, although its row handler ignores the indexes, so
                    // both variants carry the same cost here and differ only in how the rows are
                    // read.
                    for (std::size_t i = 0; i < 3; ++i)
                        indexes[i] = p.ColumnIndex(names[i]);
                    return true;
                },
                nullptr, ByName ? TSectionProcessRowProc(byName) : TSectionProcessRowProc(byIndex));
        }
        parser.ParseData(data);
    }
    // Makes the sum observable, so the compiler cannot drop the float reads that feed it.
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * data.size());
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void ParserByIndex(benchmark::State& state) { ParseReport(state, false); }
void ParserByName(benchmark::State& state) { ParseReport(state, true); }

// Rows of a bid-like file in the row-compressed dialect, expanded by the parser.
void ParserCompressed(benchmark::State& state)
{
    // Kept between calls because the library may run this function several times while it settles
    // on an iteration count. The data is not keyed by size, which suits the single size registered
    // below.
    static QByteArray compressed;
    static std::int64_t plainSize = 0;
    if (compressed.isEmpty()) {
        QByteArray plain = ReportFile(static_cast<int>(state.range(0)));
        plainSize = plain.size();
        QBuffer buffer(&compressed);
        buffer.open(QIODevice::WriteOnly);
        TCSVFileWriter writer(buffer, true);
        writer.SetCompressed(true);
        TCSVFileParserSingle copier;
        // Without a header row the copier passes every row through, so the "C" and "I" rows are
        // compressed along with the data.
        copier.SetHasHeaderRow(false);
        copier.SetHandler([&writer](TCSVFileParserAbs& p) {
            writer.StartRow();
            for (int i = 0; i < p.ColumnCount(); ++i)
                writer.WriteString(p.AsString(i));
            writer.EndRow();
        });
        copier.ParseData(plain);
        // The writer is finished before the loop below parses the bytes and the counter takes
        // their size.
        writer.Close();
    }
    std::int64_t rows = 0;
    for (auto _ : state) {
        TCSVFileParserSingle parser;
        parser.SetHasHeaderRow(false);
        parser.SetCompressed(true);
        // Adds 1 for a row with at least one cell and 0 for a row with none.
        parser.SetHandler([&rows](TCSVFileParserAbs& p) { rows += p.ColumnCount() > 0; });
        parser.ParseData(compressed);
    }
    // Counted in plain bytes, not compressed ones, so the rate can be set beside those of the
    // uncompressed benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * plainSize);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    // Below 1 when compression shrinks the file: 0.25 means a quarter of the plain size.
    state.counters["compressed/plain"] = static_cast<double>(compressed.size()) / static_cast<double>(plainSize);
}

} // namespace

// The argument is the report size in megabytes, read back through state.range(0). The benchmarks
// with the same argument share one generated file.
BENCHMARK(BareLineScan)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(ParserByIndex)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(ParserByName)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(ParserCompressed)->Arg(8)->Unit(benchmark::kMillisecond);

namespace {
// The parser's own share: every row split and handed to a handler that reads nothing.
void ParserRowsOnly(benchmark::State& state)
{
    const QByteArray& data = ReportFile(static_cast<int>(state.range(0)));
    std::int64_t rows = 0;
    for (auto _ : state) {
        TCSVFileParserMulti parser;
        // Handlers are registered for the same sections as in ParseReport, so the gap between this
        // and ParserByIndex is the cost of finding the columns and reading three floats per row.
        for (const TSection& section : Sections())
            parser.AddHandler(section.Report, section.Name, [&rows](TCSVFileParserAbs&) { ++rows; });
        parser.ParseData(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * data.size());
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
} // namespace
BENCHMARK(ParserRowsOnly)->Arg(64)->Unit(benchmark::kMillisecond);
