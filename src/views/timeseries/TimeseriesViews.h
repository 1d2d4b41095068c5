#pragma once
// The time-series area's windows in the window factory's table.
#include "FormClasses.h"

namespace qv {

// The analysis window (ftTimeSeries), opened on no day: its selection dialog asks.
void RegisterTimeseriesViews(TFormClasses& classes);

} // namespace qv
