// The day-file reader on any bytes: it either raises one of its errors or gives a
// day that the writer saves and the reader loads again to the same content, bit for
// bit, and whose second save equals its first. The day is that of 30 September 2021,
// whose 88 trading periods mix half hours and five-minute periods. The selective
// read of the region, interconnector and unit series raises what the load raises and,
// when the load succeeds, gives the loaded day's values; and the loaded entries' arrays
// are the runs of their blocks expanded one by one, in file order, none of which is
// negative or spans two arrays. The quick count of a block's runs against its arrays
// agrees with a plain walk on any bytes.
#include "FuzzCheck.h"
#include "ZuMarketDateTime.h"
#include "ZuQuorvaneFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace qv;
using qv::fuzz::Check;
using qv::fuzz::Fail;

namespace {

template <class A>
bool SameBits(const A& a, const A& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(static_cast<float>(a[i])) != std::bit_cast<std::uint32_t>(static_cast<float>(b[i])))
            return false;
    }
    return true;
}

void CheckSameDay(const TQuorvaneFile& a, const TQuorvaneFile& b)
{
    Check(a.UnitCount() == b.UnitCount(), "entry count");
    for (int i = 0; i < a.UnitCount(); ++i) {
        const TUnitData& x = a.Unit(i);
        const TUnitData& y = b.Unit(i);
        Check(x.Code() == y.Code(), "code");
        Check(SameBits(x.Prices(), y.Prices()), "band prices");
        Check(x.Target == y.Target && x.InitialMW == y.InitialMW, "targets and initial MW");
        Check(x.BidData() == y.BidData(), "bids");
    }
    Check(a.Regions().size() == b.Regions().size(), "region count");
    for (std::size_t i = 0; i < a.Regions().size(); ++i) {
        const TRegionalData& x = a.Regions()[i];
        const TRegionalData& y = b.Regions()[i];
        Check(x.Name == y.Name && x.MinTemp == y.MinTemp && x.MaxTemp == y.MaxTemp && x.Setter == y.Setter,
              "region name, temperatures and setters");
        Check(SameBits(x.Price, y.Price) && SameBits(x.Demand, y.Demand) && SameBits(x.Availability, y.Availability)
                  && SameBits(x.Generation, y.Generation) && SameBits(x.Intermittent, y.Intermittent),
              "region values");
    }
    Check(a.Interconnectors().size() == b.Interconnectors().size(), "interconnector count");
    for (std::size_t i = 0; i < a.Interconnectors().size(); ++i) {
        const TInterconnectorData& x = a.Interconnectors()[i];
        const TInterconnectorData& y = b.Interconnectors()[i];
        Check(x.Name == y.Name && SameBits(x.MeteredFlow, y.MeteredFlow) && SameBits(x.ImportLimit, y.ImportLimit)
                  && SameBits(x.ExportLimit, y.ExportLimit),
              "interconnector");
    }
    Check(a.Constraints().size() == b.Constraints().size(), "constraint count");
    for (std::size_t i = 0; i < a.Constraints().size(); ++i) {
        const TConstraintData& x = a.Constraints()[i];
        const TConstraintData& y = b.Constraints()[i];
        Check(x.ID == y.ID && x.Period == y.Period
                  && std::bit_cast<std::uint32_t>(x.Limit) == std::bit_cast<std::uint32_t>(y.Limit)
                  && std::bit_cast<std::uint32_t>(x.MarginalValue) == std::bit_cast<std::uint32_t>(y.MarginalValue),
              "constraint");
    }
}

const TIntDate FuzzDate = static_cast<TIntDate>(EncodeDate(2021, 9, 30));

// The message the selective read raises for the bytes, or empty; when it reads them,
// the values it gives for a few names are those of the loaded day (if any).
QString CheckSelectiveRead(const QByteArray& bytes, const TQuorvaneFile* loaded)
{
    const TQuorvaneFile reader(FuzzDate, std::make_shared<TMarketData>());
    std::vector<TQV2SeriesQuery> queries;
    if (loaded) {
        for (const TRegionalData& r : loaded->Regions())
            queries.push_back({TQV2RecordField::RegionGeneration, r.Name.ToString()});
        for (const TInterconnectorData& r : loaded->Interconnectors())
            queries.push_back({TQV2RecordField::InterconnectorExportLimit, r.Name.ToString()});
        for (int i = 0; i < std::min(loaded->UnitCount(), 8); ++i) {
            queries.push_back({TQV2RecordField::UnitTarget, loaded->Unit(i).Code()});
            queries.push_back({TQV2RecordField::UnitInitialMW, loaded->Unit(i).Code()});
        }
    }
    queries.push_back({TQV2RecordField::RegionPrice, QStringLiteral("NSW1")});
    queries.push_back({TQV2RecordField::UnitTarget, QStringLiteral("A")});
    std::vector<double> values(queries.size() * QV2::DispatchPeriods);
    auto found = std::make_unique<bool[]>(queries.size());
    try {
        TFileStreamEx in(QStringLiteral("fuzz.qv2"), bytes);
        reader.ReadSeries(in, queries, values, std::span(found.get(), queries.size()));
    } catch (const Exception& e) {
        return e.Message();
    }
    if (loaded) {
        std::array<double, QV2::DispatchPeriods> expected{};
        for (std::size_t q = 0; q < queries.size(); ++q) {
            Check(loaded->GetSeries(queries[q], expected) == found[q], "selective read found another record");
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const double got = values[q * QV2::DispatchPeriods + k];
                Check(std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected[k]),
                      "selective read gave another value");
            }
        }
    }
    return {};
}

