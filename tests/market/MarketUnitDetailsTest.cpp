/*
 * Checks how market units get their values: from the info server's records, from the unit list
 * file, and from the rules that deduce a fuel type and shorten names. ReadDetails turns a JSON
 * fixture into records and AssignAll puts them into a market; LoadMarketUnitsFromFile then works
 * over what is there, and IgnoreDUIDsFromFile marks units already present. The refresh test chains
 * these steps in that order, which matters because the file treats known units differently from
 * new ones. Tests of odd file contents write their own files into a temporary folder.
 */
#include "MarketUnitDetails.h"

#include "Exception.h"
#include "MarketTestSupport.h"
#include "ZuDiscrete.h"
#include "ZuExceptions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qv;
using qv::test::RaisedMessage;
using qv::test::MarketFixture;
using qv::test::MarketFolderTest;

namespace {

using U = TDispatchableUnitType;
using Sub = TDispatchableUnitSubtype;

// The info server's reply as the record's meta-object maps it: each member by its
// column name, dates from their ISO text.
std::vector<TRestDUIDDetails> ReadDetails(const QString& fileName)
{
    QFile file(fileName);
    // An ASSERT cannot be used in a function that returns a value. If the file does not open,
    // nothing is read, the parsed array is empty and the caller gets no records.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    std::vector<TRestDUIDDetails> records;
    const QMetaObject& meta = TRestDUIDDetails::staticMetaObject;
    for (const QJsonValue& row : QJsonDocument::fromJson(file.readAll()).array()) {
        TRestDUIDDetails record;
        const QJsonObject o = row.toObject();
        // Starting at the offset visits the properties the record itself declares and leaves out
        // inherited ones.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty p = meta.property(i);
            const QJsonValue v = o.value(QLatin1String(p.name()));
            // A string bound for a double member is taken as an ISO date and stored as a day
            // number. Plain numbers must therefore arrive as JSON numbers, not as quoted text, to
            // reach the other branch.
            if (v.isString() && p.metaType().id() == QMetaType::Double)
                p.writeOnGadget(&record, FromQDateTime(QDateTime::fromString(v.toString(), Qt::ISODate)));
            else
                p.writeOnGadget(&record, v.toVariant());
        }
        records.push_back(record);
    }
    return records;
}

// The info-server step of a refresh: a unit per record, created when missing.
void AssignAll(IMarketData& market, const std::vector<TRestDUIDDetails>& records)
{
    for (const TRestDUIDDetails& r : records) {
        // Looking the unit up first lets a known unit be updated in place, so pointers to it stay
        // valid. AddUnit is kept for a DUID the market does not hold.
        TMarketUnitPtr unit = market.GetUnit(r.DUID);
        if (!unit)
            unit = market.AddUnit(r.DUID);
        unit->AssignRestDetails(r);
    }
}

// One row of the fuel rules. The rows fill the members by position, so a new member belongs at the
// end, with a default. The defaults let a row give just what decides its case.
struct TFuelCase
{
    // Printed when the row fails, to tell which rule broke.
    const char* what;
    U type;
    const char* energySource;
    const char* duid;
    const char* name = "";
    const char* station = "";
    const char* participantID = "";
    Sub subtype = Sub::Standard;
};

} // namespace

TEST(UnitDetails, TheRecordListsItsColumnsInReplyOrder)
{
    QStringList names;
    const QMetaObject& meta = TRestDUIDDetails::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names << QLatin1String(meta.property(i).name());
    // One joined text checks the names, their order and their number at once. ReadDetails finds
    // the JSON values by these names, so a renamed member would no longer pick up its column.
    EXPECT_EQ(names.join(u','), "DUID,NAME,UNITTYPE,START_DATE,END_DATE,REGIONID,PARTICIPANTID,PARTICIPANTNAME,"
                                "STATIONID,STATIONNAME,CONNECTIONPOINTID,DISPATCHTYPE,DISPATCHSUBTYPE,SCHEDULE_TYPE,"
                                "PRIMARYLOSSFACTOR,SECONDARYLOSSFACTOR,MAXCAPACITY,CO2E_EMISSIONS_FACTOR,"
                                "CO2E_ENERGY_SOURCE,INTERCONNECTORID");
}

