/*
 * Drives a data set through a scripted source that records each request, then drives single chunks
 * directly. Asking for a span sends its uncovered gaps to the source; replies are clipped to their
 * gap or, for one kind of series, stored whole, and the tests then look at the chunk map, single
 * lookups and walks. A script must be installed before the request it answers; without one the
 * source fills the span with values equal to their offsets. Spans are half-open, while chunk map
 * pairs are a start and a count, so {7, 13} covers offsets 7 to 19.
 */
#include "AvalancheTestSupport.h"

#include "ExceptionMessage.h"
#include "QuorvaneExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

using TAvMap = QList<std::pair<std::int32_t, std::int32_t>>;

class AvalancheDataSetTest : public ::testing::Test
{
protected:
    // The default argument lets TEST_F construct the fixture without arguments, while a derived
    // fixture can pass another kind of series.
    explicit AvalancheDataSetTest(TSeriesFileSource kind = TSeriesFileSource::Dispatch)
        : Source(std::make_shared<TRecordingSource>()),
          Set(TAvalancheDataSet::Create(AvSpec(kind), Source, Interval::CreateIntervalHelper(TInterval::DispatchInt)))
    {
    }
    void Ensure(std::int32_t from, std::int32_t to, const TCancellationTokenPtr& token = nullptr)
    {
        Set->EnsureAllDataAvailable(AvAt(from), AvAt(to), token, "serial-7");
    }
    // A missing datum reads as -1, which cannot be mistaken for a stored value as long as a test
    // stores non-negative offsets as values.
    double ValueAt(std::int32_t offset)
    {
        const auto d = Set->GetDatum(AvAt(offset));
        return d ? d->AsFloat() : -1;
    }

    // Must stay declared before Set: members are initialised in declaration order, and Set is
    // created from Source.
    std::shared_ptr<TRecordingSource> Source;
    TAvalancheDataSetHolder Set;
};

} // namespace

TEST_F(AvalancheDataSetTest, AnEmptySetAsksOnceAndStoresEachCollectionInOrder)
{
    // For the span 0 to 20 this answers 0 to 4 and 7 to 19. Offsets 5 and 6 stay uncovered, so two
    // chunks of 5 and 13 values result from one request.
    Source->Script = [this](std::int32_t from, std::int32_t to) {
        return QList{AvRun(Set->Variable(), from, from + 5), AvRun(Set->Variable(), from + 7, to)};
    };
    Ensure(0, 20);
    EXPECT_EQ(Source->Requests(), (TAvMap{{0, 20}}));
    EXPECT_EQ(Source->LastSerial, "serial-7");
    EXPECT_EQ(Source->LastVariable, AvSpec());
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 5}, {7, 13}}));
}

TEST_F(AvalancheDataSetTest, OnlyGapsGoToTheSourceOneRequestEach)
{
    Ensure(10, 20);
    // The chunk at 10 to 19 splits the span into the gaps 0 to 9 and 20 to 49, each asked for
    // separately. The three chunks touch but are not merged.
    Ensure(0, 50);
    EXPECT_EQ(Source->Requests(), (TAvMap{{10, 20}, {0, 10}, {20, 50}}));
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 10}, {10, 10}, {20, 30}}));
    // Both spans are now fully covered, even across chunk borders, so the request count stays at
    // three.
    Ensure(5, 45);
    Ensure(0, 50);
    EXPECT_EQ(Source->Requests().size(), 3);
}

TEST_F(AvalancheDataSetTest, AnEmptyAnswerLeavesTheSpanToBeAskedAgain)
{
    Source->Script = [](std::int32_t, std::int32_t) { return QList<IHistoricalDataCollectionPtr>{}; };
    Ensure(0, 10);
    // Coverage comes from stored chunks, not from a memory of what was asked, so the same span is
    // requested a second time.
    Ensure(0, 10);
    EXPECT_EQ(Source->Requests(), (TAvMap{{0, 10}, {0, 10}}));
    EXPECT_TRUE(Set->GetChunkMap().isEmpty());
}

