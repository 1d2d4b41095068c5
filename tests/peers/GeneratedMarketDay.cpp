/*
 * Writes a market day's reports as text from a shared in-memory model of prices, flows and unit
 * targets. GeneratedDay() walks the day's 288 five-minute intervals, builds each report with
 * TReport and files it under its arrival time, then merges in the gas reports and notices. The
 * next-day offers and the indexed bid file both start from DayVersions(), so they tell the same
 * bids. Noise is computed from the interval's number instead of drawn at random, so the same model
 * gives the same text again. KeptGeneratedDay() keeps a few finished days, as building one is long
 * work.
 */
#include "GeneratedMarketDay.h"

#include "Format.h"
#include "MarketFileSamples.h"
#include "MarketModel.h"

#include "ZuCSVFileWriter.h"

#include <QBuffer>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qv::replay {

namespace {

// Times here count in days, so five minutes is 5/1440 and a second is 1/86400.
constexpr TDateTime Min5 = 5.0 / 1440;
const TDateTime NoticeNumbersFrom = EncodeDate(2024, 3, 5);

// A gas report: one header line, then the rows; the operator ends the lines of its gas
// reports with CR LF.
QByteArray PlainTable(const QStringList& header, const std::vector<QStringList>& rows)
{
    // Cells are joined as they are, without quoting, so a cell must not hold a comma or a line
    // break.
    QByteArray out = header.join(u',').toUtf8() + "\r\n";
    for (const QStringList& r : rows)
        out += r.join(u',').toUtf8() + "\r\n";
    return out;
}

// A report of the operator's form: the C header, each table's I row and its D rows,
// and the footer counting every line.
class TReport
{
public:
    // A report is built in order: the constructor writes the C line, Table() opens a table, Row()
    // adds to the table opened last, and Finish() returns the text with its footer.
    TReport(const char* name, TDateTime made, const QByteArray& id)
    {
        FText = "C,NEMP.WORLD," + QByteArray(name) + ",AEMO,PUBLIC," + FormatDateTime(u"yyyy/mm/dd", made).toLatin1() + ','
                + FormatDateTime(u"hh:nn:ss", made).toLatin1() + ',' + id + ',' + name + ',' + id + "\r\n";
        FLines = 1;
    }
    void Table(const char* report, const char* table, int version, const char* columns)
    {
        FPrefix = "D," + QByteArray(report) + ',' + table + ',' + QByteArray::number(version) + ',';
        FText += "I," + QByteArray(report) + ',' + table + ',' + QByteArray::number(version) + ',' + columns + "\r\n";
        ++FLines;
    }
    void Row(const QByteArray& values)
    {
        FText += FPrefix + values + "\r\n";
        ++FLines;
    }
    QByteArray Finish()
    {
        return FText + "C,\"END OF REPORT\"," + QByteArray::number(FLines + 1) + "\r\n";
    }

private:
    QByteArray FText, FPrefix;
    int FLines = 0;
};

// Writes a number with at most the given decimals and no trailing zeros: 12.50 becomes "12.5" and
// 100.00 becomes "100".
QByteArray Num(double v, int decimals = 2)
{
    QByteArray t = QByteArray::number(v, 'f', decimals);
    // Without the test for a point, a whole number written with no decimals would lose its own
    // zeros, 100 turning into 1.
    if (t.contains('.')) {
        while (t.endsWith('0'))
            t.chop(1);
        if (t.endsWith('.'))
            t.chop(1);
    }
    // A small negative value such as -0.001 rounds to "-0.00" and is trimmed to "-0"; it is
    // written as a plain zero.
    return t == "-0" ? QByteArray("0") : t;
}

// The interval of the day's model ending at t, with the day it belongs to.
struct TAt
{
    // Interval points into the model that Day holds, so it stays valid as long as this object, or
    // another owner of the same day, lives.
    std::shared_ptr<const TModelDay> Day;
    const TInterval* Interval;
};
TAt IntervalAt(TDateTime intervalEnd)
{
    // The second taken off puts an interval that ends at midnight into the day it closes: 00:00
    // gives the day before and index 287, while 00:05 gives its own day and index 0. lround()
    // absorbs the rounding error of times held as fractions of a day, and the clamp keeps an end
    // just after midnight at index 0.
    const TDateTime day = std::floor(intervalEnd - 1.0 / 86400);
    const int i = std::clamp(static_cast<int>(std::lround((intervalEnd - day) * 288)) - 1, 0, DayIntervals - 1);
    auto model = ModelDay(day);
    const TInterval* interval = &model->Intervals[static_cast<std::size_t>(i)];
    return {std::move(model), interval};
}

// Each interval's sum of each region's prices over the 2016 intervals (seven days) up
// to it, for the day starting at day: one sliding window over the week before.
std::vector<std::array<double, RegionCount>> CumulativePrices(TDateTime day)
{
    // Holds eight days in a row for each region: the seven before the day, then the day itself,
    // oldest first.
    std::vector<double> prices[RegionCount];
    for (int back = 7; back >= 0; --back) {
        const auto model = ModelDay(day - back);
        for (const TInterval& iv : model->Intervals)
            for (int r = 0; r < RegionCount; ++r)
                prices[r].push_back(iv.Price[static_cast<std::size_t>(r)]);
    }
    std::vector<std::array<double, RegionCount>> out(DayIntervals);
    constexpr std::size_t window = 2016;
    const std::size_t first = 7 * DayIntervals; // the day's first interval
    for (int r = 0; r < RegionCount; ++r) {
        double sum = 0;
        // The window ends at the interval itself. With first at 2016 it starts as entries 1 to
        // 2016, so the oldest entry loaded, number 0, is already outside it.
        for (std::size_t k = first + 1 - window; k <= first; ++k)
            sum += prices[r][k];
        for (std::size_t i = 0; i < DayIntervals; ++i) {
            // Moves the window one interval on by adding the newest price and dropping the one
            // 2016 earlier. For i = 1 entry 2017 comes in and entry 1 leaves, which saves summing
            // 2016 prices again for each interval.
            if (i > 0)
                sum += prices[r][first + i] - prices[r][first + i - window];
            out[i][static_cast<std::size_t>(r)] = sum;
        }
    }
    return out;
}

// The solution's columns of a region, a link and a link's limit equation, shared by
// the dispatch run and the five-minute predispatch run.
constexpr const char* RegionColumns =
    "TOTALDEMAND,AVAILABLEGENERATION,AVAILABLELOAD,DISPATCHABLEGENERATION,DISPATCHABLELOAD,NETINTERCHANGE,"
    "DEMAND_AND_NONSCHEDGEN,UIGF,SEMISCHEDULE_CLEAREDMW,SEMISCHEDULE_COMPLIANCEMW,TOTALINTERMITTENTGENERATION,"
    "SS_SOLAR_UIGF,SS_WIND_UIGF,SS_SOLAR_CLEAREDMW,SS_WIND_CLEAREDMW,SS_SOLAR_COMPLIANCEMW,SS_WIND_COMPLIANCEMW";
// LinkValues() writes its ten values in exactly this order; a column added or moved here must be
// changed there too.
constexpr const char* LinkColumns = "METEREDMWFLOW,MWFLOW,MWLOSSES,MARGINALVALUE,VIOLATIONDEGREE,EXPORTLIMIT,"
                                    "IMPORTLIMIT,MARGINALLOSS,EXPORTGENCONID,IMPORTGENCONID";
// ConstraintValues() fills these seven columns in this order and leaves DUID empty.
constexpr const char* ConstraintColumns =
    "RHS,MARGINALVALUE,VIOLATIONDEGREE,DUID,GENCONID_EFFECTIVEDATE,GENCONID_VERSIONNO,LHS";

// Gives the 17 values of RegionColumns in their order. Total demand includes the dispatched loads,
// and net interchange is generation less that total, so a region that exports shows a positive
// number. With demand 5000, loads 100, scheduled 4000 and semi-scheduled 1500, the total is 5100,
// generation 5500 and the interchange 400.
QByteArray RegionValues(const TInterval& iv, int r)
{
    const auto i = static_cast<std::size_t>(r);
    const double total = iv.Demand[i] + iv.LoadCleared[i];
    const double generation = iv.Scheduled[i] + iv.SemiCleared[i];
    return Num(total) + ',' + Num(iv.Available[i]) + ',' + Num(iv.AvailableLoad[i]) + ',' + Num(generation) + ','
           + Num(iv.LoadCleared[i]) + ',' + Num(generation - total) + ',' + Num(total) + ','
           + Num(iv.SolarAvailable[i] + iv.WindAvailable[i]) + ',' + Num(iv.SemiCleared[i]) + ",0,0,"
           + Num(iv.SolarAvailable[i]) + ',' + Num(iv.WindAvailable[i]) + ',' + Num(iv.SolarCleared[i]) + ','
           + Num(iv.WindCleared[i]) + ",0,0";
}

// metered: the interval before, whose flow the meters saw.
QByteArray LinkValues(const TInterval& iv, const TInterval& metered, int l)
{
    const auto i = static_cast<std::size_t>(l);
    const double flow = iv.Flow[i];
    // The limit is the one of the flow's direction. It is held at 1 or more because it divides the
    // loss terms below, and a link's limit may be zero.
    const double limit = std::max(flow >= 0 ? iv.ExportLimit[i] : iv.ImportLimit[i], 1.0);
    // Losses grow with the square of the flow, and the marginal loss factor is 1 plus the slope of
    // that curve. A flow of 200 against a limit of 400 loses 0.03 * 40000 / 400 = 3 and has the
    // factor 1.03; a flow of -200 against the same limit also loses 3 but has 0.97. The model
    // keeps the import limit positive, and it is written negated to match the sign of the flow.
    return Num(metered.Flow[i]) + ',' + Num(flow) + ',' + Num(0.03 * flow * flow / limit, 5) + ','
           + Num(iv.Binding[i] != 0 ? iv.MarginalValue[i] : 0, 5) + ",0," + Num(iv.ExportLimit[i]) + ','
           + Num(-iv.ImportLimit[i]) + ',' + Num(1 + 0.06 * flow / limit, 5) + ',' + LinkConstraintID(l, true) + ','
           + LinkConstraintID(l, false);
}

// A link's limit equation: the flow against its limit, its marginal value the price
// difference where it binds.
QByteArray ConstraintValues(const TInterval& iv, int l, bool exportSide)
{
    const auto i = static_cast<std::size_t>(l);
    // Binding is 1 at the export limit and -1 at the import limit, so at most one of a link's two
    // equations carries the marginal value.
    const bool binds = iv.Binding[i] == (exportSide ? 1 : -1);
    // The import side turns the flow's sign, so both equations read as left side against a
    // positive limit: a flow of -350 at an import limit of 350 gives LHS 350 and RHS 350.
    return Num(exportSide ? iv.ExportLimit[i] : iv.ImportLimit[i]) + ',' + Num(binds ? iv.MarginalValue[i] : 0, 5)
           + ",0,,\"2024/01/01 00:00:00\",1," + Num(exportSide ? iv.Flow[i] : -iv.Flow[i]);
}

// Writes the dispatch run whose interval ends at t. The run itself is dated at the interval's
// start: solved five seconds after it, and the report made nine seconds after it. The caller
// passes the cumulative prices of this same interval, since they need a week of history that one
// interval does not hold.
QByteArray DispatchReport(TDateTime t, int sequence, const std::array<double, RegionCount>& cumulative)
{
    const TAt at = IntervalAt(t);
    const TInterval& iv = *at.Interval;
    const QByteArray time = samples::QuotedTime(t);
    const QByteArray solved = samples::QuotedTime(t - 5.0 / 1440 + 5.0 / 86400);
    const QByteArray id = samples::IntervalId(t);
    // The file's number is padded to 16 digits: sequence 1 gives 0000000400000001.
    const QByteArray run = QByteArray::number(400000000 + sequence).rightJustified(16, '0');
    TReport f("DISPATCHIS", t - 5.0 / 1440 + 9.0 / 86400, run);
    f.Table("DISPATCH", "CASE_SOLUTION", 2, "SETTLEMENTDATE,RUNNO,INTERVENTION,CASESUBTYPE,SOLUTIONSTATUS,TOTALOBJECTIVE,LASTCHANGED");
    double objective = 0;
    const std::vector<TUnit>& fleet = Fleet();
    // Target times price is dollars per hour, and dividing by 12 makes it the value of five
    // minutes: 120 MW at $50 lowers the objective by 500.
    for (std::size_t u = 0; u < fleet.size(); ++u)
        objective -= iv.Target[u] * iv.Price[static_cast<std::size_t>(fleet[u].Region)] / 12;
    f.Row(time + ",1,0,,1," + Num(objective, 4) + ',' + solved);
    f.Table("DISPATCH", "PRICE", 5,
            "SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,RRP,EEP,ROP,APCFLAG,MARKETSUSPENDEDFLAG,"
            "LASTCHANGED,PRICE_STATUS,PRE_AP_ENERGY_PRICE,CUMUL_PRE_AP_ENERGY_PRICE,OCD_STATUS,MII_STATUS");
    for (int r = 0; r < RegionCount; ++r) {
        // The same text goes into RRP, ROP and the price before administered pricing, so the three
        // agree to the last digit.
        const QByteArray price = Num(iv.Price[static_cast<std::size_t>(r)], 5);
        f.Row(time + ",1," + RegionID(r) + ',' + id + ",0," + price + ",0," + price + ",0,0," + solved + ",FIRM," + price + ','
              + Num(cumulative[static_cast<std::size_t>(r)], 5) + ",NOT_OCD,NOT_MII");
    }
    f.Table("DISPATCH", "REGIONSUM", 8,
            QByteArray("SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,LASTCHANGED,") + RegionColumns);
    for (int r = 0; r < RegionCount; ++r)
        f.Row(time + ",1," + RegionID(r) + ',' + id + ",0," + solved + ',' + RegionValues(iv, r));
    // The interval before supplies the metered flows. For the interval ending at 00:05 this is the
    // last one of the previous day, which IntervalAt() finds by itself. The variable keeps that
    // day's model alive through the loop.
    const TAt previous = IntervalAt(t - 5.0 / 1440);
    f.Table("DISPATCH", "INTERCONNECTORRES", 3,
            QByteArray("SETTLEMENTDATE,RUNNO,INTERCONNECTORID,DISPATCHINTERVAL,INTERVENTION,LASTCHANGED,") + LinkColumns);
    for (int l = 0; l < LinkCount; ++l)
        f.Row(time + ",1," + Links()[static_cast<std::size_t>(l)].ID + ',' + id + ",0," + solved + ','
              + LinkValues(iv, *previous.Interval, l));
    f.Table("DISPATCH", "CONSTRAINT", 5,
            QByteArray("SETTLEMENTDATE,RUNNO,CONSTRAINTID,DISPATCHINTERVAL,INTERVENTION,LASTCHANGED,") + ConstraintColumns);
    // Each link gives two equations, export side first. Their IDs come from LinkConstraintID(), as
    // do those in the link rows above, so a reader can join the two tables.
    for (int l = 0; l < LinkCount; ++l)
        for (const bool exportSide : {true, false})
            f.Row(time + ",1," + LinkConstraintID(l, exportSide) + ',' + id + ",0," + solved + ','
                  + ConstraintValues(iv, l, exportSide));
    return f.Finish();
}

// SCADA: each unit's target with a little metering noise.
QByteArray ScadaReport(TDateTime t, int sequence)
{
    const TAt at = IntervalAt(t);
    const TInterval& iv = *at.Interval;
    const QByteArray time = samples::QuotedTime(t);
    TReport f("DISPATCHSCADA", t - 5.0 / 1440 + 8.0 / 86400, QByteArray::number(400000000 + sequence).rightJustified(16, '0'));
    f.Table("DISPATCH", "UNIT_SCADA", 1, "SETTLEMENTDATE,DUID,SCADAVALUE");
    const std::vector<TUnit>& fleet = Fleet();
    // Numbers the interval across days, so the noise differs from one interval to the next and yet
    // comes out the same when the report is made again.
    const auto slot = static_cast<std::uint64_t>(std::llround(t * 288));
    for (std::size_t u = 0; u < fleet.size(); ++u) {
        const double target = iv.Target[u];
        // The remainder runs from 0 to 1000, which makes the factor -0.5 to 0.5 and the noise at
        // most half a percent of capacity: 2 MW either way for a 400 MW unit.
        const double noise = (static_cast<double>((slot * 2654435761u + u * 40503u) % 1001) / 1000 - 0.5) * 0.01 * fleet[u].Capacity;
        // A unit with no target reads exactly zero, without noise, so it does not look as if it
        // ran.
        double value = target == 0 ? 0 : target + noise;
        // A 'P' unit has its target negated, as it is written as a positive load: -50 with noise
        // 0.1 reads 49.9. A 'G' unit is held at zero or above, and other types keep their sign, so
        // a battery can read negative.
        if (fleet[u].Type == 'P')
            value = std::max(0.0, -value);
        else if (fleet[u].Type == 'G')
            value = std::max(0.0, value);
        f.Row(time + ',' + fleet[u].DUID.toUtf8() + ',' + Num(value, 5));
    }
    return f.Finish();
}

// The model's price for the half hour ending at t, as a forecast made lead days
// ahead: noise that shrinks toward the interval.
double ForecastPrice(TDateTime halfHourEnd, int region, double lead)
{
    double sum = 0;
    for (int k = 0; k < 6; ++k)
        sum += IntervalAt(halfHourEnd - k * 5.0 / 1440).Interval->Price[static_cast<std::size_t>(region)];
    const double mean = sum / 6;
    // The key holds the half hour and the region but not the lead. Successive runs therefore miss
    // the same half hour in the same direction, and their forecasts close in on the average as the
    // lead shrinks.
    const auto key = static_cast<std::uint64_t>(std::llround(halfHourEnd * 48)) * 8 + static_cast<std::uint64_t>(region);
    const double noise = static_cast<double>((key * 2654435761u) % 2001) / 1000 - 1;
    // The spread is 20 % of the price at a day's lead and stays there beyond it. An average of 100
    // seen a quarter of a day ahead lies between 90 and 110, since the root of 0.25 is 0.5. Taking
    // the absolute value keeps the spread's size meaningful for negative prices.
    return std::round((mean + std::abs(mean) * 0.2 * std::sqrt(std::min(lead, 1.0)) * noise) * 100) / 100;
}

// Writes the half-hourly forecast run of the time run, dated three minutes before it. It covers
// the 48 half hours that follow, the first ending 30 minutes after the run.
QByteArray PreDispatchRun(TDateTime run)
{
    TReport f("PREDISPATCHIS", run - 3.0 / 1440, FormatDateTime(u"yyyymmddhhnn", run).toLatin1());
    f.Table("PREDISPATCH", "CASE_SOLUTION", 1, "PREDISPATCHSEQNO,RUNNO,SOLUTIONSTATUS,INTERVENTION,LASTCHANGED");
    // The sequence number is the date followed by the half hour of the day in two digits: a run at
    // 10:30 ends in 21, as 10.5 hours are 21 half hours.
    const QByteArray seq = samples::IntervalId(run).left(8) + QByteArray::number(static_cast<int>(std::lround((run - std::floor(run)) * 48))).rightJustified(2, '0');
    f.Row(seq + ",1,0,0," + samples::QuotedTime(run - 3.0 / 1440));
    f.Table("PREDISPATCH", "REGION_PRICES", 1, "PREDISPATCHSEQNO,RUNNO,REGIONID,PERIODID,INTERVENTION,RRP,LASTCHANGED,DATETIME");
    for (int p = 1; p <= 48; ++p) {
        // The lead passed below is the distance from the run to the half hour's end, p / 48 of a
        // day, so the spread grows from about 2.9 % for the first period to 20 % for the last.
        const TDateTime at = run + p / 48.0;
        for (int r = 0; r < RegionCount; ++r)
            f.Row(seq + ",1," + RegionID(r) + ',' + QByteArray::number(p) + ",0," + Num(ForecastPrice(at, r, p / 48.0)) + ','
                  + samples::QuotedTime(run - 3.0 / 1440) + ',' + samples::QuotedTime(at));
    }
    return f.Finish();
}

// The five-minute predispatch run made just before the interval ending at first: the
// model's next twelve intervals, their prices off by a noise that shrinks toward the
// interval.
QByteArray FiveMinuteRun(TDateTime first)
{
    // A run whose first interval ends at 10:05 is made at 09:59:38. GeneratedDay() works out the
    // same moment for the file's name, so the two must change together.
    const TDateTime made = first - 5.0 / 1440 - 22.0 / 86400;
    const QByteArray run = samples::QuotedTime(first);
    const QByteArray changed = samples::QuotedTime(made);
    TReport f("P5MIN", made, FormatDateTime(u"yyyymmddhhnnss", made).toLatin1());
    f.Table("P5MIN", "CASESOLUTION", 2, "RUN_DATETIME,STARTINTERVAL_DATETIME,INTERVENTION,LASTCHANGED");
    f.Row(run + ',' + run + ",0," + changed);
    // The twelve intervals are fetched once for the three tables below. Holding them also keeps
    // the next day's model alive when the run reaches past midnight.
    std::vector<TAt> ahead;
    for (int k = 0; k < 12; ++k)
        ahead.push_back(IntervalAt(first + k * 5.0 / 1440));
    f.Table("P5MIN", "REGIONSOLUTION", 5,
            QByteArray("RUN_DATETIME,INTERVENTION,INTERVAL_DATETIME,REGIONID,RRP,ROP,LASTCHANGED,") + RegionColumns);
    for (int k = 0; k < 12; ++k)
        for (int r = 0; r < RegionCount; ++r) {
            const TInterval& iv = *ahead[static_cast<std::size_t>(k)].Interval;
            const double actual = iv.Price[static_cast<std::size_t>(r)];
            // The run's first interval is part of the key, so each run draws its own noise, unlike
            // ForecastPrice(). The factor 8 keeps step and region apart within a run as long as
            // there are no more than eight regions.
            const auto key = static_cast<std::uint64_t>(std::llround(first * 288)) * 64 + static_cast<std::uint64_t>(k * 8 + r);
            const double noise = static_cast<double>((key * 2654435761u) % 2001) / 1000 - 1;
            // The first interval, k = 0, carries the model's price without noise; the twelfth may
            // be 10 % off, so a price of 100 lies between 90 and 110 there.
            const QByteArray price = Num(actual + std::abs(actual) * 0.1 * std::sqrt(k / 11.0) * noise);
            f.Row(run + ",0," + samples::QuotedTime(iv.End) + ',' + RegionID(r) + ',' + price + ',' + price + ',' + changed + ','
                  + RegionValues(iv, r));
        }
    // Here the link's ID comes before the interval's time, while the region and constraint tables
    // put the time first. The rows follow each table's own header.
    f.Table("P5MIN", "INTERCONNECTORSOLN", 4,
            QByteArray("RUN_DATETIME,INTERVENTION,INTERCONNECTORID,INTERVAL_DATETIME,LASTCHANGED,") + LinkColumns);
    for (int k = 0; k < 12; ++k)
        for (int l = 0; l < LinkCount; ++l) {
            const TInterval& iv = *ahead[static_cast<std::size_t>(k)].Interval;
            const TInterval& metered = k == 0 ? *IntervalAt(first - 5.0 / 1440).Interval : *ahead[static_cast<std::size_t>(k - 1)].Interval;
            f.Row(run + ",0," + Links()[static_cast<std::size_t>(l)].ID + ',' + samples::QuotedTime(iv.End) + ',' + changed + ','
                  + LinkValues(iv, metered, l));
        }
    f.Table("P5MIN", "CONSTRAINTSOLUTION", 6,
            QByteArray("RUN_DATETIME,INTERVENTION,INTERVAL_DATETIME,CONSTRAINTID,LASTCHANGED,") + ConstraintColumns);
    for (int k = 0; k < 12; ++k)
        for (int l = 0; l < LinkCount; ++l)
            for (const bool exportSide : {true, false}) {
                const TInterval& iv = *ahead[static_cast<std::size_t>(k)].Interval;
                f.Row(run + ",0," + samples::QuotedTime(iv.End) + ',' + LinkConstraintID(l, exportSide) + ',' + changed + ','
                      + ConstraintValues(iv, l, exportSide));
            }
    return f.Finish();
}

// The gas reports write dates with the month's name and without quotes, unlike the quoted times of
// the electricity reports.
QString GasDate(TDateTime t) { return FormatDateTime(u"dd mmm yyyy", t); }
QString GasTime(TDateTime t) { return FormatDateTime(u"dd mmm yyyy hh:nn:ss", t); }

// The VicGas schedules of a gas day by the hour each starts; each is approved some 14
// minutes (0.01 of a day) before it starts and published at its start.
constexpr int GasScheduleHours[] = {6, 10, 14, 18, 22};
constexpr TDateTime GasApprovalLead = 0.01;

TDateTime GasScheduleStart(TDateTime day, int hour) { return day + hour / 24.0; }

// The transmission IDs of a schedule's operating and pricing runs, and its group's.
QString OperatingRunID(int hour) { return QString::number(1000 + hour); }
// The 14:00 schedule has the operating run 1014, the pricing run 1514 and the group 14. The IDs
// depend on the hour alone, so they come again on each gas day.
QString PricingRunID(int hour) { return QString::number(1500 + hour); }
QString GroupID(int hour) { return QString::number(hour); }

// The schedule run log published with the schedule of hour `upTo`: an operating ("OS")
// and a pricing ("MS") run of every schedule of the gas day so far.
QByteArray ScheduledRunLog(TDateTime day, int upTo)
{
    std::vector<QStringList> rows;
    for (int h : GasScheduleHours) {
        // The hours are in ascending order, so the first one past upTo ends the list; an hour put
        // out of order would cut schedules off.
        if (h > upTo)
            break;
        const TDateTime start = GasScheduleStart(day, h);
        const TDateTime approved = start - GasApprovalLead;
        for (const bool operating : {true, false}) {
            const QString id = operating ? OperatingRunID(h) : PricingRunID(h);
            // Document IDs go in pairs, so the schedules never share one: hour 14 gives 880028 for
            // the operating run and 880029 for the pricing run. Bids close an hour before the
            // start, and the run is created 20 minutes before its approval. The last column is the
            // start of schedule upTo in each row, as it dates the report and not the run.
            rows.push_back({id, QString::number(880000 + 2 * h + (operating ? 0 : 1)), GroupID(h), GasTime(start),
                            GasTime(start - 1.0 / 24), operating ? QStringLiteral("OS") : QStringLiteral("MS"),
                            GasTime(approved - 20.0 / 1440), GasTime(approved), QStringLiteral("1"), QStringLiteral("Y"),
                            QString::number(3150000.0 + 12500.0 * h + (operating ? 0 : 410.5), 'f', 2),
                            GasTime(GasScheduleStart(day, upTo))});
        }
    }
    return PlainTable({"transmission_id", "transmission_document_id", "transmission_group_id", "gas_start_datetime",
                       "bid_cutoff_datetime", "schedule_type_id", "creation_datetime", "approval_datetime",
                       "forecast_demand_version", "dfs_validity_flag", "objective_function_value", "current_date"},
                      rows);
}

// The indicative market price published with the schedule of hour `upTo`: for every
// schedule of the gas day so far its price, then the prices at 110 % and 90 % of the
// forecast demand.
QByteArray IndicativeMarketPrice(TDateTime day, int upTo)
{
    std::vector<QStringList> rows;
    for (int h : GasScheduleHours) {
        if (h > upTo)
            break;
        // The price rises with the hour: the 14:00 schedule has 12.4000, with 13.2500 at 110 %
        // demand and 11.8000 at 90 %.
        const double price = 11 + h / 10.0;
        const std::pair<const char*, double> demands[] = {
            {"Normal", price}, {"110% Demand", price + 0.85}, {"90% Demand", price - 0.6}};
        for (const auto& [demand, value] : demands)
            rows.push_back({QLatin1String(demand), QString::number(value, 'f', 4), GroupID(h), QStringLiteral("MS"),
                            OperatingRunID(h), GasDate(day), GasTime(GasScheduleStart(day, h) - GasApprovalLead),
                            GasTime(GasScheduleStart(day, upTo))});
    }
    return PlainTable({"demand_type_name", "price_value_gst_ex", "transmission_group_id", "schedule_type_id",
                       "transmission_id", "gas_date", "approval_datetime", "current_date"},
                      rows);
}

// A market notice in the operator's fixed layout, CR LF line ends: its reference (the
// list's description) and its reason of one of a few kinds the operator sends often
// ("%1" stands for the region, "%2" in the reference for the date).
struct TNoticeKind
{
    const char* Type;
    const char* Description;
    // The two texts are owned because EventNotice() puts them together for the day, while Type and
    // Description just point at string literals.
    QByteArray Reference;
    QByteArray Reason;
};

// A notice's reason of the day's market event at a notice's slot, when it has one: the
// evening spike's review after it, the negative midday's low-load notice after noon.
std::optional<TNoticeKind> EventNotice(const TModelDay& day, int n)
{
    // Finds the interval with the region's highest or lowest price. The comparison is strict, so
    // the earliest wins among equals; the day must have at least one interval.
    const auto worst = [&day](int region, bool highest) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < day.Intervals.size(); ++i) {
            const double p = day.Intervals[i].Price[static_cast<std::size_t>(region)];
            const double best = day.Intervals[at].Price[static_cast<std::size_t>(region)];
            if (highest ? p > best : p < best)
                at = i;
        }
        return at;
    };
    // The texts name an interval by its start, so five minutes come off its end: one ending at
    // 18:35 is written 18:30.
    const auto when = [](TDateTime t) { return FormatDateTime(u"hh:nn", t - 5.0 / 1440).toLatin1(); };
    // Slot 5 is the notice GeneratedNotices() dates 20:30, and slot 3 further down the one at
    // 13:30. Changing the notice times there moves these events too. A negative SpikeRegion means
    // the day has no spike.
    if (n == 5 && day.SpikeRegion >= 0) {
        const std::size_t i = worst(day.SpikeRegion, true);
        const TInterval& iv = day.Intervals[i];
        // Drops the region ID's last character, so "NSW1" is written "NSW" as in the ordinary
        // notices. The name goes straight into the text instead of as "%1", because MarketNotice()
        // would fill that with the slot's own region; "%2" is left for it to fill with the date.
        const QByteArray region = QByteArray(RegionID(day.SpikeRegion)).chopped(1);
        return TNoticeKind{"PRICES SUBJECT TO REVIEW", "PRICES SUBJECT TO REVIEW",
                           "Prices for the interval starting at " + when(iv.End) + " in the " + region
                               + " region on %2 are subject to review",
                           "The dispatch price for the " + region + " region in the interval starting at " + when(iv.End)
                               + " is subject to review.\r\n"
                                 "An outage of the transmission into the region limited the interconnectors in the\r\n"
                                 "evening while its demand rose; the region's scheduled generators rebid their\r\n"
                                 "capacity into dearer bands. Prices will be confirmed or revised by a later notice.\r\n\r\n"
                                 "Dispatch price: $" + QByteArray::number(iv.Price[static_cast<std::size_t>(day.SpikeRegion)], 'f', 2)
                               + "/MWh. Operational demand: "
                               + QByteArray::number(iv.Demand[static_cast<std::size_t>(day.SpikeRegion)], 'f', 0) + " MW."};
    }
    if (n == 3 && day.NegativeMidday) {
        // Index 2 is the region the text calls SA, also where its price and demand are read below,
        // so this depends on the order of the model's regions.
        const std::size_t i = worst(2, false);
        const TInterval& iv = day.Intervals[i];
        return TNoticeKind{"MINIMUM SYSTEM LOAD", "MINIMUM SYSTEM LOAD",
                           "Actual Minimum System Load (MSL1) condition in the SA region on %2",
                           "Operational demand in the SA and VIC regions is forecast to fall to low levels at\r\n"
                           "midday, with high rooftop PV output and strong wind. Negative prices are forecast\r\n"
                           "and the operator may direct units to keep the power system secure.\r\n\r\n"
                           "Lowest SA dispatch price today: $" + QByteArray::number(iv.Price[2], 'f', 2) + "/MWh in the interval starting at "
                               + when(iv.End) + ". SA operational demand then: "
                               + QByteArray::number(iv.Demand[2], 'f', 0) + " MW."};
    }
    return std::nullopt;
}

