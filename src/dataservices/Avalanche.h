#pragma once
// The one time-series service: one data set per series, filled gap by gap from the
// series' source and by live inserts, read as lazy views of the cache.
//
// Locks: the datastore lock is held only to find or make a data set, or to copy the
// list of data sets for a walk; it is never held while a data set is waited for or a
// source downloads. The data sets' own short locks and fetch locks do the rest, so no
// insert, clear or walk waits for a download and no read waits for another series'.
//
// The background calls return their cancellation token at once. Their result, or the
// failure, comes back by a queued call on the calling thread, which must run an event
// loop. With a context object (living on the calling thread) nothing is delivered once
// it is destroyed. A success is dropped when the token is signalled before it is
// handled; a failure is always delivered, with the token.

#include "AvalancheDataSetFactory.h"
#include "Logging.BaseClasses.h"
#include "QV2Cache.h"

#include <QHash>
#include <QList>

#include <exception>
#include <functional>
#include <initializer_list>
#include <shared_mutex>
#include <utility>

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

namespace qv {

enum class TAvalancheFetchOptions : std::uint8_t {
    foNoFetch, // serve only what is cached
    foNoCache  // straight from the source; the cache is neither read nor changed; wins over foNoFetch
};

class TAvalancheFetchOptionSet
{
public:
    constexpr TAvalancheFetchOptionSet() = default;
    constexpr TAvalancheFetchOptionSet(std::initializer_list<TAvalancheFetchOptions> options)
    {
        for (const auto o : options)
            FBits = static_cast<std::uint8_t>(FBits | Bit(o));
    }
    constexpr bool Contains(TAvalancheFetchOptions o) const { return (FBits & Bit(o)) != 0; }
    constexpr TAvalancheFetchOptionSet With(TAvalancheFetchOptions o) const
    {
        TAvalancheFetchOptionSet r = *this;
        r.FBits = static_cast<std::uint8_t>(r.FBits | Bit(o));
        return r;
    }
    friend constexpr bool operator==(TAvalancheFetchOptionSet, TAvalancheFetchOptionSet) = default;

private:
    static constexpr std::uint8_t Bit(TAvalancheFetchOptions o) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(o)); }
    std::uint8_t FBits = 0;
};

using TDatumEnumerable = IEnumerablePtr<ITimeSeriesDatumPtr>;
using TDatumEnumerables = IEnumerablePtr<TDatumEnumerable>;

// The values of several series at one period, keyed on every field of the series (Host
// and Future included); a key set twice keeps the value set last. A value may be nil.
class TAvalancheMultipleData
{
public:
    void Set(const TSeriesSpec& Variable, ITimeSeriesDatumPtr Value);
    bool Contains(const TSeriesSpec& Variable) const { return Find(Variable) >= 0; }
    // Nil when the key is absent or its value is nil.
    ITimeSeriesDatumPtr Value(const TSeriesSpec& Variable) const;
    qsizetype Count() const { return FItems.size(); }
    const QList<std::pair<TSeriesSpec, ITimeSeriesDatumPtr>>& Items() const { return FItems; }

private:
    qsizetype Find(const TSeriesSpec& Variable) const;
    QList<std::pair<TSeriesSpec, ITimeSeriesDatumPtr>> FItems;
};

using TAvalancheDataCallback = std::function<void(TDatumEnumerable)>;
using TAvalancheDataSeriesCallback = std::function<void(TDatumEnumerables)>;
using TProcAvalancheMultipleDataCallback = std::function<void(const TAvalancheMultipleData&)>;
using TAvalancheQV2Callback = std::function<void(IEnumerablePtr<IQV2CacheEntryPtr>)>;
// The exception that ended the request and the request's token.
using TAvalancheFailureCallback = std::function<void(std::exception_ptr, TCancellationTokenPtr)>;

class IAvalanche
{
public:
    virtual ~IAvalanche() = default;

