/*
 * Turns forward price chart settings into saved text lines and back, reads the choices a JSON
 * reply offers, and moves a saved series' dates to a later day. SectionLines and SeriesLine write
 * what ReadSection, through ReadSeries, takes apart again, so field order and field counts must
 * agree between the two directions. The functions share only constants, and each returns its
 * result by value. Unreadable dates raise, whereas short lines in a saved section only add a
 * warning.
 */
#include "ForwardPricesChart.h"

#include "Exception.h"
#include "ZuCSVFileUtils.h"
#include "ZuDateUtils.h"
#include "ZuHolidays.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace qv::ForwardPricesChart {

namespace {

const QString cApiCap = QStringLiteral("$300 Cap");
const QString cShownCap = QStringLiteral("$500 Cap 5MS");
// Day 0 of the TDateTime count. DateText adds whole days to it, so 45000 is written as 2023-03-15.
const QDate cDayZero(1899, 12, 30);

// Floor drops the time of day, also below zero: 45000.75 gives 45000 and -0.5 gives -1, where a
// plain cast would give 0.
int Day(TDateTime Value) { return static_cast<int>(std::floor(Value)); }

QString DateText(TDateTime Value) { return cDayZero.addDays(Day(Value)).toString(QStringLiteral("yyyy-MM-dd")); }

// An ISO 8601 date or date-time as local wall-clock time; EConvertError otherwise.
TDateTime IsoDate(const QString& Text)
{
    QDateTime value = QDateTime::fromString(Text, Qt::ISODateWithMs);
    // Text the first parse rejects gets a second try as a bare date, taken at midnight.
    if (!value.isValid())
        value = QDateTime(QDate::fromString(Text, Qt::ISODate), QTime(0, 0));
    if (!value.isValid())
        throw EConvertError(QStringLiteral("Invalid ISO 8601 date: ") + Text);
    return FromQDateTime(value);
}

// Each element's text member Name, in order.
QStringList Texts(const QJsonArray& Elements, const QString& Name)
{
    QStringList texts;
    for (const QJsonValue& element : Elements)
        texts << element.toObject().value(Name).toString();
    return texts;
}

// The range is checked before narrowing, as 65537 would otherwise wrap to 1. Text that is no
// number, or one above 65535, gives 0.
std::uint16_t Year(const QString& Text)
{
    bool ok = false;
    const uint year = Text.trimmed().toUInt(&ok);
    return ok && year <= 0xFFFF ? static_cast<std::uint16_t>(year) : 0;
}

// The number of fields a series line of the type holds.
int FieldCount(TForwardPricesType Type)
{
    switch (Type) {
    case TForwardPricesType::fptByDate:
        return 6;
    case TForwardPricesType::fptByProduct:
        return 8;
    case TForwardPricesType::fptIRSpreads:
        return 7;
    }
    return 0;
}

// Needs at least FieldCount(Type) fields, which ReadSection checks first, because the indexes are
// used unchecked. The order mirrors SeriesLine; further fields are ignored.
TForwardPricesParams ReadSeries(TForwardPricesType Type, const QStringList& f)
{
    TForwardPricesParams p;
    p.Source = f[0];
    p.ProductType = f[1];
    p.Expiry = f[2];
    switch (Type) {
    case TForwardPricesType::fptByDate:
        p.Region1 = f[3];
        p.DateTo = ZuDateUtils::ParseMarketDate(f[4]);
        // The line holds a single date for this type, so the range collapses to that day.
        p.DateFrom = p.DateTo;
        p.DateCreated = ZuDateUtils::ParseMarketDate(f[5]);
        break;
    case TForwardPricesType::fptByProduct:
        p.ExpiryYear = Year(f[3]);
        p.Region1 = f[4];
        p.DateFrom = ZuDateUtils::ParseMarketDate(f[5]);
        p.DateTo = ZuDateUtils::ParseMarketDate(f[6]);
        p.DateCreated = ZuDateUtils::ParseMarketDate(f[7]);
        break;
    case TForwardPricesType::fptIRSpreads:
        p.Region1 = f[3];
        p.Region2 = f[4];
        p.DateTo = ZuDateUtils::ParseMarketDate(f[5]);
        p.DateFrom = p.DateTo;
        p.DateCreated = ZuDateUtils::ParseMarketDate(f[6]);
        break;
    }
    return p;
}

} // namespace

