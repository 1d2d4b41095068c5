#pragma once
// The market's calendar rules: how many periods a market date has (48 half hours
// before the five-minute-settlement transition date, 288 five-minute periods from it
// on), conversions between period ends, period numbers and date periods, the peak
// definitions, and the 04:00-to-04:00 trading day that joins two calendar dates.
//
// The New Zealand setting (48 half hours, daylight-saving days of 46 and 50) follows
// the same rules; the Australian market never has daylight saving, so there every
// daylight-saving step does nothing.

#include "DateTimeCore.h"
#include "ZuDatePeriod.h"
#include "ZuTypes.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <span>
#include <vector>

namespace qv {

namespace Zu::Types::Date {
class TDateTime;
}

enum class TEnergyMarket : std::uint8_t {
    emAuto, // the market in force
    emAU,
    emNZ,
};

enum class TMarketDateType : std::uint8_t {
    mdtNormal,
    mdtStartOfDST,
    mdtInDST,
    mdtEndOfDST,
};

enum class TDSTTimeAdjustment : std::uint8_t {
    dtaNone,
    dtaToDST,   // clock time to the period numbering of a daylight-saving day
    dtaFromDST, // the reverse
};

enum class TPeakTimeType : std::uint8_t {
    pttPeakStart,
    pttPeakEnd,
};

enum class TPeakDefinition : std::uint8_t {
    pdNA,
    pdPeak0722,
    pdPeak0723,
    pdPeak0721,
};

struct TPeakHours
{
    std::int32_t StartHour;
    std::int32_t EndHour;
};

// Indexed by TPeakDefinition.
inline constexpr std::array<TPeakHours, 4> PeakHours{{{-1, -1}, {7, 22}, {7, 23}, {7, 21}}};

// A user's own peak half hours: per day type (by ordinal), half hour 0 (00:00-00:30)
// to 47.
using TCustomHalfHourlyPeak = std::array<std::array<bool, 48>, 13>;

// The market in force, the transition date and the daylight-saving dates: one per
// process. Written on the UI thread (start-up, the updates file) and read from every
// thread: the market and the transition date are atomic, the date lists behind a lock.
class TMarketDates
{
public:
    // 1 October 2021, until the updates file says otherwise.
    static constexpr TIntDate DefaultTransitionDate = 44470;

    TMarketDates() = default;
    TMarketDates(const TMarketDates&) = delete;
    TMarketDates& operator=(const TMarketDates&) = delete;

    // Sets the transition date and the market; for emNZ only, also the comma-separated
    // day-first daylight-saving start and end dates (EConvertError on a bad date;
    // Exception "Mismatch between number of DST start and end dates"). A failure
    // keeps the market and the transition date already set.
    void Initialise(TEnergyMarket energyMarket, const QString& startDates, const QString& endDates,
                    TIntDate transitionDate);

    TEnergyMarket EnergyMarket() const noexcept { return FEnergyMarket.load(std::memory_order_acquire); }
    // The first date with five-minute periods; 0 until Initialise, so every date has 288.
    TIntDate TransitionDate() const noexcept { return FTransitionDate.load(std::memory_order_acquire); }

    TMarketDateType MarketDateType(TDateTime date, TEnergyMarket energyMarket = TEnergyMarket::emAuto) const;
    // In daylight saving or on its last day; the first day is not counted.
    bool IsDST(TIntDate date, TEnergyMarket energyMarket = TEnergyMarket::emAuto) const;
    int NumberOfStartDays(TIntDate fromDate, TIntDate toDate, TEnergyMarket energyMarket = TEnergyMarket::emAuto) const;
    int NumberOfEndDays(TIntDate fromDate, TIntDate toDate, TEnergyMarket energyMarket = TEnergyMarket::emAuto) const;
    // StartDate < transition <= EndDate, Australian market only.
    bool SpansTransitionDate(TIntDate startDate, TIntDate endDate, TEnergyMarket energyMarket = TEnergyMarket::emAuto) const;
    static TEnergyMarket DSTToEnergyMarket(bool isDSTActive) noexcept;
    // The caption of the time column: "Date-Period" for emNZ, else "Time-ending".
    QString DateTimeName() const;

    // Whole dates, both included, as half-open ranges: a half-hourly one before the
    // transition date (ending at its first five-minute period when the range goes
    // on), a five-minute one from it.
    TDatePeriodRanges SplitDateRange(TIntDate startDate, TIntDate endDate) const;
    // The same for date periods, the end excluded.
    TDatePeriodRanges SplitDateRange(const TDatePeriod& startDatePeriod, const TDatePeriod& endDatePeriod) const;

private:
    int CountDays(const std::vector<TIntDate>& days, TIntDate fromDate, TIntDate toDate, TEnergyMarket energyMarket) const;

