#pragma once
// The market files the live download works from: the table of download sources with
// their newest known files, the product server's header file, the live feed's
// announcements, and the one-job threads that fetch single files from the application
// servers and the market operator's site.

#include "DownloadThread.h"
#include "DateTimeCore.h"
#include "Octopus.h"
#include "ZuQuorvaneServer.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

// Ordinals are stored: keep the order.
enum class TDownloaderType : std::uint8_t {
    dtElec,
    dtGas,
    dtNetwork,
    dtGenCon,
    dtDamLevels,
    dtWeather,
    dtMarketNotice,
    dtTempNotification,
    dtGasNotification,
    dtRooftopPVNotification,
    dtGasBBStaticNotification,
    dtGasBBDynamicNotification,
    dtMarketNotification,
    dtElecDispatchNotification,
    dtElecTradingNotification,
    dtOperationalDemandHistoricalNotification,
    dtOperationalDemandForecastNotification,
    dtMTPASADUIDAvailNotification,
    dtForwardPricesNotification
};
inline constexpr int DownloaderTypeCount = 19;

// One file the product server's header names: its name and its timestamp text.
class THeaderFile
{
public:
    THeaderFile() = default;
    THeaderFile(const QString& fileName, const QString& timestamp);

    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value);
    const QString& Timestamp() const { return FTimestamp; }
    // A leading blank before a digit reads as "0" (" 9:05 AM" is "09:05 AM").
    void SetTimestamp(const QString& value);

    // The name holds "_" and a date yyyymmdd (years 1900 to 2099).
    bool FileNameContainsDate() const { return FFileNameContainsDate; }
    // The timestamp's time on a day of March 2000; 0 when the name holds a date or the
    // timestamp does not read as "hh:nn AM", "hh:nn PM" or "hh:nn dd".
    TDateTime TimestampDateTime() const { return FTimestampDateTime; }
    bool TimestampHasDayOfMonth() const { return FTimestampHasDayOfMonth; }

    // Dated names compare as texts; otherwise the timestamps, an hour 0 after an hour
    // 23 and a day 1 after a day 28 to 31 counting as the later one. -1, 0 or 1.
    static int Compare(const THeaderFile& a, const THeaderFile& b);
    friend bool operator==(const THeaderFile& a, const THeaderFile& b) { return Compare(a, b) == 0; }
    friend bool operator!=(const THeaderFile& a, const THeaderFile& b) { return Compare(a, b) != 0; }
    friend bool operator<(const THeaderFile& a, const THeaderFile& b) { return Compare(a, b) < 0; }
    friend bool operator>(const THeaderFile& a, const THeaderFile& b) { return Compare(a, b) > 0; }

private:
    void Evaluate();

    QString FFileName;
    QString FTimestamp;
    bool FFileNameContainsDate = false;
    TDateTime FTimestampDateTime = 0;
    bool FTimestampHasDayOfMonth = false;
};

// The header's files by file type (exact match).
class THeaderFiles : public std::map<QString, THeaderFile>
{
public:
    // Lines "timestamp name type" (the timestamp itself holding a blank); other lines
    // and names that are not plain file names are skipped. True when a line was read.
    bool ParseFromHeader(const QString& header);
};

// "INT235_V4_SCHED_SYSTEM_TOTAL_1_..." (any letter case) becomes "INT235TD_V4_..." with
// the extension ".zip"; any other name is returned unchanged.
QString VicGasQtyFileName(const QString& name);

// One kind of market report and the newest file known of it. The state (the mark, the
// host and the header record) is shared by the download thread and the main thread's
// completions: it is read and written under the table's one lock, and copied out.
class TDownloadableFile
{
public:
    // lock: the table's; a source of its own when null.
    TDownloadableFile(QString lookup, QString folderName, QString fileNameStarts, QString excludeFileNameStarts,
                      QString webServerSubFolder, TDownloaderType downloaderType, std::mutex* lock = nullptr);
    TDownloadableFile(const TDownloadableFile&) = delete;
    TDownloadableFile& operator=(const TDownloadableFile&) = delete;

