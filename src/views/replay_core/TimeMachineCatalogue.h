#pragma once
// What the time machine fetches for a series leaf that is not a unit: a fixed list of
// series, each a variable from one source (actual data, or a forecast that starts at
// the current period), labelled as the series titles show it; and the REST requests a
// refresh assembles, one per data set and range, each filling several chart series
// from its columns.

#include "RestApiDefs.h"
#include "SeriesSpec.h"
#include "ZuDatePeriod.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// The node name of each entry holds its label; a request puts the node's short name
// there instead. Forecast entries have Future set.
const QList<TSeriesSpec>& TimeMachineSeriesCatalogue();
// Whether a catalogue entry of variable Entry serves a leaf of variable Leaf: the same
// variable, or a forecast variant of it (temperatures, provisional gas).
bool CatalogueEntryMatches(TVariable Entry, TVariable Leaf);

// A REST request being assembled: the chart series it fills, each with its column.
class TRestGenericAvalancheCall
{
public:
    TRestGenericAvalancheCall(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, std::int32_t Offset,
                              TSeriesSpec Spec)
        : FFromDatePeriod(FromDatePeriod), FToDatePeriod(ToDatePeriod), FOffset(Offset), FSpec(std::move(Spec))
    {
    }
    TDatePeriod FFromDatePeriod;
    TDatePeriod FToDatePeriod;
    std::int32_t FOffset;
    TSeriesSpec FSpec;
    QList<TRestChartConfig> FRestChartConfigList;
};

// 0 for the same range, offset and data set; otherwise the order of the from periods,
// then of the to periods, then of the offsets, else 1.
class TRestGenericAvalancheCallComparer
{
public:
    static int Compare(const TRestGenericAvalancheCall& Left, const TRestGenericAvalancheCall& Right);
};

// The REST requests of one refresh in the order first asked; a series for a request
// equal to one held joins that request.
class TRestAvalancheCallList
{
public:
    void Add(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, std::int32_t Offset, const TSeriesSpec& Spec,
             QObject* Series, TRestVariable RestVariable);
    void Clear() { FCalls.clear(); }
    qsizetype Count() const { return static_cast<qsizetype>(FCalls.size()); }
    const TRestGenericAvalancheCall& operator[](qsizetype Index) const { return *FCalls.at(static_cast<std::size_t>(Index)); }

private:
    std::vector<std::unique_ptr<TRestGenericAvalancheCall>> FCalls;
};

} // namespace qv
