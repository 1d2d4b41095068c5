#pragma once
// Small helpers many subsystems use: files and folders, process memory, the shell,
// text helpers, string-list loading, a band counter, a quantity budget and a task
// schedule.

#include "StringList.h"
#include "ZuExceptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>

namespace qv {

// Opens files and folders with the desktop's programs. The core has no desktop: the
// GUI implements this and registers it in the container (TContainer::Global(), as
// IShell) at start-up.
class IShell
{
public:
    virtual ~IShell() = default;
    // The file's associated program; true when the desktop accepted the request.
    virtual bool OpenFile(const QString& fileName) = 0;
    // The folder in the file manager; true when the desktop accepted the request.
    virtual bool BrowsePath(const QString& pathName) = 0;
};
using IShellPtr = std::shared_ptr<IShell>;

// Folder identifiers of GetSystemPath. The numbers are those the program has always
// stored and passed; SpecialFolder::FlagCreate may be added to create a missing folder.
namespace SpecialFolder {
constexpr int Desktop = 0x00;
constexpr int Personal = 0x05; // the user's documents
constexpr int MyMusic = 0x0D;
constexpr int MyVideo = 0x0E;
constexpr int DesktopDirectory = 0x10;
constexpr int AppData = 0x1A;      // roaming application data
constexpr int LocalAppData = 0x1C; // local application data
constexpr int MyPictures = 0x27;
constexpr int Profile = 0x28;
constexpr int CommonDocuments = 0x2E;
constexpr int FlagCreate = 0x8000;
constexpr int FlagMask = 0xFF00;
} // namespace SpecialFolder

class TUtils
{
public:
    TUtils() = delete;

    // Adds (without clearing) every entry of folder matching pattern, directories
    // included, in the order the file system lists them. Names match without regard
    // to case, and "*.*" matches every name, as it always has.
    static void ListFiles(const QString& folder, const QString& pattern, TStringList& list, bool includePath);
    // The resident set size of this process in bytes; -1 when it cannot be read.
    static std::int64_t MemoryUsage();
    // Linux has no mandatory locks, so "in use" is best effort: the file exists and
    // cannot be opened for reading and writing, or another open file holds an
    // advisory lock on it (flock or fcntl). Writers of shared files replace them
    // atomically, so a reader never sees half a file either way. Never raises.
    static bool IsFileInUse(const QString& fileName);
    static bool IsFileInUse(std::span<const QString> fileNames);
    // Polls every 100 ms on the monotonic clock; true as soon as the file is free or
    // missing, false when maxWaitTime milliseconds ran out.
    static bool WaitForFileNotInUse(const QString& fileName, std::uint32_t maxWaitTime);
    static QString GetExeDirectory();
    // The XDG or home folder standing in for the identifier; empty for an identifier
    // with no counterpart here, or when the folder is missing and cannot be made with
    // FlagCreate. Never raises.
    static QString GetSystemPath(int specialFolder);
    // The report beside the executable, else in appDataSubDir of the roaming
    // application-data folder, else empty.
    static QString GetErrorReportFile(const QString& errorReportFileName, const QString& appDataSubDir);
    // Raises EUnexpectedException when no shell is registered (a run without GUI);
    // otherwise the shell's answer.
    static bool OpenFile(const QString& fileName);
    static bool BrowsePath(const QString& pathName);
    // There is no service manager for this program on Linux: always raises EOSError.
    [[noreturn]] static void SetServiceDescription(const QString& serviceName, const QString& serviceDescription);
    static QString Join(const QList<std::int32_t>& list, const QString& separator);
    // Raises EInOutError when the file cannot be opened.
    static std::int64_t FileSize(const QString& fileName);
};

namespace ZuUtils {
QString HtmlLink(const QString& url, const QString& caption);
// A sort comparison where NaN means missing: mode 0 puts it first, 1 last, 2 treats it
// as zero. Values equal within a relative 1E-12 compare equal.
int CompareFloatNaN(double a, double b, int mode);
// True sorts before false.
int CompareBoolean(bool a, bool b);
QString PluralOf(const QString& noun);
QString Pluralise(int count, const QString& noun, bool showCount = true);
} // namespace ZuUtils

// Loading string lists from files. Linux has no share modes: files are opened for
// reading and never lock anybody out.
namespace TStringsHelper {
void SetStrings(TStringList& strings, std::span<const QString> values);
// The string list's own loading: replaces the lines; raises EInOutError when the
// file cannot be read, leaving the list as it was.
void LoadFromFileShared(TStringList& strings, const QString& fileName);
// lineCount 0: as LoadFromFileShared. Otherwise appends the first lineCount lines, or
// the last -lineCount lines, of the file (UTF-8 unless a byte-order mark says
// otherwise); only the part of the file needed is read. Raises EInOutError when the
// file cannot be opened.
void LoadLines(TStringList& strings, const QString& fileName, int lineCount);
} // namespace TStringsHelper

class TCounterEnum;

// A counter over a band of integers, walked with Step or enumerated (a copy is
// enumerated, so the counter itself does not move).
struct TCounterInteger
{
    std::int32_t FCurrentValue = 0;
    std::int32_t FStartValue = 0;
    std::int32_t FFinishValue = 0;
    bool FFinished = false;
    std::int32_t FStep = 1;

