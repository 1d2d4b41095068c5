/*
 * Stands in for a time-series cache so that a test decides what each background request yields and
 * when. The background getters pack their arguments into a request and pass it to Record, which
 * files it in a list with its callbacks; from then on the request is known by its index there. A
 * canned function or the test then answers by index, and either way the answer goes through Post,
 * which queues the callback. Nothing arrives until the event loop runs, so a test must let it
 * process events before checking results. The synchronous reads bypass the list and return
 * directly.
 */
#include "FakeAvalanche.h"

#include <QMetaObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv::test {

namespace {

TDatumEnumerable NoData() { return TListEnumerable<ITimeSeriesDatumPtr>::Create({}); }

// A request over one span, as most of the cache's operations take it.
TFakeAvalancheRequest SpanRequest(TFakeAvalancheCallKind kind, TDatePeriod startTime, TDatePeriod endTime,
                                  QList<TSeriesSpec> variables, TAvalancheFetchOptionSet fetchOptions,
                                  const QString& serverCacheSerial, QObject* context = nullptr)
{
    // The date ranges and the QV2 dates keep their defaults, and Record fills in Token and
    // HadContext. The synchronous reads pass no context, as their request goes straight to a
    // canned function and is never filed.
    TFakeAvalancheRequest r;
    r.Kind = kind;
    r.StartTime = startTime;
    r.EndTime = endTime;
    r.Variables = std::move(variables);
    r.FetchOptions = fetchOptions;
    r.ServerCacheSerial = serverCacheSerial;
    r.Context = context;
    return r;
}

} // namespace

// FSelf is a shared cell holding this object's address. Queued calls keep the cell alive and read
// the address through it, so they can outlast the fake.
TFakeAvalanche::TFakeAvalanche() : FOwnContext(std::make_unique<QObject>()), FSelf(std::make_shared<TFakeAvalanche*>(this)) {}

// Clearing the cell turns calls still queued on a caller's context into no-ops. Destroying
// FOwnContext would drop only the calls posted to that object.
TFakeAvalanche::~TFakeAvalanche() { *FSelf = nullptr; }

// Returns a snapshot that stays usable while more requests come in, whereas a reference from
// Request(Index) can be invalidated when the list grows.
QList<TFakeAvalancheRequest> TFakeAvalanche::Requests() const
{
    QList<TFakeAvalancheRequest> out;
    for (const TPending& p : FRequests)
        out.append(p.Request);
    return out;
}

// Files the request and returns its token. A canned answer is only queued here, so the caller has
// the token before a callback can run. Items are only ever appended, so an index stays valid for
// the fake's lifetime: the first request is 0, the second 1, and they may be answered in either
// order.
TCancellationTokenPtr TFakeAvalanche::Record(TFakeAvalancheRequest Request, TSuccess Success,
                                             TAvalancheFailureCallback Failure)
{
    Request.Token = CreateCancellationToken();
    // Noted now because Context is a QPointer and becomes null when its object dies. Later, a null
    // pointer alone could not tell a destroyed context from one that was never given.
    Request.HadContext = Request.Context != nullptr;
    // Copied out first, since Request is moved into the list on the next line.
    const TCancellationTokenPtr token = Request.Token;
    FRequests.append(TPending{std::move(Request), std::move(Success), std::move(Failure)});
    const qsizetype index = FRequests.size() - 1;
    const TFakeAvalancheRequest& r = FRequests.last().Request;
    switch (r.Kind) {
    case TFakeAvalancheCallKind::Data:
    case TFakeAvalancheCallKind::DataRanges:
    case TFakeAvalancheCallKind::AggregatedData:
        // These three kinds share one canned function because their getters all take a
        // TAvalancheDataCallback.
        if (CannedData)
            Answer(index, CannedData(r));
        break;
    case TFakeAvalancheCallKind::MultipleDataSeries:
        if (CannedSeries)
            AnswerSeries(index, CannedSeries(r));
        break;
    case TFakeAvalancheCallKind::QV2:
        if (CannedQV2)
            AnswerQV2(index, CannedQV2(r));
        break;
    // There is no canned function for this kind, so it waits for AnswerMultiple or Fail.
    case TFakeAvalancheCallKind::MultipleData: break;
    }
    return token;
}

// The common path of successes and failures. Index must be that of a recorded request.
void TFakeAvalanche::Post(qsizetype Index, std::function<void(TPending&)> Deliver)
{
    TPending& pending = FRequests[Index];
    if (pending.Answered)
        throw std::logic_error("TFakeAvalanche: a request answered twice");
    // Set before the context is checked, so a request whose context has gone still counts as
    // answered and a second answer throws.
    pending.Answered = true;
    QObject* target = pending.Request.HadContext ? pending.Request.Context.data() : FOwnContext.get();
    // The context is gone: the real cache's relay went with it.
    if (!target)
        return;
    // Queued even on the same thread, so a callback never runs inside the call that made or
    // answered the request. Qt discards the call if the target is destroyed before it is
    // delivered.
    QMetaObject::invokeMethod(
        target,
        [self = FSelf, Index, Deliver = std::move(Deliver)] {
            TFakeAvalanche* fake = *self;
            if (!fake)
                return;
            // The item is looked up again by index, because requests made since the answer was
            // queued may have moved the list's storage.
            Deliver(fake->FRequests[Index]);
        },
        Qt::QueuedConnection);
}

