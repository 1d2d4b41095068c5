/*
 * Builds the surroundings in which data-manager tests run: a fixed clock, private folders,
 * settings, a recording cache, a notification hub and server addresses that refuse connections.
 * SetUp registers the services in the global container before a test calls Make or MakeConnected,
 * and TearDown waits for running downloads before removing them. Much of this state is
 * process-wide, so whatever SetUp changes has to be undone for the next test. TBroadcastLog
 * listens on the hub and keeps what was broadcast for later checks.
 */
#include "DataManagerTestSupport.h"

#include "Container.h"
#include "DataProtection.h"
#include "DownloadThread.h"
#include "DateTimeCore.h"
#include "Exception.h"
#include "SecretStore.h"
#include "Session.h"
#include "TestSupport.h"
#include "TestPeers.h"
#include "TestSettings.h"
#include "ThreadDispatch.h"
#include "ZuDateUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qv::test {

// ---- TBroadcastLog -----------------------------------------------------------------------

TBroadcastLog::TBroadcastLog(IRefreshNotifier& hub)
{
    FRef = hub.RegisterNotify(
        TNotificationTypes::Range(TNotificationType::ntRunning, TNotificationType::ntShowDUIDConstraint),
        [this](TNotificationType kind, const IBroadcastDataPtr& data) {
            // Broadcasts may arrive on a different thread from the one reading the log, so
            // appending, copying and clearing take the same lock.
            std::lock_guard lock(FLock);
            // A broadcast without data is still logged, with an empty source.
            FEntries.push_back({kind, data ? data->GetSource() : QString()});
        },
        QStringLiteral("TBroadcastLog"), 1000, false);
}

std::vector<TBroadcastLog::TEntry> TBroadcastLog::Entries() const
{
    std::lock_guard lock(FLock);
    return FEntries;
}

std::vector<TBroadcastLog::TEntry> TBroadcastLog::Of(std::initializer_list<TNotificationType> kinds) const
{
    std::vector<TEntry> result;
    // Filters the copy made by Entries(), so the lock is held only while copying; matches stay in
    // order of arrival.
    for (const TEntry& e : Entries()) {
        if (std::find(kinds.begin(), kinds.end(), e.Kind) != kinds.end())
            result.push_back(e);
    }
    return result;
}

void TBroadcastLog::Clear()
{
    std::lock_guard lock(FLock);
    FEntries.clear();
}

// ---- TTestOptions -------------------------------------------------------------------------

namespace {

// Every server of the test options on a local port that nothing listens on.
const QByteArray& ClosedHostsSection()
{
    // Built once per process, so all option files name the same closed port.
    static const QByteArray section = [] {
        const QByteArray closed = "127.0.0.1:" + QByteArray::number(TPeerKit::ClosedPort());
        return "[Hosts]\n"
               "Server1=" + closed + "\n"
               "Server2=" + closed + "\n"
               "RegistrationServer=" + closed + "\n"
               "MarketOperatorServer=" + closed + "\n"
               "APIServer=https://" + closed + "\n";
    }();
    return section;
}

} // namespace

void OpenClosedHostOptions()
{
    // Static, so the folder outlives the single test that first needed it; later calls only reopen
    // the options.
    static QTemporaryDir folder;
    static const bool written =
        !WriteTestFile(folder.path(), QStringLiteral("TestSettings.ini"), ClosedHostsSection()).isEmpty();
    if (written)
        TTestSettings::Open(folder.path());
}

TTestOptions::TTestOptions(const QString& folder, const QStringList& optionLines)
{
    // The newline after the joined lines ends the last option, so that [Hosts] starts on its own
    // line. An empty list just gives a blank line.
    WriteTestFile(folder, QStringLiteral("TestSettings.ini"),
                  (QStringLiteral("[Options]\n") + optionLines.join(u'\n') + u'\n').toUtf8() + ClosedHostsSection());
    TTestSettings::Open(folder);
}

// Downloads a test started may still be under way.
TTestOptions::~TTestOptions() { OpenClosedHostOptions(); }

// ---- DataManagerFixture ------------------------------------------------------------------

