/*
 * Checks the day types, quarter starts and date-ordered schedules on small hand-built data.
 * MakeSchedule fills a schedule in exactly the order given, which lets a test put items out of
 * order on purpose. Lookups by date then search back from the end for the item in force, while
 * lookups by month ignore the year. Expected failures go through MessageOf, which turns a raised
 * Exception into text that can be compared.
 */
#include "DateTestSupport.h"
#include "Exception.h"
#include "ZuExceptions.h"
#include "ZuTypes.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace qv;

namespace {

TIntDate Day(int y, int m, int d) { return static_cast<TIntDate>(EncodeDate(y, m, d)); }

// Builds a schedule of (due date, amount) items in the order given.
TSchedule MakeSchedule(std::initializer_list<std::pair<TIntDate, double>> items, const char* type = "C")
{
    // The name and type set here appear in the error texts the tests compare: type "C" with name
    // "Test" gives "Carbon Price Schedule 'Test': ...".
    TSchedule schedule;
    schedule.SetScheduleName(QStringLiteral("Test"));
    schedule.SetScheduleType(QString::fromLatin1(type));
    for (const auto& [due, amount] : items)
        schedule.Add(std::make_unique<TScheduleItem>(due, amount));
    return schedule;
}

template <class F>
QString MessageOf(F f)
{
    // Gives an empty string when nothing is raised, so comparing with a non-empty text also proves
    // that the call did raise.
    return qv::test::MessageOf<Exception>(f);
}

} // namespace

TEST(DayTypes, WeekdaysCodesAndNames)
{
    const TDayType week[] = {TDayType::dtMonday, TDayType::dtTuesday, TDayType::dtWednesday, TDayType::dtThursday,
                             TDayType::dtFriday, TDayType::dtSaturday, TDayType::dtSunday};
    // Monday 1 January 2024 to Sunday 7 January 2024, at any time of day.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(ZuTypes::DateToDayType(EncodeDateTime(2024, 1, 1 + i, 23, 59, 0, 0)), week[i]) << i;
    // A whole date, at midnight, must land on the same weekday as 23:59 above.
    EXPECT_EQ(ZuTypes::DateToDayType(EncodeDate(2024, 1, 7)), TDayType::dtSunday);

    struct Case { TDayType type; const char* code; const char* name; };
    const Case cases[] = {
        {TDayType::dtUnknown, "???", "Unknown"},     {TDayType::dtMonday, "MON", "Monday"},
        {TDayType::dtTuesday, "TUE", "Tuesday"},     {TDayType::dtWednesday, "WED", "Wednesday"},
        {TDayType::dtThursday, "THU", "Thursday"},   {TDayType::dtFriday, "FRI", "Friday"},
        {TDayType::dtSaturday, "SAT", "Saturday"},   {TDayType::dtSunday, "SUN", "Sunday"},
        {TDayType::dtHoliday, "HOL", "Holiday"},     {TDayType::dtWorking, "WOR", "Working"},
        {TDayType::dtSatSunHoliday, "NON", "Non-working"}, {TDayType::dtSundayHoliday, "S&H", "Sun & Hols"},
        {TDayType::dtAll, "ALL", "All"},
    };
    // The index doubles as the expected stored number, so the rows must stay in enumeration order.
    // A new type inserted in the middle would shift the numbers after it and fail here.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(cases[i].type), i) << "the order of the enumeration is stored";
        EXPECT_EQ(ZuTypes::DayTypeToCode(cases[i].type), QString::fromLatin1(cases[i].code));
        EXPECT_EQ(ZuTypes::DayTypeToName(cases[i].type), QString::fromLatin1(cases[i].name));
    }
}

TEST(DayTypes, QuarterStartDate)
{
    // The last day of a quarter goes back to its first day, and a first day gives itself: 31 March
    // gives 1 January, 1 July stays 1 July.
    EXPECT_EQ(ZuTypes::QuarterStartDate(Day(2024, 3, 31)), Day(2024, 1, 1));
    EXPECT_EQ(ZuTypes::QuarterStartDate(Day(2024, 11, 5)), Day(2024, 10, 1));
    EXPECT_EQ(ZuTypes::QuarterStartDate(Day(2024, 7, 1)), Day(2024, 7, 1));
}

TEST(Schedule, TheItemInForceIsTheLastOneDueOnOrBeforeTheDate)
{
    const TSchedule s = MakeSchedule({{Day(2024, 1, 1), 10}, {Day(2024, 4, 1), 20}, {Day(2024, 7, 1), 30}});
    struct Case { TIntDate date; int index; double amount; };
    const Case cases[] = {
        {Day(2024, 1, 1), 0, 10}, {Day(2024, 3, 31), 0, 10}, {Day(2024, 4, 1), 1, 20},
        {Day(2024, 6, 30), 1, 20}, {Day(2025, 1, 1), 2, 30},
    };
    // An item holds from its own due date until the day before the next one, and the last has no
    // end: 31 March still gives 10, 1 April gives 20, and 2025 gives 30.
    for (const Case& c : cases) {
        EXPECT_EQ(s.IndexOf(c.date), c.index) << c.date;
        EXPECT_EQ(s.Find(c.date), c.amount) << c.date;
        EXPECT_TRUE(s.HasItemForDate(c.date)) << c.date;
    }
    EXPECT_EQ(s.IndexOf(Day(2023, 12, 31)), -1);
    EXPECT_FALSE(s.HasItemForDate(Day(2023, 12, 31)));
    // A date before the first item is reported by the result alone, and the caller's amount keeps
    // the -1 put there. The one-argument Find raises instead.
    double amount = -1;
    EXPECT_FALSE(s.Find(Day(2023, 12, 31), amount));
    EXPECT_EQ(amount, -1);
    const QString message = MessageOf([&] { s.Find(Day(2023, 12, 31)); });
    EXPECT_TRUE(message.startsWith(u"Carbon Price Schedule 'Test': No value for ")) << message.toStdString();

    EXPECT_EQ(s.NextItem(0), s.Items()[1].get());
    // Both the last index and the "not found" index -1 give null, so the result of IndexOf can be
    // passed on without a test.
    EXPECT_EQ(s.NextItem(2), nullptr);
    EXPECT_EQ(s.NextItem(-1), nullptr);
    EXPECT_EQ(s.Count(), 3);
}

