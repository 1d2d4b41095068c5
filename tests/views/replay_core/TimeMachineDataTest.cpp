// The replay windows' request objects: the date ranges of a single request, which cache
// operation each kind reaches with which arguments, the cache serial, and that freeing
// or clearing the owning collection cancels the fetches and silences their answers.

#include "TimeMachineData.h"

#include "AvalancheDataSetFactory.h"
#include "FakeAvalanche.h"
#include "FakeLiveModel.h"
#include "SeriesSpec.h"
#include "TestSupport.h"
#include "ZuMarketDateTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qv::test {
namespace {

// Days of the cases, around the five-minute settlement transition (1 October 2021,
// itself the first day of a quarter).
constexpr TIntDate Jun15 = 44362;
// These are whole day numbers, so their differences are day counts: Jan1 - Oct1 = 92, the length
// of the last quarter. Jul1, Oct1 and Jan1 are the quarter starts at which ranges may be cut.
constexpr TIntDate Jul1 = 44378;
constexpr TIntDate Sep29 = 44468;
constexpr TIntDate Sep30 = 44469;
constexpr TIntDate Oct1 = 44470; // the transition
constexpr TIntDate Nov15 = 44515;
constexpr TIntDate Jan1 = 44562;
constexpr TIntDate Jan3 = 44564;
constexpr TIntDate Feb16 = 44608;

// Periods count from 1, so the default is the one starting at midnight. P5 and P30 of the same day
// start at the same instant and differ in the interval length, which the range cases below depend
// on.
TDatePeriod P5(TIntDate date, std::int32_t period = 1) { return TDatePeriod{date, period, 5}; }
TDatePeriod P30(TIntDate date, std::int32_t period = 1) { return TDatePeriod{date, period, 30}; }

// Regions only; the generating units of the bid stacks are created directly in the fixture, with a
// flow direction.
TSeriesSpec Spec(TVariable variable, TSeriesFileSource source, const QString& node = "NSW1")
{
    return TSeriesSpec::Create(TNodeType::Region, node, variable, source);
}

// Spells out ranges for a failure message as date/period/interval. The closing round bracket marks
// the end as exclusive.
std::string Text(const TDatePeriodRanges& ranges)
{
    std::string out;
    for (const TDatePeriodRange& r : ranges)
        out += QString("[%1/%2/%3, %4/%5/%6) ")
                   .arg(r.StartDatePeriod.Date)
                   .arg(r.StartDatePeriod.Period)
                   .arg(r.StartDatePeriod.Interval)
                   .arg(r.EndDatePeriod.Date)
                   .arg(r.EndDatePeriod.Period)
                   .arg(r.EndDatePeriod.Interval)
                   .toStdString();
    return out;
}

// Every serial has a text of its own, so a test can see from the value which one a request picked.
class TFixedSerials final : public ICacheSerials
{
public:
    // Decides which ranges count as settled. Zero lies before all the days used here, so by
    // default nothing is settled.
    TDateTime Dispatch = 0;
    TDateTime DispatchTime() const override { return Dispatch; }
    QString ElecDispatchAPIServerCacheSerial() const override { return "dispatch-7"; }
    QString ElecTradingAPIServerCacheSerial() const override { return "trading-7"; }
    QString OperationalDemandHistoricalAPIServerCacheSerial() const override { return "opdemand-actual-7"; }
    QString OperationalDemandForecastAPIServerCacheSerial() const override { return "opdemand-forecast-7"; }
};

// What came back, in order: the kind, the request and the first datum's value.
class TRecordingResults final : public IAvalancheCallResults
{
public:
    struct TResult
    {
        QString Kind;
        // Kept only to compare addresses with the requests of the collection. It does not own the
        // request and must not be followed once the collection is cleared or freed.
        TAvalancheCall* Call;
        qsizetype Items = 0;
        QString Error;
    };

