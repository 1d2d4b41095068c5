/*
 * Pins down how market price and demand records are requested and read. One group of tests turns
 * periods, a region and a source into endpoint paths and query strings; the other fills record
 * objects by hand and reads them back by column, as numbers, as text and as time periods. Both
 * rest on the column table, which ties an enumerator to a JSON name, and that name in turn selects
 * the record field. Expected texts are written out in full, so a changed name, order or separator
 * shows up here. Tests that alter the process-wide format settings hold a scope object that
 * restores them.
 */
#include "RestApiDefs.h"

#include "Format.h"
#include "MarketTestSupport.h"
#include "TimeSeriesDatum.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <memory>
#include <vector>

namespace qv {
namespace {

using V = TRestVariable;

// The last two arguments are the period's number within the day and its length in minutes, and
// queries carry the time a period ends. Period 200 of 5 minutes ends 1000 minutes after midnight,
// which is 16:40, so the pair also shows that a range can run across two dates.
const TDatePeriod Start = TDatePeriod::Create(2024, 3, 1, 1, 5);  // ends 00:05
const TDatePeriod End = TDatePeriod::Create(2024, 3, 2, 200, 5);  // ends 16:40 the next day

// Builds a region-level dispatch price specification in which only the node and the source vary,
// because those are the two parts the query tests look at.
TSeriesSpec Spec(const QString& node, TSeriesFileSource source)
{
    return TSeriesSpec::Create(TNodeType::Region, node, TVariable::ElecDispatchPrice, source);
}

// Changes the process's format settings for one test and puts them back.
class TFormatSettingsScope
{
public:
    // Takes a full copy, so a test may change several settings without listing them for the
    // restore. Create the scope before the first change, or the changed values are what gets
    // saved.
    TFormatSettingsScope() : FSaved(FormatSettings()) {}
    // Runs on any exit from the test body, including the early return of a failed ASSERT, so later
    // tests in the same process start from the earlier settings.
    ~TFormatSettingsScope() { FormatSettings() = FSaved; }

private:
    TFormatSettings FSaved;
};

TEST(RestApiDefsTest, ColumnTableHoldsEveryJsonNameInOrdinalOrder)
{
    // The position in this array is the enumerator's value, so the order matters as much as the
    // spelling. RRP stands at 7 and 10 and ROP at 9 and 11, because the dispatch and trading
    // columns are separate enumerators that share a JSON name. A lookup from name to enumerator
    // would therefore be ambiguous.
    const char* names[] = {
        "UNDEFINED", "SETTLEMENTDATE", "RUNNO", "REGIONID", "PERIODID", "DISPATCHINTERVAL", "INTERVENTION", "RRP",
        "EEP", "ROP", "RRP", "ROP", "APCFLAG", "MARKETSUSPENDEDFLAG", "LASTCHANGED",
        "RAISE1SECRRP", "RAISE1SECROP", "RAISE1SECAPCFLAG", "RAISE6SECRRP", "RAISE6SECROP", "RAISE6SECAPCFLAG",
        "RAISE60SECRRP", "RAISE60SECROP", "RAISE60SECAPCFLAG", "RAISE5MINRRP", "RAISE5MINROP", "RAISE5MINAPCFLAG",
        "RAISEREGRRP", "RAISEREGROP", "RAISEREGAPCFLAG", "LOWER1SECRRP", "LOWER1SECROP", "LOWER1SECAPCFLAG",
        "LOWER6SECRRP", "LOWER6SECROP", "LOWER6SECAPCFLAG", "LOWER60SECRRP", "LOWER60SECROP", "LOWER60SECAPCFLAG",
        "LOWER5MINRRP", "LOWER5MINROP", "LOWER5MINAPCFLAG", "LOWERREGRRP", "LOWERREGROP", "LOWERREGAPCFLAG",
        "PRICE_STATUS", "PRE_AP_ENERGY_PRICE", "PRE_AP_RAISE1_PRICE", "PRE_AP_RAISE6_PRICE", "PRE_AP_RAISE60_PRICE",
        "PRE_AP_RAISE5MIN_PRICE", "PRE_AP_RAISEREG_PRICE", "PRE_AP_LOWER1_PRICE", "PRE_AP_LOWER6_PRICE",
        "PRE_AP_LOWER60_PRICE", "PRE_AP_LOWER5MIN_PRICE", "PRE_AP_LOWERREG_PRICE", "CUMUL_PRE_AP_ENERGY_PRICE",
        "CUMUL_PRE_AP_RAISE1_PRICE", "CUMUL_PRE_AP_RAISE6_PRICE", "CUMUL_PRE_AP_RAISE60_PRICE",
        "CUMUL_PRE_AP_RAISE5MIN_PRICE", "CUMUL_PRE_AP_RAISEREG_PRICE", "CUMUL_PRE_AP_LOWER1_PRICE",
        "CUMUL_PRE_AP_LOWER6_PRICE", "CUMUL_PRE_AP_LOWER60_PRICE", "CUMUL_PRE_AP_LOWER5MIN_PRICE",
        "CUMUL_PRE_AP_LOWERREG_PRICE", "OCD_STATUS", "MII_STATUS", "DATETIME", "INTERVAL_DATETIME", "TOTALDEMAND",
        "DEMAND_AND_NONSCHEDGEN", "OPERATIONAL_DEMAND"};
    // A column added to the enumeration without a name here stops the build instead of going
    // untested.
    static_assert(std::size(names) == RestVariableCount);
    const TRestVariableHolder& holder = TRestVariableHolder::Instance();
    for (int i = 0; i < RestVariableCount; ++i) {
        SCOPED_TRACE(i);
        const TRestVariableDef* def = holder.Find(static_cast<V>(i));
        // Fatal on purpose: the next check dereferences the definition.
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->JSONVariableName, QString::fromLatin1(names[i]));
    }
    // The first value past the table gives null, so callers of Find must be ready for a missing
    // definition.
    EXPECT_EQ(holder.Find(static_cast<V>(RestVariableCount)), nullptr);
}

TEST(RestApiDefsTest, CaptionsFollowTheirRulesWithThreeExceptions)
{
    // Captions are compared literally, spacing and case included. The 60 second entries differ
    // from their 1 second siblings: "Raise 60 sec Price(ROP)" stands beside "Raise 1 sec Price
    // (Override)". Generating captions from one pattern would break these rows.
    const std::pair<V, const char*> rows[] = {
        {V::trvUndefined, "Undefined"},
        {V::trvDispatchRRP, "Dispatch RRP"},
        {V::trvTradingRRP, "Trading RRP"},
        {V::trvDispatchEEP, "Dispatch Price (Excess)"},
        {V::trvMIIStatus, "Mission Impossible Status"},
        {V::trvRaise1SecRRP, "Raise 1 sec Price"},
        {V::trvRaise1SecROP, "Raise 1 sec Price (Override)"},
        {V::trvRaise60SecROP, "Raise 60 sec Price(ROP)"},
        {V::trvRaiseRegAPCFlag, "Raise Reg APC"},
        {V::trvLower1SecROP, "Lower 1 sec Price (Override)"},
        {V::trvLower60SecAPCFlag, "LOWER60Sec APC"},
        {V::trvLower5MinRRP, "Lower 5 min Price"},
        {V::trvPreAPEnergyPrice, "Pre AP Energy Price"},
        {V::trvPreAPRaise5MinPrice, "Pre AP Raise 5 min Price"},
        {V::trvCumulPreAPLowerRegPrice, "Cumul Pre AP Lower Reg Price"},
        {V::trvOperationalDemand, "Operational Demand"},
    };
    for (const auto& [value, caption] : rows)
        EXPECT_EQ(TRestBase::GetVariableName(value), QString::fromLatin1(caption));
    // A value without a definition takes the caption of trvUndefined.
    EXPECT_EQ(TRestBase::GetVariableName(static_cast<V>(200)), QStringLiteral("Undefined"));
}

TEST(RestApiDefsTest, DispatchPriceQueryForARegion)
{
    // The endpoint is the bare path; host and query string are not part of it.
    EXPECT_EQ(TRestElecDispatchPrice::GetURLEndpoint(Spec("NSW1", TSeriesFileSource::RESTElec)),
              QStringLiteral("/api/mms/v1/dispatch-price"));
    // Both ends of the range are written as period end times, so Start appears as 00:05 and not as
    // midnight. The column list comes from the record class, in a fixed order that begins with the
    // time column.
    EXPECT_EQ(TRestElecDispatchPrice::GetURLParams(Start, End, Spec("NSW1", TSeriesFileSource::RESTElec)),
              QStringLiteral("regionId=NSW1&startDate=2024-03-01T00:05:00&endDate=2024-03-02T16:40:00"
                             "&intervention=0&responseColumns=SETTLEMENTDATE,RAISE1SECRRP,RAISE6SECRRP,"
                             "RAISE60SECRRP,RAISE5MINRRP,RAISEREGRRP,LOWER1SECRRP,LOWER6SECRRP,LOWER60SECRRP,"
                             "LOWER5MINRRP,LOWERREGRRP"));
}

TEST(RestApiDefsTest, QueryMembersDependOnTheSpecification)
{
    // No node: no region member.
    EXPECT_EQ(TRestDataTradingPrice::GetURLParams(Start, End, Spec("", TSeriesFileSource::RESTTradingPrice)),
              QStringLiteral("startDate=2024-03-01T00:05:00&endDate=2024-03-02T16:40:00&intervention=0"
                             "&responseColumns=SETTLEMENTDATE,REGIONID,RRP,ROP"));
    // Latest-run sources carry no date range.
    for (TSeriesFileSource source :
         {TSeriesFileSource::RESTElecP5, TSeriesFileSource::RESTElecP30, TSeriesFileSource::RESTDataPredispatch}) {
        // The same class and the same Start and End are used for three sources, so it is the
        // source in the specification, not the class, that drops startDate and endDate.
        EXPECT_EQ(TRestOperationalDemandForecast::GetURLParams(Start, End, Spec("QLD1", source)),
                  QStringLiteral("regionId=QLD1&intervention=0"
                                 "&responseColumns=INTERVAL_DATETIME,REGIONID,OPERATIONAL_DEMAND"));
    }
    // Values are percent-encoded: a node name cannot break the query.
    EXPECT_EQ(TRestBase::BuildURLParams(Start, End, "A&B C+D#=%", false, {}),
              QStringLiteral("regionId=A%26B%20C%2BD%23%3D%25&intervention=0"));
    // Columns without a definition are skipped; with none left the member goes.
    const V unknown[] = {static_cast<V>(250)};
    // Value 250 lies beyond the 75 defined columns. The whole responseColumns member disappears,
    // name included, so the query never ends in an empty list. An empty node removes regionId in
    // the same way.
    EXPECT_EQ(TRestBase::BuildURLParams(Start, End, "", false, unknown), QStringLiteral("intervention=0"));
}

TEST(RestApiDefsTest, QueryDatesIgnoreTheUsersTimeSeparator)
{
    TFormatSettingsScope scope;
    // A full stop differs from the colon the queries need. A formatter that followed the user's
    // setting would give 12.30.00 here.
    FormatSettings().TimeSeparator = u'.';
    FormatSettings().DateSeparator = u'-';
    EXPECT_EQ(TRestBase::APIDateTimeToStr(EncodeDateTime(2024, 3, 1, 12, 30, 0, 0)), QStringLiteral("2024-03-01T12:30:00"));
    EXPECT_EQ(TRestBase::APIDateToStr(EncodeDate(2024, 3, 1)), QStringLiteral("2024-03-01"));
    // Sixty characters reach just into the end date: 13 for the region member, 30 for the start
    // member with its ampersand, 8 for "endDate=" and 9 of the date. That covers a complete time,
    // whose colons stay unescaped.
    EXPECT_EQ(TRestElecDispatchPrice::GetURLParams(Start, End, Spec("SA1", TSeriesFileSource::RESTElec)).left(60),
              QStringLiteral("regionId=SA1&startDate=2024-03-01T00:05:00&endDate=2024-03-0"));
}

// Reaches the static answers of an endpoint class through its type, so the table below can be
// filled from a class name alone. It doesn't suit TRestDataTradingSummary, whose path and interval
// calls throw.
template <class R>
struct TEndpoint
{
    static QString Path() { return R::GetURLEndpoint(Spec("VIC1", TSeriesFileSource::RESTElec)); }
    static int Interval() { return R::FixedPeriodInterval(); }
    static bool Trading() { return R::IsTradingData(); }
};

TEST(RestApiDefsTest, EndpointClassesAnswerPathIntervalAndTradingFlag)
{
    // Holds the three actual answers first and the three expected ones after them, in the order
    // the macro fills them.
    struct Row { QString Path; int Interval; bool Trading; const char* ExpectedPath; int ExpectedInterval; bool ExpectedTrading; };
// A type can't be a loop variable, so the macro turns each class name into stored values. The
// static calls run while the array is being built, before the first comparison.
#define QV_ROW(cls, path, interval, trading) \
    Row{TEndpoint<cls>::Path(), TEndpoint<cls>::Interval(), TEndpoint<cls>::Trading(), path, interval, trading}
    const Row rows[] = {
        QV_ROW(TRestElecDispatchPrice, "/api/mms/v1/dispatch-price", 5, false),
        QV_ROW(TRestElecP5MinRegionSolution, "/api/mms/v1/p5min-region-solution", 5, false),
        QV_ROW(TRestElecPreDispatchPrice, "/api/mms/v1/predispatch-price", 5, false),
        QV_ROW(TRestDataTradingPrice, "/api/data/v1/trading-price", 5, true),
        QV_ROW(TRestDataLatestPredispatchSummary, "/api/data/v1/latest-predispatch-summary", 5, false),
        QV_ROW(TRestDataDispatchSummary, "/api/data/v1/dispatch-summary", 5, false),
        QV_ROW(TRestDataP5MinRegionSolution, "/api/data/v1/p5min-region-solution", 5, false),
        QV_ROW(TRestDataSTPASARegionSolution, "/api/data/v1/stpasa-region-solution", 30, false),
        QV_ROW(TRestOperationalDemandActual, "/api/data/v1/operational-demand-actual", 30, false),
        QV_ROW(TRestOperationalDemandForecast, "/api/data/v1/operational-demand-forecast", 30, false),
    };
#undef QV_ROW
    for (const Row& row : rows) {
        // Names the failing endpoint, since the checks in the loop share the same source lines.
        SCOPED_TRACE(row.ExpectedPath);
        EXPECT_EQ(row.Path, QString::fromLatin1(row.ExpectedPath));
        EXPECT_EQ(row.Interval, row.ExpectedInterval);
        EXPECT_EQ(row.Trading, row.ExpectedTrading);
    }
    // Checked apart from the table because this class can answer the trading flag and the columns
    // without knowing which endpoint will be used.
    EXPECT_TRUE(TRestDataTradingSummary::IsTradingData());
    EXPECT_EQ(TRestDataTradingSummary::GetResponseColumns(),
              (std::vector<V>{V::trvSettlementDate, V::trvRegionId, V::trvTradingRRP, V::trvScheduledDemand}));
}

TEST(RestApiDefsTest, TradingSummaryLeavesPathAndIntervalToItsRequest)
{
    // Turns a thrown Exception into its message and a normal return into an empty string, so a
    // call that unexpectedly succeeds fails the comparison instead of passing unnoticed.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([] { TRestDataTradingSummary::GetEndPoint(); }),
              QStringLiteral("Trading data endpoint depends on transition date"));
    // Even a complete specification does not settle the path: the call fails with the same message
    // as GetEndPoint.
    EXPECT_EQ(message([] { TRestDataTradingSummary::GetURLEndpoint(Spec("NSW1", TSeriesFileSource::RESTTrading)); }),
              QStringLiteral("Trading data endpoint depends on transition date"));
    EXPECT_EQ(message([] { TRestDataTradingSummary::FixedPeriodInterval(); }),
              QStringLiteral("Trading data has a variable period interval"));
    TRestDataTradingSummary record;
    record.SETTLEMENTDATE = "2024-03-01T12:30:00.000";
    // A period needs a length as well as an end time, so the missing interval surfaces here too,
    // although the record's time is valid.
    EXPECT_EQ(message([&] { record.GetDatePeriod(); }), QStringLiteral("Trading data has a variable period interval"));
    // The end time depends on the record's text alone and stays available without an interval.
    EXPECT_EQ(record.GetDateTimeEnding(), EncodeDateTime(2024, 3, 1, 12, 30, 0, 0));
}

