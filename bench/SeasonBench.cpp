// Aggregating a year of price days into twelve monthly seasons with two day types
// (aoAverage), beside three Welford passes over the same values in one flat vector:
// the work a season must do. The season should stay within 2x of the flat passes,
// for half-hour days and for five-minute days into half-hour seasons.
#include "ZuHolidays.h"
#include "ZuSeasons.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qv::TDayType;

constexpr int SeasonBenchDays = 365;
constexpr qv::TIntDate SeasonBenchFirstDay = 44927; // 1 January 2023, a Sunday

double SeasonBenchPrice(int day, int index) { return 50 + (index * 7 + day) % 113; }

bool SeasonBenchWorking(int day) { return qv::THolidays::IsWeekDay(SeasonBenchFirstDay + day); }

void SeasonBenchSeries(qv::TProfileSeries& series, int periods)
{
    series.Setup(SeasonBenchFirstDay, SeasonBenchFirstDay + SeasonBenchDays - 1, 0, true, periods);
    for (int d = 0; d < SeasonBenchDays; ++d)
        for (int i = 0; i < periods; ++i)
            series.Items(d).SetValueX(i, SeasonBenchPrice(d, i));
    series.SetDayTypes(nullptr, 2);
}

void SeasonAggregate(benchmark::State& state, int dayPeriods)
{
    qv::TProfileSeries series;
    SeasonBenchSeries(series, dayPeriods);
    qv::TSeasonList seasons(qv::TSeasonType::drMonthly, 2, qv::TPeakDefinition::pdPeak0722);
    seasons.AddFixedSeasons(48);
    for (auto _ : state) {
        seasons.Aggregate(series, qv::TOperator::aoAverage, qv::TProfileDataType::pdPrice, nullptr);
        benchmark::DoNotOptimize(seasons[0].Flat());
    }
    state.SetItemsProcessed(state.iterations() * SeasonBenchDays * dayPeriods);
}

// The calendar of the year: each day's month (0-based) and whether it is a working day.
struct TSeasonBenchCalendar
{
    std::vector<int> Month;
    std::vector<bool> Working;
    TSeasonBenchCalendar()
    {
        for (int d = 0; d < SeasonBenchDays; ++d) {
            Month.push_back(qv::MonthOf(SeasonBenchFirstDay + d) - 1);
            Working.push_back(SeasonBenchWorking(d));
        }
    }
};

std::vector<double> SeasonBenchValues(int dayPeriods)
{
    std::vector<double> values(static_cast<std::size_t>(SeasonBenchDays) * dayPeriods);
    for (int d = 0; d < SeasonBenchDays; ++d)
        for (int i = 0; i < dayPeriods; ++i)
            values[static_cast<std::size_t>(d) * dayPeriods + i] = SeasonBenchPrice(d, i);
    return values;
}

// The three registers every value goes to, one pass each: its month's day-type half
// hour, its month's flat figure, and its month's peak or off-peak figure.
void ThreeWelfordPasses(const std::vector<double>& values, int dayPeriods, const TSeasonBenchCalendar& calendar)
{
    const int ratio = dayPeriods / 48;
    std::vector<qv::TStatsRegister> periods(12 * 2 * 48);
    std::vector<qv::TStatsRegister> flat(12), peak(24);
    for (int d = 0; d < SeasonBenchDays; ++d) {
        const std::size_t row = (static_cast<std::size_t>(calendar.Month[d]) * 2 + (calendar.Working[d] ? 0 : 1)) * 48;
        for (int i = 0; i < dayPeriods; ++i)
            periods[row + static_cast<std::size_t>(i / ratio)].Add(values[static_cast<std::size_t>(d) * dayPeriods + i], 1);
    }
    for (int d = 0; d < SeasonBenchDays; ++d)
        for (int i = 0; i < dayPeriods; ++i)
            flat[static_cast<std::size_t>(calendar.Month[d])].Add(values[static_cast<std::size_t>(d) * dayPeriods + i], 1);
    for (int d = 0; d < SeasonBenchDays; ++d)
        for (int i = 0; i < dayPeriods; ++i) {
            const int half = i / ratio;
            const bool isPeak = calendar.Working[d] && half >= 14 && half <= 43;
            peak[static_cast<std::size_t>(calendar.Month[d]) * 2 + (isPeak ? 0 : 1)].Add(
                values[static_cast<std::size_t>(d) * dayPeriods + i], 1);
        }
    benchmark::DoNotOptimize(flat[0].Calculate(qv::TOperator::aoAverage));
    benchmark::DoNotOptimize(periods[0].Calculate(qv::TOperator::aoAverage));
    benchmark::DoNotOptimize(peak[0].Calculate(qv::TOperator::aoAverage));
}

void FlatWelford(benchmark::State& state, int dayPeriods)
{
    const std::vector<double> values = SeasonBenchValues(dayPeriods);
    const TSeasonBenchCalendar calendar;
    for (auto _ : state)
        ThreeWelfordPasses(values, dayPeriods, calendar);
    state.SetItemsProcessed(state.iterations() * SeasonBenchDays * dayPeriods);
}

// Five-minute days as a season takes them: averaged into half hours first, then the
// three passes over the half-hour values.
void BM_FlatAverageThenWelfordFiveMinutes(benchmark::State& state)
{
    const std::vector<double> values = SeasonBenchValues(288);
    const TSeasonBenchCalendar calendar;
    std::vector<double> halfHours(static_cast<std::size_t>(SeasonBenchDays) * 48);
    for (auto _ : state) {
        for (std::size_t h = 0; h < halfHours.size(); ++h) {
            double sum = 0;
            for (std::size_t k = 0; k < 6; ++k)
                sum += values[h * 6 + k];
            halfHours[h] = sum / 6;
        }
        ThreeWelfordPasses(halfHours, 48, calendar);
    }
    state.SetItemsProcessed(state.iterations() * SeasonBenchDays * 288);
}

void BM_SeasonAggregateHalfHours(benchmark::State& state) { SeasonAggregate(state, 48); }
void BM_FlatWelfordHalfHours(benchmark::State& state) { FlatWelford(state, 48); }
void BM_SeasonAggregateFiveMinutes(benchmark::State& state) { SeasonAggregate(state, 288); }
void BM_FlatWelfordFiveMinutes(benchmark::State& state) { FlatWelford(state, 288); }

} // namespace

BENCHMARK(BM_SeasonAggregateHalfHours);
BENCHMARK(BM_FlatWelfordHalfHours);
BENCHMARK(BM_SeasonAggregateFiveMinutes);
BENCHMARK(BM_FlatWelfordFiveMinutes);
BENCHMARK(BM_FlatAverageThenWelfordFiveMinutes);
