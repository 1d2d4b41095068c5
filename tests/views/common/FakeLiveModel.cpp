/*
 * Serves a window's requests on the caller's own stack: each request is first noted in a list or
 * counter, and a callback that applies has run before the method returns. Members set by the test
 * steer the outcome: AddedSeries and SeriesFromDefinitions choose the series, YestbidSucceeds the
 * callback. RefreshNetwork replaces the held network only after the file has been loaded and its
 * unit details added.
 */
#include "FakeLiveModel.h"

#include "TestSupport.h"

#include "Settings.h"
#include "ZuExceptions.h"

#include <QDir>
#include <QFileInfo>

namespace qv::test {

// Invoked shares ownership of ConstraintDatabase, which is declared before it and so already
// exists when its pointer is copied here.
TFakeLiveModel::TFakeLiveModel()
    : Snapshot(std::make_unique<TCurrentPeriod>()),
      Invoked(std::make_unique<TInvokedConstraints>(std::shared_ptr<const TGenConReaderHolder>(ConstraintDatabase),
                                                    QDir(TestHome()).filePath(QStringLiteral("GCLatest.txt"))))
{
}

TFakeLiveModel::~TFakeLiveModel() = default;

TTimeseries* TFakeLiveModel::AddSeries(const QString& Definition, TSeriesDefinitions& ChartList,
                                       TThreadProcedure UpdateChart)
{
    SeriesAsked << Definition;
    TTimeseries* series = nullptr;
    // A set AddedSeries decides alone: when it gives null, SeriesFromDefinitions is not consulted.
    if (AddedSeries) {
        series = AddedSeries(Definition);
    } else if (SeriesFromDefinitions) {
        // Parsed into a probe first, so a definition that SetDetails rejects leaves no empty
        // series in the list.
        TTimeseries probe;
        if (probe.SetDetails(Definition)) {
            series = Series.Find(probe);
            if (!series) {
                series = Series.Add();
                series->SetDetails(Definition);
            }
        }
    }
    // As the data manager does: the chart remembers the definition, then hears of it.
    if (series && !ChartList.Find(Definition))
        ChartList.Add(Definition, std::make_unique<TSeriesDefinition>(Definition, series));
    // Also runs when ChartList already held the definition, but not when no series was found.
    if (series && UpdateChart)
        UpdateChart();
    return series;
}

void TFakeLiveModel::DownloadYestbid(const QString& ZipFileName, TThreadProcedure Success, TThreadProcedure Failure)
{
    YestbidsAsked << ZipFileName;
    const TThreadProcedure& outcome = YestbidSucceeds ? Success : Failure;
    if (outcome)
        outcome();
}

void TFakeLiveModel::DownloadQV2(const QString& FileName, TThreadProcedure Callback)
{
    QV2sAsked << FileName;
    if (Callback)
        Callback();
}

void TFakeLiveModel::RefreshNetwork()
{
    ++NetworkRefreshes;
    const QString fileName = QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("network.13.dat"));
    if (!QFileInfo::exists(fileName))
        throw EUserFriendlyException(QStringLiteral("network.13.dat is missing, please restart Quorvane."));
    const std::shared_ptr<TNetwork> network = TNetwork::FromFile(fileName);
    network->AddMarketUnitDetails();
    Networks.SetNetwork(network);
}

} // namespace qv::test
