#include "ZuQuorvaneFile.h"

#include "Format.h"
#include "Paths.h"
#include "Session.h"
#include "ZuDateUtils.h"

#include <QRegularExpression>

#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qv {

namespace {

constexpr std::int16_t WrittenVersion = 1;

// The values one entry's arrays hold in a block.
std::int64_t ValuesPerEntry(int tradingPeriodCount, int version, bool secondary)
{
    const std::int64_t bids = 11LL * tradingPeriodCount;
    if (secondary)
        return bids;
    return bids + (version > 0 ? 2 * QV2::DispatchPeriods : QV2::DispatchPeriods);
}

// The header of one entry as the file holds it.
// Where each array of 288 singles starts in a region or interconnector record, by
// TQV2RecordField.
constexpr std::array<int, 8> FieldOffset = {16, 1168, 2320, 3472, 4624, 16, 1168, 2320};

constexpr int OffsetOf(TQV2RecordField field)
{
    return FieldOffset[static_cast<std::size_t>(field)];
}

void DecodeRegion(const char* bytes, bool withSetters, TRegionalData& r)
{
    r.Name.Decode(bytes);
    LittleEndian::GetArray<float>(r.Price, bytes + OffsetOf(TQV2RecordField::RegionPrice));
    LittleEndian::GetArray<float>(r.Demand, bytes + OffsetOf(TQV2RecordField::RegionDemand));
    LittleEndian::GetArray<float>(r.Availability, bytes + OffsetOf(TQV2RecordField::RegionAvailability));
    LittleEndian::GetArray<float>(r.Generation, bytes + OffsetOf(TQV2RecordField::RegionGeneration));
    LittleEndian::GetArray<float>(r.Intermittent, bytes + OffsetOf(TQV2RecordField::RegionIntermittent));
    if (!withSetters)
        return;
    r.MinTemp = LittleEndian::Get<std::int16_t>(bytes + 5776);
    r.MaxTemp = LittleEndian::Get<std::int16_t>(bytes + 5778);
    LittleEndian::GetArray<std::int16_t>(r.Setter, bytes + 5780);
}

void EncodeRegion(char* bytes, const TRegionalData& r, const std::vector<std::int16_t>& filePosition)
{
    std::memset(bytes, 0, QV2::RegionSize);
    r.Name.Encode(bytes);
    LittleEndian::PutArray<float>(bytes + 16, r.Price);
    LittleEndian::PutArray<float>(bytes + 1168, r.Demand);
    LittleEndian::PutArray<float>(bytes + 2320, r.Availability);
    LittleEndian::PutArray<float>(bytes + 3472, r.Generation);
    LittleEndian::PutArray<float>(bytes + 4624, r.Intermittent);
    LittleEndian::Put<std::int16_t>(bytes + 5776, r.MinTemp);
    LittleEndian::Put<std::int16_t>(bytes + 5778, r.MaxTemp);
    // Setters name list positions; the file lists primary entries first.
    for (int i = 0; i < QV2::DispatchPeriods; ++i) {
        const std::int16_t s = r.Setter[static_cast<std::size_t>(i)];
        const std::int16_t stored = s >= 0 && static_cast<std::size_t>(s) < filePosition.size()
                                        ? filePosition[static_cast<std::size_t>(s)]
                                        : s;
        LittleEndian::Put<std::int16_t>(bytes + 5780 + 2 * i, stored);
    }
}

void DecodeInterconnector(const char* bytes, TInterconnectorData& r)
{
    r.Name.Decode(bytes);
    LittleEndian::GetArray<float>(r.MeteredFlow, bytes + OffsetOf(TQV2RecordField::InterconnectorFlow));
    LittleEndian::GetArray<float>(r.ImportLimit, bytes + OffsetOf(TQV2RecordField::InterconnectorImportLimit));
    LittleEndian::GetArray<float>(r.ExportLimit, bytes + OffsetOf(TQV2RecordField::InterconnectorExportLimit));
}

// The field of a decoded record; null for a field of the other kind of record.
const TDispatchFloatData* FieldOf(const TRegionalData& r, TQV2RecordField field)
{
    switch (field) {
    case TQV2RecordField::RegionPrice: return &r.Price;
    case TQV2RecordField::RegionDemand: return &r.Demand;
    case TQV2RecordField::RegionAvailability: return &r.Availability;
    case TQV2RecordField::RegionGeneration: return &r.Generation;
    case TQV2RecordField::RegionIntermittent: return &r.Intermittent;
    default: return nullptr;
    }
}

const TDispatchFloatData* FieldOf(const TInterconnectorData& r, TQV2RecordField field)
{
    switch (field) {
    case TQV2RecordField::InterconnectorFlow: return &r.MeteredFlow;
    case TQV2RecordField::InterconnectorImportLimit: return &r.ImportLimit;
    case TQV2RecordField::InterconnectorExportLimit: return &r.ExportLimit;
    default: return nullptr;
    }
}

template <class R>
bool NameMatches(const R& r, const QString& name)
{
    return r.Name.ToString().compare(name, Qt::CaseInsensitive) == 0;
}

template <class T>
void FillMissing(std::span<T> values)
{
    std::fill(values.begin(), values.end(), std::numeric_limits<T>::quiet_NaN());
}

// A unit query of the selective read, matched against the entries' headers as they
// pass: the loaded day's index keeps the last entry of each code.
struct TUnitQueryState
{
    // The name and its load side's code as the headers hold them; none when the name
    // cannot be a code (too long, or not Latin-1), so that nothing matches. An empty
    // code is one like any other.
    std::optional<QByteArray> Code;
    std::optional<QByteArray> SecondaryCode;
    int Primary = -1;           // the last primary entry of the code
    bool FromSecondaries = false; // a secondary entry of the code came later
    bool HasSecondary = false;  // an entry "<name>$" exists
    // The matched entry's code without a trailing "$", as UnitName gives it.
    QString Name;

