#pragma once
// Test helpers for the calendar: a fixed "now" that is put back afterwards, a time zone
// set for one test, and printers so a failed comparison shows dates, not bytes.

#include "DateTimeCore.h"
#include "FixedNow.h"
#include "ScopedTimeZone.h"
#include "Zu.Types.Date.h"
#include "Zu.Types.Range.h"
#include "ZuDateUtils.h"
#include "ZuDatePeriod.h"
#include "ZuMarketDateTime.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <time.h>

// QString shows as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qv::Zu::Types::Date {

inline void PrintTo(const TTimeSpan& span, std::ostream* os) { *os << span.ToString().toStdString() << " (" << span.TotalMillis() << " ms)"; }
inline void PrintTo(const TDate& date, std::ostream* os) { *os << date.ToISO8601().toStdString() << " (" << date.ToInteger() << ")"; }
inline void PrintTo(const TDateTime& dt, std::ostream* os)
{
    *os << dt.ToISO8601().toStdString() << "." << dt.Milli();
}

} // namespace qv::Zu::Types::Date

namespace qv {

inline void PrintTo(const TDateRange& r, std::ostream* os)
{
    *os << r.Start().ToISO8601().toStdString() << ".." << r.End().ToISO8601().toStdString();
}

inline void PrintTo(const TDateTimeRange& r, std::ostream* os)
{
    *os << r.Start().ToISO8601().toStdString() << ".." << r.End().ToISO8601().toStdString();
}

// (2021-10-01 P7 5m): the date, the period and the interval.
inline void PrintTo(const TDatePeriod& p, std::ostream* os)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(p.Date, y, m, d);
    *os << '(' << QStringLiteral("%1-%2-%3").arg(y, 4, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'))
                      .arg(d, 2, 10, QLatin1Char('0')).toStdString()
        << " P" << p.Period << ' ' << p.Interval << "m)";
}

inline void PrintTo(const TDatePeriodRange& r, std::ostream* os)
{
    *os << '[';
    PrintTo(r.StartDatePeriod, os);
    *os << ", ";
    PrintTo(r.EndDatePeriod, os);
    *os << ')';
}

} // namespace qv

namespace qv::test {

// A platform date-time as text, for failure messages.
inline std::string Show(qv::TDateTime dt)
{
    int y, m, d, h, n, s, z;
    DecodeDateTime(dt, y, m, d, h, n, s, z);
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(y, 4, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0'))
        .arg(h, 2, 10, QLatin1Char('0')).arg(n, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
        .arg(z, 3, 10, QLatin1Char('0'))
        .toStdString();
}

// Runs f and gives the message of the E it raised, or "" when it raised none.
template <class E, class F>
QString MessageOf(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return {};
}

// The day number of a calendar date, and a date period written out field by field.
inline TIntDate DayNumber(int year, int month, int day) { return static_cast<TIntDate>(EncodeDate(year, month, day)); }
inline constexpr TDatePeriod DP(TIntDate date, std::int32_t period, std::int32_t interval) { return TDatePeriod{date, period, interval}; }

// Sets the process's market dates for its lifetime and puts the market and the
// transition date back afterwards (the daylight-saving lists are emptied).
class TScopedMarketDates
{
public:
    explicit TScopedMarketDates(TIntDate transitionDate, TEnergyMarket market = TEnergyMarket::emAU,
                                const QString& startDates = {}, const QString& endDates = {})
        : FMarket(ZuMarketDateTime::MarketDates().EnergyMarket()), FTransition(ZuMarketDateTime::MarketDates().TransitionDate())
    {
        ZuMarketDateTime::MarketDates().Initialise(market, startDates, endDates, transitionDate);
    }
    ~TScopedMarketDates()
    {
        ZuMarketDateTime::MarketDates().Initialise(TEnergyMarket::emNZ, {}, {}, FTransition);
        ZuMarketDateTime::MarketDates().Initialise(FMarket, {}, {}, FTransition);
    }
    TScopedMarketDates(const TScopedMarketDates&) = delete;
    TScopedMarketDates& operator=(const TScopedMarketDates&) = delete;

private:
    TEnergyMarket FMarket;
    TIntDate FTransition;
};

// The five-minute-settlement transition date the tests use: 1 October 2021.
inline constexpr TIntDate TestTransitionDate = TMarketDates::DefaultTransitionDate;

// Zones of both hemispheres, with and without daylight saving.
inline constexpr const char* TzUtc = "UTC0";
inline constexpr const char* TzSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
inline constexpr const char* TzPerth = "AWST-8";
inline constexpr const char* TzNewYork = "EST5EDT,M3.2.0,M11.1.0";

// A fixture that gives every test a fixed instant and puts the real clock back.
class FixedClockTest : public ::testing::Test
{
protected:
    // 31 January 2024 18:00 UTC: 1 February 04:00 market time, the start of a market day.
    static qv::TDateTime DefaultUtc() { return EncodeDateTime(2024, 1, 31, 18, 0, 0, 0); }

    TFixedNow FNow{DefaultUtc()};
};

} // namespace qv::test
