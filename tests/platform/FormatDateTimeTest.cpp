// FormatDateTime and the date-time texts.
#include "Exception.h"
#include "Format.h"
#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace qv;
using qv::test::S;

namespace {

// Friday 5 January 2024, 14:30:15.123.
const TDateTime Friday = EncodeDateTime(2024, 1, 5, 14, 30, 15, 123);

} // namespace

// The month is 1 and the minute 30, so a pattern that takes one for the other shows at once:
// "hh:mm" must give 14:30 and "dd/mm" 05/01. Upper and lower case letters mean the same, and the
// number of letters sets the form: d is 5, dd is 05, ddd is Fri and dddd is Friday.
TEST(FormatDateTime, PatternsOfTheSystem)
{
    struct Case { const char16_t* fmt; const char* expected; };
    const Case cases[] = {
        {u"yyyy-mm-dd hh:mm:ss:zzz", "2024-01-05 14:30:15:123"},
        {u"dd/mm/yyyy hh:nn:ss", "05/01/2024 14:30:15"},
        {u"dd/MM/yyyy hh:nn:ss", "05/01/2024 14:30:15"},
        {u"dd/mm/yyyy hh:nn", "05/01/2024 14:30"},
        {u"d/mm/yyyy hh:mm", "5/01/2024 14:30"},
        {u"d/m/yyyy", "5/1/2024"},
        {u"ddd", "Fri"},
        {u"dddd", "Friday"},
        {u"mmm", "Jan"},
        {u"mmmm", "January"},
        {u"yyyymmdd", "20240105"},
        {u"YYYYMMDD", "20240105"},
        {u"yyyy-MM-dd", "2024-01-05"},
        {u"YYYY/mm/dd", "2024/01/05"},
        {u"dd/mm/YYYY", "05/01/2024"},
        {u"hh:nn", "14:30"},
        {u"hh:mm:ss", "14:30:15"},
        {u"dd/mmm/yyyy", "05/Jan/2024"},
        {u"d mmm yyyy", "5 Jan 2024"},
        {u"dd mmm hh:nn", "05 Jan 14:30"},
        {u"yyyy-mm-dd\"T\"hh:nn:ss", "2024-01-05T14:30:15"},
        {u"yyyy-mm-dd'T'hh:nn:ss", "2024-01-05T14:30:15"},
        {u"yy", "24"},
        {u"DD/MM/YYYY HH:NN", "05/01/2024 14:30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(FormatDateTime(c.fmt, Friday)), c.expected) << S(c.fmt);
}

TEST(FormatDateTime, MonthOrMinute)
{
    // "m" right after an hour is the minute, whatever lies between that is not a letter;
    // elsewhere it is the month.
    EXPECT_EQ(S(FormatDateTime(u"mm:ss", Friday)), "01:15");
    EXPECT_EQ(S(FormatDateTime(u"hh mm", Friday)), "14 30");
    // The quoted h is plain text, so the mm after it still follows the hour field.
    EXPECT_EQ(S(FormatDateTime(u"h\"h\"mm", Friday)), "14h30");
    // The second mm comes after a day, which ends the effect of the hour.
    EXPECT_EQ(S(FormatDateTime(u"hh:mm dd/mm", Friday)), "14:30 05/01");
    // The second mm follows a minute and not an hour, so it is the month, 01.
    EXPECT_EQ(S(FormatDateTime(u"hh:mm:mm", Friday)), "14:30:01");
}

// A marker later in the pattern turns the hour before it to the twelve-hour clock, so the
// formatter has to look ahead before it writes the hour. Hour 0 becomes 12 am, 12 stays 12 pm and
// 13 becomes 1. The marker's own letters set the case and length of the text: "Am/Pm" gives Pm and
// "a/p" gives p.
TEST(FormatDateTime, TwelveHourClock)
{
    struct Case { int hour; const char16_t* fmt; const char* expected; };
    const Case cases[] = {
        {0, u"h:nn am/pm", "12:05 am"},
        {11, u"h:nn am/pm", "11:05 am"},
        {12, u"h:nn am/pm", "12:05 pm"},
        {13, u"hh:nn AM/PM", "01:05 PM"},
        {23, u"h:nn a/p", "11:05 p"},
        {9, u"h:nn A/P", "9:05 A"},
        {14, u"h:mm AMPM", "2:05 PM"},
        {14, u"H:NN Am/Pm", "2:05 Pm"},
        {0, u"hh:nn", "00:05"},
        // The marker only counts before the next hour.
        {14, u"hh \"x\" h am/pm", "14 x 2 pm"},
        // An "a" that is no marker is shown as it is.
        {14, u"hh a", "14 a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(FormatDateTime(c.fmt, EncodeDateTime(2024, 1, 5, c.hour, 5, 0, 0))), c.expected)
            << S(c.fmt) << " " << c.hour;
}

TEST(FormatDateTime, NamedFormatsAndSeparators)
{
    // "c" is the short date followed by the long time, and an empty pattern means the same. The
    // time is left out when it is zero, as for the bare date two lines below.
    EXPECT_EQ(S(FormatDateTime(u"c", Friday)), "5/01/2024 2:30:15 PM");
    EXPECT_EQ(S(FormatDateTime(u"", Friday)), "5/01/2024 2:30:15 PM");
    EXPECT_EQ(S(FormatDateTime(u"c", EncodeDate(2024, 1, 5))), "5/01/2024");
    // Five d's stand for the short date format and six for the long one.
    EXPECT_EQ(S(FormatDateTime(u"ddddd", Friday)), "5/01/2024");
    EXPECT_EQ(S(FormatDateTime(u"dddddd", Friday)), "Friday, 5 January 2024");
    EXPECT_EQ(S(FormatDateTime(u"t", Friday)), "2:30 PM");
    EXPECT_EQ(S(FormatDateTime(u"tt", Friday)), "2:30:15 PM");
    EXPECT_EQ(S(DateToStr(Friday)), "5/01/2024");
    EXPECT_EQ(S(TimeToStr(Friday)), "2:30:15 PM");
    EXPECT_EQ(S(DateTimeToStr(Friday)), "5/01/2024 2:30:15 PM");
    EXPECT_EQ(S(DateTimeToStr(EncodeDate(2024, 1, 5))), "5/01/2024");

    // A changed copy, so the process-wide settings stay as they are for other tests. In a pattern
    // "/" and ":" are placeholders for the two separators, which is why "dd/mm/yyyy hh:nn" comes
    // out as 05-01-2024 14.30.
    TFormatSettings s = TFormatSettings::Machine();
    s.DateSeparator = u'-';
    s.TimeSeparator = u'.';
    s.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    EXPECT_EQ(S(FormatDateTime(u"dd/mm/yyyy hh:nn", Friday, s)), "05-01-2024 14.30");
    EXPECT_EQ(S(FormatDateTime(u"c", Friday, s)), "2024-01-05 14.30.15");
    // A short date format that names itself stops after two levels.
    s.ShortDateFormat = QStringLiteral("ddddd|");
    // The outer ddddd expands to "ddddd|", the inner one expands once more, and the third writes
    // nothing. One bar remains from each of the two levels.
    EXPECT_EQ(S(FormatDateTime(u"ddddd", Friday, s)), "||");
}

TEST(FormatDateTime, MillisecondsAndOtherText)
{
    const TDateTime t = EncodeDateTime(2024, 1, 5, 8, 3, 9, 5);
    // Single letters add no leading zeros, so 5 ms is "5" here and "005" with zzz.
    EXPECT_EQ(S(FormatDateTime(u"h:n:s.z", t)), "8:3:9.5");
    EXPECT_EQ(S(FormatDateTime(u"hh:nn:ss.zzz", t)), "08:03:09.005");
    // Either kind of quote protects letters that would otherwise be read as fields, such as the a
    // in "at".
    EXPECT_EQ(S(FormatDateTime(u"\"Day\" d, 'at' h", t)), "Day 5, at 8");
    EXPECT_EQ(S(FormatDateTime(u"[d]-(w)", t)), "[5]-(w)");
    // A quote that is not closed runs to the end of the pattern, and the quote mark itself is not
    // shown.
    EXPECT_EQ(S(FormatDateTime(u"'open", t)), "open");
}

TEST(FormatDateTime, EarlyAndNegativeDates)
{
    EXPECT_EQ(S(FormatDateTime(u"yyyy-mm-dd ddd", EncodeDate(1850, 3, 1))), "1850-03-01 Fri");
    // Day -1 with a quarter of a day is 6:00 on the 29th, not 18:00.
    EXPECT_EQ(S(FormatDateTime(u"dd/mm/yyyy hh:nn", -1.25)), "29/12/1899 06:00");
    EXPECT_EQ(S(FormatDateTime(u"dd/mm/yyyy hh:nn", 0)), "30/12/1899 00:00");
    // Years below 1000 are filled up to four digits, and yy takes the last two.
    EXPECT_EQ(S(FormatDateTime(u"yyyy yy", EncodeDate(24, 7, 1))), "0024 24");
    EXPECT_EQ(S(FormatDateTime(u"dd/mm/yyyy", EncodeDate(1, 1, 1))), "01/01/0001");
    EXPECT_EQ(S(FormatDateTime(u"dd/mm/yyyy", EncodeDate(9999, 12, 31))), "31/12/9999");
    // Milliseconds that round up to midnight move to the next day.
    EXPECT_EQ(S(FormatDateTime(u"dd hh:nn:ss.zzz", EncodeDate(2024, 1, 5) + 0.99999999999)), "06 00:00:00.000");
}

TEST(FormatDateTime, ValuesOutsideTheCalendarRaise)
{
    // The last two values lie just outside the calendar in kind: 31 December 9999 is 2958465, and
    // 1 January of year 1 is -693593, one more than the lowest value here.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                          3e6, -693594.0};
    for (double v : bad) {
        EXPECT_THROW(FormatDateTime(u"yyyy", v), EConvertError) << v;
    }
    // The loop above has shown that NaN raises, so this block is just for the text, which names
    // the value as the number formats write it.
    try {
        FormatDateTime(u"yyyy", std::numeric_limits<double>::quiet_NaN());
    } catch (const EConvertError& e) {
        EXPECT_EQ(S(e.Message()), "'NAN' is not a valid date and time");
    }
}
