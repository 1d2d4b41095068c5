#pragma once
// Reaches the server-file operations' private members, for their tests and fuzz target.

#include "DataManager.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qv {

class TServerFilesTestAccess
{
public:
    // One download the data manager asked for, held until the test ends it.
    struct TRequest
    {
        QString WebFolder, LocalFolder, FileName;
        TThreadProcedure Success, Failure;
    };
    // Downloads are recorded in requests instead of started.
    static void RecordDownloads(TDataManager& dm, std::vector<TRequest>& requests)
    {
        dm.FServerDownloader = [&requests](const QString& webFolder, const QString& localFolder,
                                           const QString& fileName, TThreadProcedure success,
                                           TThreadProcedure failure) {
            requests.push_back({webFolder, localFolder, fileName, std::move(success), std::move(failure)});
        };
    }
    static bool Downloading(const TDataManager& dm) { return dm.FDataUpdateDownloading; }
    static TDataUpdates Pending(const TDataManager& dm) { return dm.FDataUpdates; }
    static void ProcessUpdatesFile(TDataManager& dm) { dm.ProcessUpdatesFile(); }
    static void CheckAutoUpdates(TDataManager& dm) { dm.CheckAutoUpdates(); }
    static void ProcessDataFilesUpdate(TDataManager& dm, const QString& line) { dm.ProcessDataFilesUpdate(line); }
};

} // namespace qv
