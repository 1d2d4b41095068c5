/*
 * Cuts a requested span of five-minute periods into runs of market days whose files can be had,
 * and loads whole day entries for raw reads. Both go through IsDayAvailable, which looks in the
 * day cache and then asks the downloader; a false answer closes the current run in GetData and
 * puts the day in the skip set in GetRawData. GetData leaves reading the values to its
 * collections, while GetRawData loads the days before it returns.
 */
#include "QV2DataSource.h"

#include "Container.h"
#include "QV2DataCollection.h"
#include "QuorvaneExceptions.h"
#include "ZuVirtualEnumerable.h"

#include <QSet>


namespace qv {

namespace {

void CheckQV2Token(const TCancellationTokenPtr& token)
{
    if (token)
        token->ThrowIfSignalled();
}

} // namespace

TQV2DataSource::TQV2DataSource(IQV2DownloaderPtr Downloader) : FDownloader(std::move(Downloader)) {}

// Period 49 of a date, ending 04:05, moves back by 48 to interval 1 of that date; period 48,
// ending 04:00, becomes interval 288 of the date before.
TIntDate TQV2DataSource::MarketDayOf(const TDatePeriod& Period) { return (Period - TQV2DataEnumerator::MarketDayShift).Date; }

bool TQV2DataSource::IsDayAvailable(TIntDate QV2Date, const TCancellationTokenPtr& CancellationToken)
{
    CheckQV2Token(CancellationToken);
    // A cached day counts as available without a look for its file and without waiting on the
    // downloader.
    if (TQV2Cache::Contains(QV2Date))
        return true;
    return FDownloader->GetQV2File(QV2Date, CancellationToken, false, {});
}

IEnumerablePtr<IHistoricalDataCollectionPtr> TQV2DataSource::GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                                     const TSeriesSpec& Variable,
                                                                     const TCancellationTokenPtr& CancellationToken,
                                                                     const QString& /*ServerCacheSerial*/)
{
    CheckQV2Token(CancellationToken);
    if (StartTime > EndTime)
        throw EArgumentException(QStringLiteral("Invalid dates"));

    QList<IHistoricalDataCollectionPtr> runs;
    const auto addRun = [&](TDatePeriod from, TDatePeriod to) {
        runs.append(std::make_shared<TQV2DataCollection>(Variable, from, to));
    };
    TDatePeriod cursor = StartTime;
    TDatePeriod runStart = StartTime;
    TDatePeriod lastDayStart = StartTime;
    while (cursor < EndTime) {
        lastDayStart = cursor;
        if (!IsDayAvailable(MarketDayOf(cursor), CancellationToken)) {
            // With days A, B and C and only B missing, B's turn adds the run of A and moves
            // runStart to the start of C, which is added after the loop. On a second missing day
            // in a row runStart equals cursor, so no empty run is added.
            if (runStart != cursor)
                addRun(runStart, cursor);
            runStart = cursor.Next4am();
        }
        cursor = cursor.Next4am();
    }
    // An empty span has to return here: EndTime - 1 would be a period before the request.
    if (StartTime == EndTime)
        return TListEnumerable<IHistoricalDataCollectionPtr>::Create(runs);

    // The day of the last requested period, asked once more: the loop's last answer
    // decided where the run before it ended, this one whether the run reaches the end.
    if (IsDayAvailable(MarketDayOf(EndTime - 1), CancellationToken)) {
        if (runStart < EndTime)
            addRun(runStart, EndTime);
    } else if (runStart < lastDayStart) {
        addRun(runStart, lastDayStart);
    }
    return TListEnumerable<IHistoricalDataCollectionPtr>::Create(runs);
}

IEnumerablePtr<IQV2CacheEntryPtr> TQV2DataSource::GetRawData(TIntDate First, TIntDate Last,
                                                             const TCancellationTokenPtr& CancellationToken)
{
    // Shared with the returned enumerable, which still needs the set after this call has ended.
    auto skipDates = std::make_shared<QSet<TIntDate>>();
    for (TIntDate day = First; day <= Last + 1; ++day) {
        if (CancellationToken && CancellationToken->IsSignalled())
            break;
        try {
            if (IsDayAvailable(day, CancellationToken))
                TQV2Cache::GetEntry(day);
            else
                skipDates->insert(day);
        } catch (const ECancelledException&) {
            skipDates->insert(day);
            // Cancellation has to leave the call; the general handler below would only count it as
            // a day to leave out.
            throw;
        } catch (const std::exception&) {
            skipDates->insert(day);
        }
    }

    using TEnumerable = TVirtualEnumerable<IQV2CacheEntryPtr, TIntDate>;
    return TEnumerable::Create([First] { return First; },
                               [skipDates, Last](TIntDate& state, IQV2CacheEntryPtr& current) {
                                   while (skipDates->contains(state))
                                       ++state;
                                   // Tested after the skipping, since a skipped Last moves state
                                   // beyond the range.
                                   if (state > Last)
                                       return false;
                                   try {
                                       current = TQV2Cache::GetEntry(state);
                                   } catch (const std::exception&) {
                                       current.reset();
                                   }
                                   ++state;
                                   return true;
                               });
}

void RegisterQV2DataSource(TContainer& container)
{
    // The downloader is resolved when a data source is made, not here, so it may be registered
    // later.
    container.RegisterTransient<IHistoricalDataSource>(
        [&container] { return std::make_shared<TQV2DataSource>(container.Resolve<IQV2Downloader>()); },
        QStringLiteral("QV2DataSource"));
}

} // namespace qv
