#include "BaseFrame.h"

#include "Container.h"

#include <QEvent>

namespace qv {

TBaseFrame::TBaseFrame(QWidget* owner, IRefreshNotifierPtr hub)
    : QFrame(owner)
    , FOctopus(hub ? std::move(hub) : TContainer::Global().TryResolve<IRefreshNotifier>())
{
    resize(320, 240);
}

TBaseFrame::~TBaseFrame() { FNotifierRef.reset(); }

bool TBaseFrame::event(QEvent* event)
{
    // A parent given at construction arrives before the derived frame exists, so such
    // a frame is set up when it is polished, just before it first shows.
    if ((event->type() == QEvent::ParentChange && parentWidget()) || (event->type() == QEvent::Polish && parentWidget()))
        SetupOnce();
    return QFrame::event(event);
}

void TBaseFrame::SetupOnce()
{
    if (FWasSetup || FInSetup)
        return;
    FInSetup = true;
    Setup();
    FInSetup = false;
    FWasSetup = true;
}

} // namespace qv
