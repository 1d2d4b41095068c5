/*
 * Groups the days of a profile series into seasons and reduces them to one profile per day type
 * plus flat, peak and off-peak figures. A season list creates the seasons, then links each day to
 * a season profile by date and day type; that link tells a season which days are its own.
 * Aggregation carries values from days to season profiles, and population carries them back; at
 * list level both renew the links first. A peak mask in each season, indexed by day type and
 * period, decides which values count as peak, so a custom mask must be set before aggregating.
 * Days hold plain pointers to season profiles, so the list must outlive any use of the links.
 */
#include "ZuSeasons.h"

#include "Format.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"

#include <cmath>
#include <limits>

namespace qv {

namespace {

// NaN marks a missing value throughout, which keeps it apart from a genuine price of zero.
constexpr double SeasonNaN = std::numeric_limits<double>::quiet_NaN();

// NaN is the one double that is not equal to itself, so this is false exactly for missing values.
// Compiler options that assume no NaN would break it.
inline bool SeasonValid(double v) { return v == v; }

// Must accept the same counts as the cases in HeldDayTypes; a count allowed here but absent there
// would give a season without profiles.
bool IsValidDayTypeCount(int n) { return n == 1 || n == 2 || n == 3 || n == 4 || n == 8; }

// The day types a season of that many day types holds.
std::vector<TDayType> HeldDayTypes(int numberOfDayTypes)
{
    using enum TDayType;
    switch (numberOfDayTypes) {
    case 1:
        return {dtAll};
    case 2:
        return {dtWorking, dtSatSunHoliday};
    case 3:
        return {dtWorking, dtSaturday, dtSundayHoliday};
    case 4:
        return {dtWorking, dtSaturday, dtSunday, dtHoliday};
    case 8:
        return {dtMonday, dtTuesday, dtWednesday, dtThursday, dtFriday, dtSaturday, dtSunday, dtHoliday};
    default:
        return {};
    }
}

// Shared by the peak analysis, which handles one to three day types only. Being noreturn, it lets
// ReferenceProfile end its default case without a return value.
[[noreturn]] void RaiseUnsupportedDayTypes(int numberOfDayTypes)
{
    throw Exception(Format(u"Unsupported number of day types. (%d)", {numberOfDayTypes}));
}

// Days are weighted by position, so the two series must begin on the same day.
void CheckWeightingStart(const TProfileSeries& dataSeries, const TProfileSeries* weightingSeries)
{
    // Only the first days are compared, not the lengths. Aggregate reads the weighting day at the
    // same position as the data day, so the weighting series needs a day at each position that is
    // used.
    if (weightingSeries == nullptr || dataSeries.Count() == 0 || weightingSeries->StartDate() == dataSeries.StartDate())
        return;
    throw EArgumentException(Format(u"The weighting series starts on %s, not on the data series' first day %s",
                                    {ZuDateUtils::DateToStrDMY(weightingSeries->StartDate()),
                                     ZuDateUtils::DateToStrDMY(dataSeries.StartDate())}));
}

// The automatic period count of a season: a one-day season takes its day's own count,
// a longer one 48 unless it reaches the five-minute days.
std::int32_t OneDayPeriodCount(TIntDate day)
{
    return TMarketPeriods().InitForDate(day, true, TEnergyMarket::emAuto).PeriodCount;
}

std::int32_t SpanPeriodCount(TIntDate firstDay, TIntDate lastDay)
{
    // Gives 48 only when the market resolves to emNZ or both ends lie before the transition date.
    // A span that straddles the transition gets 288, the number of five-minute periods in 24
    // hours.
    const TIntDate transition = ZuMarketDateTime::MarketDates().TransitionDate();
    if (TMarketPeriods::GetActualEnergyMarket(TEnergyMarket::emAuto) == TEnergyMarket::emNZ
        || (firstDay < transition && lastDay < transition))
        return 48;
    return 288;
}

} // namespace

// ---- Season ----------------------------------------------------------------------------

TSeason::TSeason(TSeasonType seasons, TDateTime fromDate, int numberOfDayTypes, std::int32_t periodsInDay,
                 TPeakDefinition peakDefinition, const QString& dateFormat)
    : FPeriodsInDay(periodsInDay)
{
    // Checked before the mask is sized, because a negative count cast to size_t would ask for an
    // enormous allocation. Zero is allowed and gives a season with an empty mask.
    if (periodsInDay < 0)
        throw EOutOfRangeException(Format(u"TSeason: Invalid number of periods (%d)", {periodsInDay}));
    // One flat table with a row of periodsInDay cells for each day type. With 48 periods, day type
    // ordinal 2 and period 5 sit at 2 * 48 + 5 = 101.
    FIsPeak.assign(static_cast<std::size_t>(DayTypeCount) * static_cast<std::size_t>(periodsInDay), 0);
    // Needs FPeriodsInDay and the sized mask, so it cannot move above them.
    SetPeak(peakDefinition);
    // For fixed seasons this argument is the season number counted from 1, not a date, which is
    // why small values pass.
    if (fromDate <= 0)
        throw Exception(QStringLiteral("TSeason: Invalid From Date (") + FloatToStr(fromDate) + u')');
    if (!IsValidDayTypeCount(numberOfDayTypes))
        throw EOutOfRangeException(Format(u"TSeason: Invalid number of day-types (%d)", {numberOfDayTypes}));
    FNumberOfDayTypes = numberOfDayTypes;
    // The time of day is dropped because Find compares whole days.
    FFromDate = static_cast<TIntDate>(Trunc(fromDate));

    const TFormatSettings user = TFormatSettings::User();
    switch (seasons) {
    case TSeasonType::drMonthly:
        // Here FFromDate is a month number. Numbers outside 1 to 12 cannot index the month names,
        // so 13 becomes "M13".
        FName = FFromDate >= 1 && FFromDate <= 12 ? user.ShortMonthNames[static_cast<std::size_t>(FFromDate - 1)]
                                                  : QStringLiteral("M%1").arg(FFromDate);
        break;
    case TSeasonType::drQuarterly:
        FName = QStringLiteral("Q%1").arg(FFromDate);
        break;
    default:
        FName = dateFormat.isEmpty() ? DateToStr(FFromDate, user) : FormatDateTime(dateFormat, FFromDate, user);
        break;
    }

    // Slots for day types the season does not hold stay null, hence the null tests in the loops
    // over FProfile. A season with three day types fills three slots.
    for (const TDayType dt : HeldDayTypes(numberOfDayTypes)) {
        const TDateTime date = dt == TDayType::dtAll ? FFromDate : 0;
        FProfile[static_cast<std::size_t>(dt)]
            = std::make_unique<TProfile>(TProfile::CreateForPeriodCount(periodsInDay, date, SeasonNaN));
    }
}

std::size_t TSeason::MaskIndex(TDayType dayType, std::int32_t period) const
{
    // The period counts from 0. With no periods in the day every call throws, so callers must not
    // touch the mask then.
    const auto t = static_cast<std::size_t>(dayType);
    if (t >= static_cast<std::size_t>(DayTypeCount) || period < 0 || period >= FPeriodsInDay)
        throw EOutOfRangeException(Format(u"TSeason %s: peak period %d of day type %d outside 0..%d",
                                          {FName, period, static_cast<int>(t), FPeriodsInDay - 1}));
    return t * static_cast<std::size_t>(FPeriodsInDay) + static_cast<std::size_t>(period);
}

bool TSeason::IsPeak(TDayType dayType, std::int32_t period) const { return FIsPeak[MaskIndex(dayType, period)] != 0; }

void TSeason::SetIsPeak(TDayType dayType, std::int32_t period, bool value)
{
    FIsPeak[MaskIndex(dayType, period)] = value ? 1 : 0;
}

void TSeason::ClearMasks() { std::fill(FIsPeak.begin(), FIsPeak.end(), 0); }

void TSeason::SetPeak(TPeakDefinition peakDefinition)
{
    // Cleared first so that pdNA, or a narrower definition than before, leaves no old peak marks
    // behind.
    ClearMasks();
    if (FPeriodsInDay == 0 || peakDefinition == TPeakDefinition::pdNA)
        return;
    TMarketPeriods m;
    m.InitForPeriodCount(FPeriodsInDay, 0, TEnergyMarket::emAuto);
    const TPeakHours hours = PeakHours[static_cast<std::size_t>(peakDefinition)];
    // The results serve directly as zero-based mask indexes, and the end hour is exclusive. If the
    // two hours map to 14 and 44, periods 14 to 43 are marked.
    const std::int32_t first = m.TimeToPeriod(hours.StartHour / HoursPerDay, true, false);
    const std::int32_t last = m.TimeToPeriod(hours.EndHour / HoursPerDay, true, false) - 1;
    using enum TDayType;
    // Day types not listed stay off-peak all day. dtAll is listed, so in a season with one day
    // type the peak hours of weekend days count as peak as well. The loop bounds are clamped to
    // the mask so that SetIsPeak cannot throw.
    for (const TDayType dt : {dtMonday, dtTuesday, dtWednesday, dtThursday, dtFriday, dtWorking, dtAll})
        for (std::int32_t i = std::max(first, 0); i <= std::min(last, FPeriodsInDay - 1); ++i)
            SetIsPeak(dt, i, true);
}

void TSeason::SetCustomPeak(const TCustomHalfHourlyPeak& halfHourlyPeak)
{
    ClearMasks();
    if (FPeriodsInDay == 0)
        return;
    // Two numberings are needed because the table is half-hourly while the season may have another
    // period length.
    TMarketPeriods halfHours, own;
    halfHours.InitForPeriodCount(48, 0, TEnergyMarket::emAuto);
    own.InitForPeriodCount(FPeriodsInDay, 0, TEnergyMarket::emAuto);
    for (int dt = 0; dt < DayTypeCount; ++dt)
        for (std::int32_t k = 1; k <= FPeriodsInDay; ++k) {
            // Both k and h count from 1, while the table and the mask count from 0, hence the
            // subtractions below. Half hour 48 reads table entry 47.
            const std::int32_t h = halfHours.ConvertPeriod(own, k);
            // A period that maps to no half hour in 1 to 48 becomes off-peak instead of reading
            // outside the table.
            const bool peak = h >= 1 && h <= 48 && halfHourlyPeak[static_cast<std::size_t>(dt)][static_cast<std::size_t>(h - 1)];
            SetIsPeak(static_cast<TDayType>(dt), k - 1, peak);
        }
}

// Overwrites every value in the season's profiles with one of two figures, so any per-period
// results from Aggregate are lost. FPeak and FOffPeak must have been set before.
void TSeason::FillPeakOffPeak()
{
    for (int dt = 0; dt < DayTypeCount; ++dt) {
        TProfile* p = FProfile[static_cast<std::size_t>(dt)].get();
        if (p == nullptr)
            continue;
        // The profiles were created with FPeriodsInDay values, which keeps i inside the mask row.
        for (std::int32_t i = 0; i < p->Count(); ++i)
            p->SetValueX(i, IsPeak(static_cast<TDayType>(dt), i) ? FPeak : FOffPeak);
    }
}

void TSeason::SetProfileDayTypes(const THolidays* holidays, int numberOfDayTypes)
{
    for (auto& p : FProfile)
        if (p)
            p->SetDayType(holidays, numberOfDayTypes);
}

void TSeason::DivideBy(double value)
{
    for (auto& p : FProfile)
        if (p)
            p->Divide(value, 0);
}

// True as soon as one held profile counts as priced; a profile whose first value is missing does
// not count.
bool TSeason::HasPrices() const
{
    for (const auto& p : FProfile) {
        if (!p || p->Count() == 0)
            continue;
        const double first = p->ValueX(0);
        // A non-zero first value is enough. After a zero first value the rest must differ: 0, 0, 5
        // counts as prices, 0, 0, 0 does not.
        if (SeasonValid(first) && (first != 0 || !p->IsAllSameValues()))
            return true;
    }
    return false;
}

// Picks the profile expected to show the peak shape: the single profile, or the working day when
// there are two or three day types. Other counts throw.
const TProfile* TSeason::ReferenceProfile() const
{
    switch (FNumberOfDayTypes) {
    case 1:
        return Profile(TDayType::dtAll);
    case 2:
    case 3:
        return Profile(TDayType::dtWorking);
    default:
        RaiseUnsupportedDayTypes(FNumberOfDayTypes);
    }
}

bool TSeason::ConformsToPeakDefinition(TPeakDefinition peakDefinition) const
{
    // The reference profile must fit the definition by itself before the non-working days are
    // looked at.
    const TProfile* reference = ReferenceProfile();
    if (reference == nullptr || !reference->ConformsToPeakDefinition(peakDefinition))
        return false;
    // With one day type there is no separate non-working profile left to compare.
    if (FNumberOfDayTypes == 1)
        return true;
    // A non-working day matches when it starts as the working day's first, off-peak,
    // period does: both missing or both the same value.
    const double offPeak = reference->Count() > 0 ? reference->ValueX(0) : SeasonNaN;
    auto matches = [&](const TProfile& n) {
        const double first = n.Count() > 0 ? n.ValueX(0) : SeasonNaN;
        return SeasonValid(first) == SeasonValid(offPeak) && (!SeasonValid(first) || first == offPeak);
    };
    if (FNumberOfDayTypes == 2) {
        const TProfile* non = Profile(TDayType::dtSatSunHoliday);
        return non != nullptr && non->IsAllSameValues() && matches(*non);
    }
    // With three day types both non-working profiles must be flat, but one match with the off-peak
    // value is enough. Off-peak 30 with Saturday 30 and Sunday 25 conforms; Saturday 28 and Sunday
    // 25 do not.
    bool result = false;
    for (const TDayType dt : {TDayType::dtSaturday, TDayType::dtSundayHoliday}) {
        const TProfile* non = Profile(dt);
        if (non == nullptr || !non->IsAllSameValues())
            return false;
        if (matches(*non))
            result = true;
    }
    return result;
}

// Compares addresses, not values, so two profiles with equal contents are still told apart.
bool TSeason::Holds(const TProfile* profile) const
{
    if (profile == nullptr)
        return false;
    for (const auto& p : FProfile)
        if (p.get() == profile)
            return true;
    return false;
}

void TSeason::Aggregate(const TProfileSeries& dataSeries, TOperator statsOperator, TProfileDataType dataType,
                        const TProfileSeries* weightingSeries)
{
    // Repeated here although the list checks too, because a season can be aggregated without going
    // through the list.
    CheckWeightingStart(dataSeries, weightingSeries);
    const std::int32_t periods = FPeriodsInDay;
    const auto stride = static_cast<std::size_t>(periods);
    // Laid out like the peak mask, so one row offset serves both. Rows exist for all day types,
    // held or not.
    std::vector<TStatsRegister> registers(static_cast<std::size_t>(DayTypeCount) * stride);
    TStatsRegister flat, peak, offPeak;
    TMarketPeriods own;
    if (periods > 0)
        own.InitForPeriodCount(periods, 0, TEnergyMarket::emAuto);
    // Reused for each day that has to be resampled, which saves building new profiles inside the
    // loop.
    TProfile dataScratch = TProfile::CreateForPeriodCount(periods, 0, SeasonNaN);
    TProfile weightScratch = TProfile::CreateForPeriodCount(periods, 0, SeasonNaN);
    const bool oneDayType = FNumberOfDayTypes == 1;

    const std::vector<TProfile>& days = dataSeries.Profiles();
    for (std::size_t j = 0; j < days.size() && periods > 0; ++j) {
        const TProfile& day = days[j];
        // Relies on links made earlier by TSeasonList::AssociateDays. Days linked to another
        // season's profiles are passed over here.
        if (day.Count() == 0 || !Holds(day.Associated()))
            continue;
        const TProfile* weightDay = weightingSeries != nullptr ? &weightingSeries->Items(static_cast<std::int32_t>(j)) : nullptr;
        const TProfile* data = &day;
        const TProfile* weights = weightDay;
        // The data day's interval decides for both series: when it differs from the season's, data
        // and weights are converted together so that one index fits both.
        if (day.Interval() != own.Interval) {
            // Without this reset, periods that the new day does not fill could keep values from
            // the day converted before it.
            dataScratch.SetAllValues(SeasonNaN);
            dataScratch.PopulateValues(&day, dataType, false);
            // The scratch profile is created without a real date, and the row below is chosen from
            // its day type, so the type must be copied from the day.
            dataScratch.SetDayTypeValue(day.DayType());
            data = &dataScratch;
            if (weightDay != nullptr) {
                weightScratch.SetAllValues(SeasonNaN);
                // Weights are converted as time-weighted quantities whatever dataType the data
                // uses.
                weightScratch.PopulateValues(weightDay, TProfileDataType::pdTimeWeightedQuantity, false);
                weightScratch.SetDayTypeValue(weightDay->DayType());
                weights = &weightScratch;
            }
        }
        // With one day type all days share the dtAll row; otherwise each day goes to the row of
        // its own type.
        const TDayType dayType = oneDayType ? TDayType::dtAll : data->DayType();
        const std::size_t row = static_cast<std::size_t>(dayType) * stride;
        const std::uint8_t* mask = FIsPeak.data() + row;
        TStatsRegister* dayRegisters = registers.data() + row;
        // A day can have the right interval but another number of periods, such as a clock-change
        // day with 46 or 50 half hours. Its indexes must then be converted.
        const bool sameNumbering = data->Count() == own.PeriodCount;
        const std::span<const double> values = data->DataDirect();
        for (std::size_t l = 0; l < values.size(); ++l) {
            const double v = values[l];
            // Skipped before the weight is read, so a missing value adds no weight to the
            // statistics either.
            if (!SeasonValid(v))
                continue;
            // Read with the day's own index l, not the converted i, because the weights follow the
            // numbering of the data. Without a weighting series each value weighs 1.
            const double w = weights != nullptr ? weights->ValueX(static_cast<std::int32_t>(l)) : 1.0;
            std::int32_t i = static_cast<std::int32_t>(l);
            if (!sameNumbering) {
                // ConvertPeriod counts from 1, so one is added going in and taken off coming out.
                i = own.ConvertPeriod(data->MarketPeriods(), i + 1) - 1;
                if (i < 0 || i >= periods)
                    throw EOutOfRangeException(Format(u"TSeason %s: period %d of %s has no season period",
                                                      {FName, static_cast<int>(l) + 1, ZuDateUtils::DateToStrDMY(day.Date())}));
            }
            // Each value enters three registers. A value at i = 20 with its mask cell set goes to
            // period 20 of its day type, to flat and to peak.
            dayRegisters[i].Add(v, w);
            flat.Add(v, w);
            (mask[i] != 0 ? peak : offPeak).Add(v, w);
        }
    }

    // Written only now, so a failure above leaves the season as it was.
    FFlat = flat.Calculate(statsOperator);
    FPeak = peak.Calculate(statsOperator);
    FOffPeak = offPeak.Calculate(statsOperator);
    for (int dt = 0; dt < DayTypeCount; ++dt) {
        TProfile* p = FProfile[static_cast<std::size_t>(dt)].get();
        if (p == nullptr)
            continue;
        // Held day types that received no days are written too, from empty registers, so figures
        // from an earlier run do not survive.
        const TStatsRegister* row = registers.data() + static_cast<std::size_t>(dt) * stride;
        for (std::int32_t i = 0; i < std::min(p->Count(), periods); ++i)
            p->SetValueX(i, row[i].Calculate(statsOperator));
    }
}

// ---- Season list -----------------------------------------------------------------------

TSeasonList::TSeasonList(TSeasonType seasons, int dayTypes, TPeakDefinition peakDefinition)
    : FSeasonType(seasons), FPeakDefinition(peakDefinition)
{
    if (!IsValidDayTypeCount(dayTypes))
        throw Exception(Format(u"TSeasonList: Invalid number of day-types (%d)", {dayTypes}));
    FDayTypes = dayTypes;
}

// Throws on a bad index instead of returning null. FindSeasonFromDate depends on that when a fixed
// list has too few seasons.
TSeason& TSeasonList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EOutOfRangeException(Format(u"TSeasonList: season %d outside 0..%d", {index, Count() - 1}));
    return *FItems[static_cast<std::size_t>(index)];
}

