/*
 * Checks the REST request classes of the data services in three stages: the URL built from a
 * series, the reading of a reply into datums, and the choice of class for a variable and source.
 * Most tests build a request directly, compare its URL or hand reply text straight to ReadReply,
 * and look at Data and the collections of Result. Two tests go through CreateFromVariable and the
 * HTTP peers instead, so that token, path and query are covered as well. The tests share a fixture
 * that sets a token, a transition date and a fixed clock, which both the URLs and some timestamps
 * depend on.
 */
#include "RESTDaily.h"
#include "RESTDataSource.h"
#include "RESTGasBB.h"
#include "RESTGeneric.h"

#include "Container.h"
#include "ExceptionMessage.h"
#include "ForwardPricesData.h"
#include "LogCapture.h"
#include "PeerFixture.h"
#include "RESTApiPeer.h"
#include "TimeSeriesDatum.GasBB.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"
#include "ZuMarketDateTime.h"
#include "ZuQuorvaneAuth.h"
#include "ZuQuorvaneAuthState.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test::restendpoints {

namespace {

using V = TVariable;
using S = TSeriesFileSource;

// Gives period 1 of the day, the one that ends one interval after midnight: Day(2024, 3, 1) ends
// at 00:05 and Day(2021, 9, 30, 30) at 00:30. Two days made with different intervals are different
// periods, so expected timestamps have to use the interval of the request.
TDatePeriod Day(int year, int month, int day, std::int32_t interval = 5) { return TDatePeriod::Create(year, month, day, 1, interval); }

// The node type is Region whatever the node, so a unit such as "BW01" or a city such as "Sydney"
// passes through here as a region node too. Tests that need a subject, a data set or a host set
// those fields on the returned value.
TSeriesSpec Spec(TVariable variable, TSeriesFileSource source = S::Dispatch, const QString& node = "NSW1")
{
    return TSeriesSpec::Create(TNodeType::Region, node, variable, source);
}

// A request of class T with its URL built, nothing sent.
template <class T>
struct TBuilt
{
    // The default range of 1 to 7 March 2024 includes the fixture's fixed day, 5 March. Request is
    // built in place from the arguments, and building the URL is left to URL(), so a test can
    // construct a request with an unsupported variable first and then check what URL() raises.
    explicit TBuilt(const TSeriesSpec& series, TDatePeriod start = Day(2024, 3, 1), TDatePeriod end = Day(2024, 3, 7),
                    const QString& serial = {})
        : Request(start, end, series, nullptr, serial)
    {
    }
    QString URL() { return Request.BuildURL(); }
    T Request;
};

// Makes a forward-price series whose details sit in its subject. The product type holds a dollar
// sign and a space on purpose, as both must be percent-encoded in the query. Callers vary the type
// and the regions; source, expiry and year stay fixed, so expected queries can share their first
// part.
TSeriesSpec ForwardSpec(TForwardPricesType type, const QString& region1 = "NSW", const QString& region2 = "VIC")
{
    auto subject = std::make_shared<TForwardPricesSeriesSubject>();
    subject->ForwardPricesType = type;
    subject->ForwardPricesParams.Source = "FEX";
    subject->ForwardPricesParams.ProductType = "$300 CAP";
    subject->ForwardPricesParams.Expiry = "Q1";
    subject->ForwardPricesParams.ExpiryYear = 2025;
    subject->ForwardPricesParams.Region1 = region1;
    subject->ForwardPricesParams.Region2 = region2;
    // The node name comes from the subject, so the parameters have to be filled in before this
    // line.
    TSeriesSpec series = Spec(V::ForwardPrice, S::RESTForwardPrices, subject->GetNodeName());
    series.Subject = subject;
    return series;
}

// Collects the timestamps in the order of the data, so one comparison checks count, values and
// order together.
std::vector<TDatePeriod> Stamps(const QList<ITimeSeriesDatumPtr>& data)
{
    std::vector<TDatePeriod> stamps;
    for (const ITimeSeriesDatumPtr& datum : data)
        stamps.push_back(datum->GetTimestamp());
    return stamps;
}

// Counts the collections the request groups its data into, not the datums. One means the datums
// were kept together despite gaps or disorder; zero is what an empty reply gives.
int CollectionCount(const TRESTRequest& request) { return static_cast<int>(request.Result()->ToList().size()); }

// Replaces the authentication held by the process-wide TAuthState, so the change outlives the call
// and reaches later tests unless it is replaced again. TearDown does that.
void SetToken(const QString& jwt)
{
    auto auth = std::make_unique<TAuth>();
    auth->JSONWebToken = jwt;
    TAuthState::Instance().SetAuth(auth);
}

QByteArray Json(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// Prepares state that is shared by the whole process: the container, the endpoint's command line,
// the token, the market dates and the clock. A test that changes one of the last three can rely on
// TearDown to replace it, while the container registration and the command line stay as they were
// set.
class RESTEndpointsTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        // The container is global and keeps its registrations from one test to the next, so the
        // downloader is registered just once, by whichever test comes first.
        if (!TContainer::Global().IsRegistered<IQVServerDownloader>())
            RegisterMultiserverDownload(TContainer::Global());
        TRESTEndpoint::SetCommandLine({"quorvane"});
        // The same token is expected by the peers in the tests that send requests; change it here
        // and those tests must change with it.
        SetToken("JWT-26");
        // Has to be read before Initialise on the next line overwrites it, otherwise TearDown
        // would put back the test's own date.
        FTransition = ZuMarketDateTime::MarketDates().TransitionDate();
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
        // 12:00 market time on 5 March 2024.
        ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 3, 5, 2, 0, 0, 0));
    }
    // Puts the clock back to real time, the transition date back to the saved one and the token
    // back to an empty text, before the base fixture is taken down. Without this, tests of other
    // fixtures in the same process would run on 5 March 2024 with this fixture's token.
    void TearDown() override
    {
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, FTransition);
        SetToken({});
        PeerTest::TearDown();
    }

private:
    // The transition date found on entry, held from SetUp to TearDown.
    TIntDate FTransition = 0;
};

} // namespace

// ---- Paths and queries ------------------------------------------------------------------

TEST_F(RESTEndpointsTest, GasBulletinBoardPathsAndQueries)
{
    // A default-made period stands for a bound that is not given. The cases use it to show which
    // bounds an endpoint needs before it adds any date to the query.
    const TDatePeriod none{};
    // The cacheSerial parameter is not the serial itself but the first ten hex digits of its MD5
    // hash, worked out here the same way instead of being written as a literal.
    const QString serial = QString::fromLatin1(QCryptographicHash::hash("s-1", QCryptographicHash::Md5).toHex()).left(10);
    struct TCase
    {
        V Variable;
        TDatePeriod Start, End;
        QString Serial;
        QString URL;
    };
    // Each endpoint has its own rules for a missing bound. With an end but no start,
    // daily-storage-actual sends just latest=true, linepack-adequacy sends no query at all, and
    // nameplate-rating still sends the end date. The spelling differs too, startDate for the flows
    // against startdate for nominations and line pack, and is compared exactly. The facility lists
    // ignore both dates.
    const std::vector<TCase> cases = {
        {V::GasBBFlowActual, Day(2024, 3, 1), Day(2024, 3, 7), {},
         "/api/gasbb/v1/daily-flow-actual?latest=true&startDate=2024-03-01&endDate=2024-03-07"},
        {V::GasBBStorageActual, none, Day(2024, 3, 7), {}, "/api/gasbb/v1/daily-storage-actual?latest=true"},
        {V::GasBBNominationsForecast, Day(2024, 3, 1), none, {},
         "/api/gasbb/v1/nominations-forecast?latest=true&startdate=2024-03-01"},
        {V::GasBBLinePackAdequacy, none, Day(2024, 3, 7), {}, "/api/gasbb/v1/linepack-adequacy"},
        {V::GasBBLinePackAdequacy, none, none, "s-1", "/api/gasbb/v1/linepack-adequacy?cacheSerial=" + serial},
        {V::GasBBLinePackAdequacy, Day(2024, 3, 1), Day(2024, 3, 7), {},
         "/api/gasbb/v1/linepack-adequacy?latest=true&startdate=2024-03-01&endDate=2024-03-07"},
        {V::GasBBNamePlateRating, none, Day(2024, 3, 7), {}, "/api/gasbb/v1/nameplate-rating?latest=true&endDate=2024-03-07"},
        {V::GasBBUncontractedCapOutlook, Day(2024, 11, 20), Day(2025, 2, 10), {},
         "/api/gasbb/v1/uncontracted-cap-outlook?latest=true&outlookyear=2024&outlookmonth=2"},
        {V::GasBBMediumtermCapacityOutlook, Day(2024, 3, 1), none, {},
         "/api/gasbb/v1/medium-term-cap-outlook?latest=true&startdate=2024-03-01"},
        {V::GasBBFacility, Day(2024, 3, 1), Day(2024, 3, 7), {}, "/api/gasbb/v1/facility"},
        {V::GasBBFacilityType, Day(2024, 3, 1), Day(2024, 3, 7), {}, "/api/gasbb/v1/facility-type"},
    };
    for (const TCase& c : cases) {
        // The host is compared as well as the URL, since BuildURL gives just path and query and
        // the host is chosen separately.
        TBuilt<TRESTGasBB> built(Spec(c.Variable, S::RESTGasBBDynamic), c.Start, c.End, c.Serial);
        EXPECT_EQ(built.URL(), c.URL);
        EXPECT_EQ(built.Request.GetHost(), THost::hAPI);
    }
    // The constructor accepts a variable that is not a gas one; the error comes when the URL is
    // built, which is why the object is made outside the lambda.
    TBuilt<TRESTGasBB> other(Spec(V::MaxTemp));
    EXPECT_EQ(RaisedMessage([&] { other.URL(); }), "Unhandled GasBB variable: MaxTemp");
}

