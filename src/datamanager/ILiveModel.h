#pragma once
// The live model as a window sees it: the snapshot, the networks, the series list, the
// constraint database and the API serials read through const references, and the few
// requests a window makes of the data manager. A window holds this, never the data
// manager itself, so it cannot change what the data passes own; tests hand a window a
// fake of it in place of a data manager over fake download threads.

#include "DateTimeCore.h"

#include <QString>

#include <functional>

namespace qv {

class TCurrentPeriod;
class TGasBBAPIResults;
class TGasNetworkHolder;
class TGenConReaderHolder;
class TInvokedConstraints;
class TNetworkHolder;
class TSeriesDefinitions;
class TTimeseries;
class TTimeseriesList;

using TThreadProcedure = std::function<void()>;

class ILiveModel
{
public:
    virtual ~ILiveModel() = default;

    // ---- What windows read ----
    // The current snapshot: prices, demand, interconnectors, notices of the dispatch.
    virtual const TCurrentPeriod& Current() const = 0;
    virtual const TNetworkHolder& Network() const = 0;
    virtual const TGasNetworkHolder& GasNetwork() const = 0;
    virtual const TTimeseriesList& SeriesList() const = 0;
    // The generic-constraint database.
    virtual const TGenConReaderHolder& GCDatabase() const = 0;
    virtual const TGasBBAPIResults& GasBBResults() const = 0;
    virtual TDateTime CurrentAEST() const = 0;
    virtual const QString& LiveFolder() const = 0;
    virtual const QString& ArchiveFolder() const = 0;
    // The API serials a cached REST request is keyed by.
    virtual const QString& ElecDispatchAPIServerCacheSerial() const = 0;
    virtual const QString& ElecTradingAPIServerCacheSerial() const = 0;
    virtual const QString& OperationalDemandHistoricalAPIServerCacheSerial() const = 0;
    virtual const QString& OperationalDemandForecastAPIServerCacheSerial() const = 0;

    // ---- What windows ask of it ----
    // The live series for a definition, added to ChartList; owned by the series list,
    // null when the definition maps to nothing. UpdateChart runs when it has new data.
    virtual TTimeseries* AddSeries(const QString& Definition, TSeriesDefinitions& ChartList,
                                   TThreadProcedure UpdateChart) = 0;
    // The invoked constraints, brought up to date with the latest download first.
    virtual TInvokedConstraints& InvokedConstraints() = 0;
    virtual void DownloadYestbid(const QString& ZipFileName, TThreadProcedure Success, TThreadProcedure Failure) = 0;
    virtual void DownloadQV2(const QString& FileName, TThreadProcedure Callback) = 0;
    virtual bool GasBBDataNeedRefresh() = 0;
    virtual bool IsUpdatingGasBBData() = 0;
    virtual void UpdateGasBBData() = 0;
    // Reads the network afresh from "network.13.dat" in the application-local folder;
    // raises when it cannot (EUserFriendlyException for a missing file), keeping the
    // network it holds.
    virtual void RefreshNetwork() = 0;
};

} // namespace qv
