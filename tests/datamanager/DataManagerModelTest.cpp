/*
 * Checks the model a new data manager builds and how it answers the notification hub: the fixed
 * regions, markets and series, its subscriptions, cache serials, log lines and folders, and the
 * comparison series added on request. Most tests make a manager, broadcast through the fixture's
 * Hub or call the manager, and read the result back from its accessors. Order counts in several of
 * them, since the clock, a log capture or a missing file has to be in place before the manager is
 * made. The last test needs no manager and exercises the container of data set times alone.
 */
#include "DataManagerTestSupport.h"

#include "ExceptionMessage.h"
#include "Format.h"
#include "LogCapture.h"
#include "PeerFixture.h"
#include "TestSettings.h"
#include "ZuDateUtils.h"

#include <QFile>

namespace qv::test {
namespace {

using NT = TNotificationType;

// Subscriptions looks for the class name with its opening bracket, so a longer name that merely
// begins the same way is not counted.
class DataManagerModelTest : public DataManagerFixture
{
protected:
    // How many of the data manager's subscriptions include the kind.
    int Subscriptions(NT kind) { return static_cast<int>(Hub->CallbackIDs(kind).count(QStringLiteral("TDataManager("))); }
};

// Pins the order as well as the content, since the lists are read by index and the series are
// placed by region.
TEST_F(DataManagerModelTest, CreateBuildsRegionsGasMarketsInterconnectorsAndSeries)
{
    auto dm = Make();
    TCurrentPeriod& c = dm->Current();

    struct TRegionCase
    {
        const char* Name;
        const char* Code;
        const char* BomID;
        TLiveNetwork Network;
    };
    // The trailing blanks in the BomID column are part of the values: the comparison is exact, so
    // trimming them would fail the test.
    const TRegionCase regions[] = {
        {"Queensland", "QLD1", "Brisbane  ", TLiveNetwork::lnQLD},
        {"New South Wales", "NSW1", "Sydney RO", TLiveNetwork::lnNSW},
        {"Victoria", "VIC1", "MelbournCi", TLiveNetwork::lnVIC},
        {"South Australia", "SA1", "Adelaide  ", TLiveNetwork::lnSA},
        {"Tasmania", "TAS1", "Hobart  ", TLiveNetwork::lnTAS},
    };
    ASSERT_EQ(c.Regions().Count(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(regions[i].Code);
        EXPECT_EQ(c.Regions()[i]->Name(), QLatin1String(regions[i].Name));
        EXPECT_EQ(c.Regions()[i]->Code(), QLatin1String(regions[i].Code));
        EXPECT_EQ(c.Regions()[i]->BomID(), QLatin1String(regions[i].BomID));
        EXPECT_EQ(c.Regions()[i]->RegionNetwork, regions[i].Network);
    }

    // The first four codes repeat those of regions, but this is a list of its own with its own
    // order.
    const QStringList gasCodes = {"QLD1", "NSW1", "VIC1", "SA1", "RBP1", "QGP1", "SWQP1", "WAL1", "SEQ1", "GAS1"};
    ASSERT_EQ(c.GasMarkets().Count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(c.GasMarkets()[i]->Code(), gasCodes[i]);
    EXPECT_EQ(c.GasMarkets()[2]->Name(), "VicGas");
    EXPECT_EQ(c.GasMarkets()[9]->Name(), "Eastern Seaboard Gas Network");

    const QStringList icCodes = {"N-Q-MNSP1", "NSW1-QLD1", "VIC1-NSW1", "V-S-MNSP1", "V-SA", "T-V-MNSP1"};
    ASSERT_EQ(c.Interconnectors().Count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c.Interconnectors()[i]->Code(), icCodes[i]);
    EXPECT_EQ(c.Interconnectors()[5]->Name(), "Basslink");

    // Six series a region, in region order, each linked from its region.
    struct TSeriesCase
    {
        const char* Suffix;
        const char* Column;
        TAxis Axis;
        // A pointer to member lets each row name the region's field that must point to its series.
        TTimeseries* TRegionData::*Field;
    };
    const TSeriesCase series[] = {
        {" Dispatch Price (RRP)", "RRP", TAxis::axRight, &TRegionData::PriceSeries},
        {" Scheduled Demand", "TOTALDEMAND", TAxis::axNone, &TRegionData::DemandSeries},
        {" Availability", "AVAILABLEGENERATION", TAxis::axNone, &TRegionData::AvailabilitySeries},
        {" Generation", "DISPATCHABLEGENERATION", TAxis::axNone, &TRegionData::GenerationSeries},
        {" Net Export", "NETINTERCHANGE", TAxis::axNone, &TRegionData::NetInterchangeSeries},
        {" Non-scheduled", "TOTALINTERMITTENTGENERATION", TAxis::axNone, &TRegionData::IntermittentSeries},
    };
    // Five regions with six series each.
    ASSERT_EQ(dm->SeriesList().Count(), 30);
    for (int r = 0; r < 5; ++r) {
        TRegionData& region = *c.Regions()[r];
        // The series names use the region code without its last character: "QLD1" gives "QLD".
        const QString stem = region.Code().chopped(1);
        for (int k = 0; k < 6; ++k) {
            // The series of a region lie together, so with r = 1 and k = 1 the scheduled demand of
            // NSW1 is item 7.
            TTimeseries* s = dm->SeriesList().Items(r * 6 + k);
            SCOPED_TRACE(s->Name().toStdString());
            EXPECT_EQ(s->Name(), stem + QLatin1String(series[k].Suffix));
            EXPECT_EQ(s->ColumnName(), QLatin1String(series[k].Column));
            EXPECT_EQ(s->Axis(), series[k].Axis);
            EXPECT_EQ(s->MarketID(), region.Code());
            EXPECT_EQ(s->FileSource(), TFileSource::fsDispatchAndPD);
            // Compares addresses: the region must point to the very series in the list, not to an
            // equal one.
            EXPECT_EQ(region.*series[k].Field, s);
        }
    }
    // Spelled out once in full, as a check on the names put together above.
    EXPECT_EQ(dm->SeriesList().Items(0)->Name(), "QLD Dispatch Price (RRP)");
}

TEST_F(DataManagerModelTest, ElevenSubscriptionsUntilDestroyed)
{
    // The counts add up to 18, more than the number of subscriptions in the test's name, because
    // one subscription can include several kinds. Three kinds are taken by two subscriptions.
    const std::pair<NT, int> kinds[] = {
        {NT::ntWeatherDownloaded, 1},
        {NT::ntGasBBStaticDataUpdate, 1},
        {NT::ntGasBBDynamicDataUpdate, 1},
        {NT::ntElecDispatchAvailable, 1},
        {NT::ntElecTradingUpdate, 2},
        {NT::ntOperationalDemandHistoricalUpdate, 2},
        {NT::ntOperationalDemandForecastUpdate, 2},
        {NT::ntMarketAvailable, 1},
        {NT::ntPeriodic, 1},
        {NT::ntMTPASADUIDAvailUpdate, 1},
        {NT::ntDownloadHolidays, 1},
        {NT::ntDownloadGenConDB, 1},
        {NT::ntInitUpdatesFiles, 1},
        {NT::ntProcessUpdatesFiles, 1},
        {NT::ntDeleteUpdatesFiles, 1},
    };
    auto dm = Make();
    for (const auto& [kind, count] : kinds)
        EXPECT_EQ(Subscriptions(kind), count) << NotificationTypeName(kind).toStdString();
    dm.reset();
    // After destruction the hub must hold nothing of the manager, or a later broadcast would call
    // into a dead object.
    for (const auto& [kind, count] : kinds)
        EXPECT_EQ(Subscriptions(kind), 0) << NotificationTypeName(kind).toStdString();
}

TEST_F(DataManagerModelTest, CacheSerialsStartAtTheClockAndFollowTheAnnouncements)
{
    // Set before the manager is made, because the serials start from this time. 10:00:01.234 gives
    // 20240305100001234 with milliseconds for four of them, while the market serial stops at the
    // seconds.
    SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 0, 1, 234));
    auto dm = Make();
    EXPECT_EQ(dm->ElecDispatchAPIServerCacheSerial(), "20240305100001234");
    EXPECT_EQ(dm->ElecTradingAPIServerCacheSerial(), "20240305100001234");
    EXPECT_EQ(dm->OperationalDemandHistoricalAPIServerCacheSerial(), "20240305100001234");
    EXPECT_EQ(dm->OperationalDemandForecastAPIServerCacheSerial(), "20240305100001234");
    EXPECT_EQ(TDataManagerTestAccess::MarketSerial(*dm), "20240305100001");

    Hub->Broadcast(NT::ntElecDispatchAvailable, TBroadcastData::Create("D1"), false);
    Hub->Broadcast(NT::ntElecTradingUpdate, TBroadcastData::Create("T1"), false);
    Hub->Broadcast(NT::ntOperationalDemandForecastUpdate, TBroadcastData::Create("F1"), false);
    EXPECT_EQ(dm->ElecDispatchAPIServerCacheSerial(), "D1");
    EXPECT_EQ(dm->ElecTradingAPIServerCacheSerial(), "T1");
    EXPECT_EQ(dm->OperationalDemandForecastAPIServerCacheSerial(), "F1");
    // Its announcement has not come yet, so it still shows the starting value; each serial follows
    // its own kind alone.
    EXPECT_EQ(dm->OperationalDemandHistoricalAPIServerCacheSerial(), "20240305100001234");
    // Without a payload this serial becomes empty, unlike the market serial below, which falls
    // back to the clock.
    Hub->Broadcast(NT::ntOperationalDemandHistoricalUpdate, nullptr, false);
    EXPECT_EQ(dm->OperationalDemandHistoricalAPIServerCacheSerial(), "");

    // The market announcement without payload takes the clock and triggers the keeper.
    EXPECT_TRUE(TDataManagerTestAccess::MarketKeeper(*dm).NeverTriggered());
    // The clock is moved on so that the new serial can be told from the starting one.
    SetMarketNow(EncodeDateTime(2024, 3, 5, 11, 30, 0, 0));
    Hub->Broadcast(NT::ntMarketAvailable, nullptr, false);
    EXPECT_EQ(TDataManagerTestAccess::MarketSerial(*dm), "20240305113000");
    EXPECT_FALSE(TDataManagerTestAccess::MarketKeeper(*dm).NeverTriggered());
    // A payload takes precedence over the clock.
    Hub->Broadcast(NT::ntMarketAvailable, TBroadcastData::Create("M7"), false);
    EXPECT_EQ(TDataManagerTestAccess::MarketSerial(*dm), "M7");
}

TEST_F(DataManagerModelTest, NotificationsAreLoggedWithTheirSourceExceptThePeriodicOne)
{
    TLogCapture log;
    auto dm = Make();
    Hub->Broadcast(NT::ntElecDispatchAvailable, TBroadcastData::Create("S9"), false);
    Hub->Broadcast(NT::ntElecTradingUpdate, nullptr, false);
    Hub->Broadcast(NT::ntPeriodic, TBroadcastData::Create("20240305100000"), false);
    EXPECT_EQ(log.Count(TLogLevel::Info, "TDataManager received notification ntElecDispatchAvailable from source S9"), 1);
    // Two subscriptions take the trading kind; each logs it.
    int plain = 0;
    // Compares the whole message, so a line that goes on with a source would not be counted.
    for (const TLogMessage& line : log.Lines())
        plain += line.FMsg == QLatin1String("TDataManager received notification ntElecTradingUpdate") ? 1 : 0;
    EXPECT_EQ(plain, 2);
    // The periodic broadcast did carry a payload, so its absence from the log is due to its kind.
    EXPECT_EQ(log.Count(TLogLevel::Info, "ntPeriodic"), 0);
}

// The source is handed on unchanged, and a missing payload arrives as an empty source. One
// download comes before the folders are taken up and one after, and both are passed on.
TEST_F(DataManagerModelTest, WeatherDownloadIsPassedOnAsWeatherAvailable)
{
    TBroadcastLog broadcasts(*Hub);
    auto dm = Make();
    Hub->Broadcast(NT::ntWeatherDownloaded, TBroadcastData::Create("w1"), false);
    dm->UpdateFolders(TDataFolders::FromBits(254));
    Hub->Broadcast(NT::ntWeatherDownloaded, nullptr, false);
    const auto available = broadcasts.Of({NT::ntWeatherAvailable});
    ASSERT_EQ(available.size(), 2u);
    EXPECT_EQ(available[0].Source, "w1");
    EXPECT_EQ(available[1].Source, "");
}

TEST_F(DataManagerModelTest, CreateFailsWithoutAnEssentialFileAndLeavesNoSubscription)
{
    // Removed after the fixture's SetUp has run and before the manager is made, so the making
    // itself has to notice the gap.
    ASSERT_TRUE(QFile::remove(QDir(TSettings::GetAppLocal()).filePath("Holidays.dat")));
    // The missing file is asked of servers that do not answer.
    const QString closed = QStringLiteral("127.0.0.1:") + QString::number(TPeerKit::ClosedPort());
    // Both servers point to a port where nobody listens, so fetching the file cannot succeed.
    SharedPeers().WriteTestSettings({{QStringLiteral("Server1"), closed}, {QStringLiteral("Server2"), closed}});
    EXPECT_EQ(RaisedMessage([&] { Make(); }), "Failed to ensure essential files");
    TTestSettings::Close();
    // C++ runs no destructor for an object whose constructor throws, so subscriptions made before
    // the failure would need another way to be undone. Two kinds are looked at as samples.
    EXPECT_EQ(Subscriptions(NT::ntPeriodic), 0);
    EXPECT_EQ(Subscriptions(NT::ntWeatherDownloaded), 0);
}

TEST_F(DataManagerModelTest, FoldersAreEmptyUntilTakenUpAndOnlyTheNamedOnesChange)
{
    auto dm = Make();
    EXPECT_EQ(dm->LiveFolder(), "");
    EXPECT_EQ(dm->ArchiveFolder(), "");
    EXPECT_EQ(dm->MTPasaFolder(), "");
    // Names a single folder; the other two must stay empty although their settings already hold
    // paths.
    dm->UpdateFolders({TDataFolder::fdMTPASA});
    EXPECT_EQ(dm->LiveFolder(), "");
    EXPECT_EQ(dm->ArchiveFolder(), "");
    EXPECT_EQ(dm->MTPasaFolder(), MTPasaFolder);
    dm->UpdateFolders(TDataFolders::FromBits(254));
    EXPECT_EQ(dm->LiveFolder(), LiveFolder);
    EXPECT_EQ(dm->ArchiveFolder(), ArchiveFolder);
    // The manager keeps the path it took up: a changed setting has no effect until an update names
    // that folder, and the next one names two others.
    Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdLive), Root.path() + "/Other");
    dm->UpdateFolders({TDataFolder::fdMTPASA, TDataFolder::fdCache});
    EXPECT_EQ(dm->LiveFolder(), LiveFolder);
}

