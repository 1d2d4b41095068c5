/*
 * Supplies the current time and converts between date-times and the texts of market files,
 * day-first input and the user's own formats. The clock functions all start from one instant in
 * Unix milliseconds, which can be fixed for the whole process, and the market clock also subtracts
 * a shared offset. Market texts are read by character position or with locale-free settings, while
 * the day-first and user routines start from the user's settings. Depending on the routine,
 * unreadable text raises EConvertError or gives a default. The calendar and dispatch interval
 * functions at the end work on plain day numbers and minutes.
 */
#include "ZuDateUtils.h"

#include "Exception.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>

namespace qv::ZuDateUtils {

namespace {

// Marks "no fixed instant". Keeping the mark in the value itself lets a single atomic hold both
// the setting and whether there is one.
constexpr std::int64_t NoFixedInstant = std::numeric_limits<std::int64_t>::min();
// The milliseconds from day zero of TDateTime to the Unix epoch: added to go from Unix time to
// TDateTime, subtracted to go back.
constexpr std::int64_t UnixEpochMSecs = static_cast<std::int64_t>(UnixDateDelta) * MSecsPerDayInt;

// Both values are shared by all threads. Relaxed order is enough because each stands alone and no
// other data is published through it.
std::atomic<std::int64_t> gFixedInstant{NoFixedInstant};
std::atomic<double> gTimeOffset{0.0};

QDateTime LocalNow() { return QDateTime::fromMSecsSinceEpoch(CurrentUnixMSecs(), Qt::LocalTime); }

// A number of `width` digits at 1-based position `pos` of a text of n characters:
// false unless every one of them is there and is a digit.
template <class Ch>
bool ReadDigits(const Ch* p, std::size_t n, std::size_t pos, std::size_t width, int& value)
{
    // The last character needed is pos + width - 1: two digits at position 18 need 19 characters.
    // On failure value is left as it was.
    if (pos + width - 1 > n)
        return false;
    int v = 0;
    for (std::size_t i = pos - 1; i < pos - 1 + width; ++i) {
        const auto c = p[i];
        if (c < Ch('0') || c > Ch('9'))
            return false;
        v = v * 10 + static_cast<int>(c - Ch('0'));
    }
    value = v;
    return true;
}

// A field of a market timestamp: all digits, or wholly past the end of the text
// (0, so a date alone is midnight). A field cut by the end of the text, or one with a
// blank or a letter in it, is no timestamp at all.
template <class Ch>
bool ReadTimestampField(const Ch* p, std::size_t n, std::size_t pos, std::size_t width, int& value)
{
    // "2024-01-31" has 10 characters, so the hour at 12 is absent and reads as 0. "2024-01-31 1"
    // has 12, so the hour has begun but lacks a digit, and the text is refused.
    if (pos > n) {
        value = 0;
        return true;
    }
    return ReadDigits(p, n, pos, width, value);
}

struct TTimestampFields
{
    // The digits as read, not yet checked for range; month 13 gets this far and is turned down by
    // the encoder.
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

template <class Ch>
bool ReadTimestampFields(const Ch* p, std::size_t n, bool withSeconds, TTimestampFields& f)
{
    // Besides demanding a whole date, this makes p[4] below readable.
    if (n < 10)
        return false;
    // Whatever follows the seconds, such as a fraction or a zone, is ignored.
    const std::size_t len = std::min<std::size_t>(n, 19);
    // The fifth character tells the two layouts apart: it is "-" in 2024-01-31 but the digit 1 in
    // 31/01/2024. The separators are not checked otherwise.
    const bool yearFirst = p[4] < Ch('0') || p[4] > Ch('9');
    const bool date = yearFirst ? ReadTimestampField(p, len, 1, 4, f.Year) && ReadTimestampField(p, len, 6, 2, f.Month)
                                      && ReadTimestampField(p, len, 9, 2, f.Day)
                                : ReadTimestampField(p, len, 1, 2, f.Day) && ReadTimestampField(p, len, 4, 2, f.Month)
                                      && ReadTimestampField(p, len, 7, 4, f.Year);
    if (!date || !ReadTimestampField(p, len, 12, 2, f.Hour) || !ReadTimestampField(p, len, 15, 2, f.Minute))
        return false;
    f.Second = 0;
    // Without seconds, the characters from position 18 on are not looked at, so they may hold
    // anything.
    return !withSeconds || ReadTimestampField(p, len, 18, 2, f.Second);
}

template <class Ch, class ToText>
qv::TDateTime ParseTimestamp(const Ch* p, std::size_t n, bool withSeconds, ToText toText)
{
    TTimestampFields f;
    // toText is called only on failure, so a good timestamp costs no QString.
    if (!ReadTimestampFields(p, n, withSeconds, f))
        throw EConvertError(QStringLiteral("Could not convert AEMO timestamp: ") + toText());
    qv::TDateTime result = 0;
    if (!TryEncodeDateTime(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, 0, result))
        return EncodeDateTime(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, 0); // raises the encoder's error
    return result;
}

bool ReadDigits(QStringView text, std::size_t pos, std::size_t width, int& value)
{
    return ReadDigits(text.utf16(), static_cast<std::size_t>(text.size()), pos, width, value);
}

// An optional part of a compact date-time: what there is of its characters read as a
// number, 0 when nothing is there or it is not a number.
int OptionalNumber(QStringView text, std::size_t pos, std::size_t width)
{
    const std::size_t n = static_cast<std::size_t>(text.size());
    if (pos > n)
        return 0;
    // A part cut by the end of the text is read with the digits it has: in "20240131093" the hour
    // is 09 and the minute is 3.
    int value = 0;
    return ReadDigits(text, pos, std::min(width, n - pos + 1), value) ? value : 0;
}

[[noreturn]] void RaiseNotADate(QStringView text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
}

// Day-first settings over a base: the user's for the DMY routines, the locale-free
// set where a market file's text is read.
TFormatSettings DayFirstSettings(bool withTime, TFormatSettings settings = TFormatSettings::User())
{
    // The settings are a copy, so the caller's stay as they are. The time separator is not set
    // here and remains that of the base, which is why the choice of base matters when the text has
    // a time.
    settings.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    settings.DateSeparator = u'/';
    if (withTime)
        settings.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return settings;
}

int MonthIndex(QStringView text, const std::array<QString, 12>& names)
{
    int result = 0;
    // The search does not stop at the first hit, so the latest month whose name occurs in the text
    // wins. Empty names are passed over because each text contains the empty string and would
    // match. The result is 1 to 12, or 0 for no month.
    for (int i = 0; i < 12; ++i)
        if (!names[i].isEmpty() && text.contains(names[i], Qt::CaseInsensitive))
            result = i + 1;
    return result;
}

// Replaces the first month-name pattern of the short date format by "MM" and the
// month's name in the text by its number; false when the format has no such pattern.
bool NumberTheMonth(TFormatSettings& settings, QString& text, QLatin1String pattern, const std::array<QString, 12>& names)
{
    const qsizetype at = settings.ShortDateFormat.indexOf(pattern, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    // Format and text have to change together: "dd/MMM/yyyy" with "31/Jan/2024" becomes
    // "dd/MM/yyyy" with "31/1/2024".
    settings.ShortDateFormat.replace(at, pattern.size(), QStringLiteral("MM"));
    const int month = MonthIndex(text, names);
    // When no month name is found the text stays as it is, but the result is still true because
    // the format has been changed.
    if (month > 0) {
        const QString& name = names[month - 1];
        const qsizetype pos = text.indexOf(name, 0, Qt::CaseInsensitive);
        text.replace(pos, name.size(), QString::number(month));
    }
    return true;
}

} // namespace

// ---- The current instant ----------------------------------------------------------

std::int64_t CurrentUnixMSecs()
{
    // Loaded once, so the test and the returned value come from the same setting even if another
    // thread changes it in between.
    const std::int64_t fixed = gFixedInstant.load(std::memory_order_relaxed);
    return fixed != NoFixedInstant ? fixed : QDateTime::currentMSecsSinceEpoch();
}

qv::TDateTime UTCNow() { return MillisecondsToDateTime(CurrentUnixMSecs() + UnixEpochMSecs); }

void SetFixedUTCNow(std::optional<qv::TDateTime> utc)
{
    // Kept in whole milliseconds, so FixedUTCNow gives back a time without anything finer. An
    // empty utc returns to the system clock.
    gFixedInstant.store(utc ? DateTimeToMilliseconds(*utc) - UnixEpochMSecs : NoFixedInstant, std::memory_order_relaxed);
}

std::optional<qv::TDateTime> FixedUTCNow()
{
    const std::int64_t fixed = gFixedInstant.load(std::memory_order_relaxed);
    if (fixed == NoFixedInstant)
        return std::nullopt;
    return MillisecondsToDateTime(fixed + UnixEpochMSecs);
}

// ---- The market clock -------------------------------------------------------------

double TimeOffset() { return gTimeOffset.load(std::memory_order_relaxed); }
// In days, so 0.5 sets AESTNow and OffsetNow back by twelve hours. UTCNow and WallClockNow do not
// use it.
void SetTimeOffset(double days) { gTimeOffset.store(days, std::memory_order_relaxed); }

// Ten hours ahead of UTC all year round, with no summer time.
qv::TDateTime AESTNow()
{
    // From the instant itself, not from local time less the zone's offset: the zone
    // database of the computer plays no part.
    return IncHour(UTCNow(), 10) - TimeOffset();
}

qv::TDateTime AESTToday() { return DateOf(AESTNow()); }
qv::TDateTime OffsetNow() { return WallClockNow() - TimeOffset(); }
qv::TDateTime WallClockNow() { return FromQDateTime(LocalNow()); }

QString TimeZoneName()
{
    const QDateTime now = LocalNow();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Asked for this moment, so the name can differ between standard and daylight time. The
    // abbreviation below steps in when Qt has no long name for the zone.
    QString name = zone.displayName(now, QTimeZone::LongName);
    if (name.isEmpty())
        name = now.timeZoneAbbreviation();
    return name;
}

// ---- The market operator's texts --------------------------------------------------

namespace Detail {

// Each thread has its own entries, so they can be read and replaced without a lock. constinit
// demands initialisation at compile time, so no start-up order is involved.
thread_local constinit TLastDate LastDates[4];

// Constant evaluation rounds as the processor does, so each entry is the division's own result.
constinit const std::array<double, 1441> MinuteFractions = [] {
    // Entry i is the fraction of a day that i minutes make: entry 720 is 43200000 / 86400000 =
    // 0.5. There are 1441 entries so that 1440, the full day, has one as well.
    std::array<double, 1441> table{};
    for (int i = 0; i <= 1440; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<double>(i * 60000) / MSecsPerDay;
    return table;
}();

bool ReadDateOf(const char* text, std::uint64_t datePairs, int day, TLastDate& last)
{
    // Each two-digit number sits in the byte that matches its place in the text: the century in
    // byte 0, the year within it in byte 2, the month in byte 5. For 2024-01 these hold 20, 24 and
    // 1, giving 20 * 100 + 24.
    const int year = static_cast<int>(datePairs & 0xFF) * 100 + static_cast<int>(datePairs >> 16 & 0xFF);
    const int month = static_cast<int>(datePairs >> 40 & 0xFF);
    qv::TDateTime encoded = 0;
    if (!TryEncodeDate(year, month, day, encoded))
        return false;
    // The entry is replaced only once the date has been encoded, so an impossible date leaves the
    // previous text and value together. The text must be at least as long as last.Text.
    std::memcpy(last.Text, text, sizeof last.Text);
    last.Value = encoded;
    return true;
}

} // namespace Detail

qv::TDateTime ParseMarketTimestamp(QStringView text, bool withSeconds)
{
    return ParseTimestamp(text.utf16(), static_cast<std::size_t>(text.size()), withSeconds, [&] { return text.toString(); });
}

qv::TDateTime ParseMarketTimestamp(std::string_view text, bool withSeconds)
{
    qv::TDateTime value = 0;
    // The quick reader gets a bare pointer without a length, so the size is checked first. When it
    // declines, the general parser decides whether the text is readable or an error.
    if (withSeconds && text.size() >= 19 && TryReadMarketTimestamp19(text.data(), value))
        return value;
    return ParseTimestamp(text.data(), text.size(), withSeconds,
                          [&] { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); });
}

qv::TDateTime ParseMarketTimestamp(const char* text, bool withSeconds)
{
    // A std::string_view must not be built from a null pointer. Null is treated as empty text,
    // which is too short and raises EConvertError.
    return ParseMarketTimestamp(std::string_view(text ? text : ""), withSeconds);
}

qv::TDateTime ParseMarketDate(QStringView text)
{
    // The length makes text[4] and text[7] readable. Only the first ten characters count here, so
    // a time after them is ignored. A text that fails this year-first form, even through an
    // impossible day, gets a second try as a day-first date.
    if (text.size() >= 10) {
        auto isSeparator = [](QChar c) { return c == u'-' || c == u'.' || c == u'/'; };
        int year = 0, month = 0, day = 0;
        qv::TDateTime result = 0;
        if (isSeparator(text[4]) && isSeparator(text[7]) && ReadDigits(text, 1, 4, year) && ReadDigits(text, 6, 2, month)
            && ReadDigits(text, 9, 2, day) && TryEncodeDate(year, month, day, result))
            return result;
    }
    // A market file's text, so not the user's time separator.
    qv::TDateTime result = 0;
    if (TryStrToDateTime(text, result, DayFirstSettings(true, TFormatSettings::Machine())))
        return DateOf(result);
    throw EConvertError(QStringLiteral("Could not convert AEMO date: ") + text.toString());
}

qv::TDateTime CompactToDateTime(QStringView text)
{
    int year = 0, month = 0, day = 0;
    // The date's eight digits are required; the time parts are not. "20240131" gives midnight and
    // "202401310930" gives 09:30.
    if (!ReadDigits(text, 1, 4, year) || !ReadDigits(text, 5, 2, month) || !ReadDigits(text, 7, 2, day))
        RaiseNotADate(text);
    return EncodeDateTime(year, month, day, OptionalNumber(text, 9, 2), OptionalNumber(text, 11, 2), OptionalNumber(text, 13, 2), 0);
}

qv::TDateTime ExtractDate(QStringView text, QStringView prefix, QStringView patternPrefix)
{
    QStringView kept = text;
    if (!prefix.isEmpty()) {
        if (!text.startsWith(prefix))
            return 0;
        // Only the eight characters straight after the prefix are searched: "ABC_20240131_7" with
        // the prefix "ABC_" leaves "20240131". Without a prefix, the whole text is searched.
        kept = text.sliced(prefix.size()).left(8);
    }
    // patternPrefix is put in unescaped, so it acts as a regular expression and its special
    // characters count as such. If it makes the pattern invalid, the result is 0.
    const QRegularExpression re(patternPrefix.toString()
                                + QStringLiteral("(?<YEAR>(19|20)\\d{2})(?<MONTH>0[1-9]|1[012])(?<DAY>0[1-9]|[12][0-9]|3[01])"));
    if (!re.isValid())
        return 0;
    const QRegularExpressionMatch m = re.match(kept);
    if (!m.hasMatch())
        return 0;
    qv::TDateTime result = 0;
    // The pattern lets days up to 31 through for any month, so 20240231 matches and is only turned
    // down here, with 0.
    if (!TryEncodeDate(m.captured(u"YEAR").toInt(), m.captured(u"MONTH").toInt(), m.captured(u"DAY").toInt(), result))
        return 0;
    return result;
}

std::int32_t ISODateToIntDate(QStringView text)
{
    int year = 0, month = 0, day = 0;
    // The characters at positions 5 and 8 are not checked, and text after the tenth is ignored, so
    // "2024/01/31 10:00" is accepted too.
    if (!ReadDigits(text, 1, 4, year) || !ReadDigits(text, 6, 2, month) || !ReadDigits(text, 9, 2, day))
        RaiseNotADate(text);
    return static_cast<std::int32_t>(EncodeDate(year, month, day));
}

qv::TDateTime ISOToDateTime(QStringView text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    // All parts down to the three digits of the milliseconds must be there, so the text needs at
    // least 23 characters. A zone after them is not applied: "2024-01-31T13:05:30.000+10:00" gives
    // 13:05:30 as written.
    if (!ReadDigits(text, 1, 4, year) || !ReadDigits(text, 6, 2, month) || !ReadDigits(text, 9, 2, day)
        || !ReadDigits(text, 12, 2, hour) || !ReadDigits(text, 15, 2, minute) || !ReadDigits(text, 18, 2, second)
        || !ReadDigits(text, 21, 3, milli))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return EncodeDateTime(year, month, day, hour, minute, second, milli);
}

TFormatSettings MarketFileFormatSettings()
{
    // Locale-free: market files are read the same on every computer.
    TFormatSettings settings = TFormatSettings::Machine();
    settings.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    settings.ShortTimeFormat = QStringLiteral("hh:mm:ss");
    settings.DateSeparator = u'/';
    settings.TimeSeparator = u':';
    return settings;
}

// ---- Day-first texts --------------------------------------------------------------

qv::TDateTime StrToDateDMY(QStringView text) { return StrToDate(text, DayFirstSettings(false)); }
qv::TDateTime StrToDateDefDMY(QStringView text, qv::TDateTime def) { return StrToDateDef(text, def, DayFirstSettings(false)); }
qv::TDateTime StrToDateTimeDMY(QStringView text) { return StrToDateTime(text, DayFirstSettings(true)); }
qv::TDateTime StrToDateTimeDefDMY(QStringView text, qv::TDateTime def) { return StrToDateTimeDef(text, def, DayFirstSettings(true)); }

QString DateToStrDMY(qv::TDateTime date) { return FormatDateTime(u"dd/mm/yyyy", date, DayFirstSettings(false)); }
QString DateTimeToStrDMY(qv::TDateTime dateTime) { return FormatDateTime(u"dd/mm/yyyy hh:nn:ss", dateTime, DayFirstSettings(true)); }
// Uses the locale-free settings, unlike the two day-first routines above, which start from the
// user's.
QString DateToISOStr(qv::TDateTime date) { return FormatDateTime(u"yyyy-mm-dd", date, TFormatSettings::Machine()); }

// ---- The user's own formats -------------------------------------------------------

QString DateToStrOrBlank(qv::TDateTime date) { return date <= 0 ? QString() : DateToStr(date, TFormatSettings::User()); }

QString DateTimeToStrOrBlank(qv::TDateTime dateTime)
{
    // Zero stands for "no date" here, so day zero itself and anything before it also come out
    // blank.
    if (dateTime <= 0)
        return {};
    const TFormatSettings settings = TFormatSettings::User();
    return DateToStr(dateTime, settings) + u' ' + TimeToStr(dateTime, settings);
}

bool TryStrToDateLocal(QStringView text, qv::TDateTime& date) { return TryStrToDate(text, date, TFormatSettings::User()); }

qv::TDateTime StrToDateMonthNames(QStringView text, qv::TDateTime def)
{
    return StrToDateMonthNames(text, def, TFormatSettings::User());
}

qv::TDateTime StrToDateMonthNames(QStringView text, qv::TDateTime def, const TFormatSettings& userSettings)
{
    // Works on copies of the settings and the text. If the format has no month name, both reach
    // the parser unchanged.
    TFormatSettings settings = userSettings;
    QString changed = text.toString();
    // "MMMM" first: a format with the long name also holds "MMM".
    if (!NumberTheMonth(settings, changed, QLatin1String("MMMM"), settings.LongMonthNames))
        NumberTheMonth(settings, changed, QLatin1String("MMM"), settings.ShortMonthNames);
    return StrToDateDef(changed, def, settings);
}

TFormatSettings FormatSettingsWithDateFormat(const QString& format)
{
    TFormatSettings settings = TFormatSettings::User();
    if (!format.isEmpty())
        settings.ShortDateFormat = format;
    return settings;
}

int ShortMonthIndex(QStringView text) { return ShortMonthIndex(text, TFormatSettings::User()); }
int LongMonthIndex(QStringView text) { return LongMonthIndex(text, TFormatSettings::User()); }
int ShortMonthIndex(QStringView text, const TFormatSettings& settings) { return MonthIndex(text, settings.ShortMonthNames); }
int LongMonthIndex(QStringView text, const TFormatSettings& settings) { return MonthIndex(text, settings.LongMonthNames); }

// ---- Calendar arithmetic ----------------------------------------------------------

qv::TDateTime MaxDate() { return EncodeDate(2999, 12, 31); }

// DayOfWeek counts from 1 for Sunday, so a Sunday stays where it is and a Saturday goes back six
// days.
std::int32_t StartOfWeek(std::int32_t date) { return date - (DayOfWeek(date) - 1); }

// Week 1 is the week that holds 1 January, so it can start in the old year: for 2025, whose 1
// January is a Wednesday, it starts on Sunday 29 December 2024.
qv::TDateTime FirstWeekStart(int year) { return StartOfWeek(static_cast<std::int32_t>(EncodeDate(year, 1, 1))); }

void DecodeYearWeek(qv::TDateTime date, int& year, int& week)
{
    // The calendar year is only a first guess, because the last days of December can belong to
    // week 1 of the next year: 30 December 2024 is not before 29 December 2024, the start of
    // 2025's first week, and so gives year 2025, week 1.
    const int y = YearOf(date);
    const double day = DateOf(date);
    if (day < FirstWeekStart(y))
        year = y - 1;
    else if (day >= FirstWeekStart(y + 1))
        year = y + 1;
    else
        year = y;
    // Days 0 to 6 from the start of the first week give week 1, days 7 to 13 week 2.
    week = static_cast<int>(day - FirstWeekStart(year)) / 7 + 1;
}

qv::TDateTime StartOfQuarter(qv::TDateTime date) { return EncodeDate(YearOf(date), (QuarterOf(date) - 1) * 3 + 1, 1); }
// The last day of the quarter at midnight, not its last instant: for August, 1 July plus three
// months less a day is 30 September.
qv::TDateTime EndOfQuarter(qv::TDateTime date) { return IncMonth(StartOfQuarter(date), 3) - 1; }
int QuarterOf(qv::TDateTime date) { return (MonthOf(date) - 1) / 3 + 1; }
// The fourth quarter of 2023 is 202304 and the first of 2024 is 202401, so the numbers sort
// correctly across years. Their difference is not a count of quarters.
int YearQuarter(qv::TDateTime date) { return YearOf(date) * 100 + QuarterOf(date); }

// ---- Dispatch intervals -----------------------------------------------------------

qv::TDateTime DispatchIntervalToDateTime(qv::TDateTime date, int interval)
{
    // The 240 minutes are the 04:00 start of the trading day: interval 1 gives 245 minutes, 04:05,
    // and interval 288 gives 1680, which is 04:00 on the next date. The product is computed in 64
    // bits so that a large interval cannot overflow.
    return IncMinute(DateOf(date), static_cast<std::int64_t>(interval) * 5 + 240);
}

QString DispatchIntervalToTimeText(int interval)
{
    // The 48 intervals are the four hours to 04:00. Interval 288 gives 336 * 5 = 1680, less a day
    // 240, so 04:00. As % can be negative, a day is added and the remainder taken again: interval
    // -50 gives -10, then 1430, so 23:50.
    const std::int64_t minutes = ((static_cast<std::int64_t>(interval) + 48) * 5 % 1440 + 1440) % 1440;
    return FormatDateTime(u"hh:nn", IncMinute(0, minutes), TFormatSettings::User());
}

} // namespace qv::ZuDateUtils
