// The loaders of unit SCADA, price revisions, market notices, weather observations and
// network outages, on small files of our own, alone and through the pass.
#include "FilePassTestSupport.h"
#include "support/DataManagerHarness.h"

#include "DateTimeCore.h"
#include "Format.h"
#include "Session.h"
#include "TestSupport.h"
#include "ZuDateUtils.h"
#include "ZuNemMarket.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace qv::test {
namespace {

using NT = TNotificationType;
using NK = TNotifyType;

// The values in the rows of ScadaFile follow this order.
const QStringList ScadaColumns = {"SETTLEMENTDATE", "DUID", "SCADAVALUE"};

QByteArray ScadaFile(const std::vector<QStringList>& rows)
{
    return MarketReport({{"DISPATCH", "UNIT_SCADA", ScadaColumns, rows}}, true, QStringLiteral("DISPATCHSCADA"));
}

// Rows give their values in this order, so the sixth is the price that gets applied and the
// seventh, ROP, is not.
const QStringList PriceColumns = {"SETTLEMENTDATE", "RUNNO", "REGIONID", "DISPATCHINTERVAL", "INTERVENTION",
                                  "RRP", "ROP", "MII_STATUS"};

QByteArray RevisionFile(const std::vector<QStringList>& rows, bool withEnd = true)
{
    return MarketReport({{"DISPATCH", "PRICE", PriceColumns, rows}}, withEnd);
}

// Gives each test a manager over a market with one scheduled load, PUMP1, and one scheduled
// generator, GEN1, so the sign rule for SCADA values has both kinds to work on. Units named in a
// file but not added here count as unknown.
class FilePassLoadersTest : public FilePassFixture
{
protected:
    void SetUp() override
    {
        FilePassFixture::SetUp();
        auto data = Session::GetMarketData();
        auto load = data->AddUnit(QStringLiteral("PUMP1"));
        load->SetDispatchableUnitType(TDispatchableUnitType::Load);
        load->SetScheduleType(TScheduleType::Scheduled);
        load->SetDispatchableUnitSubtype(TDispatchableUnitSubtype::Standard);
        auto gen = data->AddUnit(QStringLiteral("GEN1"));
        gen->SetDispatchableUnitType(TDispatchableUnitType::Generator);
        gen->SetScheduleType(TScheduleType::Scheduled);
        MakeManager();
        // The loaders that do their real work during a pass. The weather loader is not among them,
        // since its tests call it directly.
        RealLoaders = {"UpdateDispatchScada", "UpdatePriceRevision", "UpdateMarketNotice", "UpdateNetworkOutages"};
    }

