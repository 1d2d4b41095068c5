#pragma once
// The "DUID Details" window: the registration details of the units chosen in a check
// tree grouped by two levels (region, participant, fuel type, schedule type), by search
// or by a user unit group; the choice can be kept as a unit group. From a row it opens
// the unit's loss-factor history, a time machine, its MTPASA availability or the live
// network at its station.

#include "FeatureForm.h"
#include "MarketUnitTree.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTableWidget;
class QToolButton;
class QPushButton;
class QTreeWidget;

namespace qv {

class TAdvCheckTreeView;
class TDUIDFormData;
class TComboUpdater;
class TTreeManager;
class IUnitGroups;

class TDUIDForm : public TFeatureForm
{
    Q_OBJECT
public:
    TDUIDForm();
    ~TDUIDForm() override;

    void Initialise(ui::TDashboard* Dashboard) override;
    void ThemeChanged() override;

    // Ticks exactly these DUIDs, the tree collapsed below its top level, and shows the
    // tree panel.
    void SelectDUIDs(const QStringList& DUIDs);
    static TFeatureForm* FindExistingForm(TFormData* FormData);

    // The modifiers held while the tree is built (Ctrl and Shift bring in the ignored
    // units); the keyboard's unless a test sets it.
    static std::function<Qt::KeyboardModifiers()> KeyboardModifiers;

    int UnitCount() const { return FUnitCount; }
    const QStringList& SelectedDUIDs() const { return FSelectedNodeList; }
    TTreeManager& TreeManager() const { return *FTreeManager; }
    TTreeNode* SearchedNode() const { return FSearchedNode; }
    bool OptionPanelsShown() const;
    void SetOptionPanels(bool shown);
    // The grid as "Copy Table" copies it.
    QString TableText() const;
    // The grid row the row actions use (1 is the first data row; -1 none).
    void SetClickedRow(int row) { FRightClickRow = row; UpdateActions(); }
    void UpdateActions();

    // The loss-factor history window of the unit, not yet shown (owned by this window).
    QWidget* NewLossFactorList(const QString& DUID);

private:
    void BuildTree();
    void SetTreeSelection(const QStringList& DUIDs);
    void ShowDUID(const QString& DUID);
    // The unit (its station ticked) or the unit group asked for; false when neither.
    bool ShowRequested(const TDUIDFormData* Data);
    void LoadUnitGroup(const QString& Name);
    void RestoreSelection();
    void ClearAllSelections();
    void UpdateGrid();
    void GroupingChanged(bool second);
    void SearchChanged(const QString& text);
    QString ClickedDUID() const;
    TMarketUnitPtr ClickedUnit() const;
    QStringList GridDUIDs() const;
    // A valid new group name from the user, or empty.
    QString AskGroupName(const QString& Title, const QString& Default);
    void NewGroup();
    void SaveGroup();
    void DeleteGroup();
    void RenameGroup();
    void OpenNetworkMap();
    void OpenTimeMachine();
    void OpenMTPASA();
    void ShowLossFactors(int row);
    void CellDoubleClicked(int row, int column);
    void keyPressEvent(QKeyEvent* event) override;
    IUnitGroups& UnitGroups() const;
    TMarketUnitSource Source() const;

    int FUnitCount = 0;
    QStringList FSelectedNodeList;
    int FRightClickRow = -1;
    TTreeNode* FSearchedNode = nullptr;
    std::shared_ptr<TComboUpdater> FUnitGroupsObserver;
    std::unique_ptr<class TComboBoxList> FUnitGroupList;
    bool FUnitGroupModified = false;
    std::unique_ptr<TTreeManager> FTreeManager;
    TUnitTreeGrouping FUnitGrouping1 = TUnitTreeGrouping::Region;
    TUnitTreeGrouping FUnitGrouping2 = TUnitTreeGrouping::Participant;
    bool FBuilt = false;

    QWidget* FTopPanel;
    QWidget* FLeftPanel;
    QSplitter* FSplitter;
    QComboBox* FGroupBy1;
    QComboBox* FGroupBy2;
    QComboBox* FUnitGroup;
    QPushButton* FNewGroup;
    QPushButton* FSaveGroup;
    QPushButton* FDeleteGroup;
    QPushButton* FRenameGroup;
    QLineEdit* FSearch;
    TAdvCheckTreeView* FTree;
    QLabel* FCount;
    QTableWidget* FGrid;
    QMenu* FGridMenu;
    QAction* FNetworkMap;
    QAction* FTimeMachine;
    QAction* FMTPASA;
    QAction* FOptionPanels;
    QAction* FCopyTable;
};

} // namespace qv
