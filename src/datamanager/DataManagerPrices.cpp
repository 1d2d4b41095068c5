// Prices derived from the regional dispatch-price series: the current trading period,
// its price estimate, the day's flat, peak and off-peak estimates, and the month- and
// quarter-to-date averages whose history comes from the REST trading summaries.
#include "DataManager.h"

#include "DateTimeCore.h"
#include "Exception.h"
#include "Format.h"
#include "Logger.h"
#include "QuorvaneExceptions.h"
#include "RestApiDefs.h"
#include "ZuDateUtils.h"
#include "ZuHolidays.h"
#include "ZuMarketDateTime.h"
#include "ZuProfileSeries.h"
#include "ZuSeasons.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

// File-local, named apart from the other data-manager files that share a unity batch.
namespace prices_detail {

// $/MWh above which a price counts towards the cap average.
constexpr int CapPriceLevel = 300;
// In days, about 86 seconds: wide enough to absorb rounding in times held as doubles, yet well
// under the five minutes (about 0.0035) between neighbouring intervals, so a time on a boundary
// compares as equal to it.
constexpr double TimeTolerance = 0.001;
// A failed history fetch is not tried again sooner than this.
constexpr double QTDRetryPause = 5.0 / 1440;

// Minutes since midnight of an "hh:mm" text; -1 when it does not read.
int MinutesOfDay(const QString& hhmm)
{
    // Exactly two parts are needed, so "07:35" gives 455 while "07:35:00" and "" give -1. The hour
    // and minute are not checked for range.
    const QStringList parts = hhmm.split(u':');
    bool okH = false, okM = false;
    const int h = parts.size() == 2 ? parts[0].toInt(&okH) : 0;
    const int m = parts.size() == 2 ? parts[1].toInt(&okM) : 0;
    return okH && okM ? h * 60 + m : -1;
}

// The day's peak window as full date-times, since IsPeak compares them with the time endings of a
// price series. PeriodsOf fills it; left at zero, it holds no time at all and every price reads as
// off-peak.
struct TPeakWindow
{
    TDateTime Start = 0;
    TDateTime End = 0;
    // Peak: ending after the start up to and including the end.
    bool IsPeak(TDateTime t) const { return t > Start + TimeTolerance && t < End + TimeTolerance; }
};

// Returns the market periods of the date and fills window from the same object, so both describe
// one day. Callers that need only the window drop the result.
TMarketPeriods PeriodsOf(std::int32_t date, TPeakWindow& window)
{
    TMarketPeriods periods;
    periods.InitForDate(date, true, TEnergyMarket::emAuto);
    window.Start = periods.GetPeakTimeStarting(TPeakDefinition::pdPeak0722, TPeakTimeType::pttPeakStart);
    window.End = periods.GetPeakTimeEnding(TPeakDefinition::pdPeak0722, TPeakTimeType::pttPeakEnd);
    return periods;
}

// Five-minute intervals of the day elapsed at the dispatch time; none before a
// dispatch of the day is loaded.
std::int32_t ElapsedIntervals(TDateTime dispatchTime, std::int32_t date)
{
    // Rounding absorbs the noise of the subtraction: 07:35 gives 455 / 1440 * 288 = 91. A dispatch
    // time still on the day before is negative and becomes 0, and the midnight that ends the day
    // gives 288.
    return static_cast<std::int32_t>(std::clamp<long>(std::lround((dispatchTime - date) * 288), 0, 288));
}

// Raised again with the period named, as the driver's handler reports it.
[[noreturn]] void RaisePriceError(const TCurrentPeriod& current)
{
    // Call this only from inside a catch block: the message is built from the exception being
    // handled at that moment.
    RaiseOuter<Exception>(QStringLiteral("ERROR in price calculations for period ") + current.DispatchPeriod()
                          + QStringLiteral(", ") + ExceptionMessage(std::current_exception()));
}

} // namespace prices_detail

using namespace prices_detail;

// ---- Shared helpers ----------------------------------------------------------------------

