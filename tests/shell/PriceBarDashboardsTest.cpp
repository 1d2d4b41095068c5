// The main window's dashboards: the list prepared at creation, the dashboards and their
// windows reopened at the first data pass, the conversion of older settings, a dashboard
// opened by name, the refresh of the live report windows and the configuration window.
#include "PriceBarTestSupport.h"

#include "DashboardFile.h"
#include "DashboardForm.h"
#include "DashboardUnit.h"
#include "DashboardUtils.h"
#include "FeatureForm.h"
#include "Welcome.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qv::test {
namespace {

// A window the test's window factory opens: it docks into its dashboard's record of
// its type, as the analysis windows do.
class TRestoredWindow : public TFeatureForm
{
public:
    TRestoredWindow()
    {
        setObjectName(QStringLiteral("RestoredWindow"));
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("NSW1  88.20\nQLD1  71.05\nVIC1  64.90"), this);
        layout->addWidget(label);
        resize(260, 140);
    }
    void Initialise(ui::TDashboard* Dashboard) override
    {
        TFeatureForm::Initialise(Dashboard);
        DisplayDockWindow(NextType, Dashboard, QString(), QStringLiteral("Window"));
    }
    static inline TFormType NextType = TFormType::ftAlarms;
};

// A window that shows the live report; counts its refreshes.
class TLiveReportWindow final : public TRestoredWindow
{
public:
    bool ShowsLiveReport() const override { return true; }
    void RefreshDisplay() override { ++Refreshes; }
    int Refreshes = 0;
};

class TQuietWindow final : public TRestoredWindow
{
public:
    void RefreshDisplay() override { ++Refreshes; }
    int Refreshes = 0;
};

QString TypeName(TFormType type) { return TSettings::FormKeys()[static_cast<std::size_t>(type)]; }

class PriceBarDashboardsTest : public PriceBarFixture
{
protected:
    void SetUp() override
    {
        PriceBarFixture::SetUp();
        FPreviousFactory = TDashboardList::SetFactory({});
        ui::TDashboard::InstallFactory();
        Folder = TSettings::GetSettingsDir();
    }
    void TearDown() override
    {
        Form.reset();
        Settings->GetDashboards().Clear();
        TDashboardList::SetFactory(std::move(FPreviousFactory));
        PriceBarFixture::TearDown();
    }

    // A dashboard file of those window types; minimised when asked.
    void WriteDashboard(const QString& name, std::initializer_list<TFormType> types, bool minimised = false)
    {
        DashboardFile::TContents contents;
        contents.Position = DashboardFile::TPosition{100, 100, 600, 400, minimised ? 1 : 0};
        int n = 0;
        for (const TFormType type : types) {
            DashboardFile::TForm form;
            form.FormType = type;
            form.PanelName = QStringLiteral("LMDPanel_%1_%2").arg(name).arg(++n);
            form.PanelCaption = TypeName(type);
            contents.Forms.push_back(form);
        }
        SaveFileAtomically(Folder + name + QStringLiteral(".qvd"), DashboardFile::Write(contents));
    }

    // Services whose window factory records what it is asked and opens a window.
    TPriceBarServices DashboardServices()
    {
        TPriceBarServices s = Services();
        for (int t = 0; t < FormTypeCount; ++t) {
            const auto type = static_cast<TFormType>(t);
            if (type != TFormType::ftUnknown)
                s.FormClasses.Register(type, Opener(type), SettingName);
        }
        s.OpenOverview = [this](TPriceBarForm&) { Opened << QStringLiteral("(overview)"); };
        s.OpenMigratedLiveChart = [this](TPriceBarForm&, const QString& section) {
            Opened << QStringLiteral("(live chart %1)").arg(section);
        };
        s.OpenMigratedTimeMachine = [this](TPriceBarForm&, const QString& section) {
            Opened << QStringLiteral("(time machine %1)").arg(section);
        };
        return s;
    }

