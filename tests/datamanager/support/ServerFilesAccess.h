#pragma once
// Reaches the server-file operations' private members, for their tests and fuzz target.

#include "DataManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    // Applies one "D" record as an updates file's walk does, and waits for the run it
    // starts; gives the error the run raised, empty when none.
    static QString ProcessDataFilesUpdate(TDataManager& dm, const QString& line)
    {
        dm.FDataFilesError.clear();
        dm.ProcessDataFilesUpdate(line);
        dm.StartDataFilesRun();
        QElapsedTimer waited;
        waited.start();
        while (dm.FDataFilesRunning && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return dm.FDataFilesRunning ? QStringLiteral("the run did not end") : dm.FDataFilesError;
    }
    static bool DataFilesRunning(const TDataManager& dm) { return dm.FDataFilesRunning; }
};

} // namespace qv
