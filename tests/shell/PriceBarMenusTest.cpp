// The bar's menu: its tree, the enabling of its actions, the dashboards and videos
// sub-menus, the keys, the copy of the prices, minimise and restore.
#include "PriceBarWindowsTestSupport.h"

#include "DashboardForm.h"
#include "ScopedTimeZone.h"
#include "Welcome.h"
#include "ZuGUICommon.h"
#include "ZuUtils.h"
#include "ZuVcl.Clipboard.h"

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

namespace qv::test {
namespace {

// The visible entries of a menu, one a line, sub-menus indented; "-" a separator.
QStringList Tree(const QMenu& menu, const QString& indent = {})
{
    // Walks the actions depth first, in menu order, and keeps the captions as stored, ampersands
    // included, so an expected list must spell "&Electricity Bids". Each level of nesting adds two
    // spaces, which is how "  Energy" is seen to lie under "Live Map".
    QStringList lines;
    for (QAction* action : menu.actions()) {
        // Skipping a hidden entry also drops its whole sub-menu, since the recursion below is not
        // reached for it.
        if (!action->isVisible())
            continue;
        lines << indent + (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->menu())
            lines << Tree(*action->menu(), indent + QStringLiteral("  "));
    }
    return lines;
}

// Finds an entry by its exact stored caption, ampersands included, and returns null when there is
// none. An entry is compared before its own sub-menu is searched, so the first match in menu order
// wins. Hidden and disabled entries are found too.
QAction* Entry(const QMenu& menu, const QString& caption)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == caption)
            return action;
        // A null from one sub-menu only moves the search on to the next entry; returning it at
        // once would lose the entries of later sub-menus.
        if (action->menu())
            if (QAction* inner = Entry(*action->menu(), caption))
                return inner;
    }
    return nullptr;
}

