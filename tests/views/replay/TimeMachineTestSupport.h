#pragma once
// What the time machine's tests open it with: the live views' context (settings with
// their dashboards, the fake live model) with a hub of its own, the fake cache in the
// container, a small registry of market units in the session, and a main window that
// records its operations and opens a real unit details window when asked.

#include "../live/LiveTestSupport.h"
#include "../live/UnitLines.h"

#include "Container.h"
#include "DUIDDisplayForm.h"
#include "FakeAvalanche.h"
#include "FixedNow.h"
#include "MarketTimeMachine.h"
#include "Octopus.h"
#include "Session.h"
#include "ViewFormData.h"
#include "WindowTestKit.h"
#include "ZuDatePicker.h"
#include "ZuVcl.TreeView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace qv::test {

// Two NSW coal stations, a Queensland solar farm, a South Australian battery and pump
// load, a Victorian rooftop PV unit and the Heywood interconnector.
inline void FillTimeMachineRegistry()
{
    using U = TDispatchableUnitType;
    const TUnitLine lines[] = {
        {"BW01", "Bayswater", "AGL", "NSW1", U::Generator, "Black Coal", false, 660, 0},
        {"BW02", "Bayswater", "AGL", "NSW1", U::Generator, "Black Coal", false, 660, 0},
        {"ER01", "Eraring", "Origin", "NSW1", U::Generator, "Black Coal", false, 720, 0},
        {"SUNF1", "Sun Farm", "Sunny", "QLD1", U::Generator, "Solar", false, 100, 0},
        {"BATT1", "Big Battery", "Gusty", "SA1", U::Bidirectional, "Battery", false, 150, 0},
        {"PUMP1", "Pump Load", "Gusty", "SA1", U::Load, "Hydro", false, 40, 0},
        {"ROOF_VIC", "Rooftop PV", "Rooftop PV", "VIC1", U::RooftopPV, "Solar", false, 3000, 0},
        {"V-SA", "Heywood", "AEMO", "Heywood", U::Interconnector, "", false, 650, 0},
    };
    RefillMarketData(SessionUnitRegistry(), [&](IMarketData& fresh) { AddUnits(fresh, lines); });
}

inline void EmptyTimeMachineRegistry()
{
    RefillMarketData(SessionUnitRegistry(), [](IMarketData&) {});
}

// Records like the views' main window; unit details open for real in the context.
class TTimeMachineMainWindow final : public TRecordingMainWindow
{
public:
    TFeatureForm* OpenDUIDForm(const QString& DUID, const QString& UnitGroup, bool ShowOptionPanels) override
    {
        TRecordingMainWindow::OpenDUIDForm(DUID, UnitGroup, ShowOptionPanels);
        return TFeatureForm::Execute<TDUIDForm>(Settings, this, nullptr, TDashboardCreateMode::dcmNew, nullptr, nullptr,
                                                std::make_unique<TDUIDFormData>(DUID, UnitGroup, ShowOptionPanels));
    }
    ISettingsPtr Settings;
};

class TTimeMachineContext : public TLiveContext
{
public:
    TTimeMachineContext()
    {
        Bar.Settings = Settings;
        TContainer::Global().RegisterInstance<IAvalanche>(Cache);
    }
    ~TTimeMachineContext() { TContainer::Global().Unregister<IAvalanche>(); }

    TMarketTimeMachineForm* Open(const QString& Name = QStringLiteral("Test Machine"), const QString& DUID = {},
                                 TDateTime Date = 0)
    {
        return OpenWith(std::make_unique<TMarketTimeMachineFormData>(Name, DUID, QString(), Date));
    }
    // With its panels shown, as the main window's "Time Machine" opens it.
    TMarketTimeMachineForm* OpenWith(std::unique_ptr<TFormData> Data)
    {
        TMarketTimeMachineForm* form = TFeatureForm::Execute<TMarketTimeMachineForm>(
            Settings, &Bar, nullptr, TDashboardCreateMode::dcmNew, Hub, &Model, std::move(Data));
        form->ShowPanels();
        return form;
    }
    static void Close(TMarketTimeMachineForm* form) { delete form->DockPanel(); }

    std::shared_ptr<TFakeAvalanche> Cache = std::make_shared<TFakeAvalanche>();
    std::shared_ptr<TOctopus> Hub = std::make_shared<TOctopus>();
    TTimeMachineMainWindow Bar;
};

// Toggles the node's box as a user's space key does (the tree's constraints apply).
inline ::testing::AssertionResult Tick(TMarketTimeMachineForm& form, const QString& path)
{
    TTreeNode* node = form.TreeManager().NodeByPath(path);
    if (!node)
        return ::testing::AssertionFailure() << "no node " << path.toStdString();
    QTreeWidget* tree = form.TvSeries;
    tree->scrollToItem(node);
    tree->setCurrentItem(node);
    const bool before = node->checkState(0) == Qt::Checked;
    QTest::keyClick(tree, Qt::Key_Space);
    if ((node->checkState(0) == Qt::Checked) == before)
        return ::testing::AssertionFailure() << "the box of " << path.toStdString() << " did not toggle";
    return ::testing::AssertionSuccess();
}

inline QStringList CheckedPaths(TMarketTimeMachineForm& form)
{
    QStringList paths;
    for (TTreeNode* node : form.TreeManager().CheckedNodes())
        paths << form.TreeManager().PathOfNode(node);
    return paths;
}

} // namespace qv::test
