/*
 * Checks the Australian public holidays that THolidays derives by rule or reads from a file, and
 * the working-day arithmetic on its list. Dates are whole day numbers, so results compare as
 * integers. Days builds the expected list and List the actual one, order included. ByRule takes
 * the region from the object's name, while the file tests pass region and range in the call.
 * Reading a file first empties the list, whereas Add puts dates after those already held.
 */
#include "ZuHolidays.h"

#include "Exception.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace qv;

namespace {

struct TDay
{
    int Year, Month, Day;
};

std::vector<int> Days(std::initializer_list<TDay> days)
{
    std::vector<int> result;
    for (const TDay& d : days)
        result.push_back(static_cast<int>(EncodeDate(d.Year, d.Month, d.Day)));
    return result;
}

// Keeps the stored order without sorting, so a test that compares this result also checks whether
// the list was sorted.
std::vector<int> List(const THolidays& holidays)
{
    std::vector<int> result;
    for (int i = 0; i < holidays.Count(); ++i)
        result.push_back(holidays.GetHoliday(i));
    return result;
}

// The overload with two dates takes its region from the name, so SetName has to come first: a new
// object is named None and would yield an empty list.
std::vector<int> ByRule(const QString& region, int year)
{
    THolidays holidays;
    holidays.SetName(region);
    holidays.AddAustralianHolidays(EncodeDate(year, 1, 1), EncodeDate(year, 12, 31));
    return List(holidays);
}

// Overwrites the same file name at each call. The local QFile closes as it goes out of scope,
// which flushes the bytes before the caller can read them. The directory object must outlive the
// path, because QTemporaryDir deletes its contents when destroyed.
QString WriteFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString name = dir.filePath("Holidays.dat");
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return name;
}

} // namespace

TEST(ZuHolidays, RegionYearsByRule)
{
    struct TCase
    {
        QString Region;
        int Year;
        std::vector<int> Expected;
    };
    // Each list is the complete year, so a surplus date fails as surely as a missing one. New
    // Year's Day and Australia Day move from a weekend to the Monday: 26 January 2019 was a
    // Saturday, so QLD has the 28th. NEM includes the second Monday in June, which QLD in 2019
    // lacks.
    const std::vector<TCase> cases{
        {"VIC1", 2024, Days({{2024, 1, 1}, {2024, 1, 26}, {2024, 3, 11}, {2024, 3, 29}, {2024, 4, 1}, {2024, 4, 25},
                             {2024, 6, 10}, {2024, 11, 5}, {2024, 12, 25}, {2024, 12, 26}})},
        {"NSW1", 2023, Days({{2023, 1, 2}, {2023, 1, 26}, {2023, 4, 7}, {2023, 4, 10}, {2023, 4, 25}, {2023, 6, 12},
                             {2023, 10, 2}, {2023, 12, 25}, {2023, 12, 26}})},
        {"QLD", 2019, Days({{2019, 1, 1}, {2019, 1, 28}, {2019, 4, 19}, {2019, 4, 22}, {2019, 4, 25}, {2019, 5, 6},
                            {2019, 8, 14}, {2019, 10, 7}, {2019, 12, 25}, {2019, 12, 26}})},
        {"SA1", 2025, Days({{2025, 1, 1}, {2025, 1, 27}, {2025, 3, 10}, {2025, 4, 18}, {2025, 4, 21}, {2025, 4, 25},
                            {2025, 6, 9}, {2025, 10, 6}, {2025, 12, 25}, {2025, 12, 26}})},
        {"TAS1", 2024, Days({{2024, 1, 1}, {2024, 1, 26}, {2024, 2, 12}, {2024, 3, 11}, {2024, 3, 29}, {2024, 4, 1},
                             {2024, 4, 25}, {2024, 6, 10}, {2024, 10, 24}, {2024, 12, 25}, {2024, 12, 26}})},
        // Christmas on a Saturday, and on a Sunday; Anzac Day on a Sunday adds nothing.
        {"NEM", 2021, Days({{2021, 1, 1}, {2021, 1, 26}, {2021, 4, 2}, {2021, 4, 5}, {2021, 6, 14}, {2021, 12, 27},
                            {2021, 12, 28}})},
        {"NEM", 2022, Days({{2022, 1, 3}, {2022, 1, 26}, {2022, 4, 15}, {2022, 4, 18}, {2022, 4, 25}, {2022, 6, 13},
                            {2022, 12, 26}, {2022, 12, 27}})},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ByRule(c.Region, c.Year), c.Expected) << c.Region.toStdString() << " " << c.Year;
}

