/*
 * Writes one trading day of the market model as a day file, and reads the day back from such a
 * file's name. Band prices go in once for each unit; then each of the 288 intervals adds its
 * regions, links, unit targets and bid quantities before the whole is saved. The trading day
 * starts at 4 am, so it draws on two of the model's calendar days.
 */
#include "ModelHistory.h"

#include "MarketModel.h"
#include "ZuFileStreamEx.h"
#include "ZuNemMarket.h"
#include "ZuQuorvaneFile.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::replay {

namespace {

std::int16_t Megawatts(double mw)
{
    // The clamp keeps the value within 16 bits, whose range ends at 32767.
    return static_cast<std::int16_t>(std::clamp(std::lround(mw), -30000L, 30000L));
}

} // namespace

QByteArray QV2DayFile(TDateTime tradingDay)
{
    const auto date = static_cast<TIntDate>(std::lround(tradingDay));
    // A registry of its own: the peers run with no program's registry.
    TQuorvaneFile file(date, std::make_shared<TMarketData>());
    const std::vector<TUnit>& fleet = Fleet();
    std::vector<float> previous;
    // The final bids: each unit's availability of the interval spread over its bands as
    // its offer in force then has it, a battery's charging bands as its load half's; a
    // unit offering nothing (a forced outage, solar at night) reads as unavailable.
    for (const TUnit& unit : fleet)
        for (int b = 0; b < BandCount; ++b) {
            file.AddBidPrice(unit.DUID, false, b + 1, unit.Prices[static_cast<std::size_t>(b)]);
            if (unit.Type == 'B')
                file.AddBidPrice(unit.DUID, true, b + 1, unit.Prices[static_cast<std::size_t>(b)]);
        }
    for (int k = 1; k <= DayIntervals; ++k) {
        const TDateTime end = tradingDay + 4.0 / 24 + k * 5.0 / 1440;
        // A second is taken off so that midnight belongs to the day it ends. At k = 240 the end is
        // 24:00, giving the first day and i = 287; k = 241 ends at 00:05 and gives the next day
        // and i = 0. The first interval, ending at 04:05, has i = 48.
        const TDateTime day = std::floor(end - 1.0 / 86400);
        const int i = static_cast<int>(std::lround((end - day) * 288)) - 1;
        const auto model = ModelDay(day);
        const TInterval& iv = model->Intervals[static_cast<std::size_t>(i)];
        for (int r = 0; r < RegionCount; ++r) {
            const auto ri = static_cast<std::size_t>(r);
            const QString region = QLatin1String(RegionID(r));
            file.AddRegionPrice(region, k, iv.Price[ri]);
            file.AddRegionData(region, k, iv.Demand[ri] + iv.LoadCleared[ri], iv.Available[ri],
                               iv.Scheduled[ri] + iv.SemiCleared[ri], 0);
        }
        for (int l = 0; l < LinkCount; ++l) {
            const auto li = static_cast<std::size_t>(l);
            // The model holds the import limit as a positive number. Negated, it is the lower end
            // of the flow's range: 400 goes in as -400, while the constraint below takes it as
            // 400.
            file.AddInterconnectorData(QLatin1String(Links()[li].ID), k, iv.Flow[li], -iv.ImportLimit[li], iv.ExportLimit[li]);
            if (iv.Binding[li] != 0)
                file.AddConstraint(QString::fromLatin1(LinkConstraintID(l, iv.Binding[li] > 0)), k, iv.MarginalValue[li],
                                   iv.Binding[li] > 0 ? iv.ExportLimit[li] : iv.ImportLimit[li]);
        }
        // A unit's initial MW is where the interval before left it.
        for (std::size_t u = 0; u < fleet.size(); ++u)
            file.AddUnitTarget(fleet[u].DUID, k, Megawatts(iv.Target[u]), Megawatts(previous.empty() ? iv.Target[u] : previous[u]),
                               true);
        // Set only after the targets are added, or each initial MW would equal its own target. At
        // k = 1 it is still empty and the target stands in.
        previous = iv.Target;
        for (std::size_t u = 0; u < fleet.size(); ++u) {
            const TUnit& unit = fleet[u];
            // The model counts intervals from midnight and is asked with i, while the file's
            // records take k.
            const std::array<double, BandCount> shares = model->SharesAt(static_cast<int>(u), i);
            const bool battery = unit.Type == 'B';
            file.AddFixedLoad(unit.DUID, false, k, 0);
            if (battery)
                file.AddFixedLoad(unit.DUID, true, k, 0);
            for (int b = 0; b < BandCount; ++b) {
                // Each band is rounded by itself, so the bands may add up to slightly more or less
                // than the availability.
                const std::int16_t mw = Megawatts(iv.Availability[u] * shares[static_cast<std::size_t>(b)]);
                const bool charging = battery && b < unit.LoadBands;
                file.AddBidQuantity(unit.DUID, false, b + 1, k, charging ? 0 : mw);
                if (battery)
                    file.AddBidQuantity(unit.DUID, true, b + 1, k, charging ? mw : 0);
            }
        }
    }
    TFileStreamEx stream(TQuorvaneFile::FileName(QString(), date), TFileStreamMode::fmCreate);
    file.SaveToStream(stream);
    return stream.Bytes();
}

TDateTime QV2DayOfName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^N(\\d{4})(\\d{2})(\\d{2})\\.qv2$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return 0;
    TDateTime day = 0;
    // N20241301.qv2 fits the pattern but names no real date; when the encoding fails the result is
    // 0, as for a name that does not match.
    return TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), day) ? day : 0;
}

} // namespace qv::replay
