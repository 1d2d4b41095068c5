// The gas market report loaders, chosen by the first byte, over a snapshot with the
// gas markets and the schedule-run state a Victorian group needs. They raise the
// project's exceptions or load; what they store keeps the shape the views rely on.
#include "DataManagerGasReports.h"
#include "FileFuzzSupport.h"

#include "Container.h"
#include "IQuorvaneNotify.h"
#include "TimeseriesData.CurrentPeriod.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

using namespace qv;
using namespace qv::fuzz;

namespace {

// Answers every call with nothing: a trigger value of 0, an empty region code, and notifications
// that are dropped. Loading a report therefore has no effect through this service.
class TSilentNotify final : public IQuorvaneNotify
{
public:
    std::int32_t GetTriggerValue(TNotifyType) override { return 0; }
    void AddNotification(TNotifyType, TDateTime, const QString&, double, double, TDateTime) override {}
    void AddNotification(TNotifyType, TDateTime, const QString&, double, double, const QString&, TDateTime) override {}
    void AddNotification(TNotifyType, TDateTime, const QString&, TDateTime) override {}
    QString GetRegionCode(TAlertRegionCode) override { return {}; }
};

// Builds the snapshot on the first call and returns the same one from then on. It is never
// deleted, and what one input loads is still there for the next.
TCurrentPeriod& Snapshot()
{
    static TCurrentPeriod* current = [] {
        // Registered before the snapshot is constructed, so a lookup of the service under this
        // name finds an instance from the constructor onwards.
        TContainer::Global().RegisterInstance<IQuorvaneNotify>(std::make_shared<TSilentNotify>(),
                                                               QuorvaneNotifyServiceName);
        auto* c = new TCurrentPeriod();
        for (const char* code : {"QLD1", "NSW1", "VIC1", "SA1", "WAL1"})
            c->GasMarkets().Add(QLatin1String(code), QLatin1String(code));
        return c;
    }();
    return *current;
}

// Walks the schedules of all markets, not just those the last report touched, so an entry left by
// an earlier input is checked again.
void CheckSchedules(TCurrentPeriod& current)
{
    for (const auto& market : current.GasMarkets()) {
        for (const auto& [key, schedule] : market->GasSchedules()) {
            (void)key;
            Check(schedule != nullptr, "a schedule is held for each key");
            // The hour is a fraction of a day: 0.25 is 06:00 and 1 is 24:00. Both ends are
            // allowed.
            Check(std::isfinite(schedule->GasHour) && schedule->GasHour >= 0 && schedule->GasHour <= 1,
                  "the gas hour is a time of the day, 24:00 at most");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the loader, so an empty input has nothing to run. An input of one byte
    // is still used: its loader gets an empty report.
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const std::size_t length = size - 1;
    TCurrentPeriod& current = Snapshot();
    // Both maps outlive the input, so what cases 0 and 1 put in them can serve a later input that
    // picks case 2. The first entry gives case 2 a run to find before any such report was loaded.
    static GasReports::T108Map f108 = {{QStringLiteral("G1OS"), {QStringLiteral("T1"), QStringLiteral("V1")}}};
    static GasReports::T126Map f126;
    // A fixed day instead of the clock, so an input gives the same result whenever it is replayed.
    const TDateTime now = EncodeDate(2019, 6, 29);
    const QString file = WriteInput(QStringLiteral("GAS_REPORT.CSV"), bytes, length);
    try {
        // The remainder chooses the loader: a first byte of 14 gives 2 and so LoadInt037, while 11
        // falls to the default.
        switch (data[0] % 12) {
        case 0: GasReports::LoadInt108(file, f108); break;
        case 1: GasReports::LoadInt126(file, f126); break;
        case 2: GasReports::LoadInt037(file, current, f108, f126, nullptr); break;
        case 3: GasReports::LoadInt235(file, current); break;
        case 4: GasReports::LoadSttm651(file, current); break;
        case 5: GasReports::LoadSttm652(file, current); break;
        case 6: GasReports::LoadSttm654(file, current, now); break;
        case 7: GasReports::LoadSttm655(file, current, now); break;
        case 8: GasReports::LoadSttm657(file, current); break;
        case 9: GasReports::LoadGshHistorical(file, current); break;
        case 10: GasReports::LoadGshDaily(file, current); break;
        // No loader runs here: the bytes go to the date reader directly as text, and the value is
        // looked at only when the reader reports success.
        default: {
            const QString text = QString::fromUtf8(bytes, static_cast<qsizetype>(length));
            TDateTime value = 0;
            if (GasReports::TryReadReportDate(text, value))
                Check(std::isfinite(value), "a report date that reads is a date");
            break;
        }
        }
    } catch (const std::exception&) {
    }
    // Stands after the try block so that it also covers a report that raised halfway, with part of
    // its rows already stored.
    CheckSchedules(current);
    // The state grows with every input: start again now and then.
    static int inputs = 0;
    // Runs after inputs 256, 512 and so on, and after the check, so nothing is cleared unchecked.
    // The markets themselves stay, because Snapshot() adds them only once.
    if (++inputs % 256 == 0) {
        for (const auto& market : current.GasMarkets()) {
            market->GasSchedules().clear();
            market->GSH().clear();
        }
        f108.clear();
    }
    return 0;
}
