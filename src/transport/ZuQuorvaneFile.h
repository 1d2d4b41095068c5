#pragma once
// The qv2 day file: one market day (04:00 on its date to 04:00 on the next) of the
// electricity market in a compact binary form. For every unit its ten band prices,
// its fixed load and band quantities per trading period and its dispatch target and
// initial MW per five-minute interval; for every region its price, demand,
// availability, generation, non-scheduled generation and price setter per interval;
// for every interconnector its flow and limits; and the binding constraints.
//
// Every numeric field holds -31000 when the value is missing. Readers of the
// single-precision fields and of band prices return NaN for any stored value of
// -30000 or less; 16-bit fields come back as stored.
//
// The file is little-endian and read field by field, never as raw records. Codes
// and names are single-byte (Latin-1) short strings. A damaged file raises
// EPrematureEOF or EInvalidBlockSize naming it, or EDataIntegrity when its value
// counts do not add up (all of the EInvalidOp family); the reader never sizes
// anything by a count the file's size cannot hold, and a failed load changes nothing.
//
// A loaded day is only read afterwards, and its read operations may run on several
// threads at once; building and repairing need exclusive use.

#include "DateTimeCore.h"
#include "TimeSeriesDatum.h"
#include "ZuDatePeriod.h"
#include "ZuFileStreamEx.h"
#include "ZuMarketDateTime.h"
#include "ZuNemMarket.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace qv {

namespace QV2 {
// The stored code of a missing value, and the bound at or below which a stored value
// reads as missing.
inline constexpr std::int16_t Missing = -31000;
inline constexpr double MissingBound = -30000;
inline constexpr int DispatchPeriods = 288;
inline constexpr int Bands = 10;
// Sizes on file.
inline constexpr int UnitHeaderSize = 56;
inline constexpr int RegionSize = 6356;
inline constexpr int RegionSizeV0 = 5776;
inline constexpr int InterconnectorSize = 3472;
inline constexpr int ConstraintSize = 32;
// The first market day whose files always carry the secondary count.
TIntDate SecondaryCountDate();
// NaN for a stored value that reads as missing.
inline double ValueOf(double stored) noexcept
{
    return stored <= MissingBound ? std::numeric_limits<double>::quiet_NaN() : stored;
}
} // namespace QV2

// A short string of the file: a length byte and at most N single-byte characters.
template <int N>
struct TShortString
{
    std::uint8_t Length = 0;
    std::array<char, N> Chars{};

    QString ToString() const { return QString::fromLatin1(Chars.data(), Length); }
    // The first N characters; those outside Latin-1 become "?".
    void Assign(const QString& text)
    {
        const QByteArray bytes = text.left(N).toLatin1();
        Chars.fill(0);
        Length = static_cast<std::uint8_t>(bytes.size());
        std::memcpy(Chars.data(), bytes.constData(), Length);
    }
    // From the N + 1 bytes of the file; a length beyond N is cut to N.
    void Decode(const char* bytes)
    {
        Length = std::min<std::uint8_t>(static_cast<std::uint8_t>(bytes[0]), N);
        Chars.fill(0);
        std::memcpy(Chars.data(), bytes + 1, Length);
    }
    void Encode(char* bytes) const
    {
        bytes[0] = static_cast<char>(Length);
        std::memcpy(bytes + 1, Chars.data(), N);
    }
    bool operator==(const TShortString&) const = default;
};
using TString12 = TShortString<12>;
using TString20 = TShortString<20>;

// "Internal data integrity: ...": a day file whose value counts do not add up is as
// damaged as a cut one, so it shares their family and is fetched again.
class EDataIntegrity : public EInvalidOp { public: using EInvalidOp::EInvalidOp; };

// Intervals 1 to 288 at elements 0 to 287.
using TDispatchIntData = std::array<std::int16_t, QV2::DispatchPeriods>;
using TDispatchFloatData = std::array<float, QV2::DispatchPeriods>;

