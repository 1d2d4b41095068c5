// The operations through which windows open windows: what each opens, with which
// creation data, what it then asks of the window, and the cache clear of the last time
// machine to close.
#include "PriceBarWindowsTestSupport.h"

#include "Welcome.h"
#include "AlarmsFrame.h"
#include "Alarms.h"

#include <QTreeView>
#include <QVBoxLayout>

namespace qv::test {
namespace {

using PriceBarOperationsTest = PriceBarWindowsFixture;

// Gives the address of the constraint database inside the live data. Tests compare it by pointer,
// which shows that a window was handed this very object and not a copy.
const TGenConReaderHolder* Constraints(TPriceBarForm& form) { return &form.LiveData()->GCDatabase(); }

TEST_F(PriceBarOperationsTest, TheLookupTablesOpenTheWindowTypeOfEachRegionMapModeAndGasRegion)
{
    TPriceBarForm& form = MakeWithWindows();
    // Pairs each region with the window type it must open, so a swapped entry in the lookup fails
    // under the name of its type.
    const std::pair<TLiveNetwork, TFormType> networks[] = {
        {TLiveNetwork::lnQLD, TFormType::ftLiveNetworkQLD}, {TLiveNetwork::lnNSW, TFormType::ftLiveNetworkNSW},
        {TLiveNetwork::lnVIC, TFormType::ftLiveNetworkVIC}, {TLiveNetwork::lnSA, TFormType::ftLiveNetworkSA},
        {TLiveNetwork::lnTAS, TFormType::ftLiveNetworkTAS}};
    for (const auto& [region, type] : networks) {
        SCOPED_TRACE(FormTypeName(type).toStdString());
        // The time is a day number with a fraction, here noon, so losing the fraction on the way
        // would show.
        TFeatureForm* window = form.OpenNetwork(region, true, 45000.5);
        // The window returned to the caller must be the same one that was recorded as opened.
        ASSERT_EQ(window, &Last());
        EXPECT_EQ(Opened.back().Type, type);
        const auto* data = Last().Data<TNetworkFormData>();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->Region, region);
        EXPECT_EQ(data->Constraints, Constraints(form));
        EXPECT_TRUE(data->HideLeftPanel);
        EXPECT_EQ(data->DispatchTime, 45000.5);
        EXPECT_TRUE(data->NewWindow) << "an operation's network is a new window, not a restored one";
        EXPECT_EQ(Last().Context.Dashboard, Floating());
        // An operation creates as new in the floating dashboard; a restore uses another mode, as
        // the next test does.
        EXPECT_EQ(Last().Context.Mode, TDashboardCreateMode::dcmNew);
    }
    // A map carries its mode both in the window type and in its creation data, and the two have to
    // agree.
    const std::pair<TMapMode, TFormType> maps[] = {
        {TMapMode::mmOverview, TFormType::ftMapOverview}, {TMapMode::mmElec, TFormType::ftMapElectricity},
        {TMapMode::mmGas, TFormType::ftMapGas},           {TMapMode::mmWeather, TFormType::ftMapWeather},
        {TMapMode::mmRooftopPV, TFormType::ftMapRooftopPV}, {TMapMode::mmFCAS, TFormType::ftMapFCAS}};
    for (const auto& [mode, type] : maps) {
        SCOPED_TRACE(FormTypeName(type).toStdString());
        form.OpenMap(mode);
        EXPECT_EQ(Opened.back().Type, type);
        ASSERT_NE(Last().Data<TMapFormData>(), nullptr);
        EXPECT_EQ(Last().Data<TMapFormData>()->Mode, mode);
    }
    // The state regions lead to the city hubs or to VicGas, for example grQLD to Brisbane, while
    // the pipeline and exchange regions each lead to a GSH type.
    const std::pair<TGasRegion, TFormType> gas[] = {
        {TGasRegion::grVIC, TFormType::ftGasOverviewVicGas},      {TGasRegion::grQLD, TFormType::ftGasOverviewSTTMBrisbane},
        {TGasRegion::grNSW, TFormType::ftGasOverviewSTTMSydney},  {TGasRegion::grSA, TFormType::ftGasOverviewSTTMAdelaide},
        {TGasRegion::grRBP, TFormType::ftGasOverviewGSH_RBP},     {TGasRegion::grSWQP, TFormType::ftGasOverviewGSH_SWQP},
        {TGasRegion::grQGP, TFormType::ftGasOverviewGSH_QGP},     {TGasRegion::grWAL, TFormType::ftGasOverviewGSH_WAL},
        {TGasRegion::grSEQ, TFormType::ftGasOverviewGSH_SEQ}};
    for (const auto& [region, type] : gas) {
        SCOPED_TRACE(FormTypeName(type).toStdString());
        form.OpenGasOverview(region);
        EXPECT_EQ(Opened.back().Type, type);
        ASSERT_NE(Last().Data<TGasOverviewFormData>(), nullptr);
        EXPECT_EQ(Last().Data<TGasOverviewFormData>()->Region, region);
        // The restore of a dashboard makes the same data from the type.
        EXPECT_EQ(FormTypeGasRegion(type), region);
    }
}

TEST_F(PriceBarOperationsTest, ARestoredWindowGetsTheStandardCreationDataOfItsType)
{
    TPriceBarForm& form = MakeWithWindows();
    // Opens a window the way a saved dashboard does: from its type and a settings name alone,
    // without the arguments an operation would give. The data checked below are therefore the
    // defaults of each type.
    const auto open = [&](TFormType type, const QString& setting = {}) -> TStandInWindow& {
        form.CreateFormData(type, Floating(), TDashboardCreateMode::dcmDashBoard, setting);
        return Last();
    };
    {
        auto* d = open(TFormType::ftOutages).Data<TOutagesFormData>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->QV2Downloader, Downloader);
    }
    {
        auto* d = open(TFormType::ftBindCon).Data<TBindingConstraintsFormData>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Constraints, Constraints(form));
        EXPECT_EQ(d->QV2Downloader, Downloader);
        // An empty interconnector leaves the list unrestricted by the caller; NewConstraintsList
        // can fill it.
        EXPECT_TRUE(d->InterconnectorID.isEmpty());
    }
    {
        auto* d = open(TFormType::ftLiveNetworkSA).Data<TNetworkFormData>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Region, TLiveNetwork::lnSA);
        EXPECT_TRUE(d->HideLeftPanel);
        // Time zero and NewWindow false set a restored network apart from one opened by an
        // operation, which carries both.
        EXPECT_EQ(d->DispatchTime, 0);
        EXPECT_FALSE(d->NewWindow);
    }
    {
        auto* d = open(TFormType::ftMapWeather).Data<TMapFormData>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Mode, TMapMode::mmWeather);
    }
    {
        auto* d = open(TFormType::ftGasNetwork, QStringLiteral("Longford")).Data<TGasNetworkFormData>();
        ASSERT_NE(d, nullptr);
        // The settings name given at the restore arrives unchanged in the data.
        EXPECT_EQ(d->FormSettingsID, QStringLiteral("Longford"));
    }
    {
        auto* d = open(TFormType::ftTimeMachine).Data<TMarketTimeMachineFormData>();
        ASSERT_NE(d, nullptr);
        // With no settings name given, nothing is invented: the name stays empty here, whereas
        // NewTimeMachine picks a free one.
        EXPECT_TRUE(d->FormSettingsID.isEmpty() && d->DUID.isEmpty() && d->SavedName.isEmpty());
        EXPECT_EQ(d->Date, 0);
    }
    {
        auto* d = open(TFormType::ftDUIDForm).Data<TDUIDFormData>();
        ASSERT_NE(d, nullptr);
        // The option panels stay hidden on a restore, but OpenDefaultDUIDForm asks for them.
        EXPECT_FALSE(d->ShowOptionPanels);
    }
    // For these four only the kind of the data is checked. Data gives a typed pointer, so null
    // would mean missing data or data of another type.
    EXPECT_NE(open(TFormType::ftLiveMarket).Data<TLiveMarketFormData>(), nullptr);
    EXPECT_NE(open(TFormType::ftMTPASADUIDAvailability).Data<TMTPASADUIDAvailabilityFormData>(), nullptr);
    EXPECT_NE(open(TFormType::ftForwardPrices).Data<TForwardPricesFormData>(), nullptr);
    EXPECT_NE(open(TFormType::ftConstraintTimeline).Data<TSettingsFormData>(), nullptr);
    // These types are created without data. The call names the base class's FormData explicitly,
    // so that this one is read whatever the derived window declares.
    for (const TFormType bare : {TFormType::ftAlarms, TFormType::ftCurrentGen, TFormType::ftSeriesBuilder})
        EXPECT_EQ(open(bare).TFeatureForm::FormData(), nullptr) << FormTypeName(bare).toStdString();
}

