/*
 * Turns one table of fields per data set into a record class without setters and an interface to
 * read it. Each table takes the name of a row macro and applies it to its fields, so the same rows
 * yield type aliases, getters, members and, in the .cpp, initialisers and class descriptions.
 * Values enter through the constructor, rest in private members and leave through getters that
 * return const references. TGasBBTimeSeriesDatum gives the records their shared kind, and virtual
 * inheritance joins it with each record's interface. The macros stay defined after the header
 * because the .cpp expands the same tables again.
 */
#pragma once
// The gas bulletin board's records as datums: one class per data set of the product
// API's "/api/gasbb/v1" family, each with its record interface (one getter per field).
// All report typeGasBB and answer none of the value forms.
//
// The fourteen classes are generated from the tables below, so a field is written
// once: its name (the class field is F<name>, the getter Get<name>, the constructor
// argument A<name>), its type tag (RttiTypes) and the data set column that fills it.
// A record's constructor takes the period and then the fields in the order of its
// CTOR list, and its interface declares the getters in the order of its GETTERS list;
// most records pass their field list for both.

#include "TimeSeriesDatum.h"

namespace qv {

// F(name, type tag, column), in field order.

#define QV_GASBB_FLOWACTUAL_FIELDS(F)                                                                      \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(ConnectionPointID, Integer, "CONNECTIONPOINTID")                                                     \
    F(FlowDirection, String, "FLOWDIRECTION")                                                              \
    F(GasDate, DateTime, "GASDATE")                                                                        \
    F(ActualQuantity, Double, "ACTUALQUANTITY")                                                            \
    F(VersionDateTime, DateTime, "VERSIONDATETIME")                                                        \
    F(Quality, String, "QUALITY")                                                                          \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")
// Entries carry only a name, as the parameter macro finds the type through the field's TField
// alias. The end differs from the field list: LastChangedDateTime comes before Quality here, so a
// caller must not pass arguments in field order. No field may be left out, since the initialiser
// of FQuality, for example, reads AQuality.
#define QV_GASBB_FLOWACTUAL_CTOR(A)                                                                        \
    A(FacilityID) A(ConnectionPointID) A(FlowDirection) A(GasDate) A(ActualQuantity) A(VersionDateTime)    \
    A(LastChangedDateTime) A(Quality)

// Also serves as the getter list. ActualQuantity stands second here but fourth among the
// constructor's fields; this table decides the order of the members and of the columns registered
// in the .cpp.
#define QV_GASBB_STORAGEACTUAL_FIELDS(F)                                                                   \
    F(GasDate, DateTime, "GASDATE")                                                                        \
    F(ActualQuantity, Double, "ACTUALQUANTITY")                                                            \
    F(VersionDateTime, DateTime, "VERSIONDATETIME")                                                        \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")
// FacilityID and ActualQuantity trade places against the field list: after the period come gas
// date, facility, version, quantity and last change. If the integer and double types convert into
// each other, a call in field order would still compile and store the quantity as the facility
// number.
#define QV_GASBB_STORAGEACTUAL_CTOR(A)                                                                     \
    A(GasDate) A(FacilityID) A(VersionDateTime) A(ActualQuantity) A(LastChangedDateTime)

// Doubles as the constructor list, so callers pass the two neighbouring strings with the name
// first and the type second.
#define QV_GASBB_FACILITY_FIELDS(F)                                                                        \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(FacilityName, String, "FACILITYNAME")                                                                \
    F(FacilityType, String, "FACILITYTYPE")                                                                \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")
#define QV_GASBB_FACILITY_GETTERS(G) G(LastChangedDateTime) G(FacilityID) G(FacilityName) G(FacilityType)

// A flattened record that puts facility, connection point, state, location and company columns in
// one row: 19 fields, thus 20 constructor arguments with the period. StateName comes from the
// STATE column here, whereas in the State record the field of that name reads STATENAME and State
// reads STATE. Neighbours of one type, such as StartDate and EndDate, can be swapped in a call
// without a compile error.
#define QV_GASBB_FACILITYSUMMARY_FIELDS(F)                                                                 \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(FacilityName, String, "FACILITYNAME")                                                                \
    F(FacilityType, String, "FACILITYTYPE")                                                                \
    F(FacilityTypeDescription, String, "FACILITYTYPEDESCRIPTION")                                          \
    F(StartDate, DateTime, "STARTDATE")                                                                    \
    F(EndDate, DateTime, "ENDDATE")                                                                        \
    F(GasDayStartHour, Integer, "GASDAYSTARTHOUR")                                                         \
    F(NodeID, Integer, "NODEID")                                                                           \
    F(ConnectionPointID, Integer, "CONNECTIONPOINTID")                                                     \
    F(ConnectionPointName, String, "CONNECTIONPOINTNAME")                                                  \
    F(FlowDirection, String, "FLOWDIRECTION")                                                              \
    F(StateID, Integer, "STATEID")                                                                         \
    F(StateName, String, "STATE")                                                                          \
    F(LocationID, Integer, "LOCATIONID")                                                                   \
    F(LocationName, String, "LOCATIONNAME")                                                                \
    F(LocationType, String, "LOCATIONTYPE")                                                                \
    F(CompanyID, Integer, "COMPANYID")                                                                     \
    F(CompanyName, String, "COMPANYNAME")                                                                  \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")

// The DESCRIPTION column lands in LocationDescription, so its getter is GetLocationDescription and
// not GetDescription as in the Participant and FacilityType records. The state is given by StateID
// alone, without a name.
#define QV_GASBB_LOCATION_FIELDS(F)                                                                        \
    F(LocationID, Integer, "LOCATIONID")                                                                   \
    F(LocationName, String, "LOCATIONNAME")                                                                \
    F(LocationType, String, "LOCATIONTYPE")                                                                \
    F(StateID, Integer, "STATEID")                                                                         \
    F(LocationDescription, String, "DESCRIPTION")                                                          \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")

// VersionDateTime is filled from LASTCHANGED in this table. The other tables with a
// VersionDateTime read it from VERSIONDATETIME, and where they have a LASTCHANGED column its field
// is LastChangedDateTime.
#define QV_GASBB_STATE_FIELDS(F)                                                                           \
    F(StateName, String, "STATENAME")                                                                      \
    F(State, String, "STATE")                                                                              \
    F(StateID, Integer, "STATEID")                                                                         \
    F(VersionDateTime, DateTime, "LASTCHANGED")
// Runs the first three fields backwards: StateID, State, StateName. State and StateName share the
// String type, so a call that swaps them compiles and shows up only as the wrong text in the two
// getters.
#define QV_GASBB_STATE_CTOR(A) A(StateID) A(State) A(StateName) A(VersionDateTime)

// Four doubles stand side by side, so the compiler cannot notice a mix-up: callers pass demand,
// supply, transfer in and transfer out, in that order. The same holds for FacilityID before
// LocationID. Version time and last change are separate columns, and both are kept.
#define QV_GASBB_NOMINATIONSFORECAST_FIELDS(F)                                                             \
    F(GasDate, DateTime, "GASDATE")                                                                        \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(LocationID, Integer, "LOCATIONID")                                                                   \
    F(VersionDateTime, DateTime, "VERSIONDATETIME")                                                        \
    F(Demand, Double, "DEMAND")                                                                            \
    F(Supply, Double, "SUPPLY")                                                                            \
    F(TransferIn, Double, "TRANSFERIN")                                                                    \
    F(TransferOut, Double, "TRANSFEROUT")                                                                  \
    F(Completeness, String, "COMPLETENESS")                                                                \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")

// The text beside the company number has the general name Description, while FacilitySummary has a
// CompanyName with a column of its own. Both records carry CompanyID.
#define QV_GASBB_PARTICIPANT_FIELDS(F)                                                                     \
    F(CompanyID, Integer, "COMPANYID")                                                                     \
    F(Description, String, "DESCRIPTION")                                                                  \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")

// Flag is text here, unlike the integer ActiveFlag of the medium-term outlook, and it sits next to
// another string, Description, in the constructor. The table has no LASTCHANGED column, so
// VersionDateTime is the only time field beside the gas date.
#define QV_GASBB_LINEPACKADEQUACY_FIELDS(F)                                                                \
    F(GasDate, DateTime, "GASDATE")                                                                        \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(Flag, String, "FLAG")                                                                                \
    F(Description, String, "DESCRIPTION")                                                                  \
    F(VersionDateTime, DateTime, "VERSIONDATETIME")

// The capacity records share one run of fields around their quantity.
#define QV_GASBB_CAPACITY_FIELDS(F, quantity, column)                                                      \
    F(CapacityType, String, "CAPACITYTYPE")                                                                \
    F(FlowDirection, String, "FLOWDIRECTION")                                                              \
    F(ReceiptLocation, Integer, "RECEIPTLOCATION")                                                         \
    F(DeliveryLocation, Integer, "DELIVERYLOCATION")                                                       \
    F(quantity, Double, column)                                                                            \
    F(CapacityDescription, String, "CAPACITYDESCRIPTION")                                                  \
    F(Description, String, "DESCRIPTION")

// Ends in the shared capacity run and hands its own row macro on, so the run's rows expand as if
// written here: three fields plus seven make ten. The quantity's name and column are arguments of
// the run; CapacityQuantity gives FCapacityQuantity and GetCapacityQuantity. Changing the run
// changes all four capacity records, their constructors included.
#define QV_GASBB_NAMEPLATERATING_FIELDS(F)                                                                 \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(EffectiveDate, DateTime, "EFFECTIVEDATE")                                                            \
    F(VersionDateTime, DateTime, "VERSIONDATETIME")                                                        \
    QV_GASBB_CAPACITY_FIELDS(F, CapacityQuantity, "CAPACITYQUANTITY")

// The gas date comes before the facility, whereas the nameplate table puts the facility before its
// date. This list is also the constructor list, so the order binds callers too. The shared run is
// given OutlookQuantity for its quantity.
#define QV_GASBB_SHORTTERMCAPACITYOUTLOOK_FIELDS(F)                                                        \
    F(GasDate, DateTime, "GASDATE")                                                                        \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(VersionDateTime, DateTime, "VERSIONDATETIME")                                                        \
    QV_GASBB_CAPACITY_FIELDS(F, OutlookQuantity, "OUTLOOKQUANTITY")

// Two dates, from and then to, stand where the short-term table has a single gas date; they share
// a type, and the constructor stores them as given without comparing them. Three more fields
// follow the shared run, which makes 4 + 7 + 3 = 14. ActiveFlag is kept as an integer, and the
// record does not interpret it together with DisabledDateTime.
#define QV_GASBB_MEDIUMTERMCAPACITYOUTLOOK_FIELDS(F)                                                       \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(FromGasDate, DateTime, "FROMGASDATE")                                                                \
    F(ToGasDate, DateTime, "TOGASDATE")                                                                    \
    F(VersionDateTime, DateTime, "VERSIONDATETIME")                                                        \
    QV_GASBB_CAPACITY_FIELDS(F, OutlookQuantity, "OUTLOOKQUANTITY")                                        \
    F(ActiveFlag, Integer, "ACTIVEFLAG")                                                                   \
    F(DisabledDateTime, DateTime, "DISABLEDDATETIME")                                                      \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")

// Year and month are separate integers, followed by the facility as a third one. The constructor
// uses this order, so July 2024 for facility 12 is passed as 2024, 7, 12 after the period, and
// another order of the three would compile just as well.
#define QV_GASBB_UNCONTRACTEDCAPACITYOUTLOOK_FIELDS(F)                                                     \
    F(OutlookYear, Integer, "OUTLOOKYEAR")                                                                 \
    F(OutlookMonth, Integer, "OUTLOOKMONTH")                                                               \
    F(FacilityID, Integer, "FACILITYID")                                                                   \
    F(VersionDateTime, DateTime, "VERSIONDATETIME")                                                        \
    QV_GASBB_CAPACITY_FIELDS(F, OutlookQuantity, "OUTLOOKQUANTITY")
// FacilityID moves ahead of year and month, but only for the getters; constructor and members keep
// the field order. The shared run can be reused although getters need just a name, because the
// getter macros are variadic and drop the type tag and the column.
#define QV_GASBB_UNCONTRACTEDCAPACITYOUTLOOK_GETTERS(G)                                                    \
    G(FacilityID) G(OutlookYear) G(OutlookMonth) G(VersionDateTime)                                        \
    QV_GASBB_CAPACITY_FIELDS(G, OutlookQuantity, "OUTLOOKQUANTITY")

// Three strings lead the list, so the order of type, description and action type matters in a
// constructor call. IsReportable stays an integer; a caller who wants a yes or no has to interpret
// the number.
#define QV_GASBB_FACILITYTYPE_FIELDS(F)                                                                    \
    F(FacilityType, String, "FACILITYTYPE")                                                                \
    F(Description, String, "DESCRIPTION")                                                                  \
    F(ActionType, String, "ACTIONTYPE")                                                                    \
    F(IsReportable, Integer, "ISREPORTABLE")                                                               \
    F(LastChangedDateTime, DateTime, "LASTCHANGED")

// The records: R(name, data set path, FIELDS, CTOR, GETTERS). The class is
// TGasBB<name>TimeSeriesDatum, its interface IGasBB<name>TimeSeriesDatum.
#define QV_GASBB_RECORDS(R)                                                                                \
    R(FlowActual, "/daily-flow-actual", QV_GASBB_FLOWACTUAL_FIELDS, QV_GASBB_FLOWACTUAL_CTOR,             \
      QV_GASBB_FLOWACTUAL_FIELDS)                                                                          \
    R(StorageActual, "/daily-storage-actual", QV_GASBB_STORAGEACTUAL_FIELDS, QV_GASBB_STORAGEACTUAL_CTOR,  \
      QV_GASBB_STORAGEACTUAL_FIELDS)                                                                       \
    R(Facility, "/facility", QV_GASBB_FACILITY_FIELDS, QV_GASBB_FACILITY_FIELDS, QV_GASBB_FACILITY_GETTERS) \
    R(FacilitySummary, "/facility-summary", QV_GASBB_FACILITYSUMMARY_FIELDS, QV_GASBB_FACILITYSUMMARY_FIELDS, \
      QV_GASBB_FACILITYSUMMARY_FIELDS)                                                                     \
    R(Location, "/location", QV_GASBB_LOCATION_FIELDS, QV_GASBB_LOCATION_FIELDS, QV_GASBB_LOCATION_FIELDS) \
    R(State, "/state", QV_GASBB_STATE_FIELDS, QV_GASBB_STATE_CTOR, QV_GASBB_STATE_FIELDS)                  \
    R(NominationsForecast, "/nominations-forecast", QV_GASBB_NOMINATIONSFORECAST_FIELDS,                  \
      QV_GASBB_NOMINATIONSFORECAST_FIELDS, QV_GASBB_NOMINATIONSFORECAST_FIELDS)                            \
    R(Participant, "/participant", QV_GASBB_PARTICIPANT_FIELDS, QV_GASBB_PARTICIPANT_FIELDS,               \
      QV_GASBB_PARTICIPANT_FIELDS)                                                                         \
    R(LinePackAdequacy, "/linepack-adequacy", QV_GASBB_LINEPACKADEQUACY_FIELDS,                           \
      QV_GASBB_LINEPACKADEQUACY_FIELDS, QV_GASBB_LINEPACKADEQUACY_FIELDS)                                  \
    R(NamePlateRating, "/nameplate-rating", QV_GASBB_NAMEPLATERATING_FIELDS, QV_GASBB_NAMEPLATERATING_FIELDS, \
      QV_GASBB_NAMEPLATERATING_FIELDS)                                                                     \
    R(ShortTermCapacityOutlook, "/short-term-cap-outlook", QV_GASBB_SHORTTERMCAPACITYOUTLOOK_FIELDS,      \
      QV_GASBB_SHORTTERMCAPACITYOUTLOOK_FIELDS, QV_GASBB_SHORTTERMCAPACITYOUTLOOK_FIELDS)                  \
    R(MediumtermCapacityOutlook, "/medium-term-cap-outlook", QV_GASBB_MEDIUMTERMCAPACITYOUTLOOK_FIELDS,   \
      QV_GASBB_MEDIUMTERMCAPACITYOUTLOOK_FIELDS, QV_GASBB_MEDIUMTERMCAPACITYOUTLOOK_FIELDS)                \
    R(UncontractedCapacityOutlook, "/uncontracted-cap-outlook", QV_GASBB_UNCONTRACTEDCAPACITYOUTLOOK_FIELDS, \
      QV_GASBB_UNCONTRACTEDCAPACITYOUTLOOK_FIELDS, QV_GASBB_UNCONTRACTEDCAPACITYOUTLOOK_GETTERS)           \
    R(FacilityType, "/facility-type", QV_GASBB_FACILITYTYPE_FIELDS, QV_GASBB_FACILITYTYPE_FIELDS,          \
      QV_GASBB_FACILITYTYPE_FIELDS)

// Base of the record interfaces, inherited virtually because a record class reaches it twice:
// through TGasBBTimeSeriesDatum and through its own interface. With one shared subobject, the
// GetRecordType written in TGasBBTimeSeriesDatum serves both paths. With two, the interface's copy
// would stay pure virtual and the record could not be created.
class IGasBBTimeSeriesDatum : public virtual ITimeSeriesDatum
{
public:
    // The datum's kind, typeGasBB, as GetType gives it.
    virtual TTimeSeriesDatumType GetRecordType() const = 0;
};

// Common base of the record classes. It passes the period on to TAbstractTimeSeriesDatum and
// settles the kind, but declares no fields; those belong to the generated classes.
class TGasBBTimeSeriesDatum : public TAbstractTimeSeriesDatum, public virtual IGasBBTimeSeriesDatum
{
public:
    // A class that carries this macro needs its StaticClassInfo defined in the .cpp: by hand for
    // this one, by the define macro for the generated records.
    QV_RTTI_CLASS
    explicit TGasBBTimeSeriesDatum(const TDatePeriod& t) noexcept : TAbstractTimeSeriesDatum(t) {}
    // Final, so no record can report a kind of its own. A caller who sees typeGasBB must tell a
    // flow from a facility by interface or class, not by this value.
    TTimeSeriesDatumType GetType() const final { return TTimeSeriesDatumType::typeGasBB; }
    // Returns the constant directly instead of calling GetType, so the two must be changed
    // together to stay equal.
    TTimeSeriesDatumType GetRecordType() const final { return TTimeSeriesDatumType::typeGasBB; }
};

// The pieces one table row expands to.
#define QV_GASBB_TYPES(name, tag, ...)                                                                     \
    using TTag##name = ::qv::RttiTypes::tag;                                                               \
    using TField##name = ::qv::RttiTypes::tag::Type;
// Needs the TField alias to be declared already, which is why the interface expands its field
// table before its getter list. A getter name without a row in the field table therefore fails to
// compile.
#define QV_GASBB_GETTER_DECL(name, ...) virtual const TField##name& Get##name() const = 0;
// Hands out a reference to the member, so nothing is copied and the reference is good only while
// the datum lives. A caller who needs the value for longer must copy it or keep the datum.
#define QV_GASBB_GETTER_IMPL(name, ...)                                                                    \
    const TField##name& Get##name() const override { return F##name; }
// The leading comma lets the expansion follow the period: A(StateID) A(State) becomes ",
// TFieldStateID AStateID , TFieldState AState". Arguments arrive by value so that the initialisers
// in the .cpp can move them into the fields.
#define QV_GASBB_PARAM(name, ...) , TField##name A##name
// C++ initialises members in the order they are declared. This expansion and the initialiser list
// in the .cpp both run over the field table, so they agree, and the constructor list is free to
// use another order.
#define QV_GASBB_MEMBER(name, ...) TField##name F##name;

// For FlowActual this yields IGasBBFlowActualTimeSeriesDatum, its pointer alias with the suffix
// Ptr, and the final class TGasBBFlowActualTimeSeriesDatum. The type aliases live in the
// interface, and the class inherits them for its parameters, members and getters. The dataset
// argument must be a string literal, as QStringLiteral accepts nothing else. Comments inside the
// macro need the block form: the lines are joined first, so a line comment would swallow the rest
// of the definition.
#define QV_GASBB_DECLARE(name, dataset, FIELDS, CTOR, GETTERS)                                             \
    class IGasBB##name##TimeSeriesDatum : public virtual IGasBBTimeSeriesDatum                             \
    {                                                                                                      \
    public:                                                                                                \
        FIELDS(QV_GASBB_TYPES)                                                                             \
        GETTERS(QV_GASBB_GETTER_DECL)                                                                      \
    };                                                                                                     \
    using IGasBB##name##TimeSeriesDatumPtr = TDatumPtr<IGasBB##name##TimeSeriesDatum>;                     \
    class TGasBB##name##TimeSeriesDatum final : public TGasBBTimeSeriesDatum,                              \
                                                public virtual IGasBB##name##TimeSeriesDatum               \
    {                                                                                                      \
    public:                                                                                                \
        QV_RTTI_CLASS                                                                                      \
        /* The data set path under "/api/gasbb/v1". */                                                     \
        static QString Dataset() { return QStringLiteral(dataset); }                                       \
        explicit TGasBB##name##TimeSeriesDatum(const TDatePeriod& t CTOR(QV_GASBB_PARAM));                 \
        GETTERS(QV_GASBB_GETTER_IMPL)                                                                      \
                                                                                                           \
    private:                                                                                               \
        FIELDS(QV_GASBB_MEMBER)                                                                            \
    };

// Declares the classes for the whole record list. The .cpp runs the same list through its define
// macro, so a new record needs only its field table, any separate constructor or getter list, and
// a row in QV_GASBB_RECORDS to be both declared and defined.
QV_GASBB_RECORDS(QV_GASBB_DECLARE)

} // namespace qv
