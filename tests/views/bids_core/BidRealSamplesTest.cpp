// The readers over the market operator's real files, when the folder of real samples
// is there; skipped otherwise.
#include "RealUnits.h"
#include "TestSupport.h"
#include "ZuYestbidProcessor.h"

#include "DateTimeCore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;

namespace {

QString RealFile(const QString& name)
{
    const QString dir = test::RealSamplesDir();
    // Without this check the path would become "/" plus the name and be looked up at the root of
    // the file system.
    if (dir.isEmpty())
        return {};
    const QString path = dir + u'/' + name;
    // An absent file gives the same empty result as an absent folder, so callers need one test to
    // skip.
    return QFileInfo::exists(path) ? path : QString();
}

// The maximum availability of the bids in force at Slot, over every unit.
double AvailabilityInForce(const TNemBidsForUnits& units, int Slot)
{
    // Slot is also the last period passed on, so versions starting after it are ignored. One stack
    // per unit is added up, so a unit bidding in both directions counts once, and a unit without a
    // stack adds nothing.
    TNemBidOffersForUnit finals(QString(), nullptr, BidSlotCount);
    finals.CalculateFinals(units, Slot);
    double total = 0;
    for (int i = 0; i < finals.Count(); ++i)
        if (const TNemBidStackForDirection* s = finals[i].BidStack(TPowerFlowDirection::Unknown))
            total += s->Availability(Slot);
    return total;
}

} // namespace

TEST(BidRealSamples, PreviousDayFileOfMay2019FromItsZip)
{
    const QString path = RealFile("PUBLIC_YESTBID_201905160000_20190517040535.zip");
    if (path.isEmpty())
        GTEST_SKIP() << "no real samples";
    const TIntDate date = TIntDate(EncodeDate(2019, 5, 16));
    struct TCase
    {
        const char* BidType;
        int Units, Versions, AfterDuplicates;
    };
    auto market = std::make_shared<TMarketData>();
    EXPECT_GT(test::RegisterRealUnits(*market), 400);
    // The same file is read once per bid type by a new reader, so no versions carry over between
    // the cases.
    for (const TCase& c : {TCase{"ENERGY", 288, 1710, 1230}, TCase{"RAISE6SEC", 96, 725, 361}}) {
        TYestbidFile reader(date, path, c.BidType, market);
        EXPECT_EQ(reader.LoadFromCSV(), 0) << c.BidType;
        EXPECT_FALSE(reader.SupportsLoadingPerDUID());
        EXPECT_EQ(reader.BidsForUnits().Count(), c.Units) << c.BidType;
        EXPECT_EQ(reader.TotalVersions(), c.Versions) << c.BidType;
        // Units of the day still registered a year on carry their unit.
        const TNemBidOffersForUnit* bayswater = reader.BidsForUnits().Find("BW01");
        ASSERT_NE(bayswater, nullptr);
        // Compares pointers: the reader must link to the market's own unit object, not to a copy.
        // The next check is needed because two null pointers would also be equal.
        EXPECT_EQ(bayswater->MarketUnit(), market->GetUnit("BW01").get());
        EXPECT_NE(bayswater->MarketUnit(), nullptr);
        // Sorting comes first because the finals and the removal of duplicates both work on the
        // order of versions; unsorted, equal offers might not be neighbours.
        reader.BidsForUnits().SortByOfferDate();
        if (QString(c.BidType) == "ENERGY") {
            // The first slot, one at midday of the bidding day and the last are sampled; the
            // expected totals are whole numbers, hence the tolerance of 0.5.
            EXPECT_NEAR(AvailabilityInForce(reader.BidsForUnits(), 0), 38449, 0.5);
            EXPECT_NEAR(AvailabilityInForce(reader.BidsForUnits(), 143), 38883, 0.5);
            EXPECT_NEAR(AvailabilityInForce(reader.BidsForUnits(), 287), 38555, 0.5);
        }
        reader.BidsForUnits().RemoveDuplicates();
        // The total follows the removal: 1710 - 1230 = 480 energy versions and 725 - 361 = 364
        // RAISE6SEC versions repeat their neighbour.
        EXPECT_EQ(reader.TotalVersions(), c.AfterDuplicates) << c.BidType;
    }
}

TEST(BidRealSamples, TrimmedNextDayFileOfJanuary2021)
{
    const QString path = RealFile("PUBLIC_NEXT_DAY_OFFER_ENERGY_20210101_0000000334263811_trimmed.zip");
    if (path.isEmpty())
        GTEST_SKIP() << "no real samples";
    // The market data is empty, so the bids must load without any registered unit.
    TNextDayEnergyFile reader(TIntDate(EncodeDate(2021, 1, 1)), path, "ENERGY", std::make_shared<TMarketData>());
    EXPECT_EQ(reader.LoadFromCSV(), 0);
    // The three "OFFER" link rows of each kind are not read.
    ASSERT_EQ(reader.BidsForUnits().Count(), 3);
    EXPECT_EQ(reader.TotalVersions(), 3);
    QList<int> firsts;
    for (const auto& [duid, unit] : reader.BidsForUnits().Units())
        firsts << unit->Last().FirstPeriod();
    // The first periods are listed in the order Units() yields its entries, so this checks that
    // order as well.
    EXPECT_EQ(firsts, (QList<int>{0, 165, 206}));
    const TNemBidStackForDirection* s =
        reader.BidsForUnits().Find("AGLHAL")->Last().BidStack(TPowerFlowDirection::Unknown);
    ASSERT_NE(s, nullptr);
    for (int slot = 0; slot < BidSlotCount; ++slot) {
        // Three separate runs of six five-minute slots, half an hour each; both ends are included,
        // and every slot outside them must read 0.
        const bool offered = (slot >= 54 && slot <= 59) || (slot >= 72 && slot <= 77) || (slot >= 126 && slot <= 131);
        EXPECT_EQ(s->Availability(slot), offered ? 205 : 0) << slot;
        EXPECT_EQ(s->Band(6).Quantity(slot), offered ? 60 : 0) << slot;
        // Bands 6 and 9 together hold 60 + 195 = 255, above the availability of 205: the reader
        // keeps the quantities as offered and does not cap them.
        EXPECT_EQ(s->Band(9).Quantity(slot), offered ? 195 : 0) << slot;
    }
}
