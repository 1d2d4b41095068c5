#pragma once
// Market units written as one line each, for the unit trees' and unit windows' tests.

#include "MarketData.h"
#include "Session.h"
#include "TestSupport.h"
#include "ZuDateUtils.h"
#include "ZuNemMarket.h"

#include <span>

namespace qv::test {

struct TUnitLine
{
    const char* DUID;
    const char* Station;
    const char* Participant;
    const char* Region; // a region ID, or an interconnector's region text
    TDispatchableUnitType Type;
    const char* Fuel;
    bool Ignored = false;
    int Capacity = 0;
    TDateTime Decommission = 0; // 0: none
};

// The registry the unit windows read through the session: one for the whole test
// program, refilled by each test.
inline IMarketData& SessionUnitRegistry()
{
    static const bool installed = [] {
        static const IMarketDataPtr registry = std::make_shared<TMarketData>();
        Session::SetMarketDataResolver([] { return registry; });
        return true;
    }();
    (void)installed;
    return *Session::GetMarketData();
}

// Interconnectors are scheduled as interconnectors, every other unit as scheduled.
inline void AddUnits(IMarketData& registry, std::span<const TUnitLine> lines)
{
    for (const TUnitLine& line : lines) {
        const TMarketUnitPtr unit = registry.AddUnit(line.DUID);
        unit->SetStation(line.Station);
        unit->SetParticipant(line.Participant);
        unit->SetRegionName(line.Region);
        unit->SetDispatchableUnitType(line.Type);
        unit->SetFuelType(line.Fuel);
        unit->SetIgnored(line.Ignored);
        unit->SetCapacity(line.Capacity);
        unit->SetDecommissionDate(line.Decommission > 0 ? line.Decommission : ZuDateUtils::MaxDate());
        unit->SetScheduleType(line.Type == TDispatchableUnitType::Interconnector ? TScheduleType::Interconnector
                                                                                 : TScheduleType::Scheduled);
    }
}

// The views' own market file (every unit type, "Solar" and "Wind" in mixed case,
// scheduled and other loads, a region ID none of the five) and its ignore list, read
// into registry as the program reads them.
inline void LoadViewsMarketFile(IMarketData& registry)
{
    const QString folder = FixturesDir() + QStringLiteral("/views/live/");
    TMarketDataLoader loader;
    loader.LoadFromFile(registry, folder + QStringLiteral("Market.12.dat"));
    loader.IgnoreDUIDs(registry, folder + QStringLiteral("IgnoredDUIDs.dat"));
}

} // namespace qv::test
