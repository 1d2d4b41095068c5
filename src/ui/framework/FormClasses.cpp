/*
 * Keeps one row per window type and one per main-window operation, and uses them in both
 * directions: from a type or operation to the opener of its window, and from an open window back
 * to its list and key in the saved layout. Register fills a row, adding the restore hook and
 * layout list that two fixed switches give for the type, so a registration supplies only the
 * opener, data maker and key. Row and RequiredOpener raise where nothing is registered, while
 * Opener returns an empty function. LayoutEntry asks the registered keys in turn which of them
 * knows the window.
 */
#include "FormClasses.h"

#include "ViewFormData.h"
#include "ZuExceptions.h"

namespace qv {

TRestoreHook FormRestoreHook(TFormType type)
{
    switch (type) {
    case TFormType::ftConstraintTimeline:
    case TFormType::ftTimeMachine:
    case TFormType::ftMTPASADUIDAvailability:
    case TFormType::ftForwardPrices:
        return TRestoreHook::rhSettingsForm;
    case TFormType::ftLiveMarket:
        return TRestoreHook::rhLiveChart;
    default:
        return TRestoreHook::rhNone;
    }
}

// Having a restore hook does not imply a list: ftForwardPrices restores from its settings section
// but falls to llNone here, so LayoutEntry skips its row even if a key was registered.
TLayoutList FormLayoutList(TFormType type)
{
    switch (type) {
    case TFormType::ftGasOverviewSTTMBrisbane:
    case TFormType::ftGasOverviewSTTMSydney:
    case TFormType::ftGasOverviewSTTMAdelaide:
    case TFormType::ftGasOverviewVicGas:
    case TFormType::ftGasOverviewGSH_RBP:
    case TFormType::ftGasOverviewGSH_SWQP:
    case TFormType::ftGasOverviewGSH_QGP:
    case TFormType::ftGasOverviewGSH_WAL:
    case TFormType::ftGasOverviewGSH_SEQ:
    case TFormType::ftMTPASADUIDAvailability:
    case TFormType::ftLiveNetworkQLD:
    case TFormType::ftLiveNetworkNSW:
    case TFormType::ftLiveNetworkVIC:
    case TFormType::ftLiveNetworkSA:
    case TFormType::ftLiveNetworkTAS:
    case TFormType::ftGasNetwork:
    case TFormType::ftBindCon:
        return TLayoutList::llForms;
    case TFormType::ftLiveMarket:
        return TLayoutList::llLiveCharts;
    case TFormType::ftTimeMachine:
        return TLayoutList::llTimeMachines;
    default:
        return TLayoutList::llNone;
    }
}

TLayoutList FormOperationLayoutList(TFormOperation operation)
{
    return operation == TFormOperation::foOverview ? TLayoutList::llForms : TLayoutList::llNone;
}

namespace {

std::size_t Index(TFormType type) { return static_cast<std::size_t>(type); }

// Guards the unchecked subscripts into FRows, so it must be tested before Index is used on one.
bool InTable(TFormType type) { return Index(type) < FormTypeCount && type != TFormType::ftUnknown; }

} // namespace

void TFormClasses::Register(TFormType type, TFormOpener open, TFormDataMaker creationData, TLayoutKey key)
{
    if (!InTable(type))
        throw EApplicationException(QStringLiteral("No window can be registered for ") + FormTypeName(type));
    // Fills in a maker so that callers can invoke CreationData on a registered row without testing
    // it for empty.
    if (!creationData)
        creationData = &StandardCreationData;
    // The whole row is replaced, so registering a type again without a key drops the key given
    // before.
    FRows[Index(type)] =
        TRow{std::move(open), std::move(creationData), FormRestoreHook(type), FormLayoutList(type), std::move(key)};
}

void TFormClasses::Register(TFormOperation operation, TFormOpener open, TLayoutKey key)
{
    // Unlike the type rows, at() checks the range here and raises std::out_of_range for a value
    // outside the enum.
    FOperations.at(static_cast<std::size_t>(operation)) = TOperation{std::move(open), std::move(key)};
}

bool TFormClasses::Registered(TFormType type) const { return InTable(type) && FRows[Index(type)].Open; }

const TFormClasses::TRow& TFormClasses::Row(TFormType type) const
{
    if (!Registered(type)) {
        const QString name = FormTypeName(type);
        // A type without a name is reported by its number, so the message still identifies it.
        throw EApplicationException(QStringLiteral("Unhandled form type: ") +
                                    (name.isEmpty() ? QString::number(Index(type)) : name));
    }
    return FRows[Index(type)];
}

const TFormOpener& TFormClasses::Opener(TFormOperation operation) const
{
    return FOperations.at(static_cast<std::size_t>(operation)).Open;
}

TFormClasses::TLayoutEntry TFormClasses::LayoutEntry(TFeatureForm& window) const
{
    const auto entry = [&window](const TRow& row) -> std::optional<TLayoutEntry> {
        if (!row.Open || !row.Key || row.Layout == TLayoutList::llNone)
            return std::nullopt;
        // Only a missing key means "not this class"; an empty string still counts as a match.
        if (std::optional<QString> key = row.Key(window))
            return TLayoutEntry{row.Layout, *key};
        return std::nullopt;
    };
    // A docked window's own type first: one class may serve types of different lists.
    if (const TDockedForm* record = window.DockedForm(); record && record->DashboardFormSettings)
        if (const TFormType type = record->DashboardFormSettings->FormType; InTable(type))
            if (std::optional<TLayoutEntry> found = entry(FRows[Index(type)]))
                return *found;
    // Undocked windows, and docked ones whose own row gave no key, take the first match in enum
    // order.
    for (const TRow& row : FRows)
        if (std::optional<TLayoutEntry> found = entry(row))
            return *found;
    for (std::size_t i = 0; i < FOperations.size(); ++i) {
        const TLayoutList list = FormOperationLayoutList(static_cast<TFormOperation>(i));
        if (FOperations[i].Open && FOperations[i].Key && list != TLayoutList::llNone)
            if (std::optional<QString> key = FOperations[i].Key(window))
                return {list, *key};
    }
    return {};
}

const TFormOpener& TFormClasses::RequiredOpener(TFormOperation operation) const
{
    const TFormOpener& open = Opener(operation);
    if (!open)
        throw EApplicationException(QStringLiteral("Unhandled form type: ") + FormOperationName(operation));
    return open;
}

QString FormOperationName(TFormOperation operation)
{
    // The names stand in enum order, because the operation's value is the subscript; a value of 8
    // or more comes back as digits.
    static const char* const names[FormOperationCount] = {"foOverview", "foBidPriceHistory", "foPriceSetters",
                                                           "foPASADelta", "foRebidding",      "foGasBids",
                                                           "foStatistics", "foGeneration"};
    const auto i = static_cast<std::size_t>(operation);
    return i < FormOperationCount ? QLatin1String(names[i]) : QString::number(i);
}

} // namespace qv