// The list owns the season. The returned reference stays valid as the vector grows, because only
// the owning pointers move, not the seasons.
TSeason& TSeasonList::Append(std::unique_ptr<TSeason> season)
{
    FItems.push_back(std::move(season));
    return *FItems.back();
}

namespace {
[[noreturn]] void RaiseFixedSeasonType(TSeasonType seasonType)
{
    throw Exception(QStringLiteral("TSeasonList: Invalid season type. Must be either Monthly, Quarterly or Annual. (")
                    + ZuProfileSeries::SeasonTypeName(seasonType) + u')');
}
} // namespace

void TSeasonList::AddFixedSeasons(const TPeriodCountForSeasonMonthFunc& periodCountForSeasonMonthFunc)
{
    // A custom list is left alone without an error; its seasons come from the AddCustom methods.
    if (FSeasonType == TSeasonType::drCustom)
        return;
    if (!periodCountForSeasonMonthFunc)
        throw Exception(QStringLiteral("Period count must be specified when adding fixed seasons"));
    const int months = ZuProfileSeries::MonthsInSeason(FSeasonType);
    if (months == 0)
        RaiseFixedSeasonType(FSeasonType);
    // A quarterly list has three months per season, giving 12 / 3 = 4 seasons numbered 1 to 4. The
    // number is passed where a custom season passes its start date.
    const int seasons = 12 / months;
    // FindSeasonFromDate looks fixed seasons up by position, so they must be appended in calendar
    // order to an empty list.
    for (int n = 1; n <= seasons; ++n)
        Append(std::make_unique<TSeason>(FSeasonType, n, FDayTypes, periodCountForSeasonMonthFunc(n), FPeakDefinition,
                                         QString()));
}

