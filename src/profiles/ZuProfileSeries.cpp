/*
 * Holds interval values day by day, as a TProfile per date and a TProfileSeries of consecutive
 * dates, and does scaling, averaging, conversion between intervals and CSV transfer on them. A
 * missing value is NaN throughout, and most rules here are about whether a step skips, keeps or
 * spreads it. The series finds a day by its distance from FStartDate and leaves the work within a
 * day to the TProfile. Values from another interval pass through PopulateValues and
 * ConvertPeriods, which merge or split periods. Peak scaling and schedules look at a day's type,
 * so SetDayType or SetDayTypes has to run before them.
 */
#include "ZuProfileSeries.h"

#include "Format.h"
#include "TextFile.h"
#include "Zu.Utils.DateParser.h"
#include "ZuCSVFileUtils.h"
#include "ZuDateUtils.h"
#include "ZuHolidays.h"
#include "ZuTypes.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

namespace qv {

namespace {

// The mark of a missing value. NaN is unequal even to itself, so test for it with ProfileValid and
// never with ==.
constexpr double ProfileNaN = std::numeric_limits<double>::quiet_NaN();

// False for NaN alone; infinities count as valid. Compiler options that assume there are no NaNs
// would make this test always true.
inline bool ProfileValid(double v) { return v == v; }

// The largest magnitude a double still holds with a fractional part.
constexpr double ProfileRoundLimit = 4503599627370496.0; // 2^52

} // namespace

// ---- Unit routines ----------------------------------------------------------------------

namespace ZuProfileSeries {

// The table is indexed by the number of the enumerator, so its order has to follow the enum. A
// number past the end is shown as digits, which keeps error messages usable.
QString SeasonTypeName(TSeasonType seasonType)
{
    static const std::array<QString, 5> names{QStringLiteral("None"), QStringLiteral("Monthly"),
                                              QStringLiteral("Quarterly"), QStringLiteral("Annual"),
                                              QStringLiteral("Custom")};
    const auto i = static_cast<std::size_t>(seasonType);
    return i < names.size() ? names[i] : QString::number(i);
}

// Indexed by number like SeasonTypeName. RaiseUnhandledSchedule relies on the fallback to digits,
// since it reports values that no case covers.
QString PeakScheduleName(TPeakSchedule schedule)
{
    static const std::array<QString, 6> names{QStringLiteral("psFlat"), QStringLiteral("psPeak"),
                                              QStringLiteral("psOffPeak"), QStringLiteral("ps7DayPeak"),
                                              QStringLiteral("psWOR"), QStringLiteral("psNON")};
    const auto i = static_cast<std::size_t>(schedule);
    return i < names.size() ? names[i] : QString::number(i);
}

// 0 means the season has no fixed length in months. CalculateNormalisationSchedule has to refuse
// it, because its loop would never move on to a later date.
int MonthsInSeason(TSeasonType seasonType)
{
    switch (seasonType) {
    case TSeasonType::drMonthly:
        return 1;
    case TSeasonType::drQuarterly:
        return 3;
    case TSeasonType::drAnnual:
        return 12;
    default:
        return 0;
    }
}

// Power and price are rates: merging periods takes their mean and splitting repeats the value.
// Other types are amounts, which are summed and shared out. Two half hours of 10 and 20 make an
// hour of 15 as power, but of 30 as an amount.
bool IsAveragedDataType(TProfileDataType dataType)
{
    return dataType == TProfileDataType::pdPower || dataType == TProfileDataType::pdPrice;
}

namespace {
[[noreturn]] void RaiseUnhandledSchedule(TPeakSchedule schedule)
{
    throw Exception(QStringLiteral("Unhandled PeakSchedule: ") + PeakScheduleName(schedule));
}
} // namespace

// Works on the reduced day types of SetDayType. The peak and working-day schedules want exactly
// dtWorking, so a day typed as a single weekday does not match, and psNON matches only
// dtSatSunHoliday, which SetDayType gives when asked for two day types. Off-peak applies to every
// day, because a non-working day is off-peak as a whole.
bool ScheduleAppliesToDayType(TPeakSchedule schedule, TDayType dayType)
{
    switch (schedule) {
    case TPeakSchedule::psFlat:
    case TPeakSchedule::psOffPeak:
    case TPeakSchedule::ps7DayPeak:
        return true;
    case TPeakSchedule::psPeak:
    case TPeakSchedule::psWOR:
        return dayType == TDayType::dtWorking;
    case TPeakSchedule::psNON:
        return dayType == TDayType::dtSatSunHoliday;
    }
    RaiseUnhandledSchedule(schedule);
}

namespace {
// At most two ranges: written into a fixed pair so the value-hours loop allocates
// nothing. Returns how many.
int ScheduleRanges(TPeakSchedule schedule, TDayType dayType, std::int32_t periodCount, std::int32_t peakStart,
                   std::int32_t peakEnd, std::array<TPeriodRange, 2>& out)
{
    // Ranges count from 0 and include both ends. The pair may be written even when 0 is returned,
    // so a caller must read only as many entries as the returned number.
    const bool working = dayType == TDayType::dtWorking;
    const TPeriodRange day{0, periodCount - 1};
    switch (schedule) {
    case TPeakSchedule::psFlat:
        out[0] = day;
        return 1;
    case TPeakSchedule::psPeak:
        out[0] = {peakStart, peakEnd};
        return working ? 1 : 0;
    case TPeakSchedule::psOffPeak:
        if (!working) {
            out[0] = day;
            return 1;
        }
        // With 48 periods and a peak of 14..43 the ranges are 0..13 and 44..47. A peak that
        // touches an end of the day gives a range whose end lies before its start, which callers
        // treat as empty.
        out[0] = {0, peakStart - 1};
        out[1] = {peakEnd + 1, periodCount - 1};
        return 2;
    case TPeakSchedule::ps7DayPeak:
        out[0] = {peakStart, peakEnd};
        return 1;
    case TPeakSchedule::psWOR:
        out[0] = day;
        return working ? 1 : 0;
    case TPeakSchedule::psNON:
        out[0] = day;
        return dayType == TDayType::dtSatSunHoliday ? 1 : 0;
    }
    RaiseUnhandledSchedule(schedule);
}
} // namespace

// Appends to ranges without clearing it, so a caller that reuses one vector for several days has
// to clear it in between.
void PeriodRangesForSchedule(TPeakSchedule schedule, TPeriodRanges& ranges, TDayType dayType, std::int32_t periodCount,
                             std::int32_t peakStart, std::int32_t peakEnd)
{
    std::array<TPeriodRange, 2> found;
    const int n = ScheduleRanges(schedule, dayType, periodCount, peakStart, peakEnd, found);
    ranges.insert(ranges.end(), found.begin(), found.begin() + n);
}

} // namespace ZuProfileSeries

// ---- Construction -----------------------------------------------------------------------

TProfile TProfile::CreateEmpty(TDateTime date)
{
    // The day has no periods yet; the first PopulateValues gives it those of its source.
    return TProfile(date);
}

// The market periods are set from the date first, since only they know how many periods that day
// has. InitPeriods then makes one value for each.
TProfile TProfile::CreateForDate(TDateTime date, double initialiseToValue)
{
    TProfile p(date);
    p.FMarketPeriods.InitForDate(date, true, TEnergyMarket::emAuto);
    p.InitPeriods(p.FMarketPeriods.PeriodCount, initialiseToValue);
    return p;
}

// A positive count gives that many values. A count of 0 for a real date, or a negative count,
// stores no values and only sets the market periods of the date.
TProfile TProfile::CreateForPeriodCount(std::int32_t periodCount, TDateTime date, double initialiseToValue)
{
    TProfile p(date);
    if (periodCount > 0 || (periodCount == 0 && date == 0))
        p.InitPeriods(periodCount, initialiseToValue);
    else
        p.FMarketPeriods.InitForDate(date, true, TEnergyMarket::emAuto);
    return p;
}

// Replaces all values and the market periods together, so that FData and FMarketPeriods agree on
// the number of periods. The new market periods are built in a local and stored last: if building
// them raises, the profile is unchanged. FDate has to be set before the call.
void TProfile::InitPeriods(std::int32_t periodCount, double initialiseToValue)
{
    if (periodCount < 0 || periodCount > 1440)
        throw Exception(QStringLiteral("TProfile: Number of periods must be between 0 and 1440"));
    TMarketPeriods periods;
    periods.InitForPeriodCount(periodCount, FDate, TEnergyMarket::emAuto);
    FData.assign(static_cast<std::size_t>(periodCount), initialiseToValue);
    FMarketPeriods = periods;
}

// The date, the day type and the number of periods stay; only the values and the associated object
// go.
void TProfile::Clear()
{
    FAssociated = nullptr;
    SetAllValues(ProfileNaN);
}

void TProfile::SetAllValues(double value)
{
    std::fill(FData.begin(), FData.end(), value);
}

// Does not look at the day type; SetPeakOffPeak handles non-working days by passing the off-peak
// value twice. When the profile has no peak definition PeakEnd is -1, so no period is peak and all
// get offPeak.
void TProfile::SetValues(double peak, double offPeak)
{
    const std::int32_t start = PeakStart(), end = PeakEnd(TPeakDefinition::pdNA);
    for (std::int32_t i = 0; i < Count(); ++i)
        FData[static_cast<std::size_t>(i)] = i >= start && i <= end ? peak : offPeak;
}

// numberOfDayTypes says how finely days are told apart: 1, 2, 3, 4 or 8, with any other number
// giving dtUnknown. A holiday wins over the weekday it falls on. A null holidays means that no day
// is a holiday.
void TProfile::SetDayType(const THolidays* holidays, int numberOfDayTypes)
{
    const bool holiday = holidays != nullptr && holidays->Contains(static_cast<int>(Trunc(FDate)));
    const TDayType weekday = ZuTypes::DateToDayType(FDate);
    const bool saturday = weekday == TDayType::dtSaturday, sunday = weekday == TDayType::dtSunday;
    switch (numberOfDayTypes) {
    case 1:
        FDayType = TDayType::dtAll;
        return;
    case 2:
        FDayType = holiday || saturday || sunday ? TDayType::dtSatSunHoliday : TDayType::dtWorking;
        return;
    case 3:
        // A holiday that falls on a Saturday counts with the Sundays here, because the holiday
        // test comes before the Saturday test.
        FDayType = holiday || sunday ? TDayType::dtSundayHoliday : saturday ? TDayType::dtSaturday : TDayType::dtWorking;
        return;
    case 4:
        FDayType = holiday ? TDayType::dtHoliday : saturday || sunday ? weekday : TDayType::dtWorking;
        return;
    case 8:
        FDayType = holiday ? TDayType::dtHoliday : weekday;
        return;
    default:
        FDayType = TDayType::dtUnknown;
    }
}

// Turns each period with a non-zero value into its length in hours, so the day's total is the time
// run: with half-hour periods 0, 5 and 7 become 0, 0.5 and 0.5, one hour in all. Zero and missing
// values stay as they are.
void TProfile::SetRunHours()
{
    const double hours = FMarketPeriods.HoursPerPeriod();
    for (double& v : FData)
        if (ProfileValid(v) && v != 0)
            v = hours;
}

// Date first, as InitPeriods reads it. The market periods are then overwritten with those of the
// source, so PopulateValues meets the same interval and count and copies one to one; the data type
// passed to it plays no part.
void TProfile::Clone(const TProfile& source)
{
    if (&source == this)
        return;
    FDate = source.FDate;
    FDayType = source.FDayType;
    FAssociated = source.FAssociated;
    FCode = source.FCode;
    FPeakDefinition = source.FPeakDefinition;
    InitPeriods(source.PeriodsInDay(), ProfileNaN);
    FMarketPeriods = source.FMarketPeriods;
    PopulateValues(&source, TProfileDataType::pdPower, false);
}

// ---- Access -----------------------------------------------------------------------------

void TProfile::RaiseIndexError(std::int32_t index) const
{
    // A code that was never set shows as nothing rather than a NUL character.
    const QString code = FCode.isNull() ? QString() : QString(FCode);
    // Positions count from 0, but the exception carries the period number, which counts from 1;
    // hence index + 1.
    throw EProfilePeriodException(
        Format(u"TProfile.CheckIndex: %s index %d out of bounds (0-%d); code: '%s', day-type: %s",
               {ZuDateUtils::DateToStrDMY(FDate), index, Count() - 1, code, ZuTypes::DayTypeToCode(FDayType)}),
        FDate, index + 1);
}

bool TProfile::IsValid(std::int32_t index) const
{
    return ProfileValid(FData[CheckIndex(index)]);
}

// The index counts from 0, while the market periods number from 1.
TDateTime TProfile::TimeEnding(std::int32_t index) const
{
    CheckIndex(index);
    return FMarketPeriods.PeriodToTime(index + 1, true);
}

TDateTime TProfile::DateTimeEnding(std::int32_t index) const
{
    // The last period ends at midnight, which already belongs to the next date, so a day is added
    // for it.
    const TDateTime result = FMarketPeriods.Date + TimeEnding(index);
    return TMarketPeriods::IsLastPeriodOfTheDay(result) ? result + 1.0 : result;
}

std::int32_t TProfile::CountValid() const
{
    return static_cast<std::int32_t>(std::count_if(FData.begin(), FData.end(), ProfileValid));
}

// ---- Arithmetic -------------------------------------------------------------------------

void TProfile::Add(double value)
{
    // A missing addend is ignored; adding it would turn the whole day into missing values.
    if (!ProfileValid(value))
        return;
    for (double& v : FData)
        v += value; // a missing value stays missing
}

// Unlike the whole-day Add, this one fills a gap: adding 5 to a missing value gives 5. The period
// counts from 0 here, and a missing addend returns before the period is checked.
void TProfile::Add(std::int32_t period, double value)
{
    if (!ProfileValid(value))
        return;
    double& v = FData[CheckIndex(period)];
    v = ProfileValid(v) ? v + value : value;
}

void TProfile::Multiply(double value)
{
    // A missing factor leaves the day unchanged instead of wiping it.
    if (!ProfileValid(value))
        return;
    for (double& v : FData)
        v *= value;
}

// Works position by position, so a null or a profile with another number of periods is passed over
// without an error and the day stays as it was.
void TProfile::Multiply(const TProfile* value)
{
    if (value == nullptr || value->Count() != Count())
        return;
    const double* other = value->FData.data();
    for (std::size_t i = 0; i < FData.size(); ++i)
        FData[i] *= other[i]; // NaN on either side gives NaN
}

// Does nothing unless the day type is dtWorking, so the day type has to be set first. Without a
// peak definition the end is -1 and the loop does not run.
void TProfile::MultiplyPeak(double value, TPeakDefinition peakDefinition)
{
    if (FDayType != TDayType::dtWorking || !ProfileValid(value))
        return;
    const std::int32_t start = PeakStart(), end = PeakEnd(peakDefinition);
    for (std::int32_t i = start; i <= end; ++i)
        FData[CheckIndex(i)] *= value;
}

// The counterpart of MultiplyPeak: for the same definition each period belongs to exactly one of
// the two. On a day that is not dtWorking every period is off-peak.
void TProfile::MultiplyOffPeak(double value, TPeakDefinition peakDefinition)
{
    if (!ProfileValid(value))
        return;
    for (std::int32_t i = 0; i < Count(); ++i)
        if (!IsWorkingPeak(i, peakDefinition))
            FData[static_cast<std::size_t>(i)] *= value;
}

// infinity is the value stored wherever no quotient exists: for a zero or missing divisor, and
// also for a missing dividend. Profiles with different numbers of periods are left alone.
void TProfile::Divide(const TProfile* value, double infinity)
{
    if (value == nullptr || value->Count() != Count())
        return;
    const double* other = value->FData.data();
    for (std::size_t i = 0; i < FData.size(); ++i) {
        const double d = other[i];
        FData[i] = ProfileValid(FData[i]) && ProfileValid(d) && d != 0 ? FData[i] / d : infinity;
    }
}

// A missing divisor changes nothing, while a divisor of 0 sets every value to infinity, the
// caller's substitute. Missing values take the substitute too, so pass NaN to keep them missing.
void TProfile::Divide(double value, double infinity)
{
    if (!ProfileValid(value))
        return;
    for (double& v : FData)
        v = value != 0 && ProfileValid(v) ? v / value : infinity;
}

// A negative dp rounds to the left of the decimal point: with -2, 1234 becomes 1200.
void TProfile::Round(int dp)
{
    if (dp < -20 || dp > 20)
        throw EArgumentException(QStringLiteral("TProfile.Round: dp %1 is outside -20..20").arg(dp));
    // The factor is a power with a positive exponent and is divided by where needed, since 0.01
    // and its like have no exact double.
    const double factor = std::pow(10.0, std::abs(dp));
    for (double& v : FData) {
        const double scaled = dp >= 0 ? v * factor : v / factor;
        if (!(std::fabs(scaled) < ProfileRoundLimit))
            continue; // NaN, infinities and values too large to have decimals
        // In the default rounding mode halves go to the even neighbour: 0.125 with dp 2 is scaled
        // to 12.5, rounded to 12 and stored as 0.12.
        const double r = std::nearbyint(scaled);
        v = dp >= 0 ? r / factor : r * factor;
    }
}

// Comparisons with NaN are false, so missing values stay missing and a missing limit clips
// nothing. The same holds for ClipBelow.
void TProfile::ClipAbove(double value)
{
    for (double& v : FData)
        if (v > value)
            v = value;
}

void TProfile::ClipBelow(double value)
{
    for (double& v : FData)
        if (v < value)
            v = value;
}

// Keeps the part above the limit: with a limit of 10, 14 becomes 4 and 7 becomes 0. Missing values
// stay missing, and a missing limit changes nothing.
void TProfile::ExcessAbove(double value)
{
    if (!ProfileValid(value))
        return;
    for (double& v : FData)
        if (ProfileValid(v))
            v = v > value ? v - value : 0.0;
}

// Keeps the shortfall as a positive number: with a limit of 10, 7 becomes 3 and 14 becomes 0.
void TProfile::ExcessBelow(double value)
{
    if (!ProfileValid(value))
        return;
    for (double& v : FData)
        if (ProfileValid(v))
            v = v < value ? value - v : 0.0;
}

// Energy in a period becomes the mean power over it: 5 MWh in a half hour, with two periods an
// hour, is 10 MW.
void TProfile::ConvertFromMWhToMW()
{
    Multiply(static_cast<double>(PeriodsPerHour()));
}

void TProfile::ConvertFromMWtoMWh()
{
    const double perHour = PeriodsPerHour();
    for (double& v : FData)
        v /= perHour;
}

// lastValidValue is read and updated, so the series can carry a value from one day into the next.
// Gaps before the first valid value take whatever the caller passed in.
void TProfile::FixMissingValues(double& lastValidValue)
{
    for (double& v : FData) {
        if (ProfileValid(v))
            lastValidValue = v;
        else
            v = lastValidValue;
    }
}

// Replaces each value by the mean of the valid values from averageFromTo periods before it to as
// many after it. A missing value gets the mean of its neighbours.
void TProfile::Smooth(int averageFromTo)
{
    const std::int32_t n = Count();
    if (averageFromTo <= 0 || n == 0)
        return;
    // The first window reaches furthest back; a window wider than the day is refused
    // before anything changes.
    if (averageFromTo > n)
        CheckIndex((n - averageFromTo) % n);
    // The windows read from the copy, so values already smoothed do not feed into later ones.
    const TProfileData copy = FData;
    for (std::int32_t i = 0; i < n; ++i) {
        double sum = 0;
        int valid = 0;
        for (std::int32_t k = -averageFromTo; k <= averageFromTo; ++k) {
            // The window wraps round within the same day: with 48 periods, i 0 and k -1 give
            // position 47.
            const double v = copy[static_cast<std::size_t>((i + k + n) % n)];
            if (ProfileValid(v)) {
                sum += v;
                ++valid;
            }
        }
        // A window without a valid value leaves the period as it was, which is missing, as the
        // window includes the period itself.
        if (valid > 0)
            FData[static_cast<std::size_t>(i)] = sum / valid;
    }
}

// ---- Queries ----------------------------------------------------------------------------

double TProfile::Total() const
{
    // Missing values are not skipped: a single one makes the total NaN. TotalOfValidValues is the
    // sum that passes over them.
    double sum = 0;
    for (const double v : FData)
        sum += v;
    return sum;
}

double TProfile::TotalOfValidValues() const
{
    double sum = 0;
    for (const double v : FData)
        if (ProfileValid(v))
            sum += v;
    return sum;
}

// The plain mean of the values present; a day with none gives NaN rather than a division by zero.
double TProfile::Average() const
{
    double sum = 0;
    int valid = 0;
    for (const double v : FData)
        if (ProfileValid(v)) {
            sum += v;
            ++valid;
        }
    return valid > 0 ? sum / valid : ProfileNaN;
}

double TProfile::Maximum() const
{
    // A missing value never compares greater, so a day that is empty or wholly missing returns
    // this lowest double, not NaN as the series' Maximum does.
    double result = std::numeric_limits<double>::lowest();
    for (const double v : FData)
        if (v > result)
            result = v;
    return result;
}

bool TProfile::AllValid() const
{
    return std::all_of(FData.begin(), FData.end(), ProfileValid);
}

// Adds up value times hours over the periods of a schedule. Periods may first be merged into
// groups whose mean goes through payoffFunc, so a payoff with a cap or floor depends on the
// grouping. With half hours of 10 and 20, a count of -1 gives (10 + 20) / 2 = 15, and a count of
// 24 gives one group with mean 15, divided by 1.
double TProfile::ValueHoursTotal(TPeakSchedule schedule, const TPayoffFunc& payoffFunc, int calculatePeriodCount) const
{
    // -1 means the day's own periods, without grouping; 0 would be a divisor below.
    if (calculatePeriodCount == 0 || calculatePeriodCount < -1)
        throw EArgumentException(
            QStringLiteral("TProfile.ValueHoursTotal: CalculatePeriodCount %1 is neither -1 nor positive").arg(calculatePeriodCount));
    // A day outside the schedule or without periods is worth 0, and returns before its market
    // periods are used.
    if (!ZuProfileSeries::ScheduleAppliesToDayType(schedule, FDayType) || FData.empty())
        return 0;
    // How many periods make one group: 48 standard periods for a count of 24 gives 2.
    const std::int32_t group = calculatePeriodCount == -1 ? 1 : FMarketPeriods.StandardPeriodCount / calculatePeriodCount;
    const std::int32_t perHour = FMarketPeriods.PeriodsPerHour;
    // A count finer than the data gives a group of 0, and a group longer than an hour would make
    // the final divisor 0; both are refused.
    if (group < 1 || group > perHour)
        throw EArgumentException(QStringLiteral("TProfile.ValueHoursTotal: CalculatePeriodCount %1 groups %2 periods, "
                                                "outside 1..%3 (one hour of %4-minute periods)")
                                     .arg(calculatePeriodCount).arg(group).arg(perHour).arg(FMarketPeriods.Interval));
    // Only the schedules that cover part of a day need the peak periods.
    const bool partDay = schedule == TPeakSchedule::psPeak || schedule == TPeakSchedule::psOffPeak
                         || schedule == TPeakSchedule::ps7DayPeak;
    std::array<TPeriodRange, 2> ranges;
    const int rangeCount = ZuProfileSeries::ScheduleRanges(schedule, FDayType, Count(), partDay ? PeakStart() : 0,
                                                           partDay ? PeakEnd(TPeakDefinition::pdNA) : 0, ranges);
    double result = 0;
    const double* data = FData.data();
    for (int r = 0; r < rangeCount; ++r) {
        const TPeriodRange& range = ranges[static_cast<std::size_t>(r)];
        // An empty range comes from a peak at the edge of the day or from a missing peak
        // definition, and has to be skipped before its ends are checked as positions.
        if (range.EndPeriod < range.StartPeriod)
            continue;
        // Both ends are checked once, so the loops below can read data without a check for each
        // value.
        CheckIndex(range.StartPeriod);
        CheckIndex(range.EndPeriod);
        if (group == 1 && !payoffFunc) {
            // A local sum stays in a register; the result lives across calls.
            double rangeTotal = 0;
            for (std::int32_t i = range.StartPeriod; i <= range.EndPeriod; ++i)
                if (ProfileValid(data[i]))
                    rangeTotal += data[i];
            result += rangeTotal;
            continue;
        }
        // Whole groups only: an incomplete one at the end of the range is dropped.
        for (std::int32_t first = range.StartPeriod; first + group - 1 <= range.EndPeriod; first += group) {
            double groupTotal = 0;
            for (std::int32_t i = first; i < first + group; ++i)
                if (ProfileValid(data[i]))
                    groupTotal += data[i];
            // The divisor is the size of the group, not the number of valid values, so a missing
            // value counts as zero: 10 and a missing one give 5. A wholly missing group still
            // reaches payoffFunc, with 0.
            const double mean = groupTotal / group;
            result += payoffFunc ? payoffFunc(mean) : mean;
        }
    }
    // The number of groups in an hour turns the sum into value-hours: ungrouped half hours are
    // divided by 2, hourly groups by 1.
    return result / (perHour / group);
}

std::int32_t TProfile::PeakStart() const
{
    // Every definition's peak starts at 07:00.
    return FMarketPeriods.GetPeakPeriod(TPeakDefinition::pdPeak0722, TPeakTimeType::pttPeakStart);
}

// pdNA asks for the profile's own definition. If that is pdNA as well the result is -1, which lies
// before any start and so makes the peak empty.
std::int32_t TProfile::PeakEnd(TPeakDefinition peakDef) const
{
    const TPeakDefinition definition = peakDef == TPeakDefinition::pdNA ? FPeakDefinition : peakDef;
    if (definition == TPeakDefinition::pdNA)
        return -1;
    return FMarketPeriods.GetPeakPeriod(definition, TPeakTimeType::pttPeakEnd);
}

bool TProfile::IsPeak(std::int32_t period, TPeakDefinition peakDef) const
{
    return period >= PeakStart() && period <= PeakEnd(peakDef);
}

bool TProfile::IsWorkingPeak(std::int32_t period, TPeakDefinition peakDef) const
{
    return FDayType == TDayType::dtWorking && IsPeak(period, peakDef);
}

// True when the range holds one repeated value or only missing ones; a mix of valid and missing
// values is not the same. The comparison is exact, and an empty range counts as the same.
bool TProfile::AllSameInRange(std::int32_t from, std::int32_t to) const
{
    if (to < from)
        return true;
    const double first = FData[CheckIndex(from)];
    CheckIndex(to);
    const bool firstValid = ProfileValid(first);
    for (std::int32_t i = from + 1; i <= to; ++i) {
        const double v = FData[static_cast<std::size_t>(i)];
        // When first is valid a missing v is unequal to it, so this test also catches gaps.
        if (firstValid ? v != first : ProfileValid(v))
            return false;
    }
    return true;
}

// Checks three blocks, before, within and after the peak. Each has to be constant in itself, but
// the blocks need not differ, so a flat day conforms.
bool TProfile::ConformsToPeakDefinition(TPeakDefinition peakDefinition) const
{
    const std::int32_t start = PeakStart(), end = PeakEnd(peakDefinition);
    return AllSameInRange(0, start - 1) && AllSameInRange(start, end) && AllSameInRange(end + 1, Count() - 1);
}

TPeakDefinition TProfile::AnalysePeakDefinition() const
{
    const std::int32_t start = PeakStart();
    if (!AllSameInRange(0, start - 1))
        return TPeakDefinition::pdNA;
    // The longest peak has to be tried first. For a peak that ends at 22:00 the 23:00 range is not
    // constant and the 22:00 one is; starting with 21:00 would find a constant range, then a
    // broken rest, and return pdNA. A flat day therefore gives pdPeak0723.
    for (const TPeakDefinition d : {TPeakDefinition::pdPeak0723, TPeakDefinition::pdPeak0722, TPeakDefinition::pdPeak0721}) {
        const std::int32_t end = PeakEnd(d);
        if (AllSameInRange(start, end))
            return AllSameInRange(end + 1, Count() - 1) ? d : TPeakDefinition::pdNA;
    }
    return TPeakDefinition::pdNA;
}

// ---- Population -------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseInvalidPopulatePeriod(std::int32_t period, TDateTime date)
{
    throw Exception(Format(u"Invalid period %d when populating data for %s", {period, ZuDateUtils::DateToStrOrBlank(date)}));
}

} // namespace