    void SingleResult(TSingleAvalancheCall& Call, TDatumEnumerable Data) override
    {
        Results.append({"single", &Call, Data->Count(), {}});
    }
    void AggregatedResult(TAggregatedAvalancheCall& Call, TDatumEnumerable Data) override
    {
        Results.append({"aggregated", &Call, Data->Count(), {}});
    }
    void BidStackResult(TBidStackAvalancheCall& Call, TDatumEnumerables Data) override
    {
        // For the stacks this counts the series, not the data inside them.
        Results.append({"bidstack", &Call, Data->Count(), {}});
    }
    void QV2BidStackResult(TQV2BidStackAvalancheCall& Call, IEnumerablePtr<IQV2CacheEntryPtr> Data) override
    {
        Results.append({"qv2", &Call, Data->Count(), {}});
    }
    void RequestFailed(TAvalancheCall& Call, std::exception_ptr Error, const TCancellationTokenPtr& Token) override
    {
        // The token handed over must be the request's own, as a handler uses it to tell a
        // cancelled fetch from a real failure.
        EXPECT_EQ(Token, Call.CancellationToken());
        Results.append({"failed", &Call, 0, ExceptionMessage(Error)});
    }

    QList<TResult> Results;
};

// Values run from 0 and periods from 1, all on Jan1. A different count for each answer lets a test
// recognise it on arrival.
TDatumEnumerable Datums(qsizetype count)
{
    QList<ITimeSeriesDatumPtr> items;
    for (qsizetype i = 0; i < count; ++i)
        items.append(MakeDatum<TFloatTimeSeriesDatum>(static_cast<double>(i), P5(Jan1, static_cast<std::int32_t>(i + 1))));
    return TListEnumerable<ITimeSeriesDatumPtr>::Create(items);
}

// Answers are queued to the event loop, so nothing reaches the results until this runs.
void RunQueuedCalls()
{
    // Twice: a delivery may queue another.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class TimeMachineDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The transition date is shared state that the splitting of trading ranges reads. Setting
        // it before each test keeps the split at Oct1 whatever ran earlier.
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
    }

    // The four kinds, in the order the fake records them.
    void AddOneOfEachKind(TAvalancheCallList& calls)
    {
        // The order matters: tests use the same index for a request in the collection and for its
        // record in the fake. The offset of -7 is there to show that it does not shift the fetched
        // range.
        calls.Add<TSingleAvalancheCall>(P5(Jan1), P5(Jan3), Spec(TVariable::DispatchRRP, TSeriesFileSource::Dispatch),
                                        FSeries[0], -7);
        calls.Add<TAggregatedAvalancheCall>(P5(Jan1), P5(Jan3),
                                            QList<TSeriesSpec>{Spec(TVariable::Gen, TSeriesFileSource::Dispatch, "A"),
                                                               Spec(TVariable::Gen, TSeriesFileSource::Dispatch, "B")},
                                            FSeries[1]);
        calls.Add<TBidStackAvalancheCall>(P5(Jan1), P5(Jan3), FUnits, FBinSeries);
        calls.Add<TQV2BidStackAvalancheCall>(P5(Jan1), P5(Jan3), FUnits, FBinSeries);
    }

    TFakeAvalanche FAvalanche;
    TFixedSerials FSerials;
    TRecordingResults FResults;
    // Owns the series objects below as their parent. It must stay declared before the lists,
    // because members are initialised in order and the initialisers already pass its address.
    QObject FChart;
    QList<TChartSeriesHandle> FSeries = {new QObject(&FChart), new QObject(&FChart)};
    QList<TSeriesSpec> FUnits = {TSeriesSpec::Create(TNodeType::GenUnit, "UNIT1", TVariable::BidStack,
                                                     TSeriesFileSource::Dispatch, TPowerFlowDirection::Generation),
                                 TSeriesSpec::Create(TNodeType::GenUnit, "UNIT2", TVariable::BidStack,
                                                     TSeriesFileSource::Dispatch, TPowerFlowDirection::Generation)};
    // The lambda is called on the spot, which allows a loop in a member initialiser. The objects
    // belong to FChart; the list only refers to them.
    QList<TChartSeriesHandle> FBinSeries = [this] {
        QList<TChartSeriesHandle> s;
        for (int i = 0; i < 13; ++i)
            s.append(new QObject(&FChart));
        return s;
    }();
};

} // namespace

