// The window factory: every analysis window opens through the row of its type in the
// form-class table, with the creation data that row makes.
#include "PriceBar.h"

#include "Avalanche.h"
#include "Container.h"
#include "DashboardUnit.h"
#include "DataManager.h"
#include "QV2Downloader.h"
#include "ZuDateUtils.h"

#include <QApplication>

namespace qv {

// Shared path for types that have a row: the row's Open builds the window from a context holding
// the hub and the live data, either of which can be null, and ownership of data moves into that
// call. The mode goes along in the context and also decides about the restore step below.
TFeatureForm* TPriceBarForm::CreateFeatureForm(TFormType type, ui::TDashboard* dashboard, TDashboardCreateMode mode,
                                               std::unique_ptr<TFormData> data)
{
    const TFormClasses::TRow& row = FServices.FormClasses.Row(type);
    TFormOpenContext context{FAppSettings, this, dashboard, mode, FOctopus, FLiveData.get()};
    TFeatureForm* window = row.Open(context, std::move(data));
    // The restore hook needs four things: a window came back, the mode is not dcmNew, the row
    // names a hook, and the service is set. A window opened through CreateWindow passes dcmNew, so
    // it skips this step.
    if (window && mode != TDashboardCreateMode::dcmNew && row.Restore != TRestoreHook::rhNone &&
        FServices.RestoreWindow)
        FServices.RestoreWindow(row.Restore, *window, dashboard);
    return window;
}

// Has a side effect: the floating dashboard is marked Loaded before it is returned. Returns null
// when there is none. FloatingDashboardOf below finds the same dashboard but leaves the flag as it
// is.
ui::TDashboard* TPriceBarForm::LoadedFloating()
{
    ui::TDashboard* floating = ui::TDashboard::Of(FAppSettings->GetDashboards().FloatingDashboard());
    if (floating)
        floating->Loaded = true;
    return floating;
}

TFeatureForm* TPriceBarForm::CreateWindow(TFormType type, std::unique_ptr<TFormData> data)
{
    return CreateFeatureForm(type, LoadedFloating(), TDashboardCreateMode::dcmNew, std::move(data));
}

// Used when the caller has a type and a setting name but no ready-made data: the row's
// CreationData builds the data from the sources. A row without that function opens with null data,
// so its Open must accept null.
TFeatureForm* TPriceBarForm::CreateFormData(TFormType type, ui::TDashboard* dashboard, TDashboardCreateMode mode,
                                            const QString& settingName)
{
    const TFormClasses::TRow& row = FServices.FormClasses.Row(type);
    std::unique_ptr<TFormData> data;
    if (row.CreationData) {
        TFormDataSources sources;
        sources.Type = type;
        sources.SettingName = settingName;
        sources.QV2Downloader = ProgramQV2Downloader();
        // Null until live data exists, so a row's CreationData has to cope with missing
        // constraints.
        sources.Constraints = FLiveData ? &FLiveData->GCDatabase() : nullptr;
        data = row.CreationData(sources);
    }
    // May return null; the dynamic_cast below then yields null too, and the panel step is skipped.
    TFeatureForm* window = CreateFeatureForm(type, dashboard, mode, std::move(data));
    // A floating gas network opens with its facility panel.
    if (auto* gas = dynamic_cast<IGasNetworkWindow*>(window);
        gas && type == TFormType::ftGasNetwork && dashboard && dashboard->IsFloatingDashboard())
        gas->ShowRightPanel();
    return window;
}

// ---- The operations ----

namespace {

ui::TDashboard* FloatingDashboardOf(ISettings& settings) { return ui::TDashboard::Of(settings.GetDashboards().FloatingDashboard()); }


void ShowSettingsPanels(TFeatureForm* window)
{
    if (auto* settingsForm = dynamic_cast<ISettingsForm*>(window))
        settingsForm->ShowPanels();
}

} // namespace

std::shared_ptr<IQV2Downloader> TPriceBarForm::ProgramQV2Downloader()
{
    return TContainer::Global().TryResolve<IQV2Downloader>();
}

// Without a floating dashboard there are no docked names to clash with, so base comes back
// unchanged.
QString TPriceBarForm::FreeFloatingName(const QString& base) const
{
    ui::TDashboard* floating = FloatingDashboardOf(*FAppSettings);
    return floating ? floating->GenerateUniqueDockedFormName(base) : base;
}

// Region is used twice, to pick the form type and inside the data, so both come from the same
// value.
TFeatureForm* TPriceBarForm::OpenNetwork(TLiveNetwork Region, bool HideLeftPanel, TDateTime DispatchTime)
{
    return CreateWindow(LiveNetworkFormType(Region),
                        std::make_unique<TNetworkFormData>(FLiveData ? &FLiveData->GCDatabase() : nullptr, Region,
                                                           HideLeftPanel, DispatchTime, true));
}

// Opens through the overload above, then sets time and search text on the finished window. A
// window that is null or lacks ILiveNetworkWindow is returned as it is.
TFeatureForm* TPriceBarForm::OpenNetwork(TLiveNetwork Region, const QString& DUID, TDateTime DispatchTime,
                                         bool HideLeftPanel)
{
    TFeatureForm* window = OpenNetwork(Region, HideLeftPanel, DispatchTime);
    if (auto* network = dynamic_cast<ILiveNetworkWindow*>(window)) {
        // Zero stands for no time given. With DispatchTime 0 and a filled DUID, the time step is
        // skipped and just the search text is set.
        if (DispatchTime > 0)
            network->SetCurrentTime(DispatchTime);
        if (!DUID.isEmpty())
            network->SetSearchText(DUID);
    }
    return window;
}

TFeatureForm* TPriceBarForm::OpenMap(TMapMode Mode)
{
    return CreateWindow(MapModeFormType(Mode), std::make_unique<TMapFormData>(Mode));
}

TFeatureForm* TPriceBarForm::OpenGasOverview(TGasRegion Region)
{
    return CreateWindow(GasRegionFormType(Region), std::make_unique<TGasOverviewFormData>(Region));
}

// Goes through CreateWindow, not CreateFormData, so the facility panel step there does not run for
// this call.
TFeatureForm* TPriceBarForm::OpenGasNetwork(const QString& SettingsID)
{
    return CreateWindow(TFormType::ftGasNetwork, std::make_unique<TGasNetworkFormData>(SettingsID));
}

TFeatureForm* TPriceBarForm::OpenOverview()
{
    // The overview registers an opener of its own; until then the seam opens it.
    if (!FServices.FormClasses.Opener(TFormOperation::foOverview) && FServices.OpenOverview) {
        // The seam hands back no window, so a null result on this path does not mean that opening
        // failed.
        FServices.OpenOverview(*this);
        return nullptr;
    }
    // The two flags withhold the hub and pass the live data on to the opener.
    return OpenByOperation(TFormOperation::foOverview,
                           std::make_unique<TOverviewFormData>(FLiveData ? &FLiveData->GCDatabase() : nullptr),
                           false, true);
}

// Calls the row's Open directly instead of CreateFeatureForm, because that method would put the
// hub and the live data into the context.
TFeatureForm* TPriceBarForm::OpenDUIDForm(const QString& DUID, const QString& UnitGroup, bool ShowOptionPanels)
{
    const TFormClasses::TRow& row = FServices.FormClasses.Row(TFormType::ftDUIDForm);
    // Unit details read the market units, not the live data, and answer no hub kind.
    TFormOpenContext context{FAppSettings, this, FloatingDashboardOf(*FAppSettings), TDashboardCreateMode::dcmNew, nullptr,
                             nullptr};
    return row.Open(context, std::make_unique<TDUIDFormData>(DUID, UnitGroup, ShowOptionPanels));
}

TFeatureForm* TPriceBarForm::OpenDefaultDUIDForm() { return OpenDUIDForm(QString(), QString(), true); }

// Passes an empty SavedName and mode dcmNew, so the restore hook does not run. An empty
// SettingsName is replaced by a free name in OpenTimeMachine.
TFeatureForm* TPriceBarForm::NewTimeMachine(const QString& DUID, TDateTime Date, bool ShowPanels,
                                            const QString& SettingsName)
{
    TFeatureForm* window = OpenTimeMachine(DUID, QString(), Date, SettingsName, TDashboardCreateMode::dcmNew);
    if (ShowPanels)
        ShowSettingsPanels(window);
    return window;
}

// Mode reaches CreateFeatureForm unchanged: with a mode other than dcmNew, the row's restore hook
// can run on the new window.
TFeatureForm* TPriceBarForm::OpenTimeMachine(const QString& DUID, const QString& SavedName, TDateTime Date,
                                             const QString& SettingsName, TDashboardCreateMode Mode)
{
    // A given name is used exactly as passed, with no check for uniqueness; the default text is
    // the one made unique.
    const QString name =
        SettingsName.isEmpty() ? FreeFloatingName(QStringLiteral("New Market Time Machine")) : SettingsName;
    return CreateFeatureForm(TFormType::ftTimeMachine, FloatingDashboardOf(*FAppSettings), Mode,
                             std::make_unique<TMarketTimeMachineFormData>(name, DUID, SavedName, Date));
}

TFeatureForm* TPriceBarForm::OpenBidPriceHistory(const QString& DUID, TDateTime BidDate)
{
    return OpenByOperation(TFormOperation::foBidPriceHistory, std::make_unique<TBidPriceHistoryFormData>(DUID, BidDate),
                           true, true);
}

TFeatureForm* TPriceBarForm::OpenPriceSetters(TDateTime Date)
{
    return OpenByOperation(TFormOperation::foPriceSetters, std::make_unique<TPriceSettersFormData>(Date), true, true);
}

// Opens an empty chart first and adds the series afterwards, one per definition. The title is
// ignored; the window is named from the floating dashboard's free names.
TFeatureForm* TPriceBarForm::NewLiveChart(const QString& /*Title*/, const QStringList& Definitions)
{
    const QString name = FreeFloatingName(QStringLiteral("New Live Chart"));
    QString line = QStringLiteral("TPriceBarForm.NewLiveChart event: ") + name + QStringLiteral(", series: ");
    for (const QString& definition : Definitions)
        line += definition + u' ';
    GetLog()->Info(line);
    TFeatureForm* window = CreateWindow(TFormType::ftLiveMarket, std::make_unique<TLiveMarketFormData>(name));
    auto* chart = dynamic_cast<ILiveChartWindow*>(window);
    if (!chart)
        return window;
    // The callback given to AddSeries may run after the window has been destroyed. QPointer turns
    // null at that point, so the callback then does nothing; a captured raw pointer would dangle.
    QPointer<TFeatureForm> alive(window);
    // Closing is held off until the series are added, since chart and window are still used
    // through raw pointers down to the last refresh.
    chart->SetCanClose(false);
    window->RefreshDisplay();
    for (const QString& definition : Definitions)
        chart->AddSeries(definition, [alive] {
            if (alive)
                alive->RefreshDisplay();
        });
    chart->SetCanClose(true);
    window->RefreshDisplay();
    return window;
}

TFeatureForm* TPriceBarForm::NewConstraintsList(const QString& InterconnectorID)
{
    return CreateWindow(TFormType::ftBindCon,
                        std::make_unique<TBindingConstraintsFormData>(FLiveData ? &FLiveData->GCDatabase() : nullptr,
                                                                      ProgramQV2Downloader(), InterconnectorID));
}

TFeatureForm* TPriceBarForm::CreateForwardPricesForm(const QString& SettingsName)
{
    return CreateWindow(TFormType::ftForwardPrices, std::make_unique<TForwardPricesFormData>(SettingsName));
}

TFeatureForm* TPriceBarForm::CreateMTPASADUIDAvailabilityForm(const QString& SettingsName, const QString& DUID)
{
    return CreateWindow(TFormType::ftMTPASADUIDAvailability,
                        std::make_unique<TMTPASADUIDAvailabilityFormData>(SettingsName, DUID, QString(), 0));
}

TFeatureForm* TPriceBarForm::OpenForwardPrices(TForwardPricesType Type)
{
    // Indexed by the enum's value, so the order here must match TForwardPricesType: value 1 gives
    // "New Forward Prices: By Product". A new enum value needs its text here as well.
    static const char* const bases[] = {"New Forward Prices: By Date", "New Forward Prices: By Product",
                                        "New Forward Prices: Inter-regional Spreads"};
    const QString name = FreeFloatingName(QLatin1String(bases[static_cast<std::size_t>(Type)]));
    TFeatureForm* window =
        CreateWindow(TFormType::ftForwardPrices, std::make_unique<TForwardPricesFormData>(name, Type));
    ShowSettingsPanels(window);
    return window;
}

// Keeps a single window: the first call makes and places it, later calls bring the existing one
// back to the front without moving it.
QWidget* TPriceBarForm::OpenGenericConstraint()
{
    if (FGenericConstraint) {
        // showNormal also brings back a minimised window, which raise alone would not do.
        FGenericConstraint->showNormal();
        FGenericConstraint->raise();
        FGenericConstraint->activateWindow();
        return FGenericConstraint;
    }
    const TOwnedWindowMaker& make = FServices.FormClasses.GenericConstraint();
    // Throws when no maker is registered, so a caller that must not raise has to test
    // GenericConstraint() first, as HandleNotification does.
    if (!make)
        throw EApplicationException(QStringLiteral("Unhandled form type: generic constraint"));
    FGenericConstraint = make(this, FLiveData ? &FLiveData->GCDatabase() : nullptr);
    if (!FGenericConstraint)
        return nullptr;
    FGenericConstraint->show();
    // Beside the constraints list, from half-way down it (placed once shown, when its
    // frame is known).
    for (TFeatureForm* list : TFeatureForm::SearchForForms<TFeatureForm>())
        if (list && CountsAs(*list, TFormType::ftBindCon)) {
            // Frame geometry includes the title bar and borders, so the two frames touch without
            // overlapping. With the list at left 800, top 100 and height 600, and this window 500
            // wide, the new position is 300, 400.
            const QRect host = list->HostForm()->frameGeometry();
            FGenericConstraint->move(host.left() - FGenericConstraint->frameGeometry().width(),
                                     host.top() + host.height() / 2);
            // The first matching list decides the place; further ones are ignored.
            break;
        }
    FGenericConstraint->raise();
    return FGenericConstraint;
}

// The type is read from the docked form's saved settings, not from the window's class. A window
// without a docked form or without settings matches no type.
bool TPriceBarForm::CountsAs(const TFeatureForm& window, TFormType type)
{
    const TDockedForm* docked = window.DockedForm();
    return docked && docked->DashboardFormSettings && docked->DashboardFormSettings->FormType == type;
}

int TPriceBarForm::CountWindowsOfType(TFormType type)
{
    int count = 0;
    for (TFeatureForm* window : TFeatureForm::SearchForForms<TFeatureForm>())
        if (window && CountsAs(*window, type))
            ++count;
    return count;
}

// With two time machines open, closing one counts 2 and keeps the cache; closing the other counts
// 1 and clears it.
void TPriceBarForm::ClearAvalanche()
{
    // The closing window still counts: the last time machine to close clears.
    if (CountWindowsOfType(TFormType::ftTimeMachine) <= 1)
        ClearCacheBeforeYesterday();
}

void TPriceBarForm::ClearCacheBeforeYesterday()
{
    const auto cache = TContainer::Global().TryResolve<IAvalanche>();
    if (!cache)
        return;
    // Bid stacks go without regard to date, while live data is cleared by date: if today is day
    // 45000, the limit passed is 44999.
    cache->ClearBidStacks();
    // Yesterday's market date, whatever the computer's own zone.
    cache->ClearLiveBeforeDate(static_cast<TIntDate>(ZuDateUtils::AESTToday()) - 1);
}

// A null Caller is fine: the cast gives null and the default group is shown.
void TPriceBarForm::actConfigureExecute(QWidget* Caller)
{
    ShowConfiguration(true, true,
                      dynamic_cast<IPriceBinsWindow*>(Caller) ? TConfigurationGroup::cgPriceBins
                                                             : TConfigurationGroup::cgDefault);
}

// Opens by operation instead of by form type, so no row and no restore hook are involved. The two
// flags decide whether the opener sees the hub and the live data; a withheld one arrives as null,
// just as live data does before it exists.
TFeatureForm* TPriceBarForm::OpenByOperation(TFormOperation operation, std::unique_ptr<TFormData> data, bool withHub,
                                             bool withLiveModel)
{
    const TFormOpener& open = FServices.FormClasses.RequiredOpener(operation);
    TFormOpenContext context{FAppSettings,
                             this,
                             FloatingDashboardOf(*FAppSettings),
                             TDashboardCreateMode::dcmNew,
                             withHub ? FOctopus : nullptr,
                             withLiveModel ? FLiveData.get() : nullptr};
    return open(context, std::move(data));
}

} // namespace qv
