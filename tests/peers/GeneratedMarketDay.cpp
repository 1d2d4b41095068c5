#include "GeneratedMarketDay.h"

#include "Format.h"
#include "MarketFileSamples.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace qv::replay {

namespace {

constexpr TDateTime Min5 = 5.0 / 1440;

// A gas report: one header line, then the rows; the operator ends the lines of its gas
// reports with CR LF.
QByteArray PlainTable(const QStringList& header, const std::vector<QStringList>& rows)
{
    QByteArray out = header.join(u',').toUtf8() + "\r\n";
    for (const QStringList& r : rows)
        out += r.join(u',').toUtf8() + "\r\n";
    return out;
}

QByteArray PreDispatchRun(TDateTime run)
{
    QByteArray f = "C,NEMP.WORLD,PREDISPATCHIS,AEMO,PUBLIC,2024/01/01,00:00:00,1,PREDISPATCHIS,1\n"
                   "I,PREDISPATCH,CASE_SOLUTION,1,PREDISPATCHSEQNO,RUNNO,INTERVENTION\n"
                   "D,PREDISPATCH,CASE_SOLUTION,1,1,1,0\n"
                   "I,PREDISPATCH,REGION_PRICES,1,PREDISPATCHSEQNO,RUNNO,REGIONID,PERIODID,INTERVENTION,RRP,DATETIME\n";
    for (int p = 1; p <= 48; ++p) {
        for (const char* r : {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"})
            f += "D,PREDISPATCH,REGION_PRICES,1,1,1," + QByteArray(r) + "," + QByteArray::number(p) + ",0,"
                 + QByteArray::number(60 + p) + "," + samples::QuotedTime(run + p / 48.0) + "\n";
    }
    f += "C,\"END OF REPORT\",250\n";
    return f;
}

QString GasDate(TDateTime t) { return FormatDateTime(u"dd mmm yyyy", t); }
QString GasTime(TDateTime t) { return FormatDateTime(u"dd mmm yyyy hh:nn:ss", t); }

// The VicGas schedules of a gas day by the hour each starts; each is approved some 14
// minutes (0.01 of a day) before it starts and published at its start.
constexpr int GasScheduleHours[] = {6, 10, 14, 18, 22};
constexpr TDateTime GasApprovalLead = 0.01;

TDateTime GasScheduleStart(TDateTime day, int hour) { return day + hour / 24.0; }

// The transmission IDs of a schedule's operating and pricing runs, and its group's.
QString OperatingRunID(int hour) { return QString::number(1000 + hour); }
QString PricingRunID(int hour) { return QString::number(1500 + hour); }
QString GroupID(int hour) { return QString::number(hour); }

// The schedule run log published with the schedule of hour `upTo`: an operating ("OS")
// and a pricing ("MS") run of every schedule of the gas day so far.
QByteArray ScheduledRunLog(TDateTime day, int upTo)
{
    std::vector<QStringList> rows;
    for (int h : GasScheduleHours) {
        if (h > upTo)
            break;
        const TDateTime start = GasScheduleStart(day, h);
        const TDateTime approved = start - GasApprovalLead;
        for (const bool operating : {true, false}) {
            const QString id = operating ? OperatingRunID(h) : PricingRunID(h);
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

} // namespace

double GeneratedDispatchPrice(TDateTime intervalEnd)
{
    // The interval's number in its day, 1 for the one ending at 00:05, 288 at midnight.
    const TDateTime day = std::floor(intervalEnd - 1.0 / 86400);
    const int i = static_cast<int>(std::lround((intervalEnd - day) / Min5));
    return 60 + 40 * std::sin(i / 288.0 * 6.283) + (i == 200 ? 900 : 0);
}

TDaySchedule GeneratedGasReports(TDateTime day)
{
    TDaySchedule s;
    // VicGas schedules at 06:00, 10:00, 14:00, 18:00 and 22:00, out a minute after.
    for (int h : GasScheduleHours) {
        const TDateTime t = GasScheduleStart(day, h);
        const QString stamp = FormatDateTime(u"yyyymmddhhnn", t) + QStringLiteral("_") + FormatDateTime(u"yyyymmddhhnnss", t);
        auto& at = s[t + 60.0 / 86400];
        at.push_back({QStringLiteral("INT108_V4_SCHEDULED_RUN_LOG_1_") + stamp + QStringLiteral(".csv"),
                      ScheduledRunLog(day, h), {}});
        at.push_back({QStringLiteral("INT037B_V4_INDICATIVE_MKT_PRICE_1_") + stamp + QStringLiteral(".csv"),
                      IndicativeMarketPrice(day, h), {}});
    }
    return s;
}

TDaySchedule GeneratedDay(TDateTime day)
{
    TDaySchedule s;
    int seq = 0;
    for (int i = 1; i <= 288; ++i) {
        const TDateTime t = day + i * Min5;
        auto& at = s[t + 30.0 / 86400];
        const double price = GeneratedDispatchPrice(t);
        at.push_back({samples::StampedName("PUBLIC_DISPATCHIS_", t, ++seq), samples::DispatchFile(t, price), {}});
        at.push_back({samples::StampedName("PUBLIC_DISPATCHSCADA_", t, ++seq), samples::ScadaFile(t, 50), {}});
        if (i % 6 == 0)
            at.push_back({samples::StampedName("PUBLIC_PREDISPATCHIS_", t, ++seq), PreDispatchRun(t), {}});
    }
    for (auto& [at, files] : GeneratedGasReports(day))
        for (TArrival& f : files)
            s[at].push_back(std::move(f));
    // Market notices through the day.
    for (int n = 0; n < 6; ++n) {
        const TDateTime t = day + (3 + n * 3.5) / 24.0;
        s[t].push_back({QStringLiteral("NEMITWEB1_MKTNOTICE_") + FormatDateTime(u"yyyymmdd", day) + QStringLiteral(".R")
                            + QString::number(145000 + n),
                        ("External Reference : Replayed notice " + QString::number(n + 1) + "\nCreation Date : "
                         + FormatDateTime(u"dd/mm/yyyy hh:nn:ss", t) + "\n")
                            .toUtf8(),
                        {}});
    }
    return s;
}

} // namespace qv::replay
