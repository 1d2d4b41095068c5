#include "QV2Cache.h"

#include "Container.h"
#include "Exception.h"
#include "Logger.h"
#include "Settings.h"

#include <QFile>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace qv {

namespace {

struct TQV2CacheState
{
    std::recursive_mutex Lock;
    std::unordered_map<TIntDate, IQV2CacheEntryPtr> Map;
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

} // namespace

QString QV2FolderOf(ISettings& settings)
{
    const QString folder = settings.GetDataFolderPath(TDataFolder::fdTimeseries);
    if (folder.isEmpty())
        throw EInOutError(QStringLiteral("The qv2 folder is not set (setting ")
                          + TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries) + QStringLiteral(")"));
    return folder;
}

TQV2CacheEntry::TQV2CacheEntry(std::unique_ptr<TQuorvaneFile> entry) : FEntry(std::move(entry)) {}

IQV2CacheEntryPtr TQV2Cache::GetEntry(TIntDate day)
{
    TQV2CacheState& state = State();
    const ISettingsPtr settings = CacheSettings();
    {
        std::lock_guard lock(state.Lock);
        const auto it = state.Map.find(day);
        if (it != state.Map.end())
            return it->second;
    }

    std::unique_ptr<TQuorvaneFile> file;
    try {
        file = TQuorvaneFile::CreateFromFile(QV2FolderOf(*settings), day);
    } catch (const EInvalidOp& e) {
        // A damaged file would fail every later load: remove it so it is fetched again.
        const QString fileName = TQuorvaneFile::FileName(QV2FolderOf(*settings), day);
        QFile::remove(fileName);
        Logger::GetLogger(QStringLiteral("TQV2Cache"))->Warn(QStringLiteral("Deleted damaged qv2 file ") + fileName, e);
        throw;
    }

    // Declared before the lock, so a copy that lost the race and the trimmed days are
    // freed after it is released.
    std::vector<IQV2CacheEntryPtr> trimmed;
    std::lock_guard lock(state.Lock);
    const auto it = state.Map.find(day);
    if (it != state.Map.end())
        return it->second;
    if (static_cast<int>(state.Map.size()) > MaxDays) {
        trimmed.reserve(TrimCount);
        for (auto next = state.Map.begin(); next != state.Map.end() && static_cast<int>(trimmed.size()) < TrimCount;) {
            trimmed.push_back(std::move(next->second));
            next = state.Map.erase(next);
        }
    }
    auto entry = std::make_shared<TQV2CacheEntry>(std::move(file));
    state.Map.insert_or_assign(day, entry);
    return entry;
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
    std::unordered_map<TIntDate, IQV2CacheEntryPtr> dropped;
    {
        std::lock_guard lock(state.Lock);
        dropped.swap(state.Map);
    }
    // The days are freed here, outside the lock.
}

int TQV2Cache::Count()
{
    TQV2CacheState& state = State();
    std::lock_guard lock(state.Lock);
    return static_cast<int>(state.Map.size());
}

void TQV2Cache::Finalize()
{
    Clear();
    ISettingsPtr dropped;
    std::lock_guard lock(State().SettingsLock);
    dropped.swap(State().Settings);
}

} // namespace qv