TDateTime TDataManager::TradingPeriodEnd() const
{
    // The period text is read back, so seconds of the dispatch time play no part.
    const int minutes = std::max(0, MinutesOfDay(FCurrent->DispatchPeriod()));
    // Numbers the half-hours from 1: 07:30 to 07:55 give 15 to 15.83, plus 1.1, truncated to 16,
    // which ends at 08:00. The extra 0.1 keeps an exact half-hour from falling one period back
    // through rounding. Text that does not read counts as minute 0 and gives period 1.
    const auto n = static_cast<std::int32_t>(Trunc(minutes / 1440.0 * 48 + 1.1));
    // The interval ending at midnight is shown before the market date moves on: its
    // trading period is of the day it ends on.
    const TDateTime dispatchTime = FCurrent->DispatchTime;
    const std::int32_t date =
        dispatchTime > FAESTDate + 1 - TimeTolerance && dispatchTime < FAESTDate + 1 + TimeTolerance ? FAESTDate + 1
                                                                                                     : FAESTDate;
    // Period 48 lands on midnight, the start of the next date. With the date moved on and a period
    // text of "00:00", the result is 00:30 of the new day and not of the day just finished.
    return date + n / 48.0;
}

// Sets the flag by which CalculateTradingPeriodPrices splits today between peak and off-peak. Each
// region has its own holiday list and its own handler, so a failure in one leaves the others
// unaffected.
void TDataManager::SetWorkingDays()
{
    for (const auto& region : FCurrent->Regions()) {
        try {
            THolidays holidays;
            holidays.AddAustralianHolidays(region->Code(), FAESTDate, FAESTDate, QString());
            region->TodayIsWorking = holidays.IsWorking(FAESTDate);
        } catch (...) {
            // Without the holidays file a weekday counts as working.
            region->TodayIsWorking = THolidays::IsWeekDay(FAESTDate);
            GetLog()->Warn(QStringLiteral("Working day of ") + region->Code() + QStringLiteral(" from the weekday alone: ")
                           + ExceptionMessage(std::current_exception()));
        }
    }
}

// Replaces the region's count and never adds to it: 12 gaps in the history and 3 today give 15 on
// every run. The history part comes from the quarter pass of CalculateQuarterToDatePrices and is 0
// until that has run.
void TDataManager::SetMissingValues(TRegionData& region, std::int32_t todayShortfall)
{
    // The history's count and today's shortfall are kept apart, so a gap of today is
    // counted once however often the calculation runs.
    const auto it = FQTDHistoryMissing.find(region.Code());
    const std::int32_t history = it == FQTDHistoryMissing.end() ? 0 : it->second;
    region.SetMissingValues(history + todayShortfall);
}

// Made on first use and handed to each history request as its context object. The manager keeps
// ownership, so callers must not delete it.
QObject* TDataManager::PricesContext()
{
    if (!FPricesContext)
        FPricesContext = std::make_unique<QObject>();
    return FPricesContext.get();
}

// The history callbacks ask this before anything else, since they can arrive while the manager is
// being destroyed and must then leave its members alone.
bool TDataManager::ShuttingDown() const { return FDestroying || QCoreApplication::closingDown(); }

// ---- Trading-period prices -------------------------------------------------------------

