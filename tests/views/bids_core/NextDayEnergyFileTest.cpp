/*
 * Builds next-day offer files in memory, loads them with TNextDayEnergyFile and checks which
 * report, section and period rows reach which slots of a unit's version. A test starts from
 * DayOffer, which gives U1 its version, then adds period rows with PerOffer (half hours) or
 * FiveMinute. Load parses the bytes and hands back the reader, and Band1 reads the quantities out
 * again. Period rows are matched to the day offer by unit and offer date, so both must use the
 * same offer text.
 */
#include "BidFileFixture.h"
#include "ZuYestbidProcessor.h"

#include "DateTimeCore.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

using D = TPowerFlowDirection;

// The first date whose day offers stand in the "BIDS" report. Its periods are still half hours
// from "OFFER" rows, so a file for this day mixes both reports.
const TIntDate HalfHourDay = TIntDate(EncodeDate(2021, 4, 1));
const TIntDate FiveMinuteDay = TIntDate(EncodeDate(2021, 10, 5));

// The first four cells are the same for headers and rows, so the column names and the values of
// Row line up from the fifth cell on.
QStringList Header(const QString& report, const QString& section, const QStringList& columns)
{
    return QStringList{"I", report, section, "1"} + columns;
}

QStringList Row(const QString& report, const QString& section, const QStringList& values)
{
    return QStringList{"D", report, section, "1"} + values;
}

// Counts from 1, as the column names do: "PRICEBAND" gives PRICEBAND1 to PRICEBAND10.
QStringList Numbered(const QString& prefix)
{
    QStringList l;
    for (int i = 1; i <= 10; ++i)
        l << prefix + QString::number(i);
    return l;
}

// Puts the value in the first cell and 0 in the rest, so a value seen in band 1 cannot have come
// from another band.
QStringList Values(double v, int n = 10)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << Num(i == 0 ? v : 0);
    return l;
}

// The default for day and period rows alike. A period row with another offer date finds no version
// to fill.
const QString Offer = "2021/03/31 12:00:00";

// One unit U1 with a day offer in the report of its date.
TNextDayFixture DayOffer(TIntDate date, const QString& offer = Offer)
{
    // 31 March 2021 gives "OFFER" and 1 April gives "BIDS". A day offer in the wrong report would
    // leave the file without versions.
    const QString report = date >= HalfHourDay ? "BIDS" : "OFFER";
    TNextDayFixture f;
    f.Section(Header(report, "BIDDAYOFFER", QStringList{"DUID", "BIDTYPE", "OFFERDATE", "REBIDEXPLANATION"} +
                                                Numbered("PRICEBAND")),
              {Row(report, "BIDDAYOFFER", QStringList{"U1", "ENERGY", offer, "why"} + Values(25))});
    return f;
}

// Adds half-hour rows, which stay in the "OFFER" report whatever report holds the day offer. The
// pairs are text so that a test can pass a period that is out of range: {"49", "5"} is written as
// it stands.
void PerOffer(TNextDayFixture& f, const QList<QPair<QString, QString>>& periodsAndBand1, const QString& offer = Offer)
{
    TRows rows;
    for (const auto& [p, band] : periodsAndBand1)
        rows << Row("OFFER", "BIDPEROFFER",
                    QStringList{"U1", "ENERGY", offer, p, "100", "0", "90"} + Values(band.toDouble()));
    f.Section(Header("OFFER", "BIDPEROFFER",
                     QStringList{"DUID", "BIDTYPE", "OFFERDATE", "PERIODID", "MAXAVAIL", "FIXEDLOAD",
                                 "PASAAVAILABILITY"} +
                         Numbered("BANDAVAIL")),
              rows);
}