    void Prepare(const TQV2SeriesQuery& query)
    {
        const auto codeOf = [](const QString& code) -> std::optional<QByteArray> {
            const QByteArray bytes = code.toLatin1();
            if (code.size() > 12 || QString::fromLatin1(bytes) != code)
                return std::nullopt;
            return bytes;
        };
        if (!query.IsUnit())
            return;
        Code = codeOf(query.Name);
        SecondaryCode = codeOf(TUnitData::CodeOf(query.Name, true));
    }
    static bool Matches(const char* header, const std::optional<QByteArray>& code)
    {
        const auto length = std::min<std::uint8_t>(static_cast<std::uint8_t>(header[0]), 12);
        return code && length == code->size() && std::memcmp(header + 1, code->constData(), length) == 0;
    }
    void See(const char* header, int entry, bool secondary)
    {
        if (Matches(header, SecondaryCode))
            HasSecondary = true;
        if (!Matches(header, Code))
            return;
        if (secondary)
            FromSecondaries = true;
        else
            Primary = entry;
        TString12 stored;
        stored.Decode(header);
        Name = stored.ToString();
        if (Name.endsWith(u'$'))
            Name.chop(1);
    }
    // As GetUnitIndex finds the unit.
    bool Found(const IMarketData& market, const TQV2SeriesQuery& query) const
    {
        if (Primary < 0 && !FromSecondaries)
            return false;
        if (query.Direction == TPowerFlowDirection::Load && !HasSecondary) {
            const TMarketUnitPtr unit = market.GetUnit(query.Name);
            if (unit && unit->IsBDU())
                return false;
        }
        return true;
    }
};

// Fills values from the runs that begin at pair first of a checked block.
void ExpandRunsAt(const char* pairs, std::int32_t pairCount, std::int32_t first, std::span<std::int16_t> values,
                  const QString& fileName)
{
    std::size_t at = 0;
    for (std::int32_t i = first; at < values.size(); ++i) {
        if (i >= pairCount)
            throw EInvalidBlockSize(fileName);
        const char* pair = pairs + 4 * static_cast<std::ptrdiff_t>(i);
        const auto count = static_cast<std::size_t>(std::max<std::int16_t>(LittleEndian::Get<std::int16_t>(pair + 2), 0));
        if (count > values.size() - at)
            throw EInvalidBlockSize(fileName);
        std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(at), count, LittleEndian::Get<std::int16_t>(pair));
        at += count;
    }
}

// A unit's stored values as UnitTarget reads them, NaN for -31000 or less.
void UnitValuesOf(const IMarketData& market, const QString& name, std::span<const std::int16_t> stored, bool changeSign,
                  std::span<double> out)
{
    bool negate = false;
    if (changeSign) {
        const TMarketUnitPtr unit = market.GetUnit(name);
        negate = unit && unit->IsScheduledLoad();
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::int32_t v = stored[k];
        // A missing value keeps its code: negated it would read as a real one.
        if (negate && v > QV2::MissingBound)
            v = -v;
        out[k] = v <= QV2::Missing ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v);
    }
}

void EncodeInterconnector(char* bytes, const TInterconnectorData& r)
{
    std::memset(bytes, 0, QV2::InterconnectorSize);
    r.Name.Encode(bytes);
    LittleEndian::PutArray<float>(bytes + 16, r.MeteredFlow);
    LittleEndian::PutArray<float>(bytes + 1168, r.ImportLimit);
    LittleEndian::PutArray<float>(bytes + 2320, r.ExportLimit);
}

void DecodeConstraint(const char* bytes, TConstraintData& r)
{
    r.ID.Decode(bytes);
    r.Period = LittleEndian::Get<std::int16_t>(bytes + 22);
    r.Limit = LittleEndian::Get<float>(bytes + 24);
    r.MarginalValue = LittleEndian::Get<float>(bytes + 28);
}

void EncodeConstraint(char* bytes, const TConstraintData& r)
{
    std::memset(bytes, 0, QV2::ConstraintSize);
    r.ID.Encode(bytes);
    LittleEndian::Put<std::int16_t>(bytes + 22, r.Period);
    LittleEndian::Put<float>(bytes + 24, r.Limit);
    LittleEndian::Put<float>(bytes + 28, r.MarginalValue);
}

// A count and that many records of one size.
template <class R, class D>
std::vector<R> ReadRecords(TFileStreamEx& stream, int size, D decode)
{
    const std::int32_t count = stream.ReadBlockSize(size);
    std::vector<R> records(static_cast<std::size_t>(count));
    if (count > 0) {
        const char* bytes = stream.ReadView(std::int64_t{count} * size).data();
        for (std::size_t i = 0; i < records.size(); ++i)
            decode(bytes + i * static_cast<std::size_t>(size), records[i]);
    }
    return records;
}

} // namespace

QByteArray TQuorvaneFile::ReadDayFile(const QString& fileName)
{
    // One buffer per thread, shared with the stream that reads it: once that stream is
    // gone the next day's bytes go into the same memory.
    thread_local QByteArray buffer;
    TFileStreamEx::ReadFile(fileName, buffer);
    return buffer;
}

TIntDate QV2::SecondaryCountDate()
{
    static const auto date = static_cast<TIntDate>(ZuDateUtils::StrToDateDMY(u"01/06/2024"));
    return date;
}

// ---- Records -----------------------------------------------------------------------

TBidData& TBidData::operator=(const TBidData& other)
{
    if (other.FTradingPeriodCount != FTradingPeriodCount)
        throw EArgumentException(QStringLiteral("Bids of %1 trading periods assigned to bids of %2")
                                     .arg(other.FTradingPeriodCount)
                                     .arg(FTradingPeriodCount));
    std::memmove(FValues, other.FValues, ValueCount() * sizeof(std::int16_t));
    return *this;
}

TUnitValueBlock::TUnitValueBlock(std::size_t entries, int tradingPeriodCount)
    : TUnitValueBlock(entries, 0, tradingPeriodCount, 1)
{
}

TUnitValueBlock::TUnitValueBlock(std::size_t primaries, std::size_t secondaries, int tradingPeriodCount, int version)
{
    FParts[0] = MakePart(0, primaries, tradingPeriodCount, false, version);
    FParts[1] = MakePart(FParts[0].Count, secondaries, tradingPeriodCount, true, version);
    FCount = FParts[0].Count + FParts[1].Count;
    FValues = std::make_unique_for_overwrite<std::int16_t[]>(FCount + Slack);
}

TUnitValueBlock::TPart TUnitValueBlock::MakePart(std::size_t base, std::size_t entries, int tradingPeriodCount,
                                                 bool secondary, int version)
{
    const std::size_t bids = static_cast<std::size_t>(std::max(tradingPeriodCount, 0)) * (QV2::Bands + 1);
    const std::size_t d = QV2::DispatchPeriods;
    TPart part;
    part.Entries = entries;
    part.Base = base;
    if (secondary) {
        part.Bids = {base, bids};
        part.Stored = entries * bids;
        part.Target = {base + part.Stored, d};
        part.InitialMW = {base + part.Stored + entries * d, d};
        part.Count = part.Stored + 2 * entries * d;
    } else if (version > 0) {
        const std::size_t stride = 2 * d + bids;
        part.Target = {base, stride};
        part.Bids = {base + d, stride};
        part.InitialMW = {base + d + bids, stride};
        part.Stored = part.Count = entries * stride;
    } else {
        const std::size_t stride = d + bids;
        part.Target = {base, stride};
        part.Bids = {base + d, stride};
        part.Stored = entries * stride;
        part.InitialMW = {base + part.Stored, d};
        part.Count = part.Stored + entries * d;
    }
    return part;
}