// Lays out one notice. An event passed in takes the place of the slot's ordinary kind, while the
// number, the dates and the frame around the text are made the same way for both.
QByteArray MarketNotice(int id, TDateTime created, int n, const std::optional<TNoticeKind>& event = std::nullopt)
{
    using TKind = TNoticeKind;
    static const TKind kinds[] = {
        {"RESERVE NOTICE", "LRC/LOR1/LOR2/LOR3",
         "PDPASA - Cancellation of the Forecast Lack Of Reserve Level 1 (LOR1) in the %1 Region on %2",
         "The Forecast LOR1 condition in the %1 region advised earlier is cancelled.\r\n"
         "The capacity reserve requirement is now met for the whole of the forecast period; no\r\n"
         "further notices will be issued for this condition unless the forecast changes.\r\n\r\n"
         "Forecast capacity reserve requirement: 620 MW. Forecast minimum capacity reserve\r\n"
         "available: 845 MW, at the peak of the evening demand. The operator keeps watching the\r\n"
         "reserve forecasts and will issue a notice should the condition return."},
        {"PRICES SUBJECT TO REVIEW", "PRICES SUBJECT TO REVIEW",
         "Dispatch prices in the %1 region on %2 are subject to review",
         "The dispatch price for the %1 region in the interval named below is subject to review.\r\n"
         "The price varied from the pre-dispatch forecast by more than the price trigger, and the\r\n"
         "interval will be reviewed under the market rules. Prices will be confirmed or revised\r\n"
         "by a later notice; until then they stand as published.\r\n\r\n"
         "Pre-dispatch forecast price: $95.00/MWh. Dispatch price: $960.00/MWh. The difference\r\n"
         "came with a step in the region's demand and the offers of its scheduled generators\r\n"
         "at the time; the review looks at both and at the constraints that bound."},
        {"INTER-REGIONAL TRANSFER", "INTER-REGIONAL TRANSFER",
         "Inter-regional transfer limit variation - planned outage in the %1 region on %2",
         "A planned outage of a transmission line in the %1 region is now in progress and limits\r\n"
         "the transfer between regions. Constraint sets with the outage's equations are invoked\r\n"
         "for its duration; the constraint equations are listed on the operator's web site.\r\n\r\n"
         "The outage is planned to end at 18:00 market time. Transfers in both directions may be\r\n"
         "lower than usual while it lasts, and the interconnector limits in pre-dispatch and the\r\n"
         "short-term reserve forecasts take the outage into account."},
        {"NON-CONFORMANCE", "NON-CONFORMANCE",
         "NON-CONFORMANCE Region %1 - a scheduled unit declared non-conforming on %2",
         "A scheduled unit in the %1 region did not follow its dispatch targets for several\r\n"
         "consecutive intervals. The unit was declared non-conforming and constrained to its\r\n"
         "metered output until its participant confirms that it will follow dispatch again.\r\n\r\n"
         "Dispatch target: 180 MW. Metered output: 112 MW over the last three intervals. The\r\n"
         "participant has been asked to explain the difference and to rebid the unit's\r\n"
         "availability should the plant be unable to reach its offered capacity."},
        {"MARKET SYSTEMS", "MARKET SYSTEMS",
         "Planned outage of the market systems on %2",
         "The operator's market systems will be upgraded in an outage window tonight. Market\r\n"
         "data may be published late during the window; dispatch continues as normal and the\r\n"
         "reports held back will be published once the window closes. No action is required.\r\n\r\n"
         "Window: 22:00 to 02:00 market time. Participants' own systems need not change; the\r\n"
         "formats and the folders of the published reports stay as they are. Questions about\r\n"
         "the upgrade go to the operator's support hub, quoting this notice's number."},
        {"RECLASSIFY CONTINGENCY", "RECLASSIFY CONTINGENCY",
         "Reclassification of a Non-Credible Contingency Event: lightning near a line in the %1 region on %2",
         "Lightning is detected near a double-circuit transmission line in the %1 region. The\r\n"
         "loss of both circuits is reclassified as a credible contingency event while the storm\r\n"
         "is near; constraint sets for the event are invoked until the reclassification ends.\r\n\r\n"
         "The lightning was detected at 14:20 market time within ten kilometres of the line. The\r\n"
         "reclassification will be cancelled by a later notice once the storm has moved away and\r\n"
         "no lightning has been seen near the line for thirty minutes."},
    };
    static const char* const regions[] = {"VIC", "NSW", "QLD", "SA", "TAS", "VIC"};
    // Kind and region both follow from the slot, so n must not be negative. With six of each and
    // six slots a day, slot 0 is a reserve notice for VIC and slot 2 a transfer notice for QLD,
    // unless an event replaces the kind.
    const TKind& kind = event ? *event : kinds[n % std::size(kinds)];
    const QByteArray rule(67, '-');
    const QByteArray date = FormatDateTime(u"dd/mm/yyyy", created).toLatin1();
    QByteArray f = rule + "\r\n                           MARKET NOTICE\r\n" + rule + "\r\n\r\n";
    f += "From :              AEMO\r\nTo   :              NEMITWEB1\r\n";
    f += "Creation Date :     " + date + "     " + FormatDateTime(u"hh:nn:ss", created).toLatin1() + "\r\n\r\n";
    f += rule + "\r\n\r\n";
    f += "Notice ID               :         " + QByteArray::number(id) + "\r\n";
    f += "Notice Type ID          :         " + QByteArray(kind.Type) + "\r\n";
    f += "Notice Type Description :         " + QByteArray(kind.Description) + "\r\n";
    f += "Issue Date              :         " + date + "\r\n";
    const char* region = regions[n % std::size(regions)];
    // The placeholders are filled in a copy, which leaves the shared table of kinds as it was.
    f += "External Reference      :         " + QByteArray(kind.Reference).replace("%1", region).replace("%2", date)
         + "\r\n\r\n";
    f += rule + "\r\n\r\nReason :\r\n\r\nAEMO ELECTRICITY MARKET NOTICE\r\n\r\n";
    // The reason has just its "%1" filled, so a "%2" written into one would be printed as it
    // stands. An event's reason holds neither and passes through unchanged.
    f += QByteArray(kind.Reason).replace("%1", region);
    f += "\r\n\r\nInterval: " + date + " " + FormatDateTime(u"hh:nn", created).toLatin1() + " (market time)\r\n";
    f += "Refer to the market notices of the day for earlier advice on this matter.\r\n\r\n";
    f += "Participants are asked to review their offers and availability for the period above\r\n"
         "and to tell the operator of any change to their plant's expected output as soon as\r\n"
         "they know of it.\r\n\r\n";
    f += "Manager NEM Real Time Operations\r\n\r\n" + rule + "\r\nEND OF REPORT\r\n" + rule + "\r\n";
    return f;
}

} // namespace

