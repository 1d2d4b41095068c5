#pragma once
// The live network window: one region's transmission schematic with the market values
// of one five-minute dispatch interval (price, generator output and local prices,
// interconnector flows and limits, the units bound by constraints, the lines out of
// service now or in the coming days), chosen by region, day and interval, panned and
// zoomed; hints, a search and shortcuts over it, and an edit mode in which the
// schematic itself is maintained and saved. The values are the window's own (TNetworkLiveValues); the data manager's
// network is read afresh at each load and paint, since a reload of the file swaps it.

#include "Avalanche.h"
#include "FeatureForm.h"
#include "NetworkDrawing.h"
#include "Octopus.h"
#include "PriceBarWindows.h"
#include "QuorvaneConstants.h"
#include "ViewFormData.h"

#include <QImage>
#include <QStringList>

#include <optional>
#include <QSet>
#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QKeyEvent;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace qv {

class TfrmNetwork;

// The paint box: the back buffer copied in one step; the view's mouse work goes to the
// window.
class TNetworkPaintBox final : public QWidget
{
    Q_OBJECT
public:
    explicit TNetworkPaintBox(TfrmNetwork& form);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TfrmNetwork& FForm;
};

class TfrmNetwork final : public TFeatureForm, public ILiveNetworkWindow
{
    Q_OBJECT
public:
    TfrmNetwork();
    ~TfrmNetwork() override;

    void Initialise(ui::TDashboard* Dashboard) override;
    void RefreshDisplay() override;
    void SaveSettings() override;
    // "Network." and the shown region's name.
    QString SavePosition() const override;

    // Shows the five-minute interval that holds DispatchTime: the item of its end time
    // on the day the interval ends.
    void SetCurrentTime(TDateTime DispatchTime) override;
    void SetSearchText(const QString& Text) override;
    QString SearchText() const;
    // Marks the shown region's stations of the units (names matched exactly), leaving
    // the search box alone.
    void LocateStation(const QStringList& DUIDList) override;
    TDateTime CurrentTime() const { return FCurrentTime; }
    bool HideLeftPanel() const;
    void SetHideLeftPanel(bool Hide);

    // The list of times of the picked day, latest first, "< Live >" on top for today.
    void BuildTimeList();
    // The one data load: the units, the region, the interconnectors, the constraints.
    void LoadAndDisplay();
    // Draws into the back buffer (sized to the paint box) and shows it.
    void RepaintNetwork();

    // The view.
    TNetworkView& View() { return FView; }
    void DragPan(QPoint at);
    void ZoomIn(QPoint at = {-1, -1});
    void ZoomOut(QPoint at = {-1, -1});

    // The state the tests read.
    const TNetworkLiveValues& LiveValues() const { return FLive; }
    double DispatchPrice() const { return FDispatchPrice; }
    int Progress() const { return FProgress; }
    TLiveNetwork Region() const;
    // The shown region's index in the network (-1: none).
    int RegionIndex() const;
    TNetworkDrawOptions DrawOptions() const;
    const QSet<const TNetObject*>& SearchSet() const { return FSearchSet; }
    const QImage& DrawBuffer() const { return FDrawBuffer; }
    // The network the window draws (the data manager's current one).
    TNetworkPtr CurrentNetwork() const;
    // The local price at a node: the dispatch price times its loss factor.
    double LocalPrice(const TNetNode& node) const;
    QListWidget* lbTimes() const { return FTimes; }
    QListWidget* lbRegions() const { return FRegions; }
    QListWidget* lbConstraints() const { return FConstraintList; }
    QDateEdit* dtpDate() const { return FDate; }
    QLabel* ValueLabel(int index) const { return FValues[index]; }
    QTimer* TimeTimer() const { return FTimeTimer; }

    void TimeTimerFired();
    void RegionChanged();
    void DateChanged();

    // ---- Hints, shortcuts and follow-up windows ----
    // The hint of what lies under the pixel point; empty over nothing.
    QString HintAt(QPoint at) const;
    // The region's interval as text: generator output or local prices, interconnectors.
    QString SummaryText() const;
    void CopySummaryToClipboard();
    // F5, Ctrl+C, F11, "+" and "-", then in edit mode the edit keys; whether the key
    // was taken.
    bool HandleKey(const QKeyEvent& event);
    // A new market time machine for the generator node at the pixel point.
    void OpenTimeMachineAt(QPoint at);
    // The paint box's pop-up menu made ready for a press at the pixel point.
    QMenu* PopupMenu() const { return FPopup; }
    void PreparePopup(QPoint at);

