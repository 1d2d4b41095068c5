// The machine settings, the user's settings and the reading of Qt's locale patterns.
#include "Format.h"
#include "FormatTestSupport.h"
#include "FormatInternals.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <string>

using namespace qv;
using qv::test::S;
using FormatInternals::FromQtPattern;
using FormatInternals::SettingsFromLocale;

namespace {

// An afternoon hour tells 14 from 2 PM, and a day and month below 10 show whether a format adds
// leading zeros.
const TDateTime Friday = EncodeDateTime(2024, 1, 5, 14, 30, 15, 123);

} // namespace

// These values are fixed so that text written for other programs does not change with the user's
// locale. The name lists count from 0: index 8 is September, and the day names begin with Sunday.
TEST(FormatSettings, MachineIsAustralianEnglishAndLocaleFree)
{
    const TFormatSettings m = TFormatSettings::Machine();
    EXPECT_EQ(m.DecimalSeparator, u'.');
    EXPECT_EQ(m.ThousandSeparator, u',');
    EXPECT_EQ(m.DateSeparator, u'/');
    EXPECT_EQ(m.TimeSeparator, u':');
    EXPECT_EQ(S(m.ShortDateFormat), "d/MM/yyyy");
    EXPECT_EQ(S(m.LongTimeFormat), "h:mm:ss AMPM");
    EXPECT_EQ(m.TwoDigitYearCenturyWindow, 50);
    EXPECT_EQ(S(m.ShortMonthNames[8]), "Sep");
    EXPECT_EQ(S(m.LongDayNames[0]), "Sunday");
    // The process-wide settings start as the machine set, whatever the user's locale.
    EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
    // This reads settings shared by the whole process, so a test that changes them and does not
    // put them back would break it.
    EXPECT_EQ(S(FormatSettings().ShortDateFormat), "d/MM/yyyy");
    EXPECT_EQ(S(FormatSettings().LongMonthNames[11]), "December");
}

// Qt writes months as M and minutes as m. Here case does not matter and a lone m may be the month,
// so minutes become n: "h:mm:ss AP t" turns into "h:nn:ss AMPM", with the time zone and the blank
// before it dropped.
TEST(FormatSettings, QtPatternsInThisLanguage)
{
    // A separator of 0 becomes a null QChar, for patterns that have no date part or no time part.
    struct Case { const char16_t* qt; char16_t dateSep; char16_t timeSep; const char* expected; };
    const Case cases[] = {
        {u"d/M/yy", u'/', 0, "d/m/yy"},
        {u"dd.MM.yyyy", u'.', 0, "dd/mm/yyyy"},
        {u"dddd, d MMMM yyyy", u'/', 0, "dddd, d mmmm yyyy"},
        {u"h:mm:ss AP t", 0, u':', "h:nn:ss AMPM"},
        {u"HH:mm", 0, u':', "hh:nn"},
        {u"H.mm", 0, u'.', "h:nn"},
        {u"HH'h'mm", 0, u':', "hh\"h\"nn"},
        {u"d 'de' MMMM 'de' yyyy", u'/', 0, "d\" de \"mmmm\" de \"yyyy"},
        {u"h:mm ap", 0, u':', "h:nn AMPM"},
        {u"hh:mm:ss.zzz", 0, u':', "hh:nn:ss.zzz"},
        {u"yyyy-MM-dd", u'-', 0, "yyyy/mm/dd"},
        {u"dd/MM/yyyy", u'-', 0, "dd\"/\"mm\"/\"yyyy"},
        {u"'It''s' h", 0, u':', "\"It's \"h"},
    };
    // The locale's separator turns into the placeholder "/" or ":", so "yyyy-MM-dd" with "-"
    // becomes "yyyy/mm/dd". A slash that is not the separator has to be quoted, or it would be
    // printed as "-". A doubled apostrophe inside quoted text stands for one.
    for (const Case& c : cases)
        EXPECT_EQ(S(FromQtPattern(c.qt, QChar(c.dateSep), QChar(c.timeSep))), c.expected) << S(c.qt);
}

