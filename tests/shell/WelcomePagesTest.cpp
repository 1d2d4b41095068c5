// The configuration window's Desktop Alerts, Options and Manage Data pages, driven
// offscreen over the alert service on the shell tests' audio stand-ins, a hub, temp
// folders, a fixed clock and the local SNTP peer.
#include "AlarmSettingsPage.h"
#include "AlertTestSupport.h"
#include "Container.h"
#include "DateTimeCore.h"
#include "FoldersFrame.h"
#include "QuorvaneFileCheck.h"
#include "Format.h"
#include "NEMMCODownloads.h"
#include "Octopus.h"
#include "OptionsFrame.h"
#include "QuorvaneNotify.h"
#include "ShellTestSupport.h"
#include "SntpPeer.h"
#include "TestSettings.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "WelcomeTestSupport.h"
#include "WindowTestKit.h"
#include "ZuNTPService.h"
#include "ZuQuorvaneFile.h"
#include "ZuVcl.ToggleSwitch.h"
#include "TestProgram.h"
#include "ThreadDispatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace qv;
using namespace qv::test;

namespace {

QV_SUITE_LABELS(WelcomePagesTest, "bound-tasks");

// Gives each test its own settings, an empty folder and a private hub, so nothing saved by one
// test reaches the next. A test prepares its settings first, then calls MakeNotify if it needs a
// special alert service, then Open, and afterwards reads the controls, the settings and
// FBroadcasts. That order matters because a page fills its controls when it is selected.
class WelcomePagesTest : public ThemeTest
{
protected:
    // Everything is keyed by the running test's name: the settings, and a folder under TestHome
    // that is emptied first, so files of an earlier run cannot change a count or a deletion list.
    // The hub has to be in the container before any window is built.
    void SetUp() override
    {
        ThemeTest::SetUp();
        const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        FSettings = MakeShellSettings(name);
        FRoot = TestHome() + QStringLiteral("/pages-") + name;
        QDir(FRoot).removeRecursively();
        QDir().mkpath(FRoot + QStringLiteral("/bin"));
        FHub = std::make_shared<TOctopus>();
        TContainer::Global().RegisterInstance<IRefreshNotifier>(FHub);
        // Only the kinds listed here end up in FBroadcasts. A test that broadcasts another kind
        // itself, such as ntAppVersionChecked, does not find it there. The callback holds a bare
        // pointer to the fixture, so the registration must end before the fixture does, which
        // TearDown sees to.
        FHeard = FHub->RegisterNotify(
            {TNotificationType::ntSettingsChanged, TNotificationType::ntDownloadHolidays,
             TNotificationType::ntDownloadGenConDB, TNotificationType::ntProcessUpdatesFiles,
             TNotificationType::ntCheckAppUpdate, TNotificationType::ntNTPTimeChecked,
             TNotificationType::ntFoldersChanged, TNotificationType::ntDeleteUpdatesFiles},
            [this](TNotificationType kind, const IBroadcastDataPtr&) { FBroadcasts.push_back(kind); },
            QStringLiteral("test"), 200, false);
    }
    // Takes things down in the reverse of their dependence: the window first, then the background
    // work it may have started, then the listener, and only then the services in the container.
    void TearDown() override
    {
        // FForm is a QPointer, so a test that already deleted its window leaves null here and the
        // delete does nothing.
        delete FForm.data();
        // A count still under way hands its end to this thread: serve it until done.
        WaitUntil([] { return ThreadDispatch::TaskPool()->activeThreadCount() == 0; }, 10000);
        FHeard.reset();
        TContainer::Global().Unregister<IRefreshNotifier>();
        TContainer::Global().Unregister<IQuorvaneNotifyService>(QuorvaneNotifyServiceName);
        TContainer::Global().Unregister<IQuorvaneNotify>(QStringLiteral("QuorvaneNotify"));
        // The time service keeps host, port and timeout in static state that outlives the fixture.
        // Without these resets a test after the time check would still ask the local peer's port.
        TZuNTPService::SetHost(TZuNTPService::DefaultHost());
        TZuNTPService::SetPort(TZuNTPService::DefaultPort);
        TZuNTPService::SetReceiveTimeoutMs(TZuNTPService::DefaultReceiveTimeoutMs);
        RunMode = TRunMode::StartUp;
        ThemeTest::TearDown();
    }

    // The alert service the window finds; no voices and noEngine: no speech at all.
    TQuorvaneNotify& MakeNotify(const QStringList& voices = {}, bool noEngine = true)
    {
        // A second call replaces the service, as the voice test does. The window from before has
        // to be deleted first, so that the next Open builds one on the new service.
        FNotify = std::make_shared<TQuorvaneNotify>(FSettings, nullptr, FAudio.MakeQueue(voices, noEngine),
                                                    FRoot + QStringLiteral("/bin/"));
        // The sound queue gets ready on its own time. Waiting here means the window already finds
        // the final answer on whether there is speech and which voices exist.
        EXPECT_TRUE(FNotify->SoundQueue().WaitInitialised(5000));
        // The same object is registered under two interfaces, each with its own name, and TearDown
        // has to unregister both.
        TContainer::Global().RegisterInstance<IQuorvaneNotifyService>(FNotify, QuorvaneNotifyServiceName);
        TContainer::Global().RegisterInstance<IQuorvaneNotify>(FNotify, QStringLiteral("QuorvaneNotify"));
        return *FNotify;
    }
    // Shows a new window on the given page and makes a silent alert service if the test has not
    // made one. FForm is simply overwritten, so a test that opens a second window deletes the
    // first itself. Passing true for running opens the window as it is while connected.
    TWelcomeForm& Open(const char* page, bool running = false)
    {
        if (!FNotify)
            MakeNotify();
        FForm = new TWelcomeForm(nullptr, &FPriceBar, FSettings);
        FForm->Execute(running, TConfigurationGroup::cgDefault);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.data()));
        ShowPage(page);
        return *FForm;
    }
    // Selecting a page is also what makes it load or, for the folders page, start counting. Tests
    // leave a page and come back through this to force a reload.
    void ShowPage(const char* page)
    {
        Find<QTabWidget>(*FForm, "Tabs")->setCurrentWidget(Find<QWidget>(*FForm, page));
    }
    template <class T = QWidget>
    T* Control(const char* name) const
    {
        return Find<T>(*FForm, QString::fromLatin1(name));
    }
    // Reads an edit if the control is one and otherwise takes it for a label. A spin box is
    // neither, so tests read those through Control<QSpinBox> and value().
    QString Text(const char* name) const
    {
        if (auto* edit = qobject_cast<QLineEdit*>(Control(name)))
            return edit->text();
        return Control<QLabel>(name)->text();
    }
    // A label whose name two pages share.
    QString LabelIn(const char* frame, const char* name) const
    {
        return Find<QLabel>(*Control(frame), QString::fromLatin1(name))->text();
    }
    // Tells only that the kind came at least once since FBroadcasts was last cleared. Where the
    // exact number matters, a test compares the whole vector instead.
    bool Heard(TNotificationType kind) const
    {
        return std::find(FBroadcasts.begin(), FBroadcasts.end(), kind) != FBroadcasts.end();
    }

    // Shared with the alert service and the window, so a value set here before Open is what the
    // page shows, and a value the page saves can be read back here at once.
    std::shared_ptr<TSettings> FSettings;
    QString FRoot;
    std::shared_ptr<TOctopus> FHub;
    // Keeps the hub registration alive. Dropping it is what ends the callback into this fixture.
    TNotifierReference FHeard;
    std::vector<TNotificationType> FBroadcasts;
    // Supplies the sound queue of each service MakeNotify builds. It is declared before FNotify,
    // so it is destroyed after it.
    shelltest::TFakeAudio FAudio;
    std::shared_ptr<TQuorvaneNotify> FNotify;
    TFakePriceBar FPriceBar;
    // Guards against a window that is deleted in the middle of a test: the pointer turns null by
    // itself, and TearDown may still delete through it.
    QPointer<TWelcomeForm> FForm;
};

