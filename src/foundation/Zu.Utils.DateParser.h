#pragma once
// Reads dates and date-times whose layout is not known in advance: the first of a
// fixed list of patterns that matches the whole text, or the one pattern that every
// sample line of a file shares. Day-first comes before month-first, so 01/02/2024 is
// 1 February.

#include "Zu.Types.Date.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qv {

enum class TDateType : std::uint8_t { dtUnknown, dtDateTime, dtDate };

class TDatePattern
{
public:
    // The unknown pattern.
    TDatePattern() = default;
    // Compiles the expression anchored to the whole text, case-sensitive.
    TDatePattern(TDateType dateType, const QString& regExPattern);

    static TDatePattern Unknown() { return TDatePattern(); }

    TDateType DateType() const { return FDateType; }
    const QString& RegExPattern() const { return FRegExPattern; }
    const QRegularExpression& RegEx() const { return FRegEx; }

    // The same pattern when the expression texts are equal.
    friend bool operator==(const TDatePattern& a, const TDatePattern& b) { return a.FRegExPattern == b.FRegExPattern; }

private:
    QRegularExpression FRegEx;
    TDateType FDateType = TDateType::dtUnknown;
    QString FRegExPattern;
};

using TDatePatternArray = QList<TDatePattern>;

// The patterns in their order of trial.
class TDatePatterns
{
public:
    static TDatePattern DayMonthYear();
    static TDatePattern DayMonthYear12Hour();
    static TDatePattern DayMonthYear24Hour();
    static TDatePattern MonthDayYear();
    static TDatePattern MonthDayYear12Hour();
    static TDatePattern MonthDayYear24Hour();
    static TDatePattern YearMonthDay();
    static TDatePattern YearMonthDay24Hour();
    static TDatePatternArray All();
};

class TDateParser
{
public:
    // The first pattern that matches the whole text, Unknown when none does.
    static TDatePattern AnalyseDate(const QString& dateString);
    // The one pattern shared by the first fields of data lines 1 to 15 (line 0 is a
    // header); Unknown when a line fits none or two lines fit different ones. Sample
    // is the last first field looked at.
    static TDatePattern AnalyseDate(const QStringList& lines, QString& sample);

    static bool TryParse(const QString& dateString, Zu::Types::Date::TDateTime& dateTime);
    // False for the unknown pattern, no match or a date that does not exist. A
    // 12-hour time reads 12 am as hour 0 and 12 pm as hour 12.
    static bool TryParse(const QString& dateString, const TDatePattern& datePattern, Zu::Types::Date::TDateTime& dateTime);
    // Raise Exception "<text> is not a valid date" where TryParse gives false.
    static Zu::Types::Date::TDateTime Parse(const QString& dateString);
    static Zu::Types::Date::TDateTime Parse(const QString& dateString, const TDatePattern& datePattern);
};

} // namespace qv
