/*
 * Converts between date-times and numbered trading periods for two markets: one whose day goes
 * from 48 to 288 periods at a transition date, and one with half-hour periods and daylight saving
 * days of 46 or 50. TMarketDates holds the shared market, transition date and daylight saving
 * lists; TMarketPeriods must be set up by one of its Init methods, which read that state, before
 * its conversions are used. TTradingPeriods4AMDay joins two such days into one running from 04:00
 * to 04:00. Times are period endings throughout, so midnight belongs to the day before.
 */
#include "ZuMarketDateTime.h"

#include "Format.h"
#include "StringList.h"
#include "TestSettings.h"
#include "Zu.Types.Date.h"
#include "ZuDateUtils.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace qv {

namespace {

constexpr double OneSecond = 1.0 / SecsPerDay;
constexpr double OneHour = 1.0 / HoursPerDay;
constexpr double FourHours = 4.0 / HoursPerDay;
// 1 January 1990: no market date period before it.
constexpr double FirstConvertibleDate = 32874;

// Periods longer than an hour give 0. An interval of 0 would divide by zero, so callers must rule
// it out first.
constexpr std::int32_t PeriodsPerHourOf(std::int32_t interval) { return interval > 60 ? 0 : 60 / interval; }

std::vector<TIntDate> ParseDayFirstDates(const QString& text)
{
    TStringList list;
    list.SetCommaText(text);
    std::vector<TIntDate> dates;
    dates.reserve(static_cast<std::size_t>(list.Count()));
    for (const QString& item : list)
        dates.push_back(static_cast<TIntDate>(Trunc(ZuDateUtils::StrToDateDMY(item))));
    return dates;
}

// Raises the conversion error for intervals that do not divide each other; the
// zero-interval class when either has no length at all.
void CheckConvertible(std::int32_t sourceInterval, std::int32_t destInterval, const char* what)
{
    const auto message = [&] {
        return QStringLiteral("Cannot convert %1 from interval %2 to %3")
            .arg(QLatin1String(what)).arg(sourceInterval).arg(destInterval);
    };
    if (sourceInterval == 0 || destInterval == 0)
        throw EZeroIntervalError(message());
    const bool finer = destInterval < sourceInterval;
    if ((finer ? sourceInterval % destInterval : destInterval % sourceInterval) != 0)
        throw Exception(message());
}

// Millisecond resolution, as period ends are compared.
std::int64_t Millis(TDateTime dt) { return DateTimeToMilliseconds(dt); }

} // namespace

// ---- TMarketDates -------------------------------------------------------------------

namespace ZuMarketDateTime {

// Built on first use, so code running during static initialisation can call it as well. The
// language makes that first construction thread-safe.
TMarketDates& MarketDates()
{
    static TMarketDates instance;
    return instance;
}

void InitialiseMarketTime()
{
    // The setting is in hours while a TDateTime counts days, hence the division by 24.
    ZuDateUtils::SetTimeOffset(TTestSettings::GetValue(QStringLiteral("Options"), QStringLiteral("TimeOffsetHours"), 0.0) / 24);
    TMarketDates& dates = MarketDates();
    dates.Initialise(dates.EnergyMarket(), {}, {}, TMarketDates::DefaultTransitionDate);
}

QString MarketDateTypeName(TMarketDateType value)
{
    static const char* const names[] = {"mdtNormal", "mdtStartOfDST", "mdtInDST", "mdtEndOfDST"};
    const auto i = static_cast<std::size_t>(value);
    return i < std::size(names) ? QString::fromLatin1(names[i]) : QString::number(i);
}

} // namespace ZuMarketDateTime

void TMarketDates::Initialise(TEnergyMarket energyMarket, const QString& startDates, const QString& endDates,
                              TIntDate transitionDate)
{
    // These two are atomics that readers load without the lock, so a reader running at the same
    // moment may see the new transition date with the old market.
    FTransitionDate.store(transitionDate, std::memory_order_release);
    FEnergyMarket.store(energyMarket, std::memory_order_release);
    // Only emNZ uses the daylight saving lists; for another market they stay as they were.
    if (energyMarket != TEnergyMarket::emNZ)
        return;
    std::vector<TIntDate> starts = ParseDayFirstDates(startDates);
    std::vector<TIntDate> ends = ParseDayFirstDates(endDates);
    // The lists stay pairwise: a mismatch leaves the previous ones in force.
    if (starts.size() != ends.size())
        throw Exception(QStringLiteral("Mismatch between number of DST start and end dates"));
    // Parsing and the size check are done before the lock is taken, so readers wait only for the
    // two moves and a date that does not parse leaves both lists untouched.
    std::unique_lock lock(FDSTLock);
    FStartDates = std::move(starts);
    FEndDates = std::move(ends);
}

// Expects a whole day number. A start or end day is found by equality, so a start day with a time
// of day added would read as mdtInDST, and an end day with one as mdtNormal. Pairs are tried in
// list order and the first that matches decides.
TMarketDateType TMarketDates::MarketDateType(TDateTime date, TEnergyMarket energyMarket) const
{
    if (TMarketPeriods::GetActualEnergyMarket(energyMarket) != TEnergyMarket::emNZ)
        return TMarketDateType::mdtNormal;
    std::shared_lock lock(FDSTLock);
    const std::size_t n = std::min(FStartDates.size(), FEndDates.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (date == FStartDates[i])
            return TMarketDateType::mdtStartOfDST;
        if (date == FEndDates[i])
            return TMarketDateType::mdtEndOfDST;
        if (FStartDates[i] < date && date < FEndDates[i])
            return TMarketDateType::mdtInDST;
    }
    return TMarketDateType::mdtNormal;
}

