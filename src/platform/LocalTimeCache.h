#pragma once
// Local wall time from the UTC clock through a cached zone offset. Asking Qt for the
// local time re-reads the zone (tzset stats /etc/localtime) on every call, which every
// log line paid; the offset only changes at a zone transition or when the zone itself
// is changed, so it is kept until the next transition and for at most a second.

#include <cstdint>
#include <functional>
#include <mutex>

namespace qv {

// The offset from UTC at an instant and the first UTC instant it may no longer hold.
struct TZoneOffset
{
    int OffsetSecs = 0;
    std::int64_t ValidUntilMSecs = 0;
};

using TZoneOffsetLookup = std::function<TZoneOffset(std::int64_t utcMSecs)>;

// The computer's zone as Qt's local time sees it, valid until the zone's next transition
// and for at most maxAgeMSecs (so a changed TZ or /etc/localtime is seen). Where the
// zone's transitions disagree with local time, the offset holds for that millisecond only.
TZoneOffset SystemZoneOffset(std::int64_t utcMSecs, std::int64_t maxAgeMSecs);

// Thread-safe; asks the lookup again once the instant leaves the window it last gave
// (either way, so a clock stepped back is not given a stale offset).
class TLocalOffsetCache
{
public:
    explicit TLocalOffsetCache(TZoneOffsetLookup lookup);
    std::int64_t ToLocalMSecs(std::int64_t utcMSecs);

private:
    const TZoneOffsetLookup FLookup;
    std::mutex FLock;
    bool FValid = false;
    std::int64_t FFromMSecs = 0;
    std::int64_t FUntilMSecs = 0;
    int FOffsetSecs = 0;
};

} // namespace qv
