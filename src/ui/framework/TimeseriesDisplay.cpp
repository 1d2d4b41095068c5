/*
 * Turns a list of daily data files and the user's picks into the series, labels and title of one
 * chart. Picks are first sorted into units, whose volumes are summed over all units, and other
 * variables, which get a series each. All series share one row of positions, a block of periods
 * per file in file order. Gaps are then filled, the ends trimmed if asked, and the labels written
 * last, because they depend on the positions left after trimming.
 */
#include "TimeseriesDisplay.h"

#include "Format.h"
#include "Session.h"

#include <cmath>
#include <limits>

namespace qv {

using QuorvaneFileExtra::TQuorvaneDataFile;
using QuorvaneFileExtra::TQuorvaneDataFileList;
using QuorvaneFileExtra::TVariableList;

namespace {

// Also the length of the PriceBins array that BandBins takes, so the two must change together.
constexpr int cBins = 12;
// A band's price may be this much above a bin's value and still fall in it.
constexpr double cBinTolerance = 0.0001;

// The first bin (from 0) of each band of a unit, -1 for a band left out: bands in
// ascending order fill the bins from the first, a band moving on to the next bin
// until its price, after the loss factor, is at most the bin's value.
std::array<int, QV2::Bands> BandBins(const TQuorvaneDataFile& file, int unitIndex, double lossFactor,
                                     const std::array<int, cBins>& bins)
{
    std::array<int, QV2::Bands> result{};
    int bin = 0;
    for (int band = 1; band <= QV2::Bands; ++band) {
        const double price = file.BidPrice(unitIndex, band, TPowerFlowDirection::Generation) / lossFactor;
        // With bins 0, 50 and 100, a price of 45 at a loss factor of 0.9 becomes 50 and lands in
        // bin 1. The bin is not reset between bands, so a later band never falls below an earlier
        // one. A price that is not a number fails the test for all bins, which leaves out that
        // band and those after it.
        while (bin < cBins && !(price <= bins[static_cast<std::size_t>(bin)] + cBinTolerance))
            ++bin;
        result[static_cast<std::size_t>(band - 1)] = bin < cBins ? bin : -1;
    }
    return result;
}

// Sums a unit value into a series; with several units a value that is not a number is
// skipped, so the series stays their sum.
void AddUnitValue(TDataSeries& series, int position, double value, bool severalUnits)
{
    if (severalUnits && std::isnan(value))
        return;
    series.Add(position, value);
}

} // namespace

TTimeseriesChart BuildTimeseriesSeries(const TQuorvaneDataFileList& files, const std::vector<TTimeseriesPick>& picks,
                                       const TTimeseriesChartOptions& options, IMarketDataPtr marketData)
{
    if (!marketData)
        marketData = Session::GetMarketData();
    const int periods = options.HalfHourly ? 48 : QV2::DispatchPeriods;
    int version = std::numeric_limits<int>::max();
    for (const auto& file : files)
        version = std::min<int>(version, file->QvsVersion());
    // The lowest version decides, so a single file of version 0 drops the metered series for the
    // whole chart. Without files the version keeps its huge starting value, hence the test on the
    // count.
    const bool initialMW = options.InitialMW && files.Count() > 0 && version >= 1;

    TTimeseriesChart chart;
    chart.Series = std::make_unique<TDataSeriesList>(periods * files.Count());
    TDataSeriesList& list = *chart.Series;

    // The picks as variables: units, then the others in tree order.
    TVariableList units;
    TVariableList others;
    QStringList titles;
    int capacity = 0;
    for (const TTimeseriesPick& pick : picks) {
        switch (pick.Kind) {
        case TTimeseriesPick::TKind::Constraint:
            // For these entries the unit index carries the number of the variable to read; the
            // loop over the others takes it back out.
            if (options.RHSLimits)
                others.Add(QStringLiteral("RHS ") + pick.Name, pick.ID)
                    .SetUnitIndex(QuorvaneFileExtra::viConstraintRHS);
            if (options.MarginalValues)
                others.Add(QStringLiteral("Marginal ") + pick.Name, pick.ID)
                    .SetUnitIndex(QuorvaneFileExtra::viConstraintMarginal);
            break;
        case TTimeseriesPick::TKind::Variable:
            others.Add(pick.Name, pick.ID).SetUnitIndex(pick.VariableIndex);
            break;
        case TTimeseriesPick::TKind::Units:
            for (const QString& id : pick.UnitIDs)
                units.Add(QStringLiteral("Bid Stack"), id);
            // Added once per pick, however many units the pick holds.
            capacity += pick.Capacity;
            titles << pick.Name;
            break;
        }
    }
    QString title = titles.join(QStringLiteral(", "));

    if (units.Count() > 0) {
        title += QStringLiteral(": ") + QString::number(capacity) + QStringLiteral(" MW");
        // A pointer left null means the series was not asked for. The pointers are held while more
        // series are added, so the list must not move its series.
        TDataSeries* fixedLoad = nullptr;
        std::array<TDataSeries*, cBins> binSeries{};
        TDataSeries* target = nullptr;
        TDataSeries* metered = nullptr;
        if (options.BidStack) {
            fixedLoad = &list.Add(QStringLiteral("Fixed Load"));
            fixedLoad->SeriesType = TSeriesType::stStackedBar;
            for (int b = 0; b < cBins; ++b) {
                TDataSeries& s = list.Add(QStringLiteral("≤ ")
                                          + FormatFloat(u"$0", options.PriceBins[static_cast<std::size_t>(b)]));
                s.SeriesType = TSeriesType::stStackedBar;
                binSeries[static_cast<std::size_t>(b)] = &s;
            }
        }
        if (options.DispatchTarget)
            target = &list.Add(QStringLiteral("Dispatch Target"));
        if (initialMW)
            metered = &list.Add(QStringLiteral("Unit Metered"));

        // Counts the units of all picks together, even those a particular file does not have.
        const bool several = units.Count() > 1;
        for (int j = 0; j < files.Count(); ++j) {
            const TQuorvaneDataFile& file = files[j];
            // A unit's index belongs to one file, so it is looked up again for each; a negative
            // one skips the unit for that file only.
            units.MapIndicies(file, TPowerFlowDirection::Unknown);
            for (const auto& unit : units) {
                const int index = unit->UnitIndex();
                if (index < 0)
                    continue;
                double lossFactor = 1;
                if (options.ApplyLossFactors) {
                    const TMarketUnitPtr known = marketData->GetUnit(unit->ID());
                    if (known)
                        lossFactor = known->LossFactor(file.FileDate(), TPowerFlowDirection::Generation, false);
                    // Written as a negation so that a factor that is not a number is replaced too,
                    // along with zero and negative ones; BandBins divides by it.
                    if (!(lossFactor > 0))
                        lossFactor = 1;
                }
                const auto volume = [&](int variable, int p) {
                    return file.UnitVolume(variable, index, p, TPowerFlowDirection::Generation, true);
                };
                std::array<int, QV2::Bands> bins{};
                if (options.BidStack)
                    bins = BandBins(file, index, lossFactor, options.PriceBins);
                for (int k = 0; k < periods; ++k) {
                    // Half-hourly, the third period of the second file has j = 1 and k = 2, so it
                    // goes to position 50. The file itself counts periods from 1 and is asked for
                    // period 3.
                    const int position = j * periods + k;
                    const int p = k + 1;
                    if (options.BidStack) {
                        fixedLoad->Add(position, volume(QuorvaneFileExtra::uvFixedLoad, p));
                        for (int band = 1; band <= QV2::Bands; ++band) {
                            const int bin = bins[static_cast<std::size_t>(band - 1)];
                            // Bands that share a bin add up in its series, and so do the same bins
                            // of different units.
                            if (bin >= 0)
                                binSeries[static_cast<std::size_t>(bin)]->Add(position, volume(band, p));
                        }
                    }
                    if (target)
                        AddUnitValue(*target, position, volume(QuorvaneFileExtra::uvTarget, p), several);
                    if (metered)
                        AddUnitValue(*metered, position, volume(QuorvaneFileExtra::uvInitialMW, p), several);
                }
            }
        }
    }

    for (const auto& variable : others) {
        const int index = variable->UnitIndex();
        TDataSeries& series = list.Add(variable->Name() + u' ' + variable->ID());
        // Prices and marginal values are drawn against the right axis, apart from the other
        // variables.
        series.RightAxis = index == QuorvaneFileExtra::viPrice || index == QuorvaneFileExtra::viConstraintMarginal;
        const bool constraint =
            index == QuorvaneFileExtra::viConstraintRHS || index == QuorvaneFileExtra::viConstraintMarginal;
        series.SuppressNullValues = constraint;
        // Relies on the interconnector variables being numbered in one run from viExportLimit to
        // viMeteredFlow; another number outside the constraints is looked up as a region.
        const bool link = index <= QuorvaneFileExtra::viMeteredFlow && index >= QuorvaneFileExtra::viExportLimit;
        for (int j = 0; j < files.Count(); ++j) {
            const TQuorvaneDataFile& file = files[j];
            int object = -1;
            if (!constraint) {
                object = link ? file.InterconnectorIndex(variable->ID()) : file.RegionIndex(variable->ID());
                if (object < 0)
                    continue;
            }
            for (int k = 0; k < periods; ++k) {
                const double value = constraint ? file.ValueForID(index, variable->ID(), k + 1)
                                                : file.Value(index, object, k + 1);
                series.SetData(j * periods + k, value);
            }
        }
    }

    // A missing value, where the chart draws no gap, carries the last one known.
    for (const auto& series : list) {
        if (series->SuppressNullValues)
            continue;
        // The values missing, 5, missing, 7 become 0, 5, 5, 7 and add 2 to EstimatedValues. The
        // last value carries over from one file to the next. As this runs before trimming, a value
        // from before midnight can fill the start of the chart, and gaps in the trimmed hours are
        // counted too.
        double last = 0;
        for (int i = 0; i < series->Count(); ++i) {
            const double value = series->GetData(i);
            if (std::isnan(value)) {
                series->SetData(i, last);
                ++chart.EstimatedValues;
            } else {
                last = value;
            }
        }
    }

    // The day before the first runs from its 04:00 to midnight, the last day's files
    // end at 04:00: without those hours the chart runs from midnight to midnight.
    if (options.TrimToMidnight) {
        // 40 half hours are the 20 hours from 04:00 to midnight and 8 are the 4 hours after it;
        // 240 and 48 are the same spans in five-minute periods. Together they make one day, so two
        // files leave one day of values.
        if (options.HalfHourly)
            list.TrimValues(40, 8);
        else
            list.TrimValues(240, 48);
    }

    // Labels give the end of a period. Untrimmed, position 0 of a half-hourly chart is 04:00 plus
    // 30 minutes, so 04:30. Trimmed, position 0 is the former position 40, which ends at 00:30 on
    // the day after the first file's date; hence the offset of a whole day.
    const double offset = options.TrimToMidnight ? 1.0 : 4.0 / 24;
    const QString format = files.Count() == 1 ? QStringLiteral("hh:nn") : QStringLiteral("d/mm/yy hh:nn");
    for (int position = 0; position < list.NumberOfValues(); ++position) {
        const int j = position / periods;
        const int k = position % periods;
        const TDateTime ending = files[j].FileDate() + offset + static_cast<double>(k + 1) / periods;
        list.SetLabel(position, FormatDateTime(format, ending));
    }
    // Only unit picks give the title its names, so a chart of other variables alone gets the
    // general one.
    chart.Title = title.isEmpty() ? QStringLiteral("Timeseries") : title;
    return chart;
}

} // namespace qv
