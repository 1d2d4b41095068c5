// The live network window in the running program over the local peers' market day and
// network file: opened from the bar as its menu opens it, drawn with the peers' network,
// the interval's requests made, one thing changed (the local prices shown, zoomed in),
// closed, and its settings read back; and a station searched for, moved in edit mode,
// saved, and the network file read back.
#include "ProgramHarness.h"

#include "views/live/NetworkForm.h"
#include "DataManager.h"

#include "Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace qv::test {
namespace {

using LiveNetworkTest = ProgramHarness;

// The data manager has read the peers' network file.
bool NetworkLoaded(TPriceBarForm& bar)
{
    return WaitUntil(
        [&] {
            const TDataManager* data = bar.LiveData();
            const TNetworkPtr network = data ? data->Network().Network() : nullptr;
            return network && network->RegionCount() == 5 && network->Regions(1)->Nodes().Count() > 0;
        },
        90000);
}

TEST_F(LiveNetworkTest, TheRegionsSchematicOpensFromTheBarAndKeepsItsSwitchesAndZoom)
{
    TProgramStart start;
    start.TimeoutMs = 120000;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(NetworkLoaded(bar));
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

TEST_F(LiveNetworkTest, AStationSearchedForAndMovedInEditModeIsSavedToTheNetworkFile)
{
    TProgramStart start;
    start.TimeoutMs = 120000;
    QString station;
    int movedTo = 0;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(NetworkLoaded(bar));
        auto* form = dynamic_cast<TfrmNetwork*>(bar.OpenNetwork(TLiveNetwork::lnNSW, false, 0));
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return form->Progress() >= 4; }, 30000));
        const TNetworkPtr network = bar.LiveData()->Network().Network();
        const TNetNode* generator = nullptr;
        for (const auto& node : network->Regions(1)->Nodes())
            if (!generator && node->NodeType() == TNetNodeType::nntGenerator && !node->Generators().empty())
                generator = node.get();
        ASSERT_NE(generator, nullptr);
        station = generator->Name();
        const int id = generator->ID();
        // The search finds the station by its first unit, in lower case.
        auto* search = Find<QLineEdit>(*form, "edtSearch");
        ASSERT_NE(search, nullptr);
        search->setText(generator->Generators().front()->DUID().toLower());
        EXPECT_TRUE(form->SearchSet().contains(generator));
        search->clear();

        // Edit mode: the station picked, moved right by ten, saved.
        form->SetEditPanelShown(true);
        Find<QCheckBox>(*form, "chkEditMode")->click();
        ASSERT_TRUE(form->Editing());
        form->RepaintNetwork();
        const QPoint at(form->View().ToScreenX(generator->X() + generator->Width() / 2),
                        form->View().ToScreenY(generator->Y() + generator->Height() / 2));
        form->SelectInRectangle(at, at, false);
        ASSERT_TRUE(generator->IsSelected());
        const int x = generator->X();
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
        QApplication::sendEvent(Find<QWidget>(*form, "pbNetwork"), &right);
        EXPECT_EQ(generator->X(), x + 10);
        movedTo = x + 10;
        Find<QPushButton>(*form, "btnSaveNetwork")->click();
        EXPECT_FALSE(form->Modified());
        // The network read back from the file holds the move.
        const TNetNode* reread = bar.LiveData()->Network().Network()->Regions(1)->Nodes().FindNodeByID(id);
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(reread->X(), movedTo);
        form->SaveSettings();
        delete form->DockPanel();
        const std::shared_ptr<TNetwork> file =
            TNetwork::FromFile(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("network.13.dat")));
        const TNetNode* saved = file->Regions(1)->Nodes().FindNodeByID(id);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->Name(), station);
        EXPECT_EQ(saved->X(), movedTo);
    });
    ASSERT_TRUE(Driven());
    EXPECT_FALSE(station.isEmpty());
}

} // namespace
} // namespace qv::test
