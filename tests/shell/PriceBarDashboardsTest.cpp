// The main window's dashboards: the list prepared at creation, the dashboards and their
// windows reopened at the first data pass, the conversion of older settings, a dashboard
// opened by name, the refresh of the live report windows and the configuration window.
#include "PriceBarTestSupport.h"

#include "DashboardFile.h"
#include "DashboardForm.h"
#include "DashboardUnit.h"
#include "DashboardHelper.h"
#include "DashboardUtils.h"
#include "FeatureForm.h"
#include "PriceBarWindows.h"
#include "ViewFormData.h"
#include "SettingsDataFile.h"
#include "StringList.h"
#include "Welcome.h"

#include <QCheckBox>
#include <QInputDialog>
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
    // Docking needs the dashboard, so the base class gets it first. The window then takes the
    // panel recorded for NextType, which the opener sets just before it makes the window.
    void Initialise(ui::TDashboard* Dashboard) override
    {
        TFeatureForm::Initialise(Dashboard);
        DisplayDockWindow(NextType, Dashboard, QString(), QStringLiteral("Window"));
    }
    // Static because TFeatureForm::Execute makes the window itself and has no argument for the
    // type. It holds the type of the latest opening only, so it must be set anew before each
    // Execute that should dock as another type.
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

// The counterpart of TLiveReportWindow: it counts refreshes too, but does not claim to show the
// live report, so its count must stay at zero.
class TQuietWindow final : public TRestoredWindow
{
public:
    void RefreshDisplay() override { ++Refreshes; }
    int Refreshes = 0;
};

// Windows that keep a layout key of their own: a network window's, the overview's.
class TNetworkWindow final : public TRestoredWindow
{
public:
    // Not an override: LayoutKeyOf, instantiated for this class, calls it by name, so its name and
    // signature must stay as they are.
    QString SavePosition() const { return QStringLiteral("Network.NSW"); }
};
class TOverviewWindow final : public TRestoredWindow
{
public:
    QString SavePosition() const { return QStringLiteral("Overview"); }
};
// Windows listed by their caption.
class TCaptionedWindow final : public TRestoredWindow
{
};

// A window whose settings live in a saved-chart file: it records what the restore
// hands it.
class TSettingsWindow final : public TRestoredWindow, public ISettingsForm
{
public:
    void LoadSettings(const QStringList& Settings) override
    {
        // Joined with a bar so that blank lines show: two bars in a row mean an empty line was
        // handed over.
        Calls << QStringLiteral("LoadSettings ") + Settings.join(u'|');
    }
    // Answers the interface from the data the base class holds. The result is null when the window
    // was opened without data or with data of another kind.
    TSettingsFormData* FormData() override { return dynamic_cast<TSettingsFormData*>(TFeatureForm::FormData()); }
    QString SettingsFileName() override { return QStringLiteral("TimeMachines.dat"); }
    void ShowPanels() override { Calls << QStringLiteral("ShowPanels"); }
    // Shared by all windows of this class and kept between tests, so a test that checks it must
    // clear it first.
    static inline QStringList Calls;
};

// A live chart that records what the restore gives it; its caption is its name.
class TLiveChartWindow final : public TRestoredWindow, public ILiveChartWindow
{
public:
    void Initialise(ui::TDashboard* Dashboard) override
    {
        TRestoredWindow::Initialise(Dashboard);
        // The restore looks for a live chart's section by its caption, so the caption must be set
        // here, before the section is read.
        if (const auto* data = dynamic_cast<const TSettingsFormData*>(FormData()))
            setWindowTitle(data->FormSettingsID);
    }
    void AddSeries(const QString& Definition, std::function<void()> Done) override
    {
        Calls << QStringLiteral("AddSeries ") + Definition;
        // Done is called at once, as if the series had loaded without delay. The restore goes on
        // from this callback, so leaving it out would stop the definition at its first series.
        Done();
    }
    void SetOption(const QString& Line) override { Calls << QStringLiteral("SetOption ") + Line; }
    void ShowPanel(bool Show) override { Calls << QStringLiteral("ShowPanel %1").arg(Show); }
    void SetCanClose(bool) override {}
    void RefreshDisplay() override { Calls << QStringLiteral("RefreshDisplay"); }
    static inline QStringList Calls;
};

// FormKeys is indexed by the numeric value of the form type, so the two must keep the same order.
QString TypeName(TFormType type) { return TSettings::FormKeys()[static_cast<std::size_t>(type)]; }

// The lines of "Settings.ini" that hold the saved layout.
QStringList LayoutLines()
{
    QFile file(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("Settings.ini")));
    // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    // Lines are kept in file order with their values, so comparing two results shows a changed
    // value as well as a key that came or went. Trimming takes off a carriage return at the end of
    // a line.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
        for (const char* key : {"AutoOpenDashboards=", "AutoOpenForms=", "AutoOpenLive=", "AutoOpenTimeMachines=",
                                "DashboardMigration="})
            if (line.startsWith(QLatin1String(key), Qt::CaseInsensitive))
                lines << line.trimmed();
    return lines;
}

// Splits by the rules of comma text, in which a quoted item may itself contain commas or spaces; a
// plain split at the commas would break such an item apart.
QStringList CommaList(const QString& text)
{
    TStringList list;
    list.SetCommaText(text);
    return list.Lines();
}

// Runs the form with real dashboards, kept as files in the test's settings folder, and with window
// openers that log each request in Opened. Tests can therefore check which windows were asked for,
// in which order and mode, without the program's own windows.
class PriceBarDashboardsTest : public PriceBarFixture
{
protected:
    void SetUp() override
    {
        PriceBarFixture::SetUp();
        // SetFactory hands back the factory it replaces. That one is kept for TearDown, and
        // ui::TDashboard then installs its own, so that the list makes dashboards that can be
        // shown.
        FPreviousFactory = TDashboardList::SetFactory({});
        ui::TDashboard::InstallFactory();
        Folder = TSettings::GetSettingsDir();
    }
    void TearDown() override
    {
        // The form goes first, since its windows are docked in the dashboards cleared next. The
        // factory is put back once no dashboard made by ours is left in the list, and the base
        // fixture, which owns the settings, comes last.
        Form.reset();
        Settings->GetDashboards().Clear();
        TDashboardList::SetFactory(std::move(FPreviousFactory));
        PriceBarFixture::TearDown();
    }

