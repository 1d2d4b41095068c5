// The alert service on a fixed market clock, with real settings and hub, the null
// sound player, the fake speech engine and a recording notification centre.
#include "LogCapture.h"
#include "QuorvaneNotify.h"
#include "AlertTestSupport.h"
#include "TestSupport.h"

#include "DateTimeCore.h"
#include "ZuDateUtils.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

using namespace qv;
using namespace qv::shelltest;

namespace {

// Passed where an alert has no value, trigger or source time. NaN is not equal even to itself, so
// results are checked with std::isnan.
const double NaN = std::nan("");
// TDateTime counts in days, so these are fractions of a day.
constexpr double Minute = 1.0 / 1440;
constexpr double Hour = 1.0 / 24;

// SetUp prepares the folder, settings, hub and clock but no service. A test calls Make first, and
// may call it again for a further service on the same settings and hub.
class QuorvaneNotifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFolder = qv::test::TestHome() + QStringLiteral("/notify");
        // The folder is emptied first, so no setting stored by an earlier test can replace a
        // default that a test relies on.
        QDir(FFolder).removeRecursively();
        QDir().mkpath(FFolder + QStringLiteral("/bin"));
        FAppDir = FFolder + QStringLiteral("/bin/");
        // The files stay empty: the tests check which path is played, not what is heard.
        for (const char* name : {"Queensland.wav", "Victoria.wav", "SpotPriceAlarm.wav", "Sentinel.wav"}) {
            QFile file(FAppDir + QString::fromLatin1(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        FSettings = MakeTestSettings(FFolder);
        FHub = std::make_shared<TOctopus>();
        // The source of a new-alert broadcast is the alert's ID, so FBroadcasts lists the IDs in
        // the order they were announced. The callback captures the fixture, which is why TearDown
        // drops the subscription.
        FSubscription = FHub->RegisterNotify(
            {TNotificationType::ntNewAlertCreated},
            [this](TNotificationType, const IBroadcastDataPtr& data) { FBroadcasts << data->GetSource(); },
            QStringLiteral("test"), 0, false);
        // Thursday 4 July 2024, 12:00 market time.
        FNow = EncodeDateTime(2024, 7, 4, 12, 0, 0, 0);
        SetMarketNow(FNow);
    }

    void TearDown() override
    {
        // The service goes first, while the settings, hub and fake audio it was given still exist.
        FService.reset();
        FSubscription.reset();
        // The fixed clock is static and would outlast this fixture; without the release later
        // tests would still run in July 2024.
        ZuDateUtils::SetFixedUTCNow(std::nullopt);
    }

    // Market time is ten hours ahead of UTC, so 12:00 on the market clock is set as 02:00 UTC.
    static void SetMarketNow(TDateTime market) { ZuDateUtils::SetFixedUTCNow(market - 10.0 / 24); }

    // The default is a machine without a speech engine. The wait lets the audio thread finish
    // starting, so that the voices and channel support can be asked for straight away. A service
    // from an earlier call is destroyed only after the new one has been built.
    TQuorvaneNotify& Make(const QStringList& voices = {}, bool noEngine = true)
    {
        FService = std::make_unique<TQuorvaneNotify>(FSettings, FHub, FAudio.MakeQueue(voices, noEngine), FAppDir);
        EXPECT_TRUE(FService->SoundQueue().WaitInitialised(5000));
        return *FService;
    }

    // Every channel on: master switches and the spot price's own.
    void EnableSpotPrice(bool desktop = true)
    {
        FSettings->SetAsBoolean(QStringLiteral("AudioEnabled"), true);
        FSettings->SetAsBoolean(QStringLiteral("PopupEnabled"), true);
        FSettings->SetAsBoolean(QStringLiteral("AudioPrice"), true);
        FSettings->SetAsBoolean(QStringLiteral("DesktopPrice"), desktop);
    }

    // The trigger is 300 and the source time five minutes before FNow. FNow does not follow
    // SetMarketNow, so two calls with the same arguments describe the same condition even after
    // the clock has moved.
    void AddSpot(const QString& region, TDateTime time, double value = 1234.5)
    {
        FService->AddNotification(TNotifyType::tntSpotPrice, time, region, 300, value, FNow - 5 * Minute);
    }

    // What the audio thread did, once everything queued so far has been played.
    QStringList AudioDone()
    {
        // The sentinel is queued last and the queue plays in order, so once it is in the log
        // everything queued earlier has been handled. The log keeps its entries: a second call on
        // the same TFakeAudio would find the old sentinel and not wait.
        FService->SoundQueue().Enqueue(TAudioRecType::arPlayAudioFile, FAppDir + QStringLiteral("Sentinel.wav"));
        const auto done = [this] { return FAudio.Log->Entries().contains("play:" + FAppDir + "Sentinel.wav"); };
        EXPECT_TRUE(qv::test::ProcessEventsUntil(done));
        QStringList entries = FAudio.Log->Entries();
        entries.removeAll("play:" + FAppDir + "Sentinel.wav");
        return entries;
    }

    qv::test::TLogCapture FLog;
    QString FFolder;
    QString FAppDir;
    std::shared_ptr<TSettings> FSettings;
    std::shared_ptr<TOctopus> FHub;
    TNotifierReference FSubscription;
    QStringList FBroadcasts;
    TFakeAudio FAudio;
    TDateTime FNow = 0;
    // Null until Make is called. Declared last, so it would also be destroyed before the members
    // it uses.
    std::unique_ptr<TQuorvaneNotify> FService;
};

// A condition counts as known while its details and the channel switches are unchanged. The second
// identical call therefore adds no entry and sends no broadcast.
TEST_F(QuorvaneNotifyTest, TheSameConditionIsListedAndBroadcastOnceUntilASwitchChanges)
{
    Make();
    // The desktop channel starts off so that switching it on further down is a real change.
    EnableSpotPrice(false);
    AddSpot(QStringLiteral("QLD1"), FNow);
    AddSpot(QStringLiteral("QLD1"), FNow);
    ASSERT_EQ(FService->Notifications().size(), 1u);
    ASSERT_EQ(FBroadcasts.size(), 1);
    const QString id = FService->Notifications().front().ID;
    // The broadcast carries the ID that GetNotification takes, so a listener can fetch the details
    // from it.
    EXPECT_EQ(FBroadcasts.front(), id);
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, id.toLower());

    TNotifyData data;
    ASSERT_TRUE(FService->GetNotification(id, data));
    EXPECT_EQ(data.ID, id);
    EXPECT_EQ(data.AlertDesc, "Spot Price");
    EXPECT_EQ(data.AlertRegion, "Queensland");
    EXPECT_EQ(data.AlertValue, "$1,234.50");
    EXPECT_EQ(data.AlertTrigger, "$300.00");
    EXPECT_TRUE(data.AlertCompare);
    EXPECT_EQ(data.UnitOfMeasurement, "$");
    EXPECT_DOUBLE_EQ(data.RealValue, 1234.5);
    EXPECT_FALSE(FService->GetNotification(QStringLiteral("no such id"), data));

    // Processing rebuilds the index: the condition raised again is still known.
    FService->ProcessNotifications();
    AddSpot(QStringLiteral("QLD1"), FNow);
    EXPECT_EQ(FService->Notifications().size(), 1u);

    // With the desktop channel now on, the same condition is new again: it gets a second entry,
    // its own ID and a second broadcast.
    FService->SetEnabled(TNotifyType::tntSpotPrice, NotifyChannelDesktop, true);
    AddSpot(QStringLiteral("QLD1"), FNow);
    EXPECT_EQ(FService->Notifications().size(), 2u);
    EXPECT_EQ(FBroadcasts.size(), 2);
    EXPECT_NE(FBroadcasts[1], id);
}

// The ages bracket two limits: one day, between 23 and 25 hours, and two days, between 47 and 49
// hours. tntGshSummaryFile goes by the shorter limit although the Gsh price types have the longer
// one.
TEST_F(QuorvaneNotifyTest, OldAlertsAreDroppedByTheirTypesAge)
{
    Make();
    struct TCase
    {
        TNotifyType Type;
        double AgeHours;
        bool Kept;
    };
    const TCase cases[] = {
        {TNotifyType::tntSpotPrice, 23, true},         {TNotifyType::tntSpotPrice, 25, false},
        {TNotifyType::tntVicGasPrice, 25, false},      {TNotifyType::tntGshPrice, 25, true},
        {TNotifyType::tntGshNegativePrice, 47, true},  {TNotifyType::tntGshQuantityAbove, 49, false},
        {TNotifyType::tntGshPrice, 49, false},         {TNotifyType::tntGshSummaryFile, 25, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QuorvaneNotify::NotifyTypeName(c.Type).toStdString() + " " + std::to_string(c.AgeHours));
        // The list carries over from case to case, so each case is measured by how much the list
        // grows.
        const std::size_t before = FService->Notifications().size();
        FService->AddNotification(c.Type, FNow - c.AgeHours * Hour, QStringLiteral("RBP1"), 1, 2, NaN);
        EXPECT_EQ(FService->Notifications().size(), before + (c.Kept ? 1 : 0));
    }
    // A NaN time cannot be given an age and the alert is dropped. The count stays at the three
    // kept above: 23, 25 and 47 hours.
    FService->AddNotification(TNotifyType::tntSpotPrice, NaN, QStringLiteral("QLD1"), 1, 2, NaN);
    EXPECT_EQ(FService->Notifications().size(), 3u);
}

// Eleven minutes is just over the limit for presenting but far below the limit for listing, so the
// alert stays in the list without a sound or a pop-up.
TEST_F(QuorvaneNotifyTest, AnAlertOlderThanTenMinutesIsMarkedNotifiedButNotPresented)
{
    Make();
    EnableSpotPrice();
    AddSpot(QStringLiteral("QLD1"), FNow - 11 * Minute);
    // While a channel is on, adding leaves the alert unnotified; ProcessNotifications sets the
    // flag, even when it then presents nothing.
    ASSERT_FALSE(FService->Notifications().front().Notified);
    FService->ProcessNotifications();
    ASSERT_EQ(FService->Notifications().size(), 1u);
    EXPECT_TRUE(FService->Notifications().front().Notified);
    EXPECT_EQ(FService->PopupQueue().Count(), 0);
    EXPECT_TRUE(AudioDone().isEmpty());

    // Both switches off: listed, notified at once, never presented.
    FSettings->SetAsBoolean(QStringLiteral("AudioPrice"), false);
    FSettings->SetAsBoolean(QStringLiteral("DesktopPrice"), false);
    AddSpot(QStringLiteral("VIC1"), FNow);
    EXPECT_TRUE(FService->Notifications().back().Notified);
}

// VIC1 is added first, yet Queensland is voiced first: the alerts are presented in the list's
// sorted order, not in the order they were raised.
TEST_F(QuorvaneNotifyTest, TwoRegionsAtOneDispatchTimeVoiceTheSentenceThenOnlyTheSecondRegion)
{
    struct TCase
    {
        bool Speech;
        QStringList Expected;
    };
    // AudioValue is not switched on here, so the spoken sentence ends after the full stop. With
    // sound files the region's file comes before the alarm's, and the second region again adds
    // only its own file.
    const TCase cases[] = {
        {true, {"speak:Spot Price Queensland. ", "speak:Victoria"}},
        {false,
         {"play:" + FAppDir + "Queensland.wav", "play:" + FAppDir + "SpotPriceAlarm.wav",
          "play:" + FAppDir + "Victoria.wav"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Speech ? "speech" : "sound files");
        // A new fake starts with an empty log, so AudioDone returns this round's entries only.
        FAudio = TFakeAudio();
        Make({QStringLiteral("Voice A")}, false);
        EnableSpotPrice(false);
        // This switch chooses between the speech engine and the sound files; the rest of the round
        // is the same for both.
        FSettings->SetAsBoolean(QStringLiteral("AudioAlertsOs"), c.Speech);
        ASSERT_TRUE(FService->IsChannelSupported(NotifyChannelAudio));
        AddSpot(QStringLiteral("VIC1"), FNow);
        AddSpot(QStringLiteral("QLD1"), FNow);
        FService->ProcessNotifications();
        // Already voiced: a later process presents nothing more.
        FService->ProcessNotifications();
        EXPECT_EQ(AudioDone(), c.Expected);
        // The listed alert's value is not changed by speaking it.
        EXPECT_DOUBLE_EQ(FService->Notifications().front().Value, 1234.5);
        // The alert that shares the dispatch time carries this flag, which makes SpeechText return
        // the region's name alone.
        EXPECT_TRUE(FService->Notifications().back().AudioRegionOnly);
    }
}

// The notifications are built by hand and go straight to SpeechText, so neither the list nor its
// age limits and sorting play a part.
TEST_F(QuorvaneNotifyTest, SpeechTexts)
{
    Make();
    struct TCase
    {
        TNotifyType Type;
        QString Region;
        double Value;
        bool AudioValue;
        bool RegionOnly;
        QString Expected;
    };
    // The amount is split into dollars and cents: 1234.5 gives 1234 dollars 50, and -0.25 has no
    // whole dollars and gives Negative 25 cents. The region's name depends on the type: VIC1 is
    // VicGas for a Victorian gas alert and Victoria for a spot price. V-SA is spoken as it is,
    // while a constraint's name is left out and the space before the full stop remains.
    const TCase cases[] = {
        {TNotifyType::tntSpotPrice, "QLD1", -0.25, true, false, "Spot Price Queensland. Negative 25 cents"},
        {TNotifyType::tntSpotPrice, "QLD1", 1234.5, true, false, "Spot Price Queensland. 1234 dollars 50"},
        {TNotifyType::tntNegativeSpotPrice, "SA1", -1234.5, true, false,
         "Negative Spot Price South Australia. Negative 1234 dollars 50"},
        {TNotifyType::tntSpotPrice, "TAS1", 0.5, true, false, "Spot Price Tasmania. 50 cents"},
        {TNotifyType::tntSpotPrice, "QLD1", NaN, true, false, "Spot Price Queensland. "},
        {TNotifyType::tntSpotPrice, "QLD1", 1234.5, false, false, "Spot Price Queensland. "},
        {TNotifyType::tntVicGasInjectionAbove, "VIC1", 1200, true, false, "Injection Above VicGas. 1200 tera joules"},
        {TNotifyType::tntGenerationOutage, "NSW1", 250, true, false,
         "Generator Stopped New South Wales. 250 megawatts"},
        {TNotifyType::tntNewBindingConstraint, "N>>N-NIL_1", NaN, true, false, "New Binding Constraint . "},
        {TNotifyType::tntInterconnectorConstrained, "V-SA", NaN, true, false, "Interconnector Constrained V-SA. "},
        {TNotifyType::tntSpotPrice, "VIC1", 99, true, true, "Victoria"},
        {TNotifyType::tntGshPrice, "WAL1", 12.5, true, false, "Price GSH - WAL. 12 dollars 50"},
        {TNotifyType::tntNewMarketNotice, "", NaN, true, false, "New Market Notice . "},
        // Whole amounts and rounding to the cent: no ".00" and no "100" cents.
        {TNotifyType::tntSpotPrice, "QLD1", 1234, true, false, "Spot Price Queensland. 1234 dollars"},
        {TNotifyType::tntSpotPrice, "QLD1", 1, true, false, "Spot Price Queensland. 1 dollar"},
        {TNotifyType::tntSpotPrice, "QLD1", 1234.999, true, false, "Spot Price Queensland. 1235 dollars"},
        {TNotifyType::tntSpotPrice, "QLD1", 15000.05, true, false, "Spot Price Queensland. 15000 dollars 5"},
        {TNotifyType::tntVicGasInjectionAbove, "VIC1", 1200.5, true, false,
         "Injection Above VicGas. 1200.5 tera joules"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        // SpeechText takes this switch from the settings and not from the notification, so it is
        // stored before each call. When it is off, the text ends just as it does for a NaN value.
        FSettings->SetAsBoolean(QStringLiteral("AudioValue"), c.AudioValue);
        TQuorvaneNotification n;
        n.NotifyType = c.Type;
        n.RegionCode = c.Region;
        n.Value = c.Value;
        n.TriggerValue = NaN;
        n.AudioRegionOnly = c.RegionOnly;
        EXPECT_EQ(FService->SpeechText(n), c.Expected);
    }
}

// Asking for the trigger of a type that has none does not throw: the error is logged and the
// largest 32-bit integer comes back. Setting one is logged as well.
TEST_F(QuorvaneNotifyTest, TriggersAndTheirErrors)
{
    Make();
    EXPECT_EQ(FService->GetTriggerValue(TNotifyType::tntNewMarketNotice), 2147483647);
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("Error occurred in GetTriggerValue : Unhandled Notification "
                                                          "Trigger : tntNewMarketNotice")),
              1);
    EXPECT_EQ(FService->GetTriggerDefault(TNotifyType::tntGeneral), 2147483647);
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("Error occurred in GetTriggerDefault : ")), 1);
    FService->SetTriggerValue(TNotifyType::tntOsAlerts, 5);
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("Error occurred in SetTriggerValue : ")), 1);

    // Nothing has been stored for these types yet, so the values come from the table's defaults.
    EXPECT_EQ(FService->GetTriggerValue(TNotifyType::tntNegativeSpotPrice), -50);
    EXPECT_EQ(FService->GetTriggerDefault(TNotifyType::tntAvailabilityDrop), 250);
    // The new trigger must show in three places: the getter, the stored SpotPriceAlarm setting and
    // the type's table entry.
    FService->SetTriggerValue(TNotifyType::tntSpotPrice, 300);
    EXPECT_EQ(FService->GetTriggerValue(TNotifyType::tntSpotPrice), 300);
    EXPECT_EQ(FSettings->GetAsInteger(QStringLiteral("SpotPriceAlarm")), 300);
    EXPECT_EQ(FService->GetNotifyInfo(TNotifyType::tntSpotPrice).TriggerValue, 300);
    // Shared keys: the load's trigger is the generator's.
    FService->SetTriggerValue(TNotifyType::tntGenerationOutage, 7);
    EXPECT_EQ(FService->GetTriggerValue(TNotifyType::tntLoadOutage), 7);

    // One past the last valid type. GetEnabled logs it and answers false, whereas AddNotification
    // throws and leaves the list empty.
    const auto bad = static_cast<TNotifyType>(NotifyTypeCount);
    EXPECT_FALSE(FService->GetEnabled(bad, NotifyChannelAudio));
    EXPECT_EQ(FLog.Count(TLogLevel::Error, QStringLiteral("Error occurred in GetEnabled : Unhandled Notification Type")),
              1);
    EXPECT_FALSE(FService->GetEnabled(TNotifyType::tntSpotPrice, 2));
    EXPECT_THROW(FService->AddNotification(bad, FNow, QStringLiteral("x"), FNow), Exception);
    EXPECT_TRUE(FService->Notifications().empty());
}