// Adds a recording shell and a recording clipboard to the base fixture. Both are installed in
// places that outlive a single test, so whatever SetUp puts in, TearDown has to take out again.
class PriceBarMenusTest : public PriceBarWindowsFixture
{
protected:
    void SetUp() override
    {
        PriceBarWindowsFixture::SetUp();
        TContainer::Global().RegisterInstance<IShell>(Shell);
        // The setter hands back the writer it replaces, which is kept for TearDown. The lambda
        // holds this fixture's address, keeps only the text of the data and frees the data when it
        // returns.
        FPreviousWriter = ZuVcl::Clipboard::SetClipboardWriter([this](std::unique_ptr<QMimeData> data) {
            Clipboard << data->text();
        });
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, with the base fixture last. The old writer goes back
        // while the fixture still exists, because the lambda must not be called after that.
        ZuVcl::Clipboard::SetClipboardWriter(std::move(FPreviousWriter));
        TContainer::Global().Unregister<IShell>();
        PriceBarWindowsFixture::TearDown();
    }
    // Looks an action up by name, not by caption, so it also reaches actions that the menu does
    // not show. Form is dereferenced, so a test has to make the form first.
    QAction& Act(const char* name)
    {
        QAction* action = Form->Action(QLatin1String(name));
        EXPECT_NE(action, nullptr) << name;
        return *action;
    }
    // Replaces the whole list of videos, which these tests write as one "caption,link" pair a
    // line. Truncating matters when a test writes twice: a shorter second list would otherwise
    // keep the tail of the first. The file closes on return, so a reader then finds it complete.
    void WriteVideos(const QByteArray& text)
    {
        QFile file(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("Videos.dat")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    // The container gets the same object, and the test keeps its own hold on it to read the opened
    // links afterwards.
    std::shared_ptr<TRecordingShell> Shell = std::make_shared<TRecordingShell>();
    // Holds one text for each write, in order, so its size tells how many copies were made and an
    // empty list proves that none was.
    QStringList Clipboard;
    // Filled by SetUp and moved back out by TearDown.
    ZuVcl::Clipboard::TClipboardWriter FPreviousWriter;
};

TEST_F(PriceBarMenusTest, TheMenuTreeWithItsCaptions)
{
    TPriceBarForm& form = MakeWithWindows();
    // The tree before the menu has ever been opened and with default settings. "Dashboards..."
    // therefore begins with its separator, as no dashboard entries have been put in yet. Leading
    // and trailing separators are listed too, because Tree reads the actions and not what the menu
    // paints.
    const QStringList expected = {
        "Connect",
        "Live Map", "  Energy", "  Electricity", "  Rooftop PV", "  FCAS", "  Weather", "  NEM Overview",
        "Live Reports", "  Alarms", "  Dam Levels", "  Market Notices", "  Pre-dispatch Prices", "  QTD Averages",
        "  Unit Outages",
        "Live Network", "  QLD", "  NSW", "  VIC", "  SA", "  TAS",
        "Live Gas Overview", "  VicGas", "  STTM - Adelaide", "  STTM - Brisbane", "  STTM - Sydney", "  GSH - WAL",
        "  GSH - SEQ", "  -",
        "Live Gas Network", "Live Generation", "Live Charts",
        "-",
        "Constraints", "  List", "  Details", "  Timeline",
        "Time Machine",
        "MTPASA", "  PASA Delta", "  MTPASA DUID Availability",
        "Forward Prices", "  By Date", "  By Product", "  Inter-regional Spreads",
        "&Electricity Bids", "  &Re-bidding", "  &Price Setters", "  &Bid Price History",
        "Gas &Bids", "Regional &Stats", "&Generation Stats", "DUID Details",
        "-",
        "Saved Charts",
        "Dashboards...", "  -", "  &New Dashboard...", "  &Manage Dashboards...",
        "Configuration", "Help", "Videos",
        "-",
        "Log Off", "Exit"};
    // The joined tree is printed on failure, as a whole menu is easier to compare one entry a
    // line.
    EXPECT_EQ(Tree(form.Popup()), expected) << Tree(form.Popup()).join(u'\n').toStdString();
    // The time series and the manual save show when asked for.
    Settings->SetAsBoolean(QStringLiteral("ShowTimeseries"), true);
    // Neither change is followed by an opening of the menu or an update of the actions, so both
    // must show in the tree by themselves.
    form.SetManualSaveWindowPositions(true);
    const QStringList shown = Tree(form.Popup());
    // Places are checked relative to a neighbour, which also catches a missing entry: indexOf
    // would give -1, and that could only match if "&Electricity Bids" stood first in the menu.
    EXPECT_EQ(shown.indexOf(QStringLiteral("&Timeseries")), shown.indexOf(QStringLiteral("&Electricity Bids")) - 1);
    EXPECT_EQ(shown.indexOf(QStringLiteral("Save Windows")), shown.indexOf(QStringLiteral("Videos")) + 1);
    // This action has a caption but stands nowhere in the tree above, so it is reached by name.
    EXPECT_EQ(Act("actInternetConnectivityTest").text(), QStringLiteral("InternetConnectivity"));
}

TEST_F(PriceBarMenusTest, BeforeTodaysDataOnlyConnectConfigurationHelpVideosLogOffAndExitCanBeChosen)
{
    TPriceBarForm& form = MakeWithWindows();
    // Opening the menu is the only step taken before the states are read; no data have been
    // announced and no separate update is asked for.
    form.PopupPopup();
    QStringList enabled;
    // Only the top level is looked at. Entries inside sub-menus are covered by the enabling test
    // below.
    for (QAction* action : form.Popup().actions())
        if (action->isVisible() && !action->isSeparator() && action->isEnabled())
            enabled << action->text();
    EXPECT_EQ(enabled, QStringList({"Connect", "Configuration", "Help", "Videos", "Log Off", "Exit"}));
}

TEST_F(PriceBarMenusTest, EnablingByTodaysDataAndTheLoadingPanel)
{
    // Qt counts a hidden action as disabled, so the time series must be shown before its enabling
    // can be tested.
    Settings->SetAsBoolean(QStringLiteral("ShowTimeseries"), true);
    TPriceBarForm& form = MakeWithWindows();
    // These need today's data and also go off while the loading panel shows.
    const QStringList freeOnly = {"actMap", "actNetwork", "actLiveGasNetwork", "actCurrentGeneration",
                                  "actNewLiveChart", "actConstraints", "actDetails", "actTimeline", "actTimeMachine",
                                  "actPASADelta", "actSavedLiveCharts", "actReports", "actLiveGasOverview",
                                  "actGasBids", "actTimeseries", "actOverview"};
    // These need today's data only; the loading panel makes no difference to them.
    const QStringList whenReady = {"actMTPASA", "actMTPASADUIDAvailability", "actForwardPrices",
                                   "actForwardPricesByDate", "actForwardPricesByProduct", "actForwardPricesIRSpreads",
                                   "actElectricityBids", "actRebidding", "actPriceSetters", "actBidPriceHistory",
                                   "actStatistics", "actGeneration", "actDUIDForm", "actManageDashboards",
                                   "actNewDashboard"};
    const struct
    {
        // The rows cover all four combinations of the two inputs. Connect is the opposite of Ready
        // in each of them, while Free is Ready without Loading.
        bool Ready, Loading;
        bool Free, ReadyOnes, Connect;
    } cases[] = {
        {false, false, false, false, true},
        {false, true, false, false, true},
        {true, false, true, true, false},
        {true, true, false, true, false}, // loading: "Live Charts" off, "DUID Details" on
    };
    // One form goes through the rows in turn, so each row also tests the change from the one
    // before. The third, for instance, must switch both groups on after they were off.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ready " << c.Ready << ", loading " << c.Loading);
        SetDataReady(c.Ready);
        form.ShowLoading(c.Loading);
        // Called directly so that the result does not hang on when the event loop next runs an
        // idle pass.
        form.UpdateActions();
        for (const QString& name : freeOnly)
            EXPECT_EQ(form.Action(name)->isEnabled(), c.Free) << name.toStdString();
        for (const QString& name : whenReady)
            EXPECT_EQ(form.Action(name)->isEnabled(), c.ReadyOnes) << name.toStdString();
        EXPECT_EQ(Act("actStart").isEnabled(), c.Connect);
        EXPECT_TRUE(Act("actConfigure").isEnabled());
        // These three stay enabled in every row, whatever the data and the loading panel do.
        for (const char* untouched : {"actHelp", "actLogOff", "actExit"})
            EXPECT_TRUE(Act(untouched).isEnabled()) << untouched;
    }
    // The loading panel's own change re-evaluates: no idle pass is needed.
    form.ShowLoading(false);
    // The last row left the data ready and the panel showing, which kept this action off. Hiding
    // the panel alone has to switch it on, as UpdateActions is not called again.
    EXPECT_TRUE(Act("actNewLiveChart").isEnabled());
}

TEST_F(PriceBarMenusTest, SaveWindowsShowsOnlyWhenSavedByHandAndEveryDashboardHasLoaded)
{
    // The message counted at the end is logged at debug level, so that level must be let through
    // first.
    Log.SetLevel(TLogLevel::Debug);
    TPriceBarForm& form = MakeWithWindows();
    ui::TDashboard* morning = ui::TDashboard::Of(&Settings->GetDashboards().CreateNewDashboard(QStringLiteral("Morning")));
    // The dashboard is shown before its window is asked for, and the assertion below stops the
    // test if there is still none.
    morning->Show(true);
    TfrmDashboard* window = morning->DashboardForm();
    ASSERT_NE(window, nullptr);
    const struct
    {
        // Only saving by hand with nothing loading shows the action. From the second row to the
        // third Manual stays true and just Loading ends, so the action must appear although the
        // setter is given the value it already has.
        bool Manual, Loading, Shown;
    } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "by hand " << c.Manual << ", loading " << c.Loading);
        // A count of panels still loading; one is enough to hide the action. It is set before the
        // setter call because the action is read straight after it.
        window->DockPanelsLoading = c.Loading ? 1 : 0;
        form.SetManualSaveWindowPositions(c.Manual);
        EXPECT_EQ(Act("actSaveWindowPositions").isVisible(), c.Shown);
        EXPECT_EQ(Act("actSaveWindowPositions").isEnabled(), c.Shown);
    }
    // The last row left the action hidden, so both conditions are met again before it is
    // triggered.
    window->DockPanelsLoading = 0;
    form.SetManualSaveWindowPositions(true);
    Act("actSaveWindowPositions").trigger();
    EXPECT_EQ(Log.Count(TLogLevel::Debug, QStringLiteral("PriceBar: manual save windows")), 1);
    // Saving also records which dashboards are open. Only "Morning" was shown, so its name stands
    // alone.
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("AutoOpenDashboards")), QStringLiteral("Morning"));
}

