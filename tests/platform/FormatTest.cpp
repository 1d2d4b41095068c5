// Format, FormatFloat, FloatToStr and the integer texts.
#include "Exception.h"
#include "Format.h"
#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qv;
using qv::test::ConvertErrorOf;
using qv::test::S;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The two separators trade places, so a "." or "," written without asking the settings shows up in
// the result.
TFormatSettings CommaDecimal()
{
    TFormatSettings s = TFormatSettings::Machine();
    s.DecimalSeparator = u',';
    s.ThousandSeparator = u'.';
    return s;
}

} // namespace

TEST(Format, LogLine)
{
    // A minus sign in the width puts the blanks on the right, so INFO becomes "INFO "; without it
    // they go on the left, as in " 1234".
    const QString line = Format(u"%s [%-5s] [%5d] [%s] %s: %s",
                                {QStringLiteral("2024-01-05 14:30:15:123"), "INFO", 1234, "1.0.0.0", "Quorvane", "Startup"});
    EXPECT_EQ(S(line), "2024-01-05 14:30:15:123 [INFO ] [ 1234] [1.0.0.0] Quorvane: Startup");
    // Longer values are never cut by a width.
    EXPECT_EQ(S(Format(u"[%-5s] [%5d]", {"VERBOSE", 1234567})), "[VERBOSE] [1234567]");
    // The sign counts towards the width: "-12" takes three places and two blanks fill the rest.
    EXPECT_EQ(S(Format(u"[%-5s] [%5d]", {"DEBUG", -12})), "[DEBUG] [  -12]");
}

