// Format, the integer texts and the regional settings.

#include "Format.h"
#include "Exception.h"
#include "FormatInternals.h"

#include <QLocale>
#include <algorithm>

namespace qv {

using namespace FormatInternals;

// ---------------------------------------------------------------------------------------
// Settings

TFormatSettings TFormatSettings::Machine() { return TFormatSettings{}; }

// Qt's default locale: the system's unless the program (or a test) sets another.
TFormatSettings TFormatSettings::User() { return SettingsFromLocale(QLocale()); }

// The set is built on the first call and handed out by reference, so an assignment through it
// changes what later calls of the overloads without a settings argument produce.
TFormatSettings& FormatSettings()
{
    static TFormatSettings settings = TFormatSettings::Machine();
    return settings;
}

namespace FormatInternals {

namespace {

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Direction marks such as U+200E belong to this category. Locale patterns can hold them next to
// the real separator, so SeparatorOf and the currency shapes must pass over them.
bool IsInvisible(QChar c) { return c.category() == QChar::Other_Format; }

// The first separator of a Qt pattern: a character outside quotes that is neither a
// field letter, a blank nor an invisible mark.
QChar SeparatorOf(QStringView qt, QChar fallback)
{
    // "d.M.yyyy" gives "." because the letter d is passed over first. A pattern with nothing but
    // letters, blanks and quoted text gives the fallback.
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt[i];
        if (c == u'\'') {
            ++i;
            while (i < qt.size() && qt[i] != u'\'')
                ++i;
        } else if (!IsAsciiLetter(c) && !c.isSpace() && !IsInvisible(c)) {
            return c;
        }
    }
    return fallback;
}

// Appends literal text so that the library's pattern reader shows it as it is.
void AppendLiteral(QString& out, QStringView text)
{
    if (text.isEmpty())
        return;
    bool plain = true;
    // An unquoted ASCII letter could be read as a field (the "d" of "de" as the day), and "/" and
    // ":" would be replaced by the settings' separators. Other characters, accented letters
    // included, need no quotes.
    for (QChar c : text) {
        if (IsAsciiLetter(c) || c == u'/' || c == u':' || c == u'"' || c == u'\'')
            plain = false;
    }
    if (plain) {
        out.append(text);
        return;
    }
    // The pattern reader ends a literal at the same kind of quote that opened it, so the other
    // kind can stand inside: o'clock becomes "o'clock" in double quotes.
    const QChar quote = text.contains(u'"') ? u'\'' : u'"';
    out.append(quote);
    out.append(text);
    out.append(quote);
}

} // namespace

// Rewrites a Qt date or time pattern in this library's letters. Plain text collects in literal and
// is written out, quoted where needed, just before the next field or separator. So d 'de' MMMM
// becomes d" de "mmmm, with the blanks and the word in one quoted piece. A null dateSep or timeSep
// switches off the recognition of that separator.
QString FromQtPattern(QStringView qt, QChar dateSep, QChar timeSep)
{
    QString out;
    QString literal;
    auto flush = [&] {
        AppendLiteral(out, literal);
        literal.clear();
    };
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt[i];
        if (c == u'\'') {
            // Quoted text; '' stands for one quote, inside quotes or out.
            if (i + 1 < qt.size() && qt[i + 1] == u'\'') {
                literal.append(u'\'');
                i += 2;
                continue;
            }
            ++i;
            while (i < qt.size()) {
                if (qt[i] == u'\'') {
                    if (i + 1 < qt.size() && qt[i + 1] == u'\'') {
                        literal.append(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal.append(qt[i++]);
            }
            continue;
        }
        if (!IsAsciiLetter(c)) {
            // The separator is written as the placeholder "/", which the reader replaces with
            // DateSeparator: with "." as separator, "dd.MM.yyyy" becomes "dd/mm/yyyy". The flush
            // comes first so that text already collected stays in front of it.
            if (!dateSep.isNull() && c == dateSep) {
                flush();
                out.append(u'/');
            } else if (!timeSep.isNull() && c == timeSep) {
                flush();
                out.append(u':');
            } else {
                literal.append(c);
            }
            ++i;
            continue;
        }
        // The run is compared with regard to case, since in Qt "M" is the month and "m" the
        // minute.
        qsizetype run = 1;
        while (i + run < qt.size() && qt[i + run] == c)
            ++run;
        QStringView token;
        switch (c.unicode()) {
        // Capped at four letters, because five or six d's mean the whole short or long date to
        // FormatDateTime.
        case u'd': token = QStringView(u"dddd").left(qMin<qsizetype>(run, 4)); break;
        case u'M': token = QStringView(u"mmmm").left(qMin<qsizetype>(run, 4)); break;
        case u'y': token = run >= 3 ? QStringView(u"yyyy") : QStringView(u"yy"); break;
        case u'h':
        case u'H': token = run >= 2 ? QStringView(u"hh") : QStringView(u"h"); break;
        // Minutes are written as "n", which is never taken for the month, whatever field stands
        // before it.
        case u'm': token = run >= 2 ? QStringView(u"nn") : QStringView(u"n"); break;
        case u's': token = run >= 2 ? QStringView(u"ss") : QStringView(u"s"); break;
        case u'z': token = run >= 3 ? QStringView(u"zzz") : QStringView(u"z"); break;
        case u'A':
        case u'a':
            token = u"AMPM";
            // "AP" and "ap" are two different letters, so the run counted above is 1 and must be
            // widened to step over the P as well. Upper or lower case is lost here;
            // SettingsFromLocale puts it into the AM and PM texts instead.
            if (run == 1 && i + 1 < qt.size() && (qt[i + 1] == u'P' || qt[i + 1] == u'p'))
                run = 2;
            break;
        case u't':
            // The time zone is not shown, nor the blank that led to it.
            while (!literal.isEmpty() && literal.back().isSpace())
                literal.chop(1);
            break;
        default: literal.append(qt.mid(i, run)); break;
        }
        if (!token.isEmpty()) {
            flush();
            out.append(token);
        }
        i += run;
    }
    flush();
    // Trimming removes a blank left at an end, for example when a time zone field stood first and
    // only the blank after it was kept.
    return out.trimmed();
}

// Starts from the Machine() values and overwrites what the locale supplies, so a field not
// assigned here, such as TwoDigitYearCenturyWindow, keeps its default. The separators are found
// first because the pattern conversion and the currency shapes below depend on them.
TFormatSettings SettingsFromLocale(const QLocale& locale)
{
    TFormatSettings s;
    auto first = [](const QString& t, QChar fallback) { return t.isEmpty() ? fallback : t.at(0); };
    s.DecimalSeparator = first(locale.decimalPoint(), u'.');
    s.ThousandSeparator = first(locale.groupSeparator(), u',');
    // With a decimal comma, a list joined by commas could not be told apart from the numbers in
    // it, so ";" is used.
    s.ListSeparator = s.DecimalSeparator == u',' ? u';' : u',';

    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    s.DateSeparator = SeparatorOf(shortDate, u'/');
    s.TimeSeparator = SeparatorOf(shortTime, u':');
    // Only the date separator is passed for dates and only the time separator for times, so a ":"
    // in a date pattern stays literal text and does not become a placeholder.
    s.ShortDateFormat = FromQtPattern(shortDate, s.DateSeparator, QChar());
    s.LongDateFormat = FromQtPattern(locale.dateFormat(QLocale::LongFormat), s.DateSeparator, QChar());
    s.ShortTimeFormat = FromQtPattern(shortTime, QChar(), s.TimeSeparator);
    s.LongTimeFormat = FromQtPattern(locale.timeFormat(QLocale::LongFormat), QChar(), s.TimeSeparator);
    // Qt's "AP" shows the locale's texts in capitals and "ap" in small letters.
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    // A lone "A" counts as capitals only when the pattern has no "a". If neither branch applies,
    // the locale's texts keep their own case.
    if (shortTime.contains(u"AP") || (shortTime.contains(u'A') && !shortTime.contains(u'a'))) {
        s.TimeAMString = s.TimeAMString.toUpper();
        s.TimePMString = s.TimePMString.toUpper();
    } else if (shortTime.contains(u"ap")) {
        s.TimeAMString = s.TimeAMString.toLower();
        s.TimePMString = s.TimePMString.toLower();
    }

    for (int m = 1; m <= 12; ++m) {
        s.ShortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat);
        s.LongMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts from Monday
        s.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
    }

    // Without a symbol there is nothing to find in the sample texts, so all the currency fields
    // keep their defaults.
    const QString symbol = locale.currencySymbol();
    if (!symbol.isEmpty()) {
        s.CurrencyString = symbol;
        // The shape of the locale's currency texts: "$" the symbol, "1" the number.
        auto shape = [&](const QString& text, int* decimals) {
            QString form;
            for (qsizetype i = 0; i < text.size();) {
                // The symbol is looked for before digits and single characters, since it can be
                // several characters long and must become one "$".
                if (QStringView(text).mid(i).startsWith(symbol)) {
                    form.append(u'$');
                    i += symbol.size();
                } else if (text[i].isDigit()) {
                    form.append(u'1');
                    // Counts the digits after the decimal separator and stays -1 while none has
                    // been met. "1,00" with a decimal comma ends at 2; "1" ends at -1 and is
                    // reported as 0 decimals.
                    int afterPoint = -1;
                    while (i < text.size()) {
                        const QChar c = text[i];
                        // A separator belongs to the number only when a digit follows it.
                        // Otherwise a full stop after the amount would be swallowed and missing
                        // from the shape.
                        const bool sep = (c == s.DecimalSeparator || c == s.ThousandSeparator) && i + 1 < text.size()
                                         && text[i + 1].isDigit();
                        if (!c.isDigit() && !sep)
                            break;
                        if (c == s.DecimalSeparator)
                            afterPoint = 0;
                        else if (afterPoint >= 0)
                            ++afterPoint;
                        ++i;
                    }
                    if (decimals)
                        *decimals = afterPoint < 0 ? 0 : afterPoint;
                } else {
                    // No-break blanks and the typographic minus are turned into their plain forms,
                    // so the shape handed to CurrencyFormIndex holds a simple blank or "-". "−1,00
                    // €" thus becomes "-1 $".
                    const QChar c = text[i++];
                    if (c == QChar(0x00A0) || c == QChar(0x202F))
                        form.append(u' ');
                    else if (c == QChar(0x2212))
                        form.append(u'-');
                    else if (!IsInvisible(c))
                        form.append(c);
                }
            }
            return form;
        };
        // Formats 1 and -1 as samples and looks up their shapes. An index below 0 leaves the
        // default format in place. Only the positive sample sets the number of decimals, and 2
        // remains if no digit was found in it.
        int decimals = 2;
        const int positive = CurrencyFormIndex(shape(locale.toCurrencyString(1.0), &decimals), false);
        const int negative = CurrencyFormIndex(shape(locale.toCurrencyString(-1.0), nullptr), true);
        if (positive >= 0)
            s.CurrencyFormat = static_cast<std::uint8_t>(positive);
        if (negative >= 0)
            s.NegCurrFormat = static_cast<std::uint8_t>(negative);
        s.CurrencyDecimals = static_cast<std::uint8_t>(decimals);
    }
    return s;
}

// Always throws. The parts are joined by plain appending, so a "%" in the user's text has no
// effect on the message.
void RaiseConvertError(QStringView before, QStringView text, QStringView after)
{
    QString message;
    message.reserve(before.size() + text.size() + after.size());
    message.append(before).append(text).append(after);
    throw EConvertError(message);
}

// ---------------------------------------------------------------------------------------
// Integer digits

void AppendDecimal(QString& out, std::uint64_t magnitude, bool negative, int minDigits)
{
    // Digits are produced last first and then copied out backwards. A 64-bit value has at most 20
    // digits, so the buffer suffices; padding zeros go straight to out, since minDigits can be far
    // larger than the buffer. The sign is not counted in minDigits: 5, negative, with 3 digits
    // gives "-005".
    char16_t buf[24];
    int n = 0;
    // The loop body runs at least once, so zero gives "0" even when minDigits is 0.
    do {
        buf[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        out.append(u'-');
    for (int i = n; i < minDigits; ++i)
        out.append(u'0');
    while (n > 0)
        out.append(QChar(buf[--n]));
}

void AppendHex(QString& out, std::uint64_t value, int minDigits)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // Sixteen places hold exactly the 64 bits at four bits per digit. As in AppendDecimal, the
    // padding does not pass through the buffer.
    char16_t buf[16];
    int n = 0;
    do {
        buf[n++] = digits[value & 15];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < minDigits; ++i)
        out.append(u'0');
    while (n > 0)
        out.append(QChar(buf[--n]));
}

} // namespace FormatInternals

QString IntToStr(std::int64_t value)
{
    QString out;
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
    // counterpart does not fit a signed integer.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    AppendDecimal(out, magnitude, value < 0, 1);
    return out;
}

// A negative value is shown as its 64-bit two's complement: -1 gives sixteen F's whatever digits
// asks for, since digits is only a minimum.
QString IntToHex(std::int64_t value, int digits)
{
    QString out;
    AppendHex(out, static_cast<std::uint64_t>(value), digits);
    return out;
}

// ---------------------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void RaiseInvalidFormat(QStringView fmt)
{
    RaiseConvertError(u"Format '", fmt, u"' invalid or incompatible with argument");
}

[[noreturn]] void RaiseMissingArgument(QStringView fmt)
{
    RaiseConvertError(u"No argument for format '", fmt, u"'");
}

// Holds a view, a pointer and a reference into the caller's data and copies none of it, so it must
// not outlive the Format call that creates it. FArgIndex moves forward as arguments are used,
// hence one object serves one Run.
class TFormatter
{
public:
    TFormatter(QStringView fmt, const TFormatArg* args, qsizetype count, const TFormatSettings& s)
        : FFmt(fmt), FArgs(args), FCount(count), FSettings(s)
    {
    }

    QString Run();

private:
    const TFormatArg::Value& NextArg()
    {
        if (FArgIndex >= FCount)
            RaiseMissingArgument(FFmt);
        return FArgs[FArgIndex++].value();
    }

    // Digits or "*" (the next argument, an integer); -1 when neither is there.
    int ReadNumber(const QChar*& p, const QChar* end)
    {
        if (p < end && *p == u'*') {
            ++p;
            const auto& v = NextArg();
            // A negative "*" argument counts as 0 and does not mean left alignment. The upper
            // limit, 1048576, keeps a huge width or precision from asking for that much memory.
            if (const auto* i = std::get_if<std::int64_t>(&v))
                return *i < 0 ? 0 : static_cast<int>(qMin<std::int64_t>(*i, 1 << 20));
            RaiseInvalidFormat(FFmt);
        }
        if (p >= end || *p < u'0' || *p > u'9')
            return -1;
        int n = 0;
        while (p < end && *p >= u'0' && *p <= u'9') {
            // Limiting at each digit keeps n * 10 within int however many digits the format holds.
            n = qMin(n * 10 + (p->unicode() - u'0'), 1 << 20);
            ++p;
        }
        return n;
    }

    // Takes integers and booleans only; a double is refused and not rounded, so "%d" with 2.5
    // raises.
    bool IntegerOf(const TFormatArg::Value& v, std::int64_t& out) const
    {
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            out = *i;
            return true;
        }
        if (const auto* b = std::get_if<bool>(&v)) {
            out = *b ? 1 : 0;
            return true;
        }
        return false;
    }

    QStringView FFmt;
    const TFormatArg* FArgs;
    qsizetype FCount;
    const TFormatSettings& FSettings;
    qsizetype FArgIndex = 0;
};

QString TFormatter::Run()
{
    QString out;
    out.reserve(FFmt.size() + 16 * FCount);
    const QChar* p = FFmt.data();
    const QChar* const end = p + FFmt.size();
    while (p < end) {
        const QChar* run = p;
        while (p < end && *p != u'%')
            ++p;
        out.append(run, p - run);
        if (p == end)
            break;
        if (++p == end)
            RaiseInvalidFormat(FFmt);
        if (*p == u'%') {
            out.append(u'%');
            ++p;
            continue;
        }
        // The first number can be an index or a width, and only the character after it tells
        // which. In "%1:-8s" the colon makes 1 the index, then 8 is read as the width; in "%8s"
        // the number already read is the width.
        int number = ReadNumber(p, end);
        if (number >= 0 && p < end && *p == u':') {
            // Later specifiers go on from here: after "%1:s", a plain "%s" takes argument 2.
            // NextArg checks the range when the argument is fetched.
            FArgIndex = number;
            ++p;
            number = -1;
        }
        bool left = false;
        if (number < 0 && p < end && *p == u'-') {
            left = true;
            ++p;
        }
        const int width = number >= 0 ? number : ReadNumber(p, end);
        int prec = -1;
        if (p < end && *p == u'.') {
            ++p;
            prec = ReadNumber(p, end);
            // A point without digits means precision 0, not the default: "%.f" shows no decimals,
            // "%f" shows two.
            if (prec < 0)
                prec = 0;
        }
        if (p == end)
            RaiseInvalidFormat(FFmt);
        const char16_t type = p->toLower().unicode();
        ++p;

        // Remembers where this field begins, so that the padding below can measure and move it
        // alone.
        const qsizetype start = out.size();
        switch (type) {
        case u'd':
        case u'u':
        case u'x': {
            std::int64_t v = 0;
            if (!IntegerOf(NextArg(), v))
                RaiseInvalidFormat(FFmt);
            const int minDigits = prec < 0 ? 1 : prec;
            // "x" and "u" take the 64 bits as unsigned. A large unsigned argument, stored as a
            // negative integer, thus comes out right with "%u", while "%u" of -1 gives
            // 18446744073709551615.
            if (type == u'x')
                AppendHex(out, static_cast<std::uint64_t>(v), minDigits);
            else if (type == u'u' || v >= 0)
                AppendDecimal(out, static_cast<std::uint64_t>(v), false, minDigits);
            else
                AppendDecimal(out, 0 - static_cast<std::uint64_t>(v), true, minDigits);
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            // Integers are not converted: "%f" with the argument 1 raises, 1.0 is accepted.
            const auto* v = std::get_if<double>(&NextArg());
            if (!v)
                RaiseInvalidFormat(FFmt);
            // "e" and "g" need at least one digit, so precision 0 is raised to 1; the fixed forms
            // accept 0.
            switch (type) {
            case u'e': AppendExponent(out, *v, prec < 0 ? 15 : qBound(1, prec, MaxDecimalDigits), 3, FSettings); break;
            case u'g': AppendGeneral(out, *v, prec < 0 ? 15 : qBound(1, prec, MaxDecimalDigits), 3, FSettings); break;
            case u'f': AppendFixed(out, *v, prec < 0 ? 2 : qMin(prec, MaxDecimalDigits), false, FSettings); break;
            case u'n': AppendFixed(out, *v, prec < 0 ? 2 : qMin(prec, MaxDecimalDigits), true, FSettings); break;
            default:
                AppendCurrency(out, *v, prec < 0 ? FSettings.CurrencyDecimals : qMin(prec, MaxDecimalDigits), FSettings);
                break;
            }
            break;
        }
        case u's': {
            const auto* v = std::get_if<QString>(&NextArg());
            if (!v)
                RaiseInvalidFormat(FFmt);
            // For text the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            out.append(prec >= 0 ? QStringView(*v).left(prec) : QStringView(*v));
            break;
        }
        case u'p': {
            const auto* v = std::get_if<const void*>(&NextArg());
            if (!v)
                RaiseInvalidFormat(FFmt);
            AppendHex(out, reinterpret_cast<std::uintptr_t>(*v), 2 * int(sizeof(void*)));
            break;
        }
        default:
            RaiseInvalidFormat(FFmt);
        }
        const qsizetype len = out.size() - start;
        // The width is a minimum; longer text is not cut. The blanks are added at the end, which
        // is all that left alignment needs. For "%5s" with "ab" the two characters then move three
        // places right and blanks fill the gap.
        if (width > len) {
            const qsizetype pad = width - len;
            const qsizetype old = out.size();
            out.resize(old + pad, u' ');
            if (!left) {
                QChar* d = out.data();
                // Source and target can overlap, so the copy must run from the back. The data
                // pointer is taken after resize, which may move the buffer.
                std::move_backward(d + start, d + old, d + old + pad);
                std::fill(d + start, d + start + pad, QChar(u' '));
            }
        }
    }
    return out;
}

} // namespace

QString Format(QStringView fmt, const QList<TFormatArg>& args, const TFormatSettings& settings)
{
    return TFormatter(fmt, args.constData(), args.size(), settings).Run();
}

QString Format(QStringView fmt, TFormatArgs args, const TFormatSettings& settings)
{
    return TFormatter(fmt, args.begin(), static_cast<qsizetype>(args.size()), settings).Run();
}

QString Format(QStringView fmt, TFormatArgs args) { return Format(fmt, args, FormatSettings()); }

} // namespace qv