TEST_F(PriceBarMenusTest, TheEntriesOpenTheirWindowsInTheFloatingDashboard)
{
    TPriceBarForm& form = MakeWithWindows();
    // Many entries are off until today's data are ready, so readiness is set and applied before
    // any of them is triggered.
    SetDataReady(true);
    form.UpdateActions();
    const struct
    {
        // Each row gives either a form type or an operation, never both, and the other must stay
        // empty in the record. Calls lists what is asked of the window once it exists, in order.
        const char* Caption;
        std::optional<TFormType> Type;
        std::optional<TFormOperation> Operation;
        QStringList Calls;
    } cases[] = {
        {"Rooftop PV", TFormType::ftMapRooftopPV, {}, {}},
        {"NEM Overview", {}, TFormOperation::foOverview, {}},
        {"Unit Outages", TFormType::ftOutages, {}, {}},
        {"TAS", TFormType::ftLiveNetworkTAS, {}, {}},
        {"STTM - Adelaide", TFormType::ftGasOverviewSTTMAdelaide, {}, {}},
        {"Live Gas Network", TFormType::ftGasNetwork, {}, {}},
        {"Live Generation", TFormType::ftCurrentGen, {}, {}},
        {"Live Charts", TFormType::ftLiveMarket, {}, {"show panel 1"}},
        {"List", TFormType::ftBindCon, {}, {}},
        {"Timeline", TFormType::ftConstraintTimeline, {}, {"show panels"}},
        {"Time Machine", TFormType::ftTimeMachine, {}, {"show panels"}},
        {"PASA Delta", {}, TFormOperation::foPASADelta, {}},
        {"MTPASA DUID Availability", TFormType::ftMTPASADUIDAvailability, {}, {"show panels"}},
        {"By Product", TFormType::ftForwardPrices, {}, {"show panels"}},
        {"&Re-bidding", {}, TFormOperation::foRebidding, {}},
        {"&Price Setters", {}, TFormOperation::foPriceSetters, {}},
        {"&Bid Price History", {}, TFormOperation::foBidPriceHistory, {}},
        {"Gas &Bids", {}, TFormOperation::foGasBids, {}},
        {"Regional &Stats", {}, TFormOperation::foStatistics, {}},
        {"&Generation Stats", {}, TFormOperation::foGeneration, {}},
        {"DUID Details", TFormType::ftDUIDForm, {}, {}},
        {"Saved Charts", TFormType::ftSeriesBuilder, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Caption);
        QAction* entry = Entry(form.Popup(), QLatin1String(c.Caption));
        ASSERT_NE(entry, nullptr);
        // Clearing the record first makes a size of one mean that this entry opened exactly one
        // window.
        Opened.clear();
        entry->trigger();
        ASSERT_EQ(Opened.size(), 1u);
        EXPECT_EQ(Opened[0].Type, c.Type);
        EXPECT_EQ(Opened[0].Operation, c.Operation);
        EXPECT_EQ(Last().Calls, c.Calls);
        EXPECT_EQ(Last().Context.Dashboard, Floating());
    }
    // Names and data the entries give.
    Entry(form.Popup(), QStringLiteral("Timeline"))->trigger();
    // The table above already opened a timeline that is still there, so the second takes the
    // number 2.
    EXPECT_EQ(Last().windowTitle(), QStringLiteral("Constraint Timeline 2"));
    Entry(form.Popup(), QStringLiteral("Inter-regional Spreads"))->trigger();
    // The name carries the kind of view, so the "By Product" window opened earlier does not force
    // a number onto this one.
    EXPECT_EQ(Last().Data<TForwardPricesFormData>()->FormSettingsID,
              QStringLiteral("New Forward Prices: Inter-regional Spreads"));
    EXPECT_EQ(Last().Data<TForwardPricesFormData>()->ForwardPricesType, TForwardPricesType::fptIRSpreads);
    Entry(form.Popup(), QStringLiteral("&Price Setters"))->trigger();
    EXPECT_EQ(Last().Data<TPriceSettersFormData>()->Date, EncodeDate(2024, 3, 4)) << "yesterday's market date";
    Entry(form.Popup(), QStringLiteral("&Re-bidding"))->trigger();
    EXPECT_EQ(Last().Data<TYestbidDisplayFormData>()->QV2Downloader, Downloader);
    EXPECT_EQ(Last().Context.Hub, Hub);
    Entry(form.Popup(), QStringLiteral("Regional &Stats"))->trigger();
    // Unlike re-bidding just above, the statistics window is given no hub, only the live data.
    EXPECT_EQ(Last().Context.Hub, nullptr);
    EXPECT_EQ(Last().Context.LiveModel, form.LiveData());
}