    // Records what it is asked and opens a window docked into the record of its type.
    TFormOpener Opener(TFormType type)
    {
        return [this, type](const TFormOpenContext& c, std::unique_ptr<TFormData> data) -> TFeatureForm* {
            const auto* named = dynamic_cast<const TSettingsFormData*>(data.get());
            const QString setting = named ? named->FormSettingsID : QString();
            Opened << QStringLiteral("%1 %2 %3%4")
                          .arg(c.Dashboard ? c.Dashboard->Name() : QStringLiteral("-"), TypeName(type))
                          .arg(static_cast<int>(c.Mode))
                          .arg(setting.isEmpty() ? QString() : u' ' + setting);
            TRestoredWindow::NextType = type;
            return TFeatureForm::Execute<TRestoredWindow>(c.Settings, c.PriceBar, c.Dashboard, c.Mode, c.Hub,
                                                          c.LiveModel, nullptr);
        };
    }
    static std::unique_ptr<TFormData> SettingName(const TFormDataSources& sources)
    {
        return std::make_unique<TSettingsFormData>(sources.SettingName);
    }

    // Made, connected, and given today's data, as the first data pass finds it.
    TPriceBarForm& MakeWithTodaysData()
    {
        Form = std::make_unique<TPriceBarForm>(DashboardServices());
        Form->show();
        Form->BuildTickerLabels();
        Form->ConnectFinished();
        TSnapshotBuilder(*Form->LiveData())
            .Updated(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0), EncodeDateTime(2024, 3, 5, 10, 5, 0, 0))
            .Price("QLD1", 85.23)
            .Price("NSW1", 91.5)
            .Price("VIC1", 64.9)
            .Price("SA1", 120.4)
            .Price("TAS1", 55.0);
        return *Form;
    }

    ui::TDashboard* Dashboard(const QString& name)
    {
        return ui::TDashboard::Of(Settings->GetDashboards().FindByName(name));
    }

    QString Folder;
    QStringList Opened;
    TDashboardList::TFactory FPreviousFactory;
};

TEST_F(PriceBarDashboardsTest, CreationReadsTheListAndImportsTheBuiltInDashboardsUntilTheLayoutIsMigrated)
{
    // An archive with one built-in dashboard, made from a file that is then removed.
    WriteDashboard(QStringLiteral("Zu Trading"), {TFormType::ftAlarms});
    Settings->GetDashboards().Load(true);
    const QString archive = TestHome() + QStringLiteral("/ZuDefaultDashboards.qvdx");
    TDashboardUtils::ExportDashboards(Settings->GetDashboards(), archive,
                                      TDashboardExportFormat::defZuDefaultDashboards, *Settings);
    Settings->GetDashboards().Clear();
    QFile::remove(Folder + QStringLiteral("Zu Trading.qvd"));
    const QString damaged = TestHome() + QStringLiteral("/damaged.qvdx");
    SaveFileAtomically(damaged, "PK\x03\x04 this is no archive");
    WriteDashboard(QStringLiteral("Mine"), {TFormType::ftDamLevels});

    const struct
    {
        const char* Name;
        bool Migrated;
        QString Archive;
        bool BuiltIn;
        int Errors;
    } cases[] = {
        {"before the migration, with the archive", false, archive, true, 0},
        {"before the migration, without an archive", false, TestHome() + QStringLiteral("/none.qvdx"), false, 0},
        {"before the migration, with a damaged archive", false, damaged, false, 1},
        {"once migrated the archive is left alone", true, archive, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Folder + QStringLiteral("Zu Trading.qvd"));
        Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), c.Migrated);
        const int errorsBefore = Log.Count(TLogLevel::Error, QStringLiteral("Cannot import the default dashboards"));
        TPriceBarServices s = DashboardServices();
        s.DefaultDashboardsArchive = c.Archive;
        Make(std::move(s));
        EXPECT_FALSE(Form->Terminated());
        EXPECT_NE(Dashboard(QStringLiteral("Mine")), nullptr) << "the user's own dashboards are always read";
        EXPECT_NE(Settings->GetDashboards().FloatingDashboard(), nullptr);
        EXPECT_EQ(Dashboard(QStringLiteral("Zu Trading")) != nullptr, c.BuiltIn);
        EXPECT_EQ(QFileInfo::exists(Folder + QStringLiteral("Zu Trading.qvd")), c.BuiltIn);
        EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Cannot import the default dashboards")) - errorsBefore,
                  c.Errors);
        Form.reset();
        Settings->GetDashboards().Clear();
    }
}

