/*
 * Keeps each unit's bid versions and works out which are equal, what finally applied in each
 * period and how large the biggest change was. A container owns units, a unit owns a list of
 * versions, a version owns at most one stack per flow direction, and a stack owns band prices plus
 * a block of per-period values. The block may be absent, and the stack then reads as zero. List
 * order carries meaning: versions are added, sorted, stripped of repeats and compared with their
 * neighbours.
 */
#include "Format.h"
#include "ZuBidSlotMemory.h"
#include "ZuUtils.h"
#include "ZuYestbidProcessor.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Offer dates are kept to the millisecond: two that round to the same one are equal.
std::int64_t OfferMs(TDateTime value) { return DateTimeToMilliseconds(value); }

} // namespace

// --- TNemBand ---

void TNemBand::InitialiseData()
{
    FPrice = 0;
    if (!FStack->FSlots)
        return;
    for (int s = 0; s < FStack->FNumberOfPeriods; ++s)
        FStack->Slot(s)[TNemBidStackForDirection::fieldFirstBand + FIndex] = 0;
}

// --- TNemBidStackForDirection ---

TNemBidStackForDirection::TNemBidStackForDirection(TPowerFlowDirection Direction, int NumberOfPeriods)
    : FNumberOfPeriods(std::max(0, NumberOfPeriods)), FDirection(Direction)
{
    LinkBands();
}

TNemBidStackForDirection::TNemBidStackForDirection(const TNemBidStackForDirection& Value)
    : FNumberOfPeriods(Value.FNumberOfPeriods), FDirection(Value.FDirection)
{
    // The links are set here because operator= leaves them alone.
    LinkBands();
    *this = Value;
}

TNemBidStackForDirection& TNemBidStackForDirection::operator=(const TNemBidStackForDirection& Value)
{
    if (this == &Value)
        return *this;
    SetNumberOfPeriods(Value.FNumberOfPeriods);
    FDirection = Value.FDirection;
    // Only the price is taken from a band: copying the whole band would also copy its FStack
    // pointer and leave it reading the other stack's block.
    for (int b = 0; b < BidBandCount; ++b)
        FBand[b].FPrice = Value.FBand[b].FPrice;
    if (Value.FSlots)
        std::copy_n(Value.FSlots, SlotCount(), Slot(0));
    else
        DropSlots();
    return *this;
}

TNemBidStackForDirection::~TNemBidStackForDirection() { DropSlots(); }

// A band finds its quantities through the stack's address and its own index, so a new stack needs
// this before its bands are used.
void TNemBidStackForDirection::LinkBands()
{
    for (int b = 0; b < BidBandCount; ++b) {
        FBand[b].FStack = this;
        FBand[b].FIndex = b;
    }
}

void TNemBidStackForDirection::MakeSlots() { FSlots = BidSlotMemory::Allocate(SlotCount()); }

void TNemBidStackForDirection::DropSlots()
{
    // The size given back has to match the size allocated, so this must run while FNumberOfPeriods
    // still describes the block.
    BidSlotMemory::Release(FSlots, SlotCount());
    FSlots = nullptr;
}

// A new count throws the volumes away instead of resizing them, while the band prices stay.
// Setting the present count again keeps everything, and a negative count is taken as 0.
void TNemBidStackForDirection::SetNumberOfPeriods(int Value)
{
    Value = std::max(0, Value);
    if (Value == FNumberOfPeriods)
        return;
    DropSlots();
    FNumberOfPeriods = Value;
}

void TNemBidStackForDirection::InitialiseData()
{
    if (FSlots)
        std::fill_n(FSlots, SlotCount(), 0.0);
    for (TNemBand& band : FBand)
        band.FPrice = 0;
}

// Not symmetric: Value may have more periods, and only this stack's own are compared. With 48 here
// and 288 there the first 48 decide, while the reverse call returns false. PASA availability takes
// no part, so versions differing only there count as equal.
bool TNemBidStackForDirection::IsOfferEqualTo(const TNemBidStackForDirection& Value) const
{
    if (Value.FNumberOfPeriods < FNumberOfPeriods || Value.BandCount() != BandCount())
        return false;
    // Prices match within 0.005: 50.00 equals 50.004 but not 50.01. The negated <= makes a NaN
    // price count as different.
    for (int b = 0; b < BandCount(); ++b)
        if (!(std::abs(FBand[b].FPrice - Value.FBand[b].FPrice) <= 0.005))
            return false;
    if (!FSlots && !Value.FSlots)
        return true;
    // A stack without a block reads 0 at every slot.
    constexpr double none[fieldCount] = {};
    for (int s = 0; s < FNumberOfPeriods; ++s) {
        const double* mine = FSlots ? SlotOrNull(s) : none;
        const double* theirs = Value.FSlots ? Value.SlotOrNull(s) : none;
        if (!(mine[fieldFixedLoad] == theirs[fieldFixedLoad]) || !(mine[fieldAvailability] == theirs[fieldAvailability]))
            return false;
        for (int f = fieldFirstBand; f < fieldCount; ++f)
            if (!(mine[f] == theirs[f]))
                return false;
    }
    return true;
}