    // ---- Edit mode ----
    bool Editing() const { return FEditing; }
    void SetEditing(bool on);
    bool EditPanelShown() const;
    void SetEditPanelShown(bool show);
    int MoveBy() const { return FMoveBy; }
    // Unsaved edits of the network in memory.
    bool Modified() const { return FModified; }
    // Reads the network file again (asking first when there are unsaved edits).
    void ReloadNetwork();
    // Writes the network file and reads it back; a failed save is shown and keeps the
    // edits in memory.
    void SaveNetwork();
    // The selection dragged from the press point: moved by the design units the
    // pointer went since the previous point.
    void MoveSelection(QPoint press, QPoint previous, QPoint now);
    // Selects what the rectangle of the two pixel corners (in any order) meets.
    void SelectInRectangle(QPoint a, QPoint b, bool addToExistingSelection);
    // The next voltage of the sequence; any other becomes "0kV".
    static QString NextVoltage(const QString& voltage);
    void CycleVoltage(TNetObject& object);
    bool SelectingMultipleObjects() const { return FSelectingMultipleObjects; }
    bool MovingSelection() const { return FMovingSelection; }
    // The picture shown while a rubber band is open: the back buffer with the band.
    const QImage& BandBuffer() const { return FBandBuffer; }
    // The shown region of the network drawn (null: none).
    TNetRegion* ShownRegion(const TNetworkPtr& network) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TNetworkPaintBox;

    void BuildControls();
    void ReadSettings();
    void Subscribe();
    QString RegionName() const;
    TDateTime Today() const;
    TDateTime CurrentDispatchTime() const;
    void SelectTimeText(const QString& text);
    QString SelectedTimeText() const;
    void MoveDate(int days);
    void SearchNetwork();
    void ConstraintDoubleClicked();
    void RequestFailed(std::exception_ptr error, const TCancellationTokenPtr& token);
    void AnswerCounted();
    void UnitAnswer(const TAvalancheMultipleData& data, TNetworkPtr network);
    void RegionAnswer(const TAvalancheMultipleData& data);
    void InterconnectorAnswer(const TAvalancheMultipleData& data, TNetworkPtr network);
    void ConstraintAnswer(const TDatumEnumerable& data, TNetworkPtr network);
    void MarkConstrainedNodes(const TNetwork& network);
    void FillConstraintList();
    void BuildEditPanel(QBoxLayout& root);
    void ShowHover(QPoint at, QPoint global);
    void PressInEditMode(QMouseEvent& event);
    void MoveInEditMode(QPoint at);
    void ReleaseInEditMode(QPoint at);
    bool EditKey(int key, Qt::KeyboardModifiers modifiers);
    bool ShiftEditKey(TNetRegion& region, int key);
    // The generator node at the pixel point (null: none).
    const TNetNode* GeneratorNodeAt(QPoint at) const;
    // The DUID of the station's first network generator; empty for none.
    QString StationDUID(const QString& station) const;
    // A name typed in an edit dialog; null when cancelled or refused.
    std::optional<QString> AskText(const QString& title, const QString& label, const QString& text);
    void ShowSelectedVoltage();
    void EditsMade();
    // The interconnector nodes of every region named as the interconnector.
    template <class F>
    void ForInterconnectorNodes(const TNetwork& network, const QString& name, F f);

    TNetworkView FView;
    TNetworkLiveValues FLive;
    QSet<const TNetObject*> FSearchSet;
    QImage FDrawBuffer;
    TDateTime FCurrentTime = 0;
    TDateTime FPickedDate = 0;
    double FDispatchPrice = 0;
    int FProgress = 0;
    bool FViewPanning = false;
    QPoint FViewPanStartPoint;
    bool FEditing = false;
    int FMoveBy = 1;
    bool FModified = false;
    bool FMouseDown = false;
    int FMouseDownX = 0;
    int FMouseDownY = 0;
    int FPrevMouseX = 0;
    int FPrevMouseY = 0;
    bool FSelectingMultipleObjects = false;
    bool FMovingSelection = false;
    QImage FBandBuffer;
    QString FPopupStation;
    TNotifierReference FNotifierReference;
    TNotifierReference FScadaNotifierReference;
    std::vector<TCancellationTokenPtr> FRequestTokens;

    QWidget* FLeftPanel = nullptr;
    QListWidget* FRegions = nullptr;
    QDateEdit* FDate = nullptr;
    QListWidget* FTimes = nullptr;
    QListWidget* FConstraintList = nullptr;
    QCheckBox* FChkPrice = nullptr;
    QCheckBox* FChkGeneration = nullptr;
    QCheckBox* FChkVoltages = nullptr;
    QCheckBox* FChkConstrained = nullptr;
    QCheckBox* FChkFCAS = nullptr;
    QLineEdit* FDays = nullptr;
    QLineEdit* FSearch = nullptr;
    QToolButton* FCancelSearch = nullptr;
    QLabel* FValues[6] = {};
    TNetworkPaintBox* FPaintBox = nullptr;
    QProgressBar* FProgressBar = nullptr;
    QTimer* FTimeTimer = nullptr;
    QPushButton* FBtnDUIDDetails = nullptr;
    QMenu* FPopup = nullptr;
    QAction* FMnuLeftPanel = nullptr;
    QAction* FMnuDUIDDetails = nullptr;
    QWidget* FEditPanel = nullptr;
    QCheckBox* FChkEditMode = nullptr;
    QLabel* FLblVoltage = nullptr;
    QLabel* FLblDesignPos = nullptr;
    QCheckBox* FChkNodeCaptions = nullptr;
    QCheckBox* FChkNodeValues = nullptr;
    QCheckBox* FChkDUIDs = nullptr;
    QCheckBox* FChkLineIDs = nullptr;
};

} // namespace qv
