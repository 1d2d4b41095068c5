/*
 * Fills, searches and summarises the in-memory market snapshot: regions, constraints,
 * interconnectors, generators and gas trades. Owned entries are held by unique_ptr and handed out
 * as raw pointers, so a pointer lasts until its entry is removed or its list is cleared. The
 * constraint list carries the most state: DS look-ups by ID and look-ups by interval go through
 * indexes that are filled lazily on the first look-up after an addition. Clearing, sorting,
 * removal and interval changes each have to keep those indexes in step with the list. NaN stands
 * for an unknown value throughout, so sums and comparisons test for it explicitly.
 */
#include "TimeseriesData.CurrentPeriod.h"

#include "Container.h"
#include "Format.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace qv {

// TRooftopPVInterval

QString TRooftopPVInterval::IntervalDateTimeAsString() const
{
    // The suffix is fixed text; the stored time is printed as it is, with no zone conversion.
    return FormatDateTime(u"hh:mm", FIntervalDateTime) + QStringLiteral(" EST");
}

QString TRooftopPVInterval::ForecastDateTimeAsString() const
{
    return FormatDateTime(FormatSettings().ShortDateFormat, FForecastDateTime) + u' ' +
           FormatDateTime(u"hh:mm", FForecastDateTime) + QStringLiteral(" EST");
}

// TRegionData

TRegionData::TRegionData(const QString& Name, const QString& Code, const QString& BomID, TLiveNetwork RegionNetwork)
    : RegionNetwork(RegionNetwork), FName(Name), FCode(Code), FBomID(BomID)
{
}

void TRegionData::FindMaxPreDispatchPrice(TDateTime CurrentDispatchTime)
{
    // With no earlier maximum the Current pair is left untouched, so it can hold a value from more
    // than one evaluation back.
    if (!std::isnan(MaxPDPrice)) {
        CurrentMaxPDPrice = MaxPDPrice;
        CurrentMaxPDTime = MaxPDTime;
    }
    // The running maximum starts from no value, so that prices all at or below zero
    // still give their true maximum, and no window leaves a stale maximum behind.
    MaxPDPrice = NaN;
    // Without a series the maximum stays NaN, while MaxPDTime keeps its last value; the time means
    // something only when the price is not NaN.
    if (!PriceSeries)
        return;
    // The lock is held for the whole walk, because the series carries its own lock and must not
    // change during the iteration.
    std::lock_guard guard(*PriceSeries);
    for (const auto& entry : PriceSeries->Values()) {
        // The bound is exclusive: at a dispatch time of 10:00 an entry ending 10:00 is skipped and
        // one ending 10:05 counts.
        if (entry->TimeEnding() <= CurrentDispatchTime || std::isnan(entry->Value()))
            continue;
        // The strict comparison keeps the first of equal prices, so MaxPDTime is the time of the
        // earliest entry in series order that reaches the maximum.
        if (std::isnan(MaxPDPrice) || entry->Value() > MaxPDPrice) {
            MaxPDPrice = entry->Value();
            MaxPDTime = entry->TimeEnding();
        }
    }
}

// Lists

TRegionData* TRegionDataList::Add(const QString& Name, const QString& Code, const QString& BoMid,
                                  TLiveNetwork RegionNetwork)
{
    return Append(std::make_unique<TRegionData>(Name, Code, BoMid, RegionNetwork));
}

double TRegionDataList::SumRegionValue(const std::function<double(const TRegionData&)>& SumFunc) const
{
    double sum = 0;
    if (SumFunc) {
        // A NaN returned for one region makes the whole sum NaN; a caller that wants unknowns
        // skipped has to map them to 0 in SumFunc.
        for (const auto& region : *this)
            sum += SumFunc(*region);
    }
    return sum;
}

bool TRegionDataList::TradingSummaryComplete() const
{
    // An empty region list counts as complete, since none_of holds for an empty range.
    return std::none_of(begin(), end(), [](const auto& r) { return r->TradingSummary().empty(); });
}

TConstraint* TConstraintList::Add(const QString& ID, const QString& FileType)
{
    return Append(std::make_unique<TConstraint>(ID, FileType));
}

// Hides the base Clear, which is not virtual: a call through a TOwningList reference would free
// the entries without running the hook or dropping the indexes.
void TConstraintList::Clear()
{
    if (FOnClear)
        FOnClear();
    TOwningList<TConstraint>::Clear();
    ForgetIndex();
}