TEST_F(PriceBarMenusTest, AnEntryWhoseWindowIsNotRegisteredReportsUnhandledFormType)
{
    // The argument names the types to leave without a registered window, here the alarms.
    TPriceBarForm& form = MakeWithWindows({TFormType::ftAlarms});
    SetDataReady(true);
    form.UpdateActions();
    // Must exist before the trigger, so that the error box is recorded and does not wait for a
    // user.
    TMessageCapture boxes;
    Entry(form.Popup(), QStringLiteral("Alarms"))->trigger();
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Unhandled form type: ftAlarms"));
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Unhandled form type: ftAlarms")), 1);
    // The failure is told once in a box and once in the log, and no window is left behind.
    EXPECT_TRUE(Opened.empty());
}

TEST_F(PriceBarMenusTest, ExitAndLogOffRunTheShutDown)
{
    for (const char* name : {"actExit", "actLogOff"}) {
        SCOPED_TRACE(name);
        TPriceBarForm& form = MakeWithWindows();
        form.show();
        // The counter runs on over both forms, so each pass compares with its own starting value.
        const int before = LastResorts;
        Act(name).trigger();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(LastResorts, before + 1);
        EXPECT_FALSE(form.ExitEnabled());
        // The bar has been shut down and cannot serve again. It is destroyed here, and the
        // reference above must not be used afterwards.
        Form.reset();
    }
    // Counted over both passes together: one of each shows that the two actions log under
    // different names.
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Exit")), 1);
    EXPECT_EQ(Log.Count(TLogLevel::Info, QStringLiteral("Log off")), 1);
}

