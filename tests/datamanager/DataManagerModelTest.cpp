#include "DataManagerTestSupport.h"

namespace qv::test {
namespace {

class DataManagerModelTest : public DataManagerFixture
{
};

TEST_F(DataManagerModelTest, CreateBuildsTheLiveModel)
{
    auto dm = Make();
    EXPECT_EQ(dm->Current().Regions().Count(), 5);
    EXPECT_EQ(dm->Current().GasMarkets().Count(), 10);
    EXPECT_EQ(dm->Current().Interconnectors().Count(), 6);
    EXPECT_EQ(dm->SeriesList().Count(), 30);
}

} // namespace
} // namespace qv::test
