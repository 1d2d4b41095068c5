#pragma once
// A main window for the configuration window's tests: it records what it was asked.

#include "Welcome.h"

#include <QString>
#include <QStringList>

#include <functional>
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

    bool IsConnected = true;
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
    // What opens the check window; empty: none opens.
    std::function<void(QWidget* Owner, const QString& Folder)> FileCheckWindow;
};

} // namespace qv::test
