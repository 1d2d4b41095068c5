#include "FakeLiveModel.h"

#include "TestSupport.h"

#include <QDir>

namespace qv::test {

TFakeLiveModel::TFakeLiveModel()
    : Snapshot(std::make_unique<TCurrentPeriod>()),
      Invoked(std::make_unique<TInvokedConstraints>(std::shared_ptr<const TGenConReaderHolder>(ConstraintDatabase),
                                                    QDir(TestHome()).filePath(QStringLiteral("GCLatest.txt"))))
{
}

TFakeLiveModel::~TFakeLiveModel() = default;

TTimeseries* TFakeLiveModel::AddSeries(const QString& Definition, TSeriesDefinitions& /*ChartList*/,
                                       TThreadProcedure /*UpdateChart*/)
{
    SeriesAsked << Definition;
    return AddedSeries ? AddedSeries(Definition) : nullptr;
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

} // namespace qv::test
