/*
 * Checks how the live line processors turn report rows into series, periods and values, and which
 * error a bad file raises. Each test builds CSV lines, sends them with Feed through
 * ProcessLiveFile into a processor that writes to a recorder, and then reads the recorder back.
 * Tests of replacing forecast files call ClearExisting before Feed. DispatchFile and P5File supply
 * rows to several tests, so a change to one of their rows can alter expectations in more than one
 * place.
 */
#include "LiveAvalancheRecorder.h"
#include "LiveLineProcessors.h"

#include "ExceptionMessage.h"
#include "ZuExceptions.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// Shared ownership lets the test keep reading the recorder after the processor that wrote to it is
// gone.
std::shared_ptr<TLiveAvalancheRecorder> NewRecorder() { return std::make_shared<TLiveAvalancheRecorder>(); }

void Feed(TLineProcessor& p, const QStringList& lines, const QString& name = QStringLiteral("PUBLIC_TEST.CSV"))
{
    ProcessLiveFile(p, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), name);
}

TSeriesSpec Spec(TNodeType type, const QString& node, TVariable v, TSeriesFileSource s = TSeriesFileSource::Dispatch)
{
    return TSeriesSpec::Create(type, node, v, s);
}

// The source defaults to Dispatch and is part of the key, so a forecast test has to name its own
// source or the lookup finds nothing.
TSeriesSpec RegionSpec(const QString& node, TVariable v, TSeriesFileSource s = TSeriesFileSource::Dispatch)
{
    return Spec(TNodeType::Region, node, v, s);
}

// A value, or NaN standing for none.
double At(const TLiveAvalancheRecorder& r, const TSeriesSpec& s, TDatePeriod p)
{
    // NaN equals nothing, itself included, so a missing value fails EXPECT_DOUBLE_EQ. An expected
    // absence has to be tested with std::isnan.
    const auto v = r.Value(s, p);
    return v ? v->AsFloat() : std::nan("");
}

// The market day starts at 04:00, so interval 001 of a day ends at 04:05 and 002 at 04:10,
// matching the settlement times in the rows of DispatchFile.
const TDatePeriod DI1 = TDatePeriod::CreateFromDIString(u"20240101001");
const TDatePeriod DI2 = TDatePeriod::CreateFromDIString(u"20240101002");

