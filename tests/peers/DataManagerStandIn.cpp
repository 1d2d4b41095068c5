/*
 * Runs one live-download thread at a time and passes feed events on to it. NewThread() stops and
 * joins the old thread before it creates the next, and hands each the same sources table and a
 * callback into Update(). Update() records the count and time that CheckLiveDownloader() later
 * reads to decide on a replacement. Feed events that come while no thread exists are dropped.
 */
#include "DataManagerStandIn.h"

#include "DateTimeCore.h"
#include "Format.h"
#include "Logger.h"
#include "ZuDateUtils.h"

#include <QJsonArray>

#include <cmath>

namespace qv::test {

namespace {

ILoggerPtr StandInLog() { return Logger::GetLogger(QStringLiteral("TDataManager")); }

// The end of the current five-minute interval of market time.
QString IntervalEndText()
{
    const std::int64_t step = 5 * 60 * 1000;
    const std::int64_t ms = DateTimeToMilliseconds(ZuDateUtils::AESTNow());
    // Rounds up to a multiple of 300000 ms, and a time already on the boundary stays: 620000 gives
    // 900000, while 600000 gives 600000.
    const std::int64_t end = (ms + step - 1) / step * step;
    return FormatDateTime(u"yyyymmddhhnn", MillisecondsToDateTime(end));
}

} // namespace

QString RunModeName(TRunMode mode)
{
    switch (mode) {
    case TRunMode::StartUp:
        return QStringLiteral("StartUp");
    case TRunMode::TodayDownloads:
        return QStringLiteral("TodayDownloads");
    case TRunMode::LastTwoDaysDownloads:
        return QStringLiteral("LastTwoDaysDownloads");
    case TRunMode::Running:
        return QStringLiteral("Running");
    }
    return QStringLiteral("?");
}

TDataManagerStandIn::TDataManagerStandIn(QString liveFolder, QString appFolder, TRunMode runMode, IRefreshNotifierPtr hub)
    : FLiveFolder(std::move(liveFolder)),
      FAppFolder(std::move(appFolder)),
      FRunMode(runMode),
      FHub(std::move(hub)),
      FSources(std::make_shared<TServerSourceData>())
{
}

TDataManagerStandIn::~TDataManagerStandIn()
{
    // The thread's callback captures this object, so the thread must have ended before the members
    // go.
    if (FThread) {
        FThread->WakeUpAndTerminate();
        FThread->WaitFor();
    }
}

void TDataManagerStandIn::NewThread(const QString& reason)
{
    if (!reason.isEmpty())
        StandInLog()->Info(QStringLiteral("[") + RunModeName(FRunMode) + QStringLiteral("] ") + reason);
    if (FThread) {
        // The old thread ends on its own; the table it shares stays alive through its
        // own reference, so joining here only keeps the stand-in simple.
        try {
            FThread->WakeUpAndTerminate();
            FThread->WaitFor();
        } catch (const std::exception& e) {
            // A failed stop is logged and the replacement still goes ahead.
            StandInLog()->Error(QStringLiteral("Error Terminate Live Downloader thread"), e);
        }
        FThread.reset();
    }
    FThread = TDownloadThread::Create<TLiveDownloadThread>(false, false, FLiveFolder, FAppFolder, FRunMode, FHub,
                                                          FSources, [this] { Update(); });
    ++FThreadsMade;
}

void TDataManagerStandIn::Update()
{
    // Count and time are set before OnUpdate runs, so an update step that raises is still
    // recorded.
    ++FUpdates;
    FLastUpdate = ZuDateUtils::AESTNow();
    if (OnUpdate)
        OnUpdate();
}

void TDataManagerStandIn::DataReady(const QJsonObject& args)
{
    if (!FThread)
        return;
    // "list" may be an array of names or an object whose keys are the names; anything else queues
    // nothing.
    const QJsonValue list = args.value(QStringLiteral("list"));
    QStringList names;
    if (list.isArray()) {
        for (const QJsonValue& name : list.toArray())
            names << name.toString();
    } else if (list.isObject()) {
        names = list.toObject().keys();
    }
    const bool offset = ZuDateUtils::TimeOffset() != 0;
    for (const QString& name : names) {
        QJsonObject member = args.value(name).toObject();
        // The details of a name are looked up beside "list" first, then inside it when it is an
        // object. A name with no details is still queued, for application server 1.
        if (member.isEmpty() && list.isObject())
            member = list.toObject().value(name).toObject();
        TFileToProcess file;
        file.Lookup = name;
        file.Host = member.value(QStringLiteral("OnServer2")).toInt() == 1 ? THost::hAppServer2 : THost::hAppServer1;
        file.FileName = member.value(QStringLiteral("file")).toString();
        // With a shifted clock, the two dispatch files are asked for by the shifted clock's
        // current interval instead of the name the event gave.
        if (offset && name == FSources->DispatchISFile().Lookup)
            file.FileName = QStringLiteral("PUBLIC_DISPATCHIS_") + IntervalEndText() + QStringLiteral(".zip");
        else if (offset && name == FSources->DispatchScadaFile().Lookup)
            file.FileName = QStringLiteral("PUBLIC_DISPATCHSCADA_") + IntervalEndText() + QStringLiteral(".zip");
        FThread->FilesToProcess().Enqueue(std::move(file));
    }
}

void TDataManagerStandIn::GotDispatchIS()
{
    if (FThread)
        FThread->GotDispatchIS();
}

void TDataManagerStandIn::GotHeartBeat()
{
    if (FThread)
        FThread->GotHeartbeat();
}

void TDataManagerStandIn::Refresh()
{
    if (FThread)
        FThread->ManualRefresh();
}

void TDataManagerStandIn::CheckLiveDownloader()
{
    if (!FThread) {
        NewThread(QStringLiteral("New thread because none exists"));
        return;
    }
    const TDateTime now = ZuDateUtils::AESTNow();
    const TDateTime tenMinutes = 10.0 / (24 * 60);
    // Both ages must pass ten minutes. FLastUpdate survives a replacement, so without the thread's
    // own age a new thread would be replaced at the next tick.
    if (now - FThread->Created() > tenMinutes && now - FLastUpdate > tenMinutes)
        NewThread(QStringLiteral("Lack of response. Last update was ") + FormatDateTime(u"hh:nn:ss", FLastUpdate));
}

} // namespace qv::test