    std::atomic<TEnergyMarket> FEnergyMarket{TEnergyMarket::emAU};
    std::atomic<TIntDate> FTransitionDate{0};
    mutable std::shared_mutex FDSTLock;
    std::vector<TIntDate> FStartDates;
    std::vector<TIntDate> FEndDates;
};

namespace ZuMarketDateTime {
// The process's market dates, made on first use.
TMarketDates& MarketDates();
// The composition root's start-up step, on the UI thread before any worker starts:
// the market clock's offset from the test option TimeOffsetHours (in days) and the
// default five-minute-settlement transition date, which the updates file may move
// later.
void InitialiseMarketTime();
// "mdtNormal", ...; the ordinal for a value outside the enumeration.
QString MarketDateTypeName(TMarketDateType value);
} // namespace ZuMarketDateTime

// The periods of one market day, or of a period count with no date (Date 0). A
// record with PeriodCount 0 is uninitialised. The operations that need a period
// length raise EZeroIntervalError on a record without one.
struct TMarketPeriods
{
    TEnergyMarket FEnergyMarket = TEnergyMarket::emAuto;
    TDateTime Date = 0;
    TMarketDateType MarketDateType = TMarketDateType::mdtNormal;
    std::int32_t PeriodCount = 0;
    std::int32_t StandardPeriodCount = 0;
    std::int32_t Interval = 0;
    std::int32_t PeriodsPerHour = 0;
    std::int32_t MarketHours = 0;

    // The clock times at which daylight saving starts and ends.
    static constexpr TDateTime DSTStartTime = 2.0 / 24.0;
    static constexpr TDateTime DSTEndTime = 3.0 / 24.0;

    // Each fills the whole record and returns it.
    TMarketPeriods& InitForDate(TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket);
    TMarketPeriods& InitForPeriodCount(std::int32_t periodCount, TDateTime aDate, TEnergyMarket energyMarket);
    TMarketPeriods& InitForInterval(std::int32_t interval, TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket);

    bool IsInitialised() const noexcept { return PeriodCount != 0; }
    double HoursPerPeriod() const noexcept { return Interval / 60.0; }
    std::int32_t StandardPeriodsPerYear() const noexcept { return StandardPeriodCount * 365; }

    // The period of this day that ends at the time of day of timeEnding; a time on a
    // period end belongs to the period that ends there. Recurring marks the second
    // pass through the repeated hour of a day on which daylight saving ends.
    std::int32_t TimeToPeriod(TDateTime timeEnding, bool adjustForDST, bool recurring) const;
    // The time of day at which the period ends (the last one at 00:00).
    TDateTime PeriodToTime(std::int32_t period, bool adjustForDST) const;
    // The end of the period on Date: the last one at midnight at the end of Date.
    TDateTime PeriodToDateTime(std::int32_t period, bool adjustForDST) const;
    TDatePeriod TimeToDatePeriod(TDateTime timeEnding) const;
    // This day's period for period of another day's record.
    std::int32_t ConvertPeriod(const TMarketPeriods& sourcePeriods, std::int32_t period) const;
    std::int32_t ConvertPeriodCount(const TMarketPeriods& sourcePeriods, std::int32_t periodCount) const;
    TDateTime AdjustTimeForDST(TDateTime timeEnding, TDSTTimeAdjustment dstAdjustment) const;
    std::int32_t AdjustPeriodForDST(std::int32_t period, TDSTTimeAdjustment dstAdjustment, bool recurring) const;
    // The zero-based index of the first (last) peak period; -1 for pdNA.
    std::int32_t GetPeakPeriod(TPeakDefinition peakDefinition, TPeakTimeType peakTimeType) const;
    TDateTime GetPeakTimeStarting(TPeakDefinition peakDefinition, TPeakTimeType peakTimeType) const;
    TDateTime GetPeakTimeEnding(TPeakDefinition peakDefinition, TPeakTimeType peakTimeType) const;

