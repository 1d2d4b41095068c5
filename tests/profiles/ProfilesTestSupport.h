#pragma once
// Shared helpers of the profile tests: the calendar's (market dates set for a test,
// day numbers, printers) and the message a call raises.

#include "../foundation/DateTestSupport.h"
#include "ExceptionMessage.h"
