/*
 * Drives the data service through its interface over recording sources, and checks both what
 * callers get back and which spans reached a source. Tests fetch or insert values at offsets from
 * a fixed base period, then compare the offsets read, the source's request list and the chunk map,
 * so a cache hit shows as a request list that did not grow. The fixture builds new sources and a
 * new service for each test, so caches and counts start empty. The last tests turn to the
 * factory's choice of source and interval, the container registrations and the refresh state.
 */
#include "AvalancheServiceTestSupport.h"
#include "ExceptionMessage.h"
#include "LogCapture.h"
#include "QV2DataSource.h"
#include "RESTDataSource.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <typeinfo>

using namespace qv;
using namespace qv::test;

namespace {

using O = TAvalancheFetchOptions;

TEST_F(AvalancheServiceTest, AFetchedSpanIsServedFromTheCache)
{
    const auto spec = AvSpec();
    EXPECT_EQ(Offsets(FAvalanche->GetDataSync(AvAt(0), AvAt(20), spec)), Range(0, 20));
    // [5, 15) lies inside the stored [0, 20): offsets 5 to 14 come back, the end being exclusive,
    // and the request list below still holds one pair.
    EXPECT_EQ(Offsets(FAvalanche->GetDataSync(AvAt(5), AvAt(15), spec)), Range(5, 15));
    EXPECT_EQ(FQV2->Requests(), (QList<std::pair<int, int>>{{0, 20}}));
    // Host and Future are not part of the key: the same data set answers.
    auto other = spec;
    other.Host = THost::hAPI;
    other.Future = true;
    EXPECT_EQ(Offsets(FAvalanche->GetDataSync(AvAt(0), AvAt(20), other)), Range(0, 20));
    // With Host or Future in the key, the changed spec would have made a second data set and a
    // second request for the same span.
    EXPECT_EQ(FQV2->Requests().size(), 1);
    EXPECT_TRUE(FREST->Requests().isEmpty());
    EXPECT_TRUE(FNull->Requests().isEmpty());
}

TEST_F(AvalancheServiceTest, NoFetchAndNoCache)
{
    const auto spec = AvSpec();
    // Kept and walked again at the end of the test: it is a view on the data set, not a copy of
    // what was there at the call.
    const auto none = FAvalanche->GetDataSync(AvAt(0), AvAt(20), spec, nullptr, {O::foNoFetch});
    EXPECT_TRUE(Offsets(none).isEmpty());
    EXPECT_TRUE(FQV2->Requests().isEmpty());

    // Straight from the source every time, the serial passed on; the chunks stay as they were.
    EXPECT_EQ(Offsets(FAvalanche->GetDataSync(AvAt(0), AvAt(10), spec, nullptr, {O::foNoCache}, "s1")), Range(0, 10));
    // foNoCache outweighs foNoFetch: the source is asked although fetching is ruled out.
    EXPECT_EQ(Offsets(FAvalanche->GetDataSync(AvAt(0), AvAt(10), spec, nullptr, {O::foNoCache, O::foNoFetch}, "s2")),
              Range(0, 10));
    // The same span twice: neither call was answered from values the other had brought in.
    EXPECT_EQ(FQV2->Requests(), (QList<std::pair<int, int>>{{0, 10}, {0, 10}}));
    EXPECT_EQ(FQV2->LastSerial, "s2");
    EXPECT_TRUE(MapOf(spec).isEmpty());
    // A lazy result: the cache is read as it is when walked.
    FAvalanche->GetDataSync(AvAt(0), AvAt(10), spec);
    // The fetch just above dropped its result unwalked, so the values were stored by the call
    // itself. The old view, empty before, now yields them without a request of its own.
    EXPECT_EQ(Offsets(none), Range(0, 10));
}

TEST_F(AvalancheServiceTest, SingleValuesAndTheirSum)
{
    // The source answers with no collections, so a value can only come from the live inserts
    // below.
    FQV2->Script = [](std::int32_t, std::int32_t) { return QList<IHistoricalDataCollectionPtr>{}; };
    const auto a = AvNode("A"), b = AvNode("B"), c = AvNode("C"), missing = AvNode("M");
    // A missing single value is a null pointer, while in a sum it counts as zero.
    EXPECT_FALSE(FAvalanche->GetValueSync(AvAt(3), missing));
    EXPECT_EQ(FAvalanche->GetAggregateValueSync(AvAt(3), {missing}), 0.0f);

    FAvalanche->InsertLiveDatum(AvAt(3), a, MakeDatum<TFloatTimeSeriesDatum>(1.5, AvAt(3)));
    FAvalanche->InsertLiveDatum(AvAt(3), b, MakeDatum<TRooftopPVTimeSeriesDatum>(AvAt(3), 2.25, 0.0));
    FAvalanche->InsertLiveDatum(AvAt(3), c,
                                MakeDatum<TConstraintsTimeSeriesDatum>(TListEnumerable<TConstraintValue>::Create({{"X", 9, 9}}), AvAt(3)));
    // Counted after the inserts, so the difference below belongs to the two reads alone.
    const auto cached = FQV2->Requests().size();
    EXPECT_DOUBLE_EQ(FAvalanche->GetValueSync(AvAt(3), a)->AsFloat(), 1.5);
    // 1.5 + 2.25 = 3.75: the constraints datum adds nothing, its nines included, and neither does
    // the missing series.
    EXPECT_EQ(FAvalanche->GetAggregateValueSync(AvAt(3), {a, b, c, missing}), 3.75f);
    EXPECT_EQ(FQV2->Requests().size(), cached + 1); // only the missing series asked again

    // An unknown node reads as no value; other failures reach the caller.
    FQV2->BeforeAnswer = [] { throw ENodeNotFound("no such node"); };
    // Offset 4 has no live value, so the source must be asked and its exception is met. At offset
    // 3 the stored datum would have answered first.
    EXPECT_FALSE(FAvalanche->GetValueSync(AvAt(4), a));
    EXPECT_EQ(FAvalanche->GetAggregateValueSync(AvAt(4), {a, b}), 0.0f);
    FQV2->BeforeAnswer = [] { throw EInOutError("disk failure"); };
    EXPECT_EQ(MessageOf<EInOutError>([&] { FAvalanche->GetValueSync(AvAt(4), a); }), "disk failure");
}

TEST_F(AvalancheServiceTest, TheSignRuleTurnsInitialOfAScheduledLoadOnly)
{
    // The market data goes into the process-wide container, so the end of the test has to take it
    // out again.
    RegisterMarketData(TContainer::Global());
    const auto market = Session::GetMarketData();
    const auto load = market->AddUnit("LOAD1");
    load->SetDispatchableUnitType(TDispatchableUnitType::Load);
    load->SetScheduleType(TScheduleType::Scheduled);
    load->SetDispatchableUnitSubtype(TDispatchableUnitSubtype::Standard);
    const auto gen = market->AddUnit("GEN1");
    gen->SetDispatchableUnitType(TDispatchableUnitType::Generator);
    gen->SetScheduleType(TScheduleType::Scheduled);
    struct Case
    {
        const char* unit;
        TVariable variable;
        // What is read back after 50 is inserted; -50 means the sign was turned on the way in or
        // out.
        double stored;
    };
    // The second row changes only the variable and the third only the unit, so each shows that one
    // half of the condition is not enough.
    const Case cases[] = {{"LOAD1", TVariable::Initial, -50}, {"LOAD1", TVariable::Target, 50}, {"GEN1", TVariable::Initial, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const auto spec = TSeriesSpec::Create(TNodeType::GenUnit, c.unit, c.variable, TSeriesFileSource::P5);
        // Period decides the place, not the datum's own stamp.
        FAvalanche->InsertLiveDatum(AvAt(7), spec, MakeDatum<TFloatTimeSeriesDatum>(50, AvAt(1)));
        const auto stored = FAvalanche->GetValueSync(AvAt(7), spec);
        ASSERT_TRUE(stored);
        EXPECT_DOUBLE_EQ(stored->AsFloat(), c.stored);
        // Read from place 7, the datum still carries stamp 1, also in the case where its value was
        // negated.
        EXPECT_EQ(stored->GetTimestamp(), AvAt(1));
    }
    // Session and container outlive the fixture: left as they are, LOAD1 and GEN1 would be visible
    // to later tests in the process.
    Session::Finalize();
    TContainer::Global().Unregister<IMarketData>(QStringLiteral("MarketData"));
}

TEST_F(AvalancheServiceTest, ClearsKeepTheDataSetsForARefetch)
{
    const auto dispatch = AvSpec(), rest = AvNode("NSW1", TSeriesFileSource::RESTElec);
    // This series is both a Dispatch one and a bid stack, so the file-source clear and the
    // bid-stack clear must each reach it.
    auto bids = TSeriesSpec::Create(TNodeType::GenUnit, "G1", TVariable::BidStack, TSeriesFileSource::Dispatch,
                                    TPowerFlowDirection::Generation);
    for (const auto& spec : {dispatch, rest, bids})
        FAvalanche->GetDataSync(AvAt(0), AvAt(10), spec);
    FAvalanche->ClearFileSource(TSeriesFileSource::Dispatch);
    EXPECT_TRUE(MapOf(dispatch).isEmpty());
    EXPECT_TRUE(MapOf(bids).isEmpty());
    EXPECT_EQ(MapOf(rest), (QList<std::pair<int, int>>{{0, 10}}));
    EXPECT_EQ(Offsets(FAvalanche->GetDataSync(AvAt(0), AvAt(10), dispatch)), Range(0, 10));
    // Three requests: the first fetches of dispatch and bids, then the refetch of dispatch. The
    // REST series was counted by FREST.
    EXPECT_EQ(FQV2->Requests().size(), 3);

    // The Dispatch clear had emptied this set. Without the refetch, the check after ClearBidStacks
    // would pass even if that call did nothing.
    FAvalanche->GetDataSync(AvAt(0), AvAt(10), bids);
    FAvalanche->ClearBidStacks();
    EXPECT_TRUE(MapOf(bids).isEmpty());
    EXPECT_EQ(MapOf(dispatch).size(), 1);
    FAvalanche->ClearSeries(rest);
    EXPECT_TRUE(MapOf(rest).isEmpty());
    // A series never named before is made, empty.
    FAvalanche->ClearSeries(AvNode("NEW"));
    EXPECT_TRUE(MapOf(AvNode("NEW")).isEmpty());
}

TEST_F(AvalancheServiceTest, ClearLiveBeforeDateDeletesTrimsAndDropsEmptiedChunksOfDispatchOnly)
{
    const TIntDate day = AvalancheBase.Date;
    const auto at = [](TIntDate d, std::int32_t p) { return TDatePeriod::Create(d, p, 5); };
    // Consecutive inserts grow one chunk, which is why five of them from period 100 show below as
    // a single entry with count 5.
    const auto fill = [&](const TSeriesSpec& spec, TIntDate d, std::int32_t from, std::int32_t count) {
        for (std::int32_t k = 0; k < count; ++k) {
            // The addition carries over midnight: a day has 288 five-minute periods, so period 280
            // plus 9 is period 1 of the next date.
            const TDatePeriod p = at(d, from) + k;
            FAvalanche->InsertLiveDatum(p, spec, MakeDatum<TFloatTimeSeriesDatum>(1, p));
        }
    };
    const auto chunks = [&](const TSeriesSpec& spec) {
        QList<std::pair<TDatePeriod, int>> out;
        for (const auto& e : FService->GetOrCreateDataSet(spec)->GetChunkMap())
            out.append({e.StartTime, e.NumValues});
        return out;
    };
    // live30 shares its node and variable with a and differs only in file source, so a clear that
    // overlooked the source would show in it.
    const auto a = AvNode("A"), b = AvNode("B"), live30 = AvNode("A", TSeriesFileSource::P30);
    fill(a, day, 10, 10);      // ends two days before: deleted
    fill(a, day + 1, 280, 20); // straddles the date: trimmed to its last 11
    fill(a, day + 2, 100, 5);  // on the date: kept
    fill(b, day + 1, 280, 9);  // ends at the day's last interval: emptied by the trim, deleted
    fill(live30, day, 10, 10);
    // A P30 set steps in half hours, so ten five-minute inserts need not make ten values; the
    // check after the clear compares with this snapshot.
    const auto before30 = chunks(live30);

    FAvalanche->ClearLiveBeforeDate(day + 2);
    // The 20 values from period 280 cover 280 to 288 of the day before, nine in all, and periods 1
    // to 11 of the date itself. The nine go, and the chunk now starts at period 1 with count 11.
    EXPECT_EQ(chunks(a), (QList<std::pair<TDatePeriod, int>>{{at(day + 2, 1), 11}, {at(day + 2, 100), 5}}));
    EXPECT_TRUE(chunks(b).isEmpty());
    EXPECT_EQ(chunks(live30), before30);
    // The values must move along with the new start: the first slot has to hold the tenth inserted
    // datum, whose stamp is period 1, not the one stamped 280.
    EXPECT_EQ(FAvalanche->GetValueSync(at(day + 2, 1), a)->GetTimestamp(), at(day + 2, 1));
}

TEST_F(AvalancheServiceTest, GasBBFetchesReplaceTheOldValuesOnlyWhenComplete)
{
    const auto gas = AvNode("GAS", TSeriesFileSource::RESTGasBBDynamic);
    // The reply spans more than was asked: all of it is the result.
    FREST->Script = [&](std::int32_t from, std::int32_t to) {
        // Asked for [0, 10), it answers offsets -5 to 14.
        return QList<IHistoricalDataCollectionPtr>{AvRun(gas, from - 5, to + 5)};
    };
    EXPECT_EQ(Offsets(FAvalanche->GetGasBBDataSync(AvAt(0), AvAt(10), gas)), Range(-5, 15));
    // Cached only: what is there, nothing cleared, nothing asked.
    EXPECT_EQ(Offsets(FAvalanche->GetGasBBDataSync(AvAt(0), AvAt(10), gas, nullptr, {O::foNoFetch})), Range(-5, 15));
    EXPECT_EQ(FREST->Requests().size(), 1);

    // A reader during the next fetch sees the old set, never an empty one.
    std::latch fetching(1), release(1);
    // Runs on the refetch thread after the request is recorded and with the source's lock
    // released: it reports that the fetch is under way, then holds it there.
    FREST->BeforeAnswer = [&] {
        fetching.count_down();
        release.wait();
    };
    std::thread refetch([&] { FAvalanche->GetGasBBDataSync(AvAt(100), AvAt(110), gas); });
    // Without this wait the reads below could run before the fetch had begun and would prove
    // nothing about a reader during it.
    fetching.wait();
    EXPECT_EQ(Offsets(FAvalanche->GetGasBBDataSync(AvAt(0), AvAt(10), gas, nullptr, {O::foNoFetch})), Range(-5, 15));
    // The plain read clips the same stored set to the span asked for, where the gas read returns
    // it whole.
    EXPECT_EQ(Offsets(FAvalanche->GetDataSync(AvAt(0), AvAt(10), gas, nullptr, {O::foNoFetch})), Range(0, 10));
    // The checks before this are EXPECTs for a reason: a return ahead of release and join would
    // destroy a joinable thread, which ends the process.
    release.count_down();
    refetch.join();
    // The span asked for is still [0, 10), yet the answer is 95 to 114: the new set took the place
    // of the old one whole.
    EXPECT_EQ(Offsets(FAvalanche->GetGasBBDataSync(AvAt(0), AvAt(10), gas, nullptr, {O::foNoFetch})), Range(95, 115));

    // A failed fetch leaves the last complete set in place.
    FREST->BeforeAnswer = [] { throw EInOutError("gas server down"); };
    EXPECT_EQ(MessageOf<EInOutError>([&] { FAvalanche->GetGasBBDataSync(AvAt(0), AvAt(10), gas); }), "gas server down");
    EXPECT_EQ(Offsets(FAvalanche->GetGasBBDataSync(AvAt(0), AvAt(10), gas, nullptr, {O::foNoFetch})), Range(95, 115));
}

TEST_F(AvalancheServiceTest, AnUnservedFileSourceOrAFailingSource)
{
    const auto predispatch = AvNode("NSW1", TSeriesFileSource::RESTDataPredispatch);
    for (int attempt = 0; attempt < 2; ++attempt) // nothing was stored: it raises again
        EXPECT_EQ(RaisedMessage([&] { FAvalanche->GetDataSync(AvAt(0), AvAt(10), predispatch); }),
                  "Invalid file source: RESTDataPredispatch");
    // An insert needs the data set too, so it meets the same refusal as a fetch.
    EXPECT_EQ(RaisedMessage([&] { FAvalanche->InsertLiveDatum(AvAt(0), predispatch, AvValue(0)); }),
              "Invalid file source: RESTDataPredispatch");

    // The second gap fails: the first one's chunk stays.
    const auto spec = AvSpec();
    // With [10, 20) stored, the later request for [0, 30) leaves two gaps, [0, 10) and [20, 30),
    // which are asked for separately.
    FAvalanche->GetDataSync(AvAt(10), AvAt(20), spec);
    FQV2->Script = [](std::int32_t from, std::int32_t to) {
        if (from == 20)
            throw EInOutError("lost the connection");
        return QList<IHistoricalDataCollectionPtr>{AvRun(AvSpec(), from, to)};
    };
    EXPECT_EQ(MessageOf<EInOutError>([&] { FAvalanche->GetDataSync(AvAt(0), AvAt(30), spec); }), "lost the connection");
    // Chunks that touch are not merged: the map lists {0, 10} and {10, 10}, not one of 20 values.
    EXPECT_EQ(MapOf(spec), (QList<std::pair<int, int>>{{0, 10}, {10, 10}}));
    const auto token = CreateCancellationToken();
    token->Signal();
    // Offset 40 is not cached and the script fails only from 20, so the exception comes from the
    // token, which the source checks before answering.
    EXPECT_THROW(FAvalanche->GetDataSync(AvAt(40), AvAt(50), spec, token), ECancelledException);
}

TEST_F(AvalancheServiceTest, AggregatedAndMultipleSeries)
{
    const auto a = AvNode("A"), b = AvNode("B");
    const auto sum = FAvalanche->GetAggregatedDataSync(AvAt(0), AvAt(3), {a, b});
    QList<double> values;
    for (const auto& d : *sum)
        values.append(d->AsFloat());
    // Each source value equals its offset, so two series give 0+0, 1+1 and 2+2.
    EXPECT_EQ(values, (QList<double>{0, 2, 4}));

    const auto lazy = FAvalanche->GetMultipleDataSeriesSync(AvAt(10), AvAt(12), {a, b});
    // Taken after the call: had the call itself fetched, the count would not rise by two during
    // the walk.
    const auto before = FQV2->Requests().size();
    QList<QList<std::int32_t>> walked;
    for (const auto& series : *lazy)
        walked.append(Offsets(series));
    EXPECT_EQ(walked, (QList<QList<std::int32_t>>{Range(10, 12), Range(10, 12)}));
    EXPECT_EQ(FQV2->Requests().size(), before + 2); // fetched during the walk
}

TEST_F(AvalancheServiceTest, DumpAll)
{
    TLogCapture log;
    FAvalanche->DumpAll();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].FMsg, "Avalanche dump:");

