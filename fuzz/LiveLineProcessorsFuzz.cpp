// The live-file line processors over arbitrary bytes, the processor chosen by the first
// byte. A file raises the project's exceptions or is read; a forecast processor that
// fails leaves the values of the file read before it exactly as they were.
#include "../tests/dataservices/LiveAvalancheRecorder.h"
#include "FuzzCheck.h"
#include "LiveLineProcessors.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace qv;
using namespace qv::fuzz;

namespace {

// A small valid file with one region row and one constraint row for the same interval. It fills
// the cache first, so that a later failure has values it could damage.
const char* const EarlierP5 = "I,P5MIN,REGIONSOLUTION,7,INTERVAL_DATETIME,REGIONID,RRP,TOTALDEMAND,DEMAND_AND_NONSCHEDGEN,"
                              "AVAILABLEGENERATION,DISPATCHABLEGENERATION,SEMISCHEDULE_CLEAREDMW,"
                              "TOTALINTERMITTENTGENERATION\n"
                              "D,P5MIN,REGIONSOLUTION,7,\"2024/01/01 04:10:00\",NSW1,88,1,2,3,4,5,6\n"
                              "I,P5MIN,CONSTRAINTSOLUTION,7,INTERVAL_DATETIME,CONSTRAINTID,MARGINALVALUE,RHS\n"
                              "D,P5MIN,CONSTRAINTSOLUTION,7,\"2024/01/01 04:10:00\",C1,5,10\n";

using TSnapshot = std::map<std::pair<QString, std::pair<TIntDate, std::int32_t>>, double>;

// Flattens the cache into one map keyed by series text and time, so two states compare with ==. A
// datum that is not a float is recorded as -1.0: its presence is compared, but not its content.
TSnapshot Snapshot(const test::TLiveAvalancheRecorder& r)
{
    TSnapshot s;
    for (auto it = r.Values.cbegin(); it != r.Values.cend(); ++it)
        for (const auto& [at, v] : it.value())
            s[{it.key().ToString(), at}] = v->GetType() == TTimeSeriesDatumType::typeFloat ? v->AsFloat() : -1.0;
    return s;
}

// The remainder picks the processor, so byte 8 gives 2, the P5 one. All of them write to the cache
// passed in.
std::unique_ptr<TLineProcessor> Make(std::uint8_t which, const IAvalanchePtr& cache)
{
    switch (which % 6) {
    case 0: return std::make_unique<TDispatchLineProcessor>(cache);
    case 1: return std::make_unique<TScadaLineProcessor>(cache);
    case 2: return std::make_unique<TP5LineProcessor>(cache);
    case 3: return std::make_unique<TP30LineProcessor>(cache);
    case 4: return std::make_unique<TSTPASALineProcessor>(cache);
    default: return std::make_unique<TMTPASALineProcessor>(cache, QStringLiteral("PUBLIC_MTPASA_20210101.CSV"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    // A new cache for each input keeps one run's values out of the next, so a finding repeats from
    // its input alone.
    const auto cache = std::make_shared<test::TLiveAvalancheRecorder>();
    {
        TP5LineProcessor earlier(cache);
        earlier.ClearExisting();
        ProcessLiveFile(earlier, EarlierP5, QStringLiteral("EARLIER.CSV"));
    }
    const TSnapshot before = Snapshot(*cache);
    const auto processor = Make(data[0], cache);
    // Processors of other kinds give a null pointer here and skip the call.
    if (auto* replacing = dynamic_cast<TReplacingLineProcessor*>(processor.get()))
        replacing->ClearExisting();
    // Counted after ClearExisting, so only clears made while the file is processed show up. The
    // snapshot is older and would also reveal values lost before that.
    const auto clears = cache->Clears.size();
    try {
        ProcessLiveFile(*processor, bytes, QStringLiteral("FUZZ.CSV"));
    } catch (const Exception&) {
        // Other processors may have stored rows before the failure, so nothing is asked of their
        // cache.
        if (dynamic_cast<TReplacingLineProcessor*>(processor.get())) {
            Check(cache->Clears.size() == clears, "a failing forecast file clears nothing");
            Check(Snapshot(*cache) == before, "a failing forecast file leaves the cache as it was");
        }
    }
    return 0;
}
