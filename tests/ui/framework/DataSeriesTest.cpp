// The data series of the chart windows and the walks over chart series.
#include "ChartSeries.h"
#include "DataSeries.h"
#include "ExceptionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qv;
using namespace qv::test;

namespace {

std::vector<double> ValuesOf(const TDataSeries& s)
{
    return s.Values();
}

// Number less FromStart and FromEnd is how many values stay, taken from index FromStart: 6, 1, 2
// keeps the three from index 1. Both ends have to be above zero and something must remain, or the
// series is left whole. With 10, 2, 2 six values are wanted from index 2; only four exist, and the
// last two come out as 0.
TEST(DataSeriesTest, TrimKeepsTheMiddleOnlyWhenEveryGuardHolds)
{
    const struct
    {
        int Number, FromStart, FromEnd;
        std::vector<double> Expected;
    } cases[] = {
        {6, 1, 2, {1, 2, 3}},          // the middle, moved to the front
        {6, 1, 0, {0, 1, 2, 3, 4, 5}}, // FromEnd 0 changes nothing
        {6, 0, 2, {0, 1, 2, 3, 4, 5}}, // FromStart 0 changes nothing
        {6, 3, 3, {0, 1, 2, 3, 4, 5}}, // nothing would remain
        {6, 4, 3, {0, 1, 2, 3, 4, 5}}, // less than nothing
        {6, -1, 2, {0, 1, 2, 3, 4, 5}},
        {10, 2, 2, {2, 3, 4, 5, 0, 0}}, // a series shorter than the range: zeros, no reads past its end
    };
    for (const auto& c : cases) {
        TDataSeries s(6);
        // Each value equals its index, so the result shows which positions were kept.
        for (int i = 0; i < 6; ++i)
            s.SetData(i, i);
        s.TrimValues(c.Number, c.FromStart, c.FromEnd);
        EXPECT_EQ(ValuesOf(s), c.Expected) << c.Number << " " << c.FromStart << " " << c.FromEnd;
    }
}

// Index 3 in a series of 3 is the first one too far. Each message names the operation, the class
// and the index, and the checks after the loop show that the refused calls left the 7 and the
// labels as they were.
TEST(DataSeriesTest, IndexErrorsNameTheOperationAndChangeNothing)
{
    TDataSeries s(3);
    s.SetData(1, 7);
    TDataSeriesList list(2);
    list.SetLabel(1, "b");
    const struct
    {
        std::function<void()> Call;
        const char* Message;
    } cases[] = {
        {[&] { (void)s.GetData(3); }, "Get: Index out of range in TDataSeries: 3"},
        {[&] { (void)s.GetData(-1); }, "Get: Index out of range in TDataSeries: -1"},
        {[&] { s.SetData(3, 1); }, "Set: Index out of range in TDataSeries: 3"},
        {[&] { s.Add(-2, 1); }, "Add: Index out of range in TDataSeries: -2"},
        {[&] { (void)list.GetLabel(2); }, "Get: Index out of range in TDataSeriesList: 2"},
        {[&] { list.SetLabel(-1, "x"); }, "Set: Index out of range in TDataSeriesList: -1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RaisedMessage(c.Call), c.Message);
    EXPECT_EQ(ValuesOf(s), (std::vector<double>{0, 7, 0}));
    EXPECT_EQ(list.GetLabel(0), "");
    EXPECT_EQ(list.GetLabel(1), "b");
    // Add adds to what is there, 7 + 2.5; both have exact binary forms, so the plain comparison
    // holds.
    s.Add(1, 2.5);
    EXPECT_EQ(s.GetData(1), 9.5);
}

// A negative count at construction gives an empty series, while a later zero or negative count is
// ignored and the values stay.
TEST(DataSeriesTest, CountResizesToZerosAndIgnoresNonPositive)
{
    TDataSeries none(-3);
    EXPECT_EQ(none.Count(), 0);
    TDataSeries s(2);
    s.SetData(0, 4);
    s.SetCount(0);
    s.SetCount(-1);
    EXPECT_EQ(ValuesOf(s), (std::vector<double>{4, 0}));
    // Growing does not keep old values: the 4 at index 0 is gone as well.
    s.SetCount(3);
    EXPECT_EQ(ValuesOf(s), (std::vector<double>{0, 0, 0}));
}

TEST(DataSeriesTest, ListFindsTheLaterOfTwoEqualNamesAndReportsItsAxes)
{
    TDataSeriesList list(4);
    // No series at all still counts as right axis only, though neither axis is in use.
    EXPECT_TRUE(list.RightAxisOnly()) << "an empty list";
    EXPECT_FALSE(list.RightAxisUsed());
    EXPECT_FALSE(list.LeftAxisUsed());
    // Names may repeat and are matched without regard to case. Both references are used after
    // further calls to Add, so the list must not move the series it already holds.
    TDataSeries& first = list.Add("Price");
    TDataSeries& second = list.Add("PRICE");
    list.Add("Demand");
    EXPECT_EQ(list.ObjectOf("price"), &second);
    EXPECT_EQ(list.ObjectOf("Missing"), nullptr);
    EXPECT_EQ(first.Count(), 4);
    EXPECT_EQ(first.Name, "Price");

    // A point-ex series alone uses neither axis, yet RightAxisOnly is false for it, unlike for an
    // empty list. A Gantt series beside it does count for the left axis.
    const struct
    {
        std::vector<std::pair<TSeriesType, bool>> Series; // type, right axis
        bool RightOnly, RightUsed, LeftUsed;
    } cases[] = {
        {{{TSeriesType::stLine, true}, {TSeriesType::stBar, true}}, true, true, false},
        {{{TSeriesType::stLine, false}, {TSeriesType::stBar, true}}, false, true, true},
        {{{TSeriesType::stPointEx, false}}, false, false, false}, // point-ex uses no value axis
        {{{TSeriesType::stPointEx, false}, {TSeriesType::stGantt, false}}, false, false, true},
    };
    for (const auto& c : cases) {
        TDataSeriesList l(1);
        for (const auto& [type, right] : c.Series) {
            TDataSeries& s = l.Add("s");
            s.SeriesType = type;
            s.RightAxis = right;
        }
        EXPECT_EQ(l.RightAxisOnly(), c.RightOnly);
        EXPECT_EQ(l.RightAxisUsed(), c.RightUsed);
        EXPECT_EQ(l.LeftAxisUsed(), c.LeftUsed);
    }
}

TEST(DataSeriesTest, ListTrimLeavesPointExSeriesAndLabels)
{
    TDataSeriesList list(5);
    TDataSeries& line = list.Add("Line");
    TDataSeries& marks = list.Add("Marks");
    marks.SeriesType = TSeriesType::stPointEx;
    for (int i = 0; i < 5; ++i) {
        line.SetData(i, i);
        marks.SetData(i, 10 + i);
        list.SetLabel(i, QString::number(i));
    }
    list.TrimValues(1, 0); // guard: nothing
    EXPECT_EQ(list.NumberOfValues(), 5);
    // 5 less 1 and 2 leaves two values, from indexes 1 and 2. NumberOfValues follows, so a series
    // added later starts with 2 values, though the labels still reach index 4.
    list.TrimValues(1, 2);
    EXPECT_EQ(list.NumberOfValues(), 2);
    EXPECT_EQ(ValuesOf(line), (std::vector<double>{1, 2}));
    EXPECT_EQ(ValuesOf(marks), (std::vector<double>{10, 11, 12, 13, 14}));
    EXPECT_EQ(list.GetLabel(4), "4") << "labels are not trimmed";
    EXPECT_EQ(list.Add("New").Count(), 2);
}

TChartSeriesPtr SeriesAt(std::initializer_list<std::pair<double, double>> points)
{
    auto s = std::make_shared<TChartSeries>(TChartSeriesKind::Line, "S");
    for (const auto& [x, y] : points)
        s->AddXY(x, y);
    return s;
}

// Uses the enumerator up; MoveNext has to come before the first Current.
std::vector<std::pair<double, double>> Pairs(const IEnumeratorPtr<TChartValuePair>& e)
{
    std::vector<std::pair<double, double>> out;
    while (e->MoveNext())
        out.emplace_back(e->Current().X, e->Current().Y);
    return out;
}

// NaN compares unequal; -1 stands for it in the expectations.
std::vector<std::pair<double, double>> NaNAsMinusOne(std::vector<std::pair<double, double>> pairs)
{
    for (auto& p : pairs)
        if (std::isnan(p.second))
            p.second = -1;
    return pairs;
}

IEnumerablePtr<double> Xs(QList<double> xs)
{
    return std::make_shared<TListEnumerable<double>>(std::move(xs));
}

// Gantt bars beside plain points: each point keeps its own end, the first bar of an
// empty series included.
TEST(ChartSeriesTest, GanttBarsKeepTheirEndsWhereverTheyComeInTheSeries)
{
    // Starts and Ends go in pairs, and an equal pair is added with AddXY instead of AddGantt;
    // EndValue of such a point must still be its own X.
    struct
    {
        const char* Case;
        std::vector<double> Starts, Ends; // an end equal to its start: a plain point
    } cases[] = {{"bars only", {1, 4}, {2, 6}}, {"a point, then bars", {0, 1, 4}, {0, 3, 5}},
                 {"a bar, then a point", {1, 7}, {2, 7}}};
    for (const auto& c : cases) {
        TChartSeries s(TChartSeriesKind::Gantt, "G");
        for (std::size_t i = 0; i < c.Starts.size(); ++i) {
            if (c.Ends[i] == c.Starts[i])
                s.AddXY(c.Starts[i], 1);
            else
                s.AddGantt(c.Starts[i], c.Ends[i], 1, "row");
        }
        ASSERT_EQ(s.Count(), static_cast<int>(c.Starts.size())) << c.Case;
        for (int i = 0; i < s.Count(); ++i)
            EXPECT_EQ(s.EndValue(i), c.Ends[static_cast<std::size_t>(i)]) << c.Case << " at " << i;
        // The starts rise, so the first is the lowest, but the range runs to the largest end: 1 to
        // 6 for the bars 1-2 and 4-6, not to the last start 4.
        double lo = 0, hi = 0;
        ASSERT_TRUE(s.XRange(lo, hi)) << c.Case;
        EXPECT_EQ(lo, c.Starts.front()) << c.Case;
        EXPECT_EQ(hi, *std::max_element(c.Ends.begin(), c.Ends.end())) << c.Case;
    }
}

// A null point is not skipped: it keeps its place and its X of 2, with NaN as Y.
TEST(ChartSeriesWalkTest, PlainWalkGivesEveryPointAndNaNForNulls)
{
    auto s = SeriesAt({{0, 5}, {1, 6}});
    s->AddNullXY(2);
    EXPECT_EQ(NaNAsMinusOne(Pairs(TChartSeriesHelper::GetEnumerator(s))),
              (std::vector<std::pair<double, double>>{{0, 5}, {1, 6}, {2, -1}}));
    EXPECT_TRUE(Pairs(TChartSeriesHelper::GetEnumerator(SeriesAt({}))).empty());
}

// The walk gives one pair for each wanted X, carrying that X and not the point's own, with NaN
// where no point is near enough. A gap of 0.0005 matches and one of 0.002 does not. In the first
// case the point at 2 is passed over because no X asks for it. In the fourth, 1.9995 uses up the
// point at 2, so 2.0001 is left with the one at 3, too far off.
TEST(ChartSeriesWalkTest, AlignedWalkMatchesWithinTheToleranceAndTakesEachPointOnce)
{
    const struct
    {
        std::initializer_list<std::pair<double, double>> Points;
        QList<double> Xs;
        std::vector<std::pair<double, double>> Expected;
    } cases[] = {
        {{{1, 10}, {2, 20}, {4, 40}}, {1, 3, 4, 5}, {{1, 10}, {3, -1}, {4, 40}, {5, -1}}},
        {{{2, 20}}, {2.0005}, {{2.0005, 20}}},
        {{{2, 20}}, {2.002}, {{2.002, -1}}},
        {{{2, 20}, {3, 30}}, {1.9995, 2.0001}, {{1.9995, 20}, {2.0001, -1}}}, // a point is used once
        {{}, {1, 2}, {{1, -1}, {2, -1}}},
        {{{1, 10}}, {}, {}},
    };
    for (const auto& c : cases) {
        auto s = SeriesAt(c.Points);
        EXPECT_EQ(NaNAsMinusOne(Pairs(TChartSeriesHelper::GetEnumerator(s, Xs(c.Xs)))), c.Expected);
    }
}

// Without the inactive series the later ones move up, so active[1] is the third series while
// all[1] is the switched-off second.
TEST(ChartSeriesWalkTest, ListWalksLeaveOutSwitchedOffSeriesOnRequest)
{
    TChartSeriesList list{SeriesAt({{1, 1}}), SeriesAt({{1, 2}}), SeriesAt({{1, 3}})};
    list[1]->Active = false;
    const auto all = TChartSeriesListHelper::GetEnumerators(list, Xs({1}), false);
    const auto active = TChartSeriesListHelper::GetEnumerators(list, Xs({1}), true);
    ASSERT_EQ(all.size(), 3u);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(Pairs(active[1]), (std::vector<std::pair<double, double>>{{1, 3}}));
    EXPECT_EQ(Pairs(all[1]), (std::vector<std::pair<double, double>>{{1, 2}}));
}

} // namespace
