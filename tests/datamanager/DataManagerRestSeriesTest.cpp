// Live series fetched through the cache (answers delivered in the order each case
// needs) and the series a chart adds by its definition.
#include "DataManagerPricesTestSupport.h"

#include "DateTimeCore.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "QuorvaneConstants.h"
#include "QuorvaneExceptions.h"
#include "ZuJSON.h"

#include <QJsonObject>

#include <QFileInfo>

#include <cmath>

using namespace qv;
using namespace qv::test;

namespace rest_series_test {

using A = TDataManagerPricesTestAccess;

// The (time, value) pairs of a series, in the order held.
std::vector<std::pair<QString, double>> Contents(const TTimeseries& s)
{
    std::vector<std::pair<QString, double>> out;
    // Keeps the day of the month and the time, so 12:30 on 5 March becomes "05 12:30". The pairs
    // aren't sorted, which lets a test check the order in which values were added.
    for (const auto& v : s.Values())
        out.emplace_back(FormatDateTime(u"dd hh:nn", v->TimeEnding()), v->Value());
    return out;
}

// Counts the broadcasts of each kind and keeps the last payload.
struct THubRecorder
{
    std::map<TNotificationType, int> Counts;
    IBroadcastDataPtr LastData;
    TNotifierReference Reference;

    THubRecorder(TOctopus& hub, std::initializer_list<TNotificationType> kinds)
    {
        // The callback captures this recorder's address, so a recorder has to stay where it was
        // made while it is registered.
        Reference = hub.RegisterNotify(
            kinds,
            [this](TNotificationType kind, const IBroadcastDataPtr& data) {
                ++Counts[kind];
                LastData = data;
            },
            QStringLiteral("test"), 500, false);
    }
    // Indexing the map adds a missing kind with a count of zero, so a kind that was not broadcast
    // reads as 0.
    int Of(TNotificationType kind) { return Counts[kind]; }
};

} // namespace rest_series_test

using namespace rest_series_test;

// Sets one scene for the cases: 5 March 2024 with the clock at 12:07 and the latest dispatch at
// 12:05. The expected half hours, file choices and request dates below all follow from these
// times.
class DataManagerRestSeriesTest : public DataManagerPricesFixture
{
protected:
    void SetUp() override
    {
        DataManagerPricesFixture::SetUp();
        Day = EncodeDate(2024, 3, 5);
        // Well before Day, so the dates used here fall after the transition. The base fixture puts
        // the saved date back.
        SetTransitionDate(EncodeDate(2021, 10, 1));
        // Needs the data manager that the base SetUp has just made.
        SetToday(At(Day, 12, 7));
        // This time, not the clock, places the demand split: 12:05 lies in the half hour ending
        // 12:30, and the one before it ended at 12:00.
        LatestDispatchTime = At(Day, 12, 5);
    }
    // The series is added to the data manager's own list, so the pointer is good just as long as
    // the data manager lives. Calling this twice with the same arguments gives two series.
    TTimeseries* NewSeries(TFileSource source, const char* column, const char* region = "NSW1")
    {
        TTimeseries* s = DM->SeriesList().Add();
        s->SetFileSource(source);
        s->SetColumnName(QLatin1String(column));
        s->SetMarketID(QLatin1String(region));
        return s;
    }
    TDateTime Day = 0;
};

