#include "ModelREST.h"

#include "Format.h"
#include "GeneratedMarketDay.h"
#include "MarketModel.h"
#include "ZuDateUtils.h"

#include <atomic>
#include <QDate>
#include <QJsonArray>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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

// How far back the model answers: the start of the quarter before the newest
// interval's (a quarter-to-date request and its year-before comparison reach no
// further than a quarter's days), each day made once per process.
std::atomic<int> GHistoryDays{92};
int HistoryDays() { return GHistoryDays.load(); }

// The model's interval ending at t.
const TInterval& IntervalEnding(TDateTime t, std::shared_ptr<const TModelDay>& held)
{
    const TDateTime day = std::floor(t - 1.0 / 86400);
    if (!held || held->Day != day)
        held = ModelDay(day);
    const int i = std::clamp(static_cast<int>(std::lround((t - day) * 288)) - 1, 0, DayIntervals - 1);
    return held->Intervals[static_cast<std::size_t>(i)];
}

// What the summaries read of a model day: each interval's regional prices and demand,
// kept for the HistoryDays the answers reach (far more days than the model's own
// cache holds, in a fraction of the room).
struct TRegionDay
{
    TDateTime Day = 0;
    std::array<std::array<double, RegionCount>, DayIntervals> Price{}, Demand{};
};
std::shared_ptr<const TRegionDay> RegionDay(TDateTime day)
{
    static std::mutex lock;
    static std::map<TDateTime, std::shared_ptr<const TRegionDay>> days;
    {
        std::lock_guard guard(lock);
        if (const auto found = days.find(day); found != days.end())
            return found->second;
    }
    auto made = std::make_shared<TRegionDay>();
    made->Day = day;
    const auto model = ModelDay(day);
    for (std::size_t i = 0; i < DayIntervals; ++i)
        for (std::size_t r = 0; r < RegionCount; ++r) {
            const TInterval& iv = model->Intervals[i];
            made->Price[i][r] = iv.Price[r];
            made->Demand[i][r] = iv.Demand[r] + iv.LoadCleared[r];
        }
    std::lock_guard guard(lock);
    if (days.size() >= static_cast<std::size_t>(HistoryDays()) + 8)
        days.erase(days.begin());
    return days.emplace(day, std::move(made)).first->second;
}

int RegionOf(const QString& id)
{
    for (int r = 0; r < RegionCount; ++r)
        if (id == QLatin1String(RegionID(r)))
            return r;
    return -1;
}

// A region's mean price and demand over the `intervals` five-minute intervals ending at
// t (gone or to come: the model has every day); held keeps the day last read.
std::pair<double, double> MeanPriceAndDemand(TDateTime t, int region, int intervals,
                                             std::shared_ptr<const TRegionDay>& held)
{
    double price = 0, demand = 0;
    for (int k = 0; k < intervals; ++k) {
        const TDateTime at = t - k * 5.0 / 1440;
        const TDateTime day = std::floor(at - 1.0 / 86400);
        if (!held || held->Day != day)
            held = RegionDay(day);
        const auto i = static_cast<std::size_t>(std::clamp(static_cast<int>(std::lround((at - day) * 288)) - 1, 0, DayIntervals - 1));
        price += held->Price[i][static_cast<std::size_t>(region)];
        demand += held->Demand[i][static_cast<std::size_t>(region)];
    }
    return {price / intervals, demand / intervals};
}

// The regions' prices and demand from start to end (at most HistoryDays back from the
// newest interval; none after it), each record the mean of `intervals` five-minute
// intervals and stamped with the time its period ends.
// A record of a period ending at t: a region's mean price and demand over it.
using TRecordOf = std::function<QJsonObject(TDateTime t, int region, double price, double demand)>;

QJsonObject SummaryRecord(TDateTime t, int region, double price, double demand)
{
    return QJsonObject{{"SETTLEMENTDATE", ApiTime(t)},
                       {"REGIONID", QLatin1String(RegionID(region))},
                       {"RRP", std::round(price * 100) / 100},
                       {"TOTALDEMAND", std::round(demand * 100) / 100},
                       {"DEMAND_AND_NONSCHEDGEN", std::round(demand * 100) / 100}};
}