    // Nil when the source has no value at Period (or the node is unknown).
    virtual ITimeSeriesDatumPtr GetValueSync(TDatePeriod Period, const TSeriesSpec& Variable,
                                             TAvalancheFetchOptionSet FetchOptions = {},
                                             const QString& ServerCacheSerial = {}) = 0;
    // The sum of the float and rooftop PV values at Period; other kinds add nothing.
    virtual float GetAggregateValueSync(TDatePeriod Period, const QList<TSeriesSpec>& Variables,
                                        TAvalancheFetchOptionSet FetchOptions = {},
                                        const QString& ServerCacheSerial = {}) = 0;
    virtual TDatumEnumerable GetDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                         const TCancellationTokenPtr& CancellationToken = {},
                                         TAvalancheFetchOptionSet FetchOptions = {},
                                         const QString& ServerCacheSerial = {}) = 0;
    // Every value the fetch delivered, also outside the span, as a list. A fetch goes
    // into fresh chunks that replace the old ones only once complete.
    virtual TDatumEnumerable GetGasBBDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                              const TCancellationTokenPtr& CancellationToken = {},
                                              TAvalancheFetchOptionSet FetchOptions = {},
                                              const QString& ServerCacheSerial = {}) = 0;
    virtual TDatumEnumerable GetAggregatedDataSync(TDatePeriod StartTime, TDatePeriod EndTime,
                                                   const QList<TSeriesSpec>& Variables,
                                                   const TCancellationTokenPtr& CancellationToken = {},
                                                   TAvalancheFetchOptionSet FetchOptions = {},
                                                   const QString& ServerCacheSerial = {}) = 0;
    // Lazy: each enumeration fetches each series afresh, in order.
    virtual TDatumEnumerables GetMultipleDataSeriesSync(TDatePeriod StartTime, TDatePeriod EndTime,
                                                        const QList<TSeriesSpec>& Variables,
                                                        const TCancellationTokenPtr& CancellationToken = {},
                                                        TAvalancheFetchOptionSet FetchOptions = {},
                                                        const QString& ServerCacheSerial = {}) = 0;
    virtual IEnumerablePtr<IQV2CacheEntryPtr> GetQV2Sync(TIntDate StartDate, TIntDate EndDate,
                                                         const TCancellationTokenPtr& CancellationToken = {}) = 0;

    virtual TCancellationTokenPtr GetData(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                          TAvalancheFetchOptionSet FetchOptions, TAvalancheDataCallback SuccessCallback,
                                          TAvalancheFailureCallback FailureCallback,
                                          const QString& ServerCacheSerial = {}, QObject* Context = nullptr) = 0;
    virtual TCancellationTokenPtr GetData(const TDatePeriodRanges& DateRanges, const TSeriesSpec& Variable,
                                          TAvalancheFetchOptionSet FetchOptions, TAvalancheDataCallback SuccessCallback,
                                          TAvalancheFailureCallback FailureCallback,
                                          const QString& ServerCacheSerial = {}, QObject* Context = nullptr) = 0;
    virtual TCancellationTokenPtr GetMultipleData(TDatePeriod Period, const QList<TSeriesSpec>& Variables,
                                                  TAvalancheFetchOptionSet FetchOptions,
                                                  TProcAvalancheMultipleDataCallback SuccessCallback,
                                                  TAvalancheFailureCallback FailureCallback,
                                                  const QString& ServerCacheSerial = {}, QObject* Context = nullptr) = 0;
    virtual TCancellationTokenPtr GetAggregatedData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                    const QList<TSeriesSpec>& Variables,
                                                    TAvalancheFetchOptionSet FetchOptions,
                                                    TAvalancheDataCallback SuccessCallback,
                                                    TAvalancheFailureCallback FailureCallback,
                                                    const QString& ServerCacheSerial = {}, QObject* Context = nullptr) = 0;
    virtual TCancellationTokenPtr GetMultipleDataSeries(TDatePeriod StartTime, TDatePeriod EndTime,
                                                        const QList<TSeriesSpec>& Variables,
                                                        TAvalancheFetchOptionSet FetchOptions,
                                                        TAvalancheDataSeriesCallback SuccessCallback,
                                                        TAvalancheFailureCallback FailureCallback,
                                                        const QString& ServerCacheSerial = {}, QObject* Context = nullptr) = 0;
    virtual TCancellationTokenPtr GetQV2(TIntDate StartDate, TIntDate EndDate, TAvalancheQV2Callback SuccessCallback,
                                         TAvalancheFailureCallback FailureCallback, QObject* Context = nullptr) = 0;

    // Period, not the datum's own time stamp, decides the place. A float for Initial of
    // a scheduled load is stored negated.
    virtual void InsertLiveDatum(TDatePeriod Period, const TSeriesSpec& Variable, ITimeSeriesDatumPtr Value) = 0;
    virtual void ClearSeries(const TSeriesSpec& Variable) = 0;
    virtual void ClearFileSource(TSeriesFileSource Source) = 0;
    // For the Dispatch data sets: values on days before aDate go, and chunks left empty.
    virtual void ClearLiveBeforeDate(TIntDate aDate) = 0;
    virtual void ClearBidStacks() = 0;
    virtual void DumpAll() = 0;
};
using IAvalanchePtr = std::shared_ptr<IAvalanche>;

class TAvalanche final : public IAvalanche, public TLoggingInterfacedObject, public std::enable_shared_from_this<TAvalanche>
{
public:
    explicit TAvalanche(IAvalancheDataSetFactoryPtr DataSetFactory);
    // The background calls keep the service alive while they run: make it shared.
    static std::shared_ptr<TAvalanche> Create(IAvalancheDataSetFactoryPtr DataSetFactory)
    {
        return std::make_shared<TAvalanche>(std::move(DataSetFactory));
    }