// The answers carry RRP 81 and 82 beside ROP 71 and 72, so the stored numbers show which field was
// read. The requested variable must agree with it.
TEST_F(DataManagerRestSeriesTest, TradingPriceColumnChoosesTheValue)
{
    struct TCase
    {
        const char* Column;
        TVariable Variable;
        double First, Second;
    };
    // The lower-case "rrp" gets ROP: the comparison with "RRP" is case-sensitive, and a column
    // that fails it falls through to ROP.
    for (const TCase c : {TCase{"RRP", TVariable::TradingRRP, 81, 82}, TCase{"ROP", TVariable::TradingROP, 71, 72},
                          TCase{"rrp", TVariable::TradingROP, 71, 72}}) {
        SCOPED_TRACE(c.Column);
        // Emptied so that index 0 is this case's first request.
        Cache->Requests.clear();
        TTimeseries* s = NewSeries(TFileSource::fsTradingPrice, c.Column);
        // An old value at a time the answer also holds. It must be replaced, not kept beside the
        // new one, which leaves two entries after the answer.
        s->Values().Add(At(Day, 12, 30), -1, true);
        THubRecorder hub(*Hub, {TNotificationType::ntElecTradingAvailable});
        const auto payload = TBroadcastData::Create(QStringLiteral("serial-7"));
        A::LoadTradingPrices(*DM, s, payload);
        ASSERT_EQ(Cache->Requests.size(), 1u);
        const TCacheRequest& r = Cache->Requests[0];
        EXPECT_EQ(r.Spec.Variable, c.Variable);
        EXPECT_EQ(r.Spec.FileSource, TSeriesFileSource::RESTTradingPrice);
        EXPECT_EQ(r.Spec.NodeName, QStringLiteral("NSW1"));
        // The range runs from today to tomorrow and is split in the same way as the market dates
        // split it.
        EXPECT_EQ(r.Ranges, ZuMarketDateTime::MarketDates().SplitDateRange(static_cast<TIntDate>(Day),
                                                                             static_cast<TIntDate>(Day) + 1));
        EXPECT_EQ(r.Serial, A::TradingSerial(*DM));
        EXPECT_TRUE(r.HadContext);
        // Nothing is announced when the request is made; the broadcast waits for the answer.
        EXPECT_EQ(hub.Of(TNotificationType::ntElecTradingAvailable), 0);

        Cache->Answer(0, {TradingPriceDatum("NSW1", At(Day, 12, 30), 81, 71),
                          TradingPriceDatum("NSW1", At(Day, 13, 0), 82, 72)});
        EXPECT_EQ(Contents(*s), (std::vector<std::pair<QString, double>>{{"05 12:30", c.First}, {"05 13:00", c.Second}}));
        EXPECT_EQ(hub.Of(TNotificationType::ntElecTradingAvailable), 1);
        // The payload given to the loader travels with the request and comes back in the
        // broadcast.
        EXPECT_EQ(hub.LastData, payload);

        // An empty answer changes nothing and announces nothing.
        A::LoadTradingPrices(*DM, s, payload);
        // Index 1, since the first request is still in the list.
        Cache->Answer(1, {});
        EXPECT_EQ(s->Values().Count(), 2);
        EXPECT_EQ(hub.Of(TNotificationType::ntElecTradingAvailable), 1);
    }
}

// A missing value must be stored as NaN at its own time. Reading a time that isn't in the series
// gives NaN as well, so the counts are what prove that an entry was really added.
TEST_F(DataManagerRestSeriesTest, AMissingValueIsNaNAtItsTimeNeverZero)
{
    TTimeseries* price = NewSeries(TFileSource::fsTradingPrice, "RRP");
    A::LoadTradingPrices(*DM, price, nullptr);
    // A record whose price did not arrive, and a datum that carries no record.
    Cache->Answer(0, {TradingPriceDatum("NSW1", At(Day, 12, 30), std::numeric_limits<float>::quiet_NaN(), 1),
                      MakeDatum<TFloatTimeSeriesDatum>(5.0f, TDatePeriod::CreateFromTimeEnding(At(Day, 13, 0), 30)),
                      TradingPriceDatum("NSW1", At(Day, 13, 30), 90, 1)});
    // As the reply reader makes it: a null price, and no demand at all.
    TRestDataTradingPrice fromReply;
    // Goes through the JSON reader so that the record's own handling of a null price is tested,
    // not a NaN put there by hand. The result above zero shows that fields were read.
    ASSERT_GT(ZuJSON::ReadInto(QJsonObject{{"SETTLEMENTDATE", RecordTime(At(Day, 14, 0))}, {"REGIONID", "NSW1"},
                                           {"RRP", QJsonValue::Null}, {"ROP", 5}},
                               fromReply),
              0);
    // Answers the same request a second time. The series keeps the three earlier entries and gains
    // 14:00, which makes four.
    Cache->Answer(0, {MakeDatum<TTimeSeriesRestGeneric<TRestDataTradingPrice>>(
        TDatePeriod::CreateFromTimeEnding(At(Day, 14, 0), 30), std::move(fromReply))});
    // Stops here on a wrong count, because a skipped record would also read as NaN below.
    ASSERT_EQ(price->Values().Count(), 4);
    EXPECT_TRUE(std::isnan(price->Values().Value(At(Day, 14, 0))));
    EXPECT_TRUE(std::isnan(price->Values().Value(At(Day, 12, 30))));
    EXPECT_TRUE(std::isnan(price->Values().Value(At(Day, 13, 0))));
    EXPECT_EQ(price->Values().Value(At(Day, 13, 30)), 90);

    TTimeseries* demand = NewSeries(TFileSource::fsOperationalDemand, "OPERATIONAL_DEMAND");
    // Asks for the actual part alone, so this adds one request, at index 1 after the price
    // request.
    A::LoadDemand(*DM, demand, true, false, nullptr);
    TRestOperationalDemandActual noDemand;
    // The demand key is left out altogether, so the record keeps its initial value, and that must
    // read as missing too.
    ASSERT_GT(ZuJSON::ReadInto(QJsonObject{{"INTERVAL_DATETIME", RecordTime(At(Day, 12, 0))}, {"REGIONID", "NSW1"}},
                               noDemand),
              0);
    // Infinity is treated like NaN: a value that isn't finite must not reach the series as a
    // number.
    Cache->Answer(1, {DemandDatum("NSW1", At(Day, 11, 30), std::numeric_limits<float>::infinity(), false),
                      MakeDatum<TTimeSeriesRestGeneric<TRestOperationalDemandActual>>(
                          TDatePeriod::CreateFromTimeEnding(At(Day, 12, 0), 30), std::move(noDemand))});
    EXPECT_TRUE(std::isnan(demand->Values().Value(At(Day, 11, 30))));
    EXPECT_TRUE(std::isnan(demand->Values().Value(At(Day, 12, 0))));
    EXPECT_EQ(demand->Values().Count(), 2);
}