using T = TNotifyType;

// ---------------------------------------------------------------------------- alerts

TEST_F(WelcomePagesTest, NegativeTriggersAreKeptNegativeAndAnEmptyTriggerStoresTheDefault)
{
    // The service is made before the table below because two of its rows take their expected value
    // from GetTriggerDefault.
    TQuorvaneNotify& notify = MakeNotify();
    Open("tsAlarms");
    const struct
    {
        const char* Edit;
        TNotifyType Type;
        const char* Typed;
        std::int32_t Stored;
    } cases[] = {
        {"TbxNegativeSpotPrice", T::tntNegativeSpotPrice, "50", -50},
        {"TbxVicGasNegativePrice", T::tntVicGasNegativePrice, "-20", -20},
        {"TbxGshNegativePrice", T::tntGshNegativePrice, "7", -7},
        {"TbxSpotPrice", T::tntSpotPrice, "", notify.GetTriggerDefault(T::tntSpotPrice)},
        {"TbxAvailability", T::tntAvailabilityDrop, "abc", notify.GetTriggerDefault(T::tntAvailabilityDrop)},
        {"TbxMaxPDPrice", T::tntMaxPredispatchPrice, "1500", 1500},
    };
    for (const auto& c : cases)
        Control<QLineEdit>(c.Edit)->setText(QString::fromLatin1(c.Typed));
    // The second save reads back what the first showed.
    for (int save = 0; save < 2; ++save) {
        // The second round saves what the first one displayed. The negative rows show why that
        // matters: 50 becomes -50 and the edit then reads -50. Code that merely flipped the sign
        // would turn it back into 50 on the second save, while forcing it negative leaves -50.
        ASSERT_TRUE(Click(Control("BtnSaveAudioAlerts")));
        for (const auto& c : cases) {
            EXPECT_EQ(notify.GetTriggerValue(c.Type), c.Stored) << c.Edit << " save " << save;
            EXPECT_EQ(Text(c.Edit), QString::number(c.Stored)) << c.Edit << " save " << save;
        }
    }
    // One update of the price bar's alarms for each of the two saves, not one for each changed
    // trigger.
    EXPECT_EQ(FPriceBar.AlarmUpdates, 2);
}

TEST_F(WelcomePagesTest, OneBoxSetsBothChannelsAndPairedRowsSetBothTypes)
{
    TQuorvaneNotify& notify = MakeNotify();
    Open("tsAlarms");
    // These four types have no separate desktop box here: one box stands for a pair of types, and
    // for both channels of each.
    const std::vector<TNotifyType> both = {T::tntInterconnectorConstrained, T::tntInterconnectorRelaxed,
                                           T::tntNewPriceRevision, T::tntPriceRevision};
    // Running on and then off proves that the boxes drive the values both ways, so a type that
    // merely started out in the expected state cannot pass both rounds.
    for (const bool on : {true, false}) {
        for (const char* box : {"ChkAudioInterconnectors", "ChkAudioNewFilePriceRevision"})
            Control<QCheckBox>(box)->setChecked(on);
        // A row of two types with two boxes: audio on, pop-up off.
        Control<QCheckBox>("ChkAudioOutages")->setChecked(on);
        // The pop-up box stays off in both rounds while the audio box changes. In the first round
        // the two channels must therefore differ, which shows that this row does not copy one box
        // to both.
        Control<QCheckBox>("ChkDesktopOutages")->setChecked(false);
        ASSERT_TRUE(Click(Control("BtnSaveAudioAlerts")));
        for (const TNotifyType type : both) {
            EXPECT_EQ(notify.GetEnabled(type, NotifyChannelAudio), on) << static_cast<int>(type);
            EXPECT_EQ(notify.GetEnabled(type, NotifyChannelDesktop), on) << static_cast<int>(type);
        }
        for (const TNotifyType type : {T::tntGenerationOutage, T::tntLoadOutage}) {
            EXPECT_EQ(notify.GetEnabled(type, NotifyChannelAudio), on);
            EXPECT_FALSE(notify.GetEnabled(type, NotifyChannelDesktop));
        }
        // The box is read again after the save, as saving must not leave it showing something
        // other than what was stored.
        EXPECT_EQ(Control<QCheckBox>("ChkAudioInterconnectors")->isChecked(), on);
    }
    // The hidden outage edit's level reaches both of its types.
    Control<QLineEdit>("TbxOutage")->setText("120");
    ASSERT_TRUE(Click(Control("BtnSaveAudioAlerts")));
    EXPECT_EQ(notify.GetTriggerValue(T::tntGenerationOutage), 120);
    EXPECT_EQ(notify.GetTriggerValue(T::tntLoadOutage), 120);
}

