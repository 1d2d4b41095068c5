/*
 * Gives tests a private home and environment, the folders for their input and output, a small zip
 * reader and a bounded wait on the event loop. The home path is kept in one process-wide string,
 * set along with the environment variables. Folder lookups read the environment afresh on each
 * call.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <zlib.h>

#include <cstdint>

namespace qv::test {

namespace {

QString g_home;

// Starts at the highest byte, so the bytes 34 12 give 0x1234. The caller makes sure that at +
// bytes lies within b.
std::uint32_t Le(const QByteArray& b, qsizetype at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

} // namespace

QString TestHome() { return g_home; }
void SetTestHome(const QString& path) { g_home = path; }

// Call before the application object is constructed, since Qt picks its platform plugin then; a
// platform already chosen in the environment is kept.
void PrepareTestProcess(const QString& path)
{
    qputenv("HOME", path.toUtf8());
    qputenv("XDG_DATA_HOME", (path + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (path + "/.config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (path + "/run").toUtf8());
    QDir().mkpath(path + "/run");
    QFile::setPermissions(path + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SetTestHome(path);
}

QString ScreenshotFolder()
{
    const QString base = qEnvironmentVariableIsEmpty("QV_TEST_OUTPUT_DIR") ? QDir::currentPath()
                                                                           : qEnvironmentVariable("QV_TEST_OUTPUT_DIR");
    const QString folder = QDir(base).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return folder;
}

QString FixturesDir() { return QStringLiteral(QV_FIXTURES_DIR); }

QString RealSamplesDir()
{
    // The built-in default applies only when the variable is unset; setting it to an empty string
    // turns the samples off.
    QString shared = qEnvironmentVariable("QV_SHARED_DIR", QStringLiteral(QV_DEFAULT_SHARED_DIR));
    if (shared.isEmpty())
        return {};
    QString dir = QDir(shared).filePath("real-samples");
    return QFileInfo(dir).isDir() ? dir : QString();
}

QByteArray FirstZipEntry(const QByteArray& zip)
{
    const qsizetype eocd = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > zip.size())
        return {};
    const qsizetype central = Le(zip, eocd + 16, 4);
    if (central + 46 > zip.size() || Le(zip, central, 4) != 0x02014b50)
        return {};
    // Sizes come from the central directory because a local header may hold zeros when they are
    // written after the data.
    const std::uint32_t method = Le(zip, central + 10, 2);
    const std::uint32_t packed = Le(zip, central + 20, 4);
    const std::uint32_t size = Le(zip, central + 24, 4);
    const qsizetype local = Le(zip, central + 42, 4);
    // The local header has its own name and extra lengths: at offset 0 with a 5-byte name and no
    // extra field, data starts at 35.
    const qsizetype data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    if (data + packed > zip.size())
        return {};
    if (method == 0)
        return zip.mid(data, packed);
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    z_stream z{};
    // Negative window bits select raw deflate, as zip entries carry no zlib header.
    if (method != 8 || inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.constData() + data));
    z.avail_in = packed;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = size;
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

bool ProcessEventsUntil(const std::function<bool()>& done)
{
    // The condition is tested before the deadline, so success in the last pass still counts.
    const QDeadlineTimer bound(60000);
    while (!done()) {
        if (bound.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace qv::test
