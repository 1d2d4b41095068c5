#pragma once
// The process-wide day cache: every reader of a qv2 market day shares one loaded copy
// of its file. The cache only loads files already in the qv2 folder (the settings'
// Timeseries folder); making a day present is the qv2 downloader's job.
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

private:
    std::unique_ptr<TQuorvaneFile> FEntry;
};

class TQV2Cache
{
public:
    TQV2Cache() = delete;

    // A map holding more than MaxDays when a new day is to be added first loses
    // TrimCount days, in the map's own order.
    static constexpr int MaxDays = 500;
    static constexpr int TrimCount = 134;

    // The cached day, else its file loaded from the qv2 folder; never empty. A missing
    // or unreadable file raises the open error and deletes nothing. A damaged file
    // (the EInvalidOp family) is deleted, so that the next request downloads it again,
    // and its error is raised. The map is unchanged by a failed load.
    static IQV2CacheEntryPtr GetEntry(TIntDate day);
    static bool Contains(TIntDate day);
    // Entries that readers hold stay valid until they let go.
    static void Clear();
    static int Count();
    // Shut-down: clears the map and drops the settings reference taken at first use.
    static void Finalize();
};

} // namespace qv
