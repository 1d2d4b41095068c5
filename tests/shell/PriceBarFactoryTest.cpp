// The window factory: each window type opens through its registered row with the
// creation data that row makes, a restored window gets its saved settings back, and a
// type without a window is reported.
#include "PriceBarWindowsTestSupport.h"

#include "DashboardUnit.h"
#include "DataManager.h"
#include "FeatureForm.h"
#include "FormClasses.h"
#include "QV2Downloader.h"

#include <QVBoxLayout>

namespace qv::test {
namespace {

// A window of the type it is opened for, docked as the analysis windows dock.
class TFactoryWindow : public TFeatureForm
{
public:
    TFactoryWindow()
    {
        setObjectName(QStringLiteral("FactoryWindow"));
        resize(240, 120);
    }
    // Docking uses the static NextType rather than a member, since the window is not told its own
    // type.
    void Initialise(ui::TDashboard* Dashboard) override
    {
        TFeatureForm::Initialise(Dashboard);
        // A restored window docks into its dashboard's record; the floating dashboard
        // here has none.
        if (DashboardCreateMode() == TDashboardCreateMode::dcmNew)
            DisplayDockWindow(NextType, Dashboard, QString(), QStringLiteral("Window"));
    }
    // The opener sets this just before Execute, whose arguments carry no type, and Initialise
    // reads it when it docks the window. It is static and shared by all windows of the class, so
    // it describes the window being opened and not the earlier ones.
    static inline TFormType NextType = TFormType::ftAlarms;
};

// Adds nothing but a class of its own. The CountWindows test uses it to tell a match of the exact
// class from a match by inheritance, since a dynamic_cast to TFactoryWindow accepts it too.
class TDerivedWindow final : public TFactoryWindow
{
};

// Creation data that names the sources it was made from.
class TMadeFormData final : public TFormData
{
public:
    // The sources come by reference and are stored by value, so this data does not depend on the
    // caller's object once the window owns it. Pointers inside the sources are still borrowed.
    explicit TMadeFormData(const TFormDataSources& sources) : Sources(sources) {}
    TFormDataSources Sources;
};

// One call of an opener as a test sees it. The entry is written before the window is made, so it
// is there even if making the window fails.
struct TOpened
{
    TFormType Type;
    TDashboardCreateMode Mode;
    ui::TDashboard* Dashboard;
    std::optional<TFormDataSources> Sources; // none: opened without made data
};

// Runs a real TPriceBarForm whose rows lead to recorders: each registered opener appends to Opened
// and the restore service appends to Restored. Tests call Make, open windows through the form and
// then compare the two lists with what they asked for.
class PriceBarFactoryTest : public PriceBarWindowsFixture
{
protected:
    // Windows go first, the base fixture's TearDown last.
    void TearDown() override
    {
        // The windows opened here hold the services; none outlives its test.
        QList<QPointer<QWidget>> windows;
        // The windows are collected before one is deleted. The cast also finds a TDerivedWindow,
        // as that inherits from TFactoryWindow.
        for (QWidget* widget : QApplication::allWidgets())
            if (dynamic_cast<TFactoryWindow*>(widget))
                windows.append(widget);
        // A QPointer turns null when its widget is destroyed, so a window that went together with
        // an earlier one is passed over: deleting null does nothing.
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        PriceBarWindowsFixture::TearDown();
    }

    // Makes the opener that is registered for a type. The type is captured by value, so each row
    // reports the type it was registered for; the fixture is captured by pointer and must outlive
    // the form that holds the opener.
    TFormOpener Opener(TFormType type)
    {
        return [this, type](const TFormOpenContext& c, std::unique_ptr<TFormData> data) -> TFeatureForm* {
            // The cast gives null for missing data and for data of another class, and both are
            // recorded as no sources. It must come before std::move(data) below hands the data to
            // the window.
            const auto* made = dynamic_cast<const TMadeFormData*>(data.get());
            Opened.push_back({type, c.Mode, c.Dashboard, made ? std::optional(made->Sources) : std::nullopt});
            // Make assigns Form only after the form's constructor has returned, so these checks
            // suit windows opened later than that, not during construction.
            EXPECT_EQ(c.PriceBar, Form.get());
            EXPECT_EQ(c.LiveModel, Form->LiveData());
            TFactoryWindow::NextType = type;
            return TFeatureForm::Execute<TFactoryWindow>(c.Settings, c.PriceBar, c.Dashboard, c.Mode, c.Hub,
                                                         c.LiveModel, std::move(data));
        };
    }
    // Registered as the data maker of each row. Its result has a class of its own, which is how
    // the opener tells data made by the row from a plain TFormData handed in by a test.
    static std::unique_ptr<TFormData> MadeData(const TFormDataSources& sources)
    {
        return std::make_unique<TMadeFormData>(sources);
    }