    // Raises EArgumentException for a step of 0, which would never leave the band.
    void Init(std::int32_t startValue, std::int32_t finishValue, std::int32_t step);
    void Reset();
    // One step past the band after the last one; no move once finished. A band that
    // ends within a step of the integer limits finishes at its last value instead of
    // overflowing.
    std::int32_t Step();
    bool Finished() const { return FFinished; }
    TCounterEnum GetEnumerator() const;
    operator std::int32_t() const { return FCurrentValue; }

    class Iterator;
    Iterator begin() const;
    std::default_sentinel_t end() const { return {}; }

private:
    void UpdateFinished();
};

class TCounterEnum
{
public:
    explicit TCounterEnum(const TCounterInteger& counter) : FCounter(counter) {}
    bool MoveNext();
    std::int32_t GetCurrent() const { return FCounter.FCurrentValue; }

private:
    TCounterInteger FCounter;
    bool FInitialMove = true;
};

class TCounterInteger::Iterator
{
public:
    using value_type = std::int32_t;
    using difference_type = std::ptrdiff_t;

    Iterator() : FEnum(TCounterInteger{}) {}
    explicit Iterator(const TCounterInteger& counter) : FEnum(counter) { FAtEnd = !FEnum.MoveNext(); }
    std::int32_t operator*() const { return FEnum.GetCurrent(); }
    Iterator& operator++()
    {
        FAtEnd = !FEnum.MoveNext();
        return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return FAtEnd; }

private:
    TCounterEnum FEnum;
    bool FAtEnd = true;
};

inline TCounterInteger::Iterator TCounterInteger::begin() const { return Iterator(*this); }

// What is left of a quantity as parts of it are taken in turn.
struct TQuantityBudget
{
    double FTotal = 0;
    double FAvailable = 0;

    void Init(double total);
    // The quantity, or what is left when that is less; what is given is used up.
    double Take(double quantity);
};
// The bid readers' name for it: a slot's availability shared out over the bands.
using TAllowance = TQuantityBudget;

// A monotonic "now" for the task schedule, so that changes of the wall clock
// (daylight saving, a corrected system time) do not move it. Tests inject their own.
using TMonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// When a repeated task is due: at a trigger, no sooner than a wait after its last
// start, and after a failure once a retry wait from the start of the failed run has
// passed.
//
// Each event keeps its time on the monotonic clock, for the waits, and its place in
// the keeper's own order of events, for which came last: two events in one clock
// tick are still told apart, so a run that fails at once is seen as failed after its
// start and is retried, and a trigger straight after a success is not lost.
struct TTaskKeeper
{
    struct TEvent
    {
        std::chrono::steady_clock::time_point Time{};
        std::uint64_t Order = 0; // 0: never happened

        friend bool operator>(const TEvent& a, const TEvent& b) { return a.Order > b.Order; }
        bool Never() const { return Order == 0; }
    };

    std::int32_t FWaitBetweenRunsSeconds = 0;
    std::int32_t FWaitBetweenRetrySeconds = 0;
    TEvent FLastTrigger;
    TEvent FLastStarted;
    TEvent FLastSuccess;
    TEvent FLastFailure;
    // A failure before this asks for no retry; the failed run has still ended.
    TEvent FLastRetryCancel;
    std::int32_t FFailureCount = 0;
    std::uint64_t FLastOrder = 0;
    TMonotonicClock FClock;

    // An empty clock means the steady clock.
    static TTaskKeeper Create(std::int32_t waitBetweenRunsSeconds, std::int32_t waitBetweenRetrySeconds,
                              TMonotonicClock clock = {});

    void Trigger();
    // These raise EUnexpectedException and leave the keeper as it was when refused.
    void RunStarted();
    void RunSucceeded();
    void RunFailed();
    // The failed run is not retried: the task is idle until the next trigger.
    void CancelFailureRetry();

    bool IsPending() const;
    bool IsRunning() const;
    bool IsRunDue() const;
    bool NeverTriggered() const { return FLastTrigger.Never(); }
    bool NeverSucceeded() const { return FLastSuccess.Never(); }

private:
    std::chrono::steady_clock::time_point Now() const;
    TEvent NextEvent();
    // The last run failed and its retry was not cancelled.
    bool RetryPending() const;
};

} // namespace qv
