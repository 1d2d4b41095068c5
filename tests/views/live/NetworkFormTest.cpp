// The live network window over the fake live model and the fake cache: its time list
// and time choice, its four requests and what their answers fill (the window's own
// values, so that two windows keep theirs), the constraint list and the constrained
// marks, failures, the settings and the region change; and its gallery pictures.

#include "NetworkForm.h"

#include "FakeAvalanche.h"
#include "GenConCompiler.h"
#include "GlobalFunctions.h"
#include "LiveTestSupport.h"
#include "LiveViews.h"
#include "NetworkFixture.h"
#include "NetworkTestContext.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

namespace qv::test::network_form_test {
namespace {

// Drives the live network window against a fake cache that holds its requests until a test answers
// or fails them by index. A load sends four requests in a fixed order: units, region series,
// interconnectors, constraints. A test therefore keeps the index of the first and adds 0 to 3 to
// reach the others. Answers reach the window only through queued calls, so those are run before
// its widgets and live values are checked. The network model is shared between windows, while
// prices, flows and outputs belong to each window. The last part builds two windows for the
// gallery from a context of its own.
const TDateTime Today = EncodeDate(2024, 3, 5);
// The current interval that the time list is expected to begin with. A TDateTime counts in days,
// so Today - 3 below is 2 March and Dispatch + 1 is 10:35 on 6 March.
const TDateTime Dispatch = Today + EncodeTime(10, 35, 0, 0);
constexpr double Minute = 1.0 / MinsPerDay;

TDatumEnumerable Listing(QList<TConstraintValue> values) { return TNetworkContext::Listing(std::move(values)); }
// Needed between answering or failing a request and checking the window; without it the checks
// would still see the values from before the answer.
void RunQueuedCalls() { TNetworkContext::RunQueuedCalls(); }

class NetworkFormTest : public ThemeTest
{
protected:
    TLiveContext Live;
    // Built from Live, so it must be declared after it: members are constructed in this order and
    // destroyed in reverse, which lets Network go while Live still exists.
    TNetworkContext Network{Live};
    TMessageCapture Messages;
};

// Keeps the row order, so comparing the result checks the order of the list as well as its
// contents.
QStringList Items(const QListWidget& list)
{
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.item(i)->text();
    return items;
}

// A list widget can have a current item that is not selected. That case and the lack of a current
// item both give an empty string, so a comparison with an item's text fails for either.
QString Selected(const QListWidget& list)
{
    const QListWidgetItem* item = list.currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

TEST_F(NetworkFormTest, TheTimeListRunsFromTheLatestIntervalDownToMidnight)
{
    TfrmNetwork* form = Network.Open(TLiveNetwork::lnQLD);
    // Today: "< Live >", then the current interval, down to 00:00.
    QStringList today = Items(*form->lbTimes());
    // 129 rows: one for "< Live >", 120 for 00:00 to 09:55 (ten hours of twelve), seven for 10:00
    // to 10:30, and one for 10:35. It is an assertion because the next lines index into the list.
    ASSERT_EQ(today.size(), 1 + 10 * 12 + 7 + 1);
    EXPECT_EQ(today.first(), QStringLiteral("< Live >"));
    EXPECT_EQ(today.at(1), QStringLiteral("10:35"));
    EXPECT_EQ(today.last(), QStringLiteral("00:00"));
    EXPECT_EQ(Selected(*form->lbTimes()), QStringLiteral("< Live >"));

    // An earlier day: 288 intervals from 23:55, no "< Live >".
    form->SetCurrentTime(Today - 3 + EncodeTime(10, 2, 0, 0));
    const QStringList earlier = Items(*form->lbTimes());
    // 24 hours of 12 intervals. The day stops at 23:55 because the interval ending at 24:00 is
    // listed as 00:00 of the following day.
    ASSERT_EQ(earlier.size(), 288);
    EXPECT_EQ(earlier.first(), QStringLiteral("23:55"));
    EXPECT_EQ(earlier.last(), QStringLiteral("00:00"));
    EXPECT_EQ(form->dtpDate()->date(), QDate(2024, 3, 2));
}

TEST_F(NetworkFormTest, SetCurrentTimeSelectsTheIntervalsEndAndLoadsThatInterval)
{
    TfrmNetwork* form = Network.Open(TLiveNetwork::lnQLD);
    // Each case gives the time passed in, then the item, date and interval end expected from it. A
    // time inside an interval goes up to its end, 10:02 to 10:05, while 10:05 is an end already
    // and stays. Rounding up can change the date: 23:57 on 2 March selects 00:00 on 3 March.
    struct Case
    {
        TDateTime time;
        const char* item;
        QDate day;
        TDateTime end;
    } cases[] = {
        {Today - 3 + EncodeTime(10, 2, 0, 0), "10:05", QDate(2024, 3, 2), Today - 3 + EncodeTime(10, 5, 0, 0)},
        {Today - 3 + EncodeTime(10, 5, 0, 0), "10:05", QDate(2024, 3, 2), Today - 3 + EncodeTime(10, 5, 0, 0)},
        // The interval ending at midnight is the next day's first item.
        {Today - 3 + EncodeTime(23, 57, 0, 0), "00:00", QDate(2024, 3, 3), Today - 2},
        {Today + EncodeTime(9, 12, 0, 0), "09:15", QDate(2024, 3, 5), Today + EncodeTime(9, 15, 0, 0)},
        {Today + EncodeTime(10, 35, 0, 0), "10:35", QDate(2024, 3, 5), Today + EncodeTime(10, 35, 0, 0)},
    };
    // One window goes through all the cases, so they also cover moving from an earlier day back to
    // today, where the list has a different length.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        form->SetCurrentTime(c.time);
        EXPECT_EQ(Selected(*form->lbTimes()), QLatin1String(c.item));
        EXPECT_EQ(form->dtpDate()->date(), c.day);
        // The index is fetched anew in each round, so that the request checked belongs to the
        // latest load and not to an earlier case.
        const TFakeAvalancheRequest& units = Network.Cache->Request(Network.First());
        EXPECT_EQ(units.StartTime, TDatePeriod::CreateFromTimeEnding(c.end, 5));
    }
}

TEST_F(NetworkFormTest, ALoadAsksForTheRegionsUnitsSeriesInterconnectorsAndConstraints)
{
    Network.Open(TLiveNetwork::lnQLD, Today - 1 + EncodeTime(10, 5, 0, 0));
    // Guards the indexes first to first + 3 used below.
    ASSERT_GE(Network.Cache->RequestCount(), 4);
    const qsizetype first = Network.First();
    // Joins node name and variable number into one string, for example "QLD1/" and the number, so
    // that a single comparison covers both.
    const auto names = [](const QList<TSeriesSpec>& specs) {
        QStringList out;
        for (const TSeriesSpec& s : specs)
            out << s.NodeName + u'/' + QString::number(static_cast<int>(s.Variable));
        return out;
    };
    // The units in commission on the day only (QLDO1 is decommissioned), of QLD1 only.
    const TFakeAvalancheRequest& units = Network.Cache->Request(first);
    EXPECT_EQ(units.Kind, TFakeAvalancheCallKind::MultipleData);
    QStringList duids;
    for (const TSeriesSpec& s : units.Variables) {
        EXPECT_EQ(s.NodeType, TNodeType::GenUnit);
        EXPECT_EQ(s.Variable, TVariable::Initial);
        EXPECT_EQ(s.FileSource, TSeriesFileSource::Dispatch);
        duids << s.NodeName;
    }
    // Sorted because the order in which the units are asked for is not part of what is checked.
    duids.sort();
    EXPECT_EQ(duids, (QStringList{"QLDC1", "QLDC2", "QLDW1"}));
    EXPECT_EQ(units.StartTime, TDatePeriod::CreateFromTimeEnding(Today - 1 + EncodeTime(10, 5, 0, 0), 5));

    const TFakeAvalancheRequest& region = Network.Cache->Request(first + 1);
    ASSERT_EQ(region.Variables.size(), 6);
    for (const TSeriesSpec& s : region.Variables)
        EXPECT_EQ(s.NodeName, QStringLiteral("QLD1"));
    EXPECT_EQ(region.Variables[0].Variable, TVariable::DispatchRRP);

    const TFakeAvalancheRequest& links = Network.Cache->Request(first + 2);
    // The interconnectors are not limited to the window's region: this QLD window also asks for
    // T-V-MNSP1, which the test network gives to TAS.
    ASSERT_EQ(links.Variables.size(), 18);
    EXPECT_EQ(names(links.Variables).first(), QStringLiteral("N-Q-MNSP1/%1").arg(static_cast<int>(TVariable::Flow)));
    EXPECT_EQ(links.Variables.last().NodeName, QStringLiteral("T-V-MNSP1"));

    const TFakeAvalancheRequest& constraints = Network.Cache->Request(first + 3);
    // Constraints are asked for as a listing through the other kind of cache call, not as one
    // series for each constraint.
    EXPECT_EQ(constraints.Kind, TFakeAvalancheCallKind::Data);
    EXPECT_EQ(constraints.Variables.first().NodeType, TNodeType::Constraints);
    EXPECT_EQ(constraints.Variables.first().Variable, TVariable::Listing);
    EXPECT_EQ(constraints.EndTime, constraints.StartTime + 1);
}

TEST_F(NetworkFormTest, TwoWindowsKeepTheirOwnValuesAndTheGeneratorNodeTextListsEachUnit)
{
    // Both windows are opened before anything is answered, so two loads are outstanding at once
    // and an answer given to the wrong window would show. The indexes q and n must each be taken
    // right after their own window opens, since First() moves on with the next load.
    TfrmNetwork* qld = Network.Open(TLiveNetwork::lnQLD, Today + EncodeTime(10, 5, 0, 0));
    const qsizetype q = Network.First();
    TfrmNetwork* nsw = Network.Open(TLiveNetwork::lnNSW);
    const qsizetype n = Network.First();
    ASSERT_NE(qld, nsw);
    // QLDC2 is left out on purpose, to get the "[no scada]" line in the station's text below.
    Network.AnswerUnits(q, {{"QLDC1", 300}, {"QLDW1", 42.5}});
    Network.AnswerRegion(q + 1, "QLD1", 88.5);
    Network.AnswerLinks(q + 2, "NSW1-QLD1", 321, 600, -500);
    Network.AnswerUnits(n, {{"NSWC1", 11}, {"NSWC2", 12}});
    Network.AnswerRegion(n + 1, "NSW1", -12);
    Network.AnswerLinks(n + 2, "NSW1-QLD1", -50, 600, -500);
    RunQueuedCalls();

    EXPECT_DOUBLE_EQ(qld->DispatchPrice(), 88.5);
    EXPECT_DOUBLE_EQ(nsw->DispatchPrice(), -12);
    EXPECT_EQ(qld->ValueLabel(0)->text(), GlobalFunctions::FormatPrice(88.5, true));
    EXPECT_EQ(qld->ValueLabel(3)->text(), QStringLiteral("n/a")); // no semi-scheduled value
    EXPECT_EQ(qld->ValueLabel(1)->text(), GlobalFunctions::FormatQuantity(static_cast<float>(6543.2), QStringLiteral("MW")));
    // The coal station: QLDC1 has output, QLDC2 none.
    const TNetworkNodeLive& coal = qld->LiveValues().Node(0, 3);
    EXPECT_DOUBLE_EQ(coal.LiveGen, 300);
    // The total adds only units with output, here 300, but the capacity counts both units in
    // commission, 700 + 700, even though QLDC2 has no reading.
    EXPECT_EQ(coal.LiveText, QStringLiteral("\nQLDC1:     300 MW\nQLDC2:     [no scada]\nTotal Gen:  300 MW\nCapacity:   1,400 MW"));
    // QLDO1 has a capacity of 200 but was decommissioned in 2020, so it adds nothing to either
    // sum.
    EXPECT_EQ(qld->LiveValues().Node(0, 8).LiveText,
              QStringLiteral("\nQLDO1:     [not in commission]\nTotal Gen:  0 MW\nCapacity:   0 MW"));
    // 11 + 12 from the two coal units. The first argument is the region's index, 1 for NSW, and
    // the second the node's ID.
    EXPECT_DOUBLE_EQ(nsw->LiveValues().Node(1, 3).LiveGen, 23);
    // The interconnector's node in each region of each window.
    EXPECT_DOUBLE_EQ(qld->LiveValues().Node(0, 7).MWFlow, 321);
    // The NSW window also fills the QLD region's node, with its own answer of -50 and not the 321
    // given to the other window.
    EXPECT_DOUBLE_EQ(nsw->LiveValues().Node(0, 7).MWFlow, -50);
    EXPECT_DOUBLE_EQ(qld->LiveValues().Node(0, 7).ImportLimit, -500);
    // The shared network's live fields are untouched.
    EXPECT_DOUBLE_EQ(Live.Model.Networks.Network()->Regions(0)->Nodes().FindNodeByID(3)->LiveGen(), 0);
    // The local price: the price times the node's loss factor at its output.
    EXPECT_NEAR(qld->LocalPrice(*Live.Model.Networks.Network()->Regions(0)->Nodes().FindNodeByID(4)), 88.5 * 1.02, 1e-9);
}

TEST_F(NetworkFormTest, ConstraintsOfTheIntervalAreListedCountedAndMarkTheirStations)
{
    TfrmNetwork* form = Network.Open(TLiveNetwork::lnQLD);
    const qsizetype q = Network.First();
    const QList<TConstraintValue> listing = {
        {QStringLiteral("#R_SKIP"), 1, 5}, {QStringLiteral("Q_COAL"), 500, 12}, {QStringLiteral("F_Q_WIND"), 10, 3},
        {QStringLiteral("UNKNOWN"), 1, 1}};
    // Only the fourth request is answered, so the list and the marks have to work without the
    // units, the region and the interconnectors.
    Network.Cache->Answer(q + 3, Listing(listing));
    RunQueuedCalls();
    EXPECT_EQ(Items(*form->lbConstraints()), (QStringList{"Q_COAL", "UNKNOWN"}));
    EXPECT_EQ(form->lbConstraints()->item(1)->foreground().color(), TQuorvaneThemes::AdaptColour(QColor(192, 192, 192)));
    // Three of the four entries are kept: "#R_SKIP" is dropped altogether, while "F_Q_WIND" is
    // kept here although the list box leaves it out.
    EXPECT_EQ(form->LiveValues().Constraints.size(), 3);
    // "F_" counts for the marks even when not listed.
    const TNetworkNodeLive& coal = form->LiveValues().Node(0, 3);
    EXPECT_TRUE(coal.Constrained);
    EXPECT_EQ(coal.ConstraintIDs, QStringList{"Q_COAL"});
    const TNetworkNodeLive& wind = form->LiveValues().Node(0, 4);
    EXPECT_TRUE(wind.Constrained);
    // This value does not come straight from the listing, whose numbers for F_Q_WIND are 10 and 3.
    EXPECT_DOUBLE_EQ(wind.ConstraintValue, -1);

    // "Show FCAS" reloads and lists the F_ constraint.
    ASSERT_TRUE(Click(Find<QWidget>(*form, "chkShowFCAS")));
    // The reload has sent new requests, so the index is taken again; q + 3 belongs to the load it
    // replaced.
    Network.Cache->Answer(Network.First() + 3, Listing(listing));
    RunQueuedCalls();
    EXPECT_EQ(Items(*form->lbConstraints()), (QStringList{"Q_COAL", "F_Q_WIND", "UNKNOWN"}));
}

TEST_F(NetworkFormTest, AFailureShowsItsMessageTheOtherAnswersStillApplyAndAnswersAfterCloseAreDropped)
{
    TfrmNetwork* form = Network.Open(TLiveNetwork::lnQLD);
    const qsizetype q = Network.First();
    Network.Cache->Fail(q, std::make_exception_ptr(EInOutError("server down")));
    Network.AnswerRegion(q + 1, "QLD1", 50);
    RunQueuedCalls();
    EXPECT_EQ(Messages.Messages, QStringList{"Error: server down"});
    EXPECT_DOUBLE_EQ(form->DispatchPrice(), 50);
    // One request failed and one was answered: a failure counts towards the progress too, so a
    // failed request does not hold it back.
    EXPECT_EQ(form->Progress(), 2);

    // A superseded load's answers are dropped, and so are those after close.
    form->LoadAndDisplay();
    // Taken before the late answer to the old load, so that the requests of the new load can still
    // be reached after the window is gone.
    const qsizetype next = Network.First();
    // This request of the first load was never answered, so it is still open when the second load
    // supersedes it. The flow must stay 0 and not become 321.
    Network.AnswerLinks(q + 2, "NSW1-QLD1", 321, 600, -500);
    RunQueuedCalls();
    EXPECT_DOUBLE_EQ(form->LiveValues().Node(0, 7).MWFlow, 0);
    // The form pointer must not be used after this. What follows checks only the captured
    // messages: neither the late answer nor the late failure may add to the one already there.
    delete form->DockPanel();
    Network.AnswerRegion(next + 1, "QLD1", 77);
    Network.Cache->Fail(next + 2, std::make_exception_ptr(EInOutError("late")));
    RunQueuedCalls();
    EXPECT_EQ(Messages.Messages.size(), 1);
}

TEST_F(NetworkFormTest, SettingsRoundTripTheViewAndTheRegionChangeRetypesTheDock)
{
    TfrmNetwork* form = Network.Open(TLiveNetwork::lnQLD);
    form->View().Zoom = 2.4;
    // Has a third decimal so that the rounding shows: it is saved as "700.13", and the restored
    // window reads back 700.13, not 700.126.
    form->View().PX = 700.126f;
    form->View().PY = 400.5f;
    ASSERT_TRUE(Click(Find<QWidget>(*form, "chkPrice")));
    // Prices and generation exclude each other: ticking one box clears the other.
    EXPECT_FALSE(Find<QCheckBox>(*form, "chkGeneration")->isChecked());
    form->SaveSettings();
    EXPECT_EQ(Live.Settings->GetAsString("Network.PanCentreX"), QStringLiteral("700.13"));
    EXPECT_EQ(Live.Settings->GetAsString("Network.PanCentreY"), QStringLiteral("400.50"));
    EXPECT_EQ(Live.Settings->GetAsString("Network.ZoomFactor"), QStringLiteral("2.40"));
    EXPECT_TRUE(Live.Settings->GetAsBoolean("Network.ShowPrices"));
    EXPECT_EQ(form->SavePosition(), QStringLiteral("Network.QLD"));

    // A restored window reads the view back; a new one starts at the centre.
    TfrmNetwork* restored = Network.Open(TLiveNetwork::lnVIC, 0, false);
    EXPECT_DOUBLE_EQ(restored->View().Zoom, 2.4);
    EXPECT_FLOAT_EQ(restored->View().PX, 700.13f);
    EXPECT_TRUE(Find<QCheckBox>(*restored, "chkPrice")->isChecked());
    // Without the third argument the window ignores the saved view, although a zoom of 2.40 is in
    // the settings at this point.
    TfrmNetwork* fresh = Network.Open(TLiveNetwork::lnSA);
    EXPECT_DOUBLE_EQ(fresh->View().Zoom, 1.0);

    // Picking TAS: the caption, the dock's type and caption, a new load.
    const qsizetype before = Network.Cache->RequestCount();
    form->lbRegions()->setCurrentRow(4);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Live Network TAS"));
    EXPECT_EQ(form->SavePosition(), QStringLiteral("Network.TAS"));
    ASSERT_TRUE(form->DockedForm() && form->DockedForm()->DashboardFormSettings);
    EXPECT_EQ(form->DockedForm()->DashboardFormSettings->FormType, TFormType::ftLiveNetworkTAS);
    EXPECT_EQ(form->DockedForm()->DashboardFormSettings->PanelCaption, QStringLiteral("Live Network TAS"));
    // The count was taken after the other windows had opened, so the four extra requests come from
    // the region change alone. As indexes start at 0, the new load begins at index before, and
    // before + 1 is its region request.
    EXPECT_EQ(Network.Cache->RequestCount(), before + 4);
    EXPECT_EQ(Network.Cache->Request(before + 1).Variables.first().NodeName, QStringLiteral("TAS1"));

    // The saved layout's forms list names the window by that key.
    TPriceBarServices services;
    // Fills the form classes, which have to be registered before the layout entry can be looked
    // up.
    RegisterLiveViews(services);
    const TFormClasses::TLayoutEntry entry = services.FormClasses.LayoutEntry(*form);
    EXPECT_EQ(entry.List, TLayoutList::llForms);
    EXPECT_EQ(entry.Key, QStringLiteral("Network.TAS"));
}

TEST_F(NetworkFormTest, TheSearchMarksMatchingNodesAndLinesAndTheCancelButtonShowsWithText)
{
    TfrmNetwork* form = Network.Open(TLiveNetwork::lnQLD);
    form->SetSearchText(QStringLiteral("qldw1"));
    // The one match is the wind station. Its name, "QLD Wind WF", does not contain the text, so it
    // is found through its unit QLDW1, and without regard to case.
    EXPECT_EQ(form->SearchSet().size(), 1);
    // isVisibleTo asks whether the button would show if the form did, so the check does not depend
    // on the window being on screen.
    EXPECT_TRUE(Find<QWidget>(*form, "btnCancelSearch")->isVisibleTo(form));
    form->SetSearchText(QStringLiteral("QLD_L"));
    // The four lines QLD_L1 to QLD_L4; no node matches, as the node names have a space after "QLD"
    // and not an underscore.
    EXPECT_EQ(form->SearchSet().size(), 4);
    form->SetSearchText(QString());
    EXPECT_TRUE(form->SearchSet().isEmpty());
    EXPECT_FALSE(Find<QWidget>(*form, "btnCancelSearch")->isVisibleTo(form));
}

// ---- The gallery ----

std::unique_ptr<QWidget> NetworkWindow(bool zoomed)
{
    TNetworkContext* context = &GalleryNetworkContext();
    TLiveContext& live = context->Live;
    if (zoomed) {
        // Two cases in one picture: the outage on QLD_L1 runs from a day before the dispatch time
        // to a day after, so it is under way, while the one on QLD_L2 starts only two days later.
        TNetOutageMap outages;
        outages.insert(QStringLiteral("QLD_L1"), {{1, QStringLiteral("QLDREF"), QStringLiteral("PTP"), Dispatch - 1,
                                                   Dispatch + 1, QStringLiteral("Maintenance")}});
        outages.insert(QStringLiteral("QLD_L2"), {{2, QStringLiteral("QLDBUS"), QStringLiteral("PTP"), Dispatch + 2,
                                                   Dispatch + 3, QStringLiteral("Upgrade")}});
        live.Model.Networks.Network()->SetOutages(outages);
    } else {
        // Clears the outages explicitly, so that this picture does not depend on whether the one
        // with outages was made before it.
        live.Model.Networks.Network()->SetOutages({});
    }
    TfrmNetwork* form = context->Open(TLiveNetwork::lnQLD);
    form->resize(1100, 720);
    // Comes after Open, because there must be a load to answer.
    context->AnswerQLDInterval();
    if (zoomed) {
        form->View().W = 900;
        form->ZoomIn();
        form->ZoomIn();
        form->ZoomIn();
    }
    return AsGalleryWindow(form);
}

QV_GALLERY_WINDOW("LiveNetwork", [] { return NetworkWindow(false); });
QV_GALLERY_WINDOW("LiveNetworkZoomedOutages", [] { return NetworkWindow(true); });

} // namespace
} // namespace qv::test::network_form_test