    // A dashboard file of those window types; minimised when asked.
    void WriteDashboard(const QString& name, std::initializer_list<TFormType> types, bool minimised = false)
    {
        DashboardFile::TContents contents;
        // Left, top, width and height, then the window state, where 1 stands for minimised.
        contents.Position = DashboardFile::TPosition{100, 100, 600, 400, minimised ? 1 : 0};
        int n = 0;
        for (const TFormType type : types) {
            DashboardFile::TForm form;
            form.FormType = type;
            // Numbered from one so that two panels of a dashboard never share a name, for instance
            // LMDPanel_Trading_1 and LMDPanel_Trading_2.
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
        // Every type gets a recording opener, so a window that should not open shows up in Opened
        // instead of failing unnoticed. ftUnknown is no window type and is left out.
        for (int t = 0; t < FormTypeCount; ++t) {
            const auto type = static_cast<TFormType>(t);
            if (type != TFormType::ftUnknown)
                s.FormClasses.Register(type, Opener(type), SettingName);
        }
        s.OpenOverview = [this](TPriceBarForm&) { Opened << QStringLiteral("(overview)"); };
        // A second registration for a type replaces the first, so these two must come after the
        // loop. They open windows that also record what the restore hands them.
        s.FormClasses.Register(TFormType::ftLiveMarket, Opener<TLiveChartWindow>(TFormType::ftLiveMarket));
        s.FormClasses.Register(TFormType::ftTimeMachine, Opener<TSettingsWindow>(TFormType::ftTimeMachine), SettingName);
        return s;
    }

    // Records what it is asked and opens a window of class T docked into the record of
    // its type.
    template <class T = TRestoredWindow>
    TFormOpener Opener(TFormType type)
    {
        // Produces entries such as "Trading Alarms" followed by the number of the creation mode
        // and, when the data name a saved setting, that name. The test expectations are built in
        // the same form, so a change here must be made there too.
        return [this, type](const TFormOpenContext& c, std::unique_ptr<TFormData> data) -> TFeatureForm* {
            // Only settings data carry a name. For other data, or none, the cast gives null and
            // the entry ends after the mode.
            const auto* named = dynamic_cast<const TSettingsFormData*>(data.get());
            const QString setting = named ? named->FormSettingsID : QString();
            Opened << QStringLiteral("%1 %2 %3%4")
                          .arg(c.Dashboard ? c.Dashboard->Name() : QStringLiteral("-"), TypeName(type))
                          .arg(static_cast<int>(c.Mode))
                          .arg(setting.isEmpty() ? QString() : u' ' + setting);
            // Must come before Execute, which makes the window and lets it dock by this type.
            TRestoredWindow::NextType = type;
            return TFeatureForm::Execute<T>(c.Settings, c.PriceBar, c.Dashboard, c.Mode, c.Hub, c.LiveModel,
                                            std::move(data));
        };
    }
    // Passes on the setting name the restore has found, so that the opened window, and the entry
    // in Opened, can tell which saved chart is meant.
    static std::unique_ptr<TFormData> SettingName(const TFormDataSources& sources)
    {
        return std::make_unique<TSettingsFormData>(sources.SettingName);
    }

    // Made, connected, and given today's data, as the first data pass finds it.
    TPriceBarForm& MakeWithTodaysData()
    {
        // The form is made directly rather than with the fixture's Make, and Connect is replaced
        // by its two results that a data pass needs: the ticker labels and the finished state. No
        // feed or data timer is started, so a pass runs only when the test calls for one.
        Form = std::make_unique<TPriceBarForm>(DashboardServices());
        Form->show();
        Form->BuildTickerLabels();
        Form->ConnectFinished();
        // The data are dated 5 March 2024, 10:00, for the interval ending 10:05. Tests that move
        // the market clock to another day make these same data count as old.
        TSnapshotBuilder(*Form->LiveData())
            .Updated(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0), EncodeDateTime(2024, 3, 5, 10, 5, 0, 0))
            .Price("QLD1", 85.23)
            .Price("NSW1", 91.5)
            .Price("VIC1", 64.9)
            .Price("SA1", 120.4)
            .Price("TAS1", 55.0);
        return *Form;
    }

    // The windows queued to open, opened.
    static void Settle(TPriceBarForm& form)
    {
        // Windows open from the event loop after the call that queued them, so a test must wait
        // here before it looks at Opened.
        EXPECT_TRUE(WaitUntil([&] { return !form.WindowsPending(); }, 10000)) << "queued windows did not open";
    }