void TDataManager::CalculateTradingPeriodPrices()
{
    try {
        // Today's prices are added to a history that ends the day before FAESTDate, so nothing is
        // calculated while the market clock is on another date; earlier results stay as they are.
        if (static_cast<std::int32_t>(DateOf(CurrentAEST())) != FAESTDate)
            return;
        const TDateTime tradingEnd = TradingPeriodEnd();
        FCurrent->TradingPeriod = FormatDateTime(u"hh:mm", tradingEnd);
        // The first of the six five-minute endings in the trading period: for 08:00 they run from
        // 07:35 to 08:00.
        const TDateTime firstInterval = tradingEnd - 25.0 / 1440;
        const TDateTime dispatchTime = FCurrent->DispatchTime;

        TPeakWindow peak;
        const TMarketPeriods periods = PeriodsOf(FAESTDate, peak);
        const std::int32_t P = periods.PeriodCount;
        const std::int32_t L = periods.Interval;

        auto& regions = FCurrent->Regions();
        for (int index = 0; index < regions.Count(); ++index) {
            TRegionData& region = *regions[index];
            const TTimeseries* series = region.PriceSeries;

            // NaN here means no price is known at the period's end; the estimate then stays NaN
            // too and is not averaged from dispatch prices alone.
            region.PreDispatchPrice = series ? series->Values().Value(tradingEnd) : NaN;
            region.ForecastPrice = NaN;
            if (!std::isnan(region.PreDispatchPrice))
                region.ForecastPrice = AverageDispatchPrice(index, firstInterval, tradingEnd);

            // Indexed by period number from 1, so slot 0 stays unused. Peak and off-peak are kept
            // apart because a period may hold intervals of both.
            std::vector<double> peakSum(P + 1, 0), offPeakSum(P + 1, 0);
            std::vector<int> peakCount(P + 1, 0), offPeakCount(P + 1, 0);
            if (series) {
                // Held for the whole walk, so that the series cannot be changed under the iterator
                // by code that takes the same lock.
                std::lock_guard lock(*series);
                for (const auto& item : series->Values()) {
                    const TDateTime t = item->TimeEnding();
                    const double v = item->Value();
                    // A NaN is a missing price, not one to average.
                    if (!(t > FAESTDate + TimeTolerance && t <= dispatchTime + TimeTolerance) || std::isnan(v))
                        continue;
                    // Whole seconds, so that a time a fraction off its boundary still falls in the
                    // right period.
                    const auto seconds = std::lround(Frac(t) * 86400);
                    // The midnight that ends the day has a time of day of 0 (or 86400 after
                    // rounding) but belongs to the last period, not the first.
                    std::int32_t k = P;
                    if (seconds != 0 && seconds != 86400)
                        k = static_cast<std::int32_t>((seconds - 1) / 60 / L) + 1;
                    // Taking one second off above puts an interval ending on a boundary into the
                    // period it closes: with 30-minute periods, 07:30 gives 449 / 30 + 1 = 15 and
                    // 07:35 gives 454 / 30 + 1 = 16. The clamp keeps the index inside the vectors.
                    k = std::clamp(k, 1, P);
                    if (peak.IsPeak(t)) {
                        peakSum[k] += v;
                        ++peakCount[k];
                    } else {
                        offPeakSum[k] += v;
                        ++offPeakCount[k];
                    }
                }
            }

            double sPK = 0, sOP = 0, cap = 0;
            int nPK = 0, nOP = 0, total = 0;
            // One period's mean price into a sum, its count and the cap excess.
            auto take = [&cap](double sum, int count, double& into, int& periods) {
                // A period without prices adds neither to the sum nor to the count, so a gap does
                // not pull the average towards zero.
                if (count == 0)
                    return;
                // Averaging within the period first gives each period the same weight, however
                // many of its intervals have arrived. The cap works on this mean too: 350 adds 50,
                // while exactly 300 adds nothing.
                const double p = sum / count;
                into += p;
                ++periods;
                if (p > CapPriceLevel)
                    cap += p - CapPriceLevel;
            };
            for (std::int32_t k = 1; k <= P; ++k) {
                // Counts single five-minute prices, not periods, to match the elapsed intervals it
                // is compared with below.
                total += peakCount[k] + offPeakCount[k];
                take(peakSum[k], peakCount[k], sPK, nPK);
                take(offPeakSum[k], offPeakCount[k], sOP, nOP);
            }

            // At 07:35, 91 intervals have elapsed; with 89 prices found, today's shortfall is 2.
            SetMissingValues(region, ElapsedIntervals(dispatchTime, FAESTDate) - total);
            if (region.MissingValues() != 0)
                GetLog()->Info(QStringLiteral(" Region ") + region.Code() + QStringLiteral(" is missing ")
                               + QString::number(region.MissingValues()) + QStringLiteral(" dispatch values"));

            // The sums and counts in A cover the days up to yesterday and are only read here.
            // Today's part is added afresh on each run, so repeated runs do not count it twice.
            for (TPeriodAverages* A : {&region.MonthAverages(), &region.QuarterAverages()}) {
                const int N = A->PeakPeriodCount + A->OffPeakPeriodCount + nPK + nOP;
                // Without a single period there is nothing to divide by, and the averages keep
                // their former values.
                if (N <= 0)
                    continue;
                A->FlatPriceAverage = (A->PeakPriceSum + A->OffPeakPriceSum + sPK + sOP) / N;
                A->CapPriceAverage = (A->CapPriceSum + cap) / N;
                // Divides by all periods of the month or quarter, those still to come included. An
                // excess of 1440 over 720 periods so far averages 2, but over the 1440 half-hours
                // of a 30-day month it is 1. The total is 0 on the first day, and the field is
                // then left alone.
                if (A->TotalPeriodCount > 0)
                    A->CapPriceAverageEntirePeriod = (A->CapPriceSum + cap) / A->TotalPeriodCount;
                // An average without periods reads as 0 here, whereas CalculateFlatPeakOffPeak
                // uses NaN for a missing price.
                A->PeakPriceAverage = 0;
                A->OffPeakPriceAverage = 0;
                // Suppose the history has a peak sum of 1000 over 10 periods and today's peak
                // window adds 300 over 2. A working day gives a peak average of 1300 / 12 =
                // 108.33; on any other day it stays 100 and the 300 goes to off-peak.
                if (region.TodayIsWorking) {
                    if (A->PeakPeriodCount + nPK > 0)
                        A->PeakPriceAverage = (A->PeakPriceSum + sPK) / (A->PeakPeriodCount + nPK);
                    if (A->OffPeakPeriodCount + nOP > 0)
                        A->OffPeakPriceAverage = (A->OffPeakPriceSum + sOP) / (A->OffPeakPeriodCount + nOP);
                } else {
                    // All of a non-working day's prices are off-peak.
                    if (A->PeakPeriodCount > 0)
                        A->PeakPriceAverage = A->PeakPriceSum / A->PeakPeriodCount;
                    if (A->OffPeakPeriodCount + nPK + nOP > 0)
                        A->OffPeakPriceAverage =
                            (A->OffPeakPriceSum + sPK + sOP) / (A->OffPeakPeriodCount + nPK + nOP);
                }
            }
        }
    } catch (...) {
        RaisePriceError(*FCurrent);
    }
}

