#pragma once
// The main window as the windows of the framework hold it: the operations through which
// a window opens another. The shell's main window implements them; each returns the
// window it opened or found (none when nothing opened, or when the main window has no
// such window, as the defaults here). The creation data they build is in
// ViewFormData.h; what the main window asks of the windows it opened is in
// PriceBarWindows.h.

#include "DateTimeCore.h"
#include "FormTypes.h"
#include "QuorvaneConstants.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace qv {

// Settings.h has its members.
enum class TConfigurationGroup : std::uint8_t;
class TFeatureForm;
class TFormData;

class IPriceBarForm
{
public:
    virtual ~IPriceBarForm() = default;

    // The main window's Exit, which may ask about unsaved dashboards before the program
    // ends. Answer learns, on the UI thread, whether the exit goes on (true) or was
    // cancelled (false). A main window that cannot end the program refuses.
    using TExitAnswer = std::function<void(bool exiting)>;
    virtual void ExitProgram(TExitAnswer Answer)
    {
        if (Answer)
            Answer(false);
    }
    // Asks the data manager to refresh the market data at once (F5 in a chart window).
    virtual void LiveDataRefresh() {}
    // The live connection is up.
    virtual bool Connected() const { return false; }
    // A window of ours came to the front (the windows kept on top stay there) or went
    // behind another program's (they no longer cover it).
    virtual void RestoreTopMosts() {}
    virtual void NormalizeTopMosts() {}

    // ---- Windows opened in the floating dashboard ----
    // A new window of the type with the creation data given.
    virtual TFeatureForm* CreateWindow(TFormType /*Type*/, std::unique_ptr<TFormData> /*Data*/) { return nullptr; }
    // The live network of a region (DispatchTime 0: the latest interval).
    virtual TFeatureForm* OpenNetwork(TLiveNetwork /*Region*/, bool /*HideLeftPanel*/, TDateTime /*DispatchTime*/)
    {
        return nullptr;
    }
    // As above, then at that time (when above 0) with the unit searched (when not empty).
    virtual TFeatureForm* OpenNetwork(TLiveNetwork /*Region*/, const QString& /*DUID*/, TDateTime /*DispatchTime*/,
                                      bool /*HideLeftPanel*/)
    {
        return nullptr;
    }
    virtual TFeatureForm* OpenMap(TMapMode /*Mode*/) { return nullptr; }
    virtual TFeatureForm* OpenGasOverview(TGasRegion /*Region*/) { return nullptr; }
    virtual TFeatureForm* OpenGasNetwork(const QString& /*SettingsID*/) { return nullptr; }
    // The NEM overview diagram.
    virtual TFeatureForm* OpenOverview() { return nullptr; }
    // A new unit details window.
    virtual TFeatureForm* OpenDUIDForm(const QString& /*DUID*/, const QString& /*UnitGroup*/,
                                       bool /*ShowOptionPanels*/)
    {
        return nullptr;
    }
    // Unit details without a unit, its option panels shown.
    virtual TFeatureForm* OpenDefaultDUIDForm() { return nullptr; }
    // A new market time machine for a unit (Date 0: no date); SettingsName empty: a
    // fresh "New Market Time Machine" name.
    virtual TFeatureForm* NewTimeMachine(const QString& /*DUID*/, TDateTime /*Date*/, bool /*ShowPanels*/,
                                         const QString& /*SettingsName*/)
    {
        return nullptr;
    }
    virtual TFeatureForm* OpenBidPriceHistory(const QString& /*DUID*/, TDateTime /*BidDate*/) { return nullptr; }
    virtual TFeatureForm* OpenPriceSetters(TDateTime /*Date*/) { return nullptr; }
    // A new live chart with these series definitions; the title is not used (the chart
    // takes the first free "New Live Chart" name).
    virtual TFeatureForm* NewLiveChart(const QString& /*Title*/, const QStringList& /*Definitions*/)
    {
        return nullptr;
    }
    // A binding-constraints window filtered by an interconnector (empty: none).
    virtual TFeatureForm* NewConstraintsList(const QString& /*InterconnectorID*/) { return nullptr; }
    virtual TFeatureForm* CreateForwardPricesForm(const QString& /*SettingsName*/) { return nullptr; }
    virtual TFeatureForm* CreateMTPASADUIDAvailabilityForm(const QString& /*SettingsName*/, const QString& /*DUID*/)
    {
        return nullptr;
    }
    // The generic constraint window, restored and brought to the front, or made.
    virtual QWidget* OpenGenericConstraint() { return nullptr; }

    // A time machine or MTPASA unit availability window closing: the last of the time
    // machines drops the cache's bid stacks and older live data.
    virtual void ClearAvalanche() {}
    // The configuration window, from the window Caller (none: the menu): on the price
    // bins page for a window with a price-bins button (IPriceBinsWindow), else on the
    // default page.
    virtual void actConfigureExecute(QWidget* /*Caller*/) {}
    // Opens the configuration window on a group of its pages. A main window without
    // it does nothing.
    virtual void ShowConfigurationGroup(TConfigurationGroup /*Group*/) {}
};

} // namespace qv
