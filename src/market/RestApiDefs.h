#pragma once
// The electricity records of the product's REST API: one record class per endpoint,
// with the endpoint's path, the columns asked for, the field that holds the record's
// time, its period length and whether it is trading-interval data; and the table of
// REST columns with their JSON names (which are also the record fields' names) and
// captions.
//
// What the original answered as class methods are static members of each endpoint
// class (the generic request calls them on its record class); the instance needs
// only GetDateTimeEnding and the period length, both virtual. Fields are read by
// column name through the records' member tables (ZuRtti).

#include "DateTimeCore.h"
#include "SeriesSpec.h"
#include "ZuDatePeriod.h"
#include "ZuRtti.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace qv {

enum class TRestVariable : std::uint8_t {
    trvUndefined,
    trvSettlementDate,
    trvRunNumber,
    trvRegionId,
    trvPeriodId,
    trvDispatchInterval,
    trvIntervention,
    trvDispatchRRP,
    trvDispatchEEP,
    trvDispatchROP,
    trvTradingRRP,
    trvTradingROP,
    trvAPCFlag,
    trvMarketSuspendedFlag,
    trvLastChanged,
    trvRaise1SecRRP,
    trvRaise1SecROP,
    trvRaise1SecAPCFlag,
    trvRaise6SecRRP,
    trvRaise6SecROP,
    trvRaise6SecAPCFlag,
    trvRaise60SecRRP,
    trvRaise60SecROP,
    trvRaise60SecAPCFlag,
    trvRaise5MinRRP,
    trvRaise5MinROP,
    trvRaise5MinAPCFlag,
    trvRaiseRegRRP,
    trvRaiseRegROP,
    trvRaiseRegAPCFlag,
    trvLower1SecRRP,
    trvLower1SecROP,
    trvLower1SecAPCFlag,
    trvLower6SecRRP,
    trvLower6SecROP,
    trvLower6SecAPCFlag,
    trvLower60SecRRP,
    trvLower60SecROP,
    trvLower60SecAPCFlag,
    trvLower5MinRRP,
    trvLower5MinROP,
    trvLower5MinAPCFlag,
    trvLowerRegRRP,
    trvLowerRegROP,
    trvLowerRegAPCFlag,
    trvPriceStatus,
    trvPreAPEnergyPrice,
    trvPreAPRaise1Price,
    trvPreAPRaise6Price,
    trvPreAPRaise60Price,
    trvPreAPRaise5MinPrice,
    trvPreAPRaiseRegPrice,
    trvPreAPLower1Price,
    trvPreAPLower6Price,
    trvPreAPLower60Price,
    trvPreAPLower5MinPrice,
    trvPreAPLowerRegPrice,
    trvCumulPreAPEnergyPrice,
    trvCumulPreAPRaise1Price,
    trvCumulPreAPRaise6Price,
    trvCumulPreAPRaise60Price,
    trvCumulPreAPRaise5MinPrice,
    trvCumulPreAPRaiseRegPrice,
    trvCumulPreAPLower1Price,
    trvCumulPreAPLower6Price,
    trvCumulPreAPLower60Price,
    trvCumulPreAPLower5MinPrice,
    trvCumulPreAPLowerRegPrice,
    trvOCDStatus,
    trvMIIStatus,
    trvDateTime,
    trvIntervalDateTime,
    trvScheduledDemand,
    trvEstimatedDemand,
    trvOperationalDemand,
};

constexpr int RestVariableCount = static_cast<int>(TRestVariable::trvOperationalDemand) + 1;

class TRestVariableDef
{
public:
    TRestVariableDef(QString JSONVariableName, QString FriendlyVariableName)
        : JSONVariableName(std::move(JSONVariableName)), FriendlyVariableName(std::move(FriendlyVariableName))
    {
    }
    // The column's JSON name, and the name of the record field that receives it.
    QString JSONVariableName;
    // Its caption for the user.
    QString FriendlyVariableName;
};

// The process-wide column table: every value defined, built on first use, read-only.
class TRestVariableHolder
{
public:
    static const TRestVariableHolder& Instance();
    // None for a value outside the enumeration.
    const TRestVariableDef* Find(TRestVariable value) const;

private:
    TRestVariableHolder();
    std::vector<TRestVariableDef> FDefs;
};

class TRestBase : public TRttiObject
{
public:
    QV_RTTI_CLASS