// Values of a loaded or built day seen in place: the day keeps each unit block's
// expanded values in one allocation, the targets of all its entries side by side, then
// their initial MW, then their bids, and every entry looks into it. A view reads as
// the array it stands for: copying a view shares the values, assigning one copies
// them, and a const view hands out only const values.
template <std::size_t N>
class TInt16View
{
public:
    explicit TInt16View(std::int16_t* data = nullptr) noexcept : FData(data) {}
    TInt16View(const TInt16View&) = default;
    TInt16View& operator=(const TInt16View& other) noexcept
    {
        std::memmove(FData, other.FData, N * sizeof(std::int16_t));
        return *this;
    }

    static constexpr std::size_t size() noexcept { return N; }
    std::int16_t* data() noexcept { return FData; }
    const std::int16_t* data() const noexcept { return FData; }
    std::int16_t* begin() noexcept { return FData; }
    std::int16_t* end() noexcept { return FData + N; }
    const std::int16_t* begin() const noexcept { return FData; }
    const std::int16_t* end() const noexcept { return FData + N; }
    std::int16_t& operator[](std::size_t i) noexcept { return FData[i]; }
    const std::int16_t& operator[](std::size_t i) const noexcept { return FData[i]; }
    void fill(std::int16_t value) noexcept { std::fill_n(FData, N, value); }
    operator std::span<std::int16_t, N>() noexcept { return std::span<std::int16_t, N>(FData, N); }
    operator std::span<const std::int16_t, N>() const noexcept { return std::span<const std::int16_t, N>(FData, N); }

    bool operator==(const TInt16View& other) const noexcept { return std::equal(begin(), end(), other.begin()); }

private:
    std::int16_t* FData;
};
// One unit's targets or initial MW, intervals 1 to 288 at elements 0 to 287.
using TDispatchIntView = TInt16View<QV2::DispatchPeriods>;

// A unit's bids per trading period: the fixed loads, then ten arrays of band
// quantities, each of T values (trading periods 1 to T at elements 0 to T - 1), in
// that order, seen in the day's block of values as TInt16View describes.
class TBidData
{
public:
    TBidData(std::int16_t* values, int tradingPeriodCount) noexcept
        : FTradingPeriodCount(std::max(tradingPeriodCount, 0)), FValues(values)
    {
    }
    TBidData(const TBidData&) = default;
    // Copies the values; EArgumentException when the trading period counts differ.
    TBidData& operator=(const TBidData& other);

    int TradingPeriodCount() const noexcept { return FTradingPeriodCount; }
    std::span<std::int16_t> FixedLoad() noexcept { return Array(0); }
    std::span<const std::int16_t> FixedLoad() const noexcept { return Array(0); }
    // Band 1 to 10.
    std::span<std::int16_t> Quantity(int band) noexcept { return Array(band); }
    std::span<const std::int16_t> Quantity(int band) const noexcept { return Array(band); }
    // All eleven arrays in file order.
    std::span<std::int16_t> Values() noexcept { return {FValues, ValueCount()}; }
    std::span<const std::int16_t> Values() const noexcept { return {FValues, ValueCount()}; }
    std::size_t ValueCount() const noexcept
    {
        return static_cast<std::size_t>(FTradingPeriodCount) * (QV2::Bands + 1);
    }

    bool operator==(const TBidData& other) const noexcept
    {
        return FTradingPeriodCount == other.FTradingPeriodCount && std::ranges::equal(Values(), other.Values());
    }

private:
    std::span<std::int16_t> Array(int i) noexcept
    {
        return {FValues + static_cast<std::size_t>(i) * FTradingPeriodCount, static_cast<std::size_t>(FTradingPeriodCount)};
    }
    std::span<const std::int16_t> Array(int i) const noexcept
    {
        return {FValues + static_cast<std::size_t>(i) * FTradingPeriodCount, static_cast<std::size_t>(FTradingPeriodCount)};
    }

    int FTradingPeriodCount;
    std::int16_t* FValues;
};

// The expanded values of a loaded day's unit blocks (or of one unit a builder added),
// in one allocation: the primary entries' part, then the secondary entries'. In each
// part the arrays the file stores come first, entry after entry in file order (target,
// the bids, then initial MW, each where the block's kind has it), so that the block's
// runs expand in one pass; the arrays the file leaves out (a load side's targets and
// initial MW, a version-0 day's initial MW) follow, entry after entry. Entries are
// numbered over the primaries, then the secondaries.
class TUnitValueBlock
{
public:
    // A builder's unit: every array in the stored part.
    TUnitValueBlock(std::size_t entries, int tradingPeriodCount);
    // A loaded day's primary and secondary entries, of the kinds the file gives.
    TUnitValueBlock(std::size_t primaries, std::size_t secondaries, int tradingPeriodCount, int version);