    const QString Lookup;
    const QString FolderName;
    const QString FileNameStarts;
    const QString ExcludeFileNameStarts;
    const QString WebServerSubFolder;
    const TDownloaderType DownloaderType;

    bool NewFile() const;
    void SetNewFile(bool value);
    THost Host() const;
    void SetHost(THost value);
    THeaderFile HeaderFile() const;
    void SetHeaderFile(const THeaderFile& value);

    // Takes an announced or listed file when its name starts with FileNameStarts (any
    // letter case) and is greater than the known one, or when its lookup is this one's
    // and its name differs from the known one; it then becomes the newest file, from
    // newHost, still to be fetched. Gives whether it was taken.
    bool CheckNewMatchingFile(const QString& newFileName, const QString& newFileLookup, THost newHost);

private:
    std::mutex FOwnLock;
    std::mutex* const FLock;
    bool FNewFile = false;
    THost FHost = THost::hRandomAppServer;
    THeaderFile FHeaderFile;
};

class TDownloadableFiles
{
public:
    void Add(std::unique_ptr<TDownloadableFile> file) { FItems.push_back(std::move(file)); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TDownloadableFile& operator[](int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    // The first source of exactly that lookup, or null.
    TDownloadableFile* FindByLookup(const QString& lookup) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TDownloadableFile>> FItems;
};

// The table of download sources: one owner (the data manager), shared by the
// live-download thread and the main thread's completions.
class TServerSourceData
{
public:
    static constexpr int GeneralFileCount = 36;

    TServerSourceData();
    TServerSourceData(const TServerSourceData&) = delete;
    TServerSourceData& operator=(const TServerSourceData&) = delete;

    TDownloadableFiles GeneralFiles;
    TDownloadableFile& VICGasQty() { return *FVICGasQty; }
    TDownloadableFile& DispatchISFile() { return *FDispatchISFile; }
    TDownloadableFile& DispatchScadaFile() { return *FDispatchScadaFile; }
    TDownloadableFile& MarketNoticeFile() { return *FMarketNoticeFile; }

    // The local time of the last notification broadcast (or weather download) of a type.
    TDateTime GetLastReceived(TDownloaderType index) const;
    void SetLastReceived(TDownloaderType index, TDateTime value);
    // When a new dispatch file was last seen or announced (time of day).
    TDateTime TimeLastZuDispatchIS() const;
    void SetTimeLastZuDispatchIS(TDateTime value);

    // The dispatch and SCADA sweeps a full or read-only live folder cut short. They are
    // kept here rather than on the thread that met the refusal, since each step of the
    // start-up walk runs on a thread of its own: the next passes, on whatever thread
    // and from whichever source, sweep them again back to the earliest day owed, until
    // a sweep of that kind reaches it without a refusal.
    enum class TSweepKind : std::uint8_t { skDispatch, skScada };
    // Both kinds are owed from FirstDay (a market date) on, or from earlier.
    void OweSweeps(TDateTime FirstDay);
    // The first day owed for the kind; nothing when no sweep of it is owed.
    std::optional<TDateTime> SweepOwedFrom(TSweepKind Kind) const;
    // A sweep of the kind reached back to FirstDay without a refusal.
    void SweepReached(TSweepKind Kind, TDateTime FirstDay);

private:
    mutable std::mutex FLock;
    std::unique_ptr<TDownloadableFile> FVICGasQty;
    std::unique_ptr<TDownloadableFile> FDispatchISFile;
    std::unique_ptr<TDownloadableFile> FDispatchScadaFile;
    std::unique_ptr<TDownloadableFile> FMarketNoticeFile;
    std::array<TDateTime, DownloaderTypeCount> FLastReceived{};
    TDateTime FTimeLastZuDispatchIS = 0;
    std::array<std::optional<TDateTime>, 2> FSweepsOwedFrom;
};

// One announced file of the live feed.
struct TFileToProcess
{
    QString Lookup;
    QString FileName;
    THost Host = THost::hUnknown;
};

// The server a broadcast notification came from; queried from an IBroadcastDataPtr
// with std::dynamic_pointer_cast.
class IHostBroadcastData
{
public:
    virtual ~IHostBroadcastData() = default;
    virtual THost GetHost() const = 0;
};

class THostBroadcastData final : public TBroadcastData, public IHostBroadcastData
{
public:
    THostBroadcastData(QString source, THost host) : TBroadcastData(std::move(source)), FHost(host) {}
    static IBroadcastDataPtr Create(QString source, THost host)
    {
        return std::make_shared<THostBroadcastData>(std::move(source), host);
    }
    THost GetHost() const override { return FHost; }

private:
    THost FHost;
};

// ---- The one-job threads ----------------------------------------------------------

using TCompletionProc = std::function<void()>;

// Fetches comma-separated files of a folder of an application server into a local
// folder, switching once to the other server of the pair when a file fails there
// (the other one stays current for the files that follow). Then runs success (at
// least one file fetched) or failure on the main thread.
class TFileDownloadThread final : public TDownloadThread
{
public:
    // Starts the job; the thread frees itself. A random kind is drawn here, once.
    // Raises EDownloadException when the local folder cannot be made.
    static void Run(THost fromHost, const QString& webFolder, const QString& localFolder, const QString& fileNames,
                    TCompletionProc success, TCompletionProc failure);

    TFileDownloadThread(THost fromHost, QString webFolder, const QString& localFolder, QString fileNames,
                        TCompletionProc success, TCompletionProc failure);
    ~TFileDownloadThread() override;

    THost FromHost() const { return FFromHost; }

protected:
    void Execute() override;
    bool DownloadWithSwitch(const QString& name);
    bool DownloadFileFromCurrentHost(const QString& name);

private:
    THost FFromHost;
    const QString FWebFolder;
    const QString FFileNames;
    const TCompletionProc FSuccess;
    const TCompletionProc FFailure;
};

// Fetches the zips of one report folder of the market operator's site that the local
// folder lacks and that are at most age days old, and unpacks them; then runs the
// update procedure on the main thread.
class TDownloadAEMOFilesThread final : public TDownloadThread
{
public:
    static void Run(const QString& webFolder, const QString& folder, int age, TCompletionProc updateMethod);
    // The zips a folder listing links to: each link text from "PUBLIC_" to the ".zip"
    // that closes the link, in any letter case, kept as listed.
    static QStringList ListedZipNames(const QString& listing);

    TDownloadAEMOFilesThread(QString webFolder, const QString& folder, int age, TCompletionProc updateMethod);
    ~TDownloadAEMOFilesThread() override;

protected:
    void Execute() override;
    void DownloadFiles();

private:
    const int FAge;
    const QString FWebFolder;
    const TCompletionProc UpdateMethod;
};

// Finds and fetches the market operator's next-day offer energy file of a date; then
// runs the update procedure on the main thread.
class TNextDayEnergyDownloadThread final : public TDownloadThread
{
public:
    static constexpr const char* Folder = "/REPORTS/CURRENT/Next_Day_Offer_Energy/";

    static void Run(const QString& folder, TDateTime fileDate, TCompletionProc updateMethod);

    TNextDayEnergyDownloadThread(const QString& folder, TDateTime fileDate, TCompletionProc updateMethod);
    ~TNextDayEnergyDownloadThread() override;

protected:
    void Execute() override;
    void DownloadNextDayEnergyFile();

private:
    const TDateTime FFileDate;
    const TCompletionProc UpdateMethod;
};

// "PUBLIC_YESTBID_" + date as yyyymmdd + suffix.
QString YestbidFileName(TDateTime date, const QString& suffix);

} // namespace qv