TEST(UnitDetails, FuelTypeRules)
{
    // A source that is given but not recognised ends in "Other" and the names are not consulted.
    // With an empty source the names decide, and "Unknown" is left when they say nothing either.
    // One word need not settle it: "coal seam methane" is Gas, but "Landfill biogas methane" is
    // Biomass. The unit type counts as well, as ABCSF2 is Solar for a generator and Unknown for a
    // load.
    const std::vector<std::pair<TFuelCase, const char*>> cases = {
        // What the energy source says comes first.
        {{"named source, any case", U::Generator, "black COAL", "KOALA1"}, "Black Coal"},
        {{"hydro source", U::Generator, "Hydro", "X1"}, "Hydro"},
        {{"battery storage", U::Bidirectional, "battery storage", "X1"}, "Battery"},
        {{"natural gas and more", U::Generator, "Natural Gas Pipeline", "X1"}, "Gas"},
        {{"coal seam methane", U::Generator, "coal seam methane", "X1"}, "Gas"},
        {{"bagasse", U::Generator, "Bagasse", "X1"}, "Biomass"},
        {{"landfill biogas", U::Generator, "Landfill biogas methane", "X1"}, "Biomass"},
        {{"diesel", U::Generator, "Diesel oil", "X1"}, "Liquid Fuel"},
        {{"kerosene", U::Generator, "Kerosene - non aviation", "X1"}, "Liquid Fuel"},
        {{"a whole word only", U::Generator, "Biomassive", "X1"}, "Other"},
        {{"names do not override a source", U::Generator, "Geothermal", "XSF1", "", "Big Solar Farm"}, "Other"},
        // Storage by its names, whatever the unit type.
        {{"BESS and a digit", U::Bidirectional, "", "ABCBESS2"}, "Battery"},
        {{"BESS and L", U::Load, "", "ABCBESSL"}, "Battery"},
        {{"BESS not at the end", U::Generator, "", "BESSX"}, "Unknown"},
        {{"battery in the name", U::Load, "", "X1", "Big Battery"}, "Battery"},
        {{"energy storage station", U::Generator, "", "X1", "", "Rocky Energy Storage Park"}, "Battery"},
        {{"BESS participant", U::Generator, "", "X1", "", "", "ACMEBESS"}, "Battery"},
        {{"participant case counts", U::Generator, "", "X1", "", "", "acmebess"}, "Unknown"},
        {{"hydro station of a load", U::Load, "", "X1", "", "Snowy Hydro Pumps"}, "Hydro"},
        // A generator by its DUID and station.
        {{"SF and a digit", U::Generator, "", "ABCSF2"}, "Solar"},
        {{"SF of a load", U::Load, "", "ABCSF2"}, "Unknown"},
        {{"solar station", U::Generator, "", "X1", "", "Plains Solar"}, "Solar"},
        {{"WF", U::Generator, "", "ABCWF"}, "Wind"},
        {{"wind station", U::Generator, "", "X1", "", "Cape Wind Farm"}, "Wind"},
        {{"windy is no wind", U::Generator, "", "X1", "", "Windy Hill"}, "Unknown"},
        {{"sugar mill", U::Generator, "", "X1", "", "North Sugar Mill"}, "Biomass"},
        {{"diesel station", U::Generator, "", "X1", "", "Town Diesel"}, "Liquid Fuel"},
        {{"gas turbine station", U::Generator, "", "X1", "", "Peak Gas Turbine"}, "Gas"},
        // Demand response.
        {{"WDR load", U::Load, "", "X1", "", "", "", Sub::WholesaleDemandResponse}, "Other"},
        {{"VPP load", U::Load, "", "XVPP1"}, "Other"},
        {{"vpp case counts", U::Load, "", "X1", "", "Home vpp"}, "Unknown"},
        {{"VPP generator", U::Generator, "", "XVPP1"}, "Unknown"},
    };
    for (const auto& [c, expected] : cases) {
        // A new unit for each row, so that no fuel type or name carries over from the row before.
        TMarketUnit unit(QString::fromLatin1(c.duid));
        unit.SetDispatchableUnitType(c.type);
        unit.SetDispatchableUnitSubtype(c.subtype);
        unit.SetName(QString::fromLatin1(c.name));
        unit.SetStation(QString::fromLatin1(c.station));
        unit.SetParticipantID(QString::fromLatin1(c.participantID));
        // The type, subtype and names must be set before this call, because the deduction reads
        // them from the unit and takes just the energy source as an argument.
        EXPECT_EQ(unit.DeduceFuelType(QString::fromLatin1(c.energySource)), expected) << c.what;
        // The deduction also stores its result in the unit, so the getter must agree with the
        // returned value.
        EXPECT_EQ(unit.FuelType(), expected) << c.what;
    }
}

