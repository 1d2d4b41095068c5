/*
 * Checks TYestbidFile from its date arithmetic up to whole files and units loaded on demand. Tests
 * add day offers and period rows to a TYestbidFixture, which writes them as a plain or an indexed
 * file, and Reader wraps the bytes without loading them. LoadFromCSV must run first: for a plain
 * file it reads everything, and for an indexed one just the day offers, after which LoadDUIDs
 * fetches the periods of chosen units. Its result counts the period rows that found no version.
 */
#include "BidFileFixture.h"
#include "ZuExceptions.h"
#include "ZuYestbidProcessor.h"

#include "DateTimeCore.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

using D = TPowerFlowDirection;

const TIntDate May16 = TIntDate(EncodeDate(2019, 5, 16));  // 30-minute periods
const TIntDate Oct5 = TIntDate(EncodeDate(2021, 10, 5));   // compact, five-minute

// Leaves the load to the caller, so that a test can check a failure or a count. Without a market
// it makes an empty one; a test passes its own when the type of a unit matters.
std::unique_ptr<TYestbidFile> Reader(TIntDate date, const QByteArray& data, IMarketDataPtr market = nullptr)
{
    auto reader = std::make_unique<TYestbidFile>(date, QStringLiteral("fixture.CSV"), QStringLiteral("ENERGY"),
                                                 market ? market : std::make_shared<TMarketData>());
    reader->SetData(data);
    return reader;
}

// Sets bands 1 and 2, at indexes 0 and 1, and leaves the other eight at 0.
std::array<double, 10> Bands(double first, double second = 0)
{
    std::array<double, 10> b{};
    b[0] = first;
    b[1] = second;
    return b;
}

} // namespace

