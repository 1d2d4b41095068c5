#pragma once
// The live trickle: each live market file announced on the hub as downloaded is read
// into the Avalanche cache by its line processor, then announced as available so that
// open views redraw from the cache. The REST series the hub announces as updated are
// emptied once the program runs, so that they are fetched afresh.
//
// The handlers run where the hub calls them (inline on the main thread for the data
// manager's broadcasts). A failing file raises to the hub, which logs it; nothing is
// announced for it, and a forecast source keeps its previous values.

#include "Avalanche.h"
#include "Logging.BaseClasses.h"
#include "Octopus.h"

#include <memory>

namespace qv {

class TContainer;
class TLineProcessor;

// The service's registration name; it has no operations of its own.
class ILiveTrickle
{
public:
    virtual ~ILiveTrickle() = default;
};
using ILiveTricklePtr = std::shared_ptr<ILiveTrickle>;

class TLiveTrickle final : public ILiveTrickle, public TLoggingInterfacedObject
{
public:
    TLiveTrickle(IAvalanchePtr Avalanche, IRefreshNotifierPtr Octopus);
    ~TLiveTrickle() override;

private:
    enum TFileKind { fkDispatch, fkP5, fkP30, fkSTPASA, fkMTPASA, fkScada };

    void NotificationReceived(TNotificationType Kind, const IBroadcastDataPtr& Data);
    void ParseLiveFile(const QString& FileName, TLineProcessor& Processor);
    // The file of the payload's path through its processor, for this one file.
    void FileDownloaded(const IBroadcastDataPtr& Data, TFileKind FileKind);

    TNotifierReference FDispatchNotifierReference;
    TNotifierReference FLatestDispatchNotifierReference;
    TNotifierReference FP5NotifierReference;
    TNotifierReference FP30NotifierReference;
    TNotifierReference FSCADANotifierReference;
    TNotifierReference FLatestSCADANotifierReference;
    TNotifierReference FSTPASANotifierReference;
    TNotifierReference FMTPASANotifierReference;
    TNotifierReference FTempNotifierReference;
    TNotifierReference FGasNotifierReference;
    TNotifierReference FRooftopPVNotifierReference;
    TNotifierReference FElecDispatchNotifierReference;
    TNotifierReference FOperationalDemandNotifierReference;
    TNotifierReference FRunningNotifierReference;
    IAvalanchePtr FAvalanche;
    IRefreshNotifierPtr FOctopus;
    bool FRunning = false;
};

// ILiveTrickle as a singleton over the container's IAvalanche and IRefreshNotifier.
void RegisterLiveTrickle(TContainer& container);

} // namespace qv
