#pragma once
// One market day of interval values (TProfile) with the schedule routines and the
// small types of the profile library. NaN marks a missing value throughout.

#include "DateTimeCore.h"
#include "ZuExceptions.h"
#include "ZuMarketDateTime.h"
#include "ZuTypes.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <memory>
#include <vector>

namespace qv {

class THolidays;
class TSchedule;

enum class TPeakSchedule : std::uint8_t { psFlat, psPeak, psOffPeak, ps7DayPeak, psWOR, psNON };

// How values combine when intervals change: rates are averaged and repeated, amounts
// summed and divided.
enum class TProfileDataType : std::uint8_t { pdPower, pdEnergy, pdPrice, pdPayment, pdTimeWeightedQuantity };

enum class TScalingOperator : std::uint8_t {
    soAdd,
    soMultiplyFlat,
    soMultiplyPK0721,
    soMultiplyPK0722,
    soMultiplyPK0723,
    soMultiplyOP0721,
    soMultiplyOP0722,
    soMultiplyOP0723,
    soDivide,
};

enum class TRounding : std::uint8_t { rdNone, rd2dp };

enum class TSeasonType : std::uint8_t { drNone, drMonthly, drQuarterly, drAnnual, drCustom };

// Zero-based indices, both included.
struct TPeriodRange
{
    std::int32_t StartPeriod = 0;
    std::int32_t EndPeriod = 0;
    bool operator==(const TPeriodRange&) const = default;
};
using TPeriodRanges = std::vector<TPeriodRange>;

using TPayoffFunc = std::function<double(double)>;
using TProfileData = std::vector<double>;

struct TIntervalValue
{
    std::int32_t Period = 0; // 1-based period of the day
    double Value = 0;
};

// One day of raw values by period number, for the periods the source had.
class TIntervalValuesForDate
{
public:
    using TItems = std::map<std::int32_t, TIntervalValue>;

    TIntervalValuesForDate() = default;
    TIntervalValuesForDate(std::int32_t date, std::int32_t interval) : FDate(date), FInterval(interval) {}

    std::int32_t Date() const { return FDate; }
    void SetDate(std::int32_t value) { FDate = value; }
    // Minutes per period of the values.
    std::int32_t Interval() const { return FInterval; }
    void SetInterval(std::int32_t value) { FInterval = value; }

    void AddOrSetValue(std::int32_t key, const TIntervalValue& value) { FItems[key] = value; }
    // The entry of its own period.
    void Add(std::int32_t period, double value) { FItems[period] = TIntervalValue{period, value}; }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    // In ascending key order.
    const TItems& Items() const { return FItems; }

private:
    std::int32_t FDate = 0;
    std::int32_t FInterval = 0;
    TItems FItems;
};

// Day records by date; visited in ascending date order.
using TIntervalValues = std::map<TIntDate, TIntervalValuesForDate>;

// An index outside a profile; Period is the index + 1.
class EProfilePeriodException : public EUnexpectedException
{
public:
    EProfilePeriodException(const QString& msg, TDateTime date, std::int32_t period)
        : EUnexpectedException(msg), FDate(date), FPeriod(period)
    {
    }
    TDateTime Date() const { return FDate; }
    std::int32_t Period() const { return FPeriod; }

private:
    TDateTime FDate;
    std::int32_t FPeriod;
};

namespace ZuProfileSeries {
// "None", "Monthly", "Quarterly", "Annual", "Custom".
QString SeasonTypeName(TSeasonType seasonType);
// "psFlat", ...; the ordinal outside the enumeration.
QString PeakScheduleName(TPeakSchedule schedule);
// 1, 3 and 12 for monthly, quarterly and annual; 0 for the others.
int MonthsInSeason(TSeasonType seasonType);
// pdPower and pdPrice.
bool IsAveragedDataType(TProfileDataType dataType);
// Exception "Unhandled PeakSchedule: <name>" for a value outside the enumeration.
bool ScheduleAppliesToDayType(TPeakSchedule schedule, TDayType dayType);
// Appends the ranges of indices a schedule covers on a day of that type.
void PeriodRangesForSchedule(TPeakSchedule schedule, TPeriodRanges& ranges, TDayType dayType, std::int32_t periodCount,
                             std::int32_t peakStart, std::int32_t peakEnd);
} // namespace ZuProfileSeries

class TProfile
{
public:
    // The date, dtUnknown, pdPeak0722; no values and no market periods.
    static TProfile CreateEmpty(TDateTime date);
    // One value per market period of the date (change days included).
    static TProfile CreateForDate(TDateTime date, double initialiseToValue);
    // Values for a positive count, or none for 0 on date 0; a negative count, or 0 with
    // a date, gives no values but the date's market periods.
    static TProfile CreateForPeriodCount(std::int32_t periodCount, TDateTime date, double initialiseToValue);

