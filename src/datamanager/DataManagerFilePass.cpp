// The market-file pass: which files of the live folder are new, which loader gets
// them and in what order, what is remembered, alerted and broadcast.
#include "DataManager.h"

#include "AtomicFile.h"
#include "FolderChangeWatch.h"
#include "Exception.h"
#include "Format.h"
#include "Logger.h"
#include "ZuCSVFileUtils.h"
#include "ZuDateUtils.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <ctime>
#include <optional>

namespace qv {

namespace {

using NT = TNotificationType;
using NK = TNotifyType;

constexpr TDateTime VicGasHold = 150.0 / 86400.0;
constexpr TDateTime FiveMinutes = 5.0 / 1440.0;
// 05:15: until then the dispatch files of yesterday are still listed.
constexpr double LateDispatchTimeOfDay = 0.21875;

const QString PreDispatchPrefix = QStringLiteral("PUBLIC_PREDISPATCHIS_");
const QString P5MinPrefix = QStringLiteral("PUBLIC_P5MIN_");
const QString P5SensitivitiesPrefix = QStringLiteral("PUBLIC_P5MIN_SENSITIVITIES_");
const QString P30SensitivitiesPrefix = QStringLiteral("PUBLIC_PREDISPATCH_SENSITIVITIES_");
const QString DispatchPrefix = QStringLiteral("PUBLIC_DISPATCHIS_");
const QString ScadaPrefix = QStringLiteral("PUBLIC_DISPATCHSCADA_");
const QString PriceRevisionPrefix = QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_");
const QString STPasaPrefix = QStringLiteral("PUBLIC_STPASA_");
const QString MTPasaPrefix = QStringLiteral("PUBLIC_MTPASA_");
const QString MTPasaRegAvailPrefix = QStringLiteral("PUBLIC_MTPASAREGIONAVAILABILITY_");
const QString NoticePrefix = QStringLiteral("NEMITWEB1_MKTNOTICE_");

struct TVicGasFamily
{
    TVicGasFile Kind;
    const char* Prefix;
};
// Listing order; the group loads in the order of LoadVicGasGroup.
constexpr TVicGasFamily VicGasFamilies[] = {
    {TVicGasFile::vgInt108, "INT108_V4_SCHEDULED_RUN_LOG_"},
    {TVicGasFile::vgInt126, "INT126_V4_DFS_DATA_1_"},
    {TVicGasFile::vgInt037, "INT037B_V4_INDICATIVE_MKT_PRICE_1_"},
    {TVicGasFile::vgInt235, "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_"},
};

QString VicGasPrefix(TVicGasFile kind)
{
    for (const TVicGasFamily& f : VicGasFamilies) {
        if (f.Kind == kind)
            return QLatin1String(f.Prefix);
    }
    return {};
}

bool ReadDigits(QStringView text, int& value)
{
    value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return !text.isEmpty();
}

// The characters after prefix in the base name; empty when there are fewer than count.
QStringView StampAfter(const QString& baseName, const QString& prefix, qsizetype count)
{
    if (baseName.size() < prefix.size() + count)
        return {};
    return QStringView(baseName).mid(prefix.size(), count);
}

QString BaseName(const QString& fileName)
{
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    return slash < 0 ? fileName : fileName.mid(slash + 1);
}

QString DateStamp(std::int32_t date) { return FormatDateTime(u"yyyymmdd", static_cast<TDateTime>(date)); }

} // namespace

namespace DataManager {

QString IncompleteReportReason(const QString& path, QLatin1StringView kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be opened: ") + file.errorString();
    const qint64 size = file.size();
    if (size == 0)
        return QStringLiteral("it is empty");
    QByteArray head = file.read(1024);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    const qsizetype eol = head.indexOf('\n');
    const QByteArray first = (eol < 0 ? head : head.left(eol)).trimmed();
    // The end-of-report line closes the file; only line ends and blanks may follow it.
    const qint64 tailSize = std::min<qint64>(size, 256);
    if (!file.seek(size - tailSize))
        return QStringLiteral("its end cannot be read: ") + file.errorString();
    const QByteArray tail = file.read(tailSize).trimmed();
    const QByteArray last = tail.mid(tail.lastIndexOf('\n') + 1).trimmed();
    return ZuCSVFileUtils::IncompleteReportReason(first, last, kind);
}

} // namespace DataManager

// ---- File-name stamps ----------------------------------------------------------------------

namespace DataManager {

TDateTime FileNameDateTime(const QString& fileName, const QString& prefix, TDateTime def)
{
    const QString base = BaseName(fileName);
    const QStringView stamp = StampAfter(base, prefix, 12);
    int y, m, d, h, n;
    if (stamp.isEmpty() || !ReadDigits(stamp.mid(0, 4), y) || !ReadDigits(stamp.mid(4, 2), m)
        || !ReadDigits(stamp.mid(6, 2), d) || !ReadDigits(stamp.mid(8, 2), h) || !ReadDigits(stamp.mid(10, 2), n))
        return def;
    TDateTime result = 0;
    if (h > 23 || n > 59 || !TryEncodeDateTime(y, m, d, h, n, 0, 0, result))
        return def;
    return result;
}

TDateTime FileNameDate(const QString& fileName, const QString& prefix, TDateTime def)
{
    const QString base = BaseName(fileName);
    const QStringView stamp = StampAfter(base, prefix, 8);
    int y, m, d;
    if (stamp.isEmpty() || !ReadDigits(stamp.mid(0, 4), y) || !ReadDigits(stamp.mid(4, 2), m)
        || !ReadDigits(stamp.mid(6, 2), d))
        return def;
    TDateTime result = 0;
    return TryEncodeDate(y, m, d, result) ? result : def;
}

} // namespace DataManager

// ---- TVicGasFileSet ------------------------------------------------------------------------

void TVicGasFileSet::Clear() { Files = {}; }

void TVicGasFileSet::NewFile(TVicGasFile kind, const QString& fileName)
{
    TFileDateTime& entry = Files[static_cast<std::size_t>(kind)];
    entry.FileName = fileName;
    if (entry.DateTime == 0)
        entry.DateTime = ZuDateUtils::AESTNow();
}

bool TVicGasFileSet::GetFileName(TVicGasFile kind, QString& fileName) const
{
    const TFileDateTime& entry = Files[static_cast<std::size_t>(kind)];
    if (entry.DateTime == 0) {
        fileName.clear();
        return false;
    }
    fileName = entry.FileName;
    return true;
}

bool TVicGasFileSet::IsTimeToProcess() const
{
    const TDateTime now = ZuDateUtils::AESTNow();
    for (std::size_t i = 0; i < Files.size(); ++i) {
        if (Files[i].DateTime == 0)
            continue;
        if (static_cast<TVicGasFile>(i) == TVicGasFile::vgInt108 || now - Files[i].DateTime >= VicGasHold - 1e-9)
            return true;
    }
    return false;
}

// ---- Listing -------------------------------------------------------------------------------

namespace {

// Lower case; the report names are ASCII, so the general conversion is the rare path.
QString FoldName(QStringView name)
{
    QString folded(name.size(), Qt::Uninitialized);
    QChar* out = folded.data();
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 0x80)
            return name.toString().toLower();
        out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    return folded;
}

// The folder's bytes of a name with ASCII letters in lower case (what FoldName gives
// for the report names, which are ASCII).
QByteArray FoldBytes(const QByteArray& name)
{
    QByteArray folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return folded;
}

// A folded name against a folded pattern where "*" is any run of characters.
bool WildcardMatch(QByteArrayView text, QByteArrayView pattern)
{
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

struct TDataManager::TFolderListing
{
    QString Folder;
    // The folded name and the name as the folder's bytes, sorted: a prefix is a range
    // of it. The name and its folding as text are made when it is first listed, and
    // kept with a kept listing.
    struct TEntry
    {
        QByteArray Folded;
        QByteArray Bytes;
        mutable QString Name;
        mutable QString FoldedName;
        bool operator<(const TEntry& o) const
        {
            return Folded < o.Folded || (Folded == o.Folded && Bytes < o.Bytes);
        }
        bool operator==(const TEntry& o) const { return Bytes == o.Bytes; }
        const QString& Listed() const
        {
            if (Name.isNull()) {
                Name = QFile::decodeName(Bytes);
                FoldedName = FoldName(Name);
            }
            return Name;
        }
    };
    std::vector<TEntry> Entries;

    // The folder's change time when it was read, and whether a later change must move
    // it: only when that time lay well before the read, since a change within the same
    // timestamp tick (up to 2 s on coarse file systems) leaves it where it was.
    // The folder itself is known by device and inode, so that another folder put in
    // its place is listed afresh.
    struct TStamp
    {
        timespec MTime{};
        dev_t Device = 0;
        ino_t Inode = 0;
        bool operator==(const TStamp& o) const
        {
            return MTime.tv_sec == o.MTime.tv_sec && MTime.tv_nsec == o.MTime.tv_nsec && Device == o.Device
                   && Inode == o.Inode;
        }
    };
    TStamp Stamp;
    bool Settled = false;
    // Where the folder's file system reports every change: the changes since the
    // read, so that the listing is brought up to date instead of read again.
    std::unique_ptr<TFolderChangeWatch> Watch;

    static bool FolderStamp(const QByteArray& path, TStamp& stamp)
    {
        struct stat st{};
        if (::stat(path.constData(), &st) != 0)
            return false;
        stamp = {st.st_mtim, st.st_dev, st.st_ino};
        return true;
    }

    // Whether this listing still shows the folder, brought up to date by the watch's
    // changes where there is one; else read settled and its change time not moved
    // since. Only the pass's thread changes a listing.
    bool BringUpToDate(const QString& folder)
    {
        if (Folder != folder)
            return false;
        if (Watch) {
            std::vector<TFolderChangeWatch::TChange> changes;
            if (!Watch->Drain(changes))
                return false;
            const QByteArray path = QFile::encodeName(folder);
            for (const TFolderChangeWatch::TChange& change : changes) {
                bool regular = false;
                if (change.Added && !change.IsFolder) {
                    // As the read counts it: a link counts as what it leads to.
                    struct stat st{};
                    regular = ::stat((path + '/' + change.Name).constData(), &st) == 0 && S_ISREG(st.st_mode);
                }
                SetListed(change.Name, regular);
            }
            return true;
        }
        TStamp now;
        return Settled && FolderStamp(QFile::encodeName(folder), now) && now == Stamp;
    }

    void SetListed(const QByteArray& name, bool listed)
    {
        TEntry entry{FoldBytes(name), name, {}, {}};
        const auto it = std::lower_bound(Entries.begin(), Entries.end(), entry);
        const bool present = it != Entries.end() && *it == entry;
        if (listed && !present)
            Entries.insert(it, std::move(entry));
        else if (!listed && present)
            Entries.erase(it);
    }

    // watch: keep a watch for BringUpToDate, for a listing that is kept.
    static std::shared_ptr<TFolderListing> Read(const QString& folder, bool watch = false)
    {
        auto listing = std::make_shared<TFolderListing>();
        listing->Folder = folder;
        const QByteArray path = QFile::encodeName(folder);
        // The clock before the folder's time: a change during or after the read then
        // stamps the folder with a time no earlier than this.
        timespec readStart{};
        ::clock_gettime(CLOCK_REALTIME, &readStart);
        if (FolderStamp(path, listing->Stamp))
            listing->Settled = listing->Stamp.MTime.tv_sec + 2 < readStart.tv_sec;
        // Before the read, so that nothing changed during it goes unseen.
        if (watch) {
            listing->Watch = std::make_unique<TFolderChangeWatch>(path);
            if (!listing->Watch->Active())
                listing->Watch.reset();
        }
        DIR* dir = ::opendir(path.constData());
        if (!dir)
            throw EInOutError(QStringLiteral("Cannot list the folder ") + folder + QStringLiteral(": ")
                              + QString::fromLocal8Bit(std::strerror(errno)));
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
        while (const dirent* entry = ::readdir(dir)) {
            bool regular = entry->d_type == DT_REG;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                // A link counts as what it leads to.
                struct stat st{};
                regular = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
            }
            if (!regular)
                continue;
            QByteArray name(entry->d_name);
            QByteArray folded = FoldBytes(name);
            listing->Entries.push_back({std::move(folded), std::move(name), {}, {}});
        }
        // Names equal but for letter case by their bytes, so that the order is the same
        // however the folder returned them.
        std::sort(listing->Entries.begin(), listing->Entries.end());
        return listing;
    }
};

void TDataManager::ListFiles(const QString& folder, const QString& prefix, const QString& extension,
                             QStringList& result, int days, const QString& excludedPrefix, QStringList* folded,
                             int daysAhead)
{
    result.clear();
    if (folded)
        folded->clear();
    try {
        std::shared_ptr<const TFolderListing> listing = FPassListing;
        if (!listing || listing->Folder != folder)
            listing = TFolderListing::Read(folder);

        // After its stem a name must match "*." + extension.
        const QString tail = QStringLiteral("*.") + FoldName(extension);
        const QString excluded = FoldName(excludedPrefix);
        // Oldest day first: the names then come out in folded order, oldest to newest.
        QStringList stems;
        if (days < 0) {
            stems << FoldName(prefix);
        } else {
            for (int d = days; d >= -daysAhead; --d)
                stems << FoldName(prefix + DateStamp(FAESTDate - d));
        }
        const QByteArray excludedKey = QFile::encodeName(excluded);
        const QByteArray tailPattern = QFile::encodeName(tail);
        for (const QString& stemText : stems) {
            const QByteArray stem = QFile::encodeName(stemText);
            auto it = std::lower_bound(listing->Entries.begin(), listing->Entries.end(), stem,
                                       [](const auto& entry, const QByteArray& key) { return entry.Folded < key; });
            for (; it != listing->Entries.end() && it->Folded.startsWith(stem); ++it) {
                if (!excludedKey.isEmpty() && it->Folded.startsWith(excludedKey))
                    continue;
                if (WildcardMatch(QByteArrayView(it->Folded).sliced(stem.size()), tailPattern)) {
                    result << it->Listed();
                    if (folded)
                        *folded << it->FoldedName;
                }
            }
        }
    } catch (...) {
        GetLog()->Info(QStringLiteral("Error in ListFiles. Processing ") + prefix + QStringLiteral(": ")
                       + ExceptionMessage(std::current_exception()));
    }
}

bool TDataManager::GetNewestFile(const QStringList& list, QString& fileName)
{
    if (list.isEmpty()) {
        fileName.clear();
        return false;
    }
    fileName = list.last();
    return true;
}

bool TDataManager::IsNewFile(const QString& fileName) { return !FilesProcessed.contains(FoldName(fileName)); }

bool TDataManager::IsNewFolded(const QString& foldedName) { return !FilesProcessed.contains(foldedName); }

void TDataManager::RecordFile(const QString& fileName) { FilesProcessed.insert(FoldName(BaseName(fileName))); }

bool TDataManager::ReportReady(const QString& fileName, QLatin1StringView kind)
{
    const QString reason = DataManager::IncompleteReportReason(LivePath(fileName), kind);
    if (reason.isEmpty()) {
        FWaitingLogged.remove(fileName);
        return true;
    }
    // Said once while the file stays as it is; it is looked at again at every pass.
    const QString said = FWaitingLogged.value(fileName);
    if (said != reason) {
        FWaitingLogged.insert(fileName, reason);
        GetLog()->Warn(QStringLiteral("Incomplete report ") + fileName + QStringLiteral(" not loaded: ") + reason
                       + QStringLiteral("; it is read again once complete"));
    }
    return false;
}

bool TDataManager::NewestNewFile(const QString& prefix, int days, QString& fileName, const QString& extension,
                                 const QString& excludedPrefix)
{
    QStringList list, folded;
    ListFiles(FLiveFolder, prefix, extension, list, days, excludedPrefix, &folded);
    return GetNewestFile(list, fileName) && IsNewFolded(folded.last());
}

QString TDataManager::LivePath(const QString& fileName) const { return FLiveFolder + u'/' + fileName; }

void TDataManager::SelectSeriesForUpdate(TFileSources sources)
{
    // A fresh non-owning list: the series stay with FSeriesList.
    FSeriesUpdateList = std::make_unique<TTimeseriesList>(false);
    for (TTimeseries* series : *FSeriesList) {
        if (sources.Contains(series->FileSource()))
            FSeriesUpdateList->Add(series);
    }
}

void TDataManager::SetPreDisp5minEndTime(const QString& fileName)
{
    const TDateTime run = DataManager::FileNameDateTime(BaseName(fileName), P5MinPrefix, -1);
    if (run < 0)
        throw EConvertError(QStringLiteral("The five-minute predispatch file name holds no run time: ") + fileName);
    FCurrent->PreDisp5minEndTime = run + 55.0 / 1440.0;
}

void TDataManager::SortUpdatedSeries(bool generators)
{
    for (TTimeseries* series : *FSeriesUpdateList) {
        std::lock_guard guard(*series);
        series->Values().SortByTime();
    }
    if (!generators)
        return;
    for (const auto& entry : *FLiveGenerators) {
        TTimeseries& series = entry.second->Timeseries();
        std::lock_guard guard(series);
        series.Values().SortByTime();
    }
}

double TDataManager::AverageDispatchPrice(int regionIndex, TDateTime from, TDateTime to)
{
    auto& regions = FCurrent->Regions();
    if (regionIndex < 0 || regionIndex >= regions.Count())
        throw EArgumentException(QStringLiteral("Invalid region index = ") + QString::number(regionIndex));
    const TTimeseries* series = regions[regionIndex]->PriceSeries;
    double sum = 0;
    int count = 0;
    if (series) {
        std::lock_guard guard(*series);
        for (int k = 0;; ++k) {
            const TDateTime t = from + k * FiveMinutes;
            if (t > to + TTimeValueList::MatchTolerance)
                break;
            const double v = series->Values().Value(t);
            if (!std::isnan(v)) {
                sum += v;
                ++count;
            }
        }
    }
    return count > 0 ? sum / count : NaN;
}

// ---- The pass ------------------------------------------------------------------------------

bool TDataManager::RunLoader(const char* loader, const QString& path, const std::function<void()>& body)
{
    if (FLoaderProbe && !FLoaderProbe(loader, path))
        return false;
    body();
    return true;
}

bool TDataManager::GuardFamily(const QString& fileName, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (...) {
        GetLog()->Error(QStringLiteral("Error in LoadDataFromLiveFiles - ") + fileName + QStringLiteral(": ")
                        + ExceptionMessage(std::current_exception()));
        return false;
    }
}

void TDataManager::LoadVicGasGroup()
{
    QString name;
    for (const TVicGasFamily& f : VicGasFamilies) {
        // Recorded once the group has loaded, so that a failed group comes back.
        if (NewestNewFile(QLatin1String(f.Prefix), -1, name))
            FVicGasFileSet.NewFile(f.Kind, name);
    }
    if (!FVicGasFileSet.IsTimeToProcess())
        return;

    QString int235;
    FVicGasFileSet.GetFileName(TVicGasFile::vgInt235, int235);
    const auto alert = [this](NK type, const QString& file, TVicGasFile kind) {
        if (FQuorvaneNotify)
            FQuorvaneNotify->AddNotification(type, FCurrent->DispatchTime, file,
                                             DataManager::FileNameDateTime(file, VicGasPrefix(kind), 0));
    };
    struct TStep
    {
        TVicGasFile Kind;
        const char* Loader;
        void (TDataManager::*Load)(const QString&);
    };
    static constexpr TStep Steps[] = {
        {TVicGasFile::vgInt108, "UpdateLatestGas108", &TDataManager::UpdateLatestGas108},
        {TVicGasFile::vgInt126, "UpdateLatestGas126", &TDataManager::UpdateLatestGas126},
        {TVicGasFile::vgInt037, "UpdateLatestGas037", &TDataManager::UpdateLatestGas037},
        {TVicGasFile::vgInt235, "UpdateLatestGas235", &TDataManager::UpdateLatestGas235},
    };
    const TVicGasFileSet group = FVicGasFileSet;
    FVicGasFileSet.Clear();
    for (const TStep& step : Steps) {
        if (!group.GetFileName(step.Kind, name))
            continue;
        const QString path = LivePath(name);
        // The rest of a group whose loader failed waits for the next pass with it.
        if (!GuardFamily(name, [&] { RunLoader(step.Loader, path, [&] { (this->*step.Load)(path); }); }))
            break;
        RecordFile(name);
        if (step.Kind == TVicGasFile::vgInt037)
            alert(NK::tntVicGasPriceFile, name, step.Kind);
        else if (step.Kind == TVicGasFile::vgInt235)
            alert(NK::tntVicGasInjectionFile, name, step.Kind);
    }
    FOctopus->Broadcast(NT::ntGasAvailable, std::make_shared<TBroadcastData>(int235), false);
}

void TDataManager::LoadDataFromLiveFiles()
{
    const TRunMode mode = RunMode.load();
    const bool startUp = mode == TRunMode::StartUp;
    const TDateTime now = ZuDateUtils::AESTNow();
    FCurrent->LastUpdate = now;
    F30minChanged = false;
    bool dispatchLoaded = false;

    const auto alert = [this](NK type, const QString& file, TDateTime sourceTime = 0) {
        if (FQuorvaneNotify)
            FQuorvaneNotify->AddNotification(type, FCurrent->DispatchTime, file, sourceTime);
    };
    const auto load = [this](const char* loader, const QString& path, void (TDataManager::*fn)(const QString&)) {
        RunLoader(loader, path, [&] { (this->*fn)(path); });
    };
    // The newest new file of a family through its loader; recorded and followed up
    // only when the loader did not raise. A market report (report: the kind its header
    // must name, "" for any) waits until it is whole.
    const auto newestFamily = [&](const QString& prefix, int days, const std::function<void(const QString&)>& body,
                                  const QString& excluded = {}, const char* report = nullptr) {
        QString name;
        if (NewestNewFile(prefix, days, name, QStringLiteral("csv"), excluded)
            && (!report || ReportReady(name, QLatin1StringView(report))) && GuardFamily(name, [&] { body(name); }))
            RecordFile(name);
    };

    try {
        // The folder is listed again only when it may have changed since the last pass.
        if (!FKeptListing || !FKeptListing->BringUpToDate(FLiveFolder))
            FKeptListing = TFolderListing::Read(FLiveFolder, true);
        FPassListing = FKeptListing;
    } catch (...) {
        FPassListing.reset();
        FKeptListing.reset();
        GetLog()->Info(QStringLiteral("Error in ListFiles. Processing ") + FLiveFolder + QStringLiteral(": ")
                       + ExceptionMessage(std::current_exception()));
    }

    int extendedSpan = 0;
    GuardFamily(QStringLiteral("ExtendLiveDispatch2"), [&] {
        extendedSpan = FAppSettings && FAppSettings->GetBooleanDefault(QStringLiteral("ExtendLiveDispatch2"), false)
                           ? 2
                           : 0;
    });
    int dispatchSpan = 0;
    if (!startUp && mode != TRunMode::TodayDownloads)
        dispatchSpan = now - std::floor(now) < LateDispatchTimeOfDay ? 1 : extendedSpan;

    // Thirty-minute predispatch.
    if (!startUp) {
        SelectSeriesForUpdate({TFileSource::fsDispatchAndPD, TFileSource::fsP30});
        newestFamily(PreDispatchPrefix, 0, [&](const QString& name) {
            const QString path = LivePath(name);
            FSeriesList->ClearValues(TFileSource::fsP30, QString());
            load("UpdatePreDispatch", path, &TDataManager::UpdatePreDispatch);
            // A run's intervals go in among those the dispatch-and-forecast series hold.
            SortUpdatedSeries(false);
            load("LoadP30Constraints", path, &TDataManager::LoadP30Constraints);
            FChanged = true;
            FNewPreDispatch = true;
            alert(FormatDateTime(u"hh:nn", FCurrent->DispatchTime) == QLatin1String("12:30") ? NK::tntNewPreDispatch1230
                                                                                           : NK::tntNewPreDispatch,
                  name);
        }, {}, "PREDISPATCHIS");
    }

    // Five-minute predispatch; its sensitivities share the prefix.
    SelectSeriesForUpdate({TFileSource::fsDispatchAndPD, TFileSource::fsP5});
    newestFamily(
        P5MinPrefix, 0,
        [&](const QString& name) {
            const QString path = LivePath(name);
            FSeriesList->ClearValues(TFileSource::fsP5, QString());
            load("UpdatePreDisp5min", path, &TDataManager::UpdatePreDisp5min);
            SortUpdatedSeries(false);
            SetPreDisp5minEndTime(path);
            load("LoadP5Constraints", path, &TDataManager::LoadP5Constraints);
            FChanged = true;
        },
        P5SensitivitiesPrefix, "P5MIN");

    // Dispatch: every new file oldest first, only the newest at start-up. The file of
    // the interval ending at midnight carries the next day's date and comes before it.
    // A file stamped beyond the next interval waits, so that a stray one cannot stand
    // in front of the real intervals; an incomplete one waits until it is whole.
    SelectSeriesForUpdate({TFileSource::fsDispatchAndPD, TFileSource::fsDispatch});
    {
        QStringList list, folded;
        ListFiles(FLiveFolder, DispatchPrefix, QStringLiteral("csv"), list, dispatchSpan, {}, &folded, 1);
        const TDateTime newestAllowed = now + FiveMinutes + 1.0 / 86400;
        std::vector<char> ready(static_cast<std::size_t>(list.size()), 0);
        qsizetype latest = -1;
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            const TDateTime stamp = DataManager::FileNameDateTime(list[i], DispatchPrefix, 0);
            if (stamp > newestAllowed) {
                if (IsNewFolded(folded[i]) && FWaitingLogged.value(list[i]) != QLatin1String("future")) {
                    FWaitingLogged.insert(list[i], QStringLiteral("future"));
                    GetLog()->Warn(QStringLiteral("Dispatch file ") + list[i]
                                   + QStringLiteral(" is stamped after the next interval; it waits"));
                }
                continue;
            }
            const bool known = !IsNewFolded(folded[i]);
            ready[static_cast<std::size_t>(i)] = known || ReportReady(list[i], QLatin1StringView("DISPATCHIS"));
            if (ready[static_cast<std::size_t>(i)] && latest < 0) {
                latest = i;
                // At start-up nothing older is looked at.
                if (startUp)
                    break;
            }
        }
        for (qsizetype i = startUp ? std::max<qsizetype>(0, latest) : 0; i <= latest; ++i) {
            const QString& name = list[i];
            if (!ready[static_cast<std::size_t>(i)] || !IsNewFolded(folded[i]))
                continue;
            const QString path = LivePath(name);
            const bool ok = GuardFamily(name, [&] {
                load("UpdateDispatch", path, &TDataManager::UpdateDispatch);
                load("LoadDispatchConstraints", path, &TDataManager::LoadDispatchConstraints);
                if (i == latest)
                    load("UpdateLatestDispatch", path, &TDataManager::UpdateLatestDispatch);
            });
            if (ok) {
                RecordFile(name);
                FChanged = true;
                dispatchLoaded = true;
            }
        }
        // The start-up walk loads the newest file before the older ones.
        if (dispatchLoaded)
            SortUpdatedSeries(false);
    }

