/*
 * Turns text of an unstated layout into a date or date-time by matching it against a fixed,
 * ordered list of regular expressions with named groups. AnalyseDate picks a pattern, for one text
 * or for the sample lines of a file; TryParse reads that pattern's groups as numbers and leaves
 * the calendar check to TDate or TDateTime. Parse takes the same path but throws on failure. The
 * list is built once and is the only shared state, and its order settles which reading an
 * ambiguous text gets.
 */
#include "Zu.Utils.DateParser.h"

#include "Exception.h"

#include <array>

namespace qv {

namespace ztd = Zu::Types::Date;

namespace {

// The pieces the patterns are made of. "[\/\\-]" takes "/", "\" and "-".
#define QV_DAY R"((?<DAY>[1-9]|0[1-9]|1[0-9]|2[0-9]|3[0-1]))"
#define QV_MONTH R"((?<MONTH>0?[1-9]|1[012]))"
#define QV_YEAR R"((?<YEAR>[1-9][0-9][0-9][0-9]))"
#define QV_SEP R"([\/\\-])"
#define QV_DMY QV_DAY QV_SEP QV_MONTH QV_SEP QV_YEAR
#define QV_MDY QV_MONTH QV_SEP QV_DAY QV_SEP QV_YEAR
// Both separators are optional, so 20240131 matches as well as 2024-01-31. Month and day need two
// digits, because without separators 2024111 could be split in two ways.
#define QV_YMD QV_YEAR R"([\/\\-]?(?<MONTH>0[1-9]|1[012])[\/\\-]?(?<DAY>0[1-9]|1[0-9]|2[0-9]|3[0-1]))"
// The colon is optional, so 1230pm first tries hour 1 and minute 23, fails on the 0 and backtracks
// to hour 12, minute 30. A bare a or p is enough.
#define QV_H12 R"((?<TWELVEHOUR>0?[0-9]|1[0-2])\:?(?<MINUTE>[0-5][0-9])(?<AMPM>am?|pm?))"
#define QV_H24 R"((?<TWENTYFOURHOUR>0?[0-9]|1[0-9]|2[0-3])\:?(?<MINUTE>[0-5][0-9]))"
// Two-digit hours only, unlike QV_H24, since the time may follow the date directly: 202401310930
// is 31 January at 09:30.
#define QV_H24Y R"((?<TWENTYFOURHOUR>0[0-9]|1[0-9]|2[0-3])\:?(?<MINUTE>[0-5][0-9]))"

// Indexes into Patterns(): the enumerators must stand in the same order as the entries there, and
// piCount sets the array size.
enum TPatternIndex { piDMY, piDMY12, piDMY24, piMDY, piMDY12, piMDY24, piYMD, piYMD24, piCount };

// Compiled once; copies share the compiled expression and matching keeps no state in it.
const std::array<TDatePattern, piCount>& Patterns()
{
    // Moving an entry changes both what a TPatternIndex name reaches and which pattern AnalyseDate
    // tries first.
    static const std::array<TDatePattern, piCount> patterns = {{
        TDatePattern(TDateType::dtDate, QStringLiteral(QV_DMY)),
        TDatePattern(TDateType::dtDateTime, QStringLiteral(QV_DMY R"(\s)" QV_H12)),
        TDatePattern(TDateType::dtDateTime, QStringLiteral(QV_DMY R"(\s)" QV_H24)),
        TDatePattern(TDateType::dtDate, QStringLiteral(QV_MDY)),
        TDatePattern(TDateType::dtDateTime, QStringLiteral(QV_MDY R"(\s)" QV_H12)),
        TDatePattern(TDateType::dtDateTime, QStringLiteral(QV_MDY R"(\s)" QV_H24)),
        TDatePattern(TDateType::dtDate, QStringLiteral(QV_YMD)),
        TDatePattern(TDateType::dtDateTime, QStringLiteral(QV_YMD R"([\sT]?)" QV_H24Y)),
    }};
    return patterns;
}

#undef QV_DAY
#undef QV_MONTH
#undef QV_YEAR
#undef QV_SEP
#undef QV_DMY
#undef QV_MDY
#undef QV_YMD
#undef QV_H12
#undef QV_H24
#undef QV_H24Y

// The first comma-separated field of a line (double quotes group a field); false when
// the line has no field at all.
bool FirstField(const QString& line, QString& field)
{
    // An empty line has no field, but a line that begins with a comma has an empty one and gives
    // true.
    if (line.isEmpty())
        return false;
    if (line.front() != u'"') {
        const qsizetype comma = line.indexOf(u',');
        field = comma < 0 ? line : line.left(comma);
        return true;
    }
    // Inside quotes a doubled quote stands for one, so "a""b",c gives a"b. The closing quote ends
    // the field and the text up to the comma is ignored; without a closing quote the rest of the
    // line is taken.
    field.clear();
    for (qsizetype i = 1; i < line.size(); ++i) {
        if (line[i] == u'"') {
            if (i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                ++i;
                continue;
            }
            break;
        }
        field += line[i];
    }
    return true;
}

// A group that took no part in the match captures nothing and reads as 0.
int Group(const QRegularExpressionMatch& m, QStringView name) { return m.captured(name).toInt(); }

} // namespace

TDatePattern::TDatePattern(TDateType dateType, const QString& regExPattern)
    : FRegEx(QRegularExpression::anchoredPattern(regExPattern)), FDateType(dateType), FRegExPattern(regExPattern)
{
    // Compiles now instead of at the first match.
    FRegEx.optimize();
}

TDatePattern TDatePatterns::DayMonthYear() { return Patterns()[piDMY]; }
TDatePattern TDatePatterns::DayMonthYear12Hour() { return Patterns()[piDMY12]; }
TDatePattern TDatePatterns::DayMonthYear24Hour() { return Patterns()[piDMY24]; }
TDatePattern TDatePatterns::MonthDayYear() { return Patterns()[piMDY]; }
TDatePattern TDatePatterns::MonthDayYear12Hour() { return Patterns()[piMDY12]; }
TDatePattern TDatePatterns::MonthDayYear24Hour() { return Patterns()[piMDY24]; }
TDatePattern TDatePatterns::YearMonthDay() { return Patterns()[piYMD]; }
TDatePattern TDatePatterns::YearMonthDay24Hour() { return Patterns()[piYMD24]; }

TDatePatternArray TDatePatterns::All() { return TDatePatternArray(Patterns().begin(), Patterns().end()); }

// Judges the layout only: 31/02/2024 matches day-month-year and is refused later in TryParse.
// 01/31/2024 fails every day-first pattern, because 31 is no month, and goes on to month-first.
TDatePattern TDateParser::AnalyseDate(const QString& dateString)
{
    for (const TDatePattern& pattern : Patterns())
        if (pattern.RegEx().match(dateString).hasMatch())
            return pattern;
    return TDatePattern::Unknown();
}

TDatePattern TDateParser::AnalyseDate(const QStringList& lines, QString& sample)
{
    TDatePattern result = TDatePattern::Unknown();
    sample.clear();
    // With fewer than two lines this is 0 or less, the loop does not run and the result stays
    // Unknown.
    const qsizetype last = std::min<qsizetype>(15, lines.size() - 1);
    for (qsizetype i = 1; i <= last; ++i) {
        QString field;
        // Empty lines neither count against a pattern nor change the sample.
        if (!FirstField(lines[i], field))
            continue;
        sample = field;
        const TDatePattern pattern = AnalyseDate(sample);
        // One field that fits nothing settles the answer, and sample then holds that field.
        if (pattern.DateType() == TDateType::dtUnknown)
            return pattern;
        if (result.DateType() == TDateType::dtUnknown)
            result = pattern;
        // Each line brings its own first match, so 01/02/2024 followed by 01/31/2024 gives
        // day-first, then month-first, and therefore Unknown.
        if (!(result == pattern))
            return TDatePattern::Unknown();
    }
    return result;
}

bool TDateParser::TryParse(const QString& dateString, ztd::TDateTime& dateTime)
{
    return TryParse(dateString, AnalyseDate(dateString), dateTime);
}

bool TDateParser::TryParse(const QString& dateString, const TDatePattern& datePattern, ztd::TDateTime& dateTime)
{
    if (datePattern.DateType() == TDateType::dtUnknown)
        return false;
    const QRegularExpressionMatch m = datePattern.RegEx().match(dateString);
    if (!m.hasMatch())
        return false;
    const int year = Group(m, u"YEAR");
    const int month = Group(m, u"MONTH");
    const int day = Group(m, u"DAY");
    int hour = 0;
    // A start of -1 means the group is absent, which tells a date without a time from one at
    // 00:00.
    if (m.capturedStart(u"TWENTYFOURHOUR") >= 0) {
        hour = Group(m, u"TWENTYFOURHOUR");
    } else if (m.capturedStart(u"TWELVEHOUR") >= 0) {
        // 12 am is the first hour of the day, 12 pm the first after noon.
        hour = Group(m, u"TWELVEHOUR") % 12 + (m.captured(u"AMPM").startsWith(u'p') ? 12 : 0);
    } else {
        ztd::TDate date;
        if (!ztd::TDate::TryCreate(year, month, day, date))
            return false;
        dateTime = ztd::TDateTime(date);
        return true;
    }
    return ztd::TDateTime::TryCreate(year, month, day, hour, Group(m, u"MINUTE"), 0, 0, dateTime);
}

ztd::TDateTime TDateParser::Parse(const QString& dateString) { return Parse(dateString, AnalyseDate(dateString)); }

ztd::TDateTime TDateParser::Parse(const QString& dateString, const TDatePattern& datePattern)
{
    ztd::TDateTime result;
    if (!TryParse(dateString, datePattern, result))
        throw Exception(QStringLiteral("%1 is not a valid date").arg(dateString));
    return result;
}

} // namespace qv
