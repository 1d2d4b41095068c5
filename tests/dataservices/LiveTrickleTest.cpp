/*
 * Drives TLiveTrickle from the outside: a test writes a small CSV file, broadcasts its path on the
 * hub and then looks at what reached the recording cache, what the trickle broadcast in return and
 * what it logged. The fixture joins the trickle to one hub and one cache and keeps the
 * announcements in the order they were heard. The checks follow directly on a broadcast, so they
 * depend on the handlers having run when Broadcast returns. Where a test goes on to a second step,
 * it empties the records that the step is to fill again.
 */
#include "LiveAvalancheRecorder.h"
#include "LiveTrickle.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

using NT = TNotificationType;

// The same interval as the DISPATCHINTERVAL field of the row below, whose time is 04:05 on 1
// January 2024. The two must change together, or Price looks up a period that the file does not
// fill.
const TDatePeriod TrickleDI1 = TDatePeriod::CreateFromDIString(u"20240101001");

const char* const TrickleDispatch = "C,NEMP.WORLD,DISPATCHIS,AEMO,PUBLIC,2024/01/01,04:05:00,1,DISPATCHIS,1\n"
                                    "I,DISPATCH,PRICE,5,SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,RRP\n"
                                    "D,DISPATCH,PRICE,5,\"2024/01/01 04:05:00\",1,SA1,20240101001,0,123.5\n"
                                    "C,\"END OF REPORT\",4\n";

QByteArray P30File(const char* price, const char* second)
{
    return QByteArray("I,PDREGION,REGION_PRICES,1,DATETIME,REGIONID,INTERVENTION,RRP\n"
                      "D,PDREGION,REGION_PRICES,1,\"2024/01/01 05:00:00\",SA1,0,")
           + price + "\nD,PDREGION,REGION_PRICES,1,\"2024/01/01 05:30:00\",SA1,0," + second + "\n";
}

class LiveTrickleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the trickle exists, since its creation is itself logged and one test expects
        // that line. The Debug level lets the parsing messages through as well.
        Logs.SetLevel(TLogLevel::Debug);
        Trickle = std::make_unique<TLiveTrickle>(Cache, Hub);
        for (const NT kind : Announced)
            Watchers.push_back(Hub->RegisterNotify(
                {kind}, [this](NT k, const IBroadcastDataPtr& d) { Heard.push_back({k, d ? d->GetSource() : QString()}); },
                "TWatcher", 500, false));
    }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = Dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // The file goes out of scope on return, which flushes and closes it, so the bytes can be
        // read before the path is broadcast.
        return path;
    }

    void Send(NT kind, const QString& source) { Hub->Broadcast(kind, TBroadcastData::Create(source), false); }

    double Price(TSeriesFileSource s, TDatePeriod p) const
    {
        const auto v = Cache->Value(TSeriesSpec::Create(TNodeType::Region, "SA1", TVariable::DispatchRRP, s), p);
        // A missing value becomes NaN, which equals nothing, so EXPECT_DOUBLE_EQ fails instead of
        // taking it for a price.
        return v ? v->AsFloat() : std::nan("");
    }

    std::vector<NT> HeardKinds() const
    {
        std::vector<NT> r;
        for (const auto& h : Heard)
            r.push_back(h.first);
        return r;
    }

    static constexpr NT Announced[] = {NT::ntLatestDispatchDataAvailable, NT::ntDispatchDataAvailable,
                                       NT::ntP5MinDataAvailable,          NT::ntP30DataAvailable,
                                       NT::ntSTPASADataAvailable,         NT::ntMTPASADataAvailable,
                                       NT::ntDispatchScadaDataAvailable,  NT::ntLatestDispatchScadaDataAvailable};

    TLogCapture Logs;
    QTemporaryDir Dir;
    std::shared_ptr<TLiveAvalancheRecorder> Cache = std::make_shared<TLiveAvalancheRecorder>();
    std::shared_ptr<TOctopus> Hub = std::make_shared<TOctopus>();
    std::unique_ptr<TLiveTrickle> Trickle;
    std::vector<TNotifierReference> Watchers;
    std::vector<std::pair<NT, QString>> Heard;
};

