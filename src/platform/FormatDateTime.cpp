// Date-time patterns.
//
// Letters are read without regard to case. "m"/"mm" straight after an "h"/"hh" (only
// other letters break the link, so "hh:mm" shows minutes) are minutes; an "h" is on the
// 12-hour clock when an am/pm marker follows it before the next "h".

#include "Format.h"
#include "FormatInternals.h"

namespace qv {

using namespace FormatInternals;

namespace {

// Month counts from 1 and DayOfWeek from 1 for Sunday; both are used less 1 as indexes into the
// name arrays of the settings.
struct TParts
{
    int Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;
};

// Changes ASCII letters only. Letters of other alphabets are returned as they are and so never
// match a field letter.
inline char16_t Upper(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'a' && u <= u'z' ? char16_t(u - 32) : u;
}

inline bool IsLetter(char16_t u) { return u >= u'A' && u <= u'Z'; }

bool StartsWithNoCase(QStringView text, qsizetype i, QStringView what)
{
    if (text.size() - i < what.size())
        return false;
    for (qsizetype k = 0; k < what.size(); ++k) {
        if (Upper(text[i + k]) != Upper(what[k]))
            return false;
    }
    return true;
}

// Whether an am/pm marker follows an hour at position i, before the next hour.
bool TwelveHourAfter(QStringView fmt, qsizetype i)
{
    bool quoted = false;
    // The first "a" outside quotes decides: if it does not begin a marker, the hour stays on the
    // 24-hour clock, even if a marker follows later.
    for (; i < fmt.size(); ++i) {
        const char16_t c = Upper(fmt[i]);
        if (c == u'\'' || c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'A') {
            return StartsWithNoCase(fmt, i, u"AM/PM") || StartsWithNoCase(fmt, i, u"A/P") || StartsWithNoCase(fmt, i, u"AMPM");
        } else if (!quoted && c == u'H') {
            return false;
        }
    }
    return false;
}

// The value must not be negative, since the cast would turn it into a huge number.
void AppendNumber(QString& out, int value, int digits) { AppendDecimal(out, static_cast<std::uint64_t>(value), false, digits); }

class TDateTimeWriter
{
public:
    TDateTimeWriter(QString& out, const TParts& parts, const TFormatSettings& s) : FOut(out), FParts(parts), FSettings(s) {}

    void Write(QStringView fmt, int level);

private:
    bool TimeIsZero() const { return FParts.Hour == 0 && FParts.Min == 0 && FParts.Sec == 0 && FParts.MSec == 0; }
    // The nested patterns (short date, long time, ...) go two levels deep at most, so a
    // pattern naming itself cannot recurse for ever.
    void Nested(QStringView fmt, int level)
    {
        // The caller's pattern runs at level 0. A ShortDateFormat of "ddddd" is entered at levels
        // 1 and 2 and then adds nothing more.
        if (level < 2)
            Write(fmt, level + 1);
    }

