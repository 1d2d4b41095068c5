/*
 * Stands in for the asynchronous price cache in tests and builds the datums it answers with.
 * Requests from the data manager are kept with their callbacks in the order made; a test then
 * completes one by its index, and a request whose context object has gone is dropped. The fixture
 * puts this cache in the global container before it makes the data manager, so requests land here.
 * Tear-down undoes the set-up in reverse and restores the shared transition date, with the base
 * fixture set up first and torn down last.
 */
#include "DataManagerPricesTestSupport.h"

#include "Container.h"
#include "DateTimeCore.h"
#include "Format.h"
#include "QuorvaneExceptions.h"
#include "Settings.h"
#include "ZuDatePeriod.h"
#include "ZuMarketDateTime.h"

#include <QDir>
#include <QFile>

namespace qv::test {

// ---- TScriptedAvalanche ------------------------------------------------------------------

TCancellationTokenPtr TScriptedAvalanche::GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                  const TSeriesSpec& Variable, TAvalancheFetchOptionSet options,
                                                  TAvalancheDataCallback SuccessCallback,
                                                  TAvalancheFailureCallback FailureCallback,
                                                  const QString& ServerCacheSerial, QObject* Context)
{
    // The ranges form appends the record, and the two dates are then set on that last record.
    // Ranges stays empty here, while in the ranges form Start and End stay unset, so a test can
    // tell the two forms apart.
    GetData(TDatePeriodRanges{}, Variable, options, std::move(SuccessCallback), std::move(FailureCallback),
            ServerCacheSerial, Context);
    Requests.back().Start = StartTime;
    Requests.back().End = EndTime;
    return Requests.back().Token;
}

TCancellationTokenPtr TScriptedAvalanche::GetData(const TDatePeriodRanges& DateRanges, const TSeriesSpec& Variable,
                                                  TAvalancheFetchOptionSet, TAvalancheDataCallback SuccessCallback,
                                                  TAvalancheFailureCallback FailureCallback,
                                                  const QString& ServerCacheSerial, QObject* Context)
{
    TCacheRequest r;
    r.Ranges = DateRanges;
    r.Spec = Variable;
    r.Serial = ServerCacheSerial;
    r.Success = std::move(SuccessCallback);
    r.Failure = std::move(FailureCallback);
    // Kept beside the QPointer because a destroyed context also reads as null. Without this flag a
    // request made with no context, which must be delivered, would look like one whose context has
    // gone, which must not.
    r.HadContext = Context != nullptr;
    r.Context = Context;
    Requests.push_back(std::move(r));
    // The caller gets the token held in the record, so signalling it in Fail is seen on both
    // sides.
    return Requests.back().Token;
}

bool TScriptedAvalanche::Answer(std::size_t index, const QList<ITimeSeriesDatumPtr>& datums)
{
    // An index with no request throws from at(). The record stays in place after delivery, so
    // later indexes don't shift and one request can be answered more than once.
    const TCacheRequest& r = Requests.at(index);
    if (!Deliverable(r))
        return false;
    r.Success(TListEnumerable<ITimeSeriesDatumPtr>::Create(datums));
    return true;
}

bool TScriptedAvalanche::Fail(std::size_t index, std::exception_ptr error, bool cancelled)
{
    const TCacheRequest& r = Requests.at(index);
    if (!Deliverable(r))
        return false;
    // Signalled before the callback runs, so the callback finds its token already cancelled.
    // Without the flag just the exception can tell it of a cancellation.
    if (cancelled)
        r.Token->Signal();
    r.Failure(std::move(error), r.Token);
    return true;
}

// The result holds indexes, ready to pass to Answer or Fail, not copies of the requests.
std::vector<std::size_t> TScriptedAvalanche::Of(TSeriesFileSource source) const
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < Requests.size(); ++i)
        if (Requests[i].Spec.FileSource == source)
            out.push_back(i);
    return out;
}

// ---- Canned datums -----------------------------------------------------------------------

QString RecordTime(TDateTime t)
{
    // Noon on 5 March 2024 gives "2024-03-05T12:00:00".
    return FormatDateTime(u"yyyy-mm-dd", t) + u'T' + FormatDateTime(u"hh:nn:ss", t);
}

