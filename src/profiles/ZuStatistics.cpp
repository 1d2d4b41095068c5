/*
 * Keeps running weighted statistics, sorts values into histogram bins and translates between
 * statistics and their display names. TStatsRegister takes one value at a time through Add, which
 * updates the totals that Calculate later turns into the statistic asked for. TDistribution is
 * filled in one of two ways: bins are set first and counted into directly, or raw values are
 * collected first and binned afterwards by Calculate. Drawing samples needs MakeCumulative to have
 * run on the counts first.
 */
#include "ZuStatistics.h"

#include "DateTimeCore.h"
#include "Exception.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace qv {

namespace {

constexpr double StatsNaN = std::numeric_limits<double>::quiet_NaN();

// The position of a name is the numeric value of its TOperator, so both orders must stay the same:
// OperatorName indexes by it and OperatorFromName casts the position back.
const std::array<QString, 11>& OperatorNames()
{
    static const std::array<QString, 11> names{
        QString(),
        QStringLiteral("Count"),
        QStringLiteral("Total"),
        QStringLiteral("Average"),
        QStringLiteral("Weighting"),
        QStringLiteral("Weighted Average"),
        QStringLiteral("Minimum"),
        QStringLiteral("Maximum"),
        QStringLiteral("Variance"),
        QStringLiteral("Standard Deviation"),
        QStringLiteral("Positive Ratio"),
    };
    return names;
}

// The outer bounds of a computed histogram: multiples of 10000, a positive maximum
// strictly below the upper one and a minimum of 0 or less strictly above the lower.
double StatsUpperBound(double maximum)
{
    // A maximum of 12345 gives t = 1 and a bound of 20000; -12345 gives t = -1 and -10000, since
    // truncation already moves a negative number upwards.
    const double t = static_cast<double>(Trunc(maximum / 10000));
    return maximum > 0 ? 10000 * (t + 1) : 10000 * t;
}

double StatsLowerBound(double minimum)
{
    // A minimum of 12345 gives 10000, while -12345 gives t = -1 and needs one more step down to
    // -20000.
    const double t = static_cast<double>(Trunc(minimum / 10000));
    return minimum > 0 ? 10000 * t : 10000 * (t - 1);
}

} // namespace

namespace ZuStatistics {

QString OperatorName(TOperator op)
{
    const auto i = static_cast<std::size_t>(op);
    return i < OperatorNames().size() ? OperatorNames()[i] : QString();
}

TOperator OperatorFromName(const QString& name)
{
    const auto& names = OperatorNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<TOperator>(i);
    throw Exception(QStringLiteral("Invalid operator name = ") + name);
}

} // namespace ZuStatistics

// ---- TStatsRegister -------------------------------------------------------------------

bool TStatsRegister::Add(double value, double weighting)
{
    if (std::isnan(value))
        return false;
    const double x = value * weighting;
    // Taken before the count grows: FMin and FMax start at 0, so without it a run of only positive
    // values would keep 0 as its minimum.
    const bool first = FCount == 0;
    ++FCount;
    FTotalWeighting += weighting;
    if (value > 0)
        FPositiveCount += 1;
    FSum += x;
    // Welford's running mean and sum of squared deviations.
    const double d = x - FMean;
    // The product below pairs the deviation from the old mean with that from the new one, so the
    // mean must be updated in between. Adding 2 and then 4 with weighting 1 moves the mean from 2
    // to 3 and adds 2 * 1 = 2, a sample variance of 2.
    FMean += d / static_cast<double>(FCount);
    FVariance += d * (x - FMean);
    if (first || value > FMax)
        FMax = value;
    if (first || value < FMin)
        FMin = value;
    return true;
}

double TStatsRegister::Calculate(TOperator op) const
{
    switch (op) {
    case TOperator::aoNone:
        return StatsNaN;
    case TOperator::aoCount:
        return static_cast<double>(FCount);
    case TOperator::aoTotal:
        return FSum;
    case TOperator::aoAverage:
        return FTotalWeighting != 0 ? FMean : StatsNaN;
    case TOperator::aoWeighting:
        return FTotalWeighting;
    case TOperator::aoWeightedAverage:
        return FTotalWeighting != 0 ? FSum / FTotalWeighting : StatsNaN;
    case TOperator::aoMinimum:
        return FMin;
    case TOperator::aoMaximum:
        return FMax;
    case TOperator::aoVarianceSample:
        if (FCount > 1)
            return FVariance / static_cast<double>(FCount - 1);
        return FCount == 1 ? 0.0 : StatsNaN;
    case TOperator::aoStdDevSample:
        return std::sqrt(Calculate(TOperator::aoVarianceSample));
    case TOperator::aoPositiveRatio:
        return FCount > 0 ? FPositiveCount / static_cast<double>(FCount) : StatsNaN;
    }
    return StatsNaN;
}

// ---- TDistribution --------------------------------------------------------------------

TDistribution::TDistribution()
{
    Clear();
}

