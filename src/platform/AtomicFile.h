#pragma once
// Saving a file so that a failure never leaves it half written: the bytes go to a
// temporary file beside the target, which replaces the target only once every write,
// the flush and the sync to disk have succeeded. Every save of the program goes through
// here; a failure raises EInOutError naming the file and the system's reason, removes
// the temporary file and leaves the target byte for byte as it was.
//
// A save holds a lock on its temporary file ("<target>.<random>.tmp") from its creation
// to its end; the lock goes with the process, so a temporary file nobody holds is what
// a killed save left. The first save into a folder in a run of the program removes
// those of the folder (so the next save of a file after a crash finds none), as does
// RemoveAbandonedSaves.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace qv {

// Who may read a saved file. faUserOnly is for the user's settings, keys and logs:
// the file is made readable by the user alone (0600, also when it existed before with
// wider rights), and the folders missing on its way are created 0700. faShared keeps
// an existing file's rights, gives a new one the process's default, and creates no
// folders: a missing folder is an error.
enum class TFileAccess : std::uint8_t { faShared, faUserOnly };

class TAtomicFile
{
public:
    // Bytes gathered before they go to the disk.
    static constexpr qsizetype BufferSize = 64 * 1024;

    // Opens the temporary file; raises EInOutError naming the path and the reason.
    explicit TAtomicFile(const QString& fileName, TFileAccess access = TFileAccess::faShared);
    // Without a Commit the temporary file is dropped and the target stays as it was.
    ~TAtomicFile();

    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    void Write(QByteArrayView data);
    // Writes what is buffered, syncs and replaces the target. On failure the target is
    // intact and EInOutError is raised.
    void Commit();

    const QString& FileName() const noexcept { return FFileName; }

private:
    void WriteOut(const char* data, qsizetype size);
    void Discard() noexcept;
    [[noreturn]] void Fail(const QString& reason);
    [[noreturn]] void FailWithErrno(int error);

    QString FFileName;
    QByteArray FTarget;    // the file replaced: the target, or what its symbolic link names
    QByteArray FTemporary; // empty once renamed or removed
    int FHandle = -1;
    // The temporary file's lock outlives FHandle, which is closed before the rename.
    int FLockHandle = -1;
    QByteArray FBuffer;
};

// What a save's temporary name adds to its target's name ("." and thirteen digits and
// ".tmp"), in bytes.
constexpr qsizetype TemporaryNameExtra = 18;
// Whether the file (its last part) can be saved at all: its temporary file's name fits
// the file system's limit on one name.
bool FitsSavedName(const QString& fileName);

// The whole content at once.
void SaveFileAtomically(const QString& fileName, QByteArrayView data,
                        TFileAccess access = TFileAccess::faShared);

// Removes the temporary files that saves killed half way left in the folder (not in
// its sub-folders), leaving those of saves still running; gives how many went. Never
// raises: what cannot be removed stays. Later saves into the folder do not look again.
int RemoveAbandonedSaves(const QString& folder);

// Creates a folder with every missing parent; with faUserOnly each folder it creates is
// made 0700 (folders that already exist are left alone). Raises EInOutError.
void ForceDirectories(const QString& folder, TFileAccess access = TFileAccess::faShared);

// The system calls the saves make, replaceable so that tests can make any of them fail
// the way a full or broken disk does. Null members take the system's own.
namespace AtomicFileCalls {
struct TCalls
{
    ssize_t (*Write)(int handle, const void* data, std::size_t size) = nullptr;
    int (*Sync)(int handle) = nullptr;
    int (*Close)(int handle) = nullptr;
};
// Replaces the calls until the returned previous set is put back. For tests only: not
// to be changed while another thread saves.
TCalls Replace(const TCalls& calls);
} // namespace AtomicFileCalls

} // namespace qv