    // The instant the record's interval ends, read from its time field; a text that
    // does not read raises EConvertError.
    virtual TDateTime GetDateTimeEnding() const = 0;
    // The field named by the column's JSON name (letter case ignored) of this record's
    // class or its bases; empty when the column has no definition or no such field.
    virtual QVariant GetValue(TRestVariable variable) const;
    // The record as text: for each column in ordinal order, each field whose name is
    // the column's JSON name exactly, as "name:value" and CR LF (so "RRP" and "ROP",
    // named by two columns each, come twice).
    virtual QString ToString() const;

    // The period of FixedPeriodInterval minutes that ends at GetDateTimeEnding.
    TDatePeriod GetDatePeriod() const;

    // The column's caption; the caption of trvUndefined for a value without one.
    static QString GetVariableName(TRestVariable variable);
    // "yyyy-mm-dd".
    static QString APIDateToStr(TDateTime value);
    // "yyyy-mm-ddThh:nn:ss", 24-hour clock, no zone, always with ':' whatever the
    // user's time separator: the API reads this form only.
    static QString APIDateTimeToStr(TDateTime value);

    // The query of a record request: regionId (when regionId is not empty), startDate
    // and endDate (the ends of the two periods, when withDates), intervention=0 and
    // responseColumns (the columns' JSON names joined by ',', left out when none has
    // a name). Values are percent-encoded.
    static QString BuildURLParams(const TDatePeriod& StartTime, const TDatePeriod& EndTime, const QString& regionId,
                                  bool withDates, std::span<const TRestVariable> columns);

protected:
    // The class's FixedPeriodInterval.
    virtual int RecordPeriodInterval() const = 0;
};

// "name=value" with the value percent-encoded for a URL query (',' and ':' kept, as
// a query may hold them).
QString RestQueryPair(const QString& name, const QString& value);

// The class-level operations every endpoint class answers from its own endpoint,
// columns and base path.
template <class Self, class Base>
class TRestEndpoint : public Base
{
public:
    // The base path followed by the endpoint; the series spec is not looked at.
    static QString GetURLEndpoint(const TSeriesSpec&) { return Base::BasePath() + Self::GetEndPoint(); }
    // The query of a request for the series; the latest-run sources (RESTElecP5,
    // RESTElecP30, RESTDataPredispatch) carry no date range.
    static QString GetURLParams(const TDatePeriod& StartTime, const TDatePeriod& EndTime, const TSeriesSpec& Variable)
    {
        const auto columns = Self::GetResponseColumns();
        return TRestBase::BuildURLParams(StartTime, EndTime, Variable.NodeName, !IsLatestRunSource(Variable.FileSource),
                                         columns);
    }

protected:
    int RecordPeriodInterval() const override { return Self::FixedPeriodInterval(); }

private:
    static bool IsLatestRunSource(TSeriesFileSource source)
    {
        return source == TSeriesFileSource::RESTElecP5 || source == TSeriesFileSource::RESTElecP30
               || source == TSeriesFileSource::RESTDataPredispatch;
    }
};

// The fields of the electricity price records, F(name, type tag), in field order.
#define QV_REST_SERVICE_FIELDS(F, service) F(service##RRP, Single) F(service##ROP, Single) F(service##APCFLAG, Integer)
#define QV_REST_PREAP_FIELDS(F, label) F(PRE_AP_##label##_PRICE, Single)
#define QV_REST_CUMUL_PREAP_FIELDS(F, label) F(CUMUL_PRE_AP_##label##_PRICE, Single)
#define QV_REST_PREAP_LABELS(F, M)                                                                         \
    M(F, ENERGY) M(F, RAISE1) M(F, RAISE6) M(F, RAISE60) M(F, RAISE5MIN) M(F, RAISEREG) M(F, LOWER1)      \
    M(F, LOWER6) M(F, LOWER60) M(F, LOWER5MIN) M(F, LOWERREG)