TEST(YestbidFile, OfferDatesGiveTheirFirstSlot)
{
    const TYestbidFile reader(May16, QString(), QStringLiteral("ENERGY"), nullptr);
    struct TCase
    {
        TDateTime Offer;
        int First;
    };
    // The slots are 0-based and slot 0 ends at 04:05, so slot 73 runs from 10:05 to 10:10. An
    // offer takes effect in the first slot that starts more than a minute after it: 10:03:59.999
    // still makes slot 73, and 10:04 waits for 74. Offers from before the day give 0, and one too
    // late for the day gives 288, one past the last slot.
    const TCase cases[] = {
        {EncodeDateTime(2019, 5, 16, 10, 2, 0, 0), 73},
        {EncodeDateTime(2019, 5, 16, 10, 4, 0, 0), 74},
        {EncodeDateTime(2019, 5, 16, 10, 3, 59, 999), 73},
        {EncodeDateTime(2019, 5, 15, 14, 0, 0, 0), 0},
        {EncodeDateTime(2019, 5, 16, 3, 50, 0, 0), 0},
        {EncodeDateTime(2019, 5, 17, 3, 53, 0, 0), 287},
        {EncodeDateTime(2019, 5, 17, 4, 10, 0, 0), 288},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(reader.OfferDateToFirstPeriod(c.Offer), c.First) << c.First;
}

TEST(YestbidFile, PeriodEndsGiveTheirSlots)
{
    struct TCase
    {
        TIntDate File;
        TDateTime Ending;
        // Both ends are included. Mind the base when comparing with OfferDateToFirstPeriod: the
        // period ending 10:05 is 73 here and slot 72 there.
        int First, Last; // 1-based
    };
    // A half-hour end covers the six slots up to it, so 04:30 gives 1 to 6. On the eve the length
    // changes at midnight: the end at 00:00 is still a half hour, 235 to 240, and 00:05 is the
    // single period 241.
    const TCase cases[] = {
        {May16, EncodeDateTime(2019, 5, 16, 4, 30, 0, 0), 1, 6},
        {May16, EncodeDateTime(2019, 5, 17, 4, 0, 0, 0), 283, 288},
        {Eve, EncodeDateTime(2021, 10, 1, 0, 0, 0, 0), 235, 240},
        {Eve, EncodeDateTime(2021, 10, 1, 0, 5, 0, 0), 241, 241},
        {Oct5, EncodeDateTime(2021, 10, 5, 10, 5, 0, 0), 73, 73},
    };
    for (const TCase& c : cases) {
        const TYestbidFile reader(c.File, QString(), QStringLiteral("ENERGY"), nullptr);
        int first = 0;
        int last = 0;
        reader.OfferTimeToPeriod(c.Ending, first, last);
        EXPECT_EQ(first, c.First) << c.File << " " << c.Ending;
        EXPECT_EQ(last, c.Last) << c.File << " " << c.Ending;
    }
}

TEST(YestbidFile, EveryDatedLayoutLoads)
{
    struct TCase
    {
        TYestLayout Layout;
        TIntDate File;
        const char* Period; // a period end on that day
        int Slot;           // its first slot index
        double PASA;        // what the reader keeps of PASA 9
        // Whether the RAISE6SEC day offer is read as well as the ENERGY one. The two share an
        // offer date, so they meet in one version.
        bool OtherTypeKept;
    };
    // The slots follow from the period ends: 05:00 closes the second half hour, slots 6 to 11, and
    // 04:10 closes the second five-minute period, slot 1.
    const TCase cases[] = {
        {TYestLayout::Old, TIntDate(EncodeDate(2003, 11, 26)), "2003/11/26 04:30:00", 0, 0, true},
        {TYestLayout::Long, May16, "2019/05/16 05:00:00", 6, 9, false},
        {TYestLayout::Compact, Oct5, "2021/10/05 04:10:00", 1, 9, false},
    };
    for (const TCase& c : cases) {
        TYestbidFixture f(c.Layout);
        const QString day = QString::fromLatin1(c.Period).left(10);
        // Makes the offer date the day before by taking 1 from the day number: "2019/05/16" gives
        // "2019/05/15 01:00:00". This works for days after the first of a month, so a new case
        // must not use the first.
        const QString offer = day.left(8) + QStringLiteral("%1 01:00:00").arg(day.mid(8).toInt() - 1, 2, 10, QChar('0'));
        f.Day({"U1", offer, "initial", {-1000, 0, 50}});
        // Comes after the ENERGY row so that, where both are kept, its price of 1 replaces -1000.
        f.Day({"U1", offer, "fcas", {1, 2}, "", "RAISE6SEC"});
        TPeriodRow row{"U1", offer, c.Period, 80, Bands(30, 50)};
        row.PASA = 9;
        f.Period(row);
        {
            // The compact layout is always row-compressed, the others never.
            const bool compressed = c.Layout == TYestLayout::Compact;
            auto reader = Reader(c.File, f.Plain(compressed));
            EXPECT_EQ(reader->LoadFromCSV(), 0);
            // A plain file has no index, so its periods are loaded at once and there is nothing to
            // fetch per unit.
            EXPECT_FALSE(reader->SupportsLoadingPerDUID());
            const TNemBidOffersForUnit* unit = reader->BidsForUnits().Find("U1");
            ASSERT_NE(unit, nullptr);
            // Before 27 November 2003 every bid type is kept: one version, its prices
            // from the row read last.
            ASSERT_EQ(unit->Count(), 1);
            const TNemBidStackForDirection* s = (*unit)[0].Stack(D::Unknown);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->Band(0).Price(), c.OtherTypeKept ? 1 : -1000);
            EXPECT_EQ(s->Availability(c.Slot), 80);
            EXPECT_EQ(s->Band(1).Quantity(c.Slot), 50);
            EXPECT_EQ(s->PASAAvailability(c.Slot), c.PASA);
            EXPECT_TRUE(unit->PeriodDataLoaded());
            EXPECT_EQ(reader->TotalVersions(), 1);
        }
    }
}

