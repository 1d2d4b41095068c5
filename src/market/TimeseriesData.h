#pragma once
// Live series: (time-ending, value) pairs of one variable of one region,
// interconnector or constraint, filled by the data manager and drawn by the live
// charts; and the definitions saved live charts keep ("group,series,element").
//
// Values are matched by time-ending within 0.001 day, first match from the front.
// A series carries a lock for background fills; its lists are otherwise used on the
// UI thread or inside that lock.

#include "DateTimeCore.h"
#include "QuorvaneConstants.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

class TTimeValue
{
public:
    TTimeValue() = default;
    TTimeValue(TDateTime TimeEnding, double Value) : FTimeEnding(TimeEnding), FValue(Value) {}
    virtual ~TTimeValue() = default;

    TDateTime TimeEnding() const { return FTimeEnding; }
    void SetTimeEnding(TDateTime value) { FTimeEnding = value; }
    double Value() const { return FValue; }
    void SetValue(double value) { FValue = value; }

    // Descendants copy their own fields too.
    virtual void Assign(const TTimeValue& Source);
    // An empty value of the same class.
    virtual std::unique_ptr<TTimeValue> NewInstance() const { return std::make_unique<TTimeValue>(); }

protected:
    TTimeValue(const TTimeValue&) = default;
    TTimeValue& operator=(const TTimeValue&) = default;

private:
    TDateTime FTimeEnding = 0;
    double FValue = 0;
};

// Owns its values, in the order they were added.
class TTimeValueList
{
public:
    // Two time-endings closer than this (86.4 seconds) name the same interval.
    static constexpr double MatchTolerance = 0.001;

    // Appends when nothing matches; with Overwrite, a match takes Value.
    void Add(TDateTime TimeEnding, double Value, bool Overwrite);
    // The matching entry, else a new one of TimeValue's class, takes TimeValue's content.
    void Add(TDateTime TimeEnding, const TTimeValue& TimeValue);
    // NaN when nothing matches.
    double Value(TDateTime TimeEnding) const;
    // The first entry matching TimeEnding, or null.
    TTimeValue* Find(TDateTime TimeEnding) const;
    // Puts the entries in time order, those of one time in the order they were added.
    void SortByTime();
    // Drops every entry ending on or before aDate, to the millisecond.
    void ClearBeforeDate(TDateTime aDate);
    void Clear()
    {
        FItems.clear();
        FAscending = true;
    }

    int Count() const { return static_cast<int>(FItems.size()); }
    const TTimeValue& Items(int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    TTimeValue* FindInOrder(TDateTime TimeEnding) const;
    void Append(std::unique_ptr<TTimeValue> item);

    std::vector<std::unique_ptr<TTimeValue>> FItems;
    // While every entry ends later than the one before (a series filled in time order,
    // the usual case), a look-up is a binary search: with entries at least the
    // tolerance apart, the first match in order is the first within reach.
    bool FAscending = true;
};

class TTimeseries
{
public:
    TTimeseries() = default;
    explicit TTimeseries(const QString& aName) : FName(aName) {}
    TTimeseries(const TTimeseries&) = delete;
    TTimeseries& operator=(const TTimeseries&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    const QString& MarketID() const { return FMarketID; }
    void SetMarketID(const QString& value) { FMarketID = value; }
    TFileSource FileSource() const { return FFileSource; }
    void SetFileSource(TFileSource value) { FFileSource = value; }
    const QString& ColumnName() const { return FColumnName; }
    void SetColumnName(const QString& value) { FColumnName = value; }
    TAxis Axis() const { return FAxis; }
    void SetAxis(TAxis value) { FAxis = value; }
    TTimeValueList& Values() { return FValues; }
    const TTimeValueList& Values() const { return FValues; }

    // The lock may be taken again by the thread holding it. Readers take it too, also
    // through a const series.
    void Acquire() const { FCS.lock(); }
    void Release() const { FCS.unlock(); }
    // So that std::lock_guard can hold the series lock.
    void lock() const { Acquire(); }
    void unlock() const { Release(); }

    // From "group,series,element" (a field may be quoted). False, with nothing
    // changed, when the text has fewer than three parts, is a historical-demand
    // definition or names no row of the UI map.
    bool SetDetails(const QString& Definition);
    void ClearValues() { FValues.Clear(); }

    bool IsHistoricalOperationalDemand() const;
    bool IsForecastOperationalDemand() const;
    bool IsOperationalDemand() const { return IsHistoricalOperationalDemand() || IsForecastOperationalDemand(); }
    bool IsTradingPrice() const { return FFileSource == TFileSource::fsTradingPrice; }

private:
    QString FName;
    QString FMarketID;
    TFileSource FFileSource = TFileSource::fsUndefined;
    QString FColumnName;
    TAxis FAxis = TAxis::axLeft;
    TTimeValueList FValues;
    mutable std::recursive_mutex FCS;
};

// Holds series in order; an owning list frees them, a non-owning one only refers to
// series another list owns.
class TTimeseriesList
{
public:
    explicit TTimeseriesList(bool OwnsObjects = true) : FOwnsObjects(OwnsObjects) {}
    ~TTimeseriesList();
    TTimeseriesList(const TTimeseriesList&) = delete;
    TTimeseriesList& operator=(const TTimeseriesList&) = delete;

    bool OwnsObjects() const { return FOwnsObjects; }
    // An owning list takes Value over.
    int Add(TTimeseries* Value);
    // A new empty series; a list that does not own its series raises
    // EUnexpectedException.
    TTimeseries* Add();

    int Count() const { return static_cast<int>(FItems.size()); }
    TTimeseries* Items(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    // An empty ColumnName clears every series of the file source.
    void ClearValues(TFileSource FileSource, const QString& ColumnName);
    void ClearValuesBeforeDate(TFileSource FileSource, TDateTime aDate, bool Lock);
    // Same file source, column and market ID (both ignoring case).
    TTimeseries* Find(const TTimeseries& Comparison) const;
    TTimeseries* FindMtPasa(const QString& VariableName, const QString& MarketID, const QString& Name) const;

private:
    bool FOwnsObjects;
    std::vector<TTimeseries*> FItems;
};

class TSeriesDefinition
{
public:
    // Takes the next number of the process, from 1.
    TSeriesDefinition(const QString& Details, TTimeseries* TS);
    // Descendants (the forward-price definition) are owned and freed as definitions.
    virtual ~TSeriesDefinition() = default;

    const QString& Details() const { return FDetails; }
    TTimeseries* TimeSeries() const { return FTimeSeries; }
    int SeqNo() const { return FSeqNo; }

private:
    QString FDetails;
    TTimeseries* FTimeSeries; // not owned
    int FSeqNo;
};

// Name -> definition, owning the definitions.
class TSeriesDefinitions
{
public:
    TSeriesDefinition* Add(const QString& Name, std::unique_ptr<TSeriesDefinition> Definition);
    TSeriesDefinition* Find(const QString& Name) const;
    bool Remove(const QString& Name) { return FItems.erase(Name) > 0; }
    int Count() const { return static_cast<int>(FItems.size()); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    bool HasHistoricalOperationalDemand() const;
    bool HasForecastOperationalDemand() const;
    bool HasTradingPrice() const;

private:
    bool Any(bool (TTimeseries::*test)() const) const;

    std::map<QString, std::unique_ptr<TSeriesDefinition>> FItems;
};

} // namespace qv
