#pragma once
// The weather bureau's observations as the application servers pass them on
// ("BomWeather_yyyymmddhhnn.bom"): a CSV line per station with its place, the latest
// reading, the day's low and high so far, the wind and the day's forecast. The
// temperatures follow the season, the latitude and the hour; a few stations carry a
// forecast (those the regions' temperature texts come from).

#include "DateTimeCore.h"

#include <QByteArray>
#include <QString>

namespace qv::test {

// The file's name for the observations of the half hour ending at or before marketNow.
QString WeatherObservationsName(TDateTime marketNow);
// The observations of that half hour.
QByteArray WeatherObservationsFile(TDateTime marketNow);

} // namespace qv::test
