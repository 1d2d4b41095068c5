#pragma once
// What the replays of dm_replay share: a market day as a schedule of files, the way
// one reaches the live folder, the printing and the replay's compact snapshot.

#include "DataManager.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <vector>

namespace qv::replay {

struct TArrival
{
    QString Name;
    QByteArray Bytes; // generated content, or empty with Path set
    QString Path;
};
// The files arriving at each market time.
using TDaySchedule = std::map<TDateTime, std::vector<TArrival>>;

// The generated day: dispatch and SCADA every five minutes, predispatch every half
// hour, VicGas schedules and market notices.
TDaySchedule GeneratedDay(TDateTime day);
// Puts one arrival into the live folder (a zip from a folder unpacked there); false
// when it could not.
bool Deliver(const TArrival& file, const QString& live);
// The regions' prices, the notices, the live generation and the update flags.
QJsonObject Snapshot(TDataManager& dm);
// One line on the standard output.
void Out(const QString& line);

} // namespace qv::replay
