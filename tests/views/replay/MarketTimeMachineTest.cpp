// The market time machine on a settable market clock: its opening range and boxes, the
// period buttons, moves and pickers with the data limits, auto-refresh and the hub's
// notifications, the requests of each refresh and their failures, the compare box,
// the option buttons, saving under a name and closing.

#include "TimeMachineTestSupport.h"

#include "LogCapture.h"
#include "SettingsDataFile.h"
#include "ZuDateUtils.h"
#include "ZuEditForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

namespace qv::test {
namespace {

using NT = TNotificationType;

// A date as a whole day number, the form in which the window's period holds its ends. The end of a
// period is the day after the last one shown, so 15 March alone runs from D(2024, 3, 15) to
// D(2024, 3, 16).
std::int32_t D(int y, int m, int d) { return static_cast<std::int32_t>(EncodeDate(y, m, d)); }

// The refreshes logged since it was made.
class RefreshCount
{
public:
    // FBase is initialised by Count(), which reads FLog, so FLog must stay declared before FBase.
    // Refreshes logged before this point, such as the one on opening, are left out.
    explicit RefreshCount(TLogCapture& Log) : FLog(Log), FBase(Count()) {}
    // Counts anew at each use, so one object can be compared again and again as a test goes on.
    // The log must be capturing Debug messages, or the count stays at 0.
    operator int() const { return Count() - FBase; }

private:
    // The text matches the end of the refresh message and leaves out the window's name, so
    // refreshes of every open window are counted together.
    int Count() const { return FLog.Count(TLogLevel::Debug, "> refresh UI"); }
    TLogCapture& FLog;
    int FBase;
};

// Fixes the market clock at noon on Friday 15 March 2024 and refills the unit registry for each
// test. Every expected date below follows from that day.
class MarketTimeMachine : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        // Must come before a window is opened, because the window builds its tree from the
        // registry. It also restores the registry after the test that empties it.
        FillTimeMachineRegistry();
    }
    // Without a DUID and with date 0 the window opens on its default range; a date opens it on
    // that one day.
    TMarketTimeMachineForm* Open(const QString& DUID = {}, TDateTime Date = 0)
    {
        return Context.Open(QStringLiteral("Test Machine"), DUID, Date);
    }
    // Sets both pickers as a user types them, then "Apply".
    static ::testing::AssertionResult Apply(TMarketTimeMachineForm& form, std::int32_t first, std::int32_t last)
    {
        // Both days are inclusive here, while the window's period ends a day later: applying 1 to
        // 10 March gives a ToDate of 11 March.
        form.DtpFrom->setDate(DayToDate(first));
        form.DtpTo->setDate(DayToDate(last));
        return Click(form.BtnApply);
    }
    // The code of the pressed period button, such as "D" or "M", or an empty string when none is
    // pressed. A custom range gives "C", although its button is never shown to the user.
    static QString Pressed(TMarketTimeMachineForm& form)
    {
        QAbstractButton* b = form.PeriodButtons->checkedButton();
        return b ? b->text() : QString();
    }
    static QStringList Items(const QComboBox& box)
    {
        QStringList items;
        for (int i = 0; i < box.count(); ++i)
            items << box.itemText(i);
        return items;
    }

    TFixedNow Clock{EncodeDateTime(2024, 3, 15, 2, 0, 0, 0)}; // 12:00 in the market
    // Declared after the clock, so that everything in the context is built, used and destroyed at
    // the fixed time.
    TTimeMachineContext Context;
};