TEST(UnitDetails, NameShortening)
{
    // The trustee phrase is cut before the company suffix. "Acme Wind Pty Ltd As Trustee For Acme
    // Wind Trust" first becomes "Acme Wind Pty Ltd", and only then does "Pty Ltd" stand at the end
    // where it can be removed. Both steps need text in front of them, so "Limited" alone is not
    // emptied.
    const std::pair<const char*, const char*> participants[] = {
        {"Acme Wind Pty Ltd As Trustee For Acme Wind Trust", "Acme Wind"},
        {"Acme Pty. Ltd.", "Acme"},
        {"Acme PTY LTD", "Acme"},
        {"Acme Proprietary Limited", "Acme"},
        {"Acme Co Limited", "Acme Co"},
        {"Acme ATF", "Acme ATF"}, // a cut phrase needs a blank after it too
        {"Acme atf Acme Trust", "Acme"},
        {"Acme   As The Trustee Of Acme Trust Pty Limited", "Acme"},
        {"As Trustee For Acme", "As Trustee For Acme"}, // not at the very start
        {"Limited", "Limited"},
        {"", ""},
    };
    for (const auto& [name, expected] : participants) {
        TMarketUnit unit(QStringLiteral("X1"));
        unit.SetParticipant(QString::fromLatin1(name));
        EXPECT_EQ(unit.ShortenParticipantName(), expected) << name;
        // Shortening changes the unit itself and does not just return a short form.
        EXPECT_EQ(unit.Participant(), expected) << name;
    }
    // The order of the suffixes matters. "Acme Turbine Station Power Station" loses "Power
    // Station" first and "Turbine Station" after it. "Small Hydro Power Station" has to be tried
    // before the plain "Power Station", which would leave "Acme Small Hydro".
    const std::pair<const char*, const char*> stations[] = {
        {"Acme Gas Turbine Station", "Acme"},
        {"Acme Small Hydro Power Station", "Acme"},
        {"Acme Hydro Power Station", "Acme"},
        {"Acme power station", "Acme"},
        {"Acme Turbine Station Power Station", "Acme"}, // the suffixes apply in turn
        {"Power Station", "Power Station"},
        {"Acme Solar Farm", "Acme Solar Farm"},
    };
    for (const auto& [name, expected] : stations) {
        TMarketUnit unit(QStringLiteral("X1"));
        unit.SetStation(QString::fromLatin1(name));
        EXPECT_EQ(unit.ShortenStationName(), expected) << name;
    }
}

