// The forward prices window's widget-free parts: the product-type wording, the dates a
// saved series rolls forward to, the API's selection lists, and the saved chart's lines.
#include "ForwardPricesChart.h"

#include "DateTimeCore.h"
#include "Exception.h"
#include "ZuHolidays.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using namespace ForwardPricesChart;
using FPT = TForwardPricesType;

// The result is a whole day number, so a test can add a fraction for a time of day, as in
// Ymd(2024, 3, 9) + 0.7.
TDateTime Ymd(int y, int m, int d) { return EncodeDate(y, m, d); }

// Malformed text gives an empty object rather than an error, so a typo in a literal shows up later
// as missing members.
QJsonObject Json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// From and to are the same day here, a one-day series. A test that needs a range sets DateFrom
// afterwards.
TForwardPricesParams ByDate(TDateTime To, TDateTime Created, QString Region = QStringLiteral("NSW"))
{
    TForwardPricesParams p;
    p.Source = QStringLiteral("FEX");
    p.ProductType = QStringLiteral("$300 Cap");
    p.Expiry = QStringLiteral("Q1");
    p.Region1 = std::move(Region);
    p.DateFrom = To;
    p.DateTo = To;
    p.DateCreated = Created;
    return p;
}

// The two functions are inverses only up to letter case: "$300 CAP" is shown as "$500 Cap 5MS",
// which goes back to the API as "$300 Cap". Types other than the cap pass through unchanged.
TEST(ForwardPricesChart, ProductTypeWordingMapsTheCapBothWaysIgnoringCase)
{
    EXPECT_EQ(ShownProductType(QStringLiteral("$300 CAP")), QStringLiteral("$500 Cap 5MS"));
    EXPECT_EQ(ShownProductType(QStringLiteral("Base")), QStringLiteral("Base"));
    EXPECT_EQ(ApiProductType(QStringLiteral("$500 cap 5ms")), QStringLiteral("$300 Cap"));
    EXPECT_EQ(ApiProductType(QStringLiteral("Peak")), QStringLiteral("Peak"));
}

TEST(ForwardPricesChart, DatesRollForwardToTheLatestWorkingDay)
{
    // With no holidays listed, weekends alone decide which days are skipped.
    const THolidays none;
    // Added on Friday 8 March 2024 for Thursday 7 March, reloaded Monday 11 March: the
    // shifted day is Sunday 10 March, so Friday 8 March is fetched.
    const TForwardPricesParams friday = ByDate(Ymd(2024, 3, 7), Ymd(2024, 3, 8));
    const TForwardPricesParams monday = RolledForward(friday, Ymd(2024, 3, 11), none);
    EXPECT_EQ(monday.DateTo, Ymd(2024, 3, 8));
    // The start follows the end's final move of one day, from the 7th to the 8th, not the raw
    // shift of three days.
    EXPECT_EQ(monday.DateFrom, Ymd(2024, 3, 8));
    // On the day it was made: exactly its dates, even on a weekend.
    const TForwardPricesParams today = RolledForward(ByDate(Ymd(2024, 3, 9), Ymd(2024, 3, 9)), Ymd(2024, 3, 9) + 0.7, none);
    EXPECT_EQ(today.DateTo, Ymd(2024, 3, 9));
    // A range moves as far as its end did; a holiday is skipped too.
    THolidays holidays;
    // 11 March 2024 is a Monday, so together with the weekend before it there are three days in a
    // row to step back over.
    holidays.Add(static_cast<int>(Ymd(2024, 3, 11)));
    TForwardPricesParams range = ByDate(Ymd(2024, 3, 8), Ymd(2024, 3, 8));
    range.DateFrom = Ymd(2024, 1, 8);
    // Three days have passed since the 8th, so the end would land on Monday the 11th. The holiday,
    // Sunday and Saturday push it back to the 8th: a net move of zero, which leaves the start at 8
    // January too.
    const TForwardPricesParams moved = RolledForward(range, Ymd(2024, 3, 11), holidays);
    EXPECT_EQ(moved.DateTo, Ymd(2024, 3, 8));
    EXPECT_EQ(moved.DateFrom, Ymd(2024, 1, 8));
    // Five days have passed: 8 March becomes Wednesday the 13th, a working day, and the start
    // moves by the same five days to 13 January. That is a Saturday, so only the end is fitted to
    // a working day.
    const TForwardPricesParams later = RolledForward(range, Ymd(2024, 3, 13), holidays);
    EXPECT_EQ(later.DateTo, Ymd(2024, 3, 13));
    EXPECT_EQ(later.DateFrom, Ymd(2024, 1, 13));
}