    ui::TDashboard* Dashboard(const QString& name)
    {
        // Null when the list has no dashboard of that name; several tests rely on this to show
        // that one was not imported.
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
    // The dashboard has to be in the list to be exported. Afterwards the list is cleared and the
    // file removed, so the archive is the only place it can come back from.
    TDashboardUtils::ExportDashboards(Settings->GetDashboards(), archive,
                                      TDashboardExportFormat::defZuDefaultDashboards, *Settings);
    Settings->GetDashboards().Clear();
    QFile::remove(Folder + QStringLiteral("Zu Trading.qvd"));
    const QString damaged = TestHome() + QStringLiteral("/damaged.qvdx");
    // Begins with the signature of a zip file, so a look at the first bytes does not turn it away
    // and the failure comes while it is being read.
    SaveFileAtomically(damaged, "PK\x03\x04 this is no archive");
    WriteDashboard(QStringLiteral("Mine"), {TFormType::ftDamLevels});

    const struct
    {
        const char* Name;
        bool Migrated;
        QString Archive;
        bool BuiltIn;
        // A missing archive is normal and logs nothing; a damaged one logs one error. Neither may
        // end creation.
        int Errors;
    } cases[] = {
        {"before the migration, with the archive", false, archive, true, 0},
        {"before the migration, without an archive", false, TestHome() + QStringLiteral("/none.qvdx"), false, 0},
        {"before the migration, with a damaged archive", false, damaged, false, 1},
        {"once migrated the archive is left alone", true, archive, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first case's import writes this file. Without the removal the later cases would find
        // the dashboard on disk and seem to have imported it.
        QFile::remove(Folder + QStringLiteral("Zu Trading.qvd"));
        Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), c.Migrated);
        // The log runs on through all cases, so only the growth since this point is compared.
        const int errorsBefore = Log.Count(TLogLevel::Error, QStringLiteral("Cannot import the default dashboards"));
        TPriceBarServices s = DashboardServices();
        s.DefaultDashboardsArchive = c.Archive;
        Make(std::move(s));
        EXPECT_FALSE(Form->Terminated());
        EXPECT_NE(Dashboard(QStringLiteral("Mine")), nullptr) << "the user's own dashboards are always read";
        EXPECT_NE(Settings->GetDashboards().FloatingDashboard(), nullptr);
        EXPECT_EQ(Dashboard(QStringLiteral("Zu Trading")) != nullptr, c.BuiltIn);
        // The import must leave a file as well as an entry in the list, so that the dashboard is
        // found again at a start that skips the archive.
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
    // Names are separated by colons. "Gone" has no file and must be passed over, and "Asleep" is
    // listed first so that its opening last can only come from its minimised state.
    Settings->SetAsString(QStringLiteral("AutoOpenDashboards"), QStringLiteral("Asleep:Gone:Trading"));
    // Once the layout is migrated, this older list opens the overview only: "Alarms" in it must
    // not give a floating window beside the one in Trading.
    Settings->SetAsString(QStringLiteral("AutoOpenForms"), QStringLiteral("Overview,Alarms"));
    TPriceBarForm& form = MakeWithTodaysData();
    // Two minutes past midnight on 6 March, when the data are still those of the 5th. The restore
    // waits for data of the current day, so this pass must queue nothing and leave the restore to
    // a later one.
    SetMarketNow(EncodeDateTime(2024, 3, 6, 0, 2, 0, 0));
    form.UpdatePriceBar();
    EXPECT_TRUE(Opened.isEmpty()) << "nothing before today's data: " << Opened.join(u'|').toStdString();

    SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 2, 0, 0));
    Steps.clear();
    form.UpdatePriceBar();
    // The windows open one per turn of the event loop, after the GUI update.
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_TRUE(form.WindowsPending());
    // Restored turns true only when the queue has been worked off, not when it is filled. The
    // closing of the form depends on that difference.
    EXPECT_FALSE(form.Restored());
    EXPECT_TRUE(WaitUntil([&] { return form.Restored(); }, 10000));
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
        // Each docked record must have received its window; an empty one would mean a panel was
        // shown with nothing in it.
        for (int i = 0; i < dashboard->DockedForms().Count(); ++i)
            EXPECT_NE(dashboard->DockedForms()[i].Form, nullptr) << i;
    }
    // Dashboards outside the list are read and known but stay closed.
    EXPECT_FALSE(Dashboard(QStringLiteral("Unlisted"))->Visible());
    EXPECT_TRUE(form.DashboardsLoaded());

    // Once only.
    Opened.clear();
    // Another pass with the same data: the restore must not run a second time.
    form.UpdatePriceBar();
    Settle(form);
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(PriceBarDashboardsTest, TheFirstDataPassOpensTheConfigurationWindowOnlyWhenItAndConnectRunAtStart)
{
    // The configuration window opens here only when both settings are on. With AutoStart off the
    // user is already past it by the time data arrive, having pressed Connect by hand.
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
        // Creation and sign-in can record a configuration window of their own, so the list is
        // emptied right before the pass under test.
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
    // The entries cover the kinds of key: a plain type name, quoted for its space; a type with a
    // setting name after it, where Gas.Network.Moomba becomes type Gas.Network with setting
    // Moomba; an old map key that now means the overview; and an unknown name, which is dropped.
    Settings->SetAsString(QStringLiteral("AutoOpenForms"),
                          QStringLiteral("\"Dam Levels\",Gas.Network.Moomba,Map.OldOverview,\"Nothing Known\""));
    Settings->SetAsString(QStringLiteral("AutoOpenLive"), QStringLiteral("Live.Prices,Live.Gone"));
    Settings->SetAsString(QStringLiteral("AutoOpenTimeMachines"), QStringLiteral("\"TM.Week ahead\""));
    // Blank lines and the differing case of "Option" are deliberate: the blank line leads to no
    // call, and both spellings are taken as options. [Flows] is not in the list and must stay
    // closed, while "Live.Gone" is in the list but has no section and opens nothing.
    SaveFileAtomically(Folder + QStringLiteral("LiveCharts.dat"),
                       "[Prices]\nOption=Legend\nNSW1.Price\n\noption.Axis=1\nQLD1.Price\n[Flows]\nVIC1-NSW1.Flow\n");
    SaveFileAtomically(Folder + QStringLiteral("TimeMachines.dat"), "[Week ahead]\nA\n[Other]\nB\n");
    const QString floatingFile = Folder + QStringLiteral("[FLOATING].qvd");
    // Removed so that finding the file later proves the conversion wrote it.
    QFile::remove(floatingFile);
    // Both lists are static and may still hold calls from earlier tests.
    TLiveChartWindow::Calls.clear();
    TSettingsWindow::Calls.clear();

    TPriceBarForm& form = MakeWithTodaysData();
    Steps.clear();
    FirstDataPass(form);
    EXPECT_EQ(Steps, QStringList({"OpenAutoOpenWindows", "OpenDashboards", "OpenAutoOpenForms",
                                  "OpenAutoOpenTimeMachines", "OpenAutoOpenLiveCharts"}));
    const int dcmMigration = static_cast<int>(TDashboardCreateMode::dcmMigration);
    // The older lists are converted in the order of the steps above: forms, then time machines,
    // then live charts. The overview is opened by its own service, so it has no dashboard, type or
    // mode in its entry.
    EXPECT_EQ(Opened,
              QStringList({QStringLiteral("[FLOATING] Dam Levels %1 Dam Levels").arg(dcmMigration),
                           QStringLiteral("[FLOATING] Gas.Network %1 Moomba").arg(dcmMigration),
                           QStringLiteral("(overview)"),
                           QStringLiteral("[FLOATING] %1 %2 Week ahead").arg(TypeName(TFormType::ftTimeMachine)).arg(dcmMigration),
                           QStringLiteral("[FLOATING] %1 %2 Prices").arg(TypeName(TFormType::ftLiveMarket)).arg(dcmMigration)}))
        << Opened.join(u'|').toStdString();
    // Each converted window gets its section, the header left out, its lines in order.
    EXPECT_EQ(TSettingsWindow::Calls, QStringList{QStringLiteral("LoadSettings A")});
    // The lines are replayed in file order and the chart is refreshed after each series, not once
    // at the end. An option therefore applies before the series that follows it is added.
    EXPECT_EQ(TLiveChartWindow::Calls,
              QStringList({QStringLiteral("SetOption Option=Legend"), QStringLiteral("AddSeries NSW1.Price"),
                           QStringLiteral("RefreshDisplay"), QStringLiteral("SetOption option.Axis=1"),
                           QStringLiteral("AddSeries QLD1.Price"), QStringLiteral("RefreshDisplay")}))
        << TLiveChartWindow::Calls.join(u'|').toStdString();
    // The converted windows are stored in the floating dashboard.
    EXPECT_TRUE(QFileInfo::exists(floatingFile));
    QFile file(floatingFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const DashboardFile::TContents saved = DashboardFile::Read(file.readAll(), floatingFile);
    // Dam Levels, Moomba, Week ahead and Prices. The overview was opened too but is not docked, so
    // it is not stored here.
    EXPECT_EQ(saved.Forms.size(), 4u);
}

// A restored live chart without a section of its caption shows its option panel; a new
// one is left to its maker.
TEST_F(PriceBarDashboardsTest, ARestoredLiveChartWithoutItsSectionShowsItsOptionPanel)
{
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    SaveFileAtomically(Folder + QStringLiteral("LiveCharts.dat"), "[Prices]\nNSW1.Price\n");
    Make(DashboardServices());
    ui::TDashboard* floating = ui::TDashboard::Of(Settings->GetDashboards().FloatingDashboard());
    // The same missing section is asked for in two modes. Restoring falls back to the option
    // panel, so the user can set the chart up; with dcmNew nothing is called, as the code that
    // asked for a new chart sets it up.
    for (const auto mode : {TDashboardCreateMode::dcmMigration, TDashboardCreateMode::dcmNew}) {
        TLiveChartWindow::Calls.clear();
        TFeatureForm* chart = Form->CreateFeatureForm(TFormType::ftLiveMarket, floating, mode,
                                                      std::make_unique<TLiveMarketFormData>(QStringLiteral("Gone")));
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(TLiveChartWindow::Calls, mode == TDashboardCreateMode::dcmNew
                                               ? QStringList()
                                               : QStringList{QStringLiteral("ShowPanel 1")});
        // Deleted before the next turn, so that the second chart does not open beside the first
        // one.
        delete chart;
    }
}

// Two runs over one settings folder: what the first leaves open at its exit, the second
// opens at its first data pass, the dashboards in sight first; with saving by hand and
// No at the exit, the layout of the last save stays.
TEST_F(PriceBarDashboardsTest, TheDashboardsOpenAtExitReopenAtTheNextStartTheMinimisedOneLast)
{
    WriteDashboard(QStringLiteral("Asleep"), {TFormType::ftDamLevels});
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms, TFormType::ftOutages});
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    Settings->SetAsString(QStringLiteral("SaveWindows"), QStringLiteral("Auto"));
    Settings->Save();
    // Stands for a program start: form and dashboards are dropped, and the settings are read again
    // from disk into a new object. That object is also registered in the container, so that code
    // which asks there does not get the previous run's settings. Whatever was not saved is lost,
    // as at a real exit.
    const auto nextRun = [this] {
        Form.reset();
        Settings->GetDashboards().Clear();
        Settings = MakeProgramSettings();
        TContainer::Global().RegisterInstance<ISettings>(Settings);
        Opened.clear();
    };

    {
        SCOPED_TRACE("the first run: both dashboards opened, one minimised, then Exit");
        TPriceBarForm& form = MakeWithTodaysData();
        FirstDataPass(form);
        // No dashboard is listed as open yet, so the first pass restores nothing and the windows
        // below come from the two calls alone.
        EXPECT_TRUE(Opened.isEmpty());
        form.DisplayDashboard(QStringLiteral("Asleep"));
        form.DisplayDashboard(QStringLiteral("Trading"));
        Settle(form);
        // Minimised after it has opened, so its state must reach the dashboard's file at the exit
        // for the next run to put it last.
        Dashboard(QStringLiteral("Asleep"))->DashboardForm()->showMinimized();
        form.actExitExecute();
        EXPECT_EQ(LastResorts, 1);
    }
    nextRun();
    {
        SCOPED_TRACE("the second run: Trading's windows first");
        TPriceBarForm& form = MakeWithTodaysData();
        FirstDataPass(form);
        const int dcmDashBoard = static_cast<int>(TDashboardCreateMode::dcmDashBoard);
        // Asleep was opened first and is also first in the saved list. Trading's windows still
        // lead, because Asleep was stored as minimised.
        EXPECT_EQ(Opened, QStringList({QStringLiteral("Trading Alarms %1").arg(dcmDashBoard),
                                       QStringLiteral("Trading Outages %1").arg(dcmDashBoard),
                                       QStringLiteral("Asleep Dam Levels %1").arg(dcmDashBoard)}))
            << Opened.join(u'|').toStdString();

        // Saved by hand from now on: the user closes Trading, and answers No at the exit.
        Settings->SetAsString(QStringLiteral("SaveWindows"), QStringLiteral("Manual"));
        Dashboard(QStringLiteral("Trading"))->DashboardForm()->close();
        // Marks an unsaved change, so that the exit has something to ask about; the answer No
        // below must then throw it away.
        Dashboard(QStringLiteral("Asleep"))->SetModified(true);
        TMessageCapture boxes;
        boxes.AnswerWith(QMessageBox::No);
        form.actExitExecute();
        EXPECT_EQ(boxes.Boxes.size(), 1);
    }
    nextRun();
    TPriceBarForm& form = MakeWithTodaysData();
    FirstDataPass(form);
    // Still the list saved by the first run. Had the No been ignored, the closed Trading would be
    // missing from it.
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("AutoOpenDashboards")), QStringLiteral("Asleep:Trading"));
    EXPECT_TRUE(Dashboard(QStringLiteral("Trading"))->Visible()) << "the layout of the last save";
}