// A group of finer periods merged into one: the values present decide it, so a half
// hour short of some five-minute values (a gap in the feed, the last half hour of a day
// in progress) is the mean or the sum of those it has, and one with none is missing.
void TProfile::StoreAggregate(std::int32_t index, double sum, std::int32_t present, TProfileDataType dataType, bool accumulate)
{
    const double value = present == 0                                  ? ProfileNaN
                         : ZuProfileSeries::IsAveragedDataType(dataType) ? sum / present
                                                                         : sum;
    SetOrAccumulate(CheckIndex(index), value, accumulate);
}

// start counts from 0. An amount of 12 spread over 6 periods stores 2 in each, while a power or
// price of 12 stores 12 in each. A missing value makes all of them missing.
void TProfile::StoreExpanded(std::int32_t start, double value, TProfileDataType dataType, std::int32_t ratio, bool accumulate)
{
    const double each = ZuProfileSeries::IsAveragedDataType(dataType) ? value : value / ratio;
    for (std::int32_t j = 0; j < ratio; ++j)
        SetOrAccumulate(CheckIndex(start + j), each, accumulate);
}

// Takes values one at a time from next, which sets a period counted from 1 and its value and
// returns false at the end. The two intervals choose the way: 5 to 30 minutes merges 6 periods
// into one, 30 to 5 splits one into 6, and equal intervals copy. Intervals that do not divide
// evenly are refused before any value is stored.
template <class Next>
void TProfile::ConvertPeriods(const TMarketPeriods& sourcePeriods, TProfileDataType dataType, bool accumulate, Next next)
{
    const TMarketPeriods& target = FMarketPeriods;
    const TMarketPeriods& source = sourcePeriods;
    // The smaller interval becomes a divisor below, so 0 has to be stopped here.
    if (source.Interval <= 0 || target.Interval <= 0)
        ZuDatePeriod::RaiseNoInterval("TProfile.PopulateValues");
    enum class TMode { Copy, Aggregate, Expand } mode = TMode::Copy;
    std::int32_t ratio = 1;
    if (source.Interval < target.Interval) {
        if (target.Interval % source.Interval != 0)
            throw Exception(Format(u"Cannot aggregate data from interval %d to interval %d", {source.Interval, target.Interval}));
        mode = TMode::Aggregate;
        ratio = target.Interval / source.Interval;
    } else if (source.Interval > target.Interval) {
        if (source.Interval % target.Interval != 0)
            throw Exception(Format(u"Cannot expand data from interval %d to interval %d", {source.Interval, target.Interval}));
        mode = TMode::Expand;
        ratio = source.Interval / target.Interval;
    }

    std::int32_t period = 0;
    double value = 0;
    if (mode == TMode::Copy && target.PeriodCount > source.PeriodCount) {
        // More target periods than source ones (the day on which daylight saving ends):
        // the periods the clock repeats take the same source value.
        TProfileData buffer(static_cast<std::size_t>(std::max(source.PeriodCount, 0)), ProfileNaN);
        // The values are buffered because next can be run through only once, while the loop below
        // may need the same source period twice.
        for (std::int32_t read = 0; read < source.PeriodCount && next(period, value); ++read) {
            // The period is about to be a position in the buffer, so one outside the source's day
            // is refused first.
            if (period < 1 || period > source.PeriodCount)
                RaiseInvalidPopulatePeriod(period, FDate);
            buffer[static_cast<std::size_t>(period - 1)] = value;
        }
        for (std::int32_t t = 1; t <= target.PeriodCount; ++t) {
            const std::int32_t s = source.ConvertPeriod(target, t);
            if (s < 1 || s > source.PeriodCount)
                RaiseInvalidPopulatePeriod(s, FDate);
            SetOrAccumulate(CheckIndex(t - 1), buffer[static_cast<std::size_t>(s - 1)], accumulate);
        }
        return;
    }

    // The period mapping of the market periods, worked out here per mode (the intervals
    // divide, checked above) so the loops make no call and no division per value.
    const std::int32_t limit = source.PeriodCount;
    // Counts the values taken, so that never more than the source's number of periods are read.
    std::int32_t read = 0;
    if (mode == TMode::Aggregate) {
        // The starting bounds 1 and 0 hold no period, so the first value always opens a group.
        std::int32_t last = 0; // 0: no target period yet
        std::int32_t lastFirst = 1, lastEnd = 0; // the source periods of the last target period
        double sum = 0;
        std::int32_t present = 0;
        while (read < limit && next(period, value)) {
            ++read;
            if (period < 1)
                RaiseInvalidPopulatePeriod(period, FDate);
            // A period outside the current group closes it. With ratio 6, period 7 gives t 2 and
            // the bounds 7..12, and the values up to period 12 then join without a division. The
            // periods of one group have to arrive together, because returning to a group starts
            // its sum afresh.
            if (period < lastFirst || period > lastEnd) {
                const std::int32_t t = (period - 1) / ratio + 1;
                if (last != 0)
                    StoreAggregate(last - 1, sum, present, dataType, accumulate);
                sum = 0;
                present = 0;
                last = t;
                lastFirst = (t - 1) * ratio + 1;
                lastEnd = t * ratio;
            }
            if (ProfileValid(value)) {
                sum += value;
                ++present;
            }
        }
        // No later period closes the last group, so it is stored here; last is still 0 when
        // nothing was read.
        if (last != 0)
            StoreAggregate(last - 1, sum, present, dataType, accumulate);
        return;
    }
    if (mode == TMode::Expand) {
        std::int32_t last = 0;
        while (read < limit && next(period, value)) {
            ++read;
            if (period < 1)
                RaiseInvalidPopulatePeriod(period, FDate);
            // The first target period of the source period: with ratio 6, period 2 starts at 7 and
            // fills positions 6 to 11.
            const std::int32_t t = (period - 1) * ratio + 1;
            if (t != last)
                StoreExpanded(t - 1, value, dataType, ratio, accumulate);
            last = t;
        }
        return;
    }
    // With the same kind of market date on both sides the period numbers agree; otherwise each one
    // is translated by the market periods.
    const bool sameNumbering = source.MarketDateType == target.MarketDateType;
    while (read < limit && next(period, value)) {
        ++read;
        if (period < 1)
            RaiseInvalidPopulatePeriod(period, FDate);
        const std::int32_t t = sameNumbering ? period : target.ConvertPeriod(source, period);
        SetOrAccumulate(CheckIndex(t - 1), value, accumulate);
    }
}

