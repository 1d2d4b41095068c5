/*
 * Checks lazy sequences: when their functions run, how long they live and what they yield.
 * Creating a sequence runs nothing; GetEnumerator runs the init function for a new state, and
 * MoveNext runs the step function on that state until it returns false. The mapping, expanding and
 * splitting types wrap other sequences in the same manner, so a change to the source shows in the
 * next enumeration, while ToList copies what is there. The tests make this visible by counting
 * calls and by changing the shared source between enumerations.
 */
#include "MapFunction.h"
#include "ZuVirtualEnumerable.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace qv;

namespace {

// A lazy view of a vector that counts how often it is enumerated; the vector may
// change between enumerations.
struct CountedSource
{
    // The functions hold their own share of the vector and the counter, so a sequence may outlive
    // this struct, and a test can change the values through the same pointer.
    std::shared_ptr<std::vector<int>> values = std::make_shared<std::vector<int>>();
    std::shared_ptr<int> enumerations = std::make_shared<int>(0);

    IEnumerablePtr<int> Sequence() const
    {
        return TVirtualEnumerable<int, std::size_t>::Create(
            [values = values, enumerations = enumerations] {
                // Init runs once for each enumerator, so this counts enumerations and not
                // elements.
                ++*enumerations;
                return std::size_t{0};
            },
            [values = values](std::size_t& i, int& current) {
                // The size is read anew at each step, so a vector that grows or is cleared in the
                // middle of an enumeration changes where it ends.
                if (i >= values->size())
                    return false;
                current = (*values)[i++];
                return true;
            });
    }
};

// Loops over the shared pointer itself, which works because begin and end exist for it. It runs
// one full enumeration, and the counts in the tests rely on that.
template <class E>
std::vector<typename E::value_type> Collect(const std::shared_ptr<E>& sequence)
{
    std::vector<typename E::value_type> result;
    for (const auto& v : sequence)
        result.push_back(v);
    return result;
}

// Values that belong to integer keys, for the expanded sequences.
struct Datum
{
    int key = 0;
    QString text;
};

// Both ends are included, and a last key below the first gives an empty sequence, which one
// splitter case uses.
IEnumerablePtr<int> Keys(int first, int last)
{
    QList<int> keys;
    for (int k = first; k <= last; ++k)
        keys << k;
    return TListEnumerable<int>::Create(keys);
}

IEnumerablePtr<Datum> Data(const std::vector<int>& keys)
{
    QList<Datum> data;
    for (int k : keys)
        data << Datum{k, QString("v%1").arg(k)};
    return TListEnumerable<Datum>::Create(data);
}

// The result places the key against the value: -1 means the value belongs to a later key, 0 that
// they match, 1 that the value is already behind. Key 3 against value 4 gives -1, so key 3 has no
// value; key 1 against value 0 gives 1, and the value is dropped.
int CompareByKey(const int& x, const Datum& y)
{
    return y.key > x ? -1 : (y.key == x ? 0 : 1);
}

std::vector<std::vector<int>> RunKeys(const IEnumerablePtr<IEnumerablePtr<Datum>>& runs)
{
    std::vector<std::vector<int>> result;
    for (const auto& run : runs) {
        // The entry is added before its run is read, so an empty run would show up as an empty
        // list and not vanish.
        result.emplace_back();
        for (const Datum& d : run)
            result.back().push_back(d.key);
    }
    return result;
}

} // namespace