TEST_F(DataManagerModelTest, MTPasaComparisonSeriesIsAddedOncePerFileAndMarket)
{
    auto dm = Make();
    // Added behind the 30 fixed series, so it is item 30. Its name is the file name without the
    // folder.
    dm->LoadMTPASA(LiveFolder + "/PUBLIC_MTPASA_202403050000_1.csv", "NSW1", "DEMAND10");
    ASSERT_EQ(dm->SeriesList().Count(), 31);
    TTimeseries* s = dm->SeriesList().Items(30);
    EXPECT_EQ(s->FileSource(), TFileSource::fsMTPASAdiff);
    EXPECT_EQ(s->Name(), "PUBLIC_MTPASA_202403050000_1.csv");
    EXPECT_EQ(s->ColumnName(), "DEMAND10");
    EXPECT_EQ(s->MarketID(), "NSW1");
    // The same file, market and column add nothing, and neither does the other loading method, so
    // both must recognise a series that is already there. A different market does add one.
    dm->LoadMTPASA(LiveFolder + "/PUBLIC_MTPASA_202403050000_1.csv", "NSW1", "DEMAND10");
    dm->LoadMTAVAILABILITY(LiveFolder + "/PUBLIC_MTPASA_202403050000_1.csv", "NSW1", "DEMAND10");
    EXPECT_EQ(dm->SeriesList().Count(), 31);
    dm->LoadMTAVAILABILITY(LiveFolder + "/PUBLIC_MTPASA_202403050000_1.csv", "QLD1", "DEMAND10");
    EXPECT_EQ(dm->SeriesList().Count(), 32);
}

