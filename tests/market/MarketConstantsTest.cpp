/*
 * Checks the lookups between market and region enums and their names, codes and IDs, and the
 * choice of bid-file section names by date. The enum tests walk a table of rows, comparing the
 * lookups in both directions. Lookups from a name ignore case and raise a message that repeats the
 * text they were given; ExpectMessages runs lists of such failing calls. The tests share no state,
 * and the last one takes its transition date from a TMarketDates it sets up itself.
 */
#include "BidFileSectionNames.h"
#include "GlobalFunctions.h"
#include "QuorvaneConstants.h"
#include "ZuEnergyMarketConstants.h"
#include "ZuMarketDateTime.h"
#include "ZuQuorvaneConstants.h"

#include "DateTimeCore.h"
#include "Exception.h"
#include "MarketTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using qv::test::RaisedMessage;

namespace {

// Pairs a call with the exact text of the exception it must raise. The signature returns void, so
// a lookup with a result fits too and its result is dropped.
struct TRaiseCase
{
    std::function<void()> call;
    const char* message;
};

// Compares whole messages, not fragments. EXPECT_EQ lets the remaining cases run after a mismatch,
// so one run shows every wrong text.
void ExpectMessages(std::initializer_list<TRaiseCase> cases)
{
    for (const TRaiseCase& c : cases)
        EXPECT_EQ(RaisedMessage(c.call), c.message);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Electricity markets

TEST(ElectricityMarkets, NamesAndCodesFollowTheOrdinals)
{
    using M = TElectricityMarket;
    struct Case { M market; const char* name; const char* code; };
    const Case cases[] = {
        {M::Energy, "Energy", "ENERGY"},
        {M::Lower1s, "Lower 1 second", "LOWER1SEC"},
        {M::Lower6s, "Lower 6 second", "LOWER6SEC"},
        {M::Lower60s, "Lower 60 second", "LOWER60SEC"},
        {M::Lower5m, "Lower 5 minutes", "LOWER5MIN"},
        {M::LowerReg, "Lower Regulation", "LOWERREG"},
        {M::Raise1s, "Raise 1 second", "RAISE1SEC"},
        {M::Raise6s, "Raise 6 second", "RAISE6SEC"},
        {M::Raise60s, "Raise 60 second", "RAISE60SEC"},
        {M::Raise5m, "Raise 5 minutes", "RAISE5MIN"},
        {M::RaiseReg, "Raise Regulation", "RAISEREG"},
    };
    // The rows must stay in enum order, because the running count is compared with each market's
    // value: Energy is 0, Raise6s 7 and RaiseReg 10.
    int ordinal = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(c.market), ordinal++) << c.name;
        EXPECT_EQ(ZuEnergyMarketConstants::ElectricityMarketName(c.market), c.name);
        EXPECT_EQ(ZuEnergyMarketConstants::ElectricityMarketCode(c.market), c.code);
        EXPECT_EQ(ZuEnergyMarketConstants::ElectricityMarketFromName(QString(c.name).toUpper()), c.market);
        // Energy is the one market outside the FCAS group, so a new row is expected to count as
        // FCAS unless this condition changes too.
        EXPECT_EQ(ZuEnergyMarketConstants::IsFCASMarket(c.market), c.market != M::Energy) << c.name;
    }
    EXPECT_EQ(ZuEnergyMarketConstants::ElectricityMarketFromName(u"rAISE 6 SeCoNd"), M::Raise6s);
    // 11 is one past RaiseReg. From enum to name a bad value gives an empty text, while from name
    // to enum it raises.
    EXPECT_EQ(ZuEnergyMarketConstants::ElectricityMarketName(static_cast<M>(11)), "");

    // The whole name must match: an added "s", or the trailing blank in the next case, is enough
    // to fail. The blank is kept in the message, so the input is not trimmed.
    EXPECT_EQ(RaisedMessage([] { ZuEnergyMarketConstants::ElectricityMarketFromName(u"Raise 6 seconds"); }),
              "Invalid electricity network name = Raise 6 seconds");
    EXPECT_EQ(RaisedMessage([] { ZuEnergyMarketConstants::ElectricityMarketFromName(u"ENERGY "); }),
              "Invalid electricity network name = ENERGY ");
}

TEST(ElectricityMarkets, ProductListsRunInDisplayOrder)
{
    const QStringList& names = ZuEnergyMarketConstants::ElectricityMarketNames();
    const QStringList& codes = ZuEnergyMarketConstants::ElectricityMarketCodes();
    // The display order puts the Raise products before the Lower ones, the reverse of the enum. A
    // position in this list is therefore not an ordinal and must not be cast to the enum.
    EXPECT_EQ(names, QStringList({"Energy", "Raise 1 second", "Raise 6 second", "Raise 60 second", "Raise 5 minutes",
                                  "Raise Regulation", "Lower 1 second", "Lower 6 second", "Lower 60 second",
                                  "Lower 5 minutes", "Lower Regulation"}));
    // The loop indexes codes with the positions of names, so it must not start when the lists
    // differ in length.
    ASSERT_EQ(codes.size(), names.size());
    // Each position's name and code belong to the same market.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const TElectricityMarket market = ZuEnergyMarketConstants::ElectricityMarketFromName(names[i]);
        EXPECT_EQ(ZuEnergyMarketConstants::ElectricityMarketCode(market), codes[i]) << names[i].toStdString();
    }

    // Traces the way from a bid type to its market: the code is at position 2, the name at
    // position 2 is "Raise 6 second", and that name gives the market with ordinal 7.
    EXPECT_EQ(codes.indexOf("RAISE6SEC"), 2);
    EXPECT_EQ(names[2], "Raise 6 second");
    EXPECT_EQ(static_cast<int>(ZuEnergyMarketConstants::ElectricityMarketFromName(names[2])), 7);
    EXPECT_EQ(codes.indexOf("raise6sec"), -1) << "bid types are matched exactly";
}

