/*
 * Checks how a request for a period range becomes runs of available days, and how whole days are
 * handed out. Most tests put a fake downloader behind TQV2DataSource, which writes a day's file on
 * request and notes the dates it was asked for; the last two go through the container and the
 * served days instead. GetData only makes files present and returns collections that read later,
 * while GetRawData loads the days into TQV2Cache. The cache is static and decides whether a day is
 * asked for at all, so tests clear it between rounds.
 */
#include "QV2DataSource.h"

#include "Container.h"
#include "ExceptionMessage.h"
#include "MultiserverDownload.h"
#include "QV2DataCollection.h"
#include "QV2HistoryTestSupport.h"
#include "QuorvaneExceptions.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>

using namespace qv;
using namespace qv::test;

namespace {

// Answers from a set of days that "can be had": such a day's file is written into the
// qv2 folder when it is asked for, as a download would.
class TFakeQV2Downloader final : public IQV2Downloader
{
public:
    explicit TFakeQV2Downloader(std::function<void(TIntDate)> fetch) : FFetch(std::move(fetch)) {}

    // The order matters to the tests: a signalled token raises before the date is noted, so Asked
    // stays empty, while a failing day is noted first and then raises. False means that the day
    // can't be had, which is not an error.
    bool GetQV2File(TIntDate QV2Date, const TCancellationTokenPtr& token, bool, const TQV2DownloadProgress&) override
    {
        if (token)
            token->ThrowIfSignalled();
        Asked.push_back(QV2Date);
        if (Failing.contains(QV2Date))
            throw EInOutError(QStringLiteral("disk failure"));
        if (!Available.contains(QV2Date))
            return false;
        FFetch(QV2Date);
        return true;
    }
    // Empty answers that only complete the interface; the tests steer and watch GetQV2File alone.
    QString GetQV2Dir() override { return {}; }
    QString GetArchiveDir() override { return {}; }
    void DeleteFile(TIntDate) override {}

    std::set<TIntDate> Available;
    std::set<TIntDate> Failing;
    // Dates in the order of the calls, repeats included.
    std::vector<TIntDate> Asked;

private:
    std::function<void(TIntDate)> FFetch;
};

struct TRun
{
    TDatePeriod Start;
    std::int32_t Count;
    bool operator==(const TRun&) const = default;
};

// Lets gtest print a run in a failed comparison, such as "x48" for 48 intervals, instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const TRun& r)
{
    return os << r.Start.Date << " P" << r.Start.Period << " x" << r.Count;
}

class QV2DataSourceTest : public QV2HistoryTest
{
protected:
    void SetUp() override
    {
        QV2HistoryTest::SetUp();
        FFake = std::make_shared<TFakeQV2Downloader>([this](TIntDate d) {
            // A file that is already there is left alone, so a damaged copy placed by a test is
            // still damaged when the cache reads it.
            if (!QFile::exists(DayPath(d)))
                PutDay(d);
        });
        FSource = std::make_shared<TQV2DataSource>(FFake);
    }
    // Reduces each collection to its start and count without enumerating it, so no day is loaded
    // by the comparison.
    std::vector<TRun> Runs(TDatePeriod start, TDatePeriod end)
    {
        std::vector<TRun> runs;
        for (const auto& c : FSource->GetData(start, end, FSpec, nullptr, "serial")->ToList())
            runs.push_back({c->GetStartTime(), c->GetCount()});
        return runs;
    }
    static TDatePeriod P(TIntDate date, int period) { return TDatePeriod::Create(date, period, 5); }

    const TIntDate D = DayNumber(2024, 6, 3);
    const TSeriesSpec FSpec = TSeriesSpec::Create(TNodeType::Region, "R0", TVariable::DispatchRRP, TSeriesFileSource::Dispatch);
    std::shared_ptr<TFakeQV2Downloader> FFake;
    std::shared_ptr<TQV2DataSource> FSource;
};

} // namespace

