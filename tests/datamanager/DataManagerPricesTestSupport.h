#pragma once
// What the price and REST-series tests share: a cache that records each asynchronous
// request and answers only when a test says so (in the order the test chooses), canned
// REST datums, and access to the data manager's price operations.

#include "DataManagerTestSupport.h"
#include "LogCapture.h"
#include "RestApiDefs.h"
#include "TimeSeriesDatum.h"

#include <QPointer>

#include <optional>

namespace qv {

class TDataManagerPricesTestAccess
{
public:
    static void TradingPeriodPrices(TDataManager& dm) { dm.CalculateTradingPeriodPrices(); }
    static void FlatPeakOffPeak(TDataManager& dm) { dm.CalculateFlatPeakOffPeak(); }
    static void LoadQuarterToDate(TDataManager& dm) { dm.LoadAndCalculateQuarterToDatePrices(); }
    static void QuarterToDate(TDataManager& dm, bool isQuarter) { dm.CalculateQuarterToDatePrices(isQuarter); }
    static void LoadTradingPrices(TDataManager& dm, TTimeseries* series, const IBroadcastDataPtr& data)
    {
        dm.LoadTradingPriceSeries(series, data);
    }
    static void LoadDemand(TDataManager& dm, TTimeseries* series, bool actual, bool forecast,
                           const IBroadcastDataPtr& data)
    {
        dm.LoadOperationalDemandSeries(series, actual, forecast, data);
    }
    static void FillNewSeries(TDataManager& dm, TTimeseries& series, int daysBack)
    {
        dm.FillNewSeries(series, daysBack);
    }
    static std::int32_t& AESTDate(TDataManager& dm) { return dm.FAESTDate; }
    // Called before each loader with its name and file; false skips the loader.
    static void SetLoaderProbe(TDataManager& dm, std::function<bool(const char*, const QString&)> probe)
    {
        dm.FLoaderProbe = std::move(probe);
    }
    static bool& RecalculateQuarter(TDataManager& dm) { return dm.RecalculateCurrentQuarterPrices; }
    static TTimeseriesList& UpdateList(TDataManager& dm) { return *dm.FSeriesUpdateList; }
    static const QString& TradingSerial(TDataManager& dm) { return dm.FElecTradingAPIServerCacheSerial; }
};

namespace test {

// One asynchronous request as the data manager made it.
struct TCacheRequest
{
    std::optional<TDatePeriod> Start, End; // the period form
    TDatePeriodRanges Ranges;              // the ranges form
    TSeriesSpec Spec;
    QString Serial;
    TAvalancheDataCallback Success;
    TAvalancheFailureCallback Failure;
    bool HadContext = false;
    QPointer<QObject> Context;
    TCancellationTokenPtr Token = std::make_shared<TCancellationToken>();
};

// Records the asynchronous requests; Answer and Fail deliver, as the real cache does,
// nothing to a context that has gone.
class TScriptedAvalanche final : public TDataManagerAvalanche
{
public:
    std::vector<TCacheRequest> Requests;

    TCancellationTokenPtr GetData(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                  TAvalancheFetchOptionSet, TAvalancheDataCallback SuccessCallback,
                                  TAvalancheFailureCallback FailureCallback, const QString& ServerCacheSerial,
                                  QObject* Context) override;
    TCancellationTokenPtr GetData(const TDatePeriodRanges& DateRanges, const TSeriesSpec& Variable,
                                  TAvalancheFetchOptionSet, TAvalancheDataCallback SuccessCallback,
                                  TAvalancheFailureCallback FailureCallback, const QString& ServerCacheSerial,
                                  QObject* Context) override;

    // False when the delivery was dropped (its context is gone).
    bool Answer(std::size_t index, const QList<ITimeSeriesDatumPtr>& datums);
    bool Fail(std::size_t index, std::exception_ptr error, bool cancelled = false);
    // The requests of one file source, in the order made.
    std::vector<std::size_t> Of(TSeriesFileSource source) const;

private:
    bool Deliverable(const TCacheRequest& r) const { return !r.HadContext || !r.Context.isNull(); }
};

// hh:mm of the day.
inline TDateTime At(TDateTime day, int h, int m) { return day + (h * 60 + m) / 1440.0; }
// "yyyy-mm-ddThh:nn:ss" of a market time.
QString RecordTime(TDateTime t);
// A trading price ending at t, with RRP and ROP.
ITimeSeriesDatumPtr TradingPriceDatum(const QString& region, TDateTime t, float rrp, float rop);
// A trading summary row for the period (date, period, interval).
ITimeSeriesDatumPtr TradingSummaryDatum(const QString& region, TDatePeriod period, float rrp);
// An operational demand row ending at t.
ITimeSeriesDatumPtr DemandDatum(const QString& region, TDateTime t, float demand, bool forecast);

// The data manager over the scripted cache, the market date set to the clock's.
class DataManagerPricesFixture : public DataManagerFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the market clock and the data manager's market date to it.
    void SetToday(TDateTime marketNow);
    // Writes "Holidays.dat" with the lines "<region>,dd/mm/yyyy".
    static void WriteHolidays(const QStringList& lines);
    // Sets the five-minute transition date for the test (restored at the end).
    static void SetTransitionDate(TIntDate date);

    // Lines logged from now on are the ones Logged and LoggedLines see.
    void MarkLog() { FLogMark = Log->Lines().size(); }
    std::vector<TLogMessage> LoggedLines();
    int Logged(TLogLevel level, const QString& part);

    // Before the data manager: its logger is resolved once.
    std::unique_ptr<TLogCapture> Log;
    std::shared_ptr<TScriptedAvalanche> Cache;
    std::unique_ptr<TDataManager> DM;

private:
    TIntDate FSavedTransition = 0;
    std::size_t FLogMark = 0;
};

} // namespace test
} // namespace qv
