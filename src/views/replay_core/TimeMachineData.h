#pragma once
// The src/views/replay_core library (qv_views_replay_core): the widget-free core of the
// replay views: the time machine's request objects (TimeMachineData.h: the
// TAvalancheCall family in their owning TAvalancheCallList, whose context object goes
// with every clear so no answer of a freed request is delivered; the cache serial read
// through ICacheSerials, which TLiveModelCacheSerials fills from the live model
// (ILiveModel); a chart series is the QObject* of the window's chart), the time-period
// averager (TimePeriodAverager.h) and the bid-stack aggregator (BidStackAggregator.h);
// no widget header.
//
// The request objects that the replay windows build per chart series, keep in one
// owning collection and hand to the time-series cache in their display step. A request
// carries what its fetch and the drawing of its result need: the period, what to
// fetch, the chart series the result goes to, a shift in whole days for comparison
// series, and the token of the running fetch.
//
// Everything here lives on the UI thread. The collection's context object goes with
// the collection (and with each Clear), so no answer of a freed request is ever
// delivered; freeing a request signals its token, which stops its fetch.

#include "Avalanche.h"
#include "RestApiDefs.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

namespace qv {

class ILiveModel;

// A chart series as a request knows it: a handle to a series the window's chart owns
// (the windows resolve it); a request never frees it.
using TChartSeriesHandle = QObject*;

// The dispatch time of the live snapshot and the data manager's current API serials:
// what the choice of a request's cache serial reads.
class ICacheSerials
{
public:
    virtual ~ICacheSerials() = default;
    virtual TDateTime DispatchTime() const = 0;
    virtual QString ElecDispatchAPIServerCacheSerial() const = 0;
    virtual QString ElecTradingAPIServerCacheSerial() const = 0;
    virtual QString OperationalDemandHistoricalAPIServerCacheSerial() const = 0;
    virtual QString OperationalDemandForecastAPIServerCacheSerial() const = 0;
};

// The live model's values, read when asked.
class TLiveModelCacheSerials final : public ICacheSerials
{
public:
    explicit TLiveModelCacheSerials(const ILiveModel& LiveModel) : FLiveModel(LiveModel) {}
    TDateTime DispatchTime() const override;
    QString ElecDispatchAPIServerCacheSerial() const override;
    QString ElecTradingAPIServerCacheSerial() const override;
    QString OperationalDemandHistoricalAPIServerCacheSerial() const override;
    QString OperationalDemandForecastAPIServerCacheSerial() const override;

private:
    const ILiveModel& FLiveModel;
};

class TAvalancheCall;
class TSingleAvalancheCall;
class TAggregatedAvalancheCall;
class TBidStackAvalancheCall;
class TQV2BidStackAvalancheCall;

// What each kind of request delivers back, on the UI thread. Nothing arrives for a
// request whose token is signalled, nor once its collection is cleared or freed.
class IAvalancheCallResults
{
public:
    virtual ~IAvalancheCallResults() = default;
    virtual void SingleResult(TSingleAvalancheCall& Call, TDatumEnumerable Data) = 0;
    virtual void AggregatedResult(TAggregatedAvalancheCall& Call, TDatumEnumerable Data) = 0;
    // One series of bid-stack datums per requested series, in order.
    virtual void BidStackResult(TBidStackAvalancheCall& Call, TDatumEnumerables Data) = 0;
    // One cached qv2 day file per day.
    virtual void QV2BidStackResult(TQV2BidStackAvalancheCall& Call, IEnumerablePtr<IQV2CacheEntryPtr> Data) = 0;
    virtual void RequestFailed(TAvalancheCall& Call, std::exception_ptr Error, const TCancellationTokenPtr& Token) = 0;
};

// How single requests are fetched: over their date ranges with the cache serial of
// the live data (the market time machine), or as one range with no serial (the
// medium-term PASA unit availability window).
enum class TSingleCallFetch : std::uint8_t { DateRanges, SingleRange };

struct TAvalancheDispatch
{
    IAvalanche& Avalanche;
    IAvalancheCallResults& Results;
    // Read by DateRanges fetches only; may be null otherwise.
    const ICacheSerials* Serials = nullptr;
    // Nothing is delivered once it is destroyed; on the UI thread.
    QObject* Context = nullptr;
    TSingleCallFetch SingleFetch = TSingleCallFetch::DateRanges;
};

class TAvalancheCall
{
public:
    TAvalancheCall(const TAvalancheCall&) = delete;
    TAvalancheCall& operator=(const TAvalancheCall&) = delete;
    // Signals the token of a fetch still running.
    virtual ~TAvalancheCall();

    // Hands the request to the cache; the token it returns replaces the one held.
    virtual void Dispatch(const TAvalancheDispatch& Target) = 0;

    TDatePeriod FromDatePeriod() const { return FFromDatePeriod; }
    // The first period after the range: the first period of the day after the last
    // day shown, in the variable's native interval.
    TDatePeriod ToDatePeriod() const { return FToDatePeriod; }
    // Whole days added to the time of every returned value when it is drawn.
    std::int32_t Offset() const { return FOffset; }
    const TCancellationTokenPtr& CancellationToken() const { return FCancellationToken; }
    const QList<TRestChartConfig>& RestChartConfigArray() const { return FRestChartConfigArray; }
    bool IsRestCall() const { return FIsRestCall; }

protected:
    TAvalancheCall(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, std::int32_t Offset)
        : FFromDatePeriod(FromDatePeriod), FToDatePeriod(ToDatePeriod), FOffset(Offset)
    {
    }