    QString& FOut;
    const TParts& FParts;
    const TFormatSettings& FSettings;
};

void TDateTimeWriter::Write(QStringView fmt, int level)
{
    // Holds the last field letter of this pattern; separators and quoted text leave it alone. In
    // "hh:mm" it is still H at the "mm", which becomes N. As N is then stored, a further "mm" is
    // the month again.
    char16_t last = u' ';
    for (qsizetype i = 0; i < fmt.size();) {
        const QChar ch = fmt[i];
        char16_t token = Upper(ch);
        if (IsLetter(token)) {
            if (token == u'M' && last == u'H')
                token = u'N';
            last = token;
        }
        // The run of the same letter, whatever its case.
        qsizetype count = 1;
        // Counts by the letter in the pattern, not by token, which may have been changed from M to
        // N above.
        if (IsLetter(Upper(ch))) {
            while (i + count < fmt.size() && Upper(fmt[i + count]) == Upper(ch))
                ++count;
        }
        switch (token) {
        // Up to two letters show the last two digits (2005 as "05"); three or more show the full
        // year with at least four digits.
        case u'Y':
            if (count <= 2)
                AppendNumber(FOut, FParts.Year % 100, 2);
            else
                AppendNumber(FOut, FParts.Year, 4);
            break;
        case u'M':
            if (count <= 2)
                AppendNumber(FOut, FParts.Month, int(count));
            else if (count == 3)
                FOut.append(FSettings.ShortMonthNames[FParts.Month - 1]);
            else
                FOut.append(FSettings.LongMonthNames[FParts.Month - 1]);
            break;
        case u'D':
            switch (count) {
            case 1:
            case 2: AppendNumber(FOut, FParts.Day, int(count)); break;
            case 3: FOut.append(FSettings.ShortDayNames[FParts.DayOfWeek - 1]); break;
            case 4: FOut.append(FSettings.LongDayNames[FParts.DayOfWeek - 1]); break;
            case 5: Nested(FSettings.ShortDateFormat, level); break;
            default: Nested(FSettings.LongDateFormat, level); break;
            }
            break;
        case u'H': {
            int h = FParts.Hour;
            // The search starts behind the current run, so its own letters do not count as the
            // next hour. On the 12-hour clock 0 becomes 12, 12 stays and 13 becomes 1.
            if (TwelveHourAfter(fmt, i + count)) {
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            AppendNumber(FOut, h, count >= 2 ? 2 : 1);
            break;
        }
        case u'N': AppendNumber(FOut, FParts.Min, count >= 2 ? 2 : 1); break;
        case u'S': AppendNumber(FOut, FParts.Sec, count >= 2 ? 2 : 1); break;
        // These are whole milliseconds, not a decimal fraction: 7 ms is "7" with "z" and "007"
        // with "zzz".
        case u'Z': AppendNumber(FOut, FParts.MSec, count >= 3 ? 3 : 1); break;
        case u'T': Nested(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, level); break;
        case u'C':
            Nested(FSettings.ShortDateFormat, level);
            // At exactly midnight the time and the blank before it are left out, so a pure date
            // shows as a date alone.
            if (!TimeIsZero()) {
                FOut.append(u' ');
                Nested(FSettings.LongTimeFormat, level);
            }
            break;
        case u'A': {
            const bool pm = FParts.Hour >= 12;
            if (StartsWithNoCase(fmt, i, u"AM/PM")) {
                // The text is copied from the pattern, so its case is kept: "am/pm" in the
                // afternoon gives "pm", from three places on. Only "ampm" uses the texts of the
                // settings.
                FOut.append(fmt.mid(pm ? i + 3 : i, 2));
                // Replaces the run length counted above, so that the whole marker is stepped over.
                count = 5;
            } else if (StartsWithNoCase(fmt, i, u"A/P")) {
                FOut.append(fmt[pm ? i + 2 : i]);
                count = 3;
            } else if (StartsWithNoCase(fmt, i, u"AMPM")) {
                FOut.append(pm ? FSettings.TimePMString : FSettings.TimeAMString);
                count = 4;
            } else {
                FOut.append(ch);
                count = 1;
            }
            break;
        }
        case u'/':
            // A null separator in the settings drops the character from the output.
            if (!FSettings.DateSeparator.isNull())
                FOut.append(FSettings.DateSeparator);
            break;
        case u':':
            if (!FSettings.TimeSeparator.isNull())
                FOut.append(FSettings.TimeSeparator);
            break;
        case u'\'':
        case u'"': {
            qsizetype end = i + 1;
            while (end < fmt.size() && fmt[end] != ch)
                ++end;
            FOut.append(fmt.mid(i + 1, end - i - 1));
            // Steps over the closing quote when there is one: for 'at' end is i + 3 and count 4.
            // Without one the text runs to the end of the pattern, and count stops there too.
            count = end < fmt.size() ? end - i + 1 : end - i;
            break;
        }
        default:
            // Other letters, and other characters one at a time, are shown as they are.
            FOut.append(fmt.mid(i, count));
            break;
        }
        i += count;
    }
}

// Must succeed before anything is written, since the writer indexes the name arrays with Month and
// DayOfWeek unchecked.
void Decode(TDateTime dt, TParts& p)
{
    // Year 1 to 9999, as the calendar routines hold it.
    if (!(dt > -693594.0 && dt < 2958466.0)) {
        QString text;
        // Machine() settings keep the number in the message independent of the user's locale.
        AppendGeneral(text, dt, 15, 0, TFormatSettings::Machine());
        RaiseConvertError(u"'", text, u"' is not a valid date and time");
    }
    DecodeDateTime(dt, p.Year, p.Month, p.Day, p.Hour, p.Min, p.Sec, p.MSec);
    p.DayOfWeek = DayOfWeek(dt);
}

} // namespace

QString FormatDateTime(QStringView fmt, TDateTime dt, const TFormatSettings& settings)
{
    TParts parts;
    Decode(dt, parts);
    QString out;
    out.reserve(fmt.size() + 8);
    TDateTimeWriter writer(out, parts, settings);
    // An empty pattern means "c", the short date followed by the long time unless that is zero.
    writer.Write(fmt.isEmpty() ? QStringView(u"c") : fmt, 0);
    return out;
}

QString FormatDateTime(QStringView fmt, TDateTime dt) { return FormatDateTime(fmt, dt, FormatSettings()); }

// These shorthands go through the pattern letters: "ddddd" stands for ShortDateFormat and "tt" for
// LongTimeFormat, so changing those settings changes the results here.
QString DateToStr(TDateTime dt, const TFormatSettings& settings) { return FormatDateTime(u"ddddd", dt, settings); }
QString DateToStr(TDateTime dt) { return DateToStr(dt, FormatSettings()); }
QString TimeToStr(TDateTime dt, const TFormatSettings& settings) { return FormatDateTime(u"tt", dt, settings); }
QString TimeToStr(TDateTime dt) { return TimeToStr(dt, FormatSettings()); }
QString DateTimeToStr(TDateTime dt, const TFormatSettings& settings) { return FormatDateTime(u"c", dt, settings); }
QString DateTimeToStr(TDateTime dt) { return DateTimeToStr(dt, FormatSettings()); }

} // namespace qv