// Estimates the whole day in units of five-minute intervals, 288 in all: dispatch prices up to the
// dispatch time, then five-minute forecasts, then thirty-minute ones weighted by the intervals
// they cover. The peak split follows the clock alone, whether or not the region has a working day.
void TDataManager::CalculateFlatPeakOffPeak()
{
    try {
        const TDateTime tradingEnd = TradingPeriodEnd();
        FCurrent->TradingPeriod = FormatDateTime(u"hh:mm", tradingEnd);
        const TDateTime dispatchTime = FCurrent->DispatchTime;
        const TDateTime p5End = FCurrent->PreDisp5minEndTime;
        TPeakWindow peak;
        PeriodsOf(FAESTDate, peak);
        const QString dates = QStringLiteral(" CalculateFlatPeakOffPeak: ") + FormatDateTime(u"dddddd", dispatchTime)
                              + QStringLiteral(" - ") + FormatDateTime(u"dddddd", FAESTDate);

        for (const auto& regionPtr : FCurrent->Regions()) {
            TRegionData& region = *regionPtr;
            const TTimeseries* series = region.PriceSeries;
            region.PreDispatchPrice = series ? series->Values().Value(tradingEnd) : NaN;

            double sPK = 0, sOP = 0;
            int cPK = 0, cOP = 0;
            auto add = [&](TDateTime t, double v, int weight) {
                if (peak.IsPeak(t)) {
                    cPK += weight;
                    sPK += weight * v;
                } else {
                    cOP += weight;
                    sOP += weight * v;
                }
            };
            std::int32_t shortfall = ElapsedIntervals(dispatchTime, FAESTDate);
            if (series) {
                std::lock_guard lock(*series);
                for (const auto& item : series->Values()) {
                    const TDateTime t = item->TimeEnding();
                    if (t > FAESTDate + TimeTolerance && t <= dispatchTime + TimeTolerance && !std::isnan(item->Value()))
                        add(t, item->Value(), 1);
                }
                // Must come before the forecasts are added: up to here the two counts hold
                // dispatch prices only, and later they would hide today's gaps.
                shortfall -= cPK + cOP;
                SetMissingValues(region, shortfall);
                if (region.MissingValues() != 0)
                    GetLog()->Info(dates + QStringLiteral(" - Region ") + region.Code()
                                   + QStringLiteral(" is missing ") + QString::number(region.MissingValues())
                                   + QStringLiteral(" dispatch values, ") + QStringLiteral(" countPK=")
                                   + QString::number(cPK) + QStringLiteral(" countOP=") + QString::number(cOP));
                // The forecasts cover only what follows the dispatch time: the dispatch
                // pass has counted the rest, also when the five-minute run is stale or
                // not there at all.
                const TDateTime from = std::max<TDateTime>(FAESTDate, dispatchTime);
                // The end of what is already counted before any thirty-minute value. It falls back
                // to the dispatch time when the five-minute run ends earlier, in which case every
                // forecast is weighted as a thirty-minute one.
                const TDateTime coveredTo = std::max(p5End, from);
                for (const auto& item : series->Values()) {
                    const TDateTime t = item->TimeEnding();
                    const double v = item->Value();
                    if (!(t > from + TimeTolerance && t < FAESTDate + 1 + TimeTolerance) || std::isnan(v))
                        continue;
                    if (t <= p5End + TimeTolerance) {
                        add(t, v, 1);
                    } else {
                        // A thirty-minute value stands for the five-minute intervals it
                        // covers that nothing before it counted.
                        const auto w = std::min<long>(6, std::lround((t - coveredTo + TimeTolerance) * 288));
                        if (w > 0)
                            add(t, v, static_cast<int>(w));
                    }
                }
            } else {
                // Without a series, every interval elapsed today is missing.
                SetMissingValues(region, shortfall);
            }
            // Only logged: the prices below are then averages over the intervals that were found.
            if (cPK + cOP != 288)
                GetLog()->Info(dates + QStringLiteral(" - Region ") + region.Code()
                               + QStringLiteral(" is missing dispatch and/or predispatch values, ")
                               + QStringLiteral(" countPK=") + QString::number(cPK) + QStringLiteral(" countOP=")
                               + QString::number(cOP));
            region.FlatPrice = cPK + cOP > 0 ? (sPK + sOP) / (cPK + cOP) : NaN;
            region.PeakPrice = cPK > 0 ? sPK / cPK : NaN;
            region.OffPeakPrice = cOP > 0 ? sOP / cOP : NaN;
        }
    } catch (...) {
        RaisePriceError(*FCurrent);
    }
}

