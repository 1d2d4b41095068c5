#include "BidFileSectionNames.h"

namespace qv::BidFileSectionNames {

namespace {

QString SectionName(std::int32_t fileDate, std::int32_t transitionDate, const char* compact, const char* early,
                    const char* later)
{
    // The compact form wins over the date of the long names.
    if (fileDate >= transitionDate - 1)
        return QString::fromLatin1(compact);
    return QString::fromLatin1(fileDate < LongTableNamesDate ? early : later);
}

} // namespace

QString YestBidReportName(std::int32_t fileDate, std::int32_t transitionDate)
{
    return SectionName(fileDate, transitionDate, "Y", "YESTBID", "YESTBID");
}

QString BidDayOfferTableName(std::int32_t fileDate, std::int32_t transitionDate)
{
    return SectionName(fileDate, transitionDate, "D", "DAILY", "BIDDAYOFFER");
}

QString BidPerOfferTableName(std::int32_t fileDate, std::int32_t transitionDate)
{
    return SectionName(fileDate, transitionDate, "P", "PERIOD", "BIDPEROFFER");
}

} // namespace qv::BidFileSectionNames
