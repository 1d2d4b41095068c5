// The REST-fetched series and the quarter-to-date history through the real cache
// service, fed by a data source with canned datums: deliveries come back on the UI
// thread, and none reaches a data manager that has gone.
#include "DataManagerPricesTestSupport.h"

#include "Avalanche.h"
#include "AvalancheDataSetFactory.h"
#include "Container.h"
#include "DateTimeCore.h"
#include "HistoricalDataSource.h"
#include "ZuMarketDateTime.h"
#include "ThreadDispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

using namespace qv;
using namespace qv::test;

namespace prices_cache_test {

using A = TDataManagerPricesTestAccess;

// Answers each request with the canned datums of its node and file source placed at
// their periods (null where there is none); records the requests.
class TCannedSource final : public IHistoricalDataSource
{
public:
    using TKey = std::pair<QString, TSeriesFileSource>;

    void Add(const QString& node, TSeriesFileSource source, const ITimeSeriesDatumPtr& datum)
    {
        // Add runs on the test's thread while GetData may run on a fetch thread, so the lock
        // guards both the map and the request counter.
        std::lock_guard lock(FLock);
        FCanned[{node, source}].push_back(datum);
    }
    // Milliseconds each answer takes.
    std::atomic<int> Delay{0};
    int Requests() const
    {
        std::lock_guard lock(FLock);
        return FRequests;
    }

    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                         const TSeriesSpec& Variable, const TCancellationTokenPtr& token,
                                                         const QString&) override
    {
        // Sleeps before taking the lock, so slow answers to concurrent requests overlap instead of
        // queuing, and Requests() stays responsive meanwhile.
        QThread::msleep(static_cast<unsigned long>(Delay.load()));
        std::lock_guard lock(FLock);
        // Counts the request before the cancellation check, so one that ends by ThrowIfSignalled
        // still shows in Requests().
        ++FRequests;
        if (token)
            token->ThrowIfSignalled();
        // For an unknown key operator[] inserts an empty vector, which makes this a write to the
        // map that needs the lock; the answer is then a list of nulls.
        const auto& canned = FCanned[{Variable.NodeName, Variable.FileSource}];
        QList<ITimeSeriesDatumPtr> items;
        // EndTime is exclusive. Each period yields exactly one item, so position k of the list
        // belongs to StartTime + k. If two canned datums share a period, the one added later wins.
        for (TDatePeriod p = StartTime; p < EndTime; p = p + 1) {
            ITimeSeriesDatumPtr found;
            // 1e-6 days is about 0.09 seconds: enough for rounding in the date arithmetic, far
            // less than a five-minute period.
            for (const auto& d : canned)
                if (std::abs(d->GetTimestamp().ToDateTime() - p.ToDateTime()) < 1e-6)
                    found = d;
            items.append(found);
        }
        return TListEnumerable<IHistoricalDataCollectionPtr>::Create(
            {std::make_shared<TListHistoricalDataCollection>(Variable, StartTime, items)});
    }

private:
    mutable std::mutex FLock;
    std::map<TKey, std::vector<ITimeSeriesDatumPtr>> FCanned;
    int FRequests = 0;
};

// Runs the deliveries until done holds (or five seconds pass), then a little longer,
// so that a late delivery would still arrive. Range fetches run on threads of their own.
void Settle(const std::function<bool()>& done = [] { return true; })
{
    QElapsedTimer timer;
    timer.start();
    // done is polled between event rounds because the deliveries it waits for run inside
    // processEvents on this thread. Running out of time is no failure in itself; the assertions
    // that follow report it.
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    const qint64 until = timer.elapsed() + 100;
    while (timer.elapsed() < until) {
        // Waits for pool tasks first and then handles events, so a delivery posted by a task that
        // has just finished runs in the same round.
        ThreadDispatch::TaskPool()->waitForDone(10);
        QCoreApplication::processEvents();
    }
}

} // namespace prices_cache_test

using namespace prices_cache_test;

// Replaces the fixture's data manager with one that works on a real TAvalanche over Source, with
// the clock at 12:07 on 3 July 2024.
class DataManagerPricesCacheTest : public DataManagerPricesFixture
{
protected:
    void SetUp() override
    {
        DataManagerPricesFixture::SetUp();
        SetTransitionDate(EncodeDate(2021, 10, 1));
        // The first data manager goes before the service is registered, and its replacement is
        // made afterwards, so that it finds this service in the container.
        DM.reset();
        auto null = std::make_shared<TNullHistoricalDataSource>();
        Service = TAvalanche::Create(std::make_shared<TAvalancheDataSetFactory>(null, Source, null));
        TContainer::Global().RegisterInstance<IAvalanche>(Service);
        DM = Make();
        Day = EncodeDate(2024, 7, 3);
        SetToday(At(Day, 12, 7));
    }
    void TearDown() override
    {
        // Lets outstanding fetches and their deliveries run out while Source and Service still
        // exist.
        Settle();
        DataManagerPricesFixture::TearDown();
    }