// Stores the values of one date, converting them when their interval or number of periods differs
// from the profile's. The values need not cover the whole day; no values at all change nothing.
void TProfile::PopulateValues(const TIntervalValuesForDate& values, TProfileDataType dataType, bool accumulate)
{
    const std::int32_t count = values.Count();
    if (count == 0)
        return;
    const TEnergyMarket market = TMarketPeriods::GetActualEnergyMarket(TEnergyMarket::emAuto);
    // A complete day describes itself by its number of values. For emNZ the number has to be the
    // one that very date has; for other markets any standard count will do.
    const bool wholeDay = market == TEnergyMarket::emNZ
                              ? count == TMarketPeriods::PeriodCountForDate(values.Date(), true, TEnergyMarket::emNZ)
                              : TMarketPeriods::IsValidStandardPeriodCount(count, market);
    TMarketPeriods source;
    // An incomplete day cannot be told from its count, so the interval stored with the values
    // decides instead.
    if (wholeDay)
        source.InitForPeriodCount(count, values.Date(), TEnergyMarket::emAuto);
    else
        source.InitForInterval(values.Interval(), values.Date(), true, TEnergyMarket::emAuto);
    // A day without periods takes the shape of the source, which then leads to the direct copy
    // below.
    if (FData.empty())
        InitPeriods(source.PeriodCount, ProfileNaN);
    if (source.Interval == FMarketPeriods.Interval && source.PeriodCount == FMarketPeriods.PeriodCount) {
        // Items carry period numbers from 1, hence the step back by one. Periods without an item
        // keep their value.
        for (const auto& [key, item] : values.Items())
            SetOrAccumulate(CheckIndex(item.Period - 1), item.Value, accumulate);
        return;
    }
    // The items are handed over in the order in which Items() keeps them, by an iterator that the
    // lambda moves along between calls.
    auto it = values.Items().begin();
    const auto end = values.Items().end();
    ConvertPeriods(source, dataType, accumulate, [&](std::int32_t& period, double& value) {
        if (it == end)
            return false;
        period = it->second.Period;
        value = it->second.Value;
        ++it;
        return true;
    });
}