// With both parts wanted, the loader makes two requests, actual first and forecast second. Other
// cases here rely on that order when they answer by index.
TEST_F(DataManagerRestSeriesTest, OperationalDemandRequests)
{
    // Dispatch at 12:05: the current half hour ends 12:30, the previous at 12:00.
    TTimeseries* s = NewSeries(TFileSource::fsDispatchAndPD, "OPERATIONAL_DEMAND");
    A::LoadDemand(*DM, s, true, true, nullptr);
    ASSERT_EQ(Cache->Requests.size(), 2u);
    // These references point into the request vector and hold because no request is added after
    // them.
    const TCacheRequest& actual = Cache->Requests[0];
    EXPECT_EQ(actual.Spec.FileSource, TSeriesFileSource::RESTOperationalDemandActual);
    EXPECT_EQ(actual.Spec.Variable, TVariable::OperationalDemand);
    // Interval 1 of 30 minutes ends at 00:30, so the actual part runs from yesterday's first half
    // hour to tomorrow's first.
    EXPECT_EQ(actual.Start, TDatePeriod::Create(static_cast<TIntDate>(Day) - 1, 1, 30));
    EXPECT_EQ(actual.End, TDatePeriod::Create(static_cast<TIntDate>(Day) + 1, 1, 30));
    EXPECT_EQ(actual.Serial, DM->OperationalDemandHistoricalAPIServerCacheSerial());
    const TCacheRequest& forecast = Cache->Requests[1];
    EXPECT_EQ(forecast.Spec.FileSource, TSeriesFileSource::RESTOperationalDemandForecast);
    // Interval 24 is 24 x 30 = 720 minutes into the day, or 12:00, the end of the half hour before
    // the current one.
    EXPECT_EQ(forecast.Start, TDatePeriod::Create(static_cast<TIntDate>(Day), 24, 30));
    EXPECT_EQ(forecast.Start->ToDateTime(), At(Day, 12, 0));
    // The forecast reaches to the first half hour eight days ahead, 13 March here.
    EXPECT_EQ(forecast.End, TDatePeriod::Create(static_cast<TIntDate>(Day) + 8, 1, 30));
    EXPECT_EQ(forecast.Serial, DM->OperationalDemandForecastAPIServerCacheSerial());
    EXPECT_TRUE(actual.HadContext && forecast.HadContext);
}