TEST(ZuHolidays, RegionCodesWithOrWithoutTheirDigitGetTheSameHolidays)
{
    // Only the first entry names std::pair: the element type of the list is deduced from it, and
    // the braced entries are converted to that type.
    for (const auto& [code, name] : {std::pair{"SA1", "SA"}, {"QLD1", "QLD"}, {"NSW1", "NSW"}, {"VIC1", "VIC"},
                                      {"TAS1", "TAS"}, {"sa1", "SOUTH AUSTRALIA"}, {"qld1", "Queensland"}})
        for (int year : {2012, 2015, 2020, 2025})
            EXPECT_EQ(ByRule(code, year), ByRule(name, year)) << code << " " << year;
    // Adelaide's March Monday is not a Sydney holiday.
    EXPECT_NE(ByRule("SA1", 2025), ByRule("NSW1", 2025));
}

// In 2014 the second Monday in June (the 9th) is a holiday and the first Monday in May is not; by
// 2016 the two have swapped, with 2 May in and 13 June out. The first Monday in October is present
// in both years.
TEST(ZuHolidays, QueenslandRulesChangeOverTheYears)
{
    const std::vector<int> y2014 = ByRule("QLD", 2014);
    EXPECT_NE(std::find(y2014.begin(), y2014.end(), EncodeDate(2014, 10, 6)), y2014.end());
    EXPECT_NE(std::find(y2014.begin(), y2014.end(), EncodeDate(2014, 6, 9)), y2014.end());
    EXPECT_EQ(std::find(y2014.begin(), y2014.end(), EncodeDate(2014, 5, 5)), y2014.end());

    const std::vector<int> y2016 = ByRule("QLD", 2016);
    EXPECT_NE(std::find(y2016.begin(), y2016.end(), EncodeDate(2016, 5, 2)), y2016.end());
    EXPECT_NE(std::find(y2016.begin(), y2016.end(), EncodeDate(2016, 10, 3)), y2016.end());
    EXPECT_EQ(std::find(y2016.begin(), y2016.end(), EncodeDate(2016, 6, 13)), y2016.end());
}

// Outside 2020 the expected dates fit one pattern: the first Friday on or after 5 August, plus
// five days. In 2023 the 5th is a Saturday, so the Friday is the 11th and the holiday the 16th; in
// 2022 the 5th is itself a Friday, which gives the 10th. For 2020 the pattern would give the 12th.
TEST(ZuHolidays, TheShowHolidayFollowsEveryWeekdayOfTheFifthOfAugust)
{
    // 5 August falls on Sunday (2018), Monday, Wednesday, Thursday, Friday, Saturday and
    // Tuesday (2025); 2020 moved the day to the Friday.
    const std::vector<std::pair<int, TDay>> shows{{2018, {2018, 8, 15}}, {2019, {2019, 8, 14}}, {2020, {2020, 8, 14}},
                                                  {2021, {2021, 8, 11}}, {2022, {2022, 8, 10}}, {2023, {2023, 8, 16}},
                                                  {2024, {2024, 8, 14}}, {2025, {2025, 8, 13}}};
    for (const auto& [year, show] : shows) {
        THolidays holidays;
        holidays.SetName("QLD1");
        holidays.AddAustralianHolidays(EncodeDate(year, 8, 1), EncodeDate(year, 8, 31));
        EXPECT_EQ(List(holidays), Days({show})) << year;
    }
}

TEST(ZuHolidays, EasterAsTheWesternChurchesReckonIt)
{
    // Good Friday and Easter Monday of years whose Easter Sunday is known.
    const std::vector<TDay> easters{{1818, 3, 22}, {1943, 4, 25}, {2000, 4, 23}, {2008, 3, 23}, {2011, 4, 24},
                                    {2019, 4, 21}, {2024, 3, 31}, {2025, 4, 20}, {2038, 4, 25}, {2285, 3, 22}};
    for (const TDay& e : easters) {
        const int sunday = static_cast<int>(EncodeDate(e.Year, e.Month, e.Day));
        THolidays holidays;
        holidays.SetName("NEM");
        // The window holds the extremes of Easter: 22 March (1818, 2285) puts Good Friday on 20
        // March, and 25 April (1943, 2038) puts Easter Monday on 26 April.
        holidays.AddAustralianHolidays(EncodeDate(e.Year, 3, 15), EncodeDate(e.Year, 4, 30));
        std::vector<int> expected{sunday - 2, sunday + 1};
        // Anzac Day falls in the window too. It is expected only on a weekday, and just once when
        // it coincides with Easter Monday, as on 25 April 2011.
        if (THolidays::IsWeekDay(static_cast<int>(EncodeDate(e.Year, 4, 25))) && EncodeDate(e.Year, 4, 25) != sunday + 1)
            expected.push_back(static_cast<int>(EncodeDate(e.Year, 4, 25)));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(List(holidays), expected) << e.Year;
    }
}

