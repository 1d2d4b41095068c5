// The local peers' market model, checked over a month of generated days as a market
// analyst would check real ones: each region balances, no unit runs above what it
// offers, the offers run in price order, a binding link separates prices, and the
// month holds an evening spike and negative midday prices.
#include "MarketModel.h"

#include "Format.h"
#include "GeneratedMarketDay.h"
#include "TestProgram.h"

#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

QV_SUITE_LABELS(MarketModel, "slow");

using namespace qv;
using namespace qv::replay;

namespace {

// Thirty days from 10 February 2024 end on 10 March, since that February has 29 days. Adding a
// whole number to a TDateTime moves it on by that many days.
const TDateTime MonthFrom = EncodeDate(2024, 2, 10);
constexpr int MonthDays = 30;

// Net export of each region in the interval: flows out less flows in.
std::array<double, RegionCount> NetExport(const TInterval& iv)
{
    // Starts at zero because the loop accumulates. A positive flow leaves the link's From region:
    // 200 MW adds 200 there and takes 200 off the To region, so the sum over the regions is zero
    // apart from rounding.
    std::array<double, RegionCount> net{};
    for (int l = 0; l < LinkCount; ++l) {
        net[static_cast<std::size_t>(Links()[static_cast<std::size_t>(l)].From)] += iv.Flow[static_cast<std::size_t>(l)];
        net[static_cast<std::size_t>(Links()[static_cast<std::size_t>(l)].To)] -= iv.Flow[static_cast<std::size_t>(l)];
    }
    return net;
}

// A generating unit's bands as dispatched: the dearest band it runs, and the cheapest
// it leaves (some of) unused.
struct TBandUse
{
    // The extreme start values mean "no such band". A unit that runs nothing keeps -1e9 and one
    // with nothing to spare keeps 1e9, so neither can shift a region's maximum or minimum or fail
    // the price-order check.
    double DearestRun = -1e9;
    double CheapestLeft = 1e9;
};

TBandUse BandUse(const TModelDay& day, int unit, int interval)
{
    const TUnit& u = Fleet()[static_cast<std::size_t>(unit)];
    const TInterval& iv = day.Intervals[static_cast<std::size_t>(interval)];
    const std::array<double, BandCount> shares = day.SharesAt(unit, interval);
    // The target is used up band by band, and a negative one counts as nothing run. With 100 MW
    // available, shares of 0.3 and 0.7 and a target of 50, the first band runs 30 and the second
    // runs 20 with 50 left over, so the second band's price is both the dearest run and the
    // cheapest left.
    double left = std::max(0.0, static_cast<double>(iv.Target[static_cast<std::size_t>(unit)]));
    TBandUse use;
    // Bands below LoadBands are left out, as they do not belong to the generating side.
    for (int b = u.LoadBands; b < BandCount; ++b) {
        const double mw = iv.Availability[static_cast<std::size_t>(unit)] * shares[static_cast<std::size_t>(b)];
        // The 0.05 MW threshold, used for the run and the unused part as well, keeps rounding
        // residue from counting as a band.
        if (mw < 0.05)
            continue;
        const double run = std::min(mw, left);
        left -= run;
        if (run > 0.05)
            use.DearestRun = std::max(use.DearestRun, u.Prices[static_cast<std::size_t>(b)]);
        if (mw - run > 0.05)
            use.CheapestLeft = std::min(use.CheapestLeft, u.Prices[static_cast<std::size_t>(b)]);
    }
    return use;
}

TEST(MarketModel, TheFleetIsShapedLikeTheRealMarket)
{
    const std::vector<TUnit>& fleet = Fleet();
    EXPECT_GT(fleet.size(), 280u);
    std::map<std::pair<int, TFuel>, double> capacity;
    std::set<QString> duids;
    for (const TUnit& u : fleet) {
        // The insert reports false when the DUID is already in the set, so a duplicate fails here
        // with its name.
        EXPECT_TRUE(duids.insert(u.DUID).second) << u.DUID.toStdString();
        EXPECT_GT(u.Capacity, 0);
        EXPECT_GT(u.LossFactor, 0.85);
        EXPECT_LT(u.LossFactor, 1.1);
        capacity[{u.Region, u.Fuel}] += u.Capacity;
        // Prices must rise strictly on both sides of LoadBands, but the step across it is not
        // compared. With LoadBands at 0 no step is skipped, because b starts at 1.
        for (int b = 1; b < BandCount; ++b)
            if (b != u.LoadBands) {
                EXPECT_GT(u.Prices[static_cast<std::size_t>(b)], u.Prices[static_cast<std::size_t>(b - 1)]) << u.DUID.toStdString();
            }
    }
    // NSW and QLD on black coal, VIC on brown, TAS on water, SA on gas and wind.
    const struct
    {
        // Region indexes 0 to 4 are NSW, QLD, SA, TAS and VIC, the same order the dispatch file
        // test looks up by name.
        int Region;
        TFuel Fuel;
        double From, To;
    } shapes[] = {{0, TFuel::BlackCoal, 7000, 9500}, {1, TFuel::BlackCoal, 7000, 9500}, {4, TFuel::BrownCoal, 4000, 5500},
                  {3, TFuel::Hydro, 2000, 2600},     {2, TFuel::Gas, 2500, 3300},       {2, TFuel::Wind, 2000, 3000}};
    for (const auto& s : shapes) {
        // A region and fuel pair with no unit reads as 0 here and so fails the lower bound.
        const double mw = capacity[{s.Region, s.Fuel}];
        EXPECT_GE(mw, s.From) << RegionID(s.Region);
        EXPECT_LE(mw, s.To) << RegionID(s.Region);
    }
}

TEST(MarketModel, AMonthOfDispatchBalancesAndRunsTheOffersInPriceOrder)
{
    int intervals = 0, notFiveApart = 0, bindings = 0, bindingPricesApart = 0;
    bool spike = false, negative = false;
    std::array<double, RegionCount> evening{}, night{};
    for (int d = 0; d < MonthDays; ++d) {
        const std::shared_ptr<const TModelDay> day = ModelDay(MonthFrom + d);
        // Fatal, because the loop below indexes the day by interval number and must not run past
        // its end.
        ASSERT_EQ(day->Intervals.size(), static_cast<std::size_t>(DayIntervals));
        for (int i = 0; i < DayIntervals; ++i) {
            const TInterval& iv = day->Intervals[static_cast<std::size_t>(i)];
            SCOPED_TRACE(FormatDateTime(u"yyyy-mm-dd hh:nn", iv.End).toStdString());
            ++intervals;
            const std::array<double, RegionCount> net = NetExport(iv);
            std::array<double, RegionCount> targets{};
            std::array<TBandUse, RegionCount> region;
            for (std::size_t u = 0; u < Fleet().size(); ++u) {
                const TUnit& unit = Fleet()[u];
                const double t = iv.Target[u];
                targets[static_cast<std::size_t>(unit.Region)] += t;
                const double available = iv.Availability[u];
                // Type 'G' may not go below zero and type 'P' may not go above it; any other type
                // may run either way up to its availability. The 0.01 allows for rounding.
                EXPECT_LE(t, (unit.Type == 'P' ? 0 : available) + 0.01) << unit.DUID.toStdString();
                EXPECT_GE(t, (unit.Type == 'G' ? 0 : -available) - 0.01) << unit.DUID.toStdString();
                if (unit.Type == 'G') {
                    const TBandUse use = BandUse(*day, static_cast<int>(u), i);
                    TBandUse& r = region[static_cast<std::size_t>(unit.Region)];
                    // Folding the units' results gives the dearest band run and the cheapest left
                    // anywhere in the region. A marginal band that is partly run appears on both
                    // sides, which is why the check below accepts equal prices.
                    r.DearestRun = std::max(r.DearestRun, use.DearestRun);
                    r.CheapestLeft = std::min(r.CheapestLeft, use.CheapestLeft);
                }
            }
            for (int r = 0; r < RegionCount; ++r) {
                const auto k = static_cast<std::size_t>(r);
                // Supply must cover local demand plus what is sent out: a region with demand of
                // 5000 that exports 300 needs targets of 5300, within 1 MW.
                EXPECT_NEAR(targets[k], iv.Demand[k] + net[k], 1.0) << RegionID(r);
                // Within a region no dearer band runs while a cheaper one stays unused.
                EXPECT_LE(region[k].DearestRun, region[k].CheapestLeft) << RegionID(r);
            }
            for (int l = 0; l < LinkCount; ++l) {
                const auto k = static_cast<std::size_t>(l);
                EXPECT_LE(iv.Flow[k], iv.ExportLimit[k] + 0.01);
                // ImportLimit is a positive size while flow towards the From region is negative,
                // so an import limit of 400 allows flows down to -400.
                EXPECT_GE(iv.Flow[k], -iv.ImportLimit[k] - 0.01);
                if (iv.Binding[k] == 0)
                    continue;
                ++bindings;
                const TLink& link = Links()[k];
                // The sign of Binding tells which limit holds: above zero the export limit, below
                // zero the import limit, where the flow is negative.
                EXPECT_NEAR(iv.Flow[k], iv.Binding[k] > 0 ? iv.ExportLimit[k] : -iv.ImportLimit[k], 0.01) << link.ID;
                const double from = iv.Price[static_cast<std::size_t>(link.From)];
                const double to = iv.Price[static_cast<std::size_t>(link.To)];
                EXPECT_GT(iv.MarginalValue[k], 0) << link.ID;
                // The importing side pays more.
                EXPECT_GT(iv.Binding[k] > 0 ? to - from : from - to, 0) << link.ID;
                if (from != to)
                    ++bindingPricesApart;
            }
            // The set drops equal values, so it is smaller than RegionCount as soon as two regions
            // share exactly the same price.
            if (std::set<double>(iv.Price.begin(), iv.Price.end()).size() < RegionCount)
                ++notFiveApart;
            // The hour at which the interval ends, at twelve intervals an hour: i = 0 gives 00:05
            // and i = 11 gives 1.0.
            const double hour = (i + 1) / 12.0;
            for (int r = 0; r < RegionCount; ++r) {
                const double p = iv.Price[static_cast<std::size_t>(r)];
                // The evening takes i from 204 to 239 and the night i from 12 to 47. Both hold 36
                // intervals, so their sums can be compared without dividing.
                if (hour > 17 && hour <= 20)
                    evening[static_cast<std::size_t>(r)] += p;
                if (hour > 1 && hour <= 4)
                    night[static_cast<std::size_t>(r)] += p;
                spike = spike || p > 1000;
                // Negative midday prices are looked for in SA and VIC, regions 2 and 4.
                negative = negative || ((r == 2 || r == 4) && hour > 10 && hour < 15 && p < -50);
            }
        }
    }
    // Five different prices in most intervals.
    EXPECT_LT(notFiveApart, intervals / 10) << notFiveApart << " of " << intervals;
    EXPECT_GT(bindings, 0);
    // Together with the check above, this fails when no link ever binds, as the equality alone
    // would hold at 0 and 0.
    EXPECT_EQ(bindingPricesApart, bindings);
    for (int r = 0; r < RegionCount; ++r)
        EXPECT_GT(evening[static_cast<std::size_t>(r)], night[static_cast<std::size_t>(r)]) << RegionID(r);
    EXPECT_TRUE(spike);
    EXPECT_TRUE(negative);
}

TEST(MarketModel, TheSameDateGivesTheSameDay)
{
    // Two separate calculations, compared exactly and without a tolerance, so any dependence on
    // the clock or an unseeded draw would show up as a difference.
    const TModelDay a = ComputeModelDay(MonthFrom + 3);
    const TModelDay b = ComputeModelDay(MonthFrom + 3);
    ASSERT_EQ(a.Intervals.size(), b.Intervals.size());
    for (std::size_t i = 0; i < a.Intervals.size(); ++i) {
        EXPECT_EQ(a.Intervals[i].Price, b.Intervals[i].Price);
        EXPECT_EQ(a.Intervals[i].Target, b.Intervals[i].Target);
    }
    EXPECT_EQ(a.Rebids.size(), b.Rebids.size());
    // A day of re-bids, each with its reason.
    EXPECT_GT(a.Rebids.size(), 20u);
    for (const TRebid& r : a.Rebids)
        EXPECT_FALSE(r.Reason.isEmpty());
}

// The dispatch file carries the model: its prices, and a binding link's constraint
// with the price difference as its marginal value.
TEST(MarketModel, TheDispatchFileCarriesTheModelsPricesAndBindingConstraints)
{
    bool sawBinding = false;
    // The flag is tested between days, so a day once begun is checked to its end even after a
    // binding link was seen.
    for (int d = 0; d < 5 && !sawBinding; ++d) {
        const TDateTime dayStart = MonthFrom + d;
        const std::shared_ptr<const TModelDay> day = ModelDay(dayStart);
        for (const auto& [at, files] : GeneratedDay(dayStart)) {
            for (const TArrival& f : files) {
                if (!f.Name.startsWith(QLatin1String("PUBLIC_DISPATCHIS_")))
                    continue;
                // A dispatch file arrives 30 seconds after its interval ends, and a day has 86400
                // seconds.
                const TDateTime end = at - 30.0 / 86400;
                // Turns the end time into an index: 00:05 is 1/288 of a day, which gives 1 and
                // then 0. Rounding is needed because the day fraction is inexact and truncating
                // could land one interval too low.
                const int i = static_cast<int>(std::lround((end - dayStart) * 288)) - 1;
                const TInterval& iv = day->Intervals[static_cast<std::size_t>(i)];
                const QList<QByteArray> lines = f.Bytes.split('\n');
                // The footer counts every line.
                ASSERT_GE(lines.size(), 2);
                // The text ends with a newline, so the split adds an empty last element. A file of
                // 3 lines gives 4 elements: the footer is at index 2 and must state 3, itself
                // included.
                EXPECT_EQ(lines[lines.size() - 2].trimmed(), "C,\"END OF REPORT\"," + QByteArray::number(lines.size() - 1));
                std::map<QByteArray, double> constraints;
                // Stays at -1 until the constraint heading row is met. The data rows are ignored
                // until then, so the heading has to come first.
                qsizetype marginal = -1;
                for (const QByteArray& line : lines) {
                    const QList<QByteArray> c = line.trimmed().split(',');
                    if (c.size() > 4 && c[0] == "I" && c[2] == "CONSTRAINT")
                        marginal = c.indexOf("MARGINALVALUE");
                    if (c.size() > 9 && c[0] == "D" && c[2] == "PRICE") {
                        // The position in this list is the model's region index; an unknown name
                        // gives -1 and stops the test before it is used as an index.
                        const int r = QByteArrayList{"NSW1", "QLD1", "SA1", "TAS1", "VIC1"}.indexOf(c[6]);
                        ASSERT_GE(r, 0);
                        EXPECT_NEAR(c[9].toDouble(), iv.Price[static_cast<std::size_t>(r)], 1e-4);
                    }
                    if (c.size() > marginal && marginal > 0 && c[0] == "D" && c[2] == "CONSTRAINT")
                        constraints[c[6]] = c[marginal].toDouble();
                }
                for (int l = 0; l < LinkCount; ++l) {
                    const auto k = static_cast<std::size_t>(l);
                    // The export-side constraint must be present even when the link does not bind.
                    // Without this check, a missing row would read as 0 and pass for an idle link.
                    ASSERT_TRUE(constraints.count(LinkConstraintID(l, true)));
                    // Picks the export constraint for a Binding of zero or more and the import one
                    // below zero. A missing import row reads as 0 and then fails against the
                    // model's positive marginal value.
                    const double mv = constraints[LinkConstraintID(l, iv.Binding[k] >= 0)];
                    if (iv.Binding[k] != 0) {
                        sawBinding = true;
                        EXPECT_NEAR(mv, iv.MarginalValue[k], 1e-4);
                    } else {
                        EXPECT_EQ(mv, 0);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(sawBinding);
}

} // namespace

namespace {

// The day's notices, by their text.
QList<QByteArray> Notices(TDateTime day)
{
    // Collects the notices over all arrival times of the day, telling them from other files by the
    // name prefix.
    QList<QByteArray> texts;
    for (const auto& [at, files] : GeneratedNotices(day))
        for (const TArrival& f : files)
            if (f.Name.startsWith(QLatin1String("NEMITWEB1_MKTNOTICE_")))
                texts << f.Bytes;
    return texts;
}

TEST(MarketModel, EachMarketEventHasTheNoticeTheOperatorWouldPublish)
{
    bool spikeSeen = false, negativeSeen = false;
    for (int d = 0; d < 10; ++d) {
        const TDateTime dayStart = MonthFrom + d;
        const std::shared_ptr<const TModelDay> day = ModelDay(dayStart);
        // A negative SpikeRegion means the day has no spike. Days with neither event are skipped,
        // so the count of six below applies to event days.
        if (day->SpikeRegion < 0 && !day->NegativeMidday)
            continue;
        SCOPED_TRACE(FormatDateTime(u"yyyy-mm-dd", dayStart).toStdString());
        const QList<QByteArray> notices = Notices(dayStart);
        EXPECT_EQ(notices.size(), 6);
        // The type and the price must stand in the same notice. The price is matched as text with
        // two decimals, so -62.5 is looked for as $-62.50/MWh.
        const auto told = [&](const char* type, double price) {
            const QByteArray money = "$" + QByteArray::number(price, 'f', 2) + "/MWh";
            return std::any_of(notices.begin(), notices.end(), [&](const QByteArray& n) {
                return n.contains(QByteArray("Notice Type ID          :         ") + type) && n.contains(money);
            });
        };
        if (day->SpikeRegion >= 0) {
            spikeSeen = true;
            // The notice has to quote the day's highest price in the spike region, so the peak is
            // taken over all intervals and not just the evening.
            double peak = -1e9;
            for (const TInterval& iv : day->Intervals)
                peak = std::max(peak, iv.Price[static_cast<std::size_t>(day->SpikeRegion)]);
            EXPECT_GT(peak, 300);
            EXPECT_TRUE(told("PRICES SUBJECT TO REVIEW", peak));
        }
        if (day->NegativeMidday) {
            negativeSeen = true;
            double low = 1e9;
            // The low is taken from SA, region 2, over the whole day; that is the figure the
            // notice must quote.
            for (const TInterval& iv : day->Intervals)
                low = std::min(low, iv.Price[2]);
            EXPECT_LT(low, 0);
            EXPECT_TRUE(told("MINIMUM SYSTEM LOAD", low));
        }
    }
    // Without these two checks the test would pass on ten days that held no event at all.
    EXPECT_TRUE(spikeSeen);
    EXPECT_TRUE(negativeSeen);
}

} // namespace