TEST(UnitDetails, RecordsFromTheInfoServerFillTheRegistry)
{
    const std::vector<TRestDUIDDetails> records = ReadDetails(MarketFixture(QStringLiteral("duid-details.json")));
    // Stops before the lookups below, which dereference units that exist only if all six records
    // were read.
    ASSERT_EQ(records.size(), 6u);
    TMarketData market;
    AssignAll(market, records);

    const TMarketUnitPtr koala = market.GetUnit(QStringLiteral("KOALA1"));
    ASSERT_NE(koala, nullptr);
    EXPECT_EQ(koala->Name(), "Koala Unit 1");
    EXPECT_EQ(koala->Station(), "Koala Power Station"); // trimmed, not shortened yet
    EXPECT_EQ(koala->Participant(), "Koala Generation Pty Ltd");
    EXPECT_EQ(koala->ParticipantID(), "KOALAGEN");
    EXPECT_EQ(koala->RegionName(), "NSW1");
    EXPECT_EQ(koala->ConnectionPtId(), "NKOA1");
    EXPECT_EQ(koala->CommissionDate(), EncodeDate(1998, 6, 1));
    EXPECT_EQ(koala->DecommissionDate(), EncodeDate(2999, 12, 31));
    EXPECT_EQ(koala->DispatchableUnitType(), U::Generator);
    EXPECT_EQ(koala->DispatchableUnitSubtype(), Sub::Standard);
    EXPECT_EQ(koala->ScheduleType(), TScheduleType::Scheduled);
    EXPECT_EQ(koala->Capacity(), 700); // halves to even
    EXPECT_EQ(koala->PrimaryLossFactor(), 0.9512);
    EXPECT_EQ(koala->EmissionFactor(), 0.91);
    EXPECT_EQ(koala->FuelType(), "Black Coal");

    const TMarketUnitPtr wombat = market.GetUnit(QStringLiteral("WOMBATSF1"));
    // Rounding halves to even applies here too; under it 121.5 and 122.5 both give 122.
    EXPECT_EQ(wombat->Capacity(), 122);
    EXPECT_EQ(wombat->ScheduleType(), TScheduleType::SemiScheduled);
    EXPECT_EQ(wombat->FuelType(), "Solar");

    const TMarketUnitPtr emu = market.GetUnit(QStringLiteral("EMUBESS1"));
    EXPECT_EQ(emu->FuelType(), "Battery");
    EXPECT_EQ(emu->SecondaryLossFactor(), 0.97);
    // The test adds no dated loss factor for this unit, and what comes back for generation is the
    // record's secondary factor, 0.97.
    EXPECT_EQ(emu->LossFactor(45000, TPowerFlowDirection::Generation, true), 0.97);

    const TMarketUnitPtr echidna = market.GetUnit(QStringLiteral("ECHIDNA1"));
    EXPECT_EQ(echidna->DispatchableUnitSubtype(), Sub::WholesaleDemandResponse);
    EXPECT_EQ(echidna->FuelType(), "Other");
    EXPECT_FALSE(echidna->IsScheduledLoad());
    // The question is put for a given day, not for today, so the answer does not depend on when
    // the test runs.
    EXPECT_TRUE(echidna->Decommissioned(EncodeDate(2024, 7, 1)));

    // An interconnector whatever the record's unit type said.
    const TMarketUnitPtr link = market.GetUnit(QStringLiteral("T-V-LINK1"));
    EXPECT_EQ(link->DispatchableUnitType(), U::Interconnector);
    EXPECT_EQ(link->ScheduleType(), TScheduleType::Interconnector);
    // The region name is filled although there is no region. Code that wants to know whether a
    // unit has one must ask HasRegion and not test the name for being empty.
    EXPECT_EQ(link->RegionName(), "Interconnectors");
    EXPECT_FALSE(link->HasRegion());
}

TEST(UnitDetails, ARecordWithAnUnknownCaptionRaises)
{
    TRestDUIDDetails record;
    record.DUID = QStringLiteral("X1");
    record.UNITTYPE = QStringLiteral("Pump");
    TMarketUnit unit(record.DUID);
    EXPECT_EQ(RaisedMessage([&] { unit.AssignRestDetails(record); }), "Invalid dispatchable unit type = Pump");
    // The unit type is put right first, so that the next failure can come only from the schedule
    // type.
    record.UNITTYPE = QStringLiteral("Load");
    record.SCHEDULE_TYPE = QStringLiteral("Sometimes");
    EXPECT_THROW(unit.AssignRestDetails(record), EItemDoesNotExist);
}

// ---------------------------------------------------------------------------------------
// The unit list file