TEST_F(RESTEndpointsTest, GenericPathQueries)
{
    // Start and end are midnights of the dates, whatever the period.
    const TDatePeriod start = TDatePeriod::Create(2024, 3, 1, 100, 5);
    const TDatePeriod end = Day(2024, 3, 7);
    // The start above is period 100 of five minutes, which ends at 08:20, yet the URL says
    // T00:00Z. The data sets at the end of this test behave differently: periods 1 and 2 become
    // 00:05 and 00:10.
    const QString temperature = "/api/v2/get/data?var=temperature&start=2024-03-01T00:00Z&end=2024-03-07T00:00Z";
    // The variable picks the selected column: MaxTemp gives max_temp, and MinForecastTemp gives
    // min_temp. The forecast and provisional classes ask for the same data as their plain
    // counterparts and differ in the version parameter added at the end.
    EXPECT_EQ(TBuilt<TRESTTemperature>(Spec(V::MaxTemp, S::RESTtemp), start, end).URL(),
              temperature + "&select=max_temp&subject=NSW1");
    EXPECT_EQ(TBuilt<TRESTTemperatureForecast>(Spec(V::MinForecastTemp, S::RESTtempFC), start, end).URL(),
              temperature + "&select=min_temp&subject=NSW1&version=forecast");
    EXPECT_EQ(TBuilt<TRESTGasProvisional>(Spec(V::GasDemandProv, S::RESTgasProv, "Sydney"), start, end).URL(),
              "/api/v2/get/data?var=gas&start=2024-03-01T00:00Z&end=2024-03-07T00:00Z&select=demand&subject=Sydney"
              "&version=provisional");
    // A variable without a column in the class raises a typed exception instead of producing a
    // query with an empty select. GasPrice is valid for a gas request but not for a temperature
    // one, and MaxTemp the other way round.
    EXPECT_EQ(MessageOf<ENotSupportedSubVariableType>([&] { TBuilt<TRESTTemperature>(Spec(V::GasPrice)).URL(); }),
              "Unsupported subvariable type: GasPrice");
    EXPECT_EQ(MessageOf<ENotSupportedSubVariableType>([&] { TBuilt<TRESTGas>(Spec(V::MaxTemp)).URL(); }),
              "Unsupported subvariable type: MaxTemp");

    // Unit availability: the unit and the data set's time, encoded, and no subject.
    TSeriesSpec unit = Spec(V::MTPASADUIDAvailability, S::RESTMTPASADUIDAvailability, "BW 01");
    // The data set's time ends up as publish_datetime, cut to the minute and with its colon
    // encoded as %3A, while the colons in start and end are left as they are. The space in "BW 01"
    // becomes %20.
    unit.DataSet = EncodeDateTime(2024, 3, 1, 12, 30, 0, 0);
    TBuilt<TRESTMTPASADUIDAvailability> availability(unit, start, end);
    EXPECT_EQ(availability.URL(), "/api/v2/get/data?var=mtpasaduidavailability&start=2024-03-01T00:00Z&end=2024-03-07T00:00Z"
                                  "&select=day&select=pasaavailability&duid=BW%2001&publish_datetime=2024-03-01T12%3A30Z");
    // Unless the series names a host, the request goes to a random application server; a host set
    // on the series takes precedence.
    EXPECT_EQ(availability.Request.GetHost(), THost::hRandomAppServer);
    unit.Host = THost::hAPI;
    EXPECT_EQ(TBuilt<TRESTMTPASADUIDAvailability>(unit).Request.GetHost(), THost::hAPI);

    // The data sets keep the generic five-minute times.
    EXPECT_EQ(TBuilt<TRESTMTPASADUIDDataSets>(Spec(V::MTPASADUIDAvailDataSets, S::RESTMTPASADUIDAvailDataSets),
                                              TDatePeriod::Create(2024, 3, 1, 1, 5), TDatePeriod::Create(2024, 3, 1, 2, 5))
                  .URL(),
              "/api/v2/get/data?var=mtpasaduiddatasets&start=2024-03-01T00:05Z&end=2024-03-01T00:10Z"
              "&select=publish_datetime&subject=NSW1");
}

TEST_F(RESTEndpointsTest, ForwardPriceQueries)
{
    // The end day is exclusive for forward prices: with an end of 10 March the queries below ask
    // for 9 March, either as the single date or as dateto.
    const TDatePeriod from = Day(2024, 3, 1), to = Day(2024, 3, 10);
    // The part common to the three query types. The "$" of "$300 CAP" becomes %24 and its space
    // %20, so a value put into the query unencoded fails every comparison here.
    const QString params = "source=FEX&producttype=%24300%20CAP&expiry=Q1";
    // Prices by date and spreads are asked for one day, the last of the range, and the start is
    // not sent. Prices by product use the whole range and add the expiry year. Spreads are the one
    // type that sends the second region.
    EXPECT_EQ(TBuilt<TRESTForwardPrices>(ForwardSpec(TForwardPricesType::fptByDate, "NSW 1"), from, to).URL(),
              "/api/forwardprices/pricesbydate?" + params + "&region=NSW%201&date=2024-03-09");
    EXPECT_EQ(TBuilt<TRESTForwardPrices>(ForwardSpec(TForwardPricesType::fptByProduct), from, to).URL(),
              "/api/forwardprices/pricesbyproduct?" + params + "&expiryyear=2025&region=NSW&datefrom=2024-03-01&dateto=2024-03-09");
    EXPECT_EQ(TBuilt<TRESTForwardPrices>(ForwardSpec(TForwardPricesType::fptIRSpreads, "NSW", "SA 1"), from, to).URL(),
              "/api/forwardprices/pricesirspreads?" + params + "&region1=NSW&region2=SA%201&date=2024-03-09");
    // This series has the right variable and source but no subject, so there is nothing to take
    // product and region from. URL() must raise a message saying so rather than dereference the
    // missing subject.
    TBuilt<TRESTForwardPrices> bare(Spec(V::ForwardPrice, S::RESTForwardPrices));
    EXPECT_TRUE(RaisedMessage([&] { bare.URL(); }).contains("has no forward-price subject"));
}

