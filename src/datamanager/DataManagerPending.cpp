// Operations whose real bodies live in their own files once written; until then each
// does nothing and returns its default. Move a group out whole, one definition per
// operation.
#include "DataManager.h"

#include "Settings.h"

#include <QDir>
#include <QFileInfo>

namespace qv {


// ==== prices (-> DataManagerPrices.cpp) ===================================================

void TDataManager::CalculateTradingPeriodPrices() {}
void TDataManager::CalculateFlatPeakOffPeak() {}
void TDataManager::LoadAndCalculateQuarterToDatePrices() {}
void TDataManager::CalculateQuarterToDatePrices(bool) {}
void TDataManager::LoadTradingPriceSeries(TTimeseries*, const IBroadcastDataPtr&) {}
void TDataManager::LoadOperationalDemandSeries(TTimeseries*, bool, bool, const IBroadcastDataPtr&) {}
TTimeseries* TDataManager::AddSeries(const QString&, TSeriesDefinitions&, TThreadProcedure) { return nullptr; }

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
