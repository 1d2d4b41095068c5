/*
 * Prepares what the program needs before its main window exists: it fills the container with the
 * services, gives the data manager a way to inform the user, and removes temporary files that
 * unfinished saves left behind. The three functions share no state of their own. The clean-up
 * takes its folders from the settings object it is given, so settings must be available by then,
 * whereas the prompt only has to be installed before a data manager may use it.
 */
#include "ProgramServices.h"

#include "AtomicFile.h"
#include "AvalancheDataSetFactory.h"
#include "Container.h"
#include "DashboardUnit.h"
#include "DataManager.h"
#include "DesktopShell.h"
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
#include <QFileInfo>
#include <QSet>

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
    container.RegisterInstance<IShell>(std::make_shared<TDesktopShell>());
}

void InstallInformationPrompt()
{
    TDataManager::SetInformationPrompt([](const QString& caption, const QString& text) {
        // Tested at each call, not at installation: a message box needs a widget application, and
        // without one the text goes to the log and the caption is dropped.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            ZuGUICommon::ShowInformation(text, caption);
        else
            Logger::GetLogger(QStringLiteral("TDataManager"))->Error(text);
    });
}

int RemoveAbandonedSavesAtStart(ISettings& settings)
{
    // A set, so a folder shared by several kinds of data is swept, and its files counted, once.
    // Paths are made absolute so that relative and absolute spellings meet; symbolic links are not
    // resolved.
    QSet<QString> folders{QFileInfo(settings.GetSource()).absolutePath()};
    for (TDataFolder kind : {TDataFolder::fdAppLocal, TDataFolder::fdLive, TDataFolder::fdArchive, TDataFolder::fdCache,
                             TDataFolder::fdYestbid, TDataFolder::fdTimeseries, TDataFolder::fdMTPASA,
                             TDataFolder::fdGasBids})
        if (const QString folder = settings.GetDataFolderPath(kind); !folder.isEmpty())
            folders.insert(QFileInfo(folder).absoluteFilePath());
    int removed = 0;
    for (const QString& folder : std::as_const(folders))
        removed += RemoveAbandonedSaves(folder);
    return removed;
}

} // namespace qv