// Availability is not looked at: a period with 200 available but no fixed load and no band
// quantity is still empty. FindOpenOffer uses this to tell which version still awaits its rows.
bool TNemBidStackForDirection::NoBidVolume(int Period) const
{
    const double* slot = SlotOrNull(Period);
    if (!slot)
        return true;
    if (slot[fieldFixedLoad] > 0)
        return false;
    for (int f = fieldFirstBand; f < fieldCount; ++f)
        if (slot[f] > 0)
            return false;
    return true;
}

// Overwrites the whole row of one zero-based period, so a second row for that period replaces the
// first instead of adding to it.
void TNemBidStackForDirection::SetAvailabilityAndVolume(int Period, double Availability, double FixedLoad,
                                                        double PASAAvailability, const TBandAvailability& BandAval)
{
    double* slot = Slot(Period);
    slot[fieldFixedLoad] = FixedLoad;
    slot[fieldPASAAvailability] = PASAAvailability;
    slot[fieldAvailability] = Availability;
    std::copy_n(BandAval.begin(), BidBandCount, slot + fieldFirstBand);
}

// Copies periods From up to but not including To, cut to the shorter of the two stacks. Prices are
// not touched.
void TNemBidStackForDirection::CopySlotsFrom(const TNemBidStackForDirection& Source, int From, int To)
{
    To = std::min({To, FNumberOfPeriods, Source.FNumberOfPeriods});
    // With no block on either side both already read as zero, so nothing needs to be created.
    if (From >= To || (!Source.FSlots && !FSlots))
        return;
    // Periods lie one after another, so a run is copied as one span: periods 50 to 99 are 50 *
    // fieldCount values. A source without a block still has to write zeros, since the target may
    // hold older values there.
    double* to = Slot(From);
    const std::size_t count = static_cast<std::size_t>(To - From) * fieldCount;
    if (const double* from = Source.SlotOrNull(From))
        std::copy_n(from, count, to);
    else
        std::fill_n(to, count, 0.0);
}

// Fills BidStack with this offer, its band quantities limited by each period's availability. The
// target is resized and cleared first, so it must not be this same stack.
void TNemBidStackForDirection::CopyByAvailabilityTo(TNemBidStackForDirection& BidStack, const TMarketUnit* MarketUnit,
                                                    TElectricityMarket Market, TPowerFlowDirection BDUDirection) const
{
    BidStack.SetNumberOfPeriods(FNumberOfPeriods);
    BidStack.InitialiseData();
    if (FNumberOfPeriods == 0)
        return;
    // The order decides which bands draw on the availability first. Without a market unit they run
    // from the lowest index to the highest.
    TCounterInteger order;
    if (MarketUnit)
        MarketUnit->InitVolumeBandOrder(order, Market, BDUDirection, 0, BidBandCount - 1);
    else
        order.Init(0, BidBandCount - 1, 1);
    for (const int b : order)
        BidStack.FBand[b].FPrice = FBand[b].FPrice;
    if (!FSlots)
        return; // every value 0, as the target now reads
    for (int s = 0; s < FNumberOfPeriods; ++s) {
        const double* from = SlotOrNull(s);
        double* to = BidStack.Slot(s);
        to[fieldAvailability] = from[fieldAvailability];
        to[fieldFixedLoad] = from[fieldFixedLoad];
        to[fieldPASAAvailability] = from[fieldPASAAvailability];
        // A fresh allowance is started for each period, so unused availability does not carry over
        // to the next. A fixed load other than 0 takes the place of the bands, which are then
        // written as 0.
        TAllowance allowance;
        allowance.Init(from[fieldAvailability]);
        for (const int b : order)
            to[fieldFirstBand + b] =
                from[fieldFixedLoad] != 0 ? 0.0 : allowance.Take(from[fieldFirstBand + b]);
    }
}

// --- TNemBidsForOffer ---