TEST_F(QuorvaneNotifyTest, TheTableAndTheRegions)
{
    Make();
    const TNotifyInfo& gas = FService->GetNotifyInfo(TNotifyType::tntGshQuantityAbove);
    EXPECT_EQ(gas.Desc, "Quantity Above");
    EXPECT_EQ(gas.AudioSetting, "AudioGshQuantityAbove");
    EXPECT_EQ(gas.TriggerSetting, "GshQuantityAboveAlarm");
    EXPECT_EQ(gas.AudioFile, "QuantityAboveAlarm.wav");
    EXPECT_EQ(gas.UnitOfMeasurement, "TJ");
    EXPECT_EQ(gas.TriggerDefault, 50);
    EXPECT_EQ(FService->GetNotifyInfo(TNotifyType::tntAudioValue).DesktopSetting, "DesktopValue");
    EXPECT_TRUE(QuorvaneNotify::IsGasAlertType(TNotifyType::tntSttmExAnteBelow));
    // The Sttm prefix does not decide the answer: this type is not a gas alert type while
    // tntSttmExAnteBelow is.
    EXPECT_FALSE(QuorvaneNotify::IsGasAlertType(TNotifyType::tntSttmExPostAboveExAnte));
    EXPECT_TRUE(QuorvaneNotify::IsGasAlertType(TNotifyType::tntGshSummaryFile));
    EXPECT_FALSE(QuorvaneNotify::IsGasAlertType(TNotifyType::tntAudioValue));
    EXPECT_EQ(FService->GetRegionCode(TAlertRegionCode::tarcSWQP), "SWQP1");
    // A number without a region gives an empty string, not an error.
    EXPECT_EQ(FService->GetRegionCode(static_cast<TAlertRegionCode>(10)), "");

    // A region's entry belongs to the alert's class; a NEM code under gas reads the gas name.
    FService->AddNotification(TNotifyType::tntSttmExAnteAbove, FNow, QStringLiteral("QLD1"), 10, 12.5, NaN);
    // The overload without numbers takes a text instead. It ends up in AlertAdditional, with an
    // empty AlertValue and a NaN RealValue, and the last argument is again the source time.
    FService->AddNotification(TNotifyType::tntNewMarketNotice, FNow, QStringLiteral("Notice 123"), NaN);
    TNotifyData data;
    // Both alerts have a NaN source time, so it takes another key to put the notice, added second,
    // at index 0.
    const auto list = FService->Notifications();
    ASSERT_EQ(list.size(), 2u);
    // No source time sorts first.
    ASSERT_TRUE(FService->GetNotification(list[1].ID, data));
    EXPECT_EQ(data.AlertRegion, "STTM - Brisbane");
    ASSERT_TRUE(FService->GetNotification(list[0].ID, data));
    EXPECT_EQ(data.AlertDesc, "New Market Notice");
    EXPECT_EQ(data.AlertAdditional, "Notice 123");
    EXPECT_EQ(data.AlertValue, "");
    EXPECT_TRUE(std::isnan(data.RealValue));
}

