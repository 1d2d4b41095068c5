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
#include <vector>

namespace qv {

class THolidays;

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
    void StoreAggregate(std::int32_t index, double sum, TProfileDataType dataType, std::int32_t ratio, bool accumulate);
    void StoreExpanded(std::int32_t start, double value, TProfileDataType dataType, std::int32_t ratio, bool accumulate);

    TProfileData FData;
    TDayType FDayType = TDayType::dtUnknown;
    QChar FCode;
    const TProfile* FAssociated = nullptr;
    TPeakDefinition FPeakDefinition = TPeakDefinition::pdPeak0722;
    TDateTime FDate = 0;
    TMarketPeriods FMarketPeriods;
};

} // namespace qv