TEST(YestbidFile, BidirectionalUnitKeepsTwoDirectionsInOneVersion)
{
    auto market = std::make_shared<TMarketData>();
    // The type must be set before the load, as the reader gets its knowledge of the unit from this
    // market.
    market->AddUnit("BDU1")->SetDispatchableUnitType(TDispatchableUnitType::Bidirectional);
    TYestbidFixture f(TYestLayout::Compact);
    const QString offer = "2021/10/04 12:00:00";
    f.Day({"BDU1", offer, "gen side", {10}, "GEN"});
    // The same offer date as the row above, so it adds a direction to that version and not a
    // second version. The version keeps the reason of the first row.
    f.Day({"BDU1", offer, "load side", {-10}, "LOAD"});
    f.Period({"BDU1", offer, "2021/10/05 04:05:00", 100, Bands(100), 0, 0, "GEN"});
    // The direction is in lower case here and in capitals in the day offer, and both must reach
    // the same stack.
    f.Period({"BDU1", offer, "2021/10/05 04:05:00", 60, Bands(0, 60), 0, 0, "load"});
    auto reader = Reader(Oct5, f.Plain(true), market);
    reader->LoadFromCSV();
    const TNemBidOffersForUnit* unit = reader->BidsForUnits().Find("BDU1");
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->Count(), 1);
    const TNemBidsForOffer& v = (*unit)[0];
    EXPECT_EQ(v.Reason(), "gen side");
    EXPECT_EQ(v.MarketUnit(), market->GetUnit("BDU1").get());
    EXPECT_EQ(v.BidStack(D::Load)->Band(1).Quantity(0), 60);
    EXPECT_EQ(v.BidStack(D::Generation)->Band(0).Quantity(0), 100);
    EXPECT_EQ(v.BidStack(D::Load)->Band(0).Price(), -10);
}

TEST(YestbidFile, RowsStartingAgainTakeTheNextEmptyVersion)
{
    // Two versions share an offer date only when the file repeats one: the second run
    // of rows of a key goes back to the start and fills the next version still empty.
    TYestbidFixture f(TYestLayout::Long);
    const QString offer = "2019/05/15 12:00:00";
    f.Day({"U1", offer, "a", {1}, "GEN"});
    f.Period({"U1", offer, "2019/05/16 04:30:00", 10, Bands(10), 0, 0, "GEN"});
    f.Period({"U1", offer, "2019/05/16 05:00:00", 10, Bands(10), 0, 0, "GEN"});
    f.Period({"U1", offer, "2019/05/16 04:30:00", 20, Bands(20), 0, 0, "GEN"});
    auto reader = Reader(May16, f.Plain(false));
    // The only version is already filled at slot 0: no version takes the third row.
    EXPECT_EQ(reader->LoadFromCSV(), 1);
    // The refused row must not overwrite anything: slot 0 keeps 10, not 20, and slot 6, where the
    // 05:00 period starts, is untouched.
    const TNemBidStackForDirection* s = reader->BidsForUnits().Find("U1")->Last().Stack(D::Generation);
    EXPECT_EQ(s->Band(0).Quantity(0), 10);
    EXPECT_EQ(s->Band(0).Quantity(6), 10);
}

TEST(YestbidFile, PeriodRowsWithoutAVersionAreSkippedAndTheDayLoads)
{
    TYestbidFixture f(TYestLayout::Long);
    const QString offer = "2019/05/15 12:00:00";
    f.Day({"U1", offer, "a", {1}});
    // No day offer for GHOST, and none of U1 at this offer date.
    f.Period({"GHOST", offer, "2019/05/16 04:30:00", 10, Bands(10)});
    // A second row of the same unknown unit is counted again: two rows of GHOST and one of U1 at
    // 13:00 make the 3 below.
    f.Period({"GHOST", offer, "2019/05/16 05:00:00", 10, Bands(10)});
    f.Period({"U1", "2019/05/15 13:00:00", "2019/05/16 04:30:00", 10, Bands(10)});
    // The one good row comes last, to show that the skipped ones do not stop the load.
    f.Period({"U1", offer, "2019/05/16 04:30:00", 30, Bands(30)});
    auto reader = Reader(May16, f.Plain(false));
    EXPECT_EQ(reader->LoadFromCSV(), 3);
    EXPECT_EQ(reader->BidsForUnits().Find("U1")->Last().Stack(D::Unknown)->Availability(0), 30);
    // Period rows do not create units; a day offer has to do that.
    EXPECT_EQ(reader->BidsForUnits().Find("GHOST"), nullptr);
}

