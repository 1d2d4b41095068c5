/*
 * Stores the values of live series, builds a series from its saved definition text, and searches
 * and clears collections of series. Values go into a TTimeValueList, which remembers whether its
 * entries are still in time order and picks a binary or a front-to-back search accordingly.
 * SetDetails resolves a definition through the UI map into the file source, column and market ID
 * by which TTimeseriesList later finds the series. Locking is left to the callers, except that
 * ClearValuesBeforeDate can take each series' lock itself.
 */
#include "TimeseriesData.h"

#include "Exception.h"
#include "LiveMarketConstants.h"
#include "StringList.h"
#include "ZuExceptions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// The comparison is strict. Times 60 seconds apart match, while neighbouring five-minute
// intervals, about 0.0035 day apart, stay separate.
bool SameInterval(TDateTime a, TDateTime b) { return std::abs(a - b) < TTimeValueList::MatchTolerance; }

// Atomic, so definitions created on different threads still get different numbers.
std::atomic<int> SeriesDefinitionCount{0};

struct TGroupSource
{
    const char16_t* Group;
    TFileSource Source;
};

// Maps a UI map group to the source that feeds it; several groups may share one source. A group
// that the UI map can return needs a row here, or SetDetails throws for it.
constexpr TGroupSource GroupSources[] = {
    {u"Live Dispatch", TFileSource::fsDispatchAndPD},
    {u"Live Dispatch FCAS", TFileSource::fsDispatchAndPD},
    {u"Live DS", TFileSource::fsDispatch},
    {u"Live P5", TFileSource::fsP5},
    {u"Live P30", TFileSource::fsP30},
    {u"Live P5 Price Sensitivities", TFileSource::fsP5PriceSensitivities},
    {u"Live P30 Price Sensitivities", TFileSource::fsP30PriceSensitivities},
    {u"Live Short-term PASA", TFileSource::fsSTPASA},
    {u"Live MTPASA", TFileSource::fsMTPASA},
    {u"Live MTPASA Interconnector", TFileSource::fsMTPASA},
    {u"Live MTPASA Region Availability", TFileSource::fsMTPASAregAvail},
    {u"Live Trading Price", TFileSource::fsTradingPrice},
    {u"Live Operational Demand", TFileSource::fsOperationalDemand},
};

TFileSource FileSourceOfGroup(const QString& group)
{
    for (const TGroupSource& g : GroupSources) {
        if (group.compare(QStringView(g.Group), Qt::CaseInsensitive) == 0)
            return g.Source;
    }
    throw Exception(QStringLiteral("Cannot create series for ") + group);
}

// The suffix carries its own leading space, so the caller can join it straight to the element;
// sources without a suffix add nothing.
QString NameSuffix(TFileSource source, const QString& column)
{
    switch (source) {
    case TFileSource::fsDispatchAndPD:
        // Operational demand gets no suffix even from the dispatch source, so its name does not
        // say "Dispatch".
        return column == u"OPERATIONAL_DEMAND" ? QString() : QStringLiteral(" Dispatch");
    case TFileSource::fsDispatch:
        return QStringLiteral(" DS");
    case TFileSource::fsP5:
    case TFileSource::fsP5PriceSensitivities:
        return QStringLiteral(" P5");
    case TFileSource::fsP30:
    case TFileSource::fsP30PriceSensitivities:
        return QStringLiteral(" P30");
    case TFileSource::fsTradingPrice:
        return QStringLiteral(" Trading");
    default:
        return {};
    }
}

} // namespace

// TTimeValue

void TTimeValue::Assign(const TTimeValue& Source)
{
    FTimeEnding = Source.FTimeEnding;
    FValue = Source.FValue;
}

// TTimeValueList

TTimeValue* TTimeValueList::FindInOrder(TDateTime TimeEnding) const
{
    // Works for entries in any order, at the cost of a full scan when nothing matches.
    for (const auto& item : FItems) {
        if (SameInterval(item->TimeEnding(), TimeEnding))
            return item.get();
    }
    return nullptr;
}

TTimeValue* TTimeValueList::Find(TDateTime TimeEnding) const
{
    // The binary search below needs entries sorted by time; on an unsorted list it could miss a
    // match.
    if (!FAscending)
        return FindInOrder(TimeEnding);
    // The first entry that may lie inside the tolerance window (with a margin for
    // rounding); entries in order of time are also in the order they were added.
    const double window = 2 * MatchTolerance;
    // With a window of 0.002, looking up 10.0005 among 10.0000 and 10.0035 starts at the first
    // entry not before 9.9985. That is 10.0000, which is 0.0005 away and matches.
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), TimeEnding,
                                     [window](const std::unique_ptr<TTimeValue>& item, TDateTime t) {
                                         return item->TimeEnding() < t - window;
                                     });
    // The window is wider than the tolerance, so each candidate still has to pass the exact test.
    for (auto at = it; at != FItems.end() && (*at)->TimeEnding() <= TimeEnding + window; ++at) {
        if (SameInterval((*at)->TimeEnding(), TimeEnding))
            return at->get();
    }
    return nullptr;
}

