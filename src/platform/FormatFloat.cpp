// Floating-point text: the general, scientific, fixed, number and currency forms and
// the FormatFloat patterns.
//
// Rounding for display works on the double's decimal expansion to 18 significant
// digits, halves away from zero, as the original library does: 2.675 is stored as
// 2.67499999999999982..., so FormatFloat("0.00", 2.675) is "2.67", while 0.125 is exact
// and gives "0.13".

#include "Format.h"
#include "FormatInternals.h"

#include <charconv>
#include <cmath>

namespace qv {

namespace FormatInternals {

// Expects a finite value, since the parse below reads digits and would misread "inf" or "nan". For
// 1234.5 the text is "1.23450000000000000e+03", which leaves Digits "12345" and Exponent 4, that
// is 0.12345 x 10^4.
void ToDecimal(double value, TDecimal& d)
{
    d = TDecimal{};
    d.Negative = std::signbit(value);
    char buf[40];
    // "d.ddddddddddddddddde+xx": 18 significant digits, correctly rounded.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, MaxDecimalDigits - 1);
    const char* p = buf;
    int n = 0;
    d.Digits[n++] = *p++;
    if (*p == '.')
        ++p;
    while (p < r.ptr && *p != 'e')
        d.Digits[n++] = *p++;
    int exp = 0;
    if (p < r.ptr) {
        ++p; // 'e'
        const bool negExp = *p == '-';
        ++p;
        for (; p < r.ptr; ++p)
            exp = exp * 10 + (*p - '0');
        if (negExp)
            exp = -exp;
    }
    // For zero all 18 digits go, so Count == 0 is the test for zero in the rest of the code.
    // Negative stays set for -0.0.
    while (n > 0 && d.Digits[n - 1] == '0')
        --n;
    d.Count = n;
    // The text has one digit before its point and TDecimal has none, hence the extra one.
    d.Exponent = n == 0 ? 0 : exp + 1;
}

// Rounds the magnitude; the sign plays no part, which is what makes halves go away from zero. With
// keep == 0 the result can still be one digit: 0.5 to no decimals has Digits "5" and Exponent 0,
// and becomes "1" with Exponent 1.
void RoundAt(TDecimal& d, int keep)
{
    // Nothing to drop, and Digits[keep] below would lie past the stored digits.
    if (keep >= d.Count)
        return;
    // The first dropped position is then a zero in front of the digits, as for 0.06 to no decimals
    // (Exponent -1), so the value rounds to zero.
    if (keep < 0) {
        d.Count = 0;
        d.Exponent = 0;
        return;
    }
    const bool up = d.Digits[keep] >= '5';
    d.Count = keep;
    if (up) {
        // The carry passes over trailing nines, which turn into zeros and are not stored. If every
        // kept digit is a nine the number gains a place: 9.5 to no decimals goes from "95",
        // Exponent 1, to "1", Exponent 2, which is 10.
        int i = keep - 1;
        while (i >= 0 && d.Digits[i] == '9')
            --i;
        if (i < 0) {
            d.Digits[0] = '1';
            d.Count = 1;
            d.Exponent += 1;
        } else {
            d.Digits[i] = static_cast<char>(d.Digits[i] + 1);
            d.Count = i + 1;
        }
    }
    // Cutting can leave zeros at the end: 100.5 cut to one decimal is untouched, but 100.25 cut to
    // no decimals keeps "100" and is stored as "1" with Exponent still 3.
    while (d.Count > 0 && d.Digits[d.Count - 1] == '0')
        --d.Count;
    if (d.Count == 0)
        d.Exponent = 0;
}

namespace {

inline void AppendDigitChar(QString& out, char c) { out.append(QChar(char16_t(c))); }

// Writes the magnitude alone; the callers write the sign by their own rules. 7 with minDigits 2
// gives "07", 123 gives "123".
void AppendExponentDigits(QString& out, int exp, int minDigits)
{
    char buf[8];
    int n = 0;
    unsigned v = static_cast<unsigned>(exp < 0 ? -exp : exp);
    // The body runs at least once so that 0 yields a digit. The digits come out last one first and
    // are written back in reverse.
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < minDigits; ++i)
        out.append(u'0');
    while (n > 0)
        AppendDigitChar(out, buf[--n]);
}

// The integer part of a rounded decimal, with thousand separators when asked.
void AppendIntegerPart(QString& out, const TDecimal& d, bool grouping, QChar thousandSep)
{
    // Values below one, zero included, have no integer digits of their own.
    if (d.Exponent <= 0) {
        out.append(u'0');
        return;
    }
    for (int i = 0; i < d.Exponent; ++i) {
        AppendDigitChar(out, DigitAt(d, i));
        // Digits still to come after this one. For 1234567 a separator follows the 1 (six left)
        // and the 4 (three left), and none follows the last digit.
        const int left = d.Exponent - 1 - i;
        if (grouping && left > 0 && left % 3 == 0)
            out.append(thousandSep);
    }
}

// "$" stands for the symbol and "1" for the number. The position in the table is the value of the
// currency settings, so the order must not change. Each row has room for its terminating null,
// which both AppendCurrency and CurrencyFormIndex rely on to find the end.
constexpr char16_t PositiveCurrencyForms[4][4] = {u"$1", u"1$", u"$ 1", u"1 $"};
constexpr char16_t NegativeCurrencyForms[16][6] = {
    u"($1)", u"-$1", u"$-1", u"$1-", u"(1$)", u"-1$", u"1-$", u"1$-",
    u"-1 $", u"-$ 1", u"1 $-", u"$ 1-", u"$ -1", u"1- $", u"($ 1)", u"(1 $)",
};

} // namespace

// The reverse of the lookup in AppendCurrency. The match is exact, spaces included: "-$ 1" among
// the negative forms is 9, while "-$1" is 1.
int CurrencyFormIndex(QStringView form, bool negative)
{
    const int n = negative ? 16 : 4;
    for (int i = 0; i < n; ++i) {
        if (form == QStringView(negative ? NegativeCurrencyForms[i] : PositiveCurrencyForms[i]))
            return i;
    }
    return -1;
}

// The formatting routines call this before ToDecimal, which can't take such values. A NaN is
// written without a sign whatever its sign bit.
bool AppendNonFinite(QString& out, double value)
{
    if (std::isnan(value)) {
        out.append(u"NAN");
        return true;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? QStringView(u"-INF") : QStringView(u"INF"));
        return true;
    }
    return false;
}