TEST(YestbidFile, BadInputFailsNamingTheValueAndKeepsWhatWasRead)
{
    struct TCase
    {
        const char* Name;
        std::function<void(TYestbidFixture&)> Add;
        QString Message; // contained in the failure
    };
    const QString offer = "2019/05/15 12:00:00";
    // The first two cases break a day offer and the third a period row. The messages must quote
    // the text as it stood in the file.
    const TCase cases[] = {
        {"bad offer date", [&](TYestbidFixture& f) { f.Day({"U2", "2019/05", "x", {}}); },
         "Could not convert AEMO timestamp: 2019/05"},
        {"bad direction", [&](TYestbidFixture& f) { f.Day({"U2", offer, "x", {}, "SIDEWAYS"}); },
         "Invalid power flow direction = SIDEWAYS"},
        {"bad period end",
         [&](TYestbidFixture& f) { f.Period({"U1", offer, "2019/13/45 99:00:00", 1, Bands(1)}); }, "Parse error on line"},
    };
    for (const TCase& c : cases) {
        TYestbidFixture f(TYestLayout::Long);
        // Read before the bad row, so it must still be there after the failure.
        f.Day({"U1", offer, "a", {1}});
        c.Add(f);
        auto reader = Reader(May16, f.Plain(false));
        const QString message = LoadFailure(*reader);
        EXPECT_TRUE(message.startsWith("Parse error on line ")) << c.Name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(c.Message)) << c.Name << ": " << message.toStdString();
        EXPECT_NE(reader->BidsForUnits().Find("U1"), nullptr) << c.Name;
    }
    // A column the section lacks.
    const QByteArray noBidType = "I,YESTBID,BIDDAYOFFER,1,DUID,BIDOFFERDATE\r\nD,YESTBID,BIDDAYOFFER,1,U1,\"2019/05/15 12:00:00\"\r\n";
    auto reader = Reader(May16, noBidType);
    // The row is passed over without an error, and the count of 0 shows that it is not reported as
    // skipped either.
    EXPECT_EQ(reader->LoadFromCSV(), 0); // no BIDTYPE column: no row accepted
    // With BIDTYPE present the row is accepted, and the load then fails on the missing price
    // columns.
    const QByteArray noPrices = "I,YESTBID,BIDDAYOFFER,1,DUID,BIDTYPE,BIDOFFERDATE\r\nD,YESTBID,BIDDAYOFFER,1,U1,ENERGY,\"2019/05/15 12:00:00\"\r\n";
    reader = Reader(May16, noPrices);
    EXPECT_TRUE(LoadFailure(*reader).contains("Invalid column index: -1"));
    // Numbers that do not read, or read as infinite, count as 0.
    TYestbidFixture f(TYestLayout::Long);
    f.Day({"U1", offer, "a", {1}});
    f.Period({"U1", offer, "2019/05/16 04:30:00", 5, Bands(5)});
    // The pattern is the period row's availability, two zeros and band 1. The availability becomes
    // "inf" and the band "abc", and if the pattern were not found the checks below would see 5 in
    // place of 0.
    QByteArray bytes = f.Plain(false).replace(",5,0,0,5,", ",inf,0,0,abc,");
    reader = Reader(May16, bytes);
    reader->LoadFromCSV();
    const TNemBidStackForDirection* s = reader->BidsForUnits().Find("U1")->Last().Stack(D::Unknown);
    EXPECT_EQ(s->Availability(0), 0);
    EXPECT_EQ(s->Band(0).Quantity(0), 0);
}