// One record of each class, filled, and a column of it read by name.
struct TFieldRow
{
    const char* Name;
    // Shared ownership lets several rows read one record, and keeps the records alive after the
    // function that fills them has returned.
    std::shared_ptr<TRestBase> Record;
    V Column;
    // An invalid QVariant stands for a column the record can't answer, which is different from a
    // field holding 0.
    QVariant Expected;
};

// Sets just the fields that the rows read. The fractional values, such as 12.5 and 77.25, are
// exact in binary floating point, so they can be compared without a tolerance.
std::vector<TFieldRow> OneRecordPerClass()
{
    auto dispatch = std::make_shared<TRestElecDispatchPrice>();
    dispatch->SETTLEMENTDATE = "2024-03-01T00:05:00";
    dispatch->LOWERREGAPCFLAG = 1;
    dispatch->RAISE6SECRRP = 12.5f;
    auto p5 = std::make_shared<TRestElecP5MinRegionSolution>();
    p5->INTERVAL_DATETIME = "2024-03-01T00:10:00";
    auto pd = std::make_shared<TRestElecPreDispatchPrice>();
    pd->DATETIME = "2024-03-01T00:30:00";
    pd->CUMUL_PRE_AP_LOWERREG_PRICE = 77.25f;
    auto tradingPrice = std::make_shared<TRestDataTradingPrice>();
    tradingPrice->REGIONID = "QLD1";
    tradingPrice->ROP = -3.5f;
    auto tradingSummary = std::make_shared<TRestDataTradingSummary>();
    tradingSummary->TOTALDEMAND = 6500.0f;
    auto latest = std::make_shared<TRestDataLatestPredispatchSummary>();
    latest->DEMAND_AND_NONSCHEDGEN = 7100.5f;
    auto dispatchSummary = std::make_shared<TRestDataDispatchSummary>();
    dispatchSummary->SETTLEMENTDATE = "2024-03-01T00:05:00.000";
    auto p5Data = std::make_shared<TRestDataP5MinRegionSolution>();
    p5Data->RUNNO = 3;
    auto stpasa = std::make_shared<TRestDataSTPASARegionSolution>();
    stpasa->INTERVAL_DATETIME = "2024-03-01T00:30:00.000";
    auto actual = std::make_shared<TRestOperationalDemandActual>();
    actual->OPERATIONAL_DEMAND = 5432.0f;
    auto forecast = std::make_shared<TRestOperationalDemandForecast>();
    forecast->REGIONID = "TAS1";
    // Besides plain reads, the rows cover two kinds of miss: a defined column that the class has
    // no field for, such as the settlement date of a predispatch price, which keeps its time in
    // DATETIME, and the value 99, which has no definition at all. Both give an invalid QVariant
    // and no exception.
    return {
        {"dispatch price", dispatch, V::trvLowerRegAPCFlag, 1},
        {"dispatch price", dispatch, V::trvRaise6SecRRP, 12.5f},
        {"dispatch price", dispatch, V::trvSettlementDate, "2024-03-01T00:05:00"},
        {"dispatch price", dispatch, V::trvOperationalDemand, QVariant()},
        {"p5 region solution", p5, V::trvIntervalDateTime, "2024-03-01T00:10:00"},
        {"predispatch price", pd, V::trvCumulPreAPLowerRegPrice, 77.25f},
        {"predispatch price", pd, V::trvSettlementDate, QVariant()},
        {"trading price", tradingPrice, V::trvRegionId, "QLD1"},
        {"trading price", tradingPrice, V::trvTradingROP, -3.5f},
        {"trading summary", tradingSummary, V::trvScheduledDemand, 6500.0f},
        {"latest predispatch summary", latest, V::trvEstimatedDemand, 7100.5f},
        {"dispatch summary", dispatchSummary, V::trvSettlementDate, "2024-03-01T00:05:00.000"},
        {"data p5 region solution", p5Data, V::trvRunNumber, 3},
        {"stpasa region solution", stpasa, V::trvIntervalDateTime, "2024-03-01T00:30:00.000"},
        {"operational demand actual", actual, V::trvOperationalDemand, 5432.0f},
        {"operational demand actual", actual, V::trvDispatchRRP, QVariant()},
        {"operational demand forecast", forecast, V::trvRegionId, "TAS1"},
        {"undefined column", forecast, static_cast<V>(99), QVariant()},
    };
}

