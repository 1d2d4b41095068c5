// The forward prices window against the application servers' selection route (which
// checks the bearer token) and the fake cache: the selection cascade, the series it
// adds and their rolled dates, the table, the progress, saving and the hub's reload.
#include "ForwardPrices.h"

#include "LogCapture.h"
#include "PeerFixture.h"
#include "RESTApiPeer.h"
#include "SettingsDataFile.h"
#include "TestSettings.h"
#include "TimeMachineTestSupport.h"
#include "TimeSeriesDatum.h"
#include "ZuQuorvaneAuthState.h"

#include <QInputDialog>
#include <QJsonDocument>
#include <QListWidget>
#include <QSplitter>

namespace qv::test {
namespace {

using FPT = TForwardPricesType;

// The bearer token the canned REST routes accept. SetUp signs in with it, and tests that need a
// refusal sign in with something else.
const QString cToken = QStringLiteral("JWT-forward");

TDateTime Ymd(int y, int m, int d) { return EncodeDate(y, m, d); }

// Installs a whole new TAuth record instead of editing the current one, which the test of a user
// change during a request depends on. TearDown passes an empty token so that no test inherits the
// last one's user.
void SignIn(const QString& jwt)
{
    auto auth = std::make_unique<TAuth>();
    auth->JSONWebToken = jwt;
    TAuthState::Instance().SetAuth(auth);
}

// Deletes the dock panel that holds the form, not the form itself. Tests call it last and treat
// their form pointer as finished from then on.
void Close(TForwardPricesForm* form) { delete form->DockPanel(); }

// One answer serves all three selection routes, so it carries the lists of every window type
// together. Its dates are chosen for their edge cases: "datefrom" lies further back than the
// window allows and "dateto" is empty.
const char* cSelections = R"({"result":{
    "sourceSelection":[{"source":"FEX"}],
    "productTypeSelection":[{"type":"Base"},{"type":"$300 Cap"}],
    "dateSelection":[{"datefrom":"2022-09-01T00:00:00","dateto":""}],
    "expirySelection":[{"expiry":"Q1"},{"expiry":"Q2"}],
    "expiryYearSelection":[{"expiryyear":2025}],
    "regionSelection":[{"region":"NSW"},{"region":"QLD"},{"region":"VIC"}]}})";

// One price of a forward curve: at its term's pseudo date, captioned "<term> <year>".
ITimeSeriesDatumPtr Price(const QString& term, int year, double price)
{
    // The pseudo date stands for the term on a time axis, so prices of different terms can be
    // ordered by time.
    const TDateTime pseudo = TForwardPrices::ExpiryToPseudoDate(term, static_cast<std::uint16_t>(year), false);
    // Half a day is added so that the period lies well inside the pseudo date and not on its
    // midnight edge.
    const TDatePeriod at = TDatePeriod::CreateFromDateTime(pseudo + 0.5, 5);
    // For "Q1" and 2025 the datum gets the code "BNQ1", the term "Q1" and the caption "Q1 2025".
    // The table test looks for that caption in the first column.
    return MakeDatum<TForwardPricesTimeSeriesDatum>(price, at, QStringLiteral("BN") + term, term,
                                                    term + u' ' + QString::number(year));
}

// Wraps prices as the answer of a request, in the order given. The table test passes Q2 before Q1
// to prove that the window does the sorting.
TDatumEnumerable Curve(QList<ITimeSeriesDatumPtr> items) { return TListEnumerable<ITimeSeriesDatumPtr>::Create(items); }