    static TEnergyMarket GetActualEnergyMarket(TEnergyMarket energyMarket) noexcept;
    static std::int32_t PeriodCountForDate(TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket);
    static std::int32_t PeriodCountForInterval(std::int32_t interval, TDateTime aDate, bool adjustForDST,
                                               TEnergyMarket energyMarket);
    static std::int32_t MaxPeriodCountForMarket(TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket);
    static std::int32_t MaxStandardPeriodCountInDateRange(TDateTime startDate, TDateTime endDate, TEnergyMarket energyMarket);
    static std::int32_t MinIntervalInDateRange(TDateTime startDate, TDateTime endDate, TEnergyMarket energyMarket);
    static constexpr std::int32_t OldPeriodCountPreTransition() noexcept { return 48; }
    static bool IsValidInterval(std::int32_t interval, TEnergyMarket energyMarket);
    static std::span<const std::int32_t> ValidPeriodCounts(bool adjustForDST, TEnergyMarket energyMarket);
    static bool IsValidStandardPeriodCount(std::int32_t periodCount, TEnergyMarket energyMarket);
    static bool IsValidPeriodCount(std::int32_t periodCount, TDateTime date, TEnergyMarket energyMarket);
    static std::int32_t IntervalForDate(TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket);
    static std::int32_t IntervalForPeriodCount(std::int32_t periodCount, TEnergyMarket energyMarket);
    // Whole dates from trunc(fromDate) to trunc(toDate), both included; 0 when toDate
    // is earlier.
    static std::int32_t PeriodsInDateRange(TDateTime fromDate, TDateTime toDate, TEnergyMarket energyMarket);
    static std::int32_t HoursInDateRange(TDateTime fromDate, TDateTime toDate, TEnergyMarket energyMarket);
    // Within a second of a midnight: the end of the last period of a day.
    static bool IsLastPeriodOfTheDay(TDateTime dateTimeEnding) noexcept;
    // The market date of a period end.
    static TDateTime DateFromDateTimeEnding(TDateTime dateTimeEnding) noexcept;
    // Exception "Cannot convert date time <dd/MM/yyyy hh:nn:ss> into a date and
    // period" for a date before 1990.
    static TDatePeriod DateTimeToDatePeriod(TDateTime dateTimeEnding, std::int32_t periodCount, TEnergyMarket energyMarket);
    static TDatePeriod DateTimeToDatePeriod(TDateTime dateTimeEnding, TEnergyMarket energyMarket);
    static TDatePeriod DateTimeToDatePeriod(const Zu::Types::Date::TDateTime& dateTimeEnding, TEnergyMarket energyMarket);
    static TDatePeriod LastDatePeriodBeforeTransitionDate();
    static TDatePeriod FirstDatePeriodAfterTransitionDate();
    // Exception "Cannot convert period from interval %d to %d" (and "... period count
    // ...") when the longer interval is not a multiple of the shorter;
    // EZeroIntervalError with the same text when either is 0.
    static std::int32_t ConvertPeriodBetweenIntervals(std::int32_t period, std::int32_t sourceInterval, std::int32_t destInterval);
    static std::int32_t ConvertPeriodCountBetweenIntervals(std::int32_t periodCount, std::int32_t sourceInterval,
                                                           std::int32_t destInterval);
    static std::int32_t GetPeakPeriod(TPeakDefinition peakDefinition, TPeakTimeType peakTimeType,
                                      std::int32_t periodCount, TEnergyMarket energyMarket);

private:
    // The period of a time of day by the clock, with no daylight-saving step.
    std::int32_t ClockPeriod(TDateTime timeEnding) const;
    bool IsDSTChangeDay() const noexcept
    {
        return MarketDateType == TMarketDateType::mdtStartOfDST || MarketDateType == TMarketDateType::mdtEndOfDST;
    }
};

// One trading day, 04:00 on TD to 04:00 on TD + 1, numbered 1..n from 04:00: Day1's
// periods to midnight, then Day2's. On the day before the transition date that is 40
// half hours and 48 five-minute periods.
struct TTradingPeriods4AMDay
{
    std::int32_t FTradingDate = 0;
    TMarketPeriods FTradingPeriodsDay1;
    TMarketPeriods FTradingPeriodsDay2;
    std::int32_t FTradingPeriodCountDay1 = 0;
    std::int32_t FTradingPeriodCount = 0;

    void Initialise(std::int32_t tradingDate);

    // TD + 04:00 < DateTimeEnding <= TD + 1 + 04:00, to the millisecond.
    bool IncludesDateTime(TDateTime dateTimeEnding) const;
    TDateTime TradingDateTimeEnding(std::int32_t tradingPeriod) const;
    std::int32_t DateTimeToTradingPeriod(TDateTime dateTimeEnding) const;
    // The trading date of a period end: one ending at exactly 04:00 belongs to the day
    // before.
    static std::int32_t DateTimeToTradingDate(TDateTime dateTimeEnding);
    // The same time of trading day on this record's trading date.
    TDateTime MapDateTimeEndingToTradingDate(TDateTime dateTimeEnding) const;
    // This record's trading period for a period end of another trading day, and how
    // many of this record's periods one source period covers (1 when the source is
    // the finer).
    void MapDateTimeEndingToTradingDate(TDateTime dateTimeEnding, std::int32_t& periodID, std::int32_t& periodCount) const;
    // Dispatch periods are 5-minute periods numbered 1..288 from 04:00.
    std::int32_t DispatchPeriodToTradingPeriod(std::int32_t dispatchPeriod) const;
    void FixedIntervalPeriodToTradingPeriod(std::int32_t fixedIntervalPeriod, std::int32_t interval,
                                            std::int32_t& firstTradingPeriod, std::int32_t& tradingPeriodCount) const;
    std::int32_t TradingPeriodToFirstDispatchPeriod(std::int32_t tradingPeriod) const;
    // A period number in Day2's interval counted over the whole trading day, into this
    // record's numbering.
    std::int32_t NextDayPeriodToTradingPeriod(std::int32_t tradingPeriod) const;
    // The dispatch interval in which an offer takes effect: the one that ends at the
    // first five-minute boundary strictly later than six minutes after the offer.
    // DispatchPeriod is its zero-based index from 04:00; DispatchDateTimeEnding its end
    // in trading-day terms (the trading date plus the time since its 04:00 start).
    static void OfferDateTimeToDispatch(TDateTime offerDateTime, TDateTime& dispatchDateTimeEnding,
                                        std::int32_t& dispatchPeriod);

private:
    bool SameIntervals() const noexcept { return FTradingPeriodsDay1.Interval == FTradingPeriodsDay2.Interval; }
};

} // namespace qv
