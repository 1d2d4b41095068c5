// The generic reader and splitter of the REST time-series replies. The first byte
// picks the interval helper with the period length it serves, the rest is the reply. Either the reply raises one of the
// project's exceptions, or it is an array or object of records and its collections are
// gapless runs in time order that do not overlap, each datum one the reader produced,
// in its order.
#include "FuzzCheck.h"
#include "RESTDataSource.h"
#include "RESTFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <utility>

using namespace qv;
using namespace qv::fuzz;

namespace {

class TFuzzRequest final : public TRESTRequest
{
public:
    TFuzzRequest(TInterval helper, std::int32_t minutes)
        : TRESTRequest(TDatePeriod::Create(2024, 3, 1, 1, 5), TDatePeriod::Create(2024, 3, 2, 1, 5),
                       TSeriesSpec::Create(TNodeType::Region, QStringLiteral("NSW1"), TVariable::MaxTemp,
                                           TSeriesFileSource::RESTtemp),
                       nullptr, {}),
          FHelper(helper), FMinutes(minutes)
    {
    }
    std::int32_t GetIntervalMinutes() override { return FMinutes; }
    QString GetVar() override { return QStringLiteral("temperature"); }
    void GetSelectColumns(QStringList& columns) override { columns << QStringLiteral("v"); }
    IIntervalHelperPtr GetIntervalHelper() override { return Interval::CreateIntervalHelper(FHelper); }

private:
    TInterval FHelper;
    std::int32_t FMinutes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    EnsureRESTDownloader();
    // The gas bulletin board's days are one period each.
    static const std::pair<TInterval, std::int32_t> helpers[] = {{TInterval::DispatchInt, 5},
                                                                 {TInterval::HalfHourlyEndOfPeriodDIP, 5},
                                                                 {TInterval::Daily, 5},
                                                                 {TInterval::TradingIntEndOfPeriod, 5},
                                                                 {TInterval::GasBBFlowInt, 1440}};
    const auto [helper, minutes] = helpers[data[0] % std::size(helpers)];
    TFuzzRequest request(helper, minutes);
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    try {
        request.ReadReply(reply);
    } catch (const Exception&) {
        return 0;
    }
    Check(ShapeTaken(TReplyShape::ArrayOrKeyed, reply), "a reply read is an array or object of records");
    const IIntervalHelperPtr grid = Interval::CreateIntervalHelper(helper);
    const QList<ITimeSeriesDatumPtr>& parsed = request.Data();
    qsizetype position = 0;
    bool first = true;
    TDatePeriod previousEnd{};
    for (const IHistoricalDataCollectionPtr& collection : request.Result()->ToList()) {
        std::int32_t count = 0;
        TDatePeriod last{};
        for (auto e = collection->GetEnumerator(); e->MoveNext(); ++count) {
            const ITimeSeriesDatumPtr& datum = e->GetCurrent();
            Check(datum != nullptr, "every period of a run has a datum");
            const TDatePeriod stamp = datum->GetTimestamp();
            if (count == 0) {
                Check(stamp == collection->GetStartTime(), "a run starts at its first datum");
                Check(first || previousEnd < stamp, "runs are in time order and do not overlap");
            } else {
                Check(grid->GetNextInterval(last) == stamp, "a run has no gap");
            }
            while (position < parsed.size() && parsed[position] != datum)
                ++position;
            Check(position < parsed.size(), "each datum is one the reader made, in its order");
            ++position;
            last = stamp;
        }
        Check(count > 0 && count == collection->GetCount(), "a run holds its count of datums");
        previousEnd = last;
        first = false;
    }
    return 0;
}
