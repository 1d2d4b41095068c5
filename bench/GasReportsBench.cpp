// The Victorian system totals report (INT235TD) loaded into a snapshot with one
// schedule and with thirty, over the same file: the file is read once whatever the
// schedule count, so the two should cost about the same (aim: within 1.5 times).
#include "DataManagerGasReports.h"

#include "Container.h"
#include "IQuorvaneNotify.h"
#include "TimeseriesData.CurrentPeriod.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace qv;

namespace {

constexpr int FileSchedules = 30;
constexpr int RowsPerSchedule = 60;

// The snapshot asks for an alert service; these benchmarks raise no alert.
class TSilentNotify final : public IQuorvaneNotify
{
public:
    std::int32_t GetTriggerValue(TNotifyType) override { return 0; }
    void AddNotification(TNotifyType, TDateTime, const QString&, double, double, TDateTime) override {}
    void AddNotification(TNotifyType, TDateTime, const QString&, double, double, const QString&, TDateTime) override {}
    void AddNotification(TNotifyType, TDateTime, const QString&, TDateTime) override {}
    QString GetRegionCode(TAlertRegionCode) override { return {}; }
};

// An INT235TD file of FileSchedules schedules, their rows interleaved as the report
// mixes data types.
QString WriteInt235(const QTemporaryDir& dir)
{
    QByteArray text = "gas_date,transmission_id,data_type,id,value,day_in_advance,current_date\r\n";
    const char* types[] = {"INJECTIONS", "CTLD WDLS", "UNCTLD WDLS"};
    const char* ids[] = {"30000001PC", "30000154PC", "30000168PC", "30000214PC", "20000001PC", "U1", "U2"};
    for (int r = 0; r < RowsPerSchedule; ++r) {
        for (int s = 1; s <= FileSchedules; ++s) {
            text += "30 Jun 2019,T" + QByteArray::number(s) + ',' + types[r % 3] + ',' + ids[r % 7] + ',' +
                    QByteArray::number(100.25 + r) + ",D+0,30 Jun 2019 06:10:00\r\n";
        }
    }
    const QString path = dir.filePath(QStringLiteral("INT235TD_V4_SCHED_SYSTEM_TOTAL_1_201906300610.CSV"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

void LoadInt235(benchmark::State& state)
{
    const int schedules = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString file = WriteInt235(dir);
    if (file.isEmpty()) {
        state.SkipWithError("cannot write the report");
        return;
    }
    auto notify = std::make_shared<TSilentNotify>();
    TContainer::Global().RegisterInstance<IQuorvaneNotify>(notify, QuorvaneNotifyServiceName);
    {
        TCurrentPeriod current;
        TGasMarket* vic = current.GasMarkets().Add(QStringLiteral("VicGas"), QStringLiteral("VIC1"));
        for (int s = 1; s <= schedules; ++s)
            vic->GasSchedules().emplace(QStringLiteral("30 Jun 2019T%1").arg(s), std::make_unique<TGasSchedule>());
        for (auto _ : state)
            GasReports::LoadInt235(file, current);
        state.SetItemsProcessed(state.iterations() * FileSchedules * RowsPerSchedule);
    }
    TContainer::Global().Unregister<IQuorvaneNotify>(QuorvaneNotifyServiceName);
}

} // namespace

BENCHMARK(LoadInt235)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);