// The expected texts rest on the locale data that comes with Qt, so a different Qt version may
// call for different ones.
TEST(FormatSettings, FromLocales)
{
    const TFormatSettings au = SettingsFromLocale(QLocale(QStringLiteral("en_AU")));
    EXPECT_EQ(au.DecimalSeparator, u'.');
    EXPECT_EQ(au.DateSeparator, u'/');
    EXPECT_EQ(S(FormatDateTime(u"dddddd", Friday, au)), "Friday, 5 January 2024");
    EXPECT_EQ(S(FormatDateTime(u"t", Friday, au)), "2:30 PM");
    // The layout of negative amounts comes from the locale too: parentheses here, a minus sign in
    // the German case below.
    EXPECT_EQ(S(Format(u"%m|%m", {1234.5, -2.0}, au)), "$1,234.50|($2.00)");

    const TFormatSettings de = SettingsFromLocale(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(de.DecimalSeparator, u',');
    EXPECT_EQ(de.ThousandSeparator, u'.');
    EXPECT_EQ(de.DateSeparator, u'.');
    EXPECT_EQ(de.ListSeparator, u';');
    // The German short date has a two-digit year, so anything that reads it back must find the
    // century itself.
    EXPECT_EQ(S(FormatDateTime(u"ddddd tt", Friday, de)), "05.01.24 14:30:15");
    EXPECT_EQ(S(FormatDateTime(u"dddddd", Friday, de)), "Freitag, 5. Januar 2024");
    EXPECT_EQ(S(FormatFloat(u"#,##0.00", 1234.5, de)), "1.234,50");
    EXPECT_EQ(S(Format(u"%m|%m", {1234.5, -2.0}, de)), "1.234,50 €|-2,00 €");
    EXPECT_EQ(StrToFloat(u"1,5", de), 1.5);

    const TFormatSettings fi = SettingsFromLocale(QLocale(QStringLiteral("fi_FI")));
    EXPECT_EQ(fi.TimeSeparator, u'.');
    EXPECT_EQ(S(FormatDateTime(u"t", Friday, fi)), "14.30");
    // Reading follows the same separator as writing: in Finnish "14.30" is a time, not a number.
    EXPECT_EQ(StrToTime(u"14.30", fi), EncodeTime(14, 30, 0, 0));
}

TEST(FormatSettings, UserDatesReadBack)
{
    // Whatever the locale's order and separators, a short date it writes reads back.
    const char* names[] = {"en_AU", "en_US", "de_DE", "fr_FR", "ja_JP", "fi_FI", "nb_NO", "C"};
    // A swapped order would turn 5 January into 1 May, while 31 December has no such second
    // reading. The years 2031 and 1999 check that a two-digit year comes back in the right
    // century.
    const TDateTime dates[] = {EncodeDate(2024, 1, 5), EncodeDate(2031, 12, 31), EncodeDate(1999, 7, 14)};
    for (const char* name : names) {
        const TFormatSettings s = SettingsFromLocale(QLocale(QString::fromLatin1(name)));
        for (TDateTime d : dates) {
            const QString text = DateToStr(d, s);
            if (s.ShortDateFormat.contains(QStringLiteral("mmm"), Qt::CaseInsensitive))
                continue; // month names are read by the callers that allow them
            // Starts at 0, which is none of the dates, so a reader that reports success without
            // setting the value fails the comparison.
            TDateTime back = 0;
            EXPECT_TRUE(FormatInternals::TryStrToDateIn(text, back, s, 2025)) << name << " " << S(text);
            EXPECT_EQ(back, d) << name << " " << S(text);
        }
    }
    // The user's settings are a complete set too.
    const TFormatSettings user = TFormatSettings::User();
    // The values depend on the user who runs the test, so it asks just that they are filled in.
    EXPECT_FALSE(user.DecimalSeparator.isNull());
    EXPECT_FALSE(user.ShortDateFormat.isEmpty());
    EXPECT_FALSE(user.LongMonthNames[0].isEmpty());
}
