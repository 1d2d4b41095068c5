#pragma once
// A time-series cache for the views' tests. Every background call is recorded with its
// arguments and held until the test answers it (Answer, AnswerSeries, AnswerQV2,
// AnswerMultiple, Fail), or is answered at once by a canned function when one is set.
// Answers arrive as the real cache's do: by a queued call on the calling thread, never
// once the call's context object is gone, a success never for a signalled token, a
// failure always with its token.
//
// The synchronous reads record nothing and answer from the canned data function (or
// with nothing); the live inserts and clears are counted only.

#include "Avalanche.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <variant>

namespace qv::test {

enum class TFakeAvalancheCallKind : std::uint8_t {
    Data,               // GetData over one range
    DataRanges,         // GetData over date ranges
    MultipleData,       // GetMultipleData
    AggregatedData,     // GetAggregatedData
    MultipleDataSeries, // GetMultipleDataSeries
    QV2,                // GetQV2
};

struct TFakeAvalancheRequest
{
    TFakeAvalancheCallKind Kind = TFakeAvalancheCallKind::Data;
    // Data, MultipleData (StartTime), AggregatedData, MultipleDataSeries.
    TDatePeriod StartTime;
    TDatePeriod EndTime;
    TDatePeriodRanges DateRanges;
    // One for Data and DataRanges.
    QList<TSeriesSpec> Variables;
    TAvalancheFetchOptionSet FetchOptions;
    QString ServerCacheSerial;
    TIntDate StartDate = 0; // QV2
    TIntDate EndDate = 0;
    TCancellationTokenPtr Token;
    bool HadContext = false;
    QPointer<QObject> Context;
};

class TFakeAvalanche final : public IAvalanche
{
public:
    TFakeAvalanche();
    ~TFakeAvalanche() override;

    // Canned answers: when set, a request of the kinds they serve is answered at once
    // (by a queued call). Data serves Data, DataRanges and AggregatedData.
    std::function<TDatumEnumerable(const TFakeAvalancheRequest&)> CannedData;
    std::function<TDatumEnumerables(const TFakeAvalancheRequest&)> CannedSeries;
    std::function<IEnumerablePtr<IQV2CacheEntryPtr>(const TFakeAvalancheRequest&)> CannedQV2;

    qsizetype RequestCount() const { return FRequests.size(); }
    const TFakeAvalancheRequest& Request(qsizetype Index) const { return FRequests.at(Index).Request; }
    QList<TFakeAvalancheRequest> Requests() const;

    // Queue the answer of request Index; each request is answered at most once.
    void Answer(qsizetype Index, TDatumEnumerable Data);
    void AnswerSeries(qsizetype Index, TDatumEnumerables Data);
    void AnswerQV2(qsizetype Index, IEnumerablePtr<IQV2CacheEntryPtr> Data);
    void AnswerMultiple(qsizetype Index, TAvalancheMultipleData Data);
    void Fail(qsizetype Index, std::exception_ptr Error);
    // Successes and failures the fake handed to callbacks so far.
    int Delivered() const { return FDelivered; }
    int LiveChanges() const { return FLiveChanges; }

    ITimeSeriesDatumPtr GetValueSync(TDatePeriod Period, const TSeriesSpec& Variable, TAvalancheFetchOptionSet FetchOptions,
                                     const QString& ServerCacheSerial) override;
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

    void InsertLiveDatum(TDatePeriod, const TSeriesSpec&, ITimeSeriesDatumPtr) override { ++FLiveChanges; }
    void ClearSeries(const TSeriesSpec&) override { ++FLiveChanges; }
    void ClearFileSource(TSeriesFileSource) override { ++FLiveChanges; }
    void ClearLiveBeforeDate(TIntDate) override { ++FLiveChanges; }
    void ClearBidStacks() override { ++FLiveChanges; }
    void DumpAll() override {}

private:
    using TSuccess = std::variant<TAvalancheDataCallback, TAvalancheDataSeriesCallback, TAvalancheQV2Callback,
                                  TProcAvalancheMultipleDataCallback>;
    struct TPending
    {
        TFakeAvalancheRequest Request;
        TSuccess Success;
        TAvalancheFailureCallback Failure;
        bool Answered = false;
    };

    TCancellationTokenPtr Record(TFakeAvalancheRequest Request, TSuccess Success, TAvalancheFailureCallback Failure);
    // Posts deliver to the request's context (or to the fake's own object without one);
    // nothing when the context is already gone.
    void Post(qsizetype Index, std::function<void(TPending&)> Deliver);
    template <class Callback, class R>
    void AnswerWith(qsizetype Index, R Data);

    QList<TPending> FRequests;
    std::unique_ptr<QObject> FOwnContext;
    // Shared with the queued calls so that a call still queued when the fake goes
    // finds nothing.
    std::shared_ptr<TFakeAvalanche*> FSelf;
    int FDelivered = 0;
    int FLiveChanges = 0;
};

} // namespace qv::test