TEST_F(PriceBarDashboardsTest, TheFirstDataPassReopensTheDashboardsInSightFirstThenTheMinimisedOnes)
{
    WriteDashboard(QStringLiteral("Asleep"), {TFormType::ftDamLevels}, true);
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms, TFormType::ftOutages});
    WriteDashboard(QStringLiteral("Unlisted"), {TFormType::ftQTDAvg});
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    Settings->SetAsString(QStringLiteral("AutoOpenDashboards"), QStringLiteral("Asleep:Gone:Trading"));
    Settings->SetAsString(QStringLiteral("AutoOpenForms"), QStringLiteral("Overview,Alarms"));
    TPriceBarForm& form = MakeWithTodaysData();
    SetMarketNow(EncodeDateTime(2024, 3, 6, 0, 2, 0, 0));
    form.UpdatePriceBar();
    EXPECT_TRUE(Opened.isEmpty()) << "nothing before today's data: " << Opened.join(u'|').toStdString();

    SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 2, 0, 0));
    Steps.clear();
    form.UpdatePriceBar();
    EXPECT_EQ(Steps, QStringList({"OpenAutoOpenWindows", "OpenDashboards", "LoadDashboardWindows"}));
    const int dcmDashBoard = static_cast<int>(TDashboardCreateMode::dcmDashBoard);
    EXPECT_EQ(Opened, QStringList({QStringLiteral("(overview)"), QStringLiteral("Trading Alarms %1").arg(dcmDashBoard),
                                   QStringLiteral("Trading Outages %1").arg(dcmDashBoard),
                                   QStringLiteral("Asleep Dam Levels %1").arg(dcmDashBoard)}))
        << Opened.join(u'|').toStdString();
    for (const char* name : {"Trading", "Asleep"}) {
        SCOPED_TRACE(name);
        ui::TDashboard* dashboard = Dashboard(QLatin1String(name));
        ASSERT_NE(dashboard, nullptr);
        EXPECT_TRUE(dashboard->Visible());
        EXPECT_TRUE(dashboard->Loaded);
        for (int i = 0; i < dashboard->DockedForms().Count(); ++i)
            EXPECT_NE(dashboard->DockedForms()[i].Form, nullptr) << i;
    }
    EXPECT_FALSE(Dashboard(QStringLiteral("Unlisted"))->Visible());
    EXPECT_TRUE(form.DashboardsLoaded());

    // Once only.
    Opened.clear();
    form.UpdatePriceBar();
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(PriceBarDashboardsTest, TheFirstDataPassOpensTheConfigurationWindowOnlyWhenItAndConnectRunAtStart)
{
    const struct
    {
        bool AutoOpenWelcome;
        bool AutoStart;
        bool Opens;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.AutoOpenWelcome << c.AutoStart);
        Settings->SetAsBoolean(QStringLiteral("AutoOpenWelcome"), c.AutoOpenWelcome);
        Settings->SetAsBoolean(QStringLiteral("AutoStart"), c.AutoStart);
        TPriceBarForm& form = MakeWithTodaysData();
        Steps.clear();
        form.UpdatePriceBar();
        EXPECT_EQ(Steps.contains(QStringLiteral("(configuration window)")), c.Opens);
        EXPECT_EQ(Steps.first(), QStringLiteral("OpenAutoOpenWindows"));
        Form.reset();
        Settings->GetDashboards().Clear();
    }
}

