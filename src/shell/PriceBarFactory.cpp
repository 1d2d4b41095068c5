// The window factory: every analysis window opens through the row of its type in the
// form-class table, with the creation data that row makes.
#include "PriceBar.h"

#include "Container.h"
#include "DashboardUnit.h"
#include "DataManager.h"
#include "QV2Downloader.h"

namespace qv {

TFeatureForm* TPriceBarForm::CreateFeatureForm(TFormType type, ui::TDashboard* dashboard, TDashboardCreateMode mode,
                                               std::unique_ptr<TFormData> data)
{
    const TFormClasses::TRow& row = FServices.FormClasses.Row(type);
    TFormOpenContext context{FAppSettings, this, dashboard, mode, FOctopus, FLiveData.get()};
    TFeatureForm* window = row.Open(context, std::move(data));
    if (window && mode != TDashboardCreateMode::dcmNew && row.Restore != TRestoreHook::rhNone &&
        FServices.RestoreWindow)
        FServices.RestoreWindow(row.Restore, *window, dashboard);
    return window;
}

TFeatureForm* TPriceBarForm::OpenOperation(TFormOperation operation, std::unique_ptr<TFormData> data)
{
    const TFormOpener& open = FServices.FormClasses.Opener(operation);
    if (!open)
        return nullptr;
    return open(TFormOpenContext{FAppSettings, this, nullptr, TDashboardCreateMode::dcmNew, FOctopus, FLiveData.get()},
                std::move(data));
}

TFeatureForm* TPriceBarForm::CreateWindow(TFormType type, std::unique_ptr<TFormData> data)
{
    ui::TDashboard* floating = ui::TDashboard::Of(FAppSettings->GetDashboards().FloatingDashboard());
    if (floating)
        floating->Loaded = true;
    return CreateFeatureForm(type, floating, TDashboardCreateMode::dcmNew, std::move(data));
}

TFeatureForm* TPriceBarForm::CreateFormData(TFormType type, ui::TDashboard* dashboard, TDashboardCreateMode mode,
                                            const QString& settingName)
{
    const TFormClasses::TRow& row = FServices.FormClasses.Row(type);
    std::unique_ptr<TFormData> data;
    if (row.CreationData) {
        TFormDataSources sources;
        sources.Type = type;
        sources.SettingName = settingName;
        sources.QV2Downloader = TContainer::Global().TryResolve<IQV2Downloader>();
        sources.Constraints = FLiveData ? &FLiveData->GCDatabase() : nullptr;
        data = row.CreationData(sources);
    }
    return CreateFeatureForm(type, dashboard, mode, std::move(data));
}

} // namespace qv