TEST(UnitListFile, AddsTheUnitsItLists)
{
    TMarketData market;
    LoadMarketUnitsFromFile(market, MarketFixture(QStringLiteral("Market.12.dat")));
    // The short line does not count and does not stop the load; the lines with enough fields are
    // still added.
    EXPECT_EQ(market.MarketUnits()->Count(), 5);
    EXPECT_EQ(market.GetUnit(QStringLiteral("SHORT1")), nullptr); // 13 fields: skipped

    const TMarketUnitPtr possum = market.GetUnit(QStringLiteral("POSSUM1"));
    ASSERT_NE(possum, nullptr);
    EXPECT_EQ(possum->DispatchableUnitType(), U::Generator);
    EXPECT_EQ(possum->DispatchableUnitSubtype(), Sub::Standard);
    EXPECT_EQ(possum->ScheduleType(), TScheduleType::Scheduled);
    EXPECT_EQ(possum->RegionName(), "QLD1");
    EXPECT_EQ(possum->Capacity(), 250);
    EXPECT_EQ(possum->PrimaryLossFactor(), 0.9876);
    EXPECT_EQ(possum->ConnectionPtId(), "QPOS1");
    EXPECT_EQ(possum->FuelType(), "Gas");
    EXPECT_EQ(possum->EmissionFactor(), 0.55);
    // One emissions value from the file sets both the emission factor and the sent-out figure.
    EXPECT_EQ(possum->EmissionSentOut(), 0.55);
    EXPECT_DOUBLE_EQ(possum->ThermalEfficiency(), 0.31);
    EXPECT_DOUBLE_EQ(possum->Auxiliaries(), 0.04);
    EXPECT_EQ(possum->Station(), "Possum");
    EXPECT_EQ(possum->Participant(), "Possum Power");

    // Fields that are no numbers take their defaults; an empty fuel type stays Unknown.
    const TMarketUnitPtr quoll = market.GetUnit(QStringLiteral("QUOLL1"));
    EXPECT_EQ(quoll->DispatchableUnitType(), U::Load);
    EXPECT_EQ(quoll->DispatchableUnitSubtype(), Sub::WholesaleDemandResponse);
    EXPECT_EQ(quoll->ScheduleType(), TScheduleType::NonScheduled);
    EXPECT_EQ(quoll->Capacity(), 0);
    // A bad loss factor becomes 1.0 and not 0, since a factor of 1 leaves what it multiplies
    // unchanged. The other numeric fields fall back on 0.
    EXPECT_EQ(quoll->PrimaryLossFactor(), 1.0);
    EXPECT_EQ(quoll->EmissionFactor(), 0.0);
    EXPECT_EQ(quoll->ThermalEfficiency(), 0.0);
    EXPECT_EQ(quoll->Auxiliaries(), 0.0);
    EXPECT_EQ(quoll->FuelType(), "Unknown");
    EXPECT_EQ(quoll->Participant(), "Quoll Response");

    const TMarketUnitPtr bandicoot = market.GetUnit(QStringLiteral("BANDWF1"));
    // The comma belongs to the name and shortening does not trim it. The capacity and schedule
    // type checked next show that it did not shift the later columns.
    EXPECT_EQ(bandicoot->Participant(), "Bandicoot Holdings,");
    EXPECT_EQ(bandicoot->Capacity(), 200);
    EXPECT_EQ(bandicoot->ScheduleType(), TScheduleType::SemiScheduled);
    EXPECT_EQ(market.GetUnit(QStringLiteral("BILBY1"))->DispatchableUnitType(), U::Bidirectional);
    EXPECT_EQ(market.GetUnit(QStringLiteral("BILBY1"))->Participant(), "Bilby Storage");
}

// The refresh: the info server's records, the file over them, the dated loss factors
// and the ignore list, built aside and put in place at once.
TEST(UnitListFile, OverTheInfoServersUnitsChangesOnlyNamesFuelAndEmissions)
{
    TMarketData market;
    // Known before the refill and in neither source, so it must be missing afterwards.
    market.AddUnit(QStringLiteral("GONE1"));
    const TMarketUnitPtr gone = market.GetUnit(QStringLiteral("GONE1"));
    // The steps depend on their order. The records come first, so that the file finds KOALA1 as a
    // known unit and leaves its capacity and loss factor alone. AddLossFactor needs the unit to
    // exist, and the ignore list comes last because it marks units but does not add them.
    RefillMarketData(market, [](IMarketData& fresh) {
        AssignAll(fresh, ReadDetails(MarketFixture(QStringLiteral("duid-details.json"))));
        LoadMarketUnitsFromFile(fresh, MarketFixture(QStringLiteral("Market.12.dat")));
        fresh.GetUnit(QStringLiteral("KOALA1"))->AddLossFactor(44377, 44742, 0.95, 0, 1.0);
        fresh.GetUnit(QStringLiteral("KOALA1"))->AddLossFactor(44742, 45107, 0.95, 0, 1.0);
        IgnoreDUIDsFromFile(fresh, MarketFixture(QStringLiteral("IgnoredDUIDs.dat")));
    });
    EXPECT_EQ(market.GetUnit(QStringLiteral("GONE1")), nullptr);
    // The pointer taken before the refill keeps the old unit alive, so a holder can go on reading
    // it after the market has dropped it.
    EXPECT_EQ(gone->DUID(), "GONE1");
    // Six units from the server and five from the file, with KOALA1 in both: 6 + 5 - 1 = 10.
    EXPECT_EQ(market.MarketUnits()->Count(), 10);

    const TMarketUnitPtr koala = market.GetUnit(QStringLiteral("KOALA1"));
    EXPECT_EQ(koala->Station(), "Koala");
    EXPECT_EQ(koala->Participant(), "Koala Generation");
    // The file's 0.93 replaces the 0.91 that came with the server's record.
    EXPECT_EQ(koala->EmissionFactor(), 0.93);
    EXPECT_DOUBLE_EQ(koala->ThermalEfficiency(), 0.355);
    EXPECT_DOUBLE_EQ(koala->Auxiliaries(), 0.06);
    EXPECT_EQ(koala->FuelType(), "Black Coal");
    // The server's values stay.
    EXPECT_EQ(koala->Capacity(), 700);
    // The dated factors do not touch this value; they are seen through LossFactor, as checked
    // below.
    EXPECT_EQ(koala->PrimaryLossFactor(), 0.9512);
    EXPECT_EQ(koala->ConnectionPtId(), "NKOA1");
    EXPECT_EQ(koala->Name(), "Koala Unit 1");
    // The two ranges meet at 44742 and carry the same factors, so they become one range from 44377
    // to 45107.
    ASSERT_EQ(koala->LossFactors().size(), 1u); // two equal years merged
    // Day 44800 lies in the second of the ranges added, so the merged one must have kept its end.
    // The dated 0.95 wins over the record's 0.9512.
    EXPECT_EQ(koala->LossFactor(44800, TPowerFlowDirection::Generation, true), 0.95);
    EXPECT_TRUE(koala->Ignored());

    // The renames reach a unit the file does not list.
    const TMarketUnitPtr koala2 = market.GetUnit(QStringLiteral("KOALA2"));
    EXPECT_EQ(koala2->Station(), "Koala");
    EXPECT_EQ(koala2->Participant(), "Koala Generation");
    EXPECT_FALSE(koala2->Ignored());
    // Every unit is shortened, listed or not.
    EXPECT_EQ(market.GetUnit(QStringLiteral("WOMBATSF1"))->Participant(), "Wombat Solar");
    EXPECT_EQ(market.GetUnit(QStringLiteral("EMUBESS1"))->Participant(), "Emu Storage");
    EXPECT_EQ(market.GetUnit(QStringLiteral("EMUBESS1"))->Station(), "Emu Energy Storage System");
    EXPECT_TRUE(market.GetUnit(QStringLiteral("ECHIDNA1"))->Ignored());
}