    GuardFamily(QStringLiteral("VicGas"), [&] { LoadVicGasGroup(); });

    // STTM and the gas supply hub.
    struct TGasFamily
    {
        const char* Prefix;
        const char* Loader;
        void (TDataManager::*Load)(const QString&);
        std::optional<NK> Alert;
        // The gas supply hub's reports, named by their date and written as market reports.
        bool DateOnly;
    };
    static const TGasFamily GasFamilies[] = {
        {"INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_", "UpdateLatestGas651", &TDataManager::UpdateLatestGas651,
         NK::tntSttmExAnteFile, false},
        {"INT652_V1_EX_ANTE_SCHEDULE_QUANTITY_RPT_1_", "UpdateLatestGas652", &TDataManager::UpdateLatestGas652,
         NK::tntSttmQuantityFile, false},
        {"INT654_V1_PROVISIONAL_MARKET_PRICE_RPT_1_", "UpdateLatestGas654", &TDataManager::UpdateLatestGas654,
         std::nullopt, false},
        {"INT655_V1_PROVISIONAL_SCHEDULE_QUANTITY_RPT_1_", "UpdateLatestGas655", &TDataManager::UpdateLatestGas655,
         std::nullopt, false},
        {"INT657_V2_EX_POST_MARKET_DATA_RPT_1_", "UpdateLatestGas657", &TDataManager::UpdateLatestGas657,
         NK::tntSttmExPostFile, false},
        {"PUBLIC_HISTORICALTRANSACTIONSUMMARY_", "UpdateLatestGshHistorical",
         &TDataManager::UpdateLatestGshHistorical, NK::tntGshSummaryFile, true},
        {"PUBLIC_DAILYTRANSACTIONSUMMARY_", "UpdateLatestGshDaily", &TDataManager::UpdateLatestGshDaily,
         std::nullopt, true},
    };
    for (const TGasFamily& f : GasFamilies) {
        const QString prefix = QLatin1String(f.Prefix);
        newestFamily(
            prefix, -1,
            [&](const QString& name) {
                load(f.Loader, LivePath(name), f.Load);
                if (f.Alert)
                    alert(*f.Alert, name,
                          f.DateOnly ? DataManager::FileNameDate(name, prefix, 0)
                                     : DataManager::FileNameDateTime(name, prefix, 0));
            },
            {}, f.DateOnly ? "" : nullptr);
    }

