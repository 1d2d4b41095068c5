/*
 * Turns hub notifications into cache updates. The constructor subscribes two kinds of callback:
 * one runs a downloaded file through a fresh line processor and then broadcasts that its data is
 * available, the other empties REST series in the cache. Both log the notification first. The
 * clearing callbacks do nothing until the running notification has set the shared FRunning flag,
 * whereas files are read from the start. An exception while a file is read leaves the callback
 * before its broadcasts.
 */
#include "LiveTrickle.h"

#include "Container.h"
#include "Exception.h"
#include "LiveLineProcessors.h"

#include <QFile>

namespace qv {

namespace {
const QString SubscriptionID = QStringLiteral("TLiveTrickle");
}

TLiveTrickle::TLiveTrickle(IAvalanchePtr Avalanche, IRefreshNotifierPtr Octopus)
    : FAvalanche(std::move(Avalanche)), FOctopus(std::move(Octopus))
{
    using N = TNotificationType;
    GetLog()->WriteToLog(QStringLiteral("Created LiveTrickle system"), true);
    // The handles end their subscriptions before the object goes (they are destroyed
    // first), so the callbacks may hold this.
    const auto subscribe = [this](N kind, int priority, bool wait, TOctopusCallbackProc proc) {
        return FOctopus->RegisterNotify({kind}, std::move(proc), SubscriptionID, priority, wait);
    };
    const auto file = [this, &subscribe](N kind, TFileKind fileKind, std::initializer_list<N> announce) {
        // Copied into a vector because the array behind an initializer_list ends with the
        // constructor's call, while the callback lives as long as its subscription.
        const std::vector<N> kinds(announce);
        return subscribe(kind, 100, false, [this, fileKind, kinds](N k, const IBroadcastDataPtr& data) {
            NotificationReceived(k, data);
            // NotificationReceived accepts a null payload, but FileDownloaded reads the path from
            // it, so a notification without data is logged and goes no further.
            if (!data)
                return;
            FileDownloaded(data, fileKind);
            for (const N a : kinds)
                FOctopus->Broadcast(a, data, false);
        });
    };
    const auto clearing = [this, &subscribe](N kind, std::initializer_list<TSeriesFileSource> sources) {
        const std::vector<TSeriesFileSource> list(sources);
        return subscribe(kind, 0, true, [this, list](N k, const IBroadcastDataPtr& data) {
            NotificationReceived(k, data);
            // Notifications that arrive before ntRunning are dropped, not queued: their series are
            // cleared only when the next notification of that kind arrives.
            if (!FRunning)
                return;
            for (const TSeriesFileSource s : list)
                FAvalanche->ClearFileSource(s);
        });
    };

    FRunningNotifierReference = subscribe(N::ntRunning, 0, true, [this](N k, const IBroadcastDataPtr& data) {
        NotificationReceived(k, data);
        // Nothing sets the flag back to false, so clearing stays enabled for the life of the
        // object.
        FRunning = true;
    });
    // This kind fills the cache but announces nothing. The latest dispatch file below goes through
    // the same processor type and makes two broadcasts, in the order listed.
    FDispatchNotifierReference = file(N::ntDispatchDownloaded, fkDispatch, {});
    FLatestDispatchNotifierReference = file(N::ntLatestDispatchDownloaded, fkDispatch,
                                            {N::ntLatestDispatchDataAvailable, N::ntDispatchDataAvailable});
    FP5NotifierReference = file(N::ntP5MinDownloaded, fkP5, {N::ntP5MinDataAvailable});
    FP30NotifierReference = file(N::ntP30Downloaded, fkP30, {N::ntP30DataAvailable});
    FSTPASANotifierReference = file(N::ntSTPASADownloaded, fkSTPASA, {N::ntSTPASADataAvailable});
    FMTPASANotifierReference = file(N::ntMTPASADownloaded, fkMTPASA, {N::ntMTPASADataAvailable});
    FSCADANotifierReference = file(N::ntDispatchScadaDownloaded, fkScada, {N::ntDispatchScadaDataAvailable});
    FLatestSCADANotifierReference =
        file(N::ntLatestDispatchScadaDownloaded, fkScada, {N::ntLatestDispatchScadaDataAvailable});
    FTempNotifierReference = clearing(N::ntTempAvailable, {TSeriesFileSource::RESTtemp, TSeriesFileSource::RESTtempFC});
    FGasNotifierReference = clearing(N::ntGasAvailable, {TSeriesFileSource::RESTgas, TSeriesFileSource::RESTgasProv});
    FRooftopPVNotifierReference = clearing(N::ntRooftopPVAvailable, {TSeriesFileSource::RESTrooftopPV});
    FElecDispatchNotifierReference = clearing(
        N::ntElecDispatchAvailable,
        {TSeriesFileSource::RESTElecP5, TSeriesFileSource::RESTP5MinRegionSolution, TSeriesFileSource::RESTElecP30,
         TSeriesFileSource::RESTPredispatchRegionSummary, TSeriesFileSource::RESTSTPASARegionSummary});
    FOperationalDemandNotifierReference =
        clearing(N::ntOperationalDemandForecastUpdate, {TSeriesFileSource::RESTOperationalDemandForecast});
}

// The handles are declared before FAvalanche and FOctopus, and members are destroyed in reverse
// order, so without these resets the cache and hub references would go first while callbacks could
// still use them. A new handle needs its own reset here.
TLiveTrickle::~TLiveTrickle()
{
    // Each handle's destructor waits for a callback of it running elsewhere.
    FDispatchNotifierReference.reset();
    FLatestDispatchNotifierReference.reset();
    FP5NotifierReference.reset();
    FP30NotifierReference.reset();
    FSCADANotifierReference.reset();
    FLatestSCADANotifierReference.reset();
    FSTPASANotifierReference.reset();
    FMTPASANotifierReference.reset();
    FTempNotifierReference.reset();
    FGasNotifierReference.reset();
    FRooftopPVNotifierReference.reset();
    FElecDispatchNotifierReference.reset();
    FOperationalDemandNotifierReference.reset();
    FRunningNotifierReference.reset();
}

void TLiveTrickle::NotificationReceived(TNotificationType Kind, const IBroadcastDataPtr& Data)
{
    QString text = QStringLiteral("LiveTrickle received notification ") + NotificationTypeName(Kind);
    if (Data && !Data->GetSource().isEmpty())
        text += QStringLiteral(" from source ") + Data->GetSource();
    GetLog()->WriteToLog(text, true);
}

void TLiveTrickle::ParseLiveFile(const QString& FileName, TLineProcessor& Processor)
{
    GetLog()->Debug(QStringLiteral("Parsing live file: ") + FileName);
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open live file %1: %2").arg(FileName, file.errorString()));
    // The reader's cells are views over these bytes, so the array has to stay alive until
    // ProcessLiveFile returns.
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got when a read fails, so the error state is checked separately.
    // Otherwise a truncated forecast file could pass for a complete one and replace the source.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read live file %1: %2").arg(FileName, file.errorString()));
    ProcessLiveFile(Processor, bytes, FileName);
}

void TLiveTrickle::FileDownloaded(const IBroadcastDataPtr& Data, TFileKind FileKind)
{
    const QString path = Data->GetSource();
    std::unique_ptr<TLineProcessor> processor;
    // A non-owning view of the object held by processor, needed because ClearExisting is not on
    // the base class. It stays null for dispatch and SCADA files, whose values are added without
    // clearing their source.
    TReplacingLineProcessor* replacing = nullptr;
    const auto forecast = [&](auto p) {
        // The pointer must be taken before the move, which leaves p empty.
        replacing = p.get();
        processor = std::move(p);
    };
    switch (FileKind) {
    case fkDispatch:
        processor = std::make_unique<TDispatchLineProcessor>(FAvalanche);
        break;
    case fkScada:
        processor = std::make_unique<TScadaLineProcessor>(FAvalanche);
        break;
    case fkP5:
        forecast(std::make_unique<TP5LineProcessor>(FAvalanche));
        break;
    case fkP30:
        forecast(std::make_unique<TP30LineProcessor>(FAvalanche));
        break;
    case fkSTPASA:
        forecast(std::make_unique<TSTPASALineProcessor>(FAvalanche));
        break;
    case fkMTPASA:
        forecast(std::make_unique<TMTPASALineProcessor>(FAvalanche, path));
        break;
    }
    // Has to precede ParseLiveFile, since the commit at the end of the file is what acts on the
    // request.
    if (replacing)
        replacing->ClearExisting();
    // Commits at the end of the file.
    ParseLiveFile(path, *processor);
}

void RegisterLiveTrickle(TContainer& container)
{
    // The factory holds the container by reference, so the container must outlive it.
    container.RegisterSingleton<ILiveTrickle>([&container] {
        return std::make_shared<TLiveTrickle>(container.Resolve<IAvalanche>(), container.Resolve<IRefreshNotifier>());
    });
}

} // namespace qv