// Two answers fill one series and may come in either order. The part that arrives last makes the
// announcement, so listeners aren't told of a half-filled series, and an actual value wins over a
// forecast for the same time.
TEST_F(DataManagerRestSeriesTest, AnswerOrderDecidesBroadcastAndOverwriteLimit)
{
    using NT = TNotificationType;
    struct TCase
    {
        const char* Name;
        bool HistoricalFirst;
        bool EmptyHistorical;
        int HistoricalBroadcasts, ForecastBroadcasts;
        // Compared in the order held, not by time. In the last case 12:30 is first because the
        // forecast put it there, the actual 1020 then replaced 2020 in place, and 11:30 and 12:00
        // were added at the end.
        std::vector<std::pair<QString, double>> Expected;
    };
    const TCase cases[] = {
        // Actuals to 12:30; the forecast may not replace 12:00 or 12:30.
        {"historical first", true, false, 0, 1,
         {{"05 11:30", 1000}, {"05 12:00", 1010}, {"05 12:30", 1020}, {"05 13:00", 2030}, {"05 13:30", 2040}}},
        // The forecast is written after 12:00 (the end of the previous half hour); the
        // empty historical answer announces nothing, nor did the forecast (one pending).
        {"forecast first, empty historical", false, true, 0, 0,
         {{"05 12:30", 2020}, {"05 13:00", 2030}, {"05 13:30", 2040}}},
        // Forecast first: the historical answer overwrites and, last, announces.
        {"forecast first", false, false, 1, 0,
         {{"05 12:30", 1020}, {"05 13:00", 2030}, {"05 13:30", 2040}, {"05 11:30", 1000}, {"05 12:00", 1010}}},
    };
    // Actuals are in the 1000s and forecasts in the 2000s, so each expected value shows its
    // origin. The two lists overlap at 12:00 and 12:30, the times where the limit matters.
    const QList<ITimeSeriesDatumPtr> actuals = {DemandDatum("NSW1", At(Day, 11, 30), 1000, false),
                                                DemandDatum("NSW1", At(Day, 12, 0), 1010, false),
                                                DemandDatum("NSW1", At(Day, 12, 30), 1020, false)};
    const QList<ITimeSeriesDatumPtr> forecasts = {DemandDatum("NSW1", At(Day, 12, 0), 2010, true),
                                                  DemandDatum("NSW1", At(Day, 12, 30), 2020, true),
                                                  DemandDatum("NSW1", At(Day, 13, 0), 2030, true),
                                                  DemandDatum("NSW1", At(Day, 13, 30), 2040, true)};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Cache->Requests.clear();
        // A new series for each case, so values from the case before can't hide a wrong result.
        TTimeseries* s = NewSeries(TFileSource::fsDispatchAndPD, "OPERATIONAL_DEMAND");
        THubRecorder hub(*Hub, {NT::ntOperationalDemandHistoricalAvailable, NT::ntOperationalDemandForecastAvailable});
        A::LoadDemand(*DM, s, true, true, nullptr);
        const QList<ITimeSeriesDatumPtr> historical = c.EmptyHistorical ? QList<ITimeSeriesDatumPtr>{} : actuals;
        // Index 0 is the historical request and 1 the forecast; the branches differ just in which
        // is answered first.
        if (c.HistoricalFirst) {
            Cache->Answer(0, historical);
            Cache->Answer(1, forecasts);
        } else {
            Cache->Answer(1, forecasts);
            Cache->Answer(0, historical);
        }
        EXPECT_EQ(Contents(*s), c.Expected);
        EXPECT_EQ(hub.Of(NT::ntOperationalDemandHistoricalAvailable), c.HistoricalBroadcasts);
        EXPECT_EQ(hub.Of(NT::ntOperationalDemandForecastAvailable), c.ForecastBroadcasts);
    }
}

// A new forecast may cover fewer times than the old one, so a series that holds forecasts alone is
// emptied before it is filled. A dispatch series also holds other values and must keep them, even
// when just the forecast part is fetched.
TEST_F(DataManagerRestSeriesTest, OnlyAForecastOnlySeriesIsEmptiedFirst)
{
    struct TCase
    {
        TFileSource Source;
        const char* Column;
        bool Emptied;
    };
    for (const TCase c : {TCase{TFileSource::fsOperationalDemand, "OPERATIONAL_DEMAND_FORECAST", true},
                          TCase{TFileSource::fsDispatchAndPD, "OPERATIONAL_DEMAND", false}}) {
        SCOPED_TRACE(c.Column);
        Cache->Requests.clear();
        TTimeseries* s = NewSeries(c.Source, c.Column);
        // A leftover at 20:00, a time the answer doesn't contain, so it disappears only if the
        // series is emptied.
        s->Values().Add(At(Day, 20, 0), 5, true);
        THubRecorder hub(*Hub, {TNotificationType::ntOperationalDemandForecastAvailable});
        A::LoadDemand(*DM, s, false, true, TBroadcastData::Create(QStringLiteral("f")));
        ASSERT_EQ(Cache->Requests.size(), 1u);
        Cache->Answer(0, {DemandDatum("NSW1", At(Day, 14, 0), 900, true)});
        // A time that is not in the series reads as NaN, which is how the emptying shows.
        EXPECT_EQ(std::isnan(s->Values().Value(At(Day, 20, 0))), c.Emptied);
        EXPECT_EQ(s->Values().Value(At(Day, 14, 0)), 900);
        // With one part requested there is nothing else to wait for, so its answer announces at
        // once.
        EXPECT_EQ(hub.Of(TNotificationType::ntOperationalDemandForecastAvailable), 1);
        ASSERT_TRUE(hub.LastData);
        EXPECT_EQ(hub.LastData->GetSource(), QStringLiteral("f"));
    }
}