TEST_F(RESTEndpointsTest, TradingSummaryPathAndPeriodsByItsStartDate)
{
    // Before the transition the whole range goes to the half-hourly endpoint.
    TBuilt<TRESTTradingSummaryRequest> before(Spec(V::TradingSummary, S::RESTTrading), Day(2021, 9, 30, 30), Day(2021, 10, 2));
    // Period 1 of a half-hourly day ends at 00:30, hence that start time. The check covers the
    // beginning of the URL and leaves the rest of the query open.
    EXPECT_TRUE(before.URL().startsWith("/api/data/v1/trading-summary-30?regionId=NSW1&startDate=2021-09-30T00:30:00"))
        << before.URL().toStdString();
    EXPECT_EQ(before.Request.GetIntervalMinutes(), 30);
    // SETTLEMENTDATE is the end of the interval. With 30-minute intervals 01:00 closes period 2;
    // read with five-minute intervals it would be period 12, so this check also shows that the
    // reader uses the interval chosen for the range.
    before.Request.ReadReply(R"([{"SETTLEMENTDATE":"2021-09-30T01:00:00","RRP":50,"TOTALDEMAND":7000}])");
    ASSERT_EQ(before.Request.Data().size(), 1);
    EXPECT_EQ(before.Request.Data()[0]->GetTimestamp(), TDatePeriod::Create(2021, 9, 30, 2, 30));

    // One day later, 1 October 2021, the start is no longer before the transition. The question
    // mark in the expected prefix matters: it rules out the "-30" path, which begins with the same
    // text.
    TBuilt<TRESTTradingSummaryRequest> after(Spec(V::TradingSummary, S::RESTTrading), Day(2021, 10, 1), Day(2021, 10, 2));
    EXPECT_TRUE(after.URL().startsWith("/api/data/v1/trading-summary?")) << after.URL().toStdString();
    EXPECT_EQ(after.Request.GetIntervalMinutes(), 5);
}

// Reads a full day of 48 half-hourly records, all before the transition, and checks that they fall
// into periods 1 to 48 of that same day and form one collection.
TEST_F(RESTEndpointsTest, TradingPricesOfOneTradingDay)
{
    QJsonArray records;
    for (int i = 1; i <= 48; ++i) {
        // Each record is stamped with the end of its half hour, as a fraction of a day: i = 1
        // gives 00:30 and i = 48 gives midnight of 2 September. That last record carries the next
        // day's date and still has to be read as period 48 of 1 September, which is the case this
        // test is built around.
        const TDateTime ending = EncodeDate(2021, 9, 1) + i / 48.0;
        records.append(QJsonObject{{"SETTLEMENTDATE", ZuDateUtils::DateToISOStr(ending) + FormatDateTime(u"\"T\"hh:nn:ss", ending, TFormatSettings::Machine())},
                                   {"REGIONID", "NSW1"},
                                   {"RRP", 10.0 + i}});
    }
    TBuilt<TRESTTradingPriceRequest> request(Spec(V::TradingRRP, S::RESTTrading), Day(2021, 9, 1, 30), Day(2021, 9, 2, 30));
    request.Request.ReadReply(QString::fromUtf8(Json(records)));
    const QList<ITimeSeriesDatumPtr>& data = request.Request.Data();
    ASSERT_EQ(data.size(), 48);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(data[i]->GetTimestamp(), TDatePeriod::Create(2021, 9, 1, i + 1, 30)) << i;
    // The count stays at 1 for 48 records of one trading day, so a reader that starts to make one
    // for each record is noticed here.
    EXPECT_EQ(request.Request.MarketPeriodsMade(), 1);
    EXPECT_EQ(CollectionCount(request.Request), 1);
}

// ---- Typed replies through the peers ------------------------------------------------------

TEST_F(RESTEndpointsTest, CannedRepliesPerEndpointBecomeRecordDatums)
{
    using R = TRestVariable;
    struct TCase
    {
        V Variable;
        S Source;
        QString Path;
        QByteArray Body;
        QString RecordClass;
        R Column;
        double Value;
    };
    // Some rows also carry an irregular value. The first spells regionid in lower case and has
    // "n/a" and null in other fields, none of which may spoil the record. The predispatch-price
    // row has slashes and a fraction of a second in its date and its price as text, "-12.5".
    // Several rows check a column whose name differs from the variable, such as
    // DEMAND_AND_NONSCHEDGEN read as trvEstimatedDemand.
    const std::vector<TCase> cases = {
        {V::ElecDispatchPrice, S::RESTElec, "/api/mms/v1/dispatch-price",
         R"([{"SETTLEMENTDATE":"2024-03-01T00:05:00","regionid":"NSW1","RRP":85.5,"EEP":"n/a","INTERVENTION":null}])",
         "TRestElecDispatchPrice", R::trvDispatchRRP, 85.5},
        {V::ElecDispatchPrice, S::RESTElecP5, "/api/mms/v1/p5min-region-solution",
         R"([{"INTERVAL_DATETIME":"2024-03-01T00:05:00","REGIONID":"NSW1","RAISE6SECRRP":1.25}])",
         "TRestElecP5MinRegionSolution", R::trvRaise6SecRRP, 1.25},
        {V::ElecDispatchPrice, S::RESTElecP30, "/api/mms/v1/predispatch-price",
         R"([{"DATETIME":"2024/03/01 00:30:00.5","REGIONID":"NSW1","RRP":"-12.5"}])", "TRestElecPreDispatchPrice",
         R::trvDispatchRRP, -12.5},
        {V::LatestPredispatchSummary, S::RESTDataPredispatch, "/api/data/v1/latest-predispatch-summary",
         R"([{"DATETIME":"2024-03-01T00:30:00","REGIONID":"NSW1","DEMAND_AND_NONSCHEDGEN":7000.5}])",
         "TRestDataLatestPredispatchSummary", R::trvEstimatedDemand, 7000.5},
        {V::DispatchROP, S::RESTDispatchSummary, "/api/data/v1/dispatch-summary",
         R"([{"SETTLEMENTDATE":"2024-03-01T00:05:00.000","REGIONID":"NSW1","ROP":42}])", "TRestDataDispatchSummary",
         R::trvDispatchROP, 42},
        {V::EstimatedDemand, S::RESTP5MinRegionSolution, "/api/data/v1/p5min-region-solution",
         R"([{"INTERVAL_DATETIME":"2024-03-01T00:05:00","DEMAND_AND_NONSCHEDGEN":6500}])", "TRestDataP5MinRegionSolution",
         R::trvEstimatedDemand, 6500},
        {V::EstimatedDemand, S::RESTSTPASARegionSummary, "/api/data/v1/stpasa-region-solution",
         R"([{"INTERVAL_DATETIME":"2024-03-01T00:30:00","DEMAND_AND_NONSCHEDGEN":6600}])", "TRestDataSTPASARegionSolution",
         R::trvEstimatedDemand, 6600},
        {V::OperationalDemand, S::RESTOperationalDemandActual, "/api/data/v1/operational-demand-actual",
         R"([{"INTERVAL_DATETIME":"2024-03-01T00:30:00","REGIONID":"NSW1","OPERATIONAL_DEMAND":7100}])",
         "TRestOperationalDemandActual", R::trvOperationalDemand, 7100},
        {V::OperationalDemand, S::RESTOperationalDemandForecast, "/api/data/v1/operational-demand-forecast",
         R"([{"INTERVAL_DATETIME":"2024-03-01T00:30:00","REGIONID":"NSW1","OPERATIONAL_DEMAND":7200}])",
         "TRestOperationalDemandForecast", R::trvOperationalDemand, 7200},
        {V::TradingROP, S::RESTTrading, "/api/data/v1/trading-price",
         R"([{"SETTLEMENTDATE":"2024-03-01T00:30:00","REGIONID":"NSW1","ROP":55}])", "TRestDataTradingPrice",
         R::trvTradingROP, 55},
        {V::TradingSummary, S::RESTTrading, "/api/data/v1/trading-summary",
         R"([{"SETTLEMENTDATE":"2024-03-01T00:30:00","REGIONID":"NSW1","TOTALDEMAND":7300}])", "TRestDataTradingSummary",
         R::trvScheduledDemand, 7300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.RecordClass.toStdString());
        // Routes and logged requests of the previous case must go first: an old route could answer
        // a wrong path, and old requests would break the check below that exactly one was sent.
        Peers().Api().ClearRoutes();
        Peers().Api().ClearLog();
        ServeCannedREST(Peers(), "JWT-26", {{c.Path, c.Body}});
        // Goes through the factory instead of naming a class, so each row covers the choice of
        // class, the path, the token and the mapping in one run.
        const auto request = TRESTRequest::CreateFromVariable(Day(2024, 3, 1), Day(2024, 3, 2), Spec(c.Variable, c.Source),
                                                              nullptr, {});
        const QList<IHistoricalDataCollectionPtr> collections = request->Result()->ToList();
        ASSERT_EQ(collections.size(), 1);
        QList<ITimeSeriesDatumPtr> data;
        // The enumerator starts before the first element, so MoveNext has to succeed before
        // GetCurrent is called; the loop condition takes care of that order.
        for (auto e = collections[0]->GetEnumerator(); e->MoveNext();)
            data.append(e->GetCurrent());
        ASSERT_EQ(data.size(), 1);
        EXPECT_EQ(data[0]->GetType(), TTimeSeriesDatumType::typeRestGeneric);
        // An assertion rather than an expectation, because the next line dereferences the type
        // information. The same holds for the record after the dynamic_cast, which gives null for
        // an object that is not a TRestBase.
        ASSERT_NE(data[0]->GetTypeInfo(), nullptr);
        EXPECT_EQ(data[0]->GetTypeInfo()->Name(), c.RecordClass);
        const auto* record = dynamic_cast<const TRestBase*>(data[0]->AsObject());
        ASSERT_NE(record, nullptr);
        EXPECT_DOUBLE_EQ(GetRestVariableValue(*record, c.Column), c.Value);
        if (c.Source == S::RESTElec) {
            EXPECT_EQ(record->GetValue(R::trvRegionId).toString(), "NSW1"); // the name read ignoring case
        }
        // One request for one result: a repeated download or a second attempt would show here,
        // even though the data would look right.
        const std::vector<TPeerRequest> sent = Peers().Api().Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Path, c.Path);
        EXPECT_EQ(sent[0].QueryValue("regionId"), "NSW1");
    }
}

