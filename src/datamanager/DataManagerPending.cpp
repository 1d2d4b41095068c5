// Operations whose real bodies live in their own files once written; until then each
// does nothing and returns its default. Move a group out whole, one definition per
// operation.
#include "DataManager.h"

#include "Settings.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

// ==== dispatch-family loaders (-> DataManagerDispatchLoaders.cpp) ========================

void TDataManager::UpdateLatestDispatch(const QString&) {}
void TDataManager::UpdateSeriesFromRow(TCSVFileParserAbs&, const QString&, const QString&, const QStringList&) {}
void TDataManager::UpdateDispatch(const QString&) {}
void TDataManager::UpdatePreDisp5min(const QString&) {}
void TDataManager::UpdatePreDispatch(const QString&) {}
void TDataManager::UpdatePriceSensitivities5min(const QString&) {}
void TDataManager::UpdatePriceSensitivities30min(const QString&) {}
void TDataManager::UpdateSTPASA(const QString&) {}
void TDataManager::UpdateMTPASA(const QString&) {}
void TDataManager::UpdateMTPASARegAvail(const QString&) {}
void TDataManager::ClearFutureConstraints() {}
void TDataManager::AddFutureConstraint(TCSVFileParserAbs&) {}
void TDataManager::LoadDispatchConstraints(const QString&) {}
void TDataManager::LoadP5Constraints(const QString&) {}
void TDataManager::LoadP30Constraints(const QString&) {}

// ==== gas loaders (-> DataManagerGasLoaders.cpp) ==========================================

void TDataManager::UpdateLatestGas108(const QString&) {}
void TDataManager::UpdateLatestGas126(const QString&) {}
void TDataManager::UpdateLatestGas037(const QString&) {}
void TDataManager::UpdateLatestGas235(const QString&) {}
void TDataManager::UpdateLatestGas651(const QString&) {}
void TDataManager::UpdateLatestGas652(const QString&) {}
void TDataManager::UpdateLatestGas654(const QString&) {}
void TDataManager::UpdateLatestGas655(const QString&) {}
void TDataManager::UpdateLatestGas657(const QString&) {}
void TDataManager::UpdateLatestGshHistorical(const QString&) {}
void TDataManager::UpdateLatestGshDaily(const QString&) {}
bool TDataManager::GasBBDataNeedRefresh() { return false; }
bool TDataManager::IsUpdatingGasBBData() { return false; }
void TDataManager::UpdateGasBBData() {}
void TDataManager::RefreshGasBBStaticData(bool) {}
void TDataManager::RefreshGasBBDynamicData(bool) {}
void TDataManager::UpdateMTPASADUIDAvailDataSets(const IBroadcastDataPtr&) {}
void TDataManager::BuildShortTermCapacityOutlooks() {}
void TDataManager::BuildNominationsForecasts() {}
void TDataManager::BuildConnectionPointFlows() {}
void TDataManager::BuildStorageActuals() {}
void TDataManager::BuildFacilityDailyFlows() {}

// ==== server files (-> DataManagerServerFiles.cpp) ========================================

// Until the downloads exist, the essential files only have to be present.
bool TDataManager::EnsureEssentialFiles()
{
    const QDir local(TSettings::GetAppLocal());
    for (const char* name : {"Holidays.dat", "Market.12.dat", "network.13.dat", "gas.network.2.dat"}) {
        if (!QFileInfo::exists(local.filePath(QLatin1String(name))))
            return false;
    }
    return true;
}
bool TDataManager::EnsureHave(const QString&, const QString&, bool) { return false; }
bool TDataManager::ConfigurationChangeAllowed() { return false; }
void TDataManager::CheckConfigurationChangeAllowed() {}
void TDataManager::DownloadHolidays() {}
void TDataManager::DownloadGenConDB() {}
void TDataManager::DownloadMarketFile() {}
void TDataManager::DownloadAvailableVideos() {}
void TDataManager::DownloadYestbid(const QString&, TThreadProcedure, TThreadProcedure) {}
void TDataManager::DownloadQV2(const QString&, TThreadProcedure) {}
void TDataManager::ProcessVideoFile() {}
void TDataManager::CheckAutoUpdates() {}
void TDataManager::LoadMarketUnits(bool) {}
void TDataManager::RefreshNetwork() {}
bool TDataManager::IsGasNetworkValid(const QString&) { return false; }
void TDataManager::CheckAndProcessUpdatesFile(TDataUpdates, TDataUpdateDownload) {}
void TDataManager::ProcessUpdatesFile() {}

} // namespace qv
