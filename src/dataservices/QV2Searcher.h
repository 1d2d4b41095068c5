#pragma once
// The search for the nearest five-minute interval, before or after a given one, at
// which any region's dispatch price passes a caller's test. History is read through
// the Avalanche service in five-day windows; the first window with a match ends the
// search. Blocking: meant for a background task.

#include "Avalanche.h"
#include "Logging.BaseClasses.h"

#include <functional>
#include <optional>

namespace qv {

class TContainer;

using TPricePredicate = std::function<bool(float)>;

class IQV2Searcher
{
public:
    virtual ~IQV2Searcher() = default;
    // None when a bound (1 January 2009 at 04:05, or the current market day's first
    // interval) is reached without a match. CurrentPeriod itself is never the answer.
    // ECancelledException when the token is signalled.
    virtual std::optional<TDatePeriod> SearchForPrice(TDatePeriod CurrentPeriod, bool Backwards,
                                                      const TPricePredicate& Predicate,
                                                      const TCancellationTokenPtr& CancellationToken) = 0;
};
using IQV2SearcherPtr = std::shared_ptr<IQV2Searcher>;

class TQV2Searcher final : public IQV2Searcher, public TLoggingInterfacedObject
{
public:
    explicit TQV2Searcher(IAvalanchePtr Avalanche);
    std::optional<TDatePeriod> SearchForPrice(TDatePeriod CurrentPeriod, bool Backwards, const TPricePredicate& Predicate,
                                              const TCancellationTokenPtr& CancellationToken) override;

private:
    IAvalanchePtr FAvalanche;
};

// IQV2Searcher, transient, over the container's IAvalanche.
void RegisterQV2Searcher(TContainer& container);

} // namespace qv