// Gives each test a folder of its own and loads through a real file, so line ends and field counts
// are read as they would be in use.
class UnitListFileTest : public MarketFolderTest
{
protected:
    // Writing truncates the file, so a test can call this twice under one name. The market is not
    // cleared between calls: a second load meets the units the first one added.
    void Load(TMarketData& market, const QByteArray& text)
    {
        Write(QStringLiteral("Market.12.dat"), text);
        LoadMarketUnitsFromFile(market, Path(QStringLiteral("Market.12.dat")));
    }
    // Fourteen columns, and a row needs as many fields or it is skipped as SHORT1 was. That is why
    // the rows in these tests end in a comma, which makes the empty Notes field.
    static constexpr const char* Header = "DUID,Station,Participant,TYPE,Schedule Type,Region,Capacity,Loss Factor,"
                                          "ConnectionPtId,Fuel Type,Emissions Intensity Sent-Out,Thermal Efficiency,"
                                          "Auxiliaries,Notes\r\n";
};

TEST_F(UnitListFileTest, WithoutASubtypeColumnUnitsAreStandardAndKnownUnitsNeedNoTypeColumns)
{
    TMarketData market;
    Load(market, QByteArray(Header) + "A1,Alpha Power Station,Alpha Co,P,Scheduled,NSW1,5,1,C1,,0,0,0,\r\n");
    EXPECT_EQ(market.GetUnit(QStringLiteral("A1"))->DispatchableUnitSubtype(), Sub::Standard);
    // The type code P stands for a load, and together with "Scheduled" it makes the unit a
    // scheduled load.
    EXPECT_TRUE(market.GetUnit(QStringLiteral("A1"))->IsScheduledLoad());
    EXPECT_EQ(market.GetUnit(QStringLiteral("A1"))->Station(), "Alpha");

    // A participant that is not part of the old name changes this unit only.
    const TMarketUnitPtr b2 = market.AddUnit(QStringLiteral("B2"));
    b2->SetParticipant(QStringLiteral("Alpha Co"));
    // The type, schedule and region columns can be left out because A1 is already known. The
    // columns c8 to c14 only bring the line up to fourteen fields.
    Load(market, "DUID,Station,Participant,Fuel Type,Emissions Intensity Sent-Out,Thermal Efficiency,Auxiliaries,"
                 "c8,c9,c10,c11,c12,c13,c14\r\n"
                 "A1,Alpha,Omega Co,Hydro,0,0,0,,,,,,,\r\n");
    EXPECT_EQ(market.GetUnit(QStringLiteral("A1"))->Participant(), "Omega Co");
    EXPECT_EQ(market.GetUnit(QStringLiteral("A1"))->FuelType(), "Hydro");
    // Both units had "Alpha Co", yet the change to "Omega Co" stays with A1, the unit on the line.
    EXPECT_EQ(b2->Participant(), "Alpha Co");
}