// Gives the state in which the day begins: the start day is still on standard time at midnight and
// yields false, while the end day is still on daylight time and yields true.
bool TMarketDates::IsDST(TIntDate date, TEnergyMarket energyMarket) const
{
    const TMarketDateType t = MarketDateType(date, energyMarket);
    return t == TMarketDateType::mdtInDST || t == TMarketDateType::mdtEndOfDST;
}

// Both ends of the range count. The callers pass one of the member lists by reference without
// locking; the list is first read here, under the shared lock.
int TMarketDates::CountDays(const std::vector<TIntDate>& days, TIntDate fromDate, TIntDate toDate,
                            TEnergyMarket energyMarket) const
{
    if (TMarketPeriods::GetActualEnergyMarket(energyMarket) == TEnergyMarket::emAU)
        return 0;
    std::shared_lock lock(FDSTLock);
    return static_cast<int>(std::count_if(days.begin(), days.end(), [&](TIntDate d) { return fromDate <= d && d <= toDate; }));
}

int TMarketDates::NumberOfStartDays(TIntDate fromDate, TIntDate toDate, TEnergyMarket energyMarket) const
{
    return CountDays(FStartDates, fromDate, toDate, energyMarket);
}

int TMarketDates::NumberOfEndDays(TIntDate fromDate, TIntDate toDate, TEnergyMarket energyMarket) const
{
    return CountDays(FEndDates, fromDate, toDate, energyMarket);
}

// The transition date is the first day with the new interval, so a range ending on it spans the
// change and one starting on it does not.
bool TMarketDates::SpansTransitionDate(TIntDate startDate, TIntDate endDate, TEnergyMarket energyMarket) const
{
    const TIntDate t = TransitionDate();
    return TMarketPeriods::GetActualEnergyMarket(energyMarket) == TEnergyMarket::emAU && startDate < t && t <= endDate;
}

TEnergyMarket TMarketDates::DSTToEnergyMarket(bool isDSTActive) noexcept
{
    return isDSTActive ? TEnergyMarket::emNZ : TEnergyMarket::emAU;
}

QString TMarketDates::DateTimeName() const
{
    return EnergyMarket() == TEnergyMarket::emNZ ? QStringLiteral("Date-Period") : QStringLiteral("Time-ending");
}

// Cuts the range at the transition date so that each part has one interval. The end of a part is
// exclusive: the first period of the day after its last. With the transition on day 100, days 98
// to 101 give {98, 1, 30} to {100, 1, 5} and {100, 1, 5} to {102, 1, 5} in the 48/288 market.
TDatePeriodRanges TMarketDates::SplitDateRange(TIntDate startDate, TIntDate endDate) const
{
    const TIntDate t = TransitionDate();
    const TEnergyMarket market = EnergyMarket();
    const std::int32_t i5 = TMarketPeriods::IntervalForDate(t, false, market);
    TDatePeriodRanges result;
    if (startDate < t) {
        const std::int32_t i30 = TMarketPeriods::IntervalForDate(t - 1, false, market);
        // Capped at the transition date. If endDate is exactly the day before it, the exclusive
        // end already falls on the transition date and takes the new interval.
        const TIntDate after = std::min(endDate, t - 1) + 1;
        result.push_back({{startDate, 1, i30}, {after, 1, after >= t ? i5 : i30}});
    }
    if (endDate < t)
        return result;
    result.push_back({{std::max(t, startDate), 1, i5}, {endDate + 1, 1, i5}});
    return result;
}

// As for whole days, but the end given is itself exclusive. Each part is restated in the interval
// of its own side, and a range that crosses the change meets at firstAfter, which ends one part
// and starts the next.
TDatePeriodRanges TMarketDates::SplitDateRange(const TDatePeriod& startDatePeriod, const TDatePeriod& endDatePeriod) const
{
    const TIntDate t = TransitionDate();
    const TEnergyMarket market = EnergyMarket();
    const std::int32_t i5 = TMarketPeriods::IntervalForDate(t, false, market);
    const TDatePeriod firstAfter{t, 1, i5};
    TDatePeriodRanges result;
    if (startDatePeriod.Date < t) {
        const std::int32_t i30 = TMarketPeriods::IntervalForDate(t - 1, false, market);
        result.push_back({startDatePeriod.ChangeInterval(i30),
                          endDatePeriod.Date < t ? endDatePeriod.ChangeInterval(i30) : firstAfter});
    }
    // An end at period 1 of the transition date covers nothing of that day, so it adds no second
    // part. A start on that day always adds one, or the result would be empty.
    const bool reachesPastTransition = endDatePeriod.Date > t || (endDatePeriod.Date == t && endDatePeriod.Period > 1)
                                       || startDatePeriod.Date == t;
    if (!reachesPastTransition)
        return result;
    result.push_back({startDatePeriod.Date < t ? firstAfter : startDatePeriod.ChangeInterval(i5),
                      endDatePeriod.ChangeInterval(i5)});
    return result;
}

// ---- TMarketPeriods -----------------------------------------------------------------

using ZuMarketDateTime::MarketDates;

// Resolves emAuto to the market now in force. Methods resolve it once and pass the result on, so a
// single calculation does not mix two markets.
TEnergyMarket TMarketPeriods::GetActualEnergyMarket(TEnergyMarket energyMarket) noexcept
{
    return energyMarket == TEnergyMarket::emAuto ? MarketDates().EnergyMarket() : energyMarket;
}