TEST_F(WelcomePagesTest, AChangedPredispatchLevelForgetsEveryRegionsHighestPrice)
{
    MakeNotify();
    TCurrentPeriod current;
    for (const char* code : {"NSW1", "QLD1"}) {
        TRegionData* region = current.Regions().Add(code, code, QString(), TLiveNetwork::lnNSW);
        // The values 300 and 250 differ so that the check below notices if either field is lost or
        // copied from the other.
        region->MaxPDPrice = 300;
        region->CurrentMaxPDPrice = 250;
    }
    FPriceBar.Current = &current;
    Open("tsAlarms");
    const auto kept = [&] {
        for (const auto& region : current.Regions())
            if (region->MaxPDPrice != 300 || region->CurrentMaxPDPrice != 250)
                return false;
        return true;
    };
    // Saving with the level untouched must keep the prices. Only a real change of the level may
    // discard them.
    ASSERT_TRUE(Click(Control("BtnSaveAudioAlerts")));
    EXPECT_TRUE(kept());
    // Adding one to the current level guarantees a different value, whatever the default happens
    // to be.
    ASSERT_TRUE(Type(Control("TbxMaxPDPrice"), QString::number(FNotify->GetTriggerValue(T::tntMaxPredispatchPrice) + 1)));
    ASSERT_TRUE(Click(Control("BtnSaveAudioAlerts")));
    for (const auto& region : current.Regions()) {
        // A forgotten price is NaN, not zero. NaN equals nothing, not even itself, so it has to be
        // tested with isnan; a comparison would always fail.
        EXPECT_TRUE(std::isnan(region->MaxPDPrice));
        EXPECT_TRUE(std::isnan(region->CurrentMaxPDPrice));
    }
    // The window is still open here and closes only in TearDown, when the local above is already
    // gone. Clearing the pointer keeps anything from reaching it in between.
    FPriceBar.Current = nullptr;
}

TEST_F(WelcomePagesTest, TheVoiceGroupShowsOnlyWithSpeechAndAloneChangesTheVoice)
{
    // This voice is in no list, because the first service has no speech at all. Saving with the
    // group hidden must leave it alone instead of overwriting it with the empty choice of the
    // combo box.
    FSettings->SetAsString("AudioVoice", "Stored voice");
    MakeNotify();
    Open("tsAlarms");
    EXPECT_FALSE(Control("gbAudioConfig")->isVisible());
    ASSERT_TRUE(Click(Control("BtnSaveAudioAlerts")));
    EXPECT_EQ(FSettings->GetAsString("AudioVoice"), "Stored voice");
    // The first window was built on the silent service, so it goes before MakeNotify puts one with
    // voices in its place.
    delete FForm.data();

    // Bob is the second voice in the list, so finding him selected shows that the stored name was
    // looked up and not just the first entry taken.
    FSettings->SetAsString("AudioVoice", "Bob");
    MakeNotify({"Ann", "Bob"}, false);
    Open("tsAlarms");
    ASSERT_TRUE(Control("gbAudioConfig")->isVisible());
    auto* voices = Control<QComboBox>("CbxAudioVoice");
    EXPECT_EQ(voices->currentText(), "Bob");
    ASSERT_TRUE(Choose(voices, "Ann"));
    ASSERT_TRUE(Click(Control("BtnSaveAudioAlerts")));
    EXPECT_EQ(FNotify->GetVoice(), "Ann");
}

TEST_F(WelcomePagesTest, MediumTermPasaGroupsItsTwoSwitches)
{
    TQuorvaneNotify& notify = MakeNotify();
    for (const int channel : {NotifyChannelAudio, NotifyChannelDesktop}) {
        // One switch on and one off is the mixed state: the group box must then show as checked,
        // and both switches must stay usable.
        notify.SetEnabled(T::tntNewMediumTermPASA3Hourly, channel, true);
        notify.SetEnabled(T::tntNewMediumTermPASAWeekly, channel, false);
    }
    Open("tsAlarms");
    auto* group = Control<QCheckBox>("ChkAudioNewFileMTPasa");
    auto* threeHourly = Control<QCheckBox>("ChkAudioNewFileMTPasa3Hour");
    auto* weekly = Control<QCheckBox>("ChkAudioNewFileMTPasaWeekly");
    EXPECT_TRUE(group->isChecked());
    EXPECT_TRUE(threeHourly->isChecked());
    EXPECT_FALSE(weekly->isChecked());
    EXPECT_TRUE(weekly->isEnabled());

    // The last switch off takes the group off and locks both.
    ASSERT_TRUE(Click(threeHourly));
    EXPECT_FALSE(group->isChecked());
    EXPECT_FALSE(threeHourly->isEnabled());
    EXPECT_FALSE(weekly->isEnabled());
    // Switching the group back on sets both switches, even the weekly one that was off at the
    // start: the earlier mixture is not remembered.
    ASSERT_TRUE(Click(group));
    EXPECT_TRUE(threeHourly->isChecked() && weekly->isChecked() && weekly->isEnabled());
}

// --------------------------------------------------------------------------- options

TEST_F(WelcomePagesTest, AnEmptySettingsFileShowsTheDefaults)
{
    // Nothing was written to the settings, so each value below comes from the page's own fallback.
    // A changed default shows up here as a failure with the box's name.
    Open("tsOptions");
    const struct
    {
        const char* Box;
        bool Checked;
    } boxes[] = {{"ChkAutoUpdateHolidays", true}, {"chkAutoUpdateGenCon", true},   {"ChkAutoUpdateMarket", true},
                 {"ChkForProgramUpdates", true},  {"chkExtendLiveDispatch", false}, {"chkAutoStart", false},
                 {"ChkPoll", false},              {"ChkAutoOpenWelcome", true},    {"ChkSendUsageData", true},
                 {"ChkTimeMachine5", false},      {"ChkShowTimeseries", false},    {"chkShowDashboardHelper", true}};
    for (const auto& b : boxes)
        EXPECT_EQ(Control<QCheckBox>(b.Box)->isChecked(), b.Checked) << b.Box;
    EXPECT_TRUE(Control<TToggleSwitch>("swtCountdown")->IsOn());
    EXPECT_TRUE(Control<TToggleSwitch>("swtNTP")->IsOn());
    EXPECT_EQ(Control<QSpinBox>("edtWarningLevel")->value(), 90);
    EXPECT_EQ(Control<QSpinBox>("edtFinalLevel")->value(), 60);
    // The port is an edit and is compared as text, while the levels and the interval are spin
    // boxes and are compared as numbers.
    EXPECT_EQ(Text("edtNTPPort"), "123");
    EXPECT_EQ(Control<QSpinBox>("edtNTPInterval")->value(), 1);
    EXPECT_EQ(Text("edtNTPHost"), TZuNTPService::DefaultHost());
    EXPECT_EQ(Control<QCheckBox>("chkExtendLiveDispatch")->text(),
              "Extend live by 2 days (Not recommended as slows startup. Requires restart)");
}