// Gives the tests three units with two ENERGY versions apiece, six in all, and period rows for
// both versions. The units are added out of alphabetical order, so a test can tell the order of
// loading from the order of adding.
class YestbidIndexed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString duid : {"B1", "A1", "C1"}) {
            F.Day({duid, "2021/10/04 12:00:00", "day", {5}});
            // An offer at 10:02 first applies in slot 73, the one ending 10:10, for which the last
            // period row below gives its availability of 40.
            F.Day({duid, "2021/10/05 10:02:00", "rebid", {6}});
            // Shares the first offer's date but not its bid type. It must not add a version or
            // change a price when ENERGY is read.
            F.Day({duid, "2021/10/04 12:00:00", "fcas", {7}, "", "RAISE6SEC"});
            // Fills slots 0 to 5 of the first version with 10 to 15: p = 5 gives the end 04:30,
            // slot 5, and the value 15.
            for (int p = 0; p < 6; ++p)
                F.Period({duid, "2021/10/04 12:00:00",
                          QStringLiteral("2021/10/05 04:%1:00").arg(5 * (p + 1), 2, 10, QChar('0')), 10.0 + p,
                          Bands(10.0 + p)});
            F.Period({duid, "2021/10/05 10:02:00", "2021/10/05 10:10:00", 40, Bands(40)});
        }
    }
    // The test framework makes a new object for each test, so rows added in one do not reach
    // another.
    TYestbidFixture F{TYestLayout::Compact};
};

TEST_F(YestbidIndexed, OpensWithTheDayOffersAndLoadsUnitsOnDemand)
{
    auto reader = Reader(Oct5, F.Indexed(true));
    reader->LoadFromCSV();
    EXPECT_TRUE(reader->SupportsLoadingPerDUID());
    ASSERT_EQ(reader->BidsForUnits().Count(), 3);
    // Six versions from the day offers alone, although no period has been read yet.
    EXPECT_EQ(reader->TotalVersions(), 6);
    EXPECT_FALSE(reader->BidsForUnits().Find("A1")->PeriodDataLoaded());
    EXPECT_EQ(reader->BidsForUnits().Find("A1")->Last().FirstPeriod(), 73);

    QStringList events;
    const auto before = [&] { events << "before"; };
    // Notes a "+" when the unit's periods are already in place as the closure runs, so callers may
    // read them there.
    const auto unit = [&](const QString& duid, TNemBidOffersForUnit* u) {
        events << duid + (u && u->PeriodDataLoaded() ? "+" : "-");
    };
    const auto after = [&] { events << "after"; };
    reader->LoadDUIDs({"C1", "NOPE", "A1"}, false, before, unit, after);
    // A1 comes before C1 although it was asked for last, and NOPE, which the index lacks, is
    // passed over without a call.
    EXPECT_EQ(events, (QStringList{"before", "A1+", "C1+", "after"}));
    const TNemBidOffersForUnit* c1 = reader->BidsForUnits().Find("C1");
    EXPECT_EQ(c1->Last().Stack(D::Unknown)->Availability(73), 40);
    EXPECT_EQ((*c1)[0].Stack(D::Unknown)->Band(0).Quantity(5), 15);
    // Loaded or not indexed: no closure runs.
    events.clear();
    // With nothing left to load, even the closures for the start and the end stay silent.
    reader->LoadDUIDs({"A1", "NOPE"}, false, before, unit, after);
    EXPECT_TRUE(events.isEmpty());
    // A block whose copy tokens reached the block before would now read wrong rows:
    // B1's block follows A1's and still reads its own values.
    reader->LoadDUIDs({"B1"}, true, before, unit, after);
    EXPECT_EQ(reader->BidsForUnits().Find("B1")->Last().Stack(D::Unknown)->Band(0).Quantity(73), 40);
    // Loading periods fills the versions of the day offers and adds none.
    EXPECT_EQ(reader->BidsForUnits().Find("B1")->Count(), 2);
}

