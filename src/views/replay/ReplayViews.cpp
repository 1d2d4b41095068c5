#include "ReplayViews.h"

#include "ForwardPrices.h"
#include "MarketTimeMachine.h"

namespace qv {

void RegisterReplayViews(TPriceBarServices& services)
{
    // A time machine opens with the creation data its caller makes (the main window's
    // NewTimeMachine and OpenTimeMachine); a restored one is given its section by its
    // caption, which the saved layout lists it by.
    services.FormClasses.Register(TFormType::ftTimeMachine, FormOpenerOf<TMarketTimeMachineForm>(), {},
                                  LayoutKeyOf<TMarketTimeMachineForm>(TLayoutKeyKind::lkCaption));
    // Opened with the creation data of the main window's CreateForwardPricesForm and
    // OpenForwardPrices; a saved chart is then handed its section.
    services.FormClasses.Register(TFormType::ftForwardPrices, FormOpenerOf<TForwardPricesForm>());
}

} // namespace qv
