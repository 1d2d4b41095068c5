/*
 * Keeps a list of non-working days as whole day numbers and answers questions about working days
 * from it. The list is filled either from a file of region and date lines or from calendar rules
 * worked out year by year; both ways clear it first and sort it at the end, while the exchange's
 * closed days are added to what is already there. Days pass through Add, which drops duplicates,
 * so rules that fall on the same date need no care. Look-ups scan the whole list and do not depend
 * on its order.
 */
#include "ZuHolidays.h"

#include "AusDates.h"
#include "Settings.h"
#include "TextFile.h"

#include <algorithm>
#include <cstdint>

namespace qv {

namespace {

struct TClosedDay
{
    std::int16_t Year;
    std::int8_t Month;
    std::int8_t Day;
};

// The days the exchange was closed.
constexpr TClosedDay ExchangeClosedDays[] = {
    {2005, 1, 3}, {2005, 1, 26}, {2005, 3, 25}, {2005, 3, 28}, {2005, 4, 25}, {2005, 6, 13}, {2005, 12, 26}, {2005, 12, 27},
    {2006, 1, 2}, {2006, 1, 26}, {2006, 4, 14}, {2006, 4, 17}, {2006, 4, 25}, {2006, 6, 12}, {2006, 12, 25}, {2006, 12, 26},
    {2007, 1, 1}, {2007, 1, 26}, {2007, 4, 6}, {2007, 4, 9}, {2007, 4, 25}, {2007, 6, 11}, {2007, 12, 25}, {2007, 12, 26},
    {2008, 1, 1}, {2008, 1, 28}, {2008, 3, 21}, {2008, 3, 24}, {2008, 4, 25}, {2008, 6, 9}, {2008, 12, 25}, {2008, 12, 26},
    {2009, 1, 1}, {2009, 1, 26}, {2009, 4, 10}, {2009, 4, 13}, {2009, 6, 8}, {2009, 12, 25}, {2009, 12, 28},
    {2010, 1, 1}, {2010, 1, 26}, {2010, 4, 2}, {2010, 4, 5}, {2010, 4, 26}, {2010, 6, 14}, {2010, 12, 27}, {2010, 12, 28},
    {2011, 1, 3}, {2011, 1, 26}, {2011, 4, 22}, {2011, 4, 25}, {2011, 4, 26}, {2011, 6, 13}, {2011, 12, 26}, {2011, 12, 27},
    {2012, 1, 2}, {2012, 1, 26}, {2012, 4, 6}, {2012, 4, 9}, {2012, 4, 25}, {2012, 6, 11}, {2012, 12, 25}, {2012, 12, 26},
    {2013, 1, 1}, {2013, 1, 28}, {2013, 3, 29}, {2013, 4, 1}, {2013, 4, 25}, {2013, 6, 10}, {2013, 12, 25}, {2013, 12, 26},
    {2014, 1, 1}, {2014, 1, 27}, {2014, 4, 18}, {2014, 4, 21}, {2014, 4, 25}, {2014, 6, 9}, {2014, 12, 25}, {2014, 12, 26},
    {2015, 1, 1}, {2015, 1, 26}, {2015, 4, 3}, {2015, 4, 6}, {2015, 6, 8}, {2015, 12, 25}, {2015, 12, 28},
    {2016, 1, 1}, {2016, 1, 26}, {2016, 3, 25}, {2016, 3, 28}, {2016, 4, 25}, {2016, 6, 13}, {2016, 12, 26}, {2016, 12, 27},
    {2017, 1, 2}, {2017, 1, 26}, {2017, 4, 14}, {2017, 4, 17}, {2017, 4, 25}, {2017, 6, 12}, {2017, 12, 25}, {2017, 12, 26},
    {2018, 1, 1}, {2018, 1, 26}, {2018, 3, 30}, {2018, 4, 2}, {2018, 4, 25}, {2018, 6, 11}, {2018, 12, 25}, {2018, 12, 26},
    {2019, 1, 1}, {2019, 1, 28}, {2019, 4, 19}, {2019, 4, 22}, {2019, 4, 25}, {2019, 6, 10}, {2019, 12, 25}, {2019, 12, 26},
    {2020, 1, 1}, {2020, 1, 27}, {2020, 4, 10}, {2020, 4, 13}, {2020, 6, 8}, {2020, 12, 25}, {2020, 12, 28},
    {2021, 1, 1}, {2021, 1, 26}, {2021, 4, 2}, {2021, 4, 5}, {2021, 6, 14}, {2021, 12, 27}, {2021, 12, 28},
    {2022, 1, 3}, {2022, 1, 26}, {2022, 4, 15}, {2022, 4, 18}, {2022, 4, 25}, {2022, 6, 13}, {2022, 12, 26}, {2022, 12, 27},
    {2023, 1, 2}, {2023, 1, 26}, {2023, 4, 7}, {2023, 4, 10}, {2023, 4, 25}, {2023, 6, 12}, {2023, 12, 25}, {2023, 12, 26},
    {2024, 1, 1}, {2024, 1, 26}, {2024, 3, 29}, {2024, 4, 1}, {2024, 4, 25}, {2024, 6, 10}, {2024, 12, 25}, {2024, 12, 26},
    {2025, 1, 1}, {2025, 1, 27}, {2025, 4, 18}, {2025, 4, 21}, {2025, 4, 25}, {2025, 6, 9}, {2025, 12, 25}, {2025, 12, 26},
    {2026, 1, 1}, {2026, 1, 26}, {2026, 4, 3}, {2026, 4, 6}, {2026, 6, 8}, {2026, 12, 25}, {2026, 12, 28},
    {2027, 1, 1}, {2027, 1, 26}, {2027, 3, 26}, {2027, 3, 29}, {2027, 6, 14}, {2027, 12, 27}, {2027, 12, 28},
    {2028, 1, 3}, {2028, 1, 25}, {2028, 4, 14}, {2028, 4, 17}, {2028, 4, 25}, {2028, 6, 12}, {2028, 12, 25}, {2028, 12, 26},
};

// A whole day number, so adding n moves n calendar days, across month ends too.
int DayOf(int year, int month, int day)
{
    return static_cast<int>(EncodeDate(year, month, day));
}

// 1 = Monday ... 7 = Sunday.
int WeekDay(int day)
{
    return DayOfTheWeek(day);
}

// The day itself from Monday to Friday, else the Monday after.
int MondaySubstitute(int day)
{
    // Saturday (6) moves on 2 days and Sunday (7) moves on 1: 1 January 2022, a Saturday, gives 3
    // January.
    const int w = WeekDay(day);
    return w <= 5 ? day : day - w + 8;
}

int FirstMondayOnOrAfter(int day)
{
    // For Tuesday to Sunday, day - w is the Sunday before, and 8 more is the next Monday: Tuesday
    // 1 October 2024 gives 7 October.
    const int w = WeekDay(day);
    return w == 1 ? day : day - w + 8;
}

int SecondMonday(int year, int month)
{
    const int first = DayOf(year, month, 1);
    // The first Monday is first - w + 8 unless the month starts on one, and the second is a week
    // later. June 2024 starts on a Saturday (6), so 1 - 6 + 15 gives the 10th.
    const int w = WeekDay(first);
    return w == 1 ? first + 7 : first - w + 15;
}

// The region code the rules know: its first three letters upper-cased, without the
// digit of a market region's identifier ("SA1" is "SA", "VIC1" is "VIC").
QString RuleRegion(const QString& name)
{
    QString region = name.left(3).toUpper();
    while (!region.isEmpty() && region.back().isDigit())
        region.chop(1);
    return region;
}

} // namespace

void THolidays::Add(TDateTime Value)
{
    // The time of day is dropped, so two times on one date count as the same holiday.
    const int day = static_cast<int>(Trunc(Value));
    if (!Contains(day))
        FHolidays.push_back(day);
}

// Replaces the days held here with those of Value instead of merging them; the region name is not
// taken over.
void THolidays::Add(const THolidays& Value)
{
    if (&Value != this)
        FHolidays = Value.FHolidays;
}

// An index out of range gives 0 instead of failing.
int THolidays::GetHoliday(int Index) const
{
    return Index >= 0 && Index < Count() ? FHolidays[static_cast<std::size_t>(Index)] : 0;
}

// Writes in place without the duplicate check of Add and without sorting again; an index out of
// range is ignored.
void THolidays::SetHoliday(int Index, int Value)
{
    if (Index >= 0 && Index < Count())
        FHolidays[static_cast<std::size_t>(Index)] = Value;
}

bool THolidays::Contains(int Value) const
{
    return std::find(FHolidays.begin(), FHolidays.end(), Value) != FHolidays.end();
}

bool THolidays::IsWeekDay(int Value)
{
    return WeekDay(Value) <= 5;
}

// Both end days are counted, and a start after the end gives 0.
int THolidays::WorkingDaysBetween(int StartDate, int EndDate) const
{
    int count = 0;
    for (int day = StartDate; day <= EndDate; ++day)
        count += IsWorking(day);
    return count;
}

// Searches backwards from the end, so the first hit is the latest; 0 means the range holds no
// working day.
int THolidays::LatestWorkingDayBetween(int StartDate, int EndDate) const
{
    for (int day = EndDate; day >= StartDate; --day)
        if (IsWorking(day))
            return day;
    return 0;
}

QChar THolidays::DayCode(int Value, int NumberOfDayTypes) const
{
    switch (WeekDay(Value)) {
    case 7:
        return u'N';
    case 6:
        // The holiday list is not consulted for a Saturday, so with three day types a holiday on a
        // Saturday is still "S".
        return NumberOfDayTypes == 3 ? u'S' : u'N';
    default:
        return Contains(Value) ? u'N' : u'W';
    }
}

void THolidays::Sort()
{
    std::sort(FHolidays.begin(), FHolidays.end());
}

void THolidays::AddIfWithin(int Day, TDateTime FromDate, TDateTime ToDate)
{
    // The limits keep their time of day while Day stands for midnight: a FromDate at noon leaves
    // out its own date.
    if (FromDate <= Day && Day <= ToDate)
        Add(Day);
}

void THolidays::AddAustralianHolidays(const QString& RegionCode, TDateTime FromDate, TDateTime ToDate,
                                      const QString& FileName)
{
    // Cleared before the region check, so an empty or "NON" region leaves an empty list and not
    // the earlier one.
    Clear();
    if (RegionCode.isEmpty() || RegionCode.left(3).toUpper() == QStringLiteral("NON"))
        return;
    const QString file = FileName.isEmpty() ? TSettings::GetAppLocal() + QStringLiteral("/Holidays.dat") : FileName;
    LoadFromFile(file, RegionCode, FromDate, ToDate);
    Sort();
}

void THolidays::LoadFromFile(const QString& FileName, const QString& RegionCode, TDateTime FromDate, TDateTime ToDate)
{
    TTextFormat format;
    for (const QString& line : TextFile::ReadLines(FileName, format)) {
        const QStringList fields = line.split(u',');
        // Lines without a comma, blank ones included, are skipped; fields after the second are
        // ignored.
        if (fields.size() < 2)
            continue;
        const TDateTime date = AusDates::StrToAusDate(fields[1]);
        const QString& region = fields[0];
        // "NEM" lines apply to every region. The other codes must match RegionCode in full apart
        // from case, as neither side is shortened the way RuleRegion does.
        const bool applies = region.compare(QStringLiteral("NEM"), Qt::CaseInsensitive) == 0
                             || region.compare(RegionCode, Qt::CaseInsensitive) == 0;
        if (applies && FromDate <= date && date <= ToDate)
            Add(date);
    }
}

void THolidays::AddAustralianHolidays(TDateTime FromDate, TDateTime ToDate)
{
    Clear();
    const QString r = RuleRegion(FName);
    if (r.isEmpty() || r == QStringLiteral("NON"))
        return;
    // The second spelling is the start of the state's full name: "Queensland" shortens to "QUE".
    // VIC and TAS come out the same either way.
    const bool qld = r == QStringLiteral("QLD") || r == QStringLiteral("QUE");
    const bool nsw = r == QStringLiteral("NSW") || r == QStringLiteral("NEW");
    const bool sa = r == QStringLiteral("SA") || r == QStringLiteral("SOU");
    const bool vic = r == QStringLiteral("VIC");
    const bool tas = r == QStringLiteral("TAS");
    // Whole years are worked out and AddIfWithin trims them to the range. No substitute day leaves
    // its year, as the latest possible is 28 December, so the years of the two limits are enough.
    for (int y = YearOf(FromDate); y <= YearOf(ToDate); ++y) {
        auto add = [&](int day) { AddIfWithin(day, FromDate, ToDate); };
        // New Year's Day and Australia Day, moved off a weekend.
        add(MondaySubstitute(DayOf(y, 1, 1)));
        add(MondaySubstitute(DayOf(y, 1, 26)));
        // Good Friday and Easter Monday.
        const int easter = EasterSunday(y);
        add(easter - 2);
        // In 2011 this is 25 April; Add then drops Anzac Day below as a duplicate.
        add(easter + 1);
        // Anzac Day, only on a weekday.
        if (IsWeekDay(DayOf(y, 4, 25)))
            add(DayOf(y, 4, 25));
        // The sovereign's birthday: the second Monday of June, in Queensland from 2016
        // (and in 2012) the first Monday of October.
        if (!(qld && y >= 2016))
            add(SecondMonday(y, 6));
        if (qld && (y == 2012 || y >= 2016))
            add(FirstMondayOnOrAfter(DayOf(y, 10, 1)));
        // Christmas Day, and Boxing Day after it.
        add(MondaySubstitute(DayOf(y, 12, 25)));
        const int boxing = DayOf(y, 12, 26);
        const int boxingDay = WeekDay(boxing);
        // A Monday means Christmas fell on Sunday and its substitute has taken the 26th, so this
        // moves to the 27th. A Saturday or Sunday gives the 28th: the Monday after a Friday
        // Christmas, or the Tuesday after Christmas has taken Monday the 27th.
        add(boxingDay == 1 ? boxing + 1 : boxingDay >= 6 ? DayOf(y, 12, 28) : boxing);
        // Labour Day in Victoria and Tasmania (Eight Hours Day): the second Monday of March.
        if (vic || tas)
            add(SecondMonday(y, 3));
        // Melbourne Cup: the first Tuesday of November.
        if (vic) {
            const int first = DayOf(y, 11, 1);
            const int w = WeekDay(first);
            // first - w + 9 is the Tuesday of the following week, and a month starting on Monday
            // or Tuesday steps back 7 to the one in its own week. Wednesday 1 November (3) gives 1
            // - 3 + 9 = 7.
            add(first - w + 9 - (w <= 2 ? 7 : 0));
        }
        // Labour Day in New South Wales.
        if (nsw)
            add(FirstMondayOnOrAfter(DayOf(y, 10, 1)));
        // Labour Day in Queensland: October from 2013 to 2015, May otherwise.
        if (qld)
            add(FirstMondayOnOrAfter(DayOf(y, y >= 2013 && y <= 2015 ? 10 : 5, 1)));
        // The Royal Queensland Show: the Wednesday after the first Friday on or after
        // 5 August (that Friday itself when 5 August is one), in 2020 the Friday after.
        if (qld) {
            const int fifth = DayOf(y, 8, 5);
            const int w = WeekDay(fifth);
            // Monday 5 August 2024 gives Friday the 9th, and 5 days more is Wednesday the 14th.
            const int friday = w <= 5 ? fifth + (5 - w) : fifth + (12 - w);
            add(friday + (y == 2020 ? 7 : 5));
        }
        // Labour Day and Adelaide Cup Day in South Australia.
        if (sa) {
            add(FirstMondayOnOrAfter(DayOf(y, 10, 1)));
            add(SecondMonday(y, 3));
        }
        // Royal Hobart Regatta, and the Royal Hobart Show: the Thursday before the fourth
        // Saturday of October.
        if (tas) {
            add(SecondMonday(y, 2));
            const int first = DayOf(y, 10, 1);
            const int w = WeekDay(first);
            // A month starting on Saturday has its fourth Saturday on the 22nd, so the Thursday is
            // the 20th, first + 19. Starting on Sunday it is the 26th; starting on Monday (1),
            // first + 24 is the 25th.
            add(w == 6 ? first + 19 : w == 7 ? first + 25 : first + 25 - w);
        }
    }
    Sort();
}

// Neither clears nor sorts, so call it after AddAustralianHolidays, which would discard these
// days; call Sort afterwards if order matters.
void THolidays::AddExchangeClosedDays()
{
    for (const TClosedDay& day : ExchangeClosedDays)
        Add(DayOf(day.Year, day.Month, day.Day));
}

// Finds the calendar full moon as a day counted from 1 March, then the Sunday after it. For 2024:
// g = 11, x = 3, z = 1, d = 2517 and e = 19, so n = 25; (2517 + 25) % 7 is 1, and 25 + 7 - 1 = 31
// gives 31 March.
int THolidays::EasterSunday(int Year)
{
    const int g = Year % 19 + 1;
    const int c = Year / 100 + 1;
    const int x = 3 * c / 4 - 12;
    const int z = (8 * c + 5) / 25 - 5;
    const int d = 5 * Year / 4 - x - 10;
    // The remainder takes the sign of the dividend in C++, so a negative one is brought back into
    // 0 to 29.
    int e = (11 * g + 20 + z - x) % 30;
    if (e < 0)
        e += 30;
    if ((e == 25 && g > 11) || e == 24)
        ++e;
    int n = 44 - e;
    // A full moon before 21 March is too early for Easter, so the next one, 30 days on, is used.
    if (n < 21)
        n += 30;
    // Moves on by 1 to 7 days, never 0: a full moon on a Sunday puts Easter a week later.
    n = n + 7 - ((d + n) % 7);
    return n > 31 ? DayOf(Year, 4, n - 31) : DayOf(Year, 3, n);
}

} // namespace qv
