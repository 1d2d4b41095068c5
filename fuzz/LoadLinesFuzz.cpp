// The head and tail of a file (LoadLines). Property: for a file in UTF-8, the first n
// and last n lines are those of the whole file read at once, whatever its line ends.
#include "FileFuzzSupport.h"
#include "TextFile.h"
#include "ZuUtils.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int count = 1 + data[0] % 16;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const QString path = WriteInput(QStringLiteral("lines.txt"), bytes.data(), static_cast<std::size_t>(bytes.size()));

    TStringList head;
    TStringsHelper::LoadLines(head, path, count);
    TStringList tail;
    TStringsHelper::LoadLines(tail, path, -count);

    // The whole file as the text reader takes it, when both readers agree on UTF-8.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString whole = utf8.decode(bytes);
    if (utf8.hasError() || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return 0;
    const QStringList all = TextFile::SplitLines(whole);
    Check(head.Lines() == all.mid(0, count), "the head is the first lines");
    Check(tail.Lines() == all.mid(std::max<qsizetype>(0, all.size() - count)), "the tail is the last lines");
    return 0;
}
