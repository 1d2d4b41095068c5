#include "QV2Cache.h"

#include "Container.h"
#include "Exception.h"
#include "Logger.h"
#include "Settings.h"

#include <QFile>

#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qv {

namespace {

struct TCachedDay
{
    IQV2CacheEntryPtr Entry;
    std::size_t Bytes = 0;
    std::list<TIntDate>::iterator Use; // its place in Recent
};

struct TQV2CacheState
{
    std::recursive_mutex Lock;
    std::unordered_map<TIntDate, TCachedDay> Map;
    // The cached days, the most recently used first.
    std::list<TIntDate> Recent;
    std::size_t Bytes = 0;
    // Its own short lock: a plain mutex, as libstdc++'s atomic shared pointer is opaque
    // to the thread sanitizer.
    std::mutex SettingsLock;
    ISettingsPtr Settings;
};

// Never destroyed by a static destructor: Finalize releases what it holds.
TQV2CacheState& State()
{
    static auto* state = new TQV2CacheState;
    return *state;
}

ISettingsPtr CacheSettings()
{
    TQV2CacheState& state = State();
    {
        std::lock_guard lock(state.SettingsLock);
        if (state.Settings)
            return state.Settings;
    }
    // Resolved without the lock held; when another thread stored one first, that one
    // stays and this one is dropped.
    ISettingsPtr resolved = ServiceLocator::GetService<ISettings>();
    std::lock_guard lock(state.SettingsLock);
    if (!state.Settings)
        state.Settings = std::move(resolved);
    return state.Settings;
}

std::size_t MemoryCapOf(ISettings& settings)
{
    const int megabytes = settings.GetIntegerDefault(TQV2Cache::MemoryCapSetting, TQV2Cache::DefaultMemoryCapMegabytes);
    return static_cast<std::size_t>(megabytes > 0 ? megabytes : TQV2Cache::DefaultMemoryCapMegabytes) << 20;
}

// Under the state's lock: the day moves to the front of the use order.
IQV2CacheEntryPtr Touch(TQV2CacheState& state, TCachedDay& cached)
{
    state.Recent.splice(state.Recent.begin(), state.Recent, cached.Use);
    return cached.Entry;
}

// Under the state's lock: the least recently used day leaves, into dropped.
void DropOldest(TQV2CacheState& state, std::vector<IQV2CacheEntryPtr>& dropped)
{
    const auto it = state.Map.find(state.Recent.back());
    state.Bytes -= it->second.Bytes;
    dropped.push_back(std::move(it->second.Entry));
    state.Map.erase(it);
    state.Recent.pop_back();
}

// Runs read on the day's file in the qv2 folder. A damaged file would fail every later
// read: it is removed, so that it is fetched again, and its error raised.
template <class F>
void ReadDayChecked(ISettings& settings, TIntDate day, F read)
{
    try {
        read(QV2FolderOf(settings));
    } catch (const EInvalidOp& e) {
        const QString fileName = TQuorvaneFile::FileName(QV2FolderOf(settings), day);
        QFile::remove(fileName);
        Logger::GetLogger(QStringLiteral("TQV2Cache"))->Warn(QStringLiteral("Deleted damaged qv2 file ") + fileName, e);
        throw;
    }
}

} // namespace

QString QV2FolderOf(ISettings& settings)
{
    const QString folder = settings.GetDataFolderPath(TDataFolder::fdTimeseries);
    if (folder.isEmpty())
        throw EInOutError(QStringLiteral("The qv2 folder is not set (setting ")
                          + TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries) + QStringLiteral(")"));
    return folder;
}

TQV2CacheEntry::TQV2CacheEntry(std::unique_ptr<TQuorvaneFile> entry)
    : FEntry(std::move(entry)), FMemoryBytes(FEntry->MemoryBytes())
{
}