// An answer given to the fake cache reaches the form through the event loop, so tests call this
// between Answer or Fail and reading the form. The passes are repeated because handling one event
// can queue another.
void RunQueuedCalls()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Gives each test a signed-in user, canned selection routes, a fixed market clock and no saved
// forward prices file. Prices do not come from the routes: each test answers the fake cache's
// requests by hand, and so decides when and in what order they arrive.
class ForwardPricesTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        // Peers are shared between tests, so what an earlier test set up on them is cleared before
        // the new routes are added.
        ResetSharedPeers();
        ServeCannedREST(SharedPeers(), cToken,
                        {{QStringLiteral("/api/forwardprices/selectionsbydate"), cSelections},
                         {QStringLiteral("/api/forwardprices/selectionsbyproduct"), cSelections},
                         {QStringLiteral("/api/forwardprices/selectionsirspreads"), cSelections}});
        SignIn(cToken);
        // Removes what an earlier test saved, because the saving test counts the lines of this
        // file.
        QFile::remove(TSettings::GetSettingsDir() + QStringLiteral("ForwardPrices.dat"));
    }
    // Undoes SetUp in reverse: the user first, then the settings, and the base fixture last.
    void TearDown() override
    {
        SignIn({});
        TTestSettings::Close();
        ThemeTest::TearDown();
    }

    // Opens the window through the same factory as any feature form, without its panel or a
    // selection request. The name matters when saving, as it becomes the section heading,
    // "[Forward Test]" by default.
    TForwardPricesForm* Open(FPT type, const QString& name = QStringLiteral("Forward Test"))
    {
        return TFeatureForm::Execute<TForwardPricesForm>(Context.Settings, &Context.Bar, nullptr,
                                                         TDashboardCreateMode::dcmNew, Context.Hub, &Context.Model,
                                                         std::make_unique<TForwardPricesFormData>(name, type));
    }
    // Shows the panel, as the menu's "New Forward Prices" does, and waits for its lists.
    TForwardPricesForm* OpenWithPanel(FPT type)
    {
        TForwardPricesForm* form = Open(type);
        form->ShowPanels();
        // Checked before the wait, because the panel is enabled again as soon as the selection
        // request ends.
        EXPECT_FALSE(form->Panel->isEnabled()) << "the panel waits for the selection request";
        EXPECT_TRUE(WaitForTask(form->SelectionTask()));
        return form;
    }
    static QStringList Items(const QListWidget* box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->item(i)->text();
        return items;
    }
    // Gives the parameters the window sent with a request, read from the subject of the request's
    // first variable. Tests assert the request count first, so that the index exists.
    const TForwardPricesParams& Requested(qsizetype index) const
    {
        const auto* subject =
            dynamic_cast<const TForwardPricesSeriesSubject*>(Context.Cache->Request(index).Variables.at(0).Subject.get());
        EXPECT_NE(subject, nullptr);
        return subject->ForwardPricesParams;
    }

    // Noon on Monday 11 March 2024, market time.
    TFixedNow FNow{Ymd(2024, 3, 11) + 0.5 - 10.0 / 24};
    // Declared after FNow so that the clock is already fixed when the context is built, and is
    // still fixed while the context is destroyed.
    TTimeMachineContext Context;
};

// The spreads window has two region lists, and the second leaves out whatever the first has
// selected. With NSW selected it offers QLD and VIC; after QLD is chosen it offers NSW and VIC.
TEST_F(ForwardPricesTest, TheSelectionListsComeFromTheServerAndCascade)
{
    TForwardPricesForm* form = OpenWithPanel(FPT::fptIRSpreads);
    EXPECT_TRUE(form->Panel->isEnabled());
    EXPECT_EQ(Items(form->LbxSource), QStringList{"FEX"});
    // The cap is shown in the wording users know, and sent as the API names it.
    EXPECT_EQ(Items(form->LbxProductType), (QStringList{"Base", "$500 Cap 5MS"}));
    EXPECT_EQ(Items(form->LbxRegion2), (QStringList{"QLD", "VIC"}));
    ASSERT_TRUE(Choose(form->LbxRegion1, QStringLiteral("QLD")));
    EXPECT_EQ(Items(form->LbxRegion2), (QStringList{"NSW", "VIC"}));
    // An empty "dateto" is yesterday.
    EXPECT_EQ(form->dtpDateTo->date(), QDate(2024, 3, 10));
    // Chosen by its displayed wording on purpose: the request below must carry the API's "$300
    // Cap" instead.
    ASSERT_TRUE(Choose(form->LbxProductType, QStringLiteral("$500 Cap 5MS")));
    ASSERT_TRUE(Click(form->BtnAddSeries));
    ASSERT_EQ(Context.Cache->RequestCount(), 1);
    const TForwardPricesParams& sent = Requested(0);
    EXPECT_EQ(sent.ProductType, QStringLiteral("$300 Cap"));
    EXPECT_EQ(sent.Region1, QStringLiteral("QLD"));
    // Region2 was never chosen by the test. Its list was rebuilt when Region1 changed, and NSW is
    // the first entry left.
    EXPECT_EQ(sent.Region2, QStringLiteral("NSW"));
    EXPECT_EQ(sent.DateTo, Ymd(2024, 3, 10));
    // Spreads are asked for with the no-cache option, while the by-product test below expects a
    // request without it.
    EXPECT_TRUE(Context.Cache->Request(0).FetchOptions.Contains(TAvalancheFetchOptions::foNoCache));
    // The request is deliberately left unanswered, so the progress must still be showing.
    EXPECT_TRUE(form->ProgressShown());
    Close(form);
}

