// The service as the program composes it: the real factory over the real qv2 source,
// whose days come from the application-server peers.

#include "AvalanchePeersTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class AvalanchePeersTest : public AvalanchePeersFixture
{
protected:
    static TDatePeriod P(TIntDate date, int period) { return TDatePeriod::Create(date, period, 5); }

    const TIntDate First = DayNumber(2024, 6, 1);
    const TSeriesSpec FRegion = TSeriesSpec::Create(TNodeType::Region, "R0", TVariable::DispatchRRP, TSeriesFileSource::Dispatch);
};

TEST_F(AvalanchePeersTest, ARegionsPricesOverThreeDays)
{
    for (TIntDate d = First; d < First + 3; ++d)
        ServeDay(d);
    const auto avalanche = FContainer.Resolve<IAvalanche>();
    // Market days run from 04:05 (period 49) to 04:00 of the next date.
    const auto prices = avalanche->GetDataSync(P(First, 49), P(First + 3, 49), FRegion);
    TDatePeriod expected = P(First, 49);
    int count = 0;
    for (const auto& price : *prices) {
        ASSERT_EQ(price->GetTimestamp(), expected);
        // The built day's price of region 0 at interval N.
        EXPECT_DOUBLE_EQ(price->AsFloat(), 40 + (expected - 48).Period * 0.25);
        expected += 1;
        ++count;
    }
    EXPECT_EQ(count, 3 * 288);
    const int asked = AllRequests();
    EXPECT_EQ(avalanche->GetValueSync(P(First + 1, 100), FRegion)->AsFloat(), 40 + 52 * 0.25f);
    EXPECT_EQ(AllRequests(), asked); // from the cache

    // The raw days of the same dates, in the background.
    QList<TIntDate> days;
    bool done = false;
    avalanche->GetQV2(
        First, First + 2,
        [&](IEnumerablePtr<IQV2CacheEntryPtr> entries) {
            for (const auto& entry : *entries)
                if (entry)
                    days.append(entry->GetEntry().FileDate());
            done = true;
        },
        [&](std::exception_ptr e, TCancellationTokenPtr) {
            ADD_FAILURE() << ExceptionMessage(e).toStdString();
            done = true;
        });
    ASSERT_TRUE(ProcessEventsUntil([&] { return done; }));
    EXPECT_EQ(days, (QList<TIntDate>{First, First + 1, First + 2}));
}

} // namespace
