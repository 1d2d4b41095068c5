// Series values and the constraint list are found without walking them; the answers
// must stay those of the walk from the front.
#include "TimeseriesData.CurrentPeriod.h"
#include "TimeseriesData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace qv {
namespace {

constexpr double Day0 = 45356.0;
constexpr double Minute = 1.0 / 1440;

// The first value from the front within the tolerance, as a plain walk finds it.
double WalkedValue(const std::vector<std::pair<double, double>>& items, double t)
{
    for (const auto& [time, value] : items) {
        if (std::abs(time - t) < TTimeValueList::MatchTolerance)
            return value;
    }
    return std::nan("");
}

TEST(TimeseriesLookupTest, ValuesFoundAsTheWalkFromTheFrontFindsThem)
{
    std::mt19937 random(7);
    for (const bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "added out of order" : "added in order");
        TTimeValueList list;
        std::vector<std::pair<double, double>> walked;
        std::vector<double> times;
        for (int i = 0; i < 300; ++i)
            times.push_back(Day0 + i * 5 * Minute);
        // Two entries closer than the tolerance to a probe's both sides.
        times.push_back(Day0 + 2000 * Minute);
        times.push_back(Day0 + 2000 * Minute + 1.5 * TTimeValueList::MatchTolerance);
        if (shuffled)
            std::shuffle(times.begin(), times.end(), random);
        for (std::size_t i = 0; i < times.size(); ++i) {
            list.Add(times[i], static_cast<double>(i), true);
            if (std::isnan(WalkedValue(walked, times[i])))
                walked.emplace_back(times[i], static_cast<double>(i));
        }
        ASSERT_EQ(list.Count(), static_cast<int>(walked.size()));
        std::uniform_real_distribution<double> probe(Day0 - 0.01, Day0 + 1.6);
        std::vector<double> probes{Day0 + 2000 * Minute + 0.75 * TTimeValueList::MatchTolerance,
                                   Day0 - TTimeValueList::MatchTolerance, Day0 + 0.999 * TTimeValueList::MatchTolerance};
        for (int i = 0; i < 3000; ++i)
            probes.push_back(probe(random));
        for (const double t : times)
            probes.push_back(t + 0.0004);
        for (const double t : probes) {
            const double want = WalkedValue(walked, t);
            const double got = list.Value(t);
            ASSERT_TRUE((std::isnan(want) && std::isnan(got)) || want == got) << "at " << t;
        }
        // Overwrites land on the entry the walk finds.
        list.Add(times[3] + 0.0002, -1, true);
        EXPECT_EQ(list.Value(times[3]), -1);
        list.ClearBeforeDate(Day0 + 0.5);
        EXPECT_TRUE(std::isnan(list.Value(Day0 + 0.25)));
        EXPECT_FALSE(std::isnan(list.Value(Day0 + 300 * 5 * Minute - 5 * Minute)));
    }
}

TEST(TimeseriesLookupTest, DispatchConstraintsFoundAsTheWalkFindsThem)
{
    TConstraintList list;
    const auto add = [&list](const char* id, const char* type, double interval) {
        TConstraint* c = list.Add(id, type);
        c->DispatchInterval = interval;
        return c;
    };
    TConstraint* first = add("N>>A", "DS", Day0);
    add("n>>a", "DS", Day0); // a second of the same ID and interval: the first is found
    TConstraint* p5 = add("N>>A", "P5", Day0 + Minute);
    EXPECT_EQ(list.Find("n>>A", Day0, true), first);
    EXPECT_EQ(list.Find("N>>A", Day0 + Minute, true), nullptr);
    EXPECT_EQ(list.Find("N>>A", Day0 + Minute, false), p5);

    // Entries added after a look-up are found by the next.
    TConstraint* later = add("V>>B", "DS", Day0 + 5 * Minute);
    EXPECT_EQ(list.Find("v>>b", Day0 + 5 * Minute, true), later);
    // An interval moved after it was indexed: the walk answers.
    later->DispatchInterval = Day0 + 10 * Minute;
    EXPECT_EQ(list.Find("V>>B", Day0 + 5 * Minute, true), nullptr);
    EXPECT_EQ(list.Find("V>>B", Day0 + 10 * Minute, true), later);

    EXPECT_EQ(list.RemoveFileType("ds"), 3);
    EXPECT_EQ(list.Find("N>>A", Day0, true), nullptr) << "removed entries are not found";
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(list.Find("N>>A", Day0 + Minute, false), nullptr);
}