namespace {

// Where the count n starts: at the first nonzero digit or at the decimal point. 1234.567 with n =
// 2 becomes 1200 by Significant and 1234.57 by Decimals.
enum class TRounding : std::uint8_t { Significant, Decimals };

// The rounded digits of a finite value; false, with its text appended, for one that is not.
bool RoundedDigits(QString& out, double value, TDecimal& d, TRounding rounding, int n)
{
    if (AppendNonFinite(out, value))
        return false;
    ToDecimal(value, d);
    if (rounding == TRounding::Significant)
        RoundToDigits(d, n);
    else
        RoundToDecimals(d, n);
    return true;
}

// The digits of a rounded magnitude in the fixed form, without a sign.
void AppendFixedDigits(QString& out, const TDecimal& d, int decimals, bool grouping, const TFormatSettings& s)
{
    AppendIntegerPart(out, d, grouping, s.ThousandSeparator);
    if (decimals > 0) {
        out.append(s.DecimalSeparator);
        // The index may be negative or past the end, and DigitAt then gives '0'. 0.05 with two
        // decimals has Exponent -1, so it reads positions -1 and 0 and writes "05".
        for (int i = 0; i < decimals; ++i)
            AppendDigitChar(out, DigitAt(d, d.Exponent + i));
    }
}

} // namespace

// The choice between plain and scientific is made after rounding, because a carry can raise the
// exponent. Trailing zeros are not shown, as TDecimal doesn't hold them.
void AppendGeneral(QString& out, double value, int precision, int expDigits, const TFormatSettings& s)
{
    TDecimal d;
    if (!RoundedDigits(out, value, d, TRounding::Significant, precision))
        return;
    // Returns before the sign is written, so -0.0 gives "0".
    if (d.Count == 0) {
        out.append(u'0');
        return;
    }
    if (d.Negative)
        out.append(u'-');
    // Exponent is one more than the power of ten that gets printed. With precision 15, 1e15 has
    // Exponent 16 and becomes "1E15"; 0.0001 has Exponent -3 and stays plain, while 0.00001
    // becomes "1E-5".
    if (d.Exponent > precision || d.Exponent < -3) {
        AppendDigitChar(out, d.Digits[0]);
        if (d.Count > 1) {
            out.append(s.DecimalSeparator);
            for (int i = 1; i < d.Count; ++i)
                AppendDigitChar(out, d.Digits[i]);
        }
        out.append(u'E');
        const int exp = d.Exponent - 1;
        if (exp < 0)
            out.append(u'-');
        AppendExponentDigits(out, exp, expDigits);
        return;
    }
    if (d.Exponent <= 0) {
        out.append(u'0');
        out.append(s.DecimalSeparator);
        // One zero for each place between the point and the first digit: 0.0001 has Exponent -3
        // and gets three.
        for (int i = d.Exponent; i < 0; ++i)
            out.append(u'0');
        for (int i = 0; i < d.Count; ++i)
            AppendDigitChar(out, d.Digits[i]);
        return;
    }
    // DigitAt fills in the dropped zeros: 1200 is held as "12" with Exponent 4.
    for (int i = 0; i < d.Exponent; ++i)
        AppendDigitChar(out, DigitAt(d, i));
    if (d.Count > d.Exponent) {
        out.append(s.DecimalSeparator);
        for (int i = d.Exponent; i < d.Count; ++i)
            AppendDigitChar(out, d.Digits[i]);
    }
}