TUnitData::TUnitData(const QString& code, TUnitValueBlock& block, std::size_t entry, int tradingPeriodCount)
    : Target(block.Target(entry)), InitialMW(block.InitialMW(entry)), FCode(code.left(12)),
      FBidData(block.Bids(entry), tradingPeriodCount)
{
}

QString TUnitData::CodeOf(const QString& name, bool secondary)
{
    return secondary ? name + u'$' : name;
}

QString TUnitData::Name() const
{
    return IsSecondary() ? FCode.chopped(1) : FCode;
}

double TUnitData::GetPrice(int index) const
{
    return QV2::ValueOf(FPrice.at(static_cast<std::size_t>(index - 1)));
}

void TUnitData::SetPrice(int index, double value)
{
    FPrice.at(static_cast<std::size_t>(index - 1)) = static_cast<float>(value);
}

// ---- Construction and names --------------------------------------------------------

TQuorvaneFile::TQuorvaneFile(TIntDate fileDate, IMarketDataPtr marketData)
    : FFileDate(fileDate), FMarketData(marketData ? std::move(marketData) : Session::GetMarketData())
{
    FTradingPeriods4AMDay.Initialise(fileDate);
}

TQuorvaneFile::~TQuorvaneFile() = default;

std::unique_ptr<TQuorvaneFile> TQuorvaneFile::Create(TIntDate fileDate, IMarketDataPtr marketData)
{
    return std::make_unique<TQuorvaneFile>(fileDate, std::move(marketData));
}

std::unique_ptr<TQuorvaneFile> TQuorvaneFile::CreateFromFileName(const QString& fileName, TIntDate fileDate,
                                                                 IMarketDataPtr marketData)
{
    if (fileDate == 0)
        fileDate = static_cast<TIntDate>(Trunc(FileNameBaseTime(fileName)));
    auto day = Create(fileDate, std::move(marketData));
    day->LoadFromFile(fileName);
    return day;
}

std::unique_ptr<TQuorvaneFile> TQuorvaneFile::CreateFromFile(const QString& folder, TIntDate fileDate,
                                                             IMarketDataPtr marketData)
{
    auto day = Create(fileDate, std::move(marketData));
    day->LoadFromFolder(folder, fileDate);
    return day;
}

QString TQuorvaneFile::FileName(const QString& folder, TIntDate fileDate)
{
    const QString name = QStringLiteral("N") + FormatDateTime(u"yyyymmdd", fileDate) + QStringLiteral(".qv2");
    return folder.isEmpty() ? name : TPath::Combine(folder, name);
}

QString TQuorvaneFile::ArchiveFileName(int year)
{
    return QStringLiteral("N") + QString::number(year) + QStringLiteral(".zip");
}

TDateTime TQuorvaneFile::FileNameBaseTime(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^N(?P<year>\\d{4})(?P<month>\\d{2})(?P<day>\\d{2})\\.qv2$"));
    const QRegularExpressionMatch m = pattern.match(ExtractFileName(fileName));
    TDateTime date = 0;
    if (!m.hasMatch()
        || !TryEncodeDate(m.captured(u"year").toInt(), m.captured(u"month").toInt(), m.captured(u"day").toInt(), date))
        throw Exception(QStringLiteral("Invalid qv2 filename: ") + fileName);
    return date + 4.0 / 24.0;
}

QString TQuorvaneFile::FileNameFilter()
{
    return QStringLiteral("Quorvane files (*.qv2)|*.qv2");
}

TUnitData& TQuorvaneFile::Unit(int index)
{
    if (index < 0 || index >= UnitCount())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FUnits[static_cast<std::size_t>(index)];
}

const TUnitData& TQuorvaneFile::Unit(int index) const
{
    return const_cast<TQuorvaneFile*>(this)->Unit(index);
}

QString TQuorvaneFile::DateText() const
{
    return ZuDateUtils::DateToStrDMY(FFileDate);
}

void TQuorvaneFile::Clear()
{
    FUnits.clear();
    FUnitValues.clear();
    FRegions.clear();
    FInterconnectors.clear();
    FConstraints.clear();
    FUnitIndex.clear();
    FIndexedConstraints.clear();
    FConstraintPlaces.clear();
}