// The 32-bit little-endian number at at, or -1 past the end.
std::int64_t CountAt(const QByteArray& bytes, std::int64_t at)
{
    if (at < 0 || at + 4 > bytes.size())
        return -1;
    return LittleEndian::Get<std::int32_t>(bytes.constData() + at);
}

// The unit block at at, its runs expanded plainly, value by value; gives where the
// block ends.
std::int64_t ExpandBlockPlainly(const QByteArray& bytes, std::int64_t at, std::int64_t entries, std::vector<std::int16_t>& values)
{
    at += entries * QV2::UnitHeaderSize;
    const std::int64_t pairs = CountAt(bytes, at);
    at += 4;
    for (std::int64_t i = 0; i < pairs; ++i) {
        const char* pair = bytes.constData() + at + 4 * i;
        values.insert(values.end(), static_cast<std::size_t>(LittleEndian::Get<std::int16_t>(pair + 2)),
                      LittleEndian::Get<std::int16_t>(pair));
    }
    return at + 4 * pairs;
}

// The lengths of an entry's arrays in a unit block: a load side's bids; else target,
// bids and, after version 0, initial MW.
std::vector<std::int64_t> ArrayLengths(bool secondary, int version, int tradingPeriods)
{
    std::vector<std::int64_t> lengths;
    if (!secondary)
        lengths.push_back(QV2::DispatchPeriods);
    lengths.insert(lengths.end(), QV2::Bands + 1, tradingPeriods);
    if (!secondary && version > 0)
        lengths.push_back(QV2::DispatchPeriods);
    return lengths;
}

// Whether no count of the unit block at at is negative and each of its runs lies
// inside one array of its entries (a load side's bids; else target, bids and, after
// version 0, initial MW), counted plainly array by array.
bool RunsKeepToTheirArrays(const QByteArray& bytes, std::int64_t at, std::int64_t entries, bool secondary,
                           int version, int tradingPeriods)
{
    const std::vector<std::int64_t> lengths = ArrayLengths(secondary, version, tradingPeriods);
    at += entries * QV2::UnitHeaderSize;
    const std::int64_t pairs = CountAt(bytes, at);
    at += 4;
    std::int64_t arraysLeft = entries * static_cast<std::int64_t>(lengths.size());
    std::int64_t room = 0; // of the array being filled
    std::size_t next = 0;
    for (std::int64_t i = 0; i < pairs; ++i) {
        const std::int16_t count = LittleEndian::Get<std::int16_t>(bytes.constData() + at + 4 * i + 2);
        if (count < 0)
            return false;
        while (room == 0 && arraysLeft > 0) {
            room = lengths[next];
            next = (next + 1) % lengths.size();
            --arraysLeft;
        }
        if (count > room)
            return false;
        room -= count;
    }
    return true;
}

// The quick count of a unit block's runs against its arrays, which spares a sound
// block the walk, against the plain one: every count at least 1, each run inside one
// array, all values filled. Any bytes may stand for the block, as long as they are there.
void CheckRunFit(const QByteArray& bytes, std::int64_t at, std::int64_t entries, bool secondary, int version,
                 int tradingPeriods)
{
    const std::int64_t pairsAt = at + entries * QV2::UnitHeaderSize;
    const std::int64_t pairs = CountAt(bytes, pairsAt);
    if (entries <= 0 || pairs < 0 || pairsAt + 4 + 4 * pairs > bytes.size())
        return;
    const std::vector<std::int64_t> lengths = ArrayLengths(secondary, version, tradingPeriods);
    std::int64_t sum = 0, least = 1;
    for (std::int64_t i = 0; i < pairs; ++i) {
        const std::int16_t count = LittleEndian::Get<std::int16_t>(bytes.constData() + pairsAt + 4 + 4 * i + 2);
        sum += count;
        least = std::min<std::int64_t>(least, count);
    }
    std::int64_t perEntry = 0;
    for (const std::int64_t n : lengths)
        perEntry += n;
    const bool plain = least >= 1 && sum == entries * perEntry
                       && RunsKeepToTheirArrays(bytes, at, entries, secondary, version, tradingPeriods);
    Check(TQuorvaneFile::RunsFitArrays(bytes.constData() + pairsAt + 4, static_cast<std::int32_t>(pairs), lengths, entries)
              == plain,
          "the quick count of runs disagrees with the plain walk");
}

