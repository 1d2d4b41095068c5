/*
 * Turns electricity markets into display names and codes, and display names back into markets. Two
 * text lists kept in ordinal order serve the lookups by value and by name. The lists for product
 * lists are rearranged from them through DisplayOrder on first use and then kept. A new market
 * needs an entry in both text lists and in DisplayOrder.
 */
#include "ZuEnergyMarketConstants.h"

#include "Exception.h"
#include "ZuDiscrete.h"

#include <array>

namespace qv::ZuEnergyMarketConstants {

namespace {

using M = TElectricityMarket;

// In ordinal order.
const QStringList& OrdinalNames()
{
    static const QStringList names = {
        "Energy",         "Lower 1 second",  "Lower 6 second",  "Lower 60 second",
        "Lower 5 minutes", "Lower Regulation", "Raise 1 second",  "Raise 6 second",
        "Raise 60 second", "Raise 5 minutes", "Raise Regulation",
    };
    return names;
}

const QStringList& OrdinalCodes()
{
    static const QStringList codes = {
        "ENERGY",   "LOWER1SEC", "LOWER6SEC", "LOWER60SEC", "LOWER5MIN",  "LOWERREG",
        "RAISE1SEC", "RAISE6SEC", "RAISE60SEC", "RAISE5MIN", "RAISEREG",
    };
    return codes;
}

// Position 1 here is Raise1s, whose ordinal is 6, so a product-list position has to go through
// this order and cannot be cast to a market.
constexpr std::array<TElectricityMarket, 11> DisplayOrder = {
    M::Energy,  M::Raise1s, M::Raise6s,  M::Raise60s, M::Raise5m, M::RaiseReg,
    M::Lower1s, M::Lower6s, M::Lower60s, M::Lower5m,  M::LowerReg,
};

QStringList InDisplayOrder(const QStringList& texts)
{
    QStringList list;
    for (TElectricityMarket market : DisplayOrder)
        list.append(TEnumeration::NameOf(texts, market));
    return list;
}

} // namespace

QString ElectricityMarketName(TElectricityMarket market) { return TEnumeration::NameOf(OrdinalNames(), market); }

QString ElectricityMarketCode(TElectricityMarket market) { return TEnumeration::NameOf(OrdinalCodes(), market); }

TElectricityMarket ElectricityMarketFromName(QStringView name)
{
    TElectricityMarket market{};
    if (!TEnumeration::TryFromName(OrdinalNames(), name, market))
        throw Exception(QStringLiteral("Invalid electricity network name = ") + name.toString());
    return market;
}

// Tests for Energy alone, so a value outside the enumeration counts as FCAS too.
bool IsFCASMarket(TElectricityMarket market) { return market != TElectricityMarket::Energy; }

const QStringList& ElectricityMarketNames()
{
    // Built by the first call and shared by later ones, so the returned reference stays valid.
    static const QStringList names = InDisplayOrder(OrdinalNames());
    return names;
}

const QStringList& ElectricityMarketCodes()
{
    static const QStringList codes = InDisplayOrder(OrdinalCodes());
    return codes;
}

} // namespace qv::ZuEnergyMarketConstants