TNemBidsForOffer::TNemBidsForOffer(const QString& Reason, const TMarketUnit* MarketUnit, TDateTime OfferDate,
                                   int FirstPeriod, int NumberOfPeriods)
    : FReason(Reason.isEmpty() ? FormatDateTime(u"yyyy-mm-dd hh:nn:ss", OfferDate) + QStringLiteral(" No reason provided")
                               : Reason),
      FFirstPeriod(FirstPeriod), FOfferDate(OfferDate), FMarketUnit(MarketUnit), FNumberOfPeriods(NumberOfPeriods)
{
}

// Returns the stack already held for the direction, if there is one, so later rows refill it. The
// enum value serves directly as the index into FStacks.
TNemBidStackForDirection& TNemBidsForOffer::Add(TPowerFlowDirection Direction)
{
    auto& stack = FStacks[static_cast<std::size_t>(Direction)];
    if (!stack)
        stack = std::make_unique<TNemBidStackForDirection>(Direction, FNumberOfPeriods);
    return *stack;
}

std::vector<TPowerFlowDirection> TNemBidsForOffer::Directions() const
{
    std::vector<TPowerFlowDirection> result;
    for (const auto& stack : FStacks)
        if (stack)
            result.push_back(stack->Direction());
    return result;
}

int TNemBidsForOffer::DirectionCount() const
{
    return static_cast<int>(std::count_if(FStacks.begin(), FStacks.end(), [](const auto& s) { return s != nullptr; }));
}

// A bidirectional unit, or one without market data asked for a known direction, gets that
// direction when it is present. Otherwise the first stack is returned whatever was asked, so its
// Direction() may differ from BDUDirection. Null means that no stack exists.
TNemBidStackForDirection* TNemBidsForOffer::BidStack(TPowerFlowDirection BDUDirection) const
{
    if (DirectionCount() == 0)
        return nullptr;
    if (FMarketUnit && FMarketUnit->DispatchableUnitType() == TDispatchableUnitType::Bidirectional &&
        HasDirection(BDUDirection))
        return Stack(BDUDirection);
    if (!FMarketUnit && BDUDirection != TPowerFlowDirection::Unknown && HasDirection(BDUDirection))
        return Stack(BDUDirection);
    for (const auto& stack : FStacks)
        if (stack)
            return stack.get();
    return nullptr;
}

// Reason, offer date and first period are left out, so a rebid that changed nothing but its
// explanation equals the version before it.
bool TNemBidsForOffer::IsOfferEqualTo(const TNemBidsForOffer& Value) const
{
    for (std::size_t d = 0; d < FStacks.size(); ++d) {
        const auto* mine = FStacks[d].get();
        const auto* theirs = Value.FStacks[d].get();
        if ((mine == nullptr) != (theirs == nullptr))
            return false;
        if (mine && !mine->IsOfferEqualTo(*theirs))
            return false;
    }
    return true;
}

// --- TNemBidOffersForUnit ---

TNemBidOffersForUnit::TNemBidOffersForUnit(const QString& UnitID, TMarketUnitPtr MarketUnit, int NumberOfPeriods)
    : FUnitID(UnitID), FMarketUnit(std::move(MarketUnit)), FNumberOfPeriods(NumberOfPeriods)
{
}

// With grouping, rows sharing an offer date join one version. The first row fixes the reason and
// first period, and those passed in later are ignored.
TNemBidsForOffer& TNemBidOffersForUnit::Add(const QString& Reason, TDateTime OfferDate, int FirstPeriod,
                                            bool GroupByOfferDate)
{
    if (GroupByOfferDate)
        if (TNemBidsForOffer* found = FindByOfferDate(OfferDate))
            return *found;
    FItems.push_back(
        std::make_unique<TNemBidsForOffer>(Reason, FMarketUnit.get(), OfferDate, FirstPeriod, FNumberOfPeriods));
    return *FItems.back();
}

TNemBidsForOffer* TNemBidOffersForUnit::FindByOfferDate(TDateTime OfferDate) const
{
    const std::int64_t ms = OfferMs(OfferDate);
    for (const auto& item : FItems)
        if (OfferMs(item->OfferDate()) == ms)
            return item.get();
    return nullptr;
}

// The date alone does not decide: the answer is the first version with this direction whose period
// still holds no volume. Once that period is filled, another row for it finds the next such
// version or null.
TNemBidsForOffer* TNemBidOffersForUnit::FindOpenOffer(TDateTime OfferDate, int Period,
                                                      TPowerFlowDirection Direction) const
{
    const std::int64_t ms = OfferMs(OfferDate);
    for (const auto& item : FItems) {
        if (OfferMs(item->OfferDate()) != ms)
            continue;
        const TNemBidStackForDirection* stack = item->Stack(Direction);
        if (stack && Period >= 0 && Period < stack->NumberOfPeriods() && stack->NoBidVolume(Period))
            return item.get();
    }
    return nullptr;
}

