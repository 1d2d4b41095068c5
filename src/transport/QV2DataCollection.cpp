#include "QV2DataCollection.h"

#include "Session.h"
#include "ZuNemMarket.h"

#include <cmath>

namespace qv {

namespace {

constexpr TIntDate QV2InitialMWFrom = 39814;    // 1 January 2009

ITimeSeriesDatumPtr QV2NoValue(int) { return {}; }

// The record or unit field a series stands for on a day; false for series that are
// not one.
bool RecordQueryOf(const TSeriesSpec& series, TIntDate QV2Date, TQV2SeriesQuery& query)
{
    if (series.FileSource != TSeriesFileSource::Dispatch)
        return false;
    query.Name = series.NodeName;
    switch (series.NodeType) {
    case TNodeType::GenUnit:
        // As the enumerator's unit getters read them.
        query.Direction = series.Direction;
        query.ChangeSign = true;
        switch (series.Variable) {
        case TVariable::Initial:
            query.Field = QV2Date >= QV2InitialMWFrom ? TQV2RecordField::UnitInitialMW : TQV2RecordField::UnitTarget;
            return true;
        case TVariable::Target: query.Field = TQV2RecordField::UnitTarget; return true;
        default: return false;
        }
    case TNodeType::Region:
        switch (series.Variable) {
        case TVariable::DispatchRRP: query.Field = TQV2RecordField::RegionPrice; return true;
        case TVariable::ScheduledDemand: query.Field = TQV2RecordField::RegionDemand; return true;
        case TVariable::NonSchedGen: query.Field = TQV2RecordField::RegionIntermittent; return true;
        case TVariable::Gen: query.Field = TQV2RecordField::RegionGeneration; return true;
        case TVariable::Avail: query.Field = TQV2RecordField::RegionAvailability; return true;
        default: return false;
        }
    case TNodeType::Interc:
        switch (series.Variable) {
        case TVariable::Flow: query.Field = TQV2RecordField::InterconnectorFlow; return true;
        case TVariable::ImportLimit: query.Field = TQV2RecordField::InterconnectorImportLimit; return true;
        case TVariable::ExportLimit: query.Field = TQV2RecordField::InterconnectorExportLimit; return true;
        default: return false;
        }
    default: return false;
    }
}

} // namespace

TQV2DataCollection::TQV2DataCollection(const TSeriesSpec& Series, TDatePeriod StartTime, TDatePeriod EndTime)
    : FNumValues(EndTime - StartTime), FStartTime(StartTime), FSeries(Series)
{
}

std::vector<double> TQV2DataCollection::ReadValues()
{
    std::vector<double> values;
    if (ReadNumbers(values, nullptr))
        return values;
    values.assign(static_cast<std::size_t>(std::max(FNumValues, 0)), std::numeric_limits<double>::quiet_NaN());
    std::size_t i = 0;
    for (auto e = GetEnumerator(); e->MoveNext(); ++i)
        if (const ITimeSeriesDatumPtr& datum = e->GetCurrent())
            values[i] = datum->AsFloat();
    return values;
}

bool TQV2DataCollection::ReadItems(std::vector<ITimeSeriesDatumPtr>& items)
{
    std::vector<double> values;
    std::vector<bool> present;
    if (!ReadNumbers(values, &present))
        return false;
    items.assign(values.size(), nullptr);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (present[i])
            items[i] = MakeDatum<TFloatTimeSeriesDatum>(values[i], FStartTime + static_cast<std::int32_t>(i));
    return true;
}

bool TQV2DataCollection::ReadNumbers(std::vector<double>& values, std::vector<bool>* present)
{
    TDatePeriod period = FStartTime - TQV2DataEnumerator::MarketDayShift;
    TQV2SeriesQuery query;
    if (!RecordQueryOf(FSeries, period.Date, query))
        return false;
    values.assign(static_cast<std::size_t>(std::max(FNumValues, 0)), std::numeric_limits<double>::quiet_NaN());
    if (present)
        present->assign(values.size(), false);
    std::array<double, QV2::DispatchPeriods> day;
    bool found = false;
    for (std::size_t i = 0; i < values.size();) {
        RecordQueryOf(FSeries, period.Date, query);
        TQV2Cache::ReadSeries(period.Date, std::span(&query, 1), day, std::span(&found, 1));
        const auto first = static_cast<std::size_t>(period.Period - 1);
        const std::size_t n = std::min(day.size() - first, values.size() - i);
        std::copy_n(day.begin() + static_cast<std::ptrdiff_t>(first), n, values.begin() + static_cast<std::ptrdiff_t>(i));
        // A record's item is there, NaN or not, on every day that holds the record; a
        // unit's only where it has a value.
        if (present && found)
            for (std::size_t k = i; k < i + n; ++k)
                (*present)[k] = !query.IsUnit() || !std::isnan(values[k]);
        i += n;
        period += static_cast<std::int32_t>(n);
    }
    return true;
}

IEnumeratorPtr<ITimeSeriesDatumPtr> TQV2DataCollection::GetEnumerator()
{
    return std::make_shared<TQV2DataEnumerator>(shared_from_this());
}

TDatePeriod TQV2DataEnumerator::DatePeriodOf(TIntDate QV2Date, int Interval)
{
    return TDatePeriod::Create(QV2Date, Interval, 5) + MarketDayShift;
}

TQV2DataEnumerator::TQV2DataEnumerator(std::shared_ptr<IHistoricalDataCollection> Collection)
    : FCollection(std::move(Collection))
{
    const TDatePeriod start = FCollection->GetStartTime();
    FEnd = start + FCollection->GetCount();
    FQV2DatePeriodIterator = start - MarketDayShift;
    LoadDay(FQV2DatePeriodIterator.Date);
}

void TQV2DataEnumerator::LoadDay(TIntDate QV2Date)
{
    const TSeriesSpec series = FCollection->GetSeries();
    TQV2SeriesQuery query;
    if (RecordQueryOf(series, QV2Date, query)) {
        FCurrentQV2.reset();
        bool found = false;
        TQV2Cache::ReadSeries(QV2Date, std::span(&query, 1), FDayValues, std::span(&found, 1));
        FSelective = true;
        FDayHasSeries = found;
        FUnit = query.IsUnit();
        FQV2Date = QV2Date;
        return;
    }
    FCurrentQV2.reset(); // one day held at a time
    FCurrentQV2 = TQV2Cache::GetEntry(QV2Date);
    FSelective = false;
    FQV2Date = QV2Date;
    FValueGetter = GetValueGetter(series);
}

bool TQV2DataEnumerator::MoveNext()
{
    if (FQV2DatePeriodIterator + MarketDayShift >= FEnd)
        return false;
    // Nothing moves before the day loaded: after a failed load the next call tries that
    // day again instead of reading through the old day's values.
    if (FQV2DatePeriodIterator.Date != FQV2Date)
        LoadDay(FQV2DatePeriodIterator.Date);
    const int n = FQV2DatePeriodIterator.Period;
    if (!FSelective) {
        FCurrent = FValueGetter(n);
    } else {
        // A record's item is there, NaN or not, on every day that holds the record; a
        // unit's only where it has a value, as its getter gives them.
        const double value = FDayValues[static_cast<std::size_t>(n - 1)];
        if (FDayHasSeries && !(FUnit && std::isnan(value)))
            FCurrent = MakeDatum<TFloatTimeSeriesDatum>(value, DatePeriodOf(FQV2Date, n));
        else
            FCurrent = nullptr;
    }
    FQV2DatePeriodIterator += 1;
    return true;
}

TValueGetterFunc TQV2DataEnumerator::GetValueGetter(const TSeriesSpec& Series)
{
    // The record and unit series are read without the whole day (LoadDay): what is left
    // here needs it.
    if (Series.FileSource != TSeriesFileSource::Dispatch)
        return QV2NoValue;
    const TQuorvaneFile& day = FCurrentQV2->GetEntry();
    if (Series.NodeType == TNodeType::GenUnit && Series.Variable == TVariable::BidStack) {
        const int index = day.UnitIndex(Series.NodeName, Series.Direction);
        if (index < 0)
            return QV2NoValue;
        // Session's registry, on the day's own date, an invalid factor left as it is.
        const auto lossFactor = static_cast<float>(
            Session::GetMarketData()->LossFactor(Series.NodeName, day.FileDate(), Series.Direction, false));
        const TPowerFlowDirection direction = Series.Direction;
        // The getters read the day the enumerator holds when they are called.
        return [this, index, lossFactor, direction](int n) -> ITimeSeriesDatumPtr {
            return MakeDatum<TBidStackTimeSeriesDatum>(
                FCurrentQV2->GetEntry().GetBidStackForPeriod(index, n, lossFactor, direction, true), DatePeriodOf(FQV2Date, n));
        };
    }
    if (Series.NodeType == TNodeType::Constraints && Series.Variable == TVariable::Listing)
        return [this](int n) -> ITimeSeriesDatumPtr {
            return MakeDatum<TConstraintsTimeSeriesDatum>(FCurrentQV2->GetEntry().GetConstraintsForPeriod(n),
                                                          DatePeriodOf(FQV2Date, n));
        };
    return QV2NoValue;
}

} // namespace qv
