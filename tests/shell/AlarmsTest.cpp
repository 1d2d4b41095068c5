// The alarms: alerts of the real alert service (over the fake audio) become alarms of
// their market day, and the alarm list frame shows, filters, sorts and colours them and
// opens their views through a recording main window.
#include "AlarmsFrame.h"
#include "RecordingMainWindow.h"
#include "AlertTestSupport.h"
#include "QuorvaneNotify.h"
#include "ShellTestSupport.h"
#include "WindowTestKit.h"

#include "DateTimeCore.h"
#include "QuorvaneConstants.h"
#include "SearchInDateRangeFrame.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using namespace qv::shelltest;

namespace {

// A TDateTime counts days, so a minute is 1/1440 of one; MarketNow - 5 * Minute is 14:55.
constexpr double Minute = 1.0 / 1440;
// Given as the trigger of alerts that have no threshold to compare with.
const double NaN = std::nan("");

// Monday 6 January 2025, 15:00 market time.
const TDateTime MarketNow = EncodeDateTime(2025, 1, 6, 15, 0, 0, 0);

// Runs the alert service, the alarm service and a hub together for each test. An alert added
// through Spot or Add travels over the hub to the alarm service, whose own broadcasts are noted in
// FBroadcasts; a test that needs the list calls MakeFrame, before or after adding its alerts.
class AlarmsTest : public qv::test::ThemeTest
{
protected:
    // The order matters: the alarm service needs both the hub and the alert service, and the
    // listener joins last, before a test adds its first alert.
    void SetUp() override
    {
        ThemeTest::SetUp();
        const QString folder = qv::test::TestHome() + QStringLiteral("/alarms");
        // Removes what an earlier test left, so that a stored setting such as
        // ShowCurrentPeriodOnly does not carry over.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("/bin"));
        FSettings = MakeTestSettings(folder);
        FHub = std::make_shared<TOctopus>();
        FNotify = std::make_shared<TQuorvaneNotify>(FSettings, FHub, FAudio.MakeQueue({}, true), folder + "/bin/");
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a sound queue that is not ready; TearDown still runs.
        ASSERT_TRUE(FNotify->SoundQueue().WaitInitialised(5000));
        TAlarmService::Initialise(FHub, FNotify);
        // Notes each broadcast as its kind and source, for example "ntNewAlarmCreated" followed by
        // the alarm's ID. The callback uses the fixture, so the returned reference is kept and
        // dropped in TearDown while the fixture is still whole.
        FAlarmEvents = FHub->RegisterNotify(
            {TNotificationType::ntNewAlarmCreated, TNotificationType::ntShowConstraintDetails},
            [this](TNotificationType kind, const IBroadcastDataPtr& data) {
                FBroadcasts << NotificationTypeName(kind) + u' ' + data->GetSource();
            },
            QStringLiteral("test"), 200, false);
    }
    // Takes things down against the order in which they were built: the frame first, as it works
    // with the hub and the main window, then the listener, the alarm service and last the alert
    // service it was given.
    void TearDown() override
    {
        FHost.reset();
        FAlarmEvents.reset();
        TAlarmService::Finalise();
        FNotify.reset();
        // A global that one of the tests sets; left as it was, it would change which interval
        // later tests regard as the current one.
        LatestDispatchTime = 0;
        ThemeTest::TearDown();
    }

    // A spot price alert with a trigger of 300 whose source time equals its alert time, for tests
    // in which the difference between the two does not matter.
    QString Spot(const QString& region, TDateTime time, double value = 1234.5)
    {
        return Add(TNotifyType::tntSpotPrice, time, region, 300, value, {}, time);
    }
    // Adds one alert and returns the ID the service gave it, found again by type, time, region and
    // additional text. Value and trigger are not compared, so of two alerts that agree in those
    // four the first listed is returned.
    QString Add(TNotifyType type, TDateTime time, const QString& region, double trigger, double value,
                const QString& additional, TDateTime source)
    {
        // The size is compared before and after because AddNotification's result is not used here;
        // an alert that was not taken in fails at this point instead of as a puzzling empty list
        // later.
        const auto before = FNotify->Notifications().size();
        FNotify->AddNotification(type, time, region, trigger, value, additional, source);
        EXPECT_EQ(FNotify->Notifications().size(), before + 1) << "the alert service refused the alert";
        for (const TQuorvaneNotification& n : FNotify->Notifications())
            if (n.NotifyType == type && n.TimeStamp == time && n.RegionCode == region && n.AdditionalInfo == additional)
                return n.ID;
        // Reached only when no listed alert matches; callers get a null string for an ID.
        return {};
    }