// Callback must be the exact type stored for the request's kind. Capturing this is sound because
// Post's queued call checks FSelf before running the lambda.
template <class Callback, class R>
void TFakeAvalanche::AnswerWith(qsizetype Index, R Data)
{
    Post(Index, [this, Index, Data = std::move(Data)](TPending& pending) mutable {
        // Checked at delivery, so a token signalled after the answer was queued still suppresses
        // the success, which is then not counted in FDelivered.
        if (pending.Request.Token->IsSignalled())
            return;
        const auto* held = std::get_if<Callback>(&pending.Success);
        // For example, AnswerSeries on a Data request finds a TAvalancheDataCallback in the
        // variant and gets null here. The test is marked failed when the call is delivered, not
        // when AnswerSeries is called.
        if (!held) {
            ADD_FAILURE() << "TFakeAvalanche: an answer of another kind for request " << Index;
            return;
        }
        // A copy: the callback may make requests, which moves the list's items.
        const Callback success = *held;
        // Counted before the call, so a callback that reads Delivered() sees itself included.
        ++FDelivered;
        if (success)
            success(std::move(Data));
    });
}

void TFakeAvalanche::Answer(qsizetype Index, TDatumEnumerable Data)
{
    AnswerWith<TAvalancheDataCallback>(Index, std::move(Data));
}

void TFakeAvalanche::AnswerSeries(qsizetype Index, TDatumEnumerables Data)
{
    AnswerWith<TAvalancheDataSeriesCallback>(Index, std::move(Data));
}

void TFakeAvalanche::AnswerQV2(qsizetype Index, IEnumerablePtr<IQV2CacheEntryPtr> Data)
{
    AnswerWith<TAvalancheQV2Callback>(Index, std::move(Data));
}

void TFakeAvalanche::AnswerMultiple(qsizetype Index, TAvalancheMultipleData Data)
{
    AnswerWith<TProcAvalancheMultipleDataCallback>(Index, std::move(Data));
}

// Unlike a success, a failure is delivered even when the token is signalled, and the token goes
// along so that the callback can check it.
void TFakeAvalanche::Fail(qsizetype Index, std::exception_ptr Error)
{
    Post(Index, [this, Error](TPending& pending) {
        // Both are copied out of the list item because the callback may make a new request and so
        // move the item while it runs.
        const TAvalancheFailureCallback failure = pending.Failure;
        const TCancellationTokenPtr token = pending.Request.Token;
        ++FDelivered;
        if (failure)
            failure(Error, token);
    });
}

// ---- synchronous reads ----------------------------------------------------------------

ITimeSeriesDatumPtr TFakeAvalanche::GetValueSync(TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet, const QString&)
{
    // CannedData is not consulted for single values, so this is an empty pointer even when a
    // canned function is set.
    return {};
}

float TFakeAvalanche::GetAggregateValueSync(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet, const QString&)
{
    return 0;
}

TDatumEnumerable TFakeAvalanche::GetDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                             const TCancellationTokenPtr&, TAvalancheFetchOptionSet FetchOptions,
                                             const QString& ServerCacheSerial)
{
    // The canned function runs directly, without the event loop. It sees the same kind as for a
    // background GetData, but with no token or context. The cancellation token passed in is
    // ignored.
    if (!CannedData)
        return NoData();
    return CannedData(SpanRequest(TFakeAvalancheCallKind::Data, StartTime, EndTime, {Variable}, FetchOptions, ServerCacheSerial));
}

TDatumEnumerable TFakeAvalanche::GetGasBBDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                                  const TCancellationTokenPtr& CancellationToken,
                                                  TAvalancheFetchOptionSet FetchOptions, const QString& ServerCacheSerial)
{
    // The canned function sees an ordinary Data request and cannot tell from its kind that this
    // read was used.
    return GetDataSync(StartTime, EndTime, Variable, CancellationToken, FetchOptions, ServerCacheSerial);
}

TDatumEnumerable TFakeAvalanche::GetAggregatedDataSync(TDatePeriod StartTime, TDatePeriod EndTime,
                                                       const QList<TSeriesSpec>& Variables, const TCancellationTokenPtr&,
                                                       TAvalancheFetchOptionSet FetchOptions,
                                                       const QString& ServerCacheSerial)
{
    if (!CannedData)
        return NoData();
    return CannedData(SpanRequest(TFakeAvalancheCallKind::AggregatedData, StartTime, EndTime, Variables, FetchOptions, ServerCacheSerial));
}

