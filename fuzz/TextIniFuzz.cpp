// Text files and INI files as the program reads and writes them back. Properties: any
// bytes decode, and the text written back in the format chosen for it decodes to the
// same characters; an INI file written back reads as the same sections and values, and
// a second write of what was read gives the same bytes.
#include "FileFuzzSupport.h"
#include "IniFile.h"
#include "TextFile.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TTextFormat format;
    const QString text = TextFile::Decode(bytes, format);
    const TTextFormat used = TextFile::WritableFormat(text, format);
    TTextFormat again;
    Check(TextFile::Decode(TextFile::Encode(text, used), again) == text, "text reads back as written");
    Check(TextFile::SplitLines(TextFile::JoinLines(TextFile::SplitLines(text))) == TextFile::SplitLines(text),
            "lines join and split back");

    try {
        const QString path = WriteInput(QStringLiteral("fuzz.ini"), reinterpret_cast<const char*>(data), size);
        TMemIniFile first(path);
        first.UpdateFile();
        const QByteArray once = ReadBack(path);
        TMemIniFile second(path);
        Check(second.ReadSections() == first.ReadSections(), "sections survive a write");
        for (const QString& section : first.ReadSections())
            Check(second.ReadSectionValues(section) == first.ReadSectionValues(section), "values survive a write");
        second.UpdateFile();
        Check(ReadBack(path) == once, "a second write changes nothing");
    } catch (const std::exception&) {
        // A file the folder refuses: no property to check.
    }
    return 0;
}