// A null source is an error, while a source without periods is passed over. The source is read by
// position, as period i + 1.
void TProfile::PopulateValues(const TProfile* source, TProfileDataType dataType, bool accumulate)
{
    if (source == nullptr)
        throw Exception(QStringLiteral("TProfile.PopulateValues: Source must be assigned"));
    if (source->FData.empty())
        return;
    if (FData.empty())
        InitPeriods(source->PeriodsInDay(), ProfileNaN);
    const TMarketPeriods& from = source->FMarketPeriods;
    const TProfileData& data = source->FData;
    // The same shape on both sides: values are copied position by position, and the data type has
    // no influence.
    if (from.Interval == FMarketPeriods.Interval && from.PeriodCount == FMarketPeriods.PeriodCount) {
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(data.size()); ++i)
            SetOrAccumulate(CheckIndex(i), data[static_cast<std::size_t>(i)], accumulate);
        return;
    }
    const double* values = data.data();
    const std::size_t size = data.size();
    const std::int32_t targetInterval = FMarketPeriods.Interval;
    if (from.Interval > 0 && from.Interval < targetInterval && targetInterval % from.Interval == 0) {
        // Consecutive source periods from 1: the streamed aggregation reduces to the
        // groups in order, a shorter last group included.
        const auto ratio = static_cast<std::size_t>(targetInterval / from.Interval);
        // Never reads past the stored values nor past the periods the source day has.
        const std::size_t read = std::min(size, static_cast<std::size_t>(std::max(from.PeriodCount, 0)));
        for (std::size_t g = 0; g * ratio < read; ++g) {
            const double* first = values + g * ratio;
            // With ratio 6 and 10 values the groups are 6 and 4 wide. StoreAggregate divides by
            // the values present, so the short group still gives a true mean.
            const std::size_t width = std::min(ratio, read - g * ratio);
            double sum = 0;
            std::int32_t present = 0;
            for (std::size_t k = 0; k < width; ++k)
                if (ProfileValid(first[k])) {
                    sum += first[k];
                    ++present;
                }
            StoreAggregate(static_cast<std::int32_t>(g), sum, present, dataType, accumulate);
        }
        return;
    }
    // What is left is splitting, copying between days with different period counts, and the
    // intervals ConvertPeriods refuses.
    std::size_t i = 0;
    ConvertPeriods(from, dataType, accumulate, [&](std::int32_t& period, double& value) {
        if (i >= size)
            return false;
        period = static_cast<std::int32_t>(i) + 1;
        value = values[i];
        ++i;
        return true;
    });
}

