#pragma once
// Generated market files of real size and shape for benchmarks and the replay tool:
// a DISPATCH file (case solution, five PRICE and REGIONSUM rows at their real widths
// with the columns the latest-dispatch loader reads, six interconnector rows, 800
// constraint rows of which 40 bind) and a SCADA file of 400 units, for any interval;
// and the names the operator gives them.

#include "DateTimeCore.h"
#include "Format.h"

#include <QByteArray>
#include <QString>

#include <cmath>

namespace qv::samples {

inline QByteArray Columns(const char* head, int from, int count)
{
    QByteArray r(head);
    for (int i = from; i < from + count; ++i)
        r += ",COL" + QByteArray::number(i);
    return r;
}

inline QByteArray Values(int count)
{
    QByteArray r;
    for (int i = 0; i < count; ++i)
        r += "," + QByteArray::number(1000 + i * 7) + ".125";
    return r;
}

// "\"yyyy/mm/dd hh:nn:ss\"" of a market time.
inline QByteArray QuotedTime(TDateTime t)
{
    return '"' + FormatDateTime(u"yyyy/mm/dd hh:nn:ss", t).toLatin1() + '"';
}

// yyyymmddNNN of the interval ending at t, NNN counted from 1 at 04:05.
inline QByteArray IntervalId(TDateTime t)
{
    const TDateTime start = t - 5.0 / 1440;
    const double tradingDay = std::floor(start - 4.0 / 24);
    const int n = static_cast<int>(std::lround((start - tradingDay - 4.0 / 24) * 288)) + 1;
    return FormatDateTime(u"yyyymmdd", tradingDay).toLatin1() + QByteArray::number(n).rightJustified(3, '0');
}

// price moves the regions' RRP, so that consecutive files differ.
inline QByteArray DispatchFile(TDateTime interval, double price = 88.5)
{
    const QByteArray t = QuotedTime(interval);
    const QByteArray id = IntervalId(interval);
    QByteArray f = "C,NEMP.WORLD,DISPATCHIS,AEMO,PUBLIC,2024/01/01,04:00:05,0000000400000001,DISPATCHIS,0000000400000001\n";
    f += Columns("I,DISPATCH,CASE_SOLUTION,2,SETTLEMENTDATE,RUNNO,INTERVENTION,CASESUBTYPE", 0, 16) + "\n";
    f += "D,DISPATCH,CASE_SOLUTION,2," + t + ",1,0," + Values(16) + "\n";
    f += Columns("I,DISPATCH,PRICE,5,SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,RRP,PRICE_STATUS,"
                 "CUMUL_PRE_AP_ENERGY_PRICE",
                 0, 54)
         + "\n";
    const char* regions[] = {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"};
    for (const char* r : regions)
        f += "D,DISPATCH,PRICE,5," + t + ",1," + r + "," + id + ",0," + QByteArray::number(price) + ",FIRM,"
             + QByteArray::number(price * 100) + Values(54) + "\n";
    f += Columns("I,DISPATCH,REGIONSUM,8,SETTLEMENTDATE,RUNNO,REGIONID,DISPATCHINTERVAL,INTERVENTION,TOTALDEMAND,"
                 "AVAILABLEGENERATION,DISPATCHABLEGENERATION,DEMAND_AND_NONSCHEDGEN,SEMISCHEDULE_CLEAREDMW,"
                 "TOTALINTERMITTENTGENERATION",
                 0, 99)
         + "\n";
    for (const char* r : regions)
        f += "D,DISPATCH,REGIONSUM,8," + t + ",1," + r + "," + id + ",0" + Values(6) + Values(99) + "\n";
    f += Columns("I,DISPATCH,INTERCONNECTORRES,3,SETTLEMENTDATE,RUNNO,INTERCONNECTORID,DISPATCHINTERVAL,INTERVENTION,"
                 "MWFLOW,METEREDMWFLOW,MWLOSSES,EXPORTLIMIT,IMPORTLIMIT,EXPORTGENCONID,IMPORTGENCONID",
                 0, 10)
         + "\n";
    for (const char* i : {"N-Q-MNSP1", "NSW1-QLD1", "T-V-MNSP1", "V-S-MNSP1", "V-SA", "VIC1-NSW1"})
        f += "D,DISPATCH,INTERCONNECTORRES,3," + t + ",1," + i + "," + id + ",0,-120.5,-118.25,2.5,900,-800,EXP_"
             + i + ",IMP_" + i + Values(10) + "\n";
    f += "I,DISPATCH,CONSTRAINT,5,SETTLEMENTDATE,RUNNO,CONSTRAINTID,DISPATCHINTERVAL,INTERVENTION,RHS,MARGINALVALUE,"
         "VIOLATIONDEGREE,LASTCHANGED,DUID,GENCONID_EFFECTIVEDATE,GENCONID_VERSIONNO,LHS\n";
    for (int c = 0; c < 800; ++c)
        f += "D,DISPATCH,CONSTRAINT,5," + t + ",1,F_I+LREG_0" + QByteArray::number(100 + c) + "," + id + ",0,312.25,"
             + (c % 20 == 0 ? "-25.5" : "0") + ",0,\"2024/01/01 04:00:03\",," + "\"2023/12/01 00:00:00\",1,312.25\n";
    f += "C,\"END OF REPORT\",830\n";
    return f;
}

inline QByteArray ScadaFile(TDateTime interval, int units = 400)
{
    const QByteArray t = QuotedTime(interval);
    QByteArray f = "C,NEMP.WORLD,DISPATCHSCADA,AEMO,PUBLIC,2024/01/01,04:00:05,0000000400000002,DISPATCHSCADA,0\n"
                   "I,DISPATCH,UNIT_SCADA,1,SETTLEMENTDATE,DUID,SCADAVALUE\n";
    for (int u = 0; u < units; ++u)
        f += "D,DISPATCH,UNIT_SCADA,1," + t + ",UNIT" + QByteArray::number(u) + "," + QByteArray::number(u * 3.25)
             + "\n";
    f += "C,\"END OF REPORT\"," + QByteArray::number(units + 3) + "\n";
    return f;
}

// The operator's names: the interval's time stamp after the prefix, then a sequence.
inline QString StampedName(const char* prefix, TDateTime t, int sequence, const char* extension = ".CSV")
{
    return QLatin1String(prefix) + FormatDateTime(u"yyyymmddhhnn", t) + u'_'
           + QString::number(400000000 + sequence).rightJustified(16, u'0') + QLatin1String(extension);
}

} // namespace qv::samples
