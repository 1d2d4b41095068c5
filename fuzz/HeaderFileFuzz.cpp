// The product server's header file against the properties the live download relies
// on: every entry's name is a plain file name and its type a single word, the result
// tells whether anything was read, the entries written back as lines read the same,
// and the order of two entries is antisymmetric.
#include "FuzzCheck.h"
#include "NEMMCODownloads.h"

#include <cstddef>
#include <cstdint>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString header = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    THeaderFiles files;
    const bool any = files.ParseFromHeader(header);
    fuzz::Check(any == !files.empty(), "the result tells whether an entry was read");

    QString written;
    THeaderFiles expected;
    for (const auto& [type, file] : files) {
        fuzz::Check(!type.contains(QLatin1Char(' ')) && !type.contains(QLatin1Char('\n')) && !type.contains(QLatin1Char('\r')),
                    "a file type is one word of one line");
        fuzz::Check(TDownloadThread::IsPlainFileName(file.FileName()), "a name is a plain file name");
        fuzz::Check(!file.FileName().contains(QLatin1Char(' ')), "a name holds no blank");
        fuzz::Check(file.FileNameContainsDate() ? file.TimestampDateTime() == 0 : true, "a dated name reads no time");
        // A timestamp whose only blank led it has none left once it reads "0".
        if (file.Timestamp().contains(QLatin1Char(' '))) {
            written += file.Timestamp() + QLatin1Char(' ') + file.FileName() + QLatin1Char(' ') + type + QStringLiteral("\r\n");
            expected[type] = file;
        }
        for (const auto& [otherType, other] : files)
            fuzz::Check(THeaderFile::Compare(file, other) == -THeaderFile::Compare(other, file), "the order is antisymmetric");
    }

    THeaderFiles again;
    again.ParseFromHeader(written);
    fuzz::Check(again.size() == expected.size(), "the entries written back read as many");
    for (const auto& [type, file] : expected) {
        const auto found = again.find(type);
        fuzz::Check(found != again.end(), "an entry written back reads under its type");
        fuzz::Check(found->second.FileName() == file.FileName() && found->second.Timestamp() == file.Timestamp(),
                    "an entry written back reads the same");
    }
    return 0;
}
