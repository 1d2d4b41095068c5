/*
 * Builds zip archives for the server-file tests with libzip, going through a temporary file and
 * reporting each failed step as a test failure.
 */
#include "ServerFilesTestSupport.h"

#include <zip.h>

namespace qv::test::serverfilestest {

QByteArray MakeZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.zip"));
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        ADD_FAILURE() << "cannot make " << path.toStdString();
        return {};
    }
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the bytes with the caller, and libzip reads them at
        // zip_close, so entries must stay alive until then.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        EXPECT_GE(zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE), 0) << name.constData();
    }
    EXPECT_EQ(zip_close(archive), 0);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace qv::test::serverfilestest
