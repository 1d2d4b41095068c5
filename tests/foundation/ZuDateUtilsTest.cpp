/*
 * Tests for the date helpers: the fixed UTC+10 market clock, the position-based timestamp parsers,
 * day-first and locale texts, and week, quarter and dispatch interval arithmetic. Most tests walk
 * a table of inputs and expected values and print the failing row's input. Clock tests share
 * process-wide state, namely the fixed instant, the time offset and the local time zone, so they
 * change it through a fixture or scoped objects. Parser tests pair accepted texts with refused
 * ones, because a damaged text must raise EConvertError rather than turn into another day. One
 * test replays real market files when a sample directory is available.
 */
#include "AusDates.h"
#include "DateTestSupport.h"
#include "Exception.h"
#include "Format.h"
#include "TestSupport.h"
#include "ZuDateUtils.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <string>
#include <unordered_map>

using namespace qv;
using qv::test::Show;
using qv::test::TScopedTimeZone;

namespace {

// Omitted parts default to zero, so DT(2024, 1, 31) is midnight at the start of that day. The last
// argument is milliseconds.
TDateTime DT(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) { return EncodeDateTime(y, m, d, h, n, s, z); }

// Gives back the text of the EConvertError that f raises, so that a test can check the wording and
// not just that something was thrown.
template <class F>
QString ConvertErrorOf(F f)
{
    return qv::test::MessageOf<EConvertError>(f);
}

} // namespace

// ---- The market clock -------------------------------------------------------------

class MarketClock : public qv::test::FixedClockTest {};

TEST_F(MarketClock, IsUtcPlusTenHoursInEveryZone)
{
    // 18:00 UTC on 31 January: market time 04:00 on 1 February.
    struct Case { const char* tz; TDateTime wallClock; };
    // Every row describes the same instant, so only the wall clock differs. Perth is UTC+8, which
    // takes 18:00 to 02:00 the next day, while New York in winter is UTC-5 and still shows 13:00
    // on 31 January.
    const Case cases[] = {
        {qv::test::TzUtc, DT(2024, 1, 31, 18)},
        {qv::test::TzSydney, DT(2024, 2, 1, 5)}, // daylight time: an hour ahead of the market
        {qv::test::TzPerth, DT(2024, 2, 1, 2)},
        {qv::test::TzNewYork, DT(2024, 1, 31, 13)},
    };
    for (const Case& c : cases) {
        // The zone is switched for one pass of the loop only, so each row starts without the
        // previous row's zone.
        TScopedTimeZone tz(c.tz);
        EXPECT_EQ(Show(ZuDateUtils::AESTNow()), Show(DT(2024, 2, 1, 4))) << c.tz;
        // At this instant the market is already on 1 February while UTC and New York are on 31
        // January. A date taken from the local or UTC clock would therefore fail here.
        EXPECT_EQ(ZuDateUtils::AESTToday(), DT(2024, 2, 1)) << c.tz;
        EXPECT_EQ(Show(ZuDateUtils::WallClockNow()), Show(c.wallClock)) << c.tz;
        // With no time offset set, OffsetNow must agree with the wall clock; the offset test
        // further down separates the two.
        EXPECT_EQ(Show(ZuDateUtils::OffsetNow()), Show(c.wallClock)) << c.tz;
        EXPECT_EQ(Show(ZuDateUtils::UTCNow()), Show(DT(2024, 1, 31, 18))) << c.tz;
    }
}

TEST_F(MarketClock, SydneyWinterTimeEqualsMarketTime)
{
    // July has no daylight saving in Sydney, so local time is UTC+10 as well: 02:30 UTC becomes
    // 12:30 on both clocks.
    FNow.Set(DT(2024, 7, 1, 2, 30));
    TScopedTimeZone tz(qv::test::TzSydney);
    EXPECT_EQ(Show(ZuDateUtils::AESTNow()), Show(DT(2024, 7, 1, 12, 30)));
    EXPECT_EQ(Show(ZuDateUtils::WallClockNow()), Show(ZuDateUtils::AESTNow()));
}