    std::int16_t* Target(std::size_t entry) noexcept { return At(entry, &TPart::Target); }
    std::int16_t* InitialMW(std::size_t entry) noexcept { return At(entry, &TPart::InitialMW); }
    std::int16_t* Bids(std::size_t entry) noexcept { return At(entry, &TPart::Bids); }
    // The arrays the file stores of the primaries (false) or secondaries, in its
    // order, and what it leaves out of them.
    std::span<std::int16_t> Stored(bool secondary) noexcept
    {
        const TPart& part = FParts[secondary];
        return {FValues.get() + part.Base, part.Stored};
    }
    std::span<std::int16_t> LeftOut(bool secondary) noexcept
    {
        const TPart& part = FParts[secondary];
        return {FValues.get() + part.Base + part.Stored, part.Count - part.Stored};
    }
    std::size_t Bytes() const noexcept { return (FCount + Slack) * sizeof(std::int16_t); }
    // Values past the end that a run's expansion may write (and that nothing reads).
    static constexpr std::size_t Slack = 32;

private:
    struct TPlace
    {
        std::size_t First = 0;
        std::size_t Stride = 0;
        std::size_t At(std::size_t entry) const noexcept { return First + entry * Stride; }
    };
    // One part's values from Base on: Stored of them as the file gives them, Count in all.
    struct TPart
    {
        std::size_t Entries = 0;
        std::size_t Base = 0;
        std::size_t Stored = 0;
        std::size_t Count = 0;
        TPlace Target;
        TPlace Bids;
        TPlace InitialMW;
    };
    static TPart MakePart(std::size_t base, std::size_t entries, int tradingPeriodCount, bool secondary, int version);
    std::int16_t* At(std::size_t entry, TPlace TPart::*place) noexcept
    {
        const bool secondary = entry >= FParts[0].Entries;
        return FValues.get() + (FParts[secondary].*place).At(entry - (secondary ? FParts[0].Entries : 0));
    }

    std::array<TPart, 2> FParts;
    std::size_t FCount = 0;
    // Left unfilled: every value is written before it is read.
    std::unique_ptr<std::int16_t[]> FValues;
};

// One unit entry, a view of its day's values: it lives in its day's list and is never
// copied out of it, though one entry's content may be assigned to another's. A
// secondary entry is the load side of a bidirectional unit: its code is the unit's
// name followed by "$", and the file keeps only its prices and bids.
class TUnitData
{
public:
    // The code cut to 12 characters, the values those of entry in block; they are
    // left as they are.
    TUnitData(const QString& code, TUnitValueBlock& block, std::size_t entry, int tradingPeriodCount);
    TUnitData(const TUnitData&) = delete;
    TUnitData(TUnitData&&) noexcept = default;
    // Copies the code, prices and values; EArgumentException when the trading period
    // counts differ.
    TUnitData& operator=(const TUnitData&) = default;

    static QString CodeOf(const QString& name, bool secondary);

    const QString& Code() const noexcept { return FCode; }
    // The code without a trailing "$".
    QString Name() const;
    bool IsSecondary() const noexcept { return FCode.endsWith(u'$'); }

    // Band 1 to 10; NaN when missing.
    double GetPrice(int index) const;
    void SetPrice(int index, double value);
    // The stored singles, band 1 first.
    std::array<float, QV2::Bands>& Prices() noexcept { return FPrice; }
    const std::array<float, QV2::Bands>& Prices() const noexcept { return FPrice; }

    TBidData& BidData() noexcept { return FBidData; }
    const TBidData& BidData() const noexcept { return FBidData; }

    TDispatchIntView Target;
    TDispatchIntView InitialMW;

    bool operator==(const TUnitData&) const = default;

private:
    QString FCode;
    std::array<float, QV2::Bands> FPrice{};
    TBidData FBidData;
};