// Times are grouped under their whole day and kept ascending within it, while the earliest and
// latest are tracked across all days.
TEST(MTPASADUIDAvailDataSetsTest, AddKeepsEachDateAscendingAndTracksTheEnds)
{
    TMTPASADUIDAvailDataSets sets;
    const TDateTime day = EncodeDate(2024, 3, 5);
    const TDateTime ten = day + 10.0 / 24;
    const TDateTime nine = day + 9.0 / 24;
    EXPECT_EQ(sets.LatestRefreshHost(), THost::hUnknown);
    // Ten o'clock goes in before nine, so the ascending order checked below cannot come from the
    // order of insertion.
    EXPECT_TRUE(sets.AddDataSet(ten));
    EXPECT_TRUE(sets.AddDataSet(nine));
    // A time already held is turned down, and the size of 2 confirms that it was not stored twice.
    EXPECT_FALSE(sets.AddDataSet(ten));
    // The cast drops the time of day and leaves the day number that serves as the key.
    const auto date = static_cast<std::int32_t>(day);
    ASSERT_EQ(sets.at(date).size(), 2u);
    EXPECT_EQ(sets.GetDataSet(date, 0), nine);
    EXPECT_EQ(sets.GetDataSet(date, 1), ten);
    EXPECT_EQ(sets.EarliestDataSet(), nine);
    EXPECT_EQ(sets.LatestDataSet(), ten);
    // One day later: the latest moves on and the earliest stays.
    EXPECT_TRUE(sets.AddDataSet(ten + 1));
    EXPECT_EQ(sets.LatestDataSet(), ten + 1);
    EXPECT_EQ(sets.EarliestDataSet(), nine);
    // The day holds two times, so 2 is the first index past the end. An index out of range gives
    // 0, as does a day without entries.
    for (int index : {-1, 2, 100})
        EXPECT_EQ(sets.GetDataSet(date, index), 0) << index;
    EXPECT_EQ(sets.GetDataSet(date + 7, 0), 0);
}

} // namespace
} // namespace qv::test