TEST_F(PriceBarMenusTest, TheDashboardEntriesAreRebuiltAtEachOpeningAndTheOpenOnesChecked)
{
    TPriceBarForm& form = MakeWithWindows();
    TDashboardList& list = Settings->GetDashboards();
    // "Morning" is created and shown, the next dashboard only created, which gives one checked and
    // one unchecked entry.
    ui::TDashboard::Of(&list.CreateNewDashboard(QStringLiteral("Morning")))->Show(true);
    list.CreateNewDashboard(QStringLiteral("Gas & Power"));
    form.PopupPopup();
    QMenu* dashboards = Entry(form.Popup(), QStringLiteral("Dashboards..."))->menu();
    QStringList entries;
    for (QAction* a : dashboards->actions()) {
        // Dashboards come before the separator; the fixed entries for a new one and for managing
        // them follow it and are not collected.
        if (a->isSeparator())
            break;
        entries << a->text() + (a->isChecked() ? QStringLiteral(" (open)") : QString());
    }
    // Built from the list itself, so the order is checked too. The floating dashboard gets no
    // entry. An ampersand is doubled because a single one in a caption marks a shortcut letter:
    // "Gas & Power" becomes "Gas && Power".
    QStringList expected;
    for (int i = 0; i < list.Count(); ++i)
        if (!list[i].IsFloatingDashboard())
            expected << QString(list[i].Name()).replace(u'&', QStringLiteral("&&")) +
                            (list[i].Name() == QStringLiteral("Morning") ? QStringLiteral(" (open)") : QString());
    EXPECT_EQ(entries, expected);
    // Guards against both lists being empty, which would compare as equal.
    EXPECT_EQ(entries.size(), 2);
    // Rebuilt, not added to.
    form.PopupPopup();
    // Two dashboards, the separator and two fixed entries make five. Had the second opening added
    // to the first, there would be at least seven.
    EXPECT_EQ(dashboards->actions().size(), entries.size() + 3);
    // Choosing one displays it, by its own name (its file was never saved).
    TMessageCapture boxes;
    // The entry is found by its doubled caption, yet the message shows a single ampersand: the
    // dashboard is looked up by name, not by menu text.
    Entry(*dashboards, QStringLiteral("Gas && Power"))->trigger();
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("The dashboard file for Gas & Power could not be found."));
}

