// dm_replay --run-modes [ticks]: the data manager created over temporary folders with
// fake live-download threads (each copies a prepared file into the live folder and
// runs one update step), the market clock is set and ticked every 30 seconds from
// 23:58 to past midnight, and every hub broadcast is printed with its kind and source.
// Exits 0 once the run modes reached Running and the new day was announced.
#include "DataManagerAvalanche.h"
#include "Container.h"
#include "DataManager.h"
#include "DataProtection.h"
#include "DateTimeCore.h"
#include "FakeLiveDownloadThread.h"
#include "Format.h"
#include "Logger.h"
#include "SecretStore.h"
#include "Session.h"
#include "TestSupport.h"
#include "ZuDateUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace qv;

namespace {

// The alert service of the replay: alerts are printed, nothing is shown.
class TPrintingNotify final : public IQuorvaneNotify
{
public:
    std::int32_t GetTriggerValue(TNotifyType) override { return QuorvaneNotify::NoTriggerValue; }
    // This overload carries no text, so its line shows the kind alone. The numbers and times are
    // dropped in all three overloads.
    void AddNotification(TNotifyType type, TDateTime, const QString&, double, double, TDateTime) override
    {
        Print(type, {});
    }
    void AddNotification(TNotifyType type, TDateTime, const QString&, double, double, const QString& text,
                         TDateTime) override
    {
        Print(type, text);
    }
    void AddNotification(TNotifyType type, TDateTime, const QString& text, TDateTime) override { Print(type, text); }
    QString GetRegionCode(TAlertRegionCode) override { return {}; }

private:
    static void Print(TNotifyType type, const QString& text)
    {
        std::printf("alert %s %s\n", qPrintable(QuorvaneNotify::NotifyTypeName(type)), qPrintable(text));
    }
};

// Creates the parent folders first, because opening a file for writing does not make them. A short
// write counts as failure, like a failed open.
bool WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

// Returns 2 when the run cannot be set up (no temporary folder, a bad tick count, a file that
// cannot be written), 1 when the ticks ran out without both awaited broadcasts, else 0. The
// returns of 2 all come before anything is registered in the global container, so they need no
// teardown.
int ReplayRunModes(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // HOME and the XDG folders point into the temporary folder: nothing of the user's is read or written.
    test::PrepareTestProcess(home.path());
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 and ends in the usage message. The default of 8 ticks runs
    // from 23:58:00 to 00:01:30; the fifth falls on midnight.
    const int ticks = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 8;
    if (ticks <= 0) {
        std::fprintf(stderr, "usage: dm_replay --run-modes [ticks > 0]\n");
        return 2;
    }

    const QString root = home.path();
    const QString live = root + "/Live";
    for (const char* name : {"Holidays.dat", "Market.12.dat", "network.13.dat", "gas.network.2.dat", "Videos.dat"}) {
        if (!WriteFile(QDir(TSettings::GetAppLocal()).filePath(QLatin1String(name)), "replay\n"))
            return 2;
    }
    const QString prepared = root + "/prepared/PUBLIC_DISPATCHIS_202403052355_0000000001.csv";
    if (!WriteFile(prepared, "C,replay\r\n"))
        return 2;

    auto protection = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "replay");
    auto settings = std::make_shared<TSettings>(
        TSettings::TOptions{root + "/settings", root + "/settings/bin", root + "/settings/share", protection});
    // The folders are set before the manager is made, and all lie under the temporary folder.
    settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdLive), live);
    settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdArchive), root + "/Archive");
    settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdMTPASA), root + "/MTPASA");
    TContainer& container = TContainer::Global();
    container.RegisterInstance<ISettings>(settings);
    container.RegisterInstance<IAvalanche>(std::make_shared<test::TDataManagerAvalanche>());
    container.RegisterInstance<IQuorvaneNotify>(std::make_shared<TPrintingNotify>(), QuorvaneNotifyServiceName);
    auto hub = std::make_shared<TOctopus>();

    bool running = false;
    bool newDay = false;
    // The callback holds references to the two flags, so the registration must end before they go
    // out of scope. The range has to include ntRunning and ntNewDay, or the run could not succeed.
    auto printer = hub->RegisterNotify(
        TNotificationTypes::Range(TNotificationType::ntRunning, TNotificationType::ntShowDUIDConstraint),
        [&](TNotificationType kind, const IBroadcastDataPtr& data) {
            const QString source = data ? data->GetSource() : QString();
            std::printf("broadcast %s %s\n", qPrintable(NotificationTypeName(kind)), qPrintable(source));
            std::fflush(stdout);
            // Both flags latch: later broadcasts of other kinds do not clear them.
            running = running || kind == TNotificationType::ntRunning;
            newDay = newDay || kind == TNotificationType::ntNewDay;
        },
        QStringLiteral("dm_replay"), 1000, false);

    test::TFakeThreadFactory threads;
    threads.Script.Files = {prepared};
    TDateTime now = EncodeDateTime(2024, 3, 5, 23, 58, 0, 0);
    // `now` is market time, ten hours ahead of UTC, and a TDateTime counts in days, hence 10.0 /
    // 24: 23:58 becomes 13:58 UTC. The clock is fixed before the manager is made, so its
    // constructor already sees the replayed day.
    ZuDateUtils::SetFixedUTCNow(now - 10.0 / 24);
    int result = 1;
    {
        // The manager lives in its own block, so it is destroyed before the services it was made
        // with are unregistered below.
        TDataManager manager(nullptr, [] {}, hub, nullptr, threads.Factory());
        // 254 sets bits 1 to 7 and leaves bit 0 clear.
        manager.UpdateFolders(TDataFolders::FromBits(254));
        int done = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Checked on the timeout after the last tick, so 8 ticks take 9 timeouts and whatever
            // the last tick queued still gets a turn of the event loop.
            if (done == ticks) {
                timer.stop();
                app.quit();
                return;
            }
            // The clock moves before the refresh and `now` only after it, so the printed time is
            // the one the tick works with.
            ZuDateUtils::SetFixedUTCNow(now - 10.0 / 24);
            std::printf("tick %s mode %s\n", qPrintable(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", now)),
                        qPrintable(QuorvaneConstants::RunModeName(RunMode.load())));
            std::fflush(stdout);
            manager.RefreshMarketData();
            now = IncSecond(now, 30);
            ++done;
        });
        // Ticks are 100 ms apart in real time for 30 s of market time; the event loop runs in
        // between.
        timer.start(100);
        app.exec();
        std::printf("threads made: %d, run mode %s\n", threads.Count(),
                    qPrintable(QuorvaneConstants::RunModeName(RunMode.load())));
        // Too few ticks fail: with 4 the last is at 23:59:30, before midnight.
        result = running && newDay ? 0 : 1;
    }
    // The container is global to the process, so what was registered here is taken out again
    // before it is shut down.
    printer.reset();
    container.Unregister<IQuorvaneNotify>(QuorvaneNotifyServiceName);
    container.Unregister<IAvalanche>();
    container.Unregister<ISettings>();
    Session::Finalize();
    container.Shutdown();
    return result;
}