TEST_F(LiveTrickleTest, DispatchFilesFillTheCacheAndOnlyTheLatestIsAnnounced)
{
    const QString path = Write("PUBLIC_DISPATCHIS_202401010405.CSV", TrickleDispatch);
    Send(NT::ntDispatchDownloaded, path);
    EXPECT_DOUBLE_EQ(Price(TSeriesFileSource::Dispatch, TrickleDI1), 123.5);
    EXPECT_TRUE(Heard.empty());

    // Emptied so that the next price check proves a second parse and cannot be met by the value
    // left from the first.
    Cache->Values.clear();
    Send(NT::ntLatestDispatchDownloaded, path);
    EXPECT_DOUBLE_EQ(Price(TSeriesFileSource::Dispatch, TrickleDI1), 123.5);
    EXPECT_EQ(HeardKinds(), (std::vector<NT>{NT::ntLatestDispatchDataAvailable, NT::ntDispatchDataAvailable}));
    EXPECT_EQ(Heard[0].second, path);
    EXPECT_EQ(Logs.Count(TLogLevel::Debug, "Parsing live file: " + path), 2);
}

TEST_F(LiveTrickleTest, RESTSeriesAreClearedOnlyOnceRunning)
{
    // ntRunning has not been sent yet, so this must leave the cache alone. The same notification
    // after ntRunning clears both temperature series.
    Send(NT::ntTempAvailable, QString());
    EXPECT_TRUE(Cache->Clears.isEmpty());
    Hub->Broadcast(NT::ntRunning, nullptr, false);
    Send(NT::ntTempAvailable, QString());
    EXPECT_EQ(Cache->Clears, (QList<TSeriesFileSource>{TSeriesFileSource::RESTtemp, TSeriesFileSource::RESTtempFC}));
    Cache->Clears.clear();
    Send(NT::ntElecDispatchAvailable, QString());
    EXPECT_EQ(Cache->Clears,
              (QList<TSeriesFileSource>{TSeriesFileSource::RESTElecP5, TSeriesFileSource::RESTP5MinRegionSolution,
                                        TSeriesFileSource::RESTElecP30, TSeriesFileSource::RESTPredispatchRegionSummary,
                                        TSeriesFileSource::RESTSTPASARegionSummary}));
}

TEST_F(LiveTrickleTest, AP30FileFailingHalfWayKeepsThePreviousValuesAndAnnouncesNothing)
{
    const TDatePeriod five = TDatePeriod::CreateFromTimeEnding(EncodeDateTime(2024, 1, 1, 5, 0, 0, 0), 5);
    const TDatePeriod half = TDatePeriod::CreateFromTimeEnding(EncodeDateTime(2024, 1, 1, 5, 30, 0, 0), 5);
    Send(NT::ntP30Downloaded, Write("PUBLIC_PREDISPATCH_1.CSV", P30File("10", "20")));
    EXPECT_EQ(HeardKinds(), (std::vector<NT>{NT::ntP30DataAvailable}));
    Heard.clear();

    int later = 0;
    // Another listener to the same notification. That it is still counted shows that a failure in
    // the trickle stays inside the hub and does not cut off the others.
    auto next = Hub->RegisterNotify({NT::ntP30Downloaded}, [&](NT, const IBroadcastDataPtr&) { ++later; }, "TNext", 900,
                                    false);
    // The second price is the digit 2 followed by the letter O. The first, 11, is valid, so
    // finding 10 in the cache afterwards shows that the good row of a failed file is not kept
    // either.
    const QString bad = Write("PUBLIC_PREDISPATCH_2.CSV", P30File("11", "2O"));
    Send(NT::ntP30Downloaded, bad);
    EXPECT_DOUBLE_EQ(Price(TSeriesFileSource::P30, five), 10);
    EXPECT_DOUBLE_EQ(Price(TSeriesFileSource::P30, half), 20);
    EXPECT_TRUE(Heard.empty());
    EXPECT_EQ(later, 1);
    // The hub's warning names the file and its line.
    EXPECT_EQ(Logs.Count(TLogLevel::Warn, bad + ": Parse error on line 3: '2O' is not a valid floating point value"), 1);

    // A file that cannot be opened fails the same way.
    Send(NT::ntP30Downloaded, Dir.filePath("MISSING.CSV"));
    EXPECT_EQ(Logs.Count(TLogLevel::Warn, "Cannot open live file " + Dir.filePath("MISSING.CSV")), 1);
    EXPECT_DOUBLE_EQ(Price(TSeriesFileSource::P30, five), 10);
}

