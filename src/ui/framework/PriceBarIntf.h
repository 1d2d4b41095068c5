#pragma once
// The main window as the windows of the framework hold it. The shell's main window
// implements it and widens it as the views come to need it.

#include "DateTimeCore.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qv {

// Settings.h has its members.
enum class TConfigurationGroup : std::uint8_t;

class IPriceBarForm
{
public:
    virtual ~IPriceBarForm() = default;

    // The main window's Exit, which may ask about unsaved dashboards before the program
    // ends. Answer learns, on the UI thread, whether the exit goes on (true) or was
    // cancelled (false). A main window that cannot end the program refuses.
    using TExitAnswer = std::function<void(bool exiting)>;
    virtual void ExitProgram(TExitAnswer Answer)
    {
        if (Answer)
            Answer(false);
    }
    // Asks the data manager to refresh the market data at once (F5 in a chart window).
    virtual void LiveDataRefresh() {}

    // Opens a new market time machine for a unit (Date 0: no date). A main window
    // without the view does nothing.
    virtual void NewTimeMachine(const QString& /*DUID*/, TDateTime /*Date*/, bool /*ShowPanels*/,
                                const QString& /*Caption*/)
    {
    }
    // Opens a binding-constraints window filtered by an interconnector.
    virtual void NewConstraintsList(const QString& /*InterconnectorID*/) {}
    // Opens the configuration window on a group of its pages. A main window without
    // it does nothing.
    virtual void ShowConfigurationGroup(TConfigurationGroup /*Group*/) {}
};

} // namespace qv
