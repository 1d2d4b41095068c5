#pragma once
// One entry of a zip archive read without extracting it: as a stream that inflates it
// block by block while a reader (the CSV parser) consumes it, so memory stays at a
// few blocks whatever the entry's size, or whole into memory for a parse on many
// threads. A damaged entry (bad compressed data, a size or CRC that is not the
// directory's) fails the read with the entry's and the archive's names.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <memory>

namespace qv {

class TZipEntryDevice : public QIODevice
{
public:
    // Opens the entry called EntryName, or the first entry that is a file when EntryName
    // is empty; raises EInOutError when the archive cannot be read or holds no such
    // entry, and ZuCompression::EZipRefused when the directory gives the entry more bytes
    // than one entry may unpack to (ZuCompression::UnzipLimits); a read past the
    // directory's size fails at once. The device is open for reading when the
    // constructor returns.
    explicit TZipEntryDevice(const QString& ZipFileName, const QString& EntryName = {});
    // An archive held in memory; Data must outlive the device.
    explicit TZipEntryDevice(QByteArrayView Data, const QString& EntryName = {});
    ~TZipEntryDevice() override;

    const QString& EntryName() const;
    // The uncompressed size the archive's directory gives.
    qint64 EntrySize() const;
    // "<archive>:<entry>", for messages.
    QString SourceName() const;

    // The whole entry (from its start: nothing read yet) inflated in one call with
    // libdeflate; raises EInOutError for a damaged entry, and for one of more than
    // MaxSize bytes.
    QByteArray ReadWhole(qint64 MaxSize = qint64(1) << 31);

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct TState;
    std::unique_ptr<TState> F;
};

namespace ZuZipEntry {

// TZipEntryDevice(ZipFileName, EntryName).ReadWhole(MaxSize).
QByteArray ReadWhole(const QString& ZipFileName, const QString& EntryName = {}, qint64 MaxSize = qint64(1) << 31);

} // namespace ZuZipEntry

} // namespace qv
