#include "TransportTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif

namespace qv::test {

namespace {

void Le(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct TPackedEntry
{
    QByteArray Name;
    QByteArray Packed;
    std::uint32_t Size;
    std::uint32_t Crc;
    bool Deflated;
};

QByteArray MakeZip(const std::vector<TPackedEntry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const TPackedEntry& e : entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto packedSize = static_cast<std::uint32_t>(e.Packed.size());
        const auto nameSize = static_cast<std::uint32_t>(e.Name.size());
        const std::uint32_t method = e.Deflated ? 8 : 0;
        Le(out, 0x04034b50, 4);
        Le(out, 20, 2);
        Le(out, 0, 2);
        Le(out, method, 2);
        Le(out, 0, 2);
        Le(out, 0x21, 2);
        Le(out, e.Crc, 4);
        Le(out, packedSize, 4);
        Le(out, e.Size, 4);
        Le(out, nameSize, 2);
        Le(out, 0, 2);
        out += e.Name;
        out += e.Packed;

        Le(central, 0x02014b50, 4);
        Le(central, 20, 2);
        Le(central, 20, 2);
        Le(central, 0, 2);
        Le(central, method, 2);
        Le(central, 0, 2);
        Le(central, 0x21, 2);
        Le(central, e.Crc, 4);
        Le(central, packedSize, 4);
        Le(central, e.Size, 4);
        Le(central, nameSize, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 2);
        Le(central, 0, 4);
        Le(central, offset, 4);
        central += e.Name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    Le(out, 0x06054b50, 4);
    Le(out, 0, 2);
    Le(out, 0, 2);
    Le(out, static_cast<std::uint32_t>(entries.size()), 2);
    Le(out, static_cast<std::uint32_t>(entries.size()), 2);
    Le(out, static_cast<std::uint32_t>(central.size()), 4);
    Le(out, centralOffset, 4);
    Le(out, 0, 2);
    return out;
}

} // namespace

QByteArray MakeStoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    std::vector<TPackedEntry> packed;
    for (const auto& [name, data] : entries)
        packed.push_back({name, data, static_cast<std::uint32_t>(data.size()),
                          static_cast<std::uint32_t>(
                              crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()))),
                          false});
    return MakeZip(packed);
}

QByteArray MakeDeflatedZip(const std::vector<std::pair<QByteArray, TByteRun>>& entries)
{
    std::vector<TPackedEntry> packed;
    for (const auto& [name, run] : entries) {
        z_stream z{};
        // Runs of one byte: the run-length strategy packs them near deflate's 1032:1 at speed.
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_RLE);
        const QByteArray block(1 << 20, run.Byte);
        QByteArray out;
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        std::uint32_t crc = 0;
        qint64 left = run.Size;
        int flush = Z_NO_FLUSH;
        do {
            const auto piece = static_cast<uInt>(std::min<qint64>(left, block.size()));
            crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), piece));
            left -= piece;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
            z.avail_in = piece;
            do {
                z.next_out = reinterpret_cast<Bytef*>(chunk.data());
                z.avail_out = static_cast<uInt>(chunk.size());
                deflate(&z, flush);
                out.append(chunk.constData(), chunk.size() - static_cast<qsizetype>(z.avail_out));
            } while (z.avail_out == 0);
        } while (flush != Z_FINISH);
        deflateEnd(&z);
        packed.push_back({name, out, static_cast<std::uint32_t>(run.Size), crc, true});
    }
    return MakeZip(packed);
}

TTmpfsRun RunOnTmpfs(const char* testName, const char* options)
{
    static const char* const Variable = "QV_TRANSPORT_TMPFS";
    TTmpfsRun run;
    const QByteArray mountPoint = qgetenv(Variable);
    if (!mountPoint.isEmpty()) {
        run.InChild = true;
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, options) != 0) {
            run.SkipReason = QStringLiteral("Skipped: a tmpfs cannot be mounted here: ") +
                             QString::fromLocal8Bit(std::strerror(errno));
            return run;
        }
        run.MountPoint = QFile::decodeName(mountPoint);
        return run;
    }
    if (::geteuid() != 0) {
        run.SkipReason = QStringLiteral("Skipped: mounting a tmpfs takes root");
        return run;
    }
#ifdef QV_THREAD_SANITIZER
    run.SkipReason = QStringLiteral("Skipped: no child run under the thread sanitizer, whose threads a fork cannot carry");
    return run;
#endif
    // This test again, in a mount namespace of its own, where the tmpfs goes away with
    // the child.
    QTemporaryDir point;
    if (!point.isValid()) {
        ADD_FAILURE() << "no folder for the mount point";
        return run;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(Variable), point.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                            QStringLiteral("private"), QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=") + QString::fromLatin1(testName)});
    if (!child.waitForStarted()) {
        run.SkipReason = QStringLiteral("Skipped: unshare cannot be run here: ") + child.errorString();
        return run;
    }
    if (!child.waitForFinished(300000)) {
        ADD_FAILURE() << "the child run did not end";
        return run;
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (output.startsWith(u"unshare:")) {
        run.SkipReason = QStringLiteral("Skipped: no private mount namespace here: ") + output;
        return run;
    }
    if (output.contains(u"[  SKIPPED ]")) {
        run.SkipReason = output.section(QStringLiteral("Skipped"), 1).left(300);
        return run;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test")) << output.toStdString();
    return run;
}

} // namespace qv::test
