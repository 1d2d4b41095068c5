/*
 * Checks that the Gas BB record classes keep the values they are built with and serve them by two
 * routes: the getters of an interface, and a member table that maps data set column names to
 * fields. A typical test builds one record with MakeDatum, casts it with DatumCast, compares the
 * getters, then hands the record and its expected columns to ExpectRecord for the checks common to
 * the record classes. GasDay must be the period of each of these records, because ExpectRecord
 * compares the timestamp with it. Two further tests look at the data set paths and at the declared
 * member types.
 */
#include "TimeSeriesDatum.GasBB.h"

#include "MarketTestSupport.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <initializer_list>
#include <utility>

namespace qv {
namespace {

// The day number 45292 is the day of D1, so a record with gas date D2 shows that the gas date is
// held apart from the timestamp.
const TDatePeriod GasDay = TDatePeriod::Create(45292, 1, 1440);
constexpr TDateTime D1 = 45292.0;      // 1 January 2024
constexpr TDateTime D2 = 45300.0;      // 9 January 2024
// The fraction is the time of day: 0.6875 of 24 hours is 16.5, or 16:30, and 0.40625 below is
// 9.75, or 09:45. Both are exact in binary (11/16 and 13/32). V1 and L1 differ, so a record that
// mixes up version time and last change time fails.
constexpr TDateTime V1 = 45291.6875;   // 31 December 2023 16:30
constexpr TDateTime L1 = 45292.40625;  // 1 January 2024 09:45

// One expected column: the name as the data set spells it and the value the member table must
// give. QVariant takes int, double and text literals, so a record can be written as a braced list.
// The order of entries has no effect, because ExpectRecord looks each one up by name.
struct TColumn
{
    const char* Column;
    QVariant Value;
};

// What every record shares, and each data set column read back by name from the
// record's member table; the columns must cover every field.
void ExpectRecord(const ITimeSeriesDatumPtr& d, const char* className, std::initializer_list<TColumn> columns)
{
    // Failures below are reported at a line of this helper, which fourteen tests share; the trace
    // adds the class being checked.
    SCOPED_TRACE(className);
    // ASSERT returns from this function only, not from the test that called it. It comes first
    // because the checks below go through the pointer.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ClassName(), QString::fromLatin1(className));
    EXPECT_EQ(d->GetType(), TTimeSeriesDatumType::typeGasBB);
    const auto gas = DatumCast<IGasBBTimeSeriesDatum>(d);
    ASSERT_TRUE(gas);
    EXPECT_EQ(gas->GetRecordType(), TTimeSeriesDatumType::typeGasBB);
    EXPECT_EQ(d->GetTimestamp(), GasDay);
    EXPECT_EQ(d->AsObject(), nullptr);
    EXPECT_EQ(d->GetTypeInfo(), nullptr);
    // EXPECT_THROW would check the type alone, but the message must also name the concrete class,
    // as in "TGasBBFacilityTimeSeriesDatum is not a Float". ADD_FAILURE covers a call that returns
    // normally, which would otherwise skip the catch block and pass.
    try {
        d->AsFloat();
        ADD_FAILURE() << "AsFloat answered";
    } catch (const EBadTimeSeriesDatumCall& e) {
        EXPECT_EQ(e.Message(), QString::fromLatin1(className) + QStringLiteral(" is not a Float"));
    }
    EXPECT_THROW(d->AsSetter(), EBadTimeSeriesDatumCall);

    const TRttiClass& info = d->ClassInfo();
    EXPECT_TRUE(info.InheritsFrom(TGasBBTimeSeriesDatum::StaticClassInfo()));
    // Equal counts together with a successful lookup of each name mean the list is complete: a
    // field added to a record fails here until its test lists the column. This needs distinct
    // names, since a name given twice would make up for a missing one. EXPECT lets the loop go on
    // and show which column differs.
    EXPECT_EQ(info.GetMembers(TRttiMemberKind::Field, true).size(), columns.size());
    for (const TColumn& c : columns) {
        SCOPED_TRACE(c.Column);
        const TRttiMember* m = info.FindColumn(QString::fromLatin1(c.Column));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Kind, TRttiMemberKind::Field);
        // Reads the field through the table instead of a getter, so a column tied to the wrong
        // field shows up even when the getters are right. It can tell two fields apart only if the
        // record holds different values for them.
        EXPECT_EQ(ZuRtti::GetMemberValue(*m, *d), c.Value);
    }
}

// Dataset() is called on the class, so the path can be had without a record. The paths do not
// follow from the class names by a simple rule: "capacity" is cut to "cap" in the outlooks, and
// line pack is one word in /linepack-adequacy.
TEST(GasBBTimeSeriesDatumTest, EachRecordClassServesItsDataset)
{
    const std::pair<QString, QString> rows[] = {
        {TGasBBFlowActualTimeSeriesDatum::Dataset(), "/daily-flow-actual"},
        {TGasBBStorageActualTimeSeriesDatum::Dataset(), "/daily-storage-actual"},
        {TGasBBFacilityTimeSeriesDatum::Dataset(), "/facility"},
        {TGasBBFacilitySummaryTimeSeriesDatum::Dataset(), "/facility-summary"},
        {TGasBBLocationTimeSeriesDatum::Dataset(), "/location"},
        {TGasBBStateTimeSeriesDatum::Dataset(), "/state"},
        {TGasBBNominationsForecastTimeSeriesDatum::Dataset(), "/nominations-forecast"},
        {TGasBBParticipantTimeSeriesDatum::Dataset(), "/participant"},
        {TGasBBLinePackAdequacyTimeSeriesDatum::Dataset(), "/linepack-adequacy"},
        {TGasBBNamePlateRatingTimeSeriesDatum::Dataset(), "/nameplate-rating"},
        {TGasBBShortTermCapacityOutlookTimeSeriesDatum::Dataset(), "/short-term-cap-outlook"},
        {TGasBBMediumtermCapacityOutlookTimeSeriesDatum::Dataset(), "/medium-term-cap-outlook"},
        {TGasBBUncontractedCapacityOutlookTimeSeriesDatum::Dataset(), "/uncontracted-cap-outlook"},
        {TGasBBFacilityTypeTimeSeriesDatum::Dataset(), "/facility-type"},
    };
    for (const auto& [actual, expected] : rows)
        EXPECT_EQ(actual, expected);
}

// The arguments put L1 ahead of the quality text, while the columns below name QUALITY first. V1
// and L1 stand side by side and have the same type, so a swap would compile and only their
// different values reveal it.
TEST(GasBBTimeSeriesDatumTest, FlowActualTakesLastChangedBeforeQuality)
{
    const ITimeSeriesDatumPtr d =
        MakeDatum<TGasBBFlowActualTimeSeriesDatum>(GasDay, 520047, 1200001, "DELIVERY", D1, 12.345, V1, L1, "OK");
    const auto r = DatumCast<IGasBBFlowActualTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetFacilityID(), 520047);
    EXPECT_EQ(r->GetConnectionPointID(), 1200001);
    EXPECT_EQ(r->GetFlowDirection(), QStringLiteral("DELIVERY"));
    EXPECT_EQ(r->GetGasDate(), D1);
    // 12.345 has no exact binary form; plain equality holds because the same double goes in and
    // comes out with no arithmetic on the way.
    EXPECT_EQ(r->GetActualQuantity(), 12.345);
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    EXPECT_EQ(r->GetQuality(), QStringLiteral("OK"));
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    ExpectRecord(d, "TGasBBFlowActualTimeSeriesDatum",
                 {{"FACILITYID", 520047}, {"CONNECTIONPOINTID", 1200001}, {"FLOWDIRECTION", "DELIVERY"},
                  {"GASDATE", D1}, {"ACTUALQUANTITY", 12.345}, {"VERSIONDATETIME", V1}, {"QUALITY", "OK"},
                  {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, StorageActual)
{
    // The gas date leads and the facility ID comes second, unlike the flow record, where the
    // facility ID is first. The version time stands before the quantity.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBStorageActualTimeSeriesDatum>(GasDay, D1, 540061, V1, 88.5, L1);
    const auto r = DatumCast<IGasBBStorageActualTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetGasDate(), D1);
    EXPECT_EQ(r->GetActualQuantity(), 88.5);
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    EXPECT_EQ(r->GetFacilityID(), 540061);
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    ExpectRecord(d, "TGasBBStorageActualTimeSeriesDatum",
                 {{"GASDATE", D1}, {"ACTUALQUANTITY", 88.5}, {"VERSIONDATETIME", V1}, {"FACILITYID", 540061},
                  {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, Facility)
{
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBFacilityTimeSeriesDatum>(GasDay, 520047, "Moomba", "PROD", L1);
    const auto r = DatumCast<IGasBBFacilityTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    EXPECT_EQ(r->GetFacilityID(), 520047);
    EXPECT_EQ(r->GetFacilityName(), QStringLiteral("Moomba"));
    EXPECT_EQ(r->GetFacilityType(), QStringLiteral("PROD"));
    ExpectRecord(d, "TGasBBFacilityTimeSeriesDatum",
                 {{"FACILITYID", 520047}, {"FACILITYNAME", "Moomba"}, {"FACILITYTYPE", "PROD"}, {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, FacilitySummaryWithoutEndDate)
{
    // Nineteen values follow the period, in the same order as the column list below. Many
    // neighbours share a type, so distinct values are what catches a wrong position, such as
    // "Longford" for the connection point against "Longford Hub" for the location.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBFacilitySummaryTimeSeriesDatum>(
        GasDay, 530001, "Eastern Gas Pipeline", "PIPE", "Pipeline", D1, 0.0, 6, 77, 1200002, "Longford", "RECEIPT",
        2, "VIC", 1300005, "Longford Hub", "Hub", 9001, "Pipe Co", L1);
    const auto r = DatumCast<IGasBBFacilitySummaryTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetFacilityID(), 530001);
    EXPECT_EQ(r->GetFacilityName(), QStringLiteral("Eastern Gas Pipeline"));
    EXPECT_EQ(r->GetFacilityType(), QStringLiteral("PIPE"));
    EXPECT_EQ(r->GetFacilityTypeDescription(), QStringLiteral("Pipeline"));
    EXPECT_EQ(r->GetStartDate(), D1);
    // A missing end date is the number 0.0 in both the getter and the ENDDATE column, not a null
    // value. Read as a day number it would mean 30 December 1899, so a caller has to test for zero
    // before using it as a date.
    EXPECT_EQ(r->GetEndDate(), 0.0);
    EXPECT_EQ(r->GetGasDayStartHour(), 6);
    EXPECT_EQ(r->GetNodeID(), 77);
    EXPECT_EQ(r->GetConnectionPointID(), 1200002);
    EXPECT_EQ(r->GetConnectionPointName(), QStringLiteral("Longford"));
    EXPECT_EQ(r->GetFlowDirection(), QStringLiteral("RECEIPT"));
    EXPECT_EQ(r->GetStateID(), 2);
    // This getter goes with the column STATE. In the state record STATE goes with GetState, and
    // the full name has its own column STATENAME, so a column name cannot be carried over from one
    // record to another.
    EXPECT_EQ(r->GetStateName(), QStringLiteral("VIC"));
    EXPECT_EQ(r->GetLocationID(), 1300005);
    EXPECT_EQ(r->GetLocationName(), QStringLiteral("Longford Hub"));
    EXPECT_EQ(r->GetLocationType(), QStringLiteral("Hub"));
    EXPECT_EQ(r->GetCompanyID(), 9001);
    EXPECT_EQ(r->GetCompanyName(), QStringLiteral("Pipe Co"));
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    ExpectRecord(d, "TGasBBFacilitySummaryTimeSeriesDatum",
                 {{"FACILITYID", 530001},
                  {"FACILITYNAME", "Eastern Gas Pipeline"},
                  {"FACILITYTYPE", "PIPE"},
                  {"FACILITYTYPEDESCRIPTION", "Pipeline"},
                  {"STARTDATE", D1},
                  {"ENDDATE", 0.0},
                  {"GASDAYSTARTHOUR", 6},
                  {"NODEID", 77},
                  {"CONNECTIONPOINTID", 1200002},
                  {"CONNECTIONPOINTNAME", "Longford"},
                  {"FLOWDIRECTION", "RECEIPT"},
                  {"STATEID", 2},
                  {"STATE", "VIC"},
                  {"LOCATIONID", 1300005},
                  {"LOCATIONNAME", "Longford Hub"},
                  {"LOCATIONTYPE", "Hub"},
                  {"COMPANYID", 9001},
                  {"COMPANYNAME", "Pipe Co"},
                  {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, Location)
{
    const ITimeSeriesDatumPtr d =
        MakeDatum<TGasBBLocationTimeSeriesDatum>(GasDay, 1300005, "Longford Hub", "Hub", 2, "Gippsland", L1);
    const auto r = DatumCast<IGasBBLocationTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetLocationID(), 1300005);
    EXPECT_EQ(r->GetLocationName(), QStringLiteral("Longford Hub"));
    EXPECT_EQ(r->GetLocationType(), QStringLiteral("Hub"));
    EXPECT_EQ(r->GetStateID(), 2);
    // The getter says location, but the column is plain DESCRIPTION.
    EXPECT_EQ(r->GetLocationDescription(), QStringLiteral("Gippsland"));
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    ExpectRecord(d, "TGasBBLocationTimeSeriesDatum",
                 {{"LOCATIONID", 1300005}, {"LOCATIONNAME", "Longford Hub"}, {"LOCATIONTYPE", "Hub"}, {"STATEID", 2},
                  {"DESCRIPTION", "Gippsland"}, {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, StateTakesIdentifierCodeNameAndTime)
{
    // The short code comes before the full name in the arguments. Both are texts, so the compiler
    // would accept them in either order.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBStateTimeSeriesDatum>(GasDay, 3, "QLD", "Queensland", V1);
    const auto r = DatumCast<IGasBBStateTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStateID(), 3);
    EXPECT_EQ(r->GetState(), QStringLiteral("QLD"));
    EXPECT_EQ(r->GetStateName(), QStringLiteral("Queensland"));
    // The version time of this record is found under LASTCHANGED, the column that other records
    // tie to GetLastChangedDateTime.
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    // The state name is read from the class directly too.
    EXPECT_EQ(DatumCast<TGasBBStateTimeSeriesDatum>(d)->GetStateName(), QStringLiteral("Queensland"));
    ExpectRecord(d, "TGasBBStateTimeSeriesDatum",
                 {{"STATENAME", "Queensland"}, {"STATE", "QLD"}, {"STATEID", 3}, {"LASTCHANGED", V1}});
}

TEST(GasBBTimeSeriesDatumTest, NominationsForecast)
{
    // D2 lies eight days after the day of GasDay, so a record that took its gas date from the
    // timestamp would give 45292 instead of 45300 and fail.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBNominationsForecastTimeSeriesDatum>(
        GasDay, D2, 540061, 1300005, V1, 101.5, 202.25, 3.0, 4.5, "Complete", L1);
    const auto r = DatumCast<IGasBBNominationsForecastTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetGasDate(), D2);
    EXPECT_EQ(r->GetFacilityID(), 540061);
    EXPECT_EQ(r->GetLocationID(), 1300005);
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    // The four quantities follow each other in the arguments, demand before supply and transfer in
    // before transfer out. No value repeats, so a swapped pair fails.
    EXPECT_EQ(r->GetDemand(), 101.5);
    EXPECT_EQ(r->GetSupply(), 202.25);
    EXPECT_EQ(r->GetTransferIn(), 3.0);
    EXPECT_EQ(r->GetTransferOut(), 4.5);
    EXPECT_EQ(r->GetCompleteness(), QStringLiteral("Complete"));
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    ExpectRecord(d, "TGasBBNominationsForecastTimeSeriesDatum",
                 {{"GASDATE", D2}, {"FACILITYID", 540061}, {"LOCATIONID", 1300005}, {"VERSIONDATETIME", V1},
                  {"DEMAND", 101.5}, {"SUPPLY", 202.25}, {"TRANSFERIN", 3.0}, {"TRANSFEROUT", 4.5},
                  {"COMPLETENESS", "Complete"}, {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, Participant)
{
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBParticipantTimeSeriesDatum>(GasDay, 9001, "Pipe Co", L1);
    const auto r = DatumCast<IGasBBParticipantTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCompanyID(), 9001);
    // The company's name is a DESCRIPTION here, while the facility summary keeps it under
    // COMPANYNAME.
    EXPECT_EQ(r->GetDescription(), QStringLiteral("Pipe Co"));
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    ExpectRecord(d, "TGasBBParticipantTimeSeriesDatum",
                 {{"COMPANYID", 9001}, {"DESCRIPTION", "Pipe Co"}, {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, LinePackAdequacy)
{
    // Beside the gas date this record has only a version time. There is no LASTCHANGED column, and
    // the field count in ExpectRecord fails if one is added.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBLinePackAdequacyTimeSeriesDatum>(GasDay, D1, 530001, "G", "Green", V1);
    const auto r = DatumCast<IGasBBLinePackAdequacyTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetGasDate(), D1);
    EXPECT_EQ(r->GetFacilityID(), 530001);
    EXPECT_EQ(r->GetFlag(), QStringLiteral("G"));
    EXPECT_EQ(r->GetDescription(), QStringLiteral("Green"));
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    ExpectRecord(d, "TGasBBLinePackAdequacyTimeSeriesDatum",
                 {{"GASDATE", D1}, {"FACILITYID", 530001}, {"FLAG", "G"}, {"DESCRIPTION", "Green"},
                  {"VERSIONDATETIME", V1}});
}

TEST(GasBBTimeSeriesDatumTest, NamePlateRating)
{
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBNamePlateRatingTimeSeriesDatum>(
        GasDay, 530001, D1, V1, "STORAGE", "DELIVERY", 1300005, 1300006, 350.5, "Nameplate", "Full");
    const auto r = DatumCast<IGasBBNamePlateRatingTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetFacilityID(), 530001);
    EXPECT_EQ(r->GetEffectiveDate(), D1);
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    EXPECT_EQ(r->GetCapacityType(), QStringLiteral("STORAGE"));
    EXPECT_EQ(r->GetFlowDirection(), QStringLiteral("DELIVERY"));
    // Receipt comes before delivery. Both are plain integers, so only the different values 1300005
    // and 1300006 show that they are not crossed; the three outlook tests below use the same pair.
    EXPECT_EQ(r->GetReceiptLocation(), 1300005);
    EXPECT_EQ(r->GetDeliveryLocation(), 1300006);
    EXPECT_EQ(r->GetCapacityQuantity(), 350.5);
    EXPECT_EQ(r->GetCapacityDescription(), QStringLiteral("Nameplate"));
    EXPECT_EQ(r->GetDescription(), QStringLiteral("Full"));
    ExpectRecord(d, "TGasBBNamePlateRatingTimeSeriesDatum",
                 {{"FACILITYID", 530001}, {"EFFECTIVEDATE", D1}, {"VERSIONDATETIME", V1}, {"CAPACITYTYPE", "STORAGE"},
                  {"FLOWDIRECTION", "DELIVERY"}, {"RECEIPTLOCATION", 1300005}, {"DELIVERYLOCATION", 1300006},
                  {"CAPACITYQUANTITY", 350.5}, {"CAPACITYDESCRIPTION", "Nameplate"}, {"DESCRIPTION", "Full"}});
}

TEST(GasBBTimeSeriesDatumTest, ShortTermCapacityOutlook)
{
    // Unlike the nameplate rating, the date leads here, and the quantity goes by OUTLOOKQUANTITY
    // instead of CAPACITYQUANTITY.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBShortTermCapacityOutlookTimeSeriesDatum>(
        GasDay, D2, 530001, V1, "MDQ", "RECEIPT", 1300005, 1300006, 120.75, "Firm", "Outage");
    const auto r = DatumCast<IGasBBShortTermCapacityOutlookTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetGasDate(), D2);
    EXPECT_EQ(r->GetFacilityID(), 530001);
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    EXPECT_EQ(r->GetCapacityType(), QStringLiteral("MDQ"));
    EXPECT_EQ(r->GetFlowDirection(), QStringLiteral("RECEIPT"));
    EXPECT_EQ(r->GetReceiptLocation(), 1300005);
    EXPECT_EQ(r->GetDeliveryLocation(), 1300006);
    EXPECT_EQ(r->GetOutlookQuantity(), 120.75);
    EXPECT_EQ(r->GetCapacityDescription(), QStringLiteral("Firm"));
    EXPECT_EQ(r->GetDescription(), QStringLiteral("Outage"));
    ExpectRecord(d, "TGasBBShortTermCapacityOutlookTimeSeriesDatum",
                 {{"GASDATE", D2}, {"FACILITYID", 530001}, {"VERSIONDATETIME", V1}, {"CAPACITYTYPE", "MDQ"},
                  {"FLOWDIRECTION", "RECEIPT"}, {"RECEIPTLOCATION", 1300005}, {"DELIVERYLOCATION", 1300006},
                  {"OUTLOOKQUANTITY", 120.75}, {"CAPACITYDESCRIPTION", "Firm"}, {"DESCRIPTION", "Outage"}});
}

TEST(GasBBTimeSeriesDatumTest, MediumtermCapacityOutlook)
{
    // The from date, to date and version time stand in a row after the facility ID. D1 lies before
    // D2, so a reversed range is noticed.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBMediumtermCapacityOutlookTimeSeriesDatum>(
        GasDay, 530001, D1, D2, V1, "MDQ", "DELIVERY", 1300005, 1300006, 99.5, "Firm", "Works", 1, 45310.5, L1);
    const auto r = DatumCast<IGasBBMediumtermCapacityOutlookTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetFacilityID(), 530001);
    EXPECT_EQ(r->GetFromGasDate(), D1);
    EXPECT_EQ(r->GetToGasDate(), D2);
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    EXPECT_EQ(r->GetCapacityType(), QStringLiteral("MDQ"));
    EXPECT_EQ(r->GetFlowDirection(), QStringLiteral("DELIVERY"));
    EXPECT_EQ(r->GetReceiptLocation(), 1300005);
    EXPECT_EQ(r->GetDeliveryLocation(), 1300006);
    EXPECT_EQ(r->GetOutlookQuantity(), 99.5);
    EXPECT_EQ(r->GetCapacityDescription(), QStringLiteral("Firm"));
    EXPECT_EQ(r->GetDescription(), QStringLiteral("Works"));
    EXPECT_EQ(r->GetActiveFlag(), 1);
    // 45310.5 is noon on 19 January 2024. It equals none of the shared constants, so it cannot be
    // confused with the other four times of this record.
    EXPECT_EQ(r->GetDisabledDateTime(), 45310.5);
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    ExpectRecord(d, "TGasBBMediumtermCapacityOutlookTimeSeriesDatum",
                 {{"FACILITYID", 530001},
                  {"FROMGASDATE", D1},
                  {"TOGASDATE", D2},
                  {"VERSIONDATETIME", V1},
                  {"CAPACITYTYPE", "MDQ"},
                  {"FLOWDIRECTION", "DELIVERY"},
                  {"RECEIPTLOCATION", 1300005},
                  {"DELIVERYLOCATION", 1300006},
                  {"OUTLOOKQUANTITY", 99.5},
                  {"CAPACITYDESCRIPTION", "Firm"},
                  {"DESCRIPTION", "Works"},
                  {"ACTIVEFLAG", 1},
                  {"DISABLEDDATETIME", 45310.5},
                  {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, UncontractedCapacityOutlook)
{
    // The outlook is for a month: the integers 2024 and 7 take the place of a gas date and come
    // before the facility ID.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBUncontractedCapacityOutlookTimeSeriesDatum>(
        GasDay, 2024, 7, 530001, V1, "MDQ", "RECEIPT", 1300005, 1300006, 45.25, "Spare", "Winter");
    const auto r = DatumCast<IGasBBUncontractedCapacityOutlookTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetFacilityID(), 530001);
    EXPECT_EQ(r->GetOutlookYear(), 2024);
    EXPECT_EQ(r->GetOutlookMonth(), 7);
    EXPECT_EQ(r->GetVersionDateTime(), V1);
    EXPECT_EQ(r->GetCapacityType(), QStringLiteral("MDQ"));
    EXPECT_EQ(r->GetFlowDirection(), QStringLiteral("RECEIPT"));
    EXPECT_EQ(r->GetReceiptLocation(), 1300005);
    EXPECT_EQ(r->GetDeliveryLocation(), 1300006);
    EXPECT_EQ(r->GetOutlookQuantity(), 45.25);
    EXPECT_EQ(r->GetCapacityDescription(), QStringLiteral("Spare"));
    EXPECT_EQ(r->GetDescription(), QStringLiteral("Winter"));
    ExpectRecord(d, "TGasBBUncontractedCapacityOutlookTimeSeriesDatum",
                 {{"OUTLOOKYEAR", 2024}, {"OUTLOOKMONTH", 7}, {"FACILITYID", 530001}, {"VERSIONDATETIME", V1},
                  {"CAPACITYTYPE", "MDQ"}, {"FLOWDIRECTION", "RECEIPT"}, {"RECEIPTLOCATION", 1300005},
                  {"DELIVERYLOCATION", 1300006}, {"OUTLOOKQUANTITY", 45.25}, {"CAPACITYDESCRIPTION", "Spare"},
                  {"DESCRIPTION", "Winter"}});
    // The interface's getters in their declared order.
    std::vector<QString> getters;
    // The arguments start with year and month, but the interface starts with GetFacilityID, and
    // the table must keep the order of the interface. Only the first three names are compared, so
    // getters added after them need no change here.
    for (const TRttiMember* m : d->ClassInfo().GetMembers(TRttiMemberKind::Method, true))
        getters.push_back(m->Name);
    // Ends the test when the list is too short, because std::vector does not check the indexes 0
    // to 2 used below.
    ASSERT_GE(getters.size(), 3u);
    EXPECT_EQ(getters[0], QStringLiteral("GetFacilityID"));
    EXPECT_EQ(getters[1], QStringLiteral("GetOutlookYear"));
    EXPECT_EQ(getters[2], QStringLiteral("GetOutlookMonth"));
}

TEST(GasBBTimeSeriesDatumTest, FacilityType)
{
    // There is no numeric ID: the text code "STOR" leads, under the column name FACILITYTYPE that
    // the facility records use as well.
    const ITimeSeriesDatumPtr d = MakeDatum<TGasBBFacilityTypeTimeSeriesDatum>(GasDay, "STOR", "Storage", "S", 1, L1);
    const auto r = DatumCast<IGasBBFacilityTypeTimeSeriesDatum>(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetFacilityType(), QStringLiteral("STOR"));
    EXPECT_EQ(r->GetDescription(), QStringLiteral("Storage"));
    EXPECT_EQ(r->GetActionType(), QStringLiteral("S"));
    EXPECT_EQ(r->GetIsReportable(), 1);
    EXPECT_EQ(r->GetLastChangedDateTime(), L1);
    ExpectRecord(d, "TGasBBFacilityTypeTimeSeriesDatum",
                 {{"FACILITYTYPE", "STOR"}, {"DESCRIPTION", "Storage"}, {"ACTIONTYPE", "S"}, {"ISREPORTABLE", 1},
                  {"LASTCHANGED", L1}});
}

TEST(GasBBTimeSeriesDatumTest, DateFieldsAreTypedAsDates)
{
    // The types come from the class table, without a record. ExpectRecord compares only values, so
    // this is where STARTDATE and LASTCHANGED must count as date and time, NODEID as a number and
    // the text STATE as no number.
    const TRttiClass& c = TGasBBFacilitySummaryTimeSeriesDatum::StaticClassInfo();
    EXPECT_TRUE(ZuRtti::IsDateTimeType(c.FindColumn(u"STARTDATE")->Type));
    EXPECT_TRUE(ZuRtti::IsDateTimeType(c.FindColumn(u"LASTCHANGED")->Type));
    EXPECT_TRUE(ZuRtti::IsNumericType(c.FindColumn(u"NODEID")->Type));
    EXPECT_FALSE(ZuRtti::IsNumericType(c.FindColumn(u"STATE")->Type));
    // The base record answers its kind too.
    const ITimeSeriesDatumPtr base = MakeDatum<TGasBBTimeSeriesDatum>(GasDay);
    // The base class can be built from the period alone, and it must answer with its own class
    // name, not that of a derived record.
    EXPECT_EQ(base->GetType(), TTimeSeriesDatumType::typeGasBB);
    EXPECT_EQ(base->ClassName(), QStringLiteral("TGasBBTimeSeriesDatum"));
}

} // namespace
} // namespace qv