// Mapping there and back loses the letter case: "$300 cap" is shown as "$500 Cap 5MS" and returns
// as "$300 Cap".
QString ShownProductType(const QString& ApiType)
{
    return ApiType.compare(cApiCap, Qt::CaseInsensitive) == 0 ? cShownCap : ApiType;
}

QString ApiProductType(const QString& ShownType)
{
    return ShownType.compare(cShownCap, Qt::CaseInsensitive) == 0 ? cApiCap : ShownType;
}

// Example: created on day 100, DateTo 99, DateFrom 69. On day 103 the shifted end is 102; if the
// latest working day is 100, DateTo becomes 100 and DateFrom moves by the same 1 to 70, which
// keeps the range's length. DateCreated stays as it was.
TForwardPricesParams RolledForward(const TForwardPricesParams& Params, TDateTime Today, const THolidays& Holidays)
{
    TForwardPricesParams rolled = Params;
    const int days = Day(Today) - Day(Params.DateCreated);
    if (days == 0)
        return rolled;
    const int shifted = Day(Params.DateTo) + days;
    const int working = Holidays.LatestWorkingDayBetween(shifted - 30, shifted);
    // A result of 0 means that no working day was found in the window.
    const int to = working != 0 ? working : shifted;
    const int moved = to - Day(Params.DateTo);
    rolled.DateTo = to;
    rolled.DateFrom = Day(Params.DateFrom) + moved;
    return rolled;
}

QString SelectionsPage(TForwardPricesType Type)
{
    switch (Type) {
    case TForwardPricesType::fptByDate:
        return QStringLiteral("/selectionsbydate");
    case TForwardPricesType::fptByProduct:
        return QStringLiteral("/selectionsbyproduct");
    case TForwardPricesType::fptIRSpreads:
        return QStringLiteral("/selectionsirspreads");
    }
    throw Exception(QStringLiteral("Unhandled forward prices type: ") +
                    QString::number(static_cast<int>(Type)));
}

TSelections ReadSelections(const QJsonObject& Reply, TForwardPricesType Type, TDateTime Yesterday)
{
    // Checked before "result", so an error reply never passes for an empty set of selections.
    if (const QJsonValue err = Reply.value(QStringLiteral("err")); err.isString())
        throw Exception(err.toString());
    TSelections s;
    const QJsonObject result = Reply.value(QStringLiteral("result")).toObject();
    // Gives false and leaves the target untouched when the member is missing or not an array. An
    // empty array counts as present, so reading goes on past it.
    const auto array = [&](const char* name, QJsonArray& into) {
        const QJsonValue value = result.value(QLatin1String(name));
        if (!value.isArray())
            return false;
        into = value.toArray();
        return true;
    };
    QJsonArray a;
    if (!array("sourceSelection", a))
        return s;
    s.Sources = Texts(a, QStringLiteral("source"));
    if (!array("productTypeSelection", a))
        return s;
    s.ProductTypes = Texts(a, QStringLiteral("type"));
    if (!array("dateSelection", a))
        return s;
    // With an empty array HasDates stays false, and the date fields keep their 0.
    if (!a.isEmpty()) {
        const QJsonObject dates = a.first().toObject();
        const QString to = dates.value(QStringLiteral("dateto")).toString();
        s.DateTo = to.isEmpty() ? Yesterday : IsoDate(to);
        // Derived from DateTo, which must therefore be set first. With "dateto" 2024-06-30, a
        // "datefrom" of 2020-01-01 is raised to 2023-06-30.
        const TDateTime earliest = IncMonth(s.DateTo, -12);
        const QString from = dates.value(QStringLiteral("datefrom")).toString();
        s.DateFrom = from.isEmpty() ? earliest : std::max(earliest, IsoDate(from));
        s.HasDates = true;
    }
    if (!array("expirySelection", a))
        return s;
    s.Expiries = Texts(a, QStringLiteral("expiry"));
    // Only this type needs the year list; for the others its absence does not stop the regions
    // from being read.
    if (Type == TForwardPricesType::fptByProduct) {
        if (!array("expiryYearSelection", a))
            return s;
        for (const QJsonValue& element : a)
            s.ExpiryYears << QString::number(element.toObject().value(QStringLiteral("expiryyear")).toInteger());
    }
    if (!array("regionSelection", a))
        return s;
    s.Regions = Texts(a, QStringLiteral("region"));
    return s;
}