// A cancelled request is silent, while a real failure logs one error line with the exception's
// message. In both cases the part counts as finished, so a failure can't hold back the
// announcement of the other part.
TEST_F(DataManagerRestSeriesTest, FailuresAreLoggedUnlessCancelled)
{
    TTimeseries* demand = NewSeries(TFileSource::fsDispatchAndPD, "OPERATIONAL_DEMAND");
    TTimeseries* price = NewSeries(TFileSource::fsTradingPrice, "RRP");
    // Lines logged during set-up must not count in the checks below.
    MarkLog();
    THubRecorder hub(*Hub, {TNotificationType::ntOperationalDemandForecastAvailable});
    // The request order gives the indexes used below: 0 is the actual demand, 1 the forecast, and
    // 2 and 3 the two price requests.
    A::LoadDemand(*DM, demand, true, true, nullptr);
    A::LoadTradingPrices(*DM, price, nullptr);
    A::LoadTradingPrices(*DM, price, nullptr);
    const auto boom = std::make_exception_ptr(Exception(QStringLiteral("boom")));
    // Cancelled: by the token, or by the cancellation exception alone.
    Cache->Fail(0, boom, true);
    // The token isn't signalled here, so the exception type alone must mark the cancellation.
    Cache->Fail(2, std::make_exception_ptr(ECancelledException()));
    EXPECT_EQ(Logged(TLogLevel::Error, QStringLiteral("Error retrieving")), 0);
    // The failed historical part still counts: the forecast, last, announces.
    Cache->Answer(1, {DemandDatum("NSW1", At(Day, 14, 0), 900, true)});
    EXPECT_EQ(hub.Of(TNotificationType::ntOperationalDemandForecastAvailable), 1);

    Cache->Fail(3, boom);
    // Exactly one, which also shows that the cancelled price request logged nothing afterwards.
    EXPECT_EQ(Logged(TLogLevel::Error, QStringLiteral("Error retrieving Trading Price data: boom")), 1);
    A::LoadDemand(*DM, demand, true, false, nullptr);
    // The new demand request comes after the first four, at index 4.
    Cache->Fail(4, boom);
    EXPECT_EQ(Logged(TLogLevel::Error, QStringLiteral("Error retrieving Operational Demand data: boom")), 1);
    EXPECT_TRUE(price->Values().Count() == 0);
}

// Requests outlive the data manager that made them, and their callbacks refer to series it owned.
// The context passed with a request is what stops a late delivery, so both loaders must pass one.
TEST_F(DataManagerRestSeriesTest, AnswersAfterTheDataManagerIsGoneDoNothing)
{
    TTimeseries* demand = NewSeries(TFileSource::fsDispatchAndPD, "OPERATIONAL_DEMAND");
    TTimeseries* price = NewSeries(TFileSource::fsTradingPrice, "RRP");
    A::LoadDemand(*DM, demand, true, true, nullptr);
    A::LoadTradingPrices(*DM, price, nullptr);
    // From here on the two series pointers dangle and must not be used.
    DM.reset(); // the series went with it
    // False means the callback was not run. A success, a failure and a price answer are tried, so
    // both kinds of delivery and both loaders are covered.
    EXPECT_FALSE(Cache->Answer(0, {DemandDatum("NSW1", At(Day, 11, 30), 1, false)}));
    EXPECT_FALSE(Cache->Fail(1, std::make_exception_ptr(Exception(QStringLiteral("late")))));
    EXPECT_FALSE(Cache->Answer(2, {TradingPriceDatum("NSW1", At(Day, 12, 30), 1, 1)}));
}

// ---- AddSeries ----------------------------------------------------------------------------