// Whatever happens to the list between look-ups (adds out of time order, repeated IDs,
// intervals moved, removals, a sort, a clear), every answer is still the walk's: the
// first "DS" entry in list order, and the entries of an interval in list order.
TEST(TimeseriesLookupTest, ConstraintLookupsAnswerAsTheWalkThroughAnyChanges)
{
    std::mt19937 random(11);
    const char* ids[] = {"N>>A", "n>>a", "V>>B", "v>>B", "Q::C", "S_D"};
    const char* types[] = {"DS", "DS", "DS", "P5", "P30"};
    const auto interval = [&] { return Day0 + static_cast<int>(random() % 4) * 5 * Minute; };
    TConstraintList list;
    const auto walked = [&list](const QString& id, double at) -> TConstraint* {
        for (const auto& c : list) {
            if (c->DispatchInterval == at && c->FileType() == u"DS" && c->ID().compare(id, Qt::CaseInsensitive) == 0)
                return c.get();
        }
        return nullptr;
    };
    const auto checkAll = [&](int round) {
        for (int k = 0; k < 4; ++k) {
            const double at = Day0 + k * 5 * Minute;
            for (const char* id : ids) {
                ASSERT_EQ(list.Find(QString::fromLatin1(id), at, true), walked(QString::fromLatin1(id), at))
                    << "round " << round << " " << id << " interval " << k;
            }
            std::vector<TConstraint*> expected;
            for (const auto& c : list) {
                if (c->DispatchInterval == at)
                    expected.push_back(c.get());
            }
            ASSERT_EQ(list.AtInterval(at), expected) << "round " << round << " interval " << k;
        }
    };
    for (int round = 0; round < 300; ++round) {
        for (int n = static_cast<int>(random() % 6); n > 0; --n) {
            TConstraint* c = list.Add(QString::fromLatin1(ids[random() % 6]), QString::fromLatin1(types[random() % 5]));
            c->DispatchInterval = interval();
            c->MarginalValue = static_cast<double>(random() % 5);
        }
        if (random() % 2 == 0)
            checkAll(round);
        switch (random() % 7) {
        case 0:
            list.RemoveFileType(QString::fromLatin1(types[random() % 5]).toLower());
            break;
        case 1: {
            const double at = interval();
            list.RemoveIf([at](const TConstraint& c) { return c.DispatchInterval == at; });
            break;
        }
        case 2: {
            const unsigned pick = random();
            int n = 0;
            list.RemoveIf([&](const TConstraint&) { return (pick >> (n++ % 16)) & 1u; });
            break;
        }
        case 3:
            if (list.Count() > 0) {
                TConstraint* c = list[static_cast<int>(random() % static_cast<unsigned>(list.Count()))];
                if (random() % 2 == 0)
                    c->DispatchInterval = interval();
                else
                    c->DispatchInterval += 5 * Minute;
            }
            break;
        case 4:
            list.SortByMarginalValue();
            break;
        case 5:
            if (random() % 10 == 0)
                list.Clear();
            break;
        default:
            break;
        }
        checkAll(round);
    }
}

// An entry whose interval moved after it was taken in and that is then removed is
// never answered; nothing is left pointing at it.
TEST(TimeseriesLookupTest, AMovedEntryRemovedLeavesNothingBehind)
{
    TConstraintList list;
    TConstraint* a = list.Add("N>>A", "DS");
    a->DispatchInterval = Day0;
    TConstraint* b = list.Add("N>>A", "DS");
    b->DispatchInterval = Day0 + 5 * Minute;
    ASSERT_EQ(list.Find("N>>A", Day0, true), a);
    a->DispatchInterval = Day0 + 5 * Minute; // now shares b's key, and comes first
    EXPECT_EQ(list.Find("N>>A", Day0 + 5 * Minute, true), a);
    EXPECT_EQ(list.Find("N>>A", Day0, true), nullptr);
    EXPECT_EQ(list.RemoveIf([a](const TConstraint& c) { return &c == a; }), 1);
    EXPECT_EQ(list.Find("N>>A", Day0, true), nullptr);
    EXPECT_EQ(list.Find("N>>A", Day0 + 5 * Minute, true), b);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
} // namespace qv
