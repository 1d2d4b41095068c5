/*
 * Reads one entry of a zip archive, either as a stream through QIODevice::read or whole into one
 * buffer. Both constructors hand a libzip archive to TState::Open, which finds the entry, checks
 * its declared size and decides whether raw deflate data is inflated here or libzip does the
 * decoding. Read counts the bytes it hands out and carries a CRC along, and CheckEnd compares both
 * with the directory once the end is reached. ReadWhole takes a shortcut through libdeflate while
 * nothing has been read yet, and otherwise loops over read(). The position moves forward only, so
 * a device serves one pass over its entry.
 */
#include "ZuZipEntry.h"

#include "Exception.h"
#include "Paths.h"
#include "ZuCompression.h"
#include "ZuCrc32.h"

#include <QFile>

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qv {

namespace ZuZipEntry {

// The archive is only read, so there is nothing to write back. Unlike zip_close, zip_discard
// cannot fail and leave the archive allocated.
struct TArchiveClose { void operator()(zip_t* z) const { zip_discard(z); } };
struct TEntryClose { void operator()(zip_file_t* f) const { zip_fclose(f); } };

// Compressed bytes read from the archive per inflate call: large enough that the
// archive layer's own costs vanish, small beside the parser's block.
constexpr std::size_t InputBlock = 64 * 1024;

} // namespace ZuZipEntry

using ZuZipEntry::InputBlock;

namespace ZuZipEntry {

// A buffer of tens of megabytes costs a page fault per 4 kB on first touch, which takes
// longer than inflating into it; large pages cut the faults 512 times.
void AdviseLargePages(char* data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The start is rounded up and the end down to whole 2 MiB pages, so memory outside the buffer
    // is not touched by the advice. A 6 MiB buffer at address 3 MiB gets it for 4 to 8 MiB; a 1
    // MiB buffer there gets none.
    constexpr std::uintptr_t huge = 2 << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only: failure is harmless
#else
    (void)data;
    (void)size;
#endif
}

} // namespace ZuZipEntry

// What one open entry needs from Open to the last read. Members are destroyed in reverse order, so
// File, declared after Archive, is closed while its archive still stands; keep that order.
struct TZipEntryDevice::TState
{
    QString ArchiveName;
    QString Name;
    std::unique_ptr<zip_t, ZuZipEntry::TArchiveClose> Archive;
    std::unique_ptr<zip_file_t, ZuZipEntry::TEntryClose> File;
    zip_stat_t Stat{};
    // Raw deflate data inflated here (the common case); other methods go through libzip.
    bool OwnInflate = false;
    bool Stored = false;
    // The zeroed fields select zlib's default allocator and say that no input is waiting, which
    // makes the first Read fetch a block.
    z_stream Stream{};
    // Set once inflateInit2 has succeeded, so the destructor does not end a stream that was never
    // started.
    bool StreamReady = false;
    bool Finished = false;
    std::vector<unsigned char> Input;
    std::uint64_t Produced = 0;
    std::uint32_t Crc = 0;

    ~TState()
    {
        if (StreamReady)
            inflateEnd(&Stream);
    }

    [[noreturn]] void Raise(const QString& reason) const
    {
        throw EInOutError(QStringLiteral("Cannot read zip archive \"%1\": %2").arg(ArchiveName, reason));
    }

    // Builds the text without throwing, because Read must report failure through its return value;
    // ReadWhole throws the same text itself.
    QString Damaged(const QString& reason) const
    {
        return QStringLiteral("The zip entry \"%1\" of \"%2\" is damaged: %3").arg(Name, ArchiveName, reason);
    }

    void Open(zip_t* archive, const QString& entryName)
    {
        if (!archive)
            Raise(QStringLiteral("not a readable zip archive"));
        // Owned from here on, so each throw below also closes the archive.
        Archive.reset(archive);
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        zip_int64_t index = -1;
        for (zip_int64_t i = 0; i < count && index < 0; ++i) {
            const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
            if (!raw)
                continue;
            const QString name = QString::fromUtf8(raw);
            // Directories are the names that end in a slash: without a given name, an archive of
            // "data/" and "data/a.csv" yields the second. A given name must match exactly, case
            // included, and the first of several equal names wins.
            if (entryName.isEmpty() ? !name.endsWith(u'/') : name == entryName) {
                index = i;
                Name = name;
            }
        }
        if (index < 0)
            Raise(entryName.isEmpty() ? QStringLiteral("it holds no file")
                                      : QStringLiteral("it holds no entry \"%1\"").arg(entryName));
        zip_stat_init(&Stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &Stat) != 0)
            Raise(QString::fromUtf8(zip_strerror(archive)));
        // Refused on the declared size, before anything is unpacked; a size equal to the ceiling
        // passes. Read and ReadWhole then hold the entry to that declared size, so a directory
        // that understates it gains nothing.
        const qint64 ceiling = ZuCompression::UnzipLimits().EntryBytes;
        if ((Stat.valid & ZIP_STAT_SIZE) && Stat.size > static_cast<zip_uint64_t>(ceiling))
            throw ZuCompression::EZipRefused(
                ArchiveName, QStringLiteral("its entry \"%1\" unpacks to %2 bytes, more than the %3 allowed for one entry")
                                 .arg(PrintableName(Name))
                                 .arg(Stat.size)
                                 .arg(ceiling));
        // An encrypted entry, or one whose directory record lacks one of these fields, sets
        // neither flag. libzip then decodes it, and Read checks its size but computes no CRC.
        const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
        const bool plain = (Stat.valid & needed) == needed && Stat.encryption_method == ZIP_EM_NONE;
        OwnInflate = plain && Stat.comp_method == ZIP_CM_DEFLATE;
        Stored = plain && Stat.comp_method == ZIP_CM_STORE;
        File.reset(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), OwnInflate ? ZIP_FL_COMPRESSED : 0));
        if (!File)
            Raise(QString::fromUtf8(zip_strerror(archive)));
        if (OwnInflate) {
            // Negative window bits mean bare deflate data, the form a zip holds, without zlib's
            // header and trailing checksum. The CRC computed in Read is therefore what catches
            // damage that still inflates.
            if (inflateInit2(&Stream, -MAX_WBITS) != Z_OK)
                Raise(QStringLiteral("zlib could not start"));
            StreamReady = true;
            Input.resize(InputBlock);
        }
    }

    // Checks the whole entry's size, and its CRC where we computed one, once its end is
    // reached (libzip checks the CRC of the methods it inflates itself).
    bool CheckEnd(QString& error, bool withCrc = true) const
    {
        if (Produced != Stat.size) {
            error = Damaged(QStringLiteral("%1 bytes where the directory says %2").arg(Produced).arg(Stat.size));
            return false;
        }
        if (withCrc && Crc != Stat.crc) {
            error = Damaged(QStringLiteral("CRC mismatch"));
            return false;
        }
        return true;
    }

    // Reads the rest of the compressed data to its end and throws it away, so that a read error
    // there still surfaces. It overwrites Input, so it may run only after inflate is done with it.
    bool DrainCompressed(QString& error)
    {
        for (;;) {
            const zip_int64_t n = zip_fread(File.get(), Input.data(), Input.size());
            if (n < 0) {
                error = Damaged(QString::fromUtf8(zip_file_strerror(File.get())));
                return false;
            }
            if (n == 0)
                return true;
        }
    }

    // Returns the bytes written to out, 0 at the end of the entry, or -1 with error filled in. One
    // call may deliver fewer bytes than asked for.
    qint64 Read(char* out, qint64 maxSize, QString& error)
    {
        if (Finished || maxSize <= 0)
            return 0;
        if (!OwnInflate) {
            const zip_int64_t n = zip_fread(File.get(), out, static_cast<zip_uint64_t>(maxSize));
            if (n < 0) {
                error = Damaged(QString::fromUtf8(zip_file_strerror(File.get())));
                return -1;
            }
            Produced += static_cast<std::uint64_t>(n);
            if (Produced > Stat.size) {
                error = Damaged(QStringLiteral("more bytes than the directory says"));
                return -1;
            }
            if (Stored)
                Crc = ZuCrc32::Update(Crc, out, static_cast<std::size_t>(n));
            // The end shows only as a read of 0 bytes, so a reader that stops at the last byte
            // never gets the final size and CRC check. ReadWhole asks for one byte more for this
            // reason.
            if (n == 0) {
                Finished = true;
                if (!CheckEnd(error, Stored))
                    return -1;
            }
            return n;
        }
        Stream.next_out = reinterpret_cast<Bytef*>(out);
        // zlib counts in 32 bits, so a larger request is cut to 1 GiB and the caller reads again
        // for the rest.
        Stream.avail_out = static_cast<uInt>(std::min<qint64>(maxSize, 1 << 30));
        // Input that does not fit into out stays in Stream for the next call, with next_in
        // pointing into Input; resizing Input between calls would leave that pointer dangling.
        while (Stream.avail_out > 0) {
            if (Stream.avail_in == 0) {
                const zip_int64_t n = zip_fread(File.get(), Input.data(), Input.size());
                if (n < 0) {
                    error = Damaged(QString::fromUtf8(zip_file_strerror(File.get())));
                    return -1;
                }
                Stream.next_in = Input.data();
                Stream.avail_in = static_cast<uInt>(n);
                if (n == 0) {
                    error = Damaged(QStringLiteral("the compressed data ends early"));
                    return -1;
                }
            }
            const int rc = inflate(&Stream, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                Finished = true;
                // The whole read takes every compressed byte the directory gives, so the
                // stream must too: a directory that claims more than the archive holds
                // fails both, whatever follows the deflate end is ignored by both.
                if (!DrainCompressed(error))
                    return -1;
                break;
            }
            // Z_BUF_ERROR only says that no progress was possible with the present buffers; the
            // loop then fetches more input.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                error = Damaged(QString::fromUtf8(Stream.msg ? Stream.msg : "bad compressed data"));
                return -1;
            }
        }
        const auto n = static_cast<std::size_t>(reinterpret_cast<char*>(Stream.next_out) - out);
        Produced += n;
        // Checked as the bytes come: a reader that does not stop on its own (the CSV
        // parser) would otherwise take a bomb whole.
        if (Produced > Stat.size) {
            error = Damaged(QStringLiteral("more bytes than the directory says"));
            return -1;
        }
        Crc = ZuCrc32::Update(Crc, out, n);
        if (Finished && !CheckEnd(error))
            return -1;
        return static_cast<qint64>(n);
    }
};