    // Builds the frame in a shown window and loads it, so alerts added earlier are already rows on
    // return. Passing false leaves Init out, which gives the frame of a program without a main
    // window.
    TFraAlarms& MakeFrame(bool withMainWindow = true)
    {
        FHost = std::make_unique<QWidget>();
        FHost->resize(700, 240);
        auto* layout = new QVBoxLayout(FHost.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; adding it to the layout below makes FHost its parent and so
        // its owner, which is why FFrame is a plain pointer.
        FFrame = new TFraAlarms(nullptr, FHub, FSettings);
        if (withMainWindow)
            FFrame->Init(&FMainWindow);
        layout->addWidget(FFrame);
        FHost->show();
        // The header and row clicks are aimed by on-screen geometry, so the window has to be laid
        // out and exposed first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FHost.get()));
        FFrame->RefreshList();
        return *FFrame;
    }
    // Column c of every row as shown.
    QStringList Shown(int column = 2) const
    {
        // The default column, 2, is "Applies to", which tells the rows apart by region in most
        // tests here. A row with too few cells gives an empty text rather than a failed index.
        QStringList cells;
        for (int r = 0; r < FFrame->ItemCount(); ++r)
            cells << FFrame->ShownItem(r).Cells.value(column);
        return cells;
    }
    void ClickHeader(int column)
    {
        // The click goes to the viewport, in whose coordinates sectionViewportPosition answers.
        // Ten pixels in keeps it off the section's edge, where a press would start a column
        // resize.
        QHeaderView* header = FFrame->List->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    }
    void DoubleClickRow(int row)
    {
        // A Qt item view accepts a double-click only on the item that was pressed last and
        // otherwise treats it as a plain press, so a single click on the same spot comes first.
        const QRect rect = FFrame->List->visualRect(FFrame->List->model()->index(row, 0));
        QTest::mouseClick(FFrame->List->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(FFrame->List->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The clock is held ten hours behind market time: 15:00 on the market is 05:00 here. Being the
    // first member, it is fixed before the others are built and released after them.
    qv::test::TFixedNow FNow{MarketNow - 10.0 / 24};
    std::shared_ptr<TSettings> FSettings;
    std::shared_ptr<TOctopus> FHub;
    // Declared before FNotify, which plays through the queue made from it, so it also outlives the
    // service if TearDown is not reached.
    TFakeAudio FAudio;
    std::shared_ptr<TQuorvaneNotify> FNotify;
    TNotifierReference FAlarmEvents;
    QStringList FBroadcasts;
    // The frame keeps working with this window after Init; standing before FHost, it is destroyed
    // after the frame.
    qv::test::TRecordingMainWindow FMainWindow;
    std::unique_ptr<QWidget> FHost;
    // Owned by FHost through the layout; not to be used once FHost is reset.
    TFraAlarms* FFrame = nullptr;
};

// An alarm is known by its alert's ID, so hearing of the same alert again must neither add a
// second alarm nor announce the first one twice.
TEST_F(AlarmsTest, TheSameAlertTwiceMakesOneAlarmAndOneBroadcast)
{
    const TDateTime time = MarketNow - 5 * Minute;
    const QString id = Spot("QLD1", time);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(FBroadcasts, QStringList{"ntNewAlarmCreated " + id});
    // The hub announcing it again, and an alert the service no longer lists.
    FHub->Broadcast(TNotificationType::ntNewAlertCreated, TBroadcastData::Create(id), false);
    FHub->Broadcast(TNotificationType::ntNewAlertCreated, TBroadcastData::Create(QStringLiteral("gone")), false);
    // Neither broadcast got through: the repeated ID already has its alarm, and "gone" has no
    // alert to make one from.
    EXPECT_EQ(FBroadcasts.size(), 1);
    ASSERT_EQ(TAlarmService::GetAlarms(time, time).size(), 1);

    // Alarms are looked up by whole day number and ID together; Trunc drops the time of day.
    const TAlarmPtr alarm = TAlarmService::GetAlarm(static_cast<int>(Trunc(time)), id);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->Description(), "Spot Price");
    EXPECT_EQ(alarm->Region(), "Queensland");
    EXPECT_EQ(alarm->AppliesTo(), "Queensland");
    EXPECT_EQ(alarm->ValueText(), "$1,234.50");
    EXPECT_EQ(alarm->TriggerText(), "Exceeds $300.00");
    EXPECT_EQ(alarm->UnitOfMeasurement(), "$");
    EXPECT_DOUBLE_EQ(alarm->Value(), 1234.5);
    EXPECT_EQ(alarm->AlarmTime(), time);
    // The right ID under the day before finds nothing, so a caller must know the alarm's own day.
    EXPECT_FALSE(TAlarmService::GetAlarm(static_cast<int>(Trunc(time)) - 1, id));
}

// The alert is raised on 6 January at 14:00 about data of 5 January 06:00. The two gas alarms must
// be filed under the 5th and the spot price alarm under the 6th, although all three carry the same
// pair of times.
TEST_F(AlarmsTest, GasAlarmsGoUnderTheirSourceDayElectricityUnderTheirAlertDay)
{
    const TDateTime alertTime = EncodeDateTime(2025, 1, 6, 14, 0, 0, 0);
    const TDateTime sourceTime = EncodeDateTime(2025, 1, 5, 6, 0, 0, 0);
    const QString gas = Add(TNotifyType::tntVicGasPrice, alertTime, "VIC1", 10, 12.5, {}, sourceTime);
    const QString sttm = Add(TNotifyType::tntSttmExAnteAbove, alertTime, "NSW1", 10, 11, {}, sourceTime);
    const QString elec = Add(TNotifyType::tntSpotPrice, alertTime, "VIC1", 300, 400, {}, sourceTime);
    // Sorted, as is the expected list, so that the check does not depend on the order GetAlarms
    // returns within a day.
    const auto ids = [](const QList<TAlarmPtr>& alarms) {
        QStringList list;
        for (const TAlarmPtr& a : alarms)
            list << a->ID();
        list.sort();
        return list;
    };
    QStringList gasIds{gas, sttm};
    gasIds.sort();
    EXPECT_EQ(ids(TAlarmService::GetAlarms(sourceTime, sourceTime)), gasIds);
    EXPECT_EQ(ids(TAlarmService::GetAlarms(alertTime, alertTime)), QStringList{elec});
    // From 2 January 06:00 to 7 January 11:36 (14:00 plus 0.9 of a day), which takes in both days
    // and so all three alarms.
    EXPECT_EQ(TAlarmService::GetAlarms(sourceTime - 3, alertTime + 0.9).size(), 3);
    EXPECT_TRUE(TAlarmService::GetAlarms(alertTime + 1, alertTime + 5).isEmpty());

    const TAlarmPtr vicGas = TAlarmService::GetAlarm(static_cast<int>(Trunc(sourceTime)), gas);
    ASSERT_TRUE(vicGas);
    EXPECT_TRUE(vicGas->IsVicGas());
    // The text carries the alert's time, 6 January 2 pm, while AlarmTime in the next check is the
    // source time of the 5th.
    EXPECT_EQ(vicGas->AppliesTo(), "VicGas  6 Jan 2 pm");
    EXPECT_EQ(vicGas->AlarmTime(), sourceTime);
    const TAlarmPtr sydney = TAlarmService::GetAlarm(static_cast<int>(Trunc(sourceTime)), sttm);
    ASSERT_TRUE(sydney);
    // Filing by source day is not tied to IsVicGas: this alarm is filed the same way and yet
    // answers false.
    EXPECT_FALSE(sydney->IsVicGas());
    EXPECT_EQ(sydney->AppliesTo(), "STTM - Sydney");
}

// Needs no fixture, as an alarm can be built from plain notification data without any service
// running.
TEST(AlarmTextTest, TriggerTextsAndWords)
{
    // Fills only the fields that the texts are made from; description, region and value are the
    // same in each case, so the differences come from type, trigger, compare and additional text.
    const auto data = [](TNotifyType type, const char* trigger, bool compare, const char* additional) {
        TNotifyData d;
        d.ID = "id";
        d.AlertType = type;
        d.AlertDesc = "Spot Price";
        d.AlertRegion = "Queensland";
        d.AlertTrigger = trigger;
        d.AlertCompare = compare;
        d.AlertAdditional = additional;
        d.AlertValue = "$1,234.50";
        return d;
    };
    // Outage and start alerts show the unit from the additional text and ignore the trigger, even
    // "3 MW". The type, not the sign of the number, chooses between "Exceeds" and "Below". With
    // compare off the trigger stands alone, and "NSW1" is left out; a price trigger puts its
    // additional text in brackets, as in "Exceeds $300.00 (firm)".
    const struct
    {
        TNotifyData Data;
        const char* TriggerText;
    } cases[] = {
        {data(TNotifyType::tntGenerationOutage, "3 MW", true, "BW01"), "BW01"},
        {data(TNotifyType::tntLoadStart, "", false, "TUMUT3"), "TUMUT3"},
        {data(TNotifyType::tntSpotPrice, "$300.00", true, ""), "Exceeds $300.00"},
        {data(TNotifyType::tntSpotPrice, "$300.00", true, "firm"), "Exceeds $300.00 (firm)"},
        {data(TNotifyType::tntNegativeSpotPrice, "-$50.00", true, ""), "Below -$50.00"},
        {data(TNotifyType::tntVicGasWithdrawalBelow, "100 TJ", true, ""), "Below 100 TJ"},
        {data(TNotifyType::tntSttmExAnteBelow, "$5.00", true, ""), "Below $5.00"},
        {data(TNotifyType::tntAvailabilityDrop, "250 MW", false, "NSW1"), "250 MW"},
        {data(TNotifyType::tntInterconnectorConstrained, "", true, "Import constraint binding (N^^Q)"),
         "Import constraint binding (N^^Q)"},
    };
    for (const auto& c : cases) {
        // The static form works on raw data and the member on a finished alarm; both must give the
        // same text.
        EXPECT_EQ(TAlarm::TriggerText(c.Data), c.TriggerText);
        EXPECT_EQ(TAlarm(c.Data).TriggerText(), c.TriggerText);
    }
    const TAlarm alarm(data(TNotifyType::tntSpotPrice, "$300.00", true, "firm"));
    // The match ignores case and accepts part of a text: "1,234" is found inside the value
    // "$1,234.50" and "FIRM" inside the trigger text.
    for (const char* word : {"queensland", "SPOT", "1,234", "exceeds", "FIRM", ""})
        EXPECT_TRUE(alarm.ContainsWord(word)) << word;
    // "exceeds" alone matches above, so the second entry shows that a phrase is looked for as a
    // whole and not word by word.
    for (const char* word : {"victoria", "exceeds $301"})
        EXPECT_FALSE(alarm.ContainsWord(word)) << word;
}

// The alerts are added as 14:50, 14:55 and 14:40, so neither the order of adding nor its reverse
// gives the expected rows; only sorting by time does.
TEST_F(AlarmsTest, TheListShowsTheDefaultRangeLatestFirst)
{
    Spot("QLD1", MarketNow - 10 * Minute);
    Spot("NSW1", MarketNow - 5 * Minute);
    Spot("VIC1", MarketNow - 20 * Minute);
    TFraAlarms& frame = MakeFrame();
    // With the market at 6 January the default range runs from the day before to the day after.
    EXPECT_EQ(frame.DefaultFrom(), EncodeDate(2025, 1, 5));
    EXPECT_EQ(frame.DefaultTo(), EncodeDate(2025, 1, 7));
    EXPECT_EQ(Shown(), QStringList({"New South Wales", "Queensland", "Victoria"}));
    EXPECT_EQ(frame.ShownItem(0).Cells,
              QStringList({"Mon 14:55", "Spot Price", "New South Wales", "$1,234.50", "Exceeds $300.00"}));
    QStringList headers;
    for (int c = 0; c < frame.List->model()->columnCount(); ++c)
        headers << frame.List->model()->headerData(c, Qt::Horizontal).toString();
    // The arrow is part of the header text of the column sorted by, here the time, latest first.
    EXPECT_EQ(headers, QStringList({"Time  \u02C5", "Alarm", "Applies to", "Value", "Trigger"}));
    // The earliest start is yesterday (or the day the program started, when earlier).
    EXPECT_LE(frame.FraSearch->DtpFrom->minimumDate(), QDate(2025, 1, 5));
    EXPECT_GE(frame.FraSearch->DtpFrom->minimumDate(), QDate(2025, 1, 4));
}

// The word filter applies to the alarms at hand when Return is pressed; an alarm that arrives
// afterwards is shown even if it does not contain the word.
TEST_F(AlarmsTest, AWordFiltersAndANewAlarmIsAddedAllTheSame)
{
    Spot("QLD1", MarketNow - 10 * Minute);
    Spot("NSW1", MarketNow - 5 * Minute);
    TFraAlarms& frame = MakeFrame();
    frame.ToggleSearchBar(true);
    ASSERT_TRUE(qv::test::Type(frame.FraSearch->EdtSearch, "queensland"));
    QTest::keyClick(frame.FraSearch->EdtSearch, Qt::Key_Return);
    EXPECT_EQ(Shown(), QStringList{"Queensland"});

    const QString id = Spot("SA1", MarketNow);
    // The new alarm is at 15:00, later than Queensland's 14:50, so it goes on top; New South Wales
    // stays filtered out, which shows that the filter was not simply dropped.
    EXPECT_EQ(Shown(), QStringList({"South Australia", "Queensland"}));
    ASSERT_NE(frame.SelectedItem(), nullptr);
    EXPECT_EQ(TFraAlarms::AlarmOf(*frame.SelectedItem())->ID(), id);

    // Overridden: its row goes.
    const TAlarmPtr alarm = TAlarmService::GetAlarm(static_cast<int>(Trunc(MarketNow)), id);
    // The broadcast carries a bare pointer to the alarm, which the local shared pointer keeps
    // alive while listeners use it.
    FHub->Broadcast(TNotificationType::ntAlarmOverridden, TBroadcastData::Create(id, alarm.get()), false);
    EXPECT_EQ(Shown(), QStringList{"Queensland"});
}

// The option applies only while the frame is on its default range: the test goes from default to a
// chosen range and back, with the option left on throughout.
TEST_F(AlarmsTest, ShowCurrentPeriodOnlyHidesEarlierIntervalsInTheDefaultRange)
{
    const TDateTime latest = MarketNow - 5 * Minute;
    // Makes 14:55 the current interval, so the alarm at 14:50 belongs to an earlier one.
    LatestDispatchTime = latest;
    Spot("QLD1", latest - 5 * Minute);
    Spot("NSW1", latest);
    TFraAlarms& frame = MakeFrame();
    // Emitted by hand in place of opening the menu, which would put a pop-up on the screen and
    // wait for the user.
    emit frame.Popup->aboutToShow();
    EXPECT_FALSE(frame.MnuShowCurrentPeriodOnly->isChecked());
    EXPECT_EQ(Shown().size(), 2);

    // One trigger has to do three things: tick the item, store the setting and reload the rows.
    frame.MnuShowCurrentPeriodOnly->trigger();
    EXPECT_TRUE(FSettings->GetAsBoolean("ShowCurrentPeriodOnly"));
    EXPECT_EQ(Shown(), QStringList{"New South Wales"});
    // A range of the user's own shows every interval again.
    frame.ToggleSearchBar(true);
    // The default start is 5 January, so the 6th counts as a range of the user's own; both alarms
    // are from the 6th and stay inside it.
    frame.FraSearch->DtpFrom->setDate(QDate(2025, 1, 6));
    EXPECT_TRUE(frame.RangeChanged());
    EXPECT_EQ(Shown(), QStringList({"New South Wales", "Queensland"}));
    // Closing the search bar returns to the default range, and the option, still on, hides the
    // 14:50 alarm again.
    frame.FraSearch->Close();
    EXPECT_EQ(Shown(), QStringList{"New South Wales"});

    frame.MnuShowCurrentPeriodOnly->trigger();
    EXPECT_FALSE(FSettings->GetAsBoolean("ShowCurrentPeriodOnly"));
    EXPECT_EQ(Shown().size(), 2);
}

// The setting is stored before the frame is built, so the tick can only come from reading it at
// construction.
TEST_F(AlarmsTest, TheStoredSettingTicksTheMenuAndAFrameWithoutMainWindowDoesNothing)
{
    FSettings->SetAsBoolean("ShowCurrentPeriodOnly", true);
    Spot("QLD1", MarketNow);
    TFraAlarms& frame = MakeFrame(false);
    EXPECT_TRUE(frame.MnuShowCurrentPeriodOnly->isChecked());
    EXPECT_FALSE(frame.IsReady());
    // The alarm exists in the service, and MakeFrame has called RefreshList, yet a frame that was
    // not initialised stays without rows.
    EXPECT_EQ(frame.ItemCount(), 0);
    // With no main window the trigger must leave both the tick and the stored setting as they
    // were.
    frame.MnuShowCurrentPeriodOnly->trigger();
    EXPECT_TRUE(frame.MnuShowCurrentPeriodOnly->isChecked());
    EXPECT_TRUE(FSettings->GetAsBoolean("ShowCurrentPeriodOnly"));
}

// Values in different units cannot be compared as numbers: a plain ascending sort would give 280,
// 300, 500, 900, 1200. The list keeps the units together and sorts by number within each.
TEST_F(AlarmsTest, TheValueSortGroupsByUnitTJThenMWThenDollars)
{
    const TDateTime t = MarketNow - 5 * Minute;
    Add(TNotifyType::tntAvailabilityDrop, t, "NSW1", 250, 300, {}, t);
    Spot("QLD1", t, 500);
    // Its source time is 13:55, an hour before the other alarms of this interval, and a gas alarm
    // is timed by its source.
    Add(TNotifyType::tntVicGasInjectionAbove, t, "VIC1", 1000, 1200, {}, t - 1.0 / 24);
    Spot("SA1", t - 5 * Minute, 900);
    Add(TNotifyType::tntAvailabilityDrop, t - 5 * Minute, "QLD1", 250, 280, {}, t);
    TFraAlarms& frame = MakeFrame();
    // Reads unit and number from the alarms behind the rows, so the check does not hang on how the
    // value column is formatted.
    const auto values = [&] {
        QStringList shown;
        for (int r = 0; r < frame.ItemCount(); ++r) {
            const TAlarm* a = TFraAlarms::AlarmOf(frame.ShownItem(r));
            shown << a->UnitOfMeasurement() + u' ' + QString::number(a->Value());
        }
        return shown;
    };
    ClickHeader(3);
    EXPECT_FALSE(frame.SortDescending());
    EXPECT_EQ(values(), QStringList({"TJ 1200", "MW 280", "MW 300", "$ 500", "$ 900"}));
    ClickHeader(3);
    // The second click reverses only the order inside a unit; TJ still comes before MW and MW
    // before dollars.
    EXPECT_EQ(values(), QStringList({"TJ 1200", "MW 300", "MW 280", "$ 900", "$ 500"}));
    // Back to the time, the frame's default: latest first again, the gas alarm of an
    // hour earlier last.
    ClickHeader(0);
    EXPECT_TRUE(frame.SortDescending());
    EXPECT_EQ(values().last(), "TJ 1200");
}

TEST_F(AlarmsTest, RowColoursByAlertTypeInLightAndDarkThemes)
{
    // Some colours are the same in both themes, such as the red of the price alerts; dark ones
    // such as navy get a lighter partner for the dark background.
    const struct
    {
        TNotifyType Type;
        QColor Light;
        QColor Dark;
    } cases[] = {
        {TNotifyType::tntGeneral, {128, 128, 0}, {128, 128, 0}},
        {TNotifyType::tntSpotPrice, {255, 0, 0}, {255, 0, 0}},
        {TNotifyType::tntPriceRevision, {255, 0, 0}, {255, 0, 0}},
        {TNotifyType::tntOverConstrainedDispatch, {128, 0, 128}, {224, 71, 153}},
        {TNotifyType::tntMaxPredispatchPrice, {0, 0, 255}, {166, 202, 240}},
        {TNotifyType::tntGenerationOutage, {0, 128, 0}, {0, 255, 0}},
        {TNotifyType::tntLoadStart, {0, 128, 0}, {0, 255, 0}},
        {TNotifyType::tntAvailabilityDrop, {255, 165, 0}, {255, 165, 0}},
        {TNotifyType::tntNewBindingConstraint, {128, 0, 128}, {224, 71, 153}},
        {TNotifyType::tntNewMarketNotice, {128, 0, 0}, {166, 85, 104}},
        {TNotifyType::tntNewPriceRevision, {128, 0, 0}, {166, 85, 104}},
        {TNotifyType::tntVicGasPrice, {255, 0, 255}, {255, 0, 255}},
        {TNotifyType::tntVicGasPriceFile, {255, 0, 255}, {255, 0, 255}},
        {TNotifyType::tntSttmQuantityAbove, {0, 0, 128}, {94, 121, 178}},
        {TNotifyType::tntSttmExPostFile, {0, 0, 128}, {94, 121, 178}},
        {TNotifyType::tntGshPrice, {0, 128, 128}, {76, 173, 171}},
        {TNotifyType::tntGshSummaryFile, {0, 128, 128}, {76, 173, 171}},
        {TNotifyType::tntAudioValue, {128, 128, 0}, {128, 128, 0}},
    };
    for (const char* theme : {"ModernLight", "VeryDark"}) {
        TQuorvaneThemes::SetTheme(theme);
        for (const auto& c : cases) {
            // The expected colour follows IsDarkMode and not the theme's name. In a dark theme the
            // listed colour is still passed through SoftenColour, so the Dark column is not the
            // final colour.
            const QColor expected = TQuorvaneThemes::IsDarkMode() ? TQuorvaneThemes::SoftenColour(c.Dark) : c.Light;
            EXPECT_EQ(TFraAlarms::AlarmColour(c.Type), expected)
                << theme << ' ' << QuorvaneNotify::NotifyTypeName(c.Type).toStdString();
        }
    }
    // A row is drawn in its type's colour on the list's own background.
    Spot("QLD1", MarketNow);
    // The loop leaves VeryDark set, so the drawn row is checked against the dark colours.
    TFraAlarms& frame = MakeFrame();
    const QModelIndex cell = frame.List->model()->index(0, 1);
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), TFraAlarms::AlarmColour(TNotifyType::tntSpotPrice));
    EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QColor>(), TQuorvaneThemes::StyleColor(TStyleColor::scListBox));
}

// Each case gives what the recording main window and the hub should have noted after the
// double-click. Outages and starts open the time machine for the unit in the additional text, QNI
// becomes the region pair NSW1-QLD1, and a binding constraint goes out as a broadcast. Two empty
// lists mean that nothing may happen.
TEST_F(AlarmsTest, DoubleClicksOpenTheViewOfTheAlarm)
{
    const TDateTime t = MarketNow - 5 * Minute;
    const struct
    {
        TNotifyType Type;
        const char* Region;
        const char* Additional;
        QStringList Calls;
        QStringList Broadcasts;
    } cases[] = {
        {TNotifyType::tntGenerationOutage, "NSW1", "BW01", {"NewTimeMachine(BW01,0,true,New Market Time Machine)"}, {}},
        {TNotifyType::tntLoadOutage, "NSW1", "SHPUMP", {"NewTimeMachine(SHPUMP,0,true,New Market Time Machine)"}, {}},
        {TNotifyType::tntGenerationStart, "QLD1", "CALL_B_1", {"NewTimeMachine(CALL_B_1,0,true,New Market Time Machine)"}, {}},
        {TNotifyType::tntLoadStart, "NSW1", "TUMUT3", {"NewTimeMachine(TUMUT3,0,true,New Market Time Machine)"}, {}},
        {TNotifyType::tntInterconnectorConstrained, "QNI", "Import constraint binding (N^^Q)", {"NewConstraintsList(NSW1-QLD1)"}, {}},
        {TNotifyType::tntNewBindingConstraint, "N^^Q_NIL_B1", "", {}, {"ntShowConstraintDetails N^^Q_NIL_B1"}},
        {TNotifyType::tntSpotPrice, "QLD1", "", {}, {}},
        {TNotifyType::tntInterconnectorRelaxed, "QNI", "", {}, {}},
    };
    // Each alert is a minute older than the one before, from 14:55 down to 14:48, so the
    // latest-first list shows them in the order of the table and a row number is also a case
    // number.
    int minute = 0;
    for (const auto& c : cases)
        Add(c.Type, t - minute++ * Minute, c.Region, NaN, 100, c.Additional, t);
    TFraAlarms& frame = MakeFrame();
    // Must hold before the loop, which uses the row number as an index into cases.
    ASSERT_EQ(frame.ItemCount(), static_cast<int>(std::size(cases)));
    for (int row = 0; row < frame.ItemCount(); ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(QuorvaneNotify::NotifyTypeName(c.Type).toStdString());
        ASSERT_EQ(TFraAlarms::AlarmOf(frame.ShownItem(row))->AlertType(), c.Type);
        // Both records start afresh for each row; FBroadcasts also still holds the
        // ntNewAlarmCreated entries from adding the alerts.
        FMainWindow.Calls.clear();
        FBroadcasts.clear();
        DoubleClickRow(row);
        EXPECT_EQ(FMainWindow.Calls, c.Calls);
        EXPECT_EQ(FBroadcasts, c.Broadcasts);
    }
}

// The region pair comes from the interconnector's name, so a name that is not known gives no pair
// and no constraints list may be opened.
TEST_F(AlarmsTest, AnUnknownInterconnectorOpensNothing)
{
    Add(TNotifyType::tntInterconnectorConstrained, MarketNow, "NOWHERE", NaN, 10, "Import", MarketNow);
    MakeFrame();
    DoubleClickRow(0);
    EXPECT_TRUE(FMainWindow.Calls.isEmpty());
}

// The alarm list with rows of several alert types, each in its colour.
std::unique_ptr<QWidget> AlarmList()
{
    // Fixes the clock only while the window is built; it is released on return.
    const qv::test::TFixedNow now(MarketNow - 10.0 / 24);
    auto hub = std::make_shared<TOctopus>();
    auto host = std::make_unique<QWidget>();
    host->setWindowTitle("Alarms");
    host->resize(682, 214);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Init is not called, so no rows are loaded from the alarm service: what the list shows comes
    // from the broadcasts sent below.
    auto* frame = new TFraAlarms(nullptr, hub, qv::test::MakeShellSettings(QStringLiteral("gallery-alarms")));
    frame->SetAlwaysShowSearchButton(true);
    layout->addWidget(frame);
    // Builds a finished alarm from given texts and announces it, with no alert behind it. The ID
    // joins the type's number and the region, which is unique here as the types differ.
    const auto alarm = [&](TNotifyType type, const char* desc, const char* region, const char* value,
                           const char* trigger, TDateTime time) {
        TNotifyData d;
        d.ID = QString::number(static_cast<int>(type)) + region;
        d.AlertType = type;
        d.AlertDesc = desc;
        d.AlertRegion = region;
        d.AlertValue = value;
        d.AlertTrigger = trigger;
        d.AlertCompare = true;
        d.AlertTime = d.AlertSourceGenTime = time;
        // Held here until Broadcast returns, since the broadcast data is given the bare pointer.
        const auto a = std::make_shared<const TAlarm>(d);
        hub->Broadcast(TNotificationType::ntNewAlarmCreated, TBroadcastData::Create(a->ID(), a.get()), false);
    };
    alarm(TNotifyType::tntSpotPrice, "Spot Price", "Queensland", "$1,234.50", "$300.00", MarketNow - 5 * Minute);
    alarm(TNotifyType::tntGenerationOutage, "Generator Stopped", "New South Wales", "660 MW", "", MarketNow - 10 * Minute);
    alarm(TNotifyType::tntNewBindingConstraint, "New Binding Constraint", "N^^Q_NIL_B1", "$12.40", "", MarketNow - 15 * Minute);
    // Sent before the 14:40 alarm although its own time is 14:00, so the rows do not arrive in
    // time order.
    alarm(TNotifyType::tntVicGasPrice, "Price", "VicGas", "$12.50", "$10.00", MarketNow - 60 * Minute);
    alarm(TNotifyType::tntAvailabilityDrop, "Availability Drop", "Victoria", "310 MW", "", MarketNow - 20 * Minute);
    return host;
}
QV_GALLERY_WINDOW("AlarmList", AlarmList);

} // namespace