TEST_F(PriceBarOperationsTest, TheSecondFormOfOpenNetworkSetsTimeAndSearchOnlyWhenGiven)
{
    TPriceBarForm& form = MakeWithWindows();
    // An empty search and a time of zero both mean "not given", so the new window is asked nothing
    // further.
    form.OpenNetwork(TLiveNetwork::lnVIC, QString(), 0, false);
    EXPECT_EQ(Opened.back().Type, TFormType::ftLiveNetworkVIC);
    EXPECT_TRUE(Last().Calls.isEmpty()) << Last().Calls.join(u'|').toStdString();
    form.OpenNetwork(TLiveNetwork::lnNSW, QStringLiteral("BW01"), EncodeDateTime(2024, 3, 5, 9, 30, 0, 0), true);
    // The time is set before the search is made, and the order in this list is part of the check.
    EXPECT_EQ(Last().Calls, QStringList({"time 05/03/2024 09:30", "search BW01"}));
    // The last argument of this form is the hiding of the left panel, which the other form takes
    // second.
    EXPECT_TRUE(Last().Data<TNetworkFormData>()->HideLeftPanel);
}

TEST_F(PriceBarOperationsTest, TwoNewLiveChartsTakeTheFreeNamesAndAreFilledWhileTheyMayNotClose)
{
    TPriceBarForm& form = MakeWithWindows();
    // Each string describes one series, and the chart receives them one by one in this order.
    const QStringList definitions{QStringLiteral("Live Dispatch,RRP,NSW1"), QStringLiteral("Live Dispatch,RRP,QLD1")};
    TFeatureForm* first = form.NewLiveChart(QStringLiteral("Unused title"), definitions);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Opened.back().Type, TFormType::ftLiveMarket);
    // The title passed in does not become the window's title; the first free standard name does.
    EXPECT_EQ(first->windowTitle(), QStringLiteral("New Live Chart"));
    // Closing is barred before the first series is added and allowed again after the last, so the
    // chart cannot go away halfway through. One refresh comes before the series and one after
    // closing is allowed.
    EXPECT_EQ(Last().Calls, QStringList({"may not close", "refresh", "add Live Dispatch,RRP,NSW1",
                                         "add Live Dispatch,RRP,QLD1", "may close", "refresh"}));
    // Each definition is followed by a space in the message, which explains the blank at its end.
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("TPriceBarForm.NewLiveChart event: New Live Chart, series: "
                                                        "Live Dispatch,RRP,NSW1 Live Dispatch,RRP,QLD1 ")),
              1);
    // A series whose data come in refreshes its chart.
    Last().Calls.clear();
    // Index 1 is the callback of the second series. Running it stands for that series' data coming
    // in, and the earlier calls are cleared so that only its refresh remains.
    Last().SeriesDone.at(1)();
    EXPECT_EQ(Last().Calls, QStringList{"refresh"});

    TFeatureForm* second = form.NewLiveChart(QString(), {});
    EXPECT_NE(second, first);
    // The first chart is still open and holds the plain name, so this one gets the number 2.
    EXPECT_EQ(second->windowTitle(), QStringLiteral("New Live Chart 2"));
    // A series that completes after its chart closed does nothing.
    auto done = Opened.front().Window->SeriesDone.at(0);
    delete first;
    // Must return without touching the deleted chart. There is nothing to compare; a use of the
    // freed window is what would make the test fail.
    done();
}