// Before this run's restore has opened what it queued, the window on the screen is not
// the user's layout: a close then leaves the saved one, and the conversion still owed.
TEST_F(PriceBarDashboardsTest, AClosingBeforeThisRunsRestoreLeavesTheSavedLayoutAsItWas)
{
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms});
    Settings->SetAsString(QStringLiteral("SaveWindows"), QStringLiteral("Auto"));
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), false);
    Settings->SetAsString(QStringLiteral("AutoOpenDashboards"), QStringLiteral("Trading"));
    Settings->SetAsString(QStringLiteral("AutoOpenForms"), QStringLiteral("Overview,\"Dam Levels\""));
    Settings->SetAsString(QStringLiteral("AutoOpenLive"), QStringLiteral("Live.Prices"));
    Settings->SetAsString(QStringLiteral("AutoOpenTimeMachines"), QStringLiteral("\"TM.Week ahead\""));
    Settings->Save();
    const QStringList saved = LayoutLines();
    // One line for each key that LayoutLines looks for. With fewer, the comparisons below could
    // pass without covering the whole layout.
    ASSERT_EQ(saved.size(), 5) << saved.join(u'|').toStdString();

    const struct
    {
        const char* Name;
        bool SignInCancelled;
        // In the third case a data pass fills the queue, and the form is closed before the event
        // loop has opened anything from it.
        bool DataPass;
    } cases[] = {
        {"a cancelled sign-in", true, false},
        {"a close before the first data pass", false, false},
        {"a close while the restore opens its windows", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPriceBarServices s = DashboardServices();
        // The answer comes straight from the callback, so the form closes by itself and the test
        // only waits for it to disappear.
        if (c.SignInCancelled)
            s.SignIn = [](TPriceBarForm&, std::function<void(bool)> done) { done(false); };
        Form = std::make_unique<TPriceBarForm>(std::move(s));
        TPriceBarForm& form = *Form;
        form.show();
        if (c.SignInCancelled) {
            EXPECT_TRUE(WaitUntil([&] { return !form.isVisible(); }, 5000));
        } else {
            form.BuildTickerLabels();
            form.ConnectFinished();
            if (c.DataPass) {
                // No prices are needed: a date and an interval of today are enough for the pass to
                // start the restore.
                TSnapshotBuilder(*form.LiveData())
                    .Updated(EncodeDateTime(2024, 3, 5, 10, 0, 0, 0), EncodeDateTime(2024, 3, 5, 10, 5, 0, 0));
                form.UpdatePriceBar();
                EXPECT_TRUE(form.WindowsPending());
            }
            form.close();
        }
        // This is the state that decides: while it is false, a close must not write the layout,
        // even with automatic saving on.
        EXPECT_FALSE(form.Restored());
        // The end of the run saves the settings.
        Settings->Save();
        // Compared as lines of the file, so a key that was cleared, rewritten or dropped is
        // noticed. DashboardMigration must stay false too, otherwise the older lists would never
        // be converted.
        EXPECT_EQ(LayoutLines(), saved);
        Form.reset();
        Settings->GetDashboards().Clear();
        // The list is read again, so that the next case starts from the dashboard files and not
        // from objects the closed form has used.
        Settings->GetDashboards().Load(true);
    }

    // Once the restore has run, the close records the layout and ends the conversion.
    TPriceBarForm& form = MakeWithTodaysData();
    FirstDataPass(form);
    form.close();
    Settings->Save();
    EXPECT_NE(LayoutLines(), saved);
    // Set by the close once the restore is done, so later starts read the dashboards and leave the
    // older lists alone.
    EXPECT_TRUE(Settings->GetBooleanDefault(QStringLiteral("DashboardMigration"), false));
}

