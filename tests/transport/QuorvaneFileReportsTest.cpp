/*
 * Checks what a TQuorvaneFile produces and how it is changed: validation texts, the CSV export,
 * the Add methods that fill a day, a save and reload, and the operations that derive or repair
 * unit and interconnector data. Each test builds its own day, alters a few values and compares
 * results with figures worked out by hand. Entry order is a common thread, because price setters
 * are stored as entry indexes and must be renumbered when load sides move. Whether a new entry
 * starts as zeros or as missing depends on the method that created it, and the repairs build on
 * that difference.
 */
#include "QV2TestSupport.h"

#include "TextFile.h"

#include <cmath>

using namespace qv;
using namespace qv::test;

namespace {

using Day = std::unique_ptr<TQuorvaneFile>;
constexpr auto Unknown = TPowerFlowDirection::Unknown;

// Adds nothing to the base fixture; it gives these tests their own suite name.
class QV2Reports : public QV2Test
{
};

// The lines of one section of an export, its title excluded, up to the empty line.
QStringList Section(const QStringList& lines, const QString& title)
{
    // The title must match a whole line. An unknown title gives an empty list, so a test that
    // indexes the result relies on the section being there.
    const qsizetype at = lines.indexOf(title);
    if (at < 0)
        return {};
    QStringList result;
    for (qsizetype i = at + 1; i < lines.size() && !lines[i].isEmpty(); ++i)
        result << lines[i];
    return result;
}

} // namespace

TEST_F(QV2Reports, ValidationTexts)
{
    const Day day = NewDay(2024, 7, 1);
    BuildDay(*day, 2, 1, 2, 2, 3);
    // With true the text covers problems alone and is empty when there are none; with false the
    // counts come first. The 3 units are two primary entries plus one load side.
    EXPECT_EQ(day->ValidateData(true), "");
    EXPECT_EQ(day->ValidateData(false), "2 Regions, 2 Interconnectors, 3 Units, 3 Binding Constraints, No missing values");

    day->AddRegionPrice("R1", 5, -31000);
    // Price and last value both count as missing, so the limit is not the exact code -31000:
    // -30000 already qualifies. With the price of interval 5 that makes 3 in R1.
    day->AddRegionData("R1", 6, -30000, 1, 1, -30500);
    // Setters are reported apart from the other values, so all 288 intervals of R0 show up as
    // "price setter 288".
    for (int k = 1; k <= 288; ++k)
        day->AddRegionSetter("R0", k, QV2::Missing, true);
    day->AddInterconnectorData("L1", 9, -31000, 0, -31000);
    day->AddUnitTarget("U001", 3, QV2::Missing, 0, false);
    day->AddFixedLoad("U000", true, 4, -1);   // a negative load-side bid
    // Together with the negative fixed load this gives the 2 reported for U000. Faults on a load
    // side appear under the plain unit code, without the $.
    day->AddBidPrice("U000", true, 2, -31000);
    EXPECT_EQ(day->ValidateData(true),
              "Missing values, price setter 288 in R0, 3 in R1, 2 in L1, 1 in U001, 2 in U000");
    EXPECT_EQ(day->ValidateData(false),
              "2 Regions, 2 Interconnectors, 3 Units, 3 Binding Constraints, Missing values, price setter 288 in R0, "
              "3 in R1, 2 in L1, 1 in U001, 2 in U000");
}