TEST(ForwardPricesChart, SelectionsReadTheListsAndBoundTheDates)
{
    const TSelections s = ReadSelections(
        Json(R"({"result":{"sourceSelection":[{"source":"FEX"},{"source":"OTC"}],
                 "productTypeSelection":[{"type":"Base"},{"type":"$300 Cap"}],
                 "dateSelection":[{"datefrom":"2022-09-01T00:00:00","dateto":"2024-03-01T00:00:00"}],
                 "expirySelection":[{"expiry":"Q1"}],
                 "expiryYearSelection":[{"expiryyear":2025},{"expiryyear":2026}],
                 "regionSelection":[{"region":"NSW"},{"region":"QLD"}]}})"),
        FPT::fptByProduct, Ymd(2024, 3, 10));
    EXPECT_EQ(s.Sources, (QStringList{"FEX", "OTC"}));
    EXPECT_EQ(s.ProductTypes, (QStringList{"Base", "$300 Cap"}));
    // The reply's own end date is used, not the 10 March passed in.
    EXPECT_EQ(s.DateTo, Ymd(2024, 3, 1));
    // 18 months back is held at 12.
    EXPECT_EQ(s.DateFrom, Ymd(2023, 3, 1));
    // The years are numbers in the reply but come out as text, ready for a selection list.
    EXPECT_EQ(s.ExpiryYears, (QStringList{"2025", "2026"}));
    EXPECT_EQ(s.Regions, (QStringList{"NSW", "QLD"}));

    const TSelections empty = ReadSelections(
        Json(R"({"result":{"sourceSelection":[],"productTypeSelection":[],
                 "dateSelection":[{"datefrom":"2024-01-05","dateto":""}],"expirySelection":[],
                 "expiryYearSelection":[{"expiryyear":2025}],"regionSelection":[]}})"),
        FPT::fptByDate, Ymd(2024, 3, 10));
    // A blank end date falls back to the day passed in. The start is within 12 months of it and
    // stays as given, and a date without a time part reads as well.
    EXPECT_EQ(empty.DateTo, Ymd(2024, 3, 10));
    EXPECT_EQ(empty.DateFrom, Ymd(2024, 1, 5));
    // Years are read for prices by product only.
    EXPECT_TRUE(empty.ExpiryYears.isEmpty());

    // A missing member ends the reading and keeps what was read.
    const TSelections partial =
        ReadSelections(Json(R"({"result":{"sourceSelection":[{"source":"FEX"}]}})"), FPT::fptByDate, 0);
    EXPECT_EQ(partial.Sources, QStringList{"FEX"});
    // The reply ended before its dates, and this flag is how a caller can tell.
    EXPECT_FALSE(partial.HasDates);

    try {
        ReadSelections(Json(R"({"err":"Not authorised"})"), FPT::fptByDate, 0);
        FAIL() << "an err reply must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not authorised"));
    }
}

