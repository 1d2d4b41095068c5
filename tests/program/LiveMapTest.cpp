// The live map in the running program over the local peers' market: opened from the
// bar as its "Live Map" menu opens it, drawn from the snapshot, the map hidden from its
// menu, closed, and the choice read back; the rooftop PV and FCAS maps ask the peers'
// REST API for their latest intervals and take the answers in.
#include "ProgramHarness.h"

#include "views/live/MapDisplay.h"
#include "DataManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>

#include <cmath>

namespace qv::test {
namespace {

using LiveMapTest = ProgramHarness;

TEST_F(LiveMapTest, TheElectricityMapOpensFromTheBarAndKeepsTheMapHidden)
{
    TProgramStart start;
    start.TimeoutMs = 120000;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                const TDataManager* data = bar.LiveData();
                return data && data->Current().Regions().Count() == 5 &&
                       !std::isnan(data->Current().Regions()[0]->DispatchPrice);
            },
            90000));
        auto* map = dynamic_cast<TMapForm*>(bar.OpenMap(TMapMode::mmElec));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->windowTitle(), QStringLiteral("Electricity"));
        map->DockPanel()->resize(640, 720);
        QCoreApplication::processEvents();
        EXPECT_FALSE(Grab(*map, QStringLiteral("program-map-electricity")).isNull());
        EXPECT_TRUE(map->LblCurrent()->text().startsWith(QStringLiteral("NEM Overview for ")));
        ASSERT_EQ(map->RgnBoxes().size(), 6U);

        // A right click on the empty map, "Hide map".
        const QPoint empty(1, map->bg()->height() - 2);
        QContextMenuEvent click(QContextMenuEvent::Mouse, empty, map->bg()->mapToGlobal(empty));
        QApplication::sendEvent(map->bg(), &click);
        QAbstractButton* hide = map->puMenu()->Button(QStringLiteral("Hide map"));
        ASSERT_NE(hide, nullptr);
        hide->click();
        EXPECT_EQ(map->BackgroundMap(), TBackgroundMap::bmNone);
        delete map->DockPanel();

        // The weather map over the bureau's observations the peers publish.
        auto* weather = dynamic_cast<TMapForm*>(bar.OpenMap(TMapMode::mmWeather));
        ASSERT_NE(weather, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return bar.LiveData()->Current().Weathers.size() >= 20; }, 30000));
        weather->DockPanel()->resize(640, 720);
        weather->RefreshDisplay();
        QCoreApplication::processEvents();
        EXPECT_FALSE(Grab(*weather, QStringLiteral("program-map-weather")).isNull());
        EXPECT_EQ(weather->RgnBoxes().size(), bar.LiveData()->Current().Weathers.size());
        delete weather->DockPanel();

        // The fetching modes' requests are answered and taken in.
        for (const TMapMode mode : {TMapMode::mmRooftopPV, TMapMode::mmFCAS}) {
            auto* fetching = dynamic_cast<TMapForm*>(bar.OpenMap(mode));
            ASSERT_NE(fetching, nullptr);
            EXPECT_TRUE(WaitUntil([&] { return fetching->LastRefreshTime() > 0; }, 30000))
                << fetching->windowTitle().toStdString();
            fetching->DockPanel()->resize(640, 720);
            QCoreApplication::processEvents();
            EXPECT_FALSE(Grab(*fetching, QStringLiteral("program-map-") + fetching->windowTitle()).isNull());
            delete fetching->DockPanel();
        }
    });
    ASSERT_TRUE(Driven());
    EXPECT_EQ(Setting(QStringLiteral("Map.Electricity.ShowBgMap")), QStringLiteral("0"));
}

} // namespace
} // namespace qv::test