TEST_F(DataManagerRestSeriesTest, AddSeriesFindsOrCreates)
{
    TSeriesDefinitions chart;
    int updates = 0;
    auto update = [&] { ++updates; };
    // The data manager starts with series of its own, so the checks compare with this count and
    // not with zero.
    const int builtIn = DM->SeriesList().Count();

    // The region's own dispatch price, under two definitions.
    TTimeseries* a = DM->AddSeries(QStringLiteral("Live Dispatch,RRP,NSW"), chart, update);
    ASSERT_TRUE(a);
    // The series the region already holds is returned instead of a second one for the same data.
    EXPECT_EQ(a, DM->Current().Regions().ObjectOf(QStringLiteral("NSW1"))->PriceSeries);
    // Another name for the same column. The chart gains a second definition, but both lead to one
    // series.
    TTimeseries* b = DM->AddSeries(QStringLiteral("Live Dispatch,Price (RRP),NSW"), chart, update);
    EXPECT_EQ(b, a);
    EXPECT_EQ(chart.Count(), 2);
    // The refresh ran for each call, although no series was created.
    EXPECT_EQ(updates, 2);

    // A new series, twice.
    TTimeseries* p5 = DM->AddSeries(QStringLiteral("Live P5,RRP,VIC"), chart, update);
    ASSERT_TRUE(p5);
    EXPECT_EQ(DM->SeriesList().Count(), builtIn + 1);
    EXPECT_EQ(p5->FileSource(), TFileSource::fsP5);
    EXPECT_EQ(p5->MarketID(), QStringLiteral("VIC1"));
    EXPECT_EQ(updates, 3);
    // Only the new series is in the update list.
    ASSERT_EQ(A::UpdateList(*DM).Count(), 1);
    EXPECT_EQ(A::UpdateList(*DM).Items(0), p5);
    // The same definition again: neither the chart nor the series list grows, yet the refresh runs
    // once more.
    EXPECT_EQ(DM->AddSeries(QStringLiteral("Live P5,RRP,VIC"), chart, update), p5);
    EXPECT_EQ(chart.Count(), 3);
    EXPECT_EQ(chart.Find(QStringLiteral("Live P5,RRP,VIC"))->TimeSeries(), p5);
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(DM->SeriesList().Count(), builtIn + 1);

    // Without a refresh procedure: defined, listed, empty, nothing fetched.
    TTimeseries* quiet = DM->AddSeries(QStringLiteral("Live Trading Price,RRP,QLD"), chart, nullptr);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->FileSource(), TFileSource::fsTradingPrice);
    EXPECT_EQ(quiet->Values().Count(), 0);
    EXPECT_TRUE(Cache->Requests.empty());
    EXPECT_TRUE(chart.Find(QStringLiteral("Live Trading Price,RRP,QLD")));

    // A definition that maps to nothing changes nothing.
    EXPECT_EQ(DM->AddSeries(QStringLiteral("Live Dispatch,NoSuchColumn,NSW"), chart, update), nullptr);
    EXPECT_EQ(DM->AddSeries(QStringLiteral("Live Dispatch,RRP"), chart, update), nullptr);
    EXPECT_EQ(chart.Count(), 4);
    EXPECT_EQ(updates, 4);
}

// Series filled over REST are returned empty with their requests under way. The chart is not
// refreshed by the call itself, because there is nothing to draw until an answer comes.
TEST_F(DataManagerRestSeriesTest, AddSeriesStartsRestFetches)
{
    using FS = TSeriesFileSource;
    struct TCase
    {
        const char* Definition;
        // The order counts as well: the actual part is requested before the forecast.
        std::vector<FS> Requests;
        bool ChartUpdated;
    };
    const TCase cases[] = {
        {"Live Trading Price,RRP,SA", {FS::RESTTradingPrice}, false},
        {"Live Dispatch,OPERATIONAL_DEMAND,SA", {FS::RESTOperationalDemandActual, FS::RESTOperationalDemandForecast}, false},
        {"Live Operational Demand,Demand Actual,SA", {FS::RESTOperationalDemandActual}, false},
        {"Live Operational Demand,50 POE Demand Forecast,SA", {FS::RESTOperationalDemandForecast}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Definition);
        Cache->Requests.clear();
        // A new chart for each case, so the definition isn't already in it.
        TSeriesDefinitions chart;
        int updates = 0;
        TTimeseries* s = DM->AddSeries(QLatin1String(c.Definition), chart, [&] { ++updates; });
        ASSERT_TRUE(s);
        std::vector<FS> made;
        for (const TCacheRequest& r : Cache->Requests) {
            made.push_back(r.Spec.FileSource);
            // The region in the definition is "SA", while the request must carry the market's
            // "SA1".
            EXPECT_EQ(r.Spec.NodeName, QStringLiteral("SA1"));
        }
        EXPECT_EQ(made, c.Requests);
        EXPECT_EQ(updates, c.ChartUpdated ? 1 : 0);
        EXPECT_EQ(s->Values().Count(), 0);
    }
}