// A dispatch price record: the energy price with the ten frequency-control prices, a
// few dollars each (regulation dearer than contingency), moving with the energy price.
QJsonObject DispatchPriceRecord(TDateTime t, int region, double price, double demand)
{
    QJsonObject record = SummaryRecord(t, region, price, demand);
    const double base = std::clamp(price, 0.0, 300.0) / 100;
    const char* services[] = {"RAISE1SEC", "RAISE6SEC", "RAISE60SEC", "RAISE5MIN", "RAISEREG",
                              "LOWER1SEC", "LOWER6SEC", "LOWER60SEC", "LOWER5MIN", "LOWERREG"};
    for (int k = 0; k < 10; ++k) {
        const bool regulation = k % 5 == 4;
        const double value = (regulation ? 8.0 + 6 * base : 0.3 + 0.4 * (k % 5) + base) * (k < 5 ? 1.0 : 0.6);
        record.insert(QLatin1String(services[k]) + QStringLiteral("RRP"), std::round(value * 100) / 100);
    }
    return record;
}

// The operator's operational demand: what the scheduled and semi-scheduled units meet.
QJsonObject OperationalDemandRecord(TDateTime t, int region, double, double demand)
{
    return QJsonObject{{"INTERVAL_DATETIME", ApiTime(t)},
                       {"REGIONID", QLatin1String(RegionID(region))},
                       {"OPERATIONAL_DEMAND", std::round(demand * 100) / 100}};
}

QJsonArray Summary(const TPeerRequest& r, TDateTime newest, int intervals, const TRecordOf& record = SummaryRecord)
{
    QJsonArray out;
    if (newest <= 0)
        return out;
    const QString wanted = r.QueryValue(QStringLiteral("regionId"));
    const double step = intervals * 5.0 / 1440;
    const TDateTime end = std::min(QueryTime(r, "endDate", newest), newest);
    // The periods ending from the start on (the program names a range by the ends of its
    // first and last periods; without a start, the day up to the end), none before the
    // history's first day.
    const TDateTime from = QueryTime(r, "startDate", end - 1 + step);
    const TDateTime firstDay = std::floor(newest) - HistoryDays();
    TDateTime t = std::max(std::ceil(from / step - 1e-6) * step, firstDay + step);
    std::shared_ptr<const TRegionDay> held;
    for (; t <= end + 1e-6; t += step) {
        for (int region = 0; region < RegionCount; ++region) {
            if (!wanted.isEmpty() && wanted != QLatin1String(RegionID(region)))
                continue;
            const auto [price, demand] = MeanPriceAndDemand(t, region, intervals, held);
            out.append(record(t, region, price, demand));
        }
    }
    return out;
}

// The half-hour pre-dispatch's regional forecasts, as the generated PREDISPATCHIS runs
// have them. The latest summary is the newest run's (the one of the newest half hour):
// its 48 half hours, within the request's bounds. The price series takes each half
// hour from the newest run made before it (at most the newest run), so the periods
// gone show the forecast of the run just before them.
QJsonArray PreDispatch(const TPeerRequest& r, TDateTime newest, bool latestRunOnly)
{
    QJsonArray out;
    if (newest <= 0)
        return out;
    const QString wanted = r.QueryValue(QStringLiteral("regionId"));
    const TDateTime run = std::floor(newest * 48 + 1e-6) / 48;
    const TDateTime last = run + 1;
    // From the start on, as the summaries; the periods after the run, or after the
    // history's first day.
    const TDateTime first = latestRunOnly ? run : std::max(std::floor(newest) - HistoryDays(), 0.0);
    const TDateTime start = std::max(std::ceil(QueryTime(r, "startDate", first) * 48 - 1e-6) / 48, first + 1.0 / 48);
    const TDateTime end = std::min(QueryTime(r, "endDate", last), last);
    std::shared_ptr<const TRegionDay> held;
    for (TDateTime t = start; t <= end + 1e-6; t += 1.0 / 48) {
        const TDateTime madeAt = std::min(run, t - 1.0 / 48);
        for (int region = 0; region < RegionCount; ++region) {
            if (!wanted.isEmpty() && wanted != QLatin1String(RegionID(region)))
                continue;
            QJsonObject record{{"DATETIME", ApiTime(t)},
                               {"REGIONID", QLatin1String(RegionID(region))},
                               {"RRP", GeneratedForecastPrice(t, region, t - madeAt)}};
            if (latestRunOnly) {
                const double demand = std::round(MeanPriceAndDemand(t, region, 6, held).second * 100) / 100;
                record.insert(QStringLiteral("TOTALDEMAND"), demand);
                record.insert(QStringLiteral("DEMAND_AND_NONSCHEDGEN"), demand);
            }
            out.append(record);
        }
    }
    return out;
}