// ---------------------------------------------------------------------------------------
// Regions and live networks

TEST(Regions, LookUpIgnoringCase)
{
    struct Case { TRegion region; TLiveNetwork network; const char* abbrev; const char* id; };
    const Case cases[] = {
        {TRegion::rQLD, TLiveNetwork::lnQLD, "QLD", "QLD1"}, {TRegion::rNSW, TLiveNetwork::lnNSW, "NSW", "NSW1"},
        {TRegion::rVIC, TLiveNetwork::lnVIC, "VIC", "VIC1"}, {TRegion::rSA, TLiveNetwork::lnSA, "SA", "SA1"},
        {TRegion::rTAS, TLiveNetwork::lnTAS, "TAS", "TAS1"},
    };
    // Collected in row order and compared after the loop, so the two public lists must run QLD,
    // NSW, VIC, SA, TAS like the rows.
    QStringList abbrevs;
    QStringList ids;
    for (const Case& c : cases) {
        abbrevs.append(c.abbrev);
        ids.append(c.id);
        EXPECT_EQ(ZuQuorvaneConstants::RegionAbbrev(c.region), c.abbrev);
        EXPECT_EQ(ZuQuorvaneConstants::RegionID(c.region), c.id);
        EXPECT_EQ(ZuQuorvaneConstants::RegionFromAbbrev(QString(c.abbrev).toLower()), c.region);
        EXPECT_EQ(ZuQuorvaneConstants::RegionFromID(QString(c.id).toLower()), c.region);

        // A live network's name is its region's abbreviation and not its ID, which lets one row
        // serve both enums.
        EXPECT_EQ(QuorvaneConstants::LiveNetworkName(c.network), c.abbrev);
        EXPECT_EQ(QuorvaneConstants::LiveNetworkRegionID(c.network), c.id);
        EXPECT_EQ(QuorvaneConstants::LiveNetworkFromName(QString(c.abbrev).toLower()), c.network);
        EXPECT_EQ(QuorvaneConstants::LiveNetworkOfRegion(c.region), c.network);
    }
    EXPECT_EQ(ZuQuorvaneConstants::RegionAbbrevs(), abbrevs);
    EXPECT_EQ(ZuQuorvaneConstants::RegionIDs(), ids);
}

TEST(Regions, MessagesNameTheBadValue)
{
    // IDs and abbreviations do not stand in for each other: "SA" is no ID because the ID is "SA1",
    // and "SA1" is no abbreviation. An empty text raises as well, leaving the message with nothing
    // after the equals sign.
    ExpectMessages({
        {[] { ZuQuorvaneConstants::RegionFromID(u"SA"); }, "Invalid region ID = SA"},
        {[] { ZuQuorvaneConstants::RegionFromID(u""); }, "Invalid region ID = "},
        {[] { ZuQuorvaneConstants::RegionFromAbbrev(u"SA1"); }, "Invalid region abbrev name = SA1"},
        {[] { QuorvaneConstants::LiveNetworkFromName(u"NZ"); }, "Invalid live network ID = NZ"},
        {[] { QuorvaneConstants::LiveNetworkFromName(u"QLD1"); }, "Invalid live network ID = QLD1"},
    });
}

TEST(Regions, SetsOfRegions)
{
    TRegions regions{TRegion::rQLD, TRegion::rTAS};
    EXPECT_TRUE(regions.Contains(TRegion::rQLD) && regions.Contains(TRegion::rTAS));
    EXPECT_FALSE(regions.Contains(TRegion::rNSW) || regions.Contains(TRegion::rVIC) || regions.Contains(TRegion::rSA));
    // From {QLD, TAS}, taking out QLD and putting in SA leaves {SA, TAS}; taking out both of those
    // must end in the empty set.
    regions.Exclude(TRegion::rQLD);
    regions.Include(TRegion::rSA);
    EXPECT_EQ(regions, TRegions({TRegion::rSA, TRegion::rTAS}));
    regions.Exclude(TRegion::rSA);
    regions.Exclude(TRegion::rTAS);
    EXPECT_TRUE(regions.IsEmpty());
}

// ---------------------------------------------------------------------------------------
// Region and interconnector names

