#pragma once
// The views' windows the shell opens but cannot link, handed to the main window's seams.
// Included only by the composition root (main.cpp) and the program harness, the two
// targets that link the views' window libraries, so the tests start the program with
// the same windows behind its menus as a user does.
#include "PriceBar.h"
#include "views/live/LiveViews.h"
#include "views/replay/ReplayViews.h"
#include "views/timeseries/QuorvaneFileCheck.h"
#include "views/timeseries/TimeseriesViews.h"

namespace qv {

inline void AddProgramViews(TPriceBarServices& services)
{
    services.OpenFileCheck = &TQuorvaneFileCheckForm::Open;
    // Each views area fills its rows of the window factory's table.
    RegisterTimeseriesViews(services.FormClasses);
    RegisterLiveViews(services);
    RegisterReplayViews(services);
}

} // namespace qv
