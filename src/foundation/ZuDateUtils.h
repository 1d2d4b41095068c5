#pragma once
// The market clock, the readers of the market operator's date texts, fixed day-first
// conversions and calendar arithmetic, all over the platform's double date-time.
//
// Market time is UTC + 10 hours, never with daylight saving, less the test offset. It
// never depends on the computer's time zone. Every clock of the program, the market
// clock and the computer's local clock alike, reads the current instant from one
// source here, so tests can fix "now".

#include "DateTimeCore.h"
#include "Format.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace qv::ZuDateUtils {

// ---- The current instant ----------------------------------------------------------

// Milliseconds since 1970-01-01 00:00 UTC: the system clock, unless a test fixed it.
std::int64_t CurrentUnixMSecs();
// The UTC wall time of that instant.
qv::TDateTime UTCNow();
// Fixes the instant every clock reads, as a UTC wall time; nullopt gives the system
// clock back. For tests only; safe to call while other threads read the clock.
void SetFixedUTCNow(std::optional<qv::TDateTime> utc);
std::optional<qv::TDateTime> FixedUTCNow();

// ---- The market clock -------------------------------------------------------------

// The test offset in days (the test option TimeOffsetHours / 24); a positive offset
// moves the market clock into the past. Set on the UI thread at start-up; kept
// atomically, so any thread may read it at any time.
double TimeOffset();
void SetTimeOffset(double days);

// UTC now + 10 hours - TimeOffset.
qv::TDateTime AESTNow();
// The market date: the whole day of AESTNow.
qv::TDateTime AESTToday();
// The computer's local time now less TimeOffset.
qv::TDateTime OffsetNow();
// The computer's local time now.
qv::TDateTime WallClockNow();
// The name of the computer's time zone as it stands now (daylight or standard).
QString TimeZoneName();

// ---- The market operator's texts --------------------------------------------------

// "yyyy/mm/dd hh:nn:ss" or "dd/mm/yyyy hh:nn:ss" by character position (year-first
// when the fifth character is not a digit); seconds only when withSeconds. A text of
// 10 characters is midnight; characters after the 19th are not looked at. Every
// field read must be all digits or lie wholly past the end of the text (it then reads
// 0). Raises EConvertError "Could not convert AEMO timestamp: <text>" for a short
// text or a non-digit, and the date encoder's EConvertError for an impossible value.
// Allocates nothing unless it raises.
// The files' own "yyyy/mm/dd hh:nn:ss" in exactly that form (19 characters from text),
// giving the value the reader above gives; false for anything else, which then needs
// the reader above. Never raises.
bool TryReadMarketTimestamp19(const char* text, qv::TDateTime& value);

namespace Detail {

// The last dates read on this thread, by day: a file's timestamps share a handful of
// dates, and a row often holds two or three of them.
struct TLastDate
{
    char Text[10] = {};
    qv::TDateTime Value = 0;
};
// constinit: no per-access check that the thread's copy was initialised.
extern thread_local constinit TLastDate LastDates[4];

// Whole minutes of a day (0 to 24:00) as fractions of it, as the division gives them:
// most market timestamps fall on a minute, and a look-up costs less than a division.
extern const std::array<double, 1441> MinuteFractions;

// Encodes the date of Text into Last; false when it is no date.
bool ReadDateOf(const char* text, std::uint64_t datePairs, int day, TLastDate& last);

inline std::uint64_t Load8(const char* text)
{
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    return word;
}

} // namespace Detail

// Inline: a market file holds millions of these.
inline bool TryReadMarketTimestamp19(const char* text, qv::TDateTime& value)
{
    using Detail::Load8;
    // Eight bytes at a time: "yyyy/mm/", "dd hh:nn" and "hh:nn:ss" against their
    // separators, every digit checked at once, then pairs of digits summed in place.
    const std::uint64_t date = Load8(text), middle = Load8(text + 8), time = Load8(text + 11);
    constexpr std::uint64_t dateForm = 0x2F30302F30303030ULL;   // "0000/00/"
    constexpr std::uint64_t middleForm = 0x30303A3030203030ULL; // "00 00:00"
    constexpr std::uint64_t timeForm = 0x30303A30303A3030ULL;   // "00:00:00"
    const std::uint64_t d = date ^ dateForm, m = middle ^ middleForm, t = time ^ timeForm;
    // Separators become 0, digits 0-9; anything else has a byte of 10 or more.
    constexpr std::uint64_t high = 0x8080808080808080ULL, add = 0x7676767676767676ULL;
    if (((d | (d + add)) | (m | (m + add)) | (t | (t + add))) & high)
        return false;
    if ((d & 0xFF0000FF00000000ULL) | (m & 0x0000FF0000FF0000ULL) | (t & 0x0000FF0000FF0000ULL))
        return false;
    // Each byte times ten plus the next: pairs at bytes 0, 3 and 6 of the time.
    const std::uint64_t pairs = t * 10 + (t >> 8);
    const int hour = static_cast<int>(pairs & 0xFF), minute = static_cast<int>(pairs >> 24 & 0xFF),
              second = static_cast<int>(pairs >> 48 & 0xFF);
    const std::uint64_t datePairs = d * 10 + (d >> 8);
    const int day = static_cast<int>(m & 0xFF) * 10 + static_cast<int>(m >> 8 & 0xFF);
    Detail::TLastDate& last = Detail::LastDates[day & 3];
    if (std::memcmp(last.Text, text, sizeof last.Text) != 0 && !Detail::ReadDateOf(text, datePairs, day, last))
        return false;
    // TryEncodeTime's rule and sum: whole milliseconds, exact in a double.
    if ((hour > 23 || minute > 59 || second > 59) && !(hour == 24 && minute == 0 && second == 0))
        return false;
    const double timeOfDay = second == 0 ? Detail::MinuteFractions[static_cast<std::size_t>(hour * 60 + minute)]
                                         : static_cast<double>(hour * 3600000 + minute * 60000 + second * 1000) / MSecsPerDay;
    value = last.Value < 0 ? last.Value - timeOfDay : last.Value + timeOfDay;
    return true;
}
qv::TDateTime ParseMarketTimestamp(QStringView text, bool withSeconds);
qv::TDateTime ParseMarketTimestamp(std::string_view text, bool withSeconds);
qv::TDateTime ParseMarketTimestamp(const char* text, bool withSeconds);