TEST_F(ForwardPricesTest, ByProductOffersYearsAndTheDatesTheServerAllows)
{
    TForwardPricesForm* form = OpenWithPanel(FPT::fptByProduct);
    EXPECT_EQ(Items(form->LbxExpiryYear), QStringList{"2025"});
    // "datefrom" 18 months back is held at 12.
    EXPECT_EQ(form->dtpDateFrom->date(), QDate(2023, 3, 10));
    // The expected code uses the first entry of each list in cSelections, which shows that a new
    // panel starts with those entries selected.
    EXPECT_EQ(form->LblProductCodeValue->text(),
              TForwardPrices::GenerateProductCode(u"FEX", u"Base", u"Q1", 2025, u"NSW"));
    ASSERT_TRUE(Click(form->BtnAddSeries));
    ASSERT_EQ(Context.Cache->RequestCount(), 1);
    EXPECT_EQ(Requested(0).ExpiryYear, 2025);
    // The range ends yesterday, 10 March 2024, and twelve months before that is 10 March 2023. The
    // server's own 1 September 2022 would be earlier, so the limit wins.
    EXPECT_EQ(Requested(0).DateFrom, Ymd(2023, 3, 10));
    EXPECT_FALSE(Context.Cache->Request(0).FetchOptions.Contains(TAvalancheFetchOptions::foNoCache));
    Close(form);
}

// The first load succeeds and fills the lists. The second is refused because the token no longer
// matches, and must neither empty the lists nor leave the panel disabled.
TEST_F(ForwardPricesTest, ARefusedRequestLogsAndLeavesThePanelUsable)
{
    TLogCapture log;
    TForwardPricesForm* form = OpenWithPanel(FPT::fptByDate);
    const QStringList before = Items(form->LbxSource);
    SignIn(QStringLiteral("someone else"));
    // A refused request still counts as a finished task, so the wait succeeds and the failure
    // shows only in the log.
    ASSERT_TRUE(WaitForTask(form->LoadSelections()));
    EXPECT_TRUE(form->Panel->isEnabled());
    EXPECT_EQ(Items(form->LbxSource), before);
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("Failed to retrieve selections: ")), 1);
    Close(form);
}

TEST_F(ForwardPricesTest, AChangeOfUserDuringTheRequestIsHarmless)
{
    TForwardPricesForm* form = Open(FPT::fptByDate);
    // The task is kept so that it can be awaited after the sign-ins below, which run while the
    // request may still be in progress.
    const TBindableTaskPtr task = form->LoadSelections();
    // The request holds its own copy of the token: replacing the record under it is safe.
    for (int i = 0; i < 20; ++i)
        SignIn(i % 2 ? cToken : QStringLiteral("other"));
    // Ends on the accepted token whatever the number of passes in the loop.
    SignIn(cToken);
    ASSERT_TRUE(WaitForTask(task));
    Close(form);
}

