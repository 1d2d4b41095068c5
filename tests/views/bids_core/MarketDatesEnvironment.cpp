// Every bid test runs in the Australian market with five-minute settlement from
// 1 October 2021, as the program sets it at start-up.
#include "ZuMarketDateTime.h"

#include <gtest/gtest.h>

namespace {

class TMarketDatesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qv::ZuMarketDateTime::MarketDates().Initialise(qv::TEnergyMarket::emAU, {}, {},
                                                       qv::TMarketDates::DefaultTransitionDate);
    }
};

[[maybe_unused]] ::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new TMarketDatesEnvironment);

} // namespace