// ---- Profile series -----------------------------------------------------------------------

namespace {

// Accepts the single weekdays as well as dtWorking, so it works for whatever number of day types
// was set. The range test relies on Monday to Friday standing next to each other in the enum.
bool IsWorkingDayType(TDayType dayType)
{
    return (dayType >= TDayType::dtMonday && dayType <= TDayType::dtFriday) || dayType == TDayType::dtWorking;
}

// The definition of a peak or off-peak scaling: 07:00 to 21:00, 22:00 or 23:00.
TPeakDefinition ScalingPeakDefinition(TScalingOperator action)
{
    switch (action) {
    case TScalingOperator::soMultiplyPK0721:
    case TScalingOperator::soMultiplyOP0721:
        return TPeakDefinition::pdPeak0721;
    case TScalingOperator::soMultiplyPK0723:
    case TScalingOperator::soMultiplyOP0723:
        return TPeakDefinition::pdPeak0723;
    // ScaleBySchedule calls this only for the peak and off-peak operators, so the two 0722 ones
    // are what arrives here.
    default:
        return TPeakDefinition::pdPeak0722;
    }
}

// "dd-mm-yyyy Pnn" of the missing-value report.
QString MissingAt(TDateTime date, std::int32_t period)
{
    return Format(u"%s P%.2d", {FormatDateTime(u"dd-mm-yyyy", date, TFormatSettings::Machine()), period},
                  TFormatSettings::Machine());
}

} // namespace

void TProfileSeries::RaisePositionError(std::int32_t index) const
{
    throw EOutOfRangeException(
        Format(u"Profile series %s: position %d outside 0..%d", {FName, index, Count() - 1}));
}

std::size_t TProfileSeries::CheckDate(TDateTime date) const
{
    // Kept apart from the factor so that each item is looked at once as the days go by.
    const std::int64_t position = Trunc(date) - FStartDate;
    if (position < 0 || position >= Count())
        throw EOutOfRangeException(Format(u"Profile series %s: date %s outside %s..%s",
                                          {FName, ZuDateUtils::DateToStrDMY(date), ZuDateUtils::DateToStrDMY(FStartDate),
                                           ZuDateUtils::DateToStrDMY(EndDate())}));
    return static_cast<std::size_t>(position);
}

// Turns dates into positions, cut to the days the series has: for 10 days from day 100, the dates
// 95..103 give 0..3. -1 in either date asks for the whole series. False means no day is left,
// which includes an empty series, and the positions must then not be used.
bool TProfileSeries::ChosenRange(TDateTime startDate, TDateTime endDate, std::int32_t& first, std::int32_t& last) const
{
    if (startDate == -1 || endDate == -1) {
        first = 0;
        last = Count() - 1;
    } else {
        first = static_cast<std::int32_t>(std::max<std::int64_t>(Trunc(startDate) - FStartDate, 0));
        last = static_cast<std::int32_t>(std::min<std::int64_t>(Trunc(endDate) - FStartDate, Count() - 1));
    }
    return last >= first;
}

// Calls f for each date both series hold, with this series' day first. Days are matched by date,
// so the two may start on different days; those outside the overlap are left untouched. An empty
// other series is dealt with first, as it has no dates to compare.
template <class F>
void TProfileSeries::EachSharedDay(const TProfileSeries& other, F f)
{
    std::int32_t first = 0, last = -1;
    if (other.Count() == 0 || !ChosenRange(other.StartDate(), other.EndDate(), first, last))
        return;
    for (std::int32_t i = first; i <= last; ++i)
        f(FItems[static_cast<std::size_t>(i)], other.Profile(FStartDate + i));
}

// Builds the series anew with one profile per date, both ends included. periodsInDay chooses the
// shape: 0 makes days without periods, a positive number gives every day that many, and a negative
// one gives each day its date's own number, or a single value when multiplePeriods is false.
void TProfileSeries::Setup(TDateTime startDate, TDateTime endDate, double initialiseToValue, bool multiplePeriods,
                           std::int32_t periodsInDay)
{
    FMultiplePeriods = multiplePeriods;
    FItems.clear();
    // The old days are gone by now, so a date of 0 or a reversed range leaves an empty series.
    if (startDate == 0 || endDate == 0 || Trunc(endDate) < Trunc(startDate))
        return;
    FStartDate = static_cast<TIntDate>(Trunc(startDate));
    const auto last = static_cast<TIntDate>(Trunc(endDate));
    FItems.reserve(static_cast<std::size_t>(last - FStartDate + 1));
    for (TIntDate d = FStartDate; d <= last; ++d) {
        if (periodsInDay == 0)
            FItems.push_back(TProfile::CreateEmpty(d));
        else if (periodsInDay > 0)
            FItems.push_back(TProfile::CreateForPeriodCount(periodsInDay, d, initialiseToValue));
        else if (multiplePeriods)
            FItems.push_back(TProfile::CreateForDate(d, initialiseToValue));
        else
            FItems.push_back(TProfile::CreateForPeriodCount(1, d, initialiseToValue));
    }
}

void TProfileSeries::Clear()
{
    for (TProfile& p : FItems)
        p.Clear();
}

// Setup only lays out the dates with empty days; cloning each day then gives it its own number of
// periods. The name of this series stays.
void TProfileSeries::Clone(const TProfileSeries& source)
{
    if (&source == this)
        return;
    FItems.clear();
    Setup(source.StartDate(), source.EndDate(), ProfileNaN, true, 0);
    for (std::size_t i = 0; i < FItems.size(); ++i)
        FItems[i].Clone(source.FItems[i]);
}

// Drops the days before keepFromDate and moves FStartDate with them, since positions count from
// it: for 10 days from day 100, keeping from 103 drops 3. Dropping every day is allowed, going
// further raises an error, and an earlier date does nothing.
void TProfileSeries::TrimLeft(TIntDate keepFromDate)
{
    if (FStartDate >= keepFromDate)
        return;
    const std::int32_t drop = keepFromDate - FStartDate;
    if (drop > Count())
        RaisePositionError(drop - 1);
    FItems.erase(FItems.begin(), FItems.begin() + drop);
    FStartDate = keepFromDate;
}

// Gives dest one value a day: the mean of the day's valid values, or NaN if it has none. dest has
// to be another series, as its days are thrown away before the averages are read.
void TProfileSeries::AssignAverages(TProfileSeries& dest) const
{
    dest.Clear();
    dest.Setup(StartDate(), EndDate(), ProfileNaN, false, -1);
    for (std::size_t i = 0; i < dest.FItems.size(); ++i)
        dest.FItems[i].SetValueX(0, FItems[i].Average());
}

