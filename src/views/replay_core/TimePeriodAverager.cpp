/*
 * Turns a source sequence of datums into aggregated ones, lazily, one per MoveNext. The averager
 * only stores its settings; GetEnumerator hands them to a new enumerator, which holds the reading
 * position and the running group, so enumerations don't disturb each other's state. NextDatum
 * feeds either MoveNextSingle or MoveNextAggregated, IsRead filters by kind, ValueOf extracts the
 * number, and Add and Aggregate maintain and close a group. The aggregated path must read one
 * datum too far to notice that an interval has ended, and FPending carries that datum over to the
 * next call.
 */
#include "TimePeriodAverager.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace qv {

namespace {

// Field by field from the value as returned: a period just handed back in registers and
// compared through memory in halves waits for its whole store, once per datum.
inline bool SamePeriod(const TDatePeriod& a, const TDatePeriod& b)
{
    std::uint64_t x;
    std::uint64_t y;
    // Interval has to start right after the first eight bytes, so that x and y cover all that is
    // stored before it. A changed layout stops the build here instead of comparing the wrong
    // bytes.
    static_assert(offsetof(TDatePeriod, Interval) == sizeof(x));
    std::memcpy(&x, &a, sizeof(x));
    std::memcpy(&y, &b, sizeof(y));
    return x == y && a.Interval == b.Interval;
}

using TAggregate = TTimePeriodAveragerEnumerator::TAggregate;

// The averager keeps the name unchecked, so a wrong one surfaces only when an enumeration is
// started. Case counts: "avg" throws.
TAggregate AggregateNamed(const QString& FuncName)
{
    if (FuncName == u"None")
        return TAggregate::None;
    if (FuncName == u"Avg")
        return TAggregate::Avg;
    if (FuncName == u"Max")
        return TAggregate::Max;
    if (FuncName == u"Min")
        return TAggregate::Min;
    if (FuncName == u"Sum")
        return TAggregate::Sum;
    throw Exception(QStringLiteral("Unknown aggregation function"));
}

} // namespace

// ---- TTimePeriodAverager --------------------------------------------------------------

TTimePeriodAverager::TTimePeriodAverager(IEnumerablePtr<ITimeSeriesDatumPtr> Base, IIntervalHelperPtr Interval,
                                         QString FuncName, TAveragerValueFunc ValueFunc)
    : TTimePeriodAverager(std::move(Base), std::move(Interval), std::move(FuncName), TRestVariable::trvUndefined,
                          std::move(ValueFunc))
{
}

TTimePeriodAverager::TTimePeriodAverager(IEnumerablePtr<ITimeSeriesDatumPtr> Base, IIntervalHelperPtr Interval,
                                         QString FuncName, TRestVariable RestVariable, TAveragerValueFunc ValueFunc)
    : FBase(std::move(Base)), FInterval(std::move(Interval)), FFuncName(std::move(FuncName)),
      FValueFunc(std::move(ValueFunc)), FRestVariable(RestVariable)
{
}

IEnumerablePtr<ITimeSeriesDatumPtr> TTimePeriodAverager::GetAverager(IEnumerablePtr<ITimeSeriesDatumPtr> Base,
                                                                     IIntervalHelperPtr Interval, QString FuncName,
                                                                     TAveragerValueFunc ValueFunc)
{
    return std::make_shared<TTimePeriodAverager>(std::move(Base), std::move(Interval), std::move(FuncName),
                                                 std::move(ValueFunc));
}

IEnumerablePtr<ITimeSeriesDatumPtr> TTimePeriodAverager::GetAverager(IEnumerablePtr<ITimeSeriesDatumPtr> Base,
                                                                     IIntervalHelperPtr Interval, QString FuncName,
                                                                     TRestVariable RestVariable,
                                                                     TAveragerValueFunc ValueFunc)
{
    return std::make_shared<TTimePeriodAverager>(std::move(Base), std::move(Interval), std::move(FuncName), RestVariable,
                                                 std::move(ValueFunc));
}

IEnumeratorPtr<ITimeSeriesDatumPtr> TTimePeriodAverager::GetEnumerator()
{
    // shared_from_this needs the averager to be held by a shared_ptr already, as GetAverager
    // creates it; called on a stack object it throws.
    return std::make_shared<TTimePeriodAveragerEnumerator>(
        FBase, std::static_pointer_cast<const TTimePeriodAverager>(shared_from_this()), FFuncName, FRestVariable,
        FValueFunc);
}

// ---- TTimePeriodAveragerEnumerator ----------------------------------------------------

TTimePeriodAveragerEnumerator::TTimePeriodAveragerEnumerator(const IEnumerablePtr<ITimeSeriesDatumPtr>& Base,
                                                             std::shared_ptr<const TTimePeriodAverager> Parent,
                                                             const QString& FuncName, TRestVariable RestVariable,
                                                             TAveragerValueFunc ValueFunc)
    : FParent(std::move(Parent)), FInterval(FParent->Interval().get()), FValueFunc(std::move(ValueFunc)),
      FRestVariable(RestVariable), FAggregate(AggregateNamed(FuncName))
{
    // The source's enumeration starts here, but nothing is read before MoveNext. A list
    // (the parent keeps it alive) is read by index, without an enumerator's calls.
    if (const auto* list = dynamic_cast<const TListEnumerable<ITimeSeriesDatumPtr>*>(Base.get()))
        FList = &list->Items();
    else
        FEnumerator = Base->GetEnumerator();
}