TEST_F(RESTEndpointsTest, ARecordReplyThatDoesNotMapFailsTheRequest)
{
    const QString good = R"({"SETTLEMENTDATE":"2024-03-01T00:05:00","ROP":1})";
    const QString later = R"({"SETTLEMENTDATE":"2024-03-01T00:10:00","ROP":2})";
    // One request object reads all the replies of this test in turn, so it also shows that a reply
    // replaces the data of the one before and that a failed reply does not stop the next from
    // being read.
    TBuilt<TRESTDispatchSummaryRequest> request(Spec(V::DispatchROP, S::RESTDispatchSummary));
    TLogCapture log;
    // White space inside or around the brackets must not turn an empty answer into a failure.
    for (const QString& empty : {QString("[]"), QString("[ ]"), QString(" [\n] ")}) {
        request.Request.ReadReply(empty);
        EXPECT_EQ(CollectionCount(request.Request), 0);
    }
    // An element that fills no field is left out; the others still count.
    request.Request.ReadReply("[" + good + R"(,{"OTHER":1},)" + later + "]");
    EXPECT_EQ(request.Request.Data().size(), 2);
    // Neither an empty answer nor a left-out element is worth a warning. It also means that the
    // warnings counted below come from the failing replies.
    EXPECT_EQ(log.Count(TLogLevel::Warn, ""), 0);

    // Compare these with the reply above. An element without known fields is tolerated beside good
    // ones, but a reply made up of nothing else fails, and so does one element that is no object
    // or has an unreadable date, even between good records. Element numbers in the messages count
    // from 0.
    const std::vector<std::pair<QString, QString>> failing = {
        {"[" + good + ",42," + later + "]", "element 1 is not an object"},
        {"[" + good + R"(,{"SETTLEMENTDATE":"01/03/2024 00:10","ROP":2}])", "element 1: "},
        {R"([{"OTHER":1}])", "no element fills a field"},
        {"{\"a\":" + good + "}", "not an array"},
        {"[" + good, "not valid JSON"},
        {"", "not valid JSON"},
    };
    for (const auto& item : failing) {
        const QString& reply = item.first;
        const QString& reason = item.second;
        // The typed readers raise EDataFailure, whereas the other readers in these tests raise
        // EConvertError; callers that catch one do not catch the other.
        const QString message = MessageOf<EDataFailure>([&] { request.Request.ReadReply(reply); });
        EXPECT_TRUE(message.startsWith("The reply of /api/data/v1/dispatch-summary does not map onto TRestDataDispatchSummary: "))
            << message.toStdString();
        EXPECT_TRUE(message.contains(reason)) << message.toStdString();
        // The failure is both raised and logged, with the same text and just once.
        EXPECT_EQ(log.Count(TLogLevel::Warn, message), 1) << message.toStdString();
    }
}

// ---- The readers --------------------------------------------------------------------------

TEST_F(RESTEndpointsTest, PriceSetterAndRooftopReaders)
{
    // The three records tell an empty list from a missing one: "setters":[] gives a datum without
    // units, while a record that has no setters member gives no datum. That is why two datums are
    // expected from three records.
    TBuilt<TRESTPriceSetter> setters(Spec(V::PriceSetter, S::RESTpriceSetter));
    setters.Request.ReadReply(R"([{"date":"2024-03-01T00:05:00.000Z","setters":[]},
        {"date":"2024-03-01T00:10:00.000Z","setters":[{"unit":"BW01","increase":1.5},{"increase":2},{"unit":"ER01","increase":0.5,"price":-10}]},
        {"date":"2024-03-01T00:15:00.000Z"}])");
    const QList<ITimeSeriesDatumPtr>& data = setters.Request.Data();
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[0]->GetType(), TTimeSeriesDatumType::typeSetter);
    EXPECT_EQ(data[0]->AsSetter()->ToList().size(), 0);
    // Within the second record the entry without a unit is dropped, leaving two of three. A unit
    // without a price is kept and its price reads as 0.
    const QList<TSetterUnit> units = data[1]->AsSetter()->ToList();
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[0].duid, "BW01");
    EXPECT_EQ(units[0].increase, 1.5);
    EXPECT_EQ(units[0].price, 0);
    EXPECT_EQ(units[1].price, -10);
    EXPECT_EQ(Stamps(data), (std::vector{TDatePeriod::Create(2024, 3, 1, 1, 5), TDatePeriod::Create(2024, 3, 1, 2, 5)}));
    EXPECT_EQ(CollectionCount(setters.Request), 1);
    // The time lacks its seconds, and a date that cannot be read fails the whole reply instead of
    // dropping the record.
    EXPECT_THROW(setters.Request.ReadReply(R"([{"date":"2024-03-01T00:05Z","setters":[]}])"), EConvertError);

    // Again three records give two datums, as the last has no power. An empty forecast date is
    // allowed and reads as 0, but a text that is no date, such as "soon" below, fails the reply
    // with a message that names the path.
    TBuilt<TRESTRooftopPV> rooftop(Spec(V::RooftopPV, S::RESTrooftopPV));
    rooftop.Request.ReadReply(R"([{"date":"2024-03-01T00:30:00.000Z","power":100.5,"forecast_date":""},
        {"date":"2024-03-01T01:00:00.000Z","power":50,"forecast_date":"2024-02-29T23:30:00.000Z"},
        {"date":"2024-03-01T01:30:00.000Z"}])");
    ASSERT_EQ(rooftop.Request.Data().size(), 2);
    const auto first = DatumCast<IRooftopPVTimeSeriesDatum>(rooftop.Request.Data()[0]);
    const auto second = DatumCast<IRooftopPVTimeSeriesDatum>(rooftop.Request.Data()[1]);
    // Checked before use, since DatumCast gives an empty pointer when the datum does not have the
    // interface asked for.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetPower(), 100.5);
    EXPECT_EQ(first->GetForecastDateTime(), 0);
    EXPECT_EQ(second->GetForecastDateTime(), EncodeDateTime(2024, 2, 29, 23, 30, 0, 0));
    const QString bad = MessageOf<EConvertError>(
        [&] { rooftop.Request.ReadReply(R"([{"date":"2024-03-01T00:30:00.000Z","power":1,"forecast_date":"soon"}])"); });
    EXPECT_TRUE(bad.startsWith("The reply of /api/v2/get/data holds an unreadable date: ")) << bad.toStdString();
}

