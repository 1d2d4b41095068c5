/*
 * Adapts the common request to series that differ from it: whole-day times, records with nested
 * lists or a forecast time, and the forward-price service with a path and query of its own. Where
 * the common parser fits, a class only names its columns and fields. The others override
 * ParseResponse and build their datums there, dropping records that lack a needed member and
 * refusing a reply whose members have the wrong type or an unreadable date.
 */
#include "RESTDaily.h"

#include "ForwardPricesData.h"
#include "RestApiDefs.h"
#include "ZuDateUtils.h"
#include "ZuJSON.h"
#include "ZuSimpleHTTP.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace qv {

namespace {

THost SeriesHostOr(const TSeriesSpec& series, THost fallback)
{
    return series.Host == THost::hUnknown ? fallback : series.Host;
}

} // namespace

// ---- TRESTDaily ---------------------------------------------------------------------

TDateTime TRESTDaily::PeriodToTime(TDatePeriod Period, bool) { return static_cast<TDateTime>(Trunc(Period.ToDateTime())); }

// Period 1 is used whatever the time of day, so 00:00 and 18:30 of one day give the same period.
TDatePeriod TRESTDaily::TimeToPeriod(TDateTime Time)
{
    return TDatePeriod::Create(static_cast<TIntDate>(Trunc(Time)), 1, GetIntervalMinutes());
}

IIntervalHelperPtr TRESTDaily::GetIntervalHelper() { return Interval::CreateIntervalHelper(TInterval::Daily); }

// Exactly one column may be added: the inherited GetValueField takes the single selected column as
// the name of the value in the reply and throws for other counts. Forecast variables share the
// columns and differ in the request's version.
void TRESTTemperature::GetSelectColumns(QStringList& Columns)
{
    switch (FVariable.Variable) {
    case TVariable::MaxTemp:
    case TVariable::MaxForecastTemp: Columns << QStringLiteral("max_temp"); return;
    case TVariable::MinTemp:
    case TVariable::MinForecastTemp: Columns << QStringLiteral("min_temp"); return;
    default: throw ENotSupportedSubVariableType(FVariable.Variable);
    }
}

void TRESTGas::GetSelectColumns(QStringList& Columns)
{
    switch (FVariable.Variable) {
    case TVariable::GasPrice:
    case TVariable::GasPriceProv: Columns << QStringLiteral("price"); return;
    case TVariable::GasDemand:
    case TVariable::GasDemandProv: Columns << QStringLiteral("demand"); return;
    default: throw ENotSupportedSubVariableType(FVariable.Variable);
    }
}

// ---- Price setters and rooftop PV ---------------------------------------------------

void TRESTPriceSetter::GetSelectColumns(QStringList& Columns)
{
    // Three columns are possible here because ParseResponse reads the reply itself and does not
    // call GetValueField.
    Columns << QStringLiteral("unit") << QStringLiteral("increase") << QStringLiteral("price");
}

IIntervalHelperPtr TRESTPriceSetter::GetIntervalHelper() { return Interval::CreateIntervalHelper(TInterval::DispatchInt); }

QList<ITimeSeriesDatumPtr> TRESTPriceSetter::ParseResponse()
{
    const QJsonDocument document = ParseBuffer();
    const QString dateField = GetDateField();
    const QString settersField = QStringLiteral("setters");
    QList<ITimeSeriesDatumPtr> data;
    for (const TReplyItem& item : ReplyItems(document, TReplyForm::ArrayOrKeyed)) {
        const QJsonValue list = item.Object.value(settersField);
        const std::optional<QString> date = TextMember(item, dateField);
        // An absent or null list drops the record, while an empty array still gives a datum with
        // no setters, so the two cases stay distinct.
        if (list.isUndefined() || list.isNull() || !date)
            continue;
        if (!list.isArray())
            throw ShapeError(QStringLiteral("%1: member \"setters\" is not an array").arg(item.Where));
        QList<TSetterUnit> setters;
        const QJsonArray elements = list.toArray();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const QString where = QStringLiteral("%1, setter %2").arg(item.Where).arg(i);
            if (!elements[i].isObject())
                throw ShapeError(where + QStringLiteral(" is not an object"));
            const TReplyItem setter{where, elements[i].toObject()};
            const std::optional<QString> unit = TextMember(setter, QStringLiteral("unit"));
            // Without a unit the setter is left out; a missing increase or price only becomes 0.
            if (!unit)
                continue;
            setters.append(TSetterUnit::Create(*unit, NumberMember(setter, QStringLiteral("increase")).value_or(0),
                                               NumberMember(setter, QStringLiteral("price")).value_or(0)));
        }
        TDateTime time = 0;
        try {
            time = ZuDateUtils::ISOToDateTime(*date);
        } catch (const Exception& e) {
            throw DateError(e);
        }
        data.append(MakeDatum<TSetterTimeSeriesDatum>(TListEnumerable<TSetterUnit>::Create(setters), TimeToPeriod(time)));
    }
    return data;
}