TEST_F(PriceBarOperationsTest, NewTimeMachineTakesAFreeNameAndShowsItsPanelsWhenAsked)
{
    TPriceBarForm& form = MakeWithWindows();
    const TDateTime day = EncodeDate(2024, 3, 4);
    // The arguments are the unit, the day, whether to show the panels, and a saved name. With the
    // last one empty a free standard name is chosen.
    form.NewTimeMachine(QStringLiteral("BW01"), day, true, QString());
    EXPECT_EQ(Opened.back().Type, TFormType::ftTimeMachine);
    const auto* data = Last().Data<TMarketTimeMachineFormData>();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->FormSettingsID, QStringLiteral("New Market Time Machine"));
    EXPECT_EQ(data->DUID, QStringLiteral("BW01"));
    EXPECT_TRUE(data->SavedName.isEmpty());
    EXPECT_EQ(data->Date, day);
    EXPECT_EQ(Last().Calls, QStringList{"show panels"});

    form.NewTimeMachine(QString(), 0, false, QString());
    // The first time machine is still open, so the plain name is taken.
    EXPECT_EQ(Last().Data<TMarketTimeMachineFormData>()->FormSettingsID, QStringLiteral("New Market Time Machine 2"));
    EXPECT_TRUE(Last().Calls.isEmpty());
    form.NewTimeMachine(QString(), 0, false, QStringLiteral("Saved one"));
    // A saved name is used as it is, without a number, although two other time machines are open.
    EXPECT_EQ(Last().Data<TMarketTimeMachineFormData>()->FormSettingsID, QStringLiteral("Saved one"));
}

