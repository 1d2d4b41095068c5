// Day files as numbered variables: five-minute and half-hour reads over days of
// thirty-minute, five-minute and changing trading periods, missing values, and units
// followed from one day's file to the next.

#include "QuorvaneFileExtra.h"

#include "QV2TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::test {
namespace {

namespace qfe = QuorvaneFileExtra;
using qfe::uvFixedLoad;
using qfe::uvInitialMW;
using qfe::uvTarget;
using qfe::viAvailability;
using qfe::viConstraintMarginal;
using qfe::viConstraintRHS;
using qfe::viDemand;
using qfe::viExportLimit;
using qfe::viGeneration;
using qfe::viImportLimit;
using qfe::viIntermittent;
using qfe::viMeteredFlow;
using qfe::viPrice;

// A day with its trading periods set by its date: before the transition thirty
// minutes, from it five, and the day before it changes at midnight.
const TIntDate ThirtyMinuteDay = DayNumber(2021, 9, 1);
const TIntDate FiveMinuteDay = DayNumber(2021, 11, 1);
// This day starts at 04:00 on 30 September, so its last four hours fall after the change: forty
// thirty-minute periods, then 8 * 6 = 48 five-minute ones, 88 in all.
const TIntDate ChangingDay = DayNumber(2021, 9, 30);

// MakeDay builds a day in memory, the test edits it, and Open writes it to the folder and reads it
// back through TQuorvaneDataFile. Edits made after Open do not reach the file already read.
class DataFileTest : public QV2Test
{
protected:
    // A saved day holding one region "QLD1" (price 40 + k / 4), one interconnector,
    // units U000 and U001, and one constraint binding in intervals 7 and 8.
    std::unique_ptr<TQuorvaneFile> MakeDay(TIntDate date)
    {
        auto day = NewDay(date);
        BuildDay(*day, 2, 0, 1, 1, 0, {QStringLiteral("QLD1")});
        // The last two arguments are the marginal value and the RHS. Both binding intervals lie in
        // half hour 2, so its means can be told from either single value.
        day->AddConstraint(QStringLiteral("Q>>N"), 7, 12, 300);
        day->AddConstraint(QStringLiteral("Q>>N"), 8, 18, 320);
        return day;
    }
    TQuorvaneDataFile Open(const TQuorvaneFile& day, bool halfHourly)
    {
        const QString report = day.SaveToFile(TQuorvaneFile::FileName(Folder(), day.FileDate()));
        // EXPECT and not ASSERT, since ASSERT macros can only be used in functions returning void.
        EXPECT_TRUE(report.startsWith(QStringLiteral("Data saved to "))) << report.toStdString();
        return TQuorvaneDataFile(Folder(), day.FileDate(), halfHourly, FMarket);
    }
};

TEST_F(DataFileTest, RegionAndInterconnectorReadsAtBothResolutions)
{
    auto day = MakeDay(FiveMinuteDay);
    // Half hour 2 is intervals 7 to 12: keep only 8 and 11.
    for (int k : {7, 9, 10, 12})
        day->AddRegionPrice(QStringLiteral("QLD1"), k, -31000);
    for (int k = 13; k <= 18; ++k) // half hour 3 wholly missing
        day->AddRegionPrice(QStringLiteral("QLD1"), k, -31000);
    const TQuorvaneDataFile fine = Open(*day, false);
    const TQuorvaneDataFile half = Open(*day, true);

    EXPECT_DOUBLE_EQ(fine.Value(viPrice, 0, 8), 42);
    EXPECT_TRUE(std::isnan(fine.Value(viPrice, 0, 7)));
    // Intervals 8 and 11 are priced 40 + 8 / 4 = 42 and 40 + 11 / 4 = 42.75. The mean divides by
    // the two values present, not by six.
    EXPECT_DOUBLE_EQ(half.Value(viPrice, 0, 2), (42 + 42.75) / 2);
    // With no interval left to average, the half hour is missing as well and not zero.
    EXPECT_TRUE(std::isnan(half.Value(viPrice, 0, 3)));
    EXPECT_DOUBLE_EQ(half.Value(viPrice, 0, 1), 40 + 3.5 * 0.25);
    EXPECT_DOUBLE_EQ(fine.Value(viDemand, 0, 5), 5005);
    EXPECT_DOUBLE_EQ(fine.Value(viAvailability, 0, 5), 8000);
    EXPECT_DOUBLE_EQ(fine.Value(viGeneration, 0, 5), 4905);
    EXPECT_DOUBLE_EQ(fine.Value(viIntermittent, 0, 5), 100);
    EXPECT_DOUBLE_EQ(fine.Value(viMeteredFlow, 0, 1), 1 - 144.5);
    EXPECT_DOUBLE_EQ(fine.Value(viImportLimit, 0, 1), -500);
    EXPECT_DOUBLE_EQ(fine.Value(viExportLimit, 0, 1), 600);

    // Indexes without a reader, and objects the file does not have.
    for (const TQuorvaneDataFile* file : {&fine, &half}) {
        for (int index : {-7, -6, -9, 0, 1, -13, -20})
            EXPECT_TRUE(std::isnan(file->Value(index, 0, 1))) << index;
        // Region 0 is the only one in the file, so position 1 is past the end. Position -1 must
        // also read as missing, as it is what a failed lookup gives.
        EXPECT_TRUE(std::isnan(file->Value(viPrice, 1, 1)));
        EXPECT_TRUE(std::isnan(file->Value(viPrice, -1, 1)));
        EXPECT_TRUE(std::isnan(file->Value(viMeteredFlow, 3, 1)));
    }
}

TEST_F(DataFileTest, ConstraintsReadOnlyWhereTheyBound)
{
    auto day = MakeDay(FiveMinuteDay);
    const TQuorvaneDataFile fine = Open(*day, false);
    const TQuorvaneDataFile half = Open(*day, true);
    const QString id = QStringLiteral("Q>>N");

    EXPECT_DOUBLE_EQ(fine.ValueForID(viConstraintRHS, id, 7), 300);
    EXPECT_DOUBLE_EQ(fine.ValueForID(viConstraintMarginal, id, 8), 18);
    EXPECT_TRUE(std::isnan(fine.ValueForID(viConstraintRHS, id, 9)));
    // The mean of the two binding intervals alone, (300 + 320) / 2. The four intervals that do not
    // bind take no part in it.
    EXPECT_DOUBLE_EQ(half.ValueForID(viConstraintRHS, id, 2), 310);
    EXPECT_DOUBLE_EQ(half.ValueForID(viConstraintMarginal, id, 2), 15);
    EXPECT_TRUE(std::isnan(half.ValueForID(viConstraintRHS, id, 1)));
    EXPECT_TRUE(std::isnan(half.ValueForID(viConstraintRHS, QStringLiteral("NONE"), 2)));
    // Lookup by identifier serves the constraint variables here; a price index gives a missing
    // value even where the constraint binds.
    EXPECT_TRUE(std::isnan(fine.ValueForID(viPrice, id, 7)));
}

TEST_F(DataFileTest, BandsAndFixedLoadFollowTheTradingPeriods)
{
    // FirstPeriod and Periods name the trading periods that make up the half hour. On the
    // five-minute day half hour 12 starts at period 11 * 6 + 1 = 67; on the changing day half hour
    // 48 starts at 41 + 7 * 6 = 83.
    struct Case
    {
        TIntDate Date;
        int HalfHour;
        int FirstPeriod;
        int Periods;
    };
    // 04:00 to midnight is forty half hours; the changing day's later periods are five
    // minutes long and counted on from its forty thirty-minute ones.
    const Case cases[] = {
        {ThirtyMinuteDay, 12, 12, 1}, {FiveMinuteDay, 12, 67, 6}, {ChangingDay, 12, 12, 1},
        {ChangingDay, 40, 40, 1},     {ChangingDay, 41, 41, 6},   {ChangingDay, 48, 83, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "day " << c.Date << " half hour " << c.HalfHour);
        auto day = NewDay(c.Date);
        BuildDay(*day, 1, 0, 0, 0, 0);
        const QString unit = QStringLiteral("U000");
        for (int p = 1; p <= day->TradingPeriodCount(); ++p) {
            // A fixed load makes the bands read 0 while it lasts, so it is set to zero in each
            // period.
            day->AddFixedLoad(unit, false, p, 0);
            // Each period offers its own number as quantity, so the value read back shows which
            // periods were averaged.
            day->AddBidQuantity(unit, false, 3, p, static_cast<std::int16_t>(p));
        }
        const TQuorvaneDataFile half = Open(*day, true);
        double expected = 0;
        for (int p = c.FirstPeriod; p < c.FirstPeriod + c.Periods; ++p)
            expected += p;
        // Periods 67 to 72 give 69.5 and periods 83 to 88 give 85.5, while a thirty-minute period
        // gives its own number.
        EXPECT_DOUBLE_EQ(half.UnitVolume(3, 0, c.HalfHour, TPowerFlowDirection::Generation, false),
                         expected / c.Periods);
    }
}

TEST_F(DataFileTest, UnitValuesAtFiveMinutes)
{
    auto day = MakeDay(FiveMinuteDay);
    const QString unit = QStringLiteral("U001");
    day->AddUnitTarget(unit, 10, 77, 66, false);
    // Both missing markers in one record, one for the target and one for the initial MW.
    day->AddUnitTarget(unit, 11, QV2::Missing, 31000, false);
    day->AddFixedLoad(unit, false, 20, 9); // the bands read 0 while it lasts
    day->AddBidQuantity(unit, false, 4, 20, 35);
    day->AddBidQuantity(unit, false, 4, 21, 36);
    const TQuorvaneDataFile fine = Open(*day, false);
    const auto volume = [&](int index, int period) {
        // U001 is the second unit built, hence position 1.
        return fine.UnitVolume(index, 1, period, TPowerFlowDirection::Generation, false);
    };

    EXPECT_DOUBLE_EQ(volume(uvTarget, 10), 77);
    EXPECT_DOUBLE_EQ(volume(uvInitialMW, 10), 66);
    // At five minutes a missing unit value reads as 0, unlike a region price, which reads as NaN.
    EXPECT_DOUBLE_EQ(volume(uvTarget, 11), 0);
    EXPECT_DOUBLE_EQ(volume(uvInitialMW, 11), 0);
    EXPECT_DOUBLE_EQ(volume(uvFixedLoad, 20), 9);
    // The 35 offered in period 20 is hidden by the fixed load of 9; in period 21 the band reads
    // its 36 again.
    EXPECT_DOUBLE_EQ(volume(4, 20), 0);
    EXPECT_DOUBLE_EQ(volume(4, 21), 36);
    EXPECT_DOUBLE_EQ(volume(0, 21), 0);
}

TEST_F(DataFileTest, MissingUnitValuesAreLeftOutOfHalfHourMeans)
{
    auto day = MakeDay(ThirtyMinuteDay);
    const QString unit = QStringLiteral("U000");
    // Intervals 1 and 3 get QV2::Missing, 4 and 6 get 31000, so both markers have to be left out
    // of the mean.
    for (int k = 1; k <= 6; ++k) // half hour 1: 10, 20 and four markers
        day->AddUnitTarget(unit, k, k == 2 ? 10 : k == 5 ? 20 : (k % 2 ? QV2::Missing : 31000), 0, false);
    for (int k = 7; k <= 12; ++k)
        day->AddUnitTarget(unit, k, QV2::Missing, 0, false);
    // On this day a trading period is a whole half hour, so one missing period leaves half hour 3
    // without a value.
    day->AddFixedLoad(unit, false, 3, QV2::Missing);
    const TQuorvaneDataFile half = Open(*day, true);
    const auto volume = [&](int index, int p) {
        return half.UnitVolume(index, 0, p, TPowerFlowDirection::Generation, false);
    };

    // (10 + 20) / 2, over the two targets present.
    EXPECT_DOUBLE_EQ(volume(uvTarget, 1), 15);
    EXPECT_TRUE(std::isnan(volume(uvTarget, 2)));
    EXPECT_TRUE(std::isnan(volume(uvFixedLoad, 3)));
    // The initial MW was stored as 0 in all six intervals, a real value that must not be taken for
    // a missing one.
    EXPECT_DOUBLE_EQ(volume(uvInitialMW, 1), 0);
}

TEST(DataFileValues, OnlyTheMissingMarkersAreInvalid)
{
    EXPECT_FALSE(TQuorvaneDataFile::IsValidValue(-31000));
    EXPECT_FALSE(TQuorvaneDataFile::IsValidValue(31000));
    // The neighbours of the markers count as valid, and so does NaN, so callers have to test for
    // NaN separately.
    for (double v : {0.0, -30999.0, 31001.0, std::nan("")})
        EXPECT_TRUE(TQuorvaneDataFile::IsValidValue(v)) << v;
}

TEST_F(DataFileTest, VariablesFollowTheirUnitsFromFileToFile)
{
    auto first = NewDay(FiveMinuteDay);
    BuildDay(*first, 3, 0, 0, 0, 0); // U000 U001 U002
    auto second = NewDay(FiveMinuteDay + 1);
    // The second file lacks U001 and puts U002 first, so one variable loses its unit and the other
    // moves from position 2 to 0.
    for (const char* name : {"U002", "U000"})
        BuildUnit(*second, QString::fromLatin1(name), false, 1);

    TVariableList variables;
    variables.Add(QStringLiteral("Bid Stack"), QStringLiteral("u001"));
    variables.Add(QStringLiteral("Bid Stack"), QStringLiteral("U002"));
    EXPECT_EQ(variables[0].UnitIndex(), -1);
    EXPECT_EQ(variables[0].BDUDirection(), TPowerFlowDirection::Unknown);

    variables.MapIndicies(*first, TPowerFlowDirection::Unknown);
    EXPECT_EQ(variables[0].UnitIndex(), -1); // identifiers are looked up as written
    EXPECT_EQ(variables[1].UnitIndex(), 2);

    // Position 1 in the first file is U001, which matches "u001" without regard to case, so the
    // mapping keeps it although a lookup by identifier finds nothing.
    variables[0].SetUnitIndex(1); // a kept position compares names ignoring case
    variables.MapIndicies(*first, TPowerFlowDirection::Unknown);
    EXPECT_EQ(variables[0].UnitIndex(), 1);

    variables.MapIndicies(*second, TPowerFlowDirection::Unknown);
    // Position 1 now holds U000, so the kept position no longer fits, and the lookup that follows
    // fails.
    EXPECT_EQ(variables[0].UnitIndex(), -1);
    EXPECT_EQ(variables[1].UnitIndex(), 0);

    variables.MapIndicies(*first, TPowerFlowDirection::Generation);
    EXPECT_EQ(variables[1].UnitIndex(), 2);
    // The direction passed to the mapping is stored in the variable along with its position.
    EXPECT_EQ(variables[1].BDUDirection(), TPowerFlowDirection::Generation);
}

TEST_F(DataFileTest, AFailedReadAddsNothing)
{
    TQuorvaneDataFileList files;
    auto day = MakeDay(FiveMinuteDay);
    ASSERT_TRUE(day->SaveToFile(TQuorvaneFile::FileName(Folder(), FiveMinuteDay)).startsWith(u"Data saved"));
    files.Add(Folder(), FiveMinuteDay, true, FMarket);
    // No file was saved for this day.
    EXPECT_ANY_THROW(files.Add(Folder(), FiveMinuteDay + 1, true, FMarket));

    QFile file(TQuorvaneFile::FileName(Folder(), FiveMinuteDay + 2));
    const QByteArray bytes = Bytes(*day);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.left(bytes.size() / 2));
    // Closing flushes the half-written day to disk before Add tries to read it.
    file.close();
    EXPECT_ANY_THROW(files.Add(Folder(), FiveMinuteDay + 2, true, FMarket));

    // The day added first is still there, and neither failed Add left an entry behind.
    ASSERT_EQ(files.Count(), 1);
    EXPECT_EQ(files[0].FileDate(), FiveMinuteDay);
    EXPECT_TRUE(files[0].HalfHourly());
}

} // namespace
} // namespace qv::test
