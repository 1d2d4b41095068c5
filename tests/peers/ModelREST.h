#pragma once
// The API's answers from the market model, for the requests the data manager and the
// windows make: the units ("duid-details") and their loss factors, and the regions'
// five-minute and half-hour prices and demand ("dispatch-summary", "trading-summary",
// "trading-summary-30", and the typed price series "dispatch-price" and "trading-price"),
// the half hours' operational demand ("operational-demand-actual") up to market time, from the start of the quarter before;
// the half-hour pre-dispatch's regional forecasts ("latest-predispatch-summary": the
// newest run's day ahead with demand; "predispatch-price": each half hour's price from
// the run before it); the
// application servers' data requests for a region's price setters ("pricesetter", each
// five minutes) and rooftop PV ("rooftoppv", each half hour). Other requests keep
// their empty answer. A range holds the periods ending from its start to its end, both
// in, as the program names a range by the ends of its first and last periods.

#include "DateTimeCore.h"
#include "TestPeers.h"

#include <functional>

namespace qv::test {

// Routes the answers on the kit's API for requests that carry "Bearer <token>";
// marketNow tells the newest interval published (called on the peer's thread).
void ServeModelREST(TPeerKit& kit, const QString& token, std::function<TDateTime()> marketNow);

// How many days back the summaries reach: a quarter's 92 unless set. Each day is a whole
// model day made on first request, so a test that does not read the quarter-to-date
// figures holds it short and the program's requests end before it exits.
void SetModelHistoryDays(int days);
int ModelHistoryDays();

} // namespace qv::test
