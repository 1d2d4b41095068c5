/*
 * Keeps time series in memory, one data set per series spec, and serves reads, live inserts and
 * clears from them. A read finds or makes the data set for its spec, has it fetch what the span
 * lacks, then returns values out of it; the fetch options can skip the download or go round the
 * cached values. FDatastoreLock guards the map from spec to data set, not the values inside a set,
 * so downloads run without holding it. Work over the whole store walks a copied list of the sets
 * for the same reason.
 */
#include "Avalanche.h"

#include "Aggregator.h"
#include "Format.h"
#include "QV2DataSource.h"
#include "QuorvaneExceptions.h"
#include "Session.h"
#include "ZuNemMarket.h"

#include <mutex>

namespace qv {

namespace {

// Host and Future are compared on top of TSeriesSpec::Equals, so in TAvalancheMultipleData two
// specs that differ in just one of them keep separate values.
bool SameOnEveryField(const TSeriesSpec& a, const TSeriesSpec& b)
{
    return TSeriesSpec::Equals(a, b) && a.Host == b.Host && a.Future == b.Future;
}

// The datum must not be null. Types other than these two add nothing to an aggregate sum.
bool Addable(const ITimeSeriesDatumPtr& datum)
{
    const auto type = datum->GetType();
    return type == TTimeSeriesDatumType::typeFloat || type == TTimeSeriesDatumType::typeRooftopPV;
}

QString DumpTime(TDatePeriod period) { return DateTimeToStr(period.ToDateTime()); }

// Each enumeration maps the specs afresh, so the fetches happen as the caller walks.
class TSeriesFetches final : public IEnumerable<TDatumEnumerable>
{
public:
    using TFetch = std::function<TDatumEnumerable(const TSeriesSpec&)>;
    TSeriesFetches(QList<TSeriesSpec> variables, TFetch fetch) : FVariables(std::move(variables)), FFetch(std::move(fetch)) {}

    // The enumerator takes its own copies of the specs and the fetch function, so it can outlive
    // this object and two walks do not share a position.
    IEnumeratorPtr<TDatumEnumerable> GetEnumerator() override
    {
        return std::make_shared<TEnumerator>(FVariables, FFetch);
    }

private:
    class TEnumerator final : public IEnumerator<TDatumEnumerable>
    {
    public:
        TEnumerator(QList<TSeriesSpec> variables, TFetch fetch) : FVariables(std::move(variables)), FFetch(std::move(fetch)) {}
        // One step runs one fetch on the calling thread. The index moves on before the fetch runs,
        // so if the fetch throws, the exception reaches the walker and a further call goes to the
        // next spec instead of retrying.
        bool MoveNext() override
        {
            if (FNext >= FVariables.size()) {
                FCurrent = nullptr;
                return false;
            }
            FCurrent = FFetch(FVariables[FNext++]);
            return true;
        }
        // The reference is to a member that the next MoveNext overwrites; copy the value to keep
        // it longer.
        const TDatumEnumerable& GetCurrent() override { return FCurrent; }

    private:
        QList<TSeriesSpec> FVariables;
        TFetch FFetch;
        qsizetype FNext = 0;
        TDatumEnumerable FCurrent;
    };

