#include "AtomicFile.h"

#include "SavesInProgress.h"

#include "Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

AtomicFileCalls::TCalls& Calls()
{
    static AtomicFileCalls::TCalls calls;
    return calls;
}

ssize_t SystemWrite(int handle, const void* data, std::size_t size)
{
    return Calls().Write ? Calls().Write(handle, data, size) : ::write(handle, data, size);
}

int SystemSync(int handle)
{
    return Calls().Sync ? Calls().Sync(handle) : ::fsync(handle);
}

int SystemClose(int handle)
{
    return Calls().Close ? Calls().Close(handle) : ::close(handle);
}

QString SaveError(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Cannot save file \"") + QDir::toNativeSeparators(fileName) + QStringLiteral("\". ") + reason;
}

// Thirteen base-36 digits hold any 64-bit number.
constexpr qsizetype RandomDigits = 13;

QByteArray TemporaryName(const QByteArray& target)
{
    return target + '.'
           + QByteArray::number(QRandomGenerator::global()->generate64(), 36).rightJustified(RandomDigits, '0')
           + ".tmp";
}

static_assert(TemporaryNameExtra == 1 + RandomDigits + 4, "the temporary name's digits and \".tmp\"");

// A name TemporaryName makes: "<target>.<thirteen base-36 digits>.tmp" (not one like
// "report.csv.tmp", which could be another program's).
bool IsTemporaryName(std::string_view name)
{
    constexpr std::string_view suffix = ".tmp";
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string_view rest = name.substr(0, name.size() - suffix.size());
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view digits = rest.substr(dot + 1);
    return digits.size() == RandomDigits
           && std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// The temporary files in the folder that no save holds.
int RemoveAbandoned(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return 0;
    const int folderHandle = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        const int handle = ::openat(folderHandle, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (handle < 0)
            continue;
        struct stat st {};
        // Removed while locked here, so a save that just made it and waits for its lock
        // sees the name gone and takes another.
        if (::fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && ::flock(handle, LOCK_EX | LOCK_NB) == 0
            && ::unlinkat(folderHandle, entry->d_name, 0) == 0)
            ++removed;
        ::close(handle);
    }
    ::closedir(dir);
    return removed;
}

// A killed save's leftovers come from a process that has ended, so one look through a
// folder per run of the program finds them: a save does not pay for reading a large
// folder each time.
struct TSweptFolders
{
    std::mutex Lock;
    QSet<QByteArray> Folders;
};

TSweptFolders& SweptFolders()
{
    static auto* swept = new TSweptFolders;
    return *swept;
}

// True the first time for the folder.
bool MarkSwept(const QByteArray& folder)
{
    TSweptFolders& swept = SweptFolders();
    std::lock_guard lock(swept.Lock);
    if (swept.Folders.contains(folder))
        return false;
    swept.Folders.insert(folder);
    return true;
}

} // namespace

AtomicFileCalls::TCalls AtomicFileCalls::Replace(const TCalls& calls)
{
    const TCalls previous = Calls();
    Calls() = calls;
    return previous;
}

