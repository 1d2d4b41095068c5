#pragma once
// The market-data loader: fills a registry of market units from the info server's
// unit details, the market file "Market.12.dat", the loss-factor history and the ignore
// list "IgnoredDUIDs.dat". It works on the registry it is given; callers hand it a
// fresh one through RefillMarketData, so that readers never see a half-filled set.

#include "InfoServer.h"
#include "Logging.BaseClasses.h"
#include "ZuNemMarket.h"

namespace qv {

class TContainer;

// One record of "loss-factor-history".
class TRestLossFactor : public TRttiObject
{
public:
    QV_RTTI_CLASS
    QString DUID;
    TDateTime START_DATE = 0;
    TDateTime END_DATE = 0;
    double TRANSMISSIONLOSSFACTOR = 0;
    double SECONDARY_TLF = 0;
    double DISTRIBUTIONLOSSFACTOR = 0;
};

class TMarketDataLoader final : public TLoggingInterfacedObject, public IMarketDataLoader
{
public:
    // True when a unit list was obtained (IsFresh: downloaded by this call). Without a
    // list the registry is left as it was; a record that fails once the registry was
    // cleared raises, so that the refill keeps the previous units.
    bool LoadFromServer(IMarketData& Data, const QString& CacheSerial, bool ForceUpdate, bool& IsFresh) override;
    void LoadFromFile(IMarketData& Data, const QString& FileName) override;
    // Past years' ranges come from their cache files once loaded (the setting
    // "LossFactorLoadedYears"); last year, this year and next are downloaded again.
    void LoadLossFactors(IMarketData& Data, const QString& CacheSerial, bool ForceUpdate) override;
    // Each line is one DUID, taken whole.
    void IgnoreDUIDs(IMarketData& Data, const QString& FileName) override;

private:
    void LoadLossFactorsBetween(IMarketData& Data, TDateTime FromDate, TDateTime ToDate, const QString& CacheSerial,
                                bool Force);
};

// Registers TMarketDataLoader as the singleton IMarketDataLoader "MarketDataLoader".
void RegisterMarketDataLoader(TContainer& container);

} // namespace qv
