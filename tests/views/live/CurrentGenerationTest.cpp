// The live generation window over the fake cache and a small registry in the session:
// what it asks the cache, how it groups and totals the answers, its marks and filters,
// rooftop PV, the interval it shows, its layout, the shared sort and "Copy All".

#include "CurrentGeneration.h"

#include "FakeAvalanche.h"
#include "FixedNow.h"
#include "LiveTestSupport.h"
#include "LogCapture.h"
#include "UnitGroups.h"
#include "UnitLines.h"
#include "WindowTestKit.h"
#include "ZuDateUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

namespace qv::test {
namespace {

using U = TDispatchableUnitType;

// Each unit's output at the interval before the shown one and at the shown one.
using TGenOutputs = std::map<QString, std::pair<double, double>>;

// Refills the session's registry with a small market in which many units exist for one rule:
// IGNORED1 and GONE1 must not be asked for, PUMPQ1 is a load that stays out of totals, ROOFQ goes
// through the separate rooftop PV request, and START1, STOP1, TINY1 and LATE1 sit around the
// limits for marks and for idle units. Changing a capacity or region here shifts the captions and
// percentages that the tests spell out.
void FillGenerationRegistry()
{
    const TUnitLine lines[] = {
        {"BIGCOAL1", "Big Coal", "Coal Co", "QLD1", U::Generator, "Black Coal", false, 1000, 0},
        {"SOLARQ1", "Sunny Q", "Sun Co", "QLD1", U::Generator, "Solar", false, 100, 0},
        {"PUMPQ1", "Pump Q", "Hydro Co", "QLD1", U::Load, "Hydro", false, 200, 0},
        {"ROOFQ", "Rooftop", "Rooftop PV", "QLD1", U::RooftopPV, "Solar", false, 3000, 0},
        {"BW01", "Bayswater", "agl energy", "NSW1", U::Generator, "Black Coal", false, 660, 0},
        {"START1", "Starter", "agl energy", "NSW1", U::Generator, "Natural Gas", false, 100, 0},
        {"STOP1", "Stopper", "agl energy", "NSW1", U::Generator, "Natural Gas", false, 100, 0},
        {"TINY1", "Tiny", "small co", "NSW1", U::Generator, "Wind", false, 10, 0},
        {"LATE1", "Late", "small co", "NSW1", U::Generator, "Wind", false, 10, 0},
        {"IGNORED1", "Ignored", "agl energy", "NSW1", U::Generator, "Black Coal", true, 500, 0},
        {"GONE1", "Gone", "agl energy", "NSW1", U::Generator, "Black Coal", false, 500, EncodeDate(2023, 1, 1)},
        {"LOYYB1", "Loy Yang", "Vic Power", "VIC1", U::Generator, "Brown Coal", false, 560, 0},
        {"BATT1", "Big Battery", "Gusty", "SA1", U::Bidirectional, "Battery", false, 150, 0},
        {"GORDON1", "Gordon", "Hydro Tas", "TAS1", U::Generator, "Hydro", false, 430, 0},
    };
    // The units must be added before the lines below look them up by DUID to set what a unit line
    // does not carry.
    RefillMarketData(SessionUnitRegistry(), [&](IMarketData& fresh) {
        AddUnits(fresh, lines);
        fresh.GetUnit("PUMPQ1")->SetDispatchableUnitSubtype(TDispatchableUnitSubtype::Standard);
        fresh.GetUnit("SOLARQ1")->SetScheduleType(TScheduleType::SemiScheduled);
        fresh.GetUnit("ROOFQ")->SetScheduleType(TScheduleType::NonScheduled);
    });
}

// The first number belongs to the interval before the shown one, the second to the shown one, so
// the movement is second minus first: BIGCOAL1 moves 250 - 240 = 10 MW. ROOFQ is missing on
// purpose, as its estimates are passed to Answer separately. The fractions are there for the
// rounding checks.
const TGenOutputs GenDefaultOutputs = {
    {"BIGCOAL1", {240, 250}}, {"SOLARQ1", {0, 0}}, {"PUMPQ1", {-50, -50}}, {"BW01", {600.4, 610.5}},
    {"START1", {0, 50}},      {"STOP1", {40, 0}},  {"TINY1", {0.3, 0.3}},  {"LATE1", {0.6, 0}},
    {"LOYYB1", {500, 480}},   {"BATT1", {-20, 30}}, {"GORDON1", {100, 100}}};

// Runs the window against a fake cache that holds requests until the test answers them. A test
// sets the stored settings, opens the form, which sends a unit request followed by a rooftop PV
// request, calls Answer, and then reads the lists. Settings meant to affect the first request have
// to be set before Open.
class CurrentGeneration : public ThemeTest
{
protected:
    // All of this has to be in place before a form opens, as opening already sends requests to the
    // registered cache. DispatchScadaTime is the interval that "Live" stands for, which is why
    // ShownTime() starts out as Dispatch.
    void SetUp() override
    {
        ThemeTest::SetUp();
        FillGenerationRegistry();
        Live.Model.Snapshot->DispatchScadaTime = Dispatch;
        TContainer::Global().RegisterInstance<IAvalanche>(Cache);
    }
    void TearDown() override
    {
        // The container is global and would otherwise keep this test's cache registered for the
        // tests that follow.
        TContainer::Global().Unregister<IAvalanche>();
        ThemeTest::TearDown();
    }

    TCurrentGenerationForm* Open() { return Live.Open<TCurrentGenerationForm>(); }
    // Deletes the dock panel rather than the form itself; the tests do not touch the form pointer
    // after this.
    static void Close(TCurrentGenerationForm* form) { delete form->DockPanel(); }

