// The holidays file from the product's servers, read for a region over a range of
// dates. A file either reads or raises the conversion error of a bad date, the same
// for every region and range; what it reads is sorted, without repeats and within the
// range; every region gets the holidays of every region ("NEM"); a narrower range gets
// just the part of the wider one's within it; and the holidays written back as lines
// of their own read the same.
#include "FileFuzzSupport.h"

#include "Exception.h"
#include "Format.h"
#include "ZuHolidays.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

using namespace qv;
using namespace qv::fuzz;

namespace {

// The holidays read, or none when the file raised its conversion error.
std::optional<std::vector<int>> Read(const QString& path, const QString& region, TDateTime from, TDateTime to)
{
    THolidays holidays;
    try {
        holidays.AddAustralianHolidays(region, from, to, path);
    } catch (const EConvertError&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raised: %s\n", e.what());
        Fail("a file raised something other than the conversion error of a bad date");
    }
    std::vector<int> days;
    for (int i = 0; i < holidays.Count(); ++i)
        days.push_back(holidays.GetHoliday(i));
    return days;
}

bool Includes(const std::vector<int>& whole, const std::vector<int>& part)
{
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = WriteInput(QStringLiteral("Holidays.dat"), reinterpret_cast<const char*>(data), size);
    // From before the first possible date to after the last.
    const TDateTime wideFrom = -700000, wideTo = 3000000;
    const TDateTime narrowFrom = EncodeDate(2020, 1, 1), narrowTo = EncodeDate(2025, 12, 31);

    const auto every = Read(path, QStringLiteral("NEM"), wideFrom, wideTo);
    const auto region = Read(path, QStringLiteral("qld1"), wideFrom, wideTo);
    const auto narrow = Read(path, QStringLiteral("QLD1"), narrowFrom, narrowTo);
    Check(every.has_value() == region.has_value() && region.has_value() == narrow.has_value(),
          "a file raises for every region and range or for none");
    if (!region)
        return 0;

    for (const std::vector<int>* days : {&*every, &*region, &*narrow}) {
        Check(std::adjacent_find(days->begin(), days->end(), std::greater_equal<int>()) == days->end(),
              "the holidays are sorted, without repeats");
        Check(static_cast<qsizetype>(days->size()) <= static_cast<qsizetype>(size) / 4,
              "each holiday comes from a line of its own");
    }
    Check(std::all_of(narrow->begin(), narrow->end(), [&](int day) { return narrowFrom <= day && day <= narrowTo; }),
          "the holidays lie within the range");
    Check(Includes(*region, *every), "a region gets the holidays of every region");
    std::vector<int> within;
    std::copy_if(region->begin(), region->end(), std::back_inserter(within),
                 [&](int day) { return narrowFrom <= day && day <= narrowTo; });
    Check(*narrow == within, "a narrower range gets the part of the wider one within it");

    QByteArray written;
    for (const int day : *region)
        written += "QLD1," + FormatDateTime(u"d/m/yyyy", day).toUtf8() + "\r\n";
    const QString again = WriteInput(QStringLiteral("Holidays-again.dat"), written.constData(),
                                     static_cast<std::size_t>(written.size()));
    const auto reread = Read(again, QStringLiteral("QLD1"), wideFrom, wideTo);
    Check(reread && *reread == *region, "the holidays written back read the same");
    return 0;
}