// Unlike AppendGeneral this has a fixed width: it pads the digits with zeros up to precision and
// always writes the exponent's sign. 1500 with precision 4 and expDigits 2 is "1.500E+03".
void AppendExponent(QString& out, double value, int precision, int expDigits, const TFormatSettings& s)
{
    TDecimal d;
    if (!RoundedDigits(out, value, d, TRounding::Significant, precision))
        return;
    if (d.Negative && d.Count > 0)
        out.append(u'-');
    AppendDigitChar(out, DigitAt(d, 0));
    if (precision > 1) {
        out.append(s.DecimalSeparator);
        for (int i = 1; i < precision; ++i)
            AppendDigitChar(out, DigitAt(d, i));
    }
    out.append(u'E');
    // Zero has Exponent 0, and taking one off would print it with an exponent of -1.
    const int exp = d.Count == 0 ? 0 : d.Exponent - 1;
    out.append(exp < 0 ? u'-' : u'+');
    AppendExponentDigits(out, exp, expDigits);
}

void AppendFixed(QString& out, double value, int decimals, bool grouping, const TFormatSettings& s)
{
    TDecimal d;
    if (!RoundedDigits(out, value, d, TRounding::Decimals, decimals))
        return;
    // Tested on the rounded digits, so -0.001 with two decimals is "0.00" and not "-0.00".
    if (d.Negative && d.Count > 0)
        out.append(u'-');
    AppendFixedDigits(out, d, decimals, grouping, s);
}

void AppendCurrency(QString& out, double value, int decimals, const TFormatSettings& s)
{
    TDecimal d;
    if (!RoundedDigits(out, value, d, TRounding::Decimals, decimals))
        return;
    // A negative amount that rounds to zero takes the positive form.
    const bool negative = d.Negative && d.Count > 0;
    // The masks keep any setting inside its table: 16 negative forms, 4 positive ones.
    const char16_t* form = negative ? NegativeCurrencyForms[s.NegCurrFormat & 15] : PositiveCurrencyForms[s.CurrencyFormat & 3];
    // Walks the form up to its null. -1234.5 with form 0, "($1)", two decimals, symbol "$" and the
    // separators "," and "." gives "($1,234.50)".
    for (; *form; ++form) {
        switch (*form) {
        case u'$': out.append(s.CurrencyString); break;
        case u'1': AppendFixedDigits(out, d, decimals, true, s); break;
        default: out.append(QChar(*form)); break;
        }
    }
}

} // namespace FormatInternals

using namespace FormatInternals;

