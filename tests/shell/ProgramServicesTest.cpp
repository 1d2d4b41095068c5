/*
 * Checks three parts of the program's start: the service registrations, the data manager's
 * information prompt and the sweep of abandoned save files. The first test fills a container of
 * its own and resolves each service through its interface, by name where a service is registered
 * under one. The other two work on process-wide hooks and real folders, so they put back the hooks
 * they replace and delete the data folders they made.
 */
#include "ProgramServices.h"

#include "AtomicFile.h"
#include "ShellTestSupport.h"

#include "Avalanche.h"
#include "AvalancheDataSetFactory.h"
#include "Container.h"
#include "DataManager.h"
#include "DesktopShell.h"
#include "HistoricalDataSource.h"
#include "LiveTrickle.h"
#include "Logger.h"
#include "MultiserverDownload.h"
#include "Octopus.h"
#include "QV2Downloader.h"
#include "QV2Searcher.h"
#include "QuorvaneNotify.h"
#include "Settings.h"
#include "ZuDialogs.h"
#include "ZuNemMarket.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace qv;
using qv::test::MakeShellSettings;
using qv::test::TestHome;

namespace {

// Each service comes out of the composition root's container, made from what was
// registered before it: a missing or misordered registration raises here.
TEST(ProgramServices, EveryServiceResolvesFromTheRegistrations)
{
    TContainer container;
    RegisterProgramServices(container);
    EXPECT_TRUE(container.Resolve<ISettings>());
    EXPECT_TRUE(container.Resolve<IRefreshNotifier>());
    EXPECT_TRUE(container.Resolve<IQVServerDownloader>());
    EXPECT_TRUE(container.Resolve<IQV2Downloader>());
    // The historical sources share one interface and are told apart by name, so each name is
    // resolved in turn and printed when it fails.
    for (const char* source : {"QV2DataSource", "RESTDataSource", "NullDataSource"})
        EXPECT_TRUE(container.Resolve<IHistoricalDataSource>(QString::fromLatin1(source))) << source;
    EXPECT_TRUE(container.Resolve<IAvalancheDataSetFactory>());
    const auto avalanche = container.Resolve<IAvalanche>();
    EXPECT_TRUE(avalanche);
    // A second resolve has to give the same object: the service is shared, not made anew for each
    // caller.
    EXPECT_EQ(container.Resolve<IAvalanche>(), avalanche);
    EXPECT_TRUE(container.Resolve<ILiveTrickle>());
    EXPECT_TRUE(container.Resolve<IQV2Searcher>());
    EXPECT_TRUE(dynamic_cast<TDesktopShell*>(container.Resolve<IShell>().get())) << "files open through the desktop";
    EXPECT_TRUE(container.Resolve<IMarketDataLoader>(QStringLiteral("MarketDataLoader")));
    // Two interfaces are registered under one name and have to lead to one object. The cast brings
    // both pointers to the same type, so the comparison is of the same part of the object.
    EXPECT_EQ(static_cast<IQuorvaneNotify*>(container.Resolve<IQuorvaneNotifyService>(QuorvaneNotifyServiceName).get()),
              container.Resolve<IQuorvaneNotify>(QuorvaneNotifyServiceName).get());
    container.Shutdown();
}

// The data manager tells the user of an essential file it cannot have in a box.
TEST(ProgramServices, TheDataManagersInformationIsShownInAnInformationBox)
{
    struct TBox
    {
        QMessageBox::Icon Icon;
        QString Title, Text;
    };
    std::vector<TBox> boxes;
    // Takes the place of showing the box: it records what would be shown and answers with the
    // first button, or null when the box has none. It holds a reference to the local list, so it
    // has to be taken out again before the test ends.
    auto previous = ZuDialogs::SetMessageBoxRunner([&](QMessageBox& box) -> QAbstractButton* {
        boxes.push_back({box.icon(), box.windowTitle(), box.text()});
        return box.buttons().value(0);
    });
    InstallInformationPrompt();
    ASSERT_TRUE(TDataManager::InformationPrompt());
    TDataManager::InformationPrompt()(QStringLiteral("Quorvane\u00AE"),
                                      QStringLiteral("Cannot start without file: Holidays.dat."));
    // Both hooks outlive the test, so they are reset before the assertions below, which may leave
    // the function early.
    TDataManager::SetInformationPrompt({});
    ZuDialogs::SetMessageBoxRunner(std::move(previous));

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Icon, QMessageBox::Information);
    EXPECT_EQ(boxes[0].Title, QStringLiteral("Quorvane\u00AE"));
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Cannot start without file: Holidays.dat."));
}

// The start sweeps what killed saves left in the settings folder and every data folder
// that is set, and leaves the files of a save still running.
TEST(ProgramServices, TheStartRemovesWhatKilledSavesLeftInTheDataFolders)
{
    const std::shared_ptr<TSettings> settings = MakeShellSettings(QStringLiteral("sweep"));
    const QString root = TestHome() + QStringLiteral("/shell-sweep-data");
    // Remains of an earlier run would add to the number of files swept below.
    QDir(root).removeRecursively();
    const QString live = root + QStringLiteral("/Live");
    const QString qv2 = root + QStringLiteral("/Timeseries");
    // This folder exists on disk but no setting names it, so the sweep has no reason to look
    // there.
    const QString unset = root + QStringLiteral("/NotADataFolder");
    for (const QString& folder : {live, qv2, unset})
        ASSERT_TRUE(QDir().mkpath(folder));
    settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdLive), live);
    settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries), qv2);
    const QString settingsFolder = QFileInfo(settings->GetSource()).absolutePath();
    const QString leftover = QStringLiteral("/x.dat.00000000abcde.tmp");
    for (const QString& folder : {live, qv2, unset, settingsFolder})
        SaveFileAtomically(folder + leftover, "left by a killed save");
    // This save stays open across the sweep; the commit afterwards succeeds only if its files were
    // left in place.
    TAtomicFile running(live + QStringLiteral("/y.csv"));
    running.Write("running");

    // Four leftovers were written and three are removed: those in the live, time series and
    // settings folders. The fourth lies in the folder that is not set.
    EXPECT_EQ(RemoveAbandonedSavesAtStart(*settings), 3);
    for (const QString& folder : {live, qv2, settingsFolder})
        EXPECT_FALSE(QFile::exists(folder + leftover)) << folder.toStdString();
    EXPECT_TRUE(QFile::exists(unset + leftover));
    running.Commit();
    EXPECT_TRUE(QFile::exists(live + QStringLiteral("/y.csv")));
    QDir(root).removeRecursively();
}

} // namespace