    QList<TSeriesSpec> FVariables;
    TFetch FFetch;
};

} // namespace

// ---- the values of several series ----

qsizetype TAvalancheMultipleData::Find(const TSeriesSpec& Variable) const
{
    // A linear scan in insertion order; -1 means absent. Set looks here before it appends, so
    // setting a spec twice replaces its value and adds no second entry.
    for (qsizetype i = 0; i < FItems.size(); ++i)
        if (SameOnEveryField(FItems[i].first, Variable))
            return i;
    return -1;
}

void TAvalancheMultipleData::Set(const TSeriesSpec& Variable, ITimeSeriesDatumPtr Value)
{
    const qsizetype at = Find(Variable);
    if (at >= 0)
        FItems[at].second = std::move(Value);
    else
        FItems.append({Variable, std::move(Value)});
}

// Null means either that the spec was not set or that it was set to null; the caller cannot tell
// which.
ITimeSeriesDatumPtr TAvalancheMultipleData::Value(const TSeriesSpec& Variable) const
{
    const qsizetype at = Find(Variable);
    return at >= 0 ? FItems[at].second : ITimeSeriesDatumPtr();
}

// ---- the store ----

TAvalanche::TAvalanche(IAvalancheDataSetFactoryPtr DataSetFactory) : FDataSetFactory(std::move(DataSetFactory)) {}

std::shared_ptr<TAvalanche> TAvalanche::Self()
{
    // The weak pointer locks only while a shared_ptr owns this object. Results that fetch later
    // need that ownership to keep the store alive.
    auto self = weak_from_this().lock();
    if (!self)
        throw EInvalidOpException(QStringLiteral("TAvalanche must be made with TAvalanche::Create"));
    return self;
}

TAvalancheDataSetHolder TAvalanche::GetOrCreateDataSet(const TSeriesSpec& Variable)
{
    {
        // The shared lock lets readers of existing series run side by side; the exclusive lock is
        // taken only for a series not yet in the map.
        std::shared_lock lock(FDatastoreLock);
        const auto found = FDatastore.constFind(Variable);
        if (found != FDatastore.constEnd())
            return *found;
    }
    std::unique_lock lock(FDatastoreLock);
    // Looked up again because another thread may have added the set between the two locks. Without
    // this, the insert below would replace a set that thread is already filling.
    const auto found = FDatastore.constFind(Variable);
    if (found != FDatastore.constEnd())
        return *found;
    // Making a data set downloads nothing: the store may stay locked meanwhile.
    TAvalancheDataSetHolder set = FDataSetFactory->MakeAvalancheDataSet(Variable);
    FDatastore.insert(Variable, set);
    return set;
}

// Copies the map's entries under the shared lock, so callers can clear or log the sets after it is
// released. A series added after the copy is not visited.
TAvalanche::TDataSetList TAvalanche::DataSets() const
{
    TDataSetList out;
    std::shared_lock lock(FDatastoreLock);
    out.reserve(static_cast<std::size_t>(FDatastore.size()));
    for (auto it = FDatastore.constBegin(); it != FDatastore.constEnd(); ++it)
        out.emplace_back(it.key(), it.value());
    return out;
}

QList<ITimeSeriesDatumPtr> TAvalanche::AllValues(const TAvalancheDataSetHolder& set)
{
    const auto map = set->GetChunkMap();
    // first() and last() below need at least one chunk. They also rely on the map being in time
    // order to span the whole set.
    if (map.isEmpty())
        return {};
    const IIntervalHelperPtr& interval = set->Interval();
    // One interval past the last value, so the walk's end test keeps it.
    const TDatePeriod end = interval->GetOffsetIntervalStart(map.last().StartTime, map.last().NumValues + 1);
    QList<ITimeSeriesDatumPtr> out;
    const auto view = TAvalancheDataCollection::Create(set, interval->GetIntervalStart(map.first().StartTime), end, interval);
    for (const auto& value : *view)
        out.append(value);
    return out;
}

// ---- reads ----

ITimeSeriesDatumPtr TAvalanche::GetValueSync(TDatePeriod Period, const TSeriesSpec& Variable,
                                             TAvalancheFetchOptionSet /*FetchOptions*/, const QString& ServerCacheSerial)
{
    const TAvalancheDataSetHolder set = GetOrCreateDataSet(Variable);
    try {
        // A value found is covered: asking for its span would fetch nothing.
        if (ITimeSeriesDatumPtr cached = set->GetDatum(Period))
            return cached;
        // Reached only on a miss, and it fetches whatever options the caller passed. The second
        // GetDatum may still find nothing, which comes back as null.
        set->EnsureAllDataAvailable(Period, Period + 1, nullptr, ServerCacheSerial);
        return set->GetDatum(Period);
    } catch (const ENodeNotFound&) {
        // An unknown node reads as no value; other exceptions go on to the caller.
        return nullptr;
    }
}

// Series with no value or a type that cannot be added are skipped: 10, null and 5.5 give 15.5. A
// result of 0 can therefore also mean that nothing was found.
float TAvalanche::GetAggregateValueSync(TDatePeriod Period, const QList<TSeriesSpec>& Variables,
                                        TAvalancheFetchOptionSet FetchOptions, const QString& ServerCacheSerial)
{
    float sum = 0;
    for (const TSeriesSpec& spec : Variables) {
        const ITimeSeriesDatumPtr datum = GetValueSync(Period, spec, FetchOptions, ServerCacheSerial);
        if (datum && Addable(datum))
            sum = static_cast<float>(static_cast<double>(sum) + datum->AsFloat());
    }
    return sum;
}

TDatumEnumerable TAvalanche::GetDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                         const TCancellationTokenPtr& CancellationToken,
                                         TAvalancheFetchOptionSet FetchOptions, const QString& ServerCacheSerial)
{
    const TAvalancheDataSetHolder set = GetOrCreateDataSet(Variable);
    // Tested first, so foNoCache wins when foNoFetch is set as well.
    if (FetchOptions.Contains(TAvalancheFetchOptions::foNoCache))
        return set->GetDataBypassCache(StartTime, EndTime, Variable, CancellationToken, ServerCacheSerial);
    if (!FetchOptions.Contains(TAvalancheFetchOptions::foNoFetch))
        set->EnsureAllDataAvailable(StartTime, EndTime, CancellationToken, ServerCacheSerial);
    return TAvalancheDataCollection::Create(set, StartTime, EndTime, set->Interval());
}

