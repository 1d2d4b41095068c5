#pragma once
// Makes sure the qv2 day file of a market day is in the qv2 folder: a file already
// there is used as it is; otherwise it is fetched from the application servers, as the
// single day file or, for days of past years, through the yearly archive, which is
// kept in the "archive" folder below the qv2 folder and extracted beside the days.
//
// A day becomes available at 05:15 market time on the following date; days before
// 2 January 2000 never are.

#include "CancellationToken.h"
#include "Logging.BaseClasses.h"
#include "ZuTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class ISettings;
class IQVServerDownloader;
class TContainer;

// Progress of GetQV2File: (message, value).
//   0, the date: the day file was found locally;
//   1, the date: the day file is about to be downloaded;
//   2, the year: the year's archive is about to be downloaded.
using TQV2DownloadProgress = std::function<void(int message, int value)>;

class IQV2Downloader
{
public:
    virtual ~IQV2Downloader() = default;
    // True when the day's file is in the qv2 folder now: found there (unless Force) or
    // just downloaded. Raises ECancelledException only for a token signalled before
    // the call starts; every other failure is logged and gives false. A failed
    // download leaves an earlier copy of the file as it was.
    virtual bool GetQV2File(TIntDate QV2Date, const TCancellationTokenPtr& CancellationToken, bool Force,
                            const TQV2DownloadProgress& Comm) = 0;
    virtual QString GetQV2Dir() = 0;
    // The qv2 folder + "/archive/".
    virtual QString GetArchiveDir() = 0;
    // Deletes the day's local file when there is one.
    virtual void DeleteFile(TIntDate QV2Date) = 0;
};
using IQV2DownloaderPtr = std::shared_ptr<IQV2Downloader>;

// One call of GetQV2File at a time, downloads included, so that two tasks asking for
// days of one year never fetch and extract its archive twice at once.
class TQV2Downloader : public IQV2Downloader, public TLoggingInterfacedObject
{
public:
    TQV2Downloader(std::shared_ptr<ISettings> Settings, std::shared_ptr<IQVServerDownloader> Downloader);

    bool GetQV2File(TIntDate QV2Date, const TCancellationTokenPtr& CancellationToken, bool Force,
                    const TQV2DownloadProgress& Comm) override;
    QString GetQV2Dir() override;
    QString GetArchiveDir() override;
    void DeleteFile(TIntDate QV2Date) override;

    // The first day that can be downloaded.
    static TIntDate FirstDay();
    // Whether a day is complete at the market time now (05:15 on the following date).
    static bool IsDayComplete(TIntDate QV2Date);
    // Whether the day comes through its year's archive, given the computer's local date
    // now: for a past year from February of the next year on.
    static bool FromArchive(TIntDate QV2Date);
    // The entries an archive may put into the qv2 folder: "N", eight digits, ".qv2".
    static bool IsDayFileName(const QString& name);

private:
    bool FetchArchive(TIntDate QV2Date, const QString& dayFile, const TCancellationTokenPtr& CancellationToken,
                      const TQV2DownloadProgress& Comm);
    void FetchDay(TIntDate QV2Date, const QString& dayFile, const TCancellationTokenPtr& CancellationToken,
                  const TQV2DownloadProgress& Comm);

    std::shared_ptr<ISettings> FSettings;
    std::shared_ptr<IQVServerDownloader> FDownloader;
    std::mutex FCS;
};

// Registers TQV2Downloader as the singleton IQV2Downloader, made from the container's
// ISettings and IQVServerDownloader.
void RegisterQV2Downloader(TContainer& container);

} // namespace qv