// Without adjustForDST the day is treated as mdtNormal, which also turns AdjustPeriodForDST into a
// no-op for this object. StandardPeriodCount ignores daylight saving in either case.
TMarketPeriods& TMarketPeriods::InitForDate(TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket)
{
    FEnergyMarket = GetActualEnergyMarket(energyMarket);
    Date = aDate;
    MarketDateType = adjustForDST ? MarketDates().MarketDateType(aDate, FEnergyMarket) : TMarketDateType::mdtNormal;
    PeriodCount = PeriodCountForDate(aDate, adjustForDST, FEnergyMarket);
    StandardPeriodCount = PeriodCountForDate(aDate, false, FEnergyMarket);
    // Dividing 1440 by the count would be wrong on a changed day: 1440 / 46 is 31 and 1440 / 50 is
    // 28, though the periods still last 30 minutes. MarketHours then comes to 46 * 30 / 60 = 23 or
    // 50 * 30 / 60 = 25.
    Interval = FEnergyMarket == TEnergyMarket::emNZ ? 30 : 1440 / PeriodCount;
    PeriodsPerHour = PeriodsPerHourOf(Interval);
    MarketHours = Interval * PeriodCount / 60;
    return *this;
}

TMarketPeriods& TMarketPeriods::InitForPeriodCount(std::int32_t periodCount, TDateTime aDate, TEnergyMarket energyMarket)
{
    FEnergyMarket = GetActualEnergyMarket(energyMarket);
    const bool nz = FEnergyMarket == TEnergyMarket::emNZ;
    Date = aDate;
    PeriodCount = periodCount;
    // Date 0 means no date is known. In emNZ a count of 48 is taken as a plain day even if the
    // date is a change day, so the caller's count overrides the calendar here.
    MarketDateType = aDate == 0 || (nz && periodCount == 48) ? TMarketDateType::mdtNormal
                                                              : MarketDates().MarketDateType(aDate, FEnergyMarket);
    // No periods is a valid state with all lengths at zero; ClockPeriod refuses to work on it
    // later.
    if (periodCount <= 0) {
        StandardPeriodCount = Interval = PeriodsPerHour = MarketHours = 0;
        return *this;
    }
    // The short and long daylight saving days have to be recognised by their counts, half-hourly
    // or hourly, since integer division would give a wrong length for them.
    if (nz && (periodCount == 46 || periodCount == 48 || periodCount == 50))
        Interval = 30;
    else if (nz && (periodCount == 23 || periodCount == 24 || periodCount == 25))
        Interval = 60;
    else
        Interval = 1440 / periodCount;
    // A count above 1440 divides down to 0. This has to be caught before PeriodsPerHourOf, which
    // would divide by it.
    if (Interval == 0)
        ZuDatePeriod::RaiseNoInterval("TMarketPeriods.InitForPeriodCount");
    PeriodsPerHour = PeriodsPerHourOf(Interval);
    StandardPeriodCount = PeriodCountForInterval(Interval, aDate, false, FEnergyMarket);
    MarketHours = Interval * periodCount / 60;
    return *this;
}

// Unlike InitForDate, this sets the day type from the calendar even when adjustForDST is false:
// PeriodCount is then the standard one, but AdjustPeriodForDST still shifts periods on a change
// day.
TMarketPeriods& TMarketPeriods::InitForInterval(std::int32_t interval, TDateTime aDate, bool adjustForDST,
                                                TEnergyMarket energyMarket)
{
    FEnergyMarket = GetActualEnergyMarket(energyMarket);
    Date = aDate;
    MarketDateType = aDate != 0 ? MarketDates().MarketDateType(aDate, FEnergyMarket) : TMarketDateType::mdtNormal;
    Interval = interval;
    // Raises for a zero interval, which protects the divisions that follow.
    PeriodCount = PeriodCountForInterval(interval, aDate, adjustForDST, FEnergyMarket);
    StandardPeriodCount = PeriodCountForInterval(interval, aDate, false, FEnergyMarket);
    PeriodsPerHour = PeriodsPerHourOf(Interval);
    MarketHours = Interval * PeriodCount / 60;
    return *this;
}

// Period of the time of day on the clock, with no daylight saving shift; any date part is dropped.
// At 30 minutes, 00:30 gives 1, 00:31 gives 2, and midnight, whose fraction is 0, gives 48 because
// it ends the day.
std::int32_t TMarketPeriods::ClockPeriod(TDateTime timeEnding) const
{
    if (Interval == 0)
        ZuDatePeriod::RaiseNoInterval("TMarketPeriods.TimeToPeriod");
    const double x = Frac(timeEnding);
    if (IsLastPeriodOfTheDay(x))
        return 1440 / Interval;
    // A second back, so a time on a period end belongs to the period that ends there.
    return static_cast<std::int32_t>(Trunc((x - OneSecond) * 1440 / Interval)) + 1;
}

std::int32_t TMarketPeriods::TimeToPeriod(TDateTime timeEnding, bool adjustForDST, bool recurring) const
{
    const std::int32_t p = ClockPeriod(timeEnding);
    return adjustForDST ? AdjustPeriodForDST(p, TDSTTimeAdjustment::dtaToDST, recurring) : p;
}