TEST_F(DataManagerRestSeriesTest, AddSeriesFillsFromTheLiveFolder)
{
    // Today is 5 March; names carry their dates.
    for (const char* name :
         {"PUBLIC_PREDISPATCHIS_202403051130_01.csv", "PUBLIC_PREDISPATCHIS_202403051200_01.csv",
          "PUBLIC_PREDISPATCHIS_202403041200_01.csv", "PUBLIC_P5MIN_202403051200_01.csv",
          "PUBLIC_P5MIN_SENSITIVITIES_202403051205_01.csv", "PUBLIC_DISPATCHIS_202403051155_01.csv",
          "PUBLIC_DISPATCHIS_202403051200_01.csv", "PUBLIC_DISPATCHIS_202403042355_01.csv",
          "PUBLIC_DISPATCHIS_202403020000_01.csv", "PUBLIC_DISPATCHSCADA_202403051200_01.csv",
          "PUBLIC_DISPATCHSCADA_202403031200_01.csv", "PUBLIC_PRICE_REVISION_DISPATCH_202403051100_01.csv",
          "PUBLIC_MTPASA_202402200000_01.csv", "PUBLIC_MTPASA_202402270000_01.csv",
          "PUBLIC_MTPASAREGIONAVAILABILITY_202402290000_01.csv", "PUBLIC_STPASA_202403051100_01.csv",
          "PUBLIC_STPASA_202403041100_01.csv", "PUBLIC_PREDISPATCH_SENSITIVITIES_202403051130_01.csv",
          "PUBLIC_DISPATCHIS_202403051205_01.zip"})
        Touch(LiveFolder, QLatin1String(name));
    // The files matter by name alone, as the loaders are skipped. Older dates, a second file of
    // the same day, similar prefixes and a zip newer than the csv files are there to be passed
    // over where they don't belong.
    struct TCase
    {
        const char* Definition;
        // Extends the live dispatch history. With it on, files of 3 and 4 March are taken too, but
        // the one of 2 March is still too old; with it off, just today's are.
        bool Extend;
        // Loader name and file name in the order of the calls. Dispatch files come oldest first,
        // and all in the date window are loaded, while the forecast families load just their
        // newest file.
        QStringList Expected;
    };
    const TCase cases[] = {
        {"Live Dispatch,DEMAND_AND_NONSCHEDGEN,NSW", false,
         {"UpdatePreDispatch PUBLIC_PREDISPATCHIS_202403051200_01.csv", "UpdatePreDisp5min PUBLIC_P5MIN_202403051200_01.csv",
          "UpdateDispatch PUBLIC_DISPATCHIS_202403051155_01.csv", "UpdateDispatch PUBLIC_DISPATCHIS_202403051200_01.csv",
          "UpdateDispatchScada PUBLIC_DISPATCHSCADA_202403051200_01.csv",
          "UpdatePriceRevision PUBLIC_PRICE_REVISION_DISPATCH_202403051100_01.csv"}},
        {"Live DS,DEMAND_AND_NONSCHEDGEN,NSW", true,
         {"UpdateDispatch PUBLIC_DISPATCHIS_202403042355_01.csv", "UpdateDispatch PUBLIC_DISPATCHIS_202403051155_01.csv",
          "UpdateDispatch PUBLIC_DISPATCHIS_202403051200_01.csv",
          "UpdateDispatchScada PUBLIC_DISPATCHSCADA_202403031200_01.csv",
          "UpdateDispatchScada PUBLIC_DISPATCHSCADA_202403051200_01.csv",
          "UpdatePriceRevision PUBLIC_PRICE_REVISION_DISPATCH_202403051100_01.csv"}},
        // Never the newer sensitivities file.
        {"Live P5,DEMAND_AND_NONSCHEDGEN,NSW", false, {"UpdatePreDisp5min PUBLIC_P5MIN_202403051200_01.csv"}},
        {"Live P30,DEMAND_AND_NONSCHEDGEN,NSW", false,
         {"UpdatePreDispatch PUBLIC_PREDISPATCHIS_202403051200_01.csv"}},
        {"Live P5 Price Sensitivities,RRP1,NSW", false,
         {"UpdatePriceSensitivities5min PUBLIC_P5MIN_SENSITIVITIES_202403051205_01.csv"}},
        {"Live P30 Price Sensitivities,RRPEEP1,NSW", false,
         {"UpdatePriceSensitivities30min PUBLIC_PREDISPATCH_SENSITIVITIES_202403051130_01.csv"}},
        {"Live Short-term PASA,DEMAND10,NSW", false, {"UpdateSTPASA PUBLIC_STPASA_202403051100_01.csv"}},
        // The newest of any date.
        {"Live MTPASA,DEMAND,NSW", false, {"UpdateMTPASA PUBLIC_MTPASA_202402270000_01.csv"}},
        {"Live MTPASA Region Availability,DEMAND10,NSW", false,
         {"UpdateMTPASARegAvail PUBLIC_MTPASAREGIONAVAILABILITY_202402290000_01.csv"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Definition);
        // A new data manager for each case, so the series is created and filled afresh instead of
        // found. Its market date, live folder and probe are lost with the old one and are set
        // again below.
        DM = Make();
        SetToday(At(Day, 12, 7));
        TDataManagerTestAccess::SetLiveFolder(*DM, LiveFolder);
        Settings->SetAsBoolean(QStringLiteral("ExtendLiveDispatch2"), c.Extend);
        QStringList loaded;
        A::SetLoaderProbe(*DM, [&](const char* loader, const QString& path) {
            // The loader must get a path inside the live folder, not a bare file name.
            EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(LiveFolder).absoluteFilePath());
            loaded << QLatin1String(loader) + u' ' + QFileInfo(path).fileName();
            // False skips the loader, so the file's content is not read.
            return false;
        });
        TSeriesDefinitions chart;
        int updates = 0;
        TTimeseries* s = DM->AddSeries(QLatin1String(c.Definition), chart, [&] { ++updates; });
        ASSERT_TRUE(s);
        EXPECT_EQ(loaded, c.Expected);
        // One refresh at the end of the filling, however many files were chosen.
        EXPECT_EQ(updates, 1);
        EXPECT_TRUE(Cache->Requests.empty());
    }
}

