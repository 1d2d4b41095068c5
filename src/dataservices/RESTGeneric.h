#pragma once
// The typed market-data endpoints under "/api/mms/v1" and "/api/data/v1": a request
// over a REST record class (RestApiDefs.h) asks the class for its path and query and
// turns each element of the reply into a record of that class, carried as a datum.
// A reply that does not map fails the request whole: a cache must never keep a
// series cut short by one bad element as if it were complete.

#include "RESTDataSource.h"
#include "RestApiDefs.h"
#include "ZuJSON.h"
#include "ZuMarketDateTime.h"

#include <QJsonObject>

#include <functional>

namespace qv {

// What every typed request shares, whatever its record class.
class TRESTGenericBase : public TRESTRequest
{
public:
    using TRESTRequest::TRESTRequest;

    THost GetHost() override { return THost::hAPI; }
    // Satisfy the generic reader only: the query comes from the record class.
    QString GetVar() override { return QStringLiteral("restelec"); }
    void GetSelectColumns(QStringList& Columns) override { Columns << QStringLiteral("elec"); }
    IIntervalHelperPtr GetIntervalHelper() override { return TRESTDataSource::GetHelper(FVariable); }

    // How many trading days' market periods the last reading made.
    int MarketPeriodsMade() const { return FMarketPeriodsMade; }

protected:
    // Null when the object fills no field of the record.
    using TElementReader = std::function<ITimeSeriesDatumPtr(const QJsonObject&)>;
    // The datums of a reply that is an array of objects, "[]" (in any spelling) giving
    // none. A reply that does not parse, an element that is not an object, a record
    // whose time does not read, or elements none of which fills a field: EDataFailure
    // naming the record class and the path, logged at WARN.
    QList<ITimeSeriesDatumPtr> ReadRecords(const QString& RecordClass, const TElementReader& Read);
    // The period of a trading record that ends at Ending, on the periods of its
    // trading day (a record ending at midnight closes the day before).
    TDatePeriod TradingPeriod(TDateTime Ending);

private:
    TMarketPeriods FTradingPeriods;
    TDateTime FTradingDay = -1;
    int FMarketPeriodsMade = 0;
};

template <class T>
class TRESTGeneric : public TRESTGenericBase
{
public:
    using TRESTGenericBase::TRESTGenericBase;

    QString GetPath() override { return T::GetURLEndpoint(FVariable); }
    // Replaces the generic parameter list.
    QString GetQueryString() override { return T::GetURLParams(FStartTime, FEndTime, FVariable); }
    std::int32_t GetIntervalMinutes() override { return T::FixedPeriodInterval(); }

    QList<ITimeSeriesDatumPtr> ParseResponse() override
    {
        return ReadRecords(T::StaticClassInfo().Name(), [this](const QJsonObject& object) -> ITimeSeriesDatumPtr {
            T record;
            if (ZuJSON::ReadInto(object, record) == 0)
                return {};
            const TDatePeriod period = T::IsTradingData() ? TradingPeriod(record.GetDateTimeEnding()) : record.GetDatePeriod();
            return MakeDatum<TTimeSeriesRestGeneric<T>>(period, std::move(record));
        });
    }
};

#define QV_REST_GENERIC_REQUEST(name, record)                                                              \
    class name final : public TRESTGeneric<record>                                                         \
    {                                                                                                      \
    public:                                                                                                \
        using TRESTGeneric<record>::TRESTGeneric;                                                          \
    };

QV_REST_GENERIC_REQUEST(TRESTElecDispPrice, TRestElecDispatchPrice)
QV_REST_GENERIC_REQUEST(TRESTElecP5MinRegSolution, TRestElecP5MinRegionSolution)
QV_REST_GENERIC_REQUEST(TRESTElecPredispPrice, TRestElecPreDispatchPrice)
QV_REST_GENERIC_REQUEST(TRESTLatestPredispatchSummaryRequest, TRestDataLatestPredispatchSummary)
QV_REST_GENERIC_REQUEST(TRESTTradingPriceRequest, TRestDataTradingPrice)
QV_REST_GENERIC_REQUEST(TRESTDispatchSummaryRequest, TRestDataDispatchSummary)
QV_REST_GENERIC_REQUEST(TRESTP5MinRegionSolutionRequest, TRestDataP5MinRegionSolution)
QV_REST_GENERIC_REQUEST(TRESTSTPASARegionSolutionRequest, TRestDataSTPASARegionSolution)
QV_REST_GENERIC_REQUEST(TRESTOperationalDemandRequestActual, TRestOperationalDemandActual)
QV_REST_GENERIC_REQUEST(TRESTOperationalDemandRequestForecast, TRestOperationalDemandForecast)

#undef QV_REST_GENERIC_REQUEST

// The trading summary: one endpoint for the whole range, the one of its start date
// ("/trading-summary-30" before the five-minute-settlement transition).
class TRESTTradingSummaryRequest final : public TRESTGeneric<TRestDataTradingSummary>
{
public:
    TRESTTradingSummaryRequest(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                               TCancellationTokenPtr CancellationToken, const QString& ServerCacheSerial);

    QString GetPath() override;
    std::int32_t GetIntervalMinutes() override { return FMarketPeriods.Interval; }

private:
    TMarketPeriods FMarketPeriods;
};

} // namespace qv
