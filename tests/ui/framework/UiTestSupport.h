#pragma once
// The window tests' helpers live in the shared window test kit (tests/common).
#include "WindowTestKit.h"