// Shifts a one-based period between clock numbering, where each day looks 24 hours long, and the
// market's numbering, which counts the periods that really pass. dtaToDST goes from clock to
// market and dtaFromDST goes back. Periods up to the change keep their number. The examples below
// take half-hour periods with DSTStartTime at 02:00 and DSTEndTime at 03:00.
std::int32_t TMarketPeriods::AdjustPeriodForDST(std::int32_t period, TDSTTimeAdjustment dstAdjustment, bool recurring) const
{
    if (dstAdjustment == TDSTTimeAdjustment::dtaNone || !IsDSTChangeDay())
        return period;
    const bool startDay = MarketDateType == TMarketDateType::mdtStartOfDST;
    // The number of periods in an hour, obtained as the period that ends at 01:00: 2 for half
    // hours.
    const std::int32_t e = ClockPeriod(OneHour);
    const std::int32_t endPeriod = ClockPeriod(DSTEndTime);
    // Recurring means the second pass through the hour that is repeated when daylight saving ends.
    // It is accepted only for that hour, periods 5 and 6 in the example, and only from clock to
    // market; other uses on a change day raise. On ordinary days the flag is ignored.
    if (recurring
        && !(dstAdjustment == TDSTTimeAdjustment::dtaToDST && !startDay && endPeriod - e < period && period <= endPeriod))
        throw Exception(QStringLiteral("Invalid recurring time: ")
                        + TimeToStr(period * Interval / MinsPerDay, TFormatSettings::User()));
    std::int32_t h, f;
    if (dstAdjustment == TDSTTimeAdjustment::dtaToDST) {
        if (startDay) {
            h = ClockPeriod(DSTStartTime);
            // Clock periods h + 1 to h + e fall in the skipped hour and do not exist, so they move
            // back by half an hour's worth and not a whole one: with h = 4, clock 5 and 6 become 4
            // and 5, while 7 becomes 5 and 48 becomes 46.
            f = period <= h + e ? (-e) / 2 : -e;
        } else {
            // The second pass shifts from an hour earlier: clock 5 and 6 stay 5 and 6 on the first
            // pass and become 7 and 8 on the second. Clock 7 becomes 9 and 48 becomes 50.
            h = recurring ? ClockPeriod(DSTEndTime - OneHour) : endPeriod;
            f = e;
        }
    } else {
        // Going back, a start day's 5 becomes 7 and 46 becomes 48. On an end day 7 and 8 return to
        // 5 and 6, so which pass they came from is lost.
        h = startDay ? ClockPeriod(DSTStartTime) : endPeriod;
        f = startDay ? e : -e;
    }
    return period > h ? period + f : period;
}

// Works on a time of day without a date. Its sense is the reverse of AdjustPeriodForDST: here
// dtaToDST adds an hour after the change on a start day, where the period version subtracts. Do
// not swap one for the other without checking the sign.
TDateTime TMarketPeriods::AdjustTimeForDST(TDateTime timeEnding, TDSTTimeAdjustment dstAdjustment) const
{
    if (dstAdjustment == TDSTTimeAdjustment::dtaNone || !IsDSTChangeDay())
        return timeEnding;
    const bool startDay = MarketDateType == TMarketDateType::mdtStartOfDST;
    // The second taken off keeps a time that ends exactly on the change on the earlier side of it.
    const auto after = [&](TDateTime x) { return timeEnding - OneSecond > x; };
    if (dstAdjustment == TDSTTimeAdjustment::dtaToDST) {
        if (startDay)
            return after(DSTStartTime) ? timeEnding + OneHour : timeEnding;
        return after(DSTEndTime) ? timeEnding - OneHour : timeEnding;
    }
    if (startDay)
        return after(DSTStartTime + OneHour) ? timeEnding - OneHour : timeEnding;
    // From an hour before DSTEndTime the clock time is ambiguous; it is taken as the second pass
    // and moved on by an hour.
    return after(DSTEndTime - OneHour) ? timeEnding + OneHour : timeEnding;
}

// End time of the period as a fraction of a day. The day's last period comes out as 0, not 1: 48 *
// 30 / 1440 is 1 and Frac drops it.
TDateTime TMarketPeriods::PeriodToTime(std::int32_t period, bool adjustForDST) const
{
    if (adjustForDST)
        period = AdjustPeriodForDST(period, TDSTTimeAdjustment::dtaFromDST, false);
    return Frac(static_cast<double>(period) * Interval / MinsPerDay);
}

TDateTime TMarketPeriods::PeriodToDateTime(std::int32_t period, bool adjustForDST) const
{
    const TDateTime result = Date + PeriodToTime(period, adjustForDST);
    // Midnight comes back from PeriodToTime as 0, which would be the start of Date; the added day
    // puts it at the end, so period 48 of day 100 ends at 101.0.
    return IsLastPeriodOfTheDay(result) ? result + 1.0 : result;
}

TDatePeriod TMarketPeriods::TimeToDatePeriod(TDateTime timeEnding) const
{
    return TDatePeriod::Create(static_cast<TIntDate>(Trunc(Date)), TimeToPeriod(timeEnding, true, false), Interval);
}

// Converts a period of sourcePeriods' day into this day's numbering. With different intervals only
// the interval is converted and no daylight saving shift is made. With equal intervals and a
// change day involved, it goes through clock numbering: the source removes its shift, then this
// day applies its own.
std::int32_t TMarketPeriods::ConvertPeriod(const TMarketPeriods& sourcePeriods, std::int32_t period) const
{
    if (sourcePeriods.Interval != Interval)
        return ConvertPeriodBetweenIntervals(period, sourcePeriods.Interval, Interval);
    if (sourcePeriods.MarketDateType != MarketDateType && (sourcePeriods.IsDSTChangeDay() || IsDSTChangeDay()))
        return AdjustPeriodForDST(sourcePeriods.AdjustPeriodForDST(period, TDSTTimeAdjustment::dtaFromDST, false),
                                  TDSTTimeAdjustment::dtaToDST, false);
    return period;
}

std::int32_t TMarketPeriods::ConvertPeriodCount(const TMarketPeriods& sourcePeriods, std::int32_t periodCount) const
{
    if (sourcePeriods.Interval == Interval)
        return periodCount;
    return ConvertPeriodCountBetweenIntervals(periodCount, sourcePeriods.Interval, Interval);
}

