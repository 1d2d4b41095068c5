#pragma once
// The application servers' forward prices on the peers' market model: the selection
// lists of the three chart kinds ("/api/forwardprices/selections...") and plausible
// prices by trade date, by product and as inter-regional spreads, each only for the
// expected bearer token.

#include "DateTimeCore.h"
#include "TestPeers.h"

#include <functional>

namespace qv::test {

void ServeModelForwardPrices(TPeerKit& kit, const QString& token, std::function<TDateTime()> marketNow);

} // namespace qv::test
