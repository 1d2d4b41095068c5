#pragma once
// Several datum streams merged into one: each step yields, for the earliest timestamp
// among the streams' heads, a float datum with the sum of every head at that
// timestamp. The merge is lazy and holds one datum per stream. Sums are single
// precision, as the cached values are.

#include "Enumerable.h"
#include "TimeSeriesDatum.h"

#include <vector>

namespace qv {

using TDatumStreams = IEnumerablePtr<IEnumerablePtr<ITimeSeriesDatumPtr>>;

class TAggregator : public IEnumerable<ITimeSeriesDatumPtr>
{
public:
    explicit TAggregator(TDatumStreams components) : FComponents(std::move(components)) {}
    static IEnumerablePtr<ITimeSeriesDatumPtr> GetAggregator(TDatumStreams components)
    {
        return std::make_shared<TAggregator>(std::move(components));
    }
    // A fresh merge over fresh enumerators of the streams.
    IEnumeratorPtr<ITimeSeriesDatumPtr> GetEnumerator() override;

private:
    TDatumStreams FComponents;
};

class TAggregatedDataEnumerator : public IEnumerator<ITimeSeriesDatumPtr>
{
public:
    // Reads the first datum of every stream; empty streams are dropped.
    explicit TAggregatedDataEnumerator(const TDatumStreams& components);
    // Raises Exception "Cannot sum non-float data" for a datum that is neither a float
    // nor a rooftop PV one.
    bool MoveNext() override;
    // Raises Exception "Not implemented".
    void Reset() override;
    // Raises Exception "Enumerator invalid" unless the last MoveNext returned true.
    const ITimeSeriesDatumPtr& GetCurrent() override;

private:
    bool FValid = false;
    ITimeSeriesDatumPtr FCurrent;
    std::vector<IEnumeratorPtr<ITimeSeriesDatumPtr>> FComponents; // the live heads, in stream order
};

} // namespace qv
