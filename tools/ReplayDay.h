#pragma once
// What the replays of dm_replay share beside the generated day: the way a file
// reaches the live folder, the printing and the replay's compact snapshot.

#include "DataManager.h"
#include "GeneratedMarketDay.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <vector>

namespace qv::replay {

// Puts one arrival into the live folder (a zip from a folder unpacked there); false
// when it could not.
bool Deliver(const TArrival& file, const QString& live);
// The regions' prices, the notices, the live generation and the update flags.
QJsonObject Snapshot(TDataManager& dm);
// One line on the standard output.
void Out(const QString& line);

} // namespace qv::replay
