// Text to numbers and dates.
//
// Integers: leading blanks, then a sign or a hexadecimal prefix ("$", "x", "X", "0x",
// "0X"), then digits and nothing else; machine integers (DecimalToInt) a sign and
// decimal digits only. Hexadecimal text is the value's bit pattern, so
// "$FFFFFFFF" reads as -1 into 32 bits.
//
// Floats: blanks around, a sign, digits with the settings' decimal separator, an
// optional exponent; "INF", "-INF" and "NAN" read back what the writers show. A value
// too large for a double does not read; one too small reads as zero.
//
// Dates: numbers in the order of the short date format with the date separator between
// them; a missing year is the current one, a one- or two-digit year falls in the hundred
// years from TwoDigitYearCenturyWindow years before now. Times: h[:n[:s[<decimal>f]]]
// with am/pm before or after; the digits after the decimal separator are a fraction of
// the second.

#include "Format.h"
#include "FormatInternals.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace qv {

using namespace FormatInternals;

namespace {

// ---------------------------------------------------------------------------------------
// Integers

template <class T, bool DecimalOnly = false>
bool ParseInteger(QStringView text, T& value)
{
    using U = std::make_unsigned_t<T>;
    const QChar* p = text.data();
    const QChar* const end = p + text.size();
    // Only leading blanks are skipped; a trailing blank fails in the digit loops. The decimal-only
    // form skips none, so " 5" is refused there.
    if constexpr (!DecimalOnly) {
        while (p < end && *p == u' ')
            ++p;
    }
    if (p == end)
        return false;
    // Sign and hexadecimal prefix exclude each other: in "-$10" the "$" is met where a digit is
    // due, and "$-1" fails likewise.
    bool negative = false;
    bool hex = false;
    if (DecimalOnly) {
        if (*p == u'-' || *p == u'+') {
            negative = *p == u'-';
            ++p;
        }
    } else if (*p == u'$' || *p == u'x' || *p == u'X') {
        hex = true;
        ++p;
    } else if (*p == u'0' && p + 1 < end && (p[1] == u'x' || p[1] == u'X')) {
        hex = true;
        p += 2;
    } else if (*p == u'-' || *p == u'+') {
        negative = *p == u'-';
        ++p;
    }
    // A sign or prefix with no digit after it is no number: "-", "$" and "0x" end here. A plain
    // "0" is not taken for a prefix, since that needs a second character.
    if (p == end)
        return false;
    U acc = 0;
    if (hex) {
        for (; p < end; ++p) {
            const char16_t c = p->unicode();
            unsigned digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return false;
            // Another digit would push bits out at the top. With 32 bits the bound is $0FFFFFFF,
            // so eight significant digits fit, and leading zeros cost nothing.
            if (acc > (std::numeric_limits<U>::max() >> 4))
                return false;
            acc = static_cast<U>(acc * 16 + digit);
        }
        // The bits are taken over as they are: "$80000000" gives -2147483648 in 32 bits.
        value = static_cast<T>(acc);
        return true;
    }
    // The negative side reaches one further: for int the limit is 2147483648 with a minus and
    // 2147483647 without.
    const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    for (; p < end; ++p) {
        const char16_t c = p->unicode();
        if (c < u'0' || c > u'9')
            return false;
        const unsigned digit = c - u'0';
        // Tested before multiplying, so acc cannot wrap. For "2147483648" the last step has acc
        // 214748364 and digit 8: (2147483647 - 8) / 10 is 214748363, so it is refused. With a
        // minus the limit is one higher, the quotient is 214748364, and it passes.
        if (acc > (limit - digit) / 10)
            return false;
        acc = static_cast<U>(acc * 10 + digit);
    }
    // Negating in the unsigned type avoids signed overflow for the lowest value, whose magnitude
    // does not fit T.
    value = negative ? static_cast<T>(U(0) - acc) : static_cast<T>(acc);
    return true;
}

// ---------------------------------------------------------------------------------------
// Floats

bool MatchNoCase(const QChar* p, const QChar* end, const char* word)
{
    // Setting bit 0x20 folds the case of ASCII letters. The text must end with the word, so "info"
    // does not match "inf".
    for (; *word; ++word, ++p) {
        if (p >= end || (p->unicode() | 0x20) != static_cast<char16_t>(*word | 0x20))
            return false;
    }
    return p == end;
}

// Trims blanks, deals with the words, then copies the number into a buffer in the form
// std::from_chars takes, checking the syntax on the way. The caller's value is written only on
// success.
bool ParseFloat(QStringView text, double& value, QChar decimalSeparator)
{
    const QChar* p = text.data();
    const QChar* end = p + text.size();
    while (p < end && *p == u' ')
        ++p;
    while (end > p && end[-1] == u' ')
        --end;
    if (p == end)
        return false;

    // A plus is dropped here because from_chars accepts no leading plus; a minus is copied to the
    // buffer.
    bool negative = false;
    if (*p == u'-' || *p == u'+') {
        negative = *p == u'-';
        ++p;
    }
    if (MatchNoCase(p, end, "inf")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (MatchNoCase(p, end, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }

    // Copy the number into plain ASCII for the standard reader, noting where the first
    // significant digit sits so that an out-of-range result can be told apart.
    char stack[96];
    std::string heap;
    // Each remaining character gives at most one byte, and one more may be needed for the minus.
    // Usual numbers fit the stack buffer; longer ones go to the heap.
    const qsizetype room = (end - p) + 2;
    char* buf = stack;
    if (room > qsizetype(sizeof stack)) {
        heap.resize(static_cast<size_t>(room));
        buf = heap.data();
    }
    int n = 0;
    if (negative)
        buf[n++] = '-';
    qint64 magnitude = 0; // decimal position of the first significant digit, 1 for 1..9
    bool significant = false;
    int digits = 0;
    for (; p < end && *p >= u'0' && *p <= u'9'; ++p, ++digits) {
        buf[n++] = static_cast<char>(p->unicode());
        // Leading zeros do not count: "0123" gives magnitude 3, as "123" does.
        if (significant || *p != u'0') {
            significant = true;
            ++magnitude;
        }
    }
    // The settings' separator becomes a point, the only one from_chars knows. As digits counts
    // both sides, "5." and ".5" pass while a lone separator fails below.
    if (p < end && *p == decimalSeparator) {
        buf[n++] = '.';
        for (++p; p < end && *p >= u'0' && *p <= u'9'; ++p, ++digits) {
            buf[n++] = static_cast<char>(p->unicode());
            if (!significant) {
                if (*p != u'0')
                    significant = true;
                else
                    --magnitude;
            }
        }
    }
    if (digits == 0)
        return false;
    if (p < end && (*p == u'e' || *p == u'E')) {
        buf[n++] = 'e';
        ++p;
        if (p < end && (*p == u'-' || *p == u'+'))
            buf[n++] = static_cast<char>((p++)->unicode());
        qint64 exp = 0;
        // Looks at the last byte copied, which is either the "e" or the exponent's sign.
        const bool negExp = n > 0 && buf[n - 1] == '-';
        const char* expStart = buf + n;
        for (; p < end && *p >= u'0' && *p <= u'9'; ++p) {
            buf[n++] = static_cast<char>(p->unicode());
            // Capped so that an exponent of any length cannot overflow. The cap is used for the
            // magnitude only; from_chars still gets the full digits.
            exp = qMin<qint64>(exp * 10 + (p->unicode() - u'0'), 1'000'000'000);
        }
        // An exponent without digits, as in "1e" or "1e+", is refused.
        if (buf + n == expStart)
            return false;
        magnitude += negExp ? -exp : exp;
    }
    if (p != end)
        return false;

    double v = 0;
    const auto r = std::from_chars(buf, buf + n, v);
    if (r.ptr != buf + n)
        return false;
    // from_chars reports too large and too small alike and leaves v unset, so the magnitude
    // decides. "1e400" has 1 + 400 = 401 and is refused; "1e-400" has 1 - 400 = -399 and reads as
    // zero, keeping its sign.
    if (r.ec == std::errc::result_out_of_range) {
        if (magnitude > 0)
            return false;
        v = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    value = v;
    return true;
}

// ---------------------------------------------------------------------------------------
// Dates and times

class TScanner
{
public:
    // Reads a text from left to right for the date and time readers below. It holds a view, so the
    // text must outlive it. A failed Number, Char or Word may already have passed blanks; callers
    // that go on after a failure save Pos and put it back with SetPos.
    explicit TScanner(QStringView text) : FText(text) {}

    bool AtEnd() const { return FPos >= FText.size(); }
    qsizetype Pos() const { return FPos; }
    void SetPos(qsizetype pos) { FPos = pos; }

    void SkipBlanks()
    {
        while (FPos < FText.size() && FText[FPos] == u' ')
            ++FPos;
    }

    // Up to four digits after optional blanks.
    bool Number(int& value, int& length)
    {
        SkipBlanks();
        qsizetype i = FPos;
        int n = 0;
        // The bound is on the value, not on the count of digits: "20245" stops after 2024, while
        // leading zeros do not use it up. They do count in length, which is how ScanDate tells
        // "0024" from "24".
        while (i < FText.size() && FText[i] >= u'0' && FText[i] <= u'9' && n < 1000) {
            n = n * 10 + (FText[i].unicode() - u'0');
            ++i;
        }
        if (i == FPos)
            return false;
        length = int(i - FPos);
        FPos = i;
        value = n;
        return true;
    }

    // A separator after optional blanks; a blank separator is any run of blanks.
    bool Char(QChar c)
    {
        // Handled apart because skipping blanks first, as for other separators, would swallow the
        // separator itself.
        if (c == u' ') {
            const qsizetype start = FPos;
            SkipBlanks();
            return FPos > start;
        }
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    // A word after optional blanks, without regard to case.
    bool Word(QStringView word)
    {
        // An empty word would match anywhere, so an AM or PM string left empty in the settings
        // must not count as found.
        if (word.isEmpty())
            return false;
        SkipBlanks();
        if (FText.mid(FPos).startsWith(word, Qt::CaseInsensitive)) {
            FPos += word.size();
            return true;
        }
        return false;
    }

    // Digits read as a fraction, in milliseconds (truncated).
    bool Fraction(int& msec)
    {
        qsizetype i = FPos;
        int ms = 0;
        int scale = 100;
        while (i < FText.size() && FText[i] >= u'0' && FText[i] <= u'9') {
            // The scale runs 100, 10, 1, 0: "5" gives 500 and "1239" gives 123. Digits past the
            // third add nothing but are still consumed.
            ms += (FText[i].unicode() - u'0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == FPos)
            return false;
        FPos = i;
        msec = ms;
        return true;
    }

private:
    QStringView FText;
    qsizetype FPos = 0;
};

enum class TDateOrder : std::uint8_t { doMDY, doDMY, doYMD };

// The first year, month or day letter in the format decides: "dd/mm/yyyy" gives doDMY. Case does
// not matter, "e" counts as a year, and a format with none of these letters is read as month
// first.
TDateOrder DateOrderOf(QStringView format)
{
    for (QChar c : format) {
        switch (c.unicode() | 0x20) {
        case u'y':
        case u'e': return TDateOrder::doYMD;
        case u'm': return TDateOrder::doMDY;
        case u'd': return TDateOrder::doDMY;
        default: break;
        }
    }
    return TDateOrder::doMDY;
}

int CurrentYear() { return YearOf(Now()); }

// currentYear 0 asks the clock, only when the text needs it.
bool ScanDate(TScanner& sc, TDateTime& date, const TFormatSettings& s, int currentYear)
{
    auto thisYear = [currentYear] { return currentYear != 0 ? currentYear : CurrentYear(); };
    int n1, n2, n3, l1, l2, l3;
    // Two numbers joined by the date separator are the least a date has. Failing here is normal
    // for a time alone, which TryStrToDateTimeIn then tries.
    if (!sc.Number(n1, l1) || !sc.Char(s.DateSeparator) || !sc.Number(n2, l2))
        return false;
    const TDateOrder order = DateOrderOf(s.ShortDateFormat);
    int y, m, d;
    const qsizetype afterTwo = sc.Pos();
    // Once a second separator is read, a third number must follow.
    if (sc.Char(s.DateSeparator)) {
        if (!sc.Number(n3, l3))
            return false;
        int yearLength;
        switch (order) {
        case TDateOrder::doMDY: y = n3; yearLength = l3; m = n1; d = n2; break;
        case TDateOrder::doDMY: y = n3; yearLength = l3; m = n2; d = n1; break;
        default: y = n1; yearLength = l1; m = n2; d = n3; break;
        }
        // Judged by the digits typed, so "0024" stays year 24. With the current year 2024 and a
        // window of 50, base is 1974: "80" becomes 1980, while "24" becomes 1924, lies before base
        // and moves to 2024. With a window of 0 the year stays in the current century.
        if (yearLength <= 2) {
            const int base = thisYear() - s.TwoDigitYearCenturyWindow;
            y += base / 100 * 100;
            if (s.TwoDigitYearCenturyWindow > 0 && y < base)
                y += 100;
        }
    } else {
        sc.SetPos(afterTwo);
        y = thisYear();
        // Without a year, year-first formats read month then day, just as month-first ones do.
        if (order == TDateOrder::doDMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    // A trailing separator is allowed.
    const qsizetype beforeSep = sc.Pos();
    if (!sc.Char(s.DateSeparator))
        sc.SetPos(beforeSep);
    // Leaves the scanner at the end or at the start of a time, so that callers can test AtEnd
    // directly.
    sc.SkipBlanks();
    // Month and day are not checked above; TryEncodeDate's answer decides whether the date exists.
    return TryEncodeDate(y, m, d, date);
}

bool ScanAmPm(TScanner& sc, const TFormatSettings& s, int& baseHour)
{
    const qsizetype start = sc.Pos();
    // The settings' own words are tried first, then the English ones whatever the settings say.
    // The position is put back between attempts. When nothing matches, baseHour keeps its value
    // and the scanner its place.
    if (sc.Word(s.TimeAMString) || (sc.SetPos(start), sc.Word(u"AM"))) {
        baseHour = 0;
        return true;
    }
    sc.SetPos(start);
    if (sc.Word(s.TimePMString) || (sc.SetPos(start), sc.Word(u"PM"))) {
        baseHour = 12;
        return true;
    }
    sc.SetPos(start);
    return false;
}

bool ScanTime(TScanner& sc, TDateTime& time, const TFormatSettings& s)
{
    // -1 stands for no marker seen, which leaves the hour as a 24-hour one.
    int baseHour = -1;
    if (ScanAmPm(sc, s, baseHour))
        sc.SkipBlanks();
    int hour, min = 0, sec = 0, msec = 0, len;
    if (!sc.Number(hour, len))
        return false;
    // Minutes and seconds are optional, so "7" alone is seven o'clock; but a separator once read
    // must be followed by a number.
    if (sc.Char(s.TimeSeparator)) {
        if (!sc.Number(min, len))
            return false;
        const qsizetype afterMin = sc.Pos();
        if (sc.Char(s.TimeSeparator)) {
            if (!sc.Number(sec, len))
                return false;
            const qsizetype afterSec = sc.Pos();
            if (sc.Char(s.DecimalSeparator)) {
                if (!sc.Fraction(msec))
                    return false;
            } else {
                sc.SetPos(afterSec);
            }
        } else {
            sc.SetPos(afterMin);
        }
    }
    // Looked for only when no marker came first. In "AM 5 PM" the second one stays unread, and the
    // callers refuse the text because it is not at its end.
    if (baseHour < 0)
        ScanAmPm(sc, s, baseHour);
    if (baseHour >= 0) {
        // On the twelve-hour clock 12 counts as 0 before the base is added: "12:30 am" is 0:30,
        // "12:30 pm" is 12:30 and "1 pm" is 13:00. Hours 0 and 13 are refused with a marker.
        if (hour == 0 || hour > 12)
            return false;
        if (hour == 12)
            hour = 0;
        hour += baseHour;
    }
    sc.SkipBlanks();
    return TryEncodeTime(hour, min, sec, msec, time);
}

// The raising and the defaulting forms over a reader.
template <class T, class Reader>
T ReadOrRaise(QStringView text, Reader&& read, QStringView what)
{
    // Reads into a local, so nothing half read can get out.
    T v{};
    if (!read(text, v))
        RaiseConvertError(u"'", text, what);
    return v;
}

template <class T, class Reader>
T ReadOrDefault(QStringView text, T def, Reader&& read)
{
    T v{};
    // The default is returned as given, without any check of its own.
    return read(text, v) ? v : def;
}

// These begin with the closing quote because ReadOrRaise passes the opening quote and the text
// ahead of them.
constexpr char16_t NotInteger[] = u"' is not a valid integer value";
constexpr char16_t NotFloat[] = u"' is not a valid floating point value";

} // namespace

// ---------------------------------------------------------------------------------------

bool TryStrToInt(QStringView text, int& value) { return ParseInteger(text, value); }
bool TryStrToInt64(QStringView text, std::int64_t& value) { return ParseInteger(text, value); }
int StrToInt(QStringView text) { return ReadOrRaise<int>(text, ParseInteger<int>, NotInteger); }
// Strict form: blanks and hexadecimal prefixes are refused, so "$5" reads with TryStrToInt but not
// here.
bool TryDecimalToInt(QStringView text, int& value) { return ParseInteger<int, true>(text, value); }
int DecimalToInt(QStringView text) { return ReadOrRaise<int>(text, ParseInteger<int, true>, NotInteger); }
std::int64_t StrToInt64(QStringView text) { return ReadOrRaise<std::int64_t>(text, ParseInteger<std::int64_t>, NotInteger); }
int StrToIntDef(QStringView text, int def) { return ReadOrDefault(text, def, ParseInteger<int>); }
std::int64_t StrToInt64Def(QStringView text, std::int64_t def) { return ReadOrDefault(text, def, ParseInteger<std::int64_t>); }

bool TryStrToFloat(QStringView text, double& value, const TFormatSettings& settings)
{
    return ParseFloat(text, value, settings.DecimalSeparator);
}

bool TryStrToFloat(QStringView text, double& value) { return TryStrToFloat(text, value, FormatSettings()); }

double StrToFloat(QStringView text, const TFormatSettings& settings)
{
    // The lambda fixes the settings, since ReadOrRaise calls its reader with just a text and a
    // result. Capturing by reference is enough, as the reader is used only during this call.
    return ReadOrRaise<double>(text, [&](QStringView t, double& v) { return TryStrToFloat(t, v, settings); }, NotFloat);
}

double StrToFloat(QStringView text) { return StrToFloat(text, FormatSettings()); }

double StrToFloatDef(QStringView text, double def, const TFormatSettings& settings)
{
    return ReadOrDefault(text, def, [&](QStringView t, double& v) { return TryStrToFloat(t, v, settings); });
}

double StrToFloatDef(QStringView text, double def) { return StrToFloatDef(text, def, FormatSettings()); }

namespace FormatInternals {

// A currentYear other than 0 stands in for the clock when the text leaves out the year or shortens
// it. Anything left after the date makes the text fail, and value is then untouched.
bool TryStrToDateIn(QStringView text, TDateTime& value, const TFormatSettings& s, int currentYear)
{
    TScanner sc(text);
    TDateTime d = 0;
    if (!ScanDate(sc, d, s, currentYear) || !sc.AtEnd())
        return false;
    value = d;
    return true;
}

bool TryStrToDateTimeIn(QStringView text, TDateTime& value, const TFormatSettings& s, int currentYear)
{
    TScanner sc(text);
    TDateTime d = 0;
    TDateTime t = 0;
    // The text is tried as a date with an optional time, and as a time alone only if no date can
    // be read at its start. Once a date is read there is no second attempt: a bad time after it
    // fails the whole text.
    if (ScanDate(sc, d, s, currentYear)) {
        if (!sc.AtEnd() && !(ScanTime(sc, t, s) && sc.AtEnd()))
            return false;
        // The time is the size of the fraction also for days before zero, so it is taken away
        // there: day -5 at 6:00 is -5.25, not -4.75.
        value = d < 0 ? d - t : d + t;
        return true;
    }
    // A new scanner is needed because the failed date attempt has moved the first one.
    TScanner timeOnly(text);
    if (!ScanTime(timeOnly, t, s) || !timeOnly.AtEnd())
        return false;
    value = t;
    return true;
}

} // namespace FormatInternals

bool TryStrToDate(QStringView text, TDateTime& value, const TFormatSettings& settings)
{
    return TryStrToDateIn(text, value, settings, 0);
}

bool TryStrToDate(QStringView text, TDateTime& value) { return TryStrToDate(text, value, FormatSettings()); }

// Takes a time alone; a date in front makes it fail. TryStrToDateTime accepts either or both.
bool TryStrToTime(QStringView text, TDateTime& value, const TFormatSettings& settings)
{
    TScanner sc(text);
    TDateTime t = 0;
    if (!ScanTime(sc, t, settings) || !sc.AtEnd())
        return false;
    value = t;
    return true;
}

bool TryStrToTime(QStringView text, TDateTime& value) { return TryStrToTime(text, value, FormatSettings()); }

bool TryStrToDateTime(QStringView text, TDateTime& value, const TFormatSettings& settings)
{
    return TryStrToDateTimeIn(text, value, settings, 0);
}

bool TryStrToDateTime(QStringView text, TDateTime& value) { return TryStrToDateTime(text, value, FormatSettings()); }

namespace {

// The date readers of a settings set, as the templates above take them.
struct TDateReader
{
    // Held by reference, which is enough because each reader below is a temporary that lasts until
    // the call it is passed to has returned.
    const TFormatSettings& Settings;
    // The exact pointer type also selects the overload with settings when a name such as
    // TryStrToDate is given.
    bool (*Read)(QStringView, TDateTime&, const TFormatSettings&);
    bool operator()(QStringView text, TDateTime& v) const { return Read(text, v, Settings); }
};

} // namespace

TDateTime StrToDate(QStringView text, const TFormatSettings& settings)
{
    return ReadOrRaise<TDateTime>(text, TDateReader{settings, TryStrToDate}, u"' is not a valid date");
}

TDateTime StrToDate(QStringView text) { return StrToDate(text, FormatSettings()); }

TDateTime StrToTime(QStringView text, const TFormatSettings& settings)
{
    return ReadOrRaise<TDateTime>(text, TDateReader{settings, TryStrToTime}, u"' is not a valid time");
}

TDateTime StrToTime(QStringView text) { return StrToTime(text, FormatSettings()); }

// Raises only when the text is neither a date, nor a time, nor a date followed by a time; a time
// alone gives a value with no day part.
TDateTime StrToDateTime(QStringView text, const TFormatSettings& settings)
{
    return ReadOrRaise<TDateTime>(text, TDateReader{settings, TryStrToDateTime}, u"' is not a valid date and time");
}

TDateTime StrToDateTime(QStringView text) { return StrToDateTime(text, FormatSettings()); }

TDateTime StrToDateDef(QStringView text, TDateTime def, const TFormatSettings& settings)
{
    return ReadOrDefault(text, def, TDateReader{settings, TryStrToDate});
}

TDateTime StrToDateDef(QStringView text, TDateTime def) { return StrToDateDef(text, def, FormatSettings()); }

// The default is returned whenever the reader refuses the text, be it malformed, out of range or
// followed by something else.
TDateTime StrToDateTimeDef(QStringView text, TDateTime def, const TFormatSettings& settings)
{
    return ReadOrDefault(text, def, TDateReader{settings, TryStrToDateTime});
}

TDateTime StrToDateTimeDef(QStringView text, TDateTime def) { return StrToDateTimeDef(text, def, FormatSettings()); }

} // namespace qv