TEST_F(AvalancheDataSetTest, AReplyBeyondItsGapIsClippedToIt)
{
    Ensure(10, 20);
    // Replies that run two intervals past either end, as daily replies that include
    // their end day do.
    Source->Script = [this](std::int32_t from, std::int32_t to) { return QList{AvRun(Set->Variable(), from - 2, to + 2)}; };
    // The gaps 0 to 9 and 20 to 29 are answered with -2 to 11 and 18 to 31. Unclipped, those
    // replies would run into the chunk at 10 and repeat its offsets in a walk; the count of 30
    // shows each offset once.
    Ensure(0, 30);
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 10}, {10, 10}, {20, 10}}));
    EXPECT_EQ(AvWalk(Set, -5, 40).size(), 30);
    EXPECT_EQ(ValueAt(9), 9);
    EXPECT_EQ(ValueAt(20), 20);
}

TEST_F(AvalancheDataSetTest, ASourceOutOfOrderOrOutsideItsGapNeverCorruptsTheChunks)
{
    Ensure(10, 20);
    Source->Script = [this](std::int32_t, std::int32_t) {
        return QList{AvRun(Set->Variable(), 5, 8), AvRun(Set->Variable(), 0, 6), AvRun(Set->Variable(), 12, 18),
                     AvRun(Set->Variable(), 100, 110)};
    };
    Ensure(0, 10);
    // The second run overlaps the first: only its uncovered part is kept. The last two
    // lie outside the gap.
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 5}, {5, 3}, {10, 10}}));
    // Offsets 8 and 9 were in the gap but in none of the runs, so they are absent from the walk.
    const auto offsets = AvWalk(Set, 0, 20);
    EXPECT_EQ(offsets, (QList<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST_F(AvalancheDataSetTest, ASourceErrorPropagatesAndKeepsWhatWasStoredBefore)
{
    Ensure(10, 20);
    Source->Script = [this](std::int32_t from, std::int32_t to) {
        // The gap at 0 is fetched and stored before the gap at 20 fails, so the error costs just
        // the part not yet stored.
        if (from == 20)
            throw EFileDownloadException(QStringLiteral("down"));
        return QList{AvRun(Set->Variable(), from, to)};
    };
    EXPECT_EQ(MessageOf<EFileDownloadException>([&] { Ensure(0, 30); }), "down");
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 10}, {10, 10}}));

    const auto token = CreateCancellationToken();
    token->Signal();
    // The script would answer a request from 40 normally, so the exception can come only from the
    // signalled token.
    EXPECT_THROW(Ensure(40, 50, token), ECancelledException);
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 10}, {10, 10}}));
}