namespace {

// One offer version of a trading day: a unit's day offer or one of its re-bids.
struct TDayVersion
{
    // Index into Fleet(), and equally into an interval's Availability.
    int Unit;
    int FromPeriod; // 1-based
    TDateTime Made;
    QString Reason;
    std::array<double, BandCount> Shares;
};

// The versions of the trading day starting at 04:00 of tradingDay: every unit's day
// offer, made at 12:30 the day before, then the model's re-bids of the two calendar
// days it spans, by time made.
std::vector<TDayVersion> DayVersions(TDateTime tradingDay)
{
    const std::vector<TUnit>& fleet = Fleet();
    std::vector<TDayVersion> versions;
    // The day offers come first and count from period 1 with the unit's own shares, so each unit
    // has a version that covers the whole trading day before its re-bids are added.
    for (std::size_t u = 0; u < fleet.size(); ++u)
        versions.push_back({static_cast<int>(u), 1, tradingDay - 1 + 12.5 / 24, QStringLiteral("Daily bid"), fleet[u].Shares});
    for (int part = 0; part < 2; ++part) {
        const auto model = ModelDay(tradingDay + part);
        for (const TRebid& r : model->Rebids) {
            // FromInterval counts from 0 at midnight, and the trading day starts 48 intervals
            // later. On the first calendar day interval 48, ending 04:05, becomes period 1; on the
            // second, interval 47, ending 04:00, becomes 288. Results outside 1 to 288 belong to
            // the neighbouring trading days and are left out.
            const int period = part * DayIntervals + r.FromInterval + 1 - 48;
            if (period >= 1 && period <= DayIntervals)
                versions.push_back({r.Unit, period, r.Made, r.Reason, r.Shares});
        }
    }
    return versions;
}

// The end of a trading day's period p (1-based): p intervals after its 04:00.
TDateTime IntervalEnd(TDateTime tradingDay, int period) { return tradingDay + 4.0 / 24 + period * Min5; }

// Batteries count as GEN here, in line with BandAvailabilities(), which offers their generating
// bands.
const char* OfferDirection(const TUnit& unit) { return unit.Type == 'P' ? "LOAD" : "GEN"; }

// A version's band availabilities at a period of availability `available`; a battery's
// charging bands hold nothing on its generating side. Gives their sum.
double BandAvailabilities(const TUnit& unit, const TDayVersion& v, double available, std::array<double, BandCount>& mw)
{
    double offered = 0;
    for (int b = 0; b < BandCount; ++b) {
        // A battery's first LoadBands bands are its charging side and are set to zero. Its sum can
        // therefore be less than available: at 100 MW, with 0.4 of the shares in the charging
        // bands and 0.6 in the rest, 60 is offered. Each band is written on each call, so the
        // caller can reuse one array.
        const bool side = unit.Type == 'B' ? b >= unit.LoadBands : true;
        mw[static_cast<std::size_t>(b)] = side ? available * v.Shares[static_cast<std::size_t>(b)] : 0;
        offered += mw[static_cast<std::size_t>(b)];
    }
    return offered;
}

} // namespace

