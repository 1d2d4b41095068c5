#pragma once
// What the live-download thread relies on from the data manager, in small: it owns
// the sources table for its whole life, creates, feeds, refreshes and replaces the
// thread on the main thread, and records each update step the thread asks for.

#include "LiveDownloadThread.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace qv::test {

class TDataManagerStandIn
{
public:
    // liveFolder and appFolder: the thread's folders; hub: may be null.
    TDataManagerStandIn(QString liveFolder, QString appFolder, TRunMode runMode, IRefreshNotifierPtr hub = {});
    ~TDataManagerStandIn();
    TDataManagerStandIn(const TDataManagerStandIn&) = delete;
    TDataManagerStandIn& operator=(const TDataManagerStandIn&) = delete;

    // Main thread. Ends the current thread (if any) and starts a new one.
    void NewThread(const QString& reason);
    // The live feed's data-delta event: one queued file per name of "list".
    void DataReady(const QJsonObject& args);
    void GotDispatchIS();
    void GotHeartBeat();
    void Refresh();
    // The watchdog of every data-timer tick.
    void CheckLiveDownloader();

    const std::shared_ptr<TServerSourceData>& Sources() const { return FSources; }
    TLiveDownloadThread* Thread() const { return FThread.get(); }
    int ThreadsMade() const { return FThreadsMade; }
    // How often the update step ran, and when last (market time; 0 never).
    int Updates() const { return FUpdates.load(); }
    TDateTime LastUpdate() const { return FLastUpdate; }
    // Runs inside each update step (main thread); may raise.
    std::function<void()> OnUpdate;

private:
    void Update();

    const QString FLiveFolder;
    const QString FAppFolder;
    const TRunMode FRunMode;
    const IRefreshNotifierPtr FHub;
    const std::shared_ptr<TServerSourceData> FSources;
    std::unique_ptr<TLiveDownloadThread> FThread;
    int FThreadsMade = 0;
    std::atomic<int> FUpdates{0};
    TDateTime FLastUpdate = 0;
};

QString RunModeName(TRunMode mode);

} // namespace qv::test