// Only trading prices are split at the settlement transition, and only REST requests are cut at
// quarters; a plain request keeps its range whole.
TEST_F(TimeMachineDataTest, DateRangesAreSplitOnlyForRestRequests)
{
    struct TCase
    {
        const char* Name;
        TSeriesSpec Spec;
        bool Rest;
        TDatePeriod From;
        TDatePeriod To;
        TDatePeriodRanges Expected;
    };
    const TSeriesSpec trading = Spec(TVariable::TradingRRP, TSeriesFileSource::RESTTrading);
    const TSeriesSpec dispatch = Spec(TVariable::DispatchRRP, TSeriesFileSource::Dispatch);
    const TSeriesSpec restPrice = Spec(TVariable::ElecDispatchPrice, TSeriesFileSource::RESTElec);
    // In the long trading case, Jun15 to Feb16 is first split at Oct1. The first piece is then cut
    // at Jul1 and the second at Jan1, which makes four. Pieces before the transition use half-hour
    // periods, but one that ends at the transition ends in a five-minute period, P5(Oct1). Prices
    // that are not trading prices keep five-minute periods throughout, even before Oct1.
    const std::vector<TCase> cases = {
        {"not REST: one range across the transition and quarters", dispatch, false, P5(Jun15), P5(Feb16),
         {{P5(Jun15), P5(Feb16)}}},
        {"REST trading: the transition split first, then each piece cut at each quarter", trading, true, P5(Jun15),
         P5(Feb16),
         {{P30(Jun15), P30(Jul1)}, {P30(Jul1), P5(Oct1)}, {P5(Oct1), P5(Jan1)}, {P5(Jan1), P5(Feb16)}}},
        {"REST, not trading: cut at the quarters only", restPrice, true, P5(Sep29), P5(Jan3),
         {{P5(Sep29), P5(Oct1)}, {P5(Oct1), P5(Jan1)}, {P5(Jan1), P5(Jan3)}}},
        {"a range ending at a quarter's first period is not cut there", trading, true, P5(Nov15), P5(Jan1),
         {{P5(Nov15), P5(Jan1)}}},
        {"REST trading before the transition: half-hourly", trading, true, P5(Sep29), P5(Sep30),
         {{P30(Sep29), P30(Sep30)}}},
        {"REST trading up to the transition: half-hourly to its first five-minute period", trading, true, P5(Sep29),
         P5(Oct1), {{P30(Sep29), P5(Oct1)}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The constructor taking chart configs makes a REST request, the one taking a single
        // series a plain one. The same offset of 0 is used for both.
        const TSingleAvalancheCall call =
            c.Rest ? TSingleAvalancheCall(c.From, c.To, c.Spec, 0, {TRestChartConfig(FSeries[0], TRestVariable::trvTradingRRP)})
                   : TSingleAvalancheCall(c.From, c.To, c.Spec, FSeries[0], 0);
        EXPECT_EQ(call.IsRestCall(), c.Rest);
        const TDatePeriodRanges ranges = call.GetDateRanges();
        EXPECT_EQ(ranges, c.Expected) << Text(ranges);
    }
}

// Checks the outgoing arguments first and then the way back, with one request of each kind so that
// a mix-up between them shows.
TEST_F(TimeMachineDataTest, EachKindReachesItsCacheOperationWithItsArguments)
{
    TAvalancheCallList calls;
    AddOneOfEachKind(calls);
    FSerials.Dispatch = Jan3 + 1; // everything settled
    calls.DispatchAll(FAvalanche, FResults, &FSerials);

    // Asserted, because the requests are taken by index from here on.
    ASSERT_EQ(FAvalanche.RequestCount(), 4);
    using K = TFakeAvalancheCallKind;
    const auto& single = FAvalanche.Request(0);
    EXPECT_EQ(single.Kind, K::DataRanges);
    // A single request goes out as a list of ranges, here with one entry. Its offset of -7 leaves
    // the dates alone.
    EXPECT_EQ(single.DateRanges, (TDatePeriodRanges{{P5(Jan1), P5(Jan3)}}));
    EXPECT_EQ(single.Variables, QList<TSeriesSpec>{Spec(TVariable::DispatchRRP, TSeriesFileSource::Dispatch)});
    EXPECT_EQ(single.FetchOptions, TAvalancheFetchOptionSet());
    // The range ends before the dispatch time, so no serial is needed; the same holds for the two
    // requests below.
    EXPECT_EQ(single.ServerCacheSerial, "");

    const auto& aggregated = FAvalanche.Request(1);
    EXPECT_EQ(aggregated.Kind, K::AggregatedData);
    EXPECT_EQ(aggregated.StartTime, P5(Jan1));
    EXPECT_EQ(aggregated.EndTime, P5(Jan3));
    EXPECT_EQ(aggregated.Variables.size(), 2);
    EXPECT_EQ(aggregated.FetchOptions, TAvalancheFetchOptionSet());
    EXPECT_EQ(aggregated.ServerCacheSerial, "");

    const auto& bidStack = FAvalanche.Request(2);
    EXPECT_EQ(bidStack.Kind, K::MultipleDataSeries);
    EXPECT_EQ(bidStack.StartTime, P5(Jan1));
    EXPECT_EQ(bidStack.EndTime, P5(Jan3));
    EXPECT_EQ(bidStack.Variables, FUnits);
    // The bid stack asks for its data without caching, unlike the single and aggregated requests.
    EXPECT_EQ(bidStack.FetchOptions, TAvalancheFetchOptionSet{TAvalancheFetchOptions::foNoCache});
    EXPECT_EQ(bidStack.ServerCacheSerial, "");

    // Days Jan 1 and 2 shown: the day files named by Dec 31 and Jan 1.
    const auto& qv2 = FAvalanche.Request(3);
    EXPECT_EQ(qv2.Kind, K::QV2);
    // The early hours of a calendar day still belong to the market day before, so the files start
    // one day ahead of the range.
    EXPECT_EQ(qv2.StartDate, Jan1 - 1);
    EXPECT_EQ(qv2.EndDate, Jan3 - 1);

    for (qsizetype i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Answers are delivered through the collection's context object, which ties them to the
        // collection's lifetime. The token is separate for each request, so one fetch can be
        // cancelled alone.
        EXPECT_EQ(FAvalanche.Request(i).Context.data(), calls.Context());
        EXPECT_EQ(FAvalanche.Request(i).Token, calls[i].CancellationToken());
    }

    // Each answer reaches its own handler with its own request, on a later turn of the loop.
    FAvalanche.Answer(0, Datums(3));
    // The counts differ from the first answer's, so data handed to the wrong handler would show in
    // the item numbers below.
    FAvalanche.Answer(1, Datums(2));
    FAvalanche.AnswerSeries(2, TListEnumerable<TDatumEnumerable>::Create({Datums(1), Datums(1)}));
    // Null entries are passed on and counted; leaving them out is not the request's job.
    FAvalanche.AnswerQV2(3, TListEnumerable<IQV2CacheEntryPtr>::Create({nullptr, nullptr, nullptr}));
    // Answering only queues the delivery, so a handler is not called from within the answer
    // itself.
    EXPECT_TRUE(FResults.Results.isEmpty());
    RunQueuedCalls();
    ASSERT_EQ(FResults.Results.size(), 4);
    const QList<std::pair<QString, qsizetype>> expected = {{"single", 3}, {"aggregated", 2}, {"bidstack", 2}, {"qv2", 3}};
    for (qsizetype i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FResults.Results[i].Kind, expected[i].first);
        EXPECT_EQ(FResults.Results[i].Items, expected[i].second);
        // The handler must get the very object held by the collection, not a copy, so that a
        // window can find its series through it.
        EXPECT_EQ(FResults.Results[i].Call, &calls[i]);
    }
}

// SingleRange replaces the list of ranges by one start and end, and leaves out the serial.
TEST_F(TimeMachineDataTest, TheMTPASAWindowFetchesSingleRequestsAsOneRangeWithoutSerial)
{
    TAvalancheCallList calls;
    calls.Add<TSingleAvalancheCall>(P5(Jan1), P5(Feb16),
                                    Spec(TVariable::MTPASADUIDAvailability, TSeriesFileSource::RESTMTPASADUIDAvailability),
                                    FSeries[0], 0);
    // An unsettled range would normally carry a serial, so the empty one below can only result
    // from the fetch mode.
    FSerials.Dispatch = Jan1; // the range is not settled
    calls.DispatchAll(FAvalanche, FResults, &FSerials, TSingleCallFetch::SingleRange);
    ASSERT_EQ(FAvalanche.RequestCount(), 1);
    EXPECT_EQ(FAvalanche.Request(0).Kind, TFakeAvalancheCallKind::Data);
    EXPECT_EQ(FAvalanche.Request(0).StartTime, P5(Jan1));
    EXPECT_EQ(FAvalanche.Request(0).EndTime, P5(Feb16));
    EXPECT_EQ(FAvalanche.Request(0).ServerCacheSerial, "");
    EXPECT_EQ(FAvalanche.Request(0).FetchOptions, TAvalancheFetchOptionSet());
}

TEST_F(TimeMachineDataTest, TheCacheSerialIsEmptyForSettledRangesElseChosenBySpecification)
{
    // The live dispatch time: 12:00 on Jan 1, the end of period 144.
    FSerials.Dispatch = Jan1 + 0.5;
    struct TCase
    {
        TSeriesSpec Spec;
        QString Serial;
    };
    // Trading and operational demand sources have serials of their own. The last two cases, a
    // plain source and another REST one, both use the dispatch serial.
    const std::vector<TCase> cases = {
        {Spec(TVariable::TradingRRP, TSeriesFileSource::RESTTrading), "trading-7"},
        {Spec(TVariable::TradingRRP, TSeriesFileSource::RESTTradingPrice), "trading-7"},
        {Spec(TVariable::OperationalDemand, TSeriesFileSource::RESTOperationalDemandActual), "opdemand-actual-7"},
        {Spec(TVariable::OperationalDemand, TSeriesFileSource::RESTOperationalDemandForecast), "opdemand-forecast-7"},
        {Spec(TVariable::DispatchRRP, TSeriesFileSource::Dispatch), "dispatch-7"},
        {Spec(TVariable::ElecDispatchPrice, TSeriesFileSource::RESTElec), "dispatch-7"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Spec.ToString().toStdString());
        // The boundary is included: ends at periods 143 and 144 count as settled and give no
        // serial, while 145 is the first to give one. QString() is written out because every pair
        // in the braced list must have the same type.
        for (const auto& [end, serial] : {std::pair{P5(Jan1, 143), QString()}, std::pair{P5(Jan1, 144), QString()},
                                          std::pair{P5(Jan1, 145), c.Serial}, std::pair{P5(Jan3), c.Serial}}) {
            SCOPED_TRACE(end.Period);
            EXPECT_EQ(TSingleAvalancheCall(P5(Jan1), end, c.Spec, FSeries[0], 0).CacheSerial(FSerials), serial);
        }
    }
    // And it is what the dispatch passes.
    TAvalancheCallList calls;
    // The offset comes before the configs in this constructor, whereas the plain one takes the
    // series first and the offset last.
    calls.Add<TSingleAvalancheCall>(P5(Jan1), P5(Jan3), Spec(TVariable::TradingRRP, TSeriesFileSource::RESTTrading), 0,
                                    QList<TRestChartConfig>{TRestChartConfig(FSeries[0], TRestVariable::trvTradingRRP)});
    calls.DispatchAll(FAvalanche, FResults, &FSerials);
    EXPECT_EQ(FAvalanche.Request(0).ServerCacheSerial, "trading-7");
}

TEST_F(TimeMachineDataTest, TheLiveModelsSerialsAndDispatchAreReadWhenARequestChoosesItsSerial)
{
    TFakeLiveModel model;
    // Wraps the model without taking a copy of its values, so the changes made to the model below
    // are seen through it.
    const TLiveModelCacheSerials serials(model);
    const TSeriesSpec trading = Spec(TVariable::TradingRRP, TSeriesFileSource::RESTTrading);
    // One request is asked three times, which shows that it does not keep the serial it chose
    // before.
    const TSingleAvalancheCall call(P5(Jan1), P5(Jan1, 145), trading, FSeries[0], 0);
    model.ElecTradingSerial = QStringLiteral("trading-1");
    model.Snapshot->DispatchTime = Jan1 + 0.5;
    EXPECT_EQ(call.CacheSerial(serials), "trading-1") << "the range runs past the live dispatch";
    model.ElecTradingSerial = QStringLiteral("trading-2");
    EXPECT_EQ(call.CacheSerial(serials), "trading-2") << "a new serial counts at once";
    // 0.75 of a day is 18:00, well past period 145, which ends at 12:05. The range no longer needs
    // a serial although the model still has one.
    model.Snapshot->DispatchTime = Jan1 + 0.75;
    EXPECT_EQ(call.CacheSerial(serials), "") << "the range settled with the later dispatch";
}

TEST_F(TimeMachineDataTest, FreeingTheCollectionSignalsEveryTokenAndSilencesEveryAnswer)
{
    // Held by pointer so that the test can free it at a chosen moment, while the fake and the
    // results live on.
    auto calls = std::make_unique<TAvalancheCallList>();
    AddOneOfEachKind(*calls);
    calls->DispatchAll(FAvalanche, FResults, &FSerials);
    // The tokens are shared, so these copies remain valid after the collection has gone and can
    // still be asked.
    QList<TCancellationTokenPtr> tokens;
    for (qsizetype i = 0; i < calls->Count(); ++i)
        tokens.append((*calls)[i].CancellationToken());

    // Answers already queued when the collection goes, and a failure after it.
    FAvalanche.Answer(0, Datums(1));
    FAvalanche.Fail(1, std::make_exception_ptr(Exception("late")));
    calls.reset();
    FAvalanche.AnswerSeries(2, TListEnumerable<TDatumEnumerable>::Create({}));
    FAvalanche.Fail(3, std::make_exception_ptr(Exception("later")));
    // Without this the test would pass for the wrong reason, because queued deliveries would
    // simply not have run yet.
    RunQueuedCalls();

    for (const TCancellationTokenPtr& token : tokens)
        EXPECT_TRUE(token->IsSignalled());
    EXPECT_TRUE(FResults.Results.isEmpty());
    // Stricter than the empty results: the callbacks were not entered at all, so none could touch
    // a freed request.
    EXPECT_EQ(FAvalanche.Delivered(), 0);
}

// A cleared collection must remain usable: its old answers are dropped, while requests added later
// are delivered as usual.
TEST_F(TimeMachineDataTest, ClearingTheCollectionSilencesTheOldRequestsOnly)
{
    TAvalancheCallList calls;
    AddOneOfEachKind(calls);
    calls.DispatchAll(FAvalanche, FResults, &FSerials);
    // Copied before the clear, since the request that holds it is destroyed there.
    const TCancellationTokenPtr old = calls[0].CancellationToken();
    FAvalanche.Fail(0, std::make_exception_ptr(Exception("old")));
    calls.Clear();
    EXPECT_TRUE(old->IsSignalled());
    EXPECT_EQ(calls.Count(), 0);

    calls.Add<TAggregatedAvalancheCall>(P5(Jan1), P5(Jan3), FUnits, FSeries[1]);
    calls.DispatchAll(FAvalanche, FResults, &FSerials);
    // The fake keeps counting across the clear. The four old requests are 0 to 3, so the new one
    // is 4, although it is index 0 in the collection.
    FAvalanche.Answer(4, Datums(5));
    RunQueuedCalls();
    ASSERT_EQ(FResults.Results.size(), 1);
    EXPECT_EQ(FResults.Results[0].Kind, "aggregated");
    // The address is compared with the new first request, so a result from the old one would not
    // pass unnoticed.
    EXPECT_EQ(FResults.Results[0].Call, &calls[0]);
    // The old failure was not even handed to the request's callback.
    EXPECT_EQ(FAvalanche.Delivered(), 1);
}

// Signalling a token makes its own failure silent and leaves the other requests alone, even though
// all of them share one collection.
TEST_F(TimeMachineDataTest, AFailureIsReportedUnlessItsTokenIsSignalled)
{
    TAvalancheCallList calls;
    AddOneOfEachKind(calls);
    calls.DispatchAll(FAvalanche, FResults, &FSerials);
    // The window cancelled the first fetch.
    calls[0].CancellationToken()->Signal();
    // The message names which failure must not appear, and the check on the text below relies on
    // the two being different.
    FAvalanche.Fail(0, std::make_exception_ptr(Exception("cancelled one")));
    FAvalanche.Fail(1, std::make_exception_ptr(Exception("server down")));
    RunQueuedCalls();
    ASSERT_EQ(FResults.Results.size(), 1);
    EXPECT_EQ(FResults.Results[0].Kind, "failed");
    EXPECT_EQ(FResults.Results[0].Call, &calls[1]);
    EXPECT_EQ(FResults.Results[0].Error, "server down");
}

// ---- the real cache --------------------------------------------------------------------

namespace {

// Answers every range with one float per trading interval, valued at the end of its
// period; records the ranges; can hold the answers back until released.
class TTradingSource final : public IHistoricalDataSource
{
public:
    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                         const TSeriesSpec& Variable,
                                                         const TCancellationTokenPtr& CancellationToken,
                                                         const QString&) override
    {
        // Counts in a destructor so that a fetch is counted however it leaves, by returning or by
        // the exception of a signalled token.
        struct TEnd
        {
            std::atomic<int>& Ended;
            ~TEnd() { ++Ended; }
        } end{FEnded};
        {
            std::unique_lock lock(FLock);
            // The range is recorded before the wait, which lets a test see that a fetch has begun
            // while it is still held back.
            FRanges.push_back({StartTime, EndTime});
            FWake.wait(lock, [this] { return !FHold; });
        }
        // Checked after the wait, so a fetch cancelled while held ends with an exception instead
        // of returning data. The token may be null.
        if (CancellationToken)
            CancellationToken->ThrowIfSignalled();
        const auto helper = Interval::CreateIntervalHelper(TInterval::TradingIntEndOfPeriod);
        QList<ITimeSeriesDatumPtr> items;
        // Counts trading intervals, whose length depends on the date: 48 a day before the
        // transition and 288 from it on.
        const std::int32_t n = helper->GetNumTimeIntervals(StartTime, EndTime);
        for (std::int32_t i = 0; i < n; ++i) {
            const TDatePeriod p = helper->GetOffsetIntervalStart(StartTime, i);
            // Each value can be derived from its own timestamp, so a test can check every datum
            // without a table of expected values.
            items.append(MakeDatum<TFloatTimeSeriesDatum>(p.ToDateTime(), p));
        }
        return TListEnumerable<IHistoricalDataCollectionPtr>::Create(
            {std::make_shared<TListHistoricalDataCollection>(Variable, StartTime, items)});
    }

    TDatePeriodRanges Ranges()
    {
        // A copy is returned under the lock, because fetches may still be adding ranges while the
        // test reads them.
        std::lock_guard lock(FLock);
        return FRanges;
    }
    void Hold(bool hold)
    {
        {
            std::lock_guard lock(FLock);
            FHold = hold;
        }
        // Every held fetch has to wake, as several may be waiting at once. It is called after the
        // lock is released, so they do not wake only to block on it.
        FWake.notify_all();
    }
    // Fetches that returned or raised.
    std::atomic<int> FEnded{0};

private:
    std::mutex FLock;
    std::condition_variable FWake;
    // Guarded by FLock. Fetches pass straight through unless a test sets it before dispatching.
    bool FHold = false;
    TDatePeriodRanges FRanges;
};

class TimeMachineDataCacheTest : public TimeMachineDataTest
{
protected:
    // Declared before the cache, whose initialiser uses it, and kept here so that tests can ask
    // which ranges were fetched.
    std::shared_ptr<TTradingSource> FREST = std::make_shared<TTradingSource>();
    // Only the REST place has a source with data; the two others are null sources, so whatever is
    // delivered must have come through FREST.
    std::shared_ptr<TAvalanche> FCache = TAvalanche::Create(std::make_shared<TAvalancheDataSetFactory>(
        std::make_shared<TNullHistoricalDataSource>(), FREST, std::make_shared<TNullHistoricalDataSource>()));
    TSeriesSpec FTrading = Spec(TVariable::TradingRRP, TSeriesFileSource::RESTTrading);
};

} // namespace

