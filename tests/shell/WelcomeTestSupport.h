/*
 * Stands in for the main window behind IWelcomeMainWindow, so that a test can drive the
 * configuration window and read back which requests reached it. Requests end in public lists and
 * counters; the launch operations and the runs of actions share the one list Launched, which
 * therefore keeps their order across kinds. A test sets the inputs (IsConnected, Current,
 * ActionNames and the two callbacks) before it drives the window. The launch operations return
 * null, so the caller gets no form to work with.
 */
#pragma once
// A main window for the configuration window's tests: it records what it was asked.

#include "Welcome.h"

#include <QAction>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qv::test {

class TFakePriceBar : public IWelcomeMainWindow
{
public:
    bool Connected() const override { return IsConnected; }
    void SetManualSaveWindowPositions(bool Manual) override { ManualSaves.push_back(Manual); }
    void DisplayDashboard(const QString& Name) override { Displayed.append(Name); }
    void CreateNewDashboard() override
    {
        // Counted before the callback runs, so a callback that reads NewDashboards finds its own
        // call included.
        ++NewDashboards;
        if (NewDashboard)
            NewDashboard();
    }
    void RefreshMarketData(bool Reinitialise) override { Refreshes.push_back(Reinitialise); }
    void LiveDataRefresh() override { ++LiveRefreshes; }
    void UpdateAudioAlarmSettings() override { ++AlarmUpdates; }
    TCurrentPeriod* LiveCurrentPeriod() override { return Current; }
    void OpenFileCheck(QWidget* Owner, const QString& Folder) override
    {
        FileChecks.append(Folder);
        if (FileCheckWindow)
            FileCheckWindow(Owner, Folder);
    }

    // The launch menus' operations, recorded as "OpenMap 4", "Report Alarms", ...
    TFeatureForm* OpenMap(TMapMode Mode) override { return Launch(QStringLiteral("OpenMap %1").arg(int(Mode))); }
    TFeatureForm* OpenNetwork(TLiveNetwork Region, bool HideLeftPanel, TDateTime DispatchTime) override
    {
        // The region goes in as its number and the flag as 1 or 0, so a test has to expect those
        // and not the enumerator's name.
        return Launch(QStringLiteral("OpenNetwork %1 %2 %3").arg(int(Region)).arg(HideLeftPanel).arg(DispatchTime));
    }
    TFeatureForm* OpenGasOverview(TGasRegion Region) override
    {
        return Launch(QStringLiteral("OpenGasOverview %1").arg(int(Region)));
    }
    TFeatureForm* OpenGasNetwork(const QString& SettingsID) override
    {
        return Launch(QStringLiteral("OpenGasNetwork ") + SettingsID);
    }
    TFeatureForm* OpenOverview() override { return Launch(QStringLiteral("OpenOverview")); }
    TFeatureForm* NewConstraintsList(const QString& InterconnectorID) override
    {
        return Launch(QStringLiteral("NewConstraintsList ") + InterconnectorID);
    }
    void ClickReportMenuItem(const QString& Caption) override { Launch(QStringLiteral("Report ") + Caption); }
    // Actions of these names, each recording its runs.
    QAction* MainAction(const QString& Name) const override
    {
        // A test has to list a name in ActionNames first; other names give null and leave no entry
        // in Actions.
        if (!ActionNames.contains(Name))
            return nullptr;
        // Made at the first request and kept, so repeated requests return the same pointer and a
        // run is recorded once, through the one connection.
        auto& action = Actions[Name];
        if (!action) {
            action = std::make_unique<QAction>(Name);
            QObject::connect(action.get(), &QAction::triggered, [this, Name] { Launched.append(QStringLiteral("Action ") + Name); });
        }
        return action.get();
    }

    bool IsConnected = true;
    // Mutable because Launch and MainAction, both const, write to it.
    mutable QStringList Launched;
    QStringList ActionNames;
    mutable std::map<QString, std::unique_ptr<QAction>> Actions;
    std::vector<bool> ManualSaves;
    QStringList Displayed;
    std::vector<bool> Refreshes;
    int LiveRefreshes = 0;
    int NewDashboards = 0;
    int AlarmUpdates = 0;
    TCurrentPeriod* Current = nullptr;
    QStringList FileChecks;
    // What "New" makes; empty: nothing.
    std::function<void()> NewDashboard;
    TFeatureForm* Launch(const QString& what) const
    {
        Launched.append(what);
        return nullptr;
    }
    // What opens the check window; empty: none opens.
    std::function<void(QWidget* Owner, const QString& Folder)> FileCheckWindow;
};

} // namespace qv::test