TEST_F(WelcomePagesTest, UpdateDatesShowInTheShortDateFormatOrAsNever)
{
    // The expected text is built with the user's own format settings, so the test holds on a
    // machine with any regional date order.
    const QString jan31 = DateToStr(EncodeDate(2024, 1, 31), TFormatSettings::User());
    const struct
    {
        const char* Stored;
        QString Shown;
    } cases[] = {{"20240131", jan31}, {"2024-01-31", jan31}, {"2024/01/31", jan31},
                 {"letters", "never"}, {"", "never"},         {"20240231", "never"}};
    // Three spellings of the same day give the same text. Anything that is no date gives "never",
    // including 20240231, which has the right shape but names a day February does not have.
    for (const auto& c : cases)
        EXPECT_EQ(TFrameOptions::LastUpdatedText(QString::fromLatin1(c.Stored)), "Last updated on " + c.Shown) << c.Stored;

    FSettings->SetAsString("HolidaysUpdate", "2024-01-31");
    FSettings->SetAsString("GenConUpdate", "junk");
    // The blanks at both ends are deliberate: the label must show the message trimmed.
    FSettings->SetAsString("MarketUpdateMessage", "  Market configuration 2024-03 loaded ");
    Open("tsOptions");
    EXPECT_EQ(Text("LblAutoUpdateHolidays"), "Last updated on " + jan31);
    EXPECT_EQ(Text("LblAutoUpdateGenCon"), "Last updated on never");
    // Looked up inside its frame because the folders page has a label of the same name.
    EXPECT_EQ(LabelIn("frameOptions", "LblMessage"), "Latest update: Market configuration 2024-03 loaded");
    const QString before = Text("LblCheckForProgramUpdate");
    // No LatestVersion is stored yet, so the notification must leave the label's text as it is.
    // The label is compared directly after the call, without waiting, so the page has to react
    // before Broadcast returns.
    FHub->Broadcast(TNotificationType::ntAppVersionChecked, nullptr, false);
    EXPECT_EQ(Text("LblCheckForProgramUpdate"), before);
    // Only the part before the first bar is the version: "5.2.1|notes|more" is shown as 5.2.1.
    FSettings->SetAsString("LatestVersion", "5.2.1|notes|more");
    FHub->Broadcast(TNotificationType::ntAppVersionChecked, nullptr, false);
    EXPECT_EQ(Text("LblCheckForProgramUpdate"), "Latest version detected: 5.2.1");
}

TEST_F(WelcomePagesTest, SavingStoresTheHostAsTypedAndNeverAsksAboutUsageAgain)
{
    // Stored as true beforehand, so the false found after saving can only have been written by the
    // save.
    FSettings->SetAsBoolean("AskAboutSendingUsageData", true);
    Open("tsOptions");
    Control<QLineEdit>("edtNTPHost")->setText("");
    Control<QCheckBox>("ChkSendUsageData")->setChecked(true);
    ASSERT_TRUE(Click(Control("btnSaveOptions")));
    EXPECT_TRUE(Heard(TNotificationType::ntSettingsChanged));
    // The empty host is stored as it was typed and not replaced by the default. The default comes
    // in only when the page is loaded again, as the check after the page change shows.
    EXPECT_EQ(FSettings->GetAsString("NTPHost"), "");
    EXPECT_FALSE(FSettings->GetBooleanDefault("AskAboutSendingUsageData", true));
    EXPECT_TRUE(FSettings->GetAsBoolean("SendUsageData"));
    ShowPage("tsOverview");
    ShowPage("tsOptions");
    EXPECT_EQ(Text("edtNTPHost"), TZuNTPService::DefaultHost());

    // The page reloads on every selection: an unsaved change is gone.
    Control<QCheckBox>("chkAutoStart")->setChecked(true);
    ShowPage("tsDashboards");
    ShowPage("tsOptions");
    EXPECT_FALSE(Control<QCheckBox>("chkAutoStart")->isChecked());
}

TEST_F(WelcomePagesTest, TheUpdateButtonsAskTheProgramThroughTheHub)
{
    // All three dates are filled in so that it shows which of them a button clears.
    FSettings->SetAsString("HolidaysUpdate", "20240131");
    FSettings->SetAsString("GenConUpdate", "20240131");
    FSettings->SetAsString("MarketUpdateFileDate", "20240131");
    Open("tsOptions");
    const struct
    {
        const char* Button;
        const char* Label;
        const char* Shown;
        TNotificationType Kind;
    } cases[] = {
        {"BtnUpdateHolidays", "LblAutoUpdateHolidays", "Downloading...", TNotificationType::ntDownloadHolidays},
        {"BtnUpdateGenCon", "LblAutoUpdateGenCon", "Downloading...", TNotificationType::ntDownloadGenConDB},
        {"BtnUpdateMarket", "LblAutoUpdateMarket", "Downloading...", TNotificationType::ntProcessUpdatesFiles},
        {"BtnCheckForProgramUpdates", "LblCheckForProgramUpdate", "Checking...", TNotificationType::ntCheckAppUpdate},
    };
    for (const auto& c : cases) {
        // Cleared for each button, so the comparison below proves that one click sends exactly one
        // notification and of the right kind.
        FBroadcasts.clear();
        ASSERT_TRUE(Click(Control(c.Button)));
        EXPECT_EQ(Text(c.Label), c.Shown) << c.Button;
        EXPECT_EQ(FBroadcasts, std::vector<TNotificationType>{c.Kind}) << c.Button;
    }
    // Asking for holidays or market files clears the stored date, while asking for the generator
    // data keeps it. The labels already show the progress text at this point, so only the settings
    // reveal the difference.
    EXPECT_EQ(FSettings->GetAsString("HolidaysUpdate"), "");
    EXPECT_EQ(FSettings->GetAsString("GenConUpdate"), "20240131");
    EXPECT_EQ(FSettings->GetAsString("MarketUpdateFileDate"), "");
}

TEST_F(WelcomePagesTest, CheckNowShowsBothTimesOrTheFailureInRed)
{
    // Limits how long an unanswered request can hold up the failing half of this test.
    TZuNTPService::SetReceiveTimeoutMs(1000);
    TSntpPeer peer;
    Open("tsOptions");
    ASSERT_TRUE(Type(Control("edtNTPHost"), "127.0.0.1"));
    ASSERT_TRUE(Type(Control("edtNTPPort"), QString::number(peer.Port())));
    ASSERT_TRUE(Click(Control("btnCheckNTP")));
    // Read straight after the click: the request runs in the background, and the label has to say
    // so until the answer is delivered to this thread.
    EXPECT_EQ(Text("lblNTPTime"), "Requesting...");
    ASSERT_TRUE(WaitUntil([&] { return Text("lblNTPTime") != "Requesting..."; }));
    // Checks the shape only, such as 2024-03-05 12:00:00.000, because the times themselves differ
    // on every run.
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    EXPECT_TRUE(stamp.match(Text("lblNTPTime")).hasMatch()) << Text("lblNTPTime").toStdString();
    EXPECT_TRUE(stamp.match(Text("lblLocalTime")).hasMatch());
    EXPECT_TRUE(Heard(TNotificationType::ntNTPTimeChecked));
    // The check works with the values typed on the page, so the service now uses the peer's port
    // even though nothing was saved.
    EXPECT_EQ(TZuNTPService::Port(), peer.Port());
    // Not stored until "Save Options".
    EXPECT_EQ(FSettings->GetAsString("NTPHost"), "");

    // A port nobody serves.
    quint16 closed = 0;
    {
        // Opening a peer and letting it go at the end of the block yields a port number that was
        // free a moment ago, so no answer can be expected from it.
        TSntpPeer gone;
        closed = gone.Port();
    }
    // The successful check above left its notification in the list. Without clearing it, the last
    // check of this test would find that one.
    FBroadcasts.clear();
    ASSERT_TRUE(Type(Control("edtNTPPort"), QString::number(closed)));
    ASSERT_TRUE(Click(Control("btnCheckNTP")));
    // If the click did not set the label back to "Requesting...", the earlier time would end this
    // wait at once, and the next check would fail on it.
    ASSERT_TRUE(WaitUntil([&] { return Text("lblNTPTime") != "Requesting..."; }));
    EXPECT_TRUE(Text("lblNTPTime").startsWith("Failed")) << Text("lblNTPTime").toStdString();
    EXPECT_TRUE(Control("lblNTPTime")->styleSheet().contains("red"));
    EXPECT_FALSE(Heard(TNotificationType::ntNTPTimeChecked));
}

