/*
 * Reads one day's file by variable number, in five-minute or half-hour periods as chosen at
 * construction. Value goes through a table of readers for regions and interconnectors, ValueForID
 * finds constraints by identifier, and UnitVolume serves the units. Half-hour results are means
 * over the known values, and NaN stands for no value. The lists at the end own the loaded files
 * and the unit variables, whose positions are mapped anew for each file.
 */
#include "QuorvaneFileExtra.h"

#include <cmath>
#include <limits>

namespace qv::QuorvaneFileExtra {

namespace {

// NaN compares unequal even to itself, so callers must test for it with std::isnan, as TMean does.
constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();
constexpr int FirstSlot = -12; // the slot of index -12 is element 0

// The mean of the values that are numbers; NoValue when none is.
class TMean
{
public:
    void Add(double value)
    {
        if (!std::isnan(value)) {
            FSum += value;
            ++FCount;
        }
    }
    double Result() const { return FCount > 0 ? FSum / FCount : NoValue; }

private:
    double FSum = 0;
    int FCount = 0;
};

// The six five-minute values of half hour p, averaged over those that are numbers.
template <class Read>
double HalfHourMean(int p, Read read)
{
    TMean mean;
    // Periods count from 1: half hour 1 covers five-minute periods 1 to 6, half hour 48 covers 283
    // to 288. With two of the six missing, the sum is divided by four.
    for (int k = 6 * p - 5; k <= 6 * p; ++k)
        mean.Add(read(k));
    return mean.Result();
}

// These two are stored per five-minute period, while fixed load and bid quantities are stored per
// trading period. UnitVolume picks its period numbers accordingly.
bool IsDispatchVariable(int variableIndex) { return variableIndex == uvInitialMW || variableIndex == uvTarget; }

} // namespace

TQuorvaneDataFile::TQuorvaneDataFile(const QString& folder, TIntDate fileDate, bool halfHourly, IMarketDataPtr marketData)
    : TQuorvaneFile(fileDate, std::move(marketData)), FHalfHourly(halfHourly)
{
    LoadFromFolder(folder, fileDate);
    InitialiseValueFunctionArray();
}

TQuorvaneDataFile::~TQuorvaneDataFile() { Clear(); }

// The readers capture this, so a copied or moved file would still read from the old object.
// Variables given no reader here keep an empty slot, which Reader reports as nullptr.
void TQuorvaneDataFile::InitialiseValueFunctionArray()
{
    for (auto& slot : FValueFunctionArray)
        slot = nullptr;
    using TRead = double (TQuorvaneFile::*)(int, int) const;
    // The object index is checked on each call against what the loaded file holds, and one outside
    // gives NoValue. The period is passed on unchecked.
    const auto region = [this](TRead read) {
        return [this, read](int object, int period) {
            return object >= 0 && object < NumberOfRegions() ? (this->*read)(object, period) : NoValue;
        };
    };
    const auto link = [this](TRead read) {
        return [this, read](int object, int period) {
            return object >= 0 && object < static_cast<int>(Interconnectors().size()) ? (this->*read)(object, period)
                                                                                       : NoValue;
        };
    };
    const auto slot = [this](int variableIndex) -> TQuorvaneDataFileValueFunction& {
        // Index -1 lands on element -1 + 12 = 11, the last one used. There is no range check here;
        // Reader does that for numbers from outside.
        return FValueFunctionArray[static_cast<std::size_t>(variableIndex - FirstSlot)];
    };
    slot(viPrice) = region(&TQuorvaneFile::Price);
    slot(viDemand) = region(&TQuorvaneFile::Demand);
    slot(viGeneration) = region(&TQuorvaneFile::Generation);
    slot(viAvailability) = region(&TQuorvaneFile::Availability);
    slot(viIntermittent) = region(&TQuorvaneFile::Intermittent);
    slot(viMeteredFlow) = link(&TQuorvaneFile::MeteredFlow);
    slot(viImportLimit) = link(&TQuorvaneFile::ImportLimit);
    slot(viExportLimit) = link(&TQuorvaneFile::ExportLimit);
}

const TQuorvaneDataFileValueFunction* TQuorvaneDataFile::Reader(int variableIndex) const
{
    if (variableIndex < FirstSlot || variableIndex > -1)
        return nullptr;
    const auto& slot = FValueFunctionArray[static_cast<std::size_t>(variableIndex - FirstSlot)];
    return slot ? &slot : nullptr;
}

// The period counts in the file's chosen resolution: period 2 is the second five minutes, or in
// half-hourly mode the mean of five-minute periods 7 to 12. The table's readers always take
// five-minute periods.
double TQuorvaneDataFile::Value(int variableIndex, int objectIndex, int period) const
{
    const TQuorvaneDataFileValueFunction* read = Reader(variableIndex);
    if (!read)
        return NoValue;
    if (!FHalfHourly)
        return (*read)(objectIndex, period);
    return HalfHourMean(period, [&](int k) { return (*read)(objectIndex, k); });
}

double TQuorvaneDataFile::ValueForID(int variableIndex, const QString& id, int period) const
{
    const auto read = [&](int k) {
        if (variableIndex == viConstraintRHS)
            return ConstraintLimit(id, k);
        if (variableIndex == viConstraintMarginal)
            return MarginalValue(id, k);
        return NoValue;
    };
    if (variableIndex != viConstraintRHS && variableIndex != viConstraintMarginal)
        return NoValue;
    return FHalfHourly ? HalfHourMean(period, read) : read(period);
}

// Both markers are whole numbers that a double holds exactly, so comparing without a tolerance
// works. NaN passes as valid here.
bool TQuorvaneDataFile::IsValidValue(double value) noexcept { return value != -31000.0 && value != 31000.0; }

// Returns the stored number with any missing marker still in it, so callers have to apply
// IsValidValue. The direction matters only for fixed load and bids, and in the default case the
// variable index is itself the bin number.
double TQuorvaneDataFile::StoredUnitValue(int variableIndex, int unitIndex, int period, TPowerFlowDirection bduDirection,
                                          bool changeSignIfScheduledLoad) const
{
    switch (variableIndex) {
    case uvInitialMW:
        return UnitInitialMW(unitIndex, period, changeSignIfScheduledLoad);
    case uvTarget:
        return UnitTarget(unitIndex, period, changeSignIfScheduledLoad);
    case uvFixedLoad:
        return FixedLoad(unitIndex, period, bduDirection, changeSignIfScheduledLoad);
    default:
        return BidQuantity(unitIndex, variableIndex, period, bduDirection, changeSignIfScheduledLoad);
    }
}

double TQuorvaneDataFile::UnitVolume(int variableIndex, int unitIndex, int fixedIntervalPeriod,
                                     TPowerFlowDirection bduDirection, bool changeSignIfScheduledLoad) const
{
    if (variableIndex == 0)
        return 0;
    const auto read = [&](int period) {
        return StoredUnitValue(variableIndex, unitIndex, period, bduDirection, changeSignIfScheduledLoad);
    };
    if (!FHalfHourly) {
        const int period = IsDispatchVariable(variableIndex) ? fixedIntervalPeriod
                                                             : DispatchPeriodToTradingPeriod(fixedIntervalPeriod);
        const double value = read(period);
        // A missing value becomes 0 in five-minute mode, whereas a half hour with no known value
        // gives NoValue.
        return IsValidValue(value) ? value : 0;
    }
    // A value marked missing is no value: counted as 0 it would drag the mean down.
    const auto known = [&](int period) {
        const double value = read(period);
        return IsValidValue(value) ? value : NoValue;
    };
    if (IsDispatchVariable(variableIndex))
        return HalfHourMean(fixedIntervalPeriod, known);
    int first = 0;
    int count = 0;
    // A half hour can span several trading periods, so the bids of all those it covers are
    // averaged.
    TradingPeriods4AMDay().FixedIntervalPeriodToTradingPeriod(fixedIntervalPeriod, 30, first, count);
    TMean mean;
    for (int period = first; period < first + count; ++period)
        mean.Add(known(period));
    return mean.Result();
}

// Each variable has its own allocation, so the returned reference stays good when later additions
// make the vector grow.
TVariable& TVariableList::Add(const QString& name, const QString& id)
{
    FItems.push_back(std::make_unique<TVariable>(name, id));
    return *FItems.back();
}

void TVariableList::MapIndicies(const TQuorvaneFile& finalBids, TPowerFlowDirection bduDirection)
{
    for (const auto& variable : FItems) {
        // A unit's position can differ between files, so the kept index is reused only if the
        // direction is the same and this file has the same unit name there, ignoring case. A
        // negative index is looked up again each time.
        if (variable->UnitIndex() >= 0 && variable->BDUDirection() == bduDirection
            && finalBids.UnitName(variable->UnitIndex()).compare(variable->ID(), Qt::CaseInsensitive) == 0)
            continue;
        variable->SetBDUDirection(bduDirection);
        variable->SetUnitIndex(finalBids.UnitIndex(variable->ID(), bduDirection));
    }
}

TQuorvaneDataFile& TQuorvaneDataFileList::Add(const QString& folder, TIntDate fileDate, bool halfHourly,
                                              IMarketDataPtr marketData)
{
    // The file is loaded before it joins the list, so when loading throws, the list still holds
    // just the earlier days.
    auto file = std::make_unique<TQuorvaneDataFile>(folder, fileDate, halfHourly, std::move(marketData));
    FItems.push_back(std::move(file));
    return *FItems.back();
}

} // namespace qv::QuorvaneFileExtra