    // The last unit request answered with the outputs at the window's interval, the
    // rooftop PV request with half-hour estimates (time, MW) per unit.
    void Answer(const TCurrentGenerationForm& form, const TGenOutputs& outputs = GenDefaultOutputs,
                const std::map<QString, QList<std::pair<TDateTime, double>>>& rooftop = {}, qsizetype request = -1,
                TDateTime at = 0)
    {
        // A fatal assertion in a helper leaves only the helper, so the test goes on with
        // unanswered lists after a failure here.
        ASSERT_GE(Cache->RequestCount(), 2);
        // Requests come in pairs, units and then rooftop PV, so the newest unit request is the
        // last but one. A given index must likewise be that of a unit request, as the one after it
        // is answered with the rooftop estimates.
        const qsizetype units = request >= 0 ? request : Cache->RequestCount() - 2;
        // A late answer needs its own time, since the form may have moved to another interval by
        // then.
        const TDateTime time = at > 0 ? at : form.ShownTime();
        QList<TDatumEnumerable> series;
        // One series per requested unit, in the order of the request. A unit without outputs gets
        // an empty series instead of being skipped, because the window drops an answer with fewer
        // series than units.
        for (const TSeriesSpec& spec : Cache->Request(units).Variables) {
            QList<ITimeSeriesDatumPtr> values;
            const auto found = outputs.find(spec.NodeName);
            if (found != outputs.end()) {
                // NaN leaves that interval's datum out, so a unit can have a value for only one of
                // the two.
                const auto add = [&](TDateTime at, double mw) {
                    if (!std::isnan(mw))
                        values << MakeDatum<TFloatTimeSeriesDatum>(mw, TDatePeriod::CreateFromTimeEnding(at, 5));
                };
                add(time - 5 * Minute, found->second.first);
                add(time, found->second.second);
            }
            series << TListEnumerable<ITimeSeriesDatumPtr>::Create(values);
        }
        Cache->AnswerSeries(units, TListEnumerable<TDatumEnumerable>::Create(series));
        // Rooftop estimates cover half hours, not five minutes, and are likewise matched to the
        // request by position. With the default empty map every rooftop unit gets an empty series.
        QList<TDatumEnumerable> estimates;
        for (const TSeriesSpec& spec : Cache->Request(units + 1).Variables) {
            QList<ITimeSeriesDatumPtr> values;
            const auto found = rooftop.find(spec.NodeName);
            if (found != rooftop.end())
                for (const auto& [at, mw] : found->second)
                    values << MakeDatum<TRooftopPVTimeSeriesDatum>(TDatePeriod::CreateFromTimeEnding(at, 30), mw, 0.0);
            estimates << TListEnumerable<ITimeSeriesDatumPtr>::Create(values);
        }
        Cache->AnswerSeries(units + 1, TListEnumerable<TDatumEnumerable>::Create(estimates));
        // Queued work has to run before the lists can be read; the second pass picks up anything
        // the first one left queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The group row of a region's list whose caption starts with name.
    static QTreeWidgetItem* Group(const TCurrentGenerationForm& form, int region, const QString& name)
    {
        const QTreeWidget* list = form.RegionList(region);
        // Two spaces separate name and totals in a caption. Including them keeps "Hydro" from
        // matching a group such as "Hydro Tas  100 MW (...)".
        for (int g = 0; g < list->topLevelItemCount(); ++g)
            if (list->topLevelItem(g)->text(0).startsWith(name + "  "))
                return list->topLevelItem(g);
        // Marks the test as failed without stopping it; the caller receives null.
        ADD_FAILURE() << "no group " << name.toStdString();
        return nullptr;
    }

    // Each group caption of a region's list, and below it its unit rows' "Unit" texts.
    static QStringList Rows(const TCurrentGenerationForm& form, int region, int column = TCurrentGenerationForm::colUnit)
    {
        // The indent added here is two spaces, and a "Unit" text starts with its own mark: "+",
        // "-" or a space. An unmarked unit therefore reads "   BW01" with three spaces, a starting
        // one "  +START1".
        QStringList rows;
        const QTreeWidget* list = form.RegionList(region);
        for (int g = 0; g < list->topLevelItemCount(); ++g) {
            rows << list->topLevelItem(g)->text(0);
            for (int u = 0; u < list->topLevelItem(g)->childCount(); ++u)
                rows << "  " + list->topLevelItem(g)->child(u)->text(column);
        }
        return rows;
    }

    // Two minutes after the shown interval, less ten hours given as a fraction of a day: 10:35
    // becomes 00:37, the UTC time of 10:37 market time. Declared before Live, so the clock is
    // fixed before the live context is built and released only after it is gone.
    TFixedNow Now{Dispatch + 2 * Minute - 10.0 / 24};
    TLiveContext Live;
    // Shared with the container, while the fixture's own pointer lets tests read requests and
    // answer them.
    std::shared_ptr<TFakeAvalanche> Cache = std::make_shared<TFakeAvalanche>();
};

// Checks the requests themselves, before any answer: which units are named, with which variable
// and source, and over which span of time.
TEST_F(CurrentGeneration, AsksForTheShownUnitsAroundTheIntervalAndRooftopPVAroundItsHalfHours)
{
    Live.Settings->SetAsBoolean("CurrentGenerationIncludeRooftopPV", true);
    TCurrentGenerationForm* form = Open();
    EXPECT_EQ(form->ShownTime(), Dispatch);
    EXPECT_EQ(form->windowTitle(), "Generation at " + ZuDateUtils::DateToStrOrBlank(EncodeDate(2024, 3, 5)) + " 10:35 (EST)");
    ASSERT_EQ(Cache->RequestCount(), 2);
    const TFakeAvalancheRequest& units = Cache->Request(0);
    EXPECT_EQ(units.Kind, TFakeAvalancheCallKind::MultipleDataSeries);
    // For 10:35 the request runs from the period ending 10:30 to the one ending 10:40, which takes
    // in both the shown output and the earlier one needed for the movement.
    EXPECT_EQ(units.StartTime, TDatePeriod::CreateFromTimeEnding(Dispatch - 5 * Minute, 5));
    EXPECT_EQ(units.EndTime, TDatePeriod::CreateFromTimeEnding(Dispatch + 5 * Minute, 5));
    QStringList names;
    for (const TSeriesSpec& spec : units.Variables) {
        EXPECT_EQ(spec.Variable, TVariable::Initial);
        EXPECT_EQ(spec.FileSource, TSeriesFileSource::Dispatch);
        names << spec.NodeName;
    }
    // Sorted so that the check covers which units are asked for and not their order.
    names.sort();
    // Neither the ignored nor the decommissioned unit, nor loads without "Include Loads".
    EXPECT_EQ(names, (QStringList{"BATT1", "BIGCOAL1", "BW01", "GORDON1", "LATE1", "LOYYB1", "SOLARQ1", "START1",
                                  "STOP1", "TINY1"}));
    const TFakeAvalancheRequest& rooftop = Cache->Request(1);
    ASSERT_EQ(rooftop.Variables.size(), 1);
    EXPECT_EQ(rooftop.Variables[0].NodeName, "ROOFQ");
    EXPECT_EQ(rooftop.Variables[0].Variable, TVariable::RooftopPV);
    EXPECT_EQ(rooftop.Variables[0].FileSource, TSeriesFileSource::RESTrooftopPV);
    // From 10:00 to 11:05, so that the half hours ending 10:30 and 11:00, between which 10:35
    // lies, are both within the span.
    EXPECT_EQ(rooftop.StartTime, TDatePeriod::CreateFromTimeEnding(Dispatch - 35 * Minute, 5));
    EXPECT_EQ(rooftop.EndTime, TDatePeriod::CreateFromTimeEnding(Dispatch + 30 * Minute, 5));
    Close(form);
}

// Follows one load and one generator from the registry through to row texts, group captions and
// region label, then switches the base of the percentages.
TEST_F(CurrentGeneration, GroupsAreTotalledWithoutLoadsAndCaptionedByTheChosenPercentageBase)
{
    Live.Settings->SetAsBoolean("CurrentGenerationIncludeLoads", true);
    TCurrentGenerationForm* form = Open();
    Answer(*form);
    // Sorted by output, largest first (a tie in registry order); the scheduled load has
    // a negative capacity and is left out of the totals; the region's output is the base.
    EXPECT_EQ(Rows(*form, 0), (QStringList{"Black Coal  250 MW (100% of 250 MW)", "   BIGCOAL1",
                                           "Hydro  0 MW (0% of 250 MW)", "   PUMPQ1", "Solar  0 MW (0% of 250 MW)",
                                           "   SOLARQ1"}));
    QTreeWidgetItem* hydro = Group(*form, 0, "Hydro");
    ASSERT_NE(hydro, nullptr);
    const QTreeWidgetItem* load = hydro->child(0);
    // The registry holds 200 MW; the window turns the sign for this load, so output and capacity
    // are both negative and -50 of -200 still gives a positive 25 %.
    EXPECT_EQ(load->text(TCurrentGenerationForm::colCap), "  -200");
    EXPECT_EQ(load->text(TCurrentGenerationForm::colMW), "   -50");
    EXPECT_EQ(load->text(TCurrentGenerationForm::colPercent), " 25");
    // 1100 MW is BIGCOAL1's 1000 plus SOLARQ1's 100. PUMPQ1 adds neither its -200 to the capacity
    // nor its -50 to the output.
    EXPECT_EQ(form->RegionLabel(0)->text(), "QLD  Init: 250 MW  Cap: 1100 MW");
    const QTreeWidgetItem* coal = Group(*form, 0, "Black Coal")->child(0);
    EXPECT_EQ(coal->text(TCurrentGenerationForm::colFuel), "Black Coal");
    EXPECT_EQ(coal->text(TCurrentGenerationForm::colCap), "  1000");
    EXPECT_EQ(coal->text(TCurrentGenerationForm::colMove), "    10");
    // A unit's percentage is taken against its own capacity, 250 of 1000, whereas the group
    // caption above measured the same 250 MW against the region's output.
    EXPECT_EQ(coal->text(TCurrentGenerationForm::colPercent), " 25");
    EXPECT_EQ(coal->toolTip(TCurrentGenerationForm::colUnit),
              "Type: Generator\r\nUnit:  BIGCOAL1  (Scheduled)\r\nCapacity:  1000 MW\r\nParticipant:  Coal Co\r\n"
              "Fuel:  Black Coal\r\nMovement:     10 MW\r\nCurrent:    250 MW");

    // Against the group's capacity: 25 % of 1000 MW; a group without capacity gives 0 %.
    ASSERT_TRUE(Click(Find<QToolButton>(*form, "btnGroupCap")));
    EXPECT_TRUE(Live.Settings->GetAsBoolean("CurrentGenerationGroupCap"));
    Answer(*form);
    // The captions are read after a fresh answer, since the lists are built from answers.
    EXPECT_EQ(Group(*form, 0, "Black Coal")->text(0), "Black Coal  250 MW (25% of 1000 MW)");
    // PUMPQ1 is the only unit in the group and is not counted, so the base is 0 MW; the caption
    // must show 0 % and not the result of a division by zero.
    EXPECT_EQ(Group(*form, 0, "Hydro")->text(0), "Hydro  0 MW (0% of 0 MW)");
    Close(form);
}

// Marks compare the two intervals: START1 goes from 0 to 50 and gets "+", STOP1 from 40 to 0 and
// gets "-". BW01 runs in both and TINY1 stays at 0.3, so neither has a mark.
TEST_F(CurrentGeneration, UnitsShowTheirStartAndStopMarksAndGeneratingOnlyHidesIdleUnits)
{
    TCurrentGenerationForm* form = Open();
    Answer(*form);
    const QStringList nsw = Rows(*form, 1);
    EXPECT_TRUE(nsw.contains("  +START1"));
    EXPECT_TRUE(nsw.contains("  -STOP1"));
    EXPECT_TRUE(nsw.contains("   BW01"));
    EXPECT_TRUE(nsw.contains("   TINY1"));
    // Rounded halves away from zero: 610.5 MW shows 611, the move 10.1 shows 10.
    const QStringList outputs = Rows(*form, 1, TCurrentGenerationForm::colMW);
    // Two of the five spaces are the indent from Rows; the column's own text is padded to six
    // characters.
    EXPECT_TRUE(outputs.contains("     611"));

    ASSERT_TRUE(Click(Find<QToolButton>(*form, "btnGeneratingOnly")));
    EXPECT_TRUE(Live.Settings->GetAsBoolean("CurrentGenerationGenerating"));
    Answer(*form);
    const QStringList generating = Rows(*form, 1);
    // TINY1 has 0.3 MW in both intervals and counts as idle. LATE1 is at 0 now but had 0.6 before,
    // which is enough to keep it, as STOP1's earlier 40 MW does. LATE1 also has no stop mark, so
    // 0.6 to 0 does not count as stopping.
    EXPECT_FALSE(generating.contains("   TINY1"));
    EXPECT_TRUE(generating.contains("   LATE1"));
    EXPECT_TRUE(generating.contains("  -STOP1"));
    Close(form);
}

// Combines the two filters: a unit group of BW01 alone removes the other units of every region,
// yet the rooftop unit, which is not in the group, stays listed.
TEST_F(CurrentGeneration, RooftopPVIsReadBetweenItsHalfHoursAndNoUnitGroupHidesIt)
{
    Live.Settings->SetAsBoolean("CurrentGenerationIncludeRooftopPV", true);
    IUnitGroups& groups = *Live.Settings->GetUnitGroups();
    groups.AddGroup("NSW coal", std::make_shared<QStringList>(QStringList{"BW01"}));
    Live.Settings->SetAsString("CurrentGeneration.UnitGroup", "NSW coal");
    TCurrentGenerationForm* form = Open();
    EXPECT_EQ(Find<QComboBox>(*form, "cbUnitGroup")->currentText(), "NSW coal");
    const TDateTime half = EncodeDateTime(2024, 3, 5, 10, 30, 0, 0);
    // The times are period ends: 40 MW at 10:00, 100 at 10:30 and 160 at 11:00. The shown value is
    // 100 + 60 * 5 / 30 = 110, and the earlier interval falls exactly on the 10:30 estimate.
    Answer(*form, GenDefaultOutputs, {{"ROOFQ", {{half - 30 * Minute, 40}, {half, 100}, {half + 30 * Minute, 160}}}});
    // 10:35 is a sixth of the way to 11:00: 110 MW, 100 MW five minutes before.
    const auto found = form->UnitData().constFind("ROOFQ");
    ASSERT_NE(found, form->UnitData().constEnd());
    // Compared with a tolerance because times are fractions of a day, so the interpolated share is
    // not exact.
    EXPECT_NEAR(found->InitialMW, 110, 1e-6);
    EXPECT_NEAR(found->PrevInitialMW, 100, 1e-6);
    // BIGCOAL1 and SOLARQ1 have outputs in this answer too but are outside the group, so rooftop
    // PV makes up the region's whole 110 MW.
    EXPECT_EQ(Rows(*form, 0), (QStringList{"Solar  110 MW (100% of 110 MW)", "   ROOFQ"}));
    EXPECT_EQ(Rows(*form, 1), (QStringList{"Black Coal  611 MW (100% of 611 MW)", "   BW01"}));

    // One estimate only: the unit is not listed. "<none>" lists every unit again.
    form->RefreshDisplay();
    Answer(*form, GenDefaultOutputs, {{"ROOFQ", {{half, 100}}}});
    EXPECT_TRUE(Rows(*form, 0).isEmpty());
    ASSERT_TRUE(Choose(Find<QComboBox>(*form, "cbUnitGroup"), "<none>"));
    Answer(*form);
    // Two groups with one unit each, BIGCOAL1 and SOLARQ1. PUMPQ1 needs "Include Loads", and ROOFQ
    // has no estimates in this answer.
    EXPECT_EQ(Rows(*form, 0).size(), 4);
    Close(form);
    // Read after the window is gone: the choice lives in the settings, not in the form.
    EXPECT_EQ(Live.Settings->GetAsString("CurrentGeneration.UnitGroup"), "<none>");
}

// Walks the interval through its three kinds of position: "Live", a fixed time of today, and a
// time of an earlier day, whose last entry is the midnight that ends it.
TEST_F(CurrentGeneration, TheIntervalStepsBackAndForwardAndADayBeforeTodayStartsAtFiveAfterMidnight)
{
    TCurrentGenerationForm* form = Open();
    auto* periods = Find<QComboBox>(*form, "cbPeriod");
    auto* next = Find<QAction>(*form, "actNext");
    EXPECT_EQ(periods->currentText(), "Live");
    // Today up to the latest interval: "Live", 00:05 .. 10:35.
    EXPECT_EQ(periods->count(), 1 + 127);
    EXPECT_EQ(periods->itemText(periods->count() - 1), "10:35");
    EXPECT_FALSE(next->isEnabled());

    // Stepping back from "Live" lands on a fixed time and enables the way forward.
    Find<QAction>(*form, "actPrevious")->trigger();
    EXPECT_EQ(form->ShownTime(), Dispatch - 5 * Minute);
    EXPECT_EQ(periods->currentText(), "10:30");
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(form->windowTitle().endsWith(" 10:30 (EST)"));
    next->trigger();
    // Stepping forward onto the latest interval selects "Live" again and not the entry "10:35",
    // although both show the same time.
    EXPECT_EQ(periods->currentText(), "Live");
    EXPECT_FALSE(next->isEnabled());

    auto* date = Find<QDateEdit>(*form, "dtpDate");
    EXPECT_EQ(date->maximumDate(), QDate(2024, 3, 5));
    date->setDate(QDate(2024, 3, 4));
    const TDateTime yesterday = EncodeDate(2024, 3, 4);
    EXPECT_NEAR(form->ShownTime(), yesterday + 5 * Minute, 1e-9);
    // A full day has 24 * 12 = 288 intervals, named by their end, so the list starts at 00:05 and
    // closes with 00:00.
    EXPECT_EQ(periods->count(), 1 + 288);
    EXPECT_EQ(periods->itemText(periods->count() - 1), "00:00");
    EXPECT_EQ(periods->currentText(), "00:05");
    // The last entry is midnight, still yesterday's.
    ASSERT_TRUE(Choose(periods, "00:00"));
    // As a time this is already the start of 5 March. The date box and the title must still say 4
    // March, so neither can be derived from the shown time alone.
    EXPECT_NEAR(form->ShownTime(), yesterday + 1, 1e-9);
    EXPECT_EQ(date->date(), QDate(2024, 3, 4));
    EXPECT_EQ(periods->currentIndex(), 288);
    EXPECT_TRUE(form->windowTitle().startsWith("Generation at " + ZuDateUtils::DateToStrOrBlank(yesterday) + " 00:00"));
    ASSERT_TRUE(Choose(periods, "Live"));
    // "Live" also leaves the earlier day: the list shrinks from 288 times to today's 127.
    EXPECT_EQ(form->ShownTime(), Dispatch);
    EXPECT_EQ(periods->count(), 1 + 127);
    Close(form);
}

// Each case sends a new pair of requests over lists that are already filled, then checks that the
// old rows are still there.
TEST_F(CurrentGeneration, AnswersForAnotherIntervalAShortAnswerAndAFailureLeaveTheListsAsTheyWere)
{
    // Created before the form, so that it also catches errors logged while the form opens.
    TLogCapture log;
    TCurrentGenerationForm* form = Open();
    Answer(*form);
    const QStringList before = Rows(*form, 1);
    ASSERT_FALSE(before.isEmpty());

    // Fewer series than units: nothing rebuilt.
    form->RefreshDisplay();
    // A single empty series for a request that named ten units.
    Cache->AnswerSeries(Cache->RequestCount() - 2,
                        TListEnumerable<TDatumEnumerable>::Create({TListEnumerable<ITimeSeriesDatumPtr>::Create({})}));
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(*form, 1), before);

