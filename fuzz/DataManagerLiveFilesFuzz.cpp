// The data manager's readers of live files, chosen by the first byte: unit SCADA,
// price revisions, a market notice, the weather observations and an outage report,
// each fed the rest as its file on one data manager made for the run. None raises
// out of a file it can open (a SCADA name is checked before the file, and ours is
// good); a weather file either replaces the whole list, sorted, or leaves it.
#include "../tools/LiveFolderHarness.h"
#include "FileFuzzSupport.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>

using namespace qv;
using namespace qv::fuzz;

namespace {

struct TRun
{
    TRun()
    {
        static int argc = 1;
        static char name[] = "DataManagerLiveFilesFuzz";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QCoreApplication>(argc, argv);
        Harness = std::make_unique<harness::TLiveFolderHarness>(Folder());
        harness::TLiveFolderHarness::SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0));
        TFilePassTestAccess::SetMarketDate(*Harness->Dm, static_cast<std::int32_t>(ZuDateUtils::AESTToday()));
    }

    // The input as the only file of the live folder.
    QString Write(const QString& name, const char* data, std::size_t size)
    {
        QDir(Harness->Live).removeRecursively();
        QDir().mkpath(Harness->Live);
        return Harness->WriteLive(name, QByteArray(data, static_cast<qsizetype>(size)));
    }

    std::unique_ptr<QCoreApplication> App;
    std::unique_ptr<harness::TLiveFolderHarness> Harness;
};

bool SortedByName(const std::vector<TWeather>& list)
{
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i].Name.compare(list[i - 1].Name, Qt::CaseInsensitive) < 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TRun run;
    if (size == 0)
        return 0;
    TDataManager& dm = *run.Harness->Dm;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const std::size_t length = size - 1;
    dm.LiveGenerators().Clear();
    dm.Current().Notices().clear();
    dm.Current().DispatchTime = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    try {
        switch (data[0] % 5) {
        case 0:
            TFilePassTestAccess::UpdateDispatchScada(
                dm, run.Write(QStringLiteral("PUBLIC_DISPATCHSCADA_202403051005_0000000412345679.csv"), bytes, length),
                (data[0] & 0x80) != 0);
            break;
        case 1:
            TFilePassTestAccess::UpdatePriceRevision(
                dm, run.Write(QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_202403051000_01.csv"), bytes, length));
            break;
        case 2: {
            const bool loaded = TFilePassTestAccess::UpdateMarketNotice(
                dm, run.Write(QStringLiteral("NEMITWEB1_MKTNOTICE_20240305.R145079"), bytes, length));
            Check(loaded == (dm.Current().Notices().count(145079) == 1), "a loaded notice is held by its number");
            break;
        }
        case 3: {
            TFilePassTestAccess::UpdateWeatherObs(dm, run.Write(QStringLiteral("zu_weather_obs.bom"), bytes, length));
            Check(SortedByName(dm.Current().Weathers), "the weather list is sorted by name");
            break;
        }
        default: {
            run.Write(QStringLiteral("PUBLIC_NETWORK_20240305100000_0000000400000001.csv"), bytes, length);
            QString file;
            if (TFilePassTestAccess::GetLatestNetworkOutageFile(dm, false, file))
                TFilePassTestAccess::UpdateNetworkOutages(dm, file);
            break;
        }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raised: %s\n", e.what());
        Fail("a live-file reader raised out of a readable file");
    }
    return 0;
}