TEST(ForwardPricesChart, ASectionReadsBackTheSeriesAndOptionsItWasSavedWith)
{
    QList<TForwardPricesParams> series{ByDate(Ymd(2024, 3, 7), Ymd(2024, 3, 8)),
                                       ByDate(Ymd(2024, 3, 6), Ymd(2024, 3, 8), QStringLiteral("Region, \"North\""))};
    // The braces hold the legend, the tooltip and the line width, in the order the reader hands
    // them back below.
    const QStringList lines = SectionLines(FPT::fptByDate, series, {false, true, 3});
    // Two series, three options and the chart type. It is an assertion because the lines are
    // indexed next.
    ASSERT_EQ(lines.size(), 6);
    // A field holding a blank is quoted.
    EXPECT_EQ(lines[0], QStringLiteral("FEX,\"$300 Cap\",Q1,NSW,2024-03-07,2024-03-08"));
    EXPECT_EQ(lines[5], QStringLiteral("Option,ChartType,PricesByDate"));

    QStringList applied;
    // The default type passed in differs from the saved one on purpose: ByDate can then only have
    // come from the ChartType line.
    const TSavedChart chart = ReadSection(lines, FPT::fptByProduct,
                                          [&](const QString& n, const QString& v) { applied << n + u'=' + v; });
    EXPECT_EQ(chart.Type, FPT::fptByDate);
    // The callback receives the display options alone; the chart type is returned in the result
    // instead.
    EXPECT_EQ(applied, (QStringList{"Legend=False", "Tooltip=True", "LineWidth=3"}));
    ASSERT_EQ(chart.Series.size(), 2);
    // The comma and the quotes inside the name must survive, or the fields after it would shift by
    // one.
    EXPECT_EQ(chart.Series[1].Region1, QStringLiteral("Region, \"North\""));
    EXPECT_EQ(chart.Series[1].DateFrom, Ymd(2024, 3, 6));
    // Saving what was read gives the same lines, so repeated loading and saving does not alter a
    // section. This also covers the fields not compared one by one, such as the creation date.
    EXPECT_EQ(SectionLines(chart.Type, chart.Series, {false, true, 3}), lines);
}

TEST(ForwardPricesChart, TheChartTypeLineDecidesHowEverySeriesLineReads)
{
    // After the series and in lower case; the spread's and the product's fields.
    const TSavedChart product = ReadSection(
        {"FEX,Base,Q2,2025,VIC,2024-01-02,2024-03-01,2024-03-01", "Option,ChartType,pricesbyproduct"},
        FPT::fptByDate, {});
    // A product line has eight fields, with the year after the expiry. Read by the default ByDate
    // layout of six, the year would be taken for the region.
    ASSERT_EQ(product.Series.size(), 1);
    EXPECT_EQ(product.Series[0].ExpiryYear, 2025);
    EXPECT_EQ(product.Series[0].DateFrom, Ymd(2024, 1, 2));
    const TSavedChart spread =
        ReadSection({"FEX,Base,Q2,VIC,SA,2024-03-01,2024-03-01", "Option,ChartType,PricesIRSpreads"}, FPT::fptByDate, {});
    ASSERT_EQ(spread.Series.size(), 1);
    // A spread line has seven fields, the second region following the first.
    EXPECT_EQ(spread.Series[0].Region2, QStringLiteral("SA"));

    // Short lines and value-less options are skipped with a warning naming them.
    const TSavedChart shortLines =
        ReadSection({"FEX,Base,Q2", "Option,Legend", "", "FEX,Base,Q2,NSW,2024-03-01,2024-03-01"}, FPT::fptByDate, {});
    EXPECT_EQ(shortLines.Series.size(), 1);
    // The blank line is skipped without a warning. The option's warning comes first although its
    // line is second, because options are read before the series.
    ASSERT_EQ(shortLines.Warnings.size(), 2);
    EXPECT_TRUE(shortLines.Warnings[0].endsWith(QStringLiteral("Option,Legend")));
    EXPECT_TRUE(shortLines.Warnings[1].endsWith(QStringLiteral("FEX,Base,Q2")));

    // An unknown chart type or an unreadable date raises, unlike a short line, which only warns.
    const struct
    {
        QStringList Lines;
        const char* Message;
    } failures[] = {
        {{"Option,ChartType,Daily"}, "Invalid forward prices type Daily"},
        {{"FEX,Base,Q2,NSW,someday,2024-03-01"}, "Could not convert AEMO date: someday"},
    };
    // ADD_FAILURE does not leave the test, so the second case still runs when the first one fails.
    for (const auto& c : failures) {
        try {
            ReadSection(c.Lines, FPT::fptByDate, {});
            ADD_FAILURE() << c.Message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.Message));
        }
    }
}

} // namespace
} // namespace qv::test
