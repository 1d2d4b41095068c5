/*
 * Checks how date texts are matched against a fixed, ordered list of patterns and turned into
 * TDateTime values. AnalyseDate picks the first pattern that fits a text, or one pattern that fits
 * the examined lines of a CSV file; Parse and TryParse then build the value, the first throwing on
 * failure and the second returning false. The case tables name patterns through TExpect, which
 * PatternOf translates.
 */
#include "DateTestSupport.h"
#include "Exception.h"
#include "Zu.Utils.DateParser.h"

#include <gtest/gtest.h>

using qv::Exception;
using qv::TDateParser;
using qv::TDatePattern;
using qv::TDatePatternArray;
using qv::TDatePatterns;
using qv::TDateType;
using qv::Zu::Types::Date::TDateTime;

namespace {

// The order is the order of trial: the first test casts the indexes 0 to 7 of TDatePatterns::All()
// to this type. A new pattern needs its enumerator at the matching place, before eNone.
enum TExpect { eDMY, eDMY12, eDMY24, eMDY, eMDY12, eMDY24, eYMD, eYMD24, eNone };

TDatePattern PatternOf(TExpect e)
{
    switch (e) {
    case eDMY: return TDatePatterns::DayMonthYear();
    case eDMY12: return TDatePatterns::DayMonthYear12Hour();
    case eDMY24: return TDatePatterns::DayMonthYear24Hour();
    case eMDY: return TDatePatterns::MonthDayYear();
    case eMDY12: return TDatePatterns::MonthDayYear12Hour();
    case eMDY24: return TDatePatterns::MonthDayYear24Hour();
    case eYMD: return TDatePatterns::YearMonthDay();
    case eYMD24: return TDatePatterns::YearMonthDay24Hour();
    case eNone: break;
    }
    return TDatePattern::Unknown();
}

} // namespace