TEST_F(RESTEndpointsTest, DataSetsAndAvailabilityReaders)
{
    TBuilt<TRESTMTPASADUIDDataSets> sets(Spec(V::MTPASADUIDAvailDataSets, S::RESTMTPASADUIDAvailDataSets));
    // The newer data set comes first on purpose, a month ahead of the second, to show that the
    // reader neither sorts the records nor starts a new collection at a step back in time.
    sets.Request.ReadReply(R"([{"publish_datetime":"2024-03-01T12:30:00.000Z"},{"publish_datetime":"2024-02-01T12:30:00.000Z"}])");
    ASSERT_EQ(sets.Request.Data().size(), 2);
    // These datums carry no value: the publishing time, held as the timestamp, is the whole
    // information.
    EXPECT_EQ(sets.Request.Data()[0]->GetType(), TTimeSeriesDatumType::typeNull);
    // Out of order and far apart, still one collection.
    const QList<IHistoricalDataCollectionPtr> collections = sets.Request.Result()->ToList();
    ASSERT_EQ(collections.size(), 1);
    EXPECT_EQ(collections[0]->GetCount(), 2);
    // The start is that of the first record in the reply, 1 March, not the earliest one, 1
    // February.
    EXPECT_EQ(collections[0]->GetStartTime(), TDatePeriod::CreateFromTimeEnding(EncodeDateTime(2024, 3, 1, 12, 30, 0, 0), 5));

    TBuilt<TRESTMTPASADUIDAvailability> availability(Spec(V::MTPASADUIDAvailability, S::RESTMTPASADUIDAvailability, "BW01"));
    // The day arrives as a midnight and must become period 1 of that same day. Treating it as the
    // end of an interval, as the trading prices do, would move 2 March back to the last period of
    // 1 March.
    availability.Request.ReadReply(R"([{"day":"2024-03-01T00:00:00.000Z","pasaavailability":660},{"day":"2024-03-02T00:00:00.000Z","pasaavailability":650}])");
    ASSERT_EQ(availability.Request.Data().size(), 2);
    EXPECT_EQ(availability.Request.Data()[1]->GetTimestamp(), Day(2024, 3, 2));
    EXPECT_EQ(availability.Request.Data()[1]->AsFloat(), 650);
    EXPECT_EQ(CollectionCount(availability.Request), 1);
}

TEST_F(RESTEndpointsTest, ForwardPriceReaders)
{
    TBuilt<TRESTForwardPrices> byProduct(ForwardSpec(TForwardPricesType::fptByProduct), Day(2024, 3, 1), Day(2024, 3, 10));
    // The dates come once as a plain date and once with a time, and both must read as the day. The
    // first price is on 3 March while the range starts on the 1st, so two null datums are put in
    // front; nothing is added after the last price, which makes four.
    byProduct.Request.ReadReply(R"({"result":[{"fromdate":"2024-03-03","price":100,"code":"BNH2025"},
        {"fromdate":"2024-03-04T00:00:00.000Z","price":101.5,"code":"BNH2025"}]})");
    const QList<ITimeSeriesDatumPtr>& data = byProduct.Request.Data();
    EXPECT_EQ(Stamps(data), (std::vector{Day(2024, 3, 1), Day(2024, 3, 2), Day(2024, 3, 3), Day(2024, 3, 4)}));
    ASSERT_EQ(data.size(), 4);
    EXPECT_EQ(data[0]->GetType(), TTimeSeriesDatumType::typeNull);
    EXPECT_EQ(data[1]->GetType(), TTimeSeriesDatumType::typeNull);
    const auto third = DatumCast<TForwardPricesTimeSeriesDatum>(data[2]);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->AsFloat(), 100);
    EXPECT_EQ(third->ProductCode(), "BNH2025");
    EXPECT_EQ(third->Expiry(), "");
    // By product, the caption is the price's date and the expiry stays blank, since the product is
    // the same for the whole reply. By date it is the other way round: the caption below is "Q3
    // 2025".
    EXPECT_EQ(third->Caption(), ZuDateUtils::DateToStrOrBlank(EncodeDate(2024, 3, 3)));
    EXPECT_EQ(DatumCast<TForwardPricesTimeSeriesDatum>(data[3])->AsFloat(), 101.5);
    EXPECT_EQ(CollectionCount(byProduct.Request), 1);
    // A price far past the range: its datum is kept, empty days stop at the range's end.
    byProduct.Request.ReadReply(R"({"result":[{"fromdate":"2024-03-08","price":1,"code":""},{"fromdate":"2099-01-01","price":2,"code":""}]})");
    // Empty days for 1 to 7 March, the price of the 8th, one empty day for the 9th and the price
    // of 2099 make ten. The 10th is the exclusive end and gets no datum. Filling up to the price
    // itself would add tens of thousands of days here.
    ASSERT_EQ(byProduct.Request.Data().size(), 10);
    EXPECT_EQ(byProduct.Request.Data()[8]->GetTimestamp(), Day(2024, 3, 9));
    EXPECT_EQ(byProduct.Request.Data()[8]->GetType(), TTimeSeriesDatumType::typeNull);
    EXPECT_EQ(byProduct.Request.Data()[9]->GetTimestamp(), Day(2099, 1, 1));

    // With prices by date the timestamp is the first day of the contract's term, not the day asked
    // for. Q3 2025 starts in month (3 - 1) * 3 + 1 = 7, so 1 July 2025, and "Cal Yr" 2026 starts
    // on 1 January. The year may be a number or a text of digits.
    TBuilt<TRESTForwardPrices> byDate(ForwardSpec(TForwardPricesType::fptByDate), Day(2024, 3, 1), Day(2024, 3, 10));
    byDate.Request.ReadReply(R"({"result":[{"expiry":"Q3","expiryyear":2025,"code":"BNU2025","price":120.5},
        {"expiry":"Cal Yr","expiryyear":"2026","code":"","price":90}]})");
    ASSERT_EQ(byDate.Request.Data().size(), 2);
    const auto q3 = DatumCast<TForwardPricesTimeSeriesDatum>(byDate.Request.Data()[0]);
    ASSERT_TRUE(q3);
    EXPECT_EQ(q3->GetTimestamp(), Day(2025, 7, 1));
    EXPECT_EQ(q3->Caption(), "Q3 2025");
    EXPECT_EQ(q3->Expiry(), "Q3");
    EXPECT_EQ(byDate.Request.Data()[1]->GetTimestamp(), Day(2026, 1, 1));

    // An "err" member is the service's own message and is passed on word for word, without the
    // prefix naming the path that the reader's own errors have.
    EXPECT_EQ(RaisedMessage([&] { byDate.Request.ReadReply(R"({"err":"No prices for FEX"})"); }), "No prices for FEX");
    // The member is a whole number, so its kind is right, but year 0 gives no valid date and the
    // record fails when its timestamp is made.
    EXPECT_THROW(byDate.Request.ReadReply(R"({"result":[{"expiry":"Q1","expiryyear":0,"price":1}]})"), EConvertError);
}