// One gas type has its audio switch on and another its desktop switch, so the reset has to clear
// both channels across the class. The spot price shows that the other class is left alone.
TEST_F(QuorvaneNotifyTest, ResetAlertClassTurnsOffAndRestoresTriggersOfThatClassOnly)
{
    Make();
    FService->SetEnabled(TNotifyType::tntVicGasPrice, NotifyChannelAudio, true);
    FService->SetEnabled(TNotifyType::tntGshPrice, NotifyChannelDesktop, true);
    FService->SetTriggerValue(TNotifyType::tntVicGasPrice, 99);
    FService->SetEnabled(TNotifyType::tntSpotPrice, NotifyChannelAudio, true);
    FService->SetTriggerValue(TNotifyType::tntSpotPrice, 400);
    FService->ResetAlertClass(TAlertClass::tacGas);
    EXPECT_FALSE(FService->GetEnabled(TNotifyType::tntVicGasPrice, NotifyChannelAudio));
    EXPECT_FALSE(FService->GetEnabled(TNotifyType::tntGshPrice, NotifyChannelDesktop));
    // The trigger goes back to the type's default, from 99 to 10, and not to zero.
    EXPECT_EQ(FService->GetTriggerValue(TNotifyType::tntVicGasPrice), 10);
    EXPECT_TRUE(FService->GetEnabled(TNotifyType::tntSpotPrice, NotifyChannelAudio));
    EXPECT_EQ(FService->GetTriggerValue(TNotifyType::tntSpotPrice), 400);
    // Resetting the other class then shows that the spot price kept its values because of its
    // class: its trigger now falls from 400 to the default 50.
    FService->ResetAlertClass(TAlertClass::tacNem);
    EXPECT_FALSE(FService->GetEnabled(TNotifyType::tntSpotPrice, NotifyChannelAudio));
    EXPECT_EQ(FService->GetTriggerValue(TNotifyType::tntSpotPrice), 50);
}

