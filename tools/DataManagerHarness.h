#pragma once
// A data manager made for the replay tool, the benchmarks and the fuzz target: a
// private home under a root folder, settings over its own data folders, the live-cache
// stand-in, a recording alert service, the market data registry and the essential
// files, and no live-download thread. The caller makes the QCoreApplication. The
// market clock is fixed (SetMarketNow); Pass runs one market-file pass at it.

#include "../tests/datamanager/FilePassAccess.h"
#include "../tests/dataservices/LiveAvalancheRecorder.h"
#include "../tests/market/RecordingQuorvaneNotify.h"
#include "Container.h"
#include "DataManager.h"
#include "DataProtection.h"
#include "Exception.h"
#include "SecretStore.h"
#include "Session.h"
#include "Settings.h"
#include "ZuDateUtils.h"
#include "ZuNemMarket.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace qv::harness {

class TDataManagerHarness
{
public:
    explicit TDataManagerHarness(const QString& root)
        : Root(root), Live(root + QStringLiteral("/live")), MTPasa(root + QStringLiteral("/mtpasa"))
    {
        qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/home/.local/share")).toUtf8());
        for (const QString& f : {Live, MTPasa})
            QDir().mkpath(f);
        const QString settingsDir = root + QStringLiteral("/settings");
        auto protection = std::make_shared<TUserDataProtection>(
            std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
        Settings = std::make_shared<TSettings>(TSettings::TOptions{
            settingsDir, settingsDir + QStringLiteral("/bin"), settingsDir + QStringLiteral("/share"), protection});
        TContainer::Global().RegisterInstance<ISettings>(Settings);
        TContainer::Global().RegisterInstance<IAvalanche>(Cache);
        TContainer::Global().RegisterInstance<IQuorvaneNotify>(Notify, QuorvaneNotifyServiceName);
        if (!TContainer::Global().TryResolve<IMarketData>(QStringLiteral("MarketData")))
            RegisterMarketData(TContainer::Global());
        const QString local = TSettings::GetAppLocal();
        QDir().mkpath(local);
        for (const char* name : {"Holidays.dat", "Market.12.dat", "network.13.dat", "gas.network.2.dat"})
            Write(local, QLatin1String(name), "x");
        Renew();
    }
    // A fresh data manager: nothing loaded, nothing remembered.
    void Renew()
    {
        Dm.reset();
        Dm = std::make_unique<TDataManager>(nullptr, TThreadProcedure(), Hub, nullptr,
                                            [](const TLiveDownloaderParams&) { return nullptr; });
        TFilePassTestAccess::SetFolders(*Dm, Live, MTPasa);
    }
    ~TDataManagerHarness()
    {
        Dm.reset();
        TContainer::Global().Unregister<IQuorvaneNotify>(QuorvaneNotifyServiceName);
        TContainer::Global().Unregister<IAvalanche>();
        TContainer::Global().Unregister<ISettings>();
        Session::Finalize();
    }
    TDataManagerHarness(const TDataManagerHarness&) = delete;
    TDataManagerHarness& operator=(const TDataManagerHarness&) = delete;

    static void SetMarketNow(TDateTime marketTime) { ZuDateUtils::SetFixedUTCNow(marketTime - 10.0 / 24); }

    // One pass at the clock's market date, as the 30-second tick leaves it.
    void Pass()
    {
        TFilePassTestAccess::SetMarketDate(*Dm, static_cast<std::int32_t>(ZuDateUtils::AESTToday()));
        TFilePassTestAccess::Pass(*Dm);
    }

    static QString Write(const QString& folder, const QString& name, const QByteArray& bytes)
    {
        const QString path = folder + u'/' + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw EInOutError(QStringLiteral("Cannot write ") + path);
        return path;
    }
    QString WriteLive(const QString& name, const QByteArray& bytes) const { return Write(Live, name, bytes); }

    const QString Root, Live, MTPasa;
    std::shared_ptr<TSettings> Settings;
    std::shared_ptr<TOctopus> Hub = std::make_shared<TOctopus>();
    std::shared_ptr<test::TLiveAvalancheRecorder> Cache = std::make_shared<test::TLiveAvalancheRecorder>();
    std::shared_ptr<test::TRecordingQuorvaneNotify> Notify = std::make_shared<test::TRecordingQuorvaneNotify>();
    std::unique_ptr<TDataManager> Dm;
};

} // namespace qv::harness