TEST(RestApiDefsTest, FieldsAreReadByColumnNameForEachRecordClass)
{
    for (const TFieldRow& row : OneRecordPerClass()) {
        SCOPED_TRACE(row.Name);
        SCOPED_TRACE(TRestBase::GetVariableName(row.Column).toStdString());
        // The read goes through the base class pointer, so the field has to be found from the
        // record's actual class.
        EXPECT_EQ(row.Record->GetValue(row.Column), row.Expected);
    }
}

TEST(RestApiDefsTest, ColumnsReadAsNumbers)
{
    TRestElecDispatchPrice r;
    r.APCFLAG = 1;
    r.RRP = 87.5f;
    // Without a template argument the result is a double, and an integer flag is converted to it.
    EXPECT_EQ(GetRestVariableValue(r, V::trvAPCFlag), 1.0);
    EXPECT_EQ(GetRestVariableValue<float>(r, V::trvDispatchRRP), 87.5f);
    // Only RRP was set, yet the trading column answers 87.5 as well: both enumerators carry the
    // JSON name RRP and so reach the same field.
    EXPECT_EQ(GetRestVariableValue(r, V::trvTradingRRP), 87.5);
    // No such field, no definition: 0.
    EXPECT_EQ(GetRestVariableValue(r, V::trvOperationalDemand), 0.0);
    // A 0 from this function can thus mean a missing column as well as a real zero. Callers that
    // must tell them apart should use GetValue, which returns an invalid QVariant for a miss.
    EXPECT_EQ(GetRestVariableValue(r, static_cast<V>(99)), 0.0);
    // Text does not become a number.
    EXPECT_THROW(GetRestVariableValue(r, V::trvRegionId), EVariantTypeCastError);
    EXPECT_THROW(GetRestVariableValue<float>(r, V::trvSettlementDate), EVariantTypeCastError);
}

