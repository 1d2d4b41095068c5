#pragma once
// What a series is: node, quantity, source and, for some series, data set, query
// subject and server. A series spec is the key of the time-series cache, so its
// equality and hash must agree: one series, one cache entry.

#include "DateTimeCore.h"
#include "ZuNemMarket.h"
#include "ZuQuorvaneServer.h"

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

enum class TNodeType : std::uint8_t { Region, Interc, GenUnit, Constraints };

enum class TVariable : std::uint8_t {
    DispatchRRP,
    DispatchROP,
    TradingRRP,
    TradingROP,
    EstimatedDemand,
    ScheduledDemand,
    OperationalDemand,
    NonSchedGen,
    Gen,
    Avail,
    RooftopPV,
    MaxTemp,
    MinTemp,
    GasPrice,
    GasDemand,
    SemiSchedGen,
    Flow,
    ImportLimit,
    ExportLimit,
    Initial,
    Target,
    BidStack,
    Listing,
    PriceSetter,
    MaxForecastTemp,
    MinForecastTemp,
    GasPriceProv,
    GasDemandProv,
    Intervention,
    ElecDispatchPrice,
    GasBBFlowActual,
    GasBBStorageActual,
    GasBBFacility,
    GasBBLocation,
    GasBBState,
    GasBBFacilitySummary,
    GasBBNominationsForecast,
    GasBBParticipant,
    GasBBLinePackAdequacy,
    GasBBNamePlateRating,
    GasBBShortTermCapacityOutlook,
    GasBBMediumtermCapacityOutlook,
    GasBBUncontractedCapOutlook,
    GasBBFacilityType,
    MTPASADUIDAvailDataSets,
    MTPASADUIDAvailability,
    TradingSummary,
    LatestPredispatchSummary,
    ForwardPrice
};

enum class TSeriesFileSource : std::uint8_t {
    Dispatch,
    P5,
    P30,
    STPASA,
    MTPASA,
    RESTpriceSetter,
    RESTtemp,
    RESTtempFC,
    RESTgas,
    RESTgasProv,
    RESTrooftopPV,
    RESTElec,
    RESTElecP5,
    RESTElecP30,
    RESTGasBBStatic,
    RESTGasBBDynamic,
    RESTMTPASADUIDAvailDataSets,
    RESTMTPASADUIDAvailability,
    RESTTrading,
    RESTDataPredispatch,
    RESTForwardPrices,
    RESTDispatchSummary,
    RESTP5MinRegionSolution,
    RESTPredispatchRegionSummary,
    RESTSTPASARegionSummary,
    RESTOperationalDemandActual,
    RESTOperationalDemandForecast,
    RESTTradingPrice
};

// Further query parameters of a series; a series spec knows a subject by its text
// alone, which therefore must not change while series specs hold the subject.
class ISeriesSubject
{
public:
    virtual ~ISeriesSubject() = default;
    virtual QString ToString() const = 0;
};
using ISeriesSubjectPtr = std::shared_ptr<const ISeriesSubject>;

class TSeriesSubject : public ISeriesSubject
{
public:
    // The class name unless a subclass has a text of its own.
    QString ToString() const override;
};

struct TSeriesSpec
{
    TNodeType NodeType = TNodeType::Region;
    QString NodeName;
    TVariable Variable = TVariable::DispatchRRP;
    TSeriesFileSource FileSource = TSeriesFileSource::Dispatch;
    // Set only for the bid stack of a unit.
    TPowerFlowDirection Direction = TPowerFlowDirection::Unknown;
    // Carried along; never part of the key.
    bool Future = false;
    // The publication a series of several releases belongs to; 0 for a single one.
    TDateTime DataSet = 0;
    ISeriesSubjectPtr Subject;
    // Where requests go (hUnknown: the request's own default); never part of the key.
    THost Host = THost::hUnknown;

    // Direction is kept only for a GenUnit's BidStack; Unknown otherwise.
    static TSeriesSpec Create(TNodeType NodeType, const QString& NodeName, TVariable Variable,
                              TSeriesFileSource FileSource, TPowerFlowDirection Direction = TPowerFlowDirection::Unknown,
                              THost Host = THost::hUnknown, bool Future = false, ISeriesSubjectPtr Subject = {},
                              TDateTime DataSet = 0);

    // Same node type, node name (exactly), variable, file source, direction and data set
    // (a NaN data set equals a NaN one) and subjects both absent or with texts equal
    // ignoring ASCII case. Future and Host are not compared.
    static bool Equals(const TSeriesSpec& a, const TSeriesSpec& b);
    // Agrees with Equals: the subject's text is hashed in ASCII lower case.
    static std::uint32_t GetHash(const TSeriesSpec& x);
    // "Region, NSW1, DispatchRRP, Dispatch, " then ", <data set>" when it is not 0 and
    // ", <subject>" when there is one.
    QString ToString() const;

    bool IsOperationalDemandActual() const { return FileSource == TSeriesFileSource::RESTOperationalDemandActual; }
    bool IsOperationalDemandForecast() const
    {
        return FileSource == TSeriesFileSource::RESTOperationalDemandForecast;
    }
    bool IsTradingData() const
    {
        return FileSource == TSeriesFileSource::RESTTrading || FileSource == TSeriesFileSource::RESTTradingPrice;
    }

    friend bool operator==(const TSeriesSpec& a, const TSeriesSpec& b) { return Equals(a, b); }
};

inline std::size_t qHash(const TSeriesSpec& key, std::size_t seed = 0) noexcept
{
    return ::qHash(TSeriesSpec::GetHash(key), seed);
}

namespace SeriesSpec {

QString NodeTypeName(TNodeType value);
QString VariableName(TVariable value);
QString FileSourceName(TSeriesFileSource value);

// The native period length in minutes: 30 for OperationalDemand, 5 for the rest.
int VariableInterval(TVariable value);
// A power in MW that the views may show as energy.
bool IsPowerVariable(TVariable value);
// A trading-interval quantity: TradingRRP, TradingROP, TradingSummary.
bool IsTradingVariable(TVariable value);
// 0 prices, 1 quantities, 2 listing, 3 temperatures, 4 bid stack, 5 price setter,
// 6 intervention, 7 gas bulletin board data sets; charts put kind 1 on the left axis.
int VariableKind(TVariable value);

} // namespace SeriesSpec

} // namespace qv

template <>
struct std::hash<qv::TSeriesSpec>
{
    std::size_t operator()(const qv::TSeriesSpec& key) const noexcept { return qv::TSeriesSpec::GetHash(key); }
};