    form->RefreshDisplay();
    // The exception's message must end up in the log, once, behind the window's own text.
    Cache->Fail(Cache->RequestCount() - 2, std::make_exception_ptr(Exception("server gone")));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.Count(TLogLevel::Error, "Failed to retrieve data for market unit. server gone"), 1);
    EXPECT_EQ(Rows(*form, 1), before);

    // An answer arriving after the interval changed is dropped.
    const QStringList outputs = Rows(*form, 1, TCurrentGenerationForm::colMW);
    form->RefreshDisplay();
    // Taken before the step back, after which the last but one request may no longer be this one.
    const qsizetype stale = Cache->RequestCount() - 2;
    Find<QAction>(*form, "actPrevious")->trigger();
    TGenOutputs other = GenDefaultOutputs;
    // Values unlike any in the lists, so that using the late answer by mistake would show in the
    // "MW" column.
    for (auto& [name, mw] : other)
        mw = {123, 321};
    // Dated 10:35, the interval it was asked for, while the form now shows 10:30.
    Answer(*form, other, {}, stale, Dispatch);
    EXPECT_EQ(Rows(*form, 1, TCurrentGenerationForm::colMW), outputs);
    Close(form);
}

TEST_F(CurrentGeneration, GroupNamesAreCapitalisedWordByWord)
{
    // Words start after a space or a tab only, so "x-ray" becomes "X-ray". Other letters keep
    // their case, runs of separators are preserved, and a leading "é" stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"agl energy", "Agl Energy"}, {"small co", "Small Co"},   {"a\tb  c", "A\tB  C"},
        {"McDonald's", "McDonald's"}, {"x-ray co", "X-ray Co"},   {"", ""},
        {" lead", " Lead"},           {"élan vital", "élan Vital"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TCurrentGenerationForm::CapitaliseWords(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;

    // Grouping 1 is by participant and, as the button below stores it, 2 is by schedule. It is set
    // before Open to check that the form reads it back.
    Live.Settings->SetAsInteger("CurrentGenerationGrouping", 1);
    TCurrentGenerationForm* form = Open();
    EXPECT_TRUE(Find<QToolButton>(*form, "btnParticipant")->isChecked());
    Answer(*form);
    const QStringList nsw = Rows(*form, 1);
    ASSERT_FALSE(nsw.isEmpty());
    // The registry spells it "agl energy". It comes first because its output is far above the 0.3
    // MW of "small co".
    EXPECT_TRUE(nsw[0].startsWith("Agl Energy  "));
    ASSERT_TRUE(Click(Find<QToolButton>(*form, "btnSchedule")));
    EXPECT_EQ(Live.Settings->GetAsInteger("CurrentGenerationGrouping"), 2);
    Answer(*form);
    EXPECT_TRUE(Rows(*form, 1)[0].startsWith("Scheduled  "));
    Close(form);
}

// Regions are addressed by index: 0 is QLD, 1 NSW, 2 VIC, 3 SA and 4 TAS. With three hidden, lists
// 0 and 2 share the width.
TEST_F(CurrentGeneration, HidingThreeRegionsLeavesTwoListsOfHalfTheWidth)
{
    TCurrentGenerationForm* form = Open();
    QWidget* panel = form->DockPanel();
    panel->resize(1208, 600);
    // The panel must be shown, or isVisible() would be false for every list and the checks on
    // hidden regions would prove nothing.
    panel->show();
    for (const char* region : {"btnNSW", "btnSA", "btnTAS"})
        ASSERT_TRUE(Click(Find<QToolButton>(*form, region)));
    EXPECT_FALSE(Live.Settings->GetAsBoolean("CurrentGenerationNSW"));
    QCoreApplication::processEvents();
    const int width = Find<QWidget>(*form, "pnlLists")->width();
    // Eight pixels come off the whole width and eight more off each half; the checks allow one
    // pixel for rounding.
    const int half = (width - 8) / 2 - 8;
    EXPECT_NEAR(form->RegionList(0)->width(), half, 1);
    EXPECT_NEAR(form->RegionList(2)->width(), half, 1);
    EXPECT_FALSE(form->RegionList(1)->isVisible());
    EXPECT_FALSE(form->RegionLabel(1)->isVisible());
    EXPECT_EQ(form->RegionLabel(2)->width(), form->RegionList(2)->width());
    EXPECT_EQ(form->RegionLabel(2)->x(), form->RegionList(2)->x());
    Close(form);
}

// Changes one list and looks at the others, then reopens the form to see that the settings bring
// the layout back.
TEST_F(CurrentGeneration, TheListsShareTheirSortAndColumnWidthsAndTheColumnsMenu)
{
    TCurrentGenerationForm* form = Open();
    Answer(*form);
    QTreeWidget* nsw = form->RegionList(1);
    // Set on the NSW header alone; the loop below expects the other lists to follow.
    nsw->header()->setSortIndicator(TCurrentGenerationForm::colCap, Qt::AscendingOrder);
    for (int r = 0; r < TCurrentGenerationForm::RegionCount; ++r) {
        EXPECT_EQ(form->RegionList(r)->sortColumn(), TCurrentGenerationForm::colCap);
        EXPECT_EQ(form->RegionList(r)->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    }
    // Settings hold plain numbers: the capacity column is 3 and Qt::AscendingOrder is 0.
    // Reordering the columns would change what stored settings mean.
    EXPECT_EQ(Live.Settings->GetAsInteger("CurrentGenerationSortColumn"), 3);
    EXPECT_EQ(Live.Settings->GetAsInteger("CurrentGenerationSortDirection"), 0);
    nsw->setColumnWidth(TCurrentGenerationForm::colUnit, 91);
    EXPECT_EQ(form->RegionList(4)->columnWidth(TCurrentGenerationForm::colUnit), 91);

    Find<QAction>(*form, "actColumnMovement")->trigger();
    EXPECT_TRUE(form->RegionList(3)->isColumnHidden(TCurrentGenerationForm::colMove));
    EXPECT_FALSE(Live.Settings->GetAsBoolean("CurrentGenerationMovement"));
    Close(form);

    // All of it comes back; a stored column of 7 or more reads as "MW".
    Live.Settings->SetAsInteger("CurrentGenerationSortColumn", 7);
    form = Open();
    EXPECT_TRUE(form->RegionList(0)->isColumnHidden(TCurrentGenerationForm::colMove));
    EXPECT_EQ(form->RegionList(2)->sortColumn(), TCurrentGenerationForm::colMW);
    EXPECT_EQ(form->RegionList(2)->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    Close(form);
}

// Hides three regions so that only VIC and TAS remain, then compares the text exactly, including
// the CRLF line ends, the tab that closes each row and the blank line after each region.
TEST_F(CurrentGeneration, CopyAllListsTheShownRegionsByteForByte)
{
    TCurrentGenerationForm* form = Open();
    for (const char* region : {"btnQLD", "btnNSW", "btnSA"})
        ASSERT_TRUE(Click(Find<QToolButton>(*form, region)));
    Answer(*form);
    // LOYYB1 went from 500 to 480 MW, a move of -20, and 480 of 560 is 85.7, shown as 86. GORDON1
    // has 100 of 430, which is 23.3 and shows as 23. The space before each DUID is the place of
    // the start or stop mark.
    const QString expected =
        "Generation at " + ZuDateUtils::DateToStrOrBlank(EncodeDate(2024, 3, 5)) + " 10:35 (EST)\r\n"
        "Group Column\tFuel\tUnit\tCap\tMove\tMW\t%\t\r\n"
        "VIC1\r\n"
        "Brown Coal  480 MW (100% of 480 MW)\r\n"
        "Brown Coal\t LOYYB1\t   560\t   -20\t   480\t 86\t\r\n"
        "\r\n"
        "TAS1\r\n"
        "Hydro  100 MW (100% of 100 MW)\r\n"
        "Hydro\t GORDON1\t   430\t     0\t   100\t 23\t\r\n"
        "\r\n";
    EXPECT_EQ(form->CopyAllText(), expected);
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_F11), QKeyCombination(Qt::ControlModifier, Qt::Key_C)}) {
        // Cleared before each way of copying, so that text left by the previous one cannot pass
        // the check.
        QGuiApplication::clipboard()->clear();
        // The key goes to the VIC list, yet the copied text covers TAS as well.
        QTest::keyClick(form->RegionList(2), key.key(), key.keyboardModifiers());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    }
    QGuiApplication::clipboard()->clear();
    Find<QAction>(*form, "actCopyAll")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    Close(form);
}

// Covers four ways to another window: the details button, its menu entry, a double click on a unit
// and the group setup button. They are checked together at the end through the recorded calls.
TEST_F(CurrentGeneration, AUnitRowOpensItsDetailsAndItsTimeMachine)
{
    TCurrentGenerationForm* form = Open();
    Answer(*form);
    auto* details = Find<QPushButton>(*form, "btnDUIDDetails");
    EXPECT_FALSE(details->isEnabled());
    QTreeWidget* vic = form->RegionList(2);
    vic->expandAll();
    QTreeWidgetItem* unit = vic->topLevelItem(0)->child(0);
    // The signals are emitted directly, so the test does not depend on where a row is drawn.
    emit vic->itemClicked(unit, TCurrentGenerationForm::colUnit);
    EXPECT_EQ(form->SelectedDUID(), "LOYYB1");
    ASSERT_TRUE(Click(details));
    // The button leaves the selection in place, unlike the menu entry below.
    EXPECT_EQ(form->SelectedDUID(), "LOYYB1");
    // The menu's entry clears the selection and hides again.
    auto* menuEntry = Find<QAction>(*form, "actDUIDDetails");
    EXPECT_TRUE(menuEntry->isVisible());
    menuEntry->trigger();
    EXPECT_TRUE(form->SelectedDUID().isEmpty());
    EXPECT_FALSE(menuEntry->isVisible());
    EXPECT_FALSE(details->isEnabled());
    // A group row selects nothing.
    emit vic->itemClicked(vic->topLevelItem(0), 0);
    EXPECT_TRUE(form->SelectedDUID().isEmpty());
    // Opens the time machine from the row itself, although nothing is selected at this point. No
    // answer has arrived since the row was fetched, so the pointer still refers to a row of the
    // list.
    emit vic->itemDoubleClicked(unit, TCurrentGenerationForm::colUnit);
    ASSERT_TRUE(Click(Find<QPushButton>(*form, "btnSetupGroups")));
    EXPECT_EQ(Live.MainWindow.Calls,
              (QStringList{"OpenDUIDForm(LOYYB1,<none>,true)", "OpenDUIDForm(LOYYB1,<none>,true)",
                           QString("NewTimeMachine(LOYYB1,%1,true,New Market Time Machine)").arg(EncodeDate(2024, 3, 5)),
                           "OpenDUIDForm(,<none>,true)"}));
    Close(form);
}

// Looks at two kinds of expansion: a single group the user opened, which must survive a rebuild of
// the list, and the stored "expand all" switch.
TEST_F(CurrentGeneration, ExpandAllExpandsEveryGroupAndAGroupKeepsItsStateAcrossARefresh)
{
    TCurrentGenerationForm* form = Open();
    Answer(*form);
    QTreeWidget* nsw = form->RegionList(1);
    ASSERT_GE(nsw->topLevelItemCount(), 2);
    EXPECT_FALSE(nsw->topLevelItem(0)->isExpanded());
    nsw->topLevelItem(1)->setExpanded(true);
    // The whole caption, totals included, identifies the group, so the second answer has to carry
    // the same outputs.
    const QString kept = nsw->topLevelItem(1)->text(0);
    form->RefreshDisplay();
    Answer(*form);
    // Exactly the kept group may be open; this also catches a refresh that opens the others.
    for (int g = 0; g < nsw->topLevelItemCount(); ++g)
        EXPECT_EQ(nsw->topLevelItem(g)->isExpanded(), nsw->topLevelItem(g)->text(0) == kept) << g;

    auto* expand = Find<QToolButton>(*form, "btnExpandAll");
    ASSERT_TRUE(Click(expand));
    // The button names what the next click does, not the current state.
    EXPECT_EQ(expand->text(), "Collapse All");
    EXPECT_TRUE(Live.Settings->GetAsBoolean("CurrentGenerationExpandAll"));
    form->RefreshDisplay();
    Answer(*form);
    for (int g = 0; g < nsw->topLevelItemCount(); ++g)
        EXPECT_TRUE(nsw->topLevelItem(g)->isExpanded());
    ASSERT_TRUE(Click(expand));
    EXPECT_EQ(expand->text(), "Expand All");
    EXPECT_FALSE(nsw->topLevelItem(0)->isExpanded());
    Close(form);
}

// Uses the shared market file in place of the small registry from SetUp, to meet loads, odd
// spellings of fuels and a region the window has no list for.
TEST_F(CurrentGeneration, OverTheViewsMarketFileLoadsAreListedUncountedAndAnUnknownRegionIsNotListed)
{
    RefillMarketData(SessionUnitRegistry(), [](IMarketData& fresh) { LoadViewsMarketFile(fresh); });
    Live.Settings->SetAsBoolean("CurrentGenerationIncludeLoads", true);
    Live.Settings->SetAsBoolean("CurrentGenerationIncludeRooftopPV", true);
    TCurrentGenerationForm* form = Open();
    ASSERT_EQ(Cache->RequestCount(), 2);
    QStringList units;
    for (const TSeriesSpec& spec : Cache->Request(0).Variables)
        units << spec.NodeName;
    // Not the ignored unit nor the interconnector; the unit of another region is asked.
    EXPECT_EQ(units, (QStringList{"BANDWF1", "BANDWF2", "BILBY1", "ISLAND1", "KOALA1", "KOALA2", "NUMSF1", "NUMSF2",
                                  "QDEM1", "QPUMP1", "WOMBAT1"}));
    ASSERT_EQ(Cache->Request(1).Variables.size(), 1);
    EXPECT_EQ(Cache->Request(1).Variables[0].NodeName, "QLD1RTPV");
    TGenOutputs outputs;
    // With 12 MW for every unit, a group's total tells how many of its units were counted.
    for (const QString& unit : units)
        outputs[unit] = {10, 12};
    const TDateTime half = EncodeDateTime(2024, 3, 5, 10, 30, 0, 0);
    Answer(*form, outputs, {{"QLD1RTPV", {{half, 900}, {half + 30 * Minute, 1200}}}});
    // Loads: the scheduled one with a negative capacity, the demand response one as it
    // is; neither counted.
    EXPECT_EQ(form->RegionLabel(3)->text(), "SA  Init: 0 MW  Cap: 0 MW");
    EXPECT_EQ(Rows(*form, 3, TCurrentGenerationForm::colCap).filter("-240").size(), 1);
    EXPECT_EQ(Rows(*form, 3, TCurrentGenerationForm::colCap).filter("    30").size(), 1);
    // Fuel names are capitalised, not folded: "wind" joins "Wind", "sOLAR" stays apart;
    // rooftop PV at 10:35 is a sixth of the way from 900 to 1200 MW.
    const QStringList vic = Rows(*form, 2);
    // Two units of 12 MW each, which shows that both spellings of wind ended up in one group.
    EXPECT_EQ(vic.filter(QRegularExpression("^Wind  24 MW")).size(), 1) << vic.join('|').toStdString();
    const QStringList qld = Rows(*form, 0);
    EXPECT_EQ(qld.filter(QRegularExpression("^SOLAR  12 MW")).size(), 1) << qld.join('|').toStdString();
    // Rooftop PV gives 900 + 300 / 6 = 950 MW, and one solar unit adds its 12.
    EXPECT_EQ(qld.filter(QRegularExpression("^Solar  962 MW")).size(), 1) << qld.join('|').toStdString();
    QStringList all;
    for (int r = 0; r < TCurrentGenerationForm::RegionCount; ++r)
        all << Rows(*form, r);
    // Its outputs were answered like the others, but no list shows it.
    EXPECT_TRUE(all.filter("ISLAND1").isEmpty());
    Close(form);
}

// Builds the filled window for the gallery. It runs outside the fixture, so it does the setup and
// the answering itself, against a context and cache that other gallery entries may have used
// before.
std::unique_ptr<QWidget> LiveGenerationWindow()
{
    FillGenerationRegistry();
    TLiveContext& live = GalleryContext();
    live.Model.Snapshot->DispatchScadaTime = Dispatch;
    // The gallery's fake cache, kept for the run (the live network's entry keeps one too).
    std::shared_ptr<TFakeAvalanche> cache =
        std::dynamic_pointer_cast<TFakeAvalanche>(TContainer::Global().TryResolve<IAvalanche>());
    // The cast gives null both when no cache is registered and when the registered one is of
    // another type; in either case a fake takes its place.
    if (!cache) {
        cache = std::make_shared<TFakeAvalanche>();
        TContainer::Global().RegisterInstance<IAvalanche>(cache);
    }
    // Set before the form opens, so that its first request already includes loads and its groups
    // come up expanded.
    live.Settings->SetAsBoolean("CurrentGenerationExpandAll", true);
    live.Settings->SetAsBoolean("CurrentGenerationIncludeLoads", true);
    TCurrentGenerationForm* form = live.Open<TCurrentGenerationForm>();
    // Counted from the end, because the shared cache may hold older requests. The rooftop PV
    // request after it is left unanswered.
    const qsizetype units = cache->RequestCount() - 2;
    QList<TDatumEnumerable> series;
    for (const TSeriesSpec& spec : cache->Request(units).Variables) {
        const auto found = GenDefaultOutputs.find(spec.NodeName);
        QList<ITimeSeriesDatumPtr> values;
        if (found != GenDefaultOutputs.end()) {
            values << MakeDatum<TFloatTimeSeriesDatum>(found->second.first,
                                                       TDatePeriod::CreateFromTimeEnding(Dispatch - 5 * Minute, 5));
            values << MakeDatum<TFloatTimeSeriesDatum>(found->second.second, TDatePeriod::CreateFromTimeEnding(Dispatch, 5));
        }
        // Added for units without outputs too, to keep one series per requested unit.
        series << TListEnumerable<ITimeSeriesDatumPtr>::Create(values);
    }
    cache->AnswerSeries(units, TListEnumerable<TDatumEnumerable>::Create(series));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return AsGalleryWindow(form);
}
QV_GALLERY_WINDOW("LiveGeneration", LiveGenerationWindow);

} // namespace
} // namespace qv::test