// The argument becomes the INTERVENTION of the CASE_SOLUTION row, which decides between the two
// NSW1 REGIONSUM rows: "0" selects the demand of 7000 and "1" that of 7100. The interconnector has
// a row for 0 only, so a case of 1 leaves it without values.
QStringList DispatchFile(const QString& caseIntervention)
{
    // The constraint rows surround the binding limit. Marginal values of 0.0005 and -0.001 do not
    // bind, -0.0011 does, and the sign does not matter. C_OTHERCASE has a large value but belongs
    // to intervention 1, and C_LOOSE is alone in the second interval.
    return {
        QStringLiteral("C,NEMP.WORLD,DISPATCHIS,AEMO,PUBLIC,2024/01/01,04:05:00,0000000400000001,DISPATCHIS,0000000400000001"),
        QStringLiteral("I,DISPATCH,CASE_SOLUTION,2,SETTLEMENTDATE,RUNNO,INTERVENTION,CASESUBTYPE"),
        QStringLiteral("D,DISPATCH,CASE_SOLUTION,2,\"2024/01/01 04:05:00\",1,%1,").arg(caseIntervention),
        QStringLiteral("I,DISPATCH,PRICE,5,SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,RRP"),
        QStringLiteral("D,DISPATCH,PRICE,5,\"2024/01/01 04:05:00\",1,NSW1,20240101001,0,50.5"),
        QStringLiteral("D,DISPATCH,PRICE,5,\"2024/01/01 04:05:00\",1,VIC1,20240101001,1,60"),
        QStringLiteral("D,OTHER,PRICE,5,\"2024/01/01 04:05:00\",1,QLD1,20240101001,0,70"),
        QStringLiteral("C,DISPATCH,PRICE,5,\"2024/01/01 04:05:00\",1,SA1,20240101001,0,80"),
        QStringLiteral("I,DISPATCH,REGIONSUM,8,SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,TOTALDEMAND,"
                       "AVAILABLEGENERATION,DISPATCHABLEGENERATION,DEMAND_AND_NONSCHEDGEN,SEMISCHEDULE_CLEAREDMW,"
                       "TOTALINTERMITTENTGENERATION"),
        QStringLiteral("D,DISPATCH,REGIONSUM,8,\"2024/01/01 04:05:00\",1,NSW1,20240101001,0,7000,,7200,7300,7400,7500"),
        QStringLiteral("D,DISPATCH,REGIONSUM,8,\"2024/01/01 04:05:00\",1,NSW1,20240101001,1,7100,8100,8200,8300,8400,8500"),
        QStringLiteral("I,DISPATCH,INTERCONNECTORRES,3,SETTLEMENTDATE,RUNNO,INTERCONNECTORID,DISPATCHINTERVAL,"
                       "INTERVENTION,METEREDMWFLOW,EXPORTLIMIT,IMPORTLIMIT"),
        QStringLiteral("D,DISPATCH,INTERCONNECTORRES,3,\"2024/01/01 04:05:00\",1,VIC1-NSW1,20240101001,0,-120.5,900,-800"),
        QStringLiteral("I,DISPATCH,CONSTRAINT,5,SETTLEMENTDATE,RUNNO,CONSTRAINTID,DISPATCHINTERVAL,INTERVENTION,RHS,"
                       "MARGINALVALUE"),
        QStringLiteral("D,DISPATCH,CONSTRAINT,5,\"2024/01/01 04:05:00\",1,C_HALF,20240101001,0,10,0.0005"),
        QStringLiteral("D,DISPATCH,CONSTRAINT,5,\"2024/01/01 04:05:00\",1,C_EDGE,20240101001,0,11,-0.001"),
        QStringLiteral("D,DISPATCH,CONSTRAINT,5,\"2024/01/01 04:05:00\",1,C_BIND,20240101001,0,12.5,-0.0011"),
        QStringLiteral("D,DISPATCH,CONSTRAINT,5,\"2024/01/01 04:05:00\",1,C_TWO,20240101001,0,300,25"),
        QStringLiteral("D,DISPATCH,CONSTRAINT,5,\"2024/01/01 04:05:00\",1,C_OTHERCASE,20240101001,1,1,99"),
        QStringLiteral("D,DISPATCH,CONSTRAINT,5,\"2024/01/01 04:10:00\",1,C_LOOSE,20240101002,0,13,0"),
        QStringLiteral("C,\"END OF REPORT\",22"),
    };
}

TEST(LiveLineProcessors, DispatchTakesTheCaseSolutionsInterventionAndPricesWithoutIt)
{
    struct Case
    {
        const char* intervention;
        double demand;
        double flow;
    };
    // The same rows are read under both case interventions. A NaN flow in the table means that no
    // flow may be stored.
    for (const Case c : {Case{"0", 7000, -120.5}, Case{"1", 7100, std::nan("")}}) {
        SCOPED_TRACE(c.intervention);
        const auto r = NewRecorder();
        TDispatchLineProcessor p(r);
        Feed(p, DispatchFile(QString::fromLatin1(c.intervention)));
        // Prices only of rows without intervention, whatever the case.
        EXPECT_DOUBLE_EQ(At(*r, RegionSpec("NSW1", TVariable::DispatchRRP), DI1), 50.5);
        // The VIC1 price row has intervention 1 and is dropped even when the case itself has
        // intervention 1.
        EXPECT_TRUE(std::isnan(At(*r, RegionSpec("VIC1", TVariable::DispatchRRP), DI1)));
        // Another report's rows and "C" rows are ignored.
        EXPECT_FALSE(r->Values.contains(RegionSpec("QLD1", TVariable::DispatchRRP)));
        EXPECT_FALSE(r->Values.contains(RegionSpec("SA1", TVariable::DispatchRRP)));
        EXPECT_DOUBLE_EQ(At(*r, RegionSpec("NSW1", TVariable::ScheduledDemand), DI1), c.demand);
        const double flow = At(*r, Spec(TNodeType::Interc, "VIC1-NSW1", TVariable::Flow), DI1);
        // The NaN case needs its own branch, since comparing NaN with NaN is false. The plain ==
        // is exact here because -120.5 has an exact binary form.
        EXPECT_TRUE(std::isnan(c.flow) ? std::isnan(flow) : flow == c.flow);
    }
}