ITimeSeriesDatumPtr TradingPriceDatum(const QString& region, TDateTime t, float rrp, float rop)
{
    // The time is the end of the half hour: for t = 12:30 the datum covers 12:00 to 12:30.
    TRestDataTradingPrice r;
    r.SETTLEMENTDATE = RecordTime(t);
    r.REGIONID = region;
    r.RRP = rrp;
    r.ROP = rop;
    return MakeDatum<TTimeSeriesRestGeneric<TRestDataTradingPrice>>(TDatePeriod::CreateFromTimeEnding(t, 30),
                                                                    std::move(r));
}

ITimeSeriesDatumPtr TradingSummaryDatum(const QString& region, TDatePeriod period, float rrp)
{
    TRestDataTradingSummary r;
    // The period converts to the time of its end, so interval 24 of 30 minutes is recorded as
    // 12:00.
    r.SETTLEMENTDATE = RecordTime(period.ToDateTime());
    r.REGIONID = region;
    r.RRP = rrp;
    return MakeDatum<TTimeSeriesRestGeneric<TRestDataTradingSummary>>(period, std::move(r));
}

ITimeSeriesDatumPtr DemandDatum(const QString& region, TDateTime t, float demand, bool forecast)
{
    // Generic because the actual and forecast records are separate types that share these three
    // field names.
    auto fill = [&](auto& r) {
        r.INTERVAL_DATETIME = RecordTime(t);
        r.REGIONID = region;
        r.OPERATIONAL_DEMAND = demand;
    };
    const TDatePeriod period = TDatePeriod::CreateFromTimeEnding(t, 30);
    if (forecast) {
        TRestOperationalDemandForecast r;
        fill(r);
        return MakeDatum<TTimeSeriesRestGeneric<TRestOperationalDemandForecast>>(period, std::move(r));
    }
    TRestOperationalDemandActual r;
    fill(r);
    return MakeDatum<TTimeSeriesRestGeneric<TRestOperationalDemandActual>>(period, std::move(r));
}

// ---- DataManagerPricesFixture ------------------------------------------------------------

void DataManagerPricesFixture::SetUp()
{
    DataManagerFixture::SetUp();
    // Read before a test can change the date, so that TearDown has the original to put back.
    FSavedTransition = ZuMarketDateTime::MarketDates().TransitionDate();
    Cache = std::make_shared<TScriptedAvalanche>();
    Avalanche = Cache;
    TContainer::Global().RegisterInstance<IAvalanche>(Cache);
    Log = std::make_unique<TLogCapture>();
    DM = Make();
}

std::vector<TLogMessage> DataManagerPricesFixture::LoggedLines()
{
    std::vector<TLogMessage> lines = Log->Lines();
    // The min keeps the erase inside the vector if fewer lines are held than at the mark. With a
    // mark of 3 and 5 lines, the last 2 remain.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(FLogMark, lines.size())));
    return lines;
}

int DataManagerPricesFixture::Logged(TLogLevel level, const QString& part)
{
    int count = 0;
    for (const TLogMessage& line : LoggedLines())
        count += line.FLogLevel == level && line.FMsg.contains(part) ? 1 : 0;
    return count;
}

void DataManagerPricesFixture::TearDown()
{
    // The data manager goes before the log capture, so what it logs while being destroyed still
    // has somewhere to go.
    DM.reset();
    Log.reset();
    ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, FSavedTransition);
    LatestDispatchTime = 0;
    DataManagerFixture::TearDown();
}

void DataManagerPricesFixture::SetToday(TDateTime marketNow)
{
    SetMarketNow(marketNow);
    // The data manager holds its own whole-day date apart from the clock, so both must be set. It
    // must exist by now, and a test that makes a new one has to call this again.
    TDataManagerPricesTestAccess::AESTDate(*DM) = static_cast<std::int32_t>(DateOf(marketNow));
}

void DataManagerPricesFixture::WriteHolidays(const QStringList& lines)
{
    // The last line is ended with a newline too; an empty list writes a single newline.
    Touch(TSettings::GetAppLocal(), QStringLiteral("Holidays.dat"), lines.join(u'\n').toUtf8() + '\n');
}

void DataManagerPricesFixture::SetTransitionDate(TIntDate date)
{
    ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, date);
}

} // namespace qv::test
