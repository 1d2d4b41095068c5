#pragma once
// The process-wide day cache: every reader of a qv2 market day shares one loaded copy
// of its file. The cache only loads files already in the qv2 folder (the settings'
// Timeseries folder); making a day present is the qv2 downloader's job.
//
// The cache is bounded twice: by the memory its days hold (the setting
// "QV2CacheMegabytes", 512 MB unless set) and by a count of days. Either bound drops
// the least recently used days first.
//
// One lock guards the map and is held only for lookups, the trim and the insertion,
// never while a file is read, so a slow load of one day never blocks the others. Two
// threads loading the same day both read it; the first to insert wins and the other
// drops its copy, so both end with the one entry.

#include "ZuQuorvaneFile.h"

#include <QString>

#include <memory>

namespace qv {

class ISettings;

// The folder of the qv2 day files, the settings' Timeseries data folder. Raises
// EInOutError when it is not set, so that no day is looked for in the working folder.
QString QV2FolderOf(ISettings& settings);

// One cached market day. Holders only read the file; it lives until the last holder
// (the map or a reader) lets go, so a trimmed day stays readable by its holders.
class IQV2CacheEntry
{
public:
    virtual ~IQV2CacheEntry() = default;
    virtual const TQuorvaneFile& GetEntry() const = 0;
};
using IQV2CacheEntryPtr = std::shared_ptr<IQV2CacheEntry>;

class TQV2CacheEntry final : public IQV2CacheEntry
{
public:
    // Becomes the file's owner.
    explicit TQV2CacheEntry(std::unique_ptr<TQuorvaneFile> entry);
    const TQuorvaneFile& GetEntry() const override { return *FEntry; }
    // What the day holds in memory, measured once.
    std::size_t MemoryBytes() const noexcept { return FMemoryBytes; }

private:
    std::unique_ptr<TQuorvaneFile> FEntry;
    std::size_t FMemoryBytes;
};

class TQV2Cache
{
public:
    TQV2Cache() = delete;

    // A map holding more than MaxDays when a new day is to be added first loses
    // TrimCount days, the least recently used.
    static constexpr int MaxDays = 500;
    static constexpr int TrimCount = 134;
    // The memory cap's setting, in megabytes, and its default; a value below 1 means
    // the default.
    static inline const QString MemoryCapSetting = QStringLiteral("QV2CacheMegabytes");
    static constexpr int DefaultMemoryCapMegabytes = 512;

    // The cached day, else its file loaded from the qv2 folder; never empty. Before a
    // loaded day goes in, the least recently used days leave until it fits under the
    // memory cap; a day larger than the cap by itself is handed out but not kept. A missing
    // or unreadable file raises the open error and deletes nothing. A damaged file
    // (the EInvalidOp family) is deleted, so that the next request downloads it again,
    // and its error is raised. The map is unchanged by a failed load.
    static IQV2CacheEntryPtr GetEntry(TIntDate day);
    // The values of the queries on a day, as TQuorvaneFile::ReadSeries gives them: from
    // the cached day when there is one, else read selectively from its file, which is
    // then not cached. Raises as GetEntry does, and deletes a damaged file as it does.
    static void ReadSeries(TIntDate day, std::span<const TQV2SeriesQuery> queries, std::span<double> values,
                           std::span<bool> found);
    static bool Contains(TIntDate day);
    // Entries that readers hold stay valid until they let go.
    static void Clear();
    static int Count();
    // The bytes the cached days hold, and the cap they are kept under.
    static std::size_t MemoryBytes();
    static std::size_t MemoryCapBytes();
    // Shut-down: clears the map and drops the settings reference taken at first use.
    static void Finalize();
};

} // namespace qv