    // Exception "TProfile: Number of periods must be between 0 and 1440" outside 0..1440.
    void InitPeriods(std::int32_t periodCount, double initialiseToValue);
    // Every value missing, the associated profile forgotten; the count stays.
    void Clear();
    void SetAllValues(double value);
    void SetValues(double peak, double offPeak);
    // Holidays may be null.
    void SetDayType(const THolidays* holidays, int numberOfDayTypes);
    void SetRunHours();
    void Clone(const TProfile& source);

    double ValueX(std::int32_t index) const { return FData[CheckIndex(index)]; }
    void SetValueX(std::int32_t index, double value) { FData[CheckIndex(index)] = value; }
    bool IsValid(std::int32_t index) const;
    TDateTime TimeEnding(std::int32_t index) const;
    TDateTime DateTimeEnding(std::int32_t index) const;

    std::int32_t Count() const { return static_cast<std::int32_t>(FData.size()); }
    std::int32_t CountValid() const;
    std::int32_t PeriodsInDay() const { return FMarketPeriods.PeriodCount; }
    std::int32_t Interval() const { return FMarketPeriods.Interval; }
    std::int32_t PeriodsPerHour() const { return FMarketPeriods.PeriodsPerHour; }
    TDateTime Date() const { return FDate; }
    const TMarketPeriods& MarketPeriods() const { return FMarketPeriods; }
    std::span<const double> DataDirect() const { return FData; }

    TDayType DayType() const { return FDayType; }
    void SetDayTypeValue(TDayType value) { FDayType = value; }
    QChar Code() const { return FCode; }
    void SetCode(QChar value) { FCode = value; }
    // Not owned.
    const TProfile* Associated() const { return FAssociated; }
    void SetAssociated(const TProfile* value) { FAssociated = value; }
    TPeakDefinition PeakDefinition() const { return FPeakDefinition; }
    void SetPeakDefinition(TPeakDefinition value) { FPeakDefinition = value; }

    // Arithmetic in place. A NaN scalar, and a null profile or one of another count,
    // change nothing.
    void Add(double value);
    void Add(std::int32_t period, double value);
    void Multiply(double value);
    void Multiply(const TProfile* value);
    void MultiplyPeak(double value, TPeakDefinition peakDefinition);
    void MultiplyOffPeak(double value, TPeakDefinition peakDefinition);
    // Where the ratio is undefined the value becomes infinity (the caller's choice).
    void Divide(const TProfile* value, double infinity);
    void Divide(double value, double infinity);
    // Halves to even; EArgumentException naming dp outside -20..20, before any change.
    void Round(int dp);
    void ClipAbove(double value);
    void ClipBelow(double value);
    void ExcessAbove(double value);
    void ExcessBelow(double value);
    void ConvertFromMWhToMW();
    void ConvertFromMWtoMWh();
    // Missing values take the last valid one; the caller carries it from day to day.
    void FixMissingValues(double& lastValidValue);
    // Each value becomes the mean of the valid values within averageFromTo periods,
    // the window wrapping round the day.
    void Smooth(int averageFromTo);

    double Total() const;
    double TotalOfValidValues() const;
    double Average() const;
    double Maximum() const;
    bool AllValid() const;
    // calculatePeriodCount: -1 for every period, else the groups per standard day
    // whose means are summed (24: hourly). EArgumentException naming a count of 0 or
    // below -1, or one whose group is shorter than a period or longer than an hour.
    double ValueHoursTotal(TPeakSchedule schedule, const TPayoffFunc& payoffFunc, int calculatePeriodCount) const;

    // Zero-based indices; PeakEnd of pdNA is that of the profile's own definition.
    std::int32_t PeakStart() const;
    std::int32_t PeakEnd(TPeakDefinition peakDef) const;
    std::int32_t PeakPeriodCount() const { return PeakEnd(TPeakDefinition::pdNA) - PeakStart() + 1; }
    bool IsPeak(std::int32_t period, TPeakDefinition peakDef) const;
    bool IsOffPeak(std::int32_t period, TPeakDefinition peakDef) const { return !IsPeak(period, peakDef); }
    bool IsWorkingPeak(std::int32_t period, TPeakDefinition peakDef) const;

    TPeakDefinition AnalysePeakDefinition() const;
    bool ConformsToPeakDefinition(TPeakDefinition peakDefinition) const;
    bool IsAllSameValues() const { return AllSameInRange(0, Count() - 1); }