TEST_F(PriceBarOperationsTest, TheOperationsWithoutATypeOpenTheirRegisteredWindowWithTheirData)
{
    TPriceBarForm& form = MakeWithWindows();
    // Opened by operation and not by type, so the record is checked through Operation. This window
    // gets both the hub and the live data.
    form.OpenBidPriceHistory(QStringLiteral("ER01"), 45000);
    EXPECT_EQ(Opened.back().Operation, TFormOperation::foBidPriceHistory);
    ASSERT_NE(Last().Data<TBidPriceHistoryFormData>(), nullptr);
    EXPECT_EQ(Last().Data<TBidPriceHistoryFormData>()->DUID, QStringLiteral("ER01"));
    EXPECT_EQ(Last().Data<TBidPriceHistoryFormData>()->BidDate, 45000);
    EXPECT_EQ(Last().Context.Hub, Hub);
    EXPECT_EQ(Last().Context.LiveModel, form.LiveData());

    form.OpenPriceSetters(45001);
    EXPECT_EQ(Opened.back().Operation, TFormOperation::foPriceSetters);
    EXPECT_EQ(Last().Data<TPriceSettersFormData>()->Date, 45001);

    // Unit details read neither the hub nor the live data.
    form.OpenDefaultDUIDForm();
    EXPECT_EQ(Opened.back().Type, TFormType::ftDUIDForm);
    // Opening the default unit form asks for the option panels and leaves the unit empty, so that
    // the user can choose one.
    EXPECT_TRUE(Last().Data<TDUIDFormData>()->ShowOptionPanels);
    EXPECT_TRUE(Last().Data<TDUIDFormData>()->DUID.isEmpty());
    EXPECT_EQ(Last().Context.Hub, nullptr);
    EXPECT_EQ(Last().Context.LiveModel, nullptr);
    form.OpenDUIDForm(QStringLiteral("BW01"), QStringLiteral("Coal"), false);
    // The group reaches the data together with the unit, so the window can tell what kind of unit
    // it shows.
    EXPECT_EQ(Last().Data<TDUIDFormData>()->UnitGroup, QStringLiteral("Coal"));

    form.NewConstraintsList(QStringLiteral("V-SA"));
    EXPECT_EQ(Opened.back().Type, TFormType::ftBindCon);
    // The interconnector given here is what sets this list apart from a restored one, where it is
    // empty.
    EXPECT_EQ(Last().Data<TBindingConstraintsFormData>()->InterconnectorID, QStringLiteral("V-SA"));
    EXPECT_EQ(Last().Data<TBindingConstraintsFormData>()->QV2Downloader, Downloader);

    form.CreateMTPASADUIDAvailabilityForm(QStringLiteral("Chart A"), QStringLiteral("BW01"));
    EXPECT_EQ(Opened.back().Type, TFormType::ftMTPASADUIDAvailability);
    EXPECT_EQ(Last().Data<TMTPASADUIDAvailabilityFormData>()->DUID, QStringLiteral("BW01"));
    form.CreateForwardPricesForm(QStringLiteral("Chart B"));
    EXPECT_EQ(Last().Data<TForwardPricesFormData>()->FormSettingsID, QStringLiteral("Chart B"));
    form.OpenGasNetwork(QStringLiteral("Moomba"));
    EXPECT_EQ(Last().Data<TGasNetworkFormData>()->FormSettingsID, QStringLiteral("Moomba"));

    form.OpenOverview();
    EXPECT_EQ(Opened.back().Operation, TFormOperation::foOverview);
    // Pointer comparison again: the overview reads the live constraint database itself.
    EXPECT_EQ(Last().Data<TOverviewFormData>()->Constraints, Constraints(form));
    EXPECT_EQ(Last().Context.Hub, nullptr) << "the overview is refreshed by the GUI update, not the hub";
}