// The three older lists come from the registrations' keys: a window class's own key, or
// its caption; windows registered without a key, and the configuration window, are not
// listed (the configuration window stores its place).
TEST_F(PriceBarDashboardsTest, SaveWindowsListsTheOpenWindowsByTheKeysTheirRegistrationsGive)
{
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    TPriceBarServices s = DashboardServices();
    using K = TLayoutKeyKind;
    // The key decides whether and how a window is listed. LayoutKeyOf without an argument uses the
    // class's own SavePosition; with lkCaption it takes the window's caption at the time of
    // saving.
    s.FormClasses.Register(TFormType::ftLiveNetworkNSW, Opener<TNetworkWindow>(TFormType::ftLiveNetworkNSW), {},
                           LayoutKeyOf<TNetworkWindow>());
    s.FormClasses.Register(TFormType::ftGasOverviewVicGas, Opener<TCaptionedWindow>(TFormType::ftGasOverviewVicGas),
                           {}, LayoutKeyOf<TCaptionedWindow>(K::lkCaption));
    s.FormClasses.Register(TFormType::ftLiveMarket, Opener<TCaptionedWindow>(TFormType::ftLiveMarket), {},
                           LayoutKeyOf<TCaptionedWindow>(K::lkCaption));
    s.FormClasses.Register(TFormType::ftTimeMachine, Opener<TSettingsWindow>(TFormType::ftTimeMachine), SettingName,
                           LayoutKeyOf<TSettingsWindow>(K::lkCaption));
    // A key that names every window would list them all: the type's list decides.
    s.FormClasses.Register(TFormType::ftAlarms, Opener(TFormType::ftAlarms), {},
                           [](TFeatureForm&) { return std::optional<QString>(QStringLiteral("Alarms")); });
    // The overview is registered as an operation rather than under a form type, which is why its
    // opener docks it as ftUnknown.
    s.FormClasses.Register(TFormOperation::foOverview, Opener<TOverviewWindow>(TFormType::ftUnknown),
                           LayoutKeyOf<TOverviewWindow>());
    Make(std::move(s));
    TPriceBarForm& form = *Form;
    // The caption is set after the window has opened, since a caption key is read only when the
    // windows are saved. Each call leaves its window open, as SaveWindows lists open windows only.
    const auto open = [&](TFormType type, const QString& caption) {
        TFeatureForm* window = form.CreateWindow(type, std::make_unique<TSettingsFormData>(caption));
        EXPECT_NE(window, nullptr) << caption.toStdString();
        if (window)
            window->setWindowTitle(caption);
    };
    open(TFormType::ftLiveNetworkNSW, QStringLiteral("NSW network"));
    open(TFormType::ftLiveMarket, QStringLiteral("Prices"));
    open(TFormType::ftGasOverviewVicGas, QStringLiteral("VicGas, Overview"));
    open(TFormType::ftTimeMachine, QStringLiteral("Week ahead"));
    open(TFormType::ftLiveMarket, QStringLiteral("Flows"));
    open(TFormType::ftAlarms, QStringLiteral("Alarms"));
    open(TFormType::ftOutages, QStringLiteral("Unit Outages"));
    ui::TDashboard* floating = ui::TDashboard::Of(Settings->GetDashboards().FloatingDashboard());
    const TFormOpenContext context{Settings, &form, floating, TDashboardCreateMode::dcmNew, Hub, form.LiveData()};
    // The opener is fetched and called directly, because CreateWindow takes a form type and the
    // overview has none. It gets no data, so nothing is named in its entry.
    form.FormClasses().Opener(TFormOperation::foOverview)(context, nullptr);
    TWelcomeForm* welcome = form.ShowConfiguration(true, false, TConfigurationGroup::cgDefault);
    ASSERT_NE(welcome, nullptr);
    // Emptied so that a value found after saving must have been written by SaveWindows.
    Settings->SetAsString(QStringLiteral("Form.Welcome"), QString());

    Log.SetLevel(TLogLevel::Debug);
    form.SaveWindows();
    EXPECT_EQ(Log.Count(TLogLevel::Debug, QStringLiteral("PriceBar: save windows")), 1);
    // "VicGas, Overview" has a comma in it, so it comes back as one entry only if it was stored in
    // quotes. The alarms window has a key but its type belongs to none of the three lists, and
    // Unit Outages was registered without a key; neither appears.
    EXPECT_EQ(CommaList(Settings->GetAsString(QStringLiteral("AutoOpenForms"))),
              QStringList({QStringLiteral("Network.NSW"), QStringLiteral("VicGas, Overview"), QStringLiteral("Overview")}));
    // Two windows of the same type are both listed, in the order they were opened.
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("AutoOpenLive")), QStringLiteral("Prices,Flows"));
    // The quotes come from the space in the caption: comma text would otherwise read it as two
    // entries.
    EXPECT_EQ(Settings->GetAsString(QStringLiteral("AutoOpenTimeMachines")), QStringLiteral("\"Week ahead\""));
    EXPECT_FALSE(Settings->GetAsString(QStringLiteral("Form.Welcome")).isEmpty());
    // What the next start reads.
    const std::shared_ptr<TSettings> reread = MakeProgramSettings();
    // Read through a second settings object, which shows that SaveWindows itself writes the file
    // and does not leave it to the end of the run.
    EXPECT_EQ(reread->GetAsString(QStringLiteral("AutoOpenLive")), QStringLiteral("Prices,Flows"));
    welcome->close();
}

