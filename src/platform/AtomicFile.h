#pragma once
// Saving a file so that a failure never leaves it half written: the bytes go to a
// temporary file beside the target, which replaces the target only once it is
// complete and flushed. Every save of the program goes through here.

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>
#include <cstdint>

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
    // Opens the temporary file; raises EInOutError naming the path and the reason.
    explicit TAtomicFile(const QString& fileName, TFileAccess access = TFileAccess::faShared);
    // Without a Commit the temporary file is dropped and the target stays as it was.
    ~TAtomicFile();

    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    void Write(QByteArrayView data);
    // Replaces the target. On failure the target is intact and EInOutError is raised.
    void Commit();

    const QString& FileName() const noexcept { return FFileName; }

private:
    [[noreturn]] void Fail(const QString& reason);

    QString FFileName;
    QSaveFile FFile;
};

// The whole content at once.
void SaveFileAtomically(const QString& fileName, QByteArrayView data,
                        TFileAccess access = TFileAccess::faShared);

// Creates a folder with every missing parent; with faUserOnly each folder it creates is
// made 0700 (folders that already exist are left alone). Raises EInOutError.
void ForceDirectories(const QString& folder, TFileAccess access = TFileAccess::faShared);

} // namespace qv
