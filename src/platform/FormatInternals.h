#pragma once
// Pieces shared by the formatting and conversion routines of Format.h. Nothing outside
// them (tests aside) should need this header.

#include "Format.h"

#include <QLocale>
#include <cstdint>

namespace qv::FormatInternals {

// A finite double as decimal digits: |value| = 0.D1D2...Dn x 10^Exponent. The digits are
// the double's exact expansion correctly rounded to 18 significant digits, trailing
// zeros dropped; zero has no digits. Every displayed rounding is done on these digits,
// halves away from zero.
struct TDecimal
{
    char Digits[20] = {};
    int Count = 0;
    int Exponent = 0;
    bool Negative = false;
};

constexpr int MaxDecimalDigits = 18;

void ToDecimal(double value, TDecimal& d);
// Keeps the first `keep` digits (none when keep <= 0), rounding the rest away.
void RoundAt(TDecimal& d, int keep);
inline void RoundToDigits(TDecimal& d, int digits) { RoundAt(d, digits); }
inline void RoundToDecimals(TDecimal& d, int decimals)
{
    if (d.Count > 0)
        RoundAt(d, d.Exponent + decimals);
}
// The digit at a position counted from the first significant one; '0' beyond the digits.
inline char DigitAt(const TDecimal& d, int index) { return index >= 0 && index < d.Count ? d.Digits[index] : '0'; }

// "NAN", "INF" or "-INF" for a value that is not finite; false (nothing appended) otherwise.
bool AppendNonFinite(QString& out, double value);
// The general format (ffGeneral): `precision` significant digits, scientific with at
// least `expDigits` exponent digits when the exponent falls outside -4 .. precision - 1.
void AppendGeneral(QString& out, double value, int precision, int expDigits, const TFormatSettings& s);
// The scientific format (ffExponent): "-d.ddd...E+ddd" with `precision` digits.
void AppendExponent(QString& out, double value, int precision, int expDigits, const TFormatSettings& s);
// The fixed and number formats (ffFixed, ffNumber): `decimals` digits after the separator.
void AppendFixed(QString& out, double value, int decimals, bool grouping, const TFormatSettings& s);
// The currency format (ffCurrency) with the settings' symbol and positive/negative forms.
void AppendCurrency(QString& out, double value, int decimals, const TFormatSettings& s);

// The index of a currency form ("$1", "-$ 1", ...: "$" the symbol, "1" the number) among
// the positive or the negative forms of the settings; -1 when it is none of them.
int CurrencyFormIndex(QStringView form, bool negative);

// Raises EConvertError with the message before + text + after.
[[noreturn]] void RaiseConvertError(QStringView before, QStringView text, QStringView after);

// Decimal digits of a magnitude, at least minDigits of them, with a minus sign in front.
void AppendDecimal(QString& out, std::uint64_t magnitude, bool negative, int minDigits);
// Upper-case hexadecimal digits, at least minDigits of them.
void AppendHex(QString& out, std::uint64_t value, int minDigits);

// The date readers with the year that stands for "now" (missing and two-digit years);
// 0 reads the clock.
bool TryStrToDateIn(QStringView text, TDateTime& value, const TFormatSettings& s, int currentYear);
bool TryStrToDateTimeIn(QStringView text, TDateTime& value, const TFormatSettings& s, int currentYear);

// The settings of a Qt locale, its patterns turned into this library's pattern language.
TFormatSettings SettingsFromLocale(const QLocale& locale);
// A Qt date-time pattern in this library's language; characters equal to dateSep or
// timeSep become "/" and ":".
QString FromQtPattern(QStringView qt, QChar dateSep, QChar timeSep);

} // namespace qv::FormatInternals