TEST(ZuHolidays, NoneAndEmptyNamesGiveNothing)
{
    for (const QString& name : {QString("None"), QString(), QString("none of them")})
        EXPECT_TRUE(ByRule(name, 2024).empty()) << name.toStdString();
    THolidays holidays;
    EXPECT_EQ(holidays.Name(), "None");
    // The file is not even opened.
    holidays.AddAustralianHolidays("NONE", 0, 100000, "/no/such/file");
    // Opening a missing file raises EInOutError, so a normal return with this path shows that the
    // name is looked at first.
    holidays.AddAustralianHolidays("", 0, 100000, "/no/such/file");
    EXPECT_EQ(holidays.Count(), 0);
}

TEST(ZuHolidays, FileHolidaysForTheRegionAndEveryRegion)
{
    QTemporaryDir dir;
    // A line holds a region, a day/month/year date and an optional text that plays no part. The
    // blank line and the one without a comma are skipped without an error.
    const QString file = WriteFile(dir, "\xEF\xBB\xBF"
                                        "NEM,1/01/2024,New Year\r\n"
                                        "nem,26/1/2024\r\n"
                                        "QLD1,14/08/2024,Show\r\n"
                                        "qld1,6/05/2024\r\n"
                                        "VIC1,5/11/2024\r\n"
                                        "\r\n"
                                        "no comma here\r\n"
                                        "NEM,25/12/2023\r\n"
                                        "NEM,01/01/2025\r\n");
    THolidays holidays;
    // NEM lines count for QLD1 as well. The file has 14 August before 6 May, so the expected order
    // shows that the dates are sorted after reading.
    holidays.AddAustralianHolidays("QLD1", EncodeDate(2024, 1, 1), EncodeDate(2024, 12, 31), file);
    EXPECT_EQ(List(holidays), Days({{2024, 1, 1}, {2024, 1, 26}, {2024, 5, 6}, {2024, 8, 14}}));
    // This call replaces the QLD1 dates instead of adding to them. The start of its range, 26
    // January, is itself included.
    holidays.AddAustralianHolidays("vic1", EncodeDate(2024, 1, 26), EncodeDate(2024, 12, 31), file);
    EXPECT_EQ(List(holidays), Days({{2024, 1, 26}, {2024, 11, 5}}));
    holidays.AddAustralianHolidays("NEM", EncodeDate(2023, 1, 1), EncodeDate(2025, 12, 31), file);
    EXPECT_EQ(List(holidays), Days({{2023, 12, 25}, {2024, 1, 1}, {2024, 1, 26}, {2025, 1, 1}}));
}

TEST(ZuHolidays, TheApplicationLocalFileServesByDefault)
{
    QDir().mkpath(TSettings::GetAppLocal());
    QFile file(TSettings::GetAppLocal() + "/Holidays.dat");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("NEM,2/01/2023\r\n");
    file.close();
    THolidays holidays;
    // By rule January would also bring Australia Day, as it does for NSW1 in 2023, so a lone 2
    // January shows that the file was used.
    holidays.AddAustralianHolidays("SA1", EncodeDate(2023, 1, 1), EncodeDate(2023, 1, 31));
    EXPECT_EQ(List(holidays), Days({{2023, 1, 2}}));
    // The logging tests use this folder as well, and a file left here would serve later calls that
    // give no path.
    file.remove();
}

TEST(ZuHolidays, FileErrorsReachTheCaller)
{
    QTemporaryDir dir;
    THolidays holidays;
    // One date is put in first, so that the empty list afterwards shows that old content is
    // cleared even when the file cannot be opened.
    holidays.Add(EncodeDate(2020, 1, 1));
    EXPECT_THROW(holidays.AddAustralianHolidays("QLD1", 0, 100000, dir.filePath("missing.dat")), EInOutError);
    EXPECT_EQ(holidays.Count(), 0);

    // The impossible 31 February is on an NSW1 line, yet it stops a QLD1 read: a line's date is
    // converted even if its region does not match. The line after it is not reached.
    const QString file = WriteFile(dir, "NEM,2/01/2023\r\nNEM,1/01/2023\r\nNSW1,31/02/2023\r\nNEM,3/01/2023\r\n");
    EXPECT_THROW(holidays.AddAustralianHolidays("QLD1", 0, 100000, file), EConvertError);
    // What was read before the bad line stays, unsorted.
    EXPECT_EQ(List(holidays), Days({{2023, 1, 2}, {2023, 1, 1}}));
}

