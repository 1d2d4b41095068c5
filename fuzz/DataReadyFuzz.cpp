// The data manager's reader of the feed's data-delta events: JSON from outside that
// names files to fetch into the live folder. Input: the event's argument as JSON.
#include "DataManager.h"
#include "FuzzCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonValue args = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    const auto known = [](const QString& kind) { return kind.size() < 40 && !kind.contains(u'!'); };
    for (const QString& boundary : {QString(), QStringLiteral("202403051005")}) {
        int skipped = 0;
        const auto files =
            DataManager::AnnouncedFiles(args, known, boundary, [&](const QString&) { ++skipped; });
        for (const TFileToProcess& f : files) {
            fuzz::Check(DataManager::IsPlainReportName(f.FileName), "only plain file names are queued");
            fuzz::Check(known(f.Lookup), "only known kinds are queued");
            fuzz::Check(f.Host == THost::hAppServer1 || f.Host == THost::hAppServer2, "a queued file names its server");
        }
        fuzz::Check(!files.empty() || args.isObject() || skipped == 1, "a malformed event is skipped once");
    }
    return 0;
}