// A saved line holds the date shown and the date it was added. On loading, the shown date moves
// along with today, but the line itself must stay as it was.
TEST_F(ForwardPricesTest, ASavedSeriesRollsForwardButKeepsItsSavedLine)
{
    TForwardPricesForm* form = Open(FPT::fptByDate);
    // Added on Friday 8 March for Thursday 7 March; today is Monday 11 March.
    const QStringList section{"FEX,Base,Q1,NSW,2024-03-07,2024-03-08", "Option,ChartType,PricesByDate"};
    form->LoadSettings(section);
    ASSERT_EQ(Context.Cache->RequestCount(), 1);
    // One day before Monday 11 March would be Sunday the 10th. The test expects Friday the 8th, so
    // rolling steps over the weekend.
    EXPECT_EQ(Requested(0).DateTo, Ymd(2024, 3, 8));
    EXPECT_EQ(Requested(0).DateFrom, Ymd(2024, 3, 8));
    EXPECT_EQ(Context.Cache->Request(0).StartTime, TDatePeriod::Create(2024, 3, 8, 1, 5));
    // The end is the first period of the following day, so the request covers 8 March alone.
    EXPECT_EQ(Context.Cache->Request(0).EndTime, TDatePeriod::Create(2024, 3, 9, 1, 5));
    Context.Cache->Answer(0, Curve({Price("Q1", 2025, 101.5)}));
    RunQueuedCalls();
    ASSERT_EQ(form->SeriesCount(), 1);
    EXPECT_TRUE(form->SeriesValues(0).Name().endsWith(ZuDateUtils::DateToStrOrBlank(Ymd(2024, 3, 8))));
    // The window writes back the dates 7 and 8 March, not the rolled one. If the rolled date were
    // written, each save would change the offset that the next load works from.
    EXPECT_EQ(form->SectionLines().first(), section.first());
    EXPECT_FALSE(form->ProgressShown());
    Close(form);
}

// The first series has Q1 and Q2, the second Q2 and Q3. The table joins them into three rows, with
// an empty cell where a series has no price for the term.
TEST_F(ForwardPricesTest, TheTableHasARowPerTermSortedWithEmptyCells)
{
    TForwardPricesForm* form = Open(FPT::fptByDate);
    form->LoadSettings({"FEX,Base,Q1,NSW,2024-03-11,2024-03-11", "FEX,Base,Q1,QLD,2024-03-11,2024-03-11"});
    ASSERT_EQ(Context.Cache->RequestCount(), 2);
    // Q2 comes before Q1 to test the sorting, and 1100.25 is large enough to need a thousands
    // separator.
    Context.Cache->Answer(0, Curve({Price("Q2", 2025, 90), Price("Q1", 2025, 1100.25)}));
    Context.Cache->Answer(1, Curve({Price("Q3", 2025, 80), Price("Q2", 2025, 85)}));
    RunQueuedCalls();
    // Shown after both answers have been handled, so the rows come from the complete set of
    // series.
    form->ShowTable();
    const TDisplayTableModel& table = form->TableModel();
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.Headings().first(), QStringLiteral("Term"));
    EXPECT_EQ(table.Cell(0, 0), QStringLiteral("Q1 2025"));
    EXPECT_EQ(table.Cell(0, 1), QStringLiteral("1,100.25"));
    EXPECT_EQ(table.Cell(0, 2), QString());
    EXPECT_EQ(table.Cell(2, 0), QStringLiteral("Q3 2025"));
    EXPECT_EQ(table.Cell(2, 1), QString());
    EXPECT_EQ(table.Cell(2, 2), QStringLiteral("80.00"));
    Close(form);
}

// A failure counts as an answer for the progress but adds no series. Were it not counted, the
// progress would stay up for good after one failed request.
TEST_F(ForwardPricesTest, OneFailureOfThreeStillHidesTheProgressAtTheThirdAnswer)
{
    TLogCapture log;
    TForwardPricesForm* form = Open(FPT::fptByDate);
    form->LoadSettings({"FEX,Base,Q1,NSW,2024-03-11,2024-03-11", "FEX,Base,Q1,QLD,2024-03-11,2024-03-11",
                        "FEX,Base,Q1,VIC,2024-03-11,2024-03-11"});
    ASSERT_EQ(Context.Cache->RequestCount(), 3);
    Context.Cache->Answer(0, Curve({Price("Q1", 2025, 90)}));
    Context.Cache->Fail(1, std::make_exception_ptr(Exception(QStringLiteral("no prices"))));
    RunQueuedCalls();
    // Two of the three requests are settled at this point, one of them by failing, so the window
    // is still waiting.
    EXPECT_TRUE(form->ProgressShown());
    Context.Cache->Answer(2, Curve({Price("Q1", 2025, 95)}));
    RunQueuedCalls();
    EXPECT_FALSE(form->ProgressShown());
    EXPECT_EQ(form->SeriesCount(), 2);
    EXPECT_EQ(log.Count(TLogLevel::Warn, QStringLiteral("Failed to retrieve prices: no prices")), 1);
    Close(form);
}