// Runs a request through the real cache to check that pieces fetched separately are joined without
// gaps, repeats or disorder.
TEST_F(TimeMachineDataCacheTest, ARestTradingRequestAcrossTheTransitionDeliversEveryPieceInTimeOrder)
{
    TAvalancheCallList calls;
    calls.Add<TSingleAvalancheCall>(P5(Sep29), P5(Jan3), FTrading, 0,
                                    QList<TRestChartConfig>{TRestChartConfig(FSeries[0], TRestVariable::trvTradingRRP)});
    // The dispatch time lies after the range, so the whole of it is settled and the request
    // carries no serial.
    FSerials.Dispatch = Jan3 + 1;
    // Stays null until the answer arrives, which is what the wait below tests for.
    TDatumEnumerable delivered;
    // Keeps the data itself, where the recording class keeps only a count. An answer of another
    // kind, or a failure, fails the test.
    class TKeep final : public IAvalancheCallResults
    {
    public:
        explicit TKeep(TDatumEnumerable& out) : FOut(out) {}
        void SingleResult(TSingleAvalancheCall&, TDatumEnumerable Data) override { FOut = Data; }
        void AggregatedResult(TAggregatedAvalancheCall&, TDatumEnumerable) override { ADD_FAILURE(); }
        void BidStackResult(TBidStackAvalancheCall&, TDatumEnumerables) override { ADD_FAILURE(); }
        void QV2BidStackResult(TQV2BidStackAvalancheCall&, IEnumerablePtr<IQV2CacheEntryPtr>) override { ADD_FAILURE(); }
        void RequestFailed(TAvalancheCall&, std::exception_ptr Error, const TCancellationTokenPtr&) override
        {
            ADD_FAILURE() << ExceptionMessage(Error).toStdString();
        }

    private:
        TDatumEnumerable& FOut;
    } keep(delivered);
    calls.DispatchAll(*FCache, keep, &FSerials);
    // It must end the test on a timeout, since the null pointer would be followed below.
    ASSERT_TRUE(ProcessEventsUntil([&] { return delivered != nullptr; }));

    // Each piece fetched: half-hourly up to the transition, five-minute ones after.
    EXPECT_EQ(FREST->Ranges(), (TDatePeriodRanges{{P30(Sep29), P5(Oct1)}, {P5(Oct1), P5(Jan1)}, {P5(Jan1), P5(Jan3)}}))
        << Text(FREST->Ranges());
    const QList<ITimeSeriesDatumPtr> values = delivered->ToList();
    // Two days of 48 half hours give 96 values, and the 94 days from Oct1 up to Jan3 give 94 * 288
    // = 27072, so 27168 are expected.
    const qsizetype halfHours = 2 * 48;
    const qsizetype fiveMinutes = (Jan3 - Oct1) * 288;
    ASSERT_EQ(values.size(), halfHours + fiveMinutes);
    TDateTime previous = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(values[i]) << i;
        const TDatePeriod at = values[i]->GetTimestamp();
        // Index 96 is the first five-minute value. A wrong interval here would mean that the
        // pieces were joined out of order or fetched in the wrong length.
        ASSERT_EQ(at.Interval, i < halfHours ? 30 : 5) << i;
        // Strictly greater, so a period delivered twice where two pieces meet fails as well as one
        // out of order.
        ASSERT_GT(at.ToDateTime(), previous) << i;
        // Exact equality is fine, because both sides come from the same conversion of the same
        // period.
        ASSERT_EQ(values[i]->AsFloat(), at.ToDateTime()) << i;
        previous = at.ToDateTime();
    }
    EXPECT_EQ(values.first()->GetTimestamp(), P30(Sep29));
    // The end of the range is exclusive: the last value belongs to the final period of the day
    // before Jan3.
    EXPECT_EQ(values.last()->GetTimestamp(), P5(Jan3 - 1, 288));
}