void TTimeValueList::Append(std::unique_ptr<TTimeValue> item)
{
    // An equal time also clears the flag, since the order must be strictly rising. Both Add
    // methods append through here, which keeps the flag true to the contents.
    if (!FItems.empty() && !(item->TimeEnding() > FItems.back()->TimeEnding()))
        FAscending = false;
    FItems.push_back(std::move(item));
}

void TTimeValueList::Add(TDateTime TimeEnding, double Value, bool Overwrite)
{
    // A match keeps its own time-ending whether or not its value is replaced, so the order of the
    // list is unaffected.
    if (TTimeValue* match = Find(TimeEnding)) {
        if (Overwrite)
            match->SetValue(Value);
        return;
    }
    Append(std::make_unique<TTimeValue>(TimeEnding, Value));
}

void TTimeValueList::Add(TDateTime TimeEnding, const TTimeValue& TimeValue)
{
    TTimeValue* target = Find(TimeEnding);
    if (!target) {
        // NewInstance and the virtual Assign keep the class of TimeValue, so a descendant's extra
        // fields are not cut off. The new entry carries TimeValue's own time-ending; the
        // TimeEnding argument serves only for the search.
        std::unique_ptr<TTimeValue> item = TimeValue.NewInstance();
        item->Assign(TimeValue);
        Append(std::move(item));
        return;
    }
    // Has to be read before Assign, which overwrites the time in place.
    const TDateTime before = target->TimeEnding();
    target->Assign(TimeValue);
    // Assign may move the entry's time; the order is then no longer known.
    if (target->TimeEnding() != before)
        FAscending = false;
}

double TTimeValueList::Value(TDateTime TimeEnding) const
{
    const TTimeValue* match = Find(TimeEnding);
    return match ? match->Value() : std::numeric_limits<double>::quiet_NaN();
}

void TTimeValueList::SortByTime()
{
    if (FAscending)
        return;
    const auto earlier = [](const std::unique_ptr<TTimeValue>& a, const std::unique_ptr<TTimeValue>& b) {
        return a->TimeEnding() < b->TimeEnding();
    };
    std::stable_sort(FItems.begin(), FItems.end(), earlier);
    // Sorting alone does not make the times strictly rising: 3, 1, 2 becomes 1, 2, 3 and sets the
    // flag, but 3, 1, 1 becomes 1, 1, 3 and leaves it false, so look-ups keep scanning from the
    // front.
    FAscending = std::adjacent_find(FItems.begin(), FItems.end(),
                                    [](const std::unique_ptr<TTimeValue>& a, const std::unique_ptr<TTimeValue>& b) {
                                        return !(b->TimeEnding() > a->TimeEnding());
                                    })
                 == FItems.end();
}

void TTimeValueList::ClearBeforeDate(TDateTime aDate)
{
    // Both sides are compared as whole milliseconds, so a tiny floating-point difference does not
    // keep an entry that ends at aDate. Removing entries cannot disturb a rising order, so
    // FAscending needs no change.
    const std::int64_t limit = DateTimeToMilliseconds(aDate);
    std::erase_if(FItems, [limit](const std::unique_ptr<TTimeValue>& item) {
        return DateTimeToMilliseconds(item->TimeEnding()) <= limit;
    });
}

// TTimeseries

bool TTimeseries::SetDetails(const QString& Definition)
{
    TStringList parts;
    // Set before the text is split: group names such as "Live Dispatch" contain spaces, and only
    // commas may separate the parts.
    parts.SetStrictDelimiter(true);
    parts.SetCommaText(Definition);
    if (parts.Count() < 3)
        return false;
    const QString& group = parts[0];
    const QString& series = parts[1];
    const QString& element = parts[2];
    if (group.compare(u"Historical Demand", Qt::CaseInsensitive) == 0)
        return false;
    TUIMap map;
    if (!LiveMarketConstants::FindUIMap(series, group, map))
        return false;

    // Looked up before any member is written, because it throws for an unknown group and the
    // series must then be left as it was.
    const TFileSource source = FileSourceOfGroup(map.SourceName);
    FFileSource = source;
    // With element "NSW", a dispatch source and the friendly name "Price", this gives "NSW
    // Dispatch Price".
    FName = element + NameSuffix(source, map.ColumnName) + u' ' + map.FriendlyName;
    FColumnName = map.ColumnName;
    FAxis = map.Axis;
    // Region market IDs end in 1, so "NSW" becomes "NSW1"; an interconnector or constraint keeps
    // the element as its ID.
    FMarketID = map.Market == TUIMapMarket::mRegion ? element + u'1' : element;
    return true;
}

bool TTimeseries::IsHistoricalOperationalDemand() const
{
    // The combined dispatch source counts as historical here and as forecast in the next method,
    // while the operational demand source keeps the two in separate columns.
    return (FFileSource == TFileSource::fsDispatchAndPD || FFileSource == TFileSource::fsOperationalDemand) &&
           FColumnName == u"OPERATIONAL_DEMAND";
}

