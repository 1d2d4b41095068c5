/*
 * Turns a fixed table of eight dams into CSV text without a header row, each line ending in CR LF
 * and carrying the same caller-given update date.
 */
#include "DamLevelsFile.h"

#include <QLocale>

namespace qv::test {

QByteArray DamLevelsFile(const QDate& updated)
{
    struct TDam
    {
        const char* Name;
        const char* Company;
        const char* Region;
        int Capacity, Volume;
        double Energy, YearAgo;
        int Trend;
    };
    static const TDam dams[] = {
        {"Great Lake", "Hydro Tasmania", "TAS1", 3356000, 1409520, 2450.5, 44.1, 1},
        {"Lake Gordon", "Hydro Tasmania", "TAS1", 12359000, 4449240, 5120.0, 38.7, -1},
        {"Lake King William", "Hydro Tasmania", "TAS1", 541000, 427390, 210.2, 81.0, 0},
        {"Lake Eucumbene", "Snowy Hydro", "NSW1", 4798000, 2015160, 3900.4, 45.5, 1},
        {"Lake Jindabyne", "Snowy Hydro", "NSW1", 688000, 591680, 120.8, 88.2, 0},
        {"Tantangara", "Snowy Hydro", "NSW1", 254000, 48260, 60.1, 30.4, -1},
        {"Dartmouth", "AGL Hydro", "VIC1", 3856000, 3470400, 610.0, 92.3, 1},
        {"Wivenhoe", "CleanCo", "QLD1", 1165000, 896050, 85.3, 79.9, 0},
    };
    QByteArray out;
    // Month is "MM" in Qt's date patterns, and the C locale keeps the digits independent of the
    // machine's settings.
    const QString date = QLocale::c().toString(updated, QStringLiteral("dd-MM-yyyy"));
    for (const TDam& d : dams) {
        // The 100.0 keeps the division out of integer arithmetic: 100.0 * 1409520 / 3356000 gives
        // 42.0 for the first dam.
        const double full = 100.0 * d.Volume / d.Capacity;
        // The three-string arg() fills %1 to %3 at once; each later arg() fills the lowest number
        // left, so the calls must stay in column order.
        out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10\r\n")
                   .arg(QLatin1String(d.Name), QLatin1String(d.Company), QLatin1String(d.Region))
                   .arg(d.Capacity)
                   .arg(d.Volume)
                   .arg(d.Energy, 0, 'f', 1)
                   .arg(full, 0, 'f', 1)
                   .arg(d.YearAgo, 0, 'f', 1)
                   .arg(date)
                   .arg(d.Trend)
                   .toUtf8();
    }
    return out;
}

} // namespace qv::test
