// The background forms of the service's fetches: the body runs on the shared pool or a
// thread of its own; its outcome is posted back to a relay object on the calling thread.

#include "Avalanche.h"

#include "QuorvaneExceptions.h"
#include "ThreadDispatch.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <mutex>
#include <optional>
#include <thread>

namespace qv {

namespace {

// The relay's address while it lives. A worker posts under the lock, so the relay
// cannot go while a post is made; once it goes, Qt drops what was posted to it.
struct TDeliveryTarget
{
    // Guards Target. The worker holds it across its test and its post, and the relay's destructor
    // takes it before clearing Target, so one of the two always waits for the other.
    std::mutex Lock;
    QObject* Target = nullptr;
};

// The receiver for one request's queued call. It is made on the calling thread and so belongs to
// it, which is what makes Qt run the posted delivery there instead of on the worker.
class TAvalancheRelay final : public QObject
{
public:
    explicit TAvalancheRelay(std::shared_ptr<TDeliveryTarget> target) : FTarget(std::move(target))
    {
        FTarget->Target = this;
    }
    // This body runs before the QObject base destructor, so Target is null before the object
    // starts to come apart. A worker that gets the lock later finds null and posts nothing.
    ~TAvalancheRelay() override
    {
        std::lock_guard lock(FTarget->Lock);
        FTarget->Target = nullptr;
    }

private:
    std::shared_ptr<TDeliveryTarget> FTarget;
};

// Pool borrows a thread of the shared pool. OwnThread starts a detached one for the request, as
// the multi-range GetData and GetAggregatedData do.
enum class TRunOn : std::uint8_t { Pool, OwnThread };

void RunCallback(const std::function<void()>& call)
{
    // A callback's exception must not cross the event loop.
    try {
        call();
    } catch (...) {
        // An exception out of the success callback ends here and is not turned into a call of the
        // failure callback, so one request never reports both ways.
        ThreadDispatch::HandleUnhandledException(std::current_exception());
    }
}

// Body gives the result, or nothing when it ended early on a signalled token.
template <class R>
TCancellationTokenPtr StartRequest(TRunOn runOn, QObject* context, const ILoggerPtr& log, QString operation,
                                   std::function<std::optional<R>(const TCancellationTokenPtr&)> body,
                                   std::function<void(R)> success, TAvalancheFailureCallback failure)
{
    // A QObject can't have a parent on another thread, so this is tested before anything is made.
    // The exception goes straight to the caller, not through the failure callback.
    if (context && context->thread() != QThread::currentThread())
        throw EArgumentException(QStringLiteral("The context of %1 lives on another thread").arg(operation));
    auto token = CreateCancellationToken();
    auto target = std::make_shared<TDeliveryTarget>();
    // A raw pointer, as ownership depends on the context: with one, the relay is its child;
    // without one, it lives until the delivery calls deleteLater.
    auto* relay = new TAvalancheRelay(target);
    // With a context the relay goes with it at the latest.
    if (context)
        relay->setParent(context);

    auto work = [token, target, log, operation = std::move(operation), body = std::move(body),
                 success = std::move(success), failure = std::move(failure)]() mutable {
        std::optional<R> result;
        std::exception_ptr error;
        try {
            result = body(token);
        } catch (const ECancelledException& e) {
            // A cancelled body leaves both result and error empty. The delivery is still posted
            // and calls neither callback, but it has to run so that the relay is released.
            log->Debug(QStringLiteral("Task cancelled - ") + operation, e);
        } catch (...) {
            // The exception_ptr carries the exception with its real type to the calling thread,
            // where the failure callback can rethrow it.
            error = std::current_exception();
        }
        // Runs on the calling thread. It holds target by shared pointer because the lock inside is
        // still needed after the worker's own closure has gone.
        auto deliver = [token, result = std::move(result), error, success = std::move(success),
                        failure = std::move(failure), target]() mutable {
            if (error) {
                if (failure)
                    RunCallback([&] { failure(error, token); });
            } else if (result && !token->IsSignalled() && success) {
                // The token is tested here and not just in the body: a request signalled after its
                // body finished, but before this call was handled, must not report success.
                RunCallback([&] { success(std::move(*result)); });
            }
            // The request is over: its relay goes (a context outlives it).
            std::lock_guard lock(target->Lock);
            // Target is read again because the callback may have destroyed the context and the
            // relay with it. The lock is taken only after the callback, since the relay's
            // destructor takes the same mutex and would otherwise block on it.
            if (target->Target)
                target->Target->deleteLater();
        };
        // If the relay went while the body ran, nothing is posted and the outcome is dropped
        // together with the closure.
        std::lock_guard lock(target->Lock);
        if (target->Target)
            ThreadDispatch::Post(target->Target, std::move(deliver));
    };
    // Nobody joins this thread, so the closure must own all it uses: token, target, log, callbacks
    // and, through the body, the service.
    if (runOn == TRunOn::OwnThread)
        std::thread(std::move(work)).detach();
    else
        ThreadDispatch::RunPooled(std::move(work));
    return token;
}

} // namespace

TCancellationTokenPtr TAvalanche::GetData(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                          TAvalancheFetchOptionSet FetchOptions, TAvalancheDataCallback SuccessCallback,
                                          TAvalancheFailureCallback FailureCallback, const QString& ServerCacheSerial,
                                          QObject* Context)
{
    // Self() is evaluated here, on the calling thread, and the captured pointer keeps the service
    // alive until the body is destroyed.
    return StartRequest<TDatumEnumerable>(
        TRunOn::Pool, Context, GetLog(), QStringLiteral("TAvalanche.GetData"),
        [self = Self(), StartTime, EndTime, Variable, FetchOptions, ServerCacheSerial](const TCancellationTokenPtr& token) {
            return std::optional(self->GetDataSync(StartTime, EndTime, Variable, token, FetchOptions, ServerCacheSerial));
        },
        std::move(SuccessCallback), std::move(FailureCallback));
}

TCancellationTokenPtr TAvalanche::GetData(const TDatePeriodRanges& DateRanges, const TSeriesSpec& Variable,
                                          TAvalancheFetchOptionSet FetchOptions, TAvalancheDataCallback SuccessCallback,
                                          TAvalancheFailureCallback FailureCallback, const QString& ServerCacheSerial,
                                          QObject* Context)
{
    return StartRequest<TDatumEnumerable>(
        TRunOn::OwnThread, Context, GetLog(), QStringLiteral("TAvalanche.GetData"),
        [self = Self(), DateRanges, Variable, FetchOptions,
         ServerCacheSerial](const TCancellationTokenPtr& token) -> std::optional<TDatumEnumerable> {
            // The bounds start reversed, so the first range replaces both. Ranges 10 to 12 and 20
            // to 21 end as lowest 10 and highest 21, and the final read also returns cached values
            // between them.
            TDatePeriod lowest = TDatePeriod::Create(2147483647, 1, 5);
            TDatePeriod highest = TDatePeriod::Create(0, 1, 5);
            for (const TDatePeriodRange& range : DateRanges) {
                if (token->IsSignalled())
                    return std::nullopt;
                // Only fills the cache: the one result is read over the whole span below.
                self->GetDataSync(range.StartDatePeriod, range.EndDatePeriod, Variable, token, FetchOptions, ServerCacheSerial);
                lowest = TDatePeriod::Min(lowest, range.StartDatePeriod);
                highest = TDatePeriod::Max(highest, range.EndDatePeriod);
            }
            if (token->IsSignalled())
                return std::nullopt;
            // Without ranges the bounds are still reversed and describe no span, so an empty list
            // is returned and success is still reported.
            if (DateRanges.empty())
                return TListEnumerable<ITimeSeriesDatumPtr>::Create({});
            // The added foNoFetch keeps the stretches between the ranges from being downloaded;
            // foNoCache, when set, still wins over it.
            return self->GetDataSync(lowest, highest, Variable, token, FetchOptions.With(TAvalancheFetchOptions::foNoFetch),
                                     ServerCacheSerial);
        },
        std::move(SuccessCallback), std::move(FailureCallback));
}

TCancellationTokenPtr TAvalanche::GetMultipleData(TDatePeriod Period, const QList<TSeriesSpec>& Variables,
                                                  TAvalancheFetchOptionSet /*FetchOptions*/,
                                                  TProcAvalancheMultipleDataCallback SuccessCallback,
                                                  TAvalancheFailureCallback FailureCallback,
                                                  const QString& ServerCacheSerial, QObject* Context)
{
    return StartRequest<TAvalancheMultipleData>(
        TRunOn::Pool, Context, GetLog(), QStringLiteral("TAvalanche.GetMultipleData"),
        [self = Self(), Period, Variables, ServerCacheSerial](const TCancellationTokenPtr& token) -> std::optional<TAvalancheMultipleData> {
            TAvalancheMultipleData data;
            for (const TSeriesSpec& spec : Variables) {
                if (token->IsSignalled())
                    return std::nullopt;
                // Outside the try, so a failure to make the data set ends the whole request, while
                // a node unknown to the source costs just its own value.
                const TAvalancheDataSetHolder set = self->GetOrCreateDataSet(spec);
                try {
                    // The end is exclusive: Period to Period + 1 asks for the one period that
                    // GetDatum reads next.
                    set->EnsureAllDataAvailable(Period, Period + 1, token, ServerCacheSerial);
                    data.Set(spec, set->GetDatum(Period));
                } catch (const ENodeNotFound&) {
                    // The series stays in the result with a nil value, so Contains is true for it
                    // and the remaining series are still fetched.
                    data.Set(spec, nullptr);
                }
            }
            return data;
        },
        std::function<void(TAvalancheMultipleData)>(
            [success = std::move(SuccessCallback)](TAvalancheMultipleData data) {
                // The wrapper itself is never empty, so StartRequest's own test of the callback
                // passes even when the caller gave none; the real test has to be here.
                if (success)
                    success(data);
            }),
        std::move(FailureCallback));
}

TCancellationTokenPtr TAvalanche::GetAggregatedData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                    const QList<TSeriesSpec>& Variables,
                                                    TAvalancheFetchOptionSet FetchOptions,
                                                    TAvalancheDataCallback SuccessCallback,
                                                    TAvalancheFailureCallback FailureCallback,
                                                    const QString& ServerCacheSerial, QObject* Context)
{
    return StartRequest<TDatumEnumerable>(
        TRunOn::OwnThread, Context, GetLog(), QStringLiteral("TAvalanche.GetAggregatedData"),
        [self = Self(), StartTime, EndTime, Variables, FetchOptions, ServerCacheSerial](const TCancellationTokenPtr& token) {
            return std::optional(self->GetAggregatedDataSync(StartTime, EndTime, Variables, token, FetchOptions, ServerCacheSerial));
        },
        std::move(SuccessCallback), std::move(FailureCallback));
}