TEST_F(PriceBarDashboardsTest, OlderSettingsAreConvertedIntoTheFloatingDashboardOnce)
{
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), false);
    Settings->SetAsString(QStringLiteral("AutoOpenForms"),
                          QStringLiteral("\"Dam Levels\",Gas.Network.Moomba,Map.OldOverview,\"Nothing Known\""));
    Settings->SetAsString(QStringLiteral("AutoOpenLive"), QStringLiteral("Live.Prices,Live.Gone"));
    Settings->SetAsString(QStringLiteral("AutoOpenTimeMachines"), QStringLiteral("\"TM.Week ahead\""));
    SaveFileAtomically(Folder + QStringLiteral("LiveCharts.dat"),
                       "[Prices]\nOption=Legend\nNSW1.Price\n[Flows]\nVIC1-NSW1.Flow\n");
    SaveFileAtomically(Folder + QStringLiteral("TimeMachines.dat"), "[Week ahead]\nA\n[Other]\nB\n");
    const QString floatingFile = Folder + QStringLiteral("[FLOATING].qvd");
    QFile::remove(floatingFile);

    TPriceBarForm& form = MakeWithTodaysData();
    Steps.clear();
    form.UpdatePriceBar();
    EXPECT_EQ(Steps, QStringList({"OpenAutoOpenWindows", "OpenDashboards", "OpenAutoOpenForms",
                                  "OpenAutoOpenTimeMachines", "OpenAutoOpenLiveCharts"}));
    const int dcmMigration = static_cast<int>(TDashboardCreateMode::dcmMigration);
    EXPECT_EQ(Opened, QStringList({QStringLiteral("[FLOATING] Dam Levels %1 Dam Levels").arg(dcmMigration),
                                   QStringLiteral("[FLOATING] Gas.Network %1 Moomba").arg(dcmMigration),
                                   QStringLiteral("(overview)"), QStringLiteral("(time machine Week ahead)"),
                                   QStringLiteral("(live chart Prices)")}))
        << Opened.join(u'|').toStdString();
    // The converted windows are stored in the floating dashboard.
    EXPECT_TRUE(QFileInfo::exists(floatingFile));
    QFile file(floatingFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const DashboardFile::TContents saved = DashboardFile::Read(file.readAll(), floatingFile);
    EXPECT_EQ(saved.Forms.size(), 2u);
}

TEST_F(PriceBarDashboardsTest, DisplayDashboardOpensAKnownDashboardOnceAndSaysWhenItsFileIsGone)
{
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms, TFormType::ftOutages});
    WriteDashboard(QStringLiteral("Deleted"), {TFormType::ftAlarms});
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    TPriceBarForm& form = MakeWithTodaysData();
    QFile::remove(Folder + QStringLiteral("Deleted.qvd"));

    TMessageCapture boxes;
    form.DisplayDashboard(QStringLiteral("No such dashboard"));
    form.DisplayDashboard(QStringLiteral("deleted"));
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("The dashboard file for deleted could not be found."));
    EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Dashboard"));
    EXPECT_FALSE(Dashboard(QStringLiteral("Deleted"))->Visible());
    EXPECT_TRUE(Opened.isEmpty());

    form.DisplayDashboard(QStringLiteral("Trading"));
    ui::TDashboard* trading = Dashboard(QStringLiteral("Trading"));
    EXPECT_TRUE(trading->Visible());
    EXPECT_TRUE(trading->Loaded);
    EXPECT_EQ(Opened.size(), 2);
    // Shown already: brought forward, nothing opened twice.
    form.DisplayDashboard(QStringLiteral("TRADING"));
    EXPECT_EQ(Opened.size(), 2);
    EXPECT_EQ(trading->DockedForms().Count(), 2);
}