// Adds five-minute rows to the "BIDS" report, in the dense section with one period a row or in the
// sparse one with a range.
void FiveMinute(TNextDayFixture& f, const QList<QPair<QString, QString>>& periodsAndBand1, const QString& offer = Offer,
                const QString& section = "BIDOFFERPERIOD")
{
    TRows rows;
    for (const auto& [p, band] : periodsAndBand1) {
        QStringList values{"U1", "ENERGY", offer, p};
        // A sparse row covers three periods: "10" is written with an end of 12, which is slots 9
        // to 11.
        if (section == "BIDOFFERPERIOD_SPARSE")
            values << QString::number(p.toInt() + 2);
        rows << Row("BIDS", section, values + QStringList{"100", "0", "90"} + Values(band.toDouble()));
    }
    QStringList columns{"DUID", "BIDTYPE", "OFFERDATETIME", "PERIODID"};
    // The range's end must follow PERIODID directly, because its value was put at that place in
    // the rows above.
    if (section == "BIDOFFERPERIOD_SPARSE")
        columns << "PERIODIDTO";
    f.Section(Header("BIDS", section, columns + QStringList{"MAXAVAIL", "FIXEDLOAD", "PASAAVAILABILITY"} + Numbered("BANDAVAIL")),
              rows);
}

// Parses the fixture's bytes under a made-up file name. The count that LoadFromCSV returns is the
// number of skipped period rows. An exception passes through and takes the reader with it, so
// tests that look at what survived a failure build their own.
std::unique_ptr<TNextDayEnergyFile> Load(TIntDate date, const TNextDayFixture& f, int* skipped = nullptr)
{
    auto reader = std::make_unique<TNextDayEnergyFile>(date, "next.CSV", "ENERGY", std::make_shared<TMarketData>());
    reader->SetData(f.Bytes());
    const int n = reader->LoadFromCSV();
    if (skipped)
        *skipped = n;
    return reader;
}

// Band 1 quantities of U1's only version at the slots.
std::vector<double> Band1(const TNextDayEnergyFile& reader, std::initializer_list<int> slotList)
{
    std::vector<double> result;
    const TNemBidOffersForUnit* unit = reader.BidsForUnits().Find("U1");
    // An empty result differs from the expected list, so the test fails there and does not
    // dereference null.
    if (!unit || unit->Count() == 0)
        return result;
    const TNemBidStackForDirection* s = (*unit)[0].BidStack(D::Unknown);
    for (int slot : slotList)
        result.push_back(s->Band(0).Quantity(slot));
    return result;
}

} // namespace

// Takes the two dates on either side of the change of report. Both are tried with their own report
// and then with the other date's, so a reader that accepted either report would fail.
TEST(NextDayEnergyFile, DayOffersComeFromTheReportOfTheirDate)
{
    for (const TIntDate date : {TIntDate(HalfHourDay - 1), HalfHourDay}) {
        auto reader = Load(date, DayOffer(date));
        ASSERT_NE(reader->BidsForUnits().Find("U1"), nullptr) << date;
        EXPECT_EQ(reader->BidsForUnits().Find("U1")->Last().BidStack(D::Unknown)->Band(0).Price(), 25);
        // The other date's report is not read.
        auto other = Load(date, DayOffer(date == HalfHourDay ? HalfHourDay - 1 : HalfHourDay));
        EXPECT_EQ(other->TotalVersions(), 0) << date;
    }
}