// By-date and spread lines leave out DateFrom, so a range there does not survive saving:
// ReadSeries sets it to DateTo.
QString SeriesLine(TForwardPricesType Type, const TForwardPricesParams& p)
{
    QStringList f{p.Source, p.ProductType, p.Expiry};
    switch (Type) {
    case TForwardPricesType::fptByDate:
        f << p.Region1 << DateText(p.DateTo) << DateText(p.DateCreated);
        break;
    case TForwardPricesType::fptByProduct:
        f << QString::number(p.ExpiryYear) << p.Region1 << DateText(p.DateFrom) << DateText(p.DateTo)
          << DateText(p.DateCreated);
        break;
    case TForwardPricesType::fptIRSpreads:
        f << p.Region1 << p.Region2 << DateText(p.DateTo) << DateText(p.DateCreated);
        break;
    }
    return ZuCSVFileUtils::ValuesToCSVLine(f);
}

QStringList SectionLines(TForwardPricesType Type, const QList<TForwardPricesParams>& Series,
                         const TChartOptions& Options)
{
    const auto boolean = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    QStringList lines;
    for (const TForwardPricesParams& p : Series)
        lines << SeriesLine(Type, p);
    // The chart type comes last, after the series lines that depend on it, which is why
    // ReadSection puts off reading those.
    lines << QStringLiteral("Option,Legend,") + boolean(Options.Legend)
          << QStringLiteral("Option,Tooltip,") + boolean(Options.Tooltip)
          << QStringLiteral("Option,LineWidth,") + QString::number(Options.LineWidth)
          << QStringLiteral("Option,ChartType,") + ForwardPricesData::ForwardPricesTypeToString(Type);
    return lines;
}

// Works in two passes: the first applies options and collects series lines, the second reads the
// series once the type is settled. Options reach ApplyOption at once, so they stay applied even if
// a later line raises.
TSavedChart ReadSection(const QStringList& Lines, TForwardPricesType Type, const TOptionSink& ApplyOption)
{
    TSavedChart chart;
    chart.Type = Type;
    QList<QStringList> seriesFields;
    QStringList seriesLines;
    for (const QString& line : Lines) {
        if (line.isEmpty())
            continue;
        const QStringList fields = ZuCSVFileUtils::SplitCSVLine(line);
        if (line.startsWith(QLatin1String("Option"), Qt::CaseInsensitive)) {
            if (fields.size() < 3) {
                chart.Warnings << QStringLiteral("Option line without a value skipped: ") + line;
                continue;
            }
            // The name must match in exact case, although the "Option" prefix may be in any case.
            // Without a sink, other options are dropped with no warning.
            if (fields[1] == QLatin1String("ChartType"))
                chart.Type = ForwardPricesData::ForwardPricesTypeFromString(fields[2]);
            else if (ApplyOption)
                ApplyOption(fields[1], fields[2]);
            continue;
        }
        // Both lists grow together, so one index finds a line's fields and its original text for
        // the warning.
        seriesFields << fields;
        seriesLines << line;
    }
    QList<TForwardPricesParams> series;
    for (qsizetype i = 0; i < seriesFields.size(); ++i) {
        if (seriesFields[i].size() < FieldCount(chart.Type)) {
            chart.Warnings << QStringLiteral("Series line with too few fields skipped: ") + seriesLines[i];
            continue;
        }
        series << ReadSeries(chart.Type, seriesFields[i]);
    }
    chart.Series = std::move(series);
    return chart;
}

} // namespace qv::ForwardPricesChart