// Returns a zero-based index, or -1 for pdNA. At 30 minutes a start hour of 7 gives 14, the number
// of the period ending at 07:00 and so the index of the one starting then. An end hour of 22 gives
// 44 - 1 = 43, the last peak period.
std::int32_t TMarketPeriods::GetPeakPeriod(TPeakDefinition peakDefinition, TPeakTimeType peakTimeType) const
{
    const auto row = static_cast<std::size_t>(peakDefinition);
    Q_ASSERT(row < PeakHours.size());
    if (peakDefinition == TPeakDefinition::pdNA || row >= PeakHours.size())
        return -1;
    switch (peakTimeType) {
    case TPeakTimeType::pttPeakStart:
        // The period that ends at the start hour: the zero-based index of the first
        // peak period.
        return TimeToPeriod(PeakHours[row].StartHour * OneHour, true, false);
    case TPeakTimeType::pttPeakEnd:
        return TimeToPeriod(PeakHours[row].EndHour * OneHour, true, false) - 1;
    }
    throw Exception(QStringLiteral("Invalid peak time type."));
}

// The zero-based index, read as a one-based period, names the period before, and that one's end is
// the wanted start: index 14 ends at 07:00.
TDateTime TMarketPeriods::GetPeakTimeStarting(TPeakDefinition peakDefinition, TPeakTimeType peakTimeType) const
{
    return PeriodToDateTime(GetPeakPeriod(peakDefinition, peakTimeType), true);
}

TDateTime TMarketPeriods::GetPeakTimeEnding(TPeakDefinition peakDefinition, TPeakTimeType peakTimeType) const
{
    // Adding 1 turns the index into its own one-based period, so index 43 becomes 44 and ends at
    // 22:00.
    return PeriodToDateTime(GetPeakPeriod(peakDefinition, peakTimeType) + 1, true);
}

// Outside emNZ only the transition date matters and adjustForDST has no effect: 48 before it, 288
// from that day on. In emNZ the transition date plays no part.
std::int32_t TMarketPeriods::PeriodCountForDate(TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket)
{
    const TEnergyMarket market = GetActualEnergyMarket(energyMarket);
    if (market != TEnergyMarket::emNZ)
        return aDate >= MarketDates().TransitionDate() ? 288 : 48;
    if (!adjustForDST)
        return 48;
    const TMarketDateType type = MarketDates().MarketDateType(aDate, market);
    switch (type) {
    case TMarketDateType::mdtNormal:
    case TMarketDateType::mdtInDST:
        return 48;
    case TMarketDateType::mdtStartOfDST:
        return 46;
    case TMarketDateType::mdtEndOfDST:
        return 50;
    }
    throw Exception(QStringLiteral("Unhandled market date type: ") + ZuMarketDateTime::MarketDateTypeName(type));
}

std::int32_t TMarketPeriods::PeriodCountForInterval(std::int32_t interval, TDateTime aDate, bool adjustForDST,
                                                    TEnergyMarket energyMarket)
{
    if (interval == 0)
        ZuDatePeriod::RaiseNoInterval("TMarketPeriods.PeriodCountForInterval");
    const std::int32_t n = 1440 / interval;
    const TEnergyMarket market = GetActualEnergyMarket(energyMarket);
    // Only half-hour and hourly counts follow daylight saving, the hourly one by halving: 46 gives
    // 23 and 50 gives 25. Other intervals keep 1440 / interval on change days too, as does date 0,
    // which stands for no date.
    if (adjustForDST && aDate != 0 && market == TEnergyMarket::emNZ) {
        if (n == 48)
            return PeriodCountForDate(aDate, adjustForDST, market);
        if (n == 24)
            return PeriodCountForDate(aDate, adjustForDST, market) / 2;
    }
    return n;
}

// An upper bound for the market: outside emNZ it is 288 whatever the date, even before the
// transition.
std::int32_t TMarketPeriods::MaxPeriodCountForMarket(TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket)
{
    const TEnergyMarket market = GetActualEnergyMarket(energyMarket);
    if (market != TEnergyMarket::emNZ)
        return 288;
    if (adjustForDST) {
        const TMarketDateType type = MarketDates().MarketDateType(aDate, market);
        if (type == TMarketDateType::mdtStartOfDST)
            return 46;
        if (type == TMarketDateType::mdtEndOfDST)
            return 50;
    }
    return 48;
}

// The finer count applies as soon as one end of the range reaches the transition date.
std::int32_t TMarketPeriods::MaxStandardPeriodCountInDateRange(TDateTime startDate, TDateTime endDate,
                                                               TEnergyMarket energyMarket)
{
    const TIntDate t = MarketDates().TransitionDate();
    if (GetActualEnergyMarket(energyMarket) == TEnergyMarket::emNZ || (startDate < t && endDate < t))
        return 48;
    return 288;
}

std::int32_t TMarketPeriods::MinIntervalInDateRange(TDateTime startDate, TDateTime endDate, TEnergyMarket energyMarket)
{
    return 1440 / MaxStandardPeriodCountInDateRange(startDate, endDate, energyMarket);
}

bool TMarketPeriods::IsValidInterval(std::int32_t interval, TEnergyMarket energyMarket)
{
    if (GetActualEnergyMarket(energyMarket) == TEnergyMarket::emNZ)
        return interval == 30;
    return interval == 30 || interval == 5;
}

std::span<const std::int32_t> TMarketPeriods::ValidPeriodCounts(bool adjustForDST, TEnergyMarket energyMarket)
{
    // Static storage, so the returned span stays valid after the call.
    static constexpr std::int32_t au[] = {48, 288};
    static constexpr std::int32_t nzDST[] = {48, 46, 50};
    static constexpr std::int32_t nz[] = {48};
    if (GetActualEnergyMarket(energyMarket) != TEnergyMarket::emNZ)
        return au;
    return adjustForDST ? std::span<const std::int32_t>(nzDST) : std::span<const std::int32_t>(nz);
}

bool TMarketPeriods::IsValidStandardPeriodCount(std::int32_t periodCount, TEnergyMarket energyMarket)
{
    const auto counts = ValidPeriodCounts(false, energyMarket);
    return std::find(counts.begin(), counts.end(), periodCount) != counts.end();
}