// ---- Quarter-to-date prices ------------------------------------------------------------

void TDataManager::LoadAndCalculateQuarterToDatePrices()
{
    // After a failed fetch, wait a while on the same market date before the next try.
    if (FQTDRetryDate == FAESTDate && CurrentAEST() < FQTDRetryNotBefore)
        return;
    FQTDRetryDate = 0;
    FQTDRetryNotBefore = 0;

    // Lowered before the requests start; a failed fetch or a gap found in the history raises it
    // again.
    RecalculateCurrentQuarterPrices = false;
    // The callbacks append to these lists, so records of an earlier load would otherwise be
    // counted again.
    for (const auto& region : FCurrent->Regions())
        region->TradingSummary().clear();

    const auto quarterStart = static_cast<TIntDate>(ZuDateUtils::StartOfQuarter(FAESTDate));
    const TIntDate yesterday = FAESTDate - 1;
    // On the first day of a quarter, such as 1 April, there is no history to fetch. Both passes
    // still run, to clear the sums of the quarter before.
    if (FAESTDate == 0 || yesterday < quarterStart) {
        CalculateQuarterToDatePrices(false);
        CalculateQuarterToDatePrices(true);
        return;
    }
    if (!FAvalanche)
        throw EUnexpectedException(QStringLiteral("The time-series cache is not registered"));

    // One fetch from the quarter's start serves both passes, since the current month lies within
    // the quarter.
    const TDatePeriodRanges ranges = ZuMarketDateTime::MarketDates().SplitDateRange(quarterStart, yesterday);
    for (const auto& region : FCurrent->Regions()) {
        const TSeriesSpec spec = TSeriesSpec::Create(TNodeType::Region, region->Code(), TVariable::TradingSummary,
                                                     TSeriesFileSource::RESTTrading);
        FAvalanche->GetData(
            ranges, spec, {},
            [this](TDatumEnumerable values) {
                if (ShuttingDown() || !values)
                    return;
                // The region is taken from the first record and the whole list goes to it. An
                // empty list, or a region not held here, ends the callback without a calculation.
                const QList<ITimeSeriesDatumPtr> list = values->ToList();
                const ITimeSeriesDatumPtr first = list.isEmpty() ? nullptr : list.first();
                const auto* record = first ? dynamic_cast<const TRestElec*>(first->AsObject()) : nullptr;
                TRegionData* target = record ? FCurrent->Regions().ObjectOf(record->REGIONID) : nullptr;
                if (!target)
                    return;
                for (const ITimeSeriesDatumPtr& datum : list) {
                    if (datum)
                        target->TradingSummary().push_back(datum);
                }
                // Each region answers on its own; the calculation waits until the summaries of all
                // are there.
                if (!FCurrent->Regions().TradingSummaryComplete())
                    return;
                // The history passes must come first, since CalculateTradingPeriodPrices adds
                // today's prices to the sums they leave.
                try {
                    CalculateQuarterToDatePrices(false);
                    CalculateQuarterToDatePrices(true);
                    CalculateTradingPeriodPrices();
                } catch (...) {
                    GetLog()->Error(QStringLiteral("Error calculating QTD prices: ")
                                    + ExceptionMessage(std::current_exception()));
                }
            },
            [this](std::exception_ptr error, TCancellationTokenPtr token) {
                // A cancelled request is no failure: it sets neither the flag nor the pause.
                if (ShuttingDown() || DataManager::IsCancellation(error, token))
                    return;
                GetLog()->Error(QStringLiteral("Error retrieving market data for QTD prices: ")
                                + ExceptionMessage(error));
                // Try again at a later update step, not at every one.
                RecalculateCurrentQuarterPrices = true;
                // The date is kept with the time so that a new market date does not wait out the
                // old pause. A failure at 10:02 holds off further tries until 10:07.
                FQTDRetryDate = FAESTDate;
                FQTDRetryNotBefore = CurrentAEST() + QTDRetryPause;
            },
            FElecTradingAPIServerCacheSerial, PricesContext());
    }
}

