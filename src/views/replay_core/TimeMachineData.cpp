/*
 * Sends the time machine's data requests to the cache and hands each answer to the matching method
 * of the results object. TAvalancheCallList owns the requests and the context object passed along
 * with them; DispatchAll bundles the shared targets and lets each request choose its own fetch. A
 * request keeps the cancellation token of its fetch and signals it when destroyed. The callbacks
 * hold plain references to the request and the results object, so both must outlive any delivery.
 */
#include "TimeMachineData.h"

#include "ILiveModel.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "SeriesSpec.h"
#include "ZuDatePeriod.h"
#include "ZuMarketDateTime.h"

#include <QObject>

namespace qv {

// ---- TLiveModelCacheSerials -----------------------------------------------------------

TDateTime TLiveModelCacheSerials::DispatchTime() const { return FLiveModel.Current().DispatchTime; }

// This and the three getters after it ask the live model on every call and keep no copy, so a
// request gets the serial that holds at the moment it is dispatched.
QString TLiveModelCacheSerials::ElecDispatchAPIServerCacheSerial() const
{
    return FLiveModel.ElecDispatchAPIServerCacheSerial();
}

QString TLiveModelCacheSerials::ElecTradingAPIServerCacheSerial() const
{
    return FLiveModel.ElecTradingAPIServerCacheSerial();
}

QString TLiveModelCacheSerials::OperationalDemandHistoricalAPIServerCacheSerial() const
{
    return FLiveModel.OperationalDemandHistoricalAPIServerCacheSerial();
}

QString TLiveModelCacheSerials::OperationalDemandForecastAPIServerCacheSerial() const
{
    return FLiveModel.OperationalDemandForecastAPIServerCacheSerial();
}

// ---- TAvalancheCall -------------------------------------------------------------------

TAvalancheCall::~TAvalancheCall()
{
    // The token is null for a request that was never dispatched. Otherwise signalling it cancels
    // the fetch, whose callbacks refer to this object.
    if (FCancellationToken)
        FCancellationToken->Signal();
}

// The token tells a cancelled fetch from a failed one, so replacing the requests raises no error
// for those dropped. An error that comes without a token is still reported.
TAvalancheFailureCallback TAvalancheCall::OnFailure(IAvalancheCallResults& Results)
{
    return [this, &Results](std::exception_ptr Error, TCancellationTokenPtr Token) {
        // A fetch cancelled by its window (or by freeing its request) is no failure.
        if (Token && Token->IsSignalled())
            return;
        Results.RequestFailed(*this, std::move(Error), Token);
    };
}

// ---- TSingleAvalancheCall -------------------------------------------------------------

TSingleAvalancheCall::TSingleAvalancheCall(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, TSeriesSpec Spec,
                                           TChartSeriesHandle Series, std::int32_t Offset)
    : TAvalancheCall(FromDatePeriod, ToDatePeriod, Offset), FSpec(std::move(Spec)), FSeries(Series)
{
}

// A REST request feeds several chart series from one answer, so the single series handle stays
// null and the targets are in the config array. The flag set here is what makes GetDateRanges
// split the range.
TSingleAvalancheCall::TSingleAvalancheCall(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, TSeriesSpec Spec,
                                           std::int32_t Offset, QList<TRestChartConfig> RestChartConfigArray)
    : TSingleAvalancheCall(FromDatePeriod, ToDatePeriod, std::move(Spec), nullptr, Offset)
{
    FRestChartConfigArray = std::move(RestChartConfigArray);
    FIsRestCall = true;
}

TDatePeriodRanges TSingleAvalancheCall::GetDateRanges() const
{
    TDatePeriodRanges ranges{{FFromDatePeriod, FToDatePeriod}};
    if (!FIsRestCall)
        return ranges;
    // The order matters: trading variables are split at the market dates first, then the quarter
    // split works in place on whatever ranges came out of that. Other REST variables go to the
    // quarter split as one range.
    if (SeriesSpec::IsTradingVariable(FSpec.Variable))
        ranges = ZuMarketDateTime::MarketDates().SplitDateRange(FFromDatePeriod, FToDatePeriod);
    ZuDatePeriod::SplitRangesByQuarter(ranges);
    return ranges;
}

QString TSingleAvalancheCall::CacheSerial(const ICacheSerials& Serials) const
{
    // With a dispatch time of 14:00, a range ending at 14:00 returns here, while one ending at
    // 14:05 goes on to pick the serial of its data set.
    if (FToDatePeriod.ToDateTime() <= Serials.DispatchTime())
        return {};
    if (FSpec.IsTradingData())
        return Serials.ElecTradingAPIServerCacheSerial();
    if (FSpec.IsOperationalDemandActual())
        return Serials.OperationalDemandHistoricalAPIServerCacheSerial();
    if (FSpec.IsOperationalDemandForecast())
        return Serials.OperationalDemandForecastAPIServerCacheSerial();
    // The serial for whatever the three tests above did not claim, so a new kind of data with its
    // own serial needs its test before this line.
    return Serials.ElecDispatchAPIServerCacheSerial();
}

void TSingleAvalancheCall::Dispatch(const TAvalancheDispatch& Target)
{
    IAvalancheCallResults& results = Target.Results;
    auto success = OnSuccess<TDatumEnumerable>([this, &results](TDatumEnumerable Data) {
        results.SingleResult(*this, std::move(Data));
    });
    // This mode passes the range whole, with neither the splitting of GetDateRanges nor a cache
    // serial, even for a REST request.
    if (Target.SingleFetch == TSingleCallFetch::SingleRange) {
        FCancellationToken = Target.Avalanche.GetData(FFromDatePeriod, FToDatePeriod, FSpec, {}, std::move(success),
                                                      OnFailure(results), {}, Target.Context);
        return;
    }
    // Serials may be null; the fetch then goes ahead without one, still with the split ranges.
    const QString serial = Target.Serials ? CacheSerial(*Target.Serials) : QString();
    FCancellationToken = Target.Avalanche.GetData(GetDateRanges(), FSpec, {}, std::move(success), OnFailure(results),
                                                  serial, Target.Context);
}

// ---- TAggregatedAvalancheCall ---------------------------------------------------------

TAggregatedAvalancheCall::TAggregatedAvalancheCall(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod,
                                                   QList<TSeriesSpec> Specs, TChartSeriesHandle Series)
    : TAvalancheCall(FromDatePeriod, ToDatePeriod, 0), FSpecs(std::move(Specs)), FSeries(Series)
{
}

void TAggregatedAvalancheCall::Dispatch(const TAvalancheDispatch& Target)
{
    IAvalancheCallResults& results = Target.Results;
    // The specs go out in one fetch and come back as one series, with a single token to cancel the
    // lot.
    FCancellationToken = Target.Avalanche.GetAggregatedData(
        FFromDatePeriod, FToDatePeriod, FSpecs, {},
        OnSuccess<TDatumEnumerable>([this, &results](TDatumEnumerable Data) { results.AggregatedResult(*this, std::move(Data)); }),
        OnFailure(results), {}, Target.Context);
}

// ---- TBidStackAvalancheCall -----------------------------------------------------------

void TBidStackAvalancheCall::Dispatch(const TAvalancheDispatch& Target)
{
    IAvalancheCallResults& results = Target.Results;
    // Asks for the series together, so the stack arrives in one answer and is never drawn from
    // some of its parts. The option keeps this fetch out of the cache.
    FCancellationToken = Target.Avalanche.GetMultipleDataSeries(
        FFromDatePeriod, FToDatePeriod, FSpecs, {TAvalancheFetchOptions::foNoCache},
        OnSuccess<TDatumEnumerables>([this, &results](TDatumEnumerables Data) { results.BidStackResult(*this, std::move(Data)); }),
        OnFailure(results), {}, Target.Context);
}

// ---- TQV2BidStackAvalancheCall --------------------------------------------------------

void TQV2BidStackAvalancheCall::Dispatch(const TAvalancheDispatch& Target)
{
    IAvalancheCallResults& results = Target.Results;
    // Market days start at 04:00, so the first hours of a date are in the file of the day before.
    // A range from day 100 to day 102 asks for files 99 to 101, the days QV2BidStackBins expects.
    FCancellationToken = Target.Avalanche.GetQV2(
        FFromDatePeriod.Date - 1, FToDatePeriod.Date - 1,
        OnSuccess<IEnumerablePtr<IQV2CacheEntryPtr>>([this, &results](IEnumerablePtr<IQV2CacheEntryPtr> Data) {
            results.QV2BidStackResult(*this, std::move(Data));
        }),
        OnFailure(results), Target.Context);
}

// ---- TAvalancheCallList ---------------------------------------------------------------

TAvalancheCallList::TAvalancheCallList() : FContext(std::make_unique<QObject>()) {}

TAvalancheCallList::~TAvalancheCallList() = default;

void TAvalancheCallList::Clear()
{
    // Destroying the requests signals their tokens, and this comes before the context is replaced.
    // Requests added later are dispatched with the new context and are untouched by the old one's
    // end.
    FCalls.clear();
    // The old context takes whatever the cache still had to deliver to the old requests.
    FContext = std::make_unique<QObject>();
}

void TAvalancheCallList::DispatchAll(IAvalanche& Avalanche, IAvalancheCallResults& Results, const ICacheSerials* Serials,
                                     TSingleCallFetch SingleFetch)
{
    // The requests share this one bundle, which lives only for the length of this call. That is
    // why the Dispatch methods copy the results reference out of it for their callbacks instead of
    // capturing the bundle.
    const TAvalancheDispatch target{Avalanche, Results, Serials, FContext.get(), SingleFetch};
    for (const auto& call : FCalls)
        call->Dispatch(target);
}

} // namespace qv