TEST_F(PriceBarOperationsTest, AnOperationWhoseWindowIsNotRegisteredRaisesUnhandledFormType)
{
    // Plain services with no windows registered, so each operation below must fail.
    TPriceBarServices s = Services();
    TPriceBarForm& form = Make(std::move(s));
    // The cases mix window types with an operation that has no type; the message names whichever
    // was asked for.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { form.NewTimeMachine(QString(), 0, true, QString()); }, "Unhandled form type: ftTimeMachine"},
        {[&] { form.NewConstraintsList(QString()); }, "Unhandled form type: ftBindCon"},
        {[&] { form.OpenPriceSetters(0); }, "Unhandled form type: foPriceSetters"},
        {[&] { form.OpenDefaultDUIDForm(); }, "Unhandled form type: ftDUIDForm"},
    };
    for (const auto& [open, message] : cases) {
        try {
            open();
            // Reached only when the call returns normally, which is the failure here. An exception
            // of another type is not caught and fails the test as well.
            ADD_FAILURE() << "no exception for " << message;
        } catch (const EApplicationException& e) {
            // A direct caller gets the exception itself. When the same failure starts from a menu
            // entry, it ends as a message box and a log line instead.
            EXPECT_EQ(e.Message(), QString::fromLatin1(message));
        }
    }
}

