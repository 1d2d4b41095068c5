#pragma once
// The live network's tests' network: a synthetic "network.13.dat" made here, each of
// the five regions with every node kind (regional reference node, bus bars, a
// transformer, a junction, generator stations, its interconnectors), several voltages
// and lines with outages, and market units for its stations (fuel, capacity,
// commissioning and loss factors). Not product data: positions are made up.

#include "Container.h"
#include "NetworkDatabase.h"
#include "Session.h"
#include "ZuNemMarket.h"

#include <QStringList>

namespace qv::test {

inline const char* const NetworkRegions[] = {"QLD", "NSW", "VIC", "SA", "TAS"};

// The file's text: in region r, nodes 1 reference (275kV), 2 bus bar (132kV),
// 3 generator "<R> Coal" (units <R>C1, <R>C2), 4 generator "<R> Wind WF" (unit <R>W1),
// 5 transformer, 6 junction, 7 interconnector, 8 generator "<R> Old" (unit <R>O1,
// decommissioned); lines 1 (1-2, "<R>_L1"), 2 (2-3, "<R>_L2"), 3 (1-4, "<R>_L3"),
// 4 (2-8, 0kV).
inline QString NetworkFileText()
{
    const char* links[] = {"NSW1-QLD1", "VIC1-NSW1", "V-SA", "V-SA", "T-V-MNSP1"};
    const char* linkNames[] = {"NSW-QLD", "VIC-NSW", "V-SA", "V-SA", "Basslink"};
    QStringList out{QStringLiteral("E,Effective Date,15/03/2019"),
                    QStringLiteral("I,Nodes,Region,Type,ID,X,Y,Width,Height,Name,LabelIndent,Voltage,SubstationID,"
                                   "Description")};
    for (int r = 0; r < 5; ++r) {
        const QString R = QLatin1String(NetworkRegions[r]);
        const auto node = [&](const char* type, int id, int x, int y, int w, int h, const QString& name,
                              const char* voltage, const QString& sub) {
            out << QStringLiteral("D,Nodes,%1,%2,%3,%4,%5,%6,%7,\"%8\",4,%9,%10,")
                       .arg(R, QLatin1String(type))
                       .arg(id)
                       .arg(x)
                       .arg(y)
                       .arg(w)
                       .arg(h)
                       .arg(name, QLatin1String(voltage), sub);
        };
        node("RegRefNode", 1, 400, 200, 8, 200, R + QStringLiteral(" Ref"), "275kV", R + QStringLiteral("REF"));
        node("Busbar", 2, 800, 200, 8, 200, R + QStringLiteral(" Bus"), "132kV", R + QStringLiteral("BUS"));
        node("Generator", 3, 1000, 250, 30, 30, R + QStringLiteral(" Coal"), "132kV", R + QStringLiteral("COAL"));
        node("Generator", 4, 200, 250, 30, 30, R + QStringLiteral(" Wind WF"), "275kV", R + QStringLiteral("WIND"));
        node("Transformer", 5, 600, 500, 20, 20, QStringLiteral("null"), "275kV", QString());
        node("Junction", 6, 700, 600, 5, 5, QStringLiteral("null"), "132kV", QString());
        node("Interconnector", 7, 1200, 100, 80, 8, QLatin1String(linkNames[r]), "330kV", QString());
        node("Generator", 8, 1000, 600, 30, 30, R + QStringLiteral(" Old"), "132kV", R + QStringLiteral("OLD"));
    }
    out << QStringLiteral("I,Lines,Region,ID,StartPointID,EndPointID,Voltage,Pos,Lines");
    for (int r = 0; r < 5; ++r) {
        const QString R = QLatin1String(NetworkRegions[r]);
        out << QStringLiteral("D,Lines,%1,1,1,2,275kV,300,%1_L1").arg(R)
            << QStringLiteral("D,Lines,%1,2,2,3,132kV,265,%1_L2").arg(R)
            << QStringLiteral("D,Lines,%1,3,1,4,275kV,265,%1_L3").arg(R)
            << QStringLiteral("D,Lines,%1,4,2,8,0kV,615,%1_L4").arg(R);
    }
    out << QStringLiteral("I,Generators,DUID,Station");
    for (int r = 0; r < 5; ++r) {
        const QString R = QLatin1String(NetworkRegions[r]);
        out << QStringLiteral("D,Generators,%1C1,%1 Coal").arg(R) << QStringLiteral("D,Generators,%1C2,%1 Coal").arg(R)
            << QStringLiteral("D,Generators,%1W1,%1 Wind WF").arg(R) << QStringLiteral("D,Generators,%1O1,%1 Old").arg(R);
    }
    out << QStringLiteral("I,Interconnectors,Name,ID");
    for (int r = 0; r < 5; ++r)
        if (r != 3)
            out << QStringLiteral("D,Interconnectors,%1,%2").arg(QLatin1String(linkNames[r]), QLatin1String(links[r]));
    return out.join(u'\n') + u'\n';
}

// The market units of the stations, in the market data the container holds now (a
// test may have put a fresh one there since the last call); units there already stay.
inline void RegisterNetworkUnits()
{
    try {
        Session::GetMarketData();
    } catch (const EContainerException&) {
        RegisterMarketData(TContainer::Global());
    }
    const IMarketDataPtr market = Session::GetMarketData();
    for (int r = 0; r < 5; ++r) {
        const QString R = QLatin1String(NetworkRegions[r]);
        const auto unit = [&](const QString& duid, const char* fuel, int capacity, double lossFactor) {
            if (market->GetUnit(duid))
                return;
            const TMarketUnitPtr u = market->AddUnit(duid);
            u->SetDispatchableUnitType(TDispatchableUnitType::Generator);
            u->SetRegionName(R + QStringLiteral("1"));
            u->SetFuelType(QLatin1String(fuel));
            u->SetCapacity(capacity);
            u->SetCommissionDate(EncodeDate(2000, 1, 1));
            u->AddLossFactor(static_cast<std::int32_t>(EncodeDate(2000, 1, 1)),
                             static_cast<std::int32_t>(EncodeDate(2100, 1, 1)), lossFactor, 0, 1);
            if (duid.endsWith(u"O1"))
                u->SetDecommissionDate(EncodeDate(2020, 1, 1));
        };
        unit(R + QStringLiteral("C1"), "Black Coal", 700, 0.95);
        unit(R + QStringLiteral("C2"), "Black Coal", 700, 0.95);
        unit(R + QStringLiteral("W1"), "Wind", 300, 1.02);
        unit(R + QStringLiteral("O1"), "Gas", 200, 1.0);
    }
}

inline std::shared_ptr<TNetwork> MakeTestNetwork()
{
    RegisterNetworkUnits();
    auto network = std::make_shared<TNetwork>();
    network->LoadFromText(NetworkFileText(), QStringLiteral("network.13.dat"));
    network->AddMarketUnitDetails();
    return network;
}

} // namespace qv::test