void TProfileSeries::PopulateValues(const TProfileSeries& source, TProfileDataType dataType, bool accumulate)
{
    EachSharedDay(source, [&](TProfile& p, const TProfile& other) { p.PopulateValues(&other, dataType, accumulate); });
}

// A date outside the series raises an error here, whereas the overload for a series ignores such
// days. Records before the bad one have been stored by then.
void TProfileSeries::PopulateValues(const TIntervalValues& values, TProfileDataType dataType, bool accumulate)
{
    for (const auto& [date, record] : values) {
        if (Count() == 0 || record.Date() < FStartDate || record.Date() > EndDate())
            throw Exception(Format(u"Invalid date %s when populating data", {ZuDateUtils::DateToStrOrBlank(record.Date())}));
        FItems[static_cast<std::size_t>(record.Date() - FStartDate)].PopulateValues(record, dataType, accumulate);
    }
}

void TProfileSeries::SetAllValues(double value) { EachDay([&](TProfile& p) { p.SetAllValues(value); }); }

void TProfileSeries::SetAllInvalidValues(double value)
{
    for (TProfile& p : FItems)
        for (std::int32_t i = 0; i < p.Count(); ++i)
            if (!p.IsValid(i))
                p.SetValueX(i, value);
}

// On a non-working day the off-peak value is passed for both parts, unless sevenDayPeak asks for a
// peak on every day.
void TProfileSeries::SetPeakOffPeak(double peak, double offPeak, bool sevenDayPeak)
{
    for (TProfile& p : FItems)
        p.SetValues(sevenDayPeak || IsWorkingDayType(p.DayType()) ? peak : offPeak, offPeak);
}

void TProfileSeries::SetWORNON(double wor, double non)
{
    for (TProfile& p : FItems)
        p.SetAllValues(IsWorkingDayType(p.DayType()) ? wor : non);
}

void TProfileSeries::SetRunHours() { EachDay([&](TProfile& p) { p.SetRunHours(); }); }

void TProfileSeries::Multiply(double value) { EachDay([&](TProfile& p) { p.Multiply(value); }); }

void TProfileSeries::Divide(double value, double infinity) { EachDay([&](TProfile& p) { p.Divide(value, infinity); }); }

void TProfileSeries::Round(int dp) { EachDay([&](TProfile& p) { p.Round(dp); }); }

void TProfileSeries::ClipAbove(double value) { EachDay([&](TProfile& p) { p.ClipAbove(value); }); }

void TProfileSeries::ClipBelow(double value) { EachDay([&](TProfile& p) { p.ClipBelow(value); }); }

void TProfileSeries::ExcessAbove(double value) { EachDay([&](TProfile& p) { p.ExcessAbove(value); }); }

void TProfileSeries::ExcessBelow(double value) { EachDay([&](TProfile& p) { p.ExcessBelow(value); }); }

void TProfileSeries::ConvertFromMWhToMW() { EachDay([&](TProfile& p) { p.ConvertFromMWhToMW(); }); }

void TProfileSeries::ConvertFromMWtoMWh() { EachDay([&](TProfile& p) { p.ConvertFromMWtoMWh(); }); }

void TProfileSeries::SetDayTypes(const THolidays* holidays, int numberOfDayTypes) { EachDay([&](TProfile& p) { p.SetDayType(holidays, numberOfDayTypes); }); }

void TProfileSeries::FixMissingValues()
{
    // Shared by all days, so a gap that starts a day takes the last value of the day before. It
    // begins as NaN, so a gap at the very start of the series stays missing.
    double lastValidValue = ProfileNaN;
    for (TProfile& p : FItems)
        p.FixMissingValues(lastValidValue);
}

void TProfileSeries::Multiply(const TProfileSeries& value)
{
    EachSharedDay(value, [](TProfile& p, const TProfile& other) { p.Multiply(&other); });
}

// Days that only one of the series has stay as they were, and so do days whose numbers of periods
// differ.
void TProfileSeries::Divide(const TProfileSeries& value, double infinity)
{
    EachSharedDay(value, [infinity](TProfile& p, const TProfile& other) { p.Divide(&other, infinity); });
}

// Sets everything from one period to another to 0, both included and counted from 1. With 48
// periods a day, from period 40 of one day to period 10 of the next clears 40..48 and 1..10.
void TProfileSeries::KnockOut(TIntDate fromDate, std::int32_t fromPeriod, TIntDate toDate, std::int32_t toPeriod)
{
    if (toDate < fromDate)
        return;
    for (TIntDate d = std::max(fromDate, FStartDate); d <= std::min(toDate, EndDate()); ++d) {
        TProfile& p = FItems[static_cast<std::size_t>(d - FStartDate)];
        // The given periods hold only on their own dates; if fromDate lies before the series, its
        // first day is cleared from period 1.
        const std::int32_t from = d == fromDate ? fromPeriod : 1;
        const std::int32_t to = d == toDate ? toPeriod : p.Count();
        for (std::int32_t period = from; period <= to; ++period)
            p.SetValueX(period - 1, 0);
    }
}

// Replaces each value by the logarithm of its ratio to the one before, across day ends: 100
// followed by 110 gives ln 1.1, about 0.095. Returns how many have no result. The first value is
// always among them, because prev starts at 0.
int TProfileSeries::TakeLogDeltas()
{
    int invalid = 0;
    double prev = 0;
    for (TProfile& p : FItems)
        for (std::int32_t i = 0; i < p.Count(); ++i) {
            const double v = p.ValueX(i);
            // The last test is negated so that a NaN ratio fails it as well as a zero or negative
            // one.
            if (!ProfileValid(v) || !ProfileValid(prev) || prev == 0 || !(v / prev > 0)) {
                p.SetValueX(i, ProfileNaN);
                ++invalid;
            } else {
                p.SetValueX(i, std::log(v / prev));
            }
            // prev takes the value read before the overwrite, even a missing one, so one gap costs
            // two results: its own and the next.
            prev = v;
        }
    return invalid;
}

// Applies to each day the amount of the schedule item in force, which is the latest one due by
// then. The items have to be in order of due date. A null or empty schedule changes nothing.
void TProfileSeries::ScaleBySchedule(const TSchedule* factors, TScalingOperator action, TRounding rounding)
{
    if (factors == nullptr || factors->Count() == 0)
        return;
    const auto& items = factors->Items();
    const int n = factors->Count();
    double factor = 0;
    int next = 0; // the item that switches next; n when none is left
    // Looks from the end for the item already in force on the first day. With items due on days
    // 100 and 105 and a series from day 102, the first gives the factor and next points to the
    // second, which takes over on day 105.
    for (int k = n - 1; k >= 0; --k)
        if (items[static_cast<std::size_t>(k)]->DueDate() <= FStartDate) {
            factor = items[static_cast<std::size_t>(k)]->Amount();
            next = k + 1;
            break;
        }
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TIntDate d = FStartDate + static_cast<TIntDate>(i);
        if (next < n && d >= items[static_cast<std::size_t>(next)]->DueDate()) {
            factor = items[static_cast<std::size_t>(next)]->Amount();
            ++next;
        }
        TProfile& p = FItems[i];
        switch (action) {
        case TScalingOperator::soAdd:
            p.Add(factor);
            break;
        case TScalingOperator::soMultiplyFlat:
            p.Multiply(factor);
            break;
        case TScalingOperator::soMultiplyPK0721:
        case TScalingOperator::soMultiplyPK0722:
        case TScalingOperator::soMultiplyPK0723:
            p.MultiplyPeak(factor, ScalingPeakDefinition(action));
            break;
        case TScalingOperator::soMultiplyOP0721:
        case TScalingOperator::soMultiplyOP0722:
        case TScalingOperator::soMultiplyOP0723:
            p.MultiplyOffPeak(factor, ScalingPeakDefinition(action));
            break;
        case TScalingOperator::soDivide:
            // NaN as the substitute makes a factor of 0 give missing values rather than
            // infinities. A missing factor leaves the day unchanged.
            p.Divide(factor, ProfileNaN);
            break;
        }
        if (rounding == TRounding::rd2dp)
            p.Round(2);
    }
}

// Makes one item per season, holding its first day and its average over all periods. The caller
// has to pass an empty pointer, which is filled only at the end, so an error leaves it empty.
void TProfileSeries::CalculateNormalisationSchedule(TSeasonType normalisationPeriod,
                                                    std::unique_ptr<TSchedule>& normalisationSchedule) const
{
    if (normalisationSchedule)
        throw Exception(QStringLiteral("Out parameter NormalisationSchedule must not be assigned."));
    auto schedule = std::make_unique<TSchedule>();
    for (TIntDate a = FStartDate; a <= EndDate();) {
        const int months = ZuProfileSeries::MonthsInSeason(normalisationPeriod);
        if (months == 0)
            throw Exception(QStringLiteral("Unsupported NormalisationSchedule ")
                            + ZuProfileSeries::SeasonTypeName(normalisationPeriod));
        // Seasons run from the first day of the series, not from calendar borders: a monthly one
        // starting on the 15th ends on the 14th. The last season may reach past the series, where
        // Average cuts it off.
        const auto last = static_cast<TIntDate>(Trunc(IncMonth(a, months))) - 1;
        schedule->Add(std::make_unique<TScheduleItem>(a, Average(TPeakSchedule::psFlat, a, last)));
        a = last + 1;
    }
    normalisationSchedule = std::move(schedule);
}

