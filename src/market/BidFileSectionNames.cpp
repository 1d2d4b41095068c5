/*
 * Picks the name of a bid file's report or table from two dates: each public function hands its
 * three candidate names to one shared chooser.
 */
#include "BidFileSectionNames.h"

namespace qv::BidFileSectionNames {

namespace {

QString SectionName(TIntDate fileDate, TIntDate transitionDate, const char* compact, const char* early,
                    const char* later)
{
    // The compact form wins over the date of the long names.
    if (fileDate >= transitionDate - 1)
        return QString::fromLatin1(compact);
    // With LongTableNamesDate at 37952, a file dated 37951 gets the early name and one dated 37952
    // the later name.
    return QString::fromLatin1(fileDate < LongTableNamesDate ? early : later);
}

} // namespace

QString YestBidReportName(TIntDate fileDate, TIntDate transitionDate)
{
    return SectionName(fileDate, transitionDate, "Y", "YESTBID", "YESTBID");
}

QString BidDayOfferTableName(TIntDate fileDate, TIntDate transitionDate)
{
    return SectionName(fileDate, transitionDate, "D", "DAILY", "BIDDAYOFFER");
}

QString BidPerOfferTableName(TIntDate fileDate, TIntDate transitionDate)
{
    return SectionName(fileDate, transitionDate, "P", "PERIOD", "BIDPEROFFER");
}

} // namespace qv::BidFileSectionNames
