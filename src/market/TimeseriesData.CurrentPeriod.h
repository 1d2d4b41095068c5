#pragma once
// The live market snapshot: the electricity and gas markets at the latest dispatch
// interval. The data manager owns the one instance, fills it after each load of the
// live files and runs the alarm evaluation over it; views read it. Everything here is
// used on the UI thread and has no lock; only the series it points to carry locks.
//
// NaN marks a value not yet known. Times are market date-times.

#include "DateTimeCore.h"
#include "IQuorvaneNotify.h"
#include "QuorvaneConstants.h"
#include "TimeSeriesDatum.h"
#include "TimeseriesData.h"
#include "ZuEnergyMarketConstants.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

namespace qv {

class TMarketNotice;

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct TPeriodAverages
{
    double FlatPriceAverage = 0;
    double PeakPriceAverage = 0;
    double OffPeakPriceAverage = 0;
    double CapPriceAverage = 0;
    double CapPriceAverageEntirePeriod = 0;
    double PeakPriceSum = 0;
    double OffPeakPriceSum = 0;
    double CapPriceSum = 0;
    std::int32_t PeakPeriodCount = 0;
    std::int32_t OffPeakPeriodCount = 0;
    std::int32_t MissingPeriodCount = 0;
    std::int32_t TotalPeriodCount = 0;
};

class TRooftopPVInterval
{
public:
    TDateTime IntervalDateTime() const { return FIntervalDateTime; }
    void SetIntervalDateTime(TDateTime value) { FIntervalDateTime = value; }
    TDateTime ForecastDateTime() const { return FForecastDateTime; }
    void SetForecastDateTime(TDateTime value) { FForecastDateTime = value; }
    double Power() const { return FPower; }
    void SetPower(double value) { FPower = value; }

    // "hh:mm EST".
    QString IntervalDateTimeAsString() const;
    // The short date of the process's format settings, "hh:mm" and " EST".
    QString ForecastDateTimeAsString() const;

private:
    TDateTime FIntervalDateTime = 0;
    TDateTime FForecastDateTime = 0;
    double FPower = NaN;
};

class TRooftopPV
{
public:
    TRooftopPVInterval& PrevInterval() { return FPrevInterval; }
    const TRooftopPVInterval& PrevInterval() const { return FPrevInterval; }
    TRooftopPVInterval& CurrInterval() { return FCurrInterval; }
    const TRooftopPVInterval& CurrInterval() const { return FCurrInterval; }
    // The power interpolated at the current time, as the map works it out.
    double CurrentTimePower() const { return FCurrentTimePower; }
    void SetCurrentTimePower(double value) { FCurrentTimePower = value; }

private:
    TRooftopPVInterval FPrevInterval;
    TRooftopPVInterval FCurrInterval;
    double FCurrentTimePower = NaN;
};

// Regional prices by TElectricityMarket ordinal: energy, the five lower and the five
// raise services.
struct TFCAS
{
    QString CurrentTime;
    std::array<double, 11> CurrentPrice = {NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN};
};

struct TWeather
{
    QString ID;
    QString Name;
    double Lat = 0;
    double Long = 0;
    TDateTime DateTime = 0;
    QString Temp;
    bool TempIsValid = false;
    QString LowTemp;
    QString HighTemp;
    QString WindDir;
    QString WindSpeed;
    QString WindGust;
    QString LowTime;
    QString HighTime;
    QString ForecastMax;
    QString Forecast;
};

class TRegionData
{
public:
    TRegionData(const QString& Name, const QString& Code, const QString& BomID, TLiveNetwork RegionNetwork);
    TRegionData(const TRegionData&) = delete;
    TRegionData& operator=(const TRegionData&) = delete;

    const QString& Name() const { return FName; }
    const QString& Code() const { return FCode; }
    const QString& BomID() const { return FBomID; }

    QString Temperature, TempLocation, TempTime, ForecastMax, Forecast;

