/*
 * Keeps one peer kit in a function-local static: SharedPeers fills it on first call, and a
 * GoogleTest global environment empties it after the last test.
 */
#include "PeerFixture.h"

#include "TestSettings.h"

#include <memory>

namespace qv::test {

namespace {

std::unique_ptr<TPeerKit>& Kit()
{
    static std::unique_ptr<TPeerKit> kit;
    return kit;
}

class TPeerEnvironment final : public ::testing::Environment
{
public:
    void TearDown() override { Kit().reset(); }
};

// GoogleTest takes ownership of the environment, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new TPeerEnvironment);

} // namespace

TPeerKit& SharedPeers()
{
    if (!Kit())
        Kit() = std::make_unique<TPeerKit>();
    return *Kit();
}

void ResetSharedPeers()
{
    TPeerKit& kit = SharedPeers();
    // A role missing from this list keeps its routes and log from test to test.
    for (TPeerRole role : {TPeerRole::AppServer1, TPeerRole::AppServer2, TPeerRole::Registration, TPeerRole::Api,
                           TPeerRole::MarketOperator}) {
        kit.Peer(role).ClearRoutes();
        kit.Peer(role).ClearLog();
    }
    kit.WriteTestSettings();
}

void PeerTest::SetUp() { ResetSharedPeers(); }

void PeerTest::TearDown() { TTestSettings::Close(); }

} // namespace qv::test
