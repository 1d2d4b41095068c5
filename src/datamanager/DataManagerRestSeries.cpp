// Live series fetched from the REST service through the time-series cache (trading
// prices, operational demand), and the series a chart adds by its definition.
#include "DataManager.h"

#include "Exception.h"
#include "Logger.h"
#include "QuorvaneConstants.h"
#include "QuorvaneExceptions.h"
#include "RestApiDefs.h"
#include "ZuMarketDateTime.h"

#include <cmath>

namespace qv {

namespace DataManager {

// Separates a cancelled request from a real failure, so that the failure callbacks of both loaders
// below can leave without logging. A signalled token is enough by itself, whatever the error is.
// Without one the type of the error decides, and no error at all counts as not cancelled.
bool IsCancellation(const std::exception_ptr& error, const TCancellationTokenPtr& token)
{
    if (token && token->IsSignalled())
        return true;
    // std::rethrow_exception must not be given a null pointer, so this test has to stay ahead of
    // the try block.
    if (!error)
        return false;
    try {
        // An exception_ptr cannot be asked for its type directly; throwing it again and catching
        // it is the way to find out.
        std::rethrow_exception(error);
    } catch (const ECancelledException&) {
        return true;
    } catch (...) {
        // This also takes exceptions that do not derive from std::exception, so nothing thrown
        // here reaches the caller.
        return false;
    }
}

} // namespace DataManager

// File-local, named apart from the other data-manager files that share a unity batch.
namespace rest_series_detail {

// A number the record lacks (or a datum without its record) is missing, never 0.
double RecordValue(const TRestBase* record, float TRestElec::*elecField)
{
    // A dynamic_cast of a null pointer gives null, so a missing record and a record of another
    // type both end as NaN.
    const auto* elec = dynamic_cast<const TRestElec*>(record);
    const double v = elec ? static_cast<double>(elec->*elecField) : NaN;
    // Infinities become NaN too, so the caller gets either a finite number or NaN.
    return std::isfinite(v) ? v : NaN;
}

// Follows the same rule as RecordValue for demand records: no record, another record type or a
// value that is not finite gives NaN.
double DemandValue(const TRestBase* record)
{
    const auto* demand = dynamic_cast<const TRestOperationalDemand*>(record);
    const double v = demand ? static_cast<double>(demand->OPERATIONAL_DEMAND) : NaN;
    return std::isfinite(v) ? v : NaN;
}

// The record's own time-ending, else the end of the datum's period.
TDateTime DatumTimeEnding(const ITimeSeriesDatum& datum, const TRestBase* record)
{
    // A datum without a record still gets a time here, so its NaN is added at that time instead of
    // being left out.
    return record ? record->GetDateTimeEnding() : datum.GetTimestamp().ToDateTime();
}

// A null sequence and one that holds nothing but null datums both count as empty. The loaders walk
// the same values again after this test, so the sequence has to allow more than one pass.
bool IsEmpty(const TDatumEnumerable& values)
{
    if (!values)
        return true;
    for (const auto& datum : *values) {
        if (datum)
            return false;
    }
    return true;
}

// Both loaders ask at region level, with the series' market as the node; they differ just in
// variable and source.
TSeriesSpec RegionSpec(const TTimeseries& series, TVariable variable, TSeriesFileSource source)
{
    return TSeriesSpec::Create(TNodeType::Region, series.MarketID(), variable, source);
}

// What the callbacks of one operational-demand load share.
struct TDemandLoad
{
    // May be null: FillNewSeries passes no broadcast data.
    IBroadcastDataPtr BroadcastData;
    // Not owned. The callbacks write through this pointer after the loading method has returned,
    // so the series must stay alive until they are done.
    TTimeseries* Series = nullptr;
    // Requests still without an answer: 1 or 2 at the start, lowered by success and failure alike.
    int CallsInWait = 0;
    // The cut-off between actual and forecast values: forecasts are written just for times after
    // it.
    TDateTime LastActualDataDateTime = 0;
};

// Times are counted in days and a day has 1440 minutes, so this is 30 seconds. It absorbs rounding
// when two half-hourly times are compared, and is far too small to reach the next period.
constexpr double HalfMinute = 0.5 / 1440;

} // namespace rest_series_detail

using namespace rest_series_detail;

// ---- REST-fetched live series ----------------------------------------------------------

void TDataManager::LoadTradingPriceSeries(TTimeseries* Series, const IBroadcastDataPtr& BroadcastData)
{
    if (!Series)
        return;
    if (!FAvalanche)
        throw EUnexpectedException(QStringLiteral("The time-series cache is not registered"));
    // Any column other than RRP is loaded as ROP. The same flag later picks the record field, so
    // the requested variable and the field read from the answer stay in step.
    const bool rrp = Series->ColumnName() == QLatin1String("RRP");
    const TVariable variable = rrp ? TVariable::TradingRRP : TVariable::TradingROP;
    const TDatePeriodRanges ranges = ZuMarketDateTime::MarketDates().SplitDateRange(FAESTDate, FAESTDate + 1);
    // The result comes through one of two callbacks, the first for values and the second for
    // failures. They hold this manager and the bare series pointer, so both must outlive the
    // request.
    FAvalanche->GetData(
        ranges, RegionSpec(*Series, variable, TSeriesFileSource::RESTTradingPrice), {},
        [this, Series, BroadcastData, rrp](TDatumEnumerable values) {
            // Shutdown is tested before the series is touched. An empty answer leaves the old
            // values in place and announces nothing.
            if (ShuttingDown() || IsEmpty(values))
                return;
            {
                // One lock covers the whole batch, so a reader that takes the same lock never sees
                // half of it. The inner block ends the lock before the broadcast, so listeners are
                // not called while it is held.
                std::lock_guard lock(*Series);
                for (const auto& datum : *values) {
                    // IsEmpty has shown that at least one datum is not null, not that all of them
                    // are.
                    if (!datum)
                        continue;
                    const auto* record = dynamic_cast<const TRestBase*>(datum->AsObject());
                    const double v = RecordValue(record, rrp ? &TRestElec::RRP : &TRestElec::ROP);
                    Series->Values().Add(DatumTimeEnding(*datum, record), v, true);
                }
            }
            FOctopus->Broadcast(TNotificationType::ntElecTradingAvailable, BroadcastData, false);
        },
        [this](std::exception_ptr error, TCancellationTokenPtr token) {
            if (ShuttingDown() || DataManager::IsCancellation(error, token))
                return;
            GetLog()->Error(QStringLiteral("Error retrieving Trading Price data: ") + ExceptionMessage(error));
        },
        FElecTradingAPIServerCacheSerial, PricesContext());
}

void TDataManager::LoadOperationalDemandSeries(TTimeseries* Series, bool IncludeActual, bool IncludeForecast,
                                               const IBroadcastDataPtr& BroadcastData)
{
    // With neither part wanted there would be no request to count and no answer to wait for.
    if (!Series || (!IncludeActual && !IncludeForecast))
        return;
    if (!FAvalanche)
        throw EUnexpectedException(QStringLiteral("The time-series cache is not registered"));

    // Each callback holds a share of this state, so it lives on after this method returns and
    // until the last callback is gone.
    auto load = std::make_shared<TDemandLoad>();
    load->BroadcastData = BroadcastData;
    load->Series = Series;
    // Both requests are counted before either starts, so neither answer can see the
    // count of one alone.
    load->CallsInWait = (IncludeActual ? 1 : 0) + (IncludeForecast ? 1 : 0);
    const TDatePeriod current = TDatePeriod::CreateFromDateTime(LatestDispatchTime.load(), 30);
    const TDatePeriod previous = current - 1;
    // The cut-off starts at the previous half hour. It applies as it stands when forecasts are
    // loaded alone or answer before the actuals.
    load->LastActualDataDateTime = previous.ToDateTime();

    auto failure = [this, load](std::exception_ptr error, TCancellationTokenPtr token) {
        // The count goes down before the early return, so a failed or cancelled request does not
        // hold up the other one. If the actuals fail first, 2 becomes 1, and a forecast answer
        // then makes it 0 and broadcasts.
        --load->CallsInWait;
        if (ShuttingDown() || DataManager::IsCancellation(error, token))
            return;
        GetLog()->Error(QStringLiteral("Error retrieving Operational Demand data: ") + ExceptionMessage(error));
    };
    // A success callback: writes (datum, its time-ending, its value) under the series
    // lock, then, on every path, counts the answer in and broadcasts kind when it was
    // the last and not empty.
    using TWrite = std::function<void(TTimeseries&, TDateTime, double)>;
    // The callback that is returned owns its copies of before and write, since it runs when the
    // locals of this method no longer exist. An empty before means there is nothing to prepare.
    auto answer = [this, load](TNotificationType kind, std::function<void(TTimeseries&)> before, TWrite write) {
        return [this, load, kind, before = std::move(before), write = std::move(write)](TDatumEnumerable values) {
            const bool ok = !ShuttingDown() && !IsEmpty(values);
            // The destructor does the counting, so it happens on the early return as well as at
            // the end. Being declared ahead of the lock, atEnd is destroyed after it, and the
            // broadcast therefore runs with the series unlocked. Moving it below the lock would
            // reverse that.
            struct TFinally
            {
                std::function<void()> F;
                ~TFinally() { F(); }
            } atEnd{[&] {
                if (ShuttingDown())
                    return;
                // With two requests the first answer brings the count from 2 to 1 and stays
                // silent; the second brings it to 0 and broadcasts its own kind.
                --load->CallsInWait;
                if (ok && load->CallsInWait < 1)
                    FOctopus->Broadcast(kind, load->BroadcastData, false);
            }};
            if (!ok)
                return;
            TTimeseries& series = *load->Series;
            std::lock_guard lock(series);
            // Runs under the lock and just for an answer with data, so an empty answer cannot wipe
            // the values already there.
            if (before)
                before(series);
            for (const auto& datum : *values) {
                if (!datum)
                    continue;
                const auto* record = dynamic_cast<const TRestBase*>(datum->AsObject());
                write(series, DatumTimeEnding(*datum, record), DemandValue(record));
            }
        };
    };

    if (IncludeActual) {
        FAvalanche->GetData(
            TDatePeriod::Create(FAESTDate - 1, 1, 30), TDatePeriod::Create(FAESTDate + 1, 1, 30),
            RegionSpec(*Series, TVariable::OperationalDemand, TSeriesFileSource::RESTOperationalDemandActual), {},
            answer(TNotificationType::ntOperationalDemandHistoricalAvailable, {},
                   [load](TTimeseries& series, TDateTime t, double v) {
                       // Each actual value moves the cut-off to its own time. It ends at the last
                       // datum walked, so this relies on the values coming in time order.
                       load->LastActualDataDateTime = t;
                       series.Values().Add(t, v, true);
                   }),
            failure, FOperationalDemandHistoricalAPIServerCacheSerial, PricesContext());
    }
    if (IncludeForecast) {
        // The request starts at the previous half hour, but a value at the cut-off itself is
        // dropped. With actuals up to 10:00, a forecast for 10:00 is left out and one for 10:30 is
        // written.
        FAvalanche->GetData(
            previous, TDatePeriod::Create(FAESTDate + 8, 1, 30),
            RegionSpec(*Series, TVariable::OperationalDemand, TSeriesFileSource::RESTOperationalDemandForecast), {},
            answer(
                TNotificationType::ntOperationalDemandForecastAvailable,
                [](TTimeseries& series) {
                    // Just a pure forecast series is cleared. A series that shows actuals and
                    // forecasts together would lose its actual values here.
                    if (series.FileSource() == TFileSource::fsOperationalDemand
                        && series.ColumnName() == QLatin1String("OPERATIONAL_DEMAND_FORECAST"))
                        series.ClearValues();
                },
                [load](TTimeseries& series, TDateTime t, double v) {
                    // Actual values already written are kept.
                    if (t > load->LastActualDataDateTime + HalfMinute)
                        series.Values().Add(t, v, true);
                }),
            failure, FOperationalDemandForecastAPIServerCacheSerial, PricesContext());
    }
}

// ---- Adding a live series --------------------------------------------------------------

TTimeseries* TDataManager::AddSeries(const QString& Definition, TSeriesDefinitions& ChartList,
                                     TThreadProcedure UpdateChart)
{
    // Reaches just the dispatch, SCADA and price revision files in FillNewSeries; the other
    // sources ignore it. Without settings it is 0.
    const int daysBack = FAppSettings && FAppSettings->GetBooleanDefault(QStringLiteral("ExtendLiveDispatch2"), false)
                             ? 2
                             : 0;
    // The definition is first read into a throwaway series, so a text that cannot be parsed
    // returns null before either list has changed.
    TTimeseries probe;
    if (!probe.SetDetails(Definition))
        return nullptr;

    // The chart list keeps one entry per definition text, which points to the series held in
    // FSeriesList.
    auto remember = [&](TTimeseries* series) {
        if (!ChartList.Find(Definition))
            ChartList.Add(Definition, std::make_unique<TSeriesDefinition>(Definition, series));
    };
    // A series that is already there is shared: nothing is loaded, and the chart can be drawn at
    // once from the values it has.
    if (TTimeseries* existing = FSeriesList->Find(probe)) {
        remember(existing);
        if (UpdateChart)
            UpdateChart();
        return existing;
    }

    TTimeseries* series = FSeriesList->Add();
    series->SetDetails(Definition);
    remember(series);
    // Without a chart callback the series is registered but not filled here.
    if (!UpdateChart)
        return series;

    // Only the new series is written, so the others are not loaded twice.
    FSeriesUpdateList = std::make_unique<TTimeseriesList>(false);
    // The update list has to hold the new series before FillNewSeries runs, because the loaders
    // work from that list.
    FSeriesUpdateList->Add(series);
    FillNewSeries(*series, daysBack);
    // REST series announce their values on the hub when they arrive.
    if (!series->IsTradingPrice() && !series->IsOperationalDemand())
        UpdateChart();
    return series;
}

// Picks the loaders by file source. File sources are read during this call, while trading price
// and operational demand just start a request whose callbacks write to the series later.
void TDataManager::FillNewSeries(TTimeseries& series, int daysBack)
{
    using TLoad = void (TDataManager::*)(const QString&);
    // Each listing is copied: a loader may list files itself.
    auto newestOfToday = [&](const QString& prefix, const QString& excluded, const char* name, TLoad load) {
        QStringList files;
        ListFiles(FLiveFolder, prefix, QStringLiteral("csv"), files, 0, excluded);
        if (!files.isEmpty()) {
            // Takes the last name as the newest, which relies on the order in which ListFiles
            // returns them.
            const QString path = LivePath(files.last());
            // The closure refers to path and load by reference, so RunLoader has to call it before
            // it returns.
            RunLoader(name, path, [&] { (this->*load)(path); });
        }
    };
    auto newestOfAnyDate = [&](const QString& prefix, const char* name, TLoad load) {
        QStringList files;
        // Passes -1 where newestOfToday passes 0, so files of earlier days are found as well.
        ListFiles(FLiveFolder, prefix, QStringLiteral("csv"), files, -1);
        if (!files.isEmpty()) {
            const QString path = LivePath(files.last());
            RunLoader(name, path, [&] { (this->*load)(path); });
        }
    };
    // Takes a std::function rather than a member pointer because UpdateDispatchScada needs a
    // second argument.
    auto everyOfSpan = [&](const QString& prefix, const char* name, const std::function<void(const QString&)>& load) {
        QStringList files;
        ListFiles(FLiveFolder, prefix, QStringLiteral("csv"), files, daysBack);
        for (const QString& file : files) {
            const QString path = LivePath(file);
            RunLoader(name, path, [&] { load(path); });
        }
    };

    using FS = TFileSource;
    using DM = TDataManager;
    const FS source = series.FileSource();
    const bool demandColumn = series.ColumnName() == QLatin1String("OPERATIONAL_DEMAND");
    switch (source) {
    case FS::fsDispatchAndPD:
    case FS::fsDispatch:
    case FS::fsP5:
    case FS::fsP30:
        // The demand column comes from REST for all four of these sources, actuals and forecasts
        // together, and no file is read for it.
        if (demandColumn) {
            LoadOperationalDemandSeries(&series, true, true, nullptr);
            return;
        }
        // The three tests are not exclusive: fsDispatchAndPD passes each of them and loads all the
        // groups, while fsP30, fsP5 and fsDispatch load one group each.
        if (source == FS::fsDispatchAndPD || source == FS::fsP30)
            newestOfToday(QStringLiteral("PUBLIC_PREDISPATCHIS_"), {}, "UpdatePreDispatch", &DM::UpdatePreDispatch);
        // The sensitivities files begin with this prefix too. Without the exclusion one of them
        // could be the last in the list and go to the wrong loader.
        if (source == FS::fsDispatchAndPD || source == FS::fsP5)
            newestOfToday(QStringLiteral("PUBLIC_P5MIN_"), QStringLiteral("PUBLIC_P5MIN_SENSITIVITIES_"),
                          "UpdatePreDisp5min", &DM::UpdatePreDisp5min);
        if (source == FS::fsDispatchAndPD || source == FS::fsDispatch) {
            everyOfSpan(QStringLiteral("PUBLIC_DISPATCHIS_"), "UpdateDispatch",
                        [this](const QString& f) { UpdateDispatch(f); });
            everyOfSpan(QStringLiteral("PUBLIC_DISPATCHSCADA_"), "UpdateDispatchScada",
                        [this](const QString& f) { UpdateDispatchScada(f, false); });
            everyOfSpan(QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_"), "UpdatePriceRevision",
                        [this](const QString& f) { UpdatePriceRevision(f); });
        }
        return;
    case FS::fsP5PriceSensitivities:
        newestOfToday(QStringLiteral("PUBLIC_P5MIN_SENSITIVITIES_"), {}, "UpdatePriceSensitivities5min",
                      &DM::UpdatePriceSensitivities5min);
        return;
    case FS::fsP30PriceSensitivities:
        newestOfToday(QStringLiteral("PUBLIC_PREDISPATCH_SENSITIVITIES_"), {}, "UpdatePriceSensitivities30min",
                      &DM::UpdatePriceSensitivities30min);
        return;
    case FS::fsSTPASA:
        newestOfToday(QStringLiteral("PUBLIC_STPASA_"), {}, "UpdateSTPASA", &DM::UpdateSTPASA);
        return;
    case FS::fsNetwork: {
        QString file;
        // The file name is filled in by the call, and is used just when the call reports success.
        if (GetLatestNetworkOutageFile(false, file))
            RunLoader("UpdateNetworkOutages", file, [&] { UpdateNetworkOutages(file); });
        return;
    }
    case FS::fsMTPASA:
        // The underscore at the end keeps the region availability files, which have their own case
        // below, out of this list.
        newestOfAnyDate(QStringLiteral("PUBLIC_MTPASA_"), "UpdateMTPASA", &DM::UpdateMTPASA);
        return;
    case FS::fsMTPASAregAvail:
        newestOfAnyDate(QStringLiteral("PUBLIC_MTPASAREGIONAVAILABILITY_"), "UpdateMTPASARegAvail",
                        &DM::UpdateMTPASARegAvail);
        return;
    case FS::fsTradingPrice:
        LoadTradingPriceSeries(&series, nullptr);
        return;
    case FS::fsOperationalDemand:
        // Exactly one part is requested: actuals for the OPERATIONAL_DEMAND column, forecasts for
        // any other.
        LoadOperationalDemandSeries(&series, demandColumn, !demandColumn, nullptr);
        return;
    default:
        break;
    }
    // Reached through the default case, so a new file source needs a case of its own above.
    throw Exception(QStringLiteral("FileSource not handled in TDataManager.AddSeries"));
}

} // namespace qv