// The centre is used when one was given, it is available and the setting chooses it. If one of the
// three is missing, the alert goes to the pop-up queue, so it is shown once either way.
TEST_F(QuorvaneNotifyTest, DesktopAlertsGoToTheCentreOnlyWhenThereIsOneAndItIsChosen)
{
    struct TCase
    {
        const char* Name;
        bool GiveCentre;
        bool Available;
        bool OsChosen;
        bool ToCentre;
    };
    const TCase cases[] = {
        {"no centre", false, false, true, false},
        {"centre not available", true, false, true, false},
        {"centre not chosen", true, true, false, false},
        {"centre", true, true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Make();
        EnableSpotPrice();
        // Audio is switched off so that the desktop channel is the only one at work.
        FSettings->SetAsBoolean(QStringLiteral("AudioEnabled"), false);
        FSettings->SetAsBoolean(QStringLiteral("DesktopAlertsOs"), c.OsChosen);
        auto centre = std::make_shared<TRecordingCenter>();
        centre->Available = c.Available;
        if (c.GiveCentre)
            FService->SetNotificationCenter(centre);
        AddSpot(QStringLiteral("QLD1"), FNow);
        FService->ProcessNotifications();
        // Support does not depend on the user's choice: in the case where the centre is not chosen
        // the channel is supported, yet the alert becomes a pop-up.
        EXPECT_EQ(FService->IsChannelSupported(NotifyChannelDesktop), c.GiveCentre && c.Available);
        EXPECT_EQ(centre->Presented.size(), c.ToCentre ? 1u : 0u);
        EXPECT_EQ(FService->PopupQueue().Count(), c.ToCentre ? 0 : 1);
        if (c.ToCentre) {
            // The number in the name starts at 0 for each service, and every round makes its own.
            EXPECT_EQ(centre->Presented[0].Name, "QuorvaneNotify_0");
            EXPECT_EQ(centre->Presented[0].Title, "Spot Price Alert");
            // The lines are the region in brackets, the comparison and the alert's time as weekday
            // and clock time; 4 July 2024 is a Thursday.
            EXPECT_EQ(centre->Presented[0].Body, "(Queensland)\r\n$1,234.50 exceeds $300.00\r\nThu 12:00\r\n");
        }
        FService.reset();
    }
}

// A centre that answers when told, and may be missing or raise.
class TAnsweringCenter final : public INotificationCenter
{
public:
    bool Available = true;
    bool Raise = false;
    QStringList Presented;
    TAnswerHandler Handler;

    bool IsAvailable() override { return Available; }
    void Present(const QString& name, const QString&, const QString&) override
    {
        // Throws before the name is recorded, so a failed hand-over leaves Presented empty.
        if (Raise)
            throw std::runtime_error("the bus went away");
        Presented << name;
    }
    // Keeps the service's handler so that a test can play the desktop's answer by calling it. An
    // empty function means no service is listening.
    void SetAnswerHandler(TAnswerHandler handler) override { Handler = std::move(handler); }
};

// The alert is handed to the centre, and only a refusal or a failed hand-over turns it into a
// pop-up. The answer is matched to the alert by the name given to Present.
TEST_F(QuorvaneNotifyTest, ANotificationTheDesktopDoesNotShowBecomesAPopup)
{
    struct TCase
    {
        const char* Name;
        bool Raise;
        std::optional<bool> Shown; // the centre's answer; none: not handed over
        int Popups;
    };
    // A refusal and a missing answer reach the service in the same way, as false with a different
    // text, and both must end in one pop-up.
    const TCase cases[] = {
        {"shown", false, true, 0},
        {"refused", false, false, 1},
        {"no answer", false, false, 1},
        {"not handed over", true, std::nullopt, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Make();
        EnableSpotPrice();
        FSettings->SetAsBoolean(QStringLiteral("AudioEnabled"), false);
        FSettings->SetAsBoolean(QStringLiteral("DesktopAlertsOs"), true);
        auto centre = std::make_shared<TAnsweringCenter>();
        centre->Raise = c.Raise;
        FService->SetNotificationCenter(centre);
        ASSERT_TRUE(centre->Handler);
        AddSpot(QStringLiteral("QLD1"), FNow);
        FService->ProcessNotifications();
        // When Present throws, the exception does not leave ProcessNotifications and the pop-up is
        // queued at once. Otherwise the queue stays empty until the answer arrives.
        EXPECT_EQ(FService->PopupQueue().Count(), c.Raise ? 1 : 0) << "nothing shown twice before the answer";
        if (c.Shown) {
            ASSERT_EQ(centre->Presented, QStringList{"QuorvaneNotify_0"});
            centre->Handler("QuorvaneNotify_0", *c.Shown, c.Name);
            // A second answer, or one for a name never given, changes nothing.
            centre->Handler("QuorvaneNotify_0", false, c.Name);
            centre->Handler("QuorvaneNotify_7", false, c.Name);
        }
        // In the refused case three negative answers have come in and still make one pop-up; in
        // the shown case the late negative answer adds none.
        EXPECT_EQ(FService->PopupQueue().Count(), c.Popups);
        // The service's end leaves the centre without a handler into it.
        FService.reset();
        EXPECT_FALSE(centre->Handler);
    }
}

// At start-up the centre is not available, so AutoConfigure settles on the pop-up. When the centre
// appears later, ProcessNotifications switches to it, but not if that would override a choice of
// the user.
TEST_F(QuorvaneNotifyTest, ACentreThatStartsAfterStartUpIsChosenUnlessTheUserChose)
{
    for (const bool userChose : {false, true}) {
        SCOPED_TRACE(userChose ? "the user chose the pop-up" : "start-up chose");
        FAudio = TFakeAudio();
        Make();
        EnableSpotPrice();
        FSettings->SetAsBoolean(QStringLiteral("AudioEnabled"), false);
        auto centre = std::make_shared<TAnsweringCenter>();
        centre->Available = false;
        FService->SetNotificationCenter(centre);
        FService->AutoConfigure();
        EXPECT_FALSE(FService->GetEnabled(TNotifyType::tntOsAlerts, NotifyChannelDesktop));
        // The switch is already off, so this call does not change its value. What counts is that
        // it was set explicitly, which the service has to remember apart from the value.
        if (userChose)
            FService->SetEnabled(TNotifyType::tntOsAlerts, NotifyChannelDesktop, false);
        AddSpot(QStringLiteral("QLD1"), FNow);
        FService->ProcessNotifications();
        // With no centre available the first alert becomes a pop-up in both rounds.
        EXPECT_EQ(FService->PopupQueue().Count(), 1);

        centre->Available = true;
        AddSpot(QStringLiteral("VIC1"), FNow);
        FService->ProcessNotifications();
        EXPECT_EQ(centre->Presented.size(), userChose ? 0u : 1u);
        // The first alert's pop-up is still in the queue, so a second one makes 2, and a hand-over
        // to the centre leaves 1.
        EXPECT_EQ(FService->PopupQueue().Count(), userChose ? 2 : 1);
        EXPECT_EQ(FService->GetEnabled(TNotifyType::tntOsAlerts, NotifyChannelDesktop), !userChose);
        FService.reset();
    }
    // The log spans both rounds, and the switch to the centre happens only in the one where
    // start-up chose.
    EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral("Enabling Windows Notifications")), 1);
}