TEST(RestApiDefsTest, EveryJsonNameButUndefinedIsAFieldOfARecordClass)
{
    // A new record class has to be added to this list by hand, or columns that exist in it alone
    // will be reported as missing.
    const TRttiClass* classes[] = {
        &TRestElecDispatchPrice::StaticClassInfo(),       &TRestElecP5MinRegionSolution::StaticClassInfo(),
        &TRestElecPreDispatchPrice::StaticClassInfo(),    &TRestDataTradingPrice::StaticClassInfo(),
        &TRestDataTradingSummary::StaticClassInfo(),      &TRestDataLatestPredispatchSummary::StaticClassInfo(),
        &TRestDataDispatchSummary::StaticClassInfo(),     &TRestDataP5MinRegionSolution::StaticClassInfo(),
        &TRestDataSTPASARegionSolution::StaticClassInfo(), &TRestOperationalDemandActual::StaticClassInfo(),
        &TRestOperationalDemandForecast::StaticClassInfo()};
    // Field names from the classes are merged, so a column passes if at least one class has it.
    QSet<QString> fields;
    for (const TRttiClass* c : classes)
        for (const TRttiMember* m : c->GetMembers(TRttiMemberKind::Field))
            fields.insert(m->Name);
    // Starts at 1 to leave out trvUndefined, whose name must not match a field, as checked after
    // the loop.
    for (int i = 1; i < RestVariableCount; ++i) {
        const QString json = TRestVariableHolder::Instance().Find(static_cast<V>(i))->JSONVariableName;
        EXPECT_TRUE(fields.contains(json)) << json.toStdString();
    }
    EXPECT_FALSE(fields.contains(QStringLiteral("UNDEFINED")));
    // A deliberate count: adding or removing a field in the shared base class has to be matched
    // here.
    EXPECT_EQ(TRestElec::StaticClassInfo().GetMembers(TRttiMemberKind::Field).size(), 67u);
}