TEST_F(MarketClock, TheTestOffsetMovesMarketAndOffsetTimeIntoThePast)
{
    TScopedTimeZone tz(qv::test::TzUtc);
    // The offset is a number of days and is subtracted. Here it is exactly one day, so market time
    // goes from 04:00 on 1 February to 04:00 on 31 January.
    ZuDateUtils::SetTimeOffset(24.0 / 24.0);
    EXPECT_EQ(ZuDateUtils::AESTToday(), DT(2024, 1, 31));
    EXPECT_EQ(Show(ZuDateUtils::AESTNow()), Show(DT(2024, 1, 31, 4)));
    EXPECT_EQ(Show(ZuDateUtils::OffsetNow()), Show(DT(2024, 1, 30, 18)));
    // The wall clock ignores the offset. Code that needs the real local time depends on that
    // difference from OffsetNow.
    EXPECT_EQ(Show(ZuDateUtils::WallClockNow()), Show(DT(2024, 1, 31, 18)));
    ZuDateUtils::SetTimeOffset(1.5 / 24.0);
    // A second call replaces the offset instead of adding to it: 04:00 less one and a half hours
    // is 02:30 on 1 February. Had the offsets accumulated, the result would be a day earlier.
    EXPECT_EQ(Show(ZuDateUtils::AESTNow()), Show(DT(2024, 2, 1, 2, 30)));
}

TEST(MarketClockSource, FixingAndReleasingTheInstant)
{
    const std::optional<TDateTime> before = ZuDateUtils::FixedUTCNow();
    // This has to hold before the clock is fixed here, because a leftover instant from another
    // test would make the checks after the scope meaningless. The assertion stops the test at
    // once.
    ASSERT_FALSE(before.has_value()) << "a test left the clock fixed";
    {
        qv::test::TFixedNow now(DT(2030, 5, 6, 7, 8, 9, 10));
        EXPECT_EQ(Show(*ZuDateUtils::FixedUTCNow()), Show(DT(2030, 5, 6, 7, 8, 9, 10)));
        EXPECT_EQ(ZuDateUtils::CurrentUnixMSecs(), QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9, 10), Qt::UTC).toMSecsSinceEpoch());
        // Set inside the scope on purpose: once the scope ends, both the fixed instant and this
        // offset must be gone, so a test cannot pass its offset on to the next one.
        ZuDateUtils::SetTimeOffset(2);
    }
    EXPECT_FALSE(ZuDateUtils::FixedUTCNow().has_value());
    EXPECT_EQ(ZuDateUtils::TimeOffset(), 0.0);
    const std::int64_t system = QDateTime::currentMSecsSinceEpoch();
    // The two clock readings are taken one after the other and can't be equal to the millisecond,
    // so a minute of difference is allowed. That is still far from the 2030 instant fixed above.
    EXPECT_NEAR(static_cast<double>(ZuDateUtils::CurrentUnixMSecs()), static_cast<double>(system), 60000.0);
}

TEST_F(MarketClock, TimeZoneNameFollowsDaylightSaving)
{
    TScopedTimeZone tz(qv::test::TzSydney);
    const QString summer = ZuDateUtils::TimeZoneName();
    // The name is looked up for the current instant, not once per zone, so moving the clock from
    // January to July is enough to change it.
    FNow.Set(DT(2024, 7, 1));
    const QString winter = ZuDateUtils::TimeZoneName();
    // Both names are checked for content first, since one empty name would also satisfy the
    // inequality.
    EXPECT_FALSE(summer.isEmpty());
    EXPECT_FALSE(winter.isEmpty());
    EXPECT_NE(summer, winter);
}

// ---- The market operator's timestamps ---------------------------------------------

TEST(ParseMarketTimestamp, ReadsByPosition)
{
    struct Case { const char* text; bool withSeconds; TDateTime expected; };
    // The layout is chosen from the text, year first or day first, and fields are then taken from
    // fixed columns. Separators are not compared, so 2024-01-31 reads like 2024/01/31. The text
    // may stop after the date, the hour or the minute, and the fields left out count as zero. The
    // last row states its expected value as the plain day number 44470, which checks the result
    // without relying on DT.
    const Case cases[] = {
        {"2024/01/31 04:05:00", false, DT(2024, 1, 31, 4, 5)},
        {"2024/01/31 04:05:30", true, DT(2024, 1, 31, 4, 5, 30)},
        {"2024/01/31 04:05:30", false, DT(2024, 1, 31, 4, 5)},
        {"31/01/2024 04:05", false, DT(2024, 1, 31, 4, 5)},
        {"31/01/2024 04:05:59", true, DT(2024, 1, 31, 4, 5, 59)},
        {"2024/01/31", true, DT(2024, 1, 31)},
        {"31/01/2024", false, DT(2024, 1, 31)},
        {"2024-01-31 04:05", true, DT(2024, 1, 31, 4, 5)},
        {"2024/01/31 04", true, DT(2024, 1, 31, 4)},
        // Characters after the 19th are not looked at.
        {"2024/01/31 04:05:30Z", true, DT(2024, 1, 31, 4, 5, 30)},
        {"2024/01/31 04:05:30.123+10", true, DT(2024, 1, 31, 4, 5, 30)},
        // Seconds that are not read need not be digits.
        {"2024/01/31 04:05:xx", false, DT(2024, 1, 31, 4, 5)},
        {"2021/10/01 00:00:00", true, 44470},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The QString, std::string_view and const char* forms must agree on every row, so a change
        // to one overload has to be carried through to the others.
        EXPECT_EQ(Show(ZuDateUtils::ParseMarketTimestamp(QString::fromLatin1(c.text), c.withSeconds)), Show(c.expected));
        EXPECT_EQ(Show(ZuDateUtils::ParseMarketTimestamp(std::string_view(c.text), c.withSeconds)), Show(c.expected));
        EXPECT_EQ(Show(ZuDateUtils::ParseMarketTimestamp(c.text, c.withSeconds)), Show(c.expected));
    }
}