TEST_F(UnitListFileTest, AMissingColumnOrABadCodeEndsTheLoad)
{
    TMarketData market;
    const QByteArray noFuel = "DUID,Station,Participant,TYPE,Schedule Type,Region,Capacity,Loss Factor,"
                              "ConnectionPtId,Emissions Intensity Sent-Out,Thermal Efficiency,Auxiliaries,c13,c14\r\n"
                              "A1,Alpha Power Station,Alpha,G,Scheduled,NSW1,5,1,C1,0,0,0,,\r\n";
    const QString message = RaisedMessage([&] { Load(market, noFuel); });
    // Looks for the text inside the message, which may have more around it.
    EXPECT_TRUE(message.contains(u"Invalid column name: Fuel Type")) << message.toStdString();
    // What was added stays; the closing passes (shortening) did not run.
    ASSERT_NE(market.GetUnit(QStringLiteral("A1")), nullptr);
    // The unit was added before the missing column was asked for, and its station is still the
    // long one. A failed load thus leaves its market partly filled, a reason to load into a market
    // built aside, as the refill does.
    EXPECT_EQ(market.GetUnit(QStringLiteral("A1"))->Station(), "Alpha Power Station");

    TMarketData other;
    const QString bad = RaisedMessage([&] {
        // Lines are handled one after another: A1 is already in the market when the code Q on the
        // second line raises, and it stays there.
        Load(other, QByteArray(Header) + "A1,Alpha,Alpha,G,Scheduled,NSW1,5,1,C1,,0,0,0,\r\n"
                                         "B1,Beta,Beta,Q,Scheduled,NSW1,5,1,C1,,0,0,0,\r\n");
    });
    EXPECT_TRUE(bad.contains(u"Invalid dispatchable unit type = Q")) << bad.toStdString();
    EXPECT_NE(other.GetUnit(QStringLiteral("A1")), nullptr);
    // A bad schedule type in the file is expected as EDataFailure, whereas assigning a record
    // directly was checked for EItemDoesNotExist.
    EXPECT_THROW(Load(other, QByteArray(Header) + "C1,Gamma,Gamma,G,Sometimes,NSW1,5,1,C1,,0,0,0,\r\n"),
                 EDataFailure);
}

using IgnoreListTest = MarketFolderTest;

TEST_F(IgnoreListTest, MarksTheUnitsItNames)
{
    TMarketData market;
    market.AddUnit(QStringLiteral("KOALA1"));
    market.AddUnit(QStringLiteral("WOMBATSF1"));
    market.AddUnit(QStringLiteral("EMUBESS1"));
    // Mixes a DUID the market lacks, one in the wrong case, a blank line and a last line without a
    // line end; none of them may stop the lines around it from taking effect.
    Write(QStringLiteral("IgnoredDUIDs.dat"), "KOALA1\r\nNOSUCH1\r\nwombatsf1\r\n\r\nEMUBESS1");
    IgnoreDUIDsFromFile(market, Path(QStringLiteral("IgnoredDUIDs.dat")));
    EXPECT_TRUE(market.GetUnit(QStringLiteral("KOALA1"))->Ignored());
    EXPECT_FALSE(market.GetUnit(QStringLiteral("WOMBATSF1"))->Ignored()); // DUIDs compare exactly
    EXPECT_TRUE(market.GetUnit(QStringLiteral("EMUBESS1"))->Ignored());   // last line without an end
    // Naming an unknown unit does not create it, so the list has to be applied after the units are
    // in place.
    EXPECT_EQ(market.GetUnit(QStringLiteral("NOSUCH1")), nullptr);

    // The list is optional.
    TMarketData other;
    other.AddUnit(QStringLiteral("KOALA1"));
    // A file that does not exist raises nothing and leaves the units unmarked.
    IgnoreDUIDsFromFile(other, Path(QStringLiteral("none.dat")));
    EXPECT_FALSE(other.GetUnit(QStringLiteral("KOALA1"))->Ignored());
}