// Unless foNoCache is set, the result is everything the data set holds, not just the span from
// StartTime to EndTime.
TDatumEnumerable TAvalanche::GetGasBBDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                              const TCancellationTokenPtr& CancellationToken,
                                              TAvalancheFetchOptionSet FetchOptions, const QString& ServerCacheSerial)
{
    const TAvalancheDataSetHolder current = GetOrCreateDataSet(Variable);
    if (FetchOptions.Contains(TAvalancheFetchOptions::foNoCache))
        return current->GetDataBypassCache(StartTime, EndTime, Variable, CancellationToken, ServerCacheSerial);
    if (FetchOptions.Contains(TAvalancheFetchOptions::foNoFetch))
        return TListEnumerable<ITimeSeriesDatumPtr>::Create(AllValues(current));
    // Every call fetches afresh, into a data set of its own: readers meanwhile see the
    // old values, and a failed fetch leaves them in place.
    const TAvalancheDataSetHolder fresh = FDataSetFactory->MakeAvalancheDataSet(Variable);
    // Runs before the lock is taken, so other series stay readable during the download. If it
    // throws, the insert below is not reached.
    fresh->EnsureAllDataAvailable(StartTime, EndTime, CancellationToken, ServerCacheSerial);
    {
        std::unique_lock lock(FDatastoreLock);
        // Replaces the set in the map, so a holder obtained earlier still refers to the old one.
        // When two calls overlap, the last to get here stays in the store, and each returns the
        // values it fetched itself.
        FDatastore.insert(Variable, fresh);
    }
    return TListEnumerable<ITimeSeriesDatumPtr>::Create(AllValues(fresh));
}

TDatumEnumerable TAvalanche::GetAggregatedDataSync(TDatePeriod StartTime, TDatePeriod EndTime,
                                                   const QList<TSeriesSpec>& Variables,
                                                   const TCancellationTokenPtr& CancellationToken,
                                                   TAvalancheFetchOptionSet FetchOptions, const QString& ServerCacheSerial)
{
    QList<TDatumEnumerable> results;
    results.reserve(Variables.size());
    // These reads run now, in list order, before the aggregator exists. An exception from one
    // series ends the whole call, including the unknown node that GetValueSync turns into null.
    for (const TSeriesSpec& spec : Variables)
        results.append(GetDataSync(StartTime, EndTime, spec, CancellationToken, FetchOptions, ServerCacheSerial));
    return TAggregator::GetAggregator(TListEnumerable<TDatumEnumerable>::Create(std::move(results)));
}

TDatumEnumerables TAvalanche::GetMultipleDataSeriesSync(TDatePeriod StartTime, TDatePeriod EndTime,
                                                        const QList<TSeriesSpec>& Variables,
                                                        const TCancellationTokenPtr& CancellationToken,
                                                        TAvalancheFetchOptionSet FetchOptions,
                                                        const QString& ServerCacheSerial)
{
    // Nothing is fetched here, so errors and cancellation surface while the caller walks the
    // result. The lambda holds copies and a shared pointer to the store, since it may run long
    // after this call returns.
    return std::make_shared<TSeriesFetches>(
        Variables, [self = Self(), StartTime, EndTime, CancellationToken, FetchOptions, ServerCacheSerial](const TSeriesSpec& spec) {
            return self->GetDataSync(StartTime, EndTime, spec, CancellationToken, FetchOptions, ServerCacheSerial);
        });
}

// Goes straight to the data source and keeps nothing in the store.
IEnumerablePtr<IQV2CacheEntryPtr> TAvalanche::GetQV2Sync(TIntDate StartDate, TIntDate EndDate,
                                                         const TCancellationTokenPtr& CancellationToken)
{
    return FDataSetFactory->GetQV2DataSource()->GetRawData(StartDate, EndDate, CancellationToken);
}

