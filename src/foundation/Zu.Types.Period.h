#pragma once
// Regular divisions of the time line (five-minute intervals, half hours, months from
// an anchor day, years): snap a date-time to its period, count periods, step by them.

#include "Exception.h"
#include "Zu.Types.Date.h"
#include "Zu.Types.Range.h"

#include <memory>

namespace qv {

class EPeriodBadArgument : public EArgumentException
{
public:
    using EArgumentException::EArgumentException;

    static EPeriodBadArgument Create_InvalidDay();
    static EPeriodBadArgument Create_SpanCannotDivide();
    static EPeriodBadArgument Create_SpanIsNegative();
    static EPeriodBadArgument Create_SpanIsZero();
    static EPeriodBadArgument Create_SpanTooLarge();
    static EPeriodBadArgument Create_TimeNotRounded();
};

class IPeriod
{
public:
    using TDateTime = Zu::Types::Date::TDateTime;

    virtual ~IPeriod() = default;
    // The start of the period that holds DateTime.
    virtual TDateTime GetPeriodBeginning(const TDateTime& dateTime) const = 0;
    // Its end; for a date-time on a boundary, the end of the period that starts there.
    virtual TDateTime GetPeriodEnding(const TDateTime& dateTime) const = 0;
    virtual TDateTimeRange GetPeriodRange(const TDateTime& dateTime) const = 0;
    // Whole periods from start to end; negative when the end comes first.
    virtual int GetPeriodCount(const TDateTime& startDateTime, const TDateTime& endDateTime) const = 0;
    virtual bool IsRounded(const TDateTime& dateTime) const = 0;
    virtual TDateTime AddPeriods(const TDateTime& dateTime, int count) const = 0;
};

class TPeriod : public IPeriod
{
public:
    // These raise EPeriodBadArgument for a span or count they cannot divide time by.
    static std::shared_ptr<IPeriod> Create(Zu::Types::Date::TTimeSpan span);
    static std::shared_ptr<IPeriod> CreateMonthly(int months, int dayOfMonth);
    static std::shared_ptr<IPeriod> CreateYearly(int years);

    TDateTimeRange GetPeriodRange(const TDateTime& dateTime) const final;
};

// Periods of a span that divides one day, from midnight.
class TDailyPeriod : public TPeriod
{
public:
    explicit TDailyPeriod(Zu::Types::Date::TTimeSpan span);

    TDateTime GetPeriodBeginning(const TDateTime& dateTime) const override;
    TDateTime GetPeriodEnding(const TDateTime& dateTime) const override;
    int GetPeriodCount(const TDateTime& startDateTime, const TDateTime& endDateTime) const override;
    bool IsRounded(const TDateTime& dateTime) const override;
    TDateTime AddPeriods(const TDateTime& dateTime, int count) const override;

private:
    Zu::Types::Date::TTimeSpan FSpan;
};

// Periods of Count months (a divisor of 12) that begin at 00:00 on day Day (1..28) of
// January and of every Count-th month after it.
class TMonthlyPeriod : public TPeriod
{
public:
    TMonthlyPeriod(int count, int day);

    TDateTime GetPeriodBeginning(const TDateTime& dateTime) const override;
    TDateTime GetPeriodEnding(const TDateTime& dateTime) const override;
    int GetPeriodCount(const TDateTime& startDateTime, const TDateTime& endDateTime) const override;
    bool IsRounded(const TDateTime& dateTime) const override;
    TDateTime AddPeriods(const TDateTime& dateTime, int count) const override;

private:
    int FCount;
    int FDay;
};

// Calendar years; AddPeriods steps by Count years, everything else treats the period
// as one calendar year.
class TYearlyPeriod : public TPeriod
{
public:
    explicit TYearlyPeriod(int count);

    TDateTime GetPeriodBeginning(const TDateTime& dateTime) const override;
    TDateTime GetPeriodEnding(const TDateTime& dateTime) const override;
    int GetPeriodCount(const TDateTime& startDateTime, const TDateTime& endDateTime) const override;
    bool IsRounded(const TDateTime& dateTime) const override;
    TDateTime AddPeriods(const TDateTime& dateTime, int count) const override;

private:
    int FCount;
};

} // namespace qv