TEST(LiveLineProcessors, DispatchRegionColumnsAndAnEmptyField)
{
    const auto r = NewRecorder();
    TDispatchLineProcessor p(r);
    Feed(p, DispatchFile("0"));
    // Each column of the row holds a different number, so a swapped mapping would show:
    // DISPATCHABLEGENERATION gives Gen 7200, DEMAND_AND_NONSCHEDGEN gives EstimatedDemand 7300,
    // and TOTALINTERMITTENTGENERATION gives NonSchedGen 7500.
    const struct
    {
        TVariable v;
        double value;
    } cases[] = {{TVariable::ScheduledDemand, 7000}, {TVariable::Gen, 7200}, {TVariable::EstimatedDemand, 7300},
                 {TVariable::SemiSchedGen, 7400}, {TVariable::NonSchedGen, 7500}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(At(*r, RegionSpec("NSW1", c.v), DI1), c.value);
    // The empty AVAILABLEGENERATION field inserted nothing, not even from the other row.
    EXPECT_FALSE(r->Values.contains(RegionSpec("NSW1", TVariable::Avail)));
    EXPECT_DOUBLE_EQ(At(*r, Spec(TNodeType::Interc, "VIC1-NSW1", TVariable::ExportLimit), DI1), 900);
    // The import limit keeps the negative sign it has in the file.
    EXPECT_DOUBLE_EQ(At(*r, Spec(TNodeType::Interc, "VIC1-NSW1", TVariable::ImportLimit), DI1), -800);
}

TEST(LiveLineProcessors, BindingConstraintsOfAnIntervalBecomeOneDatum)
{
    const auto r = NewRecorder();
    TDispatchLineProcessor p(r);
    Feed(p, DispatchFile("0"));
    // Constraints are not filed as series of their own. One Listing series holds, for each
    // interval, a single datum with the whole set.
    const auto listing = Spec(TNodeType::Constraints, QString(), TVariable::Listing);
    const auto datum = r->Value(listing, DI1);
    // An ASSERT rather than an EXPECT, because the loop below dereferences the datum.
    ASSERT_TRUE(datum);
    QList<TConstraintValue> got;
    for (const auto& v : *datum->AsConstraintSet())
        got.append(v);
    // Of the five rows for the first interval, C_HALF and C_EDGE are too small and C_OTHERCASE has
    // the wrong intervention, which leaves two. The test must stop on another count, as the lines
    // below index the list.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].Name, "C_BIND");
    EXPECT_FLOAT_EQ(got[0].Limit, 12.5f);
    EXPECT_FLOAT_EQ(got[0].MarginalValue, -0.0011f);
    EXPECT_EQ(got[1].Name, "C_TWO");
    EXPECT_FLOAT_EQ(got[1].Limit, 300.0f);
    // The interval whose only constraint does not bind has no datum.
    EXPECT_FALSE(r->Value(listing, DI2));
    // One period in the series shows that the second interval did not get an empty set either.
    EXPECT_EQ(r->Values.value(listing).size(), 1u);
}

// Builds a header and one NSW1 row per interval. The price is 88 and the other value columns count
// from 1 to 6 in header order, so an expected number tells its column, such as 6 for
// TOTALINTERMITTENTGENERATION. The report name changes only in the data rows; the header keeps
// P5MIN.
QStringList P5File(const QStringList& intervals, const QString& report = QStringLiteral("P5MIN"))
{
    QStringList lines{QStringLiteral("C,NEMP.WORLD,P5MIN,AEMO,PUBLIC,2024/01/01,04:05:00,0,P5MIN,0"),
                      QStringLiteral("I,P5MIN,REGIONSOLUTION,7,RUN_DATETIME,INTERVENTION,INTERVAL_DATETIME,REGIONID,RRP,"
                                     "TOTALDEMAND,DEMAND_AND_NONSCHEDGEN,AVAILABLEGENERATION,DISPATCHABLEGENERATION,"
                                     "SEMISCHEDULE_CLEAREDMW,TOTALINTERMITTENTGENERATION")};
    for (const QString& at : intervals)
        lines.append(QStringLiteral("D,%1,REGIONSOLUTION,7,\"2024/01/01 04:05:00\",0,\"%2\",NSW1,88,1,2,3,4,5,6")
                         .arg(report, at));
    lines.append(QStringLiteral("C,\"END OF REPORT\",9"));
    return lines;
}

TEST(LiveLineProcessors, AP5FileReplacesTheOldP5Values)
{
    const auto r = NewRecorder();
    const auto price = RegionSpec("NSW1", TVariable::DispatchRRP, TSeriesFileSource::P5);
    // Gives the 5-minute period that ends at the time: 04:15 is 255 minutes, so period 51, and
    // 04:20 is period 52.
    const auto at = [](int h, int m) { return TDatePeriod::Create(2024, 1, 1, (h * 60 + m) / 5, 5); };
    {
        // Each file gets a processor of its own, and the first is destroyed before the second is
        // made. The recorder outlives both and carries the old values over to the second file.
        TP5LineProcessor p(r);
        p.ClearExisting();
        Feed(p, P5File({"2024/01/01 04:10:00", "2024/01/01 04:15:00"}));
    }
    EXPECT_DOUBLE_EQ(At(*r, price, at(4, 15)), 88);
    // Another report name is taken by the processors without a schema.
    TP5LineProcessor p(r);
    p.ClearExisting();
    Feed(p, P5File({"2024/01/01 04:20:00"}, QStringLiteral("ANY")));
    // The second file has no row for 04:15, so this value can only have gone through the clear and
    // not through an overwrite.
    EXPECT_TRUE(std::isnan(At(*r, price, at(4, 15))));
    EXPECT_DOUBLE_EQ(At(*r, price, at(4, 20)), 88);
    EXPECT_DOUBLE_EQ(At(*r, RegionSpec("NSW1", TVariable::NonSchedGen, TSeriesFileSource::P5), at(4, 20)), 6);
    EXPECT_EQ(r->Clears, (QList<TSeriesFileSource>{TSeriesFileSource::P5, TSeriesFileSource::P5}));
}

TEST(LiveLineProcessors, AFailingForecastFileLeavesTheSourceAsItWas)
{
    const auto r = NewRecorder();
    const auto price = RegionSpec("NSW1", TVariable::DispatchRRP, TSeriesFileSource::P5);
    // Period 50 ends at 250 minutes, the 04:10 of the good file.
    const TDatePeriod first = TDatePeriod::Create(2024, 1, 1, 50, 5);
    {
        TP5LineProcessor p(r);
        p.ClearExisting();
        Feed(p, P5File({"2024/01/01 04:10:00"}));
    }
    auto bad = P5File({"2024/01/01 04:15:00", "2024/01/01 04:20:00"});
    // Index 3 is the second data row, so the 04:15 row before it parses well. That makes the test
    // cover values read before the failure, not just the failing row.
    bad[3].replace(QStringLiteral(",88,"), QStringLiteral(",8x8,"));
    TP5LineProcessor p(r);
    p.ClearExisting();
    EXPECT_EQ(MessageOf<EDataFailure>([&] { Feed(p, bad, QStringLiteral("PUBLIC_P5MIN_X.CSV")); }),
              "PUBLIC_P5MIN_X.CSV: Parse error on line 4: '8x8' is not a valid floating point value");
    EXPECT_DOUBLE_EQ(At(*r, price, first), 88);
    // The one clear is that of the good file. ClearExisting was called for the bad file as well,
    // but its clear must not reach the cache when parsing fails.
    EXPECT_EQ(r->Clears.size(), 1);
    // Still a single period, so the good 04:15 row of the failed file was held back too.
    EXPECT_EQ(r->Values.value(price).size(), 1u);
}

TEST(LiveLineProcessors, BadInputNamesTheFileAndLine)
{
    struct Case
    {
        const char* name;
        QStringList lines;
        const char* message;
    };
    const Case cases[] = {
        {"missing value column",
         {QStringLiteral("I,P5MIN,REGIONSOLUTION,7,INTERVAL_DATETIME,REGIONID,RRP")},
         "F.CSV: Parse error on line 1: Missing column: TOTALDEMAND"},
        {"missing key column",
         {QStringLiteral("I,DISPATCH,PRICE,5,DISPATCHINTERVAL,INTERVENTION,RRP")},
         "F.CSV: Parse error on line 1: Missing column: REGIONID"},
        {"bad market timestamp",
         {QStringLiteral("I,DEMO,UNIT_SCADA,1,SETTLEMENTDATE,DUID,SCADAVALUE"),
          QStringLiteral("D,DEMO,UNIT_SCADA,1,2024/01,U1,5")},
         "F.CSV: Parse error on line 2: Could not convert AEMO timestamp: 2024/01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = NewRecorder();
        std::unique_ptr<TLineProcessor> p;
        // The processor is picked from the header text. A header can contain both words, as
        // "I,DISPATCH,UNIT_SCADA" does, so SCADA has to be tested before DISPATCH.
        if (c.lines[0].contains("SCADA"))
            p = std::make_unique<TScadaLineProcessor>(r);
        else if (c.lines[0].contains("DISPATCH"))
            p = std::make_unique<TDispatchLineProcessor>(r);
        else
            p = std::make_unique<TP5LineProcessor>(r);
        EXPECT_EQ(MessageOf<EDataFailure>([&] { Feed(*p, c.lines, QStringLiteral("F.CSV")); }), c.message);
    }
    // A bad dispatch interval raises the date reader's conversion error, named.
    const auto r = NewRecorder();
    TDispatchLineProcessor p(r);
    const QString message = MessageOf<EDataFailure>([&] {
        Feed(p,
             {QStringLiteral("I,DISPATCH,PRICE,5,REGIONID,DISPATCHINTERVAL,INTERVENTION,RRP"),
              QStringLiteral("D,DISPATCH,PRICE,5,NSW1,2024X101001,0,5")},
             QStringLiteral("F.CSV"));
    });
    // Only the start is compared, because the rest of the text comes from the date reader.
    EXPECT_TRUE(message.startsWith("F.CSV: Parse error on line 2: ")) << message.toStdString();
}

TEST(LiveLineProcessors, MTPASAChoosesItsSemiScheduledColumnByTheFilesDate)
{
    // The %1 takes the name of the semi-scheduled column, and the two candidates differ by a
    // single D. The row fits either header because the position stays the same.
    const QString header = QStringLiteral("I,MTPASA,REGIONRESULT,1,DAY,REGIONID,AGGREGATEINSTALLEDCAPACITY,%1,"
                                          "TOTALINTERMITTENTGEN50");
    const QString row = QStringLiteral("D,MTPASA,REGIONRESULT,1,\"2024/01/02 00:00:00\",QLD1,10000,700,300");
    // The DAY value is read as the end of a period, so the day is stored at the 5-minute period
    // ending at its midnight.
    const TDatePeriod day = TDatePeriod::CreateFromTimeEnding(EncodeDate(2024, 1, 2), 5);
    struct Case
    {
        const char* file;
        const char* column;
    };
    // Names dated 2020-12-14 and 2021-01-01 expect the spelling without the D; one dated
    // 2019-01-01 and one without a date expect the spelling with it.
    const Case cases[] = {{"/tmp/x/PUBLIC_MTPASA_20210101000000_0000000300000001.CSV", "TOTALSEMISCHEDULEGEN50"},
                          {"/tmp/x/PUBLIC_MTPASA_20201214000000_0000000300000001.CSV", "TOTALSEMISCHEDULEGEN50"},
                          {"/tmp/x/PUBLIC_MTPASA_20190101000000_0000000300000001.CSV", "TOTALSEMISCHEDULEDGEN50"},
                          {"/tmp/x/MTPASA_WITHOUT_DATE.CSV", "TOTALSEMISCHEDULEDGEN50"}};
    const QString other[] = {QStringLiteral("TOTALSEMISCHEDULEDGEN50"), QStringLiteral("TOTALSEMISCHEDULEGEN50")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = NewRecorder();
        // The column is chosen from the name given to the constructor, so a processor has to be
        // made anew for each file.
        TMTPASALineProcessor p(r, c.file);
        p.ClearExisting();
        Feed(p, {header.arg(c.column), row}, c.file);
        EXPECT_DOUBLE_EQ(At(*r, RegionSpec("QLD1", TVariable::SemiSchedGen, TSeriesFileSource::MTPASA), day), 700);
        EXPECT_DOUBLE_EQ(At(*r, RegionSpec("QLD1", TVariable::Avail, TSeriesFileSource::MTPASA), day), 10000);
        // A header with the other name lacks the chosen one.
        const QString wrong = other[0] == c.column ? other[1] : other[0];
        // This one is fed under the name M.CSV yet still asks for the column of c.file, which
        // shows that the name passed with the data serves the message and not the choice.
        TMTPASALineProcessor q(r, c.file);
        EXPECT_EQ(MessageOf<EDataFailure>([&] { Feed(q, {header.arg(wrong), row}, "M.CSV"); }),
                  QStringLiteral("M.CSV: Parse error on line 1: Missing column: ") + c.column);
    }
}

TEST(LiveLineProcessors, ScadaValueLandsInThePeriodEndingAtItsTime)
{
    const auto r = NewRecorder();
    TScadaLineProcessor p(r);
    // Covers a normal row, a row with an empty value and a row of another report name, which this
    // processor accepts.
    Feed(p, {QStringLiteral("C,NEMP.WORLD,DISPATCHSCADA,AEMO,PUBLIC,2024/01/01,00:05:00,0,DISPATCHSCADA,0"),
             QStringLiteral("I,DISPATCH,UNIT_SCADA,1,SETTLEMENTDATE,DUID,SCADAVALUE"),
             QStringLiteral("D,DISPATCH,UNIT_SCADA,1,\"2024/01/01 00:05:00\",BW01,512.25"),
             QStringLiteral("D,DISPATCH,UNIT_SCADA,1,\"2024/01/01 00:05:00\",BW02,"),
             QStringLiteral("D,ELSEWHERE,UNIT_SCADA,1,\"2024/01/01 00:10:00\",BW01,1")});
    const auto unit = Spec(TNodeType::GenUnit, "BW01", TVariable::Initial);
    // 00:05 is the end of the first 5-minute period of the day, so the value belongs to period 1,
    // and the one at 00:10 to period 2.
    EXPECT_DOUBLE_EQ(At(*r, unit, TDatePeriod::Create(2024, 1, 1, 1, 5)), 512.25);
    EXPECT_DOUBLE_EQ(At(*r, unit, TDatePeriod::Create(2024, 1, 1, 2, 5)), 1);
    // An empty value field stores nothing, rather than a zero.
    EXPECT_FALSE(r->Values.contains(Spec(TNodeType::GenUnit, "BW02", TVariable::Initial)));
}

TEST(LiveLineProcessors, STPASAAndP30TakeTheirRunsOnly)
{
    const auto r = NewRecorder();
    TSTPASALineProcessor s(r);
    s.ClearExisting();
    // Of the two rows only the one with RUNTYPE LOR counts; the OUTAGE_LRC row for 05:00 is
    // skipped. The run time is just "x" and raises no error, so that column is not parsed as a
    // date.
    Feed(s, {QStringLiteral("I,STPASA,REGIONSOLUTION,1,RUN_DATETIME,INTERVAL_DATETIME,REGIONID,RUNTYPE,DEMAND50,"
                            "DEMAND_AND_NONSCHEDGEN,AGGREGATECAPACITYAVAILABLE,LOR_SEMISCHEDULEDCAPACITY,"
                            "TOTALINTERMITTENTGENERATION"),
             QStringLiteral("D,STPASA,REGIONSOLUTION,1,x,\"2024/01/02 04:30:00\",SA1,LOR,1500,1,2,3,4"),
             QStringLiteral("D,STPASA,REGIONSOLUTION,1,x,\"2024/01/02 05:00:00\",SA1,OUTAGE_LRC,1600,1,2,3,4")});
    const auto demand = RegionSpec("SA1", TVariable::ScheduledDemand, TSeriesFileSource::STPASA);
    EXPECT_EQ(r->Values.value(demand).size(), 1u);
    EXPECT_DOUBLE_EQ(At(*r, demand, TDatePeriod::CreateFromTimeEnding(EncodeDateTime(2024, 1, 2, 4, 30, 0, 0), 5)),
                     1500);

    // Uses the same recorder as the STPASA file, so that a clear reaching beyond its own source
    // would be noticed.
    TP30LineProcessor p(r);
    p.ClearExisting();
    // The case has intervention 1, yet the price comes from the row with intervention 0, so 99 is
    // expected and not 999. Prices follow the same rule as in dispatch files.
    Feed(p, {QStringLiteral("I,PDREGION,CASE_SOLUTION,1,RUN_DATETIME,INTERVENTION"),
             QStringLiteral("D,PDREGION,CASE_SOLUTION,1,x,1"),
             QStringLiteral("I,PDREGION,REGION_PRICES,1,DATETIME,REGIONID,INTERVENTION,RRP"),
             QStringLiteral("D,PDREGION,REGION_PRICES,1,\"2024/01/02 05:00:00\",SA1,1,999"),
             QStringLiteral("D,PDREGION,REGION_PRICES,1,\"2024/01/02 05:00:00\",SA1,0,99")});
    EXPECT_DOUBLE_EQ(At(*r, RegionSpec("SA1", TVariable::DispatchRRP, TSeriesFileSource::P30),
                        TDatePeriod::CreateFromTimeEnding(EncodeDateTime(2024, 1, 2, 5, 0, 0, 0), 5)),
                     99);
    // Each file cleared only its own source.
    EXPECT_EQ(r->Clears, (QList<TSeriesFileSource>{TSeriesFileSource::STPASA, TSeriesFileSource::P30}));
    // The STPASA demand is still there after the P30 file cleared its source.
    EXPECT_EQ(r->Values.value(demand).size(), 1u);
}

} // namespace