namespace {

// One section of a FormatFloat pattern, measured.
struct TFloatPattern
{
    // A view into the caller's pattern, which has to outlive this object.
    QStringView Text;
    int IntPlaceholders = 0; // "0" and "#" before the decimal point
    int MinInt = 0;          // integer digits always shown (from the first "0")
    int DecPlaceholders = 0; // "0" and "#" after the decimal point
    int MinDec = 0;          // decimals always shown (up to the last "0")
    bool Grouping = false;
    bool Scientific = false;
};

// The sign is required, so the "E" in "0 EUR" is plain text.
bool IsExponentAt(QStringView t, qsizetype i)
{
    return (t[i] == u'E' || t[i] == u'e') && i + 1 < t.size() && (t[i + 1] == u'+' || t[i + 1] == u'-');
}

// Expects a quote at i. There is no escape inside quotes, though the other kind of quote may stand
// there. With no closing quote the result is t.size(), which ends the callers' loops.
qsizetype SkipQuoted(QStringView t, qsizetype i)
{
    const QChar q = t[i];
    ++i;
    while (i < t.size() && t[i] != q)
        ++i;
    return i; // at the closing quote, or the end
}

// "#,##0.0#" gives IntPlaceholders 4, MinInt 1, DecPlaceholders 2, MinDec 1 and Grouping. It must
// skip the same characters as Render, which places digits by these counts.
TFloatPattern Measure(QStringView text)
{
    TFloatPattern p;
    p.Text = text;
    bool point = false;
    int firstIntZero = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'' || c == u'"') {
            i = SkipQuoted(text, i);
        } else if (c == u'0' || c == u'#') {
            if (!point) {
                if (c == u'0' && firstIntZero < 0)
                    firstIntZero = p.IntPlaceholders;
                ++p.IntPlaceholders;
            } else {
                ++p.DecPlaceholders;
                if (c == u'0')
                    p.MinDec = p.DecPlaceholders;
            }
        } else if (c == u'.') {
            point = true;
        } else if (c == u',') {
            p.Grouping = true;
        } else if (IsExponentAt(text, i)) {
            p.Scientific = true;
            break; // the exponent's own digits are not placeholders
        }
    }
    // Every placeholder from the first "0" on is mandatory, a later "#" too: "0##" has MinInt 3.
    p.MinInt = firstIntZero < 0 ? 0 : p.IntPlaceholders - firstIntZero;
    return p;
}

// Writes a measured section for the (already rounded) magnitude d.
void Render(QString& out, const TFloatPattern& p, const TDecimal& d, bool minus, const TFormatSettings& s)
{
    // The fixed form shows the value's integer digits after any zeros the pattern asks
    // for; the scientific form shows the leading digits and moves the exponent.
    int pad = 0;
    int intLen = p.IntPlaceholders;
    int fracStart = p.IntPlaceholders;
    int exponent = 0;
    if (p.Scientific) {
        // The digits before the point use up that many powers of ten. 12345 rounded for "00.0E+0"
        // is "123" with Exponent 5, so the exponent shown is 3: "12.3E+3".
        exponent = d.Count == 0 ? 0 : d.Exponent - p.IntPlaceholders;
    } else {
        const int valueInt = d.Exponent > 0 ? d.Exponent : 0;
        // 7 in "000" has one integer digit and gets two zeros in front. 0.5 in "#.##" has neither
        // digits nor padding, so it is written ".5".
        pad = p.MinInt > valueInt ? p.MinInt - valueInt : 0;
        intLen = pad + valueInt;
        fracStart = d.Exponent;
    }
    auto intDigit = [&](int index) { return index < pad ? '0' : DigitAt(d, index - pad); };
    auto fracDigit = [&](int index) { return DigitAt(d, fracStart + index); };
    int fracLen = p.DecPlaceholders;
    // Drops zeros that only a "#" stands for: 1.5 in "0.0##" shows one decimal of the three.
    while (fracLen > p.MinDec && fracDigit(fracLen - 1) == '0')
        --fracLen;
    const bool grouping = p.Grouping && !p.Scientific;

    auto emitInt = [&](int index) {
        AppendDigitChar(out, intDigit(index));
        // Counted from the right end of the number, so the place of the comma in the pattern
        // doesn't matter. Padding counts as well: 7 in "0,000" is "0,007".
        const int left = intLen - 1 - index;
        if (grouping && left > 0 && left % 3 == 0)
            out.append(s.ThousandSeparator);
    };

    // The sign goes ahead of any literal text: -5 in "$0" is "-$5".
    if (minus)
        out.append(u'-');
    const QStringView t = p.Text;
    int intSeen = 0;
    int decSeen = 0;
    bool point = false;
    bool intDone = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = SkipQuoted(t, i);
            out.append(t.mid(i + 1, end - i - 1));
            i = end;
        } else if ((c == u'0' || c == u'#') && !point) {
            const int k = intSeen++;
            // Digits that have no placeholder of their own all come out at the first one. 12345 in
            // "00-00" writes the extra 1 there, then one digit for each placeholder, giving
            // "123-45".
            if (k == 0) {
                for (int j = 0; j < intLen - p.IntPlaceholders; ++j)
                    emitInt(j);
                intDone = true;
            }
            // Negative for an optional placeholder to the left of a short number, which then
            // writes nothing.
            const int pos = intLen - p.IntPlaceholders + k;
            if (pos >= 0)
                emitInt(pos);
        } else if (c == u'0' || c == u'#') {
            const int j = decSeen++;
            if (j < fracLen)
                AppendDigitChar(out, fracDigit(j));
        } else if (c == u'.') {
            if (point)
                continue;
            point = true;
            if (!intDone) {
                // A pattern without integer placeholders still shows the integer digits.
                for (int j = 0; j < intLen; ++j)
                    emitInt(j);
                intDone = true;
            }
            // 5 in "0.##" has no decimals left and is written without the separator.
            if (fracLen > 0)
                out.append(s.DecimalSeparator);
        } else if (c == u',') {
            // Only asks for grouping.
        } else if (p.Scientific && IsExponentAt(t, i)) {
            out.append(c);
            ++i;
            // "E+" always shows a sign, "E-" just a minus: 1500 is "1.5E+3" in "0.0E+0" and
            // "1.5E3" in "0.0E-0".
            if (t[i] == u'+' || exponent < 0)
                out.append(exponent < 0 ? u'-' : u'+');
            int digits = 0;
            // Up to four zeros set the least number of exponent digits; further ones are literal
            // text.
            while (i + 1 < t.size() && t[i + 1] == u'0' && digits < 4) {
                ++digits;
                ++i;
            }
            AppendExponentDigits(out, exponent, digits);
            // Later text is literal, exponent markers included.
            for (++i; i < t.size(); ++i) {
                const QChar l = t[i];
                if (l == u'\'' || l == u'"') {
                    const qsizetype end = SkipQuoted(t, i);
                    out.append(t.mid(i + 1, end - i - 1));
                    i = end;
                } else {
                    out.append(l);
                }
            }
            break;
        } else {
            out.append(c);
        }
    }
}