TEST_F(AvalancheDataSetTest, SetDatumGrowsReplacesOrAddsChunks)
{
    // Both maps hold start and count pairs. Each pair of the first is fetched as its own span to
    // set the scene, and the second is the map expected after one value is written at the given
    // offset.
    struct Case
    {
        const char* name;
        TAvMap before;
        std::int32_t at;
        TAvMap after;
    };
    // A value next to a chunk extends it, and one further off starts a chunk of one. In the
    // one-interval gap, offset 20 extends the earlier chunk from 10 to 11 values; it then touches
    // the chunk at 21, yet the two stay separate.
    const Case cases[] = {
        {"append right after", {{10, 10}}, 20, {{10, 11}}},
        {"prepend right before", {{10, 10}}, 9, {{9, 11}}},
        {"replace inside", {{10, 10}}, 15, {{10, 10}}},
        {"new chunk past a gap", {{10, 10}}, 30, {{10, 10}, {30, 1}}},
        {"new chunk before", {{10, 10}}, 5, {{5, 1}, {10, 10}}},
        {"one-interval gap to the earlier", {{10, 10}, {21, 4}}, 20, {{10, 11}, {21, 4}}},
        {"empty set", {}, 3, {{3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set->Clear();
        for (const auto& [from, count] : c.before)
            Ensure(from, from + count);
        // 1000.5 is exact in a float, so the comparison after widening to double can be an
        // equality. It also differs from every offset used here, so a fetched value cannot pass
        // for the written one.
        Set->SetDatum(AvAt(c.at), 1000.5f);
        EXPECT_EQ(AvMap(*Set), c.after);
        const auto d = Set->GetDatum(AvAt(c.at));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->AsFloat(), 1000.5);
        EXPECT_EQ(d->GetTimestamp(), AvAt(c.at));
        // The write must leave the neighbouring values alone. The emptiness test comes first
        // because front() needs an element.
        if (!c.before.isEmpty() && c.before.front().first != c.at) {
            EXPECT_EQ(ValueAt(c.before.front().first), c.before.front().first);
        }
    }
    Set->SetDatum(AvAt(12), TListEnumerable<TConstraintValue>::Create({}));
    EXPECT_EQ(Set->GetDatum(AvAt(12))->GetType(), TTimeSeriesDatumType::typeConstraints);
}

TEST_F(AvalancheDataSetTest, GetDatumIsNilInGapsAndForEmptyItems)
{
    Source->Script = [this](std::int32_t from, std::int32_t to) { return QList{AvRun(Set->Variable(), from, to, {15})}; };
    Ensure(10, 20);
    Ensure(30, 40);
    // 15 is an empty item inside a chunk; the others lie before, between or after the chunks. 20
    // and 40 are the first offsets past a chunk's end, which is exclusive.
    for (std::int32_t gap : {5, 9, 15, 20, 25, 40, 45})
        EXPECT_FALSE(Set->GetDatum(AvAt(gap))) << gap;
    EXPECT_EQ(ValueAt(10), 10);
    EXPECT_EQ(ValueAt(39), 39);
}

TEST_F(AvalancheDataSetTest, GetDatumFindsEveryValueOfChunksSpreadOverYears)
{
    // Three chunks on one day, one on the next, and others far apart, so that the
    // lookup's pages hold several starts, one, or none, and span more than a day each.
    constexpr std::int32_t Day = 288;
    QList<std::int32_t> stored;
    for (const std::int32_t day : {0, 1, 255, 256, 257, 511, 700, 1100}) {
        // Offsets 200 and 201 of a day join into one chunk while 3 and 5 stay apart, which gives
        // three chunks for each of the eight days.
        for (const std::int32_t at : {day * Day + 3, day * Day + 5, day * Day + 200})
            stored.append(at);
        stored.append(day * Day + 201);
    }
    for (const std::int32_t at : stored)
        Set->SetDatum(AvAt(at), static_cast<float>(at));
    ASSERT_EQ(AvMap(*Set).size(), 3 * 8);
    // Probes every offset from a day before the first value to past the last, so a lookup that
    // strays into a neighbouring chunk shows up as well as a missed value. The binary search
    // relies on the list being ascending. The largest value, 1100 * 288 + 201 = 317001, is still
    // exact in a float.
    const auto check = [&](const QList<std::int32_t>& expected) {
        for (std::int32_t at = -Day; at <= 1101 * Day; ++at) {
            const bool held = std::binary_search(expected.begin(), expected.end(), at);
            ASSERT_EQ(ValueAt(at), held ? at : -1) << at;
        }
    };
    check(stored);
    // A trim moves the first chunk's start on: the lookup follows.
    Set->ClearBeforeDate(AvAt(256 * Day).Date, nullptr);
    // Days 0, 1 and 255 fall away with four values each, so the expected list starts at its
    // thirteenth entry.
    check(stored.mid(stored.indexOf(256 * Day + 3)));
    Set->Clear();
    check({});
}

TEST_F(AvalancheDataSetTest, AWalkYieldsTheSpanSkippingEmptyItemsAndGaps)
{
    Source->Script = [this](std::int32_t from, std::int32_t to) { return QList{AvRun(Set->Variable(), from, to, {5})}; };
    Ensure(0, 10);
    Ensure(20, 25);
    // The end is exclusive, so 22 is left out; 5 is an empty item and 10 to 19 is the gap.
    EXPECT_EQ(AvWalk(Set, 3, 22), (QList<std::int32_t>{3, 4, 6, 7, 8, 9, 20, 21}));
    EXPECT_EQ(AvWalk(Set, -10, 2), (QList<std::int32_t>{0, 1}));
    EXPECT_TRUE(AvWalk(Set, 10, 20).isEmpty());
    EXPECT_TRUE(AvWalk(Set, 30, 40).isEmpty());
    EXPECT_TRUE(AvWalk(Set, 4, 4).isEmpty());
}

TEST_F(AvalancheDataSetTest, AnEnumeratorHoldsItsValuesAndNoLock)
{
    Ensure(0, 10);
    const auto view = TAvalancheDataCollection::Create(Set, AvAt(0), AvAt(20), Set->Interval());
    const auto walk = view->GetEnumerator();
    // Another thread changes the set while the walk is open: it must not wait.
    std::thread([&] {
        // The join below would hang if the open walk kept a lock that these calls need.
        Set->SetDatum(AvAt(10), 10.0f);
        Set->Clear();
    }).join();
    int n = 0;
    while (walk->MoveNext())
        EXPECT_EQ(walk->GetCurrent()->AsFloat(), n++);
    // The value added at 10 lies within the view's span but came after the enumerator, so the walk
    // ends at ten values. The view itself reads the set afresh and finds it cleared.
    EXPECT_EQ(n, 10);
    EXPECT_TRUE(view->ToList().isEmpty());
}

TEST_F(AvalancheDataSetTest, AnEnumeratorYieldsTheValuesAsOfItsCreation)
{
    // Chunks of several blocks, with a gap, so that changes land in shared blocks,
    // beside them and across their edges.
    const std::int32_t n = 3 * TAvalancheDataSetChunk::BlockSize;
    Ensure(0, n);
    Ensure(n + 2, n + 10);
    QList<std::int32_t> before;
    for (std::int32_t k = 0; k < n; ++k)
        before.append(k);
    for (std::int32_t k = n + 2; k < n + 10; ++k)
        before.append(k);
    const auto view = TAvalancheDataCollection::Create(Set, AvAt(-5), AvAt(n + 20), Set->Interval());
    const auto walk = view->GetEnumerator();
    // Each written value is -1, so where a write replaces a stored value, a walk that saw it would
    // break the equality of value and offset checked below.
    const auto replaced = [](std::int32_t k) { return MakeDatum<TFloatTimeSeriesDatum>(-1.0, AvAt(k)); };
    // Picks the first two slots, both sides of the first block border, the last slot of the first
    // chunk and one inside the second chunk.
    for (std::int32_t k : {0, 1, TAvalancheDataSetChunk::BlockSize - 1, TAvalancheDataSetChunk::BlockSize, n - 1, n + 5})
        Set->SetDatum(AvAt(k), replaced(k));
    Set->SetDatum(AvAt(-1), replaced(-1)); // prepended
    Set->SetDatum(AvAt(n), replaced(n)); // appended into the gap
    Set->SetDatum(AvAt(n + 10), replaced(n + 10)); // appended after the last
    // Fills what is still open around the single writes, so the set ends up covering -5 to n + 19
    // without a hole, which is n + 25 values.
    Ensure(-5, n + 20);

    QList<std::int32_t> seen;
    while (walk->MoveNext()) {
        const std::int32_t at = walk->GetCurrent()->GetTimestamp() - AvalancheBase;
        EXPECT_EQ(walk->GetCurrent()->AsFloat(), at);
        seen.append(at);
    }
    EXPECT_EQ(seen, before);
    // A new enumerator sees the changes.
    EXPECT_EQ(ValueAt(1), -1);
    EXPECT_EQ(AvWalk(Set, -5, n + 20).size(), n + 25);
    const auto again = view->ToList();
    EXPECT_EQ(again.front()->AsFloat(), -5);
    EXPECT_EQ(again[4]->AsFloat(), -1);
}

TEST_F(AvalancheDataSetTest, BypassingTheCacheYieldsEverythingAndStoresNothing)
{
    Ensure(0, 5);
    Source->Script = [this](std::int32_t from, std::int32_t to) {
        return QList{AvRun(Set->Variable(), from, from + 3, {from + 1}), AvRun(Set->Variable(), to - 2, to)};
    };
    const TSeriesSpec other = TSeriesSpec::Create(TNodeType::Region, "VIC1", TVariable::DispatchRRP, TSeriesFileSource::Dispatch);
    const auto values = Set->GetDataBypassCache(AvAt(0), AvAt(10), other, nullptr, "s")->ToList();
    // The items are 0, an empty one, 2, 8 and 9. Unlike a walk over the set, the bypass passes
    // empty items through, so positions count them.
    ASSERT_EQ(values.size(), 5);
    EXPECT_FALSE(values[1]);
    EXPECT_EQ(values[4]->GetTimestamp(), AvAt(9));
    EXPECT_EQ(Source->LastVariable, other);
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 5}}));
}