// The generic data requests' times: "yyyy-mm-ddThh:nnZ" in market time.
std::optional<TDateTime> GenericTime(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2})Z$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt();
    if (!date.isValid() || hour > 23 || minute > 59)
        return std::nullopt;
    return EncodeDate(date.year(), date.month(), date.day()) + (hour * 60 + minute) / 1440.0;
}

QString GenericTimeText(TDateTime t) { return FormatDateTime(u"yyyy-mm-dd\"T\"hh:nn:ss\".000Z\"", t); }

// The periods of `minutes` ending after start and by end, newest at most, from the
// HistoryDays before it on.
std::vector<TDateTime> PeriodEnds(TDateTime start, TDateTime end, TDateTime newest, int minutes)
{
    std::vector<TDateTime> out;
    const double step = minutes / 1440.0;
    end = std::min(end, std::floor(newest / step + 1e-6) * step);
    TDateTime t = std::max(start, std::floor(newest) - HistoryDays());
    for (t = (std::floor(t / step + 1e-6) + 1) * step; t <= end + 1e-6; t += step)
        out.push_back(t);
    return out;
}

// Each interval's price setters of a region: the units whose band sets the price of
// the part of the market the region is in (the regions its unbound links join), each
// with its share of a megawatt more of the region's demand and its band's price.
QJsonArray PriceSetters(int region, const std::vector<TDateTime>& ends)
{
    QJsonArray out;
    std::shared_ptr<const TModelDay> held;
    for (const TDateTime t : ends) {
        const TInterval& iv = IntervalEnding(t, held);
        unsigned part = 1u << region;
        for (bool grown = true; grown;) {
            grown = false;
            for (int l = 0; l < LinkCount; ++l) {
                const TLink& link = Links()[static_cast<std::size_t>(l)];
                const unsigned both = (1u << link.From) | (1u << link.To);
                if (iv.Binding[static_cast<std::size_t>(l)] == 0 && (part & both) && (part & both) != both) {
                    part |= both;
                    grown = true;
                }
            }
        }
        std::vector<std::size_t> setters;
        for (std::size_t u = 0; u < Fleet().size(); ++u)
            if (iv.Marginal[u] && (part & (1u << Fleet()[u].Region)))
                setters.push_back(u);
        QJsonArray units;
        for (const std::size_t u : setters) {
            const TUnit& unit = Fleet()[u];
            const double price = iv.Price[static_cast<std::size_t>(unit.Region)];
            // The band nearest the price its region cleared at.
            double band = unit.Prices[0];
            for (const double p : unit.Prices)
                if (std::abs(p - price) < std::abs(band - price))
                    band = p;
            units.append(QJsonObject{{"unit", unit.DUID},
                                     {"increase", std::round(1000.0 / static_cast<double>(setters.size())) / 1000},
                                     {"price", band}});
        }
        out.append(QJsonObject{{"date", GenericTimeText(t)}, {"setters", units}});
    }
    return out;
}