void TRESTRooftopPV::GetSelectColumns(QStringList& Columns)
{
    Columns << QStringLiteral("power") << QStringLiteral("forecast_date");
}

IIntervalHelperPtr TRESTRooftopPV::GetIntervalHelper()
{
    // Half-hour steps decide which datums form one run, although TimeToPeriod still makes
    // five-minute periods. A five-minute step would see a gap after each half-hourly datum and
    // split the reply into single ones.
    return Interval::CreateIntervalHelper(TInterval::HalfHourlyEndOfPeriodDIP);
}

QList<ITimeSeriesDatumPtr> TRESTRooftopPV::ParseResponse()
{
    const QJsonDocument document = ParseBuffer();
    const QString dateField = GetDateField();
    QList<ITimeSeriesDatumPtr> data;
    for (const TReplyItem& item : ReplyItems(document, TReplyForm::ArrayOrKeyed)) {
        const std::optional<QString> date = TextMember(item, dateField);
        const std::optional<double> power = NumberMember(item, QStringLiteral("power"));
        if (!date || !power)
            continue;
        // A missing forecast time becomes 0, but one that is present and unreadable raises like a
        // bad date.
        const QString forecast = TextMember(item, QStringLiteral("forecast_date")).value_or(QString());
        try {
            const TDateTime forecastTime = forecast.isEmpty() ? 0 : ZuDateUtils::ISOToDateTime(forecast);
            const TDateTime time = ZuDateUtils::ISOToDateTime(*date);
            data.append(MakeDatum<TRooftopPVTimeSeriesDatum>(TimeToPeriod(time), *power, forecastTime));
        } catch (const EConvertError& e) {
            throw DateError(e);
        }
    }
    return data;
}

// ---- Medium-term PASA unit availability ----------------------------------------------

THost TRESTMTPASADUIDDataSets::GetHost() { return SeriesHostOr(FVariable, THost::hRandomAppServer); }

// The publish time is both the column asked for and the date field. With the empty GetValueField
// the inherited parser makes datums without a value.
void TRESTMTPASADUIDDataSets::GetSelectColumns(QStringList& Columns) { Columns << QStringLiteral("publish_datetime"); }

IIntervalHelperPtr TRESTMTPASADUIDDataSets::GetIntervalHelper()
{
    return Interval::CreateIntervalHelper(TInterval::DispatchInt);
}

THost TRESTMTPASADUIDAvailability::GetHost() { return SeriesHostOr(FVariable, THost::hRandomAppServer); }

void TRESTMTPASADUIDAvailability::GetSelectColumns(QStringList& Columns)
{
    // With two columns the inherited GetValueField would throw, so the class names
    // "pasaavailability" itself.
    Columns << QStringLiteral("day") << QStringLiteral("pasaavailability");
}

void TRESTMTPASADUIDAvailability::GetSubjects(QList<TRESTSubject>& Subjects)
{
    Subjects.append(TRESTSubject::Create(QStringLiteral("duid"), FVariable.NodeName));
    Subjects.append(TRESTSubject::Create(QStringLiteral("publish_datetime"), RESTDateTimeText(FVariable.DataSet)));
}

// ---- Forward prices -------------------------------------------------------------------

const TForwardPricesSeriesSubject& TRESTForwardPrices::Subject() const
{
    // The cast gives null both for no subject and for one of another kind, so both end in the
    // exception.
    const auto* subject = dynamic_cast<const TForwardPricesSeriesSubject*>(FVariable.Subject.get());
    if (!subject)
        throw Exception(QStringLiteral("The series %1 has no forward-price subject").arg(FVariable.ToString()));
    return *subject;
}

QString TRESTForwardPrices::GetPath()
{
    const QString base = QStringLiteral("/api/forwardprices");
    switch (Subject().ForwardPricesType) {
    case TForwardPricesType::fptByDate: return base + QStringLiteral("/pricesbydate");
    case TForwardPricesType::fptByProduct: return base + QStringLiteral("/pricesbyproduct");
    case TForwardPricesType::fptIRSpreads: return base + QStringLiteral("/pricesirspreads");
    }
    throw Exception(QStringLiteral("Unhandled forward prices type: %1").arg(static_cast<int>(Subject().ForwardPricesType)));
}

