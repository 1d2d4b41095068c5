// The small readers of the market model, chosen by the first byte: the unit list file,
// the generic-constraint file, a market notice and the constraint invocations. They
// raise the project's exceptions or read; a constraint file that loads loads the same
// twice.
#include "FileFuzzSupport.h"
#include "GenConCompiler.h"
#include "MarketUnitDetails.h"
#include "TimeseriesData.Notices.h"
#include "ZuNemMarket.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const std::size_t length = size - 1;
    try {
        switch (data[0] % 4) {
        case 0: {
            TMarketData market;
            LoadMarketUnitsFromFile(market, WriteInput(QStringLiteral("Market.12.dat"), bytes, length));
            break;
        }
        case 1: {
            const QString path = WriteInput(QStringLiteral("GenConDB.csv"), bytes, length);
            TGenConReader first;
            first.Load(path);
            TGenConReader second;
            second.Load(path);
            Check(first.List().Count() == second.List().Count() && first.Sets().Count() == second.Sets().Count(),
                    "a constraint file reads the same twice");
            break;
        }
        case 2: {
            TMarketNotice notice(WriteInput(QStringLiteral("NEMITWEB1_MKTNOTICE_20260907.R145079"), bytes, length));
            Check(!notice.Description().isEmpty(), "a notice always has a description");
            break;
        }
        default: {
            TInvokedConstraints store(TGenConReaderPtr(), WriteInput(QStringLiteral("GCLatest.txt"), bytes, length));
            const int count = store.Update();
            Check(count == store.Invocations()->Count(), "the count is the table's");
            break;
        }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
