/*
 * Parses the JSON reply of a typed request in one pass and hands each element to a reader supplied
 * by the record class's request. Failures gather as EConvertError and leave as a single
 * EDataFailure, so no partial list gets out. For trading records the reader calls back into
 * TradingPeriod, which keeps the market periods of the last day it met.
 */
#include "RESTGeneric.h"

#include "QuorvaneExceptions.h"
#include "ZuExceptions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qv {

QList<ITimeSeriesDatumPtr> TRESTGenericBase::ReadRecords(const QString& RecordClass, const TElementReader& Read)
{
    QList<ITimeSeriesDatumPtr> data;
    try {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(FBuffer.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            throw EConvertError(QStringLiteral("not valid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
        if (!document.isArray())
            throw EConvertError(QStringLiteral("the reply is not an array"));
        const QJsonArray items = document.array();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!items[i].isObject())
                throw EConvertError(QStringLiteral("element %1 is not an object").arg(i));
            try {
                // A null datum is skipped without error; it counts only if every element gives
                // one, as checked after the loop.
                if (ITimeSeriesDatumPtr datum = Read(items[i].toObject()))
                    data.append(std::move(datum));
            } catch (const Exception& e) {
                // Any Exception from the reader becomes an EConvertError carrying the element's
                // index, which the outer catch can then turn into EDataFailure.
                throw EConvertError(QStringLiteral("element %1: %2").arg(i).arg(e.Message()));
            }
        }
        if (!items.isEmpty() && data.isEmpty())
            throw EConvertError(QStringLiteral("no element fills a field of the record"));
    } catch (const EConvertError& e) {
        const QString message = QStringLiteral("The reply of %1 does not map onto %2: %3").arg(GetPath(), RecordClass, e.Message());
        GetLog()->Warn(message);
        throw EDataFailure(message);
    }
    return data;
}

TDatePeriod TRESTGenericBase::TradingPeriod(TDateTime Ending)
{
    const TDateTime day = TMarketPeriods::DateFromDateTimeEnding(Ending);
    // Periods are rebuilt only when the day changes, so records in time order build each day once,
    // while records alternating between two days rebuild every time.
    if (day != FTradingDay) {
        FTradingPeriods.InitForDate(day, true, TEnergyMarket::emAuto);
        FTradingDay = day;
        ++FMarketPeriodsMade;
    }
    return FTradingPeriods.TimeToDatePeriod(Ending);
}

TRESTTradingSummaryRequest::TRESTTradingSummaryRequest(TDatePeriod StartTime, TDatePeriod EndTime,
                                                       const TSeriesSpec& Variable,
                                                       TCancellationTokenPtr CancellationToken,
                                                       const QString& ServerCacheSerial)
    : TRESTGeneric(StartTime, EndTime, Variable, std::move(CancellationToken), ServerCacheSerial)
{
    // Both the path and the interval come from these periods, so they follow the start date even
    // when the range runs past the transition.
    FMarketPeriods.InitForDate(StartTime.Date, true, TEnergyMarket::emAuto);
}

QString TRESTTradingSummaryRequest::GetPath()
{
    const bool before = FMarketPeriods.Date < ZuMarketDateTime::MarketDates().TransitionDate();
    return TRestElecData::BasePath() + (before ? QStringLiteral("/trading-summary-30") : QStringLiteral("/trading-summary"));
}

} // namespace qv
