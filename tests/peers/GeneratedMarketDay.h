#pragma once
// A generated market day as a schedule of files: dispatch and SCADA every five minutes,
// predispatch every half hour, VicGas schedules and market notices. The replay tool
// plays it through the data manager; the local peers publish it as the operator would.

#include "DateTimeCore.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qv {
class TCSVFileWriter;
}

namespace qv::replay {

struct TArrival
{
    QString Name;
    QByteArray Bytes; // generated content, or empty with Path set
    QString Path;
};
// The files arriving at each market time.
using TDaySchedule = std::map<TDateTime, std::vector<TArrival>>;

// The day starting at midnight of day: the files of each interval arrive 30 seconds
// after it ends, the last day's interval ending at the next midnight.
TDaySchedule GeneratedDay(TDateTime day);
// The same, made once per process and kept while it is among the last few days asked
// for: the peers of each test of a run serve the same days.
std::shared_ptr<const TDaySchedule> KeptGeneratedDay(TDateTime day);
// The VicGas reports of that day alone, as GeneratedDay has them.
TDaySchedule GeneratedGasReports(TDateTime day);
// The market notices of that day alone, as GeneratedDay has them.
TDaySchedule GeneratedNotices(TDateTime day);
// The next-day offers of the trading day starting at 04:00 of tradingDay, as the
// operator publishes them the morning after: every unit's day offer and each re-bid,
// their ten band prices, and the band availabilities of each period from it on.
QByteArray NextDayOffers(TDateTime tradingDay);
// Yesterday's bids of the same trading day as the product's servers keep them: the
// same versions, their ten band prices and each period's band availabilities from the
// version's first period on, in the compact layout (report "Y", day offers "D", period
// offers "P"), an X/Y index first and each block (the day offers, each unit's periods)
// row-compressed alone. Energy bids only.
QByteArray YesterdaysBids(TDateTime tradingDay);
// The rows a writer is given, row-compressed as one block.
QByteArray RowCompressed(const std::function<void(TCSVFileWriter&)>& rows);
// A compact yesterday's bids file of one bid type: the X/Y index of its day block and
// of each unit's block (DUID, block), then the blocks in that order.
QByteArray IndexedBidFile(const QString& bidType, const QByteArray& dayBlock,
                          const std::vector<std::pair<QString, QByteArray>>& unitBlocks);
// A region's dispatch price of the generated day's interval ending at t; regions in
// the operator's order (NSW1, QLD1, SA1, TAS1, VIC1).
double GeneratedDispatchPrice(TDateTime intervalEnd, int region);
// A region's price for the half hour ending at halfHourEnd as a half-hour pre-dispatch
// run made `lead` days before forecasts it (the generated PREDISPATCHIS files' figure).
double GeneratedForecastPrice(TDateTime halfHourEnd, int region, double lead);

} // namespace qv::replay