TEST_F(PriceBarOperationsTest, TheLastTimeMachineToCloseClearsTheCachesBidStacksAndLiveDataBeforeYesterday)
{
    // Fixes the market day at 5 March, from which the clearing date below follows.
    SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 2, 0, 0));
    TPriceBarForm& form = MakeWithWindows();
    TFeatureForm* one = form.NewTimeMachine(QString(), 0, false, QString());
    TFeatureForm* two = form.NewTimeMachine(QString(), 0, false, QString());
    // Another window of the kind of class does not count.
    form.OpenMap(TMapMode::mmElec);
    // The map is open as well but is not counted, since the count goes by form type.
    EXPECT_EQ(TPriceBarForm::CountWindowsOfType(TFormType::ftTimeMachine), 2);
    form.ClearAvalanche();
    // With two time machines open, one would remain after a closing, so the caches are left alone.
    EXPECT_EQ(Avalanche->BidStackClears, 0);
    EXPECT_TRUE(Avalanche->LiveClears.empty());
    // Deleting one leaves a single time machine, which stands for the one that is just closing.
    delete two;
    // The closing one still counts.
    form.ClearAvalanche();
    EXPECT_EQ(Avalanche->BidStackClears, 1);
    // The date handed over is yesterday by the market: the 5th less one day, the 4th. Data from
    // that day on are kept.
    EXPECT_EQ(Avalanche->LiveClears, std::vector<TIntDate>{static_cast<TIntDate>(EncodeDate(2024, 3, 4))});
    delete one;
}

TEST_F(PriceBarOperationsTest, ConfigureFromAPriceBinsWindowOpensThePriceBinsPageAndAVisibleWindowOnlyTurns)
{
    TPriceBarForm& form = MakeWithWindows();
    // Two possible origins of the request. The page is chosen by the kind of window that asks, so
    // one plain window and one of the price bins kind are enough.
    TStandInWindow plain;
    TPriceBinsStandIn bins;
    form.actConfigureExecute(&bins);
    TWelcomeForm* welcome = form.ShowConfiguration(false, false, TConfigurationGroup::cgDefault);
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    // A page is known here by its help sub-topic. The two values are compared with each other and
    // not with fixed texts, so the test does not depend on their wording.
    const QString priceBinsPage = welcome->HelpSubTopic();
    form.actConfigureExecute(&plain);
    // The window is already visible, so the second request must turn its page and not make
    // another.
    EXPECT_EQ(form.ShowConfiguration(false, false, TConfigurationGroup::cgDefault), welcome) << "found, not made";
    const QString defaultPage = welcome->HelpSubTopic();
    EXPECT_NE(priceBinsPage, defaultPage);
    form.actConfigureExecute(nullptr);
    EXPECT_EQ(welcome->HelpSubTopic(), defaultPage) << "the menu's Configuration opens the default page";
    // Goes back to the first page, which shows that the turn works both ways on the same window.
    form.actConfigureExecute(&bins);
    EXPECT_EQ(welcome->HelpSubTopic(), priceBinsPage);
    welcome->close();
}

TEST_F(PriceBarOperationsTest, TheGenericConstraintWindowOpensBesideTheConstraintsListAndIsFoundAgain)
{
    TPriceBarForm& form = MakeWithWindows();
    TFeatureForm* list = form.NewConstraintsList(QString());
    QWidget* host = list->HostForm();
    // Puts the list at a known place with room on its left, where the constraint window will
    // stand.
    host->setGeometry(700, 200, 400, 300);
    QWidget* window = form.OpenGenericConstraint();
    ASSERT_EQ(window, Constraint.data());
    EXPECT_TRUE(window->isVisible());
    // The right edge of the new window meets the left edge of the list without overlap. Frames are
    // used on both sides, so borders and title bars are counted in.
    EXPECT_EQ(window->frameGeometry().left() + window->frameGeometry().width(), host->frameGeometry().left());
    // It starts halfway down the list. Leaving the frame aside, that is 200 plus half of 300, so
    // 350.
    EXPECT_EQ(window->frameGeometry().top(), host->frameGeometry().top() + host->frameGeometry().height() / 2);
    // Only hidden, not closed, so the next request must find this window and show it again.
    window->hide();
    EXPECT_EQ(form.OpenGenericConstraint(), window) << "the open one is shown again";
    EXPECT_TRUE(window->isVisible());

    // The hub's requests reach it.
    Hub->Broadcast(TNotificationType::ntShowConstraintSet, TBroadcastData::Create(QStringLiteral("N-X_SET")), false);
    // The broadcast carries the name of the set, and the window notes it, which shows that it
    // listens to the hub once opened.
    EXPECT_EQ(Constraint->Calls, QStringList{"set N-X_SET"});
}