    FAvalanche->GetDataSync(AvAt(0), AvAt(10), AvSpec());
    FAvalanche->ClearSeries(AvNode("EMPTY")); // a data set without chunks is left out
    FAvalanche->DumpAll();
    const auto lines = log.Lines();
    // The capture keeps adding up: the first dump's heading, the second's heading, then one line
    // for the series and one for its chunk.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].FMsg, AvSpec().ToString());
    EXPECT_TRUE(lines[3].FMsg.startsWith("  start=")) << lines[3].FMsg.toStdString();
    EXPECT_TRUE(lines[3].FMsg.endsWith(" #=10, ")) << lines[3].FMsg.toStdString();
}

// ---- the factory ----

TEST_F(AvalancheServiceTest, TheFactoryChoosesSourceAndIntervalByFileSource)
{
    using S = TSeriesFileSource;
    struct Case
    {
        TSeriesFileSource source;
        TVariable variable;
        TRecordingSource* expected;
        // Null means that the expected helper is the one TRESTDataSource picks for the same spec.
        IIntervalHelperPtr interval;
    };
    const auto helper = [](TInterval i) { return Interval::CreateIntervalHelper(i); };
    const Case cases[] = {
        {S::Dispatch, TVariable::DispatchRRP, FQV2.get(), helper(TInterval::DispatchInt)},
        {S::P5, TVariable::DispatchRRP, FNull.get(), helper(TInterval::DispatchInt)},
        {S::P30, TVariable::DispatchRRP, FNull.get(), helper(TInterval::HalfHourlyStartOfPeriodDIP)},
        {S::STPASA, TVariable::DispatchRRP, FNull.get(), helper(TInterval::HalfHourlyStartOfPeriodDIP)},
        {S::MTPASA, TVariable::DispatchRRP, FNull.get(), helper(TInterval::Daily)},
        {S::RESTElec, TVariable::DispatchRRP, FREST.get(), helper(TInterval::DispatchInt)},
        {S::RESTElecP30, TVariable::DispatchRRP, FREST.get(), helper(TInterval::HalfHourlyStartOfPeriodDIP)},
        {S::RESTtemp, TVariable::MaxTemp, FREST.get(), nullptr},
        {S::RESTTrading, TVariable::TradingRRP, FREST.get(), nullptr},
    };
    for (const Case& c : cases) {
        const auto spec = AvNode("N", c.source, c.variable);
        SCOPED_TRACE(spec.ToString().toStdString());
        const auto set = FFactory->MakeAvalancheDataSet(spec);
        const IIntervalHelperPtr expected = c.interval ? c.interval : TRESTDataSource::GetHelper(spec);
        // References to the objects let typeid see the dynamic class. Applied to the pointers, it
        // would compare two equal pointer types and always agree.
        const IIntervalHelper& got = *set->Interval();
        const IIntervalHelper& want = *expected;
        EXPECT_EQ(typeid(got), typeid(want));
        const auto asked = c.expected->Requests().size();
        // A fetch of one period reveals the source the set was given: that source's count goes up
        // by one.
        set->EnsureAllDataAvailable(AvAt(0), AvAt(1), nullptr, {});
        EXPECT_EQ(c.expected->Requests().size(), asked + 1);
    }
    EXPECT_EQ(RaisedMessage([&] { FFactory->MakeAvalancheDataSet(AvNode("N", S::RESTDataPredispatch)); }),
              "Invalid file source: RESTDataPredispatch");
    // A value without a name appears in the message as its number.
    EXPECT_EQ(RaisedMessage([&] { FFactory->MakeAvalancheDataSet(AvNode("N", static_cast<S>(200))); }),
              "Invalid file source: 200");
    // The fixture's first source is a recording one, not a TQV2DataSource, so asking for it as
    // that class raises.
    EXPECT_EQ(MessageOf<EInvalidCast>([&] { FFactory->GetQV2DataSource(); }), "Invalid class typecast");
}

