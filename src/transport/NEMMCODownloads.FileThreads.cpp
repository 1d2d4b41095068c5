/*
 * Runs three kinds of one-job workers: named files from an application server, the zips of one
 * report folder on the market operator's site, and the offer energy zip of one day. Each static
 * Run builds a worker and hands it to OneJobThreads; Execute then does the downloads and, unless
 * the thread was terminated, runs the caller's completion on the main thread. Standard exceptions
 * from a download are caught and logged in the worker, so the completion still follows a failed
 * fetch. Names from a caller's list or a report folder's listing must pass as plain file names
 * before they are joined to the local folder.
 */
#include "NEMMCODownloads.h"

#include "Format.h"
#include "GlobalFunctions.h"
#include "Paths.h"
#include "TestSettings.h"
#include "ThreadDispatch.h"
#include "ZuDateUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace qv {

namespace {

// A completion runs on the main thread while the worker waits; its failure is logged,
// never allowed to end the worker unreported.
void RunOnMainThread(const TCompletionProc& proc, const ILoggerPtr& log)
{
    if (!proc)
        return;
    try {
        ThreadDispatch::Synchronize(proc);
    } catch (const std::exception& e) {
        log->Error(QStringLiteral("Completion procedure failed"), e);
    }
}

bool PlainOrLogged(const QString& name, const ILoggerPtr& log)
{
    if (TDownloadThread::IsPlainFileName(name))
        return true;
    log->Warn(QStringLiteral("Skipped a file name that is not a plain file name: ") + name);
    return false;
}

} // namespace

// ---- Files from the application servers ------------------------------------------

void TFileDownloadThread::Run(THost fromHost, const QString& webFolder, const QString& localFolder,
                              const QString& fileNames, TCompletionProc success, TCompletionProc failure)
{
    OneJobThreads::Launch(Create<TFileDownloadThread>(true, fromHost, webFolder, localFolder, fileNames,
                                                      std::move(success), std::move(failure)));
}

TFileDownloadThread::TFileDownloadThread(THost fromHost, QString webFolder, const QString& localFolder,
                                         QString fileNames, TCompletionProc success, TCompletionProc failure)
    : TDownloadThread(QStringLiteral("TFileDownloadThread"), false, localFolder),
      FFromHost(ZuQuorvaneServer::ResolveHost(fromHost)),
      FWebFolder(std::move(webFolder)),
      FFileNames(std::move(fileNames)),
      FSuccess(std::move(success)),
      FFailure(std::move(failure))
{
}

// EndThread is called in this destructor because the members that Execute uses are destroyed
// before the base destructor runs.
TFileDownloadThread::~TFileDownloadThread() { EndThread(); }

void TFileDownloadThread::Execute()
{
    // One delivered file is enough for success: with "a.zip,b.zip" and only b.zip fetched,
    // FSuccess runs. A list without a usable name ends in FFailure.
    bool success = false;
    for (const QString& item : FFileNames.split(QLatin1Char(','))) {
        if (Terminated())
            break;
        if (item.trimmed().isEmpty() || !PlainOrLogged(item, GetLog()))
            continue;
        if (DownloadWithSwitch(item))
            success = true;
    }
    // After a termination neither completion runs.
    if (!Terminated())
        RunOnMainThread(success ? FSuccess : FFailure, GetLog());
}

bool TFileDownloadThread::DownloadWithSwitch(const QString& name)
{
    if (DownloadFileFromCurrentHost(name))
        return true;
    const THost other = ZuQuorvaneServer::OtherAppServer(FFromHost);
    // hUnknown means that there is no second application server to turn to.
    if (other == THost::hUnknown || Terminated())
        return false;
    GetLog()->Debug(QStringLiteral("Switching from server %1 to %2")
                        .arg(ZuQuorvaneServer::HostName(FFromHost), ZuQuorvaneServer::HostName(other)));
    // The switch outlasts this name: the next one in the list starts at the server switched to,
    // not at the one the job began with.
    FFromHost = other;
    return DownloadFileFromCurrentHost(name);
}