// "yyyy-mm-dd" ("-", "." or "/" between the parts) by position, else the day-first
// reader; raises EConvertError "Could not convert AEMO date: <text>" when neither reads.
qv::TDateTime ParseMarketDate(QStringView text);

// yyyymmdd[hh[nn[ss]]]: the date is required (EConvertError), the time parts read 0
// when missing or not a number.
qv::TDateTime CompactToDateTime(QStringView text);
// The first yyyymmdd date (years 19xx and 20xx) in the text, or in the 8 characters
// after Prefix when Prefix is given (0 when the text does not start with it); 0 when
// there is none or it does not exist. patternPrefix is a regular expression put
// before the date's. Never raises.
qv::TDateTime ExtractDate(QStringView text, QStringView prefix = {}, QStringView patternPrefix = {});
// "yyyy-mm-dd" by position; the separators are not looked at. EConvertError on bad text.
std::int32_t ISODateToIntDate(QStringView text);
// "yyyy-mm-ddThh:nn:ss.zzz" by position; the separators are not looked at.
// EConvertError on a shorter text, a non-digit or an impossible value.
qv::TDateTime ISOToDateTime(QStringView text);
// The settings of the market files: "yyyy/mm/dd" and "hh:mm:ss", "/" and ":".
TFormatSettings MarketFileFormatSettings();

// ---- Day-first texts --------------------------------------------------------------

// These read d/m/yyyy (one or two digits for day and month, "/" between) with an
// optional time after a blank; the raising forms raise EConvertError.
qv::TDateTime StrToDateDMY(QStringView text);
qv::TDateTime StrToDateDefDMY(QStringView text, qv::TDateTime def);
qv::TDateTime StrToDateTimeDMY(QStringView text);
qv::TDateTime StrToDateTimeDefDMY(QStringView text, qv::TDateTime def);
// "dd/mm/yyyy".
QString DateToStrDMY(qv::TDateTime date);
// "dd/mm/yyyy hh:nn:ss" with the user's time separator.
QString DateTimeToStrDMY(qv::TDateTime dateTime);
// "yyyy-mm-dd".
QString DateToISOStr(qv::TDateTime date);

// ---- The user's own formats -------------------------------------------------------

// Empty for 0 or less, else the user's short date.
QString DateToStrOrBlank(qv::TDateTime date);
// Empty for 0 or less, else the user's short date, a blank and the user's long time.
QString DateTimeToStrOrBlank(qv::TDateTime dateTime);
bool TryStrToDateLocal(QStringView text, qv::TDateTime& date);
// A date in the user's format where the month may be written by name; def when it
// does not read.
qv::TDateTime StrToDateMonthNames(QStringView text, qv::TDateTime def);
qv::TDateTime StrToDateMonthNames(QStringView text, qv::TDateTime def, const TFormatSettings& settings);
// A copy of the user's settings; a non-empty format replaces the short date format.
TFormatSettings FormatSettingsWithDateFormat(const QString& format);
// 1..12: the last month (in calendar order) whose short (long) name occurs in the
// text, ignoring case; 0 when none does.
int ShortMonthIndex(QStringView text);
int LongMonthIndex(QStringView text);
int ShortMonthIndex(QStringView text, const TFormatSettings& settings);
int LongMonthIndex(QStringView text, const TFormatSettings& settings);

// ---- Calendar arithmetic ----------------------------------------------------------

// 31/12/2999: no end date.
qv::TDateTime MaxDate();
// The Sunday on or before the day.
std::int32_t StartOfWeek(std::int32_t date);
// The Sunday on or before 1 January of the year.
qv::TDateTime FirstWeekStart(int year);
// Weeks run Sunday to Saturday; week 1 holds 1 January, so the last days of December
// may be week 1 of the next year.
void DecodeYearWeek(qv::TDateTime date, int& year, int& week);
qv::TDateTime StartOfQuarter(qv::TDateTime date);
qv::TDateTime EndOfQuarter(qv::TDateTime date);
int QuarterOf(qv::TDateTime date);
// year * 100 + quarter: a sortable quarter key.
int YearQuarter(qv::TDateTime date);

// ---- Dispatch intervals (five-minute steps from 04:00 of the market day) ----------

// Midnight of the date + (interval * 5 + 240) minutes.
qv::TDateTime DispatchIntervalToDateTime(qv::TDateTime date, int interval);
// "hh:nn" of (interval + 48) * 5 minutes after midnight, wrapping at 24 hours.
QString DispatchIntervalToTimeText(int interval);

} // namespace qv::ZuDateUtils
