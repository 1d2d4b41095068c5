#pragma once
// A live model for the views' tests: a snapshot, networks, series list, constraint
// database and serials of its own that the test fills and changes as it likes, and a
// record of every request a window makes of it. It stands in for a data manager over
// fake download threads: no file, no thread, no timer behind it.

#include "ILiveModel.h"
#include "RecordingQuorvaneNotify.h"

#include "GasBBAPIs.h"
#include "GasNetworkDatabase.h"
#include "GenConCompiler.h"
#include "NetworkDatabase.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "TimeseriesData.Notices.h"
#include "TimeseriesData.h"

#include <QStringList>

#include <memory>

namespace qv::test {

class TFakeLiveModel final : public ILiveModel
{
public:
    TFakeLiveModel();
    ~TFakeLiveModel() override;

    const TCurrentPeriod& Current() const override { return *Snapshot; }
    const TNetworkHolder& Network() const override { return Networks; }
    const TGasNetworkHolder& GasNetwork() const override { return GasNetworks; }
    const TTimeseriesList& SeriesList() const override { return Series; }
    const TGenConReaderHolder& GCDatabase() const override { return *ConstraintDatabase; }
    const TGasBBAPIResults& GasBBResults() const override { return GasBB; }
    TDateTime CurrentAEST() const override { return Now; }
    const QString& LiveFolder() const override { return LiveFolderPath; }
    const QString& ArchiveFolder() const override { return ArchiveFolderPath; }
    const QString& ElecDispatchAPIServerCacheSerial() const override { return ElecDispatchSerial; }
    const QString& ElecTradingAPIServerCacheSerial() const override { return ElecTradingSerial; }
    const QString& OperationalDemandHistoricalAPIServerCacheSerial() const override { return DemandHistoricalSerial; }
    const QString& OperationalDemandForecastAPIServerCacheSerial() const override { return DemandForecastSerial; }

    // Records the definition; gives the series AddedSeries makes of it, else with
    // SeriesFromDefinitions the series list's one for it (made empty when missing), else
    // none. A series given is remembered in ChartList and UpdateChart runs, as the data
    // manager does.
    TTimeseries* AddSeries(const QString& Definition, TSeriesDefinitions& ChartList,
                           TThreadProcedure UpdateChart) override;
    TInvokedConstraints& InvokedConstraints() override { return *Invoked; }
    // Recorded; Success or Failure runs as YestbidSucceeds says, at once.
    void DownloadYestbid(const QString& ZipFileName, TThreadProcedure Success, TThreadProcedure Failure) override;
    // Recorded; the callback runs at once.
    void DownloadQV2(const QString& FileName, TThreadProcedure Callback) override;
    bool GasBBDataNeedRefresh() override { return GasBBNeedsRefresh; }
    bool IsUpdatingGasBBData() override { return false; }
    void UpdateGasBBData() override { ++GasBBUpdates; }
    // Counted; reads "network.13.dat" of the application-local folder as the data
    // manager does (EUserFriendlyException when it is missing), keeping the network
    // held when the file does not read.
    void RefreshNetwork() override;

    // The snapshot's alerts go to a recording service while the model lives.
    TRegisteredNotify Notify;
    std::unique_ptr<TCurrentPeriod> Snapshot;
    TNetworkHolder Networks;
    TGasNetworkHolder GasNetworks;
    TTimeseriesList Series;
    std::shared_ptr<TGenConReaderHolder> ConstraintDatabase = std::make_shared<TGenConReaderHolder>();
    std::unique_ptr<TInvokedConstraints> Invoked;
    TGasBBAPIResults GasBB;
    TDateTime Now = 0;
    QString LiveFolderPath, ArchiveFolderPath;
    QString ElecDispatchSerial, ElecTradingSerial, DemandHistoricalSerial, DemandForecastSerial;

    std::function<TTimeseries*(const QString& Definition)> AddedSeries;
    bool SeriesFromDefinitions = false;
    bool YestbidSucceeds = true;
    bool GasBBNeedsRefresh = false;
    QStringList SeriesAsked, YestbidsAsked, QV2sAsked;
    int GasBBUpdates = 0;
    int NetworkRefreshes = 0;
};

} // namespace qv::test
