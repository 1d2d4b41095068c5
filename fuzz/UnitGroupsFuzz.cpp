// "UnitGroups.dat" as the settings service reads it at start-up (also one an imported
// migration carried). Properties: any bytes load or raise the project's exceptions;
// every group loaded has a name the file can hold; what is saved loads back as the
// same groups with the same units, and a second save writes the same bytes.
#include "FileFuzzSupport.h"
#include "UnitGroups.h"

#include "Exception.h"

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

namespace {

bool Holdable(const QString& name)
{
    // The reader trims what is at most a blank (" " and the control characters) from
    // either end of a name.
    return !name.isEmpty() && name.front().unicode() > u' ' && name.back().unicode() > u' ' && !name.contains(u'=') &&
           !name.contains(u'\n') && !name.contains(u'\r') && !name.startsWith(u';') && !name.startsWith(u'[');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = WriteInput(QStringLiteral("UnitGroups.dat"), reinterpret_cast<const char*>(data), size);
    TUnitGroups first;
    try {
        first.LoadFromFile(path);
    } catch (const Exception&) {
        return 0;
    }
    for (const QString& name : first.GetList())
        Check(Holdable(name), "a loaded group has a name the file can hold");

    const QString saved = Folder() + QStringLiteral("/Saved.UnitGroups.dat");
    QFile::remove(saved);
    first.SaveToFile(saved);
    const QByteArray bytes = ReadBack(saved);
    TUnitGroups second;
    second.LoadFromFile(saved);
    Check(second.GetList() == first.GetList(), "the saved groups load back");
    for (const QString& name : first.GetList())
        Check(*second.GetGroup(name) == *first.GetGroup(name), "a saved group's units load back");
    second.SaveToFile(saved);
    Check(ReadBack(saved) == bytes, "a second save writes the same bytes");
    return 0;
}
