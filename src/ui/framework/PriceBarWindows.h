#pragma once
// What the main window asks of the windows it opened, beyond TFeatureForm and
// ISettingsForm. The windows live in the views libraries, above the shell; each
// implements its interface here and the main window finds it by a cast of the window
// its operation got back (another window there: nothing more is done).

#include "DateTimeCore.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// A live chart.
class ILiveChartWindow
{
public:
    virtual ~ILiveChartWindow() = default;
    // Adds the series of a definition line; Done runs on the UI thread once its data
    // are in (the main window refreshes the chart then).
    virtual void AddSeries(const QString& Definition, std::function<void()> Done) = 0;
    // Applies an "Option..." line of the chart's saved section.
    virtual void SetOption(const QString& Line) = 0;
    // Shows (or hides) the chart's option panel.
    virtual void ShowPanel(bool Show) = 0;
    // While false the chart refuses to close and shows its progress panel: the main
    // window clears it while it fills a new chart.
    virtual void SetCanClose(bool CanClose) = 0;
};

// A live network schematic.
class ILiveNetworkWindow
{
public:
    virtual ~ILiveNetworkWindow() = default;
    // Shows the dispatch interval of the time.
    virtual void SetCurrentTime(TDateTime DispatchTime) = 0;
    // Searches the schematic for the text (a unit's DUID).
    virtual void SetSearchText(const QString& Text) = 0;
    // Marks the stations of the units, leaving the search text alone.
    virtual void LocateStation(const QStringList& /*DUIDList*/) {}
};

// The generic constraint window, which answers the hub's constraint requests.
class IGenericConstraintWindow
{
public:
    virtual ~IGenericConstraintWindow() = default;
    virtual void ShowGenericConstraintDetails(const QString& ConstraintID) = 0;
    virtual void ShowConstraintSet(const QString& ConstraintSet) = 0;
    virtual void ShowConstraintContainDUID(const QString& DUID) = 0;
};

// The live gas network.
class IGasNetworkWindow
{
public:
    virtual ~IGasNetworkWindow() = default;
    // Shows the facility panel.
    virtual void ShowRightPanel() = 0;
};

// A window whose price-bins button opens the configuration window on the price bins
// page (time series, re-bidding, time machine, gas bids).
class IPriceBinsWindow
{
public:
    virtual ~IPriceBinsWindow() = default;
};

} // namespace qv
