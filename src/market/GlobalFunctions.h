#pragma once
// Small routines many windows share: the number formats of prices and quantities, the
// dates in the market operator's file names, linear interpolation, the quarter
// caption, control of the processes the program starts, the client identifier sent
// with the sign-in, and the names of the regions and interconnectors.

#include "DateTimeCore.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <span>
#include <vector>

namespace qv::GlobalFunctions {

// Display formats with the process's format settings. A value that is NaN has none and
// prints as "?".

// "0.00" when -100 < value < 1000, else "#,##0"; a number gets "$" in front on request.
QString FormatPrice(double value, bool withDollar);
// As FormatPrice, but "0.00" only when -100 < value < 100 and "###0" otherwise.
QString FormatPriceCompact(double value, bool withDollar);
// "#,##0" for exactly 0, "#,##0.0" below 10 in magnitude, else "#,##0"; then a blank
// and the units unless they are empty (also after "?").
QString FormatQuantity(double value, const QString& units);
// The magnitude as "#,##0", a blank and the units; empty above 99999; "?" alone for NaN.
QString FormatMagnitude(double value, const QString& units);
// The signed value as "#,##0" above 9 in magnitude, else "#,##0.0", a blank and the
// units; empty above 99999; "?" alone for NaN.
QString FormatSignedQuantity(double value, const QString& units);

// The date (yyyymmdd) or date-time (yyyymmddhhnn[ss]) that follows the first "_20" in
// the name part of a market operator's file name. Without "_20" they raise Exception
// "Cannot extract date from filename <name>" ("... datetime ..."); digits that do not
// form a date or time (decimal digits only) raise EConvertError. Missing or
// non-numeric seconds count as 0.
TDateTime DateFromFileName(const QString& fileName);
TDateTime DateTimeFromFileName(const QString& fileName);

// "Q", the quarter's number, "-" and the two-digit year: "Q3-24".
QString QuarterCaption(TDateTime date);

// The value at t on the line through (t1, v1) and (t2, v2), held at v1 before t1 and at
// v2 from t2 on (so v2 when t1 = t2). t1 > t2 raises Exception "Invalid date time for
// interpolation".
double InterpolateLinear(double t1, double v1, double t2, double v2, double t);

// Processes. The program ends only processes it started itself (and itself): a
// process ID says nothing about whose process it is once the process has gone.
using TProcessID = std::int32_t;

// Starts program with its arguments, each passed as it is (no shell reads them), in
// startupFolder (the current folder when empty), independent of this process, and
// returns its ID. Failure raises EOSError with the system's text, two line breaks,
// "[Start Up] " and the folder, two line breaks, "[Command] " and the command.
TProcessID StartProcess(const QString& program, const QStringList& arguments, const QString& startupFolder);
// The IDs of all running processes, ascending.
void ProcessIDs(QList<TProcessID>& list);
// False for 0 without asking the system; a process that has ended but not yet been
// reaped counts as gone.
bool ProcessExists(TProcessID pid);
// The executable's file name without folder; empty when no such process runs.
QString ProcessExeName(TProcessID pid);
// Ends a process StartProcess started, when it is still the one started (the ID has
// not passed to another process), or ends this process at once with exit code 0. Any
// other ID is left alone and logged. Reports nothing.
void KillProcess(TProcessID pid);

// The login session of the desktop the program runs in (XDG_SESSION_ID), in decimal;
// "0" when there is none.
QString SessionIDText();

// A network adapter as the client identifier sees it.
struct TNetworkAdapter
{
    QString Name;
    QString HardwareAddress;
    bool IsUp = false;
    bool IsLoopback = false;
    bool IsVirtual = false;
};

// This computer's adapters.
std::vector<TNetworkAdapter> NetworkAdapters();
// The hardware address of the first adapter by name that is up, neither loopback nor
// virtual, and has an address; empty when none is.
QString ClientAdapterAddress(std::span<const TNetworkAdapter> adapters);
// The lower-case hexadecimal MD5 digest of the UTF-8 text: the chosen adapter's
// address, a comma and the session.
QString ClientID(std::span<const TNetworkAdapter> adapters, const QString& sessionID);
// ClientID of this computer's adapters and session.
QString GetClientID();

// Region and interconnector names ("Queensland", "Heywood"), compared ignoring case.
// Failures raise Exception: 'Region "<value>" not found.', 'Interconnector "<value>"
// not found.', 'Could not find market ID for "<value>"'.

// "QLD1" for "Queensland"; "QLD" withoutDigit.
QString RegionNameToID(QStringView name, bool withoutDigit);
QString RegionIDToName(QStringView id);
QString InterconnectorNameToID(QStringView name);
// The region ID of a region name, else the interconnector ID of an interconnector name.
QString MarketIDOfName(QStringView name);

} // namespace qv::GlobalFunctions