TEST(ParseMarketTimestamp, RejectsTextThatIsNoTimestamp)
{
    struct Case { const char* text; bool withSeconds; };
    // A text may end between two fields but never inside one: "2024/01/31 04" is accepted by the
    // test above, while "2024/01/31 0" is refused here. A missing leading zero shifts the later
    // columns, so in " 4:05:00" the colon lands where the second hour digit belongs.
    const Case cases[] = {
        {"", true},
        {"2024/1/31", true}, // 9 characters
        // A blank or a letter where a digit belongs is no other day.
        {"2024/01/3 ", true},
        {"2024/01/ 1", true},
        {"2024/0a/31", true},
        {"2O24/01/31", true},
        {" 2024/01/31", true},
        {"2024/01/31 4:05:00", true},
        {"2024/01/31 04:5", true},
        {"2024/01/31 04:05:3x", true},
        {"31/01/2024 04:05:0 ", true},
        // A field cut off by the end of the text.
        {"2024/01/31 0", true},
        {"2024/01/31 04:0", true},
        {"2024/01/31 04:05:3", true},
        {"31/01/2024 04:05:3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The message carries the whole input unchanged, including blanks, so that the bad value
        // can be found in a log.
        const QString expected = QStringLiteral("Could not convert AEMO timestamp: ") + QString::fromLatin1(c.text);
        EXPECT_EQ(ConvertErrorOf([&] { ZuDateUtils::ParseMarketTimestamp(QString::fromLatin1(c.text), c.withSeconds); }), expected);
        EXPECT_EQ(ConvertErrorOf([&] { ZuDateUtils::ParseMarketTimestamp(std::string_view(c.text), c.withSeconds); }), expected);
    }
}

TEST(ParseMarketTimestamp, ImpossibleValuesRaiseTheEncodersError)
{
    // These texts have digits in all the right columns, so they get past the position check and
    // fail only when the date or time is encoded. Hour 24, second 60, day 0 and year 0 are all out
    // of range.
    for (const char* text : {"2024/02/30 00:00:00", "2023/02/29", "2024/13/01", "2024/01/31 24:30:00", "2024/01/31 04:60:00",
                             "2024/01/31 04:05:60", "00/01/2024", "0000/01/01"}) {
        SCOPED_TRACE(text);
        const QString message = ConvertErrorOf([&] { ZuDateUtils::ParseMarketTimestamp(std::string_view(text), true); });
        // Without this check an empty message would pass the next line, since it doesn't start
        // with the parser's own wording either.
        EXPECT_FALSE(message.isEmpty());
        EXPECT_FALSE(message.startsWith(u"Could not convert")) << message.toStdString();
    }
}

// Whether 19 bytes have the shape "dddd/dd/dd dd:dd:dd".
bool LooksLikeTimestamp(const char* p)
{
    // Only the shape is tested, so 2024/99/99 99:99:99 would pass. The caller must make sure that
    // 19 bytes can be read from p; no terminating zero is needed.
    static const char shape[] = "dddd/dd/dd dd:dd:dd";
    for (int i = 0; i < 19; ++i) {
        const bool ok = shape[i] == 'd' ? (p[i] >= '0' && p[i] <= '9') : p[i] == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

// Every quoted timestamp of the real market files reads as Qt's own reader sees it,
// and a blank in any of its digits is refused.
TEST(ParseMarketTimestamp, RealMarketFiles)
{
    const QString dir = qv::test::RealSamplesDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no real market files here";
    // Timestamps repeat heavily in market files, so Qt's slower format-driven parse runs once for
    // each distinct text, and later occurrences are compared with the stored value.
    std::unordered_map<std::string, TDateTime> reference;
    int files = 0, stamps = 0;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("PUBLIC_*.CSV")}, QDir::Files)) {
        QFile file(QDir(dir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        ++files;
        // Each quote is tried as the opening one. The closing quote of a timestamp would sit 20
        // bytes further on, and the bound i + 20 < size keeps that read of p[19] inside the
        // buffer.
        for (qsizetype i = bytes.indexOf('"'); i >= 0 && i + 20 < bytes.size(); i = bytes.indexOf('"', i + 1)) {
            const char* p = bytes.constData() + i + 1;
            if (p[19] != '"' || !LooksLikeTimestamp(p))
                continue;
            const std::string_view stamp(p, 19);
            const QString text = QString::fromLatin1(p, 19);
            auto known = reference.find(std::string(stamp));
            if (known == reference.end()) {
                const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy/MM/dd"));
                const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
                // The shape check lets impossible dates through, so Qt has to confirm that the
                // text is a real date and time before it can serve as the reference.
                ASSERT_TRUE(date.isValid() && time.isValid()) << stamp;
                known = reference.emplace(std::string(stamp), EncodeDateTime(date.year(), date.month(), date.day(), time.hour(),
                                                                              time.minute(), time.second(), 0)).first;
            }
            const TDateTime expected = known->second;
            // The bytes are parsed in place, without a terminator after the 19th character, so the
            // parser must respect the length of the view.
            const TDateTime fromBytes = ZuDateUtils::ParseMarketTimestamp(stamp, true);
            const TDateTime fromText = ZuDateUtils::ParseMarketTimestamp(QStringView(text), true);
            ASSERT_TRUE(fromBytes == expected && fromText == expected)
                << name.toStdString() << ": " << stamp << " read as " << Show(fromBytes) << " and " << Show(fromText);
            // Damaging every stamp would multiply the work by twelve, so only the first and then
            // every 97th is used. The post-increment still counts all of them for the check at the
            // end.
            if (stamps++ % 97 == 0) {
                // The first and last digit of each field: year 0 and 3, month 5 and 6, day 8 and
                // 9, hour 11 and 12, minute 14 and 15, second 17 and 18.
                for (int pos : {0, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
                    std::string damaged(stamp);
                    damaged[static_cast<std::size_t>(pos)] = ' ';
                    EXPECT_THROW(ZuDateUtils::ParseMarketTimestamp(std::string_view(damaged), true), EConvertError) << damaged;
                }
            }
            // Moves to the closing quote, so that the search resumes behind it and doesn't take it
            // for the opening quote of another field.
            i += 20;
        }
    }
    // If the directory exists but nothing in it matched, the loops above would pass without
    // testing anything. These two minimums turn that case into a failure.
    EXPECT_GT(files, 0);
    EXPECT_GT(stamps, 1000);
}

// ---- Other fixed-position texts ---------------------------------------------------

TEST(ParseMarketDate, YearFirstByPositionElseDayFirst)
{
    struct Case { const char* text; TDateTime expected; };
    // The time of day is dropped, whichever layout is used. Day-first texts may leave out leading
    // zeros, so 5/1/2024 is 5 January, but the year-first layout needs its full width.
    const Case cases[] = {
        {"2024-01-31", DT(2024, 1, 31)},
        {"2024.01.31", DT(2024, 1, 31)},
        {"2024/01/31 13:45:00", DT(2024, 1, 31)},
        {"31/01/2024 00:00:00", DT(2024, 1, 31)},
        {"31/01/2024 13:45:00", DT(2024, 1, 31)},
        {"5/1/2024", DT(2024, 1, 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(ZuDateUtils::ParseMarketDate(QString::fromLatin1(c.text))), Show(c.expected)) << c.text;
    // Unlike ParseMarketTimestamp, an impossible day such as 2024-02-30 gets this function's own
    // message here, not the encoder's.
    for (const char* bad : {"hello", "", "2024-02-30", "2024-1-31"})
        EXPECT_EQ(ConvertErrorOf([&] { ZuDateUtils::ParseMarketDate(QString::fromLatin1(bad)); }),
                  QStringLiteral("Could not convert AEMO date: ") + QString::fromLatin1(bad))
            << bad;
}

TEST(CompactToDateTime, DateRequiredTimeOptional)
{
    struct Case { const char* text; TDateTime expected; };
    // A time part that isn't a number counts as zero without disturbing the others: in
    // 20240131xx05 the hour becomes 0 and the minute is still 5. A single trailing digit is taken
    // as the hour, so 202401315 is 05:00.
    const Case cases[] = {
        {"20240131", DT(2024, 1, 31)},
        {"2024013104", DT(2024, 1, 31, 4)},
        {"20240131040530", DT(2024, 1, 31, 4, 5, 30)},
        {"202401310405ab", DT(2024, 1, 31, 4, 5)},
        {"20240131xx05", DT(2024, 1, 31, 0, 5)},
        {"202401315", DT(2024, 1, 31, 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(ZuDateUtils::CompactToDateTime(QString::fromLatin1(c.text))), Show(c.expected)) << c.text;
    // The leniency covers only time parts that are not numeric. The eight date digits must form a
    // real date, and a numeric hour of 25 is still an error.
    for (const char* bad : {"", "2024013", "2024ab31", "20240231", "2024013125"})
        EXPECT_THROW(ZuDateUtils::CompactToDateTime(QString::fromLatin1(bad)), EConvertError) << bad;
}

TEST(ExtractDate, FirstEightDigitDateAfterThePrefix)
{
    struct Case { const char* text; const char* prefix; const char* pattern; TDateTime expected; };
    // An expected 0 means that no date was found; nothing is thrown. The prefix is matched with
    // its case, and the pattern picks the date that follows it, so "N" skips X20240131 and finds
    // N20240201. Eight digits may be the start of a longer run, as in 202401310405. The row with
    // 18991231 and 21000101 shows that a real calendar date can still be refused.
    const Case cases[] = {
        {"PUBLIC_MTPASA_20240131_0000000400000000.zip", "PUBLIC_MTPASA_", "", DT(2024, 1, 31)},
        {"PUBLIC_MTPASA_20240231_0000000400000000.zip", "PUBLIC_MTPASA_", "", 0},
        {"PUBLIC_STPASA_20240131_0000000400000000.zip", "PUBLIC_MTPASA_", "", 0},
        // Only the eight characters after the prefix are searched.
        {"PUBLIC_MTPASA_X20240131", "PUBLIC_MTPASA_", "", 0},
        {"public_mtpasa_20240131", "PUBLIC_MTPASA_", "", 0},
        {"PUBLIC_DISPATCHIS_202401310405_0000.CSV", "", "", DT(2024, 1, 31)},
        {"N20240131.qv2", "", "N", DT(2024, 1, 31)},
        {"X20240131 N20240201", "", "N", DT(2024, 2, 1)},
        {"18991231 21000101", "", "", 0},
        {"no date", "", "", 0},
        {"20240131", "", "(", 0}, // a broken pattern is no date, not an error
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(ZuDateUtils::ExtractDate(QString::fromLatin1(c.text), QString::fromLatin1(c.prefix),
                                                QString::fromLatin1(c.pattern))),
                  Show(c.expected))
            << c.text;
}

TEST(IsoTexts, ReadByPosition)
{
    EXPECT_EQ(ZuDateUtils::ISODateToIntDate(u"2021-10-01"), 44470);
    EXPECT_EQ(ZuDateUtils::ISODateToIntDate(u"2021/10/01T10:00"), 44470);
    EXPECT_EQ(Show(ZuDateUtils::ISOToDateTime(u"2024-01-31T13:45:07.250")), Show(DT(2024, 1, 31, 13, 45, 7, 250)));
    // A blank may stand in place of the T, and the trailing Z is not read: the result is the
    // written time with no zone conversion.
    EXPECT_EQ(Show(ZuDateUtils::ISOToDateTime(u"2024-01-31 13:45:07.250Z")), Show(DT(2024, 1, 31, 13, 45, 7, 250)));
    for (const char16_t* bad : {u"2021-10-0", u"2021-1O-01", u"2021-02-30"})
        EXPECT_THROW(ZuDateUtils::ISODateToIntDate(bad), EConvertError);
    // The milliseconds are required here, so a text that stops after the seconds is refused rather
    // than read as .000.
    for (const char16_t* bad : {u"2024-01-31T13:45:07", u"2024-01-31T13:45:07.2x0", u"2024-01-31T24:45:07.250"})
        EXPECT_THROW(ZuDateUtils::ISOToDateTime(bad), EConvertError);
}

// ---- Day-first and locale texts ---------------------------------------------------

TEST(DayFirstTexts, ReadAndWrite)
{
    // Times are read and written with the user's own separator, so the expected texts are adapted
    // to it; with a fixed colon the test would fail on some locales.
    const QChar timeSep = TFormatSettings::User().TimeSeparator;
    EXPECT_EQ(ZuDateUtils::StrToDateDMY(u"5/1/2024"), DT(2024, 1, 5));
    EXPECT_EQ(ZuDateUtils::StrToDateDMY(u"05/01/2024"), DT(2024, 1, 5));
    EXPECT_THROW(ZuDateUtils::StrToDateDMY(u"31/02/2024"), EConvertError);
    EXPECT_THROW(ZuDateUtils::StrToDateDMY(u"2024-01-05"), EConvertError);
    EXPECT_EQ(ZuDateUtils::StrToDateDefDMY(u"bad", 7), 7);
    const QString withTime = QStringLiteral("05/01/2024 14:30:15").replace(u':', timeSep);
    EXPECT_EQ(Show(ZuDateUtils::StrToDateTimeDMY(withTime)), Show(DT(2024, 1, 5, 14, 30, 15)));
    EXPECT_EQ(ZuDateUtils::StrToDateTimeDMY(u"05/01/2024"), DT(2024, 1, 5));
    // Month 13 is an error. The day and month are not swapped to make the text fit, since that
    // would hide a month-first date.
    EXPECT_THROW(ZuDateUtils::StrToDateTimeDMY(u"05/13/2024"), EConvertError);
    EXPECT_EQ(ZuDateUtils::StrToDateTimeDefDMY(u"05/13/2024", 9), 9);

    // The date form drops 14:30, while the date and time form always writes seconds, here as :00.
    EXPECT_EQ(ZuDateUtils::DateToStrDMY(DT(2024, 1, 5, 14, 30)), "05/01/2024");
    EXPECT_EQ(ZuDateUtils::DateTimeToStrDMY(DT(2024, 1, 5, 14, 30)), QStringLiteral("05/01/2024 14:30:00").replace(u':', timeSep));
    EXPECT_EQ(ZuDateUtils::DateToISOStr(DT(2024, 1, 5)), "2024-01-05");

    EXPECT_EQ(AusDates::StrToAusDate(u"5/1/2024"), DT(2024, 1, 5));
    EXPECT_EQ(AusDates::StrToAusDate(u"05/01/2024"), DT(2024, 1, 5));
    EXPECT_THROW(AusDates::StrToAusDate(u"x"), EConvertError);
    EXPECT_EQ(AusDates::StrToAusDateDef(u"x", 3), 3);
    EXPECT_EQ(Show(AusDates::StrToAusDateTimeDef(withTime, 3)), Show(DT(2024, 1, 5, 14, 30, 15)));
    EXPECT_EQ(AusDates::AusFormatSettings().DateSeparator, u'/');
}

TEST(LocaleTexts, BlankForNoDate)
{
    EXPECT_EQ(ZuDateUtils::DateToStrOrBlank(0), "");
    // Zero and everything below it count as no date, including the fraction -0.5, so such values
    // show as an empty text and not as a day around 1899.
    EXPECT_EQ(ZuDateUtils::DateToStrOrBlank(-3), "");
    EXPECT_EQ(ZuDateUtils::DateTimeToStrOrBlank(0), "");
    EXPECT_EQ(ZuDateUtils::DateTimeToStrOrBlank(-0.5), "");
    const TFormatSettings user = TFormatSettings::User();
    EXPECT_EQ(ZuDateUtils::DateToStrOrBlank(DT(2024, 1, 5)), DateToStr(DT(2024, 1, 5), user));
    EXPECT_EQ(ZuDateUtils::DateTimeToStrOrBlank(DT(2024, 1, 5, 14, 30)),
              DateToStr(DT(2024, 1, 5), user) + u' ' + TimeToStr(DT(2024, 1, 5, 14, 30), user));
    TDateTime date = 0;
    EXPECT_FALSE(ZuDateUtils::TryStrToDateLocal(u"not a date", date));
    EXPECT_EQ(ZuDateUtils::FormatSettingsWithDateFormat(QStringLiteral("yyyy-mm-dd")).ShortDateFormat, "yyyy-mm-dd");
    // An empty format keeps the user's short date format instead of blanking it.
    EXPECT_EQ(ZuDateUtils::FormatSettingsWithDateFormat(QString()).ShortDateFormat, user.ShortDateFormat);
}

// Some locales (the C locale among them) write short dates that their own settings
// cannot read back; there is nothing to check then.
TEST(LocaleTexts, TheUsersOwnDatesReadBack)
{
    const TFormatSettings user = TFormatSettings::User();
    const QString text = DateToStr(DT(2024, 1, 5), user);
    TDateTime date = 0;
    // The 0 passed as default doubles as the failure mark, which works because the date being read
    // is not day 0. The test is skipped only if neither reader understands the text.
    if (!TryStrToDate(text, date, user) && ZuDateUtils::StrToDateMonthNames(text, 0) == 0)
        GTEST_SKIP() << "the user's short date format does not read back: " << user.ShortDateFormat.toStdString();
    EXPECT_EQ(ZuDateUtils::StrToDateMonthNames(text, 0), DT(2024, 1, 5));
    // This reader is allowed to give up on the user's format, but if it reports success the date
    // has to be the right one.
    if (ZuDateUtils::TryStrToDateLocal(text, date)) {
        EXPECT_EQ(date, DT(2024, 1, 5));
    }
}

TEST(LocaleTexts, MonthNamesBecomeNumbers)
{
    TFormatSettings settings = TFormatSettings::Machine();
    settings.DateSeparator = u'-';
    settings.ShortDateFormat = QStringLiteral("d-MMM-yyyy");
    // Month names match in any case, and under a format with a month name a plain number still
    // works, as in 5-1-2024.
    EXPECT_EQ(ZuDateUtils::StrToDateMonthNames(u"5-jan-2024", 0, settings), DT(2024, 1, 5));
    EXPECT_EQ(ZuDateUtils::StrToDateMonthNames(u"29-FEB-2024", 0, settings), DT(2024, 2, 29));
    EXPECT_EQ(ZuDateUtils::StrToDateMonthNames(u"5-1-2024", 0, settings), DT(2024, 1, 5));
    EXPECT_EQ(ZuDateUtils::StrToDateMonthNames(u"30-feb-2024", 11, settings), 11);
    settings.ShortDateFormat = QStringLiteral("d-mmmm-yyyy");
    EXPECT_EQ(ZuDateUtils::StrToDateMonthNames(u"5-September-2024", 0, settings), DT(2024, 9, 5));
    settings.ShortDateFormat = QStringLiteral("dd-mm-yyyy");
    EXPECT_EQ(ZuDateUtils::StrToDateMonthNames(u"05-03-2024", 0, settings), DT(2024, 3, 5));
    // With a purely numeric month in the format, names are not translated, so "mar" can't be read
    // and the default 4 comes back.
    EXPECT_EQ(ZuDateUtils::StrToDateMonthNames(u"05-mar-2024", 4, settings), 4);

    // The last month in calendar order whose name occurs wins.
    EXPECT_EQ(ZuDateUtils::ShortMonthIndex(u"June", settings), 6);
    EXPECT_EQ(ZuDateUtils::ShortMonthIndex(u"jan or dec", settings), 12);
    EXPECT_EQ(ZuDateUtils::LongMonthIndex(u"May", settings), 5);
    // The full name has to occur in the text, so the abbreviation Jun doesn't count as June, and 0
    // means no month. The short search is the looser one: it finds Jun inside June.
    EXPECT_EQ(ZuDateUtils::LongMonthIndex(u"Jun", settings), 0);
    EXPECT_EQ(ZuDateUtils::ShortMonthIndex(u"", settings), 0);
}

// ---- Calendar arithmetic ----------------------------------------------------------

TEST(Weeks, RunSundayToSaturdayAcrossYearEnds)
{
    struct Case { TDateTime date; int year, week; };
    // Week 1 is the week that contains 1 January, so it can begin in December, and those December
    // days belong to the next year. For 2022, week 1 starts on Sunday 26 December 2021; 31
    // December 2022 is 370 days later, and 370 / 7 gives 52 full weeks, hence week 53. The row at
    // 23:59 on a Saturday checks that the time of day doesn't push a date into the following week.
    const Case cases[] = {
        {DT(2024, 12, 30), 2025, 1},     // Monday; 1 January 2025 is a Wednesday
        {DT(2024, 12, 29), 2025, 1},     // the Sunday that starts week 1 of 2025
        {DT(2024, 12, 28), 2024, 52},    // the Saturday before it
        {DT(2025, 1, 5), 2025, 2},
        {DT(2025, 1, 4, 23, 59), 2025, 1},
        {DT(2022, 12, 31), 2022, 53},    // week 1 of 2023 starts on Sunday 1 January 2023
        {DT(2023, 1, 1), 2023, 1},
        {DT(2023, 12, 31), 2024, 1},     // 1 January 2024 is a Monday
        {DT(2024, 1, 6), 2024, 1},
        {DT(2024, 1, 7), 2024, 2},
        {DT(2021, 1, 2), 2021, 1},       // 1 January 2021 is a Friday
        {DT(2020, 12, 26), 2020, 52},
    };
    for (const Case& c : cases) {
        int year = 0, week = 0;
        ZuDateUtils::DecodeYearWeek(c.date, year, week);
        EXPECT_EQ(year, c.year) << Show(c.date);
        EXPECT_EQ(week, c.week) << Show(c.date);
    }
    EXPECT_EQ(ZuDateUtils::FirstWeekStart(2025), DT(2024, 12, 29));
    EXPECT_EQ(ZuDateUtils::FirstWeekStart(2023), DT(2023, 1, 1));
    const auto day = [](int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); };
    EXPECT_EQ(ZuDateUtils::StartOfWeek(day(2024, 1, 7)), day(2024, 1, 7)); // a Sunday
    // StartOfWeek works on whole day numbers: a Sunday is its own start, and a Saturday goes back
    // six days, here across the year end.
    EXPECT_EQ(ZuDateUtils::StartOfWeek(day(2024, 1, 6)), day(2023, 12, 31));
    EXPECT_EQ(ZuDateUtils::StartOfWeek(day(2024, 1, 1)), day(2023, 12, 31));
}

TEST(Quarters, CalendarQuartersAcrossYearEnds)
{
    struct Case { TDateTime date; TDateTime start, end; int quarter, yearQuarter; };
    // The combined number is year * 100 + quarter, so the fourth quarter of 2023 is 202304. The
    // end of a quarter is midnight at the start of its last day: 23:59 on 31 December lies after
    // that value although it belongs to the quarter, which matters when the end is used as an
    // upper bound.
    const Case cases[] = {
        {DT(2024, 1, 1), DT(2024, 1, 1), DT(2024, 3, 31), 1, 202401},
        {DT(2024, 2, 29, 13), DT(2024, 1, 1), DT(2024, 3, 31), 1, 202401},
        {DT(2024, 3, 31), DT(2024, 1, 1), DT(2024, 3, 31), 1, 202401},
        {DT(2024, 4, 1), DT(2024, 4, 1), DT(2024, 6, 30), 2, 202402},
        {DT(2024, 8, 15), DT(2024, 7, 1), DT(2024, 9, 30), 3, 202403},
        {DT(2023, 12, 31, 23, 59), DT(2023, 10, 1), DT(2023, 12, 31), 4, 202304},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZuDateUtils::StartOfQuarter(c.date), c.start) << Show(c.date);
        EXPECT_EQ(ZuDateUtils::EndOfQuarter(c.date), c.end) << Show(c.date);
        EXPECT_EQ(ZuDateUtils::QuarterOf(c.date), c.quarter) << Show(c.date);
        EXPECT_EQ(ZuDateUtils::YearQuarter(c.date), c.yearQuarter) << Show(c.date);
    }
    // Since the year takes the higher digits, the numbers sort in time order as plain integers:
    // 202304 comes before 202401.
    EXPECT_LT(ZuDateUtils::YearQuarter(DT(2023, 12, 31)), ZuDateUtils::YearQuarter(DT(2024, 1, 1)));
    EXPECT_EQ(ZuDateUtils::MaxDate(), DT(2999, 12, 31));
}

TEST(DispatchIntervals, FiveMinuteStepsFromFourOClock)
{
    struct Case { int interval; TDateTime at; const char* text; };
    // The time is 04:00 plus interval * 5 minutes. Interval 240 is 20 hours later, which is
    // midnight of the next day, and 288 is a full day. Negative intervals count back: -49 is 245
    // minutes before 04:00, so 23:55 on the previous day.
    const Case cases[] = {
        {0, DT(2024, 1, 31, 4), "04:00"},
        {1, DT(2024, 1, 31, 4, 5), "04:05"},
        {239, DT(2024, 1, 31, 23, 55), "23:55"},
        {240, DT(2024, 2, 1), "00:00"},
        {287, DT(2024, 2, 1, 3, 55), "03:55"},
        {288, DT(2024, 2, 1, 4), "04:00"},
        {-48, DT(2024, 1, 31), "00:00"},
        {-49, DT(2024, 1, 30, 23, 55), "23:55"},
    };
    const QChar timeSep = TFormatSettings::User().TimeSeparator;
    for (const Case& c : cases) {
        // The date is passed with a time of 17:20 to show that only its day matters; the count
        // still starts at 04:00.
        EXPECT_EQ(Show(ZuDateUtils::DispatchIntervalToDateTime(DT(2024, 1, 31, 17, 20), c.interval)), Show(c.at)) << c.interval;
        // The text holds the time of day alone, so intervals 0 and 288 both read 04:00 although
        // they are a day apart.
        EXPECT_EQ(ZuDateUtils::DispatchIntervalToTimeText(c.interval), QString::fromLatin1(c.text).replace(u':', timeSep)) << c.interval;
    }
}
