#include "Zu.Types.Clock.h"

#include "ZuDateUtils.h"

#include <QDateTime>

namespace qv {

namespace ztd = Zu::Types::Date;

ztd::TDate TBaseClock::GetToday() const { return ztd::TDate::Today(); }

ztd::TDateTime TLocalClock::GetNow() const { return ztd::TDateTime::Now(); }

ztd::TDateTime TLocalTimezoneClock::GetNow() const
{
    // From the one instant rather than local time plus the zone's bias read a moment
    // later, so a change of daylight saving between the two reads cannot show.
    return ztd::TDateTime(ZuDateUtils::UTCNow()) + FBias;
}

ztd::TTimeSpan TLocalTimezoneClock::GetBias() const
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ZuDateUtils::CurrentUnixMSecs(), Qt::LocalTime);
    return FBias - ztd::TTimeSpan(static_cast<std::int64_t>(local.offsetFromUtc()) * 1000);
}

} // namespace qv