TDatumEnumerables TFakeAvalanche::GetMultipleDataSeriesSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&,
                                                            const TCancellationTokenPtr&, TAvalancheFetchOptionSet,
                                                            const QString&)
{
    // CannedSeries serves background requests only; this read gives an empty result even when it
    // is set.
    return TListEnumerable<TDatumEnumerable>::Create({});
}

IEnumerablePtr<IQV2CacheEntryPtr> TFakeAvalanche::GetQV2Sync(TIntDate, TIntDate, const TCancellationTokenPtr&)
{
    // Likewise independent of CannedQV2.
    return TListEnumerable<IQV2CacheEntryPtr>::Create({});
}

// ---- background calls -----------------------------------------------------------------

TCancellationTokenPtr TFakeAvalanche::GetData(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                              TAvalancheFetchOptionSet FetchOptions,
                                              TAvalancheDataCallback SuccessCallback,
                                              TAvalancheFailureCallback FailureCallback,
                                              const QString& ServerCacheSerial, QObject* Context)
{
    // The single variable is wrapped in a one-item list, so a test reads Variables the same way
    // for each kind that fills it.
    return Record(SpanRequest(TFakeAvalancheCallKind::Data, StartTime, EndTime, {Variable}, FetchOptions, ServerCacheSerial, Context), std::move(SuccessCallback),
                  std::move(FailureCallback));
}

TCancellationTokenPtr TFakeAvalanche::GetData(const TDatePeriodRanges& DateRanges, const TSeriesSpec& Variable,
                                              TAvalancheFetchOptionSet FetchOptions,
                                              TAvalancheDataCallback SuccessCallback,
                                              TAvalancheFailureCallback FailureCallback,
                                              const QString& ServerCacheSerial, QObject* Context)
{
    // Built by hand because the span is a set of ranges: StartTime and EndTime keep their
    // defaults, and a canned function must read DateRanges for this kind.
    TFakeAvalancheRequest r;
    r.Kind = TFakeAvalancheCallKind::DataRanges;
    r.DateRanges = DateRanges;
    r.Variables = {Variable};
    r.FetchOptions = FetchOptions;
    r.ServerCacheSerial = ServerCacheSerial;
    r.Context = Context;
    return Record(std::move(r), std::move(SuccessCallback), std::move(FailureCallback));
}

TCancellationTokenPtr TFakeAvalanche::GetMultipleData(TDatePeriod Period, const QList<TSeriesSpec>& Variables,
                                                      TAvalancheFetchOptionSet FetchOptions,
                                                      TProcAvalancheMultipleDataCallback SuccessCallback,
                                                      TAvalancheFailureCallback FailureCallback,
                                                      const QString& ServerCacheSerial, QObject* Context)
{
    // The one period is stored as both start and end.
    return Record(SpanRequest(TFakeAvalancheCallKind::MultipleData, Period, Period, Variables, FetchOptions, ServerCacheSerial, Context), std::move(SuccessCallback),
                  std::move(FailureCallback));
}

TCancellationTokenPtr TFakeAvalanche::GetAggregatedData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                        const QList<TSeriesSpec>& Variables,
                                                        TAvalancheFetchOptionSet FetchOptions,
                                                        TAvalancheDataCallback SuccessCallback,
                                                        TAvalancheFailureCallback FailureCallback,
                                                        const QString& ServerCacheSerial, QObject* Context)
{
    return Record(SpanRequest(TFakeAvalancheCallKind::AggregatedData, StartTime, EndTime, Variables, FetchOptions, ServerCacheSerial, Context), std::move(SuccessCallback),
                  std::move(FailureCallback));
}

TCancellationTokenPtr TFakeAvalanche::GetMultipleDataSeries(TDatePeriod StartTime, TDatePeriod EndTime,
                                                            const QList<TSeriesSpec>& Variables,
                                                            TAvalancheFetchOptionSet FetchOptions,
                                                            TAvalancheDataSeriesCallback SuccessCallback,
                                                            TAvalancheFailureCallback FailureCallback,
                                                            const QString& ServerCacheSerial, QObject* Context)
{
    return Record(SpanRequest(TFakeAvalancheCallKind::MultipleDataSeries, StartTime, EndTime, Variables, FetchOptions, ServerCacheSerial, Context), std::move(SuccessCallback),
                  std::move(FailureCallback));
}

TCancellationTokenPtr TFakeAvalanche::GetQV2(TIntDate StartDate, TIntDate EndDate, TAvalancheQV2Callback SuccessCallback,
                                             TAvalancheFailureCallback FailureCallback, QObject* Context)
{
    // This request carries dates instead of periods, and its variables, fetch options and serial
    // stay at their defaults.
    TFakeAvalancheRequest r;
    r.Kind = TFakeAvalancheCallKind::QV2;
    r.StartDate = StartDate;
    r.EndDate = EndDate;
    r.Context = Context;
    return Record(std::move(r), std::move(SuccessCallback), std::move(FailureCallback));
}

} // namespace qv::test