TEST(RestApiDefsTest, RecordTextListsSharedColumnsTwice)
{
    TRestElecDispatchPrice r;
    r.RUNNO = 2;
    r.REGIONID = "NSW1";
    r.RRP = 95.5f;
    r.SETTLEMENTDATE = "2024-03-01T00:05:00";
    // Lines end in CR LF on every platform, so splitting on a bare line feed would leave a stray
    // character on each line.
    const QStringList lines = r.ToString().split(QStringLiteral("\r\n"));
    // The text follows the column order: settlement date, run number and region have the values 1,
    // 2 and 3, and trvUndefined gives no line.
    EXPECT_EQ(lines.first(), QStringLiteral("SETTLEMENTDATE:2024-03-01T00:05:00"));
    EXPECT_EQ(lines[1], QStringLiteral("RUNNO:2"));
    EXPECT_EQ(lines[2], QStringLiteral("REGIONID:NSW1"));
    // The text is built column by column, so the one RRP field is printed for the dispatch column
    // and again for the trading column.
    EXPECT_EQ(lines.count(QStringLiteral("RRP:95.5")), 2);
    // A number the record was not given is missing, not 0.
    EXPECT_EQ(lines.count(QStringLiteral("ROP:NAN")), 2);
    // The last record line also ends in a line break, which leaves an empty string after the
    // split. The count below subtracts it.
    EXPECT_TRUE(lines.last().isEmpty());
    // One line per column and field: the 75 columns less UNDEFINED and the four
    // this record has no field for (DATETIME, INTERVAL_DATETIME,
    // DEMAND_AND_NONSCHEDGEN, OPERATIONAL_DEMAND).
    EXPECT_EQ(lines.size() - 1, 70);
}

