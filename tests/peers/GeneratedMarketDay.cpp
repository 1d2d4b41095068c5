#include "GeneratedMarketDay.h"

#include "Format.h"
#include "MarketFileSamples.h"

#include <QStringList>

#include <cmath>

namespace qv::replay {

namespace {

constexpr TDateTime Min5 = 5.0 / 1440;

QByteArray PlainTable(const QStringList& header, const std::vector<QStringList>& rows)
{
    QByteArray out = header.join(u',').toUtf8() + '\n';
    for (const QStringList& r : rows)
        out += r.join(u',').toUtf8() + '\n';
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

} // namespace

double GeneratedDispatchPrice(TDateTime intervalEnd)
{
    // The interval's number in its day, 1 for the one ending at 00:05, 288 at midnight.
    const TDateTime day = std::floor(intervalEnd - 1.0 / 86400);
    const int i = static_cast<int>(std::lround((intervalEnd - day) / Min5));
    return 60 + 40 * std::sin(i / 288.0 * 6.283) + (i == 200 ? 900 : 0);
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
    // VicGas schedules at 06:00, 10:00, 14:00, 18:00 and 22:00.
    for (int h : {6, 10, 14, 18, 22}) {
        const TDateTime t = day + h / 24.0;
        const QString stamp = FormatDateTime(u"yyyymmddhhnn", t) + QStringLiteral("_") + FormatDateTime(u"yyyymmddhhnnss", t);
        auto& at = s[t + 60.0 / 86400];
        at.push_back({QStringLiteral("INT108_V4_SCHEDULED_RUN_LOG_1_") + stamp + QStringLiteral(".csv"),
                      PlainTable({"transmission_group_id", "schedule_type_id", "transmission_id", "forecast_demand_version"},
                                 {{QString::number(h), "OS", QString::number(1000 + h), "1"}}),
                      {}});
        at.push_back({QStringLiteral("INT037B_V4_INDICATIVE_MKT_PRICE_1_") + stamp + QStringLiteral(".csv"),
                      PlainTable({"demand_type_name", "price_value_gst_ex", "transmission_group_id", "gas_date",
                                  "transmission_id", "approval_datetime", "current_date"},
                                 {{"Normal", QString::number(11 + h / 10.0), QString::number(h), GasDate(day),
                                   QString::number(1000 + h), GasDate(day) + FormatDateTime(u" hh:nn:ss", t - 0.01),
                                   GasDate(day) + FormatDateTime(u" hh:nn:ss", t)}}),
                      {}});
    }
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