// Writes the offers in two tables from one list of versions: a row per version with its prices and
// reason, then a row per version and period with the volumes. Unit and time made tie the two
// together, as the version number is 1 throughout.
QByteArray NextDayOffers(TDateTime tradingDay)
{
    // The trading day runs from 04:05 to 04:00 the next day; period p ends p intervals
    // after 04:00.
    const auto at = [tradingDay](int period) { return IntervalAt(IntervalEnd(tradingDay, period)); };
    const std::vector<TUnit>& fleet = Fleet();
    const std::vector<TDayVersion> versions = DayVersions(tradingDay);
    const QByteArray trading = samples::QuotedTime(tradingDay);
    // The report is dated 04:30 on the day after, half an hour past the end of the trading day.
    TReport f("NEXT_DAY_OFFER_ENERGY", tradingDay + 1 + 4.5 / 24, FormatDateTime(u"yyyymmdd", tradingDay).toLatin1() + "00000001");
    QByteArray bands, avails;
    // The price and volume columns are built from BandCount, so the headers keep pace with the
    // rows, which loop over the same number of bands.
    for (int b = 1; b <= BandCount; ++b) {
        bands += ",PRICEBAND" + QByteArray::number(b);
        avails += ",BANDAVAIL" + QByteArray::number(b);
    }
    f.Table("BIDS", "BIDDAYOFFER", 2,
            "SETTLEMENTDATE,DUID,BIDTYPE,DIRECTION,OFFERDATE,VERSIONNO,PARTICIPANTID,DAILYENERGYCONSTRAINT,"
            "REBIDEXPLANATION" + bands + ",MINIMUMLOAD,LASTCHANGED");
    for (const TDayVersion& v : versions) {
        const TUnit& unit = fleet[static_cast<std::size_t>(v.Unit)];
        QByteArray prices;
        // Prices belong to the unit and are the same in each of its versions; a re-bid just moves
        // volume between the bands.
        for (const double p : unit.Prices)
            prices += ',' + Num(p);
        // The reason is free text, and the quotes keep a comma in it from starting a new column.
        f.Row(trading + ',' + unit.DUID.toUtf8() + ",ENERGY," + OfferDirection(unit) + ',' + samples::QuotedTime(v.Made) + ",1,"
              + unit.Participant.left(6).toUpper().toUtf8() + ",0,\"" + v.Reason.toUtf8() + '"' + prices + ",0,"
              + samples::QuotedTime(v.Made));
    }
    f.Table("BIDS", "BIDOFFERPERIOD", 2,
            "DUID,BIDTYPE,TRADINGDATE,OFFERDATETIME,DIRECTION,PERIODID,MAXAVAIL,FIXEDLOAD,RAMPUPRATE,RAMPDOWNRATE"
            + avails + ",PASAAVAILABILITY");
    std::array<double, BandCount> mw{};
    for (const TDayVersion& v : versions) {
        const TUnit& unit = fleet[static_cast<std::size_t>(v.Unit)];
        const auto u = static_cast<std::size_t>(v.Unit);
        const QByteArray head = unit.DUID.toUtf8() + ",ENERGY," + trading + ',' + samples::QuotedTime(v.Made) + ','
                                + OfferDirection(unit) + ',';
        // A version is written from its first period to the day's end, even when a later one
        // overrides it: one that starts at period 100 gives 189 rows. A reader finds the bid in
        // force by taking the latest offer that covers the period.
        for (int p = v.FromPeriod; p <= DayIntervals; ++p) {
            const double offered = BandAvailabilities(unit, v, at(p).Interval->Availability[u], mw);
            QByteArray row;
            for (const double b : mw)
                row += ',' + Num(b, 1);
            // The maximum availability is the sum of the bands, not the unit's availability, which
            // differs for a battery. Ramp rates are a fifth of capacity: 100 for a 500 MW unit.
            f.Row(head + QByteArray::number(p) + ',' + Num(offered, 1) + ",0," + Num(unit.Capacity / 5, 0) + ','
                  + Num(unit.Capacity / 5, 0) + row + ',' + Num(unit.Capacity));
        }
    }
    return f.Finish();
}