    // Unit SCADA, with the dispatch selection still in place.
    {
        QStringList list, folded;
        ListFiles(FLiveFolder, ScadaPrefix, QStringLiteral("csv"), list, dispatchSpan, {}, &folded);
        const bool latest = startUp || mode == TRunMode::Running;
        bool scadaLoaded = false;
        for (qsizetype i = startUp && list.size() >= 2 ? list.size() - 2 : 0; i < list.size(); ++i) {
            const QString& name = list[i];
            if (!IsNewFolded(folded[i]))
                continue;
            if (!ReportReady(name, QLatin1StringView("DISPATCHSCADA")))
                continue;
            const QString path = LivePath(name);
            if (GuardFamily(name, [&] {
                    RunLoader("UpdateDispatchScada", path, [&] { UpdateDispatchScada(path, latest); });
                })) {
                RecordFile(name);
                FScadaChanged = true;
                dispatchLoaded = true;
                scadaLoaded = true;
            }
        }
        if (scadaLoaded)
            SortUpdatedSeries(true);
    }
    if (dispatchLoaded)
        FOctopus->Broadcast(NT::ntDispatchDataAvailable, nullptr, false);

    if (!startUp) {
        newestFamily(PriceRevisionPrefix, extendedSpan, [&](const QString& name) {
            load("UpdatePriceRevision", LivePath(name), &TDataManager::UpdatePriceRevision);
            FChanged = true;
            FNewPriceRevision = true;
            alert(NK::tntNewPriceRevision, name);
        }, {}, "");

        SelectSeriesForUpdate({TFileSource::fsP5PriceSensitivities});
        newestFamily(P5SensitivitiesPrefix, 0, [&](const QString& name) {
            FSeriesList->ClearValues(TFileSource::fsP5PriceSensitivities, QString());
            load("UpdatePriceSensitivities5min", LivePath(name), &TDataManager::UpdatePriceSensitivities5min);
            FChanged = true;
        }, {}, "");

        SelectSeriesForUpdate({TFileSource::fsP30PriceSensitivities});
        newestFamily(P30SensitivitiesPrefix, 0, [&](const QString& name) {
            FSeriesList->ClearValues(TFileSource::fsP30PriceSensitivities, QString());
            load("UpdatePriceSensitivities30min", LivePath(name), &TDataManager::UpdatePriceSensitivities30min);
            FChanged = true;
        }, {}, "");

        SelectSeriesForUpdate({TFileSource::fsSTPASA});
        newestFamily(STPasaPrefix, 0, [&](const QString& name) {
            FSeriesList->ClearValues(TFileSource::fsSTPASA, QString());
            load("UpdateSTPASA", LivePath(name), &TDataManager::UpdateSTPASA);
            FNewSTPasa = true;
            alert(NK::tntNewShortTermPASA, name);
        }, {}, "");

        SelectSeriesForUpdate({TFileSource::fsNetwork});
        {
            QString path;
            if (GuardFamily(QStringLiteral("PUBLIC_NETWORK_"), [&] {
                    if (!GetLatestNetworkOutageFile(true, path))
                        path.clear();
                })
                && !path.isEmpty() && ReportReady(BaseName(path), QLatin1StringView("NETWORK_OUTAGE"))) {
                if (GuardFamily(BaseName(path), [&] {
                        FSeriesList->ClearValues(TFileSource::fsNetwork, QString());
                        load("UpdateNetworkOutages", path, &TDataManager::UpdateNetworkOutages);
                    })) {
                    RecordFile(path);
                    FNewNetwork = true;
                }
            }
        }

        SelectSeriesForUpdate({TFileSource::fsMTPASA});
        newestFamily(MTPasaPrefix, -1, [&](const QString& name) {
            const QString path = LivePath(name);
            FSeriesList->ClearValues(TFileSource::fsMTPASA, QString());
            load("UpdateMTPASA", path, &TDataManager::UpdateMTPASA);
            FNewMTPasa = true;
            if (!FMTPasaFolder.isEmpty()) {
                // A failed copy keeps the earlier one and is only logged.
                try {
                    QFile source(path);
                    if (!source.open(QIODevice::ReadOnly))
                        throw EInOutError(QStringLiteral("Cannot open ") + path + QStringLiteral(": ")
                                          + source.errorString());
                    SaveFileAtomically(FMTPasaFolder + u'/' + name, source.readAll());
                } catch (...) {
                    GetLog()->Warn(QStringLiteral("Could not copy ") + name + QStringLiteral(" to ") + FMTPasaFolder
                                   + QStringLiteral(": ") + ExceptionMessage(std::current_exception()));
                }
            }
            if (name.startsWith(MTPasaPrefix + DateStamp(FAESTDate), Qt::CaseInsensitive))
                alert(NK::tntNewMediumTermPASAWeekly, name);
        }, {}, "");

        SelectSeriesForUpdate({TFileSource::fsMTPASAregAvail});
        newestFamily(MTPasaRegAvailPrefix, 0, [&](const QString& name) {
            FSeriesList->ClearValues(TFileSource::fsMTPASAregAvail, QString());
            load("UpdateMTPASARegAvail", LivePath(name), &TDataManager::UpdateMTPASARegAvail);
            FNewMTPasaRegAvail = true;
            alert(NK::tntNewMediumTermPASA3Hourly, name);
        }, {}, "");

        // Notices are remembered by their numbers in the snapshot, not as files.
        {
            QStringList list;
            ListFiles(FLiveFolder, NoticePrefix, QStringLiteral("R*"), list, -1);
            QString lastLoaded;
            for (const QString& name : list) {
                if (FCurrent->Notices().contains(TMarketNotice::FileNameToID(name)))
                    continue;
                const QString path = LivePath(name);
                GuardFamily(name, [&] {
                    RunLoader("UpdateMarketNotice", path, [&] {
                        if (UpdateMarketNotice(path))
                            lastLoaded = name;
                    });
                });
            }
            if (!lastLoaded.isEmpty())
                alert(NK::tntNewMarketNotice, lastLoaded);
        }

        if (FChanged) {
            GuardFamily(QStringLiteral("trading-period prices"), [&] {
                CalculateTradingPeriodPrices();
                CalculateFlatPeakOffPeak();
            });
        }
    }
    FPassListing.reset();

    FOctopus->Broadcast(NT::ntLiveFileLoaded, nullptr, false);
    try {
        FCurrent->CheckAlarms(*FLiveGenerators);
    } catch (...) {
        GetLog()->Error(QStringLiteral("Error in LoadDataFromLiveFiles - ") + ExceptionMessage(std::current_exception()));
    }
}

} // namespace qv