TEST_F(QV2Reports, PlausibleContents)
{
    struct Case { int units, regions, links, missing; bool plausible; };
    // Each limit is tested from both sides: at least 100 units, 2 regions and 2 interconnectors.
    // With 100 units there are 100 x 288 = 28800 targets, and 1440 missing ones, five percent, are
    // already too many.
    const Case cases[] = {
        {400, 5, 6, 0, true}, {99, 5, 6, 0, false}, {100, 2, 2, 0, true}, {100, 1, 2, 0, false},
        {100, 2, 1, 0, false}, {100, 2, 2, 1439, true}, {100, 2, 2, 1440, false},
    };
    for (const Case& c : cases) {
        const Day day = NewDay(2024, 7, 1);
        for (int i = 0; i < c.units; ++i)
            day->AddUnitTarget(QStringLiteral("U%1").arg(i), 1, 0, 0, true);
        BuildDay(*day, 0, 0, c.regions, c.links, 0);
        // Spreads the gaps over the units, one interval at a time: with 100 units, k = 250 lands
        // on unit 50 in array element 2.
        for (int k = 0; k < c.missing; ++k)
            day->Unit(k % c.units).Target[static_cast<std::size_t>(k / c.units)] = QV2::Missing;
        EXPECT_EQ(day->ValidateContents(), c.plausible) << c.units << " " << c.regions << " " << c.links << " " << c.missing;
    }
}

TEST_F(QV2Reports, ExportToCSV)
{
    const Day day = NewDay(2021, 6, 1);
    BuildDay(*day, 2, 1, 5, 2, 2);
    day->AddRegionPrice("R0", 1, -31000);
    // The day has three entries, 0 to 2, so index 9 points at nothing and the export has to print
    // "Undefined" for it.
    day->AddRegionSetter("R1", 2, 9, true); // no such entry
    const QString path = Path("day.csv");
    day->ExportToCSV(path);
    TTextFormat format;
    const QStringList lines = TextFile::ReadLines(path, format);
    EXPECT_EQ(format, TTextFormat{});

    const QStringList regional = Section(lines, "Regional Data");
    // One header line and 288 intervals.
    ASSERT_EQ(regional.size(), 289);
    const QStringList header = regional[0].split(u',');
    // The time column plus six values for each of five regions makes 31. Columns are grouped by
    // value and not by region, so the five setters fill columns 26 to 30.
    ASSERT_EQ(header.size(), 31);
    EXPECT_EQ(header.mid(0, 3), QStringList({"Time-ending", "R0 Price", "R1 Price"}));
    EXPECT_EQ(header.mid(26), QStringList({"R0 Setter", "R1 Setter", "R2 Setter", "R3 Setter", "R4 Setter"}));
    EXPECT_EQ(regional[1].section(u',', 0, 2), "04:05,NAN,41.2500");
    EXPECT_TRUE(regional[288].startsWith("04:00,"));

    EXPECT_EQ(Section(lines, "Interconnector Data")[0], "Time-ending,L0 Flow,L1 Flow,L0 Import Limit,L1 Import Limit,"
                                                         "L0 Export Limit,L1 Export Limit");
    EXPECT_EQ(Section(lines, "Interconnector Data")[1], "04:05,-143.5000,-143.5000,-500.0000,-501.0000,600.0000,601.0000");
    // Targets are listed for primary entries alone, whereas the bid sections below add a column
    // for the load side, headed with the same code U000.
    EXPECT_EQ(Section(lines, "Unit Dispatch Target Data")[0], "Time-ending,U000,U001");
    EXPECT_EQ(Section(lines, "Unit Initial MW").size(), 289);

    const QStringList prices = Section(lines, "Unit Bid Prices");
    ASSERT_EQ(prices.size(), 11);
    EXPECT_EQ(prices[0], "Band,Band,U000,U001,U000");
    EXPECT_EQ(prices[1], "Band,1,-962.5000,-961.5000,-955.5000");

    // The quantities run into the price setters without an empty line.
    const QStringList quantities = Section(lines, "Unit Bid Quantities");
    ASSERT_EQ(quantities.size(), 1 + 48 * 11 + 1 + 1 + 288);
    EXPECT_EQ(quantities[0], "Time-ending,Band,U000,U001,U000");
    EXPECT_EQ(quantities[1], "04:30,Fixed Load,0,0,0");
    EXPECT_EQ(quantities[2].section(u',', 0, 1), "04:30,1");
    EXPECT_EQ(quantities[48 * 11].section(u',', 0, 1), "04:00,10");
    EXPECT_EQ(quantities[48 * 11 + 1], "Price Setters");
    const QStringList setters = Section(lines, "Price Setters");
    EXPECT_EQ(setters[0], "Time-ending,R0,R1,R2,R3,R4");
    // Second interval, in which R1 was given the index without an entry. The other regions name
    // U000.
    EXPECT_EQ(setters[2], "04:10,U000,Undefined,U000,U000,U000");

    EXPECT_EQ(Section(lines, "Constraints"), QStringList({"Name,Period,Marginal Value,Limit", "C0,1,0.0000,100.0000",
                                                          "C1,2,1.5000,101.0000"}));

    // A failed export raises and keeps the old file.
    EXPECT_THROW(day->ExportToCSV(Path("missing/day.csv")), EInOutError);
}