// Runs the given row writer against a compressing CSV writer and returns the bytes. Each call has
// its own writer and buffer, so the result is a block that can be placed anywhere in a file and
// found again by position and size.
QByteArray RowCompressed(const std::function<void(TCSVFileWriter&)>& rows)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    writer.SetCompressed(true);
    rows(writer);
    // Close() comes before the return so that the writer has finished with the buffer when the
    // bytes are handed over.
    writer.Close();
    return bytes;
}

QByteArray IndexedBidFile(const QString& bidType, const QByteArray& dayBlock,
                          const std::vector<std::pair<QString, QByteArray>>& unitBlocks)
{
    // The offsets count the index's own length, so they are settled in a few rounds.
    QByteArray index;
    // The day block starts where the index ends, so the index contains its own length. The first
    // round writes it with 0, and each later round with the length just measured. If a round with
    // 900 again gives 900 bytes, the positions are right and the loop stops.
    qint64 start = 0;
    for (int round = 0; round < 4; ++round) {
        qint64 pos = start + dayBlock.size();
        index = RowCompressed([&](TCSVFileWriter& w) {
            w.WriteRow(QStringList{"I", "Y", "X", "1", "BIDTYPE", "POSITION", "SIZE"});
            w.WriteRow(QStringList{"D", "Y", "X", "1", bidType, QString::number(start), QString::number(dayBlock.size())});
            w.WriteRow(QStringList{"I", "Y", "Y", "1", "BIDTYPE", "DUID", "POSITION", "SIZE"});
            // Positions add up in the order of unitBlocks, and the blocks are appended in that
            // order after the day block. Changing one order without the other would point units at
            // foreign rows.
            for (const auto& [duid, block] : unitBlocks) {
                w.WriteRow(QStringList{"D", "Y", "Y", "1", bidType, duid, QString::number(pos), QString::number(block.size())});
                pos += block.size();
            }
        });
        if (index.size() == start)
            break;
        start = index.size();
    }
    QByteArray file = index + dayBlock;
    for (const auto& unit : unitBlocks)
        file += unit.second;
    return file;
}

