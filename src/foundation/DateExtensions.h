#pragma once
// The shared five-minute period and the shared market clock (UTC + 10 hours, without
// the test offset: that is ZuDateUtils::AESTNow's).

#include "Zu.Types.Clock.h"
#include "Zu.Types.Period.h"

#include <memory>

namespace qv::DateExtensions {

const std::shared_ptr<IPeriod>& FiveMinutePeriod();
const std::shared_ptr<IClock>& MarketClock();

Zu::Types::Date::TDateTime AddFiveMinutePeriods(const Zu::Types::Date::TDateTime& dateTime, int count);
Zu::Types::Date::TDateTime NextFiveMinutePeriod(const Zu::Types::Date::TDateTime& dateTime);
// UTC + 10 hours.
Zu::Types::Date::TDateTime MarketClockNow();

} // namespace qv::DateExtensions