// The precision is the least number of digits, not counting the sign, so -5 with .2 gives -05 and
// 288 stays whole. The width comes afterwards and adds blanks: "%8.3d" makes 005 of 5 and then
// puts five blanks before it.
TEST(Format, Integers)
{
    struct Case { const char16_t* fmt; std::int64_t value; const char* expected; };
    // %u and %x show the 64 bits as an unsigned number, so -1 becomes 18446744073709551615 or
    // sixteen F's. The smallest value has no positive counterpart in 64 bits, so a formatter that
    // just negates it would overflow.
    const Case cases[] = {
        {u"%d", 0, "0"},
        {u"%d", -42, "-42"},
        {u"%d", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {u"%.2d", 7, "07"},
        {u"%.2d", -5, "-05"},
        {u"%.2d", 288, "288"},
        {u"%6d", 350, "   350"},
        {u"%-6d|", 350, "350   |"},
        {u"%8.3d", 5, "     005"},
        {u"%u", 7, "7"},
        {u"%u", -1, "18446744073709551615"},
        {u"%x", 255, "FF"},
        {u"%.4x", 255, "00FF"},
        {u"%X", 3054, "BEE"},
        {u"%x", -1, "FFFFFFFFFFFFFFFF"},
        {u"%D", 3, "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(Format(c.fmt, {c.value})), c.expected) << S(c.fmt);
    EXPECT_EQ(S(Format(u"%s P%.2d", {"01/Oct/2021", 7})), "01/Oct/2021 P07");
    EXPECT_EQ(S(Format(u"%2.2d:%2.2d", {4, 5})), "04:05");
    // Unsigned and long arguments count as integers as well, whatever their size.
    EXPECT_EQ(S(Format(u"%d of %d DUIDs selected", {3u, 120L})), "3 of 120 DUIDs selected");
    // A flag passed to %d is written as its ordinal.
    EXPECT_EQ(S(Format(u"%d.%d", {true, false})), "1.0");
}

// Halves are rounded away from zero, so 2.5 gives 3 and -2.5 gives -3, unlike Round, which goes to
// the even neighbour. What counts is the value the double really holds. A result that rounds to
// zero loses its minus sign: -0.001 becomes 0.00.
TEST(Format, Floats)
{
    struct Case { const char16_t* fmt; double value; const char* expected; };
    // For %f the precision counts decimals, for %e and %g significant digits: "%.3e" of 12345.678
    // is 1.23E+004. %g without a precision keeps 15 digits, drops trailing zeros, and changes to
    // an exponent from 1e15 upwards and below 0.0001. NaN and the infinities ignore the precision
    // but are still padded to the width.
    const Case cases[] = {
        {u"%f", 1.5, "1.50"},
        {u"%.0f", 2.5, "3"},
        {u"%.0f", -2.5, "-3"},
        {u"%.2f", 2.675, "2.67"}, // the double lies below 2.675
        {u"%.2f", 0.125, "0.13"},
        {u"%.2f", -0.001, "0.00"},
        {u"%.1f", 99.95, "100.0"},
        {u"%.4f", 1.0 / 3, "0.3333"},
        {u"%10.2f", 3.14159, "      3.14"},
        {u"%7.0f", 1234.5, "   1235"},
        {u"%-8.1f|", -2.25, "-2.3    |"},
        {u"%e", 1.0, "1.00000000000000E+000"},
        {u"%.3e", 12345.678, "1.23E+004"},
        {u"%.3e", -0.000123, "-1.23E-004"},
        {u"%.1e", 0.0, "0E+000"},
        {u"%g", 0.1, "0.1"},
        {u"%g", 100.0, "100"},
        {u"%g", 45321.503472222222, "45321.5034722222"},
        {u"%g", 0.0001, "0.0001"},
        {u"%g", 0.00001, "1E-005"},
        {u"%g", 999999999999999.0, "999999999999999"},
        {u"%g", 1e15, "1E015"},
        {u"%g", 1e20, "1E020"},
        {u"%g", 123456789012345678.0, "1.23456789012346E017"},
        {u"%.3g", 2.5678, "2.57"},
        {u"%g", NaN, "NAN"},
        {u"%g", Inf, "INF"},
        {u"%g", -Inf, "-INF"},
        {u"%.2f", NaN, "NAN"},
        {u"%6.2f", NaN, "   NAN"},
        {u"%n", 1234567.891, "1,234,567.89"},
        {u"%.0n", -1234.5, "-1,235"},
        {u"%.1n", 999.96, "1,000.0"},
        {u"%m", 1234.5, "$1,234.50"},
        {u"%m", -5.0, "-$5.00"},
        {u"%6.2m", 5.0, " $5.00"},
        {u"%.0m", 0.4, "$0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(Format(c.fmt, {c.value})), c.expected) << S(c.fmt) << " " << c.value;
    // A doubled percent sign writes one and takes no argument.
    EXPECT_EQ(S(Format(u"%s (%.2f%%)", {"Capacity", 12.5})), "Capacity (12.50%)");
    EXPECT_EQ(S(Format(u"%s  %.0f MW (%.0f%% of %.0f MW)", {"Coal", 250.0, 25.0, 1000.0})), "Coal  250 MW (25% of 1000 MW)");
    EXPECT_EQ(S(Format(u"%.1f|%n", {2.5, 1234.5}, CommaDecimal())), "2,5|1.234,50");
    // A float is accepted as well as a double.
    EXPECT_EQ(S(Format(u"%.2f", {1.5f})), "1.50");
}

TEST(Format, StringsIndexesAndStars)
{
    // For strings the precision is the greatest length, so it cuts, whereas the width just pads.
    EXPECT_EQ(S(Format(u"%.3s|%5s|%-5s|", {"abcdef", "ab", "ab"})), "abc|   ab|ab   |");
    EXPECT_EQ(S(Format(u"%s%s", {QChar(u'x'), QStringView(u"yz")})), "xyz");
    EXPECT_EQ(S(Format(u"100%% %s", {"sure"})), "100% sure");
    EXPECT_EQ(S(Format(u"no placeholders", {})), "no placeholders");
    // An index sets the position the following placeholders go on from.
    EXPECT_EQ(S(Format(u"%1:s %0:s %s", {"a", "b"})), "b a b");
    // The index sends the third placeholder back to 10 and the last one goes on with 20, so two
    // arguments serve four placeholders.
    EXPECT_EQ(S(Format(u"%d %d %0:d %d", {10, 20})), "10 20 10 20");
    // A star takes its number from the arguments, just before the value it applies to: 5 is the
    // width for 42, 4 the width for "ab" and 1 the precision for 2.25.
    EXPECT_EQ(S(Format(u"%*d|%-*s|%.*f", {5, 42, 4, "ab", 1, 2.25})), "   42|ab  |2.3");
    EXPECT_EQ(S(Format(u"<a href=\"%s\">%s</a>", {"https://x", "X"})), "<a href=\"https://x\">X</a>");
    const int value = 5;
    // A pointer has a fixed length of two digits for each byte, 16 in a 64-bit build, and null is
    // filled with zeros to the same length.
    EXPECT_EQ(Format(u"%p", {static_cast<const void*>(&value)}).size(), qsizetype(2 * sizeof(void*)));
    EXPECT_EQ(S(Format(u"%p", {static_cast<const void*>(nullptr)})), std::string(2 * sizeof(void*), '0'));
    // Arguments can also be gathered in a list first, here passed together with the settings.
    const QList<TFormatArg> list{QStringLiteral("a"), 1};
    EXPECT_EQ(S(Format(u"%s%d", list, FormatSettings())), "a1");
}

// Arguments are not converted to suit a placeholder: an integer fails for %f and %s, and so does a
// bool for %s. The message quotes the whole format string, so changing a format changes its error
// text.
TEST(Format, MismatchesRaiseConvertError)
{
    struct Case { const char16_t* fmt; const char* message; };
    const Case invalid[] = {
        {u"%d", "Format '%d' invalid or incompatible with argument"},
        {u"%x", "Format '%x' invalid or incompatible with argument"},
        {u"%f", "Format '%f' invalid or incompatible with argument"},
        {u"%p", "Format '%p' invalid or incompatible with argument"},
        {u"%z", "Format '%z' invalid or incompatible with argument"},
        {u"50%", "Format '50%' invalid or incompatible with argument"},
        {u"%5", "Format '%5' invalid or incompatible with argument"},
    };
    // With a text argument, a wrong type, an unknown letter and a placeholder that ends too early
    // lead to the same message.
    for (const Case& c : invalid)
        EXPECT_EQ(ConvertErrorOf([&] { Format(c.fmt, {"text"}); }), c.message);
    EXPECT_EQ(ConvertErrorOf([] { Format(u"%s", {5}); }), "Format '%s' invalid or incompatible with argument");
    EXPECT_EQ(ConvertErrorOf([] { Format(u"%f", {5}); }), "Format '%f' invalid or incompatible with argument");
    EXPECT_EQ(ConvertErrorOf([] { Format(u"%s", {true}); }), "Format '%s' invalid or incompatible with argument");
    // The star needs an integer, so the text "5" is refused as a width.
    EXPECT_EQ(ConvertErrorOf([] { Format(u"%*d", {"5", 1}); }), "Format '%*d' invalid or incompatible with argument");
    EXPECT_EQ(ConvertErrorOf([] { Format(u"%d %d", {1}); }), "No argument for format '%d %d'");
    // Indexes count from 0, so 2 lies beyond the single argument. Running out of arguments has its
    // own message.
    EXPECT_EQ(ConvertErrorOf([] { Format(u"%2:d", {1}); }), "No argument for format '%2:d'");
}

// A 0 writes a digit even where the number has none, and a # leaves it out, so 7 with "000" is 007
// and 0 with "#" is an empty text. A comma asks for groups of three. Rounding comes before the
// digits are laid out: 999999.5 becomes 1,000,000 with a new group, and 9.96 becomes 10.0.
TEST(FormatFloat, Patterns)
{
    struct Case { const char16_t* fmt; double value; const char* expected; };
    // The zeros before the point also set the digits there in exponent form, so 12345 with
    // "00.00E+00" is 12.35E+03. "E+" writes the sign of the exponent in both directions, "E-" just
    // for negative ones. The minus sign of the number goes before any leading text, as in -$1,234.
    // An empty pattern gives the general form.
    const Case cases[] = {
        {u"0.00", 999.994, "999.99"},
        {u"0.00", 2.675, "2.67"},
        {u"0.00", 1.005, "1.00"},
        {u"0.00", 0.125, "0.13"},
        {u"0.00", 0.005, "0.01"},
        {u"0.00", -99.5, "-99.50"},
        {u"0.00", 45.2, "45.20"},
        {u"0.00", -0.001, "0.00"},
        {u"0.00", 1e20, "100000000000000000000.00"},
        {u"#,##0", 1000, "1,000"},
        {u"#,##0", -100, "-100"},
        {u"#,##0", 1234567.5, "1,234,568"},
        {u"#,##0", 0, "0"},
        {u"#,##0", 0.4, "0"},
        {u"#,##0", -0.4, "0"},
        {u"#,##0", 999999.5, "1,000,000"},
        {u"###0", 150.6, "151"},
        {u"###0", 12345678, "12345678"},
        {u"0.0", 9.96, "10.0"},
        {u"#,##0.0", -7.2, "-7.2"},
        {u"#,##0.0", 0.04, "0.0"},
        {u"#,##0.00", 1234.5, "1,234.50"},
        {u"#,##0.00", -1234567.891, "-1,234,567.89"},
        {u"0", 0.5, "1"},
        {u"0", -0.5, "-1"},
        {u"0", 2.5, "3"},
        {u"0", 1e-10, "0"},
        {u"000", 7, "007"},
        {u"#", 0, ""},
        {u"#.##", 0.5, ".5"},
        {u"0.##", 1, "1"},
        {u"0.##", 1.5, "1.5"},
        {u"0.0#", 1.5, "1.5"},
        {u"0.0#", 1.234, "1.23"},
        {u"0.0000", 1.0 / 3, "0.3333"},
        {u"0.00 \"MW\"", 5, "5.00 MW"},
        {u"0.00 'GL'", 5, "5.00 GL"},
        {u"$#,##0", -1234, "-$1,234"},
        {u"0.00E+00", 12345, "1.23E+04"},
        {u"0.00E-00", 12345, "1.23E04"},
        {u"0.00E+00", 0.00012345, "1.23E-04"},
        {u"0.00e-0", 0.00012345, "1.23e-4"},
        {u"00.00E+00", 12345, "12.35E+03"},
        {u"0.0E+000", 0, "0.0E+000"},
        {u"0.00", NaN, "NAN"},
        {u"#,##0", Inf, "INF"},
        {u"#,##0", -Inf, "-INF"},
        {u"", 1.5, "1.5"},
        {u"", -1e20, "-1E20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(FormatFloat(c.fmt, c.value)), c.expected) << S(c.fmt) << " " << c.value;
}

TEST(FormatFloat, WideValuesAndPatterns)
{
    EXPECT_EQ(S(FormatFloat(u"#,##0", 1e20)), "100,000,000,000,000,000,000");
    // A pattern longer than the number is filled with zeros: 1.5 rounds to 2 and 29 zeros go
    // before it.
    EXPECT_EQ(S(FormatFloat(QString(30, u'0'), 1.5)), std::string(29, '0') + "2");
    // The largest double has 309 digits before the point, the longest whole part that can occur.
    EXPECT_EQ(FormatFloat(u"0", std::numeric_limits<double>::max()).size(), 309);
    EXPECT_EQ(S(FormatFloat(QStringLiteral("0.") + QString(25, u'0'), 0.1)), "0.1000000000000000060000000"); // 18 digits, then zeros
}

// Semicolons part the pattern into sections for positive, negative and zero values, except inside
// quotes, as in "a;b". A negative section gets no minus sign of its own, so (0.00) shows -5 as
// (5.00).
TEST(FormatFloat, Sections)
{
    struct Case { const char16_t* fmt; double value; const char* expected; };
    // The section depends on the rounded value: -0.01 with one decimal is zero and, with no third
    // section, uses the first. A fourth section is ignored, so 0 with "0;1;2;3" takes the third,
    // whose 2 is plain text.
    const Case cases[] = {
        {u"0.00;(0.00);\"zero\"", 5, "5.00"},
        {u"0.00;(0.00);\"zero\"", -5, "(5.00)"},
        {u"0.00;(0.00);\"zero\"", 0, "zero"},
        // A value that rounds to zero takes the zero section, without a sign.
        {u"0.00;(0.00);\"zero\"", -0.001, "zero"},
        {u"0.0;(0.0)", -0.01, "0.0"},
        // An empty section falls back to the first, with a minus sign for negatives.
        {u"0.0;;\"nil\"", -1.5, "-1.5"},
        {u"0.0;;\"nil\"", 0, "nil"},
        {u"0.0;\"neg\"", 0, "0.0"},
        {u"\"a;b\" 0;-0", 3, "a;b 3"},
        {u"0;1;2;3", 0, "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(FormatFloat(c.fmt, c.value)), c.expected) << S(c.fmt) << " " << c.value;
}

TEST(FormatFloat, UsesTheSettingsSeparators)
{
    const TFormatSettings s = CommaDecimal();
    EXPECT_EQ(S(FormatFloat(u"#,##0.00", 1234.5, s)), "1.234,50");
    // Halves go away from zero here too, so -0.25 with one decimal is -0,3.
    EXPECT_EQ(S(FormatFloat(u"0.0", -0.25, s)), "-0,3");
    EXPECT_EQ(S(FloatToStr(2.5, s)), "2,5");
}

// Fifteen significant digits hide the usual binary remainder, so 0.1 + 0.2 reads 0.3. The text is
// therefore not exact enough to bring back every double. The exponent has no leading zeros, 1E-5,
// where %g writes 1E-005. Negative zero has no sign.
TEST(FloatToStr, GeneralFormat)
{
    struct Case { double value; const char* expected; };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {-2.5, "-2.5"},
        {100, "100"},
        {45321.5, "45321.5"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-5, "1.5E-5"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {NaN, "NAN"},
        {Inf, "INF"},
        {-Inf, "-INF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(FloatToStr(c.value)), c.expected) << c.value;
}

TEST(IntToStr, DecimalAndHex)
{
    EXPECT_EQ(S(IntToStr(0)), "0");
    EXPECT_EQ(S(IntToStr(-1234567890123LL)), "-1234567890123");
    // The digits of this value do not fit a positive 64-bit integer, so it needs its own case.
    EXPECT_EQ(S(IntToStr(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(S(IntToStr(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
    EXPECT_EQ(S(IntToHex(255, 4)), "00FF");
    // Even with no digits asked for, zero is written as one digit.
    EXPECT_EQ(S(IntToHex(0, 0)), "0");
    // The second argument is a minimum and does not cut: eight digits stay although two are asked
    // for.
    EXPECT_EQ(S(IntToHex(0x1234ABCD, 2)), "1234ABCD");
    // The argument is widened to 64 bits, so -1 gives sixteen F's and not eight.
    EXPECT_EQ(S(IntToHex(-1, 2)), "FFFFFFFFFFFFFFFF");
}