TEST_F(PriceBarMenusTest, VideosAreBuiltOnceAndOnlyWebAddressesOpen)
{
    // One link of each kind: https, a bare path, a file link and plain http. The first and the
    // last are the ones that may open.
    WriteVideos("Getting started,https://videos.example.com/start\r\n"
                "Run me,/usr/bin/xterm\r\n"
                "A file,file:///etc/passwd\r\n"
                "Plain web,http://videos.example.com/plain\r\n");
    TPriceBarForm& form = MakeWithWindows();
    form.PopupPopup();
    QMenu* videos = Entry(form.Popup(), QStringLiteral("Videos"))->menu();
    // Reads the menu afresh at each call, so it can be compared before and after the second
    // opening.
    const auto captions = [videos] {
        QStringList c;
        for (QAction* a : videos->actions())
            c << a->text();
        return c;
    };
    EXPECT_EQ(captions(), QStringList({"Getting started", "Run me", "A file", "Plain web"}));
    // The new list has a single video, so a rebuilt menu would be plain to see by its size.
    WriteVideos("Other,https://videos.example.com/other\r\n");
    form.PopupPopup();
    EXPECT_EQ(captions().size(), 4) << "built at the first opening only";
    for (QAction* a : videos->actions())
        a->trigger();
    EXPECT_EQ(Shell->Opened,
              QStringList({"https://videos.example.com/start", "http://videos.example.com/plain"}));
    // One warning for the path and one for the file link; neither reached the shell.
    EXPECT_EQ(Log.Count(TLogLevel::Warn, QStringLiteral("Video not opened, its link is no web address: ")), 2);
}