TEST(AvalancheRegistrations, OneServiceTwoFactories)
{
    TContainer container;
    RegisterHistoricalDataSource(container);
    // A null argument is enough here, since the test compares pointers and fetches nothing.
    const auto qv2 = std::make_shared<TQV2DataSource>(nullptr);
    container.RegisterInstance<IHistoricalDataSource>(qv2, "QV2DataSource");
    container.RegisterInstance<IHistoricalDataSource>(std::make_shared<TRecordingSource>(), "RESTDataSource");
    RegisterAvalanche(container);
    // Two resolves give the same service object, whereas the factory below is made anew for each
    // resolve.
    EXPECT_EQ(container.Resolve<IAvalanche>(), container.Resolve<IAvalanche>());
    const auto f1 = container.Resolve<IAvalancheDataSetFactory>();
    const auto f2 = container.Resolve<IAvalancheDataSetFactory>();
    EXPECT_NE(f1, f2);
    EXPECT_EQ(f1->GetQV2DataSource(), qv2);
    container.Shutdown();
}

TEST(DataRefreshState, NeedRefresh)
{
    TDataRefreshState state;
    // Two empty serials are equal, and equality means nothing to fetch.
    EXPECT_FALSE(state.NeedRefresh());
    state.CurrentSerial = "7";
    EXPECT_TRUE(state.NeedRefresh());
    state.LastRefreshSerial = "7";
    EXPECT_FALSE(state.NeedRefresh());
    state.ThisRefreshSerial = "8";
    state.ThisRefreshDateTime = 45000.5;
    state.Clear();
    // Clear keeps the serial announced and forgets the one fetched, so "7" against an empty serial
    // asks for a refresh again.
    EXPECT_EQ(state.CurrentSerial, "7");
    EXPECT_TRUE(state.LastRefreshSerial.isEmpty());
    EXPECT_TRUE(state.ThisRefreshSerial.isEmpty());
    EXPECT_EQ(state.ThisRefreshDateTime, 0);
    EXPECT_TRUE(state.NeedRefresh());
}

} // namespace
