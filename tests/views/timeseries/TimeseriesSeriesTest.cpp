// The series of the time-series analysis over built day files: labels of one day and of
// days trimmed to midnight, prices on the right axis, a station's bid stack by price
// bin with loss factors, and missing values carried or left as gaps.

#include "TimeseriesDisplay.h"

#include "QV2TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::test {
namespace {

// Writes built day files to the test folder, reads them back and checks the chart series made from
// them. The tests go through SaveDays, Load and Build in that order: SaveDays writes the files,
// Load fills FFiles from them, and Build turns FFiles, the picks and FOptions into a chart. FFiles
// and FOptions stay in the fixture between these steps, so a test can change an option and build
// again. The expected numbers follow from the built prices, which for the first region are 40 plus
// 0.25 for each five-minute interval counted from 04:00.
const TIntDate SeriesDay = DayNumber(2026, 3, 3);
const std::array<int, 12> DefaultBins = {-500, 0, 15, 25, 35, 50, 100, 300, 500, 1000, 5000, 99999};

// Leaves Kind at its default and puts the region in ID, whereas the station and constraint picks
// further down set Kind themselves.
TTimeseriesPick Price(const char* region)
{
    TTimeseriesPick pick;
    pick.Name = QStringLiteral("Price");
    pick.ID = QString::fromLatin1(region);
    pick.VariableIndex = QuorvaneFileExtra::viPrice;
    return pick;
}

class TimeseriesSeriesTest : public QV2Test
{
protected:
    // Days with regions QLD1 and VIC1, units U000, U001 and constraint "Q>>N" in
    // interval 7.
    void SaveDays(TIntDate first, int count, const std::function<void(TQuorvaneFile&)>& edit = {})
    {
        for (TIntDate d = first; d < first + count; ++d) {
            auto day = NewDay(d);
            BuildDay(*day, 2, 0, 2, 1, 0, {QStringLiteral("QLD1"), QStringLiteral("VIC1")});
            day->AddConstraint(QStringLiteral("Q>>N"), 7, 12, 300);
            // The edit runs after BuildDay and before the save, so what it adds or overwrites
            // reaches the file that Load reads.
            if (edit)
                edit(*day);
            // ASSERT_TRUE leaves only SaveDays when it fails, not the calling test, so a failed
            // save is usually followed by further failures from Load.
            ASSERT_TRUE(day->SaveToFile(TQuorvaneFile::FileName(Folder(), d)).startsWith(u"Data saved"));
        }
    }
    void Load(TIntDate first, int count, bool halfHourly = true)
    {
        // Without the clear, a second Load in one test would append its days to those already
        // held. The halfHourly argument does not touch FOptions.HalfHourly, so tests that load
        // five-minute values set both.
        FFiles.Clear();
        for (TIntDate d = first; d < first + count; ++d)
            FFiles.Add(Folder(), d, halfHourly, FMarket);
    }
    TTimeseriesChart Build(const std::vector<TTimeseriesPick>& picks)
    {
        // FOptions is read at the time of the call, so a changed option takes effect on the next
        // Build without loading again.
        return BuildTimeseriesSeries(FFiles, picks, FOptions, FMarket);
    }
    static QStringList Names(const TDataSeriesList& list)
    {
        QStringList names;
        for (const auto& s : list)
            names << s->Name;
        return names;
    }