TEST(VirtualEnumerable, NothingRunsUntilEnumeratedAndEveryEnumerationStartsAgain)
{
    CountedSource source;
    *source.values = {1, 2, 3};
    auto sequence = source.Sequence();
    EXPECT_EQ(*source.enumerations, 0);

    EXPECT_EQ(Collect(sequence), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(*source.enumerations, 1);
    source.values->push_back(4);
    EXPECT_EQ(Collect(sequence), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(*source.enumerations, 2);

    const QList<int> snapshot = sequence->ToList();
    source.values->clear();
    EXPECT_EQ(snapshot, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(sequence->Count(), 0);
    EXPECT_TRUE(sequence->ToList().isEmpty());
    // Count enumerates as well: two Collect calls, ToList, Count and the last ToList make five.
    EXPECT_EQ(*source.enumerations, 5);
}

TEST(VirtualEnumerable, AnEnumeratorKeepsItsEnumerableAlive)
{
    QStringList events;
    auto sequence = TVirtualEnumerable<int, int>::Create(
        [] { return 0; }, [](int& i, int& current) { current = i; return ++i <= 2; },
        [&](int& state) { events << QString("deinit %1").arg(state); });
    sequence->OnDestroy([&](auto&) { events << "destroy first"; });
    // The second handler takes the place of the first, so "destroy first" does not appear in the
    // events. The call returns the same sequence.
    auto chained = sequence->OnDestroy([&](auto&) { events << "destroyed"; });
    EXPECT_EQ(chained, sequence);
    // This pointer would keep the sequence alive too, so it has to go before the test can show
    // that the enumerator does.
    chained.reset();

    IEnumeratorPtr<int> e = sequence->GetEnumerator();
    sequence.reset();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(e->MoveNext());
    EXPECT_EQ(e->GetCurrent(), 0);
    EXPECT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current(), 1);
    EXPECT_THROW(e->Reset(), ENotSupportedException);
    e.reset();
    // The state is ended first and the sequence destroyed after it. The state is 2 because two
    // steps were taken, and the end need not be reached for the cleanup to run.
    EXPECT_EQ(events, (QStringList{"deinit 2", "destroyed"}));
}

TEST(VirtualEnumerable, TheCurrentElementIsReleasedBeforeEachStepOnlyWhenItHoldsReferences)
{
    QStringList seenTexts;
    auto texts = TVirtualEnumerable<QString, int>::Create([] { return 0; }, [&](int& i, QString& current) {
        seenTexts << current;
        current = QString::number(i);
        return ++i <= 2;
    });
    EXPECT_EQ(texts->Count(), 2);
    // Two elements take three calls, the last of which returns false. The text is empty at the
    // start of each, although the step before had set it.
    EXPECT_EQ(seenTexts, (QStringList{"", "", ""}));

    std::vector<int> seenInts;
    auto ints = TVirtualEnumerable<int, int>::Create([] { return 0; }, [&](int& i, int& current) {
        seenInts.push_back(current);
        current = 10 + i;
        return ++i <= 2;
    });
    EXPECT_EQ(ints->Count(), 2);
    // An int is not cleared: the calls find the initial 0 and then the values 10 and 11 left by
    // the step before. A step function must not count on a fresh value here.
    EXPECT_EQ(seenInts, (std::vector<int>{0, 10, 11}));
}

TEST(VirtualEnumerable, ErrorsOfTheFunctionsReachTheCaller)
{
    auto failingInit = TVirtualEnumerable<int, int>::Create([]() -> int { throw std::runtime_error("init"); },
                                                            [](int&, int&) { return false; });
    // Init runs inside GetEnumerator, so its error appears there, while that of the step function
    // waits for MoveNext.
    EXPECT_THROW(failingInit->GetEnumerator(), std::runtime_error);
    auto failingStep = TVirtualEnumerable<int, int>::Create([] { return 0; },
                                                            [](int&, int&) -> bool { throw std::runtime_error("step"); });
    auto e = failingStep->GetEnumerator();
    EXPECT_THROW(e->MoveNext(), std::runtime_error);
}

TEST(VirtualEnumerator, RunsOnceOverTheStateItWasGiven)
{
    int deinits = 0;
    {
        // The state 3 counts down: current becomes n before the test, so 3, 2 and 1 are yielded
        // and the call that sees 0 returns false.
        TVirtualEnumerator<int, int> e(
            3, [](int& n, int& current) { current = n; return n-- > 0; }, [&](int&) { ++deinits; });
        std::vector<int> seen;
        while (e.MoveNext())
            seen.push_back(e.GetCurrent());
        EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
        EXPECT_FALSE(e.MoveNext());
    }
    // The cleanup runs once, although the end was reported twice before the enumerator was
    // destroyed.
    EXPECT_EQ(deinits, 1);
}

TEST(NullEnumerable, IsEmptyAndHasNoCurrentElement)
{
    auto empty = TNullEnumerable<QString>::Create();
    auto e = empty->GetEnumerator();
    EXPECT_FALSE(e->MoveNext());
    EXPECT_FALSE(e->MoveNext());
    try {
        e->GetCurrent();
        // Without this the test would pass silently if GetCurrent returned, since the check on the
        // message sits in the handler.
        FAIL() << "nothing raised";
    } catch (const EInvalidOpException& ex) {
        EXPECT_EQ(ex.Message(), "Attempted to call GetCurrent on a Null Enumerator");
    }
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_TRUE(Collect(empty).empty());
}

TEST(MappedEnumerable, MapsEachElementWhenItIsReached)
{
    CountedSource source;
    int calls = 0;
    auto mapped = TMappedEnumerable<QString, int>::Create(source.Sequence(), [&](const int& v) {
        ++calls;
        return QString::number(v * 10);
    });
    EXPECT_TRUE(Collect(mapped).empty());
    EXPECT_EQ(calls, 0);

    *source.values = {1, 2, 3};
    auto e = mapped->GetEnumerator();
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->GetCurrent(), "10");
    // The mapping ran during the first MoveNext, for that element alone.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Collect(mapped), (std::vector<QString>{"10", "20", "30"}));
    // One call came from the open enumerator and three from the full pass, which starts its own
    // enumeration and leaves the other where it was.
    EXPECT_EQ(calls, 4);

    TMappedEnumerator<int, int> fromSequence(source.Sequence(), [](const int& v) { return -v; });
    TMappedEnumerator<int, int> fromEnumerator(source.Sequence()->GetEnumerator(), [](const int& v) { return v + 1; });
    std::vector<int> a, b;
    while (fromSequence.MoveNext())
        a.push_back(fromSequence.GetCurrent());
    while (fromEnumerator.MoveNext())
        b.push_back(fromEnumerator.GetCurrent());
    EXPECT_EQ(a, (std::vector<int>{-1, -2, -3}));
    EXPECT_EQ(b, (std::vector<int>{2, 3, 4}));
}

TEST(ExpandedEnumerable, LaysValuesOntoTheKeys)
{
    struct Case { std::vector<int> valueKeys; QStringList expected; };
    // The result has one entry for each of the five keys, and both sequences must be in key order.
    // In {2, 2, 3}, key 2 takes the first 2; at key 3 the second 2 is behind and is dropped, and
    // then 3 matches. In {3, 1}, keys 1 and 2 are already given as missing when the value 1 turns
    // up at key 4.
    const Case cases[] = {
        {{1, 2, 4, 5}, {"v1", "v2", "-3", "v4", "v5"}},
        {{}, {"-1", "-2", "-3", "-4", "-5"}},
        {{0, 1}, {"v1", "-2", "-3", "-4", "-5"}},      // a value before the first key is dropped
        {{2, 2, 3}, {"-1", "v2", "v3", "-4", "-5"}},   // a second value of one key is dropped
        {{5, 6, 7}, {"-1", "-2", "-3", "-4", "v5"}},   // values after the last key are never reached
        {{3, 1}, {"-1", "-2", "v3", "-4", "-5"}},      // out of order: the late value is lost
    };
    for (const Case& c : cases) {
        auto expanded = TExpandedEnumerable<QString, int, Datum>::Create(
            Keys(1, 5), Data(c.valueKeys), CompareByKey, [](const Datum& d) { return d.text; },
            [](const int& x) { return QString("-%1").arg(x); });
        EXPECT_EQ(expanded->ToList(), c.expected) << c.expected.join(',').toStdString();
    }

    // The two-parameter form passes each value through.
    auto passThrough = TExpandedEnumerable<Datum, int>::Create(Keys(1, 3), Data({2}), CompareByKey,
                                                               [](const int& x) { return Datum{-x, {}}; });
    std::vector<int> keys;
    for (const Datum& d : passThrough)
        keys.push_back(d.key);
    EXPECT_EQ(keys, (std::vector<int>{-1, 2, -3}));
}

TEST(VirtualSplitter, YieldsTheRunsBetweenSeparators)
{
    struct Case { std::vector<int> input; std::vector<std::vector<int>> runs; };
    // Separators at the start, at the end or side by side make no empty runs, so {0, 0} yields
    // nothing. The separator test sees the original value and the mapping comes after it, which
    // turns 1, 2 into 10, 20.
    const Case cases[] = {
        {{0, 0, 1, 2, 0, 0, 3, 0}, {{10, 20}, {30}}},
        {{1, 2, 3}, {{10, 20, 30}}},
        {{0, 0}, {}},
        {{}, {}},
        {{1, 0, 2, 0, 3}, {{10}, {20}, {30}}},
    };
    for (const Case& c : cases) {
        CountedSource source;
        *source.values = c.input;
        auto splitter = TVirtualSplitter<int, int>::Create(source.Sequence(), [](const int& v) { return v == 0; },
                                                          [](const int& v) { return v * 10; });
        std::vector<std::vector<int>> runs;
        for (const auto& run : splitter)
            runs.push_back(Collect(run));
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(VirtualSplitter, RunsAreLazyViewsOfTheInput)
{
    CountedSource source;
    *source.values = {1, 2, 0, 3};
    auto splitter = TVirtualSplitter<int, int>::Create(source.Sequence(), [](const int& v) { return v == 0; },
                                                      [](const int& v) { return v; });
    EXPECT_EQ(*source.enumerations, 0);
    auto e = splitter->GetEnumerator();
    ASSERT_TRUE(e->MoveNext());
    const IEnumerablePtr<int> first = e->GetCurrent();
    // How many enumerations it takes to find a run is left open, so the count is read here and
    // only the increase is checked.
    const int afterFinding = *source.enumerations;
    EXPECT_GE(afterFinding, 1);
    EXPECT_EQ(first->Count(), 2);
    EXPECT_EQ(*source.enumerations, afterFinding + 1); // counting a run enumerates the input again
    (*source.values)[1] = 7;
    // The run reads the source again, so it shows the 7 that replaced the 2. As 7 is no separator,
    // the run still ends at the same place.
    EXPECT_EQ(Collect(first), (std::vector<int>{1, 7}));
}

TEST(ExpandedSplitter, CutsTheValuesAtKeysWithoutOne)
{
    struct Case { int firstKey, lastKey; std::vector<int> valueKeys; std::vector<std::vector<int>> runs; };
    // A key without a value ends the run. For {2, 4, 6} on keys 1 to 6 each value stands alone. In
    // {0, 2, 2, 3} the 0 and the second 2 are dropped without cutting the run, and with no keys
    // there are no runs whatever the values.
    const Case cases[] = {
        {1, 5, {1, 2, 4, 5}, {{1, 2}, {4, 5}}},
        {1, 5, {3}, {{3}}},
        {1, 5, {}, {}},
        {1, 5, {1, 2, 3, 4, 5}, {{1, 2, 3, 4, 5}}},
        {1, 6, {2, 4, 6}, {{2}, {4}, {6}}},
        {1, 5, {0, 2, 2, 3}, {{2, 3}}},
        {1, 0, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        auto splitter = TExpandedSplitter<Datum, int>::Create(Keys(c.firstKey, c.lastKey), Data(c.valueKeys),
                                                              CompareByKey);
        EXPECT_EQ(RunKeys(splitter), c.runs);

        const QList<IEnumerablePtr<Datum>> listed = splitter->ToList();
        ASSERT_EQ(listed.size(), static_cast<qsizetype>(c.runs.size()));
        for (qsizetype i = 0; i < listed.size(); ++i) {
            // The runs from ToList are stored lists and not lazy views, which the cast confirms.
            ASSERT_NE(std::dynamic_pointer_cast<TListEnumerable<Datum>>(listed[i]), nullptr);
            EXPECT_EQ(listed[i]->Count(), static_cast<qsizetype>(c.runs[i].size()));
        }
    }
}

TEST(ExpandedSplitter, ToListTakesASnapshotWhileRunsStayLazy)
{
    auto values = std::make_shared<QList<Datum>>(QList<Datum>{{1, "a"}, {2, "b"}, {4, "d"}});
    auto data = TVirtualEnumerable<Datum, qsizetype>::Create([] { return qsizetype{0}; },
                                                             [values](qsizetype& i, Datum& current) {
                                                                 if (i >= values->size())
                                                                     return false;
                                                                 current = (*values)[i++];
                                                                 return true;
                                                             });
    auto splitter = TExpandedSplitter<Datum, int>::Create(Keys(1, 4), data, CompareByKey);
    // Key 3 has no value yet, so the snapshot holds the runs 1, 2 and 4.
    const auto snapshot = splitter->ToList();
    auto e = splitter->GetEnumerator();
    ASSERT_TRUE(e->MoveNext());
    const IEnumerablePtr<Datum> lazyFirst = e->GetCurrent();

    // Inserting at index 2 keeps the values in key order, which the matching needs. It closes the
    // gap at key 3, so the two runs become one of four, and the lazy run fetched earlier grows
    // from two elements to four.
    values->insert(2, Datum{3, "c"});
    EXPECT_EQ(RunKeys(splitter), (std::vector<std::vector<int>>{{1, 2, 3, 4}}));
    EXPECT_EQ(lazyFirst->Count(), 4);
    EXPECT_EQ(snapshot.size(), 2);
    EXPECT_EQ(snapshot[0]->Count(), 2);
}

TEST(InternalMapper, MapsOncePerStepAndAgainInEveryEnumeration)
{
    CountedSource source;
    *source.values = {1, 2, 3};
    int calls = 0;
    auto mapper = TFuncExtHelper::Map(source.Sequence(), [&](const int& v) {
        ++calls;
        return QString(v, u'x');
    });
    // Fixes the exact type at compile time, since callers that use auto depend on it.
    static_assert(std::is_same_v<decltype(mapper), std::shared_ptr<TInternalMapper<int, QString>>>);
    EXPECT_EQ(calls, 0);

    auto e = mapper->GetEnumerator();
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->GetCurrent(), "x");
    // Asking twice maps once, because the result is kept until the next step.
    EXPECT_EQ(e->GetCurrent(), "x");
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(e->Reset(), ENotSupportedException);

    EXPECT_EQ(Collect(mapper), (std::vector<QString>{"x", "xx", "xxx"}));
    EXPECT_EQ(Collect(mapper).size(), 3u);
    // One step of the open enumerator and two full passes of three give 1 + 3 + 3 = 7 calls and,
    // below, three enumerations.
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(*source.enumerations, 3);
}

TEST(Enumerable, QueriesAreLazyAndWorkWithTheStandardAlgorithms)
{
    CountedSource source;
    *source.values = {1, 2, 3, 4, 1, 2};
    auto sequence = source.Sequence();
    auto small = sequence->Where([](const int& v) { return v < 3; });
    // The condition is dropped at the first element that fails it, so the later 1 and 2 are kept.
    // TakeWhile is the mirror image and stops at 3 for good, whereas Where tests each element.
    auto skipped = sequence->SkipWhile([](const int& v) { return v < 3; });
    auto taken = sequence->TakeWhile([](const int& v) { return v < 3; });
    auto tail = sequence->Skip(4);
    EXPECT_EQ(*source.enumerations, 0);
    EXPECT_EQ(Collect(small), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(Collect(skipped), (std::vector<int>{3, 4, 1, 2}));
    EXPECT_EQ(Collect(taken), (std::vector<int>{1, 2}));
    EXPECT_EQ(Collect(tail), (std::vector<int>{1, 2}));
    EXPECT_EQ(sequence->Skip(10)->Count(), 0);
    // Four Collect calls and one Count: building the queries cost nothing, and each query
    // enumerates the source once.
    EXPECT_EQ(*source.enumerations, 5);

    static_assert(std::input_iterator<TEnumerableIterator<int>>);
    EXPECT_EQ(std::ranges::count(sequence->begin(), sequence->end(), 2), 2);
    // The iterators are single-pass, so a new search calls begin again and starts a new
    // enumeration. The result is compared with end before it is read, as the end has no element.
    auto it = std::ranges::find(sequence->begin(), sequence->end(), 4);
    ASSERT_NE(it, sequence->end());
    EXPECT_EQ(*it, 4);
}
