#pragma once
// The main window over registered stand-in windows: every window type, every operation's
// window and the generic constraint window open a stand-in that keeps the creation data
// it was opened with and tells what the main window asked of it.

#include "PriceBarTestSupport.h"

#include "DashboardUnit.h"
#include "FeatureForm.h"
#include "FormClasses.h"
#include "PriceBarWindows.h"
#include "QV2Downloader.h"
#include "ViewFormData.h"

#include <QPointer>

#include <optional>

namespace qv::test {

// A window of the type or operation it is opened for. It takes the name its creation
// data gives as caption and docks as the analysis windows dock, and answers every
// interface the main window asks of the windows it opened.
class TStandInWindow : public TFeatureForm,
                       public ISettingsForm,
                       public ILiveChartWindow,
                       public ILiveNetworkWindow,
                       public IGasNetworkWindow
{
public:
    TStandInWindow()
    {
        setObjectName(QStringLiteral("StandInWindow"));
        resize(320, 160);
    }
    void Initialise(ui::TDashboard* Dashboard) override
    {
        TFeatureForm::Initialise(Dashboard);
        Type = NextType;
        Context = NextContext;
        if (auto* named = dynamic_cast<TSettingsFormData*>(TFeatureForm::FormData());
            named && !named->FormSettingsID.isEmpty())
            setWindowTitle(named->FormSettingsID);
        if (DashboardCreateMode() == TDashboardCreateMode::dcmNew)
            DisplayDockWindow(Type, Dashboard, QString(), windowTitle());
    }
    template <class T>
    T* Data() const
    {
        return dynamic_cast<T*>(TFeatureForm::FormData());
    }

    void RefreshDisplay() override { Calls << QStringLiteral("refresh"); }
    // ISettingsForm
    void LoadSettings(const QStringList& Settings) override { Calls << QStringLiteral("load ") + Settings.join(u'|'); }
    TSettingsFormData* FormData() override { return Data<TSettingsFormData>(); }
    QString SettingsFileName() override { return QStringLiteral("TimeMachines.dat"); }
    void ShowPanels() override { Calls << QStringLiteral("show panels"); }
    // ILiveChartWindow
    void AddSeries(const QString& Definition, std::function<void()> Done) override
    {
        Calls << QStringLiteral("add ") + Definition;
        SeriesDone.push_back(std::move(Done));
    }
    void SetOption(const QString& Line) override { Calls << QStringLiteral("option ") + Line; }
    void ShowPanel(bool Show) override { Calls << QStringLiteral("show panel %1").arg(Show); }
    void SetCanClose(bool CanClose) override
    {
        Calls << (CanClose ? QStringLiteral("may close") : QStringLiteral("may not close"));
    }
    // ILiveNetworkWindow
    void SetCurrentTime(TDateTime DispatchTime) override
    {
        Calls << QStringLiteral("time ") + FormatDateTime(u"dd/mm/yyyy hh:nn", DispatchTime);
    }
    void SetSearchText(const QString& Text) override { Calls << QStringLiteral("search ") + Text; }
    // IGasNetworkWindow
    void ShowRightPanel() override { Calls << QStringLiteral("facility panel"); }

    TFormType Type = TFormType::ftUnknown;
    TFormOpenContext Context;
    QStringList Calls;
    std::vector<std::function<void()>> SeriesDone;

    static inline TFormType NextType = TFormType::ftUnknown;
    static inline TFormOpenContext NextContext;
};

// A stand-in of a window with a price-bins button.
class TPriceBinsStandIn final : public TStandInWindow, public IPriceBinsWindow
{
};

// The generic constraint window: tells what it was asked to show.
class TConstraintStandIn final : public QWidget, public IGenericConstraintWindow
{
public:
    explicit TConstraintStandIn(QWidget* owner) : QWidget(owner, Qt::Window)
    {
        setObjectName(QStringLiteral("GenericConstraint"));
        resize(200, 100);
    }
    void ShowGenericConstraintDetails(const QString& id) override { Calls << QStringLiteral("details ") + id; }
    void ShowConstraintSet(const QString& set) override { Calls << QStringLiteral("set ") + set; }
    void ShowConstraintContainDUID(const QString& duid) override { Calls << QStringLiteral("DUID ") + duid; }
    QStringList Calls;
};

class TNoQV2 final : public IQV2Downloader
{
public:
    bool GetQV2File(TIntDate, const TCancellationTokenPtr&, bool, const TQV2DownloadProgress&) override
    {
        return false;
    }
    QString GetQV2Dir() override { return {}; }
    QString GetArchiveDir() override { return {}; }
    void DeleteFile(TIntDate) override {}
};

// Which window opened: a type's, or an operation's.
struct TOpening
{
    std::optional<TFormType> Type;
    std::optional<TFormOperation> Operation;
    TStandInWindow* Window = nullptr;
};

class PriceBarWindowsFixture : public PriceBarFixture
{
protected:
    void SetUp() override
    {
        PriceBarFixture::SetUp();
        FPreviousFactory = TDashboardList::SetFactory({});
        ui::TDashboard::InstallFactory();
        TContainer::Global().RegisterInstance<IQV2Downloader>(Downloader);
    }
    void TearDown() override
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::allWidgets())
            if (dynamic_cast<TStandInWindow*>(widget))
                windows.append(widget);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        Form.reset();
        Settings->GetDashboards().Clear();
        TContainer::Global().Unregister<IQV2Downloader>();
        TDashboardList::SetFactory(std::move(FPreviousFactory));
        PriceBarFixture::TearDown();
    }

    template <class W = TStandInWindow>
    TFormOpener StandIn(std::optional<TFormType> type, std::optional<TFormOperation> operation = {})
    {
        return [this, type, operation](const TFormOpenContext& c, std::unique_ptr<TFormData> data) -> TFeatureForm* {
            TStandInWindow::NextType = type.value_or(TFormType::ftUnknown);
            TStandInWindow::NextContext = c;
            auto* window = TFeatureForm::Execute<W>(c.Settings, c.PriceBar, c.Dashboard, c.Mode, c.Hub, c.LiveModel,
                                                    std::move(data));
            Opened.push_back({type, operation, window});
            return window;
        };
    }

    // Every type and operation registered, but those left out; the types open with
    // their standard creation data.
    TPriceBarServices WindowServices(std::initializer_list<TFormType> leftOut = {})
    {
        TPriceBarServices s = Services();
        for (int t = 0; t < FormTypeCount; ++t) {
            const auto type = static_cast<TFormType>(t);
            if (type != TFormType::ftUnknown && std::find(leftOut.begin(), leftOut.end(), type) == leftOut.end())
                s.FormClasses.Register(type, StandIn(type));
        }
        for (int o = 0; o < FormOperationCount; ++o)
            s.FormClasses.Register(static_cast<TFormOperation>(o), StandIn({}, static_cast<TFormOperation>(o)));
        s.FormClasses.RegisterGenericConstraint([this](QWidget* owner, const TGenConReaderHolder* constraints) {
            EXPECT_NE(constraints, nullptr);
            auto* window = new TConstraintStandIn(owner);
            Constraint = window;
            return window;
        });
        return s;
    }
    TPriceBarForm& MakeWithWindows(std::initializer_list<TFormType> leftOut = {})
    {
        return Make(WindowServices(leftOut));
    }

    ui::TDashboard* Floating() const { return ui::TDashboard::Of(Settings->GetDashboards().FloatingDashboard()); }
    // The last window opened; raises (failing the test) without one.
    TStandInWindow& Last() { return *Opened.at(Opened.size() - 1).Window; }
    // Today's data loaded (or not), as the first data pass leaves it.
    void SetDataReady(bool ready)
    {
        Form->LiveData()->Current().LastUpdate = ready ? ZuDateUtils::AESTToday() + 10.0 / 24 : 0;
    }

    std::shared_ptr<TNoQV2> Downloader = std::make_shared<TNoQV2>();
    std::vector<TOpening> Opened;
    QPointer<TConstraintStandIn> Constraint;
    TDashboardList::TFactory FPreviousFactory;
};

} // namespace qv::test