TEST_F(LiveTrickleTest, TheLogLineNamesThePayloadsSource)
{
    // Three payloads in turn: none, one with an empty source and one with a path. The first two
    // must give the same bare log line.
    Hub->Broadcast(NT::ntP5MinDownloaded, nullptr, false);
    Send(NT::ntP5MinDownloaded, QString());
    // Holds no price rows and still counts as a good file, so P5 is cleared once and one
    // announcement follows.
    const QString path = Write("PUBLIC_P5MIN_1.CSV", "C,\"END OF REPORT\",1\n");
    Send(NT::ntP5MinDownloaded, path);
    std::vector<QString> lines;
    for (const auto& l : Logs.Lines())
        if (l.FName == "TLiveTrickle" && l.FLogLevel == TLogLevel::Info)
            lines.push_back(l.FMsg);
    const QString base = "LiveTrickle received notification ntP5MinDownloaded";
    EXPECT_EQ(lines, (std::vector<QString>{"Created LiveTrickle system", base, base, base + " from source " + path}));
    // Only the file carried by the payload was read; the empty source failed to open.
    EXPECT_EQ(HeardKinds(), (std::vector<NT>{NT::ntP5MinDataAvailable}));
    EXPECT_EQ(Cache->Clears, (QList<TSeriesFileSource>{TSeriesFileSource::P5}));
}

TEST_F(LiveTrickleTest, NoHandlerIsReachedOnceTheTrickleIsGone)
{
    // None of these kinds is in Announced, which keeps the fixture's own watchers out of the
    // HasNotifyRegistration check below.
    const NT kinds[] = {NT::ntRunning,          NT::ntDispatchDownloaded,    NT::ntLatestDispatchDownloaded,
                        NT::ntP5MinDownloaded,  NT::ntP30Downloaded,         NT::ntSTPASADownloaded,
                        NT::ntMTPASADownloaded, NT::ntDispatchScadaDownloaded, NT::ntLatestDispatchScadaDownloaded,
                        NT::ntTempAvailable,    NT::ntGasAvailable,          NT::ntRooftopPVAvailable,
                        NT::ntElecDispatchAvailable, NT::ntOperationalDemandForecastUpdate};
    for (const NT k : kinds)
        EXPECT_TRUE(Hub->CallbackIDs(k).startsWith("TLiveTrickle(")) << NotificationTypeName(k).toStdString();
    // Destroying the trickle must end its registrations. ntRunning is the first kind sent
    // afterwards, so a clearing handler left behind would be switched on and show up in Clears.
    Trickle.reset();
    const QString path = Write("PUBLIC_DISPATCHIS_202401010405.CSV", TrickleDispatch);
    for (const NT k : kinds) {
        EXPECT_FALSE(Hub->HasNotifyRegistration(k)) << NotificationTypeName(k).toStdString();
        Send(k, path);
    }
    EXPECT_EQ(Cache->Inserts, 0);
    EXPECT_TRUE(Cache->Clears.isEmpty());
    EXPECT_TRUE(Heard.empty());
}

} // namespace
