/*
 * Shares one five-minute period and one market clock across the process, and routes the short date
 * helpers through them, so that stepping a date and reading the time use the same two objects.
 */
#include "DateExtensions.h"

namespace qv::DateExtensions {

using Zu::Types::Date::TDateTime;
using Zu::Types::Date::TTimeSpan;

// Made on first use (any thread) and never changed.
const std::shared_ptr<IPeriod>& FiveMinutePeriod()
{
    static const std::shared_ptr<IPeriod> period = TPeriod::Create(TTimeSpan::FromMinutes(5));
    return period;
}

const std::shared_ptr<IClock>& MarketClock()
{
    // The offset is fixed at ten hours all year.
    static const std::shared_ptr<IClock> clock = std::make_shared<TLocalTimezoneClock>(TTimeSpan::FromHours(10));
    return clock;
}

TDateTime AddFiveMinutePeriods(const TDateTime& dateTime, int count) { return FiveMinutePeriod()->AddPeriods(dateTime, count); }
TDateTime NextFiveMinutePeriod(const TDateTime& dateTime) { return AddFiveMinutePeriods(dateTime, 1); }
TDateTime MarketClockNow() { return MarketClock()->GetNow(); }

} // namespace qv::DateExtensions