TCancellationTokenPtr TAvalanche::GetMultipleDataSeries(TDatePeriod StartTime, TDatePeriod EndTime,
                                                        const QList<TSeriesSpec>& Variables,
                                                        TAvalancheFetchOptionSet FetchOptions,
                                                        TAvalancheDataSeriesCallback SuccessCallback,
                                                        TAvalancheFailureCallback FailureCallback,
                                                        const QString& ServerCacheSerial, QObject* Context)
{
    return StartRequest<TDatumEnumerables>(
        TRunOn::Pool, Context, GetLog(), QStringLiteral("TAvalanche.GetMultipleDataSeries"),
        [self = Self(), StartTime, EndTime, Variables, FetchOptions, ServerCacheSerial](const TCancellationTokenPtr& token) {
            // Walked here, so every fetch happens on this thread.
            const auto lazy = self->GetMultipleDataSeriesSync(StartTime, EndTime, Variables, token, FetchOptions, ServerCacheSerial);
            // The lazy sequence fetches the series again on each enumeration. Handing over a
            // finished list lets the callback walk it repeatedly without that.
            return std::optional<TDatumEnumerables>(TListEnumerable<TDatumEnumerable>::Create(lazy->ToList()));
        },
        std::move(SuccessCallback), std::move(FailureCallback));
}

TCancellationTokenPtr TAvalanche::GetQV2(TIntDate StartDate, TIntDate EndDate, TAvalancheQV2Callback SuccessCallback,
                                         TAvalancheFailureCallback FailureCallback, QObject* Context)
{
    return StartRequest<IEnumerablePtr<IQV2CacheEntryPtr>>(
        TRunOn::Pool, Context, GetLog(), QStringLiteral("TAvalanche.GetQV2"),
        [self = Self(), StartDate, EndDate](const TCancellationTokenPtr& token) {
            return std::optional(self->GetQV2Sync(StartDate, EndDate, token));
        },
        std::move(SuccessCallback), std::move(FailureCallback));
}

} // namespace qv