namespace {

// What the heap takes for a block of n bytes: its header and rounding, or whole pages
// for a block so large that it is mapped.
std::size_t HeapBytes(std::size_t n)
{
    constexpr std::size_t Mapped = 128 * 1024;
    if (n == 0)
        return 0;
    if (n >= Mapped)
        return (n + 16 + 4095) & ~std::size_t{4095};
    return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

// A string's text, counted once where the hashes' keys share it.
std::size_t StringBytes(const QString& s)
{
    if (s.isEmpty())
        return 0;
    return HeapBytes(16 + (static_cast<std::size_t>(s.capacity()) + 1) * sizeof(QChar));
}

// A hash's table as Qt lays it out: spans of 128 buckets, each with its entries in a
// block of its own that grows 48, 80, then 16 at a time.
template <class K, class V>
std::size_t HashBytes(const QHash<K, V>& hash)
{
    const auto buckets = static_cast<std::size_t>(hash.capacity());
    if (buckets == 0)
        return 0;
    const std::size_t spans = (buckets + 127) / 128;
    const std::size_t perSpan = (static_cast<std::size_t>(hash.size()) + spans - 1) / spans;
    const std::size_t entries = perSpan == 0 ? 0 : perSpan <= 48 ? 48 : perSpan <= 80 ? 80 : (perSpan + 15) / 16 * 16;
    constexpr std::size_t SpanBytes = 128 + sizeof(void*) + 2;
    return HeapBytes(48 + spans * SpanBytes) + spans * HeapBytes(entries * sizeof(std::pair<K, V>));
}

} // namespace

std::size_t TQuorvaneFile::MemoryBytes() const
{
    // What the heap holds for the day, block by block, as it rounds them: a cap on the
    // days' count then bounds the memory the process keeps for them.
    std::size_t bytes = sizeof(*this);
    bytes += HeapBytes(FUnits.capacity() * sizeof(TUnitData)) + HeapBytes(FUnitValues.capacity() * sizeof(FUnitValues[0]));
    for (const auto& block : FUnitValues)
        bytes += HeapBytes(sizeof(TUnitValueBlock)) + HeapBytes(block->Bytes());
    for (const TUnitData& unit : FUnits)
        bytes += StringBytes(unit.Code());
    bytes += HashBytes(FUnitIndex);
    bytes += HeapBytes(FRegions.capacity() * sizeof(TRegionalData));
    bytes += HeapBytes(FInterconnectors.capacity() * sizeof(TInterconnectorData));
    bytes += HeapBytes(FConstraints.capacity() * sizeof(TConstraintData));
    bytes += HashBytes(FIndexedConstraints) + HashBytes(FConstraintPlaces);
    for (const TPeriodConstraints& period : FIndexedConstraints) {
        bytes += HeapBytes(16 + static_cast<std::size_t>(period.Items.capacity()) * sizeof(TConstraintValue));
        for (const TConstraintValue& c : period.Items)
            bytes += StringBytes(c.Name);
    }
    return bytes;
}

// ---- Reading -----------------------------------------------------------------------

void TQuorvaneFile::LoadFromFile(const QString& fileName)
{
    TFileStreamEx stream(fileName, ReadDayFile(fileName));
    LoadFromStream(stream);
}

void TQuorvaneFile::LoadFromFolder(const QString& folder, TIntDate fileDate)
{
    LoadFromFile(FileName(folder, fileDate));
}

void TQuorvaneFile::LoadFromStream(TFileStreamEx& stream)
{
    const auto header = stream.ReadValue<std::uint32_t>();
    const auto version = static_cast<std::int16_t>(header >> 16);
    const int primaryCount = static_cast<int>(header & 0xFFFF);

    // Everything is checked and read into new lists, and put in place only once the
    // whole file has read. The unit blocks are passed over first, so that both kinds
    // of entry get their values from one allocation.
    TUnitBlockView primaries;
    if (primaryCount > 0)
        primaries = SkipUnitBlock(stream, primaryCount, false, version);

    // Region records are checked by the size they have on file: a small version-0
    // day may hold less than a full-size record.
    const bool withSetters = version != 0;
    auto regions = ReadRecords<TRegionalData>(stream, withSetters ? QV2::RegionSize : QV2::RegionSizeV0,
                                              [withSetters](const char* b, TRegionalData& r) { DecodeRegion(b, withSetters, r); });
    auto interconnectors = ReadRecords<TInterconnectorData>(stream, QV2::InterconnectorSize, DecodeInterconnector);
    auto constraints = ReadRecords<TConstraintData>(stream, QV2::ConstraintSize, DecodeConstraint);

    // Files of days before the secondary count came in may end here.
    TUnitBlockView secondaries;
    std::int32_t secondaryCount = 0;
    char countBytes[4];
    if (stream.TryRead(countBytes, 4)) {
        secondaryCount = LittleEndian::Get<std::int32_t>(countBytes);
        // A negative count can only be damage.
        EInvalidBlockSize::Guard(stream, secondaryCount, QV2::UnitHeaderSize);
        if (secondaryCount > 0)
            secondaries = SkipUnitBlock(stream, secondaryCount, true, version);
    }

    std::vector<TUnitData> units;
    std::vector<std::unique_ptr<TUnitValueBlock>> blocks;
    if (primaryCount > 0 || secondaryCount > 0) {
        // The units of a loaded day come from a list that is not grown afterwards, so
        // reserving here makes the one allocation for the entries.
        units.reserve(static_cast<std::size_t>(primaryCount) + static_cast<std::size_t>(secondaryCount));
        TUnitValueBlock& block = *blocks.emplace_back(std::make_unique<TUnitValueBlock>(
            static_cast<std::size_t>(std::max(primaryCount, 0)), static_cast<std::size_t>(secondaryCount),
            TradingPeriodCount(), version));
        if (primaryCount > 0)
            ReadUnitEntries(primaries, primaryCount, false, block, units);
        if (secondaryCount > 0)
            ReadUnitEntries(secondaries, secondaryCount, true, block, units);
    }

    FQvsVersion = version;
    FUnits = std::move(units);
    FUnitValues = std::move(blocks);
    FRegions = std::move(regions);
    FInterconnectors = std::move(interconnectors);
    FConstraints = std::move(constraints);
    IndexUnits();
    IndexConstraints();
}

void TQuorvaneFile::ReadSeries(TFileStreamEx& stream, std::span<const TQV2SeriesQuery> queries, std::span<double> values,
                               std::span<bool> found) const
{
    CheckSeriesSpans(queries.size(), values.size(), found.size());
    // Where each query's record lies in the stream's bytes; the values are taken only
    // once the whole file has been checked.
    std::vector<const char*> records(queries.size(), nullptr);
    const auto locate = [&](const char* bytes, std::int32_t count, int size, bool regions) {
        for (std::int32_t i = 0; i < count; ++i) {
            const char* record = bytes + static_cast<std::ptrdiff_t>(i) * size;
            QString name;
            for (std::size_t q = 0; q < queries.size(); ++q) {
                if (queries[q].IsUnit() || queries[q].IsRegion() != regions || records[q])
                    continue;
                if (name.isNull()) {
                    TString12 stored;
                    stored.Decode(record);
                    name = stored.ToString();
                }
                if (name.compare(queries[q].Name, Qt::CaseInsensitive) == 0)
                    records[q] = record;
            }
        }
    };

    const auto header = stream.ReadValue<std::uint32_t>();
    const auto version = static_cast<std::int16_t>(header >> 16);
    const int primaryCount = static_cast<int>(header & 0xFFFF);

    // Units are found as the loaded day's index finds them: by exact code, the last
    // entry of a code winning, primaries before secondaries.
    std::vector<TUnitQueryState> units(queries.size());
    const bool unitQueries = std::any_of(queries.begin(), queries.end(), [](const auto& q) { return q.IsUnit(); });
    if (unitQueries)
        for (std::size_t q = 0; q < queries.size(); ++q)
            units[q].Prepare(queries[q]);
    const auto matchUnits = [&](const char* headers, int entryCount, bool secondary) {
        for (int e = 0; e < entryCount; ++e) {
            const char* code = headers + static_cast<std::ptrdiff_t>(e) * QV2::UnitHeaderSize;
            for (std::size_t q = 0; q < queries.size(); ++q)
                if (queries[q].IsUnit())
                    units[q].See(code, e, secondary);
        }
    };
    // The arrays of the primaries the unit queries ask for, one slot a query.
    std::vector<TArrayStart> wanted(queries.size(), TArrayStart{-1, 0});
    TUnitBlockView primaries;
    if (primaryCount > 0) {
        const int arrays = ArraysPerEntry(false, version);
        const auto choose = [&](const char* headers) {
            matchUnits(headers, primaryCount, false);
            for (std::size_t q = 0; q < queries.size(); ++q) {
                const bool target = queries[q].Field == TQV2RecordField::UnitTarget;
                if (units[q].Primary >= 0 && (target || version > 0))
                    wanted[q].Array = std::int64_t{units[q].Primary} * arrays + (target ? 0 : arrays - 1);
            }
        };
        primaries = SkipUnitBlock(stream, primaryCount, false, version, unitQueries ? choose : THeaderVisitor{}, wanted);
    }
    const int regionSize = version != 0 ? QV2::RegionSize : QV2::RegionSizeV0;
    const std::int32_t regionCount = stream.ReadBlockSize(regionSize);
    locate(stream.ReadView(std::int64_t{regionCount} * regionSize).data(), regionCount, regionSize, true);
    const std::int32_t interconnectorCount = stream.ReadBlockSize(QV2::InterconnectorSize);
    locate(stream.ReadView(std::int64_t{interconnectorCount} * QV2::InterconnectorSize).data(), interconnectorCount,
           QV2::InterconnectorSize, false);
    stream.Skip(std::int64_t{stream.ReadBlockSize(QV2::ConstraintSize)} * QV2::ConstraintSize);
    char countBytes[4];
    if (stream.TryRead(countBytes, 4)) {
        const auto secondaryCount = LittleEndian::Get<std::int32_t>(countBytes);
        EInvalidBlockSize::Guard(stream, secondaryCount, QV2::UnitHeaderSize);
        if (secondaryCount > 0)
            SkipUnitBlock(stream, secondaryCount, true, version,
                          unitQueries ? THeaderVisitor([&](const char* headers) { matchUnits(headers, secondaryCount, true); })
                                      : THeaderVisitor{});
    }

    for (std::size_t q = 0; q < queries.size(); ++q) {
        const std::span<double> out = values.subspan(q * QV2::DispatchPeriods, QV2::DispatchPeriods);
        if (queries[q].IsUnit()) {
            found[q] = units[q].Found(*FMarketData, queries[q]);
            if (!found[q]) {
                FillMissing(out);
                continue;
            }
            TDispatchIntData stored;
            if (units[q].FromSecondaries)
                stored.fill(queries[q].Field == TQV2RecordField::UnitTarget ? QV2::Missing : std::int16_t{0});
            else if (queries[q].Field == TQV2RecordField::UnitInitialMW && version <= 0)
                stored.fill(0); // as a load leaves it: only later versions store it
            else
                ExpandRunsAt(primaries.Pairs, primaries.PairCount, wanted[q].Pair, stored, stream.FileName());
            UnitValuesOf(*FMarketData, units[q].Name, stored, queries[q].ChangeSign, out);
            continue;
        }
        found[q] = records[q] != nullptr;
        if (!found[q]) {
            FillMissing(out);
            continue;
        }
        const char* field = records[q] + OffsetOf(queries[q].Field);
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = QV2::ValueOf(LittleEndian::Get<float>(field + 4 * k));
    }
}

void TQuorvaneFile::CheckSeriesSpans(std::size_t queries, std::size_t values, std::size_t found)
{
    if (values != queries * QV2::DispatchPeriods || found != queries)
        throw EArgumentException(
            QStringLiteral("ReadSeries: %1 queries, %2 values, %3 flags").arg(queries).arg(values).arg(found));
}

bool TQuorvaneFile::GetSeries(const TQV2SeriesQuery& query, std::span<double, QV2::DispatchPeriods> values) const
{
    if (query.IsUnit()) {
        const int index = UnitIndex(query.Name, query.Direction);
        if (index < 0) {
            FillMissing(std::span<double>(values));
            return false;
        }
        const TUnitData& unit = Unit(index);
        UnitValuesOf(*FMarketData, unit.Name(),
                     query.Field == TQV2RecordField::UnitTarget ? unit.Target : unit.InitialMW, query.ChangeSign, values);
        return true;
    }
    const TDispatchFloatData* field = nullptr;
    if (query.IsRegion()) {
        const auto it = std::find_if(FRegions.begin(), FRegions.end(), [&](const auto& r) { return NameMatches(r, query.Name); });
        field = it == FRegions.end() ? nullptr : FieldOf(*it, query.Field);
    } else {
        const auto it = std::find_if(FInterconnectors.begin(), FInterconnectors.end(),
                                     [&](const auto& r) { return NameMatches(r, query.Name); });
        field = it == FInterconnectors.end() ? nullptr : FieldOf(*it, query.Field);
    }
    if (!field) {
        FillMissing(std::span<double>(values));
        return false;
    }
    std::transform(field->begin(), field->end(), values.begin(), [](float v) { return QV2::ValueOf(v); });
    return true;
}

void TQuorvaneFile::ReadUnitEntries(const TUnitBlockView& view, int entryCount, bool secondary, TUnitValueBlock& block,
                                    std::vector<TUnitData>& units) const
{
    // SkipUnitBlock raised what a load must raise: the runs fill the stored arrays
    // exactly, one after another. What they write past them lands in the part's
    // left-out arrays (filled next) or in what comes after the part (filled later).
    const std::size_t first = units.size();
    const int t = TradingPeriodCount();
    ExpandRuns(view.Pairs, view.PairCount, block.Stored(secondary).data());
    // What the file leaves out: a load side's targets missing, initial MW 0.
    const std::span<std::int16_t> leftOut = block.LeftOut(secondary);
    const std::size_t entries = static_cast<std::size_t>(entryCount);
    const std::size_t targets = secondary ? entries * QV2::DispatchPeriods : 0;
    std::fill_n(leftOut.begin(), targets, QV2::Missing);
    std::fill(leftOut.begin() + static_cast<std::ptrdiff_t>(targets), leftOut.end(), std::int16_t{0});
    for (std::size_t e = 0; e < entries; ++e) {
        const char* bytes = view.Headers + e * QV2::UnitHeaderSize;
        TString12 code;
        code.Decode(bytes);
        TUnitData& unit = units.emplace_back(code.ToString(), block, first + e, t);
        LittleEndian::GetArray<float>(unit.Prices(), bytes + 16);
    }
}

int TQuorvaneFile::ArraysPerEntry(bool secondary, int version) const
{
    return QV2::Bands + 1 + (secondary ? 0 : (version > 0 ? 2 : 1));
}

TQuorvaneFile::TUnitBlockView TQuorvaneFile::SkipUnitBlock(TFileStreamEx& stream, int entryCount, bool secondary,
                                                           std::int16_t version, const THeaderVisitor& seeHeaders,
                                                           std::span<TArrayStart> wanted) const
{
    EInvalidBlockSize::Guard(stream, entryCount, QV2::UnitHeaderSize);
    TUnitBlockView view;
    view.Headers = stream.ReadView(std::int64_t{entryCount} * QV2::UnitHeaderSize).data();
    if (seeHeaders)
        seeHeaders(view.Headers);
    const std::int32_t pairCount = stream.ReadBlockSize(4);
    const char* bytes = stream.ReadView(std::int64_t{pairCount} * 4).data();
    view.Pairs = bytes;
    view.PairCount = pairCount;

    // The wanted arrays in the order the walk meets them.
    std::vector<TArrayStart*> order;
    for (TArrayStart& w : wanted)
        if (w.Array >= 0)
            order.push_back(&w);
    std::sort(order.begin(), order.end(), [](const TArrayStart* x, const TArrayStart* y) { return x->Array < y->Array; });
    auto nextWanted = order.begin();

    // A block RunsFitArrays finds whole is done with below. Any other is walked: one
    // pass over the counts finds what a load finds in its three: a negative count,
    // a sum other than the block's value count, a run that spans two arrays (or
    // passes the last). They are raised below in the order a load raises them. Runs
    // are walked by their running sum, which must meet every array's end exactly.
    std::array<std::int64_t, QV2::Bands + 3> arrays{};
    std::size_t arraysPerEntry = 0;
    const std::int64_t t = TradingPeriodCount();
    if (!secondary)
        arrays[arraysPerEntry++] = QV2::DispatchPeriods;
    for (int a = 0; a <= QV2::Bands; ++a)
        arrays[arraysPerEntry++] = t;
    if (!secondary && version > 0)
        arrays[arraysPerEntry++] = QV2::DispatchPeriods;
    const std::int64_t arrayCount = static_cast<std::int64_t>(arraysPerEntry) * entryCount;
    if (RunsFitArrays(bytes, pairCount, std::span<const std::int64_t>(arrays.data(), arraysPerEntry), entryCount)) {
        // Nothing to raise: the wanted arrays' first pairs follow from where each starts.
        std::int64_t entryValues = 0;
        for (std::size_t a = 0; a < arraysPerEntry; ++a)
            entryValues += arrays[a];
        std::int64_t sum = 0;
        std::int32_t pair = 0;
        for (TArrayStart* w : order) {
            if (w->Array >= arrayCount)
                break;
            std::int64_t start = w->Array / static_cast<std::int64_t>(arraysPerEntry) * entryValues;
            for (std::int64_t a = 0; a < w->Array % static_cast<std::int64_t>(arraysPerEntry); ++a)
                start += arrays[static_cast<std::size_t>(a)];
            const auto countAt = [bytes](std::int32_t i) {
                return LittleEndian::Get<std::int16_t>(bytes + 4 * static_cast<std::ptrdiff_t>(i) + 2);
            };
            // Every count is positive: four that stay within the start are passed at once.
            while (sum < start) {
                if (pair + 4 <= pairCount) {
                    const std::int64_t four = countAt(pair) + countAt(pair + 1) + countAt(pair + 2) + countAt(pair + 3);
                    if (sum + four <= start) {
                        sum += four;
                        pair += 4;
                        continue;
                    }
                }
                sum += countAt(pair++);
            }
            w->Pair = pair;
        }
        return view;
    }
    std::int64_t arraysLeft = arrayCount;
    std::size_t nextArray = 0;
    std::int64_t arrayEnd = 0; // where the array being filled ends
    bool spans = false;
    // at is the running sum once the pairs before pair next are counted.
    const auto passArrayEnds = [&](std::int64_t at, std::int32_t next) {
        while (arraysLeft > 0 && at >= arrayEnd) {
            spans |= at > arrayEnd;
            // The array that starts here has its runs from pair next on.
            const std::int64_t starting = arrayCount - arraysLeft;
            while (nextWanted != order.end() && (*nextWanted)->Array == starting)
                (*nextWanted++)->Pair = next;
            arrayEnd += arrays[nextArray];
            nextArray = nextArray + 1 == arraysPerEntry ? 0 : nextArray + 1;
            --arraysLeft;
        }
        // Past the last array only the sum matters.
        if (arraysLeft == 0 && at >= arrayEnd)
            arrayEnd = std::numeric_limits<std::int64_t>::max();
    };
    // The arrays that start where the block starts, and those that end there (a day
    // without trading periods).
    passArrayEnds(0, 0);
    bool negative = false;
    std::int64_t sum = 0;
    const auto walk = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t i = from; i < to; ++i) {
            const auto count = LittleEndian::Get<std::int16_t>(bytes + 4 * static_cast<std::ptrdiff_t>(i) + 2);
            negative |= count < 0;
            sum += count;
            if (sum >= arrayEnd) [[unlikely]]
                passArrayEnds(sum, i + 1);
        }
    };
    std::int32_t i = 0;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    // Four pairs at a time while no array ends among them, counted together: with no
    // count negative, the sums inside such a group stay below where it ends. A negative
    // count is raised whatever the walk made of it.
    __m128i signs = _mm_setzero_si128();
    for (; i + 4 <= pairCount; i += 4) {
        const __m128i counts = _mm_srai_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * static_cast<std::ptrdiff_t>(i))), 16);
        signs = _mm_or_si128(signs, counts);
        __m128i total = _mm_add_epi32(counts, _mm_shuffle_epi32(counts, 0x4E));
        total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
        const std::int64_t after = sum + _mm_cvtsi128_si32(total);
        if (after < arrayEnd) [[likely]]
            sum = after;
        else
            walk(i, i + 4);
    }
    negative |= _mm_movemask_ps(_mm_castsi128_ps(signs)) != 0;