QByteArray YesterdaysBids(TDateTime tradingDay)
{
    const std::vector<TUnit>& fleet = Fleet();
    const std::vector<TDayVersion> versions = DayVersions(tradingDay);
    // The units in DUID order, each with its versions by time made.
    std::vector<int> units(fleet.size());
    for (std::size_t u = 0; u < fleet.size(); ++u)
        units[u] = static_cast<int>(u);
    std::sort(units.begin(), units.end(), [&fleet](int a, int b) {
        return fleet[static_cast<std::size_t>(a)].DUID < fleet[static_cast<std::size_t>(b)].DUID;
    });
    // Grouping keeps the order of DayVersions(), so a unit's day offer stays first. The pointers
    // refer into versions, which must not be changed from here on.
    std::vector<std::vector<const TDayVersion*>> byUnit(fleet.size());
    for (const TDayVersion& v : versions)
        byUnit[static_cast<std::size_t>(v.Unit)].push_back(&v);

    const auto time = [](TDateTime t) { return FormatDateTime(u"yyyy/mm/dd hh:nn:ss", t); };
    const QString settlement = time(tradingDay);
    QStringList dayHeader{"I", "Y", "D", "1", "SETTLEMENTDATE", "DUID", "BIDTYPE", "DIRECTION", "BIDSETTLEMENTDATE",
                          "BIDOFFERDATE", "FIRSTDISPATCH", "FIRSTPREDISPATCH", "DAILYENERGYCONSTRAINT", "REBIDEXPLANATION"};
    QStringList periodHeader{"I", "Y", "P", "1", "SETTLEMENTDATE", "DUID", "BIDTYPE", "DIRECTION", "BIDSETTLEMENTDATE",
                             "BIDOFFERDATE", "TRADINGPERIOD", "MAXAVAIL", "FIXEDLOAD", "ROCUP", "ROCDOWN"};
    for (int b = 1; b <= BandCount; ++b) {
        dayHeader << QStringLiteral("PRICEBAND%1").arg(b);
        periodHeader << QStringLiteral("BANDAVAIL%1").arg(b);
    }
    dayHeader << QStringList{"MINIMUMLOAD", "T1", "T2", "T3", "T4", "NORMALSTATUS", "LASTCHANGED", "BIDVERSIONNO",
                             "MR_FACTOR", "ENTRYTYPE"};
    // The energy bids' period columns: the enablement and break points (frequency
    // control bids) and the reserve capacity are left out.
    periodHeader << QStringList{"PASAAVAILABILITY", "PERIODID", "LASTCHANGED", "BIDVERSIONNO"};
    // Each period's end and number, written in every version's rows.
    std::array<QString, DayIntervals + 1> periodEnds, periodIds;
    // These texts are the same for each unit and version, so they are made once instead of in the
    // inner loop below. Periods count from 1 and entry 0 stays empty.
    for (int p = 1; p <= DayIntervals; ++p) {
        periodEnds[static_cast<std::size_t>(p)] = time(IntervalEnd(tradingDay, p));
        periodIds[static_cast<std::size_t>(p)] = QString::number(p);
    }

    const QByteArray dayBlock = RowCompressed([&](TCSVFileWriter& w) {
        w.WriteRow(dayHeader);
        for (const int u : units) {
            const TUnit& unit = fleet[static_cast<std::size_t>(u)];
            // Versions are numbered from 1 within each unit. The period rows count through the
            // same list in the same order, so the numbers in both blocks agree.
            int version = 0;
            for (const TDayVersion* v : byUnit[static_cast<std::size_t>(u)]) {
                QStringList row{"D", "Y", "D", "1", settlement, unit.DUID, "ENERGY", OfferDirection(unit), settlement,
                                time(v->Made), time(IntervalEnd(tradingDay, v->FromPeriod)),
                                time(IntervalEnd(tradingDay, v->FromPeriod)), "0", v->Reason};
                for (const double p : unit.Prices)
                    row << QString::fromLatin1(Num(p));
                // A braced list is evaluated from left to right, so version is already raised when
                // the entry type tests it. The unit's first version is "DAILY"; a re-bid that also
                // starts at period 1 has number 2 or more and is "REBID".
                row << QStringList{"0", "0", "0", "0", "0", "", time(v->Made), QString::number(++version), "",
                                   v->FromPeriod == 1 && version == 1 ? "DAILY" : "REBID"};
                w.WriteRow(row);
            }
        }
    });
    std::vector<std::pair<QString, QByteArray>> unitBlocks;
    std::array<double, BandCount> mw{};
    for (const int u : units) {
        const TUnit& unit = fleet[static_cast<std::size_t>(u)];
        // Each unit gets a block of its own with its own header row, so a reader can take one
        // unit's periods without unpacking the others.
        unitBlocks.emplace_back(unit.DUID, RowCompressed([&](TCSVFileWriter& w) {
            w.WriteRow(periodHeader);
            int version = 0;
            for (const TDayVersion* v : byUnit[static_cast<std::size_t>(u)]) {
                ++version;
                const QString made = time(v->Made);
                const QString ramp = QString::fromLatin1(Num(unit.Capacity / 5, 0));
                const QString pasa = QString::fromLatin1(Num(unit.Capacity));
                const QString number = QString::number(version);
                const QString direction = QLatin1String(OfferDirection(unit));
                // One list is cleared and filled again for each period, which saves allocating it
                // up to 288 times per version.
                QStringList row;
                row.reserve(periodHeader.size());
                for (int p = v->FromPeriod; p <= DayIntervals; ++p) {
                    const auto k = static_cast<std::size_t>(p);
                    // Fills mw for the row's band columns and gives their sum for MAXAVAIL, by the
                    // same function as NextDayOffers(), so both files show the same volumes.
                    const double offered = BandAvailabilities(
                        unit, *v, IntervalAt(IntervalEnd(tradingDay, p)).Interval->Availability[static_cast<std::size_t>(u)], mw);
                    row.clear();
                    row << QStringList{"D", "Y", "P", "1", settlement, unit.DUID, "ENERGY", direction, settlement,
                                       made, periodEnds[k], QString::fromLatin1(Num(offered, 1)), "0", ramp, ramp};
                    for (const double b : mw)
                        row << QString::fromLatin1(Num(b, 1));
                    row << QStringList{pasa, periodIds[k], made, number};
                    w.WriteRow(row);
                }
            }
        }));
    }
    return IndexedBidFile(QStringLiteral("ENERGY"), dayBlock, unitBlocks);
}