// Replaces the inherited query whole, so AddParameters is not run and no var, start, end or select
// is sent. The subject's parameters come first, then the region or regions, then the dates.
QString TRESTForwardPrices::GetQueryString()
{
    const TForwardPricesSeriesSubject& subject = Subject();
    const TForwardPricesParams& params = subject.ForwardPricesParams;
    QStringList items = subject.ParamsToString().split(QLatin1Char('&'));
    for (QString& item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // Only what follows the first equals sign is encoded: "a=b c" keeps "a=" and encodes "b
        // c". Items without a value stay as they are.
        if (equals >= 0 && equals + 1 < item.size())
            item = item.left(equals + 1) + URLEncode(item.mid(equals + 1));
    }
    QString query = items.join(QLatin1Char('&'));
    if (subject.ForwardPricesType == TForwardPricesType::fptIRSpreads)
        query += QStringLiteral("&region1=") + URLEncode(params.Region1) + QStringLiteral("&region2=") + URLEncode(params.Region2);
    else
        query += QStringLiteral("&region=") + URLEncode(params.Region1);
    // The end is exclusive, so the last day asked for is the one before it: an end on the 15th
    // gives the 14th. By date and for spreads this is the only day sent.
    const QString dayBeforeEnd = TRestBase::APIDateToStr(FEndTime.Date - 1);
    if (subject.ForwardPricesType == TForwardPricesType::fptByProduct)
        query += QStringLiteral("&datefrom=") + TRestBase::APIDateToStr(FStartTime.Date) + QStringLiteral("&dateto=") + dayBeforeEnd;
    else
        query += QStringLiteral("&date=") + dayBeforeEnd;
    return query;
}

QList<ITimeSeriesDatumPtr> TRESTForwardPrices::ParseResponse()
{
    const QJsonDocument document = ParseBuffer();
    // An empty array is the empty answer some servers give for no prices.
    if (document.isArray() && document.array().isEmpty())
        return {};
    if (!document.isObject())
        throw ShapeError(QStringLiteral("the reply is no object"));
    const QJsonObject reply = document.object();
    // An error reported inside a well-formed reply; its text becomes the exception's message, or
    // "error" when it cannot be read as text.
    if (const QJsonValue err = reply.value(QStringLiteral("err")); !err.isUndefined() && !err.isNull())
        throw Exception(ZuJSON::Text(err).value_or(QStringLiteral("error")));
    const QJsonValue resultValue = reply.value(QStringLiteral("result"));
    if (!resultValue.isArray())
        throw ShapeError(QStringLiteral("no \"result\" array"));
    const bool byProduct = Subject().ForwardPricesType == TForwardPricesType::fptByProduct;
    const QJsonArray result = resultValue.toArray();
    QList<ITimeSeriesDatumPtr> data;
    // Days without a price hold an empty datum; they are filled only within the range
    // asked for, so a far-off date in a reply cannot make millions of them.
    TIntDate next = FStartTime.Date;
    const TIntDate last = FEndTime.Date - 1;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QString where = QStringLiteral("result element %1").arg(i);
        if (!result[i].isObject())
            throw ShapeError(where + QStringLiteral(" is not an object"));
        const TReplyItem element{where, result[i].toObject()};
        const std::optional<double> price = NumberMember(element, QStringLiteral("price"));
        if (!price)
            continue;
        const QString code = TextMember(element, QStringLiteral("code")).value_or(QString());
        if (byProduct) {
            const QString from = TextMember(element, QStringLiteral("fromdate")).value_or(QString());
            TIntDate day = 0;
            try {
                day = ZuDateUtils::ISODateToIntDate(QStringView(from).left(10));
            } catch (const EConvertError& e) {
                throw DateError(e);
            }
            // next is the first day not yet covered. With days 10 to 14 asked for, a first price
            // on day 12 adds empty datums for 10 and 11 and sets next to 13; a price on day 20
            // then fills 13 and 14 and stops. The max keeps next from going back when a day is
            // repeated or lies before the start. Nothing is filled behind the last price.
            for (; next < day && next <= last; ++next)
                data.append(MakeDatum<TNullTimeSeriesDatum>(TimeToPeriod(next)));
            next = std::max(next, day + 1);
            data.append(MakeDatum<TForwardPricesTimeSeriesDatum>(*price, TimeToPeriod(day), code, QString(),
                                                                 ZuDateUtils::DateToStrOrBlank(day)));
        } else {
            const QString expiry = TextMember(element, QStringLiteral("expiry")).value_or(QString());
            const std::int32_t year = IntegerMember(element, QStringLiteral("expiryyear")).value_or(0);
            try {
                // Checked before the cast to 16 bits, which would wrap: 65536 would turn into 0. A
                // missing year counts as 0 and passes.
                if (year < 0 || year > 9999)
                    throw EConvertError(QStringLiteral("'%1' is not a valid expiry year").arg(year));
                const TDateTime pseudo = TForwardPrices::ExpiryToPseudoDate(expiry, static_cast<std::uint16_t>(year), false);
                // The period comes from the date derived from expiry and year, while the label
                // keeps the expiry as the reply gives it.
                data.append(MakeDatum<TForwardPricesTimeSeriesDatum>(*price, TimeToPeriod(pseudo), code, expiry,
                                                                     expiry + QLatin1Char(' ') + QString::number(year)));
            } catch (const EConvertError& e) {
                throw DateError(e);
            }
        }
    }
    return data;
}

} // namespace qv
