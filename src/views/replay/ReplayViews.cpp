#include "ReplayViews.h"

#include "MarketTimeMachine.h"

namespace qv {

void RegisterReplayViews(TPriceBarServices& services)
{
    // A time machine opens with the creation data its caller makes (the main window's
    // NewTimeMachine and OpenTimeMachine); a restored one is given its section by its
    // caption, which the saved layout lists it by.
    services.FormClasses.Register(TFormType::ftTimeMachine, FormOpenerOf<TMarketTimeMachineForm>(), {},
                                  LayoutKeyOf<TMarketTimeMachineForm>(TLayoutKeyKind::lkCaption));
}

} // namespace qv
