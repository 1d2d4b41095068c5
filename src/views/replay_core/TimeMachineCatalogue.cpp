/*
 * Holds the fixed table of region and interconnector series the time machine can fetch, and
 * gathers its REST requests without duplicates. The table is built once, on first use, and shared
 * by later callers. CatalogueEntryMatches decides which table entries serve a leaf.
 * TRestAvalancheCallList compares each new request with those it holds, so that chart series
 * needing the same data share one request.
 */
#include "TimeMachineCatalogue.h"

#include <algorithm>

namespace qv {

const QList<TSeriesSpec>& TimeMachineSeriesCatalogue()
{
    using N = TNodeType;
    using V = TVariable;
    using S = TSeriesFileSource;
    // A plain row of the table. It holds the label as a C string, so the rows stay compact and the
    // QString is made only when the list is built.
    struct TEntry
    {
        const char* Label;
        N Node;
        V Variable;
        S Source;
        // True for the rows that hold forecasts, and passed on to the spec unchanged. A new row
        // must set it to suit its source, as nothing derives it.
        bool Future;
    };
    // A function-local static: the lambda runs on the first call, and C++ makes that
    // initialisation happen once even if several threads arrive together. Callers get a reference
    // to this one list, which stays valid until the program ends.
    static const QList<TSeriesSpec> catalogue = [] {
        // One variable can stand in several rows with different sources: DispatchRRP appears for
        // Dispatch, P5 and P30. A search by variable must therefore go on after its first match to
        // find them all.
        const TEntry entries[] = {
            {"Dispatch RRP", N::Region, V::DispatchRRP, S::Dispatch, false},
            {"P5 Dispatch RRP", N::Region, V::DispatchRRP, S::P5, true},
            {"P30 Dispatch RRP", N::Region, V::DispatchRRP, S::P30, true},
            {"Dispatch ROP", N::Region, V::DispatchROP, S::RESTDispatchSummary, false},
            {"P5 Dispatch ROP", N::Region, V::DispatchROP, S::RESTP5MinRegionSolution, true},
            {"Trading RRP", N::Region, V::TradingRRP, S::RESTTradingPrice, false},
            {"Trading ROP", N::Region, V::TradingROP, S::RESTTradingPrice, false},
            {"Estimated Demand", N::Region, V::EstimatedDemand, S::RESTDispatchSummary, false},
            {"Scheduled Demand", N::Region, V::ScheduledDemand, S::Dispatch, false},
            {"Operational Demand", N::Region, V::OperationalDemand, S::RESTOperationalDemandActual, false},
            {"Op.Demand Forecast", N::Region, V::OperationalDemand, S::RESTOperationalDemandForecast, true},
            {"P5 Est.Demand", N::Region, V::EstimatedDemand, S::RESTP5MinRegionSolution, true},
            {"P30 Est.Demand", N::Region, V::EstimatedDemand, S::RESTPredispatchRegionSummary, true},
            {"P5 Sched.Demand", N::Region, V::ScheduledDemand, S::P5, true},
            {"P30 Sched.Demand", N::Region, V::ScheduledDemand, S::P30, true},
            {"STPASA 50 POE Est.Demand", N::Region, V::EstimatedDemand, S::RESTSTPASARegionSummary, true},
            {"STPASA 50 POE Sched.Demand", N::Region, V::ScheduledDemand, S::STPASA, true},
            {"Non-scheduled", N::Region, V::NonSchedGen, S::Dispatch, false},
            {"P5 Non-scheduled", N::Region, V::NonSchedGen, S::P5, true},
            {"P30 Non-scheduled", N::Region, V::NonSchedGen, S::P30, true},
            {"Generation", N::Region, V::Gen, S::Dispatch, false},
            {"Availability", N::Region, V::Avail, S::Dispatch, false},
            {"P5 Availability", N::Region, V::Avail, S::P5, true},
            {"P30 Availability", N::Region, V::Avail, S::P30, true},
            {"STPASA Availability", N::Region, V::Avail, S::STPASA, true},
            {"Rooftop PV", N::Region, V::RooftopPV, S::RESTrooftopPV, false},
            {"Min Temp", N::Region, V::MinTemp, S::RESTtemp, false},
            {"Max Temp", N::Region, V::MaxTemp, S::RESTtemp, false},
            {"Price", N::Region, V::GasPrice, S::RESTgas, false},
            {"Quantity", N::Region, V::GasDemand, S::RESTgas, false},
            {"Prov Price", N::Region, V::GasPriceProv, S::RESTgasProv, true},
            {"Prov Quantity", N::Region, V::GasDemandProv, S::RESTgasProv, true},
            {"Metered Flow", N::Interc, V::Flow, S::Dispatch, false},
            {"P5 Metered Flow", N::Interc, V::Flow, S::P5, true},
            {"P30 Metered Flow", N::Interc, V::Flow, S::P30, true},
            {"Import Limit", N::Interc, V::ImportLimit, S::Dispatch, false},
            {"P5 Import Limit", N::Interc, V::ImportLimit, S::P5, true},
            {"P30 Import Limit", N::Interc, V::ImportLimit, S::P30, true},
            {"Export Limit", N::Interc, V::ExportLimit, S::Dispatch, false},
            {"P5 Export Limit", N::Interc, V::ExportLimit, S::P5, true},
            {"P30 Export Limit", N::Interc, V::ExportLimit, S::P30, true},
            {"FCAS", N::Region, V::ElecDispatchPrice, S::RESTElec, false},
            {"P5 FCAS", N::Region, V::ElecDispatchPrice, S::RESTElecP5, true},
            {"P30 FCAS", N::Region, V::ElecDispatchPrice, S::RESTElecP30, true},
        };
        QList<TSeriesSpec> list;
        // The label goes in where the node name belongs, and the rows keep their order in the
        // list. Direction and host are unknown for all of them, since no row describes a unit.
        for (const TEntry& e : entries)
            list.append(TSeriesSpec::Create(e.Node, QString::fromLatin1(e.Label), e.Variable, e.Source,
                                            TPowerFlowDirection::Unknown, THost::hUnknown, e.Future));
        return list;
    }();
    return catalogue;
}

bool CatalogueEntryMatches(TVariable Entry, TVariable Leaf)
{
    using V = TVariable;
    if (Entry == Leaf)
        return true;
    // The pairs work one way only, entry first and leaf second: a GasPriceProv entry serves a
    // GasPrice leaf, but a GasPrice entry does not serve a GasPriceProv leaf.
    const std::pair<V, V> variants[] = {{V::MaxForecastTemp, V::MaxTemp},
                                        {V::MinForecastTemp, V::MinTemp},
                                        {V::GasPriceProv, V::GasPrice},
                                        {V::GasDemandProv, V::GasDemand}};
    return std::any_of(std::begin(variants), std::end(variants),
                       [&](const auto& pair) { return pair.first == Entry && pair.second == Leaf; });
}

// The chart series attached to the requests are left out of the comparison, since they differ
// between requests that can be merged.
int TRestGenericAvalancheCallComparer::Compare(const TRestGenericAvalancheCall& Left,
                                               const TRestGenericAvalancheCall& Right)
{
    if (const int c = Left.FFromDatePeriod.CompareTo(Right.FFromDatePeriod); c != 0)
        return c;
    if (const int c = Left.FToDatePeriod.CompareTo(Right.FToDatePeriod); c != 0)
        return c;
    // The sign gives the order and the size has no meaning: offsets 0 and -7 give 7, the reverse
    // gives -7.
    if (Left.FOffset != Right.FOffset)
        return Left.FOffset - Right.FOffset;
    // Unequal specs give 1 whichever way round they are passed. That is enough for the test
    // against 0 in Add, but it is no order to sort by.
    return TSeriesSpec::Equals(Left.FSpec, Right.FSpec) ? 0 : 1;
}

void TRestAvalancheCallList::Add(TDatePeriod FromDatePeriod, TDatePeriod ToDatePeriod, std::int32_t Offset,
                                 const TSeriesSpec& Spec, QObject* Series, TRestVariable RestVariable)
{
    // Built without chart series, just to be compared; it is copied to the heap only if no held
    // request equals it.
    const TRestGenericAvalancheCall candidate(FromDatePeriod, ToDatePeriod, Offset, Spec);
    for (const auto& held : FCalls)
        if (TRestGenericAvalancheCallComparer::Compare(*held, candidate) == 0) {
            // Two series with the same range, offset and spec leave Count at 1, with two entries
            // in this list. If their offsets were 0 and -7 they would make two requests.
            held->FRestChartConfigList.append(TRestChartConfig(Series, RestVariable));
            return;
        }
    // Each request has its own allocation, so its address stays the same when the vector grows.
    // The first series is attached before the request is stored, so no held request is without
    // one.
    auto added = std::make_unique<TRestGenericAvalancheCall>(candidate);
    added->FRestChartConfigList.append(TRestChartConfig(Series, RestVariable));
    FCalls.push_back(std::move(added));
}

} // namespace qv
