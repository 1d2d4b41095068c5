#include "ProgramServices.h"

#include "AvalancheDataSetFactory.h"
#include "Container.h"
#include "DashboardUnit.h"
#include "DataManager.h"
#include "HistoricalDataSource.h"
#include "LiveTrickle.h"
#include "Logger.h"
#include "MarketData.h"
#include "MultiserverDownload.h"
#include "Octopus.h"
#include "QV2DataSource.h"
#include "QV2Downloader.h"
#include "QV2Searcher.h"
#include "QuorvaneNotify.h"
#include "RESTDataSource.h"
#include "Settings.h"
#include "ZuGUICommon.h"
#include "ZuLogging.h"
#include "ZuNemMarket.h"

#include <QApplication>

namespace qv {

void RegisterProgramServices(TContainer& container)
{
    RegisterLogging(container);
    RegisterOctopus(container);
    RegisterSettings(container);
    // Every dashboard the settings' list makes is the display framework's.
    ui::TDashboard::InstallFactory();
    ZuLogging::RegisterZuLogging(container);
    RegisterMarketData(container);
    RegisterMultiserverDownload(container);
    RegisterQV2Downloader(container);
    RegisterHistoricalDataSource(container);
    RegisterQV2DataSource(container);
    RegisterRESTDataSource(container);
    RegisterAvalanche(container);
    RegisterLiveTrickle(container);
    RegisterQV2Searcher(container);
    RegisterMarketDataLoader(container);
    RegisterQuorvaneNotify(container);
}

void InstallInformationPrompt()
{
    TDataManager::SetInformationPrompt([](const QString& caption, const QString& text) {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            ZuGUICommon::ShowInformation(text, caption);
        else
            Logger::GetLogger(QStringLiteral("TDataManager"))->Error(text);
    });
}

} // namespace qv
