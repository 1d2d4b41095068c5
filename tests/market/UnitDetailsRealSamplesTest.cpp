// Optional check over the market operator's real unit registration archive: its unit
// types and schedule types convert, and its loss-factor history, added unit by unit in
// date order, is found again for every period. Skips when the samples folder is absent.
#include "MarketUnitDetails.h"

#include "MarketTestSupport.h"
#include "TestSupport.h"
#include "ZuCSVFileParser.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qv;

namespace {

struct TPeriod
{
    // Each row of the archive is kept as an expected answer, to be compared after parsing with
    // what the unit's stored history returns.
    QString DUID;
    TDateTime Start;
    TDateTime End;
    // The product of the transmission and distribution factors, which is what a unit's LossFactor
    // returns for a dated period.
    double Total;
};

} // namespace

TEST(UnitDetailsRealSamples, TheRegistrationArchiveFillsTheRegistryAndItsLossFactorHistory)
{
    const QString dir = qv::test::RealSamplesDir();
    QFile file(dir + QStringLiteral("/PUBLIC_DVD_DUDETAILSUMMARY_202010010000.zip"));
    // The path is built even from an empty folder name, so the folder is tested first and a file
    // at the root is never tried.
    if (dir.isEmpty() || !file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no real samples";
    const QByteArray csv = qv::test::FirstZipEntry(file.readAll());
    // An archive that opens but yields no text is a failure, not a reason to skip.
    ASSERT_FALSE(csv.isEmpty());

    TMarketData market;
    std::vector<TPeriod> periods;
    TCSVFileParserMulti parser;
    // The handler only runs inside ParseData, once for each matching row, and fills the registry
    // and the expected periods by reference.
    parser.AddHandler(QStringLiteral("PARTICIPANT_REGISTRATION"), QStringLiteral("DUDETAILSUMMARY"),
                      [&](TCSVFileParserAbs& row) {
                          // The registration rows as unit-details records (the latest period wins).
                          TRestDUIDDetails details;
                          details.DUID = row.AsString(QStringLiteral("DUID"));
                          details.UNITTYPE = row.AsString(QStringLiteral("DISPATCHTYPE"));
                          details.SCHEDULE_TYPE = row.AsString(QStringLiteral("SCHEDULE_TYPE"));
                          details.REGIONID = row.AsString(QStringLiteral("REGIONID"));
                          details.STATIONNAME = row.AsString(QStringLiteral("STATIONID"));
                          details.PARTICIPANTID = row.AsString(QStringLiteral("PARTICIPANTID"));
                          details.CONNECTIONPOINTID = row.AsString(QStringLiteral("CONNECTIONPOINTID"));
                          details.START_DATE = row.AsDateTime(QStringLiteral("START_DATE"));
                          details.END_DATE = row.AsDateTime(QStringLiteral("END_DATE"));
                          // A unit has one row per period, and AddUnit raises on a DUID it already
                          // holds, so only the first row adds the unit and later rows update it.
                          TMarketUnitPtr unit = market.GetUnit(details.DUID);
                          if (!unit)
                              unit = market.AddUnit(details.DUID);
                          unit->AssignRestDetails(details);

                          const double tlf = row.AsFloat(QStringLiteral("TRANSMISSIONLOSSFACTOR"));
                          const double dlf = row.AsFloat(QStringLiteral("DISTRIBUTIONLOSSFACTOR"));
                          // The history takes whole day numbers, so the casts drop any time of
                          // day. The 0 means the period has no secondary factor.
                          unit->AddLossFactor(static_cast<std::int32_t>(details.START_DATE),
                                              static_cast<std::int32_t>(details.END_DATE), tlf, 0, dlf);
                          periods.push_back({details.DUID, details.START_DATE, details.END_DATE, tlf * dlf});
                      });
    parser.ParseData(csv);
    // Without this floor a handler that matched no rows would leave the loops below nothing to
    // check, and the test would pass.
    ASSERT_GT(periods.size(), 10000u);

    std::size_t stored = 0;
    int longHistories = 0;
    for (const TMarketUnitPtr& unit : market.MarketUnits()) {
        EXPECT_NE(unit->ScheduleType(), TScheduleType::Undefined) << unit->DUID().toStdString();
        EXPECT_TRUE(unit->IsGenerator() || unit->IsLoad()) << unit->DUID().toStdString();
        stored += unit->LossFactors().size();
        longHistories += unit->LossFactors().size() >= 6 ? 1 : 0;
    }
    // Equal consecutive years merge; enough units have histories long enough for the
    // interpolated walk.
    EXPECT_LT(stored, periods.size());
    EXPECT_GT(longHistories, 100);

    for (const TPeriod& p : periods) {
        const TMarketUnitPtr unit = market.GetUnit(p.DUID);
        // The end date is exclusive, so the last probe is the day before it. A period from day 100
        // to day 110 is probed on days 100, 105 and 109.
        for (const TDateTime day : {p.Start, std::floor((p.Start + p.End) / 2), p.End - 1}) {
            const double found = unit->LossFactor(day, TPowerFlowDirection::Generation, false);
            // Merged periods have factors that are equal only within a tolerance, so the product
            // is compared closely rather than exactly.
            ASSERT_NEAR(found, p.Total, 1e-9) << p.DUID.toStdString() << " on day " << day;
        }
    }
}
