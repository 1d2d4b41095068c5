#pragma once
// Dumps what the loaders write (the live snapshot, the constraint list, the live
// series and the process-wide latest dispatch time) to JSON for golden comparisons.
// The text is the same under every locale: times as "yyyy/mm/dd hh:nn:ss", numbers
// in the shortest form that reads back exactly, NaN as null, keys sorted.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <gtest/gtest.h>

namespace qv {
class TDataManager;
}

namespace qv::test {

struct TDumpOptions
{
    bool Regions = true;
    bool Interconnectors = true;
    bool Constraints = true;
    // Series without values are left out.
    bool Series = true;
    // Each series as its count of values and its first and last value only.
    bool SeriesEndsOnly = false;
};

QJsonObject DumpSnapshot(TDataManager& dm, const TDumpOptions& options = {});
// Indented, with a final line end.
QByteArray DumpSnapshotJson(TDataManager& dm, const TDumpOptions& options = {});

// null for NaN and infinities.
QJsonValue JsonNumber(double value);
// "yyyy/mm/dd hh:nn:ss" (".zzz" added when there are milliseconds); 0 is null.
QJsonValue JsonTime(double marketTime);

// Compares json with the stored file the fixtures folder/<name> (or the absolute path
// name), reporting the first line that differs. With QV_UPDATE_GOLDEN=1 in the environment it writes the file instead
// (and fails, so that a run that rewrites goldens is never taken for a pass).
::testing::AssertionResult MatchesGolden(const QByteArray& json, const QString& name);

} // namespace qv::test
