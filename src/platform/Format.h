#pragma once
// Formatting and conversion routines of the original run-time library: a type-safe
// Format, date-time and float patterns, and the text-to-number and text-to-date
// readers. Outside text is only ever an argument, never a format.

#include "DateTimeCore.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <variant>

namespace qv {

// One argument of Format: the "array of const" of the original.
class TFormatArg
{
public:
    TFormatArg(int v) : FValue(static_cast<std::int64_t>(v)) {}
    TFormatArg(unsigned v) : FValue(static_cast<std::int64_t>(v)) {}
    TFormatArg(long v) : FValue(static_cast<std::int64_t>(v)) {}
    TFormatArg(long long v) : FValue(static_cast<std::int64_t>(v)) {}
    TFormatArg(unsigned long v) : FValue(static_cast<std::int64_t>(v)) {}
    TFormatArg(unsigned long long v) : FValue(static_cast<std::int64_t>(v)) {}
    TFormatArg(double v) : FValue(v) {}
    TFormatArg(float v) : FValue(static_cast<double>(v)) {}
    TFormatArg(bool v) : FValue(v) {}
    TFormatArg(QChar v) : FValue(QString(v)) {}
    TFormatArg(const QString& v) : FValue(v) {}
    TFormatArg(const char* v) : FValue(QString::fromUtf8(v)) {}
    TFormatArg(QStringView v) : FValue(v.toString()) {}
    TFormatArg(const void* v) : FValue(v) {}

    using Value = std::variant<std::int64_t, double, bool, QString, const void*>;
    const Value& value() const { return FValue; }

private:
    Value FValue;
};

using TFormatArgs = std::initializer_list<TFormatArg>;

// Regional settings as the original library holds them. Machine() is the locale-free
// set used for every file and wire format ("." decimal, English names, day-first dates,
// the values of an Australian English installation; the "," thousand separator appears
// only where a pattern asks for grouping); User() reads the user's locale and is for
// display only. A default-constructed set equals Machine().
struct TFormatSettings
{
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QChar ListSeparator = u',';
    QString ShortDateFormat = QStringLiteral("d/MM/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d MMMM yyyy");
    QString ShortTimeFormat = QStringLiteral("h:mm AMPM");
    QString LongTimeFormat = QStringLiteral("h:mm:ss AMPM");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QString CurrencyString = QStringLiteral("$");
    std::uint8_t CurrencyFormat = 0;
    std::uint8_t NegCurrFormat = 1;
    std::uint8_t CurrencyDecimals = 2;
    int TwoDigitYearCenturyWindow = 50;
    std::array<QString, 12> ShortMonthNames = {
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    std::array<QString, 12> LongMonthNames = {
        QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"), QStringLiteral("July"),
        QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"),
        QStringLiteral("November"), QStringLiteral("December")};
    // Sunday first.
    std::array<QString, 7> ShortDayNames = {
        QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
        QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    std::array<QString, 7> LongDayNames = {
        QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
        QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
        QStringLiteral("Saturday")};

    static TFormatSettings Machine();
    static TFormatSettings User();
};

// The process-wide settings the overloads without a settings argument use; the
// Machine() set unless the program changes it at start-up (UI thread, before workers).
TFormatSettings& FormatSettings();

// Format with %[index:][-][width][.prec]type, types d u e f g n m p s x, "%%" for "%",
// "*" for width or precision from the arguments. A format that does not fit its
// arguments raises EConvertError naming the format.
QString Format(QStringView fmt, TFormatArgs args);
QString Format(QStringView fmt, TFormatArgs args, const TFormatSettings& settings);
QString Format(QStringView fmt, const QList<TFormatArg>& args, const TFormatSettings& settings);

// Date-time patterns: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after h
// or hh), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" ":" and quoted
// literals.
QString FormatDateTime(QStringView fmt, TDateTime dt);
QString FormatDateTime(QStringView fmt, TDateTime dt, const TFormatSettings& settings);
QString DateToStr(TDateTime dt);
QString DateToStr(TDateTime dt, const TFormatSettings& settings);
QString TimeToStr(TDateTime dt);
QString TimeToStr(TDateTime dt, const TFormatSettings& settings);
QString DateTimeToStr(TDateTime dt);
QString DateTimeToStr(TDateTime dt, const TFormatSettings& settings);

// Float patterns: "0" "#" "." "," "E+" "E-" "e+" "e-", quoted literals and ";" sections.
QString FormatFloat(QStringView fmt, double value);
QString FormatFloat(QStringView fmt, double value, const TFormatSettings& settings);
// The general number format: at most 15 significant digits, trailing zeros dropped,
// scientific ("1E20", "1.5E-5") outside 0.0001 .. 10^15; "NAN", "INF", "-INF".
QString FloatToStr(double value);
QString FloatToStr(double value, const TFormatSettings& settings);

QString IntToStr(std::int64_t value);
QString IntToHex(std::int64_t value, int digits);

// Integers: decimal with optional sign, or hexadecimal with "$", "0x"/"0X" or "x" prefix.
// StrToInt raises EConvertError "'<text>' is not a valid integer value".
bool TryStrToInt(QStringView text, int& value);
bool TryStrToInt64(QStringView text, std::int64_t& value);
int StrToInt(QStringView text);
std::int64_t StrToInt64(QStringView text);
int StrToIntDef(QStringView text, int def);
// Machine integers of files and peers: an optional sign and decimal digits, nothing
// else (no blanks, no hexadecimal). DecimalToInt raises as StrToInt does.
bool TryDecimalToInt(QStringView text, int& value);
int DecimalToInt(QStringView text);
std::int64_t StrToInt64Def(QStringView text, std::int64_t def);

// Floats with the settings' decimal separator (surrounding blanks allowed).
// StrToFloat raises EConvertError "'<text>' is not a valid floating point value".
bool TryStrToFloat(QStringView text, double& value);
bool TryStrToFloat(QStringView text, double& value, const TFormatSettings& settings);
double StrToFloat(QStringView text);
double StrToFloat(QStringView text, const TFormatSettings& settings);
double StrToFloatDef(QStringView text, double def);
double StrToFloatDef(QStringView text, double def, const TFormatSettings& settings);

// Dates and times read in the order of the settings' ShortDateFormat with its
// DateSeparator, as the original library reads them. StrToDate raises EConvertError
// "'<text>' is not a valid date" (StrToTime: "... valid time", StrToDateTime: "... valid date and time").
bool TryStrToDate(QStringView text, TDateTime& value);
bool TryStrToDate(QStringView text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(QStringView text, TDateTime& value);
bool TryStrToTime(QStringView text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(QStringView text, TDateTime& value);
bool TryStrToDateTime(QStringView text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDate(QStringView text);
TDateTime StrToDate(QStringView text, const TFormatSettings& settings);
TDateTime StrToTime(QStringView text);
TDateTime StrToTime(QStringView text, const TFormatSettings& settings);
TDateTime StrToDateTime(QStringView text);
TDateTime StrToDateTime(QStringView text, const TFormatSettings& settings);
TDateTime StrToDateDef(QStringView text, TDateTime def);
TDateTime StrToDateDef(QStringView text, TDateTime def, const TFormatSettings& settings);
TDateTime StrToDateTimeDef(QStringView text, TDateTime def);
TDateTime StrToDateTimeDef(QStringView text, TDateTime def, const TFormatSettings& settings);

} // namespace qv