    double DispatchPrice = NaN;
    double PreDispatchPrice = NaN;
    double ForecastPrice = NaN;
    // The highest price of the price series after the dispatch time; NaN when there
    // is none.
    double MaxPDPrice = NaN;
    double FlatPrice = NaN;
    double PeakPrice = NaN;
    double OffPeakPrice = NaN;
    // MaxPDPrice and MaxPDTime of the previous alarm evaluation.
    double CurrentMaxPDPrice = NaN;
    bool TodayIsWorking = false;
    QString Firm;
    // Set by the loader, cleared once the revision is alerted.
    bool PriceRevision = false;
    double RevisedPrice = NaN;
    TDateTime RevisedDate = 0;
    TDateTime MaxPDTime = 0;
    TDateTime CurrentMaxPDTime = 0;
    QString RevisedReason;
    double DemandNative = NaN;
    double DemandSched = NaN;
    double Availability = NaN;
    double ChangeInAvailability = NaN;
    double Generation = NaN;
    double SemiScheduleCleared = 0;
    double NonScheduled = 0;
    double CumulPrice = NaN;
    // The data manager's series; not owned.
    TTimeseries* PriceSeries = nullptr;
    TTimeseries* DemandSeries = nullptr;
    TTimeseries* AvailabilitySeries = nullptr;
    TTimeseries* GenerationSeries = nullptr;
    TTimeseries* NetInterchangeSeries = nullptr;
    TTimeseries* IntermittentSeries = nullptr;
    TLiveNetwork RegionNetwork;

    TPeriodAverages& QuarterAverages() { return FAveQtr; }
    TPeriodAverages& MonthAverages() { return FAveMth; }
    std::int32_t MissingValues() const { return FAveQtr.MissingPeriodCount; }
    void SetMissingValues(std::int32_t value) { FAveQtr.MissingPeriodCount = value; }
    TRooftopPV& RooftopPV() { return FRooftopPV; }
    const TRooftopPV& RooftopPV() const { return FRooftopPV; }
    TFCAS& FCAS() { return FFCAS; }
    // The day's trading summary datums, held by their own counted references.
    std::vector<ITimeSeriesDatumPtr>& TradingSummary() { return FTradingSummary; }
    const std::vector<ITimeSeriesDatumPtr>& TradingSummary() const { return FTradingSummary; }

