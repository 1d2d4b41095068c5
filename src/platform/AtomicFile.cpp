#include "AtomicFile.h"

#include "Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

namespace qv {

namespace {

constexpr QFile::Permissions UserOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

QString SaveError(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Cannot save file \"") + QDir::toNativeSeparators(fileName) + QStringLiteral("\". ") + reason;
}

} // namespace

TAtomicFile::TAtomicFile(const QString& fileName, TFileAccess access) : FFileName(fileName), FFile(fileName)
{
    if (fileName.isEmpty())
        Fail(QStringLiteral("No file name given"));
    if (access == TFileAccess::faUserOnly) {
        try {
            ForceDirectories(QFileInfo(fileName).absolutePath(), access);
        } catch (const Exception& e) {
            Fail(e.Message());
        }
    }
    // A temporary file beside the target, never the target itself, even where the
    // folder refuses new files: a direct write could leave a torn file behind.
    FFile.setDirectWriteFallback(false);
    if (!FFile.open(QIODevice::WriteOnly))
        Fail(FFile.errorString());
    // Before the first byte goes in, so no one else can ever read the content.
    if (access == TFileAccess::faUserOnly && !FFile.setPermissions(UserOnlyFile))
        Fail(FFile.errorString());
}

TAtomicFile::~TAtomicFile()
{
    if (FFile.isOpen())
        FFile.cancelWriting();
}

void TAtomicFile::Write(QByteArrayView data)
{
    if (data.isEmpty())
        return;
    if (FFile.write(data.data(), data.size()) != data.size())
        Fail(FFile.errorString());
}

void TAtomicFile::Commit()
{
    // A write QSaveFile buffered may fail only now, on the flush, and commit() would
    // still put the short file in place.
    if (!FFile.flush() || FFile.error() != QFileDevice::NoError)
        Fail(FFile.errorString());
    if (!FFile.commit())
        Fail(FFile.errorString());
}

void TAtomicFile::Fail(const QString& reason)
{
    if (FFile.isOpen())
        FFile.cancelWriting();
    throw EInOutError(SaveError(FFileName, reason));
}

void SaveFileAtomically(const QString& fileName, QByteArrayView data, TFileAccess access)
{
    TAtomicFile file(fileName, access);
    file.Write(data);
    file.Commit();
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