    void PopulateValues(const TIntervalValuesForDate& values, TProfileDataType dataType, bool accumulate);
    // Exception "TProfile.PopulateValues: Source must be assigned" for null.
    void PopulateValues(const TProfile* source, TProfileDataType dataType, bool accumulate);

private:
    explicit TProfile(TDateTime date) : FDate(date) {}

    // The index as a position; EProfilePeriodException outside the values.
    std::size_t CheckIndex(std::int32_t index) const
    {
        if (index < 0 || index >= Count())
            RaiseIndexError(index);
        return static_cast<std::size_t>(index);
    }
    [[noreturn]] void RaiseIndexError(std::int32_t index) const;
    bool AllSameInRange(std::int32_t from, std::int32_t to) const;

    template <class Next>
    void ConvertPeriods(const TMarketPeriods& sourcePeriods, TProfileDataType dataType, bool accumulate, Next next);
    void SetOrAccumulate(std::size_t index, double value, bool accumulate)
    {
        double& target = FData[index];
        target = accumulate && target == target ? target + value : value;
    }
    void StoreAggregate(std::int32_t index, double sum, std::int32_t present, TProfileDataType dataType, bool accumulate);
    void StoreExpanded(std::int32_t start, double value, TProfileDataType dataType, std::int32_t ratio, bool accumulate);