// Covers the state of a freshly opened window, then one opened on a given day with the five-minute
// setting on.
TEST_F(MarketTimeMachine, ANewWindowShowsFourDaysAgoToTwoAheadAsACustomRange)
{
    TMarketTimeMachineForm* form = Open();
    EXPECT_EQ(form->windowTitle(), "Test Machine");
    EXPECT_EQ(form->Period().FromDate, D(2024, 3, 11));
    // Two days ahead is 17 March, and the period ends on the day after it. The picker below shows
    // the 17th itself.
    EXPECT_EQ(form->Period().ToDate, D(2024, 3, 18));
    EXPECT_EQ(form->Period().Period, "C");
    EXPECT_EQ(Pressed(*form), "C");
    // The group still has a checked button, a hidden one, so that a custom range leaves all the
    // visible buttons unpressed.
    EXPECT_FALSE(form->PeriodButtons->checkedButton()->isVisibleTo(form)) << "no visible button pressed";
    EXPECT_EQ(form->DtpFrom->date(), QDate(2024, 3, 11));
    EXPECT_EQ(form->DtpTo->date(), QDate(2024, 3, 17)) << "the last day shown";
    EXPECT_EQ(form->CbInterval->currentText(), "30 minute");
    EXPECT_EQ(form->TimeGranularity(), TInterval::HalfHourlyStartOfPeriodDIP);
    EXPECT_EQ(form->CbAggregation->currentText(), "Avg");
    EXPECT_EQ(Items(*form->CbCompareTo), QStringList({"Compare to", "Clear", "Custom...", "-364 days", "-91 days",
                                                      "-28 days", "-7 days", "-1 day"}));
    EXPECT_TRUE(form->ChkAutoRefresh->isChecked());
    EXPECT_TRUE(form->ChkAutoRefresh->isEnabled());
    EXPECT_GT(form->LastRefreshTime(), 0) << "opening refreshes";
    // The refresh time is put into the menu when the menu is about to show, so the signal is sent
    // by hand before the entry is read.
    emit form->ChartMenu->aboutToShow();
    EXPECT_TRUE(form->MnuLastRefreshed->isVisible());
    EXPECT_TRUE(form->MnuLastRefreshed->text().startsWith("Data refreshed at ")) << form->MnuLastRefreshed->text().toStdString();
    EXPECT_TRUE(form->PanelsShown());
    EXPECT_TRUE(form->MnuOptionPanels->isChecked());
    // One entry hides and shows the panels, and its tick must follow their state both ways.
    form->MnuOptionPanels->trigger();
    EXPECT_FALSE(form->PanelsShown());
    EXPECT_FALSE(form->MnuOptionPanels->isChecked());
    form->MnuOptionPanels->trigger();
    EXPECT_TRUE(form->PanelsShown());
    TTimeMachineContext::Close(form);

    // The interval setting, and a window opened on a day.
    Context.Settings->SetAsBoolean(QStringLiteral("TimeMachine5"), true);
    form = Context.Open(QStringLiteral("On a day"), QString(), D(2024, 2, 29));
    EXPECT_EQ(form->CbInterval->currentText(), "5 minute");
    EXPECT_EQ(form->Period().FromDate, D(2024, 2, 29));
    // 2024 is a leap year, so the day after 29 February is 1 March.
    EXPECT_EQ(form->Period().ToDate, D(2024, 3, 1));
    EXPECT_EQ(Pressed(*form), "D");
    EXPECT_FALSE(form->ChkAutoRefresh->isEnabled()) << "a day in the past";
    TTimeMachineContext::Close(form);
}