TEST_F(PriceBarOperationsTest, AFloatingGasNetworkShowsItsFacilityPanelAndADashboardsDoesNot)
{
    TPriceBarForm& form = MakeWithWindows();
    // Opened as new in the floating dashboard, the gas network is asked to show its facility
    // panel.
    form.CreateFormData(TFormType::ftGasNetwork, Floating(), TDashboardCreateMode::dcmNew, QStringLiteral("Longford"));
    EXPECT_EQ(Last().Calls, QStringList{"facility panel"});
    ui::TDashboard* other = ui::TDashboard::Of(&Settings->GetDashboards().CreateNewDashboard(QStringLiteral("Gas")));
    form.CreateFormData(TFormType::ftGasNetwork, other, TDashboardCreateMode::dcmDashBoard, QStringLiteral("Moomba"));
    // The same type restored into a named dashboard is asked nothing, so the panel does not appear
    // there.
    EXPECT_TRUE(Last().Calls.isEmpty());
}

TEST_F(PriceBarOperationsTest, AnOutageAlarmDoubleClickedInTheAlarmsListOpensTheRegisteredTimeMachine)
{
    const TDateTime now = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    TPriceBarForm& form = MakeWithWindows();
    // Uses the fixture's settings and hub, so the alarm travels the same way as the bar's own
    // messages.
    auto notify = std::make_shared<TQuorvaneNotify>(Settings, Hub, Audio.MakeQueue({}, true),
                                                    TestHome() + QStringLiteral("/"));
    // The sound queue gets ready on its own time; the test waits up to five seconds and stops if
    // it does not.
    ASSERT_TRUE(notify->SoundQueue().WaitInitialised(5000));
    // The alarm service has to exist before the list is filled, and it is shut down only after the
    // window below is gone.
    TAlarmService::Initialise(Hub, notify);
    // The outage names the unit BW01, and that unit must later appear in the time machine.
    notify->AddNotification(TNotifyType::tntGenerationOutage, now, QStringLiteral("NSW1"), std::nan(""), 100,
                            QStringLiteral("BW01"), now);
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        // Made without a parent; adding it to the layout gives it to the host, which then frees
        // it.
        auto* frame = new TFraAlarms(nullptr, Hub, Settings);
        // Links the list to the bar, so that a double click ends in the bar's own operation.
        frame->Init(&form);
        layout->addWidget(frame);
        host.resize(700, 240);
        host.show();
        // Row positions are only reliable once the window has been laid out and shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        frame->RefreshList();
        ASSERT_EQ(frame->ItemCount(), 1);
        // The row's place is asked from the view, so the clicks hit it whatever the font or row
        // height.
        const QRect row = frame->List->visualRect(frame->List->model()->index(0, 0));
        // A single click goes first to select the row, then the double click acts on it.
        QTest::mouseClick(frame->List->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(frame->List->viewport(), Qt::LeftButton, {}, row.center());
    }
    TAlarmService::Finalise();
    // Exactly one window: the click before the double click must not have opened one too.
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].Type, TFormType::ftTimeMachine);
    EXPECT_EQ(Last().Data<TMarketTimeMachineFormData>()->DUID, QStringLiteral("BW01"));
    EXPECT_EQ(Last().Calls, QStringList{"show panels"});
}

} // namespace
} // namespace qv::test