    TProfileData FData;
    TDayType FDayType = TDayType::dtUnknown;
    QChar FCode;
    const TProfile* FAssociated = nullptr;
    TPeakDefinition FPeakDefinition = TPeakDefinition::pdPeak0722;
    TDateTime FDate = 0;
    TMarketPeriods FMarketPeriods;
};

// A dated run of day profiles, one per calendar day from StartDate without gaps. Days
// may differ in their period counts (half-hour and five-minute days, daylight-saving
// days). Positions and dates outside the series raise EOutOfRangeException naming them.
class TProfileSeries
{
public:
    TProfileSeries() = default;
    TProfileSeries(const TProfileSeries&) = delete;
    TProfileSeries& operator=(const TProfileSeries&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    bool MultiplePeriods() const { return FMultiplePeriods; }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    std::int32_t NumberOfPeriods() const { return ValuesCount(); }
    TIntDate StartDate() const { return FStartDate; }
    TIntDate EndDate() const { return FStartDate + Count() - 1; }
    const std::vector<TProfile>& Profiles() const { return FItems; }

    // By list position.
    TProfile& Items(std::int32_t index) { return FItems[CheckPosition(index)]; }
    const TProfile& Items(std::int32_t index) const { return FItems[CheckPosition(index)]; }
    TProfile& operator[](std::int32_t index) { return Items(index); }
    const TProfile& operator[](std::int32_t index) const { return Items(index); }
    // By date.
    TProfile& Profile(TDateTime readDate) { return FItems[CheckDate(readDate)]; }
    const TProfile& Profile(TDateTime readDate) const { return FItems[CheckDate(readDate)]; }
    // Replaces the profile at a list position.
    void SetProfile(std::int32_t index, TProfile profile) { FItems[CheckPosition(index)] = std::move(profile); }
    // Value Period - 1 of the day Date; the interval of dp plays no part.
    double Value(const TDatePeriod& dp) const { return Profile(dp.Date).ValueX(dp.Period - 1); }
    void SetValue(const TDatePeriod& dp, double value) { Profile(dp.Date).SetValueX(dp.Period - 1, value); }

    // PeriodsInDay 0: days without values; above 0: that count every day; below 0: each
    // day's own count with multiplePeriods, else one value a day. A zero or reversed
    // range leaves the series empty and StartDate as it was.
    void Setup(TDateTime startDate, TDateTime endDate, double initialiseToValue, bool multiplePeriods,
               std::int32_t periodsInDay);
    // Every value missing; the days stay.
    void Clear();
    // Copies the days (not the name).
    void Clone(const TProfileSeries& source);
    void TrimLeft(TIntDate keepFromDate);
    // dest gets one value a day: the mean of this series' valid values of the day.
    void AssignAverages(TProfileSeries& dest) const;

    // Over the days both series hold.
    void PopulateValues(const TProfileSeries& source, TProfileDataType dataType, bool accumulate);
    // Exception "Invalid date <date> when populating data" for a record outside the
    // series; the days before it stay filled.
    void PopulateValues(const TIntervalValues& values, TProfileDataType dataType, bool accumulate);

    // The profile operations of the same names, on every day.
    void SetAllValues(double value);
    void SetAllInvalidValues(double value);
    void SetPeakOffPeak(double peak, double offPeak, bool sevenDayPeak);
    void SetWORNON(double wor, double non);
    void SetRunHours();
    void Multiply(double value);
    void Divide(double value, double infinity);
    void Round(int dp);
    void ClipAbove(double value);
    void ClipBelow(double value);
    void ExcessAbove(double value);
    void ExcessBelow(double value);
    void ConvertFromMWhToMW();
    void ConvertFromMWtoMWh();
    // Holidays may be null.
    void SetDayTypes(const THolidays* holidays, int numberOfDayTypes);
    void FixMissingValues();
    // Day by day over the days both series hold.
    void Multiply(const TProfileSeries& value);
    void Divide(const TProfileSeries& value, double infinity);
    // Sets periods (from 1) to 0 from FromPeriod of FromDate to ToPeriod of ToDate.
    void KnockOut(TIntDate fromDate, std::int32_t fromPeriod, TIntDate toDate, std::int32_t toPeriod);
    // Each value becomes ln(value / the value before it), across days; returns how
    // many became NaN (the first always does).
    int TakeLogDeltas();
    // A step function of dated factors; days before the first item get the factor 0.
    void ScaleBySchedule(const TSchedule* factors, TScalingOperator action, TRounding rounding);
    // One item per month, quarter or year from StartDate: the flat average of the span.
    // Exception when normalisationSchedule is already assigned, and for another season
    // type (then it stays null).
    void CalculateNormalisationSchedule(TSeasonType normalisationPeriod, std::unique_ptr<TSchedule>& normalisationSchedule) const;
    // Divides every day by the flat average of its span.
    void Normalise(TSeasonType normalisationPeriod);

    std::int32_t ValuesCount() const;
    std::int32_t ValidValuesCount() const;
    std::int32_t MissingValues() const;
    // Day numbers; -1 when no day holds a missing value.
    TIntDate FirstMissingValue() const;
    TIntDate LastMissingValue() const;
    // "from dd-mm-yyyy Pnn to dd-mm-yyyy Pnn, ..." for the runs of missing values.
    QString DescribeMissingValues() const;
    // Minutes of valid values over minutes of all values; 0 for an empty series.
    double Quality() const;
    double Total() const;
    double TotalOfValidValues() const;
    double TotalMarketHours() const;
    // Dates of -1 choose every day.
    double ValueHoursTotal(TPeakSchedule schedule, TDateTime startDate, TDateTime endDate, const TPayoffFunc& payoffFunc,
                           int calculatePeriodCount) const;
    // Time-weighted over the periods of the schedule; NaN when none is valid.
    double Average(TPeakSchedule schedule, TDateTime startDate, TDateTime endDate) const;
    // NaN when no value is valid.
    double Maximum() const;
    double Minimum() const;
    // Minutes; 0 for an empty series.
    std::int32_t MinInterval() const;
    std::int32_t MaxStandardPeriodCountInDateRange(TIntDate startDate, TIntDate endDate) const;
    // 0 when no day is of that month (quarter).
    std::int32_t MaxStandardPeriodCountInMonthNumber(int monthNumber) const;
    std::int32_t MaxStandardPeriodCountInQuarterNumber(int quarterNumber) const;

    // A machine file: "Date,Period,<name>", then date ("dd/mm/yyyy"), period and value
    // ("." decimals, "NAN" for missing) per line; UTF-8, CR LF, saved atomically.
    void SaveToCSV(const QString& fileName) const;
    // Fills the days already set up from such a file, or from one with time-ending
    // stamps in the first column. A file that fails to read changes no value.
    void LoadFromCSV(const QString& fileName, TProfileDataType profileDataType);

private:
    std::size_t CheckPosition(std::int32_t index) const
    {
        if (index < 0 || index >= Count())
            RaisePositionError(index);
        return static_cast<std::size_t>(index);
    }
    std::size_t CheckDate(TDateTime date) const;
    [[noreturn]] void RaisePositionError(std::int32_t index) const;
    // The positions chosen by the date-range rule; false when none.
    bool ChosenRange(TDateTime startDate, TDateTime endDate, std::int32_t& first, std::int32_t& last) const;
    template <class F>
    void EachDay(F f)
    {
        for (TProfile& p : FItems)
            f(p);
    }
    // f(this series' day, other's day) for the days both hold.
    template <class F>
    void EachSharedDay(const TProfileSeries& other, F f);

    QString FName;
    TIntDate FStartDate = 0;
    bool FMultiplePeriods = false;
    std::vector<TProfile> FItems;
};

} // namespace qv
