/*
 * Checks a running statistics register, the names of its operators, a binned distribution and
 * NaN-aware number helpers against values worked out by hand. The register tests feed values in
 * and pass a table of operators and expected results to one shared checker. The distribution tests
 * fill bins in two ways, from raw values through Calculate or straight into defined bounds through
 * AddToBin, then read counts, turn them cumulative and sample from them. Each test builds its own
 * objects, so the tests can run in any order.
 */
#include "ZuMathUtils.h"
#include "ZuStatistics.h"

#include "ProfilesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv {
namespace {

// Serves both as input to the code under test and as the mark for an undefined result in the
// expectation tables.
constexpr double StatsTestNaN = std::numeric_limits<double>::quiet_NaN();

struct TStatsExpectation
{
    TOperator op;
    double expected; // NaN: the statistic is undefined
};

// NaN compares unequal even to itself, so an expected NaN needs the isnan branch; an equality
// check would fail on a correct result. The EXPECT macros do not stop at a failure, so one run
// reports each wrong operator, labelled with what and the operator name.
void ExpectStats(const TStatsRegister& r, const std::vector<TStatsExpectation>& cases, const char* what)
{
    for (const TStatsExpectation& c : cases) {
        const double got = r.Calculate(c.op);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << what << ": " << ZuStatistics::OperatorName(c.op).toStdString() << " = " << got;
        else
            EXPECT_DOUBLE_EQ(got, c.expected) << what << ": " << ZuStatistics::OperatorName(c.op).toStdString();
    }
}

TEST(StatsRegisterTest, OperatorsOverSmallSets)
{
    TStatsRegister empty;
    // With no values, counts, sums and bounds read 0, while results that need a division, such as
    // averages, variance and the positive ratio, are NaN.
    ExpectStats(empty,
                {{TOperator::aoNone, StatsTestNaN}, {TOperator::aoCount, 0}, {TOperator::aoTotal, 0},
                 {TOperator::aoAverage, StatsTestNaN}, {TOperator::aoWeighting, 0},
                 {TOperator::aoWeightedAverage, StatsTestNaN}, {TOperator::aoMinimum, 0}, {TOperator::aoMaximum, 0},
                 {TOperator::aoVarianceSample, StatsTestNaN}, {TOperator::aoStdDevSample, StatsTestNaN},
                 {TOperator::aoPositiveRatio, StatsTestNaN}},
                "empty");

    TStatsRegister one;
    EXPECT_TRUE(one.Add(5, 1));
    // One value has no n - 1 divisor, yet the sample variance and deviation are expected to be 0,
    // not NaN as for the empty register.
    ExpectStats(one,
                {{TOperator::aoCount, 1}, {TOperator::aoVarianceSample, 0}, {TOperator::aoStdDevSample, 0},
                 {TOperator::aoMinimum, 5}, {TOperator::aoMaximum, 5}, {TOperator::aoPositiveRatio, 1}},
                "one value");

    TStatsRegister even;
    even.Add(2, 1);
    even.Add(4, 1);
    // The mean is 3, so the squared deviations are 1 + 1 = 2, divided by n - 1 = 1.
    ExpectStats(even,
                {{TOperator::aoAverage, 3}, {TOperator::aoVarianceSample, 2}, {TOperator::aoStdDevSample, std::sqrt(2.0)}},
                "2 and 4");

    TStatsRegister weighted;
    weighted.Add(2, 1);
    weighted.Add(4, 3);
    // The total is weighted: 2 x 1 + 4 x 3 = 14. The weighted average divides it by the weights,
    // 14 / 4 = 3.5, but the plain average divides the same total by the count, 14 / 2 = 7.
    ExpectStats(weighted,
                {{TOperator::aoTotal, 14}, {TOperator::aoWeighting, 4}, {TOperator::aoWeightedAverage, 3.5},
                 {TOperator::aoAverage, 7}, {TOperator::aoMinimum, 2}, {TOperator::aoMaximum, 4}},
                "weights 1 and 3");

    // Negative values first: the first value sets both bounds, not the zero start.
    TStatsRegister negative;
    negative.Add(-3, 1);
    negative.Add(-1, 1);
    negative.Add(0, 1);
    // Zero does not count as positive, so the ratio stays 0 although the maximum is 0.
    ExpectStats(negative,
                {{TOperator::aoMinimum, -3}, {TOperator::aoMaximum, 0}, {TOperator::aoPositiveRatio, 0}},
                "negative values");
}

TEST(StatsRegisterTest, NaNIsIgnoredAndClearEmpties)
{
    TStatsRegister r;
    r.Add(2, 1);
    // Add reports the refusal by returning false and must leave count, total and weighting alone;
    // a NaN added to the total would stick in every later sum.
    EXPECT_FALSE(r.Add(StatsTestNaN, 1));
    ExpectStats(r, {{TOperator::aoCount, 1}, {TOperator::aoTotal, 2}, {TOperator::aoWeighting, 1}}, "after NaN");
    r.Clear();
    ExpectStats(r, {{TOperator::aoCount, 0}, {TOperator::aoAverage, StatsTestNaN}}, "cleared");
}

TEST(StatsOperatorNameTest, NamesBothWays)
{
    // Walks the enum by number up to aoPositiveRatio, so an operator placed after that one is not
    // covered until this bound moves.
    for (int i = 0; i <= static_cast<int>(TOperator::aoPositiveRatio); ++i) {
        const auto op = static_cast<TOperator>(i);
        EXPECT_EQ(ZuStatistics::OperatorFromName(ZuStatistics::OperatorName(op)), op) << i;
        // Name lookup ignores case.
        EXPECT_EQ(ZuStatistics::OperatorFromName(ZuStatistics::OperatorName(op).toUpper()), op) << i;
    }
    EXPECT_EQ(ZuStatistics::OperatorName(TOperator::aoStdDevSample), "Standard Deviation");
    EXPECT_EQ(ZuStatistics::OperatorFromName("weighted average"), TOperator::aoWeightedAverage);
    EXPECT_EQ(ZuStatistics::OperatorFromName(""), TOperator::aoNone);
    EXPECT_EQ(test::RaisedMessage([] { ZuStatistics::OperatorFromName("Mean"); }), "Invalid operator name = Mean");
}

TEST(DistributionTest, CalculateRoundsTheRangeOutwards)
{
    TDistribution d;
    for (const double v : {3.0, -5.0, 12000.0})
        d.AddValue(v);
    // The range -5 to 12000 widens to -10000 to 20000, so 100 bins are 300 wide and the first ends
    // at -9700.
    d.Calculate(100);
    ASSERT_EQ(d.BinCount(), 100);
    EXPECT_DOUBLE_EQ(d.BinMinimum(), -10000);
    EXPECT_DOUBLE_EQ(d.BinUpper(0), -9700);
    EXPECT_DOUBLE_EQ(d.BinUpper(99), 20000);
    EXPECT_EQ(d.NumberOfValues(), 3);
    // The average comes from the raw values, 3 - 5 + 12000 = 11998, not from bin positions.
    EXPECT_DOUBLE_EQ(d.Average(), 11998.0 / 3);
    EXPECT_DOUBLE_EQ(d.Minimum(), -5);
    EXPECT_DOUBLE_EQ(d.Maximum(), 12000);
    // -5 and 3 share the bin (-100, 200]; 12000 lies in (11900, 12200].
    int total = 0;
    for (int i = 0; i < d.BinCount(); ++i)
        total += d.Histogram(i);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(d.Histogram(33), 2);
    EXPECT_EQ(d.Histogram(73), 1);

    // Calculating again counts every value once, not once per call.
    d.Calculate(100);
    EXPECT_EQ(d.NumberOfValues(), 3);
    EXPECT_EQ(d.Histogram(33), 2);
}

TEST(DistributionTest, DegenerateRangesAndNaNBuildNoBins)
{
    TDistribution same;
    for (int i = 0; i < 4; ++i)
        same.AddValue(7);
    // Equal values span a range of zero width, which gives no bins, but the count and average
    // still work.
    same.Calculate(10);
    EXPECT_EQ(same.BinCount(), 0);
    EXPECT_EQ(same.NumberOfValues(), 4);
    EXPECT_DOUBLE_EQ(same.Average(), 7);

    // NaN raw values are left out of the counts and the bins.
    TDistribution withNaN;
    for (const double v : {1.0, StatsTestNaN, 3.0})
        withNaN.AddValue(v);
    withNaN.Calculate(2);
    EXPECT_EQ(withNaN.NumberOfValues(), 2);
    EXPECT_DOUBLE_EQ(withNaN.Average(), 2);
    // The sum of both bins holds wherever the edge between 1 and 3 falls.
    EXPECT_EQ(withNaN.Histogram(0) + withNaN.Histogram(1), 2);

    TDistribution onlyNaN;
    onlyNaN.AddValue(StatsTestNaN);
    onlyNaN.Calculate(10);
    EXPECT_TRUE(std::isnan(onlyNaN.Minimum()));
    EXPECT_EQ(onlyNaN.BinCount(), 0);
    // With no usable values the average raises an error, whereas the minimum and maximum return
    // NaN.
    EXPECT_EQ(test::RaisedMessage([&] { (void)onlyNaN.Average(); }), "No data to calculate average");

    TDistribution nothing;
    nothing.Calculate(10);
    EXPECT_TRUE(std::isnan(nothing.Maximum()));
}

TEST(DistributionTest, AddToBinOnTheBounds)
{
    TDistribution d;
    d.DefineBins({0, 10}); // too few bounds: nothing happens
    EXPECT_EQ(d.BinCount(), 0);
    d.DefineBins({0, 10, 20, 30});
    ASSERT_EQ(d.BinCount(), 3);

    struct Case { double value; int bin; }; // -1: dropped
    // A value on an inner bound belongs to the bin below it, so 10 goes to bin 0 and 20 to bin 1.
    // The lowest bound, 0, has no bin below and goes to bin 0.
    const Case cases[] = {{0, 0}, {10, 0}, {10.5, 1}, {20, 1}, {30, 2}, {-0.1, -1}, {30.1, -1}, {StatsTestNaN, -1}};
    for (const Case& c : cases) {
        TDistribution one;
        one.DefineBins({0, 10, 20, 30});
        // The second argument raises the number of values by 2, but the bin itself grows by 1 per
        // call.
        one.AddToBin(c.value, 2);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(one.Histogram(i), i == c.bin ? 1 : 0) << c.value << " bin " << i;
        EXPECT_EQ(one.NumberOfValues(), c.bin >= 0 ? 2 : 0) << c.value;
    }

    d.AddToBin(5, 3);
    d.AddToBin(25, 1);
    EXPECT_EQ(d.NumberOfValues(), 4);
    // The value is multiplied by its count: 5 x 3 = 15 and 25 x 1 = 25, so the average is 40 / 4 =
    // 10.
    EXPECT_DOUBLE_EQ(d.Average(), (15.0 + 25.0) / 4);
    EXPECT_DOUBLE_EQ(d.Minimum(), 5);
    EXPECT_DOUBLE_EQ(d.Maximum(), 25);

    // The bins hold 1, 0, 1, one per call, so the running sums are 1, 1, 2.
    d.MakeCumulative();
    EXPECT_EQ(d.Histogram(0), 1);
    EXPECT_EQ(d.Histogram(1), 1);
    EXPECT_EQ(d.Histogram(2), 2);
    // Indices outside the bins read 0 and ignore writes.
    d.SetHistogram(3, 9);
    EXPECT_EQ(d.Histogram(3), 0);
    EXPECT_EQ(d.Histogram(-1), 0);
    EXPECT_DOUBLE_EQ(d.BinUpper(3), 0);

    // Clear keeps the bins.
    d.Clear();
    EXPECT_EQ(d.BinCount(), 3);
    EXPECT_EQ(d.Histogram(2), 0);
}

TEST(DistributionTest, SamplingFollowsTheCumulativeCounts)
{
    TDistribution d;
    d.SetName("Prices");
    EXPECT_EQ(test::RaisedMessage([&] { d.SampleFromHistogram(); }),
              "Cannot sample from distribution 'Prices': it has no bins");

    d.DefineBins({0, 10, 20, 30});
    d.SetHistogram(0, 1);
    d.SetHistogram(1, 0);
    d.SetHistogram(2, 3);
    // Sampling reads the bins as running sums, so this must come after the counts are set and
    // before the first sample.
    d.MakeCumulative(); // 1, 1, 4
    struct Case { double pick; double place; double expected; };
    const Case cases[] = {
        {0.0, 0.5, 5},    // r x T = 0: the first bin
        {0.25, 0.0, 0},   // 1 >= 1: still the first bin, at its lower bound
        {0.3, 0.5, 25},   // the empty middle bin is passed over
        {0.99, 0.9, 29},
    };
    for (const Case& c : cases) {
        std::vector<double> draws{c.pick, c.place};
        std::size_t next = 0;
        // The first draw picks the bin and the second the place within it. For 0.3 and 0.5, 0.3 x
        // 4 = 1.2 passes the sums 1 and 1 and stops at 4, so the result is 20 + 0.5 x 10 = 25. The
        // lambda refers to draws and next, so it is valid for this pass of the loop alone.
        d.SetRandomSource([&] { return draws[next++]; });
        EXPECT_DOUBLE_EQ(d.SampleFromHistogram(), c.expected) << c.pick;
    }

    // Replaces the last lambda, whose draws and next are gone by now, before sampling again. The
    // draws are no longer fixed, so the loop checks just the range.
    d.SetRandomSource({});
    for (int i = 0; i < 50; ++i) {
        const double v = d.SampleFromHistogram();
        EXPECT_TRUE(v >= 0 && v < 30) << v;
    }
}

TEST(MathUtilsNaNTest, CompareAndFormat)
{
    struct Case { double a, b; int expected; };
    // NaN sorts below numbers and equals another NaN. The tolerance grows with the size of the
    // values: a gap of 1E-7 is equal at 1E6, while 1E-11 already counts as a difference at 1.
    const Case cases[] = {
        {StatsTestNaN, 1, -1}, {1, StatsTestNaN, 1}, {StatsTestNaN, StatsTestNaN, 0},
        {1, 1 + 1E-13, 0},     {1, 1 + 1E-11, -1},   {2, 1, 1},
        {0, 5E-13, 0},         {1E6, 1E6 + 1E-7, 0}, {1E6, 1E6 + 1E-5, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZuMathUtils::CompareValueNaN(c.a, c.b), c.expected) << c.a << " " << c.b;

    EXPECT_EQ(ZuMathUtils::FloatToStrNaN("0.00", StatsTestNaN), "NAN");
    EXPECT_EQ(ZuMathUtils::FloatToStrNaN("", StatsTestNaN), "NAN");
    EXPECT_EQ(ZuMathUtils::FloatToStrNaN("0.00", 3.14159), "3.14");
    EXPECT_EQ(ZuMathUtils::FloatToStrNaN("", 2.5), "2.5");
}

} // namespace
} // namespace qv