// In emNZ the count must match that very date, so 48 fails on a start day. Elsewhere both 48 and
// 288 pass, with the date left unchecked.
bool TMarketPeriods::IsValidPeriodCount(std::int32_t periodCount, TDateTime date, TEnergyMarket energyMarket)
{
    const TEnergyMarket market = GetActualEnergyMarket(energyMarket);
    if (market == TEnergyMarket::emNZ)
        return periodCount == PeriodCountForDate(date, true, market);
    return IsValidStandardPeriodCount(periodCount, market);
}

std::int32_t TMarketPeriods::IntervalForDate(TDateTime aDate, bool adjustForDST, TEnergyMarket energyMarket)
{
    return TMarketPeriods().InitForDate(aDate, adjustForDST, energyMarket).Interval;
}

std::int32_t TMarketPeriods::IntervalForPeriodCount(std::int32_t periodCount, TEnergyMarket energyMarket)
{
    return TMarketPeriods().InitForPeriodCount(periodCount, 0, energyMarket).Interval;
}

// Both end days count, and a toDate before fromDate gives 0. Daylight saving is included, so in
// emNZ a range of a plain day and a start day gives 48 + 46 = 94.
std::int32_t TMarketPeriods::PeriodsInDateRange(TDateTime fromDate, TDateTime toDate, TEnergyMarket energyMarket)
{
    const TEnergyMarket market = GetActualEnergyMarket(energyMarket);
    std::int32_t sum = 0;
    for (std::int64_t d = Trunc(fromDate), last = Trunc(toDate); d <= last; ++d)
        sum += PeriodCountForDate(static_cast<double>(d), true, market);
    return sum;
}

std::int32_t TMarketPeriods::HoursInDateRange(TDateTime fromDate, TDateTime toDate, TEnergyMarket energyMarket)
{
    const TEnergyMarket market = GetActualEnergyMarket(energyMarket);
    // Summed in minutes with 64 bits and divided once at the end, so no day is rounded on its own.
    std::int64_t minutes = 0;
    TMarketPeriods day;
    for (std::int64_t d = Trunc(fromDate), last = Trunc(toDate); d <= last; ++d) {
        day.InitForDate(static_cast<double>(d), true, market);
        minutes += static_cast<std::int64_t>(day.PeriodCount) * day.Interval;
    }
    return static_cast<std::int32_t>(minutes / 60);
}

// True within a second after midnight, to absorb rounding. The same tolerance means that 00:00:01
// counts as midnight; a fraction just under 1 does not.
bool TMarketPeriods::IsLastPeriodOfTheDay(TDateTime dateTimeEnding) noexcept
{
    return std::abs(Frac(dateTimeEnding)) <= OneSecond;
}

// An ending time of midnight closes the day before, so 101.0 gives 100 while 101.5 gives 101.
TDateTime TMarketPeriods::DateFromDateTimeEnding(TDateTime dateTimeEnding) noexcept
{
    const double day = std::trunc(dateTimeEnding);
    return IsLastPeriodOfTheDay(dateTimeEnding) ? day - 1 : day;
}

// periodCount decides the interval and, through InitForPeriodCount, whether daylight saving
// applies. The recurring flag is passed as false, so a time in the repeated hour yields its first
// pass.
TDatePeriod TMarketPeriods::DateTimeToDatePeriod(TDateTime dateTimeEnding, std::int32_t periodCount, TEnergyMarket energyMarket)
{
    const TDateTime d = DateFromDateTimeEnding(dateTimeEnding);
    if (d < FirstConvertibleDate)
        throw Exception(QStringLiteral("Cannot convert date time %1 into a date and period")
                            .arg(ZuDateUtils::DateTimeToStrDMY(dateTimeEnding)));
    TMarketPeriods m;
    m.InitForPeriodCount(periodCount, d, energyMarket);
    // Not normalised: on a day longer than the standard (daylight saving ends) the last
    // periods belong to that day, not the next.
    return {static_cast<TIntDate>(d), m.TimeToPeriod(Frac(dateTimeEnding), true, false), m.Interval};
}

TDatePeriod TMarketPeriods::DateTimeToDatePeriod(TDateTime dateTimeEnding, TEnergyMarket energyMarket)
{
    // The day is worked out before its count is looked up: midnight ending a start day must use
    // that day's 46 and not the next day's 48.
    const std::int32_t count
        = TMarketPeriods().InitForDate(DateFromDateTimeEnding(dateTimeEnding), true, energyMarket).PeriodCount;
    return DateTimeToDatePeriod(dateTimeEnding, count, energyMarket);
}

TDatePeriod TMarketPeriods::DateTimeToDatePeriod(const Zu::Types::Date::TDateTime& dateTimeEnding, TEnergyMarket energyMarket)
{
    return DateTimeToDatePeriod(dateTimeEnding.ToSystemDateTime(), energyMarket);
}

TDatePeriod TMarketPeriods::LastDatePeriodBeforeTransitionDate()
{
    TMarketPeriods m;
    m.InitForDate(MarketDates().TransitionDate() - 1, true, TEnergyMarket::emAuto);
    return {static_cast<TIntDate>(Trunc(m.Date)), m.PeriodCount, m.Interval};
}

TDatePeriod TMarketPeriods::FirstDatePeriodAfterTransitionDate()
{
    TMarketPeriods m;
    m.InitForDate(MarketDates().TransitionDate(), true, TEnergyMarket::emAuto);
    return {static_cast<TIntDate>(Trunc(m.Date)), 1, m.Interval};
}

std::int32_t TMarketPeriods::ConvertPeriodBetweenIntervals(std::int32_t period, std::int32_t sourceInterval,
                                                           std::int32_t destInterval)
{
    // Equal intervals return before the check, so two zero intervals pass through without raising.
    if (sourceInterval == destInterval)
        return period;
    CheckConvertible(sourceInterval, destInterval, "period");
    if (destInterval < sourceInterval)
        return sourceInterval / destInterval * (period - 1) + 1; // the first finer period inside
    return (period - 1) / (destInterval / sourceInterval) + 1;   // the coarser period around
}

