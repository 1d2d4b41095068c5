#pragma once
// The index records of a previous-day bid file: where a block of rows lies, and the key
// of a run of period rows.

#include "DateTimeCore.h"
#include "ZuNemMarket.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// A byte range of the file: whole lines, beginning with their own "I" line.
struct TYestBidDataSection
{
    std::int64_t Position = 0;
    std::int64_t Size = 0;
};

// The key of a run of period rows. The texts are kept as the file's bytes, so that a
// row of the same run is recognised without making strings.
struct TPeriodOfferKey
{
    std::string DUID;
    std::string OfferDateStr;
    TDateTime OfferDateTime = 0;
    TPowerFlowDirection Direction = TPowerFlowDirection::Unknown;

    bool SameOffer(std::string_view duid, std::string_view offerDate, TPowerFlowDirection direction) const
    {
        return direction == Direction && duid == DUID && offerDate == OfferDateStr;
    }
    bool SameOffer(const TPeriodOfferKey& CompareTo) const
    {
        return SameOffer(CompareTo.DUID, CompareTo.OfferDateStr, CompareTo.Direction);
    }
    void Clear()
    {
        DUID.clear();
        OfferDateStr.clear();
        OfferDateTime = 0;
        Direction = TPowerFlowDirection::Unknown;
    }
};

} // namespace qv
