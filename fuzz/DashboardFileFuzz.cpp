// The dashboard file as the dashboard window reads it. Properties: any bytes read
// without raising; what was read, written and read again gives the same windows,
// position and layout, and a second write gives the same bytes.
#include "DashboardFile.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

namespace {

// Compares in order, field by field, down to the name and value of each sub-setting, so the same
// windows in another order count as a difference.
bool SameForms(const std::vector<DashboardFile::TForm>& a, const std::vector<DashboardFile::TForm>& b)
{
    // Equal sizes let the loop use the indexes of a on b; the sub-settings get the same test
    // before their own loop.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].FormType != b[i].FormType || a[i].PanelName != b[i].PanelName || a[i].PanelCaption != b[i].PanelCaption
            || a[i].SubSettings.size() != b[i].SubSettings.size())
            return false;
        for (std::size_t j = 0; j < a[i].SubSettings.size(); ++j)
            if (a[i].SubSettings[j].SettingName != b[i].SubSettings[j].SettingName
                || a[i].SubSettings[j].SettingValue != b[i].SubSettings[j].SettingValue)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DashboardFile::TContents first = DashboardFile::Read(bytes, QStringLiteral("fuzz.qvd"));
    const QByteArray written = DashboardFile::Write(first);
    const DashboardFile::TContents second = DashboardFile::Read(written, QStringLiteral("fuzz.qvd"));
    // Only the second read has to be free of warnings: the first takes arbitrary bytes and may
    // well have some.
    Check(second.Warnings.isEmpty(), "what was written reads without warnings");
    Check(SameForms(first.Forms, second.Forms), "the windows survive a write");
    // Presence is compared before content, because the step below tests only the first read's
    // position and then reads both.
    Check(first.Position.has_value() == second.Position.has_value(), "the position survives a write");
    if (first.Position)
        Check(first.Position->State == second.Position->State, "the window state survives a write");
    Check(first.Layout.has_value() == second.Layout.has_value(), "the layout survives a write");
    if (first.Layout) {
        Check(first.Layout->State == second.Layout->State, "the dock state survives a write");
        // Only the number of floating panels is compared here; what each one holds is left to the
        // byte comparison below.
        Check(first.Layout->Floating.size() == second.Layout->Floating.size(), "the floating panels survive a write");
    }
    // The comparison is with the first write and not with the input, since a read may drop or
    // normalise what the input held.
    Check(DashboardFile::Write(second) == written, "a second write changes nothing");
    return 0;
}