TAtomicFile::TAtomicFile(const QString& fileName, TFileAccess access) : FFileName(fileName)
{
    // Counted from before the temporary file exists until it is gone or in place, so
    // that the end of a hung shut-down waits for the save.
    SavesInProgress::Enter();
    try {
        [&] {
            if (fileName.isEmpty())
                Fail(QStringLiteral("No file name given"));
            if (access == TFileAccess::faUserOnly) {
                try {
                    ForceDirectories(QFileInfo(fileName).absolutePath(), access);
                } catch (const Exception& e) {
                    Fail(e.Message());
                }
            }
            // A save through a symbolic link replaces the file it names, and keeps the link.
            const QFileInfo info(fileName);
            const QString canonical = info.isSymLink() ? info.canonicalFilePath() : QString();
            FTarget = QFile::encodeName(canonical.isEmpty() ? fileName : canonical);

            struct stat existing {};
            const bool exists = ::stat(FTarget.constData(), &existing) == 0;
            if (exists && S_ISDIR(existing.st_mode))
                Fail(QStringLiteral("It is a folder"));
            const QByteArray folder = QFile::encodeName(QDir::cleanPath(QFileInfo(QFile::decodeName(FTarget)).absolutePath()));
            if (MarkSwept(folder))
                RemoveAbandoned(folder);
            const mode_t mode = access == TFileAccess::faUserOnly ? 0600 : 0666;
            for (int attempt = 0; FHandle < 0; ++attempt) {
                // Always a file of its own beside the target, never the target itself, even
                // where the folder refuses new files: a direct write could leave a torn file.
                FTemporary = TemporaryName(FTarget);
                FHandle = ::open(FTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                if (FHandle < 0 && (errno != EEXIST || attempt >= 16)) {
                    const int error = errno;
                    FTemporary.clear();
                    FailWithErrno(error);
                }
                if (FHandle < 0)
                    continue;
                // Where the file system has no such locks, no sweep can lock it either, and so
                // none removes it.
                ::flock(FHandle, LOCK_EX);
                struct stat own {};
                if (::fstat(FHandle, &own) == 0 && own.st_nlink == 0 && attempt < 16) {
                    // A sweep took it between its making and the lock.
                    SystemClose(FHandle);
                    FHandle = -1;
                    continue;
                }
                FLockHandle = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
                if (FLockHandle < 0)
                    FailWithErrno(errno);
            }
            // The rights are set before the first byte goes in, so no one else can ever read
            // the content: exactly 0600 for a user's file, the old file's rights for a shared
            // one (a new shared file keeps what the umask left of 0666).
            if (access == TFileAccess::faUserOnly) {
                if (::fchmod(FHandle, 0600) != 0)
                    FailWithErrno(errno);
            } else if (exists && ::fchmod(FHandle, existing.st_mode & 07777) != 0) {
                FailWithErrno(errno);
            }
            FBuffer.reserve(BufferSize);
        }();
    } catch (...) {
        SavesInProgress::Leave();
        throw;
    }
}

TAtomicFile::~TAtomicFile()
{
    Discard();
    SavesInProgress::Leave();
}

void TAtomicFile::Discard() noexcept
{
    if (FHandle >= 0) {
        SystemClose(FHandle);
        FHandle = -1;
    }
    if (!FTemporary.isEmpty()) {
        ::unlink(FTemporary.constData());
        FTemporary.clear();
    }
    if (FLockHandle >= 0) {
        ::close(FLockHandle);
        FLockHandle = -1;
    }
}

void TAtomicFile::Write(QByteArrayView data)
{
    if (FHandle < 0)
        Fail(QStringLiteral("The file is not open for writing"));
    if (data.isEmpty())
        return;
    if (FBuffer.size() + data.size() <= BufferSize) {
        FBuffer.append(data.data(), data.size());
        return;
    }
    WriteOut(FBuffer.constData(), FBuffer.size());
    FBuffer.clear();
    if (data.size() >= BufferSize)
        WriteOut(data.data(), data.size());
    else
        FBuffer.append(data.data(), data.size());
}

void TAtomicFile::WriteOut(const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = SystemWrite(FHandle, data, static_cast<std::size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailWithErrno(errno);
        }
        if (n == 0)
            FailWithErrno(ENOSPC);
        data += n;
        size -= n;
    }
}

void TAtomicFile::Commit()
{
    if (FHandle < 0)
        Fail(QStringLiteral("The file is not open for writing"));
    WriteOut(FBuffer.constData(), FBuffer.size());
    FBuffer.clear();
    // A file system may report a full disk only when the data reaches it.
    if (SystemSync(FHandle) != 0)
        FailWithErrno(errno);
    const int handle = FHandle;
    FHandle = -1;
    if (SystemClose(handle) != 0)
        FailWithErrno(errno);
    if (::rename(FTemporary.constData(), FTarget.constData()) != 0)
        FailWithErrno(errno);
    FTemporary.clear();
    ::close(FLockHandle);
    FLockHandle = -1;
    // The new name lasts through a crash once the folder is synced too; the file is
    // in place whatever this gives, so a failure here is no failure of the save.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(FTarget)).absolutePath());
    const int folderHandle = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderHandle >= 0) {
        ::fsync(folderHandle);
        ::close(folderHandle);
    }
}

void TAtomicFile::FailWithErrno(int error)
{
    Fail(qt_error_string(error));
}

void TAtomicFile::Fail(const QString& reason)
{
    Discard();
    throw EInOutError(SaveError(FFileName, reason));
}

bool FitsSavedName(const QString& fileName)
{
    return QFile::encodeName(QFileInfo(fileName).fileName()).size() + TemporaryNameExtra <= NAME_MAX;
}

void SaveFileAtomically(const QString& fileName, QByteArrayView data, TFileAccess access)
{
    TAtomicFile file(fileName, access);
    file.Write(data);
    file.Commit();
}

int RemoveAbandonedSaves(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    MarkSwept(path);
    return RemoveAbandoned(path);
}

void ForceDirectories(const QString& folder, TFileAccess access)
{
    if (folder.isEmpty())
        throw EInOutError(QStringLiteral("Cannot create folder \"\". No folder name given"));
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    const mode_t mode = access == TFileAccess::faUserOnly ? 0700 : 0777;
    for (const QString& dir : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(dir);
        if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST) {
            const int error = errno;
            throw EInOutError(QStringLiteral("Cannot create folder \"") + QDir::toNativeSeparators(dir) +
                              QStringLiteral("\". ") + qt_error_string(error));
        }
        // The process's umask may have taken bits away, never added any; set it exactly.
        if (access == TFileAccess::faUserOnly)
            ::chmod(native.constData(), mode);
    }
    if (!QFileInfo(folder).isDir())
        throw EInOutError(QStringLiteral("Cannot create folder \"") + QDir::toNativeSeparators(folder) +
                          QStringLiteral("\". A file of that name is in the way"));
}

} // namespace qv
