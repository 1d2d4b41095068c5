// Whole-profile work over a year of five-minute days, each beside the same arithmetic
// over one flat vector of doubles: the profile should stay within 1.5x of the flat
// loop (the aggregation into half hours within 3x).
#include "ZuProfileSeries.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using qv::TProfile;

// 365 days of 288 periods make 105,120 values for each pass. 2024 is a leap year, so the last day
// is 30 December.
constexpr int ProfileBenchDays = 365;
constexpr int ProfileBenchPeriods = 288;
constexpr qv::TIntDate ProfileBenchFirstDay = 45292; // 1 January 2024

std::vector<TProfile> ProfileBenchYear()
{
    std::vector<TProfile> year;
    year.reserve(ProfileBenchDays);
    for (int d = 0; d < ProfileBenchDays; ++d) {
        TProfile p = TProfile::CreateForPeriodCount(ProfileBenchPeriods, ProfileBenchFirstDay + d, 0);
        // Values run from 50 to 162 and vary by period and day: d = 1, i = 20 gives 50 + 141 % 113
        // = 78. FlatBenchYear must keep the same formula for the pairs to be comparable.
        for (int i = 0; i < ProfileBenchPeriods; ++i)
            p.SetValueX(i, 50 + (i * 7 + d) % 113);
        // 1 January 2024 is a Monday, so d % 7 of 5 and 6 are Saturday and Sunday. Public holidays
        // on weekdays count as working days here.
        p.SetDayTypeValue(d % 7 < 5 ? qv::TDayType::dtWorking : qv::TDayType::dtSatSunHoliday);
        year.push_back(std::move(p));
    }
    return year;
}

std::vector<double> FlatBenchYear()
{
    // One block of 288 values per day, laid end to end: day 2, period 10 is at index 586.
    std::vector<double> flat(static_cast<std::size_t>(ProfileBenchDays) * ProfileBenchPeriods);
    for (int d = 0; d < ProfileBenchDays; ++d)
        for (int i = 0; i < ProfileBenchPeriods; ++i)
            flat[static_cast<std::size_t>(d) * ProfileBenchPeriods + i] = 50 + (i * 7 + d) % 113;
    return flat;
}

void BM_ProfileAdd(benchmark::State& state)
{
    std::vector<TProfile> year = ProfileBenchYear();
    for (auto _ : state)
        for (TProfile& p : year)
            p.Add(1.0);
    benchmark::DoNotOptimize(year.front().ValueX(0));
}

void BM_FlatAdd(benchmark::State& state)
{
    std::vector<double> flat = FlatBenchYear();
    for (auto _ : state) {
        // The test v == v fails only for NaN, so missing values would be passed over. The data has
        // none, but the test's cost belongs in the floor.
        for (double& v : flat)
            if (v == v)
                v += 1.0;
        // A compiler barrier, meant to keep the stored results of each pass from being optimised
        // away.
        benchmark::ClobberMemory();
    }
}

void BM_ProfileMultiply(benchmark::State& state)
{
    std::vector<TProfile> year = ProfileBenchYear();
    // A factor this close to 1 keeps the values finite however often the year is multiplied in
    // place: a million passes raise them by about a tenth. The one day's profile is applied to all
    // 365 days.
    const TProfile factor = TProfile::CreateForPeriodCount(ProfileBenchPeriods, ProfileBenchFirstDay, 1.0000001);
    for (auto _ : state)
        for (TProfile& p : year)
            p.Multiply(&factor);
    benchmark::DoNotOptimize(year.front().ValueX(0));
}

void BM_FlatMultiply(benchmark::State& state)
{
    std::vector<double> flat = FlatBenchYear();
    const std::vector<double> factor(ProfileBenchPeriods, 1.0000001);
    for (auto _ : state) {
        // The modulo reuses the single day of factors for each day of the year: index 300 takes
        // factor 12.
        for (std::size_t i = 0; i < flat.size(); ++i)
            flat[i] *= factor[i % ProfileBenchPeriods];
        benchmark::ClobberMemory();
    }
}

