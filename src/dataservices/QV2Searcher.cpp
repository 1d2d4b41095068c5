/*
 * Walks price history window by window away from a given interval and keeps the matching timestamp
 * nearest to it. Each pass reads the same window for five regions in turn, and they compete for
 * one shared result, so a window is finished for all of them before the loop tests whether to
 * stop. A region whose data cannot be read is logged and passed over.
 */
#include "QV2Searcher.h"

#include "Container.h"
#include "DateTimeCore.h"
#include "Format.h"
#include "QuorvaneExceptions.h"
#include "ZuDatePeriod.h"
#include "ZuDateUtils.h"

#include <vector>

namespace qv {

namespace {

constexpr std::int32_t WindowLength = 1440; // five days of five-minute intervals

QString DayText(TIntDate date) { return FormatDateTime(u"dd/mm/yyyy", static_cast<TDateTime>(date)); }

} // namespace

TQV2Searcher::TQV2Searcher(IAvalanchePtr Avalanche) : FAvalanche(std::move(Avalanche)) {}

std::optional<TDatePeriod> TQV2Searcher::SearchForPrice(TDatePeriod CurrentPeriod, bool Backwards,
                                                        const TPricePredicate& Predicate,
                                                        const TCancellationTokenPtr& CancellationToken)
{
    const QStringList regions = QStringLiteral("QLD1,NSW1,VIC1,SA1,TAS1").split(QLatin1Char(','));
    QList<TSeriesSpec> specs;
    for (const QString& r : regions)
        specs.append(TSeriesSpec::Create(TNodeType::Region, r, TVariable::DispatchRRP, TSeriesFileSource::Dispatch));
    // Interval 49 of five minutes ends 49 * 5 = 245 minutes after midnight, which is 04:05.
    const TDatePeriod earliest = TDatePeriod::Create(2009, 1, 1, 49, 5);
    const TDatePeriod latest = (TDatePeriod::CreateFromTimeEnding(ZuDateUtils::AESTNow(), 5) - 288).Next4am();

    std::optional<TDatePeriod> result;
    TDatePeriod current = CurrentPeriod;
    std::vector<ITimeSeriesDatumPtr> data;
    while (!result) {
        if (CancellationToken && CancellationToken->IsSignalled())
            throw ECancelledException();
        TDatePeriod start, end;
        if (!Backwards) {
            if (current >= latest)
                break;
            // One past current, so the given interval is left out. The next window starts at this
            // one's end, because current becomes end - 1; the cap latest + 1 lets latest itself be
            // searched.
            start = current + 1;
            end = std::min(start + WindowLength, latest + 1);
        } else {
            if (current <= earliest)
                break;
            end = current;
            start = std::max(end - WindowLength, earliest);
        }
        for (qsizetype i = 0; i < specs.size(); ++i) {
            data.clear();
            try {
                // Enumerated inside the try, so a failure while values are read also costs only
                // this region's window.
                const TDatumEnumerable values = FAvalanche->GetDataSync(start, end, specs[i], CancellationToken);
                for (const auto& d : *values)
                    data.push_back(d);
            } catch (const ECancelledException&) {
                throw;
            } catch (const std::exception& e) {
                GetLog()->Error(QStringLiteral("SearchForPrice: Failed to retrieve %1 from %2 to %3 - %4")
                                    .arg(regions[i], DayText(start.Date), DayText(end.Date),
                                         QString::fromUtf8(e.what())));
                continue;
            }
            // True only when d beats the best match so far. Forwards, with 10:05 held, a match at
            // 10:15 is refused and one at 10:00 replaces it; backwards the later time wins.
            const auto consider = [&](const ITimeSeriesDatumPtr& d) {
                if (d->GetType() != TTimeSeriesDatumType::typeFloat || !Predicate(static_cast<float>(d->AsFloat())))
                    return false;
                const TDatePeriod at = d->GetTimestamp();
                if (!result || (Backwards ? at > *result : at < *result)) {
                    result = at;
                    return true;
                }
                return false;
            };
            if (Backwards) {
                for (auto it = data.rbegin(); it != data.rend(); ++it)
                    if (consider(*it))
                        break;
            } else {
                for (const auto& d : data)
                    if (consider(d))
                        break;
            }
        }
        current = Backwards ? start : end - 1;
    }
    return result;
}

void RegisterQV2Searcher(TContainer& container)
{
    // The container is held by reference and must outlive this factory; IAvalanche is resolved
    // when a searcher is made, not here.
    container.RegisterTransient<IQV2Searcher>(
        [&container] { return std::make_shared<TQV2Searcher>(container.Resolve<IAvalanche>()); });
}

} // namespace qv