TEST_F(YestbidIndexed, OpeningHoldsNoSlotValuesUntilAUnitIsLoaded)
{
    auto reader = Reader(Oct5, F.Indexed(true));
    reader->LoadFromCSV();
    // Asks the stacks of all the unit's versions whether they hold slot values, because a quantity
    // of 0 alone does not tell an unloaded slot from an offer of nothing.
    const auto holds = [&](const QString& duid) {
        const TNemBidOffersForUnit* unit = reader->BidsForUnits().Find(duid);
        bool any = false;
        for (int i = 0; i < unit->Count(); ++i)
            any = any || (*unit)[i].Stack(D::Unknown)->HoldsSlotValues();
        return any;
    };
    EXPECT_FALSE(holds("A1"));
    EXPECT_FALSE(holds("B1"));
    // Reading a slot before the load is allowed and gives 0; the same slot gives 40 afterwards.
    EXPECT_EQ(reader->BidsForUnits().Find("A1")->Last().Stack(D::Unknown)->Availability(73), 0);
    // The closures may be left out. Loading A1 must not bring in the values of B1.
    reader->LoadDUIDs({"A1"}, false, nullptr, nullptr, nullptr);
    EXPECT_TRUE(holds("A1"));
    EXPECT_FALSE(holds("B1"));
    EXPECT_EQ(reader->BidsForUnits().Find("A1")->Last().Stack(D::Unknown)->Availability(73), 40);
}

// The same rows without an index are loaded whole by LoadFromCSV, so a later LoadDUIDs has nothing
// to do and calls none of its closures.
TEST_F(YestbidIndexed, AnUnindexedDayCallsNoClosure)
{
    auto reader = Reader(Oct5, F.Plain(true));
    reader->LoadFromCSV();
    EXPECT_EQ(reader->TotalVersions(), 6);
    EXPECT_TRUE(reader->BidsForUnits().Find("A1")->PeriodDataLoaded());
    int calls = 0;
    reader->LoadDUIDs({"A1"}, false, [&] { ++calls; }, [&](const QString&, TNemBidOffersForUnit*) { ++calls; },
                      [&] { ++calls; });
    EXPECT_EQ(calls, 0);
}

// The fixture has no LOWER5MIN rows. That is not an error: the load succeeds with no versions and
// nothing skipped.
TEST_F(YestbidIndexed, AMissingBidTypeYieldsNoVersions)
{
    auto reader = std::make_unique<TYestbidFile>(Oct5, "fixture.CSV", "LOWER5MIN", std::make_shared<TMarketData>());
    reader->SetData(F.Indexed(true));
    EXPECT_EQ(reader->LoadFromCSV(), 0);
    EXPECT_EQ(reader->TotalVersions(), 0);
}

TEST_F(YestbidIndexed, BadIndexEntriesFailBeforeAnyBlockIsRead)
{
    struct TCase
    {
        const char* Name;
        // Changes cells of the two index tables before the file is written, so the rest of the
        // file stays well formed.
        std::function<void(TRows& X, TRows& Y)> Tweak;
        QString Message;
    };
    // As the messages show, x has POSITION in cell 5 and SIZE in cell 6, and y has DUID in cell 5
    // and SIZE in cell 7. The large values do not fit 32 bits: 4000000000 would wrap to
    // -294967296, so the message must quote the number as written.
    const TCase cases[] = {
        {"position beyond", [](TRows& x, TRows&) { x[1][5] = "99999999999"; }, "POSITION 99999999999"},
        {"negative size", [](TRows&, TRows& y) { y[1][7] = "-5"; }, "SIZE -5"},
        {"size beyond", [](TRows& x, TRows&) { x[1][6] = "4000000000"; }, "SIZE 4000000000"},
        {"repeated unit", [](TRows&, TRows& y) { y[2][5] = y[1][5]; }, "Repeated index entry: BIDTYPE=ENERGY, DUID=B1"},
        {"not a number", [](TRows& x, TRows&) { x[1][5] = "12x"; }, "12x"},
    };
    for (const TCase& c : cases) {
        auto reader = Reader(Oct5, F.Indexed(true, c.Tweak));
        // The entries are checked on opening, before LoadDUIDs is called for a unit.
        const QString message = LoadFailure(*reader);
        EXPECT_TRUE(message.startsWith("Parse error on line ")) << c.Name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(c.Message)) << c.Name << ": " << message.toStdString();
    }
}

