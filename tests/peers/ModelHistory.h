#pragma once
// The product's day files ("N<yyyymmdd>.qv2") written from the market model: each
// region's price, demand, availability and generation, each interconnector's flow and
// limits, each unit's target and final bids (band prices and each interval's band
// availabilities) and the binding link constraints of the 288 intervals of the trading
// day (04:05 to 04:00 the next day).

#include "DateTimeCore.h"

#include <QByteArray>
#include <QString>

namespace qv::replay {

QByteArray QV2DayFile(TDateTime tradingDay);
// The trading day a day file's name names, or 0 for any other name.
TDateTime QV2DayOfName(const QString& name);

} // namespace qv::replay