// --------------------------------------------------------------------------- folders

QV_SUITE_LABELS(FoldersPageTest, "bound-tasks");

// Adds real, empty data folders to the base fixture, with the settings pointing to them, so that
// the page can count, check and delete actual files.
class FoldersPageTest : public WelcomePagesTest
{
protected:
    void SetUp() override
    {
        // The base goes first because it chooses and empties FRoot and creates the settings used
        // below.
        WelcomePagesTest::SetUp();
        // The page counts this folder too, and a folder that cannot be listed would leave it
        // without any figures.
        QDir().mkpath(TSettings::GetAppLocal());
        for (const TDataFolder f : {TDataFolder::fdLive, TDataFolder::fdArchive, TDataFolder::fdYestbid,
                                    TDataFolder::fdTimeseries, TDataFolder::fdMTPASA, TDataFolder::fdGasBids}) {
            const QString path = FRoot + u'/' + TDataFolderHelper::Name(f);
            QDir().mkpath(path);
            FSettings->SetAsString(TDataFolderHelper::SettingsKey(f), path);
        }
    }
    QString Path(TDataFolder f) const { return FRoot + u'/' + TDataFolderHelper::Name(f); }
    // Makes a file of a given size and age. Its assertions only leave this helper, so the calling
    // test goes on after a failure, though it is still marked as failed.
    static void Write(const QString& file, int bytes = 10, int daysOld = 0)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        // Written out first, or the close would stamp the file again.
        ASSERT_TRUE(f.flush());
        if (daysOld) {
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-daysOld), QFileDevice::FileModificationTime));
        }
    }
    // Asks the page for its list and strips the folders, so tests compare plain file names. The
    // order is kept as the page returned it.
    QStringList Names(TDataFolder f, TDateTime olderThan = -1)
    {
        QStringList files;
        Frame().FindFilesToDelete(f, files, olderThan);
        for (QString& file : files)
            file = QFileInfo(file).fileName();
        return files;
    }
    TFrameFolders& Frame() { return *Control<TFrameFolders>("FrameFolders"); }
    // Call this only after the folders page was selected, since that is what starts the analysis.
    // The first check guards against a missing task before the second waits on it.
    void WaitForAnalysis()
    {
        ASSERT_TRUE(Frame().AnalyseTask());
        ASSERT_TRUE(WaitForTask(Frame().AnalyseTask()));
    }
};

TEST_F(FoldersPageTest, TheDeletionListsOfEachKind)
{
    // A Monday and the Tuesday after it, at noon local time.
    for (const TDateTime today : {EncodeDate(2024, 3, 4), EncodeDate(2024, 3, 5)}) {
        SCOPED_TRACE(DateToStr(today).toStdString());
        delete FForm.data();
        Open("tsFolders");
        // Replaces the page's clock, so the lists depend on the chosen day and not on when the
        // test runs.
        Frame().Today = [today] { return today; };
        const TDateTime yesterday = today - 1;
        QStringList bids, qv2;
        // Counting down lists the oldest day first. For Tuesday 5 March 2024 yesterday is the 4th,
        // so the fourteen names run from 19 February to 3 March; yesterday and today are never in
        // the list.
        for (int back = 14; back >= 1; --back)
            bids << YestbidFileName(yesterday - back, ".csv");
        // Seven days by the same rule: for 5 March, 26 February to 3 March.
        for (int back = 7; back >= 1; --back)
            qv2 << QFileInfo(TQuorvaneFile::FileName(".", static_cast<TIntDate>(yesterday - back))).fileName();
        // Both folders are empty here. These lists are worked out from the dates alone, so they
        // may name files that do not exist, and deleting has to cope with that.
        EXPECT_EQ(Names(TDataFolder::fdYestbid), bids);
        EXPECT_EQ(Names(TDataFolder::fdTimeseries), qv2);
        EXPECT_EQ(bids.first(), YestbidFileName(today - 15, ".csv"));

        // Mondays 7, 14 and 21 days back on a Monday; 1, 8 and 15 on a Tuesday.
        const int first = DayOfTheWeek(today) == 1 ? 7 : 1;
        // The Monday round left its files here. They would mix with the Tuesday's, so the folder
        // starts empty each time.
        QDir(Path(TDataFolder::fdMTPASA)).removeRecursively();
        QDir().mkpath(Path(TDataFolder::fdMTPASA));
        QStringList expected;
        // Writes one file a day for seventeen days, from one day after the newest expected Monday
        // to one day before the oldest. On Tuesday 5 March that covers 0 to 16 days back, of which
        // 4 March, 26 February and 19 February are expected. The other days prove that files
        // between the Mondays are left out.
        for (int back = first - 1; back <= first + 15; ++back) {
            const QString name = "PUBLIC_MTPASA_" + FormatDateTime(u"yyyymmdd", today - back) + "0000_1.zip";
            Write(Path(TDataFolder::fdMTPASA) + u'/' + name);
            if (back == first || back == first + 7 || back == first + 14)
                expected << name;
        }
        // Compared without sorting, so the newest Monday must come first, unlike the two lists
        // above.
        EXPECT_EQ(Names(TDataFolder::fdMTPASA), expected);
    }

    // The live folder keeps its logs, whatever their case, and the download's lock.
    for (const char* name : {"a.csv", "b.zip", "today.log", "OLD.LOG", "DownloadingNow.lck"})
        Write(Path(TDataFolder::fdLive) + u'/' + name);
    QStringList live = Names(TDataFolder::fdLive);
    // Sorted because the order of a folder listing is of no interest here.
    live.sort();
    EXPECT_EQ(live, (QStringList{"a.csv", "b.zip"}));
    for (const TDataFolder f : {TDataFolder::fdAppLocal, TDataFolder::fdCache, TDataFolder::fdGasBids})
        EXPECT_TRUE(Names(f).isEmpty());
}

