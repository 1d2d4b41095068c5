#include "ModelREST.h"

#include "Format.h"
#include "MarketModel.h"
#include "ZuDateUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace qv::test {

namespace {

using namespace replay;

QString ApiTime(TDateTime t) { return FormatDateTime(u"yyyy-mm-dd\"T\"hh:nn:ss", t); }

// A request's time bound, or fallback when it has none or it does not read.
TDateTime QueryTime(const TPeerRequest& r, const char* name, TDateTime fallback)
{
    const QString text = r.QueryValue(QLatin1String(name));
    if (text.isEmpty())
        return fallback;
    try {
        // The program sends whole seconds; the reader wants the milliseconds too.
        return ZuDateUtils::ISOToDateTime(text.size() == 19 ? text + QStringLiteral(".000") : text);
    } catch (const std::exception&) {
        return fallback;
    }
}

const char* UnitTypeName(const TUnit& u) { return u.Type == 'G' ? "GENERATOR" : u.Type == 'P' ? "LOAD" : "BIDIRECTIONAL"; }

QJsonArray Units()
{
    QJsonArray out;
    for (const TUnit& u : Fleet())
        out.append(QJsonObject{{"DUID", u.DUID},
                               {"NAME", u.Station},
                               {"UNITTYPE", QLatin1String(UnitTypeName(u))},
                               {"START_DATE", "2000-01-01T00:00:00"},
                               {"END_DATE", "2999-12-31T00:00:00"},
                               {"REGIONID", QLatin1String(RegionID(u.Region))},
                               {"PARTICIPANTID", u.Participant.left(6).toUpper()},
                               {"PARTICIPANTNAME", u.Participant},
                               {"STATIONID", u.DUID.left(5)},
                               {"STATIONNAME", u.Station},
                               {"CONNECTIONPOINTID", u.ConnectionPoint},
                               {"DISPATCHTYPE", QLatin1String(UnitTypeName(u))},
                               {"DISPATCHSUBTYPE", ""},
                               {"SCHEDULE_TYPE", u.SemiScheduled ? "Semi-scheduled" : "Scheduled"},
                               {"PRIMARYLOSSFACTOR", u.LossFactor},
                               {"SECONDARYLOSSFACTOR", u.LossFactor},
                               {"MAXCAPACITY", u.Capacity},
                               {"CO2E_EMISSIONS_FACTOR", 0},
                               {"CO2E_ENERGY_SOURCE", ""},
                               {"INTERCONNECTORID", ""}});
    return out;
}

// Each unit's loss factor in each financial year from 2020.
QJsonArray LossFactors()
{
    QJsonArray out;
    for (const TUnit& u : Fleet())
        for (int year = 2020; year <= 2026; ++year)
            out.append(QJsonObject{{"DUID", u.DUID},
                                   {"START_DATE", QStringLiteral("%1-07-01T00:00:00").arg(year)},
                                   {"END_DATE", QStringLiteral("%1-06-30T00:00:00").arg(year + 1)},
                                   {"TRANSMISSIONLOSSFACTOR", u.LossFactor + 0.002 * (year - 2024)},
                                   {"SECONDARY_TLF", u.LossFactor},
                                   {"DISTRIBUTIONLOSSFACTOR", 1}});
    return out;
}

// The regions' prices and demand from start to end (at most a week back from the
// newest interval, the days the served files made already; none after it), each
// record the mean of `intervals` five-minute
// intervals and stamped with the time its period ends.
QJsonArray Summary(const TPeerRequest& r, TDateTime newest, int intervals)
{
    QJsonArray out;
    if (newest <= 0)
        return out;
    const QString wanted = r.QueryValue(QStringLiteral("regionId"));
    const double step = intervals * 5.0 / 1440;
    const TDateTime end = std::min(QueryTime(r, "endDate", newest), newest);
    // The periods ending after the start: the one ending at it belongs to the time before.
    TDateTime t = std::max(QueryTime(r, "startDate", end - 1), std::floor(newest) - 7);
    t = (std::floor(t / step + 1e-6) + 1) * step;
    for (; t <= end + 1e-6; t += step) {
        for (int region = 0; region < RegionCount; ++region) {
            if (!wanted.isEmpty() && wanted != QLatin1String(RegionID(region)))
                continue;
            double price = 0, demand = 0;
            for (int k = 0; k < intervals; ++k) {
                const TDateTime at = t - k * 5.0 / 1440;
                const TDateTime day = std::floor(at - 1.0 / 86400);
                const int i = static_cast<int>(std::lround((at - day) * 288)) - 1;
                const TInterval& iv = ModelDay(day)->Intervals[static_cast<std::size_t>(i)];
                price += iv.Price[static_cast<std::size_t>(region)];
                demand += iv.Demand[static_cast<std::size_t>(region)] + iv.LoadCleared[static_cast<std::size_t>(region)];
            }
            out.append(QJsonObject{{"SETTLEMENTDATE", ApiTime(t)},
                                   {"REGIONID", QLatin1String(RegionID(region))},
                                   {"RRP", std::round(price / intervals * 100) / 100},
                                   {"TOTALDEMAND", std::round(demand / intervals * 100) / 100},
                                   {"DEMAND_AND_NONSCHEDGEN", std::round(demand / intervals * 100) / 100}});
        }
    }
    return out;
}

} // namespace

void ServeModelREST(TPeerKit& kit, const QString& token, std::function<TDateTime()> marketNow)
{
    const QByteArray bearer = "Bearer " + token.toUtf8();
    const auto route = [&kit, bearer](const char* path, std::function<QJsonArray(const TPeerRequest&)> answer) {
        kit.Api().Route(QLatin1String(path), [bearer, answer](const TPeerRequest& request) {
            if (request.Header("Authorization") != bearer)
                return TPeerReply::WithStatus(401, R"({"err":"unauthorised"})");
            return TPeerReply::Json(QJsonDocument(answer(request)));
        });
    };
    route("/api/data/v1/duid-details", [](const TPeerRequest&) { return Units(); });
    route("/api/data/v1/loss-factor-history", [](const TPeerRequest&) { return LossFactors(); });
    route("/api/data/v1/dispatch-summary", [marketNow](const TPeerRequest& r) { return Summary(r, marketNow(), 1); });
    // Since five-minute settlement a trading interval is a dispatch interval; before it,
    // the half hour's mean (whole half hours only).
    route("/api/data/v1/trading-summary", [marketNow](const TPeerRequest& r) { return Summary(r, marketNow(), 1); });
    route("/api/data/v1/trading-summary-30", [marketNow](const TPeerRequest& r) {
        return Summary(r, std::floor(marketNow() * 48 + 1e-6) / 48, 6);
    });
}

} // namespace qv::test