#define QV_REST_ELEC_FIELDS(F)                                                                             \
    F(RUNNO, Integer) F(REGIONID, String) F(PERIODID, Integer) F(DISPATCHINTERVAL, String)                 \
    F(INTERVENTION, Integer) F(RRP, Single) F(EEP, Single) F(ROP, Single) F(APCFLAG, Integer)              \
    F(MARKETSUSPENDEDFLAG, Integer) F(LASTCHANGED, String)                                                 \
    QV_REST_SERVICE_FIELDS(F, RAISE1SEC) QV_REST_SERVICE_FIELDS(F, RAISE6SEC)                              \
    QV_REST_SERVICE_FIELDS(F, RAISE60SEC) QV_REST_SERVICE_FIELDS(F, RAISE5MIN)                             \
    QV_REST_SERVICE_FIELDS(F, RAISEREG) QV_REST_SERVICE_FIELDS(F, LOWER1SEC)                               \
    QV_REST_SERVICE_FIELDS(F, LOWER6SEC) QV_REST_SERVICE_FIELDS(F, LOWER60SEC)                             \
    QV_REST_SERVICE_FIELDS(F, LOWER5MIN) QV_REST_SERVICE_FIELDS(F, LOWERREG)                               \
    F(PRICE_STATUS, String)                                                                                \
    QV_REST_PREAP_LABELS(F, QV_REST_PREAP_FIELDS)                                                          \
    QV_REST_PREAP_LABELS(F, QV_REST_CUMUL_PREAP_FIELDS)                                                    \
    F(OCD_STATUS, String) F(MII_STATUS, String) F(TOTALDEMAND, Single)

// A number the reply did not carry (absent, null, not a number) stays NaN: a missing
// price or demand must not read as 0.
template <class T>
constexpr T RestFieldUnset()
{
    if constexpr (std::is_floating_point_v<T>)
        return std::numeric_limits<T>::quiet_NaN();
    else
        return T{};
}

#define QV_REST_FIELD(name, tag) ::qv::RttiTypes::tag::Type name = ::qv::RestFieldUnset<::qv::RttiTypes::tag::Type>();

class TRestElec : public TRestBase
{
public:
    QV_RTTI_CLASS
    QV_REST_ELEC_FIELDS(QV_REST_FIELD)

    static bool IsTradingData() { return false; }
    static int FixedPeriodInterval() { return 5; }
};

class TRestElecMMS : public TRestElec
{
public:
    QV_RTTI_CLASS
    static QString BasePath() { return QStringLiteral("/api/mms/v1"); }
    // The MMS records' time texts: "yyyy-mm-ddThh:nn:ss" ('-' or '/' between the date
    // parts, 'T' or a blank before the time) with an optional fraction of a second,
    // by position; anything else raises EConvertError.
    static TDateTime ParseRecordTime(QStringView text);
};

class TRestElecData : public TRestElec
{
public:
    QV_RTTI_CLASS
    static QString BasePath() { return QStringLiteral("/api/data/v1"); }
};

class TRestOperationalDemand : public TRestBase
{
public:
    QV_RTTI_CLASS
    QString INTERVAL_DATETIME;
    QString REGIONID;
    float OPERATIONAL_DEMAND = RestFieldUnset<float>();

    static QString BasePath() { return QStringLiteral("/api/data/v1"); }
    static bool IsTradingData() { return false; }
    static int FixedPeriodInterval() { return 30; }
    TDateTime GetDateTimeEnding() const override;
};

class TRestElecDispatchPrice final : public TRestEndpoint<TRestElecDispatchPrice, TRestElecMMS>
{
public:
    QV_RTTI_CLASS
    QString SETTLEMENTDATE;
    static QString GetEndPoint() { return QStringLiteral("/dispatch-price"); }
    static std::vector<TRestVariable> GetResponseColumns();
    TDateTime GetDateTimeEnding() const override { return ParseRecordTime(SETTLEMENTDATE); }
};

class TRestElecP5MinRegionSolution final : public TRestEndpoint<TRestElecP5MinRegionSolution, TRestElecMMS>
{
public:
    QV_RTTI_CLASS
    QString INTERVAL_DATETIME;
    static QString GetEndPoint() { return QStringLiteral("/p5min-region-solution"); }
    static std::vector<TRestVariable> GetResponseColumns();
    TDateTime GetDateTimeEnding() const override { return ParseRecordTime(INTERVAL_DATETIME); }
};

class TRestElecPreDispatchPrice final : public TRestEndpoint<TRestElecPreDispatchPrice, TRestElecMMS>
{
public:
    QV_RTTI_CLASS
    QString DATETIME;
    static QString GetEndPoint() { return QStringLiteral("/predispatch-price"); }
    static std::vector<TRestVariable> GetResponseColumns();
    TDateTime GetDateTimeEnding() const override { return ParseRecordTime(DATETIME); }
};

class TRestDataTradingPrice final : public TRestEndpoint<TRestDataTradingPrice, TRestElecData>
{
public:
    QV_RTTI_CLASS
    QString SETTLEMENTDATE;
    static QString GetEndPoint() { return QStringLiteral("/trading-price"); }
    static std::vector<TRestVariable> GetResponseColumns();
    static bool IsTradingData() { return true; }
    TDateTime GetDateTimeEnding() const override;
};