TEST(DatePatterns, AllInTheOrderOfTrial)
{
    const TDatePatternArray all = TDatePatterns::All();
    // The loops below index up to 7, so a wrong size has to end the test here.
    ASSERT_EQ(all.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(all[i] == PatternOf(static_cast<TExpect>(i))) << i;
    const TDateType types[] = {TDateType::dtDate, TDateType::dtDateTime, TDateType::dtDateTime, TDateType::dtDate,
                               TDateType::dtDateTime, TDateType::dtDateTime, TDateType::dtDate, TDateType::dtDateTime};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(all[i].DateType(), types[i]) << i;
    EXPECT_EQ(TDatePattern::Unknown().DateType(), TDateType::dtUnknown);
    EXPECT_TRUE(TDatePattern::Unknown().RegExPattern().isEmpty());
}

TEST(DateParser, FirstMatchingPatternAndItsValue)
{
    struct Case { const char* text; TExpect pattern; TDateTime expected; };
    const Case cases[] = {
        {"31/01/2024", eDMY, TDateTime(2024, 1, 31)},
        {"31-1-2024", eDMY, TDateTime(2024, 1, 31)},
        {"31\\1\\2024", eDMY, TDateTime(2024, 1, 31)},
        // Both day-first and month-first: day-first is tried first.
        {"1/2/2024", eDMY, TDateTime(2024, 2, 1)},
        {"01/02/2024", eDMY, TDateTime(2024, 2, 1)},
        {"01/13/2024", eMDY, TDateTime(2024, 1, 13)},
        {"2024-01-31", eYMD, TDateTime(2024, 1, 31)},
        {"20240131", eYMD, TDateTime(2024, 1, 31)},
        {"2024/0131", eYMD, TDateTime(2024, 1, 31)},
        {"2024-01-31T13:45", eYMD24, TDateTime(2024, 1, 31, 13, 45, 0)},
        {"2024-01-31 13:45", eYMD24, TDateTime(2024, 1, 31, 13, 45, 0)},
        {"202401311345", eYMD24, TDateTime(2024, 1, 31, 13, 45, 0)},
        {"2024-01-31 09:45", eYMD24, TDateTime(2024, 1, 31, 9, 45, 0)},
        {"31/01/2024 13:45", eDMY24, TDateTime(2024, 1, 31, 13, 45, 0)},
        {"31/01/2024 1345", eDMY24, TDateTime(2024, 1, 31, 13, 45, 0)},
        {"31/01/2024 9:05", eDMY24, TDateTime(2024, 1, 31, 9, 5, 0)},
        {"01/13/2024 23:59", eMDY24, TDateTime(2024, 1, 13, 23, 59, 0)},
        // Twelve-hour times: 12 am is the first hour of the day, 12 pm is noon.
        {"1/2/2024 3:45pm", eDMY12, TDateTime(2024, 2, 1, 15, 45, 0)},
        {"1/2/2024 3:45am", eDMY12, TDateTime(2024, 2, 1, 3, 45, 0)},
        {"1/2/2024 12:05am", eDMY12, TDateTime(2024, 2, 1, 0, 5, 0)},
        {"1/2/2024 12:05pm", eDMY12, TDateTime(2024, 2, 1, 12, 5, 0)},
        {"1/2/2024 11:59p", eDMY12, TDateTime(2024, 2, 1, 23, 59, 0)},
        {"1/2/2024 0945a", eDMY12, TDateTime(2024, 2, 1, 9, 45, 0)},
        {"01/13/2024 1:00p", eMDY12, TDateTime(2024, 1, 13, 13, 0, 0)},
        {"01/13/2024 12:30a", eMDY12, TDateTime(2024, 1, 13, 0, 30, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_TRUE(TDateParser::AnalyseDate(text) == PatternOf(c.pattern));
        TDateTime dt;
        // TryParse chooses the pattern itself, while Parse below is told which one to use; both
        // must reach the same value.
        ASSERT_TRUE(TDateParser::TryParse(text, dt));
        EXPECT_EQ(dt, c.expected);
        EXPECT_EQ(TDateParser::Parse(text, PatternOf(c.pattern)), c.expected);
    }
}

TEST(DateParser, TextsNoPatternReads)
{
    // Near misses of accepted forms. A year-first date needs a two-digit hour, though 31/01/2024
    // 9:05 is read; hours end at 23, or at 12 with a lower-case am or pm; years do not start with
    // 0. The whole text must match, including its end: in Perl-style expressions a plain $ would
    // also match before the final newline of "31/01/2024\n".
    for (const char* text : {"2024-01-31 9:45", "31/01/2024 24:00", " 31/01/2024", "31/01/2024 ", "31/01/2024\n", "0031/01/01",
                             "31/01/0999", "32/01/2024", "1/2/2024 3:45PM", "1/2/2024 13:45pm", "31.01.2024", "", "today"}) {
        SCOPED_TRACE(text);
        const QString s = QString::fromLatin1(text);
        EXPECT_EQ(TDateParser::AnalyseDate(s).DateType(), TDateType::dtUnknown);
        TDateTime dt;
        EXPECT_FALSE(TDateParser::TryParse(s, dt));
        // Caught by hand because the message is checked too. It starts with the text exactly as
        // given, surrounding blanks included.
        try {
            TDateParser::Parse(s);
            ADD_FAILURE() << "parsed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), s + " is not a valid date");
        }
    }
}

TEST(DateParser, APatternThatMatchesButNoSuchDay)
{
    TDateTime dt(2000, 1, 1);
    // Matching checks only the shape: day 31 and month 02 are each in range, so a pattern is
    // found. The calendar is consulted when the value is built, which is why TryParse then fails.
    EXPECT_TRUE(TDateParser::AnalyseDate(QStringLiteral("31/02/2024")) == TDatePatterns::DayMonthYear());
    EXPECT_FALSE(TDateParser::TryParse(QStringLiteral("31/02/2024"), dt));
    EXPECT_FALSE(TDateParser::TryParse(QStringLiteral("29/02/2023 10:00"), dt));
    // With a pattern given, no other is tried, even though this text is a valid day-first date.
    EXPECT_FALSE(TDateParser::TryParse(QStringLiteral("31/01/2024"), TDatePatterns::YearMonthDay(), dt));
    EXPECT_FALSE(TDateParser::TryParse(QStringLiteral("31/01/2024"), TDatePattern::Unknown(), dt));
    // Four failed calls have gone before, and none may have written to the output.
    EXPECT_EQ(dt, TDateTime(2000, 1, 1));
    EXPECT_THROW(TDateParser::Parse(QStringLiteral("31/01/2024"), TDatePatterns::MonthDayYear()), Exception);
}

TEST(DateParser, OnePatternForTheWholeFile)
{
    struct Case { QStringList lines; TExpect pattern; const char* sample; };
    // The first line is taken as the header and blank lines are passed over. One pattern must fit
    // the first field of each examined line: 13/01/2024 can only be day-first and 01/13/2024 only
    // month-first, so together they give none. The sample is the value where the search failed,
    // here 01/13/2024 and not the later 31/01/2024, or the last value read when it succeeded.
    const Case cases[] = {
        {{"Date,Value"}, eNone, ""},
        {{}, eNone, ""},
        // 01/02/2024 is month-first too, but every line can be day-first.
        {{"Date,Value", "31/01/2024,1", "01/02/2024,2", "13/02/2024,3"}, eDMY, "13/02/2024"},
        {{"Date,Value", "13/01/2024,1", "01/13/2024,2", "31/01/2024,3"}, eNone, "01/13/2024"},
        {{"Date,Value", "01/13/2024,1", "02/14/2024,2"}, eMDY, "02/14/2024"},
        {{"Date,Value", "2024-01-31 13:45,1", "2024-01-31 14:00,2"}, eYMD24, "2024-01-31 14:00"},
        {{"Date,Value", "2024-01-31,1", "2024-01-31 14:00,2"}, eNone, "2024-01-31 14:00"},
        {{"Date,Value", "31/01/2024,1", "junk,2", "31/01/2024,3"}, eNone, "junk"},
        {{"Date,Value", "", "\"31/01/2024\",1", "", "1/2/2024"}, eDMY, "1/2/2024"},
        {{"Date,Value", ",1"}, eNone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join(u'|').toStdString());
        // Preset so that a case without data lines shows that the sample is cleared, not left
        // alone.
        QString sample = QStringLiteral("stale");
        const TDatePattern p = TDateParser::AnalyseDate(c.lines, sample);
        EXPECT_TRUE(p == PatternOf(c.pattern));
        EXPECT_EQ(p.DateType(), PatternOf(c.pattern).DateType());
        EXPECT_EQ(sample, QString::fromLatin1(c.sample));
    }
}

TEST(DateParser, OnlyFifteenDataLinesAreLookedAt)
{
    QStringList lines{QStringLiteral("Date,Value")};
    for (int i = 1; i <= 15; ++i)
        lines << QStringLiteral("%1/01/2024,%1").arg(i);
    lines << QStringLiteral("not a date,16");
    QString sample;
    EXPECT_TRUE(TDateParser::AnalyseDate(lines, sample) == TDatePatterns::DayMonthYear());
    EXPECT_EQ(sample, "15/01/2024");
    // Index 0 is the header, so index 15 is the fifteenth data line, the last one examined. The
    // same bad text one line further down did no harm above, but here it spoils the result.
    lines[15] = QStringLiteral("not a date,15");
    EXPECT_EQ(TDateParser::AnalyseDate(lines, sample).DateType(), TDateType::dtUnknown);
    EXPECT_EQ(sample, "not a date");
}