IQV2CacheEntryPtr TQV2Cache::GetEntry(TIntDate day)
{
    TQV2CacheState& state = State();
    const ISettingsPtr settings = CacheSettings();
    {
        std::lock_guard lock(state.Lock);
        const auto it = state.Map.find(day);
        if (it != state.Map.end())
            return Touch(state, it->second);
    }

    std::unique_ptr<TQuorvaneFile> file;
    ReadDayChecked(*settings, day, [&](const QString& folder) { file = TQuorvaneFile::CreateFromFile(folder, day); });

    auto entry = std::make_shared<TQV2CacheEntry>(std::move(file));
    const std::size_t cap = MemoryCapOf(*settings);
    // Declared before the lock, so a copy that lost the race and the trimmed days are
    // freed after it is released.
    std::vector<IQV2CacheEntryPtr> trimmed;
    std::lock_guard lock(state.Lock);
    const auto it = state.Map.find(day);
    if (it != state.Map.end())
        return Touch(state, it->second);
    if (entry->MemoryBytes() > cap)
        return entry;
    if (static_cast<int>(state.Map.size()) > MaxDays) {
        trimmed.reserve(TrimCount);
        while (!state.Recent.empty() && static_cast<int>(trimmed.size()) < TrimCount)
            DropOldest(state, trimmed);
    }
    while (!state.Recent.empty() && state.Bytes + entry->MemoryBytes() > cap)
        DropOldest(state, trimmed);
    state.Recent.push_front(day);
    state.Map.insert_or_assign(day, TCachedDay{entry, entry->MemoryBytes(), state.Recent.begin()});
    state.Bytes += entry->MemoryBytes();
    return entry;
}

void TQV2Cache::ReadSeries(TIntDate day, std::span<const TQV2SeriesQuery> queries, std::span<double> values,
                           std::span<bool> found)
{
    TQV2CacheState& state = State();
    const ISettingsPtr settings = CacheSettings();
    IQV2CacheEntryPtr cached;
    {
        std::lock_guard lock(state.Lock);
        const auto it = state.Map.find(day);
        if (it != state.Map.end())
            cached = Touch(state, it->second);
    }
    if (cached) {
        TQuorvaneFile::CheckSeriesSpans(queries.size(), values.size(), found.size());
        for (std::size_t q = 0; q < queries.size(); ++q)
            found[q] = cached->GetEntry().GetSeries(
                queries[q], values.subspan(q * QV2::DispatchPeriods).first<QV2::DispatchPeriods>());
        return;
    }
    ReadDayChecked(*settings, day, [&](const QString& folder) {
        const QString fileName = TQuorvaneFile::FileName(folder, day);
        TFileStreamEx stream(fileName, TQuorvaneFile::ReadDayFile(fileName));
        TQuorvaneFile(day).ReadSeries(stream, queries, values, found);
    });
}

bool TQV2Cache::Contains(TIntDate day)
{
    TQV2CacheState& state = State();
    std::lock_guard lock(state.Lock);
    return state.Map.contains(day);
}

void TQV2Cache::Clear()
{
    TQV2CacheState& state = State();
    std::unordered_map<TIntDate, TCachedDay> dropped;
    {
        std::lock_guard lock(state.Lock);
        dropped.swap(state.Map);
        state.Recent.clear();
        state.Bytes = 0;
    }
    // The days are freed here, outside the lock.
}

int TQV2Cache::Count()
{
    TQV2CacheState& state = State();
    std::lock_guard lock(state.Lock);
    return static_cast<int>(state.Map.size());
}

std::size_t TQV2Cache::MemoryBytes()
{
    TQV2CacheState& state = State();
    std::lock_guard lock(state.Lock);
    return state.Bytes;
}

std::size_t TQV2Cache::MemoryCapBytes()
{
    return MemoryCapOf(*CacheSettings());
}

void TQV2Cache::Finalize()
{
    Clear();
    ISettingsPtr dropped;
    std::lock_guard lock(State().SettingsLock);
    dropped.swap(State().Settings);
}

} // namespace qv
