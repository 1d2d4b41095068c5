#include "GeneratedMarketDay.h"

#include "Format.h"
#include "MarketFileSamples.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace qv::replay {

namespace {

constexpr TDateTime Min5 = 5.0 / 1440;
const TDateTime NoticeNumbersFrom = EncodeDate(2024, 3, 5);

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

// A market notice in the operator's fixed layout, CR LF line ends: its reference is
// "Replayed notice <n + 1>", its reason one of a few kinds the operator sends often
// ("%1" stands for the region).
QByteArray MarketNotice(int id, TDateTime created, int n)
{
    struct TKind
    {
        const char* Type;
        const char* Description;
        const char* Reason;
    };
    static const TKind kinds[] = {
        {"RESERVE NOTICE", "LRC/LOR1/LOR2/LOR3",
         "The Forecast LOR1 condition in the %1 region advised earlier is cancelled.\r\n"
         "The capacity reserve requirement is now met for the whole of the forecast period; no\r\n"
         "further notices will be issued for this condition unless the forecast changes.\r\n\r\n"
         "Forecast capacity reserve requirement: 620 MW. Forecast minimum capacity reserve\r\n"
         "available: 845 MW, at the peak of the evening demand. The operator keeps watching the\r\n"
         "reserve forecasts and will issue a notice should the condition return."},
        {"PRICES SUBJECT TO REVIEW", "PRICES SUBJECT TO REVIEW",
         "The dispatch price for the %1 region in the interval named below is subject to review.\r\n"
         "The price varied from the pre-dispatch forecast by more than the price trigger, and the\r\n"
         "interval will be reviewed under the market rules. Prices will be confirmed or revised\r\n"
         "by a later notice; until then they stand as published.\r\n\r\n"
         "Pre-dispatch forecast price: $95.00/MWh. Dispatch price: $960.00/MWh. The difference\r\n"
         "came with a step in the region's demand and the offers of its scheduled generators\r\n"
         "at the time; the review looks at both and at the constraints that bound."},
        {"INTER-REGIONAL TRANSFER", "INTER-REGIONAL TRANSFER",
         "A planned outage of a transmission line in the %1 region is now in progress and limits\r\n"
         "the transfer between regions. Constraint sets with the outage's equations are invoked\r\n"
         "for its duration; the constraint equations are listed on the operator's web site.\r\n\r\n"
         "The outage is planned to end at 18:00 market time. Transfers in both directions may be\r\n"
         "lower than usual while it lasts, and the interconnector limits in pre-dispatch and the\r\n"
         "short-term reserve forecasts take the outage into account."},
        {"NON-CONFORMANCE", "NON-CONFORMANCE",
         "A scheduled unit in the %1 region did not follow its dispatch targets for several\r\n"
         "consecutive intervals. The unit was declared non-conforming and constrained to its\r\n"
         "metered output until its participant confirms that it will follow dispatch again.\r\n\r\n"
         "Dispatch target: 180 MW. Metered output: 112 MW over the last three intervals. The\r\n"
         "participant has been asked to explain the difference and to rebid the unit's\r\n"
         "availability should the plant be unable to reach its offered capacity."},
        {"MARKET SYSTEMS", "MARKET SYSTEMS",
         "The operator's market systems will be upgraded in an outage window tonight. Market\r\n"
         "data may be published late during the window; dispatch continues as normal and the\r\n"
         "reports held back will be published once the window closes. No action is required.\r\n\r\n"
         "Window: 22:00 to 02:00 market time. Participants' own systems need not change; the\r\n"
         "formats and the folders of the published reports stay as they are. Questions about\r\n"
         "the upgrade go to the operator's support hub, quoting this notice's number."},
        {"RECLASSIFY CONTINGENCY", "RECLASSIFY CONTINGENCY",
         "Lightning is detected near a double-circuit transmission line in the %1 region. The\r\n"
         "loss of both circuits is reclassified as a credible contingency event while the storm\r\n"
         "is near; constraint sets for the event are invoked until the reclassification ends.\r\n\r\n"
         "The lightning was detected at 14:20 market time within ten kilometres of the line. The\r\n"
         "reclassification will be cancelled by a later notice once the storm has moved away and\r\n"
         "no lightning has been seen near the line for thirty minutes."},
    };
    static const char* const regions[] = {"VIC", "NSW", "QLD", "SA", "TAS", "VIC"};
    const TKind& kind = kinds[n % std::size(kinds)];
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
    f += "External Reference      :         Replayed notice " + QByteArray::number(n + 1) + "\r\n\r\n";
    f += rule + "\r\n\r\nReason :\r\n\r\nAEMO ELECTRICITY MARKET NOTICE\r\n\r\n";
    f += QByteArray(kind.Reason).replace("%1", regions[n % std::size(regions)]);
    f += "\r\n\r\nInterval: " + date + " " + FormatDateTime(u"hh:nn", created).toLatin1() + " (market time)\r\n";
    f += "Refer to the market notices of the day for earlier advice on this matter.\r\n\r\n";
    f += "Participants are asked to review their offers and availability for the period above\r\n"
         "and to tell the operator of any change to their plant's expected output as soon as\r\n"
         "they know of it.\r\n\r\n";
    f += "Manager NEM Real Time Operations\r\n\r\n" + rule + "\r\nEND OF REPORT\r\n" + rule + "\r\n";
    return f;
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
    // Market notices through the day. The operator numbers its notices on from day to
    // day: six a day here, counted from 145000 on 5 March 2024.
    const int firstNotice = 145000 + 6 * static_cast<int>(std::lround(day - NoticeNumbersFrom));
    for (int n = 0; n < 6; ++n) {
        const TDateTime t = day + (3 + n * 3.5) / 24.0;
        s[t].push_back({QStringLiteral("NEMITWEB1_MKTNOTICE_") + FormatDateTime(u"yyyymmdd", day) + QStringLiteral(".R")
                            + QString::number(firstNotice + n),
                        MarketNotice(firstNotice + n, t, n), {}});
    }
    return s;
}

} // namespace qv::replay