TEST_F(PriceBarMenusTest, Keys)
{
    TPriceBarForm& form = MakeWithWindows();
    QStringList clients;
    // Each callback notes its own number and the state it is given, so both the order and the
    // switch can be read: "1 0" is the first client switched off.
    form.SetFeedClients([&](bool on) { clients << QStringLiteral("1 %1").arg(on); },
                        [&](bool on) { clients << QStringLiteral("2 %1").arg(on); });
    QStringList days;
    // The reference is held to the end of the test. It is declared after the list its callback
    // writes to, so it is also destroyed before that list.
    const TNotifierReference dayEvents = Hub->RegisterNotify(
        {TNotificationType::ntNewDay}, [&](TNotificationType, const IBroadcastDataPtr&) { days << "new day"; },
        QStringLiteral("test"), 200, false);
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    const struct
    {
        // Opens and OpensByOperation are both empty where the key must do nothing, either because
        // the data are not ready or because the key has no meaning here.
        const char* Name;
        int Key;
        Qt::KeyboardModifiers Modifiers;
        bool Ready;
        std::optional<TFormType> Opens;
        std::optional<TFormOperation> OpensByOperation;
    } cases[] = {
        {"Shift+F5 a live chart", Qt::Key_F5, shift, true, TFormType::ftLiveMarket, {}},
        {"Shift+F5 while disabled", Qt::Key_F5, shift, false, {}, {}},
        {"Shift+F6 saved charts", Qt::Key_F6, shift, true, TFormType::ftSeriesBuilder, {}},
        {"Shift+F7 the time series", Qt::Key_F7, shift, true, TFormType::ftTimeSeries, {}},
        {"Shift+F8 re-bidding", Qt::Key_F8, shift, true, {}, TFormOperation::foRebidding},
        {"Shift+F8 while disabled", Qt::Key_F8, shift, false, {}, {}},
        {"Shift+F9 regional stats", Qt::Key_F9, shift, true, {}, TFormOperation::foStatistics},
        {"Shift+F4 nothing", Qt::Key_F4, shift, true, {}, {}},
        {"Shift+Ctrl+F5 as Shift+F5", Qt::Key_F5, shiftCtrl, true, TFormType::ftLiveMarket, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // No update of the actions follows, so the key press has to go by the new state by itself.
        SetDataReady(c.Ready);
        Opened.clear();
        QTest::keyClick(&form, static_cast<Qt::Key>(c.Key), c.Modifiers);
        // The condition joins both optionals before choosing, so either one being set asks for
        // exactly one window.
        ASSERT_EQ(Opened.size(), c.Opens || c.OpensByOperation ? 1u : 0u);
        if (!Opened.empty()) {
            EXPECT_EQ(Opened[0].Type, c.Opens);
            EXPECT_EQ(Opened[0].Operation, c.OpensByOperation);
        }
    }
    // None of the keys in the table may have touched the feed clients; otherwise the counts below
    // would mislead.
    EXPECT_TRUE(clients.isEmpty());
    QTest::keyClick(&form, Qt::Key_F2, shift);
    EXPECT_EQ(clients, QStringList({"1 0", "2 0"}));
    EXPECT_TRUE(days.isEmpty());
    QTest::keyClick(&form, Qt::Key_F2, shiftCtrl);
    EXPECT_EQ(days, QStringList{"new day"});
    EXPECT_EQ(clients.size(), 2) << "Shift+Ctrl+F2 announces a day only";
    QTest::keyClick(&form, Qt::Key_F11, shift);
    EXPECT_EQ(Avalanche->Dumps, 1);
    EXPECT_TRUE(Clipboard.isEmpty()) << "Shift+F11 dumps, it does not copy";
    QTest::keyClick(&form, Qt::Key_C, shiftCtrl);
    EXPECT_TRUE(Clipboard.isEmpty()) << "Shift selects the other table";
    QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_F11);
    // Ctrl+C and plain F11 each copy once.
    EXPECT_EQ(Clipboard.size(), 2);
    // Shift+F10 without Ctrl is not the bar's; with it the bar closes.
    form.show();
    QTest::keyClick(&form, Qt::Key_F10, shift);
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(&form, Qt::Key_F10, shiftCtrl);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PriceBarMenusTest, ShiftF12ClearsByTheMarketDateWhenTheLocalZoneIsElsewhere)
{
    // 15:00 UTC: 01:00 on the 6th in the market, 10:00 on the 5th in New York.
    const TScopedTimeZone zone("America/New_York");
    ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 3, 5, 15, 0, 0, 0));
    TPriceBarForm& form = MakeWithWindows();
    QTest::keyClick(&form, Qt::Key_F12, Qt::ShiftModifier);
    EXPECT_EQ(Avalanche->BidStackClears, 1);
    // The market day is the 6th, so live data are cleared up to the day before it, the 5th. Going
    // by the local day, the 5th, would have given the 4th.
    EXPECT_EQ(Avalanche->LiveClears, std::vector<TIntDate>{static_cast<TIntDate>(EncodeDate(2024, 3, 5))});
}

TEST_F(PriceBarMenusTest, ThePricesAreCopiedByteForByte)
{
    TPriceBarForm& form = MakeWithWindows();
    TCurrentPeriod& current = form.LiveData()->Current();
    current.DispatchTime = EncodeDateTime(2024, 3, 5, 10, 5, 0, 0);
    const struct
    {
        const char* Code;
        // The values are picked for their formatting: zero and fractions below one lose the
        // leading zero (.00, .04, -.50), 100.125 rounds up to 100.13, 99.999 carries over to
        // 100.00, and 14500 gets no thousands separator.
        double Dispatch, Forecast, Flat, Peak, OffPeak;
    } prices[] = {{"QLD1", 0.5, 0, 85.234, 100.125, 1},
                  {"NSW1", 14500, -45.5, 12.3, 0.04, 99.999},
                  {"VIC1", -0.5, 1, 2, 3, 4},
                  {"SA1", 312.4, 900, 0, 0, 0},
                  {"TAS1", 20, 21, 22, 23, 24}};
    for (const auto& p : prices) {
        // Regions are looked up by code, and a missing one stops the test before it is written to.
        TRegionData* r = current.Regions().ObjectOf(QLatin1String(p.Code));
        ASSERT_NE(r, nullptr);
        r->DispatchPrice = p.Dispatch;
        r->ForecastPrice = p.Forecast;
        r->FlatPrice = p.Flat;
        r->PeakPrice = p.Peak;
        r->OffPeakPrice = p.OffPeak;
    }
    form.CopyNumbersToClipboard();
    ASSERT_EQ(Clipboard.size(), 1);
    // The text is a line with the dispatch time, a line of headings and one line a region, with
    // tabs between columns and CRLF after every line, the last one included.
    EXPECT_EQ(Clipboard[0].toStdString(),
              "05/03/2024 10:05\r\n"
              "Region\tDispatch Price\tEstimated Forecast Price\tFlat Price\tPeak Price\tOff-Peak Price\r\n"
              "QLD1\t.50\t.00\t85.23\t100.13\t1.00\r\n"
              "NSW1\t14500.00\t-45.50\t12.30\t.04\t100.00\r\n"
              "VIC1\t-.50\t1.00\t2.00\t3.00\t4.00\r\n"
              "SA1\t312.40\t900.00\t.00\t.00\t.00\r\n"
              "TAS1\t20.00\t21.00\t22.00\t23.00\t24.00\r\n");
}