TEST_F(QV2DataSourceTest, ARequestIsCutIntoRunsOfAvailableDays)
{
    // 10:05 is period 121 of the date, 04:05 period 49.
    struct Case
    {
        const char* name;
        std::set<TIntDate> available;
        TDatePeriod start, end;
        std::vector<TRun> runs;
        std::vector<TIntDate> asked;
    };
    // A run ends where a missing day begins, and the next starts at interval 1 of the next
    // available day. With D + 1 missing, the first run counts 216 (period 121 of D up to 04:05)
    // and the second 252. The last market day of each request that isn't empty is asked for twice,
    // which the lists of asked dates record.
    const Case cases[] = {
        {"10:05 to 14:05 of one day", {D}, P(D, 121), P(D, 169), {{P(D, 121), 48}}, {D, D}},
        {"three days, the middle one missing", {D, D + 2}, P(D, 121), P(D + 3, 13),
         {{P(D, 121), P(D + 1, 49) - P(D, 121)}, {P(D + 2, 49), P(D + 3, 13) - P(D + 2, 49)}}, {D, D + 1, D + 2, D + 2}},
        {"the first day missing", {D + 1}, P(D, 121), P(D + 1, 169), {{P(D + 1, 49), 120}}, {D, D + 1, D + 1}},
        {"the last day missing", {D}, P(D, 121), P(D + 1, 169), {{P(D, 121), P(D + 1, 49) - P(D, 121)}}, {D, D + 1, D + 1}},
        {"no day available", {}, P(D, 121), P(D + 2, 13), {}, {D, D + 1, D + 1}},
        {"an end at 04:05 stays in the day before", {D, D + 1}, P(D, 49), P(D + 1, 49), {{P(D, 49), 288}}, {D, D}},
        {"a start at 04:00 belongs to the day before", {D - 1, D}, P(D, 48), P(D, 50), {{P(D, 48), 2}}, {D - 1, D, D}},
        {"start equal to end", {D}, P(D, 121), P(D, 121), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A day left in the cache would not be asked for again, and the list of asked dates would
        // come out short.
        TQV2Cache::Clear();
        // The downloader's answer decides, not the disk: the file of D stays from the first case,
        // yet D counts as missing where it is not in this set.
        FFake->Available = c.available;
        FFake->Asked.clear();
        EXPECT_EQ(Runs(c.start, c.end), c.runs);
        EXPECT_EQ(FFake->Asked, c.asked);
    }
}

TEST_F(QV2DataSourceTest, InvalidDatesCancellationAndDownloaderErrors)
{
    FFake->Available = {D, D + 1};
    // The start is just one period after the end. Equal dates are allowed and give no runs, as the
    // table above shows.
    EXPECT_EQ(MessageOf<EArgumentException>([&] { FSource->GetData(P(D, 122), P(D, 121), FSpec, nullptr, {}); }), "Invalid dates");
    EXPECT_TRUE(FFake->Asked.empty());

    auto token = CreateCancellationToken();
    token->Signal();
    EXPECT_EQ(MessageOf<ECancelledException>([&] { FSource->GetData(P(D, 121), P(D + 1, 121), FSpec, token, {}); }),
              "Cancellation token triggered");
    EXPECT_TRUE(FFake->Asked.empty());

    // Another error of the downloader ends the request with it.
    FFake->Failing = {D + 1};
    // D can be had and D + 1 raises, so the request fails as a whole instead of returning a run
    // for D.
    EXPECT_EQ(MessageOf<EInOutError>([&] { FSource->GetData(P(D, 121), P(D + 2, 121), FSpec, nullptr, {}); }), "disk failure");
}

// D is not among the days the fake can supply, so it can only count as available because it is
// cached. It joins D + 1 in one run of 336 intervals.
TEST_F(QV2DataSourceTest, ACachedDayIsNeverPassedToTheDownloader)
{
    PutDay(D);
    TQV2Cache::GetEntry(D);
    FFake->Available = {D + 1};
    EXPECT_EQ(Runs(P(D, 121), P(D + 1, 169)), (std::vector<TRun>{{P(D, 121), P(D + 1, 169) - P(D, 121)}}));
    EXPECT_EQ(FFake->Asked, (std::vector<TIntDate>{D + 1, D + 1}));
    // Only making present: nothing of the next day was read.
    EXPECT_FALSE(TQV2Cache::Contains(D + 1));
}

TEST_F(QV2DataSourceTest, RawDaysLeaveOutWhatCannotBeHadAndLoadTheDayAfter)
{
    FFake->Available = {D, D + 2, D + 3};
    // Three days are requested and four asked for: the day after the last is loaded into the cache
    // too but is not part of the result.
    const auto days = FSource->GetRawData(D, D + 2, nullptr);
    EXPECT_EQ(FFake->Asked, (std::vector<TIntDate>{D, D + 1, D + 2, D + 3}));
    EXPECT_TRUE(TQV2Cache::Contains(D + 3));
    // The result can be listed more than once and gives the same days each time.
    for (int round = 0; round < 2; ++round) {
        const auto entries = days->ToList();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0]->GetEntry().FileDate(), D);
        EXPECT_EQ(entries[1]->GetEntry().FileDate(), D + 2);
        // Compares the pointers: the list hands out the cache's own entry, not a second copy of
        // the day.
        EXPECT_EQ(entries[0], TQV2Cache::GetEntry(D));
    }

    // A damaged file is deleted by the cache and its day left out; another error of the
    // downloader marks only its own day.
    TQV2Cache::Clear();
    FFake->Asked.clear();
    {
        QFile f(DayPath(D));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("NQ");
    }
    // In contrast to GetData, where this error ends the request, GetRawData drops the failing day
    // and goes on. D is lost to its damaged file and D + 2 to this error, so only D + 1 is left.
    FFake->Failing = {D + 2};
    FFake->Available = {D, D + 1, D + 3};
    const auto damaged = FSource->GetRawData(D, D + 2, nullptr)->ToList();
    EXPECT_FALSE(QFile::exists(DayPath(D)));
    ASSERT_EQ(damaged.size(), 1);
    EXPECT_EQ(damaged[0]->GetEntry().FileDate(), D + 1);
}