// The presets offer operational demand under "Live Dispatch" only; the other
// dispatch-family sources with that column fetch both parts too, and, not being
// operational-demand series, get their chart refreshed at once.
TEST_F(DataManagerRestSeriesTest, OperationalDemandColumnOfOtherDispatchSources)
{
    // Calls the filling step directly, since these source and column pairs are not reached through
    // a definition.
    for (TFileSource source : {TFileSource::fsDispatch, TFileSource::fsP5, TFileSource::fsP30}) {
        Cache->Requests.clear();
        TTimeseries* s = NewSeries(source, "OPERATIONAL_DEMAND", "TAS1");
        A::FillNewSeries(*DM, *s, 0);
        ASSERT_EQ(Cache->Requests.size(), 2u);
        EXPECT_EQ(Cache->Requests[0].Spec.FileSource, TSeriesFileSource::RESTOperationalDemandActual);
        EXPECT_EQ(Cache->Requests[1].Spec.FileSource, TSeriesFileSource::RESTOperationalDemandForecast);
        EXPECT_EQ(Cache->Requests[1].Spec.NodeName, QStringLiteral("TAS1"));
        // The column name alone doesn't make it an operational-demand series; the source counts
        // too.
        EXPECT_FALSE(s->IsOperationalDemand());
    }
}

// A source that the filling step doesn't handle must raise, so that a chart isn't left with a
// series that stays empty without a reason. A handled source with no files is a normal case and
// passes quietly.
TEST_F(DataManagerRestSeriesTest, FileSourcesWithoutAFillingRaise)
{
    for (TFileSource source : {TFileSource::fsMTPASAdiff, TFileSource::fsUndefined}) {
        // A series of its own, outside the data manager's list, is enough because the filling step
        // works on the reference it is given.
        TTimeseries s;
        s.SetFileSource(source);
        EXPECT_EQ(RaisedMessage([&] { A::FillNewSeries(*DM, s, 0); }),
                  QStringLiteral("FileSource not handled in TDataManager.AddSeries"));
    }
    // A family with no file in the live folder fills nothing.
    for (TFileSource source : {TFileSource::fsDispatchAndPD, TFileSource::fsSTPASA, TFileSource::fsMTPASA,
                               TFileSource::fsMTPASAregAvail, TFileSource::fsNetwork,
                               TFileSource::fsP5PriceSensitivities, TFileSource::fsP30PriceSensitivities}) {
        TTimeseries s;
        s.SetFileSource(source);
        // Not the demand column, which would make a dispatch source send REST requests and break
        // the check at the end.
        s.SetColumnName(QStringLiteral("RRP"));
        EXPECT_NO_THROW(A::FillNewSeries(*DM, s, 2));
        EXPECT_EQ(s.Values().Count(), 0);
    }
    // Covers both loops: neither the refused sources nor the ones without files fall back to the
    // cache.
    EXPECT_TRUE(Cache->Requests.empty());
}