void TSeasonList::AddFixedSeasons(std::int32_t periodCount)
{
    if (FSeasonType == TSeasonType::drCustom)
        return;
    if (periodCount <= 0)
        throw Exception(Format(u"Period count must be specified when adding fixed seasons (%d)", {periodCount}));
    AddFixedSeasons([periodCount](std::int32_t) { return periodCount; });
}

// Adds a single season, so the caller must add them in number order from 1 for lookup by position
// to work. The returned pointer belongs to the list and is null for a custom list.
TSeason* TSeasonList::AddFixedSeason(std::int32_t seasonNumber, std::int32_t periodCount)
{
    if (FSeasonType == TSeasonType::drCustom)
        return nullptr;
    if (periodCount <= 0)
        throw Exception(Format(u"Period count must be specified when adding a fixed season (%d)", {periodCount}));
    if (FSeasonType == TSeasonType::drNone)
        RaiseFixedSeasonType(FSeasonType);
    return &Append(std::make_unique<TSeason>(FSeasonType, seasonNumber, FDayTypes, periodCount, FPeakDefinition, QString()));
}

TSeason* TSeasonList::AddCustomSeason(TDateTime fromDate, TDateTime toDate, std::int32_t periodCount)
{
    if (FSeasonType != TSeasonType::drCustom)
        return nullptr;
    // A second request for the same start day returns the season already there, with its own
    // period count; the arguments given now are ignored.
    if (TSeason* existing = Find(fromDate))
        return existing;
    // -1 asks for an automatic count. A toDate of 0 means a one-day season, which takes the count
    // of that day.
    if (periodCount == -1) {
        const auto first = static_cast<TIntDate>(Trunc(fromDate));
        periodCount = toDate == 0 ? OneDayPeriodCount(first)
                                  : SpanPeriodCount(first, static_cast<TIntDate>(Trunc(toDate)));
    }
    return &Append(std::make_unique<TSeason>(TSeasonType::drCustom, fromDate, FDayTypes, periodCount, FPeakDefinition,
                                             FCustomDateFormat));
}

