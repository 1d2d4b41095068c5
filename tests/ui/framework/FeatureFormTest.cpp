/*
 * Opens feature windows on the floating dashboard and on named ones, and checks that a window, its
 * dock panel and its record in a dashboard stay in step from opening to closing. A test opens a
 * window with a create mode, then reads the record through the window's DockedForm or through the
 * dashboard's DockedForms. Deleting or closing the panel ends the window, and its form data and
 * record go with it. Some inputs reach a window through static members of TDummyForm, such as
 * NextSettingsParam, NextType and FailInitialise, so they must be set before the call that opens
 * it.
 */
#include "DashboardTestSupport.h"

#include "DateTimeCore.h"
#include "ExceptionMessage.h"
#include "FakeLiveModel.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpression>

using namespace qv;
using namespace qv::test;

namespace {

using FeatureFormTest = DashboardTest;

TEST_F(FeatureFormTest, ExecuteTwiceReturnsTheOneInstanceAndFreesTheSecondFormData)
{
    // The form data gets a pointer to this counter and raises it when it is freed: 0 after the
    // first opening, 1 after the second, 2 once the panel is gone.
    int freed = 0;
    TSingleForm* first =
        Open<TSingleForm>(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftAlarms, "Alarms", std::make_unique<TCountedFormData>(&freed));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(freed, 0) << "the window owns its form data";
    // The first window is still open, so no new one is made and the form data passed here has no
    // window to own it.
    TSingleForm* second =
        Open<TSingleForm>(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftAlarms, "Alarms", std::make_unique<TCountedFormData>(&freed));
    EXPECT_EQ(second, first);
    EXPECT_EQ(freed, 1) << "the second form data is freed";
    EXPECT_EQ(Floating().DockedForms().Count(), 1) << "no second window appears";
    EXPECT_TRUE(first->HostForm()->isVisible());
    // The window goes with its panel, so neither first nor second may be used after this line.
    delete first->DockPanel();
    EXPECT_EQ(freed, 2) << "the window frees its form data with itself";
    EXPECT_EQ(Floating().DockedForms().Count(), 0) << "and its record";
}

TEST_F(FeatureFormTest, NewWindowFloatsInANamedPanelAndIsNotYetSaved)
{
    TDummyForm* form = Open(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftTimeMachine, "My chart");
    TQuorvaneFloatingForm* panel = form->DockPanel();
    ASSERT_NE(panel, nullptr);
    // The name is a fixed prefix, the form type's name with an underscore for the space, and 32
    // upper-case hexadecimal digits that keep two panels of one type apart.
    EXPECT_TRUE(QRegularExpression("^LMDPanel_Time_Machine[0-9A-F]{32}$").match(panel->objectName()).hasMatch())
        << panel->objectName().toStdString();
    EXPECT_EQ(form->DockedForm()->DashboardFormSettings->PanelName, panel->objectName());
    EXPECT_EQ(form->DockedForm()->DashboardFormSettings->PanelCaption, "My chart");
    EXPECT_EQ(form->DockedForm()->DashboardFormSettings->FormType, TFormType::ftTimeMachine);
    EXPECT_EQ(form->Dashboard(), &Floating());
    EXPECT_TRUE(panel->isFloating());
    EXPECT_TRUE(panel->isWindow()) << "a floating window is a window of its own";
    EXPECT_EQ(form->HostForm(), static_cast<QWidget*>(panel));
    EXPECT_EQ(panel->size(), QSize(320, 200)) << "at the bounds the window was made with";
    EXPECT_FALSE(form->HasBeenSaved());
    EXPECT_TRUE(Floating().Modified()) << "a never-saved window makes its dashboard modified";
    EXPECT_FALSE(form->Initialising());
    EXPECT_NE(TFeatureForm::MakePanelName("A"), TFeatureForm::MakePanelName("A")) << "each panel its own name";
}

TEST_F(FeatureFormTest, MigrationTextsGiveTheFloatingBounds)
{
    // Fewer than four parts give an empty rectangle, and parts after the fourth are ignored. A
    // part that is no number takes its own default out of 50, 50, 150, 100. So "10,x,300," has
    // four parts, of which the second becomes 50 and the empty last one 100.
    const struct
    {
        const char* Text;
        QRect Bounds;
    } cases[] = {
        {"10,20,300,400", QRect(10, 20, 300, 400)},
        {"10,20,300", QRect(0, 0, 0, 0)},
        {"", QRect(0, 0, 0, 0)},
        {"a,b,c,d", QRect(50, 50, 150, 100)},
        {"10,x,300,", QRect(10, 50, 300, 100)},
        {"5,6,7,8,9", QRect(5, 6, 7, 8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFeatureForm::MigrationBounds(c.Text), c.Bounds) << c.Text;

    // The text is held in a static member, so it has to be in place before Open makes the window.
    // Its last two numbers become the panel's size.
    TDummyForm::NextSettingsParam = "40,30,260,180";
    TDummyForm* form = Open(TDashboardCreateMode::dcmMigration);
    EXPECT_TRUE(form->HasBeenSaved()) << "a migrated window was saved before";
    EXPECT_TRUE(form->DockPanel()->isFloating());
    EXPECT_EQ(form->DockPanel()->size(), QSize(260, 180));
}

TEST_F(FeatureFormTest, CaptionChangeReachesThePanelButNotTheSavedCaption)
{
    TDummyForm* form = Open(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftAlarms, "Alarms");
    // The title moves on to the panel, while PanelCaption in the record keeps the text the window
    // was opened with. A passing count such as "(3)" thus stays out of the settings.
    form->setWindowTitle("Alarms (3)");
    EXPECT_EQ(form->DockPanel()->windowTitle(), "Alarms (3)");
    EXPECT_EQ(form->DockedForm()->DashboardFormSettings->PanelCaption, "Alarms");
}

TEST_F(FeatureFormTest, MoveToDashboardMovesTheRecordAndMarksTheWindowModified)
{
    ui::TDashboard& trading = Named("Trading");
    // The checks after the move need Trading's own window and its dock site, so the dashboard is
    // shown first.
    trading.Show(true);
    TDummyForm* form = Open(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftBindCon, "Constraints");
    // Saving clears the modified mark. Without it the check after the move could not tell whether
    // the move had set it.
    form->SaveSettings();
    ASSERT_FALSE(form->Modified());
    // The address is kept so that the move can be shown to pass on the same record object.
    TDockedForm* record = form->DockedForm();

    form->MoveToDashboard(trading);
    EXPECT_EQ(form->DockedForm(), record) << "the record moves, it is not made anew";
    EXPECT_EQ(form->Dashboard(), &trading);
    EXPECT_EQ(Floating().DockedForms().Count(), 0);
    ASSERT_EQ(trading.DockedForms().Count(), 1);
    EXPECT_EQ(trading.DockedForms()[0].Form, form);
    EXPECT_EQ(form->DockPanel()->parentWidget(), static_cast<QWidget*>(trading.DashboardForm()->DockSite()));
    EXPECT_FALSE(form->DockPanel()->isFloating());
    EXPECT_EQ(form->HostForm(), static_cast<QWidget*>(trading.DashboardForm()));
    EXPECT_EQ(ui::FindByDockPanel(List(), form->DockPanel()), &trading);
    EXPECT_TRUE(form->Modified());
    EXPECT_TRUE(trading.Modified());

    // Moving back takes the panel out of the dock site again and leaves Trading without a record.
    form->MoveToDashboard(Floating());
    EXPECT_EQ(form->Dashboard(), &Floating());
    EXPECT_TRUE(form->DockPanel()->isFloating());
    EXPECT_EQ(trading.DockedForms().Count(), 0);
}

TEST_F(FeatureFormTest, HeaderMenuOffersHelpAndTheOtherShownDashboards)
{
    ui::TDashboard& trading = Named("Trading");
    trading.Show(true);
    Named("Not shown");
    TDummyForm* form = Open(TDashboardCreateMode::dcmNew);
    auto captions = [](const QMenu& menu) {
        QStringList texts;
        for (const QAction* item : menu.actions())
            texts.append(item->text());
        return texts;
    };
    QMenu menu;
    // This entry must be gone after the pop-up is prepared: HeaderMenuPopup rebuilds the menu and
    // does not add to what is there.
    menu.addAction("left from the last pop-up");
    form->HeaderMenuPopup(menu);
    ASSERT_EQ(captions(menu), (QStringList{"Help", "Move to dashboard"}));
    QMenu* move = menu.actions()[1]->menu();
    // Two dashboards are missing on purpose: the one the window is on already, and "Not shown",
    // which was never shown.
    ASSERT_EQ(captions(*move), QStringList{"Trading"});
    // Saved first, so that the modified mark checked below can only come from the move.
    form->SaveSettings();
    move->actions()[0]->trigger();
    EXPECT_EQ(form->Dashboard(), &trading);
    EXPECT_TRUE(form->Modified());

    form->HeaderMenuPopup(menu);
    // The menu was rebuilt, so the submenu is fetched again and the earlier pointer is not used.
    // The choice is now the floating dashboard, as the window sits on Trading.
    move = menu.actions()[1]->menu();
    ASSERT_EQ(captions(*move), QStringList{"Floating windows"});
    move->actions()[0]->trigger();
    EXPECT_EQ(form->Dashboard(), &Floating());
}

TEST_F(FeatureFormTest, DockingIntoADashboardNeedsAnEntryOfTheType)
{
    ui::TDashboard& trading = Named("Trading");
    trading.Show(true);
    // The mode dcmDashBoard looks for settings of the form type that the dashboard already holds.
    // Trading has none, so docking raises, and the message gives the type by its number.
    const QString message = MessageOf<EApplicationException>(
        [&] { Open(TDashboardCreateMode::dcmDashBoard, &trading, TFormType::ftTimeMachine); });
    EXPECT_EQ(message, "Cannot dock form: Dashboard form settings not found for form type = 24");
    // topLevelWidgets returns a list of its own, so deleting a window does not change the list
    // being walked. Other top-level windows are left alone by the cast.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<TFeatureForm*>(window))
            delete window; // the window that could not dock stays created

    const QString twice = MessageOf<EApplicationException>([&] {
        // dcmNew has docked the window on the floating dashboard already, so the explicit DockForm
        // below is the second docking and must raise.
        TDummyForm* dummy = Open(TDashboardCreateMode::dcmNew);
        Floating().DockForm(dummy, std::make_unique<TDashboardFormSettings>());
    });
    EXPECT_EQ(twice, "Cannot dock form: Form already docked for form name = DummyForm");
}

TEST_F(FeatureFormTest, InitialiseThatRaisesLeavesTheWindowCreated)
{
    // The flag is static and read while the window opens, so it is set before Open.
    TDummyForm::FailInitialise = true;
    EXPECT_THROW(Open(TDashboardCreateMode::dcmNew), EApplicationException);
    // Open raised and returned no pointer, so the window is reached through its record. That the
    // record exists shows that docking comes before Initialise. The Initialising mark must be
    // cleared on this path too, or the window would count as half opened for good.
    ASSERT_EQ(Floating().DockedForms().Count(), 1);
    auto* form = qobject_cast<TFeatureForm*>(Floating().DockedForms()[0].Form.data());
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->Initialising());
}

TEST_F(FeatureFormTest, ClosingTheSavedWindowsPanelMarksItsDashboardAndFreesTheWindow)
{
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        TDummyForm* form = Open(TDashboardCreateMode::dcmNew);
        QPointer<TDummyForm> alive(form);
        if (saved)
            form->SaveSettings();
        // Opening a never-saved window marks the dashboard modified, so the mark is cleared just
        // before closing. What is found afterwards comes from the close alone.
        Floating().SetModified(false);
        ASSERT_TRUE(form->DockPanel()->close());
        // Closing only posts the deletion, and no event loop runs here to carry it out. Sending
        // the deferred deletes by hand frees the window before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull()) << "the window goes with its panel";
        EXPECT_EQ(Floating().DockedForms().Count(), 0);
        // A window that was never saved leaves no trace in the saved dashboard, so closing it
        // changes nothing. Closing a saved one does.
        EXPECT_EQ(Floating().Modified(), saved);
    }
}

TEST_F(FeatureFormTest, FontSizeSettingAboveZeroSetsTheWindowsFont)
{
    // A form made outside the dashboards gives the size to fall back on, so the test holds
    // whatever the default font is. Settings 0 and -3 keep that size and 14 replaces it.
    const int design = TDummyForm().font().pointSize();
    for (const int size : {0, -3, 14}) {
        FSettings->SetAsInteger("Text.Font.Size", size);
        TDummyForm* form = Open(TDashboardCreateMode::dcmNew);
        EXPECT_EQ(form->font().pointSize(), size > 0 ? size : design) << size;
    }
}

TEST_F(FeatureFormTest, UniqueCaptionsCountOnFromATrailingNumber)
{
    ui::TDashboard& trading = Named("Trading");
    trading.Show(true);
    OpenIn(trading, TFormType::ftTimeMachine, "Chart");
    OpenIn(trading, TFormType::ftTimeMachine, " chart 2 ");
    OpenIn(trading, TFormType::ftTimeMachine, "Prices 7");
    // Names are compared without case and without outer spaces. "Chart" clashes, and " chart 2 "
    // takes number 2, so the next free one is 3. "Chart 2" counts on from its own number, also to
    // 3, and does not become "Chart 2 2". "Prices" stays as it is, because only "Prices 7" is
    // open.
    const std::pair<const char*, const char*> cases[] = {
        {"Other", "Other"},     {"Chart", "Chart 3"},   {"CHART", "CHART 3"},
        {"Chart 2", "Chart 3"}, {"Prices 7", "Prices 8"}, {"Prices", "Prices"},
    };
    for (const auto& [base, unique] : cases)
        EXPECT_EQ(trading.GenerateUniqueDockedFormName(base), unique) << base;
    EXPECT_EQ(trading.DockedFormNameCount("CHART 2"), 1);
}

} // namespace