TEST_F(ForwardPricesTest, SavingAndReloadingKeepTheSeriesAndOptions)
{
    TForwardPricesForm* form = Open(FPT::fptByDate);
    // Beside one good series, whose quoted region contains a comma, the section holds an
    // unreadable line width and a series line cut short. Neither may stop the rest from loading.
    form->LoadSettings({"FEX,Base,Q1,\"Region, North\",2024-03-11,2024-03-11", "Option,Legend,False",
                        "Option,LineWidth,x", "FEX,Base"});
    // "x" is not a number, so the width is 2.
    EXPECT_EQ(form->LineWidth(), 2);
    Context.Cache->Answer(0, Curve({Price("Q1", 2025, 90)}));
    RunQueuedCalls();
    form->SaveSettings();
    TSettingsDataFile file(QStringLiteral("ForwardPrices.dat"));
    file.Load(nullptr);
    const QStringList saved = file.Lines();
    // The heading comes first, then the one complete series, then the options. The short
    // "FEX,Base" line is not written back.
    ASSERT_EQ(saved.size(), 6);
    EXPECT_EQ(saved[0], QStringLiteral("[Forward Test]"));
    EXPECT_EQ(saved[1], QStringLiteral("FEX,Base,Q1,\"Region, North\",2024-03-11,2024-03-11"));
    EXPECT_EQ(saved[2], QStringLiteral("Option,Legend,False"));

    // Saving a floating window under an existing name asks first; No keeps the file.
    form->ShowPanels();
    ASSERT_TRUE(WaitForTask(form->SelectionTask()));
    TMessageCapture messages;
    messages.AnswerWith(QMessageBox::No);
    // The click does not return until the name prompt is closed, so the prompt is answered from
    // the second function while the first is still running.
    ASSERT_TRUE(AnswerModal([&] { ASSERT_TRUE(Click(form->BtnSave)); },
                            [](QWidget& modal) {
                                auto& dialog = static_cast<QInputDialog&>(modal);
                                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Chart"));
                                dialog.accept();
                            }));
    ASSERT_EQ(messages.Boxes.size(), 1);
    EXPECT_EQ(messages.Boxes[0].Text,
              QStringLiteral("Chart Forward Test is in your Saved Chart list.\n\rWould you like to replace it?"));
    // Loaded again from disk, because the lines held by this object date from before the second
    // save.
    file.Load(nullptr);
    EXPECT_EQ(file.Lines(), saved);

    // The hub's new prices fetch the saved series again, and the shown panel's lists.
    Context.Hub->Broadcast(TNotificationType::ntForwardPricesAvailable, {}, false);
    RunQueuedCalls();
    ASSERT_TRUE(WaitForTask(form->SelectionTask()));
    // One request from loading the section and one from the broadcast. The short line has not led
    // to a request either time.
    ASSERT_EQ(Context.Cache->RequestCount(), 2);
    EXPECT_EQ(Requested(1).Region1, QStringLiteral("Region, North"));
    // The old series is removed as soon as its replacement is asked for, and this second request
    // is never answered.
    EXPECT_EQ(form->SeriesCount(), 0);
    Close(form);
}

