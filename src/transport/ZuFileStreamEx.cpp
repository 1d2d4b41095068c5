/*
 * Keeps a byte array and a position that stays between 0 and the array's size. Typed values, block
 * counts and plain reads all come down to ReadView, the one place that checks the end and moves
 * the position forward. Opening for reading loads the bytes at once, while a created stream
 * touches no disk until Commit, so bytes written without that call are lost.
 */
#include "ZuFileStreamEx.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace qv {

EPrematureEOF::EPrematureEOF(const QString& fileName)
    : EInvalidOp(QStringLiteral("Unexpected end of file in ") + fileName)
{
}

void EPrematureEOF::Guard(const TFileStreamEx& stream, std::int64_t expected, std::int64_t actual)
{
    if (expected != actual)
        throw EPrematureEOF(stream.FileName());
}

EInvalidBlockSize::EInvalidBlockSize(const QString& fileName)
    : EInvalidOp(QStringLiteral("Invalid block size in ") + fileName)
{
}

void EInvalidBlockSize::Guard(const TFileStreamEx& stream, std::int64_t requestedSize, std::int64_t itemSize)
{
    // The bound is the whole file, not what is left after the position, so it limits what a caller
    // sizes by the count while the reads still check the end. With size 100 and itemSize 12, 100 /
    // 12 gives 8: a count of 8 passes and 9 raises.
    const std::int64_t size = stream.Size();
    // Divided rather than multiplied, so no product can overflow.
    if (requestedSize < 0 || requestedSize > size || (itemSize > 0 && requestedSize > size / itemSize))
        throw EInvalidBlockSize(stream.FileName());
}

TFileStreamEx::TFileStreamEx(const QString& fileName, TFileStreamMode mode) : FFileName(fileName)
{
    if (mode == TFileStreamMode::fmCreate)
        return;
    ReadFile(fileName, FBytes);
}

void TFileStreamEx::ReadFile(const QString& fileName, QByteArray& buffer)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"") + QDir::toNativeSeparators(fileName)
                          + QStringLiteral("\". ") + file.errorString());
    const auto readError = [&] {
        return EInOutError(QStringLiteral("Cannot read file \"") + QDir::toNativeSeparators(fileName)
                           + QStringLiteral("\". ") + file.errorString());
    };
    const qint64 size = file.size();
    buffer.resize(size);
    const qint64 got = size > 0 ? file.read(buffer.data(), size) : 0;
    if (got < 0)
        throw readError();
    // After a short read the tail of buffer would hold bytes that never came from the file.
    buffer.truncate(got);
    // A file that grew since its size was asked, or one whose size is not known ahead.
    if (!file.atEnd())
        buffer += file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw readError();
}

TFileStreamEx::TFileStreamEx(const QString& fileName, QByteArray content)
    : FFileName(fileName), FBytes(std::move(content))
{
}

void TFileStreamEx::Seek(std::int64_t position)
{
    FPosition = std::clamp<std::int64_t>(position, 0, Size());
}

QByteArrayView TFileStreamEx::ReadView(std::int64_t count)
{
    // Comparing count with what is left, not adding it to the position, keeps a huge count from
    // overflowing. A raise leaves the position where it was.
    const std::int64_t available = Size() - FPosition;
    if (count < 0 || count > available)
        throw EPrematureEOF(FFileName);
    const QByteArrayView view(FBytes.constData() + FPosition, count);
    FPosition += count;
    return view;
}

void TFileStreamEx::Read(void* buffer, std::int64_t count)
{
    const QByteArrayView view = ReadView(count);
    if (count > 0)
        std::memcpy(buffer, view.data(), static_cast<std::size_t>(count));
}

void TFileStreamEx::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return;
    // Writes go at the position, as a file stream's do; normally that is the end.
    const std::int64_t end = FPosition + count;
    // At position 4 of 10 bytes, writing 3 overwrites bytes 4 to 6 and keeps the size; writing 8
    // grows it to 12.
    if (end > Size())
        FBytes.resize(end);
    std::memcpy(FBytes.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = end;
}

std::int32_t TFileStreamEx::ReadBlockSize(std::int64_t itemSize)
{
    const auto n = ReadValue<std::int32_t>();
    EInvalidBlockSize::Guard(*this, n, itemSize);
    return n;
}

bool TFileStreamEx::TryRead(void* buffer, std::int64_t count)
{
    if (Size() < FPosition + count)
        return false;
    Read(buffer, count);
    return true;
}

void TFileStreamEx::Commit(TFileAccess access)
{
    SaveFileAtomically(FFileName, FBytes, access);
}

} // namespace qv