    // Every type but those left out registered with made creation data.
    TPriceBarForm& Make(std::initializer_list<TFormType> leftOut = {})
    {
        TPriceBarServices s = Services();
        // Relies on the form types being numbered from 0 to FormTypeCount - 1 without gaps.
        for (int t = 0; t < FormTypeCount; ++t) {
            const auto type = static_cast<TFormType>(t);
            // ftUnknown must be skipped here: Register throws for it.
            if (type != TFormType::ftUnknown && std::find(leftOut.begin(), leftOut.end(), type) == leftOut.end())
                s.FormClasses.Register(type, Opener(type), MadeData);
        }
        // Only notes the call; no settings are applied to the window. It has to be set before the
        // services are moved into the form below.
        s.RestoreWindow = [this](TRestoreHook hook, TFeatureForm& window, ui::TDashboard* dashboard) {
            Restored.push_back({hook, &window, dashboard});
        };
        Form = std::make_unique<TPriceBarForm>(std::move(s));
        return *Form;
    }

    // Grows with each window opened in a test. A test that looks at entry 0 for several windows in
    // turn has to clear it before each.
    std::vector<TOpened> Opened;
    // One call of the restore service. The pointers are for comparing only: the record does not
    // own the window or keep it alive.
    struct TRestored
    {
        TRestoreHook Hook;
        TFeatureForm* Window;
        ui::TDashboard* Dashboard;
    };
    std::vector<TRestored> Restored;
};

TEST_F(PriceBarFactoryTest, EachTypeOpensThroughItsRowWithTheCreationDataItsRowMakesFromTheMainWindowsSources)
{
    TPriceBarForm& form = Make();
    for (int t = 0; t < FormTypeCount; ++t) {
        const auto type = static_cast<TFormType>(t);
        if (type == TFormType::ftUnknown)
            continue;
        SCOPED_TRACE(FormTypeName(type).toStdString());
        // Cleared for each type, so the entry at 0 belongs to this round and a size of 1 means the
        // opener ran exactly once.
        Opened.clear();
        TFeatureForm* window =
            form.CreateFormData(type, Floating(), TDashboardCreateMode::dcmNew, QStringLiteral("Setting 7"));
        ASSERT_NE(window, nullptr);
        // ASSERT and not EXPECT, because the lines below read Opened[0].
        ASSERT_EQ(Opened.size(), 1u);
        EXPECT_EQ(Opened[0].Type, type);
        EXPECT_EQ(Opened[0].Mode, TDashboardCreateMode::dcmNew);
        EXPECT_EQ(Opened[0].Dashboard, Floating());
        ASSERT_TRUE(Opened[0].Sources);
        EXPECT_EQ(Opened[0].Sources->Type, type);
        EXPECT_EQ(Opened[0].Sources->SettingName, QStringLiteral("Setting 7"));
        EXPECT_EQ(Opened[0].Sources->QV2Downloader, Downloader);
        // Compares addresses: the row must be given the live model's own constraint database, not
        // a copy of it.
        EXPECT_EQ(Opened[0].Sources->Constraints, &form.LiveData()->GCDatabase());
        // The window keeps the data it was opened with.
        EXPECT_NE(dynamic_cast<TMadeFormData*>(window->FormData()), nullptr);
        window->close();
    }
    EXPECT_TRUE(Restored.empty()) << "a new window has no saved settings to get back";
}

TEST_F(PriceBarFactoryTest, ARestoredWindowGetsItsSavedSettingsBackByItsTypesHookInEveryModeButNew)
{
    // What a type's row should say, and so what should happen when one of its windows is restored.
    struct TCase
    {
        TFormType Type;
        TRestoreHook Hook;
        TLayoutList Layout;
    };
    const TCase cases[] = {
        {TFormType::ftConstraintTimeline, TRestoreHook::rhSettingsForm, TLayoutList::llNone},
        {TFormType::ftTimeMachine, TRestoreHook::rhSettingsForm, TLayoutList::llTimeMachines},
        {TFormType::ftMTPASADUIDAvailability, TRestoreHook::rhSettingsForm, TLayoutList::llForms},
        {TFormType::ftForwardPrices, TRestoreHook::rhSettingsForm, TLayoutList::llNone},
        {TFormType::ftLiveMarket, TRestoreHook::rhLiveChart, TLayoutList::llLiveCharts},
        {TFormType::ftLiveNetworkSA, TRestoreHook::rhNone, TLayoutList::llForms},
        {TFormType::ftGasOverviewGSH_SEQ, TRestoreHook::rhNone, TLayoutList::llForms},
        {TFormType::ftGasNetwork, TRestoreHook::rhNone, TLayoutList::llForms},
        {TFormType::ftBindCon, TRestoreHook::rhNone, TLayoutList::llForms},
        {TFormType::ftAlarms, TRestoreHook::rhNone, TLayoutList::llNone},
        {TFormType::ftMapFCAS, TRestoreHook::rhNone, TLayoutList::llNone},
    };
    TPriceBarForm& form = Make();
    for (const TCase& c : cases) {
        SCOPED_TRACE(FormTypeName(c.Type).toStdString());
        // Make gives Register an opener and a data maker but no hook and no layout, so these two
        // values come from the table itself.
        EXPECT_EQ(form.FormClasses().Row(c.Type).Restore, c.Hook);
        EXPECT_EQ(form.FormClasses().Row(c.Type).Layout, c.Layout);
        for (const TDashboardCreateMode mode :
             {TDashboardCreateMode::dcmNew, TDashboardCreateMode::dcmDashBoard, TDashboardCreateMode::dcmMigration}) {
            Restored.clear();
            TFeatureForm* window = form.CreateFeatureForm(c.Type, Floating(), mode, nullptr);
            ASSERT_NE(window, nullptr);
            // ftLiveMarket, for example, gives no record for dcmNew and one record with
            // rhLiveChart for each of dcmDashBoard and dcmMigration. ftBindCon has rhNone and
            // gives none in the three modes.
            if (mode == TDashboardCreateMode::dcmNew || c.Hook == TRestoreHook::rhNone) {
                EXPECT_TRUE(Restored.empty());
            } else {
                ASSERT_EQ(Restored.size(), 1u);
                EXPECT_EQ(Restored[0].Hook, c.Hook);
                // The hook must get the very window the caller gets back, not another of the same
                // type.
                EXPECT_EQ(Restored[0].Window, window);
                EXPECT_EQ(Restored[0].Dashboard, Floating());
            }
            window->close();
        }
    }
}

TEST_F(PriceBarFactoryTest, ATypeWithoutAWindowRaisesUnhandledFormTypeWithItsName)
{
    // Two ways to have no window: ftOutages is left out on purpose, while ftUnknown cannot be
    // registered at all.
    TPriceBarForm& form = Make({TFormType::ftOutages});
    const std::pair<TFormType, const char*> cases[] = {
        {TFormType::ftUnknown, "Unhandled form type: ftUnknown"},
        {TFormType::ftOutages, "Unhandled form type: ftOutages"},
    };
    for (const auto& [type, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(form.FormClasses().Registered(type));
        // Both ways in must fail alike. The type is copied into t because a structured binding
        // cannot be captured by reference in C++17.
        for (const std::function<void()>& open : std::initializer_list<std::function<void()>>{
                 [&, t = type] { form.CreateWindow(t, nullptr); },
                 [&, t = type] { form.CreateFormData(t, Floating(), TDashboardCreateMode::dcmDashBoard, {}); }}) {
            try {
                open();
                // Marks the test as failed if the call returns normally; the loop then goes on
                // with the next case.
                ADD_FAILURE() << "no exception";
            } catch (const EApplicationException& e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(message));
            }
        }
    }
    EXPECT_TRUE(Opened.empty());
    // A separate table, to show that the refusal of ftUnknown comes from Register itself.
    TFormClasses table;
    EXPECT_THROW(table.Register(TFormType::ftUnknown, Opener(TFormType::ftUnknown)), EApplicationException);
}

TEST_F(PriceBarFactoryTest, ANewWindowOpensInTheFloatingDashboardWhichThenCountsAsLoaded)
{
    TPriceBarForm& form = Make();
    // Set to false first, so that the true below can only come from opening the window.
    Floating()->Loaded = false;
    // Plain TFormData fails the opener's cast to TMadeFormData, so Sources stays empty. Had the
    // row's maker run instead, Sources would be set.
    TFeatureForm* window = form.CreateWindow(TFormType::ftTimeSeries, std::make_unique<TFormData>());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Floating()->Loaded);
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].Dashboard, Floating());
    EXPECT_EQ(Opened[0].Mode, TDashboardCreateMode::dcmNew);
    EXPECT_FALSE(Opened[0].Sources) << "the data given is the data opened with";
    EXPECT_EQ(window->DockedForm()->DashboardFormSettings->FormType, TFormType::ftTimeSeries);
}

