/*
 * Gets a market day's file into the qv2 folder and answers whether that worked. GetQV2File looks
 * in the folder, then checks the date bounds, then takes one of two routes: FetchArchive unpacks a
 * whole year and looks for the wanted day afterwards, FetchDay downloads the one file to its
 * target. Both run under the lock that GetQV2File holds, and a standard exception from either ends
 * there as a logged error and false.
 */
#include "QV2Downloader.h"

#include "AtomicFile.h"
#include "Container.h"
#include "DateTimeCore.h"
#include "MultiserverDownload.h"
#include "Paths.h"
#include "QV2Cache.h"
#include "QuorvaneExceptions.h"
#include "Settings.h"
#include "ZuCompression.h"
#include "ZuDateUtils.h"
#include "ZuQuorvaneFile.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace qv {

TQV2Downloader::TQV2Downloader(std::shared_ptr<ISettings> Settings, std::shared_ptr<IQVServerDownloader> Downloader)
    : FSettings(std::move(Settings)), FDownloader(std::move(Downloader))
{
}

TIntDate TQV2Downloader::FirstDay() { return static_cast<TIntDate>(EncodeDate(2000, 1, 2)); }

bool TQV2Downloader::IsDayComplete(TIntDate QV2Date)
{
    // Half a millisecond of slack, so that 05:15:00.000 is not read as 05:14:59.999.
    const TDateTime shifted = ZuDateUtils::AESTNow() - (5 * 60 + 15) / 1440.0 + 0.5 / 86400000.0;
    // For market day D, 05:14 on D + 1 shifts back to 23:59 on D and gives false; 05:15 shifts to
    // midnight of D + 1 and gives true.
    return QV2Date < static_cast<TIntDate>(std::floor(shifted));
}

bool TQV2Downloader::FromArchive(TIntDate QV2Date)
{
    const int year = YearOf(QV2Date);
    int currentYear = 0, currentMonth = 0, currentDay = 0;
    DecodeDate(ZuDateUtils::WallClockNow(), currentYear, currentMonth, currentDay);
    // In January 2024 a day of 2023 is still fetched singly and one of 2022 through its archive;
    // from 1 February 2024 the days of 2023 come through theirs too.
    return year < currentYear && (year + 1 < currentYear || currentMonth >= 2);
}

bool TQV2Downloader::IsDayFileName(const QString& name)
{
    // Anchored at both ends, so a name with a folder part or a trailing newline does not match.
    static const QRegularExpression pattern(QStringLiteral("\\AN[0-9]{8}\\.qv2\\z"));
    return pattern.match(name).hasMatch();
}

QString TQV2Downloader::GetQV2Dir() { return QV2FolderOf(*FSettings); }

QString TQV2Downloader::GetArchiveDir()
{
    return IncludeTrailingPathDelimiter(TPath::Combine(GetQV2Dir(), QStringLiteral("archive")));
}

void TQV2Downloader::DeleteFile(TIntDate QV2Date)
{
    // Only the file goes: an entry of this day in the day cache is not dropped here.
    const QString fileName = TQuorvaneFile::FileName(GetQV2Dir(), QV2Date);
    if (QFile::exists(fileName))
        QFile::remove(fileName);
}

bool TQV2Downloader::GetQV2File(TIntDate QV2Date, const TCancellationTokenPtr& CancellationToken, bool Force,
                                const TQV2DownloadProgress& Comm)
{
    // Outside the try block, so that this exception reaches the caller instead of becoming false.
    if (CancellationToken)
        CancellationToken->ThrowIfSignalled();
    // Taken before the look for the file, so a caller that waited finds what the one before it
    // fetched. Comm is called with the lock held and must not call GetQV2File on this object: the
    // mutex is not recursive.
    std::lock_guard lock(FCS);
    try {
        const QString dayFile = TQuorvaneFile::FileName(GetQV2Dir(), QV2Date);
        if (!Force && QFile::exists(dayFile)) {
            if (Comm)
                Comm(0, QV2Date);
            return true;
        }
        // Force does not lift these bounds, while a file already in the folder is accepted above
        // without them.
        if (QV2Date < FirstDay() || !IsDayComplete(QV2Date))
            return false;
        if (FromArchive(QV2Date))
            return FetchArchive(QV2Date, dayFile, CancellationToken, Comm);
        FetchDay(QV2Date, dayFile, CancellationToken, Comm);
        // FetchDay has no result to test: a return without an exception counts as success.
        return true;
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Download archive file failed."), e);
        return false;
    }
}

bool TQV2Downloader::FetchArchive(TIntDate QV2Date, const QString& dayFile,
                                  const TCancellationTokenPtr& CancellationToken, const TQV2DownloadProgress& Comm)
{
    const int year = YearOf(QV2Date);
    if (Comm)
        Comm(2, year);
    const QString name = TQuorvaneFile::ArchiveFileName(year);
    const QString archiveDir = GetArchiveDir();
    ForceDirectories(archiveDir);
    GetLog()->WriteToLog(QStringLiteral("Downloading archive file ") + name, true);
    const QString archive = TPath::Combine(archiveDir, name);
    FDownloader->DownloadFile(QStringLiteral("/Data/qv2/archive/") + name, archive, CancellationToken,
                              THost::hRandomAppServer, THTTPAuthorization::haNone, {});
    // Only day files leave the archive; each replaces its target in one rename, so a
    // reader loading a day meanwhile sees the old file or the new one, never half.
    if (!ZuCompression::UnzipFile(archive, GetQV2Dir(), &IsDayFileName)) {
        GetLog()->Error(QStringLiteral("Archive file ") + name + QStringLiteral(" could not be extracted"));
        return false;
    }
    // An archive can unpack without error and still lack the wanted day, so the file itself
    // decides.
    if (!QFile::exists(dayFile)) {
        GetLog()->Error(QStringLiteral("Archive file ") + name + QStringLiteral(" does not hold ")
                        + ExtractFileName(dayFile));
        return false;
    }
    return true;
}

void TQV2Downloader::FetchDay(TIntDate QV2Date, const QString& dayFile, const TCancellationTokenPtr& CancellationToken,
                              const TQV2DownloadProgress& Comm)
{
    if (Comm)
        Comm(1, QV2Date);
    const QString name = ExtractFileName(dayFile);
    GetLog()->WriteToLog(QStringLiteral("Downloading qv2 file ") + name, true);
    FDownloader->DownloadFile(QStringLiteral("/Data/qv2/") + name, dayFile, CancellationToken,
                              THost::hRandomAppServer, THTTPAuthorization::haNone, {});
}

void RegisterQV2Downloader(TContainer& container)
{
    // The lock is a member, so calls exclude each other only on one shared object, which the
    // singleton provides.
    container.RegisterSingleton<IQV2Downloader>([&container] {
        return std::make_shared<TQV2Downloader>(container.Resolve<ISettings>(), container.Resolve<IQVServerDownloader>());
    });
}

} // namespace qv
