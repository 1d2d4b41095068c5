#pragma once
// Running weighted statistics and histograms. NaN marks a missing value and an
// undefined statistic; neither is ever an exception.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

enum class TOperator : std::uint8_t {
    aoNone,
    aoCount,
    aoTotal,
    aoAverage,
    aoWeighting,
    aoWeightedAverage,
    aoMinimum,
    aoMaximum,
    aoVarianceSample,
    aoStdDevSample,
    aoPositiveRatio,
};

namespace ZuStatistics {
// "", "Count", ..., "Positive Ratio"; empty for a value outside the enumeration.
QString OperatorName(TOperator op);
// The operator of a display name, ignoring case; "" gives aoNone. Exception
// "Invalid operator name = <name>" for any other text.
TOperator OperatorFromName(const QString& name);
} // namespace ZuStatistics

// Values are not kept: every statistic comes from the running fields. Minimum and
// maximum are of the plain values, sum, mean and variance of value x weighting.
class TStatsRegister
{
public:
    TStatsRegister() = default;

    void Clear() { *this = TStatsRegister(); }
    // False, and nothing changes, for a NaN value.
    bool Add(double value, double weighting);
    double Calculate(TOperator op) const;

private:
    std::int64_t FCount = 0;
    double FTotalWeighting = 0;
    double FMin = 0;
    double FMax = 0;
    double FPositiveCount = 0;
    double FSum = 0;
    double FMean = 0;
    double FVariance = 0;
};

// A histogram over explicit bins (DefineBins, AddToBin) or over bins computed from
// collected raw values (AddValue, Calculate). A value belongs to bin i when it lies
// above the upper bound of bin i - 1 (not below the lower bound for bin 0) and not
// above bin i's upper bound.
class TDistribution
{
public:
    // A uniform random number in [0, 1).
    using TRandomSource = std::function<double()>;

    TDistribution();

    void Clear();
    // Bins[0] is the lower bound, the rest the ascending upper bounds; fewer than three
    // elements change nothing.
    void DefineBins(const std::vector<double>& bins);
    // The bin's count grows by one, the number of values by the weighting. A NaN value
    // and one outside the bins are dropped.
    void AddToBin(double value, int weighting);
    void AddValue(double value) { FData.push_back(value); }
    // Recounts the raw values (NaN left out) and, for two or more bins over a range
    // that is not a single value, builds equal bins over the range rounded outwards to
    // multiples of 10000.
    void Calculate(int numberOfBins);
    void MakeCumulative();
    // A value drawn from a cumulative histogram: a bin by its running count, then a
    // point within it. Exception when there are no bins.
    double SampleFromHistogram();
    // The default draws from a generator seeded once per distribution.
    void SetRandomSource(TRandomSource source) { FRandom = std::move(source); }

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    int BinCount() const { return FBinCount; }
    int NumberOfValues() const { return FNumberOfValues; }
    double BinMinimum() const { return FBinMinimum; }
    double Minimum() const { return FMinimum; }
    double Maximum() const { return FMaximum; }
    double Sum() const { return FSum; }
    // Exception "No data to calculate average" when nothing is counted.
    double Average() const;
    // 0 outside 0 .. BinCount - 1; writes there are ignored.
    double BinUpper(int index) const;
    int Histogram(int index) const;
    void SetHistogram(int index, int value);

private:
    bool InRange(int index) const { return index >= 0 && index < FBinCount; }
    // The bin of a value, -1 when it falls outside every bin or is NaN.
    int BinOf(double value) const;

    QString FName;
    int FBinCount = 0;
    int FNumberOfValues = 0;
    double FBinMinimum = 0;
    double FMinimum = 0;
    double FMaximum = 0;
    double FSum = 0;
    std::vector<double> FData;
    std::vector<double> FBinUpper;
    std::vector<int> FHistogram;
    TRandomSource FRandom;
};

} // namespace qv