struct TRegionalData
{
    TString12 Name;
    TDispatchFloatData Price{};
    TDispatchFloatData Demand{};
    TDispatchFloatData Availability{};
    TDispatchFloatData Generation{};
    TDispatchFloatData Intermittent{}; // non-scheduled generation
    std::int16_t MinTemp = 0;
    std::int16_t MaxTemp = 0;
    // The position in the unit list of the unit that set the price; negative when
    // unknown.
    TDispatchIntData Setter{};

    bool operator==(const TRegionalData&) const = default;
};

struct TInterconnectorData
{
    TString12 Name;
    TDispatchFloatData MeteredFlow{};
    TDispatchFloatData ImportLimit{};
    TDispatchFloatData ExportLimit{};

    bool operator==(const TInterconnectorData&) const = default;
};

struct TConstraintData
{
    TString20 ID;
    // The interval (1 to 288) in which the constraint bound.
    std::int16_t Period = 0;
    float Limit = 0;
    float MarginalValue = 0;

    bool operator==(const TConstraintData&) const = default;
};

// A series of a region or interconnector record or of a unit entry, as the selective
// read takes it.
enum class TQV2RecordField : std::uint8_t {
    RegionPrice,
    RegionDemand,
    RegionAvailability,
    RegionGeneration,
    RegionIntermittent,
    InterconnectorFlow,
    InterconnectorImportLimit,
    InterconnectorExportLimit,
    UnitTarget,
    UnitInitialMW
};

struct TQV2SeriesQuery
{
    TQV2RecordField Field = TQV2RecordField::RegionPrice;
    // The record's name, matched ignoring case as RegionIndex and InterconnectorIndex
    // match it; a unit's name, found as UnitIndex finds it.
    QString Name;
    // Units only: the direction UnitIndex is given, and whether a scheduled load's
    // values change sign as UnitTarget and UnitInitialMW change them.
    TPowerFlowDirection Direction = TPowerFlowDirection::Unknown;
    bool ChangeSign = false;

    bool IsRegion() const noexcept { return Field <= TQV2RecordField::RegionIntermittent; }
    bool IsInterconnector() const noexcept
    {
        return Field >= TQV2RecordField::InterconnectorFlow && Field <= TQV2RecordField::InterconnectorExportLimit;
    }
    bool IsUnit() const noexcept { return Field >= TQV2RecordField::UnitTarget; }
};

struct TValueCountPair
{
    std::int16_t Value = 0;
    std::int16_t Count = 0;
};
using TValueCountPairList = std::vector<TValueCountPair>;

class TQuorvaneFile
{
public:
    // An empty day. Without a registry the one of the service locator is used.
    explicit TQuorvaneFile(TIntDate fileDate, IMarketDataPtr marketData = {});
    TQuorvaneFile(const TQuorvaneFile&) = delete;
    TQuorvaneFile& operator=(const TQuorvaneFile&) = delete;
    ~TQuorvaneFile();

    static std::unique_ptr<TQuorvaneFile> Create(TIntDate fileDate, IMarketDataPtr marketData = {});
    // A loaded day; a file date of 0 is taken from the file's name. Raises when the
    // file does not load, and then no object results.
    static std::unique_ptr<TQuorvaneFile> CreateFromFileName(const QString& fileName, TIntDate fileDate = 0,
                                                             IMarketDataPtr marketData = {});
    static std::unique_ptr<TQuorvaneFile> CreateFromFile(const QString& folder, TIntDate fileDate,
                                                         IMarketDataPtr marketData = {});

    // File names: "N<yyyymmdd>.qv2" in folder, and the yearly archive "N<year>.zip".
    static QString FileName(const QString& folder, TIntDate fileDate);
    static QString ArchiveFileName(int year);
    // 04:00 of the date in a name such as "N20240601.qv2"; raises "Invalid qv2
    // filename: <name>" for any other name.
    static TDateTime FileNameBaseTime(const QString& fileName);
    static QString FileNameFilter();