TEST_F(PriceBarMenusTest, MinimiseWithCtrlMinimisesTheBarOnlyAndRestoreBringsTheWindowsBack)
{
    TPriceBarForm& form = MakeWithWindows();
    form.show();
    TFeatureForm* window = form.NewTimeMachine(QString(), 0, false, QString());
    QWidget* host = window->HostForm();
    host->show();
    // With Ctrl held the bar goes down alone and the time machine's window stays.
    form.MnuMinimiseClick(Qt::ControlModifier);
    EXPECT_TRUE(form.isMinimized());
    EXPECT_FALSE(host->isMinimized());
    // Brings the bar back so that the click without Ctrl starts from the same state.
    form.showNormal();
    // Without Ctrl it is the other way round: the windows go down and the bar stays up.
    form.MnuMinimiseClick({});
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(host->isMinimized());
    form.MnuRestoreClick();
    EXPECT_FALSE(host->isMinimized());
}

TEST_F(PriceBarMenusTest, AGroupRunFromAButtonElsewhereDropsThatButtonsMenuAndAClickOnTheTimeConfigures)
{
    TPriceBarForm& form = MakeWithWindows();
    // A window apart from the bar whose button has a menu of its own. The parents chain from menu
    // to button to launcher, so all are freed with the launcher.
    QWidget launcher;
    auto* button = new QPushButton(QStringLiteral("Live Map"), &launcher);
    auto* menu = new QMenu(button);
    menu->addAction(QStringLiteral("Energy"));
    button->setMenu(menu);
    launcher.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launcher));
    SetDataReady(true);
    form.UpdateActions();
    QAction& map = Act("actMap");
    // Tells the group action which button it was run from. The value is stored as a QObject
    // pointer, so the type named here matters to whoever reads it back.
    map.setProperty(TGUIUtils::cActionComponent, QVariant::fromValue<QObject*>(button));
    map.trigger();
    EXPECT_TRUE(menu->isVisible());
    // The button's lower left corner is turned into screen coordinates because a menu's position
    // is given in those.
    EXPECT_EQ(menu->pos(), button->mapToGlobal(button->rect().bottomLeft()));
    // An open menu takes the mouse, so it is closed before the click on the time.
    menu->hide();

    form.show();
    QLabel* time = Find<QLabel>(form, QStringLiteral("LblTime"));
    time->show();
    QTest::mouseClick(time, Qt::LeftButton);
    // Called to get hold of the configuration window, which the click should have opened by now.
    TWelcomeForm* welcome = form.ShowConfiguration(false, false, TConfigurationGroup::cgDefault);
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    welcome->close();
}

TEST_F(PriceBarMenusTest, TheMenuButtonDropsTheMenuBelowTheBarsRightEnd)
{
    TPriceBarForm& form = MakeWithWindows();
    form.show();
    QTest::mouseClick(Find<QToolButton>(form, QStringLiteral("BtnMenu")), Qt::LeftButton);
    EXPECT_TRUE(form.Popup().isVisible());
    const QRect bar = form.frameGeometry();
    // The menu starts one pixel under the bar. For a bar with its top at 100 and a height of 40,
    // that is 141.
    EXPECT_EQ(form.Popup().pos().y(), bar.top() + bar.height() + 1);
    // An upper bound, not an exact place: with the bar's left at 100 and a width of 600, the menu
    // may start at 540 at most.
    EXPECT_LE(form.Popup().pos().x(), bar.left() + bar.width() - 160);
    form.Popup().hide();
}

} // namespace
} // namespace qv::test