TEST_F(QV2DataSourceTest, ASignalledTokenLoadsNothingAndTheDaysReadAsEmptyEntries)
{
    FFake->Available = {D, D + 1};
    auto token = CreateCancellationToken();
    token->Signal();
    // A signalled token makes GetRawData return early without raising, unlike GetData, which
    // throws ECancelledException.
    const auto days = FSource->GetRawData(D, D + 1, token);
    EXPECT_TRUE(FFake->Asked.empty());
    EXPECT_EQ(TQV2Cache::Count(), 0);
    // Not reached, so not skipped: without files they read as empty entries.
    const auto entries = days->ToList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0]);
    EXPECT_FALSE(entries[1]);
}

TEST_F(QV2DataSourceTest, EndToEndThroughThePeersWithAGap)
{
    // 15 June 2024: the first days of the month are complete; the 2nd is on no server.
    const TIntDate first = DayNumber(2024, 6, 1);
    ServeDay(first);
    ServeDay(first + 2);
    TContainer container;
    container.RegisterInstance<ISettings>(FSettings);
    RegisterMultiserverDownload(container);
    RegisterQV2Downloader(container);
    RegisterQV2DataSource(container);
    const auto source = container.Resolve<IHistoricalDataSource>("QV2DataSource");
    // Each Resolve makes a new source, so one caller's instance is not shared with another.
    EXPECT_NE(source, container.Resolve<IHistoricalDataSource>("QV2DataSource"));
    ASSERT_NE(dynamic_cast<TQV2DataSource*>(source.get()), nullptr);

    const auto runs = source->GetData(P(first, 121), P(first + 3, 1), FSpec, nullptr, {})->ToList();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0]->GetStartTime(), P(first, 121));
    EXPECT_EQ(runs[1]->GetStartTime(), P(first + 2, 49));
    EXPECT_EQ(Requests(DayUrlPath(first + 1)), 2); // both servers asked, once per day asked
    std::int32_t items = 0;
    for (const auto& run : runs) {
        EXPECT_EQ(run->GetSeries(), FSpec);
        // Follows the timestamps one by one. The price is worked out from them: period 121 less 48
        // is interval 73, so the first item is 40 + 73 * 0.25 = 58.25.
        TDatePeriod expected = run->GetStartTime();
        auto e = run->GetEnumerator();
        while (e->MoveNext()) {
            ASSERT_TRUE(e->GetCurrent());
            EXPECT_EQ(e->GetCurrent()->GetTimestamp(), expected);
            // BuildDay's price of region 0 at interval N.
            EXPECT_DOUBLE_EQ(e->GetCurrent()->AsFloat(), 40 + (expected - 48).Period * 0.25);
            expected += 1;
            ++items;
        }
    }
    // The runs hold 216 and 240 items; the sum shows that each enumerator ended exactly at its
    // count.
    EXPECT_EQ(items, runs[0]->GetCount() + runs[1]->GetCount());
}

TEST_F(QV2DataSourceTest, ADayFileWhoseCountsDoNotAddUpIsFetchedAgain)
{
    const TIntDate day = DayNumber(2024, 6, 3);
    const QByteArray good = BytesOf(*NewDay(day, 1, 1, 0, 0));
    ServeDay(good, day);
    {
        QFile f(DayPath(day));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The damaged copy has the same size as the good one, so the size can't give it away; only
        // the counts inside can.
        ASSERT_EQ(f.write(CountsThatDoNotAddUp(good)), good.size());
    }
    TContainer container;
    container.RegisterInstance<ISettings>(FSettings);
    RegisterMultiserverDownload(container);
    RegisterQV2Downloader(container);
    RegisterQV2DataSource(container);
    const auto source = container.Resolve<IHistoricalDataSource>("QV2DataSource");
    auto* qv2 = dynamic_cast<TQV2DataSource*>(source.get());
    ASSERT_NE(qv2, nullptr);

    // The damaged copy is left out and gone from the disk, without a download yet.
    EXPECT_TRUE(qv2->GetRawData(day, day, nullptr)->ToList().isEmpty());
    EXPECT_FALSE(QFile::exists(DayPath(day)));
    EXPECT_EQ(Requests(DayUrlPath(day)), 0);

    // The next request fetches it again and reads it.
    const auto days = qv2->GetRawData(day, day, nullptr)->ToList();
    // Exactly one download: with the damaged file gone, the day is missing on the disk and is
    // fetched like any other.
    EXPECT_EQ(Requests(DayUrlPath(day)), 1);
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days[0]->GetEntry().FileDate(), day);
    EXPECT_EQ(ReadFile(DayPath(day)), good);
}
