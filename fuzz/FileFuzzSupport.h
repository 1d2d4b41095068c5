#pragma once
// Shared by the fuzz targets of the file readers: a private folder for the input as a
// file, since these readers take file names, and the property check.

#include "FuzzCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace qv::fuzz {


// A folder of the process's own (in memory where /dev/shm exists), kept for the run.
inline const QString& Folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/qvfuzz-XXXXXX")
                                                                       : QDir::tempPath() + QStringLiteral("/qvfuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

// The bytes as the file name; replaces what the last input left.
inline QString WriteInput(const QString& name, const char* data, std::size_t size)
{
    const QString path = Folder() + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail("cannot write the input file");
    file.write(data, static_cast<qint64>(size));
    return path;
}

inline QByteArray ReadBack(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A network file (electricity or gas) that loads saves to text that loads again to the
// same network, and saving that gives the same file.
template <class TNetworkClass>
void CheckNetworkRoundTrip(const QString& name, const char* data, std::size_t size)
{
    const QString path = WriteInput(name, data, size);
    TNetworkClass first;
    try {
        first.LoadFromCSV(path);
    } catch (const std::exception&) {
        return;
    }
    first.SaveToCSV(path);
    const QByteArray saved = ReadBack(path);
    TNetworkClass second;
    second.LoadFromCSV(path);
    Check(second.ToCSVText() == first.ToCSVText(), "load, save, load equals the first load");
    second.SaveToCSV(path);
    Check(ReadBack(path) == saved, "a second save gives the same file");
}

} // namespace qv::fuzz