void TSeasonList::AddCustomSeasons(TIntDate fromDate, TIntDate toDate, int step, bool monthly,
                                   const TPeriodCountForSeasonDatesFunc& periodCountForSeasonFunc)
{
    if (!periodCountForSeasonFunc)
        throw Exception(QStringLiteral("Period count function must be specified when adding custom seasons"));
    // A step outside 1 to 14 adds nothing and raises no error.
    if (step <= 0 || step > 14)
        return;
    TIntDate start = fromDate;
    // Advances from the original date by whole steps, while start is snapped to a calendar
    // boundary. From 15 February with a monthly step of 3, nominal becomes 15 May and next 1
    // April, so the first season runs from 15 February to 31 March.
    TDateTime nominal = fromDate;
    int number = 1;
    while (start <= toDate) {
        nominal = monthly ? IncMonth(nominal, step) : nominal + step;
        const auto x = static_cast<TIntDate>(Trunc(nominal));
        TIntDate next = x;
        if (monthly) {
            if (step == 3)
                next = ZuTypes::QuarterStartDate(x);
            else if (step == 12)
                next = static_cast<TIntDate>(EncodeDate(YearOf(x), 1, 1));
            else
                next = static_cast<TIntDate>(EncodeDate(YearOf(x), MonthOf(x), 1));
        }
        // The last day passed is inclusive, the day before the next season starts. It can lie
        // after toDate, because the final season is not cut short.
        const std::int32_t periods = periodCountForSeasonFunc(start, next - 1);
        // A monthly list stores a running number in place of the start date, since the TSeason
        // constructor names monthly seasons by number.
        Append(std::make_unique<TSeason>(FSeasonType, FSeasonType == TSeasonType::drMonthly ? number : start, FDayTypes,
                                         periods, FPeakDefinition, FCustomDateFormat));
        if (next <= start)
            break; // cannot happen with a positive step; never loop for ever
        start = next;
        ++number;
    }
}

