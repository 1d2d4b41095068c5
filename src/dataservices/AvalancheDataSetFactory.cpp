/*
 * Chooses, for one series, the historical source its cache is filled from and the interval its
 * values are spaced by, and builds an empty data set from the two. The series' file source alone
 * picks among three sources, which are handed in once and shared by the data sets made here.
 * Nothing is kept per series, so two calls with the same series give two separate data sets. The
 * registration at the end wires the factory and the cache that uses it into the container.
 */
#include "AvalancheDataSetFactory.h"

#include "Avalanche.h"
#include "Container.h"
#include "QV2DataSource.h"
#include "RESTDataSource.h"

namespace qv {

TAvalancheDataSetFactory::TAvalancheDataSetFactory(IHistoricalDataSourcePtr QV2DataSource,
                                                   IHistoricalDataSourcePtr RESTDataSource,
                                                   IHistoricalDataSourcePtr NullDataSource)
    : FQV2DataSource(std::move(QV2DataSource)), FRESTDataSource(std::move(RESTDataSource)),
      FNullDataSource(std::move(NullDataSource))
{
}

TAvalancheDataSetHolder TAvalancheDataSetFactory::MakeAvalancheDataSet(const TSeriesSpec& Variable)
{
    using S = TSeriesFileSource;
    // The source is shared, but Create takes the series by value, so the data set holds its own
    // copy and the caller's may go away.
    const auto make = [&](const IHistoricalDataSourcePtr& source, IIntervalHelperPtr interval) {
        return TAvalancheDataSet::Create(Variable, source, std::move(interval));
    };
    const auto helper = [](TInterval interval) { return Interval::CreateIntervalHelper(interval); };
    switch (Variable.FileSource) {
    case S::Dispatch:
        return make(FQV2DataSource, helper(TInterval::DispatchInt));
    case S::P5:
        return make(FNullDataSource, helper(TInterval::DispatchInt));
    case S::P30:
    case S::STPASA:
        return make(FNullDataSource, helper(TInterval::HalfHourlyStartOfPeriodDIP));
    case S::MTPASA:
        return make(FNullDataSource, helper(TInterval::Daily));
    case S::RESTElec:
    case S::RESTElecP5:
    case S::RESTDispatchSummary:
    case S::RESTP5MinRegionSolution:
        return make(FRESTDataSource, helper(TInterval::DispatchInt));
    case S::RESTElecP30:
        return make(FRESTDataSource, helper(TInterval::HalfHourlyStartOfPeriodDIP));
    case S::RESTpriceSetter:
    case S::RESTtemp:
    case S::RESTtempFC:
    case S::RESTgas:
    case S::RESTgasProv:
    case S::RESTrooftopPV:
    case S::RESTGasBBStatic:
    case S::RESTGasBBDynamic:
    case S::RESTMTPASADUIDAvailDataSets:
    case S::RESTMTPASADUIDAvailability:
    case S::RESTTrading:
    case S::RESTForwardPrices:
    case S::RESTPredispatchRegionSummary:
    case S::RESTSTPASARegionSummary:
    case S::RESTOperationalDemandActual:
    case S::RESTOperationalDemandForecast:
    case S::RESTTradingPrice:
        // These series have no fixed interval here: the helper is worked out from the whole series
        // specification, not just its file source.
        return make(FRESTDataSource, TRESTDataSource::GetHelper(Variable));
    // Listed but not served: it leaves the switch and ends in the exception below, as does a value
    // that matches no case.
    case S::RESTDataPredispatch:
        break;
    }
    // A value beyond the enumeration has no name to read: it is named by its ordinal.
    const bool named = Variable.FileSource <= S::RESTTradingPrice;
    throw Exception(QStringLiteral("Invalid file source: %1")
                        .arg(named ? SeriesSpec::FileSourceName(Variable.FileSource)
                                   : QString::number(static_cast<int>(Variable.FileSource))));
}

std::shared_ptr<TQV2DataSource> TAvalancheDataSetFactory::GetQV2DataSource()
{
    auto source = std::dynamic_pointer_cast<TQV2DataSource>(FQV2DataSource);
    // The cast gives null both for a source of another class and for a null one, so either raises
    // and a caller never receives null.
    if (!source)
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    return source;
}

void RegisterAvalanche(TContainer& container)
{
    // Both lambdas hold the container by reference, so it must outlive them.
    container.RegisterSingleton<IAvalanche>(
        [&container] { return TAvalanche::Create(container.Resolve<IAvalancheDataSetFactory>()); });
    container.RegisterTransient<IAvalancheDataSetFactory>([&container] {
        // The three sources share one interface and are told apart only by these names, whose
        // order must match the constructor's parameters.
        return std::make_shared<TAvalancheDataSetFactory>(container.Resolve<IHistoricalDataSource>(QStringLiteral("QV2DataSource")),
                                                          container.Resolve<IHistoricalDataSource>(QStringLiteral("RESTDataSource")),
                                                          container.Resolve<IHistoricalDataSource>(QStringLiteral("NullDataSource")));
    });
}

} // namespace qv
