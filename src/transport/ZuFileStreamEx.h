#pragma once
// A file stream whose reads and writes are checked: a short read is a damaged file,
// and a count read from the file is checked against the file's size before anything
// is sized by it. Every damaged-file error derives from EInvalidOp, so one handler
// treats them all alike (the day cache deletes such a file and fetches it again).
//
// A stream for reading holds the whole file: the files read this way are small, and
// their size is known before a byte is parsed. A stream for writing collects the
// bytes and puts them in place atomically with Commit, so a reader never sees half a
// file and a failed save keeps the old one.

#include "AtomicFile.h"
#include "Exception.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace qv {

// Values of a little-endian file, whatever the machine's byte order.
namespace LittleEndian {

constexpr std::uint8_t Swapped(std::uint8_t v) noexcept { return v; }
constexpr std::uint16_t Swapped(std::uint16_t v) noexcept { return __builtin_bswap16(v); }
constexpr std::uint32_t Swapped(std::uint32_t v) noexcept { return __builtin_bswap32(v); }

template <class T>
T Get(const char* bytes) noexcept
{
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    using U = std::conditional_t<sizeof(T) == 1, std::uint8_t, std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>>;
    U u;
    std::memcpy(&u, bytes, sizeof u);
    if constexpr (std::endian::native == std::endian::big)
        u = Swapped(u);
    return std::bit_cast<T>(u);
}

template <class T>
void Put(char* bytes, T value) noexcept
{
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    using U = std::conditional_t<sizeof(T) == 1, std::uint8_t, std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>>;
    U u = std::bit_cast<U>(value);
    if constexpr (std::endian::native == std::endian::big)
        u = Swapped(u);
    std::memcpy(bytes, &u, sizeof u);
}

// A whole array: one copy on a little-endian machine.
template <class T>
void GetArray(std::span<T> values, const char* bytes) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(values.data(), bytes, values.size_bytes());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = Get<T>(bytes + i * sizeof(T));
    }
}

template <class T>
void PutArray(char* bytes, std::span<const T> values) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, values.data(), values.size_bytes());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i)
            Put<T>(bytes + i * sizeof(T), values[i]);
    }
}

} // namespace LittleEndian

class TFileStreamEx;

// The run-time library's invalid-operation error: the family of every damaged-file
// error.
class EInvalidOp : public Exception { public: using Exception::Exception; };

// "Unexpected end of file in <file>".
class EPrematureEOF : public EInvalidOp
{
public:
    explicit EPrematureEOF(const QString& fileName);
    // Raises for the stream when expected and actual differ.
    static void Guard(const TFileStreamEx& stream, std::int64_t expected, std::int64_t actual);
};

// "Invalid block size in <file>": a count that is negative or more than the file can
// hold, or runs that do not fit their arrays.
class EInvalidBlockSize : public EInvalidOp
{
public:
    explicit EInvalidBlockSize(const QString& fileName);
    // Raises for the stream when requestedSize is negative or exceeds the file's size,
    // or requestedSize times itemSize does.
    static void Guard(const TFileStreamEx& stream, std::int64_t requestedSize, std::int64_t itemSize);
};

enum class TFileStreamMode : std::uint8_t { fmOpenRead, fmCreate };

class TFileStreamEx
{
public:
    // fmOpenRead reads the file (EInOutError naming it when it cannot be read);
    // fmCreate starts an empty file that Commit saves.
    TFileStreamEx(const QString& fileName, TFileStreamMode mode);
    // Reads bytes already in memory as if they were the named file.
    TFileStreamEx(const QString& fileName, QByteArray content);
    // The file's bytes into buffer, reusing its memory when it is not shared and large
    // enough; raises as fmOpenRead does. For readers of many files in turn, whose
    // fresh memory would be slow to touch for each.
    static void ReadFile(const QString& fileName, QByteArray& buffer);

    TFileStreamEx(const TFileStreamEx&) = delete;
    TFileStreamEx& operator=(const TFileStreamEx&) = delete;

    const QString& FileName() const noexcept { return FFileName; }
    std::int64_t Size() const noexcept { return FBytes.size(); }
    std::int64_t Position() const noexcept { return FPosition; }
    void Seek(std::int64_t position);

    // Reads count bytes; EPrematureEOF when fewer remain.
    void Read(void* buffer, std::int64_t count);
    // The next count bytes in place (valid until the stream changes); EPrematureEOF
    // when fewer remain.
    QByteArrayView ReadView(std::int64_t count);
    void Skip(std::int64_t count) { ReadView(count); }
    void Write(const void* buffer, std::int64_t count);
    void Write(QByteArrayView bytes) { Write(bytes.data(), bytes.size()); }
    // One little-endian value.
    template <class T>
    T ReadValue()
    {
        return LittleEndian::Get<T>(ReadView(sizeof(T)).data());
    }
    template <class T>
    void WriteValue(T value)
    {
        char bytes[sizeof(T)];
        LittleEndian::Put<T>(bytes, value);
        Write(bytes, sizeof bytes);
    }

    // A signed 32-bit count, checked as EInvalidBlockSize::Guard does.
    std::int32_t ReadBlockSize(std::int64_t itemSize);
    // False, reading nothing, when fewer than count bytes remain.
    bool TryRead(void* buffer, std::int64_t count);

    // The bytes of the stream.
    const QByteArray& Bytes() const noexcept { return FBytes; }
    // Saves the written bytes atomically; EInOutError, with the old file intact, on
    // failure.
    void Commit(TFileAccess access = TFileAccess::faShared);

private:
    QString FFileName;
    QByteArray FBytes;
    std::int64_t FPosition = 0;
};

} // namespace qv