// Gives the day from a small store or builds it. The day is looked up by its exact value, so
// callers should pass the plain date without a time. The returned pointer keeps the schedule alive
// even after the store has dropped it.
std::shared_ptr<const TDaySchedule> KeptGeneratedDay(TDateTime day)
{
    static std::mutex lock;
    // By day, with when each was last asked for.
    static std::map<TDateTime, std::pair<std::shared_ptr<const TDaySchedule>, std::uint64_t>> days;
    // Rises with each day served, so the entry with the smallest number is the one unused for
    // longest, and that one is dropped first.
    static std::uint64_t asked = 0;
    {
        std::lock_guard guard(lock);
        if (const auto found = days.find(day); found != days.end()) {
            found->second.second = ++asked;
            return found->second.first;
        }
    }
    // The day is built without the lock, so others can still fetch kept days meanwhile. Two
    // threads may then build the same day; the later result replaces the earlier in the store, and
    // whoever holds the earlier one keeps it.
    auto made = std::make_shared<const TDaySchedule>(GeneratedDay(day));
    std::lock_guard guard(lock);
    // Three days served and the one a day's roll brings in.
    while (days.size() >= 4)
        days.erase(std::min_element(days.begin(), days.end(), [](const auto& a, const auto& b) {
            return a.second.second < b.second.second;
        }));
    return days.insert_or_assign(day, std::make_pair(std::move(made), ++asked)).first->second.first;
}