void TConstraintList::ForgetIndex() const
{
    FDSIndex.clear();
    FByInterval.clear();
    FIndexed = 0;
    FIndexesStale = false;
}

TConstraint* TConstraintList::FindInList(const QString& ConstraintID, TDateTime TimeEnding, bool DSOnly) const
{
    // Linear scan in list order, needed when any file type will do, because the ID index holds DS
    // entries alone.
    for (const auto& c : *this) {
        if (c->DispatchInterval == TimeEnding && (!DSOnly || c->FileType() == u"DS") &&
            c->ID().compare(ConstraintID, Qt::CaseInsensitive) == 0)
            return c.get();
    }
    return nullptr;
}

namespace {

// The index key of an ID: its case folding, done by hand for ASCII IDs (where it maps
// only A-Z), since Qt's folding of every character costs more than the look-up.
QString FoldedConstraintKey(const QString& id)
{
    QString key(id.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        // The first non-ASCII character abandons the partly written key and folds the whole ID
        // through Qt. An ASCII ID such as "F_Main" becomes "f_main" either way, so both paths give
        // matching keys.
        if (c >= 0x80)
            return id.toCaseFolded();
        out[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    }
    return key;
}

} // namespace

void TConstraintList::TakeIn() const
{
    // A changed interval leaves an entry under its old key, so everything is dropped and the loop
    // below starts again from entry 0.
    if (FIndexesStale)
        ForgetIndex();
    // FIndexed is the length of the list's front part already taken in; with 500 indexed and 3
    // added, just the 3 new entries are visited.
    for (; FIndexed < static_cast<std::size_t>(Count()); ++FIndexed) {
        TConstraint* c = GetItem(static_cast<int>(FIndexed));
        const TDateTime at = c->DispatchInterval;
        c->FIndexedInterval = at;
        // From here on, assigning a different interval raises the list's flag. Before this point
        // an entry can be given its interval freely, as it is in no index yet.
        c->DispatchInterval.FIndexesStale = &FIndexesStale;
        // A NaN interval equals none.
        if (std::isnan(at))
            continue;
        // try_emplace leaves an existing key alone, so among duplicates the first in list order
        // wins, the same answer FindInList would give.
        if (c->FileType() == u"DS")
            FDSIndex.try_emplace(TDSKey{FoldedConstraintKey(c->ID()), at}, c);
        FByInterval[at].push_back(c);
    }
}

TConstraint* TConstraintList::Find(const QString& ConstraintID, TDateTime TimeEnding, bool DSOnly) const
{
    if (!DSOnly)
        return FindInList(ConstraintID, TimeEnding, DSOnly);
    TakeIn();
    const auto it = FDSIndex.find(TDSKey{FoldedConstraintKey(ConstraintID), TimeEnding});
    return it == FDSIndex.end() ? nullptr : it->second;
}

const std::vector<TConstraint*>& TConstraintList::AtInterval(TDateTime Interval) const
{
    // Returned by reference on a miss, so it has to outlive the call.
    static const std::vector<TConstraint*> none;
    TakeIn();
    const auto it = FByInterval.find(Interval);
    return it == FByInterval.end() ? none : it->second;
}

int TConstraintList::RemoveFileType(const QString& FileType)
{
    return RemoveIf([&FileType](const TConstraint& c) { return c.FileType().compare(FileType, Qt::CaseInsensitive) == 0; });
}

// Works in three steps: mark the entries and unhook their DS keys while they still exist, compact
// the list, then repair the buckets and orphaned keys.
int TConstraintList::RemoveIf(const std::function<bool(const TConstraint&)>& Predicate)
{
    auto& items = Items();
    std::vector<char> gone(items.size());
    std::size_t goneIndexed = 0;
    // The indexes keep what they can: the entries that stay keep their places, and a
    // "DS" key whose entry goes passes to the next entry taken in under it, if any.
    // Every entry taken in either holds its key or is not in that index at all.
    std::unordered_set<TDSKey, TDSKeyHash> orphaned;
    std::vector<TDateTime> touchedIntervals;
    std::unordered_set<const TConstraint*> goneEntries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TConstraint& c = *items[i];
        gone[i] = Predicate(c) ? 1 : 0;
        // Entries beyond FIndexed are in no index, and stale indexes are thrown away below, so
        // neither needs any bookkeeping.
        if (!gone[i] || i >= FIndexed || FIndexesStale)
            continue;
        ++goneIndexed;
        goneEntries.insert(&c);
        if (std::find(touchedIntervals.begin(), touchedIntervals.end(), c.FIndexedInterval) == touchedIntervals.end())
            touchedIntervals.push_back(c.FIndexedInterval);
        if (c.FileType() != u"DS")
            continue;
        const auto it = FDSIndex.find(TDSKey{FoldedConstraintKey(c.ID()), c.FIndexedInterval});
        // A later duplicate does not own the key, so removing it must leave the first entry's key
        // in place.
        if (it != FDSIndex.end() && it->second == &c) {
            orphaned.insert(it->first);
            FDSIndex.erase(it);
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (gone[i])
            continue;
        // The move assignment frees whatever removed entry still sits in the target slot, so from
        // here the pointers in goneEntries may dangle.
        if (kept != i)
            items[kept] = std::move(items[i]);
        ++kept;
    }
    const std::size_t removed = items.size() - kept;
    items.resize(kept);
    if (FIndexesStale) {
        ForgetIndex();
        return static_cast<int>(removed);
    }
    // Removed entries came out of the front part, so it shrinks by their number: 10 indexed with 3
    // gone leaves 7, and later additions still start at FIndexed.
    FIndexed -= goneIndexed;
    for (const TDateTime at : touchedIntervals) {
        const auto bucket = FByInterval.find(at);
        if (bucket == FByInterval.end())
            continue;
        // Compares addresses without dereferencing them, as the removed constraints are already
        // freed.
        std::erase_if(bucket->second, [&](const TConstraint* c) { return goneEntries.contains(c); });
        if (bucket->second.empty())
            FByInterval.erase(bucket);
    }
    // Walking in list order hands each orphaned key to its first surviving duplicate: if "A" and
    // "a" share an interval and "A" goes, "a" takes the key. Duplicates not yet taken in are left
    // to TakeIn.
    for (std::size_t i = 0; i < FIndexed && !orphaned.empty(); ++i) {
        TConstraint* c = items[i].get();
        if (c->FileType() != u"DS"
            || std::find(touchedIntervals.begin(), touchedIntervals.end(), c->FIndexedInterval)
                   == touchedIntervals.end())
            continue;
        TDSKey key{FoldedConstraintKey(c->ID()), c->FIndexedInterval};
        if (orphaned.erase(key) > 0)
            FDSIndex.emplace(std::move(key), c);
    }
    return static_cast<int>(removed);
}

void TConstraintList::SortByMarginalValue()
{
    // Sorting breaks both the meaning of FIndexed as a front part and the list order inside the
    // buckets, so the indexes are rebuilt at the next look-up.
    ForgetIndex();
    // NaN sorts last, so the order stays strict weak.
    std::sort(Items().begin(), Items().end(), [](const auto& a, const auto& b) {
        // Values NaN, 5, -2, 0 end up as 5, 0, -2, NaN.
        if (std::isnan(a->MarginalValue))
            return false;
        return std::isnan(b->MarginalValue) || a->MarginalValue > b->MarginalValue;
    });
}

TInterconnector* TInterconnectorList::Add(const QString& Name, const QString& Code)
{
    return Append(std::make_unique<TInterconnector>(Name, Code));
}

TGasMarket* TGasMarketList::Add(const QString& Name, const QString& Code)
{
    return Append(std::make_unique<TGasMarket>(Name, Code));
}

// Generators

double TGenerator::ChangeInInitialMW(TDateTime DispatchTime) const
{
    std::lock_guard guard(FTimeseries);
    const double now = FTimeseries.Values().Value(DispatchTime);
    // Times count in days, so 5.0 / 1440 is five minutes. A load stored negated that rises from
    // 100 to 120 MW gives -120 - (-100) = -20.
    const double before = FTimeseries.Values().Value(DispatchTime - 5.0 / 1440);
    return std::isnan(now) || std::isnan(before) ? 0 : now - before;
}

TGenerator* TGeneratorList::Add(const QString& DUID)
{
    // operator[] creates an empty slot for a new DUID, filled just below; an existing generator is
    // returned with its series intact.
    auto& slot = FItems[DUID];
    if (!slot)
        slot = std::make_unique<TGenerator>(DUID);
    return slot.get();
}

TGenerator* TGeneratorList::Find(const QString& DUID) const
{
    const auto it = FItems.find(DUID);
    return it == FItems.end() ? nullptr : it->second.get();
}

void TGeneratorList::ClearValuesBeforeDate(TFileSource FileSource, TDateTime aDate)
{
    for (const auto& [duid, generator] : FItems) {
        // Old values go, but the generator stays listed even when its series ends up empty.
        if (generator->Timeseries().FileSource() == FileSource)
            generator->Timeseries().Values().ClearBeforeDate(aDate);
    }
}

// Gas

void TGasLocations::AddOrUpdate(const QString& Location, const QString& Flow, double Value)
{
    // The name must match exactly, including case, so that both flows of a location land in one
    // record.
    auto it = std::find_if(FItems.rbegin(), FItems.rend(), [&](const TGasLocation& l) { return l.Location == Location; });
    TGasLocation* target = nullptr;
    if (it != FItems.rend()) {
        target = &*it;
    } else {
        FItems.push_back({Location, NaN, NaN});
        target = &FItems.back();
    }
    (Flow == u"I" ? target->Inj : target->Wdl) = Value;
}

double TGasLocations::Sum(const QString& Flow) const
{
    const bool injections = Flow == u"I";
    double sum = 0;
    for (const TGasLocation& l : FItems) {
        const double v = injections ? l.Inj : l.Wdl;
        // One unknown value would otherwise turn the whole total into NaN.
        if (!std::isnan(v))
            sum += v;
    }
    return sum;
}

double TGSHtransactions::HighPrice() const
{
    // For an empty range max_element returns end(), which must not be dereferenced.
    if (empty())
        return NaN;
    return std::max_element(begin(), end(), [](const auto& a, const auto& b) { return a.High < b.High; })->High;
}

double TGSHtransactions::LowPrice() const
{
    if (empty())
        return NaN;
    return std::min_element(begin(), end(), [](const auto& a, const auto& b) { return a.Low < b.Low; })->Low;
}

std::int64_t TGSHtransactions::NumTrades() const
{
    // The 32-bit counts are added in 64 bits so that a long list does not overflow.
    std::int64_t n = 0;
    for (const TGSHtransaction& t : *this)
        n += t.Trades;
    return n;
}

std::int64_t TGSHtransactions::TotalQuantity() const
{
    std::int64_t n = 0;
    for (const TGSHtransaction& t : *this)
        n += t.Quantity;
    return n;
}

double TGSHtransactions::VWAPrice() const
{
    const std::int64_t quantity = TotalQuantity();
    // Guards the division below. As an example, 10 units at 5 and 30 at 9 give (50 + 270) / 40 =
    // 8.
    if (quantity == 0)
        return NaN;
    double sum = 0;
    for (const TGSHtransaction& t : *this)
        sum += t.Price * t.Quantity;
    return sum / static_cast<double>(quantity);
}

// TCurrentPeriod

TCurrentPeriod::TCurrentPeriod()
    : FQuorvaneNotify(ServiceLocator::GetService<IQuorvaneNotify>(QuorvaneNotifyServiceName))
{
    // The hook captures this, which stays valid because the snapshot cannot be copied and owns the
    // list that holds the hook.
    FConstraints.SetOnClear([this] {
        for (const auto& ic : FInterconnectors) {
            ic->ImportConstraint = nullptr;
            ic->ExportConstraint = nullptr;
        }
    });
}

TCurrentPeriod::~TCurrentPeriod() = default;

QString TCurrentPeriod::DispatchPeriod() const { return FormatDateTime(u"hh:mm", DispatchTime); }

QString TCurrentPeriod::DispatchScadaPeriod() const { return FormatDateTime(u"hh:mm", DispatchScadaTime); }

QString TCurrentPeriod::PrevRooftopPVIntervalDateTimeAsString() const
{
    // Indexing an empty list would throw, so it is tested first. The first region's interval time
    // stands for the whole snapshot, and an unknown power gives an empty text.
    if (FRegions.Count() == 0)
        return {};
    const TRooftopPVInterval& i = FRegions[0]->RooftopPV().PrevInterval();
    return std::isnan(i.Power()) ? QString() : i.IntervalDateTimeAsString();
}

QString TCurrentPeriod::CurrRooftopPVIntervalDateTimeAsString() const
{
    if (FRegions.Count() == 0)
        return {};
    const TRooftopPVInterval& i = FRegions[0]->RooftopPV().CurrInterval();
    return std::isnan(i.Power()) ? QString() : i.IntervalDateTimeAsString();
}

QString TCurrentPeriod::CurrRooftopPVForecastDateTimeAsString() const
{
    return FRegions.Count() == 0 ? QString() : FRegions[0]->RooftopPV().CurrInterval().ForecastDateTimeAsString();
}

} // namespace qv
