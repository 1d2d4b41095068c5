#pragma once
// Sources of the current date-time and date as calendar records.

#include "Zu.Types.Date.h"

namespace qv {

class IClock
{
public:
    virtual ~IClock() = default;
    virtual Zu::Types::Date::TDateTime GetNow() const = 0;
    virtual Zu::Types::Date::TDate GetToday() const = 0;
};

class TBaseClock : public IClock
{
public:
    // The computer's local date, whatever the clock's own time.
    Zu::Types::Date::TDate GetToday() const override;
};

// The computer's local time.
class TLocalClock : public TBaseClock
{
public:
    Zu::Types::Date::TDateTime GetNow() const override;
};

// UTC plus a fixed bias, in every time zone and season.
class TLocalTimezoneClock : public TLocalClock
{
public:
    explicit TLocalTimezoneClock(Zu::Types::Date::TTimeSpan aBias) : FBias(aBias) {}

    Zu::Types::Date::TDateTime GetNow() const override;
    // What the local time now needs to become UTC + the bias.
    Zu::Types::Date::TTimeSpan GetBias() const;

private:
    Zu::Types::Date::TTimeSpan FBias;
};

} // namespace qv