void BM_ProfileAverage(benchmark::State& state)
{
    const std::vector<TProfile> year = ProfileBenchYear();
    for (auto _ : state) {
        // Adding up the daily averages gives the loop one result that depends on all of them, so
        // none can be skipped.
        double sum = 0;
        for (const TProfile& p : year)
            sum += p.Average();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_FlatAverage(benchmark::State& state)
{
    const std::vector<double> flat = FlatBenchYear();
    for (auto _ : state) {
        double sum = 0;
        for (int d = 0; d < ProfileBenchDays; ++d) {
            double day = 0;
            // Divides by the values actually present, not by 288. A day with none would give 0 /
            // 0, a NaN, and spoil the sum; this data has no such day.
            int valid = 0;
            for (int i = 0; i < ProfileBenchPeriods; ++i) {
                const double v = flat[static_cast<std::size_t>(d) * ProfileBenchPeriods + i];
                if (v == v) {
                    day += v;
                    ++valid;
                }
            }
            sum += day / valid;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ProfileValueHoursPeak(benchmark::State& state)
{
    const std::vector<TProfile> year = ProfileBenchYear();
    for (auto _ : state) {
        double sum = 0;
        for (const TProfile& p : year)
            sum += p.ValueHoursTotal(qv::TPeakSchedule::psPeak, {}, -1);
        benchmark::DoNotOptimize(sum);
    }
}

// The peak of a five-minute working day: indices 84 to 263.
void BM_FlatValueHoursPeak(benchmark::State& state)
{
    const std::vector<double> flat = FlatBenchYear();
    for (auto _ : state) {
        double sum = 0;
        for (int d = 0; d < ProfileBenchDays; ++d) {
            // Leaves out the days that ProfileBenchYear marks as dtSatSunHoliday. 261 of the 365
            // remain.
            if (d % 7 >= 5)
                continue;
            double day = 0;
            // 180 five-minute values, 15 hours: index 84 is 420 minutes into the day and index
            // 264, the first left out, is 1320.
            for (int i = 84; i <= 263; ++i) {
                const double v = flat[static_cast<std::size_t>(d) * ProfileBenchPeriods + i];
                if (v == v)
                    day += v;
            }
            // Twelve five-minute values make an hour, so a steady 60 over the peak gives 180 * 60
            // / 12 = 900, the same as 60 times 15 hours.
            sum += day / 12;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ProfilePopulateHalfHours(benchmark::State& state)
{
    const std::vector<TProfile> year = ProfileBenchYear();
    std::vector<TProfile> halfHours;
    // The targets are made once, one for each source day with the same date, and refilled on every
    // pass, so creating them is not timed.
    for (int d = 0; d < ProfileBenchDays; ++d)
        halfHours.push_back(TProfile::CreateForPeriodCount(48, ProfileBenchFirstDay + d, 0));
    for (auto _ : state)
        for (int d = 0; d < ProfileBenchDays; ++d)
            halfHours[static_cast<std::size_t>(d)].PopulateValues(&year[static_cast<std::size_t>(d)],
                                                                 qv::TProfileDataType::pdPrice, false);
    benchmark::DoNotOptimize(halfHours.front().ValueX(0));
}

void BM_FlatPopulateHalfHours(benchmark::State& state)
{
    const std::vector<double> flat = FlatBenchYear();
    std::vector<double> halfHours(static_cast<std::size_t>(ProfileBenchDays) * 48);
    for (auto _ : state) {
        // h counts half hours through the whole year, 17,520 of them. As 48 * 6 = 288, no group of
        // six straddles two days: h = 50 averages indices 300 to 305, all in day 1.
        for (std::size_t h = 0; h < halfHours.size(); ++h) {
            double sum = 0;
            for (std::size_t k = 0; k < 6; ++k)
                sum += flat[h * 6 + k];
            halfHours[h] = sum / 6;
        }
        benchmark::ClobberMemory();
    }
}

} // namespace

// Each profile benchmark is registered just before its flat counterpart, so the two stand next to
// each other in the report.
BENCHMARK(BM_ProfileAdd);
BENCHMARK(BM_FlatAdd);
BENCHMARK(BM_ProfileMultiply);
BENCHMARK(BM_FlatMultiply);
BENCHMARK(BM_ProfileAverage);
BENCHMARK(BM_FlatAverage);
BENCHMARK(BM_ProfileValueHoursPeak);
BENCHMARK(BM_FlatValueHoursPeak);
BENCHMARK(BM_ProfilePopulateHalfHours);
BENCHMARK(BM_FlatPopulateHalfHours);
