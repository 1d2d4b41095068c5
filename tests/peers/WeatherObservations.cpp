/*
 * Makes up a station observation file that depends only on the market time, so the same half hour
 * gives the same bytes. Both public functions round the time down to the half hour, which keeps
 * the name and the content in step. For each row of the station table, Temperature is sampled
 * through the day to get the current reading, the low and high so far and the forecast maximum.
 * The row's position feeds the temperature, wind and humidity, so moving a row changes its
 * figures.
 */
#include "WeatherObservations.h"

#include "Format.h"

#include <QStringList>

#include <cmath>

namespace qv::test {

namespace {

struct TStationRow
{
    const char* Identifier; // the state's product: its third letter names the region
    const char* ID;
    const char* Name;
    double Lat, Long;
    bool Forecast;
};

// Names go into the CSV unquoted and so must hold no comma. Temperature finds the mountain station
// by "Hotham" in its name.
const TStationRow Stations[] = {
    {"IDQ60901", "94576", "Brisbane", -27.48, 153.03, true},
    {"IDN60901", "94768", "Sydney - Observatory Hill", -33.86, 151.21, true},
    {"IDV60901", "95936", "Melbourne (Olympic Park)", -37.83, 144.98, true},
    {"IDS60901", "94675", "Adelaide (West Terrace / ngayirdapira)", -34.93, 138.59, true},
    {"IDT60901", "94970", "Hobart (Ellerslie Road)", -42.89, 147.33, true},
    {"IDN60903", "94926", "Canberra Airport", -35.30, 149.20, false},
    {"IDW60901", "94608", "Perth Airport", -31.93, 115.98, false},
    {"IDD60901", "94120", "Darwin Airport", -12.42, 130.89, false},
    {"IDW60801", "94203", "Broome Airport", -17.95, 122.24, false},
    {"IDD60801", "94326", "Alice Springs Airport", -23.80, 133.89, false},
    {"IDW60701", "94637", "Kalgoorlie-Boulder Airport", -30.78, 121.45, false},
    {"IDW60601", "94312", "Port Hedland Airport", -20.37, 118.63, false},
    {"IDQ60801", "94332", "Mount Isa Airport", -20.68, 139.49, false},
    {"IDQ60701", "94346", "Longreach Airport", -23.44, 144.28, false},
    {"IDQ60601", "94367", "Mackay Airport", -21.12, 149.22, false},
    {"IDQ60501", "94380", "Gladstone Airport", -23.87, 151.22, false},
    {"IDN60801", "94689", "Broken Hill Airport AWS", -31.98, 141.47, false},
    {"IDN60701", "94703", "Wagga Wagga AMO", -35.16, 147.46, false},
    {"IDV60801", "95896", "Mildura Airport", -34.24, 142.08, false},
    {"IDV60701", "94693", "Wilsons Promontory", -39.13, 146.42, false},
    {"IDV60601", "94855", "Mount Hotham", -36.98, 147.13, false},
    {"IDS60801", "95666", "Port Augusta Airport", -32.51, 137.72, false},
    {"IDS60701", "94821", "Mount Gambier Airport", -37.75, 140.77, false},
    {"IDT60801", "94969", "Launceston Airport", -41.54, 147.20, false},
};

const char* const WindDirections[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};

// The half hour ending at or before t.
TDateTime HalfHour(TDateTime t) { return std::floor(t * 48 + 1e-6) / 48; }

// The temperature at market time t: warmer to the north, in summer and in the
// afternoon, cooler up the mountain; a small steady ripple per station.
double Temperature(const TStationRow& s, int index, TDateTime t)
{
    // The whole part of a time is the day and the fraction the time of day: .4375 is 10.5 hours.
    const double day = std::floor(t);
    const double hour = (t - day) * 24;
    const double season = std::cos(2 * 3.14159265358979 * (std::fmod(day, 365.25) - 18) / 365.25); // +1 in January
    // At season 0, latitude -12.42 gives 30 - 0.19, about 29.8 degrees, and -42.89 gives 30 -
    // 13.9, about 16.1.
    const double mean = 30 + 0.45 * (s.Lat + 12) + 5 * season - (QString::fromLatin1(s.Name).contains(u"Hotham") ? 10 : 0);
    // Degrees to either side of the mean: 7 at the height of summer, 3 in midwinter.
    const double swing = 5 + 2 * season;
    // Runs from -1 at 03:00 to +1 at 15:00, the hour from which the forecast maximum is taken.
    const double daily = -std::cos(2 * 3.14159265358979 * (hour - 3) / 24);
    return mean + swing * daily + 0.7 * std::sin(index * 1.7 + hour / 3);
}

QString Day(TDateTime t) { return FormatDateTime(u"dd/mm/yyyy hh:nn:ss", t); }

} // namespace

QString WeatherObservationsName(TDateTime marketNow)
{
    // At 10:47 on 1 January 2024 the half hour is 10:30, so the name is
    // "BomWeather_202401011030.bom".
    return QStringLiteral("BomWeather_") + FormatDateTime(u"yyyymmddhhnn", HalfHour(marketNow)) + QStringLiteral(".bom");
}

QByteArray WeatherObservationsFile(TDateTime marketNow)
{
    const TDateTime at = HalfHour(marketNow);
    const TDateTime day = std::floor(at);
    // The columns must stay in the order of the cells below, which are joined by position.
    QByteArray out = "identifier,wmo-id,desc,lat,lon,time-market,air_temperature,minimum_air_temperature,"
                     "maximum_air_temperature,wind_dir,wind_spd_kmh,rel-hum,press,minimum_air_temperature.time-utc,"
                     "maximum_air_temperature.time-utc,forcast_max,forcast_msg\n";
    int index = 0;
    for (const TStationRow& s : Stations) {
        // The day's low near dawn, the high so far.
        double low = 1e9, high = -1e9;
        TDateTime lowAt = day, highAt = day;
        // Samples from 00:30 up to the reading itself: 21 of them at 10:30. The small allowance
        // keeps the last one in spite of rounding in the repeated addition. At midnight there is
        // none, and the low, the high and their times stay empty.
        for (TDateTime t = day + 1.0 / 48; t <= at + 1e-9; t += 1.0 / 48) {
            const double v = Temperature(s, index, t);
            if (v < low) {
                low = v;
                lowAt = t;
            }
            if (v > high) {
                high = v;
                highAt = t;
            }
        }
        const double now = Temperature(s, index, at);
        // Taken at 15:00 whatever the current time, so the forecast stays the same all day.
        const double maximum = Temperature(s, index, day + 15.0 / 24);
        // The wind turns one step every six hours and its speed stays within 8 to 32. The forecast
        // text goes by the unrounded maximum: 30.3 is shown as 30 but still reads "Sunny. Hot.".
        QStringList cells = {QLatin1String(s.Identifier),
                             QLatin1String(s.ID),
                             QLatin1String(s.Name),
                             QString::number(s.Lat, 'f', 2),
                             QString::number(s.Long, 'f', 2),
                             Day(at),
                             QString::number(now, 'f', 1),
                             low < 1e8 ? QString::number(low, 'f', 1) : QString(),
                             high > -1e8 ? QString::number(high, 'f', 1) : QString(),
                             QLatin1String(WindDirections[(index + static_cast<int>(at * 4)) % 8]),
                             QString::number(8 + (index * 7 + static_cast<int>(at * 48)) % 25),
                             QString::number(35 + index % 40),
                             QStringLiteral("1013.2"),
                             low < 1e8 ? Day(lowAt) : QString(),
                             high > -1e8 ? Day(highAt) : QString(),
                             s.Forecast ? QString::number(std::lround(maximum)) : QString(),
                             s.Forecast ? (maximum > 30 ? QStringLiteral("Sunny. Hot.") : QStringLiteral("Partly cloudy."))
                                        : QString()};
        out += cells.join(u',').toUtf8() + '\n';
        ++index;
    }
    return out;
}

} // namespace qv::test