TEST_F(FoldersPageTest, EveryDeleteButtonAsksFirstAndNothingToDeleteReportsNone)
{
    Open("tsFolders");
    TMessageCapture capture;
    // The folder is empty, so although the list of names is not, there is nothing to confirm: no
    // question appears and the result is zero.
    ASSERT_TRUE(Click(Control("BtnDeleteYestbid")));
    EXPECT_TRUE(capture.Boxes.isEmpty());
    EXPECT_EQ(LabelIn("FrameFolders", "LblMessage"), "0 files deleted");
    EXPECT_FALSE(Control("ProgressBar")->isVisible());

    // With this clock the file of 1 March is four days old, inside the range of 2 to 15 days that
    // the deletion covers.
    Frame().Today = [] { return EncodeDate(2024, 3, 5); };
    const QString bid = Path(TDataFolder::fdYestbid) + u'/' + YestbidFileName(EncodeDate(2024, 3, 1), ".csv");
    Write(bid);
    Write(Path(TDataFolder::fdLive) + "/a.csv");
    Write(Path(TDataFolder::fdLive) + "/DownloadingNow.lck");
    capture.AnswerWith(QMessageBox::No);
    for (const char* button : {"BtnDeleteYestbid", "BtnDeleteLive"})
        ASSERT_TRUE(Click(Control(button)));
    // One question for each button, in the order of the clicks, so the first box belongs to the
    // Yestbid folder.
    ASSERT_EQ(capture.Boxes.size(), 2);
    EXPECT_EQ(capture.Boxes[0].Text, "Delete 1 files from the Yestbid folder " + Path(TDataFolder::fdYestbid) + "?");
    EXPECT_TRUE(QFile::exists(bid));
    EXPECT_TRUE(QFile::exists(Path(TDataFolder::fdLive) + "/a.csv"));

    capture.AnswerWith(QMessageBox::Yes);
    ASSERT_TRUE(Click(Control("BtnDeleteLive")));
    // The count is one although two files lie in the folder: the lock file is not part of the list
    // and must survive.
    EXPECT_EQ(LabelIn("FrameFolders", "LblMessage"), "1 files deleted");
    EXPECT_FALSE(QFile::exists(Path(TDataFolder::fdLive) + "/a.csv"));
    EXPECT_TRUE(QFile::exists(Path(TDataFolder::fdLive) + "/DownloadingNow.lck"));
}

TEST_F(FoldersPageTest, AnInvalidFolderIsNamedAndNothingIsStoredOrDeleted)
{
    // At 500 days the file is older than the new retention of 365 but younger than the default of
    // 730, so it is only the lowered value that puts it up for deletion.
    Write(Path(TDataFolder::fdArchive) + "/old.csv", 10, 500);
    Open("tsFolders");
    TMessageCapture capture;
    ASSERT_TRUE(Type(Control("TbxMTPASAFolder"), FRoot + "/missing"));
    // An existing folder, with a slash at the end. It is valid, so the message must name only the
    // MTPASA folder, and later the slash must be stored too.
    ASSERT_TRUE(Type(Control("TbxYestbidFolder"), FRoot + "/Archive/"));
    Control<QSpinBox>("EdtArchiveRetention")->setValue(365);
    FBroadcasts.clear();
    ASSERT_TRUE(Click(Control("BtnSave")));
    ASSERT_EQ(capture.Boxes.size(), 1);
    // The whole text is compared, including the carriage return between the heading and the list.
    EXPECT_EQ(capture.Boxes[0].Text, "The following folders are invalid:\r* MTPASA folder");
    EXPECT_EQ(FSettings->GetAsString("MTPASAFolder"), Path(TDataFolder::fdMTPASA));
    // The fallback of 730 is returned as long as nothing is stored, so this shows that the key was
    // never written. One bad folder holds back the whole save, not just its own row.
    EXPECT_EQ(FSettings->GetIntegerDefault("ArchiveRetention", 730), 730);
    EXPECT_TRUE(QFile::exists(Path(TDataFolder::fdArchive) + "/old.csv"));
    EXPECT_TRUE(FBroadcasts.empty());

    // Corrected, the folders are stored exactly as typed; the lowered retention asks
    // before the old history goes, and a refusal stores and deletes nothing.
    ASSERT_TRUE(Type(Control("TbxMTPASAFolder"), Path(TDataFolder::fdMTPASA)));
    capture.AnswerWith(QMessageBox::No);
    ASSERT_TRUE(Click(Control("BtnSave")));
    ASSERT_EQ(capture.Boxes.size(), 2);
    EXPECT_TRUE(capture.Boxes[1].Text.contains("1 files")) << capture.Boxes[1].Text.toStdString();
    EXPECT_TRUE(QFile::exists(Path(TDataFolder::fdArchive) + "/old.csv"));
    EXPECT_EQ(FSettings->GetIntegerDefault("ArchiveRetention", 730), 730);

    // Written just now and so well inside 365 days. It proves that the save removes by age and
    // does not empty the folder.
    Write(Path(TDataFolder::fdArchive) + "/new.csv");
    capture.AnswerWith(QMessageBox::Yes);
    ASSERT_TRUE(Click(Control("BtnSave")));
    EXPECT_EQ(FSettings->GetAsString("YestbidFolder"), FRoot + "/Archive/");
    EXPECT_EQ(FSettings->GetIntegerDefault("ArchiveRetention", 730), 365);
    EXPECT_TRUE(Heard(TNotificationType::ntFoldersChanged));
    EXPECT_FALSE(QFile::exists(Path(TDataFolder::fdArchive) + "/old.csv"));
    EXPECT_TRUE(QFile::exists(Path(TDataFolder::fdArchive) + "/new.csv"));
}

TEST_F(FoldersPageTest, TheLiveRowIsLockedWhileConnected)
{
    for (const bool running : {true, false}) {
        // Does nothing in the first round, where no window exists yet. In the second it removes
        // the connected window before another is opened.
        delete FForm.data();
        Open("tsFolders", running);
        for (const char* name : {"TbxLiveFolder", "LblLiveFolder", "BtnLiveFolder"})
            EXPECT_EQ(Control(name)->isEnabled(), !running) << name;
        EXPECT_TRUE(Control("TbxArchiveFolder")->isEnabled());
        EXPECT_EQ(Text("TbxLiveFolder"), Path(TDataFolder::fdLive));
        // This folder is shown for information only and cannot be edited, whether connected or
        // not.
        EXPECT_FALSE(Control("TbxAppLocalFolder")->isEnabled());
        EXPECT_EQ(Text("TbxAppLocalFolder"), TSettings::GetAppLocal());
    }
}