void TDistribution::Clear()
{
    FNumberOfValues = 0;
    FMinimum = 2E9;
    FMaximum = -2E9;
    FSum = 0;
    FData.clear();
    std::fill(FHistogram.begin(), FHistogram.end(), 0);
}

void TDistribution::DefineBins(const std::vector<double>& bins)
{
    if (bins.size() < 3)
        return;
    Clear();
    FBinMinimum = bins[0];
    FBinCount = static_cast<int>(bins.size()) - 1;
    FBinUpper.assign(bins.begin() + 1, bins.end());
    FHistogram.assign(static_cast<std::size_t>(FBinCount), 0);
}

int TDistribution::BinOf(double value) const
{
    // NaN fails both comparisons, so it lands in no bin.
    if (!(value >= FBinMinimum))
        return -1;
    // The first upper bound not below the value wins, which relies on ascending bounds. With
    // bounds 0, 10 and 20, a value of 10 falls in bin 0, 10.5 in bin 1 and 21 in none.
    for (int i = 0; i < FBinCount; ++i)
        if (FBinUpper[static_cast<std::size_t>(i)] >= value)
            return i;
    return -1;
}

void TDistribution::AddToBin(double value, int weighting)
{
    const int bin = BinOf(value);
    if (bin < 0)
        return;
    ++FHistogram[static_cast<std::size_t>(bin)];
    FNumberOfValues += weighting;
    FSum += value * weighting;
    if (value < FMinimum)
        FMinimum = value;
    if (value > FMaximum)
        FMaximum = value;
}

void TDistribution::Calculate(int numberOfBins)
{
    int count = 0;
    double sum = 0, minimum = 0, maximum = 0;
    for (const double v : FData) {
        if (std::isnan(v))
            continue;
        if (count == 0 || v < minimum)
            minimum = v;
        if (count == 0 || v > maximum)
            maximum = v;
        sum += v;
        ++count;
    }
    if (count == 0) {
        FSum = FMinimum = FMaximum = StatsNaN;
        return;
    }
    FNumberOfValues = count;
    FSum = sum;
    FMinimum = minimum;
    FMaximum = maximum;
    // A single distinct value or fewer than two bins leaves the sum, minimum and maximum updated
    // but the existing bins untouched.
    if (numberOfBins < 2 || !(FMaximum > FMinimum))
        return;

    const double upper = StatsUpperBound(FMaximum);
    const double lower = StatsLowerBound(FMinimum);
    FBinCount = numberOfBins;
    FBinMinimum = lower;
    FBinUpper.resize(static_cast<std::size_t>(numberOfBins));
    // Values from 500 to 15000 in four bins give lower 0 and upper 20000, hence upper bounds of
    // 5000, 10000, 15000 and 20000.
    for (int j = 0; j < numberOfBins; ++j)
        FBinUpper[static_cast<std::size_t>(j)] = lower + (upper - lower) / numberOfBins * (j + 1);
    FHistogram.assign(static_cast<std::size_t>(numberOfBins), 0);
    for (const double v : FData) {
        const int bin = BinOf(v);
        if (bin >= 0)
            ++FHistogram[static_cast<std::size_t>(bin)];
    }
}

// Turns {2, 3, 5} into {2, 5, 10}, leaving the total in the last bin. Run it once per filling,
// since a second pass would add up the running counts again.
void TDistribution::MakeCumulative()
{
    for (std::size_t i = 1; i < FHistogram.size(); ++i)
        FHistogram[i] += FHistogram[i - 1];
}

double TDistribution::SampleFromHistogram()
{
    if (FBinCount < 1)
        throw Exception(QStringLiteral("Cannot sample from distribution '%1': it has no bins").arg(FName));
    if (!FRandom) {
        std::mt19937_64 engine{std::random_device{}()};
        FRandom = [engine]() mutable { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); };
    }
    // The last running count is the total. With {2, 5, 10}, a draw of 0.45 gives a target of 4.5
    // and selects bin 1; the second draw then places the point inside that bin.
    const double target = FRandom() * FHistogram[static_cast<std::size_t>(FBinCount - 1)];
    int bin = 0;
    while (bin < FBinCount - 1 && FHistogram[static_cast<std::size_t>(bin)] < target)
        ++bin;
    const double from = bin == 0 ? FBinMinimum : FBinUpper[static_cast<std::size_t>(bin - 1)];
    const double to = FBinUpper[static_cast<std::size_t>(bin)];
    return from + FRandom() * (to - from);
}

double TDistribution::Average() const
{
    if (FNumberOfValues <= 0)
        throw Exception(QStringLiteral("No data to calculate average"));
    return FSum / FNumberOfValues;
}

double TDistribution::BinUpper(int index) const
{
    return InRange(index) ? FBinUpper[static_cast<std::size_t>(index)] : 0.0;
}

int TDistribution::Histogram(int index) const
{
    return InRange(index) ? FHistogram[static_cast<std::size_t>(index)] : 0;
}

void TDistribution::SetHistogram(int index, int value)
{
    if (InRange(index))
        FHistogram[static_cast<std::size_t>(index)] = value;
}

} // namespace qv