#endif
    walk(i, pairCount);
    // Pairs that ran out before the arrays did leave the sum short: an integrity error.
    if (negative)
        throw EInvalidBlockSize(stream.FileName());
    CheckValueSum(entryCount, version, sum, secondary);
    if (spans)
        throw EInvalidBlockSize(stream.FileName());
    return view;
}

void TQuorvaneFile::CheckValueCount(int entryCount, int version, const TValueCountPairList& pairs, bool secondary) const
{
    std::int64_t sum = 0;
    for (const TValueCountPair& p : pairs)
        sum += p.Count;
    CheckValueSum(entryCount, version, sum, secondary);
}

void TQuorvaneFile::CheckValueSum(int entryCount, int version, std::int64_t sum, bool secondary) const
{
    const std::int64_t expected = entryCount * ValuesPerEntry(TradingPeriodCount(), version, secondary);
    if (sum != expected)
        throw EDataIntegrity(Format(u"Internal data integrity: %s, %d units, %d trading periods, %d values <> %d expected",
                               {DateText(), entryCount, TradingPeriodCount(), sum, expected}));
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// As ExpandRuns, sixteen values a store.
[[gnu::target("avx2")]] void ExpandRunsWide(const char* pairs, std::int32_t pairCount, std::int16_t* out) noexcept
{
    for (std::int32_t i = 0; i < pairCount; ++i) {
        const char* pair = pairs + 4 * static_cast<std::ptrdiff_t>(i);
        const auto count = static_cast<std::size_t>(LittleEndian::Get<std::int16_t>(pair + 2));
        const __m256i sixteen = _mm256_set1_epi16(LittleEndian::Get<std::int16_t>(pair));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), sixteen);
        for (std::size_t k = 16; k < count; k += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), sixteen);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 16), sixteen);
        }
        out += count;
    }
}

