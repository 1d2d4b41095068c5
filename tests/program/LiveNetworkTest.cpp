// The live network window in the running program over the local peers' market day and
// network file: opened from the bar as its menu opens it, drawn with the peers' network,
// the interval's requests made, one thing changed (the local prices shown, zoomed in),
// closed, and its settings read back.
#include "ProgramHarness.h"

#include "views/live/NetworkForm.h"
#include "DataManager.h"

#include <QCheckBox>
#include <QListWidget>

namespace qv::test {
namespace {

using LiveNetworkTest = ProgramHarness;

TEST_F(LiveNetworkTest, TheRegionsSchematicOpensFromTheBarAndKeepsItsSwitchesAndZoom)
{
    TProgramStart start;
    start.TimeoutMs = 120000;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                const TDataManager* data = bar.LiveData();
                const TNetworkPtr network = data ? data->Network().Network() : nullptr;
                return network && network->RegionCount() == 5 && network->Regions(1)->Nodes().Count() > 0;
            },
            90000));
        auto* network = dynamic_cast<TfrmNetwork*>(bar.OpenNetwork(TLiveNetwork::lnNSW, false, 0));
        ASSERT_NE(network, nullptr);
        EXPECT_EQ(network->windowTitle(), QStringLiteral("Live Network NSW"));
        EXPECT_EQ(network->SavePosition(), QStringLiteral("Network.NSW"));
        EXPECT_EQ(network->RegionIndex(), 1);
        EXPECT_EQ(network->lbTimes()->item(0)->text(), QStringLiteral("< Live >"));
        // The answers come back (empty from the peers' API or the day's cache).
        EXPECT_TRUE(WaitUntil([&] { return network->Progress() >= 4; }, 30000));
        EXPECT_FALSE(Grab(*network, QStringLiteral("program-network")).isNull());
        auto* price = Find<QCheckBox>(*network, "chkPrice");
        ASSERT_NE(price, nullptr);
        price->click(); // the box's own click: its panel may sit in a dashboard not shown here
        EXPECT_FALSE(Find<QCheckBox>(*network, "chkGeneration")->isChecked());
        network->ZoomIn();
        network->SaveSettings();
        delete network->DockPanel();
    });
    ASSERT_TRUE(Driven());
    EXPECT_EQ(Setting(QStringLiteral("Network.ShowPrices")), QStringLiteral("True"));
    EXPECT_EQ(Setting(QStringLiteral("Network.ShowGeneration")), QStringLiteral("False"));
    EXPECT_EQ(Setting(QStringLiteral("Network.ZoomFactor")), QStringLiteral("1.20"));
}

} // namespace
} // namespace qv::test