TEST_F(AvalancheDataSetTest, AClearDuringAFetchDropsItsResults)
{
    // The clear falls between the request and its reply. Storing that reply afterwards would bring
    // data back into a set that had just been emptied.
    Source->BeforeAnswer = [this] { Set->Clear(); };
    Ensure(0, 10);
    EXPECT_TRUE(Set->GetChunkMap().isEmpty());
    // The hook has to go first, or the next fetch would be cleared as well.
    Source->BeforeAnswer = nullptr;
    Ensure(0, 10);
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 10}}));
}

namespace {
class AvalancheWholeReplyTest : public AvalancheDataSetTest
{
protected:
    AvalancheWholeReplyTest() : AvalancheDataSetTest(TSeriesFileSource::RESTForwardPrices) {}
};
} // namespace

TEST_F(AvalancheWholeReplyTest, KindsWithOneCollectionPerReplyAreStoredWhole)
{
    Source->Script = [this](std::int32_t from, std::int32_t to) { return QList{AvRun(Set->Variable(), from - 3, to + 3)}; };
    Ensure(10, 20);
    EXPECT_EQ(AvMap(*Set), (TAvMap{{7, 16}}));
    // One that would overlap the stored reply is not stored.
    Ensure(0, 30);
    // The gaps 0 to 6 and 23 to 29 would be answered with -3 to 9 and 20 to 32. Each overlaps the
    // stored 7 to 22, and a whole reply is not cut down to its uncovered part.
    EXPECT_EQ(AvMap(*Set), (TAvMap{{7, 16}}));
}