bool HasWideStores()
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

} // namespace

namespace {

// How RunsFitArrays finds the array ends without following them: the ends of one
// entry's arrays repeat every Period values, so a run ends an array exactly when the
// running sum, modulo Period, is one of Ends. With every count positive the sums
// rise strictly, each end is met at most once, and all are met (none spanned) exactly
// when the ends met number the arrays.
struct TRunFit
{
    std::uint64_t Period = 0;
    std::array<std::uint64_t, QV2::Bands + 3> Ends{}; // modulo Period, so the last is 0
    int EndCount = 0;
    std::int64_t Expected = 0; // the sum the counts must reach
    std::int64_t Arrays = 0;   // the ends they must meet
    // What the counts so far gave.
    std::int64_t Sum = 0;
    std::int64_t Met = 0;
    std::int32_t Least = 1;

    bool IsEnd(std::uint64_t at) const
    {
        const std::uint64_t r = at % Period;
        bool end = false;
        for (int k = 0; k < EndCount; ++k)
            end |= r == Ends[static_cast<std::size_t>(k)];
        return end;
    }
    void Count(const char* pairs, std::int32_t from, std::int32_t to)
    {
        for (std::int32_t i = from; i < to; ++i) {
            const auto count = LittleEndian::Get<std::int16_t>(pairs + 4 * static_cast<std::ptrdiff_t>(i) + 2);
            Least = std::min<std::int32_t>(Least, count);
            Sum += count;
            // Past the sum only the sum matters; it stays exact in 64 bits.
            if (Sum > 0 && Sum <= Expected)
                Met += IsEnd(static_cast<std::uint64_t>(Sum));
        }
    }
    bool Fits() const { return Least >= 1 && Sum == Expected && Met == Arrays; }
};

#if defined(__x86_64__)
// Eight counts a step: their running sums by two shifts and a lane carry, each sum's
// remainder by Period from a multiply by its rounded-up reciprocal (exact for sums
// below 2^31 and a Period below 2^16), the ends met summed lane by lane. Gives the
// pairs it counted.
[[gnu::target("avx2")]] std::int32_t CountRunsWide(const char* pairs, std::int32_t pairCount, TRunFit& fit) noexcept
{
    const std::int32_t steps = pairCount / 8;
    if (steps == 0)
        return 0;
    unsigned bits = 0;
    while ((std::uint64_t(1) << bits) < fit.Period)
        ++bits;
    const std::uint64_t magic = ((std::uint64_t(1) << (31 + bits)) + fit.Period - 1) / fit.Period;
    const __m256i reciprocal = _mm256_set1_epi64x(static_cast<long long>(magic));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(31 + bits));
    const __m256i period = _mm256_set1_epi32(static_cast<int>(fit.Period));
    const __m256i expected = _mm256_set1_epi32(static_cast<int>(fit.Expected));
    const __m256i last = _mm256_set1_epi32(7);
    __m256i sums = _mm256_set1_epi32(static_cast<int>(fit.Sum));
    __m256i least = _mm256_set1_epi32(fit.Least), met = _mm256_setzero_si256(), over = _mm256_setzero_si256();
    for (std::int32_t s = 0; s < steps; ++s) {
        const __m256i counts =
            _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 32 * static_cast<std::ptrdiff_t>(s))), 16);
        least = _mm256_min_epi32(least, counts);
        __m256i x = _mm256_add_epi32(counts, _mm256_slli_si256(counts, 4));
        x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
        const __m256i lowTotal = _mm256_shuffle_epi32(x, 0xFF);
        x = _mm256_add_epi32(x, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
        sums = _mm256_add_epi32(_mm256_permutevar8x32_epi32(sums, last), x);
        // Counts of at most 2^15 each: the sums pass Expected (below 2^30) long
        // before they could wrap.
        over = _mm256_or_si256(over, _mm256_cmpgt_epi32(sums, expected));
        const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sums, reciprocal), shift);
        const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), reciprocal), shift);
        const __m256i quotients = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
        const __m256i rest = _mm256_sub_epi32(sums, _mm256_mullo_epi32(quotients, period));
        __m256i end = _mm256_cmpeq_epi32(rest, _mm256_set1_epi32(static_cast<int>(fit.Ends[0])));
        for (int k = 1; k < fit.EndCount; ++k)
            end = _mm256_or_si256(end, _mm256_cmpeq_epi32(rest, _mm256_set1_epi32(static_cast<int>(fit.Ends[static_cast<std::size_t>(k)]))));
        met = _mm256_sub_epi32(met, end);
    }
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), least);
    fit.Least = *std::min_element(lanes, lanes + 8);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), met);
    for (const std::int32_t m : lanes)
        fit.Met += m;
    if (!_mm256_testz_si256(over, over)) {
        fit.Sum = fit.Expected + 1; // past it: the counts cannot fit
        return pairCount;
    }
    fit.Sum = _mm256_extract_epi32(sums, 7);
    return 8 * steps;
}