namespace {

// Gives a complete facility summary, so that a test can spoil one member and be sure that nothing
// else causes the outcome. Each text member holds its own name in lower case and the numeric ones
// hold 6; just the ID differs between records.
QJsonObject FacilitySummary(int id)
{
    QJsonObject o;
    for (const char* text : {"FACILITYNAME", "FACILITYTYPE", "FACILITYTYPEDESCRIPTION", "CONNECTIONPOINTNAME",
                             "FLOWDIRECTION", "STATE", "LOCATIONNAME", "LOCATIONTYPE", "COMPANYNAME"})
        o.insert(text, QString::fromLatin1(text).toLower());
    for (const char* number : {"GASDAYSTARTHOUR", "NODEID", "CONNECTIONPOINTID", "STATEID", "LOCATIONID", "COMPANYID"})
        o.insert(number, 6);
    o.insert("FACILITYID", id);
    o.insert("STARTDATE", "2020-01-01");
    o.insert("ENDDATE", "2030-12-31");
    o.insert("LASTCHANGED", "2024-02-28 09:15:00");
    return o;
}

} // namespace

TEST_F(RESTEndpointsTest, GasBulletinBoardReaders)
{
    // Facility records have no date of their own, so the reader stamps them with the current
    // market day. This is the day of the clock fixed in SetUp, and the comparison below would fail
    // on a real clock.
    const TDatePeriod today = Day(2024, 3, 5);
    TBuilt<TRESTGasBB> facilities(Spec(V::GasBBFacility, S::RESTGasBBStatic));
    // Two of the four records survive. ID 1 has no FACILITYTYPE and ID 2 has null there, and both
    // are dropped the same way; ID "3" is given as text and is still read as a number.
    facilities.Request.ReadReply(R"([{"FACILITYID":520047,"FACILITYNAME":"Moomba","FACILITYTYPE":"PROD","LASTCHANGED":"2019-05-01T10:20:30"},
        {"FACILITYID":1,"FACILITYNAME":"no type","LASTCHANGED":"2019-05-01T10:20:30"},
        {"FACILITYID":2,"FACILITYNAME":"a","FACILITYTYPE":null,"LASTCHANGED":"2019-05-01T10:20:30"},
        {"FACILITYID":"3","FACILITYNAME":"b","FACILITYTYPE":"PIPE","LASTCHANGED":"2019-05-01T10:20:30"}])");
    ASSERT_EQ(facilities.Request.Data().size(), 2);
    EXPECT_EQ(Stamps(facilities.Request.Data()), (std::vector{today, today}));
    const auto moomba = DatumCast<IGasBBFacilityTimeSeriesDatum>(facilities.Request.Data()[0]);
    ASSERT_TRUE(moomba);
    EXPECT_EQ(moomba->GetFacilityID(), 520047);
    EXPECT_EQ(moomba->GetFacilityName(), "Moomba");
    EXPECT_EQ(moomba->GetLastChangedDateTime(), EncodeDateTime(2019, 5, 1, 10, 20, 30, 0));
    EXPECT_EQ(DatumCast<IGasBBFacilityTimeSeriesDatum>(facilities.Request.Data()[1])->GetFacilityID(), 3);
    EXPECT_EQ(CollectionCount(facilities.Request), 1);

    TBuilt<TRESTGasBB> summary(Spec(V::GasBBFacilitySummary, S::RESTGasBBStatic));
    // An end date that is present but empty marks a facility without an end and reads as 0, while
    // a record from which the member is missing is dropped. Hence IDs 9 and 10 are kept and 11 is
    // not.
    QJsonObject open = FacilitySummary(10);
    open.insert("ENDDATE", "");
    QJsonObject missing = FacilitySummary(11);
    missing.remove("ENDDATE");
    summary.Request.ReadReply(QString::fromUtf8(Json({FacilitySummary(9), open, missing})));
    ASSERT_EQ(summary.Request.Data().size(), 2);
    const auto closed = DatumCast<IGasBBFacilitySummaryTimeSeriesDatum>(summary.Request.Data()[0]);
    const auto running = DatumCast<IGasBBFacilitySummaryTimeSeriesDatum>(summary.Request.Data()[1]);
    ASSERT_TRUE(closed && running);
    EXPECT_EQ(closed->GetEndDate(), EncodeDate(2030, 12, 31));
    EXPECT_EQ(running->GetFacilityID(), 10);
    EXPECT_EQ(running->GetEndDate(), 0);
    EXPECT_EQ(running->GetStartDate(), EncodeDate(2020, 1, 1));
    EXPECT_EQ(running->GetTimestamp(), Day(2024, 2, 28)); // dated by its last change

    TBuilt<TRESTGasBB> flows(Spec(V::GasBBFlowActual, S::RESTGasBBDynamic));
    // One date-time has a space between date and time and the other a "T"; both forms must be
    // read. The gas date is left as a placeholder so that good and bad dates use the same record.
    const QString flow = R"({"FLOWDIRECTION":"RECEIPT","ACTUALQUANTITY":12.5,"GASDATE":"%1","FACILITYID":5,"CONNECTIONPOINTID":7,
        "VERSIONDATETIME":"2024-03-02 06:00:00","LASTCHANGED":"2024-03-02T06:00:01","QUALITY":"OK"})";
    // 2 March is left out deliberately, to give the check on collections below a gap.
    flows.Request.ReadReply("[" + flow.arg("2024-03-01") + "," + flow.arg("2024-03-03") + "]");
    ASSERT_EQ(flows.Request.Data().size(), 2);
    const auto actual = DatumCast<IGasBBFlowActualTimeSeriesDatum>(flows.Request.Data()[0]);
    ASSERT_TRUE(actual);
    EXPECT_EQ(actual->GetActualQuantity(), 12.5);
    EXPECT_EQ(actual->GetGasDate(), EncodeDate(2024, 3, 1));
    EXPECT_EQ(actual->GetVersionDateTime(), EncodeDateTime(2024, 3, 2, 6, 0, 0, 0));
    EXPECT_EQ(actual->GetQuality(), "OK");
    EXPECT_EQ(Stamps(flows.Request.Data()), (std::vector{Day(2024, 3, 1), Day(2024, 3, 3)}));
    // Not split by gaps: one collection per reply.
    EXPECT_EQ(CollectionCount(flows.Request), 1);

    // The first reply has a gas date in another format. The second cuts the time off
    // VERSIONDATETIME; the replacement does not touch LASTCHANGED, whose similar value has a "T"
    // and ends in 01. A date-time without a time is thus as unreadable as a malformed date.
    for (const QString& wrong : {flow.arg("01/03/2024"), QString(flow.arg("2024-03-01")).replace("2024-03-02 06:00:00", "2024-03-02")}) {
        const QString message = MessageOf<EConvertError>([&] { flows.Request.ReadReply("[" + wrong + "]"); });
        EXPECT_TRUE(message.startsWith("The reply of /api/gasbb/v1/daily-flow-actual holds an unreadable date: "))
            << message.toStdString();
    }
    // The closing bracket is missing, so this is not valid JSON at all; it raises the same
    // exception class as a wrong date.
    EXPECT_THROW(flows.Request.ReadReply("[" + flow.arg("2024-03-01")), EConvertError);
    // After the failures the same request must still take an empty answer, and no data of the
    // earlier replies may be left in the result.
    flows.Request.ReadReply("[]");
    EXPECT_EQ(CollectionCount(flows.Request), 0);
}

