#pragma once
// A five-minute qv2 day of realistic size and shape: 500 units, 50 load sides, 5
// regions, 6 interconnectors and 300 binding constraints. Shared by the day-file
// benchmarks and by the tests that check the readers agree on such days.
#include "ZuQuorvaneFile.h"

#include <algorithm>
#include <memory>
#include <random>

// Targets that ramp every few intervals, bids that change a few times a day, as the
// market's units do.
inline std::unique_ptr<qv::TQuorvaneFile> RealisticDay(qv::TIntDate date, unsigned seed = 42)
{
    using namespace qv;
    auto day = TQuorvaneFile::Create(date, std::make_shared<TMarketData>());
    std::mt19937 random(seed);
    const int t = day->TradingPeriodCount();
    const auto fill = [&](const QString& name, bool secondary) {
        for (int band = 1; band <= 10; ++band)
            day->AddBidPrice(name, secondary, band, -1000 + band * 150.0 + static_cast<double>(random() % 100));
        if (!secondary) {
            int mw = static_cast<int>(random() % 400);
            for (int k = 1; k <= 288; ++k) {
                if (random() % 3 == 0)
                    mw = std::max(0, mw + static_cast<int>(random() % 21) - 10);
                day->AddUnitTarget(name, k, static_cast<std::int16_t>(mw), static_cast<std::int16_t>(mw + 1), true);
            }
        }
        for (int band = 1; band <= 10; ++band) {
            int q = static_cast<int>(random() % 60);
            for (int p = 1; p <= t; ++p) {
                if (random() % 40 == 0)
                    q = static_cast<int>(random() % 60);
                day->AddBidQuantity(name, secondary, band, p, static_cast<std::int16_t>(q));
            }
        }
        for (int p = 1; p <= t; ++p)
            day->AddFixedLoad(name, secondary, p, 0);
    };
    for (int i = 0; i < 500; ++i)
        fill(QStringLiteral("UNIT%1").arg(i), false);
    for (int i = 0; i < 50; ++i)
        fill(QStringLiteral("UNIT%1").arg(i * 10), true);
    for (const char* region : {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"}) {
        for (int k = 1; k <= 288; ++k) {
            day->AddRegionPrice(QString::fromLatin1(region), k, 50 + static_cast<double>(random() % 10000) / 100);
            day->AddRegionData(QString::fromLatin1(region), k, 6000 + random() % 500, 9000, 5800 + random() % 500, 300);
            day->AddRegionSetter(QString::fromLatin1(region), k, static_cast<std::int16_t>(random() % 550), true);
        }
    }
    for (const char* link : {"N-Q-MNSP1", "NSW1-QLD1", "T-V-MNSP1", "V-S-MNSP1", "V-SA", "VIC1-NSW1"})
        for (int k = 1; k <= 288; ++k)
            day->AddInterconnectorData(QString::fromLatin1(link), k, static_cast<double>(random() % 1000) - 500, -700, 700);
    for (int c = 0; c < 300; ++c)
        day->AddConstraint(QStringLiteral("CONSTRAINT_%1").arg(c), 1 + static_cast<int>(random() % 288),
                           static_cast<double>(random() % 1000) / 10, 100 + c);
    return day;
}

