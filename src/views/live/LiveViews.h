#pragma once
// The live views' windows in the window factory's table: the windows refreshed by the
// GUI update after each data pass (charts, overview, network, map, units, reports).
#include "FormClasses.h"

namespace qv {

void RegisterLiveViews(TFormClasses& classes);

} // namespace qv