    // Replaces the content with the file's; on failure the content is unchanged.
    void LoadFromFile(const QString& fileName);
    // A day file's bytes, read into memory this thread reuses for the next day file
    // once the returned copy and its streams are gone. Raises as TFileStreamEx does.
    static QByteArray ReadDayFile(const QString& fileName);
    void LoadFromFolder(const QString& folder, TIntDate fileDate);
    void LoadFromStream(TFileStreamEx& stream);
    // The 288 values of each query, query after query, read from the stream without
    // decoding what the queries do not need: the values Price, MeteredFlow and their
    // kind would read after LoadFromStream (NaN when missing), for a unit the values
    // UnitTarget or UnitInitialMW would read (NaN for -31000 or less), and found[i]
    // false with its values NaN for a record or unit the day does not hold. Of the unit
    // blocks only the runs of the asked units' arrays are expanded. The stream is checked as
    // LoadFromStream checks it and a damaged one raises the same errors; this day's
    // content is not touched.
    void ReadSeries(TFileStreamEx& stream, std::span<const TQV2SeriesQuery> queries, std::span<double> values,
                    std::span<bool> found) const;
    // EArgumentException unless there are 288 values and one flag a query.
    static void CheckSeriesSpans(std::size_t queries, std::size_t values, std::size_t found);
    // The values of one query from the loaded day, as ReadSeries gives them.
    bool GetSeries(const TQV2SeriesQuery& query, std::span<double, QV2::DispatchPeriods> values) const;
    // Saves the day atomically and reports "Data saved to ..." or "Error saving ...";
    // never raises, and a failed save leaves the old file whole.
    QString SaveToFile(const QString& fileName) const;
    // The file's bytes into the stream; raises on failure.
    void SaveToStream(TFileStreamEx& stream) const;
    void Clear();
    // The bytes the loaded day holds in memory, its indexes included (an estimate
    // within the allocator's rounding).
    std::size_t MemoryBytes() const;

    void IndexUnits();
    void IndexConstraints();

    // The block layer, shared by reader and writer.
    void CheckValueCount(int entryCount, int version, const TValueCountPairList& pairs, bool secondary) const;
    // Expands pairCount little-endian (value, count) pairs one after another into out.
    // The counts must be checked already (none negative, their sum what out holds), and
    // out must have TUnitValueBlock::Slack values of room past that sum, which may be
    // overwritten.
    static void ExpandRuns(const char* pairs, std::int32_t pairCount, std::int16_t* out) noexcept;
    // True when pairCount little-endian (value, count) pairs fill entries times the
    // arrays of ArrayLengths exactly, run after run: every count at least 1, their sum
    // entries times the lengths' sum, and every array ending where a run ends. False
    // for anything else, and for arrays of no length (the walk then decides). Counts
    // eight at a time where the processor can, without a branch on where arrays end.
    static bool RunsFitArrays(const char* pairs, std::int32_t pairCount, std::span<const std::int64_t> arrayLengths,
                              std::int64_t entries) noexcept;
    // Appends the runs of values; the first value always starts a new pair, so no run
    // spans two arrays.
    static void AppendRuns(TValueCountPairList& pairs, std::span<const std::int16_t> values);

    std::int16_t QvsVersion() const noexcept { return FQvsVersion; }
    TIntDate FileDate() const noexcept { return FFileDate; }
    int TradingPeriodCount() const noexcept { return FTradingPeriods4AMDay.FTradingPeriodCount; }
    const TTradingPeriods4AMDay& TradingPeriods4AMDay() const noexcept { return FTradingPeriods4AMDay; }
    const IMarketDataPtr& MarketData() const noexcept { return FMarketData; }

    // The records as they stand: primary entries first, then secondary ones, for a
    // loaded day; builders may interleave them.
    int UnitCount() const noexcept { return static_cast<int>(FUnits.size()); }
    TUnitData& Unit(int index);
    const TUnitData& Unit(int index) const;
    const std::vector<TRegionalData>& Regions() const noexcept { return FRegions; }
    std::vector<TRegionalData>& Regions() noexcept { return FRegions; }
    const std::vector<TInterconnectorData>& Interconnectors() const noexcept { return FInterconnectors; }
    std::vector<TInterconnectorData>& Interconnectors() noexcept { return FInterconnectors; }
    const std::vector<TConstraintData>& Constraints() const noexcept { return FConstraints; }

