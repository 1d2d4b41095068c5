#pragma once
// The way to the data manager's loaders for tests, fuzz targets and benchmarks, and a
// data manager for the last two, which have no test fixture: settings over a private
// folder, a hub, no cache, alert service or live-download thread. Header-only, so that
// those programs need no test library. One harness at a time per process.

#include "DataManager.h"
#include "RecordingQuorvaneNotify.h"

#include "Avalanche.h"
#include "Container.h"
#include "DataProtection.h"
#include "IQuorvaneNotify.h"
#include "Logger.h"
#include "SecretStore.h"
#include "Settings.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <vector>

namespace qv {

class TDataManagerLoaderAccess
{
public:
    // The series the loaders may write: these, or the data manager's of the sources.
    static void SetUpdateList(TDataManager& dm, const std::vector<TTimeseries*>& series)
    {
        dm.FSeriesUpdateList = std::make_unique<TTimeseriesList>(false);
        for (TTimeseries* s : series)
            dm.FSeriesUpdateList->Add(s);
    }
    static void SetUpdateList(TDataManager& dm, TFileSources sources)
    {
        std::vector<TTimeseries*> chosen;
        for (TTimeseries* s : dm.SeriesList()) {
            if (sources.Contains(s->FileSource()))
                chosen.push_back(s);
        }
        SetUpdateList(dm, chosen);
    }
    static void UpdateDispatch(TDataManager& dm, const QString& f) { dm.UpdateDispatch(f); }
    static void UpdatePreDisp5min(TDataManager& dm, const QString& f) { dm.UpdatePreDisp5min(f); }
    static void UpdatePreDispatch(TDataManager& dm, const QString& f) { dm.UpdatePreDispatch(f); }
    static void UpdatePriceSensitivities5min(TDataManager& dm, const QString& f) { dm.UpdatePriceSensitivities5min(f); }
    static void UpdatePriceSensitivities30min(TDataManager& dm, const QString& f)
    {
        dm.UpdatePriceSensitivities30min(f);
    }
    static void UpdateSTPASA(TDataManager& dm, const QString& f) { dm.UpdateSTPASA(f); }
    static void UpdateMTPASA(TDataManager& dm, const QString& f) { dm.UpdateMTPASA(f); }
    static void UpdateMTPASARegAvail(TDataManager& dm, const QString& f) { dm.UpdateMTPASARegAvail(f); }
    static void LoadDispatchConstraints(TDataManager& dm, const QString& f) { dm.LoadDispatchConstraints(f); }
    static void LoadP5Constraints(TDataManager& dm, const QString& f) { dm.LoadP5Constraints(f); }
    static void LoadP30Constraints(TDataManager& dm, const QString& f) { dm.LoadP30Constraints(f); }
    static void UpdateLatestDispatch(TDataManager& dm, const QString& f) { dm.UpdateLatestDispatch(f); }
};

namespace harness {

// Lines are dropped: a fuzz target logs a failed load on almost every input.
class TDiscardingSink final : public ILogSink
{
public:
    TLogLevel LogLevel() override { return TLogLevel::Fatal; }
    void Log(const TLogMessage&) override {}
};

class TDataManagerHarness
{
public:
    // What the harness starts with: the essential files and a data manager, or an
    // empty application-local folder and no data manager yet (the caller makes it).
    enum class TStart : std::uint8_t { Ready, EmptyLocalFolder };

    // root: a folder of the caller's that outlives the harness. The process's data
    // home is pointed into it before anything reads it.
    explicit TDataManagerHarness(const QString& root, TStart start = TStart::Ready)
    {
        qputenv("XDG_DATA_HOME", QDir(root).filePath(QStringLiteral("data")).toUtf8());
        const QString settingsDir = QDir(root).filePath(QStringLiteral("settings"));
        auto protection = std::make_shared<TUserDataProtection>(
            std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
        Settings = std::make_shared<TSettings>(TSettings::TOptions{settingsDir, settingsDir + QStringLiteral("/bin"),
                                                                   settingsDir + QStringLiteral("/share"), protection});
        TContainer::Global().RegisterInstance<ISettings>(Settings);
        TContainer::Global().RegisterInstance<ILogFactory>(
            std::make_shared<TLogFactory>(std::make_shared<TDiscardingSink>()));
        // A cache that fetches nothing and an alert service that records: the loaders use
        // neither.
        TContainer::Global().RegisterInstance<IAvalanche>(TAvalanche::Create(nullptr));
        TContainer::Global().RegisterInstance<IQuorvaneNotify>(std::make_shared<test::TRecordingQuorvaneNotify>(),
                                                               QuorvaneNotifyServiceName);
        const QString local = TSettings::GetAppLocal();
        QDir().mkpath(local);
        Hub = std::make_shared<TOctopus>();
        if (start == TStart::EmptyLocalFolder)
            return;
        for (const char* name : {"Holidays.dat", "Market.12.dat", "network.13.dat", "gas.network.2.dat", "Videos.dat"}) {
            QFile file(QDir(local).filePath(QLatin1String(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
        }
        DM = std::make_unique<TDataManager>(
            nullptr, [] {}, Hub, nullptr,
            [](const TLiveDownloaderParams&) -> std::unique_ptr<TLiveDownloadThread> { return nullptr; });
    }
    ~TDataManagerHarness()
    {
        DM.reset();
        TContainer::Global().Unregister<IQuorvaneNotify>(QuorvaneNotifyServiceName);
        TContainer::Global().Unregister<IAvalanche>();
        TContainer::Global().Unregister<ISettings>();
        TContainer::Global().Unregister<ILogFactory>();
    }
    TDataManagerHarness(const TDataManagerHarness&) = delete;
    TDataManagerHarness& operator=(const TDataManagerHarness&) = delete;

    std::shared_ptr<TSettings> Settings;
    std::shared_ptr<TOctopus> Hub;
    std::unique_ptr<TDataManager> DM;
};

} // namespace harness
} // namespace qv
