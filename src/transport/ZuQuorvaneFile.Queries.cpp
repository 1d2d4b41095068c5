// The read operations on a loaded day: lookups, values, bid stacks and the trading
// periods of its intervals.

#include "ZuQuorvaneFile.h"

#include "Format.h"

namespace qv {

namespace {

// Walks the records in order and gives the index of the first match, or -1. The name is reached
// through a pointer to member, so regions and interconnectors share one search.
template <class R>
int IndexByName(const std::vector<R>& records, const QString& name, TString12 R::*field)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        if ((records[i].*field).ToString().compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Dispatch periods count from 1 and the arrays from 0, so period 1 reads element 0. Functions that
// take a trading period must not use this, as their limit is TradingPeriodCount.
std::size_t IntervalIndex(int period)
{
    if (period < 1 || period > QV2::DispatchPeriods)
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(period));
    return static_cast<std::size_t>(period - 1);
}

// Checks the range only: GetPrice and Quantity take the band with its 1-based number.
void CheckBand(int band)
{
    if (band < 1 || band > QV2::Bands)
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(band));
}

} // namespace

// ---- Lookups -----------------------------------------------------------------------

bool TQuorvaneFile::GetUnitIndex(const QString& name, int& index, TPowerFlowDirection bduDirection) const
{
    index = -1;
    const auto found = FUnitIndex.constFind(name);
    if (found == FUnitIndex.cend())
        return false;
    // For the Load side of a BDU the file must also hold the secondary record, or the answer is
    // false although the name is there. The index given is still that of the name itself;
    // ResolveUnitIndex is what moves on to the secondary.
    if (bduDirection == TPowerFlowDirection::Load) {
        const TMarketUnitPtr unit = FMarketData->GetUnit(name);
        if (unit && unit->IsBDU() && !FUnitIndex.contains(TUnitData::CodeOf(name, true)))
            return false;
    }
    index = found.value();
    return true;
}

int TQuorvaneFile::UnitIndex(const QString& name, TPowerFlowDirection bduDirection) const
{
    int index = -1;
    // The returned bool can be dropped, because index stays -1 on failure.
    GetUnitIndex(name, index, bduDirection);
    return index;
}

// On false neither physicalIndex nor data is written, unlike GetUnitIndex, which resets its index.
// On true data points into FUnits, so it must not be used after that list changes or the file
// object goes.
bool TQuorvaneFile::GetUnitData(const QString& name, bool secondary, int& physicalIndex, const TUnitData*& data) const
{
    const auto found = FUnitIndex.constFind(TUnitData::CodeOf(name, secondary));
    if (found == FUnitIndex.cend())
        return false;
    physicalIndex = found.value();
    data = &FUnits[static_cast<std::size_t>(physicalIndex)];
    return true;
}

bool TQuorvaneFile::HasSecondary(const QString& name) const
{
    return FUnitIndex.contains(TUnitData::CodeOf(name, true));
}

bool TQuorvaneFile::IsSecondary(int index) const
{
    return Unit(index).IsSecondary();
}

QString TQuorvaneFile::UnitName(int index) const
{
    // A bad index gives a word instead of an exception, so callers that need a check must make
    // their own.
    if (index < 0 || index >= UnitCount())
        return QStringLiteral("Undefined");
    return FUnits[static_cast<std::size_t>(index)].Name();
}

QList<int> TQuorvaneFile::GetUnitIndexes() const
{
    // The results are places in FUnits and may skip numbers: with a secondary at 1 among three
    // units they are 0 and 2. GetUnitNames uses the same test and order, so entry n of both lists
    // is the same unit.
    QList<int> result;
    for (int i = 0; i < UnitCount(); ++i) {
        if (!FUnits[static_cast<std::size_t>(i)].IsSecondary())
            result.append(i);
    }
    return result;
}

QStringList TQuorvaneFile::GetUnitNames() const
{
    QStringList result;
    for (const TUnitData& unit : FUnits) {
        if (!unit.IsSecondary())
            result.append(unit.Name());
    }
    return result;
}

int TQuorvaneFile::RegionIndex(const QString& name) const
{
    return IndexByName(FRegions, name, &TRegionalData::Name);
}

int TQuorvaneFile::InterconnectorIndex(const QString& name) const
{
    return IndexByName(FInterconnectors, name, &TInterconnectorData::Name);
}