namespace {

TEST_F(FeatureFormTest, SearchForFormsListsTheOpenWindowsOfAClassInCreationOrder)
{
    // Windows of earlier tests may still wait for their deletion: only ours count.
    const auto captions = [](const auto& forms) {
        // A null entry is kept as "(closed)", so the length and order of the list stay visible.
        // mid(7) cuts the seven characters of "Search ".
        QStringList out;
        for (const auto& form : forms)
            if (!form || form->windowTitle().startsWith(QStringLiteral("Search ")))
                out << (form ? form->windowTitle().mid(7) : QStringLiteral("(closed)"));
        return out;
    };
    TDummyForm* first = Open(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftTimeMachine, "Search First");
    Open<TSingleForm>(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftAlarms, "Search Single");
    TDummyForm* third = Open(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftTimeMachine, "Search Third");
    // Raising a window changes the screen's stacking, not the order of creation.
    first->HostForm()->raise();
    third->HostForm()->lower();
    // TSingleForm counts as a TDummyForm here, so a search by a base class finds the windows of
    // derived classes too.
    EXPECT_EQ(captions(TFeatureForm::SearchForForms<TDummyForm>()), QStringList({"First", "Single", "Third"}));
    EXPECT_EQ(captions(TFeatureForm::SearchForForms<TSingleForm>()), QStringList({"Single"}));

    // A window closed while the list is walked reads as null.
    const auto forms = TFeatureForm::SearchForForms<TDummyForm>();
    // The list was taken before this deletion. It keeps its three entries, the first now reading
    // null, while a new search finds only the two windows left.
    delete first->DockPanel();
    EXPECT_EQ(captions(forms), QStringList({"(closed)", "Single", "Third"}));
    EXPECT_EQ(captions(TFeatureForm::SearchForForms<TFeatureForm>()), QStringList({"Single", "Third"}));
}

// Shows the dispatch its live model holds, when it opens and at each refresh.
class TSnapshotForm : public TDummyForm
{
public:
    void Initialise(ui::TDashboard* Dashboard) override
    {
        // The base class goes first, then the label is filled. LiveModel is read during this call,
        // so it must be set before Initialise runs.
        TDummyForm::Initialise(Dashboard);
        RefreshDisplay();
    }
    void RefreshDisplay() override
    {
        // The label is found by its object name and used directly, so the form must have a child
        // called lblContent by now.
        findChild<QLabel*>(QStringLiteral("lblContent"))
            ->setText(LiveModel ? LiveModel->Current().DispatchPeriod() : QStringLiteral("no live model"));
    }
};

TEST_F(FeatureFormTest, AWindowReadsTheLiveModelItIsOpenedWithFromItsInitialiseOn)
{
    TFakeLiveModel model;
    model.Snapshot->DispatchTime = EncodeDateTime(2024, 3, 5, 10, 35, 0, 0);
    // This test calls Execute itself in order to pass a live model, so it sets the static type by
    // hand before the window is made.
    TDummyForm::NextType = TFormType::ftTimeMachine;
    auto* form = TFeatureForm::Execute<TSnapshotForm>(FSettings, &FMainWindow, nullptr, TDashboardCreateMode::dcmNew,
                                                      nullptr, &model, std::make_unique<TCountedFormData>());
    ASSERT_NE(form, nullptr);
    const auto shown = [&] { return form->findChild<QLabel*>(QStringLiteral("lblContent"))->text(); };
    EXPECT_EQ(shown(), QStringLiteral("10:35")) << "the model is there before the window fills itself";
    // Only the model's snapshot changes. The window shows 10:40 after a refresh because it kept
    // the pointer to the model and not the time.
    model.Snapshot->DispatchTime = EncodeDateTime(2024, 3, 5, 10, 40, 0, 0);
    form->RefreshDisplay();
    EXPECT_EQ(shown(), QStringLiteral("10:40")) << "a refresh reads the model anew, nothing is copied";
    // The model is a local of this test and the window points to it, so the window is ended before
    // the model goes.
    delete form->DockPanel();
}

} // namespace