// The sections of a pattern: positive;negative;zero (anything after a third ";" is ignored).
int SplitSections(QStringView fmt, QStringView (&sections)[3])
{
    int n = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == u'\'' || c == u'"') {
            // A ";" inside quotes doesn't end a section.
            i = SkipQuoted(fmt, i);
        } else if (c == u';') {
            sections[n++] = fmt.mid(start, i - start);
            start = i + 1;
            if (n == 3)
                return n;
        }
    }
    // At most two sections are filled by now, so the index fits. An empty pattern still counts as
    // one section, an empty one.
    sections[n++] = fmt.mid(start);
    return n;
}

void RoundForPattern(TDecimal& d, const TFloatPattern& p)
{
    // Scientific patterns round to as many digits as they have placeholders, and at least one, so
    // a nonzero value can't become zero there.
    if (p.Scientific)
        RoundToDigits(d, p.IntPlaceholders + p.DecPlaceholders > 0 ? p.IntPlaceholders + p.DecPlaceholders : 1);
    else
        RoundToDecimals(d, p.DecPlaceholders);
}

} // namespace

QString FormatFloat(QStringView fmt, double value, const TFormatSettings& settings)
{
    QString out;
    if (AppendNonFinite(out, value))
        return out;
    QStringView sections[3];
    const int count = SplitSections(fmt, sections);
    // A missing or empty negative or zero section falls back to the first.
    auto usable = [&](int i) { return i < count && !sections[i].isEmpty(); };

    int index = 0;
    bool minus = false;
    if (value < 0) {
        index = usable(1) ? 1 : 0;
        // A negative section brings its own sign or brackets: -1.5 is "(1.50)" in "0.00;(0.00)"
        // but "-1.50" in "0.00".
        minus = index == 0;
    } else if (value == 0) {
        index = usable(2) ? 2 : 0;
    }
    // Can only be the first section, as usable() rejects the other two when empty. AppendGeneral
    // writes the sign itself.
    if (sections[index].isEmpty()) {
        AppendGeneral(out, value, 15, 0, settings);
        return out;
    }
    TFloatPattern pattern = Measure(sections[index]);
    TDecimal d;
    ToDecimal(value, d);
    RoundForPattern(d, pattern);
    // -0.001 in "0.00;(0.00)" starts with the second section but ends as "0.00". The digits need
    // no new rounding for the other section, since there are none.
    if (d.Count == 0 && value != 0) {
        // A value that rounds to nothing is written as zero, without a sign.
        minus = false;
        const int zero = usable(2) ? 2 : 0;
        if (zero != index) {
            index = zero;
            pattern = Measure(sections[index]);
        }
    }
    out.reserve(sections[index].size() + 8);
    Render(out, pattern, d, minus, settings);
    return out;
}

QString FormatFloat(QStringView fmt, double value) { return FormatFloat(fmt, value, FormatSettings()); }

QString FloatToStr(double value, const TFormatSettings& settings)
{
    QString out;
    // Fifteen digits hide the usual binary noise: 0.1 + 0.2 is "0.3".
    AppendGeneral(out, value, 15, 0, settings);
    return out;
}

QString FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

} // namespace qv