void TSeasonList::AddCustomSeasons(TIntDate fromDate, TIntDate toDate, int step, bool monthly, std::int32_t periodCount)
{
    AddCustomSeasons(fromDate, toDate, step, monthly, [=](TIntDate first, TIntDate last) {
        if (periodCount != -1)
            return periodCount;
        // Only a step of one day gives one-day seasons, which may use that day's own count; a
        // monthly step of 1 still spans many days.
        return step == 1 && !monthly ? OneDayPeriodCount(first) : SpanPeriodCount(first, last);
    });
}

// Ignores case; if names repeat, the season added first is returned.
TSeason* TSeasonList::ObjectOf(const QString& name) const
{
    for (const auto& s : FItems)
        if (s->Name().compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

// Matches the exact start day only. To find the season a date falls in, use FindSeasonFromDate.
TSeason* TSeasonList::Find(TDateTime fromDate) const
{
    const auto day = static_cast<TIntDate>(Trunc(fromDate));
    for (const auto& s : FItems)
        if (s->FromDate() == day)
            return s.get();
    return nullptr;
}

TSeason* TSeasonList::FindSeasonFromDate(TDateTime date) const
{
    // Fixed types turn the date into a list position, so the year plays no part: March of any year
    // gives position 2 in a monthly list.
    switch (FSeasonType) {
    case TSeasonType::drMonthly:
        return &Items(MonthOf(date) - 1);
    case TSeasonType::drQuarterly:
        return &Items(ZuDateUtils::QuarterOf(date) - 1);
    case TSeasonType::drAnnual:
        return &Items(0);
    case TSeasonType::drCustom: {
        TSeason* found = nullptr;
        // Takes the latest start on or before the date, so the list need not be sorted. With
        // starts on 1, 10 and 20 January, the 15th finds the 10th. Seasons have no end, so later
        // dates fall in the last one, and dates before the first start find none.
        for (const auto& s : FItems)
            if (s->FromDate() <= date && (found == nullptr || s->FromDate() > found->FromDate()))
                found = s.get();
        return found;
    }
    default:
        return nullptr;
    }
}

void TSeasonList::SetCustomPeak(const TCustomHalfHourlyPeak& halfHourlyPeak)
{
    for (const auto& s : FItems)
        s->SetCustomPeak(halfHourlyPeak);
}

void TSeasonList::SetProfileDayTypes(const THolidays* holidays, int numberOfDayTypes)
{
    for (const auto& s : FItems)
        s->SetProfileDayTypes(holidays, numberOfDayTypes);
}

void TSeasonList::FillPeakOffPeak()
{
    for (const auto& s : FItems)
        s->FillPeakOffPeak();
}

// Returns how many days found no profile. Those days keep whatever link they had before, so a
// caller that goes on regardless must use the linked flags to tell them apart.
int TSeasonList::AssociateDays(TProfileSeries& series, std::vector<bool>* linked) const
{
    int unlinked = 0;
    if (linked != nullptr)
        linked->assign(static_cast<std::size_t>(series.Count()), false);
    for (std::int32_t j = 0; j < series.Count(); ++j) {
        TProfile& day = series.Items(j);
        const TSeason* season = FindSeasonFromDate(day.Date());
        // A season with one day type holds only the dtAll profile, so the day's own type would
        // find nothing there.
        const TDayType dayType
            = season != nullptr && season->NumberOfDayTypes() == 1 ? TDayType::dtAll : day.DayType();
        const TProfile* target = season != nullptr && dayType != TDayType::dtUnknown ? season->Profile(dayType) : nullptr;
        if (target == nullptr) {
            ++unlinked;
            continue;
        }
        day.SetAssociated(target);
        if (linked != nullptr)
            (*linked)[static_cast<std::size_t>(j)] = true;
    }
    return unlinked;
}

void TSeasonList::Aggregate(TProfileSeries& dataSeries, TOperator statsOperator, TProfileDataType dataType,
                            const TProfileSeries* weightingSeries)
{
    // Checked before linking, so a mismatch leaves the days' links untouched.
    CheckWeightingStart(dataSeries, weightingSeries);
    const int unmapped = AssociateDays(dataSeries);
    // Checked before any season is aggregated, so unmapped days leave all season figures
    // unchanged, though the days that did match are already linked.
    if (unmapped > 0)
        throw Exception(Format(u"TSeasonList.Aggregate: %d unmapped days", {unmapped}));
    // Each season scans the whole series and picks out its own days. If a later season throws, the
    // earlier ones keep their new results.
    for (const auto& s : FItems)
        s->Aggregate(dataSeries, statsOperator, dataType, weightingSeries);
}

void TSeasonList::PopulateToSeries(TProfileSeries& series, TProfileDataType dataType, bool fromPeakOffPeak)
{
    if (FItems.empty())
        throw Exception(QStringLiteral("No values to expand for series \"") + series.Name() + u'"');
    // Only the days linked now: a day left unlinked may still point into a list that
    // is gone.
    std::vector<bool> linked;
    AssociateDays(series, &linked);
    // Must come before the copy below, and it replaces the season profiles for good, not just for
    // this call.
    if (fromPeakOffPeak)
        FillPeakOffPeak();
    for (std::int32_t j = 0; j < series.Count(); ++j)
        if (linked[static_cast<std::size_t>(j)]) {
            TProfile& day = series.Items(j);
            day.PopulateValues(day.Associated(), dataType, false);
        }
}

void TSeasonList::Normalise(const TSchedule& normalisationSchedule)
{
    if (FSeasonType != TSeasonType::drMonthly)
        throw Exception(QStringLiteral("TSeasonList.Normalise only implemented for Monthly seasons"));
    // In a monthly list FromDate is the month number, which is what the schedule lookup needs.
    for (const auto& s : FItems)
        s->DivideBy(normalisationSchedule.GetValueForMonth(s->FromDate()));
}

bool TSeasonList::HasPrices() const
{
    for (const auto& s : FItems)
        if (s->HasPrices())
            return true;
    return false;
}

// Follows the same rule as TSeason::ReferenceProfile, using the list's own day type count; the two
// must be kept in step.
TDayType TSeasonList::ReferenceDayType() const
{
    if (FDayTypes < 1 || FDayTypes > 3)
        RaiseUnsupportedDayTypes(FDayTypes);
    return FDayTypes == 1 ? TDayType::dtAll : TDayType::dtWorking;
}

TPeakDefinition TSeasonList::CheckPeakDefinition() const
{
    const TDayType reference = ReferenceDayType();
    // Stays in force when every reference profile is flat or the list is empty, since then no
    // shape is there to analyse.
    TPeakDefinition candidate = TPeakDefinition::pdPeak0722;
    for (const auto& s : FItems) {
        const TProfile* r = s->Profile(reference);
        // The first reference profile that is not flat proposes the definition for the whole list;
        // the loop below then holds all seasons to it.
        if (r != nullptr && !r->IsAllSameValues()) {
            candidate = r->AnalysePeakDefinition();
            break;
        }
    }
    if (candidate == TPeakDefinition::pdNA)
        return candidate;
    // One season that does not fit is enough to reject the definition for the list.
    for (const auto& s : FItems)
        if (!s->ConformsToPeakDefinition(candidate))
            return TPeakDefinition::pdNA;
    return candidate;
}

TPeakDefinition TSeasonList::ToSchedules(std::unique_ptr<TSchedule>& peakSchedule,
                                         std::unique_ptr<TSchedule>& offPeakSchedule) const
{
    const TPeakDefinition definition = CheckPeakDefinition();
    // Both results are replaced before the early return, so with pdNA the caller gets two empty
    // schedules, not null or old ones.
    peakSchedule = std::make_unique<TSchedule>();
    offPeakSchedule = std::make_unique<TSchedule>();
    if (definition == TPeakDefinition::pdNA)
        return definition;
    const TDayType reference = ReferenceDayType();
    const double peakStart = PeakHours[static_cast<std::size_t>(definition)].StartHour / HoursPerDay;
    // Schedules receive 0 where the profile value is missing, so no NaN reaches them.
    auto amount = [](const TProfile& r, std::int32_t index) {
        const double v = r.ValueX(index);
        return SeasonValid(v) ? v : 0.0;
    };
    for (const auto& s : FItems) {
        const TProfile* r = s->Profile(reference);
        if (r == nullptr)
            continue;
        TMarketPeriods m;
        m.InitForPeriodCount(r->Count(), 0, TEnergyMarket::emAuto);
        // Worked out for each season because period counts can differ between seasons. One value
        // per side is enough, since each season has passed the conformity check.
        const std::int32_t first = m.TimeToPeriod(peakStart, true, false);
        peakSchedule->Add(std::make_unique<TScheduleItem>(s->FromDate(), amount(*r, first)));
        offPeakSchedule->Add(std::make_unique<TScheduleItem>(s->FromDate(), amount(*r, 1)));
    }
    return definition;
}

} // namespace qv