// The arrays of the loaded day's entries in the order its file stores them, against the
// file's runs expanded plainly.
void CheckExpandedRuns(const QByteArray& bytes, const TQuorvaneFile& day)
{
    std::vector<std::int16_t> plain;
    const auto header = static_cast<std::uint32_t>(CountAt(bytes, 0));
    const std::int64_t primaries = header & 0xFFFF;
    const auto version = static_cast<std::int16_t>(header >> 16);
    const int t = day.TradingPeriodCount();
    Check(primaries == 0 || RunsKeepToTheirArrays(bytes, 4, primaries, false, version, t),
          "a load took a negative count or a run across two arrays");
    std::int64_t at = primaries > 0 ? ExpandBlockPlainly(bytes, 4, primaries, plain) : 4;
    std::int64_t secondaries = 0;
    const int regionSize = version != 0 ? QV2::RegionSize : QV2::RegionSizeV0;
    for (const int size : {regionSize, QV2::InterconnectorSize, QV2::ConstraintSize})
        at += 4 + CountAt(bytes, at) * size;
    if (at + 4 <= bytes.size()) {
        secondaries = CountAt(bytes, at);
        Check(secondaries <= 0 || RunsKeepToTheirArrays(bytes, at + 4, secondaries, true, version, t),
              "a load took a negative count or a run across two arrays");
        if (secondaries > 0)
            ExpandBlockPlainly(bytes, at + 4, secondaries, plain);
    }
    Check(day.UnitCount() == primaries + secondaries, "entry count against the file's");
    std::vector<std::int16_t> loaded;
    for (int i = 0; i < day.UnitCount(); ++i) {
        const TUnitData& unit = day.Unit(i);
        const bool secondary = i >= primaries;
        if (!secondary)
            loaded.insert(loaded.end(), unit.Target.begin(), unit.Target.end());
        else
            Check(std::all_of(unit.Target.begin(), unit.Target.end(), [](std::int16_t v) { return v == QV2::Missing; }),
                  "a load side's targets are missing");
        const auto bids = unit.BidData().Values();
        loaded.insert(loaded.end(), bids.begin(), bids.end());
        if (!secondary && version > 0)
            loaded.insert(loaded.end(), unit.InitialMW.begin(), unit.InitialMW.end());
        else
            Check(std::all_of(unit.InitialMW.begin(), unit.InitialMW.end(), [](std::int16_t v) { return v == 0; }),
                  "initial MW the file leaves out is 0");
    }
    Check(loaded == plain, "the loaded arrays are not the file's runs");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto registry = std::make_shared<TMarketData>();
    TQuorvaneFile day(FuzzDate, registry);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (size >= 4) {
        const auto header = static_cast<std::uint32_t>(CountAt(bytes, 0));
        // The bytes after the header as either kind of block, the counts as they come.
        CheckRunFit(bytes, 4, header & 0xFFFF, false, static_cast<std::int16_t>(header >> 16), day.TradingPeriodCount());
        CheckRunFit(bytes, 4, header & 0xFF, true, 0, day.TradingPeriodCount());
    }
    try {
        TFileStreamEx in(QStringLiteral("fuzz.qv2"), bytes);
        day.LoadFromStream(in);
    } catch (const EInvalidOp& e) {
        Check(day.UnitCount() == 0 && day.Regions().empty(), "a failed load changed the day");
        Check(CheckSelectiveRead(bytes, nullptr) == e.Message(), "the selective read raised another error");
        return 0;
    } catch (const Exception& e) {
        Check(e.Message().startsWith(QStringLiteral("Internal data integrity: ")), "unexpected error");
        Check(CheckSelectiveRead(bytes, nullptr) == e.Message(), "the selective read raised another error");
        return 0;
    }
    Check(CheckSelectiveRead(bytes, &day).isEmpty(), "the selective read raised on a day that loads");
    CheckExpandedRuns(bytes, day);
    Check(day.TradingPeriodCount() == 88, "trading periods");

    // The writer files entries by their codes: a day whose blocks hold the other kind
    // cannot come back in the same order.
    const int primaries = size >= 2 ? data[0] | data[1] << 8 : 0;
    for (int i = 0; i < day.UnitCount(); ++i) {
        if (day.IsSecondary(i) != (i >= primaries))
            return 0;
    }

    TFileStreamEx out(QStringLiteral("fuzz.qv2"), TFileStreamMode::fmCreate);
    day.SaveToStream(out);
    TQuorvaneFile again(FuzzDate, registry);
    TFileStreamEx in(QStringLiteral("fuzz.qv2"), out.Bytes());
    again.LoadFromStream(in);
    CheckSameDay(day, again);

    TFileStreamEx second(QStringLiteral("fuzz.qv2"), TFileStreamMode::fmCreate);
    again.SaveToStream(second);
    Check(second.Bytes() == out.Bytes(), "second save differs");
    return 0;
}