TEST(ZuHolidays, ListOperations)
{
    THolidays holidays;
    // Add drops the time of day and refuses a day already present, so 29 March at 10:00 adds
    // nothing.
    holidays.Add(EncodeDate(2024, 3, 29));
    holidays.Add(EncodeDateTime(2024, 3, 29, 10, 0, 0, 0));
    holidays.Add(EncodeDate(2024, 4, 1));
    EXPECT_EQ(holidays.Count(), 2);
    EXPECT_EQ(holidays.GetHoliday(-1), 0);
    EXPECT_EQ(holidays.GetHoliday(2), 0);
    holidays.SetHoliday(5, 1);
    holidays.SetHoliday(1, static_cast<int>(EncodeDate(2024, 4, 2)));
    EXPECT_TRUE(holidays.Contains(static_cast<int>(EncodeDate(2024, 4, 2))));
    EXPECT_FALSE(holidays.Contains(static_cast<int>(EncodeDate(2024, 4, 1))));

    THolidays copy;
    copy.SetName("Copy");
    copy.Add(holidays);
    EXPECT_EQ(List(copy), List(holidays));
    EXPECT_EQ(copy.Name(), "Copy");

    // The week of Good Friday 2024, Monday 25 March to Sunday 31 March.
    const int monday = static_cast<int>(EncodeDate(2024, 3, 25));
    EXPECT_EQ(holidays.WorkingDaysBetween(monday, monday + 6), 4);
    EXPECT_EQ(THolidays().WorkingDaysBetween(monday, monday + 6), 5);
    EXPECT_EQ(holidays.WorkingDaysBetween(monday + 1, monday), 0);
    // Counted from the end of the range, 31 and 30 March are a weekend and the 29th is a holiday,
    // which leaves Thursday the 28th. A result of 0 means that there is no working day.
    EXPECT_EQ(holidays.LatestWorkingDayBetween(monday, monday + 6), monday + 3);
    EXPECT_EQ(holidays.LatestWorkingDayBetween(monday + 5, monday + 6), 0);
    EXPECT_EQ(holidays.LatestWorkingDayBetween(monday + 1, monday), 0);
    EXPECT_TRUE(holidays.IsWorking(monday));
    EXPECT_FALSE(holidays.IsWorking(monday + 4));

    // The second argument is the number of codes in use. With 2 a day is W or N; with 3 Saturday
    // gets its own S, while Sunday stays N.
    EXPECT_EQ(holidays.DayCode(monday, 2), u'W');
    EXPECT_EQ(holidays.DayCode(monday + 4, 2), u'N');
    EXPECT_EQ(holidays.DayCode(monday + 5, 2), u'N');
    EXPECT_EQ(holidays.DayCode(monday + 5, 3), u'S');
    EXPECT_EQ(holidays.DayCode(monday + 6, 3), u'N');
}

TEST(ZuHolidays, ExchangeClosedDaysAddTheirTable)
{
    THolidays holidays;
    holidays.Add(EncodeDate(2030, 1, 1));
    holidays.Add(EncodeDate(2024, 1, 1));
    holidays.AddExchangeClosedDays();
    // The two dates added by hand keep places 0 and 1, and the table follows from index 2 to 186,
    // so 185 dates are added and the list is not sorted again.
    EXPECT_EQ(holidays.Count(), 187);
    EXPECT_EQ(holidays.GetHoliday(0), static_cast<int>(EncodeDate(2030, 1, 1)));
    EXPECT_EQ(holidays.GetHoliday(2), static_cast<int>(EncodeDate(2005, 1, 3)));
    EXPECT_EQ(holidays.GetHoliday(186), static_cast<int>(EncodeDate(2028, 12, 26)));
    for (const TDay& d : {TDay{2009, 12, 28}, {2015, 4, 3}, {2020, 6, 8}, {2027, 3, 26}})
        EXPECT_TRUE(holidays.Contains(static_cast<int>(EncodeDate(d.Year, d.Month, d.Day)))) << d.Year;
}
