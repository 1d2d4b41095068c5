#pragma once
// Where a new series' missing values come from and by which interval rule they are laid
// out; and the serials by which a refreshable data set decides when to fetch again.

#include "AvalancheDataSet.h"
#include "DateTimeCore.h"
#include "Exception.h"

#include <memory>

namespace qv {

class TContainer;
class TQV2DataSource;

// A service of one class was asked for as another.
class EInvalidCast : public Exception { public: using Exception::Exception; };

class IAvalancheDataSetFactory
{
public:
    virtual ~IAvalancheDataSetFactory() = default;
    // A new, empty data set for the series. Raises Exception "Invalid file source: %s"
    // for a file source that no source serves.
    virtual TAvalancheDataSetHolder MakeAvalancheDataSet(const TSeriesSpec& Variable) = 0;
    // Raises EInvalidCast "Invalid class typecast" when the qv2 source is of another class.
    virtual std::shared_ptr<TQV2DataSource> GetQV2DataSource() = 0;
};
using IAvalancheDataSetFactoryPtr = std::shared_ptr<IAvalancheDataSetFactory>;

class TAvalancheDataSetFactory final : public IAvalancheDataSetFactory
{
public:
    TAvalancheDataSetFactory(IHistoricalDataSourcePtr QV2DataSource, IHistoricalDataSourcePtr RESTDataSource,
                             IHistoricalDataSourcePtr NullDataSource);

    TAvalancheDataSetHolder MakeAvalancheDataSet(const TSeriesSpec& Variable) override;
    std::shared_ptr<TQV2DataSource> GetQV2DataSource() override;

private:
    IHistoricalDataSourcePtr FQV2DataSource;
    IHistoricalDataSourcePtr FRESTDataSource;
    IHistoricalDataSourcePtr FNullDataSource;
};

struct TDataRefreshState
{
    QString CurrentSerial;
    QString LastRefreshSerial;
    QString ThisRefreshSerial;
    TDateTime ThisRefreshDateTime = 0;

    bool NeedRefresh() const { return CurrentSerial != LastRefreshSerial; }
    // CurrentSerial stays.
    void Clear()
    {
        LastRefreshSerial.clear();
        ThisRefreshSerial.clear();
        ThisRefreshDateTime = 0;
    }
};

// Registers TAvalanche as the singleton IAvalanche, over the container's
// IAvalancheDataSetFactory, and TAvalancheDataSetFactory as IAvalancheDataSetFactory, a
// new one per resolution over the sources "QV2DataSource", "RESTDataSource" and
// "NullDataSource".
void RegisterAvalanche(TContainer& container);

} // namespace qv