std::int32_t TMarketPeriods::ConvertPeriodCountBetweenIntervals(std::int32_t periodCount, std::int32_t sourceInterval,
                                                                std::int32_t destInterval)
{
    if (sourceInterval == destInterval)
        return periodCount;
    CheckConvertible(sourceInterval, destInterval, "period count");
    if (destInterval < sourceInterval)
        return periodCount * (sourceInterval / destInterval);
    // Rounds down: 7 five-minute periods make 1 half-hour period and the odd one is lost.
    return periodCount / (destInterval / sourceInterval);
}

std::int32_t TMarketPeriods::GetPeakPeriod(TPeakDefinition peakDefinition, TPeakTimeType peakTimeType,
                                           std::int32_t periodCount, TEnergyMarket energyMarket)
{
    return TMarketPeriods().InitForPeriodCount(periodCount, 0, energyMarket).GetPeakPeriod(peakDefinition, peakTimeType);
}

// ---- TTradingPeriods4AMDay ----------------------------------------------------------

void TTradingPeriods4AMDay::Initialise(std::int32_t tradingDate)
{
    FTradingDate = tradingDate;
    // The trading day takes 20 hours from its own date and 4 from the next, and the two dates may
    // have different intervals. On the day before the transition this gives 2 * 20 = 40 half-hour
    // periods plus 12 * 4 = 48 five-minute ones, 88 in all.
    FTradingPeriodsDay1.InitForDate(tradingDate, true, TEnergyMarket::emAuto);
    FTradingPeriodsDay2.InitForDate(tradingDate + 1, true, TEnergyMarket::emAuto);
    FTradingPeriodCountDay1 = FTradingPeriodsDay1.PeriodsPerHour * 20;
    FTradingPeriodCount = FTradingPeriodCountDay1 + FTradingPeriodsDay2.PeriodsPerHour * 4;
}

// 04:00 on the trading date ends the previous trading day and is excluded; 04:00 on the next date
// ends this one and is included.
bool TTradingPeriods4AMDay::IncludesDateTime(TDateTime dateTimeEnding) const
{
    const std::int64_t t = Millis(dateTimeEnding);
    return Millis(FTradingDate + FourHours) < t && t <= Millis(FTradingDate + 1 + FourHours);
}

// Periods beyond day 1's share are numbered from midnight of the next date, the others from 04:00.
// With half hours, period 40 gives 20 hours plus 4, midnight, and period 41 gives 00:30.
TDateTime TTradingPeriods4AMDay::TradingDateTimeEnding(std::int32_t tradingPeriod) const
{
    if (tradingPeriod > FTradingPeriodCountDay1) {
        const TMarketPeriods& day2 = FTradingPeriodsDay2;
        const std::int32_t p
            = day2.AdjustPeriodForDST(tradingPeriod - FTradingPeriodCountDay1, TDSTTimeAdjustment::dtaFromDST, false);
        return FTradingDate + 1 + Frac(static_cast<double>(p) * day2.Interval / MinsPerDay);
    }
    const TMarketPeriods& day1 = FTradingPeriodsDay1;
    const std::int32_t p = day1.AdjustPeriodForDST(tradingPeriod, TDSTTimeAdjustment::dtaFromDST, false);
    return FTradingDate + Frac(static_cast<double>(p) * day1.Interval / MinsPerDay) + FourHours;
}

std::int32_t TTradingPeriods4AMDay::DateTimeToTradingPeriod(TDateTime dateTimeEnding) const
{
    // With one interval throughout, the whole day can be numbered by moving the time back four
    // hours. With two, that holds only up to midnight, and later times are counted in day 2's own
    // periods.
    if (Millis(dateTimeEnding) <= Millis(FTradingDate + 1) || SameIntervals())
        return FTradingPeriodsDay1.TimeToPeriod(dateTimeEnding - FourHours, true, false);
    return FTradingPeriodCountDay1 + FTradingPeriodsDay2.TimeToPeriod(Frac(dateTimeEnding), true, false);
}

std::int32_t TTradingPeriods4AMDay::DateTimeToTradingDate(TDateTime dateTimeEnding)
{
    return static_cast<std::int32_t>(TMarketPeriods::DateFromDateTimeEnding(dateTimeEnding - FourHours));
}

TDateTime TTradingPeriods4AMDay::MapDateTimeEndingToTradingDate(TDateTime dateTimeEnding) const
{
    // Keeps the distance from the start of the source trading day, which may exceed 1 for times
    // after midnight, and applies it to this trading date.
    return FTradingDate + (dateTimeEnding - DateTimeToTradingDate(dateTimeEnding));
}

// Gives the first trading period here and how many the source period covers. A time within this
// day maps directly and one from another day goes through the same clock time here; only when the
// two days' intervals differ is the period itself converted.
void TTradingPeriods4AMDay::MapDateTimeEndingToTradingDate(TDateTime dateTimeEnding, std::int32_t& periodID,
                                                           std::int32_t& periodCount) const
{
    periodCount = 1;
    if (IncludesDateTime(dateTimeEnding)) {
        periodID = DateTimeToTradingPeriod(dateTimeEnding);
        return;
    }
    const TDateTime mapped = MapDateTimeEndingToTradingDate(dateTimeEnding);
    TMarketPeriods src, dst;
    src.InitForDate(TMarketPeriods::DateFromDateTimeEnding(dateTimeEnding), true, TEnergyMarket::emAuto);
    dst.InitForDate(TMarketPeriods::DateFromDateTimeEnding(mapped), true, TEnergyMarket::emAuto);
    if (src.Interval == dst.Interval) {
        periodID = DateTimeToTradingPeriod(mapped);
        return;
    }
    // With a 30-minute source and 5-minute periods here, a time ending 04:30 is source period 9,
    // which converts to 49; 49 + 240 - 288 = 1, and periodCount is 6, so it covers periods 1 to 6.
    // A time ending 00:30 converts to 1 and becomes 241.
    const std::int32_t q = dst.ConvertPeriod(src, src.TimeToPeriod(Frac(dateTimeEnding), true, false));
    // Before midnight the destination day's periods from midnight to 04:00 come off.
    periodID = Millis(mapped) > Millis(FTradingDate + 1) ? q + FTradingPeriodCountDay1
                                                          : q + FTradingPeriodCountDay1 - dst.PeriodCount;
    // A finer source period lies within one of ours.
    periodCount = std::max(1, src.Interval / dst.Interval);
}