TEST(RestApiDefsTest, RecordTimesAreReadByFixedForms)
{
    struct Row { const char* Text; TDateTime Expected; };
    // A TDateTime counts days, so the fractions of a second in the rows below are added as
    // milliseconds divided by the milliseconds in a day.
    const TDateTime t = EncodeDateTime(2024, 3, 1, 12, 30, 0, 0);
    const Row mms[] = {
        {"2024-03-01T12:30:00", t},
        {"2024-03-01 12:30:00", t},
        {"2024/03/01 12:30:00", t},
        {"2024-03-01T12:30:00.5", t + 500 / MSecsPerDay},
        {"2024-03-01T12:30:00.250000", t + 250 / MSecsPerDay},
    };
    // The settings below use full stops throughout and put the day first. A reader that followed
    // them could not take in the forms listed above.
    TFormatSettingsScope scope;
    FormatSettings().DateSeparator = u'.';
    FormatSettings().TimeSeparator = u'.';
    FormatSettings().ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    for (const Row& row : mms) {
        SCOPED_TRACE(row.Text);
        TRestElecDispatchPrice r;
        r.SETTLEMENTDATE = row.Text;
        // The tolerance of 1e-9 day is under a tenth of a millisecond. It absorbs rounding, while
        // half a second, about 5.8e-6 of a day, is far larger.
        EXPECT_NEAR(r.GetDateTimeEnding(), row.Expected, 1e-9);
    }
    // Apart from the empty text, the entries break the form in different ways: day first, no time,
    // no seconds, a zone letter, a point without digits, month 13 and mixed date separators. They
    // are refused with an exception, not read as far as possible.
    for (const char* bad : {"", "01/03/2024 12:30:00", "2024-03-01", "2024-03-01T12:30", "2024-03-01T12:30:00Z",
                            "2024-03-01T12:30:00.", "2024-13-01T12:30:00", "2024-03/01T12:30:00"}) {
        SCOPED_TRACE(bad);
        TRestElecPreDispatchPrice r;
        r.DATETIME = bad;
        EXPECT_THROW(r.GetDateTimeEnding(), EConvertError);
    }
    // The data family reads its fixed ISO form; a time without milliseconds is whole
    // seconds.
    TRestDataDispatchSummary d;
    // Compared exactly, as neither text has a fraction to round. The two spellings must give the
    // same instant.
    for (const char* text : {"2024-03-01T12:30:00.000", "2024-03-01T12:30:00"}) {
        d.SETTLEMENTDATE = text;
        EXPECT_EQ(d.GetDateTimeEnding(), t) << text;
    }
    TRestOperationalDemandActual demand;
    demand.INTERVAL_DATETIME = "2024-03-01T12:30:00";
    EXPECT_EQ(demand.GetDateTimeEnding(), t);
    for (const char* bad : {"not a time", "2024-03-01T12:30:0x", "2024-03-01T12:30"}) {
        d.SETTLEMENTDATE = bad;
        // The period is derived from the end time, so an unreadable text surfaces through
        // GetDatePeriod as the same kind of exception.
        EXPECT_THROW(d.GetDatePeriod(), EConvertError) << bad;
    }
    d.SETTLEMENTDATE = "2024-03-01T12:30:0x";
    try {
        d.GetDateTimeEnding();
    } catch (const EConvertError& e) {
        // The message quotes the text as received, so the offending value can be recognised from
        // the error alone.
        EXPECT_EQ(e.Message(), "'2024-03-01T12:30:0x' is not a valid date and time");
    }
}

