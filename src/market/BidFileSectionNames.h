#pragma once
// The names under which the market operator's bid files carry their report and their
// day-offer and period-offer tables. They changed twice: on 27 November 2003, and with
// the compact file form, whose first file is dated the day before the five-minute
// settlement transition date (TMarketDates::TransitionDate).

#include "ZuTypes.h"

#include <QString>

namespace qv::BidFileSectionNames {

// The first file date of the long table names.
constexpr TIntDate LongTableNamesDate = 37952;

// "Y" for the compact form, else "YESTBID".
QString YestBidReportName(TIntDate fileDate, TIntDate transitionDate);
// "D" for the compact form, "DAILY" before 27 November 2003, else "BIDDAYOFFER".
QString BidDayOfferTableName(TIntDate fileDate, TIntDate transitionDate);
// "P" for the compact form, "PERIOD" before 27 November 2003, else "BIDPEROFFER".
QString BidPerOfferTableName(TIntDate fileDate, TIntDate transitionDate);

} // namespace qv::BidFileSectionNames