    double Output(const char* duid, TDateTime t)
    {
        TGenerator* g = Dm->LiveGenerators().Find(QLatin1String(duid));
        // The odd number means that the unit has no generator at all, which keeps that case apart
        // from NaN, the mark of a missing reading.
        return g ? g->Timeseries().Values().Value(t) : -12345;
    }
};

// ---- SCADA --------------------------------------------------------------------------------

TEST_F(FilePassLoadersTest, ScadaStoresOutputWithTheLoadSignAndKeepsMissingValues)
{
    // One interval with five kinds of row: a generator, a load, a unit the market does not know,
    // an empty value and a value that is no number.
    const QString file = Live(QStringLiteral("PUBLIC_DISPATCHSCADA_202403051005_0000000412345679.csv"),
                              ScadaFile({{"\"2024/03/05 10:05:00\"", "GEN1", "25"},
                                         {"\"2024/03/05 10:05:00\"", "PUMP1", "25"},
                                         {"\"2024/03/05 10:05:00\"", "NEWUNIT", "25"},
                                         {"\"2024/03/05 10:05:00\"", "IDLE1", ""},
                                         {"\"2024/03/05 10:05:00\"", "ODD1", "n/a"}}));
    TFilePassTestAccess::UpdateDispatchScada(*Dm, file, true);
    const TDateTime t = EncodeDateTime(2024, 3, 5, 10, 5, 0, 0);
    EXPECT_EQ(Output("GEN1", t), 25);
    // A load's consumption is stored as negative output: 25 in the file becomes -25. The unknown
    // unit below keeps its plus sign.
    EXPECT_EQ(Output("PUMP1", t), -25);
    EXPECT_EQ(Output("NEWUNIT", t), 25);
    ASSERT_NE(Dm->LiveGenerators().Find(QStringLiteral("IDLE1")), nullptr);
    // The count shows that an empty reading is stored as an entry; NaN alone could also mean that
    // nothing was there.
    EXPECT_EQ(Dm->LiveGenerators().Find(QStringLiteral("IDLE1"))->Timeseries().Values().Count(), 1);
    EXPECT_TRUE(std::isnan(Output("IDLE1", t)));
    EXPECT_TRUE(std::isnan(Output("ODD1", t)));
    // Times are fractions of a day in floating point, so they are compared with a tolerance.
    EXPECT_NEAR(Dm->Current().DispatchScadaTime, t, 1e-9);
    EXPECT_EQ(SourcesOf(NT::ntLatestDispatchScadaDownloaded), QStringList{file});

    // A second file of the interval overwrites; not the latest: the other broadcast.
    Broadcasts.clear();
    // The row says 10:05:30 but still lands on 10:05: the value there goes from 25 to 30 and the
    // series keeps its single entry.
    const QString again = Live(QStringLiteral("PUBLIC_DISPATCHSCADA_202403051005_0000000412345680.csv"),
                               ScadaFile({{"\"2024/03/05 10:05:30\"", "GEN1", "30"}}));
    // Zeroed so that the check below can show that a file which is not the latest leaves the time
    // alone.
    Dm->Current().DispatchScadaTime = 0;
    TFilePassTestAccess::UpdateDispatchScada(*Dm, again, false);
    EXPECT_EQ(Output("GEN1", t), 30);
    EXPECT_EQ(Dm->LiveGenerators().Find(QStringLiteral("GEN1"))->Timeseries().Values().Count(), 1);
    EXPECT_EQ(Dm->Current().DispatchScadaTime, 0);
    EXPECT_EQ(SourcesOf(NT::ntDispatchScadaDownloaded), QStringList{again});
}

TEST_F(FilePassLoadersTest, ScadaFailuresAreLoggedOrRaisedForTheName)
{
    // A missing column ends the file with a line and no broadcast.
    const QString bad = Live(QStringLiteral("PUBLIC_DISPATCHSCADA_202403051005_0000000412345679.csv"),
                             MarketReport({{"DISPATCH", "UNIT_SCADA", {"SETTLEMENTDATE", "DUID"},
                                            {{"\"2024/03/05 10:05:00\"", "GEN1"}}}}));
    TFilePassTestAccess::UpdateDispatchScada(*Dm, bad, true);
    EXPECT_EQ(Log->Count(TLogLevel::Info, QStringLiteral("ERROR: Processing ") + bad
                                              + QStringLiteral(" Parse error on line 3: Invalid column name: SCADAVALUE")),
              1);
    EXPECT_TRUE(Broadcasts.empty());
    EXPECT_EQ(Dm->Current().DispatchScadaTime, 0);

    // A name without its interval raises before the file is read; the pass logs it,
    // keeps the file unrecorded and goes on.
    const QString odd = QStringLiteral("PUBLIC_DISPATCHSCADA_") + Day() + QStringLiteral("ab00_1.csv");
    Live(odd, ScadaFile({}));
    EXPECT_THROW(TFilePassTestAccess::UpdateDispatchScada(*Dm, QDir(LiveFolder).filePath(odd), true), EConvertError);
    // Takes the other broken file away, so the pass meets just the one with the odd name.
    QFile::remove(bad);
    Pass();
    EXPECT_TRUE(TFilePassTestAccess::IsNewFile(*Dm, odd));
    EXPECT_EQ(Log->Count(TLogLevel::Error, QStringLiteral("Error in LoadDataFromLiveFiles - ") + odd), 1);
    // The failed load does not stop this broadcast from going out.
    EXPECT_EQ(CountOf(NT::ntLiveFileLoaded), 1);
}

// ---- Price revisions ----------------------------------------------------------------------

TEST_F(FilePassLoadersTest, RevisionsApplyOnlyToPricingRowsUpToTheDispatchTime)
{
    // The limit for revisions is inclusive: 10:05 is refused here, while the next test has a row
    // at exactly 10:00 applied.
    Dm->Current().DispatchTime = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    struct TCase
    {
        const char* Name;
        std::vector<QStringList> Rows;
        bool Applies;
    };
    const TCase cases[] = {
        {"after the dispatch time", {{"\"2024/03/05 10:05:00\"", "1", "NSW1", "20240305073", "0", "99", "99", "REVISED"}},
         false},
        {"intervention run only", {{"\"2024/03/05 09:55:00\"", "1", "NSW1", "20240305071", "1", "99", "99", "REVISED"}},
         false},
        {"empty price", {{"\"2024/03/05 09:55:00\"", "1", "NSW1", "20240305071", "0", "", "99", "REVISED"}}, false},
        {"price not a number", {{"\"2024/03/05 09:55:00\"", "1", "NSW1", "20240305071", "0", "x", "99", "REVISED"}},
         false},
    };
    // Each row breaks a single condition and is otherwise fit to apply, so a failure points at the
    // rule that was lost.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Broadcasts pile up over the rounds unless cleared, and the count below is meant for this
        // round alone.
        Broadcasts.clear();
        const QString file = Live(QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_r.csv"), RevisionFile(c.Rows));
        TFilePassTestAccess::UpdatePriceRevision(*Dm, file);
        // A revision leaves traces in the cache, in the region and in a broadcast, so all three
        // have to stay untouched.
        EXPECT_TRUE(LiveCache->Inserts.empty());
        EXPECT_FALSE(Dm->Current().Regions().ObjectOf(QStringLiteral("NSW1"))->PriceRevision);
        EXPECT_EQ(CountOf(NT::ntPriceRevisionAvailable), 0);
    }
}

TEST_F(FilePassLoadersTest, ARevisionWritesCacheAndRegionAndAnUnknownRegionStillCounts)
{
    Dm->Current().DispatchTime = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    const QString file = Live(
        QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_r.csv"),
        RevisionFile({{"\"2024/03/05 09:55:00\"", "1", "NSW1", "20240305071", "0", "-45.5", "1", "MANUAL"},
                      {"\"2024/03/05 10:00:00\"", "1", "XX9", "20240305072", "0", "300", "1", "MANUAL"}}));
    TDataManagerLoaderAccess::SetUpdateList(*Dm, TFileSources{TFileSource::fsDispatchAndPD, TFileSource::fsDispatch});
    TTimeseries* nswPrices = Dm->Current().Regions().ObjectOf(QStringLiteral("NSW1"))->PriceSeries;
    // Puts a dispatched price at the revised time, so the test can tell replacing from adding: 80
    // turns into -45.5 and the count remains 1.
    nswPrices->Values().Add(EncodeDateTime(2024, 3, 5, 9, 55, 0, 0), 80, true);
    TFilePassTestAccess::UpdatePriceRevision(*Dm, file);
    // The series take the revised price in place of the dispatched one.
    EXPECT_EQ(nswPrices->Values().Value(EncodeDateTime(2024, 3, 5, 9, 55, 0, 0)), -45.5);
    EXPECT_EQ(nswPrices->Values().Count(), 1);
    // Two inserts, although XX9 is no known region: the cache takes its price, and there is just
    // no region to update. The check must stop the test on failure because both entries are
    // indexed below.
    ASSERT_EQ(LiveCache->Inserts.size(), 2u);
    const auto& first = LiveCache->Inserts[0];
    // The last three digits count five-minute intervals from 04:00: 71 times 5 is 355 minutes,
    // which gives 09:55, the time in the row.
    EXPECT_EQ(first.Period, TDatePeriod::CreateFromDIString(u"20240305071"));
    EXPECT_EQ(first.Period.Interval, 5);
    EXPECT_EQ(first.Spec, TSeriesSpec::Create(TNodeType::Region, QStringLiteral("NSW1"), TVariable::DispatchRRP,
                                              TSeriesFileSource::Dispatch));
    EXPECT_EQ(first.Value, -45.5);
    EXPECT_EQ(LiveCache->Inserts[1].Spec.NodeName, QStringLiteral("XX9"));
    const TRegionData* nsw = Dm->Current().Regions().ObjectOf(QStringLiteral("NSW1"));
    EXPECT_TRUE(nsw->PriceRevision);
    // Negative prices are valid and keep their sign all the way to the region.
    EXPECT_EQ(nsw->RevisedPrice, -45.5);
    EXPECT_NEAR(nsw->RevisedDate, EncodeDateTime(2024, 3, 5, 9, 55, 0, 0), 1e-9);
    EXPECT_EQ(nsw->RevisedReason, QStringLiteral("MANUAL"));
    EXPECT_EQ(SourcesOf(NT::ntPriceRevisionAvailable), QStringList{file});
}

TEST_F(FilePassLoadersTest, ARevisionFileCutShortKeepsWhatAppliedAndStillBroadcasts)
{
    Dm->Current().DispatchTime = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    // The first row is sound and the second has a time that cannot be read, so the loader fails
    // with one revision already applied.
    const QString file = Live(QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_r.csv"),
                              RevisionFile({{"\"2024/03/05 09:55:00\"", "1", "QLD1", "20240305071", "0", "50", "1", "M"},
                                            {"\"not a time\"", "1", "QLD1", "20240305072", "0", "50", "1", "M"}}));
    TFilePassTestAccess::UpdatePriceRevision(*Dm, file);
    // Rows are applied as they are read and not rolled back, so the insert from before the error
    // remains.
    EXPECT_EQ(LiveCache->Inserts.size(), 1u);
    EXPECT_EQ(Log->Count(TLogLevel::Info, QStringLiteral("ERROR: Loading price revision from ") + file
                                              + QStringLiteral(": Parse error on line 4")),
              1);
    // What was applied has to reach the listeners, so the broadcast is sent despite the error.
    EXPECT_EQ(CountOf(NT::ntPriceRevisionAvailable), 1);
}

// ---- Market notices -----------------------------------------------------------------------

TEST_F(FilePassLoadersTest, NoticesLoadOnceWithOneAlertAndInvalidOnesComeBack)
{
    // The digits after "R" become the key of the notice, as the lookup of 112233 below shows.
    const QString a = QStringLiteral("NEMITWEB1_MKTNOTICE_20240305.R112233");
    const QString b = QStringLiteral("NEMITWEB1_MKTNOTICE_20240305.R112234");
    const QString invalid = QStringLiteral("NEMITWEB1_MKTNOTICE_notadate.R112235");
    Live(a, "External Reference : Low reserve\nCreation Date : 05/03/2024 09:00:00\n");
    // Has no creation date in its text but a date in its name, and that is enough to load it. The
    // third file has neither.
    Live(b, "External Reference : Direction\n");
    Live(invalid, "no date anywhere\n");
    Pass();
    // The invalid file is handed to the loader as well; it is the loader that turns it down.
    EXPECT_EQ(FilesOf("UpdateMarketNotice"), (QStringList{a, b, invalid}));
    EXPECT_EQ(SourcesOf(NT::ntNewMarketNotice),
              (QStringList{QDir(LiveFolder).filePath(a), QDir(LiveFolder).filePath(b)}));
    const auto alerts = Notify->Service->Of(NK::tntNewMarketNotice);
    // Two new notices in one pass raise a single alert, which carries the name of the later one,
    // so a backlog does not flood the user.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].AdditionalText, b);
    EXPECT_EQ(Dm->Current().Notices().size(), 2u);
    EXPECT_EQ(Dm->Current().Notices().at(112233)->Description(), QStringLiteral("Low reserve"));
    EXPECT_EQ(Log->Count(TLogLevel::Warn, QStringLiteral("Invalid market notice file format: ")), 1);

    Pass();
    // Loaded notices are recorded and skipped, while the refused one stays unrecorded and is tried
    // again in the next pass.
    EXPECT_EQ(FilesOf("UpdateMarketNotice"), QStringList{invalid});
    // Still the alert from the first pass: retrying an invalid file raises none.
    EXPECT_EQ(Notify->Service->Of(NK::tntNewMarketNotice).size(), 1u);
}

// ---- Weather ------------------------------------------------------------------------------

const QStringList WeatherColumns = {"identifier", "wmo-id", "desc", "lat", "lon", "time-market", "air_temperature",
                                    "minimum_air_temperature", "maximum_air_temperature", "wind_dir", "wind_spd_kmh",
                                    "rel-hum", "press", "minimum_air_temperature.time-utc",
                                    "maximum_air_temperature.time-utc", "forcast_max", "forcast_msg"};

// Fields are joined as they are, without quoting, so a value that holds a comma has to bring its
// own quotes.
QByteArray WeatherFile(const std::vector<QStringList>& lines)
{
    QByteArray out = WeatherColumns.join(u',').toUtf8() + '\n';
    for (const QStringList& l : lines)
        out += l.join(u',').toUtf8() + '\n';
    return out;
}

// Builds one observation line and cuts it to the wanted number of fields: 13 end at the pressure,
// 15 add the times of the low and the high, and 17 add the forecast.
QStringList Station(const char* id, const char* name, const char* time, const char* temp, int fields)
{
    // The last field is quoted CSV with doubled quotes inside, to test both the comma within a
    // value and the quotes.
    QStringList l = {QLatin1String(id), "94866", QLatin1String(name), "-37.8", "144.9", QLatin1String(time),
                     QLatin1String(temp), "12.1", "33.0", "SW", "20", "40", "1010",
                     "05/03/2024 06:10:00", "05/03/2024 14:40:00", "34", "\"Sunny, \"\"hot\"\"\""};
    return l.mid(0, fields);
}

TEST_F(FilePassLoadersTest, WeatherLinesFillTheListAndTheirRegionsTexts)
{
    // Market now 10:00 on 5 March.
    const QString file = Live(QStringLiteral("zu_weather_obs.bom"),
                              WeatherFile({Station("IDV60901", "beta", "05/03/2024 09:30:00", "31.5", 17),
                                           Station("IDN60901", "Alpha", "05/03/2024 09:30:00", "20", 13),
                                           Station("IDQ60901", "\"Gamma\"", "04/03/2024 09:00:00", "25", 17),
                                           Station("IDX60901", "delta", "05/03/2024 09:30:00", "22", 17),
                                           Station("IDS60901", "Epsilon", "05/03/2024 09:40:00", "18", 15)}));
    TFilePassTestAccess::UpdateWeatherObs(*Dm, file);
    const auto& list = Dm->Current().Weathers;
    ASSERT_EQ(list.size(), 5u);
    QStringList names;
    for (const TWeather& w : list)
        names << w.Name;
    // Sorted by name without regard to case; a case-sensitive sort would put "beta" and "delta"
    // after "Gamma". Quotes around a name are dropped.
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "delta", "Epsilon", "Gamma"}));

    const TWeather& beta = list[1];
    EXPECT_EQ(beta.ID, QStringLiteral("94866"));
    EXPECT_DOUBLE_EQ(beta.Lat, -37.8);
    EXPECT_TRUE(beta.TempIsValid);
    // The clock part is taken as written, with no shift between time zones.
    EXPECT_EQ(beta.LowTime, QStringLiteral("06:10"));
    EXPECT_EQ(beta.HighTime, QStringLiteral("14:40"));
    // The quotes around "hot" are removed from the text, not just the ones that enclose the field.
    EXPECT_EQ(beta.Forecast, QStringLiteral("Sunny, hot"));
    const TWeather& alpha = list[0];
    // A line of 13 fields is accepted, and the texts it does not supply stay empty.
    EXPECT_TRUE(alpha.LowTime.isEmpty() && alpha.HighTime.isEmpty() && alpha.ForecastMax.isEmpty()
                && alpha.Forecast.isEmpty());
    EXPECT_FALSE(list[4].TempIsValid); // 25 hours old

    const auto& regions = Dm->Current().Regions();
    // Beta is the one station that is recent, complete and in a known state, so its values reach
    // the region, with the unit added to the temperatures.
    const TRegionData* vic = regions.ObjectOf(QStringLiteral("VIC1"));
    EXPECT_EQ(vic->Temperature, QStringLiteral("31.5°C"));
    EXPECT_EQ(vic->TempLocation, QStringLiteral("beta"));
    EXPECT_EQ(vic->TempTime, QStringLiteral("09:30"));
    EXPECT_EQ(vic->ForecastMax, QStringLiteral("34°C"));
    EXPECT_EQ(vic->Forecast, QStringLiteral("Sunny, hot"));
    // 13 fields, too old, no forecast, or a state outside the five: no texts.
    for (const char* code : {"NSW1", "QLD1", "SA1", "TAS1"})
        EXPECT_TRUE(regions.ObjectOf(QLatin1String(code))->Temperature.isEmpty()) << code;
}

