// The text-to-number and text-to-date readers.
#include "Exception.h"
#include "Format.h"
#include "FormatTestSupport.h"
#include "FormatInternals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qv;
using qv::test::ConvertErrorOf;
using qv::test::S;

namespace {

// Changes only the date pattern. The separators stay those of the machine settings, so a pattern
// with another separator also needs DateSeparator set.
TFormatSettings WithDateFormat(const char16_t* shortDate)
{
    TFormatSettings s = TFormatSettings::Machine();
    s.ShortDateFormat = QString::fromUtf16(shortDate);
    return s;
}

// Dates read as if it were 2025, so that missing and two-digit years are fixed.
TDateTime DateIn2025(QStringView text, const TFormatSettings& s = TFormatSettings::Machine())
{
    // -999 marks a failed read. As a number of days it would be a date in 1897, which no case here
    // expects.
    TDateTime v = -999;
    return FormatInternals::TryStrToDateIn(text, v, s, 2025) ? v : -999;
}

TDateTime DateTimeIn2025(QStringView text, const TFormatSettings& s = TFormatSettings::Machine())
{
    // The same marker as in DateIn2025, so a refused text cannot pass for day zero.
    TDateTime v = -999;
    return FormatInternals::TryStrToDateTimeIn(text, v, s, 2025) ? v : -999;
}

} // namespace