namespace {

// A run that hands its items over at once and refuses to be enumerated.
class TReadAtOnceRun : public TListHistoricalDataCollection
{
public:
    using TListHistoricalDataCollection::TListHistoricalDataCollection;
    IEnumeratorPtr<ITimeSeriesDatumPtr> GetEnumerator() override
    {
        // Makes a test fail if the set enumerates the run instead of taking its items through
        // ReadItems.
        throw EInvalidOpException(QStringLiteral("enumerated"));
    }
    bool ReadItems(std::vector<ITimeSeriesDatumPtr>& items) override
    {
        // The qualified call reaches the base class's enumerator; an unqualified one would end in
        // the override that throws.
        for (const auto e = TListHistoricalDataCollection::GetEnumerator(); e->MoveNext();)
            items.push_back(e->GetCurrent());
        return true;
    }
};

IHistoricalDataCollectionPtr AvRunAtOnce(const TSeriesSpec& spec, std::int32_t from, std::int32_t to,
                                         const QList<std::int32_t>& holes)
{
    QList<ITimeSeriesDatumPtr> items;
    // A hole keeps its slot as a null pointer, because an item's time follows from its position
    // after the start. Leaving it out would shift all later items.
    for (std::int32_t k = from; k < to; ++k)
        items.append(holes.contains(k) ? ITimeSeriesDatumPtr() : AvValue(k));
    return std::make_shared<TReadAtOnceRun>(spec, AvAt(from), items);
}

} // namespace

TEST_F(AvalancheDataSetTest, ARunThatReadsItsItemsAtOnceIsStoredFromThemAndClippedToItsGap)
{
    // The second request's reply reaches back over the first gap's chunk and past its own end.
    Source->Script = [this](std::int32_t from, std::int32_t to) {
        // The first request yields 0 to 11 and is cut to 0 to 9. The second, for 10 to 19, yields
        // 6 to 21 and must lose four items in front and two behind, with the remaining ones still
        // at their own offsets.
        return QList{AvRunAtOnce(Set->Variable(), from == 0 ? 0 : from - 4, to + 2, {3, 12})};
    };
    Ensure(0, 10);
    Ensure(0, 20);
    EXPECT_EQ(AvMap(*Set), (TAvMap{{0, 10}, {10, 10}}));
    for (std::int32_t k = 0; k < 20; ++k)
        EXPECT_EQ(ValueAt(k), k == 3 || k == 12 ? -1 : k) << k;
    EXPECT_EQ(Set->GetDatum(AvAt(20)), nullptr);
}

TEST_F(AvalancheWholeReplyTest, ARunThatReadsItsItemsAtOnceIsStoredWhole)
{
    Source->Script = [this](std::int32_t from, std::int32_t to) {
        return QList{AvRunAtOnce(Set->Variable(), from - 3, to + 3, {12})};
    };
    Ensure(10, 20);
    EXPECT_EQ(AvMap(*Set), (TAvMap{{7, 16}}));
    EXPECT_EQ(ValueAt(7), 7);
    EXPECT_EQ(ValueAt(12), -1);
    // The last item of the reply is still at its own offset, past the hole at 12.
    EXPECT_EQ(ValueAt(22), 22);
}