// Every reader but the typed records': a reply that is JSON of another shape, or a record
// with a member of the wrong kind, fails the request naming the path; "[]" is an empty
// answer.
TEST_F(RESTEndpointsTest, RepliesOfTheWrongShapeFailEveryReader)
{
    // One reader with a reply it must accept and those it must refuse. Make is a factory rather
    // than a finished request, as the table is filled before the loop that runs it.
    struct TReader
    {
        const char* Name;
        std::function<std::unique_ptr<TRESTRequest>()> Make;
        QString Path;
        QString Good; // reads into one datum at least
        std::vector<std::pair<QString, QString>> Wrong; // the reply, what the message names
    };
    // The class cannot be deduced from the argument, so callers name it through
    // make.operator()<T>(...). The series is captured by value because the returned function runs
    // later, when the parameter no longer exists.
    const auto make = []<class T>(TSeriesSpec series) {
        return [series] { return std::unique_ptr<TRESTRequest>(std::make_unique<T>(Day(2024, 3, 1), Day(2024, 3, 10), series, nullptr, QString())); };
    };
    const QString generic = "/api/v2/get/data";
    // The form an error can take when it arrives as JSON in place of data. The generic readers
    // look at it as an object of records and report that its member is not one; the forward-price
    // and gas readers report the missing array instead.
    const QString errorObject = R"({"error":"Unauthorized"})";
    // The first element is an object, so the expected message about element 1 shows that the whole
    // array is looked through and not just its beginning.
    const QString scalars = R"([{"date":"2024-03-01T00:00:00.000Z"},2])";
    // The three values are inserted as raw JSON, so the caller supplies the quotes. That lets a
    // case pass "\"lots\"" as a text or 20240301 as a bare number for the same member. The
    // facility record below works alike.
    const QString flow = R"({"FLOWDIRECTION":"RECEIPT","ACTUALQUANTITY":%1,"GASDATE":%2,"FACILITYID":%3,"CONNECTIONPOINTID":7,
        "VERSIONDATETIME":"2024-03-02 06:00:00","LASTCHANGED":"2024-03-02T06:00:01","QUALITY":"OK"})";
    const QString facility = R"({"FACILITYID":%1,"FACILITYNAME":%2,"FACILITYTYPE":"PROD","LASTCHANGED":"2019-05-01T10:20:30"})";
    // The rule behind the cases is that a missing member drops its record, as the earlier tests
    // show, but a member of the wrong kind fails the whole reply. The message leads to the place,
    // down to the setter within an element, and says "result element" where records sit inside an
    // object. Whole numbers are checked as such: 5.5 is refused as a facility ID though it is a
    // number.
    const std::vector<TReader> readers = {
        {"temperature", make.operator()<TRESTTemperature>(Spec(V::MaxTemp, S::RESTtemp)), generic,
         R"([{"date":"2024-03-01T00:00:00.000Z","max_temp":31.5}])",
         {{errorObject, R"(member "error" is not an object)"},
          {scalars, "element 1 is not an object"},
          {R"({"a":{"date":"2024-03-01T00:00:00.000Z","max_temp":1},"b":[]})", R"(member "b" is not an object)"},
          {R"([{"date":"2024-03-01T00:00:00.000Z","max_temp":"lots"}])", R"(element 0: member "max_temp" is not a number)"},
          {R"([{"date":"2024-03-01T00:00:00.000Z","max_temp":true}])", R"(element 0: member "max_temp" is not a number)"},
          {R"([{"date":["2024-03-01T00:00:00.000Z"],"max_temp":1}])", R"(element 0: member "date" is not a text)"}}},
        {"gas demand", make.operator()<TRESTGas>(Spec(V::GasDemand, S::RESTgas)), generic,
         R"([{"date":"2024-03-01T00:00:00.000Z","demand":900}])",
         {{errorObject, R"(member "error" is not an object)"},
          {R"([{"date":"2024-03-01T00:00:00.000Z","demand":{}}])", R"(element 0: member "demand" is not a number)"}}},
        {"unit availability", make.operator()<TRESTMTPASADUIDAvailability>(Spec(V::MTPASADUIDAvailability, S::RESTMTPASADUIDAvailability, "BW01")),
         generic, R"([{"day":"2024-03-01T00:00:00.000Z","pasaavailability":660}])",
         {{R"(["2024-03-01T00:00:00.000Z"])", "element 0 is not an object"},
          {R"([{"day":"2024-03-01T00:00:00.000Z","pasaavailability":"n/a"}])", R"(member "pasaavailability" is not a number)"}}},
        {"price setters", make.operator()<TRESTPriceSetter>(Spec(V::PriceSetter, S::RESTpriceSetter)), generic,
         R"([{"date":"2024-03-01T00:05:00.000Z","setters":[{"unit":"BW01","increase":1}]}])",
         {{errorObject, R"(member "error" is not an object)"},
          {scalars, "element 1 is not an object"},
          {R"([{"date":"2024-03-01T00:05:00.000Z","setters":{"unit":"BW01"}}])", R"(element 0: member "setters" is not an array)"},
          {R"([{"date":"2024-03-01T00:05:00.000Z","setters":["BW01"]}])", "element 0, setter 0 is not an object"},
          {R"([{"date":"2024-03-01T00:05:00.000Z","setters":[{"unit":"BW01","increase":"lots"}]}])",
           R"(element 0, setter 0: member "increase" is not a number)"},
          {R"([{"date":"2024-03-01T00:05:00.000Z","setters":[{"unit":["BW01"]}]}])", R"(element 0, setter 0: member "unit" is not a text)"}}},
        {"rooftop PV", make.operator()<TRESTRooftopPV>(Spec(V::RooftopPV, S::RESTrooftopPV)), generic,
         R"([{"date":"2024-03-01T00:30:00.000Z","power":100.5}])",
         {{errorObject, R"(member "error" is not an object)"},
          {scalars, "element 1 is not an object"},
          {R"([{"date":"2024-03-01T00:30:00.000Z","power":"lots"}])", R"(element 0: member "power" is not a number)"},
          {R"([{"date":"2024-03-01T00:30:00.000Z","power":1,"forecast_date":{}}])", R"(element 0: member "forecast_date" is not a text)"}}},
        {"forward prices by date", make.operator()<TRESTForwardPrices>(ForwardSpec(TForwardPricesType::fptByDate)),
         "/api/forwardprices/pricesbydate", R"({"result":[{"expiry":"Q3","expiryyear":2025,"code":"BNU2025","price":120.5}]})",
         {{errorObject, R"(no "result" array)"},
          {"{}", R"(no "result" array)"},
          {R"({"result":{"expiry":"Q3","expiryyear":2025,"price":1}})", R"(no "result" array)"},
          {R"([{"result":[]}])", "the reply is no object"},
          {R"({"result":[7]})", "result element 0 is not an object"},
          {R"({"result":[{"expiry":"Q3","expiryyear":2025,"price":"lots"}]})", R"(result element 0: member "price" is not a number)"},
          {R"({"result":[{"expiry":"Q3","expiryyear":"soon","price":1}]})", R"(result element 0: member "expiryyear" is not a whole number)"}}},
        {"forward prices by product", make.operator()<TRESTForwardPrices>(ForwardSpec(TForwardPricesType::fptByProduct)),
         "/api/forwardprices/pricesbyproduct", R"({"result":[{"fromdate":"2024-03-03","price":100,"code":"BNH2025"}]})",
         {{R"({"result":[{"fromdate":["2024-03-03"],"price":100}]})", R"(result element 0: member "fromdate" is not a text)"}}},
        {"gas flows", make.operator()<TRESTGasBB>(Spec(V::GasBBFlowActual, S::RESTGasBBDynamic)), "/api/gasbb/v1/daily-flow-actual",
         "[" + flow.arg("12.5", "\"2024-03-01\"", "5") + "]",
         {{errorObject, "an object where an array of records belongs"},
          {"{\"a\":" + flow.arg("12.5", "\"2024-03-01\"", "5") + "}", "an object where an array of records belongs"},
          {"[" + flow.arg("12.5", "\"2024-03-01\"", "5") + ",\"x\"]", "element 1 is not an object"},
          {"[" + flow.arg("\"lots\"", "\"2024-03-01\"", "5") + "]", R"(element 0: member "ACTUALQUANTITY" is not a number)"},
          {"[" + flow.arg("12.5", "20240301", "5") + "]", R"(element 0: member "GASDATE" is not a text)"},
          {"[" + flow.arg("12.5", "\"2024-03-01\"", "5.5") + "]", R"(element 0: member "FACILITYID" is not a whole number)"}}},
        {"gas facilities", make.operator()<TRESTGasBB>(Spec(V::GasBBFacility, S::RESTGasBBStatic)), "/api/gasbb/v1/facility",
         "[" + facility.arg("1", "\"Moomba\"") + "]",
         {{errorObject, "an object where an array of records belongs"},
          {"[" + facility.arg("1", "[\"Moomba\"]") + "]", R"(element 0: member "FACILITYNAME" is not a text)"},
          // Wrong even in a record that misses another member.
          {R"([{"FACILITYID":"one","FACILITYNAME":"Moomba"}])", R"(element 0: member "FACILITYID" is not a whole number)"}}},
    };
    for (const TReader& reader : readers) {
        SCOPED_TRACE(reader.Name);
        const std::unique_ptr<TRESTRequest> request = reader.Make();
        // The good reply comes first for two reasons: it proves that the refusals below are not
        // due to the setup, and it leaves data behind that the empty replies must clear.
        request->ReadReply(reader.Good);
        EXPECT_FALSE(request->Data().isEmpty());
        for (const QString& empty : {QString("[]"), QString(" [ ] ")}) {
            request->ReadReply(empty);
            EXPECT_TRUE(request->Data().isEmpty());
            EXPECT_EQ(CollectionCount(*request), 0);
        }
        // The request is used again after each failure, so a reader that kept a broken state would
        // spoil the next case.
        for (const auto& wrong : reader.Wrong) {
            const QString& reply = wrong.first;
            const QString& reason = wrong.second;
            const QString message = MessageOf<EConvertError>([&] { request->ReadReply(reply); });
            // Tells a reply of the wrong shape from one with an unreadable date, which has a
            // different text after the path.
            EXPECT_TRUE(message.startsWith("The reply of " + reader.Path + " is not of the expected shape: "))
                << reply.toStdString() << " -> " << message.toStdString();
            EXPECT_TRUE(message.contains(reason)) << reply.toStdString() << " -> " << message.toStdString();
        }
    }
}