int TQuorvaneFile::ConstraintIndex(const QString& name) const
{
    for (std::size_t i = 0; i < FConstraints.size(); ++i) {
        if (FConstraints[i].ID.ToString().compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString TQuorvaneFile::RegionName(int index) const
{
    // An index out of range gives an empty name, where Region raises for it.
    return index >= 0 && index < NumberOfRegions() ? FRegions[static_cast<std::size_t>(index)].Name.ToString() : QString();
}

QString TQuorvaneFile::InterconnectorName(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < FInterconnectors.size()
               ? FInterconnectors[static_cast<std::size_t>(index)].Name.ToString()
               : QString();
}

bool TQuorvaneFile::GetRegionData(const QString& name, TRegionalData& data) const
{
    const int i = RegionIndex(name);
    if (i < 0)
        return false;
    // Copies the whole record; when the name is not found data keeps what it held.
    data = FRegions[static_cast<std::size_t>(i)];
    return true;
}

TConstraintData TQuorvaneFile::Constraint(int index) const
{
    if (index < 0 || index >= ConstraintCount())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(index));
    // Returned as a copy, while Region and Interconnector give references that last only as long
    // as the file's own lists.
    return FConstraints[static_cast<std::size_t>(index)];
}

// ---- Region and interconnector values ----------------------------------------------

const TRegionalData& TQuorvaneFile::Region(int index) const
{
    if (index < 0 || index >= NumberOfRegions())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FRegions[static_cast<std::size_t>(index)];
}

const TInterconnectorData& TQuorvaneFile::Interconnector(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= FInterconnectors.size())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FInterconnectors[static_cast<std::size_t>(index)];
}

// In these readers Region or Interconnector raises for a bad index and IntervalIndex for a bad
// dispatch period. QV2::ValueOf makes the double from the stored number; Setter returns its number
// without that step.
double TQuorvaneFile::Price(int index, int period) const { return QV2::ValueOf(Region(index).Price[IntervalIndex(period)]); }
double TQuorvaneFile::Demand(int index, int period) const { return QV2::ValueOf(Region(index).Demand[IntervalIndex(period)]); }
double TQuorvaneFile::Availability(int index, int period) const
{
    return QV2::ValueOf(Region(index).Availability[IntervalIndex(period)]);
}
double TQuorvaneFile::Generation(int index, int period) const
{
    return QV2::ValueOf(Region(index).Generation[IntervalIndex(period)]);
}
double TQuorvaneFile::Intermittent(int index, int period) const
{
    return QV2::ValueOf(Region(index).Intermittent[IntervalIndex(period)]);
}
std::int16_t TQuorvaneFile::Setter(int index, int period) const { return Region(index).Setter[IntervalIndex(period)]; }
double TQuorvaneFile::MeteredFlow(int index, int period) const
{
    return QV2::ValueOf(Interconnector(index).MeteredFlow[IntervalIndex(period)]);
}
double TQuorvaneFile::ImportLimit(int index, int period) const
{
    return QV2::ValueOf(Interconnector(index).ImportLimit[IntervalIndex(period)]);
}
double TQuorvaneFile::ExportLimit(int index, int period) const
{
    return QV2::ValueOf(Interconnector(index).ExportLimit[IntervalIndex(period)]);
}

// ---- Unit values -------------------------------------------------------------------

int TQuorvaneFile::ResolveUnitIndex(int index, TPowerFlowDirection bduDirection) const
{
    // Only Load can move the index: a BDU at 4 whose secondary stands at 9 gives 9 for Load and 4
    // otherwise. A BDU without a secondary gives -1, which the callers must test before they call
    // Unit. In other cases index comes back unchecked.
    const QString name = UnitName(index);
    if (bduDirection == TPowerFlowDirection::Load) {
        const TMarketUnitPtr unit = FMarketData->GetUnit(name);
        if (unit && unit->IsBDU())
            return FUnitIndex.value(TUnitData::CodeOf(unit->DUID(), true), -1);
    }
    return index;
}

// value is this function's own copy, so a change of sign never reaches the stored data. The market
// data decides by the unit's name whether the sign changes.
std::int32_t TQuorvaneFile::SignChanged(int index, std::int32_t value, bool changeSign) const
{
    // A missing value keeps its code: negated it would read as a real one.
    if (changeSign && value > QV2::MissingBound)
        FMarketData->ChangeSignIfScheduledLoad(UnitName(index), value);
    return value;
}

void TQuorvaneFile::RaiseInvalidTradingPeriod(int period) const
{
    throw Exception(Format(u"Invalid trading period = %s, %d", {DateText(), period}));
}

void TQuorvaneFile::RaiseInvalidDispatchPeriod(int period) const
{
    throw Exception(Format(u"Invalid dispatch period = %s, %d", {DateText(), period}));
}

void TQuorvaneFile::CheckTradingPeriod(int period) const
{
    // The text of this error names the day, so it is raised here and not through IntervalIndex,
    // whose limit is also a different one.
    if (period < 1 || period > TradingPeriodCount())
        RaiseInvalidTradingPeriod(period);
}

std::int32_t TQuorvaneFile::UnitTarget(int index, int period, bool changeSignIfScheduledLoad) const
{
    // Target and InitialMW are read by dispatch period, while the bid functions below take a
    // trading period; the two numbers must not be mixed.
    return SignChanged(index, Unit(index).Target[IntervalIndex(period)], changeSignIfScheduledLoad);
}

std::int32_t TQuorvaneFile::UnitInitialMW(int index, int period, bool changeSignIfScheduledLoad) const
{
    return SignChanged(index, Unit(index).InitialMW[IntervalIndex(period)], changeSignIfScheduledLoad);
}

double TQuorvaneFile::BidPrice(int index, int band, TPowerFlowDirection bduDirection) const
{
    CheckBand(band);
    const int resolved = ResolveUnitIndex(index, bduDirection);
    // NaN cannot be mistaken for a price. The quantity functions below answer 0 in the same case.
    if (resolved < 0)
        return std::numeric_limits<double>::quiet_NaN();
    return Unit(resolved).GetPrice(band);
}

std::int32_t TQuorvaneFile::FixedLoad(int index, int period, TPowerFlowDirection bduDirection,
                                      bool changeSignIfScheduledLoad) const
{
    // Checked before the unit is resolved, so a bad period raises even where the answer would be
    // 0.
    CheckTradingPeriod(period);
    const int resolved = ResolveUnitIndex(index, bduDirection);
    if (resolved < 0)
        return 0;
    const std::int16_t stored = Unit(resolved).BidData().FixedLoad()[static_cast<std::size_t>(period - 1)];
    return SignChanged(index, stored, changeSignIfScheduledLoad);
}

std::int32_t TQuorvaneFile::BidQuantity(int index, int band, int period, TPowerFlowDirection bduDirection,
                                        bool changeSignIfScheduledLoad) const
{
    CheckBand(band);
    if (period < 1 || period > TradingPeriodCount())
        throw EArgumentException(QStringLiteral("List index out of bounds (%1)").arg(period));
    const int resolved = ResolveUnitIndex(index, bduDirection);
    if (resolved < 0)
        return 0;
    const TBidData& bids = Unit(resolved).BidData();
    // With a fixed load of 50 in this period every band answers 0, and the 50 is had from
    // FixedLoad.
    const auto p = static_cast<std::size_t>(period - 1);
    // A fixed load replaces the bands.
    if (bids.FixedLoad()[p] != 0)
        return 0;
    return SignChanged(index, bids.Quantity(band)[p], changeSignIfScheduledLoad);
}

std::int32_t TQuorvaneFile::UnitAvailability(int index, int period, TPowerFlowDirection bduDirection,
                                             bool changeSignIfScheduledLoad) const
{
    CheckTradingPeriod(period);
    const int resolved = ResolveUnitIndex(index, bduDirection);
    if (resolved < 0)
        return 0;
    const TBidData& bids = Unit(resolved).BidData();
    const auto p = static_cast<std::size_t>(period - 1);
    // A fixed load other than 0 is the whole answer; only at 0 are the bands added. Fixed load 0
    // with bands of 20 and 30 gives 50, while fixed load 40 gives 40 whatever the bands hold. The
    // sign is changed once, on the result.
    std::int32_t result = bids.FixedLoad()[p];
    if (result == 0) {
        for (int band = 1; band <= QV2::Bands; ++band)
            result += bids.Quantity(band)[p];
    }
    return SignChanged(index, result, changeSignIfScheduledLoad);
}

bool TQuorvaneFile::HasAvailability(int index, int tradingPeriod, TPowerFlowDirection bduDirection) const
{
    CheckTradingPeriod(tradingPeriod);
    const int resolved = ResolveUnitIndex(index, bduDirection);
    if (resolved < 0)
        return false;
    const TBidData& bids = Unit(resolved).BidData();
    const auto p = static_cast<std::size_t>(tradingPeriod - 1);
    // Values is read as rows of TradingPeriodCount entries, with p as the column: with 48 periods,
    // a = 2 and p = 5 read element 2 * 48 + 5 = 101. There is one row more than there are bands,
    // hence the loop from 0 up to and including QV2::Bands. Zero and negative entries do not
    // count.
    for (int a = 0; a <= QV2::Bands; ++a) {
        if (bids.Values()[static_cast<std::size_t>(a) * static_cast<std::size_t>(bids.TradingPeriodCount()) + p] >= 1)
            return true;
    }
    return false;
}

int TQuorvaneFile::OutageDurationMinutes(int index, TPowerFlowDirection bduDirection) const
{
    int minutes = 0;
    // Walks back from the last trading period and stops at the first with availability, so only an
    // outage that reaches the end of the day counts. Three empty periods of 30 minutes at the end
    // give 90. A unit without the asked record is never available and gives the whole day. The
    // interval is asked for each period because it can differ within the day.
    for (int p = TradingPeriodCount(); p >= 1 && !HasAvailability(index, p, bduDirection); --p)
        minutes += GetTradingPeriods(p).Interval;
    return minutes;
}

bool TQuorvaneFile::BidPricesDiffer(int index, TPowerFlowDirection bduDirection, const TQuorvaneFile& compareToFile) const
{
    // An index belongs to one file, so the unit is found in the other by name and each side is
    // then resolved in its own file. A unit or secondary that either file lacks gives false, not a
    // difference.
    const int other = compareToFile.UnitIndex(UnitName(index), TPowerFlowDirection::Unknown);
    if (other < 0)
        return false;
    const int mine = ResolveUnitIndex(index, bduDirection);
    const int theirs = compareToFile.ResolveUnitIndex(other, bduDirection);
    if (mine < 0 || theirs < 0)
        return false;
    for (int band = 1; band <= QV2::Bands; ++band) {
        // A missing price on either side never equals anything (NaN).
        if (!(Unit(mine).GetPrice(band) == compareToFile.Unit(theirs).GetPrice(band)))
            return true;
    }
    return false;
}

IEnumerablePtr<TBidStackBid> TQuorvaneFile::GetBidStackForPeriod(int index, int dispatchPeriod, float lossFactor,
                                                                 TPowerFlowDirection bduDirection,
                                                                 bool changeSignIfScheduledLoad) const
{
    // Bids are kept by trading period, so the dispatch period is converted first. The list has
    // QV2::Bands + 1 steps, the fixed load and then the bands by number; steps with quantity 0
    // stay in, and nothing is sorted by price.
    const int p = DispatchPeriodToTradingPeriod(dispatchPeriod);
    QList<TBidStackBid> steps;
    steps.reserve(QV2::Bands + 1);
    steps.append(TBidStackBid{-10000.0f, FixedLoad(index, p, bduDirection, true), lossFactor});
    for (int band = 1; band <= QV2::Bands; ++band)
        steps.append(TBidStackBid{static_cast<float>(BidPrice(index, band, bduDirection)),
                                  BidQuantity(index, band, p, bduDirection, changeSignIfScheduledLoad), lossFactor});
    return TListEnumerable<TBidStackBid>::Create(std::move(steps));
}

// ---- Constraints -------------------------------------------------------------------

const TConstraintValue* TQuorvaneFile::FindConstraint(const QString& constraintID, int period) const
{
    const auto p = FIndexedConstraints.constFind(period);
    if (p == FIndexedConstraints.cend())
        return nullptr;
    // The place found here is an index into the period's Items, so both containers must be filled
    // and changed together. The pointer leads into the file's own list and must not be kept once
    // that changes.
    const auto i = FConstraintPlaces.constFind(std::pair(period, constraintID));
    return i == FConstraintPlaces.cend() ? nullptr : &p->Items[i.value()];
}

double TQuorvaneFile::MarginalValue(const QString& constraintID, int period) const
{
    const TConstraintValue* c = FindConstraint(constraintID, period);
    // NaN says that the constraint is not listed for the period, which keeps it apart from a
    // stored 0.
    return c ? c->MarginalValue : std::numeric_limits<double>::quiet_NaN();
}

double TQuorvaneFile::ConstraintLimit(const QString& constraintID, int period) const
{
    const TConstraintValue* c = FindConstraint(constraintID, period);
    return c ? c->Limit : std::numeric_limits<double>::quiet_NaN();
}

IEnumerablePtr<TConstraintValue> TQuorvaneFile::GetConstraintsForPeriod(int period) const
{
    const auto p = FIndexedConstraints.constFind(period);
    // A period without constraints is an empty list, not an error.
    return TListEnumerable<TConstraintValue>::Create(p == FIndexedConstraints.cend() ? QList<TConstraintValue>() : p->Items);
}

// ---- Trading periods ---------------------------------------------------------------

TMarketPeriods TQuorvaneFile::GetTradingPeriods(int tradingPeriod) const
{
    // With FTradingPeriodCountDay1 at 40, period 40 takes the Day1 settings and 41 those of Day2.
    // The range is not checked, so 0 also gives Day1.
    return tradingPeriod > FTradingPeriods4AMDay.FTradingPeriodCountDay1 ? FTradingPeriods4AMDay.FTradingPeriodsDay2
                                                                         : FTradingPeriods4AMDay.FTradingPeriodsDay1;
}

int TQuorvaneFile::DispatchPeriodToTradingPeriod(int dispatchPeriod) const
{
    // The result is not checked here; in GetBidStackForPeriod, FixedLoad raises when it is out of
    // range.
    return FTradingPeriods4AMDay.DispatchPeriodToTradingPeriod(dispatchPeriod);
}

TDateTime TQuorvaneFile::TradingDateTimeEnding(int tradingPeriod) const
{
    return FTradingPeriods4AMDay.TradingDateTimeEnding(tradingPeriod);
}

} // namespace qv
