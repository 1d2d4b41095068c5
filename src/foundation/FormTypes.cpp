/*
 * Translates window kinds to and from text through one table with two spellings per kind: the
 * enumerator's name and the name stored in dashboard files. Going from kind to text indexes the
 * table by ordinal; going from text to kind searches one column, ignoring letter case. The row
 * order therefore has to match the enumeration.
 */
#include "FormTypes.h"

#include "ZuExceptions.h"

#include <array>

namespace qv {

namespace {

// One table row. A new enumerator needs its row at the same position: the array takes its size
// from FormTypeCount, so a row left out still compiles and leaves null names at the end.
struct TFormTypeNames
{
    const char16_t* Name;
    const char16_t* Stored;
};

// Indexed by ordinal.
constexpr std::array<TFormTypeNames, FormTypeCount> cFormTypeNames = {{
    {u"ftAlarms", u"Alarms"},
    {u"ftPreDispatch", u"PreDispatch"},
    {u"ftQTDAvg", u"QTDAvg"},
    {u"ftMarketNotices", u"MarketNotices"},
    {u"ftOutages", u"Outages"},
    {u"ftDamLevels", u"DamLevels"},
    {u"ftGasOverviewSTTMBrisbane", u"GasOverviewSTTMBrisbane"},
    {u"ftGasOverviewSTTMSydney", u"GasOverviewSTTMSydney"},
    {u"ftGasOverviewSTTMAdelaide", u"GasOverviewSTTMAdelaide"},
    {u"ftGasOverviewVicGas", u"GasOverviewVicGas"},
    {u"ftGasOverviewGSH_RBP", u"GasOverviewGSH_RBP"},
    {u"ftGasOverviewGSH_SWQP", u"GasOverviewGSH_SWQP"},
    {u"ftGasOverviewGSH_QGP", u"GasOverviewGSH_QGP"},
    {u"ftGasOverviewGSH_WAL", u"GasOverviewGSH_WAL"},
    {u"ftGasOverviewGSH_SEQ", u"GasOverviewGSH_SEQ"},
    {u"ftCurrentGen", u"CurrentGen"},
    {u"ftBindCon", u"BindCon"},
    {u"ftConstraintTimeline", u"ContraintTimeline"},
    {u"ftMapOverview", u"MapOverview"},
    {u"ftMapElectricity", u"MapElectricity"},
    {u"ftMapGas", u"MapGas"},
    {u"ftMapWeather", u"MapWeather"},
    {u"ftMapRooftopPV", u"MapRooftopPV"},
    {u"ftMapFCAS", u"MapFCAS"},
    {u"ftTimeMachine", u"TimeMachine"},
    {u"ftGasNetwork", u"GasNetwork"},
    {u"ftLiveMarket", u"LiveMarket"},
    {u"ftLiveNetworkQLD", u"LiveNetworkQLD"},
    {u"ftLiveNetworkNSW", u"LiveNetworkNSW"},
    {u"ftLiveNetworkVIC", u"LiveNetworkVIC"},
    {u"ftLiveNetworkSA", u"LiveNetworkSA"},
    {u"ftLiveNetworkTAS", u"LiveNetworkTAS"},
    {u"ftSeriesBuilder", u"SeriesBuilder"},
    {u"ftTimeSeries", u"TimeSeries"},
    {u"ftUnknown", u"Unknown"},
    {u"ftDUIDForm", u"DUIDForm"},
    {u"ftMTPASADUIDAvailability", u"MTPASADUIDAvailability"},
    {u"ftForwardPrices", u"ForwardPrices"},
}};

// Null for an ordinal past the table, such as one cast from a bad number; both callers turn that
// into an empty string.
const TFormTypeNames* NamesOf(TFormType formType)
{
    const auto ordinal = static_cast<std::size_t>(formType);
    return ordinal < cFormTypeNames.size() ? &cFormTypeNames[ordinal] : nullptr;
}

// The member pointer picks the column to search, so both lookups share one loop; the first match
// wins.
std::optional<TFormType> Find(QStringView text, const char16_t* TFormTypeNames::*column)
{
    for (std::size_t i = 0; i < cFormTypeNames.size(); ++i)
        if (text.compare(QStringView(cFormTypeNames[i].*column), Qt::CaseInsensitive) == 0)
            return static_cast<TFormType>(i);
    return std::nullopt;
}

} // namespace

QString FormTypeName(TFormType formType)
{
    const TFormTypeNames* names = NamesOf(formType);
    return names ? QString::fromUtf16(names->Name) : QString();
}

std::optional<TFormType> FormTypeFromName(QStringView name)
{
    return Find(name, &TFormTypeNames::Name);
}

QString FormTypeToString(TFormType formType)
{
    const TFormTypeNames* names = NamesOf(formType);
    return names ? QString::fromUtf16(names->Stored) : QString();
}

TFormType StringToFormType(QStringView text)
{
    // "Unknown" is a stored name like the others and gives ftUnknown rather than an error, while
    // "ConstraintTimeline" raises because the table holds "ContraintTimeline".
    if (auto formType = Find(text, &TFormTypeNames::Stored))
        return *formType;
    throw EApplicationException(QStringLiteral("Invalid FormType = ") + text.toString());
}

} // namespace qv