TEST(StrToInt, ReadsWhatTheOriginalReads)
{
    struct Case { const char16_t* text; int value; };
    // Leading spaces are skipped, and hexadecimal may start with $, 0x or a bare x in either case.
    // Hexadecimal digits fill all 32 bits, so values above $7FFFFFFF come out negative.
    const Case good[] = {
        {u"123", 123},
        {u"-123", -123},
        {u"+7", 7},
        {u"007", 7},
        {u"   42", 42},
        {u"$FF", 255},
        {u"$ff", 255},
        {u"0x1f", 31},
        {u"0X1F", 31},
        {u"x10", 16},
        {u"X10", 16},
        {u"2147483647", 2147483647},
        {u"-2147483648", std::numeric_limits<int>::min()},
        {u"$7FFFFFFF", 2147483647},
        {u"$FFFFFFFF", -1}, // the bit pattern
        {u"$80000000", std::numeric_limits<int>::min()},
    };
    for (const Case& c : good) {
        int v = 0;
        EXPECT_TRUE(TryStrToInt(c.text, v)) << S(c.text);
        EXPECT_EQ(v, c.value) << S(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
    // The near misses mark the limits: trailing spaces, a leading tab, a sign before $, full-width
    // digits, one past either end of the range, and $100000000, which needs 33 bits.
    const char16_t* bad[] = {u"", u" ", u"42 ", u"4 2", u"1.5", u"abc", u"2147483648", u"-2147483649", u"$", u"0x",
                             u"$G", u"-$10", u"+", u"-", u"--1", u"$100000000", u"1e3", u"\t42", u"１２"};
    for (const char16_t* text : bad) {
        int v = 99;
        EXPECT_FALSE(TryStrToInt(text, v)) << S(text);
        EXPECT_EQ(v, 99) << "a failed read leaves the value alone";
        EXPECT_EQ(StrToIntDef(text, -5), -5);
    }
    EXPECT_EQ(ConvertErrorOf([] { StrToInt(u"12a"); }), "'12a' is not a valid integer value");
    EXPECT_EQ(ConvertErrorOf([] { StrToInt(u"42 "); }), "'42 ' is not a valid integer value");
}

TEST(DecimalToInt, MachineIntegersAreDecimalDigitsOnly)
{
    // The lowest value is written as a subtraction because 2147483648 does not fit an int literal.
    for (const auto& [text, value] : {std::pair{u"0", 0}, {u"42", 42}, {u"-7", -7}, {u"+7", 7}, {u"007", 7},
                                      {u"2147483647", 2147483647}, {u"-2147483648", -2147483647 - 1}}) {
        int v = 0;
        EXPECT_TRUE(TryDecimalToInt(text, v)) << S(text);
        EXPECT_EQ(v, value) << S(text);
    }
    // Several of these, such as $20, x10 and the text with a leading space, are forms that
    // StrToInt accepts. They must fail here so that the two readers stay distinct.
    for (const char16_t* text : {u"", u"$20", u"0x10", u"x10", u"X10", u" 42", u"42 ", u"-", u"2147483648", u"1e3"}) {
        int v = 99;
        EXPECT_FALSE(TryDecimalToInt(text, v)) << S(text);
        EXPECT_EQ(v, 99);
    }
    EXPECT_EQ(ConvertErrorOf([] { DecimalToInt(u"$20"); }), "'$20' is not a valid integer value");
}

TEST(StrToInt, SixtyFourBits)
{
    EXPECT_EQ(StrToInt64(u"9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(StrToInt64(u"-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(StrToInt64(u"$FFFFFFFFFFFFFFFF"), -1);
    // This is 2 to the power 32, which a reader passing through 32 bits would lose.
    EXPECT_EQ(StrToInt64(u"4294967296"), 4294967296LL);
    EXPECT_EQ(StrToInt64Def(u"9223372036854775808", 3), 3);
    std::int64_t v = 0;
    // Seventeen hexadecimal digits need 65 bits, so this is an overflow and not a bit pattern.
    EXPECT_FALSE(TryStrToInt64(u"$10000000000000000", v));
    EXPECT_EQ(ConvertErrorOf([] { StrToInt64(u"x"); }), "'x' is not a valid integer value");
}

TEST(StrToFloat, ReadsNumbersAndTheWritersSpecialTexts)
{
    struct Case { const char16_t* text; double value; };
    // Unlike the integer reader, this one allows spaces on both sides. A number too small for a
    // double, such as 1e-400, reads as 0, while the bad list shows that one too large is refused
    // and does not become infinity.
    const Case good[] = {
        {u"1.5", 1.5},
        {u"  1.5  ", 1.5},
        {u"-2.25", -2.25},
        {u"+3", 3},
        {u"1e3", 1000},
        {u"1E-3", 0.001},
        {u"2.5e+2", 250},
        {u".5", 0.5},
        {u"5.", 5},
        {u"0.1", 0.1},
        {u"123456789.123456789", 123456789.123456789},
        {u"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {u"1e-400", 0},
        {u"0e999999", 0},
        {u"INF", std::numeric_limits<double>::infinity()},
        {u"-inf", -std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : good) {
        double v = 0;
        EXPECT_TRUE(TryStrToFloat(c.text, v)) << S(c.text);
        EXPECT_EQ(v, c.value) << S(c.text);
    }
    // NaN is unequal even to itself, so it cannot go through the table's comparison.
    EXPECT_TRUE(std::isnan(StrToFloat(u"NaN")));
    // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(StrToFloat(u"-0")));

    // Group separators are refused even where they are well placed, as in 1,000.5, and of the
    // words for infinity only the short one is read.
    const char16_t* bad[] = {u"", u"  ", u"abc", u"1,5", u"1.2.3", u"1e", u"1e+", u"e5", u"1 000", u"--1", u".",
                             u"-", u"1e400", u"-1e400", u"0x10", u"1.5x", u"1,000.5", u"infinity", u"nan1"};
    for (const char16_t* text : bad) {
        double v = 99;
        EXPECT_FALSE(TryStrToFloat(text, v)) << S(text);
        EXPECT_EQ(v, 99);
        EXPECT_EQ(StrToFloatDef(text, -1.5), -1.5);
    }
    EXPECT_EQ(ConvertErrorOf([] { StrToFloat(u"1,5"); }), "'1,5' is not a valid floating point value");
    // A long run of digits still reads exactly.
    const QString longText = QStringLiteral("0.") + QString(200, u'0') + QStringLiteral("1e200");
    // The 1 stands at the 201st decimal place and the exponent moves it 200 places to the left,
    // which gives 0.1. Cutting the text short or rounding on the way would lose it.
    EXPECT_EQ(StrToFloat(longText), 0.1);
}

TEST(StrToFloat, UsesTheSettingsDecimalSeparator)
{
    TFormatSettings s = TFormatSettings::Machine();
    s.DecimalSeparator = u',';
    EXPECT_EQ(StrToFloat(u"1,5", s), 1.5);
    // With a comma as the separator the point is no longer accepted as well, so the default comes
    // back.
    EXPECT_EQ(StrToFloatDef(u"1.5", 7, s), 7);
}

TEST(StrToFloat, ReadsBackWhatFloatToStrWrites)
{
    // The comparison is exact. These values have at most 15 significant digits, few enough for a
    // double to come back unchanged when all of them are written.
    const double values[] = {0.1, -2.5, 45321.503472222, 1e20, 1.5e-5, 123456789012345.0, 9.96, -0.001, 1e-300};
    for (double v : values)
        EXPECT_EQ(StrToFloat(FloatToStr(v)), v) << v;
}

TEST(StrToDate, DayFirstMachineSettings)
{
    struct Case { const char16_t* text; int y, m, d; };
    // Two-digit years fall in the hundred years that start fifty before 2025: 74 gives 2074, while
    // 75 would be 2075, just outside, and so becomes 1975. A separator left at the end is
    // tolerated only after a complete date.
    const Case good[] = {
        {u"5/1/2024", 2024, 1, 5},
        {u"05/01/2024", 2024, 1, 5},
        {u" 5/1/2024 ", 2024, 1, 5},
        {u"5 / 1 / 2024", 2024, 1, 5},
        {u"31/12/2999", 2999, 12, 31},
        {u"1/1/1850", 1850, 1, 1},
        {u"29/2/2024", 2024, 2, 29},
        {u"5/1/2024/", 2024, 1, 5},
        {u"5/1", 2025, 1, 5},        // the current year
        {u"5/1/24", 2024, 1, 5},     // from 1975 to 2074
        {u"5/1/74", 2074, 1, 5},
        {u"5/1/75", 1975, 1, 5},
        {u"5/1/7", 2007, 1, 5},
        {u"5/1/024", 24, 1, 5},      // three digits are taken as they are
    };
    for (const Case& c : good)
        EXPECT_EQ(DateIn2025(c.text), EncodeDate(c.y, c.m, c.d)) << S(c.text);
    // Besides impossible days, this covers a missing month or year, an empty part, a foreign
    // separator, a five-digit year and a time after the date, which this reader does not take.
    const char16_t* bad[] = {u"", u"5", u"5/", u"5/1/", u"31/2/2024", u"29/2/2023", u"0/1/2024", u"5/13/2024",
                             u"5-1-2024", u"2024-01-05", u"5/1/2024 10:00", u"a/b/c", u"5/1/20245", u"5//1/2024"};
    for (const char16_t* text : bad)
        EXPECT_EQ(DateIn2025(text), -999) << S(text);
    // These calls take no fixed year, so the text has all four digits and the result does not
    // depend on the clock.
    EXPECT_EQ(StrToDate(u"5/1/2024"), EncodeDate(2024, 1, 5));
    EXPECT_EQ(StrToDateDef(u"nope", 7), 7);
    EXPECT_EQ(ConvertErrorOf([] { StrToDate(u"31/2/2024"); }), "'31/2/2024' is not a valid date");
}

TEST(StrToDate, OrderAndSeparatorFromTheSettings)
{
    // The pattern supplies the order of day, month and year; letter case and the number of letters
    // do not bind the text. Under dd/mmm/yyyy the month is still read as a number.
    EXPECT_EQ(DateIn2025(u"2024/01/31", WithDateFormat(u"YYYY/mm/dd")), EncodeDate(2024, 1, 31));
    EXPECT_EQ(DateIn2025(u"1/31/2024", WithDateFormat(u"M/d/yyyy")), EncodeDate(2024, 1, 31));
    EXPECT_EQ(DateIn2025(u"1/31", WithDateFormat(u"M/d/yyyy")), EncodeDate(2025, 1, 31));
    EXPECT_EQ(DateIn2025(u"31/1", WithDateFormat(u"dd/mmm/yyyy")), EncodeDate(2025, 1, 31));
    EXPECT_EQ(DateIn2025(u"24/1/31", WithDateFormat(u"yy/m/d")), EncodeDate(2024, 1, 31));
    TFormatSettings dotted = WithDateFormat(u"dd.mm.yyyy");
    dotted.DateSeparator = u'.';
    EXPECT_EQ(DateIn2025(u"31.01.2024", dotted), EncodeDate(2024, 1, 31));
    EXPECT_EQ(DateIn2025(u"31/01/2024", dotted), -999);
    // The two-digit window follows the settings.
    TFormatSettings noWindow = TFormatSettings::Machine();
    noWindow.TwoDigitYearCenturyWindow = 0;
    // With the window at 0 the year stays in the current century, so 99 is 2099 and not 1999.
    EXPECT_EQ(DateIn2025(u"5/1/99", noWindow), EncodeDate(2099, 1, 5));
}

TEST(StrToTime, HoursMinutesSecondsAndMarkers)
{
    struct Case { const char16_t* text; int h, n, s, z; };
    // The digits after the point are a decimal fraction of a second: .5 is 500 ms, .05 is 50 ms,
    // and .9999 is cut to 999 instead of rounding up. 12 AM is hour 0, 12 PM stays 12, and the
    // marker may stand on either side.
    const Case good[] = {
        {u"10:30", 10, 30, 0, 0},
        {u"10:30:15", 10, 30, 15, 0},
        {u"10:30:15.123", 10, 30, 15, 123},
        {u"10:30:15.5", 10, 30, 15, 500},
        {u"10:30:15.05", 10, 30, 15, 50},
        {u"10:30:15.9999", 10, 30, 15, 999},
        {u"10", 10, 0, 0, 0},
        {u" 9:05 ", 9, 5, 0, 0},
        {u"12:00 AM", 0, 0, 0, 0},
        {u"12:00 PM", 12, 0, 0, 0},
        {u"12:30 am", 0, 30, 0, 0},
        {u"1:15 pm", 13, 15, 0, 0},
        {u"11:59:59 PM", 23, 59, 59, 0},
        {u"AM 9:00", 9, 0, 0, 0},
        {u"pm 9:00", 21, 0, 0, 0},
        {u"9pm", 21, 0, 0, 0},
    };
    for (const Case& c : good) {
        TDateTime t = -1;
        EXPECT_TRUE(TryStrToTime(c.text, t)) << S(c.text);
        EXPECT_EQ(t, EncodeTime(c.h, c.n, c.s, c.z)) << S(c.text);
    }
    // 24:00 is accepted as one whole day, while 25:00 is refused.
    EXPECT_EQ(StrToTime(u"24:00"), 1.0);
    // With a marker the hour must suit a 12-hour clock, so 13:00 PM and 0:30 AM fail although
    // 13:00 or 0:30 alone would be hours of the day.
    const char16_t* bad[] = {u"", u"13:00 PM", u"0:30 AM", u"25:00", u"10:60", u"10:30:", u"10:30:61", u"10:30:15.",
                             u"10.30", u"10:30 xm", u"ten"};
    for (const char16_t* text : bad) {
        TDateTime t = -1;
        EXPECT_FALSE(TryStrToTime(text, t)) << S(text);
    }
    EXPECT_EQ(ConvertErrorOf([] { StrToTime(u"25:00"); }), "'25:00' is not a valid time");

    TFormatSettings s = TFormatSettings::Machine();
    s.TimeSeparator = u'.';
    s.DecimalSeparator = u',';
    s.TimeAMString = QStringLiteral("vm");
    s.TimePMString = QStringLiteral("nm");
    // The point now separates the parts and the comma starts the fraction, so ,25 is 250 ms and nm
    // moves hour 2 to 14.
    EXPECT_EQ(StrToTime(u"2.15.30,25 nm", s), EncodeTime(14, 15, 30, 250));
    // The plain English marker still works beside the ones from the settings.
    EXPECT_EQ(StrToTime(u"2.15 PM", s), EncodeTime(14, 15, 0, 0));
}

TEST(StrToDateTime, DateTimeOrEither)
{
    EXPECT_EQ(DateTimeIn2025(u"5/1/2024 14:30:15"), EncodeDateTime(2024, 1, 5, 14, 30, 15, 0));
    EXPECT_EQ(DateTimeIn2025(u"5/1/2024 2:30 PM"), EncodeDateTime(2024, 1, 5, 14, 30, 0, 0));
    EXPECT_EQ(DateTimeIn2025(u"5/1/2024"), EncodeDate(2024, 1, 5));
    EXPECT_EQ(DateTimeIn2025(u"5/1 10:00"), EncodeDateTime(2025, 1, 5, 10, 0, 0, 0));
    EXPECT_EQ(DateTimeIn2025(u"14:30"), EncodeTime(14, 30, 0, 0));
    // Before day zero the time is still counted away from zero: the day is -1 and six hours are
    // 0.25, which together make -1.25 and not -0.75.
    EXPECT_EQ(DateTimeIn2025(u"29/12/1899 06:00"), -1.25);
    // A valid date does not rescue the text; whatever follows it must be a complete, valid time.
    EXPECT_EQ(DateTimeIn2025(u"5/1/2024 garbage"), -999);
    EXPECT_EQ(DateTimeIn2025(u"5/1/2024 25:00"), -999);
    EXPECT_EQ(DateTimeIn2025(u"5/1/2024 10:00 x"), -999);

    TFormatSettings market = WithDateFormat(u"YYYY/mm/dd");
    EXPECT_EQ(DateTimeIn2025(u"2024/01/31 04:05:00", market), EncodeDateTime(2024, 1, 31, 4, 5, 0, 0));
    EXPECT_EQ(StrToDateTime(u"31/01/2024 04:05"), EncodeDateTime(2024, 1, 31, 4, 5, 0, 0));
    EXPECT_EQ(StrToDateTimeDef(u"31/01/2024 4:05 xx", -1), -1);
    EXPECT_EQ(ConvertErrorOf([] { StrToDateTime(u"hello"); }), "'hello' is not a valid date and time");
}

TEST(StrToDateTime, ReadsBackWhatTheWritersShow)
{
    // The values include two dates before day zero, one of them with a time, where a wrongly
    // signed fraction would show. 1850 also needs its year written in full, since 50 alone would
    // be read as 2050.
    const TDateTime values[] = {EncodeDateTime(2024, 1, 5, 14, 30, 15, 0), EncodeDate(1850, 6, 30),
                                EncodeDateTime(2021, 10, 1, 0, 5, 0, 0), EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)};
    for (TDateTime v : values) {
        EXPECT_EQ(StrToDateTime(DateTimeToStr(v)), v) << v;
        // DateToStr leaves the time out, so the result is compared with the day alone.
        EXPECT_EQ(StrToDate(DateToStr(v)), DateOf(v)) << v;
        EXPECT_EQ(StrToDateTime(FormatDateTime(u"dd/mm/yyyy hh:nn:ss.zzz", v)), v) << v;
    }
}