    ITimeSeriesDatumPtr GetValueSync(TDatePeriod Period, const TSeriesSpec& Variable,
                                     TAvalancheFetchOptionSet FetchOptions, const QString& ServerCacheSerial) override;
    float GetAggregateValueSync(TDatePeriod Period, const QList<TSeriesSpec>& Variables,
                                TAvalancheFetchOptionSet FetchOptions, const QString& ServerCacheSerial) override;
    TDatumEnumerable GetDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                 const TCancellationTokenPtr& CancellationToken, TAvalancheFetchOptionSet FetchOptions,
                                 const QString& ServerCacheSerial) override;
    TDatumEnumerable GetGasBBDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                      const TCancellationTokenPtr& CancellationToken,
                                      TAvalancheFetchOptionSet FetchOptions, const QString& ServerCacheSerial) override;
    TDatumEnumerable GetAggregatedDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const QList<TSeriesSpec>& Variables,
                                           const TCancellationTokenPtr& CancellationToken,
                                           TAvalancheFetchOptionSet FetchOptions,
                                           const QString& ServerCacheSerial) override;
    TDatumEnumerables GetMultipleDataSeriesSync(TDatePeriod StartTime, TDatePeriod EndTime,
                                                const QList<TSeriesSpec>& Variables,
                                                const TCancellationTokenPtr& CancellationToken,
                                                TAvalancheFetchOptionSet FetchOptions,
                                                const QString& ServerCacheSerial) override;
    IEnumerablePtr<IQV2CacheEntryPtr> GetQV2Sync(TIntDate StartDate, TIntDate EndDate,
                                                 const TCancellationTokenPtr& CancellationToken) override;

    TCancellationTokenPtr GetData(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                  TAvalancheFetchOptionSet FetchOptions, TAvalancheDataCallback SuccessCallback,
                                  TAvalancheFailureCallback FailureCallback, const QString& ServerCacheSerial,
                                  QObject* Context) override;
    TCancellationTokenPtr GetData(const TDatePeriodRanges& DateRanges, const TSeriesSpec& Variable,
                                  TAvalancheFetchOptionSet FetchOptions, TAvalancheDataCallback SuccessCallback,
                                  TAvalancheFailureCallback FailureCallback, const QString& ServerCacheSerial,
                                  QObject* Context) override;
    TCancellationTokenPtr GetMultipleData(TDatePeriod Period, const QList<TSeriesSpec>& Variables,
                                          TAvalancheFetchOptionSet FetchOptions,
                                          TProcAvalancheMultipleDataCallback SuccessCallback,
                                          TAvalancheFailureCallback FailureCallback, const QString& ServerCacheSerial,
                                          QObject* Context) override;
    TCancellationTokenPtr GetAggregatedData(TDatePeriod StartTime, TDatePeriod EndTime, const QList<TSeriesSpec>& Variables,
                                            TAvalancheFetchOptionSet FetchOptions, TAvalancheDataCallback SuccessCallback,
                                            TAvalancheFailureCallback FailureCallback, const QString& ServerCacheSerial,
                                            QObject* Context) override;
    TCancellationTokenPtr GetMultipleDataSeries(TDatePeriod StartTime, TDatePeriod EndTime,
                                                const QList<TSeriesSpec>& Variables,
                                                TAvalancheFetchOptionSet FetchOptions,
                                                TAvalancheDataSeriesCallback SuccessCallback,
                                                TAvalancheFailureCallback FailureCallback,
                                                const QString& ServerCacheSerial, QObject* Context) override;
    TCancellationTokenPtr GetQV2(TIntDate StartDate, TIntDate EndDate, TAvalancheQV2Callback SuccessCallback,
                                 TAvalancheFailureCallback FailureCallback, QObject* Context) override;

    void InsertLiveDatum(TDatePeriod Period, const TSeriesSpec& Variable, ITimeSeriesDatumPtr Value) override;
    void ClearSeries(const TSeriesSpec& Variable) override;
    void ClearFileSource(TSeriesFileSource Source) override;
    void ClearLiveBeforeDate(TIntDate aDate) override;
    void ClearBidStacks() override;
    void DumpAll() override;

    // Found, or made by the factory and stored; a factory failure stores nothing.
    TAvalancheDataSetHolder GetOrCreateDataSet(const TSeriesSpec& Variable);

private:
    using TDataSetList = std::vector<std::pair<TSeriesSpec, TAvalancheDataSetHolder>>;
    TDataSetList DataSets() const;
    // Every value of the data set's chunks, in stored order.
    static QList<ITimeSeriesDatumPtr> AllValues(const TAvalancheDataSetHolder& set);
    std::shared_ptr<TAvalanche> Self();

    IAvalancheDataSetFactoryPtr FDataSetFactory;
    mutable std::shared_mutex FDatastoreLock;
    QHash<TSeriesSpec, TAvalancheDataSetHolder> FDatastore;
};

} // namespace qv
