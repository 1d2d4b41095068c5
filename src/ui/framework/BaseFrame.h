#pragma once
// A frame that is set up exactly once, the first time it gets a parent, and that has
// the notification hub at hand for the frames built on it.

#include "Logging.BaseClasses.h"
#include "Octopus.h"

#include <QFrame>

namespace qv {

class TBaseFrame : public QFrame
{
    Q_OBJECT
public:
    // hub: the notification hub; none means the one of the service locator (there may
    // be none, then the frame hears nothing).
    explicit TBaseFrame(QWidget* owner = nullptr, IRefreshNotifierPtr hub = nullptr);
    ~TBaseFrame() override;

    // Whether the frame can do its work; derived frames add their own conditions.
    virtual bool IsReady() const { return FWasSetup; }

protected:
    // Runs once: when a frame made without a parent first gets one, or, for a frame
    // made inside its window, before it is first shown. Empty here.
    virtual void Setup() {}

    bool event(QEvent* event) override;

    ILoggerPtr GetLog() const { return FLog.Get(typeid(*this)); }
    const IRefreshNotifierPtr& Octopus() const { return FOctopus; }
    // A subscription of the derived frame, ended when the frame goes.
    void SetNotifierRef(TNotifierReference ref) { FNotifierRef = std::move(ref); }

private:
    void SetupOnce();

    TLazyLogger FLog;
    IRefreshNotifierPtr FOctopus;
    TNotifierReference FNotifierRef;
    bool FWasSetup = false;
    bool FInSetup = false;
};

} // namespace qv