TNemBidsForOffer* TNemBidOffersForUnit::ObjectOf(const QString& Reason) const
{
    for (const auto& item : FItems)
        if (item->Reason().compare(Reason, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

TNemBidsForOffer* TNemBidOffersForUnit::FindByReason(const QString& Reason) const
{
    for (const auto& item : FItems)
        if (item->Reason() == Reason)
            return item.get();
    return nullptr;
}

// Versions of the same millisecond are ordered by reason without regard to case, and those equal
// in both keep their order.
void TNemBidOffersForUnit::SortByOfferDate()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
        const std::int64_t ma = OfferMs(a->OfferDate());
        const std::int64_t mb = OfferMs(b->OfferDate());
        if (ma != mb)
            return ma < mb;
        return a->Reason().compare(b->Reason(), Qt::CaseInsensitive) < 0;
    });
}

// Drops a version equal to the one just before it. Only neighbours are compared: A, A, B, A
// becomes A, B, A, because going back to A is a change. Working from the end keeps the remaining
// indexes valid. The erased version is destroyed, and pointers to its stacks end with it.
void TNemBidOffersForUnit::RemoveDuplicates()
{
    for (int i = Count() - 2; i >= 0; --i)
        if (FItems[i]->IsOfferEqualTo(*FItems[i + 1]))
            FItems.erase(FItems.begin() + i + 1);
}

// Builds one final version per unit, with the DUID as its reason. Prices and the set of directions
// come from the unit's last version; volumes come, slot by slot, from the version in force.
void TNemBidOffersForUnit::CalculateFinals(const TNemBidsForUnits& BidsForUnits, int LastPeriod)
{
    FItems.clear();
    const int slotCount = std::min(FNumberOfPeriods, BidSlotCount);
    // Per slot t: the last version (in list order) holding the direction whose first
    // slot is at most min(t, LastPeriod). One pass over the versions, then the runs
    // of slotCount that share a version are copied in one go.
    std::vector<int> newest(static_cast<std::size_t>(slotCount));
    for (const auto& [duid, unit] : BidsForUnits.Units()) {
        if (unit->Count() == 0)
            continue;
        // The finals share offer date 0, so grouping by date would merge them into one version.
        TNemBidsForOffer& final = Add(duid, 0, 0, false);
        const TNemBidsForOffer& last = unit->Last();
        for (const TPowerFlowDirection d : last.Directions()) {
            TNemBidStackForDirection& target = final.Add(d);
            const TNemBidStackForDirection& lastStack = *last.Stack(d);
            for (int b = 0; b < BidBandCount; ++b)
                target.Band(b).SetPrice(lastStack.Band(b).Price());
            std::fill(newest.begin(), newest.end(), -1);
            for (int k = 0; k < unit->Count(); ++k) {
                const TNemBidsForOffer& v = (*unit)[k];
                const int first = v.FirstPeriod();
                // A first period equal to slotCount, given to offers too late for the day, is left
                // out. Where two versions begin at the same slot, the later in the list wins.
                if (first <= LastPeriod && first >= 0 && first < slotCount && v.HasDirection(d))
                    newest[static_cast<std::size_t>(first)] = k;
            }
            int winner = -1;
            int runStart = 0;
            // With 288 slots and LastPeriod 287, let versions 0, 1 and 2 start at 0, 100 and 50.
            // Slot 50 switches to version 2 and copies 0 to 49 from version 0; at 100, version 1
            // is older than 2 and is passed over. The extra step at slotCount closes the last run,
            // 50 to 287.
            for (int t = 0; t <= slotCount; ++t) {
                int next = winner;
                if (t < slotCount && t <= LastPeriod && newest[static_cast<std::size_t>(t)] > winner)
                    next = newest[static_cast<std::size_t>(t)];
                if (t == slotCount || next != winner) {
                    if (winner >= 0)
                        target.CopySlotsFrom(*(*unit)[winner].Stack(d), runStart, t);
                    winner = next;
                    runStart = t;
                }
            }
        }
    }
}

