#include "LocalTimeCache.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

int LocalOffsetAt(std::int64_t utcMSecs) { return QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::LocalTime).offsetFromUtc(); }

} // namespace

TZoneOffset SystemZoneOffset(std::int64_t utcMSecs, std::int64_t maxAgeMSecs)
{
    TZoneOffset result{LocalOffsetAt(utcMSecs), utcMSecs + 1};
    // The offset comes from local time itself; the zone only says how long it lasts,
    // so it is trusted only where it agrees with local time at both ends of the window.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::UTC);
    if (!zone.isValid() || zone.offsetFromUtc(utc) != result.OffsetSecs)
        return result;
    std::int64_t until = utcMSecs + std::max<std::int64_t>(maxAgeMSecs, 1);
    const QTimeZone::OffsetData next = zone.nextTransition(utc);
    if (next.atUtc.isValid())
        until = std::min<std::int64_t>(until, next.atUtc.toMSecsSinceEpoch());
    if (until > utcMSecs + 1 && LocalOffsetAt(until - 1) != result.OffsetSecs)
        return result;
    result.ValidUntilMSecs = std::max(until, utcMSecs + 1);
    return result;
}

TLocalOffsetCache::TLocalOffsetCache(TZoneOffsetLookup lookup) : FLookup(std::move(lookup)) {}

std::int64_t TLocalOffsetCache::ToLocalMSecs(std::int64_t utcMSecs)
{
    const std::lock_guard<std::mutex> lock(FLock);
    if (!FValid || utcMSecs < FFromMSecs || utcMSecs >= FUntilMSecs) {
        const TZoneOffset zone = FLookup(utcMSecs);
        FFromMSecs = utcMSecs;
        FUntilMSecs = zone.ValidUntilMSecs;
        FOffsetSecs = zone.OffsetSecs;
        FValid = true;
    }
    return utcMSecs + static_cast<std::int64_t>(FOffsetSecs) * 1000;
}

} // namespace qv