// A restored settings window gets the lines of its section of its saved-chart file, the
// header left out: the floating dashboard's file in the settings folder, a dashboard's
// own companion file; without its section it shows its panels. A new window gets none.
TEST_F(PriceBarDashboardsTest, ARestoredSettingsWindowGetsItsSectionOfItsSavedChartFile)
{
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftTimeMachine});
    // "Week ahead" occurs twice to show that the first section counts and ends at the next header:
    // Later=1 must not be handed over. The blank line inside it is kept, hence the two bars in the
    // expected text.
    SaveFileAtomically(Folder + QStringLiteral("TimeMachines.dat"),
                       "[Other]\nX=1\n[Week ahead]\nDate=45000\n\nSeries=NSW1.Price\n[Week ahead]\nLater=1\n");
    TPriceBarServices s = DashboardServices();
    s.FormClasses.Register(TFormType::ftTimeMachine, Opener<TSettingsWindow>(TFormType::ftTimeMachine), SettingName);
    Make(std::move(s));
    ui::TDashboard* floating = ui::TDashboard::Of(Settings->GetDashboards().FloatingDashboard());
    ui::TDashboard* trading = Dashboard(QStringLiteral("Trading"));
    ASSERT_NE(trading, nullptr);
    // The section has the same name as in the floating dashboard's file but another date, 45001
    // instead of 45000, so the result tells which file was read.
    SaveFileAtomically(trading->MakeSettingsPathAndFileName(QStringLiteral("TimeMachines.dat")),
                       "[Week ahead]\nDate=45001\n");
    trading->Show(true);

    const struct
    {
        const char* Name;
        ui::TDashboard* Dashboard;
        TDashboardCreateMode Mode;
        const char* Section;
        // An empty list means that no call is made at all. A new window must get neither the saved
        // lines nor the panels, even though a section of its name exists.
        QStringList Calls;
    } cases[] = {
        {"the floating dashboard's file", floating, TDashboardCreateMode::dcmMigration, "Week ahead",
         {QStringLiteral("LoadSettings Date=45000||Series=NSW1.Price")}},
        {"the dashboard's own file", trading, TDashboardCreateMode::dcmDashBoard, "Week ahead",
         {QStringLiteral("LoadSettings Date=45001")}},
        {"no section of its name", floating, TDashboardCreateMode::dcmMigration, "Gone", {QStringLiteral("ShowPanels")}},
        {"no name", floating, TDashboardCreateMode::dcmMigration, "", {QStringLiteral("ShowPanels")}},
        {"a new window", floating, TDashboardCreateMode::dcmNew, "Week ahead", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsWindow::Calls.clear();
        // Opened directly, without the first data pass, so that only the mode, the dashboard and
        // the name differ between the cases.
        TFeatureForm* window = Form->CreateFeatureForm(TFormType::ftTimeMachine, c.Dashboard, c.Mode,
                                                       std::make_unique<TSettingsFormData>(QLatin1String(c.Section)));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(TSettingsWindow::Calls, c.Calls);
        // The window is removed at once so that its panel is free for the next case.
        delete window;
    }
}