TEST_F(PriceBarDashboardsTest, AWindowThatCannotOpenLeavesTheRestAndADashboardStillLoadingIsNotSavedAtClose)
{
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms, TFormType::ftOutages, TFormType::ftDamLevels});
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    Settings->SetAsString(QStringLiteral("AutoOpenDashboards"), QStringLiteral("Trading"));
    Settings->SetAsString(QStringLiteral("SaveWindows"), QStringLiteral("Auto"));
    TPriceBarServices s = DashboardServices();
    s.FormClasses.Register(TFormType::ftAlarms, [](const TFormOpenContext&, std::unique_ptr<TFormData>) -> TFeatureForm* {
        throw EApplicationException(QStringLiteral("no alarm store"));
    });
    s.FormClasses.Register(TFormType::ftDamLevels,
                           [](const TFormOpenContext&, std::unique_ptr<TFormData>) -> TFeatureForm* { return nullptr; });
    Log.SetLevel(TLogLevel::Debug);
    Form = std::make_unique<TPriceBarForm>(std::move(s));
    TPriceBarForm& form = *Form;
    form.show();
    form.BuildTickerLabels();
    form.ConnectFinished();
    TSnapshotBuilder(*form.LiveData())
        .Updated(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0), EncodeDateTime(2024, 3, 5, 10, 5, 0, 0));
    form.UpdatePriceBar();
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Cannot open a window of dashboard Trading")), 1);
    ui::TDashboard* trading = Dashboard(QStringLiteral("Trading"));
    EXPECT_NE(trading->DockedForms()[1].Form, nullptr) << "the window after the failed one opened";
    EXPECT_TRUE(trading->Loaded);
    // Two panels still wait for their windows.
    EXPECT_FALSE(form.DashboardsLoaded());
    const QByteArray before = [&] {
        QFile file(Folder + QStringLiteral("Trading.qvd"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    form.close();
    EXPECT_EQ(Log.Count(TLogLevel::Debug, QStringLiteral("PriceBar: auto save windows")), 0);
    EXPECT_TRUE(Settings->GetBooleanDefault(QStringLiteral("DashboardMigration"), false));
    QFile file(Folder + QStringLiteral("Trading.qvd"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the layout of the last save stays";
}

TEST_F(PriceBarDashboardsTest, NewDataRefreshesOnlyTheWindowsThatShowTheLiveReport)
{
    TPriceBarForm& form = MakeWithTodaysData();
    form.UpdatePriceBar();
    ui::TDashboard* floating = ui::TDashboard::Of(Settings->GetDashboards().FloatingDashboard());
    auto* report = TFeatureForm::Execute<TLiveReportWindow>(Settings, &form, floating, TDashboardCreateMode::dcmNew,
                                                            Hub, form.LiveData(), nullptr);
    auto* quiet = TFeatureForm::Execute<TQuietWindow>(Settings, &form, floating, TDashboardCreateMode::dcmNew, Hub,
                                                      form.LiveData(), nullptr);
    for (const bool changed : {false, true, true}) {
        form.LiveData()->SetChanged(changed);
        form.UpdatePriceBar();
        EXPECT_FALSE(form.LiveData()->Changed());
    }
    EXPECT_EQ(report->Refreshes, 2);
    EXPECT_EQ(quiet->Refreshes, 0);
}

TEST_F(PriceBarDashboardsTest, TheConfigurationWindowIsMadeOnceAndTurnsToTheAskedPage)
{
    TPriceBarServices s = DashboardServices();
    s.OpenConfiguration = [](TPriceBarForm& f) { f.ShowConfiguration(true, true, TConfigurationGroup::cgDefault); };
    Make(std::move(s));
    EXPECT_EQ(Form->ShowConfiguration(false, false, TConfigurationGroup::cgDefault) != nullptr, true);
    TWelcomeForm* welcome = Form->ShowConfiguration(false, false, TConfigurationGroup::cgDefault);
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->parent(), Form.get()) << "owned by the main window";
    const QString defaultPage = welcome->HelpSubTopic();
    EXPECT_EQ(Form->ShowConfiguration(true, true, TConfigurationGroup::cgDashboards), welcome);
    EXPECT_NE(welcome->HelpSubTopic(), defaultPage);
    QPointer<TWelcomeForm> alive(welcome);
    welcome->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(Form->ShowConfiguration(false, true, TConfigurationGroup::cgDefault), nullptr);
}

TEST_F(PriceBarDashboardsTest, ScreenshotsOfTheBarWithADashboardOpen)
{
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms, TFormType::ftOutages});
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    Settings->SetAsString(QStringLiteral("AutoOpenDashboards"), QStringLiteral("Trading"));
    for (const char* theme : {"Modern Light", "Very Dark"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(QLatin1String(theme));
        TPriceBarForm& form = MakeWithTodaysData();
        form.ShowReceptionLevel(3);
        form.UpdatePriceBar();
        ui::TDashboard* trading = Dashboard(QStringLiteral("Trading"));
        ASSERT_NE(trading, nullptr);
        ASSERT_NE(trading->DashboardForm(), nullptr);
        const QImage bar = Grab(form, QStringLiteral("PriceBar-WithDashboard"));
        const QImage dashboard = Grab(*trading->DashboardForm(), QStringLiteral("PriceBar-Dashboard"));
        EXPECT_EQ(bar.width(), 510);
        EXPECT_FALSE(dashboard.isNull());
        Form.reset();
        Settings->GetDashboards().Clear();
        Opened.clear();
    }
}

} // namespace
} // namespace qv::test
