// The two bid file readers over any bytes, the first byte choosing the reader (bit 0),
// the file date (bits 1-3: the layout, the row compression and the period rules) and
// where the bytes come from (bits 4-5): memory, a file, or the one entry of a zip
// archive, each of which an indexed (X/Y) file reads its blocks from its own way. They
// raise the project's exceptions or read; whatever was read keeps every array at its
// slots, the version count is the model's, and the units an index names load on demand.
#include "FileFuzzSupport.h"
#include "ZuCompression.h"
#include "ZuMarketDateTime.h"
#include "ZuYestbidProcessor.h"

#include "DateTimeCore.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace qv;
using namespace qv::fuzz;

namespace {

void CheckModel(const TBidStackFile& reader)
{
    int versions = 0;
    for (const auto& [duid, unit] : reader.BidsForUnits().Units()) {
        versions += unit->Count();
        for (int i = 0; i < unit->Count(); ++i) {
            const TNemBidsForOffer& v = (*unit)[i];
            Check(v.FirstPeriod() >= 0 && v.FirstPeriod() <= BidSlotCount, "a first slot lies in the day or at 288");
            for (const TPowerFlowDirection d : v.Directions()) {
                const TNemBidStackForDirection* s = v.Stack(d);
                Check(s->NumberOfPeriods() == BidSlotCount && s->BandCount() == BidBandCount,
                      "a stack holds 288 slots of 10 bands");
            }
        }
    }
    Check(versions == reader.TotalVersions(), "TotalVersions is the model's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = [] {
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
        return true;
    }();
    (void)initialised;
    if (size == 0)
        return 0;
    const TIntDate dates[] = {TIntDate(EncodeDate(2003, 11, 26)), TIntDate(EncodeDate(2019, 5, 16)),
                              TMarketDates::DefaultTransitionDate - 1, TIntDate(EncodeDate(2021, 10, 5)),
                              TIntDate(EncodeDate(2021, 3, 31)), TIntDate(EncodeDate(2021, 4, 1))};
    const TIntDate date = dates[((data[0] >> 1) & 7) % 6];
    const int source = (data[0] >> 4) % 3;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QString fileName = QStringLiteral("fuzz.CSV");
    if (source == 1)
        fileName = WriteInput(fileName, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (source == 2) {
        fileName = Folder() + QStringLiteral("/fuzz.zip");
        ZuCompression::ZipFiles(fileName, {{QStringLiteral("fuzz.CSV"), bytes}});
    }
    auto market = std::make_shared<TMarketData>();
    std::unique_ptr<TBidStackFile> reader;
    if (data[0] & 1)
        reader = std::make_unique<TNextDayEnergyFile>(date, fileName, QStringLiteral("ENERGY"), market);
    else
        reader = std::make_unique<TYestbidFile>(date, fileName, QStringLiteral("ENERGY"), market);
    if (source == 0)
        reader->SetData(bytes);
    try {
        reader->LoadFromCSV();
    } catch (const std::exception&) {
    }
    CheckModel(*reader);
    if (auto* yest = dynamic_cast<TYestbidFile*>(reader.get())) {
        QStringList duids;
        for (auto it = yest->PeriodMap().begin(); it != yest->PeriodMap().end(); ++it)
            duids += it.value().keys();
        int after = 0;
        try {
            yest->LoadDUIDs(duids, true, nullptr, nullptr, [&after] { ++after; });
        } catch (const std::exception&) {
        }
        Check(after <= 1, "AfterLoadProc runs at most once");
        CheckModel(*reader);
    }
    TNemBidOffersForUnit finals(QString(), nullptr, BidSlotCount);
    finals.CalculateFinals(reader->BidsForUnits(), BidSlotCount - 1);
    return 0;
}