// The trading summary's path depends on the five-minute-settlement transition date,
// so its request supplies the path; the record defines the reply only.
class TRestDataTradingSummary final : public TRestEndpoint<TRestDataTradingSummary, TRestElecData>
{
public:
    QV_RTTI_CLASS
    QString SETTLEMENTDATE;
    // Raises Exception "Trading data endpoint depends on transition date".
    [[noreturn]] static QString GetEndPoint();
    static std::vector<TRestVariable> GetResponseColumns();
    static bool IsTradingData() { return true; }
    // Raises Exception "Trading data has a variable period interval".
    [[noreturn]] static int FixedPeriodInterval();
    TDateTime GetDateTimeEnding() const override;
};

class TRestDataLatestPredispatchSummary final : public TRestEndpoint<TRestDataLatestPredispatchSummary, TRestElecData>
{
public:
    QV_RTTI_CLASS
    QString DATETIME;
    float DEMAND_AND_NONSCHEDGEN = RestFieldUnset<float>();
    static QString GetEndPoint() { return QStringLiteral("/latest-predispatch-summary"); }
    static std::vector<TRestVariable> GetResponseColumns();
    TDateTime GetDateTimeEnding() const override;
};

class TRestDataDispatchSummary final : public TRestEndpoint<TRestDataDispatchSummary, TRestElecData>
{
public:
    QV_RTTI_CLASS
    QString SETTLEMENTDATE;
    float DEMAND_AND_NONSCHEDGEN = RestFieldUnset<float>();
    static QString GetEndPoint() { return QStringLiteral("/dispatch-summary"); }
    static std::vector<TRestVariable> GetResponseColumns();
    TDateTime GetDateTimeEnding() const override;
};

class TRestDataP5MinRegionSolution final : public TRestEndpoint<TRestDataP5MinRegionSolution, TRestElecData>
{
public:
    QV_RTTI_CLASS
    QString INTERVAL_DATETIME;
    float DEMAND_AND_NONSCHEDGEN = RestFieldUnset<float>();
    static QString GetEndPoint() { return QStringLiteral("/p5min-region-solution"); }
    static std::vector<TRestVariable> GetResponseColumns();
    TDateTime GetDateTimeEnding() const override;
};

class TRestDataSTPASARegionSolution final : public TRestEndpoint<TRestDataSTPASARegionSolution, TRestElecData>
{
public:
    QV_RTTI_CLASS
    QString INTERVAL_DATETIME;
    float DEMAND_AND_NONSCHEDGEN = RestFieldUnset<float>();
    static QString GetEndPoint() { return QStringLiteral("/stpasa-region-solution"); }
    static std::vector<TRestVariable> GetResponseColumns();
    static int FixedPeriodInterval() { return 30; }
    TDateTime GetDateTimeEnding() const override;
};

class TRestOperationalDemandActual final : public TRestEndpoint<TRestOperationalDemandActual, TRestOperationalDemand>
{
public:
    QV_RTTI_CLASS
    static QString GetEndPoint() { return QStringLiteral("/operational-demand-actual"); }
    static std::vector<TRestVariable> GetResponseColumns();
};

class TRestOperationalDemandForecast final
    : public TRestEndpoint<TRestOperationalDemandForecast, TRestOperationalDemand>
{
public:
    QV_RTTI_CLASS
    static QString GetEndPoint() { return QStringLiteral("/operational-demand-forecast"); }
    static std::vector<TRestVariable> GetResponseColumns();
};

// A column read as a number: integer and float fields convert; 0 when the column has
// no definition or the record no such field; a text field raises
// EVariantTypeCastError.
template <class R = double>
    requires std::is_floating_point_v<R>
R GetRestVariableValue(const TRestBase& record, TRestVariable variable);
extern template double GetRestVariableValue<double>(const TRestBase&, TRestVariable);
extern template float GetRestVariableValue<float>(const TRestBase&, TRestVariable);

// A chart series (not owned) and the column it shows.
class TRestChartConfig
{
public:
    TRestChartConfig(QObject* Series, TRestVariable RestVariable) : FSeries(Series), FRestVariable(RestVariable) {}
    QObject* Series() const { return FSeries; }
    TRestVariable RestVariable() const { return FRestVariable; }

private:
    QObject* FSeries;
    TRestVariable FRestVariable;
};

} // namespace qv