TEST_F(QV2Reports, Builders)
{
    const Day day = NewDay(2024, 7, 1);
    // A load side of a new unit brings its primary entry, filled with the missing code.
    day->AddBidPrice("NEW1", true, 3, 12.5);
    // One call made two entries, the primary first, so a load side has a primary to belong to.
    ASSERT_EQ(day->UnitCount(), 2);
    EXPECT_EQ(day->Unit(0).Code(), "NEW1");
    EXPECT_EQ(day->Unit(0).Target[0], QV2::Missing);
    EXPECT_TRUE(std::isnan(day->BidPrice(0, 3, Unknown)));
    EXPECT_EQ(day->Unit(1).Code(), "NEW1$");
    EXPECT_EQ(day->Unit(1).GetPrice(3), 12.5);

    // A target with AllowAdd makes a primary entry of zeros; without it nothing.
    day->AddUnitTarget("ADD1", 7, 40, 38, true);
    // None of these three calls creates an entry for an unknown unit, nor do they raise; the count
    // below stays at 3. AddBidPrice above did create one.
    day->AddUnitTarget("NOPE", 7, 40, 38, false);
    day->AddFixedLoad("NOPE", false, 1, 5);
    day->AddBidQuantity("NOPE", false, 1, 1, 5);
    ASSERT_EQ(day->UnitCount(), 3);
    const TUnitData& added = day->Unit(2);
    EXPECT_EQ(added.Target[6], 40);
    EXPECT_EQ(added.InitialMW[6], 38);
    EXPECT_EQ(added.Target[0], 0);
    EXPECT_EQ(added.GetPrice(1), 0);
    // Dispatch intervals run from 1 to 288. On this date trading periods are five minutes long and
    // share that range, so 0 and 289 fail for them too.
    EXPECT_EQ(MessageOf<Exception>([&] { day->AddUnitTarget("ADD1", 289, 1, 1, false); }),
              "Invalid dispatch period = 01/07/2024, 289");
    EXPECT_EQ(MessageOf<Exception>([&] { day->AddFixedLoad("ADD1", false, 0, 1); }),
              "Invalid trading period = 01/07/2024, 0");
    EXPECT_EQ(MessageOf<Exception>([&] { day->AddBidQuantity("ADD1", false, 1, 289, 1); }),
              "Invalid trading period = 01/07/2024, 289");

    // A setter already known stays unless updates are allowed.
    day->AddRegionSetter("NSW1", 1, 3, false);
    // The first call could store 3 despite the same flag, because the setter was still missing
    // then.
    day->AddRegionSetter("NSW1", 1, 5, false);
    EXPECT_EQ(day->Setter(0, 1), 3);
    day->AddRegionSetter("NSW1", 1, 5, true);
    EXPECT_EQ(day->Setter(0, 1), 5);
    // Takes the region by index, then the maximum and the minimum.
    day->AddTemperature(0, 31, 12);
    EXPECT_EQ(day->Regions()[0].MaxTemp, 31);
    EXPECT_EQ(day->Regions()[0].MinTemp, 12);
    EXPECT_EQ(day->Regions()[0].Setter[1], QV2::Missing);
    EXPECT_EQ(day->FindOrAddRegion("nsw1"), 0);

    day->AddConstraint("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, 1.5, 2.5);
    // IDs are cut to 20 characters, so of the 26 letters those up to T remain, and lookups must
    // use the shortened form.
    EXPECT_EQ(day->Constraint(0).ID.ToString(), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_TRUE(std::isnan(day->MarginalValue("ABCDEFGHIJKLMNOPQRST", 5))); // indexed on loading
    day->IndexConstraints();
    EXPECT_EQ(day->MarginalValue("ABCDEFGHIJKLMNOPQRST", 5), 1.5);
}

TEST_F(QV2Reports, SettersFollowTheirUnitsIntoTheFileOrder)
{
    // In memory: A, A$, B, B$, C. In the file: A, B, C, A$, B$.
    const Day day = NewDay(2024, 7, 1);
    for (const char* name : {"A", "B"}) {
        BuildUnit(*day, QString::fromLatin1(name), false, 1);
        BuildUnit(*day, QString::fromLatin1(name), true, 2);
    }
    BuildUnit(*day, "C", false, 3);
    // Makes sure the load side of A sits between the two primaries; otherwise saving would not
    // move anything and the test would prove nothing.
    ASSERT_EQ(day->Unit(2).Code(), "B");
    // Cycles through -1 to 4, that is no setter and each of the five entries: k = 1 gives -1, k =
    // 3 gives 1 and k = 6 gives 4.
    for (int k = 1; k <= 288; ++k)
        day->AddRegionSetter("NSW1", k, static_cast<std::int16_t>((k - 1) % 6 - 1), true);

    const Day loaded = RoundTrip(*day);
    ASSERT_EQ(loaded->GetUnitNames(), QStringList({"A", "B", "C"}));
    for (int k = 1; k <= 288; ++k) {
        // The indexes may differ after loading, but they must lead to the same unit and the same
        // side. The name alone is not enough, since A and A$ are both called "A".
        const int before = day->Setter(0, k);
        const int after = loaded->Setter(0, k);
        ASSERT_EQ(loaded->UnitName(after), day->UnitName(before)) << k;
        // An undefined setter has no entry, so its side is not compared.
        ASSERT_EQ(loaded->UnitName(after) == "Undefined" || loaded->IsSecondary(after) == day->IsSecondary(before), true);
    }
    EXPECT_EQ(loaded->Setter(0, 1), -1);
    EXPECT_EQ(loaded->Setter(0, 3), 3); // A$ moved behind C
    EXPECT_EQ(loaded->Setter(0, 4), 1); // B
}

TEST_F(QV2Reports, LinkDispatch)
{
    using TOperation = void (TQuorvaneFile::*)();
    // The three operations differ in the interconnector they read and the two units they write, so
    // one table drives them all. A positive flow goes to the first unit.
    struct Case { TOperation operation; const char* link; const char* first; const char* second; };
    const Case cases[] = {
        {&TQuorvaneFile::SetBasslinkDispatch, "T-V-MNSP1", "BLNKVIC", "BLNKTAS"},
        {&TQuorvaneFile::SetDirectlinkDispatch, "N-Q-MNSP1", "DLNKQLD", "DLNKNSW"},
        {&TQuorvaneFile::SetMurraylinkDispatch, "V-S-MNSP1", "MLNKSA", "MLNKVIC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const Day day = NewDay(2024, 7, 1);
        day->AddUnitTarget(c.first, 1, 9, 0, true);
        day->AddUnitTarget(c.second, 1, 9, 0, true);
        // Covers both directions, zero, a missing flow and two halves. Rounding goes to the even
        // neighbour, so 2.5 becomes 2 and 3.5 becomes 4, while -80.6 becomes 81 on the second
        // unit.
        const float flows[] = {120.4f, -80.6f, 0.0f, 2.5f, -31000.0f, 3.5f};
        for (int k = 0; k < 6; ++k)
            day->AddInterconnectorData(c.link, k + 1, flows[k], 0, 0);
        // Without the interconnector nothing changes.
        const Day without = NewDay(2024, 7, 1);
        without->AddUnitTarget(c.first, 1, 9, 0, true);
        without->AddUnitTarget(c.second, 1, 9, 0, true);
        (without.get()->*c.operation)();
        EXPECT_EQ(without->UnitTarget(0, 1, false), 9);

        (day.get()->*c.operation)();
        const int first = day->UnitIndex(c.first, Unknown);
        const int second = day->UnitIndex(c.second, Unknown);
        // In each interval the unit on the other side is set to 0, replacing the 9 it held in
        // interval 1. A missing flow makes both targets missing.
        const int expectFirst[] = {120, 0, 0, 2, QV2::Missing, 4};
        const int expectSecond[] = {0, 81, 0, 0, QV2::Missing, 0};
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(day->UnitTarget(first, k + 1, false), expectFirst[k]) << k;
            EXPECT_EQ(day->UnitTarget(second, k + 1, false), expectSecond[k]) << k;
        }
    }
}

TEST_F(QV2Reports, Repairs)
{
    const Day day = NewDay(2024, 7, 1);
    day->AddBidPrice("GAP", false, 1, 1);      // targets start missing
    // Interval 1 of GAP stays missing, and that is what marks its targets for repair; LATE has a
    // value there and keeps its later gap.
    day->AddUnitTarget("GAP", 2, 10, 0, false);
    day->AddUnitTarget("LATE", 1, 5, 0, true); // targets start present
    day->AddUnitTarget("LATE", 3, QV2::Missing, 0, false);
    day->AddInterconnectorData("L0", 2, 50, 60, 70); // interval 1 missing in all three arrays
    // Just the import limit is missing in interval 1. Interval 2 then supplies a valid 0 for it,
    // which leaves 287 values to fill.
    day->AddInterconnectorData("L1", 1, 1, -31000, 2);
    day->AddInterconnectorData("L1", 2, -31000, 0, -31000);

    // GAP: 287 targets; L0: 3 x 287 values; L1: the import limits' 287.
    EXPECT_EQ(day->Repair1(), 287 + 3 * 287 + 287);
    EXPECT_EQ(day->UnitTarget(0, 1, false), 0);
    EXPECT_EQ(day->UnitTarget(0, 2, false), 10);
    // Each array is judged by its own first interval, so a gap that starts later stays visible as
    // missing.
    EXPECT_EQ(day->UnitTarget(1, 3, false), QV2::Missing);
    EXPECT_EQ(day->MeteredFlow(0, 1), 0);
    EXPECT_EQ(day->MeteredFlow(0, 2), 50);
    EXPECT_TRUE(std::isnan(day->MeteredFlow(1, 2)));
    EXPECT_EQ(day->ImportLimit(1, 1), 0);
    // A second run finds every repaired array starting with a value, so it changes nothing.
    EXPECT_EQ(day->Repair1(), 0);

    // Without the unit MLSP1 there is nothing to do, and the count is 0.
    EXPECT_EQ(day->RepairMuggaLane(), 0);
    day->AddUnitTarget("MLSP1", 1, 0, 12345, true);
    day->AddUnitTarget("MLSP1", 2, 0, -2999, false);
    // The count covers all 288 intervals, including those whose initial MW is 0.
    EXPECT_EQ(day->RepairMuggaLane(), 288);
    const int mlsp = day->UnitIndex("MLSP1", Unknown);
    // Values are divided by 1000 and cut towards zero: 12345 becomes 12, and -2999 becomes -2, not
    // -3.
    EXPECT_EQ(day->UnitInitialMW(mlsp, 1, false), 12);
    EXPECT_EQ(day->UnitInitialMW(mlsp, 2, false), -2);
}