// The data is filled in by hand, so the texts are used as given. Without a region the line in
// brackets is left out, and a negative price type says below instead of exceeds.
TEST_F(QuorvaneNotifyTest, TheDesktopTextsOfAnAlertWithoutRegionAndABelowType)
{
    Make();
    TNotifyData data;
    data.AlertDesc = QStringLiteral("Negative Price");
    data.AlertType = TNotifyType::tntVicGasNegativePrice;
    data.AlertValue = QStringLiteral("-$2.00");
    data.AlertTrigger = QStringLiteral("-$1.00");
    data.AlertCompare = true;
    data.AlertAdditional = QStringLiteral("Tom & Jerry <pipeline>");
    data.AlertTime = FNow;
    EXPECT_EQ(FService->DesktopBody(data), "-$2.00 below -$1.00\r\nTom & Jerry <pipeline>\r\nThu 12:00\r\n");
    // The pop-up's text is HTML, so the ampersand and angle brackets are escaped here, while the
    // plain desktop body above keeps them as they are.
    EXPECT_EQ(FService->PopupHtml(data),
              "<p align=\"center\"><b>Negative Price Alert</b><br>-$2.00 below -$1.00<br>Tom &amp; Jerry "
              "&lt;pipeline&gt;<br>Thu 12:00</p>");
}