TEST(NextDayEnergyFile, PeriodsFillTheirSlotsByTheDaysRules)
{
    struct TCase
    {
        const char* Name;
        TIntDate Date;
        std::function<void(TNextDayFixture&)> Rows;
        // 0-based, while the periods in the rows count from 1. Expected pairs with this list by
        // position.
        std::initializer_list<int> Slots;
        std::vector<double> Expected;
    };
    // Five-minute period p fills slot p - 1, and half hour p fills slots 6(p - 1) to 6p - 1, so
    // period 48 fills 282 to 287. The eve changes over at midnight: half hour 40 fills slots 234
    // to 239, half hour 41 is ignored, and five-minute rows count from period 241, slot 240, on.
    const TCase cases[] = {
        {"half hour 48", HalfHourDay, [](auto& f) { PerOffer(f, {{"48", "5"}}); }, {281, 282, 287}, {0, 5, 5}},
        {"half hour ignores five-minute rows", HalfHourDay, [](auto& f) { FiveMinute(f, {{"1", "5"}}); }, {0}, {0}},
        {"five minute 241", FiveMinuteDay, [](auto& f) { FiveMinute(f, {{"241", "5"}}); }, {239, 240, 241}, {0, 5, 0}},
        {"five minute ignores half hours", FiveMinuteDay, [](auto& f) { PerOffer(f, {{"1", "5"}}); }, {0}, {0}},
        {"sparse 10 to 12", FiveMinuteDay, [](auto& f) { FiveMinute(f, {{"10", "7"}}, Offer, "BIDOFFERPERIOD_SPARSE"); },
         {8, 9, 10, 11, 12}, {0, 7, 7, 7, 0}},
        {"eve 241 is period 41", Eve,
         [](auto& f) { FiveMinute(f, {{"241", "5"}}); }, {239, 240, 241}, {0, 5, 0}},
        {"eve 240 ends at midnight", Eve, [](auto& f) { FiveMinute(f, {{"240", "5"}}); }, {234, 239, 240}, {0, 0, 0}},
        {"eve half hours to midnight", Eve, [](auto& f) { PerOffer(f, {{"40", "3"}, {"41", "4"}}); },
         {233, 234, 239, 240}, {0, 3, 3, 0}},
        {"decimal half-hour bands", HalfHourDay, [](auto& f) { PerOffer(f, {{"1", "12.5"}}); }, {0}, {12.5}},
        {"decimal five-minute bands", FiveMinuteDay, [](auto& f) { FiveMinute(f, {{"1", "12.5"}}); }, {0}, {12.5}},
    };
    for (const TCase& c : cases) {
        // The day offer comes from the case's own date, so that the periods have a version to land
        // in. Without it Band1 would give an empty list even for cases that expect zeros.
        TNextDayFixture f = DayOffer(c.Date);
        c.Rows(f);
        auto reader = Load(c.Date, f);
        EXPECT_EQ(Band1(*reader, c.Slots), c.Expected) << c.Name;
    }
}

TEST(NextDayEnergyFile, PeriodsOutsideTheDayAreSkippedOrFail)
{
    int skipped = 0;
    // The valid periods are 1 to 288. The good row for period 2 follows the bad one and must still
    // reach slot 1, which shows that reading goes on after a skip.
    for (const char* p : {"0", "289", "-3"}) {
        TNextDayFixture f = DayOffer(FiveMinuteDay);
        FiveMinute(f, {{p, "5"}, {"2", "6"}});
        auto reader = Load(FiveMinuteDay, f, &skipped);
        EXPECT_EQ(skipped, 1) << p;
        EXPECT_EQ(Band1(*reader, {1}), std::vector<double>{6}) << p;
    }
    TNextDayFixture sparse = DayOffer(FiveMinuteDay);
    FiveMinute(sparse, {{"287", "5"}}, Offer, "BIDOFFERPERIOD_SPARSE"); // to 289
    auto reader = Load(FiveMinuteDay, sparse, &skipped);
    EXPECT_EQ(skipped, 1);
    // The row covers 287 to 289 and is dropped whole, not cut at 288: slots 286 and 287 stay 0.
    EXPECT_EQ(Band1(*reader, {286, 287}), (std::vector<double>{0, 0}));

    // Failures name the value; what was read before them stays.
    struct TFailure
    {
        TIntDate Date;
        std::function<void(TNextDayFixture&)> Rows;
        QString Message;
        std::initializer_list<int> Slots;
        std::vector<double> Kept;
    };
    // Unlike five-minute period 289, half hour 49 ends the load with an exception, as does a
    // period that is not a number. The row before it is kept: period 2 starts at slot 6 in half
    // hours and is slot 1 in five minutes.
    const TFailure failures[] = {
        {HalfHourDay, [](auto& f) { PerOffer(f, {{"2", "5"}, {"49", "5"}}); },
         "Next Day trading period check failed: 01/04/2021, period = 49, trading periods = 48", {6}, {5}},
        {FiveMinuteDay, [](auto& f) { FiveMinute(f, {{"2", "5"}, {"7q", "5"}}); }, "7q", {1}, {5}},
    };
    for (const TFailure& c : failures) {
        TNextDayFixture f = DayOffer(c.Date);
        c.Rows(f);
        // Built outside the try block so that it outlives the exception and its contents can be
        // checked.
        reader = std::make_unique<TNextDayEnergyFile>(c.Date, "next.CSV", "ENERGY", nullptr);
        reader->SetData(f.Bytes());
        QString message;
        try {
            reader->LoadFromCSV();
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.startsWith("Parse error on line ")) << message.toStdString();
        EXPECT_TRUE(message.contains(c.Message)) << message.toStdString();
        EXPECT_EQ(Band1(*reader, c.Slots), c.Kept) << c.Message.toStdString();
    }
}

