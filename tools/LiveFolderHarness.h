#pragma once
// The tests' data-manager harness with what the market-file pass needs on top: live
// and MT PASA folders of its own, a cache stand-in that keeps the live inserts, an
// alert service that records, the market data registry, and a fixed market clock
// (SetMarketNow); Pass runs one market-file pass at it. For the replay tool, the
// benchmarks and the fuzz target; the caller makes the QCoreApplication. Started with
// an empty application-local folder it makes no data manager until Renew.

#include "../tests/datamanager/FilePassAccess.h"
#include "../tests/datamanager/support/DataManagerHarness.h"
#include "../tests/dataservices/LiveAvalancheRecorder.h"
#include "Exception.h"
#include "Session.h"
#include "ZuDateUtils.h"
#include "ZuNemMarket.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace qv::harness {

class TLiveFolderHarness
{
public:
    using TStart = TDataManagerHarness::TStart;

    explicit TLiveFolderHarness(const QString& root, TStart start = TStart::Ready)
        : Base(root, start), Live(root + QStringLiteral("/live")), MTPasa(root + QStringLiteral("/mtpasa"))
    {
        for (const QString& f : {Live, MTPasa})
            QDir().mkpath(f);
        TContainer::Global().RegisterInstance<IAvalanche>(Cache);
        TContainer::Global().RegisterInstance<IQuorvaneNotify>(Notify, QuorvaneNotifyServiceName);
        if (!TContainer::Global().TryResolve<IMarketData>(QStringLiteral("MarketData")))
            RegisterMarketData(TContainer::Global());
        if (start == TStart::Ready)
            Renew();
    }
    ~TLiveFolderHarness()
    {
        Base.DM.reset();
        Session::Finalize();
    }
    TLiveFolderHarness(const TLiveFolderHarness&) = delete;
    TLiveFolderHarness& operator=(const TLiveFolderHarness&) = delete;

    // A fresh data manager over the services above: nothing loaded, nothing remembered.
    // Its live-download threads come from Threads (none when empty).
    void Renew()
    {
        Base.DM.reset();
        TLiveDownloaderFactory threads = Threads;
        if (!threads)
            threads = [](const TLiveDownloaderParams&) -> std::unique_ptr<TLiveDownloadThread> { return nullptr; };
        Base.DM = std::make_unique<TDataManager>(nullptr, [] {}, Base.Hub, nullptr, std::move(threads));
        TFilePassTestAccess::SetFolders(*Base.DM, Live, MTPasa);
    }

    static void SetMarketNow(TDateTime marketTime) { ZuDateUtils::SetFixedUTCNow(marketTime - 10.0 / 24); }

    // One pass at the clock's market date, as the 30-second tick leaves it.
    void Pass()
    {
        TFilePassTestAccess::SetMarketDate(*Base.DM, static_cast<std::int32_t>(ZuDateUtils::AESTToday()));
        TFilePassTestAccess::Pass(*Base.DM);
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

    TDataManagerHarness Base;
    const QString Live, MTPasa;
    TLiveDownloaderFactory Threads;
    std::shared_ptr<test::TLiveAvalancheRecorder> Cache = std::make_shared<test::TLiveAvalancheRecorder>();
    std::shared_ptr<test::TRecordingQuorvaneNotify> Notify = std::make_shared<test::TRecordingQuorvaneNotify>();
    std::unique_ptr<TDataManager>& Dm = Base.DM;
    std::shared_ptr<TSettings>& Settings = Base.Settings;
    std::shared_ptr<TOctopus>& Hub = Base.Hub;
};

} // namespace qv::harness