bool HasWideCounts()
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

} // namespace

bool TQuorvaneFile::RunsFitArrays(const char* pairs, std::int32_t pairCount, std::span<const std::int64_t> arrayLengths,
                                  std::int64_t entries) noexcept
{
    if (arrayLengths.empty() || arrayLengths.size() > TRunFit{}.Ends.size() || entries <= 0 || pairCount < 0)
        return false;
    TRunFit fit;
    const bool even = std::all_of(arrayLengths.begin(), arrayLengths.end(), [&](std::int64_t n) { return n == arrayLengths[0]; });
    std::int64_t period = 0;
    for (const std::int64_t n : arrayLengths) {
        if (n <= 0)
            return false;
        period += n;
        fit.Ends[static_cast<std::size_t>(fit.EndCount++)] = static_cast<std::uint64_t>(period);
    }
    fit.Expected = period * entries;
    fit.Arrays = static_cast<std::int64_t>(arrayLengths.size()) * entries;
    // Arrays of one length end at its multiples.
    if (even) {
        period = arrayLengths[0];
        fit.EndCount = 1;
    }
    fit.Ends[static_cast<std::size_t>(fit.EndCount - 1)] = 0;
    fit.Period = static_cast<std::uint64_t>(period);
    std::int32_t counted = 0;
#if defined(__x86_64__)
    if (HasWideCounts() && period < (1 << 16) && fit.Expected < (std::int64_t{1} << 30))
        counted = CountRunsWide(pairs, pairCount, fit);
#endif
    if (fit.Sum <= fit.Expected)
        fit.Count(pairs, counted, pairCount);
    return fit.Fits();
}

void TQuorvaneFile::ExpandRuns(const char* pairs, std::int32_t pairCount, std::int16_t* out) noexcept
{
    // Sixteen values a run whatever its length, so that a short run (most are) costs
    // one or two stores and no branch on its length: what lands past the run is
    // overwritten by the runs after it, or lies in the slack. Only longer runs loop.
#if defined(__x86_64__) || defined(__i386__)
    if (HasWideStores()) {
        ExpandRunsWide(pairs, pairCount, out);
        return;
    }
#endif
    for (std::int32_t i = 0; i < pairCount; ++i) {
        const char* pair = pairs + 4 * static_cast<std::ptrdiff_t>(i);
        const std::int16_t value = LittleEndian::Get<std::int16_t>(pair);
        const auto count = static_cast<std::size_t>(LittleEndian::Get<std::int16_t>(pair + 2));
#if defined(__SSE2__)
        const __m128i eight = _mm_set1_epi16(value);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), eight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), eight);
        for (std::size_t k = 16; k < count; k += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), eight);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), eight);
        }