TEST_F(YestbidIndexed, EmptyBlocksAndFailedLoadsStillEndTheLoad)
{
    // SIZE 0: an empty block, read as nothing.
    auto reader = Reader(Oct5, F.Indexed(true, [](TRows&, TRows& y) { y[1][7] = "0"; }));
    reader->LoadFromCSV();
    int after = 0;
    QStringList loaded;
    reader->LoadDUIDs({"B1", "A1"}, false, nullptr,
                      [&](const QString& duid, TNemBidOffersForUnit*) { loaded << duid; }, [&] { ++after; });
    // B1 is reported although its block is empty, so a closure must not take a call as proof that
    // periods are there; PeriodDataLoaded tells.
    EXPECT_EQ(loaded, (QStringList{"A1", "B1"}));
    EXPECT_FALSE(reader->BidsForUnits().Find("B1")->PeriodDataLoaded());
    EXPECT_EQ(after, 1);

    // A damaged block: AfterLoadProc still runs, the units before it keep their data.
    QByteArray bytes = F.Indexed(true);
    // Swaps four characters for four, so that the positions and sizes in the index still fit. The
    // last such date lies in the block of C1, which is loaded after A1.
    bytes.replace(bytes.lastIndexOf("2021/10/04 12:00:00"), 4, "20X1");
    reader = Reader(Oct5, bytes);
    reader->LoadFromCSV();
    after = 0;
    loaded.clear();
    // The exception reaches the caller after the end closure has run. A1 was reported before it,
    // and C1 is not reported at all.
    EXPECT_ANY_THROW(reader->LoadDUIDs({"A1", "C1"}, false, nullptr,
                                       [&](const QString& duid, TNemBidOffersForUnit*) { loaded << duid; },
                                       [&] { ++after; }));
    EXPECT_EQ(loaded, QStringList{"A1"});
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(reader->BidsForUnits().Find("A1")->PeriodDataLoaded());
}

TEST(YestbidFile, PeriodEndsOfAnotherDayMapByTimeOfDay)
{
    TYestbidFixture f(TYestLayout::Long);
    const QString offer = "2019/05/15 12:00:00";
    f.Day({"U1", offer, "a", {1}});
    // A date four days after the file's is neither refused nor skipped; the time alone places it.
    // 05:00 fills slots 6 to 11 and 06:00 starts at slot 18.
    f.Period({"U1", offer, "2019/05/20 05:00:00", 10, Bands(10)});
    f.Period({"U1", offer, "2019/05/20 06:00:00", 20, Bands(20)});
    auto reader = Reader(May16, f.Plain(false));
    EXPECT_EQ(reader->LoadFromCSV(), 0);
    const TNemBidStackForDirection* s = reader->BidsForUnits().Find("U1")->Last().Stack(D::Unknown);
    EXPECT_EQ(s->Availability(6), 10);
    EXPECT_EQ(s->Availability(11), 10);
    EXPECT_EQ(s->Availability(18), 20);
    // No row covers the half hour ending 04:30, so its slots stay 0.
    EXPECT_EQ(s->Availability(0), 0);
}