// Divides each value by the average of its season: 20 and 40 with an average of 30 become about
// 0.67 and 1.33. A season whose average is 0 becomes missing.
void TProfileSeries::Normalise(TSeasonType normalisationPeriod)
{
    std::unique_ptr<TSchedule> schedule;
    CalculateNormalisationSchedule(normalisationPeriod, schedule);
    ScaleBySchedule(schedule.get(), TScalingOperator::soDivide, TRounding::rdNone);
}

std::int32_t TProfileSeries::ValuesCount() const
{
    std::int32_t n = 0;
    for (const TProfile& p : FItems)
        n += p.Count();
    return n;
}

std::int32_t TProfileSeries::ValidValuesCount() const
{
    std::int32_t n = 0;
    for (const TProfile& p : FItems)
        n += p.CountValid();
    return n;
}

std::int32_t TProfileSeries::MissingValues() const { return ValuesCount() - ValidValuesCount(); }

// Gives the date of the first day with a gap, or -1 when there is none.
TIntDate TProfileSeries::FirstMissingValue() const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (!FItems[i].AllValid())
            return FStartDate + static_cast<TIntDate>(i);
    return -1;
}

TIntDate TProfileSeries::LastMissingValue() const
{
    // Tests and then decrements, so the unsigned counter stops at 0 without wrapping round.
    for (std::size_t i = FItems.size(); i-- > 0;)
        if (!FItems[i].AllValid())
            return FStartDate + static_cast<TIntDate>(i);
    return -1;
}

// Lists the runs of missing values as "from ... to ...", separated by commas, with periods counted
// from 1. A complete or empty series gives an empty text.
QString TProfileSeries::DescribeMissingValues() const
{
    QString text;
    if (FItems.empty() || MissingValues() == 0)
        return text;
    // Kept across the days, so a run over midnight, say from P47 to P03 of the next day, is
    // reported as one.
    bool open = false;
    for (std::size_t d = 0; d < FItems.size(); ++d) {
        const TProfile& p = FItems[d];
        const TIntDate date = FStartDate + static_cast<TIntDate>(d);
        const std::span<const double> values = p.DataDirect();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const bool valid = ProfileValid(values[i]);
            if (!valid && !open) {
                if (!text.isEmpty())
                    text += QStringLiteral(", ");
                text += QStringLiteral("from ") + MissingAt(date, static_cast<std::int32_t>(i) + 1);
                open = true;
            } else if (valid && open) {
                // The run ended on the value before: the last one of the day before at index 0.
                text += QStringLiteral(" to ")
                        + (i == 0 ? MissingAt(date - 1, FItems[d - 1].Count()) : MissingAt(date, static_cast<std::int32_t>(i)));
                open = false;
            }
        }
    }
    // A run that reaches the end of the series meets no valid value to close it.
    if (open)
        text += QStringLiteral(" to ") + MissingAt(EndDate(), FItems.back().Count());
    return text;
}

// The share of time with a valid value, from 0 to 1. Counts are weighted by the interval, so days
// with fine and coarse periods weigh the same: 24 valid half hours out of 48 give 720 / 1440 =
// 0.5. A series without periods gives 0.
double TProfileSeries::Quality() const
{
    double valid = 0, all = 0;
    for (const TProfile& p : FItems) {
        valid += static_cast<double>(p.CountValid()) * p.Interval();
        all += static_cast<double>(p.Count()) * p.Interval();
    }
    return all < 1 ? 0 : valid / all;
}

double TProfileSeries::Total() const
{
    // One missing value anywhere makes the result NaN, as it does for a single day.
    double total = 0;
    for (const TProfile& p : FItems)
        total += p.Total();
    return total;
}

double TProfileSeries::TotalOfValidValues() const
{
    double total = 0;
    for (const TProfile& p : FItems)
        total += p.TotalOfValidValues();
    return total;
}

double TProfileSeries::TotalMarketHours() const
{
    double hours = 0;
    for (const TProfile& p : FItems)
        hours += p.MarketPeriods().MarketHours;
    return hours;
}

// Adds up the days of the chosen range, with -1 for either date meaning the whole series and 0 the
// result when no day falls in it. Each day applies the grouping to its own market periods.
double TProfileSeries::ValueHoursTotal(TPeakSchedule schedule, TDateTime startDate, TDateTime endDate,
                                       const TPayoffFunc& payoffFunc, int calculatePeriodCount) const
{
    std::int32_t first = 0, last = -1;
    if (!ChosenRange(startDate, endDate, first, last))
        return 0;
    double total = 0;
    for (std::int32_t i = first; i <= last; ++i)
        total += FItems[static_cast<std::size_t>(i)].ValueHoursTotal(schedule, payoffFunc, calculatePeriodCount);
    return total;
}

// The mean over the periods of a schedule, weighted by their length: an hour of 10 and a half hour
// of 40 give (600 + 1200) / 90 = 20. Missing values are left out of both sums, whereas
// ValueHoursTotal counts them as zero. NaN means that nothing valid was found.
double TProfileSeries::Average(TPeakSchedule schedule, TDateTime startDate, TDateTime endDate) const
{
    std::int32_t first = 0, last = -1;
    double weights = 0, sum = 0;
    if (ChosenRange(startDate, endDate, first, last)) {
        TPeriodRanges ranges;
        for (std::int32_t d = first; d <= last; ++d) {
            const TProfile& p = FItems[static_cast<std::size_t>(d)];
            if (!ZuProfileSeries::ScheduleAppliesToDayType(schedule, p.DayType()))
                continue;
            const double w = p.Interval();
            // PeriodRangesForSchedule appends, so without this the ranges of earlier days would be
            // counted again. Reusing the vector also keeps its memory.
            ranges.clear();
            ZuProfileSeries::PeriodRangesForSchedule(schedule, ranges, p.DayType(), p.Count(), p.PeakStart(),
                                                     p.PeakEnd(TPeakDefinition::pdNA));
            for (const TPeriodRange& r : ranges)
                for (std::int32_t i = r.StartPeriod; i <= r.EndPeriod; ++i) {
                    const double v = p.ValueX(i);
                    if (ProfileValid(v)) {
                        weights += w;
                        sum += v * w;
                    }
                }
        }
    }
    return weights < 1 ? ProfileNaN : sum / weights;
}

double TProfileSeries::Maximum() const
{
    constexpr double start = -std::numeric_limits<double>::max();
    double result = start;
    for (const TProfile& p : FItems)
        for (double v : p.DataDirect())
            if (ProfileValid(v) && v > result)
                result = v;
    // An untouched start value means that no valid value was found, which is reported as missing.
    return result == start ? ProfileNaN : result;
}

double TProfileSeries::Minimum() const
{
    constexpr double start = std::numeric_limits<double>::max();
    double result = start;
    for (const TProfile& p : FItems)
        for (double v : p.DataDirect())
            if (ProfileValid(v) && v < result)
                result = v;
    return result == start ? ProfileNaN : result;
}

// The shortest interval of any day. Days without one are passed over, and 0 is returned only when
// no day has an interval.
std::int32_t TProfileSeries::MinInterval() const
{
    std::int32_t result = 0;
    for (const TProfile& p : FItems)
        if (result == 0)
            result = p.Interval();
        else if (p.Interval() >= 1 && p.Interval() < result)
            result = p.Interval();
    return result;
}

// Unlike ChosenRange this does not cut the dates to the series; every date from startDate to
// endDate is looked up.
std::int32_t TProfileSeries::MaxStandardPeriodCountInDateRange(TIntDate startDate, TIntDate endDate) const
{
    std::int32_t result = 0;
    for (TIntDate d = startDate; d <= endDate; ++d)
        result = std::max(result, Profile(d).MarketPeriods().StandardPeriodCount);
    return result;
}

// Looks at the month number alone, so a series over several years takes that month from all of
// them. 0 means that no day matches.
std::int32_t TProfileSeries::MaxStandardPeriodCountInMonthNumber(int monthNumber) const
{
    std::int32_t result = 0;
    for (const TProfile& p : FItems)
        if (MonthOf(p.Date()) == monthNumber)
            result = std::max(result, p.MarketPeriods().StandardPeriodCount);
    return result;
}

std::int32_t TProfileSeries::MaxStandardPeriodCountInQuarterNumber(int quarterNumber) const
{
    std::int32_t result = 0;
    for (const TProfile& p : FItems)
        if (ZuDateUtils::QuarterOf(p.Date()) == quarterNumber)
            result = std::max(result, p.MarketPeriods().StandardPeriodCount);
    return result;
}

// ---- Profile-series text file -------------------------------------------------------------

