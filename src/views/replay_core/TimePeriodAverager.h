#pragma once
// The lazy sequence that shows a series at a chosen time granularity: one float datum
// per interval of the granularity, aggregated by "Avg", "Max", "Min" or "Sum", or with
// "None" one per source datum; an optional value function (MW to MWh) on every value
// that is a number. Output datums are stamped time-ending: with the period that ends
// their interval (GetIntervalTimeEnding).
//
// Nothing is read before the first MoveNext; an enumeration holds the running
// aggregate of one interval only and stops reading when its caller stops. Every
// enumeration reads the source again. Groups are consecutive runs with the same
// interval end, so a source that comes back to an earlier interval yields it again.
//
// Read are float, rooftop PV and REST record datums; every other kind is skipped.

#include "Interval.h"
#include "RestApiDefs.h"
#include "TimeSeriesDatum.h"
#include "ZuVirtualEnumerable.h"

#include <QList>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>

namespace qv {

using TAveragerValueFunc = std::function<double(double)>;

class TTimePeriodAverager final : public IEnumerable<ITimeSeriesDatumPtr>
{
public:
    // The float value of each datum.
    TTimePeriodAverager(IEnumerablePtr<ITimeSeriesDatumPtr> Base, IIntervalHelperPtr Interval, QString FuncName,
                        TAveragerValueFunc ValueFunc);
    // RestVariable's column of each REST record; trvUndefined reads the float value.
    TTimePeriodAverager(IEnumerablePtr<ITimeSeriesDatumPtr> Base, IIntervalHelperPtr Interval, QString FuncName,
                        TRestVariable RestVariable, TAveragerValueFunc ValueFunc);

    static IEnumerablePtr<ITimeSeriesDatumPtr> GetAverager(IEnumerablePtr<ITimeSeriesDatumPtr> Base,
                                                           IIntervalHelperPtr Interval, QString FuncName,
                                                           TAveragerValueFunc ValueFunc = {});
    static IEnumerablePtr<ITimeSeriesDatumPtr> GetAverager(IEnumerablePtr<ITimeSeriesDatumPtr> Base,
                                                           IIntervalHelperPtr Interval, QString FuncName,
                                                           TRestVariable RestVariable, TAveragerValueFunc ValueFunc = {});

    // Raises Exception "Unknown aggregation function" for a name other than "None",
    // "Avg", "Max", "Min" and "Sum" (compared exactly).
    IEnumeratorPtr<ITimeSeriesDatumPtr> GetEnumerator() override;

    const IEnumerablePtr<ITimeSeriesDatumPtr>& Base() const { return FBase; }
    const IIntervalHelperPtr& Interval() const { return FInterval; }
    const QString& FuncName() const { return FFuncName; }
    const TAveragerValueFunc& ValueFunc() const { return FValueFunc; }
    TRestVariable RestVariable() const { return FRestVariable; }

private:
    IEnumerablePtr<ITimeSeriesDatumPtr> FBase;
    IIntervalHelperPtr FInterval;
    QString FFuncName;
    TAveragerValueFunc FValueFunc;
    TRestVariable FRestVariable = TRestVariable::trvUndefined;
};

class TTimePeriodAveragerEnumerator final : public IEnumerator<ITimeSeriesDatumPtr>
{
public:
    enum class TAggregate : std::uint8_t { None, Avg, Max, Min, Sum };

    // Raises Exception "Unknown aggregation function" for an unknown name.
    TTimePeriodAveragerEnumerator(const IEnumerablePtr<ITimeSeriesDatumPtr>& Base,
                                  std::shared_ptr<const TTimePeriodAverager> Parent, const QString& FuncName,
                                  TRestVariable RestVariable, TAveragerValueFunc ValueFunc);

    bool MoveNext() override;
    const ITimeSeriesDatumPtr& GetCurrent() override { return FCurrent; }

private:
    // The running aggregate of the interval being gathered.
    struct TGroup
    {
        int Datums = 0; // read datums, numbers or not
        int Numbers = 0;
        double Sum = 0;
        double Max = 0;
        double Min = 0;
    };

    static bool IsRead(const ITimeSeriesDatum& Datum);
    double ValueOf(const ITimeSeriesDatum& Datum) const;
    void Add(double Value)
    {
        ++FBuffer.Datums;
        if (std::isnan(Value))
            return;
        if (FBuffer.Numbers == 0 || Value > FBuffer.Max)
            FBuffer.Max = Value;
        if (FBuffer.Numbers == 0 || Value < FBuffer.Min)
            FBuffer.Min = Value;
        ++FBuffer.Numbers;
        FBuffer.Sum += Value;
    }
    // The next datum of the source, or null at its end.
    const ITimeSeriesDatumPtr* NextDatum();
    double Aggregate() const;
    bool MoveNextSingle();
    bool MoveNextAggregated();

    IEnumeratorPtr<ITimeSeriesDatumPtr> FEnumerator;
    const QList<ITimeSeriesDatumPtr>* FList = nullptr;
    qsizetype FListIndex = 0;
    TGroup FBuffer;
    TDatePeriod FCurrentIntervalEnd;
    ITimeSeriesDatumPtr FCurrent;
    // The datum that closed the group yielded last: the first of the next group.
    ITimeSeriesDatumPtr FPending;
    bool FFinished = false;
    // Kept alive while the enumeration runs.
    std::shared_ptr<const TTimePeriodAverager> FParent;
    const IIntervalHelper* FInterval;
    TAveragerValueFunc FValueFunc;
    TRestVariable FRestVariable;
    TAggregate FAggregate = TAggregate::None;
};

// The intervals of a range paired with the datums that fall on them, one datum per
// interval (a null factory's datum where none does); the windows give the comparer.
using TDatumExpandedEnumerable = TExpandedEnumerable<ITimeSeriesDatumPtr, TDatePeriod, ITimeSeriesDatumPtr>;
// A range's periods mapped to x values or to row captions, afresh on each enumeration.
template <class T>
using TPeriodMappedEnumerable = TMappedEnumerable<T, TDatePeriod>;

} // namespace qv
