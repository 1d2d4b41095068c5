#pragma once
// Writes chosen values into a live snapshot (TCurrentPeriod), as the data passes would:
// the regions and interconnectors in the market's order, prices and demand, flows and
// limits, price series, constraints and the period averages. A region or
// interconnector the snapshot lacks is a test failure, not a silent skip; Market adds
// the standard ones to a bare snapshot (a fake live model's) first.

#include "DataManager.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "TimeseriesData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace qv::test {

class TSnapshotBuilder
{
public:
    // Price series a region lacks are made in seriesOwner (an owning list, such as a
    // fake live model's series); without one, PriceSeries writes only existing series.
    explicit TSnapshotBuilder(TCurrentPeriod& current, TTimeseriesList* seriesOwner = nullptr)
        : FCurrent(current), FOwner(seriesOwner)
    {
    }
    // The data manager's snapshot: its regions already carry their series.
    explicit TSnapshotBuilder(TDataManager& dm) : FCurrent(dm.Current()) {}

    // The five regions and six interconnectors of the market, in the snapshot's order,
    // where they are missing.
    TSnapshotBuilder& Market()
    {
        static const std::pair<const char*, const char*> regions[] = {
            {"Queensland", "QLD1"}, {"New South Wales", "NSW1"}, {"Victoria", "VIC1"},
            {"South Australia", "SA1"}, {"Tasmania", "TAS1"}};
        static const TLiveNetwork networks[] = {TLiveNetwork::lnQLD, TLiveNetwork::lnNSW, TLiveNetwork::lnVIC,
                                                TLiveNetwork::lnSA, TLiveNetwork::lnTAS};
        int i = 0;
        for (const auto& [name, code] : regions) {
            if (!FCurrent.Regions().ObjectOf(QLatin1String(code)))
                FCurrent.Regions().Add(QLatin1String(name), QLatin1String(code), QString(), networks[i]);
            ++i;
        }
        static const std::pair<const char*, const char*> links[] = {
            {"Terranora", "N-Q-MNSP1"}, {"QNI", "NSW1-QLD1"},  {"VIC to NSW", "VIC1-NSW1"},
            {"Murraylink", "V-S-MNSP1"}, {"Heywood", "V-SA"}, {"Basslink", "T-V-MNSP1"}};
        for (const auto& [name, code] : links)
            if (!FCurrent.Interconnectors().ObjectOf(QLatin1String(code)))
                FCurrent.Interconnectors().Add(QLatin1String(name), QLatin1String(code));
        return *this;
    }

    TSnapshotBuilder& Updated(TDateTime lastUpdate, TDateTime dispatchTime)
    {
        FCurrent.LastUpdate = lastUpdate;
        FCurrent.DispatchTime = dispatchTime;
        return *this;
    }
    TSnapshotBuilder& Periods(const QString& tradingPeriod, const QString& quarter, TDateTime preDisp5minEnd = 0)
    {
        FCurrent.TradingPeriod = tradingPeriod;
        FCurrent.Quarter = quarter;
        FCurrent.PreDisp5minEndTime = preDisp5minEnd;
        return *this;
    }

    TSnapshotBuilder& Price(const char* region, double price, double maxPD = std::nan(""))
    {
        if (TRegionData* r = Region(region)) {
            r->DispatchPrice = price;
            r->MaxPDPrice = maxPD;
        }
        return *this;
    }
    // The values a region panel shows.
    struct TRegionValues
    {
        double Price = std::nan("");
        double Forecast = std::nan("");
        double Demand = std::nan("");
        double DemandSched = std::nan("");
        double Generation = std::nan("");
        double Availability = std::nan("");
        QString Firm = QStringLiteral("firm");
    };
    TSnapshotBuilder& RegionValues(const char* region, const TRegionValues& v)
    {
        if (TRegionData* r = Region(region)) {
            r->DispatchPrice = v.Price;
            r->ForecastPrice = v.Forecast;
            r->DemandNative = v.Demand;
            r->DemandSched = v.DemandSched;
            r->Generation = v.Generation;
            r->Availability = v.Availability;
            r->Firm = v.Firm;
        }
        return *this;
    }
    // Target flow, import and export limits, metered flow.
    TSnapshotBuilder& Flow(const char* link, double target, double importLimit, double exportLimit,
                           double metered = std::nan(""))
    {
        TInterconnector* ic = FCurrent.Interconnectors().ObjectOf(QLatin1String(link));
        EXPECT_NE(ic, nullptr) << link;
        if (ic) {
            ic->TargetFlow = target;
            ic->ImportLimit = importLimit;
            ic->ExportLimit = exportLimit;
            ic->MeteredFlow = std::isnan(metered) ? target : metered;
        }
        return *this;
    }
    // Values by time ending on the region's price series (made when it has none).
    TSnapshotBuilder& PriceSeries(const char* region, std::initializer_list<std::pair<TDateTime, double>> values)
    {
        TRegionData* r = Region(region);
        if (!r)
            return *this;
        if (!r->PriceSeries) {
            EXPECT_NE(FOwner, nullptr) << "a price series needs a list to own it";
            if (!FOwner)
                return *this;
            r->PriceSeries = FOwner->Add();
            r->PriceSeries->SetName(r->Code().chopped(1) + QStringLiteral(" Price"));
            r->PriceSeries->SetMarketID(r->Code());
            r->PriceSeries->SetFileSource(TFileSource::fsDispatchAndPD);
        }
        for (const auto& [time, value] : values)
            r->PriceSeries->Values().Add(time, value, true);
        return *this;
    }
    TSnapshotBuilder& Constraint(const QString& id, double marginalValue, TDateTime interval,
                                 const QString& fileType = QStringLiteral("DS"))
    {
        TConstraint* c = FCurrent.Constraints().Add(id, fileType);
        c->MarginalValue = marginalValue;
        c->DispatchInterval = interval;
        return *this;
    }
    // Flat, peak, off-peak, cap estimate, cap over the period, missing periods.
    struct TAverages
    {
        double Flat = 0, Peak = 0, OffPeak = 0, CapEst = 0, CapMin = 0;
        int Missing = 0;
    };
    TSnapshotBuilder& Averages(const char* region, const TAverages& quarter, const TAverages& month)
    {
        if (TRegionData* r = Region(region)) {
            Write(r->QuarterAverages(), quarter);
            Write(r->MonthAverages(), month);
        }
        return *this;
    }

private:
    TRegionData* Region(const char* code)
    {
        TRegionData* r = FCurrent.Regions().ObjectOf(QLatin1String(code));
        EXPECT_NE(r, nullptr) << code;
        return r;
    }
    static void Write(TPeriodAverages& to, const TAverages& from)
    {
        to.FlatPriceAverage = from.Flat;
        to.PeakPriceAverage = from.Peak;
        to.OffPeakPriceAverage = from.OffPeak;
        to.CapPriceAverage = from.CapEst;
        to.CapPriceAverageEntirePeriod = from.CapMin;
        to.MissingPeriodCount = from.Missing;
    }

    TCurrentPeriod& FCurrent;
    TTimeseriesList* FOwner = nullptr;
};

} // namespace qv::test