void DataManagerFixture::SetMarketNow(TDateTime marketTime)
{
    // Market time is ten hours ahead of UTC and a TDateTime counts days, hence 10/24: 10:00 on 5
    // March 2024 becomes 00:00 UTC that day.
    ZuDateUtils::SetFixedUTCNow(marketTime - 10.0 / 24);
}

void DataManagerFixture::WriteEssentialFiles()
{
    const QString local = TSettings::GetAppLocal();
    QDir().mkpath(local);
    for (const char* name : {"Holidays.dat", "Market.12.dat", "network.13.dat", "gas.network.2.dat", "Videos.dat"})
        Touch(local, QLatin1String(name));
}

QString DataManagerFixture::Touch(const QString& folder, const QString& name, const QByteArray& content)
{
    return WriteTestFile(folder, name, content);
}

QString WriteTestFile(const QString& folder, const QString& name, const QByteArray& content)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    // A short write counts as a failure as well. ADD_FAILURE marks the test failed but lets it
    // continue.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

void DataManagerFixture::SetUp()
{
    ASSERT_TRUE(Root.isValid());
    RunMode = TRunMode::StartUp;
    SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0));
    const QString root = Root.path();
    LiveFolder = root + QStringLiteral("/Live");
    ArchiveFolder = root + QStringLiteral("/Archive");
    MTPasaFolder = root + QStringLiteral("/MTPASA");
    TimeseriesFolder = root + QStringLiteral("/Timeseries");
    for (const QString& f : {LiveFolder, ArchiveFolder, MTPasaFolder, TimeseriesFolder})
        QDir().mkpath(f);

    // Secrets are kept in memory, so tests leave the user's own key store alone.
    auto protection = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
    const QString settingsDir = root + QStringLiteral("/settings");
    Settings = std::make_shared<TSettings>(TSettings::TOptions{settingsDir, settingsDir + QStringLiteral("/bin"),
                                                               settingsDir + QStringLiteral("/share"), protection});
    // The folder settings are filled in before the object is registered, so whoever resolves
    // ISettings finds the private folders already set.
    Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdLive), LiveFolder);
    Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdArchive), ArchiveFolder);
    Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdMTPASA), MTPasaFolder);
    Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries), TimeseriesFolder);
    TContainer::Global().RegisterInstance<ISettings>(Settings);
    Avalanche = std::make_shared<TDataManagerAvalanche>();
    TContainer::Global().RegisterInstance<IAvalanche>(Avalanche);
    Notify = std::make_unique<TRegisteredNotify>();
    Hub = std::make_shared<TOctopus>();
    WriteEssentialFiles();
    OpenClosedHostOptions();
    // Downloads against the closed port fail without long pauses between tries.
    TDownloadThread::SetTryPauseMs(20);
}

void DataManagerFixture::TearDown()
{
    // A download the test left running ends against the closed port, not elsewhere.
    OpenClosedHostOptions();
    // Pumps events until no one-job thread is left; this must precede the unregistering below,
    // since a running job could still need those services.
    EXPECT_TRUE(ProcessEventsUntil([] { return OneJobThreads::Count() == 0; }));
    TDownloadThread::SetTryPauseMs(2000);
    Notify.reset();
    TContainer::Global().Unregister<IAvalanche>();
    TContainer::Global().Unregister<ISettings>();
    Session::Finalize();
    // Lifts the process-wide fixed time that SetUp or the test had set.
    ZuDateUtils::SetFixedUTCNow(std::nullopt);
    RunMode = TRunMode::StartUp;
}

std::unique_ptr<TDataManager> DataManagerFixture::MakeConnected()
{
    auto dm = Make();
    // 254 is binary 11111110: bits 1 to 7 are set and bit 0 is left out.
    dm->UpdateFolders(TDataFolders::FromBits(254));
    return dm;
}

std::unique_ptr<TDataManager> DataManagerFixture::Make()
{
    // The callback captures the fixture to count GUI updates, so the returned manager, owned by
    // the caller, must not outlive it.
    return std::make_unique<TDataManager>(nullptr, [this] { ++GuiUpdates; }, Hub, nullptr, Threads.Factory());
}

} // namespace qv::test
