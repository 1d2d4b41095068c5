#pragma once
// Seasons of a profile series: a month, quarter, year or a span from a given day, each
// holding one average-day profile per day type, flat, peak and off-peak figures and a
// peak mask per day type and period; the list builds them, finds the season of a day,
// aggregates a series into them and tests them against the peak definitions.

#include "ZuMarketDateTime.h"
#include "ZuProfileSeries.h"
#include "ZuStatistics.h"
#include "ZuTypes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

class THolidays;
class TSchedule;

// Periods per day of a fixed season, by its number.
using TPeriodCountForSeasonMonthFunc = std::function<std::int32_t(std::int32_t seasonNumber)>;
// Periods per day of a season, by its first and last day.
using TPeriodCountForSeasonDatesFunc = std::function<std::int32_t(TIntDate firstDay, TIntDate lastDay)>;

constexpr int DayTypeCount = 13;

class TSeason
{
public:
    // Exception "TSeason: Invalid From Date" for a from-date of 0 or less,
    // EOutOfRangeException for a number of day types other than 1, 2, 3, 4 or 8. A
    // monthly season is named by the user's abbreviated month, a quarter "Q<n>", any
    // other by its from-date in dateFormat (empty: the user's short date).
    TSeason(TSeasonType seasons, TDateTime fromDate, int numberOfDayTypes, std::int32_t periodsInDay,
            TPeakDefinition peakDefinition, const QString& dateFormat);
    TSeason(const TSeason&) = delete;
    TSeason& operator=(const TSeason&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    // The first day of a custom season; the number of a fixed one.
    TIntDate FromDate() const { return FFromDate; }
    std::int32_t PeriodsInDay() const { return FPeriodsInDay; }
    int NumberOfDayTypes() const { return FNumberOfDayTypes; }
    // The field only; the profiles stay.
    void SetNumberOfDayTypes(int value) { FNumberOfDayTypes = value; }
    double Flat() const { return FFlat; }
    void SetFlat(double value) { FFlat = value; }
    double Peak() const { return FPeak; }
    void SetPeak(double value) { FPeak = value; }
    double OffPeak() const { return FOffPeak; }
    void SetOffPeak(double value) { FOffPeak = value; }
    bool IsFlatValid() const { return FFlat == FFlat; }
    bool IsPeakValid() const { return FPeak == FPeak; }
    bool IsOffPeakValid() const { return FOffPeak == FOffPeak; }

    // Null for a day type the season does not hold.
    const TProfile* Profile(TDayType dayType) const { return FProfile[static_cast<std::size_t>(dayType)].get(); }
    TProfile* Profile(TDayType dayType) { return FProfile[static_cast<std::size_t>(dayType)].get(); }
    // Period is a 0-based index; EOutOfRangeException naming it outside the day.
    bool IsPeak(TDayType dayType, std::int32_t period) const;
    void SetIsPeak(TDayType dayType, std::int32_t period, bool value);

    // Masks from a definition: 07:00 to its end hour on weekdays, dtWorking and dtAll.
    void SetPeak(TPeakDefinition peakDefinition);
    // Each period takes the flag of its half hour, every day type its own row.
    void SetCustomPeak(const TCustomHalfHourlyPeak& halfHourlyPeak);
    // Every held profile becomes Peak on peak periods and OffPeak elsewhere.
    void FillPeakOffPeak();
    void SetProfileDayTypes(const THolidays* holidays, int numberOfDayTypes);

    // Every held profile divided, a divisor of 0 and missing values giving 0.
    void DivideBy(double value);
    bool HasPrices() const;
    // Exception "Unsupported number of day types." outside 1 to 3.
    bool ConformsToPeakDefinition(TPeakDefinition peakDefinition) const;
    // Fills the figures and profiles from the days of dataSeries linked to this season.
    // weightingSeries may be null; it must start on dataSeries' first day
    // (EArgumentException naming both dates). Nothing changes on failure.
    void Aggregate(const TProfileSeries& dataSeries, TOperator statsOperator, TProfileDataType dataType,
                   const TProfileSeries* weightingSeries);

    // Whether a day's link points at one of this season's profiles.
    bool Holds(const TProfile* profile) const;

private:
    std::size_t MaskIndex(TDayType dayType, std::int32_t period) const;
    void ClearMasks();
    // The profile the peak analysis compares against: dtAll or dtWorking.
    const TProfile* ReferenceProfile() const;

    QString FName;
    int FNumberOfDayTypes = 0;
    TIntDate FFromDate = 0;
    double FFlat = 0;
    double FPeak = 0;
    double FOffPeak = 0;
    std::array<std::unique_ptr<TProfile>, DayTypeCount> FProfile;
    // Day type by day type, PeriodsInDay flags each.
    std::vector<std::uint8_t> FIsPeak;
    std::int32_t FPeriodsInDay = 0;
};

// The seasons of one kind, in the order built; owns them.
class TSeasonList
{
public:
    // Exception "TSeasonList: Invalid number of day-types" outside 1, 2, 3, 4 and 8.
    TSeasonList(TSeasonType seasons, int dayTypes, TPeakDefinition peakDefinition);
    TSeasonList(const TSeasonList&) = delete;
    TSeasonList& operator=(const TSeasonList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // EOutOfRangeException naming the position outside the list.
    TSeason& Items(int index) const;
    TSeason& operator[](int index) const { return Items(index); }

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    TSeasonType SeasonType() const { return FSeasonType; }
    void SetSeasonType(TSeasonType value) { FSeasonType = value; }
    int NumberOfDayTypes() const { return FDayTypes; }
    void SetNumberOfDayTypes(int value) { FDayTypes = value; }
    const QString& CustomDateFormat() const { return FCustomDateFormat; }
    void SetCustomDateFormat(const QString& value) { FCustomDateFormat = value; }

    // Months 1..12, quarters 1..4 or the one year; nothing for a custom list.
    void AddFixedSeasons(const TPeriodCountForSeasonMonthFunc& periodCountForSeasonMonthFunc);
    void AddFixedSeasons(std::int32_t periodCount);
    // Null for a custom list.
    TSeason* AddFixedSeason(std::int32_t seasonNumber, std::int32_t periodCount);
    // Null for a list that is not custom; the season already starting on that day
    // when there is one. A period count of -1 takes the days' own.
    TSeason* AddCustomSeason(TDateTime fromDate, TDateTime toDate, std::int32_t periodCount);
    // Seasons every step months (aligned to months, quarters or years) or days from
    // fromDate while they start by toDate; a step outside 1..14 adds nothing.
    void AddCustomSeasons(TIntDate fromDate, TIntDate toDate, int step, bool monthly,
                          const TPeriodCountForSeasonDatesFunc& periodCountForSeasonFunc);
    void AddCustomSeasons(TIntDate fromDate, TIntDate toDate, int step, bool monthly, std::int32_t periodCount);

    // Null when none; names ignore case.
    TSeason* ObjectOf(const QString& name) const;
    TSeason* Find(TDateTime fromDate) const;
    TSeason* FindSeasonFromDate(TDateTime date) const;

    void SetCustomPeak(const TCustomHalfHourlyPeak& halfHourlyPeak);
    void SetProfileDayTypes(const THolidays* holidays, int numberOfDayTypes);
    void FillPeakOffPeak();

    // Exception "TSeasonList.Aggregate: <n> unmapped days" when some day has no season
    // profile of its day type; no season changes then.
    void Aggregate(TProfileSeries& dataSeries, TOperator statsOperator, TProfileDataType dataType,
                   const TProfileSeries* weightingSeries);
    // Writes the seasons' profiles (or their peak and off-peak figures) into the days
    // linked to a season; other days keep their values.
    void PopulateToSeries(TProfileSeries& series, TProfileDataType dataType, bool fromPeakOffPeak);
    // Divides every monthly season by its month's value.
    void Normalise(const TSchedule& normalisationSchedule);
    bool HasPrices() const;
    TPeakDefinition CheckPeakDefinition() const;
    // Two new schedules, with one item per season unless the result is pdNA.
    TPeakDefinition ToSchedules(std::unique_ptr<TSchedule>& peakSchedule, std::unique_ptr<TSchedule>& offPeakSchedule) const;

private:
    TSeason& Append(std::unique_ptr<TSeason> season);
    // Links each day to its season's profile; which days were linked, and how many not.
    int AssociateDays(TProfileSeries& series, std::vector<bool>* linked = nullptr) const;
    TDayType ReferenceDayType() const;

    int FDayTypes = 0;
    QString FName;
    QString FCustomDateFormat = QStringLiteral("d mmm yyyy");
    TSeasonType FSeasonType = TSeasonType::drNone;
    TPeakDefinition FPeakDefinition = TPeakDefinition::pdPeak0722;
    std::vector<std::unique_ptr<TSeason>> FItems;
};

} // namespace qv
