#pragma once
// The requests of the generic data path that need more than the generic request:
// daily weather and gas series, price setters, rooftop PV, the medium-term PASA unit
// availability and its list of data sets; and the forward-price requests.

#include "RESTDataSource.h"

namespace qv {

// The day-based requests: "start" and "end" are midnights, and a datum's period is
// period 1 of its day.
class TRESTDaily : public TRESTRequest
{
public:
    using TRESTRequest::TRESTRequest;
    TDateTime PeriodToTime(TDatePeriod Period, bool IsStart) override;
    TDatePeriod TimeToPeriod(TDateTime Time) override;
    IIntervalHelperPtr GetIntervalHelper() override;
};

class TRESTTemperature : public TRESTDaily
{
public:
    using TRESTDaily::TRESTDaily;
    QString GetVar() override { return QStringLiteral("temperature"); }
    // ENotSupportedSubVariableType for a variable that is no temperature.
    void GetSelectColumns(QStringList& Columns) override;
};

class TRESTTemperatureForecast final : public TRESTTemperature
{
public:
    using TRESTTemperature::TRESTTemperature;
    QString GetVersion() override { return QStringLiteral("forecast"); }
};

class TRESTGas : public TRESTDaily
{
public:
    using TRESTDaily::TRESTDaily;
    QString GetVar() override { return QStringLiteral("gas"); }
    // ENotSupportedSubVariableType for a variable that is no gas price or demand.
    void GetSelectColumns(QStringList& Columns) override;
};

class TRESTGasProvisional final : public TRESTGas
{
public:
    using TRESTGas::TRESTGas;
    QString GetVersion() override { return QStringLiteral("provisional"); }
};

// One datum per interval with its list of setters (possibly empty).
class TRESTPriceSetter final : public TRESTRequest
{
public:
    using TRESTRequest::TRESTRequest;
    QString GetVar() override { return QStringLiteral("pricesetter"); }
    void GetSelectColumns(QStringList& Columns) override;
    IIntervalHelperPtr GetIntervalHelper() override;
    QList<ITimeSeriesDatumPtr> ParseResponse() override;
};

// Power with the time of the forecast it comes from (0 for none).
class TRESTRooftopPV final : public TRESTRequest
{
public:
    using TRESTRequest::TRESTRequest;
    QString GetVar() override { return QStringLiteral("rooftoppv"); }
    void GetSelectColumns(QStringList& Columns) override;
    IIntervalHelperPtr GetIntervalHelper() override;
    QList<ITimeSeriesDatumPtr> ParseResponse() override;
};

// The publish times of the unit availability data sets: one empty datum per time,
// all in one collection.
class TRESTMTPASADUIDDataSets final : public TRESTRequest
{
public:
    using TRESTRequest::TRESTRequest;
    // The series' host; the application servers when it has none.
    THost GetHost() override;
    QString GetVar() override { return QStringLiteral("mtpasaduiddatasets"); }
    void GetSelectColumns(QStringList& Columns) override;
    IIntervalHelperPtr GetIntervalHelper() override;
    QString GetDateField() override { return QStringLiteral("publish_datetime"); }
    QString GetValueField() override { return {}; }
    IEnumerablePtr<IHistoricalDataCollectionPtr> SplitFromParse() override { return SplitAsOneCollection(); }
};

// A unit's daily availability in the data set published at the series' DataSet.
class TRESTMTPASADUIDAvailability final : public TRESTDaily
{
public:
    using TRESTDaily::TRESTDaily;
    THost GetHost() override;
    QString GetVar() override { return QStringLiteral("mtpasaduidavailability"); }
    void GetSelectColumns(QStringList& Columns) override;
    // "duid" and "publish_datetime" instead of "subject".
    void GetSubjects(QList<TRESTSubject>& Subjects) override;
    QString GetDateField() override { return QStringLiteral("day"); }
    QString GetValueField() override { return QStringLiteral("pasaavailability"); }
};

// Forward prices by date, by product or as inter-regional spreads, from the series'
// forward-price subject; all datums in one collection.
class TRESTForwardPrices final : public TRESTDaily
{
public:
    using TRESTDaily::TRESTDaily;
    THost GetHost() override { return THost::hRandomAppServer; }
    QString GetPath() override;
    QString GetQueryString() override;
    QString GetVar() override { return QStringLiteral("forwardprices"); }
    void GetSelectColumns(QStringList& Columns) override { Columns << QStringLiteral("price"); }
    QList<ITimeSeriesDatumPtr> ParseResponse() override;
    IEnumerablePtr<IHistoricalDataCollectionPtr> SplitFromParse() override { return SplitAsOneCollection(); }

private:
    // The series' subject; Exception naming the series when it has none.
    const class TForwardPricesSeriesSubject& Subject() const;
};

} // namespace qv