// ---- The choice of the request class ------------------------------------------------------

TEST_F(RESTEndpointsTest, CreateFromVariableChoosesEachClass)
{
    // Requests go to different hosts depending on the class, some to a server picked at random, so
    // all three peers need the route. A request without the expected token gets a 401 instead of
    // the empty list, which ties each row to the token as well.
    for (TPeer* peer : {&Peers().Api(), &Peers().Server1(), &Peers().Server2()})
        peer->RoutePrefix("/api/", [](const TPeerRequest& r) {
            return r.Header("Authorization") == "Bearer JWT-26" ? TPeerReply::Ok("[]") : TPeerReply::WithStatus(401);
        });
    using TIs = std::function<bool(const TRESTRequest*)>;
    // The type_identity argument lets T be deduced from a value, so no explicit template call is
    // needed. The test is a dynamic_cast, which also accepts a class derived from T: a row naming
    // a base class does not rule out that a subclass was created.
    const auto is = []<class T>(std::type_identity<T>) -> TIs {
        return [](const TRESTRequest* r) { return dynamic_cast<const T*>(r) != nullptr; };
    };
// Fills two members of a row, the check and the class name used in failure messages, so the two
// cannot drift apart. It is undefined right after the table.
#define QV_IS(T) is(std::type_identity<T>{}), #T
    struct TCase
    {
        TSeriesSpec Series;
        TIs Is;
        const char* Name;
    };
    // Some variables decide the class whatever the source: GasBBFacilityType leads to TRESTGasBB
    // even with the forward-price source. For others the source decides, as with
    // ElecDispatchPrice, which leads to three classes. One class can also be reached in two ways,
    // such as TRESTLatestPredispatchSummaryRequest. A new request class needs a row here.
    const std::vector<TCase> cases = {
        {Spec(V::DispatchROP, S::RESTDispatchSummary), QV_IS(TRESTDispatchSummaryRequest)},
        {Spec(V::EstimatedDemand, S::RESTP5MinRegionSolution), QV_IS(TRESTP5MinRegionSolutionRequest)},
        {Spec(V::DispatchROP, S::RESTPredispatchRegionSummary), QV_IS(TRESTLatestPredispatchSummaryRequest)},
        {Spec(V::EstimatedDemand, S::RESTSTPASARegionSummary), QV_IS(TRESTSTPASARegionSolutionRequest)},
        {Spec(V::TradingRRP, S::Dispatch), QV_IS(TRESTTradingPriceRequest)},
        {Spec(V::OperationalDemand, S::RESTOperationalDemandActual), QV_IS(TRESTOperationalDemandRequestActual)},
        {Spec(V::OperationalDemand, S::RESTOperationalDemandForecast), QV_IS(TRESTOperationalDemandRequestForecast)},
        {Spec(V::RooftopPV, S::RESTrooftopPV), QV_IS(TRESTRooftopPV)},
        {Spec(V::MinTemp, S::RESTtemp), QV_IS(TRESTTemperature)},
        {Spec(V::GasDemand, S::RESTgas), QV_IS(TRESTGas)},
        {Spec(V::PriceSetter, S::RESTpriceSetter), QV_IS(TRESTPriceSetter)},
        {Spec(V::MaxForecastTemp, S::RESTtempFC), QV_IS(TRESTTemperatureForecast)},
        {Spec(V::GasPriceProv, S::RESTgasProv), QV_IS(TRESTGasProvisional)},
        {Spec(V::ElecDispatchPrice, S::RESTElec), QV_IS(TRESTElecDispPrice)},
        {Spec(V::ElecDispatchPrice, S::RESTElecP5), QV_IS(TRESTElecP5MinRegSolution)},
        {Spec(V::ElecDispatchPrice, S::RESTElecP30), QV_IS(TRESTElecPredispPrice)},
        {Spec(V::GasBBFlowActual, S::RESTGasBBDynamic), QV_IS(TRESTGasBB)},
        {Spec(V::GasBBFacilityType, S::Dispatch), QV_IS(TRESTGasBB)},
        {Spec(V::GasBBFacilityType, S::RESTForwardPrices), QV_IS(TRESTGasBB)},
        {Spec(V::MTPASADUIDAvailDataSets, S::RESTMTPASADUIDAvailDataSets), QV_IS(TRESTMTPASADUIDDataSets)},
        {Spec(V::MTPASADUIDAvailability, S::RESTMTPASADUIDAvailability), QV_IS(TRESTMTPASADUIDAvailability)},
        {Spec(V::TradingSummary, S::RESTTrading), QV_IS(TRESTTradingSummaryRequest)},
        {Spec(V::LatestPredispatchSummary, S::RESTDataPredispatch), QV_IS(TRESTLatestPredispatchSummaryRequest)},
        {ForwardSpec(TForwardPricesType::fptIRSpreads), QV_IS(TRESTForwardPrices)},
    };
#undef QV_IS
    for (const TCase& c : cases) {
        const auto request = TRESTRequest::CreateFromVariable(Day(2024, 3, 1), Day(2024, 3, 2), c.Series, nullptr, {});
        EXPECT_TRUE(c.Is(request.get())) << c.Name;
        // Asking for the result makes sure the request has been carried out before the requests
        // are counted, and the empty list must give no collection for any class.
        EXPECT_EQ(CollectionCount(*request), 0) << c.Name;
    }
    // Summed over the peers because the random choice of server makes the count on a single one
    // unpredictable. The total must equal the number of rows, one request for each.
    int sent = 0;
    for (TPeer* peer : {&Peers().Api(), &Peers().Server1(), &Peers().Server2()})
        sent += static_cast<int>(peer->Requests().size());
    EXPECT_EQ(sent, static_cast<int>(cases.size()));
    // The variable is supported, as three rows above show, but not with this source. The factory
    // raises an exception instead of returning an empty pointer, so callers need no null check.
    EXPECT_EQ(MessageOf<ENotSupportedVariableType>([&] {
                  TRESTRequest::CreateFromVariable(Day(2024, 3, 1), Day(2024, 3, 2), Spec(V::ElecDispatchPrice, S::Dispatch),
                                                   nullptr, {});
              }),
              "Unsupported variable type: ElecDispatchPrice");
}

} // namespace qv::test::restendpoints