// Finds the largest change in offered value between two neighbouring versions in one period, so
// fewer than two versions give 0. Value is quantity times price: 50 at 300 becoming 80 at 300 adds
// 9000 for that band.
void TNemBidOffersForUnit::CalcMaxPrice(bool IncludeFirstAndLastBands, bool LimitToMaxAvailability,
                                        TElectricityMarket Market, TPowerFlowDirection BDUDirection)
{
    std::unique_ptr<TNemBidStackForDirection> scratchEarlier;
    std::unique_ptr<TNemBidStackForDirection> scratchLater;
    if (LimitToMaxAvailability) {
        scratchEarlier = std::make_unique<TNemBidStackForDirection>(BDUDirection, 0);
        scratchLater = std::make_unique<TNemBidStackForDirection>(BDUDirection, 0);
    }
    const int firstBand = IncludeFirstAndLastBands ? 0 : 1;
    const int lastBand = IncludeFirstAndLastBands ? BidBandCount - 1 : BidBandCount - 2;
    std::int64_t best = 0;
    for (int k = 1; k < Count(); ++k) {
        const TNemBidStackForDirection* earlier = FItems[k - 1]->BidStack(BDUDirection);
        const TNemBidStackForDirection* later = FItems[k]->BidStack(BDUDirection);
        if (!earlier || !later)
            continue;
        if (LimitToMaxAvailability) {
            earlier->CopyByAvailabilityTo(*scratchEarlier, FMarketUnit.get(), Market, BDUDirection);
            later->CopyByAvailabilityTo(*scratchLater, FMarketUnit.get(), Market, BDUDirection);
            earlier = scratchEarlier.get();
            later = scratchLater.get();
        }
        const int slotCount = std::min({FNumberOfPeriods, earlier->NumberOfPeriods(), later->NumberOfPeriods()});
        for (int s = 0; s < slotCount; ++s) {
            if (later->FixedLoad(s) != 0)
                continue;
            std::int64_t sum = 0;
            for (int b = firstBand; b <= lastBand; ++b) {
                const double shift = later->Band(b).Quantity(s) * later->Band(b).Price() -
                                     earlier->Band(b).Quantity(s) * earlier->Band(b).Price();
                // An infinite or NaN product has no integer value, so such a band adds nothing and
                // the rest of the sum stands.
                if (std::isfinite(shift))
                    sum += Trunc(std::abs(shift));
            }
            best = std::max(best, sum);
        }
    }
    // Summed in 64 bits and cut to the int range only here, so a huge total ends at the maximum
    // instead of wrapping.
    FMaxPrice = static_cast<int>(std::min<std::int64_t>(best, std::numeric_limits<int>::max()));
}

// --- TNemBidsForUnits ---

TNemBidsForUnits::TNemBidsForUnits(IMarketDataPtr MarketData, int NumberOfPeriods)
    : FNumberOfPeriods(NumberOfPeriods), FMarketData(std::move(MarketData))
{
}

// Without market data the unit is still kept, with a null market unit. Each unit sits behind its
// own pointer, so references stay good as the map grows.
TNemBidOffersForUnit& TNemBidsForUnits::Add(const QString& UnitID)
{
    auto it = FUnits.find(UnitID);
    if (it == FUnits.end()) {
        TMarketUnitPtr unit = FMarketData ? FMarketData->GetUnit(UnitID) : nullptr;
        it = FUnits.emplace(UnitID, std::make_unique<TNemBidOffersForUnit>(UnitID, std::move(unit), FNumberOfPeriods))
                 .first;
    }
    return *it->second;
}

TNemBidOffersForUnit* TNemBidsForUnits::Find(const QString& UnitID) const
{
    const auto it = FUnits.find(UnitID);
    return it == FUnits.end() ? nullptr : it->second.get();
}

void TNemBidsForUnits::SortByOfferDate()
{
    for (auto& [duid, unit] : FUnits)
        unit->SortByOfferDate();
}

void TNemBidsForUnits::RemoveDuplicates()
{
    for (auto& [duid, unit] : FUnits)
        unit->RemoveDuplicates();
}

void TNemBidsForUnits::CalcMaxPrice(const QStringList& DUIDs, bool IncludeFirstAndLastBands,
                                    bool LimitToMaxAvailability, TElectricityMarket Market,
                                    TPowerFlowDirection BDUDirection)
{
    for (const QString& duid : DUIDs)
        if (TNemBidOffersForUnit* unit = Find(duid))
            unit->CalcMaxPrice(IncludeFirstAndLastBands, LimitToMaxAvailability, Market, BDUDirection);
}

int TNemBidsForUnits::TotalVersions() const
{
    int total = 0;
    for (const auto& [duid, unit] : FUnits)
        total += unit->Count();
    return total;
}

} // namespace qv