TEST_F(FilePassLoadersTest, ABadWeatherFileChangesNothingAndIsLoggedByName)
{
    const QString good = Live(QStringLiteral("zu_weather_obs.bom"),
                              WeatherFile({Station("IDV60901", "beta", "05/03/2024 09:30:00", "31.5", 17)}));
    // Loads a good file first, so that there is something a bad one could damage.
    TFilePassTestAccess::UpdateWeatherObs(*Dm, good);
    QStringList badLat = Station("IDT60901", "Hobart", "05/03/2024 09:30:00", "11", 17);
    // Index 3 is the latitude. The bad line comes second, after a sound one, to show that lines
    // read before the error are not kept either.
    badLat[3] = QStringLiteral("north");
    const QString bad = Live(QStringLiteral("zu_weather_obs.bom"),
                             WeatherFile({Station("IDV60901", "other", "05/03/2024 09:40:00", "10", 17), badLat}));
    TFilePassTestAccess::UpdateWeatherObs(*Dm, bad);
    ASSERT_EQ(Dm->Current().Weathers.size(), 1u);
    // Still the station of the first file: the list is replaced as a whole or not at all.
    EXPECT_EQ(Dm->Current().Weathers[0].Name, QStringLiteral("beta"));
    EXPECT_EQ(Dm->Current().Regions().ObjectOf(QStringLiteral("VIC1"))->TempLocation, QStringLiteral("beta"));
    EXPECT_EQ(Log->Count(TLogLevel::Warn, QStringLiteral("Could not read the weather observations ") + bad), 1);

    // A missing file is logged the same way and raises nothing.
    TFilePassTestAccess::UpdateWeatherObs(*Dm, QDir(LiveFolder).filePath(QStringLiteral("none.bom")));
    // The text without a path matches both lines, the one for the bad file and the one for the
    // missing file.
    EXPECT_EQ(Log->Count(TLogLevel::Warn, QStringLiteral("Could not read the weather observations ")), 2);
}