    // The success callback of a request: drops the result when the token is
    // signalled, else hands it to Deliver.
    template <class R>
    std::function<void(R)> OnSuccess(std::function<void(R)> Deliver)
    {
        return [this, Deliver = std::move(Deliver)](R Data) {
            if (FCancellationToken && FCancellationToken->IsSignalled())
                return;
            Deliver(std::move(Data));
        };
    }
    // Passes a failure on unless its token is signalled.
    TAvalancheFailureCallback OnFailure(IAvalancheCallResults& Results);

    TDatePeriod FFromDatePeriod;
    TDatePeriod FToDatePeriod;
    std::int32_t FOffset;
    TCancellationTokenPtr FCancellationToken;
    QList<TRestChartConfig> FRestChartConfigArray;
    bool FIsRestCall = false;
};

// One series.
class TSingleAvalancheCall final : public TAvalancheCall
{
public:
    TSingleAvalancheCall(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, TSeriesSpec Spec, TChartSeriesHandle Series,
                         std::int32_t Offset);
    // A REST request: its result feeds each configuration's series with its column.
    TSingleAvalancheCall(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, TSeriesSpec Spec, std::int32_t Offset,
                         QList<TRestChartConfig> RestChartConfigArray);

    // One range, except for a REST request: a trading variable is first split at the
    // five-minute settlement transition, and every piece is cut at each calendar
    // quarter it crosses; in time order, each piece ending where the next begins.
    TDatePeriodRanges GetDateRanges() const;
    // Empty for a range that ends by the live dispatch time (settled data); otherwise
    // the current API serial of the requested series' kind of data.
    QString CacheSerial(const ICacheSerials& Serials) const;
    void Dispatch(const TAvalancheDispatch& Target) override;

    const TSeriesSpec& Spec() const { return FSpec; }
    // Null for a REST request.
    TChartSeriesHandle Series() const { return FSeries; }

private:
    TSeriesSpec FSpec;
    TChartSeriesHandle FSeries = nullptr;
};

// One chart series showing the sum of several series.
class TAggregatedAvalancheCall final : public TAvalancheCall
{
public:
    TAggregatedAvalancheCall(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, QList<TSeriesSpec> Specs,
                             TChartSeriesHandle Series);
    void Dispatch(const TAvalancheDispatch& Target) override;

    const QList<TSeriesSpec>& Specs() const { return FSpecs; }
    TChartSeriesHandle Series() const { return FSeries; }

private:
    QList<TSeriesSpec> FSpecs;
    TChartSeriesHandle FSeries;
};

// What both bid-stack requests carry: the series asked for and the chart series their
// price bins fill.
class TBidStackCallBase : public TAvalancheCall
{
public:
    const QList<TSeriesSpec>& Specs() const { return FSpecs; }
    const QList<TChartSeriesHandle>& Series() const { return FSeries; }

    // Public so that the two requests inherit it as such.
    TBidStackCallBase(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, QList<TSeriesSpec> Specs,
                      QList<TChartSeriesHandle> Series)
        : TAvalancheCall(FromDatePeriod, ToDatePeriod, 0), FSpecs(std::move(Specs)), FSeries(std::move(Series))
    {
    }

protected:
    QList<TSeriesSpec> FSpecs;
    QList<TChartSeriesHandle> FSeries;
};

// Price-bin series from the cache's bid stacks: one bid-stack series per unit,
// thirteen chart series in bin order, bin 0 first.
class TBidStackAvalancheCall final : public TBidStackCallBase
{
public:
    using TBidStackCallBase::TBidStackCallBase;
    void Dispatch(const TAvalancheDispatch& Target) override;
};

// The same price-bin series from the qv2 day files: the fixed load first, then the
// twelve price bins.
class TQV2BidStackAvalancheCall final : public TBidStackCallBase
{
public:
    using TBidStackCallBase::TBidStackCallBase;
    // The day files are named by the market day before each date shown.
    void Dispatch(const TAvalancheDispatch& Target) override;
};

// A window's requests, owned. Freeing or clearing it signals every token and takes
// its context object with it, so nothing of the freed requests is delivered.
class TAvalancheCallList
{
public:
    TAvalancheCallList();
    ~TAvalancheCallList();
    TAvalancheCallList(const TAvalancheCallList&) = delete;
    TAvalancheCallList& operator=(const TAvalancheCallList&) = delete;

    template <class T, class... Args>
    T& Add(Args&&... args)
    {
        auto call = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *call;
        FCalls.push_back(std::move(call));
        return added;
    }
    void Clear();
    qsizetype Count() const { return static_cast<qsizetype>(FCalls.size()); }
    TAvalancheCall& operator[](qsizetype Index) const { return *FCalls.at(static_cast<std::size_t>(Index)); }

    // Every request in order, with this collection's context object.
    void DispatchAll(IAvalanche& Avalanche, IAvalancheCallResults& Results, const ICacheSerials* Serials,
                     TSingleCallFetch SingleFetch = TSingleCallFetch::DateRanges);
    QObject* Context() const { return FContext.get(); }

private:
    // Declared first: it goes last, after the requests have signalled their tokens.
    std::unique_ptr<QObject> FContext;
    std::vector<std::unique_ptr<TAvalancheCall>> FCalls;
};

} // namespace qv