    std::shared_ptr<TCannedSource> Source = std::make_shared<TCannedSource>();
    std::shared_ptr<TAvalanche> Service;
    TDateTime Day = 0;
};

TEST_F(DataManagerPricesCacheTest, TradingPricesArriveThroughTheCache)
{
    // Hourly values 100, 110 ... 140, on both sides of the 12:07 clock.
    for (int h = 10; h <= 14; ++h)
        Source->Add(QStringLiteral("QLD1"), TSeriesFileSource::RESTTradingPrice,
                    TradingPriceDatum(QStringLiteral("QLD1"), At(Day, h, 0), static_cast<float>(h * 10), 1));
    TTimeseries* s = DM->SeriesList().Add();
    s->SetFileSource(TFileSource::fsTradingPrice);
    s->SetColumnName(QStringLiteral("RRP"));
    s->SetMarketID(QStringLiteral("QLD1"));
    int announced = 0;
    const auto reference = Hub->RegisterNotify(
        {TNotificationType::ntElecTradingAvailable}, [&](TNotificationType, const IBroadcastDataPtr&) { ++announced; },
        QStringLiteral("test"), 500, false);
    A::LoadTradingPrices(*DM, s, nullptr);
    EXPECT_EQ(s->Values().Count(), 0); // not before the answer
    Settle([&] { return announced > 0; });
    EXPECT_GE(Source->Requests(), 1);
    // Settle's extra 100 milliseconds would let a second announcement show up here.
    EXPECT_EQ(announced, 1);
    for (int h = 10; h <= 14; ++h)
        EXPECT_EQ(s->Values().Value(At(Day, h, 0)), h * 10) << h;
}

TEST_F(DataManagerPricesCacheTest, QuarterHistoryThroughTheCache)
{
    // Two full days, 1 and 2 July, of 288 five-minute summaries per region: 576 intervals at 80,
    // with none missing.
    for (const auto& region : DM->Current().Regions())
        for (TIntDate d = EncodeDate(2024, 7, 1); d < Day; ++d)
            for (int p = 1; p <= 288; ++p)
                Source->Add(region->Code(), TSeriesFileSource::RESTTrading,
                            TradingSummaryDatum(region->Code(), TDatePeriod::Create(d, p, 5), 80));
    MarkLog();
    A::LoadQuarterToDate(*DM);
    Settle([&] { return Logged(TLogLevel::Info, QStringLiteral("Current quarter spot prices calculated")) > 0; });
    EXPECT_EQ(Logged(TLogLevel::Info, QStringLiteral("Current quarter spot prices calculated")), 2);
    const TPeriodAverages& q = DM->Current().Regions().ObjectOf(QStringLiteral("TAS1"))->QuarterAverages();
    EXPECT_EQ(q.MissingPeriodCount, 0);
    EXPECT_EQ(q.PeakPeriodCount + q.OffPeakPeriodCount, 2 * 288);
    EXPECT_DOUBLE_EQ(q.FlatPriceAverage, 80);
    // With no interval missing, the calculation does not ask to be run again.
    EXPECT_FALSE(A::RecalculateQuarter(*DM));
}

TEST_F(DataManagerPricesCacheTest, NothingReachesADataManagerThatHasGone)
{
    Source->Add(QStringLiteral("SA1"), TSeriesFileSource::RESTTradingPrice,
                TradingPriceDatum(QStringLiteral("SA1"), At(Day, 12, 30), 99, 1));
    TTimeseries* s = DM->SeriesList().Add();
    s->SetFileSource(TFileSource::fsTradingPrice);
    s->SetColumnName(QStringLiteral("RRP"));
    s->SetMarketID(QStringLiteral("SA1"));
    A::LoadTradingPrices(*DM, s, nullptr);
    A::LoadDemand(*DM, DM->Current().Regions().ObjectOf(QStringLiteral("SA1"))->DemandSeries, true, true, nullptr);
    A::LoadQuarterToDate(*DM);
    // A fetch that takes a while, so that the answers come after the data manager went.
    Source->Delay = 50;
    DM.reset();
    // The listener is registered after the reset, so it counts only announcements made once the
    // data manager has gone.
    int announced = 0;
    const auto reference = Hub->RegisterNotify(
        {TNotificationType::ntElecTradingAvailable, TNotificationType::ntOperationalDemandForecastAvailable},
        [&](TNotificationType, const IBroadcastDataPtr&) { ++announced; }, QStringLiteral("test"), 500, false);
    // Under the address sanitizer a delivery here would touch freed memory.
    Settle([&] { return Source->Requests() >= 8; });
    EXPECT_EQ(announced, 0);
}