bool TFileDownloadThread::DownloadFileFromCurrentHost(const QString& name)
{
    try {
        Connect(FFromHost);
        const bool ok = DownloadToFile(FWebFolder + name, LocalFolder() + name, 1);
        if (ok)
            GetLog()->Info(QStringLiteral("Downloaded file: %1 from host: %2").arg(name, HostName()));
        else
            GetLog()->Error(QStringLiteral("Failed to download file: %1 from host: %2").arg(name, HostName()));
        return ok;
    } catch (const std::exception& e) {
        // A file that the server does not have is an expected answer and goes to the log as
        // information. Both branches give false, which sends DownloadWithSwitch to the other
        // server.
        if (EDownloadException::IsNotServed(e))
            GetLog()->Info(QStringLiteral("File not served: %1 by host: %2").arg(name, HostName()));
        else
            GetLog()->Error(QStringLiteral("DownloadFileFromCurrentHost"), e);
        return false;
    }
}

// ---- Report folders of the market operator's site ---------------------------------

void TDownloadAEMOFilesThread::Run(const QString& webFolder, const QString& folder, int age,
                                   TCompletionProc updateMethod)
{
    OneJobThreads::Launch(Create<TDownloadAEMOFilesThread>(true, webFolder, folder, age, std::move(updateMethod)));
}

TDownloadAEMOFilesThread::TDownloadAEMOFilesThread(QString webFolder, const QString& folder, int age,
                                                   TCompletionProc updateMethod)
    : TDownloadThread(QStringLiteral("TDownloadAEMOFilesThread"), false, folder),
      FAge(age),
      FWebFolder(std::move(webFolder)),
      UpdateMethod(std::move(updateMethod))
{
}

TDownloadAEMOFilesThread::~TDownloadAEMOFilesThread() { EndThread(); }

void TDownloadAEMOFilesThread::Execute()
{
    if (!Terminated())
        DownloadFiles();
    // Runs even when nothing was downloaded or DownloadFiles logged an error, so the callback
    // cannot take new files for granted.
    if (!Terminated())
        RunOnMainThread(UpdateMethod, GetLog());
}

// Kept as listed, so that a server that minds the case finds them.
QStringList TDownloadAEMOFilesThread::ListedZipNames(const QString& listing)
{
    static const QString linkEnd = QStringLiteral(".ZIP\">PUBLIC_");
    static const QString closing = QStringLiteral(".ZIP</A>");
    QStringList names;
    qsizetype from = 0;
    for (;;) {
        const qsizetype found = listing.indexOf(linkEnd, from, Qt::CaseInsensitive);
        if (found < 0)
            break;
        // found is at the dot of the link target's extension. Six characters on, past .ZIP, the
        // quote and the bracket, begins the visible text, and the name is cut from there:
        // PUBLIC_A_20240305.zip. The 4 below keeps the extension in the name.
        const qsizetype start = found + 6;
        const qsizetype end = listing.indexOf(closing, start, Qt::CaseInsensitive);
        // A link without its closing tag ends the scan; the names found so far are still returned.
        if (end < 0)
            break;
        names.append(listing.mid(start, end + 4 - start));
        from = end + closing.size();
    }
    return names;
}

namespace {

// The names in the folder, lower-cased: the operator's zips hold ".CSV" files.
QSet<QString> LowerCaseNames(const QString& folder)
{
    QSet<QString> names;
    // Without the two extra flags hidden and system files would be left out, and their zips would
    // be fetched again.
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        names.insert(entry.toLower());
    return names;
}

} // namespace

