#pragma once
// Where the unit registry's contents come from: the info server's unit-details
// records, the unit list file "Market.12.dat" and the ignore list "IgnoredDUIDs.dat";
// with them the rules that deduce a unit's fuel type and shorten participant and
// station names (the TMarketUnit members of ZuNemMarket.h defined here).

#include "DateTimeCore.h"
#include "ZuNemMarket.h"

#include <QMetaType>
#include <QString>

namespace qv {

// One record of the info server's "duid-details" reply. The members are named after
// the reply's columns, and the meta-object lists them in column order, so a reply
// maps onto the record by name.
struct TRestDUIDDetails
{
    Q_GADGET
    Q_PROPERTY(QString DUID MEMBER DUID)
    Q_PROPERTY(QString NAME MEMBER NAME)
    Q_PROPERTY(QString UNITTYPE MEMBER UNITTYPE)
    Q_PROPERTY(double START_DATE MEMBER START_DATE)
    Q_PROPERTY(double END_DATE MEMBER END_DATE)
    Q_PROPERTY(QString REGIONID MEMBER REGIONID)
    Q_PROPERTY(QString PARTICIPANTID MEMBER PARTICIPANTID)
    Q_PROPERTY(QString PARTICIPANTNAME MEMBER PARTICIPANTNAME)
    Q_PROPERTY(QString STATIONID MEMBER STATIONID)
    Q_PROPERTY(QString STATIONNAME MEMBER STATIONNAME)
    Q_PROPERTY(QString CONNECTIONPOINTID MEMBER CONNECTIONPOINTID)
    Q_PROPERTY(QString DISPATCHTYPE MEMBER DISPATCHTYPE)
    Q_PROPERTY(QString DISPATCHSUBTYPE MEMBER DISPATCHSUBTYPE)
    Q_PROPERTY(QString SCHEDULE_TYPE MEMBER SCHEDULE_TYPE)
    Q_PROPERTY(double PRIMARYLOSSFACTOR MEMBER PRIMARYLOSSFACTOR)
    Q_PROPERTY(double SECONDARYLOSSFACTOR MEMBER SECONDARYLOSSFACTOR)
    Q_PROPERTY(double MAXCAPACITY MEMBER MAXCAPACITY)
    Q_PROPERTY(double CO2E_EMISSIONS_FACTOR MEMBER CO2E_EMISSIONS_FACTOR)
    Q_PROPERTY(QString CO2E_ENERGY_SOURCE MEMBER CO2E_ENERGY_SOURCE)
    Q_PROPERTY(QString INTERCONNECTORID MEMBER INTERCONNECTORID)

public:
    QString DUID;
    QString NAME;
    QString UNITTYPE;
    TDateTime START_DATE = 0;
    TDateTime END_DATE = 0;
    QString REGIONID;
    QString PARTICIPANTID;
    QString PARTICIPANTNAME;
    QString STATIONID;
    QString STATIONNAME;
    QString CONNECTIONPOINTID;
    QString DISPATCHTYPE;
    QString DISPATCHSUBTYPE;
    QString SCHEDULE_TYPE;
    double PRIMARYLOSSFACTOR = 0;
    double SECONDARYLOSSFACTOR = 0;
    double MAXCAPACITY = 0;
    double CO2E_EMISSIONS_FACTOR = 0;
    QString CO2E_ENERGY_SOURCE;
    QString INTERCONNECTORID;
};

// Reads the unit list file into Market: new units are added, known ones (from the info
// server) get the file's names, fuel type and emissions data; then station and
// participant renames reach every unit, names are shortened and an empty fuel type
// becomes "Unknown". A row with 13 fields or fewer is skipped. A missing column or an
// invalid code ends the load with the error (units added so far stay).
void LoadMarketUnitsFromFile(IMarketData& Market, const QString& FileName);

// Marks every unit named by a line of the ignore list as ignored; lines that name no
// unit are skipped, and a missing file changes nothing. An unreadable file raises
// EInOutError.
void IgnoreDUIDsFromFile(IMarketData& Market, const QString& FileName);

} // namespace qv