    QuorvaneFileExtra::TQuorvaneDataFileList FFiles;
    // GoogleTest constructs a new fixture for each test, so options changed in one test do not
    // carry over to the next.
    TTimeseriesChartOptions FOptions = [] {
        TTimeseriesChartOptions o;
        o.PriceBins = DefaultBins;
        return o;
    }();
};

TEST_F(TimeseriesSeriesTest, OneDayOfPricesOnTheRightAxis)
{
    SaveDays(SeriesDay, 1);
    Load(SeriesDay, 1);
    const TTimeseriesChart chart = Build({Price("QLD1"), Price("VIC1")});
    const TDataSeriesList& list = *chart.Series;
    EXPECT_EQ(Names(list), QStringList({QStringLiteral("Price QLD1"), QStringLiteral("Price VIC1")}));
    EXPECT_TRUE(list.RightAxisOnly());
    EXPECT_FALSE(list.LeftAxisUsed());
    ASSERT_EQ(list.NumberOfValues(), 48);
    EXPECT_EQ(list.GetLabel(0), QStringLiteral("04:30"));
    // The file's day starts at 04:00, so the fortieth half hour, at index 39, ends at midnight and
    // the last one at 04:00 the next morning.
    EXPECT_EQ(list.GetLabel(39), QStringLiteral("00:00"));
    EXPECT_EQ(list.GetLabel(47), QStringLiteral("04:00"));
    // VIC1's prices start from 41. The first half hour is the mean of intervals 1 to 6, whose
    // average number is 3.5, giving 41.875.
    EXPECT_DOUBLE_EQ(list[1].GetData(0), 41 + 3.5 * 0.25);
    EXPECT_EQ(chart.Title, QStringLiteral("Timeseries"));
    EXPECT_EQ(chart.EstimatedValues, 0);

    // Five minutes: 288 values, the first ending 04:05.
    Load(SeriesDay, 1, false);
    FOptions.HalfHourly = false;
    const TTimeseriesChart fine = Build({Price("QLD1")});
    ASSERT_EQ(fine.Series->NumberOfValues(), 288);
    EXPECT_EQ(fine.Series->GetLabel(0), QStringLiteral("04:05"));
    EXPECT_DOUBLE_EQ((*fine.Series)[0].GetData(0), 40.25);
}

TEST_F(TimeseriesSeriesTest, DaysTrimmedToMidnight)
{
    // Three days and the one before them, as a range of whole weeks loads them.
    SaveDays(SeriesDay - 1, 4);
    // Four files run from 04:00 on 2 March to 04:00 on 6 March, 192 half hours. Trimming drops the
    // first 40 and the last 8, which leaves 144: three whole calendar days.
    Load(SeriesDay - 1, 4);
    FOptions.TrimToMidnight = true;
    const TTimeseriesChart chart = Build({Price("QLD1")});
    const TDataSeriesList& list = *chart.Series;
    ASSERT_EQ(list.NumberOfValues(), 144);
    EXPECT_EQ(list[0].Count(), 144);
    EXPECT_EQ(list.GetLabel(0), QStringLiteral("3/03/26 00:30"));
    EXPECT_EQ(list.GetLabel(143), QStringLiteral("6/03/26 00:00"));
    // Midnight to 00:30 of the first day is the day before's half hour 41.
    EXPECT_DOUBLE_EQ(list[0].GetData(0), 40 + (6 * 41 - 2.5) * 0.25);

    Load(SeriesDay - 1, 4, false);
    FOptions.HalfHourly = false;
    const TTimeseriesChart fine = Build({Price("QLD1")});
    ASSERT_EQ(fine.Series->NumberOfValues(), 3 * 288);
    EXPECT_EQ(fine.Series->GetLabel(0), QStringLiteral("3/03/26 00:05"));
}

TEST_F(TimeseriesSeriesTest, AStationsBidStackByPriceBin)
{
    // U000 and U001 offer band 1 at -1000, band 2 at 99, band 3 at 280, band 4 at 400,
    // band 5 above the last bin and the rest without a price.
    SaveDays(SeriesDay, 1, [](TQuorvaneFile& day) {
        for (const char* unit : {"U000", "U001"}) {
            const QString name = QString::fromLatin1(unit);
            const double prices[] = {-1000, 99, 280, 400, 150000};
            for (int band = 1; band <= 10; ++band)
                day.AddBidPrice(name, false, band, band <= 5 ? prices[band - 1] : -31000);
            for (int p = 1; p <= day.TradingPeriodCount(); ++p) {
                // A fixed load of zero keeps the first series empty, so the sum over the stack
                // below counts bid bands alone.
                day.AddFixedLoad(name, false, p, 0);
                for (int band = 1; band <= 10; ++band)
                    day.AddBidQuantity(name, false, band, p, static_cast<std::int16_t>(band * 10));
            }
            for (int k = 1; k <= 288; ++k)
                day.AddUnitTarget(name, k, 70, 60, false);
        }
    });
    AddMarketUnit(*FMarket, QStringLiteral("U000"), TDispatchableUnitType::Generator);
    AddMarketUnit(*FMarket, QStringLiteral("U001"), TDispatchableUnitType::Generator);
    // Only U000 gets a loss factor. Its prices are divided by 0.9 before they are put into bins,
    // while U001's bids stay at their offered prices, so equal offers can land in different bins.
    FMarket->GetUnit(QStringLiteral("U000"))->SetPrimaryLossFactor(0.9);
    Load(SeriesDay, 1);

    TTimeseriesPick station;
    station.Kind = TTimeseriesPick::TKind::Units;
    station.Name = QStringLiteral("Station A");
    station.Capacity = 300;
    station.UnitIDs = {QStringLiteral("U000"), QStringLiteral("U001")};
    TTimeseriesPick constraint;
    constraint.Kind = TTimeseriesPick::TKind::Constraint;
    constraint.Name = QStringLiteral("QLD");
    constraint.ID = QStringLiteral("Q>>N");

    const TTimeseriesChart chart = Build({station, Price("QLD1"), constraint});
    const TDataSeriesList& list = *chart.Series;
    EXPECT_EQ(chart.Title, QStringLiteral("Station A: 300 MW"));
    const QStringList names = Names(list);
    // One fixed load series, twelve price bins and one dispatch target for the station, then the
    // region price and the constraint's two series. This order fixes the indexes used below: bins
    // at 1 to 12, target at 13, price at 14, RHS at 15 and marginal value at 16.
    ASSERT_EQ(names.size(), 1 + 12 + 1 + 3);
    EXPECT_EQ(names[0], QStringLiteral("Fixed Load"));
    EXPECT_EQ(names[8], QStringLiteral("≤ $300"));
    EXPECT_EQ(names.mid(13), QStringList({QStringLiteral("Dispatch Target"), QStringLiteral("Price QLD1"),
                                          QStringLiteral("RHS QLD Q>>N"), QStringLiteral("Marginal QLD Q>>N")}));
    EXPECT_EQ(list[1].SeriesType, TSeriesType::stStackedBar);
    EXPECT_EQ(list[13].SeriesType, TSeriesType::stLine);
    // The RHS is drawn on the left axis, the marginal value on the right one with the prices.
    EXPECT_FALSE(list[15].RightAxis);
    EXPECT_TRUE(list[16].RightAxis);

    const auto bin = [&](int b) { return list[b].GetData(5); }; // bins 1..12 at 1..12
    EXPECT_DOUBLE_EQ(bin(1), 20);      // band 1 of both units
    EXPECT_DOUBLE_EQ(bin(7), 20);      // U001's 99 in the 100 bin
    EXPECT_DOUBLE_EQ(bin(8), 20 + 30); // U000's 99 / 0.9 = 110, U001's 280
    EXPECT_DOUBLE_EQ(bin(9), 30 + 40 + 40); // U000's 280 / 0.9 = 311, both 400s
    double drawn = 0;
    for (int b = 0; b <= 12; ++b)
        drawn += list[b].GetData(5);
    // Bands 1 to 4 of both units make 200. Band 5 at 150000 lies above the last bin of 99999 and
    // the later bands carry the missing marker as price, so neither is drawn.
    EXPECT_DOUBLE_EQ(drawn, 2 * (10 + 20 + 30 + 40)); // nothing of band 5 and above
    // The targets of the station's units are added up: 70 + 70.
    EXPECT_DOUBLE_EQ(list[13].GetData(5), 140);

    // Without loss factors U000's 99 stays in the 100 bin.
    FOptions.ApplyLossFactors = false;
    const TTimeseriesChart plain = Build({station});
    // Both units now share each bin: 20 + 20 for band 2, then 30 + 30 and 40 + 40 in the next two.
    EXPECT_DOUBLE_EQ((*plain.Series)[7].GetData(5), 40);
    EXPECT_DOUBLE_EQ((*plain.Series)[8].GetData(5), 60);
    EXPECT_DOUBLE_EQ((*plain.Series)[9].GetData(5), 80);
}

TEST_F(TimeseriesSeriesTest, MissingValuesAreCarriedAndCountedButConstraintsKeepGaps)
{
    SaveDays(SeriesDay, 1, [](TQuorvaneFile& day) {
        for (int k = 1; k <= 18; ++k) // half hours 1 to 3
            day.AddRegionPrice(QStringLiteral("QLD1"), k, -31000);
        for (int k = 25; k <= 30; ++k) // half hour 5
            day.AddRegionPrice(QStringLiteral("QLD1"), k, -31000);
    });
    Load(SeriesDay, 1);
    TTimeseriesPick constraint;
    constraint.Kind = TTimeseriesPick::TKind::Constraint;
    constraint.Name = QStringLiteral("QLD");
    constraint.ID = QStringLiteral("Q>>N");
    // Without the marginal values the constraint adds a single series, its RHS, right after the
    // price.
    FOptions.MarginalValues = false;
    const TTimeseriesChart chart = Build({Price("QLD1"), constraint});
    const TDataSeries& price = (*chart.Series)[0];
    // Half hours 1 to 3 and 5 make the four. The constraint binds in half hour 2 only, yet its
    // gaps are not counted.
    EXPECT_EQ(chart.EstimatedValues, 4);
    // Nothing comes before the first half hour that could be carried forward, so it reads 0.
    EXPECT_DOUBLE_EQ(price.GetData(0), 0);
    // Half hour 5 repeats the value of half hour 4, the last one present.
    EXPECT_DOUBLE_EQ(price.GetData(4), price.GetData(3));
    const TDataSeries& rhs = (*chart.Series)[1];
    EXPECT_TRUE(rhs.SuppressNullValues);
    EXPECT_DOUBLE_EQ(rhs.GetData(1), 300);
    EXPECT_TRUE(std::isnan(rhs.GetData(0)));
}

} // namespace
} // namespace qv::test