// ---- Network outages ----------------------------------------------------------------------

QByteArray OutageReport()
{
    // A report without data rows is enough here, because the choice among files rests on the name
    // and the opening line.
    return "C,OPDP.WORLD,NETWORK_OUTAGE,AEMO,PUBLIC,2024/03/05,10:00:00,1,NETWORK,1\nC,\"END OF REPORT\",2\n";
}

TEST_F(FilePassLoadersTest, OnlyTheNewestOutageReportIsEverLoaded)
{
    // After the day the name carries the time, so 120000 beats 100000. The two files at 130000 are
    // decoys: one is a different report under the same prefix, the other is from an earlier day.
    const QString at10 = QStringLiteral("PUBLIC_NETWORK_") + Day() + QStringLiteral("100000_0000000400000001.csv");
    const QString at12 = QStringLiteral("PUBLIC_NETWORK_") + Day() + QStringLiteral("120000_0000000400000002.csv");
    const QString other = QStringLiteral("PUBLIC_NETWORK_") + Day() + QStringLiteral("130000_0000000400000003.csv");
    const QString old = QStringLiteral("PUBLIC_NETWORK_") + Day(2) + QStringLiteral("130000_0000000400000003.csv");
    Live(at10, OutageReport());
    Live(at12, OutageReport());
    // By name this would be the newest, so choosing by name alone would pick it; its opening line
    // rules it out.
    Live(other, "C,NEMP.WORLD,SOMETHING_ELSE,AEMO,PUBLIC\n");
    Live(old, OutageReport());
    QString file;
    // Nothing is loaded yet, so asking for new files only and asking for any file have to agree.
    for (bool onlyNew : {false, true}) {
        EXPECT_TRUE(TFilePassTestAccess::GetLatestNetworkOutageFile(*Dm, onlyNew, file));
        EXPECT_EQ(file, QDir(LiveFolder).filePath(at12));
    }
    Pass();
    // The 10:00 report is passed over for good, as the newer one takes its place.
    EXPECT_EQ(FilesOf("UpdateNetworkOutages"), QStringList{at12});
    EXPECT_EQ(Dm->LatestNetworkFileName(), QDir(LiveFolder).filePath(at12));
    EXPECT_TRUE(Dm->NetworkChanged());
    EXPECT_TRUE(TFilePassTestAccess::NewNetwork(*Dm));

    // Loaded: nothing more, never the older report.
    EXPECT_FALSE(TFilePassTestAccess::GetLatestNetworkOutageFile(*Dm, true, file));
    EXPECT_TRUE(file.isEmpty());
    Pass();
    EXPECT_TRUE(FilesOf("UpdateNetworkOutages").isEmpty());
    // Without the restriction to new files, the loaded report is still found.
    EXPECT_TRUE(TFilePassTestAccess::GetLatestNetworkOutageFile(*Dm, false, file));
    EXPECT_EQ(file, QDir(LiveFolder).filePath(at12));
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// The operator's own dispatch files through the pass with every loader real: the
// dispatch time moves to the newest file and every region's price comes in.
TEST_F(FilePassLoadersTest, RealDispatchFilesThroughThePass)
{
    const QString dir = RealSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real samples";
    const QString day = QDir(dir).filePath(QStringLiteral("dispatchis_2019-05-16"));
    // Sorted by name, which for these files means by time, so the third name is the newest of
    // those copied.
    const QStringList names = QDir(day).entryList({QStringLiteral("PUBLIC_DISPATCHIS_*.CSV")}, QDir::Files, QDir::Name);
    // Guards the index used for the newest file below; without enough samples the test is skipped,
    // not failed.
    if (names.size() < 3)
        GTEST_SKIP() << "no dispatch day";
    for (const QString& n : names.mid(0, 3))
        QFile::copy(QDir(day).filePath(n), QDir(LiveFolder).filePath(n));
    // Clock and market date both move to the day of the samples, since the other tests here live
    // on 5 March 2024 and the pass judges files by their day.
    SetMarketNow(EncodeDateTime(2019, 5, 16, 4, 20, 30, 0));
    TFilePassTestAccess::SetMarketDate(*Dm, static_cast<std::int32_t>(EncodeDate(2019, 5, 16)));
    TFilePassTestAccess::SetProbe(*Dm, {});
    Pass();
    // The tolerance is a fraction of a day: 1e-6 is a little under a tenth of a second.
    EXPECT_NEAR(Dm->Current().DispatchTime,
                DataManager::FileNameDateTime(names[2], QStringLiteral("PUBLIC_DISPATCHIS_"), 0), 1e-6);
    // NaN means that no price came in, so each region must hold a number by now.
    for (const auto& region : Dm->Current().Regions())
        EXPECT_FALSE(std::isnan(region->DispatchPrice)) << region->Code().toStdString();
    // Three files went through, but both broadcasts are sent once for the pass and not once per
    // file.
    EXPECT_EQ(CountOf(TNotificationType::ntDispatchDataAvailable), 1);
    EXPECT_EQ(CountOf(TNotificationType::ntLatestDispatchDownloaded), 1);
}

} // namespace
} // namespace qv::test
