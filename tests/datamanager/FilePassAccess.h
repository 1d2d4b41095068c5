/*
 * Forwards calls from tests to private members of TDataManager through static functions, which
 * works only while that class grants this one access. Nothing is stored here: each function acts
 * on the manager it is given, so its effects stay in that manager. Folders, date and probe are set
 * first, then either the whole pass or a single loader is run, and the remaining functions read or
 * alter what the manager remembers.
 */
#pragma once
// Reaches the market-file pass's private members, for its tests and its fuzz target.

#include "DataManager.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// Reaches the pass's private members for the tests.
class TFilePassTestAccess
{
public:
    static void Pass(TDataManager& dm) { dm.LoadDataFromLiveFiles(); }
    // The listing functions below read the live folder from the manager, so this decides where
    // they look.
    static void SetFolders(TDataManager& dm, const QString& live, const QString& mtpasa)
    {
        dm.FLiveFolder = live;
        dm.FMTPasaFolder = mtpasa;
    }
    // A whole day number; a TDateTime has to lose its time of day before it is passed.
    static void SetMarketDate(TDataManager& dm, std::int32_t date) { dm.FAESTDate = date; }
    static void SetProbe(TDataManager& dm, std::function<bool(const char*, const QString&)> probe)
    {
        // An empty function takes the probe away again.
        dm.FLoaderProbe = std::move(probe);
    }
    static bool IsNewFile(TDataManager& dm, const QString& name) { return dm.IsNewFile(name); }
    // Searches the manager's live folder and hands the names back by value in place of the out
    // parameter.
    static QStringList ListFiles(TDataManager& dm, const QString& prefix, const QString& extension, int days,
                                 const QString& excluded = {})
    {
        QStringList result;
        dm.ListFiles(dm.FLiveFolder, prefix, extension, result, days, excluded);
        return result;
    }
    // As ListFiles, from the listing kept from the last pass (empty without one).
    static QStringList KeptListFiles(TDataManager& dm, const QString& prefix, const QString& extension, int days)
    {
        if (!dm.FKeptListing)
            return {};
        // Lends the kept listing to the manager as if a pass were running, so ListFiles answers
        // from it.
        dm.FPassListing = dm.FKeptListing;
        QStringList result = ListFiles(dm, prefix, extension, days);
        // Ends the loan, so later calls do not go on reading the old listing; the kept one stays
        // for the next call.
        dm.FPassListing.reset();
        return result;
    }
    static double AverageDispatchPrice(TDataManager& dm, int region, TDateTime from, TDateTime to)
    {
        return dm.AverageDispatchPrice(region, from, to);
    }
    // The flag decides which broadcast goes out and whether the current SCADA time moves.
    static void UpdateDispatchScada(TDataManager& dm, const QString& file, bool latest)
    {
        dm.UpdateDispatchScada(file, latest);
    }
    static void UpdatePriceRevision(TDataManager& dm, const QString& file) { dm.UpdatePriceRevision(file); }
    static bool UpdateMarketNotice(TDataManager& dm, const QString& file) { return dm.UpdateMarketNotice(file); }
    static void UpdateWeatherObs(TDataManager& dm, const QString& file) { dm.UpdateWeatherObs(file); }
    // The path comes back in the last argument, which is empty when the result is false.
    static bool GetLatestNetworkOutageFile(TDataManager& dm, bool onlyNew, QString& file)
    {
        return dm.GetLatestNetworkOutageFile(onlyNew, file);
    }
    static void UpdateNetworkOutages(TDataManager& dm, const QString& file) { dm.UpdateNetworkOutages(file); }
    static void RecordFile(TDataManager& dm, const QString& name) { dm.RecordFile(name); }
    // Undoes RecordFile for one name. The key is lowered first, so the case in which a test writes
    // the name does not matter.
    static void ForgetFile(TDataManager& dm, const QString& name) { dm.FilesProcessed.remove(name.toLower()); }
    static bool NewNetwork(TDataManager& dm) { return dm.FNewNetwork; }
    // A reference to the manager's own set: changes made through it stick, and it must not outlive
    // the manager.
    static TVicGasFileSet& VicGasSet(TDataManager& dm) { return dm.FVicGasFileSet; }
};

} // namespace qv
