/*
 * Works out the day range behind the period buttons and turns ranges, intervals and compare-to
 * values into text and back. Dates are whole day numbers, and a TReplayPeriod holds its end as the
 * day after the last one, while PeriodCode and PeriodCaption take the last day itself. Choose and
 * Move change the range and leave the code as chosen; LimitToMonths derives the code again from
 * the cut range. The interval and compare-to functions keep no state.
 */
#include "ReplayPeriod.h"

#include "Format.h"
#include "ZuDateUtils.h"
#include "ZuUtils.h"

#include <cmath>

namespace qv {

namespace {

struct TDay
{
    int Year = 0, Month = 0, Day = 0;
};

TDay Decode(std::int32_t date)
{
    TDay d;
    DecodeDate(date, d.Year, d.Month, d.Day);
    return d;
}

std::int32_t AddMonths(std::int32_t date, int n) { return static_cast<std::int32_t>(IncMonth(date, n)); }

// The months a period code moves by; 0 for the codes that move by days.
int MonthsOf(const QString& code)
{
    // Zero tells Move to shift by DaysOf instead. "C" also gets zero, but Move handles it before
    // looking at the months.
    if (code == u"M")
        return 1;
    if (code == u"Q")
        return 3;
    if (code == u"F" || code == u"Y")
        return 12;
    return 0;
}

int DaysOf(const QString& code) { return code == u"W" ? 7 : 1; }

} // namespace

QString PeriodCode(std::int32_t First, std::int32_t Last)
{
    const TDay f = Decode(First);
    const TDay l = Decode(Last);
    // If the day after Last is the first of a month, Last is a month's end, which spares a table
    // of month lengths and leap years.
    const TDay after = Decode(Last + 1);
    if (f.Month == 1 && f.Day == 1 && l.Month == 12 && l.Day == 31 && f.Year == l.Year)
        return QStringLiteral("Y");
    if (f.Month == 7 && f.Day == 1 && l.Month == 6 && l.Day == 30 && l.Year == f.Year + 1)
        return QStringLiteral("F");
    // The month test lets through 1, 4, 7 and 10. January to March passes, February to April does
    // not and ends up as "C".
    if (f.Day == 1 && (f.Month - 1) % 3 == 0 && after.Day == 1 && l.Month == f.Month + 2 && f.Year == l.Year)
        return QStringLiteral("Q");
    if (f.Day == 1 && after.Day == 1 && f.Month == l.Month && f.Year == l.Year)
        return QStringLiteral("M");
    // The weekday plays no part here: seven days from a Wednesday are a "W" as well.
    if (Last == First + 6)
        return QStringLiteral("W");
    if (Last == First)
        return QStringLiteral("D");
    return QStringLiteral("C");
}

QString PeriodCaption(std::int32_t First, std::int32_t Last, TCaptionYear Year)
{
    const QString code = PeriodCode(First, Last);
    const std::int32_t named = Year == TCaptionYear::OfFirst ? First : Last;
    const QString year = QString::number(Decode(named).Year);
    if (code == u"Y")
        return QStringLiteral("Cal ") + year;
    // A financial year spans two calendar years, so its caption takes the year of Last whatever
    // Year says.
    if (code == u"F")
        return QStringLiteral("Fin ") + QString::number(Decode(Last).Year);
    // Integer division maps the starting months 1, 4, 7 and 10 to 0, 1, 2 and 3, hence the 1
    // added.
    if (code == u"Q")
        return QStringLiteral("Q%1 ").arg(Decode(First).Month / 3 + 1) + year;
    if (code == u"M")
        return FormatDateTime(u"mmm yyyy", named);
    if (code == u"W") {
        int weekYear = 0;
        int week = 0;
        ZuDateUtils::DecodeYearWeek(First, weekYear, week);
        return QStringLiteral("WK%1-%2").arg(week, 2, 10, QLatin1Char('0')).arg(weekYear);
    }
    if (code == u"D")
        return FormatDateTime(u"d mmm yyyy", First);
    return FormatDateTime(u"d mmm yyyy", First) + QStringLiteral("..") + FormatDateTime(u"d mmm yyyy", Last);
}

// The new range is found from FromDate alone; the old ToDate has no influence. In the branches
// that realign FromDate this must come first, as ToDate is counted from the new start. A code
// outside the six tested is stored but leaves the dates alone.
void TReplayPeriod::Choose(const QString& Code)
{
    Period = Code;
    const TDay from = Decode(FromDate);
    if (Code == u"D") {
        ToDate = FromDate + 1;
    } else if (Code == u"W") {
        FromDate = ZuDateUtils::StartOfWeek(FromDate);
        ToDate = FromDate + 7;
    } else if (Code == u"M") {
        FromDate = static_cast<std::int32_t>(EncodeDate(from.Year, from.Month, 1));
        ToDate = AddMonths(FromDate, 1);
    } else if (Code == u"Q") {
        FromDate = static_cast<std::int32_t>(ZuDateUtils::StartOfQuarter(FromDate));
        ToDate = AddMonths(FromDate, 3);
    } else if (Code == u"F") {
        // Six months after 1 January of the day six months earlier.
        const int year = Decode(AddMonths(FromDate, -6)).Year;
        // 15 March 2024 goes back to September 2023, so the year starts on 1 July 2023; 1 July
        // 2024 goes back to 1 January 2024 and starts its own year.
        FromDate = AddMonths(static_cast<std::int32_t>(EncodeDate(year, 1, 1)), 6);
        ToDate = AddMonths(FromDate, 12);
    } else if (Code == u"Y") {
        FromDate = static_cast<std::int32_t>(EncodeDate(from.Year, 1, 1));
        ToDate = AddMonths(FromDate, 12);
    }
}

// Read before either edge moves, the length holds for both shifts. A custom range 10 to 13 moved
// forward becomes 13 to 16; extended instead, it becomes 10 to 16, and the next extension then
// adds 6 days, giving 10 to 22.
void TReplayPeriod::Move(bool Forward, bool Extend)
{
    // A custom range moves by its own length, the other codes by their period.
    const std::int32_t length = Days();
    const int months = MonthsOf(Period);
    const int sign = Forward ? 1 : -1;
    const auto shift = [&](std::int32_t date) {
        if (Period == u"C")
            return date + sign * length;
        return months != 0 ? AddMonths(date, sign * months) : date + sign * DaysOf(Period);
    };
    // The edge in the direction of the move always moves; the other only when not extending.
    std::int32_t& leading = Forward ? ToDate : FromDate;
    std::int32_t& trailing = Forward ? FromDate : ToDate;
    leading = shift(leading);
    if (!Extend)
        trailing = shift(trailing);
}

bool TReplayPeriod::LimitToMonths(int Months)
{
    // 30.4375 is 365.25 / 12, the mean month. With a limit of 3, 91 days (2.99 months) pass and 92
    // days (3.02) are cut.
    if (Days() / 30.4375 <= Months)
        return false;
    // The end stays put, so it is the oldest days that go.
    FromDate = AddMonths(ToDate, -Months);
    Sync();
    return true;
}

bool TReplayPeriod::IsLive(TDateTime Now, TLiveRangeRule Rule) const
{
    // ToDate stands for the midnight that closes the range, so the two rules differ just at that
    // instant.
    return Rule == TLiveRangeRule::BeforeEnd ? Now < ToDate : Now <= ToDate;
}

QStringList GranularityItems(std::int32_t RangeDays)
{
    QStringList items = {QStringLiteral("5 minute"), QStringLiteral("30 minute")};
    const struct
    {
        std::int32_t Longer;
        const char* Text;
    } more[] = {{1, "Daily"}, {7, "Weekly"}, {31, "Monthly"}, {92, "Quarterly"}, {366, "Yearly"}};
    // The limits are strict: 7 days offer "Daily" but not "Weekly", 8 days offer both. The texts
    // must match those in GranularityInterval, or a chosen item falls back to half hours.
    for (const auto& m : more)
        if (RangeDays > m.Longer)
            items << QLatin1String(m.Text);
    return items;
}

TInterval GranularityInterval(const QString& Text)
{
    const struct
    {
        const char* Text;
        TInterval Interval;
    } items[] = {{"5 minute", TInterval::DispatchInt}, {"30 minute", TInterval::HalfHourlyStartOfPeriodDIP},
                 {"Daily", TInterval::Daily},         {"Weekly", TInterval::Weekly},
                 {"Monthly", TInterval::Monthly},     {"Quarterly", TInterval::Quarterly},
                 {"Yearly", TInterval::Yearly}};
    for (const auto& item : items)
        if (Text.compare(QLatin1String(item.Text), Qt::CaseInsensitive) == 0)
            return item.Interval;
    return TInterval::HalfHourlyStartOfPeriodDIP;
}

std::int64_t IntervalsInDays(TInterval Interval, std::int32_t RangeDays)
{
    // A part interval counts as a whole one: 8 days make 2 weeks.
    const auto up = [&](double perInterval) {
        return static_cast<std::int64_t>(std::ceil(RangeDays / perInterval));
    };
    switch (Interval) {
    // Widened before multiplying, so a long range cannot overflow 32 bits. 366 days give 105408,
    // exactly MaxChartIntervals.
    case TInterval::DispatchInt: return std::int64_t{RangeDays} * 288;
    case TInterval::Daily: return RangeDays;
    case TInterval::Weekly: return up(7);
    case TInterval::Monthly: return up(30.4375);
    case TInterval::Quarterly: return up(91.3125);
    case TInterval::Yearly: return up(365.25);
    default: return std::int64_t{RangeDays} * 48;
    }
}

std::optional<double> ParseCompareTo(const QString& Text)
{
    TDateTime date = 0;
    // The box's own items and the saved lines write dates day first, whatever the
    // user's format, so those read back too.
    if (ZuDateUtils::TryStrToDateLocal(Text, date) || TryStrToDate(Text, date, TFormatSettings::Machine()))
        return date;
    // The number of days is tried only after both date formats fail. "-7 days" has its " day" at
    // index 2, leaving "-7"; "-7days" lacks the space and gives nothing.
    const qsizetype day = Text.indexOf(QLatin1String(" day"));
    bool ok = false;
    if (day < 0)
        return std::nullopt;
    const int days = Text.left(day).trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return days;
}

QString CompareToText(double Value, bool Locale)
{
    // The sign alone tells the two kinds apart: a negative value is a number of days, zero and
    // above is treated as a date.
    if (Value < 0)
        return ZuUtils::Pluralise(static_cast<int>(Value), QStringLiteral("day"));
    return Locale ? ZuDateUtils::DateToStrOrBlank(Value) : ZuDateUtils::DateToStrDMY(Value);
}

} // namespace qv