// The bad option comes after a valid series line. That no request was sent shows that the whole
// section is read before any prices are fetched.
TEST_F(ForwardPricesTest, AnUnknownChartTypeRaisesItsMessage)
{
    TForwardPricesForm* form = Open(FPT::fptByDate);
    try {
        form->LoadSettings({"FEX,Base,Q1,NSW,2024-03-11,2024-03-11", "Option,ChartType,Daily"});
        ADD_FAILURE() << "Daily must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid forward prices type Daily"));
    }
    EXPECT_EQ(Context.Cache->RequestCount(), 0);
    Close(form);
}

// ---- The gallery ----

std::unique_ptr<QWidget> ForwardPricesWindow(FPT type, const QStringList& section)
{
    // Created once and never deleted, because the gallery keeps the windows that use it.
    static TTimeMachineContext* context = new TTimeMachineContext();
    // A name of its own each time: the gallery keeps the windows it made.
    static int made = 0;
    // The other gallery windows' context may have put its own cache in the container.
    const auto previous = TContainer::Global().TryResolve<IAvalanche>();
    // The window must find this context's cache while it is being made and loaded. The previous
    // one is put back at the end, so that other gallery windows keep their own.
    TContainer::Global().RegisterInstance<IAvalanche>(context->Cache);
    TForwardPricesForm* form = TFeatureForm::Execute<TForwardPricesForm>(
        context->Settings, &context->Bar, nullptr, TDashboardCreateMode::dcmNew, context->Hub, &context->Model,
        std::make_unique<TForwardPricesFormData>(QStringLiteral("Gallery %1").arg(++made), type));
    // The panel's lists are filled straight from the canned JSON, so the gallery needs no server
    // and no sign-in.
    form->ApplySelections(ForwardPricesChart::ReadSelections(
        QJsonDocument::fromJson(QByteArray(cSelections)).object(), type, ZuDateUtils::AESTToday() - 1));
    form->splitOptionsChart->handle(1)->show();
    form->Panel->show();
    form->splitOptionsChart->setSizes({200, 800});
    // The cache is shared by the three windows made here, so its count already includes earlier
    // ones' requests. Only those sent from here on are answered.
    const qsizetype first = context->Cache->RequestCount();
    form->LoadSettings(section);
    for (qsizetype i = first; i < context->Cache->RequestCount(); ++i) {
        // Each further series is drawn 7.5 higher so that the curves do not overlap: Q1 2025 is
        // 110 for the first and 117.5 for the second.
        const double shift = static_cast<double>(i - first) * 7.5;
        context->Cache->Answer(i, Curve({Price("Q1", 2025, 110 + shift), Price("Q2", 2025, 92 + shift),
                                         Price("Q3", 2025, 128 + shift), Price("Q4", 2025, 101 + shift),
                                         Price("Q1", 2026, 105 + shift)}));
    }
    RunQueuedCalls();
    // When nothing was registered before, there is nothing to restore and this context's cache
    // stays in place.
    if (previous)
        TContainer::Global().RegisterInstance<IAvalanche>(previous);
    form->resize(1100, 560);
    return AsGalleryWindow(form);
}

std::unique_ptr<QWidget> ByDate()
{
    return ForwardPricesWindow(FPT::fptByDate, {"FEX,Base,Q1,NSW,2024-03-08,2024-03-08",
                                                "FEX,$300 Cap,Q1,QLD,2024-03-08,2024-03-08"});
}
std::unique_ptr<QWidget> ByProduct()
{
    // A by-product line has the expiry year before the region and three dates instead of two, as
    // it covers a range of days.
    return ForwardPricesWindow(FPT::fptByProduct, {"FEX,Base,Q1,2025,VIC,2024-01-02,2024-03-08,2024-03-08"});
}
std::unique_ptr<QWidget> IRSpreads()
{
    // A spread line names two regions, in the order of the panel's two region lists.
    return ForwardPricesWindow(FPT::fptIRSpreads, {"FEX,Base,Q1,NSW,QLD,2024-03-08,2024-03-08"});
}

} // namespace

QV_GALLERY_WINDOW("ForwardPricesByDate", ByDate);
QV_GALLERY_WINDOW("ForwardPricesByProduct", ByProduct);
QV_GALLERY_WINDOW("ForwardPricesIRSpreads", IRSpreads);

} // namespace qv::test
