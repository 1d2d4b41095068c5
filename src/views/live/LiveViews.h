#pragma once
// The live views' windows in the window factory's table: the windows refreshed by the
// GUI update after each data pass (charts, overview, network, map, units, reports),
// and the main window's seam to the NEM overview.
#include "PriceBar.h"

namespace qv {

void RegisterLiveViews(TPriceBarServices& services);

} // namespace qv