// Rebuilds the history part of the month's or the quarter's averages from the loaded summaries, up
// to yesterday. It leaves the averages themselves untouched; CalculateTradingPeriodPrices derives
// them from these sums.
void TDataManager::CalculateQuarterToDatePrices(bool IsQuarter)
{
    if (static_cast<std::int32_t>(DateOf(CurrentAEST())) != FAESTDate)
        return;

    TIntDate start = 0;
    int days = 0;
    if (IsQuarter) {
        start = static_cast<TIntDate>(ZuDateUtils::StartOfQuarter(FAESTDate));
        // The full length of the quarter, not the days so far: 1 April to 1 July is 91.
        days = static_cast<int>(IncMonth(start, 3) - start);
        // Integer division groups the months by three: August gives (8 - 1) / 3 + 1 = 3, so "Q3".
        FCurrent->Quarter = QStringLiteral("Q") + QString::number((MonthOf(FAESTDate) - 1) / 3 + 1);
    } else {
        int y = 0, m = 0, d = 0;
        DecodeDate(FAESTDate, y, m, d);
        start = static_cast<TIntDate>(EncodeDate(y, m, 1));
        days = DaysInAMonth(y, m);
    }
    const bool hasHistory = FAESTDate > start;
    const TIntDate yesterday = FAESTDate - 1;
    const TIntDate transition = ZuMarketDateTime::MarketDates().TransitionDate();
    // Half-hourly only when the whole history lies before the transition date; one that reaches or
    // crosses it is counted at 288 periods a day.
    const bool halfHourly = ZuMarketDateTime::MarketDates().EnergyMarket() == TEnergyMarket::emNZ
                            || (start < transition && yesterday < transition);

    TProfileSeries series;
    series.SetName(QStringLiteral("RRP"));
    TSeasonList seasons(TSeasonType::drCustom, 2, TPeakDefinition::pdPeak0722);
    if (hasHistory) {
        series.Setup(start, yesterday, NaN, true, -1);
        seasons.AddCustomSeason(series.StartDate(), series.EndDate(), -1);
    }
    THolidays holidays;

    for (const auto& regionPtr : FCurrent->Regions()) {
        TRegionData& region = *regionPtr;
        holidays.AddAustralianHolidays(region.Code(), start, FAESTDate, QString());
        // One series serves all regions in turn, so the previous region's prices must be cleared
        // from it.
        if (hasHistory) {
            series.SetDayTypes(&holidays, 2);
            series.Clear();
        }
        region.TodayIsWorking = holidays.IsWorking(FAESTDate);

        TPeriodAverages& A = IsQuarter ? region.QuarterAverages() : region.MonthAverages();
        A.MissingPeriodCount = 0;
        A.PeakPriceSum = 0;
        A.OffPeakPriceSum = 0;
        A.CapPriceSum = 0;
        A.PeakPeriodCount = 0;
        A.OffPeakPeriodCount = 0;
        if (IsQuarter)
            FQTDHistoryMissing[region.Code()] = 0;
        // On the first day the sums stay at zero, and a total of 0 tells
        // CalculateTradingPeriodPrices to skip the average over the entire period.
        if (!hasHistory) {
            A.TotalPeriodCount = 0;
            continue;
        }
        A.TotalPeriodCount = days * (halfHourly ? 48 : 288);

        TIntervalValues values;
        for (const ITimeSeriesDatumPtr& datum : region.TradingSummary()) {
            const TDatePeriod stamp = datum->GetTimestamp();
            // The summaries start at the quarter's first day, so the month pass drops the earlier
            // months here.
            if (stamp.Date < start || stamp.Date > yesterday)
                continue;
            const auto* record = dynamic_cast<const TRestElec*>(datum->AsObject());
            // A record without a price leaves its interval missing.
            if (!record || !std::isfinite(record->RRP))
                continue;
            // The first record of a date creates that day's entry with its interval length; later
            // ones find the entry and only add their period's price.
            values.try_emplace(stamp.Date, stamp.Date, stamp.Interval).first->second.Add(stamp.Period, record->RRP);
        }
        series.PopulateValues(values, TProfileDataType::pdPrice, false);

        const std::int32_t missing = series.MissingValues();
        if (missing > 0) {
            RecalculateCurrentQuarterPrices = true;
            GetLog()->Info(QString::number(missing) + QStringLiteral(" missing values in ") + region.Name()
                           + QStringLiteral(" quarter to date price calculation"));
        }
        // Both passes keep their own count, but only the quarter's goes into the region's missing
        // values: the month's gaps are among them and would be counted twice.
        A.MissingPeriodCount = missing;
        if (IsQuarter)
            FQTDHistoryMissing[region.Code()] = missing;

        // Each Aggregate call replaces the results in seasons[0], so they are read out before the
        // next one. The cap step comes last because ExcessAbove changes the series itself, and
        // totals taken after it would no longer be of prices.
        seasons.Aggregate(series, TOperator::aoTotal, TProfileDataType::pdPrice, nullptr);
        A.PeakPriceSum = seasons[0].Peak();
        A.OffPeakPriceSum = seasons[0].OffPeak();
        seasons.Aggregate(series, TOperator::aoCount, TProfileDataType::pdPrice, nullptr);
        A.PeakPeriodCount = static_cast<std::int32_t>(Trunc(seasons[0].Peak()));
        A.OffPeakPeriodCount = static_cast<std::int32_t>(Trunc(seasons[0].OffPeak()));
        series.ExcessAbove(CapPriceLevel);
        seasons.Aggregate(series, TOperator::aoTotal, TProfileDataType::pdPrice, nullptr);
        A.CapPriceSum = seasons[0].Flat();
    }
    GetLog()->Info(QStringLiteral("Current quarter spot prices calculated"));
}

} // namespace qv
