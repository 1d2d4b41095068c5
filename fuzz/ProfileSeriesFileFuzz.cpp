// The profile series' text file (LoadFromCSV). Properties: a file that is refused
// leaves every value of the series as it was; a file that reads saves to a file that
// reads back and saves again byte for byte (values keep 15 digits).
#include "FileFuzzSupport.h"
#include "ZuMarketDateTime.h"
#include "ZuProfileSeries.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

using namespace qv;
using namespace qv::fuzz;

namespace {

// 3 to 5 February 2020, half hours.
constexpr TIntDate FuzzFirstDay = 43864;

void SetUpSeries(TProfileSeries& s, double init)
{
    s.SetName(QStringLiteral("RRP"));
    s.Setup(FuzzFirstDay, FuzzFirstDay + 2, init, true, 48);
}

std::vector<double> ValuesOf(const TProfileSeries& s)
{
    std::vector<double> all;
    for (const TProfile& p : s.Profiles())
        all.insert(all.end(), p.DataDirect().begin(), p.DataDirect().end());
    return all;
}

bool SameValues(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool marketSet = [] {
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emAU, {}, {}, TMarketDates::DefaultTransitionDate);
        return true;
    }();
    (void)marketSet;

    const QString path = WriteInput(QStringLiteral("series.csv"), reinterpret_cast<const char*>(data), size);
    TProfileSeries series;
    SetUpSeries(series, -1);
    const std::vector<double> before = ValuesOf(series);
    try {
        series.LoadFromCSV(path, TProfileDataType::pdPrice);
    } catch (const std::exception&) {
        Check(SameValues(ValuesOf(series), before), "a refused file changes no value");
        return 0;
    }
    series.SaveToCSV(path);
    const QByteArray saved = ReadBack(path);
    TProfileSeries back;
    SetUpSeries(back, std::nan(""));
    back.LoadFromCSV(path, TProfileDataType::pdPrice);
    back.SaveToCSV(path);
    Check(ReadBack(path) == saved, "the saved file reads back to the same file");
    return 0;
}