// A new dashboard: named by the user, shown, its empty file saved; the hint follows
// while "ShowDashboardHelper" holds, and its box decides whether it shows again.
TEST_F(PriceBarDashboardsTest, ANewDashboardIsShownSavedAndFollowedByTheHintUntilTheUserUnticksIt)
{
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    TPriceBarForm& form = MakeWithTodaysData();
    FirstDataPass(form);
    // Builds a handler for one modal window: it enters the text and accepts. AnswerModals is given
    // the handlers in the order the windows are expected, so a prompt and its hint make a pair.
    const auto name = [](const QString& text) {
        return [text](QWidget& modal) {
            auto* prompt = qobject_cast<QInputDialog*>(&modal);
            ASSERT_TRUE(prompt) << modal.metaObject()->className();
            prompt->setTextValue(text);
            prompt->accept();
        };
    };
    // The box must be ticked when the hint appears, whatever the user did before, since the hint
    // comes up only while the setting is on. The argument says whether it is still ticked when the
    // hint closes.
    const auto hint = [](bool tickedAtClose) {
        return [tickedAtClose](QWidget& modal) {
            auto* helper = qobject_cast<TfrmDashboardHelper*>(&modal);
            ASSERT_TRUE(helper) << modal.metaObject()->className();
            EXPECT_EQ(helper->windowTitle(), QStringLiteral("Dashboard Help"));
            EXPECT_TRUE(helper->chkShowNextTime->isChecked());
            if (!tickedAtClose)
                EXPECT_TRUE(Click(helper->chkShowNextTime));
            helper->close();
        };
    };
    EXPECT_TRUE(AnswerModals([&] { form.CreateNewDashboard(); }, {name(QStringLiteral("Morning")), hint(true)}));
    EXPECT_TRUE(Settings->GetBooleanDefault(QStringLiteral("ShowDashboardHelper"), false));
    EXPECT_TRUE(AnswerModals([&] { form.CreateNewDashboard(); }, {name(QStringLiteral("Evening")), hint(false)}));
    EXPECT_FALSE(Settings->GetBooleanDefault(QStringLiteral("ShowDashboardHelper"), true));
    // One handler only: after the untick above, the name prompt must be the only window to appear.
    EXPECT_TRUE(AnswerModals([&] { form.CreateNewDashboard(); }, {name(QStringLiteral("Night"))}));
    for (const char* dashboardName : {"Morning", "Evening", "Night"}) {
        SCOPED_TRACE(dashboardName);
        ui::TDashboard* dashboard = Dashboard(QLatin1String(dashboardName));
        ASSERT_NE(dashboard, nullptr);
        EXPECT_TRUE(dashboard->Visible());
        EXPECT_TRUE(dashboard->Loaded);
        // Saved although still empty, so a new dashboard survives an exit before a window is put
        // into it.
        EXPECT_TRUE(QFileInfo::exists(Folder + QLatin1String(dashboardName) + QStringLiteral(".qvd")));
    }
    // A cancelled name makes nothing and shows no hint.
    Settings->SetAsBoolean(QStringLiteral("ShowDashboardHelper"), true);
    const int before = Settings->GetDashboards().Count();
    // The hint is switched on again beforehand, so its absence here comes from the cancelled name
    // and not from the setting.
    EXPECT_TRUE(AnswerModals([&] { form.CreateNewDashboard(); }, {[](QWidget& modal) {
                                 if (auto* prompt = qobject_cast<QInputDialog*>(&modal))
                                     prompt->reject();
                             }}));
    EXPECT_EQ(Settings->GetDashboards().Count(), before);
}

TEST_F(PriceBarDashboardsTest, DisplayDashboardOpensAKnownDashboardOnceAndSaysWhenItsFileIsGone)
{
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms, TFormType::ftOutages});
    WriteDashboard(QStringLiteral("Deleted"), {TFormType::ftAlarms});
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    TPriceBarForm& form = MakeWithTodaysData();
    // Removed after the form has read the list, so the dashboard is still known by name while its
    // file is missing. An unknown name and a lost file are thus told apart.
    QFile::remove(Folder + QStringLiteral("Deleted.qvd"));

    TMessageCapture boxes;
    form.DisplayDashboard(QStringLiteral("No such dashboard"));
    form.DisplayDashboard(QStringLiteral("deleted"));
    // Just one box for the two calls: the unknown name is passed over without a word. The name is
    // found regardless of case, and the message repeats it as it was asked for, in lower case.
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("The dashboard file for deleted could not be found."));
    EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Dashboard"));
    EXPECT_FALSE(Dashboard(QStringLiteral("Deleted"))->Visible());
    EXPECT_TRUE(Opened.isEmpty());

    form.DisplayDashboard(QStringLiteral("Trading"));
    Settle(form);
    ui::TDashboard* trading = Dashboard(QStringLiteral("Trading"));
    EXPECT_TRUE(trading->Visible());
    EXPECT_TRUE(trading->Loaded);
    EXPECT_EQ(Opened.size(), 2);
    // Shown already: brought forward, nothing opened twice.
    form.DisplayDashboard(QStringLiteral("TRADING"));
    Settle(form);
    EXPECT_EQ(Opened.size(), 2);
    // The second request, in capitals, must find the same dashboard; a second load would have
    // doubled its records to four.
    EXPECT_EQ(trading->DockedForms().Count(), 2);
}

