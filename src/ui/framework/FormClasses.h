#pragma once
// The window factory's table: for each window type, how its window opens and what it is
// opened with. The shell links no window library, so the table starts empty and each
// views area fills its rows through its own Register...Views function, which the
// composition root calls; the main window opens every analysis window through it.

#include "FeatureForm.h"
#include "FormTypes.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

namespace qv {

class IQV2Downloader;
class TGenConReaderHolder;

// What a type's creation data may be made from.
struct TFormDataSources
{
    TFormType Type = TFormType::ftUnknown; // the region, map mode or gas region follow from it
    QString SettingName;                   // a gas network's id
    std::shared_ptr<IQV2Downloader> QV2Downloader;
    const TGenConReaderHolder* Constraints = nullptr; // the constraints database
};

// What an opener hands to its class's TFeatureForm::Execute.
struct TFormOpenContext
{
    ISettingsPtr Settings;
    IPriceBarForm* PriceBar = nullptr;
    ui::TDashboard* Dashboard = nullptr;
    TDashboardCreateMode Mode = TDashboardCreateMode::dcmNew;
    IRefreshNotifierPtr Hub;
    ILiveModel* LiveModel = nullptr;
};

using TFormOpener = std::function<TFeatureForm*(const TFormOpenContext& context, std::unique_ptr<TFormData> data)>;
using TFormDataMaker = std::function<std::unique_ptr<TFormData>(const TFormDataSources& sources)>;

// How a window restored from a dashboard or older settings gets its saved settings back.
enum class TRestoreHook : std::uint8_t {
    rhNone,
    rhSettingsForm, // its section of its saved-chart file
    rhLiveChart     // its section of "LiveCharts.dat"
};

// Which list of the saved layout names an open window of the type.
enum class TLayoutList : std::uint8_t {
    llNone,        // kept by its dashboard only
    llForms,       // "AutoOpenForms"
    llLiveCharts,  // "AutoOpenLive"
    llTimeMachines // "AutoOpenTimeMachines"
};

TRestoreHook FormRestoreHook(TFormType type);
TLayoutList FormLayoutList(TFormType type);

// The key an open window goes by in its layout list, when it is a window of the
// registration's class; none for any other window.
using TLayoutKey = std::function<std::optional<QString>(TFeatureForm& window)>;
enum class TLayoutKeyKind : std::uint8_t {
    lkSavePosition, // the class's own SavePosition (the caption unless the class keeps a key)
    lkCaption       // the window's caption
};

// Windows opened by a main window operation of their own, without a window type.
enum class TFormOperation : std::uint8_t {
    foOverview,
    foBidPriceHistory,
    foPriceSetters,
    foPASADelta,
    foRebidding,
    foGasBids,
    foStatistics,
    foGeneration,
};
inline constexpr int FormOperationCount = static_cast<int>(TFormOperation::foGeneration) + 1;
// "foOverview" ...
QString FormOperationName(TFormOperation operation);

// Makes the generic constraint window, owned by owner, over the constraints database.
using TOwnedWindowMaker = std::function<QWidget*(QWidget* owner, const TGenConReaderHolder* constraints)>;

// Which list of the saved layout names an open window of the operation (the overview's
// "Overview" in "AutoOpenForms").
TLayoutList FormOperationLayoutList(TFormOperation operation);

class TFormClasses
{
public:
    struct TRow
    {
        TFormOpener Open;            // empty: no window registered for the type
        TFormDataMaker CreationData; // what the window opens with; may make none
        TRestoreHook Restore = TRestoreHook::rhNone;
        TLayoutList Layout = TLayoutList::llNone;
        // Names an open window of the row's class in the Layout list; empty: the
        // type's windows are kept by their dashboards only.
        TLayoutKey Key;
    };

    // The window of a type; a later registration replaces an earlier one. ftUnknown
    // takes none. Without a maker of its own the type's window is opened with its
    // standard creation data (StandardCreationData, ViewFormData.h). A type with a
    // layout list (FormLayoutList) gives the key its windows are listed by (LayoutKeyOf).
    void Register(TFormType type, TFormOpener open, TFormDataMaker creationData = {}, TLayoutKey key = {});
    void Register(TFormOperation operation, TFormOpener open, TLayoutKey key = {});

    bool Registered(TFormType type) const;
    // The type's row; raises EApplicationException "Unhandled form type: " + the
    // type's name when no window is registered for it.
    const TRow& Row(TFormType type) const;
    // The operation's opener; empty when none is registered.
    const TFormOpener& Opener(TFormOperation operation) const;
    // The operation's opener; raises "Unhandled form type: " + the operation's name
    // when none is registered.
    const TFormOpener& RequiredOpener(TFormOperation operation) const;

    // The generic constraint window, which is no feature window.
    void RegisterGenericConstraint(TOwnedWindowMaker make) { FGenericConstraint = std::move(make); }
    const TOwnedWindowMaker& GenericConstraint() const { return FGenericConstraint; }

    // The list of the saved layout an open window goes into and its key there: the
    // first registration (types in order, then operations) whose key names the window;
    // llNone when none does.
    struct TLayoutEntry
    {
        TLayoutList List = TLayoutList::llNone;
        QString Key;
    };
    TLayoutEntry LayoutEntry(TFeatureForm& window) const;

private:
    struct TOperation
    {
        TFormOpener Open;
        TLayoutKey Key;
    };
    std::array<TRow, FormTypeCount> FRows;
    std::array<TOperation, FormOperationCount> FOperations;
    TOwnedWindowMaker FGenericConstraint;
};

// An opener over T's Execute, for registrations.
template <class T>
TFormOpener FormOpenerOf()
{
    return [](const TFormOpenContext& c, std::unique_ptr<TFormData> data) -> TFeatureForm* {
        return TFeatureForm::Execute<T>(c.Settings, c.PriceBar, c.Dashboard, c.Mode, c.Hub, c.LiveModel,
                                        std::move(data));
    };
}

// The layout key of windows of exactly class T (a descendant's are not T's).
template <class T>
TLayoutKey LayoutKeyOf(TLayoutKeyKind kind = TLayoutKeyKind::lkSavePosition)
{
    return [kind](TFeatureForm& window) -> std::optional<QString> {
        if (typeid(window) != typeid(T))
            return std::nullopt;
        return kind == TLayoutKeyKind::lkCaption ? window.windowTitle() : static_cast<T&>(window).SavePosition();
    };
}

} // namespace qv