// The pointer refers into the list or to the enumerator's current item, so use or copy it before
// the next call.
const ITimeSeriesDatumPtr* TTimePeriodAveragerEnumerator::NextDatum()
{
    if (FList)
        return FListIndex < FList->size() ? &(*FList)[FListIndex++] : nullptr;
    return FEnumerator->MoveNext() ? &FEnumerator->GetCurrent() : nullptr;
}

// A skipped datum is not even counted in its group: an interval with nothing but skipped kinds
// yields no output, while one with only NaN values yields a NaN datum.
bool TTimePeriodAveragerEnumerator::IsRead(const ITimeSeriesDatum& Datum)
{
    switch (Datum.GetType()) {
    case TTimeSeriesDatumType::typeFloat:
    case TTimeSeriesDatumType::typeRooftopPV:
    case TTimeSeriesDatumType::typeRestGeneric: return true;
    default: return false;
    }
}

double TTimePeriodAveragerEnumerator::ValueOf(const ITimeSeriesDatum& Datum) const
{
    double value;
    if (FRestVariable != TRestVariable::trvUndefined) {
        // A datum without a record has one value: its own.
        const auto* record = dynamic_cast<const TRestBase*>(Datum.AsObject());
        value = record ? static_cast<double>(GetRestVariableValue<float>(*record, FRestVariable)) : Datum.AsFloat();
    } else {
        value = Datum.AsFloat();
    }
    // An empty std::function would throw when called, hence the first test. NaN bypasses the
    // function and reaches Add as a gap.
    if (FValueFunc && !std::isnan(value))
        value = FValueFunc(value);
    return value;
}

double TTimePeriodAveragerEnumerator::Aggregate() const
{
    // The group has datums but no numbers. Without this test "Sum", "Max" and "Min" would show a 0
    // that no source value gave.
    if (FBuffer.Numbers == 0)
        return std::numeric_limits<double>::quiet_NaN();
    switch (FAggregate) {
    case TAggregate::Max: return FBuffer.Max;
    case TAggregate::Min: return FBuffer.Min;
    case TAggregate::Sum: return FBuffer.Sum;
    case TAggregate::Avg:
    case TAggregate::None: break;
    }
    // Divides by the numbers, not by the datums: 10, NaN and 20 give 30 / 2 = 15.
    return FBuffer.Sum / FBuffer.Numbers;
}

bool TTimePeriodAveragerEnumerator::MoveNext()
{
    if (FFinished)
        return false;
    try {
        return FAggregate == TAggregate::None ? MoveNextSingle() : MoveNextAggregated();
    } catch (...) {
        // A datum that cannot be read ends the enumeration with its error.
        FFinished = true;
        FCurrent.reset();
        throw;
    }
}

// One output per read datum, under the datum's own timestamp; FInterval is not consulted. Null
// pointers and skipped kinds are passed over within the same call.
bool TTimePeriodAveragerEnumerator::MoveNextSingle()
{
    while (const ITimeSeriesDatumPtr* next = NextDatum()) {
        const ITimeSeriesDatumPtr& datum = *next;
        if (!datum || !IsRead(*datum))
            continue;
        FCurrent = MakeDatum<TFloatTimeSeriesDatum>(ValueOf(*datum), datum->GetTimestamp());
        return true;
    }
    FFinished = true;
    FCurrent.reset();
    return false;
}

// With "Avg", take the values 10, 20 and 5, where the first two end at A and the last at B. The
// first call adds 10 and 20, meets the third datum, yields 15 stamped A and parks the third. The
// second call adds 5, finds the source at its end and yields 5 stamped B. The third call returns
// false through FFinished.
bool TTimePeriodAveragerEnumerator::MoveNextAggregated()
{
    FCurrent.reset();
    // The datum that closed the previous group: read only now, so that a value that
    // cannot be read fails in its own group, after the closed one was yielded.
    if (FPending) {
        // Its interval end was already stored when the previous group closed, so only the value is
        // still to be added.
        const ITimeSeriesDatumPtr pending = std::move(FPending);
        FPending.reset();
        Add(ValueOf(*pending));
    }
    while (const ITimeSeriesDatumPtr* next = NextDatum()) {
        const ITimeSeriesDatumPtr& datum = *next;
        if (!datum || !IsRead(*datum))
            continue;
        const TDatePeriod intervalEnd = FInterval->GetIntervalTimeEnding(datum->GetTimestamp());
        // FCurrentIntervalEnd means something only once a datum is gathered, so the first one
        // can't close a group. Datums is tested rather than Numbers, so that a group of NaN values
        // is closed and yielded too.
        if (FBuffer.Datums > 0 && !SamePeriod(intervalEnd, FCurrentIntervalEnd)) {
            // The order matters: the closed group is aggregated and stamped before its buffer and
            // interval end are overwritten for the next one.
            FCurrent = MakeDatum<TFloatTimeSeriesDatum>(Aggregate(), FCurrentIntervalEnd);
            FBuffer = {};
            FCurrentIntervalEnd = intervalEnd;
            FPending = datum;
            return true;
        }
        Add(ValueOf(*datum));
        FCurrentIntervalEnd = intervalEnd;
    }
    // Set before the last group is yielded, so that the following call ends at once without asking
    // the source again.
    FFinished = true;
    if (FBuffer.Datums == 0)
        return false;
    FCurrent = MakeDatum<TFloatTimeSeriesDatum>(Aggregate(), FCurrentIntervalEnd);
    FBuffer = {};
    return true;
}

} // namespace qv