void TDownloadAEMOFilesThread::DownloadFiles()
{
    if (!TTestSettings::AllowNemwebDataFiles())
        return;
    try {
        Connect(THost::hAEMO);
        const QString listing = DownloadToString(FWebFolder);
        // Read once before the loop, so one look at the folder serves the whole listing.
        const QSet<QString> local = LowerCaseNames(LocalFolder());
        const TDateTime today = ZuDateUtils::AESTToday();
        for (const QString& name : ListedZipNames(listing)) {
            if (Terminated())
                return;
            if (!PlainOrLogged(name, GetLog()))
                continue;
            // The unzipped .csv, not the zip, marks a file as already here: PUBLIC_A.zip is
            // skipped when the folder holds PUBLIC_A.CSV.
            if (local.contains(ChangeFileExt(name, QStringLiteral(".csv")).toLower()))
                continue;
            // The limit itself is still fetched: with an FAge of 3 on 10 March, a file dated 7
            // March is taken and one dated 6 March is skipped.
            if (today - GlobalFunctions::DateFromFileName(name) > FAge)
                continue;
            const QString zip = LocalFolder() + name;
            if (DownloadToFile(FWebFolder + name, zip, 1)) {
                UnzipToLocalFolder(zip);
                // The zip is not needed once unpacked, since the next run looks for the .csv.
                QFile::remove(zip);
            }
        }
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("AEMO Files Download"), e);
    }
}

// ---- The next-day offer energy file ----------------------------------------------

void TNextDayEnergyDownloadThread::Run(const QString& folder, TDateTime fileDate, TCompletionProc updateMethod)
{
    OneJobThreads::Launch(Create<TNextDayEnergyDownloadThread>(true, folder, fileDate, std::move(updateMethod)));
}

TNextDayEnergyDownloadThread::TNextDayEnergyDownloadThread(const QString& folder, TDateTime fileDate,
                                                           TCompletionProc updateMethod)
    : TDownloadThread(QStringLiteral("TNextDayEnergyDownloadThread"), false, folder),
      FFileDate(fileDate),
      UpdateMethod(std::move(updateMethod))
{
}

TNextDayEnergyDownloadThread::~TNextDayEnergyDownloadThread() { EndThread(); }

void TNextDayEnergyDownloadThread::Execute()
{
    if (!Terminated())
        DownloadNextDayEnergyFile();
    if (!Terminated())
        RunOnMainThread(UpdateMethod, GetLog());
}

void TNextDayEnergyDownloadThread::DownloadNextDayEnergyFile()
{
    try {
        const QString folder = QString::fromLatin1(Folder);
        Connect(THost::hAEMO);
        const QString listing = DownloadToString(folder);
        // For 5 March 2024 this finds PUBLIC_NEXT_DAY_OFFER_ENERGY_20240305_1.zip, and the same
        // name with SPARSE_, LEGACY_ or both before the date. The \w* cannot cross a quote, slash
        // or dot, so a match stays within one file name.
        const QString pattern = QStringLiteral("(%1|%2)(%3_)?%4\\w*\\.zip")
                                    .arg(QStringLiteral("PUBLIC_NEXT_DAY_OFFER_ENERGY_"),
                                         QStringLiteral("PUBLIC_NEXT_DAY_OFFER_ENERGY_SPARSE_"), QStringLiteral("LEGACY"),
                                         FormatDateTime(u"yyyymmdd", FFileDate));
        GetLog()->Debug(QStringLiteral("Looking for pattern: ") + pattern);
        const QRegularExpressionMatch m =
            QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).match(listing);
        // A day that is not listed is no error: the job ends quietly and UpdateMethod still runs.
        if (!m.hasMatch())
            return;
        const QString name = m.captured(0);
        GetLog()->Debug(QStringLiteral("Downloading ") + name);
        if (LocalFileExists(LocalFolder(), ChangeFileExt(name, QStringLiteral(".csv"))))
            return;
        int count = 0;
        // Up to two attempts, 200 ms apart, for a zip of at least one byte. The call needs count,
        // but its value is not used here.
        DownloadWithAttempts(folder + name, LocalFolder() + name, count, 2, 200, 1, true);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("DownloadNextDayEnergyFile"), e);
    }
}

QString YestbidFileName(TDateTime date, const QString& suffix)
{
    // With the suffix ".zip", 5 March 2024 gives PUBLIC_YESTBID_20240305.zip.
    return QStringLiteral("PUBLIC_YESTBID_") + FormatDateTime(u"yyyymmdd", date) + suffix;
}

} // namespace qv