    // ---- Lookups ----
    bool GetUnitIndex(const QString& name, int& index, TPowerFlowDirection bduDirection) const;
    int UnitIndex(const QString& name, TPowerFlowDirection bduDirection) const;
    bool GetUnitData(const QString& name, bool secondary, int& physicalIndex, const TUnitData*& data) const;
    bool HasSecondary(const QString& name) const;
    bool IsSecondary(int index) const;
    // "Undefined" for an index outside the list.
    QString UnitName(int index) const;
    QList<int> GetUnitIndexes() const;
    QStringList GetUnitNames() const;
    // Names ignoring case; -1 when none.
    int RegionIndex(const QString& name) const;
    int InterconnectorIndex(const QString& name) const;
    int ConstraintIndex(const QString& name) const;
    // Empty for an index past the end.
    QString RegionName(int index) const;
    QString InterconnectorName(int index) const;
    int NumberOfRegions() const noexcept { return static_cast<int>(FRegions.size()); }
    bool GetRegionData(const QString& name, TRegionalData& data) const;
    TConstraintData Constraint(int index) const;
    int ConstraintCount() const noexcept { return static_cast<int>(FConstraints.size()); }

    // ---- Region and interconnector values, by record and interval 1 to 288 ----
    double Price(int index, int period) const;
    double Demand(int index, int period) const;
    double Availability(int index, int period) const;
    double Generation(int index, int period) const;
    double Intermittent(int index, int period) const;
    std::int16_t Setter(int index, int period) const;
    double MeteredFlow(int index, int period) const;
    double ImportLimit(int index, int period) const;
    double ExportLimit(int index, int period) const;

    // ---- Unit values ----
    // The entry that holds a unit's bids: for a bidirectional unit asked as Load its
    // secondary entry (-1 when there is none), else index itself.
    int ResolveUnitIndex(int index, TPowerFlowDirection bduDirection) const;
    // Stored values, -31000 when missing. A sign change never touches a missing value.
    std::int32_t UnitTarget(int index, int period, bool changeSignIfScheduledLoad) const;
    std::int32_t UnitInitialMW(int index, int period, bool changeSignIfScheduledLoad) const;
    double BidPrice(int index, int band, TPowerFlowDirection bduDirection) const;
    std::int32_t FixedLoad(int index, int period, TPowerFlowDirection bduDirection, bool changeSignIfScheduledLoad) const;
    std::int32_t BidQuantity(int index, int band, int period, TPowerFlowDirection bduDirection,
                             bool changeSignIfScheduledLoad) const;
    std::int32_t UnitAvailability(int index, int period, TPowerFlowDirection bduDirection,
                                  bool changeSignIfScheduledLoad) const;
    bool HasAvailability(int index, int tradingPeriod, TPowerFlowDirection bduDirection) const;
    // Minutes at the end of the day in which the unit offered nothing.
    int OutageDurationMinutes(int index, TPowerFlowDirection bduDirection) const;
    bool BidPricesDiffer(int index, TPowerFlowDirection bduDirection, const TQuorvaneFile& compareToFile) const;
    // 11 steps: the fixed load at -10000, then bands 1 to 10.
    IEnumerablePtr<TBidStackBid> GetBidStackForPeriod(int index, int dispatchPeriod, float lossFactor,
                                                      TPowerFlowDirection bduDirection, bool changeSignIfScheduledLoad) const;

    // ---- Constraints, by ID (case-sensitive) and interval ----
    double MarginalValue(const QString& constraintID, int period) const;
    double ConstraintLimit(const QString& constraintID, int period) const;
    // The constraints of the interval in file order; empty when none.
    IEnumerablePtr<TConstraintValue> GetConstraintsForPeriod(int period) const;

    // ---- Trading periods ----
    TMarketPeriods GetTradingPeriods(int tradingPeriod) const;
    int DispatchPeriodToTradingPeriod(int dispatchPeriod) const;
    TDateTime TradingDateTimeEnding(int tradingPeriod) const;

    // ---- Reports and export ----
    QString ValidateData(bool missingValuesOnly) const;
    bool ValidateContents() const;
    // The whole day as CSV (UTF-8, machine numbers), saved atomically; file errors
    // raise.
    void ExportToCSV(const QString& fileName) const;
    QStringList ExportToCSVLines() const;

