#pragma once
// One set of local peers for the whole test run, made on first use and stopped before
// the application object goes. Each test starts with empty route tables and logs and
// with the peers' Hosts in the test options.

#include "TestPeers.h"

#include <gtest/gtest.h>

namespace qv::test {

TPeerKit& SharedPeers();
// Empties the shared peers' route tables and logs and writes their Hosts into the test
// options: the start of every test that talks to them.
void ResetSharedPeers();

class PeerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    TPeerKit& Peers() { return SharedPeers(); }
};

} // namespace qv::test