TEST(RestApiDefsTest, DatePeriodEndsAtTheRecordsTime)
{
    TRestElecDispatchPrice dispatch;
    dispatch.SETTLEMENTDATE = "2024-03-01T00:05:00";
    // 00:05 closes the first 5-minute period of the day, so periods are numbered from 1.
    EXPECT_EQ(dispatch.GetDatePeriod(), TDatePeriod::Create(2024, 3, 1, 1, 5));
    // A 30-minute record ending at midnight is the last period of the day before.
    TRestOperationalDemandActual demand;
    demand.INTERVAL_DATETIME = "2024-03-02T00:00:00.000";
    // 48 periods of 30 minutes make 1440 minutes. Midnight at the start of 2 March is therefore
    // period 48 of 1 March, and there is no period 0.
    EXPECT_EQ(demand.GetDatePeriod(), TDatePeriod::Create(2024, 3, 1, 48, 30));
    TRestDataSTPASARegionSolution stpasa;
    stpasa.INTERVAL_DATETIME = "2024-03-01T01:00:00.000";
    // 01:00 is 60 minutes after midnight, which gives period 2 at this class's 30-minute interval.
    EXPECT_EQ(stpasa.GetDatePeriod(), TDatePeriod::Create(2024, 3, 1, 2, 30));
}