TZipEntryDevice::TZipEntryDevice(const QString& ZipFileName, const QString& EntryName) : F(std::make_unique<TState>())
{
    F->ArchiveName = ZipFileName;
    int error = 0;
    F->Open(zip_open(QFile::encodeName(ZipFileName).constData(), ZIP_RDONLY, &error), EntryName);
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TZipEntryDevice::TZipEntryDevice(QByteArrayView Data, const QString& EntryName) : F(std::make_unique<TState>())
{
    F->ArchiveName = QStringLiteral("(data)");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(Data.data(), static_cast<zip_uint64_t>(Data.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // A successful open hands the source over to the archive; after a failed one it is still ours
    // to free. Open raises on the null archive.
    if (source && !archive)
        zip_source_free(source);
    zip_error_fini(&error);
    F->Open(archive, EntryName);
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TZipEntryDevice::~TZipEntryDevice() = default;

const QString& TZipEntryDevice::EntryName() const
{
    return F->Name;
}

qint64 TZipEntryDevice::EntrySize() const
{
    return static_cast<qint64>(F->Stat.size);
}

QString TZipEntryDevice::SourceName() const
{
    return F->ArchiveName + u':' + F->Name;
}

qint64 TZipEntryDevice::readData(char* data, qint64 maxSize)
{
    QString error;
    const qint64 n = F->Read(data, maxSize, error);
    if (n < 0)
        setErrorString(error);
    return n;
}

QByteArray TZipEntryDevice::ReadWhole(qint64 MaxSize)
{
    TState& f = *F;
    const auto size = static_cast<qint64>(f.Stat.size);
    // A directory size beyond the signed 64-bit range turns negative in the cast, which the second
    // test catches before the buffer is allocated.
    if (size > MaxSize || size < 0)
        throw EInOutError(QStringLiteral("The zip entry \"%1\" of \"%2\" is too large to read whole: %3 bytes")
                              .arg(f.Name, f.ArchiveName)
                              .arg(f.Stat.size));
    QByteArray result(static_cast<qsizetype>(size), Qt::Uninitialized);
    // Has to come before the first write, since it bears on how pages are supplied when first
    // touched; the uninitialized buffer has not touched them yet.
    ZuZipEntry::AdviseLargePages(result.data(), static_cast<std::size_t>(size));
    // Needs an untouched entry. After a partial read the loop below runs instead, finds fewer
    // bytes than the directory says and raises.
    if (f.OwnInflate && f.Produced == 0 && f.Stream.total_in == 0 && (f.Stat.valid & ZIP_STAT_COMP_SIZE)) {
        // Deflate expands at most 1032 times: a directory that says more is wrong.
        if (f.Stat.size / 1032 > f.Stat.comp_size + 1)
            throw EInOutError(f.Damaged(QStringLiteral("%1 bytes cannot come from %2 compressed ones")
                                            .arg(f.Stat.size)
                                            .arg(f.Stat.comp_size)));
        // libdeflate wants the whole compressed entry: read raw, inflated in one call.
        // It grows as the bytes come, so a directory's size that the archive does not
        // hold costs nothing.
        std::vector<unsigned char> packed;
        std::size_t got = 0;
        const auto wanted = static_cast<std::size_t>(f.Stat.comp_size);
        while (got < wanted) {
            // Starts at 1 MiB and doubles what has arrived, up to the wanted size: with full
            // reads, an entry of 5 MiB grows through 1, 2, 4 and 5 MiB.
            packed.resize(std::min(wanted, std::max<std::size_t>(got * 2, 1 << 20)));
            const zip_int64_t n = zip_fread(f.File.get(), packed.data() + got, packed.size() - got);
            if (n < 0)
                throw EInOutError(f.Damaged(QString::fromUtf8(zip_file_strerror(f.File.get()))));
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!inflater)
            throw EInOutError(f.Damaged(QStringLiteral("out of memory")));
        std::size_t produced = 0;
        // Because the produced count is asked for, libdeflate accepts output shorter than the
        // buffer; CheckEnd then reports the difference with both sizes.
        const libdeflate_result rc = libdeflate_deflate_decompress(inflater.get(), packed.data(), got, result.data(),
                                                                   static_cast<std::size_t>(size), &produced);
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE)
            throw EInOutError(f.Damaged(QStringLiteral("more bytes than the directory says")));
        if (rc != LIBDEFLATE_SUCCESS)
            throw EInOutError(f.Damaged(QStringLiteral("bad compressed data")));
        // Leaves the state as a finished Read would, so CheckEnd applies and later reads return 0.
        f.Produced = produced;
        f.Crc = ZuCrc32::Update(0, result.constData(), produced);
        f.Finished = true;
        QString error;
        if (!f.CheckEnd(error))
            throw EInOutError(error);
        return result;
    }
    qint64 done = 0;
    for (;;) {
        char probe;
        // Once the buffer is full, one more byte is requested, which drives Read to the end and
        // its checks. An empty entry goes straight to this probe.
        const qint64 n = done < size ? read(result.data() + done, size - done) : read(&probe, 1);
        if (n < 0)
            throw EInOutError(errorString());
        if (n == 0)
            break;
        if (done == size)
            throw EInOutError(f.Damaged(QStringLiteral("more bytes than the directory says")));
        done += n;
    }
    if (done != size)
        throw EInOutError(f.Damaged(QStringLiteral("%1 bytes where the directory says %2").arg(done).arg(size)));
    return result;
}

namespace ZuZipEntry {

QByteArray ReadWhole(const QString& ZipFileName, const QString& EntryName, qint64 MaxSize)
{
    return TZipEntryDevice(ZipFileName, EntryName).ReadWhole(MaxSize);
}

} // namespace ZuZipEntry

} // namespace qv