TEST(Schedule, DisorderIsFoundOnlyAmongTheItemsVisited)
{
    const TSchedule s = MakeSchedule({{Day(2024, 4, 1), 20}, {Day(2024, 1, 1), 10}}, "I");
    // The scan from the end stops at the last item before it reaches the disorder.
    EXPECT_EQ(s.Find(Day(2024, 5, 1)), 10);
    // 1 February 2023 is before both items, so the scan walks on to the April item and meets the
    // wrong order.
    EXPECT_EQ(MessageOf([&] { s.Find(Day(2023, 2, 1)); }), "Carbon Intensity Schedule 'Test': Dates not in ascending order");
    // Two items due the same day are out of order too.
    const TSchedule twice = MakeSchedule({{Day(2024, 1, 1), 1}, {Day(2024, 1, 1), 2}}, "X");
    // Type "X" has no caption, which leaves the message starting with a space.
    EXPECT_EQ(MessageOf([&] { twice.IndexOf(Day(2023, 1, 1)); }), " Schedule 'Test': Dates not in ascending order");
}

TEST(Schedule, ValueForMonthWrapsRoundTheYear)
{
    const TSchedule s = MakeSchedule({{Day(2024, 3, 1), 3}, {Day(2024, 6, 1), 6}, {Day(2024, 9, 1), 9}, {Day(2024, 12, 1), 12}});
    struct Case { int month; double amount; };
    // January and February come before the first month listed, March, so they take December's 12.
    const Case cases[] = {{1, 12}, {2, 12}, {3, 3}, {5, 3}, {6, 6}, {8, 6}, {9, 9}, {11, 9}, {12, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(s.GetValueForMonth(c.month), c.amount) << c.month;
    EXPECT_EQ(MessageOf([&] { s.GetValueForMonth(0); }), "Invalid value for parameter Month");
    EXPECT_EQ(MessageOf([&] { s.GetValueForMonth(13); }), "Invalid value for parameter Month");
    EXPECT_THROW(TSchedule().GetValueForMonth(1), EOutOfRangeException);
}

TEST(Schedule, ValueForMonthLeavesTheDateOrderAlone)
{
    // In date order September comes first, in month order it comes last.
    const TSchedule s = MakeSchedule({{Day(2023, 9, 1), 9}, {Day(2024, 3, 1), 3}});
    // April falls back to March and October to September. Sorting the schedule itself by month
    // would put March first and break the date lookups below.
    EXPECT_EQ(s.GetValueForMonth(4), 3);
    EXPECT_EQ(s.GetValueForMonth(10), 9);
    EXPECT_EQ(s.Items()[0]->DueDate(), Day(2023, 9, 1));
    EXPECT_EQ(s.Find(Day(2024, 1, 1)), 9);
    EXPECT_EQ(s.Find(Day(2024, 3, 1)), 3);
}

TEST(Schedule, ItemsAndTexts)
{
    // An item built with nothing has an amount that is not a number, unlike one built from
    // unreadable text, whose amount is 0.
    const TScheduleItem empty;
    EXPECT_EQ(empty.DueDate(), 0);
    EXPECT_TRUE(std::isnan(empty.Amount()));
    // Text that does not read gives 0, never an error.
    const TScheduleItem bad(QStringLiteral("not a date"), QStringLiteral("lots"));
    EXPECT_EQ(bad.DueDate(), 0);
    EXPECT_EQ(bad.Amount(), 0);
    const TScheduleItem item(Day(2024, 1, 5), 2.5);
    // The expected text is built with the user's own formats, so the test holds under any decimal
    // separator.
    EXPECT_EQ(item.AsString(), FloatToStr(2.5, TFormatSettings::User()) + " from " + ZuDateUtils::DateToStrOrBlank(Day(2024, 1, 5)));
    // The amount is read in the user's locale; the date as StrToDateMonthNames reads it.
    const QString dueText = ZuDateUtils::DateToStrOrBlank(Day(2024, 1, 5));
    const TScheduleItem read(dueText, FloatToStr(2.5, TFormatSettings::User()));
    EXPECT_EQ(read.DueDate(), static_cast<TIntDate>(ZuDateUtils::StrToDateMonthNames(dueText, 0)));
    EXPECT_EQ(read.Amount(), 2.5);
    EXPECT_EQ(TScheduleItem(dueText, 7.0).Amount(), 7.0);

    TSchedule s = MakeSchedule({{Day(2024, 1, 5), 2.5}, {Day(2024, 2, 5), 3}}, "D");
    EXPECT_EQ(s.AsString(), s.Items()[0]->AsString() + ", " + s.Items()[1]->AsString());
    EXPECT_EQ(s.TypeCaption(), "Discount");
    EXPECT_EQ(s.Id(), -1);
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.AsString(), "");
}