// Each case opens a new window, drives it and checks the period, the pressed button, the caption
// and both pickers together, since they all have to agree.
TEST_F(MarketTimeMachine, PeriodButtonsMovesAndPickersAsATable)
{
    const struct
    {
        const char* Name;
        // The drive returns an assertion result so that a click that fails stops the case with its
        // own message, before the dates are compared.
        std::function<::testing::AssertionResult(TMarketTimeMachineForm&)> Drive;
        std::int32_t From, To;
        const char* Code;
        const char* Caption;
    } cases[] = {
        {"Today", [](auto& f) { return Click(f.BtnToday); }, D(2024, 3, 15), D(2024, 3, 16), "D", "15 Mar 2024"},
        {"Today then >>",
         [](auto& f) {
             // The results are chained: the second click is made only if the first succeeded, and
             // the first failure is the one returned.
             auto r = Click(f.BtnToday);
             return r ? Click(f.BtnForward) : r;
         },
         D(2024, 3, 16), D(2024, 3, 17), "D", "16 Mar 2024"},
        {"Today then +> twice",
         [](auto& f) {
             // Extending moves only the end: from one day, 15 March, to three, the 15th to the
             // 17th. The code stays "D", and the caption changes from one date to a range.
             auto r = Click(f.BtnToday);
             r = r ? Click(f.BtnExtendForward) : r;
             return r ? Click(f.BtnExtendForward) : r;
         },
         D(2024, 3, 15), D(2024, 3, 18), "D", "15 Mar 2024..17 Mar 2024"},
        {"M on 20 February",
         [](auto& f) {
             // "M" takes the whole month around the applied days, so 20 to 22 February becomes 1
             // February to 1 March.
             auto r = Apply(f, D(2024, 2, 20), D(2024, 2, 22));
             return r ? Click(Find<QToolButton>(f, "BtnPeriodM")) : r;
         },
         D(2024, 2, 1), D(2024, 3, 1), "M", "Feb 2024"},
        {"M on 20 February then >>",
         [](auto& f) {
             // A month moves by calendar months and not by its number of days: after February's 29
             // days comes the whole of March, with 31.
             auto r = Apply(f, D(2024, 2, 20), D(2024, 2, 22));
             r = r ? Click(Find<QToolButton>(f, "BtnPeriodM")) : r;
             return r ? Click(f.BtnForward) : r;
         },
         D(2024, 3, 1), D(2024, 4, 1), "M", "Mar 2024"},
        {"F on 10 March 2024",
         [](auto& f) {
             // The financial year starts on 1 July and is named after the year it ends in, so 10
             // March 2024 falls in "Fin 2024", from 1 July 2023 to 1 July 2024.
             auto r = Apply(f, D(2024, 3, 10), D(2024, 3, 10));
             return r ? Click(Find<QToolButton>(f, "BtnPeriodF")) : r;
         },
         D(2023, 7, 1), D(2024, 7, 1), "F", "Fin 2024"},
        {"a custom ten days moved back",
         [](auto& f) {
             // A custom range moves by its own length. 1 to 10 March is ten days, so moving back
             // gives 20 to 29 February, ending the day before the old start.
             auto r = Apply(f, D(2024, 3, 1), D(2024, 3, 10));
             return r ? Click(f.BtnBack) : r;
         },
         D(2024, 2, 20), D(2024, 3, 1), "C", "20 Feb 2024..29 Feb 2024"},
        {"1 January to 31 December",
         [](auto& f) { return Apply(f, D(2023, 1, 1), D(2023, 12, 31)); }, D(2023, 1, 1), D(2024, 1, 1), "Y",
         "Cal 2023"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMarketTimeMachineForm* form = Open();
        ASSERT_TRUE(c.Drive(*form));
        EXPECT_EQ(form->Period().FromDate, c.From);
        EXPECT_EQ(form->Period().ToDate, c.To);
        EXPECT_EQ(Pressed(*form), c.Code);
        EXPECT_EQ(form->Period().Caption(), c.Caption);
        EXPECT_EQ(form->DtpFrom->date(), DayToDate(c.From));
        // The period's end is exclusive and the picker shows the last day, hence one day less.
        EXPECT_EQ(form->DtpTo->date(), DayToDate(c.To - 1));
        TTimeMachineContext::Close(form);
    }

    // A whole year offers no "Yearly"; a picker change alone does not refresh.
    TLogCapture log;
    // Must be set before counting, because refreshes are logged as Debug messages.
    log.SetLevel(TLogLevel::Debug);
    TMarketTimeMachineForm* form = Open();
    const RefreshCount refreshes(log);
    form->DtpFrom->setDate(QDate(2023, 1, 1));
    form->DtpTo->setDate(QDate(2023, 12, 31));
    EXPECT_EQ(refreshes, 0);
    // The pressed button follows the pickers at once, before "Apply": 1 January to 31 December is
    // recognised as a calendar year.
    EXPECT_EQ(Pressed(*form), "Y");
    // An interval as long as the whole range is left out, as "Yearly" would give a single point.
    EXPECT_EQ(Items(*form->CbInterval),
              QStringList({"5 minute", "30 minute", "Daily", "Weekly", "Monthly", "Quarterly"}));
    ASSERT_TRUE(Click(form->BtnApply));
    EXPECT_EQ(refreshes, 1);
    // Unlike a picker, the interval box refreshes as soon as its choice changes.
    ASSERT_TRUE(Choose(form->CbInterval, "Monthly"));
    EXPECT_EQ(form->TimeGranularity(), TInterval::Monthly);
    EXPECT_EQ(refreshes, 2);
    TTimeMachineContext::Close(form);
}

// Two different limits are tested. Checking certain series shortens the range and keeps its end,
// while too fine an interval over a long range is replaced by a coarser one and the range is kept.
TEST_F(MarketTimeMachine, DataLimitsCutTheRangeOrCoarsenTheInterval)
{
    // Four months with an FCAS leaf: the last three before the end.
    TMarketTimeMachineForm* form = Open();
    ASSERT_TRUE(Apply(*form, D(2023, 9, 1), D(2023, 12, 31)));
    ASSERT_TRUE(Tick(*form, "FCAS/Queensland/Raise Reg Price"));
    // The range applied was 1 September to 31 December. Counting three months back from its end, 1
    // January 2024, gives 1 October, which happens to be a calendar quarter, so "Q" is pressed
    // below.
    EXPECT_EQ(form->Period().FromDate, D(2023, 10, 1));
    EXPECT_EQ(form->Period().ToDate, D(2024, 1, 1));
    EXPECT_EQ(Pressed(*form), "Q");
    EXPECT_EQ(form->DtpFrom->date(), QDate(2023, 10, 1));
    TTimeMachineContext::Close(form);

    // Trading prices: twelve months.
    form = Open();
    ASSERT_TRUE(Apply(*form, D(2022, 1, 1), D(2023, 12, 31)));
    ASSERT_TRUE(Tick(*form, "Electricity/Victoria/Trading RRP"));
    // Of the two years applied only the second is left: twelve months back from 1 January 2024.
    EXPECT_EQ(form->Period().FromDate, D(2023, 1, 1));
    EXPECT_EQ(Pressed(*form), "Y");
    TTimeMachineContext::Close(form);

    // Two years at five minutes: one step coarser, to the half hours.
    form = Open();
    // Chosen while the range is still the short opening one, so that it is the long range applied
    // next that forces the change.
    ASSERT_TRUE(Choose(form->CbInterval, "5 minute"));
    ASSERT_TRUE(Apply(*form, D(2022, 1, 1), D(2023, 12, 31)));
    EXPECT_EQ(form->CbInterval->currentText(), "30 minute");
    EXPECT_EQ(form->TimeGranularity(), TInterval::HalfHourlyStartOfPeriodDIP);
    EXPECT_EQ(form->Period().FromDate, D(2022, 1, 1)) << "no series limits the range";
    TTimeMachineContext::Close(form);
}

// The kinds a window listens to depend on which series are checked and on whether the range
// reaches into the past, the future or both. They decide which broadcasts refresh it.
TEST_F(MarketTimeMachine, NotificationKindsFollowTheCheckedSeriesAndTheRange)
{
    // A range wholly in the past needs no forecasts, so the five-minute, P30 and STPASA kinds are
    // missing here. A range wholly in the future drops the two dispatch data kinds instead.
    const NT past[] = {NT::ntLatestDispatchDataAvailable, NT::ntDispatchDataAvailable, NT::ntElecDispatchAvailable};
    // To is exclusive, as in the window's period. An empty Kinds means that no broadcast concerns
    // the window, as for a unit's bids over future days.
    const struct
    {
        const char* Path;
        bool Bids;
        std::int32_t From, To; // the range: 0 for the opening one
        std::vector<NT> Kinds;
    } cases[] = {
        {"Electricity/Queensland/Dispatch RRP", false, 0, 0,
         {NT::ntLatestDispatchDataAvailable, NT::ntDispatchDataAvailable, NT::ntP5MinDataAvailable,
          NT::ntP30DataAvailable, NT::ntSTPASADataAvailable, NT::ntElecDispatchAvailable}},
        {"Electricity/Queensland/Dispatch RRP", false, D(2024, 3, 1), D(2024, 3, 10),
         std::vector<NT>(std::begin(past), std::end(past))},
        {"Electricity/Queensland/Dispatch RRP", false, D(2024, 3, 16), D(2024, 3, 20),
         {NT::ntP5MinDataAvailable, NT::ntP30DataAvailable, NT::ntSTPASADataAvailable, NT::ntElecDispatchAvailable}},
        {"Electricity/Victoria/Operational Demand", false, 0, 0,
         {NT::ntOperationalDemandHistoricalUpdate, NT::ntOperationalDemandForecastUpdate}},
        {"Electricity/Victoria/Trading ROP", false, D(2024, 3, 1), D(2024, 3, 10), {NT::ntElecTradingUpdate}},
        {"Electricity/Tasmania/Rooftop PV", false, 0, 0, {NT::ntRooftopPVAvailable}},
        {"Electricity/Heywood/Metered Flow", false, D(2024, 3, 1), D(2024, 3, 10),
         {NT::ntLatestDispatchDataAvailable, NT::ntDispatchDataAvailable}},
        {"Gas/STTM - Sydney/Price", false, 0, 0, {NT::ntGasAvailable}},
        {"Weather/Darwin/Max Temp", false, 0, 0, {NT::ntTempAvailable}},
        {"FCAS/Victoria/Lower 6 sec Price", false, 0, 0, {NT::ntElecDispatchAvailable}},
        {"Dispatchable Units/New South Wales/AGL/Bayswater/BW01", false, 0, 0,
         {NT::ntLatestDispatchScadaDataAvailable, NT::ntDispatchDataAvailable, NT::ntRooftopPVAvailable}},
        {"Dispatchable Units/New South Wales/AGL/Bayswater/BW01", true, D(2024, 3, 16), D(2024, 3, 20), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        TMarketTimeMachineForm* form = Open();
        // The bids mode and the range are set before the series is checked, so the kinds are read
        // after the last change to any of the three.
        if (c.Bids) {
            ASSERT_TRUE(Click(form->BtnBids));
        }
        if (c.From != 0) {
            // Apply takes the last day shown, so the exclusive end is lowered by one: the cases
            // ending at 10 March show up to the 9th.
            ASSERT_TRUE(Apply(*form, c.From, c.To - 1));
        }
        ASSERT_TRUE(Tick(*form, c.Path));
        std::vector<NT> kinds = c.Kinds;
        // The window gives its kinds in sorted order, so the expected ones are sorted too and can
        // be listed above in a readable order.
        std::sort(kinds.begin(), kinds.end());
        EXPECT_EQ(form->Notifications().Kinds(), kinds);
        TTimeMachineContext::Close(form);
    }
}

// A broadcast refreshes the window only when its kind belongs to a checked series, the box is
// ticked and the range is not wholly past. Each condition is switched off in turn.
TEST_F(MarketTimeMachine, TheHubRefreshesALiveRangeOnItsKindsOnlyAndANewDayMovesASavedPeriod)
{
    TLogCapture log;
    // Set before the window is opened, because its first two messages are logged while it opens.
    log.SetLevel(TLogLevel::Debug);
    TMarketTimeMachineForm* form = Open();
    EXPECT_EQ(log.Count(TLogLevel::Debug, "TMarketTimeMachineForm <Test Machine> initialise"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Debug, "TMarketTimeMachineForm <Test Machine> refresh UI"), 1);
    const RefreshCount refreshes(log);
    ASSERT_TRUE(Tick(*form, "Gas/VicGas/Price"));
    ASSERT_EQ(refreshes, 1);
    // The broadcast data names the source of the notification, and that name has to appear in both
    // log lines below.
    Context.Hub->Broadcast(NT::ntGasAvailable, TBroadcastData::Create(QStringLiteral("gas feed")), false);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(log.Count(TLogLevel::Debug, "[Test Machine] - Notification ntGasAvailable from gas feed"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Info, "[Test Machine] - Auto refreshing from gas feed"), 1);
    // The Gas series does not listen to temperatures. The notification is still logged, which
    // shows that it arrived and was passed over.
    Context.Hub->Broadcast(NT::ntTempAvailable, nullptr, false);
    EXPECT_EQ(refreshes, 2) << "a kind of no checked series";
    EXPECT_EQ(log.Count(TLogLevel::Debug, "[Test Machine] - Notification ntTempAvailable"), 1);
    // Unticked, the view is frozen.
    ASSERT_TRUE(Click(form->ChkAutoRefresh));
    Context.Hub->Broadcast(NT::ntGasAvailable, nullptr, false);
    EXPECT_EQ(refreshes, 2);
    // Ticking the box refreshes at once, so that the view catches up with what it missed while
    // frozen.
    ASSERT_TRUE(Click(form->ChkAutoRefresh));
    EXPECT_EQ(refreshes, 3) << "ticking it again refreshes";

    // A wholly past range cannot auto-refresh.
    ASSERT_TRUE(Apply(*form, D(2024, 3, 1), D(2024, 3, 10)));
    EXPECT_FALSE(form->ChkAutoRefresh->isEnabled());
    // Applying the past range has itself refreshed the window, so the count is taken again before
    // the broadcast.
    const int before = refreshes;
    Context.Hub->Broadcast(NT::ntGasAvailable, nullptr, false);
    EXPECT_EQ(refreshes, before);
    TTimeMachineContext::Close(form);

    // A window of a saved relative period follows the market days.
    form = Open();
    // The two numbers are days relative to today: from yesterday, 14 March, to tomorrow, the 16th,
    // which makes the exclusive end the 17th.
    form->LoadPeriod(QStringLiteral("Period,-1,1"));
    EXPECT_TRUE(form->AutoCreated());
    EXPECT_EQ(form->Period().FromDate, D(2024, 3, 14));
    EXPECT_EQ(form->Period().ToDate, D(2024, 3, 17));
    // The clock still stands at 15 March, so the move by one day comes from the notification
    // itself and not from a later time.
    Context.Hub->Broadcast(NT::ntNewDay, nullptr, false);
    EXPECT_EQ(form->Period().FromDate, D(2024, 3, 15));
    EXPECT_EQ(form->Period().ToDate, D(2024, 3, 18));
    EXPECT_EQ(log.Count(TLogLevel::Info, "New day for Test Machine"), 1);
    TTimeMachineContext::Close(form);
}

// The requests are answered by hand, which lets the test hold two of them open, replace them with
// a refresh, answer a cancelled one late and fail a current one.
TEST_F(MarketTimeMachine, EachRefreshSendsItsRequestsAndCancelsTheLastAndAFailureLeavesTheOthers)
{
    TLogCapture log;
    TMarketTimeMachineForm* form = Open();
    EXPECT_EQ(Context.Cache->RequestCount(), 0) << "nothing checked, nothing asked";
    // Generation has one series of one request per region.
    ASSERT_TRUE(Tick(*form, "Electricity/Queensland/Generation"));
    ASSERT_TRUE(Tick(*form, "Electricity/New South Wales/Generation"));
    // Checking the two series has already sent requests. All positions are counted from here, so
    // the test does not depend on how many there were.
    const int b = Context.Cache->RequestCount();
    ASSERT_TRUE(Click(form->BtnToday));
    ASSERT_EQ(Context.Cache->RequestCount(), b + 2);
    EXPECT_EQ(Context.Cache->Request(b).Kind, TFakeAvalancheCallKind::DataRanges);
    EXPECT_EQ(Context.Cache->Request(b).Variables.first().NodeName, "QLD1");
    EXPECT_EQ(Context.Cache->Request(b + 1).Variables.first().NodeName, "NSW1");
    EXPECT_EQ(form->SeriesCount(), 2);
    EXPECT_TRUE(form->ProgressShown());
    // The bar 330 pixels wide in the middle of the chart, the message above it.
    EXPECT_EQ(form->PnlProgress->size(), form->PnlForChart->size());
    EXPECT_EQ(form->PbProgress->width(), 330);
    EXPECT_EQ(form->PbProgress->x(), (form->PnlProgress->width() - 330) / 2);
    EXPECT_EQ(form->LblProgress->x(), form->PbProgress->x());
    EXPECT_LT(form->LblProgress->y(), form->PbProgress->y());
    // One step more than the two series being loaded.
    EXPECT_EQ(form->PbProgress->maximum(), 3);
    // "Today" is a single day, and the message names the last day shown and not the exclusive end,
    // so the same date appears twice.
    EXPECT_EQ(form->LblProgress->text(),
              "Loading data from " + ZuDateUtils::DateToStrOrBlank(D(2024, 3, 15)) + " to " +
                  ZuDateUtils::DateToStrOrBlank(D(2024, 3, 15)) + "...");

    // The next refresh cancels both and asks again.
    ASSERT_TRUE(Click(form->BtnForward));
    ASSERT_EQ(Context.Cache->RequestCount(), b + 4);
    // Both requests of the "Today" refresh are cancelled through their tokens, and the one below
    // belongs to the new refresh.
    EXPECT_TRUE(Context.Cache->Request(b).Token->IsSignalled());
    EXPECT_TRUE(Context.Cache->Request(b + 1).Token->IsSignalled());
    EXPECT_FALSE(Context.Cache->Request(b + 2).Token->IsSignalled());
    // The fake cache can still answer a cancelled request, as a real answer may already be on its
    // way when the refresh starts.
    Context.Cache->Answer(b, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(form->SeriesLoaded(), 0) << "an answer of the old refresh is dropped";

    // One fails: logged and shown, the panel hidden, counted as answered; the other
    // still drawn and the chart finished.
    Context.Cache->Fail(b + 2, std::make_exception_ptr(Exception(QStringLiteral("server busy"))));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.Count(TLogLevel::Error, "TSingleAvalancheCall: server busy"), 1);
    EXPECT_TRUE(form->lblHint->text().contains("server busy")) << form->lblHint->text().toStdString();
    EXPECT_FALSE(form->ProgressShown());
    // The failed request counts as loaded. Otherwise the total of two could never be reached and
    // the chart would not be finished.
    EXPECT_EQ(form->SeriesLoaded(), 1);
    // An answer without data counts as well.
    Context.Cache->Answer(b + 3, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(form->SeriesLoaded(), 2);
    TTimeMachineContext::Close(form);
}

// The box works as a menu that adds to a list: offsets and custom dates collect in the order
// chosen until "Clear" removes them all.
TEST_F(MarketTimeMachine, TheCompareBoxKeepsItsEntries)
{
    TLogCapture log;
    log.SetLevel(TLogLevel::Debug);
    TMarketTimeMachineForm* form = Open();
    const RefreshCount refreshes(log);
    ASSERT_TRUE(Choose(form->CbCompareTo, "-7 days"));
    ASSERT_TRUE(Choose(form->CbCompareTo, "-1 day"));
    ASSERT_TRUE(Choose(form->CbCompareTo, "-7 days"));
    // The second "-7 days" neither adds an entry nor moves the existing one to the end.
    EXPECT_EQ(form->SelectedCompareToDates(), QList<double>({-7, -1}));
    EXPECT_EQ(refreshes, 2) << "a value already there is no change";
    ASSERT_TRUE(AnswerModal([&] { ASSERT_TRUE(Choose(form->CbCompareTo, "Custom...")); },
                            [](QWidget& modal) {
                                // The cast to a reference throws if another kind of window has
                                // opened, so the test cannot fill in the wrong dialog.
                                auto& dialog = dynamic_cast<TEditForm&>(modal);
                                dialog.SetAsDate(0, D(2023, 3, 15));
                                dialog.accept();
                            }));
    // Offsets and dates share one list: an offset is a small negative number of days, a custom
    // date its positive day number.
    EXPECT_EQ(form->SelectedCompareToDates(), QList<double>({-7, -1, static_cast<double>(D(2023, 3, 15))}));
    EXPECT_EQ(form->CbCompareTo->currentText(), "15/03/2023");
    EXPECT_EQ(refreshes, 3);
    // Cancelled: the first item, nothing added.
    ASSERT_TRUE(AnswerModal([&] { ASSERT_TRUE(Choose(form->CbCompareTo, "Custom...")); },
                            [](QWidget& modal) {
                                auto& dialog = dynamic_cast<TEditForm&>(modal);
                                EXPECT_EQ(dialog.AsDate(0), D(2023, 3, 15)) << "starts at the last date";
                                dialog.reject();
                            }));
    // The box returns to its "Compare to" heading, so that it does not go on showing "Custom..."
    // for a date that was never added.
    EXPECT_EQ(form->CbCompareTo->currentIndex(), 0);
    EXPECT_EQ(form->SelectedCompareToDates().size(), 3);
    ASSERT_TRUE(Choose(form->CbCompareTo, "Clear"));
    EXPECT_TRUE(form->SelectedCompareToDates().isEmpty());
    EXPECT_EQ(form->CbCompareTo->currentIndex(), 0);
    // Only "Clear" adds to the earlier three, so the cancelled dialog caused no refresh.
    EXPECT_EQ(refreshes, 4);
    TTimeMachineContext::Close(form);
}

TEST_F(MarketTimeMachine, OptionButtonsFollowTheModeAndPriceBinsAsksTheMainWindow)
{
    TMarketTimeMachineForm* form = Open();
    EXPECT_TRUE(form->BtnGen->isChecked());
    EXPECT_TRUE(form->BtnDivide->isEnabled());
    EXPECT_FALSE(form->BtnMLF->isEnabled());
    EXPECT_FALSE(form->RbLoad->isEnabled());
    // Entering the bids mode unchecks generation, disables the three buttons checked below and
    // enables MLF and the load choice, which is why RbLoad can be clicked only after this.
    ASSERT_TRUE(Click(form->BtnBids));
    EXPECT_FALSE(form->BtnGen->isChecked());
    for (QToolButton* b : {form->BtnDivide, form->BtnBar, form->BtnLine})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(form->BtnMLF->isEnabled());
    ASSERT_TRUE(Click(form->RbLoad));
    EXPECT_EQ(form->BDUDirection(), TPowerFlowDirection::Load);
    ASSERT_TRUE(Click(form->BtnPriceBins));
    ASSERT_TRUE(Click(form->BtnSetupUnitGroups));
    EXPECT_TRUE(Context.Bar.Calls.contains("actConfigureExecute"));
    EXPECT_TRUE(Context.Bar.Calls.contains("OpenDUIDForm(,<none>,true)"));
    // Removes any unit details windows the setup button opened, so that none is left for the next
    // test to find.
    for (const QPointer<TDUIDForm>& details : TFeatureForm::SearchForForms<TDUIDForm>())
        delete details->DockPanel();
    TTimeMachineContext::Close(form);
}

TEST_F(MarketTimeMachine, BadCreationDataAndAMissingRegistryAreReported)
{
    // EXPECT_THROW checks only the type, so the inner handler compares the message first and then
    // throws the same exception on.
    EXPECT_THROW(
        {
            try {
                Context.OpenWith(std::make_unique<TSettingsFormData>(QStringLiteral("Wrong")));
            } catch (const Exception& e) {
                EXPECT_EQ(QString::fromUtf8(e.what()), "Incorrect form data type - expected TMarketTimeMachineFormData");
                throw;
            }
        },
        Exception);
    // The failed opening can leave a window behind without returning a pointer to it, so such
    // windows are searched for and deleted directly.
    for (const QPointer<TMarketTimeMachineForm>& left : TFeatureForm::SearchForForms<TMarketTimeMachineForm>())
        delete left.data();

    // Emptied before the window is opened, as that is when the registry is read. SetUp fills it
    // again for the next test.
    EmptyTimeMachineRegistry();
    // Has to exist before the window is opened, because the warning comes up during opening and
    // would otherwise wait for a user.
    TMessageCapture messages;
    TMarketTimeMachineForm* form = Open();
    ASSERT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(messages.Boxes[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(messages.Boxes[0].Text,
              "Cannot find Market.12.dat file. Please check that this file exists in the application folder.");
    // A missing registry is no reason to refuse: the window still opens, only with an empty tree.
    EXPECT_TRUE(form->TreeManager().Nodes().isEmpty());
    TTimeMachineContext::Close(form);
}

// Saves twice under a name already in the file, first answering No and then Yes, and then closes
// the window's panel with a request outstanding.
TEST_F(MarketTimeMachine, SaveAsksBeforeReplacingWhileFloatingAndClosingClearsTheCache)
{
    TSettingsDataFile file(QStringLiteral("TimeMachines.dat"));
    // Puts a section called "Kept" into the file, so that saving under that name meets an existing
    // entry.
    file.UpdateSection(nullptr, QStringLiteral("Kept"), {QStringLiteral("Period,-1,1")});
    const QString path = file.GetPathAndFileName(nullptr);
    // Reads the raw bytes from disk at each call, so that any rewriting of the file shows, even
    // one that keeps the same sections.
    const auto text = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = text();
    // If the file could not be read, both texts would be empty and the comparison after "No" would
    // pass without proving anything.
    ASSERT_FALSE(before.isEmpty());

    TMarketTimeMachineForm* form = Open();
    TMessageCapture messages;
    messages.AnswerWith(QMessageBox::No);
    ASSERT_TRUE(AnswerModal([&] { ASSERT_TRUE(Click(form->BtnSave)); },
                            [](QWidget& modal) {
                                auto& prompt = dynamic_cast<QInputDialog&>(modal);
                                EXPECT_EQ(prompt.windowTitle(), "Save Time Machine");
                                // The prompt starts with the window's current name, so accepting
                                // it unchanged would save under "Test Machine".
                                EXPECT_EQ(prompt.textValue(), "Test Machine");
                                prompt.setTextValue(QStringLiteral("Kept"));
                                prompt.accept();
                            }));
    ASSERT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(messages.Boxes[0].Text, "Chart Kept is in your Saved Chart list.\n\rWould you like to replace it?");
    // The window may take the new name only once the replacement is agreed to. After "No" its
    // title, its settings ID and the file must all be as before.
    EXPECT_EQ(form->windowTitle(), "Test Machine");
    EXPECT_EQ(form->FormData()->FormSettingsID, "Test Machine");
    EXPECT_EQ(text(), before);

    messages.AnswerWith(QMessageBox::Yes);
    ASSERT_TRUE(AnswerModal([&] { ASSERT_TRUE(Click(form->BtnSave)); },
                            [](QWidget& modal) {
                                auto& prompt = dynamic_cast<QInputDialog&>(modal);
                                prompt.setTextValue(QStringLiteral("Kept"));
                                prompt.accept();
                            }));
    // After "Yes" the title, the settings ID and the dock panel all carry the new name, so a later
    // save goes to the same section.
    EXPECT_EQ(form->windowTitle(), "Kept");
    EXPECT_EQ(form->FormData()->FormSettingsID, "Kept");
    EXPECT_EQ(form->DockPanel()->windowTitle(), "Kept");

    // Closing its panel drops the requests and tells the main window.
    ASSERT_TRUE(Tick(*form, "Electricity/South Australia/Generation"));
    ASSERT_GE(Context.Cache->RequestCount(), 1);
    // Closing the panel may delete the form along with it. The guarded pointer then becomes null,
    // which tells the end of the test whether there is still a window to close.
    const QPointer<TMarketTimeMachineForm> alive(form);
    form->DockPanel()->close();
    // The newest request is the one still waiting, and closing must cancel it so that no answer is
    // delivered to a window that is gone.
    EXPECT_TRUE(Context.Cache->Request(Context.Cache->RequestCount() - 1).Token->IsSignalled());
    EXPECT_TRUE(Context.Bar.Calls.contains("ClearAvalanche"));
    if (alive)
        TTimeMachineContext::Close(alive.data());
}

// Names are made unique at two moments: when a window is opened without one, and when it moves to
// a dashboard that already holds its name.
TEST_F(MarketTimeMachine, NewWindowsAreNamedUniquelyAndOneMovedIntoADashboardHoldingItsNameTakesAnother)
{
    // An empty name asks for the default. The first window takes it as it is and the second gets "
    // 2" added.
    TMarketTimeMachineForm* first = Context.Open(QString());
    TMarketTimeMachineForm* second = Context.Open(QString());
    EXPECT_EQ(first->windowTitle(), "New Market Time Machine");
    EXPECT_EQ(second->windowTitle(), "New Market Time Machine 2");
    TTimeMachineContext::Close(first);
    TTimeMachineContext::Close(second);

    qv::TDashboard& list = Context.Settings->GetDashboards().CreateNewDashboard(QStringLiteral("Trading"));
    // Two classes are called TDashboard, one in the settings and one for the window on screen,
    // hence the full names. Of finds the second from the first.
    ui::TDashboard& trading = *ui::TDashboard::Of(&list);
    trading.Show(true);
    TLogCapture log;
    log.SetLevel(TLogLevel::Debug);
    // Two floating windows may both be called "Prices", as an explicit name is kept on opening.
    // The clash is settled only when they meet in one dashboard.
    first = Context.Open(QStringLiteral("Prices"));
    second = Context.Open(QStringLiteral("Prices"));
    first->MoveToDashboard(trading);
    EXPECT_EQ(first->windowTitle(), "Prices");
    // The dashboard already holds the first "Prices", so the window arriving second is renamed and
    // the one in place is left alone.
    second->MoveToDashboard(trading);
    EXPECT_EQ(second->windowTitle(), "Prices 2");
    EXPECT_EQ(second->FormData()->FormSettingsID, "Prices 2");
    EXPECT_EQ(second->DockPanel()->windowTitle(), "Prices 2");
    // Both moves are logged under "Prices", so the second window's message still carries the name
    // it had before the move.
    EXPECT_EQ(log.Count(TLogLevel::Debug, "TMarketTimeMachineForm <Prices> dashboard changed old="), 2);
    TTimeMachineContext::Close(first);
    TTimeMachineContext::Close(second);
}

} // namespace
} // namespace qv::test
