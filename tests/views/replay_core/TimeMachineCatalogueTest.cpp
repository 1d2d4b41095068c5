// The time machine's series catalogue, its matching of leaf variables, and the merging
// of REST requests of one data set and range.

#include "TimeMachineCatalogue.h"

#include <gtest/gtest.h>

#include <QObject>

namespace qv::test {
namespace {

// Entries are checked by position, so inserting or reordering catalogue entries breaks these lines
// even when the entries themselves are right.
TEST(TimeMachineCatalogue, FortyFourEntriesWithTheirForecastsAndTheFourVariantPairs)
{
    const QList<TSeriesSpec>& c = TimeMachineSeriesCatalogue();
    // This must stop the test on a mismatch, since the lines below index up to 43.
    ASSERT_EQ(c.size(), 44);
    EXPECT_EQ(c[0].NodeName, "Dispatch RRP");
    EXPECT_FALSE(c[0].Future);
    EXPECT_EQ(c[10].FileSource, TSeriesFileSource::RESTOperationalDemandForecast);
    EXPECT_TRUE(c[10].Future);
    EXPECT_EQ(c[32].NodeType, TNodeType::Interc);
    EXPECT_EQ(c[43].NodeName, "P30 FCAS");
    EXPECT_TRUE(c[43].Future);
    // Several entries may share one variable, so the matches are counted over the whole catalogue.
    int dispatchPrice = 0;
    for (const TSeriesSpec& e : c)
        dispatchPrice += CatalogueEntryMatches(e.Variable, TVariable::DispatchRRP) ? 1 : 0;
    EXPECT_EQ(dispatchPrice, 3);
    // The catalogue's variable comes first and the leaf's second. A provisional gas price entry
    // accepts a gas price leaf, but not the reverse.
    EXPECT_TRUE(CatalogueEntryMatches(TVariable::GasPriceProv, TVariable::GasPrice));
    EXPECT_TRUE(CatalogueEntryMatches(TVariable::MaxForecastTemp, TVariable::MaxTemp));
    EXPECT_FALSE(CatalogueEntryMatches(TVariable::GasPrice, TVariable::GasPriceProv)) << "one way only";
    EXPECT_FALSE(CatalogueEntryMatches(TVariable::MinTemp, TVariable::MaxTemp));
}

TEST(TimeMachineCatalogue, RestRequestsOfOneRangeOffsetAndDataSetMerge)
{
    // The two specifications differ in their file source alone, so a difference in the comparison
    // can come from nothing else.
    const TSeriesSpec fcas = TSeriesSpec::Create(TNodeType::Region, "QLD1", TVariable::ElecDispatchPrice,
                                                 TSeriesFileSource::RESTElec);
    const TSeriesSpec p5 = TSeriesSpec::Create(TNodeType::Region, "QLD1", TVariable::ElecDispatchPrice,
                                               TSeriesFileSource::RESTElecP5);
    const TDatePeriod a = TDatePeriod::Create(45000, 1, 5);
    const TDatePeriod b = TDatePeriod::Create(45001, 1, 5);
    const auto compare = [](TDatePeriod f, TDatePeriod t, std::int32_t o, const TSeriesSpec& s, TDatePeriod f2,
                            TDatePeriod t2, std::int32_t o2, const TSeriesSpec& s2) {
        return TRestGenericAvalancheCallComparer::Compare(TRestGenericAvalancheCall(f, t, o, s),
                                                          TRestGenericAvalancheCall(f2, t2, o2, s2));
    };
    EXPECT_EQ(compare(a, b, 0, fcas, a, b, 0, fcas), 0);
    EXPECT_EQ(compare(a, b, 0, fcas, b, b, 0, fcas), -1) << "from periods first";
    EXPECT_EQ(compare(a, a, 0, fcas, a, b, 0, fcas), -1) << "then to periods";
    // The offsets give their plain difference, 7 - 1 = 6, where the periods gave -1.
    EXPECT_EQ(compare(a, b, 7, fcas, a, b, 1, fcas), 6) << "then the offsets' difference";
    EXPECT_EQ(compare(a, b, 0, fcas, a, b, 0, p5), 1) << "another data set";

    // The objects serve only as distinct addresses that show which series ended up in which
    // request.
    QObject s1, s2, s3, s4;
    TRestAvalancheCallList list;
    // The first and third calls agree in range, offset and data set and become one request with
    // two chart configs, although their REST variables differ. The second differs by data set and
    // the fourth by offset, so each stays on its own: three requests from four calls.
    list.Add(a, b, 0, fcas, &s1, TRestVariable::trvRaise6SecRRP);
    list.Add(a, b, 0, p5, &s2, TRestVariable::trvRaise6SecRRP);
    list.Add(a, b, 0, fcas, &s3, TRestVariable::trvLower6SecRRP);
    list.Add(a, b, 7, fcas, &s4, TRestVariable::trvLower6SecRRP);
    ASSERT_EQ(list.Count(), 3);
    // The count is asserted first because the second config is indexed next.
    ASSERT_EQ(list[0].FRestChartConfigList.size(), 2);
    EXPECT_EQ(list[0].FRestChartConfigList[1].Series(), &s3);
    EXPECT_EQ(list[0].FRestChartConfigList[1].RestVariable(), TRestVariable::trvLower6SecRRP);
    EXPECT_EQ(list[2].FOffset, 7);
}

} // namespace
} // namespace qv::test
