// The formatting routines on the paths that run per log line and per CSV cell.
#include "Format.h"

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// Encoded once outside the loop, so only the formatting is timed.
const TDateTime LogStampTime = EncodeDateTime(2024, 1, 5, 14, 30, 15, 123);

// In the pattern mm is the month after yyyy but the minute after hh: 2024-01-05 14:30:15:123.
void BM_FormatDateTimeLogStamp(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatDateTime(u"yyyy-mm-dd hh:mm:ss:zzz", LogStampTime));
}
BENCHMARK(BM_FormatDateTimeLogStamp);

// The strings are built beforehand. The widths add padding work: INFO becomes "INFO " and 4321
// becomes " 4321".
void BM_FormatLogLine(benchmark::State& state)
{
    const QString time = QStringLiteral("2024-01-05 14:30:15:123");
    const QString level = QStringLiteral("INFO");
    const QString version = QStringLiteral("0.1.0.0");
    const QString name = QStringLiteral("TDataManager");
    const QString text = QStringLiteral("Loaded 1234 rows from PUBLIC_DISPATCHIS_202401051430_0000000412345678.zip");
    for (auto _ : state)
        benchmark::DoNotOptimize(Format(u"%s [%-5s] [%5d] [%s] %s: %s", {time, level, 4321, version, name, text}));
}
BENCHMARK(BM_FormatLogLine);

// The value moves on each time, so the digits vary; the first, 1234.5678, rounds up to end in .57.
void BM_FormatTwoDecimals(benchmark::State& state)
{
    double v = 1234.5678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format(u"%.2f", {v}));
        v += 0.01;
    }
}
BENCHMARK(BM_FormatTwoDecimals);

// Seven whole digits make the pattern place two group separators.
void BM_FormatFloatGrouped(benchmark::State& state)
{
    double v = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFloat(u"#,##0.00", v));
        v += 0.37;
    }
}
BENCHMARK(BM_FormatFloatGrouped);

void BM_StrToFloat(benchmark::State& state)
{
    // Sign, small fraction, whole number and exponent take turns, so the result is a mean over
    // these shapes. The 5 in the index step must equal the number of cells.
    const QString cells[] = {QStringLiteral("85.23"), QStringLiteral("-1000.5"), QStringLiteral("0.00012"),
                             QStringLiteral("14500"), QStringLiteral("1.5e3")};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrToFloat(cells[i]));
        i = (i + 1) % 5;
    }
}
BENCHMARK(BM_StrToFloat);

void BM_StrToInt(benchmark::State& state)
{
    // The last cell is hexadecimal, 255.
    const QString cells[] = {QStringLiteral("288"), QStringLiteral("-42"), QStringLiteral("2024010512"),
                             QStringLiteral("7"), QStringLiteral("$FF")};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrToInt64(cells[i]));
        i = (i + 1) % 5;
    }
}
BENCHMARK(BM_StrToInt);

// Day first: 31 could not be a month.
void BM_StrToDateTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(StrToDateTime(u"31/01/2024 04:05:00"));
}
BENCHMARK(BM_StrToDateTime);

} // namespace