#else
        std::int16_t sixteen[16];
        std::fill_n(sixteen, 16, value);
        for (std::size_t k = 0; k < std::max<std::size_t>(count, 1); k += 16)
            std::memcpy(out + k, sixteen, sizeof sixteen);
#endif
        out += count;
    }
}

// ---- Writing -----------------------------------------------------------------------

void TQuorvaneFile::AppendRuns(TValueCountPairList& pairs, std::span<const std::int16_t> values)
{
    bool first = true;
    for (const std::int16_t v : values) {
        if (!first && pairs.back().Value == v && pairs.back().Count < std::numeric_limits<std::int16_t>::max())
            ++pairs.back().Count;
        else
            pairs.push_back({v, 1});
        first = false;
    }
}

void TQuorvaneFile::WriteUnitBlock(TFileStreamEx& stream, const std::vector<const TUnitData*>& entries,
                                   bool secondary) const
{
    if (entries.empty())
        return;
    TValueCountPairList pairs;
    for (const TUnitData* unit : entries) {
        char bytes[QV2::UnitHeaderSize] = {};
        TString12 code;
        code.Assign(unit->Code());
        code.Encode(bytes);
        LittleEndian::PutArray<float>(bytes + 16, unit->Prices());
        stream.Write(bytes, sizeof bytes);

        if (!secondary)
            AppendRuns(pairs, unit->Target);
        const std::span<const std::int16_t> bids = unit->BidData().Values();
        const auto t = static_cast<std::size_t>(unit->BidData().TradingPeriodCount());
        for (std::size_t a = 0; a <= QV2::Bands; ++a)
            AppendRuns(pairs, bids.subspan(a * t, t));
        if (!secondary)
            AppendRuns(pairs, unit->InitialMW);
    }
    CheckValueCount(static_cast<int>(entries.size()), WrittenVersion, pairs, secondary);

    stream.WriteValue<std::int32_t>(static_cast<std::int32_t>(pairs.size()));
    QByteArray bytes(static_cast<qsizetype>(pairs.size() * 4), Qt::Uninitialized);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        LittleEndian::Put<std::int16_t>(bytes.data() + 4 * i, pairs[i].Value);
        LittleEndian::Put<std::int16_t>(bytes.data() + 4 * i + 2, pairs[i].Count);
    }
    stream.Write(bytes);
}

void TQuorvaneFile::SaveToStream(TFileStreamEx& stream) const
{
    std::vector<const TUnitData*> primaries;
    std::vector<const TUnitData*> secondaries;
    for (const TUnitData& unit : FUnits)
        (unit.IsSecondary() ? secondaries : primaries).push_back(&unit);
    if (primaries.size() > 0xFFFF)
        throw Exception(Format(u"Too many units for a qv2 file: %d", {static_cast<int>(primaries.size())}));

    // Where each list position lands in the file, for the price setters.
    std::vector<std::int16_t> filePosition(FUnits.size());
    {
        std::int32_t p = 0;
        std::int32_t s = static_cast<std::int32_t>(primaries.size());
        for (std::size_t i = 0; i < FUnits.size(); ++i) {
            const std::int32_t at = FUnits[i].IsSecondary() ? s++ : p++;
            filePosition[i] = static_cast<std::int16_t>(std::min<std::int32_t>(at, std::numeric_limits<std::int16_t>::max()));
        }
    }

    stream.WriteValue<std::uint32_t>(static_cast<std::uint32_t>(primaries.size())
                                     | static_cast<std::uint32_t>(static_cast<std::uint16_t>(WrittenVersion)) << 16);
    WriteUnitBlock(stream, primaries, false);

    stream.WriteValue<std::int32_t>(static_cast<std::int32_t>(FRegions.size()));
    QByteArray region(QV2::RegionSize, Qt::Uninitialized);
    for (const TRegionalData& r : FRegions) {
        EncodeRegion(region.data(), r, filePosition);
        stream.Write(region);
    }
    stream.WriteValue<std::int32_t>(static_cast<std::int32_t>(FInterconnectors.size()));
    QByteArray interconnector(QV2::InterconnectorSize, Qt::Uninitialized);
    for (const TInterconnectorData& r : FInterconnectors) {
        EncodeInterconnector(interconnector.data(), r);
        stream.Write(interconnector);
    }
    stream.WriteValue<std::int32_t>(static_cast<std::int32_t>(FConstraints.size()));
    char constraint[QV2::ConstraintSize];
    for (const TConstraintData& r : FConstraints) {
        EncodeConstraint(constraint, r);
        stream.Write(constraint, sizeof constraint);
    }

    // Load sides are never dropped: older days carry them only when there are some.
    if (FFileDate >= QV2::SecondaryCountDate() || !secondaries.empty()) {
        stream.WriteValue<std::int32_t>(static_cast<std::int32_t>(secondaries.size()));
        WriteUnitBlock(stream, secondaries, true);
    }
}

QString TQuorvaneFile::SaveToFile(const QString& fileName) const
{
    const QString name = ExtractFileName(fileName);
    try {
        TFileStreamEx stream(fileName, TFileStreamMode::fmCreate);
        SaveToStream(stream);
        stream.Commit();
        int secondaries = 0;
        for (const TUnitData& unit : FUnits)
            secondaries += unit.IsSecondary() ? 1 : 0;
        return Format(u"Data saved to %s. %d units, %d secondary bids", {name, UnitCount() - secondaries, secondaries});
    } catch (...) {
        return QStringLiteral("Error saving ") + name + QStringLiteral(": ") + ExceptionMessage(std::current_exception());
    }
}

// ---- Indexes -----------------------------------------------------------------------

void TQuorvaneFile::IndexUnits()
{
    FUnitIndex.clear();
    FUnitIndex.reserve(static_cast<qsizetype>(FUnits.size()));
    for (std::size_t i = 0; i < FUnits.size(); ++i)
        FUnitIndex.insert(FUnits[i].Code(), static_cast<int>(i));
}

void TQuorvaneFile::IndexConstraints()
{
    FIndexedConstraints.clear();
    FConstraintPlaces.clear();
    FConstraintPlaces.reserve(static_cast<qsizetype>(FConstraints.size()));
    for (const TConstraintData& c : FConstraints) {
        TPeriodConstraints& period = FIndexedConstraints[c.Period];
        const QString id = c.ID.ToString();
        const qsizetype known = FConstraintPlaces.size();
        qsizetype& place = FConstraintPlaces[std::pair(int{c.Period}, id)];
        if (FConstraintPlaces.size() == known)
            continue;
        place = period.Items.size();
        period.Items.append(TConstraintValue{id, c.Limit, c.MarginalValue});
    }
}

} // namespace qv
