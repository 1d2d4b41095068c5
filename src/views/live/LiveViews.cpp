#include "LiveViews.h"

#include "CurrentGeneration.h"
#include "DUIDDisplayForm.h"
#include "DamLevels.h"
#include "LiveMarket.h"
#include "MapDisplay.h"
#include "MarketNotices.h"
#include "NetworkForm.h"
#include "Outages.h"
#include "Overview.h"
#include "ReportWindows.h"

namespace qv {

void RegisterLiveViews(TPriceBarServices& services)
{
    TFormClasses& classes = services.FormClasses;
    // The report windows open without creation data, a new window for each request.
    classes.Register(TFormType::ftAlarms, FormOpenerOf<TAlarmsForm>());
    classes.Register(TFormType::ftQTDAvg, FormOpenerOf<TQTDAveragesForm>());
    classes.Register(TFormType::ftPreDispatch, FormOpenerOf<TPredispatchPricesForm>());
    classes.Register(TFormType::ftDamLevels, FormOpenerOf<TDamLevelsForm>());
    classes.Register(TFormType::ftMarketNotices, FormOpenerOf<TMarketNoticesForm>());
    // The outages window opens with the main window's qv2 downloader (standard creation data).
    classes.Register(TFormType::ftOutages, FormOpenerOf<TOutagesForm>());
    // A new live chart is named when it opens; a restored one is given its section. The
    // saved layout lists open charts by caption.
    classes.Register(
        TFormType::ftLiveMarket, FormOpenerOf<TLiveMarketForm>(),
        [](const TFormDataSources&) -> std::unique_ptr<TFormData> { return std::make_unique<TLiveMarketFormData>(QString()); },
        LayoutKeyOf<TLiveMarketForm>(TLayoutKeyKind::lkCaption));
    // The live network of each region; a restored one opens with its standard creation
    // data (its region, the constraints database, its view from the settings).
    for (const TLiveNetwork region : {TLiveNetwork::lnQLD, TLiveNetwork::lnNSW, TLiveNetwork::lnVIC, TLiveNetwork::lnSA,
                                      TLiveNetwork::lnTAS})
        classes.Register(LiveNetworkFormType(region), FormOpenerOf<TfrmNetwork>(), {}, LayoutKeyOf<TfrmNetwork>());
    // The live map of each mode; its standard creation data carries the mode.
    for (const TMapMode mode : {TMapMode::mmOverview, TMapMode::mmElec, TMapMode::mmGas, TMapMode::mmWeather,
                                TMapMode::mmRooftopPV, TMapMode::mmFCAS})
        classes.Register(MapModeInfo(mode).FormType, FormOpenerOf<TMapForm>());
    // Unit details from a menu or a dashboard: no unit, the tree panel shown.
    classes.Register(TFormType::ftDUIDForm, FormOpenerOf<TDUIDForm>(),
                     [](const TFormDataSources&) -> std::unique_ptr<TFormData> {
                         return std::make_unique<TDUIDFormData>(QString(), QString(), true);
                     });
    // Live generation opens without creation data, a new window for each request.
    classes.Register(TFormType::ftCurrentGen, FormOpenerOf<TCurrentGenerationForm>());
    // The overview opens by its own operation, one window at a time; the restore of
    // "Overview" and "Map.OldOverview" reaches it through the main window's seam.
    classes.Register(TFormOperation::foOverview, [](const TFormOpenContext& c, std::unique_ptr<TFormData> data) {
        return static_cast<TFeatureForm*>(TFeatureForm::Execute<TOverviewForm>(
            c.Settings, c.PriceBar, nullptr, TDashboardCreateMode::dcmNew, c.Hub, c.LiveModel, std::move(data)));
    }, LayoutKeyOf<TOverviewForm>());
    services.OpenOverview = [](TPriceBarForm& bar) { bar.OpenOverview(); };
}

} // namespace qv