bool TTimeseries::IsForecastOperationalDemand() const
{
    return (FFileSource == TFileSource::fsDispatchAndPD && FColumnName == u"OPERATIONAL_DEMAND") ||
           (FFileSource == TFileSource::fsOperationalDemand && FColumnName == u"OPERATIONAL_DEMAND_FORECAST");
}

// TTimeseriesList

TTimeseriesList::~TTimeseriesList()
{
    if (FOwnsObjects) {
        for (TTimeseries* ts : FItems)
            delete ts;
    }
}

int TTimeseriesList::Add(TTimeseries* Value)
{
    // Duplicates are not checked. An owning list must not be given the same series twice, as its
    // destructor would delete it twice.
    FItems.push_back(Value);
    return Count() - 1;
}

TTimeseries* TTimeseriesList::Add()
{
    // Checked in every build: a series made here for a list that does not own it
    // would belong to nobody.
    if (!FOwnsObjects)
        throw EUnexpectedException(QStringLiteral("A new series needs a list that owns its series"));
    // The unique_ptr keeps the series until push_back has succeeded, so a failed allocation does
    // not leak it.
    auto ts = std::make_unique<TTimeseries>();
    FItems.push_back(ts.get());
    return ts.release();
}

void TTimeseriesList::ClearValues(TFileSource FileSource, const QString& ColumnName)
{
    for (TTimeseries* ts : FItems) {
        // Column names are compared with case here, unlike in Find. No lock is taken, so the
        // caller must hold it where a background fill may be running.
        if (ts->FileSource() == FileSource && (ColumnName.isEmpty() || ts->ColumnName() == ColumnName))
            ts->ClearValues();
    }
}

void TTimeseriesList::ClearValuesBeforeDate(TFileSource FileSource, TDateTime aDate, bool Lock)
{
    for (TTimeseries* ts : FItems) {
        if (ts->FileSource() != FileSource)
            continue;
        if (Lock) {
            // Each series is locked only while its own values are cleared, so the rest stay
            // available.
            std::lock_guard guard(*ts);
            ts->Values().ClearBeforeDate(aDate);
        } else {
            ts->Values().ClearBeforeDate(aDate);
        }
    }
}

TTimeseries* TTimeseriesList::Find(const TTimeseries& Comparison) const
{
    // The name plays no part: two series of the same source, column and market ID are the same to
    // this search, and the first one added wins.
    for (TTimeseries* ts : FItems) {
        if (ts->FileSource() == Comparison.FileSource() &&
            ts->ColumnName().compare(Comparison.ColumnName(), Qt::CaseInsensitive) == 0 &&
            ts->MarketID().compare(Comparison.MarketID(), Qt::CaseInsensitive) == 0)
            return ts;
    }
    return nullptr;
}

TTimeseries* TTimeseriesList::FindMtPasa(const QString& VariableName, const QString& MarketID,
                                          const QString& Name) const
{
    // Looks only at fsMTPASAdiff series. The name, compared with case, tells apart those that
    // share a column and market ID.
    for (TTimeseries* ts : FItems) {
        if (ts->FileSource() == TFileSource::fsMTPASAdiff &&
            ts->ColumnName().compare(VariableName, Qt::CaseInsensitive) == 0 &&
            ts->MarketID().compare(MarketID, Qt::CaseInsensitive) == 0 && ts->Name() == Name)
            return ts;
    }
    return nullptr;
}

// TSeriesDefinition

TSeriesDefinition::TSeriesDefinition(const QString& Details, TTimeseries* TS)
    : FDetails(Details), FTimeSeries(TS), FSeqNo(++SeriesDefinitionCount)
{
}

TSeriesDefinition* TSeriesDefinitions::Add(const QString& Name, std::unique_ptr<TSeriesDefinition> Definition)
{
    // An existing name is reused and its old definition freed, so pointers returned for it earlier
    // become invalid. Definition must not be null, because Any dereferences each entry unchecked.
    auto& slot = FItems[Name];
    slot = std::move(Definition);
    return slot.get();
}

TSeriesDefinition* TSeriesDefinitions::Find(const QString& Name) const
{
    const auto it = FItems.find(Name);
    return it == FItems.end() ? nullptr : it->second.get();
}

bool TSeriesDefinitions::Any(bool (TTimeseries::*test)() const) const
{
    for (const auto& [name, definition] : FItems) {
        // A definition may have no series; it is passed over and never satisfies a test.
        if (definition->TimeSeries() && (definition->TimeSeries()->*test)())
            return true;
    }
    return false;
}

bool TSeriesDefinitions::HasHistoricalOperationalDemand() const
{
    return Any(&TTimeseries::IsHistoricalOperationalDemand);
}
// A dispatch series of operational demand satisfies both this test and the historical one.
bool TSeriesDefinitions::HasForecastOperationalDemand() const { return Any(&TTimeseries::IsForecastOperationalDemand); }
bool TSeriesDefinitions::HasTradingPrice() const { return Any(&TTimeseries::IsTradingPrice); }

} // namespace qv
