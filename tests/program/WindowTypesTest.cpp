// The program's window factory table: every window type has the window its views area
// registers, or waits for its window in the one list below; a registered window is in
// its area's gallery.
#include "FormClasses.h"
#include "PriceBar.h"
#include "ProgramViews.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace qv::test {
namespace {

// The types whose windows have not landed; a views area that registers one takes it off.
const TFormType cAwaitingTheirWindow[] = {
    TFormType::ftGasOverviewSTTMBrisbane,
    TFormType::ftGasOverviewSTTMSydney,
    TFormType::ftGasOverviewSTTMAdelaide,
    TFormType::ftGasOverviewVicGas,
    TFormType::ftGasOverviewGSH_RBP,
    TFormType::ftGasOverviewGSH_SWQP,
    TFormType::ftGasOverviewGSH_QGP,
    TFormType::ftGasOverviewGSH_WAL,
    TFormType::ftGasOverviewGSH_SEQ,
    TFormType::ftBindCon,
    TFormType::ftConstraintTimeline,
    TFormType::ftGasNetwork,
    TFormType::ftSeriesBuilder,
    TFormType::ftMTPASADUIDAvailability,
};

// The gallery name of each registered type's window.
const std::map<TFormType, QString> cGalleryNames = {
    {TFormType::ftTimeSeries, QStringLiteral("TimeseriesDisplay")},
    {TFormType::ftAlarms, QStringLiteral("Alarms")},
    {TFormType::ftLiveMarket, QStringLiteral("LiveChart")},
    {TFormType::ftQTDAvg, QStringLiteral("QTDAverages")},
    {TFormType::ftPreDispatch, QStringLiteral("PredispatchPrices")},
    {TFormType::ftLiveNetworkQLD, QStringLiteral("LiveNetwork")},
    {TFormType::ftLiveNetworkNSW, QStringLiteral("LiveNetwork")},
    {TFormType::ftLiveNetworkVIC, QStringLiteral("LiveNetwork")},
    {TFormType::ftLiveNetworkSA, QStringLiteral("LiveNetwork")},
    {TFormType::ftLiveNetworkTAS, QStringLiteral("LiveNetwork")},
    {TFormType::ftDUIDForm, QStringLiteral("DUIDDetails")},
    {TFormType::ftDamLevels, QStringLiteral("DamLevels")},
    {TFormType::ftMarketNotices, QStringLiteral("MarketNotices")},
    {TFormType::ftOutages, QStringLiteral("Outages")},
    {TFormType::ftTimeMachine, QStringLiteral("MarketTimeMachine")},
    {TFormType::ftCurrentGen, QStringLiteral("LiveGeneration")},
    {TFormType::ftMapOverview, QStringLiteral("LiveMap-Energy")},
    {TFormType::ftMapElectricity, QStringLiteral("LiveMap-Electricity")},
    {TFormType::ftMapGas, QStringLiteral("LiveMap-Gas")},
    {TFormType::ftMapWeather, QStringLiteral("LiveMap-Weather")},
    {TFormType::ftMapRooftopPV, QStringLiteral("LiveMap-RooftopPV")},
    {TFormType::ftMapFCAS, QStringLiteral("LiveMap-FCAS")},
    {TFormType::ftForwardPrices, QStringLiteral("ForwardPricesByDate")},
};

// Every QV_GALLERY_WINDOW line of the window tests.
QString GalleryLines()
{
    // Gathers matching lines from all the files into one string, so the test below can look up a
    // window name with a plain text search, whichever file declares it.
    QString lines;
    QDirIterator it(QStringLiteral(QV_VIEWS_TESTS_DIR), {QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is passed over without a failure here; its windows then
        // show up in the test as missing gallery lines.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The macro has to start in the first column to count: an indented or commented-out line
        // is not picked up, nor is a use whose name stands on the next line of a wrapped call.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (line.startsWith(QStringLiteral("QV_GALLERY_WINDOW(")))
                lines += line + u'\n';
    }
    return lines;
}

// Walks the enum by number rather than through either table, so a type added to TFormType is
// checked at once: it fails until a views area registers it or it is listed in
// cAwaitingTheirWindow.
TEST(WindowTypesTest, EveryTypeHasItsRegisteredWindowInTheGalleryOrWaitsForItAndUnknownHasNone)
{
    TPriceBarServices services;
    // Fills the class table that Registered is asked about below; without this call the types
    // outside the waiting list would all fail.
    AddProgramViews(services);
    const QString gallery = GalleryLines();
    // Stops on a wrong directory or an unreadable tree, which would otherwise appear as one
    // missing gallery line for each registered type.
    ASSERT_FALSE(gallery.isEmpty()) << "no gallery lines below " << QV_VIEWS_TESTS_DIR;
    for (int t = 0; t < FormTypeCount; ++t) {
        const auto type = static_cast<TFormType>(t);
        SCOPED_TRACE(FormTypeName(type).toStdString());
        const bool registered = services.FormClasses.Registered(type);
        const bool awaiting = std::find(std::begin(cAwaitingTheirWindow), std::end(cAwaitingTheirWindow), type) !=
                              std::end(cAwaitingTheirWindow);
        // ftUnknown is inside the counted range but stands for no window, so it must be in neither
        // place and skips the either-or check.
        if (type == TFormType::ftUnknown) {
            EXPECT_FALSE(registered);
            EXPECT_FALSE(awaiting);
            continue;
        }
        // Two flags that must differ amount to an exclusive or: registered alone or waiting alone
        // passes, both or neither fails, and the message tells which of the two it was.
        EXPECT_NE(registered, awaiting) << (registered ? "registered and still listed as awaiting its window"
                                                       : "neither registered nor listed as awaiting its window");
        if (!registered)
            continue;
        const auto name = cGalleryNames.find(type);
        // An assertion, since name is dereferenced next. It ends the whole test, so types after
        // the first one without a gallery name go unchecked in that run.
        ASSERT_NE(name, cGalleryNames.end()) << "no gallery name for a registered window";
        // The search text includes both quotes, so "Alarms" is not satisfied by a longer name that
        // merely begins with it. Several types may share one window, as the five live network
        // types share "LiveNetwork".
        EXPECT_TRUE(gallery.contains(QStringLiteral("QV_GALLERY_WINDOW(\"") + name->second + u'"'))
            << "no gallery line for " << name->second.toStdString();
    }
}

} // namespace
} // namespace qv::test