namespace {

// A header name that holds the separator or a quote is quoted, so it reads back as
// one field; every other name is written as it is.
QString HeaderField(const QString& name)
{
    // Line breaks go first, because the file is read back line by line and quoting would not
    // protect them.
    const QString field = ZuCSVFileUtils::WithoutLineBreaks(name);
    if (!field.contains(u',') && !field.contains(u'"'))
        return field;
    return u'"' + QString(field).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

[[noreturn]] void RaiseRepeatedPeriod(TIntDate day)
{
    throw Exception(QStringLiteral("Repeated Period for Date: ") + ZuDateUtils::DateToStrOrBlank(day));
}

// Runs one line's work; any error becomes the file's line error with the line quoted.
template <class F>
void InterpretLine(const QString& line, F f)
{
    try {
        f();
    } catch (const std::exception& e) {
        // The program's own exceptions carry their text as a QString; others offer only what(),
        // read as UTF-8 here.
        const auto* own = dynamic_cast<const Exception*>(&e);
        throw Exception(QStringLiteral("Cannot interpret line in file: ") + line + QStringLiteral("\r\n")
                        + (own != nullptr ? own->Message() : QString::fromUtf8(e.what())));
    }
}

} // namespace

// Writes a header and one row per value with date, period counted from 1 and value. The column of
// a named series carries FName, by which LoadFromCSV finds it again. Machine settings keep the
// number format independent of the user's.
void TProfileSeries::SaveToCSV(const QString& fileName) const
{
    const TFormatSettings machine = TFormatSettings::Machine();
    QString text;
    text.reserve(32 + ValuesCount() * 24);
    text += QStringLiteral("Date,Period,") + (FName.isEmpty() ? QStringLiteral("Value") : HeaderField(FName))
            + QStringLiteral("\r\n");
    for (const TProfile& p : FItems) {
        // Built once per day, as every row of the day starts with it. A day without a date gets an
        // empty field, so the columns stay in place.
        const QString date = p.Date() > 0 ? ZuDateUtils::DateToStrDMY(p.Date()) + u',' : QStringLiteral(",");
        const std::span<const double> values = p.DataDirect();
        for (std::size_t i = 0; i < values.size(); ++i) {
            text += date;
            text += QString::number(i + 1);
            text += u',';
            text += FloatToStr(values[i], machine);
            text += QStringLiteral("\r\n");
        }
    }
    TextFile::Write(fileName, text, TTextFormat{});
}

// Fills the days of a series that has been set up already from the column named FName. Rows hold
// either a date and a period or the date and time at which a period ends; the pattern found in the
// dates decides for the whole file. Rows outside the series are skipped, and the series changes
// only at the very end.
void TProfileSeries::LoadFromCSV(const QString& fileName, TProfileDataType profileDataType)
{
    const TFormatSettings machine = TFormatSettings::Machine();
    TTextFormat format;
    const QStringList lines = TextFile::ReadLines(fileName, format);

    QString sample;
    const TDatePattern pattern = TDateParser::AnalyseDate(lines, sample);
    if (pattern.DateType() == TDateType::dtUnknown)
        throw Exception(QStringLiteral("Unable to parse date: \"") + sample + u'"');
    const bool stamps = pattern.DateType() == TDateType::dtDateTime;

    const QStringList header = lines.isEmpty() ? QStringList() : ZuCSVFileUtils::SplitCSVLine(lines.front());
    // Column 0 holds the dates, so the test below refuses both a name that was not found, -1, and
    // one that matches the date column.
    qsizetype column = -1;
    for (qsizetype i = 0; i < header.size() && column < 0; ++i)
        if (header[i].compare(FName, Qt::CaseInsensitive) == 0)
            column = i;
    if (column < 1)
        throw Exception(QStringLiteral("Unable to match column \"") + FName + QStringLiteral("\" in CSV file \"")
                        + QFileInfo(fileName).fileName() + u'"');

    TIntervalValues values;
    // The fields of a data line, checked for the value column.
    auto fieldsOf = [&](const QString& line) {
        QStringList fields = ZuCSVFileUtils::SplitCSVLine(line);
        if (fields.size() < column + 1)
            throw Exception(QStringLiteral("Value Column: ") + FName + QStringLiteral(" not Found"));
        return fields;
    };
    auto stampOf = [&](const QStringList& fields) {
        return TDateParser::Parse(fields[0].trimmed(), pattern).ToSystemDateTime();
    };
    auto valueOf = [&](const QStringList& fields) { return StrToFloat(fields[column].trimmed(), machine); };
    // Applied after the date has been read but before the value, so a skipped row needs a readable
    // date while its value is not looked at.
    auto inSeries = [&](TIntDate day) { return Count() > 0 && day >= FStartDate && day <= EndDate(); };

    // First pass: the date form's values, or the number of stamps of each day.
    TIntervalValuesForDate* record = nullptr;
    TIntDate previousDay = 0;
    std::int32_t counter = 0;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QString& line = lines[n];
        if (line.trimmed().isEmpty())
            continue;
        InterpretLine(line, [&] {
            const QStringList fields = fieldsOf(line);
            TIntDate day = 0;
            std::int32_t period = 0;
            if (stamps) {
                // The day whose period ends at the stamp: midnight ends the day before. Taken
                // from the stamp itself, since a date period rolls the extra half hours of
                // the day daylight saving ends over into the next day.
                day = static_cast<TIntDate>(TMarketPeriods::DateFromDateTimeEnding(stampOf(fields)));
            } else {
                day = static_cast<TIntDate>(Trunc(stampOf(fields)));
                period = DecimalToInt(fields.size() > 1 ? fields[1].trimmed() : QString());
            }
            if (!inSeries(day))
                return;
            // Rows of one day usually follow each other, so the record is looked up only when the
            // day changes. try_emplace keeps the entries of a day met before.
            if (record == nullptr || day != previousDay) {
                record = &values.try_emplace(day, day, 0).first->second;
                previousDay = day;
                counter = 0;
            }
            if (stamps) {
                ++counter;
                // Only counted here; a day resumed after another day's rows meets its
                // own entries again.
                if (record->Items().count(counter) != 0)
                    RaiseRepeatedPeriod(day);
                // A placeholder that makes Count() the number of stamps in the day; the value
                // itself is read in the second pass.
                record->Add(counter, ProfileNaN);
            } else {
                if (record->Items().count(period) != 0)
                    RaiseRepeatedPeriod(day);
                record->Add(period, valueOf(fields));
            }
        });
    }

    // Every day read must be a whole day.
    const TEnergyMarket market = TMarketPeriods::GetActualEnergyMarket(TEnergyMarket::emAuto);
    for (auto& [day, dayRecord] : values) {
        const std::int32_t n = dayRecord.Count();
        const bool whole = market == TEnergyMarket::emNZ
                               ? n == TMarketPeriods::PeriodCountForDate(day, true, TEnergyMarket::emNZ)
                               : TMarketPeriods::IsValidStandardPeriodCount(n, market);
        if (!whole)
            throw Exception(Format(u"Invalid period count for date %s", {ZuDateUtils::DateToStrOrBlank(day)}));
        // The number of values gives the interval: 48 in a day make 30 minutes. The stamps need
        // it, as their period cannot be worked out without it; this is why they take two passes.
        dayRecord.SetInterval(TMarketPeriods().InitForPeriodCount(n, 0, TEnergyMarket::emAuto).Interval);
        // The placeholders have to go, or the second pass would report each period as repeated.
        if (stamps)
            dayRecord.Clear();
    }

    // Second pass, stamps only: each stamp's period within its day.
    if (stamps) {
        // The stamps stored so far. When daylight saving ends the same clock time comes twice, and
        // the second one has to be given the later period.
        std::set<std::int64_t> used;
        for (qsizetype n = 1; n < lines.size(); ++n) {
            const QString& line = lines[n];
            if (line.trimmed().isEmpty())
                continue;
            InterpretLine(line, [&] {
                const QStringList fields = fieldsOf(line);
                const TDateTime stamp = stampOf(fields);
                const auto day = static_cast<TIntDate>(TMarketPeriods::DateFromDateTimeEnding(stamp));
                if (!inSeries(day))
                    return;
                const auto found = values.find(day);
                if (found == values.end())
                    return;
                TIntervalValuesForDate& dayRecord = found->second;
                // Whole milliseconds compare exactly, while two doubles for the same time might
                // differ in their last digits.
                const std::int64_t key = DateTimeToMilliseconds(stamp);
                const bool recurring = used.count(key) != 0;
                const std::int32_t period
                    = TMarketPeriods()
                          .InitForInterval(dayRecord.Interval(), day, true, TEnergyMarket::emAuto)
                          .TimeToPeriod(Frac(stamp), true, recurring);
                // Two stamps that lead to the same period would overwrite each other silently, so
                // this is an error.
                if (dayRecord.Items().count(period) != 0)
                    RaiseRepeatedPeriod(day);
                dayRecord.Add(period, valueOf(fields));
                used.insert(key);
            });
        }
    }

    // Filled into copies first, so that a day the population refuses leaves every
    // day as it was.
    std::vector<std::pair<std::size_t, TProfile>> filled;
    filled.reserve(values.size());
    for (const auto& [day, dayRecord] : values) {
        const auto position = static_cast<std::size_t>(day - FStartDate);
        filled.emplace_back(position, FItems[position]);
        filled.back().second.PopulateValues(dayRecord, profileDataType, false);
    }
    // Reached only when every day has been populated. Days without rows in the file keep their
    // values.
    for (auto& [position, profile] : filled)
        FItems[position] = std::move(profile);
}

} // namespace qv