std::int32_t TTradingPeriods4AMDay::DispatchPeriodToTradingPeriod(std::int32_t dispatchPeriod) const
{
    // Tried first with day 1's interval, which settles it before midnight or when both intervals
    // agree. On a 30/5 day, dispatch period 240 gives 40; 246 gives 41, beyond day 1, and is
    // redone as 40 + 6 = 46.
    const std::int32_t r = TMarketPeriods::ConvertPeriodBetweenIntervals(dispatchPeriod, 5, FTradingPeriodsDay1.Interval);
    if (r <= FTradingPeriodCountDay1 || SameIntervals())
        return r;
    // 240 dispatch periods from 04:00 to midnight.
    return FTradingPeriodCountDay1
           + TMarketPeriods::ConvertPeriodBetweenIntervals(dispatchPeriod - 240, 5, FTradingPeriodsDay2.Interval);
}

// The fixed-interval periods are numbered from 04:00. On a 30/5 day with interval 30, period 41
// lies past midnight and gives first period 40 + 1 = 41 with a count of 30 / 5 = 6. An interval no
// longer than ours gives a count of 1.
void TTradingPeriods4AMDay::FixedIntervalPeriodToTradingPeriod(std::int32_t fixedIntervalPeriod, std::int32_t interval,
                                                               std::int32_t& firstTradingPeriod,
                                                               std::int32_t& tradingPeriodCount) const
{
    firstTradingPeriod = TMarketPeriods::ConvertPeriodBetweenIntervals(fixedIntervalPeriod, interval, FTradingPeriodsDay1.Interval);
    std::int32_t g = FTradingPeriodsDay1.Interval;
    if (firstTradingPeriod > FTradingPeriodCountDay1 && !SameIntervals()) {
        const std::int32_t k = 1200 / interval; // the fixed-interval periods from 04:00 to midnight
        firstTradingPeriod = FTradingPeriodCountDay1
                             + TMarketPeriods::ConvertPeriodBetweenIntervals(fixedIntervalPeriod - k, interval,
                                                                             FTradingPeriodsDay2.Interval);
        g = FTradingPeriodsDay2.Interval;
    }
    tradingPeriodCount = interval > g ? interval / g : 1;
}

// Reverse of DispatchPeriodToTradingPeriod, giving the first of the dispatch periods covered: with
// half hours period 2 gives 7, and on a 30/5 day period 41 gives 240 + 1 = 241.
std::int32_t TTradingPeriods4AMDay::TradingPeriodToFirstDispatchPeriod(std::int32_t tradingPeriod) const
{
    if (tradingPeriod <= FTradingPeriodCountDay1 || SameIntervals())
        return TMarketPeriods::ConvertPeriodBetweenIntervals(tradingPeriod, FTradingPeriodsDay1.Interval, 5);
    return 240
           + TMarketPeriods::ConvertPeriodBetweenIntervals(tradingPeriod - FTradingPeriodCountDay1,
                                                           FTradingPeriodsDay2.Interval, 5);
}

// Takes a number counted from 04:00 as if day 2's interval held all day. On a 30/5 day, 240 gives
// 40. Past midnight the interval already fits, so only the offset changes: 241 + 40 - 240 = 41.
std::int32_t TTradingPeriods4AMDay::NextDayPeriodToTradingPeriod(std::int32_t tradingPeriod) const
{
    const TMarketPeriods& day1 = FTradingPeriodsDay1;
    const TMarketPeriods& day2 = FTradingPeriodsDay2;
    const std::int32_t r = TMarketPeriods::ConvertPeriodBetweenIntervals(tradingPeriod, day2.Interval, day1.Interval);
    if (r > FTradingPeriodCountDay1 && !SameIntervals())
        return tradingPeriod + FTradingPeriodCountDay1
               - TMarketPeriods::ConvertPeriodCountBetweenIntervals(FTradingPeriodCountDay1, day1.Interval, day2.Interval);
    return r;
}

void TTradingPeriods4AMDay::OfferDateTimeToDispatch(TDateTime offerDateTime, TDateTime& dispatchDateTimeEnding,
                                                    std::int32_t& dispatchPeriod)
{
    // An offer takes effect a minute after it is made, in the next interval but one.
    TDateTime x = IncSecond(offerDateTime, 60 + 300);
    int hour, minute, second, millis;
    DecodeTime(x, hour, minute, second, millis);
    // On a boundary itself the interval that ends there has begun already.
    if (minute % 5 == 0 && second == 0)
        x = IncSecond(x, 1);
    // Four hours back make the day turn at 04:00, so an earlier time counts towards the previous
    // date.
    x = IncMinute(x, -240);
    dispatchPeriod = static_cast<std::int32_t>(std::ceil(Frac(x) * 288)) - 1;
    dispatchDateTimeEnding = std::trunc(x) + (dispatchPeriod + 1) / 288.0;
}

} // namespace qv
