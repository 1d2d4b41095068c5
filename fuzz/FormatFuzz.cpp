// libFuzzer target for the text readers and the pattern writers.
//
// Properties: a Try* reader and its raising form agree (same answer, same value, and the
// raising form raises only EConvertError); a date that reads writes back to text that
// reads to the same date; the writers never fail on any pattern except with
// EConvertError.
#include "Exception.h"
#include "Format.h"
#include "FormatInternals.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace qv;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// NaN equals nothing, itself included, so two NaN results need their own test to count as the same
// answer.
bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Check aborts rather than throws, so the catch sees only what raiseRead raised. An exception of
// any other type leaves the function and ends the run.
template <class Try, class Raise>
void Agree(const QString& text, Try&& tryRead, Raise&& raiseRead)
{
    double viaTry = 0;
    const bool ok = tryRead(text, viaTry);
    try {
        const double viaRaise = raiseRead(text);
        Check(ok && SameValue(viaTry, viaRaise));
    } catch (const EConvertError&) {
        Check(!ok);
    }
}

// The low four bits act independently and combine. With 6, M/d/yyyy replaces yyyy/mm/dd but the
// date separator stays '-'; with 9, '.' separates both thousands and times.
TFormatSettings Settings(std::uint8_t selector)
{
    TFormatSettings s = TFormatSettings::Machine();
    if (selector & 1) {
        s.DecimalSeparator = u',';
        s.ThousandSeparator = u'.';
    }
    if (selector & 2) {
        s.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
        s.DateSeparator = u'-';
    }
    if (selector & 4)
        s.ShortDateFormat = QStringLiteral("M/d/yyyy");
    if (selector & 8) {
        s.TimeSeparator = u'.';
        s.TimeAMString = QStringLiteral("vorm.");
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TFormatSettings s = Settings(data[0]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    Agree(text, [&](const QString& t, double& v) { return TryStrToFloat(t, v, s); },
          [&](const QString& t) { return StrToFloat(t, s); });
    Agree(text, [&](const QString& t, double& v) { return TryStrToDate(t, v, s); },
          [&](const QString& t) { return StrToDate(t, s); });
    Agree(text, [&](const QString& t, double& v) { return TryStrToTime(t, v, s); },
          [&](const QString& t) { return StrToTime(t, s); });
    Agree(text, [&](const QString& t, double& v) { return TryStrToDateTime(t, v, s); },
          [&](const QString& t) { return StrToDateTime(t, s); });
    // Integers are compared as doubles to fit Agree. Above 2^53 neighbours merge, so
    // 9007199254740993 and 9007199254740992 count as equal here.
    Agree(text,
          [&](const QString& t, double& v) {
              std::int64_t i = 0;
              const bool ok = TryStrToInt64(t, i);
              v = static_cast<double>(i);
              return ok;
          },
          [&](const QString& t) { return static_cast<double>(StrToInt64(t)); });

    TDateTime date = 0;
    if (FormatInternals::TryStrToDateIn(text, date, s, 2025)) {
        // Starts at -1 so that a read which succeeds without storing a result can't pass for day
        // 0. The date is written and reread under the machine settings, whatever the selector
        // chose.
        TDateTime back = -1;
        Check(FormatInternals::TryStrToDateIn(FormatDateTime(u"dd/mm/yyyy", date, TFormatSettings::Machine()), back,
                                              TFormatSettings::Machine(), 2025));
        Check(back == date);
    }

    // The text as a pattern.
    const TDateTime stamp = EncodeDateTime(2024, 1, 5, 14, 30, 15, 123);
    (void)FormatDateTime(text, stamp, s);
    double value = 0;
    // Text that is no number still exercises the writers, with a negative value that has thousands
    // and a fraction.
    if (!TryStrToFloat(text, value, s))
        value = -1234.5678;
    (void)FormatFloat(text, value, s);
    (void)FloatToStr(value, s);
    // Only Format may raise EConvertError here; the writers above stand outside the try, so an
    // exception from them ends the run.
    try {
        (void)Format(text, {QStringLiteral("a"), 42, value, true}, s);
    } catch (const EConvertError&) {
    }
    return 0;
}