TEST_F(TimeMachineDataCacheTest, FreeingTheCollectionWhileTheCacheFetchesDeliversNothing)
{
    TRecordingResults results;
    // Set before dispatching, or a fetch could finish before the collection is freed.
    FREST->Hold(true);
    auto calls = std::make_unique<TAvalancheCallList>();
    calls->Add<TSingleAvalancheCall>(P5(Jan1), P5(Jan3), FTrading, 0,
                                     QList<TRestChartConfig>{TRestChartConfig(FSeries[0], TRestVariable::trvTradingRRP)});
    // Another region than the first request, so that the source sees two fetches of its own.
    calls->Add<TAggregatedAvalancheCall>(P5(Jan1), P5(Jan3),
                                         QList<TSeriesSpec>{Spec(TVariable::TradingRRP, TSeriesFileSource::RESTTrading, "VIC1")},
                                         FSeries[1]);
    calls->DispatchAll(*FCache, results, &FSerials);
    // Both tokens are copied now, because the requests holding them are gone after the reset.
    const TCancellationTokenPtr single = (*calls)[0].CancellationToken();
    const TCancellationTokenPtr aggregated = (*calls)[1].CancellationToken();
    // Waits until both fetches are inside the source. Freeing the collection earlier would test
    // requests that had not started.
    ASSERT_TRUE(ProcessEventsUntil([&] { return FREST->Ranges().size() == 2; }));

    calls.reset();
    EXPECT_TRUE(single->IsSignalled());
    EXPECT_TRUE(aggregated->IsSignalled());
    // Released only after the tokens are signalled, so both fetches find themselves cancelled when
    // they wake.
    FREST->Hold(false);
    // The fetches end (cancelled); what they post finds no relay, which went with the context.
    ASSERT_TRUE(ProcessEventsUntil([&] { return FREST->FEnded == 2; }));
    // That nothing arrives cannot be waited for, so events are processed for 200 ms to give a
    // wrong delivery the time to show itself.
    const QDeadlineTimer settle(200);
    ProcessEventsUntil([&] { return settle.hasExpired(); });
    EXPECT_TRUE(results.Results.isEmpty());
}

} // namespace qv::test
