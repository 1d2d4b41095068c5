// The price search as the program composes it: the real Avalanche service, factory
// and qv2 source, over days of the five regions that the application-server peers
// serve.

#include "AvalanchePeersTestSupport.h"
#include "QV2Searcher.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace qv;
using namespace qv::test;

namespace {

class QV2SearcherPeersTest : public AvalanchePeersFixture
{
protected:
    // The market clock stays at noon of 15 June 2024: the latest interval searched is
    // that day's 04:05.
    void SetUp() override
    {
        AvalanchePeersFixture::SetUp();
        RegisterQV2Searcher(FContainer);
    }

    static TDatePeriod At(int day, int hour, int minute) { return TDatePeriod::Create(2024, 6, day, (hour * 60 + minute) / 5, 5); }

    // The peers serve the days of 1 to 15 June, every price below 300 but those given.
    void ServeDays(const std::map<std::pair<QString, TDatePeriod>, double>& prices)
    {
        const QStringList regions = QStringLiteral("QLD1,NSW1,VIC1,SA1,TAS1").split(QLatin1Char(','));
        for (TIntDate d = DayNumber(2024, 6, 1); d <= DayNumber(2024, 6, 15); ++d) {
            auto day = NewDay(d, 2, static_cast<int>(regions.size()), 1, 3, regions);
            for (const auto& [key, value] : prices) {
                // A day file runs from 04:05 (its interval 1) to 04:00 of the next date.
                const TDatePeriod local = key.second - 48;
                if (local.Date == d)
                    day->AddRegionPrice(key.first, local.Period, value);
            }
            ServeDay(BytesOf(*day), d);
        }
    }

    std::optional<TDatePeriod> Search(TDatePeriod from, bool backwards)
    {
        return FContainer.Resolve<IQV2Searcher>()->SearchForPrice(from, backwards, [](float p) { return p > 300; }, {});
    }

};

TEST_F(QV2SearcherPeersTest, TheNearestMatchOfAllRegions)
{
    ServeDays({{{QStringLiteral("SA1"), At(10, 10, 5)}, 400}, {{QStringLiteral("QLD1"), At(10, 10, 10)}, 400}});
    EXPECT_EQ(Search(At(10, 0, 5), false), At(10, 10, 5));
    EXPECT_EQ(Search(At(10, 16, 0), true), At(10, 10, 10));
    // The days came from the peers; the matches are not the 4am edges of a day file.
    EXPECT_GT(Requests(DayUrlPath(DayNumber(2024, 6, 10))), 0);
    EXPECT_EQ(Search(At(10, 10, 5), false), At(10, 10, 10));
    EXPECT_EQ(Search(At(10, 10, 10), true), At(10, 10, 5));
}

TEST_F(QV2SearcherPeersTest, PricesAreTestedInSinglePrecision)
{
    ServeDays({{{QStringLiteral("VIC1"), At(10, 8, 30)}, 300.00001}, {{QStringLiteral("VIC1"), At(13, 8, 30)}, 300.1},
               {{QStringLiteral("TAS1"), At(15, 4, 10)}, 1000}});
    EXPECT_EQ(Search(At(10, 8, 25), false), At(13, 8, 30));
    EXPECT_EQ(Search(At(13, 8, 35), true), At(13, 8, 30));
    // Past the last match the search ends at the current market day's 04:05, before
    // TAS1's price after it.
    EXPECT_FALSE(Search(At(13, 8, 30), false));
}

} // namespace