TEST(AvalancheDataSetChunkTest, ClearBeforeDateReckonsPeriodsByPosition)
{
    const auto helper = Interval::CreateIntervalHelper(TInterval::DispatchInt);
    const TIntDate day = 45292;
    // Period 288 is the last five-minute period of a day, so adding 1 gives period 1 of the next
    // day.
    const TDatePeriod lastOfDay = TDatePeriod::Create(day, 288, 5);
    const auto value = [](TDatePeriod t) { return MakeDatum<TFloatTimeSeriesDatum>(1.0, t); };

    // A value of the first day, then an empty item and a value on the next.
    auto chunk = TAvalancheDataSetChunk::CreateEmpty(lastOfDay, helper);
    chunk->Append(value(lastOfDay));
    chunk->Append(nullptr);
    chunk->Append(value(lastOfDay + 2));
    chunk->ClearBeforeDate(day);
    EXPECT_EQ(chunk->NumValues, 3);
    EXPECT_EQ(chunk->StartTime, lastOfDay);
    chunk->ClearBeforeDate(day + 1);
    // The empty item now in front has no timestamp of its own. Its day comes from the chunk's
    // start plus its position, which puts it in period 1 of the next day, so it stays.
    EXPECT_EQ(chunk->NumValues, 2);
    EXPECT_EQ(chunk->StartTime, TDatePeriod::Create(day + 1, 1, 5));
    EXPECT_FALSE(chunk->Value(0));

    // Leading empty items are dropped by their position's day too.
    auto nils = TAvalancheDataSetChunk::CreateEmpty(lastOfDay - 1, helper);
    nils->Append(nullptr);
    nils->Append(nullptr);
    nils->Append(value(lastOfDay + 1));
    nils->ClearBeforeDate(day + 1);
    EXPECT_EQ(nils->NumValues, 1);
    EXPECT_EQ(nils->StartTime, lastOfDay + 1);

    nils->ClearBeforeDate(day + 5);
    // A chunk trimmed to nothing also gives up its start time, keeping just the period length.
    EXPECT_EQ(nils->NumValues, 0);
    EXPECT_EQ(nils->StartTime, TDatePeriod::Create(0, 0, 5));
}

TEST(AvalancheDataSetChunkTest, SharedValuesStayWhenTheChunkDropsAndRefillsItsFront)
{
    const auto helper = Interval::CreateIntervalHelper(TInterval::DispatchInt);
    // Periods 280 to 288 take the first nine values and the next day takes the other eleven, so
    // the trim below leaves 11 and nine prepends restore the original start.
    const TDatePeriod start = TDatePeriod::Create(45292, 280, 5);
    auto chunk = TAvalancheDataSetChunk::CreateEmpty(start, helper);
    for (std::int32_t k = 0; k < 20; ++k)
        chunk->Append(MakeDatum<TFloatTimeSeriesDatum>(k, start + k));
    std::vector<TAvalancheDatumRun> runs;
    chunk->Share(0, 20, runs);

    // The slots of the dropped day are filled again by prepends: the shared run must
    // not see them.
    chunk->ClearBeforeDate(45293);
    EXPECT_EQ(chunk->NumValues, 11);
    for (std::int32_t k = 0; k < 9; ++k)
        chunk->Prepend(MakeDatum<TFloatTimeSeriesDatum>(-1.0, chunk->StartTime - 1));
    // Position 10 is also in the first shared run, which must still yield its old value 10.
    chunk->SetValue(10, nullptr);
    EXPECT_EQ(chunk->StartTime, start);
    EXPECT_FALSE(chunk->Value(10));
    // A small first block that grows while shared.
    std::vector<TAvalancheDatumRun> later;
    chunk->Share(0, chunk->NumValues, later);
    // Forty more values take the chunk from 20 to 60 while the second run is held; that run must
    // still end at 19.
    for (std::int32_t k = 0; k < 40; ++k)
        chunk->Append(MakeDatum<TFloatTimeSeriesDatum>(-2.0, chunk->DataEndTime()));
    EXPECT_EQ(chunk->NumValues, 60);
    EXPECT_EQ(chunk->Value(59)->AsFloat(), -2);

    TAvalancheDataEnumerator walk(std::move(runs));
    std::int32_t k = 0;
    while (walk.MoveNext())
        EXPECT_EQ(walk.GetCurrent()->AsFloat(), k++);
    EXPECT_EQ(k, 20);
    TAvalancheDataEnumerator second(std::move(later));
    QList<double> seen;
    while (second.MoveNext())
        seen.append(second.GetCurrent()->AsFloat());
    EXPECT_EQ(seen.size(), 19); // the value set to nil is skipped
    EXPECT_EQ(seen.front(), -1);
    EXPECT_EQ(seen.back(), 19);
}
