#pragma once
// A qv2 day file seen as numbered variables, so that analysis windows can chart its
// quantities without knowing its layout. Region and interconnector quantities are
// reached through negative variable indexes (-1 price .. -5 non-scheduled generation,
// -10 flow .. -12 export limit), constraints through -20 (limit) and -21 (marginal
// value), and unit quantities through UnitVolume (-3 initial MW, -2 target, -1 fixed
// load, 1..10 bid bands). A day opens at five-minute resolution (periods 1..288) or
// averaged to half hours (1..48); both count from the interval ending at 04:05/04:30.

#include "ZuNemMarket.h"
#include "ZuQuorvaneFile.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace qv {
namespace QuorvaneFileExtra {

// Variable indexes read through Value and ValueForID.
inline constexpr int viPrice = -1;
inline constexpr int viDemand = -2;
inline constexpr int viGeneration = -3;
inline constexpr int viAvailability = -4;
inline constexpr int viIntermittent = -5;
inline constexpr int viMeteredFlow = -10;
inline constexpr int viImportLimit = -11;
inline constexpr int viExportLimit = -12;
inline constexpr int viConstraintRHS = -20;
inline constexpr int viConstraintMarginal = -21;
// Unit variable indexes read through UnitVolume; bands are 1 to 10.
inline constexpr int uvInitialMW = -3;
inline constexpr int uvTarget = -2;
inline constexpr int uvFixedLoad = -1;

using TQuorvaneDataFileValueFunction = std::function<double(int objectIndex, int period)>;

class TQuorvaneDataFile : public TQuorvaneFile
{
public:
    // Reads the day file of fileDate from folder; raises the reader's exception when it
    // is missing or damaged.
    TQuorvaneDataFile(const QString& folder, TIntDate fileDate, bool halfHourly, IMarketDataPtr marketData = {});
    ~TQuorvaneDataFile();

    bool HalfHourly() const noexcept { return FHalfHourly; }
    int PeriodCount() const noexcept { return FHalfHourly ? 48 : QV2::DispatchPeriods; }

    // A region (-1..-5) or interconnector (-10..-12) quantity; NaN for any other
    // index, an unknown object or a missing value. A half hour is the mean of its six
    // intervals that hold a number.
    double Value(int variableIndex, int objectIndex, int period) const;
    // A binding constraint's limit (-20) or marginal value (-21); NaN when it did not
    // bind.
    double ValueForID(int variableIndex, const QString& id, int period) const;
    // A unit quantity. A value marked missing reads 0 at five minutes and is left out
    // of a half-hour mean (NaN when the half hour holds nothing else). Index 0 reads 0.
    double UnitVolume(int variableIndex, int unitIndex, int fixedIntervalPeriod, TPowerFlowDirection bduDirection,
                      bool changeSignIfScheduledLoad) const;
    static bool IsValidValue(double value) noexcept;

private:
    void InitialiseValueFunctionArray();
    const TQuorvaneDataFileValueFunction* Reader(int variableIndex) const;
    double StoredUnitValue(int variableIndex, int unitIndex, int period, TPowerFlowDirection bduDirection,
                           bool changeSignIfScheduledLoad) const;

    std::array<TQuorvaneDataFileValueFunction, 12> FValueFunctionArray;
    bool FHalfHourly;
};

// A variable a window has chosen: its group or caption, the market identifier and, for
// units, the unit's position in the current file (windows keep a variable index there
// for other variables).
class TVariable
{
public:
    TVariable(const QString& name, const QString& id) : FName(name), FID(id) {}

    const QString& Name() const noexcept { return FName; }
    const QString& ID() const noexcept { return FID; }
    int UnitIndex() const noexcept { return FUnitIndex; }
    void SetUnitIndex(int value) noexcept { FUnitIndex = value; }
    TPowerFlowDirection BDUDirection() const noexcept { return FBDUDirection; }
    void SetBDUDirection(TPowerFlowDirection value) noexcept { FBDUDirection = value; }

private:
    QString FName;
    QString FID;
    int FUnitIndex = -1;
    TPowerFlowDirection FBDUDirection = TPowerFlowDirection::Unknown;
};

class TVariableList
{
public:
    TVariable& Add(const QString& name, const QString& id);
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TVariable& operator[](int i) { return *FItems[static_cast<std::size_t>(i)]; }
    const TVariable& operator[](int i) const { return *FItems[static_cast<std::size_t>(i)]; }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    void Clear() { FItems.clear(); }

    // Points every unit variable at its unit in finalBids, looking it up only when its
    // current position no longer names it or the direction changed; -1 for a unit the
    // file lacks.
    void MapIndicies(const TQuorvaneFile& finalBids, TPowerFlowDirection bduDirection);

private:
    std::vector<std::unique_ptr<TVariable>> FItems;
};

// The loaded days, in the order added.
class TQuorvaneDataFileList
{
public:
    // Reads and appends the day; a failing read raises and appends nothing.
    TQuorvaneDataFile& Add(const QString& folder, TIntDate fileDate, bool halfHourly, IMarketDataPtr marketData = {});
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    const TQuorvaneDataFile& operator[](int i) const { return *FItems[static_cast<std::size_t>(i)]; }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TQuorvaneDataFile>> FItems;
};

} // namespace QuorvaneFileExtra

using QuorvaneFileExtra::TQuorvaneDataFile;
using QuorvaneFileExtra::TQuorvaneDataFileList;
using QuorvaneFileExtra::TVariableList;

} // namespace qv