// ---- live inserts and clears ----

void TAvalanche::InsertLiveDatum(TDatePeriod Period, const TSeriesSpec& Variable, ITimeSeriesDatumPtr Value)
{
    const TAvalancheDataSetHolder set = GetOrCreateDataSet(Variable);
    // Initial values of scheduled loads are stored with the sign turned: 50 becomes -50, with the
    // same timestamp. A new datum is made because the caller may still share the one passed in.
    // The null test must come before the type test.
    if (Value && Variable.Variable == TVariable::Initial && Value->GetType() == TTimeSeriesDatumType::typeFloat
        && Session::GetMarketData()->IsScheduledLoad(Variable.NodeName))
        Value = MakeDatum<TFloatTimeSeriesDatum>(-Value->AsFloat(), Value->GetTimestamp());
    set->SetDatum(Period, std::move(Value));
}

// A series not yet in the store gets an empty data set by this call.
void TAvalanche::ClearSeries(const TSeriesSpec& Variable) { GetOrCreateDataSet(Variable)->Clear(); }

void TAvalanche::ClearFileSource(TSeriesFileSource Source)
{
    for (const auto& [spec, set] : DataSets())
        if (spec.FileSource == Source)
            set->Clear();
}

void TAvalanche::ClearBidStacks()
{
    // Matches on the variable alone, so bid stacks go whatever their file source.
    for (const auto& [spec, set] : DataSets())
        if (spec.Variable == TVariable::BidStack)
            set->Clear();
}

void TAvalanche::ClearLiveBeforeDate(TIntDate aDate)
{
    for (const auto& [spec, set] : DataSets()) {
        if (spec.FileSource != TSeriesFileSource::Dispatch)
            continue;
        // The init-capture gives the lambda a plain reference to spec, as C++17 does not let a
        // lambda capture a structured binding by default. The references hold only for this loop
        // pass, so the callback must not be kept.
        set->ClearBeforeDate(aDate, [&, &spec = spec](std::int32_t index, const TAvalancheDataSetChunk& chunk,
                                                       const std::exception&) {
            // Called from inside the trim's handler: the exception is the current one.
            const QString description =
                QStringLiteral("%1/%2/%3;%4:%5 to %6;Count:%7/%8")
                    .arg(SeriesSpec::NodeTypeName(spec.NodeType), spec.NodeName, SeriesSpec::VariableName(spec.Variable),
                         chunk.StartTime.ToString(), FormatDateTime(u"dd/mm/yyyy hh:nn:ss", chunk.DataStartTime().ToDateTime()),
                         FormatDateTime(u"dd/mm/yyyy hh:nn:ss", chunk.DataEndTime().ToDateTime()))
                    .arg(chunk.NumValues)
                    .arg(chunk.NumValues);
            GetLog()->Error(u"Failed to clear chunk(%d) before date(%s): %s - %s",
                            {index, FormatDateTime(u"dd/mm/yyyy", static_cast<TDateTime>(aDate)), description, ExceptionMessage(std::current_exception())});
        });
    }
}

void TAvalanche::DumpAll()
{
    const ILoggerPtr log = GetLog();
    log->WriteToLog(QStringLiteral("Avalanche dump:"), true);
    for (const auto& [spec, set] : DataSets()) {
        const auto map = set->GetChunkMap();
        // Series with no chunks, such as those just cleared, leave no line in the dump.
        if (map.isEmpty())
            continue;
        const IIntervalHelperPtr& interval = set->Interval();
        QString line = QStringLiteral("  ");
        // The data end is the chunk's start moved on by its number of values: 3 values from
        // interval 10 end at interval 13.
        for (const TChunkMapEntry& chunk : map)
            line += QStringLiteral("start=") + DumpTime(chunk.StartTime) + QStringLiteral(" data start=")
                    + DumpTime(interval->GetIntervalStart(chunk.StartTime)) + QStringLiteral(" data end=")
                    + DumpTime(interval->GetOffsetIntervalStart(chunk.StartTime, chunk.NumValues)) + QStringLiteral(" #=")
                    + QString::number(chunk.NumValues) + QStringLiteral(", ");
        log->WriteToLog(spec.ToString(), false);
        log->WriteToLog(line, false);
    }
}

} // namespace qv