double GeneratedDispatchPrice(TDateTime intervalEnd, int region)
{
    // Reads the same interval as DispatchReport(), before the report's rounding to five decimals.
    return IntervalAt(intervalEnd).Interval->Price[static_cast<std::size_t>(region)];
}

TDaySchedule GeneratedGasReports(TDateTime day)
{
    TDaySchedule s;
    // VicGas schedules at 06:00, 10:00, 14:00, 18:00 and 22:00, out a minute after.
    for (int h : GasScheduleHours) {
        const TDateTime t = GasScheduleStart(day, h);
        // The start time appears twice, to the minute and to the second: 14:00 on 5 March 2024
        // gives 202403051400_20240305140000.
        const QString stamp = FormatDateTime(u"yyyymmddhhnn", t) + QStringLiteral("_") + FormatDateTime(u"yyyymmddhhnnss", t);
        auto& at = s[t + 60.0 / 86400];
        at.push_back({QStringLiteral("INT108_V4_SCHEDULED_RUN_LOG_1_") + stamp + QStringLiteral(".csv"),
                      ScheduledRunLog(day, h), {}});
        at.push_back({QStringLiteral("INT037B_V4_INDICATIVE_MKT_PRICE_1_") + stamp + QStringLiteral(".csv"),
                      IndicativeMarketPrice(day, h), {}});
    }
    return s;
}

double GeneratedForecastPrice(TDateTime halfHourEnd, int region, double lead)
{
    // Gives callers the very number a predispatch run prints, provided they pass the same lead, p
    // / 48 for period p.
    return ForecastPrice(halfHourEnd, region, lead);
}

TDaySchedule GeneratedDay(TDateTime day)
{
    TDaySchedule s;
    // The sequence restarts with each day and goes into both the file's name and the report's run
    // number. With two a step and one more each half hour, it ends at 624.
    int seq = 0;
    const std::vector<std::array<double, RegionCount>> cumulative = CumulativePrices(day);
    for (int i = 1; i <= 288; ++i) {
        const TDateTime t = day + i * Min5;
        auto& at = s[t + 30.0 / 86400];
        ++seq;
        // The cumulative prices count from 0 while i counts from 1, hence i - 1.
        at.push_back({samples::StampedName("PUBLIC_DISPATCHIS_", t, seq), DispatchReport(t, seq, cumulative[static_cast<std::size_t>(i - 1)]), {}});
        ++seq;
        at.push_back({samples::StampedName("PUBLIC_DISPATCHSCADA_", t, seq), ScadaReport(t, seq), {}});
        // The five-minute run that arrives with the interval ending at t looks ahead from the
        // following one. Its name carries that interval's end and the moment made, t less 22
        // seconds, the same as inside the report.
        const TDateTime next = t + Min5;
        at.push_back({QStringLiteral("PUBLIC_P5MIN_") + FormatDateTime(u"yyyymmddhhnn", next) + u'_'
                          + FormatDateTime(u"yyyymmddhhnnss", next - Min5 - 22.0 / 86400) + QStringLiteral(".CSV"),
                      FiveMinuteRun(next), {}});
        // Six intervals make a half hour, so a predispatch run is added at each full and half
        // hour, 48 a day.
        if (i % 6 == 0)
            at.push_back({samples::StampedName("PUBLIC_PREDISPATCHIS_", t, ++seq), PreDispatchRun(t), {}});
    }
    // The gas reports and notices are added file by file, so an arrival time already in the
    // schedule would keep the files it has.
    for (const TDaySchedule& more : {GeneratedGasReports(day), GeneratedNotices(day)})
        for (const auto& [at, files] : more)
            for (const TArrival& f : files)
                s[at].push_back(f);
    return s;
}

TDaySchedule GeneratedNotices(TDateTime day)
{
    TDaySchedule s;
    // The operator numbers its notices on from day to day: six a day here, counted
    // from 145000 on 5 March 2024. On a day of a market event one of them tells of it.
    const int firstNotice = 145000 + 6 * static_cast<int>(std::lround(day - NoticeNumbersFrom));
    const std::shared_ptr<const TModelDay> model = ModelDay(day);
    for (int n = 0; n < 6; ++n) {
        // The slots fall at 03:00, 06:30, 10:00, 13:30, 17:00 and 20:30; EventNotice() relies on
        // slots 3 and 5 coming after midday and in the evening.
        const TDateTime t = day + (3 + n * 3.5) / 24.0;
        // The file name ends in the same number that the notice gives as its ID.
        s[t].push_back({QStringLiteral("NEMITWEB1_MKTNOTICE_") + FormatDateTime(u"yyyymmdd", day) + QStringLiteral(".R")
                            + QString::number(firstNotice + n),
                        MarketNotice(firstNotice + n, t, n, EventNotice(*model, n)), {}});
    }
    return s;
}

} // namespace qv::replay