TEST_F(PriceBarDashboardsTest, AWindowThatCannotOpenLeavesTheRestAndADashboardStillLoadingIsNotSavedAtClose)
{
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms, TFormType::ftOutages, TFormType::ftDamLevels});
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    Settings->SetAsString(QStringLiteral("AutoOpenDashboards"), QStringLiteral("Trading"));
    Settings->SetAsString(QStringLiteral("SaveWindows"), QStringLiteral("Auto"));
    TPriceBarServices s = DashboardServices();
    // Two ways to fail: this opener throws, the one below returns null. Only the throw is reported
    // in the log, and in both cases the panel keeps its place without a window.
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
    FirstDataPass(form);
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Cannot open a window of dashboard Trading")), 1);
    // Record 1 is Outages, between the two that fail, so it shows the queue goes on after an
    // exception.
    ui::TDashboard* trading = Dashboard(QStringLiteral("Trading"));
    EXPECT_NE(trading->DockedForms()[1].Form, nullptr) << "the window after the failed one opened";
    EXPECT_TRUE(trading->Loaded);
    // Two panels still wait for their windows.
    EXPECT_FALSE(form.DashboardsLoaded());
    // The file's bytes before the close, read in a lambda so that the file is closed again by the
    // time the form might write it.
    const QByteArray before = [&] {
        QFile file(Folder + QStringLiteral("Trading.qvd"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    form.close();
    // Automatic saving is on, so only the dashboard that is still incomplete holds it back. Saving
    // now would record the layout without the two missing windows.
    EXPECT_EQ(Log.Count(TLogLevel::Debug, QStringLiteral("PriceBar: auto save windows")), 0);
    EXPECT_TRUE(Settings->GetBooleanDefault(QStringLiteral("DashboardMigration"), false));
    QFile file(Folder + QStringLiteral("Trading.qvd"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the layout of the last save stays";
}

TEST_F(PriceBarDashboardsTest, NewDataRefreshesOnlyTheWindowsThatShowTheLiveReport)
{
    TPriceBarForm& form = MakeWithTodaysData();
    // This pass uses up the restore, so the passes counted below do nothing but refresh.
    form.UpdatePriceBar();
    ui::TDashboard* floating = ui::TDashboard::Of(Settings->GetDashboards().FloatingDashboard());
    auto* report = TFeatureForm::Execute<TLiveReportWindow>(Settings, &form, floating, TDashboardCreateMode::dcmNew,
                                                            Hub, form.LiveData(), nullptr);
    auto* quiet = TFeatureForm::Execute<TQuietWindow>(Settings, &form, floating, TDashboardCreateMode::dcmNew, Hub,
                                                      form.LiveData(), nullptr);
    // One pass without a change and two with one, so the live window must count 2. The pass also
    // clears the flag, and without that each later timer tick would refresh the windows again.
    for (const bool changed : {false, true, true}) {
        form.LiveData()->SetChanged(changed);
        form.UpdatePriceBar();
        EXPECT_FALSE(form.LiveData()->Changed());
    }
    EXPECT_EQ(report->Refreshes, 2);
    // Stays at zero even though this window has the same hub and live data as the other.
    EXPECT_EQ(quiet->Refreshes, 0);
}

TEST_F(PriceBarDashboardsTest, TheConfigurationWindowIsMadeOnceAndTurnsToTheAskedPage)
{
    TPriceBarServices s = DashboardServices();
    // Creation makes the window through this service. The calls below with false as the first
    // argument therefore get the existing window and do not make one.
    s.OpenConfiguration = [](TPriceBarForm& f) { f.ShowConfiguration(true, true, TConfigurationGroup::cgDefault); };
    Make(std::move(s));
    EXPECT_EQ(Form->ShowConfiguration(false, false, TConfigurationGroup::cgDefault) != nullptr, true);
    TWelcomeForm* welcome = Form->ShowConfiguration(false, false, TConfigurationGroup::cgDefault);
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->parent(), Form.get()) << "owned by the main window";
    const QString defaultPage = welcome->HelpSubTopic();
    // The same address with another help topic: the window was reused and turned to the dashboards
    // page.
    EXPECT_EQ(Form->ShowConfiguration(true, true, TConfigurationGroup::cgDashboards), welcome);
    EXPECT_NE(welcome->HelpSubTopic(), defaultPage);
    QPointer<TWelcomeForm> alive(welcome);
    welcome->close();
    // Closing only schedules the deletion. No event loop runs here to carry it out, so the pending
    // deletions are sent by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    // With the window gone, a first argument of false makes no new one and gives null. The form
    // must have forgotten the old pointer for this to hold.
    EXPECT_EQ(Form->ShowConfiguration(false, true, TConfigurationGroup::cgDefault), nullptr);
}

TEST_F(PriceBarDashboardsTest, ScreenshotsOfTheBarWithADashboardOpen)
{
    WriteDashboard(QStringLiteral("Trading"), {TFormType::ftAlarms, TFormType::ftOutages});
    Settings->SetAsBoolean(QStringLiteral("DashboardMigration"), true);
    Settings->SetAsString(QStringLiteral("AutoOpenDashboards"), QStringLiteral("Trading"));
    for (const char* theme : {"Modern Light", "Very Dark"}) {
        SCOPED_TRACE(theme);
        // The theme is set before the form is made, so that the bar and its dashboard are built in
        // it from the start.
        TQuorvaneThemes::SetTheme(QLatin1String(theme));
        TPriceBarForm& form = MakeWithTodaysData();
        form.ShowReceptionLevel(3);
        FirstDataPass(form);
        ui::TDashboard* trading = Dashboard(QStringLiteral("Trading"));
        ASSERT_NE(trading, nullptr);
        ASSERT_NE(trading->DashboardForm(), nullptr);
        // Taken after the first data pass, so the picture shows the bar with prices, the reception
        // level set above and a dashboard whose windows have opened.
        const QImage bar = Grab(form, QStringLiteral("PriceBar-WithDashboard"));
        const QImage dashboard = Grab(*trading->DashboardForm(), QStringLiteral("PriceBar-Dashboard"));
        EXPECT_EQ(bar.width(), 510);
        EXPECT_FALSE(dashboard.isNull());
        Form.reset();
        // Both dashboards and log are emptied so that the second theme restores Trading from its
        // file again and does not reuse the windows of the first.
        Settings->GetDashboards().Clear();
        Opened.clear();
    }
}

std::unique_ptr<QWidget> DashboardHelper()
{
    auto hint = std::make_unique<TfrmDashboardHelper>();
    // Ticked by hand, because the hint is made here without the form that normally opens it.
    hint->chkShowNextTime->setChecked(true);
    return hint;
}

} // namespace

// Registers the hint window for the gallery under this name. The gallery gets the function and not
// a window, so the widget is made only when it is asked for.
QV_GALLERY_WINDOW("DashboardHelper", DashboardHelper);

} // namespace qv::test