// The age runs from the alert's own time and is checked when the alerts are processed, so moving
// the clock alone removes nothing.
TEST_F(QuorvaneNotifyTest, AlertsAreKeptThreeDays)
{
    Make();
    EnableSpotPrice(false);
    FSettings->SetAsBoolean(QStringLiteral("AudioEnabled"), false);
    AddSpot(QStringLiteral("QLD1"), FNow);
    AddSpot(QStringLiteral("VIC1"), FNow - 2 * Hour);
    FService->ProcessNotifications();
    const QString id = FService->Notifications().back().ID;
    // Three days less 1.5 hours: VIC1, two hours older than QLD1, is half an hour past its limit,
    // and QLD1 has an hour and a half left.
    SetMarketNow(FNow + 3 - 1.5 * Hour);
    FService->ProcessNotifications();
    ASSERT_EQ(FService->Notifications().size(), 1u);
    EXPECT_EQ(FService->Notifications().front().RegionCode, "QLD1");
    SetMarketNow(FNow + 3 + Minute);
    FService->ProcessNotifications();
    EXPECT_TRUE(FService->Notifications().empty());
    TNotifyData data;
    // The lookup by ID must forget an expired alert along with the list.
    EXPECT_FALSE(FService->GetNotification(id, data));
}

TEST_F(QuorvaneNotifyTest, AutoConfigureChoosesWhatThePlatformOffers)
{
    struct TCase
    {
        const char* Name;
        bool Speech;
        bool Centre;
    };
    for (const TCase& c : {TCase{"speech and centre", true, true}, TCase{"neither", false, false},
                           TCase{"speech only", true, false}}) {
        SCOPED_TRACE(c.Name);
        FAudio = TFakeAudio();
        // Both switches start on and the voice is cleared, so where the platform lacks speech or a
        // centre, AutoConfigure has to turn the switch off and not merely leave it.
        FSettings->SetAsBoolean(QStringLiteral("AudioAlertsOs"), true);
        FSettings->SetAsBoolean(QStringLiteral("DesktopAlertsOs"), true);
        FSettings->SetAsString(QStringLiteral("AudioVoice"), QString());
        Make(c.Speech ? QStringList{"Voice A", "Voice B"} : QStringList{}, !c.Speech);
        if (c.Centre)
            FService->SetNotificationCenter(std::make_shared<TRecordingCenter>());
        FService->AutoConfigure();
        EXPECT_EQ(FService->GetEnabled(TNotifyType::tntOsAlerts, NotifyChannelAudio), c.Speech);
        EXPECT_EQ(FService->GetEnabled(TNotifyType::tntOsAlerts, NotifyChannelDesktop), c.Centre);
        // With no voice stored the first one offered is taken; without an engine the name stays
        // empty.
        EXPECT_EQ(FService->GetVoice(), c.Speech ? "Voice A" : "");
        EXPECT_EQ(FService->GetVoices(), c.Speech ? QStringList({"Voice A", "Voice B"}) : QStringList());
        // Choosing a voice is passed on to the audio thread, which logs the voice's index, 0 for
        // the first.
        EXPECT_EQ(AudioDone(), c.Speech ? QStringList{"voice:0"} : QStringList{});
        FService.reset();
    }
    // The log spans the three rounds: speech was offered in two of them and a centre in one.
    EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral("AutoConfigure Start")), 3);
    EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral("AutoConfigure Complete")), 3);
    EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral("Enabling Windows Text to Speech")), 2);
    EXPECT_EQ(FLog.Count(TLogLevel::Info, QStringLiteral("Enabling Windows Notifications")), 1);
}