// A region's rooftop PV, each half hour's mean; measured (no forecast time) up to the
// newest interval, the half hours after it as a forecast made at the newest interval.
QJsonArray RooftopPV(int region, const std::vector<TDateTime>& ends, TDateTime newest)
{
    QJsonArray out;
    std::shared_ptr<const TModelDay> held;
    for (const TDateTime t : ends) {
        double power = 0;
        for (int k = 0; k < 6; ++k)
            power += IntervalEnding(t - k * 5.0 / 1440, held).Rooftop[static_cast<std::size_t>(region)];
        out.append(QJsonObject{{"date", GenericTimeText(t)},
                               {"power", std::round(power / 6 * 10) / 10},
                               {"forecast_date", t > newest + 1e-9 ? GenericTimeText(newest) : QString()}});
    }
    return out;
}

// The application servers' data requests ("/api/v2/get/data?var=..."): price setters
// and rooftop PV of a region ("subject") from the model; other variables answer empty.
QJsonArray GenericData(const TPeerRequest& r, TDateTime newest)
{
    const QString var = r.QueryValue(QStringLiteral("var"));
    const int region = RegionOf(r.QueryValue(QStringLiteral("subject")));
    const std::optional<TDateTime> start = GenericTime(r.QueryValue(QStringLiteral("start")));
    const std::optional<TDateTime> end = GenericTime(r.QueryValue(QStringLiteral("end")));
    if (newest <= 0 || region < 0 || !start || !end)
        return {};
    if (var == QLatin1String("pricesetter"))
        return PriceSetters(region, PeriodEnds(*start, *end, newest, 5));
    if (var == QLatin1String("rooftoppv"))
    {
        std::vector<TDateTime> ends = PeriodEnds(*start, *end, newest, 30);
        // The operator's forecast of the half hours of the next two hours.
        const TDateTime measured = std::floor(newest * 48 + 1e-6) / 48;
        for (int k = 1; k <= 4; ++k) {
            const TDateTime ahead = measured + k / 48.0;
            if (ahead > *start + 1e-9 && ahead <= *end + 1e-6)
                ends.push_back(ahead);
        }
        return RooftopPV(region, ends, newest);
    }
    return {};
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
    for (TPeer* server : {&kit.Server1(), &kit.Server2()})
        server->Route(QStringLiteral("/api/v2/get/data"), [bearer, marketNow](const TPeerRequest& request) {
            if (request.Header("Authorization") != bearer)
                return TPeerReply::WithStatus(401, R"({"err":"unauthorised"})");
            return TPeerReply::Json(QJsonDocument(GenericData(request, marketNow())));
        });
    route("/api/data/v1/duid-details", [](const TPeerRequest&) { return Units(); });
    route("/api/data/v1/loss-factor-history", [](const TPeerRequest&) { return LossFactors(); });
    // The regions' prices of the typed series (the price columns read, the others left
    // out) and the dispatch summary.
    for (const char* path : {"/api/data/v1/dispatch-summary", "/api/data/v1/trading-price"})
        route(path, [marketNow](const TPeerRequest& r) { return Summary(r, marketNow(), 1); });
    route("/api/mms/v1/dispatch-price",
          [marketNow](const TPeerRequest& r) { return Summary(r, marketNow(), 1, DispatchPriceRecord); });
    // Since five-minute settlement a trading interval is a dispatch interval; before it,
    // the half hour's mean (whole half hours only).
    route("/api/data/v1/trading-summary", [marketNow](const TPeerRequest& r) { return Summary(r, marketNow(), 1); });
    route("/api/data/v1/trading-summary-30", [marketNow](const TPeerRequest& r) {
        return Summary(r, std::floor(marketNow() * 48 + 1e-6) / 48, 6);
    });
    route("/api/data/v1/latest-predispatch-summary",
          [marketNow](const TPeerRequest& r) { return PreDispatch(r, marketNow(), true); });
    route("/api/mms/v1/predispatch-price", [marketNow](const TPeerRequest& r) { return PreDispatch(r, marketNow(), false); });
    route("/api/data/v1/operational-demand-actual", [marketNow](const TPeerRequest& r) {
        return Summary(r, std::floor(marketNow() * 48 + 1e-6) / 48, 6, OperationalDemandRecord);
    });
}

void SetModelHistoryDays(int days) { GHistoryDays.store(std::max(days, 1)); }
int ModelHistoryDays() { return HistoryDays(); }

} // namespace qv::test