    // Keeps the previous maximum (when there was one) as the current one, then finds
    // the highest price of the price series ending after CurrentDispatchTime.
    void FindMaxPreDispatchPrice(TDateTime CurrentDispatchTime);

private:
    QString FName;
    QString FCode;
    QString FBomID;
    TPeriodAverages FAveQtr;
    TPeriodAverages FAveMth;
    TRooftopPV FRooftopPV;
    TFCAS FFCAS;
    std::vector<ITimeSeriesDatumPtr> FTradingSummary;
};

// An owning list of T in the order added.
template <class T>
class TOwningList
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    T* GetItem(int Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
    T* operator[](int Index) const { return GetItem(Index); }
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    T* Append(std::unique_ptr<T> item)
    {
        FItems.push_back(std::move(item));
        return FItems.back().get();
    }
    // The first item whose code equals Code ignoring case.
    template <class Key>
    T* FirstByCode(const QString& Code, Key key) const
    {
        for (const auto& item : FItems) {
            if ((item.get()->*key)().compare(Code, Qt::CaseInsensitive) == 0)
                return item.get();
        }
        return nullptr;
    }
    std::vector<std::unique_ptr<T>>& Items() { return FItems; }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

class TRegionDataList : public TOwningList<TRegionData>
{
public:
    TRegionData* Add(const QString& Name, const QString& Code, const QString& BoMid, TLiveNetwork RegionNetwork);
    TRegionData* ObjectOf(const QString& Code) const { return FirstByCode(Code, &TRegionData::Code); }
    // 0 without a function.
    double SumRegionValue(const std::function<double(const TRegionData&)>& SumFunc) const;
    bool TradingSummaryComplete() const;
};

// A constraint's dispatch interval: a TDateTime to its users. Once the owning list's
// look-up indexes have taken the entry in, a change of it tells the list, so that the
// indexes never answer from the interval it had before.
class TConstraintInterval
{
public:
    TConstraintInterval() = default;
    TConstraintInterval(const TConstraintInterval& o) : FValue(o.FValue) {}
    TConstraintInterval& operator=(const TConstraintInterval& o) { return *this = o.FValue; }
    TConstraintInterval& operator=(TDateTime value)
    {
        if (FIndexesStale && !(value == FValue))
            *FIndexesStale = true;
        FValue = value;
        return *this;
    }
    TConstraintInterval& operator+=(TDateTime d) { return *this = FValue + d; }
    TConstraintInterval& operator-=(TDateTime d) { return *this = FValue - d; }
    operator TDateTime() const { return FValue; }

private:
    friend class TConstraintList;

    TDateTime FValue = 0;
    bool* FIndexesStale = nullptr;
};

class TConstraint
{
public:
    TConstraint(const QString& ID, const QString& FileType) : FID(ID), FFileType(FileType) {}

    const QString& ID() const { return FID; }
    const QString& FileType() const { return FFileType; }
    QString Description = QStringLiteral("? (Description not found)");
    QString MarketID;
    QString Equality = QStringLiteral("?");
    double RHS = NaN;
    double LHS = NaN;
    double MarginalValue = NaN;
    double ViolationDegree = NaN;
    TConstraintInterval DispatchInterval;

    // A marginal value not yet known counts as binding.
    bool IsBinding() const { return MarginalValue != 0; }
    bool IsFCAS() const { return FID.startsWith(u"F_"); }
    bool IsRamping() const { return FID.startsWith(u"#R"); }
    bool IsSystemNormal() const { return FID.contains(u"NIL", Qt::CaseInsensitive); }
    // |RHS - LHS| while not violated, else 0.
    double Headroom() const { return ViolationDegree == 0 ? std::abs(RHS - LHS) : 0; }

private:
    friend class TConstraintList;

    QString FID;
    QString FFileType;
    // The interval under which the list's look-up indexes took the entry in.
    TDateTime FIndexedInterval = 0;
};

class TConstraintList : public TOwningList<TConstraint>
{
public:
    TConstraintList() = default;
    // The entries point at the list's own flag.
    TConstraintList(const TConstraintList&) = delete;
    TConstraintList& operator=(const TConstraintList&) = delete;

    TConstraint* Add(const QString& ID, const QString& FileType);
    // Runs the list's clearing hook first, so that nothing outside the list is left
    // pointing at a constraint it frees.
    void Clear();
    // Called by Clear before the constraints go; the snapshot's interconnectors drop
    // their references to them here.
    void SetOnClear(std::function<void()> hook) { FOnClear = std::move(hook); }
    // ID ignoring case, dispatch interval exactly, with DSOnly file type "DS"; the
    // first such in list order.
    TConstraint* Find(const QString& ConstraintID, TDateTime TimeEnding, bool DSOnly) const;
    // The entries whose dispatch interval equals Interval exactly, in list order,
    // without walking the list; valid until the list or an entry's interval changes.
    const std::vector<TConstraint*>& AtInterval(TDateTime Interval) const;
    // Frees every constraint whose file type equals FileType ignoring case; the number freed.
    int RemoveFileType(const QString& FileType);
    // Frees every constraint the predicate holds for, keeping the others' order; the
    // number freed.
    int RemoveIf(const std::function<bool(const TConstraint&)>& Predicate);
    // Largest first.
    void SortByMarginalValue();

private:
    // The look-up indexes: the "DS" entries by case-folded ID and interval (first in
    // list order) and every entry by interval (in list order), so that the look-ups of
    // each dispatch interval do not walk the day's list. Entries are taken in at the
    // next look-up after they were added (their interval is set by then); a taken-in
    // entry whose interval changes, or a reorder, starts them again; removals keep them.
    struct TDSKey
    {
        QString ID;
        TDateTime Interval;
        bool operator==(const TDSKey&) const = default;
    };
    struct TDSKeyHash
    {
        std::size_t operator()(const TDSKey& k) const noexcept
        {
            return qHash(k.ID) ^ (std::hash<double>{}(k.Interval) * 31u);
        }
    };
    void ForgetIndex() const;
    void TakeIn() const;
    TConstraint* FindInList(const QString& ConstraintID, TDateTime TimeEnding, bool DSOnly) const;

    std::function<void()> FOnClear;
    mutable std::unordered_map<TDSKey, TConstraint*, TDSKeyHash> FDSIndex;
    mutable std::unordered_map<TDateTime, std::vector<TConstraint*>> FByInterval;
    mutable std::size_t FIndexed = 0;
    mutable bool FIndexesStale = false;
};

enum class TBinding : std::uint8_t { bImport, bExport };

// A set of TBinding.
struct TBindingSet
{
    std::uint8_t Bits = 0;
    bool Contains(TBinding b) const { return (Bits & (1u << static_cast<unsigned>(b))) != 0; }
    void Include(TBinding b) { Bits = static_cast<std::uint8_t>(Bits | (1u << static_cast<unsigned>(b))); }
};

struct TFutureConstraint
{
    TDateTime Time = 0;
    QString ImportConstraintID;
    QString ExportConstraintID;
    double ImportLimit = NaN;
    double ExportLimit = NaN;
    TBindingSet Binding;
};

class TInterconnector
{
public:
    TInterconnector(const QString& Name, const QString& Code) : FName(Name), FCode(Code) {}

    const QString& Name() const { return FName; }
    const QString& Code() const { return FCode; }
    double TargetFlow = NaN;
    double MeteredFlow = NaN;
    double Losses = NaN;
    double ExportLimit = NaN;
    double ImportLimit = NaN;
    QString ImportConstraintID;
    QString ExportConstraintID;
    // Into the snapshot's constraint list; null when not in the latest dispatch. The
    // snapshot resets both whenever its constraint list is cleared.
    TConstraint* ImportConstraint = nullptr;
    TConstraint* ExportConstraint = nullptr;
    std::vector<TFutureConstraint>& FutureConstraints() { return FFutureConstraints; }

    // The limiting constraint is listed and binds by more than 0.001.
    bool ImportIsConstrained() const { return Binds(ImportConstraint); }
    bool ExportIsConstrained() const { return Binds(ExportConstraint); }

private:
    static bool Binds(const TConstraint* c) { return c && std::abs(c->MarginalValue) > 0.001; }

    QString FName;
    QString FCode;
    std::vector<TFutureConstraint> FFutureConstraints;
};

class TInterconnectorList : public TOwningList<TInterconnector>
{
public:
    TInterconnector* Add(const QString& Name, const QString& Code);
    TInterconnector* ObjectOf(const QString& Code) const { return FirstByCode(Code, &TInterconnector::Code); }
};

class TGenerator
{
public:
    explicit TGenerator(const QString& Name) : FName(Name) {}

    // The unit's DUID.
    const QString& Name() const { return FName; }
    // Output in MW per dispatch interval; a scheduled load's is stored negated.
    TTimeseries& Timeseries() { return FTimeseries; }
    const TTimeseries& Timeseries() const { return FTimeseries; }

    // Output at DispatchTime less output five minutes earlier; 0 when either is missing.
    double ChangeInInitialMW(TDateTime DispatchTime) const;

private:
    QString FName;
    TTimeseries FTimeseries;
};

// DUID -> generator, owning.
class TGeneratorList
{
public:
    // The generator of DUID, created when missing.
    TGenerator* Add(const QString& DUID);
    TGenerator* Find(const QString& DUID) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    void ClearValuesBeforeDate(TFileSource FileSource, TDateTime aDate);

private:
    std::map<QString, std::unique_ptr<TGenerator>> FItems;
};

struct TGasLocation
{
    QString Location;
    double Inj = NaN;
    double Wdl = NaN;
};

class TGasLocations
{
public:
    // Flow "I" sets the injection, any other the withdrawal; a new location starts
    // with both unknown.
    void AddOrUpdate(const QString& Location, const QString& Flow, double Value);
    // Injections (Flow "I") or withdrawals, unknown ones skipped; 0 for no locations.
    double Sum(const QString& Flow) const;

    int Count() const { return static_cast<int>(FItems.size()); }
    const TGasLocation& operator[](int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TGasLocation> FItems;
};

class TGasSchedule
{
public:
    QString ID;
    TDateTime LastUpdated = 0;
    TGasLocations& GasLocations() { return FGasLocations; }
    const TGasLocations& GasLocations() const { return FGasLocations; }
    double Price = NaN;
    // At 90 % demand (Victoria), the ex post imbalance price (short-term trading
    // markets) or the rolling weighted average price (supply hub).
    double Price90 = NaN;
    double Price110 = NaN;
    double EDD = 0;
    QString PriceSrc;
    TDateTime GasDate = 0;
    QString GasDateText;
    TDateTime GasHour = 0;
    double UncontrolledWdls = 0;
    QString LastSource;
    TDateTime AlertTimeStamp = 0;
    TDateTime AlertSourceGenTime = 0;

private:
    TGasLocations FGasLocations;
};

struct TGSHtransaction
{
    double Low = 0;
    double High = 0;
    double Price = 0;
    std::int32_t Quantity = 0;
    std::int32_t Trades = 0;
    QString ContractDates;
};

class TGSHtransactions : public std::vector<TGSHtransaction>
{
public:
    // NaN for no records.
    double HighPrice() const;
    double LowPrice() const;
    std::int64_t NumTrades() const;
    std::int64_t TotalQuantity() const;
    // NaN when the total quantity is 0.
    double VWAPrice() const;
};

// Product -> transactions.
using TGSH = std::map<QString, TGSHtransactions>;

class TGasMarket
{
public:
    TGasMarket(const QString& Name, const QString& Code) : FName(Name), FCode(Code) {}

    const QString& Name() const { return FName; }
    const QString& Code() const { return FCode; }
    // Schedule key -> schedule, in the keys' ordinal order.
    std::map<QString, std::unique_ptr<TGasSchedule>>& GasSchedules() { return FGasSchedules; }
    const std::map<QString, std::unique_ptr<TGasSchedule>>& GasSchedules() const { return FGasSchedules; }
    TGSH& GSH() { return FGSH; }

private:
    QString FName;
    QString FCode;
    std::map<QString, std::unique_ptr<TGasSchedule>> FGasSchedules;
    TGSH FGSH;
};

class TGasMarketList : public TOwningList<TGasMarket>
{
public:
    TGasMarket* Add(const QString& Name, const QString& Code);
    TGasMarket* Find(const QString& Code) const { return FirstByCode(Code, &TGasMarket::Code); }
};

class TCurrentPeriod
{
public:
    // Resolves the alert service "QuorvaneNotify" once.
    TCurrentPeriod();
    ~TCurrentPeriod();
    TCurrentPeriod(const TCurrentPeriod&) = delete;
    TCurrentPeriod& operator=(const TCurrentPeriod&) = delete;

    TDateTime LastUpdate = 0;
    TDateTime DispatchTime = 0;
    TDateTime DispatchScadaTime = 0;
    TDateTime PreDisp5minEndTime = 0;
    // "hh:mm" of the current trading period's end.
    QString TradingPeriod;
    // "Q1" ... "Q4".
    QString Quarter;
    bool OCD = false;
    std::int32_t VicGasDate = 0;
    std::int32_t SydAdlGasDate = 0;
    std::int32_t BriGasDate = 0;
    std::int32_t GshGasDate = 0;
    std::vector<TWeather> Weathers;

    TRegionDataList& Regions() { return FRegions; }
    const TRegionDataList& Regions() const { return FRegions; }
    TGasMarketList& GasMarkets() { return FGasMarkets; }
    const TGasMarketList& GasMarkets() const { return FGasMarkets; }
    TInterconnectorList& Interconnectors() { return FInterconnectors; }
    const TInterconnectorList& Interconnectors() const { return FInterconnectors; }
    // Clearing it also drops the interconnectors' references into it.
    TConstraintList& Constraints() { return FConstraints; }
    const TConstraintList& Constraints() const { return FConstraints; }
    // Market notices by notice ID.
    std::map<std::int32_t, std::shared_ptr<TMarketNotice>>& Notices() { return FNotices; }
    const std::map<std::int32_t, std::shared_ptr<TMarketNotice>>& Notices() const { return FNotices; }

    // Interconnectors reported constrained, constraints binding at the last evaluation.
    QStringList InterconnectorsList;
    const QStringList& LastConstraints() const { return FLastConstraints; }

    QString DispatchPeriod() const;
    QString DispatchScadaPeriod() const;
    QString PrevRooftopPVIntervalDateTimeAsString() const;
    QString CurrRooftopPVIntervalDateTimeAsString() const;
    QString CurrRooftopPVForecastDateTimeAsString() const;

    // Raises the alerts the snapshot calls for (TimeseriesData.Alarms.cpp). A failure
    // stops the evaluation and raises Exception "Error in <stage> alarms - <message>".
    void CheckAlarms(const TGeneratorList& GeneratorList);

private:
    class TAlarmPass;

    TRegionDataList FRegions;
    TGasMarketList FGasMarkets;
    TInterconnectorList FInterconnectors;
    TConstraintList FConstraints;
    std::map<std::int32_t, std::shared_ptr<TMarketNotice>> FNotices;
    QStringList FLastConstraints;
    IQuorvaneNotifyPtr FQuorvaneNotify;
};

} // namespace qv