TEST_F(QuorvaneNotifyTest, TheStoredVoiceIsChosenAgainAndAnEmptyNameNeedsAVoice)
{
    Make({QStringLiteral("Voice A"), QStringLiteral("Voice B")}, false);
    // Part of a name is enough: B finds Voice B at index 1, while GetVoice returns the name as it
    // was given.
    FService->SetVoice(QStringLiteral("B"));
    EXPECT_EQ(FService->GetVoice(), "B");
    EXPECT_EQ(AudioDone(), QStringList{"voice:1"});
    FService.reset();
    // The new service has no voices but reads the stored name from the same settings. An empty
    // name asks for a default voice, and with none to take SetVoice throws and the stored name
    // stays.
    Make();
    EXPECT_THROW(FService->SetVoice(QString()), Exception);
    EXPECT_EQ(FService->GetVoice(), "B");
}

// std::sort needs such an order; with a comparer that breaks it the behaviour is undefined. Five
// source times combined with five values give 25 alerts, and every triple of them is checked.
TEST_F(QuorvaneNotifyTest, TheAlertOrderIsAStrictWeakOrder)
{
    // Within the old relative tolerance a == b and b == c, yet a < c.
    const double values[] = {1.0, 1.0 + 1e-12, 1.0 + 2e-12, NaN, -3.0};
    std::vector<TQuorvaneNotification> alerts;
    for (double time : values) {
        for (double value : values) {
            TQuorvaneNotification n;
            n.TimeStamp = FNow;
            n.SourceGenTime = time;
            n.Value = value;
            alerts.push_back(n);
        }
    }
    const TNotificationComparer less;
    for (const auto& a : alerts) {
        // No alert comes before itself. The loops inside add that two alerts never both come first
        // and that the order carries over from a to b to c.
        EXPECT_FALSE(less(a, a));
        for (const auto& b : alerts) {
            EXPECT_FALSE(less(a, b) && less(b, a));
            for (const auto& c : alerts) {
                EXPECT_TRUE(!(less(a, b) && less(b, c)) || less(a, c));
                // Being equal has to carry over too: if a equals b and b equals c, then a equals
                // c. A tolerance breaks this, since two differences of 1e-12 may each pass while
                // their sum does not.
                const bool abEqual = !less(a, b) && !less(b, a);
                const bool bcEqual = !less(b, c) && !less(c, b);
                EXPECT_TRUE(!(abEqual && bcEqual) || (!less(a, c) && !less(c, a)));
            }
        }
    }
    std::sort(alerts.begin(), alerts.end(), less);
    EXPECT_TRUE(std::is_sorted(alerts.begin(), alerts.end(), less));
    EXPECT_TRUE(std::isnan(alerts.front().SourceGenTime));
    // EXPECT_DOUBLE_EQ allows four units in the last place, about 1e-15 here, so it still tells
    // this time from the one 1e-12 below it.
    EXPECT_DOUBLE_EQ(alerts.back().SourceGenTime, 1.0 + 2e-12);
}

// Make is not used: the container builds the service from the settings and hub registered before
// it.
TEST_F(QuorvaneNotifyTest, TheRegisteredServiceIsOneForBothInterfaces)
{
    TContainer container;
    container.RegisterInstance<ISettings>(FSettings);
    container.RegisterInstance<IRefreshNotifier>(FHub);
    RegisterQuorvaneNotify(container);
    const auto service = container.Resolve<IQuorvaneNotifyService>(QuorvaneNotifyServiceName);
    const auto notify = container.Resolve<IQuorvaneNotify>(QuorvaneNotifyServiceName);
    // Both interfaces are resolved under one name and must lead to the same object. The cast gives
    // both pointers the same type, since an object's interfaces may lie at different addresses.
    EXPECT_EQ(static_cast<IQuorvaneNotify*>(service.get()), notify.get());
    EXPECT_EQ(notify->GetTriggerValue(TNotifyType::tntMaxPredispatchPrice), 100);
    container.Shutdown();
}

} // namespace