TEST(RestApiDefsTest, RecordDatumCarriesTheRecordAndNamesItsClass)
{
    TRestDataTradingPrice record;
    record.REGIONID = "VIC1";
    record.RRP = 55.0f;
    record.SETTLEMENTDATE = "2024-03-01T00:30:00.000";
    // Trading prices use a 5-minute interval, so 00:30 gives period 6 of the day.
    const TDatePeriod period = record.GetDatePeriod();
    const ITimeSeriesDatumPtr d = MakeDatum<TTimeSeriesRestGeneric<TRestDataTradingPrice>>(period, record);
    EXPECT_EQ(d->GetType(), TTimeSeriesDatumType::typeRestGeneric);
    EXPECT_EQ(d->GetTimestamp(), period);
    try {
        // The datum wraps a whole record and has no single number to offer. Callers have to fetch
        // the object and choose a column.
        d->AsFloat();
        FAIL() << "AsFloat answered";
    } catch (const EBadTimeSeriesDatumCall& e) {
        // The class name in the message carries its RestApiDefs prefix, so renaming the unit or
        // the class changes this text.
        EXPECT_EQ(e.Message(), QStringLiteral("TTimeSeriesRestGeneric<RestApiDefs.TRestDataTradingPrice> is not a Float"));
    }
    // The cast to TRestBase is enough to read columns by enumerator, so a consumer need not know
    // the concrete record class.
    const auto* rest = dynamic_cast<const TRestBase*>(d->AsObject());
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetValue(V::trvRegionId), QVariant("VIC1"));
    EXPECT_EQ(GetRestVariableValue(*rest, V::trvTradingRRP), 55.0);
    // Compares addresses, which relies on StaticClassInfo returning the same object on each call.
    // The check is fatal because the next line dereferences the pointer.
    ASSERT_EQ(d->GetTypeInfo(), &TRestDataTradingPrice::StaticClassInfo());
    // The class information leads up to the family base, so a consumer can recognise the data
    // family without listing its classes.
    EXPECT_TRUE(d->GetTypeInfo()->InheritsFrom(TRestElecData::StaticClassInfo()));
}

} // namespace
} // namespace qv