TEST_F(FoldersPageTest, TheStatisticsAreCountedOffTheUiThread)
{
    // Exactly 1 MB and half a megabyte, so the expected 1.5 MB involves no rounding. The empty
    // file below must raise the number of files but not the size.
    Write(Path(TDataFolder::fdLive) + "/a.csv", 1048576);
    Write(Path(TDataFolder::fdLive) + "/b.csv", 524288);
    Write(Path(TDataFolder::fdGasBids) + "/c.csv", 0);
    // Opens on another page on purpose: selecting the folders page starts the count, and the
    // counter below has to be in place before that.
    Open("tsOverview");
    // Atomic because it is written by the thread that counts and read by this one. The counter
    // refers to it on this stack, so the test may not end before the analysis has.
    std::atomic<bool> onUiThread{false};
    QThread* ui = QThread::currentThread();
    Frame().FolderCounter = [&](const QString& folder, std::int32_t& files, std::int64_t& bytes) {
        if (QThread::currentThread() == ui)
            onUiThread = true;
        TFrameFolders::CountFolder(folder, files, bytes);
    };
    ShowPage("tsFolders");
    WaitForAnalysis();
    EXPECT_FALSE(onUiThread);
    EXPECT_EQ(Text("LblLiveStats"), "2 files / 1.5 MB");
    EXPECT_EQ(Text("LblGasBidsStats"), "1 files / 0.0 MB");
    EXPECT_EQ(Text("LblStats"), "Total: 3 files / 1.5 MB");

    // A folder that cannot be listed leaves the figures as they were.
    ASSERT_TRUE(Type(Control("TbxArchiveFolder"), FRoot + "/missing"));
    Write(Path(TDataFolder::fdLive) + "/c.csv");
    // Leaving the page and coming back starts a new analysis.
    ShowPage("tsOverview");
    ShowPage("tsFolders");
    WaitForAnalysis();
    // The live folder now holds three files, so still reading two shows that the one unlistable
    // folder held back all the new figures, even those of folders that could be counted.
    EXPECT_EQ(Text("LblLiveStats"), "2 files / 1.5 MB");
}

TEST_F(FoldersPageTest, CheckAndDeleteAsksTheDataManagerAndCheckFilesOpensTheCheckWindow)
{
    Open("tsFolders");
    // The page does not delete these files itself. It passes the request on through the hub, and
    // the message says "Complete" without a number of files.
    ASSERT_TRUE(Click(Control("BtnDeleteManaged")));
    EXPECT_TRUE(Heard(TNotificationType::ntDeleteUpdatesFiles));
    EXPECT_EQ(LabelIn("FrameFolders", "LblMessage"), "Complete");
    // The configuration window has the main window open the data-file check window
    // over the folder, as the composition root has it.
    FPriceBar.FileCheckWindow = &TQuorvaneFileCheckForm::Open;
    ASSERT_TRUE(Click(Control("BtnCheckQV2Files")));
    // The folder is handed over with a slash at the end, and the window opened by the price bar
    // must receive it that way.
    EXPECT_EQ(FPriceBar.FileChecks, QStringList{Path(TDataFolder::fdTimeseries) + u'/'});
    // The check window is not a child of the configuration window, so it is searched among all
    // top-level windows. Only a visible one counts.
    TQuorvaneFileCheckForm* check = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<TQuorvaneFileCheckForm*>(w); found && found->isVisible())
            check = found;
    ASSERT_NE(check, nullptr);
    check->close();
    QStringList opened;
    // With its own handler set, the page calls that and must pass the same folder.
    Frame().OpenFileCheck = [&](const QString& folder) { opened << folder; };
    ASSERT_TRUE(Click(Control("BtnCheckQV2Files")));
    EXPECT_EQ(opened, QStringList{Path(TDataFolder::fdTimeseries) + u'/'});
}

// The demonstration moves the data folders with a test option: the page shows, counts
// and checks the folders in use, and saving unchanged folders leaves their settings.
TEST_F(FoldersPageTest, FoldersMovedByATestOptionAreTheOnesShownCountedAndChecked)
{
    const QString shared = FRoot + "/shared";
    const TDataFolder kinds[] = {TDataFolder::fdLive,       TDataFolder::fdArchive, TDataFolder::fdYestbid,
                                 TDataFolder::fdTimeseries, TDataFolder::fdMTPASA,  TDataFolder::fdGasBids};
    for (const TDataFolder f : kinds)
        ASSERT_TRUE(QDir().mkpath(shared + u'/' + TDataFolderHelper::Name(f)));
    ASSERT_TRUE(QDir().mkpath(FRoot + "/options"));
    {
        // The inner block closes the file before the options are opened below, so that its text is
        // on disk when it is read.
        QFile options(FRoot + "/options/TestSettings.ini");
        ASSERT_TRUE(options.open(QIODevice::WriteOnly));
        options.write("[Options]\r\nSharedDataFolder=" + shared.toUtf8() + "\r\n");
    }
    // Closes the test options on every way out, including a failed assertion, which returns from
    // the middle of the test. Otherwise later tests would still see the moved folders.
    struct TOptions
    {
        explicit TOptions(const QString& folder) { TTestSettings::Open(folder); }
        ~TOptions() { TTestSettings::Close(); }
    } options(FRoot + "/options");
    Write(shared + "/Live/a.csv", 1048576);
    // Lies in the folder named by the settings, which is not in use now. If it were counted, the
    // live figure would show 0.5 MB instead of 1.0 MB.
    Write(Path(TDataFolder::fdLive) + "/unused.csv", 524288);

    Open("tsOverview");
    ShowPage("tsFolders");
    WaitForAnalysis();
    for (const TDataFolder f : kinds) {
        const QString name = TDataFolderHelper::Name(f);
        EXPECT_EQ(Text(QStringLiteral("Tbx%1Folder").arg(name).toLatin1().constData()), shared + u'/' + name);
    }
    EXPECT_EQ(Text("LblLiveStats"), "1 files / 1.0 MB");

    ASSERT_TRUE(Click(Control("BtnSave")));
    // The boxes show the shared folders while the settings name the old ones. Saving what is shown
    // would write the moved folders into the settings for good, so unchanged rows must not be
    // stored.
    for (const TDataFolder f : kinds)
        EXPECT_EQ(FSettings->GetAsString(TDataFolderHelper::SettingsKey(f)), Path(f)) << "unchanged, unmoved";

    QStringList opened;
    Frame().OpenFileCheck = [&](const QString& folder) { opened << folder; };
    ASSERT_TRUE(Click(Control("BtnCheckQV2Files")));
    EXPECT_EQ(opened, QStringList{shared + "/Timeseries/"});
}

