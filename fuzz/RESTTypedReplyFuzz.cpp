// The readers of the typed REST endpoints, the gas bulletin board, the daily,
// price-setter, rooftop PV, PASA and forward-price requests. The first byte picks the
// request, the rest is its reply. Either the reply raises one of the project's
// exceptions, or it has a shape its reader takes and every collection holds datums the
// reader made, in its order, with its count; the one-collection requests give all
// their datums as one collection; the typed records are datums of their record class;
// empty forward-price days are filled only within the range asked for.
#include "FuzzCheck.h"
#include "ForwardPricesData.h"
#include "RESTDaily.h"
#include "RESTFuzzSupport.h"
#include "RESTGasBB.h"
#include "RESTGeneric.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::fuzz;

namespace {

using V = TVariable;
using S = TSeriesFileSource;

// The range every request is made for. The forward-price checks at the end use only the dates and
// treat the end as exclusive, so 1 March to 11 March covers ten days, 1 to 10 March.
const TDatePeriod FuzzStart = TDatePeriod::Create(2024, 3, 1, 1, 5);
const TDatePeriod FuzzEnd = TDatePeriod::Create(2024, 3, 11, 1, 5);

TSeriesSpec FuzzSpec(V variable, S source)
{
    return TSeriesSpec::Create(TNodeType::Region, QStringLiteral("NSW1"), variable, source);
}

// The type of forward price travels in the subject rather than in the variable, so the three
// forward-price rows of the table differ only in the type passed here.
TSeriesSpec ForwardSpec(TForwardPricesType type)
{
    auto subject = std::make_shared<TForwardPricesSeriesSubject>();
    subject->ForwardPricesType = type;
    subject->ForwardPricesParams.Source = QStringLiteral("FEX");
    subject->ForwardPricesParams.Region1 = QStringLiteral("NSW");
    TSeriesSpec series = FuzzSpec(V::ForwardPrice, S::RESTForwardPrices);
    series.Subject = subject;
    return series;
}

// One row of the target table: how to make a request and which of the checks in the fuzz entry
// point apply to its reply.
struct TTarget
{
    // Makes a new request for each input, so no datums of an earlier reply are left in the lists
    // being checked.
    std::function<std::unique_ptr<TRESTRequest>()> Make;
    // One collection with every datum, rather than runs of consecutive intervals.
    bool OneCollection = false;
    // The record class of a typed request; none for the others.
    const TRttiClass* Record = nullptr;
    TReplyShape Shape = TReplyShape::Array;
};

// A row whose datums must all carry the given record class. The lambda takes the series by copy
// because the row outlives this call.
template <class T>
TTarget Typed(TSeriesSpec series, const TRttiClass* record)
{
    return {[series] { return std::make_unique<T>(FuzzStart, FuzzEnd, series, nullptr, QString()); }, false, record,
            TReplyShape::Array};
}

// A row with no record class, so the per-datum class check is skipped. What is checked instead
// depends on oneCollection and the shape.
template <class T>
TTarget Plain(TSeriesSpec series, bool oneCollection, TReplyShape shape = TReplyShape::ArrayOrKeyed)
{
    return {[series] { return std::make_unique<T>(FuzzStart, FuzzEnd, series, nullptr, QString()); }, oneCollection,
            nullptr, shape};
}

// Built at the first call and kept for the process. The order of the rows decides which first byte
// reaches which request: byte 7 gives the temperature request, bytes 12 to 14 the forward prices.
// Inserting a row in the middle gives saved inputs another target.
const std::vector<TTarget>& Targets()
{
    static const std::vector<TTarget> targets = [] {
        std::vector<TTarget> t = {
            Typed<TRESTElecDispPrice>(FuzzSpec(V::ElecDispatchPrice, S::RESTElec), &TRestElecDispatchPrice::StaticClassInfo()),
            Typed<TRESTElecPredispPrice>(FuzzSpec(V::ElecDispatchPrice, S::RESTElecP30),
                                         &TRestElecPreDispatchPrice::StaticClassInfo()),
            Typed<TRESTDispatchSummaryRequest>(FuzzSpec(V::DispatchROP, S::RESTDispatchSummary),
                                               &TRestDataDispatchSummary::StaticClassInfo()),
            Typed<TRESTSTPASARegionSolutionRequest>(FuzzSpec(V::EstimatedDemand, S::RESTSTPASARegionSummary),
                                                    &TRestDataSTPASARegionSolution::StaticClassInfo()),
            Typed<TRESTOperationalDemandRequestActual>(FuzzSpec(V::OperationalDemand, S::RESTOperationalDemandActual),
                                                       &TRestOperationalDemandActual::StaticClassInfo()),
            Typed<TRESTTradingPriceRequest>(FuzzSpec(V::TradingRRP, S::RESTTrading), &TRestDataTradingPrice::StaticClassInfo()),
            Typed<TRESTTradingSummaryRequest>(FuzzSpec(V::TradingSummary, S::RESTTrading),
                                              &TRestDataTradingSummary::StaticClassInfo()),
            Plain<TRESTTemperature>(FuzzSpec(V::MaxTemp, S::RESTtemp), false),
            Plain<TRESTPriceSetter>(FuzzSpec(V::PriceSetter, S::RESTpriceSetter), false),
            Plain<TRESTRooftopPV>(FuzzSpec(V::RooftopPV, S::RESTrooftopPV), false),
            Plain<TRESTMTPASADUIDDataSets>(FuzzSpec(V::MTPASADUIDAvailDataSets, S::RESTMTPASADUIDAvailDataSets), true),
            Plain<TRESTMTPASADUIDAvailability>(FuzzSpec(V::MTPASADUIDAvailability, S::RESTMTPASADUIDAvailability), false),
            Plain<TRESTForwardPrices>(ForwardSpec(TForwardPricesType::fptByDate), true, TReplyShape::ForwardPrices),
            Plain<TRESTForwardPrices>(ForwardSpec(TForwardPricesType::fptByProduct), true, TReplyShape::ForwardPrices),
            Plain<TRESTForwardPrices>(ForwardSpec(TForwardPricesType::fptIRSpreads), true, TReplyShape::ForwardPrices),
        };
        // One row for each enumerator from the first to the last gas variable. This relies on
        // their values being contiguous, and a variable added between them joins the table and
        // changes its size.
        for (int v = static_cast<int>(V::GasBBFlowActual); v <= static_cast<int>(V::GasBBFacilityType); ++v)
            t.push_back(Plain<TRESTGasBB>(FuzzSpec(static_cast<V>(v), S::RESTGasBBDynamic), true, TReplyShape::Array));
        return t;
    }();
    return targets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Must precede target.Make(), which constructs the request.
    EnsureRESTDownloader();
    const TTarget& target = Targets()[data[0] % Targets().size()];
    const std::unique_ptr<TRESTRequest> request = target.Make();
    // Malformed UTF-8 becomes replacement characters here, so the reader and ShapeTaken judge the
    // same decoded text. An input of one byte gives an empty reply.
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    try {
        // Only the project's Exception counts as a refusal. Any other exception leaves this
        // function and ends the run as a failure.
        request->ReadReply(reply);
    } catch (const Exception&) {
        return 0;
    }
    Check(ShapeTaken(target.Shape, reply), "a reply read has a shape its reader takes");
    const QList<ITimeSeriesDatumPtr>& parsed = request->Data();
    for (const ITimeSeriesDatumPtr& datum : parsed) {
        Check(datum != nullptr, "the reader makes no empty datum");
        if (target.Record) {
            // Class infos are compared by address, so a record of a derived class would fail too.
            Check(datum->GetType() == TTimeSeriesDatumType::typeRestGeneric && datum->GetTypeInfo() == target.Record,
                  "a typed request's datums carry its record class");
            Check(datum->AsObject() != nullptr, "a record datum holds its record");
        }
    }
    const QList<IHistoricalDataCollectionPtr> collections = request->Result()->ToList();
    if (target.OneCollection) {
        // With the walk below this accounts for every datum: the collection's count equals the
        // parsed count and each step of the walk uses up one parsed datum, so none can be skipped.
        Check(collections.size() == (parsed.isEmpty() ? 0 : 1), "one collection for a reply with datums, none otherwise");
        if (!parsed.isEmpty())
            Check(collections[0]->GetCount() == parsed.size() && collections[0]->GetStartTime() == parsed[0]->GetTimestamp(),
                  "the one collection holds every datum from the first");
    }
    // Shared by all collections and never moved back, so a later collection cannot return to
    // datums already passed. Parsed datums may be left out: with A, B, C, D parsed and runs {A}
    // and {C, D}, the walk takes A, steps over B, then takes C and D and ends at 4.
    qsizetype position = 0;
    for (const IHistoricalDataCollectionPtr& collection : collections) {
        std::int32_t count = 0;
        for (auto e = collection->GetEnumerator(); e->MoveNext(); ++count) {
            const ITimeSeriesDatumPtr& datum = e->GetCurrent();
            if (count == 0)
                Check(datum->GetTimestamp() == collection->GetStartTime(), "a collection starts at its first datum");
            while (position < parsed.size() && parsed[position] != datum)
                ++position;
            Check(position < parsed.size(), "each datum is one the reader made, in its order");
            ++position;
        }
        // The first half refuses an empty collection, which the loop above would pass without a
        // check.
        Check(count > 0 && count == collection->GetCount(), "a collection holds its count of datums");
    }
    // Recognises the forward-price rows by the request's class, so the table needs no flag for
    // them.
    if (dynamic_cast<const TRESTForwardPrices*>(request.get())) {
        qsizetype empty = 0;
        for (const ITimeSeriesDatumPtr& datum : parsed)
            if (datum->GetType() == TTimeSeriesDatumType::typeNull) {
                ++empty;
                Check(FuzzStart.Date <= datum->GetTimestamp().Date && datum->GetTimestamp().Date < FuzzEnd.Date,
                      "empty forward-price days lie within the range");
            }
        // Bounds the total over the whole reply, here 11 - 1 = 10.
        Check(empty <= FuzzEnd.Date - FuzzStart.Date, "at most one empty datum per day of the range");
    }
    return 0;
}
