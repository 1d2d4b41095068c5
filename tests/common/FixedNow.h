#pragma once
// A settable clock for tests: every clock of the program reads the instant it holds.

#include "DateTimeCore.h"
#include "ZuDateUtils.h"

#include <optional>

namespace qv::test {

// Fixes the instant every clock reads (and keeps the test offset) for its lifetime.
class TFixedNow
{
public:
    explicit TFixedNow(qv::TDateTime utc) : FPrevious(ZuDateUtils::FixedUTCNow()), FOffset(ZuDateUtils::TimeOffset())
    {
        ZuDateUtils::SetFixedUTCNow(utc);
    }
    ~TFixedNow()
    {
        ZuDateUtils::SetFixedUTCNow(FPrevious);
        ZuDateUtils::SetTimeOffset(FOffset);
    }
    TFixedNow(const TFixedNow&) = delete;
    TFixedNow& operator=(const TFixedNow&) = delete;

    void Set(qv::TDateTime utc) { ZuDateUtils::SetFixedUTCNow(utc); }
    // The market's wall time (ten hours ahead of UTC the whole year).
    void SetMarket(qv::TDateTime market) { Set(market - 10.0 / 24); }

private:
    std::optional<qv::TDateTime> FPrevious;
    double FOffset;
};

} // namespace qv::test