    // ---- Building a day in memory ----
    int FindOrAddUnit(const QString& name, bool secondary, std::int16_t value);
    int FindOrAddRegion(const QString& name);
    int FindOrAddInterconnector(const QString& name);
    void AddBidPrice(const QString& name, bool secondary, int band, double value);
    void AddUnitTarget(const QString& name, int period, std::int16_t target, std::int16_t initialMW, bool allowAdd);
    void AddFixedLoad(const QString& name, bool secondary, int period, std::int16_t value);
    void AddBidQuantity(const QString& name, bool secondary, int band, int period, std::int16_t value);
    void AddRegionPrice(const QString& name, int period, double value);
    void AddRegionData(const QString& name, int period, double demand, double availability, double generation,
                       double intermittent);
    void AddRegionSetter(const QString& name, int period, std::int16_t value, bool allowUpdate);
    void AddTemperature(int index, std::int16_t maxTemp, std::int16_t minTemp);
    void AddInterconnectorData(const QString& name, int period, double flow, double importLimit, double exportLimit);
    void AddConstraint(const QString& id, int period, double marginalValue, double limit);

    // ---- Maintenance ----
    void SetBasslinkDispatch();
    void SetDirectlinkDispatch();
    void SetMurraylinkDispatch();
    int Repair1();
    int RepairMuggaLane();

private:
    struct TPeriodConstraints
    {
        QList<TConstraintValue> Items; // file order, first of each ID
    };

    // EDataIntegrity when a block's values do not add up to its entries'.
    void CheckValueSum(int entryCount, int version, std::int64_t sum, bool secondary) const;
    // Passes over a unit block's headers and pairs, raising what a load would
    // raise; gives the headers and pairs, and in wanted the pair at which the runs of
    // each wanted array begin (arrays numbered over the whole block, entry after entry,
    // in file order).
    struct TArrayStart
    {
        std::int64_t Array = 0;
        std::int32_t Pair = 0;
    };
    struct TUnitBlockView
    {
        const char* Headers = nullptr;
        const char* Pairs = nullptr;
        std::int32_t PairCount = 0;
    };
    // seeHeaders is shown the entries' headers before the pairs are walked; it may
    // then choose the wanted arrays (those with Array < 0 are not wanted).
    using THeaderVisitor = std::function<void(const char* headers)>;
    TUnitBlockView SkipUnitBlock(TFileStreamEx& stream, int entryCount, bool secondary, std::int16_t version,
                                 const THeaderVisitor& seeHeaders = {}, std::span<TArrayStart> wanted = {}) const;
    // The entries of a block SkipUnitBlock passed over, their values expanded into
    // block's part of that kind, added to units.
    void ReadUnitEntries(const TUnitBlockView& view, int entryCount, bool secondary, TUnitValueBlock& block,
                         std::vector<TUnitData>& units) const;
    // The arrays of an entry in a block, in file order.
    int ArraysPerEntry(bool secondary, int version) const;
    void WriteUnitBlock(TFileStreamEx& stream, const std::vector<const TUnitData*>& entries, bool secondary) const;
    [[noreturn]] void RaiseInvalidTradingPeriod(int period) const;
    [[noreturn]] void RaiseInvalidDispatchPeriod(int period) const;
    void CheckTradingPeriod(int period) const;
    const TRegionalData& Region(int index) const;
    const TInterconnectorData& Interconnector(int index) const;
    const TConstraintValue* FindConstraint(const QString& constraintID, int period) const;
    std::int32_t SignChanged(int index, std::int32_t value, bool changeSign) const;
    void SetLinkDispatch(const char* interconnector, const char* firstUnit, const char* secondUnit);
    QString DateText() const;

    std::vector<TUnitData> FUnits;
    // What the entries' views look into; never moved while the entries live.
    std::vector<std::unique_ptr<TUnitValueBlock>> FUnitValues;
    std::vector<TRegionalData> FRegions;
    std::vector<TInterconnectorData> FInterconnectors;
    std::vector<TConstraintData> FConstraints;
    std::int16_t FQvsVersion = 0;
    TIntDate FFileDate = 0;
    IMarketDataPtr FMarketData;
    QHash<int, TPeriodConstraints> FIndexedConstraints;
    // (period, ID) to the constraint's place in its period's items: one table for the
    // day, not one for each period.
    QHash<std::pair<int, QString>, qsizetype> FConstraintPlaces;
    QHash<QString, int> FUnitIndex;
    TTradingPeriods4AMDay FTradingPeriods4AMDay;
};

} // namespace qv
