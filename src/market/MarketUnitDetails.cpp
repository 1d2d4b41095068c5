/*
 * Fills the unit registry from server records and from the unit list file, and settles fuel types
 * and names on the way. AssignRestDetails copies one server record into a unit and then deduces
 * the fuel from the copied fields. LoadMarketUnitsFromFile adds or updates units row by row,
 * gathers renames as it goes, and applies them in a second pass before it shortens the names.
 * Shortening comes last because both the fuel rules and the rename keys work on the full names.
 * IgnoreDUIDsFromFile can flag just the units already registered, so it has to follow the loads.
 */
#include "MarketUnitDetails.h"

#include "DateTimeCore.h"
#include "StringList.h"
#include "ZuCSVFileParser.h"
#include "ZuDiscrete.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace qv {

namespace {

// The deduction compares against this text to see whether the fuel is still open, and the file
// load writes it for empty fuel types, so both need the same spelling.
const QString& UnknownFuel()
{
    static const QString text = QStringLiteral("Unknown");
    return text;
}

// Finds the pattern anywhere in the text; a pattern that must sit at the end carries its own $.
bool Matches(const QRegularExpression& pattern, const QString& text) { return pattern.match(text).hasMatch(); }

QRegularExpression NoCase(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// Step 1 of the deduction: what the energy source says by itself.
QString FuelTypeOfEnergySource(const QString& energySource)
{
    static const std::array<QString, 5> named = {QStringLiteral("Black Coal"), QStringLiteral("Brown Coal"),
                                                 QStringLiteral("Hydro"), QStringLiteral("Solar"),
                                                 QStringLiteral("Wind")};
    static const QRegularExpression biomass = NoCase(QStringLiteral(R"(\b(biomass|biofuels|biogas|bagasse)\b)"));
    static const QRegularExpression gas = NoCase(QStringLiteral(R"(\b(Natural Gas|Ethane|Coal seam methane)\b)"));
    static const QRegularExpression liquid = NoCase(QStringLiteral(R"(\b(Diesel|Kerosene)\b)"));

    if (energySource.isEmpty())
        return UnknownFuel();
    if (const int i = TArrayUtils::IndexOf(named, energySource); i >= 0)
        return named[static_cast<std::size_t>(i)];
    if (energySource.compare(u"Battery Storage", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Battery");
    if (Matches(biomass, energySource))
        return QStringLiteral("Biomass");
    if (Matches(gas, energySource))
        return QStringLiteral("Gas");
    if (Matches(liquid, energySource))
        return QStringLiteral("Liquid Fuel");
    // Text that no rule knows gives "Other", not "Unknown", so DeduceFuelType goes on to the DUID
    // and the names for an empty source alone.
    return QStringLiteral("Other");
}

// Drops every trailing character up to and including the blank in code order, so tabs and line
// ends go too; a text of nothing else becomes empty.
void TrimRight(QString& text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] <= u' ')
        --n;
    text.truncate(n);
}

// Cuts text at the first cut phrase that stands with a blank either side anywhere but
// at its very start, then drops each suffix that follows a blank at its end, in list
// order; trailing blanks go with each cut. Case is ignored throughout.
QString ShortenName(QString text, std::span<const QString> cutPhrases, std::span<const QString> suffixes)
{
    for (const QString& phrase : cutPhrases) {
        // The blanks around the phrase keep "ATF" from matching inside a word. The index is that
        // of the leading blank: "Alpha Pty Ltd ATF Beta Trust" gives 13, which leaves "Alpha Pty
        // Ltd".
        const qsizetype at = text.indexOf(u' ' + phrase + u' ', 0, Qt::CaseInsensitive);
        if (at >= 1) {
            text.truncate(at);
            TrimRight(text);
        }
    }
    for (const QString& suffix : suffixes) {
        // The blank in front protects a name that consists of the suffix alone: "Limited" stays as
        // it is. "Alpha Pty Ltd" loses 7 characters and then the blank, and the later suffixes are
        // tested against "Alpha".
        if (text.endsWith(u' ' + suffix, Qt::CaseInsensitive)) {
            text.chop(suffix.size());
            TrimRight(text);
        }
    }
    return text;
}

} // namespace

// Tries the energy source first, then storage and hydro, then the generator fuels, then the load
// rule; each step runs only while the fuel is still "Unknown", so an earlier answer stands. FDUID,
// the names, the participant ID, the unit type and the subtype must be set before the call. The
// result is stored in FFuelType and also returned.
QString TMarketUnit::DeduceFuelType(const QString& EnergySource)
{
    // The three DUID patterns respect case and are tied to the end of the DUID: "ABCBESSG1",
    // "ABCSF1" and "ABCWF2" match, "ABCSF1X" does not.
    static const QRegularExpression bessDUID(QStringLiteral(R"(BESS(G|L)?\d*$)"));
    static const QRegularExpression storage = NoCase(QStringLiteral(R"(\b(battery|bess|energy storage)\b)"));
    static const QRegularExpression hydro = NoCase(QStringLiteral(R"(\b(hydro)\b)"));
    static const QRegularExpression solarDUID(QStringLiteral(R"(SF\d*$)"));
    static const QRegularExpression solar = NoCase(QStringLiteral(R"(\b(solar)\b)"));
    static const QRegularExpression windDUID(QStringLiteral(R"(WF\d*$)"));
    static const QRegularExpression wind = NoCase(QStringLiteral(R"(\b(wind)\b)"));
    static const QRegularExpression biomass = NoCase(QStringLiteral(R"(\b(landfill|biomass|bioreactor|sugar mill)\b)"));
    static const QRegularExpression diesel = NoCase(QStringLiteral(R"(\b(diesel)\b)"));
    static const QRegularExpression gasTurbine = NoCase(QStringLiteral(R"(\b(gas turbine)\b)"));

    FFuelType = FuelTypeOfEnergySource(EnergySource);
    const auto unknown = [this] { return FFuelType == UnknownFuel(); };

    // Not limited to generators, so a load whose DUID ends in "BESSL1" becomes "Battery" too.
    // Storage goes ahead of the rest: a station called "Alpha Solar Battery" is a battery, not
    // solar.
    if (unknown()) {
        if (Matches(bessDUID, FDUID) || Matches(storage, FName) || Matches(storage, FStation) ||
            FParticipantID.contains(u"BESS"))
            FFuelType = QStringLiteral("Battery");
        else if (Matches(hydro, FStation))
            FFuelType = QStringLiteral("Hydro");
    }
    // The order decides for names that fit twice: "Alpha Diesel Gas Turbine" is found by the
    // diesel rule and becomes "Liquid Fuel", not "Gas".
    if (unknown() && IsGenerator()) {
        if (Matches(solarDUID, FDUID) || Matches(solar, FStation))
            FFuelType = QStringLiteral("Solar");
        else if (Matches(windDUID, FDUID) || Matches(wind, FStation))
            FFuelType = QStringLiteral("Wind");
        else if (Matches(biomass, FStation))
            FFuelType = QStringLiteral("Biomass");
        else if (Matches(diesel, FStation))
            FFuelType = QStringLiteral("Liquid Fuel");
        else if (Matches(gasTurbine, FStation))
            FFuelType = QStringLiteral("Gas");
    }
    if (unknown() && IsLoad() &&
        (FUnitSubtype == TDispatchableUnitSubtype::WholesaleDemandResponse || FDUID.contains(u"VPP") ||
         FStation.contains(u"VPP")))
        FFuelType = QStringLiteral("Other");
    return FFuelType;
}

QString TMarketUnit::ShortenParticipantName()
{
    static const std::array<QString, 5> cuts = {QStringLiteral("As Trustee For"), QStringLiteral("As Trustee Of"),
                                                QStringLiteral("As The Trustee For"),
                                                QStringLiteral("As The Trustee Of"), QStringLiteral("ATF")};
    // The longer forms stand before the bare "Limited"; were that tested first, "Alpha Pty
    // Limited" would end as "Alpha Pty".
    static const std::array<QString, 7> suffixes = {
        QStringLiteral("Pty Ltd"),      QStringLiteral("Pty Limited"),         QStringLiteral("Pty. Ltd."),
        QStringLiteral("Pty. Ltd"),     QStringLiteral("Pty. Limited"),        QStringLiteral("Proprietary Limited"),
        QStringLiteral("Limited")};
    FParticipant = ShortenName(FParticipant, cuts, suffixes);
    return FParticipant;
}

// Removes the words "Hydro" and "Gas Turbine" that DeduceFuelType looks for in the station, so the
// deduction has to come first. The list runs from long to short: "Alpha Small Hydro Power Station"
// becomes "Alpha", where "Power Station" up front would leave "Alpha Small Hydro".
QString TMarketUnit::ShortenStationName()
{
    static const std::array<QString, 6> suffixes = {
        QStringLiteral("Small Hydro Power Station"), QStringLiteral("Hydro Power Station"),
        QStringLiteral("Gas Power Station"),         QStringLiteral("Gas Turbine Station"),
        QStringLiteral("Power Station"),             QStringLiteral("Turbine Station")};
    FStation = ShortenName(FStation, {}, suffixes);
    return FStation;
}

// Leaves the DUID alone: the unit must already have its own, since the fuel rules read it.
void TMarketUnit::AssignRestDetails(const TRestDUIDDetails& Details)
{
    FName = Details.NAME;
    FStation = Details.STATIONNAME.trimmed();
    FParticipantID = Details.PARTICIPANTID;
    FParticipant = Details.PARTICIPANTNAME.trimmed();
    FRegionName = Details.REGIONID;
    FCommissionDate = Details.START_DATE;
    FDecommissionDate = Details.END_DATE;
    FConnectionPtId = Details.CONNECTIONPOINTID;
    FUnitType = ZuNemMarket::UnitTypeFromName(Details.UNITTYPE);
    FUnitSubtype = ZuNemMarket::UnitSubtypeFromName(Details.DISPATCHSUBTYPE);
    FScheduleType = ZuNemMarket::ScheduleTypeFromName(Details.SCHEDULE_TYPE);
    FPrimaryLossFactor = Details.PRIMARYLOSSFACTOR;
    FSecondaryLossFactor = Details.SECONDARYLOSSFACTOR;
    FCapacity = ZuNemMarket::RoundCapacity(Details.MAXCAPACITY);
    FEmissionFactor = Details.CO2E_EMISSIONS_FACTOR;
    // Stands after the assignments above because it reads the names, the participant ID and the
    // subtype they set.
    DeduceFuelType(Details.CO2E_ENERGY_SOURCE);
    // An interconnector ID overrides the region, unit type and schedule type taken from the
    // record, so this has to follow those assignments.
    if (!Details.INTERCONNECTORID.isEmpty()) {
        FRegionName = QStringLiteral("Interconnectors");
        FUnitType = TDispatchableUnitType::Interconnector;
        FScheduleType = TScheduleType::Interconnector;
    }
}

void LoadMarketUnitsFromFile(IMarketData& Market, const QString& FileName)
{
    QHash<QString, QString> stationRenames;
    QHash<QString, QString> participantRenames;
    const QLocale locale;

    TCSVFileParserSingle parser;
    parser.SetHandler(
        [](TCSVFileParserAbs& row, bool& Continue) {
            Continue = true;
            return row.ColumnCount() > 13;
        },
        [&](TCSVFileParserAbs& row) {
            const QString duid = row.AsString(QStringLiteral("DUID"));
            const QString station = row.AsString(QStringLiteral("Station")).trimmed();
            const QString participant = row.AsString(QStringLiteral("Participant")).trimmed();

            TMarketUnitPtr unit = Market.GetUnit(duid);
            if (unit) {
                // The file's names win, and reach the other units that had the old ones.
                if (unit->Station() != station)
                    stationRenames.insert(unit->Station(), station);
                // A participant rename spreads to other units only if the old name contains the
                // new one, ignoring case: "Alpha Energy Pty Ltd" to "Alpha Energy" spreads, while
                // a change from "Alpha" to "Beta" stays with this unit.
                if (unit->Participant() != participant &&
                    locale.toUpper(unit->Participant()).contains(locale.toUpper(participant)))
                    participantRenames.insert(unit->Participant(), participant);
            } else {
                // Type, subtype, schedule, region, capacity, loss factor and connection point are
                // taken from the file for new units alone; a known unit keeps what it has.
                unit = Market.AddUnit(duid);
                unit->SetDispatchableUnitType(ZuNemMarket::UnitTypeFromCode(row.AsString(QStringLiteral("TYPE"))));
                unit->SetDispatchableUnitSubtype(row.HasColumn(QStringLiteral("Subtype"))
                                                     ? ZuNemMarket::UnitSubtypeFromCode(row.AsString(QStringLiteral("Subtype")))
                                                     : TDispatchableUnitSubtype::Standard);
                unit->SetScheduleType(ZuNemMarket::ScheduleTypeFromName(row.AsString(QStringLiteral("Schedule Type"))));
                unit->SetRegionName(row.AsString(QStringLiteral("Region")));
                unit->SetCapacity(ZuNemMarket::RoundCapacity(row.AsFloatDef(QStringLiteral("Capacity"), 0)));
                // The fallback is 1, not 0, as a loss factor of 1 leaves a value unchanged.
                unit->SetPrimaryLossFactor(row.AsFloatDef(QStringLiteral("Loss Factor"), 1));
                unit->SetConnectionPtId(row.AsString(QStringLiteral("ConnectionPtId")));
            }

            unit->SetStation(station);
            unit->SetParticipant(participant);
            // A blank fuel in the file keeps the one already deduced for a known unit.
            if (const QString fuel = row.AsString(QStringLiteral("Fuel Type")); !fuel.isEmpty())
                unit->SetFuelType(fuel);
            const double emissions = row.AsFloatDef(QStringLiteral("Emissions Intensity Sent-Out"), 0);
            unit->SetEmissionFactor(emissions);
            // The file gives percentages and the unit holds fractions: 38 becomes 0.38.
            unit->SetThermalEfficiency(row.AsFloatDef(QStringLiteral("Thermal Efficiency"), 0) / 100);
            unit->SetAuxiliaries(row.AsFloatDef(QStringLiteral("Auxiliaries"), 0) / 100);
            // The file has one emissions column; both fields take it.
            unit->SetEmissionSentOut(emissions);
        });
    parser.Parse(FileName);

    // Waits for the end of the file, because a rename may turn up after the rows it affects, or
    // affect units that have no row. Each name is looked up once, without chaining: given A to B
    // and B to C, a unit at A ends at B.
    for (const TMarketUnitPtr& unit : Market.MarketUnits()) {
        if (const auto it = stationRenames.constFind(unit->Station()); it != stationRenames.constEnd())
            unit->SetStation(*it);
        if (const auto it = participantRenames.constFind(unit->Participant()); it != participantRenames.constEnd())
            unit->SetParticipant(*it);
        // The rename keys are names as they stood before shortening, so shortening ahead of the
        // lookups would make them miss.
        unit->ShortenParticipantName();
        unit->ShortenStationName();
        if (unit->FuelType().isEmpty())
            unit->SetFuelType(UnknownFuel());
    }
}

void IgnoreDUIDsFromFile(IMarketData& Market, const QString& FileName)
{
    if (!QFile::exists(FileName))
        return;
    TStringList lines;
    lines.LoadFromFile(FileName);
    // Each line goes to GetUnit whole. The flag is only set here, so a DUID taken off the list is
    // not cleared by another call.
    for (int i = 0; i < lines.Count(); ++i)
        if (const TMarketUnitPtr unit = Market.GetUnit(lines[i]))
            unit->SetIgnored(true);
}

} // namespace qv
