#pragma once
// The replay views' windows in the window factory's table: the market time machine and
// the forward prices window.
#include "PriceBar.h"

namespace qv {

void RegisterReplayViews(TPriceBarServices& services);

} // namespace qv