TEST(MarketNames, TranslateIgnoringCase)
{
    struct Case { const char* name; const char* id; };
    const Case regions[] = {
        {"Queensland", "QLD1"}, {"New South Wales", "NSW1"}, {"Victoria", "VIC1"},
        {"South Australia", "SA1"}, {"Tasmania", "TAS1"},
    };
    for (const Case& c : regions) {
        EXPECT_EQ(GlobalFunctions::RegionNameToID(QString(c.name).toUpper(), false), c.id);
        // With true the result is the ID without its last character, so "QLD1" becomes "QLD".
        EXPECT_EQ(GlobalFunctions::RegionNameToID(QString(c.name), true), QString(c.id).chopped(1));
        EXPECT_EQ(GlobalFunctions::RegionIDToName(QString(c.id).toLower()), c.name);
        // MarketIDOfName takes region names here and interconnector names in the loop further
        // down, so a caller need not know which kind it holds.
        EXPECT_EQ(GlobalFunctions::MarketIDOfName(QString(c.name)), c.id);
    }
    EXPECT_EQ(GlobalFunctions::RegionNameToID(u"victoria", true), "VIC");

    const Case interconnectors[] = {
        {"Terranora", "N-Q-MNSP1"}, {"QNI", "NSW1-QLD1"},  {"VIC to NSW", "VIC1-NSW1"},
        {"Murraylink", "V-S-MNSP1"}, {"Heywood", "V-SA"}, {"Basslink", "T-V-MNSP1"},
    };
    for (const Case& c : interconnectors) {
        EXPECT_EQ(GlobalFunctions::InterconnectorNameToID(QString(c.name).toLower()), c.id);
        EXPECT_EQ(GlobalFunctions::MarketIDOfName(QString(c.name).toUpper()), c.id);
    }
}

TEST(MarketNames, MessagesNameTheBadValue)
{
    // The translations run one way: an ID given where a name is wanted fails, and so does an
    // interconnector's name given as a region.
    ExpectMessages({
        {[] { GlobalFunctions::RegionNameToID(u"QLD1", false); }, "Region \"QLD1\" not found."},
        {[] { GlobalFunctions::RegionNameToID(u"Heywood", true); }, "Region \"Heywood\" not found."},
        {[] { GlobalFunctions::RegionIDToName(u"Queensland"); }, "Region \"Queensland\" not found."},
        {[] { GlobalFunctions::InterconnectorNameToID(u"V-SA"); }, "Interconnector \"V-SA\" not found."},
        {[] { GlobalFunctions::MarketIDOfName(u"Snowy"); }, "Could not find market ID for \"Snowy\""},
        {[] { GlobalFunctions::MarketIDOfName(u""); }, "Could not find market ID for \"\""},
    });
}

// ---------------------------------------------------------------------------------------
// Bid-file section names

TEST(BidFileSectionNames, ChangeWithTheFileDate)
{
    using namespace BidFileSectionNames;
    // Fixes the older of the two boundaries; the rows below are written relative to it.
    EXPECT_EQ(EncodeDate(2003, 11, 27), LongTableNamesDate);

    // The transition date the market runs with.
    TMarketDates dates;
    // The default date goes in and must come back as 1 October 2021. The ASSERT below stops the
    // test otherwise, since the day offsets in the rows count from that date.
    dates.Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
    const TIntDate t = dates.TransitionDate();
    ASSERT_EQ(t, EncodeDate(2021, 10, 1));
    struct Case { TIntDate fileDate; const char* report; const char* day; const char* period; };
    // The compact names begin one day before the transition date: a file of 30 September 2021 has
    // them, one of 29 September does not. The long table names hold from LongTableNamesDate
    // itself, and the day before still has DAILY and PERIOD. The report name changes once only, at
    // the compact boundary.
    const Case cases[] = {
        {t + 30, "Y", "D", "P"},
        {t, "Y", "D", "P"},
        {t - 1, "Y", "D", "P"},
        {t - 2, "YESTBID", "BIDDAYOFFER", "BIDPEROFFER"},
        {LongTableNamesDate, "YESTBID", "BIDDAYOFFER", "BIDPEROFFER"},
        {LongTableNamesDate - 1, "YESTBID", "DAILY", "PERIOD"},
        {0, "YESTBID", "DAILY", "PERIOD"},
    };
    // The calls after the loop follow the same one-day rule: a transition 20 days before
    // LongTableNamesDate starts the compact form 21 days before it, so a file 10 days before falls
    // inside.
    for (const Case& c : cases) {
        EXPECT_EQ(YestBidReportName(c.fileDate, t), c.report) << c.fileDate;
        EXPECT_EQ(BidDayOfferTableName(c.fileDate, t), c.day) << c.fileDate;
        EXPECT_EQ(BidPerOfferTableName(c.fileDate, t), c.period) << c.fileDate;
    }

    // The compact form is decided first: with a transition before 2003 an early file
    // is compact too.
    EXPECT_EQ(BidPerOfferTableName(LongTableNamesDate - 10, LongTableNamesDate - 20), "P");
    // A transition date not yet set makes every file compact.
    EXPECT_EQ(BidDayOfferTableName(LongTableNamesDate - 1, 0), "D");
}
