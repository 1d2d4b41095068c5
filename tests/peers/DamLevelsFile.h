#pragma once
// The application servers' "DamLevels.dat": one line per dam (name, company, region,
// capacity and volume in ML, energy, percentage full now and a year earlier, the date of
// the last update "dd-mm-yyyy", the trend).

#include <QByteArray>
#include <QDate>

namespace qv::test {

QByteArray DamLevelsFile(const QDate& updated);

} // namespace qv::test