TEST(NextDayEnergyFile, LinkOffersAreReadUnderBidsOnly)
{
    // Link sections have LINKID in place of DUID and no BIDTYPE column, and the reader for
    // "ENERGY" still takes them.
    const auto links = [](const QString& report, const QString& day, const QString& period) {
        TNextDayFixture f;
        f.Section(Header(report, day, QStringList{"LINKID", "OFFERDATE", "REBIDEXPLANATION"} + Numbered("PRICEBAND")),
                  {Row(report, day, QStringList{"V-S-MNSP1", Offer, "link"} + Values(30))});
        f.Section(Header(report, period, QStringList{"LINKID", "OFFERDATETIME", "PERIODID", "MAXAVAIL", "FIXEDLOAD", "PASAAVAILABILITY"} +
                             Numbered("BANDAVAIL")),
                  {Row(report, period, QStringList{"V-S-MNSP1", Offer, "3", "220", "0", "0"} + Values(110.5))});
        return f;
    };
    auto reader = Load(FiveMinuteDay, links("BIDS", "MNSP_DAYOFFER", "MNSP_BIDOFFERPERIOD"));
    const TNemBidOffersForUnit* link = reader->BidsForUnits().Find("V-S-MNSP1");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->MarketUnit(), nullptr);
    const TNemBidStackForDirection* s = link->Last().Stack(D::Unknown);
    EXPECT_EQ(s->Band(0).Price(), 30);
    // Period 3 is slot 2.
    EXPECT_EQ(s->Availability(2), 220);
    EXPECT_EQ(s->Band(0).Quantity(2), 110.5);
    // Before April 2021 the links are "OFFER" sections of other names: not read.
    reader = Load(HalfHourDay - 1, links("OFFER", "MNSP_DAYOFFER", "MNSP_PEROFFER"));
    EXPECT_EQ(reader->TotalVersions(), 0);
}

TEST(NextDayEnergyFile, RowsWithoutAVersionAreSkipped)
{
    TNextDayFixture f = DayOffer(FiveMinuteDay);
    // These two rows are an hour later than U1's day offer, so they belong to no version and are
    // counted as skipped. The matching row after them still fills slot 2.
    FiveMinute(f, {{"1", "5"}, {"2", "5"}}, "2021/03/31 13:00:00");
    FiveMinute(f, {{"3", "9"}});
    int skipped = 0;
    auto reader = Load(FiveMinuteDay, f, &skipped);
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(Band1(*reader, {0, 2}), (std::vector<double>{0, 9}));
}

TEST(NextDayEnergyFile, LoadDUIDsCallsNoClosure)
{
    // The file's periods are read whole by LoadFromCSV, so there is nothing to load on demand and
    // even the first and last closures stay silent.
    auto reader = Load(FiveMinuteDay, DayOffer(FiveMinuteDay));
    int calls = 0;
    reader->LoadDUIDs({"U1"}, true, [&] { ++calls; }, [&](const QString&, TNemBidOffersForUnit*) { ++calls; },
                      [&] { ++calls; });
    EXPECT_EQ(calls, 0);
}