TEST_F(PriceBarFactoryTest, AnOperationsOpenerIsFoundByItsOperationAndTheOthersStayEmpty)
{
    TFormClasses table;
    // The opener is never called here, only tested for being there, so the type given to it does
    // not matter.
    table.Register(TFormOperation::foPriceSetters, Opener(TFormType::ftUnknown));
    for (int o = 0; o < FormOperationCount; ++o) {
        const auto operation = static_cast<TFormOperation>(o);
        EXPECT_EQ(static_cast<bool>(table.Opener(operation)), operation == TFormOperation::foPriceSetters) << o;
    }
}

TEST_F(PriceBarFactoryTest, AnOlderListsWindowWithoutARowIsLoggedAndTheNextStillOpens)
{
    // The first name has no row in this test. The second has one and also carries a setting:
    // Gas.Network.Longford becomes ftGasNetwork with the setting name Longford.
    Settings->SetAsString(QStringLiteral("AutoOpenForms"), QStringLiteral("Outages,Gas.Network.Longford"));
    TPriceBarForm& form = Make({TFormType::ftOutages});
    form.OpenAutoOpenForms();
    // One window a step.
    EXPECT_TRUE(form.WindowsPending());
    EXPECT_TRUE(WaitUntil([&] { return !form.WindowsPending(); }, 10000));
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Cannot open the window of Outages")), 1);
    // Just one entry: Outages failed before an opener could run, and its failure did not end the
    // list.
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].Type, TFormType::ftGasNetwork);
    EXPECT_EQ(Opened[0].Mode, TDashboardCreateMode::dcmMigration);
    ASSERT_TRUE(Opened[0].Sources);
    EXPECT_EQ(Opened[0].Sources->SettingName, QStringLiteral("Longford"));
}

TEST_F(PriceBarFactoryTest, CountWindowsCountsTheWindowsOfExactlyTheClass)
{
    Make();
    // Counted first, so that windows already there do not disturb the result.
    const int before = TPriceBarForm::CountWindows<TFactoryWindow>();
    auto one = std::make_unique<TFactoryWindow>();
    auto two = std::make_unique<TFactoryWindow>();
    auto derived = std::make_unique<TDerivedWindow>();
    // Three windows are alive but the count rises by two, as the derived one is of another class.
    EXPECT_EQ(TPriceBarForm::CountWindows<TFactoryWindow>(), before + 2);
    EXPECT_EQ(TPriceBarForm::CountWindows<TDerivedWindow>(), 1);
    // A destroyed window must drop out of the count at once.
    two.reset();
    EXPECT_EQ(TPriceBarForm::CountWindows<TFactoryWindow>(), before + 1);
}

} // namespace
} // namespace qv::test