// A closed window drops the analysis it started.
TEST_F(FoldersPageTest, ClosingTheWindowCancelsTheAnalysis)
{
    Open("tsOverview");
    std::atomic<bool> release{false};
    Frame().FolderCounter = [&](const QString& folder, std::int32_t& files, std::int64_t& bytes) {
        // Holds the count until the test lets it go, so the analysis is certain to be under way
        // when the window closes.
        while (!release)
            QThread::msleep(5);
        TFrameFolders::CountFolder(folder, files, bytes);
    };
    ShowPage("tsFolders");
    // The page's frame dies with the window, so the task is kept here to be asked afterwards.
    const TBindableTaskPtr task = Frame().AnalyseTask();
    ASSERT_TRUE(task);
    // The counter is still held at this point. A window that waited for its analysis on closing
    // would hang here for good; it has to cancel and leave.
    delete FForm.data();
    EXPECT_TRUE(task->IsCancelled());
    release = true;
    // The counter uses a variable on this stack, so the test waits until no pool thread is running
    // before it returns.
    EXPECT_TRUE(WaitUntil([] { return ThreadDispatch::TaskPool()->activeThreadCount() == 0; }));
}

} // namespace

namespace {

// The window on one of these pages, over settings with data in temp folders.
std::unique_ptr<QWidget> FilledPage(const char* page, int subPage = 0)
{
    const QString name = QStringLiteral("gallery-pages-") + page;
    auto settings = MakeShellSettings(name);
    const QString root = TestHome() + u'/' + name;
    // Starts from an empty folder each time, so building the same window repeatedly gives the same
    // figures.
    QDir(root).removeRecursively();
    QDir().mkpath(root + "/bin");
    // As in the program, whose start-up makes it: a folder that cannot be listed would
    // leave the page without figures.
    QDir().mkpath(TSettings::GetAppLocal());
    // Makes each folder recognisable by its figures: folder n, counted from 0, gets n + 1 files of
    // 300000 × (n + 1) bytes. The second one therefore holds 2 files of 600000 bytes, which is 1.1
    // MB.
    int n = 0;
    for (const TDataFolder f : {TDataFolder::fdLive, TDataFolder::fdArchive, TDataFolder::fdYestbid,
                                TDataFolder::fdTimeseries, TDataFolder::fdMTPASA, TDataFolder::fdGasBids}) {
        const QString path = root + u'/' + TDataFolderHelper::Name(f);
        QDir().mkpath(path);
        settings->SetAsString(TDataFolderHelper::SettingsKey(f), path);
        for (int i = 0; i <= n; ++i) {
            QFile file(path + QStringLiteral("/file%1.csv").arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(300000 * (n + 1), 'x'));
        }
        ++n;
    }
    settings->SetAsString("HolidaysUpdate", "20240131");
    settings->SetAsString("GenConUpdate", "2024-02-28");
    settings->SetAsString("LatestVersion", "5.2.1|notes");
    settings->SetAsString("MarketUpdateMessage", "Market configuration updated");
    settings->SetAsString("AudioVoice", "Karen");
    shelltest::TFakeAudio audio;
    auto notify = std::make_shared<TQuorvaneNotify>(settings, nullptr, audio.MakeQueue({"Karen", "Lee"}),
                                                    root + "/bin/");
    notify->SoundQueue().WaitInitialised(5000);
    notify->SetEnabled(TNotifyType::tntNewMediumTermPASA3Hourly, NotifyChannelAudio, true);
    notify->SetEnabled(TNotifyType::tntSpotPrice, NotifyChannelAudio, true);
    // Registered only while the window is being built and removed right after, so the container is
    // left without this service when other galleries and tests use it.
    TContainer::Global().RegisterInstance<IQuorvaneNotifyService>(notify, QuorvaneNotifyServiceName);
    auto form = std::make_unique<TWelcomeForm>(nullptr, nullptr, settings);
    TContainer::Global().Unregister<IQuorvaneNotifyService>(QuorvaneNotifyServiceName);
    // The caller owns the window through a unique_ptr. If closing deleted it as well, it would be
    // destroyed twice.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Execute(false, TConfigurationGroup::cgDefault);
    auto* tabs = form->findChild<QTabWidget*>("Tabs");
    tabs->setCurrentWidget(form->findChild<QWidget*>(page));
    // The sub-page only has a meaning on the alerts page; elsewhere it stays 0.
    if (auto* alarmTabs = form->findChild<QTabWidget*>("AlarmTabs"))
        alarmTabs->setCurrentIndex(subPage);
    // The figures are in the picture: counted to the end, every folder listed.
    if (auto* folders = form->findChild<TFrameFolders*>("FrameFolders"); folders && folders->AnalyseTask()) {
        EXPECT_TRUE(WaitForTask(folders->AnalyseTask()));
    }
    form->hide();
    return form;
}

} // namespace

QV_GALLERY_WINDOW("Welcome-Options", [] { return FilledPage("tsOptions"); });
QV_GALLERY_WINDOW("Welcome-DesktopAlerts", [] { return FilledPage("tsAlarms"); });
QV_GALLERY_WINDOW("Welcome-DesktopAlertsGas", [] { return FilledPage("tsAlarms", 1); });
QV_GALLERY_WINDOW("Welcome-ManageData", [] { return FilledPage("tsFolders"); });

namespace {

// The gallery's pictures show what a user sees once the page settled: Manage Data with
// the figures of its folders, counted before the picture is taken.
TEST(WelcomeGalleryTest, ManageDataShowsItsFiguresInItsPicture)
{
    // Several runs, because a picture taken before the count had finished might look right once by
    // luck. It also shows that a rebuilt window does not add to the files of the one before.
    for (int run = 0; run < 3; ++run) {
        std::unique_ptr<QWidget> window = MakeGalleryWindow("Welcome-ManageData");
        ASSERT_TRUE(window);
        // The sizes follow from the pattern in FilledPage. The last folder has 6 files of 1800000
        // bytes, or 10.3 MB. In total there are 1 + 2 + ... + 6 = 21 files and 300000 × 91 =
        // 27300000 bytes, which divided by 1048576 gives 26.0 MB.
        const std::pair<const char*, const char*> figures[] = {
            {"LblLiveStats", "1 files / 0.3 MB"},
            {"LblArchiveStats", "2 files / 1.1 MB"},
            {"LblGasBidsStats", "6 files / 10.3 MB"},
            {"LblStats", "Total: 21 files / 26.0 MB"},
        };
        for (const auto& [name, text] : figures) {
            auto* label = Find<QLabel>(*window, name);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text().toStdString(), text) << name << ", run " << run;
        }
    }
}

} // namespace
