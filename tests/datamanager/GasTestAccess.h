/*
 * Passes calls from tests straight through to a TDataManager that the caller supplies. The class
 * has only static members and keeps no state, so whatever a call changes stays in that manager and
 * is seen by later calls on it. Load picks one loader by enum value, which lets a test choose the
 * loader as data, while the map accessors let a test inspect or prepare what the manager holds.
 */
#pragma once
// Reaches the data manager's gas loaders and bulletin board builders for the tests.

#include "DataManager.h"

namespace qv {

class TDataManagerGasTestAccess
{
public:
    enum class TLoader { Gas108, Gas126, Gas037, Gas235, Gas651, Gas652, Gas654, Gas655, Gas657, GshHistorical, GshDaily };

    static void Load(TDataManager& dm, TLoader loader, const QString& fileName)
    {
        // There is no default branch: a new TLoader value needs its own case here, or Load returns
        // without loading anything.
        switch (loader) {
        case TLoader::Gas108: dm.UpdateLatestGas108(fileName); break;
        case TLoader::Gas126: dm.UpdateLatestGas126(fileName); break;
        case TLoader::Gas037: dm.UpdateLatestGas037(fileName); break;
        case TLoader::Gas235: dm.UpdateLatestGas235(fileName); break;
        case TLoader::Gas651: dm.UpdateLatestGas651(fileName); break;
        case TLoader::Gas652: dm.UpdateLatestGas652(fileName); break;
        case TLoader::Gas654: dm.UpdateLatestGas654(fileName); break;
        case TLoader::Gas655: dm.UpdateLatestGas655(fileName); break;
        case TLoader::Gas657: dm.UpdateLatestGas657(fileName); break;
        case TLoader::GshHistorical: dm.UpdateLatestGshHistorical(fileName); break;
        case TLoader::GshDaily: dm.UpdateLatestGshDaily(fileName); break;
        }
    }
    // Returns the manager's own map, not a copy, so writes through the reference change its state.
    // The pointer is dereferenced unchecked and must already be set.
    static std::map<QString, T108Data>& F108(TDataManager& dm) { return *dm.F108; }
    static std::map<QString, double>& F126(TDataManager& dm) { return *dm.F126; }

    static void BuildShortTermCapacityOutlooks(TDataManager& dm) { dm.BuildShortTermCapacityOutlooks(); }
    static void BuildNominationsForecasts(TDataManager& dm) { dm.BuildNominationsForecasts(); }
    static void BuildStorageActuals(TDataManager& dm) { dm.BuildStorageActuals(); }
    static void BuildConnectionPointFlows(TDataManager& dm) { dm.BuildConnectionPointFlows(); }
    static void BuildFacilityDailyFlows(TDataManager& dm) { dm.BuildFacilityDailyFlows(); }
    static void RefreshGasBBStaticData(TDataManager& dm, bool alsoDynamic) { dm.RefreshGasBBStaticData(alsoDynamic); }
    static void RefreshGasBBDynamicData(TDataManager& dm, bool alsoStatic) { dm.RefreshGasBBDynamicData(alsoStatic); }
    static void UpdateMTPASADUIDAvailDataSets(TDataManager& dm, const IBroadcastDataPtr& data)
    {
        dm.UpdateMTPASADUIDAvailDataSets(data);
    }
};

} // namespace qv
