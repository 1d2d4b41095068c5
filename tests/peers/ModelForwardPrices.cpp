/*
 * Answers the forward-price requests of both application servers with JSON computed on the spot,
 * keeping nothing between calls. The handler checks the bearer token, takes today from the market
 * clock and lets the rest of the path pick a builder: selection lists, a curve of quarters to
 * come, or one quarter's daily series. Both price builders use one formula that depends only on
 * its arguments, so a request repeated on the same market day gets the same answer.
 */
#include "ModelForwardPrices.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace qv::test {

namespace {

const QStringList cTerms = {"Q1", "Q2", "Q3", "Q4"};
const QStringList cRegions = {"NSW", "QLD", "VIC", "SA"};

// Day 0 of a TDateTime is 30 December 1899 and the fraction is the time of day, so 45000.75 gives
// 15 March 2023.
QDate MarketDay(TDateTime now) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(now))); }

QJsonArray Objects(const char* name, const QStringList& values)
{
    QJsonArray array;
    for (const QString& v : values)
        array.append(QJsonObject{{QLatin1String(name), v}});
    return array;
}

QJsonObject Selections(bool byProduct, QDate today)
{
    QJsonObject result{
        {"sourceSelection", Objects("source", {"FEX"})},
        {"productTypeSelection", Objects("type", {"Base", "Peak", "$300 Cap"})},
        {"dateSelection", QJsonArray{QJsonObject{{"datefrom", today.addMonths(-18).toString(Qt::ISODate)},
                                                 {"dateto", today.addDays(-1).toString(Qt::ISODate)}}}},
        {"expirySelection", Objects("expiry", cTerms + QStringList{"Cal Yr", "Fin Yr"})},
        {"regionSelection", Objects("region", cRegions)},
    };
    if (byProduct) {
        QJsonArray years;
        for (int y = 1; y <= 3; ++y)
            years.append(QJsonObject{{"expiryyear", today.year() + y}});
        result.insert("expiryYearSelection", years);
    }
    return {{"result", result}};
}

// A region's level, a season's swing, a cap's premium and a drift with the trade day.
double Price(const QString& region, const QString& type, int quarter, qint64 day)
{
    // A name not in the list has index -1, raised to 0, and so gets the first region's level of
    // 80.
    const double level = 80 + 12 * std::max<qsizetype>(0, cRegions.indexOf(region));
    const double season = quarter == 3 ? 1.3 : quarter == 1 ? 1.15 : 1.0;
    // For QLD, Peak and quarter 1 the product is 92 * 1.15 * 1.35 = 142.83 before the drift. A
    // type that is neither a cap nor Peak counts as base.
    const double kind = type.contains(QLatin1String("Cap"), Qt::CaseInsensitive) ? 0.12
                        : type.compare(QLatin1String("Peak"), Qt::CaseInsensitive) == 0 ? 1.35
                                                                                          : 1.0;
    // The drift is added after the factors, so it swings by up to 4 either way whatever the type,
    // over a cycle of about 57 days.
    return std::round((level * season * kind + 4 * std::sin(static_cast<double>(day) / 9)) * 100) / 100;
}

QJsonObject Curve(const TPeerRequest& request, QDate today, bool spread)
{
    const QString type = request.QueryValue(QStringLiteral("producttype"));
    const QString region = request.QueryValue(spread ? QStringLiteral("region1") : QStringLiteral("region"));
    const QString other = request.QueryValue(QStringLiteral("region2"));
    const qint64 day = QDate(1899, 12, 30).daysTo(today);
    QJsonArray result;
    for (int year = today.year() + 1; year <= today.year() + 3; ++year)
        for (int q = 1; q <= 4; ++q) {
            // Both legs of a spread share the day, so the drift cancels: NSW less SA, Base,
            // quarter 2, is 80 - 116 = -36 in every year. An outright price adds the year to the
            // day, which shifts the drift from year to year.
            const double price = spread ? Price(region, type, q, day) - Price(other, type, q, day)
                                        : Price(region, type, q, day + year);
            result.append(QJsonObject{{"expiry", cTerms[q - 1]}, {"expiryyear", year}, {"code", QString()},
                                      {"price", price}});
        }
    return {{"result", result}};
}

QJsonObject History(const TPeerRequest& request, QDate today)
{
    const QString type = request.QueryValue(QStringLiteral("producttype"));
    const QString region = request.QueryValue(QStringLiteral("region"));
    // Q3 has index 2 and gives 3. An expiry outside the four quarters gives 0, which is raised to
    // 1 and priced as quarter 1.
    const int quarter = std::max(1, static_cast<int>(cTerms.indexOf(request.QueryValue(QStringLiteral("expiry")))) + 1);
    QDate from = QDate::fromString(request.QueryValue(QStringLiteral("datefrom")), Qt::ISODate);
    QDate to = QDate::fromString(request.QueryValue(QStringLiteral("dateto")), Qt::ISODate);
    if (!to.isValid() || to > today)
        to = today;
    // A start more than two years before the end is not clipped but replaced by three months
    // before it. One after the end is kept, and the loop then leaves the array empty.
    if (!from.isValid() || from < to.addYears(-2))
        from = to.addMonths(-3);
    QJsonArray result;
    for (QDate d = from; d <= to; d = d.addDays(1))
        if (d.dayOfWeek() <= 5)
            result.append(QJsonObject{{"fromdate", d.toString(Qt::ISODate)},
                                      {"price", Price(region, type, quarter, QDate(1899, 12, 30).daysTo(d))}});
    return {{"result", result}};
}

} // namespace

void ServeModelForwardPrices(TPeerKit& kit, const QString& token, std::function<TDateTime()> marketNow)
{
    const QByteArray bearer = "Bearer " + token.toUtf8();
    // The handler captures the token text and the clock by value, since it runs after this
    // function has returned.
    for (TPeer* server : {&kit.Server1(), &kit.Server2()})
        server->RoutePrefix(QStringLiteral("/api/forwardprices/"), [bearer, marketNow](const TPeerRequest& request) {
            if (request.Header("Authorization") != bearer)
                return TPeerReply::WithStatus(401, R"({"err":"unauthorised"})");
            const QDate today = MarketDay(marketNow());
            const QString page = request.Path.mid(QStringLiteral("/api/forwardprices/").size());
            QJsonObject reply;
            if (page == QLatin1String("selectionsbydate") || page == QLatin1String("selectionsirspreads"))
                reply = Selections(false, today);
            else if (page == QLatin1String("selectionsbyproduct"))
                reply = Selections(true, today);
            else if (page == QLatin1String("pricesbydate"))
                reply = Curve(request, today, false);
            else if (page == QLatin1String("pricesirspreads"))
                reply = Curve(request, today, true);
            else if (page == QLatin1String("pricesbyproduct"))
                reply = History(request, today);
            else
                return TPeerReply::WithStatus(404);
            return TPeerReply::Json(QJsonDocument(reply));
        });
}

} // namespace qv::test
